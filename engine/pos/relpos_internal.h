// Internal interface of the relative filter, shared by the filter
// (relpos.cpp), its double-difference measurement model (relmodel.cpp), its
// ambiguity resolution (ambiguity.cpp), the filter control (rtkpos.cpp) and
// the status file: the layout of the states, the flag words of the double
// differences, and what each of those files offers the others. What an
// epoch leaves to later ones is kept in the filter record (rtkctrl.h), but
// for intpres's base epochs, said at intpres below.
//
// Array layouts shared by the routines:
//   y    per record i: rel_nf(opt) phase residuals, then rel_nf(opt) code
//        residuals: y[i * 2 * NF + f] phase, y[i * 2 * NF + NF + f] code (m)
//   e    per record: unit vector receiver to satellite, e[i * 3 + 0..2]
//   azel per record: azimuth, elevation (rad), azel[i * 2 + 0..1]
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "common/gnsstime.h"
#include "common/options.h"
#include "pos/rtkctrl.h"

struct satobs_t;
struct navdata_t;

// ---------------------------------------------------------------- states

// Number of frequency sets of the filter: 1 for the iono-free combination,
// otherwise opt.nfreq limited to RTK_NUM_FREQ.
inline int rel_nf(const procopt_t* opt) {
    if (opt->iono_opt == IONOOPT_IONO_FREE) return 1;
    return opt->nfreq < 1 ? 1 : (opt->nfreq > RTK_NUM_FREQ ? RTK_NUM_FREQ : opt->nfreq);
}
// Runs body(std::integral_constant<int, n>) for the slot count n = nf
// (1..RTK_NUM_FREQ), so that loops over the slots of every satellite have
// a trip count fixed at compile time.
template <typename Body>
void with_slot_count(int nf, Body body) {
    static_assert(RTK_NUM_FREQ == 3, "one case per slot count");
    switch (nf) {
    case 1: body(std::integral_constant<int, 1>{}); break;
    case 2: body(std::integral_constant<int, 2>{}); break;
    case 3: body(std::integral_constant<int, 3>{}); break;
    default: break;
    }
}

// Position (and velocity, acceleration) states.
inline int rel_np(const procopt_t* opt) { return opt->dynamics ? 9 : 3; }
// Ionosphere states (one per satellite with IONOOPT_ESTIMATE).
inline int rel_ni(const procopt_t* opt) { return opt->iono_opt == IONOOPT_ESTIMATE ? RTK_MAX_SAT : 0; }
// Zenith troposphere states (rover and base: 1 or 3 each).
inline int rel_nt(const procopt_t* opt) {
    return opt->trop_opt < TROPOPT_EST_ZTD ? 0 : (opt->trop_opt == TROPOPT_EST_ZTD ? 2 : 6);
}
// Receiver hardware-bias states of GLONASS (GLOARMODE_AUTO_CALIB).
inline int rel_nl(const procopt_t* opt) { return opt->glo_ar_mode == GLOARMODE_AUTO_CALIB ? 2 : 0; }
// Index of the ionosphere state of satellite sat (1..RTK_MAX_SAT).
inline int rel_ii(const procopt_t* opt, int sat) { return rel_np(opt) + sat - 1; }
// Index of the first troposphere state of receiver r (0 rover, 1 base):
// zenith delay, then with gradients north and east.
inline int rel_it(const procopt_t* opt, int r) {
    return rel_np(opt) + rel_ni(opt) + (rel_nt(opt) / 2) * r;
}
// Index of the GLONASS hardware-bias state of frequency f (0, 1).
inline int rel_il(const procopt_t* opt, int f) {
    return rel_np(opt) + rel_ni(opt) + rel_nt(opt) + f;
}

// ---------------------------------------------------------------- flag words

