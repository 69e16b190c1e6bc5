// Integer least-squares ambiguity search. ils_resolve factorises the float
// covariance as L'DL, decorrelates it by integer Gauss transformations and
// permutations, searches the shrinking ellipsoid depth-first for the best
// candidates of the transformed ambiguities and maps them back through the
// transformation; when it answers -1 is stated at ils_resolve in lambda.h.
// A call keeps nothing from earlier calls but the per-thread work space.
#include "pos/lambda.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "math/lanes.h"

namespace {

inline double& el(double* A, int n, int i, int j) { return A[i + j * n]; }
inline double el(const double* A, int n, int i, int j) { return A[i + j * n]; }

using namespace lanes;

// y[k] -= a * x[k] for k < count.
inline void sub_scaled(double* __restrict y, const double* __restrict x, double a, int count) {
    const pair_t a2 = splat(a);
    int k = 0;
    for (; k + 4 <= count; k += 4) {
        store2(y + k, load2(y + k) - a2 * load2(x + k));
        store2(y + k + 2, load2(y + k + 2) - a2 * load2(x + k + 2));
    }
    for (; k < count; k++) y[k] -= a * x[k];
}

// Exchanges x[k] and y[k] for k < count.
inline void swap_elements(double* __restrict x, double* __restrict y, int count) {
    int k = 0;
    for (; k + 2 <= count; k += 2) {
        const pair_t a = load2(x + k), b = load2(y + k);
        store2(x + k, b);
        store2(y + k, a);
    }
    for (; k < count; k++) std::swap(x[k], y[k]);
}

inline double sgn(double v) { return v <= 0.0 ? -1.0 : 1.0; }
// floor(v + 0.5). Below 2^52 in magnitude the floor is the truncation, less
// one where that went up; v + 0.5 is never -0 in rounding to nearest, so the
// sign of a zero result is floor's too. Larger, infinite and NaN values go
// to floor itself.
inline double round_half_up(double v) {
    const double t = v + 0.5;
    if (std::fabs(t) < 4503599627370496.0) {
        const double r = static_cast<double>(static_cast<long long>(t));
        return r > t ? r - 1.0 : r;
    }
    return std::floor(t);
}

const char* source_name() {
    const char* f = __FILE__;
    const char* p = std::strrchr(f, '/');
    return p ? p + 1 : f;
}

// Per-thread work space, grown on demand and reused by later calls.
struct Workspace {
    std::vector<double> A, L, D, Z, z, E, S, dist, zb, zc, step;
    void reserve(int n, int m) {
        const size_t nn = static_cast<size_t>(n) * static_cast<size_t>(n);
        const size_t nm = static_cast<size_t>(n) * static_cast<size_t>(m);
        if (A.size() < nn) {
            A.resize(nn);
            L.resize(nn);
            Z.resize(nn);
            S.resize(nn);
        }
        if (D.size() < static_cast<size_t>(n)) {
            D.resize(n);
            z.resize(n);
            dist.resize(n);
            zb.resize(n);
            zc.resize(n);
            step.resize(n);
        }
        if (E.size() < nm) E.resize(nm);
    }
};

Workspace& workspace() {
    static thread_local Workspace ws;
    return ws;
}

int factorize_into(int n, const double* Q, double* A, double* L, double* D) {
    std::memcpy(A, Q, sizeof(double) * n * n);
    std::memset(L, 0, sizeof(double) * n * n);
    for (int i = n - 1; i >= 0; i--) {
        D[i] = el(A, n, i, i);
        if (!(D[i] > 0.0)) {
            std::fprintf(stderr, "%s : LD factorization error\n", source_name());
            return -1;
        }
        const double r = std::sqrt(D[i]);
        for (int j = 0; j <= i; j++) el(L, n, i, j) = el(A, n, i, j) / r;
        for (int j = 0; j < i; j++)
            for (int k = 0; k <= j; k++) el(A, n, j, k) -= el(L, n, i, k) * el(L, n, i, j);
        const double lii = el(L, n, i, i);
        for (int j = 0; j <= i; j++) el(L, n, i, j) /= lii;
    }
    return 0;
}

void set_identity(int n, double* Z) {
    std::memset(Z, 0, sizeof(double) * n * n);
    for (int i = 0; i < n; i++) el(Z, n, i, i) = 1.0;
}

// Search with the caller's work arrays S (n x n), dist, zb, zc, step (n).
int search_with(int n, int m, const double* L, const double* D, const double* zs, double* E,
                double* s, double* S, double* dist, double* zb, double* zc, double* step) {
    std::memset(S, 0, sizeof(double) * n * n);
    double maxdist = 1e99;
    int nn = 0, imax = 0;
    int k = n - 1;
    dist[k] = 0.0;
    zb[k] = zs[k];
    zc[k] = round_half_up(zb[k]);
    double y = zb[k] - zc[k];
    step[k] = sgn(y);
    int c = 0;
    for (c = 0; c < ILS_LOOP_MAX; c++) {
        const double newdist = dist[k] + y * y / D[k];
        if (newdist < maxdist) {
            if (k != 0) {
                k--;
                dist[k] = newdist;
                for (int i = 0; i <= k; i++)
                    el(S, n, k, i) = el(S, n, k + 1, i) + (zc[k + 1] - zb[k + 1]) * el(L, n, k + 1, i);
                zb[k] = zs[k] + el(S, n, k, k);
                zc[k] = round_half_up(zb[k]);
                y = zb[k] - zc[k];
                step[k] = sgn(y);
            } else {
                if (nn < m) {
                    if (nn == 0 || newdist > s[imax]) imax = nn;
                    std::memcpy(E + static_cast<size_t>(nn) * n, zc, sizeof(double) * n);
                    s[nn++] = newdist;
                } else {
                    if (newdist < s[imax]) {
                        std::memcpy(E + static_cast<size_t>(imax) * n, zc, sizeof(double) * n);
                        s[imax] = newdist;
                        imax = 0;
                        for (int i = 1; i < m; i++)
                            if (s[imax] < s[i]) imax = i;
                    }
                    maxdist = s[imax];
                }
                zc[0] += step[0];
                y = zb[0] - zc[0];
                step[0] = -step[0] - sgn(step[0]);
            }
        } else {
            if (k == n - 1) break;
            k++;
            zc[k] += step[k];
            y = zb[k] - zc[k];
            step[k] = -step[k] - sgn(step[k]);
        }
    }
    // Ascending norms; candidate columns move with them.
    for (int i = 1; i < nn; i++) {
        for (int j = i; j > 0 && s[j] < s[j - 1]; j--) {
            std::swap(s[j], s[j - 1]);
            for (int r = 0; r < n; r++) std::swap(E[r + j * n], E[r + (j - 1) * n]);
        }
    }
    if (c >= ILS_LOOP_MAX) {
        std::fprintf(stderr, "%s : search loop count overflow\n", source_name());
        return -1;
    }
    return 0;
}

// F (n x m) from Z' F = E by Gaussian elimination with partial pivoting in the
// work matrix A (n x n). Z is unimodular, so F is integer and is rounded.
int solve_transposed(int n, int m, const double* Z, const double* E, double* A, double* F) {
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) el(A, n, i, j) = el(Z, n, j, i);
    std::memcpy(F, E, sizeof(double) * n * m);
    for (int c = 0; c < n; c++) {
        int p = c;
        for (int r = c + 1; r < n; r++)
            if (std::fabs(el(A, n, r, c)) > std::fabs(el(A, n, p, c))) p = r;
        if (!(std::fabs(el(A, n, p, c)) > 1e-12)) return -1;
        if (p != c) {
            for (int j = 0; j < n; j++) std::swap(el(A, n, p, j), el(A, n, c, j));
            for (int j = 0; j < m; j++) std::swap(el(F, n, p, j), el(F, n, c, j));
        }
        for (int r = c + 1; r < n; r++) {
            const double f = el(A, n, r, c) / el(A, n, c, c);
            if (f == 0.0) continue;
            for (int j = c; j < n; j++) el(A, n, r, j) -= f * el(A, n, c, j);
            for (int j = 0; j < m; j++) el(F, n, r, j) -= f * el(F, n, c, j);
        }
    }
    for (int j = 0; j < m; j++)
        for (int r = n - 1; r >= 0; r--) {
            double v = el(F, n, r, j);
            for (int c = r + 1; c < n; c++) v -= el(A, n, r, c) * el(F, n, c, j);
            el(F, n, r, j) = v / el(A, n, r, r);
        }
    for (int i = 0; i < n * m; i++) F[i] = round_half_up(F[i]);
    return 0;
}

