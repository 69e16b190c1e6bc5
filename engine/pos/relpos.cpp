// One epoch of the relative (double-difference) filter, relpos(), as the
// sequence of its steps: the satellites' positions and the base's residuals
// (brought to the rover's instant where the options ask), the satellites
// common to both receivers, the time update (the time-differenced phase
// test of a single-frequency epoch, then the position, ionosphere,
// troposphere, receiver-bias and ambiguity states carried to the epoch,
// with the slip tests and the walk of the ionosphere the run measures),
// the iterated measurement update of the double differences (kept aside
// until the float is taken, its residuals raising the run's levels), the
// integer resolution with the satellites it leaves out and its retries
// (the search and the validation themselves are ambiguity.cpp's), the
// label of a validated fix (fix_label, where the label rule is stated),
// the solution written fixed or float (a float's covariance scaled by the
// run's check of its floats against its fixes, a moving rover's taken at
// the epoch's own phase variance), and the records the next epoch compares
// with. It also makes a pass's record the start of the pass in the other
// direction (relpos_turn_pass). What an epoch carries from earlier ones is
// kept in the record and said there (rtkctrl.h).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "common/gnsstime.h"
#include "common/observations.h"
#include "common/satellites.h"
#include "common/trace.h"
#include "geo/constants.h"
#include "geo/coordinates.h"
#include "math/matrix.h"
#include "nav/ephemeris.h"
#include "nav/glo_ifb.h"
#include "nav/navdata.h"
#include "pos/relpos.h"
#include "pos/relpos_internal.h"
#include "pos/rtkctrl.h"
#include "solution/solrec.h"

namespace {

constexpr double PHASE_TIME_TOL = 0.025;  // s, phase already seen at this epoch
constexpr double POS_INIT_VAR = 900.0;    // m^2
constexpr double VEL_INIT_VAR = 100.0;
constexpr double ACC_INIT_VAR = 100.0;
constexpr double ACC_INIT = 1e-6;
constexpr double GF_NONZERO = 1e-12;  // m, a geometry-free value of exactly zero
constexpr double AMB_NONZERO = 1e-9;  // cycles, an initial ambiguity of exactly zero
// Satellites left out of the integers in one epoch where the fixed phases
// do not fit or the integers fall short of the success rate, before the
// epoch stays float.
constexpr int FIX_EXCLUDE_MAX = 2;
// Where one is left out, the fixed position may move by at most this many
// standard deviations of what the satellites left out told of it (the
// growth of its variance).
constexpr double FIX_EXCLUDE_SIGMAS = 3.0;
// A move within this (m) is none: a satellite whose phase the fixed
// position does not rest on (unchecked_phases) leaves its variance as it
// was and moves it by rounding alone.
constexpr double FIX_EXCLUDE_NO_MOVE = 0.001;
// Where satellites are left out, the fixed phases of the others must still
// tell the position: its variance at most this many times that of the
// whole set's phases (the standard deviation at most doubled). Without them
// a few phases may carry the position at a sigma of decimetres: the UofC
// 2008 rover with the 35 dB-Hz mask and fix and hold, backward, five
// satellites of L1 alone, at 20:46:30 7 cm with the satellite whose
// ambiguity had not converged, 27 cm and 54 cm off without it; at 20:47:30
// 13 cm and 42 cm off without the two whose phases did not fit (no degree
// of freedom left to test the rest).
constexpr double FIX_EXCLUDE_GROWTH = 4.0;
// Satellites a search refused by the ratio test must hold before a subset
// of it is tried (relpos): with FIX_EXCLUDE_MAX of them left out four
// remain, three double differences per frequency, the least that give the
// fixed phases a position of their own with degrees of freedom to test.
constexpr int LOW_RATIO_SUBSET_SATS = 4 + FIX_EXCLUDE_MAX;
// An epoch more than this many times the log's shortest interval after
// the previous one follows a gap (a skipped epoch is twice the interval).
constexpr double GAP_FACTOR = 1.5;
// The check of the floats against the fixes starts from this many epochs'
// worth of a factor of 1 on each axis (one epoch's squared distance on
// an axis in its variance scatters by 1.4 about its mean), and takes one
// epoch's at most this much (a fix to wrong integers far off a float that
// is right).
constexpr double FLOAT_CHECK_PRIOR = 3.0;
constexpr double FLOAT_CHECK_CLIP = 25.0;

// What fix_label finds of a validated fix: the 3D standard deviation (m)
// of the error for which it is held back from its label (0 within the
// tolerances), what that error is and its limit.
struct fix_hold_t {
    double sigma;       // m
    const char* what;   // for the refusal's message
    double limit;       // m
    // A moving rover's fixed phases alone tell its position no better
    // than the limit: too few, or too close together in the sky.
    bool weak = false;
    // Held back only for a phase the fit cannot check: the position is
    // still that of validated integers, good to centimetres.
    bool unseen = false;
};

// 3D standard deviation of the position block of an nc x nc covariance.
double position_sigma(const std::vector<double>& P, int nc) {
    return std::sqrt(std::max(P[0] + P[1 + nc] + P[2 + 2 * static_cast<size_t>(nc)], 0.0));
}

// The label of a validated fix, the rule fix_label applies. A fixed epoch
// is labelled fixed only while the error that the data
// around it can put into its position stays within a tolerance (3D
// standard deviation), so that the position stays inside the 5 cm a fixed
// position must never miss by. The integers validate without regard to it
// (they are right: what is left is the base's error, not the
// ambiguities'); an epoch beyond it keeps its integers for the next ones
// and reports its fixed position as float, with that error in its
// covariance.
//  - A moving rover's position is the epoch's own: what counts is the
//    share of its error that the base data bring in, what the base records
//    cannot carry to the rover's instant (satellite clocks and atmosphere
//    wander off the line through the base records brought to it, or move
//    on from an older record taken as it is), through the geometry of the
//    fixed satellites (fix_validated). That share is taken at six times
//    the wander's measured variance (FIX_WANDER_GAIN, relmodel.cpp), at
//    which the UofC rover's fixed positions against its base thinned to
//    15 and 30 s lay within two of its standard deviations of the 1 Hz
//    base's: 2.5 cm keeps them within 5 cm. The phase noise of the epoch
//    is no reason to write it float while its position can still claim
//    the 5 cm: with right integers it is what the fixed satellites give,
//    and it is in the reported covariance. A fix whose whole position is
//    good to no better than 5 cm (3D), on a few satellites high in the
//    sky while the low ones are float, is written float with it
//    (FIX_MOVING_TOLERANCE).
//    A fix is written float where an error in a phase whose satellite has
//    no phase on another frequency in the epoch, of a size that the fit of
//    the fixed phases cannot tell from their noise (one standard deviation
//    of its residual), moves the position beyond those 5 cm
//    (fix_validated): nothing else checks such a phase, and a satellite
//    low in the sky with few others beside it carries the height alone.
//    The UofC 2008 rover KRVR against KREF on L1 alone, backward: 32
//    epochs fixed 4-9 cm off on 5-7 satellites (right integers; the
//    phases of low satellites that had lost L2 in the original records,
//    or the height of five high ones, a few cm off) had such a move of
//    5-14 cm or more, while 82 % of its right fixes had at most 5 cm.
//  - A static position is the run's so far, in which one epoch's base
//    error averages out over the epochs: the fixed solution's own
//    covariance tells (the first epochs of a run whose base records are
//    still a minute away lie centimetres off).
constexpr double FIX_POSITION_TOLERANCE = 0.025;  // m, static
constexpr double FIX_BASE_TOLERANCE = 0.025;      // m, moving rover, the base data's share
constexpr double FIX_MOVING_TOLERANCE = 0.05;     // m, moving rover, the whole
// The solution files write each axis's sigma to 0.1 mm: rounded, three of
// them can claim up to sqrt(3) halves of that more than the label judged.
// The whole position's sigma is judged with that room, so that the file's
// sigmas keep the label's tolerance.
constexpr double FIX_WRITTEN_SD_ROOM = 0.5e-4 * 1.7320508075688772;  // m

// The fixed position of a moving rover is that of the fixed phases alone
// (fix_validated's least squares with the integers held): the float
// ambiguities of satellites left float add nothing a fixed position may
// rest on. Moves the position states of x_fixed there (a static position,
// or a fix without that solution, keeps them).
void move_fix_to_fixed_phases(rtkctrl_t* rtk) {
    const int mode = rtk->opt.mode;
    if (mode == POSMODE_STATIC || mode == POSMODE_STATIC_START || !rtk->fix_cov_set) return;
    for (int a = 0; a < 3; a++) rtk->x_fixed[a] += rtk->fix_dx[a];
}

// Applies the label rule above to the epoch's validated fix: the
// covariance of the fixed solution as reported (nc x nc into P, the
// states of x_fixed) and the error for which the fix is held back from its
// label (fix_hold_t). A moving rover's fixed position is the epoch's own
// phase solution: its covariance takes the epoch's phases with their own
// variance, not with the share of their errors that the epochs close to it
// also carry (phase_time_factor), which only limits what the epochs
// together tell the float states; and it takes the base's error of the
// epoch whole, at its expected size (fix_base_report_share), where the
// label judges it with a margin. The error judged is the whole error of a
// static position, the base data's share of a moving one's or its whole
// error as reported, or the move of a phase the fit cannot check.
fix_hold_t fix_label(const rtkctrl_t* rtk, std::vector<double>& P) {
    const procopt_t* opt = &rtk->opt;
    const int nc = rtk->nx_core;
    P.assign(rtk->P_fixed, rtk->P_fixed + static_cast<size_t>(nc) * nc);
    if (opt->mode == POSMODE_STATIC || opt->mode == POSMODE_STATIC_START) {
        const double sig = position_sigma(P, nc);
        return {sig <= FIX_POSITION_TOLERANCE - FIX_WRITTEN_SD_ROOM ? 0.0 : sig, "fixed static position good to",
                FIX_POSITION_TOLERANCE};
    }
    const double own = 1.0 / phase_time_factor(std::fabs(rtk->tt));
    for (double& p : P) p *= own;
    if (!rtk->fix_cov_set) return {INFINITY, "position error from the base data", FIX_BASE_TOLERANCE};
    const double sig = rtk->fix_base_sigma;
    // Reported with the base terms at their expected size, not at the
    // label's margin.
    const double cut = 1.0 - fix_base_report_share();
    for (int a = 0; a < 3; a++)
        for (int b = 0; b < 3; b++) P[a + static_cast<size_t>(b) * nc] = rtk->fix_cov[a + 3 * b] - cut * rtk->fix_cov_base[a + 3 * b];
    trace_log(3, "relpos  : fixed position good to %.4f m, %.4f m of it from the base data\n",
              std::sqrt(std::max(rtk->fix_cov[0] + rtk->fix_cov[4] + rtk->fix_cov[8], 0.0)), sig);
    if (sig > FIX_BASE_TOLERANCE) return {sig, "position error from the base data", FIX_BASE_TOLERANCE};
    const double whole = position_sigma(P, nc);
    if (whole > FIX_MOVING_TOLERANCE - FIX_WRITTEN_SD_ROOM)
        return {whole, "fixed position good to", FIX_MOVING_TOLERANCE, true};
    // A position that one phase's error at the level of the phases' noise
    // can move beyond the tolerance without the fit seeing it rests on
    // that phase unchecked (fix_validated): on one frequency with few
    // satellites a phase low in the sky carries the height alone.
    // Written float, its covariance takes that move (as one standard
    // deviation along it).
    const double unseen = rtk->fix_unseen_move;
    if (unseen <= FIX_MOVING_TOLERANCE) return {0.0, "", FIX_MOVING_TOLERANCE};
    const double* u = rtk->fix_unseen_dx;
    for (int a = 0; a < 3; a++)
        for (int b = 0; b < 3; b++) P[a + static_cast<size_t>(b) * nc] += u[a] * u[b];
    return {unseen, "position move by a phase error the fit cannot see", FIX_MOVING_TOLERANCE, false, true};
}

double& cov(rtkctrl_t* rtk, int i, int j) { return rtk->P[i + j * rtk->nx]; }

// Phases that no geometry-free combination checks in this epoch: slot f
// of satellite sat[i] where the two receivers have no phase of the
// satellite on a partner slot (slot 0 with each other slot, as detslp_gf
// pairs them) beside it, while the filter still holds that partner's
// ambiguity (the partner was lost, not never tracked). Such a phase meets no slip test but the
// receiver's loss-of-lock flag, and a receiver that loses one frequency of
// a satellite often disturbs the other one's phase without that flag. A
// part of a cycle does not show in the integers, nor in the fit of the
// fixed phases, which a satellite low in the sky carries almost whole into
// the position: the UofC 2008 rover KRVR's fix at 20:30:25, where G30 had
// lost L2 and P2, lay 8 cm off with its L1 residual at 1.4 sigma (2 mm off
// without that phase). So the phase keeps its place in the integer search
// (its integer helps tell the others') but the fixed position rests on the
// checked phases only, until its partner is back. The marks go into
// out[(satellite - 1) * RTK_NUM_FREQ + f], for fixed_phase_rows.
void unchecked_phases(const rtkctrl_t* rtk, const satobs_t* obs, const int* sat, const int* iu, const int* ir, int ns,
                      uint8_t* out) {
    const int nf = rel_nf(&rtk->opt);
    std::fill(out, out + RTK_MAX_SAT * RTK_NUM_FREQ, uint8_t{0});
    if (nf < 2) return;
    for (int i = 0; i < ns; i++) {
        const satobs_t& u = obs[iu[i]];
        const satobs_t& b = obs[ir[i]];
        for (int f = 0; f < nf; f++) {
            if (u.L[f] == 0.0 || b.L[f] == 0.0) continue;
            // A partner slot checks the phase where both receivers have it;
            // one whose ambiguity the filter holds but that is missing now
            // was lost (a satellite never tracked on the partner slot loses
            // nothing: its phase is as good as in a single-frequency job).
            bool partner = false, lost = false;
            for (int g = f == 0 ? 1 : 0; g < (f == 0 ? nf : 1); g++) {
                const bool both = u.L[g] != 0.0 && b.L[g] != 0.0;
                partner = partner || both;
                lost = lost || (!both && rtk->x[rtk_ambiguity_index(rtk, sat[i], g)] != 0.0);
            }
            if (partner || !lost) continue;
            out[(sat[i] - 1) * RTK_NUM_FREQ + f] = 1;
            trace_log(3, "relpos  : sat %d L%d out of the fixed position: no phase of another frequency checks it\n",
                      sat[i], f + 1);
        }
    }
}

// The states i in [from, to) that take part in a measurement update
// (kalman_active_states), in increasing order, into out.
void live_states(const double* x, const double* P, int n, int from, int to, std::vector<int>& out) {
    out.resize(static_cast<size_t>(std::max(to - from, 0)));
    out.resize(static_cast<size_t>(kalman_active_states(x, P, n, from, to, out.data())));
}

}  // namespace

