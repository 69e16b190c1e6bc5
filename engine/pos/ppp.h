// Precise point positioning: the undifferenced filter of the ppp modes
// (kinematic, static, fixed) and its measurement model.
//
// The filter (ppp.cpp) keeps its states in the record's x and P (nx = nx_core
// = ppp_state_count), runs the time update of every state group, detects
// cycle slips, iterates the measurement update with outlier rejection and
// writes the solution and the status lines. The measurement model
// (ppp_model.cpp) forms the undifferenced phase and code residuals with the
// troposphere, ionosphere, antenna, phase wind-up and code-bias corrections.
//
// A state whose value is 0 is absent: measurements that need it are skipped
// and the time update initialises it again.
#pragma once

#include "common/gnsstime.h"
#include "common/options.h"
#include "pos/rtkctrl.h"

struct antpcv_t;

constexpr int PPP_MAX_OBS = 64;     // observations of an epoch taken into the filter
constexpr int PPP_MAX_ITER = 8;     // measurement-update iterations of an epoch
constexpr int PPP_NUM_CLOCKS = 6;   // receiver clock states (slots 4 and 5 carried unused)
constexpr int PPP_MIN_SATS = 4;     // valid satellites for a solution

// ---------------------------------------------------------------- state layout
// Blocks in order: position (3, or 9 with velocity and acceleration),
// receiver clocks (6), troposphere (0, 1 zenith delay, or 3 with north and
// east gradients), ionosphere (RTK_MAX_SAT with IONOOPT_ESTIMATE), third-frequency
// receiver code bias (1 with more than two frequencies), carrier-phase biases
// (RTK_MAX_SAT per bias set: one set for the iono-free combination, else one per
// frequency slot in use).

// Frequency slots in use (opt->nfreq limited to 1..3).
inline int ppp_nf(const procopt_t* opt) {
    return opt->nfreq < 1 ? 1 : (opt->nfreq > RTK_NUM_FREQ ? RTK_NUM_FREQ : opt->nfreq);
}
// Bias sets: 1 for the iono-free combination, else ppp_nf.
inline int ppp_nb_sets(const procopt_t* opt) {
    return opt->iono_opt == IONOOPT_IONO_FREE ? 1 : ppp_nf(opt);
}
inline int ppp_np(const procopt_t* opt) { return opt->dynamics ? 9 : 3; }
inline int ppp_nt(const procopt_t* opt) {
    return opt->trop_opt < TROPOPT_EST_ZTD ? 0 : (opt->trop_opt == TROPOPT_EST_ZTD ? 1 : 3);
}
inline int ppp_ni(const procopt_t* opt) { return opt->iono_opt == IONOOPT_ESTIMATE ? RTK_MAX_SAT : 0; }
inline int ppp_nd(const procopt_t* opt) { return opt->nfreq > 2 ? 1 : 0; }
// Index of receiver clock k (0 GPS and the systems on its clock, 1 GLONASS,
// 2 Galileo, 3 BeiDou).
inline int ppp_ic(const procopt_t* opt, int k) { return ppp_np(opt) + k; }
// Index of the zenith delay (then the north and east gradients).
inline int ppp_it(const procopt_t* opt) { return ppp_np(opt) + PPP_NUM_CLOCKS; }
// Index of the ionosphere state of satellite sat (1..RTK_MAX_SAT).
inline int ppp_ii(const procopt_t* opt, int sat) { return ppp_it(opt) + ppp_nt(opt) + sat - 1; }
// Index of the third-frequency code bias.
inline int ppp_id(const procopt_t* opt) { return ppp_it(opt) + ppp_nt(opt) + ppp_ni(opt); }
// Index of the phase bias of satellite sat on bias set f.
inline int ppp_ib(const procopt_t* opt, int sat, int f) {
    return ppp_id(opt) + ppp_nd(opt) + RTK_MAX_SAT * f + sat - 1;
}

// Number of states of the precise-point filter for the options.
int ppp_state_count(const procopt_t* opt);

// ---------------------------------------------------------------- filter

// One epoch of the rover records; an epoch without a filter solution keeps
// the single-point solution.
void pppos(rtkctrl_t* rtk, const satobs_t* obs, int n, const navdata_t* nav);
// Status lines of the epoch into buf (at least 8192 characters, at most 8191
// written); the length. Nothing (0) when the solution status is 0.
int pppoutstat(rtkctrl_t* rtk, char* buf);
// Standard deviation of state i: from P_fixed when the status is fixed, else
// from P; 0 when the variance is not positive or i is out of range.
double ppp_state_std(const rtkctrl_t* rtk, int i);

// Time update of every state group, in order, and its steps. tt is rtk->tt.
void udstate_ppp(rtkctrl_t* rtk, const satobs_t* obs, int n, const navdata_t* nav);
void udpos_ppp(rtkctrl_t* rtk);
void udclk_ppp(rtkctrl_t* rtk);
void udtrop_ppp(rtkctrl_t* rtk);
void udiono_ppp(rtkctrl_t* rtk, const satobs_t* obs, int n, const navdata_t* nav);
void uddcb_ppp(rtkctrl_t* rtk);
// Cycle-slip detection (loss-of-lock indicator, geometry-free and
// Melbourne-Wuebbena jumps) and the phase-bias states.
void udbias_ppp(rtkctrl_t* rtk, const satobs_t* obs, int n, const navdata_t* nav);

