// RTCM 3 encoding: the frame builder, the message dispatcher, the field
// writers and rounding shared by every encoder, the legacy observation
// messages (GPS/SBAS 1001-1004, GLONASS 1009-1012), the station messages
// (1005-1008, 1033) and the broadcast-ephemeris messages (1019, 1020, 1042,
// 63, 1044, 1045, 1046). MSM encoding is in rtcm3_encode_msm.h, SSR encoding
// in rtcm3_encode_ssr.h.
//
// Every encoder writes its payload into the control's buffer from bit 24 on
// (the bits before are the frame head written by gen_rtcm3) and leaves
// `bit_count` after its last field. No encoder writes past the largest
// payload a frame can carry (1023 bytes): a message that would not fit is
// refused (result 0) or, for SSR, sent with the satellites that fit.
#pragma once

#include <cstdint>

#include "common/gnsstime.h"
#include "common/observations.h"

struct rtcmctr_t;

constexpr int RTCM3_PAYLOAD_START = 24;        // bit of the message number
constexpr int RTCM3_MAX_PAYLOAD_BYTES = 1023;  // the 10-bit length field
constexpr int RTCM3_PAYLOAD_END = RTCM3_PAYLOAD_START + RTCM3_MAX_PAYLOAD_BYTES * 8;
constexpr int RTCM3_LEGACY_MAX_SAT = 31;  // 5-bit satellite count

// Builds one whole frame (preamble, length, payload, CRC-24Q) of message
// `type` in the control's buffer. 1 when the first `byte_count` bytes of
// `buffer` hold the frame; 0 when the message is not encoded or too long
// (frame state cleared). Input fed to the same control afterwards starts a
// new frame search, so the generated frame must be taken out first.
int gen_rtcm3(rtcmctr_t* rtcm, int type, int sync);

// Encodes the payload of message `type`; 1 when built (and counted in
// count_rtcm3), 0 when the number is not encoded here or the encoder
// declined. `sync`: more messages of the same epoch follow.
int encode_rtcm3(rtcmctr_t* rtcm, int type, int sync);

// Field writers of the station messages.
// 38-bit signed field: floor(value / 64) in 32 bits, then the 6-bit rest.
void write_bits_38(uint8_t* buff, int pos, double value);
// One sign bit (1 negative), then |value| in width - 1 bits.
void write_bits_sign_magnitude(uint8_t* buff, int pos, int width, double value);

// Rounding of every encoder: floor(x + 0.5). Values outside the 64-bit range
// (and NaN) are clamped, so a field always receives defined low bits.
int64_t rtcm3_round(double x);

// Legacy observation header: message number, station id, epoch, flags and
// the satellite count. Returns the bit position after it; the epoch residual
// (s, time minus the epoch sent) goes to *residual.
int encode_head(int type, rtcmctr_t* rtcm, int sys, int sync, int nsat, double* residual);

// GLONASS frequency-channel code (channel + 7) of a satellite from the
// ephemeris entry of its slot when that entry names the satellite; -1 else.
int glo_fcn_code(const rtcmctr_t* rtcm, int sat);

// Phase minus range in cycles with whole 1500-cycle ambiguities removed:
// the result lies in [-750, 750).
double phase_code_diff_cycles(double phase, double range);

// Whole seconds of lock of (satellite, slot 0..5) at the record's time; the
// lock start restarts when unset or at a loss of lock (bit 0 of lli).
int lock_time_seconds(rtcmctr_t* rtcm, const satobs_t* obs, int slot);
// The same in seconds with their fraction.
double lock_time_exact(rtcmctr_t* rtcm, const satobs_t* obs, int slot, int slip);
// 7-bit lock-time indicator of the legacy messages.
int legacy_lock_indicator(int seconds);

// Fields of one satellite block of the legacy messages.
struct legacy_obs_fields_t {
    int sat_id;        // satellite id (SBAS: PRN - 80)
    int code1;         // L1 code indicator
    int code2;         // L2 code indicator
    int fcn;           // GLONASS frequency channel field (channel + 7, 0 unknown)
    uint32_t pr1;      // modulo pseudorange (0.02 m)
    int amb;           // pseudorange ambiguity (modulo units)
    int32_t ppr1;      // L1 phase-range minus pseudorange (0.5 mm)
    int32_t pr21;      // L2 minus L1 pseudorange (0.02 m)
    int32_t ppr2;      // L2 phase-range minus L1 pseudorange (0.5 mm)
    int lock1, lock2;  // lock-time indicators
    int cnr1, cnr2;    // CNR (0.25 dB-Hz)
};
void legacy_obs_fields_gps(rtcmctr_t* rtcm, const satobs_t* obs, double residual,
                           legacy_obs_fields_t* f);
void legacy_obs_fields_glo(rtcmctr_t* rtcm, const satobs_t* obs, double residual,
                           legacy_obs_fields_t* f);

// Message encoders: 1 when built, 0 when declined.
int encode_type1001(rtcmctr_t* rtcm, int sync);
int encode_type1002(rtcmctr_t* rtcm, int sync);
int encode_type1003(rtcmctr_t* rtcm, int sync);
int encode_type1004(rtcmctr_t* rtcm, int sync);
int encode_type1005(rtcmctr_t* rtcm, int sync);
int encode_type1006(rtcmctr_t* rtcm, int sync);
int encode_type1007(rtcmctr_t* rtcm, int sync);
int encode_type1008(rtcmctr_t* rtcm, int sync);
int encode_msg1009(rtcmctr_t* rtcm, int sync);
int encode_type1010(rtcmctr_t* rtcm, int sync);
int encode_type1011(rtcmctr_t* rtcm, int sync);
int encode_type1012(rtcmctr_t* rtcm, int sync);
int encode_type1019(rtcmctr_t* rtcm, int sync);
int encode_type1020(rtcmctr_t* rtcm, int sync);
int encode_type1033(rtcmctr_t* rtcm, int sync);
int encode_type1042(rtcmctr_t* rtcm, int sync);
int encode_type63(rtcmctr_t* rtcm, int sync);
int encode_type1044(rtcmctr_t* rtcm, int sync);
int encode_type1045(rtcmctr_t* rtcm, int sync);
int encode_type1046(rtcmctr_t* rtcm, int sync);

// A bounded field writer over the control's buffer: fields that would pass
// RTCM3_PAYLOAD_END are not written and mark the writer as overflowed.
struct rtcm3_writer_t {
    uint8_t* buff;
    int pos;
    bool overflow;
    bool room(int len);
    void u(int len, uint32_t value);
    void s(int len, int64_t value);  // two's complement, low bits of value
    void sm(int len, double value);  // sign-magnitude of a value already scaled
};
rtcm3_writer_t rtcm3_writer(rtcmctr_t* rtcm);
// Ends a message: sets bit_count when everything fitted and returns 1;
// otherwise traces, clears bit_count and returns 0.
int rtcm3_finish(rtcmctr_t* rtcm, const rtcm3_writer_t& w, const char* name);
