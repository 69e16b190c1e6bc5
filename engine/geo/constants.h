// Physical and geodetic constants of the engine.
#pragma once

constexpr double PI = 3.1415926535897932;   // pi
constexpr double D2R = PI / 180.0;          // degrees to radians
constexpr double R2D = 180.0 / PI;          // radians to degrees
constexpr double CLIGHT = 299792458.0;      // speed of light (m/s)
constexpr double AU = 149597870691.0;       // astronomical unit (m)
constexpr double ARC_SECOND = 4.84813681109536e-6;  // one arc second (rad)

constexpr double WGS84_A = 6378137.0;                 // WGS 84 semi-major axis (m)
constexpr double WGS84_E2 = 0.0066943799901413165;    // WGS 84 first eccentricity squared
constexpr double OMEGA_EARTH = 7.2921151467e-5;       // earth rotation rate (rad/s)
