// Relative positioning with epochs off the whole second, and no false fix:
// the UofC pair with one receiver sampling a little earlier or later, with
// epoch tags moved apart from their measurements and with a re-expressed
// receiver clock (all built in a temporary folder from the shared data),
// the simulated Spirent rover with its exact track, and the Rosalia canopy
// receiver whose reflected signals tempt the ratio test.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "common/gnsstime.h"
#include "common/options.h"
#include "common/satellites.h"
#include "pos/hooks.h"
#include "pos/postpos.h"
#include "pos_test_support.h"
#include "rinex_copies.h"
#include "test_data.h"

namespace {

using pos_test::EpochEdit;
using pos_test::gpst;
namespace uofc = pos_test::uofc;

struct Fix {
    double xyz[3];
    int q;
};
// Solutions by tenths of a second of the GPS week (a rover sampling a
// millisecond off keeps its epoch's key).
using Track = std::map<long, Fix>;

long key(double tow) { return std::lround(tow * 10.0); }

int count_fixed(const Track& t) {
    int n = 0;
    for (const auto& [k, f] : t) n += f.q == 1;
    return n;
}

// One run of the driver over the given files; with `trace`, the trace file
// at level 2 is read into it.
Track run(const std::vector<std::string>& files, const procopt_t& popt, const auxfileopt_t& fopt,
          const std::string& out, gnsstime_t ts = {}, gnsstime_t te = {}, std::string* trace = nullptr) {
    Track t;
    for (const auto& l : pos_test::run_driver(files, popt, fopt, out, ts, te, trace))
        t[key(l.tow)] = {{l.xyz[0], l.xyz[1], l.xyz[2]}, l.q};
    return t;
}

double dist(const double* a, const double* b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// ---------------------------------------------------------------- UofC copies

// 18:59:00 to the end (19:19:10): the window holds the 700th rover epoch
// (19:00:41, the rover logs every second from 18:49:02) and the 1200th
// (19:09:01), where the tag-only copies change, after a settled forward
// filter.
const gnsstime_t WINDOW_START = gpst(2007, 11, 20, 18, 59, 0);
const gnsstime_t WINDOW_END = gpst(2007, 11, 20, 19, 20, 0);
const gnsstime_t FIRST_ALTERED = gpst(2007, 11, 20, 19, 0, 41);

// An edit of every epoch of a file; null: the file as it is.
using Edit = std::function<EpochEdit(int)>;
Edit sample(double dt) {
    return [dt](int) { return EpochEdit{dt, 0.0, 0.0}; };
}
// Tags alone move by dt1 from the (1-based) epoch e1 on, by dt2 from e2 on.
Edit tags(int e1, double dt1, int e2 = 0, double dt2 = 0.0) {
    return [=](int i) {
        EpochEdit e;
        if (e2 > 0 && i + 1 >= e2) e.tag = dt2;
        else if (i + 1 >= e1) e.tag = dt1;
        return e;
    };
}

// The copies in three groups, each a test of its own per pass.
enum CopyGroup { ROVER_SAMPLING, BASE_SAMPLING, CLOCK_AND_TAGS };

struct Copy {
    CopyGroup group;
    const char* name;
    Edit rover, base;
    int tag_epoch;  // first epoch (1-based) whose tag alone moved, 0 none
};

const std::vector<Copy>& copies() {
    static const std::vector<Copy> c = {
        {ROVER_SAMPLING, "rover +1 ms", sample(0.001), nullptr, 0},
        {ROVER_SAMPLING, "rover -2 ms", sample(-0.002), nullptr, 0},
        {ROVER_SAMPLING, "rover and base +1 ms", sample(0.001), sample(0.001), 0},
        {BASE_SAMPLING, "base +1 ms", nullptr, sample(0.001), 0},
        {BASE_SAMPLING, "base +2 ms", nullptr, sample(0.002), 0},
        {BASE_SAMPLING, "base -2 ms", nullptr, sample(-0.002), 0},
        {BASE_SAMPLING, "base +0.1 ms", nullptr, sample(0.0001), 0},
        {BASE_SAMPLING, "base +5 ms", nullptr, sample(0.005), 0},
        {BASE_SAMPLING, "base -5 ms", nullptr, sample(-0.005), 0},
        // Tag -1 ms, codes -c x 1 ms, phases -f x 1 ms: the same measurements.
        {CLOCK_AND_TAGS, "rover clock re-expressed -1 ms", [](int) { return EpochEdit{0.0, 0.0, -0.001}; }, nullptr,
         0},
        {CLOCK_AND_TAGS, "rover tags -1 ms from epoch 700", tags(700, -0.001), nullptr, 700},
        {CLOCK_AND_TAGS, "rover tags -1 ms from epoch 700, -2 ms from 1200", tags(700, -0.001, 1200, -0.002),
         nullptr, 700},
    };
    return c;
}

struct UofcFiles {
    std::string rover, base, nav, atx;
};

#define UOFC_FILES(f)                                                                              \
    VEXAL_DATA_FILE(rover_file_, std::string(uofc::DIR) + "nw2_3240.07o");                          \
    VEXAL_DATA_FILE(base_file_, std::string(uofc::DIR) + "nw1_3240.07o");                           \
    VEXAL_DATA_FILE(nav_file_, std::string(uofc::DIR) + "nw1_3240.07n");                            \
    VEXAL_DATA_FILE(atx_file_, "precise/antex/igs05_1627_I05.ATX");                                \
    const UofcFiles f{rover_file_, base_file_, nav_file_, atx_file_}

// GPS L1/L2 with continuous ambiguity resolution, 15 degree mask and no
// signal-strength mask (the L2 of these receivers is mostly below the
// default 35 dB-Hz), over the window: what a surveyor asks of the pillars.
Track run_uofc(const UofcFiles& f, const std::string& rover, const std::string& base, int mode, int soltype,
               const std::string& out, std::string* trace = nullptr) {
    procopt_t popt = uofc::options(mode, soltype);
    popt.navsys = SYS_GPS;
    popt.ar_mode = ARMODE_CONTINUOUS;
    popt.snr_mask.enabled[0] = popt.snr_mask.enabled[1] = 0;
    auxfileopt_t fopt;
    std::snprintf(fopt.rcv_antenna, OPT_PATH_LEN, "%s", f.atx.c_str());
    return run({rover, base, f.nav}, popt, fopt, out, WINDOW_START, WINDOW_END, trace);
}

// Every fixed epoch within 5 cm of the independent baseline (the rover
// antenna stands still on its pillar).
void expect_fixed_on_truth(const Track& t) {
    int off = 0;
    double worst = 0.0;
    for (const auto& [k, s] : t) {
        if (s.q != 1) continue;
        const double d = uofc::truth_error(s.xyz);
        worst = std::max(worst, d);
        off += d > 0.05;
    }
    EXPECT_EQ(off, 0) << "fixed epochs more than 5 cm off the truth (worst " << worst << " m)";
}

// The window's epochs (keys) where the independent kinematic solution of
// the window's data alone (testing/truth/uofc_kinematic.py --case uofc
// --from 18:59:00 --to 19:20:00: double differences, integers of the whole
// window) fixes every integer; empty where the program gives nothing. Run
// once per test program (about 4 s).
const std::set<long>& window_truth() {
    static const std::set<long> fixed = [] {
        std::set<long> f;
        for (const pos_test::uofc::KinematicEpoch& e :
             pos_test::uofc::kinematic_epochs("--case uofc --from 18:59:00 --to 19:20:00"))
            if (e.all_fixed) f.insert(key(static_cast<double>(e.tow)));
        return f;
    }();
    return fixed;
}

// The independent solution tells every integer from the window's first 6
// epochs alone (--to 18:59:05, five satellites) and from its last 13 alone
// (--from 19:18:58, four satellites; 11 are not enough). It weighs each
// epoch's errors as white, while of the pillars' phase errors only some 40
// % are (they keep 56-61 % of their variance from one second to the next,
// the rest over minutes: engine/pos/relmodel.cpp, measured with
// uofc_kinematic.py --residuals), and of the codes' about half: over spans
// this short the slow part tells nothing new, so the data of a span count
// as 0.4 of its epochs. A pass fixes every epoch the independent solution
// fixes but the first 6 / 0.4 (forward) or 13 / 0.4 (backward) of its
// processing order, static or kinematic.
constexpr int TRUTH_FIRST_FIX[2] = {6, 13};  // epochs: forward, backward
constexpr double WHITE_SHARE = 0.4;
int first_fix_epochs(int soltype) {
    return static_cast<int>(std::ceil(TRUTH_FIRST_FIX[soltype == SOLTYPE_BACKWARD] / WHITE_SHARE));
}

struct Pass {
    int mode, soltype;
    const char* name;
    // Held to the floor from the independent solution (first_fix_epochs).
    // The kinematic backward pass is not yet: it starts on the window's
    // last four satellites and its float ambiguities stay below the
    // success rate for its first 57 epochs, 1148 of 1211 fixed where the
    // floor asks 1178 (1047 of 1110 after the first altered epoch, floor
    // 1077); it keeps the older floors, 94 % of the epochs and 600 after
    // the first altered one.
    bool truth_floor = true;
};

class UofcTiming : public ::testing::TestWithParam<std::tuple<Pass, CopyGroup>> {};

// Every copy fixes within 1 % of the unmodified run, at positions within
// 3 mm of its own (5 mm for the tag-only copies) at the same epoch; the
// tag-only copies also stay fixed after their first altered epoch where
// the unmodified run is fixed.
TEST_P(UofcTiming, CopiesFixLikeTheOriginal) {
    UOFC_FILES(f);
    const Pass p = std::get<0>(GetParam());
    const CopyGroup group = std::get<1>(GetParam());
    ::vexal::testing::TempDir tmp;
    const Track ref = run_uofc(f, f.rover, f.base, p.mode, p.soltype, tmp.file("ref.pos"));
    const int nref = count_fixed(ref);
    ASSERT_GT(ref.size(), 1200u);
    const std::set<long>& truth = window_truth();
    ASSERT_GT(truth.size(), 1200u) << "epochs with every integer fixed in testing/truth/uofc_kinematic.py --case uofc";
    const long first_altered = key(gnsstime_to_gpsweek(FIRST_ALTERED, nullptr));
    const int truth_after = static_cast<int>(std::distance(truth.lower_bound(first_altered), truth.end()));
    if (p.truth_floor)
        EXPECT_GE(nref, static_cast<int>(truth.size()) - first_fix_epochs(p.soltype))
            << "unmodified run, of " << truth.size() << " epochs the independent solution fixes";
    else
        EXPECT_GE(nref, 0.94 * ref.size()) << "unmodified run";
    expect_fixed_on_truth(ref);

    int i = 0;
    for (const Copy& c : copies()) {
        if (c.group != group) continue;
        SCOPED_TRACE(c.name);
        const std::string tag = std::to_string(i++);
        std::string rover = f.rover, base = f.base;
        if (c.rover) pos_test::write_rinex2_copy(f.rover, rover = tmp.file("rover" + tag + ".07o"), c.rover);
        if (c.base) pos_test::write_rinex2_copy(f.base, base = tmp.file("base" + tag + ".07o"), c.base);
        const Track t = run_uofc(f, rover, base, p.mode, p.soltype, tmp.file("copy" + tag + ".pos"));
        const int n = count_fixed(t);
        EXPECT_LE(std::abs(n - nref), 0.01 * nref) << n << " fixed, unmodified " << nref;
        const double same = c.tag_epoch ? 0.005 : 0.003;
        int apart = 0, after = 0, after_fixed = 0;
        double worst = 0.0;
        for (const auto& [k, s] : t) {
            const auto r = ref.find(k);
            // After the first altered epoch: the epochs the unmodified run fixes.
            if (c.tag_epoch && k >= first_altered && r != ref.end() && r->second.q == 1) {
                after++;
                after_fixed += s.q == 1;
            }
            if (s.q != 1 || r == ref.end() || r->second.q != 1) continue;
            const double d = dist(s.xyz, r->second.xyz);
            worst = std::max(worst, d);
            apart += d > same;
        }
        EXPECT_EQ(apart, 0) << "fixed epochs more than " << same << " m from the unmodified run's (worst " << worst
                            << " m)";
        if (c.tag_epoch) {
            // The unmodified run fixes every epoch after the first altered one
            // that the independent solution fixes, but its first ones.
            if (p.truth_floor)
                EXPECT_GE(after, truth_after - first_fix_epochs(p.soltype))
                    << "of " << truth_after << " the independent solution fixes";
            else
                ASSERT_GT(after, 600);
            EXPECT_GE(after_fixed, 0.95 * after) << "of the epochs after the first altered one the unmodified run fixes";
        }
        expect_fixed_on_truth(t);
        std::printf("%-50s %s: %d fixed of %zu (unmodified %d), worst %.4f m apart\n", c.name, p.name, n, t.size(),
                    nref, worst);
    }
}

std::string pass_name(const ::testing::TestParamInfo<std::tuple<Pass, CopyGroup>>& info) {
    static const char* const groups[] = {"rover_sampling", "base_sampling", "clock_and_tags"};
    std::string s = std::string(std::get<0>(info.param).name) + "_" + groups[std::get<1>(info.param)];
    for (char& ch : s)
        if (ch == ' ') ch = '_';
    return s;
}

INSTANTIATE_TEST_SUITE_P(Passes, UofcTiming,
                         ::testing::Combine(::testing::Values(Pass{POSMODE_KINEMATIC, SOLTYPE_FORWARD, "kinematic forward"},
                                                              Pass{POSMODE_KINEMATIC, SOLTYPE_BACKWARD, "kinematic backward", false},
                                                              Pass{POSMODE_STATIC, SOLTYPE_FORWARD, "static forward"},
                                                              Pass{POSMODE_STATIC, SOLTYPE_BACKWARD, "static backward"}),
                                            ::testing::Values(ROVER_SAMPLING, BASE_SAMPLING, CLOCK_AND_TAGS)),
                         pass_name);

// Tags moved alone where the receiver writes no Doppler around the move:
// the phases against the broadcast orbits still tell the move, the epochs
// get back the time their measurements belong to (named in the trace) and
// fix as the original does.
TEST(UofcTimingWithoutDoppler, TagMovedWithoutDopplerGetsItsTimeBack) {
    UOFC_FILES(f);
    ::vexal::testing::TempDir tmp;
    const std::string rover = tmp.file("rover.07o");
    pos_test::write_rinex2_copy(f.rover, rover, [](int i) {
        EpochEdit e;
        e.tag = i + 1 >= 700 ? -0.001 : 0.0;
        e.no_doppler = i + 1 >= 690;
        return e;
    });
    std::string trace;
    const Track t = run_uofc(f, rover, f.base, POSMODE_KINEMATIC, SOLTYPE_FORWARD, tmp.file("out.pos"), &trace);
    expect_fixed_on_truth(t);
    const size_t named = trace.find("epoch times: rcv=1 2007/11/20 19:00:40.9990-");
    ASSERT_NE(named, std::string::npos) << "the moved piece named in the trace";
    EXPECT_NE(trace.find("tagged -0.001000 s after the instant their measurements belong to", named), std::string::npos);
    const long first_altered = key(gnsstime_to_gpsweek(FIRST_ALTERED, nullptr));
    int before = 0, after = 0, after_epochs = 0;
    for (const auto& [k, s] : t) {
        (k < first_altered ? before : after) += s.q == 1;
        after_epochs += k >= first_altered;
    }
    EXPECT_GT(before, 50);
    ASSERT_GT(after_epochs, 1100);
    EXPECT_GE(after, 0.95 * after_epochs);
}

// ---------------------------------------------------------------- Spirent

using pos_test::spirent_truth;

class SpirentRose : public ::testing::TestWithParam<const char*> {};

// A rover driving a rose figure 0-100 m around the base at up to 5 m/s,
// GPS and Galileo, combined passes: fixed at 99 % of the epochs within 1 cm
// RMS of the simulator's track; in the variant without atmosphere the
// drop-outs (rover G13 after 10:04:59, G08 after 10:07:28, G17 from
// 10:03:00, base G14 10:05:00-10:08:19) pass without an epoch fixed wrong.
TEST_P(SpirentRose, CombinedFixesOnTheTrack) {
    const std::string dir = "relative/spirent_2023-008_rose_1Hz/";
    VEXAL_DATA_FILE(rover, dir + GetParam() + "/Rover-dynamic_MO_Spirent.obs.gz");
    VEXAL_DATA_FILE(base, dir + GetParam() + "/Base-static_MO_Spirent.obs.gz");
    VEXAL_DATA_FILE(gps_nav, dir + "RINEX_GN_Spirent.23N");
    VEXAL_DATA_FILE(gal_nav, dir + "RINEX_EN_Spirent.23L");
    VEXAL_DATA_FILE(track, dir + "Rover-dynamic_PVA_Spirent.csv.gz");
    ::vexal::testing::TempDir tmp;
    procopt_t popt;
    popt.mode = POSMODE_KINEMATIC;
    popt.solution_type = SOLTYPE_COMBINED;
    popt.navsys = SYS_GPS | SYS_GAL;
    const Track t = run({rover, base, gps_nav, gal_nav}, popt, auxfileopt_t{}, tmp.file("rose.pos"));
    const auto truth = spirent_truth(track);
    ASSERT_EQ(t.size(), 601u);
    int fixed = 0, off = 0;
    double ss = 0.0;
    for (const auto& [k, s] : t) {
        if (s.q != 1) continue;
        const auto r = truth.find(k / 10);
        ASSERT_NE(r, truth.end()) << "no truth at " << k / 10.0;
        const double d = dist(s.xyz, r->second.data());
        fixed++;
        ss += d * d;
        off += d > 0.05;
    }
    const double rms = fixed ? std::sqrt(ss / fixed) : 0.0;
    EXPECT_GE(fixed, 0.99 * t.size());
    EXPECT_LE(rms, 0.01);
    EXPECT_EQ(off, 0) << "fixed epochs more than 5 cm off the track";
    std::printf("spirent %s: %d of %zu fixed, 3D RMS %.4f m\n", GetParam(), fixed, t.size(), rms);
}

INSTANTIATE_TEST_SUITE_P(Atmospheres, SpirentRose, ::testing::Values("klobuchar_saastamoinen", "no_atmosphere"));

// ---------------------------------------------------------------- Rosalia

class RosaliaCanopy : public ::testing::TestWithParam<const char*> {};

// The canopy receiver against the open-sky one, GPS and Galileo without a
// signal-strength mask, one 15-minute file of a receiver standing still (the
// navigation records of all four quarter-hour files: each holds only those
// first broadcast in its quarter): static and kinematic, forward and
// backward. The reflected signals leave the float metres off and the ratio
// test is met with float ambiguities far off their integers, so no fix is
// sure here. Checked:
//  * no wrong fix: every fixed solution within the batch position's 3 m of
//    testing/truth/rosalia_batch.py, and no two fixed solutions more than
//    5 cm apart (the ratio test alone let them spread by decimetres to
//    metres);
//  * the floats: the converged end of each static run within 5 m of the
//    batch position (its 3 m plus 2 m for the float's own scatter), and the
//    median of every run's floats no farther than the independent floats of
//    half a file alone lie (rosalia_batch.py: the static float of a half
//    up to CANOPY_HALF_STATIC, the kinematic float's epochs up to
//    CANOPY_HALF_KINEMATIC, the farthest of the eight halves): the later
//    half of a run's floats, in processing order, have seen at least half
//    the file. A diverged filter or a wrong base position is tens of metres
//    off.
TEST_P(RosaliaCanopy, NoWrongFixAndFloatsNearTheBatchPosition) {
    const std::string dir = "relative/tuwien_rosalia_2025-001_5s/";
    const std::string hhmm = GetParam();
    VEXAL_DATA_FILE(rover, dir + "ROSA01TUW_R_2025001" + hhmm + "_15M_05S_AA.rnx");
    VEXAL_DATA_FILE(base, dir + "ROSR01TUW_R_2025001" + hhmm + "_15M_05S_AA.rnx");
    VEXAL_DATA_FILE(nav, dir + "rref001a" + hhmm.substr(2) + ".25p");
    const std::string navs = nav.substr(0, nav.rfind('/') + 1) + "rref001a*.25p";
    ::vexal::testing::TempDir tmp;
    std::vector<Fix> fixes;
    int refused = 0;
    for (int mode : {POSMODE_STATIC, POSMODE_KINEMATIC}) {
        Track dir_tracks[2];
        for (int d = 0; d < 2; d++) {
            procopt_t popt;
            popt.mode = mode;
            popt.solution_type = d == 0 ? SOLTYPE_FORWARD : SOLTYPE_BACKWARD;
            popt.navsys = SYS_GPS | SYS_GAL;
            popt.snr_mask.enabled[0] = popt.snr_mask.enabled[1] = 0;
            std::string trace;
            const Track& t = dir_tracks[d] = run({rover, base, navs}, popt, auxfileopt_t{},
                                tmp.file("r" + std::to_string(mode) + std::to_string(d) + ".pos"), {}, {}, &trace);
            for (size_t at = trace.find("fix refused"); at != std::string::npos; at = trace.find("fix refused", at + 1))
                refused++;
            ASSERT_GT(t.size(), 170u);  // 180 epochs of 5 s
            std::vector<double> floats;
            for (const auto& [k, s] : t) {
                if (s.q == 1) {
                    fixes.push_back(s);
                    EXPECT_LE(pos_test::canopy_batch_distance(s.xyz), pos_test::CANOPY_BATCH_UNCERTAINTY)
                        << "wrong fix at " << k / 10.0;
                }
                if (s.q == 2) floats.push_back(pos_test::canopy_batch_distance(s.xyz));
            }
            ASSERT_FALSE(floats.empty());
            std::sort(floats.begin(), floats.end());
            const double median = floats[floats.size() / 2];
            EXPECT_LE(median, mode == POSMODE_STATIC ? pos_test::CANOPY_HALF_STATIC : pos_test::CANOPY_HALF_KINEMATIC)
                << "mode " << mode << " direction " << d;
            // The static filter's last epoch in processing order.
            const Fix& end = d == 0 ? t.rbegin()->second : t.begin()->second;
            const double converged = pos_test::canopy_batch_distance(end.xyz);
            if (mode == POSMODE_STATIC) EXPECT_LE(converged, 5.0) << "direction " << d;
            std::printf("rosalia %s mode %d direction %d: %zu floats, median %.2f m, last %.2f m from the batch\n",
                        hhmm.c_str(), mode, d, floats.size(), median, converged);
        }
        for (const auto& [k, s] : dir_tracks[0]) {
            const auto b = dir_tracks[1].find(k);
            if (s.q != 1 || b == dir_tracks[1].end() || b->second.q != 1) continue;
            EXPECT_LE(dist(s.xyz, b->second.xyz), 0.05) << "forward and backward apart at " << k / 10.0;
        }
    }
    double spread = 0.0;
    for (size_t i = 0; i < fixes.size(); i++)
        for (size_t j = i + 1; j < fixes.size(); j++) spread = std::max(spread, dist(fixes[i].xyz, fixes[j].xyz));
    EXPECT_LE(spread, 0.05) << fixes.size() << " fixed solutions";
    std::printf("rosalia %s: %zu fixed solutions within %.3f m, %d fixes refused\n", hhmm.c_str(), fixes.size(), spread,
                refused);
}

INSTANTIATE_TEST_SUITE_P(Files, RosaliaCanopy, ::testing::Values("0000", "0015", "0030", "0045"));

}  // namespace
