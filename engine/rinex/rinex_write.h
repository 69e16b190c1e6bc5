// RINEX writing: observation files of versions 2 and 3 (header, epochs with
// their time-mark event records) and navigation files (version 2 per system,
// version 3 per system or mixed: headers, Keplerian, GLONASS and SBAS
// records), written line by line into an open text stream that the caller
// owns. The labels and column layouts are the ones the readers of this area
// (rinex_header.h, rinex_obs.h, rinex_nav.h) decode.
//
// Versions written: 2.10, 2.11 and 3.00 to 3.05, each to its definition
// (and checked against it by testing/truth/rinex2_columns.py and
// rinex3_columns.py). Any other version (2.12, 4.00, ...) is refused by
// every writer with a level-1 trace and nothing is written.
//
// Every writer returns 1 when its lines were written and 0 when writing
// failed (the stream's error flag is set), when its arguments are unusable
// or when the record does not belong to it. Nothing is read or written
// beyond the arrays of the records passed in: counts outside the tables are
// refused, texts are written with bounded widths, and the text helpers take
// the size of their output buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "common/gnsstime.h"
#include "common/observations.h"
#include "common/satellites.h"
#include "nav/navdata.h"
#include "rinex/rinex_header.h"

constexpr int RNXOUT_TEXT_LEN = 64;        // text fields of rnxoutopt_t, with the terminator
constexpr int RNXOUT_COMMENTS = 10;        // comment lines of a header
constexpr int RNXOUT_MAX_EPOCH_SATS = 64;  // satellites written per observation epoch
constexpr size_t RNX_SAT_ID_SIZE = 4;      // "G 5" and its terminator
constexpr size_t RNX_DATE_SIZE = 20;       // "20250101 000000 UTC" and its terminator

// Options of the writers; the caller fills and owns the record. A zero-filled
// record is a valid start: no code masked, no comments, no satellite
// excluded. System rows (code_mask, obs_types, obs_type_count) are in the
// order of RNX_SYS_* (G R E J S C I).
struct rnxoutopt_t {
    double interval;  // s; INTERVAL is written when positive
    double version;   // 2.99 or less: version 2 layouts
    int32_t systems;  // system mask (SYS_GPS ...)
    // Per system row and observation code (index code - 1) one character; '0'
    // keeps that code out of the output.
    char code_mask[RNX_NUM_SYS][MAX_OBSCODE];
    char program[RNXOUT_TEXT_LEN];  // 20 characters are written
    char run_by[RNXOUT_TEXT_LEN];   // 20
    char marker_name[RNXOUT_TEXT_LEN];    // 60
    char marker_number[RNXOUT_TEXT_LEN];  // 20
    char marker_type[RNXOUT_TEXT_LEN];    // 20 (version 3 only)
    char observer[RNXOUT_TEXT_LEN];       // 20
    char agency[RNXOUT_TEXT_LEN];         // 40
    char receiver[3][RNXOUT_TEXT_LEN];    // number, type, version; 20 each
    char antenna[3][RNXOUT_TEXT_LEN];     // number, type, (unused); 20 each
    double approx_position[3];            // ECEF (m)
    double antenna_delta[3];              // height, east, north (m)
    char comments[RNXOUT_COMMENTS][RNXOUT_TEXT_LEN];  // 60 written; empty ones skipped
    uint8_t excluded_sats[MAX_SAT];  // by satellite number - 1; non-zero leaves it out of epochs
    int32_t write_iono;              // navigation header: ionosphere parameters
    int32_t write_time_corr;         // navigation header: UTC parameters
    int32_t write_leap_seconds;      // navigation header: leap seconds
    gnsstime_t time_first;           // TIME OF FIRST OBS (GPS time)
    gnsstime_t time_last;            // TIME OF LAST OBS (GPS time)
    // Observation types: "C1", "L2" for version 2 (row 0 serves every
    // system), "C1C" for version 3. A text need not end with a terminator.
    char obs_types[RNX_NUM_SYS][RNX_MAX_OBSTYPE][4];
    int32_t obs_type_count[RNX_NUM_SYS];  // 0..RNX_MAX_OBSTYPE; other counts are refused
    int32_t time_mark_mode;               // 2: no event records for invalid time marks
};

