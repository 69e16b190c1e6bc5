// Integer least-squares search of carrier-phase ambiguities: L'DL
// factorisation of the float covariance, decorrelation by integer Gauss
// transformations and permutations, and a depth-first search with a
// shrinking ellipsoid that returns the best m integer vectors and their
// squared residual norms (a - F)' Q^-1 (a - F), sorted ascending.
//
// Matrices are column-major n x n arrays of doubles (element (i, j) at
// i + n*j); the candidate matrix F is n x m, one column per candidate.
// L is unit lower-triangular and Q = L' diag(D) L.
//
// The work space of the factorisation, the decorrelation and the search is
// kept per thread and reused: a call allocates only when n or m exceed those
// of every earlier call on the same thread.
#pragma once

// Search loop cap: a search that needs this many iterations fails.
constexpr int ILS_LOOP_MAX = 10000;

// Float ambiguities a (n) with covariance Q (n x n) -> the best m integer
// candidates F (n x m) and their norms s (m). 0 on success; -1 when n <= 0 or
// m <= 0, when the factorisation meets a non-positive pivot, when the search
// runs into its loop cap, when the candidates cannot be mapped back (a
// vanishing pivot of the transformation), or (m >= 2) when the best norm is
// zero so that no ratio of the two best norms can be formed: such a result
// is never to be taken as a fix. s is written whenever the search ran, F
// when the search completed.
int ils_resolve(int n, int m, const double* a, const double* Q, double* F, double* s);

// Decorrelating integer transformation Z (n x n) of Q: 0 or -1.
int ils_decorrelate(int n, const double* Q, double* Z);

// Factorisation and search without decorrelation: 0 or -1.
int ils_find(int n, int m, const double* a, const double* Q, double* F, double* s);

// Q = L' diag(D) L; -1 when a pivot is not positive.
int ld_factorize(int n, const double* Q, double* L, double* D);

// Integer Gauss transformation of column j by column i (i > j) of L and Z.
void int_gauss_step(int n, double* L, double* Z, int i, int j);

// Permutation of entries j and j+1 with del = D[j] + L(j+1,j)^2 D[j+1].
void ld_permute(int n, double* L, double* D, int j, double del, double* Z);

// Decorrelation of L, D; Z accumulates the transformation.
void ils_reduce(int n, double* L, double* D, double* Z);

// Search in the space of L, D around z (n): candidates E (n x m), norms s (m)
// sorted ascending. 0, or -1 when the loop cap was reached.
int ils_search(int n, int m, const double* L, const double* D, const double* z, double* E,
               double* s);
