// Single-point positioning. pntpos_from fits one epoch's position and clocks
// by iterated weighted least squares on the corrected pseudoranges, from the
// position already in sol (a filter's last solution: the only thing an
// epoch takes from earlier ones, with the smoothed codes when asked) or from
// where an earlier fit on the same inputs ended; a fit that fails valsol is
// replaced, when asked and with enough records, by the best fit that leaves
// one record out (RAIM FDE); the velocity then comes from the Dopplers. The
// pseudorange corrections and error models shared by the other estimators
// are here too.
#include "pos/pntpos.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/satellites.h"
#include "common/trace.h"
#include "geo/atmosphere.h"
#include "geo/constants.h"
#include "geo/coordinates.h"
#include "math/matrix.h"
#include "nav/ephemeris.h"
#include "nav/ionex.h"
#include "nav/lex.h"
#include "nav/sbas.h"
#include "nav/sbas_trop.h"

namespace {

constexpr int NX = PNTPOS_NX;
constexpr int MAX_OBS = PNTPOS_MAX_OBS;
constexpr int MAX_ROWS = MAX_OBS + 4;       // observations and the clock pseudo-rows
constexpr double LAMBDA_L1 = 0.19029367279836487;  // GPS L1 wavelength (m)
constexpr double OMEGA_BY_C = 2.4323877909897254e-13;  // earth rotation rate / c (1/m)
constexpr double CONVERGED_POS = 1e-4;      // m: position fit converged
constexpr double CONVERGED_VEL = 1e-6;      // m/s: velocity fit converged
constexpr double TROPO_HUMIDITY = 0.7;
constexpr int MIN_RAIM_OBS = 6;             // observations needed before RAIM is tried
constexpr int MIN_RAIM_SATS = 5;            // valid satellites a RAIM trial must keep

// Upper 0.1 % points of the chi-square distribution, 1..100 degrees of freedom.
constexpr double CHISQR_TABLE[CHISQR_MAX_DOF] = {
    10.8,  13.8,  16.3,  18.5,  20.5,  22.5,  24.3,  26.1,  27.9,  29.6,
    31.3,  32.9,  34.5,  36.1,  37.7,  39.3,  40.8,  42.3,  43.8,  45.3,
    46.8,  48.3,  49.7,  51.2,  52.6,  54.1,  55.5,  56.9,  58.3,  59.7,
    61.1,  62.5,  63.9,  65.2,  66.6,  68.0,  69.3,  70.7,  72.1,  73.4,
    74.7,  76.1,  77.4,  78.7,  80.1,  81.4,  82.7,  84.0,  85.4,  86.7,
    88.0,  89.3,  90.6,  91.9,  93.2,  94.5,  95.8,  97.0,  98.3,  99.6,
    100.9, 102.2, 103.4, 104.7, 106.0, 107.3, 108.5, 109.8, 111.1, 112.3,
    113.6, 114.8, 116.1, 117.3, 118.6, 119.9, 121.1, 122.3, 123.6, 124.8,
    126.1, 127.3, 128.6, 129.8, 131.0, 132.3, 133.5, 134.7, 136.0, 137.2,
    138.4, 139.7, 140.9, 142.1, 143.3, 144.6, 145.8, 147.0, 148.2, 149.4,
};

void set_msg(char* msg, const char* format, ...) VEXAL_PRINTF(2, 3);
void set_msg(char* msg, const char* format, ...) {
    if (!msg) return;
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(msg, PNTPOS_MSG_SIZE, format, ap);
    va_end(ap);
}

// Index of a satellite's clock frame among the fit's clock terms: 0 GPS
// (also QZSS, SBAS, NavIC), 1 GLONASS, 2 Galileo, 3 BeiDou.
int clock_frame(int sys) {
    switch (sys) {
    case SYS_GLO: return 1;
    case SYS_GAL: return 2;
    case SYS_CMP: return 3;
    default: return 0;
    }
}

// Satellite states of one epoch, per observation record: position and
// velocity, clock bias and drift, variance (m^2), health (-1 unusable).
using satstates = pntpos_states_t;

// Work arrays and outputs of one position fit.
struct fitrec {
    double azel[2 * MAX_OBS];
    int vsat[MAX_OBS];
    double resp[MAX_OBS];
};

// code_variance and tropcorr with the sine of the elevation given: the
// residuals take it once per satellite for both.
double code_variance_sin(const procopt_t* opt, double sinel, int sys) {
    const double f = sys == SYS_GLO ? 1.5 : (sys == SYS_SBS ? 3.0 : 1.0);
    const double f0 = opt->err[0], a = opt->err[1], b = opt->err[2];
    double var = f * f * f0 * f0 * (a * a + b * b / sinel);
    if (opt->iono_opt == IONOOPT_IONO_FREE) var *= 9.0;  // (3 x) noise of the combination
    return var;
}

int tropcorr_sin(gnsstime_t time, const navdata_t* nav, const double* pos, const double* azel,
                 double sinel, int tropopt, double* trp, double* var) {
    trace_log(4, "tropcorr: opt=%d pos=%.3f %.3f azel=%.3f %.3f\n", tropopt, pos[0] * R2D,
              pos[1] * R2D, azel[0] * R2D, azel[1] * R2D);
    *trp = 0.0;
    *var = 0.0;
    switch (tropopt) {
    case TROPOPT_SAASTAMOINEN:
    case TROPOPT_EST_ZTD:
    case TROPOPT_EST_ZTD_GRAD: {
        *trp = tropo_saastamoinen(time, pos, azel, TROPO_HUMIDITY);
        const double s = 0.3 / (sinel + 0.1);
        *var = s * s;
        break;
    }
    case TROPOPT_SBAS:
        *trp = sbstropcorr(time, pos, azel, var);
        break;
    case TROPOPT_OFF:
        *var = PNTPOS_TROPO_OFF_VAR;
        break;
    default:
        break;
    }
    return 1;
}

// Residuals (v), design matrix (H, NX x nv), variances and the per-record
// outputs of iteration `iter` at the parameters x; returns the row count nv
// and the number of satellites in *ns.
int resprng(int iter, const satobs_t* obs, int n, const satstates& ss, const navdata_t* nav,
            const double* x, const procopt_t* opt, const smoothstate_t* smooth, double* v,
            double* H, double* var, fitrec& fit, int* ns) {
    double pos[3];
    const double* rr = x;
    const double dtr = x[3];
    ecef_to_geodetic(rr, pos);

    int used_frame[4] = {0, 0, 0, 0};
    int nv = 0;
    *ns = 0;
    for (int i = 0; i < n; i++) {
        fit.vsat[i] = 0;
        fit.azel[2 * i] = fit.azel[2 * i + 1] = 0.0;
        fit.resp[i] = 0.0;

        const int sat = obs[i].sat;
        const int sys = sat_to_system(sat, nullptr);
        if (!sys) continue;

        // Two records of one satellite: neither can be trusted.
        if (i < n - 1 && obs[i + 1].sat == sat) {
            trace_log(2, "duplicated observation data sat=%2d\n", sat);
            i++;
            fit.vsat[i] = 0;
            fit.azel[2 * i] = fit.azel[2 * i + 1] = 0.0;
            fit.resp[i] = 0.0;
            continue;
        }

        double e[3];
        const double r = geo_range(ss.rs + 6 * i, rr, e);
        if (r <= 0.0) continue;
        double* azel = fit.azel + 2 * i;
        if (azimuth_elevation(pos, e, azel) < opt->elevation_mask) continue;

        double vmeas = 0.0;
        const double P = corrected_pseudorange(obs + i, nav, smooth, azel[1], iter, opt, &vmeas);
        if (P == 0.0) continue;
        if (sat_unusable(sat, ss.var[i], ss.svh[i], opt)) continue;

        // The first iteration starts far from the receiver: broadcast
        // ionosphere and Saastamoinen troposphere whatever the options.
        double dion = 0.0, vion = 0.0, dtrp = 0.0, vtrp = 0.0;
        if (!ionocorr(obs[i].time, nav, sat, pos, azel, iter > 0 ? opt->iono_opt : IONOOPT_BROADCAST,
                      &dion, &vion))
            continue;
        const double lam1 = nav->lam[sat - 1][0];
        if (lam1 > 0.0) dion *= (lam1 / LAMBDA_L1) * (lam1 / LAMBDA_L1);
        const double sinel = std::sin(azel[1]);
        tropcorr_sin(obs[i].time, nav, pos, azel, sinel, iter > 0 ? opt->trop_opt : TROPOPT_SAASTAMOINEN,
                     &dtrp, &vtrp);

        v[nv] = P - (r + dtr - CLIGHT * ss.dts[2 * i] + dion + dtrp);
        double* h = H + NX * nv;
        for (int j = 0; j < NX; j++) h[j] = j < 3 ? -e[j] : (j == 3 ? 1.0 : 0.0);
        const int frame = clock_frame(sys);
        if (frame > 0) {
            v[nv] -= x[3 + frame];
            h[3 + frame] = 1.0;
        }
        used_frame[frame] = 1;

        fit.vsat[i] = 1;
        fit.resp[i] = v[nv];
        (*ns)++;

        double smooth_factor = 1.0;
        if (opt->smoothing == SMOOTHING_CODE)
            smooth_factor = smoothed_code_var(smooth, opt, obs[i].rcv == OBS_RCV_BASE ? 1 : 0,
                                              sat - 1, 0);
        var[nv] = code_variance_sin(opt, sinel, sys) * smooth_factor + ss.var[i] + vmeas + vion + vtrp;

        trace_log(4, "sat=%2d azel=%5.1f %4.1f res=%7.3f sig=%5.3f\n", sat, azel[0] * R2D,
                  azel[1] * R2D, v[nv], std::sqrt(var[nv]));
        nv++;
    }
    // A clock frame without satellites is held at zero by a pseudo-row, so
    // that the system stays solvable for all parameters.
    for (int k = 0; k < 4; k++) {
        if (used_frame[k]) continue;
        v[nv] = 0.0;
        double* h = H + NX * nv;
        for (int j = 0; j < NX; j++) h[j] = j == 3 + k ? 1.0 : 0.0;
        var[nv] = PNTPOS_CLOCK_ROW_VAR;
        nv++;
    }
    return nv;
}

// Position fit: 1 with a solution that passed valsol, 0 otherwise. From
// sol's position and iteration 0, or with `from` at its parameters and
// iteration; `end` (optional) gets where the fit was last linearised.
int estpos(const satobs_t* obs, int n, const satstates& ss, const navdata_t* nav,
           const procopt_t* opt, const smoothstate_t* smooth, solrec_t* sol, fitrec& fit,
           char* msg, const pntpos_end_t* from = nullptr, pntpos_end_t* end = nullptr) {
    double x[NX] = {0.0}, dx[NX], Q[NX * NX];
    double v[MAX_ROWS], H[NX * MAX_ROWS], var[MAX_ROWS];
    int i = 0;
    if (from) {
        std::memcpy(x, from->x, sizeof x);
        i = from->iter;
    } else {
        for (int k = 0; k < 3; k++) x[k] = sol->pos_vel[k];
    }

    for (; i < PNTPOS_MAX_ITER; i++) {
        int ns = 0;
        if (end) {
            std::memcpy(end->x, x, sizeof x);
            end->iter = static_cast<uint8_t>(i);
        }
        const int nv = resprng(i, obs, n, ss, nav, x, opt, smooth, v, H, var, fit, &ns);
        if (nv < NX) {
            set_msg(msg, "lack of valid sats ns=%d", nv);
            return 0;
        }
        for (int j = 0; j < nv; j++) {
            const double sig = std::sqrt(var[j]);
            v[j] /= sig;
            for (int k = 0; k < NX; k++) H[k + j * NX] /= sig;
        }
        const int info = lsq_solve(H, v, NX, nv, dx, Q);
        if (info) {
            set_msg(msg, "lsq error info=%d", info);
            return 0;
        }
        for (int j = 0; j < NX; j++) x[j] += dx[j];

        if (vector_norm(dx, NX) < CONVERGED_POS) {
            sol->type = SOLCOORD_ECEF;
            sol->time = gnsstime_add(obs[0].time, -x[3] / CLIGHT);
            for (int k = 0; k < 4; k++) sol->clock[k] = x[3 + k] / CLIGHT;
            for (int k = 0; k < 6; k++) sol->pos_vel[k] = k < 3 ? x[k] : 0.0;
            sol->pos_cov[0] = static_cast<float>(Q[0]);
            sol->pos_cov[1] = static_cast<float>(Q[1 + NX]);
            sol->pos_cov[2] = static_cast<float>(Q[2 + 2 * NX]);
            sol->pos_cov[3] = static_cast<float>(Q[1]);           // xy
            sol->pos_cov[4] = static_cast<float>(Q[2 + NX]);      // yz
            sol->pos_cov[5] = static_cast<float>(Q[2 * NX]);      // zx
            sol->nsat = static_cast<uint8_t>(ns);
            sol->age = sol->ratio = 0.0f;

            const int stat = valsol(fit.azel, fit.vsat, n, opt, v, nv, msg);
            if (stat) sol->status = opt->ephemeris == EPHOPT_BROADCAST_SBAS ? SOLQ_SBAS : SOLQ_SINGLE;
            return stat;
        }
    }
    set_msg(msg, "iteration divergent i=%d", i);
    return 0;
}

// The records and states of an epoch but record i.
void leave_out(const satobs_t* obs, int n, const satstates& ss, int i, satobs_t* obs_e,
               satstates& ss_e) {
    int k = 0;
    for (int j = 0; j < n; j++) {
        if (j == i) continue;
        obs_e[k] = obs[j];
        std::memcpy(ss_e.rs + 6 * k, ss.rs + 6 * j, 6 * sizeof(double));
        std::memcpy(ss_e.dts + 2 * k, ss.dts + 2 * j, 2 * sizeof(double));
        ss_e.var[k] = ss.var[j];
        ss_e.svh[k] = ss.svh[j];
        k++;
    }
    ss_e.n = k;
}

// The fit without record i (fit_e, n - 1 records) as the epoch's fit; the
// record left out keeps its direction.
void take_excluded_fit(const fitrec& fit_e, int i, int n, fitrec& fit) {
    for (int j = 0, m = 0; j < n; j++) {
        if (j == i) {
            fit.vsat[j] = 0;
            fit.resp[j] = 0.0;
            continue;
        }
        fit.azel[2 * j] = fit_e.azel[2 * m];
        fit.azel[2 * j + 1] = fit_e.azel[2 * m + 1];
        fit.vsat[j] = fit_e.vsat[m];
        fit.resp[j] = fit_e.resp[m];
        m++;
    }
}

void trace_excluded(gnsstime_t time, int sat) {
    char tstr[40], id[8];
    gnsstime_text(time, tstr, 2);
    sat_to_id(sat, id);
    trace_log(2, "%s: %s excluded by raim\n", tstr + 11, id);
}

// Fault detection and exclusion: the best (lowest residual rms) solution
// that leaves one observation out. 1 when one was taken into sol and fit
// (and where its fit ended into `end`, optional).
int raim_fde(const satobs_t* obs, int n, const satstates& ss, const navdata_t* nav,
             const procopt_t* opt, const smoothstate_t* smooth, solrec_t* sol, fitrec& fit,
             char* msg, pntpos_end_t* end) {
    satobs_t obs_e[MAX_OBS];
    satstates ss_e;
    fitrec fit_e;
    double rms_best = PNTPOS_RAIM_MAX_RMS;
    int excluded = 0;
    pntpos_end_t end_e;

    for (int i = 0; i < n; i++) {
        leave_out(obs, n, ss, i, obs_e, ss_e);
        solrec_t sol_e = *sol;
        char msg_e[PNTPOS_MSG_SIZE] = "";
        if (!estpos(obs_e, n - 1, ss_e, nav, opt, smooth, &sol_e, fit_e, msg_e, nullptr, &end_e)) {
            trace_log(3, "raim_fde: exsat=%2d (%s)\n", obs[i].sat, msg_e);
            continue;
        }
        int nvsat = 0;
        double sum = 0.0;
        for (int j = 0; j < n - 1; j++) {
            if (!fit_e.vsat[j]) continue;
            sum += fit_e.resp[j] * fit_e.resp[j];
            nvsat++;
        }
        if (nvsat < MIN_RAIM_SATS) {
            trace_log(3, "raim_fde: exsat=%2d lack of satellites nvsat=%2d\n", obs[i].sat, nvsat);
            continue;
        }
        const double rms = std::sqrt(sum / nvsat);
        trace_log(3, "raim_fde: exsat=%2d rms=%8.3f\n", obs[i].sat, rms);
        if (rms > rms_best) continue;

        // Take this solution.
        take_excluded_fit(fit_e, i, n, fit);
        sol_e.event_time = sol->event_time;
        sol_e.mark_count = sol->mark_count;
        *sol = sol_e;
        if (msg) std::snprintf(msg, PNTPOS_MSG_SIZE, "%s", msg_e);
        rms_best = rms;
        excluded = obs[i].sat;
        if (end) {
            *end = end_e;
            end->excluded = static_cast<int16_t>(i);
        }
    }
    if (!excluded) return 0;
    trace_excluded(obs[0].time, excluded);
    return 1;
}

// The fit taken up where an earlier one on the same inputs ended (`from`,
// with the record it left out, if any): the solution that fit gave.
int estpos_again(const satobs_t* obs, int n, const satstates& ss, const navdata_t* nav,
                 const procopt_t* opt, const smoothstate_t* smooth, solrec_t* sol, fitrec& fit,
                 char* msg, const pntpos_end_t* from) {
    const int i = from->excluded;
    if (i < 0 || i >= n) return estpos(obs, n, ss, nav, opt, smooth, sol, fit, msg, from);
    satobs_t obs_e[MAX_OBS];
    satstates ss_e;
    fitrec fit_e;
    leave_out(obs, n, ss, i, obs_e, ss_e);
    solrec_t sol_e = *sol;
    char msg_e[PNTPOS_MSG_SIZE] = "";
    if (!estpos(obs_e, n - 1, ss_e, nav, opt, smooth, &sol_e, fit_e, msg_e, from)) return 0;
    take_excluded_fit(fit_e, i, n, fit);
    sol_e.event_time = sol->event_time;
    sol_e.mark_count = sol->mark_count;
    *sol = sol_e;
    if (msg) std::snprintf(msg, PNTPOS_MSG_SIZE, "%s", msg_e);
    trace_excluded(obs[0].time, obs[i].sat);
    return 1;
}

// A record the velocity fit uses: its index and line of sight (ECEF).
struct dopsat {
    int i;
    double e[3];
};

// The records used by the position fit with a Doppler measurement, a known
// wavelength and a satellite velocity, with their lines of sight from the
// receiver position rr: fixed over the velocity fit's iterations.
int doppler_sats(const satobs_t* obs, int n, const satstates& ss, const navdata_t* nav,
                 const double* rr, const fitrec& fit, dopsat* sats) {
    double pos[3];
    ecef_to_geodetic(rr, pos);
    int ns = 0;
    for (int i = 0; i < n; i++) {
        const int sat = obs[i].sat;
        if (!fit.vsat[i] || sat < 1 || sat > MAX_SAT) continue;
        const double lam = nav->lam[sat - 1][0];
        const double* rs = ss.rs + 6 * i;
        if (obs[i].D[0] == 0.0f || lam == 0.0 || vector_norm(rs + 3, 3) <= 0.0) continue;

        const double az = fit.azel[2 * i], el = fit.azel[2 * i + 1];
        const double a[3] = {std::sin(az) * std::cos(el), std::cos(az) * std::cos(el), std::sin(el)};
        sats[ns].i = i;
        enu_to_ecef_vec(pos, a, sats[ns].e);
        ns++;
    }
    return ns;
}

// Doppler residuals and design matrix (NX_VEL x nv) at the velocity and
// clock drift x for those records.
constexpr int NX_VEL = 4;
int resdop(const satobs_t* obs, const satstates& ss, const navdata_t* nav, const double* rr,
           const double* x, const dopsat* sats, int ns, double* v, double* H) {
    int nv = 0;
    for (int k = 0; k < ns; k++) {
        const int i = sats[k].i;
        const double* e = sats[k].e;
        const double lam = nav->lam[obs[i].sat - 1][0];
        const double* rs = ss.rs + 6 * i;
        double vs[3];
        for (int j = 0; j < 3; j++) vs[j] = rs[3 + j] - x[j];
        const double rate = vector_dot(vs, e, 3) +
                            OMEGA_BY_C * (rs[4] * rr[0] + rs[1] * x[0] - rs[3] * rr[1] - rs[0] * x[1]);
        v[nv] = -lam * obs[i].D[0] - (rate + x[3] - CLIGHT * ss.dts[2 * i + 1]);
        double* h = H + NX_VEL * nv;
        for (int j = 0; j < 3; j++) h[j] = -e[j];
        h[3] = 1.0;
        nv++;
    }
    return nv;
}

// Velocity from Doppler into sol->pos_vel[3..5]; left 0 without convergence.
void estvel(const satobs_t* obs, int n, const satstates& ss, const navdata_t* nav, solrec_t* sol,
            const fitrec& fit) {
    double x[NX_VEL] = {0.0}, dx[NX_VEL], Q[NX_VEL * NX_VEL];
    double v[MAX_OBS], H[NX_VEL * MAX_OBS];
    dopsat sats[MAX_OBS];
    const int ns = doppler_sats(obs, n, ss, nav, sol->pos_vel, fit, sats);
    for (int i = 0; i < PNTPOS_MAX_ITER; i++) {
        const int nv = resdop(obs, ss, nav, sol->pos_vel, x, sats, ns, v, H);
        if (nv < NX_VEL) break;
        if (lsq_solve(H, v, NX_VEL, nv, dx, Q)) break;
        for (int j = 0; j < NX_VEL; j++) x[j] += dx[j];
        if (vector_norm(dx, NX_VEL) < CONVERGED_VEL) {
            for (int j = 0; j < 3; j++) sol->pos_vel[3 + j] = x[j];
            break;
        }
    }
}

}  // namespace

