// GLONASS inter-frequency phase-bias estimator of the rover for kinematic
// processing: a small state machine (searching, estimating, settled) driven
// once per epoch by the filter's fixed GLONASS double-difference residuals.
//
// The estimate is a bias per frequency-channel step in cycles of the
// 1602 MHz carrier: on a satellite of channel k it amounts to
// value x k x GLO_IFB_WAVELENGTH metres.
#pragma once

struct rtkctrl_t;  // pos/rtkctrl.h

// Wavelength of the 1602 MHz carrier (m): 299792458 / 1.602e9.
constexpr double GLO_IFB_WAVELENGTH = 0.18713636579275905;

// Estimator states (gloifb_t::state).
enum gloifb_state_e : int { GLOIFB_SEARCHING = 0, GLOIFB_ESTIMATING = 1, GLOIFB_SETTLED = 2 };

struct gloifb_t {
    int state;            // gloifb_state_e
    int count;            // estimates since estimating began (at most 1000)
    int float_epochs;     // float epochs since the last fixed one (at most 200)
    double value;         // current estimate (cycles per channel step)
    double first;         // estimate after the first estimate step of the run
    double change;        // value after minus value before the last update
    int reset_requested;  // 1: reset at the next update
};

// A new zeroed estimator, or null when memory is short. glo_IFB_free accepts
// null.
gloifb_t* glo_IFB_init();
void glo_IFB_free(gloifb_t* ifb);
// Copies every field; nothing when either is null.
void glo_IFB_copy(const gloifb_t* src, gloifb_t* dst);
// 1 when the estimator exists and its counters are within their limits.
int glo_IFB_is_sane(const gloifb_t* ifb);

// The per-epoch step, after the relative positioning step of the filter:
// reads the solution status and the satellite table of `rtk`.
void glo_IFB_update(gloifb_t* ifb, const rtkctrl_t* rtk);
// The reset happens at the next update.
void glo_IFB_request_reset(gloifb_t* ifb);

// Current estimate and its change at the last update (0 for null).
double glo_IFB_value(const gloifb_t* ifb);
double glo_IFB_change(const gloifb_t* ifb);

// Parts of the update.
// 1 when at least 8 satellites are fixed or held on L1, 4 of them GLONASS.
int glo_IFB_enough_fixed(const rtkctrl_t* rtk);
// Least-squares bias (cycles per channel step) explaining the L1
// double-difference residuals of the fixed GLONASS satellites; 0 without a
// solution.
double glo_IFB_fit_residuals(const rtkctrl_t* rtk);
// One step of the search over -0.28 .. 0.30 (only with enough fixed
// satellites).
void glo_IFB_search_step(gloifb_t* ifb, const rtkctrl_t* rtk);
// One running-average estimate (only for a fixed solution with enough fixed
// satellites).
void glo_IFB_estimate_step(gloifb_t* ifb, const rtkctrl_t* rtk);
