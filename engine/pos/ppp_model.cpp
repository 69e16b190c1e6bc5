// Measurement model of the precise point positioning filter: ppp_residuals
// forms each satellite's undifferenced phase and code residuals at the given
// states, from phases and codes corrected for antennas and carrier wind-up
// (nominal yaw attitude) with the modelled troposphere and ionosphere, with
// their design rows and variances. Before the update it drops observations
// beyond the innovation limit; after it, it excludes the worst residual
// beyond OUTLIER_SIGMA sigma and says the fit failed. The wind-up is
// unwrapped against the satellite's value of the epoch before, kept in its
// sat_state entry (ppp_value). The eclipse test pppos may apply is here too.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/gnsstime.h"
#include "common/observations.h"
#include "common/satellites.h"
#include "common/trace.h"
#include "geo/antenna.h"
#include "geo/atmosphere.h"
#include "geo/constants.h"
#include "geo/coordinates.h"
#include "geo/station.h"
#include "math/matrix.h"
#include "nav/ionex.h"
#include "nav/navdata.h"
#include "nav/sbas.h"
#include "nav/sbas_trop.h"
#include "pos/ppp.h"
#include "pos/rtkctrl.h"

namespace {

constexpr double SAAS_HUMIDITY = 0.7;       // relative humidity of the Saastamoinen model
// The model variances below are added to the measurement variance in ppp_residuals, so a rougher
// model lowers the weight of every signal it corrects: 0.09 m^2 is a sigma of 0.3 m, 1e-4 m^2 one
// of 0.01 m.
constexpr double VAR_SAAS = 0.09;           // m^2: Saastamoinen delay
constexpr double VAR_TROP_EST = 1e-4;       // m^2: estimated troposphere model
constexpr double VAR_GLO_CODE = 0.36;       // m^2: added to GLONASS pseudoranges
constexpr double OUTLIER_SIGMA = 4.0;       // post-fit residual beyond this many sigma
// These factors scale the standard deviation, not the variance: 3.0 makes a variance 9 times
// larger. They multiply with each other and with the code/phase ratio in ppp_obs_variance.
constexpr double FACTOR_GLO = 1.5;          // error factors of the systems
constexpr double FACTOR_SBS = 3.0;
constexpr double FACTOR_L5 = 10.0;          // GPS and QZSS third slot
constexpr double FACTOR_IFLC = 3.0;         // iono-free combination

// Satellite numbers start at 1 while the per-satellite tables are indexed with sat - 1, so this
// test has to come before any such access.
bool valid_sat(int sat) { return sat >= 1 && sat <= RTK_MAX_SAT; }

// Result is the k of ppp_ic. Systems without a case share slot 0, so their clock is the same state
// as that of GPS.
int clock_slot(int sys) {
    switch (sys) {
        case SYS_GLO: return 1;
        case SYS_GAL: return 2;
        case SYS_CMP: return 3;
        default: return 0;
    }
}

// Earth-rotation values at a GPS time (zeros without a table).
void erp_values(const navdata_t* nav, gnsstime_t time, double* erpv) {
    erpv[0] = erpv[1] = erpv[2] = erpv[3] = 0.0;
    if (nav) geterp(&nav->erp, time, erpv);
}

// Code of the observation slot as text ("" for none).
const char* code_text(const satobs_t* obs, int slot) {
    int freq = 0;
    return obscode_to_text(obs->code[slot], &freq);
}

}  // namespace

// ---------------------------------------------------------------- corrections