// What observation epochs left out of a file, summed over the calls of
// outrnxobsb that are given the record (the caller clears it for a file).
// A value is one pseudorange, phase, Doppler or signal strength of a slot of
// a record; values of systems outside `systems` and of excluded satellites
// are the caller's choice and not counted.
struct rnxoutcount_t {
    // Every value of the records given that the file's lines do not carry:
    // of a system or signal the version does not define, without a type of
    // the options, a second value of a signal that one column cannot hold,
    // too wide for its field, of a record without phase and pseudorange, of
    // a satellite beyond the 64 of an epoch, or replaced in a merge.
    int64_t values_left_out;
    // Of those: values of satellites of systems the version does not define
    // (RINEX 2: QZSS, BeiDou, NavIC).
    int64_t undefined_system_values;
    // Records left out for holding no phase and no pseudorange (their
    // Doppler and signal-strength values are among values_left_out).
    int64_t empty_records;
    // Satellites given twice in one epoch, written on one line.
    int64_t merged_records;
    // Of values_left_out: values of the earlier record of such a satellite
    // that the later record replaced by a different value.
    int64_t replaced_values;
};

// ---- Observation files ----

// Observation header; nav (may be null) gives the GLONASS channels of
// version 3.02 and later. A version 3 that does not define every system and
// type of the options (NavIC before 3.03; QZSS and BeiDou before 3.01;
// BeiDou bands 1, 5 and 8 and GLONASS bands 4 and 6 before 3.04) is raised
// to the oldest that does, with a level-2 trace; outrnxobsb follows the
// header. A version 2 file holds only the systems and types its version
// defines (GPS bands 1, 2, 5; GLONASS 1, 2; SBAS 1, 5; Galileo 1, 5, 6, 7,
// 8; kinds C, L, D, S, and P for GPS and GLONASS): the others (QZSS,
// BeiDou, NavIC; types such as C3 or L1C) are left out of the header and of
// every epoch, named by one level-2 trace here; outrnxobsb counts their
// values. A header field whose value does not fit its columns (an INTERVAL
// of 1e6 s or more) is left out with a level-2 trace.
int outrnxobsh(FILE* fp, const rnxoutopt_t* opt, const navdata_t* nav);

// One observation epoch of n >= 1 records (time and event time are taken from
// the first), with flag 5 marking a time mark in the first record's
// event_time (written before the epoch when it is not later than the epoch,
// after the data otherwise) and `invalid_marks` event records for invalid
// time marks before the epoch. A satellite given by two records is written
// on one line: the later record's non-empty values over the earlier's
// (level-2 trace). At most RNXOUT_MAX_EPOCH_SATS satellites are written;
// records of systems outside `systems`, excluded satellites, records without
// phase and pseudorange and systems without types are left out. What is left
// out is added to *count when it is given. 0 (nothing written) when n < 1 or
// obs is null.
int outrnxobsb(FILE* fp, const rnxoutopt_t* opt, const satobs_t* obs, int n, int flag,
               int invalid_marks, rnxoutcount_t* count = nullptr);

// ---- Navigation files ----

// GPS (version 2) or GNSS (version 3, system text from `systems`) header with
// the ionosphere, UTC and leap-second lines that the switches select. The
// version is raised as for observation headers where it lacks a system;
// a value that does not fit its columns leaves its line out (trace). A
// version 2 file holds GPS alone: other systems of `systems` are named by a
// level-2 trace and their records are not written into it.
int outrnxnavh(FILE* fp, const rnxoutopt_t* opt, const navdata_t* nav);
// Headers of single-system files: GLONASS, SBAS, Galileo, QZSS, BeiDou,
// NavIC. Version 2 has files of GLONASS and SBAS only: the others refuse a
// version 2 (level-1 trace, nothing written).
int outrnxgnavh(FILE* fp, const rnxoutopt_t* opt);
int outrnxhnavh(FILE* fp, const rnxoutopt_t* opt);
int outrnxlnavh(FILE* fp, const rnxoutopt_t* opt);
int outrnxqnavh(FILE* fp, const rnxoutopt_t* opt);
int outrnxcnavh(FILE* fp, const rnxoutopt_t* opt);
int outrnxinavh(FILE* fp, const rnxoutopt_t* opt);

