// Precise point positioning filter. pppos takes one epoch into the record's
// states x and P: the time update of each state group (phase biases are
// started anew after slips found from the loss-of-lock flags and from jumps
// of the geometry-free and Melbourne-Wubbena combinations), then the
// measurement update, repeated with the worst post-fit outlier excluded until
// the post-fit residuals pass or the iterations run out, and the epoch's
// solution; the ambiguities stay float. An epoch carries to the next the
// states and their covariance and, per satellite, the slip tests' last
// combinations, the wind-up and the outlier counts (in sat_state).
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/gnsstime.h"
#include "common/observations.h"
#include "common/satellites.h"
#include "common/trace.h"
#include "geo/atmosphere.h"
#include "geo/constants.h"
#include "geo/coordinates.h"
#include "geo/tides.h"
#include "math/matrix.h"
#include "math/robust_lsq.h"
#include "nav/ephemeris.h"
#include "nav/navdata.h"
#include "nav/sbas_trop.h"
#include "pos/ppp.h"
#include "pos/rtkctrl.h"
#include "solution/solstat.h"

namespace {

constexpr double VAR_POS = 3600.0;          // m^2: position, clocks, biases, ionosphere (60 m)
constexpr double VAR_VEL = 100.0;           // (m/s)^2
constexpr double VAR_ACC = 100.0;           // (m/s^2)^2
constexpr double VAR_DCB = 900.0;           // m^2: third-frequency code bias (30 m)
// A standard deviation of 0.1 mm: practically fixed, yet non-zero, because a state of zero
// variance is left out of the update in pppos.
constexpr double VAR_POS_FIXED = 1e-8;      // m^2: given position of ppp-fixed
constexpr double VAR_GRAD = 1e-4;           // m^2: troposphere gradients
// Not zero, because a state value of exactly 0.0 means "not started" throughout this filter: such
// a state would be left out of the update and started again at the next epoch.
constexpr double INIT_SMALL = 1e-6;         // acceleration, code bias and gradients at start
constexpr double MW_SLIP = 10.0;            // m: Melbourne-Wuebbena jump counted as a slip
// 299792458 m/s times 0.0005 s. Receiver clock jumps of a whole millisecond, about 299792 m, lie
// well above it.
constexpr double PHASE_CODE_JUMP = 149896.229;  // m: 0.5 ms of light travel
constexpr int IONO_GAP_DEFAULT = 120;       // epochs of outage before an ionosphere state goes
constexpr double IONO_MIN_EL = 0.08726646259971647;  // rad (5 degrees) for the ionosphere noise
constexpr double DAY_TENTHS = 864000.0;     // tenths of a second in a day

// P is stored by columns, nx values each. The cast makes the product size_t, so a large state
// vector does not overflow int. The result is a reference, so callers can add noise in place.
double& cov(rtkctrl_t* rtk, int i, int j) { return rtk->P[i + static_cast<size_t>(j) * rtk->nx]; }

// Text of a time for the traces; empty unless the trace takes `level`.
struct timetext {
    char s[40] = "";
    // Formatting is skipped when the trace would drop the line. The object owns the text, so it
    // has to outlive the trace call that uses s.
    timetext(gnsstime_t t, int decimals, int level) {
        if (trace_enabled(level)) gnsstime_text(t, s, decimals);
    }
};

// Keeps loops inside the per-epoch arrays of PPP_MAX_OBS entries, and turns a negative count into
// an empty loop.
int obs_count(int n) { return std::clamp(n, 0, PPP_MAX_OBS); }

// Satellite numbers start at 1 and index arrays as sat - 1, so this test has to come before any
// such access.
bool valid_sat(int sat) { return sat >= 1 && sat <= RTK_MAX_SAT; }

// ---------------------------------------------------------------- slips

void detslp_ll(rtkctrl_t* rtk, const satobs_t* obs, int n) {
    trace_log(3, "detslp_ll: n=%d\n", n);
    const int nf = std::min(std::max(rtk->opt.nfreq, 0), RTK_NUM_FREQ);
    for (int i = 0; i < obs_count(n); i++) {
        const int sat = obs[i].sat;
        if (!valid_sat(sat)) continue;
        for (int f = 0; f < nf; f++) {
            // A phase of 0.0 means no measurement, so a loss-of-lock flag without a phase is
            // ignored.
            if (obs[i].L[f] == 0.0 || !(obs[i].lli[f] & (LLI_SLIP | LLI_HALF_CYCLE))) continue;
            trace_log(3, "detslp_ll: slip detected sat=%2d f=%d\n", sat, f + 1);
            // Assigning instead of or-ing loses nothing: udbias_ppp clears the flags and runs this
            // test before the two combination tests, which add to them.
            rtk->sat_state[sat - 1].slip[f] = SLIP_DETECTED;
        }
    }
}

// A jump of a two-frequency combination does not tell which carrier slipped, so the biases of all
// frequencies are marked.
void mark_slip_all(satstate_t* s) {
    for (int f = 0; f < RTK_NUM_FREQ; f++) s->slip[f] |= SLIP_DETECTED;
}

// The difference of the two phases in metres cancels range and clocks and leaves the slowly
// changing ionosphere and a constant. One cycle lost on L1 moves it by about 0.19 m, which shows
// as soon as slip_thres is smaller than that.
void detslip_gf(rtkctrl_t* rtk, const satobs_t* obs, int n, const navdata_t* nav) {
    trace_log(3, "detslp_gf: n=%d\n", n);
    for (int i = 0; i < obs_count(n); i++) {
        const int sat = obs[i].sat;
        if (!valid_sat(sat)) continue;
        const double g1 = ppp_gf_value(obs + i, nav);
        // Without a new value the old one is kept, so after a gap the comparison spans the whole
        // gap.
        if (g1 == 0.0) continue;
        satstate_t* s = &rtk->sat_state[sat - 1];
        // The satellite's value of the last epoch it had one (carried).
        const double g0 = s->gf;
        // Stored whether or not a slip follows. The next epoch is compared with the new level, so
        // one slip is not reported again and again.
        s->gf = g1;
        trace_log(4, "detslip_gf: sat=%2d gf0=%8.3f gf1=%8.3f\n", sat, g0, g1);
        if (g0 != 0.0 && std::fabs(g1 - g0) > rtk->opt.slip_thres) {
            mark_slip_all(s);
            trace_log(3, "detslip_gf: slip detected sat=%2d gf=%8.3f->%8.3f\n", sat, g0, g1);
        }
    }
}

// Works like detslip_gf on a combination that is also free of the ionosphere but carries code
// noise, hence the much wider limit. For GPS L1/L2 a cycle of difference between the two carriers
// is worth about 0.86 m, so it takes 12 of them (10.3 m) to pass MW_SLIP.
void detslip_mw(rtkctrl_t* rtk, const satobs_t* obs, int n, const navdata_t* nav) {
    trace_log(3, "detslp_mw: n=%d\n", n);
    for (int i = 0; i < obs_count(n); i++) {
        const int sat = obs[i].sat;
        if (!valid_sat(sat)) continue;
        const double w1 = ppp_mw_value(obs + i, nav);
        if (w1 == 0.0) continue;
        satstate_t* s = &rtk->sat_state[sat - 1];
        // The satellite's value of the last epoch it had one (carried).
        const double w0 = s->mw;
        s->mw = w1;
        trace_log(4, "detslip_mw: sat=%2d mw0=%8.3f mw1=%8.3f\n", sat, w0, w1);
        // A stored 0.0 means the satellite has no earlier value, so its first epoch is not taken
        // for a slip.
        if (w0 != 0.0 && std::fabs(w1 - w0) > MW_SLIP) {
            mark_slip_all(s);
            trace_log(3, "detslip_mw: slip detected sat=%2d mw=%8.3f->%8.3f\n", sat, w0, w1);
        }
    }
}

// Geodetic position of the single-point solution.
void single_point_geodetic(const rtkctrl_t* rtk, double* pos) { ecef_to_geodetic(rtk->sol.pos_vel, pos); }

// Ionospheric delay (m, first frequency) from the first and second codes;
// 0 when a term is missing.
double code_iono(const satobs_t* obs, const navdata_t* nav) {
    const int sat = obs->sat;
    const int f2 = ppp_second_slot(sat_to_system(sat, nullptr));
    const double lam1 = nav->lam[sat - 1][0], lam2 = nav->lam[sat - 1][f2];
    if (obs->P[0] == 0.0 || obs->P[f2] == 0.0 || lam1 == 0.0 || lam2 == 0.0) return 0.0;
    // The delay grows with the square of the wavelength. For GPS L1/L2 g is about 1.647, so P1 -
    // P2 = -3.235 m divided by -0.647 gives a delay of about 5 m on L1.
    const double g = (lam2 / lam1) * (lam2 / lam1);
    return (obs->P[0] - obs->P[f2]) / (1.0 - g);
}

}  // namespace

