// RTCM 3 Multiple Signal Messages MSM1-MSM7 of GPS, GLONASS, Galileo, SBAS,
// QZSS and BeiDou. MSM1-MSM3 give the epoch only; MSM4-MSM7 are decoded into
// pseudoranges, carrier phases, Dopplers (MSM5, MSM7), lock flags and signal
// strengths in the control's epoch buffer.
#pragma once

#include <cstdint>

#include "nav/navdata.h"

struct rtcmctr_t;

constexpr int MSM_MAX_SAT = 64;
constexpr int MSM_MAX_SIG = 32;
constexpr int MSM_MAX_CELL = 64;

struct msmhdr_t {
    uint8_t reserved;            // the 7 reserved bits after the issue of data
    uint8_t clock_steering;      // clock steering indicator
    uint8_t external_clock;      // external clock indicator
    uint8_t smoothing;           // divergence-free smoothing indicator
    uint8_t smoothing_interval;  // smoothing interval code
    uint8_t nsat;                // satellites in the mask
    uint8_t nsig;                // signals in the mask
    uint8_t sat_ids[MSM_MAX_SAT];      // satellite ids 1..64 in mask order
    uint8_t sig_ids[MSM_MAX_SIG];      // signal ids 1..32 in mask order
    uint8_t cell_mask[MSM_MAX_CELL];   // 0/1 per satellite x signal, satellite-major
};

// System bit of an MSM1-MSM7 message number (1071-1077 GPS, 1081-1087
// GLONASS, 1091-1097 Galileo, 1101-1107 SBAS, 1111-1117 QZSS, 1121-1127
// BeiDou); SYS_NONE for any other number.
int msm_message_system(int number);
// The number before a system's MSM1 (MSMn is this + n); 0 for a system
// without MSM.
int msm_message_base(int sys);

// Reads the MSM header of system `sys` (system bit). Returns the number of
// set cells and the bit position after the cell mask in *hsize, or -1.
int decode_head_msm(rtcmctr_t* rtcm, int sys, int* sync, int* iod, msmhdr_t* h, int* hsize);

// MSM1-MSM3: epoch and multiple-message flag only.
int decode_msm_head_only(rtcmctr_t* rtcm, int sys);
int decode_msm4_obs(rtcmctr_t* rtcm, int sys);
int decode_msm5_obs(rtcmctr_t* rtcm, int sys);
int decode_msm6_obs(rtcmctr_t* rtcm, int sys);
int decode_msm7_obs(rtcmctr_t* rtcm, int sys);

// Stores one message's observables. Per satellite: r rough range (m), rr
// rough phase-range rate (m/s, may be null), ex extended info (may be null).
// Per cell: pr fine pseudorange (m), cp fine phase-range (m), rrf fine rate
// (m/s, may be null), cnr (dB-Hz), lock indicator, half-cycle flag. Per-cell
// values below -1e12 are missing.
void put_msm_obs(rtcmctr_t* rtcm, int sys, const msmhdr_t* h, const double* r, const double* pr,
                 const double* cp, const double* rr, const double* rrf, const double* cnr,
                 const int* lock, const int* ex, const int* half);

// Observation code text ("1C", ...) of MSM signal id sig (1..32) of a
// system; "" for an id the system does not define.
const char* msm_signal_code_text(int sys, int sig);

// Slot 0-5 (or -1) of each of n signals from their codes and frequency
// indexes under the code priorities of the system and options.
void assign_msm_signal_slots(int sys, const uint8_t* code, const int* freq, int n,
                             const char* opt, int* slot);

// GLONASS carrier frequency (Hz) of a signal code on channel k (-7..6).
bool glo_signal_freq(uint8_t code, int k, double* freq);
// Carrier wavelength (m) of a signal of the satellite: BeiDou B1C (band 1)
// and B2a (band 5) by their own carriers, every other signal by the
// satellite's wavelength of frequency index `freq` (1-based; 0 unknown).
double msm_signal_wavelength(int sys, uint8_t code, int freq, int sat, const navdata_t* nav);
// True for the BeiDou signals that share no carrier with the B1I, B2I and B3I
// observation slots (B1C, B2a): they take the further slots.
bool msm_beidou_other_carrier(int sys, uint8_t code);
// Channel from MSM extended satellite info (present and <= 13).
bool glo_fcn_from_ext(const int* ex, int i, int* k);
// Channel of a GLONASS satellite from the ephemeris entry of its slot or the
// channel table of the navigation data.
bool lookup_glo_channel(const navdata_t* nav, int sat, int slot, int* k);