void ppp_corrected_meas(const satobs_t* obs, const navdata_t* nav, const double* azel,
                        const procopt_t* opt, const double* dantr, const double* dants,
                        double phw, double* L, double* P, double* Lc, double* Pc) {
    // Zero marks a missing value for the callers, so the outputs are cleared before any early
    // return.
    for (int i = 0; i < NAV_FREQ_SLOTS; i++) L[i] = P[i] = 0.0;
    *Lc = *Pc = 0.0;
    const int sat = obs->sat;
    if (!valid_sat(sat)) return;
    const double* lam = nav->lam[sat - 1];
    for (int i = 0; i < NAV_FREQ_SLOTS; i++) {
        // A slot needs wavelength, phase and code together; with only one of phase and code
        // present, both stay 0.
        if (lam[i] == 0.0 || obs->L[i] == 0.0 || obs->P[i] == 0.0) continue;
        // The stored SNR counts in steps of 0.25, so a raw 160 is compared with the mask as 40.
        if (snr_masked(0, 0, azel[1], obs->snr[i] * 0.25, &opt->snr_mask)) continue;
        // The phase is turned from cycles into metres first. The wind-up is in cycles as well, so
        // it scales with the wavelength of each slot; it affects the carrier only, which is why
        // the code line has no such term.
        L[i] = obs->L[i] * lam[i] - dants[i] - dantr[i] - phw * lam[i];
        P[i] = obs->P[i] - dants[i] - dantr[i];
        const char* code = code_text(obs, i);
        // The bias is chosen by the tracked code, not by the slot number. Codes that match neither
        // group are used without a satellite bias.
        if (!std::strcmp(code, "1C")) {
            P[i] += nav->cbias[sat - 1][1];
        } else if (!std::strcmp(code, "2C") || !std::strcmp(code, "2S") || !std::strcmp(code, "2L") ||
                   !std::strcmp(code, "2X")) {
            P[i] += nav->cbias[sat - 1][2];
        }
    }
    const int f2 = ppp_second_slot(sat_to_system(sat, nullptr));
    const double l1 = lam[0], l2 = lam[f2];
    // Leaves Lc and Pc at 0 when either wavelength is missing, while the single-slot values above
    // stay usable.
    if (l1 == 0.0 || l2 == 0.0) return;
    // The weights add up to 1, so range and clocks pass unchanged, and c1 * l1^2 + c2 * l2^2 = 0,
    // so a delay growing with the wavelength squared cancels. For GPS L1/L2 (0.1903 m and 0.2442
    // m) c1 is about 2.546 and c2 about -1.546.
    const double c1 = l2 * l2 / (l2 * l2 - l1 * l1);
    const double c2 = -l1 * l1 / (l2 * l2 - l1 * l1);
    if (L[0] != 0.0 && L[f2] != 0.0) *Lc = c1 * L[0] + c2 * L[f2];
    if (P[0] != 0.0 && P[f2] != 0.0) *Pc = c1 * P[0] + c2 * P[f2];
}

int ppp_iono_model(gnsstime_t time, const double* pos, const double* azel, const procopt_t* opt,
                   int sat, const double* x, const navdata_t* nav, double* dion, double* var) {
    *dion = *var = 0.0;
    // The return value tells a delay of 0 from no model: on 0 ppp_residuals skips the satellite
    // for this call, without setting exc.
    switch (opt->iono_opt) {
        // Half of the delay is taken as its sigma: 4 m of delay gives a variance of 4 m^2.
        case IONOOPT_BROADCAST:
            *dion = iono_klobuchar(time, nav->ion_gps, pos, azel);
            *var = (0.5 * *dion) * (0.5 * *dion);
            return 1;
        case IONOOPT_SBAS:
            return sbsioncorr(time, nav, pos, azel, dion, var) ? 1 : 0;
        // The combination has already removed the delay, so 0 with variance 0 is a valid answer
        // here, not a failure.
        case IONOOPT_IONO_FREE:
            return 1;
        // The variance stays 0 because the uncertainty of an estimated delay is carried by the
        // filter covariance. A state of 0 is returned as it is; ppp_residuals checks for it.
        case IONOOPT_ESTIMATE:
            *dion = x[ppp_ii(opt, sat)];
            return 1;
        case IONOOPT_IONEX_TEC:
            return iontec(time, nav, pos, azel, IONEX_OPT_ROTATE, dion, var) ? 1 : 0;
        default:
            return 0;
    }
}