// Solution of an accepted epoch: lock and outage counts of the valid
// signals, status (0 with fewer than 4 valid satellites), position,
// covariance and clocks, SNR and slip counts.
void ppp_update_solution(rtkctrl_t* rtk, const satobs_t* obs, int n, int stat);

// Geometry-free phase L1 lam1 - L2 lam2 (m) and Melbourne-Wuebbena value (m)
// of a record on slots 0 and ppp_second_slot; 0 when a term is missing.
double ppp_gf_value(const satobs_t* obs, const navdata_t* nav);
double ppp_mw_value(const satobs_t* obs, const navdata_t* nav);
// Second frequency slot of the dual-frequency combinations: 2 (L5/E5a) for
// Galileo and SBAS, 1 (L2) for the other systems.
int ppp_second_slot(int sys);

// ---------------------------------------------------------------- model

// Residuals of the n records (at most PPP_MAX_OBS) for the states x.
//   post  0 before the update, i > 0 after update i
//   rs, dts, vare, svh  satellite states of the records (satposs)
//   dr    site displacement (ECEF m) added to x[0..2]
//   exc   per record: 1 excluded for the epoch (updated)
// Writes v, H (rtk->nx rows per residual, may be null), the diagonal
// variances R (nv x nv) and azel (2 per record). Before the update: the
// number of residuals (records beyond the innovation limit excluded).
// After it: 1 when no outlier was found, 0 when the largest one was
// excluded (the threshold: OUTLIER_SIGMA in ppp_model.cpp). Buffers hold
// 2 * ppp_nb_sets * PPP_MAX_OBS residuals.
int ppp_residuals(int post, const satobs_t* obs, int n, const double* rs, const double* dts,
                  const double* vare, const int* svh, const double* dr, int* exc,
                  const navdata_t* nav, const double* x, rtkctrl_t* rtk, double* v, double* H,
                  double* R, double* azel);

// Phases L[3] and codes P[3] (m) of one record corrected for the antennas
// (dantr receiver, dants satellite, m per slot), the wind-up phw (cycles) and
// the satellite code biases; the iono-free Lc and Pc (0 when a term is
// missing). A slot is 0 without wavelength, phase or code, or below the SNR
// mask.
void ppp_corrected_meas(const satobs_t* obs, const navdata_t* nav, const double* azel,
                        const procopt_t* opt, const double* dantr, const double* dants,
                        double phw, double* L, double* P, double* Lc, double* Pc);

// Ionospheric delay on the first frequency (m) and its variance by
// opt->iono_opt; 0 when the option gives no model. x is the state vector
// (read for IONOOPT_ESTIMATE).
int ppp_iono_model(gnsstime_t time, const double* pos, const double* azel, const procopt_t* opt,
                   int sat, const double* x, const navdata_t* nav, double* dion, double* var);
// Tropospheric delay (m), its partials with respect to the zenith delay and
// gradients (dtdx, 3) and its variance by opt->trop_opt; 0 when the option
// gives no model.
int ppp_trop_model(gnsstime_t time, const double* pos, const double* azel, const procopt_t* opt,
                   const double* x, double* dtdx, double* dtrp, double* var);
// Slant delay of the estimated troposphere: ztd = {zenith total delay, north
// gradient, east gradient}.
double ppp_trop_zenith_model(gnsstime_t time, const double* pos, const double* azel,
                             const double* ztd, double* dtdx, double* var);

// Variance (m^2) of a phase (type 0) or code (type 1) of frequency slot freq
// at elevation el (rad) of a satellite of system sys.
double ppp_obs_variance(int sat, int sys, double el, int freq, int type, const procopt_t* opt);

// Zeroes the positions (rs, 6 per record) of eclipsing satellites whose
// antenna model is unknown or a Block IIA one.
void testeclipse(const satobs_t* obs, int n, const navdata_t* nav, double* rs);

// Carrier wind-up (cycles) of the satellite at rs (6: position, velocity)
// seen from rr (ECEF m; pos its geodetic position) with the sun at rsun
// (ECEF m, sunmoonpos of the epoch). 0 when the attitude or the line of
// sight cannot be formed.
int ppp_phase_windup(const double* rs, const double* rr, const double* pos, const double* rsun,
                     double* phw);
// Body x and y axes (ECEF unit vectors) of the satellite at rs (6) under its
// nominal yaw attitude with the sun at rsun (ECEF m). 0 when a direction is
// undefined.
int ppp_sat_attitude(const double* rs, const double* rsun, double* exs, double* eys);
// Nominal yaw angle (rad) for the sun elevation above the orbit plane beta
// and the orbit angle from midnight mu.
double ppp_yaw_angle(double beta, double mu);
// Satellite antenna variation (m per slot) for the nadir angle under which
// the satellite at rs sees the receiver at rr.
void ppp_sat_antenna_pcv(const double* rs, const double* rr, const antpcv_t* pcv, double* dant);
