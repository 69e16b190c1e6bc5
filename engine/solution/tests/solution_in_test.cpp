// Solution reading: legend sniffing, every text time form and column set,
// NMEA (a real receiver capture), "$POS" records, reference positions,
// filters, buffers, character-by-character input against file reading, and
// malformed files.
#include "solution/solution_in.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/gnsstime.h"
#include "common/options.h"
#include "common/trace.h"
#include "test_data.h"

namespace {

using vexal::testing::TempDir;

constexpr double PI_ = 3.14159265358979323846;

// Seconds since 1970 of GPS time (python calendar.timegm of the GPST calendar).
constexpr int64_t T_2024_03_01_12 = 1709294400;  // 2024-03-01 12:00:00, GPS week 2303 tow 475200

// A solution buffer on the heap, freed on destruction.
struct Buf {
    std::unique_ptr<solbuf_t> b{new solbuf_t()};
    ~Buf() { freesolbuf(b.get()); }
    solbuf_t* operator->() { return b.get(); }
    solbuf_t* get() { return b.get(); }
    const solrec_t& at(int i) {
        const solrec_t* s = getsol(b.get(), i);
        EXPECT_NE(s, nullptr) << "index " << i;
        static solrec_t none{};
        return s ? *s : none;
    }
};

int read_files(const std::vector<std::string>& names, Buf& buf, gnsstime_t ts = {0, 0},
               gnsstime_t te = {0, 0}, double tint = 0, int qflag = 0) {
    std::vector<const char*> p;
    for (const auto& n : names) p.push_back(n.c_str());
    return readsolt(p.data(), static_cast<int>(p.size()), ts, te, tint, qflag, buf.get());
}

int read_text(const std::string& text, Buf& buf, gnsstime_t ts = {0, 0}, gnsstime_t te = {0, 0},
              double tint = 0, int qflag = 0) {
    TempDir dir;
    const std::string path = dir.file("sol.pos");
    ::vexal::testing::write_file(path, text);
    return read_files({path}, buf, ts, te, tint, qflag);
}

double seconds(gnsstime_t t) { return static_cast<double>(t.time) + t.fraction; }

// Local east, north, up axes at latitude/longitude (degrees), rows of E.
void enu_axes(double lat_deg, double lon_deg, double E[3][3]) {
    const double p = lat_deg * PI_ / 180, l = lon_deg * PI_ / 180;
    const double e[3][3] = {{-std::sin(l), std::cos(l), 0.0},
                            {-std::sin(p) * std::cos(l), -std::sin(p) * std::sin(l), std::cos(p)},
                            {std::cos(p) * std::cos(l), std::cos(p) * std::sin(l), std::sin(p)}};
    std::memcpy(E, e, sizeof e);
}

// Q = E P E' of a record covariance {xx, yy, zz, xy, yz, zx}.
void cov_to_local(const float* c, double lat, double lon, double Q[3][3]) {
    const double P[3][3] = {{c[0], c[3], c[5]}, {c[3], c[1], c[4]}, {c[5], c[4], c[2]}};
    double E[3][3];
    enu_axes(lat, lon, E);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            Q[i][j] = 0;
            for (int k = 0; k < 3; k++)
                for (int m = 0; m < 3; m++) Q[i][j] += E[i][k] * P[k][m] * E[j][m];
        }
}

const char* const LLH_LEGEND =
    "% (lat/lon/height=WGS84/ellipsoidal,Q=1:fix,2:float,3:sbas,4:dgps,5:single,6:ppp,ns=# of "
    "satellites)\n"
    "%  GPST                  latitude(deg) longitude(deg)  height(m)   Q  ns   sdn(m)   sde(m)"
    "   sdu(m)  sdne(m)  sdeu(m)  sdun(m) age(s)  ratio\n";

// ---------------------------------------------------------------------------
// Legend sniffing.