// Splits the zenith delay into a hydrostatic part, modelled from the position, and the rest,
// ztd[0] - zhd, each with its own mapping factor. With ztd 2.4 m, zhd 2.3 m and both factors 2,
// the slant delay is 2 * 2.3 + 2 * 0.1 = 4.8 m.
double ppp_trop_zenith_model(gnsstime_t time, const double* pos, const double* azel,
                             const double* ztd, double* dtdx, double* var) {
    const double zazel[2] = {0.0, PI / 2.0};
    // Zero humidity at 90 degrees elevation leaves just the dry zenith delay.
    const double zhd = tropo_saastamoinen(time, pos, zazel, 0.0);
    double m_w = 0.0;
    const double m_h = tropmapf(time, pos, azel, &m_w);
    dtdx[1] = dtdx[2] = 0.0;
    // The cotangent is undefined at zero elevation; there the gradient terms and their partials
    // stay 0.
    if (azel[1] > 0.0) {
        const double cotz = 1.0 / std::tan(azel[1]);
        // Both gradient factors must be formed from the plain wet mapping, before m_w is enlarged
        // by the gradients.
        const double grad_n = m_w * cotz * std::cos(azel[0]);
        const double grad_e = m_w * cotz * std::sin(azel[0]);
        m_w += grad_n * ztd[1] + grad_e * ztd[2];
        // The gradients act through the wet mapping, so their partials are proportional to the wet
        // zenith delay and vanish when ztd[0] equals zhd.
        dtdx[1] = grad_n * (ztd[0] - zhd);
        dtdx[2] = grad_e * (ztd[0] - zhd);
    }
    // Taken after the gradient terms were added, since the returned delay depends on ztd[0]
    // through the complete m_w.
    dtdx[0] = m_w;
    *var = VAR_TROP_EST;
    return m_h * zhd + m_w * (ztd[0] - zhd);
}

int ppp_trop_model(gnsstime_t time, const double* pos, const double* azel, const procopt_t* opt,
                   const double* x, double* dtdx, double* dtrp, double* var) {
    dtdx[0] = dtdx[1] = dtdx[2] = 0.0;
    *dtrp = *var = 0.0;
    switch (opt->trop_opt) {
        case TROPOPT_SAASTAMOINEN:
            *dtrp = tropo_saastamoinen(time, pos, azel, SAAS_HUMIDITY);
            *var = VAR_SAAS;
            return 1;
        case TROPOPT_SBAS:
            *dtrp = sbstropcorr(time, pos, azel, var);
            return 1;
        case TROPOPT_EST_ZTD:
        case TROPOPT_EST_ZTD_GRAD: {
            const int it = ppp_it(opt);
            // With the zenith delay alone there are no gradient states: x[it + 1] and x[it + 2]
            // would belong to the next blocks of the state vector, so zeros are passed instead.
            const double ztd[3] = {x[it], opt->trop_opt == TROPOPT_EST_ZTD_GRAD ? x[it + 1] : 0.0,
                                   opt->trop_opt == TROPOPT_EST_ZTD_GRAD ? x[it + 2] : 0.0};
            *dtrp = ppp_trop_zenith_model(time, pos, azel, ztd, dtdx, var);
            return 1;
        }
        default:
            return 0;
    }
}

// The sigma has a constant part and a part growing with 1 / sin(el), added as squares; el must be
// above 0. For a GPS iono-free phase with err[1] = err[2] = 0.003 m at 30 degrees, fact is 3, a =
// 0.009, b = 0.018 and the variance 4.05e-4 m^2, a sigma of about 0.02 m.
double ppp_obs_variance(int sat, int sys, double el, int freq, int type, const procopt_t* opt) {
    (void)sat;
    double fact = 1.0;
    // The phase is the reference with factor 1. Slots 1 and 2 share the second code ratio.
    if (type == 1) fact = freq == 0 ? opt->err_ratio[0] : opt->err_ratio[1];
    if (sys == SYS_GLO) {
        fact *= FACTOR_GLO;
    } else if (sys == SYS_SBS) {
        fact *= FACTOR_SBS;
    } else if ((sys == SYS_GPS || sys == SYS_QZS) && freq == 2) {
        fact *= FACTOR_L5;
    }
    if (opt->iono_opt == IONOOPT_IONO_FREE) fact *= FACTOR_IFLC;
    const double a = fact * opt->err[1];
    const double b = fact * opt->err[2] / std::sin(el);
    return a * a + b * b;
}

// ---------------------------------------------------------------- satellites

void ppp_sat_antenna_pcv(const double* rs, const double* rr, const antpcv_t* pcv, double* dant) {
    // The zeros stay as the correction when one of the directions cannot be formed.
    dant[0] = dant[1] = dant[2] = 0.0;
    double ru[3], rz[3], eu[3], ez[3];
    for (int i = 0; i < 3; i++) {
        // The nadir angle lies at the satellite, between the direction to the receiver and the
        // direction to the earth's centre.
        ru[i] = rr[i] - rs[i];
        rz[i] = -rs[i];
    }
    if (!vector_unit(ru, eu) || !vector_unit(rz, ez)) return;
    // Rounding can push the product of two unit vectors just past 1, where acos gives NaN; the
    // clamp here and in the functions below prevents that.
    const double cosa = std::clamp(vector_dot(eu, ez, 3), -1.0, 1.0);
    antmodel_s(pcv, std::acos(cosa), dant);
}

