// Measurement model of the relative filter. Each receiver's residuals are
// formed per satellite (zdres), the base's brought to the rover's instant
// along the line through its two latest epochs (intpres), and differenced
// between the receivers and against a reference satellite per system group
// and slot (ddres; a moving base adds its length row, constbl). A double
// difference's variance is the sum of its two satellites' terms, the
// reference's shared by every row of its block (ddcov), and each term is
// made of, in order: the designed error terms, 2 k (a^2 + b^2 / sin^2 el +
// c^2) from the options' error factors or table (codes times err_ratio,
// GLONASS 1.5, SBAS 3, k 3 for the ionosphere-free combination, c the
// baseline-length term) plus the clock drift over the age of differential
// (dd_meas_variance_sin); the arc weights of slow code errors, the n-th
// epoch of an arc (satstate_t::code_epochs) weighed as n epochs tell a
// shared slow error (arc_sequential_variance: CODE_SLOW_SHARE,
// CODE_SLOW_ZENITH), never below its renewal over CODE_SLOW_TIME at the
// filter's interval (arc_code_variance); the phases' correlation in time,
// the same weight for a white share PHASE_WHITE_SHARE over a part correlated
// over PHASE_ERROR_TIME, never below phase_time_factor at the interval
// (arc_phase_variance); the run's measured levels, the phase variance times
// rtkctrl_t::phase_level (PHASE_LEVEL_START until a fit has measured it),
// the code's replaced by rtkctrl_t::code_level once measured, of which the
// share the run measures slow is slow and the rest weighs for its
// correlation from epoch to epoch (code_time_update, code_time_model;
// CODE_SLOW_MEASURED and white until measured); where the base was
// brought to the rover's instant, no age but each satellite's own wander
// left there (keptbase_t::varsat, times SAT_WANDER_VAR_GAIN); and a smoothed code's
// whole term times its smoothing's factor (smoothed_code_var). The fit of
// fixed phases (fixed_phase_rows, phase_fit_ratio) takes the designed terms
// without arc weights or age, with the run's measured ionosphere along the
// slant (rtkctrl_t::iono_var, iono_slant2), times the phase level;
// fixed_phase_rows adds the base's age drift or wander raised by
// FIX_WANDER_GAIN (REPORT_WANDER_GAIN for the reported covariance). In the
// floats that ionosphere is no measurement variance but a walk of the
// ambiguities (relpos.cpp iono_walk_noise).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "common/observations.h"
#include "common/satellites.h"
#include "common/trace.h"
#include "geo/antenna.h"
#include "geo/atmosphere.h"
#include "geo/constants.h"
#include "geo/coordinates.h"
#include "geo/tides.h"
#include "math/matrix.h"
#include "nav/ephemeris.h"
#include "nav/glo_ifb.h"
#include "nav/navdata.h"
#include "pos/relpos_internal.h"

