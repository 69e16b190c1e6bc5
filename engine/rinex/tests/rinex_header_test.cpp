// RINEX header reading: real headers of every kind, type tables, times,
// GLONASS channels, navigation parameters and refused inputs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <memory>
#include <string>

#include "rinex/rinex.h"
#include "test_data.h"
#include "trace_capture.h"

namespace {

using vexal::testing::TempDir;

// A header line: content padded to 60 columns, then the label.
std::string hl(const std::string& content, const std::string& label) {
    // The resize also cuts content longer than 60 characters, so the label starts at the same
    // column whatever the caller passes.
    std::string s = content;
    s.resize(60, ' ');
    return s + label + "\n";
}

// The members start at zero, apart from `sys` at -1, and the navigation record is
// value-initialised. Tests lean on this: a channel, bias or time that a header doesn't mention
// must still read as zero afterwards.
struct Header {
    int result = 0;
    double ver = 0;
    char type = 0;
    int sys = -1;
    int tsys = 0;
    rnx_obstypes_t tobs = {};
    obsset_t times = {};
    std::unique_ptr<navdata_t> nav = std::make_unique<navdata_t>();
    stainfo_t sta = {};
};

// Reads one header from disk and closes the file again. gtest's ASSERT macros work only in
// functions returning void, so a failed open is recorded with ADD_FAILURE and the object comes
// back with `result` 0. A test that expects a refusal (`result` 0) therefore still fails when its
// file can't be opened.
std::unique_ptr<Header> read_header(const std::string& path) {
    auto h = std::make_unique<Header>();
    FILE* fp = std::fopen(path.c_str(), "r");
    if (!fp) {
        ADD_FAILURE() << "cannot open " << path;
        return h;
    }
    init_stainfo(&h->sta);
    h->result = readrnxh(fp, &h->times, &h->ver, &h->type, &h->sys, &h->tsys, h->tobs,
                         h->nav.get(), &h->sta);
    std::fclose(fp);
    return h;
}

// Each call in the same TempDir uses the same file name, so a later text takes the place of the
// earlier one. Headers already returned stay valid, because read_header has finished with the file
// and closed it by then.
std::unique_ptr<Header> read_header_text(const TempDir& dir, const std::string& text) {
    const std::string path = dir.file("header.rnx");
    ::vexal::testing::write_file(path, text);
    return read_header(path);
}

// Counts up to the first empty name, so a gap would hide whatever follows it. The bound is tested
// before the name, which keeps a completely full row from being read past its end.
int row_count(const rnx_obstypes_t tobs, int row) {
    int n = 0;
    while (n < RNX_MAX_OBSTYPE && tobs[row][n][0]) n++;
    return n;
}

// Turns the calendar numbers into a time as they stand, with no time-system shift of its own. The
// difference to a time from a header is thus exactly what the reader added.
gnsstime_t cal(double y, double mo, double d, double h, double mi, double s) {
    return gnsstime_from_calendar({y, mo, d, h, mi, s});
}

// readrnxh of an open file into `tobs`, cleared first; no station or
// navigation records.
int read_types(FILE* fp, double* ver, int* tsys, rnx_obstypes_t tobs) {
    // `type` and `sys` only receive results that the callers of this helper don't need.
    char type;
    int sys;
    *tsys = 0;
    // The size comes from the type, not from `tobs`: an array parameter is a pointer here, and its
    // sizeof would clear only a few bytes.
    std::memset(tobs, 0, sizeof(rnx_obstypes_t));
    // The null arguments also exercise readrnxh without a place for times, navigation data or
    // station details.
    return readrnxh(fp, nullptr, ver, &type, &sys, tsys, tobs, nullptr, nullptr);
}

}  // namespace

