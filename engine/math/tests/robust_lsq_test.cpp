/*
 * Checks the robust least-squares C interface from record handling up to the two-stage solver.
 * Most solver tests build synthetic rows whose exact solution is known, add errors to chosen
 * observations, load them into a problem record and compare the solved parameters, residuals and
 * return code with what was put in. Problem and solution records are held by smart pointers that
 * call the library's own free functions. The reweighting step starts from what the solution record
 * already holds, so an ordinary solve comes before each use of it. The random-draw tests instead
 * use one-parameter problems, where the answer shows which rows were picked.
 */
#include "math/robust_lsq.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

// unique_ptr skips its deleter for a null pointer, so a failed allocation can be held and compared
// with nullptr like any other result.
struct ProblemDel {
    void operator()(rlsq_problem_t* p) const { rlsq_problem_free(p); }
};
struct SolutionDel {
    void operator()(rlsq_solution_t* s) const { rlsq_solution_free(s); }
};
using Problem = std::unique_ptr<rlsq_problem_t, ProblemDel>;
using Solution = std::unique_ptr<rlsq_solution_t, SolutionDel>;

// Rows (-e, 1) of a receiver displacement and clock change seen from random
// directions above the horizon, observations exact for `truth`.
struct Geometry {
    // One inner vector per observation, in the same order as obs; both must stay the same length.
    std::vector<std::vector<double>> rows;
    std::vector<double> obs;
};

// Elevation runs from 0.2 to 1.5 rad, just short of the zenith at about 1.571. For azimuth 0 and
// elevation 0.5 the row is (0, -0.878, -0.479, 1), which with kTruth gives an observation of about
// 0.105 - 0.024 + 7.5 = 7.581. Azimuth and elevation are drawn row by row, so a shorter geometry
// with the same seed equals the first rows of a longer one.
Geometry make_geometry(int n, const double truth[4], unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> az(0.0, 2.0 * M_PI), el(0.2, 1.5);
    Geometry g;
    for (int i = 0; i < n; i++) {
        const double a = az(gen), e = el(gen);
        const double u[3] = {std::cos(e) * std::sin(a), std::cos(e) * std::cos(a), std::sin(e)};
        std::vector<double> row = {-u[0], -u[1], -u[2], 1.0};
        double y = 0.0;
        for (int j = 0; j < 4; j++) y += row[j] * truth[j];
        g.rows.push_back(row);
        g.obs.push_back(y);
    }
    return g;
}

// The first row sets the parameter count, and at(0) throws if there are no rows. Capacity equals
// the row count, so the returned problem is already full. rlsq_add_row gets a bare pointer, so
// every row must be as long as the first. EXPECT is used because ASSERT cannot appear in a
// function that returns a value.
Problem make_problem(const std::vector<std::vector<double>>& rows, const std::vector<double>& obs) {
    const int p = static_cast<int>(rows.at(0).size());
    Problem problem(rlsq_problem_new(p, static_cast<int>(rows.size())));
    for (size_t i = 0; i < rows.size(); i++) EXPECT_EQ(rlsq_add_row(problem.get(), rows[i].data(), obs[i]), 1);
    return problem;
}

// The arguments are minimum and maximum draws, the iteration limit, the coarse and fine
// thresholds, and the convergence limit. Tests below repeat 0.1 and 0.02 as literals, so changing
// the thresholds here means changing those too.
rlsq_options_t displacement_options() {
    rlsq_options_t o;
    rlsq_options_init(&o, 25, 50, 10, 0.1, 0.02, 0.001);
    return o;
}

// Three displacement components followed by the clock change, matching the column order of
// make_geometry.
const double kTruth[4] = {0.31, -0.12, 0.05, 7.5};

// ------------------------------------------------------------ records

