// RINEX stream control record: one RINEX file read as a stream, epoch by
// epoch or ephemeris by ephemeris, and the makers of RINEX output file-name
// templates.
#pragma once

#include <cstdint>
#include <cstdio>

#include "common/gnsstime.h"
#include "common/observations.h"
#include "common/paths.h"
#include "nav/navdata.h"
#include "rinex/rinex_header.h"
#include "rinex/rinex_obs.h"

namespace daravo {
class TimeAdjuster;
}

// Per-satellite ephemeris arrays of the stream record.
constexpr int RNX_STREAM_NEPH = MAX_SAT;  // eph: index satellite number - 1
constexpr int RNX_STREAM_NGEPH = 27;      // geph: index GLONASS slot - 1
constexpr int RNX_STREAM_NSEPH = NUM_SAT_SBS;  // seph: index SBAS PRN - 120
constexpr int RNX_STREAM_OPT_LEN = 256;   // option text with its terminating zero

// State of one RINEX file read as a stream. Large: hold it in heap or static
// storage. Start from a zero-filled record (`new rnxctr_t()`, calloc, a
// static) or one released with free_rnxctr.
struct rnxctr_t {
    gnsstime_t time;           // last epoch delivered (its first record's time) or ephemeris
                               // (GLONASS, SBAS: frame time; others: transmission time)
    double version;            // RINEX version of the header
    char file_type;            // file type letter of the header
    int32_t systems;           // system mask of the header
    int32_t time_system;       // time-system code of the header (RNX_TSYS_*)
    rnx_obstypes_t obs_types;  // observation-type table
    // Records of the last epoch delivered (buffer of RNX_EPOCH_BUFFER records);
    // first_time and last_time hold the header's times of first and last
    // observation.
    obsset_t obs;
    // Latest ephemeris per satellite (eph RNX_STREAM_NEPH, geph RNX_STREAM_NGEPH,
    // seph RNX_STREAM_NSEPH records), with the header's ionosphere, UTC and
    // leap-second values.
    navdata_t nav;
    stainfo_t station;         // from the header and header lines inside the body
    int32_t last_eph_sat;      // satellite of the last ephemeris delivered; 0 after open
    char options[RNX_STREAM_OPT_LEN];  // receiver option text
    daravo::TimeAdjuster* time_adjuster;  // owned; null unless options hold "-TADJ="
};

// Clears the record and creates its buffers (blank records: ephemeris iode
// and iodc -1) and, when the options hold "-TADJ=", its time adjuster. 1
// ready; 0 when memory runs out or the adjuster cannot be made (the record is
// then freed).
int init_rnxctr(rnxctr_t* rnx, const char* opt);

// Releases the time adjuster and the buffers; counts become 0. Safe on a
// freed or zero-filled record.
void free_rnxctr(rnxctr_t* rnx);

// Reads the header of the stream. 1 when a header of a supported type
// ("ONGLJHC") was read; 0 otherwise (also for navigation files of version 4
// and later, whose records this reader does not decode).
int open_rnxctr(rnxctr_t* rnx, FILE* fp);

// Reads the next element of the stream: 1 an observation epoch is in obs; 2
// an ephemeris was stored (last_eph_sat names it); 0 nothing delivered
// (skipped record, event epoch, a file type without stream data); -2 end of
// the stream.
int input_rnxctr(rnxctr_t* rnx, FILE* fp);

// Output file-name templates, in this order of the name set.
constexpr int RNX_OUT_OBS = 0;   // observation
constexpr int RNX_OUT_NAV = 1;   // navigation
constexpr int RNX_OUT_GNAV = 2;  // GLONASS navigation
constexpr int RNX_OUT_HNAV = 3;  // SBAS navigation
constexpr int RNX_OUT_QNAV = 4;  // QZSS navigation
constexpr int RNX_OUT_LNAV = 5;  // Galileo navigation
constexpr int RNX_OUT_CNAV = 6;  // BeiDou navigation
constexpr int RNX_OUT_INAV = 7;  // NavIC navigation
constexpr int RNX_OUT_BASE = 8;  // the name without a type part
constexpr int RNX_OUT_NAMES = 9;

// Fills the nine templates (with the keywords "%r", "%Y", "%y", "%n", "%h",
// "%M" for expand_path_keywords). Versions below 3.02 get the short RINEX 2
// names, 3.02 and above the long RINEX 3 names.
void set_rnx_out_names(double version, int sys, char names[RNX_OUT_NAMES][MAX_PATH_LEN]);
void set_rnx3_out_names(double version, int sys, char names[RNX_OUT_NAMES][MAX_PATH_LEN]);
void set_rnx2_out_names(double version, int sys, char names[RNX_OUT_NAMES][MAX_PATH_LEN]);