namespace {

constexpr double LAMBDA_GPS_L1 = 0.19029367279836487;  // m
constexpr double GLO_IFB_SCALE = 0.18713636579275905;
constexpr double SYNC_TOL = 0.025;                     // s, base epoch counted as synchronous
// Wander of the base residuals off a straight line through two base epochs
// (satellite clocks beyond their broadcast model, atmosphere). How far it
// strays grows with the time it has as a power of it: mean square change
// over tau kappa tau^beta. A random walk (white frequency noise of a
// clock, beta = 1) leaves q T a (1 - a) at the place a (0..1) between
// epochs T apart; a smooth wander, its rate changing little within
// seconds (beta near 2), leaves far less near the epochs and falls off
// faster with shorter spans. The variance off the line of a wander of
// exponent beta at place a (beyond the epochs a outside 0..1) is
// kappa T^beta ((1 - a) |a|^beta + a |1 - a|^beta - a (1 - a)). The wander is
// taken as the sum of a random walk and a smooth part (beta 1.9), whose
// sizes are measured from the base data themselves: the miss of the
// middle one of three consecutive epochs and that of every other one of
// five grow by 2 and 2^1.9 per doubled span. A sum of clock noises of
// different kinds is met as it is; a wander that grows ever slower with
// the span (2007 GPS clocks at the UofC pair: as the power 1.9 between 15
// and 30 s, 1.3 between 30 and 60 s) is taken for more of a random walk
// than it is at the rover's shorter spans, on the safe side. Until five
// epochs have been seen it is taken as a random walk of 2007 GPS clocks
// (UofC pair, 1 Hz: the line through epochs 30 s apart misses the
// between-satellite single differences of either receiver by 8 mm RMS,
// the same at rover and base, whose double differences keep only the 3 mm
// phase noise).
constexpr double WANDER_DEFAULT = 6e-6;  // m^2/s per undifferenced phase
constexpr int WANDER_EPOCHS = 20;        // base epochs of the running estimate
// A position from one epoch of double differences takes their wander
// about this many times over what the same size of clock drift costs it
// (the drift moves all satellites alike, the wander each on its own): the
// age handed on is the drift age of the same effect on the position.
constexpr double WANDER_AGE_GAIN = 1.35;
constexpr double SAT_WANDER_SLIP = 0.06;  // m, a three-epoch miss no clock makes
constexpr int SAT_WANDER_PRIOR = 3;       // samples' worth of the common value for a new satellite
constexpr double SAT_WANDER_CLIP = 25.0;  // most a sample counts, times the running or the common value
constexpr double SAT_WANDER_NEAR = 0.005; // m, a miss always taken into the common part
// The variance a satellite's wander adds to its term of the double
// differences, times the wander's own variance at the rover's instant.
constexpr double SAT_WANDER_VAR_GAIN = 1.0;
// What a fixed position takes of that wander (and of the drift of a base
// record taken as it is, from an earlier second), times its variance: the
// wander comes in bursts of a few records that the running estimate
// follows late, and a record's drift keeps its direction over seconds. Measured on the UofC pair (2007, 1 Hz rover against its
// base thinned to 15 s and 30 s, every rover second against the 1 Hz
// base): with the variance as it is, fixed positions lay up to 3.8 of
// their 3D standard deviations off, 6.5 cm; with six times the variance
// none beyond 2 of them and 3.7 cm.
constexpr double FIX_WANDER_GAIN = 6.0;
// What the reported covariance of such a position takes of the same
// terms, times their variance: the gain above is a margin for the label,
// not the error to be expected. Measured on the same runs (1 Hz rover,
// 15 s and 30 s base, kinematic) on the epochs the label leaves float,
// errors over their sigmas RMS per axis, forward and backward passes: at 6
// times the variance 0.42-0.74 (3-16 % beyond 1 sigma), at 3 times
// 0.56-0.99, at 2 times 0.66-1.18, at 1 time 0.85-1.58. The combined
// passes share the base data's error, which their combination takes as
// independent: at 2 times 9 % of the combined floats lay beyond 3 sigma,
// at 3 times 3.6 %.
constexpr double REPORT_WANDER_GAIN = 3.0;
constexpr double DEFAULT_STABILITY = 5e-12;  // s/s, when the options give none

// Code errors of a satellite: part of each epoch's error is its own, part
// changes only slowly (multipath of the site, code biases of the
// receivers) and is the same on every frequency of the satellite. A filter
// that took the code as white noise would average it down with every
// epoch and trust the arc's code, through the ambiguities, far beyond what
// it tells: on the UofC pair (2007) the double-differenced codes scatter by
// 0.45 m, a fifth to half of it in errors lasting minutes (P2 longer than
// C1); the KRVR pole's codes (2008) scatter by 0.7 m with 5-minute means of
// 0.3-1.9 m. Until fixed epochs have measured the run's code errors the
// model's variance is the epoch's noise and a slow part of
// CODE_SLOW_SHARE of it, at least CODE_SLOW_ZENITH over the sine of the
// elevation; once measured (rtkctrl_t::code_level), half the measured variance is
// slow (CODE_SLOW_MEASURED). The slow part renews itself over
// CODE_SLOW_TIME.
constexpr double CODE_SLOW_SHARE = 0.1;
constexpr double CODE_SLOW_ZENITH = 0.1;  // m
constexpr double CODE_SLOW_MEASURED = 0.5;
constexpr double CODE_SLOW_TIME = 600.0;  // s
// How much of the code error is slow, and how long the rest lasts, differs
// from receiver to receiver and site to site: in the runs' own post-fit
// code double differences the UofC pillars' C1 (2007, 1 Hz) keep some 0.1
// of their variance from one second to the next minute and 0.05 over
// minutes, the KRVR pole's (2008, 5 s) half of it from one epoch to the
// next, fading over some 25 s, and again 0.05 over minutes. Each run
// measures both from its whitened code double differences at fixed
// positions (code_time_update, pair by pair against the same pair's
// earlier ones): the slow share from the products at lags of CODE_LAG_MIN
// to CODE_LAG_MAX (past the short correlation, short against the renewal),
// each scaled back to lag zero over CODE_SLOW_TIME, samples kept
// CODE_LAG_STEP apart (CODE_LAG_KEEP of them span the lags); the
// correlation from epoch to epoch from the products with the earlier
// epochs weighed over CODE_SHORT_TIME, the lag where the slow ones begin
// (the short part is what those leave out). Of the
// part that is not slow, an epoch then weighs as a white error of its
// variance times 1 + 2 sum_k r_k (r_k the correlation k intervals apart,
// summed under that window): the information of a correlated sequence,
// (1 + r) / (1 - r) for a first-order one. The sum is taken whole, with
// what the slow part brings to it: that part is then counted twice, in
// the arc's weight and epoch by epoch, on the safe side where the few
// products at the slow lags measure it too small. Until measured the
// model keeps half of the level slow and the rest white
// (CODE_SLOW_MEASURED, as much as the shared pairs' P2 keep over minutes,
// the most of any of their codes: the model that trusts an arc's code
// least); the measures weigh against it as one pair would over one
// renewal, the products at the slow lags (CODE_SHARE_PRIOR) and the
// epochs at the filter's interval. The share stays between the unmeasured
// model's (CODE_SLOW_SHARE squared) and CODE_SHARE_MAX (the arc's
// sequential weight needs a white part).
// The shape: measured on NW1 against KREF (UofC pillars 1.7 km apart,
// 2008-020, 5 s, the engine's own whitened code double differences at its
// fixed epochs, 18 pairs, 6587 per code): P1 keeps 0.47 of its variance
// from one epoch to the next, 0.34 at 16-30 s, 0.22 at 31-60 s, 0.12 at
// 61-120 s and 0.02-0.05 from 2 to 7.5 minutes (a fall of about e over a
// minute, then flat); P2 0.60, 0.46, 0.30, 0.19, then 0.16 from 2 to 7.5
// minutes, 0.10 at 7.5-12 and 0.05 at 12-17 minutes (the slow part
// renewing over some 10 minutes). The slow lags so begin at the short
// correlation's minute (where P1 still keeps 0.12 of it: counted slow, on
// the safe side) and end well inside the renewal.
constexpr double CODE_LAG_MIN = 60.0;    // s
constexpr double CODE_LAG_MAX = 300.0;   // s
constexpr double CODE_LAG_STEP = CODE_LAG_MAX / (CODE_LAG_KEEP - 1);  // s
constexpr double CODE_SHORT_TIME = CODE_LAG_MIN;  // s
constexpr double CODE_SHARE_PRIOR = CODE_SLOW_TIME / CODE_LAG_STEP * (CODE_LAG_KEEP - 1);
constexpr double CODE_SHARE_MAX = 0.95;
// A local rise of the code level over the run's is itself a slow error
// (an episode of multipath or a tracking bias lasting minutes, which the
// run-wide products at the slow lags average away): the share is at least
// (local - run) / local. The local level weighs the epochs over the
// longest of the slow lags, short enough to follow an episode of a
// quarter of an hour (KRVR's codes in 2008 at twice their run's level
// over 20:45-21:00).
constexpr double CODE_LOCAL_TIME = CODE_LAG_MAX;  // s
// Phase errors of a satellite (multipath above all) are in part white
// and in part shared by the epochs of a few minutes: taken as independent
// measurements, the epochs make the float ambiguities and a static position
// look many times surer than they are. Measured on the shared pairs from
// double differences at positions and integers of independent solutions
// (testing/truth/uofc_kinematic.py --residuals, L1 and L2): the UofC
// pillars (2007, 1 Hz, 3.7-4.4 mm) keep 56-61 % of their variance from one
// second to the next, falling off over about 200 s (0.33-0.39 at 100 s,
// 0.13 at 300 s); the KRVR pole against the KREF tripod (2008, 5 s, 10 mm)
// 81-87 % at 5 s, over about 105 s (0.35 at 100 s, under 0.1 at 200 s). The epochs' weight is that of a white share PHASE_WHITE_SHARE and a
// slow share with correlation time PHASE_ERROR_TIME, each epoch counted by
// the variance factor w + (1 - w) (1 + r) / (1 - r), r = exp(-interval /
// time): what the epochs of a long span tell together. The measured
// correlation is longer than the model's (the sum of its correlations over
// the lags, 95-115 s on both pairs, is 35 s here): taken as measured (white
// share 0.3, 150 s) the float ambiguities of the UofC pair at the window's
// defaults (SNR mask 35 dB-Hz, four to six satellites) never reach the
// success rate, and the forward pass keeps no fix; the floats' sigmas
// hardly change (their size comes from the code's slow errors and, where
// the base is thinned, from the base's wander).
constexpr double PHASE_WHITE_SHARE = 0.3;
// The phase level of a run before any fit has measured it
// (rtkctrl_t::phase_level, kept from epoch to epoch): the error
// model's own (geodetic receivers in the open are better than it: the
// UofC pillars at 0.05-0.15 of its variance; a pole in the field about at
// it: KRVR 1-2; under canopy, where no fit ever measures it, worse).
constexpr double PHASE_LEVEL_START = 1.0;
constexpr double PHASE_ERROR_TIME = 50.0;  // s

double norm3(const double* a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }

int glo_channel(int sat, const navdata_t* nav) {
    int prn = 0;
    if (sat_to_system(sat, &prn) != SYS_GLO || !nav || prn < 1 || prn > 28) return 0;
    const int v = nav->glo_fcn[prn - 1];
    return v ? v - 8 : 0;
}

// Residuals of one satellite given the modelled range r (m) and the antenna
// correction dant per slot.
void undiff_residuals_sat(int base, double r, const satobs_t* obs, const navdata_t* nav,
                          const double* azel, const double* dant, const procopt_t* opt,
                          double* y, const rtkctrl_t* rtk, int index) {
    const int nf = rel_nf(opt);
    const int sat = obs->sat;
    const int sys = sat_to_system(sat, nullptr);
    const smoothstate_t* tab = rtk ? rtk->smooth_tab : nullptr;
    const int si = sat - 1;

    if (opt->iono_opt == IONOOPT_IONO_FREE) {
        const double lam1 = sat_wavelength(sat, 0, nav), lam2 = sat_wavelength(sat, 1, nav);
        if (lam1 == 0.0 || lam2 == 0.0) return;
        if (snr_masked(index, 0, azel[1], obs->snr[0] * 0.25, &opt->snr_mask) ||
            snr_masked(index, 1, azel[1], obs->snr[1] * 0.25, &opt->snr_mask))
            return;
        const double f1 = CLIGHT / lam1, f2 = CLIGHT / lam2;
        const double c1 = f1 * f1 / (f1 * f1 - f2 * f2), c2 = -f2 * f2 / (f1 * f1 - f2 * f2);
        const double dant_if = c1 * dant[0] + c2 * dant[1];
        if (obs->L[0] != 0.0 && obs->L[1] != 0.0)
            y[0] = c1 * obs->L[0] * lam1 + c2 * obs->L[1] * lam2 - r - dant_if;
        double p1 = obs->P[0], p2 = obs->P[1];
        if (opt->smoothing == SMOOTHING_CODE && tab && si >= 0 && si < OBS_MAX_SAT) {
            p1 = tab->smoothed[index][si][0];
            p2 = tab->smoothed[index][si][1];
        }
        if (p1 != 0.0 && p2 != 0.0) y[1] = c1 * p1 + c2 * p2 - r - dant_if;
        return;
    }
    for (int f = 0; f < nf; f++) {
        const double lam = sat_wavelength(sat, f, nav);
        if (lam == 0.0) continue;
        if (snr_masked(index, f, azel[1], obs->snr[f] * 0.25, &opt->snr_mask)) continue;
        if (obs->L[f] != 0.0) {
            y[f] = obs->L[f] * lam - r - dant[f];
            if (!base && sys == SYS_GLO && opt->glo_ar_mode == GLOARMODE_ON && rtk && rtk->gloifb)
                y[f] -= glo_IFB_value(rtk->gloifb) * glo_channel(sat, nav) * GLO_IFB_SCALE;
        }
        double p = obs->P[f];
        if (opt->smoothing != SMOOTHING_OFF && tab && si >= 0 && si < OBS_MAX_SAT)
            p = tab->smoothed[index][si][f];
        if (p != 0.0) y[nf + f] = p - r - dant[f];
    }
}

// Slant wet delay of receiver r from the estimated zenith states; dtdx gets
// the partials of zenith delay, north and east gradient.
double trop_delay_est(gnsstime_t time, const double* pos, const double* azel, int r,
                      const double* x, double* dtdx, const procopt_t* opt) {
    double m_w = 0.0;
    tropmapf(time, pos, azel, &m_w);
    const int it = rel_it(opt, r);
    dtdx[1] = dtdx[2] = 0.0;
    if (opt->trop_opt >= TROPOPT_EST_ZTD_GRAD && azel[1] > 0.0) {
        const double cotz = 1.0 / std::tan(azel[1]);
        const double grad_n = m_w * cotz * std::cos(azel[0]);
        const double grad_e = m_w * cotz * std::sin(azel[0]);
        m_w += grad_n * x[it + 1] + grad_e * x[it + 2];
        dtdx[1] = grad_n * x[it];
        dtdx[2] = grad_e * x[it];
    }
    dtdx[0] = m_w;
    return m_w * x[it];
}

// Both receivers have the measurement (and for code also the phase).
// Asked for every satellite and slot of each double-difference pass: kept
// inline.
inline __attribute__((always_inline)) bool dd_obs_valid(const double* y, int f, int nf, int iu, int ir) {
    const int n2 = nf * 2;
    if (y[f + iu * n2] == 0.0 || y[f + ir * n2] == 0.0) return false;
    if (f < nf) return true;
    return y[f - nf + iu * n2] != 0.0 && y[f - nf + ir * n2] != 0.0;
}

// Correction of the GLONASS inter-channel phase bias from the error-model
// coefficients (phase of the first two frequencies only).
double glo_icb_correction(const procopt_t* opt, int code, int frq, double lami, double lamj) {
    if (code || frq > 1 || !opt->ext_err.enabled[2]) return 0.0;
    const double scale = frq == 0 ? 562500.0 : 437500.0;
    return (CLIGHT / lami - CLIGHT / lamj) / scale * opt->ext_err.values[51 + frq] * 0.01;
}

// Base epochs seen by intpres: the current one and the one before it (of
// another time), each with its residuals at its own instant.
struct baseepoch_t {
    bool held = false;
    gnsstime_t time = {0, 0.0};
    std::vector<int> sat;   // satellite of each record, ascending
    std::vector<double> y;  // residuals, 2 NF per record
    void take(const satobs_t* obs, int n, const double* yb, int n2) {
        held = true;
        time = obs[0].time;
        sat.resize(static_cast<size_t>(n));
        for (int i = 0; i < n; i++) sat[static_cast<size_t>(i)] = obs[i].sat;
        y.assign(yb, yb + static_cast<size_t>(n) * n2);
    }
};
// Samples of the three-epoch miss, each over its bridge factor (m^2/s): one
// from consecutive epochs ("near"), one from every other epoch ("far"),
// equal for a random walk and up to four times the near one for a smooth
// wander.
struct wanderq_t {
    double near = WANDER_DEFAULT, far = WANDER_DEFAULT;
    bool has_far = false;
};
constexpr double WANDER_SMOOTH_BETA = 1.9;  // exponent of the smooth part (2: a line follows it exactly)
// Shape of a wander growing as tau^beta over the line through two epochs:
// its variance at place x, per unit of kappa span^beta.
double wander_shape(double beta, double x) {
    return (1.0 - x) * std::pow(std::fabs(x), beta) + x * std::pow(std::fabs(1.0 - x), beta) - x * (1.0 - x);
}
// Ratio of the far to the near miss (each a mean square, over spans 4h and
// 2h): 2 for a random walk, 2^1.9 for the smooth part alone.
double wander_ratio(const wanderq_t& w) {
    const double rw = 2.0, smooth = std::pow(2.0, WANDER_SMOOTH_BETA);
    if (!w.has_far || !(w.near > 0.0) || !(w.far > 0.0)) return rw;
    return std::min(std::max(2.0 * w.far / w.near, rw), smooth);
}
// Variance (m^2) of the wander left at place a of the line through two
// epochs `span` apart, from misses measured at half-span h, their ratio
// taken at most ratio_max: the near miss split into its random-walk and
// smooth parts by the ratio, each scaled to the span and spread over it
// by its own shape (a random walk alone, q span a (1 - a) between the
// epochs and q d (span + d) / span d past them, where nothing tells more
// or no half-span is known yet).
double wander_variance(const wanderq_t& w, double h, double span, double a, double ratio_max) {
    const double near = std::max(w.near, 0.0);
    const double t = std::fabs(span);
    if (!(h > 0.0)) return near * t * std::fabs(a * (1.0 - a));
    const double beta = WANDER_SMOOTH_BETA;
    const double r = std::min(wander_ratio(w), std::max(ratio_max, 2.0));
    const double m = near * h / 2.0;                         // the near miss, m^2
    const double smooth = m * (r - 2.0) / (std::pow(2.0, beta) - 2.0);  // its smooth part
    const double x = t / (2.0 * h);
    return (m - smooth) * x * wander_shape(1.0, a) / wander_shape(1.0, 0.5) +
           smooth * std::pow(x, beta) * wander_shape(beta, a) / wander_shape(beta, 0.5);
}
// What this file carries from one epoch to the next (the one instance,
// g_kept, cleared by intpres_reset at the start of each pass): the base
// epochs intpres has seen and the wander measured from them. Everything
// else an epoch here takes from earlier ones is kept in rtkctrl_t (the
// phase and code levels, the arcs' epoch counts, the measured ionosphere,
// the rover phases the time-differenced test leaves out).
struct keptbase_t {
    baseepoch_t e4, e3, older, prev, cur;  // the last five base epochs, cur the latest seen
    double wander = WANDER_DEFAULT;  // q of consecutive epochs, m^2/s
    int wander_n = 0;                // base epochs in the estimate
    double wander_far = WANDER_DEFAULT;  // q of epochs two intervals apart
    int wander_far_n = 0;
    double half_span = 0.0;          // s, mean half-span of the consecutive-epoch misses
    // Each satellite's own q (its clock's short-term stability) and the
    // samples in it (0: none yet, the common q stands for it), and the
    // variance of its wander left at the rover's instant by the last call.
    double qsat[RTK_MAX_SAT] = {};
    int qsat_n[RTK_MAX_SAT] = {};
    double qsat_far[RTK_MAX_SAT] = {};
    int qsat_far_n[RTK_MAX_SAT] = {};
    double varsat[RTK_MAX_SAT] = {};
    bool moved = false;              // the last call brought the residuals to the rover's instant
};

wanderq_t common_wander(const keptbase_t& k) {
    wanderq_t w;
    w.near = k.wander;
    w.far = k.wander_far;
    w.has_far = k.wander_far_n > 0;
    return w;
}
// A satellite's samples (the common ones until it has its own).
wanderq_t sat_wander(const keptbase_t& k, int s) {
    wanderq_t w;
    w.near = k.qsat_n[s] > 0 ? k.qsat[s] : k.wander;
    w.has_far = k.wander_far_n > 0;
    w.far = k.qsat_far_n[s] > 0 ? k.qsat_far[s] : k.wander_far;
    return w;
}

double median(std::vector<double>& v) {
    const size_t h = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(h), v.end());
    double m = v[h];
    if (v.size() % 2 == 0) m = (m + *std::max_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(h))) / 2.0;
    return m;
}