TEST(RobustLsqRecords, RowOperationsKeepOrderAndBounds) {
    Problem problem(rlsq_problem_new(2, 3));
    ASSERT_NE(problem, nullptr);
    const double r0[2] = {1, 2}, r1[2] = {3, 4}, r2[2] = {5, 6};
    EXPECT_EQ(rlsq_add_row(problem.get(), r0, 10), 1);
    EXPECT_EQ(rlsq_add_row(problem.get(), r1, 20), 1);
    EXPECT_EQ(rlsq_add_row(problem.get(), r2, 30), 1);
    // The refusal must also leave the row count alone, which the next check confirms.
    EXPECT_EQ(rlsq_add_row(problem.get(), r2, 40), 0) << "full problem must refuse a row";
    EXPECT_EQ(problem->n_rows, 3);

    EXPECT_EQ(rlsq_swap_rows(problem.get(), 0, 2), 1);
    // The design matrix is stored row by row, so row i, column j is at i * 2 + j. After the swap
    // row 0 is (5, 6) and row 2 is (1, 2), which puts 2 at index 5. The observations must move
    // with their rows.
    EXPECT_EQ(problem->design[0], 5);
    EXPECT_EQ(problem->design[5], 2);
    EXPECT_EQ(problem->obs[0], 30);
    EXPECT_EQ(problem->obs[2], 10);
    // Index 3 equals the row count and is the first one out of range.
    EXPECT_EQ(rlsq_swap_rows(problem.get(), 0, 3), 0);
    EXPECT_EQ(rlsq_swap_rows(problem.get(), -1, 0), 0);

    // Residuals at x = (1, 1): obs - (a + b).
    const double x[2] = {1, 1};
    double resid[3];
    // The rows are now (5, 6), (3, 4), (1, 2), so at (1, 1) they sum to 11, 7 and 3.
    rlsq_residuals(problem.get(), x, resid);
    EXPECT_DOUBLE_EQ(resid[0], 30 - 11);
    EXPECT_DOUBLE_EQ(resid[1], 20 - 7);
    EXPECT_DOUBLE_EQ(resid[2], 10 - 3);

    // Selection uses the residuals passed in, not ones computed from the problem. Their sign is
    // ignored: -0.5 passes the limit of 1.0 and -2.0 does not, so rows 0 and 2 remain, in order.
    const double sel_resid[3] = {0.5, -2.0, -0.5};
    Problem selected(rlsq_select_rows(problem.get(), sel_resid, 1.0));
    ASSERT_NE(selected, nullptr);
    ASSERT_EQ(selected->n_rows, 2);
    EXPECT_EQ(selected->obs[0], 30);
    EXPECT_EQ(selected->obs[1], 10);
    // First column of the second kept row, (1, 2).
    EXPECT_EQ(selected->design[2], 1);

    Problem small(rlsq_problem_new(2, 2));
    EXPECT_EQ(rlsq_copy_rows(problem.get(), small.get()), 0) << "capacity too small";
    Problem other_p(rlsq_problem_new(3, 5));
    EXPECT_EQ(rlsq_copy_rows(problem.get(), other_p.get()), 0) << "parameter count differs";
    // This copy fits because the source holds two rows, whereas the full problem above holds
    // three.
    EXPECT_EQ(rlsq_copy_rows(selected.get(), small.get()), 1);
    EXPECT_EQ(small->n_rows, 2);
    EXPECT_EQ(small->obs[1], 10);

    EXPECT_EQ(rlsq_problem_new(0, 4), nullptr);
    EXPECT_EQ(rlsq_problem_new(2, -1), nullptr);
    EXPECT_EQ(rlsq_solution_new(0, 4), nullptr);
    // Both free functions must accept null.
    rlsq_problem_free(nullptr);
    rlsq_solution_free(nullptr);
}