void testeclipse(const satobs_t* obs, int n, const navdata_t* nav, double* rs) {
    trace_log(3, "testeclipse:\n");
    if (!obs || n <= 0 || !rs) return;
    double erpv[4], rsun[3], esun[3];
    erp_values(nav, obs[0].time, erpv);
    sunmoonpos(gnsstime_gps_to_utc(obs[0].time), erpv, rsun, nullptr, nullptr);
    if (!vector_unit(rsun, esun)) return;
    for (int i = 0; i < n; i++) {
        const int sat = obs[i].sat;
        if (!valid_sat(sat)) continue;
        const char* type = nav->pcvs[sat - 1].type;
        const double r = vector_norm(rs + 6 * i, 3);
        // A satellite without a position cannot be tested, and r is the divisor below.
        if (r <= 0.0) continue;
        // An empty type goes on to the shadow test along with Block IIA; a known type of another
        // kind is left alone.
        if (type[0] && !std::strstr(type, "BLOCK IIA")) continue;
        const double cosa = std::clamp(vector_dot(rs + 6 * i, esun, 3) / r, -1.0, 1.0);
        const double ang = std::acos(cosa);
        // The shadow is a cylinder of the earth's radius pointing away from the sun. A satellite
        // is inside when it is on the night side and at most WGS84_A from the axis: at r = 26560
        // km that is within about 13.9 degrees of the point opposite the sun.
        if (ang < PI / 2.0 || r * std::sin(ang) > WGS84_A) continue;
        if (trace_enabled(3)) {
            char t[40];
            trace_log(3, "eclipsing sat excluded %s sat=%2d\n", gnsstime_text(obs[0].time, t, 0), sat);
        }
        // Only the position is cleared; the velocity in the other three elements remains.
        rs[6 * i] = rs[6 * i + 1] = rs[6 * i + 2] = 0.0;
    }
}

double ppp_yaw_angle(double beta, double mu) {
    // With both angles at zero the arguments of atan2 vanish and rounding would decide the
    // direction, so the yaw is fixed at PI. A regular case: beta 30 degrees and mu 90 degrees give
    // -30 + 180 = 150 degrees.
    if (std::fabs(beta) < 1e-12 && std::fabs(mu) < 1e-12) return PI;
    return std::atan2(-std::tan(beta), std::sin(mu)) + PI;
}

int ppp_sat_attitude(const double* rs, const double* rsun, double* exs, double* eys) {
    // Inertial velocity: earth-fixed velocity plus the rotation of the frame.
    const double vi[3] = {rs[3] - OMEGA_EARTH * rs[1], rs[4] + OMEGA_EARTH * rs[0], rs[5]};
    double n[3], p[3], es[3], esun[3], en[3], ep[3], ex[3];
    // The orbit normal needs the inertial velocity; with the earth-fixed one the plane would be
    // tilted. The vector p lies in the orbit plane at right angles to the sun and serves as the
    // origin for the orbit angle.
    vector_cross(rs, vi, n);
    vector_cross(rsun, n, p);
    if (!vector_unit(rs, es) || !vector_unit(rsun, esun) || !vector_unit(n, en) || !vector_unit(p, ep)) return 0;
    const double beta = PI / 2.0 - std::acos(std::clamp(vector_dot(esun, en, 3), -1.0, 1.0));
    const double E = std::acos(std::clamp(vector_dot(es, ep, 3), -1.0, 1.0));
    // E is measured from p, and the side of the earth decides its sign. At midnight E is 90
    // degrees on the side away from the sun, so mu is 0; at noon it is 90 + 90 = 180 degrees,
    // wrapped to -180 below.
    double mu = PI / 2.0 + (vector_dot(es, esun, 3) <= 0.0 ? -E : E);
    if (mu < -PI / 2.0) {
        mu += 2.0 * PI;
    } else if (mu >= PI / 2.0) {
        mu -= 2.0 * PI;
    }
    const double yaw = ppp_yaw_angle(beta, mu);
    // Completes the orbital frame with the axis along the motion; the yaw then turns both body
    // axes about the radial direction, which keeps them perpendicular to each other.
    vector_cross(en, es, ex);
    const double cosy = std::cos(yaw), siny = std::sin(yaw);
    for (int i = 0; i < 3; i++) {
        exs[i] = -siny * en[i] + cosy * ex[i];
        eys[i] = -cosy * en[i] - siny * ex[i];
    }
    return 1;
}

