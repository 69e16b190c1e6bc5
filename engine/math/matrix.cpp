// Small dense linear algebra: allocation, products, LU inversion, least
// squares, the Kalman measurement update and forward/backward combination.
#include "math/matrix.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "math/lanes.h"

#include "common/trace.h"

namespace {

// Bytes of an n x m block, or 0 when no object can be that large.
size_t block_bytes(int n, int m, size_t element) {
    const size_t count = static_cast<size_t>(n) * static_cast<size_t>(m);
    if (count > static_cast<size_t>(PTRDIFF_MAX) / element) return 0;
    return count * element;
}

// Grows a reusable workspace to at least `count` elements. Running out of
// memory is fatal, as for the allocators.
template <class T>
T* workspace(std::vector<T>& buffer, size_t count, int n, int m) {
    if (buffer.size() < count) {
        try {
            buffer.resize(count);
        } catch (const std::bad_alloc&) {
            engine_fatal("matrix memory allocation error: n=%d,m=%d\n", n, m);
        }
    }
    return buffer.data();
}

inline size_t sq(int n) { return static_cast<size_t>(n) * static_cast<size_t>(n); }
inline size_t rect(int n, int m) { return static_cast<size_t>(n) * static_cast<size_t>(m); }

using namespace lanes;

// True when every element is finite: x * 0 is NaN for an infinite or NaN x
// and a zero otherwise, so the sum of them is NaN exactly when one is not
// finite. No branch per element.
bool all_finite(const double* a, size_t count) {
    const pair_t zero = splat(0.0);
    pair_t acc0 = zero, acc1 = zero;
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        acc0 += load2(a + i) * zero;
        acc1 += load2(a + i + 2) * zero;
    }
    double acc = (lane(acc0, 0) + lane(acc0, 1)) + (lane(acc1, 0) + lane(acc1, 1));
    for (; i < count; i++) acc += a[i] * 0.0;
    return acc == acc;
}

// The decomposition, the substitution and the inverse below take the order
// n either as an int or as a compile-time constant (Order<N>): the same
// operations in the same order either way, so a fixed order gives the same
// results to the bit, with loops the compiler can lay out for that size.
template <int N>
using Order = std::integral_constant<int, N>;

// Crout decomposition with scaled partial pivoting. `scale` holds n doubles of
// scratch. A matrix with a non-finite element, a row without a non-zero
// element, or a zero or non-finite pivot is singular; so is one whose pivot,
// relative to the largest element of its original row, falls below n times
// the machine epsilon: such a matrix is singular within rounding, and its
// "inverse" would hold nothing but amplified rounding errors.
template <class Size>
int lu_decompose_n(double* A, Size n, int* indx, double* scale) {
    for (int i = 0; i < n; i++) {
        double big = 0.0;
        for (int j = 0; j < n; j++) {
            const double a = A[i + j * n];
            if (!std::isfinite(a)) return -1;
            const double t = std::fabs(a);
            if (t > big) big = t;
        }
        if (big <= 0.0) return -1;
        scale[i] = 1.0 / big;
    }
    for (int j = 0; j < n; j++) {
        for (int i = 0; i < j; i++) {
            double sum = A[i + j * n];
            for (int k = 0; k < i; k++) sum -= A[i + k * n] * A[k + j * n];
            A[i + j * n] = sum;
        }
        // The elements from the diagonal down are independent of each other:
        // two rows at a time, each with its own sum in the order of k.
        int i = j;
        for (; i + 1 < n; i += 2) {
            pair_t sum = load2(A + i + j * n);
            for (int k = 0; k < j; k++) sum -= load2(A + i + k * n) * splat(A[k + j * n]);
            store2(A + i + j * n, sum);
        }
        for (; i < n; i++) {
            double sum = A[i + j * n];
            for (int k = 0; k < j; k++) sum -= A[i + k * n] * A[k + j * n];
            A[i + j * n] = sum;
        }
        double big = 0.0;
        int imax = j;
        for (i = j; i < n; i++) {
            const double t = scale[i] * std::fabs(A[i + j * n]);
            if (t >= big) {  // on ties the later row
                big = t;
                imax = i;
            }
        }
        if (j != imax) {
            for (int k = 0; k < n; k++) {
                const double t = A[imax + k * n];
                A[imax + k * n] = A[j + k * n];
                A[j + k * n] = t;
            }
            scale[imax] = scale[j];
        }
        indx[j] = imax;
        const double pivot = A[j + j * n];
        if (pivot == 0.0 || !std::isfinite(pivot) || big < n * DBL_EPSILON) return -1;
        if (j != n - 1) {
            const double r = 1.0 / pivot;
            for (int i = j + 1; i < n; i++) A[i + j * n] *= r;
        }
    }
    return 0;
}

int lu_decompose_ws(double* A, int n, int* indx, double* scale) {
    return lu_decompose_n(A, n, indx, scale);
}

template <class Size>
void lu_back_substitute_n(const double* A, Size n, const int* indx, double* b) {
    int first = -1;  // first non-zero element of the permuted right-hand side
    for (int i = 0; i < n; i++) {
        const int ip = indx[i];
        double sum = b[ip];
        b[ip] = b[i];
        if (first >= 0) {
            for (int j = first; j < i; j++) sum -= A[i + j * n] * b[j];
        } else if (sum != 0.0) {
            first = i;
        }
        b[i] = sum;
    }
    for (int i = n - 1; i >= 0; i--) {
        double sum = b[i];
        for (int j = i + 1; j < n; j++) sum -= A[i + j * n] * b[j];
        b[i] = sum / A[i + i * n];
    }
}

// Inverse of A (n x n) into `out` without touching A; lu, scale and indx are
// scratch of n*n, n and n elements. -1 when singular (out then undefined).
template <class Size>
int inverse_n(const double* A, Size n, double* out, double* lu, double* scale, int* indx) {
    if (n > 0) std::memcpy(lu, A, sizeof(double) * sq(n));
    if (lu_decompose_n(lu, n, indx, scale) != 0) return -1;
    for (int j = 0; j < n; j++) {
        double* col = out + static_cast<size_t>(j) * n;
        for (int i = 0; i < n; i++) col[i] = 0.0;
        col[j] = 1.0;
        lu_back_substitute_n(lu, n, indx, col);
    }
    for (size_t i = 0; i < sq(n); i++) {
        if (!std::isfinite(out[i])) return -1;
    }
    return 0;
}

