// Robust least squares: ordinary, reweighted and random-subset solutions and
// the two-stage solver built from them.
#include "math/robust_lsq.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <memory>
#include <new>
#include <random>
#include <vector>

#include "common/trace.h"
#include "math/matrix.h"

namespace {

// Reweighting of the solver stages: least fraction of inliers.
constexpr double STAGE_MIN_FRAC = 0.8;

// Problems the solvers build on the way (reweighted rows, a draw, the
// inliers), kept per thread and per use and reused: a solve allocates only
// when its problem is larger than every earlier one of the thread.
enum scratch_use_e { SCRATCH_WEIGHTED, SCRATCH_DRAW, SCRATCH_INLIERS, SCRATCH_BELOW, SCRATCH_USES };

// Returns the thread's problem for this use, emptied but with its old row data still in the
// arrays. A second request for the same use hands out the same object, and growing it moves the
// arrays, so a routine must be done with one before asking again. Problems that are alive together
// need different uses.
rlsq_problem_t* scratch_problem(int use, int n_par, int max_rows) {
    struct Slot {
        std::vector<double> design, obs;
        rlsq_problem_t problem{};
    };
    thread_local Slot slots[SCRATCH_USES];
    Slot& s = slots[use];
    // At least one row is reserved, so the design and obs pointers are non-null even when max_rows
    // is 0.
    const size_t rows = static_cast<size_t>(std::max(max_rows, 1));
    if (s.design.size() < rows * static_cast<size_t>(n_par)) s.design.resize(rows * static_cast<size_t>(n_par));
    if (s.obs.size() < rows) s.obs.resize(rows);
    s.problem.n_par = n_par;
    s.problem.n_rows = 0;
    s.problem.max_rows = max_rows;
    s.problem.design = s.design.data();
    s.problem.obs = s.obs.data();
    return &s.problem;
}

// Rows of `problem` whose residual is below thres, into `out` (same shape).
void select_rows_into(const rlsq_problem_t* problem, const double* resid, double thres, rlsq_problem_t* out) {
    const int p = problem->n_par;
    // The count is reset first, so whatever an earlier selection left in out is dropped.
    out->n_rows = 0;
    for (int i = 0; i < problem->n_rows; i++) {
        if (std::fabs(resid[i]) < thres) rlsq_add_row(out, problem->design + static_cast<size_t>(i) * p, problem->obs[i]);
    }
}

// A work vector of n elements kept per thread and per use.
double* scratch_vector(std::vector<double>& v, int n) {
    // The vector only grows and old values stay in it, so a caller has to write the elements
    // before reading them.
    if (v.size() < static_cast<size_t>(std::max(n, 1))) v.resize(static_cast<size_t>(std::max(n, 1)));
    return v.data();
}

// Random numbers of the subset search: one generator per thread, seed 1.
std::mt19937& subset_generator() {
    // The sequence runs on from one call to the next on the same thread. The draws of a solve
    // therefore depend on how many numbers earlier solves on that thread took.
    thread_local std::mt19937 generator(1u);
    return generator;
}

// The problem and the solution can be used together without reading or
// writing outside their arrays.
bool fits(const rlsq_problem_t* problem, const rlsq_solution_t* solution) {
    // The solution's own n_rows is not tested, because update_residuals sets it from the problem;
    // only the capacity max_rows matters here.
    return rlsq_problem_valid(problem) && solution && solution->x && solution->resid &&
           solution->n_par == problem->n_par && solution->max_rows >= problem->n_rows;
}

// Least squares on every row of `problem` into x; x untouched on failure.
bool ls_fit(const rlsq_problem_t* problem, double* x) {
    const int p = problem->n_par;
    const int n = problem->n_rows;
    // The design stores each row as p consecutive doubles, which is the column-major p x n matrix
    // with one column per measurement that lsq_solve expects. No transposition is needed, but the
    // row layout must not change.
    if (n < p) return false;
    thread_local std::vector<double> Q;
    // lsq_solve writes a p x p covariance, which goes to scratch storage and is not used further.
    return lsq_solve(problem->design, problem->obs, p, n, x, scratch_vector(Q, p * p)) == 0;
}

// Residuals of every row of `problem` at the solution's x.
void update_residuals(const rlsq_problem_t* problem, rlsq_solution_t* solution) {
    // The residuals cover the rows of the problem passed in, and n_rows follows it. After a fit on
    // a subset this has to be called with the full problem before the residuals are matched to its
    // rows again.
    rlsq_residuals(problem, solution->x, solution->resid);
    solution->n_rows = problem->n_rows;
}

// The comparison is strict: a residual of exactly thres is not counted, nor is a NaN.
// select_rows_into uses the same test, so both agree on what an inlier is.
int count_below(const double* resid, int n, double thres) {
    int count = 0;
    for (int i = 0; i < n; i++) {
        if (std::fabs(resid[i]) < thres) count++;
    }
    return count;
}

// Euclidean length of a - b, in the units of the parameters; irls_run compares it with conv.
double distance(const double* a, const double* b, int n) {
    double sum = 0.0;
    for (int i = 0; i < n; i++) sum += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(sum);
}

void memory_error(const char* routine) {
    trace_log(2, "%s: memory allocation error\n", routine);
}

// Iteratively reweighted least squares. Each pass fits the weighted rows, takes residuals on the
// original rows and derives new weights from them. Returns 1 only when the loop ended before
// max_iter and enough rows are inliers; x and the residuals hold the last pass either way.
int irls_run(const rlsq_problem_t* problem, rlsq_solution_t* solution,
             const irls_params_t* params) {
    const int p = problem->n_par;
    const int n = problem->n_rows;
    const double t = params->thres;
    rlsq_problem_t* weighted = scratch_problem(SCRATCH_WEIGHTED, p, problem->max_rows);
    // The first pass runs on a plain copy of the rows, so it is an ordinary least-squares fit with
    // all weights 1.
    rlsq_copy_rows(problem, weighted);
    thread_local std::vector<double> x_prev_ws;
    double* x_prev = scratch_vector(x_prev_ws, p);

    int inliers = 0;
    int iter = 0;
    for (; iter < params->max_iter; iter++) {
        std::copy(solution->x, solution->x + p, x_prev);
        ls_fit(weighted, solution->x);
        update_residuals(problem, solution);
        inliers = count_below(solution->resid, n, t);
        if (inliers == n) break;
        // On the first pass x_prev is whatever the caller had in the solution, not an iterate, so
        // the step length is only tested from the second pass on.
        if (iter > 0 && distance(solution->x, x_prev, p) < params->conv) break;

        for (int i = 0; i < n; i++) {
            const double r = std::fabs(solution->resid[i]);
            // Rows within the threshold keep weight 1, and beyond it the weight drops at once and
            // then decays. Just above t it is about exp(-1) = 0.37, and at r = 3t it is exp(-2) =
            // 0.14.
            const double w = r <= t ? 1.0 : std::exp(-(r / t + 1.0) / 2.0);
            const double* row = problem->design + static_cast<size_t>(i) * p;
            double* wrow = weighted->design + static_cast<size_t>(i) * p;
            // The weight multiplies the original row and observation, not the previously weighted
            // ones. Weights therefore do not build up over the passes, and a row that comes back
            // within t regains full weight.
            for (int j = 0; j < p; j++) wrow[j] = w * row[j];
            weighted->obs[i] = w * problem->obs[i];
        }
    }
    // At least p + 1 inliers are required however small the fraction. With p = 3 and min_frac =
    // 0.8, n = 10 needs 8 inliers, while n = 4 needs 4 rather than 3.2.
    const double needed = std::max(n * params->min_frac, static_cast<double>(p + 1));
    // iter equals max_iter when the loop ran out without a break, which counts as failure even if
    // there are enough inliers.
    const int ok = iter < params->max_iter && inliers >= needed;
    trace_log(4, "rlsq_irls: n=%d iterations=%d inliers=%d ok=%d\n", n, iter, inliers, ok);
    return ok;
}

// Random-subset search: fits many random subsets, scores each by its inliers among all rows, then
// refits the best on its inliers twice. Without any candidate the solution is left untouched; on
// the later failures it holds the best draw or its refit, although 0 is returned.
int ransac_run(const rlsq_problem_t* problem, rlsq_solution_t* solution,
               const ransac_params_t* params) {
    const int p = problem->n_par;
    const int n = problem->n_rows;
    const int subset = params->subset;
    const double t = params->thres;
    if (subset < 1 || subset > n) return 0;

    rlsq_problem_t* work = scratch_problem(SCRATCH_DRAW, p, problem->max_rows);
    thread_local std::vector<double> x_draw_ws, x_best_ws, resid_ws;
    double* x_draw = scratch_vector(x_draw_ws, p);
    double* x_best = scratch_vector(x_best_ws, p);
    double* resid = scratch_vector(resid_ws, n);
    std::fill(x_draw, x_draw + p, 0.0);
    std::fill(x_best, x_best + p, 0.0);
    std::mt19937& generator = subset_generator();

    int best_count = 0;
    double best_ss = 0.0;
    bool have_best = false;
    int draws = 0;
    for (int i = 0; i < params->max_draws; i++) {
        draws++;
        // Every draw starts from the original row order, so it depends only on the numbers taken
        // from the generator and not on the swaps of earlier draws.
        rlsq_copy_rows(problem, work);
        for (int j = 0; j < subset; j++) {
            const unsigned r = generator();
            // Partial shuffle: position j receives a row from j to n - 1, so the first subset rows
            // are distinct. With n = 5, j = 2 and r = 10 the offset is 10 % 3 = 1, and rows 2 and
            // 3 are swapped. The divisor is at least 1 because subset <= n.
            rlsq_swap_rows(work, j, j + static_cast<int>(r % static_cast<unsigned>(n - j)));
        }
        // A shallow copy that shares work's arrays; lowering its n_rows limits the fit to the
        // shuffled front rows and leaves work's own count alone.
        rlsq_problem_t draw = *work;
        draw.n_rows = subset;
        // A draw without a solution (singular subset) gives no candidate.
        if (ls_fit(&draw, x_draw)) {
            rlsq_residuals(problem, x_draw, resid);
            int count = 0;
            double ss = 0.0;
            for (int k = 0; k < n; k++) {
                if (std::fabs(resid[k]) < t) {
                    count++;
                    ss += resid[k] * resid[k];
                }
            }
            // More inliers win, and a tie goes to the smaller sum of squares over the inliers. A
            // draw with no inlier is never taken: its count ties with the initial 0 and its sum 0
            // is not below 0. So have_best implies at least one inlier.
            if (count > best_count || (count == best_count && ss < best_ss)) {
                best_count = count;
                best_ss = ss;
                std::copy(x_draw, x_draw + p, x_best);
                have_best = true;
            }
        }
        // The search stops early only after min_draws draws, counting singular ones. With
        // min_draws = 100 the first possible stop is at i = 99.
        if (i + 1 >= params->min_draws && best_count >= params->min_inliers) break;
    }
    trace_log(4, "rlsq_ransac: n=%d draws=%d best inliers=%d\n", n, draws, best_count);
    if (!have_best) return 0;

    std::copy(x_best, x_best + p, solution->x);
    update_residuals(problem, solution);
    if (best_count < params->min_inliers) return 0;

    rlsq_problem_t* inliers = scratch_problem(SCRATCH_INLIERS, p, problem->max_rows);
    select_rows_into(problem, solution->resid, t, inliers);
    ls_fit(inliers, solution->x);
    update_residuals(problem, solution);

    // The first refit moves the residuals, so the inliers are selected anew at the refitted x.
    // They must still reach min_inliers before the final fit.
    select_rows_into(problem, solution->resid, t, inliers);
    if (inliers->n_rows < params->min_inliers) return 0;
    ls_fit(inliers, solution->x);
    update_residuals(problem, solution);
    return 1;
}

// First stage: plain least squares, then reweighting, then random subsets, each tried only when
// the one before did not satisfy the coarse threshold. Returns 1 or 0.
int coarse_run(const rlsq_problem_t* problem, rlsq_solution_t* solution,
               const rlsq_options_t* options) {
    const int p = problem->n_par;
    const int n = problem->n_rows;
    const double T = options->coarse;
    // With as many parameters as rows or more there is no redundancy, so residuals could not
    // reveal a bad row.
    if (p >= n) return 0;

    // A problem without a least-squares solution has no subset with one
    // either: nothing to report as a solution.
    if (!rlsq_solve_ls(problem, solution)) {
        trace_log(2, "rlsq_solve_coarse: singular problem n=%d p=%d\n", n, p);
        return 0;
    }
    bool all_small = true;
    for (int i = 0; i < n; i++) {
        // The negated form makes a NaN residual count as too large, which r > T would not do.
        if (!(std::fabs(solution->resid[i]) <= T)) {
            all_small = false;
            break;
        }
    }
    if (all_small) return 1;
    // With only one spare row the plain fit is the last attempt. From here on n >= p + 2, which
    // keeps the subset size and inlier count below within n.
    if (p + 1 >= n) return 0;

    irls_params_t irls;
    irls_params_init(&irls, options->max_iter, T, STAGE_MIN_FRAC, options->conv);
    if (rlsq_irls(problem, solution, &irls)) return 1;

    ransac_params_t ransac;
    // Subsets are about half the rows, but at least p. For n = 10 and p = 3 a draw has 5 rows and
    // 7 inliers are needed, one fewer than the 8 that the reweighting above asks for.
    ransac_params_init(&ransac, std::max((n + 1) / 2, p), (p + 1 + n) / 2, options->min_draws,
                       options->max_draws, T);
    return rlsq_ransac(problem, solution, &ransac);
}

// Second stage on top of the coarse solution. Returns 0 when the coarse stage fails, 1 when the
// result meets the fine stage, and 2 when the coarse solution is the one kept.
int robust_run(const rlsq_problem_t* problem, rlsq_solution_t* solution,
               const rlsq_options_t* options) {
    const int p = problem->n_par;
    const int n = problem->n_rows;
    if (!rlsq_solve_coarse(problem, solution, options)) return 0;

    bool in_band = false;
    for (int i = 0; i < n; i++) {
        const double r = std::fabs(solution->resid[i]);
        // Only rows between the two thresholds call for refinement. Rows at or beyond coarse are
        // already treated as outliers by the first stage, and rows below fine need no improvement.
        if (r >= options->fine && r < options->coarse) {
            in_band = true;
            break;
        }
    }
    if (!in_band) return 1;

    // The attempts below overwrite x even when they fail, so the coarse parameters are saved for
    // the way back.
    thread_local std::vector<double> x_kept_ws;
    double* x_kept = scratch_vector(x_kept_ws, p);
    std::copy(solution->x, solution->x + p, x_kept);
    // This problem is the input of rlsq_irls, which fills the weighted slot itself. It needs a
    // slot of its own, or the reweighting would overwrite the rows it reads.
    rlsq_problem_t* below = scratch_problem(SCRATCH_BELOW, p, problem->max_rows);
    select_rows_into(problem, solution->resid, options->coarse, below);
    const int nq = below->n_rows;
    // Refinement needs at least p + 4 remaining rows, 7 for p = 3. Nothing has touched the
    // solution yet, so it is still the coarse one.
    if (nq <= p + 3) return 2;

    irls_params_t irls;
    irls_params_init(&irls, options->max_iter, options->fine, STAGE_MIN_FRAC, options->conv);
    int ok = rlsq_irls(below, solution, &irls);
    // rlsq_irls left residuals indexed by the rows of below and n_rows = nq. They are recomputed
    // so that the caller gets one residual for each row of the full problem.
    update_residuals(problem, solution);
    if (!ok) {
        ransac_params_t ransac;
        // The sizes follow the nq rows left after the coarse selection: nq = 8 and p = 3 give
        // subsets of 4 and 6 required inliers.
        ransac_params_init(&ransac, std::max((nq + 1) / 2, p + 1), (p + 1 + nq) / 2,
                           options->min_draws, options->max_draws, options->fine);
        ok = rlsq_ransac(problem, solution, &ransac);
    }
    if (ok) return 1;

    // Back to the first-stage solution, with its own residuals.
    std::copy(x_kept, x_kept + p, solution->x);
    update_residuals(problem, solution);
    return 2;
}

}  // namespace

