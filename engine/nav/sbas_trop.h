// Troposphere model of the SBAS standard (RTCA DO-229): zenith delays from
// latitude- and season-dependent meteorological averages, with its own
// mapping function and a fixed zenith uncertainty of 0.12 m.
#pragma once

#include "common/gnsstime.h"

// Meteorological parameters {pressure (hPa), temperature (K), water-vapour
// pressure (hPa), temperature lapse rate beta (K/m), water-vapour lapse rate
// lambda} at latitude lat (rad) and the day of year of time.
void sbas_trop_params(gnsstime_t time, double lat, double* met);

// Slant tropospheric delay (m) at the geodetic position pos {lat, lon (rad),
// height (m)} for the direction azel {azimuth, elevation} (rad); var gets its
// variance (m^2). Delay and variance are 0 outside -100..10000 m height or
// with the satellite not above the horizon. The zenith delays of the last
// position and time are kept and reused; calls from several threads are
// serialised.
double sbstropcorr(gnsstime_t time, const double* pos, const double* azel, double* var);
