// Forward, backward and combined passes on the UofC pair decimated to 15 and
// 30 s and at 1 Hz against a base sampling 0.1 ms off the rover (variants
// made by the shared variant tool in a temporary folder): the combination
// keeps at least the fixes of the better pass, every covariance written is
// positive semidefinite, and no fixed epoch lies more than 5 cm from the
// fixed solution of the unmodified 1 Hz run at the same time. Kinematic
// rover epochs before the base's first record are never fixed against a
// record far away in time, and the last epoch of a pass stays fixed when
// the one before it was.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/satellites.h"
#include "pos_test_support.h"
#include "test_data.h"

namespace {

namespace uofc = pos_test::uofc;

// GPS time of week of the base's first record (18:50:25); the rover starts
// 83 s earlier.
constexpr double BASE_START = 240625.0;

struct Line {
    double tow, xyz[3];
    int q;
    double sd[6];  // sdx sdy sdz sdxy sdyz sdzx (signed square roots)
};

std::vector<Line> read_lines(const std::string& path) {
    std::vector<Line> out;
    std::ifstream in(path);
    std::string s;
    while (std::getline(in, s)) {
        if (s.empty() || s[0] == '%') continue;
        std::istringstream ls(s);
        int week, ns;
        Line l{};
        ls >> week >> l.tow >> l.xyz[0] >> l.xyz[1] >> l.xyz[2] >> l.q >> ns;
        for (double& v : l.sd) ls >> v;
        out.push_back(l);
    }
    return out;
}

// The written covariance as a matrix is positive semidefinite (to the
// rounding of its four decimals).
bool psd(const Line& l) {
    auto v = [](double s) { return s * std::fabs(s); };
    const double a = v(l.sd[0]), b = v(l.sd[1]), c = v(l.sd[2]), xy = v(l.sd[3]), yz = v(l.sd[4]), zx = v(l.sd[5]);
    const double tol = 2e-4 * (std::fabs(a) + std::fabs(b) + std::fabs(c)) + 1e-7;
    const double det = a * (b * c - yz * yz) - xy * (xy * c - yz * zx) + zx * (xy * yz - b * zx);
    return a >= -tol && b >= -tol && c >= -tol && a * b - xy * xy >= -tol && b * c - yz * yz >= -tol &&
           a * c - zx * zx >= -tol && det >= -tol * (a + b + c);
}

using uofc::make_variant;

std::vector<Line> run(const std::string& rover, const std::string& base, const std::string& nav,
                      const std::string& atx, int mode, int soltype, const std::string& out) {
    uofc::run_gps(rover, base, nav, atx, mode, soltype, out);
    return read_lines(out);
}

int fixed(const std::vector<Line>& t) {
    int n = 0;
    for (const Line& l : t) n += l.q == 1;
    return n;
}

struct Case {
    const char* name;
    int mode;
    int every;              // s, both files; 0 none
    const char* base_args;  // variant of the base, null none
    double min_combined;    // least fraction of epochs the combination fixes
};

class Passes : public ::testing::TestWithParam<Case> {};

TEST_P(Passes, CombinationKeepsTheFixesWithValidCovariances) {
    const Case& c = GetParam();
    VEXAL_DATA_FILE(rover, std::string(uofc::DIR) + "nw2_3240.07o");
    VEXAL_DATA_FILE(base, std::string(uofc::DIR) + "nw1_3240.07o");
    VEXAL_DATA_FILE(nav, std::string(uofc::DIR) + "nw1_3240.07n");
    VEXAL_DATA_FILE(atx, "precise/antex/igs05_1627_I05.ATX");
    const std::string tool = uofc::variant_tool();
    if (tool.empty()) GTEST_SKIP() << "rinex2_variant.py or /usr/bin/python3 not found beside the data folder";
    ::vexal::testing::TempDir tmp;

    // The reference: fixed epochs of the unmodified 1 Hz kinematic run.
    std::map<long, Line> ref;
    for (const Line& l : run(rover, base, nav, atx, POSMODE_KINEMATIC, SOLTYPE_FORWARD, tmp.file("ref.pos")))
        if (l.q == 1) ref[std::lround(l.tow)] = l;
    ASSERT_GT(ref.size(), 1500u);

    std::string r = rover, b = base;
    const std::string every = c.every > 0 ? " --every " + std::to_string(c.every) : "";
    if (c.every > 0) {
        ASSERT_TRUE(make_variant(tool, rover, r = tmp.file("r.07o"), every));
    }
    if (c.every > 0 || c.base_args) {
        ASSERT_TRUE(make_variant(tool, base, b = tmp.file("b.07o"), std::string(c.base_args ? c.base_args : "") + every));
    }
    int n[3] = {0, 0, 0};
    size_t epochs = 0;
    const int types[3] = {SOLTYPE_FORWARD, SOLTYPE_BACKWARD, SOLTYPE_COMBINED};
    const char* names[3] = {"forward", "backward", "combined"};
    for (int p = 0; p < 3; p++) {
        SCOPED_TRACE(names[p]);
        const auto t = run(r, b, nav, atx, c.mode, types[p], tmp.file(std::string(names[p]) + ".pos"));
        ASSERT_FALSE(t.empty());
        n[p] = fixed(t);
        if (p == 2) epochs = t.size();
        int bad_cov = 0, off = 0, early_fix = 0;
        double worst = 0.0;
        for (const Line& l : t) {
            bad_cov += !psd(l);
            early_fix += l.tow < BASE_START - 5.0 && l.q == 1;
            const auto at = ref.find(std::lround(l.tow));
            if (l.q != 1 || at == ref.end()) continue;
            double d2 = 0.0;
            for (int k = 0; k < 3; k++) d2 += (l.xyz[k] - at->second.xyz[k]) * (l.xyz[k] - at->second.xyz[k]);
            worst = std::max(worst, std::sqrt(d2));
            off += d2 > 0.05 * 0.05;
        }
        EXPECT_EQ(bad_cov, 0) << "covariances not positive semidefinite";
        // A kinematic epoch takes the error of a base record far away in
        // time whole; a static one is the run's position, which may be
        // known by then (the backward pass meets those epochs last).
        if (c.mode == POSMODE_KINEMATIC) {
            EXPECT_EQ(early_fix, 0) << "kinematic epochs fixed against a base record more than 5 s away";
        }
        ASSERT_GE(t.size(), 2u);
        EXPECT_TRUE(t[t.size() - 2].q != 1 || t.back().q == 1) << "the pass's last epoch lost the fix";
        EXPECT_EQ(off, 0) << "fixed epochs more than 5 cm from the unmodified 1 Hz fix (worst " << worst << " m)";
    }
    EXPECT_GE(n[2], std::max(n[0], n[1])) << "the combination keeps fewer fixes than a pass alone";
    EXPECT_GE(n[2], c.min_combined * epochs);
    std::printf("%-32s forward %d, backward %d, combined %d of %zu fixed\n", c.name, n[0], n[1], n[2], epochs);
}

const Case CASES[] = {
    {"15 s kinematic", POSMODE_KINEMATIC, 15, nullptr, 0.90},
    {"30 s kinematic", POSMODE_KINEMATIC, 30, nullptr, 0.90},
    {"30 s static", POSMODE_STATIC, 30, nullptr, 0.95},
    {"1 Hz kinematic, base +0.1 ms", POSMODE_KINEMATIC, 0, "--sample 0.0001", 0.90},
};

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    std::string s;
    for (const char* p = info.param.name; *p; p++) s += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return s;
}