// phw is both input and output: it must hold the previous value of the same satellite, and it is
// left untouched on failure. Calling again with the same geometry gives the same value, so the
// iterations of an epoch do not accumulate turns.
int ppp_phase_windup(const double* rs, const double* rr, const double* pos, const double* rsun,
                     double* phw) {
    double exs[3], eys[3];
    if (!ppp_sat_attitude(rs, rsun, exs, eys)) return 0;
    double r[3], ek[3];
    for (int i = 0; i < 3; i++) r[i] = rr[i] - rs[i];
    if (!vector_unit(r, ek)) return 0;
    // Receiver axes: north and west of the local frame.
    double E[9], exr[3], eyr[3];
    enu_matrix(pos, E);
    for (int i = 0; i < 3; i++) {
        // The matrix is stored by columns: component i of east is at 3 * i, of north at 1 + 3 * i.
        exr[i] = E[1 + 3 * i];
        eyr[i] = -E[3 * i];
    }
    double eks[3], ekr[3], ds[3], dr[3], drs[3];
    vector_cross(ek, eys, eks);
    vector_cross(ek, eyr, ekr);
    const double dks = vector_dot(ek, exs, 3), dkr = vector_dot(ek, exr, 3);
    for (int i = 0; i < 3; i++) {
        // Effective dipoles of the two antennas, without their part along the line of sight. The
        // cross term has opposite signs for satellite and receiver.
        ds[i] = exs[i] - ek[i] * dks - eks[i];
        dr[i] = exr[i] - ek[i] * dkr + ekr[i];
    }
    const double nds = vector_norm(ds, 3), ndr = vector_norm(dr, 3);
    if (nds <= 0.0 || ndr <= 0.0) return 0;
    const double cosp = std::clamp(vector_dot(ds, dr, 3) / (nds * ndr), -1.0, 1.0);
    // acos gives only the size, 0 to 0.5 cycle; the sense of rotation about the line of sight sets
    // the sign, and the unwrapping below adds whole cycles to come nearest the previous value.
    // Previous 1.4 with ph -0.45 gives floor(2.35) - 0.45 = 1.55. This holds while the change
    // between calls stays below half a cycle.
    double ph = std::acos(cosp) / (2.0 * PI);
    vector_cross(ds, dr, drs);
    if (vector_dot(ek, drs, 3) < 0.0) ph = -ph;
    *phw = std::floor(*phw - ph + 0.5) + ph;
    return 1;
}

// ---------------------------------------------------------------- residuals