// The substitutions of all n unit vectors at once for a fixed order, two
// columns of the inverse side by side (rows of T padded to an even width; a
// padding column stays zero). Each column gets the operations of
// lu_back_substitute in the same order, and the terms that one skips before
// the first non-zero element of its right-hand side: there the elements are
// +0, and with a finite factor each such term takes a zero from a sum that is
// never -0, which leaves it as it is. So the columns are equal to the bit as
// long as the factors are finite (the caller checks).
template <int N>
void substitute_unit_columns(const double* lu, const int* indx, double* out) {
    constexpr int W = (N + 1) / 2 * 2;
    double T[N * W];
#pragma GCC unroll 8
    for (int i = 0; i < N; i++) {
#pragma GCC unroll 8
        for (int c = 0; c < W; c++) T[i * W + c] = c == i ? 1.0 : 0.0;
    }
#pragma GCC unroll 8
    for (int i = 0; i < N; i++) {
        double* ti = T + i * W;
        double* tp = T + indx[i] * W;
#pragma GCC unroll 8
        for (int c = 0; c < W; c += 2) {
            pair_t sum = load2(tp + c);
            store2(tp + c, load2(ti + c));
#pragma GCC unroll 8
            for (int j = 0; j < i; j++) sum -= splat(lu[i + j * N]) * load2(T + j * W + c);
            store2(ti + c, sum);
        }
    }
#pragma GCC unroll 8
    for (int i = N - 1; i >= 0; i--) {
        double* ti = T + i * W;
        const pair_t pivot = splat(lu[i + i * N]);
#pragma GCC unroll 8
        for (int c = 0; c < W; c += 2) {
            pair_t sum = load2(ti + c);
#pragma GCC unroll 8
            for (int j = i + 1; j < N; j++) sum -= splat(lu[i + j * N]) * load2(T + j * W + c);
            store2(ti + c, sum / pivot);
        }
    }
#pragma GCC unroll 8
    for (int c = 0; c < N; c++) {
#pragma GCC unroll 8
        for (int i = 0; i < N; i++) out[i + c * N] = T[i * W + c];
    }
}

template <int K>
bool finite_block(const double* a) {
    bool finite = true;
#pragma GCC unroll 8
    for (int i = 0; i < K; i++) finite &= std::isfinite(a[i]);
    return finite;
}

// The inverse at a fixed order with its scratch on the stack: what inverse_n
// gives, the substitutions run across the columns.
template <int N>
int inverse_fixed(const double* A, double* out) {
    double lu[N * N], scale[N];
    int indx[N];
    std::memcpy(lu, A, sizeof lu);
    if (lu_decompose_n(lu, Order<N>{}, indx, scale) != 0) return -1;
    if (!finite_block<N * N>(lu)) return inverse_n(A, Order<N>{}, out, lu, scale, indx);
    substitute_unit_columns<N>(lu, indx, out);
    return finite_block<N * N>(out) ? 0 : -1;
}

// Inverse of A (n x n) into `out`, with the decomposition's scratch kept per
// thread: -1 when singular (out then undefined). The orders of the single
// point's fits, of the dilutions of precision and of a position's normal
// matrix (7, 4 and 3) go through the fixed-order code.
int inverse_into(const double* A, int n, double* out) {
    if (n == 3) return inverse_fixed<3>(A, out);
    if (n == 4) return inverse_fixed<4>(A, out);
    if (n == 7) return inverse_fixed<7>(A, out);
    struct Scratch {
        std::vector<double> lu, scale;
        std::vector<int> indx;
    };
    thread_local Scratch ws;
    const size_t nn = n > 0 ? static_cast<size_t>(n) : 0;
    return inverse_n(A, n, out, workspace(ws.lu, nn * nn, n, n), workspace(ws.scale, nn, n, 1),
                     workspace(ws.indx, nn, n, 1));
}

// The inverse for lsq_solve: the general one, or the fixed-order one.
int invert(const double* A, int n, double* out, double* lu, double* scale, int* indx) {
    return inverse_n(A, n, out, lu, scale, indx);
}
template <int N>
int invert(const double* A, Order<N>, double* out, double*, double*, int*) {
    return inverse_fixed<N>(A, out);
}

}  // namespace

double* matrix_new(int n, int m) {
    if (n <= 0 || m <= 0) return nullptr;
    const size_t bytes = block_bytes(n, m, sizeof(double));
    void* p = bytes ? std::malloc(bytes) : nullptr;
    if (!p) engine_fatal("matrix memory allocation error: n=%d,m=%d\n", n, m);
    return static_cast<double*>(p);
}

double* matrix_new_zero(int n, int m) {
    if (n <= 0 || m <= 0) return nullptr;
    void* p = block_bytes(n, m, sizeof(double)) ? std::calloc(rect(n, m), sizeof(double)) : nullptr;
    if (!p) engine_fatal("matrix memory allocation error: n=%d,m=%d\n", n, m);
    return static_cast<double*>(p);
}

int* int_matrix_new(int n, int m) {
    if (n <= 0 || m <= 0) return nullptr;
    const size_t bytes = block_bytes(n, m, sizeof(int));
    void* p = bytes ? std::malloc(bytes) : nullptr;
    if (!p) engine_fatal("integer matrix memory allocation error: n=%d,m=%d\n", n, m);
    return static_cast<int*>(p);
}

double* matrix_identity(int n) {
    double* p = matrix_new_zero(n, n);
    for (int i = 0; i < n; i++) p[i + i * n] = 1.0;
    return p;
}

void matrix_copy(double* dst, const double* src, int n, int m) {
    if (n <= 0 || m <= 0 || dst == src) return;
    std::memmove(dst, src, sizeof(double) * rect(n, m));
}

