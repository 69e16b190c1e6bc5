/*
 * Checks the text that the solution writers produce for position lines, column legends and the
 * option echo, mostly by comparing it with literal strings or reference coordinates. The helpers
 * build a record and an options struct, run one writer on a fresh buffer and return the result as
 * a string; other helpers split that string into fields, numbers or column edges. Records start
 * from the same fixed epoch and zeroed fields, so a test sets just the values it is about. The
 * tests share no mutable state and can run in any order. The file test reuses the buffer helpers
 * as its reference, so it relies on the tests of those writers for the actual content.
 */
#include "solution/solution_out.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "common/gnsstime.h"
#include "common/options.h"
#include "pos/rtkctrl.h"
#include "test_data.h"

namespace {

// GPS time of a GPS week and time of week.
gnsstime_t gpst(int week, double tow) { return gnsstime_from_gpsweek(week, tow); }

// 2020-06-01 12:00:00.25 GPST: GPS week 2108 (14757 days after 1980-01-06),
// Monday noon; GPS - UTC = 18 s since 2017-01-01.
const gnsstime_t T0 = gpst(2108, 129600.25);

// University of Calgary roof pillars N1 and N2 (ECEF, m).
const double N1[3] = {-1641900.6531, -3664874.2919, 4939969.4718};
const double N2[3] = {-1641897.9362, -3664875.4882, 4939969.4461};

// Everything not set here stays zero through the value initialisation: velocities, covariances,
// the previous epoch and the displacement velocity. Tests rely on this, for example to get
// deviations of 0 or to have no heading source. Status 0 makes a record that the writers skip.
solrec_t solution_at(const double* r, int status = 1) {
    solrec_t sol{};
    sol.time = T0;
    for (int i = 0; i < 3; i++) sol.pos_vel[i] = r[i];
    sol.status = static_cast<uint8_t>(status);
    sol.nsat = 9;
    sol.age = 1.5f;
    sol.ratio = 12.3f;
    return sol;
}

// Works on a copy of the library defaults, so one test's changes cannot reach another. The
// expected strings depend on those defaults: calendar GPST time, 3 decimals, a blank as separator
// and no velocity columns.
solfmtopt_t format_opt(int format) {
    solfmtopt_t opt = solfmtopt_default;
    opt.format = format;
    return opt;
}

// The vector starts zero-filled, so the strlen check is defined even when the writer puts nothing
// into the buffer and returns 0. The check also proves that the returned count excludes the
// terminator and that the text holds no embedded NUL. The base may stay null for formats that
// print absolute positions.
std::string write_line(const solrec_t& sol, const solfmtopt_t& opt, const double* base = nullptr) {
    std::vector<char> buf(SOL_OUT_BUFSIZE);
    const int n = outsols(buf.data(), &sol, base, &opt);
    EXPECT_EQ(n, static_cast<int>(std::strlen(buf.data())));
    return std::string(buf.data(), static_cast<size_t>(n));
}

// The string is cut by the returned count alone, so a wrong count shows up as a wrong legend in
// the caller's comparison.
std::string write_legend(const solfmtopt_t& opt) {
    std::vector<char> buf(SOL_OUT_BUFSIZE);
    const int n = outsolheads(buf.data(), &opt);
    return std::string(buf.data(), static_cast<size_t>(n));
}

// Fields of a line split at a one-character separator (runs of blanks count
// as one separator when the separator is a blank).
std::vector<std::string> fields(const std::string& line, char sep) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : line) {
        if (c == sep || c == '\n') {
            // Empty fields are kept for separators other than a blank: "a,,b\n" split at a comma
            // gives "a", "" and "b", while "a  b\n" split at a blank gives "a" and "b". The
            // newline closes a field too, so it does not end up inside the last one.
            if (!cur.empty() || sep != ' ') out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    // Picks up the last field of a line without a newline, such as a title read with getline.
    if (!cur.empty()) out.push_back(cur);
    return out;
}

// time_fields is 2 for both time forms, as date and time or week and seconds each make two
// blank-separated fields. Text that is not a number becomes 0 through atof, and a skipped, empty
// line gives an empty vector, which is why callers assert the size before indexing.
std::vector<double> numbers_after_time(const std::string& line, int time_fields) {
    const std::vector<std::string> f = fields(line, ' ');
    std::vector<double> v;
    for (size_t i = static_cast<size_t>(time_fields); i < f.size(); i++) v.push_back(std::atof(f[i].c_str()));
    return v;
}

// Columns where a non-blank run ends, from the right end of the line.
std::vector<size_t> right_edges(const std::string& line) {
    // The offsets count from the start of the line and ascend: "ab  c" gives 1 and 4. The legend
    // test does the pairing from the back.
    std::vector<size_t> edges;
    for (size_t i = 0; i < line.size(); i++) {
        if (line[i] != ' ' && line[i] != '\n' && (i + 1 == line.size() || line[i + 1] == ' ' || line[i + 1] == '\n'))
            edges.push_back(i);
    }
    return edges;
}

}  // namespace