TEST(RinexHeader, ReadsMultiSystemObservationHeader) {
    VEXAL_DATA_FILE(path, "relative/tuwien_rosalia_2025-001_5s/ROSR01TUW_R_20250010000_15M_05S_AA.rnx");
    auto h = read_header(path);
    // A refused header ends the test here, so the checks below don't report a long list of
    // follow-on failures.
    ASSERT_EQ(h->result, 1);
    EXPECT_DOUBLE_EQ(h->ver, 3.04);
    EXPECT_EQ(h->type, 'O');
    EXPECT_EQ(h->sys, SYS_NONE);  // "M": mixed
    EXPECT_EQ(h->tsys, RNX_TSYS_GPS);

    EXPECT_STREQ(h->sta.marker_name, "rref");
    EXPECT_STREQ(h->sta.marker_number, "01");
    EXPECT_STREQ(h->sta.observer, "NFB");
    EXPECT_STREQ(h->sta.agency, "CLIMERS@TUW");
    EXPECT_STREQ(h->sta.receiver_serial, "3297213");
    EXPECT_STREQ(h->sta.receiver_type, "SEPT ASTERX SB3 PROB");  // columns 20..39 as written
    EXPECT_STREQ(h->sta.receiver_version, "4.14.4");
    EXPECT_STREQ(h->sta.antenna_serial, "Unknown");
    EXPECT_STREQ(h->sta.antenna_descriptor, "Unknown");
    EXPECT_DOUBLE_EQ(h->sta.approx_position[0], 4127831.9488);
    EXPECT_DOUBLE_EQ(h->sta.approx_position[1], 1207193.3655);
    EXPECT_DOUBLE_EQ(h->sta.approx_position[2], 4695247.2003);
    EXPECT_EQ(h->sta.delta_kind, 0);

    // Type counts of the header lines (continuations included).
    const int counts[RNX_NUM_SYS] = {23, 17, 21, 17, 9, 25, 5};
    for (int r = 0; r < RNX_NUM_SYS; r++) EXPECT_EQ(row_count(h->tobs, r), counts[r]) << "row " << r;
    EXPECT_STREQ(h->tobs[RNX_SYS_GPS][1], "C1C");
    EXPECT_STREQ(h->tobs[RNX_SYS_GPS][14], "S2L");  // first type of the continuation line
    EXPECT_STREQ(h->tobs[RNX_SYS_GPS][22], "S1L");
    // Index 24 is the last entry of the row with 25 types, the only row that reaches this far, so
    // a name lost or doubled at a continuation line would show here.
    EXPECT_STREQ(h->tobs[RNX_SYS_CMP][24], "S7D");
    EXPECT_STREQ(h->tobs[RNX_SYS_IRN][1], "C5A");

    EXPECT_EQ(gnsstime_diff(h->times.first_time, cal(2025, 1, 1, 0, 0, 0)), 0.0);
    // Zero seconds stands for an end time that was never set; `times` starts zeroed.
    EXPECT_EQ(h->times.last_time.time, 0);
    EXPECT_EQ(h->nav->leaps, 18);
    // "GLONASS SLOT / FRQ #": R01 1, R02 -4, R10 -7, R24 2 (channel + 8).
    EXPECT_EQ(h->nav->glo_fcn[0], 9);
    EXPECT_EQ(h->nav->glo_fcn[1], 4);
    // Slot n is kept at index n - 1. With 8 added, the lowest channel, -7, becomes 1, which leaves
    // 0 free to mean that no channel is known.
    EXPECT_EQ(h->nav->glo_fcn[9], 1);
    EXPECT_EQ(h->nav->glo_fcn[23], 10);
    EXPECT_EQ(h->nav->glo_fcn[24], 0);  // slot 25 not listed
}

TEST(RinexHeader, ReadsRinex2ObservationHeader) {
    VEXAL_DATA_FILE(path, "relative/uofc_2007-324_nw1-nw2_1Hz/nw1_3240.07o");
    auto h = read_header(path);
    ASSERT_EQ(h->result, 1);
    EXPECT_DOUBLE_EQ(h->ver, 2.11);
    EXPECT_EQ(h->type, 'O');
    EXPECT_EQ(h->sys, SYS_GPS);
    EXPECT_STREQ(h->sta.marker_name, "nw1");
    EXPECT_STREQ(h->sta.marker_number, "");
    EXPECT_STREQ(h->sta.receiver_type, "R8 Model 2");
    EXPECT_STREQ(h->sta.receiver_version, "Version 3.50");
    EXPECT_STREQ(h->sta.antenna_descriptor, "TRM_R8_GNSS");
    // "ANTENNA: DELTA H/E/N" 1.7710 0 0 is stored east, north, up.
    EXPECT_DOUBLE_EQ(h->sta.antenna_delta[0], 0.0);
    EXPECT_DOUBLE_EQ(h->sta.antenna_delta[1], 0.0);
    EXPECT_DOUBLE_EQ(h->sta.antenna_delta[2], 1.771);

    // C1 D1 D2 L1 L2 P2 S1 S2 of a 2.11 file.
    const char* gps[] = {"C1C", "D1C", "D2W", "L1C", "L2W", "C2W", "S1C", "S2W"};
    // A RINEX 2 header has one type list for all systems, so the reader fills a row for each, even
    // though this file is marked GPS. The same P2 becomes C2W in the GPS row and C2P in the
    // GLONASS row, both at index 5, so an index still points at the same column of the body.
    const char* glo[] = {"C1C", "D1C", "D2P", "L1C", "L2P", "C2P", "S1C", "S2P"};
    ASSERT_EQ(row_count(h->tobs, RNX_SYS_GPS), 8);
    for (int j = 0; j < 8; j++) {
        EXPECT_STREQ(h->tobs[RNX_SYS_GPS][j], gps[j]);
        EXPECT_STREQ(h->tobs[RNX_SYS_GLO][j], glo[j]);
    }
    // The shared list isn't carried over into this row.
    EXPECT_EQ(row_count(h->tobs, RNX_SYS_IRN), 0);
    EXPECT_EQ(gnsstime_diff(h->times.first_time, cal(2007, 11, 20, 18, 50, 25)), 0.0);
    EXPECT_EQ(gnsstime_diff(h->times.last_time, cal(2007, 11, 20, 19, 19, 24)), 0.0);
}

