// Integer ambiguity resolution of the relative filter on filter records set
// up by hand (position states and one L1 ambiguity per satellite, nothing
// else): which double differences are formed, the integer search and its
// ratio test against values worked out by hand and against a brute-force
// search written here, the conditions that refuse a fix, the trial
// exclusion of a satellite, fix and hold, and the validation of a fix.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/gnsstime.h"
#include "common/options.h"
#include "common/satellites.h"
#include "math/matrix.h"
#include "pos/relpos_internal.h"
#include "pos/rtkctrl.h"
#include "pos_test_support.h"

namespace {

using pos_test::Filter;

constexpr int GLO1 = SAT_BASE_GLO + 1, GLO2 = SAT_BASE_GLO + 2;

// Static, one frequency, no dynamics, troposphere or ionosphere states:
// the states are the position (3) and one ambiguity per satellite.
procopt_t ar_options() {
    procopt_t opt;
    opt.mode = POSMODE_STATIC;
    opt.nfreq = 1;
    opt.dynamics = 0;
    opt.iono_opt = IONOOPT_BROADCAST;
    opt.trop_opt = TROPOPT_SAASTAMOINEN;
    opt.glo_ar_mode = GLOARMODE_OFF;
    opt.ar_mode = ARMODE_CONTINUOUS;
    opt.ar_filter = 0;
    return opt;
}

struct Rec {
    explicit Rec(const procopt_t& opt = ar_options()) : f(opt) {
        EXPECT_EQ(f.rtk->nx_core, 3);
        for (int i = 0; i < 3; i++) {
            f.rtk->x[i] = pos_test::uofc::N1[i];
            P(i, i) = 1e-4;
        }
        f.rtk->sol.time = pos_test::gpst(2007, 11, 20, 19, 0, 0.0);
        f.rtk->tt = 1.0;
    }
    rtkctrl_t* operator->() { return f.rtk; }
    double& P(int i, int j) { return f.rtk->P[i + j * f.rtk->nx]; }
    int amb(int sat) { return rtk_ambiguity_index(f.rtk, sat, 0); }
    // A satellite tracked long enough, high in the sky, with float
    // ambiguity `a` (cycles) of variance `var`.
    satstate_t& sat(int s, double a, double var = 1e-3) {
        satstate_t& ss = f.rtk->sat_state[s - 1];
        ss.system = static_cast<uint8_t>(sat_to_system(s, nullptr));
        ss.valid[0] = ss.half_ok[0] = 1;
        ss.lock[0] = 5;
        ss.elevation = 0.8;
        f.rtk->x[amb(s)] = a;
        P(amb(s), amb(s)) = var;
        return ss;
    }
    std::string errors() const { return std::string(f.rtk->error_text, f.rtk->error_len); }
    void clear_errors() {
        f.rtk->error_len = 0;
        f.rtk->error_text[0] = '\0';
    }
    Filter f;
};

// ---------------------------------------------------------------- choice of pairs

TEST(DdAmbiguities, PairsEverySatelliteFitForAFixWithTheFirstOneOfItsSystem) {
    Rec r;
    r->opt.ar_elev_mask = 0.3;
    r.sat(2, 1.0).lock[0] = -1;                 // still waiting after a slip
    r.sat(3, 2.0).half_ok[0] = 0;               // half cycle unresolved: no reference
    r.sat(5, 3.0);                              // the reference
    r.sat(9, 4.0);
    r.sat(14, 5.0).elevation = 0.2;             // below the AR elevation mask
    r.sat(17, 6.0).slip[0] = SLIP_HALF_LLI;
    r.sat(21, 7.0).outlier_ar[0] = 1;
    r.sat(25, 8.0).valid[0] = 0;
    r.sat(28, 0.0);                             // no ambiguity state
    r.sat(30, 9.0);
    r.sat(GLO1, 10.0);
    r.sat(GLO2, 11.0);

    struct Case {
        int glo;
        std::vector<int> pairs;  // satellites: reference, other, ...
    } cases[] = {{0, {5, 9, 5, 30}}, {1, {5, 9, 5, 30, GLO1, GLO2}}};
    for (const Case& c : cases) {
        SCOPED_TRACE("glo=" + std::to_string(c.glo));
        std::vector<int> pairs(2 * r->nx);
        const int nb = ddmat_indexes(r.f.rtk, pairs.data(), 1, c.glo, 0);
        ASSERT_EQ(nb * 2, static_cast<int>(c.pairs.size()));
        for (int k = 0; k < 2 * nb; k++) EXPECT_EQ(pairs[k], r.amb(c.pairs[k])) << "entry " << k;
        auto state = [&](int s) { return static_cast<int>(r->sat_state[s - 1].fix_state[0]); };
        for (int s : {5, 9, 30}) EXPECT_EQ(state(s), FIXSTATE_FIXED) << s;
        for (int s : {2, 14, 17, 21}) EXPECT_EQ(state(s), FIXSTATE_FLOAT) << s;
        for (int s : {25, 28}) EXPECT_EQ(state(s), FIXSTATE_NONE) << s;
        EXPECT_EQ(state(GLO1), c.glo ? FIXSTATE_FIXED : FIXSTATE_FLOAT);
        EXPECT_EQ(state(GLO2), c.glo ? FIXSTATE_FIXED : FIXSTATE_FLOAT);
        for (int s = 1; s <= RTK_MAX_SAT; s++)
            EXPECT_EQ(r->sat_state[s - 1].is_reference, static_cast<int>(s == 5 || (c.glo && s == GLO1))) << s;
    }
}

// ---------------------------------------------------------------- integer search

// One double difference: reference 5 at 10.4, satellite 9 at -2.7 cycles,
// variances 0.02 each with covariance 0.01, so the double difference is
// 13.1 cycles with variance q = 0.02. By hand: integer 13, norms 0.1^2/q and
// 0.9^2/q, ratio 81; the position moves by -Qab (13.1 - 13) / q and its
// covariance loses Qab Qab' / q; bootstrapping succeeds with probability
// erf(0.5 / sqrt(2 q)) = 0.999593.
TEST(IntegerSearch, OneDoubleDifferenceGivesTheHandWorkedFix) {
    Rec r;
    r->opt.min_fix_sats = 2;
    r.sat(5, 10.4, 0.02);
    r.sat(9, -2.7, 0.02);
    r.P(r.amb(5), r.amb(9)) = r.P(r.amb(9), r.amb(5)) = 0.01;
    const double cref[3] = {0.004, 0.0, 0.002}, cother[3] = {-0.002, 0.003, 0.002};
    for (int i = 0; i < 3; i++) {
        r.P(i, r.amb(5)) = r.P(r.amb(5), i) = cref[i];
        r.P(i, r.amb(9)) = r.P(r.amb(9), i) = cother[i];
    }
    std::vector<double> bias(r->nx), xa(r->nx);
    ASSERT_EQ(resamb_LAMBDA(r.f.rtk, bias.data(), xa.data(), 1, 0, 0), 1) << r.errors();
    const double q = 0.02;
    EXPECT_DOUBLE_EQ(bias[0], 13.0);
    EXPECT_NEAR(r->sol.ratio, 81.0, 1e-3);
    EXPECT_NEAR(r->ar_norm, 0.01 / q, 1e-9);
    EXPECT_EQ(r->ar_count, 1);
    EXPECT_NEAR(r->ar_success, 0.999593, 1e-6);
    for (int i = 0; i < 3; i++) {
        const double qab = cref[i] - cother[i];
        EXPECT_NEAR(r->x_fixed[i], pos_test::uofc::N1[i] - qab * 0.1 / q, 1e-9) << i;
        EXPECT_NEAR(xa[i], r->x_fixed[i], 1e-12) << i;
        for (int j = 0; j < 3; j++) {
            const double qabj = cref[j] - cother[j];
            EXPECT_NEAR(r->P_fixed[i + 3 * j], (i == j ? 1e-4 : 0.0) - qab * qabj / q, 1e-15) << i << "," << j;
        }
    }
    // The fixed ambiguity of 9 is the reference's float less the integer.
    EXPECT_NEAR(xa[r.amb(9)], 10.4 - 13.0, 1e-12);
    EXPECT_DOUBLE_EQ(xa[r.amb(5)], 10.4);
    EXPECT_EQ(r->sat_state[4].lock[0], 6);
    EXPECT_EQ(r->sat_state[8].lock[0], 6);
}

// Inverse of a small symmetric matrix by Gauss-Jordan (test's own).
std::vector<double> inverse(std::vector<double> a, int n) {
    std::vector<double> inv(n * n, 0.0);
    for (int i = 0; i < n; i++) inv[i * n + i] = 1.0;
    for (int c = 0; c < n; c++) {
        const double d = a[c * n + c];
        for (int k = 0; k < n; k++) {
            a[c * n + k] /= d;
            inv[c * n + k] /= d;
        }
        for (int r = 0; r < n; r++) {
            if (r == c) continue;
            const double f = a[r * n + c];
            for (int k = 0; k < n; k++) {
                a[r * n + k] -= f * a[c * n + k];
                inv[r * n + k] -= f * inv[c * n + k];
            }
        }
    }
    return inv;
}

// Three double differences of strongly correlated floats: the best and
// second-best integer vectors and their norms from every integer vector
// within two cycles of the rounded floats.
TEST(IntegerSearch, ThreeDoubleDifferencesAgreeWithABruteForceSearch) {
    Rec r;
    const int sats[4] = {3, 8, 16, 22};
    const double a[4] = {7.31, 2.12, -4.55, 12.93};
    for (int k = 0; k < 4; k++) r.sat(sats[k], a[k], 0.05 + 0.01 * k);
    // Correlations between the undifferenced ambiguities.
    r.P(r.amb(8), r.amb(16)) = r.P(r.amb(16), r.amb(8)) = 0.035;
    r.P(r.amb(16), r.amb(22)) = r.P(r.amb(22), r.amb(16)) = -0.02;
    r.P(r.amb(3), r.amb(22)) = r.P(r.amb(22), r.amb(3)) = 0.01;
    const int n = 3;
    std::vector<double> y(n), Q(n * n);
    for (int i = 0; i < n; i++) {
        y[i] = a[0] - a[i + 1];
        for (int j = 0; j < n; j++) {
            const int r0 = r.amb(sats[0]), ri = r.amb(sats[i + 1]), rj = r.amb(sats[j + 1]);
            Q[i * n + j] = r.P(r0, r0) - r.P(r0, rj) - r.P(ri, r0) + r.P(ri, rj);
        }
    }
    const std::vector<double> W = inverse(Q, n);
    double best[2] = {1e99, 1e99};
    int arg[2][3] = {};
    for (int i0 = -2; i0 <= 2; i0++)
        for (int i1 = -2; i1 <= 2; i1++)
            for (int i2 = -2; i2 <= 2; i2++) {
                const int z[3] = {static_cast<int>(std::lround(y[0])) + i0, static_cast<int>(std::lround(y[1])) + i1,
                                  static_cast<int>(std::lround(y[2])) + i2};
                double s = 0.0;
                for (int i = 0; i < n; i++)
                    for (int j = 0; j < n; j++) s += (y[i] - z[i]) * W[i * n + j] * (y[j] - z[j]);
                if (s < best[0]) {
                    best[1] = best[0];
                    std::memcpy(arg[1], arg[0], sizeof arg[0]);
                    best[0] = s;
                    std::memcpy(arg[0], z, sizeof z);
                } else if (s < best[1]) {
                    best[1] = s;
                    std::memcpy(arg[1], z, sizeof z);
                }
            }
    const double ratio = best[1] / best[0];
    r->opt.ar_thres[0] = 1.0;
    std::vector<double> bias(r->nx), xa(r->nx);
    ASSERT_EQ(resamb_LAMBDA(r.f.rtk, bias.data(), xa.data(), 1, 0, 0), 3) << r.errors();
    for (int i = 0; i < n; i++) EXPECT_EQ(bias[i], arg[0][i]) << i;
    EXPECT_NEAR(r->ar_norm, best[0], 1e-9 * best[0]);
    EXPECT_NEAR(r->sol.ratio, ratio, 1e-4 * ratio);
    std::printf("brute force: integers %d %d %d, norms %.4f %.4f, ratio %.3f\n", arg[0][0], arg[0][1], arg[0][2],
                best[0], best[1], ratio);

    // The same search with the threshold just above its ratio is no fix.
    r->opt.ar_thres[0] = ratio * 1.01;
    EXPECT_EQ(resamb_LAMBDA(r.f.rtk, bias.data(), xa.data(), 1, 0, 0), 0);
    EXPECT_NEAR(r->sol.ratio, ratio, 1e-4 * ratio) << "the ratio of a refused search is still reported";
    EXPECT_NE(r.errors().find("ambiguity validation failed"), std::string::npos) << r.errors();
}

// What refuses a fix, and what does not, on four satellites with floats
// 0.05 cycles from the integers (ratio well above 3).
TEST(IntegerSearch, RefusesAFixWhenTheSetUpDoesNotAllowOne) {
    struct Case {
        const char* name;
        void (*setup)(Rec&);
        int want;           // return value
        const char* error;  // in the error text, null none
    } cases[] = {
        {"good floats", [](Rec&) {}, 3, nullptr},
        {"resolution off", [](Rec& r) { r->opt.ar_mode = ARMODE_OFF; }, 0, nullptr},
        {"code-differential mode", [](Rec& r) { r->opt.mode = POSMODE_DGPS; }, 0, nullptr},
        {"ratio threshold below 1", [](Rec& r) { r->opt.ar_thres[0] = 0.9; }, 0, nullptr},
        {"position variance too large",
         [](Rec& r) {
             for (int i = 0; i < 3; i++) r.P(i, i) = 1.2;  // limit 1 m^2
         },
         0, "position variance too large"},
        {"fewer double differences than asked", [](Rec& r) { r->opt.min_fix_sats = 5; }, -1,
         "not enough valid double-differences"},
        {"one float 0.45 cycles off", [](Rec& r) { r->x[r.amb(9)] += 0.45; },
         0, "ambiguity validation failed"},
        {"floats exactly on the integers", [](Rec& r) {
             for (int s : {5, 9, 14}) r->x[r.amb(s)] = std::round(r->x[r.amb(s)]);
             r->x[r.amb(2)] = 20.0;
         },
         0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rec r;
        r.sat(2, 20.05, 1e-3);
        r.sat(5, 3.0, 1e-3);
        r.sat(9, -7.0, 1e-3);
        r.sat(14, 11.0, 1e-3);
        c.setup(r);
        std::vector<double> bias(r->nx), xa(r->nx);
        EXPECT_EQ(resamb_LAMBDA(r.f.rtk, bias.data(), xa.data(), 1, 0, 0), c.want) << r.errors();
        if (c.want > 0) {
            // Floats 0.05 off on equal variances: ratio well beyond 3, capped at 999.9.
            EXPECT_GT(r->sol.ratio, 3.0f);
            EXPECT_LE(r->sol.ratio, 999.9f);
            for (int i = 0; i < 3; i++) EXPECT_EQ(bias[i], std::round(20.05 - r->x[r.amb(i == 0 ? 5 : i == 1 ? 9 : 14)]));
        } else {
            EXPECT_EQ(r->ar_success, 0.0) << "a refused search has no success rate";
        }
        if (c.error) {
            EXPECT_NE(r.errors().find(c.error), std::string::npos) << r.errors();
        }
    }
}

TEST(IntegerSearch, ARatioBeyondItsCapIsReportedAtTheCap) {
    Rec r;
    r->opt.min_fix_sats = 2;
    r.sat(5, 4.0, 1e-3);
    r.sat(9, 1.0001, 1e-3);  // 0.0001 cycles off: ratio 0.9999^2 / 0.0001^2
    std::vector<double> bias(r->nx), xa(r->nx);
    EXPECT_EQ(resamb_LAMBDA(r.f.rtk, bias.data(), xa.data(), 1, 0, 0), 1) << r.errors();
    EXPECT_FLOAT_EQ(r->sol.ratio, 999.9f);
}

// ---------------------------------------------------------------- trial exclusion

// Six satellites, one of them (the fourth) half a cycle off: every search
// with it fails the ratio test. Epoch after epoch the next candidate is
// left out on trial until the search without satellite 11 fixes; the
// satellites tried before get their lock counts back, 11 stays out.
TEST(TrialExclusion, LeavesOutOneSatelliteAfterAnotherUntilTheRatioPasses) {
    Rec r;
    r->opt.min_drop_sats = 5;
    const int sats[6] = {1, 4, 7, 11, 18, 23};
    const double a[6] = {5.02, -3.01, 8.97, 2.5, -6.03, 1.01};
    for (int k = 0; k < 6; k++) r.sat(sats[k], a[k], 1e-3);
    std::vector<double> bias(r->nx), xa(r->nx);
    int epochs = 0, nb = 0;
    for (; epochs < 6 && nb <= 0; epochs++) {
        nb = numsatforAR(r.f.rtk, bias.data(), xa.data(), sats, 1, 6);
        for (int k = 0; k < 6 && nb <= 0; k++) EXPECT_EQ(r->sat_state[sats[k] - 1].lock[0], 5) << "restored";
    }
    EXPECT_EQ(epochs, 4) << "the fourth candidate is the bad one";
    EXPECT_EQ(nb, 4);
    EXPECT_GE(r->sol.ratio, 3.0f);
    EXPECT_EQ(r->sat_state[10].lock[0], -r->opt.min_fix) << "satellite 11 stays out";
    EXPECT_EQ(r->sat_state[10].fix_state[0], FIXSTATE_FLOAT);
    EXPECT_FLOAT_EQ(r->sol.prev_ratio2, r->sol.ratio);
    // Without enough satellites for the exclusion step nothing is tried.
    Rec few;
    few->opt.min_drop_sats = 7;
    for (int k = 0; k < 6; k++) few.sat(sats[k], a[k], 1e-3);
    for (int e = 0; e < 5; e++) EXPECT_EQ(numsatforAR(few.f.rtk, bias.data(), xa.data(), sats, 1, 6), 0);
    for (int k = 0; k < 6; k++) EXPECT_EQ(few->sat_state[sats[k] - 1].lock[0], 5);
}

// ---------------------------------------------------------------- fix and hold

// Reference 5 without variance, 9 and 14 with q = 0.01 each, held with
// variance r = 0.001: each double difference y moves to y + q/(q+r)(F - y)
// and keeps variance q r / (q + r).
TEST(Hold, PullsTheFloatDoubleDifferencesOntoTheIntegers) {
    struct Case {
        int ar_mode, min_hold_sats;
        double hold_elev;  // rad
        bool held9, held14;
    } cases[] = {
        {ARMODE_FIX_AND_HOLD, 3, 0.0, true, true},
        {ARMODE_FIX_AND_HOLD, 5, 0.0, false, false},  // two double differences of the four asked
        {ARMODE_CONTINUOUS, 5, 0.0, true, true},       // the count applies to fix and hold only
        {ARMODE_FIX_AND_HOLD, 2, 0.5, true, false},    // 14 below the hold elevation mask
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.ar_mode) + "/" + std::to_string(c.min_hold_sats) + "/" +
                     std::to_string(c.hold_elev));
        Rec r;
        r->opt.ar_mode = c.ar_mode;
        r->opt.min_hold_sats = c.min_hold_sats;
        r->opt.hold_elev_mask = c.hold_elev;
        r.sat(5, 10.0, 0.0);
        r.sat(9, 2.2, 0.01);
        r.sat(14, -4.9, 0.01).elevation = 0.4;
        for (int s : {5, 9, 14}) r->sat_state[s - 1].fix_state[0] = FIXSTATE_FIXED;
        std::vector<double> xa(r->x, r->x + r->nx);
        xa[r.amb(9)] = 10.0 - 8.0;    // integer double difference 8 (float 7.8)
        xa[r.amb(14)] = 10.0 - 15.0;  // 15 (float 14.9)
        holdamb(r.f.rtk, xa.data());
        const double q = 0.01, rv = 0.001, g = q / (q + rv);
        auto dd = [&](int s) { return r->x[r.amb(5)] - r->x[r.amb(s)]; };
        EXPECT_NEAR(dd(9), c.held9 ? 7.8 + g * 0.2 : 7.8, 1e-9);
        EXPECT_NEAR(dd(14), c.held14 ? 14.9 + g * 0.1 : 14.9, 1e-9);
        EXPECT_NEAR(r.P(r.amb(9), r.amb(9)), c.held9 ? q * rv / (q + rv) : q, 1e-12);
        EXPECT_DOUBLE_EQ(r->x[r.amb(5)], 10.0);
        EXPECT_EQ(r->hold_done, c.held9 ? 1 : 0);
        if (c.hold_elev > 0.0) {
            EXPECT_EQ(r->sat_state[13].fix_state[0], FIXSTATE_FIXED);
        }
        if (c.held9) {
            EXPECT_EQ(r->sat_state[8].fix_state[0], FIXSTATE_HELD);
        }
    }
}

