// RTCM 2 decoding: one complete frame collected by input_rtcm2 (header of
// two words, then the data words, 24 data bits each) into the control
// record: differential corrections (1, 9), station position (3), GPS time
// (14), special text (16), GPS ephemeris (17), carrier phase and
// pseudorange (18, 19) and antenna offsets (22).
#pragma once

struct rtcmctr_t;

// Decodes the frame in rtcm->buffer; returns a status code (rtcm_control.h).
// The 10-bit GPS weeks of messages 14 and 17 are taken as the full week
// nearest the control's `time` (the system clock only while it is unset).
int decode_rtcm2(rtcmctr_t* rtcm);

int decode_type1(rtcmctr_t* rtcm);   // types 1 and 9
int decode_type3(rtcmctr_t* rtcm);
int decode_type14(rtcmctr_t* rtcm);
int decode_type16(rtcmctr_t* rtcm);
int decode_type17(rtcmctr_t* rtcm);
int decode_type18(rtcmctr_t* rtcm);
int decode_type19(rtcmctr_t* rtcm);
int decode_type22(rtcmctr_t* rtcm);

// Places a Z-count (seconds within the hour) in the hour nearest the
// control's time and sets that time. A control whose time is still unset
// takes the system clock (GPS time) as its reference: callers that need a
// reproducible result set rtcm->time first.
void resolve_zcount_hour(rtcmctr_t* rtcm, double zcount);