double chisqr_upper(int dof) {
    if (dof < 1) dof = 1;
    if (dof > CHISQR_MAX_DOF) dof = CHISQR_MAX_DOF;
    return CHISQR_TABLE[dof - 1];
}

double group_delay_m(int sat, const navdata_t* nav) {
    if (!nav || !nav->eph) return 0.0;
    for (int i = 0; i < nav->n; i++) {
        if (nav->eph[i].sat == sat) return nav->eph[i].tgd[0] * CLIGHT;
    }
    return 0.0;
}

double code_variance(const procopt_t* opt, double el, int sys) {
    return code_variance_sin(opt, std::sin(el), sys);
}

double corrected_pseudorange(const satobs_t* obs, const navdata_t* nav, const smoothstate_t* smooth,
                             double el, int iter, const procopt_t* opt, double* var) {
    if (var) *var = PNTPOS_CODE_BIAS_VAR;
    const int sat = obs->sat;
    const int sys = sat_to_system(sat, nullptr);
    if (!sys) return 0.0;
    const double lam1 = nav->lam[sat - 1][0];
    if (lam1 == 0.0) return 0.0;
    // Second frequency: L5/E5a for Galileo and SBAS, L2 otherwise.
    const int f2 = (sys == SYS_GAL || sys == SYS_SBS) ? 2 : 1;
    const double lam2 = nav->lam[sat - 1][f2];
    if (lam2 == 0.0) return 0.0;
    const bool iono_free = opt->iono_opt == IONOOPT_IONO_FREE;

    if (iter > 0) {
        if (snr_masked(0, 0, el, obs->snr[0] * 0.25, &opt->snr_mask)) {
            trace_log(4, "snr mask: sat=%2d el=%.1f snr=%.1f\n", sat, el * R2D, obs->snr[0] * 0.25);
            return 0.0;
        }
        if (iono_free && snr_masked(0, f2, el, obs->snr[f2] * 0.25, &opt->snr_mask)) return 0.0;
    }
    const double gamma = (lam2 / lam1) * (lam2 / lam1);

    double P1 = obs->P[0], P2 = obs->P[f2];
    if (opt->smoothing == SMOOTHING_CODE && smooth) {
        const int r = obs->rcv == OBS_RCV_BASE ? 1 : 0;
        P1 = smooth->smoothed[r][sat - 1][0];
        P2 = smooth->smoothed[r][sat - 1][f2];
    }
    double P1_P2 = nav->cbias[sat - 1][0];
    const double P1_C1 = nav->cbias[sat - 1][1];
    const double P2_C2 = nav->cbias[sat - 1][2];
    if (P1_P2 == 0.0 && (sys & (SYS_GPS | SYS_GAL | SYS_QZS)))
        P1_P2 = (1.0 - gamma) * group_delay_m(sat, nav);

    double PC;
    if (iono_free) {
        if (P1 == 0.0 || P2 == 0.0) return 0.0;
        if (obs->code[0] == CODE_L1C) P1 += P1_C1;
        if (obs->code[f2] == CODE_L2C) P2 += P2_C2;
        PC = (gamma * P1 - P2) / (gamma - 1.0);
    } else {
        if (P1 == 0.0) return 0.0;
        if (obs->code[0] == CODE_L1C) P1 += P1_C1;
        PC = P1 - P1_P2 / (1.0 - gamma);
    }
    if (opt->ephemeris == EPHOPT_BROADCAST_SBAS) PC -= P1_C1;
    return PC;
}