namespace {

// C = alpha op(A) op(B) + beta C with op(A)(i, l) = A[i*AI + l*AL] and
// op(B)(l, j) = B[l*BL + j*BJ]; TA and TB fix which strides are 1. Every
// element is the sum of its m products taken from index 0 upward, times
// alpha, plus beta times the old element when beta is not 0. The work runs in
// tiles of 4 x 4 elements of C whose sums stay in registers; the order of the
// additions within each element is that of the plain loop.
template <bool TA, bool TB>
void product(int n, int k, int m, double alpha, const double* A, const double* B, double beta,
             double* C) {
    const size_t AI = TA ? m : 1, AL = TA ? 1 : n;
    const size_t BL = TB ? k : 1, BJ = TB ? 1 : m;
    auto store = [&](int i, int j, double sum) {
        double& c = C[i + static_cast<size_t>(j) * n];
        c = beta == 0.0 ? alpha * sum : alpha * sum + beta * c;
    };
    auto element = [&](int i, int j) {
        const double* a = A + i * AI;
        const double* b = B + j * BJ;
        double sum = 0.0;
        for (int l = 0; l < m; l++) sum += a[l * AL] * b[l * BL];
        store(i, j, sum);
    };
    const int n4 = n - n % 4, k4 = k - k % 4;
    for (int j = 0; j < k4; j += 4) {  // 4 columns of op(B) stay in cache over all rows
        const double* b = B + j * BJ;
        for (int i = 0; i < n4; i += 4) {
            const double* a = A + i * AI;
            double c00 = 0, c10 = 0, c20 = 0, c30 = 0, c01 = 0, c11 = 0, c21 = 0, c31 = 0;
            double c02 = 0, c12 = 0, c22 = 0, c32 = 0, c03 = 0, c13 = 0, c23 = 0, c33 = 0;
            for (int l = 0; l < m; l++) {
                const double* ap = a + l * AL;
                const double* bp = b + l * BL;
                const double a0 = ap[0], a1 = ap[AI], a2 = ap[2 * AI], a3 = ap[3 * AI];
                const double b0 = bp[0], b1 = bp[BJ], b2 = bp[2 * BJ], b3 = bp[3 * BJ];
                c00 += a0 * b0; c10 += a1 * b0; c20 += a2 * b0; c30 += a3 * b0;
                c01 += a0 * b1; c11 += a1 * b1; c21 += a2 * b1; c31 += a3 * b1;
                c02 += a0 * b2; c12 += a1 * b2; c22 += a2 * b2; c32 += a3 * b2;
                c03 += a0 * b3; c13 += a1 * b3; c23 += a2 * b3; c33 += a3 * b3;
            }
            store(i, j, c00); store(i + 1, j, c10); store(i + 2, j, c20); store(i + 3, j, c30);
            store(i, j + 1, c01); store(i + 1, j + 1, c11); store(i + 2, j + 1, c21); store(i + 3, j + 1, c31);
            store(i, j + 2, c02); store(i + 1, j + 2, c12); store(i + 2, j + 2, c22); store(i + 3, j + 2, c32);
            store(i, j + 3, c03); store(i + 1, j + 3, c13); store(i + 2, j + 3, c23); store(i + 3, j + 3, c33);
        }
        for (int i = n4; i < n; i++)
            for (int jj = 0; jj < 4; jj++) element(i, j + jj);
    }
    for (int j = k4; j < k; j++)
        for (int i = 0; i < n; i++) element(i, j);
}

}  // namespace

void matrix_product(const char* tr, int n, int k, int m, double alpha, const double* A,
                    const double* B, double beta, double* C) {
    if (n <= 0 || k <= 0) return;
    const bool ta = tr[0] == 'T', tb = tr[1] == 'T';
    if (!ta && !tb) product<false, false>(n, k, m, alpha, A, B, beta, C);
    else if (!ta) product<false, true>(n, k, m, alpha, A, B, beta, C);
    else if (!tb) product<true, false>(n, k, m, alpha, A, B, beta, C);
    else product<true, true>(n, k, m, alpha, A, B, beta, C);
}

int lu_decompose(double* A, int n, int* indx) {
    thread_local std::vector<double> scale;
    return lu_decompose_ws(A, n, indx, workspace(scale, n > 0 ? static_cast<size_t>(n) : 0, n, 1));
}

void lu_back_substitute(const double* A, int n, const int* indx, double* b) {
    lu_back_substitute_n(A, n, indx, b);
}

// The routines below keep their working storage per thread, as the Kalman
// update does: a filter calling them epoch after epoch allocates only while
// its sizes grow.

int matrix_inverse(double* A, int n) {
    if (n <= 0) return 0;
    thread_local std::vector<double> ws;
    double* inv = workspace(ws, sq(n), n, n);
    if (inverse_into(A, n, inv) != 0) return -1;
    matrix_copy(A, inv, n, n);
    return 0;
}

int matrix_solve(const char* tr, const double* A, const double* Y, int n, int m, double* X) {
    if (n <= 0) return 0;
    thread_local std::vector<double> ws;
    double* inv = workspace(ws, sq(n), n, n);
    if (inverse_into(A, n, inv) != 0) return -1;
    matrix_product(tr[0] == 'N' ? "NN" : "TN", n, m, n, 1.0, inv, Y, 0.0, X);
    return 0;
}