// Each satellite's own wander: the same three-epoch miss, per satellite,
// less the part common to all satellites (median per phase), averaged over
// its phases. A miss the size of a cycle slip, or phases that disagree by
// one (a slip on one frequency), is no sample; a sample far above the
// satellite's running value (or the common one, if larger) counts at most
// SAT_WANDER_CLIP times it, so one odd epoch does not swamp it while a
// truly noisy clock still climbs fast.
// A satellite seen for the first time starts from the common value, held
// as SAT_WANDER_PRIOR samples' worth.
void update_sat_wander(const baseepoch_t& eo, const baseepoch_t& ep, const baseepoch_t& ec, int n2, double w,
                       double bridge, double common, double* qsat, int* qsat_n) {
    const int nf = n2 / 2;
    static thread_local std::vector<double> d[RTK_NUM_FREQ], mid;
    static thread_local std::vector<int> sats;
    sats.clear();
    for (int f = 0; f < nf; f++) d[f].clear();
    for (size_t i = 0, j = 0, m = 0; i < ep.sat.size(); i++) {
        const int s = ep.sat[i];
        while (j < eo.sat.size() && eo.sat[j] < s) j++;
        while (m < ec.sat.size() && ec.sat[m] < s) m++;
        if (j >= eo.sat.size() || m >= ec.sat.size() || eo.sat[j] != s || ec.sat[m] != s) continue;
        if (s < 1 || s > RTK_MAX_SAT) continue;
        sats.push_back(s);
        for (int f = 0; f < nf; f++) {
            const double yo = eo.y[f + j * n2], yp = ep.y[f + i * n2], yc = ec.y[f + m * n2];
            d[f].push_back(yo == 0.0 || yp == 0.0 || yc == 0.0 ? NAN : yp - ((1.0 - w) * yo + w * yc));
        }
    }
    // The common part: the mean of the misses near their median (a slip
    // or a much noisier satellite kept out); taking it out leaves each
    // satellite's miss short of its spread by (m - 1) / m in variance, m
    // the satellites in the mean.
    mid.assign(nf, NAN);
    static thread_local std::vector<double> tmp;
    double scale = 0.0;
    for (int f = 0; f < nf; f++) {
        tmp.clear();
        for (double v : d[f])
            if (!std::isnan(v)) tmp.push_back(v);
        if (tmp.size() < 4) continue;
        const double med = median(tmp);
        for (double& v : tmp) v = std::fabs(v - med);
        const double near = std::min(SAT_WANDER_SLIP, std::max(SAT_WANDER_NEAR, 3.0 * 1.4826 * median(tmp)));
        double sum = 0.0;
        int m = 0;
        for (double v : d[f])
            if (!std::isnan(v) && std::fabs(v - med) <= near) {
                sum += v;
                m++;
            }
        if (m < 4) continue;
        mid[f] = sum / m;
        scale = std::max(scale, m / (m - 1.0));
    }
    for (size_t i = 0; i < sats.size(); i++) {
        double sum = 0.0, lo = 1e9, hi = -1e9;
        int n = 0;
        for (int f = 0; f < nf; f++) {
            const double v = d[f][i];
            if (std::isnan(v) || std::isnan(mid[f])) continue;
            sum += v - mid[f];
            lo = std::min(lo, v - mid[f]);
            hi = std::max(hi, v - mid[f]);
            n++;
        }
        if (n == 0) continue;
        const double dv = sum / n;
        if (std::fabs(dv) > SAT_WANDER_SLIP || hi - lo > SAT_WANDER_SLIP / 2.0) continue;
        const int s = sats[i] - 1;
        if (qsat_n[s] == 0) {
            qsat[s] = common;
            qsat_n[s] = SAT_WANDER_PRIOR;
        }
        const double sample = std::min(scale * dv * dv / bridge, SAT_WANDER_CLIP * std::max(qsat[s], common));
        qsat_n[s] = std::min(qsat_n[s] + 1, WANDER_EPOCHS);
        qsat[s] += (sample - qsat[s]) / qsat_n[s];
        trace_log(4, "intpres : sat %3d wander %.2e m^2/s over %.0f s (epoch %.2e)\n", s + 1, qsat[s],
                  4.0 * bridge, dv * dv / bridge);
    }
}

// The wander of the middle one of three base epochs off the line through
// the other two, per satellite and phase, less the part common to all
// satellites (the base's clock); its robust spread (a slip or a new arc
// is an outlier) over the bridge factor is one sample of q. Returns false
// when the three epochs give no sample.
bool wander_sample(const baseepoch_t& eo, const baseepoch_t& ep, const baseepoch_t& ec, int n2, double* q,
                   double* w_out, double* bridge_out) {
    const int nf = n2 / 2;
    // The same in either direction of the run: a backward pass meets the
    // base epochs latest first.
    const double to = 0.0, tp = gnsstime_diff(ep.time, eo.time), tc = gnsstime_diff(ec.time, eo.time);
    const double w = (tp - to) / (tc - to);
    if (!(w > 0.0 && w < 1.0)) return false;
    const double bridge = std::fabs((tp - to) * (tc - tp) / (tc - to));
    static thread_local std::vector<double> d, dev;
    double sum = 0.0;
    int nsum = 0;
    for (int f = 0; f < nf; f++) {
        d.clear();
        for (size_t i = 0, j = 0, m = 0; i < ep.sat.size(); i++) {
            const int s = ep.sat[i];
            while (j < eo.sat.size() && eo.sat[j] < s) j++;
            while (m < ec.sat.size() && ec.sat[m] < s) m++;
            if (j >= eo.sat.size() || m >= ec.sat.size() || eo.sat[j] != s || ec.sat[m] != s) continue;
            const double yo = eo.y[f + j * n2], yp = ep.y[f + i * n2], yc = ec.y[f + m * n2];
            if (yo == 0.0 || yp == 0.0 || yc == 0.0) continue;
            d.push_back(yp - ((1.0 - w) * yo + w * yc));
        }
        if (d.size() < 4) continue;
        const double mid = median(d);
        dev.clear();
        for (double v : d) dev.push_back(std::fabs(v - mid));
        const double sd = 1.4826 * median(dev);
        sum += sd * sd / bridge;
        nsum++;
    }
    if (nsum == 0) return false;
    *q = sum / nsum;
    *w_out = w;
    *bridge_out = bridge;
    return true;
}

// Samples from the three latest epochs and, where the five latest are
// evenly spaced, from every other one of them.
void update_wander(keptbase_t& k, int n2) {
    double q = 0.0, w = 0.0, bridge = 0.0;
    if (!wander_sample(k.older, k.prev, k.cur, n2, &q, &w, &bridge)) return;
    k.wander_n = std::min(k.wander_n + 1, WANDER_EPOCHS);
    k.wander += (q - k.wander) / k.wander_n;
    const double h = std::fabs(gnsstime_diff(k.cur.time, k.older.time)) / 2.0;
    k.half_span += (h - k.half_span) / k.wander_n;
    trace_log(3, "intpres : base wander %.2e m^2/s over %.0f s (epoch %.2e)\n", k.wander, 2.0 * h, q);
    update_sat_wander(k.older, k.prev, k.cur, n2, w, bridge, k.wander, k.qsat, k.qsat_n);
    if (!k.e4.held || !k.e3.held) return;
    // Every other epoch: the same spacing throughout, twice the near one.
    const double far = std::fabs(gnsstime_diff(k.cur.time, k.e4.time)) / 2.0;
    const double steps[4] = {gnsstime_diff(k.e3.time, k.e4.time), gnsstime_diff(k.older.time, k.e3.time),
                             gnsstime_diff(k.prev.time, k.older.time), gnsstime_diff(k.cur.time, k.prev.time)};
    for (double st : steps)
        if (std::fabs(std::fabs(st) - far / 2.0) > 0.05 * far / 2.0) return;
    double qf = 0.0, wf = 0.0, bf = 0.0;
    if (!wander_sample(k.e4, k.older, k.cur, n2, &qf, &wf, &bf)) return;
    k.wander_far_n = std::min(k.wander_far_n + 1, WANDER_EPOCHS);
    k.wander_far += (qf - k.wander_far) / k.wander_far_n;
    trace_log(3, "intpres : base wander %.2e m^2/s over %.0f s (epoch %.2e)\n", k.wander_far, 2.0 * far, qf);
    update_sat_wander(k.e4, k.older, k.cur, n2, wf, bf, k.wander_far, k.qsat_far, k.qsat_far_n);
}
keptbase_t g_kept;

// The geometry of one receiver position for all satellites of an epoch:
// its frame, the mapping-function terms of its site and the antenna's
// offsets. Each value is formed by the same operations, in the same order,
// as geo_range, azimuth_elevation, tropmapf and antmodel form it per
// satellite, so that the residuals are the same to the bit.
struct rcvgeom_t {
    const double* rr = nullptr;  // receiver position (ECEF, m)
    double pos[3] = {};          // ... and geodetic
    double E[9] = {};            // east, north, up rows (column-major, as enu_matrix)
    bool frame = false;          // azimuth_elevation's height condition
    bool mapped = false;         // height inside the mapping functions' range
    niell_site_t site{};
    gnsstime_t site_time{};
    double off[ANT_NUM_FREQ][3] = {};  // phase-centre offset plus antenna delta per slot
    bool level = false;          // no horizontal offset on any slot
    const antpcv_t* pcv = nullptr;
    int pcv_opt = 0;

    void init(const double* r, const double* geo, gnsstime_t time, const antpcv_t* p, const double* del, int opt) {
        rr = r;
        for (int i = 0; i < 3; i++) pos[i] = geo[i];
        frame = pos[2] > -WGS84_A;
        if (frame) enu_matrix(pos, E);
        mapped = !(pos[2] < -1000.0 || pos[2] > 20000.0);
        if (mapped) niell_site(time, pos, &site);
        site_time = time;
        pcv = p;
        pcv_opt = opt;
        level = true;
        for (int i = 0; i < ANT_NUM_FREQ; i++) {
            for (int j = 0; j < 3; j++) off[i][j] = p->off[i][j] + del[j];
            level = level && off[i][0] == 0.0 && off[i][1] == 0.0;
        }
    }

    // azimuth_elevation of unit vector e; returns the elevation. Below
    // `mask` (where no residual is formed and nothing reads the azimuth)
    // the elevation only, the azimuth left 0.
    double direction(const double* e, double* azel, double mask) const {
        double az = 0.0, el = PI / 2.0;
        if (frame) {
            double enu[3];
            for (int i = 0; i < 3; i++) {
                double sum = 0.0;
                for (int l = 0; l < 3; l++) sum += E[i + l * 3] * e[l];
                enu[i] = sum;
            }
            const double up = enu[2] > 1.0 ? 1.0 : (enu[2] < -1.0 ? -1.0 : enu[2]);
            el = std::asin(up);
            if (!(el < mask)) {
                az = (0.0 + enu[1] * enu[1]) + enu[0] * enu[0] < 1e-12 ? 0.0 : std::atan2(enu[0], enu[1]);
                if (az < 0.0) az += 2.0 * PI;
                if (az >= 2.0 * PI) az = 0.0;
            }
        }
        azel[0] = az;
        azel[1] = el;
        return el;
    }