// ---------------------------------------------------------------- layout

int ppp_state_count(const procopt_t* opt) {
    if (!opt) return 0;
    // Clocks and biases have a place for each system and satellite whether observed or not, so a
    // state keeps its index from epoch to epoch. The optional groups add to the count as the
    // options ask.
    return ppp_np(opt) + PPP_NUM_CLOCKS + ppp_nt(opt) + ppp_ni(opt) + ppp_nd(opt) +
           RTK_MAX_SAT * ppp_nb_sets(opt);
}

// Index of the frequency slot paired with slot 0 in the two-frequency combinations. Both the slip
// tests and code_iono use it, so they work on the same pair.
int ppp_second_slot(int sys) { return (sys == SYS_GAL || sys == SYS_SBS) ? 2 : 1; }

// In a fixed solution the covariance is the smaller P_fixed, whose columns are nx_core long. n
// therefore serves both as the bound of i and as the column length, and the two must change
// together. A missing matrix, an index out of range or a variance that is not positive gives 0.
double ppp_state_std(const rtkctrl_t* rtk, int i) {
    if (!rtk) return 0.0;
    const bool fixed = rtk->sol.status == SOLQ_FIX;
    const double* P = fixed ? rtk->P_fixed : rtk->P;
    const int n = fixed ? rtk->nx_core : rtk->nx;
    if (!P || i < 0 || i >= n) return 0.0;
    const double v = P[i + static_cast<size_t>(i) * n];
    return v > 0.0 ? std::sqrt(v) : 0.0;
}

// Phases in cycles times wavelengths give metres. 0.0 stands for "no value" when a phase or a
// wavelength is missing, and the slip test relies on that.
double ppp_gf_value(const satobs_t* obs, const navdata_t* nav) {
    const int sat = obs->sat;
    if (!valid_sat(sat)) return 0.0;
    const int f2 = ppp_second_slot(sat_to_system(sat, nullptr));
    const double lam1 = nav->lam[sat - 1][0], lam2 = nav->lam[sat - 1][f2];
    if (lam1 <= 0.0 || lam2 <= 0.0 || obs->L[0] == 0.0 || obs->L[f2] == 0.0) return 0.0;
    return obs->L[0] * lam1 - obs->L[f2] * lam2;
}