// ---------------------------------------------------------------------------
// Time columns: every time system, form, decimals and separator.

TEST(SolutionOutTime, TimeFormsAndSeparators) {
    // T0 is 12:00:00.25 GPST. UTC is 18 s less, 11:59:42.25, and JST is UTC plus 9 hours,
    // 20:59:42.25; in the week form 129600.25 - 18 gives 129582.25. An empty separator text means
    // one blank, and the two characters backslash and t turn into a tab.
    struct Case {
        int time_sys, time_fmt, decimals;
        const char* sep;       // option text
        const char* expected;  // line start: time text and the separator after it
    } cases[] = {
        {TIMESYS_GPST, TIMEFMT_CALENDAR, 3, "", "2020/06/01 12:00:00.250 "},
        {TIMESYS_UTC, TIMEFMT_CALENDAR, 3, "", "2020/06/01 11:59:42.250 "},
        {TIMESYS_JST, TIMEFMT_CALENDAR, 3, "", "2020/06/01 20:59:42.250 "},
        {TIMESYS_GPST, TIMEFMT_CALENDAR, 0, "", "2020/06/01 12:00:00 "},
        {TIMESYS_GPST, TIMEFMT_WEEK_TOW, 3, "", "2108 129600.250 "},
        // The week form of UTC is the shifted time's week and seconds.
        {TIMESYS_UTC, TIMEFMT_WEEK_TOW, 3, "", "2108 129582.250 "},
        {TIMESYS_GPST, TIMEFMT_WEEK_TOW, 0, ",", "2108,129600,"},
        {TIMESYS_GPST, TIMEFMT_WEEK_TOW, 3, "\\t", "2108\t129600.250\t"},
        {TIMESYS_GPST, TIMEFMT_CALENDAR, 3, " | ", "2020/06/01 12:00:00.250 | "},
    };
    for (const Case& c : cases) {
        solfmtopt_t opt = format_opt(SOLFORMAT_LLH);
        opt.time_sys = c.time_sys;
        opt.time_fmt = c.time_fmt;
        opt.time_decimals = c.decimals;
        std::strcpy(opt.separator, c.sep);
        const std::string line = write_line(solution_at(N1), opt);
        // Compares just the start of the line, so these cases do not depend on the position
        // columns.
        EXPECT_EQ(line.substr(0, std::strlen(c.expected)), c.expected) << "sep '" << c.sep << "'";
    }
}

TEST(SolutionOutTime, WeekRollsOverAtTheRoundedEnd) {
    solfmtopt_t opt = format_opt(SOLFORMAT_XYZ);
    opt.time_fmt = TIMEFMT_WEEK_TOW;
    solrec_t sol = solution_at(N1);
    sol.time = gpst(2108, 604799.9996);
    // The compared length is 4 characters of week, a separator, 10 of seconds padded on the left,
    // and a separator: 16. Without decimals the seconds take 6 characters, which gives 12 below.
    EXPECT_EQ(write_line(sol, opt).substr(0, 16), "2109      0.000 ");
    sol.time = gpst(2108, 604799.9994);  // rounds to 604799.999: same week
    EXPECT_EQ(write_line(sol, opt).substr(0, 16), "2108 604799.999 ");
    opt.time_decimals = 0;
    sol.time = gpst(2108, 604799.6);
    EXPECT_EQ(write_line(sol, opt).substr(0, 12), "2109      0 ");
}

// ---------------------------------------------------------------------------
// Line layouts.