TEST(RinexHeader, ConvertsRinex2TypesByVersionAndSystem) {
    // Three blanks in `type3` mean that the old name has no counterpart for that version and
    // system, such as L7 on GPS. The version matters as much as the system: C2 on GPS gives C2X in
    // 2.11 but C2W in 2.12.
    struct Case {
        double ver;
        int sys;
        const char* type2;
        const char* type3;
    } cases[] = {
        {2.11, SYS_GPS, "C1", "C1C"}, {2.11, SYS_GPS, "P1", "C1W"}, {2.11, SYS_GPS, "P2", "C2W"},
        {2.11, SYS_GPS, "L1", "L1C"}, {2.11, SYS_GPS, "L2", "L2W"}, {2.11, SYS_GLO, "C1", "C1C"},
        {2.11, SYS_GLO, "P1", "C1P"}, {2.11, SYS_GLO, "P2", "C2P"}, {2.11, SYS_GLO, "L1", "L1C"},
        {2.11, SYS_GLO, "L2", "L2P"}, {2.11, SYS_GAL, "C1", "C1X"}, {2.11, SYS_CMP, "C1", "   "},
        {2.11, SYS_GPS, "C2", "C2X"}, {2.12, SYS_GPS, "C2", "C2W"}, {2.11, SYS_CMP, "C2", "C2X"},  // B1I: band 2 in the engine
        {2.12, SYS_GPS, "C1", "   "}, {2.12, SYS_GLO, "C1", "   "}, {2.12, SYS_GPS, "L1", "L1W"},
        {2.12, SYS_GPS, "CA", "C1C"}, {2.12, SYS_GLO, "LD", "L2C"}, {2.11, SYS_GAL, "L5", "L5X"},
        {2.11, SYS_GAL, "L7", "L7X"}, {2.11, SYS_GPS, "L7", "   "}, {2.11, SYS_SBS, "P1", "   "},
        {2.11, SYS_GPS, "S5", "S5X"}, {2.11, SYS_QZS, "L2", "L2X"},
    };
    for (const Case& c : cases) {
        // Room for a three-character name and its terminator.
        char out[4];
        convcode(c.ver, c.sys, c.type2, out);
        EXPECT_STREQ(out, c.type3) << c.ver << " sys " << c.sys << " " << c.type2;
    }
}

