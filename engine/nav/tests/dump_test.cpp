/*
 * Checks the text that the trace dump functions write for observations, ephemerides, precise
 * orbits and clocks, and the satellite fix table. The fixture opens a trace file in a temporary
 * directory; the tests fill zeroed records with a few telling values, call the dump functions and
 * read the file back to compare it with the expected lines. The trace file and level belong to the
 * trace module rather than to a test, so they are set up and put back around every test. Column
 * widths and rounding are part of what is compared, so a change of format in a dump function has
 * to be matched here.
 */
#include "nav/dump.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/observations.h"
#include "common/satellites.h"
#include "common/trace.h"
#include "nav/navdata.h"
#include "pos/rtkctrl.h"
#include "test_data.h"

namespace {

// A file that cannot be opened gives an empty list, just as an empty file does. The tests call
// this while the trace is still open, so the dumped lines must have reached the file by then.
std::vector<std::string> lines_of(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// 2021-01-01 00:00:01 GPS time in seconds since 1970.
constexpr int64_t T2021 = 1609459201;

class TraceDump : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir.file("run.trace");
        trace_open_file(path.c_str());
        // Level 4 lets the dumps at level 3 through and holds back those at level 5.
        trace_set_level(4);
    }
    void TearDown() override {
        // This must also work with the file already closed, as one test closes it itself.
        trace_close_file();
        trace_set_level(0);
        // Releases the arrays that tests attach to nav with calloc, so a test must not free them
        // itself.
        free_navdata(nav.get(), NAV_ALL);
    }
    vexal::testing::TempDir dir;
    std::string path;
    std::unique_ptr<navdata_t> nav = std::make_unique<navdata_t>();
};

satobs_t sample_obs() {
    satobs_t o{};
    o.time = gnsstime_t{T2021, 0.5};
    o.sat = static_cast<uint8_t>(sat_from_id("G05"));
    o.rcv = 1;
    o.L[0] = 123456789.125;
    o.L[1] = -96200000.5;
    o.P[0] = 23456789.25;
    o.P[1] = 23456790.75;
    o.lli[0] = 1;
    o.lli[1] = 3;
    o.code[0] = CODE_L1C;
    o.code[1] = CODE_L2W;
    o.phase_quality[0] = 10;
    o.range_quality[0] = 11;
    o.snr[0] = 180;  // 45.0 dB-Hz
    o.snr[1] = 141;  // 35.25 dB-Hz
    return o;
}

TEST_F(TraceDump, ObservationLines) {
    satobs_t obs[2] = {sample_obs(), sample_obs()};
    obs[1].sat = static_cast<uint8_t>(sat_from_id("S20"));
    obs[1].rcv = 2;
    trace_obsdata(3, obs, 2);
    const auto lines = lines_of(path);
    ASSERT_EQ(lines.size(), 2u);
    // After the receiver number come the phases, the pseudoranges, the loss-of-lock flags and the
    // codes in decimal, then the two quality values in hexadecimal (10 is a, 11 is b). SNR is
    // stored in units of 0.25 dB-Hz: 141 is 35.25, an exact tie that prints as 35.2.
    EXPECT_EQ(lines[0],
              " ( 1) 2021/01/01 00:00:01.500 G05 rcv1 123456789.125 -96200000.500  23456789.250"
              "  23456790.750 1 3 1 20 a b 45.0 35.2");
    // An SBAS satellite prints as its three-digit number, 120 for S20, so the columns after it
    // stay in place.
    EXPECT_EQ(lines[1].substr(0, 34), " ( 2) 2021/01/01 00:00:01.500 120 ");
    EXPECT_EQ(lines[1].substr(34, 4), "rcv2");
}

