// Coordinate conversions shared by the result-file readers and the services:
// WGS 84 geodetic positions in degrees and metres on top of the engine's
// radian-based routines.
#pragma once

#include <array>

namespace daravowrapper {

using Vector3 = std::array<double, 3>;

// ECEF position (m) to {latitude (deg), longitude (deg), ellipsoidal height (m)}.
Vector3 ecefToLlh(const Vector3& ecef);

// `referenceEcef` plus the east/north/up offset `enu` (m) rotated into ECEF at
// the geodetic position of the reference.
Vector3 enuToEcef(const Vector3& enu, const Vector3& referenceEcef);

constexpr double degreesToRadians(double degrees) { return degrees * 0.017453292519943295; }

}  // namespace daravowrapper