// Wide-lane phase minus narrow-lane code, in metres: range, clocks and the first-order ionosphere
// cancel, and the wide-lane ambiguity remains. All four measurements are needed; if one is missing
// the result is 0.0, which callers read as no value.
double ppp_mw_value(const satobs_t* obs, const navdata_t* nav) {
    const int sat = obs->sat;
    if (!valid_sat(sat)) return 0.0;
    const int f2 = ppp_second_slot(sat_to_system(sat, nullptr));
    const double lam1 = nav->lam[sat - 1][0], lam2 = nav->lam[sat - 1][f2];
    if (lam1 <= 0.0 || lam2 <= 0.0 || obs->L[0] == 0.0 || obs->L[f2] == 0.0 || obs->P[0] == 0.0 ||
        obs->P[f2] == 0.0)
        return 0.0;
    return (obs->L[0] - obs->L[f2]) * lam1 * lam2 / (lam2 - lam1) -
           (lam2 * obs->P[0] + lam1 * obs->P[f2]) / (lam2 + lam1);
}

// ---------------------------------------------------------------- time update

void udpos_ppp(rtkctrl_t* rtk) {
    trace_log(3, "udpos_ppp:\n");
    const procopt_t& opt = rtk->opt;
    const solrec_t& sol = rtk->sol;
    // In a backward pass the time step is negative. Process noise has to grow all the same, so it
    // uses the magnitude, while the state transition further down uses the signed step.
    const double tt = std::fabs(rtk->tt);

    if (opt.mode == POSMODE_PPP_FIXED) {
        // Set again at every epoch, so the given position does not drift with the updates.
        for (int i = 0; i < 3; i++) rtk_init_state(rtk, opt.rover_pos[i], VAR_POS_FIXED, i);
        return;
    }
    // A position of exactly zero means the filter has not started; the single-point solution gives
    // the first values.
    if (vector_norm(rtk->x, 3) <= 0.0) {
        for (int i = 0; i < 3; i++) rtk_init_state(rtk, sol.pos_vel[i], VAR_POS, i);
        if (opt.dynamics) {
            for (int i = 3; i < 6; i++) rtk_init_state(rtk, sol.pos_vel[i], VAR_VEL, i);
            for (int i = 6; i < 9; i++) rtk_init_state(rtk, INIT_SMALL, VAR_ACC, i);
        }
    }
    if (opt.mode == POSMODE_PPP_STATIC) {
        // The variance grows by q squared times the interval: q = 1e-4 over 30 s adds 3e-7 m^2.
        // With q = 0 the position is a pure constant.
        const double q = opt.proc_noise[5];
        for (int i = 0; i < 3; i++) cov(rtk, i, i) += q * q * tt;
        return;
    }
    if (!opt.dynamics) {
        // Without a motion model nothing links one epoch's position to the next, so it starts anew
        // from the single point with a 60 m standard deviation.
        for (int i = 0; i < 3; i++) rtk_init_state(rtk, sol.pos_vel[i], VAR_POS, i);
        return;
    }
    // Constant-acceleration transition x = F x, P = F P F'. F differs from
    // the identity only in the rows and columns of the nine kinematic states,
    // which are always transformed together: a velocity that happens to be
    // exactly zero must not shift the blocks onto other states.
    const int nx = rtk->nx;
    const double t = rtk->tt, t2 = rtk->tt * rtk->tt / 2.0;
    double* x = rtk->x;
    // Position goes first because it needs the velocity of the old epoch. With v = 10, a = 2 and t
    // = 1 it moves by 11 and the velocity becomes 12; in the other order the position would move
    // by 13.
    for (int i = 0; i < 3; i++) x[i] += t * x[i + 3] + t2 * x[i + 6];
    for (int i = 3; i < 6; i++) x[i] += t * x[i + 3];
    // Rows (A = F P): each row reads only rows below it, still unchanged.
    for (int j = 0; j < nx; j++) {
        // j runs over all columns, so the correlations of the kinematic states with clocks,
        // troposphere and biases are carried along too.
        for (int i = 0; i < 3; i++) cov(rtk, i, j) += t * cov(rtk, i + 3, j) + t2 * cov(rtk, i + 6, j);
        for (int i = 3; i < 6; i++) cov(rtk, i, j) += t * cov(rtk, i + 3, j);
    }
    // Columns (A F').
    for (int i = 0; i < nx; i++) {
        // This works on the finished product F P, so the row loop must have run over the whole
        // matrix before it.
        for (int j = 0; j < 3; j++) cov(rtk, i, j) += t * cov(rtk, i, j + 3) + t2 * cov(rtk, i, j + 6);
        for (int j = 3; j < 6; j++) cov(rtk, i, j) += t * cov(rtk, i, j + 3);
    }
    // Acceleration noise, east/north/up rotated into ECEF.
    double pos[3], Qenu[9] = {0}, Q[9];
    // x already holds the predicted position, and the rotation is taken there.
    ecef_to_geodetic(x, pos);
    // East and north share one noise setting and up has its own. Only the acceleration receives
    // noise; it reaches velocity and position through the transition of later epochs.
    Qenu[0] = Qenu[4] = opt.proc_noise[3] * opt.proc_noise[3] * tt;
    Qenu[8] = opt.proc_noise[4] * opt.proc_noise[4] * tt;
    cov_enu_to_ecef(pos, Qenu, Q);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) cov(rtk, i + 6, j + 6) += Q[i + j * 3];
}