// ---------------------------------------------------------------- slips

// Loss-of-lock indicator of receiver rcv (1 rover, 2 base) for record i.
void detslp_ll(rtkctrl_t* rtk, const satobs_t* obs, int i, int rcv) {
    const int sat = obs[i].sat;
    if (sat < 1 || sat > RTK_MAX_SAT) return;
    satstate_t* ss = &rtk->sat_state[sat - 1];
    const int shift = rcv == 1 ? 6 : 4;
    const int nf = std::min(std::max(rtk->opt.nfreq, 1), RTK_NUM_FREQ);
    for (int f = 0; f < nf; f++) {
        if (obs[i].L[f] == 0.0 ||
            std::fabs(gnsstime_diff(obs[i].time, ss->phase_time[rcv - 1][f])) < PHASE_TIME_TOL)
            continue;
        const int prev = (ss->slip[f] >> shift) & 3;
        const int now = obs[i].lli[f] & 3;
        int used;
        if (rtk->tt >= 0.0) {
            used = now;
            if (used & LLI_SLIP)
                vav_errmsg(rtk, "slip detected forward  (sat=%2d rcv=%d F=%d LLI=%x)\n", sat, rcv, f + 1, used);
        } else {
            used = prev;
            if (used & LLI_SLIP)
                vav_errmsg(rtk, "slip detected backward (sat=%2d rcv=%d F=%d LLI=%x)\n", sat, rcv, f + 1, used);
        }
        if ((prev ^ now) & LLI_HALF_CYCLE) {
            vav_errmsg(rtk, "slip detected half-cyc (sat=%2d rcv=%d F=%d LLI=%x->%x)\n", sat, rcv, f + 1, prev,
                       now);
            used |= LLI_SLIP;
        }
        ss->slip[f] = (uint8_t)((ss->slip[f] & ~(3 << shift)) | (now << shift) | (used & 3));
        ss->half_ok[f] = (now & LLI_HALF_CYCLE) ? 0 : 1;
    }
}

namespace {
// Geometry-free phase (m) of the single differences on slots 0 and f2.
double gf_single_diff(const satobs_t* obs, int iu, int ir, int f2, const navdata_t* nav) {
    const int sat = obs[iu].sat;
    const double l1 = nav->lam[sat - 1][0], l2 = nav->lam[sat - 1][f2];
    if (l1 <= 0.0 || l2 <= 0.0 || obs[iu].L[0] == 0.0 || obs[iu].L[f2] == 0.0 || obs[ir].L[0] == 0.0 ||
        obs[ir].L[f2] == 0.0)
        return 0.0;
    const double gf = l1 * (obs[iu].L[0] - obs[ir].L[0]) - l2 * (obs[iu].L[f2] - obs[ir].L[f2]);
    // Zero stands for "no value": an exact zero (identical receivers) is kept
    // just off zero so that the next epoch is still compared with it.
    return gf == 0.0 ? GF_NONZERO : gf;
}

void detslp_gf(rtkctrl_t* rtk, const satobs_t* obs, int iu, int ir, const navdata_t* nav, int f2) {
    const int sat = obs[iu].sat;
    satstate_t* ss = &rtk->sat_state[sat - 1];
    const double g1 = gf_single_diff(obs, iu, ir, f2, nav);
    double& kept = f2 == 1 ? ss->gf : ss->gf5;
    const double g0 = kept;
    // The partner phase was missing at epochs where slot 0 was not (its last
    // record older than slot 0's at either receiver): the value compared
    // is from before it went. A partner that comes back with its
    // loss-of-lock flag set has slipped by that flag alone: the jump is
    // its own and tells nothing of slot 0.
    // Where the log has no gap the receiver flagged whatever happened
    // while the partner was missing, and only a value of the last epoch is
    // compared.
    bool across = false;
    for (int r = 0; r < 2; r++)
        across = across || std::fabs(gnsstime_diff(ss->phase_time[r][f2], ss->phase_time[r][0])) >= PHASE_TIME_TOL;
    const bool compared = !across || (rtk->after_gap && !(ss->slip[f2] & SLIP_DETECTED));
    if (g0 != 0.0 && g1 != 0.0 && compared && std::fabs(g1 - g0) > rtk->opt.slip_thres) {
        ss->slip[0] |= SLIP_DETECTED;
        ss->slip[f2] |= SLIP_DETECTED;
        if (f2 == 1)
            vav_errmsg(rtk, "slip detected GF2_jump (sat=%2d GF_L1_L2=%.3f %.3f)\n", sat, g0, g1);
        else
            vav_errmsg(rtk, "slip detected GF5_jump (sat=%2d GF_L1_L5=%.3f %.3f)\n", sat, g0, g1);
    }
    // An epoch without one of the two phases keeps the last value: a phase
    // that comes back after a gap in the log is compared with what it was
    // before it went. The record that carried the receiver's loss-of-lock
    // flag may be one of those lost (KRVR with --drop 7: G16's L2 back
    // 1883 m off, its L1 by 0.33 m, with no flag), and nothing else tells
    // the slip.
    if (g1 != 0.0) kept = g1;
}
}  // namespace

// The double-difference ionosphere of the run, from its own phases. Within
// an arc the geometry-free L1-L2 phase of a single difference changes only
// with the ionosphere (its ambiguity and the phase biases are constant) and
// with the phases' noise; the change common to all satellites of the epoch
// (the receivers' own, gone in the double differences) is taken out of
// each. Over each arc the scatter of the walk so left about its mean holds
// the double-difference ionosphere's size plus the phases' noise once; the
// noise's share is what the changes from one epoch to the next tell (twice
// the noise, the ionosphere's change over an interval being far below it).
// The size so measured, taken to the zenith by each satellite's slant
// factor, is the ionosphere the fixed phases' residuals carry on a long
// baseline (the floats take it into their ambiguities); it enters the
// phases' variances in the fit of the fixed phases and in the measure of
// the run's phase level from it (each slot by its frequency's share, each
// satellite along its slant).
// The largest spatial gradient of the first frequency's ionospheric delay
// taken for a baseline (m per m of baseline, 10 mm/km, a bound well above
// the gradients of an undisturbed ionosphere, 1-2 mm/km): of the
// geometry-free phases' scatter only what a baseline of the length can hold
// is the ionosphere's; the rest (multipath, the two antennas' different
// phase centres on the two frequencies) is the phases' own, which the fits
// measure. Measured: NW1-NW2 (3 m) and KRVR-KREF (20 m) scatter as 3-18 mm
// of first-frequency delay (all of it the phases' own, left out by the
// bound: 0.03 and 0.2 mm); DELF-ZEGV (35 km) as 9 mm, 0.25 mm/km, which any
// bound from 0.5 to 250 mm/km leaves whole.
constexpr double IONO_GRADIENT_MAX = 10e-3 / 1e3;
void iono_measure(rtkctrl_t* rtk, const satobs_t* obs, const int* sat, const int* iu, const int* ir, int ns,
                  const navdata_t* nav) {
    const procopt_t& opt = rtk->opt;
    std::fill(std::begin(rtk->iono_var), std::end(rtk->iono_var), 0.0);
    rtk->iono_rate = rtk->iono_bound = 0.0;
    if (opt.nfreq < 2 || opt.iono_opt == IONOOPT_IONO_FREE || opt.iono_opt == IONOOPT_ESTIMATE) return;
    auto end_arc = [&](satstate_t& ss) {
        if (ss.iono_n > 1) {
            rtk->iono_done_m2 += ss.iono_m2;
            rtk->iono_done_dof += ss.iono_n - 1;
            rtk->iono_done_inc_m2 += ss.iono_inc_m2;
            rtk->iono_done_inc_n += ss.iono_n - 1;
            rtk->iono_done_n2 += (double)ss.iono_n * ss.iono_n - 1.0;
        }
        ss.iono_n = 0;
        ss.iono_m2 = ss.iono_mean = ss.iono_walk = ss.iono_inc_m2 = 0.0;
    };
    thread_local std::vector<double> g, inc;
    thread_local std::vector<uint8_t> cont;
    g.assign(ns, 0.0);
    inc.assign(ns, 0.0);
    cont.assign(ns, 0);
    bool seen[RTK_MAX_SAT] = {};
    double sum = 0.0, ratio = 0.0;
    int n = 0;
    for (int i = 0; i < ns; i++) {
        satstate_t& ss = rtk->sat_state[sat[i] - 1];
        g[i] = gf_single_diff(obs, iu[i], ir[i], 1, nav);
        const bool slipped = ((ss.slip[0] | ss.slip[1]) & SLIP_DETECTED) != 0;
        if (g[i] != 0.0 && ss.iono_gf != 0.0 && !slipped) {
            cont[i] = 1;
            inc[i] = g[i] - ss.iono_gf;
            sum += inc[i];
            n++;
        }
        if (g[i] != 0.0 && ratio == 0.0) ratio = nav->lam[sat[i] - 1][1] / nav->lam[sat[i] - 1][0];
    }
    const double mean = n > 0 ? sum / n : 0.0;
    for (int i = 0; i < ns; i++) {
        satstate_t& ss = rtk->sat_state[sat[i] - 1];
        if (!cont[i]) end_arc(ss);
        ss.iono_gf = g[i];
        if (g[i] == 0.0) continue;
        seen[sat[i] - 1] = true;
        // Taken to the zenith by the satellite's slant factor.
        const double m = std::sqrt(iono_slant2(std::sin(ss.elevation)));
        if (cont[i]) {
            const double d = inc[i] - mean;
            ss.iono_walk += d;
            ss.iono_inc_m2 += d * d / (m * m);
        }
        ss.iono_n++;
        const double w = ss.iono_walk / m;
        const double delta = w - ss.iono_mean;
        ss.iono_mean += delta / ss.iono_n;
        ss.iono_m2 += delta * (w - ss.iono_mean);
    }
    double m2 = rtk->iono_done_m2, dof = rtk->iono_done_dof;
    double inc_m2 = rtk->iono_done_inc_m2, inc_n = rtk->iono_done_inc_n, n2 = rtk->iono_done_n2;
    for (int s = 0; s < RTK_MAX_SAT; s++) {
        satstate_t& ss = rtk->sat_state[s];
        if (!seen[s]) {
            if (ss.iono_n > 0) end_arc(ss);
            ss.iono_gf = 0.0;
            continue;
        }
        if (ss.iono_n > 1) {
            m2 += ss.iono_m2;
            dof += ss.iono_n - 1;
            inc_m2 += ss.iono_inc_m2;
            inc_n += ss.iono_n - 1;
            n2 += (double)ss.iono_n * ss.iono_n - 1.0;
        }
    }
    if (dof <= 0.0 || inc_n <= 0.0 || ratio <= 1.0) return;
    const double gf_var = std::max(0.0, m2 / dof - 0.5 * inc_m2 / inc_n);
    // Geometry-free phase = I1 (f1^2/f2^2 - 1), I1 the first frequency's
    // delay; a slot's delay is I1 (f1/f)^2.
    const double gamma = ratio * ratio;
    // The baseline from the epoch's single-point position (the filter's
    // may be unset or reset).
    const double* r = rtk->sol.pos_vel;
    if (r[0] == 0.0 && r[1] == 0.0 && r[2] == 0.0) return;
    double bl = 0.0;
    for (int i = 0; i < 3; i++) bl += (r[i] - rtk->base_pos[i]) * (r[i] - rtk->base_pos[i]);
    const double cap = IONO_GRADIENT_MAX * IONO_GRADIENT_MAX * bl;
    const double var1_all = gf_var / ((gamma - 1.0) * (gamma - 1.0));
    const double var1 = std::min(var1_all, cap);
    // As a random walk of rate q sampled every dt, an arc of n epochs
    // scatters about its mean by q dt (n^2 - 1) / 6 in sum: the rate that
    // the arcs' scatter measures. Only a scatter the baseline can hold
    // whole is taken for the ionosphere's walk: one beyond the bound is
    // the phases' own (multipath, which comes and goes, no walk), and what
    // share of it the ionosphere has is not told. Measured (zenith, first
    // frequency): DELF-ZEGV (35 km) 4-5 mm under a bound of 35 cm; the
    // Rosalia canopy receiver against the open-sky one (560 m, the 00:45
    // quarter) 14-32 mm beyond its 5.6 mm, NW1-NW2 and KRVR-KREF (3 m,
    // 20 m) 3-18 mm beyond 0.03 and 0.2 mm.
    const double dt = rtk->log_interval > 0.0 ? rtk->log_interval : std::fabs(rtk->tt);
    if (dt > 0.0 && n2 > 0.0 && var1_all > 0.0 && var1_all <= cap) {
        rtk->iono_rate = 6.0 * var1_all * dof / (dt * n2);
        rtk->iono_bound = cap;
    }
    const int nf = rel_nf(&opt);
    for (int f = 0; f < nf; f++) {
        double q = 1.0;
        for (int i = 0; i < ns; i++) {
            const double l0 = nav->lam[sat[i] - 1][0], lf = nav->lam[sat[i] - 1][f];
            if (l0 > 0.0 && lf > 0.0) {
                q = (lf / l0) * (lf / l0);
                break;
            }
        }
        rtk->iono_var[f] = var1 * q * q;
    }
    trace_log(3, "iono_measure: gf_var=%.3g walk=%.3g inc=%.3g dof=%.0f sd_iono_L1=%.4f m rate=%.3g m^2/s\n", gf_var,
              m2 / dof, 0.5 * inc_m2 / inc_n, dof, std::sqrt(var1), rtk->iono_rate);
}

