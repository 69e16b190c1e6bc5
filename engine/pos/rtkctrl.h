// Filter record of the relative and precise-point-positioning filters:
// everything the positioning keeps from one epoch to the next (solution,
// base position, Kalman states, per-satellite state, error text, option
// copy), with the per-epoch entry of the positioning (rtkpos), the record's
// life cycle and the solution-status output written after every epoch.
//
// The members that the common routines, the estimators and the solution
// formats share keep their names; the others serve the filter itself.
#pragma once

#include <cstdint>

#include "common/gnsstime.h"
#include "common/options.h"
#include "solution/solrec.h"

struct gloifb_t;       // GLONASS inter-frequency-bias estimator
struct smoothstate_t;  // carrier-smoothing state (common/observations.h)
struct satobs_t;       // common/observations.h
struct navdata_t;      // nav/navdata.h
struct pntpos_end_t;   // pos/pntpos.h

constexpr int RTK_MAX_SAT = OPT_NUM_SATS;  // satellite status entries (satellite number - 1)
constexpr int RTK_NUM_FREQ = 3;   // frequency slots of the filter
constexpr int RTK_ERRMSG_LEN = 4096;  // error text of an epoch, terminator included

// Ambiguity state of a frequency (satstate_t::fix_state).
enum fixstate_e : uint8_t { FIXSTATE_NONE = 0, FIXSTATE_FLOAT = 1, FIXSTATE_FIXED = 2, FIXSTATE_HELD = 3 };

// Slip flags (satstate_t::slip, bits 0-1).
constexpr uint8_t SLIP_DETECTED = 0x01;  // slip detected this epoch
constexpr uint8_t SLIP_HALF_LLI = 0x02;  // loss-of-lock indicator with the half-cycle flag

// A satellite's whitened code double differences at fixed positions, for
// the run's measure of how long its code errors last (relmodel.cpp
// code_time_update), of one slot: the reference satellite they were
// taken against (0: none yet), the time of the latest (seconds from
// rtkctrl_t::code_time_origin), the earlier ones summed with their weight
// decayed over the short window, and those weights; and up to
// CODE_LAG_KEEP of them kept some tens of seconds apart, the newest last,
// for the slow share.
constexpr int CODE_LAG_KEEP = 6;
struct codelag_t {
    float time, sum, weight;
    float lag_time[CODE_LAG_KEEP];
    float lag_z[CODE_LAG_KEEP];
    int16_t ref;
    uint8_t count;
};

// The run's model of how long its code errors last, of one slot: the slow
// share of the code level and the factor on the rest for its correlation
// from epoch to epoch (relmodel.cpp code_time_model).
struct codetime_t {
    double share, factor;
};

// Per-satellite state of the filter.
//
// The members up to `sol_valid` are those a relative pass may write for any
// satellite, tracked this epoch or not (cleared, reset or counted for all);
// a pass changes the others only for the satellites of its records. They
// lead the entry so that the retry loop's copy of a satellite out of view is
// one short block (vav_retry_excluding).
//
// What a satellite carries from earlier epochs is kept here: its arc
// (lock, outage and slip counts, the geometry-free values, the last phase
// times and cycles, the receivers' loss-of-lock values in the high bits of
// slip, the arc's code epochs, validation and variance share, its
// ionosphere walk, the time-differenced test's phase) and the ambiguity's
// state (fix_state, ic_bias); the flags of the leading block, the residuals
// and the test marks of the epoch (td_slip, td_skip, outlier_*,
// phase_rejected) are the epoch's own.
struct satstate_t {
    uint8_t system;                    // system bit (satellites.h)
    uint8_t valid[RTK_NUM_FREQ];       // valid in the relative solution per slot
    uint8_t fix_state[RTK_NUM_FREQ];   // fixstate_e per slot
    uint8_t outlier_phase[RTK_NUM_FREQ];  // marked by the retry loop: reset the ambiguity
    uint8_t outlier_ar[RTK_NUM_FREQ];     // marked by the retry loop: keep out of ambiguity resolution
    // The phase was left out of the last double differences as an outlier
    // (beyond max_innov): its ambiguity no longer describes it (relmodel.cpp).
    uint8_t phase_rejected[RTK_NUM_FREQ];
    int32_t is_reference;              // reference satellite of its double-difference group
    int32_t lock[RTK_NUM_FREQ];        // lock count; negative: epochs to wait before AR
    uint32_t outage_count[RTK_NUM_FREQ];
    uint32_t slip_count[RTK_NUM_FREQ];
    double code_resid[RTK_NUM_FREQ];   // m, pseudorange residual per slot (single point: slot 0)
    double phase_resid[RTK_NUM_FREQ];  // m, latest double-difference phase residual per slot