int ionocorr(gnsstime_t time, const navdata_t* nav, int sat, const double* pos,
             const double* azel, int ionoopt, double* ion, double* var) {
    trace_log(4, "ionocorr: opt=%d sat=%2d pos=%.3f %.3f azel=%.3f %.3f\n", ionoopt, sat,
              pos[0] * R2D, pos[1] * R2D, azel[0] * R2D, azel[1] * R2D);
    *ion = 0.0;
    *var = 0.0;
    switch (ionoopt) {
    case IONOOPT_BROADCAST:
        *ion = iono_klobuchar(time, nav->ion_gps, pos, azel);
        *var = (0.5 * *ion) * (0.5 * *ion);
        return 1;
    case IONOOPT_SBAS:
        return sbsioncorr(time, nav, pos, azel, ion, var);
    case IONOOPT_IONEX_TEC:
        return iontec(time, nav, pos, azel, IONEX_OPT_ROTATE, ion, var);
    case IONOOPT_LEX:
        return lexioncorr(time, nav, pos, azel, ion, var);
    case IONOOPT_QZS:
        if (vector_norm(nav->ion_qzs, 8) > 0.0) {
            *ion = iono_klobuchar(time, nav->ion_qzs, pos, azel);
            *var = (0.5 * *ion) * (0.5 * *ion);
            return 1;
        }
        break;
    default:
        break;
    }
    *var = ionoopt == IONOOPT_OFF ? PNTPOS_IONO_OFF_VAR : 0.0;
    return 1;
}

