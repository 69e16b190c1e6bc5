// Epoch loop on real observations (UofC, 2007-11-20, 1 Hz, single-point
// mode): forward and backward passes over the same epochs, the combined
// run, and time marks turned into events lines, checked against a linear
// interpolation of the solution lines computed here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/gnsstime.h"
#include "common/options.h"
#include "pos/postpos.h"
#include "pos/postpos_internal.h"
#include "pos_test_support.h"
#include "test_data.h"

namespace {

constexpr char UOFC[] = "relative/uofc_2007-324_nw1-nw2_1Hz/";

using Line = pos_test::XyzLine;

struct Output {
    std::vector<Line> sols, events;
    std::vector<std::string> invalid;
};

// The rover file with RINEX event records (flag 5) put before chosen epochs.
std::string rover_with_marks(const std::string& rover, const std::string& out,
                             const std::map<std::string, std::vector<std::string>>& before) {
    std::ifstream in(rover);
    std::ofstream o(out);
    std::string s;
    while (std::getline(in, s)) {
        for (const auto& [epoch, marks] : before)
            if (s.rfind(epoch, 0) == 0)
                for (const std::string& m : marks) o << m << "\n";
        o << s << "\n";
    }
    return out;
}

gnsstime_t at(double h, double m, double sec) {
    return gnsstime_from_calendar(calendar_t{2007, 11, 20, h, m, sec});
}

class EpochLoopTest : public ::testing::Test {
protected:
    Output run(int soltype, const std::string& rover) {
        procopt_t popt;
        popt.mode = POSMODE_SINGLE;
        popt.solution_type = soltype;
        popt.navsys = 1;  // GPS
        popt.dynamics = 0;
        // Smoothing carries state along the pass and so depends on its
        // direction; the plain single-point fit does not.
        popt.smoothing = SMOOTHING_OFF;
        solfmtopt_t sopt;
        sopt.format = SOLFORMAT_XYZ;
        sopt.time_fmt = TIMEFMT_WEEK_TOW;
        // Solution times carry the receiver clock offset (a fraction of a
        // millisecond): enough decimals to interpolate from the text.
        sopt.time_decimals = 6;
        auxfileopt_t fopt;
        std::string base = vexal::testing::data_path(std::string(UOFC) + "nw1_3240.07o");
        std::string nav = vexal::testing::data_path(std::string(UOFC) + "nw1_3240.07n");
        const char* files[] = {rover.c_str(), base.c_str(), nav.c_str()};
        std::string out = dir.file("sol" + std::to_string(soltype) + ".pos");
        int stat = postpos(at(18, 55, 0), at(18, 57, 0), 0.0, -1.0, &popt, &sopt, &fopt, files, 3,
                           out.c_str(), "", "");
        EXPECT_EQ(stat, 0);
        pos_test::keep_solution(out);
        Output r;
        r.sols = pos_test::read_xyz_lines(out);
        r.events = pos_test::read_xyz_lines(dir.file("sol" + std::to_string(soltype) + "_events.pos"), &r.invalid);
        return r;
    }
    vexal::testing::TempDir dir;
};

TEST_F(EpochLoopTest, ForwardBackwardAndCombinedCoverTheSameEpochs) {
    VEXAL_DATA_FILE(rover, std::string(UOFC) + "nw2_3240.07o");
    Output f = run(SOLTYPE_FORWARD, rover), b = run(SOLTYPE_BACKWARD, rover), c = run(SOLTYPE_COMBINED, rover);
    ASSERT_GT(f.sols.size(), 100u);
    ASSERT_EQ(f.sols.size(), b.sols.size());
    ASSERT_EQ(f.sols.size(), c.sols.size());
    for (size_t i = 0; i < f.sols.size(); i++) {
        const Line& lf = f.sols[i];
        const Line& lb = b.sols[b.sols.size() - 1 - i];
        ASSERT_NEAR(lf.tow, lb.tow, 1e-6) << i;
        EXPECT_NEAR(lf.tow, c.sols[i].tow, 1e-6) << i;
        // Single-point solutions do not depend on the direction.
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(lf.xyz[k], lb.xyz[k], 1e-3) << i;
            EXPECT_NEAR(lf.xyz[k], c.sols[i].xyz[k], 1e-3) << i;
        }
    }
    // Strictly increasing epochs forward (no epoch twice).
    for (size_t i = 1; i < f.sols.size(); i++) EXPECT_GT(f.sols[i].tow, f.sols[i - 1].tow);
}