TEST(RinexHeader, Rinex3TypeListsContinuationsAndDefaults) {
    TempDir dir;
    // Builds a complete header around one BeiDou line, so that the cases below differ only in the
    // version and in that line.
    auto header = [](const char* version, const char* beidou = "C    4 C2I L2I C7I L7I") {
        std::string t = hl(std::string("     ") + version + "           OBSERVATION DATA    M",
                           "RINEX VERSION / TYPE");
        t += hl("G   18 C1C L1C D1C S1C C1W L1W C2W L2W D2W S2W C5Q L5Q D5Q", "SYS / # / OBS TYPES");
        // Seven blanks stand where the first line has its system letter and count, which keeps the
        // names in the same columns. The two-letter names L5 and L4 are padded to three characters
        // for the same reason.
        t += hl("       S5Q L5  L4  C1L L1L", "SYS / # / OBS TYPES");
        t += hl(beidou, "SYS / # / OBS TYPES");
        t += hl("X    2 C1C L1C", "SYS / # / OBS TYPES");  // unknown system: ignored
        t += hl("", "END OF HEADER");
        return t;
    };
    auto h = read_header_text(dir, header("3.02"));
    ASSERT_EQ(h->result, 1);
    // The row must be full before its entries are compared; a lost continuation line would stop
    // the test here with 13.
    ASSERT_EQ(row_count(h->tobs, RNX_SYS_GPS), 18);  // 13 on the first line, 5 on the second
    EXPECT_STREQ(h->tobs[RNX_SYS_GPS][12], "D5Q");
    EXPECT_STREQ(h->tobs[RNX_SYS_GPS][13], "S5Q");
    EXPECT_STREQ(h->tobs[RNX_SYS_GPS][14], "L5X");  // default tracking mode of band 5
    EXPECT_STREQ(h->tobs[RNX_SYS_GPS][15], "L4");   // band 4 has no default
    EXPECT_STREQ(h->tobs[RNX_SYS_GPS][17], "L1L");
    // BeiDou B1I is band 2 in the engine, as in versions 3.03 and later;
    // version 3.02 named it by band 1, and B1I listed by band 2 stays B1I.
    EXPECT_STREQ(h->tobs[RNX_SYS_CMP][0], "C2I");
    EXPECT_STREQ(h->tobs[RNX_SYS_CMP][1], "L2I");
    EXPECT_STREQ(h->tobs[RNX_SYS_CMP][2], "C7I");
    auto h302 = read_header_text(dir, header("3.02", "C    4 C1I L1Q C1X C7I"));
    EXPECT_STREQ(h302->tobs[RNX_SYS_CMP][0], "C2I");
    // Only the band digit changes and the tracking letter is kept: C1I, L1Q and C1X turn into C2I,
    // L2Q and C2X, while C7I is left alone.
    EXPECT_STREQ(h302->tobs[RNX_SYS_CMP][1], "L2Q");
    EXPECT_STREQ(h302->tobs[RNX_SYS_CMP][2], "C2X");
    EXPECT_STREQ(h302->tobs[RNX_SYS_CMP][3], "C7I");

    // Version 3.04: band 1 is B1C and stays.
    auto h304 = read_header_text(dir, header("3.04", "C    3 C2I L2I C1P"));
    EXPECT_STREQ(h304->tobs[RNX_SYS_CMP][0], "C2I");
    EXPECT_STREQ(h304->tobs[RNX_SYS_CMP][1], "L2I");
    EXPECT_STREQ(h304->tobs[RNX_SYS_CMP][2], "C1P");
}

TEST(RinexHeader, TimeOfFirstObservationSetsTheTimeSystem) {
    // 2016-03-01 lies between the leap seconds of 2015-07-01 and 2017-01-01:
    // GPS - UTC = 17 s (IERS Bulletin C).
    struct Case {
        // Goes into the system column of the first header line; it decides the time system only
        // when `name` is blank, as in the last case.
        char system;
        const char* name;
        int tsys;
        // GLO times in RINEX follow UTC without Moscow's three hours, so they need the same 17 s
        // as UTC. BeiDou time has no leap seconds and stays 14 s behind GPS.
        double gps_minus_file;  // seconds added to the stated time
    } cases[] = {
        {'G', "GPS", RNX_TSYS_GPS, 0.0}, {'M', "GLO", RNX_TSYS_GLO, 17.0},
        {'M', "BDT", RNX_TSYS_BDS, 14.0}, {'M', "GAL", RNX_TSYS_GAL, 0.0},
        {'R', "   ", RNX_TSYS_UTC, 17.0},  // GLONASS file without a time-system name: UTC
    };
    TempDir dir;
    for (const Case& c : cases) {
        std::string t = hl(std::string("     3.03           OBSERVATION DATA    ") + c.system,
                           "RINEX VERSION / TYPE");
        t += hl(std::string("  2016     3     1    12    30   15.5000000     ") + c.name, "TIME OF FIRST OBS");
        t += hl(std::string("  2016     3     1    13     0    0.0000000     ") + c.name, "TIME OF LAST OBS");
        t += hl("", "END OF HEADER");
        auto h = read_header_text(dir, t);
        ASSERT_EQ(h->result, 1);
        EXPECT_EQ(h->tsys, c.tsys) << c.name;
        // For GLO, the stated 12:30:15.5 is stored as 12:30:32.5 in GPS time, and the difference
        // to the unshifted calendar time is 17.
        EXPECT_NEAR(gnsstime_diff(h->times.first_time, cal(2016, 3, 1, 12, 30, 15.5)), c.gps_minus_file, 1e-9)
            << c.name;
        EXPECT_NEAR(gnsstime_diff(h->times.last_time, cal(2016, 3, 1, 13, 0, 0)), c.gps_minus_file, 1e-9)
            << c.name;
    }
}

