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

// Reads one antenna file and appends its records to the set: ANTEX when the
// extension after the last '.' is exactly ".atx" or ".ATX", else the NGS
// calibration format. 1 when records were read, 0 when the file cannot be
// opened or holds no usable record. Malformed records are skipped with a
// level-2 trace. The set's array is allocated with malloc/realloc: its owner
// releases it with free().
int readpcv(const char* path, antpcvset_t* set);
int readantex(const char* path, antpcvset_t* set);
int read_ngs_pcv(const char* path, antpcvset_t* set);

// Appends a copy of the record; the capacity grows by 256 records. On
// allocation failure the set is emptied (level-1 trace).
void addpcv(const antpcv_t* pcv, antpcvset_t* set);

// The record to use: for sat > 0 the first satellite record valid at time;
// for sat = 0 the first record whose antenna and radome words equal those of
// type ("ANTENNA RADOME"), else the first with the antenna word alone (level-2
// trace). Null when none matches or type is empty.
const antpcv_t* searchpcv(int sat, const char* type, gnsstime_t time, const antpcvset_t* set);

// Receiver antenna correction per frequency slot (m, added to the modelled
// range) for the reference-point offset del {east, north, up} (m) and the
// direction azel {azimuth, elevation} (rad); opt non-zero adds the variation.
void antmodel(const antpcv_t* pcv, const double* del, const double* azel, int opt, double* dant);

// Satellite antenna variation per frequency slot (m) at a nadir angle (rad).
void antmodel_s(const antpcv_t* pcv, double nadir, double* dant);
