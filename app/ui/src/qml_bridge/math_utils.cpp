#include "qml_bridge/math_utils.h"

#include "services/results/station_helpers.h"
#include "services/results/text_and_rounding.h"

namespace core {

namespace {

// What a base position keeps, as a solution states it: 1e-9 degrees (about
// 0.1 mm on the ground) and 0.1 mm in metres.
constexpr int kAngleDecimals = 9;
constexpr int kMetreDecimals = 4;

// The coordinate kind of an option: 1 geodetic, 2 ECEF, 0 none.
int coordinateKind(MathUtils::PositionOpt option) {
    switch (option) {
        case MathUtils::PositionOpt::LatLonHgt:
        case MathUtils::PositionOpt::LatLonHgtDms:
        case MathUtils::PositionOpt::RinexHeader:
            return daravowrapper::kCoordinateKindGeodetic;
        case MathUtils::PositionOpt::XyzEcef:
            return daravowrapper::kCoordinateKindEcef;
    }
    return 0;
}

}  // namespace

MathUtils::MathUtils(QObject* parent) : QObject(parent) {
    registerValueTypeOnce<PositionOpt>("core::MathUtils::PositionOpt");
}

ReceiverPosition MathUtils::convertPosition(PositionOpt sourceOption, PositionOpt resultOption,
                                            const ReceiverPosition& position) const {
    const int resultKind = coordinateKind(resultOption);
    const daravowrapper::Vector3 converted = daravowrapper::convertPosition(
        coordinateKind(sourceOption), resultKind, {position.axis1(), position.axis2(), position.axis3()});
    // ECEF axes are metres; geodetic ones two angles and a height.
    const int horizontalDecimals = resultKind == daravowrapper::kCoordinateKindEcef ? kMetreDecimals : kAngleDecimals;
    return {daravowrapper::roundToDecimals(converted[0], horizontalDecimals),
            daravowrapper::roundToDecimals(converted[1], horizontalDecimals),
            daravowrapper::roundToDecimals(converted[2], kMetreDecimals)};
}

Dms MathUtils::degreesToDms(double degrees) const {
    const daravowrapper::Vector3 dms = daravowrapper::degreesToDms(degrees);
    return {dms[0], dms[1], dms[2]};
}

double MathUtils::dmsToDegrees(double degrees, double minutes, double seconds) const {
    return daravowrapper::dmsToDegrees(degrees, minutes, seconds);
}

}  // namespace core
