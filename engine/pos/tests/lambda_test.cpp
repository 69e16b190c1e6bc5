// Integer least-squares search against brute-force enumeration of integer
// vectors in a box that provably holds the best two (|v_i|^2 <= v'Q^-1v Q_ii),
// with norms computed through an independent Cholesky factor; factorisation
// and decorrelation checked by reconstruction and the reduction conditions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "pos/lambda.h"

namespace {

using Mat = std::vector<double>;  // column-major

double at(const Mat& A, int n, int i, int j) { return A[i + j * n]; }

Mat random_spd(int n, std::mt19937& rng) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Mat A(n * n), Q(n * n, 0.0);
    for (double& v : A) v = u(rng);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            double s = 0.0;
            for (int k = 0; k < n; k++) s += at(A, n, i, k) * at(A, n, j, k);
            Q[i + j * n] = 0.5 * s + (i == j ? 0.02 : 0.0);
        }
    return Q;
}

// Lower Cholesky factor C with Q = C C'.
Mat cholesky(const Mat& Q, int n) {
    Mat C(n * n, 0.0);
    for (int j = 0; j < n; j++) {
        double d = at(Q, n, j, j);
        for (int k = 0; k < j; k++) d -= C[j + k * n] * C[j + k * n];
        C[j + j * n] = std::sqrt(d);
        for (int i = j + 1; i < n; i++) {
            double s = at(Q, n, i, j);
            for (int k = 0; k < j; k++) s -= C[i + k * n] * C[j + k * n];
            C[i + j * n] = s / C[j + j * n];
        }
    }
    return C;
}

// (a - z)' Q^-1 (a - z) by forward substitution with C.
double qnorm(const Mat& C, int n, const double* a, const double* z) {
    std::vector<double> w(n);
    double s = 0.0;
    for (int i = 0; i < n; i++) {
        double v = a[i] - z[i];
        for (int k = 0; k < i; k++) v -= C[i + k * n] * w[k];
        w[i] = v / C[i + i * n];
        s += w[i] * w[i];
    }
    return s;
}

struct Best2 {
    std::vector<double> z[2];
    double s[2] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
};

Best2 brute_force(const Mat& Q, int n, const std::vector<double>& a) {
    const Mat C = cholesky(Q, n);
    // Radius: second-smallest norm among the rounded vector and its unit neighbours.
    std::vector<double> r(n);
    for (int i = 0; i < n; i++) r[i] = std::floor(a[i] + 0.5);
    std::vector<double> norms{qnorm(C, n, a.data(), r.data())};
    for (int i = 0; i < n; i++)
        for (int d : {-1, 1}) {
            std::vector<double> t = r;
            t[i] += d;
            norms.push_back(qnorm(C, n, a.data(), t.data()));
        }
    std::sort(norms.begin(), norms.end());
    const double chi2 = norms[1] * (1.0 + 1e-9);
    std::vector<int> lo(n), hi(n), cur(n);
    for (int i = 0; i < n; i++) {
        const double h = std::sqrt(chi2 * at(Q, n, i, i));
        lo[i] = static_cast<int>(std::ceil(a[i] - h));
        hi[i] = static_cast<int>(std::floor(a[i] + h));
        cur[i] = lo[i];
    }
    Best2 b;
    std::vector<double> z(n);
    for (;;) {
        for (int i = 0; i < n; i++) z[i] = cur[i];
        const double s = qnorm(C, n, a.data(), z.data());
        if (s < b.s[0]) {
            b.s[1] = b.s[0];
            b.z[1] = b.z[0];
            b.s[0] = s;
            b.z[0] = z;
        } else if (s < b.s[1]) {
            b.s[1] = s;
            b.z[1] = z;
        }
        int i = 0;
        while (i < n && ++cur[i] > hi[i]) cur[i] = lo[i], i++;
        if (i == n) break;
    }
    return b;
}

using SearchFn = int (*)(int, int, const double*, const double*, double*, double*);

