// Coordinate, RINEX-header and antenna-file helpers. Coordinates are checked
// against GeographicLib's CartConvert (-p 6 / -p 9), the RINEX and ANTEX
// readers against the files' own header lines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "services/results/station_helpers.h"
#include "test_data.h"

namespace {

using daravowrapper::Vector3;

constexpr const char* kBaseObs = "relative/uofc_2007-324_nw1-nw2_1Hz/nw1_3240.07o";
constexpr const char* kBaseNav = "relative/uofc_2007-324_nw1-nw2_1Hz/nw1_3240.07n";
constexpr const char* kAntex = "precise/antex/igs05_1627_I05.ATX";

void expectNear(const Vector3& actual, const Vector3& expected, double tolerance) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}

std::string headerLine(const std::string& content, const std::string& label) {
    return content + std::string(60 - content.size(), ' ') + label + "\n";
}

struct GeodeticCase {
    Vector3 llh;   // degrees, degrees, m
    Vector3 ecef;  // CartConvert -p 6
};
const GeodeticCase kGeodeticCases[] = {
    {{51.079428128, -114.132860964, 1116.617}, {-1641900.653056, -3664874.291950, 4939969.471794}},
    {{10.0, 20.0, 100.0}, {5903122.084352, 2148560.727943, 1100265.912553}},
    {{-30.5, 150.25, -20.0}, {-4775367.951963, 2729347.644042, -3218244.394910}},
};

TEST(StationHelpersTest, GeodeticAndEcefConversions) {
    for (const auto& c : kGeodeticCases) {
        SCOPED_TRACE(c.llh[0]);
        // 0.1 mm: CartConvert prints 6 decimals.
        expectNear(daravowrapper::llhDegreesToEcef(c.llh), c.ecef, 1e-4);
        expectNear(daravowrapper::convertPosition(1, 2, c.llh), c.ecef, 1e-4);
        // Back from the rounded ECEF (1 um): latitude and longitude to
        // 1e-9 degree (about 0.1 mm on the ground), height to 0.1 mm.
        for (const Vector3& llh : {daravowrapper::convertPosition(2, 1, c.ecef), daravowrapper::ecefToLlh(c.ecef)}) {
            EXPECT_NEAR(llh[0], c.llh[0], 1e-9);
            EXPECT_NEAR(llh[1], c.llh[1], 1e-9);
            EXPECT_NEAR(llh[2], c.llh[2], 1e-4);
        }
    }
}

TEST(StationHelpersTest, ConvertPositionLeavesOtherKindsUnchanged) {
    const Vector3 v{1.25, -2.5, 3.75};
    const int pairs[][2] = {{1, 1}, {2, 2}, {0, 2}, {2, 0}, {1, 3}, {3, 1}, {0, 0}};
    for (const auto& p : pairs) {
        EXPECT_EQ(daravowrapper::convertPosition(p[0], p[1], v), v) << p[0] << " -> " << p[1];
    }
    EXPECT_TRUE(daravowrapper::isConvertibleCoordinateKind(1));
    EXPECT_TRUE(daravowrapper::isConvertibleCoordinateKind(2));
    EXPECT_FALSE(daravowrapper::isConvertibleCoordinateKind(0));
    EXPECT_FALSE(daravowrapper::isConvertibleCoordinateKind(3));
}

TEST(StationHelpersTest, LocalOffsetsAndSmallHelpers) {
    const Vector3 reference{-1641900.6531, -3664874.2919, 4939969.4718};
    // A zero offset gives the reference back.
    expectNear(daravowrapper::enuToEcef({0.0, 0.0, 0.0}, reference), reference, 1e-6);
    // 1 m up at N1 is 1 m along the ellipsoid normal: CartConvert of
    // (51.079428128, -114.132860964, 1117.617).
    EXPECT_NEAR(daravowrapper::ecefToLlh(daravowrapper::enuToEcef({0.0, 0.0, 1.0}, reference))[2],
                daravowrapper::ecefToLlh(reference)[2] + 1.0, 1e-6);

    EXPECT_EQ(daravowrapper::subtract3({5.0, 1.0, -2.0}, {1.5, 3.0, -2.0}), (Vector3{3.5, -2.0, 0.0}));
    EXPECT_DOUBLE_EQ(daravowrapper::radiansToDegrees(daravowrapper::degreesToRadians(123.456)), 123.456);
    EXPECT_EQ(daravowrapper::radiansToDegrees(1.0), 57.29577951308232);
}

TEST(StationHelpersTest, DegreesToDms) {
    struct Case {
        double degrees;
        Vector3 dms;  // python3: floor of degrees and minutes, seconds rounded to 5 decimals
    };
    const Case cases[] = {
        {51.079428128, {51.0, 4.0, 45.94126}},
        {-114.132860964, {-114.0, 7.0, 58.29947}},
        {-0.5, {0.0, -30.0, 0.0}},           // the sign goes to the first non-zero part
        {10.9999999999, {11.0, 0.0, 0.0}},  // 59' 60.00000" carries over
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.degrees);
        expectNear(daravowrapper::degreesToDms(c.degrees), c.dms, 5e-6);
    }
}