int tropcorr(gnsstime_t time, const navdata_t* nav, const double* pos, const double* azel,
             int tropopt, double* trp, double* var) {
    return tropcorr_sin(time, nav, pos, azel, std::sin(azel[1]), tropopt, trp, var);
}

int valsol(const double* azel, const int* vsat, int n, const procopt_t* opt, const double* v,
           int nv, char* msg) {
    if (nv > NX) {
        const double vv = vector_dot(v, v, nv);
        const double cs = chisqr_upper(nv - NX);
        if (vv > cs) {
            set_msg(msg, "chi-square error nv=%d vv=%.1f cs=%.1f", nv, vv, cs);
            return 0;
        }
    }
    double azels[2 * MAX_OBS], dop[4];
    int ns = 0;
    for (int i = 0; i < n && i < MAX_OBS; i++) {
        if (!vsat[i]) continue;
        azels[2 * ns] = azel[2 * i];
        azels[2 * ns + 1] = azel[2 * i + 1];
        ns++;
    }
    compute_dops(ns, azels, opt->elevation_mask, dop);
    if (dop[0] <= 0.0 || dop[0] > opt->max_gdop) {
        set_msg(msg, "gdop error nv=%d gdop=%.1f", nv, dop[0]);
        return 0;
    }
    return 1;
}