TEST(RinexHeader, GlonassChannelsAndCodePhaseBiases) {
    TempDir dir;
    std::string t = hl("     3.03           OBSERVATION DATA    M", "RINEX VERSION / TYPE");
    // The leading 3 is the number of entries. The last of them names a slot beyond the range the
    // reader accepts.
    t += hl("  3 R01  1 R02 -4 R28  3", "GLONASS SLOT / FRQ #");
    t += hl(" C2P    2.500 C1C  -10.000 C2C    0.000 C1P   -5.000", "GLONASS COD/PHS/BIS");
    t += hl("", "END OF HEADER");
    auto h = read_header_text(dir, t);
    ASSERT_EQ(h->result, 1);
    EXPECT_EQ(h->nav->glo_fcn[0], 9);
    EXPECT_EQ(h->nav->glo_fcn[1], 4);
    for (int i = 2; i < 28; i++) EXPECT_EQ(h->nav->glo_fcn[i], 0) << i;  // slot 28 ignored
    // The header line lists the biases in mixed order, but the place in the array depends on the
    // code: C1C, C1P, C2C, C2P. The -10.000 listed second therefore lands at index 0, and the
    // 2.500 listed first at index 3.
    EXPECT_DOUBLE_EQ(h->nav->glo_cpbias[0], -10.0);
    EXPECT_DOUBLE_EQ(h->nav->glo_cpbias[1], -5.0);
    EXPECT_DOUBLE_EQ(h->nav->glo_cpbias[2], 0.0);
    EXPECT_DOUBLE_EQ(h->nav->glo_cpbias[3], 2.5);
}

TEST(RinexHeader, NavigationHeaderParameters) {
    {
        VEXAL_DATA_FILE(path, "rinex/nav_v3/AMEL00NLD_R_20210010000_01D_MN.rnx");
        auto h = read_header(path);
        ASSERT_EQ(h->result, 1);
        EXPECT_EQ(h->type, 'N');
        EXPECT_DOUBLE_EQ(h->ver, 3.04);
        // The fourth Galileo value is zero; the first three carry the coefficients.
        const double gal[4] = {66.25, -0.1641, -2.472e-3, 0.0};
        const double gps[8] = {7.451e-9, -1.49e-8, -5.96e-8, 1.192e-7, 9.011e4, -6.554e4, -1.311e5, 4.588e5};
        const double qzs[8] = {8.382e-9, -2.98e-8, -2.384e-7, -1.192e-7, 6.963e4, -1.638e5, 5.898e5, 4.129e6};
        // EXPECT_DOUBLE_EQ allows a difference of four units in the last place, which leaves room
        // for rounding when the decimal text is converted.
        for (int i = 0; i < 4; i++) EXPECT_DOUBLE_EQ(h->nav->ion_gal[i], gal[i]) << i;
        for (int i = 0; i < 8; i++) EXPECT_DOUBLE_EQ(h->nav->ion_gps[i], gps[i]) << i;
        for (int i = 0; i < 8; i++) EXPECT_DOUBLE_EQ(h->nav->ion_qzs[i], qzs[i]) << i;
        // The order is offset, drift, reference second of the week, and week number, which matches
        // the order in the SBUT line further down.
        const double utc_gps[4] = {-3.725290298e-9, -1.06581410e-14, 61440, 2139};
        const double utc_gal[4] = {1.862645149e-9, -8.88178420e-16, 432000, 2138};
        for (int i = 0; i < 4; i++) EXPECT_DOUBLE_EQ(h->nav->utc_gps[i], utc_gps[i]) << i;
        for (int i = 0; i < 4; i++) EXPECT_DOUBLE_EQ(h->nav->utc_gal[i], utc_gal[i]) << i;
        EXPECT_DOUBLE_EQ(h->nav->utc_qzs[0], 5.587935448e-9);
        EXPECT_EQ(h->nav->leaps, 18);
    }
    {
        // The version 2 header states its parameters in a different form but must fill the same
        // `ion_gps`, `utc_gps` and `leaps` fields, so users of the record needn't know the file
        // version.
        VEXAL_DATA_FILE(path, "rinex/nav_v2/gnsslibpy_zim21380.20n");
        auto h = read_header(path);
        ASSERT_EQ(h->result, 1);
        EXPECT_EQ(h->type, 'N');
        const double gps[8] = {.7451e-8, .2235e-7, -.5960e-7, -.1192e-6, .8602e5, .8192e5, -.1311e6, -.5243e6};
        for (int i = 0; i < 8; i++) EXPECT_DOUBLE_EQ(h->nav->ion_gps[i], gps[i]) << i;
        const double utc[4] = {-.279396772385e-8, -.266453525910e-14, 147456, 2106};
        for (int i = 0; i < 4; i++) EXPECT_DOUBLE_EQ(h->nav->utc_gps[i], utc[i]) << i;
        EXPECT_EQ(h->nav->leaps, 18);
    }
    {
        auto nav = std::make_unique<navdata_t>();
        // A value planted in a neighbouring field: if the SBUT line were stored as BeiDou's
        // correction, the 7.0 would be overwritten.
        nav->utc_bds[0] = 7.0;
        // decode_navh is called directly on a single line. The temporary string behind c_str()
        // lives until the end of this statement, so the pointer is valid throughout the call.
        decode_navh(hl("SBUT  .1000000000E-08  .200000000E-14 432000 2138", "TIME SYSTEM CORR").c_str(),
                    nav.get());
        EXPECT_DOUBLE_EQ(nav->utc_sbs[0], 1e-9);
        EXPECT_DOUBLE_EQ(nav->utc_sbs[1], 2e-15);
        EXPECT_DOUBLE_EQ(nav->utc_sbs[2], 432000);
        EXPECT_DOUBLE_EQ(nav->utc_sbs[3], 2138);
        EXPECT_DOUBLE_EQ(nav->utc_bds[0], 7.0);
        EXPECT_DOUBLE_EQ(nav->utc_gps[0], 0.0);
    }
}