    // tropmapf's hydrostatic value and antmodel's corrections of one
    // satellite at time t (the site terms are taken again for another time).
    double map_and_antenna(gnsstime_t t, const double* azel, double* dant) {
        const double el = azel[1];
        // One sine and cosine of the elevation for both models (taken
        // together as antmodel takes them; the same sine as std::sin alone).
        const double sinel = std::sin(el), cosel = std::cos(el);
        double m = 0.0;
        if (mapped && el > 0.0) {
            if (t.time != site_time.time || t.fraction != site_time.fraction) {
                niell_site(t, pos, &site);
                site_time = t;
            }
            m = niell_site_mapping(site, sinel, nullptr);
        }
        // Without horizontal offsets the azimuth's terms are zero products
        // and leave the sums as they are.
        double sinaz = 0.0, cosaz = 0.0;
        if (!level) {
            sinaz = std::sin(azel[0]);
            cosaz = std::cos(azel[0]);
        }
        const double u[3] = {sinaz * cosel, cosaz * cosel, sinel};
        for (int i = 0; i < ANT_NUM_FREQ; i++) {
            double dot = 0.0;
            for (int j = 0; j < 3; j++) dot += off[i][j] * u[j];
            dant[i] = -dot;
            if (pcv_opt) dant[i] += interp_pcv5(90.0 - el * R2D, pcv->var[i]);
        }
        return m;
    }
};

}  // namespace

int sys_in_group(int sys) {
    switch (sys) {
    case SYS_GPS:
    case SYS_SBS: return 0;
    case SYS_GLO: return 1;
    case SYS_GAL: return 2;
    case SYS_CMP: return 3;
    case SYS_QZS: return 4;
    default: return -1;
    }
}

const int* group_satellites(int m, int* count) {
    struct table_t {
        int sats[DD_NUM_GROUPS][RTK_MAX_SAT];
        int n[DD_NUM_GROUPS] = {};
        table_t() {
            for (int s = 1; s <= RTK_MAX_SAT; s++) {
                const int g = sys_in_group(sat_to_system(s, nullptr));
                if (g >= 0) sats[g][n[g]++] = s;
            }
        }
    };
    static const table_t table;
    if (m < 0 || m >= DD_NUM_GROUPS) {
        *count = 0;
        return nullptr;
    }
    *count = table.n[m];
    return table.sats[m];
}

int zdres(int base, const satobs_t* obs, int n, const double* rs, const double* dts,
          const double* var, const int* svh, const navdata_t* nav, const double* rr,
          const procopt_t* opt, int index, double* y, double* e, double* azel,
          const rtkctrl_t* rtk) {
    const int nf = rel_nf(opt);
    trace_log(3, "zdres   : n=%d\n", n);
    for (int i = 0; i < n * nf * 2; i++) y[i] = 0.0;
    for (int i = 0; i < n * 3; i++) e[i] = 0.0;
    for (int i = 0; i < n * 2; i++) azel[i] = 0.0;
    if (n <= 0) return norm3(rr) > 0.0 ? 1 : 0;
    if (norm3(rr) <= 0.0) return 0;

    double rr_[3] = {rr[0], rr[1], rr[2]}, pos[3];
    if (opt->tide_corr) {
        double disp[3] = {0.0, 0.0, 0.0};
        const int r = index == 1 ? 1 : 0;
        tidedisp(gnsstime_gps_to_utc(obs[0].time), rr_, TIDE_SOLID | TIDE_OCEAN_LOADING,
                 nav ? &nav->erp : nullptr, opt->ocean_load[r], disp);
        for (int k = 0; k < 3; k++) rr_[k] += disp[k];
    }
    ecef_to_geodetic(rr_, pos);
    trace_log(4, "rr_=%.3f %.3f %.3f\n", rr_[0], rr_[1], rr_[2]);
    trace_log(4, "pos=%.9f %.9f %.3f\n", pos[0] * R2D, pos[1] * R2D, pos[2]);

    const int r = index == 1 ? 1 : 0;
    // Zenith hydrostatic delay of the site, mapped to each satellite below.
    const double zazel[2] = {0.0, PI / 2.0};
    const double zhd = tropo_saastamoinen(obs[0].time, pos, zazel, 0.0);
    // The mapping functions and the antenna model trace each satellite at
    // level 4: they are then called as they are.
    const bool traced = trace_enabled(4);
    rcvgeom_t g;
    g.init(rr_, pos, obs[0].time, &opt->rcv_pcv[r], opt->ant_delta[r], opt->pos_opt[POSOPT_RCV_ANTENNA]);
    for (int i = 0; i < n; i++) {
        double rng = geo_range(rs + i * 6, g.rr, e + i * 3);
        if (rng <= 0.0) continue;
        if (g.direction(e + i * 3, azel + i * 2, opt->elevation_mask) < opt->elevation_mask) continue;
        if (sat_unusable(obs[i].sat, var[i], svh[i], opt)) continue;
        rng -= CLIGHT * dts[i * 2];
        double dant[ANT_NUM_FREQ] = {0.0, 0.0, 0.0};
        if (traced) {
            rng += tropmapf(obs[i].time, pos, azel + i * 2, nullptr) * zhd;
            antmodel(&opt->rcv_pcv[r], opt->ant_delta[r], azel + i * 2,
                     opt->pos_opt[POSOPT_RCV_ANTENNA], dant);
        } else {
            rng += g.map_and_antenna(obs[i].time, azel + i * 2, dant) * zhd;
        }
        undiff_residuals_sat(base, rng, obs + i, nav, azel + i * 2, dant, opt, y + i * nf * 2,
                             rtk, r);
        // A rover phase that does not follow its satellite's phase of the
        // epoch before (relpos.cpp phase_time_test, which keeps the verdict
        // in satstate_t::td_skip) is left out of the epoch.
        if (!base && rtk && obs[i].sat >= 1 && obs[i].sat <= RTK_MAX_SAT)
            for (int f = 0; f < nf && f < RTK_NUM_FREQ; f++)
                if (rtk->sat_state[obs[i].sat - 1].td_skip[f]) y[i * nf * 2 + f] = 0.0;
        trace_log(4, "sat=%2d %13.3f %13.3f %13.3f %13.10f %6.1f %5.1f\n", obs[i].sat,
                  rs[i * 6], rs[i * 6 + 1], rs[i * 6 + 2], dts[i * 2], azel[i * 2] * R2D,
                  azel[i * 2 + 1] * R2D);
    }
    trace_log(4, "y=\n");
    return 1;
}

void intpres_reset() {
    g_kept.e4.held = g_kept.e3.held = g_kept.older.held = g_kept.prev.held = g_kept.cur.held = false;
    g_kept.wander = g_kept.wander_far = WANDER_DEFAULT;
    g_kept.wander_n = g_kept.wander_far_n = 0;
    g_kept.half_span = 0.0;
    g_kept.moved = false;
    std::fill(std::begin(g_kept.qsat_n), std::end(g_kept.qsat_n), 0);
    std::fill(std::begin(g_kept.qsat_far_n), std::end(g_kept.qsat_far_n), 0);
}

bool intpres_moved() { return g_kept.moved; }

double intpres_sat_var(int sat) {
    return g_kept.moved && sat >= 1 && sat <= RTK_MAX_SAT ? g_kept.varsat[sat - 1] : 0.0;
}

namespace {
double dd_meas_variance_sin(int sys, double sinel, double bl, double dt, int f, const procopt_t* opt,
                            const satobs_t* obs, const double* iono = nullptr);
// The index of each satellite of sat (ns) in it, -1 for the others; returns
// the baseline length (m) of rover position x.
double index_common_sats(const rtkctrl_t* rtk, const int* sat, int ns, const double* x, int* index) {
    std::fill(index, index + RTK_MAX_SAT + 1, -1);
    for (int j = 0; j < ns; j++)
        if (sat[j] >= 1 && sat[j] <= RTK_MAX_SAT) index[sat[j]] = j;
    double d[3];
    for (int i = 0; i < 3; i++) d[i] = x[i] - rtk->base_pos[i];
    return norm3(d);
}
}  // namespace

void fixed_phase_rows(const rtkctrl_t* rtk, const satobs_t* obs, const int* sat, const double* e,
                      const double* azel, const int* iu, int ns, const int* vflg, int nv, double dt, const double* x,
                      fixrows_t* rows, const uint8_t* unchecked, bool phases, unsigned code_slots) {
    rows->clear();
    const procopt_t* opt = &rtk->opt;
    // The residuals tell the phases' own level only with the base record of
    // the rover's instant (no base error in them).
    rows->level_ok = !g_kept.moved && std::fabs(dt) < SYNC_TOL;
    const bool codes = rows->level_ok && code_slots != 0;
    if (!phases && !codes) return;
    const double level = phase_level(rtk);
    // The double-difference ionosphere the run's geometry-free phases show
    // is in the residuals of the fixed phases (and in the level measured
    // against the same model, phase_fit_ratio).
    const double* iono = rtk->iono_var;
    int index[RTK_MAX_SAT + 1];
    const double bl = index_common_sats(rtk, sat, ns, x, index);
    const bool moved = g_kept.moved;
    auto base_var = [&](int j) {
        const double age = moved ? 0.0 : dt;
        const double c = opt->clock_stability * CLIGHT * age;
        return FIX_WANDER_GAIN * c * c + (moved ? FIX_WANDER_GAIN * g_kept.varsat[sat[j] - 1] : 0.0);
    };
    const int nf = rel_nf(opt), n2 = nf * 2;
    // Per satellite: the sine of its elevation, its system and the error
    // model's variance of each of its slots (phases, then codes), each made
    // once however many rows share it (a reference's in every row of its
    // block).
    thread_local std::vector<double> sinel, slot_var;
    thread_local std::vector<int> sys;
    thread_local std::vector<uint8_t> have_var;
    sinel.resize(static_cast<size_t>(ns));
    sys.resize(static_cast<size_t>(ns));
    slot_var.resize(static_cast<size_t>(ns) * n2);
    have_var.assign(static_cast<size_t>(ns) * n2, 0);
    for (int j = 0; j < ns; j++) {
        sinel[j] = std::sin(azel[1 + iu[j] * 2]);
        sys[j] = sat_to_system(sat[j], nullptr);
    }
    auto model_var = [&](int j, int slot) {
        const size_t at = static_cast<size_t>(j) * n2 + slot;
        if (!have_var[at]) {
            slot_var[at] = dd_meas_variance_sin(sys[j], sinel[j], bl, 0.0, slot, opt, &obs[iu[j]], iono);
            have_var[at] = 1;
        }
        return slot_var[at];
    };
    auto var = [&](int j, int f) { return level * model_var(j, f) + base_var(j); };
    // Written in place, then cut to the rows made.
    auto room = [nv](auto& v, size_t per_row) { return v.room(static_cast<size_t>(nv) * per_row); };
    int* row = nullptr;
    int *ref = nullptr, *own_sat = nullptr, *freq = nullptr;
    double *H = nullptr, *var_ref = nullptr, *var_own = nullptr, *base_ref = nullptr, *base_own = nullptr;
    if (phases) {
        row = room(rows->row, 1), ref = room(rows->ref, 1), own_sat = room(rows->sat, 1), freq = room(rows->freq, 1);
        H = room(rows->H, 3), var_ref = room(rows->var_ref, 1), var_own = room(rows->var_own, 1);
        base_ref = room(rows->base_ref, 1), base_own = room(rows->base_own, 1);
    }
    int* code_row = nullptr;
    int *code_ref = nullptr, *code_sat = nullptr, *code_freq = nullptr;
    double *code_var_ref = nullptr, *code_var_own = nullptr;
    if (codes) {
        code_row = room(rows->code_row, 1), code_ref = room(rows->code_ref, 1), code_sat = room(rows->code_sat, 1),
        code_freq = room(rows->code_freq, 1);
        code_var_ref = room(rows->code_var_ref, 1), code_var_own = room(rows->code_var_own, 1);
    }
    size_t m = 0, mc = 0;
    for (int k = 0; k < nv; k++) {
        const int flag = vflg[k];
        const int a = dd_flag_ref(flag), b = dd_flag_sat(flag), f = dd_flag_freq(flag);
        if (a < 1 || b < 1 || index[a] < 0 || index[b] < 0) continue;
        if (dd_flag_type(flag) == DDTYPE_CODE) {
            if (!codes || !(code_slots >> f & 1u)) continue;
            // The code's noise as the error model gives it (the run's code
            // level is measured against it).
            code_row[mc] = k;
            code_ref[mc] = a;
            code_sat[mc] = b;
            code_freq[mc] = f;
            code_var_ref[mc] = model_var(index[a], nf + f);
            code_var_own[mc] = model_var(index[b], nf + f);
            mc++;
            continue;
        }
        if (!phases || dd_flag_type(flag) != DDTYPE_PHASE) continue;
        if (rtk->sat_state[a - 1].fix_state[f] < FIXSTATE_FIXED || rtk->sat_state[b - 1].fix_state[f] < FIXSTATE_FIXED)
            continue;
        if (unchecked && (unchecked[(a - 1) * RTK_NUM_FREQ + f] || unchecked[(b - 1) * RTK_NUM_FREQ + f])) continue;
        const int ja = index[a], jb = index[b];
        row[m] = k;
        ref[m] = a;
        own_sat[m] = b;
        freq[m] = f;
        for (int r = 0; r < 3; r++) H[r + 3 * m] = -e[r + iu[ja] * 3] + e[r + iu[jb] * 3];
        var_ref[m] = var(ja, f);
        var_own[m] = var(jb, f);
        base_ref[m] = base_var(ja);
        base_own[m] = base_var(jb);
        m++;
    }
    if (phases) {
        rows->row.resize(m), rows->ref.resize(m), rows->sat.resize(m), rows->freq.resize(m), rows->H.resize(3 * m);
        rows->var_ref.resize(m), rows->var_own.resize(m), rows->base_ref.resize(m), rows->base_own.resize(m);
    }
    if (codes) {
        rows->code_row.resize(mc), rows->code_ref.resize(mc), rows->code_sat.resize(mc), rows->code_freq.resize(mc);
        rows->code_var_ref.resize(mc), rows->code_var_own.resize(mc);
    }
}