int pntpos(const satobs_t* obs, int n, const navdata_t* nav, const smoothstate_t* smooth,
           const procopt_t* opt, solrec_t* sol, double* azel, satstate_t* ssat, char* msg) {
    return pntpos_from(obs, n, nav, smooth, opt, sol, azel, ssat, msg, nullptr, nullptr, nullptr);
}

int pntpos_from(const satobs_t* obs, int n, const navdata_t* nav, const smoothstate_t* smooth,
                const procopt_t* opt, solrec_t* sol, double* azel, satstate_t* ssat, char* msg,
                const pntpos_end_t* from, pntpos_end_t* end, const pntpos_states_t* states) {
    if (end) end->valid = 0;
    if (msg) msg[0] = '\0';
    if (!sol) return 0;
    sol->status = SOLQ_NONE;
    if (!obs || n <= 0) {
        set_msg(msg, "no observation data");
        return 0;
    }
    if (!nav || !opt) {
        set_msg(msg, "no navigation data or options");
        return 0;
    }
    if (n > MAX_OBS) {
        trace_log(2, "pntpos: %d observations, only the first %d used\n", n, MAX_OBS);
        n = MAX_OBS;
    }
    if (from && (!from->valid || from->records != n)) from = nullptr;

    // Relative and precise-point modes take the standard models for their
    // first position.
    procopt_t popt = *opt;
    if (popt.mode != POSMODE_SINGLE) {
        popt.iono_opt = IONOOPT_BROADCAST;
        popt.trop_opt = TROPOPT_SAASTAMOINEN;
    }

    sol->time = obs[0].time;
    sol->event_time = obs[0].event_time;
    sol->mark_count = obs[0].mark_count;
    trace_log_time(3, obs[0].time, "pntpos  : n=%d\n", n);

    satstates own;
    if (!states || states->n != n) {
        satposs(obs[0].time, obs, n, nav, popt.ephemeris, own.rs, own.dts, own.var, own.svh);
        own.n = n;
        states = &own;
    }
    const satstates& ss = *states;

    fitrec fit;
    // A fit taken up on other inputs than its own may not come back valid:
    // the epoch is then solved as any other.
    int stat = from ? estpos_again(obs, n, ss, nav, &popt, smooth, sol, fit, msg, from) : 0;
    if (stat) {
        estvel(obs, n, ss, nav, sol, fit);
    } else {
        if (msg) msg[0] = '\0';
        pntpos_end_t fit_end;
        fit_end.excluded = -1;
        stat = estpos(obs, n, ss, nav, &popt, smooth, sol, fit, msg, nullptr, &fit_end);
        if (stat) {
            estvel(obs, n, ss, nav, sol, fit);
        } else if (n >= MIN_RAIM_OBS && opt->pos_opt[POSOPT_RAIM_FDE]) {
            stat = raim_fde(obs, n, ss, nav, &popt, smooth, sol, fit, msg, &fit_end);
            if (stat) estvel(obs, n, ss, nav, sol, fit);
        }
        if (end && stat) {
            *end = fit_end;
            end->records = static_cast<int16_t>(n);
            end->valid = 1;
        }
    }

    if (azel) std::memcpy(azel, fit.azel, 2 * n * sizeof(double));
    if (ssat) {
        for (int i = 0; i < MAX_SAT; i++) {
            satstate_t& s = ssat[i];
            s.sol_valid = 0;
            s.azimuth = s.elevation = 0.0;
            s.code_resid[0] = 0.0;
            s.phase_resid[0] = 0.0;
            s.snr = 0;
        }
        for (int i = 0; i < n; i++) {
            const int sat = obs[i].sat;
            if (sat < 1 || sat > MAX_SAT) continue;
            satstate_t& s = ssat[sat - 1];
            s.azimuth = fit.azel[2 * i];
            s.elevation = fit.azel[2 * i + 1];
            s.snr = obs[i].snr[0];
            if (!fit.vsat[i]) continue;
            s.sol_valid = 1;
            s.code_resid[0] = fit.resp[i];
        }
        fill_sol_satinfo(sol, ssat, obs, n, fit.vsat);
    }
    return stat;
}
