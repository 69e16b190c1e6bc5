#include "math/matrix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/trace.h"
#include "test_data.h"

// Heap allocations are counted (testing/alloc_counter.h) so that a test can
// see whether a routine allocates.
#include "alloc_counter.h"

namespace {

using Mat = std::vector<double>;

double& at(Mat& A, int n, int i, int j) { return A[i + static_cast<size_t>(j) * n]; }
double at(const Mat& A, int n, int i, int j) { return A[i + static_cast<size_t>(j) * n]; }

Mat random_matrix(int n, int m, std::mt19937& gen) {
    std::normal_distribution<double> normal;
    Mat A(static_cast<size_t>(n) * m);
    for (double& a : A) a = normal(gen);
    return A;
}

// B' B / n + I: symmetric positive definite and well conditioned.
Mat random_spd(int n, std::mt19937& gen) {
    const Mat B = random_matrix(n, n, gen);
    Mat A(static_cast<size_t>(n) * n);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            double s = 0.0;
            for (int l = 0; l < n; l++) s += at(B, n, l, i) * at(B, n, l, j);
            at(A, n, i, j) = s / n + (i == j ? 1.0 : 0.0);
        }
    return A;
}

// Plain product of an n x m and an m x k matrix.
Mat multiply(const Mat& A, const Mat& B, int n, int m, int k) {
    Mat C(static_cast<size_t>(n) * k, 0.0);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < k; j++)
            for (int l = 0; l < m; l++) at(C, n, i, j) += at(A, n, i, l) * at(B, m, l, j);
    return C;
}

Mat transpose(const Mat& A, int n, int m) {
    Mat T(A.size());
    for (int i = 0; i < n; i++)
        for (int j = 0; j < m; j++) at(T, m, j, i) = at(A, n, i, j);
    return T;
}

// Gauss-Jordan inverse with partial pivoting, independent of the LU code.
Mat gauss_jordan_inverse(Mat A, int n) {
    Mat I(static_cast<size_t>(n) * n, 0.0);
    for (int i = 0; i < n; i++) at(I, n, i, i) = 1.0;
    for (int c = 0; c < n; c++) {
        int p = c;
        for (int r = c + 1; r < n; r++)
            if (std::fabs(at(A, n, r, c)) > std::fabs(at(A, n, p, c))) p = r;
        for (int j = 0; j < n; j++) {
            std::swap(at(A, n, c, j), at(A, n, p, j));
            std::swap(at(I, n, c, j), at(I, n, p, j));
        }
        const double d = at(A, n, c, c);
        for (int j = 0; j < n; j++) {
            at(A, n, c, j) /= d;
            at(I, n, c, j) /= d;
        }
        for (int r = 0; r < n; r++) {
            if (r == c) continue;
            const double f = at(A, n, r, c);
            for (int j = 0; j < n; j++) {
                at(A, n, r, j) -= f * at(A, n, c, j);
                at(I, n, r, j) -= f * at(I, n, c, j);
            }
        }
    }
    return I;
}

bool bitwise_equal(const Mat& a, const Mat& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), sizeof(double) * a.size()) == 0;
}

bool all_finite(const Mat& a) {
    for (double v : a)
        if (!std::isfinite(v)) return false;
    return true;
}

TEST(MatrixInverse, RandomSpd300TimesItsInverseIsIdentity) {
    std::mt19937 gen(20240611);
    const int n = 300;
    const Mat A = random_spd(n, gen);
    Mat Ai = A;
    ASSERT_EQ(matrix_inverse(Ai.data(), n), 0);
    const Mat I = multiply(A, Ai, n, n, n);
    double worst = 0.0;
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            worst = std::max(worst, std::fabs(at(I, n, i, j) - (i == j ? 1.0 : 0.0)));
    EXPECT_LT(worst, 1e-10);

    Mat E(25, 0.0);  // the identity is its own inverse, exactly
    for (int i = 0; i < 5; i++) at(E, 5, i, i) = 1.0;
    Mat Ei = E;
    ASSERT_EQ(matrix_inverse(Ei.data(), 5), 0);
    EXPECT_TRUE(bitwise_equal(E, Ei));
}