// Receiver clocks are not predicted: each epoch starts them from the single-point solution, in
// metres, with a wide variance. The single-point step must therefore have filled sol before.
void udclk_ppp(rtkctrl_t* rtk) {
    trace_log(3, "udclk_ppp:\n");
    const solrec_t& sol = rtk->sol;
    for (int k = 0; k < PPP_NUM_CLOCKS; k++) {
        double dtr = sol.clock[0];
        // Each state is a whole clock, not an offset from the first. With broadcast orbits the
        // system's offset is added to the first clock, while with precise products all of them
        // start from the first clock alone.
        if (k > 0 && rtk->opt.ephemeris != EPHOPT_PRECISE) dtr += sol.clock[k];
        rtk_init_state(rtk, CLIGHT * dtr, VAR_POS, ppp_ic(&rtk->opt, k));
    }
}

// A started zenith delay gains noise as a random walk. One that is still 0.0 takes its first value
// and variance from the SBAS troposphere model at the single-point position.
void udtrop_ppp(rtkctrl_t* rtk) {
    trace_log(3, "udtrop_ppp:\n");
    const procopt_t& opt = rtk->opt;
    const int it = ppp_it(&opt);
    const double tt = std::fabs(rtk->tt);
    if (rtk->x[it] != 0.0) {
        const double q = opt.proc_noise[2];
        cov(rtk, it, it) += q * q * tt;
        if (opt.trop_opt >= TROPOPT_EST_ZTD_GRAD) {
            // The gradients get a tenth of the zenith noise, that is a hundredth of its variance.
            for (int i = 1; i < 3; i++) cov(rtk, it + i, it + i) += (0.1 * q) * (0.1 * q) * tt;
        }
        return;
    }
    double pos[3], var = 0.0;
    // An elevation of 90 degrees makes the model return the delay at the zenith, which is what the
    // state holds.
    const double azel[2] = {0.0, PI / 2.0};
    single_point_geodetic(rtk, pos);
    const double ztd = sbstropcorr(rtk->sol.time, pos, azel, &var);
    rtk_init_state(rtk, ztd, var, it);
    if (opt.trop_opt >= TROPOPT_EST_ZTD_GRAD) {
        for (int i = 1; i < 3; i++) rtk_init_state(rtk, INIT_SMALL, VAR_GRAD, it + i);
    }
}

// Holds one vertical delay per satellite. States unused for too long are removed first, so a
// satellite coming back in this epoch is started again from its codes instead of from a stale
// value.
void udiono_ppp(rtkctrl_t* rtk, const satobs_t* obs, int n, const navdata_t* nav) {
    trace_log(3, "udiono_ppp:\n");
    const procopt_t& opt = rtk->opt;
    int gap = IONO_GAP_DEFAULT;
    // The gap can be set in the PPP option text: "-GAP_RESION=60" gives 60 epochs. Text without a
    // readable number leaves the default.
    if (const char* p = std::strstr(opt.ppp_opt, "-GAP_RESION=")) {
        int g = 0;
        if (std::sscanf(p, "-GAP_RESION=%d", &g) == 1) gap = g;
    }
    for (int sat = 1; sat <= RTK_MAX_SAT; sat++) {
        const int j = ppp_ii(&opt, sat);
        // The counter is raised in udbias_ppp, which runs later in the epoch, and cleared for
        // valid satellites in ppp_update_solution. Value and variance of zero take the state out
        // of the update. A negative gap counts as 0, since the cast would turn it into a huge
        // limit.
        if (rtk->x[j] != 0.0 && rtk->sat_state[sat - 1].outage_count[0] > static_cast<uint32_t>(std::max(gap, 0)))
            rtk_init_state(rtk, 0.0, 0.0, j);
    }
    double pos[3];
    single_point_geodetic(rtk, pos);
    const double tt = std::fabs(rtk->tt);
    for (int i = 0; i < obs_count(n); i++) {
        const int sat = obs[i].sat;
        if (!valid_sat(sat)) continue;
        const int j = ppp_ii(&opt, sat);
        const satstate_t& s = rtk->sat_state[sat - 1];
        if (rtk->x[j] != 0.0) {
            // Low satellites see more change of the ionosphere. The floor of 5 degrees limits the
            // factor to about 11.5 and avoids dividing by zero at the horizon.
            const double q = opt.proc_noise[1] / std::sin(std::max(s.elevation, IONO_MIN_EL));
            cov(rtk, j, j) += q * q * tt;
            continue;
        }
        const double ion = code_iono(obs + i, nav);
        if (ion == 0.0) continue;
        const double azel[2] = {s.azimuth, s.elevation};
        const double mapf = iono_slant_factor(pos, azel);
        if (!(mapf > 0.0)) continue;
        // The code difference gives the delay along the line of sight; dividing by the mapping
        // factor makes it vertical. A delay of 6 m with a factor of 2 starts the state at 3 m.
        rtk_init_state(rtk, ion / mapf, VAR_POS, j);
    }
}

void uddcb_ppp(rtkctrl_t* rtk) {
    trace_log(3, "uddcb_ppp:\n");
    const int i = ppp_id(&rtk->opt);
    // Started once and then left without process noise, so the bias is treated as a constant of
    // the run.
    if (rtk->x[i] == 0.0) rtk_init_state(rtk, INIT_SMALL, VAR_DCB, i);
}