// Flag word of a double difference: bits 16-23 reference satellite, 8-15
// other satellite, 4-7 type, 0-3 frequency index.
static_assert(RTK_MAX_SAT <= 255, "satellite numbers fill 8 bits of a flag word");
constexpr int DDTYPE_PHASE = 0;
constexpr int DDTYPE_CODE = 1;
constexpr int DDTYPE_BASELINE = 3;
inline int dd_flag(int sat_ref, int sat, int type, int f) {
    return (sat_ref << 16) | (sat << 8) | (type << 4) | (f & 0xF);
}
inline int dd_flag_ref(int flag) { return (flag >> 16) & 0xFF; }
inline int dd_flag_sat(int flag) { return (flag >> 8) & 0xFF; }
inline int dd_flag_type(int flag) { return (flag >> 4) & 0xF; }
inline int dd_flag_freq(int flag) { return flag & 0xF; }

// Double-difference group of a system bit: 0 GPS and SBAS, 1 GLONASS,
// 2 Galileo, 3 BeiDou, 4 QZSS; -1 for any other system.
int sys_in_group(int sys);
constexpr int DD_NUM_GROUPS = 5;
// The satellites (numbers 1..RTK_MAX_SAT) of group m in increasing number;
// *count receives how many.
const int* group_satellites(int m, int* count);

// ---------------------------------------------------------------- model

// Undifferenced residuals of one receiver (index 0 rover, 1 base) for the
// n records obs with satellite positions/velocities rs (6 per record),
// clocks dts (2 per record), variances var and health svh; rr the receiver
// position (ECEF m). base is non-zero for the base receiver. y, e, azel are
// written (layouts above; 0 where no residual; a record below the elevation
// mask gets its elevation and azimuth 0). 0 when rr is zero, else 1.
int zdres(int base, const satobs_t* obs, int n, const double* rs, const double* dts,
          const double* var, const int* svh, const navdata_t* nav, const double* rr,
          const procopt_t* opt, int index, double* y, double* e, double* azel,
          const rtkctrl_t* rtk);

// Base residuals brought to the rover time: obs/n the base records of the
// epoch, y their residuals (layout above), rewritten from the line through
// this base epoch and the one before it (interpolated between them or
// extrapolated along it). Returns the age to use in the variances: the
// rover-minus-base time difference when nothing was rewritten. The base
// epochs before, and the wander measured from them, are kept from epoch to
// epoch in relmodel.cpp (not in the record) until intpres_reset.
double intpres(gnsstime_t time, const satobs_t* obs, int n, const navdata_t* nav,
               rtkctrl_t* rtk, double* y);
// Forgets the base epoch kept by intpres (start of a run).
void intpres_reset();
// The last intpres call rewrote the base residuals.
bool intpres_moved();
// Variance (m^2) of satellite sat's own wander left at the rover's instant
// by the last intpres call (0 when it rewrote nothing): measured from the
// base epochs, each satellite on its own (satellite clocks differ in
// short-term stability), and taken into that satellite's term of the
// double-difference variances.
double intpres_sat_var(int sat);

// Common satellites of nu rover records followed by nr base records (both
// sorted by satellite): sat, rover index iu, base index ir (into obs).
// azel holds the rover's then the base's azimuth/elevation pairs.
int selsat(const satobs_t* obs, const double* azel, int nu, int nr, const procopt_t* opt,
           int* sat, int* iu, int* ir);

// Variance (m^2) of an undifferenced measurement in a double difference:
// system bit sys, elevation el (rad), baseline length bl (m), rover-base
// time difference dt (s), index f (below NF phase, from NF code of slot
// f - NF), obs the rover record (quality bytes) or null.
double dd_meas_variance(int sys, double el, double bl, double dt, int f, const procopt_t* opt,
                        const satobs_t* obs);

