// Kalman measurement update of a filter with n states and 30 measurements,
// all states active. Each iteration restores x and P (a copy of n*n doubles,
// small next to the update) so that every update does the same work.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "math/matrix.h"

namespace {

void BM_KalmanUpdate(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int m = 30;
    std::mt19937 gen(42);
    std::normal_distribution<double> normal;

    // P = B B' / n + I (positive definite), x non-zero, H dense, R diagonal.
    std::vector<double> B(static_cast<size_t>(n) * n), P0(static_cast<size_t>(n) * n);
    for (double& b : B) b = normal(gen);
    matrix_product("NT", n, n, n, 1.0 / n, B.data(), B.data(), 0.0, P0.data());
    for (int i = 0; i < n; i++) P0[i + static_cast<size_t>(i) * n] += 1.0;
    std::vector<double> x0(n), H(static_cast<size_t>(n) * m), v(m), R(static_cast<size_t>(m) * m, 0.0);
    for (double& a : x0) a = 1.0 + normal(gen) * 0.1;
    for (double& a : H) a = normal(gen);
    for (double& a : v) a = normal(gen);
    for (int i = 0; i < m; i++) R[i + i * m] = 0.01;

    std::vector<double> x = x0, P = P0;
    for (auto _ : state) {
        x = x0;
        P = P0;
        if (kalman_update(x.data(), P.data(), H.data(), v.data(), R.data(), n, m) != 0) {
            state.SkipWithError("kalman_update failed");
            break;
        }
        benchmark::DoNotOptimize(P.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["states"] = n;
    state.counters["measurements"] = m;
}

BENCHMARK(BM_KalmanUpdate)->Arg(50)->Arg(150)->Arg(350)->Unit(benchmark::kMicrosecond);

}  // namespace