// Returns an empty problem owned by the caller, to be released with rlsq_problem_free, or null on
// bad sizes or lack of memory. A max_rows below n_par is accepted here, but such a problem fails
// rlsq_problem_valid and rlsq_add_row refuses it.
rlsq_problem_t* rlsq_problem_new(int n_par, int max_rows) {
    if (n_par <= 0 || max_rows < 0) return nullptr;
    auto* problem = static_cast<rlsq_problem_t*>(std::calloc(1, sizeof(rlsq_problem_t)));
    if (!problem) return nullptr;
    const size_t rows = static_cast<size_t>(std::max(max_rows, 1));
    problem->design = static_cast<double*>(std::calloc(rows * static_cast<size_t>(n_par), sizeof(double)));
    problem->obs = static_cast<double*>(std::calloc(rows, sizeof(double)));
    if (!problem->design || !problem->obs) {
        // calloc left the fields null, so a half-built problem can go through the normal release;
        // free does nothing on a null pointer.
        rlsq_problem_free(problem);
        return nullptr;
    }
    problem->n_par = n_par;
    problem->n_rows = 0;
    problem->max_rows = max_rows;
    return problem;
}

void rlsq_problem_free(rlsq_problem_t* problem) {
    if (!problem) return;
    std::free(problem->design);
    std::free(problem->obs);
    std::free(problem);
}

