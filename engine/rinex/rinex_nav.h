// RINEX navigation and clock bodies: broadcast ephemerides of every system
// (versions 2 and 3, mixed files record by record) into the navigation data
// set, satellite clock records of RINEX clock files into its precise-clock
// epochs, and the accuracy-index conversions of the broadcast records.
//
// Every reader here starts on a stream positioned after the header, which
// readrnxh has read (it also stores the ionosphere, UTC and leap-second
// values of the header).
#pragma once

#include <cstdio>

#include "common/gnsstime.h"
#include "nav/navdata.h"

// Record kinds delivered by readrnxnavb.
constexpr int RNX_NAV_KEPLER = 0;   // kepleph_t: GPS, Galileo, QZSS, BeiDou, NavIC
constexpr int RNX_NAV_GLONASS = 1;  // gloeph_t
constexpr int RNX_NAV_SBAS = 2;     // sbaseph_t

// Growth steps of the arrays the readers append to.
constexpr int RNX_NAV_GROWTH = 1024;  // ephemerides
constexpr int RNX_CLK_GROWTH = 1024;  // clock epochs

// The navigation body of a file whose header says `version`. `sys` is the
// system of the file (RINEX 2: the file type's system; RINEX 3 records carry
// their own). Appends every decoded record to eph, geph or seph (growing by
// RNX_NAV_GROWTH). 1 when the set holds at least one broadcast ephemeris
// afterwards (earlier files count), 0 when none, when nav is null, when an
// array cannot grow (that array is then emptied) or when the file is of
// version 4 or later, whose record layouts this reader does not decode.
int readrnxnav(FILE* fp, const char* opt, double version, int sys, navdata_t* nav);

// One navigation record. `kind` receives RNX_NAV_KEPLER/GLONASS/SBAS and the
// matching output record is filled. 1 decoded, 0 read but not decoded (system
// masked out by "-SYS=", bad time of clock, satellite outside the engine's
// numbering, incomplete record), -1 at the end of the stream. A record cut
// short by the first line of the next one is dropped with a trace and the
// stream is left at that line, so the next record is read whole.
int readrnxnavb(FILE* fp, const char* opt, double version, int sys, int* kind, kepleph_t* eph,
                gloeph_t* geph, sbaseph_t* seph);

// Record decoders over the values v[0..] of one record (the three values of
// the first line after the time of clock, then four per continuation line).
// 1 decoded, 0 when the satellite is not of the decoder's systems.
//
// QZSS `fit`: the file's fit-interval flag (0: two hours, 1: longer) is kept
// as 1 and 2; qzss_fit_from_rinex / qzss_fit_to_rinex below are the one place
// of that mapping, for this reader and for any writer of the record.
int decode_eph(double version, int sat, gnsstime_t toc, const double* v, kepleph_t* eph);
int decode_geph(double version, int sat, gnsstime_t toc, const double* v, gloeph_t* geph);
int decode_seph(double version, int sat, gnsstime_t toc, const double* v, sbaseph_t* seph);

double qzss_fit_from_rinex(double flag);  // 0 -> 1, anything else -> 2
double qzss_fit_to_rinex(double fit);     // 1 -> 0, anything else -> 1

// The satellite clock ("AS") records of a clock body into nav->pclk, one
// epoch per distinct time in file order, tagged with `index`. 1 when the set
// holds clock epochs afterwards, 0 when none or nav is null, -1 when the
// epochs cannot grow (they are then freed).
int readrnxclk(FILE* fp, const char* opt, int index, navdata_t* nav);

// Sorts the clock epochs by time and file index and merges epochs of the same
// time: satellites with a non-zero bias in a later epoch overwrite the kept
// one. The array is shrunk to the kept count.
void combpclk(navdata_t* nav);

// Accuracy conversions (metres <-> broadcast index).
int ura_to_index(double metres);     // GPS URA table, 15 above 6144 m
int sisa_to_index(double metres);    // Galileo SISA, 255 when outside 0..6 m
double index_to_ura(int index);      // 8192 m for indexes outside 0..14
double index_to_sisa(int index);     // -1 for indexes outside 0..125

// Text helpers of the navigation and clock readers.
// True when the first `width` characters (or the whole shorter line) are blanks.
bool rnx_blank_prefix(const char* line, int width);
// A file value as int32, truncated toward zero; clamped to the int32 range,
// 0 for a value that is not a number.
int rnx_value_to_int(double value);
// Parses the six calendar numbers of the field line[start .. start+width) as
// a time; 1 when they form a real calendar time (rnx_calendar_to_time), else
// 0 and *t unchanged.
int rnx_parse_time(const char* line, int start, int width, gnsstime_t* t);