// The float ambiguities take the double-difference ionosphere into their
// values (a phase is advanced by the delay the code is retarded by, and no
// state holds it): as the delay of a satellite walks, its ambiguities on
// every frequency walk with it, each by the delay over its wavelength, all
// together. Each common satellite's ambiguities get the walk's noise over
// the interval, along its slant, with the frequencies' shares correlated
// as one delay gives them, so that the float does not hold its ambiguities
// tighter than the ionosphere the run measures leaves them. The delay of
// a double difference is bounded, not a walk without end: a baseline holds
// at most IONO_GRADIENT_MAX of gradient (iono_measure), and the change
// since an arc began, of two values of a delay of at most that variance,
// at most twice it; an ambiguity takes no more of the walk than that.
void iono_walk_noise(rtkctrl_t* rtk, double tt, const int* sat, int ns, const navdata_t* nav) {
    const double q = rtk->iono_rate * std::fabs(tt);
    if (!(q > 0.0)) return;
    const double most = 2.0 * rtk->iono_bound;
    const int nf = rel_nf(&rtk->opt);
    for (int i = 0; i < ns; i++) {
        const int s = sat[i];
        satstate_t& ss = rtk->sat_state[s - 1];
        const double l0 = nav->lam[s - 1][0];
        if (!(l0 > 0.0)) continue;
        const double take = std::min(q, std::max(0.0, most - ss.iono_taken));
        if (!(take > 0.0)) continue;
        ss.iono_taken += take;
        const double qs = take * iono_slant2(std::sin(ss.elevation));
        double u[RTK_NUM_FREQ] = {};
        int j[RTK_NUM_FREQ] = {};
        for (int f = 0; f < nf; f++) {
            const double lf = nav->lam[s - 1][f];
            j[f] = rtk_ambiguity_index(rtk, s, f);
            // Delay of frequency f over its wavelength, in cycles per
            // metre of the first frequency's delay: (lf / l0)^2 / lf.
            u[f] = lf > 0.0 && rtk->x[j[f]] != 0.0 ? lf / (l0 * l0) : 0.0;
        }
        for (int a = 0; a < nf; a++)
            for (int b = 0; b < nf; b++)
                if (u[a] != 0.0 && u[b] != 0.0) cov(rtk, j[a], j[b]) += qs * u[a] * u[b];
    }
}

void detslp_gf_L1L2(rtkctrl_t* rtk, const satobs_t* obs, int iu, int ir, const navdata_t* nav) {
    if (rtk->opt.nfreq < 2) return;
    detslp_gf(rtk, obs, iu, ir, nav, 1);
}

void detslp_gf_L1L5(rtkctrl_t* rtk, const satobs_t* obs, int iu, int ir, const navdata_t* nav) {
    if (rtk->opt.nfreq < 3) return;
    detslp_gf(rtk, obs, iu, ir, nav, 2);
}

// ---------------------------------------------------------------- state updates

void udpos(rtkctrl_t* rtk, double tt) {
    const int nx = rtk->nx;
    const solrec_t& sol = rtk->sol;
    if (rtk->opt.mode == POSMODE_FIXED) {
        for (int i = 0; i < 3; i++) rtk_init_state(rtk, rtk->opt.rover_pos[i], 1e-8, i);
        return;
    }
    auto reset_all = [&]() {
        for (int i = 0; i < 3; i++) rtk_init_state(rtk, sol.pos_vel[i], POS_INIT_VAR, i);
        if (rtk->opt.dynamics) {
            for (int i = 3; i < 6; i++) rtk_init_state(rtk, sol.pos_vel[i], VEL_INIT_VAR, i);
            for (int i = 6; i < 9; i++) rtk_init_state(rtk, ACC_INIT, ACC_INIT_VAR, i);
        }
    };
    if (rtk->x[0] == 0.0 && rtk->x[1] == 0.0 && rtk->x[2] == 0.0) reset_all();
    if (rtk->opt.mode == POSMODE_STATIC || rtk->opt.mode == POSMODE_STATIC_START) return;
    if (!rtk->opt.dynamics) {
        for (int i = 0; i < 3; i++) rtk_init_state(rtk, sol.pos_vel[i], POS_INIT_VAR, i);
        return;
    }
    const double var = (cov(rtk, 0, 0) + cov(rtk, 1, 1) + cov(rtk, 2, 2)) / 3.0;
    if (var > POS_INIT_VAR) {
        reset_all();
        trace_log(2, "reset vav position due to large variance: var=%.3f\n", var);
        return;
    }
    // Transition of the nine kinematic states (position, velocity,
    // acceleration); F is the identity beyond them, so of P = F P F' only
    // the rows and columns of the kinematic block change: the block itself
    // (A Pkk A') and its covariances with the other live states (A Pko,
    // Pok A'), while the block of the other states stays as it is. The
    // sums are those of the product over all live states in the same
    // order; a term of a zero element of F or of P adds nothing there (a
    // sum that starts from +0 never becomes -0), so only the terms of
    // F's non-zero elements are formed: A(i, k) for k = i, i + 3, i + 6,
    // which are 1, tt and tt^2 / 2.
    constexpr int NK = 9;
    const double h = tt * tt / 2.0;
    // out = A v for a vector v of the kinematic states, the sums in the
    // order of increasing k, each from +0.
    auto transition = [tt, h](const double* v, double* out) {
        for (int i = 0; i < 3; i++) {
            double s = 0.0;
            s += v[i];
            s += tt * v[i + 3];
            s += h * v[i + 6];
            out[i] = s;
        }
        for (int i = 3; i < 6; i++) {
            double s = 0.0;
            s += v[i];
            s += tt * v[i + 3];
            out[i] = s;
        }
        for (int i = 6; i < NK; i++) {
            double s = 0.0;
            s += v[i];
            out[i] = s;
        }
    };
    // The other live states (value and variance set).
    static thread_local std::vector<int> other;
    static thread_local std::vector<double> G;
    live_states(rtk->x, rtk->P, nx, NK, nx, other);
    const int no = static_cast<int>(other.size());
    // x = F x
    double xk[NK];
    transition(rtk->x, xk);
    for (int i = 0; i < NK; i++) rtk->x[i] = xk[i];
    // G = A P over the kinematic rows, columns: the kinematic states, then
    // the others; read whole before any of P is written.
    G.resize(static_cast<size_t>(NK) * (NK + no));
    auto column = [&](int j) { return j < NK ? j : other[j - NK]; };
    for (int c = 0; c < NK + no; c++) {
        const int j = column(c);
        transition(rtk->P + static_cast<size_t>(j) * nx, G.data() + static_cast<size_t>(c) * NK);
    }
    // Rows of the other states against the kinematic columns: Pok A'.
    for (int a = 0; a < no; a++) {
        const int r = other[a];
        double p[NK], row[NK];
        for (int k = 0; k < NK; k++) p[k] = cov(rtk, r, k);
        transition(p, row);
        for (int b = 0; b < NK; b++) cov(rtk, r, b) = row[b];
    }
    // Kinematic rows: A Pkk A' against the kinematic columns, A Pko against
    // the others.
    for (int i = 0; i < NK; i++) {
        double g[NK], row[NK];
        for (int k = 0; k < NK; k++) g[k] = G[i + static_cast<size_t>(k) * NK];
        transition(g, row);
        for (int b = 0; b < NK; b++) cov(rtk, i, b) = row[b];
        for (int c = NK; c < NK + no; c++) cov(rtk, i, other[c - NK]) = G[i + static_cast<size_t>(c) * NK];
    }
    // Acceleration noise, east/north/up, rotated to ECEF.
    double Q[9] = {0}, Qv[9], pos[3];
    Q[0] = Q[4] = rtk->opt.proc_noise[3] * rtk->opt.proc_noise[3] * std::fabs(tt);
    Q[8] = rtk->opt.proc_noise[4] * rtk->opt.proc_noise[4] * std::fabs(tt);
    ecef_to_geodetic(rtk->x, pos);
    cov_enu_to_ecef(pos, Q, Qv);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) cov(rtk, i + 6, j + 6) += Qv[i + j * 3];
}

void udion(rtkctrl_t* rtk, double tt, double bl, const int* sat, int ns) {
    trace_log(3, "udion   : tt=%.3f bl=%.0f ns=%d\n", tt, bl, ns);
    for (int i = 1; i <= RTK_MAX_SAT; i++) {
        const int j = rel_ii(&rtk->opt, i);
        const satstate_t& ss = rtk->sat_state[i - 1];
        if (rtk->x[j] != 0.0 && ss.outage_count[0] > 120 && ss.outage_count[1] > 120) rtk_init_state(rtk, 0.0, 0.0, j);
    }
    for (int i = 0; i < ns; i++) {
        const int j = rel_ii(&rtk->opt, sat[i]);
        if (rtk->x[j] == 0.0) {
            const double s = bl * rtk->opt.init_std[1] / 1e4;
            rtk_init_state(rtk, 1e-6, s * s, j);
        } else {
            const double el = rtk->sat_state[sat[i] - 1].elevation;
            const double s = std::cos(el) * bl * rtk->opt.proc_noise[1] / 1e4;
            cov(rtk, j, j) += s * s * std::fabs(tt);
        }
    }
}

void udtrop(rtkctrl_t* rtk, double tt) {
    const double q = rtk->opt.proc_noise[2];
    for (int r = 0; r < 2; r++) {
        const int j = rel_it(&rtk->opt, r);
        if (rtk->x[j] == 0.0) {
            rtk_init_state(rtk, 0.15, rtk->opt.init_std[2] * rtk->opt.init_std[2], j);
            if (rtk->opt.trop_opt == TROPOPT_EST_ZTD_GRAD)
                for (int k = 1; k < 3; k++) rtk_init_state(rtk, 1e-6, 1e-6, j + k);
        } else {
            cov(rtk, j, j) += q * q * std::fabs(tt);
            if (rtk->opt.trop_opt == TROPOPT_EST_ZTD_GRAD)
                for (int k = 1; k < 3; k++) cov(rtk, j + k, j + k) += (0.3 * q) * (0.3 * q) * std::fabs(tt);
        }
    }
}

void udrcvbias(rtkctrl_t* rtk, double tt) {
    for (int f = 0; f < 2; f++) {
        const int j = rel_il(&rtk->opt, f);
        if (rtk->x[j] == 0.0) {
            rtk_init_state(rtk, 1e-6, 1.0, j);
        } else if (rtk->fix_epochs >= rtk->opt.min_fix && rtk->opt.ar_thres[0] < rtk->sol.ratio) {
            rtk_init_state(rtk, rtk->x_fixed[j], rtk->P_fixed[j + j * rtk->nx_core], j);
        } else {
            cov(rtk, j, j) += 1e-12 * std::fabs(tt);
        }
    }
}

// A slip found on another frequency of the satellite in this epoch.
bool other_slot_slipped(const satstate_t& ss, int f, int nf) {
    for (int g = 0; g < nf; g++)
        if (g != f && (ss.slip[g] & SLIP_DETECTED)) return true;
    return false;
}