TEST(RinexHeader, WideLaneBiasesFromClockHeaderComments) {
    VEXAL_DATA_FILE(path, "precise/clk/grg21553.clk");
    auto h = read_header(path);
    ASSERT_EQ(h->result, 1);
    EXPECT_EQ(h->type, 'C');
    EXPECT_DOUBLE_EQ(h->ver, 3.00);
    // Satellite numbers start at 1 and the array at 0, hence the subtraction.
    EXPECT_DOUBLE_EQ(h->nav->wlbias[sat_from_id("G01") - 1], -1.219);
    EXPECT_DOUBLE_EQ(h->nav->wlbias[sat_from_id("G04") - 1], 0.227);
}

TEST(RinexHeader, NonRinexInputIsRejectedAfter1024LabelledLines) {
    TempDir dir;
    // A line with a label that the reader doesn't know, which uses up one of the 1024 counted
    // lines.
    const std::string junk = hl("1", "SOMETHING ELSE");
    std::string uncounted;
    // Together 401 lines that must not count: 200 comments, 200 lines too short to hold a label,
    // and one with a known label.
    for (int i = 0; i < 200; i++) uncounted += hl("", "COMMENT") + "short line\n";
    uncounted += hl("x", "PGM / RUN BY / DATE");
    const std::string version = hl("     3.04           OBSERVATION DATA    G", "RINEX VERSION / TYPE");
    const std::string end = hl("", "END OF HEADER");

    std::string body1023;
    for (int i = 0; i < 1023; i++) body1023 += junk;
    // 1023 counted lines, comments and short lines in between: still a header.
    EXPECT_EQ(read_header_text(dir, body1023 + uncounted + version + end)->result, 1);
    // The 1024th counted line without a version line ends the read.
    EXPECT_EQ(read_header_text(dir, body1023 + junk + version + end)->result, 0);
    // No "END OF HEADER" at all.
    EXPECT_EQ(read_header_text(dir, version + hl("rref", "MARKER NAME"))->result, 0);
}