// ---------------------------------------------------------------- validation

// A fixed epoch of five satellites on two frequencies (four double
// differences against satellite 2 on each): directions of a sky over
// Calgary, every phase double difference 1 cm sigma (5e-5 m^2 per
// satellite term), the fixed states' residuals as set by each case,
// success rate 0.99.
struct Validation {
    static constexpr int SATS[5] = {2, 6, 13, 19, 27};
    // Unit vectors receiver to satellite (east, north, up rotated to no
    // frame in particular: the test needs a geometry, not a place).
    static constexpr double E[5][3] = {{0.0, 0.1, 0.995},
                                       {0.6, 0.3, 0.742},
                                       {-0.7, 0.2, 0.685},
                                       {0.1, -0.8, 0.592},
                                       {-0.3, 0.9, 0.316}};
    Validation() {
        for (int k = 0; k < 5; k++) r.sat(SATS[k], 0.0).fix_state[0] = r.sat(SATS[k], 0.0).fix_state[1] = FIXSTATE_FIXED;
        r->ar_count = 8;
        r->ar_success = 0.99;
        rows.level_ok = true;
        for (int f = 0; f < 2; f++)
            for (int k = 1; k < 5; k++) {
                vflg.push_back(dd_flag(SATS[0], SATS[k], DDTYPE_PHASE, f));
                v.push_back(0.0);
                rows.row.push_back(static_cast<int>(v.size()) - 1);
                rows.ref.push_back(SATS[0]);
                rows.sat.push_back(SATS[k]);
                rows.freq.push_back(f);
                for (int i = 0; i < 3; i++) rows.H.push_back(-E[0][i] + E[k][i]);
                rows.var_ref.push_back(5e-5);
                rows.var_own.push_back(5e-5);
            }
    }
    // Residuals of fixed states that lie d (m) from the phases' own
    // position (which is then the fixed states' minus d), plus noise of
    // +-1 mm.
    void offset(double dx, double dy, double dz) {
        const double d[3] = {dx, dy, dz};
        for (size_t a = 0; a < v.size(); a++) {
            v[a] = (a % 2 ? 0.001 : -0.001);
            for (int i = 0; i < 3; i++) v[a] -= rows.H[3 * a + i] * d[i];
        }
    }
    int validate() {
        r.clear_errors();
        std::vector<double> xa(r->x, r->x + r->nx);
        return fix_validated(r.f.rtk, xa.data(), v.data(), vflg.data(), static_cast<int>(v.size()), rows, &culprit);
    }
    Rec r;
    std::vector<double> v;
    std::vector<int> vflg;
    fixrows_t rows;
    int culprit = -1;
};

