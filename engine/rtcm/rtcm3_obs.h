// RTCM 3 legacy observation messages (GPS 1001-1004, GLONASS 1009-1012) and
// the routines the other RTCM 3 decoders share with them: epoch-time
// resolution, the observation record of a satellite, lock-time and phase
// continuity, SNR codes, the GLONASS channel table and the ambiguity modulus
// of the messages that carry no ambiguity (1003, 1011).
//
// Time resolution: the messages carry only a time of week (GPS) or a time of
// day (GLONASS); the full time is taken nearest to the control's `time`. When
// that time is still zero the operating-system clock (UTC converted to GPS
// time) is used as the reference, so a caller that decodes recorded data sets
// `time` to a time near the data first (the post-processing driver and the
// tests do).
#pragma once

#include <cstdint>

#include "common/gnsstime.h"
#include "common/observations.h"
#include "nav/navdata.h"

struct rtcmctr_t;

// Header of 1001-1004: station id, GPS epoch, multiple-message flag and
// satellite count. Returns the count (satellite data from bit 88) or -1.
int decode_head1001(rtcmctr_t* rtcm, int* sync);
// Header of 1009-1012 (GLONASS epoch in milliseconds of the day); satellite
// data from bit 85. Returns the count or -1.
int decode_head1009(rtcmctr_t* rtcm, int* sync);

// Message decoders; each returns a result code of decode_rtcm3.
int decode_msg1001(rtcmctr_t* rtcm);
int decode_msg1002(rtcmctr_t* rtcm);
int decode_msg1003(rtcmctr_t* rtcm);
int decode_msg1004(rtcmctr_t* rtcm);
int decode_msg1009(rtcmctr_t* rtcm);
int decode_msg1010(rtcmctr_t* rtcm);
int decode_msg1011(rtcmctr_t* rtcm);
int decode_msg1012(rtcmctr_t* rtcm);

// Empties the epoch buffer when a new epoch starts: the last epoch was
// complete, or the buffered records belong to another time than the
// control's `time`.
void start_epoch_if_new(rtcmctr_t* rtcm);

// Index of the satellite's record at `time` in the epoch buffer. A missing
// satellite gets a new record (time, satellite, every slot's P, L, D, code,
// LLI and SNR cleared) while fewer than 64 records (and the buffer's
// capacity) are in use; -1 when the buffer is full or has no storage.
int obs_slot_for_sat(obsset_t* obs, gnsstime_t time, int sat);

// Keeps a phase-range (cycles) continuous across the wrap of the 20-bit
// phase-range difference: a value more than 750 cycles below (above) the
// last one of the satellite and slot is raised (lowered) by 1500 cycles.
// Stores and returns the value. slot is 0..5.
double align_legacy_phase(rtcmctr_t* rtcm, int sat, int slot, double cycles);

// 1 when the lock-time indicator shows a loss of lock against the last one
// of the satellite and slot (smaller, or zero twice), else 0. legacy selects
// the table of the legacy messages (1) or of the MSM messages (0).
int detect_lock_loss(rtcmctr_t* rtcm, int sat, int slot, int lock, int legacy);

// SNR code in units of 0.25 dB-Hz: 0 for values <= 0 or >= 255.5.
int snr_from_dbhz(double dbhz);

// Full epoch time from seconds of the GPS week / seconds of the GLONASS
// (Moscow) day, nearest to the control's `time`; see the note at the top.
void resolve_time_of_week(rtcmctr_t* rtcm, double tow);
void resolve_glo_time_of_day(rtcmctr_t* rtcm, double tod);

// Records satellite number and frequency channel k in the GLONASS ephemeris
// entry of the slot (1-based; slots outside the array are ignored).
void set_glo_channel(navdata_t* nav, int slot, int sat, int k);

// Whole number of range units (GPS: 1 light-millisecond, GLONASS: 2) of the
// range from the reference station to the satellite, from the station
// position and the broadcast ephemerides; 0 when unknown.
int get_amb_modulus(rtcmctr_t* rtcm, int sys, int sat);