TEST(SolutionReadLegend, FormatSeparatorAndTimeSystemFromTheTitleLine) {
    struct Case {
        const char* line;
        int format, deg_fmt, time_sys;
        const char* sep;
    };
    const Case cases[] = {
        {"%  GPST                  latitude(deg) longitude(deg)  height(m)\n", SOLFORMAT_LLH,
         DEGFMT_DEGREES, TIMESYS_GPST, " "},
        {"%  UTC                ,latitude(d'\"),  longitude(d'\"),height(m)\n", SOLFORMAT_LLH,
         DEGFMT_DMS, TIMESYS_UTC, ","},
        {"%  JST     \t     x-ecef(m)\t     y-ecef(m)\n", SOLFORMAT_XYZ, DEGFMT_DEGREES,
         TIMESYS_JST, "\t"},
        {"%  GPST      e-baseline(m) |  n-baseline(m)\n", SOLFORMAT_ENU, DEGFMT_DEGREES,
         TIMESYS_GPST, " | "},
        // A separator ending in blanks: the next title's alignment padding is not part of it.
        {"%  GPST         x-ecef(m);      y-ecef(m)\n", SOLFORMAT_XYZ, DEGFMT_DEGREES, TIMESYS_GPST,
         "; "},
        // Without the next title only the character after the title is known.
        {"%  GPST latitude(deg),\n", SOLFORMAT_LLH, DEGFMT_DEGREES, TIMESYS_GPST, ","},
        {"+SITE/INF\n", SOLFORMAT_GSI, DEGFMT_DEGREES, TIMESYS_GPST, " "},
    };
    for (const Case& c : cases) {
        solfmtopt_t opt = solfmtopt_default;
        opt.time_sys = -1;
        opt.format = -1;
        opt.deg_fmt = -1;
        std::strcpy(opt.separator, "#");
        decode_solhead(c.line, &opt);
        EXPECT_EQ(opt.format, c.format) << c.line;
        EXPECT_EQ(opt.deg_fmt, c.deg_fmt) << c.line;
        EXPECT_EQ(opt.time_sys, c.time_sys) << c.line;
        EXPECT_STREQ(opt.separator, c.sep) << c.line;
    }
    // Lines that are not header lines change nothing.
    solfmtopt_t opt = solfmtopt_default;
    decode_solhead("x-ecef(m) UTC\n", &opt);
    EXPECT_EQ(opt.format, SOLFORMAT_LLH);
    EXPECT_EQ(opt.time_sys, TIMESYS_GPST);
}

// ---------------------------------------------------------------------------
// Text lines.

TEST(SolutionReadText, LlhColumnsAgainstGeographicLib) {
    // Positions from the lines, converted with GeographicLib CartConvert -p 6.
    const std::string text =
        std::string(LLH_LEGEND) +
        "2024/03/01 12:00:00.000   51.079428128 -114.132860964  1116.6170   1   9   0.0030   "
        "0.0020   0.0100   0.0010  -0.0020   0.0030   1.20    5.1\n"
        "2024/03/01 12:00:01.000  -33.856784420  151.215297610    25.4321   2  12   0.0300   "
        "0.0400   0.0500   0.0000   0.0000   0.0000   0.00    0.0\n";
    Buf buf;
    ASSERT_EQ(read_text(text, buf), 1);
    ASSERT_EQ(buf->n, 2);
    const double truth[2][3] = {{-1641900.653056, -3664874.291950, 4939969.471794},
                                {-4646987.884679, 2553087.747141, -3533279.861098}};
    for (int i = 0; i < 2; i++)
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(buf.at(i).pos_vel[k], truth[i][k], 2e-6)
                << i << " " << k;  // CartConvert -p 6

    const solrec_t& s = buf.at(0);
    EXPECT_EQ(s.time.time, T_2024_03_01_12);
    EXPECT_DOUBLE_EQ(s.time.fraction, 0.0);
    EXPECT_EQ(s.status, 1);
    EXPECT_EQ(s.nsat, 9);
    EXPECT_EQ(s.type, 0);
    EXPECT_FLOAT_EQ(s.age, 1.2f);
    EXPECT_FLOAT_EQ(s.ratio, 5.1f);
    // Deviations and signed cross terms back in local axes (float storage).
    double Q[3][3];
    cov_to_local(s.pos_cov, 51.079428128, -114.132860964, Q);
    EXPECT_NEAR(Q[1][1], 0.003 * 0.003, 1e-9);   // nn
    EXPECT_NEAR(Q[0][0], 0.002 * 0.002, 1e-9);   // ee
    EXPECT_NEAR(Q[2][2], 0.01 * 0.01, 1e-9);     // uu
    EXPECT_NEAR(Q[0][1], 0.001 * 0.001, 1e-9);   // ne
    EXPECT_NEAR(Q[0][2], -0.002 * 0.002, 1e-9);  // eu
    EXPECT_NEAR(Q[1][2], 0.003 * 0.003, 1e-9);   // un
    EXPECT_EQ(buf.at(1).status, 2);
    EXPECT_EQ(buf.at(1).nsat, 12);
}