TEST_F(TraceDump, NothingWrittenAboveTheLevelOrWithoutTraceFile) {
    satobs_t obs = sample_obs();
    rtkctrl_t* rtk = static_cast<rtkctrl_t*>(std::calloc(1, sizeof(rtkctrl_t)));
    // Puts a satellite above the horizon, so the fix table has a row it could print.
    rtk->sat_state[0].elevation = 0.5;
    trace_obsdata(5, &obs, 1);
    trace_kepleph_list(5, nav.get());
    trace_sat_fix(5, rtk);
    EXPECT_TRUE(lines_of(path).empty());

    // The level is still 4, so calls at level 1 pass it and only the closed file holds them back.
    trace_close_file();
    trace_obsdata(1, &obs, 1);  // no file open: nothing, and nothing on stderr either
    trace_sat_fix(1, rtk);
    EXPECT_TRUE(lines_of(path).empty());
    std::free(rtk);
}

TEST_F(TraceDump, BroadcastEphemerisLists) {
    nav->eph = static_cast<kepleph_t*>(std::calloc(2, sizeof(kepleph_t)));
    nav->n = nav->nmax = 2;
    nav->eph[0].sat = sat_from_id("G05");
    nav->eph[0].toe = gnsstime_t{T2021 + 7199, 0.0};
    nav->eph[0].ttr = gnsstime_t{T2021 - 1, 0.6};  // rounds up to the next second
    nav->eph[0].iode = 77;
    nav->eph[0].iodc = 333;
    nav->eph[0].health = 0x3f;
    // Only the satellite is set: the zero times must print as the 1970 epoch and the record must
    // still get its line.
    nav->eph[1].sat = sat_from_id("C20");
    nav->ion_gps[0] = 7.451e-09;
    // The last of the eight GPS coefficients, which print four to a line, so it ends the second
    // ion line; the Galileo ones follow on a third.
    nav->ion_gps[7] = 458800;
    nav->ion_gal[0] = 66.25;
    nav->geph = static_cast<gloeph_t*>(std::calloc(1, sizeof(gloeph_t)));
    nav->ng = nav->ngmax = 1;
    nav->geph[0] = gloeph_t{};
    nav->geph[0].sat = sat_from_id("R07");
    nav->geph[0].frq = -3;
    nav->geph[0].health = 1;
    // Printed in microseconds: -1.23456789e-4 s becomes -123.457.
    nav->geph[0].taun = -1.23456789e-4;
    nav->geph[0].toe = gnsstime_t{T2021 + 899, 0};
    nav->geph[0].tof = gnsstime_t{T2021 + 869, 0};
    nav->seph = static_cast<sbaseph_t*>(std::calloc(1, sizeof(sbaseph_t)));
    nav->ns = nav->nsmax = 1;
    nav->seph[0].sat = sat_from_id("S36");
    nav->seph[0].health = 0;
    nav->seph[0].ura = 14;
    nav->seph[0].t0 = gnsstime_t{T2021 - 1, 0};
    nav->seph[0].tof = gnsstime_t{T2021 - 1, 0};

    trace_kepleph_list(3, nav.get());
    trace_gloeph_list(3, nav.get());
    trace_sbaseph_list(3, nav.get());
    const auto lines = lines_of(path);
    const std::vector<std::string> want = {
        "(  1) G05 : 2021/01/01 02:00:00 2021/01/01 00:00:01  77 333 3f",
        "(  2) C20 : 1970/01/01 00:00:00 1970/01/01 00:00:00   0   0 00",
        "(ion) 7.4510e-09 0.0000e+00 0.0000e+00 0.0000e+00",
        "(ion) 0.0000e+00 0.0000e+00 0.0000e+00 4.5880e+05",
        "(ion) 6.6250e+01 0.0000e+00 0.0000e+00 0.0000e+00",
        "(  1) R07 : 2021/01/01 00:15:00 2021/01/01 00:14:30 -3  1 -123.457",
        "(  1) 136 : 2021/01/01 00:00:00 2021/01/01 00:00:00  0 14",
    };
    EXPECT_EQ(lines, want);
}

