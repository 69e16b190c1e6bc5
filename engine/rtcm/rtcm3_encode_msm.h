// RTCM 3 Multiple Signal Message encoding (MSM1-MSM7) of GPS, GLONASS,
// Galileo, SBAS, QZSS and BeiDou from the control's epoch buffer: satellite,
// signal and cell masks, the rough per-satellite and fine per-cell parts of
// ranges, phases and rates, lock-time indicators and the per-slot carrier
// phase offsets kept in the control.
//
// Carrier-phase offsets are kept in `carrier_phase` in whole cycles, the unit
// of the legacy decoders' continuity values in the same member. A slot whose
// value is not a whole number of cycles is held by a decoder: its phase is
// sent without an offset and the value is left as it is.
//
// An MSM carries at most 64 cells. When the satellites and signals of one
// system need more, the signals carried by the fewest satellites (the
// higher signal id first among equals) are left out until the grid fits.
#pragma once

#include <cstdint>

struct rtcmctr_t;

constexpr int MSM_ENC_MAX_SAT = 64;
constexpr int MSM_ENC_MAX_SIG = 32;
constexpr int MSM_ENC_MAX_CELL = 64;

// Masks and values of one message, built on the encoder's stack.
struct msmcells_t {
    uint8_t sat_index[MSM_ENC_MAX_SAT];  // per satellite id - 1: 1-based position, 0 absent
    uint8_t sig_index[MSM_ENC_MAX_SIG];  // per signal id - 1: 1-based position, 0 absent
    uint8_t cell_index[MSM_ENC_MAX_SAT * MSM_ENC_MAX_SIG];  // per (sat pos, sig pos): cell number
    int nsat, nsig, ncell;
    // Per satellite position.
    double rough_range[MSM_ENC_MAX_SAT];  // m, a multiple of 1/1024 light-millisecond
    double rough_rate[MSM_ENC_MAX_SAT];   // m/s, whole
    int ext_info[MSM_ENC_MAX_SAT];
    bool has_range[MSM_ENC_MAX_SAT];
    // Per cell (cell number - 1).
    double fine_pr[MSM_ENC_MAX_CELL];    // m
    double fine_cp[MSM_ENC_MAX_CELL];    // m
    double fine_rate[MSM_ENC_MAX_CELL];  // m/s
    double lock_time[MSM_ENC_MAX_CELL];  // s
    int half_cycle[MSM_ENC_MAX_CELL];
    double cnr[MSM_ENC_MAX_CELL];  // dB-Hz
    bool has_pr[MSM_ENC_MAX_CELL], has_cp[MSM_ENC_MAX_CELL], has_rate[MSM_ENC_MAX_CELL];
};

// 1 when a message was built, 0 for a system outside the six.
int encode_msm1(rtcmctr_t* rtcm, int sys, int sync);
int encode_msm2(rtcmctr_t* rtcm, int sys, int sync);
int encode_msm3(rtcmctr_t* rtcm, int sys, int sync);
int encode_msm4(rtcmctr_t* rtcm, int sys, int sync);
int encode_msm5(rtcmctr_t* rtcm, int sys, int sync);
int encode_msm6(rtcmctr_t* rtcm, int sys, int sync);
int encode_msm7(rtcmctr_t* rtcm, int sys, int sync);

// Builds masks and values (the three steps below) and writes the header of
// MSM kind 1..7; returns the bit position after the cell mask, 0 for a
// system outside the six.
int msm_write_header(int kind, rtcmctr_t* rtcm, int sys, int sync, msmcells_t* m);

// The three steps: masks and cell numbers; rough satellite values; fine cell
// values (which keep the control's phase offsets and lock starts).
void msm_make_masks(const rtcmctr_t* rtcm, int sys, msmcells_t* m);
void msm_sat_rough_values(const rtcmctr_t* rtcm, int sys, msmcells_t* m);
void msm_sig_fine_values(rtcmctr_t* rtcm, int sys, msmcells_t* m);

// MSM satellite id (1..64) of a satellite number, 0 for another system.
int msm_sat_id(int sys, int sat);
// MSM signal id (1..32) of an observation code, 0 when the system's table
// has none. *freq receives the frequency index + 1 for the wavelength
// look-up (may be null).
int msm_signal_id(int sys, uint8_t code, int* freq);

// Lock-time indicators of a lock time t in seconds.
int msm_lock_indicator(double t);      // 4 bits
int msm_ext_lock_indicator(double t);  // 10 bits
