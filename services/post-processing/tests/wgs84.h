// WGS 84 conversions for the tests, written from the published constants:
// the expected values of the tests must not come from the conversions of
// the code under test.
#pragma once

#include <array>
#include <cmath>

namespace wgs84 {

using Vec3 = std::array<double, 3>;
constexpr double kA = 6378137.0;
constexpr double kF = 1.0 / 298.257223563;
constexpr double kE2 = kF * (2.0 - kF);
constexpr double kDeg = M_PI / 180.0;

// Latitude, longitude (degrees), ellipsoidal height (m) to ECEF (m).
inline Vec3 toEcef(const Vec3& llh) {
    const double lat = llh[0] * kDeg, lon = llh[1] * kDeg;
    const double n = kA / std::sqrt(1.0 - kE2 * std::sin(lat) * std::sin(lat));
    return {(n + llh[2]) * std::cos(lat) * std::cos(lon), (n + llh[2]) * std::cos(lat) * std::sin(lon),
            (n * (1.0 - kE2) + llh[2]) * std::sin(lat)};
}

// ECEF to geodetic by fixed-point iteration (converged far below 0.1 mm).
inline Vec3 toLlh(const Vec3& r) {
    const double p = std::hypot(r[0], r[1]);
    double lat = std::atan2(r[2], p * (1.0 - kE2)), h = 0.0;
    for (int i = 0; i < 10; i++) {
        const double n = kA / std::sqrt(1.0 - kE2 * std::sin(lat) * std::sin(lat));
        h = p / std::cos(lat) - n;
        lat = std::atan2(r[2], p * (1.0 - kE2 * n / (n + h)));
    }
    return {lat / kDeg, std::atan2(r[1], r[0]) / kDeg, h};
}

// East, north and up unit vectors (ECEF) at a geodetic position.
inline std::array<Vec3, 3> enuAxes(const Vec3& llh) {
    const double lat = llh[0] * kDeg, lon = llh[1] * kDeg;
    return {Vec3{-std::sin(lon), std::cos(lon), 0.0},
            Vec3{-std::sin(lat) * std::cos(lon), -std::sin(lat) * std::sin(lon), std::cos(lat)},
            Vec3{std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)}};
}

// East, north, up of a point from a reference (both geodetic).
inline Vec3 enuOf(const Vec3& pointLlh, const Vec3& referenceLlh) {
    const Vec3 p = toEcef(pointLlh), r = toEcef(referenceLlh);
    const auto axes = enuAxes(referenceLlh);
    Vec3 out{};
    for (int k = 0; k < 3; k++)
        for (int i = 0; i < 3; i++) out[k] += axes[k][i] * (p[i] - r[i]);
    return out;
}

// An ECEF position moved by an east/north/up offset taken at that position.
inline Vec3 moveEnu(const Vec3& ecef, const Vec3& enu) {
    const auto axes = enuAxes(toLlh(ecef));
    Vec3 out = ecef;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) out[i] += axes[j][i] * enu[j];
    return out;
}

}  // namespace wgs84