TEST(MatrixInverse, SingularMatrixFailsAndStaysUntouched) {
    const double nan = std::nan(""), inf = INFINITY;
    struct Case {
        const char* what;
        Mat A;  // 3 x 3, column-major
    } cases[] = {
        {"zero row", {1, 0, 7, 2, 0, 8, 3, 0, 10}},
        {"equal rows", {1, 1, 7, 2, 2, 8, 3, 3, 10}},
        {"rank 2 within rounding", {1, 4, 7, 2, 5, 8, 3, 6, 9}},
        {"third column a combination", {0.3, -1.2, 2.5, 1.1, 0.4, -0.7, 0.3 * 0.3 + 1.7 * 1.1,
                                        0.3 * -1.2 + 1.7 * 0.4, 0.3 * 2.5 + 1.7 * -0.7}},
        {"NaN element", {1, 0, 0, 0, nan, 0, 0, 0, 1}},
        {"infinite element", {1, 0, 0, 0, inf, 0, 0, 0, 1}},
        {"all zero", {0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Mat A = c.A;
        EXPECT_EQ(matrix_inverse(A.data(), 3), -1) << c.what;
        EXPECT_TRUE(std::memcmp(A.data(), c.A.data(), sizeof(double) * 9) == 0) << c.what;
    }
}

// Each routine meets a singular system: -1, outputs as they were, no NaN.
TEST(SingularSystems, EveryRoutineFailsWithoutTouchingItsOutputs) {
    const double S = 12345.0;  // sentinel in every output

    {  // matrix_solve
        const Mat A = {1, 2, 2, 4};
        const Mat Y = {1, 1};
        Mat X(2, S);
        EXPECT_EQ(matrix_solve("N", A.data(), Y.data(), 2, 1, X.data()), -1);
        EXPECT_TRUE(bitwise_equal(X, Mat(2, S)));
    }
    {  // lsq_solve: three measurements of the same combination of two parameters
        const Mat A = {1, 2, 1, 2, 1, 2};
        const Mat y = {1, 2, 3};
        Mat x(2, S), Q(4, S);
        EXPECT_EQ(lsq_solve(A.data(), y.data(), 2, 3, x.data(), Q.data()), -1);
        EXPECT_TRUE(bitwise_equal(x, Mat(2, S)));
        EXPECT_TRUE(bitwise_equal(Q, Mat(4, S)));
    }
    {  // kalman_update: two identical measurements without noise
        const Mat x0 = {1.0, 2.0, 3.0};
        const Mat P0 = {4, 1, 0, 1, 5, 0, 0, 0, 6};
        const Mat H = {1, -1, 0.5, 1, -1, 0.5};
        const Mat v = {0.3, 0.4};
        const Mat R = {0, 0, 0, 0};
        Mat x = x0, P = P0;
        EXPECT_EQ(kalman_update(x.data(), P.data(), H.data(), v.data(), R.data(), 3, 2), -1);
        EXPECT_TRUE(bitwise_equal(x, x0));
        EXPECT_TRUE(bitwise_equal(P, P0));

        Mat xp(3, S), Pp(9, S);
        EXPECT_EQ(kalman_update_core(x0.data(), P0.data(), H.data(), v.data(), R.data(), 3, 2,
                                     xp.data(), Pp.data()),
                  -1);
        EXPECT_TRUE(bitwise_equal(xp, x0));  // the state passes through unchanged
        EXPECT_TRUE(bitwise_equal(Pp, Mat(9, S)));
    }
    {  // combine_fb_estimates: singular forward, backward, and combined matrices
        struct Case {
            const char* what;
            Mat Qf, Qb;
        } cases[] = {
            {"forward singular", {1, 1, 1, 1}, {2, 0, 0, 2}},
            {"backward singular", {2, 0, 0, 2}, {0, 0, 0, 3}},
            {"sum of inverses singular", {1, 0, 0, 1}, {-1, 0, 0, 2}},
        };
        const Mat xf = {1, 2}, xb = {3, 4};
        for (const Case& c : cases) {
            Mat xs(2, S), Qs(4, S);
            EXPECT_EQ(combine_fb_estimates(xf.data(), c.Qf.data(), xb.data(), c.Qb.data(), 2,
                                           xs.data(), Qs.data()),
                      -1)
                << c.what;
            EXPECT_TRUE(bitwise_equal(xs, Mat(2, S))) << c.what;
            EXPECT_TRUE(bitwise_equal(Qs, Mat(4, S))) << c.what;
        }
    }
}

TEST(MatrixProduct, AllTransposeFormsMatchPlainLoops) {
    std::mt19937 gen(7);
    struct Case {
        const char* tr;
        int n, k, m;
    } cases[] = {
        {"NN", 5, 3, 4}, {"NT", 5, 3, 4}, {"TN", 5, 3, 4}, {"TT", 5, 3, 4},
        {"NN", 300, 2, 7}, {"NT", 300, 2, 7},  // more rows than one block of the column loops
    };
    for (const Case& c : cases) {
        const bool ta = c.tr[0] == 'T', tb = c.tr[1] == 'T';
        const Mat A = random_matrix(ta ? c.m : c.n, ta ? c.n : c.m, gen);
        const Mat B = random_matrix(tb ? c.k : c.m, tb ? c.m : c.k, gen);
        const Mat opA = ta ? transpose(A, c.m, c.n) : A;
        const Mat opB = tb ? transpose(B, c.k, c.m) : B;
        const Mat AB = multiply(opA, opB, c.n, c.m, c.k);
        const Mat C0 = random_matrix(c.n, c.k, gen);

        Mat C = C0;  // beta = 1 adds to C
        matrix_product(c.tr, c.n, c.k, c.m, 0.5, A.data(), B.data(), 1.0, C.data());
        for (size_t i = 0; i < C.size(); i++)
            ASSERT_NEAR(C[i], 0.5 * AB[i] + C0[i], 1e-12) << c.tr << " element " << i;

        Mat D(C0.size(), std::nan(""));  // beta = 0 overwrites whatever C holds
        matrix_product(c.tr, c.n, c.k, c.m, 2.0, A.data(), B.data(), 0.0, D.data());
        for (size_t i = 0; i < D.size(); i++)
            ASSERT_NEAR(D[i], 2.0 * AB[i], 1e-12) << c.tr << " element " << i;
    }
}

TEST(MatrixSolve, HandCheckedTriangularSystem) {
    // A = [2 1; 0 4]
    const Mat A = {2, 0, 1, 4};
    struct Case {
        const char* tr;
        Mat Y, X;
    } cases[] = {
        {"N", {4, 8}, {1, 2}},  // 2x + y = 4, 4y = 8
        {"T", {2, 9}, {1, 2}},  // 2x = 2, x + 4y = 9
    };
    for (const Case& c : cases) {
        Mat X(2, 0.0);
        const Mat A0 = A;
        ASSERT_EQ(matrix_solve(c.tr, A.data(), c.Y.data(), 2, 1, X.data()), 0) << c.tr;
        EXPECT_NEAR(X[0], c.X[0], 1e-15) << c.tr;
        EXPECT_NEAR(X[1], c.X[1], 1e-15) << c.tr;
        EXPECT_TRUE(bitwise_equal(A, A0));
    }
}

TEST(LsqSolve, FitsLineThroughThreePoints) {
    // y = a + b t at t = 0, 1, 2 with y = 1, 3, 4. Normal matrix [3 3; 3 5]:
    // a = 7/6, b = 3/2, covariance [5/6 -1/2; -1/2 1/2].
    const Mat A = {1, 0, 1, 1, 1, 2};  // 2 parameters x 3 measurements
    const Mat y = {1, 3, 4};
    Mat x(2), Q(4);
    ASSERT_EQ(lsq_solve(A.data(), y.data(), 2, 3, x.data(), Q.data()), 0);
    EXPECT_NEAR(x[0], 7.0 / 6.0, 1e-14);
    EXPECT_NEAR(x[1], 1.5, 1e-14);
    const double Qe[4] = {5.0 / 6.0, -0.5, -0.5, 0.5};
    for (int i = 0; i < 4; i++) EXPECT_NEAR(Q[i], Qe[i], 1e-14) << i;

    // Fewer measurements than parameters: refused before anything is written.
    const Mat A2 = {1, 0, 0, 1, 0, 0};  // 3 parameters x 2 measurements
    Mat x2(3, 9.0), Q2(9, 9.0);
    EXPECT_EQ(lsq_solve(A2.data(), y.data(), 3, 2, x2.data(), Q2.data()), -1);
    EXPECT_TRUE(bitwise_equal(x2, Mat(3, 9.0)));
    EXPECT_TRUE(bitwise_equal(Q2, Mat(9, 9.0)));
}

// The least squares and the inverse as the general routines form them: the
// products, the LU decomposition and one substitution per unit vector.
int reference_inverse(const Mat& A, int n, Mat& out) {
    Mat lu = A;
    std::vector<int> indx(n);
    if (lu_decompose(lu.data(), n, indx.data()) != 0) return -1;
    out.assign(static_cast<size_t>(n) * n, 0.0);
    for (int j = 0; j < n; j++) {
        at(out, n, j, j) = 1.0;
        lu_back_substitute(lu.data(), n, indx.data(), &out[static_cast<size_t>(j) * n]);
    }
    return all_finite(out) ? 0 : -1;
}

int reference_lsq(const Mat& A, const Mat& y, int n, int m, Mat& x, Mat& Q) {
    if (m < n) return -1;
    Mat Ay(n), N(static_cast<size_t>(n) * n), Ninv, xs(n);
    matrix_product("NN", n, 1, m, 1.0, A.data(), y.data(), 0.0, Ay.data());
    matrix_product("NT", n, n, m, 1.0, A.data(), A.data(), 0.0, N.data());
    if (reference_inverse(N, n, Ninv) != 0) return -1;
    matrix_product("NN", n, 1, n, 1.0, Ninv.data(), Ay.data(), 0.0, xs.data());
    if (!all_finite(xs)) return -1;
    x = xs;
    Q = Ninv;
    return 0;
}

// Design of a single point fit: per satellite (-e, 1) and a 1 in its clock
// frame's column (frames 1..3; 0 is the common clock only), weighted by
// 1/sigma; a pseudo-row 10 for each frame without satellites.
void single_point_design(const std::vector<int>& frames, std::mt19937& gen, Mat& A, Mat& y) {
    std::uniform_real_distribution<double> u(-1.0, 1.0), sig(0.3, 5.0);
    std::normal_distribution<double> res(0.0, 30.0);
    A.clear();
    y.clear();
    bool used[4] = {false, false, false, false};
    for (int f : frames) {
        double e[3] = {u(gen), u(gen), u(gen)};
        const double r = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
        const double s = sig(gen);
        for (int j = 0; j < 7; j++) {
            const double h = j < 3 ? -e[j] / r : (j == 3 || j == 3 + f ? 1.0 : 0.0);
            A.push_back(h / s);
        }
        y.push_back(res(gen) / s);
        used[f] = true;
    }
    for (int k = 0; k < 4; k++) {
        if (used[k]) continue;
        for (int j = 0; j < 7; j++) A.push_back(j == 3 + k ? 1.0 / std::sqrt(0.01) : 0.0);
        y.push_back(0.0);
    }
}

// The fixed-order paths (4 and 7 parameters, the single point's fits) and the
// general one against the general routines: the same result to the bit, and
// the same refusals with the outputs untouched.
TEST(LsqSolve, SameBitsAndRefusalsAsTheGeneralRoutines) {
    std::mt19937 gen(20071120);
    struct Case {
        std::string name;
        int n;
        Mat A, y;
        bool refused;
    };
    std::vector<Case> cases;
    const std::vector<std::vector<int>> frame_sets = {
        {0, 0, 0, 0, 0},          {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 0, 1, 0, 1, 0},
        {2, 2, 0, 0, 3, 3, 0, 2}, {0, 1, 2, 3, 0, 1, 2, 3, 0, 1}, {1, 1, 1, 1, 1, 1, 1}};
    for (size_t k = 0; k < frame_sets.size(); k++) {
        Case c{"single point " + std::to_string(k), 7, {}, {}, false};
        single_point_design(frame_sets[k], gen, c.A, c.y);
        cases.push_back(c);
    }
    for (int m : {4, 5, 9, 16}) {  // the velocity fit: dense rows (-e, 1)
        Case c{"dense 4 x " + std::to_string(m), 4, random_matrix(4, m, gen), random_matrix(1, m, gen), false};
        cases.push_back(c);
    }
    for (int n : {1, 3, 5, 8}) {  // the general path, with exact zeros of both signs
        Case c{"general " + std::to_string(n), n, random_matrix(n, 2 * n + 1, gen),
               random_matrix(1, 2 * n + 1, gen), false};
        for (size_t i = 0; i < c.A.size(); i += 3) c.A[i] = (i % 2) ? -0.0 : 0.0;
        for (int i = 0; i < n; i++) c.A[i + static_cast<size_t>(i) * n] = 1.0;  // keep it regular
        cases.push_back(c);
    }
    {  // a clock frame without satellites and without its pseudo-row: singular
        Case c{"frame without rows", 7, {}, {}, true};
        single_point_design({0, 0, 0, 0, 0, 1, 3}, gen, c.A, c.y);
        c.A.resize(7 * 7);  // the five GPS rows, GLONASS, BeiDou; Galileo's pseudo-row dropped
        c.y.resize(7);
        cases.push_back(c);
    }
    {  // two parameters measured alike, to the last bit and within rounding
        Case c{"equal columns", 4, random_matrix(4, 8, gen), random_matrix(1, 8, gen), true};
        for (int l = 0; l < 8; l++) at(c.A, 4, 2, l) = at(c.A, 4, 1, l);
        cases.push_back(c);
        Case d{"columns equal within rounding", 7, {}, {}, true};
        single_point_design({0, 0, 0, 0, 0, 0, 0, 0}, gen, d.A, d.y);
        for (int l = 0; l < 8; l++) at(d.A, 7, 2, l) = at(d.A, 7, 0, l) * (1.0 + 4 * DBL_EPSILON);
        cases.push_back(d);
    }
    {  // non-finite inputs, also where the other elements of the row are zero
        Case c{"NaN measurement", 7, {}, {}, true};
        single_point_design({0, 0, 0, 0, 0, 2}, gen, c.A, c.y);
        c.y.back() = std::nan("");  // on a pseudo-row
        cases.push_back(c);
        Case d{"infinite design element", 7, {}, {}, true};
        single_point_design({0, 0, 0, 0, 0, 2}, gen, d.A, d.y);
        d.A[7 * 6 + 5] = INFINITY;  // a pseudo-row's zero
        cases.push_back(d);
        Case e{"NaN design element", 4, random_matrix(4, 6, gen), random_matrix(1, 6, gen), true};
        e.A[9] = std::nan("");
        cases.push_back(e);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int m = static_cast<int>(c.y.size());
        ASSERT_EQ(c.A.size(), static_cast<size_t>(c.n) * m);
        Mat xr, Qr;
        const int want = reference_lsq(c.A, c.y, c.n, m, xr, Qr);
        ASSERT_EQ(want != 0, c.refused);  // the table says what the general routines do
        Mat x(c.n, 7.0), Q(static_cast<size_t>(c.n) * c.n, 7.0);
        EXPECT_EQ(lsq_solve(c.A.data(), c.y.data(), c.n, m, x.data(), Q.data()), want);
        if (want == 0) {
            EXPECT_TRUE(bitwise_equal(x, xr));
            EXPECT_TRUE(bitwise_equal(Q, Qr));
        } else {
            EXPECT_TRUE(bitwise_equal(x, Mat(c.n, 7.0)));
            EXPECT_TRUE(bitwise_equal(Q, Mat(static_cast<size_t>(c.n) * c.n, 7.0)));
        }
        if (want != 0) continue;
        // The inverse of the normal matrix through matrix_inverse: the same bits.
        Mat N(static_cast<size_t>(c.n) * c.n);
        matrix_product("NT", c.n, c.n, m, 1.0, c.A.data(), c.A.data(), 0.0, N.data());
        ASSERT_EQ(matrix_inverse(N.data(), c.n), 0);
        EXPECT_TRUE(bitwise_equal(N, Qr));
    }
}

// Inverses at the fixed orders against the general substitution, over
// matrices whose pivoting permutes rows, and a singular one of each order.
TEST(MatrixInverse, FixedOrdersSameBitsAsGeneralSubstitution) {
    std::mt19937 gen(7);
    for (int n : {3, 4, 7}) {
        for (int trial = 0; trial < 200; trial++) {
            Mat A = random_matrix(n, n, gen);
            if (trial % 5 == 0) at(A, n, trial % n, (trial + 1) % n) = 0.0;
            Mat want;
            ASSERT_EQ(reference_inverse(A, n, want), 0);
            Mat got = A;
            ASSERT_EQ(matrix_inverse(got.data(), n), 0);
            ASSERT_TRUE(bitwise_equal(got, want)) << n << " " << trial;
        }
        Mat S = random_matrix(n, n, gen);
        for (int i = 0; i < n; i++) at(S, n, i, n - 1) = 2.0 * at(S, n, i, 0);  // rank n - 1
        Mat want;
        EXPECT_EQ(reference_inverse(S, n, want), -1);
        Mat got = S;
        EXPECT_EQ(matrix_inverse(got.data(), n), -1);
        EXPECT_TRUE(bitwise_equal(got, S));
    }
}

// State 2 is zero and state 5 has no variance: both are inactive, even
// though H has entries for them and P correlates state 2 with the others.
TEST(KalmanUpdate, ActiveStatesMatchTextbookUpdateAndInactiveStatesStay) {
    std::mt19937 gen(99);
    const int n = 8, m = 3;
    Mat P0 = random_spd(n, gen);
    for (int i = 0; i < n; i++) at(P0, n, 5, i) = at(P0, n, i, 5) = 0.0;
    Mat x0 = random_matrix(n, 1, gen);
    x0[2] = 0.0;
    const Mat H = random_matrix(n, m, gen);
    const Mat R = random_spd(m, gen);
    const Mat v = random_matrix(m, 1, gen);

    Mat x = x0, P = P0;
    ASSERT_EQ(kalman_update(x.data(), P.data(), H.data(), v.data(), R.data(), n, m), 0);

    // Textbook update on the active states: S = H'PH + R, K = P H S^-1,
    // x += K v, P = (I - K H') P.
    const std::vector<int> act = {0, 1, 3, 4, 6, 7};
    const int k = static_cast<int>(act.size());
    Mat xa(k), Pa(k * k), Ha(k * m);
    for (int i = 0; i < k; i++) {
        xa[i] = x0[act[i]];
        for (int j = 0; j < k; j++) at(Pa, k, i, j) = at(P0, n, act[i], act[j]);
        for (int j = 0; j < m; j++) at(Ha, k, i, j) = at(H, n, act[i], j);
    }
    const Mat Ht = transpose(Ha, k, m);
    const Mat PH = multiply(Pa, Ha, k, k, m);
    Mat Sm = multiply(Ht, PH, m, k, m);
    for (int i = 0; i < m * m; i++) Sm[i] += R[i];
    const Mat K = multiply(PH, gauss_jordan_inverse(Sm, m), k, m, m);
    const Mat Kv = multiply(K, v, k, m, 1);
    Mat IKH = multiply(K, Ht, k, m, k);
    for (int i = 0; i < k; i++)
        for (int j = 0; j < k; j++) at(IKH, k, i, j) = (i == j ? 1.0 : 0.0) - at(IKH, k, i, j);
    const Mat Pn = multiply(IKH, Pa, k, k, k);

    for (int i = 0; i < k; i++) {
        EXPECT_NEAR(x[act[i]], xa[i] + Kv[i], 1e-12) << "state " << act[i];
        for (int j = 0; j < k; j++)
            EXPECT_NEAR(at(P, n, act[i], act[j]), at(Pn, k, i, j), 1e-12)
                << "P(" << act[i] << "," << act[j] << ")";
    }
    for (int s : {2, 5}) {
        EXPECT_EQ(x[s], x0[s]);
        for (int j = 0; j < n; j++) {
            EXPECT_EQ(at(P, n, s, j), at(P0, n, s, j));
            EXPECT_EQ(at(P, n, j, s), at(P0, n, j, s));
        }
    }
    EXPECT_TRUE(all_finite(x) && all_finite(P));
}

// The update of a relative filter: states 0-2 position, then `extra` states
// without measurement rows (velocity, acceleration), then ambiguities. The
// first m phase double differences have the three position partials and
// +1/-1 on the ambiguities of the reference satellite (state `first`) and of
// their own; `code` code double differences of variance 0.09 m^2 follow
// with the position partials only. Both kinds have the covariance of
// differences against one reference.
struct DdSystem {
    int n, m;
    Mat x, P, H, v, R;
};

DdSystem dd_system(int extra, int phases, double amb_var, double phase_var, std::mt19937& gen,
                   int code = 0) {
    std::normal_distribution<double> normal;
    DdSystem s;
    const int first = 3 + extra;
    const int m = phases + code;
    s.n = first + phases + 1;
    s.m = m;
    s.P = random_spd(s.n, gen);
    for (int i = first; i < s.n; i++)
        for (int j = 0; j < s.n; j++) {
            const double f = std::sqrt(amb_var);
            at(s.P, s.n, i, j) *= f;
            at(s.P, s.n, j, i) *= f;
        }
    s.x = random_matrix(s.n, 1, gen);
    s.H.assign(static_cast<size_t>(s.n) * m, 0.0);
    s.R.assign(static_cast<size_t>(m) * m, 0.0);
    for (int j = 0; j < m; j++) {
        const bool phase = j < phases;
        const double var = phase ? phase_var : 0.09;
        for (int i = 0; i < 3; i++) at(s.H, s.n, i, j) = normal(gen);
        if (phase) {
            at(s.H, s.n, first, j) = 1.0;
            at(s.H, s.n, first + 1 + j, j) = -1.0;
        }
        for (int k = phase ? 0 : phases; k < (phase ? phases : m); k++) at(s.R, m, j, k) = var;
        at(s.R, m, j, j) += var * (1.0 + std::fabs(normal(gen)));
    }
    s.v = random_matrix(m, 1, gen);
    return s;
}

// The dense update with the LU inverse of the innovation covariance and the
// Joseph form: x' = x + K v, P' = (I - K H') P (I - K H')' + K R K'.
void dense_lu_update(const DdSystem& s, Mat& x, Mat& P) {
    const int n = s.n, m = s.m;
    const Mat Ht = transpose(s.H, n, m);
    const Mat PH = multiply(s.P, s.H, n, n, m);
    Mat Q = multiply(Ht, PH, m, n, m);
    for (size_t i = 0; i < Q.size(); i++) Q[i] += s.R[i];
    ASSERT_EQ(matrix_inverse(Q.data(), m), 0);
    const Mat K = multiply(PH, Q, n, m, m);
    const Mat Kv = multiply(K, s.v, n, m, 1);
    x = s.x;
    for (int i = 0; i < n; i++) x[i] += Kv[i];
    Mat A = multiply(K, Ht, n, m, n);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) at(A, n, i, j) = (i == j ? 1.0 : 0.0) - at(A, n, i, j);
    P = multiply(multiply(A, s.P, n, n, n), transpose(A, n, n), n, n, n);
    const Mat KRK = multiply(multiply(K, s.R, n, m, m), transpose(K, n, m), n, m, n);
    for (size_t i = 0; i < P.size(); i++) P[i] += KRK[i];
}

// The update against the dense LU one. The two round differently (a
// Cholesky factor and sparse sums against an LU inverse and dense products):
// the tolerance of a state is relative to its prior standard deviation, that
// of a covariance element to the product of the posterior standard
// deviations. Ambiguity priors of 1e4 m^2 against phases of 1e-6 m^2 make
// the innovation covariance ill-conditioned, and both results are known only
// to the rounding of the prior times that condition.
TEST(KalmanUpdate, CholeskyUpdateMatchesDenseLuUpdate) {
    struct Case {
        const char* what;
        int extra, phases, code;
        double amb_var, phase_var, tol;
        bool dense_h;       // H filled in every element
        bool uncorrelated;  // the extra states without covariance with the others
    } cases[] = {
        {"dense H", 0, 5, 0, 1.0, 0.1, 1e-12, true, false},
        {"double differences, static", 0, 8, 0, 1.0, 0.01, 1e-12, false, false},
        {"double differences, position, velocity and acceleration", 6, 12, 0, 4.0, 0.01, 1e-12, false, false},
        {"phases and codes", 6, 10, 10, 4.0, 0.01, 1e-12, false, false},
        {"ambiguity priors of 1e4 against millimetre phases", 6, 16, 16, 1e4, 1e-6, 1e-11, false, false},
        {"states uncorrelated with the measured ones", 7, 12, 4, 4.0, 0.01, 1e-12, false, true},
    };
    std::mt19937 gen(2024);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DdSystem s = dd_system(c.extra, c.phases, c.amb_var, c.phase_var, gen, c.code);
        if (c.dense_h) s.H = random_matrix(s.n, s.m, gen);
        for (int i = 3; c.uncorrelated && i < 3 + c.extra; i++)
            for (int j = 0; j < s.n; j++)
                if (j != i && !(j >= 3 && j < 3 + c.extra)) at(s.P, s.n, i, j) = at(s.P, s.n, j, i) = 0.0;
        Mat xr, Pr;
        dense_lu_update(s, xr, Pr);

        Mat x = s.x, P = s.P;
        ASSERT_EQ(kalman_update(x.data(), P.data(), s.H.data(), s.v.data(), s.R.data(), s.n, s.m), 0);
        for (int i = 0; i < s.n; i++) {
            EXPECT_NEAR(x[i], xr[i], c.tol * std::sqrt(at(s.P, s.n, i, i))) << "x " << i;
            EXPECT_GT(at(P, s.n, i, i), 0.0) << "P " << i;
            for (int j = 0; j < s.n; j++) {
                const double sd2 = std::sqrt(at(Pr, s.n, i, i) * at(Pr, s.n, j, j));
                EXPECT_NEAR(at(P, s.n, i, j), at(Pr, s.n, i, j), c.tol * sd2) << "P " << i << "," << j;
                EXPECT_EQ(at(P, s.n, i, j), at(P, s.n, j, i)) << "P " << i << "," << j;
            }
        }
        // Uncorrelated states keep their estimate and their covariance.
        for (int i = 3; c.uncorrelated && i < 3 + c.extra; i++) {
            EXPECT_EQ(x[i], s.x[i]) << "x " << i;
            for (int j = 0; j < s.n; j++) EXPECT_EQ(at(P, s.n, i, j), at(s.P, s.n, i, j)) << "P " << i << "," << j;
        }
        // The core in place and into separate outputs gives the same bits.
        Mat xs(s.n), Ps(s.P.size()), xi = s.x, Pi = s.P;
        ASSERT_EQ(kalman_update_core(s.x.data(), s.P.data(), s.H.data(), s.v.data(), s.R.data(), s.n,
                                     s.m, xs.data(), Ps.data()),
                  0);
        ASSERT_EQ(kalman_update_core(xi.data(), Pi.data(), s.H.data(), s.v.data(), s.R.data(), s.n, s.m,
                                     xi.data(), Pi.data()),
                  0);
        EXPECT_TRUE(bitwise_equal(xs, xi) && bitwise_equal(Ps, Pi));
        EXPECT_TRUE(bitwise_equal(xs, x) && bitwise_equal(Ps, P));
        // Given its active states and their block of P, the same bits; the
        // fourth state dropped (zero value, row and column).
        Mat xd = s.x, Pd = s.P;
        xd[3] = 0.0;
        for (int j = 0; j < s.n; j++) at(Pd, s.n, 3, j) = at(Pd, s.n, j, 3) = 0.0;
        std::vector<int> ix;
        for (int i = 0; i < s.n; i++)
            if (xd[i] != 0.0 && at(Pd, s.n, i, i) > 0.0) ix.push_back(i);
        const int k = static_cast<int>(ix.size());
        Mat Pk(static_cast<size_t>(k) * k), xb = xd, Pb = Pd;
        for (int b = 0; b < k; b++)
            for (int a = 0; a < k; a++) Pk[a + static_cast<size_t>(b) * k] = at(Pd, s.n, ix[a], ix[b]);
        ASSERT_EQ(kalman_update(xd.data(), Pd.data(), s.H.data(), s.v.data(), s.R.data(), s.n, s.m), 0);
        ASSERT_EQ(kalman_update_block(xb.data(), Pb.data(), s.H.data(), s.v.data(), s.R.data(), s.n, s.m,
                                      ix.data(), k, Pk.data()),
                  0);
        EXPECT_TRUE(bitwise_equal(xb, xd) && bitwise_equal(Pb, Pd));
        EXPECT_EQ(xb[3], 0.0);
    }
}