// n_rows becomes both the current count and the fixed capacity max_rows. Solvers later lower or
// raise n_rows to match the problem, so the capacity has to cover the largest problem to be
// solved.
rlsq_solution_t* rlsq_solution_new(int n_par, int n_rows) {
    if (n_par <= 0 || n_rows < 0) return nullptr;
    auto* solution = static_cast<rlsq_solution_t*>(std::calloc(1, sizeof(rlsq_solution_t)));
    if (!solution) return nullptr;
    solution->x = static_cast<double*>(std::calloc(static_cast<size_t>(n_par), sizeof(double)));
    solution->resid =
        static_cast<double*>(std::calloc(static_cast<size_t>(std::max(n_rows, 1)), sizeof(double)));
    if (!solution->x || !solution->resid) {
        rlsq_solution_free(solution);
        return nullptr;
    }
    solution->n_par = n_par;
    solution->n_rows = n_rows;
    solution->max_rows = n_rows;
    return solution;
}

void rlsq_solution_free(rlsq_solution_t* solution) {
    if (!solution) return;
    std::free(solution->x);
    std::free(solution->resid);
    std::free(solution);
}

// Appends a copy of n_par coefficients and one observation. Returns 0 with nothing changed when
// the problem is invalid or full; the arrays never grow.
int rlsq_add_row(rlsq_problem_t* problem, const double* coef, double obs) {
    if (!rlsq_problem_valid(problem) || !coef || problem->n_rows >= problem->max_rows) return 0;
    const int p = problem->n_par;
    std::memcpy(problem->design + static_cast<size_t>(problem->n_rows) * p, coef, sizeof(double) * p);
    problem->obs[problem->n_rows] = obs;
    problem->n_rows++;
    return 1;
}