// floor(v + 0.5) is zero exactly when 0 <= v + 0.5 < 1: most multipliers
// of the reduction round to zero once the first sweep has decorrelated, and
// are told without the rounding.
inline bool rounds_to_zero(double v) {
    const double t = v + 0.5;
    return t >= 0.0 && t < 1.0;
}

// Column j of L and Z less mu times column i (i > j), mu = round(L(i, j)).
// L is lower triangular: column i is zero above row i.
inline void gauss_step(int n, double* L, double* Z, int i, int j) {
    const double lij = el(L, n, i, j);
    if (rounds_to_zero(lij)) return;
    const int mu = static_cast<int>(round_half_up(lij));
    if (mu == 0) return;
    const double m = mu;
    sub_scaled(L + static_cast<size_t>(j) * n + i, L + static_cast<size_t>(i) * n + i, m, n - i);
    sub_scaled(Z + static_cast<size_t>(j) * n, Z + static_cast<size_t>(i) * n, m, n);
}

}  // namespace

int ld_factorize(int n, const double* Q, double* L, double* D) {
    if (n <= 0) return -1;
    Workspace& ws = workspace();
    ws.reserve(n, 1);
    return factorize_into(n, Q, ws.A.data(), L, D);
}

void int_gauss_step(int n, double* L, double* Z, int i, int j) { gauss_step(n, L, Z, i, j); }