TEST(RobustLsqRecords, ValidityTests) {
    // Validity concerns capacity against the parameter count, while solvability concerns the rows
    // actually added. An empty problem with room for six rows is therefore valid but not solvable.
    Problem p4(rlsq_problem_new(4, 6));
    Problem p4_small(rlsq_problem_new(4, 3));  // capacity below p
    Solution s4(rlsq_solution_new(4, 6)), s4_short(rlsq_solution_new(4, 3)),
        s3(rlsq_solution_new(3, 6));
    EXPECT_EQ(rlsq_problem_valid(p4.get()), 1);
    EXPECT_EQ(rlsq_problem_valid(p4_small.get()), 0);
    EXPECT_EQ(rlsq_problem_valid(nullptr), 0);
    EXPECT_EQ(rlsq_problem_solvable(p4.get()), 0);  // no rows yet
    const double row[4] = {1, 0, 0, 0};
    // Four identical rows have rank one, yet the problem counts as solvable: the test looks at the
    // number of rows, not at their independence. A singular system only shows up when it is
    // solved.
    for (int i = 0; i < 4; i++) rlsq_add_row(p4.get(), row, 0);
    EXPECT_EQ(rlsq_problem_solvable(p4.get()), 1);
    EXPECT_EQ(rlsq_solution_valid(s4.get()), 1);
    EXPECT_EQ(rlsq_solution_valid(s4_short.get()), 0);  // n < p
    EXPECT_EQ(rlsq_compatible(p4.get(), s4.get()), 1);
    EXPECT_EQ(rlsq_compatible(p4.get(), s3.get()), 0);

    // The first two cases are accepted, the second with counts at their minimum of one and a
    // convergence limit of zero. Each later case spoils a single field.
    struct OptCase {
        int min_draws, max_draws, max_iter;
        double coarse, fine, conv;
        int valid;
    } opt_cases[] = {
        {25, 50, 10, 0.1, 0.02, 0.001, 1}, {1, 1, 1, 1e-9, 1e-9, 0.0, 1},
        {0, 50, 10, 0.1, 0.02, 0.001, 0},  {25, 24, 10, 0.1, 0.02, 0.001, 0},
        {25, 50, 0, 0.1, 0.02, 0.001, 0},  {25, 50, 10, 0.0, 0.02, 0.001, 0},
        {25, 50, 10, 0.1, 0.0, 0.001, 0},  {25, 50, 10, 0.1, 0.02, -1e-9, 0},
    };
    for (const auto& c : opt_cases) {
        rlsq_options_t o;
        rlsq_options_init(&o, c.min_draws, c.max_draws, c.max_iter, c.coarse, c.fine, c.conv);
        EXPECT_EQ(rlsq_options_valid(&o), c.valid) << c.min_draws << " " << c.max_draws << " "
                                                   << c.max_iter << " " << c.conv;
    }

    // The inlier fraction may be exactly 0 or 1. Unlike in the options above, a convergence limit
    // of zero is refused here.
    struct IrlsCase {
        int max_iter;
        double thres, min_frac, conv;
        int valid;
    } irls_cases[] = {
        {10, 0.1, 0.8, 0.001, 1}, {1, 0.1, 0.0, 1e-9, 1}, {1, 0.1, 1.0, 1e-9, 1},
        {0, 0.1, 0.8, 0.001, 0},  {10, 0.0, 0.8, 0.001, 0}, {10, 0.1, 1.01, 0.001, 0},
        {10, 0.1, -0.1, 0.001, 0}, {10, 0.1, 0.8, 0.0, 0},
    };
    for (const auto& c : irls_cases) {
        irls_params_t o;
        irls_params_init(&o, c.max_iter, c.thres, c.min_frac, c.conv);
        EXPECT_EQ(irls_params_valid(&o), c.valid) << c.max_iter << " " << c.min_frac << " " << c.conv;
    }

    // p = 4, n = 10.
    struct RansacCase {
        // Subset size and minimum inliers must both lie between p and n, here 4 to 10 with both
        // ends allowed. Equal minimum and maximum draws are accepted, but a maximum below the
        // minimum is not.
        int subset, min_inliers, min_draws, max_draws;
        double thres;
        int valid;
    } ransac_cases[] = {
        {5, 7, 25, 50, 0.1, 1},  {4, 4, 1, 1, 0.1, 1},   {10, 10, 1, 1, 0.1, 1},
        {3, 7, 25, 50, 0.1, 0},  {11, 7, 25, 50, 0.1, 0}, {5, 3, 25, 50, 0.1, 0},
        {5, 11, 25, 50, 0.1, 0}, {5, 7, 0, 50, 0.1, 0},  {5, 7, 25, 24, 0.1, 0},
        {5, 7, 25, 50, 0.0, 0},
    };
    for (const auto& c : ransac_cases) {
        ransac_params_t o;
        ransac_params_init(&o, c.subset, c.min_inliers, c.min_draws, c.max_draws, c.thres);
        EXPECT_EQ(ransac_params_valid(&o, 4, 10), c.valid) << c.subset << " " << c.min_inliers;
    }
}

// ------------------------------------------------------------ solving