// Replaces the rows of dst rather than appending. All checks come before the first write, so a
// refused copy leaves dst as it was. The two problems must not share arrays, since memcpy does not
// allow overlap.
int rlsq_copy_rows(const rlsq_problem_t* src, rlsq_problem_t* dst) {
    if (!src || !dst || !src->design || !src->obs || !dst->design || !dst->obs) return 0;
    if (src->n_par != dst->n_par || src->n_rows < 0 || src->n_rows > dst->max_rows) return 0;
    const size_t n = static_cast<size_t>(src->n_rows);
    if (n > 0) {
        std::memcpy(dst->design, src->design, sizeof(double) * n * static_cast<size_t>(src->n_par));
        std::memcpy(dst->obs, src->obs, sizeof(double) * n);
    }
    dst->n_rows = src->n_rows;
    return 1;
}

int rlsq_swap_rows(rlsq_problem_t* problem, int i, int j) {
    if (!rlsq_problem_valid(problem) || i < 0 || j < 0 || i >= problem->n_rows ||
        j >= problem->n_rows) {
        return 0;
    }
    if (i == j) return 1;
    const int p = problem->n_par;
    double* a = problem->design + static_cast<size_t>(i) * p;
    double* b = problem->design + static_cast<size_t>(j) * p;
    for (int k = 0; k < p; k++) std::swap(a[k], b[k]);
    // The observation has to move with its coefficients, otherwise both rows would describe wrong
    // measurements.
    std::swap(problem->obs[i], problem->obs[j]);
    return 1;
}