TEST(Lambda, BestTwoMatchBruteForceOnRandomCovariances) {
    std::mt19937 rng(20071120);
    std::uniform_real_distribution<double> ua(-50.0, 50.0);
    const struct {
        const char* name;
        SearchFn fn;
    } fns[] = {{"ils_resolve", ils_resolve}, {"ils_find", ils_find}};
    for (int n = 1; n <= 6; n++) {
        for (int trial = 0; trial < 25; trial++) {
            const Mat Q = random_spd(n, rng);
            std::vector<double> a(n);
            for (double& v : a) v = ua(rng);
            const Best2 truth = brute_force(Q, n, a);
            for (const auto& f : fns) {
                SCOPED_TRACE(testing::Message() << f.name << " n=" << n << " trial=" << trial);
                std::vector<double> F(n * 2), s(2);
                ASSERT_EQ(f.fn(n, 2, a.data(), Q.data(), F.data(), s.data()), 0);
                for (int c = 0; c < 2; c++) {
                    // Norms agree to rounding of two independent factorisations.
                    EXPECT_NEAR(s[c], truth.s[c], 1e-8 * (1.0 + truth.s[c]));
                    for (int i = 0; i < n; i++) EXPECT_EQ(F[i + c * n], truth.z[c][i]);
                }
            }
        }
    }
}

TEST(Lambda, SingleAmbiguityGivesTheTwoNearestIntegers) {
    // a = 2.3, Q = 0.5: 2 with 0.3^2/0.5 = 0.18, then 3 with 0.7^2/0.5 = 0.98.
    const double a = 2.3, Q = 0.5;
    double F[2], s[2];
    ASSERT_EQ(ils_resolve(1, 2, &a, &Q, F, s), 0);
    EXPECT_EQ(F[0], 2.0);
    EXPECT_EQ(F[1], 3.0);
    EXPECT_NEAR(s[0], 0.18, 1e-12);
    EXPECT_NEAR(s[1], 0.98, 1e-12);
}

TEST(Lambda, FactorisationAndDecorrelationMeetTheirConditions) {
    std::mt19937 rng(324);
    for (int n = 2; n <= 6; n++) {
        SCOPED_TRACE(testing::Message() << "n=" << n);
        const Mat Q = random_spd(n, rng);
        Mat L(n * n), D(n);
        ASSERT_EQ(ld_factorize(n, Q.data(), L.data(), D.data()), 0);
        // Q = L' diag(D) L with L unit lower-triangular.
        for (int i = 0; i < n; i++) {
            EXPECT_EQ(at(L, n, i, i), 1.0);
            for (int j = 0; j < n; j++) {
                if (j > i) {
                    EXPECT_EQ(at(L, n, i, j), 0.0);
                }
                double q = 0.0;
                for (int k = 0; k < n; k++) q += at(L, n, k, i) * D[k] * at(L, n, k, j);
                EXPECT_NEAR(q, at(Q, n, i, j), 1e-12);
            }
        }
        Mat Z(n * n);
        ASSERT_EQ(ils_decorrelate(n, Q.data(), Z.data()), 0);
        // Z is integer with |det| = 1 (determinant by elimination).
        Mat W = Z;
        double det = 1.0;
        for (int c = 0; c < n; c++) {
            for (int r = 0; r < n; r++) EXPECT_EQ(at(Z, n, r, c), std::round(at(Z, n, r, c)));
            int p = c;
            for (int r = c + 1; r < n; r++)
                if (std::fabs(W[r + c * n]) > std::fabs(W[p + c * n])) p = r;
            if (p != c) {
                for (int j = 0; j < n; j++) std::swap(W[p + j * n], W[c + j * n]);
                det = -det;
            }
            det *= W[c + c * n];
            for (int r = c + 1; r < n; r++) {
                const double f = W[r + c * n] / W[c + c * n];
                for (int j = c; j < n; j++) W[r + j * n] -= f * W[c + j * n];
            }
        }
        EXPECT_NEAR(std::fabs(det), 1.0, 1e-9);
        // Z'QZ is reduced: |L(i,j)| <= 1/2 and no permutation would lower D.
        Mat Qz(n * n, 0.0);
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++) {
                double s = 0.0;
                for (int k = 0; k < n; k++)
                    for (int l = 0; l < n; l++) s += at(Z, n, k, i) * at(Q, n, k, l) * at(Z, n, l, j);
                Qz[i + j * n] = s;
            }
        ASSERT_EQ(ld_factorize(n, Qz.data(), L.data(), D.data()), 0);
        for (int j = 0; j < n; j++)
            for (int i = j + 1; i < n; i++) EXPECT_LE(std::fabs(at(L, n, i, j)), 0.5 + 1e-9);
        for (int j = 0; j + 1 < n; j++) {
            const double l = at(L, n, j + 1, j);
            EXPECT_GE(D[j] + l * l * D[j + 1] + 1e-6 + 1e-9, D[j + 1]);
        }
    }
}