// The active states: a value and a positive variance, within the range
// asked, whether the zeros around them come in runs of eight (passed over
// on their bits, -0 among them) or not.
TEST(KalmanUpdate, ActiveStatesAreThoseWithAValueAndAVariance) {
    const int n = 27;
    Mat x(n, 0.0), P(static_cast<size_t>(n) * n, 0.0);
    for (int i = 0; i < n; i++) at(P, n, i, i) = 1.0;
    x[1] = 2.0;                          // first run of eight
    x[9] = -0.0;                         // a run of zeros only, one negative
    x[17] = 1e-300;                      // a tiny value is a value
    x[18] = 3.0, at(P, n, 18, 18) = 0.0; // no variance
    x[19] = 4.0, at(P, n, 19, 19) = -1.0;
    x[25] = -5.0;                        // the tail after the last run
    x[26] = 6.0;
    const struct { int from, to; std::vector<int> want; } cases[] = {
        {0, n, {1, 17, 25, 26}},
        {2, n, {17, 25, 26}},
        {0, 26, {1, 17, 25}},
        {17, 18, {17}},
        {5, 5, {}},
    };
    for (const auto& c : cases) {
        std::vector<int> ix(static_cast<size_t>(c.to - c.from) + 1, -1);
        const int k = kalman_active_states(x.data(), P.data(), n, c.from, c.to, ix.data());
        ix.resize(static_cast<size_t>(k));
        EXPECT_EQ(ix, c.want) << "states " << c.from << "-" << c.to;
    }
}

