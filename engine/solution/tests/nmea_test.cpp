/*
 * Builds solution records and satellite states by hand, runs them through the solution writer and
 * compares the NMEA text it returns field by field. A test fills a record with solution_at and,
 * where satellites matter, a Sky; rmc_gga or extra formats them, sentences splits the text and
 * fields cuts one sentence at its commas. Expected values rest on the fixed epoch T0 and often on
 * the point EQ0, where east and north are plain ECEF axes. Sentence order matters too, since tests
 * pick RMC, GGA and VTG by their place in the output.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/gnsstime.h"
#include "common/options.h"
#include "common/satellites.h"
#include "pos/rtkctrl.h"
#include "solution/solution_out.h"

namespace {

// Satellite angles are stored in radians, while the sentences and the tables below use degrees.
constexpr double DEG = M_PI / 180.0;

// 2020-06-01 12:00:00.25 GPST (GPS week 2108) is 11:59:42.25 UTC (GPS - UTC
// = 18 s since 2017).
const gnsstime_t T0 = gnsstime_from_gpsweek(2108, 129600.25);

// The record starts zeroed, so velocity and covariances stay 0 unless a test sets them. The fixed
// values reappear in GGA: 7 satellites as "07", age 1.5 as "1.5" and dop[2] 0.83 as "0.8".
solrec_t solution_at(const double* r, int status = 1) {
    solrec_t sol{};
    sol.time = T0;
    for (int i = 0; i < 3; i++) sol.pos_vel[i] = r[i];
    sol.status = static_cast<uint8_t>(status);
    sol.nsat = 7;
    sol.age = 1.5f;
    sol.dop[2] = 0.83;
    return sol;
}

// Splits a buffer into sentences ending in CR LF; anything after the last
// CR LF is returned as a final (faulty) sentence.
std::vector<std::string> sentences(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        out.push_back(text.substr(start, end - start));
    // Text that ends in CR LF leaves start equal to the size, so no empty sentence is added. A
    // missing terminator therefore shows up as an extra or unsplit entry.
    if (start < text.size()) out.push_back(text.substr(start));
    return out;
}

// NMEA 0183 checksum: exclusive-or of the characters between "$" and "*".
bool checksum_ok(const std::string& s) {
    const size_t star = s.find('*');
    // Exactly two characters must follow the "*", so star + 3 has to equal the length; a stray
    // character after the checksum fails as well.
    if (s.empty() || s[0] != '$' || star == std::string::npos || star + 3 != s.size()) return false;
    unsigned x = 0;
    for (size_t i = 1; i < star; i++) x ^= static_cast<unsigned char>(s[i]);
    char hex[3];
    // The comparison is textual: a checksum in lower case, or without its leading zero, is
    // rejected even if its value is right.
    std::snprintf(hex, sizeof hex, "%02X", x);
    return s.substr(star + 1) == hex;
}

// Comma-separated fields of a sentence without its checksum.
std::vector<std::string> fields(const std::string& s) {
    std::vector<std::string> out;
    const std::string body = s.substr(0, s.find('*'));
    size_t start = 0;
    for (size_t comma; (comma = body.find(',', start)) != std::string::npos; start = comma + 1)
        out.push_back(body.substr(start, comma - start));
    // The last field is added even when empty, so n commas give n + 1 fields; the 14 commas of a
    // GGA sentence make 15.
    out.push_back(body.substr(start));
    return out;
}

// ddmm.mmmm (or dddmm.mmmm) with its hemisphere to signed degrees.
double nmea_degrees(const std::string& value, const std::string& hemisphere) {
    const double v = std::atof(value.c_str());
    // For example 4807.038 gives floor(48.07) = 48 degrees and 7.038 / 60 = 0.1173, together
    // 48.1173. The sign comes from the hemisphere alone.
    const double deg = std::floor(v / 100.0) + std::fmod(v, 100.0) / 60.0;
    return hemisphere == "S" || hemisphere == "W" ? -deg : deg;
}

// Returns RMC followed by GGA, so callers take index 0 or 1 after splitting. The base may be null
// because NMEA output ignores it. A skipped solution has length 0 and gives an empty string.
std::string rmc_gga(const solrec_t& sol) {
    solfmtopt_t opt = solfmtopt_default;
    opt.format = SOLFORMAT_NMEA;
    std::vector<char> buf(SOL_OUT_BUFSIZE);
    const int n = outsols(buf.data(), &sol, nullptr, &opt);
    return std::string(buf.data(), static_cast<size_t>(n));
}

// Holds one state per satellite number, value-initialised, so satellites that were not added stay
// out of the solution. An empty Sky stands for an epoch without satellites.
struct Sky {
    std::vector<satstate_t> ssat = std::vector<satstate_t>(RTK_MAX_SAT);
    // A satellite of the solution at azimuth/elevation (degrees).
    void add(const char* id, double az, double el, int snr = 180) {
        // Satellite numbers start at 1 and the array at 0. The id must be one the library knows,
        // or the index would not be valid.
        const int sat = sat_from_id(id);
        satstate_t& s = ssat[sat - 1];
        s.sol_valid = 1;
        s.azimuth = az * DEG;
        s.elevation = el * DEG;
        // The field counts quarters of a dB-Hz: the default 180 is 45 dB-Hz.
        s.snr = static_cast<uint8_t>(snr);
    }
};

// The default argument is a lambda called on the spot, which gives NMEA options without a second
// overload. The gate tests pass their own options instead.
std::string extra(const solrec_t& sol, const Sky& sky, solfmtopt_t opt = [] {
    solfmtopt_t o = solfmtopt_default;
    o.format = SOLFORMAT_NMEA;
    return o;
}()) {
    std::vector<char> buf(SOL_OUT_BUFSIZE);
    const int n = outsolexs(buf.data(), &sol, sky.ssat.data(), &opt);
    // The length can be zero or negative when nothing is written; casting a negative one to size_t
    // would ask for a huge string.
    return std::string(buf.data(), static_cast<size_t>(n > 0 ? n : 0));
}

// Latitude 0, longitude 0 on the ellipsoid: east is ECEF +y, north +z.
const double EQ0[3] = {6378137.0, 0.0, 0.0};

}  // namespace

TEST(NmeaChecksum, TheTestsChecksumMatchesAPublishedSentence) {
    // The GGA example of the NMEA 0183 literature.
    EXPECT_TRUE(checksum_ok("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47"));
    // The same sentence with a wrong checksum must fail, or a helper that accepted everything
    // would go unnoticed in the tests below.
    EXPECT_FALSE(checksum_ok("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*46"));
}

TEST(NmeaChecksum, EverySentenceCarriesACorrectChecksum) {
    Sky sky;
    sky.add("G01", 30, 40);
    sky.add("G07", 120, 20);
    sky.add("G13", 200, 60);
    sky.add("G21", 300, 15);
    sky.add("R05", 45, 35);
    sky.add("E11", 250, 50);
    sky.add("120", 180, 30);
    for (int status = 0; status <= 7; status++) {
        solrec_t sol = solution_at(EQ0, status);
        // An east speed of 1 m/s is above both course thresholds, so the speed and course fields
        // are filled too.
        sol.pos_vel[4] = 1.0;
        std::vector<std::string> all = sentences(rmc_gga(sol) + extra(sol, sky));
        // Status 0 yields no RMC or GGA, which leaves at least one each of GSA, GSV, GST and VTG.
        // Other statuses add the two, making six.
        EXPECT_GE(all.size(), status == 0 ? 4u : 6u) << "status " << status;
        for (const std::string& s : all) EXPECT_TRUE(checksum_ok(s)) << s;
    }
}

TEST(NmeaGga, FieldsMatchTheSolution) {
    // Positions with CartConvert -r -p 9 truth (latitude, longitude, height).
    struct Case {
        double x, y, z, lat, lon, h;
        // status is the record's own code and quality the GGA field expected for it; the numbering
        // differs, as in 1 to 4 or 5 to 1. The rows cover statuses 1 to 7 and all four hemisphere
        // pairs.
        int status, quality;
    } cases[] = {
        {-1641900.6531, -3664874.2919, 4939969.4718, 51.07942812822737, -114.13286096485808, 1116.616987792, 1, 4},
        {4331296.8317, 567556.1661, 4633134.1141, 46.87709989047644, 7.46528092998681, 956.331117109, 2, 5},
        {-4646997.7502, 2553092.9150, -3533289.4123, -33.85680000015064, 151.21529999976153, 40.000054621, 3, 0},
        {2755266.0351, -4475400.0043, -3601780.7280, -34.60370000000702, -58.38160000016448, 25.000004854, 4, 2},
        {6377845.0523, -27828.7754, -55286.5375, -0.49999999959563, -0.24999999961137, 9.999955245, 5, 1},
        {4431128.1590, 3160692.9988, 3313067.5682, 31.50000000022272, 35.50000000018923, -419.999970147, 6, 3},
        {-54998.6957, 9697.7540, 6356608.6336, 89.50000000028938, 169.99999995522583, 99.999984252, 7, 6},
    };
    for (const Case& c : cases) {
        const double r[3] = {c.x, c.y, c.z};
        const std::vector<std::string> s = sentences(rmc_gga(solution_at(r, c.status)));
        ASSERT_EQ(s.size(), 2u);
        const std::vector<std::string> f = fields(s[1]);
        SCOPED_TRACE(s[1]);
        ASSERT_EQ(f.size(), 15u);
        EXPECT_EQ(f[0], "$GNGGA");
        EXPECT_EQ(f[1], "115942.25");
        // The position of the point proves the zero padding: latitude -0.5 has to print as
        // 0030.0000000 with S, not as 30.0000000.
        EXPECT_EQ(f[2].find('.'), 4u);  // ddmm.mmmmmmm
        EXPECT_EQ(f[4].find('.'), 5u);  // dddmm.mmmmmmm
        EXPECT_NEAR(nmea_degrees(f[2], f[3]), c.lat, 2e-9);  // 1e-7 minute
        EXPECT_NEAR(nmea_degrees(f[4], f[5]), c.lon, 2e-9);
        EXPECT_EQ(std::atoi(f[6].c_str()), c.quality);
        EXPECT_EQ(f[7], "07");
        EXPECT_EQ(f[8], "0.8");
        EXPECT_EQ(f[10], "M");
        EXPECT_EQ(f[12], "M");
        // GGA splits the ellipsoidal height into height above the geoid and geoid separation. Each
        // is rounded to 1 mm, so the sum can be off by 1 mm, within the 1.5 mm allowed.
        EXPECT_NEAR(std::atof(f[9].c_str()) + std::atof(f[11].c_str()), c.h, 1.5e-3);
        EXPECT_EQ(f[13], "1.5");
        EXPECT_EQ(f[14], "");
    }
    // At latitude 0, longitude 0 the embedded geoid is 17.162 m.
    const std::vector<std::string> f = fields(sentences(rmc_gga(solution_at(EQ0)))[1]);
    EXPECT_EQ(f[9], "-17.162");
    EXPECT_EQ(f[11], "17.162");
}

TEST(NmeaRmc, TimeDateSpeedCourseAndMode) {
    solrec_t sol = solution_at(EQ0, 2);
    sol.pos_vel[4] = 0.6;  // east
    std::vector<std::string> f = fields(sentences(rmc_gga(sol))[0]);
    ASSERT_EQ(f.size(), 13u);
    EXPECT_EQ(f[0], "$GNRMC");
    EXPECT_EQ(f[1], "115942.25");
    EXPECT_EQ(f[2], "A");
    EXPECT_EQ(f[3], "0000.0000000");
    EXPECT_EQ(f[4], "N");
    EXPECT_EQ(f[5], "00000.0000000");
    EXPECT_EQ(f[6], "E");
    EXPECT_EQ(f[7], "1.17");   // 0.6 m/s in knots
    EXPECT_EQ(f[8], "90.00");  // due east
    EXPECT_EQ(f[9], "010620");
    EXPECT_EQ(f[10], "");
    EXPECT_EQ(f[11], "");
    EXPECT_EQ(f[12], "D");

    // Course thresholds: 0.3 m/s for a fixed solution, 0.5 m/s otherwise.
    struct Case {
        // The rows at 0.4 m/s separate the two thresholds: status 1 prints a course, status 5
        // leaves it empty. Mode is A for statuses 5 and 7, D for the others here.
        int status;
        double speed;
        const char* course;
        const char* mode;
    } cases[] = {
        {1, 0.25, "", "D"}, {2, 0.25, "", "D"}, {1, 0.6, "90.00", "D"}, {2, 0.6, "90.00", "D"},
        {1, 0.4, "90.00", "D"}, {5, 0.4, "", "A"}, {4, 0.6, "90.00", "D"}, {7, 0.6, "90.00", "A"},
    };
    for (const Case& c : cases) {
        sol = solution_at(EQ0, c.status);
        sol.pos_vel[4] = c.speed;
        f = fields(sentences(rmc_gga(sol))[0]);
        EXPECT_EQ(f[8], c.course) << "status " << c.status << " speed " << c.speed;
        EXPECT_EQ(f[12], c.mode) << "status " << c.status;
    }
}

TEST(NmeaRmc, RoundingCarriesIntoTheNextDay) {
    // 2020-06-01 23:59:59.996 UTC = 2020-06-02 00:00:17.996 GPST.
    solrec_t sol = solution_at(EQ0);
    // 172817.996 s is 17.996 s into the third day of the week; less 18 s it falls 4 ms before
    // midnight UTC. With two decimals the seconds round to 60.00.
    sol.time = gnsstime_from_gpsweek(2108, 172817.996);
    const std::vector<std::string> s = sentences(rmc_gga(sol));
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(fields(s[0])[1], "000000.00");
    // The date has to be taken after rounding, otherwise time 000000.00 would be paired with the
    // day just ended.
    EXPECT_EQ(fields(s[0])[9], "020620");
    EXPECT_EQ(fields(s[1])[1], "000000.00");
}

TEST(NmeaRmc, MinutesNeverPrintSixty) {
    // 10 degrees minus 1e-10 degree: the minutes round up to the next degree.
    const double lat = (10.0 - 1e-10) * DEG;
    const double a = 6378137.0, e2 = 0.0066943799901413165;
    // Forward conversion from latitude to ECEF at longitude 0 and height 0, where v is the prime
    // vertical radius of curvature; y is therefore 0.
    const double v = a / std::sqrt(1.0 - e2 * std::sin(lat) * std::sin(lat));
    const double r[3] = {v * std::cos(lat), 0.0, v * (1.0 - e2) * std::sin(lat)};
    const std::vector<std::string> f = fields(sentences(rmc_gga(solution_at(r)))[0]);
    // The minutes are 59.999999994, which seven decimals round to 60. The carry must reach the
    // degrees, as 0960.0000000 is not a valid latitude.
    EXPECT_EQ(f[3], "1000.0000000");
}

TEST(NmeaOutput, EmptySentencesWithoutASolution) {
    const solrec_t sol = solution_at(EQ0, 0);
    const std::vector<std::string> s = sentences(extra(sol, Sky()));
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[0].substr(0, s[0].find('*')), "$GPGSA,A,1,,,,,,,,,,,,,,,");
    EXPECT_EQ(s[1].substr(0, s[1].find('*')), "$GPGSV,1,1,0,,,,,,,,,,,,,,,,");
    EXPECT_EQ(s[2].substr(0, s[2].find('*')), "$GNGST,,,,,,,,,");
    EXPECT_EQ(s[3].substr(0, s[3].find('*')), "$GNVTG,,,,,,,");
    // RMC and GGA of the outsols path are not written at all for status 0;
    // their own writers give the empty forms.
    std::vector<char> buf(SOL_OUT_BUFSIZE);
    outnmea_rmc(buf.data(), &sol);
    // Eighteen characters are the six of "$GNRMC" and twelve commas, which leaves the checksum out
    // of the comparison.
    EXPECT_EQ(std::string(buf.data()).substr(0, 18), "$GNRMC,,,,,,,,,,,,");
    outnmea_gga(buf.data(), &sol);
    EXPECT_EQ(std::string(buf.data()).substr(0, 20), "$GNGGA,,,,,,,,,,,,,,");
}

TEST(NmeaOutput, SatelliteSentencesPerTalker) {
    Sky sky;
    // Fourteen GPS satellites in view: GSA and GSV keep the first 12.
    for (int prn = 1; prn <= 14; prn++) {
        char id[8];
        std::snprintf(id, sizeof id, "G%02d", prn);
        // Azimuth, elevation and signal strength all depend on prn, so a swapped field or
        // satellite shows up. The largest azimuth is 25 * 14 = 350.
        sky.add(id, 25.0 * prn, 5.0 + 5.0 * prn, 160 + 4 * prn);  // 40 + prn dB-Hz
    }
    sky.add("G20", 10, -5);  // below the horizon
    sky.ssat[sat_from_id("G21") - 1].elevation = 0.5;  // not valid
    // SBAS shares the GP talker with GPS, whose satellites already fill the 12 places, so 33 must
    // not appear here.
    sky.add("120", 190, 40);  // SBAS PRN 120 -> 33
    sky.add("E11", 250, 50);
    const std::vector<std::string> s = sentences(extra(solution_at(EQ0), sky));

    std::vector<std::string> gsa, gsv;
    for (const std::string& x : s) {
        if (x.compare(3, 3, "GSA") == 0) gsa.push_back(x);
        if (x.compare(3, 3, "GSV") == 0) gsv.push_back(x);
        EXPECT_EQ(x.find("$GL"), std::string::npos) << "no GLONASS satellite is in view";
    }
    ASSERT_EQ(gsa.size(), 2u);
    std::vector<std::string> f = fields(gsa[0]);
    ASSERT_EQ(f.size(), 18u);
    EXPECT_EQ(f[0], "$GPGSA");
    EXPECT_EQ(f[1], "A");
    EXPECT_EQ(f[2], "3");
    for (int i = 0; i < 12; i++) EXPECT_EQ(std::atoi(f[3 + i].c_str()), i + 1);
    EXPECT_GT(std::atof(f[15].c_str()), 0.0);  // PDOP of 12 satellites
    f = fields(gsa[1]);
    EXPECT_EQ(f[0], "$GAGSA");
    EXPECT_EQ(f[3], "11");
    EXPECT_EQ(f[4], "");
    EXPECT_EQ(f[15], "0.0");  // fewer than four satellites: no DOP

    ASSERT_EQ(gsv.size(), 4u);  // GP 3 (12 satellites, 4 each), GA 1
    for (int m = 0; m < 3; m++) {
        f = fields(gsv[m]);
        ASSERT_EQ(f.size(), 21u) << gsv[m];
        EXPECT_EQ(f[0], "$GPGSV");
        EXPECT_EQ(f[1], "3");
        EXPECT_EQ(f[2], std::to_string(m + 1));
        EXPECT_EQ(f[3], "12");
        for (int j = 0; j < 4; j++) {
            // Message m holds satellites 4m + 1 to 4m + 4. For m = 1 and j = 0 that is satellite
            // 5, with elevation 30, azimuth 125 and 45 dB-Hz.
            const int prn = 4 * m + j + 1;
            EXPECT_EQ(std::atoi(f[4 + 4 * j].c_str()), prn);
            EXPECT_EQ(std::atoi(f[5 + 4 * j].c_str()), static_cast<int>(5 + 5 * prn));
            EXPECT_EQ(std::atoi(f[6 + 4 * j].c_str()), 25 * prn);
            EXPECT_EQ(std::atoi(f[7 + 4 * j].c_str()), 40 + prn);
        }
        EXPECT_EQ(f[20], "1");
    }
    f = fields(gsv[3]);
    EXPECT_EQ(f[0], "$GAGSV");
    EXPECT_EQ(f[1], "1");
    EXPECT_EQ(f[3], "01");
    EXPECT_EQ(f[4], "11");
    EXPECT_EQ(f[8], "");   // empty slots
    // The last field stays at index 20 with one satellite, so unused slots must still write their
    // commas. Its value depends on the system: 7 for GA, 1 for GP.
    EXPECT_EQ(f[20], "7");
}

TEST(NmeaOutput, SbasAndGlonassIds) {
    Sky sky;
    sky.add("120", 100, 30);  // SBAS 120 -> 33
    sky.add("R01", 200, 30);  // GLONASS slot 1 -> 65
    const std::vector<std::string> s = sentences(extra(solution_at(EQ0), sky));
    ASSERT_GE(s.size(), 4u);
    EXPECT_EQ(fields(s[0])[3], "33");
    // The GSA sentences of all talkers come before the first GSV, which puts GLONASS at index 1.
    EXPECT_EQ(fields(s[1])[0], "$GLGSA");
    EXPECT_EQ(fields(s[1])[3], "65");
}

TEST(NmeaOutput, GstResidualRmsAndDeviations) {
    Sky sky;
    sky.add("G01", 0, 45);
    sky.add("G02", 90, 45);
    sky.ssat[0].code_resid[0] = 3.0;
    sky.ssat[1].code_resid[0] = 4.0;
    // Only slot 0 is marked valid. Indices 0 and 1 rely on G01 and G02 being satellite numbers 1
    // and 2.
    sky.ssat[0].valid[0] = sky.ssat[1].valid[0] = 1;
    solrec_t sol = solution_at(EQ0, 1);
    // xx = up, yy = east, zz = north at latitude 0, longitude 0.
    sol.pos_cov[0] = 0.09f;
    sol.pos_cov[1] = 0.01f;
    sol.pos_cov[2] = 0.04f;

    // Finds the GST sentence by its prefix, as its index varies with the talkers in view. Without
    // one the result is empty and the size check below fails.
    auto gst = [&](const solrec_t& s) {
        for (const std::string& x : sentences(extra(s, sky)))
            if (x.rfind("$GNGST", 0) == 0) return fields(x);
        return std::vector<std::string>();
    };
    std::vector<std::string> f = gst(sol);
    ASSERT_EQ(f.size(), 9u);
    EXPECT_EQ(f[1], "115942.25");
    EXPECT_EQ(f[2], "3.536");  // sqrt((9 + 16) / 2)
    EXPECT_EQ(f[3], "");
    EXPECT_EQ(f[6], "0.200");  // latitude (north)
    EXPECT_EQ(f[7], "0.100");  // longitude (east)
    EXPECT_EQ(f[8], "0.300");  // height

    // A single-point solution counts all three slots of every valid satellite.
    sol.status = 5;
    f = gst(sol);
    // Two satellites with three slots each give a divisor of 6, although the unflagged slots hold
    // zero residuals; the fixed solution above divided by 2.
    EXPECT_EQ(f[2], "2.041");  // sqrt(25 / 6)
    // A negative variance prints 0.
    sol.pos_cov[2] = -0.04f;
    EXPECT_EQ(gst(sol)[6], "0.000");
}

TEST(NmeaOutput, VtgSpeedCourseAndMode) {
    Sky sky;
    struct Case {
        // Speeds are in m/s: 2.0 gives 3.89 knots and 7.20 km/h. Below the course threshold only
        // the course is blank. Status 7 has mode E here, whereas RMC gives it A.
        int status;
        double east, north;
        const char* course;
        const char* knots;
        const char* kmh;
        const char* mode;
    } cases[] = {
        {1, 0.6, 0.0, "90.00", "1.17", "2.16", "D"},
        {5, 0.0, -2.0, "180.00", "3.89", "7.20", "A"},
        {7, -1.0, 0.0, "270.00", "1.94", "3.60", "E"},
        {4, 0.3, 0.0, "", "0.58", "1.08", "D"},
    };
    for (const Case& c : cases) {
        solrec_t sol = solution_at(EQ0, c.status);
        sol.pos_vel[4] = c.east;
        sol.pos_vel[5] = c.north;
        const std::vector<std::string> s = sentences(extra(sol, sky));
        // VTG is the last sentence written, so back() finds it however many satellite sentences
        // come before.
        const std::vector<std::string> f = fields(s.back());
        ASSERT_EQ(f.size(), 10u) << s.back();
        EXPECT_EQ(f[0], "$GNVTG");
        EXPECT_EQ(f[1], c.course);
        EXPECT_EQ(f[2], "T");
        EXPECT_EQ(f[5], c.knots);
        EXPECT_EQ(f[7], c.kmh);
        EXPECT_EQ(f[9], c.mode);
    }
}

TEST(NmeaOutput, IntervalsAndFormatGates) {
    solrec_t sol = solution_at(EQ0);
    solfmtopt_t opt = solfmtopt_default;
    opt.format = SOLFORMAT_NMEA;
    std::vector<char> buf(SOL_OUT_BUFSIZE);
    // A negative interval switches the sentence group off; index 0 governs RMC and GGA, index 1
    // the sentences from outsolexs.
    opt.nmea_interval[0] = -1.0;
    EXPECT_EQ(outsols(buf.data(), &sol, nullptr, &opt), 0);
    opt.nmea_interval[0] = 10.0;  // 12:00:00.25 is off the 10 s grid
    EXPECT_EQ(outsols(buf.data(), &sol, nullptr, &opt), 0);
    // 129610 s is a multiple of 10, so the same options now let the solution through. The record
    // keeps this time for the checks below.
    sol.time = gnsstime_from_gpsweek(2108, 129610.0);
    EXPECT_GT(outsols(buf.data(), &sol, nullptr, &opt), 0);

    Sky sky;
    EXPECT_NE(extra(sol, sky, opt), "");
    opt.nmea_interval[1] = -1.0;
    EXPECT_EQ(extra(sol, sky, opt), "");
    // Each gate is opened again before the next one is closed, so every empty result has a single
    // cause.
    opt.nmea_interval[1] = 0.0;
    opt.format = SOLFORMAT_LLH;
    EXPECT_EQ(extra(sol, sky, opt), "");
    opt.format = SOLFORMAT_NMEA;
    opt.max_sol_std = 0.1;
    // A variance of 0.04 is a deviation of 0.2 m, above the limit of 0.1 m, so the whole output is
    // suppressed.
    sol.pos_cov[1] = 0.04f;  // 0.2 m
    EXPECT_EQ(extra(sol, sky, opt), "");
}
