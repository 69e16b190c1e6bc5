/*
 * Averages geodetic positions and measures how far apart two of them are, in degrees of longitude
 * or in metres. Angles come in and go out in degrees and turn to radians just for the
 * trigonometric and ECEF calls. Both longitude results pass through one wrapping step.
 */
#include "services/stopngo/position_statistics.h"

#include "geo/constants.h"
#include "geo/coordinates.h"

#include <cmath>
#include <limits>

namespace daravowrapper {

namespace {

double wrapLongitude(double degrees) {
    double wrapped = std::remainder(degrees, 360.0);  // [-180, 180]
    // remainder() can give -180 as well as 180 for the same meridian; just 180 is kept. 190
    // becomes -170, and 540 gives -180 and then 180.
    if (wrapped <= -180.0) wrapped += 360.0;
    return wrapped;
}

}  // namespace

Vector3 meanPosition(const std::vector<Vector3>& positions) {
    if (positions.empty()) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return {nan, nan, nan};
    }
    double latitude = 0.0, height = 0.0, sine = 0.0, cosine = 0.0;
    for (const Vector3& p : positions) {
        latitude += p[0];
        height += p[2];
        // Summing sines and cosines avoids the jump at 180: 179 and -179 give sums of 0 and about
        // -2, hence 180, where a plain mean gives 0.
        sine += std::sin(degreesToRadians(p[1]));
        cosine += std::cos(degreesToRadians(p[1]));
    }
    const double count = static_cast<double>(positions.size());
    // The direction of the summed unit vectors; for the small spread of one
    // occupation it equals the plain mean far below a micro-degree.
    const double longitude = wrapLongitude(std::atan2(sine, cosine) * R2D);
    return {latitude / count, longitude, height / count};
}

double longitudeDifference(double longitude, double reference) { return wrapLongitude(longitude - reference); }

Vector3 enuOffset(const Vector3& point, const Vector3& reference) {
    const double pointPos[3] = {degreesToRadians(point[0]), degreesToRadians(point[1]), point[2]};
    const double referencePos[3] = {degreesToRadians(reference[0]), degreesToRadians(reference[1]), reference[2]};
    double pointEcef[3], referenceEcef[3];
    geodetic_to_ecef(pointPos, pointEcef);
    geodetic_to_ecef(referencePos, referenceEcef);
    const double difference[3] = {pointEcef[0] - referenceEcef[0], pointEcef[1] - referenceEcef[1],
                                  pointEcef[2] - referenceEcef[2]};
    Vector3 enu{};
    ecef_to_enu_vec(referencePos, difference, enu.data());
    return enu;
}

}  // namespace daravowrapper
