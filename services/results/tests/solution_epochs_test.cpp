// Solution files written by the engine's writers, read back into epochs and
// checked against GeographicLib's conversion of the same positions.
#include "services/results/solution_epochs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "geo/coordinates.h"
#include "solution/solution_out.h"
#include "test_data.h"

using namespace daravowrapper;

namespace {

constexpr double PI = 3.14159265358979323846;

struct TruthPoint {
    double x, y, z;           // ECEF (m), the solution written
    double lat, lon, height;  // CartConvert -r -p 9 of the same ECEF position
};

// Generated once with GeographicLib 2.1.2: CartConvert -r -p 9 < ecef.txt
const TruthPoint TRUTH[] = {
    {-1641900.6531, -3664874.2919, 4939969.4718, 51.07942812822737, -114.13286096485808, 1116.616987792},
    {-1641897.9362, -3664875.4882, 4939969.4461, 51.07942811646958, -114.13281861139190, 1116.585011546},
    {4331296.8317, 567556.1661, 4633134.1141, 46.87709989047644, 7.46528092998681, 956.331117109},
    {1742125.5722, -5055960.7462, -3465877.6141, -33.12345678910587, -70.98765432195871, 812.345038188},
    {-55846.4434, 97.4705, 6356538.6363, 89.49999999961118, 179.90000003104174, 30.000019529},
    {-4450424.4858, 4373419.9619, -1317397.3334, -11.99999999964941, 135.49999999999156, -24.999997085},
};
constexpr int NPOINTS = sizeof TRUTH / sizeof TRUTH[0];

// Reference of the ENU file, as its header states it (degrees, m).
constexpr double REF_LAT = 51.079428128, REF_LON = -114.132860964, REF_HEIGHT = 1116.617;

// Rows e, n, u of the ECEF-to-local rotation at a geodetic position (deg).
void localAxes(double latDeg, double lonDeg, double E[3][3]) {
    const double sp = std::sin(latDeg * PI / 180), cp = std::cos(latDeg * PI / 180);
    const double sl = std::sin(lonDeg * PI / 180), cl = std::cos(lonDeg * PI / 180);
    const double rows[3][3] = {{-sl, cl, 0.0}, {-sp * cl, -sp * sl, cp}, {cp * cl, cp * sl, sp}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) E[i][j] = rows[i][j];
}

// ECEF covariance Eᵀ diag(q) E, stored as xx, yy, zz, xy, yz, zx.
void ecefCovarianceOfLocal(double latDeg, double lonDeg, const double q[3], float* c) {
    double E[3][3];
    localAxes(latDeg, lonDeg, E);
    auto P = [&](int i, int j) {
        double s = 0;
        for (int k = 0; k < 3; ++k) s += E[k][i] * q[k] * E[k][j];
        return s;
    };
    const double terms[6] = {P(0, 0), P(1, 1), P(2, 2), P(0, 1), P(1, 2), P(2, 0)};
    for (int k = 0; k < 6; ++k) c[k] = static_cast<float>(terms[k]);
}

// Diagonal of E P Eᵀ for an ECEF covariance stored as xx, yy, zz, xy, yz, zx.
void localVariances(double latDeg, double lonDeg, const float* c, double out[3]) {
    double E[3][3];
    localAxes(latDeg, lonDeg, E);
    const double P[3][3] = {{c[0], c[3], c[5]}, {c[3], c[1], c[4]}, {c[5], c[4], c[2]}};
    for (int k = 0; k < 3; ++k) {
        double s = 0;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) s += E[k][i] * P[i][j] * E[k][j];
        out[k] = s;
    }
}

int64_t unixSeconds(int y, int mo, int d, int h, int mi, int s) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    return static_cast<int64_t>(timegm(&tm));
}

// Epoch i: 2020-06-15 12:34:56.250 GPST + i s.
const int64_t FIRST_SECOND = unixSeconds(2020, 6, 15, 12, 34, 56);
constexpr int64_t GPS_EPOCH = 315964800;  // 1980-01-06 after 1970-01-01, s
int64_t expectedGpsNs(int i) { return (FIRST_SECOND + i - GPS_EPOCH) * 1000000000 + 250000000; }

const uint8_t STATUSES[] = {SOLQ_FIX, SOLQ_FLOAT, SOLQ_SINGLE, SOLQ_SBAS, SOLQ_DGPS, SOLQ_PPP};
const uint8_t FLAGS[] = {4, 2, 1, 0, 0, 0};

std::string readAll(const std::string& path) { return vexal::testing::read_file(path); }

struct Case {
    const char* name;
    int format;
    double latTol, heightTol;  // deg, m
    const char* reason;
};

class SolutionFileRead : public ::testing::TestWithParam<Case> {};

