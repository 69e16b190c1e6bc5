/*
 * Wraps the engine's radian-based geodetic routines for Vector3 values; ecefToLlh scales both
 * angles to degrees but leaves the height in metres.
 */
#include "services/results/coordinates.h"

#include "geo/constants.h"
#include "geo/coordinates.h"

namespace daravowrapper {

Vector3 ecefToLlh(const Vector3& ecef) {
    Vector3 pos{};
    ecef_to_geodetic(ecef.data(), pos.data());
    return {pos[0] * R2D, pos[1] * R2D, pos[2]};
}

Vector3 enuToEcef(const Vector3& enu, const Vector3& referenceEcef) {
    Vector3 referencePos{};
    ecef_to_geodetic(referenceEcef.data(), referencePos.data());
    Vector3 offset{};
    // referencePos stays in radians, as the rotation needs it.
    enu_to_ecef_vec(referencePos.data(), enu.data(), offset.data());
    return {referenceEcef[0] + offset[0], referenceEcef[1] + offset[1], referenceEcef[2] + offset[2]};
}

}  // namespace daravowrapper
