// RINEX observation bodies (versions 2, 3 and 4): epoch lines, one
// satellite's values per line (or line group in version 2), the assignment
// of each signal of the file to a satobs_t slot by the code priorities, the
// receiver options "-SYS=" and the per-system phase shifts, loss-of-lock
// flags carried over epochs outside the time window, external events
// (epoch flag 5) as time marks on the next epoch, and the conversion of the
// file's time system to GPS time.
//
// Receiver option text (may be empty or null): "-SYS=" followed by system
// letters (G R E J S C I); "-GL1C=0.25" and the like ("-GL", "-RL", "-EL",
// "-JL", "-SL", "-CL", "-IL" for GPS, GLONASS, Galileo, QZSS, SBAS, BeiDou,
// NavIC, then a two-character code and a value in the unit of the
// observation) adds that value to every observation of the code; the
// code-priority options ("-GL1P") are read from the same text.
#pragma once

#include <cstdint>
#include <cstdio>

#include "common/gnsstime.h"
#include "common/observations.h"
#include "common/satellites.h"
#include "rinex/rinex_header.h"

// Records one epoch block can deliver: every satellite the engine numbers.
constexpr int RNX_MAX_EPOCH_OBS = MAX_SAT;

// Observation kinds of a type (its first character).
constexpr uint8_t RNX_KIND_CODE = 0;     // "C" pseudorange
constexpr uint8_t RNX_KIND_PHASE = 1;    // "L" carrier phase
constexpr uint8_t RNX_KIND_DOPPLER = 2;  // "D"
constexpr uint8_t RNX_KIND_SNR = 3;      // "S"

// Where each observation type of one system goes, in the order of the
// system's row of the observation-type table.
struct signal_index_t {
    int32_t n;                          // number of types
    int32_t freq[RNX_MAX_OBSTYPE];      // frequency number (BeiDou/Galileo remapped), 0 none
    int32_t slot[RNX_MAX_OBSTYPE];      // satobs_t slot 0..5, -1 none
    uint8_t priority[RNX_MAX_OBSTYPE];  // code priority 0..15
    uint8_t kind[RNX_MAX_OBSTYPE];      // RNX_KIND_*
    uint8_t code[RNX_MAX_OBSTYPE];      // observation code, 0 none
    double shift[RNX_MAX_OBSTYPE];      // added to every value of the type
};

// Reads the body of an observation file (the stream after readrnxh) into
// `obs`, records in file order with receiver index `rcv`. Epochs whose first
// record fails time_in_window(ts, te, tint) are dropped, their loss-of-lock
// flags kept for the satellite's next kept epoch. tsys is the header's
// time-system code; times are stored as GPS time. 1 when records were added,
// 0 when none were (or rcv is above 64, obs is null or memory for the epoch
// buffer is short), -1 when the set cannot grow (it is then emptied).
// Reading stops, with a refusal noted for the job (common/input_notes.h),
// where RNX_MAX_RECORD_GAP bytes pass without an epoch line; a file that
// ends inside an epoch record, and groups of kept epochs more than a day
// from the file's largest group (with their count and span), are noted as
// warnings.
int readrnxobs(FILE* fp, gnsstime_t ts, gnsstime_t te, double tint, const char* opt, int rcv,
               double ver, int* tsys, rnx_obstypes_t tobs, obsset_t* obs, stainfo_t* sta);

// Reads one epoch into data[0..RNX_MAX_EPOCH_OBS-1]: the number of records
// filled; 0 after an event epoch (flag 5, whose time is left in
// data[0].event_time) or an epoch without records; -1 at the end of the
// stream. Times are as the file states them (no time-system conversion).
// Header lines inside the body (flags 2, 3, 4) update tobs, tsys and sta.
int read_obs_epoch_block(FILE* fp, const char* opt, double ver, int* tsys, rnx_obstypes_t tobs,
                         int* flag, satobs_t* data, stainfo_t* sta);

// True when the line starts an epoch record (version 3: ">"; version 2:
// an epoch line's time and flag in their columns, or a blank time with
// flag 2 to 4).
bool rnx_obs_epoch_line(const char* line, int len, double ver);

// Decodes an epoch line (version 2: with the continuation lines of its
// satellite list, whose first RNX_MAX_EPOCH_OBS satellites go to sats).
// Returns the satellite or special-record count, 0 when the line is no valid
// epoch line (*flag then -1) or announces no records.
int decode_obsepoch(FILE* fp, const char* line, double ver, gnsstime_t* time, int* flag,
                    int* sats);

// Decodes one satellite's values (version 2: reading its continuation lines)
// into obs, whose time (and in version 2 sat) the caller has set; index holds
// the signal indexes of the seven systems in table-row order. 1 filled, 0
// when the line names no satellite or its system is not in mask.
int decode_obsdata(FILE* fp, const char* line, double ver, int mask, const signal_index_t* index,
                   satobs_t* obs);

// Signal index of one system (SYS_GPS ...) from its row of the
// observation-type table; opt (may be null) gives phase shifts and code
// priorities.
void rnx_build_obs_index(double ver, int sys, const char* opt, const char (*row)[4],
                         signal_index_t* index);

// System mask of the "-SYS=" option; all systems (255) without one.
int parse_sys_option(const char* opt);

// Appends a record, growing the set; keeps first_time and last_time.
// 1 added, -1 out of memory (the set is then emptied).
int addobsdata(obsset_t* obs, const satobs_t* data);
