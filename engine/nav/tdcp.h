// Phase-difference displacement and position smoothing.
//
// tdcp_displacement turns the L1 carrier phases of the satellites tracked
// without interruption through two consecutive rover epochs into the rover's
// displacement and receiver clock change between them (a robust least-squares
// fit keeps outliers out). tdcp_smooth_position averages the single-point
// positions of the filter along the track those displacements predict.
//
// Also the small vector toolkit both use: vec3_* on 3-vectors, vecn_* on
// n-vectors (the element count is the last argument).
#pragma once

#include <cmath>
#include <cstdint>

#include "common/observations.h"
#include "nav/navdata.h"
#include "pos/rtkctrl.h"

constexpr int TDCP_MAX_SAT = RTK_MAX_SAT;       // satellite numbers 1..RTK_MAX_SAT
constexpr int TDCP_RESULT_LEN = 4 + TDCP_MAX_SAT;  // doubles of the result vector
constexpr int TDCP_MIN_SATS = 5;                // rows needed for a solution
constexpr double TDCP_MAX_EPOCH_GAP = 2.0;      // s between the two epochs
constexpr double TDCP_VEL_MAX_AGE = 5.0;        // s, age limit of the stored velocity
constexpr double TDCP_MAX_EXTRAPOLATION = 10.0; // m, distance the stored velocity may carry
constexpr double TDCP_MAX_UPDATE_GAP = 10.0;    // s without an averaged position before a restart
constexpr double TDCP_REJECT_DIST = 20.0;       // m, single-point position refused beyond this

// Robust-fit settings of the displacement.
constexpr int TDCP_MIN_DRAWS = 25;
constexpr int TDCP_MAX_DRAWS = 50;
constexpr int TDCP_MAX_ITER = 10;
constexpr double TDCP_COARSE_THRES = 0.1;  // m
constexpr double TDCP_FINE_THRES = 0.02;   // m
constexpr double TDCP_CONV = 0.001;        // m

// Measurements of one displacement, indexed by satellite number - 1.
struct tdcp_meas_t {
    double d[TDCP_MAX_SAT];       // phase difference minus the geometry change (m)
    uint8_t valid[TDCP_MAX_SAT];  // non-zero: d is a measurement
    double e[TDCP_MAX_SAT][3];    // line of sight at the current epoch (unit vector)
};

// Satellite geometry of the two epochs, indexed by satellite number - 1; zero
// for satellites not observed or without a usable state.
struct tdcp_geom_t {
    double rs_cur[TDCP_MAX_SAT][3];   // ECEF satellite position, current epoch (m)
    double rs_prev[TDCP_MAX_SAT][3];  // previous epoch
    double e_cur[TDCP_MAX_SAT][3];    // unit line of sight from the receiver, current epoch
    double e_prev[TDCP_MAX_SAT][3];   // previous epoch
};

// Displacement of the rover from the previous rover epoch (obs_prev, n_prev)
// to the current one (obs, n). result (TDCP_RESULT_LEN doubles): [0..2]
// displacement, current minus previous position (m, ECEF); [3] receiver clock
// change (m); [4 + i] residual of satellite i + 1 in the final fit (m; 0 for
// satellites not used). The receiver position is the filter's solution
// position; when the filter has no solution this epoch (status 0) that
// position is first set to its previous one (sol.prev_pos).
// 1 solved; 2 only the coarse fit could be kept; 0 no solution (epochs more
// than 2 s apart, an empty epoch, no receiver position, fewer than 5 usable
// satellites or a failed fit; result then all zero).
// rs_prev (optional): the satellite positions of obs_prev's records (6 per
// record) as satposs_positions gives them with obs_prev[0].time for the
// selection, when the caller has them already.
int tdcp_displacement(rtkctrl_t* rtk, const satobs_t* obs, int n, const satobs_t* obs_prev,
                      int n_prev, const navdata_t* nav, double* result, const double* rs_prev = nullptr);

// Moves the filter's smoothed position on by one epoch with the displacement
// result (as tdcp_displacement wrote it) and its code, and puts the smoothed
// position (and velocity) into the filter's solution.
void tdcp_smooth_position(rtkctrl_t* rtk, const double* result, int code);

