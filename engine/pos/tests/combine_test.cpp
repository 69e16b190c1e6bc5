// Combination of a forward and a backward pass: pairing by epoch, the better
// status winning, an equal status taking the pass with the smaller
// covariance (the backward one doubled: that pass continues from the
// forward's state and holds its data), the fix check, and that no solved
// epoch and no stored time mark is lost.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "common/gnsstime.h"
#include "common/options.h"
#include "pos/postpos_internal.h"
#include "pos_test_support.h"
#include "test_data.h"

namespace {

constexpr int WEEK = 1455;

using Line = pos_test::XyzLine;
using pos_test::read_xyz_lines;

solrec_t sol_at(double tow, double x, int status, float var = 0.01f) {
    solrec_t s{};
    s.time = gnsstime_from_gpsweek(WEEK, tow);
    s.pos_vel[0] = x;
    s.pos_vel[1] = 2000000.0;
    s.pos_vel[2] = 3000000.0;
    s.pos_cov[0] = s.pos_cov[1] = s.pos_cov[2] = var;
    s.vel_cov[0] = s.vel_cov[1] = s.vel_cov[2] = var;
    s.status = static_cast<uint8_t>(status);
    s.nsat = 8;
    s.mark_count = -1;
    return s;
}

// Drives combres over the given passes (backward given in increasing time,
// stored as the backward pass leaves it: decreasing).
class CombineTest : public ::testing::Test {
protected:
    void run(std::vector<solrec_t> fwd, std::vector<solrec_t> bwd, const std::vector<double>& marks,
             int mode = POSMODE_KINEMATIC) {
        store(fwd, bwd);
        ppstate.invalid_marks.clear();
        for (double m : marks) ppstate.invalid_marks.push_back(gnsstime_from_gpsweek(WEEK, m));
        ppstate.invalid_mark_read = 0;

        procopt_t popt;
        popt.mode = mode;
        popt.dynamics = 0;
        solfmtopt_t sopt;
        sopt.format = SOLFORMAT_XYZ;
        sopt.time_fmt = TIMEFMT_WEEK_TOW;
        sopt.time_decimals = 3;
        FILE* fp = std::fopen(dir.file("c.pos").c_str(), "w");
        FILE* fe = std::fopen(dir.file("c_events.pos").c_str(), "w");
        ASSERT_TRUE(fp && fe);
        combres(fp, fe, &popt, &sopt);
        std::fclose(fp);
        std::fclose(fe);
        pass_store_close(&ppstate.solf);
        pass_store_close(&ppstate.solb);
        sols = read_xyz_lines(dir.file("c.pos"));
        events = read_xyz_lines(dir.file("c_events.pos"), &invalid);
    }
    // The passes as the driver keeps them (backward in decreasing time).
    static void store(const std::vector<solrec_t>& fwd, const std::vector<solrec_t>& bwd) {
        const int cap = static_cast<int>(fwd.size() + bwd.size()) + 1;
        const double base[3] = {0.0, 0.0, 0.0};
        ASSERT_EQ(pass_store_open(&ppstate.solf, cap, false), 1);
        ASSERT_EQ(pass_store_open(&ppstate.solb, cap, false), 1);
        for (const solrec_t& s : fwd) ASSERT_EQ(pass_store_put(&ppstate.solf, &s, base), 1);
        for (size_t i = bwd.size(); i-- > 0;) ASSERT_EQ(pass_store_put(&ppstate.solb, &bwd[i], base), 1);
    }
    vexal::testing::TempDir dir;
    std::vector<Line> sols, events;
    std::vector<std::string> invalid;
};

// Variance of the written x (sdx squared).
double var_x(const Line& l) { return l.cov[0][0]; }

TEST_F(CombineTest, BetterStatusWinsAndEqualStatusTakesTheSmallerCovariance) {
    // Epoch 100: fix forward, float backward 0.2 m away -> forward unchanged.
    // Epoch 101: float both, variances 0.01 and 0.03 (0.06 doubled) -> the
    // forward float, not the mean of two estimates that share their data.
    // Epoch 102: fix backward, float forward 1 m away -> the fix's position
    // unchanged: a fix is validated by its own pass, the other pass's float
    // has no say (the combined run keeps every fix of either pass); its
    // variance too (a moving rover's fix is the epoch's own phases).
    // Epoch 103: float both, variances 0.05 and 0.01 -> the backward float
    // with its variance doubled.
    // Epoch 104: backward alone -> its variance doubled.
    run({sol_at(100, 10.0, 1), sol_at(101, 20.0, 2, 0.01f), sol_at(102, 31.0, 2), sol_at(103, 40.0, 2, 0.05f)},
        {sol_at(100, 10.2, 2), sol_at(101, 24.0, 2, 0.03f), sol_at(102, 30.0, 1), sol_at(103, 44.0, 2, 0.01f),
         sol_at(104, 50.0, 2, 0.01f)},
        {});
    ASSERT_EQ(sols.size(), 5u);
    const double x[5] = {10.0, 20.0, 30.0, 44.0, 50.0}, var[5] = {0.01, 0.01, 0.01, 0.02, 0.02};
    const int q[5] = {1, 2, 1, 2, 2};
    for (size_t k = 0; k < 5; k++) {
        SCOPED_TRACE(sols[k].tow);
        EXPECT_NEAR(sols[k].xyz[0], x[k], 1e-4);
        EXPECT_EQ(sols[k].q, q[k]);
        EXPECT_NEAR(var_x(sols[k]), var[k], 1e-4);
    }
}

// A static position is best known from all the data: the float epochs take
// the forward pass's last float (variance 0.004) over their own (forward
// 0.02-0.05, backward 0.003 doubled), a fixed epoch keeps its fix.
TEST_F(CombineTest, StaticFloatsTakeTheForwardPassesLastFloat) {
    run({sol_at(100, 1.0, 2, 0.05f), sol_at(101, 2.0, 2, 0.02f), sol_at(102, 3.0, 1, 0.0001f),
         sol_at(103, 4.0, 2, 0.004f)},
        {sol_at(100, 5.0, 2, 0.003f), sol_at(101, 6.0, 2, 0.003f), sol_at(102, 7.0, 2, 0.003f),
         sol_at(103, 8.0, 2, 0.003f)},
        {}, POSMODE_STATIC);
    ASSERT_EQ(sols.size(), 4u);
    const double x[4] = {4.0, 4.0, 3.0, 4.0}, var[4] = {0.004, 0.004, 0.0001, 0.004};
    for (size_t k = 0; k < 4; k++) {
        SCOPED_TRACE(sols[k].tow);
        EXPECT_NEAR(sols[k].xyz[0], x[k], 1e-4);
        EXPECT_EQ(sols[k].q, k == 2 ? 1 : 2);
        EXPECT_NEAR(var_x(sols[k]), var[k], 1e-5);
    }
}

TEST_F(CombineTest, FixedPassesThatDisagreeBecomeFloat) {
    // sigma per axis of the sum: sqrt(0.01+0.01) = 0.1414; 5 sigma apart fails
    // the 4-sigma check, 3 sigma apart passes.
    double sig = std::sqrt(0.02);
    run({sol_at(100, 0.0, 1), sol_at(101, 0.0, 1)}, {sol_at(100, 5 * sig, 1), sol_at(101, 3 * sig, 1)}, {});
    ASSERT_EQ(sols.size(), 2u);
    EXPECT_EQ(sols[0].q, 2);
    EXPECT_EQ(sols[1].q, 1);
    // Both lie midway with the mean of the fixes' variances (0.01 each: a
    // moving rover's fix is the epoch's own phases, the backward one is not
    // doubled), which bounds the midpoint's however much the two share; the
    // float's also covers half the difference of the two.
    EXPECT_NEAR(sols[0].xyz[0], 2.5 * sig, 1e-4);
    EXPECT_NEAR(var_x(sols[0]), 0.01 + 6.25 * 0.02, 1e-3);
    EXPECT_NEAR(sols[1].xyz[0], 1.5 * sig, 1e-4);
    EXPECT_NEAR(var_x(sols[1]), 0.01, 1e-4);
}

TEST_F(CombineTest, NoSolvedEpochIsLost) {
    // Forward solves 100..104, backward 102..107 and 110: the union in time order.
    std::vector<solrec_t> f, b;
    for (int t = 100; t <= 104; t++) f.push_back(sol_at(t, t, 5));
    for (int t = 102; t <= 107; t++) b.push_back(sol_at(t, t, 5));
    b.push_back(sol_at(110, 110, 5));
    run(f, b, {});
    std::vector<double> tows;
    for (const Line& l : sols) tows.push_back(l.tow);
    EXPECT_EQ(tows, (std::vector<double>{100, 101, 102, 103, 104, 105, 106, 107, 110}));
    for (const Line& l : sols) EXPECT_NEAR(l.xyz[0], l.tow, 1e-4);
}

TEST_F(CombineTest, StoredMarksAreAllWrittenInTimeOrder) {
    // Marks before the first, between, and after the last solution; the
    // mark at 101.5 is carried by the solution of 102 (solved backward only)
    // and so appears once, interpolated.
    solrec_t b102 = sol_at(102, 102, 5);
    b102.event_time = gnsstime_from_gpsweek(WEEK, 101.5);
    b102.mark_count = 0;
    run({sol_at(100, 100, 5), sol_at(101, 101, 5)}, {sol_at(100, 100, 5), b102}, {99.5, 100.5, 101.5, 150.0});
    ASSERT_EQ(sols.size(), 3u);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NEAR(events[0].tow, 101.5, 1e-6);
    EXPECT_NEAR(events[0].xyz[0], 101.5, 1e-4);
    ASSERT_EQ(invalid.size(), 3u);
    EXPECT_NE(invalid[0].find(" 99.500"), std::string::npos);
    EXPECT_NE(invalid[1].find("100.500"), std::string::npos);
    EXPECT_NE(invalid[2].find("150.000"), std::string::npos);
}

// The one static solution is the best held, tagged with the earliest epoch
// solved at its quality: the float epoch before the fixes does not move it.
TEST_F(CombineTest, StaticSingleSolutionKeepsBestAtEarliestTimeOfItsQuality) {
    std::vector<solrec_t> f = {sol_at(100, 1, 2), sol_at(101, 2, 1), sol_at(102, 3, 1)};
    procopt_t unused;
    (void)unused;
    // static_sol is a format option: set it through a dedicated run.
    store(f, {});
    ppstate.invalid_marks.clear();
    ppstate.invalid_mark_read = 0;
    procopt_t popt;
    popt.mode = POSMODE_STATIC;
    solfmtopt_t sopt;
    sopt.format = SOLFORMAT_XYZ;
    sopt.time_fmt = TIMEFMT_WEEK_TOW;
    sopt.static_sol = 1;
    FILE* fp = std::fopen(dir.file("s.pos").c_str(), "w");
    ASSERT_TRUE(fp);
    combres(fp, nullptr, &popt, &sopt);
    std::fclose(fp);
    pass_store_close(&ppstate.solf);
    pass_store_close(&ppstate.solb);
    auto lines = read_xyz_lines(dir.file("s.pos"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NEAR(lines[0].tow, 101.0, 1e-6);
    EXPECT_NEAR(lines[0].xyz[0], 3.0, 1e-4);  // ties go to the later solution
    EXPECT_EQ(lines[0].q, 1);
}

}  // namespace