namespace {

// Scratch of one least-squares solution of order n.
struct LsqScratch {
    double* Ay;    // n
    double* N;     // n x n, the normal matrix
    double* Ninv;  // n x n
    double* xs;    // n
    double* lu;    // n x n
    double* scale; // n
    int* indx;     // n
};

// Ay = A y and the upper triangle of N = A A', each element summed over the
// measurements from the first upward as the general products sum it, but
// without the terms of a zero design element: such a term adds a zero of
// either sign to a sum that is never -0 (it starts at +0), which leaves the
// sum as it is, so each element gets the same bits. Where a zero would meet a
// non-finite element the product gives NaN; the outcome is the same refusal:
// a non-finite design element makes its own diagonal element non-finite,
// which the inverse refuses, and a non-finite measurement, which would spread
// into every element of Ay and so of x, is refused here (false).
template <class Size>
bool normal_equations(const double* A, const double* y, Size n, int m, double* Ay, double* N) {
    for (int i = 0; i < n; i++) Ay[i] = 0.0;
    for (size_t i = 0; i < sq(n); i++) N[i] = 0.0;
    for (int l = 0; l < m; l++) {
        const double* a = A + static_cast<size_t>(l) * n;
        const double yl = y[l];
        if (!std::isfinite(yl)) return false;
        for (int i = 0; i < n; i++) {
            const double ai = a[i];
            if (ai == 0.0) continue;
            Ay[i] += ai * yl;
            double* row = N + i;  // row i from the diagonal on
            for (int j = i; j < n; j++) row[static_cast<size_t>(j) * n] += ai * a[j];
        }
    }
    return true;
}

// The same at a fixed order, summed in local storage.
template <int K>
bool normal_equations(const double* A, const double* y, Order<K>, int m, double* Ay, double* N) {
    double ay[K] = {}, nn[K * K] = {};
    for (int l = 0; l < m; l++) {
        double a[K];
        std::memcpy(a, A + static_cast<size_t>(l) * K, sizeof a);
        const double yl = y[l];
        if (!std::isfinite(yl)) return false;
        for (int i = 0; i < K; i++) {
            const double ai = a[i];
            if (ai == 0.0) continue;
            ay[i] += ai * yl;
#pragma GCC unroll 8
            for (int j = i; j < K; j++) nn[i + j * K] += ai * a[j];
        }
    }
    std::memcpy(Ay, ay, sizeof ay);
    std::memcpy(N, nn, sizeof nn);
    return true;
}

// lsq_solve with its scratch given. The lower triangle of N is the mirror of
// the upper (the same products, commuted), x = N^-1 Ay each element summed
// from the first term upward.
template <class Size>
int lsq_solve_n(const double* A, const double* y, Size n, int m, double* x, double* Q,
                const LsqScratch& w) {
    if (!normal_equations(A, y, n, m, w.Ay, w.N)) return -1;
    for (int j = 0; j < n; j++) {
        for (int i = 0; i < j; i++) w.N[j + static_cast<size_t>(i) * n] = w.N[i + static_cast<size_t>(j) * n];
    }
    if (invert(w.N, n, w.Ninv, w.lu, w.scale, w.indx) != 0) return -1;
    for (int i = 0; i < n; i++) {
        double sum = 0.0;
        for (int l = 0; l < n; l++) sum += w.Ninv[i + static_cast<size_t>(l) * n] * w.Ay[l];
        w.xs[i] = sum;
    }
    for (int i = 0; i < n; i++) {
        if (!std::isfinite(w.xs[i])) return -1;
    }
    matrix_copy(x, w.xs, n, 1);
    matrix_copy(Q, w.Ninv, n, n);
    return 0;
}

template <int N>
int lsq_solve_fixed(const double* A, const double* y, int m, double* x, double* Q) {
    double Ay[N], Nm[N * N], Ninv[N * N], xs[N], lu[N * N], scale[N];
    int indx[N];
    return lsq_solve_n(A, y, Order<N>{}, m, x, Q, LsqScratch{Ay, Nm, Ninv, xs, lu, scale, indx});
}

}  // namespace

int lsq_solve(const double* A, const double* y, int n, int m, double* x, double* Q) {
    if (m < n) return -1;
    if (n <= 0) return 0;
    if (n == 4) return lsq_solve_fixed<4>(A, y, m, x, Q);
    if (n == 7) return lsq_solve_fixed<7>(A, y, m, x, Q);
    struct Workspace {
        std::vector<double> Ay, N, Ninv, xs, lu, scale;
        std::vector<int> indx;
    };
    thread_local Workspace ws;
    const size_t nn = static_cast<size_t>(n);
    const LsqScratch w{workspace(ws.Ay, nn, n, 1),     workspace(ws.N, sq(n), n, n),
                       workspace(ws.Ninv, sq(n), n, n), workspace(ws.xs, nn, n, 1),
                       workspace(ws.lu, sq(n), n, n),   workspace(ws.scale, nn, n, 1),
                       workspace(ws.indx, nn, n, 1)};
    return lsq_solve_n(A, y, n, m, x, Q, w);
}