TEST(RinexHeaderMalformed, TypeListCutShortStillEndsTheHeader) {
    // The counts announce more types than are listed: the next system's
    // line and "END OF HEADER" stand where continuations were expected. Both
    // are read as what they are, and the body stays readable.
    TempDir dir;
    std::string t = hl("     3.04           OBSERVATION DATA    G", "RINEX VERSION / TYPE");
    // Announces 30 types but lists 13, so 17 are still awaited when the Galileo line arrives. The
    // BeiDou line repeats this with 20 and 13, directly before the end of the header.
    t += hl("G   30 C1C L1C D1C S1C C2W L2W D2W S2W C5Q L5Q D5Q S5Q C1W", "SYS / # / OBS TYPES");
    t += hl("E    2 C1C L1C", "SYS / # / OBS TYPES");
    t += hl("C   20 C2I L2I D2I S2I C7I L7I D7I S7I C6I L6I D6I S6I C1P", "SYS / # / OBS TYPES");
    t += hl("", "END OF HEADER");
    t += "> 2021 01 01 00 00  0.0000000  0  1\n";
    // The value takes the 14 columns after the satellite name, and the 6 is its signal strength.
    // It belongs to C1C, the first type listed for G, and so ends up in `P[0]`.
    t += "G01  20000000.000 6\n";
    const std::string path = dir.file("cut.rnx");
    ::vexal::testing::write_file(path, t);
    FILE* fp = std::fopen(path.c_str(), "r");
    ASSERT_NE(fp, nullptr);
    double ver;
    int tsys;
    static rnx_obstypes_t tobs;
    ASSERT_EQ(read_types(fp, &ver, &tsys, tobs), 1);
    EXPECT_EQ(row_count(tobs, RNX_SYS_GPS), 13);
    EXPECT_EQ(row_count(tobs, RNX_SYS_GAL), 2);
    EXPECT_EQ(row_count(tobs, RNX_SYS_CMP), 13);
    obsset_t obs = {};
    // The stream must stand right behind the header, and `ver`, `tsys` and `tobs` must be those
    // just read from it: the body can be split into values only with them.
    EXPECT_EQ(readrnxobs(fp, {0, 0}, {0, 0}, 0, "", 1, ver, &tsys, tobs, &obs, nullptr), 1);
    std::fclose(fp);
    // Checked before `data[0]` is touched, which exists only if a satellite was read.
    ASSERT_EQ(obs.n, 1);
    EXPECT_DOUBLE_EQ(obs.data[0].P[0], 20000000.0);
    // The observation array was allocated during the read and belongs to the caller.
    free_obsset(&obs);
}

TEST(RinexHeaderMalformed, OverlongFieldsAndLinesStayBounded) {
    TempDir dir;
    std::string t = hl("     2.11           OBSERVATION DATA    G", "RINEX VERSION / TYPE");
    t += std::string(3000, 'N') + "\n";  // no label within the kept part: passed over whole
    // Fills all 60 columns, so no blank separates the name from its label, and the stored string
    // needs a 61st character for its terminator.
    std::string name(60, 'A');
    // The 2000 blanks after the label belong to the same line and must be skipped with it, or they
    // would be taken for further lines.
    t += name + "MARKER NAME" + std::string(2000, ' ') + "\n";
    // Observer (20) and agency (40) touch without a blank, so each must be cut by its column width
    // alone.
    t += std::string(20, 'O') + std::string(40, 'G') + "OBSERVER / AGENCY\n";
    t += hl("", "END OF HEADER");
    auto h = read_header_text(dir, t);
    ASSERT_EQ(h->result, 1);
    EXPECT_EQ(std::string(h->sta.marker_name), name);
    EXPECT_EQ(std::string(h->sta.observer), std::string(20, 'O'));
    EXPECT_EQ(std::string(h->sta.agency), std::string(40, 'G'));
}

TEST(RinexHeaderMalformed, OddHeadersGiveAClearResult) {
    // 1 stands for a header read to its end, 0 for a refused one. Epochs needn't follow: the
    // headers built from text above are accepted without a body too.
    struct Case {
        const char* file;
        int result;
    } cases[] = {
        {"rinex/obs_v2/orekit_short-first-line.06o", 0},
        {"rinex/obs_v2/orekit_unknown-version.06o", 0},
        {"rinex/obs_v2/georinex_blank.10o", 1},
        {"rinex/obs_v2/gnsstk_header_only.06o", 1},
        {"rinex/obs_v3_malformed/canvod_missing_end_of_header.25o", 0},
        {"rinex/obs_v3_malformed/canvod_header_only.25o", 1},
    };
    for (const Case& c : cases) {
        VEXAL_DATA_FILE(path, c.file);
        EXPECT_EQ(read_header(path)->result, c.result) << c.file;
    }
}