int ppp_residuals(int post, const satobs_t* obs, int n, const double* rs, const double* dts,
                  const double* vare, const int* svh, const double* dr, int* exc,
                  const navdata_t* nav, const double* x, rtkctrl_t* rtk, double* v, double* H,
                  double* R, double* azel) {
    const procopt_t* opt = &rtk->opt;
    const int nx = rtk->nx;
    const bool iono_free = opt->iono_opt == IONOOPT_IONO_FREE;
    const int nsets = ppp_nb_sets(opt);
    const int nobs = std::clamp(n, 0, PPP_MAX_OBS);
    const gnsstime_t time = nobs > 0 ? obs[0].time : rtk->sol.time;
    char tstr[40] = "";
    if (trace_enabled(2)) gnsstime_text(time, tstr, 2);

    // Cleared for all satellites, not just the observed ones, so the flags describe the latest
    // call alone.
    for (satstate_t& s : rtk->sat_state)
        for (int f = 0; f < RTK_NUM_FREQ; f++) s.valid[f] = 0;

    double rr[3], pos[3], erpv[4];
    for (int i = 0; i < 3; i++) rr[i] = x[i] + dr[i];
    ecef_to_geodetic(rr, pos);
    erp_values(nav, time, erpv);
    // The sun of the epoch, for the wind-up of every satellite.
    const bool windup = opt->pos_opt[POSOPT_PHASE_WINDUP] != 0;
    double rsun[3] = {0.0, 0.0, 0.0};
    if (windup) sunmoonpos(gnsstime_gps_to_utc(time), erpv, rsun, nullptr, nullptr);

    // Variances are collected here because R is nv by nv and its layout is unknown until nv is
    // final. The clamp of nobs and the limit of three bias sets keep nv within the size.
    static thread_local double Rdiag[2 * RTK_NUM_FREQ * PPP_MAX_OBS];
    int nv = 0;
    int worst_obs = -1, worst_freq = 0, worst_type = 0;
    double worst = 0.0, worst_res = 0.0;

    for (int i = 0; i < nobs; i++) {
        const int sat = obs[i].sat;
        // exc carries over between the calls of an epoch, so a record once excluded stays out of
        // later iterations.
        if (!valid_sat(sat) || exc[i]) continue;
        satstate_t& ss = rtk->sat_state[sat - 1];
        const double* lam = nav->lam[sat - 1];
        if (lam[0] == 0.0) continue;

        double e[3];
        const double r = geo_range(rs + 6 * i, rr, e);
        const double el = r > 0.0 ? azimuth_elevation(pos, e, azel + 2 * i) : 0.0;
        const int sys = sat_to_system(sat, nullptr);
        // These failures exclude the record for the epoch, whereas a missing wavelength or model
        // merely skips it in this call. The r test comes first since azel is not written without a
        // valid range.
        if (r <= 0.0 || el < opt->elevation_mask || !sys || !ss.sol_valid ||
            sat_unusable(sat, vare[i], svh[i], opt)) {
            exc[i] = 1;
            continue;
        }
        const double* ae = azel + 2 * i;

        double dtdx[3], dtrp, vart, dion, vari;
        if (!ppp_trop_model(time, pos, ae, opt, x, dtdx, &dtrp, &vart)) continue;
        if (!ppp_iono_model(time, pos, ae, opt, sat, x, nav, &dion, &vari)) continue;

        double dants[NAV_FREQ_SLOTS] = {0.0, 0.0, 0.0}, dantr[NAV_FREQ_SLOTS] = {0.0, 0.0, 0.0};
        if (opt->pos_opt[POSOPT_SAT_ANTENNA]) ppp_sat_antenna_pcv(rs + 6 * i, rr, nav->pcvs + sat - 1, dants);
        antmodel(&opt->rcv_pcv[0], opt->ant_delta[0], ae, opt->pos_opt[POSOPT_RCV_ANTENNA], dantr);

        // ss.ppp_value: the wind-up of the epoch before, carried (cycles).
        if (windup && !ppp_phase_windup(rs + 6 * i, rr, pos, rsun, &ss.ppp_value)) continue;

        double L[NAV_FREQ_SLOTS], P[NAV_FREQ_SLOTS], Lc, Pc;
        ppp_corrected_meas(obs + i, nav, ae, opt, dantr, dants, ss.ppp_value, L, P, &Lc, &Pc);

        const double mapf = iono_slant_factor(pos, ae);
        const int ic = ppp_ic(opt, clock_slot(sys));
        // j runs through phase and code of slot 0, then of slot 1, and so on. The iono-free
        // combination has one set, so f stays 0 there.
        for (int j = 0; j < 2 * nsets; j++) {
            const int f = j / 2;
            const int type = j % 2;  // 0 phase, 1 code
            const double y = iono_free ? (type ? Pc : Lc) : (type ? P[f] : L[f]);
            if (y == 0.0) continue;

            // The row is filled before the measurement is accepted. A later continue leaves nv
            // unchanged, so the next measurement reuses the row, which is why it is zeroed first.
            double* Hi = H ? H + static_cast<size_t>(nv) * nx : nullptr;
            if (Hi) {
                std::fill(Hi, Hi + nx, 0.0);
                for (int k = 0; k < 3; k++) Hi[k] = -e[k];
                Hi[ic] = 1.0;
                if (opt->trop_opt == TROPOPT_EST_ZTD || opt->trop_opt == TROPOPT_EST_ZTD_GRAD) {
                    const int it = ppp_it(opt);
                    Hi[it] = dtdx[0];
                    if (opt->trop_opt == TROPOPT_EST_ZTD_GRAD) {
                        Hi[it + 1] = dtdx[1];
                        Hi[it + 2] = dtdx[2];
                    }
                }
            }
            double bias_code = 0.0;
            // Applied to phase and code of slot 1 alike, with a separate entry for GLONASS.
            if (!iono_free && f == 1) bias_code = -nav->rbias[0][sys == SYS_GLO ? 1 : 0][0];

            const double lr = lam[f] / lam[0];
            // The delay grows with the wavelength squared and has opposite signs on code and
            // phase. For GPS L2 the ratio squared is (77/60)^2, about 1.647.
            const double C = lr * lr * mapf * (type == 1 ? 1.0 : -1.0);
            if (opt->iono_opt == IONOOPT_ESTIMATE) {
                const int ii = ppp_ii(opt, sat);
                if (x[ii] == 0.0) continue;
                if (Hi) Hi[ii] = C;
            }
            // f reaches 2 only with three frequencies in use, and then ppp_nd has reserved this
            // state.
            if (f == 2 && type == 1) {
                const int id = ppp_id(opt);
                bias_code += x[id];
                if (Hi) Hi[id] = 1.0;
            }
            double bias = 0.0;
            if (type == 0) {
                const int ib = ppp_ib(opt, sat, f);
                bias = x[ib];
                // Without an initialised bias the phase cannot be used; the code of the same slot
                // still is.
                if (bias == 0.0) continue;
                if (Hi) Hi[ib] = 1.0;
            }
            // All terms are in metres; the satellite clock dts is in seconds, so 1e-4 s counts as
            // about 29979 m.
            const double res =
                y - (r + x[ic] - CLIGHT * dts[2 * i] + dtrp + C * dion + bias_code + bias);
            if (type == 0) {
                ss.phase_resid[f] = res;
            } else {
                ss.code_resid[f] = res;
            }
            // Measurement, troposphere, ionosphere and satellite variances add up; the ionosphere
            // one is scaled by C squared, as its delay is by C.
            double var = ppp_obs_variance(sat, sys, el, f, type, opt) + vart + C * C * vari + vare[i];
            if (sys == SYS_GLO && type == 1) var += VAR_GLO_CODE;
            trace_log(4, "%s sat=%2d %s%d res=%9.4f sig=%9.4f el=%4.1f\n", tstr, sat, type ? "P" : "L", f + 1,
                      res, std::sqrt(var), el * R2D);

            // A limit of 0 switches this test off. The continue drops this measurement from v, and
            // exc keeps the whole record out of the following calls.
            if (!post && opt->max_innov > 0.0 && std::fabs(res) > opt->max_innov) {
                exc[i] = 1;
                ss.reject_count[type]++;
                trace_log(2, "outlier (%d) rejected %s sat=%2d %s%d res=%9.4f el=%4.1f\n", post, tstr, sat,
                          type ? "P" : "L", f + 1, res, el * R2D);
                continue;
            }
            // Among the residuals beyond the threshold the largest in metres wins, not the largest
            // in sigmas: a code residual of 5 m with sigma 1 m is chosen over a phase residual of
            // 0.2 m with sigma 0.01 m.
            if (post && std::fabs(res) > OUTLIER_SIGMA * std::sqrt(var) && std::fabs(res) > worst) {
                worst = std::fabs(res);
                worst_res = res;
                worst_obs = i;
                worst_freq = f;
                worst_type = type;
            }
            // Only an accepted phase makes a signal valid; a satellite with code alone does not
            // count.
            if (type == 0) ss.valid[f] = 1;
            v[nv] = res;
            Rdiag[nv] = var;
            nv++;
        }
    }
    if (R) {
        std::fill(R, R + static_cast<size_t>(nv) * nv, 0.0);
        for (int k = 0; k < nv; k++) R[k + static_cast<size_t>(k) * nv] = Rdiag[k];
    }
    if (!post) return nv;
    if (worst_obs < 0) return 1;
    const int sat = obs[worst_obs].sat;
    // One record is excluded per call, because a bad measurement also distorts the residuals of
    // good ones; those are judged afresh after the next update.
    exc[worst_obs] = 1;
    rtk->sat_state[sat - 1].reject_count[worst_type]++;
    trace_log(2, "outlier (%d) rejected %s sat=%2d %s%d res=%9.4f el=%4.1f\n", post, tstr, sat,
              worst_type ? "P" : "L", worst_freq + 1, worst_res, azel[2 * worst_obs + 1] * R2D);
    return 0;
}