namespace {

// Cholesky factor of the symmetric part of Q (m x m) into L, stored by rows
// (L(i, k) at L[k + i*m], lower triangle only). Q is refused (-1) when it
// holds a non-finite element, has a row without a non-zero element, or when
// a pivot of the factorisation is not above m times the machine epsilon
// relative to the largest element of its row: the same refusal as that of
// the LU decomposition, here also meeting a matrix that is not positive
// definite (an innovation covariance is positive definite by construction,
// and one that is not is a numerical failure of the filter).
//
// The factor is formed column by column (C holds it by columns, m x m): the
// elements of a column below the diagonal are independent of each other and
// go eight (then two) rows at a time, each with the sum of its own products
// in the order of the row-by-row recurrence. `big` holds m doubles.
int cholesky_ws(const double* Q, int m, double* L, double* C, double* big) {
    for (int i = 0; i < m; i++) {
        double b = 0.0;
        for (int j = 0; j < m; j++) {
            const double q = Q[i + static_cast<size_t>(j) * m];
            if (!std::isfinite(q)) return -1;
            b = std::max(b, std::fabs(q));
        }
        if (b <= 0.0) return -1;
        big[i] = b;
    }
    for (int j = 0; j < m; j++) {
        double* Cj = C + static_cast<size_t>(j) * m;
        Cj[j] = Q[j + static_cast<size_t>(j) * m];
        for (int i = j + 1; i < m; i++)
            Cj[i] = 0.5 * (Q[i + static_cast<size_t>(j) * m] + Q[j + static_cast<size_t>(i) * m]);
        // Cj(i) -= L(i, k) L(j, k) for k = 0 .. j-1, rows i >= j.
        int i0 = j;
        for (; i0 + 8 <= m; i0 += 8) {
            pair_t s0 = load2(Cj + i0), s1 = load2(Cj + i0 + 2), s2 = load2(Cj + i0 + 4), s3 = load2(Cj + i0 + 6);
            for (int k = 0; k < j; k++) {
                const double* Ck = C + static_cast<size_t>(k) * m + i0;
                const pair_t c = splat(C[j + static_cast<size_t>(k) * m]);
                s0 -= load2(Ck) * c;
                s1 -= load2(Ck + 2) * c;
                s2 -= load2(Ck + 4) * c;
                s3 -= load2(Ck + 6) * c;
            }
            store2(Cj + i0, s0);
            store2(Cj + i0 + 2, s1);
            store2(Cj + i0 + 4, s2);
            store2(Cj + i0 + 6, s3);
        }
        for (; i0 + 2 <= m; i0 += 2) {
            pair_t s0 = load2(Cj + i0);
            for (int k = 0; k < j; k++)
                s0 -= load2(C + static_cast<size_t>(k) * m + i0) * splat(C[j + static_cast<size_t>(k) * m]);
            store2(Cj + i0, s0);
        }
        for (; i0 < m; i0++) {
            double t = Cj[i0];
            for (int k = 0; k < j; k++)
                t -= C[i0 + static_cast<size_t>(k) * m] * C[j + static_cast<size_t>(k) * m];
            Cj[i0] = t;
        }
        const double sum = Cj[j];
        if (!(sum > m * DBL_EPSILON * big[j])) return -1;
        const double d = std::sqrt(sum);
        Cj[j] = d;
        L[j + static_cast<size_t>(j) * m] = d;
        for (int i = j + 1; i < m; i++) {
            Cj[i] = Cj[i] / d;
            L[j + static_cast<size_t>(i) * m] = Cj[i];
        }
    }
    return 0;
}

// s(a, b) = G(r[a], :) . G(c[b], :) for a tile of 4 x 4 rows r and columns
// c of G G' (G is n x m column-major), the sums in registers and taken from
// index 0 upward; rows two by two in the lanes of a pair. `Consecutive`:
// r[a] = r[0] + a, so that the rows load as pairs.
template <bool Consecutive>
void gram_tile(const double* G, int n, int m, const int (&r)[4], const int (&c)[4], double (&s)[4][4]) {
    pair_t c0a = splat(0.0), c0b = c0a, c1a = c0a, c1b = c0a, c2a = c0a, c2b = c0a, c3a = c0a, c3b = c0a;
    for (int l = 0; l < m; l++) {
        const double* g = G + static_cast<size_t>(l) * n;
        const pair_t a01 = Consecutive ? load2(g + r[0]) : make2(g[r[0]], g[r[1]]);
        const pair_t a23 = Consecutive ? load2(g + r[2]) : make2(g[r[2]], g[r[3]]);
        const pair_t b0 = splat(g[c[0]]), b1 = splat(g[c[1]]), b2 = splat(g[c[2]]), b3 = splat(g[c[3]]);
        c0a += a01 * b0; c0b += a23 * b0;
        c1a += a01 * b1; c1b += a23 * b1;
        c2a += a01 * b2; c2b += a23 * b2;
        c3a += a01 * b3; c3b += a23 * b3;
    }
    const pair_t col[4][2] = {{c0a, c0b}, {c1a, c1b}, {c2a, c2b}, {c3a, c3b}};
    for (int k = 0; k < 4; k++) {
        s[0][k] = lane(col[k][0], 0);
        s[1][k] = lane(col[k][0], 1);
        s[2][k] = lane(col[k][1], 0);
        s[3][k] = lane(col[k][1], 1);
    }
}

// Pp = (P + P')/2 - G G' (n x n; G n x m column-major), exactly symmetric.
// Each pair (i, j), (j, i) of P is read before Pp's is written, so Pp may be P.
// With idx, G holds only the rows idx[0 .. n) (ascending) of an N x N problem
// and only the elements of those rows and columns are written. With oidx,
// Pp is another matrix (No x No), whose rows and columns oidx take the
// results of those idx (or 0 .. n) name in P.
void spd_downdate(const double* P, const double* G, int n, int m, double* Pp, int N = 0,
                  const int* idx = nullptr, int No = 0, const int* oidx = nullptr) {
    if (!idx) N = n;
    if (!oidx) {
        oidx = idx;
        No = N;
    }
    for (int j0 = 0; j0 < n; j0 += 4) {
        const int nc = std::min(4, n - j0);
        for (int i0 = j0; i0 < n; i0 += 4) {
            const int nr = std::min(4, n - i0);
            // At the edge the missing rows and columns repeat the last one;
            // their sums are not used.
            int rr[4], cc[4];
            for (int k = 0; k < 4; k++) {
                rr[k] = i0 + std::min(k, nr - 1);
                cc[k] = j0 + std::min(k, nc - 1);
            }
            double s[4][4];  // every element written by gram_tile
            if (nr == 4) gram_tile<true>(G, n, m, rr, cc, s);
            else gram_tile<false>(G, n, m, rr, cc, s);
            int ri[4], cj[4], ro[4], co[4];
            for (int r = 0; r < nr; r++) {
                ri[r] = idx ? idx[i0 + r] : i0 + r;
                ro[r] = oidx ? oidx[i0 + r] : i0 + r;
            }
            for (int c = 0; c < nc; c++) {
                cj[c] = idx ? idx[j0 + c] : j0 + c;
                co[c] = oidx ? oidx[j0 + c] : j0 + c;
            }
            if (i0 > j0) {
                // Below the diagonal tile (i0 >= j0 + 4): every pair, none
                // on the diagonal.
                for (int r = 0; r < nr; r++) {
                    const size_t i = static_cast<size_t>(ri[r]), io = static_cast<size_t>(ro[r]);
                    for (int c = 0; c < nc; c++) {
                        const size_t j = static_cast<size_t>(cj[c]), jo = static_cast<size_t>(co[c]);
                        const double p = 0.5 * (P[i + j * N] + P[j + i * N]);
                        Pp[io + jo * No] = Pp[jo + io * No] = p - s[r][c];
                    }
                }
                continue;
            }
            for (int r = 0; r < nr; r++)
                for (int c = 0; c < nc; c++) {
                    if (i0 + r < j0 + c) continue;
                    const int i = ri[r], j = cj[c];
                    double& pij = Pp[ro[r] + static_cast<size_t>(co[c]) * No];
                    double& pji = Pp[co[c] + static_cast<size_t>(ro[r]) * No];
                    const double p = i == j ? P[i + static_cast<size_t>(i) * N]
                                            : 0.5 * (P[i + static_cast<size_t>(j) * N] + P[j + static_cast<size_t>(i) * N]);
                    pij = pji = p - s[r][c];
                }
        }
    }
}

// With the Cholesky factor Q = L L' of the symmetric part of Q (m x m), G
// (n x m) is replaced by G L^-T and w (m) by L^-1 w. For G = P H and w = v,
// K = G L^-1 is the gain, K v = G w and P H Q^-1 H' P = G G'. -1 with G and
// w untouched when the factorisation refuses Q; -1 with them undefined when
// a result is not finite.
//
// rows_left_out tells that G's caller left rows of zeros out of G: those
// would stay zero, unless L held a non-finite element below its diagonal
// (a zero times it is NaN), when the whitening is refused as it would have
// been with them.
int spd_whiten(const double* Q, int m, double* G, int n, double* w, bool rows_left_out = false) {
    if (m <= 0) return 0;
    struct Workspace {
        std::vector<double> L, C, big;
    };
    thread_local Workspace ws;
    double* L = workspace(ws.L, sq(m), m, m);
    double* C = workspace(ws.C, sq(m), m, m);
    double* big = workspace(ws.big, static_cast<size_t>(m), m, m);
    if (cholesky_ws(Q, m, L, C, big) != 0) return -1;
    for (int l = 1; rows_left_out && l < m; l++) {
        if (!all_finite(L + static_cast<size_t>(l) * m, static_cast<size_t>(l))) return -1;
    }
    // Column l of G L^-T from the columns before it, in place (row by row a
    // forward substitution with L); the same for w.
    // Rows of G go eight (then two) at a time, their sums in registers.
    auto at = [&](int i, int l) -> double& { return G[i + static_cast<size_t>(l) * n]; };
    int i0 = 0;
    for (; G && i0 + 8 <= n; i0 += 8) {
        for (int l = 0; l < m; l++) {
            const double* Ll = L + static_cast<size_t>(l) * m;
            double* gl = &at(i0, l);
            pair_t s0 = load2(gl), s1 = load2(gl + 2), s2 = load2(gl + 4), s3 = load2(gl + 6);
            for (int k = 0; k < l; k++) {
                const pair_t c = splat(Ll[k]);
                const double* gk = &at(i0, k);
                s0 -= c * load2(gk);
                s1 -= c * load2(gk + 2);
                s2 -= c * load2(gk + 4);
                s3 -= c * load2(gk + 6);
            }
            const pair_t d = splat(Ll[l]);
            store2(gl, s0 / d);
            store2(gl + 2, s1 / d);
            store2(gl + 4, s2 / d);
            store2(gl + 6, s3 / d);
        }
    }
    for (; G && i0 + 2 <= n; i0 += 2) {
        for (int l = 0; l < m; l++) {
            const double* Ll = L + static_cast<size_t>(l) * m;
            double* gl = &at(i0, l);
            pair_t s0 = load2(gl);
            for (int k = 0; k < l; k++) s0 -= splat(Ll[k]) * load2(&at(i0, k));
            store2(gl, s0 / splat(Ll[l]));
        }
    }
    for (; G && i0 < n; i0++) {
        for (int l = 0; l < m; l++) {
            const double* Ll = L + static_cast<size_t>(l) * m;
            double t = at(i0, l);
            for (int k = 0; k < l; k++) t -= Ll[k] * at(i0, k);
            at(i0, l) = t / Ll[l];
        }
    }
    for (int l = 0; w && l < m; l++) {
        const double* Ll = L + static_cast<size_t>(l) * m;
        double t = w[l];
        for (int k = 0; k < l; k++) t -= Ll[k] * w[k];
        w[l] = t / Ll[l];
    }
    if (G && !all_finite(G, rect(n > 0 ? n : 0, m))) return -1;
    if (w && !all_finite(w, static_cast<size_t>(m))) return -1;
    return 0;
}

}  // namespace

