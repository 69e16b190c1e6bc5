// Atmosphere models: the broadcast (Klobuchar) ionosphere, the single-layer
// ionospheric geometry, the Saastamoinen tropospheric delay and the Niell
// mapping functions, with the two table interpolators and the value-line
// parser shared with the antenna models.
//
// Geodetic positions are {latitude (rad), longitude (rad), ellipsoidal
// height (m)}; directions are {azimuth, elevation} (rad); times are GPS time.
#pragma once

#include "common/gnsstime.h"

constexpr double IONO_LAYER_HEIGHT = 350000.0;   // single-layer height (m)
constexpr double IONO_EARTH_RADIUS = 6378137.0;  // earth radius of the layer geometry (m)

// L1 ionospheric delay (m) of the broadcast model with ion = {a0..a3, b0..b3};
// all-zero (or null) parameters select the built-in defaults. 0 below
// -1000 m height or with the satellite not above the horizon.
double iono_klobuchar(gnsstime_t t, const double* ion, const double* pos, const double* azel);

// Slant factor of the single-layer model (1 at or above the layer).
double iono_slant_factor(const double* pos, const double* azel);

// Pierce point {lat, lon} (rad) of the line of sight in a layer of height
// hion (m) over a sphere of radius re (m); returns the slant factor.
double iono_pierce_point(const double* pos, const double* azel, double re, double hion,
                         double* posp);

// Slant tropospheric delay (m) of the Saastamoinen model with a standard
// atmosphere and relative humidity humi (0..1). 0 outside -100..10000 m
// height or with the satellite not above the horizon.
double tropo_saastamoinen(gnsstime_t time, const double* pos, const double* azel, double humi);

// Hydrostatic mapping value of the Niell functions; mapfw (optional) gets the
// wet one. Both 0 outside -1000..20000 m height.
double tropmapf(gnsstime_t time, const double* pos, const double* azel, double* mapfw);
double niell_mapping(gnsstime_t time, const double* pos, const double* azel, double* mapfw);

// The Niell terms of one site and day, for mapping every satellite seen
// from one receiver position: the hydrostatic and wet coefficients at the
// site's latitude and season, the height, and each continued fraction's
// numerator 1 + a/(1 + b/(1 + c)).
struct niell_site_t {
    double ah[3], aw[3];
    double hgt;              // ellipsoidal height (m)
    double num_h, num_w, num_hgt;
};
void niell_site(gnsstime_t time, const double* pos, niell_site_t* site);
// niell_mapping of a satellite above the horizon, from the site terms and
// the sine of its elevation: the same values to the bit.
double niell_site_mapping(const niell_site_t& site, double sinel, double* mapfw);

// Normalised continued fraction (1 + a/(1 + b/(1 + c))) / (s + a/(s + b/(s + c)))
// with s = sin(el).
double nmf_fraction(double el, double a, double b, double c);

// Linear interpolation of a coefficient tabulated at latitudes 15, 30, 45,
// 60 and 75 degrees; lat is the absolute latitude in degrees, held constant
// outside the table.
double interp_lat15(const double* coef, double lat);

// Linear interpolation of 19 values tabulated every 5 degrees from 0 to 90
// at angle ang (degrees), held constant outside the table.
double interp_pcv5(double ang, const double* var);

// Splits line at blanks (the line is modified) and stores up to n numbers,
// read in millimetres, in v as metres; v[0..n-1] are cleared first. Reading
// stops at the first token that does not read entirely as a number. Returns
// how many values were stored.
int parse_pcv_values(char* line, int n, double* v);
