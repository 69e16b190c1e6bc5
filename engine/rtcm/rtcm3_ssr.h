// RTCM 3 State Space Representation messages: orbit, clock, code bias,
// combined orbit and clock, URA and high-rate clock corrections for GPS,
// GLONASS, Galileo, QZSS, SBAS and BeiDou (1057-1068, 1240-1263), and the
// phase-bias messages 11-14 (GLONASS, Galileo, QZSS, BeiDou in this order;
// GPS and SBAS phase biases have no message number here). They fill the
// per-satellite `ssr` records of the control.
//
// The epoch of a message is resolved against the control's `time` (see
// rtcm3_obs.h: a zero `time` falls back to the operating-system clock, so a
// caller decoding recorded corrections sets `time` near the data first).
// BeiDou epochs are read as GPS time of week without an offset.
#pragma once

#include <cstdint>

struct rtcmctr_t;

// Update interval (s) of the 4-bit update-interval indicator 0..15.
extern const double ssr_update_intervals[16];

// Message numbers and satellite-block field widths of a system's SSR
// messages, the one table of both the decoders and the encoders.
struct ssr_system_t {
    int sys;         // system bit
    int first;       // orbit message; clock, code bias, orbit and clock, URA and
                     // high-rate clock follow it in this order
    int phase_bias;  // phase-bias message, 0 none
    int id_bits;     // satellite id
    int prn_offset;  // added to the satellite id
    int iode_bits;   // issue of data of an orbit block
    int crc_bits;    // IOD CRC of an orbit block, 0 none
};

// Entry of a system bit; null for a system without SSR messages.
const ssr_system_t* ssr_system(int sys);
// Entry and kind of an SSR message number: 1 orbit, 2 clock, 3 code bias,
// 4 orbit and clock, 5 URA, 6 high-rate clock, 7 phase bias. Null (kind
// untouched) for any other number.
const ssr_system_t* ssr_message_system(int number, int* kind);

// Headers. Each reads the epoch (setting the control's `time`), the update
// interval, the multiple-message bit, the SSR issue of data and the
// satellite count, and writes the bit position of the first satellite block
// to `hsize`. They return the satellite count, or -1 when the frame is shorter
// than the header or the system has no such message.
// Orbit and combined orbit-and-clock messages (with the reference datum).
int decode_ssr1_head(rtcmctr_t* rtcm, int sys, int* sync, int* iod, double* udint, int* refd,
                     int* hsize);
// Clock, code-bias, URA and high-rate clock messages.
int decode_ssr2_head(rtcmctr_t* rtcm, int sys, int* sync, int* iod, double* udint, int* hsize);
// Phase-bias messages (the two consistency indicators are read, not used).
int decode_ssr7_head(rtcmctr_t* rtcm, int sys, int* sync, int* iod, double* udint, int* dispe,
                     int* mw, int* hsize);

// Message decoders for the system bit `sys`. Results: 10 when the
// multiple-message bit is 0, else 0; the phase-bias decoder returns 20
// whatever the bit; -1 on a header error. Satellites with an invalid number
// and bias modes outside the system's table are traced and skipped; a block
// that does not fit the frame ends the message with what was stored so far.
// Every kind but the phase bias sets `updated` of the satellites it stores.
int decode_ssr_orbit(rtcmctr_t* rtcm, int sys);
int decode_ssr_clock(rtcmctr_t* rtcm, int sys);
int decode_ssr_codebias(rtcmctr_t* rtcm, int sys);
int decode_ssr_orbclk(rtcmctr_t* rtcm, int sys);
int decode_ssr_ura(rtcmctr_t* rtcm, int sys);
int decode_ssr_hrclock(rtcmctr_t* rtcm, int sys);
int decode_ssr_phasebias(rtcmctr_t* rtcm, int sys);

// Observation code (common/satellites.h) of an SSR signal and tracking-mode
// indicator of a system; 0 when the mode is outside the system's table.
uint8_t ssr_bias_mode_code(int sys, int mode);
