// Small dense linear algebra of the engine: matrix allocation, products,
// LU inversion and solving, weighted least squares, the Kalman measurement
// update on the active states, and the forward/backward combination.
//
// A matrix is a heap array of doubles in column-major order: element (i, j)
// of an n x m matrix is at index i + n*j; a vector is an n x 1 matrix.
// Blocks returned by the allocators are released with free(). Status results
// are 0 for success and -1 for failure (a singular matrix or too few rows).
// A matrix counts as singular when it holds a non-finite element, when its
// LU decomposition meets a zero, non-finite or negligible pivot (below n times
// the machine epsilon relative to its row), or when its inverse has a
// non-finite element; a failing routine leaves its outputs untouched and
// never returns NaNs. The inversion, solving, least-squares, Kalman and
// combination routines keep their working storage per thread and reuse it:
// a call allocates only when its sizes exceed those of every earlier call on
// the same thread.
#pragma once

#include <cstdio>

// Allocators: null when n <= 0 or m <= 0; running out of memory ends the
// process through engine_fatal().
double* matrix_new(int n, int m);       // uninitialised
double* matrix_new_zero(int n, int m);  // zero-filled
int* int_matrix_new(int n, int m);      // uninitialised ints
double* matrix_identity(int n);         // n x n identity

void matrix_copy(double* dst, const double* src, int n, int m);

// C (n x k) = alpha * op(A) * op(B) + beta * C with op(A) n x m and op(B)
// m x k. tr[0] is 'N' (A as given) or 'T' (A transposed), tr[1] the same for
// B. With beta == 0, C is only written (it may hold anything before).
void matrix_product(const char* tr, int n, int k, int m, double alpha, const double* A,
                    const double* B, double beta, double* C);

// A (n x n) is replaced by its inverse; -1 with A unchanged when singular.
int matrix_inverse(double* A, int n);

// Crout LU decomposition with scaled partial pivoting in place; indx receives
// the row swaps. 0 or -1 (singular).
int lu_decompose(double* A, int n, int* indx);
// Solves with a decomposition from lu_decompose; b is replaced by the result.
void lu_back_substitute(const double* A, int n, const int* indx, double* b);

// X (n x m) = A^-1 * Y ("N") or (A^-1)^T * Y ("T"); A is unchanged.
int matrix_solve(const char* tr, const double* A, const double* Y, int n, int m, double* X);

// Weighted least squares: A is the n x m design matrix with one column per
// measurement (rows already weighted), y the m measurements. x (n) gets the
// estimate and Q (n x n) its covariance. -1 when m < n or singular.
int lsq_solve(const double* A, const double* y, int n, int m, double* x, double* Q);

// Kalman measurement update of x (n) and P (n x n) in place with H (n x m),
// innovations v (m) and their covariance R (m x m). Only the active states
// (x[i] != 0 and P(i,i) > 0) take part; the others keep their values and
// covariance rows and columns. -1 with x and P unchanged when the innovation
// covariance is not positive definite (within rounding), holds a non-finite
// element, or P does. The gain comes from a Cholesky factor of the innovation
// covariance and H is used by its non-zero elements only. The working
// storage of the update is kept per
// thread and reused: a call allocates only when its sizes exceed those of
// every earlier call on the same thread.
int kalman_update(double* x, double* P, const double* H, const double* v, const double* R,
                  int n, int m);
// The states i in [from, to) of x (n states, covariance P) that take part
// in kalman_update (a value and a positive variance), in increasing order,
// into ix (room for to - from); their count. Runs of eight zero states (+0
// or -0), as most of a filter's unused ones are, are passed over on their
// bits, and only a state with a value has its variance read.
int kalman_active_states(const double* x, const double* P, int n, int from, int to, int* ix);
// kalman_update with its active states given: ix (k, increasing) must be
// exactly the states kalman_update would take (kalman_active_states), and Pk (k x k,
// column-major) their block of P as it is. The caller that keeps that
// block anyway (to bring the covariance back) spares the update the search
// and the gathering; Pk is only read. Results as kalman_update's.
int kalman_update_block(double* x, double* P, const double* H, const double* v, const double* R, int n, int m,
                        const int* ix, int k, const double* Pk);
// The update on all n states into xp and Pp (which may alias x and P); the
// result is exactly symmetric. On failure xp = x and Pp is left untouched.
int kalman_update_core(const double* x, const double* P, const double* H, const double* v,
                       const double* R, int n, int m, double* xp, double* Pp);

// Combines two independent estimates: Qs = (Qf^-1 + Qb^-1)^-1 and
// xs = Qs (Qf^-1 xf + Qb^-1 xb). -1 with xs and Qs untouched when a matrix
// cannot be inverted.
int combine_fb_estimates(const double* xf, const double* Qf, const double* xb,
                         const double* Qb, int n, double* xs, double* Qs);

double vector_dot(const double* a, const double* b, int n);
double vector_norm(const double* a, int n);
void vector_cross(const double* a, const double* b, double* c);
// 1 and b = a/|a|, or 0 with b untouched when |a| <= 0.
int vector_unit(const double* a, double* b);

// One text line per row, each element as " %*.*f" with width p and q decimals.
void matrix_write(const double* A, int n, int m, int p, int q, FILE* fp);
void matrix_write_stdout(const double* A, int n, int m, int p, int q);
// matrix_write into the engine trace when the trace takes this level.
void trace_matrix(int level, const double* A, int n, int m, int p, int q);