void udbias(rtkctrl_t* rtk, double tt, const satobs_t* obs, const int* sat, const int* iu, const int* ir, int ns,
            const navdata_t* nav) {
    const int nf = rel_nf(&rtk->opt);
    const bool instant = rtk->opt.ar_mode == ARMODE_INSTANTANEOUS;
    for (int i = 0; i < ns; i++) {
        satstate_t* ss = &rtk->sat_state[sat[i] - 1];
        for (int f = 0; f < RTK_NUM_FREQ; f++) ss->slip[f] &= 0xFC;
        detslp_ll(rtk, obs, iu[i], 1);
        detslp_ll(rtk, obs, ir[i], 2);
        detslp_gf_L1L2(rtk, obs, iu[i], ir[i], nav);
        detslp_gf_L1L5(rtk, obs, iu[i], ir[i], nav);
        for (int f = 0; f < nf; f++)
            if (ss->td_slip[f]) {
                ss->slip[f] |= SLIP_DETECTED;
                vav_errmsg(rtk, "slip detected phase-time (sat=%2d F=%d)\n", sat[i], f + 1);
            } else if (ss->td_skip[f]) {
                vav_errmsg(rtk, "phase left out of the epoch: it does not follow the last (sat=%2d F=%d)\n",
                           sat[i], f + 1);
            }
        for (int f = 0; f < nf; f++)
            ss->half_ok[f] = ((obs[iu[i]].lli[f] | obs[ir[i]].lli[f]) & LLI_HALF_CYCLE) ? 0 : 1;
    }
    iono_measure(rtk, obs, sat, iu, ir, ns, nav);
    iono_walk_noise(rtk, tt, sat, ns, nav);
    static thread_local std::vector<double> bias;
    static thread_local std::vector<uint8_t> have;
    bias.assign(ns, 0.0);
    have.assign(ns, 0);
    // Outage counts of every satellite, all frequencies of a satellite in
    // one visit. What this does to the states of one frequency (dropping
    // an ambiguity: its row and column cleared) and what the frequency
    // loop below does to those of another (noise on the diagonal, drops
    // and new ambiguities) touch different elements or clear the same, so
    // the order of the frequencies does not change the result.
    const int64_t max_outage = rtk->opt.max_outage;
    const int32_t new_lock = -rtk->opt.min_lock;
    // The ambiguity states of slot f from satellite 1 on: xf[f][s - 1].
    const int amb0 = rtk_ambiguity_index(rtk, 1, 0);
    with_slot_count(nf, [&](auto slots) {
        constexpr int NS = decltype(slots)::value;
        const double* xf[NS];
        for (int f = 0; f < NS; f++) xf[f] = rtk->x + amb0 + RTK_MAX_SAT * f;
        auto visit = [&](auto instant_mode) {
            constexpr bool INSTANT = decltype(instant_mode)::value;
            for (int s = 1; s <= RTK_MAX_SAT; s++) {
                satstate_t& ss = rtk->sat_state[s - 1];
                auto slot = [&](int f) {
                    const uint32_t outage = ++ss.outage_count[f];
                    if constexpr (INSTANT) {
                        if (xf[f][s - 1] != 0.0) rtk_init_state(rtk, 0.0, 0.0, amb0 + RTK_MAX_SAT * f + s - 1);
                        return;
                    }
                    if ((int64_t)outage <= max_outage) return;
                    if (xf[f][s - 1] != 0.0) {
                        rtk_init_state(rtk, 0.0, 0.0, amb0 + RTK_MAX_SAT * f + s - 1);
                        trace_log(3, "udbias : obs outage counter overflow (sat=%3d L%d n=%d)\n", s, f + 1,
                                  (int)outage);
                        ss.outage_count[f] = 0;
                    }
                    ss.lock[f] = new_lock;
                };
                slot(0);
                if constexpr (NS > 1) slot(1);
                if constexpr (NS > 2) slot(2);
            }
        };
        if (instant) visit(std::true_type{});
        else visit(std::false_type{});
    });
    for (int f = 0; f < nf; f++) {
        for (int i = 0; i < ns; i++) {
            satstate_t* ss = &rtk->sat_state[sat[i] - 1];
            const int j = rtk_ambiguity_index(rtk, sat[i], f);
            cov(rtk, j, j) += rtk->opt.proc_noise[0] * rtk->opt.proc_noise[0] * std::fabs(tt);
            const uint8_t slip = rtk->opt.iono_opt == IONOOPT_IONO_FREE ? (ss->slip[0] | ss->slip[1]) : ss->slip[f];
            if (ss->outlier_phase[f] || (!instant && (slip & SLIP_DETECTED))) {
                rtk_init_state(rtk, 0.0, 0.0, j);
                ss->lock[f] = -rtk->opt.min_lock;
                if (!(ss->system & SYS_GLO)) ss->ic_bias[f] = 0.0;
            } else if (!instant && rtk->x[j] != 0.0 && rtk->opt.iono_opt != IONOOPT_IONO_FREE &&
                       other_slot_slipped(*ss, f, nf)) {
                // The other frequency lost lock: no geometry-free test
                // compares this phase with its last epoch, and a receiver
                // re-acquiring one signal can disturb the other. The phase
                // is kept, trusted across the event to its own measurement
                // error (a single difference's, in cycles), not to all the
                // filter has gathered of its ambiguity.
                const double lam = nav->lam[sat[i] - 1][f];
                if (lam > 0.0)
                    cov(rtk, j, j) +=
                        dd_meas_variance(ss->system, ss->elevation, 0.0, 0.0, f, &rtk->opt, nullptr) / (lam * lam);
            }
            if (rtk->x[j] == 0.0) ss->code_epochs[f] = 0;
        }
        // Phase minus code of the single differences: initial ambiguities.
        double sum = 0.0;
        int nsum = 0;
        for (int i = 0; i < ns; i++) {
            const int s = sat[i];
            const satobs_t& u = obs[iu[i]];
            const satobs_t& b = obs[ir[i]];
            // Each frequency tells its own: a satellite without this
            // frequency's phase and code has no value for it.
            bias[i] = 0.0;
            have[i] = 0;
            if (rtk->opt.iono_opt == IONOOPT_IONO_FREE) {
                const double l1 = nav->lam[s - 1][0], l2 = nav->lam[s - 1][1];
                if (l1 <= 0.0 || l2 <= 0.0) continue;
                const double cp1 = u.L[0] - b.L[0], cp2 = u.L[1] - b.L[1];
                const double pr1 = u.P[0] - b.P[0], pr2 = u.P[1] - b.P[1];
                if (u.L[0] == 0.0 || b.L[0] == 0.0 || u.L[1] == 0.0 || b.L[1] == 0.0 || u.P[0] == 0.0 ||
                    b.P[0] == 0.0 || u.P[1] == 0.0 || b.P[1] == 0.0)
                    continue;
                const double C1 = l2 * l2 / (l2 * l2 - l1 * l1), C2 = -l1 * l1 / (l2 * l2 - l1 * l1);
                bias[i] = C1 * l1 * cp1 + C2 * l2 * cp2 - (C1 * pr1 + C2 * pr2);
                have[i] = 1;
            } else {
                const double lam = nav->lam[s - 1][f];
                if (lam <= 0.0 || u.L[f] == 0.0 || b.L[f] == 0.0 || u.P[f] == 0.0 || b.P[f] == 0.0) continue;
                bias[i] = lam * (u.L[f] - b.L[f]) - (u.P[f] - b.P[f]);
                have[i] = 1;
            }
            const int j = rtk_ambiguity_index(rtk, s, f);
            const double lam = rtk->opt.iono_opt == IONOOPT_IONO_FREE ? 1.0 : nav->lam[s - 1][f];
            if (rtk->x[j] != 0.0 && have[i]) {
                sum += bias[i] - lam * rtk->x[j];
                nsum++;
            }
        }
        rtk->com_bias = nsum > 0 ? sum / nsum : 0.0;
        for (int i = 0; i < ns; i++) {
            const int s = sat[i];
            const int j = rtk_ambiguity_index(rtk, s, f);
            if (!have[i]) continue;
            // One more epoch of code on the arc (the first: a new arc).
            rtk->sat_state[s - 1].code_epochs[f]++;
            if (rtk->x[j] != 0.0) continue;
            const double lam = rtk->opt.iono_opt == IONOOPT_IONO_FREE ? 1.0 : nav->lam[s - 1][f];
            // A zero state reads as "no ambiguity": an initial value of exactly
            // zero (identical receivers, zero baseline) is kept just off zero.
            double amb = (bias[i] - rtk->com_bias) / lam;
            if (amb == 0.0) amb = AMB_NONZERO;
            rtk_init_state(rtk, amb, rtk->opt.init_std[0] * rtk->opt.init_std[0], j);
            rtk->sat_state[s - 1].lock[f] = -rtk->opt.min_lock;
            rtk->sat_state[s - 1].amb_validated[f] = 0;
            rtk->sat_state[s - 1].amb_var_own_n[f] = 0;
            rtk->sat_state[s - 1].iono_taken = 0.0;
        }
    }
}

// Time update of every state for the common satellites sat/iu/ir (ns).
void udstate(rtkctrl_t* rtk, const satobs_t* obs, const int* sat, const int* iu, const int* ir, int ns,
             const navdata_t* nav) {
    const double tt = rtk->tt;
    const double interval = std::fabs(tt);
    rtk->after_gap = rtk->log_interval > 0.0 && interval > GAP_FACTOR * rtk->log_interval;
    if (interval >= PHASE_TIME_TOL && (rtk->log_interval <= 0.0 || interval < rtk->log_interval))
        rtk->log_interval = interval;
    if (rtk->opt.glo_ar_mode == GLOARMODE_ON && rtk->gloifb) {
        // Follow the inter-frequency-bias estimate with the GLONASS ambiguities.
        const double change = glo_IFB_change(rtk->gloifb);
        int nglo = 0;
        const int* glo = group_satellites(sys_in_group(SYS_GLO), &nglo);
        for (int g = 0; g < nglo; g++) {
            const int s = glo[g];
            const int j = rtk_ambiguity_index(rtk, s, 0);
            if (rtk->x[j] != 0.0) rtk->x[j] -= change * rtk->sat_state[s - 1].glo_channel;
        }
    }
    udpos(rtk, tt);
    if (rtk->opt.iono_opt == IONOOPT_ESTIMATE) {
        const double d[3] = {rtk->x[0] - rtk->base_pos[0], rtk->x[1] - rtk->base_pos[1], rtk->x[2] - rtk->base_pos[2]};
        udion(rtk, tt, std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), sat, ns);
    }
    if (rtk->opt.trop_opt >= TROPOPT_EST_ZTD) udtrop(rtk, tt);
    if (rtk->opt.glo_ar_mode == GLOARMODE_AUTO_CALIB && (rtk->opt.navsys & SYS_GLO)) udrcvbias(rtk, tt);
    if (rtk->opt.mode > POSMODE_DGPS) udbias(rtk, tt, obs, sat, iu, ir, ns, nav);
}

// ---------------------------------------------------------------- epoch

namespace {

// Work arrays of an epoch, kept per thread so that an epoch allocates only
// when it needs more room than every earlier one.
// The float states of an epoch as they were before its measurement update:
// x whole and the covariance block of the states an update changes.
struct epoch_states_t {
    std::vector<double> x, P;  // P: the block of `ix`, column-major
    std::vector<int> ix;       // states of the last update (increasing)
    bool changed = false;      // P differs from the epoch's on that block

