// RINEX headers: version, file type and system, the end of the header, and
// the labels that carry data: the station description (stainfo_t), the
// observation-type table, the header times of an observation set and the
// ionosphere, UTC, leap-second, GLONASS-channel and wide-lane-bias values of
// the navigation data set.
//
// Positions in a line are 0-based character offsets; the label is the text
// from offset 60 on and is found by substring search.
#pragma once

#include <cstdint>
#include <cstdio>

#include "common/gnsstime.h"
#include "common/observations.h"
#include "nav/navdata.h"

// Lines are read up to this many characters; the rest of a longer line is
// passed over. A line buffer needs RNX_MAX_LINE + 1 bytes.
constexpr int RNX_MAX_LINE = 1027;

// Observation-type table: one row per system in the order of RNX_SYS_*; each
// row holds RNX_MAX_OBSTYPE entries of a 3-character RINEX 3 type and its
// terminating zero. A row ends at its first empty entry, so at most
// RNX_MAX_OBSTYPE - 1 types are stored per system.
constexpr int RNX_NUM_SYS = 7;
constexpr int RNX_MAX_OBSTYPE = 64;
constexpr int RNX_SYS_GPS = 0;
constexpr int RNX_SYS_GLO = 1;
constexpr int RNX_SYS_GAL = 2;
constexpr int RNX_SYS_QZS = 3;
constexpr int RNX_SYS_SBS = 4;
constexpr int RNX_SYS_CMP = 5;
constexpr int RNX_SYS_IRN = 6;
typedef char rnx_obstypes_t[RNX_NUM_SYS][RNX_MAX_OBSTYPE][4];

// Time-system codes of a file.
constexpr int RNX_TSYS_GPS = 0;
constexpr int RNX_TSYS_UTC = 1;  // a GLONASS file without a time-system name
constexpr int RNX_TSYS_GLO = 2;  // "GLO": epochs stated in UTC
constexpr int RNX_TSYS_GAL = 3;
constexpr int RNX_TSYS_QZS = 4;
constexpr int RNX_TSYS_BDS = 5;  // "BDT": GPS time minus 14 s
constexpr int RNX_TSYS_IRN = 6;

// Description of a station and its receiver, from a RINEX header or from the
// RTCM station messages. Text fields always end with a terminating zero.
struct stainfo_t {
    char marker_name[64];         // "MARKER NAME"
    char marker_number[64];       // "MARKER NUMBER"
    char observer[21];            // "OBSERVER / AGENCY", offsets 0..19
    char agency[41];              // "OBSERVER / AGENCY", offsets 20..59
    char antenna_descriptor[64];  // antenna type
    char antenna_serial[64];      // antenna serial number
    char receiver_type[64];
    char receiver_version[64];    // receiver firmware version
    char receiver_serial[64];
    int32_t antenna_setup_id;     // RTCM only
    int32_t itrf_year;            // RTCM only
    int32_t delta_kind;           // 0: antenna_delta is east, north, up; 1: X, Y, Z (ECEF)
    double approx_position[3];    // approximate marker position, ECEF (m)
    double antenna_delta[3];      // antenna delta (m), see delta_kind
    double antenna_height;        // RTCM only (m)
};

// Clears the record: empty texts, zero numbers.
void init_stainfo(stainfo_t* sta);

// Reads one line of at most RNX_MAX_LINE characters into `line` (without its
// line end; a longer line is cut and its rest passed over, up to
// RNX_MAX_LINE_SKIP bytes: what follows reads as further lines, so that one
// line costs a bounded read). The length, or -1 at the end of the stream.
// *taken, where given, receives the bytes taken from the stream, so that the
// line can be given back.
int rnx_read_line(FILE* fp, char* line, long* taken = nullptr);
constexpr long RNX_MAX_LINE_SKIP = 1L << 20;

// An observation body is read no further once this many bytes pass without
// an epoch line (an epoch record of 64 satellites takes some 64 KiB); the
// copy of a compressed file is refused at the same point, and the copy of
// any other RINEX file where this many bytes pass without a line of text.
constexpr long RNX_MAX_RECORD_GAP = 16L << 20;

// A header ends within this many lines (of any length) and bytes; the
// read of a file whose header does not stops there, so that a huge file of
// anything else is refused after a bounded read. Real headers hold a few
// hundred lines.
constexpr int RNX_MAX_HEADER_LINES = 20000;
constexpr long RNX_MAX_HEADER_BYTES = 4L << 20;

// Reads a header up to and including "END OF HEADER". `times` (may be null)
// receives the header's times of first and last observation in first_time
// and last_time. ver, type and sys are set from "RINEX VERSION / TYPE"
// (defaults 2.10, ' ', GPS); tsys is left as the caller set it unless the
// header names a time system. tobs must come zero-filled. nav and sta may be
// null. 1 when "END OF HEADER" was found, 0 when the stream ended first, the
// input is not RINEX or the header does not end within RNX_MAX_HEADER_LINES
// lines and RNX_MAX_HEADER_BYTES bytes (a level-2 trace says so).
int readrnxh(FILE* fp, obsset_t* times, double* ver, char* type, int* sys, int* tsys,
             rnx_obstypes_t tobs, navdata_t* nav, stainfo_t* sta);

// One observation-header line; may read continuation lines of a type list
// from the stream.
void decode_obsh(FILE* fp, const char* line, obsset_t* times, double ver, int* tsys,
                 rnx_obstypes_t tobs, navdata_t* nav, stainfo_t* sta);

// One header line of a navigation, GLONASS navigation or SBAS navigation file.
void decode_navh(const char* line, navdata_t* nav);
void decode_gnavh(const char* line, navdata_t* nav);
void decode_hnavh(const char* line, navdata_t* nav);

// RINEX 2 observation type (two characters) to the RINEX 3 type of a system
// (SYS_GPS ...) into `type` (4 bytes); three blanks when the system has no
// such signal.
void convcode(double ver, int sys, const char* rinex2_type, char* type);

// decode_obsh for the readers of this area: returns the number of further
// lines it read from the stream (continuation lines of a type list, and a
// header line that stood where a continuation was expected, which is decoded
// in its own right); *header_end becomes 1 when that line was
// "END OF HEADER".
int decode_obsh_lines(FILE* fp, const char* line, obsset_t* times, double ver, int* tsys,
                      rnx_obstypes_t tobs, navdata_t* nav, stainfo_t* sta, int* header_end);

// A time stated in the file's time system (RNX_TSYS_*) as GPS time: UTC and
// GLONASS time through the leap seconds, BeiDou time plus 14 s, the others
// unchanged.
gnsstime_t rnx_time_to_gps(gnsstime_t t, int tsys);

// Builds a time from six calendar numbers (year of two or four digits) when
// they form a real calendar time: year 1970..2099 (two digits: below 80 is
// 20xx), month 1..12, day 1..31, hour 0..23, minute 0..59, second 0..<60.
// 1 valid, 0 not (then *t is left unchanged).
int rnx_calendar_to_time(const double v[6], gnsstime_t* t);