TEST(SolutionReadText, DmsVelocityAndNegativeMinutes) {
    // Latitude -0 30' 0" carries its sign on the minutes; velocity north,
    // east, up and its deviations follow the ratio.
    const std::string text =
        "%  GPST                ,   latitude(d'\"),  longitude(d'\"),  height(m),  Q, ns,"
        "   sdn(m),   sde(m),   sdu(m),  sdne(m),  sdeu(m),  sdun(m), age(s), ratio,   "
        "vn(m/s),   ve(m/s),   vu(m/s),     sdvn,    sdve,    sdvu,   sdvne,   sdveu,   sdvun\n"
        "2024/03/01 12:00:00.000,   0,-30,00.00000,   0,-15,00.00000,  -12.3456,  5,  7,"
        "   1.0000,   2.0000,   3.0000,   0.0000,   0.0000,   0.0000,   0.00,    0.0,"
        "   1.00000,   2.00000,  -0.50000,  0.10000, 0.20000, 0.30000, 0.00000, 0.00000, 0.00000\n";
    Buf buf;
    ASSERT_EQ(read_text(text, buf), 1);
    ASSERT_EQ(buf->n, 1);
    const solrec_t& s = buf.at(0);
    const double truth[3] = {6377822.707808, -27828.677946, -55286.342545};  // CartConvert -p 6
    for (int k = 0; k < 3; k++) EXPECT_NEAR(s.pos_vel[k], truth[k], 2e-6);
    EXPECT_EQ(s.status, 5);
    double E[3][3];
    enu_axes(-0.5, -0.25, E);
    double v[3];
    for (int i = 0; i < 3; i++)
        v[i] = E[i][0] * s.pos_vel[3] + E[i][1] * s.pos_vel[4] + E[i][2] * s.pos_vel[5];
    EXPECT_NEAR(v[0], 2.0, 1e-12);   // east
    EXPECT_NEAR(v[1], 1.0, 1e-12);   // north
    EXPECT_NEAR(v[2], -0.5, 1e-12);  // up
    double Q[3][3];
    cov_to_local(s.vel_cov, -0.5, -0.25, Q);
    EXPECT_NEAR(Q[1][1], 0.01, 1e-7);
    EXPECT_NEAR(Q[0][0], 0.04, 1e-7);
    EXPECT_NEAR(Q[2][2], 0.09, 1e-7);
}

TEST(SolutionReadText, TimeFormsAndTimeSystems) {
    // One position, one instant (2024-03-01 12:00:00 GPST = 11:59:42 UTC =
    // 20:59:42 JST; GPS - UTC is 18 s since 2017) in every time form.
    struct Case {
        const char* title;
        const char* time;
    };
    const Case cases[] = {
        {"%  GPST                  latitude(deg) longitude(deg)\n", "2024/03/01 12:00:00.000"},
        {"%  UTC                   latitude(deg) longitude(deg)\n", "2024/03/01 11:59:42.000"},
        {"%  JST                   latitude(deg) longitude(deg)\n", "2024/03/01 20:59:42.000"},
        {"%  GPST          latitude(deg) longitude(deg)\n", "2303 475200.000"},
        {"%  GPST          latitude(deg) longitude(deg)\n", "2303 475200"},
        {"%  GPST          latitude(deg) longitude(deg)\n", "24/03/01 12:00:00"},
        // A UTC week and time of week is UTC as well.
        {"%  UTC           latitude(deg) longitude(deg)\n", "2303 475182.000"},
        {"%  JST           latitude(deg) longitude(deg)\n", "2303 507582.000"},
    };
    for (const Case& c : cases) {
        Buf buf;
        const std::string text =
            std::string(c.title) + c.time + "   35.681236000  139.767125000    40.0000   1   9\n";
        ASSERT_EQ(read_text(text, buf), 1) << c.time;
        EXPECT_EQ(buf.at(0).time.time, T_2024_03_01_12) << c.title << c.time;
        EXPECT_NEAR(buf.at(0).time.fraction, 0.0, 1e-9) << c.time;
    }
}