TEST_P(SolutionFileRead, MatchesGeographicLibAndFileTimes) {
    const Case& c = GetParam();
    vexal::testing::TempDir dir;
    const std::string path = dir.file(std::string(c.name) + ".pos");

    solfmtopt_t opt = solfmtopt_default;
    opt.format = c.format;
    const double refPos[3] = {REF_LAT * PI / 180, REF_LON * PI / 180, REF_HEIGHT};
    double base[3];
    geodetic_to_ecef(refPos, base);

    // Expected east/north/up variances of each written epoch.
    std::vector<std::array<double, 3>> expectedVar(NPOINTS);
    {
        FILE* fp = std::fopen(path.c_str(), "wb");
        ASSERT_NE(fp, nullptr);
        outsolhead(fp, &opt);
        if (c.format == SOLFORMAT_ENU)
            std::fprintf(fp, "%% ref pos   :%14.9f %14.9f %10.4f\n", REF_LAT, REF_LON, REF_HEIGHT);
        auto sol = std::make_unique<solrec_t>();
        for (int i = 0; i < NPOINTS; ++i) {
            *sol = solrec_t{};
            const TruthPoint& t = TRUTH[i];
            sol->time = gnsstime_t{FIRST_SECOND + i, 0.25};
            sol->pos_vel[0] = t.x;
            sol->pos_vel[1] = t.y;
            sol->pos_vel[2] = t.z;
            sol->type = SOLCOORD_ECEF;
            // NMEA carries fix, float and single only.
            sol->status = c.format == SOLFORMAT_NMEA ? STATUSES[i % 3] : STATUSES[i];
            sol->nsat = 9;
            const double q[3] = {0.0123 * 0.0123, 0.0234 * 0.0234, 0.0456 * 0.0456};
            switch (c.format) {
                case SOLFORMAT_LLH:  // written as local deviations at the epoch
                    ecefCovarianceOfLocal(t.lat, t.lon, q, sol->pos_cov);
                    expectedVar[i] = {q[0], q[1], q[2]};
                    break;
                case SOLFORMAT_ENU:  // written as local deviations at the reference
                    ecefCovarianceOfLocal(REF_LAT, REF_LON, q, sol->pos_cov);
                    expectedVar[i] = {q[0], q[1], q[2]};
                    break;
                case SOLFORMAT_XYZ: {  // written as ECEF deviations
                    const float ecef[6] = {1e-4f, 4e-4f, 9e-4f, 0.0f, 0.0f, 0.0f};
                    std::copy(ecef, ecef + 6, sol->pos_cov);
                    double v[3];
                    localVariances(t.lat, t.lon, ecef, v);
                    expectedVar[i] = {v[0], v[1], v[2]};
                    break;
                }
                default:  // NMEA has no covariance
                    expectedVar[i] = {0.0, 0.0, 0.0};
                    break;
            }
            ASSERT_GT(outsol(fp, sol.get(), base, &opt), 0) << "epoch " << i;
        }
        std::fclose(fp);
    }
    // The file carries the times stated: GPST text, or UTC (GPS - 18 s) in NMEA.
    const std::string text = readAll(path);
    if (c.format == SOLFORMAT_NMEA)
        EXPECT_NE(text.find("GGA,123438.25,"), std::string::npos) << text;
    else
        EXPECT_NE(text.find("2020/06/15 12:34:56.250"), std::string::npos) << text;

    const std::vector<SolutionEpoch> epochs = readSolutionEpochs(path);
    ASSERT_EQ(epochs.size(), static_cast<size_t>(NPOINTS));
    for (int i = 0; i < NPOINTS; ++i) {
        SCOPED_TRACE(::testing::Message() << c.name << " epoch " << i << " (" << c.reason << ")");
        const SolutionEpoch& e = epochs[i];
        const TruthPoint& t = TRUTH[i];
        EXPECT_NEAR(e.latitude, t.lat, c.latTol);
        // The same ground distance in longitude: wider towards the pole.
        EXPECT_NEAR(e.longitude, t.lon, c.latTol / std::cos(t.lat * PI / 180));
        EXPECT_NEAR(e.height, t.height, c.heightTol);
        EXPECT_EQ(e.time, expectedGpsNs(i));
        EXPECT_EQ(e.quality, c.format == SOLFORMAT_NMEA ? FLAGS[i % 3] : FLAGS[i]);
        // float storage of the covariance: ~1e-10 m^2
        EXPECT_NEAR(e.varEast, expectedVar[i][0], 1e-9);
        EXPECT_NEAR(e.varNorth, expectedVar[i][1], 1e-9);
        EXPECT_NEAR(e.varUp, expectedVar[i][2], 1e-9);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, SolutionFileRead,
    ::testing::Values(Case{"llh", SOLFORMAT_LLH, 1e-9, 1e-3, "9-decimal degrees, 4-decimal height"},
                      Case{"xyz", SOLFORMAT_XYZ, 1e-9, 1e-3, "0.1 mm ECEF"},
                      Case{"enu", SOLFORMAT_ENU, 1e-9, 1e-3, "0.1 mm offsets from the header's reference"},
                      // Minutes with 7 decimals (<= 8.3e-10 deg); height and geoid separation
                      // each rounded to 1 mm, so their sum may be off by up to 1 mm.
                      Case{"nmea", SOLFORMAT_NMEA, 1e-9, 1e-3 + 1e-9, "NMEA rounding"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(ReadSolutionEpochs, UnreadableInputGivesEmptyListAndBadLinesAreSkipped) {
    vexal::testing::TempDir dir;
    EXPECT_TRUE(readSolutionEpochs(dir.file("missing.pos")).empty());
    EXPECT_TRUE(readSolutionEpochs(dir.path()).empty());

    const std::string garbage = dir.file("garbage.pos");
    {
        FILE* fp = std::fopen(garbage.c_str(), "wb");
        std::fputs("this is not a solution\n\x01\x02\x03\xff\n", fp);
        std::fclose(fp);
    }
    EXPECT_TRUE(readSolutionEpochs(garbage).empty());

    // One readable LLH line between unreadable ones: exactly one epoch.
    const std::string single = dir.file("single.pos");
    {
        FILE* fp = std::fopen(single.c_str(), "wb");
        std::fputs(
            "%  GPST                  latitude(deg) longitude(deg)  height(m)   Q  ns   "
            "sdn(m)   sde(m)   sdu(m)  sdne(m)  sdeu(m)  sdun(m) age(s)  ratio\n"
            "2020/06/15 12:34:56.250 garbage\n"
            "2020/06/15 12:34:57.250   51.079428128 -114.132860964  1116.6170   1   9   "
            "0.0000   0.0000   0.0000   0.0000   0.0000   0.0000   0.00    0.0\n"
            "2020/06/15 12:34:58.250   abc\n",
            fp);
        std::fclose(fp);
    }
    const std::vector<SolutionEpoch> epochs = readSolutionEpochs(single);
    ASSERT_EQ(epochs.size(), 1u);
    EXPECT_NEAR(epochs[0].latitude, 51.079428128, 1e-9);
    EXPECT_NEAR(epochs[0].longitude, -114.132860964, 1e-9);
    EXPECT_NEAR(epochs[0].height, 1116.617, 1e-4);
    EXPECT_EQ(epochs[0].quality, 4);
    EXPECT_EQ(epochs[0].time, expectedGpsNs(1));
}

struct TimeRow {
    gnsstime_t time;
    int64_t gpsNs, unixNs;
    gnsstime_t back;  // both ways back: fraction rounded to whole milliseconds
};

TEST(NanosecondTimes, ConvertBothWaysWithMillisecondRounding) {
    // 2020-09-13 12:26:40 = 1600000000 s after 1970, 1284035200 s after the GPS epoch.
    const TimeRow rows[] = {
        {{1600000000, 0.0}, 1284035200000000000, 1600000000000000000, {1600000000, 0.0}},
        {{1600000000, 0.9996}, 1284035201000000000, 1600000001000000000, {1600000001, 0.0}},
        {{1600000000, 0.9994}, 1284035200999000000, 1600000000999000000, {1600000000, 0.999}},
        {{1600000000, 0.0005}, 1284035200001000000, 1600000000001000000, {1600000000, 0.001}},
        {{1600000000, 0.1234}, 1284035200123000000, 1600000000123000000, {1600000000, 0.123}},
        {{GPS_EPOCH, 0.0}, 0, 315964800000000000, {GPS_EPOCH, 0.0}},
        {{GPS_EPOCH - 1, 0.5}, -500000000, 315964799500000000, {GPS_EPOCH - 1, 0.5}},
        {{-1, 0.999}, -315964800001000000, -1000000, {-1, 0.999}},  // before 1970
    };
    for (const TimeRow& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.time.time << " + " << r.time.fraction);
        EXPECT_EQ(toGpsNanoseconds(r.time), r.gpsNs);
        EXPECT_EQ(toUnixNanoseconds(r.time), r.unixNs);
        for (const gnsstime_t t : {fromGpsNanoseconds(r.gpsNs), fromUnixNanoseconds(r.unixNs)}) {
            EXPECT_EQ(t.time, r.back.time);
            EXPECT_NEAR(t.fraction, r.back.fraction, 1e-12);
            EXPECT_GE(t.fraction, 0.0);
            EXPECT_LT(t.fraction, 1.0);
        }
    }
}

TEST(QualityFlags, MapStatusesBothWays) {
    const uint8_t flagOfStatus[] = {0, 4, 2, 0, 0, 1, 0, 0, 0};  // statuses 0..8
    for (int s = 0; s <= 8; ++s) EXPECT_EQ(qualityFlagOf(static_cast<uint8_t>(s)), flagOfStatus[s]) << s;
    EXPECT_EQ(qualityFlagOf(255), 0);
    const uint8_t statusOfFlag[] = {0, 5, 2, 0, 1, 0, 0, 0, 0};  // flags 0..8
    for (int f = 0; f <= 8; ++f)
        EXPECT_EQ(qualityFlagToStatus(static_cast<uint8_t>(f)), statusOfFlag[f]) << f;
    EXPECT_EQ(qualityFlagToStatus(255), 0);
}

}  // namespace
