// QZSS LEX messages: logged-message files (text), conversion of binary LEX
// frame files into that text form, the satellite state from a LEX ephemeris
// and the ionospheric delay from the LEX polynomial.
//
// Decoding messages into the navigation data (ephemerides, ionosphere and the
// embedded RTCM SSR corrections) needs the RTCM 3 parser and lives with it:
// rtcm/lex_messages.h.
#pragma once

#include <cstdint>
#include <cstdio>

#include "common/gnsstime.h"
#include "nav/navdata.h"

constexpr int LEX_MSG_BYTES = 212;       // data bits after the 49-bit header, 1695 bits used
constexpr int LEX_FRAME_BYTES = 250;     // one binary frame (2000 bits)
constexpr int LEX_FRAME_HEADER = 24;     // receiver header before each frame when present
constexpr uint32_t LEX_PREAMBLE = 0x1ACFFC1Du;
constexpr double LEX_EPH_MAX_AGE = 360.0;  // s, age limit of a LEX ephemeris

// One logged LEX message.
struct lexframe_t {
    int32_t prn;                  // transmitting satellite
    int32_t type;                 // LEX message type
    int32_t alert;                // alert flag
    uint8_t msg[LEX_MSG_BYTES];   // data bits after the header, most significant bit first
};

// Growable list of logged messages in file order (first capacity 1024,
// doubled when full).
struct lexframes_t {
    int32_t n;                    // messages in use
    int32_t nmax;                 // capacity of data
    lexframe_t* data;             // heap array owned by the list
};

// Frees the messages of a list (count and capacity 0). Safe on a zero-filled list.
void lexframes_free(lexframes_t* list);

// URA value (m) of a LEX accuracy index: the table for 0..15, 9.65 beyond.
double lex_ura_value(int ura);

// Appends the messages of one log file (name ending ".lex" or ".LEX", no
// wildcards) to `list`; `prn` non-zero keeps only that satellite's messages.
// Malformed lines are traced and skipped. 1 when the file was read; 0 when the
// name is not a LEX log, the file cannot be opened, or the list cannot grow
// (the list is then emptied).
int lexreadmsg(const char* path, int prn, lexframes_t* list);

// Writes one log line: "PRN TYPE ALERT : " and the 212 bytes in hexadecimal.
void lexoutmsg(FILE* fp, const lexframe_t* msg);

// Converts a binary frame file (250-byte frames, 274 with `header` set) into a
// log file; `type` non-zero keeps only frames of that message type. Frames
// with a wrong preamble are skipped. 1 when converted, 0 when a file cannot
// be opened.
int lexconvbin(int type, int header, const char* infile, const char* outfile);

// Satellite state from the LEX ephemeris of `sat` at `time`: position and
// velocity rs[6], clock bias and drift dts[2], variance (the URA value in
// metres, as the LEX model defines it). 1 on success; 0 when there is no
// record or it is older or newer than 360 s.
int lexsatpos(gnsstime_t time, int sat, const navdata_t* nav, double* rs, double* dts,
              double* var);

// Ionospheric delay (m) on the first frequency from the LEX polynomial for a
// receiver at geodetic `pos` (lat, lon rad, height m) and a satellite at
// `azel` (rad). 1 on success (zero delay below -100 m height or at or below
// the horizon); 0 when the time is outside the polynomial's validity span.
int lexioncorr(gnsstime_t time, const navdata_t* nav, const double* pos, const double* azel,
               double* delay, double* var);