    void begin(const rtkctrl_t* rtk) {
        x.assign(rtk->x, rtk->x + rtk->nx);
        ix.clear();
        changed = false;
    }
    // Brings back the epoch's covariance of the previous update and keeps
    // the block the next update will change: the states the Kalman update
    // takes part in (value and variance both set), in its order.
    void start_update(rtkctrl_t* rtk) {
        put_back(rtk);
        const int nx = rtk->nx;
        live_states(rtk->x, rtk->P, nx, 0, nx, ix);
        const size_t k = ix.size();
        P.resize(k * k);
        for (size_t b = 0; b < k; b++)
            for (size_t a = 0; a < k; a++) P[a + b * k] = rtk->P[ix[a] + (size_t)ix[b] * nx];
        changed = true;
    }
    void put_back(rtkctrl_t* rtk) {
        if (!changed) return;
        const int nx = rtk->nx;
        const size_t k = ix.size();
        for (size_t b = 0; b < k; b++)
            for (size_t a = 0; a < k; a++) rtk->P[ix[a] + (size_t)ix[b] * nx] = P[a + b * k];
        changed = false;
    }
    void restore(rtkctrl_t* rtk) {
        put_back(rtk);
        std::copy(x.begin(), x.end(), rtk->x);
    }
};

struct relwork_t {
    std::vector<double> rs, dts, var, y, e, azel, v, H, R, xa, bias, held_P;
    std::vector<int> svh, vflg, used;
    fixrows_t rows;
    int sat[RTK_MAX_SAT], iu[RTK_MAX_SAT], ir[RTK_MAX_SAT];
    uint8_t unchecked[RTK_MAX_SAT * RTK_NUM_FREQ];  // unchecked_phases
    epoch_states_t saved;
    std::vector<double> ytd, etd, aztd;  // phase_time_test
};

relwork_t& work() {
    static thread_local relwork_t w;
    return w;
}

void store_solution(rtkctrl_t* rtk, const double* x, const double* P, int n) {
    solrec_t& sol = rtk->sol;
    for (int i = 0; i < 3; i++) sol.pos_vel[i] = x[i];
    sol.pos_cov[0] = (float)P[0];
    sol.pos_cov[1] = (float)P[1 + n];
    sol.pos_cov[2] = (float)P[2 + 2 * n];
    sol.pos_cov[3] = (float)P[n];
    sol.pos_cov[4] = (float)P[1 + 2 * n];
    sol.pos_cov[5] = (float)P[2];
    if (rtk->opt.dynamics) {
        for (int i = 3; i < 6; i++) sol.pos_vel[i] = x[i];
        sol.vel_cov[0] = (float)P[3 + 3 * n];
        sol.vel_cov[1] = (float)P[4 + 4 * n];
        sol.vel_cov[2] = (float)P[5 + 5 * n];
        sol.vel_cov[3] = (float)P[3 + 4 * n];
        sol.vel_cov[4] = (float)P[4 + 5 * n];
        sol.vel_cov[5] = (float)P[5 + 3 * n];
    }
}

// A moving rover's float solution as reported. Its position error is the
// error of the states it carries from epoch to epoch (ambiguities,
// atmosphere), which the filter's covariance holds as the epochs together
// tell it, and the error of the epoch's own phases, which the filter holds
// at the variance that limits what the epochs together tell
// (phase_time_factor): the part of the position's covariance left with
// the carried states known (its conditional covariance) is taken at the
// epochs' own phase variance, as for a fixed position.
//
// What the filter's covariance leaves out (errors the error model does
// not know, or knows smaller than this receiver and this site make them)
// the run's own fixes tell: at the epochs written fixed the float position
// lies off the fixed one by its error, and the mean of those distances
// squared over the float's variance, per local axis (east, north, up), is
// the factor by which that axis's variance falls short
// (float_check_factor). The reported covariance takes each where it is
// above 1.
void store_float_solution(rtkctrl_t* rtk, const int* sat, int ns, bool checked = true);

}  // namespace

// The factors on east, north and up, each from FLOAT_CHECK_PRIOR epochs'
// worth of 1 and the epochs measured, at least the three axes' together
// (an axis's own can be the smaller where the errors at the fixes lay
// across the axes) and at least 1.
void float_check_factor(const rtkctrl_t* rtk, double* f) {
    const double n = FLOAT_CHECK_PRIOR + rtk->float_check_n;
    const double all = std::max((FLOAT_CHECK_PRIOR + rtk->float_check_sum[3]) / n, 1.0);
    for (int k = 0; k < 3; k++) f[k] = std::max((FLOAT_CHECK_PRIOR + rtk->float_check_sum[k]) / n, all);
}

namespace {
// The reported covariance with each local axis's variance taken f times
// (the correlations kept).
void scale_position_cov(rtkctrl_t* rtk, const double* f) {
    if (!(f[0] > 1.0 || f[1] > 1.0 || f[2] > 1.0)) return;
    double P[9], Q[9], pos[3];
    sol_cov_to_matrix(rtk->sol.pos_cov, P);
    ecef_to_geodetic(rtk->sol.pos_vel, pos);
    cov_ecef_to_enu(pos, P, Q);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) Q[i + 3 * j] *= std::sqrt(f[i] * f[j]);
    cov_enu_to_ecef(pos, Q, P);
    sol_cov_from_matrix(P, rtk->sol.pos_cov);
}

}  // namespace

void float_check(rtkctrl_t* rtk, const double* fpos, const float* fcov) {
    double P[9], Q[9], pos[3], d[3], e[3], t = 0.0;
    sol_cov_to_matrix(fcov, P);
    for (int i = 0; i < 3; i++) d[i] = fpos[i] - rtk->sol.pos_vel[i];
    ecef_to_geodetic(rtk->sol.pos_vel, pos);
    cov_ecef_to_enu(pos, P, Q);
    ecef_to_enu_vec(pos, d, e);
    if (!(Q[0] > 0.0 && Q[4] > 0.0 && Q[8] > 0.0)) return;
    if (matrix_inverse(P, 3) != 0) return;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) t += d[i] * P[i + 3 * j] * d[j];
    // A float's error is what its ambiguities took in of the slow code
    // errors (relmodel.cpp): it lasts while they do, and the fixes of the
    // last minutes tell it, not those of an hour ago; each epoch's share
    // fades over the time those errors take to renew. KRVR against KREF:
    // its floats 2.4 sigma off the fixes over the first fifteen minutes,
    // 4-5 sigma for the next forty, where the whole run's mean stayed at
    // 2-3; on L1 alone the forward pass's floats beyond 3 sigma 16 of 334
    // with the whole run's mean, none with the fading one. Each axis is
    // checked on its own: the codes' slow errors and the geometry put most
    // of a float's error in its height, which a check of the three axes
    // together dilutes with the two that are right (KRVR against KREF on
    // L1 alone, the fixes after 21:06: 3.3-3.5 sigma in height, under 1
    // along east and north).
    if (rtk->float_check_n > 0.0) {
        const double since = std::fabs(gnsstime_diff(rtk->sol.time, rtk->float_check_time));
        const double keep = std::exp(-since / code_slow_time());
        for (double& v : rtk->float_check_sum) v *= keep;
        rtk->float_check_n *= keep;
    }
    rtk->float_check_time = rtk->sol.time;
    for (int k = 0; k < 3; k++) rtk->float_check_sum[k] += std::min(e[k] * e[k] / Q[k + 3 * k], FLOAT_CHECK_CLIP);
    rtk->float_check_sum[3] += std::min(t / 3.0, FLOAT_CHECK_CLIP);
    rtk->float_check_n += 1.0;
    double f[3];
    float_check_factor(rtk, f);
    trace_log(3, "relpos  : float %.3f m off the fix, %.1f %.1f %.1f of its sigma (e n u); floats' factors %.2f %.2f %.2f\n",
              std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), e[0] / std::sqrt(Q[0]), e[1] / std::sqrt(Q[4]),
              e[2] / std::sqrt(Q[8]), f[0], f[1], f[2]);
}

namespace {

void store_float_solution(rtkctrl_t* rtk, const int* sat, int ns, bool checked) {
    const procopt_t* opt = &rtk->opt;
    const int nx = rtk->nx;
    store_solution(rtk, rtk->x, rtk->P, nx);
    double factor[3] = {1.0, 1.0, 1.0};
    if (checked) float_check_factor(rtk, factor);
    if (opt->mode <= POSMODE_DGPS || opt->mode == POSMODE_STATIC || opt->mode == POSMODE_STATIC_START) {
        if (opt->mode > POSMODE_DGPS) scale_position_cov(rtk, factor);
        return;
    }
    const double own = 1.0 / phase_time_factor(std::fabs(rtk->tt));
    if (!(own < 1.0)) {
        scale_position_cov(rtk, factor);
        return;
    }
    static thread_local std::vector<int> carried;
    static thread_local std::vector<double> L, Y;
    if (opt->dynamics) {
        live_states(rtk->x, rtk->P, nx, rel_np(opt), nx, carried);
    } else {
        // The position, new at every epoch, learns of the carried states
        // only through the epoch's measurements: with those of the epoch's
        // satellites known, the others tell it nothing more.
        live_states(rtk->x, rtk->P, nx, rel_np(opt), rtk->nx_core, carried);
        for (int f = 0; f < rel_nf(opt); f++)
            for (int k = 0; k < ns; k++) {
                const int i = rtk_ambiguity_index(rtk, sat[k], f);
                if (rtk->x[i] != 0.0 && rtk->P[i + static_cast<size_t>(i) * nx] > 0.0) carried.push_back(i);
            }
    }
    const int nc = static_cast<int>(carried.size());
    if (nc == 0) {
        scale_position_cov(rtk, factor);
        return;
    }
    // Pxc Pcc^-1 Pcx as Y'Y with L L' = Pcc (Cholesky, rows of L
    // contiguous) and L Y = Pcx.
    L.resize(static_cast<size_t>(nc) * nc);
    Y.resize(static_cast<size_t>(nc) * 3);
    for (int j = 0; j < nc; j++) {
        const double* col = rtk->P + static_cast<size_t>(carried[j]) * nx;
        for (int i = j; i < nc; i++) L[static_cast<size_t>(i) * nc + j] = col[carried[i]];
    }
    for (int j = 0; j < nc; j++) {
        double* lj = L.data() + static_cast<size_t>(j) * nc;
        double d = lj[j];
        for (int k = 0; k < j; k++) d -= lj[k] * lj[k];
        if (!(d > 0.0)) {
            scale_position_cov(rtk, factor);
            return;
        }
        lj[j] = std::sqrt(d);
        for (int i = j + 1; i < nc; i++) {
            double* li = L.data() + static_cast<size_t>(i) * nc;
            double t = li[j];
            for (int k = 0; k < j; k++) t -= li[k] * lj[k];
            li[j] = t / lj[j];
        }
    }
    for (int i = 0; i < nc; i++) {
        const double* li = L.data() + static_cast<size_t>(i) * nc;
        for (int r = 0; r < 3; r++) {
            double t = rtk->P[carried[i] + static_cast<size_t>(r) * nx];
            for (int k = 0; k < i; k++) t -= li[k] * Y[static_cast<size_t>(k) * 3 + r];
            Y[static_cast<size_t>(i) * 3 + r] = t / li[i];
        }
    }
    // C = Pxx - (1 - own) (Pxx - Pxc Pcc^-1 Pcx)
    double C[9];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            double carried_part = 0.0;
            for (int a = 0; a < nc; a++) carried_part += Y[static_cast<size_t>(a) * 3 + i] * Y[static_cast<size_t>(a) * 3 + j];
            const double pxx = rtk->P[i + static_cast<size_t>(j) * nx];
            C[i + 3 * j] = pxx - (1.0 - own) * (pxx - carried_part);
        }
    if (!(C[0] > 0.0 && C[4] > 0.0 && C[8] > 0.0)) {
        scale_position_cov(rtk, factor);
        return;
    }
    solrec_t& sol = rtk->sol;
    sol.pos_cov[0] = (float)C[0];
    sol.pos_cov[1] = (float)C[4];
    sol.pos_cov[2] = (float)C[8];
    sol.pos_cov[3] = (float)C[1];
    sol.pos_cov[4] = (float)C[5];
    sol.pos_cov[5] = (float)C[2];
    scale_position_cov(rtk, factor);
}

// ---------------------------------------------------------------- phase in time

// A slip on a phase that no other frequency of its satellite checks (a
// single-frequency receiver, or a satellite whose other signal is lost) has
// no geometry-free test; nor does a fraction of a cycle that a fading
// signal's tracking loses for an epoch. The single difference's phase less
// its modelled range changes from one epoch to the next by the receivers'
// clock change (common to all satellites) and by the error of the rover
// positions it was modelled at, along the line of sight (the same for all
// satellites but for that line), its ambiguity being constant: four
// unknowns the satellites' changes fit, with what the changes of the
// errors that move slowly (multipath, atmosphere) leave. A phase whose
// change does not fit is left out of its epoch; one that does not fit two
// epochs in a row has slipped.
// The residuals are measured on the run itself: the mean of their squares
// over the error model's variance, from the epochs the test passes, with
// PHASE_TIME_PRIOR degrees of freedom of the model's own level at the
// start (a level above theirs: the model takes the slow errors whole).
constexpr double PHASE_TIME_PRIOR = 3.0;
// s, the memory of that measure.
constexpr double PHASE_TIME_MEMORY = 60.0;
// A change this many standard deviations of its residual off the fit of
// the others is a slip (the rate at which noise alone would reach it, for
// normal errors, is 6e-5: one false alarm in some 16000 tests).
constexpr double PHASE_TIME_SIGMAS = 4.0;

// Whether a phase of slot f of record pair (iu, ir) has another
// frequency's phase of its satellite beside it at both receivers.
bool other_phase(const satobs_t* obs, int iu, int ir, int f, int nf) {
    for (int g = 0; g < nf; g++)
        if (g != f && obs[iu].L[g] != 0.0 && obs[ir].L[g] != 0.0) return true;
    return false;
}