// The Kalman routines keep their working storage per thread and reuse it, so
// a filter running epoch after epoch allocates only while its sizes grow.
//
// With Q = H' P H + R = L L' (Cholesky) and G = P H L^-T, the gain is
// K = G L^-1, the state update x' = x + G (L^-1 v) and the covariance
// P' = P - K H' P = P - G G', formed on its lower triangle and mirrored. The
// factorisation and the triangular solves are backward stable: G G' is
// P H (Q + dQ)^-1 H' P with dQ of the order of the rounding of Q, and P' errs
// by about K dQ K'. A gain from an explicit inverse of an ill-conditioned Q
// (a prior of hundreds of m^2 against phases of millimetres) would instead
// carry the inverse's errors, amplified by the condition of Q, into P'. H is
// used by its non-zero elements only: a double difference touches the
// position states (and the few other states estimated for it) and two
// ambiguities; the sums over them are taken in the order of the dense
// products.
namespace {

// kalman_update_core; with oix, xp and Pp are of No states, of which oix
// (n) take the results of the n states, the others left as they are (a
// failure then writes nothing). x and P must then be other arrays.
int update_core(const double* x, const double* P, const double* H, const double* v, const double* R, int n, int m,
                double* xp, double* Pp, const int* oix, int No) {
    struct Workspace {
        std::vector<double> F, Q, w, dx, hv, G, gdx;
        std::vector<int> hi, hp, rows, out, orows;
        std::vector<char> used;
    };
    thread_local Workspace ws;
    const int nn = n > 0 ? n : 0;
    const int mm = m > 0 ? m : 0;
    if (!oix) No = n;
    auto fail = [&]() {
        for (int i = 0; i < n && xp != x && !oix; i++) xp[i] = x[i];
        return -1;
    };
    auto o = [oix](int i) -> size_t { return static_cast<size_t>(oix ? oix[i] : i); };
    // P's elements reach the result through the products with H's zeros
    // too: a non-finite one makes the update fail, as in a dense product.
    if (!all_finite(P, sq(nn))) return fail();
    // Non-zero elements of H column by column: rows hi[hp[j]..hp[j+1]) and
    // values hv of measurement j.
    // One pass, without a branch per element: every element is written at
    // the next free place, which moves on only past a non-zero one.
    int* hp = workspace(ws.hp, static_cast<size_t>(mm) + 1, n, m);
    int* hi = workspace(ws.hi, rect(nn, mm), n, m);
    double* hv = workspace(ws.hv, rect(nn, mm), n, m);
    size_t nz = 0;
    hp[0] = 0;
    for (int j = 0; j < m; j++) {
        const double* Hj = H + static_cast<size_t>(j) * n;
        for (int i = 0; i < n; i++) {
            const double h = Hj[i];
            hi[nz] = i;
            hv[nz] = h;
            nz += h != 0.0;
        }
        hp[j + 1] = static_cast<int>(nz);
    }
    double* F = workspace(ws.F, rect(nn, mm), n, m);
    double* Q = workspace(ws.Q, sq(mm), n, m);
    double* w = workspace(ws.w, mm, n, m);
    double* dx = workspace(ws.dx, nn, n, m);

    for (int j = 0; j < m; j++) {  // F = P H, eight (then two) rows at a time
        double* f = F + static_cast<size_t>(j) * n;
        int i = 0;
        for (; i + 8 <= n; i += 8) {
            pair_t s0 = splat(0.0), s1 = s0, s2 = s0, s3 = s0;
            for (int e = hp[j]; e < hp[j + 1]; e++) {
                const double* p = P + static_cast<size_t>(hi[e]) * n + i;
                const pair_t h = splat(hv[e]);
                s0 += load2(p) * h;
                s1 += load2(p + 2) * h;
                s2 += load2(p + 4) * h;
                s3 += load2(p + 6) * h;
            }
            store2(f + i, s0);
            store2(f + i + 2, s1);
            store2(f + i + 4, s2);
            store2(f + i + 6, s3);
        }
        for (; i + 2 <= n; i += 2) {
            pair_t s0 = splat(0.0);
            for (int e = hp[j]; e < hp[j + 1]; e++)
                s0 += load2(P + static_cast<size_t>(hi[e]) * n + i) * splat(hv[e]);
            store2(f + i, s0);
        }
        for (; i < n; i++) {
            double sum = 0.0;
            for (int e = hp[j]; e < hp[j + 1]; e++) sum += P[i + static_cast<size_t>(hi[e]) * n] * hv[e];
            f[i] = sum;
        }
    }
    for (int j = 0; j < m; j++) {  // Q = H' F + R, four columns at a time
        const int e0 = hp[j], e1 = hp[j + 1];
        int k = 0;
        for (; k + 4 <= m; k += 4) {
            const double* f0 = F + static_cast<size_t>(k) * n;
            const double* f1 = f0 + n;
            const double* f2 = f1 + n;
            const double* f3 = f2 + n;
            pair_t s01 = splat(0.0), s23 = s01;
            for (int e = e0; e < e1; e++) {
                const pair_t h = splat(hv[e]);
                const int r = hi[e];
                s01 += h * make2(f0[r], f1[r]);
                s23 += h * make2(f2[r], f3[r]);
            }
            const double s4[4] = {lane(s01, 0), lane(s01, 1), lane(s23, 0), lane(s23, 1)};
            for (int c = 0; c < 4; c++) {
                const size_t q = j + static_cast<size_t>(k + c) * m;
                Q[q] = s4[c] + R[q];
            }
        }
        for (; k < m; k++) {
            const double* f = F + static_cast<size_t>(k) * n;
            double sum = 0.0;
            for (int e = e0; e < e1; e++) sum += hv[e] * f[hi[e]];
            Q[j + static_cast<size_t>(k) * m] = sum + R[j + static_cast<size_t>(k) * m];
        }
    }
    // States without correlation with any measured one have rows of zeros
    // (+0 exactly: sums from +0 of products with zeros) in P H. They stay
    // zero through the whitening, add +0 to dx and nothing to G G', so
    // their rows of P' are those of the symmetric part of P: G is worked on
    // the other rows only.
    // A row is used from its first non-zero element on (most rows: the
    // first measurement's).
    char* used = workspace(ws.used, nn, n, m);
    for (int i = 0; i < n; i++) {
        char u = 0;
        for (int j = 0; j < m && !u; j++) u = F[i + static_cast<size_t>(j) * n] != 0.0;
        used[i] = u;
    }
    int* rows = workspace(ws.rows, nn, n, m);
    int nr = 0;
    for (int i = 0; i < n; i++) {
        rows[nr] = i;
        nr += used[i];
    }
    double* G = F;
    if (nr < n) {
        G = workspace(ws.G, rect(nr, mm), n, m);
        for (int j = 0; j < m; j++) {
            const double* f = F + static_cast<size_t>(j) * n;
            double* g = G + static_cast<size_t>(j) * nr;
            for (int a = 0; a < nr; a++) g[a] = f[rows[a]];
        }
    }
    for (int j = 0; j < m; j++) w[j] = v[j];
    // G = F L^-T, w = L^-1 v
    if (spd_whiten(Q, m, G, nr, w, nr < n) != 0) return fail();
    double* gdx = nr < n ? workspace(ws.gdx, static_cast<size_t>(nr), n, m) : dx;
    for (int a = 0; a < nr; a++) gdx[a] = 0.0;  // dx = G w = K v
    for (int l = 0; l < m; l++) {
        const double* g = G + static_cast<size_t>(l) * nr;
        const pair_t wl = splat(w[l]);
        int a = 0;
        for (; a + 2 <= nr; a += 2) store2(gdx + a, load2(gdx + a) + load2(g + a) * wl);
        for (; a < nr; a++) gdx[a] += g[a] * w[l];
    }
    if (nr < n) {
        for (int i = 0; i < n; i++) dx[i] = 0.0;
        for (int a = 0; a < nr; a++) dx[rows[a]] = gdx[a];
    }
    for (int i = 0; i < n; i++) {
        if (!std::isfinite(dx[i])) return fail();
    }
    for (int i = 0; i < n; i++) xp[o(i)] = x[i] + dx[i];
    if (nr < n) {
        // Pairs with a state left out: the symmetric part of P. A left-out
        // column takes every row from its own on, a used one the left-out
        // rows below it.
        int* out = workspace(ws.out, nn, n, m);
        int nout = 0;
        for (int i = 0; i < n; i++) {
            out[nout] = i;
            nout += !used[i];
        }
        auto symmetric = [&](int i, int j) {
            const double p = i == j ? P[i + static_cast<size_t>(i) * n]
                                    : 0.5 * (P[i + static_cast<size_t>(j) * n] + P[j + static_cast<size_t>(i) * n]);
            Pp[o(i) + o(j) * No] = Pp[o(j) + o(i) * No] = p;
        };
        for (int j = 0, a = 0; j < n; j++) {
            // a: the first left-out row at or below j.
            while (a < nout && out[a] < j) a++;
            if (!used[j]) {
                for (int i = j; i < n; i++) symmetric(i, j);
            } else {
                for (int b = a; b < nout; b++) symmetric(out[b], j);
            }
        }
        int* orows = rows;
        if (oix) {
            orows = workspace(ws.orows, nn, n, m);
            for (int a = 0; a < nr; a++) orows[a] = oix[rows[a]];
        }
        spd_downdate(P, G, nr, m, Pp, n, rows, No, orows);
    } else {
        spd_downdate(P, G, n, m, Pp, n, nullptr, No, oix);
    }
    return 0;
}

}  // namespace