// Allocating counterpart of select_rows_into. The result keeps the capacity of the source, may be
// empty, and belongs to the caller; null means bad input or no memory.
rlsq_problem_t* rlsq_select_rows(const rlsq_problem_t* problem, const double* resid, double thres) {
    if (!rlsq_problem_valid(problem) || (!resid && problem->n_rows > 0)) return nullptr;
    rlsq_problem_t* out = rlsq_problem_new(problem->n_par, problem->max_rows);
    if (!out) return nullptr;
    const int p = problem->n_par;
    for (int i = 0; i < problem->n_rows; i++) {
        if (std::fabs(resid[i]) < thres) {
            rlsq_add_row(out, problem->design + static_cast<size_t>(i) * p, problem->obs[i]);
        }
    }
    return out;
}

void rlsq_residuals(const rlsq_problem_t* problem, const double* x, double* resid) {
    if (!problem || !x || !resid) return;
    const int p = problem->n_par;
    for (int i = 0; i < problem->n_rows; i++) {
        const double* row = problem->design + static_cast<size_t>(i) * p;
        double sum = 0.0;
        for (int j = 0; j < p; j++) sum += row[j] * x[j];
        // Observed minus computed: row (1, 2), x = (3, 4) and observation 12 give 12 - 11 = 1.
        // resid must have room for n_rows values.
        resid[i] = problem->obs[i] - sum;
    }
}