TEST(SolutionReadText, XyzAndEnuColumnsWithOddSeparators) {
    // XYZ with a comma (learnt from the legend) and velocity columns.
    const std::string xyz =
        "%  GPST                ,     x-ecef(m),     y-ecef(m),     z-ecef(m),  Q, ns\n"
        "2024/03/01 12:00:00.000,  -3959690.4857,   3350094.2679,   3699543.3692,  6, 11,"
        "   0.0300,   0.0400,   0.0500,   0.0100,  -0.0200,   0.0000,   0.00,    0.0,"
        "   0.10000,  -0.20000,   0.30000,  0.01000, 0.02000, 0.03000, 0.00000, 0.00000, 0.00000\n";
    Buf b1;
    ASSERT_EQ(read_text(xyz, b1), 1);
    const solrec_t& x = b1.at(0);
    EXPECT_DOUBLE_EQ(x.pos_vel[0], -3959690.4857);
    EXPECT_DOUBLE_EQ(x.pos_vel[1], 3350094.2679);
    EXPECT_DOUBLE_EQ(x.pos_vel[2], 3699543.3692);
    EXPECT_DOUBLE_EQ(x.pos_vel[4], -0.2);
    EXPECT_EQ(x.status, 6);
    EXPECT_EQ(x.nsat, 11);
    const float cov[6] = {0.0009f, 0.0016f, 0.0025f, 0.0001f, -0.0004f, 0.0f};
    for (int k = 0; k < 6; k++) EXPECT_FLOAT_EQ(x.pos_cov[k], cov[k]) << k;
    EXPECT_FLOAT_EQ(x.vel_cov[2], 0.0009f);

    // ENU with a three-character separator and the trailing separator the
    // writer always leaves before the heading text (here empty).
    const std::string enu =
        "%  GPST                 | e-baseline(m) |  n-baseline(m) |  u-baseline(m)\n"
        "2024/03/01 12:00:00.000 |        2.9685 |       -0.0012 |       -0.0320 |   1 |  10 |"
        "   0.0020 |   0.0030 |   0.0040 |   0.0010 |   0.0000 |  -0.0010 |   1.00 |    9.9 | \n";
    Buf b2;
    ASSERT_EQ(read_text(enu, b2), 1);
    const solrec_t& e = b2.at(0);
    EXPECT_EQ(e.type, 1);
    EXPECT_DOUBLE_EQ(e.pos_vel[0], 2.9685);
    EXPECT_DOUBLE_EQ(e.pos_vel[1], -0.0012);
    EXPECT_DOUBLE_EQ(e.pos_vel[2], -0.0320);
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.nsat, 10);
    EXPECT_FLOAT_EQ(e.pos_cov[0], 0.000004f);   // ee
    EXPECT_FLOAT_EQ(e.pos_cov[1], 0.000009f);   // nn
    EXPECT_FLOAT_EQ(e.pos_cov[5], -0.000001f);  // ue
    EXPECT_FLOAT_EQ(e.ratio, 9.9f);
}

TEST(SolutionReadText, ReferencePositionFromTheHeader) {
    const std::string text =
        std::string("% ref pos   :  51.079428128 -114.132860964  1116.6170\n") + LLH_LEGEND;
    Buf buf;
    read_text(text, buf);
    const double truth[3] = {-1641900.653056, -3664874.291950, 4939969.471794};  // CartConvert
    for (int k = 0; k < 3; k++) EXPECT_NEAR(buf->ref_pos[k], truth[k], 2e-6);
}

TEST(SolutionReadText, StatusRecordsAndGsiFiles) {
    // "$POS" of a status file: deviations squared into the variances; other
    // records and invalid positions give nothing.
    const std::string stat =
        "$POS,2303,475200.000,1,-3959690.4857,3350094.2679,3699543.3692,0.0100,-0.0200,0.0300\n"
        "$VELACC,2303,475200.000,1,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0\n"
        "$SAT,2303,475200.000,G01,1,120.0,45.0,0.1,0.01,1,42,1,0,10,0,0,0,0.0,0.0,0.0,0.0\n"
        "$POS,2303,475201.000,1,0.0000,0.0000,0.0000,0,0,0\n"
        "$POS,2303,475202.000,0,-3959690.4857,3350094.2679,3699543.3692,0,0,0\n"
        "$POS,2303,475203.000,2,-3959690.4857,3350094.2679\n";
    Buf b1;
    ASSERT_EQ(read_text(stat, b1), 1);
    ASSERT_EQ(b1->n, 1);
    EXPECT_EQ(b1.at(0).time.time, T_2024_03_01_12);
    EXPECT_DOUBLE_EQ(b1.at(0).pos_vel[1], 3350094.2679);
    EXPECT_FLOAT_EQ(b1.at(0).pos_cov[0], 0.0001f);
    EXPECT_FLOAT_EQ(b1.at(0).pos_cov[1], -0.0004f);
    EXPECT_EQ(b1.at(0).status, 1);

    // GSI position file: calendar with blanks, noon of the day.
    const std::string gsi =
        "+SITE/INF\n"
        " 2024 03 02 00:00:00  -3959690.4857   3350094.2679   3699543.3692\n";
    Buf b2;
    ASSERT_EQ(read_text(gsi, b2), 1);
    EXPECT_EQ(b2.at(0).time.time, T_2024_03_01_12);
    EXPECT_DOUBLE_EQ(b2.at(0).pos_vel[2], 3699543.3692);
    EXPECT_EQ(b2.at(0).status, 1);
}