TEST(RobustLsqSolve, OrdinaryLeastSquares) {
    const Geometry g = make_geometry(6, kTruth, 3);
    Problem problem = make_problem(g.rows, g.obs);
    Solution sol(rlsq_solution_new(4, 6));
    ASSERT_EQ(rlsq_solve_ls(problem.get(), sol.get()), 1);
    for (int j = 0; j < 4; j++) EXPECT_NEAR(sol->x[j], kTruth[j], 1e-9);
    for (int i = 0; i < 6; i++) EXPECT_NEAR(sol->resid[i], 0.0, 1e-9);

    // Every row the same: singular, x stays and the residuals are its own.
    Problem singular = make_problem({g.rows[0], g.rows[0], g.rows[0], g.rows[0], g.rows[0]},
                                    {1, 2, 3, 4, 5});
    // The solution has room for six residuals while this problem has five rows; spare room is
    // allowed, and only the first five are compared.
    const double before[4] = {1, 2, 3, 4};
    std::copy(before, before + 4, sol->x);
    EXPECT_EQ(rlsq_solve_ls(singular.get(), sol.get()), 0);
    for (int j = 0; j < 4; j++) EXPECT_EQ(sol->x[j], before[j]);
    // A failed solve still refreshes the residuals, so they must match those computed
    // independently at the unchanged parameters.
    double expect[5];
    rlsq_residuals(singular.get(), before, expect);
    for (int i = 0; i < 5; i++) EXPECT_DOUBLE_EQ(sol->resid[i], expect[i]);
}

// Outcomes of the two-stage solver, one row per situation.
TEST(RobustLsqSolve, TwoStageOutcomes) {
    // A result of 0 is failure, 1 is a full robust solution and 2 means the first-stage solution
    // was kept. The same 0.06 error gives 2 with seven rows and 1 with eight. In the 12-row cases
    // eight good rows suffice and seven do not.
    struct Case {
        const char* what;
        int rows;
        std::vector<std::pair<int, double>> offsets;  // row, error added (m)
        int expect;                                   // result of rlsq_solve_robust
        double tol;                                   // x against the truth (0: not checked)
    } cases[] = {
        {"five consistent rows", 5, {}, 1, 1e-9},
        {"four rows, four parameters", 4, {}, 0, 0},
        // Gross errors get weights below 1e-11 or leave the inlier set.
        {"one gross outlier in 12 rows", 12, {{7, 5.0}}, 1, 1e-6},
        {"three 50 m outliers in 12 rows", 12, {{1, 50.0}, {5, -50.0}, {9, 50.0}}, 1, 1e-6},
        {"four outliers in 12 rows: eight inliers are enough", 12,
         {{1, 50.0}, {4, -50.0}, {7, 50.0}, {10, -50.0}}, 1, 1e-6},
        {"five outliers in 12 rows leave too few inliers", 12,
         {{1, 50.0}, {4, -50.0}, {7, 50.0}, {10, -50.0}, {11, 30.0}}, 0, 0},
        {"mid-size error with only p + 3 rows", 7, {{0, 0.06}}, 2, 0},
        // A residual of three fine thresholds keeps weight exp(-2): a pull of
        // a few mm remains.
        {"mid-size error with p + 4 rows", 8, {{0, 0.06}}, 1, 5e-3},
        {"an error in five rows: no redundancy to find it", 5, {{0, 1.0}}, 0, 0},
    };
    const rlsq_options_t opt = displacement_options();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Geometry g = make_geometry(c.rows, kTruth, 11);
        // Errors go in after the exact observations are made, so kTruth stays the right answer.
        // With x close to it, the residual of a changed row comes out close to the added error,
        // sign included.
        for (const auto& [row, err] : c.offsets) g.obs[row] += err;
        Problem problem = make_problem(g.rows, g.obs);
        Solution sol(rlsq_solution_new(4, c.rows));
        const int result = rlsq_solve_robust(problem.get(), sol.get(), &opt);
        EXPECT_EQ(result, c.expect);
        if (c.tol > 0) {
            for (int j = 0; j < 4; j++) EXPECT_NEAR(sol->x[j], kTruth[j], c.tol);
            // A residual mixes the errors of all four parameters, so it gets twice their
            // tolerance, for example 0.01 where tol is 5e-3.
            for (const auto& [row, err] : c.offsets) EXPECT_NEAR(sol->resid[row], err, 2 * c.tol);
        }
        if (result == 2) {
            // The first-stage (ordinary) solution is kept, with its own residuals.
            Solution ols(rlsq_solution_new(4, c.rows));
            ASSERT_EQ(rlsq_solve_ls(problem.get(), ols.get()), 1);
            for (int j = 0; j < 4; j++) EXPECT_NEAR(sol->x[j], ols->x[j], 1e-12);
            for (int i = 0; i < c.rows; i++) EXPECT_NEAR(sol->resid[i], ols->resid[i], 1e-12);
            bool in_band = false;
            for (int i = 0; i < c.rows; i++) {
                const double r = std::fabs(sol->resid[i]);
                EXPECT_LT(r, 0.1);
                // Result 2 is expected in the band between the thresholds: every residual below
                // the coarse 0.1, but at least one not below the fine 0.02.
                in_band |= r >= 0.02;
            }
            EXPECT_TRUE(in_band);
        }
    }
}