// Each condition either side of its limit; a refusal names its reason and,
// where the phases do not fit, the row of the largest residual. A fixed
// position some centimetres from the phases' own is no concern (the fit
// takes it), one satellite's wrong integer is, also where it is small.
// Each epoch is judged on its own: after a refusal the next epoch with the
// same integers is accepted as soon as it meets the conditions.
TEST(FixValidation, AcceptsWhatTheEpochSupportsAndForgetsItsRefusals) {
    struct Case {
        const char* name;
        void (*setup)(Validation&);
        const char* refusal;  // null: accepted
        int culprit;          // satellite of the row named, -1 none, -2 any
    } cases[] = {
        {"as set up", [](Validation&) {}, nullptr, -1},
        {"success rate 0.95", [](Validation& g) { g.r->ar_success = 0.95; }, nullptr, -1},
        {"success rate 0.94", [](Validation& g) { g.r->ar_success = 0.94; }, "success rate 0.9400 of 8 integers", -1},
        {"fixed position 5 cm off the phases' own", [](Validation& g) { g.offset(0.03, -0.02, 0.03); }, nullptr, -1},
        // One cycle (19 cm) on satellite 27's L1: the fit leaves much of it
        // to the other rows, but the normalised residuals find it.
        {"satellite 27 one L1 cycle off", [](Validation& g) { g.v[3] += 0.19; }, "fixed phases do not fit", 27},
        // Residuals of 2.5 sigma on every row: chi-square 31 of 5 degrees
        // of freedom (limit 20.5).
        {"all residuals 2.5 sigma",
         [](Validation& g) {
             for (size_t a = 0; a < g.v.size(); a++) g.v[a] = (a % 3 ? 0.035 : -0.035);
         },
         "fixed phases do not fit", -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Validation g;
        c.setup(g);
        EXPECT_EQ(g.validate(), c.refusal ? 0 : 1) << g.r.errors();
        if (c.culprit >= 0) {
            ASSERT_GE(g.culprit, 0);
            EXPECT_EQ(dd_flag_sat(g.vflg[g.culprit]), c.culprit);
        }
        if (c.culprit == -1) {
            EXPECT_EQ(g.culprit, -1);
        }
        if (c.refusal) {
            EXPECT_NE(g.r.errors().find(c.refusal), std::string::npos) << g.r.errors();
            EXPECT_EQ(g.validate(), 0) << "the same epoch again";
            // The next epoch supports the same integers: accepted.
            Validation next;
            next.r.f.rtk->phase_level = g.r->phase_level;
            EXPECT_EQ(next.validate(), 1) << next.r.errors();
        }
    }
}

// The fixed phases' own position: its covariance from their geometry and
// variances, and its offset from the fixed states, for the fixed solution
// the epoch reports; the fit of an accepted fix moves the run's phase
// level towards the measured one (a twentieth of the way per epoch).
TEST(FixValidation, GivesThePositionOfTheFixedPhasesAndMeasuresThePhaseLevel) {
    Validation g;
    g.offset(0.03, -0.02, 0.03);
    ASSERT_EQ(g.validate(), 1) << g.r.errors();
    ASSERT_EQ(g.r->fix_cov_set, 1);
    EXPECT_NEAR(g.r->fix_dx[0], -0.03, 2e-3);
    EXPECT_NEAR(g.r->fix_dx[1], 0.02, 2e-3);
    EXPECT_NEAR(g.r->fix_dx[2], -0.03, 2e-3);
    // The covariance by hand: (H' W H)^-1 of the eight rows, W the inverse
    // of the block covariance (reference term 5e-5 shared within a
    // frequency, 5e-5 own).
    std::vector<double> C(64, 0.0);
    for (int a = 0; a < 8; a++)
        for (int b = 0; b < 8; b++) C[a + 8 * b] = (a / 4 == b / 4 ? 5e-5 : 0.0) + (a == b ? 5e-5 : 0.0);
    ASSERT_EQ(matrix_inverse(C.data(), 8), 0);
    double N[9] = {};
    for (int a = 0; a < 8; a++)
        for (int b = 0; b < 8; b++)
            for (int i = 0; i < 3; i++)
                for (int j = 0; j < 3; j++) N[i + 3 * j] += g.rows.H[3 * a + i] * C[a + 8 * b] * g.rows.H[3 * b + j];
    ASSERT_EQ(matrix_inverse(N, 3), 0);
    for (int k = 0; k < 9; k++) EXPECT_NEAR(g.r->fix_cov[k], N[k], 1e-9 + 1e-6 * std::fabs(N[k])) << k;
    // The first fit sets the run's phase level to what it measured (later
    // ones move it a twentieth of the way): residuals of 1 mm against 1 cm
    // sigma, far below the model; at least the level's floor, 0.05.
    EXPECT_DOUBLE_EQ(g.r->phase_level, 0.05);
    // A candidate whose phases do not fit raises the level (where the
    // integers are right the model was too tight; where they are wrong,
    // a higher level errs on the safe side).
    Validation h;
    h.v[3] += 0.19;
    ASSERT_EQ(h.validate(), 0);
    EXPECT_GT(h.r->phase_level, 1.0);
}

// The base data's share of the fixed position's error goes through the
// same least squares: none without base terms, the whole covariance where
// the base terms are all of the rows' variances, a share of it in
// proportion to their share (what labels a moving rover's fix).
TEST(FixValidation, GivesTheBaseDatasShareOfTheFixedPositionsError) {
    for (const double share : {0.0, 0.5, 1.0}) {
        SCOPED_TRACE(share);
        Validation g;
        g.offset(0.0, 0.0, 0.0);
        for (size_t a = 0; a < g.rows.row.size(); a++) {
            g.rows.base_ref.push_back(share * g.rows.var_ref[a]);
            g.rows.base_own.push_back(share * g.rows.var_own[a]);
        }
        ASSERT_EQ(g.validate(), 1) << g.r.errors();
        ASSERT_EQ(g.r->fix_cov_set, 1);
        const double whole = g.r->fix_cov[0] + g.r->fix_cov[4] + g.r->fix_cov[8];
        EXPECT_NEAR(g.r->fix_base_sigma, std::sqrt(share * whole), 1e-6 * std::sqrt(whole));
    }
}

}  // namespace