// The test for the epoch's common satellites (ns), before the time update:
// marks the phases it leaves out of the epoch (td_skip) and the slips it
// finds (td_slip) for the slip detection of the update, and keeps the
// epoch's phases for the next (phase_time_keep).
void phase_time_test(rtkctrl_t* rtk, const satobs_t* obs, int nu, const navdata_t* nav, relwork_t& w, int ns) {
    const procopt_t* opt = &rtk->opt;
    const int nf = rel_nf(opt);
    for (int i = 0; i < ns; i++) {
        satstate_t& ss = rtk->sat_state[w.sat[i] - 1];
        std::fill(ss.td_slip, ss.td_slip + RTK_NUM_FREQ, 0);
        std::fill(ss.td_skip, ss.td_skip + RTK_NUM_FREQ, 0);
    }
    if (opt->ar_mode == ARMODE_INSTANTANEOUS || opt->iono_opt == IONOOPT_IONO_FREE) return;
    // Only for an epoch of one frequency throughout (a single-frequency
    // receiver at either end): where other satellites have two, the
    // geometry-free tests and the wide lane of theirs carry the position
    // that checks a satellite's lone phase.
    for (int i = 0; i < ns; i++)
        if (other_phase(obs, w.iu[i], w.ir[i], 0, nf)) {
            rtk->td_epoch = {};
            return;
        }
    const double* lin = rtk->sol.pos_vel;
    if (lin[0] == 0.0 && lin[1] == 0.0 && lin[2] == 0.0) lin = rtk->x;
    w.ytd.assign((size_t)nu * nf * 2, 0.0);
    w.etd.assign((size_t)nu * 3, 0.0);
    w.aztd.assign((size_t)nu * 2, 0.0);
    if (!zdres(0, obs, nu, w.rs.data(), w.dts.data(), w.var.data(), w.svh.data(), nav, lin, opt, 0, w.ytd.data(),
               w.etd.data(), w.aztd.data(), rtk)) {
        rtk->td_epoch = {};
        return;
    }
    const double* yb = w.y.data();
    const bool continued = rtk->td_epoch.time != 0;
    const gnsstime_t prev = rtk->td_epoch;
    const gnsstime_t now = obs[0].time;
    // The level is that of the last minutes: it changes along a run
    // (the UofC 2008 rover KRVR on L1 alone, 5 s epochs: one epoch's fit at
    // 0.05-1.1 of the error model's variance, 10-90 %; over a minute
    // 0.14-1.2, median 0.33), and one level for the whole run leaves the
    // noisy stretches' phases out by the dozen.
    if (continued) {
        const double keep = std::exp(-std::fabs(gnsstime_diff(now, prev)) / PHASE_TIME_MEMORY);
        rtk->td_m2 *= keep;
        rtk->td_dof *= keep;
    }
    for (int f = 0; f < nf; f++) {
        double z[RTK_MAX_SAT], a[RTK_MAX_SAT][4], wt[RTK_MAX_SAT];
        int idx[RTK_MAX_SAT], m = 0;
        for (int i = 0; i < ns; i++) {
            satstate_t& ss = rtk->sat_state[w.sat[i] - 1];
            const double yr = w.ytd[(size_t)w.iu[i] * nf * 2 + f], ybv = yb[(size_t)w.ir[i] * nf * 2 + f];
            const double* e = w.etd.data() + (size_t)w.iu[i] * 3;
            double s = yr != 0.0 && ybv != 0.0 ? yr - ybv : 0.0;
            if (s == 0.0) continue;
            if (continued && ss.td_sd[f] != 0.0 && std::fabs(gnsstime_diff(ss.td_time, prev)) < PHASE_TIME_TOL) {
                z[m] = s - ss.td_sd[f];
                a[m][0] = 1.0;
                for (int k = 0; k < 3; k++) a[m][k + 1] = e[k];
                const double el = w.aztd[(size_t)w.iu[i] * 2 + 1];
                wt[m] = 1.0 / dd_meas_variance(ss.system, el, 0.0, 0.0, f, opt, nullptr);
                idx[m] = i;
                m++;
            } else {
                ss.td_flag[f] = 0;
            }
            ss.td_sd[f] = s;
            for (int k = 0; k < 3; k++) ss.td_e[k] = e[k];
            ss.td_time = now;
        }
        const double level = (PHASE_TIME_PRIOR + rtk->td_m2) / (PHASE_TIME_PRIOR + rtk->td_dof);
        bool out[RTK_MAX_SAT] = {};
        int used = m;
        double x[4] = {};
        double fit_m2 = 0.0;
        int fit_dof = 0;
        while (used - 4 >= 1) {
            double N[16] = {}, b[4] = {};
            for (int j = 0; j < m; j++) {
                if (out[j]) continue;
                for (int r = 0; r < 4; r++) {
                    b[r] += a[j][r] * wt[j] * z[j];
                    for (int c = 0; c < 4; c++) N[r + 4 * c] += a[j][r] * wt[j] * a[j][c];
                }
            }
            if (matrix_inverse(N, 4)) break;
            std::fill(x, x + 4, 0.0);
            for (int r = 0; r < 4; r++)
                for (int c = 0; c < 4; c++) x[r] += N[r + 4 * c] * b[c];
            double T = 0.0, wmax = 0.0;
            int jmax = -1;
            for (int j = 0; j < m; j++) {
                if (out[j]) continue;
                double v = z[j], h = 0.0;
                for (int r = 0; r < 4; r++) {
                    v -= a[j][r] * x[r];
                    for (int c = 0; c < 4; c++) h += a[j][r] * N[r + 4 * c] * a[j][c];
                }
                T += wt[j] * v * v;
                const double q = (1.0 / wt[j] - h) * level;
                const double wn = q > 0.0 ? std::fabs(v) / std::sqrt(q) : 0.0;
                trace_log(4, "phasetime: sat=%2d L%d dz=%.4f v=%.4f sig=%.4f w=%.2f\n", w.sat[idx[j]], f + 1, z[j], v,
                          q > 0.0 ? std::sqrt(q) : 0.0, wn);
                if (wn > wmax) {
                    wmax = wn;
                    jmax = j;
                }
            }
            const int dof = used - 4;
            trace_log(3, "phasetime: L%d n=%d T/dof=%.3f level=%.3f worst sat=%d w=%.2f\n", f + 1, used, T / dof, level,
                      jmax >= 0 ? w.sat[idx[jmax]] : 0, wmax);
            if (wmax <= PHASE_TIME_SIGMAS) {
                fit_m2 = T;
                fit_dof = dof;
                break;
            }
            // One degree of freedom tells that a change does not fit, not
            // which.
            if (dof < 2) break;
            out[jmax] = true;
            used--;
        }
        // The level is measured on the fits that pass (with the changes
        // that do not fit left out).
        rtk->td_m2 += fit_m2;
        rtk->td_dof += fit_dof;
        // A phase that does not fit is left out of the epoch, and what the
        // others tell of it is kept for the next: a phase that a fading
        // signal loses for an epoch comes back to its arc. One that does
        // not fit two epochs in a row has slipped.
        for (int j = 0; j < m; j++) {
            const int i = idx[j];
            satstate_t& ss = rtk->sat_state[w.sat[i] - 1];
            const bool odd = out[j] && !other_phase(obs, w.iu[i], w.ir[i], f, nf);
            if (odd && ss.td_flag[f]) {
                ss.td_slip[f] = 1;
                ss.td_flag[f] = 0;
            } else if (odd) {
                ss.td_skip[f] = 1;
                ss.td_flag[f] = 1;
                double fit = 0.0;
                for (int r = 0; r < 4; r++) fit += a[j][r] * x[r];
                ss.td_sd[f] += fit - z[j];
            } else {
                ss.td_flag[f] = 0;
            }
        }
    }
    rtk->td_epoch = now;
    for (int k = 0; k < 3; k++) rtk->td_lin[k] = lin[k];
}

// The kept phases taken to the epoch's reported rover position (none
// where the epoch has no solution).
void phase_time_keep(rtkctrl_t* rtk, const int* sat, int ns, bool solved) {
    if (rtk->td_epoch.time == 0) return;
    if (!solved) {
        rtk->td_epoch = {};
        return;
    }
    const int nf = rel_nf(&rtk->opt);
    double d[3];
    for (int k = 0; k < 3; k++) d[k] = rtk->sol.pos_vel[k] - rtk->td_lin[k];
    for (int i = 0; i < ns; i++) {
        satstate_t& ss = rtk->sat_state[sat[i] - 1];
        if (std::fabs(gnsstime_diff(ss.td_time, rtk->td_epoch)) >= PHASE_TIME_TOL) continue;
        const double c = ss.td_e[0] * d[0] + ss.td_e[1] * d[1] + ss.td_e[2] * d[2];
        for (int f = 0; f < nf; f++)
            if (ss.td_sd[f] != 0.0) ss.td_sd[f] += c;
    }
}

// ---------------------------------------------------------------- steps of an epoch

// The records of an epoch and its work arrays, shared by the steps of
// relpos: ns and dt are set once the base residuals and the common
// satellites are known.
struct epoch_t {
    const satobs_t* obs;  // nu rover records, then nr base records
    int nu, nr;
    const navdata_t* nav;
    relwork_t& w;
    int nf;             // frequency slots of the filter (rel_nf)
    int ns = 0;         // common satellites (w.sat, w.iu, w.ir)
    double dt = 0.0;    // s, the age the double differences take
};

// The per-satellite flags of the epoch start cleared: the leading word of
// every entry (system bit and valid flags), then the system bit set, and
// the marks of phases the last epoch's double differences left out (a
// satellite gone since keeps no mark for the retry loop).
void clear_epoch_flags(rtkctrl_t* rtk) {
    static_assert(offsetof(satstate_t, system) == 0 && offsetof(satstate_t, valid) == 1 &&
                      sizeof(satstate_t::valid) == 3,
                  "system and valid flags lead the entry");
    for (int i = 0; i < RTK_MAX_SAT; i++) {
        satstate_t& ss = rtk->sat_state[i];
        std::memset(&ss, 0, 4);
        ss.system = static_cast<uint8_t>(sat_to_system(i + 1, nullptr));
    }
    if (rtk->phase_rejected_any) {
        for (satstate_t& ss : rtk->sat_state) std::memset(ss.phase_rejected, 0, sizeof ss.phase_rejected);
        rtk->phase_rejected_any = 0;
    }
}

// Satellite positions of all records and the base's residuals, brought to
// the rover's instant where the options ask; sets ep.dt and the solution's
// age. 0 (with its message) when the base has no residuals.
bool base_residuals(rtkctrl_t* rtk, epoch_t& ep) {
    const procopt_t* opt = &rtk->opt;
    const int nu = ep.nu, nr = ep.nr, n = nu + nr, nf = ep.nf;
    const satobs_t* obs = ep.obs;
    relwork_t& w = ep.w;
    double dt = gnsstime_diff(obs[0].time, obs[nu].time);
    w.rs.resize((size_t)n * 6);
    w.dts.resize((size_t)n * 2);
    w.var.resize(n);
    w.svh.resize(n);
    w.y.assign((size_t)n * nf * 2, 0.0);
    w.e.assign((size_t)n * 3, 0.0);
    w.azel.assign((size_t)n * 2, 0.0);
    w.used.resize(nu);
    std::fill(w.used.begin(), w.used.end(), 0);
    // The double differences take positions and clock biases only.
    epoch_sat_positions(obs, nu, nr, ep.nav, opt->ephemeris, w.rs.data(), w.dts.data(), w.var.data(), w.svh.data());

    double* yb = w.y.data() + (size_t)nu * nf * 2;
    if (!zdres(1, obs + nu, nr, w.rs.data() + nu * 6, w.dts.data() + nu * 2, w.var.data() + nu,
               w.svh.data() + nu, ep.nav, rtk->base_pos, opt, 1, yb, w.e.data() + nu * 3, w.azel.data() + nu * 2,
               rtk)) {
        vav_errmsg(rtk, "initial base station position error\n");
        return false;
    }
    trace_log(4, "base station:\n");
    // A moving base has no residuals of its own instant to carry along.
    if (opt->interp_ref && opt->mode != POSMODE_MOVING_BASE) dt = intpres(obs[0].time, obs + nu, nr, ep.nav, rtk, yb);
    // The age the variances take: what is left of the base records'
    // distance from the rover once they are brought to its instant.
    rtk->sol.age = static_cast<float>(dt);
    const bool moved = opt->interp_ref && opt->mode != POSMODE_MOVING_BASE && intpres_moved();
    trace_log(3, "relpos  : age of differential %.3f s%s\n", dt, moved ? " (base brought to the rover's instant)" : "");
    ep.dt = dt;
    return true;
}

// The satellites common to rover and base (ep.ns, w.sat/iu/ir) and the
// solution's satellite table. 0 (with its message) when there is none.
bool common_satellites(rtkctrl_t* rtk, epoch_t& ep) {
    relwork_t& w = ep.w;
    ep.ns = selsat(ep.obs, w.azel.data(), ep.nu, ep.nr, &rtk->opt, w.sat, w.iu, w.ir);
    if (ep.ns <= 0) {
        vav_errmsg(rtk, "no common satellite\n");
        return false;
    }
    for (int i = 0; i < ep.ns; i++) w.used[w.iu[i]] = 1;
    fill_sol_satinfo(&rtk->sol, rtk->sat_state, ep.obs, ep.nu, w.used.data());
    return true;
}

// Time update: the time-differenced phase test of the epoch's phases, then
// every state carried to the epoch (udstate, with the slip detection).
void time_update(rtkctrl_t* rtk, const epoch_t& ep) {
    relwork_t& w = ep.w;
    phase_time_test(rtk, ep.obs, ep.nu, ep.nav, w, ep.ns);
    udstate(rtk, ep.obs, w.sat, w.iu, w.ir, ep.ns, ep.nav);
    trace_log(4, "x(0)=%.4f %.4f %.4f\n", rtk->x[0], rtk->x[1], rtk->x[2]);
}