// A header that does not end within its budget of lines and bytes is refused
// after a bounded read, whatever the size of the file: a sparse file of
// zeros, a line without end, a file of line ends, a type list whose
// continuations never end. A real header of many comment lines still reads.
TEST(RinexHeaderMalformed, HeaderReadIsBoundedInLinesAndBytes) {
    const std::string version = hl("     3.04           OBSERVATION DATA    G", "RINEX VERSION / TYPE");
    const std::string end = hl("", "END OF HEADER");
    std::string comments;
    // Each line has 68 bytes (60 of content, the label and the line end), about 1 MB in all. Both
    // limits must leave room for this, or the last case would be refused.
    for (int i = 0; i < 15000; i++) comments += hl("a station's history, line " + std::to_string(i), "COMMENT");
    struct Case {
        const char* what;
        std::string head;   // written first
        char fill;          // then this byte, `size` bytes long (sparse for '\0')
        long size;
        std::string tail;
        int result;
        // The limit that applies depends on the fill: empty lines take one byte each and meet the
        // line limit first, while long lines meet the byte limit, with two line lengths of slack.
        // A value of -1 skips the check for the header that is accepted.
        long max_read;      // bytes the read may take from the stream
    } cases[] = {
        {"sparse file of zeros", "", '\0', 1L << 30, "", 0, long(RNX_MAX_HEADER_LINES) * (RNX_MAX_LINE + 1)},
        {"one line without end", version, 'x', 16L << 20, "", 0, RNX_MAX_HEADER_BYTES + 2 * (RNX_MAX_LINE + 1)},
        {"line ends only", "", '\n', 16L << 20, "", 0, RNX_MAX_HEADER_LINES + 1},
        {"endless type list", version + hl("G999 C1C", "SYS / # / OBS TYPES"), ' ', 0, "", 0,
         RNX_MAX_HEADER_BYTES + 2 * (RNX_MAX_LINE + 1)},
        {"many comment lines", version + comments, ' ', 0, end, 1, -1},
    };
    // The type list continues with blank 60-column lines.
    std::string blank_lines;
    for (int i = 0; i < 200000; i++) blank_lines += std::string(60, ' ') + "\n";
    // Index 3 is the endless type list, so new cases must not be put before it without changing
    // this. Its tail of 200000 lines of 61 bytes is about 12 MB.
    cases[3].tail = blank_lines;

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir.file("big.rnx");
        {
            FILE* fp = std::fopen(path.c_str(), "w");
            ASSERT_NE(fp, nullptr);
            std::fwrite(c.head.data(), 1, c.head.size(), fp);
            if (c.fill == '\0') {
                // Extends the file to 1 GiB without writing the bytes, which keeps the case fast
                // and small on disk.
                ASSERT_EQ(::ftruncate(fileno(fp), c.size), 0);
            } else {
                const std::string chunk(1 << 20, c.fill);
                // Writes whole chunks of 1 MiB, so sizes should be multiples of that; 16 MiB takes
                // 16 rounds and a size of 0 writes nothing.
                for (long n = 0; n < c.size; n += static_cast<long>(chunk.size())) std::fwrite(chunk.data(), 1, chunk.size(), fp);
            }
            // ftruncate doesn't move the write position, so the seek is what places the tail
            // behind the fill.
            std::fseek(fp, 0, SEEK_END);
            std::fwrite(c.tail.data(), 1, c.tail.size(), fp);
            // Buffered data may reach the disk only on closing, so a full disk would be noticed
            // here.
            ASSERT_EQ(std::fclose(fp), 0);
        }
        FILE* fp = std::fopen(path.c_str(), "r");
        ASSERT_NE(fp, nullptr);
        double ver;
        int tsys;
        // Shared by all rounds of the loop; read_types clears it first, so no types carry over
        // from the case before.
        static rnx_obstypes_t tobs;
        // Must exist before the read starts, so that the message about the missing end is
        // captured.
        TraceCapture trace;
        EXPECT_EQ(read_types(fp, &ver, &tsys, tobs), c.result);
        // Taken before the file is closed. ftell gives the position reached by the reader, not how
        // far the stream has buffered ahead.
        const long taken = std::ftell(fp);
        std::fclose(fp);
        if (c.max_read >= 0) {
            EXPECT_LE(taken, c.max_read);
            // A result of 0 could also come from reaching the end of the file; the message shows
            // that the budget stopped the read.
            EXPECT_NE(trace.text().find("readrnxh: no END OF HEADER within"), std::string::npos) << trace.text();
        }
    }
}