int kalman_update_core(const double* x, const double* P, const double* H, const double* v,
                       const double* R, int n, int m, double* xp, double* Pp) {
    return update_core(x, P, H, v, R, n, m, xp, Pp, nullptr, 0);
}

namespace {

// The update of kalman_update on its active states ix (k): Pk their block
// of P (k x k, column-major), only read.
int update_active(double* x, double* P, const double* H, const double* v, const double* R, int n, int m,
                  const int* ix, int k, const double* Pk) {
    struct Workspace {
        std::vector<double> x, H;
    };
    thread_local Workspace ws;
    const int mm = m > 0 ? m : 0;
    double* x_ = workspace(ws.x, k, n, m);
    double* H_ = workspace(ws.H, rect(k, mm), n, m);
    for (int i = 0; i < k; i++) x_[i] = x[ix[i]];
    for (int j = 0; j < m; j++) {
        const double* Hj = H + static_cast<size_t>(j) * n;
        for (int i = 0; i < k; i++) H_[i + static_cast<size_t>(j) * k] = Hj[ix[i]];
    }
    // The results go straight to the active states' places in x and P.
    return update_core(x_, Pk, H_, v, R, k, m, x, P, ix, n) != 0 ? -1 : 0;
}

}  // namespace

int kalman_active_states(const double* x, const double* P, int n, int from, int to, int* ix) {
    // A zero (+0 or -0) has no bit set but the sign.
    constexpr uint64_t MAGNITUDE = ~(uint64_t{1} << 63);
    auto bits = [x](int i) {
        uint64_t b;
        std::memcpy(&b, x + i, sizeof b);
        return b & MAGNITUDE;
    };
    int k = 0, i = from;
    for (; i + 8 <= to; i += 8) {
        if ((bits(i) | bits(i + 1) | bits(i + 2) | bits(i + 3) | bits(i + 4) | bits(i + 5) | bits(i + 6) |
             bits(i + 7)) == 0)
            continue;
        for (int a = i; a < i + 8; a++)
            if (x[a] != 0.0 && P[a + static_cast<size_t>(a) * n] > 0.0) ix[k++] = a;
    }
    for (; i < to; i++)
        if (x[i] != 0.0 && P[i + static_cast<size_t>(i) * n] > 0.0) ix[k++] = i;
    return k;
}