TEST_F(TraceDump, PreciseOrbitAndClockLists) {
    nav->peph = static_cast<sp3epoch_t*>(std::calloc(1, sizeof(sp3epoch_t)));
    nav->ne = nav->nemax = 1;
    sp3epoch_t& p = nav->peph[0];
    p.time = gnsstime_t{T2021 - 1, 0};
    p.index = 2;
    const int g02 = sat_from_id("G02") - 1;
    p.pos[g02][0] = -15210793.123;
    p.pos[g02][1] = 21438791.5;
    p.pos[g02][2] = 2435767.25;
    p.pos[g02][3] = 1.5e-4;  // 150000 ns
    p.std[g02][0] = 0.012f;
    p.std[g02][3] = 2.5e-11f;  // 0.025 ns

    nav->pclk = static_cast<clkepoch_t*>(std::calloc(1, sizeof(clkepoch_t)));
    nav->nc = nav->ncmax = 1;
    nav->pclk[0].time = gnsstime_t{T2021 + 29, 0};
    nav->pclk[0].index = 1;
    nav->pclk[0].clk[g02] = -2.5e-6;
    nav->pclk[0].std[g02] = 1e-11f;

    trace_sp3_list(3, nav.get());
    trace_clk_list(3, nav.get());
    const auto lines = lines_of(path);
    // Satellites without data get a line too, so a satellite's index is also its line number, with
    // the clock lines starting at MAX_SAT. The assertion stops the test before a short list could
    // be indexed out of range.
    ASSERT_EQ(lines.size(), 2u * MAX_SAT) << "one line per satellite and epoch";
    EXPECT_EQ(lines[0].substr(0, 24), "2021/01/01 00:00:00 2 G0");
    EXPECT_EQ(lines[g02],
              "2021/01/01 00:00:00 2 G02 -15210793.123  21438791.500   2435767.250    150000.000"
              "  0.012  0.000  0.000  0.025");
    // Clock values are scaled from seconds to nanoseconds: -2.5e-6 s gives -2500.000 and 1e-11 s
    // gives 0.010.
    EXPECT_EQ(lines[MAX_SAT + g02], "2021/01/01 00:00:30 1 G02     -2500.000  0.010");
    EXPECT_EQ(lines[MAX_SAT - 1],
              "2021/01/01 00:00:00 2 158         0.000         0.000         0.000         0.000"
              "  0.000  0.000  0.000  0.000");
}

TEST_F(TraceDump, SatelliteFixTableListsOnlySatellitesAboveHorizon) {
    rtkctrl_t* rtk = static_cast<rtkctrl_t*>(std::calloc(1, sizeof(rtkctrl_t)));
    satstate_t& g05 = rtk->sat_state[sat_from_id("G05") - 1];
    g05.elevation = 0.7;
    g05.sol_valid = 1;
    g05.valid[0] = 1;  // valid for the solution, not for the filter on slots 1, 2
    g05.fix_state[0] = FIXSTATE_FIXED;
    g05.fix_state[1] = FIXSTATE_FLOAT;
    g05.fix_state[2] = FIXSTATE_HELD;
    satstate_t& e11 = rtk->sat_state[sat_from_id("E11") - 1];
    // Listed for its elevation alone: sol_valid stays 0, so C1 shows a dash, and the zero fix
    // states show dashes as well.
    e11.elevation = 0.1;
    e11.valid[2] = 1;
    rtk->sat_state[sat_from_id("G06") - 1].elevation = 0.0;   // on the horizon
    rtk->sat_state[sat_from_id("G07") - 1].elevation = -0.2;  // below
    // A valid solution flag must not bring a satellite below the horizon into the table.
    rtk->sat_state[sat_from_id("G07") - 1].sol_valid = 1;

    trace_sat_fix(3, rtk);
    std::free(rtk);
    const auto lines = lines_of(path);
    const std::vector<std::string> want = {
        "SAT C1 L1 L2 L5  Fix1  Fix2  Fix5",
        "G05 OK OK  -  -   FIX FLOAT  HOLD",
        "E11  -  -  - OK     -     -     -",
    };
    EXPECT_EQ(lines, want);
}

}  // namespace