INSTANTIATE_TEST_SUITE_P(Uofc, Passes, ::testing::ValuesIn(CASES), case_name);

// GLONASS ambiguity resolution, whatever its mode, changes nothing in a
// file without GLONASS satellites: the UofC pair (GPS alone) with the
// engine's (and the window's) other defaults, fix and hold and a 35 dB-Hz
// mask that leaves L1 alone on most satellites, gives the same solution
// epoch by epoch with it off, on and in fix and hold. (With fix and hold
// the first resolution of every epoch before the first hold used to be
// skipped; its ratio of 0 read as a falling ratio and pushed each rising
// satellite out of the integers again and again: the backward pass, which
// starts on four satellites, fixed 0 epochs against 428.)
TEST(GlonassArModes, AGpsFileIsSolvedAlikeInEveryMode) {
    VEXAL_DATA_FILE(rover, std::string(uofc::DIR) + "nw2_3240.07o");
    VEXAL_DATA_FILE(base, std::string(uofc::DIR) + "nw1_3240.07o");
    VEXAL_DATA_FILE(nav, std::string(uofc::DIR) + "nw1_3240.07n");
    VEXAL_DATA_FILE(atx, "precise/antex/igs05_1627_I05.ATX");
    ::vexal::testing::TempDir tmp;
    auxfileopt_t fopt;
    std::snprintf(fopt.rcv_antenna, OPT_PATH_LEN, "%s", atx.c_str());
    for (int type : {SOLTYPE_FORWARD, SOLTYPE_BACKWARD}) {
        SCOPED_TRACE(type == SOLTYPE_FORWARD ? "forward" : "backward");
        std::vector<pos_test::XyzLine> runs[3];
        const int modes[3] = {GLOARMODE_OFF, GLOARMODE_ON, GLOARMODE_FIX_AND_HOLD};
        for (int m = 0; m < 3; m++) {
            procopt_t popt = uofc::options(POSMODE_KINEMATIC, type);
            popt.glo_ar_mode = modes[m];
            runs[m] = pos_test::run_driver({rover, base, nav}, popt, fopt,
                                           tmp.file("glo" + std::to_string(type) + std::to_string(m) + ".pos"));
        }
        int fixed = 0;
        for (const auto& l : runs[0]) fixed += l.q == 1;
        EXPECT_GT(fixed, 0) << "the reference run fixes";
        for (int m = 1; m < 3; m++) {
            SCOPED_TRACE("GLONASS mode " + std::to_string(modes[m]));
            ASSERT_EQ(runs[m].size(), runs[0].size());
            int differ = 0;
            for (size_t i = 0; i < runs[0].size(); i++) {
                const auto &a = runs[0][i], &b = runs[m][i];
                differ += a.q != b.q || a.xyz[0] != b.xyz[0] || a.xyz[1] != b.xyz[1] || a.xyz[2] != b.xyz[2];
            }
            EXPECT_EQ(differ, 0) << "epochs solved otherwise than with GLONASS resolution off (" << fixed
                                 << " fixed there)";
        }
    }
}

}  // namespace