// An innovation covariance that is not positive definite, or not finite, is
// a numerical failure: the update is refused and nothing changes.
TEST(KalmanUpdate, InnovationCovarianceNotPositiveDefiniteIsRefused) {
    struct Case {
        const char* what;
        void (*spoil)(DdSystem&);
    } cases[] = {
        // Two measurements of the same combination without noise: singular.
        {"repeated measurement without noise", [](DdSystem& s) {
             for (int i = 0; i < s.n; i++) at(s.H, s.n, i, 1) = at(s.H, s.n, i, 0);
             std::fill(s.R.begin(), s.R.end(), 0.0);
         }},
        // A negative measurement variance far beyond the state's: indefinite
        // though invertible.
        {"indefinite", [](DdSystem& s) { at(s.R, s.m, 2, 2) = -1e6; }},
        {"negative definite", [](DdSystem& s) {
             for (double& r : s.R) r = 0.0;
             for (int j = 0; j < s.m; j++) at(s.R, s.m, j, j) = -1e6;
         }},
        {"non-finite measurement covariance", [](DdSystem& s) { at(s.R, s.m, 0, 1) = at(s.R, s.m, 1, 0) = NAN; }},
        // A state no measurement touches still enters every product.
        {"non-finite covariance of an untouched state", [](DdSystem& s) { at(s.P, s.n, 4, 3) = INFINITY; }},
    };
    std::mt19937 gen(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DdSystem s = dd_system(3, 6, 1.0, 0.01, gen);
        c.spoil(s);
        Mat x = s.x, P = s.P;
        EXPECT_EQ(kalman_update(x.data(), P.data(), s.H.data(), s.v.data(), s.R.data(), s.n, s.m), -1);
        EXPECT_TRUE(bitwise_equal(x, s.x));
        EXPECT_TRUE(bitwise_equal(P, s.P));
        Mat xp(s.n, 5.0), Pp(s.P.size(), 5.0);
        EXPECT_EQ(kalman_update_core(s.x.data(), s.P.data(), s.H.data(), s.v.data(), s.R.data(), s.n, s.m,
                                     xp.data(), Pp.data()),
                  -1);
        EXPECT_TRUE(bitwise_equal(xp, s.x));
        EXPECT_TRUE(bitwise_equal(Pp, Mat(s.P.size(), 5.0)));
    }
}

