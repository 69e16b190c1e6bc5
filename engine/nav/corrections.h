// Product and correction records held by the navigation data set and the
// RTCM control record: precise orbit, clock and fractional-cycle-bias epochs,
// SBAS corrections, QZSS LEX ephemerides and ionosphere, RTCM 2 differential
// corrections, state-space-representation corrections and IONEX TEC maps.
//
// All records are plain values that start zero-filled as members of a
// zero-filled container (create them with `{}` or calloc); a record whose
// satellite number, epoch or count is 0 is empty. Only tecgrid_t owns heap
// storage (`data`, `rms`, allocated per map by the IONEX reader).
#pragma once

#include <cstdint>

#include "common/gnsstime.h"
#include "common/satellites.h"

// ---------------------------------------------------------------- precise products

// One epoch of an SP3 orbit file. Per-satellite rows are indexed by satellite
// number - 1; the four columns are x, y, z (m, ECEF) and clock bias (s).
struct sp3epoch_t {
    gnsstime_t time;              // GPS time of the epoch
    int32_t index;                // order number of the source file within one read call (0 first)
    double pos[MAX_SAT][4];       // position (m) and clock (s); 0 means absent
    float std[MAX_SAT][4];        // standard deviations of pos (m, s)
    double vel[MAX_SAT][4];       // velocity (m/s) and clock rate (s/s)
    float vst[MAX_SAT][4];        // standard deviations of vel
    float cov[MAX_SAT][3];        // position covariance terms (left zero by the SP3 reader)
    float vco[MAX_SAT][3];        // velocity covariance terms (left zero by the SP3 reader)
};

// One epoch of precise satellite clocks (RINEX clock files).
struct clkepoch_t {
    gnsstime_t time;              // GPS time
    int32_t index;                // order number of the source file
    double clk[MAX_SAT];          // clock bias (s) per satellite; 0 means absent
    float std[MAX_SAT];           // its standard deviation (s)
};

// Fractional cycle biases valid over [ts, te].
struct fcbepoch_t {
    gnsstime_t ts, te;            // start and end of validity
    double bias[MAX_SAT][3];      // bias per satellite and frequency (cycles)
    double std[MAX_SAT][3];       // their standard deviations (cycles)
};

// ---------------------------------------------------------------- SBAS corrections

constexpr int SBAS_MAX_IGP_BAND = 11;   // ionospheric grid bands 0..10
constexpr int SBAS_MAX_IGP = 201;       // grid points per band

struct sbasfastcorr_t {
    gnsstime_t t0;                // time of the message
    double prc;                   // pseudorange correction (m)
    double rrc;                   // range-rate correction (m/s)
    double dt;                    // time between the last two corrections (s)
    int32_t iodf;                 // issue of data, fast corrections
    int16_t udre;                 // UDRE indicator + 1; 0 none
    int16_t ai;                   // degradation-factor indicator
};

struct sbaslongcorr_t {
    gnsstime_t t0;                // time of the message
    int32_t iode;                 // issue of data of the corrected ephemeris
    double dpos[3];               // position correction (m, ECEF)
    double dvel[3];               // velocity correction (m/s)
    double daf0;                  // clock offset correction (s)
    double daf1;                  // clock drift correction (s/s)
};

struct sbassatcorr_t {
    int32_t sat;                  // satellite number; 0 when the mask slot names none of ours
    sbasfastcorr_t fast;
    sbaslongcorr_t longterm;
};

// Satellite corrections under the current PRN mask.
struct sbascorrset_t {
    int32_t iodp;                 // IODP of the current PRN mask
    int32_t nsat;                 // satellites in the mask
    int32_t tlat;                 // system latency (s), from message type 7
    sbassatcorr_t sat[MAX_SAT];   // in mask order
};

struct sbasigp_t {
    gnsstime_t t0;                // time of the message
    int16_t lat, lon;             // grid point (degrees)
    int16_t give;                 // GIVE indicator + 1; 0 not usable
    float delay;                  // vertical delay (m)
};

struct sbasigpband_t {
    int32_t iodi;                 // issue of data of the IGP mask
    int32_t nigp;                 // grid points in the band mask
    sbasigp_t igp[SBAS_MAX_IGP];
};