TEST(RobustLsqSolve, ReweightingNeedsConvergenceAndInliers) {
    Geometry g = make_geometry(12, kTruth, 5);
    g.obs[3] += 5.0;
    Problem problem = make_problem(g.rows, g.obs);
    Solution sol(rlsq_solution_new(4, 12));
    // Gives the reweighting its starting parameters and residuals. It is repeated before each
    // later call because rlsq_irls changes the same solution record.
    ASSERT_EQ(rlsq_solve_ls(problem.get(), sol.get()), 1);

    irls_params_t prm;
    // A fraction of 0.8 of 12 rows is 9.6, so the 11 good rows are enough.
    irls_params_init(&prm, 10, 0.1, 0.8, 0.001);
    EXPECT_EQ(rlsq_irls(problem.get(), sol.get(), &prm), 1);
    for (int j = 0; j < 4; j++) EXPECT_NEAR(sol->x[j], kTruth[j], 1e-6);
    EXPECT_NEAR(sol->resid[3], 5.0, 1e-6);

    // One iteration cannot end the loop before its limit.
    ASSERT_EQ(rlsq_solve_ls(problem.get(), sol.get()), 1);
    irls_params_init(&prm, 1, 0.1, 0.8, 0.001);
    EXPECT_EQ(rlsq_irls(problem.get(), sol.get(), &prm), 0);

    // Every row an inlier demanded, one outlier left: failure.
    ASSERT_EQ(rlsq_solve_ls(problem.get(), sol.get()), 1);
    // Eleven of 12 rows is about 0.92, short of the full fraction demanded.
    irls_params_init(&prm, 10, 0.1, 1.0, 0.001);
    EXPECT_EQ(rlsq_irls(problem.get(), sol.get(), &prm), 0);
}

TEST(RobustLsqSolve, EqualInlierCountsPreferSmallerSpread) {
    // One parameter (a level); two clusters of three rows each. Both give
    // three inliers at 0.5; the tight cluster has the smaller sum of squares.
    Problem problem = make_problem({{1}, {1}, {1}, {1}, {1}, {1}},
                                   {10.0, 0.0, 10.2, 0.01, 10.4, 0.02});
    Solution sol(rlsq_solution_new(1, 6));
    ransac_params_t prm;
    // Each draw takes one row, and 40 draws over six rows make it practically certain that both
    // clusters are tried. About their own means the squares sum to 0.0002 for the tight cluster
    // and 0.08 for the wide one.
    ransac_params_init(&prm, 1, 3, 40, 40, 0.5);
    ASSERT_EQ(rlsq_ransac(problem.get(), sol.get(), &prm), 1);
    EXPECT_NEAR(sol->x[0], 0.01, 1e-12);
    // Residuals are filled for every row, including those outside the winning cluster: 10.0 - 0.01
    // = 9.99.
    EXPECT_NEAR(sol->resid[0], 9.99, 1e-12);
}

// Each draw of a one-row subset of ten distinct levels shows which row the
// generator picked.
std::vector<double> draw_sequence(int calls) {
    Problem problem = make_problem({{1}, {1}, {1}, {1}, {1}, {1}, {1}, {1}, {1}, {1}},
                                   {0, 100, 200, 300, 400, 500, 600, 700, 800, 900});
    Solution sol(rlsq_solution_new(1, 10));
    ransac_params_t prm;
    ransac_params_init(&prm, 1, 1, 1, 1, 1.0);
    std::vector<double> picks;
    for (int i = 0; i < calls; i++) {
        EXPECT_EQ(rlsq_ransac(problem.get(), sol.get(), &prm), 1);
        picks.push_back(sol->x[0]);
    }
    return picks;
}

