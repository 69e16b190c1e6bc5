// Geodetic and astronomical geometry: ECEF <-> geodetic (WGS 84), the local
// east-north-up frame, geometric range with the earth-rotation correction,
// azimuth/elevation, dilution of precision, degrees-minutes-seconds, and the
// inertial-to-earth-fixed rotation with sidereal time and sun/moon positions.
//
// Positions are 3-vectors of doubles: ECEF {x, y, z} (m); geodetic
// {latitude (rad), longitude (rad), ellipsoidal height (m)}; local
// {east, north, up} (m). Matrices are column-major (element (i, j) of an
// n-row matrix at i + n*j). Earth-rotation values are
// {x pole (rad), y pole (rad), UT1-UTC (s), length-of-day change (s/day)}.
#pragma once

#include <cmath>

#include "common/gnsstime.h"
#include "geo/constants.h"

// The filters convert one receiver position once per satellite: the last
// geodetic conversions and the last local frame are kept per thread and
// served again for the same position (bit for bit the same results).
void ecef_to_geodetic(const double* r, double* pos);
void geodetic_to_ecef(const double* pos, double* r);

// E (3x3) with enu = E * ecef at the geodetic position pos.
void enu_matrix(const double* pos, double* E);
void ecef_to_enu_vec(const double* pos, const double* r, double* e);  // e = E r
void enu_to_ecef_vec(const double* pos, const double* e, double* r);  // r = E' e
void cov_ecef_to_enu(const double* pos, const double* P, double* Q);  // Q = E P E'
void cov_enu_to_ecef(const double* pos, const double* Q, double* P);  // P = E' Q E

// Subtracts an antenna delta {up, east, north} (m) from the ECEF position rr.
void subtract_hen_delta(double* rr, const double* delta);

// Geometric range (m) from receiver rr to satellite rs, with the correction
// for the earth's rotation during the signal's flight; e gets the unit
// line-of-sight vector. -1 (e untouched) when the satellite is inside the earth.
// Inline, as the residual models call it for every satellite and pass; the
// norms are summed from the last component to the first, from +0, as
// vector_norm sums them.
inline double geo_range(const double* rs, const double* rr, double* e) {
    if (std::sqrt(((0.0 + rs[2] * rs[2]) + rs[1] * rs[1]) + rs[0] * rs[0]) < WGS84_A) return -1.0;
    const double d[3] = {rs[0] - rr[0], rs[1] - rr[1], rs[2] - rr[2]};
    const double r = std::sqrt(((0.0 + d[2] * d[2]) + d[1] * d[1]) + d[0] * d[0]);
    for (int i = 0; i < 3; i++) e[i] = d[i] / r;
    return r + OMEGA_EARTH * (rs[0] * rr[1] - rs[1] * rr[0]) / CLIGHT;
}

// Elevation (rad) of the ECEF unit vector e seen from the geodetic position
// pos; azel (optional) gets {azimuth in [0, 2pi), elevation}.
double azimuth_elevation(const double* pos, const double* e, double* azel);

// {GDOP, PDOP, HDOP, VDOP} of ns satellites given as {azimuth, elevation}
// pairs; satellites below elmin or not above the horizon are left out.
// All four are 0 with fewer than four satellites or a singular geometry.
void compute_dops(int ns, const double* azel, double elmin, double* dop);

// Degrees to {d, m, s} with the seconds rounded to ndec decimals; the sign
// goes to the first non-zero part.
void deg_to_dms(double deg, double* dms, int ndec);
double dms_to_deg(const double* dms);

// Fundamental arguments {l, l', F, D, Omega} (rad) at t Julian centuries
// (terrestrial time) since J2000.
void astro_arguments(double t, double* f);
// IAU 1980 nutation in longitude and in obliquity (rad).
void nutation_angles(double t, const double* f, double* dpsi, double* deps);
// Greenwich mean sidereal time (rad, 0..2pi) of a UTC time and UT1-UTC (s).
double greenwich_sidereal(gnsstime_t tutc, double dut1);
// U (3x3) with ecef = U * eci at UTC time tutc; gmst (optional) gets the
// sidereal time. Calls within 0.01 s of the previous one return its result.
void eci2ecef(gnsstime_t tutc, const double* erp, double* U, double* gmst);
// Inertial positions (m) of sun and moon at UT1 time tut (outputs optional).
void sunmoonpos_eci(gnsstime_t tut, double* rsun, double* rmoon);
// ECEF positions (m) of sun and moon at UTC time tutc, and the sidereal time
// (outputs optional).
void sunmoonpos(gnsstime_t tutc, const double* erp, double* rsun, double* rmoon, double* gmst);