TEST(SolutionReadText, WindowIntervalQualityAndFormatCarriedToTheNextFile) {
    std::string text =
        "%  GPST                ,  latitude(deg),longitude(deg),  height(m),  Q, ns\n";
    char line[200];
    for (int i = 0; i < 10; i++) {
        std::snprintf(
            line, sizeof line,
            "2024/03/01 12:00:%02d.000,   35.681236000,  139.767125000,    40.0000,  %d,  9\n", i,
            i % 2 ? 1 : 2);
        text += line;
    }
    TempDir dir;
    const std::string a = dir.file("a.pos"), b = dir.file("b.pos");
    ::vexal::testing::write_file(a, text);
    // The second file has no legend: it is read with the comma learnt from
    // the first; read first, with the default blank, it yields nothing.
    ::vexal::testing::write_file(b, "2024/03/01 12:00:30.000,   35.681236000,  139.767125000,    40.0000,  1,  9\n");
    Buf all;
    ASSERT_EQ(read_files({b, a}, all), 1);
    EXPECT_EQ(all->n, 10);
    Buf both;
    ASSERT_EQ(read_files({a, b}, both), 1);
    EXPECT_EQ(both->n, 11);
    for (int i = 1; i < both->n; i++)
        EXPECT_LT(seconds(both.at(i - 1).time), seconds(both.at(i).time));

    const gnsstime_t ts = {T_2024_03_01_12 + 2, 0}, te = {T_2024_03_01_12 + 7, 0};
    Buf win;
    read_files({a}, win, ts, te, 2.0);
    ASSERT_EQ(win->n, 3);  // 2, 4, 6 s
    EXPECT_EQ(win.at(0).time.time, T_2024_03_01_12 + 2);
    EXPECT_EQ(win.at(2).time.time, T_2024_03_01_12 + 6);
    Buf fixed;
    read_files({a}, fixed, {0, 0}, {0, 0}, 0, 1);
    ASSERT_EQ(fixed->n, 5);
    for (int i = 0; i < fixed->n; i++) EXPECT_EQ(fixed.at(i).status, 1);
    Buf missing;
    EXPECT_EQ(read_files({dir.file("none.pos")}, missing), 0);
}

// ---------------------------------------------------------------------------
// NMEA.

TEST(SolutionReadNmea, RealReceiverCaptureWithDatesFromRmcAndZda) {
    // SkyTraq DGPS capture: 96 GGA sentences, the first before any RMC or
    // ZDA (no date: dropped), all quality 2 (DGPS).
    VEXAL_DATA_FILE(path, "binary/skytraq/gpsd_skytraq-dgps.log");
    Buf buf;
    ASSERT_EQ(read_files({path}, buf), 1);
    ASSERT_EQ(buf->n, 95);
    // 2016-04-07 21:31:22 and 21:32:56 UTC; GPS - UTC was 17 s.
    EXPECT_EQ(buf.at(0).time.time, 1460064699);
    EXPECT_EQ(buf.at(94).time.time, 1460064793);
    for (int i = 0; i < buf->n; i++) EXPECT_EQ(buf.at(i).status, 4) << i;
    EXPECT_EQ(buf.at(0).nsat, 8);
    // Latitude, longitude, altitude + geoid separation, through CartConvert -p 6.
    const double first[3] = {-2386071.110641, -3922164.859089, 4414342.251063};
    const double last[3] = {-2386071.154190, -3922167.713167, 4414343.454181};
    for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(buf.at(0).pos_vel[k], first[k], 2e-6);
        EXPECT_NEAR(buf.at(94).pos_vel[k], last[k], 2e-6);
    }
}