TEST(SolutionOutLine, XyzLineExactly) {
    solrec_t sol = solution_at(N1);
    // The order is xx, yy, zz, xy, yz, zx, and the XYZ line prints the columns in the same order.
    // The variance 0.0004 gives 0.0200 and the covariance -0.0004 gives -0.0200, its sign kept
    // outside the root. The variance -0.0016 has no real root and gives 0.0000.
    const float cov[6] = {0.0004f, 0.0009f, -0.0016f, 0.0001f, -0.0004f, 0.0f};
    std::memcpy(sol.pos_cov, cov, sizeof cov);
    // A negative variance prints 0 as deviation and a negative signed root.
    EXPECT_EQ(write_line(sol, format_opt(SOLFORMAT_XYZ)),
              "2020/06/01 12:00:00.250  -1641900.6531  -3664874.2919   4939969.4718   1   9"
              "   0.0200   0.0300   0.0000   0.0100  -0.0200   0.0000   1.50   12.3\n");
}

TEST(SolutionOutLine, LlhCovarianceAndVelocityRotateToLocalAxes) {
    // At latitude 0, longitude 0 east is +y, north is +z and up is +x.
    const double r[3] = {6378137.0, 0.0, 0.0};
    solrec_t sol = solution_at(r);
    // xx = uu, yy = ee, zz = nn, xy = ue, yz = en, zx = nu
    const float cov[6] = {0.09f, 0.01f, 0.04f, 0.0025f, -0.0036f, 0.0049f};
    std::memcpy(sol.pos_cov, cov, sizeof cov);
    // The same matrix serves position and velocity, so the last six expected columns must repeat
    // the first six deviations.
    std::memcpy(sol.vel_cov, cov, sizeof cov);
    sol.pos_vel[3] = 0.3;   // up
    sol.pos_vel[4] = 0.1;   // east
    sol.pos_vel[5] = -0.2;  // north
    solfmtopt_t opt = format_opt(SOLFORMAT_LLH);
    opt.out_velocity = 1;
    const std::vector<double> v = numbers_after_time(write_line(sol, opt), 2);
    // The columns go north, east, up while the record goes up, east, north at this point. So sdn
    // is the root of zz, 0.04, which is 0.2, and sdne is the signed root of yz, -0.0036, which is
    // -0.06. The distinct values reveal a swapped axis or a lost sign.
    const double expected[] = {0.0, 0.0, 0.0, 1, 9,
                               0.2, 0.1, 0.3,        // sdn, sde, sdu
                               -0.06, 0.05, 0.07,    // sdne, sdeu, sdun
                               1.5, 12.3,
                               -0.2, 0.1, 0.3,       // vn, ve, vu
                               0.2, 0.1, 0.3, -0.06, 0.05, 0.07};
    // The loop below indexes both arrays by the same counter, so the sizes must match before it
    // runs.
    ASSERT_EQ(v.size(), std::size(expected));
    for (size_t i = 0; i < v.size(); i++) EXPECT_NEAR(v[i], expected[i], 1e-5) << "column " << i;
}

TEST(SolutionOutLine, XyzVelocityColumns) {
    solrec_t sol = solution_at(N1);
    sol.pos_vel[3] = 1.25;
    sol.pos_vel[4] = -0.5;
    sol.pos_vel[5] = 0.125;
    // The roots are 0.01, 0.02, 0.03, -0.005, 0 and 0.01. XYZ output needs no rotation, so
    // velocities and deviations appear in stored order.
    const float vcov[6] = {0.0001f, 0.0004f, 0.0009f, -0.000025f, 0.0f, 0.0001f};
    std::memcpy(sol.vel_cov, vcov, sizeof vcov);
    solfmtopt_t opt = format_opt(SOLFORMAT_XYZ);
    opt.out_velocity = 1;
    const std::string line = write_line(sol, opt);
    EXPECT_NE(line.find("    1.25000   -0.50000    0.12500   0.01000  0.02000  0.03000 -0.00500  0.00000  0.01000\n"),
              std::string::npos)
        << line;
}

TEST(SolutionOutLine, EnuBaselineOfTheCalgaryPillars) {
    // N2 - N1 in N1's east, north, up (CartConvert -l): 2.968554455,
    // -0.001307428, -0.031976934 m.
    solrec_t sol = solution_at(N2);
    solfmtopt_t opt = format_opt(SOLFORMAT_ENU);
    // The base passed here is the origin of the local axes, so the line holds N2 as seen from N1.
    const std::string line = write_line(sol, opt, N1);
    const std::vector<double> v = numbers_after_time(line, 2);
    ASSERT_GE(v.size(), 3u);
    // The tolerance is half a unit of the fourth decimal, the most that rounding to four decimals
    // can add.
    EXPECT_NEAR(v[0], 2.968554455, 0.5e-4);
    EXPECT_NEAR(v[1], -0.001307428, 0.5e-4);
    EXPECT_NEAR(v[2], -0.031976934, 0.5e-4);
    // Without a heading column the line still ends with a separator.
    EXPECT_EQ(line.substr(line.size() - 8), "  12.3 \n");

    // A custom separator replaces just the blank between columns; the padding inside a column
    // stays, hence the two blanks before 12.3.
    std::strcpy(opt.separator, ",");
    const std::string csv = write_line(sol, opt, N1);
    EXPECT_EQ(csv.substr(csv.size() - 9), ",  12.3,\n");
}