// Keeps one phase bias in metres per satellite and set. The order is fixed: slips are found first,
// then stale biases removed, candidates formed from phase minus code, a common clock jump taken
// out, and at last missing or slipped biases started. Moving the clock step behind the starts
// would shift the new biases as well.
void udbias_ppp(rtkctrl_t* rtk, const satobs_t* obs, int n, const navdata_t* nav) {
    trace_log(3, "udbias  : n=%d\n", n);
    const procopt_t& opt = rtk->opt;
    const int nobs = obs_count(n);
    const gnsstime_t time = nobs > 0 ? obs[0].time : rtk->sol.time;
    const double tt = std::fabs(rtk->tt);

    bool day_boundary = false;
    if (opt.pos_opt[POSOPT_PPP_BIAS_RESET]) {
        int week = 0;
        const double tow = gnsstime_to_gpsweek(time, &week);
        // The seconds of the week are rounded to tenths first, so a receiver time of 86399.96 or
        // 86400.02 still counts as midnight: both give 864000, which leaves no remainder.
        day_boundary = std::fmod(std::floor(tow * 10.0 + 0.5), DAY_TENTHS) == 0.0;
    }

    // Cleared for all satellites, not just the observed ones, so a flag of an earlier epoch cannot
    // restart a bias now. This must come before the three tests.
    for (satstate_t& s : rtk->sat_state)
        for (int f = 0; f < RTK_NUM_FREQ; f++) s.slip[f] = 0;
    detslp_ll(rtk, obs, n);
    detslip_gf(rtk, obs, n, nav);
    detslip_mw(rtk, obs, n, nav);

    const bool iono_free = opt.iono_opt == IONOOPT_IONO_FREE;
    double bias[PPP_MAX_OBS];
    int slip[PPP_MAX_OBS];
    const double zero[NAV_FREQ_SLOTS] = {0.0, 0.0, 0.0};

    for (int f = 0; f < ppp_nb_sets(&opt); f++) {
        // Outages, instantaneous mode and day boundaries remove the biases.
        for (int sat = 1; sat <= RTK_MAX_SAT; sat++) {
            satstate_t& s = rtk->sat_state[sat - 1];
            // Raised before it is compared, and set to 0 when the satellite takes part in a
            // solution. With max_outage = 5 the bias goes at the sixth epoch after the last valid
            // one; with 0 it goes at every epoch.
            const uint32_t outage = ++s.outage_count[f];
            const int j = ppp_ib(&opt, sat, f);
            if ((outage > static_cast<uint32_t>(std::max(opt.max_outage, 0)) ||
                 opt.ar_mode == ARMODE_INSTANTANEOUS || day_boundary) &&
                rtk->x[j] != 0.0)
                rtk_init_state(rtk, 0.0, 0.0, j);
        }
        // Phase-minus-code candidates of the records.
        for (int i = 0; i < nobs; i++) {
            bias[i] = 0.0;
            slip[i] = 0;
            const int sat = obs[i].sat;
            if (!valid_sat(sat)) continue;
            const satstate_t& s = rtk->sat_state[sat - 1];
            const double azel[2] = {s.azimuth, s.elevation};
            double L[NAV_FREQ_SLOTS], P[NAV_FREQ_SLOTS], Lc, Pc;
            ppp_corrected_meas(obs + i, nav, azel, &opt, zero, zero, 0.0, L, P, &Lc, &Pc);
            if (iono_free) {
                // The ionosphere-free pair needs no correction for the delay, so the plain
                // difference is the bias.
                if (Lc != 0.0 && Pc != 0.0) bias[i] = Lc - Pc;
                slip[i] = (s.slip[0] || s.slip[1]) ? 1 : 0;
            } else if (L[f] != 0.0 && P[f] != 0.0) {
                const double ion = code_iono(obs + i, nav);
                const double lam1 = nav->lam[sat - 1][0], lamf = nav->lam[sat - 1][f];
                // The ionosphere shortens the phase and lengthens the code by the same amount, so
                // phase minus code is low by twice the delay at this frequency. For L2 the
                // wavelength factor is about 1.647: with 5 m on L1 about 16.5 m are added back.
                if (ion != 0.0) bias[i] = L[f] - P[f] + 2.0 * (lamf / lam1) * (lamf / lam1) * ion;
                slip[i] = s.slip[f];
            }
        }
        // A receiver clock jump moves every phase-minus-code value alike.
        double offset = 0.0;
        int k = 0;
        for (int i = 0; i < nobs; i++) {
            if (!valid_sat(obs[i].sat)) continue;
            const int j = ppp_ib(&opt, obs[i].sat, f);
            // Only biases that run on without a slip can show a common shift; new or slipped ones
            // have no valid earlier value.
            if (bias[i] != 0.0 && rtk->x[j] != 0.0 && !slip[i]) {
                offset += bias[i] - rtk->x[j];
                k++;
            }
        }
        // One satellite could not be told from an unnoticed slip, so at least two are asked for.
        // The mean is compared, and a jump of 1 ms shows as about 299792 m.
        if (k >= 2 && std::fabs(offset / k) > PHASE_CODE_JUMP) {
            const double shift = offset / k;
            // Satellites not observed now are shifted too, so their biases still agree with the
            // codes if they return before the outage limit.
            for (int sat = 1; sat <= RTK_MAX_SAT; sat++) {
                const int j = ppp_ib(&opt, sat, f);
                if (rtk->x[j] != 0.0) rtk->x[j] += shift;
            }
            const timetext tx(time, 0, 2);
            trace_log(2, "phase-code jump corrected: %s n=%2d dt=%12.9fs\n", tx.s, k, shift / CLIGHT);
        }
        const double q = opt.proc_noise[0];
        for (int i = 0; i < nobs; i++) {
            const int sat = obs[i].sat;
            if (!valid_sat(sat)) continue;
            const int j = ppp_ib(&opt, sat, f);
            // Added for each observed satellite, including those whose bias is started just below,
            // where the new variance replaces it.
            cov(rtk, j, j) += q * q * tt;
            // A bias that is started and has not slipped is kept, since its value has been refined
            // over many epochs; the code-based candidate is far noisier.
            if (bias[i] == 0.0 || (rtk->x[j] != 0.0 && !slip[i])) continue;
            rtk_init_state(rtk, bias[i], VAR_POS, j);
            trace_log(5, "udbias_ppp: sat=%2d bias=%.3f\n", sat, bias[i]);
        }
    }
}