void ld_permute(int n, double* L, double* D, int j, double del, double* Z) {
    const double eta = D[j] / del;
    const double lam = D[j + 1] * el(L, n, j + 1, j) / del;
    D[j] = eta * D[j + 1];
    D[j + 1] = del;
    // Rows j and j + 1 are neighbours in a column: both new elements in one
    // pair, (-l a0 + 1 a1, eta a0 + lam a1), 1 a1 being a1 exactly.
    const pair_t c0 = make2(-el(L, n, j + 1, j), eta), c1 = make2(1.0, lam);
    for (int k = 0; k < j; k++) {
        double* a = &el(L, n, j, k);
        store2(a, c0 * splat(a[0]) + c1 * splat(a[1]));
    }
    el(L, n, j + 1, j) = lam;
    if (j + 2 < n) swap_elements(&el(L, n, j + 2, j), &el(L, n, j + 2, j + 1), n - j - 2);
    swap_elements(&el(Z, n, 0, j), &el(Z, n, 0, j + 1), n);
}

void ils_reduce(int n, double* L, double* D, double* Z) {
    int j = n - 2, k = n - 2;
    while (j >= 0) {
        if (j <= k)
            for (int i = j + 1; i < n; i++) gauss_step(n, L, Z, i, j);
        const double lj = el(L, n, j + 1, j);
        const double del = D[j] + lj * lj * D[j + 1];
        if (del + 1e-6 < D[j + 1]) {
            ld_permute(n, L, D, j, del, Z);
            k = j;
            j = n - 2;
        } else {
            j--;
        }
    }
}

int ils_search(int n, int m, const double* L, const double* D, const double* z, double* E,
               double* s) {
    if (n <= 0 || m <= 0) return -1;
    Workspace& ws = workspace();
    ws.reserve(n, m);
    return search_with(n, m, L, D, z, E, s, ws.S.data(), ws.dist.data(), ws.zb.data(),
                       ws.zc.data(), ws.step.data());
}

int ils_decorrelate(int n, const double* Q, double* Z) {
    if (n <= 0) return -1;
    Workspace& ws = workspace();
    ws.reserve(n, 1);
    set_identity(n, Z);
    const int info = factorize_into(n, Q, ws.A.data(), ws.L.data(), ws.D.data());
    if (info) return info;
    ils_reduce(n, ws.L.data(), ws.D.data(), Z);
    return 0;
}

int ils_find(int n, int m, const double* a, const double* Q, double* F, double* s) {
    if (n <= 0 || m <= 0) return -1;
    Workspace& ws = workspace();
    ws.reserve(n, m);
    const int info = factorize_into(n, Q, ws.A.data(), ws.L.data(), ws.D.data());
    if (info) return info;
    return search_with(n, m, ws.L.data(), ws.D.data(), a, F, s, ws.S.data(), ws.dist.data(),
                       ws.zb.data(), ws.zc.data(), ws.step.data());
}

int ils_resolve(int n, int m, const double* a, const double* Q, double* F, double* s) {
    if (n <= 0 || m <= 0) return -1;
    Workspace& ws = workspace();
    ws.reserve(n, m);
    double* L = ws.L.data();
    double* D = ws.D.data();
    double* Z = ws.Z.data();
    double* z = ws.z.data();
    double* E = ws.E.data();

    int info = factorize_into(n, Q, ws.A.data(), L, D);
    if (info) return info;
    set_identity(n, Z);
    ils_reduce(n, L, D, Z);
    // z = Z' a
    for (int j = 0; j < n; j++) {
        double sum = 0.0;
        for (int i = 0; i < n; i++) sum += el(Z, n, i, j) * a[i];
        z[j] = sum;
    }
    info = search_with(n, m, L, D, z, E, s, ws.S.data(), ws.dist.data(), ws.zb.data(),
                       ws.zc.data(), ws.step.data());
    if (info) return info;
    // Z' F = E
    info = solve_transposed(n, m, Z, E, ws.A.data(), F);
    if (info) return info;
    // An exact integer fit leaves no ratio of the two best norms to test.
    if (m >= 2 && !(s[0] > 0.0)) {
        std::fprintf(stderr, "%s : zero residual norm, ratio undefined\n", source_name());
        return -1;
    }
    return 0;
}