// Walks through the heading sources: a valid displacement velocity, then the position change since
// the previous epoch, then neither. The expected endings show that the heading follows the
// separator and two blanks without being padded to a fixed width.
TEST(SolutionOutLine, EnuHeadingColumn) {
    // At latitude 0, longitude 0 the ECEF velocity +y points east, +z north.
    const double base[3] = {6378137.0, -100.0, 0.0};
    const double r[3] = {6378137.0, 0.0, 0.0};
    solfmtopt_t opt = format_opt(SOLFORMAT_ENU);
    opt.out_heading = 1;

    solrec_t sol = solution_at(r);
    sol.disp_vel_valid = 1;
    sol.disp_vel[1] = 0.2;  // east
    EXPECT_NE(write_line(sol, opt, base).find("  12.3   90.00\n"), std::string::npos);

    // From the position change of two fixed epochs: 1 m north in 2 s.
    sol = solution_at(r);
    // The fresh record has disp_vel_valid at 0, which leaves the position difference as the
    // source. Both epochs are fixed, and z grew by 1 m in 2 s, that is 0.5 m/s due north and a
    // heading of 0.
    sol.prev_status = 1;
    sol.dt = 2.0;
    std::memcpy(sol.prev_pos, r, sizeof r);
    sol.prev_pos[2] -= 1.0;
    EXPECT_NE(write_line(sol, opt, base).find("  12.3   0.00\n"), std::string::npos);

    // A float epoch with large variances has no heading: two blanks.
    sol.status = sol.prev_status = 2;
    sol.pos_cov[0] = sol.pos_cov[1] = sol.pos_cov[2] = 1.0f;
    EXPECT_NE(write_line(sol, opt, base).find("  12.3   \n"), std::string::npos);
}

TEST(SolutionOutLine, GeodeticHeightSubtractsTheGeoid) {
    // Latitude 0, longitude 0, 100 m above the ellipsoid; the embedded
    // geoid is 17.162 m there.
    const double r[3] = {6378237.0, 0.0, 0.0};
    // The point lies 100 m above the WGS84 equatorial radius of 6378137 m, so the geodetic height
    // is 100 - 17.162 = 82.838 m.
    solfmtopt_t opt = format_opt(SOLFORMAT_LLH);
    opt.height_type = HEIGHT_GEODETIC;
    const std::vector<double> v = numbers_after_time(write_line(solution_at(r), opt), 2);
    ASSERT_GE(v.size(), 3u);
    EXPECT_NEAR(v[2], 100.0 - 17.162, 1e-3);
}

TEST(SolutionOutLine, SkippedSolutions) {
    const solrec_t none = solution_at(N1, 0);
    // A base is passed for all formats, so an empty ENU line here is due to status 0 and not to a
    // missing base.
    for (int format : {SOLFORMAT_LLH, SOLFORMAT_XYZ, SOLFORMAT_ENU, SOLFORMAT_NMEA})
        EXPECT_EQ(write_line(none, format_opt(format), N1), "") << "format " << format;
    // ENU needs a base position.
    const double origin[3] = {0.0, 0.0, 0.0};
    // An all-zero base counts as not set, just like a null pointer.
    EXPECT_EQ(write_line(solution_at(N2), format_opt(SOLFORMAT_ENU), origin), "");
    EXPECT_EQ(write_line(solution_at(N2), format_opt(SOLFORMAT_ENU), nullptr), "");
    // Formats without a line writer.
    for (int format : {int{SOLFORMAT_STATUS}, int{SOLFORMAT_GSI}, 9})
        EXPECT_EQ(write_line(solution_at(N1), format_opt(format)), "") << "format " << format;

    // Standard-deviation limit: largest deviation 0.5 m.
    solrec_t sol = solution_at(N1);
    // The other variances are zero, so the largest deviation is the root of 0.25, 0.5 m: above the
    // limit of 0.4, which drops the line, and below 0.6, which lets it through.
    sol.pos_cov[2] = 0.25f;
    solfmtopt_t opt = format_opt(SOLFORMAT_XYZ);
    opt.max_sol_std = 0.4;
    EXPECT_EQ(write_line(sol, opt), "");
    opt.max_sol_std = 0.6;
    EXPECT_NE(write_line(sol, opt), "");
}