// A filter runs the update every epoch: once its buffers have grown, further
// updates of the same or smaller size allocate nothing.
TEST(KalmanUpdate, RepeatedUpdatesDoNotAllocate) {
    if (!VEXAL_COUNTS_ALLOCATIONS) GTEST_SKIP() << "allocations are not counted in this build";
    std::mt19937 gen(5);
    const int n = 40, m = 6;
    const Mat P0 = random_spd(n, gen), R = random_spd(m, gen);
    const Mat x0 = random_matrix(n, 1, gen), H = random_matrix(n, m, gen), v = random_matrix(m, 1, gen);
    // A smaller filter of its own (a leading block of the arrays above would
    // not be a covariance).
    const int n2 = n / 2, m2 = m / 2;
    const Mat P2 = random_spd(n2, gen), R2 = random_spd(m2, gen);
    const Mat H2 = random_matrix(n2, m2, gen);
    Mat x = x0, P = P0, P2w = P2;
    ASSERT_EQ(kalman_update(x.data(), P.data(), H.data(), v.data(), R.data(), n, m), 0);

    int status = 0;
    long allocations = 0;
    {
        vexal::testing::AllocationCount count;
        for (int epoch = 0; epoch < 5; epoch++) {
            x = x0;  // copies into existing storage: no allocation
            P = P0;
            P2w = P2;
            status |= kalman_update(x.data(), P.data(), H.data(), v.data(), R.data(), n, m);
            status |= kalman_update(x.data(), P2w.data(), H2.data(), v.data(), R2.data(), n2, m2);
        }
        allocations = count.calls();
    }
    EXPECT_EQ(status, 0);
    EXPECT_EQ(allocations, 0);
}