// Capacity must reach n_par, but the current row count may be anything from 0 to max_rows;
// rlsq_problem_solvable adds the demand for enough rows.
int rlsq_problem_valid(const rlsq_problem_t* problem) {
    return problem && problem->n_par > 0 && problem->max_rows >= problem->n_par &&
           problem->n_rows >= 0 && problem->n_rows <= problem->max_rows && problem->design &&
           problem->obs;
}

int rlsq_problem_solvable(const rlsq_problem_t* problem) {
    return rlsq_problem_valid(problem) && problem->n_rows >= problem->n_par;
}

// Stricter than fits(): the solution's current n_rows must also reach n_par, so one last used with
// fewer rows than parameters is rejected.
int rlsq_solution_valid(const rlsq_solution_t* solution) {
    return solution && solution->n_par > 0 && solution->n_rows >= solution->n_par &&
           solution->max_rows >= solution->n_rows && solution->x && solution->resid;
}

int rlsq_compatible(const rlsq_problem_t* problem, const rlsq_solution_t* solution) {
    return rlsq_problem_valid(problem) && rlsq_solution_valid(solution) &&
           problem->n_par == solution->n_par && solution->max_rows >= problem->n_rows;
}

// conv may be 0 here, unlike in irls_params_valid. The strict comparison in irls_run then never
// reports convergence, and reweighting succeeds only by making every row an inlier.
int rlsq_options_valid(const rlsq_options_t* o) {
    return o && o->min_draws > 0 && o->max_draws >= o->min_draws && o->max_iter > 0 &&
           o->coarse > 0.0 && o->fine > 0.0 && o->conv >= 0.0;
}

