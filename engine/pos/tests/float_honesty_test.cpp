// Float solutions whose sigmas tell the truth, and combined runs that keep
// the fixes of both passes: the UofC rover stands still on its pillar, so
// every epoch of a run, fixed or float, is checked against the independent
// baseline of pos_test::uofc (good to 1-2 mm, far inside any float sigma);
// the KRVR pole, carried around the KREF tripod, against the independent
// kinematic solution of pos_test::krvr at its epochs with every integer
// fixed. Runs over the files and over copies made by the shared variant
// tool (thinned, or with gaps as a lossy link leaves them): forward,
// backward and combined. The floats of a static combined run claim no more
// than the data hold: none has a smaller sigma than the forward pass's last
// float.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "common/options.h"
#include "common/satellites.h"
#include "geo/constants.h"
#include "geo/coordinates.h"
#include "pos_test_support.h"
#include "test_data.h"

namespace {

namespace uofc = pos_test::uofc;
using pos_test::XyzLine;

struct Case {
    const char* name;
    int rover_every, base_every;  // s, copies of the files with --every; 0 the file as it is
    int mode, ar_mode;
    int solution_types;  // 3: forward, backward and combined; 2: forward and backward
    // Least share of the float epochs beyond 1 sigma on the axis with the
    // most (Gaussian errors: 32 %): sigmas several times too large fail it.
    double min_beyond_1;
    bool krvr = false;                 // KRVR against KREF, else the UofC 2007 pair
    const char* rover_args = nullptr;  // further variant of the rover's file
    // The forward pass's fixed epochs within 5 cm too (KRVR's are not:
    // where they rest on a few satellites high in the sky right after the
    // low ones slipped their heights lie 5-9 cm off at sigmas of 4-5 cm;
    // see receiver_tags_test.cpp).
    bool forward_fixes_held = true;
    const char* base_args = nullptr;  // further variant of the base's file
    // Least share of the forward pass's fixed epochs that the backward
    // pass fixes (0: not checked).
    double min_backward_share = 0.0;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// For Gaussian errors with honest sigmas about 1 % of the float epochs lie
// beyond 3 sigma on one of east, north and up; errors that stay for minutes
// (multipath, the base's wander) make a run's share come out above or
// below that. At most 5 % in every run with at least 20 float epochs.
constexpr double MAX_BEYOND = 0.05;
constexpr int MIN_FLOATS = 20;

// With honest sigmas 32 % of the float epochs lie beyond 1 sigma on an
// axis; at least 12 % on the axis with the most, so that sigmas 1.5 times
// too large fail (P(|z| > 1.55) = 0.12) while a run whose errors stay for
// minutes, a few independent samples, still passes. It means something
// where the floats are many stretches of the run, not one: the float
// epochs of a 1 Hz rover against a thinned base (mostly fixed epochs whose
// base data leave their position too uncertain for the fix label: their
// sigmas are those of the fixed phases with the base's wander, which must
// not be a margin many times the error), the 15 s copies' floats, and
// the floats of KRVR's log with gaps. Not where the floats are the first
// minute before the first fix (fix and hold: one stretch of errors shared
// over minutes), nor for a static float, one position whose error is a
// single draw shared by the whole run. A kinematic run of the pillars
// without ambiguity resolution should meet it (every epoch float, its
// error moving with the geometry over the half hour) but does not yet:
// its floats' sigmas are several times their errors, the 1 Hz pair's at
// most 0.31 / 1.00 / 1.18 of their sigma (east, north, up) forward, 0.42 /
// 0.69 / 0.49 backward (RMS 0.08-0.60), 0-3 % of the epochs beyond 1
// sigma on the axis with the most; against the 30 s base at most 0.46 /
// 1.31 / 1.70 forward, 0.57 / 1.23 / 0.80 backward. The pillars' static
// floats show the same (RMS 0.15 east): the float states' model weighs
// the pillars' phases for more error than they have.
constexpr double MIN_BEYOND_1 = 0.12;

// A static run's position does not move: no float of its combined run can
// know it better than the forward pass's last float, which has seen every
// epoch (the backward pass continues from that state and sees them again).
// Sigmas are compared per axis, to the rounding of the written ones.
constexpr double MIN_STATIC_SIGMA_SHARE = 0.97;

const Case CASES[] = {
    {"1 Hz rover, 30 s base, kinematic", 0, 30, POSMODE_KINEMATIC, ARMODE_CONTINUOUS, 3, MIN_BEYOND_1},
    {"1 Hz rover, 15 s base, kinematic", 0, 15, POSMODE_KINEMATIC, ARMODE_CONTINUOUS, 3, MIN_BEYOND_1},
    {"15 s rover and base, kinematic", 15, 15, POSMODE_KINEMATIC, ARMODE_CONTINUOUS, 3, MIN_BEYOND_1},
    {"15 s rover, 30 s base, kinematic", 15, 30, POSMODE_KINEMATIC, ARMODE_CONTINUOUS, 3, MIN_BEYOND_1},
    {"1 Hz pair, kinematic, fix and hold", 0, 0, POSMODE_KINEMATIC, ARMODE_FIX_AND_HOLD, 3, 0.0},
    // Without ambiguity resolution every epoch is float.
    {"1 Hz pair, kinematic float", 0, 0, POSMODE_KINEMATIC, ARMODE_OFF, 3, 0.0},
    {"1 Hz rover, 30 s base, kinematic float", 0, 30, POSMODE_KINEMATIC, ARMODE_OFF, 3, 0.0},
    // A static float accumulates every epoch's phases into one position;
    // combined, no float may claim more than the forward pass's last one,
    // which holds all the data.
    {"1 Hz pair, static float", 0, 0, POSMODE_STATIC, ARMODE_OFF, 3, 0.0},
    // A log over a lossy link: runs of 0-31 epochs lost after each kept one
    // (the variant tool's --drop 7, 188 of 811 epochs kept), and with them
    // the records that carried the receiver's loss-of-lock flags.
    {"KRVR with gaps, kinematic", 0, 0, POSMODE_KINEMATIC, ARMODE_CONTINUOUS, 3, MIN_BEYOND_1, true, "--drop 7", false},
    // Both receivers single-frequency (the variant tool's --l1only 1: every
    // observation of the second frequency blanked): the phases have no
    // geometry-free test, and a fading signal's phase that is a few
    // centimetres off for an epoch, or slips, meets only the fits. Most
    // of its floats are fixes written float (a phase the fit cannot check,
    // a position the fixed phases tell no better than 5 cm) at the float's
    // sigma: backward, half of them within 5 cm at 3D sigmas beyond 10 cm.
    // Those sigmas being too large is an open fault, not checked here (the
    // backward pass has 11.7 % beyond 1 sigma).
    {"KRVR and KREF on L1 alone, kinematic", 0, 0, POSMODE_KINEMATIC, ARMODE_CONTINUOUS, 3, 0.0, true,
     "--l1only 1", true, "--l1only 1"},
    // The UofC pillars on L1 alone (both files --l1only 1): the backward
    // pass starts where the forward one ends, with the same data, and must
    // fix as readily (at least 80 % of the forward pass's fixes), every
    // fix within 5 cm; its floats are not yet held to the 1-sigma share.
    {"1 Hz pair on L1 alone, kinematic", 0, 0, POSMODE_KINEMATIC, ARMODE_CONTINUOUS, 3, 0.0, false, "--l1only 1",
     true, "--l1only 1", 0.8},
};

class FloatHonesty : public ::testing::TestWithParam<Case> {};

// The KRVR runs' options: GPS L1/L2, the row's ambiguity resolution, 15
// degrees, no signal-strength mask, TRMR8_GNSS NONE at both receivers with
// antenna heights 0, KREF at the README's position, no code smoothing.
procopt_t krvr_options(const Case& c, int solution_type) {
    procopt_t popt;
    popt.mode = c.mode;
    popt.solution_type = solution_type;
    popt.smoothing = SMOOTHING_OFF;
    popt.nfreq = 2;
    popt.elevation_mask = 15.0 * M_PI / 180.0;
    popt.ref_pos = 0;
    for (int i = 0; i < 2; i++) std::snprintf(popt.ant_type[i], OPT_TEXT_LEN, "TRMR8_GNSS      NONE");
    const std::vector<double> base = pos_test::krvr::kref_readme();
    for (int i = 0; i < 3; i++) popt.base_pos[i] = base[i];
    return popt;
}

// Error of a KRVR solution against the independent kinematic solution,
// east/north/up of the tripod (m), and the variances of those components
// (m^2); false at an epoch the independent solution does not fix.
bool krvr_enu_error(const XyzLine& l, double* err, double* var) {
    const auto& truth = pos_test::krvr::truth();
    const auto it = truth.find(std::lround(l.tow));
    if (it == truth.end()) return false;
    static const std::vector<double> base = pos_test::krvr::kref_readme();
    const double lat = std::atan2(base[2], std::hypot(base[0], base[1]) * (1.0 - 0.00669437999014));
    const double lon = std::atan2(base[1], base[0]);
    const double frame[3][3] = {{-std::sin(lon), std::cos(lon), 0.0},
                                {-std::sin(lat) * std::cos(lon), -std::sin(lat) * std::sin(lon), std::cos(lat)},
                                {std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)}};
    for (int a = 0; a < 3; a++) {
        err[a] = var[a] = 0.0;
        for (int i = 0; i < 3; i++) {
            err[a] += frame[a][i] * (l.xyz[i] - base[i] - it->second[i]);
            for (int j = 0; j < 3; j++) var[a] += frame[a][i] * l.cov[i][j] * frame[a][j];
        }
    }
    return true;
}

TEST_P(FloatHonesty, FloatsWithinTheirSigmasAndFixesKeptWhenCombined) {
    const Case& c = GetParam();
    const std::string dir = c.krvr ? pos_test::krvr::DIR : uofc::DIR;
    VEXAL_DATA_FILE(rover, dir + (c.krvr ? "KRVR0200.08o" : "nw2_3240.07o"));
    VEXAL_DATA_FILE(base, dir + (c.krvr ? "KREF0200.08o" : "nw1_3240.07o"));
    VEXAL_DATA_FILE(nav, dir + (c.krvr ? "KREF0200.08n" : "nw1_3240.07n"));
    VEXAL_DATA_FILE(atx, "precise/antex/igs05_1627_I05.ATX");
    const std::string tool = uofc::variant_tool();
    ::vexal::testing::TempDir tmp;
    std::string r = rover, b = base;
    if (c.rover_every || c.base_every || c.rover_args || c.base_args) {
        if (tool.empty()) GTEST_SKIP() << "rinex2_variant.py or /usr/bin/python3 not found beside the data folder";
        if (c.rover_every)
            ASSERT_TRUE(uofc::make_variant(tool, rover, r = tmp.file("r.07o"), "--every " + std::to_string(c.rover_every)));
        if (c.base_every)
            ASSERT_TRUE(uofc::make_variant(tool, base, b = tmp.file("b.07o"), "--every " + std::to_string(c.base_every)));
        if (c.rover_args) ASSERT_TRUE(uofc::make_variant(tool, rover, r = tmp.file("r.obs"), c.rover_args));
        if (c.base_args) ASSERT_TRUE(uofc::make_variant(tool, base, b = tmp.file("b.obs"), c.base_args));
    }
    std::vector<std::string> files = {r, b, nav};
    if (c.krvr) {
        ASSERT_GT(pos_test::krvr::truth().size(), 600u)
            << "epochs with every integer fixed from testing/truth/uofc_kinematic.py";
        for (const char* n : {"KRVR0200.08n", "NW1_0200.08n"}) files.push_back(::vexal::testing::data_path(dir + n));
    }
    const char* names[3] = {"forward", "backward", "combined"};
    int fixed[3] = {0, 0, 0};
    size_t epochs = 0;
    double last_float_var[3] = {0.0, 0.0, 0.0};  // forward pass's last float, east/north/up
    for (int t = 0; t < c.solution_types; t++) {
        SCOPED_TRACE(names[t]);
        procopt_t popt = c.krvr ? krvr_options(c, t) : uofc::options(c.mode, t);
        popt.navsys = SYS_GPS;
        popt.ar_mode = c.ar_mode;
        popt.snr_mask.enabled[0] = popt.snr_mask.enabled[1] = 0;
        popt.interp_ref = 1;  // as the post-processing service runs it
        auxfileopt_t fopt;
        std::snprintf(fopt.rcv_antenna, OPT_PATH_LEN, "%s", atx.c_str());
        const auto lines = pos_test::run_driver(files, popt, fopt, tmp.file(std::string(names[t]) + ".pos"));
        ASSERT_FALSE(lines.empty());
        epochs = std::max(epochs, lines.size());
        int floats = 0, beyond = 0, wrong = 0, overclaiming = 0;
        int axis_beyond[3][3] = {};  // [k - 1][axis]: float epochs beyond k sigma on east, north, up
        double worst = 0.0, least_share = HUGE_VAL;  // least float sigma / the forward's last float's
        for (const XyzLine& l : lines) {
            fixed[t] += l.q == 1;
            // KRVR's epochs are checked where the independent solution
            // has them.
            double err[3], var[3];
            if (!c.krvr) {
                uofc::truth_enu_error(l, err, var);
            } else if (!krvr_enu_error(l, err, var)) {
                continue;
            }
            if (l.q == 1) {
                const double d = std::sqrt(err[0] * err[0] + err[1] * err[1] + err[2] * err[2]);
                worst = std::max(worst, d);
                wrong += d > 0.05;
            } else if (l.q == 2) {
                floats++;
                bool out = false;
                for (int a = 0; a < 3; a++) out = out || err[a] * err[a] > 9.0 * var[a];
                beyond += out;
                for (int k = 1; k <= 3; k++)
                    for (int a = 0; a < 3; a++) axis_beyond[k - 1][a] += err[a] * err[a] > k * k * var[a];
                if (t == 0) std::copy(var, var + 3, last_float_var);
                if (t == 2 && c.mode == POSMODE_STATIC) {
                    bool over = false;
                    for (int a = 0; a < 3; a++) {
                        const double share = std::sqrt(var[a] / last_float_var[a]);
                        least_share = std::min(least_share, share);
                        over = over || share < MIN_STATIC_SIGMA_SHARE;
                    }
                    overclaiming += over;
                }
            }
        }
        if (t == 2 && c.mode == POSMODE_STATIC) {
            ASSERT_GT(last_float_var[0], 0.0) << "the forward pass has no float";
            EXPECT_EQ(overclaiming, 0) << "combined float epochs with a sigma below the forward pass's last float's "
                                          "(least "
                                       << least_share << " of it)";
            std::printf("%-40s %-8s least float sigma %.3f of the forward pass's last float's\n", c.name, names[t],
                        least_share);
        }
        if (t != 0 || c.forward_fixes_held)
            EXPECT_EQ(wrong, 0) << "fixed epochs more than 5 cm off the truth (worst " << worst << " m)";
        if (floats >= MIN_FLOATS) {
            EXPECT_LE(beyond, MAX_BEYOND * floats) << beyond << " of " << floats << " float epochs beyond 3 sigma";
            const int most = std::max({axis_beyond[0][0], axis_beyond[0][1], axis_beyond[0][2]});
            EXPECT_GE(most, c.min_beyond_1 * floats)
                << "at most " << most << " of " << floats << " float epochs beyond 1 sigma on any axis: sigmas too large";
        }
        std::printf("%-40s %-8s %4d fixed, %4d float (%d beyond 3 sigma) of %zu\n", c.name, names[t], fixed[t],
                    floats, beyond, lines.size());
        if (floats > 0) {
            std::printf("%-40s %-8s floats beyond 1/2/3 sigma, %% (east, north, up):", c.name, names[t]);
            for (int k = 0; k < 3; k++)
                std::printf(" %.1f/%.1f/%.1f", 100.0 * axis_beyond[k][0] / floats, 100.0 * axis_beyond[k][1] / floats,
                            100.0 * axis_beyond[k][2] / floats);
            std::printf("\n");
        }
    }
    if (c.min_backward_share > 0.0)
        EXPECT_GE(fixed[1], c.min_backward_share * fixed[0]) << "backward fixes against the forward pass's";
    if (c.solution_types == 3) {
        // Both passes fixing an epoch to other integers leave it float; at
        // most 1 % of the epochs.
        EXPECT_GE(fixed[2] + 0.01 * epochs, std::max(fixed[0], fixed[1])) << "the combination dropped fixes";
    }
}

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    std::string s;
    for (const char* p = info.param.name; *p; p++) s += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return s;
}

