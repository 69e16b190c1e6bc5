// Antenna phase-centre models: one calibration per record (receiver antenna
// type or satellite antenna), kept in a growable set in file order.
#pragma once

#include <cstdint>

#include "common/gnsstime.h"

constexpr int ANT_TYPE_LEN = 64;   // capacity of the type and code texts
constexpr int ANT_NUM_FREQ = 3;    // frequency slots 0, 1, 2
constexpr int ANT_NUM_VAR = 19;    // receiver: zenith 0, 5, ..., 90 deg; satellite: nadir 0, 1, ..., 18 deg

// One antenna calibration.
struct antpcv_t {
    int32_t sat;                   // satellite number for a satellite antenna, 0 for a receiver antenna
    char type[ANT_TYPE_LEN];       // antenna type, NUL-terminated
    char code[ANT_TYPE_LEN];       // serial number or satellite code
    gnsstime_t ts;                 // valid from (zero time: no lower bound)
    gnsstime_t te;                 // valid until (zero time: no upper bound)
    double off[ANT_NUM_FREQ][3];   // phase-centre offset per slot (m): satellite x, y, z; receiver east, north, up
    double var[ANT_NUM_FREQ][ANT_NUM_VAR];  // phase-centre variation per slot (m)
};

// Growable set of calibrations; zero-filled by its owner.
struct antpcvset_t {
    int32_t n;      // records in use
    int32_t nmax;   // capacity of pcv
    antpcv_t* pcv;  // heap array owned by the set
};