void udstate_ppp(rtkctrl_t* rtk, const satobs_t* obs, int n, const navdata_t* nav) {
    trace_log(3, "udstate_ppp: n=%d\n", n);
    // Groups without a place in the state vector are skipped by the option tests below, because
    // their index would fall on another group. The bias step comes last, so the ionosphere step
    // still sees the outage counts of the previous epoch.
    udpos_ppp(rtk);
    udclk_ppp(rtk);
    if (rtk->opt.trop_opt == TROPOPT_EST_ZTD || rtk->opt.trop_opt == TROPOPT_EST_ZTD_GRAD) udtrop_ppp(rtk);
    if (rtk->opt.iono_opt == IONOOPT_ESTIMATE) udiono_ppp(rtk, obs, n, nav);
    if (rtk->opt.nfreq > 2) uddcb_ppp(rtk);
    udbias_ppp(rtk, obs, n, nav);
}

// ---------------------------------------------------------------- solution

void ppp_update_solution(rtkctrl_t* rtk, const satobs_t* obs, int n, int stat) {
    const procopt_t& opt = rtk->opt;
    const int nf = ppp_nf(&opt);
    int ns = 0;
    for (int i = 0; i < obs_count(n); i++) {
        const int sat = obs[i].sat;
        if (!valid_sat(sat)) continue;
        satstate_t& s = rtk->sat_state[sat - 1];
        for (int f = 0; f < nf; f++) {
            if (!s.valid[f]) continue;
            s.lock[f]++;
            s.outage_count[f] = 0;
            // A satellite counts once, by its first frequency or combination, however many signals
            // it adds.
            if (f == 0) ns++;
        }
    }
    rtk->sol.nsat = static_cast<uint8_t>(std::min(ns, 255));
    // Too few satellites takes the status back to none, although position and covariance are still
    // filled in below.
    if (ns < PPP_MIN_SATS) stat = SOLQ_NONE;
    rtk->sol.status = static_cast<uint8_t>(stat);

    const bool fixed = stat == SOLQ_FIX;
    const double* x = fixed ? rtk->x_fixed : rtk->x;
    const double* P = fixed ? rtk->P_fixed : rtk->P;
    // The column length has to match the matrix chosen: P_fixed has nx_core rows, P has nx.
    const int nx = fixed ? rtk->nx_core : rtk->nx;
    for (int i = 0; i < 3; i++) rtk->sol.pos_vel[i] = x[i];
    // The order is xx, yy, zz, xy, yz, zx, picked from the column-stored matrix: P[2 + nx] is row
    // 2 of column 1, hence yz.
    rtk->sol.pos_cov[0] = static_cast<float>(P[0]);
    rtk->sol.pos_cov[1] = static_cast<float>(P[1 + nx]);
    rtk->sol.pos_cov[2] = static_cast<float>(P[2 + 2 * nx]);
    rtk->sol.pos_cov[3] = static_cast<float>(P[1]);
    rtk->sol.pos_cov[4] = static_cast<float>(P[2 + nx]);
    rtk->sol.pos_cov[5] = static_cast<float>(P[2 * nx]);
    // The record keeps its clock terms in seconds, as the single-point step
    // writes them: the GPS clock and the GLONASS offset from it.
    rtk->sol.clock[0] = x[ppp_ic(&opt, 0)] / CLIGHT;
    // The states are whole clocks while the record wants an offset, so the first clock is
    // subtracted; udclk_ppp adds it back in the broadcast case.
    rtk->sol.clock[1] = (x[ppp_ic(&opt, 1)] - x[ppp_ic(&opt, 0)]) / CLIGHT;

    for (int i = 0; i < obs_count(n); i++) {
        const int sat = obs[i].sat;
        if (!valid_sat(sat)) continue;
        satstate_t& s = rtk->sat_state[sat - 1];
        s.snr = obs[i].snr[0];
        for (int f = 0; f < nf; f++) s.snr_freq[f] = obs[i].snr[f];
    }
    // Runs over all satellites, since one that is not observed may still carry a fix state. The
    // slip flags are those of this epoch, so each slip is counted once.
    for (satstate_t& s : rtk->sat_state) {
        for (int f = 0; f < nf; f++) {
            if (s.slip[f] & (SLIP_DETECTED | SLIP_HALF_LLI)) s.slip_count[f]++;
            if (s.fix_state[f] == FIXSTATE_FIXED && stat != SOLQ_FIX) s.fix_state[f] = FIXSTATE_FLOAT;
        }
    }
}

// ---------------------------------------------------------------- epoch

