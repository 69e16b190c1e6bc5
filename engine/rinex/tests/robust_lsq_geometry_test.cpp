// The robust solver on the geometry of a real sky: broadcast positions of the
// twelve GPS satellites the University of Calgary rover tracked at
// 2007-11-20 19:02:44 GPST, seen from the surveyed N2 pillar. Observations
// are exact range changes for a known displacement and clock change, plus
// sub-millimetre noise and 50 m blunders.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/gnsstime.h"
#include "common/observations.h"
#include "common/options.h"
#include "math/robust_lsq.h"
#include "nav/ephemeris.h"
#include "nav/navdata.h"
#include "rinex/rinex.h"
#include "test_data.h"

namespace {

// N2 pillar, ECEF (m), from the data set's README.
const double kPillar[3] = {-1641897.9362, -3664875.4882, 4939969.4461};
// Displacement (m) and clock change (m) behind the synthetic observations.
const double kTruth[4] = {0.42, -0.17, 0.25, 3.7};

struct Sky {
    std::vector<std::array<double, 3>> sats;  // ECEF (m)
};

double range(const double* a, const double* b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// Satellite positions at the epoch, computed by the orbit routines from the
// broadcast navigation files of the data set.
void load_sky(Sky* sky) {
    const std::string dir = "relative/uofc_2007-324_nw1-nw2_1Hz/";
    VEXAL_DATA_FILE(obs_path, dir + "nw2_3240.07o");
    const std::string nav_glob = vexal::testing::data_path(dir + "nw?_3240.07n");

    std::unique_ptr<navdata_t> nav(new navdata_t());
    ASSERT_EQ(readrnx(nav_glob.c_str(), 1, "", nullptr, nav.get(), nullptr), 1);
    uniqnav(nav.get());

    const gnsstime_t t = gnsstime_from_calendar({2007, 11, 20, 19, 2, 44});
    obsset_t obs{};
    ASSERT_EQ(readrnxt(obs_path.c_str(), 1, t, t, 0.0, "", &obs, nullptr, nullptr), 1);
    sortobs(&obs);
    ASSERT_EQ(obs.n, 12);

    std::vector<double> rs(6 * obs.n), dts(2 * obs.n), var(obs.n);
    std::vector<int> svh(obs.n);
    satposs(t, obs.data, obs.n, nav.get(), EPHOPT_BROADCAST, rs.data(), dts.data(), var.data(),
            svh.data());
    for (int i = 0; i < obs.n; i++) {
        ASSERT_EQ(svh[i], 0) << "satellite " << int(obs.data[i].sat);
        const double* r = &rs[6 * i];
        // A GPS orbit: 20 000 to 26 000 km from the pillar.
        const double rho = range(r, kPillar);
        ASSERT_GT(rho, 2.0e7);
        ASSERT_LT(rho, 2.6e7);
        sky->sats.push_back({r[0], r[1], r[2]});
    }
    free_obsset(&obs);
    free_navdata(nav.get(), NAV_ALL);
}

struct ProblemDel {
    void operator()(rlsq_problem_t* p) const { rlsq_problem_free(p); }
};
struct SolutionDel {
    void operator()(rlsq_solution_t* s) const { rlsq_solution_free(s); }
};

struct Outcome {
    int result = -1;
    std::vector<double> x, resid;
};

// Builds the problem with `blunders` (row, error) and solves it on a fresh
// thread, so the random draws start from the thread's first number.
Outcome solve(const Sky& sky, const std::vector<std::pair<int, double>>& blunders) {
    const int n = static_cast<int>(sky.sats.size());
    std::unique_ptr<rlsq_problem_t, ProblemDel> problem(rlsq_problem_new(4, n));
    std::mt19937 gen(20071120);
    std::normal_distribution<double> noise(0.0, 0.0002);  // 0.2 mm
    double moved[3];
    for (int k = 0; k < 3; k++) moved[k] = kPillar[k] + kTruth[k];
    for (int i = 0; i < n; i++) {
        const double* s = sky.sats[i].data();
        const double rho = range(s, kPillar);
        const double row[4] = {-(s[0] - kPillar[0]) / rho, -(s[1] - kPillar[1]) / rho,
                               -(s[2] - kPillar[2]) / rho, 1.0};
        double y = range(s, moved) - rho + kTruth[3] + noise(gen);
        for (const auto& [b, err] : blunders) {
            if (b == i) y += err;
        }
        rlsq_add_row(problem.get(), row, y);
    }
    rlsq_options_t opt;
    rlsq_options_init(&opt, 25, 50, 10, 0.1, 0.02, 0.001);

    Outcome out;
    std::thread([&] {
        std::unique_ptr<rlsq_solution_t, SolutionDel> sol(rlsq_solution_new(4, n));
        out.result = rlsq_solve_robust(problem.get(), sol.get(), &opt);
        out.x.assign(sol->x, sol->x + 4);
        out.resid.assign(sol->resid, sol->resid + n);
    }).join();
    return out;
}

TEST(RobustLsqRealSky, BlundersAreFlaggedAndPositionHoldsToAMillimetre) {
    Sky sky;
    load_sky(&sky);
    if (testing::Test::IsSkipped() || HasFatalFailure()) return;

    const std::vector<std::vector<std::pair<int, double>>> cases = {
        {{4, 50.0}},
        {{1, 50.0}, {8, -50.0}},
        {{0, -50.0}, {6, 50.0}, {11, 50.0}},
        {{2, 50.0}, {3, 50.0}, {9, -50.0}},
    };
    for (const auto& blunders : cases) {
        SCOPED_TRACE(testing::Message() << blunders.size() << " blunder(s), first at row "
                                        << blunders[0].first);
        const Outcome out = solve(sky, blunders);
        EXPECT_EQ(out.result, 1);
        const double err[3] = {out.x[0] - kTruth[0], out.x[1] - kTruth[1], out.x[2] - kTruth[2]};
        EXPECT_LT(std::sqrt(err[0] * err[0] + err[1] * err[1] + err[2] * err[2]), 0.001);
        EXPECT_NEAR(out.x[3], kTruth[3], 0.001);
        for (int i = 0; i < static_cast<int>(out.resid.size()); i++) {
            double blunder = 0.0;
            for (const auto& [b, e] : blunders) {
                if (b == i) blunder = e;
            }
            if (blunder != 0.0) {
                EXPECT_GE(std::fabs(out.resid[i]), 0.1) << "row " << i << " not flagged";
                EXPECT_NEAR(out.resid[i], blunder, 0.01) << "row " << i;
            } else {
                EXPECT_LT(std::fabs(out.resid[i]), 0.02) << "row " << i;
            }
        }
    }
}

TEST(RobustLsqRealSky, RepeatsExactlyFromRunToRun) {
    Sky sky;
    load_sky(&sky);
    if (testing::Test::IsSkipped() || HasFatalFailure()) return;
    const std::vector<std::pair<int, double>> blunders = {{0, -50.0}, {6, 50.0}, {11, 50.0}};
    const Outcome a = solve(sky, blunders);
    const Outcome b = solve(sky, blunders);
    EXPECT_EQ(a.result, 1);
    EXPECT_EQ(a.result, b.result);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.resid, b.resid);
}

}  // namespace
