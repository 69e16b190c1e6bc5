// SBAS (RTCA DO-229) messages and corrections: message logs read into a
// time-ordered list, raw 250-bit messages checked with CRC-24Q, messages
// decoded into the SBAS correction state of a navigation data set (PRN mask,
// fast and long-term satellite corrections, ionospheric grid, geostationary
// ephemerides), and that state applied: satellite position and clock
// corrections with their variance and the ionospheric delay at a receiver.
// The SBAS troposphere model (sbstropcorr) lives in nav/sbas_trop.h.
//
// Geodetic positions are {latitude, longitude (rad), height (m)}; azimuth and
// elevation are in radians.
#pragma once

#include <cstdint>
#include <cstdio>

#include "common/gnsstime.h"
#include "nav/navdata.h"
#include "nav/sbas_trop.h"

constexpr int SBAS_MSG_BYTES = 29;       // 226 message bits, the last byte keeps its top two bits
constexpr int SBAS_FRAMES_FIRST = 1024;  // first capacity of a message list
// Geostationary ephemeris layout of navdata_t::seph: entry PRN - 120 holds
// a satellite's latest ephemeris, the entry NUM_SAT_SBS further the one
// before it.
constexpr int SBAS_SEPH_ENTRIES = 2 * NUM_SAT_SBS;

// One logged SBAS message.
struct sbasframe_t {
    int32_t week;                 // GPS week
    int32_t tow;                  // seconds of week, to the nearest whole second
    int32_t prn;                  // transmitting satellite
    uint8_t msg[SBAS_MSG_BYTES];  // bits 0..225 (preamble first, most significant bit first)
};

// Growable message list. `msgs` is a malloc block owned by the list: release
// it with free() and set the counts to 0 (the capacity starts at 1024 and
// doubles).
struct sbasframes_t {
    int32_t n = 0, nmax = 0;
    sbasframe_t* msgs = nullptr;
};

// Reads the SBAS message logs named by `path` (wildcards allowed, at most
// 1024 files; only names ending ".sbs", ".SBS", ".ems" or ".EMS" are read)
// and appends their messages to `sbs`, then sorts the list by week, time of
// week and PRN. `sel` non-zero keeps only messages of that PRN. Returns the
// list count; 0 (list emptied) when the list cannot grow.
int sbsreadmsg(const char* path, int sel, sbasframes_t* sbs);
// The same, keeping only messages within [ts, te] (a zero time is unlimited).
int sbsreadmsgt(const char* path, int sel, gnsstime_t ts, gnsstime_t te, sbasframes_t* sbs);

// Reads one log file into `sbs` (unsorted). Lines in the layouts written by
// sbsoutmsg, the EMS layout, NovAtel "#RAWWAASFRAMEA" and "$FRMA" are
// taken; other lines are skipped. 1 when read, 0 when the file cannot be
// opened, -1 when the list cannot grow (the list is then freed and emptied).
int readmsgs(const char* file, int sel, gnsstime_t ts, gnsstime_t te, sbasframes_t* sbs);

// Writes one message as a log line: "%4d %6d %3d %2d : " (week, time of
// week, PRN, message type), then the 29 bytes in hexadecimal.
void sbsoutmsg(FILE* fp, const sbasframe_t* msg);

// Builds `msg` from one raw 250-bit message received at `time` from `prn`.
// words[0..6] hold bits 0..223 (most significant bit first) and words[7] the
// last 26 bits right-aligned: bits 224..225 in its bits 25..24, the 24 CRC
// bits in its low 24 bits. 1 when the CRC-24Q matches; 0 when it does not or
// the time is zero.
int sbsdecodemsg(gnsstime_t time, int prn, const uint32_t* words, sbasframe_t* msg);

// Decodes one message into the SBAS correction state of `nav` (sbssat,
// sbsion and, for geostationary ephemerides, the SBAS_SEPH_ENTRIES seph layout:
// entry PRN - 120 the latest record, PRN - 120 + NUM_SAT_SBS the one before). Returns the message
// type (types without a decoder change nothing), or -1 when the message was
// refused (issue-of-data mismatch, bad band, unknown satellite) or its week
// is 0.
int sbsupdatecorr(const sbasframe_t* msg, navdata_t* nav);

// Applies the long-term and fast corrections of satellite `sat` at `time` to
// the position rs[0..2] and clock bias dts[0]; var gets the variance of the
// fast correction (m^2). 1 when both corrections exist (an SBAS satellite
// without long-term correction takes a zero one); 0 otherwise, with rs and
// dts untouched.
int sbssatcorr(gnsstime_t time, int sat, const navdata_t* nav, double* rs, double* dts,
               double* var);

// Vertical ionospheric grid interpolated at the pierce point (shell 350 km)
// of the line of sight and mapped to slant: delay (m, L1) and its variance
// (m^2). 1 on success (delay 0 below -100 m height or with the satellite not
// above the horizon); 0 when fewer than three usable grid points surround
// the pierce point.
int sbsioncorr(gnsstime_t time, const navdata_t* nav, const double* pos, const double* azel,
               double* delay, double* var);
