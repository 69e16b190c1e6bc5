// RTCM 3 broadcast ephemeris messages: 1019 GPS, 1020 GLONASS, 1042 (and 63)
// BeiDou, 1044 QZSS, 1045 Galileo F/NAV, 1046 Galileo I/NAV. Each decoder
// returns 2 (stored; last_eph_sat names the satellite), 0 (repeat, or dropped
// by "-GALINAV"/"-GALFNAV") or -1 (length or satellite number).
//
// Week numbers of 10 (GPS, QZSS) and 13 bits (BeiDou) are resolved to the
// full week nearest the control's `time`; while that is zero, nearest the
// operating-system clock.
#pragma once

struct rtcmctr_t;

int decode_type1019(rtcmctr_t* rtcm);
int decode_type1020(rtcmctr_t* rtcm);
int decode_type1042(rtcmctr_t* rtcm);
int decode_type1044(rtcmctr_t* rtcm);
int decode_type1045(rtcmctr_t* rtcm);
int decode_type1046(rtcmctr_t* rtcm);
