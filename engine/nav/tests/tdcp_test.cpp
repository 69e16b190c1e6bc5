// Phase-difference displacement fit, position smoother and vector toolkit.
// Fits are checked against solutions computed independently (plain normal
// equations in python3, values written beside the cases); the smoother
// against arithmetic means of the positions it averages.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "common/gnsstime.h"
#include "common/observations.h"
#include "nav/navdata.h"
#include "nav/tdcp.h"
#include "pos/rtkctrl.h"

namespace {

constexpr double kD2R = 3.14159265358979323846 / 180.0;

void los(double az_deg, double el_deg, double* e) {
    const double a = az_deg * kD2R, el = el_deg * kD2R;
    e[0] = std::cos(el) * std::sin(a);
    e[1] = std::cos(el) * std::cos(a);
    e[2] = std::sin(el);
}

// ------------------------------------------------------------ vector kit

TEST(TdcpVectors, ThreeAndNVectorsAgree) {
    const double a[3] = {3.0, 4.0, 12.0};
    const double b[3] = {1.0, -2.0, 0.5};
    double out[3], outn[3];

    EXPECT_DOUBLE_EQ(vec3_norm(a), 13.0);
    EXPECT_DOUBLE_EQ(vec3_rms(a), 13.0 / std::sqrt(3.0));
    EXPECT_DOUBLE_EQ(vec3_dot(a, b), 3.0 - 8.0 + 6.0);
    EXPECT_DOUBLE_EQ(vecn_norm(a, 2), 5.0);
    EXPECT_DOUBLE_EQ(vecn_rms(a, 2), 5.0 / std::sqrt(2.0));
    EXPECT_DOUBLE_EQ(vecn_rms(a, 0), 0.0);  // no elements: 0, not NaN

    vec3_lincomb(2.0, a, -3.0, b, out);
    vecn_lincomb(2.0, a, -3.0, b, outn, 3);
    const double lc[3] = {3.0, 14.0, 22.5};
    for (int i = 0; i < 3; i++) {
        EXPECT_DOUBLE_EQ(out[i], lc[i]);
        EXPECT_DOUBLE_EQ(outn[i], lc[i]);
    }
    vec3_sub(a, b, out);
    vec3_sum(out, b, outn);  // (a - b) + b
    for (int i = 0; i < 3; i++) EXPECT_DOUBLE_EQ(outn[i], a[i]);

    double c[3];
    vec3_copy(c, a);
    vec3_add_to(c, b);
    vec3_sub_from(c, a);  // back to b
    vec3_scale(c, -2.0);
    for (int i = 0; i < 3; i++) EXPECT_DOUBLE_EQ(c[i], -2.0 * b[i]);
}

// ------------------------------------------------------------ fit grading

struct SolveCase {
    const char* name;
    int nsat;           // satellites with a measurement
    int bad_row;        // row given an error (-1 none)
    double bad;         // m
    int code;           // expected result
    double dx[4];       // expected fit minus truth (m)
    double bad_resid;   // expected residual of the bad row (m)
    double tol;         // m
};

// Geometry (azimuth, elevation in degrees) of the rows, in row order.
const double kSky[12][2] = {{45, 60}, {135, 45}, {225, 20}, {315, 70}, {30, 15}, {0, 90},
                            {90, 30}, {180, 30}, {270, 30}, {200, 50}, {120, 75}, {300, 25}};
const int kSats[12] = {3, 7, 12, 33, 60, 61, 96, 106, 150, 1, 172, 20};

TEST(TdcpSolve, GradesFitsAsTheRobustStagesDo) {
    const double truth[4] = {0.3, -0.2, 0.1, 5.0};  // displacement (m), clock change (m)
    const SolveCase cases[] = {
        {"four satellites: no redundancy", 4, -1, 0.0, 0, {}, 0.0, 0.0},
        {"five consistent satellites", 5, -1, 0.0, 1, {}, 0.0, 1e-9},
        // Least squares of the five rows with 0.1 m on the first (python3):
        // residuals 0.05725 -0.02309 0.01717 -0.03795 -0.01338, all below the
        // coarse but not the fine threshold, too few rows for a second stage:
        // the plain least-squares fit is kept.
        {"five satellites, 0.1 m error", 5, 0, 0.1, 2,
         {-0.0131672, -0.0137342, -0.0620973, -0.0205376}, 0.0572487, 1e-7},
        // One 0.5 m outlier among twelve exact rows: weighted down to a
        // sub-millimetre pull on the fit (its weight is exp(-3), not 0).
        {"twelve satellites, one outlier", 12, 3, 0.5, 1, {}, 0.5, 1e-3},
    };
    for (const SolveCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        tdcp_meas_t meas{};
        for (int r = 0; r < tc.nsat; r++) {
            const int s = kSats[r] - 1;
            los(kSky[r][0], kSky[r][1], meas.e[s]);
            meas.d[s] = -vec3_dot(meas.e[s], truth) + truth[3] + (r == tc.bad_row ? tc.bad : 0.0);
            meas.valid[s] = 1;
        }
        std::vector<double> result(TDCP_RESULT_LEN, 99.0);
        ASSERT_EQ(tdcp_solve(&meas, result.data()), tc.code);
        if (tc.code == 0) {
            for (double v : result) EXPECT_EQ(v, 0.0);
            continue;
        }
        for (int j = 0; j < 4; j++) EXPECT_NEAR(result[j], truth[j] + tc.dx[j], tc.tol) << j;
        for (int s = 0; s < TDCP_MAX_SAT; s++) {
            int row = -1;
            for (int r = 0; r < tc.nsat; r++) {
                if (kSats[r] - 1 == s) row = r;
            }
            if (row < 0) {
                EXPECT_EQ(result[4 + s], 0.0) << "satellite " << s + 1;
            } else if (row == tc.bad_row) {
                EXPECT_NEAR(result[4 + s], tc.bad_resid, tc.tol) << "satellite " << s + 1;
            } else if (tc.code == 1) {
                EXPECT_NEAR(result[4 + s], 0.0, tc.tol) << "satellite " << s + 1;
            }
        }
    }
}

TEST(TdcpSolve, RowsWithoutLineOfSightDoNotCount) {
    const double truth[4] = {0.0, 0.0, 0.0, 1.0};
    tdcp_meas_t meas{};
    for (int r = 0; r < 5; r++) {
        const int s = kSats[r] - 1;
        if (r != 2) los(kSky[r][0], kSky[r][1], meas.e[s]);  // row 2: zero line of sight
        meas.d[s] = -vec3_dot(meas.e[s], truth) + truth[3];
        meas.valid[s] = 1;
    }
    double result[TDCP_RESULT_LEN];
    EXPECT_EQ(tdcp_solve(&meas, result), 0);
}

// ---------------------------------------------------------------- smoother

class TdcpSmoother : public ::testing::Test {
protected:
    void SetUp() override {
        rtk.reset(new rtkctrl_t());
        t0 = gnsstime_from_calendar({2007, 11, 20, 19, 0, 0});
    }

