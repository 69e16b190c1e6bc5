// RTCM 3 decoding: the dispatcher with message counting and the station-id
// check, the field readers shared by the message decoders, and the station,
// antenna and text messages (1005-1008, 1029, 1033) with the messages that
// are recognised but not decoded.
#pragma once

#include <cstdint>

#include "common/trace.h"  // VEXAL_PRINTF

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

// Bits of the frame a decoder may read: frame_length x 8, bounded by the
// frame buffer, so that no field read below it leaves the buffer whatever
// frame_length holds.
int64_t rtcm3_frame_bits(const rtcmctr_t* rtcm);

// With describe_messages set, appends printf-style text to last_message
// while it has room; otherwise does nothing.
void rtcm3_describe(rtcmctr_t* rtcm, const char* format, ...) VEXAL_PRINTF(2, 3);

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
