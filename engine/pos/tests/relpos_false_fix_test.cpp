// No false fix: the UofC pair processed as a surveyor would, with the
// settings under which the ratio test alone labelled decimetre-wrong
// solutions fixed (signal-strength masks that leave L1 on four to six
// satellites, high elevation masks, rover epochs far from a base record),
// and with settings of good data that must keep fixing. Every fixed epoch
// is checked against the independent baseline of pos_test::uofc.
#include <gtest/gtest.h>

#include <cmath>
#include <cctype>
#include <cstdio>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>

#include "common/gnsstime.h"
#include "common/options.h"
#include "common/satellites.h"
#include "pos_test_support.h"
#include "test_data.h"

namespace {

namespace uofc = pos_test::uofc;

struct Row {
    const char* name;
    int mode, soltype;
    int nfreq;
    double snr;        // dB-Hz mask on rover and base, 0 none
    double elev;       // degrees
    int hh, mm;        // first epoch processed (0 0: the whole file)
    double min_fixed;  // fixed epochs, fraction of the epochs processed
    const char* traced;  // a refusal the level-2 trace names
    // Arguments of testing/truth/uofc_kinematic.py --case uofc that give the
    // independent solution of the same data (frequencies, masks, span; null:
    // none): its epochs with every integer fixed, from the integers of the
    // whole span, are what a combined run (both passes, all the data) must
    // fix, but 1 % (epochs where the passes' integers differ are float).
    const char* truth = nullptr;
};

// Fixed-and-hold ambiguity resolution (the default), GPS. "Before" is what
// the ratio test with the earlier checks labelled fixed; the refusal named
// is one that the row must meet. The rows whose floor is 0 are those whose
// data the independent solution cannot fix either, even from the integers
// of their whole span.
const Row ROWS[] = {
    // Four satellites left on L1: three double differences for three
    // position unknowns. Before: 333 of 791 epochs fixed, every one
    // 0.2-0.9 m off. The float cannot tell the integers: not one fix.
    {"four satellites kinematic", POSMODE_KINEMATIC, SOLTYPE_FORWARD, 1, 35.0, 20.0, 19, 6, 0.0,
     "fix refused: success rate", "--l1only --snr 35 --mask 20 --from 19:06:00"},
    // Five satellites; before: one epoch fixed 0.83 m off on a float that
    // passed the ratio test once, 228 good fixed epochs. Backward from the
    // file's end, where four satellites are left, L1 on five satellites does
    // not tell the integers within the 17 minutes.
    {"five satellites kinematic backward", POSMODE_KINEMATIC, SOLTYPE_BACKWARD, 1, 35.0, 15.0, 19, 2, 0.0,
     "fix refused: success rate", "--l1only --snr 35 --mask 15 --from 19:02:00"},
    // Static on four satellites of L1. Before: 643 of 791 fixed, 60 of them
    // 0.29 m off. The phases of an antenna standing still share their
    // multipath over a minute: the 13 minutes do not tell the integers.
    {"four satellites static", POSMODE_STATIC, SOLTYPE_FORWARD, 1, 35.0, 20.0, 19, 6, 0.0,
     "fix refused: success rate", "--l1only --snr 35 --mask 20 --from 19:06:00"},
    // Satellites flickering at the 40 dB-Hz mask. Before: 81 of 311 fixed,
    // 10 of them 0.33-0.46 m off. The five minutes tell no integers.
    {"flickering satellites static", POSMODE_STATIC, SOLTYPE_FORWARD, 1, 40.0, 10.0, 19, 14, 0.0,
     "fix refused: success rate", "--l1only --snr 40 --mask 10 --from 19:14:00"},
    // L2 masked out by signal strength, 20 degrees. Before: 376 of 1451
    // fixed, 299 of them 0.1-0.33 m off. (The independent solution of L1
    // alone: no satellite keeps its L2 through the span.)
    {"L1/L2 masked kinematic combined", POSMODE_KINEMATIC, SOLTYPE_COMBINED, 2, 35.0, 20.0, 18, 55, 0.0,
     "fix refused: success rate", "--l1only --snr 35 --mask 20 --from 18:55:00"},
    // The same weak data where the data tell the integers, so that "no
    // false fix" is checked on fixes: L1 alone (a single-frequency
    // receiver) at 10 degrees over the whole file (eight satellites), which
    // the independent solution fixes at every epoch (1726), kinematic and
    // static; and the four satellites' masks of L1 over the whole file,
    // static combined, on which the independent solution (which takes an
    // integer only within 0.1 cycle of sigma) fixes none: its fixes are
    // checked, its count is not held.
    {"L1 alone kinematic combined", POSMODE_KINEMATIC, SOLTYPE_COMBINED, 1, 0.0, 10.0, 0, 0, 0.0,
     "fix refused: success rate", "--l1only --mask 10"},
    {"L1 alone static combined", POSMODE_STATIC, SOLTYPE_COMBINED, 1, 0.0, 10.0, 0, 0, 0.0,
     "fix refused: success rate", "--l1only --mask 10"},
    {"four satellites masks static combined, whole file", POSMODE_STATIC, SOLTYPE_COMBINED, 1, 35.0, 20.0, 0, 0, 0.0,
     "fix refused: success rate", "--l1only --snr 35 --mask 20"},
    // The rover logs from 18:49:02, the base from 18:50:25: backward, the
    // first minute pairs with a base record up to 60 s away. Before: 1736 of
    // 1809 fixed, 39 of them drifting to 0.14 m with that age. The fixed
    // positions of those epochs carry the record's drift in their
    // covariance and are written float beyond a few seconds of age.
    {"base a minute away, backward", POSMODE_KINEMATIC, SOLTYPE_BACKWARD, 2, 0.0, 15.0, 0, 0, 0.9,
     "no fix: position error from the base data"},
    // Good data: L1/L2 without a mask.
    {"good data kinematic", POSMODE_KINEMATIC, SOLTYPE_FORWARD, 2, 0.0, 15.0, 18, 59, 0.98,
     "fix refused: success rate"},
    {"good data static combined", POSMODE_STATIC, SOLTYPE_COMBINED, 2, 35.0, 15.0, 0, 0, 0.95,
     "fix refused: success rate"},
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// Epochs (whole seconds of the week) where the independent solution with the
// given arguments fixes every integer, and the epochs it solves; run once
// per set of arguments.
struct Truth {
    std::set<long> fixed;
    int epochs = 0;
};
const Truth& independent(const std::string& args) {
    static std::map<std::string, Truth> done;
    const auto at = done.find(args);
    if (at != done.end()) return at->second;
    Truth& t = done[args];
    for (const pos_test::uofc::KinematicEpoch& e : pos_test::uofc::kinematic_epochs("--case uofc " + args)) {
        t.epochs++;
        if (e.all_fixed) t.fixed.insert(e.tow);
    }
    return t;
}

class UofcNoFalseFix : public ::testing::TestWithParam<Row> {};

TEST_P(UofcNoFalseFix, FixedEpochsLieOnTheBaseline) {
    const Row& row = GetParam();
    VEXAL_DATA_FILE(rover, std::string(uofc::DIR) + "nw2_3240.07o");
    VEXAL_DATA_FILE(base, std::string(uofc::DIR) + "nw1_3240.07o");
    VEXAL_DATA_FILE(nav, std::string(uofc::DIR) + "nw1_3240.07n");
    VEXAL_DATA_FILE(atx, "precise/antex/igs05_1627_I05.ATX");
    procopt_t popt = uofc::options(row.mode, row.soltype);
    popt.navsys = SYS_GPS;
    popt.nfreq = row.nfreq;
    popt.elevation_mask = row.elev * M_PI / 180.0;
    for (int r = 0; r < 2; r++) popt.snr_mask.enabled[r] = row.snr > 0.0;
    for (auto& freq : popt.snr_mask.mask)
        for (double& m : freq) m = row.snr;
    auxfileopt_t fopt;
    std::snprintf(fopt.rcv_antenna, OPT_PATH_LEN, "%s", atx.c_str());
    const gnsstime_t ts = row.hh ? pos_test::gpst(2007, 11, 20, row.hh, row.mm, 0.0) : gnsstime_t{};
    ::vexal::testing::TempDir tmp;
    std::string trace;
    const auto lines = pos_test::run_driver({rover, base, nav}, popt, fopt, tmp.file("out.pos"), ts, {}, &trace);
    ASSERT_GT(lines.size(), 300u);

    int fixed = 0, wrong = 0;
    double worst = 0.0;
    for (const auto& l : lines) {
        if (l.q != 1) continue;
        fixed++;
        const double d = uofc::truth_error(l.xyz);
        worst = std::max(worst, d);
        wrong += d > 0.05;
    }
    EXPECT_EQ(wrong, 0) << "fixed epochs more than 5 cm off the baseline (worst " << worst << " m)";
    EXPECT_GE(fixed, row.min_fixed * lines.size()) << fixed << " of " << lines.size() << " fixed";
    EXPECT_NE(trace.find(row.traced), std::string::npos) << "trace does not name \"" << row.traced << "\"";
    int truth_fixed = -1;
    if (row.truth) {
        const Truth& truth = independent(row.truth);
        ASSERT_GT(truth.epochs, 300) << "no solution from testing/truth/uofc_kinematic.py " << row.truth;
        truth_fixed = static_cast<int>(truth.fixed.size());
        if (row.soltype == SOLTYPE_COMBINED)
            EXPECT_GE(fixed, 0.99 * truth_fixed) << fixed << " fixed, the independent solution " << truth_fixed;
    }
    std::printf("%-36s %4d of %4zu fixed, worst %.3f m; independent solution %d fixed\n", row.name, fixed,
                lines.size(), worst, truth_fixed);
}

std::string row_name(const ::testing::TestParamInfo<Row>& info) {
    std::string s = info.param.name;
    for (char& ch : s)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return s;
}

INSTANTIATE_TEST_SUITE_P(Settings, UofcNoFalseFix, ::testing::ValuesIn(ROWS), row_name);

}  // namespace
