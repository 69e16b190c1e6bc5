/*
 * Exercises antenna calibration from file to correction: readpcv fills a set from ANTEX or NGS
 * text, addpcv appends single records, searchpcv picks one by satellite and time or by receiver
 * type, and antmodel and antmodel_s turn a record into range corrections. Input comes from sample
 * files or from small texts that the helpers put together and write to a temporary directory. The
 * files give millimetres with north before east. Records hold metres, with east first for
 * receivers but north first for satellites, and the expected values follow that. Sets are local to
 * a test or block, so no test depends on another's records.
 */
#include "geo/antenna.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "common/satellites.h"
#include "geo/constants.h"
#include "test_data.h"

namespace {

// An antenna set released at the end of the scope.
struct PcvSet {
    // Value-initialised, so a set starts with no records and a null array; std::free accepts null,
    // which covers reads that store nothing. Pointers from searchpcv point into this array and
    // must not be used after the set is gone.
    antpcvset_t set{};
    ~PcvSet() { std::free(set.pcv); }
};

gnsstime_t gpst(double y, double mo, double d, double h, double mi, double s) {
    const calendar_t c = {y, mo, d, h, mi, s};
    return gnsstime_from_calendar(c);
}

// An ANTEX line: content in columns 1-60, label from column 61.
std::string lbl(const std::string& content, const std::string& label) {
    std::string s = content;
    // The resize pads short content and cuts long content, so the label starts in column 61 in
    // either case.
    s.resize(60, ' ');
    return s + label + "\n";
}

std::string write(const vexal::testing::TempDir& dir, const std::string& name,
                  const std::string& text) {
    const std::string path = dir.file(name);
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before its path is handed to the reader.
    std::ofstream(path) << text;
    return path;
}

// One ANTEX frequency block with an up offset (mm) and a NOAZI row.
std::string block(const std::string& id, double north, double east, double up,
                  const std::string& noazi) {
    char neu[64];
    // Three fields of 10 columns: north 1, east 2 and up 60 become "      1.00      2.00
    // 60.00", 30 characters that fit neu with room to spare.
    std::snprintf(neu, sizeof neu, "%10.2f%10.2f%10.2f", north, east, up);
    // The NOAZI row bypasses lbl because its values run far past column 60: 19 values of 8 columns
    // take 152 characters after the row name.
    return lbl("   " + id, "START OF FREQUENCY") + lbl(neu, "NORTH / EAST / UP") + "   NOAZI" +
           noazi + "\n" + lbl("   " + id, "END OF FREQUENCY");
}

// Value j is j mm, so a result shows which column it came from: 0.018 m can only be the last of
// the 19.
const char* const NOAZI19 =
    "    0.00    1.00    2.00    3.00    4.00    5.00    6.00    7.00    8.00    9.00"
    "   10.00   11.00   12.00   13.00   14.00   15.00   16.00   17.00   18.00";

// The M is the ANTEX mark for a file that mixes satellite systems, as the texts built here do.
std::string header() {
    return lbl("     1.4            M", "ANTEX VERSION / SYST") + lbl("A", "PCV TYPE / REFANT") +
           lbl("", "END OF HEADER");
}

// An empty zen leaves the grid line out altogether, which lets a test check how rows are read
// without one. The type line has fields of 20 columns: type first, then serial number or satellite
// code.
std::string antenna(const std::string& type_line, const std::string& zen,
                    const std::string& blocks) {
    return lbl("", "START OF ANTENNA") + lbl(type_line, "TYPE / SERIAL NO") +
           (zen.empty() ? "" : lbl(zen, "ZEN1 / ZEN2 / DZEN")) + blocks + lbl("", "END OF ANTENNA");
}

// Checks a receiver record against numbers copied from the file, covering the change of unit, the
// order of the offset components and the place of each pattern value.
TEST(ReadAntex, IgsFileReceiverOffsetsAndPatterns) {
    VEXAL_DATA_FILE(path, "precise/antex/igs05_1627_I05.ATX");
    PcvSet s;
    ASSERT_EQ(readpcv(path.c_str(), &s.set), 1);
    // The file holds 323 antennas (its START OF ANTENNA lines), all readable.
    EXPECT_EQ(s.set.n, 323);

    // TRMR8_GNSS NONE, G01: N 0.57 E -0.16 U 83.67 mm; G02: N -0.69 E -0.25 U 72.09 mm.
    const antpcv_t* p = searchpcv(0, "TRMR8_GNSS NONE", gnsstime_t{}, &s.set);
    ASSERT_NE(p, nullptr);
    // The request had a single blank between antenna and radome, while the stored type keeps the
    // padding of the file, so the lookup has to compare words and not whole strings.
    EXPECT_STREQ(p->type, "TRMR8_GNSS      NONE");
    EXPECT_EQ(p->sat, 0);
    // North and east change places on the way in: the file's N 0.57, E -0.16 mm are expected as
    // -0.00016, 0.00057 m.
    const double l1[3] = {-0.00016, 0.00057, 0.08367};  // east, north, up (m)
    const double l2[3] = {-0.00025, -0.00069, 0.07209};
    for (int j = 0; j < 3; j++) {
        EXPECT_NEAR(p->off[0][j], l1[j], 1e-12);
        EXPECT_NEAR(p->off[1][j], l2[j], 1e-12);
        // A slot for which the antenna has no frequency block stays at zero.
        EXPECT_EQ(p->off[2][j], 0.0);
    }
    // NOAZI of G01 and G02, zenith 0..90 deg by 5 deg (mm).
    const double g01[19] = {0.00,  0.05,  0.14,  0.10,  -0.18, -0.70, -1.27, -1.65, -1.65, -1.28,
                            -0.77, -0.40, -0.36, -0.56, -0.65, -0.23, 0.80,  2.03,  2.53};
    const double g02[19] = {0.00,  -0.04, -0.14, -0.25, -0.36, -0.49, -0.69, -0.96, -1.23, -1.28,
                            -0.93, -0.11, 0.96,  1.81,  1.91,  1.02,  -0.50, -1.59, -0.78};
    // Slot j stands for a zenith angle of 5 * j degrees, so j = 18 is the horizon, where G01 has
    // 2.53 mm, stored as 0.00253 m.
    for (int j = 0; j < 19; j++) {
        EXPECT_NEAR(p->var[0][j], g01[j] * 1e-3, 1e-12) << j;
        EXPECT_NEAR(p->var[1][j], g02[j] * 1e-3, 1e-12) << j;
    }
}

// One satellite number is used by several spacecraft over time, so the lookup has to choose by
// date and must return null between two validity periods.
TEST(ReadAntex, SatelliteRecordsByValidity) {
    VEXAL_DATA_FILE(path, "precise/antex/igs05_1627_I05.ATX");
    PcvSet s;
    ASSERT_EQ(readpcv(path.c_str(), &s.set), 1);
    // G01 was SVN 32 until 2008-10-16 23:59:59.9999999, SVN 37 from
    // 2008-10-23 to 2009-01-06, SVN 49 from 2009-03-24 on.
    struct {
        // The times sit one second on either side of the end of the first period, inside each
        // period, in both gaps (2008-10-17 and 2009-02-01) and before the first record.
        gnsstime_t t;
        const char* code;  // null: no record
    } cases[] = {
        {gpst(2005, 1, 1, 0, 0, 0), "G01                 "},
        {gpst(2008, 10, 16, 23, 59, 59), "G01                 "},
        {gpst(2008, 10, 17, 0, 0, 1), nullptr},
        {gpst(2008, 11, 1, 0, 0, 0), "G01                 "},
        {gpst(2009, 2, 1, 0, 0, 0), nullptr},
        {gpst(2010, 6, 1, 0, 0, 0), "G01                 "},
        {gpst(1990, 1, 1, 0, 0, 0), nullptr},
    };
    for (const auto& c : cases) {
        // For a satellite the number and the time select the record, and the type text is left
        // empty.
        const antpcv_t* p = searchpcv(1, "", c.t, &s.set);
        if (!c.code) {
            EXPECT_EQ(p, nullptr);
            continue;
        }
        ASSERT_NE(p, nullptr);
        // The code keeps the padding of its 20-column field, so the expected text carries the
        // blanks as well.
        EXPECT_STREQ(p->code, c.code);
        EXPECT_EQ(p->sat, 1);
    }
    // SVN 32: x = north 279.00 mm, z = up 2201.00 mm; nadir row 0..14 deg,
    // held at the 14 deg value beyond.
    const antpcv_t* p = searchpcv(1, "", gpst(2005, 1, 1, 0, 0, 0), &s.set);
    ASSERT_NE(p, nullptr);
    // Satellite offsets keep the file order x, y, z, without the swap of north and east made for
    // receivers.
    EXPECT_NEAR(p->off[0][0], 0.279, 1e-12);
    EXPECT_NEAR(p->off[0][1], 0.0, 1e-12);
    EXPECT_NEAR(p->off[0][2], 2.201, 1e-12);
    EXPECT_NEAR(p->var[0][0], -0.0008, 1e-12);
    // For satellites the index is the nadir angle in whole degrees: slot 8 is 8 deg, and slot 18
    // lies past the end of the 14 deg row and repeats its last value.
    EXPECT_NEAR(p->var[0][8], 0.0014, 1e-12);
    EXPECT_NEAR(p->var[0][14], -0.0009, 1e-12);
    EXPECT_NEAR(p->var[0][18], -0.0009, 1e-12);
    // GLONASS R01 from its R blocks.
    const antpcv_t* r = searchpcv(sat_from_id("R01"), "", gpst(2007, 1, 1, 0, 0, 0), &s.set);
    ASSERT_NE(r, nullptr);
    EXPECT_NEAR(r->off[0][2], 1.9444, 1e-12);
    EXPECT_NEAR(r->var[1][0], 0.0027, 1e-12);
}

// Checks that blocks of several systems in one file land in the slots of their own antenna, and
// that a receiver without GPS blocks is left out of the set.
TEST(ReadAntex, MultiSystemFileKeepsSystemsApart) {
    VEXAL_DATA_FILE(path, "precise/antex/orekit_igs20-small.atx");
    PcvSet s;
    ASSERT_EQ(readpcv(path.c_str(), &s.set), 1);
    // 16 antennas (C40 and C59 among them); AERAT1675_120 SPKE carries only
    // E01 and I05 blocks (no GPS block).
    EXPECT_EQ(s.set.n, 15);
    // Each comparison adds 0 or 1, so the loop counts the records of these two satellites.
    int beidou3 = 0;
    for (int i = 0; i < s.set.n; i++) {
        beidou3 += s.set.pcv[i].sat == sat_from_id("C40") || s.set.pcv[i].sat == sat_from_id("C59");
    }
    EXPECT_EQ(beidou3, 2);
    // The antenna that was left out must not be found by name either.
    EXPECT_EQ(searchpcv(0, "AERAT1675_120 SPKE", gnsstime_t{}, &s.set), nullptr);

    // Receiver with G01/G02: GPS values.
    const antpcv_t* rcv = searchpcv(0, "3S-02-TSATE NONE", gnsstime_t{}, &s.set);
    ASSERT_NE(rcv, nullptr);
    EXPECT_NEAR(rcv->off[0][2], 0.15284, 1e-12);
    EXPECT_NEAR(rcv->off[0][0], -0.00053, 1e-12);  // east
    EXPECT_NEAR(rcv->off[1][2], 0.16335, 1e-12);
    EXPECT_NEAR(rcv->var[0][18], 0.01419, 1e-12);

    // BeiDou C25 (BEIDOU-3M-SECM): C01, C02, C05 fill slots 0, 1, 2.
    const antpcv_t* c25 = searchpcv(sat_from_id("C25"), "", gpst(2020, 1, 1, 0, 0, 0), &s.set);
    ASSERT_NE(c25, nullptr);
    EXPECT_NEAR(c25->off[0][2], 1.0927, 1e-12);
    EXPECT_NEAR(c25->off[1][2], 1.0927, 1e-12);
    EXPECT_NEAR(c25->off[2][2], 1.0838, 1e-12);
    EXPECT_NEAR(c25->off[2][1], -0.00038, 1e-12);

    // QZSS J02 tabulates nadir 0..10 deg by 0.5 deg: the 1-deg grid takes
    // every second value (J01 row: 0.00 -0.10 -0.38 ... -5.22 ... -0.09 mm).
    const antpcv_t* j02 = searchpcv(sat_from_id("J02"), "", gpst(2020, 1, 1, 0, 0, 0), &s.set);
    ASSERT_NE(j02, nullptr);
    EXPECT_NEAR(j02->off[0][2], 2.39439, 1e-12);
    EXPECT_NEAR(j02->off[1][2], 3.20939, 1e-12);
    // On the 0.5 deg grid 1 deg is the third value, -0.38 mm, and 5 deg the eleventh, -5.22 mm.
    // The row ends at 10 deg, so slot 18 repeats slot 10.
    EXPECT_NEAR(j02->var[0][1], -0.00038, 1e-12);
    EXPECT_NEAR(j02->var[0][5], -0.00522, 1e-12);
    EXPECT_NEAR(j02->var[0][10], -0.00009, 1e-12);
    EXPECT_NEAR(j02->var[0][18], -0.00009, 1e-12);
    EXPECT_NEAR(j02->var[1][10], 0.00191, 1e-12);
}

// A receiver takes its values from the GPS blocks, a GLONASS satellite from its own blocks with
// GPS ones filling the gaps. Blocks that must be ignored are placed between the others, so neither
// their order nor their number alone can give the right result.
TEST(ReadAntex, FrequencyBlocksTakenForTheirSystem) {
    vexal::testing::TempDir dir;
    // Blocks that must not be used have north and east 9 and an up value of their own, so a mix-up
    // shows in the number: 0.099 in slot 1 would come from C02, 0.066 from R02.
    const std::string rcv_blocks =
        block("G01", 1, 2, 60, NOAZI19) + block("R01", 9, 9, 55, NOAZI19) +
        block("G02", 3, 4, 70, NOAZI19) + block("C02", 9, 9, 99, NOAZI19) +
        block("E05", 9, 9, 80, NOAZI19) + block("R02", 9, 9, 66, NOAZI19) +
        block("G06", 9, 9, 77, NOAZI19);
    // GLONASS satellite: own R01 wins over a later G01; G02 stands in for a missing R02.
    const std::string sat_blocks =
        block("R01", 0, 0, 2000, NOAZI19) + block("G01", 0, 0, 1000, NOAZI19) +
        block("G02", 0, 0, 1500, NOAZI19) + block("E05", 0, 0, 999, NOAZI19);
    // Both grids have 19 points, 0 to 90 deg by 5 for the receiver and 0 to 18 deg by 1 for the
    // satellite, so value j of NOAZI19 ends up in slot j of either record.
    const std::string path =
        write(dir, "multi.atx",
              header() + antenna("TESTANT         NONE", "     0.0  90.0   5.0", rcv_blocks) +
                  antenna("GLONASS             R05                 R799", "     0.0  18.0   1.0",
                          sat_blocks));
    PcvSet s;
    ASSERT_EQ(readpcv(path.c_str(), &s.set), 1);
    ASSERT_EQ(s.set.n, 2);

    const antpcv_t* r = searchpcv(0, "TESTANT NONE", gnsstime_t{}, &s.set);
    ASSERT_NE(r, nullptr);
    EXPECT_NEAR(r->off[0][0], 0.002, 1e-12);  // east of G01
    EXPECT_NEAR(r->off[0][1], 0.001, 1e-12);
    EXPECT_NEAR(r->off[0][2], 0.060, 1e-12);
    EXPECT_NEAR(r->off[1][2], 0.070, 1e-12);  // G02, not C02 or R02
    EXPECT_EQ(r->off[2][2], 0.0);             // no G05: E05 is not GPS
    EXPECT_NEAR(r->var[1][18], 0.018, 1e-12);

    // The block gives no validity dates, and a zero time must still find the record.
    const antpcv_t* g = searchpcv(sat_from_id("R05"), "", gnsstime_t{}, &s.set);
    ASSERT_NE(g, nullptr);
    // The 2000 mm of R01 stand although the G01 block with 1000 mm comes later in the file. Slot 1
    // takes the 1500 mm of G02, and the 999 mm of E05 must not show up in slot 2.
    EXPECT_NEAR(g->off[0][2], 2.0, 1e-12);
    EXPECT_NEAR(g->off[1][2], 1.5, 1e-12);
    EXPECT_EQ(g->off[2][2], 0.0);
    EXPECT_NEAR(g->var[0][3], 0.003, 1e-12);
}

// A row that ends before the last slot is continued with its final value, and a missing grid line
// must give the same result as the explicit 5 deg grid.
TEST(ReadAntex, ShortRowsHoldTheirLastValue) {
    vexal::testing::TempDir dir;
    const char* ten =
        "    0.00    1.00    2.00    3.00    4.00    5.00    6.00    7.00    8.00    9.00";
    // The same ten values with a grid line (0..45 by 5) and without one.
    const std::string path = write(
        dir, "short.atx",
        header() +
            antenna("SHORTA          NONE", "     0.0  45.0   5.0", block("G01", 0, 0, 1, ten)) +
            antenna("SHORTB          NONE", "", block("G01", 0, 0, 1, ten)));
    PcvSet s;
    ASSERT_EQ(readpcv(path.c_str(), &s.set), 1);
    ASSERT_EQ(s.set.n, 2);
    for (int i = 0; i < 2; i++) {
        for (int j = 0; j < 19; j++) {
            // Slots 0 to 9 (0 to 45 deg) hold 0 to 9 mm, and slots 10 to 18 repeat the 9 mm of
            // slot 9.
            EXPECT_NEAR(s.set.pcv[i].var[0][j], (j < 10 ? j : 9) * 1e-3, 1e-12) << i << " " << j;
        }
    }
}

// An NGS record is a name line followed twice by an offset line (north, east, up), a row of ten
// values and a row of nine, once for each frequency.
TEST(ReadNgs, TwoFrequencyRecords) {
    vexal::testing::TempDir dir;
    const std::string text =
        "ANTENNA CALIBRATIONS                                         | comment line\n"
        "ASH700228A      NONE                     NGS (  3) 01/07/16\n"
        "   -0.6    2.7   52.7\n"
        "    0.0   -2.4   -4.3   -5.5   -6.1   -6.1   -5.6   -4.7   -3.5   -2.3\n"
        "   -1.1    0.0    0.6    0.8    0.7    0.0    0.0    0.0    0.0\n"
        "    1.1    1.5   59.7\n"
        "    0.0   -1.2   -2.2   -2.8   -3.0   -2.9   -2.5   -1.9   -1.2   -0.6\n"
        "   -0.1    0.3    0.4    0.3    0.0    0.0    0.0    0.0    0.0\n"
        "\n"
        "AOAD/M_T        NONE                     NGS (  4) 02/09/20\n"
        "     .0    -.4   91.1\n"
        "     .0    1.3    2.5    3.5    4.2    4.5    4.4    4.0    3.3    2.4\n"
        "    1.3     .0   -1.3   -2.6   -3.9   -5.0   -5.9   -6.5   -6.7\n"
        "     .0     .3  119.6\n"
        "     .0    -.1    -.2    -.2    -.1     .0     .2     .3     .3     .2\n"
        "     .1    -.1    -.3    -.4    -.5    -.6    -.5    -.4    -.2\n";
    // A name ending ".atx" plus a further extension is not ANTEX.
    const std::string path = write(dir, "ngs.atx.txt", text);
    PcvSet s;
    ASSERT_EQ(readpcv(path.c_str(), &s.set), 1);
    // The comment line at the top and the blank line between the records must not count as
    // antennas.
    ASSERT_EQ(s.set.n, 2);
    const antpcv_t& a = s.set.pcv[0];
    // The type keeps the whole name line, calibration note included.
    EXPECT_STREQ(a.type, "ASH700228A      NONE                     NGS (  3) 01/07/16");
    EXPECT_NEAR(a.off[0][0], 0.0027, 1e-12);   // east
    EXPECT_NEAR(a.off[0][1], -0.0006, 1e-12);  // north
    EXPECT_NEAR(a.off[0][2], 0.0527, 1e-12);
    EXPECT_NEAR(a.off[1][2], 0.0597, 1e-12);
    EXPECT_NEAR(a.var[0][9], -0.0023, 1e-12);
    // Slot 10 is the first value of the second row, -1.1 mm at 50 deg, so the two rows are joined
    // without a gap or an overlap.
    EXPECT_NEAR(a.var[0][10], -0.0011, 1e-12);
    EXPECT_NEAR(a.var[1][13], 0.0003, 1e-12);
    const antpcv_t* b = searchpcv(0, "AOAD/M_T NONE", gnsstime_t{}, &s.set);
    // The words after the radome in the stored line do not stand in the way of a match.
    ASSERT_EQ(b, &s.set.pcv[1]);
    EXPECT_NEAR(b->off[1][2], 0.1196, 1e-12);
    // This record writes its fractions without a leading zero (".0", "-.4"), so its values also
    // check that such numbers are read.
    EXPECT_NEAR(b->var[0][18], -0.0067, 1e-12);
}

TEST(SearchPcv, ReceiverTypeWords) {
    PcvSet s;
    const char* types[] = {"LEIAR25.R3      LEIT", "LEIAR25         NONE", "LEIAR25         LEIT",
                           "TRM59800.00C    NONE", "TRM59800.00     SCIS"};
    // The order matters, since the cases below refer to these records by position. Similar names
    // come first, so a lookup by prefix would stop at the wrong one.
    for (const char* t : types) {
        antpcv_t p{};
        std::snprintf(p.type, sizeof p.type, "%s", t);
        addpcv(&p, &s.set);
    }
    struct {
        const char* want;
        int index;  // -1: none
    } cases[] = {
        {"LEIAR25 LEIT", 2},  // exact words, not the .R3 antenna listed first
        {"LEIAR25      NONE", 1},
        {"LEIAR25.R3 LEIT", 0},
        {"LEIAR25.R3 NONE", 0},   // radome not calibrated: antenna alone
        {"TRM59800.00 NONE", 4},  // radome fallback, not the 00C antenna
        {"TRM59800", -1},         // no prefix matches
        {"", -1},
        {"   ", -1},
    };
    for (const auto& c : cases) {
        const antpcv_t* p = searchpcv(0, c.want, gnsstime_t{}, &s.set);
        // An index of -1 stands for no match and must not reach the pointer sum below, which would
        // then point before the array.
        if (c.index < 0) {
            EXPECT_EQ(p, nullptr) << c.want;
        } else {
            EXPECT_EQ(p, s.set.pcv + c.index) << c.want;
        }
    }
}

// The first half checks the variation with zero offsets, the second the projection of offsets with
// the variation switched off.
TEST(AntennaModel, ReceiverOffsetAndVariation) {
    antpcv_t p{};
    for (int i = 0; i < 3; i++) {
        // Slot i grows by i + 1 mm for every 5 deg of zenith angle. At the zenith all three are 0;
        // on the horizon (j = 18) they are 18, 36 and 54 mm, so frequencies that changed places
        // would show.
        for (int j = 0; j < 19; j++) p.var[i][j] = (i + 1) * 0.001 * j;
    }
    const double zero[3] = {0, 0, 0};
    double dant[3];
    const double zenith[2] = {1.0, 90 * D2R};
    antmodel(&p, zero, zenith, 1, dant);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(dant[i], 0.0, 1e-15);
    const double horizon[2] = {1.0, 0.0};
    antmodel(&p, zero, horizon, 1, dant);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(dant[i], (i + 1) * 0.018, 1e-15);

    // Offsets project on the line of sight: east at azimuth 90 deg on the
    // horizon, north at azimuth 0, up at the zenith; the reference-point
    // delta adds to the offset.
    p.off[0][0] = 0.01;
    p.off[0][1] = 0.02;
    p.off[0][2] = 0.10;
    // Added to the offset, this gives 0.011 m east, 0.022 m north and 1.6 m up, the figures used
    // in the cases.
    const double delta[3] = {0.001, 0.002, 1.5};
    struct {
        double az, el, want;
    } cases[] = {
        {90, 0, -0.011},
        {270, 0, 0.011},
        {0, 0, -0.022},
        {0, 90, -1.6},
        {90, 30, -(0.011 * std::cos(30 * D2R) + 1.6 * 0.5)},
    };
    // The part of the offset along the line of sight is subtracted. At azimuth 90 and elevation 30
    // deg, east gives 0.011 * 0.8660 = 0.0095 and up gives 1.6 * 0.5 = 0.8, so the correction is
    // about -0.8095 m.
    for (const auto& c : cases) {
        const double azel[2] = {c.az * D2R, c.el * D2R};
        // With the fourth argument 0 the variation is left out: p.var still holds 18 mm on the
        // horizon, and the expected -0.011 has no share of it.
        antmodel(&p, delta, azel, 0, dant);
        EXPECT_NEAR(dant[0], c.want, 1e-12) << c.az << " " << c.el;
    }
}

TEST(AntennaModel, SatelliteVariationByNadir) {
    antpcv_t p{};
    // A curve of j * j mm tells interpolation between slots from the curve itself: 2.5 deg must
    // give 6.5 mm, halfway between 4 and 9, and not the 6.25 mm of the square.
    for (int j = 0; j < 19; j++) p.var[0][j] = 0.001 * j * j;
    double dant[3];
    antmodel_s(&p, 3 * D2R, dant);
    EXPECT_NEAR(dant[0], 0.009, 1e-12);
    antmodel_s(&p, 2.5 * D2R, dant);
    EXPECT_NEAR(dant[0], (0.004 + 0.009) / 2, 1e-12);
    antmodel_s(&p, 25 * D2R, dant);
    // Beyond the last slot the value is held: 25 deg gives the 18 deg value, 18 * 18 = 324 mm.
    EXPECT_NEAR(dant[0], 0.324, 1e-12);
    EXPECT_EQ(dant[1], 0.0);
}

TEST(AntexMalformed, BrokenFilesFailOrSkipCleanly) {
    VEXAL_DATA_FILE(corrupted, "precise/antex/orekit_igs14-corrupted.atx");
    VEXAL_DATA_FILE(wrong, "precise/antex/orekit_igs14-wrong-columns.atx");
    VEXAL_DATA_FILE(unknown, "precise/antex/orekit_igs14-unknown-label.atx");
    VEXAL_DATA_FILE(gz, "precise/antex/navsol_igs14_small.atx.gz");
    {
        // Text inside the G01 NOAZI row: the only antenna is rejected.
        PcvSet s;
        // The return value is 0 when no antenna could be stored, even though the file itself was
        // opened.
        EXPECT_EQ(readpcv(corrupted.c_str(), &s.set), 0);
        EXPECT_EQ(s.set.n, 0);
    }
    {
        // R02 NOAZI row with 9 values on a 0..15 deg grid.
        PcvSet s;
        // One bad row costs the whole antenna; the frequencies read before it are not kept as a
        // partial record.
        EXPECT_EQ(readpcv(wrong.c_str(), &s.set), 0);
        EXPECT_EQ(s.set.n, 0);
    }
    {
        // An unknown label line is skipped; the antenna itself is sound.
        PcvSet s;
        EXPECT_EQ(readpcv(unknown.c_str(), &s.set), 1);
        ASSERT_EQ(s.set.n, 1);
        EXPECT_EQ(s.set.pcv[0].sat, sat_from_id("E01"));
        EXPECT_NEAR(s.set.pcv[0].off[0][2], 1.1, 1e-12);
        EXPECT_NEAR(s.set.pcv[0].off[2][0], 0.12, 1e-12);  // satellite x = north
    }
    {
        // An ANTEX file as published, gzip-compressed: read as ANTEX (told by
        // the name under ".gz"), as the system's gzip unpacks it.
        PcvSet s, plain;
        EXPECT_EQ(readpcv(gz.c_str(), &s.set), 1);
        ::vexal::testing::TempDir dir;
        const std::string unpacked = dir.file("navsol_igs14_small.atx");
        // Needs a gzip program on the machine that runs the tests. The single quotes keep paths
        // with blanks in one piece.
        ASSERT_EQ(std::system(("gzip -dc '" + gz + "' > '" + unpacked + "'").c_str()), 0);
        ASSERT_EQ(readpcv(unpacked.c_str(), &plain.set), 1);
        ASSERT_EQ(s.set.n, plain.set.n);
        // Without this check two empty sets would agree and the loop below would test nothing.
        ASSERT_GT(s.set.n, 0);
        for (int i = 0; i < s.set.n; i++) {
            EXPECT_STREQ(s.set.pcv[i].type, plain.set.pcv[i].type);
            // Compared exactly and without a tolerance, because both values are parsed from the
            // same text.
            EXPECT_EQ(s.set.pcv[i].off[0][2], plain.set.pcv[i].off[0][2]);
        }
    }
    // A file that cannot be opened returns 0 under a name of either format.
    PcvSet s;
    EXPECT_EQ(readpcv("/nonexistent/dir/igs.atx", &s.set), 0);
    EXPECT_EQ(readpcv("/nonexistent/dir/ant.pcv", &s.set), 0);
}

TEST(AntexMalformed, TruncatedAndBrokenRecordsAreSkipped) {
    vexal::testing::TempDir dir;
    const std::string good =
        antenna("GOODANT         NONE", "     0.0  90.0   5.0", block("G01", 0, 0, 50, NOAZI19));
    std::string bad_offset =
        antenna("BADOFF          NONE", "     0.0  90.0   5.0", block("G01", 0, 0, 50, NOAZI19));
    // The replacement is 30 characters long like the text it replaces, so the label stays in
    // column 61 and the unreadable east value is the one thing wrong with the line.
    bad_offset.replace(bad_offset.find("      0.00      0.00     50.00"), 30,
                       "      0.00      n/a      50.00");
    // The year "20xx" cannot be read as a number, and the antenna must then be dropped, not kept
    // with an open start of validity.
    const std::string bad_time = lbl("", "START OF ANTENNA") +
                                 lbl("BLOCK IIA           G05", "TYPE / SERIAL NO") +
                                 lbl("  20xx    11    22     0     0    0.0000000", "VALID FROM") +
                                 block("G01", 0, 0, 50, NOAZI19) + lbl("", "END OF ANTENNA");
    const std::string truncated = lbl("", "START OF ANTENNA") +
                                  lbl("CUTOFF          NONE", "TYPE / SERIAL NO") +
                                  block("G01", 0, 0, 50, NOAZI19);
    // The sound antenna follows a broken one, which shows that the reader recovers at the next
    // record. The truncated one has to be last, so that the end of the file is what cuts it off.
    const std::string path =
        write(dir, "broken.atx", header() + bad_offset + good + bad_time + truncated);
    PcvSet s;
    EXPECT_EQ(readpcv(path.c_str(), &s.set), 1);
    ASSERT_EQ(s.set.n, 1);
    EXPECT_STREQ(s.set.pcv[0].type, "GOODANT         NONE");

    // Garbage lines with labels in odd places and binary bytes: no crash.
    std::string junk = header() + lbl("", "START OF ANTENNA") +
                       lbl("   G01", "START OF FREQUENCY") + "   NOAZI\n" +
                       std::string("\0\xff\x01 NOAZI 1 2 3", 16) + "\n" +
                       lbl("1 2", "ZEN1 / ZEN2 / DZEN") + lbl("", "END OF ANTENNA");
    // Streaming a std::string writes its full length, zero bytes included, so the binary line
    // reaches the file whole.
    const std::string junk_path = write(dir, "junk.atx", junk);
    PcvSet j;
    EXPECT_EQ(readpcv(junk_path.c_str(), &j.set), 0);
    EXPECT_EQ(j.set.n, 0);
}

// Of the four records one is complete. SHORT lacks its patterns, BROKEN has a word among its
// values and TAIL is cut off by the end of the file.
TEST(NgsMalformed, IncompleteAndBrokenRecordsAreSkipped) {
    vexal::testing::TempDir dir;
    const std::string text =
        "SHORT           NONE\n"
        "   -0.6    2.7   52.7\n"
        "BROKEN          NONE\n"
        "   -0.6    2.7   52.7\n"
        "    0.0   -2.4   oops\n"
        "    1.0    1.0    1.0    1.0    1.0    1.0    1.0    1.0    1.0\n"
        "    1.1    1.5   59.7\n"
        "    0.0   -1.2   -2.2   -2.8   -3.0   -2.9   -2.5   -1.9   -1.2   -0.6\n"
        "   -0.1    0.3    0.4    0.3    0.0    0.0    0.0    0.0    0.0\n"
        "GOOD            NONE\n"
        "   -0.6    2.7   52.7\n"
        "    0.0   -2.4   -4.3   -5.5   -6.1   -6.1   -5.6   -4.7   -3.5   -2.3\n"
        "   -1.1    0.0    0.6    0.8    0.7    0.0    0.0    0.0    0.0\n"
        "    1.1    1.5   59.7\n"
        "    0.0   -1.2   -2.2   -2.8   -3.0   -2.9   -2.5   -1.9   -1.2   -0.6\n"
        "   -0.1    0.3    0.4    0.3    0.0    0.0    0.0    0.0    0.0\n"
        "TAIL            NONE\n"
        "   -0.6    2.7   52.7\n";
    // The name does not end in ".atx", so the text is read in the NGS layout.
    const std::string path = write(dir, "ant.pcv", text);
    PcvSet s;
    EXPECT_EQ(readpcv(path.c_str(), &s.set), 1);
    ASSERT_EQ(s.set.n, 1);
    // Finding GOOD shows that the rows left over from BROKEN are passed over until the next name
    // line.
    EXPECT_STREQ(s.set.pcv[0].type, "GOOD            NONE");
}

// Starts from an empty set, so the array has to grow while records are in it, and the first and
// last ones must come through unchanged.
TEST(AddPcv, GrowsPastItsFirstCapacity) {
    PcvSet s;
    for (int i = 0; i < 600; i++) {
        // A new record in each pass, gone at its end, so the checks after the loop also show that
        // the set holds copies.
        antpcv_t p{};
        p.sat = i % 172 + 1;
        std::snprintf(p.code, sizeof p.code, "%d", i);
        addpcv(&p, &s.set);
    }
    ASSERT_EQ(s.set.n, 600);
    EXPECT_GE(s.set.nmax, 600);
    EXPECT_STREQ(s.set.pcv[0].code, "0");
    EXPECT_STREQ(s.set.pcv[599].code, "599");
    // The numbers run from 1 to 172 and start again: record 300 has 300 - 172 + 1 = 129.
    EXPECT_EQ(s.set.pcv[300].sat, 300 % 172 + 1);
}

}  // namespace