TEST(CombineFbEstimates, ScalarsMatchClosedForm) {
    struct Case {
        double xf, qf, xb, qb;
    } cases[] = {
        {1.0, 1.0, 3.0, 1.0},      // equal weights: the mean
        {10.0, 4.0, 13.0, 12.0},   // unequal weights
        {-2.0, 1e-6, 5.0, 1e6},    // one estimate dominates
        {0.0, 2.5, 0.0, 0.5},      // zero estimates
    };
    for (const Case& c : cases) {
        double xs = 0.0, qs = 0.0;
        ASSERT_EQ(combine_fb_estimates(&c.xf, &c.qf, &c.xb, &c.qb, 1, &xs, &qs), 0);
        const double q = c.qf * c.qb / (c.qf + c.qb);
        const double xe = (c.xf * c.qb + c.xb * c.qf) / (c.qf + c.qb);
        EXPECT_NEAR(qs, q, 1e-12 * q) << c.xf << " " << c.xb;
        EXPECT_NEAR(xs, xe, 1e-12 * (std::fabs(xe) + 1.0)) << c.xf << " " << c.xb;
    }
}

TEST(Vectors, DotNormCrossAndUnit) {
    const double a[3] = {1, 2, 3}, b[3] = {-4, 5, 0.5};
    EXPECT_DOUBLE_EQ(vector_dot(a, b, 3), 7.5);
    EXPECT_DOUBLE_EQ(vector_norm(b, 3), std::sqrt(41.25));
    double c[3];
    vector_cross(a, b, c);  // (2*0.5 - 3*5, 3*-4 - 1*0.5, 1*5 - 2*-4)
    EXPECT_DOUBLE_EQ(c[0], -14.0);
    EXPECT_DOUBLE_EQ(c[1], -12.5);
    EXPECT_DOUBLE_EQ(c[2], 13.0);

    double u[3] = {7, 7, 7};
    const double three_four[3] = {3, 0, -4}, zero[3] = {0, 0, 0};
    ASSERT_EQ(vector_unit(three_four, u), 1);
    EXPECT_DOUBLE_EQ(u[0], 0.6);
    EXPECT_DOUBLE_EQ(u[2], -0.8);
    double w[3] = {7, 7, 7};
    EXPECT_EQ(vector_unit(zero, w), 0);
    EXPECT_EQ(w[0], 7.0);
    EXPECT_EQ(w[1], 7.0);
    EXPECT_EQ(w[2], 7.0);
}