TEST(SolutionOutLine, NonFiniteAndHugeValuesStayInTheBuffer) {
    // Every writer gets an exactly sized buffer (checked by the sanitizer
    // build) and must stay inside it, whatever the record holds.
    const double nan = std::nan(""), inf = HUGE_VAL;
    // 1e300 is finite, but its square overflows a double, so it reaches infinity inside the
    // coordinate conversion. NaN and infinity enter directly, and the zero vector has no defined
    // latitude or longitude.
    const double positions[][3] = {{nan, 0.0, 0.0}, {inf, -inf, inf}, {1e300, 1e300, -1e300}, {0.0, 0.0, 0.0}};
    std::vector<satstate_t> ssat(RTK_MAX_SAT);
    // All satellites are marked valid, so outsolexs has the longest possible list to format, with
    // angles and residuals far wider than their usual columns.
    for (int i = 0; i < RTK_MAX_SAT; i++) {
        ssat[i].sol_valid = 1;
        ssat[i].valid[0] = ssat[i].valid[1] = ssat[i].valid[2] = 1;
        ssat[i].elevation = 1e300;
        ssat[i].azimuth = -1e300;
        ssat[i].code_resid[0] = 1e300;
        ssat[i].snr = 255;
    }
    for (const auto& r : positions) {
        solrec_t sol = solution_at(r);
        for (int i = 3; i < 6; i++) sol.pos_vel[i] = 1e300;
        for (int i = 0; i < 6; i++) {
            // Alternates NaN with values near the float maximum, so that both variances and
            // covariances get each kind.
            sol.pos_cov[i] = i % 2 ? std::nanf("") : 3e38f;
            sol.vel_cov[i] = -3e38f;
        }
        sol.age = 3e38f;
        sol.ratio = -std::numeric_limits<float>::infinity();
        for (double& d : sol.dop) d = 1e300;
        // A negative count must not be taken for a large loop bound or size.
        sol.sat_count = -5;
        for (int format = 0; format <= 6; format++) {
            for (int velocity = 0; velocity <= 1; velocity++) {
                solfmtopt_t opt = format_opt(format);
                opt.out_velocity = velocity;
                opt.out_heading = 1;
                // The velocity flag doubles as the angle form, so the longer degrees, minutes,
                // seconds layout is tried together with the extra velocity columns.
                opt.deg_fmt = velocity;
                // Uses the longest separator that still leaves one byte for the terminator, since
                // the separator is repeated between columns and adds the most to the line length.
                std::memset(opt.separator, '|', OPT_TEXT_LEN - 1);
                std::vector<char> buf(SOL_OUT_BUFSIZE);
                const int n = outsols(buf.data(), &sol, r, &opt);
                EXPECT_GE(n, 0);
                // Strictly less, because the returned count leaves out the terminating NUL, which
                // needs a byte of its own.
                EXPECT_LT(n, SOL_OUT_BUFSIZE);
                const int m = outsolexs(buf.data(), &sol, ssat.data(), &opt);
                EXPECT_GE(m, 0);
                EXPECT_LT(m, SOL_OUT_BUFSIZE);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// LLH against GeographicLib: CartConvert -r -p 9 of the XYZ written for the
// same solution (ECEF inputs have 4 decimals, so the XYZ line prints them
// unchanged).

TEST(SolutionOutGeodetic, LlhAgreesWithGeographicLib) {
    // The points cover both hemispheres, east and west longitudes, a latitude close to the pole, a
    // height below the ellipsoid, and one point within a degree of the equator and the zero
    // meridian, where the degree part is 0 and cannot carry the minus sign.
    struct Case {
        double x, y, z;        // ECEF (m), as the XYZ line prints it
        double lat, lon, h;    // CartConvert -r -p 9
    } cases[] = {
        {-1641900.6531, -3664874.2919, 4939969.4718, 51.07942812822737, -114.13286096485808, 1116.616987792},
        {4331296.8317, 567556.1661, 4633134.1141, 46.87709989047644, 7.46528092998681, 956.331117109},
        {-4646997.7502, 2553092.9150, -3533289.4123, -33.85680000015064, 151.21529999976153, 40.000054621},
        {2755266.0351, -4475400.0043, -3601780.7280, -34.60370000000702, -58.38160000016448, 25.000004854},
        {-54998.6957, 9697.7540, 6356608.6336, 89.50000000028938, 169.99999995522583, 99.999984252},
        {6377845.0523, -27828.7754, -55286.5375, -0.49999999959563, -0.24999999961137, 9.999955245},
        {4431128.1590, 3160692.9988, 3313067.5682, 31.50000000022272, 35.50000000018923, -419.999970147},
    };
    for (const Case& c : cases) {
        const double r[3] = {c.x, c.y, c.z};
        const solrec_t sol = solution_at(r);
        SCOPED_TRACE(testing::Message() << "lat " << c.lat << " lon " << c.lon);

        const std::vector<double> xyz = numbers_after_time(write_line(sol, format_opt(SOLFORMAT_XYZ)), 2);
        ASSERT_GE(xyz.size(), 3u);
        // Exact equality holds because the inputs have 4 decimals: the printed text reads back as
        // the same double as the literal.
        EXPECT_EQ(xyz[0], c.x);
        EXPECT_EQ(xyz[1], c.y);
        EXPECT_EQ(xyz[2], c.z);

        // Degrees: 9 decimals; height: 4 decimals. One unit of the last digit.
        const std::vector<double> deg = numbers_after_time(write_line(sol, format_opt(SOLFORMAT_LLH)), 2);
        ASSERT_GE(deg.size(), 3u);
        EXPECT_NEAR(deg[0], c.lat, 1e-9);
        EXPECT_NEAR(deg[1], c.lon, 1e-9);
        EXPECT_NEAR(deg[2], c.h, 1e-4);

        // Degrees, minutes, seconds: 5 decimals of the second; the sign sits
        // on the first non-zero part.
        solfmtopt_t dms_opt = format_opt(SOLFORMAT_LLH);
        dms_opt.deg_fmt = DEGFMT_DMS;
        const std::vector<double> dms = numbers_after_time(write_line(sol, dms_opt), 2);
        // Three fields each for latitude and longitude put the height at index 6.
        ASSERT_GE(dms.size(), 7u);
        for (int k = 0; k < 2; k++) {
            const double* p = &dms[3 * k];
            // The sign has to be looked for in all three parts. A degree part printed as "-0"
            // would read back as -0.0, which is not below zero, so the minus must sit on a part
            // that is not zero.
            const bool negative = p[0] < 0 || p[1] < 0 || p[2] < 0;
            // The parts are summed as magnitudes and the sign goes on last. For latitude -33.8568
            // they are 33, 51 and 24.48: 33 + 0.85 + 0.0068 = 33.8568. Adding a signed degree to
            // unsigned minutes would give -32.1432.
            const double deg_value = std::fabs(p[0]) + std::fabs(p[1]) / 60.0 + std::fabs(p[2]) / 3600.0;
            // The tolerance is one unit of the fifth decimal of a second, converted to degrees.
            EXPECT_NEAR(negative ? -deg_value : deg_value, k == 0 ? c.lat : c.lon, 1e-5 / 3600.0);
        }
        EXPECT_NEAR(dms[6], c.h, 1e-4);
    }
}

// ---------------------------------------------------------------------------
// Column legend.

TEST(SolutionOutLegend, LlhLegendExactly) {
    EXPECT_EQ(write_legend(format_opt(SOLFORMAT_LLH)),
              "% (lat/lon/height=WGS84/ellipsoidal,Q=1:fix,2:float,3:sbas,4:dgps,5:single,6:ppp,"
              "ns=# of satellites)\n"
              "%  GPST                  latitude(deg) longitude(deg)  height(m)   Q  ns   sdn(m)"
              "   sde(m)   sdu(m)  sdne(m)  sdeu(m)  sdun(m) age(s)  ratio\n");
}

TEST(SolutionOutLegend, VnbAndFormatsWithoutLegend) {
    solfmtopt_t opt = format_opt(SOLFORMAT_VNB);
    // With the header off, the expected text has no "% (" line and starts with the title line.
    opt.out_header = 0;
    opt.time_sys = TIMESYS_JST;
    // "JST " in 20 columns, then the separator.
    EXPECT_EQ(write_legend(opt), "%  JST" + std::string(18, ' ') + "VNB protocol\n\n");
    for (int format : {SOLFORMAT_NMEA, SOLFORMAT_STATUS, SOLFORMAT_GSI})
        EXPECT_EQ(write_legend(format_opt(format)), "") << "format " << format;
}

// Keeps titles and data in step when velocity, angle form, time form or decimals change, since
// each of these alters column widths or counts. A change to a column width in the line writer
// needs the same change in the legend.
TEST(SolutionOutLegend, TitlesLineUpWithTheColumns) {
    struct Case {
        int format, deg_fmt, velocity, time_fmt, decimals;
        const char* first_title;
        const char* header;  // the "% (" line
    } cases[] = {
        {SOLFORMAT_LLH, 0, 1, TIMEFMT_CALENDAR, 3, "latitude(deg)", "% (lat/lon/height=WGS84/ellipsoidal,"},
        {SOLFORMAT_LLH, 1, 0, TIMEFMT_WEEK_TOW, 2, "latitude(d'\")", "% (lat/lon/height=WGS84/ellipsoidal,"},
        {SOLFORMAT_XYZ, 0, 1, TIMEFMT_WEEK_TOW, 1, "x-ecef(m)", "% (x/y/z-ecef=WGS84,"},
        {SOLFORMAT_ENU, 0, 0, TIMEFMT_CALENDAR, 1, "e-baseline(m)", "% (e/n/u-baseline=WGS84,"},
    };
    for (const Case& c : cases) {
        solfmtopt_t opt = format_opt(c.format);
        opt.deg_fmt = c.deg_fmt;
        opt.out_velocity = c.velocity;
        opt.time_fmt = c.time_fmt;
        opt.time_decimals = c.decimals;
        SCOPED_TRACE(c.first_title);
        std::istringstream legend(write_legend(opt));
        std::string header, title, empty;
        std::getline(legend, header);
        std::getline(legend, title);
        // A third read must fail, which proves that the legend is exactly two lines.
        EXPECT_FALSE(std::getline(legend, empty));
        // rfind with position 0 can match just at the start, so this is a prefix test.
        EXPECT_EQ(header.rfind(c.header, 0), 0u) << header;
        EXPECT_NE(title.find(c.first_title), std::string::npos) << title;

        std::string line = write_line(solution_at(N2), opt, N1);
        line.pop_back();                                           // newline
        // ENU lines without a heading end with a separator that has no counterpart in the title
        // line.
        if (c.format == SOLFORMAT_ENU) line.pop_back();            // trailing separator
        EXPECT_EQ(title.size(), line.size()) << title << "\n" << line;
        // Titles are right-aligned with their numbers, so the ends of the runs are compared.
        // Counting from the back keeps the time columns out of it.
        const std::vector<size_t> t = right_edges(title), d = right_edges(line);
        const size_t titles = fields(title, ' ').size() - 2;  // minus "%" and the time system
        ASSERT_LE(titles, d.size());
        // In the degrees, minutes, seconds form one title stands above three numbers, so titles
        // and fields no longer pair one to one and just the total length is checked.
        if (c.deg_fmt == 0) {
            for (size_t i = 1; i <= titles; i++) EXPECT_EQ(t[t.size() - i], d[d.size() - i]) << "title " << i;
        }
    }
}

// ---------------------------------------------------------------------------
// File variants write what the buffer variants format.

TEST(SolutionOutFile, WritesHeaderAndLines) {
    vexal::testing::TempDir dir;
    const std::string path = dir.file("out.pos");
    FILE* fp = std::fopen(path.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    const solfmtopt_t opt = format_opt(SOLFORMAT_LLH);
    EXPECT_GT(outsolhead(fp, &opt), 0);
    const solrec_t sol = solution_at(N1);
    EXPECT_GT(outsol(fp, &sol, nullptr, &opt), 0);
    const solrec_t none = solution_at(N1, 0);
    // The skipped record returns 0, and the comparison below confirms that it adds no bytes, not
    // even an empty line.
    EXPECT_EQ(outsol(fp, &none, nullptr, &opt), 0);
    // Must come before the file is read back, because the text may still sit in the stream's
    // buffer until then.
    std::fclose(fp);
    EXPECT_EQ(vexal::testing::read_file(path), write_legend(opt) + write_line(sol, opt));
}

// ---------------------------------------------------------------------------
// Option echo.

namespace {
// Unlike write_line, it does not compare the count with strlen; the tests compare the resulting
// text instead.
std::string echo(const procopt_t& opt) {
    std::vector<char> buf(SOL_OUT_BUFSIZE);
    const int n = outprcopts(buf.data(), &opt);
    return std::string(buf.data(), static_cast<size_t>(n));
}
}  // namespace

// Compares the whole echo, so it also pins which lines single mode leaves out: frequencies,
// direction, dynamics, tides, ambiguity settings and antennas.
TEST(SolutionOutOptionEcho, SinglePointRun) {
    procopt_t opt;
    opt.mode = POSMODE_SINGLE;
    opt.navsys = 1;  // GPS only: no system line
    EXPECT_EQ(echo(opt),
              "% pos mode  : single\n"
              "% elev mask : 15.0 deg\n"
              "% ionos opt : broadcast\n"
              "% tropo opt : sbas\n"
              "% ephemeris : broadcast\n");
}

TEST(SolutionOutOptionEcho, KinematicRunWithEveryLine) {
    procopt_t opt;  // kinematic, L1+L2, fix and hold, GLONASS AR on, navsys 63
    std::strcpy(opt.ant_type[0], "TRM55971.00     NONE");
    // The first index is the antenna and the second the offset component. Each offset takes 7
    // characters, so the minus of -0.0125 uses the place of the leading blank.
    opt.ant_delta[0][2] = 1.5;
    opt.ant_delta[1][0] = -0.0125;
    EXPECT_EQ(echo(opt),
              "% pos mode  : kinematic\n"
              "% freqs     : L1+L2\n"
              "% solution  : forward\n"
              "% elev mask : 15.0 deg\n"
              "% dynamics  : on\n"
              "% tidecorr  : off\n"
              "% ionos opt : broadcast\n"
              "% tropo opt : sbas\n"
              "% ephemeris : broadcast\n"
              "% navi sys  : gps glonass galileo qzss beidou sbas\n"
              "% amb res   : fix and hold\n"
              "% amb glo   : on\n"
              "% val thres : 3.0\n"
              "% antenna1  : TRM55971.00     NONE  ( 0.0000  0.0000  1.5000)\n"
              "% antenna2  :                       (-0.0125  0.0000  0.0000)\n");
}

TEST(SolutionOutOptionEcho, PppAndMovingBaseAndUnknownWords) {
    procopt_t ppp;
    ppp.mode = POSMODE_PPP_KINEMATIC;
    // The sum is 73, one bit per system. The default of 63 sets the six lower bits, which is why
    // irnss is missing from the kinematic echo above.
    ppp.navsys = 1 | 8 | 64;  // gps galileo irnss
    // The expected text has no ionosphere line for this option. The PPP mode also drops the
    // frequency and ambiguity lines and the second antenna, as there is no base station.
    ppp.iono_opt = IONOOPT_IONO_FREE;
    ppp.trop_opt = TROPOPT_EST_ZTD;
    ppp.ephemeris = EPHOPT_PRECISE;
    ppp.tide_corr = 1;
    EXPECT_EQ(echo(ppp),
              "% pos mode  : ppp-kinematic\n"
              "% solution  : forward\n"
              "% elev mask : 15.0 deg\n"
              "% dynamics  : on\n"
              "% tidecorr  : on\n"
              "% tropo opt : est ztd\n"
              "% ephemeris : precise\n"
              "% navi sys  : gps galileo irnss\n"
              "% antenna1  :                       ( 0.0000  0.0000  0.0000)\n");

    procopt_t mb;
    mb.mode = POSMODE_MOVING_BASE;
    mb.baseline[0] = 2.5;
    mb.baseline[1] = 0.01;
    // A value without a word still prints its line, with nothing after the colon.
    mb.iono_opt = 11;  // no word
    // GPS alone means that the GLONASS ambiguity line is left out, although the option itself is
    // on by default.
    mb.navsys = 1;
    const std::string text = echo(mb);
    EXPECT_NE(text.find("% ionos opt : \n"), std::string::npos) << text;
    EXPECT_NE(text.find("% baseline  : 2.5000 0.0100 m\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("amb glo"), std::string::npos) << text;

    procopt_t unterminated;
    // Fills the array completely, leaving no terminator. The echo must therefore limit its read to
    // the array size; the expected text has exactly OPT_TEXT_LEN letters followed by the offsets.
    std::memset(unterminated.ant_type[0], 'A', sizeof unterminated.ant_type[0]);
    EXPECT_NE(echo(unterminated).find("% antenna1  : " + std::string(OPT_TEXT_LEN, 'A') + " ("),
              std::string::npos);
}
