// Tidal displacement of a site: solid Earth tide (sun and moon), ocean tide
// loading from BLQ parameters and the pole tide from earth-rotation values.
// The displacement is an ECEF vector (m) to add to the site position.
#pragma once

#include "common/gnsstime.h"
#include "geo/station.h"

// Bits of the option mask of tidedisp.
constexpr int TIDE_SOLID = 1;             // solid Earth tide
constexpr int TIDE_OCEAN_LOADING = 2;     // ocean tide loading (needs BLQ parameters)
constexpr int TIDE_POLE = 4;              // pole tide (needs earth-rotation values)
constexpr int TIDE_REMOVE_PERMANENT = 8;  // take the permanent part out of the solid tide

// Displacement dr (ECEF, m) at UTC time tutc of the site rr (ECEF, m).
// erp (optional) gives the earth-rotation values; without values from it UT1
// is taken as UTC and no pole tide is added. odisp (optional) holds the
// ocean-loading parameters of the site in the layout of read_blq_station.
void tidedisp(gnsstime_t tutc, const double* rr, int opt, const erptable_t* erp,
              const double* odisp, double* dr);

// Solid Earth tide (ECEF, m) from the ECEF positions of sun and moon, the site
// latitude/longitude pos (rad), its ECEF-to-ENU matrix E (column-major) and
// the Greenwich mean sidereal time (rad).
void tide_solid(const double* rsun, const double* rmoon, const double* pos, const double* E,
                double gmst, int opt, double* dr);

// Tide raised by one body of gravitational constant GMp (m^3/s^2) at ECEF
// position rp, for the site of up unit vector eu and latitude/longitude pos.
void tide_pl(const double* eu, const double* rp, double GMp, const double* pos, double* dr);

// Ocean-loading displacement {east, north, up} (m) at UT1 time tut.
void tide_oload(gnsstime_t tut, const double* odisp, double* denu);

// Pole-tide displacement {east, north, up} (m) at UT1 time tut from the
// earth-rotation values erpv = {pole x, pole y (rad), UT1-UTC, LOD}.
void tide_pole(gnsstime_t tut, const double* pos, const double* erpv, double* denu);

// Conventional mean pole {x, y} (milliarcseconds) at UT1 time tut.
void mean_pole_position(gnsstime_t tut, double* xp_bar, double* yp_bar);