TEST(Lambda, FailuresGiveTheFailureResult) {
    const double a2[2] = {1.2, -0.4};
    double F[4], s[2], L[4], D[2];
    // A zero or a negative pivot stops the factorisation.
    const double zero_pivot[4] = {1.0, 0.0, 0.0, 0.0};
    const double negative_pivot[4] = {-1.0, 0.0, 0.0, 2.0};
    EXPECT_EQ(ld_factorize(2, zero_pivot, L, D), -1);
    EXPECT_EQ(ils_resolve(2, 2, a2, zero_pivot, F, s), -1);
    EXPECT_EQ(ils_find(2, 2, a2, negative_pivot, F, s), -1);
    EXPECT_EQ(ils_resolve(2, 2, a2, negative_pivot, F, s), -1);
    // Sizes that cannot be searched.
    const double Q2[4] = {1.0, 0.0, 0.0, 1.0};
    EXPECT_EQ(ils_resolve(0, 2, a2, Q2, F, s), -1);
    EXPECT_EQ(ils_resolve(2, 0, a2, Q2, F, s), -1);
}

TEST(Lambda, LoopCapOverflowFailsEvenWithCandidatesStored) {
    // Asking for more candidates than the loop cap can visit: every iteration
    // at the last level stores one, so the cap is reached first.
    const int m = 2 * ILS_LOOP_MAX;
    const double a = 0.3, Q = 1.0;
    std::vector<double> F(m, -1.0), s(m, -1.0);
    EXPECT_EQ(ils_resolve(1, m, &a, &Q, F.data(), s.data()), -1);
    EXPECT_NEAR(s[0], 0.09, 1e-12);  // the nearest integer was stored before the overflow
    // Below the cap the same search succeeds.
    EXPECT_EQ(ils_resolve(1, 100, &a, &Q, F.data(), s.data()), 0);
    EXPECT_EQ(F[99], 50.0);  // 0, 1, -1, 2, -2, ...: the 100th is +50
}

TEST(Lambda, ExactIntegerFitIsNeverARatioResult) {
    // The best norm is zero: the ratio of the two best norms is undefined.
    const double a[3] = {3.0, -7.0, 12.0};
    const double Q[9] = {0.4, 0.1, 0.0, 0.1, 0.3, 0.05, 0.0, 0.05, 0.2};
    double F[6], s[2];
    EXPECT_EQ(ils_resolve(3, 2, a, Q, F, s), -1);
    EXPECT_EQ(s[0], 0.0);
    EXPECT_GT(s[1], 0.0);
    // One candidate forms no ratio, so the fit itself is returned.
    EXPECT_EQ(ils_resolve(3, 1, a, Q, F, s), 0);
    EXPECT_EQ(F[0], 3.0);
    EXPECT_EQ(F[1], -7.0);
    EXPECT_EQ(F[2], 12.0);
}

}  // namespace