TEST(SolutionReadNmea, DayRolloverQualityTableAndChecksums) {
    auto sentence = [](const std::string& body) {
        unsigned x = 0;
        for (char c : body) x ^= static_cast<unsigned char>(c);
        char cs[8];
        std::snprintf(cs, sizeof cs, "*%02X\r\n", x);
        return "$" + body + cs;
    };
    // A GGA before any date is dropped. After an RMC of 23:59:30 on
    // 2024-02-29 a GGA of 00:00:01 is on March 1, and a GGA of 23:59:59
    // after that is on February 29 again.
    std::string text =
        sentence("GNGGA,235958.00,3540.8741600,N,13946.0275000,E,1,09,0.9,10.000,M,30.000,M,,") +
        sentence("GNRMC,235930.00,A,3540.8741600,N,13946.0275000,E,0.00,,290224,,,A") +
        sentence("GNGGA,000001.00,3540.8741600,N,13946.0275000,E,4,12,0.9,10.000,M,30.000,M,,") +
        sentence("GNGGA,235959.00,3540.8741600,N,13946.0275000,E,4,12,0.9,10.000,M,30.000,M,,");
    const int quality[] = {0, 1, 2, 3, 5, 6, 7, 9};
    const int status[] = {0, 5, 4, 6, 2, 7, 0, 0};
    for (int q = 0; q < 8; q++) {
        char body[120];
        std::snprintf(body, sizeof body,
                      "GPGGA,0000%02d.00,3540.8741600,S,13946.0275000,W,%d,05,1.0,0.0,M,0.0,M,,",
                      q + 2, quality[q]);
        text += sentence(body);
    }
    // A damaged sentence (one digit changed after the checksum was made) is
    // not read; a sentence without a checksum is.
    std::string bad =
        sentence("GNGGA,000011.00,3540.8741600,N,13946.0275000,E,4,12,0.9,10.000,M,30.000,M,,");
    bad[20] = '9';
    text +=
        bad + "$GNGGA,000012.00,3540.8741600,N,13946.0275000,E,4,12,0.9,10.000,M,30.000,M,,\r\n";
    Buf buf;
    ASSERT_EQ(read_text(text, buf), 1);
    ASSERT_EQ(buf->n, 11);
    const int64_t march1 = 1709251200 + 18;  // 2024-03-01 00:00:00 UTC in GPS time
    EXPECT_EQ(buf.at(0).time.time, march1 - 1);
    EXPECT_EQ(buf.at(1).time.time, march1 + 1);
    EXPECT_EQ(buf.at(1).status, 1);
    EXPECT_EQ(buf.at(1).nsat, 12);
    // 35 40.87416' N, 139 46.0275' E, 10 m above the geoid + 30 m separation
    // (CartConvert -p 6 of 35.681236, 139.767125, 40).
    const double truth[3] = {-3959690.485698, 3350094.267912, 3699543.369169};
    for (int k = 0; k < 3; k++) EXPECT_NEAR(buf.at(1).pos_vel[k], truth[k], 2e-6);
    for (int q = 0; q < 8; q++) {
        EXPECT_EQ(buf.at(2 + q).time.time, march1 + 2 + q);
        EXPECT_EQ(buf.at(2 + q).status, status[q]) << "quality " << quality[q];
        EXPECT_LT(buf.at(2 + q).pos_vel[0], 0.0);  // southern and western: x < 0
        EXPECT_LT(buf.at(2 + q).pos_vel[2], 0.0);
    }
    EXPECT_EQ(buf.at(10).time.time, march1 + 12);
}

// ---------------------------------------------------------------------------
// Buffers.

TEST(SolutionBuffer, RingOfCapacityTwoHoldsOne) {
    Buf buf;
    initsolbuf(buf.get(), 1, 2);
    solrec_t s{};
    for (int i = 1; i <= 3; i++) {
        s.time.time = i;
        EXPECT_EQ(addsol(buf.get(), &s), 1);
    }
    EXPECT_EQ(buf->n, 1);
    EXPECT_EQ(getsol(buf.get(), 0)->time.time, 3);
    EXPECT_EQ(getsol(buf.get(), 1), nullptr);
    EXPECT_EQ(getsol(buf.get(), -1), nullptr);

    Buf ring;
    initsolbuf(ring.get(), 1, 4);  // holds three
    for (int i = 1; i <= 5; i++) {
        s.time.time = 10 - i;
        addsol(ring.get(), &s);
    }
    ASSERT_EQ(ring->n, 3);
    EXPECT_EQ(getsol(ring.get(), 0)->time.time, 7);
    ASSERT_EQ(sort_solbuf(ring.get()), 1);
    EXPECT_EQ(getsol(ring.get(), 0)->time.time, 5);
    EXPECT_EQ(getsol(ring.get(), 2)->time.time, 7);
    addsol(ring.get(), &s);  // still a ring of three
    EXPECT_EQ(ring->n, 3);
}

TEST(SolutionBuffer, GrowsAndSortsWholeRecords) {
    Buf buf;
    initsolbuf(buf.get(), 0, 0);
    EXPECT_EQ(sort_solbuf(buf.get()), 0);
    const int n = SOLBUF_FIRST_CAPACITY + 3;
    solrec_t s{};
    for (int i = 0; i < n; i++) {
        s.time.time = 1000000 + (i * 7919) % n;  // a permutation of n times
        s.time.fraction = 0.5;
        s.sat_count = i % 60;
        s.sat_number[59] = static_cast<int32_t>(s.time.time);
        s.pos_vel[0] = static_cast<double>(s.time.time);
        ASSERT_EQ(addsol(buf.get(), &s), 1);
    }
    EXPECT_EQ(buf->nmax, 2 * SOLBUF_FIRST_CAPACITY);
    ASSERT_EQ(sort_solbuf(buf.get()), 1);
    EXPECT_EQ(buf->nmax, n);
    EXPECT_EQ(buf->start, 0);
    for (int i = 0; i < n; i++) {
        const solrec_t* r = getsol(buf.get(), i);
        ASSERT_EQ(r->time.time, 1000000 + i);
        ASSERT_EQ(r->sat_number[59], r->time.time);  // each record moved whole
        ASSERT_EQ(r->pos_vel[0], static_cast<double>(r->time.time));
    }
}