// Variance (m^2) of one satellite's term of a code double difference on
// the `epochs`-th epoch of its ambiguity's arc (0 counts as the first),
// w2 the error model's variance of the epoch, sinel the sine of the
// elevation, nf the frequencies with code, interval the time (s) from the
// filter's previous epoch (0: none). The code's slowly varying error is
// shared by the epochs of an arc: the n-th epoch gets the weight with
// which n epochs together tell the arc's code to the slow error's variance
// b plus w2 / n (the formula is in relmodel.cpp), but never less than the
// slow error renewed over its correlation time brings at that interval.
// With the run's code level measured (level above 0), `time` gives the
// measured slow share of it and the factor on the rest for its correlation
// from epoch to epoch (code_time_model; null: half of it slow, the rest
// white).
double arc_code_variance(double w2, double sinel, int nf, uint32_t epochs, double interval, double level = 0.0,
                         const codetime_t* time = nullptr);
// Factor on the phase variances for the errors that epochs `interval`
// seconds apart share (multipath: correlated over a few seconds at a
// moving antenna, over a minute at one standing `still`): (1 + r) / (1 -
// r) with r their correlation at that interval, so that what the epochs
// together tell the float states does not depend on the logging rate; 1
// without an earlier epoch.
double phase_time_factor(double interval);
// s, the time over which the slow part of the code errors renews itself
// (arc_code_variance).
double code_slow_time();
// Variance (m^2) of one satellite's term of a phase double difference on
// the `epochs`-th epoch of its ambiguity's arc, `total` the variance of one
// epoch's phase error: as for the code (arc_code_variance), the epochs
// tell the arc's phases together as their white share over one slow error,
// the n-th epoch weighed accordingly, but never less than the slow error
// renewed over its correlation time brings at the interval (total times
// phase_time_factor).
double arc_phase_variance(double total, uint32_t epochs, double interval);
// The run's phase level: the measured variance of the phases over the
// error model's, kept in the record from epoch to epoch (its start until
// measured by the fits of fix candidates, see fix_validated, or raised by
// the float's residuals, phase_level_rise).
double phase_level(const rtkctrl_t* rtk);
// The share of the base terms of a fix's validation and label
// (fix_cov_base, part of fix_cov) that the reported covariance of the
// fixed phases' position takes.
double fix_base_report_share();

// Covariance R (nv x nv, column-major) of double differences from the
// variances Ri (reference) and Rj (other) of each row and the sizes nb[0..n-1]
// of the blocks that share a reference satellite.
void ddcov(const int* nb, int n, const double* Ri, const double* Rj, int nv, double* R);

// Baseline-length constraint of the moving base appended as row `index`
// of v/H (H has rtk->nx rows per column, may be null; column `index` comes
// in zero and only its position entries are written); Ri, Rj receive its
// variances. 1 when appended, 0 when skipped.
int constbl(rtkctrl_t* rtk, const double* x, const double* P, double* v, double* H, double* Ri,
            double* Rj, int index);

// Double-differenced residuals of the ns common satellites (sat, iu, ir from
// selsat; y, e, azel of all records with the base's following the rover's
// records, i.e. base record k at index k of obs), states x with covariance
// P (may be null), epoch dt. Writes v, H (nx x nv column-major: column k is
// the design row of v[k]; may be null), R (nv x nv) and flag words vflg.
// Buffers must hold ddres_max_rows(opt, ns) rows. H must come in all zero:
// only the entries a double difference depends on are written (the states
// of the satellites in view, not every state), and ddres_clear_design puts
// them back to zero once H has been used. Returns the number of double
// differences.
int ddres(rtkctrl_t* rtk, const navdata_t* nav, const satobs_t* obs, double dt, const double* x,
          const double* P, const int* sat, double* y, double* e, double* azel, const int* iu,
          const int* ir, int ns, double* v, double* H, double* R, int* vflg);
// ddres for a later call with the same satellites sat[] on the same
// record, when no residual was written since but by ddres: of the
// satellites' residuals only those of sat[] are cleared before they are
// written (the others are zero since the first call).
int ddres_again(rtkctrl_t* rtk, const navdata_t* nav, const satobs_t* obs, double dt, const double* x,
                const double* P, const int* sat, double* y, double* e, double* azel, const int* iu,
                const int* ir, int ns, double* v, double* H, double* R, int* vflg);