int irls_params_valid(const irls_params_t* o) {
    return o && o->max_iter > 0 && o->thres > 0.0 && o->min_frac >= 0.0 && o->min_frac <= 1.0 &&
           o->conv > 0.0;
}

// Both the subset size and the required inliers must lie between n_par and n_rows: fewer rows
// cannot determine the parameters, and more do not exist.
int ransac_params_valid(const ransac_params_t* o, int n_par, int n_rows) {
    return o && n_par <= o->subset && o->subset <= n_rows && n_par <= o->min_inliers &&
           o->min_inliers <= n_rows && o->min_draws > 0 && o->max_draws >= o->min_draws &&
           o->thres > 0.0;
}

void rlsq_options_init(rlsq_options_t* options, int min_draws, int max_draws, int max_iter,
                       double coarse, double fine, double conv) {
    if (!options) return;
    options->min_draws = min_draws;
    options->max_draws = max_draws;
    options->max_iter = max_iter;
    options->coarse = coarse;
    options->fine = fine;
    options->conv = conv;
}

void irls_params_init(irls_params_t* params, int max_iter, double thres, double min_frac,
                      double conv) {
    if (!params) return;
    params->max_iter = max_iter;
    params->thres = thres;
    params->min_frac = min_frac;
    params->conv = conv;
}

void ransac_params_init(ransac_params_t* params, int subset, int min_inliers, int min_draws,
                        int max_draws, double thres) {
    if (!params) return;
    params->subset = subset;
    params->min_inliers = min_inliers;
    params->min_draws = min_draws;
    params->max_draws = max_draws;
    params->thres = thres;
}

int rlsq_solve_ls(const rlsq_problem_t* problem, rlsq_solution_t* solution) {
    if (!fits(problem, solution)) return 0;
    try {
        const int ok = ls_fit(problem, solution->x);
        // Residuals are refreshed even after a failed fit; x is then unchanged, so they belong to
        // the values the caller passed in.
        update_residuals(problem, solution);
        return ok;
    } catch (const std::bad_alloc&) {
        memory_error("rlsq_solve_ls");
        return 0;
    }
}

int rlsq_irls(const rlsq_problem_t* problem, rlsq_solution_t* solution,
              const irls_params_t* params) {
    if (!fits(problem, solution) || !params) return 0;
    try {
        return irls_run(problem, solution, params);
    } catch (const std::bad_alloc&) {
        memory_error("rlsq_irls");
        return 0;
    }
}

int rlsq_ransac(const rlsq_problem_t* problem, rlsq_solution_t* solution,
                const ransac_params_t* params) {
    if (!fits(problem, solution) || !params) return 0;
    try {
        return ransac_run(problem, solution, params);
    } catch (const std::bad_alloc&) {
        memory_error("rlsq_ransac");
        return 0;
    }
}

int rlsq_solve_coarse(const rlsq_problem_t* problem, rlsq_solution_t* solution,
                      const rlsq_options_t* options) {
    if (!fits(problem, solution) || !options) return 0;
    trace_log(3, "rlsq_solve_coarse: n=%d p=%d\n", problem->n_rows, problem->n_par);
    try {
        return coarse_run(problem, solution, options);
    } catch (const std::bad_alloc&) {
        memory_error("rlsq_solve_coarse");
        return 0;
    }
}

int rlsq_solve_robust(const rlsq_problem_t* problem, rlsq_solution_t* solution,
                      const rlsq_options_t* options) {
    if (!fits(problem, solution) || !options) return 0;
    trace_log(3, "rlsq_solve_robust: n=%d p=%d\n", problem->n_rows, problem->n_par);
    try {
        const int result = robust_run(problem, solution, options);
        trace_log(4, "rlsq_solve_robust: result=%d\n", result);
        return result;
    } catch (const std::bad_alloc&) {
        memory_error("rlsq_solve_robust");
        return 0;
    }
}

int ppp_ar_stub(rtkctrl_t* rtk, const satobs_t* obs, int n, const navdata_t* nav) {
    return 0;
}