    uint8_t sol_valid;                 // took part in the last single-point solution
    double azimuth;                    // rad, set by the single-point step of the epoch
    double elevation;                  // rad
    double ic_bias[RTK_NUM_FREQ];      // inter-channel phase bias per slot
    uint8_t snr;                       // rover SNR of the first frequency, 0.25 dB-Hz units
    // Rover SNR per slot (0.25 dB-Hz) as the relative and precise-point
    // filters store it; the first frequency is always read from `snr`.
    uint8_t snr_freq[RTK_NUM_FREQ];
    uint8_t slip[RTK_NUM_FREQ];        // bits 0-1 SLIP_*; higher bits: loss-of-lock values kept by the slip detector
    uint8_t half_ok[RTK_NUM_FREQ];     // half-cycle ambiguity resolved
    uint32_t reject_count[RTK_NUM_FREQ];
    // Epochs of the ambiguity's arc with code at both receivers (the
    // weight of the arc's code, relmodel.cpp); 0 before its first.
    uint32_t code_epochs[RTK_NUM_FREQ];
    // The run's measure of how long its code errors last, per slot.
    codelag_t code_lag[RTK_NUM_FREQ];
    // The ambiguity was in the validated integers at the last epoch of its
    // arc (0 from the arc's first epoch and at every epoch that leaves it
    // float).
    uint8_t amb_validated[RTK_NUM_FREQ];
    // The arc's float ambiguity against validated integers: the running
    // share of their squared norm that its double difference carries, over
    // the covariance (ambiguity.cpp, search_variance_factor), and the fixes
    // that measured it (0 from the arc's first epoch).
    double amb_var_own[RTK_NUM_FREQ];
    uint32_t amb_var_own_n[RTK_NUM_FREQ];
    double gf;                         // m, last geometry-free L1-L2 phase
    double gf5;                        // m, last geometry-free L1-L5 phase
    // The arc's double-difference ionosphere as the geometry-free L1-L2
    // phase tells it (relpos.cpp iono_measure): the last value compared
    // (m, 0 none), the arc's walk of its changes less the epoch's mean
    // change over the satellites (m), and the walk's count, mean and sum
    // of squared deviations from the mean over the arc.
    double iono_gf;
    double iono_walk;
    double iono_mean;
    double iono_m2;
    uint32_t iono_n;
    double iono_inc_m2;                // the arc's squared changes of the walk (m^2)
    // The walk's variance the float ambiguities have taken since their arc
    // began (relpos.cpp iono_walk_noise; m^2 of the first frequency's delay
    // in the zenith).
    double iono_taken;
    double mw;                         // m, last Melbourne-Wuebbena value (precise point)
    double ppp_value;                  // kept for the precise-point filter (wind-up, cycles)
    gnsstime_t phase_time[2][RTK_NUM_FREQ];  // time of the last valid phase per receiver (0 rover, 1 base)
    double phase_cycles[2][RTK_NUM_FREQ];    // that phase (cycles)
    int32_t glo_channel;               // GLONASS frequency channel number
    // The single difference's phase less its modelled range (m, 0 none)
    // per slot at the epoch td_time, taken at that epoch's reported rover
    // position, and the line of sight it was modelled along (ECEF unit
    // vector, rover to satellite): the time-differenced phase test
    // (relpos.cpp phase_time_test).
    double td_sd[RTK_NUM_FREQ];
    double td_e[3];
    gnsstime_t td_time;
    // What that test found this epoch: a slip (the ambiguity starts anew),
    // a phase left out of the epoch (its residuals, relmodel.cpp zdres);
    // and whether it left the phase out the epoch before.
    uint8_t td_slip[RTK_NUM_FREQ];
    uint8_t td_skip[RTK_NUM_FREQ];
    uint8_t td_flag[RTK_NUM_FREQ];
};