void pppos(rtkctrl_t* rtk, const satobs_t* obs, int n, const navdata_t* nav) {
    // A call that cannot be worked on leaves the record as it was, including the single-point
    // solution in sol.
    if (!rtk || !nav || !rtk->x || !rtk->P || (!obs && n > 0)) return;
    if (n <= 0) return;
    const procopt_t& opt = rtk->opt;
    const int nx = rtk->nx;
    const gnsstime_t time = obs[0].time;
    {
        const timetext tx(time, 2, 3);
        trace_log(3, "pppos   : time=%s nx=%d n=%d\n", tx.s, nx, n);
    }
    if (n > PPP_MAX_OBS) {
        trace_log(2, "pppos: %d observations, only the first %d used\n", n, PPP_MAX_OBS);
        n = PPP_MAX_OBS;
    }
    // Turns to SOLQ_PPP only when the post-fit residuals are accepted. In every other case sol is
    // not written and keeps what it held on entry.
    int stat = SOLQ_SINGLE;
    for (satstate_t& s : rtk->sat_state)
        for (int f = 0; f < RTK_NUM_FREQ; f++) s.fix_state[f] = FIXSTATE_NONE;

    // Changes x and P in place, so the prediction stays in the record even if the measurement
    // update fails afterwards.
    udstate_ppp(rtk, obs, n, nav);

    // Work arrays of the epoch, kept per thread so that an epoch allocates
    // only when its sizes grow.
    struct workspace_t {
        std::vector<double> rs, dts, vare, azel, xp, v, H, R, xa, Pa, Ha;
        std::vector<int> svh, exc, ix;
    };
    // Vectors keep their capacity from call to call, and their old contents too. The arrays that
    // must start at zero are therefore refilled with assign, exc among them: an exclusion holds
    // for one epoch only.
    static thread_local workspace_t ws;
    ws.rs.assign(6 * n, 0.0);
    ws.dts.assign(2 * n, 0.0);
    ws.vare.assign(n, 0.0);
    ws.azel.assign(2 * n, 0.0);
    ws.svh.assign(n, 0);
    ws.exc.assign(n, 0);
    std::vector<double>& rs = ws.rs;
    std::vector<double>& dts = ws.dts;
    std::vector<double>& vare = ws.vare;
    std::vector<double>& azel = ws.azel;
    std::vector<int>& svh = ws.svh;
    std::vector<int>& exc = ws.exc;

    // Satellite states; eclipsing satellites dropped on request.
    satposs(time, obs, n, nav, opt.ephemeris, rs.data(), dts.data(), vare.data(), svh.data());
    if (opt.pos_opt[POSOPT_ECLIPSE_EXCLUSION]) testeclipse(obs, n, nav, rs.data());

    double dr[3] = {0.0, 0.0, 0.0};
    if (opt.tide_corr) {
        // A setting of 1 takes the solid Earth tide alone; any other non-zero value adds ocean
        // loading and the pole tide. The displacement is computed once, at the predicted position,
        // and used by all iterations.
        tidedisp(gnsstime_gps_to_utc(time), rtk->x, opt.tide_corr == 1 ? TIDE_SOLID : TIDE_SOLID | TIDE_OCEAN_LOADING | TIDE_POLE,
                 &nav->erp, opt.ocean_load[0], dr);
    }

    // Iterated update: each pass starts from the states of the epoch and
    // works on the active states only (value and variance non-zero), which
    // is what the update would touch in the full matrices.
    const int nvmax = 2 * ppp_nb_sets(&opt) * PPP_MAX_OBS;
    ws.xp.resize(nx);
    ws.v.resize(nvmax);
    ws.H.resize(static_cast<size_t>(nx) * nvmax);
    ws.R.resize(static_cast<size_t>(nvmax) * nvmax);
    std::vector<double>& xp = ws.xp;
    std::vector<double>& v = ws.v;
    std::vector<double>& H = ws.H;
    std::vector<double>& R = ws.R;
    std::vector<int>& ix = ws.ix;
    std::vector<double>& xa = ws.xa;
    std::vector<double>& Pa = ws.Pa;
    std::vector<double>& Ha = ws.Ha;
    const timetext tx(time, 2, 2);
    int iter = 0;
    for (iter = 0; iter < PPP_MAX_ITER; iter++) {
        // xp is the trial state. rtk->x and P stay at the prediction until a pass is accepted, so
        // each iteration repeats the update from the same start and differs through the exclusions
        // gathered in exc.
        std::copy(rtk->x, rtk->x + nx, xp.begin());
        const int nv = ppp_residuals(0, obs, n, rs.data(), dts.data(), vare.data(), svh.data(), dr, exc.data(),
                                     nav, xp.data(), rtk, v.data(), H.data(), R.data(), azel.data());
        // With every measurement missing or excluded there is nothing to update, and more passes
        // would not change that.
        if (nv <= 0) {
            trace_log(2, "%s ppp (%d) no valid obs data\n", tx.s, iter + 1);
            break;
        }
        ix.clear();
        for (int i = 0; i < nx; i++)
            if (rtk->x[i] != 0.0 && cov(rtk, i, i) > 0.0) ix.push_back(i);
        const int na = static_cast<int>(ix.size());
        // Copies the active states into dense arrays. If states 0, 1, 2 and 9 are active, xa[3] is
        // x[9] and row 3, column 0 of Pa is P(9, 0). The inactive ones have no information to
        // give, and leaving them out keeps the matrices small.
        xa.resize(na);
        Pa.resize(static_cast<size_t>(na) * na);
        Ha.resize(static_cast<size_t>(na) * nv);
        for (int a = 0; a < na; a++) {
            xa[a] = rtk->x[ix[a]];
            for (int b = 0; b < na; b++) Pa[a + static_cast<size_t>(b) * na] = cov(rtk, ix[a], ix[b]);
            for (int k = 0; k < nv; k++) Ha[a + static_cast<size_t>(k) * na] = H[ix[a] + static_cast<size_t>(k) * nx];
        }
        // Input and output are the same arrays, so the result replaces the copies and the full
        // matrices are untouched.
        const int info = kalman_update_core(xa.data(), Pa.data(), Ha.data(), v.data(), R.data(), na, nv,
                                            xa.data(), Pa.data());
        // A failure here leaves the loop without copying anything back, so the predicted states
        // remain.
        if (info != 0) {
            trace_log(2, "%s ppp (%d) filter error info=%d\n", tx.s, iter + 1, info);
            break;
        }
        // Only active states are replaced; the others keep the values copied from rtk->x.
        for (int a = 0; a < na; a++) xp[ix[a]] = xa[a];
        // The non-zero first argument asks for the check after the fit, and no design matrix is
        // wanted. A result of 0 leads to another pass with the exclusions made so far; otherwise
        // the trial becomes the new state.
        if (ppp_residuals(iter + 1, obs, n, rs.data(), dts.data(), vare.data(), svh.data(), dr, exc.data(), nav,
                          xp.data(), rtk, v.data(), nullptr, R.data(), azel.data())) {
            // Value and covariance are taken over together, so the two always belong to the same
            // update.
            std::copy(xp.begin(), xp.end(), rtk->x);
            for (int a = 0; a < na; a++)
                for (int b = 0; b < na; b++) cov(rtk, ix[a], ix[b]) = Pa[a + static_cast<size_t>(b) * na];
            stat = SOLQ_PPP;
            break;
        }
    }
    // The counter reaches the limit only when no pass left the loop early, so the message does not
    // follow the other two failures.
    if (iter >= PPP_MAX_ITER) trace_log(2, "%s ppp (%d) iteration overflows\n", tx.s, PPP_MAX_ITER);

    if (stat == SOLQ_PPP) {
        // Ambiguities stay float: the resolution entry reports no fix.
        if (ppp_ar_stub(rtk, obs, n, nav) <= 0) rtk->fix_epochs = 0;
        ppp_update_solution(rtk, obs, n, stat);
    }
}