double phase_fit_ratio(const rtkctrl_t* rtk, const satobs_t* obs, const int* sat, const double* azel, const int* iu,
                       int ns, const int* vflg, const double* v, int nv, const double* x) {
    const procopt_t* opt = &rtk->opt;
    const double level = phase_level(rtk);
    int index[RTK_MAX_SAT + 1];
    const double bl = index_common_sats(rtk, sat, ns, x, index);
    thread_local std::vector<double> sinel;
    sinel.resize(static_cast<size_t>(ns));
    for (int j = 0; j < ns; j++) sinel[j] = std::sin(azel[1 + iu[j] * 2]);
    auto var = [&](int j, int f) {
        return level * dd_meas_variance_sin(sat_to_system(sat[j], nullptr), sinel[j], bl, 0.0, f, opt, &obs[iu[j]],
                                            rtk->iono_var);
    };
    double T = 0.0;
    int n = 0;
    for (int k = 0; k < nv; k++) {
        const int flag = vflg[k];
        if (dd_flag_type(flag) != DDTYPE_PHASE) continue;
        const int a = dd_flag_ref(flag), b = dd_flag_sat(flag), f = dd_flag_freq(flag);
        if (a < 1 || b < 1 || index[a] < 0 || index[b] < 0) continue;
        T += v[k] * v[k] / (var(index[a], f) + var(index[b], f));
        n++;
    }
    return n > 0 ? T / n : -1.0;
}

// The base residuals are brought to the rover's instant from the two base
// epochs around it: each epoch's residuals hold the geometry of its own
// instant, and what is left (satellite clocks beyond their broadcast model,
// atmosphere, the base's clock, common to all satellites) changes smoothly,
// so a straight line through the two epochs carries them to the rover's
// time. Where the rover lies outside the two epochs, by no more than their
// interval, the same line extrapolates along the base's own phase rate.
// The age returned is what remains of the age of differential for the
// variances: the wander the line cannot follow at the rover's instant, as
// the age of a clock drift of the same effect.
double intpres(gnsstime_t time, const satobs_t* obs, int n, const navdata_t* nav,
               rtkctrl_t* rtk, double* y) {
    keptbase_t& k = g_kept;
    k.moved = false;
    if (n <= 0) return 0.0;
    const procopt_t* opt = &rtk->opt;
    const int n2 = rel_nf(opt) * 2;
    const double tt = gnsstime_diff(time, obs[0].time);

    // A new base epoch pushes the current one back; the same epoch again
    // (a retried step) only refreshes its residuals.
    const bool fresh = k.cur.held && std::fabs(gnsstime_diff(obs[0].time, k.cur.time)) >= SYNC_TOL;
    if (fresh) {
        std::swap(k.e4, k.e3);
        std::swap(k.e3, k.older);
        std::swap(k.older, k.prev);
        std::swap(k.prev, k.cur);
    }
    k.cur.take(obs, n, y, n2);
    if (fresh && k.older.held) update_wander(k, n2);

    if (std::fabs(tt) < SYNC_TOL || !k.prev.held) return tt;
    const double span = gnsstime_diff(k.cur.time, k.prev.time);
    if (std::fabs(span) < SYNC_TOL || std::fabs(span) > opt->max_tdiff * 2.0) return tt;
    // Position of the rover's instant on the line: 0 at the earlier-seen
    // epoch, 1 at the current one.
    const double a = gnsstime_diff(time, k.prev.time) / span;
    // Variance of the wander left at the rover's instant (see
    // wander_variance): tied to both epochs inside them, growing past
    // them with the line's slope error carried out that far.
    if (a < 0.0 || a > 1.0) {
        const double d = std::fabs(span) * (a > 1.0 ? a - 1.0 : -a);
        // Farther out than their interval the line's slope, two epochs'
        // phase noise over their interval, errs by more than it follows
        // (a 1 s base a few seconds before its first record: centimetres),
        // and the nearer record is taken as it is, with its age.
        if (d > std::fabs(span) + SYNC_TOL) return tt;
    }
    const double ratio = wander_ratio(common_wander(k));
    const double var = wander_variance(common_wander(k), k.half_span, span, a, ratio);
    // Each satellite's own wander at the rover's instant, for its term of
    // the double-difference variances.
    for (int i = 0; i < n; i++) {
        const int s = obs[i].sat - 1;
        if (s < 0 || s >= RTK_MAX_SAT) continue;
        k.varsat[s] = wander_variance(sat_wander(k, s), k.half_span, span, a, ratio);
    }
    const double stability = opt->clock_stability > 0.0 ? opt->clock_stability : DEFAULT_STABILITY;
    const double age = WANDER_AGE_GAIN * std::sqrt(var) / (CLIGHT * stability);
    const std::vector<int>& ps = k.prev.sat;
    for (int i = 0, j = 0; i < n; i++) {
        while (j < static_cast<int>(ps.size()) && ps[static_cast<size_t>(j)] < obs[i].sat) j++;
        const bool both = j < static_cast<int>(ps.size()) && ps[static_cast<size_t>(j)] == obs[i].sat;
        for (int f = 0; f < n2; f++) {
            double& p = y[f + i * n2];
            // A satellite missing from either epoch has no line to follow.
            const double q = both ? k.prev.y[static_cast<size_t>(f + j * n2)] : 0.0;
            p = (p == 0.0 || q == 0.0) ? 0.0 : q + a * (p - q);
        }
    }
    k.moved = true;
    trace_log(3, "intpres : base epochs %.1f s and %.1f s from the rover, age %.2f s\n",
              -gnsstime_diff(time, k.prev.time), -tt, age);
    return age;
}

int selsat(const satobs_t* obs, const double* azel, int nu, int nr, const procopt_t* opt,
           int* sat, int* iu, int* ir) {
    trace_log(3, "selsat  : nu=%d nr=%d\n", nu, nr);
    int k = 0;
    for (int i = 0, j = nu; i < nu && j < nu + nr;) {
        if (obs[i].sat < obs[j].sat) {
            i++;
        } else if (obs[i].sat > obs[j].sat) {
            j++;
        } else {
            if (azel[1 + j * 2] >= opt->elevation_mask) {
                sat[k] = obs[i].sat;
                iu[k] = i;
                ir[k] = j;
                trace_log(4, "(%2d) sat=%3d iu=%2d ir=%2d\n", k + 1, obs[i].sat, i, j);
                k++;
            }
            i++;
            j++;
        }
    }
    return k;
}

namespace {
// dd_meas_variance with the sine of the elevation given; iono, where given,
// holds the run's measured single-difference ionosphere variance per slot
// in the zenith (rtkctrl_t::iono_var), added to the phase of the slot along
// the satellite's slant.
double dd_meas_variance_sin(int sys, double sinel, double bl, double dt, int f, const procopt_t* opt,
                            const satobs_t* obs, const double* iono) {
    const int nf = rel_nf(opt);
    const bool code = f >= nf;
    const int slot = code ? f - nf : f;
    const double k = opt->iono_opt == IONOOPT_IONO_FREE ? 3.0 : 1.0;
    double a, b;
    if ((code && opt->ext_err.enabled[0]) || (!code && opt->ext_err.enabled[1])) {
        const int row = sys == SYS_GLO ? 1 : (sys == SYS_GAL ? 2 : 0);
        const double* tbl = opt->ext_err.values + (code ? 0 : 24);
        a = tbl[row * 6 + slot * 2];
        b = tbl[row * 6 + slot * 2 + 1];
        if (sys == SYS_SBS) {
            a *= 3.0;
            b *= 3.0;
        }
    } else {
        double fact = code ? opt->err_ratio[slot] : 1.0;
        if (opt->use_obs_quality && obs && obs->phase_quality[slot] && obs->range_quality[slot])
            fact = code ? obs->range_quality[slot] * opt->err_ratio[slot] : obs->phase_quality[slot];
        if (code && fact <= 0.0) fact = opt->err_ratio[0];
        if (sys == SYS_GLO) fact *= 1.5;
        else if (sys == SYS_SBS) fact *= 3.0;
        a = fact * opt->err[1];
        b = fact * opt->err[2];
    }
    const double c = bl * opt->err[3] / 1e4;
    const double clk = opt->clock_stability * CLIGHT * dt;
    const double ion = iono && !code ? iono[slot] * iono_slant2(sinel) : 0.0;
    return 2.0 * k * (a * a + b * b / (sinel * sinel) + c * c) + clk * clk + ion;
}
}  // namespace

double iono_slant2(double sinel) {
    const double r = IONO_EARTH_RADIUS / (IONO_EARTH_RADIUS + IONO_LAYER_HEIGHT);
    return 1.0 / (1.0 - r * r * (1.0 - sinel * sinel));
}

double dd_meas_variance(int sys, double el, double bl, double dt, int f, const procopt_t* opt,
                        const satobs_t* obs) {
    return dd_meas_variance_sin(sys, std::sin(el), bl, dt, f, opt, obs);
}

