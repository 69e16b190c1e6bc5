// Robust least squares for small overdetermined linear problems y = A x with
// outliers: ordinary least squares, iteratively reweighted least squares and
// a random-subset search, combined in a two-stage solver with a coarse and a
// fine residual threshold.
//
// A problem holds up to `max_rows` rows of `n_par` coefficients each (one
// row's coefficients after another) and one observation per row. A solution
// holds the parameters `x` and one residual per row (obs - row . x).
//
// Random subsets are drawn from a generator private to the calling thread,
// started with seed 1 the first time the thread draws: the draws of a thread
// follow the same sequence in every run, and threads never disturb each
// other's sequence.
//
// The solvers only fail through their results: on failure the solution keeps
// what the last attempt wrote. They refuse (result 0) a problem and solution
// that do not fit each other (parameter counts differ, too few residual
// slots) instead of reading or writing outside the arrays.
#pragma once

struct rtkctrl_t;  // pos/rtkctrl.h
struct satobs_t;   // common/observations.h
struct navdata_t;  // nav/navdata.h

struct rlsq_problem_t {
    int n_par;       // parameters p
    int n_rows;      // rows in use n
    int max_rows;    // capacity in rows
    double* design;  // max_rows x n_par, row after row
    double* obs;     // max_rows observations
};

struct rlsq_solution_t {
    int n_par;       // parameters p
    int n_rows;      // residuals held
    int max_rows;    // capacity of resid
    double* x;       // n_par parameters
    double* resid;   // max_rows residuals: obs - design row . x
};

// Settings of the two-stage solver.
struct rlsq_options_t {
    int min_draws;   // random subsets drawn at least
    int max_draws;   // random subsets drawn at most
    int max_iter;    // reweighting iterations
    double coarse;   // first-stage residual threshold
    double fine;     // second-stage residual threshold
    double conv;     // reweighting convergence: change of x (Euclidean norm)
};

// Settings of one reweighting run.
struct irls_params_t {
    int max_iter;    // iterations at most
    double thres;    // inlier threshold t
    double min_frac; // least fraction of inlier rows for success
    double conv;     // convergence: change of x (Euclidean norm)
};

// Settings of one random-subset search.
struct ransac_params_t {
    int subset;      // rows per draw
    int min_inliers; // least inlier rows for success
    int min_draws;   // draws at least
    int max_draws;   // draws at most
    double thres;    // inlier threshold t
};

// Allocation. A new problem has no rows and zero-filled arrays; a new
// solution has n_rows = max_rows = n and zero-filled arrays. Null when
// p <= 0, the row count is negative or memory is short. The free functions
// accept null.
rlsq_problem_t* rlsq_problem_new(int n_par, int max_rows);
void rlsq_problem_free(rlsq_problem_t* problem);
rlsq_solution_t* rlsq_solution_new(int n_par, int n_rows);
void rlsq_solution_free(rlsq_solution_t* solution);

// Appends a row of n_par coefficients and its observation. 1 added, 0 when
// the problem is full or missing.
int rlsq_add_row(rlsq_problem_t* problem, const double* coef, double obs);
// Copies the rows, observations and row count of src into dst. 1 copied, 0
// when the parameter counts differ or dst has too few rows of capacity.
int rlsq_copy_rows(const rlsq_problem_t* src, rlsq_problem_t* dst);
// Exchanges rows i and j (coefficients and observations). 1 done, 0 when an
// index is outside the rows in use.
int rlsq_swap_rows(rlsq_problem_t* problem, int i, int j);
// A new problem (same capacity) of the rows whose |resid| < thres, in order;
// null when memory is short or the problem is missing.
rlsq_problem_t* rlsq_select_rows(const rlsq_problem_t* problem, const double* resid, double thres);
// resid[i] = obs[i] - design row i . x for every row in use.
void rlsq_residuals(const rlsq_problem_t* problem, const double* x, double* resid);

// Validity tests (1 valid, 0 not).
int rlsq_problem_valid(const rlsq_problem_t* problem);     // p > 0, capacity >= p, 0 <= n <= capacity
int rlsq_problem_solvable(const rlsq_problem_t* problem);  // valid and n >= p
int rlsq_solution_valid(const rlsq_solution_t* solution);  // p > 0, n >= p, capacity >= n
int rlsq_compatible(const rlsq_problem_t* problem, const rlsq_solution_t* solution);
int rlsq_options_valid(const rlsq_options_t* options);
int irls_params_valid(const irls_params_t* params);
int ransac_params_valid(const ransac_params_t* params, int n_par, int n_rows);

// Fill the setting records.
void rlsq_options_init(rlsq_options_t* options, int min_draws, int max_draws, int max_iter,
                       double coarse, double fine, double conv);
void irls_params_init(irls_params_t* params, int max_iter, double thres, double min_frac,
                      double conv);
void ransac_params_init(ransac_params_t* params, int subset, int min_inliers, int min_draws,
                        int max_draws, double thres);

// Ordinary least squares on every row into x, then the residuals of every
// row. 1 solved; 0 when the problem is underdetermined or singular (x is then
// left as it was and the residuals are those of that x).
int rlsq_solve_ls(const rlsq_problem_t* problem, rlsq_solution_t* solution);

// Iteratively reweighted least squares. 1 success, 0 failure.
int rlsq_irls(const rlsq_problem_t* problem, rlsq_solution_t* solution,
              const irls_params_t* params);

// Random-subset search followed by refits on the inliers. 1 success, 0
// failure.
int rlsq_ransac(const rlsq_problem_t* problem, rlsq_solution_t* solution,
                const ransac_params_t* params);

// First stage with the coarse threshold. 1 success, 0 failure.
int rlsq_solve_coarse(const rlsq_problem_t* problem, rlsq_solution_t* solution,
                      const rlsq_options_t* options);

// Both stages. 1 success (no residual between the fine and the coarse
// threshold after the first stage, or the fine stage succeeded), 2 only the
// first-stage solution could be kept, 0 failure.
int rlsq_solve_robust(const rlsq_problem_t* problem, rlsq_solution_t* solution,
                      const rlsq_options_t* options);

// Ambiguity resolution of precise point positioning: not available, always 0
// (the filter then keeps its float solution).
int ppp_ar_stub(rtkctrl_t* rtk, const satobs_t* obs, int n, const navdata_t* nav);