int kalman_update(double* x, double* P, const double* H, const double* v, const double* R,
                  int n, int m) {
    thread_local std::vector<int> ws_ix;
    thread_local std::vector<double> ws_P;
    const int nn = n > 0 ? n : 0;
    int* ix = workspace(ws_ix, nn, n, m);
    const int k = kalman_active_states(x, P, n, 0, n, ix);
    // Column by column, so that each column of the full P is read in one
    // sweep.
    double* Pk = workspace(ws_P, sq(k), n, m);
    for (int j = 0; j < k; j++) {
        const double* Pj = P + static_cast<size_t>(ix[j]) * n;
        for (int i = 0; i < k; i++) Pk[i + static_cast<size_t>(j) * k] = Pj[ix[i]];
    }
    return update_active(x, P, H, v, R, n, m, ix, k, Pk);
}

int kalman_update_block(double* x, double* P, const double* H, const double* v, const double* R, int n, int m,
                        const int* ix, int k, const double* Pk) {
    return update_active(x, P, H, v, R, n, m, ix, k, Pk);
}

int combine_fb_estimates(const double* xf, const double* Qf, const double* xb,
                         const double* Qb, int n, double* xs, double* Qs) {
    if (n <= 0) return 0;
    struct Workspace {
        std::vector<double> Qfi, Qbi, S, Si, w, x;
    };
    thread_local Workspace ws;
    double* Qfi = workspace(ws.Qfi, sq(n), n, n);
    double* Qbi = workspace(ws.Qbi, sq(n), n, n);
    double* S = workspace(ws.S, sq(n), n, n);
    double* Si = workspace(ws.Si, sq(n), n, n);
    double* w = workspace(ws.w, static_cast<size_t>(n), n, 1);
    double* x = workspace(ws.x, static_cast<size_t>(n), n, 1);
    if (inverse_into(Qf, n, Qfi) != 0) return -1;
    if (inverse_into(Qb, n, Qbi) != 0) return -1;
    for (size_t i = 0; i < sq(n); i++) S[i] = Qfi[i] + Qbi[i];
    if (inverse_into(S, n, Si) != 0) return -1;
    matrix_product("NN", n, 1, n, 1.0, Qfi, xf, 0.0, w);
    matrix_product("NN", n, 1, n, 1.0, Qbi, xb, 1.0, w);
    matrix_product("NN", n, 1, n, 1.0, Si, w, 0.0, x);
    for (int i = 0; i < n; i++) {
        if (!std::isfinite(x[i])) return -1;
    }
    matrix_copy(xs, x, n, 1);
    matrix_copy(Qs, Si, n, n);
    return 0;
}

double vector_dot(const double* a, const double* b, int n) {
    double c = 0.0;
    for (int i = n - 1; i >= 0; i--) c += a[i] * b[i];
    return c;
}

double vector_norm(const double* a, int n) { return std::sqrt(vector_dot(a, a, n)); }

void vector_cross(const double* a, const double* b, double* c) {
    const double c0 = a[1] * b[2] - a[2] * b[1];
    const double c1 = a[2] * b[0] - a[0] * b[2];
    const double c2 = a[0] * b[1] - a[1] * b[0];
    c[0] = c0;
    c[1] = c1;
    c[2] = c2;
}

int vector_unit(const double* a, double* b) {
    const double r = vector_norm(a, 3);
    if (!(r > 0.0)) return 0;
    for (int i = 0; i < 3; i++) b[i] = a[i] / r;
    return 1;
}

void matrix_write(const double* A, int n, int m, int p, int q, FILE* fp) {
    for (int i = 0; i < n; i++) {
        for (int j = 0; j < m; j++) std::fprintf(fp, " %*.*f", p, q, A[i + static_cast<size_t>(j) * n]);
        std::fprintf(fp, "\n");
    }
}

void matrix_write_stdout(const double* A, int n, int m, int p, int q) {
    matrix_write(A, n, m, p, q, stdout);
}

void trace_matrix(int level, const double* A, int n, int m, int p, int q) {
    if (!trace_enabled(level)) return;
    trace_write(level, [&](FILE* fp) { matrix_write(A, n, m, p, q, fp); });
}