namespace {
// Variance of one satellite's term on the `epochs`-th epoch of its arc, of
// an error with white part w2 over a slow part `slow` that all epochs of
// the arc share: the weight with which n epochs together tell the arc's
// value to the slow error's variance plus w2 / n,
// (n slow + w2)((n - 1) slow + w2) / w2 (the code's and the phase's arcs
// alike).
double arc_sequential_variance(double w2, double slow, uint32_t epochs) {
    const double n = epochs > 0 ? static_cast<double>(epochs) : 1.0;
    return (n * slow + w2) * ((n - 1.0) * slow + w2) / w2;
}
}  // namespace

double arc_code_variance(double w2, double sinel, int nf, uint32_t epochs, double interval, double level,
                         const codetime_t* time) {
    double slow;
    if (level > 0.0) {
        const double share = time ? time->share : CODE_SLOW_MEASURED;
        slow = share * level * w2 * nf;
        w2 *= (1.0 - share) * level * (time ? time->factor : 1.0);
    } else {
        slow = std::max(CODE_SLOW_SHARE * CODE_SLOW_SHARE * w2, CODE_SLOW_ZENITH * CODE_SLOW_ZENITH / (sinel * sinel)) * nf;
    }
    const double sequential = arc_sequential_variance(w2, slow, epochs);
    if (!(interval > 0.0)) return sequential;
    return std::min(sequential, w2 + slow * 2.0 * CODE_SLOW_TIME / interval);
}

double phase_time_factor(double interval) {
    if (!(interval > 0.0)) return 1.0;
    const double rho = std::exp(-interval / PHASE_ERROR_TIME);
    return PHASE_WHITE_SHARE + (1.0 - PHASE_WHITE_SHARE) * (1.0 + rho) / (1.0 - rho);
}

double code_slow_time() { return CODE_SLOW_TIME; }

void code_time_update(rtkctrl_t* rtk, const double* v, const fixrows_t& rows) {
    if (rows.code_row.empty()) return;
    const gnsstime_t now = rtk->sol.time;
    // One measure per epoch: the retries of a set see the same codes.
    if (rtk->code_time_last.time != 0 && std::fabs(gnsstime_diff(now, rtk->code_time_last)) < 1e-3) return;
    if (rtk->code_time_last.time == 0) rtk->code_time_origin = now;
    const double t = gnsstime_diff(now, rtk->code_time_origin);
    // The local level fades over the slow lags.
    if (rtk->code_time_last.time != 0) {
        const double fade = std::exp(-std::fabs(gnsstime_diff(now, rtk->code_time_last)) / CODE_LOCAL_TIME);
        for (int f = 0; f < RTK_NUM_FREQ; f++) rtk->code_local[f] *= fade, rtk->code_local_n[f] *= fade;
    }
    rtk->code_time_last = now;
    const double interval = std::fabs(rtk->tt);
    const double step = interval > 0.0 ? std::exp(-interval / CODE_SHORT_TIME) : 0.0;
    for (size_t a = 0; a < rows.code_row.size(); a++) {
        const int f = rows.code_freq[a], sat = rows.code_sat[a];
        const double var = rows.code_var_ref[a] + rows.code_var_own[a];
        if (f < 0 || f >= RTK_NUM_FREQ || sat < 1 || sat > RTK_MAX_SAT || !(var > 0.0)) continue;
        const double z = v[rows.code_row[a]] / std::sqrt(var);
        if (!std::isfinite(z)) continue;
        if (trace_enabled(4)) trace_log(4, "codez%d  : %.1f %d %d %.4f\n", f + 1, t, sat, rows.code_ref[a], z);
        rtk->code_z2[f] += z * z;
        rtk->code_z2_n[f] += 1.0;
        rtk->code_local[f] += z * z;
        rtk->code_local_n[f] += 1.0;
        codelag_t& c = rtk->sat_state[sat - 1].code_lag[f];
        if (c.ref != rows.code_ref[a]) {
            // Another pair: nothing earlier to compare with.
            c = codelag_t{};
            c.ref = static_cast<int16_t>(rows.code_ref[a]);
        } else {
            const double gap = std::fabs(t - c.time);
            const double decay = std::fabs(gap - interval) < 1e-3 ? step : std::exp(-gap / CODE_SHORT_TIME);
            c.sum = static_cast<float>(c.sum * decay);
            c.weight = static_cast<float>(c.weight * decay);
            rtk->code_short[f] += z * c.sum;
            rtk->code_short_w[f] += c.weight;
        }
        c.sum = static_cast<float>(c.sum + z);
        c.weight = static_cast<float>(c.weight + 1.0);
        c.time = static_cast<float>(t);
        if (c.count > 0 && std::fabs(t - c.lag_time[c.count - 1]) < CODE_LAG_STEP) continue;
        for (int q = 0; q < c.count; q++) {
            const double lag = std::fabs(t - c.lag_time[q]);
            if (lag < CODE_LAG_MIN || lag > CODE_LAG_MAX) continue;
            rtk->code_slow[f] += z * c.lag_z[q] * std::exp(lag / CODE_SLOW_TIME);
            rtk->code_slow_n[f] += 1.0;
        }
        if (c.count == CODE_LAG_KEEP) {
            for (int q = 1; q < CODE_LAG_KEEP; q++) {
                c.lag_time[q - 1] = c.lag_time[q];
                c.lag_z[q - 1] = c.lag_z[q];
            }
            c.count--;
        }
        c.lag_time[c.count] = static_cast<float>(t);
        c.lag_z[c.count] = static_cast<float>(z);
        c.count++;
    }
    if (trace_enabled(3))
        for (int f = 0; f < RTK_NUM_FREQ; f++) {
            if (!(rtk->code_z2_n[f] > 0.0)) continue;
            const codetime_t m = code_time_model(rtk, f, interval);
            trace_log(3, "codes   : P%d slow share %.3f (%.0f products), short factor %.2f (%.0f)\n", f + 1, m.share,
                      rtk->code_slow_n[f], m.factor, rtk->code_z2_n[f]);
        }
}

codetime_t code_time_model(const rtkctrl_t* rtk, int f, double interval) {
    codetime_t m{CODE_SLOW_MEASURED, 1.0};
    if (f < 0 || f >= RTK_NUM_FREQ || !(rtk->code_z2_n[f] > 0.0) || !(rtk->code_z2[f] > 0.0)) return m;
    const double c0 = rtk->code_z2[f] / rtk->code_z2_n[f];
    const double ns = rtk->code_slow_n[f];
    const double measured = ns > 0.0 ? rtk->code_slow[f] / ns / c0 : 0.0;
    m.share = (ns * measured + CODE_SHARE_PRIOR * CODE_SLOW_MEASURED) / (ns + CODE_SHARE_PRIOR);
    // A local rise of the level over the run's is an error that lasts
    // (an episode of multipath or a tracking bias of some minutes): slow.
    if (rtk->code_local_n[f] > 0.0) {
        const double local = rtk->code_local[f] / rtk->code_local_n[f];
        if (local > c0) m.share = std::max(m.share, (local - c0) / local);
    }
    m.share = std::clamp(m.share, CODE_SLOW_SHARE * CODE_SLOW_SHARE, CODE_SHARE_MAX);
    if (!(interval > 0.0) || !(rtk->code_short_w[f] > 0.0)) return m;
    // The window's sum over the epochs at this interval.
    const double q = std::exp(-interval / CODE_SHORT_TIME);
    const double window = q / (1.0 - q);
    const double r = rtk->code_short[f] / rtk->code_short_w[f] / c0;
    double sum = std::clamp(r * window, 0.0, window);
    const double n = rtk->code_z2_n[f], prior = CODE_SLOW_TIME / interval;
    m.factor = (n * (1.0 + 2.0 * sum) + prior) / (n + prior);
    return m;
}

double fix_base_report_share() { return REPORT_WANDER_GAIN / FIX_WANDER_GAIN; }

double phase_level(const rtkctrl_t* rtk) { return rtk->phase_level > 0.0 ? rtk->phase_level : PHASE_LEVEL_START; }

namespace {
// arc_phase_variance with phase_time_factor(interval) given (0: no
// earlier epoch).
double arc_phase_variance_f(double total, uint32_t epochs, double factor) {
    const double w2 = PHASE_WHITE_SHARE * total;
    const double sequential = arc_sequential_variance(w2, total - w2, epochs);
    if (!(factor > 0.0)) return sequential;
    return std::min(sequential, total * factor);
}
}  // namespace

double arc_phase_variance(double total, uint32_t epochs, double interval) {
    return arc_phase_variance_f(total, epochs, interval > 0.0 ? phase_time_factor(interval) : 0.0);
}

void ddcov(const int* nb, int n, const double* Ri, const double* Rj, int nv, double* R) {
    std::fill(R, R + static_cast<size_t>(nv) * nv, 0.0);
    int k = 0;
    for (int b = 0; b < n; k += nb[b++]) {
        for (int i = 0; i < nb[b]; i++)
            for (int j = 0; j < nb[b]; j++)
                R[k + i + (k + j) * nv] = Ri[k + i] + (i == j ? Rj[k + i] : 0.0);
    }
}

int constbl(rtkctrl_t* rtk, const double* x, const double* P, double* v, double* H, double* Ri,
            double* Rj, int index) {
    const double len = rtk->opt.baseline[0];
    if (len <= 0.0) return 0;
    double b[3];
    for (int i = 0; i < 3; i++) b[i] = x[i] - rtk->base_pos[i];
    const double bb = norm3(b);
    double var = 0.0;
    if (P) {
        const int nx = rtk->nx;
        var = (P[0] + P[1 + nx] + P[2 + 2 * nx]) / 3.0;
    }
    if (bb <= 0.0 || var > (0.1 * bb) * (0.1 * bb)) {
        trace_log(3, "constbl : equation nonlinear (bb=%.3f var=%.3f)\n", bb, var);
        return 0;
    }
    v[index] = len - bb;
    if (H) {
        double* h = H + static_cast<size_t>(index) * rtk->nx;
        for (int i = 0; i < 3; i++) h[i] = b[i] / bb;
    }
    Ri[index] = 0.0;
    Rj[index] = rtk->opt.baseline[1] * rtk->opt.baseline[1];
    trace_log(3, "baseline len   v=%13.3f R=%8.6f %8.6f\n", v[index], Ri[index], Rj[index]);
    return 1;
}

namespace {
// Zeroes the entries of design column h that ddres (or constbl, for the
// baseline row) writes for the double difference of flag word flag.
void clear_design_column(const rtkctrl_t* rtk, double* h, int flag) {
    const procopt_t* opt = &rtk->opt;
    for (int k = 0; k < 3; k++) h[k] = 0.0;
    const int type = dd_flag_type(flag);
    if (type == DDTYPE_BASELINE) return;
    const int ref = dd_flag_ref(flag), sat = dd_flag_sat(flag), frq = dd_flag_freq(flag);
    if (opt->iono_opt == IONOOPT_ESTIMATE) h[rel_ii(opt, ref)] = h[rel_ii(opt, sat)] = 0.0;
    // Troposphere and GLONASS hardware-bias states: the last core states.
    for (int k = rel_it(opt, 0); k < rtk->nx_core; k++) h[k] = 0.0;
    if (type == DDTYPE_PHASE) h[rtk_ambiguity_index(rtk, ref, frq)] = h[rtk_ambiguity_index(rtk, sat, frq)] = 0.0;
}
}  // namespace

void ddres_clear_design(const rtkctrl_t* rtk, double* H, const int* vflg, int nv) {
    if (!H) return;
    for (int k = 0; k < nv; k++) clear_design_column(rtk, H + static_cast<size_t>(k) * rtk->nx, vflg[k]);
}