// Filter record. Cleared whole and given a copy of the processing options at
// filter initialisation (rtkinit).
//
// State layout of x (nx states): position (3), with opt.dynamics velocity and
// acceleration (9 in all); one ionosphere state per satellite when
// opt.iono_opt is IONOOPT_ESTIMATE; zenith delays of rover and base (2, or 6
// with gradients) when opt.trop_opt is TROPOPT_EST_ZTD(_GRAD); two receiver
// hardware biases when opt.glo_ar_mode is GLOARMODE_AUTO_CALIB; these are the
// nx_core states. The ambiguities follow, RTK_MAX_SAT per frequency (one set for
// IONOOPT_IONO_FREE, none in single mode): rtk_ambiguity_index. The
// precise-point modes size the vector themselves (ppp_state_count).
//
// What an epoch carries from earlier ones is kept here and in sat_state:
// the float states and their covariance, the fixed states of the last
// resolution (x_fixed, P_fixed: the receiver-bias states start from them
// after a run of fixes), the run of fixed epochs, the trial exclusion's
// index, hold_done, the base position of the last epoch, the smoother, the
// run's measured levels (amb_var_*, phase_level*, code_level*), the
// time-differenced test's kept epoch and measure (td_*), the log's interval,
// the check of the floats (float_check_*) and the ionosphere of the ended
// arcs (iono_done_*); the solution keeps the last two ratios
// (sol.prev_ratio1/2). tt, after_gap, phase_rejected_any, com_bias,
// iono_var, iono_rate and iono_bound are set afresh by each epoch, ar_norm,
// ar_count and ar_success by each integer search and fix_cov* and the
// other fix_* members by each validation of a fix.
struct rtkctrl_t {
    solrec_t sol;                        // current solution (first member)
    double base_pos[6];                  // base position (ECEF m) and velocity (m/s)
    double base_pos_prev[6];             // base_pos at the end of the last relative epoch
    int32_t nx;                          // float states
    int32_t nx_core;                     // states that are not ambiguities (length of x_fixed)
    double tt;                           // s from the previous epoch's solution to this one
    double* x;                           // float states (nx)
    double* P;                           // their covariance (nx x nx, column-major)
    double* x_fixed;                     // fixed states (nx_core)
    double* P_fixed;                     // their covariance (nx_core x nx_core)
    int32_t fix_epochs;                  // consecutive epochs with validated integers (0 after a float one)
    int32_t ar_excl_index;               // AR candidate to exclude on trial at the next low-ratio epoch
    double com_bias;                     // m, mean phase-minus-code bias of the ambiguities (epoch's last frequency)
    // Some fixed ambiguities have been held in the float filter (holdamb)
    // since the record began: it opens GLONASS to the integers under
    // GLONASS fix and hold and lets a refused search leave out an
    // unconverged satellite (relpos.cpp).
    uint8_t hold_done;
    satstate_t sat_state[RTK_MAX_SAT];   // indexed by satellite number - 1
    int32_t error_len;                   // characters used in error_text
    char error_text[RTK_ERRMSG_LEN];     // error messages of the epoch
    procopt_t opt;                       // processing options of the run
    int32_t initial_mode;                // opt.mode at initialisation
    // Carrier-smoothing state; null until the caller creates one
    // (smoothstate_new). The caller owns it and frees it before rtkfree.
    smoothstate_t* smooth_tab;
    gloifb_t* gloifb;                    // present only when opt.glo_ar_mode is 1

    // Position smoothing by phase-difference displacement.
    gnsstime_t smooth_init_time;         // when the smoother was last started
    gnsstime_t smooth_update_time;       // when a position was last averaged in
    gnsstime_t vel_time;                 // time of smooth_vel
    int32_t smooth_count;                // averaged positions
    double smooth_pos[3];                // ECEF m
    double smooth_vel[3];                // ECEF m/s

    // Scratch records of the outlier retry loop (the record as a pass began,
    // the last successful pass), made at its first use and kept until
    // rtkfree so that an epoch allocates nothing.
    rtkctrl_t* retry_work[2];