// ---------------------------------------------------------------- status lines

namespace {

// Adds one formatted line at offset len and returns the new length. The capacity is a constant, so
// every buffer handed in must hold 8192 characters.
int append(char* buf, int len, const char* format, ...) VEXAL_PRINTF(3, 4);
int append(char* buf, int len, const char* format, ...) {
    constexpr int cap = 8192;
    if (len >= cap - 1) return len;
    // vsnprintf returns the length the whole text would need, not what it wrote, which is how a
    // cut line is recognised below. Since the length is then unchanged, a shorter line after it
    // may still fit.
    va_list ap;
    va_start(ap, format);
    const int w = std::vsnprintf(buf + len, static_cast<size_t>(cap - len), format, ap);
    va_end(ap);
    if (w < 0) return len;
    // A line cut by the end of the buffer is dropped whole.
    if (len + w >= cap) {
        buf[len] = '\0';
        return len;
    }
    return len + w;
}

}  // namespace

// Writes the filter states as status lines and returns their total length. The caller's buffer
// needs the capacity set in append. Without a solution the text is empty and the result 0, so old
// contents are not written out again.
int pppoutstat(rtkctrl_t* rtk, char* buf) {
    if (!buf) return 0;
    buf[0] = '\0';
    if (!rtk || !rtk->x || rtk->sol.status == SOLQ_NONE) return 0;
    trace_log(3, "pppoutstat:\n");
    const procopt_t& opt = rtk->opt;
    const int stat = rtk->sol.status;
    int week = 0;
    const double tow = gnsstime_to_gpsweek(rtk->sol.time, &week);
    // The same choice as in ppp_state_std, so the values and the deviations printed beside them
    // come from the same solution.
    const double* x = (stat == SOLQ_FIX && rtk->x_fixed) ? rtk->x_fixed : rtk->x;
    auto sd = [rtk](int i) { return ppp_state_std(rtk, i); };
    int len = 0;

    len = append(buf, len, SOLSTAT_POS_FORMAT, week, tow, stat, x[0], x[1], x[2], sd(0), sd(1), sd(2));
    // The velocity and acceleration states exist only with dynamics. They are turned from ECEF
    // into east/north/up at the solution's position; their deviations are written as zeros.
    if (opt.dynamics) {
        double pos[3], vel[3], acc[3];
        ecef_to_geodetic(rtk->sol.pos_vel, pos);
        ecef_to_enu_vec(pos, x + 3, vel);
        ecef_to_enu_vec(pos, x + 6, acc);
        len = append(buf, len, SOLSTAT_VELACC_FORMAT, week, tow, stat, vel[0], vel[1], vel[2], acc[0], acc[1],
                     acc[2], 0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
    }
    const int ic0 = ppp_ic(&opt, 0), ic1 = ppp_ic(&opt, 1);
    // Turns metres of clock into nanoseconds: 1 m is about 3.34 ns.
    const double ns = 1e9 / CLIGHT;
    len = append(buf, len, SOLSTAT_CLK_PPP_FORMAT, week, tow, stat, 1, x[ic0] * ns, x[ic1] * ns, sd(ic0) * ns,
                 sd(ic1) * ns);
    if (opt.trop_opt == TROPOPT_EST_ZTD || opt.trop_opt == TROPOPT_EST_ZTD_GRAD) {
        const int it = ppp_it(&opt);
        len = append(buf, len, SOLSTAT_TROP_FORMAT, week, tow, stat, 1, x[it], sd(it));
        if (opt.trop_opt == TROPOPT_EST_ZTD_GRAD) {
            len = append(buf, len, SOLSTAT_TRPG_FORMAT, week, tow, stat, 1, x[it + 1], x[it + 2], sd(it + 1),
                         sd(it + 2));
        }
    }
    if (opt.iono_opt == IONOOPT_ESTIMATE) {
        for (int sat = 1; sat <= RTK_MAX_SAT; sat++) {
            const satstate_t& s = rtk->sat_state[sat - 1];
            const int j = ppp_ii(&opt, sat);
            // A satellite is listed if it took part in the solution and its ionosphere state has
            // been started.
            if (!s.sol_valid || x[j] == 0.0) continue;
            char id[8];
            sat_to_id(sat, id);
            len = append(buf, len, SOLSTAT_ION_FORMAT, week, tow, stat, id, s.azimuth * R2D, s.elevation * R2D,
                         x[j], sd(j));
        }
    }
    return len;
}