TEST(RobustLsqSolve, DrawsRepeatPerThreadAndIgnoreOtherThreads) {
    std::vector<double> first, second;
    // Joining at once lets this thread finish before the next starts. A new thread is used for
    // each sequence so that both begin from a fresh generator state.
    std::thread([&] { first = draw_sequence(40); }).join();

    // A second fresh thread, while another thread draws heavily.
    std::thread noise([] { draw_sequence(20000); });
    std::thread([&] { second = draw_sequence(40); }).join();
    // A std::thread destroyed while still joinable terminates the program, so the join must come
    // before the test ends.
    noise.join();

    EXPECT_EQ(first, second);
    int distinct = 0;
    // Counts changes between neighbouring picks, not different values. Forty picks give 39 pairs,
    // and uniform draws from ten levels would change in about 35 of them, well above the limit of
    // 20.
    for (size_t i = 1; i < first.size(); i++) distinct += first[i] != first[i - 1];
    EXPECT_GT(distinct, 20) << "draws should vary from call to call";
}

TEST(RobustLsqSolve, PppAmbiguityResolutionIsNotAvailable) {
    EXPECT_EQ(ppp_ar_stub(nullptr, nullptr, 0, nullptr), 0);
}

// ------------------------------------------------------------ bad input

TEST(RobustLsqMalformed, MismatchedRecordsAreRefused) {
    const Geometry g = make_geometry(8, kTruth, 7);
    Problem problem = make_problem(g.rows, g.obs);
    const rlsq_options_t opt = displacement_options();
    irls_params_t irls;
    irls_params_init(&irls, 10, 0.1, 0.8, 0.001);
    ransac_params_t ransac;
    // These settings suit eight rows and four parameters, so the refusals below come from the
    // solution record alone.
    ransac_params_init(&ransac, 5, 6, 25, 50, 0.1);

    Solution short_sol(rlsq_solution_new(4, 5));  // residual slots for 5 of 8 rows
    Solution wrong_p(rlsq_solution_new(3, 8));
    // One record goes through all five calls before x[0] is checked, so a write by any of them
    // that leaves a nonzero value there is caught. This relies on a new solution starting with
    // zero parameters.
    for (rlsq_solution_t* s : {short_sol.get(), wrong_p.get()}) {
        EXPECT_EQ(rlsq_solve_ls(problem.get(), s), 0);
        EXPECT_EQ(rlsq_irls(problem.get(), s, &irls), 0);
        EXPECT_EQ(rlsq_ransac(problem.get(), s, &ransac), 0);
        EXPECT_EQ(rlsq_solve_coarse(problem.get(), s, &opt), 0);
        EXPECT_EQ(rlsq_solve_robust(problem.get(), s, &opt), 0);
        EXPECT_EQ(s->x[0], 0.0) << "a refused call must not write";
    }
    Solution sol(rlsq_solution_new(4, 8));
    EXPECT_EQ(rlsq_solve_robust(nullptr, sol.get(), &opt), 0);
    EXPECT_EQ(rlsq_solve_robust(problem.get(), nullptr, &opt), 0);
    EXPECT_EQ(rlsq_solve_robust(problem.get(), sol.get(), nullptr), 0);

    // A subset larger than the problem cannot be drawn.
    ransac_params_init(&ransac, 9, 6, 25, 50, 0.1);
    EXPECT_EQ(rlsq_ransac(problem.get(), sol.get(), &ransac), 0);
}

TEST(RobustLsqMalformed, DegenerateDataFails) {
    const rlsq_options_t opt = displacement_options();
    Geometry g = make_geometry(8, kTruth, 9);

    // A non-finite observation has no least-squares solution.
    g.obs[4] = NAN;
    Problem with_nan = make_problem(g.rows, g.obs);
    Solution sol(rlsq_solution_new(4, 8));
    // Seven consistent rows remain, but the NaN row is not dropped as an outlier; the whole solve
    // must fail.
    EXPECT_EQ(rlsq_solve_robust(with_nan.get(), sol.get(), &opt), 0);

    // All rows along one line of sight: no solution at all, even though the
    // residuals at the untouched parameters would all be small.
    Problem singular = make_problem(std::vector<std::vector<double>>(8, g.rows[0]),
                                    std::vector<double>(8, 0.0));
    // A new solution starts at zero parameters, where zero observations give zero residuals, below
    // both thresholds. Success must therefore depend on the solve itself, not only on small
    // residuals.
    Solution sol2(rlsq_solution_new(4, 8));
    EXPECT_EQ(rlsq_solve_coarse(singular.get(), sol2.get(), &opt), 0);
    EXPECT_EQ(rlsq_solve_robust(singular.get(), sol2.get(), &opt), 0);
}

}  // namespace