// Rover residuals at the states x (zdres into w.y, w.e, w.azel).
inline bool rover_residuals(rtkctrl_t* rtk, const epoch_t& ep, const double* x) {
    relwork_t& w = ep.w;
    return zdres(0, ep.obs, ep.nu, w.rs.data(), w.dts.data(), w.var.data(), w.svh.data(), ep.nav, x, &rtk->opt, 0,
                 w.y.data(), w.e.data(), w.azel.data(), rtk) != 0;
}

// Double differences at the states x (covariance P, or none) of the
// residuals rover_residuals left, without a design matrix: their count.
inline int rover_double_differences(rtkctrl_t* rtk, const epoch_t& ep, const double* x, const double* P) {
    relwork_t& w = ep.w;
    return ddres_again(rtk, ep.nav, ep.obs, ep.dt, x, P, w.sat, w.y.data(), w.e.data(), w.azel.data(), w.iu, w.ir,
                       ep.ns, w.v.data(), nullptr, w.R.data(), w.vflg.data());
}

// Measurement update: opt.n_iter Kalman updates (two more for a moving
// base with a baseline constraint, one at least) on the record's states in
// place, each from the states' covariance of this epoch and the previous
// iteration's estimate. What they change is kept aside in w.saved (x
// whole, P on the states each update touches), so that the epoch's states
// come back when the update is not taken. 0 (with its message) when an
// iteration fails.
bool measurement_update(rtkctrl_t* rtk, const epoch_t& ep) {
    const procopt_t* opt = &rtk->opt;
    const int nx = rtk->nx, nf = ep.nf, ns = ep.ns;
    relwork_t& w = ep.w;
    const int nv_max = ns * 2 * nf * DD_NUM_GROUPS + 1;
    // Residuals, their flags and covariance are written before they are
    // read (nv of them): the buffers only grow, so that an epoch after a
    // smaller one does not zero-fill again what it will overwrite.
    auto grow = [](auto& buf, size_t need) {
        if (buf.size() < need) buf.resize(need);
    };
    grow(w.v, static_cast<size_t>(nv_max));
    grow(w.vflg, static_cast<size_t>(nv_max));
    // The design buffer only grows too: it is all zero between updates
    // (ddres_clear_design), and a smaller epoch would have the tail zeroed
    // again on the next larger one.
    grow(w.H, static_cast<size_t>(nx) * nv_max);
    grow(w.R, static_cast<size_t>(nv_max) * nv_max);
    w.xa.resize(nx);
    int niter = opt->n_iter;
    if (opt->mode == POSMODE_MOVING_BASE && opt->baseline[0] > 0.0) niter += 2;
    // At least one update: the states are taken from it.
    niter = std::max(niter, 1);
    epoch_states_t& saved = w.saved;
    saved.begin(rtk);
    for (int i = 0; i < niter; i++) {
        if (!rover_residuals(rtk, ep, rtk->x)) {
            vav_errmsg(rtk, "rover initial position error\n");
            return false;
        }
        // Before the first update the estimate has no covariance of its own
        // (the baseline constraint is then always taken).
        const double* Pxp = i > 0 ? rtk->P : nullptr;
        // The first double differences of the pass clear every satellite's
        // residuals; the later ones need clear only those of the epoch's.
        auto dd = i == 0 ? ddres : ddres_again;
        const int nv = dd(rtk, ep.nav, ep.obs, ep.dt, rtk->x, Pxp, w.sat, w.y.data(), w.e.data(), w.azel.data(),
                          w.iu, w.ir, ns, w.v.data(), w.H.data(), w.R.data(), w.vflg.data());
        if (nv < 1) {
            vav_errmsg(rtk, "no double-differenced residual\n");
            return false;
        }
        saved.start_update(rtk);
        // The update's states and their block are those just kept aside.
        const int info = kalman_update_block(rtk->x, rtk->P, w.H.data(), w.v.data(), w.R.data(), nx, nv,
                                             saved.ix.data(), static_cast<int>(saved.ix.size()), saved.P.data());
        ddres_clear_design(rtk, w.H.data(), w.vflg.data(), nv);
        if (info) {
            vav_errmsg(rtk, "filter error (info=%d)\n", info);
            return false;
        }
        trace_log(4, "x(%d)=%.4f %.4f %.4f\n", i + 1, rtk->x[0], rtk->x[1], rtk->x[2]);
    }
    return true;
}

// The updated float taken as the epoch's: its residuals validated
// (valpos), the run's code and phase levels raised from them while no
// fixed epoch has measured them, and the lock and outage counts of its
// valid phases, with sol.nsat the satellites valid on the first frequency.
// 0 when the rover has no residuals at the updated states (the update is
// then not taken).
bool take_update(rtkctrl_t* rtk, const epoch_t& ep) {
    const int nf = ep.nf, ns = ep.ns;
    relwork_t& w = ep.w;
    if (!rover_residuals(rtk, ep, rtk->x)) return false;
    const int nv = rover_double_differences(rtk, ep, rtk->x, rtk->P);
    valpos(rtk, w.v.data(), w.R.data(), w.vflg.data(), nv, 4.0);
    // The float's residuals raise the run's levels only until fixed
    // epochs have measured them: once they have, nothing here is read.
    const unsigned codes_open = code_levels_open(rtk);
    const bool phase_open = phase_level_open(rtk);
    if (codes_open || phase_open) {
        fixed_phase_rows(rtk, ep.obs, w.sat, w.e.data(), w.azel.data(), w.iu, ns, w.vflg.data(), nv, ep.dt, rtk->x,
                         &w.rows, nullptr, false, codes_open);
        if (w.rows.level_ok) {
            if (codes_open) code_level_update(rtk, w.v.data(), w.rows, true);
            if (phase_open)
                phase_level_rise(rtk, phase_fit_ratio(rtk, ep.obs, w.sat, w.azel.data(), w.iu, ns, w.vflg.data(),
                                                      w.v.data(), nv, rtk->x));
        }
    }
    rtk->sol.nsat = 0;
    for (int k = 0; k < ns; k++)
        for (int f = 0; f < nf; f++) {
            satstate_t* ss = &rtk->sat_state[w.sat[k] - 1];
            if (!ss->valid[f]) continue;
            if (ss->lock[f] < 0 || rtk->fix_epochs == 0) ss->lock[f]++;
            ss->outage_count[f] = 0;
            if (f == 0) rtk->sol.nsat++;
        }
    return true;
}

// Satellites left out of the integers in the epoch's resolution (kept
// float on every frequency), with their outlier_ar marks as they were.
struct left_out_t {
    int sat[FIX_EXCLUDE_MAX];
    uint8_t marks[FIX_EXCLUDE_MAX][RTK_NUM_FREQ];
    int n = 0;

    void add(rtkctrl_t* rtk, int s) {
        satstate_t& ss = rtk->sat_state[s - 1];
        sat[n] = s;
        for (int f = 0; f < RTK_NUM_FREQ; f++) {
            marks[n][f] = ss.outlier_ar[f];
            ss.outlier_ar[f] = 1;
        }
        n++;
        trace_log(3, "relpos  : sat %d left out of the integers\n", s);
    }
    // Gives the satellites their marks back, the last left out first.
    void restore(rtkctrl_t* rtk) {
        while (n > 0) {
            n--;
            for (int f = 0; f < RTK_NUM_FREQ; f++) rtk->sat_state[sat[n] - 1].outlier_ar[f] = marks[n][f];
        }
    }
};

// The fixed phases' own position of the first attempt and its 3D variance,
// against which one with satellites left out is judged.
struct first_fix_t {
    int set = 0, pos_set = 0;
    double pos[3] = {0.0, 0.0, 0.0}, var = 0.0;
};

// Exclusion before validation. Integers refused by the ratio test, after a
// hold, where a satellite's float ambiguity is far less known than the
// others' (several that have just slipped beside held ones, which keep the
// ratio from falling far enough for the new-satellite check): the rest
// resolved without them. What the fixed phases of the whole set would
// tell of the position (its variance) is what leaving them out may take
// away at most.
// Integers refused by the ratio test on many satellites, each with every
// frequency: the same without the satellite the two best candidates
// disagree on the most (one new, or low in the sky where the atmosphere
// the double differences leave keeps its float off the integer), and so
// on for at most FIX_EXCLUDE_MAX satellites, so that one doubtful
// satellite does not keep the others float. The subset passes the ratio
// test, the success rate and the fit of its phases like any set, and its
// fixed phases must tell the position as the whole set's would
// (FIX_EXCLUDE_GROWTH). On one frequency the float carries no wide lane to
// tell the integers of the rest: tried there, the UofC 2008 rover with the
// 35 dB-Hz mask (L1 alone on most satellites) fixed 17 epochs 6-10 cm off
// forward with fix and hold, and the Rosalia canopy receiver 26 epochs
// spread over 10 cm; such sets are not tried.
// nb is the first search's count of fixed double differences; returns the
// count of the last search made.
int exclude_before_validation(rtkctrl_t* rtk, const epoch_t& ep, int nb, left_out_t& out, first_fix_t& first) {
    const procopt_t* opt = &rtk->opt;
    const int nf = ep.nf, ns = ep.ns;
    relwork_t& w = ep.w;
    const int gloinc = opt->glo_ar_mode != GLOARMODE_OFF;
    int in_search = 0, whole = 0;
    for (int k = 0; k < ns; k++) {
        const satstate_t& ss = rtk->sat_state[w.sat[k] - 1];
        int slots = 0;
        for (int f = 0; f < nf; f++) slots += ss.fix_state[f] == FIXSTATE_FIXED;
        in_search += slots > 0;
        whole += slots == nf;
    }
    const bool low_ratio = nb == 0 && nf >= 2 && rtk->ar_count > 0 && rtk->sol.ratio > 0.0f &&
                           rtk->sol.ratio < opt->ar_thres[0] && in_search >= LOW_RATIO_SUBSET_SATS &&
                           whole == in_search;
    auto next_out = [&] { return low_ratio ? doubtful_satellite(rtk) : unconverged_satellite(rtk); };
    int unconverged = low_ratio ? doubtful_satellite(rtk) : nb == 0 && rtk->hold_done ? unconverged_satellite(rtk) : 0;
    if (unconverged > 0 && rover_residuals(rtk, ep, rtk->x)) {
        const int nv = rover_double_differences(rtk, ep, rtk->x, nullptr);
        fixed_phase_rows(rtk, ep.obs, w.sat, w.e.data(), w.azel.data(), w.iu, ns, w.vflg.data(), nv, ep.dt, rtk->x,
                         &w.rows, w.unchecked);
        first.var = fixed_position_variance(w.rows);
        first.set = first.var > 0.0;
        while (first.set && nb <= 1 && out.n < FIX_EXCLUDE_MAX && unconverged > 0) {
            out.add(rtk, unconverged);
            nb = resamb_LAMBDA(rtk, w.bias.data(), w.xa.data(), 1, gloinc, gloinc);
            unconverged = nb <= 1 ? next_out() : 0;
        }
    }
    return nb;
}

// A validated fix taken: the ambiguities of the validated integers (and
// those left float beside them) marked, the fixed epochs counted, and
// after opt.min_fix of them the integers held (fix and hold) and a
// static start switched to kinematic.
void accept_fix(rtkctrl_t* rtk, const epoch_t& ep) {
    const procopt_t* opt = &rtk->opt;
    const int nf = ep.nf;
    relwork_t& w = ep.w;
    for (int k = 0; k < ep.ns; k++)
        for (int f = 0; f < nf; f++) {
            satstate_t& ss = rtk->sat_state[w.sat[k] - 1];
            ss.amb_validated[f] = ss.fix_state[f] == FIXSTATE_FIXED;
        }
    if (++rtk->fix_epochs >= rtk->opt.min_fix) {
        if (opt->ar_mode == ARMODE_FIX_AND_HOLD || opt->glo_ar_mode == GLOARMODE_FIX_AND_HOLD) holdamb(rtk, w.xa.data());
        if (rtk->opt.mode == POSMODE_STATIC_START) {
            rtk->opt.mode = POSMODE_KINEMATIC;
            trace_log(3, "Fix and hold complete: switch to kinematic mode\n");
        }
    }
}

