// NORAD two-line element sets: the TLE file reader (two-line and three-line
// forms, line checksums), satellite names from a name file, and satellite
// positions from the near-Earth SGP4 model rotated into the earth-fixed frame.
//
// The records are plain: a tleset_t owner holds one by value, zero-filled
// ({0, 0, nullptr}), and empties it by releasing `data` with the C heap's
// free() and setting both counts to 0. tlerec_t holds no pointers, so sets are
// copied record for record.
#pragma once

#include <cstdint>

#include "common/gnsstime.h"
#include "geo/station.h"

constexpr int TLE_TEXT_NAME = 32;  // name and alias buffers (31 characters kept)
constexpr int TLE_TEXT_ID = 16;    // catalog number and designator buffers
constexpr int TLE_FIRST_CAPACITY = 1024;

// One element set, as read from its two lines.
struct tlerec_t {
    char name[TLE_TEXT_NAME];    // from a name line or the name file
    char alias[TLE_TEXT_NAME];   // cleared after each set
    char satno[TLE_TEXT_ID];     // catalog number (line 1, trailing blanks removed)
    char satclass;               // classification
    char desig[TLE_TEXT_ID];     // international designator (trailing blanks removed)
    gnsstime_t epoch;            // epoch, UTC
    double ndot;                 // first derivative of the mean motion, as written
    double nddot;                // second derivative of the mean motion
    double bstar;                // drag term B* (1/earth radii)
    int32_t etype;               // ephemeris type
    int32_t eleno;               // element set number
    double inc;                  // inclination (deg)
    double raan;                 // right ascension of the ascending node (deg)
    double ecc;                  // eccentricity
    double argp;                 // argument of perigee (deg)
    double manom;                // mean anomaly (deg)
    double mmotion;              // mean motion (revolutions per day)
    int32_t revno;               // revolution number at the epoch
};

// Growable set of element sets on the C heap (malloc/realloc); after loading
// it is sorted by name (byte-wise) for look-up by bisection.
struct tleset_t {
    int32_t n;        // sets in use
    int32_t nmax;     // capacity of data
    tlerec_t* data;   // sets
};

// Appends the element sets of a TLE file to the set and sorts it by name.
// 1 when read; 0 when the file cannot be opened (level-2 trace "tle file open
// error: <path>") or the set cannot grow (the set is then emptied).
int tle_load_file(const char* path, tleset_t* tle);

// Names element sets from a satellite-name file: each line "name number
// [designator]" names the first set whose catalog number equals the number's
// first five characters or whose designator equals the given designator. The
// set is sorted by name again. 1, or 0 when the file cannot be opened.
int tle_load_names(const char* path, tleset_t* tle);

// Earth-fixed position (m) and velocity (m/s) of a satellite at GPS time
// `time` into rs[6]. The set is found by `name` (bisection), else by the
// first set whose catalog number equals `satno` or whose designator equals
// `desig`. `erp` (may be null) gives the pole and UT1-UTC. 1 with the state;
// 0 without a set (level-4 trace "no tle data: ...") or when the orbit has
// decayed out of the model at that time (level-2 trace).
int tle_sat_position(gnsstime_t time, const char* name, const char* satno, const char* desig,
                     const tleset_t* tle, const erptable_t* erp, double* rs);

// True when the line has at least 69 characters and column 68 holds the sum
// of the digits of columns 0..67 (each '-' counting 1) modulo 10.
bool tle_line_checksum_ok(const char* line);

// Near-Earth SGP4: position (m) and velocity (m/s) in the true-equator,
// mean-equinox frame `tsince` minutes after the set's epoch into rs[6].
// 1 with the state; 0 (rs untouched) when the elements cannot be propagated:
// eccentricity outside [0, 1) or mean motion not above 0 at the epoch, or an
// orbit decayed out of the model (eccentricity at or above 1 or below -0.001,
// semi-major axis below 0.95 earth radii, negative semi-latus rectum).
int sgp4_propagate(double tsince, const tlerec_t* tle, double* rs);
