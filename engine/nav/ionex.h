// IONEX TEC maps: reading global ionosphere maps (with the satellite code
// biases of their auxiliary section) into the navigation set, and the slant
// ionospheric delay on the first GPS frequency interpolated from them.
//
// Geodetic positions are {latitude (rad), longitude (rad), height (m)},
// directions {azimuth, elevation} (rad); times are those of the maps.
#pragma once

#include "common/gnsstime.h"
#include "nav/navdata.h"

constexpr double IONEX_TECU_L1 = 0.16237244751199473;      // m of L1 delay per TECU (40.3e16/f1^2)
constexpr double IONEX_TECU_L1_SQ = 0.026364811711035482;  // its square
constexpr double IONEX_VAR_NOMAP = 900.0;                  // m^2: variance without a map
constexpr double IONEX_MSLM_ALPHA = 0.9782;                // modified single-layer mapping factor

// Option bits of iontec and iondelay.
constexpr int IONEX_OPT_ROTATE = 1;  // rotate the pierce-point longitude with the earth
constexpr int IONEX_OPT_MSLM = 2;    // modified single-layer mapping function

// Reads the IONEX files the path names (wildcards allowed; gzip and other
// compressed files are read through a private uncompressed copy). With
// keep = 0 the maps already in nav->tec are released first. Maps are sorted
// by time; of two maps of the same epoch the one read later stays. Then
// nav->cbias[s][0] (P1-P2, m) of every satellite is set from the files'
// differential code biases, 0 where none gives one. A map that is not closed
// by its end label, or has no valid epoch, is dropped with a level-2 trace.
// Returns the number of maps read from the files (0 when none).
int readtec(const char* path, navdata_t* nav, int keep);

// Slant L1 ionospheric delay (m) and its variance (m^2) at `time` for the
// receiver at pos looking along azel, interpolated in time between the two
// maps around `time`. 1 with a value; 0 when the time is outside the maps or
// the maps cover no pierce point. Below the horizon or 1000 m under the
// ellipsoid the delay is 0 with variance 900 m^2 (result 1).
int iontec(gnsstime_t time, const navdata_t* nav, const double* pos, const double* azel, int opt,
           double* delay, double* var);

// The delay and variance from one map (summed over its shell heights).
int iondelay(gnsstime_t time, const tecgrid_t* tec, const double* pos, const double* azel, int opt,
             double* delay, double* var);

// Vertical TEC and its RMS (TECU) at the pierce point posp {lat, lon} (rad)
// on height index k of the map. 1 with a value, 0 without.
int interptec(const tecgrid_t* tec, int k, const double* posp, double* value, double* rms);

// True when the path names IONEX maps: by name (".??i"/".??I" short names,
// ".inx"/".INX" long names, also behind a ".gz", ".Z", ".z" or ".zip"
// suffix) or, failing that, by content (the first header line is an "IONEX
// VERSION / TYPE" line). A wildcard path is true when one of its files is.
bool is_ionex_file(const char* path);