    // Ambiguity resolution of the epoch: squared norm of the best integer
    // candidate, the number of double-differenced ambiguities it fixed and,
    // once the ratio test passed, the probability that rounding the
    // decorrelated float ambiguities in turn (integer bootstrapping) finds
    // the right integers, from their covariance.
    double ar_norm;
    int32_t ar_count;
    double ar_success;
    // Measured variance of the float ambiguities over their covariance's:
    // the squared norm of validated integers from the float per integer
    // (0 before the first fix: the covariance as it is), and the fixes
    // measured.
    double amb_var_factor;
    int32_t amb_var_n;
    // Measured variance of the phases over the error model's, from the
    // residuals of validated fixes (0 before the first: the model's).
    double phase_level;
    int32_t phase_level_n;  // epochs measured (the first ones are averaged)
    // Measured variance of the codes of each frequency slot over the error
    // model's, from the code residuals at fixed positions (0 before the
    // first).
    double code_level[RTK_NUM_FREQ];
    int32_t code_level_n[RTK_NUM_FREQ];
    uint8_t code_level_fixed[RTK_NUM_FREQ];  // measured at a fixed position (no longer from floats)
    // How long the code errors of each slot last, from the whitened code
    // double differences at fixed positions (relmodel.cpp
    // code_time_update): their sum of squares and count, the sums of their
    // products with the same pair's earlier ones under the short window and
    // of that window's weights, and of their products with those at the
    // slow lags (scaled to lag zero) and the products' count; the epoch of
    // the last update and the origin of the kept times (set at the first).
    double code_z2[RTK_NUM_FREQ];
    double code_z2_n[RTK_NUM_FREQ];
    double code_short[RTK_NUM_FREQ];
    double code_short_w[RTK_NUM_FREQ];
    double code_slow[RTK_NUM_FREQ];
    double code_slow_n[RTK_NUM_FREQ];
    // The same squares weighed over the last minutes (relmodel.cpp
    // CODE_LOCAL_TIME), and their weight.
    double code_local[RTK_NUM_FREQ];
    double code_local_n[RTK_NUM_FREQ];
    gnsstime_t code_time_last;
    gnsstime_t code_time_origin;
    // Covariance (3x3, ECEF, column-major) of the position of the epoch's
    // fixed phases alone (their least squares with the integers held) and
    // that position's offset from the fixed states, set by the fix
    // validation; fix_cov_set 0 when not computed.
    double fix_cov[9];
    double fix_dx[3];  // m, that position minus the fixed states' (ECEF)
    // 3D standard deviation (m) of the share of that position's error
    // that the base data bring in (0 with the base record of the rover's
    // instant).
    double fix_base_sigma;
    // That share as a covariance (3x3, ECEF, column-major), part of
    // fix_cov.
    double fix_cov_base[9];
    // m, the largest move of that position (3D) that an error in one of
    // its phases without another frequency of its satellite beside it
    // brings where the fit of the fixed phases shows that error no larger
    // than their noise (fix_validated); 0 when not computed or none.
    double fix_unseen_move;
    double fix_unseen_dx[3];  // m, that move (ECEF)
    // The time-differenced phase test (relpos.cpp phase_time_test): the
    // epoch whose phases it keeps (0 none), the rover position they were
    // modelled at until the epoch's solution is known, and the run's
    // measure of its residuals (sum of their squares over the variances
    // of the error model, and its degrees of freedom).
    gnsstime_t td_epoch;
    double td_lin[3];
    double td_m2;
    double td_dof;
    int32_t fix_cov_set;
    // s, the shortest time between two epochs of the run so far (0 before
    // the second), and whether this epoch comes after a longer one: a gap in
    // the log, whose lost records may have carried loss-of-lock flags.
    double log_interval;
    uint8_t after_gap;
    // A phase of the epoch's double differences was left out as having
    // jumped (satstate_t::phase_rejected set for some satellite).
    uint8_t phase_rejected_any;
    // The run's floats against its fixes: at each epoch written fixed, the
    // float position's squared distance from the fixed one along east,
    // north and up over its reported variance on that axis, and in its
    // reported covariance over 3, summed (float_check_n epochs' worth),
    // each epoch's share fading with the time since it (float_check_time,
    // the last one's).
    double float_check_sum[4];
    double float_check_n;
    gnsstime_t float_check_time;
    // The run's double-difference ionosphere measured from its own phases:
    // squared deviations and their degrees of freedom of the arcs ended
    // (iono_done_m2, iono_done_dof), and the single-difference variance
    // in the zenith (m^2) this gives each slot's phase (0 where the
    // ionosphere is estimated or removed, or with a single frequency).
    double iono_done_m2;
    double iono_done_dof;
    double iono_done_inc_m2;           // their squared changes of the walk (m^2)
    double iono_done_inc_n;            // and the count of those changes
    double iono_var[RTK_NUM_FREQ];
    double iono_done_n2;               // sum of n^2 - 1 over the ended arcs of n epochs
    // The rate of the random walk the same walk makes of the first
    // frequency's single-difference delay in the zenith (m^2/s, 0 where
    // iono_var is 0), and the most variance of that delay the baseline
    // holds (m^2).
    double iono_rate;
    double iono_bound;
};

// Index of the ambiguity of satellite `sat` (1..RTK_MAX_SAT) on frequency set f in x.
inline int rtk_ambiguity_index(const rtkctrl_t* rtk, int sat, int f) {
    return rtk->nx_core + RTK_MAX_SAT * f + sat - 1;
}

// ---------------------------------------------------------------- life cycle

// Clears the record, sizes and allocates the zeroed state arrays for the
// options, copies the options and, with GLONASS AR mode 1, creates the
// inter-frequency-bias estimator (a failure ends the process).
void rtkinit(rtkctrl_t* rtk, const procopt_t* opt);
// Frees the state arrays, the estimator and the retry scratch records, then
// clears the record (smooth_tab is not freed).
void rtkfree(rtkctrl_t* rtk);