INSTANTIATE_TEST_SUITE_P(Uofc, FloatHonesty, ::testing::ValuesIn(CASES), case_name);

// A 35 km baseline, ZEGV against DELF (19 epochs of 30 s, GPS L1/L2): the
// double differences keep an ionosphere the model does not remove, which
// the floats take into their ambiguities. Checked against the stations'
// header coordinates: every fixed epoch of every pass within 5 cm of the
// baseline they give, in the horizontal (the antennas' height offsets are
// not known to a centimetre); every float within 3 of its sigmas on each
// axis; the forward pass fixes at least 14 of the 19 epochs and the
// combined run at least as many as either pass.
struct LongBaselineCase {
    const char* name;
    int mode;
    double mask_deg;
};
const LongBaselineCase LONG_CASES[] = {
    {"Static15", POSMODE_STATIC, 15.0},
    {"Kinematic15", POSMODE_KINEMATIC, 15.0},
    {"Static10", POSMODE_STATIC, 10.0},
    {"Kinematic10", POSMODE_KINEMATIC, 10.0},
};
void PrintTo(const LongBaselineCase& c, std::ostream* os) { *os << c.name; }
class LongBaseline : public ::testing::TestWithParam<LongBaselineCase> {};

TEST_P(LongBaseline, FixesOnTheHeaderBaselineAndFloatsWithinTheirSigmas) {
    const LongBaselineCase& c = GetParam();
    const std::string dir = "relative/nl_2021-001_delf-zegv_30s/";
    VEXAL_DATA_FILE(rover, dir + "zegv0010.21o");
    VEXAL_DATA_FILE(base, dir + "delf0010.21o");
    VEXAL_DATA_FILE(nav, dir + "brdc0010.21n");
    // APPROX POSITION XYZ of the two headers (DELF's antenna 0.05 m up).
    const double zegv[3] = {3908910.3663, 330932.7742, 5012262.5786};
    const double delf[3] = {3924687.7020, 301132.7660, 5001910.7750};
    double pos[3];
    ecef_to_geodetic(delf, pos);
    ::vexal::testing::TempDir tmp;
    int fixed[3] = {0, 0, 0};
    for (int s = 0; s < 3; s++) {
        procopt_t popt;
        popt.mode = c.mode;
        popt.solution_type = s;
        popt.navsys = SYS_GPS;
        popt.nfreq = 2;
        popt.ar_mode = ARMODE_CONTINUOUS;
        popt.elevation_mask = c.mask_deg * D2R;
        popt.snr_mask.enabled[0] = popt.snr_mask.enabled[1] = 0;
        popt.ant_delta[1][2] = 0.05;
        for (int i = 0; i < 3; i++) popt.base_pos[i] = delf[i];
        const auto t = pos_test::run_driver({rover, base, nav}, popt, auxfileopt_t{},
                                            tmp.file("p" + std::to_string(s) + ".pos"));
        ASSERT_EQ(t.size(), 19u) << "pass " << s;
        for (const auto& l : t) {
            double d[3], err[3], P[9], Q[9];
            for (int i = 0; i < 3; i++) d[i] = l.xyz[i] - zegv[i];
            for (int i = 0; i < 3; i++)
                for (int j = 0; j < 3; j++) P[i + 3 * j] = l.cov[i][j];
            ecef_to_enu_vec(pos, d, err);
            cov_ecef_to_enu(pos, P, Q);
            if (l.q == 1) {
                fixed[s]++;
                EXPECT_LE(std::hypot(err[0], err[1]), 0.05) << "pass " << s << " fixed at " << l.tow;
            } else if (l.q == 2) {
                for (int a = 0; a < 3; a++)
                    EXPECT_LE(err[a] * err[a], 9.0 * Q[a + 3 * a])
                        << "pass " << s << " float at " << l.tow << " axis " << a;
            }
        }
    }
    EXPECT_GE(fixed[0], 14);
    EXPECT_GE(fixed[2], std::max(fixed[0], fixed[1]));
    std::printf("%s: fixed forward %d, backward %d, combined %d of 19\n", c.name, fixed[0], fixed[1], fixed[2]);
}

INSTANTIATE_TEST_SUITE_P(Nl, LongBaseline, ::testing::ValuesIn(LONG_CASES),
                         [](const ::testing::TestParamInfo<LongBaselineCase>& i) { return std::string(i.param.name); });

}  // namespace