namespace {
// What the double differences of one call are formed from: the inputs of
// ddres and the terms of the epoch that every row shares.
struct ddinput_t {
    rtkctrl_t* rtk;
    const procopt_t* opt;
    const navdata_t* nav;
    const satobs_t* obs;
    const double* x;
    const int* sat;
    const double* y;
    const double* e;
    const double* azel;
    const int* iu;
    const int* ir;
    int ns, nf, n2, nx;
    bool iono_est, trop_est;
    int ntrop;
    // Residuals brought to the rover's instant carry each satellite's own
    // wander left there (g_kept.varsat) instead of an age.
    bool moved;
    // The time from the filter's previous epoch, for the weight of errors
    // that epochs so close share (see arc_code_variance and
    // phase_time_factor), that factor (0: no earlier epoch), the run's phase
    // level and the baseline length (m).
    double interval, time_factor, level, bl;
    // The run's measure of how long its code errors last, per slot
    // (code_time_model; set only where the code level is measured).
    codetime_t code_time[RTK_NUM_FREQ];
};

// Work space of ddres_rows, kept between epochs only for its memory (the
// filter runs on one thread; every value is written before it is read).
struct ddwork_t {
    // The variances and block sizes of the rows formed.
    std::vector<double> Ri, Rj;
    std::vector<int> nb;
    // Per satellite (index j): the atmosphere terms where they are
    // modelled, its system and group, the sine of its rover elevation, the
    // age of its records and its codes on both receivers.
    std::vector<double> im, tropu, tropr, dtdxu, dtdxr, sinel, dtsat;
    std::vector<int> sys, grp, ncode;
    // The satellites (indexes j, increasing) of each group, nmembers[m] of
    // them from members[m * ns], so that the loops of a group pass over no
    // other.
    std::vector<int> members;
    int nmembers[DD_NUM_GROUPS] = {};
    // Per satellite and slot: a code double difference of it taken (bit 0)
    // and one beyond max_innov (bit 1), for the phases beyond it
    // (keep_confirmed_jumps).
    std::vector<uint8_t> code_seen;
};

// Sizes the work space and forms each satellite's terms shared by its rows.
void satellite_terms(const ddinput_t& in, double dt, ddwork_t& w) {
    const procopt_t* opt = in.opt;
    const int ns = in.ns, nf = in.nf;
    const size_t maxrows = static_cast<size_t>(ddres_max_rows(opt, ns));
    w.Ri.resize(maxrows);
    w.Rj.resize(maxrows);
    w.nb.resize(static_cast<size_t>(DD_NUM_GROUPS) * in.n2 + 1);
    if (opt->iono_opt >= IONOOPT_ESTIMATE) w.im.assign(ns, 0.0);
    if (in.trop_est) {
        w.tropu.assign(ns, 0.0);
        w.tropr.assign(ns, 0.0);
        w.dtdxu.assign(static_cast<size_t>(ns) * 3, 0.0);
        w.dtdxr.assign(static_cast<size_t>(ns) * 3, 0.0);
    }
    w.sys.resize(static_cast<size_t>(ns));
    w.grp.resize(static_cast<size_t>(ns));
    w.sinel.resize(static_cast<size_t>(ns));
    w.dtsat.resize(static_cast<size_t>(ns));
    w.ncode.resize(static_cast<size_t>(ns));
    for (int j = 0; j < ns; j++) {
        w.sys[j] = sat_to_system(in.sat[j], nullptr);
        w.grp[j] = sys_in_group(w.sys[j]);
        // Sine of the rover elevation and the age of each satellite's
        // records, for the variances of every row.
        w.sinel[j] = std::sin(in.azel[1 + in.iu[j] * 2]);
        w.dtsat[j] = in.moved ? 0.0
                     : opt->dd_time_var ? gnsstime_diff(in.obs[in.iu[j]].time, in.obs[in.ir[j]].time)
                                        : dt;
        // The codes the satellite has on both receivers: its slow code
        // error is shared by them (arc_code_variance), so each carries it as
        // often as there are codes, not as often as the job has frequencies
        // (an SNR mask that leaves a satellite its L1 alone leaves one code).
        int n = 0;
        for (int q = 0; q < nf; q++) n += dd_obs_valid(in.y, nf + q, nf, in.iu[j], in.ir[j]);
        w.ncode[j] = std::max(n, 1);
    }
    w.code_seen.assign(static_cast<size_t>(ns) * nf, 0);
    w.members.resize(static_cast<size_t>(DD_NUM_GROUPS) * ns);
    std::fill(std::begin(w.nmembers), std::end(w.nmembers), 0);
    for (int j = 0; j < ns; j++)
        if (w.grp[j] >= 0 && w.grp[j] < DD_NUM_GROUPS)
            w.members[static_cast<size_t>(w.grp[j]) * ns + w.nmembers[w.grp[j]]++] = j;
}

// Clears the residuals (code, then phase: one block) and the jumped phases
// of every satellite, or with clear_all false of the satellites sat[] only
// (the others must be zero already).
void clear_residuals(rtkctrl_t* rtk, const int* sat, int ns, bool clear_all) {
    static_assert(offsetof(satstate_t, phase_resid) ==
                      offsetof(satstate_t, code_resid) + sizeof(satstate_t::code_resid),
                  "phase residuals follow the code residuals");
    auto clear = [rtk](int s) {
        std::memset(rtk->sat_state[s].code_resid, 0,
                    sizeof(satstate_t::code_resid) + sizeof(satstate_t::phase_resid));
        if (rtk->phase_rejected_any)
            std::memset(rtk->sat_state[s].phase_rejected, 0, sizeof(satstate_t::phase_rejected));
    };
    if (clear_all) {
        for (int s = 0; s < RTK_MAX_SAT; s++) clear(s);
    } else {
        for (int j = 0; j < ns; j++)
            if (sat[j] >= 1 && sat[j] <= RTK_MAX_SAT) clear(sat[j] - 1);
    }
}

// The estimated atmosphere's terms of each satellite: the ionosphere's
// mean slant factor of both receivers and the wet delays of either with
// their partials.
void atmosphere_terms(const ddinput_t& in, ddwork_t& w) {
    const procopt_t* opt = in.opt;
    double posu[3], posr[3];
    ecef_to_geodetic(in.x, posu);
    ecef_to_geodetic(in.rtk->base_pos, posr);
    for (int i = 0; i < in.ns; i++) {
        const double* azu = in.azel + in.iu[i] * 2;
        const double* azr = in.azel + in.ir[i] * 2;
        if (opt->iono_opt >= IONOOPT_ESTIMATE)
            w.im[i] = (iono_slant_factor(posu, azu) + iono_slant_factor(posr, azr)) / 2.0;
        if (in.trop_est) {
            const gnsstime_t t = in.obs[in.iu[i]].time;
            w.tropu[i] = trop_delay_est(t, posu, azu, 0, in.x, &w.dtdxu[i * 3], opt);
            w.tropr[i] = trop_delay_est(t, posr, azr, 1, in.x, &w.dtdxr[i * 3], opt);
        }
    }
}

// The reference of a block (group members mj, slot f): the highest rover
// elevation among the satellites with the measurement on both receivers,
// SBAS left out; -1 if none.
int block_reference(const ddinput_t& in, const ddwork_t& w, const int* mj, int nm, int f) {
    int i = -1;
    for (int g = 0; g < nm; g++) {
        const int j = mj[g];
        if (w.sys[j] == SYS_SBS) continue;
        if (!dd_obs_valid(in.y, f, in.nf, in.iu[j], in.ir[j])) continue;
        if (i < 0 || in.azel[1 + in.iu[j] * 2] >= in.azel[1 + in.iu[i] * 2]) i = j;
    }
    return i;
}

// The double difference of reference i and satellite j on slot f, less the
// estimated states' part (ionosphere, troposphere, ambiguities, GLONASS
// channel biases), with its design row written to Hi where given; *icb gets
// the inter-channel bias taken out.
double dd_residual(const ddinput_t& in, const ddwork_t& w, int i, int j, int f, double lami, double lamj,
                   double* Hi, double* icb_out) {
    const procopt_t* opt = in.opt;
    const int nf = in.nf, n2 = in.n2, frq = f % nf;
    const bool code = f >= nf;
    const double* y = in.y;
    const double* x = in.x;
    const int* iu = in.iu;
    const int* ir = in.ir;
    const int* sat = in.sat;
    double vv = (y[f + iu[i] * n2] - y[f + ir[i] * n2]) - (y[f + iu[j] * n2] - y[f + ir[j] * n2]);
    if (Hi)
        for (int k = 0; k < 3; k++) Hi[k] = -in.e[k + iu[i] * 3] + in.e[k + iu[j] * 3];

    if (in.iono_est) {
        const double fi = lami / LAMBDA_GPS_L1, fj = lamj / LAMBDA_GPS_L1;
        const double didxi = (code ? 1.0 : -1.0) * fi * fi * w.im[i];
        const double didxj = (code ? 1.0 : -1.0) * fj * fj * w.im[j];
        const int ii = rel_ii(opt, sat[i]), ij = rel_ii(opt, sat[j]);
        vv -= didxi * x[ii] - didxj * x[ij];
        if (Hi) {
            Hi[ii] = didxi;
            Hi[ij] = -didxj;
        }
    }
    if (in.trop_est) {
        vv -= (w.tropu[i] - w.tropu[j]) - (w.tropr[i] - w.tropr[j]);
        if (Hi) {
            const int itu = rel_it(opt, 0), itr = rel_it(opt, 1);
            for (int k = 0; k < in.ntrop; k++) {
                Hi[itu + k] = w.dtdxu[i * 3 + k] - w.dtdxu[j * 3 + k];
                Hi[itr + k] = -(w.dtdxr[i * 3 + k] - w.dtdxr[j * 3 + k]);
            }
        }
    }
    if (!code) {
        const int bi = rtk_ambiguity_index(in.rtk, sat[i], frq);
        const int bj = rtk_ambiguity_index(in.rtk, sat[j], frq);
        if (opt->iono_opt != IONOOPT_IONO_FREE) {
            vv -= lami * x[bi] - lamj * x[bj];
            if (Hi) {
                Hi[bi] = lami;
                Hi[bj] = -lamj;
            }
        } else {
            vv -= x[bi] - x[bj];
            if (Hi) {
                Hi[bi] = 1.0;
                Hi[bj] = -1.0;
            }
        }
    }
    const int sysi = w.sys[i], sysj = w.sys[j];
    const satstate_t& ssi = in.rtk->sat_state[sat[i] - 1];
    const satstate_t& ssj = in.rtk->sat_state[sat[j] - 1];
    double icb = 0.0;
    if (sysi == SYS_GLO && sysj == SYS_GLO) {
        if (opt->glo_ar_mode == GLOARMODE_AUTO_CALIB && frq < 2) {
            const double df = (CLIGHT / lami - CLIGHT / lamj) / 1e6;
            const int il = rel_il(opt, frq);
            icb = df * x[il];
            if (Hi) Hi[il] = df;
        } else if (opt->glo_ar_mode == GLOARMODE_FIX_AND_HOLD && frq < 2) {
            icb = lami * ssi.ic_bias[frq] - lamj * ssj.ic_bias[frq];
        } else {
            icb = glo_icb_correction(opt, code, frq, lami, lamj);
        }
    } else if (sysi == SYS_GPS && sysj == SYS_SBS && opt->glo_ar_mode == GLOARMODE_FIX_AND_HOLD && frq < 3) {
        icb = lami * ssi.ic_bias[frq] - lamj * ssj.ic_bias[frq];
    }
    *icb_out = icb;
    return vv - icb;
}

// Satellite q's term of the variance of slot f: the error model's, weighed
// for the epochs of its arc (arc_code_variance with the run's code level,
// arc_phase_variance with its phase level), with its wander and its
// smoothing.
double variance_term(const ddinput_t& in, const ddwork_t& w, int q, int f) {
    const procopt_t* opt = in.opt;
    const rtkctrl_t* rtk = in.rtk;
    const int frq = f % in.nf, s = in.sat[q] - 1;
    const bool code = f >= in.nf;
    const satstate_t& ssq = rtk->sat_state[s];
    double r = dd_meas_variance_sin(w.sys[q], w.sinel[q], in.bl, w.dtsat[q], f, opt, &in.obs[in.iu[q]]);
    if (code)
        r = arc_code_variance(r, w.sinel[q], w.ncode[q], ssq.code_epochs[frq], in.interval, rtk->code_level[frq],
                              &in.code_time[frq]);
    else
        r = arc_phase_variance_f(in.level * r, ssq.code_epochs[frq], in.time_factor);
    if (in.moved) r += SAT_WANDER_VAR_GAIN * g_kept.varsat[s];
    if (code && opt->smoothing != SMOOTHING_OFF && rtk->smooth_tab) {
        const smoothstate_t* tab = rtk->smooth_tab;
        r *= (smoothed_code_var(tab, opt, 0, s, frq) + smoothed_code_var(tab, opt, 1, s, frq)) / 2.0;
    }
    return r;
}

// A phase double difference beyond max_innov is no error of a
// measurement: one of its two phases has jumped since its ambiguity was
// last set (a slip no detector saw, as where the record with the
// receiver's loss-of-lock flag is missing from the log), or the position
// it is formed at is far off (keep_confirmed_jumps). Where every pair of
// the block (reference i, members mj) is out the reference has jumped,
// elsewhere the other satellite; a block of one pair cannot tell, and both
// are taken.
void attribute_block_jump(const ddinput_t& in, const int* mj, int nm, int i, int frq, int npairs, int nrej) {
    if (!(nrej > 0 && nrej == npairs)) return;
    if (npairs > 1)
        for (int g = 0; g < nm; g++)
            if (mj[g] != i) in.rtk->sat_state[in.sat[mj[g]] - 1].phase_rejected[frq] = 0;
    in.rtk->sat_state[in.sat[i] - 1].phase_rejected[frq] = 1;
}

// The rows of one block (group members mj, slot f) from row nv on: each
// satellite's double difference against the block's reference, a pair
// beyond max_innov left out (its phases marked as jumped, its codes in
// code_seen). Returns the rows made.
int block_rows(const ddinput_t& in, ddwork_t& w, const int* mj, int nm, int f, int nv, double* v, double* H,
               int* vflg) {
    rtkctrl_t* rtk = in.rtk;
    const procopt_t* opt = in.opt;
    const int nf = in.nf, frq = f % nf;
    const bool code = f >= nf;
    const int* sat = in.sat;
    const int i = block_reference(in, w, mj, nm, f);
    if (i < 0) return 0;
    satstate_t& ssi = rtk->sat_state[sat[i] - 1];
    // Of the reference: the wavelength, and its term of the variances (the
    // same in every row of the block), made once.
    const double lami = sat_wavelength(sat[i], frq, in.nav);
    bool have_vari = false;
    double vari = 0.0;

    int nbk = 0, npairs = 0, nrej = 0;
    for (int g = 0; g < nm; g++) {
        const int j = mj[g];
        if (j == i) continue;
        if (!dd_obs_valid(in.y, f, nf, in.iu[j], in.ir[j])) continue;
        const double lamj = sat_wavelength(sat[j], frq, in.nav);
        if (lami <= 0.0 || lamj <= 0.0) continue;
        satstate_t& ssj = rtk->sat_state[sat[j] - 1];

        double* Hi = H ? H + static_cast<size_t>(nv) * in.nx : nullptr;
        double icb = 0.0;
        const double vv = dd_residual(in, w, i, j, f, lami, lamj, Hi, &icb);

        if (code) ssj.code_resid[frq] = vv;
        else ssj.phase_resid[frq] = vv;
        npairs++;

        if (opt->max_innov > 0.0 && std::fabs(vv) > opt->max_innov) {
            if (!code) {
                ssi.reject_count[frq]++;
                ssj.reject_count[frq]++;
                ssj.phase_rejected[frq] = 1;
                nrej++;
            } else {
                w.code_seen[static_cast<size_t>(j) * nf + frq] |= 2;
            }
            vav_errmsg(rtk, "outlier rejected (sat=%3d-%3d %s%d v=%.3f)\n", sat[i], sat[j], code ? "P" : "L",
                       frq + 1, vv);
            // The column is taken by the next double difference.
            if (Hi) clear_design_column(rtk, Hi, dd_flag(sat[i], sat[j], code ? DDTYPE_CODE : DDTYPE_PHASE, frq));
            continue;
        }
        v[nv] = vv;
        if (code) {
            w.code_seen[static_cast<size_t>(j) * nf + frq] |= 1;
            w.code_seen[static_cast<size_t>(i) * nf + frq] |= 1;
        }
        if (!have_vari) {
            vari = variance_term(in, w, i, f);
            have_vari = true;
        }
        w.Ri[nv] = vari;
        w.Rj[nv] = variance_term(in, w, j, f);
        if (opt->mode <= POSMODE_DGPS) {
            if (code) ssi.valid[frq] = ssj.valid[frq] = 1;
        } else if (!code) {
            ssi.valid[frq] = ssj.valid[frq] = 1;
        }
        trace_log(4, "sat=%3d-%3d %s%d v=%13.3f R=%8.6f %8.6f icb=%9.6f\n", sat[i], sat[j], code ? "P" : "L",
                  frq + 1, vv, w.Ri[nv], w.Rj[nv], icb);
        vflg[nv] = dd_flag(sat[i], sat[j], code ? DDTYPE_CODE : DDTYPE_PHASE, frq);
        nv++;
        nbk++;
    }
    attribute_block_jump(in, mj, nm, i, frq, npairs, nrej);
    return nbk;
}

// A phase marked as jumped whose codes of the frequency are not taken
// (none, or beyond max_innov as well: the position the double differences
// are formed at is far off, as after a long gap in the log) tells no jump
// of its own; the others stand, and mark the epoch as having one
// (rtkctrl_t::phase_rejected_any: relpos.cpp clears the marks at the
// start of the next epoch, clear_residuals at each retry of this one).
void keep_confirmed_jumps(const ddinput_t& in, const ddwork_t& w) {
    for (int j = 0; j < in.ns; j++) {
        satstate_t& ss = in.rtk->sat_state[in.sat[j] - 1];
        for (int f = 0; f < in.nf; f++)
            if (ss.phase_rejected[f]) {
                if (w.code_seen[static_cast<size_t>(j) * in.nf + f] != 1) ss.phase_rejected[f] = 0;
                else in.rtk->phase_rejected_any = 1;
            }
    }
}

// ddres; with clear_all false only the residuals of the satellites sat[]
// are cleared first (the others must be zero already).
int ddres_rows(rtkctrl_t* rtk, const navdata_t* nav, const satobs_t* obs, double dt, const double* x,
               const double* P, const int* sat, double* y, double* e, double* azel, const int* iu,
               const int* ir, int ns, double* v, double* H, double* R, int* vflg, bool clear_all) {
    const procopt_t* opt = &rtk->opt;
    ddinput_t in;
    in.rtk = rtk;
    in.opt = opt;
    in.nav = nav;
    in.obs = obs;
    in.x = x;
    in.sat = sat;
    in.y = y;
    in.e = e;
    in.azel = azel;
    in.iu = iu;
    in.ir = ir;
    in.ns = ns;
    in.nf = rel_nf(opt);
    in.n2 = in.nf * 2;
    in.nx = rtk->nx;
    in.iono_est = opt->iono_opt == IONOOPT_ESTIMATE;
    in.trop_est = opt->trop_opt == TROPOPT_EST_ZTD || opt->trop_opt == TROPOPT_EST_ZTD_GRAD;
    in.ntrop = opt->trop_opt == TROPOPT_EST_ZTD_GRAD ? 3 : 1;
    in.moved = opt->interp_ref && opt->mode != POSMODE_MOVING_BASE && g_kept.moved;
    in.interval = std::fabs(rtk->tt);
    in.time_factor = in.interval > 0.0 ? phase_time_factor(in.interval) : 0.0;
    in.level = phase_level(rtk);
    for (int f = 0; f < in.nf && f < RTK_NUM_FREQ; f++)
        if (rtk->code_level[f] > 0.0) in.code_time[f] = code_time_model(rtk, f, in.interval);
    static thread_local ddwork_t w;
    satellite_terms(in, dt, w);

    trace_log(3, "ddres   : dt=%.1f nx=%d ns=%d\n", dt, in.nx, ns);
    double d[3];
    for (int i = 0; i < 3; i++) d[i] = x[i] - rtk->base_pos[i];
    in.bl = norm3(d);
    clear_residuals(rtk, sat, ns, clear_all);
    atmosphere_terms(in, w);

    int nv = 0, nblocks = 0;
    for (int m = 0; m < DD_NUM_GROUPS; m++) {
        const int* mj = w.members.data() + static_cast<size_t>(m) * ns;
        const int nm = w.nmembers[m];
        for (int f = opt->mode <= POSMODE_DGPS ? in.nf : 0; f < in.n2 && nm > 0; f++) {
            const int nbk = block_rows(in, w, mj, nm, f, nv, v, H, vflg);
            nv += nbk;
            if (nbk > 0) w.nb[nblocks++] = nbk;
        }
    }
    keep_confirmed_jumps(in, w);
    if (opt->mode == POSMODE_MOVING_BASE) {
        if (constbl(rtk, x, P, v, H, w.Ri.data(), w.Rj.data(), nv)) {
            vflg[nv++] = dd_flag(0, 0, DDTYPE_BASELINE, 0);
            w.nb[nblocks++] = 1;
        }
    }
    ddcov(w.nb.data(), nblocks, w.Ri.data(), w.Rj.data(), nv, R);
    trace_log(5, "R=\n");
    return nv;
}
}  // namespace

