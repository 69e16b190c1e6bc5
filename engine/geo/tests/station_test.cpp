#include "geo/station.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>

#include "geo/constants.h"
#include "test_data.h"

namespace {

using vexal::testing::TempDir;

std::string write_file(const TempDir& dir, const std::string& name, const std::string& text) {
    const std::string path = dir.file(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

gnsstime_t gps_of_utc(double y, double mo, double d, double h, double mi, double s) {
    const calendar_t c = {y, mo, d, h, mi, s};
    return gnsstime_utc_to_gps(gnsstime_from_calendar(c));
}

// IGS ERP version 2: pole in 1e-6 arc second, UT1-UTC and LOD in 1e-7 s,
// pole rates (columns 13, 14) in 1e-6 arc second per day. The third record
// has only the first five columns.
const char* ERP_FILE =
    "VERSION 2\n"
    " EOP  SOLUTION\n"
    "  MJD         X        Y     UT1-UTC    LOD   Sx   Sy   Sut  Slod Nr Nf Nt    Xrt    Yrt  Sxrt Syrt\n"
    "               10**-6\"        .1us    .1us/d    10**-6\"     .1us  .1us/d                10**-6\"/d\n"
    "57257.50  100000  400000 -2500000   15000   10   10   20   10  150   20   30   -500    800   20   20\n"
    "57258.50  102000  398000 -2515000   14000   10   10   20   10  150   20   30   -600    700   20   20\n"
    "57259.50  104000  396000 -2529000   13000\n";

struct ErpTable {
    erptable_t t = {};
    ~ErpTable() { std::free(t.data); }
};

TEST(Erp, ReadsColumnsWithTheirUnits) {
    TempDir dir;
    ErpTable erp;
    ASSERT_EQ(readerp(write_file(dir, "igs.erp", ERP_FILE).c_str(), &erp.t), 1);
    ASSERT_EQ(erp.t.n, 3);
    const erpentry_t& e = erp.t.data[1];
    EXPECT_DOUBLE_EQ(e.mjd, 57258.5);
    EXPECT_NEAR(e.xp, 0.102 * ARC_SECOND, 1e-18);
    EXPECT_NEAR(e.yp, 0.398 * ARC_SECOND, 1e-18);
    EXPECT_NEAR(e.ut1_utc, -0.2515, 1e-15);
    EXPECT_NEAR(e.lod, 0.0014, 1e-15);
    EXPECT_NEAR(e.xpr, -600e-6 * ARC_SECOND, 1e-20);
    EXPECT_NEAR(e.ypr, 700e-6 * ARC_SECOND, 1e-20);
    // A five-column line keeps the rates of the last line that had them.
    EXPECT_NEAR(erp.t.data[2].xpr, -600e-6 * ARC_SECOND, 1e-20);
    EXPECT_NEAR(erp.t.data[2].ypr, 700e-6 * ARC_SECOND, 1e-20);

    // A second file appends; the table grows past its first capacity.
    std::string many;
    for (int i = 0; i < 300; i++)
        many += std::to_string(58000 + i) + ".50 " + std::to_string(1000 * i) + " 2 3 4\n";
    ASSERT_EQ(readerp(write_file(dir, "many.erp", many).c_str(), &erp.t), 1);
    ASSERT_EQ(erp.t.n, 303);
    EXPECT_DOUBLE_EQ(erp.t.data[302].mjd, 58299.5);
    EXPECT_NEAR(erp.t.data[302].xp, 0.299 * ARC_SECOND, 1e-18);
}

// Expected values worked out by hand from the file's columns (arc seconds,
// seconds); times are UTC, the table is asked in GPS time.
TEST(Erp, InterpolatesAndExtrapolates) {
    TempDir dir;
    ErpTable erp;
    ASSERT_EQ(readerp(write_file(dir, "igs.erp", ERP_FILE).c_str(), &erp.t), 1);
    struct Case {
        const char* what;
        double hour_of_2015_08_23;  // UTC
        double xp, yp, ut1_utc, lod;
    };
    const Case cases[] = {
        {"quarter between records 1 and 2", 18, 0.1005, 0.3995, -0.250375, 0.001475},
        {"exactly at the middle record", 36, 0.102, 0.398, -0.2515, 0.0014},
        {"half a day before the first", 0, 0.10025, 0.3996, -0.24925, 0.0015},
        {"one day after the last (rates of record 2)", 84, 0.1034, 0.3967, -0.2542, 0.0013},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const gnsstime_t t = gps_of_utc(2015, 8, 23, 0, 0, 0);
        double v[4];
        ASSERT_EQ(geterp(&erp.t, gnsstime_add(t, c.hour_of_2015_08_23 * 3600.0), v), 1);
        EXPECT_NEAR(v[0] / ARC_SECOND, c.xp, 1e-12);
        EXPECT_NEAR(v[1] / ARC_SECOND, c.yp, 1e-12);
        EXPECT_NEAR(v[2], c.ut1_utc, 1e-12);
        EXPECT_NEAR(v[3], c.lod, 1e-12);
    }
    erptable_t empty = {};
    double v[4] = {9, 9, 9, 9};
    EXPECT_EQ(geterp(&empty, gps_of_utc(2015, 8, 23, 0, 0, 0), v), 0);
    EXPECT_EQ(v[0], 9.0);
}

TEST(ErpMalformed, SkipsWhatIsNotARecord) {
    TempDir dir;
    ErpTable erp;
    EXPECT_EQ(readerp(dir.file("missing.erp").c_str(), &erp.t), 0);
    EXPECT_EQ(erp.t.n, 0);

    // A non-number value, a text line, and a line longer than 255 characters
    // whose tail looks like a record: none of them is taken.
    const std::string text = std::string("57257.50 nan 400000 -2500000 15000\n") +
                             "garbage \x01\x02\xff line\n" + "# " + std::string(253, 'x') +
                             " 57300.5 1 2 3 4 5\n" + "57258.50  102000  398000 -2515000   14000\n";
    ASSERT_EQ(readerp(write_file(dir, "bad.erp", text).c_str(), &erp.t), 1);
    ASSERT_EQ(erp.t.n, 1);
    EXPECT_DOUBLE_EQ(erp.t.data[0].mjd, 57258.5);
}

// Values read from the files' text.
TEST(Blq, ReadsStationBlocks) {
    VEXAL_DATA_FILE(gnsstk, "precise/blq/gnsstk_testocean.blq");
    VEXAL_DATA_FILE(orekit, "precise/blq/orekit_gnss_2016.blq");
    VEXAL_DATA_FILE(zimm, "precise/zimm_2015-235/ocean_loading.blq");
    struct Case {
        std::string file;
        const char* station;
        int index;  // row + 6 * constituent
        double value;
    };
    const Case cases[] = {
        {gnsstk, "ONSALA", 0, 0.00352},           // M2 up amplitude
        {gnsstk, "ONSALA", 6, 0.00123},           // S2 up amplitude
        {gnsstk, "ONSALA", 1, 0.00144},           // M2 west amplitude
        {gnsstk, "ONSALA", 3, -64.7},             // M2 up phase
        {gnsstk, "ONSALA", 4 + 6 * 4, 99.4},      // K1 west phase
        {gnsstk, "ONSALA", 5 + 6 * 10, 5.2},      // Ssa south phase
        {gnsstk, "reykjavik", 0, 0.02359},        // lower-case name
        {gnsstk, "Reykjavik Iceland", 65, 179.7}, // first word only
        {orekit, "SEAT/P2", 2 + 6 * 4, 0.00173},
        {orekit, "SEAT/P2", 4 + 6 * 10, 158.6},
        {zimm, "ZIMM", 3, -87.7},
        {zimm, "ZIM2", 3, -87.6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.station) + " index " + std::to_string(c.index));
        double odisp[BLQ_PARAMS] = {};
        ASSERT_EQ(read_blq_station(c.file.c_str(), c.station, odisp), 1);
        EXPECT_DOUBLE_EQ(odisp[c.index], c.value);
    }
}

TEST(Blq, MatchesWholeNamesOnly) {
    VEXAL_DATA_FILE(gnsstk, "precise/blq/gnsstk_testocean.blq");
    TempDir dir;
    const std::string rows =
        "  .1 .1 .1 .1 .1 .1 .1 .1 .1 .1 .1\n  .2 .2 .2 .2 .2 .2 .2 .2 .2 .2 .2\n"
        "  .3 .3 .3 .3 .3 .3 .3 .3 .3 .3 .3\n  4 4 4 4 4 4 4 4 4 4 4\n"
        "  5 5 5 5 5 5 5 5 5 5 5\n  6 6 6 6 6 6 6 6 6 6 6\n";
    const std::string longnames = write_file(dir, "long.blq", "  ABCDEFGHIJKLMNOPQR\n" + rows);
    struct Case {
        std::string file;
        const char* station;
        int found;
    };
    const Case cases[] = {
        {gnsstk, "ONSAL", 0},                 // leading part of a name
        {gnsstk, "ONSALAX", 0},               // a name that begins with one in the file
        {gnsstk, "", 0},
        {longnames, "ABCDEFGHIJKLMNOPXX", 0},  // same first 16 characters
        {longnames, "abcdefghijklmnopqr", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.station);
        double odisp[BLQ_PARAMS] = {};
        EXPECT_EQ(read_blq_station(c.file.c_str(), c.station, odisp), c.found);
    }
}

TEST(BlqMalformed, BrokenBlocksFailWithoutTakingOtherRows) {
    VEXAL_DATA_FILE(corrupted, "precise/blq/orekit_corrupted.blq");
    VEXAL_DATA_FILE(truncated, "precise/blq/orekit_truncated.blq");
    TempDir dir;
    const std::string good_rows =
        "  .1 .1 .1 .1 .1 .1 .1 .1 .1 .1 .1\n  .2 .2 .2 .2 .2 .2 .2 .2 .2 .2 .2\n"
        "$$ a comment between data lines\n"
        "  .3 .3 .3 .3 .3 .3 .3 .3 .3 .3 .3\n  4 4 4 4 4 4 4 4 4 4 4\n"
        "  5 5 5 5 5 5 5 5 5 5 5\n  6 6 6 6 6 6 6 6 6 6 6\n";
    // BROKEN has a row of ten numbers; its block must not borrow GOOD's rows.
    const std::string file = write_file(
        dir, "two.blq",
        "  BROKEN\n$$ header\n  .9 .9 .9 .9 .9 .9 .9 .9 .9 .9 .9\n"
        "  .8 .8 .8 .8 .8 .8 .8 .8 .8 .8\n  GOOD\n$$ header\n" + good_rows);
    struct Case {
        std::string file;
        const char* station;
    };
    const Case failing[] = {
        {corrupted, "ONSALA"},  // "#####" in a phase row
        {truncated, "ONSALA"},  // file ends after three rows
        {file, "BROKEN"},
        {dir.file("missing.blq"), "ONSALA"},
    };
    for (const Case& c : failing) {
        SCOPED_TRACE(c.station);
        double odisp[BLQ_PARAMS];
        for (double& v : odisp) v = -1.0;
        EXPECT_EQ(read_blq_station(c.file.c_str(), c.station, odisp), 0);
        for (double v : odisp) ASSERT_EQ(v, -1.0);  // nothing half-filled
    }
    double odisp[BLQ_PARAMS] = {};
    ASSERT_EQ(read_blq_station(file.c_str(), "GOOD", odisp), 1);
    EXPECT_DOUBLE_EQ(odisp[2 + 6 * 10], 0.3);
    EXPECT_DOUBLE_EQ(odisp[5], 6.0);

    // After a broken block the reader goes on with the line that broke it.
    const std::string adjacent = write_file(
        dir, "adjacent.blq",
        "  BROKEN\n  .9 .9 .9 .9 .9 .9 .9 .9 .9 .9 .9\n  GOOD\n" + good_rows);
    FILE* fp = std::fopen(adjacent.c_str(), "r");
    ASSERT_NE(fp, nullptr);
    char line[256];
    ASSERT_NE(std::fgets(line, sizeof(line), fp), nullptr);
    EXPECT_EQ(read_blq_record(fp, odisp), 0);
    ASSERT_NE(std::fgets(line, sizeof(line), fp), nullptr);
    EXPECT_STREQ(line, "  GOOD\n");
    EXPECT_EQ(read_blq_record(fp, odisp), 1);
    std::fclose(fp);
    EXPECT_EQ(read_blq_station(adjacent.c_str(), "GOOD", odisp), 1);
}

TEST(ReferencePosition, FindsTheEntryOfThatExactName) {
    TempDir dir;
    const std::string file = write_file(dir, "pos.txt",
                                        "# latitude longitude height name\n"
                                        "% 0 0 0 COMMENTED\n"
                                        " 35.0 139.0 10.0 TSK10\n"
                                        " 35.5 139.5 20.0 TSK1\n"
                                        "not a position line\n"
                                        "-33.0 151.0 30.5 SYDNEY_HARBOUR_MARK_A\n"
                                        "-33.1 151.1 31.5 SYDNEY_HARBOUR_MARK_B\n");
    struct Case {
        const char* name;
        double lat, lon, h;  // deg, deg, m; all 0 when not found
    };
    const Case cases[] = {
        {"TSK1", 35.5, 139.5, 20.0},
        {"TSK10", 35.0, 139.0, 10.0},
        {"TSK", 0, 0, 0},  // leading part of two names
        {"", 0, 0, 0},
        {"tsk1", 0, 0, 0},
        {"COMMENTED", 0, 0, 0},
        {"SYDNEY_HARBOUR_MARK_B", -33.1, 151.1, 31.5},  // longer than 15 characters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double pos[3] = {7, 7, 7};
        readpos(file.c_str(), c.name, pos);
        EXPECT_NEAR(pos[0], c.lat * D2R, 1e-15);
        EXPECT_NEAR(pos[1], c.lon * D2R, 1e-15);
        EXPECT_DOUBLE_EQ(pos[2], c.h);
    }
    double pos[3] = {7, 7, 7};
    readpos(dir.file("missing.txt").c_str(), "TSK1", pos);
    EXPECT_EQ(pos[0], 7.0);
    EXPECT_EQ(pos[2], 7.0);
}

}  // namespace
