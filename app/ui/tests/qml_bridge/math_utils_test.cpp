// Base-position conversions and angle splits of the post-processing panel,
// against GeographicLib's CartConvert and the published N1 pillar position.

#include "desktop_test_support.h"
#include "qml_bridge/math_utils.h"
#include "test_data.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

using core::MathUtils;
using core::ReceiverPosition;
using Option = core::MathUtils::PositionOpt;

namespace {

using desktop_testing::cartConvert;
using desktop_testing::roundTo;
using desktop_testing::Triple;

// The README of relative/uofc_2007-324_nw1-nw2_1Hz: "N1 is 51.079428128
// -114.132860964 1116.617".
constexpr Triple kN1{51.079428128, -114.132860964, 1116.617};

// Gives the checks below one indexable form, so that a position from the class and a Triple from
// CartConvert can be compared axis by axis.
Triple triple(const ReceiverPosition& position) { return {position.axis1(), position.axis2(), position.axis3()}; }

}  // namespace

// The expected angles come from converting the same `ecef` back with CartConvert, not from kN1.
// Whatever the printed ECEF text lost to rounding is then in both sides of the comparison, and the
// exact checks can hold. The looser checks against kN1 tie the result to the published position.
TEST(MathUtils, EcefOfThePillarToGeodeticAndBack) {
    const MathUtils math;
    const Triple ecef = cartConvert({"-p", "9"}, kN1);
    const Triple truth = cartConvert({"-r", "-p", "9"}, ecef);

    const Triple llh = triple(math.convertPosition(Option::XyzEcef, Option::LatLonHgt, {ecef[0], ecef[1], ecef[2]}));
    // Rounded as the panel keeps it: 9, 9 and 4 decimals.
    EXPECT_DOUBLE_EQ(llh[0], roundTo(truth[0], 9));
    EXPECT_DOUBLE_EQ(llh[1], roundTo(truth[1], 9));
    EXPECT_DOUBLE_EQ(llh[2], roundTo(truth[2], 4));
    // 1e-9 degrees is about 0.1 mm on the ground.
    EXPECT_NEAR(llh[0], kN1[0], 1e-9);
    EXPECT_NEAR(llh[1], kN1[1], 1e-9);
    EXPECT_NEAR(llh[2], kN1[2], 1e-3);

    // The three geodetic options take the same decimal degrees as input, so one `llh` must give
    // one ECEF position. The tolerance of 0.2 mm covers two roundings: `llh` was cut to 1e-9
    // degrees and 0.1 mm, and the result is rounded to 0.1 mm again.
    for (const Option geodetic : {Option::LatLonHgt, Option::LatLonHgtDms, Option::RinexHeader}) {
        SCOPED_TRACE(static_cast<int>(geodetic));
        const Triple back = triple(math.convertPosition(geodetic, Option::XyzEcef, {llh[0], llh[1], llh[2]}));
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(back[i], ecef[static_cast<std::size_t>(i)], 2e-4) << i;
            // Metres to 0.1 mm, as a solution states them.
            EXPECT_DOUBLE_EQ(back[i], roundTo(back[i], 4)) << i;
        }
    }
}

TEST(MathUtils, SameKindOnlyRounds) {
    const MathUtils math;
    // The digits sit close to a rounding step: 51.0794281284999 goes down to ...128,
    // -114.1328609645001 goes away from zero to ...965, and 1116.61749 goes up to 1116.6175.
    const ReceiverPosition position{51.0794281284999, -114.1328609645001, 1116.61749};
    // Angles to 1e-9 degrees, metres (ECEF axes, heights) to 0.1 mm.
    const ReceiverPosition geodetic{51.079428128, -114.132860965, 1116.6175};
    // As ECEF axes the same numbers keep 4 decimals, so -114.13286 becomes -114.1329. The target
    // option picks the rounding, as the rows with the value 7 on either side show, and no
    // coordinate conversion takes place.
    const ReceiverPosition metres{51.0794, -114.1329, 1116.6175};
    struct Row {
        Option from, to;
        ReceiverPosition rounded;
    } rows[] = {
        {Option::LatLonHgt, Option::LatLonHgtDms, geodetic}, {Option::LatLonHgt, Option::RinexHeader, geodetic},
        {Option::RinexHeader, Option::LatLonHgt, geodetic},  {Option::LatLonHgt, Option::LatLonHgt, geodetic},
        {Option::XyzEcef, static_cast<Option>(7), geodetic}, {Option::XyzEcef, Option::XyzEcef, metres},
        {static_cast<Option>(7), Option::XyzEcef, metres},
    };
    for (const Row& row : rows) {
        const ReceiverPosition result = math.convertPosition(row.from, row.to, position);
        EXPECT_EQ(result, row.rounded) << static_cast<int>(row.from) << " -> " << static_cast<int>(row.to);
    }
}

// The sign is carried by the first part that is not zero. -0.5 gives 0, -30, 0 and -0.0001 gives
// 0, 0, -0.36, while -114.13 has negative degrees with positive minutes and seconds.
TEST(MathUtils, DegreesMinutesSeconds) {
    const MathUtils math;
    struct Row {
        double degrees;
        Triple dms;  // python3: floor of degrees and minutes, seconds rounded to 5 decimals
    } rows[] = {
        {-0.5, {0.0, -30.0, 0.0}},
        {10.9999999999, {11.0, 0.0, 0.0}},  // 59' 60.00000" carries
        {51.079428128, {51.0, 4.0, 45.94126}},
        {-114.132860964, {-114.0, 7.0, 58.29947}},
        {-0.0001, {0.0, 0.0, -0.36}},
        {0.0, {0.0, 0.0, 0.0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.degrees);
        const core::Dms dms = math.degreesToDms(row.degrees);
        EXPECT_NEAR(dms.degrees(), row.dms[0], 1e-9);
        EXPECT_NEAR(dms.minutes(), row.dms[1], 1e-9);
        EXPECT_NEAR(dms.seconds(), row.dms[2], 1e-9);
        // Half of the last kept decimal of a second, 0.5e-5, is about 1.4e-9 degrees, the most
        // that the rounding in degreesToDms can cost on the way back.
        EXPECT_NEAR(math.dmsToDegrees(dms.degrees(), dms.minutes(), dms.seconds()), row.degrees, 0.5e-5 / 3600.0);
    }
    // A negative part makes the whole angle negative: the result is -(10 + 30/60), not 10 - 30/60
    // = 9.5.
    EXPECT_EQ(math.dmsToDegrees(10, -30, 0), -10.5);
    EXPECT_EQ(math.dmsToDegrees(51, 4, 45.94126), 51.0 + 4.0 / 60.0 + 45.94126 / 3600.0);
    EXPECT_NE(QMetaType::type("core::MathUtils::PositionOpt"), QMetaType::UnknownType);
}