// A heap record initialised for the options, or null when its arrays or its
// estimator could not be made. Released with vav_delete (null accepted).
rtkctrl_t* vav_new(const procopt_t* opt);
void vav_delete(rtkctrl_t* rtk);
// Copies the whole record src into dst but keeps dst's own arrays, estimator
// and scratch records, copying their contents; of the solution's
// per-satellite block only the sat_count entries in use. Only the states in use are
// copied (the position states and those with a value or a variance; a
// dropped state has a zero row and column), so the cost follows them rather
// than the size of the state vector.
void vav_copy_state(const rtkctrl_t* src, rtkctrl_t* dst);
// Sets state i to value with variance var and no covariance with the other
// states (value 0 and variance 0 remove it); nothing for an index outside
// the states.
void rtk_init_state(rtkctrl_t* rtk, double value, double var, int i);

// ---------------------------------------------------------------- epochs

// One epoch: obs holds the rover records (receiver 1) first, then the base
// records (receiver 2), each run sorted by satellite. 0 when the rover's
// single-point solution fails without dynamics or a moving-base epoch fails;
// 1 otherwise (the outcome is then in sol.status).
int rtkpos(rtkctrl_t* rtk, const satobs_t* obs, int n, const navdata_t* nav);
// The rover's single point of this thread's next rtkpos calls taken up
// where a fit on the same inputs ended (`from`, optional; see pntpos_from),
// and where their fit ends (`end`, optional). The driver sets them around
// one call and clears them (both null) after it.
void rtkpos_single_point(const pntpos_end_t* from, pntpos_end_t* end);
// Whether the navigation data stay as they are from one rtkpos call of this
// thread to the next (no correction stream feeds them): the displacement
// step then takes the previous rover epoch's satellite positions from that
// epoch's table instead of computing them again. Set by the driver for a
// pass (each call starts anew without a previous epoch), cleared after it.
void rtkpos_navigation_fixed(bool fixed);

// Appends a message to the error text, prefixed with the solution's epoch
// time from the hour on ("hh:mm:ss.ss: "), truncated to the room left, and
// traces it at level 2.
void vav_errmsg(rtkctrl_t* rtk, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

// The relative step the retry loop runs: obs, n as for rtkpos.
using vav_step_fn = int (*)(rtkctrl_t* rtk, const satobs_t* obs, int n, const navdata_t* nav);
// Marks outliers of the run result `a` into `rtk`; 1 when a mark was newly set.
using vav_mark_fn = int (*)(rtkctrl_t* rtk, const rtkctrl_t* a);

// Runs `step` on the record, marks outliers, and re-runs it from the
// record's state before the run with them excluded, at most `passes` times
// (below 1 counts as 1). The step is a relative pass over obs (n): it adds
// states only for satellites of obs, and of the entries of satellites
// neither in obs nor with a state of their own it changes only the leading
// block (satstate_t); the loop copies no more of them, nor error text past
// error_len. The record gets the state of the last run, or of
// the last successful one when a later run fails; the marks are cleared on
// every exit. 1 when a run succeeded, 0 when the first run failed or the
// scratch records could not be made.
int vav_retry_excluding(rtkctrl_t* rtk, const satobs_t* obs, int n, const navdata_t* nav,
                        vav_step_fn step, vav_mark_fn mark, int passes);
// The marking of the retry loop: with `a` null clears every mark; otherwise
// marks phase residuals of `a` above the retry thresholds.
int flag_residual_outliers(rtkctrl_t* rtk, const rtkctrl_t* a);

// Atmospheric correction sources of the driver and the precise-point filter:
// the system has none, so each reports that no correction data exist (0).
int read_atmos_corr_file(const char* path, navdata_t* nav);
int external_iono_corr(gnsstime_t time, int sat, const double* pos, const double* azel,
                       double* delay, double* var);
int external_trop_corr(gnsstime_t time, const double* pos, const double* azel, double* delay,
                       double* var);

// ---------------------------------------------------------------- status file

// Opens the solution-status file at a level above 0 (1 epoch block, 2 also
// the "$SAT" lines): 1 when ready, 0 otherwise. A path with time keywords
// is opened at the first epoch written, under the name expanded for the
// data time of that epoch.
int rtkopenstat(const char* path, int level);
void rtkclosestat();
// Writes the status lines of the record's current epoch (nothing without a
// solution).
void outsolstat(rtkctrl_t* rtk, const navdata_t* nav);
// Moves the file on to the GPS day of the data time `time`: a path with time
// keywords is reopened under the name expanded for that day.
void swapsolstat(gnsstime_t time);