// Validation of the integers in w.xa, and its retries: the fixed solution's
// residuals validated (fix_validated); a set that fails leaves out the
// satellite of its largest residual where its phases do not fit, or one
// whose float ambiguity is still far less known than the others' where it
// falls short of the success rate, and the rest is resolved and validated
// again, for at most FIX_EXCLUDE_MAX satellites. With satellites left out,
// the fixed phases' position may move from the first attempt's by at most
// FIX_EXCLUDE_SIGMAS of what they told of it, and its variance may grow at
// most FIX_EXCLUDE_GROWTH times. 1 when a set was validated (and taken,
// accept_fix).
bool validate_fix(rtkctrl_t* rtk, const epoch_t& ep, left_out_t& out, first_fix_t& first) {
    const procopt_t* opt = &rtk->opt;
    const int ns = ep.ns;
    relwork_t& w = ep.w;
    const int gloinc = opt->glo_ar_mode != GLOARMODE_OFF;
    bool misfit = false;  // a satellite was left out for phases that did not fit
    for (;;) {
        if (!rover_residuals(rtk, ep, w.xa.data())) return false;
        const int nv = rover_double_differences(rtk, ep, w.xa.data(), nullptr);
        valpos(rtk, w.v.data(), w.R.data(), w.vflg.data(), nv, 4.0);
        fixed_phase_rows(rtk, ep.obs, w.sat, w.e.data(), w.azel.data(), w.iu, ns, w.vflg.data(), nv, ep.dt,
                         w.xa.data(), &w.rows, w.unchecked);
        int culprit = -1;
        const int ok = fix_validated(rtk, w.xa.data(), w.v.data(), w.vflg.data(), nv, w.rows, &culprit);
        // The fixed phases' own position and its 3D variance, of the first
        // attempt: leaving a satellite out must not move it by more than
        // what that satellite told of it.
        double pos[3] = {0.0, 0.0, 0.0}, var = 0.0;
        if (rtk->fix_cov_set) {
            for (int k = 0; k < 3; k++) pos[k] = w.xa[k] + rtk->fix_dx[k];
            var = rtk->fix_cov[0] + rtk->fix_cov[4] + rtk->fix_cov[8];
        }
        if (out.n == 0) {
            first.set = first.pos_set = rtk->fix_cov_set;
            for (int k = 0; k < 3; k++) first.pos[k] = pos[k];
            first.var = var;
        } else if (ok && first.pos_set && rtk->fix_cov_set) {
            double d2 = 0.0;
            for (int k = 0; k < 3; k++) d2 += (pos[k] - first.pos[k]) * (pos[k] - first.pos[k]);
            if (d2 > FIX_EXCLUDE_SIGMAS * FIX_EXCLUDE_SIGMAS * std::max(var - first.var, 0.0) +
                         FIX_EXCLUDE_NO_MOVE * FIX_EXCLUDE_NO_MOVE) {
                vav_errmsg(rtk, "fix refused: leaving out sat %d moves the fixed position by %.3f m\n",
                           out.sat[out.n - 1], std::sqrt(d2));
                return false;
            }
        }
        // Phases that did not fit showed an error the double difference
        // it was largest in does not place: in its satellite or in the
        // reference. The rest must fit with a degree of freedom to show
        // the error went with the satellite left out.
        if (ok && misfit && w.rows.row.size() <= 3) {
            vav_errmsg(rtk, "fix refused: without sat %d no phase checks the rest\n", out.sat[out.n - 1]);
            return false;
        }
        if (ok && out.n > 0 && (!first.set || var > FIX_EXCLUDE_GROWTH * first.var)) {
            vav_errmsg(rtk, "fix refused: without sat %d the fixed position is good to %.3f m (%.3f m with it)\n",
                       out.sat[out.n - 1], std::sqrt(var), std::sqrt(first.var));
            return false;
        }
        if (ok) {
            accept_fix(rtk, ep);
            return true;
        }
        // Phases that do not fit leave out the satellite of the largest
        // residual; integers short of the success rate one whose float
        // ambiguity is still far less known than the others' (a satellite
        // that has just risen or slipped).
        const int s = culprit >= 0 ? dd_flag_sat(w.vflg[culprit]) : unconverged_satellite(rtk);
        misfit = misfit || culprit >= 0;
        if (s <= 0 || out.n >= FIX_EXCLUDE_MAX) return false;
        out.add(rtk, s);
        if (resamb_LAMBDA(rtk, w.bias.data(), w.xa.data(), 1, gloinc, gloinc) <= 1) return false;
    }
}

// Ambiguity resolution of the epoch: the integer search (numsatforAR), the
// exclusion before validation of a refused search, and the validation with
// its retries. A satellite whose fixed phases do not fit, or whose float
// ambiguity the integers' success rate or ratio cannot carry, is left out
// of the integers (kept float on every frequency) and the rest resolved
// again, for at most FIX_EXCLUDE_MAX satellites in an epoch; their marks
// are given back at the end. 1 when integers were validated this epoch.
bool resolve_ambiguities(rtkctrl_t* rtk, const epoch_t& ep) {
    relwork_t& w = ep.w;
    // Phases that no other frequency checks in this epoch: in the integer
    // search, out of the fixed position (unchecked_phases).
    unchecked_phases(rtk, ep.obs, w.sat, w.iu, w.ir, ep.ns, w.unchecked);
    w.bias.resize(rtk->nx);
    left_out_t out;
    first_fix_t first;
    int nb = numsatforAR(rtk, w.bias.data(), w.xa.data(), w.sat, ep.nf, ep.ns);
    nb = exclude_before_validation(rtk, ep, nb, out, first);
    const bool fixed = nb > 1 && validate_fix(rtk, ep, out, first);
    out.restore(rtk);
    return fixed;
}

// The output of a validated fix: the float of the epoch kept for the
// check of the run's floats, the fixed position moved to the fixed phases'
// own, and the solution written with the label fix_label gives it (fixed,
// or float with the error that holds it back in its covariance). 1 when
// it is labelled fixed.
bool write_fix(rtkctrl_t* rtk, const epoch_t& ep) {
    relwork_t& w = ep.w;
    store_float_solution(rtk, w.sat, ep.ns, false);
    double fpos[3];
    float fcov[6];
    std::copy(rtk->sol.pos_vel, rtk->sol.pos_vel + 3, fpos);
    std::copy(rtk->sol.pos_cov, rtk->sol.pos_cov + 6, fcov);
    move_fix_to_fixed_phases(rtk);
    const fix_hold_t hold = fix_label(rtk, w.held_P);
    const bool labelled = hold.sigma == 0.0;
    if (!labelled) vav_errmsg(rtk, "no fix: %s %.3f m (limit %.3f m)\n", hold.what, hold.sigma, hold.limit);
    // Fixed satellites that give no position of their own: the float.
    if (std::isfinite(hold.sigma) && labelled) {
        store_solution(rtk, rtk->x_fixed, w.held_P.data(), rtk->nx_core);
    } else if (hold.weak) {
        // Fixed phases that tell the position poorly test their integers
        // as poorly: a wrong set shifts the position along the weak
        // direction and fits (KRVR with gaps in its log, the forward pass
        // after 160 s without records: the integers of a few satellites
        // high in the sky at ratio 15, their phases at 0.04 of their
        // level, the position good to 0.11 m and 0.33 m off in height).
        // Written float with the fixed phases' position, it claims no more
        // than the float may, whose covariance holds what the integers may
        // still be off by (the run's floats as its fixes measure them),
        // where that is the larger.
        store_float_solution(rtk, w.sat, ep.ns);
        float held[6];
        std::copy(rtk->sol.pos_cov, rtk->sol.pos_cov + 6, held);
        store_solution(rtk, rtk->x_fixed, w.held_P.data(), rtk->nx_core);
        if (held[0] + held[1] + held[2] > rtk->sol.pos_cov[0] + rtk->sol.pos_cov[1] + rtk->sol.pos_cov[2])
            std::copy(held, held + 6, rtk->sol.pos_cov);
    } else if (std::isfinite(hold.sigma)) {
        store_solution(rtk, rtk->x_fixed, w.held_P.data(), rtk->nx_core);
    } else {
        store_float_solution(rtk, w.sat, ep.ns);
    }
    // The floats are checked against validated integers' positions, those
    // held back for an unchecked phase among them (centimetres against the
    // float's decimetres).
    if (labelled || (hold.unseen && std::isfinite(hold.sigma))) float_check(rtk, fpos, fcov);
    return labelled;
}

// The output of an epoch without validated integers: the float written,
// the run of fixed epochs ended, and the floats that no integers of this
// epoch confirm no longer marked validated (what they tell now is no
// longer what was validated).
void write_float(rtkctrl_t* rtk, const epoch_t& ep) {
    const int nf = ep.nf;
    relwork_t& w = ep.w;
    store_float_solution(rtk, w.sat, ep.ns);
    rtk->fix_epochs = 0;
    for (int k = 0; k < ep.ns; k++)
        for (int f = 0; f < nf; f++) rtk->sat_state[w.sat[k] - 1].amb_validated[f] = 0;
}

// What the next epoch compares with: the time and value of every record's
// phases, the rover SNR of the common satellites, the slip counts of the
// epoch's slips, and the time-differenced test's phases taken to the
// reported position (phase_time_keep; dropped without a solution).
void keep_epoch_records(rtkctrl_t* rtk, const epoch_t& ep, bool solved) {
    const int nf = ep.nf, nu = ep.nu, n = ep.nu + ep.nr;
    const satobs_t* obs = ep.obs;
    relwork_t& w = ep.w;
    for (int k = 0; k < n; k++)
        for (int f = 0; f < nf; f++) {
            if (obs[k].L[f] == 0.0 || obs[k].sat < 1 || obs[k].sat > RTK_MAX_SAT) continue;
            const int r = k < nu ? 0 : 1;
            rtk->sat_state[obs[k].sat - 1].phase_time[r][f] = obs[k].time;
            rtk->sat_state[obs[k].sat - 1].phase_cycles[r][f] = obs[k].L[f];
        }
    for (int k = 0; k < ep.ns; k++) {
        satstate_t* ss = &rtk->sat_state[w.sat[k] - 1];
        for (int f = 0; f < nf; f++) ss->snr_freq[f] = obs[w.iu[k]].snr[f];
        ss->snr = obs[w.iu[k]].snr[0];
    }
    static_assert(SLIP_DETECTED == 1, "the slip flag counts as one");
    with_slot_count(nf, [rtk](auto slots) {
        constexpr int NS = decltype(slots)::value;
        for (int s = 0; s < RTK_MAX_SAT; s++) {
            satstate_t& ss = rtk->sat_state[s];
            uint8_t any = 0;
            for (int f = 0; f < NS; f++) any |= ss.slip[f];
            if (!(any & SLIP_DETECTED)) continue;
            for (int f = 0; f < NS; f++) ss.slip_count[f] += ss.slip[f] & SLIP_DETECTED;
        }
    });
    phase_time_keep(rtk, w.sat, ep.ns, solved);
}

}  // namespace

int relpos(rtkctrl_t* rtk, const satobs_t* obs, int nu, int nr, const navdata_t* nav) {
    const procopt_t* opt = &rtk->opt;
    int stat = opt->mode <= POSMODE_DGPS ? SOLQ_DGPS : SOLQ_FLOAT;
    trace_log(3, "relpos  : nx=%d nu=%d nr=%d\n", rtk->nx, nu, nr);
    if (nu <= 0 || nr <= 0) {
        vav_errmsg(rtk, "no common satellite\n");
        return 0;
    }
    clear_epoch_flags(rtk);
    epoch_t ep{obs, nu, nr, nav, work(), rel_nf(opt)};
    if (!base_residuals(rtk, ep) || !common_satellites(rtk, ep)) return 0;
    time_update(rtk, ep);
    const bool updated = measurement_update(rtk, ep);
    const bool taken = updated && take_update(rtk, ep);
    if (!updated || (taken && rtk->sol.nsat < 4)) stat = SOLQ_NONE;
    if (!taken) ep.w.saved.restore(rtk);
    const bool resolve = stat != SOLQ_NONE && opt->ar_mode >= ARMODE_CONTINUOUS && opt->ar_mode <= ARMODE_FIX_AND_HOLD;
    if (resolve && resolve_ambiguities(rtk, ep)) {
        if (write_fix(rtk, ep)) stat = SOLQ_FIX;
    } else if (stat != SOLQ_NONE) {
        write_float(rtk, ep);
    }
    keep_epoch_records(rtk, ep, stat != SOLQ_NONE);
    if (stat != SOLQ_NONE) rtk->sol.status = (uint8_t)stat;
    return stat != SOLQ_NONE;
}

int relpos_turn_pass(rtkctrl_t* rtk) {
    const procopt_t* opt = &rtk->opt;
    if (opt->mode < POSMODE_KINEMATIC || opt->mode > POSMODE_FIXED) return 1;
    if (opt->ar_mode != ARMODE_CONTINUOUS && opt->ar_mode != ARMODE_FIX_AND_HOLD) return 1;
    const int nf = rel_nf(opt);
    int removed = 0, kept = 0;
    for (int s = 1; s <= RTK_MAX_SAT; s++) {
        satstate_t& ss = rtk->sat_state[s - 1];
        for (int f = 0; f < nf; f++) {
            const int j = rtk_ambiguity_index(rtk, s, f);
            if (j < 0 || j >= rtk->nx || rtk->x[j] == 0.0) continue;
            if (ss.amb_validated[f]) {
                kept++;
                continue;
            }
            rtk_init_state(rtk, 0.0, 0.0, j);
            ss.lock[f] = -opt->min_lock;
            ss.fix_state[f] = FIXSTATE_NONE;
            removed++;
            trace_log(3, "relpos  : turn of the pass: sat %d L%d starts anew (not in validated integers)\n", s,
                      f + 1);
        }
    }
    rtk->td_epoch = {};
    trace_log(3, "relpos  : turn of the pass: %d ambiguities kept, %d start anew\n", kept, removed);
    return kept > 0;
}