// Feeding a stream one character at a time and reading it from a file give
// the same solutions: restarts at '$' and binary bytes, tabs as separators,
// carriage returns, a line longer than the line buffer, a disconnect line.
TEST(SolutionBuffer, CharacterInputMatchesFileReading) {
    std::string text = "%  GPST\t    x-ecef(m)\t     y-ecef(m)\n";
    char line[200];
    for (int i = 0; i < 40; i++) {
        std::snprintf(
            line, sizeof line,
            "2024/03/01 12:%02d:00.000\t -3959690.%04d\t  3350094.2679\t  3699543.3692\t  %d\t  9\r\n",
            i, i, 1 + i % 6);
        text += line;
        if (i % 7 == 0) text += std::string("\x01\xff garbage \x02$junk\n", 18);
        if (i % 9 == 0) text += "$_DISCONNECT\r\n";
        if (i == 20) text += std::string(9000, ' ') + "\n";
        if (i == 30) text += "noise" + std::string(line);  // restart is only at '$'
        if (i == 31) text += "junk$_DISCONNECT\r\n";       // read from its restart at '$'
    }
    TempDir dir;
    ::vexal::testing::write_file(dir.file("s.pos"), text);
    Buf from_file;
    FILE* fp = std::fopen(dir.file("s.pos").c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    solfmtopt_t opt = solfmtopt_default;
    readsolopt(fp, &opt);
    std::rewind(fp);
    initsolbuf(from_file.get(), 0, 0);
    readsoldata(fp, {0, 0}, {0, 0}, 0, 0, &opt, from_file.get());
    std::fclose(fp);
    EXPECT_STREQ(opt.separator, "\t");

    Buf by_char;
    initsolbuf(by_char.get(), 0, 0);
    int disconnects = 0;
    for (unsigned char c : text)
        if (inputsol(c, {0, 0}, {0, 0}, 0, 0, &opt, by_char.get()) < 0) disconnects++;
    EXPECT_EQ(disconnects, 6);
    ASSERT_EQ(by_char->n, 40);
    ASSERT_EQ(from_file->n, by_char->n);
    for (int i = 0; i < by_char->n; i++) {
        EXPECT_EQ(
            std::memcmp(getsol(by_char.get(), i), getsol(from_file.get(), i), sizeof(solrec_t)), 0)
            << i;
        EXPECT_DOUBLE_EQ(getsol(by_char.get(), i)->pos_vel[0], -3959690.0 - i / 10000.0);
    }
}

// ---------------------------------------------------------------------------
// Malformed input: good lines are kept, nothing crashes, and no line that
// cannot be read becomes a solution.

class SolutionReadMalformed : public ::testing::Test {
protected:
    void SetUp() override {
        trace_path_ = dir_.file("read.trace");
        trace_open_file(trace_path_.c_str());
        trace_set_level(2);
    }
    void TearDown() override {
        trace_set_level(0);
        trace_close_file();
    }
    int skipped_lines() {
        trace_close_file();
        const std::string t = vexal::testing::read_file(trace_path_);
        int n = 0;
        for (size_t p = 0; (p = t.find("unreadable line skipped", p)) != std::string::npos; ++p)
            n++;
        return n;
    }
    TempDir dir_;
    std::string trace_path_;
};

TEST_F(SolutionReadMalformed, BadLinesAreSkippedWithATrace) {
    const char* good = "2024/03/01 12:00:00.000   35.681236000  139.767125000    40.0000   1   9\n";
    const std::vector<std::string> bad = {
        "2024/03/01 12:00:01.000   35.681236000\n",                           // truncated
        "2024/03/01 12:00:02.000   nan  139.767125000    40.0000   1   9\n",  // NaN latitude
        "2024/03/01 12:00:03.000   35.6812  139.7671  inf   1   9\n",         // infinite height
        "2024/03/01 12:00:04.000   35.6812  139.7671  40.0   nan   9\n",      // NaN status
        "2024/13/01 12:00:05.000   35.681236000  139.767125000    40.0\n",    // month 13
        "2100/01/01 00:00:00.000   35.681236000  139.767125000    40.0\n",    // beyond the calendar
        "0/0/0 0:0:0   35.681236000  139.767125000    40.0\n",                // time 0
        "2024/03/01 12:00:06.000   35.6812abc  139.7671  40.0   1   9\n",     // not a number
        "2024/03/01 12:00:07.000  -3959690.4857   3350094.2679   3699543.3692   1   9\n",  // XYZ in
                                                                                           // LLH
        "abc def ghi jkl mno\n",
        "3001 100.000   35.6812  139.7671  40.0\n",     // week out of range
        "2303 604800.000   35.6812  139.7671  40.0\n",  // time of week out of range
        "$GPGGA,120000.00,3540.87,X,13946.02,E,1,09,0.9,10.0,M,30.0,M,,\n",  // (own message)
        "$POS,0,475200.000,1,-3959690.4857,3350094.2679,3699543.3692,0,0,0\n",
    };
    std::string text = LLH_LEGEND;
    for (const auto& b : bad) text += std::string(good) + b;
    text += "\n   \n";  // empty lines are not errors
    Buf buf;
    ASSERT_EQ(read_text(text, buf), 1);
    EXPECT_EQ(buf->n, static_cast<int>(bad.size()));  // one good line each (same time)
    for (int i = 0; i < buf->n; i++) {
        EXPECT_EQ(buf.at(i).time.time, T_2024_03_01_12);
        EXPECT_EQ(buf.at(i).status, 1);
    }
    EXPECT_EQ(skipped_lines(), static_cast<int>(bad.size()) - 1);
}

TEST_F(SolutionReadMalformed, EmptyBinaryAndMixedFiles) {
    Buf empty;
    EXPECT_EQ(read_text("", empty), 0);
    Buf headers;
    EXPECT_EQ(read_text(std::string(LLH_LEGEND) + "\n\n", headers), 0);
    Buf nul;
    EXPECT_EQ(read_text(std::string(5000, '\0'), nul), 0);

    // A last line without its line end is cut short and not read.
    Buf cut;
    ASSERT_EQ(
        read_text(std::string(LLH_LEGEND) +
                      "2024/03/01 12:00:00.000   35.681236000  139.767125000    40.0000   1   9\n"
                      "2024/03/01 12:00:01.000   35.681236000  139.767125000    40.00",
                  cut),
        1);
    EXPECT_EQ(cut->n, 1);

    // Binary UBX frames mixed with NMEA from a real receiver: the GGA
    // sentences with a good checksum and a date before them are read (9, as
    // counted with a regular expression over the file), nothing else.
    VEXAL_DATA_FILE(mixed, "binary/ubx/gpsd_ublox-zed-f9t-ubx_nmea_l5.log");
    Buf m;
    read_files({mixed}, m);
    EXPECT_EQ(m->n, 9);
    for (int i = 0; i < m->n; i++) {
        const double* r = m.at(i).pos_vel;
        EXPECT_NEAR(std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]), 6.37e6, 3e4) << i;
        EXPECT_GT(m.at(i).time.time, 1700000000) << i;
    }

    // Random bytes never crash the reader nor yield a solution without a time.
    std::string noise;
    unsigned x = 12345;
    for (int i = 0; i < 200000; i++) {
        x = x * 1103515245u + 12345u;
        const char set[] = "0123456789 .,:/$-\n%GPSTRMCGA*nae";
        noise += set[(x >> 16) % (sizeof set - 1)];
    }
    Buf n;
    read_text(noise, n);
    for (int i = 0; i < n->n; i++) EXPECT_NE(n.at(i).time.time, 0) << i;
}

TEST_F(SolutionReadMalformed, DecodeSolOfLineKinds) {
    solfmtopt_t opt = solfmtopt_default;
    solrec_t sol{};
    double rb[3] = {0, 0, 0};
    EXPECT_EQ(decode_sol("% comment\n", &opt, &sol, rb), 0);
    EXPECT_EQ(decode_sol("$GPGSV,3,1,12,03,67,251,,06,72,220,,08,07,331,24,14,06,151,*71\n", &opt,
                         &sol, rb),
              0);
    EXPECT_EQ(decode_sol("$GPZDA,213121.000,07,04,2016,00,00*52\r\n", &opt, &sol, rb), 2);
    EXPECT_EQ(sol.time.time, 1460064698);  // 2016-04-07 21:31:21 UTC + 17 s
    EXPECT_EQ(decode_sol("$GPGGA,213121.000,4404.1295864,N,12118.8685453,W,2,07,1.2,1102.537,M,"
                         "-20.300,M,,0000*5F\r\n",
                         &opt, &sol, rb),
              1);
    EXPECT_EQ(decode_sol("$GPZDA,213121.000,07,13,2016,00,00\r\n", &opt, &sol, rb), 0);
    EXPECT_EQ(skipped_lines(), 1);
}

}  // namespace
