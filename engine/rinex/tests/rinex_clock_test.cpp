// Clock bodies: epoch counts and sampled satellite clocks against the file
// text, merging of several files, and broken clock files.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/gnsstime.h"
#include "common/satellites.h"
#include "nav/navdata.h"
#include "nav/tests/nav_fixture.h"
#include "rinex/rinex.h"
#include "test_data.h"

namespace {

using vexal::testing::TempDir;

struct Sample {
    const char* sat;
    bool last_epoch;  // false: first epoch
    double bias, sdev;
};

// Epoch counts: distinct epochs of the "AS" lines of the body
// (sed '1,/END OF HEADER/d' FILE | grep '^AS' | cut -c9-34 | uniq | wc -l);
// samples copied from the "AS" lines.
struct ClockCase {
    const char* file;
    int epochs;
    gnsstime_t first, last;
    std::vector<Sample> samples;
};

TEST(RinexClock, EpochsAndSatelliteClocksEqualTheText) {
    const ClockCase cases[] = {
        {"precise/clk/grg21553.clk", 44, calendar(2021, 4, 28, 18, 0, 0),
         calendar(2021, 4, 28, 20, 6, 0),
         {{"R09", false, -0.977753381354E-05, 0.255148361409E-10},
          {"R01", false, 0.786003223645E-04, 0.192066243807E-10},
          {"G05", true, -0.404066505140E-04, 0.559734297430E-11}}},
        {"precise/clk/COD0OPSRAP_20230730000_01D_30S_CLK.CLK", 1, calendar(2023, 3, 14, 0, 0, 0),
         calendar(2023, 3, 14, 0, 0, 0),
         {{"G05", false, -0.119355071714E-03, 0.159714263337E-10}}},
        {"precise/clk/COD20352.CLK", 9, calendar(2019, 1, 8, 0, 0, 0),
         calendar(2019, 1, 8, 10, 0, 0),
         {{"G01", false, -0.141648778557E-03, 0.305413520003E-11},
          {"R24", true, -0.175808940568E-03, 0.888106389278E-11}}},
    };
    for (const ClockCase& c : cases) {
        SCOPED_TRACE(c.file);
        VEXAL_DATA_FILE(path, c.file);
        NavSet nav;
        ASSERT_EQ(readrnxc(path.c_str(), nav.get()), c.epochs);
        ASSERT_EQ(nav->nc, c.epochs);
        EXPECT_EQ(gnsstime_diff(nav->pclk[0].time, c.first), 0.0);
        EXPECT_EQ(gnsstime_diff(nav->pclk[nav->nc - 1].time, c.last), 0.0);
        for (int i = 1; i < nav->nc; i++) {
            EXPECT_GT(gnsstime_diff(nav->pclk[i].time, nav->pclk[i - 1].time), 0.0);
        }
        for (const Sample& s : c.samples) {
            const clkepoch_t& e = nav->pclk[s.last_epoch ? nav->nc - 1 : 0];
            const int sat = sat_from_id(s.sat);
            EXPECT_DOUBLE_EQ(e.clk[sat - 1], s.bias) << s.sat;
            EXPECT_FLOAT_EQ(e.std[sat - 1], static_cast<float>(s.sdev)) << s.sat;
        }
    }
    // The 30 s product's one epoch lists 78 satellites (grep -c '^AS').
    VEXAL_DATA_FILE(cod, "precise/clk/COD0OPSRAP_20230730000_01D_30S_CLK.CLK");
    NavSet nav;
    ASSERT_EQ(readrnxc(cod.c_str(), nav.get()), 1);
    int sats = 0;
    for (double clk : nav->pclk[0].clk) sats += clk != 0.0;
    EXPECT_EQ(sats, 78);
}

// Header of a real file plus the body lines of the given epochs.
std::string excerpt(const std::string& path, const std::vector<std::string>& epochs) {
    std::ifstream in(path);
    std::ostringstream out;
    std::string line;
    bool body = false;
    while (std::getline(in, line)) {
        if (!body) {
            out << line << '\n';
            body = line.find("END OF HEADER") != std::string::npos;
            continue;
        }
        for (const std::string& e : epochs) {
            if (line.size() > 34 && line.compare(8, 26, e) == 0) out << line << '\n';
        }
    }
    return out.str();
}

TEST(RinexClock, OverlappingFilesMergeIntoOneEpochPerTime) {
    VEXAL_DATA_FILE(grg, "precise/clk/grg21553.clk");
    const std::string e1 = "2021  4 28 18  0  0.000000";
    const std::string e2 = "2021  4 28 18  3  0.000000";
    const std::string e3 = "2021  4 28 18  6  0.000000";
    TempDir dir;
    std::ofstream(dir.file("a.clk")) << excerpt(grg, {e1, e2});
    // The second file repeats the second epoch with a new G05 clock only.
    std::string b = excerpt(grg, {e3});
    b += "AS G05  " + e2 + "  2    0.123456789012E-03  0.100000000000E-10\n";
    std::ofstream(dir.file("b.clk")) << b;

    NavSet whole;
    ASSERT_EQ(readrnxc(grg.c_str(), whole.get()), 44);
    NavSet nav;
    ASSERT_EQ(readrnxc(dir.file("*.clk").c_str(), nav.get()), 3);
    const clkepoch_t& merged = nav->pclk[1];
    EXPECT_EQ(gnsstime_diff(merged.time, calendar(2021, 4, 28, 18, 3, 0)), 0.0);
    EXPECT_DOUBLE_EQ(merged.clk[sat_from_id("G05") - 1], 0.123456789012E-03);
    EXPECT_FLOAT_EQ(merged.std[sat_from_id("G05") - 1], 0.1e-10f);
    // Satellites the second file does not list keep the first file's clock.
    const clkepoch_t* original = nullptr;
    for (int i = 0; i < whole->nc; i++) {
        if (gnsstime_diff(whole->pclk[i].time, merged.time) == 0.0) original = &whole->pclk[i];
    }
    ASSERT_NE(original, nullptr);
    int kept = 0;
    for (int s = 0; s < MAX_SAT; s++) {
        if (s == sat_from_id("G05") - 1) continue;
        EXPECT_EQ(merged.clk[s], original->clk[s]) << s;
        kept += merged.clk[s] != 0.0;
    }
    EXPECT_GT(kept, 20);
    EXPECT_EQ(nav->pclk[0].index, 0);
    EXPECT_EQ(nav->pclk[2].index, 1);
}

TEST(RinexClock, Version304RecordColumns) {
    // Version 3.04 widened the station name to nine characters; its
    // records are read at their own columns.
    VEXAL_DATA_FILE(path, "precise/clk/Exple_analysis_2_304.clk");
    FILE* fp = std::fopen(path.c_str(), "r");
    ASSERT_NE(fp, nullptr);
    rnx_obstypes_t tobs = {};
    double ver;
    char type;
    int sys, tsys = 0;
    ASSERT_EQ(readrnxh(fp, nullptr, &ver, &type, &sys, &tsys, tobs, nullptr, nullptr), 1);
    // The header puts the type at column 22 and the system at column 43.
    EXPECT_EQ(type, 'C');
    EXPECT_EQ(sys, SYS_GPS);
    NavSet nav;
    EXPECT_EQ(readrnxclk(fp, "", 0, nav.get()), 1);
    std::fclose(fp);
    ASSERT_EQ(nav->nc, 1);
    // The file driver accepts it as a clock file.
    NavSet driven;
    EXPECT_GT(readrnxc(path.c_str(), driven.get()), 0);
    EXPECT_EQ(driven->nc, 1);
    EXPECT_EQ(gnsstime_diff(nav->pclk[0].time, calendar(2017, 3, 11, 0, 0, 0)), 0.0);
    EXPECT_DOUBLE_EQ(nav->pclk[0].clk[sat_from_id("G01") - 1], 0.175309377613E-08);
    EXPECT_FLOAT_EQ(nav->pclk[0].std[sat_from_id("G01") - 1], 0.183422207046E-10f);
    EXPECT_DOUBLE_EQ(nav->pclk[0].clk[sat_from_id("G02") - 1], 0.868606546478E-04);
}

TEST(RinexClock, SystemOptionAndReceiverOnlyFiles) {
    VEXAL_DATA_FILE(grg, "precise/clk/grg21553.clk");
    FILE* fp = std::fopen(grg.c_str(), "r");
    ASSERT_NE(fp, nullptr);
    rnx_obstypes_t tobs = {};
    double ver;
    char type;
    int sys, tsys = 0;
    ASSERT_EQ(readrnxh(fp, nullptr, &ver, &type, &sys, &tsys, tobs, nullptr, nullptr), 1);
    NavSet nav;
    EXPECT_EQ(readrnxclk(fp, "-SYS=R", 0, nav.get()), 1);
    std::fclose(fp);
    for (int i = 0; i < nav->nc; i++) {
        for (int s = 0; s < MAX_SAT; s++) {
            int prn;
            if (nav->pclk[i].clk[s] != 0.0) {
                ASSERT_EQ(sat_to_system(s + 1, &prn), SYS_GLO);
            }
        }
    }
    // A calibration file holds receiver clocks only: no satellite epoch.
    VEXAL_DATA_FILE(cal, "precise/clk/Exple_calibration_304.clk");
    fp = std::fopen(cal.c_str(), "r");
    ASSERT_NE(fp, nullptr);
    rnx_obstypes_t tobs2 = {};
    ASSERT_EQ(readrnxh(fp, nullptr, &ver, &type, &sys, &tsys, tobs2, nullptr, nullptr), 1);
    NavSet none;
    EXPECT_EQ(readrnxclk(fp, "", 0, none.get()), 0);
    EXPECT_EQ(none->nc, 0);
    std::fclose(fp);
}

TEST(RinexClockMalformed, BrokenFilesFailClearlyOrReadTheirGoodPart) {
    struct {
        const char* file;
        int epochs;  // readrnxc result
    } rows[] = {
        {"precise/clk/missing_block_end_of_header.clk", 0},  // no END OF HEADER
        {"precise/clk/unsupported_clock_file_version.clk", 0},
        {"precise/clk/cod17381_truncated_200.clk", 1},  // cut after the first epochs
        {"precise/clk/igr21101_truncated_300.clk", 1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.file);
        VEXAL_DATA_FILE(path, r.file);
        NavSet nav;
        EXPECT_EQ(readrnxc(path.c_str(), nav.get()), r.epochs);
        for (int i = 0; i < nav->nc; i++) EXPECT_GT(nav->pclk[i].time.time, 0);
    }
    // A clock file among observation paths is not read there.
    VEXAL_DATA_FILE(grg, "precise/clk/grg21553.clk");
    NavSet nav;
    EXPECT_EQ(readrnx(grg.c_str(), 1, "", nullptr, nav.get(), nullptr), 0);
    EXPECT_EQ(nav->nc, 0);
    // A path matching nothing, and garbage epochs in a body.
    EXPECT_EQ(readrnxc("/nonexistent/dir/*.clk", nav.get()), 0);
    TempDir dir;
    std::ofstream(dir.file("bad.clk"))
        << "     3.00           C                                       RINEX VERSION / TYPE\n"
           "                                                            END OF HEADER\n"
           "AS G01  2021 13 45 99 99 99.000000  2    0.1E-03  0.1E-10\n"
           "AS G01  2021\n"
           "AS\n"
           "AS G02  2021  4 28 18  0  0.000000  2    0.2E-03  0.1E-10\n";
    EXPECT_EQ(readrnxc(dir.file("bad.clk").c_str(), nav.get()), 1);
    EXPECT_DOUBLE_EQ(nav->pclk[0].clk[sat_from_id("G02") - 1], 0.2e-3);
}

}  // namespace