    // One epoch at t0 + t with single-point status/position, a displacement
    // result of code `code` and epoch interval tt.
    void epoch(double t, int status, const double* pos, int code, const double* disp,
               double tt = 1.0) {
        rtk->sol.time = gnsstime_add(t0, t);
        rtk->sol.status = static_cast<uint8_t>(status);
        if (pos) {
            for (int i = 0; i < 3; i++) rtk->sol.pos_vel[i] = pos[i];
        }
        for (int i = 3; i < 6; i++) rtk->sol.pos_vel[i] = 0.0;
        rtk->tt = tt;
        std::vector<double> result(TDCP_RESULT_LEN, 0.0);
        if (disp) {
            for (int i = 0; i < 3; i++) result[i] = disp[i];
        }
        tdcp_smooth_position(rtk.get(), result.data(), code);
    }

    void expect_pos(const double* want, double tol = 1e-9) {
        for (int i = 0; i < 3; i++) EXPECT_NEAR(rtk->sol.pos_vel[i], want[i], tol) << i;
    }

    std::unique_ptr<rtkctrl_t> rtk;
    gnsstime_t t0;
    const double base[3] = {-1641897.9362, -3664875.4882, 4939969.4461};
};

// Deterministic single-point errors (m).
double noise(int k, int axis) { return 3.0 * std::sin(1.7 * k + 2.1 * axis + 0.3); }

// A moving rover with exact displacements and noisy single-point positions:
// inside the window the smoothed position is the true one plus the mean of
// the errors so far (every position weighs 1/n once moved to the epoch).
TEST_F(TdcpSmoother, AveragesAlongTheTrackInsideTheWindow) {
    const double vel[3] = {1.0, 2.0, -0.5};  // m/s
    double mean[3] = {0, 0, 0};
    for (int k = 0; k < 30; k++) {
        double truth[3], pos[3];
        for (int i = 0; i < 3; i++) {
            truth[i] = base[i] + vel[i] * k;
            pos[i] = truth[i] + noise(k, i);
            mean[i] += (noise(k, i) - mean[i]) / (k + 1);
        }
        epoch(k, SOLQ_SINGLE, pos, k == 0 ? 0 : 1, vel);
        SCOPED_TRACE(k);
        EXPECT_EQ(rtk->smooth_count, k + 1);
        if (k == 0) {
            expect_pos(pos);  // the first position starts the smoother unchanged
            continue;
        }
        double want[3];
        vec3_sum(truth, mean, want);
        expect_pos(want, 1e-6);
        for (int i = 0; i < 3; i++) EXPECT_DOUBLE_EQ(rtk->sol.pos_vel[3 + i], vel[i]);
        EXPECT_EQ(rtk->sol.status, SOLQ_SINGLE);
    }
}

TEST_F(TdcpSmoother, AfterTheWindowKeepsTheWeightAndRefusesFarPositions) {
    rtk->opt.smoothing_window = 5.0;
    const double zero[3] = {0, 0, 0};
    for (int k = 0; k <= 5; k++) epoch(k, SOLQ_SINGLE, base, k == 0 ? 0 : 1, zero);
    ASSERT_EQ(rtk->smooth_count, 6);

    // 6 s after the start: n stays 6; a position 15 m off weighs 1/6.
    double off15[3] = {base[0] + 15.0, base[1], base[2]};
    epoch(6, SOLQ_SINGLE, off15, 1, zero);
    EXPECT_EQ(rtk->smooth_count, 6);
    double want[3] = {base[0] + 2.5, base[1], base[2]};
    expect_pos(want, 1e-6);

    // 25 m from the prediction: refused, the predicted position with status 5.
    const double step[3] = {0.0, 0.5, 0.0};
    double off25[3] = {want[0] + 25.0, want[1] + 0.5, want[2]};
    epoch(7, SOLQ_SINGLE, off25, 1, step);
    EXPECT_EQ(rtk->smooth_count, 6);
    EXPECT_EQ(rtk->sol.status, SOLQ_SINGLE);
    want[1] += 0.5;
    expect_pos(want, 1e-6);
}

TEST_F(TdcpSmoother, CarriesThePositionThroughEpochsWithoutSinglePoint) {
    epoch(0, SOLQ_SINGLE, base, 0, nullptr);
    const double d[3] = {0.2, -0.4, 0.1};
    epoch(0.5, SOLQ_NONE, nullptr, 1, d, 0.5);
    EXPECT_EQ(rtk->sol.status, SOLQ_SINGLE);
    double want[3];
    vec3_sum(base, d, want);
    expect_pos(want);
    for (int i = 0; i < 3; i++) EXPECT_DOUBLE_EQ(rtk->sol.pos_vel[3 + i], d[i] / 0.5);
    EXPECT_EQ(rtk->smooth_count, 1);

    // No displacement and no stored velocity newer than 5 s: nothing to carry.
    epoch(6, SOLQ_NONE, base, 0, nullptr);
    EXPECT_EQ(rtk->sol.status, SOLQ_NONE);
}

// Without a displacement the stored velocity predicts one while it is young
// and short; otherwise the next single-point position restarts the smoother.
TEST_F(TdcpSmoother, StoredVelocityPredictsOnlyWhileYoung) {
    struct Row {
        const char* name;
        double speed;  // m/s along x
        double age;    // s since the last displacement
        bool restart;
    };
    const Row rows[] = {
        {"4 s old", 1.0, 4.0, false},
        {"6 s old", 1.0, 6.0, true},
        {"4 s old but 12 m of extrapolation", 3.0, 4.0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        const double v[3] = {row.speed, 0, 0};
        epoch(0, SOLQ_SINGLE, base, 0, nullptr);
        epoch(1, SOLQ_SINGLE, base, 1, v);  // static positions, a moving track
        const int count = rtk->smooth_count;
        double pos[3] = {base[0] + 2.0, base[1], base[2]};
        epoch(1 + row.age, SOLQ_SINGLE, pos, 0, nullptr, row.age);
        if (row.restart) {
            EXPECT_EQ(rtk->smooth_count, 1);
            expect_pos(pos);
        } else {
            // Averaged with the prediction, which moved by speed x age.
            EXPECT_EQ(rtk->smooth_count, count);
            const double prev = base[0] + row.speed / 2.0;  // after epoch 1: mean of 2
            const double pred = prev + row.speed * row.age;
            const double want_x = pos[0] / count + (1.0 - 1.0 / count) * pred;
            EXPECT_NEAR(rtk->sol.pos_vel[0], want_x, 1e-6);
        }
    }
}

TEST_F(TdcpSmoother, RestartsAfterTenSecondsWithoutAnAveragedPosition) {
    const double zero[3] = {0, 0, 0};
    epoch(0, SOLQ_SINGLE, base, 0, nullptr);
    epoch(1, SOLQ_SINGLE, base, 1, zero);
    ASSERT_EQ(rtk->smooth_count, 2);
    double pos[3] = {base[0], base[1] + 4.0, base[2]};
    epoch(12, SOLQ_SINGLE, pos, 1, zero);
    EXPECT_EQ(rtk->smooth_count, 1);
    expect_pos(pos);
}

TEST_F(TdcpSmoother, SecondCallForTheSameEpochChangesNothing) {
    const double zero[3] = {0, 0, 0};
    epoch(0, SOLQ_SINGLE, base, 0, nullptr);
    double pos[3] = {base[0] + 2.0, base[1], base[2]};
    epoch(1, SOLQ_SINGLE, pos, 1, zero);
    const double kept[3] = {rtk->smooth_pos[0], rtk->smooth_pos[1], rtk->smooth_pos[2]};
    double other[3] = {base[0] + 8.0, base[1], base[2]};
    epoch(1, SOLQ_SINGLE, other, 1, zero);
    EXPECT_EQ(rtk->smooth_count, 2);
    for (int i = 0; i < 3; i++) EXPECT_EQ(rtk->smooth_pos[i], kept[i]);
    expect_pos(kept);
}

// A smoother that never started has no position to carry: an epoch without
// single-point solution keeps its solution (no position at the earth's
// centre with single status).
TEST_F(TdcpSmoother, NeverStartedLeavesTheSolutionAlone) {
    const double d[3] = {0.1, 0.1, 0.1};
    const double dgps[3] = {base[0] + 1.0, base[1], base[2]};
    epoch(0, SOLQ_DGPS, dgps, 1, d);
    EXPECT_EQ(rtk->sol.status, SOLQ_DGPS);
    expect_pos(dgps);
    epoch(1, SOLQ_NONE, dgps, 1, d);
    EXPECT_EQ(rtk->sol.status, SOLQ_NONE);
    expect_pos(dgps);
    EXPECT_EQ(rtk->smooth_count, 0);
}

// A backward run: epochs in falling time, negative intervals. Averaging
// works as forward, and the stored velocity ages by the distance in time.
TEST_F(TdcpSmoother, BackwardRunAgesTheVelocityByDistanceInTime) {
    const double vel[3] = {0.5, 0.0, 0.0};
    const double disp[3] = {-0.5, 0.0, 0.0};  // interval -1 s
    double mean = 0.0;
    for (int k = 0; k < 5; k++) {
        double pos[3] = {base[0] - 0.5 * k + noise(k, 0), base[1], base[2]};
        mean += (noise(k, 0) - mean) / (k + 1);
        epoch(-k, SOLQ_SINGLE, pos, k == 0 ? 0 : 1, disp, -1.0);
    }
    EXPECT_EQ(rtk->smooth_count, 5);
    EXPECT_NEAR(rtk->sol.pos_vel[0], base[0] - 2.0 + mean, 1e-6);
    EXPECT_DOUBLE_EQ(rtk->sol.pos_vel[3], vel[0]);

    // 6 s further back without a displacement: stale, the next position restarts.
    double pos[3] = {base[0] - 5.0, base[1], base[2]};
    epoch(-10, SOLQ_SINGLE, pos, 0, nullptr, -6.0);
    EXPECT_EQ(rtk->smooth_count, 1);
    expect_pos(pos);
}

// ---------------------------------------------------------------- bad input

TEST(TdcpMalformed, EmptyOrBrokenEpochsGiveNoDisplacement) {
    auto rtk = std::make_unique<rtkctrl_t>();
    auto nav = std::make_unique<navdata_t>();
    rtk->sol.status = SOLQ_SINGLE;
    const double rr[3] = {-1641897.9362, -3664875.4882, 4939969.4461};
    for (int i = 0; i < 3; i++) rtk->sol.pos_vel[i] = rr[i];

    const gnsstime_t t = gnsstime_from_calendar({2007, 11, 20, 19, 0, 0});
    std::vector<satobs_t> cur(8), prev(8);
    const int sats[8] = {0, 173, 255, 2, 4, 9, 11, 12};  // out-of-range numbers first
    for (int i = 0; i < 8; i++) {
        for (auto* v : {&cur, &prev}) {
            satobs_t& o = (*v)[i];
            o.time = v == &cur ? gnsstime_add(t, 1.0) : t;
            o.sat = static_cast<uint8_t>(sats[i]);
            o.L[0] = 1.0e8;
            o.P[0] = 2.1e7;
            o.snr[0] = 200;
        }
    }
    double result[TDCP_RESULT_LEN];
    // No ephemerides: no satellite positions.
    EXPECT_EQ(tdcp_displacement(rtk.get(), cur.data(), 8, prev.data(), 8, nav.get(), result), 0);
    EXPECT_EQ(tdcp_displacement(rtk.get(), cur.data(), 0, prev.data(), 8, nav.get(), result), 0);
    EXPECT_EQ(tdcp_displacement(rtk.get(), cur.data(), 8, prev.data(), -3, nav.get(), result), 0);
    EXPECT_EQ(tdcp_displacement(rtk.get(), nullptr, 8, prev.data(), 8, nav.get(), result), 0);
    EXPECT_EQ(tdcp_displacement(rtk.get(), cur.data(), 8, prev.data(), 8, nullptr, result), 0);
    for (double v : result) EXPECT_EQ(v, 0.0);
    EXPECT_EQ(tdcp_index_by_sat(cur.data(), 8, 255), 2);
    EXPECT_EQ(tdcp_index_by_sat(cur.data(), 8, 5), -1);
    EXPECT_EQ(tdcp_index_by_sat(nullptr, 8, 5), -1);
}

}  // namespace
