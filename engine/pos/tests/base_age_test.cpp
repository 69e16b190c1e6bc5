// A fast rover against a slow base: the 1 Hz UofC rover against its base
// as recorded and decimated to 5, 15 and 30 s (copies made by the shared
// variant tool in a temporary folder), and the simulated Spirent rover
// driving at up to 5 m/s against its base decimated to 30 s by the helper
// below. The base records are brought to the rover's instant (base
// interpolation on, as the post-processing service runs it), and the
// fixed epochs are checked against independent truth: the fixed epochs of
// the run against the undecimated 1 Hz base (itself within a few
// millimetres of the independent UofC baseline), that baseline, and the
// simulator's track.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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
using pos_test::XyzLine;

std::string variant_tool() {
    const std::string& data = ::vexal::testing::data_dir();
    if (data.empty()) return "";
    const std::string tool = data + "/../tools/rinex2_variant.py";
    return ::access(tool.c_str(), R_OK) == 0 && ::access("/usr/bin/python3", X_OK) == 0 ? tool : "";
}

bool make_variant(const std::string& tool, const std::string& src, const std::string& dst, const std::string& args) {
    const std::string out = ::vexal::testing::command_output("/usr/bin/python3 '" + tool + "' '" + src + "' '" + dst +
                                                             "' " + args + " 2>&1; echo rc=$?");
    return out.find("rc=0") != std::string::npos;
}

// A RINEX 3 observation file (plain or gzip) with only the epochs whose
// second of the day is a multiple of `every`; false when it cannot be read.
bool decimate_rinex3(const std::string& src, const std::string& dst, int every) {
    gzFile in = gzopen(src.c_str(), "rb");
    if (!in) return false;
    std::ofstream out(dst);
    char buf[4096];
    bool header = true, keep = true;
    while (gzgets(in, buf, sizeof buf)) {
        const std::string line(buf);
        if (header) {
            out << line;
            header = line.find("END OF HEADER") == std::string::npos;
            continue;
        }
        if (!line.empty() && line[0] == '>') {
            int y, mo, d, h, mi;
            double s;
            if (std::sscanf(line.c_str() + 1, "%d %d %d %d %d %lf", &y, &mo, &d, &h, &mi, &s) != 6) {
                gzclose(in);
                return false;
            }
            const long sod = std::lround(h * 3600.0 + mi * 60.0 + s);
            keep = std::fabs(h * 3600.0 + mi * 60.0 + s - sod) < 1e-3 && sod % every == 0;
        }
        if (keep) out << line;
    }
    gzclose(in);
    return !header && out.good();
}