// Zeroes the entries ddres wrote into the first nv columns of H (their
// flag words vflg), leaving H all zero for the next call.
void ddres_clear_design(const rtkctrl_t* rtk, double* H, const int* vflg, int nv);
// Largest number of double differences ddres can return for ns satellites.
inline int ddres_max_rows(const procopt_t* opt, int ns) { return ns * 2 * rel_nf(opt) + 1; }

// Post-fit report: every double difference beyond thres sigma is written to
// the error text. Always 1 (the solution is accepted).
int valpos(rtkctrl_t* rtk, const double* v, const double* R, const int* vflg, int nv,
           double thres);

// ================================================================ relfilter
// Declarations of the filter and ambiguity resolution (relpos.cpp,
// ambiguity.cpp) go below this line.

// Time update of all states for the ns common satellites.
void udstate(rtkctrl_t* rtk, const satobs_t* obs, const int* sat, const int* iu, const int* ir, int ns,
             const navdata_t* nav);
void udpos(rtkctrl_t* rtk, double tt);
void udion(rtkctrl_t* rtk, double tt, double bl, const int* sat, int ns);
void udtrop(rtkctrl_t* rtk, double tt);
void udrcvbias(rtkctrl_t* rtk, double tt);
void udbias(rtkctrl_t* rtk, double tt, const satobs_t* obs, const int* sat, const int* iu, const int* ir, int ns,
            const navdata_t* nav);
// Slip detection: loss-of-lock indicator of record i of receiver rcv
// (1 rover, 2 base); geometry-free jumps of the single differences of the
// rover record iu and base record ir.
void detslp_ll(rtkctrl_t* rtk, const satobs_t* obs, int i, int rcv);
// Square of the single-layer ionosphere's slant factor at an elevation of
// sine sinel.
double iono_slant2(double sinel);
// Measures the run's double-difference ionosphere from the geometry-free
// phases of the epoch's satellites (after the slip tests) into
// rtk->iono_var.
void iono_measure(rtkctrl_t* rtk, const satobs_t* obs, const int* sat, const int* iu, const int* ir, int ns,
                  const navdata_t* nav);
// Adds the measured ionosphere's walk over tt to the float ambiguities of
// the common satellites sat (ns).
void iono_walk_noise(rtkctrl_t* rtk, double tt, const int* sat, int ns, const navdata_t* nav);
void detslp_gf_L1L2(rtkctrl_t* rtk, const satobs_t* obs, int iu, int ir, const navdata_t* nav);
void detslp_gf_L1L5(rtkctrl_t* rtk, const satobs_t* obs, int iu, int ir, const navdata_t* nav);

// Ambiguity resolution: number of fixed double differences, 0 none, -1 too
// few. xa (nx) receives the fixed states, bias the integer double differences.
int numsatforAR(rtkctrl_t* rtk, double* bias, double* xa, const int* sat, int nf, int ns);
int resamb_LAMBDA(rtkctrl_t* rtk, double* bias, double* xa, int gps, int glo, int sbs);
// Pairs (reference state, other state) of the double-differenced ambiguities.
int ddmat_indexes(rtkctrl_t* rtk, int* pairs, int gps, int glo, int sbs);
void restamb(rtkctrl_t* rtk, const double* bias, int nb, double* xa);
// Fix and hold: fixed ambiguities fed back into the float filter.
void holdamb(rtkctrl_t* rtk, const double* xa);
// A list of the rows below (fixrows_t): its storage is kept when it is
// cleared, so that the rows of epoch after epoch are written in place
// (room, then resize to the count written; an element past the count
// written before has no value of its own).
template <class T>
class rowlist_t {
public:
    size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }
    void clear() { n_ = 0; }
    void push_back(const T& v) {
        grow(n_ + 1);
        buf_[n_++] = v;
    }
    T& operator[](size_t i) { return buf_[i]; }
    const T& operator[](size_t i) const { return buf_[i]; }
    const T* data() const { return buf_.data(); }
    T* room(size_t n) {
        grow(n);
        return buf_.data();
    }
    void resize(size_t n) {
        grow(n);
        n_ = n;
    }