TEST_F(EpochLoopTest, TimeMarksAreInterpolatedBetweenNeighbouringSolutions) {
    VEXAL_DATA_FILE(src, std::string(UOFC) + "nw2_3240.07o");
    // One mark before the first epoch of the window, one single mark, two
    // marks between the same two epochs, one more later.
    std::string rover = rover_with_marks(src, dir.file("nw2_marks.07o"),
                                         {{" 07 11 20 18 55  0.0000000", {" 07 11 20 18 54 59.5000000  5  0"}},
                                          {" 07 11 20 18 55 10.0000000", {" 07 11 20 18 55  9.3000000  5  0"}},
                                          {" 07 11 20 18 55 20.0000000",
                                           {" 07 11 20 18 55 19.2000000  5  0", " 07 11 20 18 55 19.7000000  5  0"}},
                                          {" 07 11 20 18 56 31.0000000", {" 07 11 20 18 56 30.5000000  5  0"}}});
    int week = 0;
    double tow0 = gnsstime_to_gpsweek(at(18, 0, 0), &week);
    auto tow = [&](double m, double s) { return tow0 + m * 60 + s; };

    for (int soltype : {SOLTYPE_FORWARD, SOLTYPE_BACKWARD, SOLTYPE_COMBINED}) {
        SCOPED_TRACE(soltype);
        Output r = run(soltype, rover);
        ASSERT_GT(r.sols.size(), 100u);
        std::vector<double> mark_times;
        for (const Line& e : r.events) {
            mark_times.push_back(e.tow);
            // Neighbouring solution lines, found by time.
            const Line* lo = nullptr;
            const Line* hi = nullptr;
            for (const Line& s : r.sols) {
                if (s.tow <= e.tow && (!lo || s.tow > lo->tow)) lo = &s;
                if (s.tow >= e.tow && (!hi || s.tow < hi->tow)) hi = &s;
            }
            ASSERT_TRUE(lo && hi) << e.tow;
            double f = (e.tow - lo->tow) / (hi->tow - lo->tow);
            // Three printed values rounded to 0.05 mm each.
            for (int k = 0; k < 3; k++)
                EXPECT_NEAR(e.xyz[k], lo->xyz[k] + f * (hi->xyz[k] - lo->xyz[k]), 1.2e-4) << e.tow;
            EXPECT_EQ(e.q, std::max(lo->q, hi->q));
        }
        std::sort(mark_times.begin(), mark_times.end());
        ASSERT_EQ(mark_times.size(), 4u);
        EXPECT_NEAR(mark_times[0], tow(55, 9.3), 1e-6);
        // Two marks between the same two epochs: two lines.
        EXPECT_NEAR(mark_times[1], tow(55, 19.7), 1e-6);
        EXPECT_NEAR(mark_times[2], tow(55, 19.7), 1e-6);
        EXPECT_NEAR(mark_times[3], tow(56, 30.5), 1e-6);
        // The mark before the first solution is reported, not dropped.
        ASSERT_EQ(r.invalid.size(), 1u);
        char want[64];
        std::snprintf(want, sizeof(want), "%4d   %13.6f   Q=0, Time mark is not valid", week, tow(54, 59.5));
        EXPECT_EQ(r.invalid[0], want);
    }
}

TEST(EpochLoop, EventsFileName) {
    struct Case {
        const char* out;
        const char* want;
    } cases[] = {
        {"/tmp/run/sol.pos", "/tmp/run/sol_events.pos"},
        {"/tmp/run/a.b.pos", "/tmp/run/a.b_events.pos"},
        {"/tmp/run.d/sol", "/tmp/run.d/sol_events.pos"},  // a '.' of a folder is no extension
        {".hidden", ".hidden_events.pos"},
        {"sol", "sol_events.pos"},
        {"", "_events.pos"},
    };
    for (const Case& c : cases) {
        char out[1024];
        events_file_name(c.out, out);
        EXPECT_STREQ(out, c.want) << c.out;
    }
}

TEST(EpochLoop, InterpolateSolution) {
    solrec_t a{}, b{};
    a.time = gnsstime_from_gpsweek(1454, 100.0);
    b.time = gnsstime_from_gpsweek(1454, 101.0);
    for (int i = 0; i < 6; i++) {
        a.pos_vel[i] = 10.0 * i;
        b.pos_vel[i] = 10.0 * i + 4.0;
    }
    a.nsat = 9;
    b.nsat = 7;
    a.ratio = 2.0f;
    b.ratio = 5.0f;
    struct Case {
        int sa, sb, want;
    } cases[] = {{1, 2, 2}, {5, 1, 5}, {0, 1, 0}, {2, 0, 0}, {1, 1, 1}};
    for (const Case& c : cases) {
        a.status = static_cast<uint8_t>(c.sa);
        b.status = static_cast<uint8_t>(c.sb);
        solrec_t s = interpolate_sol(&a, &b, gnsstime_from_gpsweek(1454, 100.25));
        EXPECT_EQ(s.status, c.want);
        EXPECT_EQ(s.nsat, 7);
        EXPECT_FLOAT_EQ(s.ratio, 2.0f);
        for (int i = 0; i < 6; i++) EXPECT_NEAR(s.pos_vel[i], 10.0 * i + 1.0, 1e-12);
        EXPECT_NEAR(gnsstime_diff(s.time, a.time), 0.25, 1e-9);
    }
}

}  // namespace
