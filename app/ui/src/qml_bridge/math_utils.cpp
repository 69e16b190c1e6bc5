#include "qml_bridge/math_utils.h"

#include "services/results/station_helpers.h"
#include "services/results/text_and_rounding.h"

namespace core {

namespace {

constexpr int kAngleDecimals = 9;
constexpr int kHeightDecimals = 4;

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
    const daravowrapper::Vector3 converted = daravowrapper::convertPosition(
        coordinateKind(sourceOption), coordinateKind(resultOption), {position.axis1(), position.axis2(), position.axis3()});
    return {daravowrapper::roundToDecimals(converted[0], kAngleDecimals),
            daravowrapper::roundToDecimals(converted[1], kAngleDecimals),
            daravowrapper::roundToDecimals(converted[2], kHeightDecimals)};
}

Dms MathUtils::degreesToDms(double degrees) const {
    const daravowrapper::Vector3 dms = daravowrapper::degreesToDms(degrees);
    return {dms[0], dms[1], dms[2]};
}

double MathUtils::dmsToDegrees(double degrees, double minutes, double seconds) const {
    return daravowrapper::dmsToDegrees(degrees, minutes, seconds);
}

}  // namespace core