// Steps of the displacement, usable on their own.

// Index of satellite `sat` in the n observations; -1 when absent.
int tdcp_index_by_sat(const satobs_t* obs, int n, int sat);

// Satellite positions of both epochs (ephemerides selected at the previous
// epoch's time, source from rtk->opt.ephemeris) and lines of sight from rr.
void tdcp_sat_geometry(const rtkctrl_t* rtk, const double* rr, const satobs_t* obs, int n,
                       const satobs_t* obs_prev, int n_prev, const navdata_t* nav,
                       tdcp_geom_t* geom);

// 1 when an observation may enter a phase difference: L1 phase and
// pseudorange present, L1 SNR passes the rover mask and the elevation (from
// the filter's satellite table) the elevation mask, the satellite position rs
// is not zero and no loss of lock is flagged on L1.
int tdcp_obs_usable(const rtkctrl_t* rtk, const satobs_t* obs, const double* rs);

// Robust fit of displacement and clock change to the valid measurements
// (rows with a zero line of sight are left out) into result as described at
// tdcp_displacement. 1, 2 or 0 as tdcp_displacement; result all zero on 0.
int tdcp_solve(const tdcp_meas_t* meas, double* result);

// n-vectors (n <= 0: nothing is done, norm, rms and dot are 0). Inline:
// the displacement step calls them for every satellite of every epoch.
inline void vecn_add_to(double* a, const double* b, int n) {
    for (int i = 0; i < n; i++) a[i] += b[i];
}
inline void vecn_copy(double* dst, const double* src, int n) {
    for (int i = 0; i < n; i++) dst[i] = src[i];
}
inline void vecn_sub(const double* a, const double* b, double* out, int n) {
    for (int i = 0; i < n; i++) out[i] = a[i] - b[i];
}
inline void vecn_lincomb(double s, const double* a, double t, const double* b, double* out, int n) {
    for (int i = 0; i < n; i++) out[i] = s * a[i] + t * b[i];
}
inline void vecn_scale(double* a, double s, int n) {
    for (int i = 0; i < n; i++) a[i] *= s;
}
inline double vecn_dot(const double* a, const double* b, int n) {
    double s = 0.0;
    for (int i = 0; i < n; i++) s += a[i] * b[i];
    return s;
}
inline double vecn_norm(const double* a, int n) { return std::sqrt(vecn_dot(a, a, n)); }
inline double vecn_rms(const double* a, int n) { return n > 0 ? std::sqrt(vecn_dot(a, a, n) / n) : 0.0; }
inline void vecn_sub_from(double* a, const double* b, int n) {
    for (int i = 0; i < n; i++) a[i] -= b[i];
}
inline void vecn_sum(const double* a, const double* b, double* out, int n) {
    for (int i = 0; i < n; i++) out[i] = a[i] + b[i];
}

// 3-vectors.
inline void vec3_add_to(double* a, const double* b) { vecn_add_to(a, b, 3); }     // a += b
inline void vec3_copy(double* dst, const double* src) { vecn_copy(dst, src, 3); }  // dst = src
inline void vec3_sub(const double* a, const double* b, double* out) { vecn_sub(a, b, out, 3); }  // out = a - b
inline void vec3_lincomb(double s, const double* a, double t, const double* b, double* out) {
    vecn_lincomb(s, a, t, b, out, 3);  // out = s a + t b
}
inline void vec3_scale(double* a, double s) { vecn_scale(a, s, 3); }                   // a *= s
inline double vec3_norm(const double* a) { return vecn_norm(a, 3); }                   // |a|
inline double vec3_rms(const double* a) { return vecn_rms(a, 3); }                     // |a| / sqrt(3)
inline double vec3_dot(const double* a, const double* b) { return vecn_dot(a, b, 3); }  // a . b
inline void vec3_sub_from(double* a, const double* b) { vecn_sub_from(a, b, 3); }      // a -= b
inline void vec3_sum(const double* a, const double* b, double* out) { vecn_sum(a, b, out, 3); }  // out = a + b
