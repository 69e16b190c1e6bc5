// Base-station position conversions between the position options of the
// post-processing panel, and the split and join of degrees, minutes and
// seconds for its angle fields.
#pragma once

#include "params/job_values.h"

#include <QObject>

namespace core {

class MathUtils : public QObject {
    Q_OBJECT
public:
    // The position options of the post-processing parameters.
    enum class PositionOpt { LatLonHgt = 0, LatLonHgtDms = 1, XyzEcef = 2, RinexHeader = 3 };
    Q_ENUM(PositionOpt)

    explicit MathUtils(QObject* parent = nullptr);

    // `position` given in `sourceOption` expressed in `resultOption` (WGS 84;
    // geodetic and ECEF convert, the geodetic options pass through), then
    // rounded: axes 1 and 2 to 9 decimals, axis 3 to 4.
    Q_INVOKABLE core::ReceiverPosition convertPosition(core::MathUtils::PositionOpt sourceOption,
                                                       core::MathUtils::PositionOpt resultOption,
                                                       const core::ReceiverPosition& position) const;
    // Whole degrees, whole minutes and seconds to 5 decimals; the sign on the
    // first non-zero part.
    Q_INVOKABLE core::Dms degreesToDms(double degrees) const;
    // Negative when any part is negative.
    Q_INVOKABLE double dmsToDegrees(double degrees, double minutes, double seconds) const;
};

}  // namespace core