// ---------------------------------------------------------------- QZSS LEX

// LEX ephemeris of one satellite (navdata_t::lexeph, index satellite number - 1).
struct lexsateph_t {
    gnsstime_t toe;               // reference time
    gnsstime_t tof;               // time of the frame that last set the health
    int32_t sat;                  // satellite number; 0 while empty
    uint8_t health;               // 5-bit health
    uint8_t ura;                  // 4-bit accuracy index
    double pos[3];                // ECEF at toe (m)
    double vel[3];                // m/s
    double acc[3];                // m/s^2
    double jerk[3];               // m/s^3
    double af0;                   // clock bias (s)
    double af1;                   // clock drift (s/s)
    double tgd;                   // group delay (s)
    double isc[8];                // inter-signal corrections (s); seven are decoded
};

// LEX ionosphere polynomial.
struct lexionpoly_t {
    gnsstime_t t0;                // reference time
    double tspan;                 // validity span (s)
    double pos0[2];               // reference latitude, longitude (rad)
    // E[n][m] (m): n the power of the latitude difference 0..2, m the power
    // of the longitude difference 0..1.
    double coef[3][2];
};

// ---------------------------------------------------------------- differential corrections

// One RTCM 2 differential pseudorange correction.
struct dgpscorr_t {
    gnsstime_t time;              // control record time when decoded
    double prc;                   // pseudorange correction (m)
    double rrc;                   // range-rate correction (m/s)
    int32_t iod;                  // issue of data of the ephemeris, 0..255
    double udre;                  // UDRE index 0..3
};

// ---------------------------------------------------------------- SSR corrections

// Correction kinds: index into epoch, update_interval and iod of ssrcorr_t.
constexpr int SSR_ORBIT = 0;
constexpr int SSR_CLOCK = 1;
constexpr int SSR_HRCLOCK = 2;
constexpr int SSR_URA = 3;
constexpr int SSR_CODE_BIAS = 4;
constexpr int SSR_PHASE_BIAS = 5;
constexpr int SSR_NUM_KINDS = 6;

// State-space-representation corrections of one satellite (index satellite
// number - 1).
struct ssrcorr_t {
    gnsstime_t epoch[SSR_NUM_KINDS];       // epoch time per correction kind
    double update_interval[SSR_NUM_KINDS]; // update interval per kind (s)
    int32_t iod[SSR_NUM_KINDS];            // SSR issue of data per kind
    int32_t iode;                          // IOD of the broadcast ephemeris the orbit refers to
    int32_t iod_crc;                       // 24-bit CRC of the BeiDou/SBAS broadcast ephemeris
    int32_t ura_index;                     // SSR URA (class and value, 6 bits)
    int32_t ref_datum;                     // satellite reference datum: 0 ITRF, 1 regional
    double orbit[3];                       // radial, along-track, cross-track (m)
    double orbit_rate[3];                  // their rates (m/s)
    double clock[3];                       // C0 (m), C1 (m/s), C2 (m/s^2)
    double hr_clock;                       // high-rate clock correction (m)
    float code_bias[MAX_OBSCODE];          // per observation code (index code - 1), m
    double phase_bias[MAX_OBSCODE];        // per observation code, m
    float phase_bias_std[MAX_OBSCODE];     // standard deviation of the phase bias, m
    double yaw_angle;                      // satellite yaw angle (degrees)
    double yaw_rate;                       // satellite yaw rate (degrees/s)
    uint8_t updated;                       // 1 when a decoder stored a correction not yet taken
};

// ---------------------------------------------------------------- IONEX

// One TEC map. `data` and `rms` hold ndata[0] * ndata[1] * ndata[2] entries
// and are owned by the map (allocated by the IONEX reader, freed with the
// navigation set's `tec` array).
struct tecgrid_t {
    gnsstime_t time;              // epoch of the map
    int32_t ndata[3];             // grid points in latitude, longitude, height
    double rb;                    // base radius of the earth (km)
    double lats[3];               // first latitude, last latitude, step (degrees)
    double lons[3];               // first longitude, last longitude, step (degrees)
    double hgts[3];               // first height, last height, step (km)
    double* data;                 // vertical TEC (TECU)
    float* rms;                   // TEC RMS (TECU)
};
