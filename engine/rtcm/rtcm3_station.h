// RTCM 3 decoding: the dispatcher with message counting and the station-id
// check, the field readers shared by the message decoders, and the station,
// antenna and text messages (1005-1008, 1029, 1033) with the messages that
// are recognised but not decoded.
#pragma once

#include <cstdint>

#include "common/gnsstime.h"
#include "common/observations.h"

struct rtcmctr_t;

// Decodes the CRC-checked frame in rtcm->buffer (frame_length bytes from the
// preamble) and returns a status code (rtcm_control.h). Unknown messages
// give 0. A non-negative result sets last_msg_type and counts the message.
// Time: the messages carry times of week or of day, resolved near the
// control's `time`. Only with "-RT_INP" in the options (live streams) is that
// time taken from the system clock before each message; recorded data are
// decoded without it, with `time` set near the data by the caller.
int decode_rtcm3(rtcmctr_t* rtcm);

// Station-id check of every station-bound message: 1 accept, 0 reject.
int check_station_id(rtcmctr_t* rtcm, uint32_t station_id);

// 38-bit signed field: 32-bit two's-complement upper part x 64 plus the
// following 6-bit unsigned lower part.
double read_bits_s38(const uint8_t* buff, int pos);
// Sign bit (1 negative) followed by len - 1 bits of magnitude.
double read_bits_sign_magnitude(const uint8_t* buff, int pos, int len);

// Station, antenna and text messages.
int decode_msg1005(rtcmctr_t* rtcm);
int decode_msg1006(rtcmctr_t* rtcm);
int decode_msg1007(rtcmctr_t* rtcm);
int decode_msg1008(rtcmctr_t* rtcm);
int decode_msg1029(rtcmctr_t* rtcm);
int decode_msg1033(rtcmctr_t* rtcm);
int ignore_msg1013(rtcmctr_t* rtcm);
int unsupported_msg1030(rtcmctr_t* rtcm);
int unsupported_msg1031(rtcmctr_t* rtcm);
int unsupported_msg1032(rtcmctr_t* rtcm);
int unsupported_msg1034(rtcmctr_t* rtcm);
int unsupported_msg1035(rtcmctr_t* rtcm);
int unsupported_msg1037(rtcmctr_t* rtcm);
int unsupported_msg1038(rtcmctr_t* rtcm);
int unsupported_msg1039(rtcmctr_t* rtcm);
int unsupported_msg1230(rtcmctr_t* rtcm);

// ---------------------------------------------------------------------------
// Decoders the dispatcher hands frames to, defined beside their messages
// (rtcm3_obs.cpp, rtcm3_eph.cpp, rtcm3_msm.cpp, rtcm3_ssr.cpp). Each takes
// the control record (and the system bit where stated) and returns a status
// code. `sys` is a system bit of common/satellites.h.

// Legacy observations (GPS 1001-1004, GLONASS 1009-1012).
int decode_msg1001(rtcmctr_t* rtcm);
int decode_msg1002(rtcmctr_t* rtcm);
int decode_msg1003(rtcmctr_t* rtcm);
int decode_msg1004(rtcmctr_t* rtcm);
int decode_msg1009(rtcmctr_t* rtcm);
int decode_msg1010(rtcmctr_t* rtcm);
int decode_msg1011(rtcmctr_t* rtcm);
int decode_msg1012(rtcmctr_t* rtcm);

// Broadcast ephemerides (63 is decoded as 1042).
int decode_type1019(rtcmctr_t* rtcm);
int decode_type1020(rtcmctr_t* rtcm);
int decode_type1042(rtcmctr_t* rtcm);
int decode_type1044(rtcmctr_t* rtcm);
int decode_type1045(rtcmctr_t* rtcm);
int decode_type1046(rtcmctr_t* rtcm);

// MSM1-MSM3 (header only) and MSM4-MSM7.
int decode_msm_head_only(rtcmctr_t* rtcm, int sys);
int decode_msm4_obs(rtcmctr_t* rtcm, int sys);
int decode_msm5_obs(rtcmctr_t* rtcm, int sys);
int decode_msm6_obs(rtcmctr_t* rtcm, int sys);
int decode_msm7_obs(rtcmctr_t* rtcm, int sys);

// SSR (orbit, clock, code bias, orbit and clock, URA, high-rate clock,
// phase bias).
int decode_ssr_orbit(rtcmctr_t* rtcm, int sys);
int decode_ssr_clock(rtcmctr_t* rtcm, int sys);
int decode_ssr_codebias(rtcmctr_t* rtcm, int sys);
int decode_ssr_orbclk(rtcmctr_t* rtcm, int sys);
int decode_ssr_ura(rtcmctr_t* rtcm, int sys);
int decode_ssr_hrclock(rtcmctr_t* rtcm, int sys);
int decode_ssr_phasebias(rtcmctr_t* rtcm, int sys);

// Observation lookup shared by the RTCM 2 and RTCM 3 observation decoders
// (rtcm3_obs.cpp): index of the satellite's record in obs, appending a
// cleared record with time t when absent; -1 when the set is full.
int obs_slot_for_sat(obsset_t* obs, gnsstime_t t, int sat);