TEST(Allocators, SizesAndFatalExhaustion) {
    for (int n : {0, -1}) {
        EXPECT_EQ(matrix_new(n, 3), nullptr);
        EXPECT_EQ(matrix_new_zero(3, n), nullptr);
        EXPECT_EQ(int_matrix_new(n, n), nullptr);
        EXPECT_EQ(matrix_identity(n), nullptr);
    }
    double* I = matrix_identity(3);
    ASSERT_NE(I, nullptr);
    for (int i = 0; i < 9; i++) EXPECT_EQ(I[i], i % 4 == 0 ? 1.0 : 0.0);
    std::free(I);

    const int code = ENGINE_FATAL_EXIT & 0xFF;
    EXPECT_EXIT(matrix_new(INT_MAX, INT_MAX), ::testing::ExitedWithCode(code),
                "matrix memory allocation error: n=2147483647,m=2147483647");
    if (VEXAL_COUNTS_ALLOCATIONS) {  // AddressSanitizer reports the failed request itself
        // A petabyte: more than any address space, so the allocator returns nothing.
        EXPECT_EXIT(matrix_new_zero(INT_MAX, 65536), ::testing::ExitedWithCode(code),
                    "matrix memory allocation error: n=2147483647,m=65536");
    }
    EXPECT_EXIT(int_matrix_new(INT_MAX, INT_MAX), ::testing::ExitedWithCode(code),
                "integer matrix memory allocation error: n=2147483647,m=2147483647");
}

TEST(TraceMatrix, WritesRowsWhenTheLevelIsTraced) {
    vexal::testing::TempDir dir;
    const std::string path = dir.file("matrix.trace");
    trace_open_file(path.c_str());
    trace_set_level(3);
    const double A[6] = {1, 2, 3, 4, 5.125, -6};  // 2 x 3
    trace_matrix(3, A, 2, 3, 7, 2);
    trace_matrix(4, A, 2, 3, 7, 2);  // above the trace level: nothing
    trace_close_file();
    trace_set_level(0);
    EXPECT_EQ(vexal::testing::read_file(path),
              "    1.00    3.00    5.12\n"
              "    2.00    4.00   -6.00\n");
}

}  // namespace