int ddres(rtkctrl_t* rtk, const navdata_t* nav, const satobs_t* obs, double dt, const double* x,
          const double* P, const int* sat, double* y, double* e, double* azel, const int* iu,
          const int* ir, int ns, double* v, double* H, double* R, int* vflg) {
    return ddres_rows(rtk, nav, obs, dt, x, P, sat, y, e, azel, iu, ir, ns, v, H, R, vflg, true);
}

int ddres_again(rtkctrl_t* rtk, const navdata_t* nav, const satobs_t* obs, double dt, const double* x,
                const double* P, const int* sat, double* y, double* e, double* azel, const int* iu,
                const int* ir, int ns, double* v, double* H, double* R, int* vflg) {
    return ddres_rows(rtk, nav, obs, dt, x, P, sat, y, e, azel, iu, ir, ns, v, H, R, vflg, false);
}

int valpos(rtkctrl_t* rtk, const double* v, const double* R, const int* vflg, int nv,
           double thres) {
    trace_log(3, "valpos  : nv=%d thres=%.1f\n", nv, thres);
    for (int i = 0; i < nv; i++) {
        const double rii = R[i + static_cast<size_t>(i) * nv];
        if (v[i] * v[i] <= thres * thres * rii) continue;
        const int type = dd_flag_type(vflg[i]);
        const char* tt = type == DDTYPE_PHASE ? "L" : (type == DDTYPE_CODE ? "P" : "C");
        vav_errmsg(rtk, "large residual (sat=%2d-%2d %s%d v=%6.3f sig=%.3f)\n",
                   dd_flag_ref(vflg[i]), dd_flag_sat(vflg[i]), tt, dd_flag_freq(vflg[i]) + 1,
                   v[i], std::sqrt(std::max(rii, 0.0)));
    }
    return 1;
}