TEST(StationHelpersTest, DmsToDegrees) {
    struct Case {
        Vector3 dms;
        double degrees;  // python3: sign * (|d| + |m| / 60 + |s| / 3600)
    };
    const Case cases[] = {
        {{51.0, 4.0, 45.94126}, 51.07942812777778},
        {{-114.0, 7.0, 58.29947}, -114.13286096388889},
        {{10.0, -30.0, 0.0}, -10.5},  // any negative part makes the whole negative
        {{0.0, -30.0, 0.0}, -0.5},
        {{1.0, 2.0, -3.0}, -1.0341666666666667},
        {{0.0, 0.0, 0.0}, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.degrees);
        EXPECT_DOUBLE_EQ(daravowrapper::dmsToDegrees(c.dms[0], c.dms[1], c.dms[2]), c.degrees);
    }
    // The split of degreesToDms joins back to within its 5 decimals of seconds.
    for (const double degrees : {51.079428128, -114.132860964, -0.5, 89.99999999}) {
        const Vector3 dms = daravowrapper::degreesToDms(degrees);
        EXPECT_NEAR(daravowrapper::dmsToDegrees(dms[0], dms[1], dms[2]), degrees, 0.5e-5 / 3600.0) << degrees;
    }
}

TEST(StationHelpersTest, RinexHeaderOfAnObservationFile) {
    VEXAL_DATA_FILE(obs, kBaseObs);
    const auto info = daravowrapper::readRinexHeaderInfo(obs);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->markerName, "nw1");
    EXPECT_EQ(info->receiverType, "R8 Model 2");
    EXPECT_EQ(info->antennaType, "TRM_R8_GNSS");
    EXPECT_EQ(info->antennaHeight, 1.771);
    EXPECT_EQ(info->approxPosition, (Vector3{-1641901.2761, -3664872.6035, 4939971.1711}));
    // 2007-11-20 18:50:25 and 19:19:24 as seconds since 1970 (python3
    // calendar.timegm): 1195584625 and 1195586364.
    EXPECT_EQ(info->firstObsTime, 1195584625LL * 1000000000LL);
    EXPECT_EQ(info->lastObsTime, 1195586364LL * 1000000000LL);
}

TEST(StationHelpersTest, RinexHeaderOfOtherFiles) {
    VEXAL_DATA_FILE(nav, kBaseNav);
    // Navigation headers are read too; they carry no station.
    const auto navInfo = daravowrapper::readRinexHeaderInfo(nav);
    ASSERT_TRUE(navInfo.has_value());
    EXPECT_EQ(navInfo->approxPosition, (Vector3{0.0, 0.0, 0.0}));

    vexal::testing::TempDir dir;
    const std::string noPosition = dir.file("fractional.obs");
    std::ofstream(noPosition) << headerLine("     2.11           OBSERVATION DATA    G (GPS)", "RINEX VERSION / TYPE")
                              << headerLine("  2020     1     2     3     4    5.1234567     GPS", "TIME OF FIRST OBS")
                              << headerLine("", "END OF HEADER");
    const auto info = daravowrapper::readRinexHeaderInfo(noPosition);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->approxPosition, (Vector3{0.0, 0.0, 0.0}));
    EXPECT_EQ(info->markerName, "");
    // 2020-01-02 03:04:05 is 1577934245 s (python3); the fraction keeps
    // whole milliseconds.
    EXPECT_EQ(info->firstObsTime, 1577934245123000000LL);

    const std::string meteo = dir.file("meteo.07m");
    std::ofstream(meteo) << headerLine("     2.11           METEOROLOGICAL DATA", "RINEX VERSION / TYPE")
                         << headerLine("", "END OF HEADER");
    EXPECT_FALSE(daravowrapper::readRinexHeaderInfo(meteo).has_value());
    EXPECT_FALSE(daravowrapper::readRinexHeaderInfo(dir.file("missing.obs")).has_value());
}

TEST(StationHelpersTest, AntennaTypesOfAnAntexFile) {
    VEXAL_DATA_FILE(antex, kAntex);
    // The file's own "TYPE / SERIAL NO" lines: the type field is columns
    // 1-20, kept as the engine stores it (with its blanks).
    std::vector<std::string> expected;
    std::ifstream in(antex);
    for (std::string line; std::getline(in, line);) {
        if (line.find("TYPE / SERIAL NO") == 60) expected.push_back(line.substr(0, 20));
    }
    ASSERT_EQ(expected.size(), 323u);

    const auto types = daravowrapper::readAntennaTypes(antex);
    EXPECT_EQ(types, expected);
    EXPECT_EQ(std::count(types.begin(), types.end(), "TRMR8_GNSS      NONE"), 1);

    vexal::testing::TempDir dir;
    EXPECT_THAT(daravowrapper::readAntennaTypes(dir.file("missing.atx")), ::testing::IsEmpty());
    const std::string empty = dir.file("empty.atx");
    std::ofstream(empty) << "";
    EXPECT_THAT(daravowrapper::readAntennaTypes(empty), ::testing::IsEmpty());
}

TEST(StationHelpersTest, ReceiverAntennaTypesLeaveSatellitesOut) {
    VEXAL_DATA_FILE(antex, kAntex);
    // Satellite records carry their PRN ("G01") in the serial number field
    // (columns 21-40); receiver type records leave it blank.
    std::vector<std::string> expected;
    std::ifstream in(antex);
    for (std::string line; std::getline(in, line);) {
        if (line.find("TYPE / SERIAL NO") == 60 && line.substr(20, 20).find_first_not_of(' ') == std::string::npos)
            expected.push_back(line.substr(0, 20));
    }
    ASSERT_EQ(expected.size(), 216u);

    const auto types = daravowrapper::readReceiverAntennaTypes(antex);
    EXPECT_EQ(types, expected);
    EXPECT_EQ(std::count(types.begin(), types.end(), "TRMR8_GNSS      NONE"), 1);
    EXPECT_EQ(std::count(types.begin(), types.end(), "BLOCK IIA           "), 0);

    vexal::testing::TempDir dir;
    EXPECT_THAT(daravowrapper::readReceiverAntennaTypes(dir.file("missing.atx")), ::testing::IsEmpty());
}

}  // namespace