double dist(const double* a, const double* b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

int fixed(const std::vector<XyzLine>& t) {
    int n = 0;
    for (const XyzLine& l : t) n += l.q == 1;
    return n;
}

// ---------------------------------------------------------------- UofC

std::vector<XyzLine> run_uofc(const std::string& rover, const std::string& base, const std::string& nav,
                              const std::string& atx, int mode, bool interp, const std::string& out) {
    procopt_t popt = uofc::options(mode, SOLTYPE_COMBINED);
    popt.navsys = SYS_GPS;
    popt.ar_mode = ARMODE_CONTINUOUS;
    popt.snr_mask.enabled[0] = popt.snr_mask.enabled[1] = 0;
    popt.interp_ref = interp ? 1 : 0;
    auxfileopt_t fopt;
    std::snprintf(fopt.rcv_antenna, OPT_PATH_LEN, "%s", atx.c_str());
    return pos_test::run_driver({rover, base, nav}, popt, fopt, out);
}

// GPS time of week of the base's first record (18:50:25); the rover starts
// 83 s earlier.
constexpr double BASE_START = 240625.0;

struct Interval {
    int every;               // s, the base's interval
    bool keeps;              // every epoch fixed with the base as recorded is fixed here too
    int static_lost;         // most epochs in the base's span a static run fixed as recorded but not here
};

class SlowBase : public ::testing::TestWithParam<Interval> {};

// Combined runs against the 1 Hz-base run of the same mode (the reference):
// static runs fix at least 95 % of the epochs, end fixed, and end within
// 5 mm of the reference, and lose no epoch fixed with the base as recorded
// (at 30 s the two epochs just after the base's first record, where the
// passes meet the base from one side only, may stay float); kinematic fixed
// epochs lie within 20 mm 3D RMS and 50 mm at most of the reference's; no
// fixed epoch lies more than 5 cm off the independent baseline. Against
// the 1 s and the 5 s base both modes fix every epoch fixed with the base
// as recorded, those before the base's first record too (the service
// always brings the base to the rover's instant, also for a 1 Hz base).
// Kinematic fixes stop where the satellite clocks wander too far from the
// line through the base epochs: on these 2007 clocks (4 and 8 mm RMS off
// the line at 15 and 30 s, the same at rover and base, and hardly smoother
// than a random walk: a cubic through four records follows it no better)
// a fixed position takes centimetres of it, up to 6 cm with four
// satellites against a 15 s base and 9.5 cm against a 30 s one, and such
// epochs are written float (some 70 % and 30 % of the epochs stay fixed).
// What the data always allow: a rover epoch at a base record meets the
// base as it was recorded, and every such epoch that the reference fixes
// is fixed.
TEST_P(SlowBase, FixesAsTheOneHertzBase) {
    const Interval& c = GetParam();
    VEXAL_DATA_FILE(rover, std::string(uofc::DIR) + "nw2_3240.07o");
    VEXAL_DATA_FILE(base, std::string(uofc::DIR) + "nw1_3240.07o");
    VEXAL_DATA_FILE(nav, std::string(uofc::DIR) + "nw1_3240.07n");
    VEXAL_DATA_FILE(atx, "precise/antex/igs05_1627_I05.ATX");
    const std::string tool = variant_tool();
    if (tool.empty()) GTEST_SKIP() << "rinex2_variant.py or /usr/bin/python3 not found beside the data folder";
    ::vexal::testing::TempDir tmp;
    const std::string slow = tmp.file("base.07o");
    ASSERT_TRUE(make_variant(tool, base, slow, "--every " + std::to_string(c.every)));

    for (const int mode : {POSMODE_KINEMATIC, POSMODE_STATIC}) {
        const bool kinematic = mode == POSMODE_KINEMATIC;
        SCOPED_TRACE(kinematic ? "kinematic" : "static");
        const auto ref = run_uofc(rover, base, nav, atx, mode, false, tmp.file("ref.pos"));
        const auto plain = run_uofc(rover, slow, nav, atx, mode, false, tmp.file("plain.pos"));
        const auto got = run_uofc(rover, slow, nav, atx, mode, true, tmp.file("interp.pos"));
        ASSERT_FALSE(ref.empty());
        ASSERT_EQ(got.size(), ref.size()) << "epochs lost or added";
        ASSERT_EQ(plain.size(), ref.size()) << "epochs lost or added";
        std::map<long, const XyzLine*> at;
        for (const XyzLine& l : ref)
            if (l.q == 1) at[std::lround(l.tow * 10.0)] = &l;
        double ss = 0.0, worst = 0.0, worst_truth = 0.0;
        int n = 0, lost = 0, lost_all = 0, span_got = 0, span_plain = 0, bad_age = 0, off_truth = 0;
        int near_ref = 0, near_lost = 0;  // epochs at a base record the reference fixes, and lost here
        for (size_t i = 0; i < got.size(); i++) {
            const XyzLine& l = got[i];
            {
                const long sod = std::lround(l.tow - BASE_START) + 67825;
                const long from_record = std::min(sod % c.every, c.every - sod % c.every);
                const bool in_span = l.tow >= BASE_START;
                if (in_span && from_record == 0 && at.count(std::lround(l.tow * 10.0))) {
                    near_ref++;
                    near_lost += l.q != 1;
                }
            }
            // The age column holds the age used: none at a base record,
            // some after the first one (second of the day 67825 at
            // BASE_START; before it the rover-minus-base time).
            const long sod = std::lround(l.tow - BASE_START) + 67825;
            const double first = BASE_START + (c.every - 67825 % c.every) % c.every;
            if (l.tow >= first && l.q <= 2) bad_age += (sod % c.every == 0) != (l.age == 0.0) || l.age < 0.0;
            lost += l.tow >= BASE_START && plain[i].q == 1 && l.q != 1;
            lost_all += plain[i].q == 1 && l.q != 1;
            span_got += l.tow >= BASE_START && l.q == 1;
            span_plain += l.tow >= BASE_START && plain[i].q == 1;
            if (l.q != 1) continue;
            worst_truth = std::max(worst_truth, uofc::truth_error(l.xyz));
            off_truth += uofc::truth_error(l.xyz) > 0.05;
            const auto r = at.find(std::lround(l.tow * 10.0));
            if (r == at.end()) continue;
            const double d = dist(l.xyz, r->second->xyz);
            ss += d * d;
            worst = std::max(worst, d);
            n++;
        }
        const double rms = n ? std::sqrt(ss / n) : 0.0;
        const double final_apart = dist(got.back().xyz, ref.back().xyz);
        EXPECT_EQ(bad_age, 0) << "age column: not the age used";
        if (c.keeps) {
            EXPECT_EQ(lost_all, 0) << "epochs fixed with the base as recorded are float";
        }
        EXPECT_EQ(near_lost, 0) << "of " << near_ref << " epochs at a base record fixed by the reference";
        if (kinematic) {
            EXPECT_LE(rms, 0.020) << "fixed epochs vs the 1 Hz base";
            EXPECT_LE(worst, 0.050) << "fixed epochs vs the 1 Hz base";
        } else {
            EXPECT_LE(lost, c.static_lost) << "epochs fixed with the base as recorded are float";
            EXPECT_GE(span_got, span_plain) << "fewer fixes in the base's span than with the base as recorded";
            EXPECT_GE(fixed(got), 0.95 * got.size());
            EXPECT_EQ(got.back().q, 1) << "the static run ends float";
            EXPECT_LE(final_apart, 0.005) << "final solution vs the 1 Hz base";
            EXPECT_LE(worst_truth, 0.05) << "fixed epochs vs the independent baseline";
        }
        EXPECT_EQ(off_truth, 0) << "fixed epochs more than 5 cm off the independent baseline";
        std::printf("base %2d s %-9s combined: %4d/%zu fixed (as recorded %4d, 1 Hz base %4d), "
                    "fixed vs 1 Hz base rms %.4f max %.4f m, final %.4f m apart (as recorded %.4f m), "
                    "fixed vs baseline max %.4f m, %d over 5 cm\n",
                    c.every, kinematic ? "kinematic" : "static", fixed(got), got.size(), fixed(plain), fixed(ref),
                    rms, worst, final_apart, dist(plain.back().xyz, ref.back().xyz), worst_truth, off_truth);
    }
}

INSTANTIATE_TEST_SUITE_P(Uofc, SlowBase,
                         ::testing::Values(Interval{1, true, 0}, Interval{5, true, 0}, Interval{15, false, 1},
                                           Interval{30, false, 2}),
                         [](const ::testing::TestParamInfo<Interval>& i) {
                             return "every" + std::to_string(i.param.every) + "s";
                         });

// ---------------------------------------------------------------- Spirent

using pos_test::spirent_truth;

class SlowBaseSpirent : public ::testing::TestWithParam<const char*> {};

// The driving rover (up to 5 m/s, GPS and Galileo) against its base
// decimated to 30 s, combined passes, with the simulated atmosphere and
// without it (there with satellites dropping out at rover and base): at
// least 99 % fixed (every epoch is, once the backward pass measures the
// simulated clocks' wander as the forward one does), within 2 cm 3D RMS
// of the simulator's track and no fixed epoch 5 cm off it.
TEST_P(SlowBaseSpirent, DrivingRoverAgainstThirtySecondBase) {
    const std::string dir = "relative/spirent_2023-008_rose_1Hz/";
    VEXAL_DATA_FILE(rover, dir + GetParam() + "/Rover-dynamic_MO_Spirent.obs.gz");
    VEXAL_DATA_FILE(base, dir + GetParam() + "/Base-static_MO_Spirent.obs.gz");
    VEXAL_DATA_FILE(gps_nav, dir + "RINEX_GN_Spirent.23N");
    VEXAL_DATA_FILE(gal_nav, dir + "RINEX_EN_Spirent.23L");
    VEXAL_DATA_FILE(track, dir + "Rover-dynamic_PVA_Spirent.csv.gz");
    ::vexal::testing::TempDir tmp;
    const std::string slow = tmp.file("base30.obs");
    ASSERT_TRUE(decimate_rinex3(base, slow, 30));
    const auto truth = spirent_truth(track);
    for (const bool interp : {false, true}) {
        SCOPED_TRACE(interp ? "interpolated" : "as recorded");
        procopt_t popt;
        popt.mode = POSMODE_KINEMATIC;
        popt.solution_type = SOLTYPE_COMBINED;
        popt.navsys = SYS_GPS | SYS_GAL;
        popt.interp_ref = interp ? 1 : 0;
        const auto t = pos_test::run_driver({rover, slow, gps_nav, gal_nav}, popt, auxfileopt_t{},
                                            tmp.file(interp ? "interp.pos" : "plain.pos"));
        ASSERT_EQ(t.size(), 601u);
        int n = 0, off = 0;
        double ss = 0.0, worst = 0.0;
        for (const XyzLine& l : t) {
            if (l.q != 1) continue;
            const auto r = truth.find(std::lround(l.tow));
            ASSERT_NE(r, truth.end()) << "no truth at " << l.tow;
            const double d = dist(l.xyz, r->second.data());
            n++;
            ss += d * d;
            worst = std::max(worst, d);
            off += d > 0.05;
        }
        const double rms = n ? std::sqrt(ss / n) : 0.0;
        std::printf("spirent %s base 30 s %s: %d of %zu fixed, 3D RMS %.4f m, worst %.4f m\n", GetParam(),
                    interp ? "interpolated" : "as recorded", n, t.size(), rms, worst);
        if (!interp) continue;
        EXPECT_GE(n, 0.99 * t.size());
        EXPECT_LE(rms, 0.02);
        EXPECT_EQ(off, 0) << "fixed epochs more than 5 cm off the track";
    }
}

INSTANTIATE_TEST_SUITE_P(Atmospheres, SlowBaseSpirent, ::testing::Values("klobuchar_saastamoinen", "no_atmosphere"));

}  // namespace