private:
    void grow(size_t n) {
        if (buf_.size() < n) buf_.resize(n > 2 * buf_.size() ? n : 2 * buf_.size());
    }
    std::vector<T> buf_;
    size_t n_ = 0;
};
// The phase double differences of a fixed solution between fixed
// satellites, for its validation: for each, its row in the double
// differences, its reference and other satellite, frequency slot, design
// row for the position (3 values) and the variances of the reference's and
// of the other satellite's terms (phase noise at the run's phase level,
// without the weight of time-correlated errors: one epoch's own error;
// with the base's wander where the base records were brought to the
// rover's instant).
// The code double differences likewise (row, reference, slot and the
// error model's variances of both terms), for the run's code level.
struct fixrows_t {
    rowlist_t<int> row, ref, sat, freq;
    rowlist_t<double> H, var_ref, var_own;
    // The share of var_ref / var_own that the base data bring in (the
    // base's wander at the rover's instant, or the age of its record).
    rowlist_t<double> base_ref, base_own;
    rowlist_t<int> code_row, code_ref, code_sat, code_freq;
    rowlist_t<double> code_var_ref, code_var_own;
    bool level_ok = false;  // the base record is the rover's instant's: the rows measure the levels
    void clear() {
        row.clear(), ref.clear(), sat.clear(), freq.clear(), H.clear(), var_ref.clear(), var_own.clear();
        base_ref.clear(), base_own.clear();
        code_row.clear(), code_ref.clear(), code_sat.clear(), code_freq.clear(), code_var_ref.clear(),
            code_var_own.clear();
    }
};
// Builds the rows of the nv double differences vflg of an epoch (common
// satellites sat/iu of ns, unit vectors e, azimuth/elevation azel, rover
// records obs, age of differential dt (s), rover position x). The code rows
// serve the run's code level alone, which only residuals with level_ok
// measure: without it there are none. Phases marked in `unchecked` (slot f
// of satellite s at (s - 1) * RTK_NUM_FREQ + f; none when null) get no
// phase row. With `phases` false only the code
// rows are built (for the float's residuals, whose phase rows no one reads),
// and of the code rows those of the slots in `code_slots` (bit f for slot
// f).
void fixed_phase_rows(const rtkctrl_t* rtk, const satobs_t* obs, const int* sat, const double* e,
                      const double* azel, const int* iu, int ns, const int* vflg, int nv, double dt, const double* x,
                      fixrows_t* rows, const uint8_t* unchecked = nullptr, bool phases = true,
                      unsigned code_slots = ~0u);
// The run's code levels (ambiguity.cpp): per frequency slot, the
// chi-square per double difference of the epoch's code residuals v (rows'
// code rows, the error model's covariance) weighed into the running value
// (the first epochs averaged). With the residuals at a fixed position
// (rise_only false) the level follows them; with those of the float
// solution, which the codes themselves pull towards them, only where they
// show the codes worse than the level says and no fixed position has
// measured it yet (rise_only true).
void code_level_update(rtkctrl_t* rtk, const double* v, const fixrows_t& rows, bool rise_only);
// The run's measure of how long its code errors last (relmodel.cpp), from
// the code residuals v at a fixed position (rows' code rows), once an
// epoch; and its model for slot f at the filter's interval (s).
void code_time_update(rtkctrl_t* rtk, const double* v, const fixrows_t& rows);
codetime_t code_time_model(const rtkctrl_t* rtk, int f, double interval);