// Records. 0 without output when the satellite is not of the writer's
// systems (Keplerian: GPS, Galileo, QZSS, BeiDou, NavIC), its system is not
// in `systems`, version 2 has no file of its system (Keplerian: GPS only),
// or the record has no time (no toc or toe; GLONASS no toe, as the entries
// of a stream that gave only frequency channels; SBAS no t0; level-2
// trace). Values are written as the record holds them: the transmission
// time as the instant read (0.9999e9, RINEX's "not known", only without
// one), URA and SISA as the nominal value of the record's index
// (index_to_ura, index_to_sisa), the SBAS IODN as kept. The GLONASS frame
// time is the UTC time of day in version 2 and of the week (tk + nd*86400)
// in version 3, as each version defines it. QZSS fit flags go through
// qzss_fit_to_rinex (rinex_nav.h).
int outrnxknavb(FILE* fp, const rnxoutopt_t* opt, const kepleph_t* eph);
int outrnxgnavb(FILE* fp, const rnxoutopt_t* opt, const gloeph_t* geph);
int outrnxhnavb(FILE* fp, const rnxoutopt_t* opt, const sbaseph_t* seph);

// ---- Field helpers ----

// "G%2d", "R%2d", "E%2d", "J%2d" (PRN - 192), "S%2d" (PRN - 100), "C%2d",
// "I%2d" into id of `size` bytes (at least RNX_SAT_ID_SIZE). 1 written; 0 for
// a satellite without a system or a buffer too small (id then empty when it
// has room for the terminator).
int rnx_sat_id(int sat, char* id, size_t size);

// The current UTC date and time as "YYYYMMDD HHMMSS UTC" into out of `size`
// bytes (at least RNX_DATE_SIZE); 0 when the buffer is too small.
int rnx_date_now(char* out, size_t size);

// One navigation value of 19 characters: blank, sign, ".", 12 digits and a
// four-character exponent (1.5 is "  .150000000000E+01"). A value whose
// digits would round up to 13 is written with the next exponent; a value
// that is not finite is written as 0.
int outrnxfloat(FILE* fp, double value);

// One observation field of 16 characters: the value "%14.3f" (14 blanks for 0
// or a magnitude of 1e9 or more), the loss-of-lock digit (lli AND 7, blank
// when lli < 0 or that is 0) and the quality as one hex digit (blank unless
// 1..15).
int outrnxobsval(FILE* fp, double value, int lli, int quality);

// The first slot 0..5 of the record's codes that carries the observation type
// (version 2: two-character types; version 3: three-character types), -1
// none. code_mask is the system's row (MAX_OBSCODE characters, may be null);
// codes whose character is '0' are passed over.
int rnx_obstype_slot(double version, int sys, const uint8_t* codes, const char* type,
                     const char* code_mask);

// 1 when an observation code (of a record's slot) carries the type, by the
// rules of rnx_obstype_slot; 0 otherwise.
int rnx_obstype_slot_matches(double version, int sys, uint8_t code, const char* type, const char* code_mask);

// Version 3 matching of a code to a type's band and attribute ("1C", "2X"):
// equal texts, or attribute 'X' with the same band and a tracking mode that
// the system's combined signal covers.
int rnx_code_matches_type(int sys, uint8_t code, const char* band_attribute);

// True when every phase and pseudorange of the record is within 1e-4 of 0.
bool obs_values_empty(const satobs_t* obs);
