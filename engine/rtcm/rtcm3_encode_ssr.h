// RTCM 3 SSR encoding: orbit, clock, code bias, orbit and clock, URA and
// high-rate clock corrections (1057-1068, 1240-1263) and phase biases
// (messages 11-14, the numbers the decoder reads: GLONASS, Galileo, QZSS,
// BeiDou) from the control's `ssr` records whose `updated` flag is set.
// The flags are not cleared.
//
// A message holds the satellites, in satellite-number order, that fit one
// frame (1023 payload bytes) and the satellite-count field; the satellites
// left over are traced, and the count field of the message tells a caller
// how many were sent, so that it can send the rest in a further message.
#pragma once

struct rtcmctr_t;

// Orbit, clock, code bias, orbit and clock, URA, high-rate clock; phase bias.
// 1 when a message was built (also one without satellites), 0 for a system
// without that message.
int encode_ssr1(rtcmctr_t* rtcm, int sys, int sync);
int encode_ssr2(rtcmctr_t* rtcm, int sys, int sync);
int encode_ssr3(rtcmctr_t* rtcm, int sys, int sync);
int encode_ssr4(rtcmctr_t* rtcm, int sys, int sync);
int encode_ssr5(rtcmctr_t* rtcm, int sys, int sync);
int encode_ssr6(rtcmctr_t* rtcm, int sys, int sync);
int encode_ssr7(rtcmctr_t* rtcm, int sys, int sync);

// Writes the header of SSR kind 1..7 and returns the bit position after it,
// or 0 for a system without that kind (GPS and SBAS phase bias).
int encode_ssr_head(int kind, rtcmctr_t* rtcm, int sys, int nsat, int sync, int iod, double udint,
                    int refd, int provid, int solid);