// The run's check of its floats against its fixes (relpos.cpp): one epoch
// written fixed at rtk->sol.pos_vel with the float position fpos and its
// reported covariance fcov (solrec_t::pos_cov layout) before the check's
// factors; and the factors on the variances of east, north and up
// (float_check_factor, f[3]) the floats' reported covariance takes.
void float_check(rtkctrl_t* rtk, const double* fpos, const float* fcov);
void float_check_factor(const rtkctrl_t* rtk, double* f);
// Mean of the squared phase double differences v (flag words vflg, nv rows)
// over their variances at the run's phase level (each row on its own),
// position x; -1 without phase rows. Of the float's post-fit residuals, a
// value far above 1 tells phases worse than the level (under canopy).
double phase_fit_ratio(const rtkctrl_t* rtk, const satobs_t* obs, const int* sat, const double* azel, const int* iu,
                       int ns, const int* vflg, const double* v, int nv, const double* x);
// What the float's residuals can still change of the run's code levels
// (code_level_update with rise_only: the slots not yet measured at a fixed
// position, bit f for slot f) and whether of its phase level
// (phase_level_rise: none measured yet).
unsigned code_levels_open(const rtkctrl_t* rtk);
bool phase_level_open(const rtkctrl_t* rtk);
// The run's phase level raised to what the float's residuals show
// (ratio of phase_fit_ratio) while no candidate's fit has measured it.
void phase_level_rise(rtkctrl_t* rtk, double ratio);
// Validation of a fix (ambiguity.cpp), after the ratio test of the search:
// 1 when the fixed states xa of the epoch may be reported, given the double
// differences v (flag words vflg, nv rows) of the fixed solution and their
// fixed phase rows: the fixed phases, with a position of their own, fit as
// a whole and one by one, and the success rate of the integers
// (rtk->ar_success) is high enough (the tests and their thresholds are
// stated at fix_validated). A refusal is written to the error text with its
// reason, and *culprit (when given) gets the row of the largest residual
// where the phases did not fit (-1 otherwise). It leaves state for later
// epochs in the record even when it refuses: every candidate whose phases
// it fits moves the run's phase level, one whose phases fit the code
// levels, and a validated one the ambiguity variance factor; these scale
// the variances of later epochs.
int fix_validated(rtkctrl_t* rtk, const double* xa, const double* v, const int* vflg, int nv, const fixrows_t& rows,
                  int* culprit);

// After a search whose integers fall short of the success rate (or of the
// ratio): the satellite whose float ambiguity is the least known, its
// variance against the best-known one beside it (of its group and
// frequency) more than UNCONVERGED_FACTOR (ambiguity.cpp) times the median
// of the set's satellites: a satellite that has just risen or slipped
// beside converged (or held) ones. 0 when there is none or the success rate is met.
int unconverged_satellite(const rtkctrl_t* rtk);
// After a search refused by the ratio test: the satellite on whose
// integers its two best candidates differ the most (cycles over its
// frequencies); 0 when the search gave no candidates.
int doubtful_satellite(const rtkctrl_t* rtk);
// 3D variance (m^2) of the position that the phase rows alone give (least
// squares, their covariance as fix_validated takes it); 0 where they give
// none.
double fixed_position_variance(const fixrows_t& rows);

// Retry loop (rtkpos.cpp): with `on` set, its copies take whole records
// instead of what a pass may change; the reference the tests compare the
// partial copies with. Off by default.
void vav_retry_copy_whole(int on);

// ================================================================ end relfilter

// Positions, clock biases, variances and health of the satellites of an
// epoch's records (nu rover records, then nr base records), as
// satposs_positions(obs[0].time, obs, nu + nr, nav, ephopt, ...) gives them:
// inside rtkpos from the epoch's table (the rover's states made once for
// the single point, the base's made by the first relative step of the
// epoch), elsewhere computed.
void epoch_sat_positions(const satobs_t* obs, int nu, int nr, const navdata_t* nav, int ephopt, double* rs,
                         double* dts, double* var, int* svh);
