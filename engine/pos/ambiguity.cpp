// Integer ambiguity resolution of the relative filter: the choice of the
// double-differenced ambiguities (ddmat_indexes), the integer search with
// the ratio test (resamb_LAMBDA), the fixed states (restamb), the trial
// exclusion of a satellite and the lock-out of new ones when the ratio
// falls (numsatforAR), fix and hold (holdamb), the validation of a fix
// (fix_validated, its steps set out above it) and the satellites a refused
// set may leave out (unconverged_satellite, doubtful_satellite). An epoch's
// search is not judged on its own: it carries from earlier epochs the last
// epoch's ratios (sol.prev_ratio1/2) and the index of the next satellite to
// exclude on trial (ar_excl_index), the negative locks that keep new or
// excluded satellites out of the integers for some epochs (counted back up
// in relpos.cpp), the fixed satellites' lock counts (restamb), whether a
// hold has been done (hold_done) and what the holds put into the
// filter's states and inter-channel biases (holdamb), the run's ambiguity
// variance factor and each arc's (amb_var_factor, amb_var_own:
// search_variance_factor), and the phase and code levels (phase_level,
// code_level), which fix_validated updates from every candidate whose fit
// it measures, also from those it then refuses, and which scale later
// epochs' variances (relmodel.cpp). Which validated fix is labelled fixed,
// and with what tolerances, is decided where the label is applied:
// relpos.cpp, fix_label.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "common/gnsstime.h"
#include "common/satellites.h"
#include "common/trace.h"
#include "math/matrix.h"
#include "pos/lambda.h"
#include "pos/relpos_internal.h"
#include "pos/rtkctrl.h"
#include "solution/solrec.h"

namespace {

constexpr float RATIO_CAP = 999.9f;

struct arwork_t {
    std::vector<int> pairs, held;
    std::vector<double> y, Qb, Qab, F, s, QQ, db, Hh, vh, Rh, Z, ZQ, QZ, L, D;
    // The search's double differences: the arc (satellite, slot) of each
    // one's other satellite, and its share of the best candidate's norm.
    std::vector<int> arc_sat, arc_f;
    std::vector<double> share;
};
arwork_t& arwork() {
    static thread_local arwork_t w;
    return w;
}

// Success rate of integer bootstrapping for nb float ambiguities of
// covariance scale * Qb: the product over the decorrelated ambiguities of
// P(|e| < 1/2) for their conditional standard deviations. 0 when the
// covariance cannot be factorised.
double bootstrap_success(arwork_t& w, int nb, double scale) {
    const size_t n2 = (size_t)nb * nb;
    w.Z.resize(n2);
    w.ZQ.resize(n2);
    w.QZ.resize(n2);
    w.L.resize(n2);
    w.D.resize(nb);
    if (ils_decorrelate(nb, w.Qb.data(), w.Z.data())) return 0.0;
    matrix_product("TN", nb, nb, nb, 1.0, w.Z.data(), w.Qb.data(), 0.0, w.ZQ.data());
    matrix_product("NN", nb, nb, nb, 1.0, w.ZQ.data(), w.Z.data(), 0.0, w.QZ.data());
    if (ld_factorize(nb, w.QZ.data(), w.L.data(), w.D.data())) return 0.0;
    double p = 1.0;
    for (int i = 0; i < nb; i++) p *= std::erf(0.5 / std::sqrt(2.0 * scale * w.D[i]));
    return p;
}

// How far the float ambiguities are from validated integers, against their
// covariance: with right integers and a covariance that tells the float's
// errors, the squared norm s0 of the integers from the float (the search's
// best) is chi-square with nb degrees of freedom, nb on average. A float
// model that trusts its data further than they go (time-correlated code
// and phase errors taken for independent ones, which one frequency without
// the wide lane's long wavelength cannot forgive) leaves s0 / nb above 1 at
// the fixes of its own run: the UofC 2008 rover KRVR against KREF at 1.6-1.9,
// L1/L2 and L1 alone, while the 2007 pillars' floats lie at 0.4-0.8 of theirs.
// The success rate takes the covariance at the measured factor (never below
// the covariance as it is): a run whose floats lie further from their
// integers than the covariance says has its success rates from the
// covariance that its fixes measured. The first fixes' mean, then a running
// value with the phase level's weight (some 20 fixed epochs of memory).
constexpr double AMB_VAR_GAIN = 0.05;
constexpr double AMB_VAR_MAX = 10.0;  // most one fix's measurement counts

double ambiguity_variance_factor(const rtkctrl_t* rtk) {
    return rtk->amb_var_n > 0 ? std::max(rtk->amb_var_factor, 1.0) : 1.0;
}

// The factor belongs to the floats that showed it. One satellite's float
// may lie far from its integers while the others' do not (KRVR against
// KREF, UofC 2008, L1/L2: satellite 21 low in the sky carried about half of
// each fix's norm for over 150 fixes, its share 7-9 times its covariance,
// and the run's factor stood at 2.2 where the other arcs showed 0.5-1.1);
// that misfit says nothing of another arc, nor of its own after a reset (a
// slip, an outage). So each double difference of a validated fix takes its
// share of the fix's norm into the ambiguity arc of its other satellite:
// its squared standardised residual (Qb^-1 e)_a^2 / (Qb^-1)_aa (one on
// average where the covariance tells the errors), scaled so that the
// shares' mean is the fix's s0 / nb; each arc keeps a running value with
// the run's weights, from its first fix. A search takes the mean over its
// double differences of their arcs' factors. A young arc's value is a few
// fixes' scatter: it is weighed against the typical arc of the run (the
// median over the live arcs measured, which the few arcs that stand out do
// not move; the run's factor where none is) with n0 fixes' weight. One
// fix's share is chi-square of one degree of freedom about the arc's
// value, a relative variance of 2 (taken as independent from fix to fix,
// which consecutive fixes are not quite: the arc's own value is then
// trusted somewhat early); the arcs' values spread about their mean by a
// relative variance tau2, measured at each search over the live arcs with
// a whole memory of fixes. The arc's estimate with the least error
// weighs the prior as 2 / tau2 fixes (at most a whole memory).
constexpr double ARC_MEMORY = 1.0 / AMB_VAR_GAIN;  // fixes

double search_variance_factor(const rtkctrl_t* rtk, const arwork_t& w, int nb) {
    if (rtk->amb_var_n == 0) return 1.0;
    thread_local std::vector<double> vals;
    vals.clear();
    double msum = 0.0, msum2 = 0.0;
    int nm = 0;
    const int nf = rel_nf(&rtk->opt);
    for (int s = 1; s <= RTK_MAX_SAT; s++) {
        const satstate_t& ss = rtk->sat_state[s - 1];
        for (int f = 0; f < nf; f++) {
            if (ss.amb_var_own_n[f] == 0 || rtk->x[rtk_ambiguity_index(rtk, s, f)] == 0.0) continue;
            const double v = ss.amb_var_own[f];
            vals.push_back(v);
            if (ss.amb_var_own_n[f] >= ARC_MEMORY) {
                msum += v;
                msum2 += v * v;
                nm++;
            }
        }
    }
    double prior = ambiguity_variance_factor(rtk);
    if (!vals.empty()) {
        const size_t h = vals.size() / 2;
        std::nth_element(vals.begin(), vals.begin() + h, vals.end());
        prior = vals[h];
        if (vals.size() % 2 == 0) prior = 0.5 * (prior + *std::max_element(vals.begin(), vals.begin() + h));
    }
    double n0 = ARC_MEMORY;
    if (nm >= 2 && msum > 0.0) {
        const double mean = msum / nm, var = (msum2 - nm * mean * mean) / (nm - 1);
        const double tau2 = var / (mean * mean);
        if (tau2 > 2.0 / ARC_MEMORY) n0 = 2.0 / tau2;
    }
    double k = 0.0;
    for (int a = 0; a < nb; a++) {
        const satstate_t& ss = rtk->sat_state[w.arc_sat[a] - 1];
        const int f = w.arc_f[a];
        const double c = std::min<double>(ss.amb_var_own_n[f], ARC_MEMORY);
        k += (n0 * prior + c * ss.amb_var_own[f]) / (n0 + c);
    }
    trace_log(4, "resamb : arcs' factor %.3f (typical arc %.3f, its weight %.1f fixes)\n", k / nb, prior, n0);
    return std::max(k / nb, 1.0);
}

bool fixable(const rtkctrl_t* rtk, const satstate_t& ss, int f, bool excluded) {
    return ss.lock[f] >= 0 && !(ss.slip[f] & SLIP_HALF_LLI) && ss.elevation >= rtk->opt.ar_elev_mask &&
           !excluded && !ss.outlier_ar[f];
}

// The satellites with an ambiguity state (a value other than zero) on
// slot f, by double-difference group, each list in increasing number: the
// satellites of group_satellites(m) that have one, in its order. Runs of
// eight satellites without one are passed over on their bits.
struct live_by_group_t {
    int sat[DD_NUM_GROUPS][RTK_MAX_SAT];
    int n[DD_NUM_GROUPS];
};
void live_by_group(const rtkctrl_t* rtk, int f, live_by_group_t* out) {
    struct table_t {
        int8_t group[RTK_MAX_SAT];
        table_t() {
            std::fill_n(group, RTK_MAX_SAT, int8_t{-1});
            for (int m = 0; m < DD_NUM_GROUPS; m++) {
                int ngs = 0;
                const int* gs = group_satellites(m, &ngs);
                for (int g = 0; g < ngs; g++) group[gs[g] - 1] = static_cast<int8_t>(m);
            }
        }
    };
    static const table_t table;
    std::fill_n(out->n, DD_NUM_GROUPS, 0);
    const double* xs = rtk->x + rtk_ambiguity_index(rtk, 1, f);
    constexpr uint64_t MAGNITUDE = ~(uint64_t{1} << 63);
    auto bits = [xs](int i) {
        uint64_t b;
        std::memcpy(&b, xs + i, sizeof b);
        return b & MAGNITUDE;
    };
    for (int i = 0; i < RTK_MAX_SAT; i += 8) {
        const int end = std::min(i + 8, RTK_MAX_SAT);
        if (end - i == 8 && (bits(i) | bits(i + 1) | bits(i + 2) | bits(i + 3) | bits(i + 4) | bits(i + 5) |
                             bits(i + 6) | bits(i + 7)) == 0)
            continue;
        for (int k = i; k < end; k++) {
            const int m = table.group[k];
            if (xs[k] != 0.0 && m >= 0) out->sat[m][out->n[m]++] = k + 1;
        }
    }
}

}  // namespace

namespace {
// ddmat_indexes, with the satellites that have an ambiguity state (per
// slot and group) left in `live` for restamb_live.
int ddmat_indexes_live(rtkctrl_t* rtk, int* pairs, int gps, int glo, int sbs, live_by_group_t* live) {
    const int nf = rel_nf(&rtk->opt);
    int nb = 0;
    trace_log(3, "ddmat_indexes: gps=%d/%d glo=%d/%d sbs=%d\n", gps, rtk->opt.gps_ar_mode, glo,
              rtk->opt.glo_ar_mode, sbs);
    for (int i = 0; i < RTK_MAX_SAT; i++) {
        for (int f = 0; f < RTK_NUM_FREQ; f++) rtk->sat_state[i].fix_state[f] = FIXSTATE_NONE;
        rtk->sat_state[i].is_reference = 0;
    }
    // Only the satellites with an ambiguity state take part: most have
    // none, and their entries need not be read.
    for (int f = 0; f < nf; f++) live_by_group(rtk, f, &live[f]);
    for (int m = 0; m < DD_NUM_GROUPS; m++) {
        const bool excluded = (m == 0 && !gps) || (m == 1 && !glo) || (m == 3 && rtk->opt.bds_ar_mode == 0);
        for (int f = 0; f < nf; f++) {
            const int* gs = live[f].sat[m];
            const int ngs = live[f].n[m];
            int ref = 0, k = 0;
            for (; k < ngs && !ref; k++) {
                const int s = gs[k];
                satstate_t& ss = rtk->sat_state[s - 1];
                if (ss.system & SYS_SBS) continue;
                if (!ss.valid[f] || !ss.half_ok[f]) continue;
                if (fixable(rtk, ss, f, excluded)) {
                    ref = s;
                    ss.fix_state[f] = FIXSTATE_FIXED;
                    ss.is_reference = 1;
                } else {
                    ss.fix_state[f] = FIXSTATE_FLOAT;
                }
            }
            if (!ref) continue;
            for (; k < ngs; k++) {
                const int s = gs[k];
                satstate_t& ss = rtk->sat_state[s - 1];
                if ((ss.system & SYS_SBS) && !sbs) continue;
                if (!ss.valid[f]) continue;
                if (fixable(rtk, ss, f, excluded)) {
                    pairs[2 * nb] = rtk_ambiguity_index(rtk, ref, f);
                    pairs[2 * nb + 1] = rtk_ambiguity_index(rtk, s, f);
                    nb++;
                    ss.fix_state[f] = FIXSTATE_FIXED;
                } else {
                    ss.fix_state[f] = FIXSTATE_FLOAT;
                }
            }
        }
    }
    return nb;
}

// restamb with the satellites that have an ambiguity state given (as
// ddmat_indexes_live left them, the states unchanged since): fixed are
// only such satellites, in their group's order, and the others need not be
// read.
void restamb_live(rtkctrl_t* rtk, const double* bias, int nb, double* xa, const live_by_group_t* live) {
    const int nf = rel_nf(&rtk->opt);
    std::memcpy(xa, rtk->x, sizeof(double) * rtk->nx);
    std::memcpy(xa, rtk->x_fixed, sizeof(double) * rtk->nx_core);
    int k = 0;
    for (int m = 0; m < DD_NUM_GROUPS; m++) {
        for (int f = 0; f < nf; f++) {
            const int* gs = live[f].sat[m];
            const int ngs = live[f].n[m];
            int ref = 0;
            for (int g = 0; g < ngs; g++) {
                const int s = gs[g];
                satstate_t& ss = rtk->sat_state[s - 1];
                if (ss.fix_state[f] != FIXSTATE_FIXED) continue;
                ss.lock[f]++;  // carried: the satellite's lock count grows with each fix
                if (!ref) {
                    ref = s;
                    continue;
                }
                if (k >= nb) continue;
                xa[rtk_ambiguity_index(rtk, s, f)] = rtk->x[rtk_ambiguity_index(rtk, ref, f)] - bias[k++];
            }
        }
    }
}
}  // namespace

int ddmat_indexes(rtkctrl_t* rtk, int* pairs, int gps, int glo, int sbs) {
    thread_local live_by_group_t live[RTK_NUM_FREQ];
    return ddmat_indexes_live(rtk, pairs, gps, glo, sbs, live);
}

void restamb(rtkctrl_t* rtk, const double* bias, int nb, double* xa) {
    thread_local live_by_group_t live[RTK_NUM_FREQ];
    for (int f = 0; f < rel_nf(&rtk->opt); f++) live_by_group(rtk, f, &live[f]);
    restamb_live(rtk, bias, nb, xa, live);
}

int resamb_LAMBDA(rtkctrl_t* rtk, double* bias, double* xa, int gps, int glo, int sbs) {
    const procopt_t* opt = &rtk->opt;
    const int nx = rtk->nx, nc = rtk->nx_core;
    trace_log(3, "resamb_LAMBDA : nx=%d\n", nx);
    rtk->sol.ratio = 0.0f;
    rtk->ar_norm = 0.0;
    rtk->ar_count = 0;
    rtk->ar_success = 0.0;
    if (opt->mode <= POSMODE_DGPS || opt->ar_mode == ARMODE_OFF || opt->ar_thres[0] < 1.0) return 0;
    const double posvar = (rtk->P[0] + rtk->P[1 + nx] + rtk->P[2 + 2 * nx]) / 3.0;
    trace_log(3, "posvar=%.6f\n", posvar);
    if (posvar > opt->ar_thres[1]) {
        vav_errmsg(rtk, "position variance too large:  %.4f\n", posvar);
        return 0;
    }
    arwork_t& w = arwork();
    w.pairs.resize((size_t)2 * nx);
    // The satellites with an ambiguity state, for the double differences
    // and the fixed states alike.
    thread_local live_by_group_t live[RTK_NUM_FREQ];
    const int nb = ddmat_indexes_live(rtk, w.pairs.data(), gps, glo, sbs, live);
    if (nb < opt->min_fix_sats - 1 || nb < 1) {
        vav_errmsg(rtk, "not enough valid double-differences\n");
        return -1;
    }
    const double* P = rtk->P;
    w.y.resize(nb);
    w.Qb.resize((size_t)nb * nb);
    w.Qab.resize((size_t)nc * nb);
    w.F.resize((size_t)nb * 2);
    w.s.resize(2);
    for (int a = 0; a < nb; a++) {
        const int ra = w.pairs[2 * a], oa = w.pairs[2 * a + 1];
        w.y[a] = rtk->x[ra] - rtk->x[oa];
        for (int b = 0; b < nb; b++) {
            const int rb = w.pairs[2 * b], ob = w.pairs[2 * b + 1];
            w.Qb[a + b * nb] = P[ra + rb * nx] - P[ra + ob * nx] - P[oa + rb * nx] + P[oa + ob * nx];
        }
        for (int i = 0; i < nc; i++) w.Qab[i + a * nc] = P[i + ra * nx] - P[i + oa * nx];
    }
    int info = ils_resolve(nb, 2, w.y.data(), w.Qb.data(), w.F.data(), w.s.data());
    if (info) {
        vav_errmsg(rtk, "lambda error (info=%d)\n", info);
        return 0;
    }
    const double s0 = w.s[0], s1 = w.s[1];
    rtk->ar_norm = s0;
    rtk->ar_count = nb;
    double ratio = s0 > 0.0 ? s1 / s0 : 0.0;
    if (ratio > RATIO_CAP) ratio = RATIO_CAP;
    rtk->sol.ratio = (float)ratio;
    // A zero norm gives no ratio: such a search is never a fix.
    if (!(s0 > 0.0 && s1 > 0.0) || ratio < opt->ar_thres[0]) {
        vav_errmsg(rtk, "ambiguity validation failed (nb=%d ratio=%.2f s=%.2f/%.2f)\n", nb, ratio, s1, s0);
        return 0;
    }
    w.arc_sat.resize(nb);
    w.arc_f.resize(nb);
    for (int a = 0; a < nb; a++) {
        const int k = w.pairs[2 * a + 1] - nc;
        w.arc_sat[a] = k % RTK_MAX_SAT + 1;
        w.arc_f[a] = k / RTK_MAX_SAT;
    }
    const double factor = search_variance_factor(rtk, w, nb);
    rtk->ar_success = bootstrap_success(w, nb, factor);
    for (int i = 0; i < nb; i++) {
        bias[i] = w.F[i];
        w.y[i] -= w.F[i];
    }
    if (matrix_inverse(w.Qb.data(), nb)) return 0;
    // db = Qb^-1 y ; QQ = Qab Qb^-1
    w.db.assign(nb, 0.0);
    w.QQ.assign((size_t)nc * nb, 0.0);
    matrix_product("NN", nb, 1, nb, 1.0, w.Qb.data(), w.y.data(), 0.0, w.db.data());
    w.share.resize(nb);
    double tsum = 0.0;
    for (int a = 0; a < nb; a++) {
        const double qa = w.Qb[a + a * nb];
        w.share[a] = qa > 0.0 ? w.db[a] * w.db[a] / qa : 0.0;
        tsum += w.share[a];
    }
    for (int a = 0; a < nb; a++) w.share[a] = tsum > 0.0 ? nb * w.share[a] / tsum : 1.0;
    matrix_product("NN", nc, nb, nb, 1.0, w.Qab.data(), w.Qb.data(), 0.0, w.QQ.data());
    for (int i = 0; i < nc; i++) rtk->x_fixed[i] = rtk->x[i];
    for (int j = 0; j < nc; j++)
        for (int i = 0; i < nc; i++) rtk->P_fixed[i + j * nc] = P[i + j * nx];
    for (int i = 0; i < nc; i++)
        for (int k = 0; k < nb; k++) rtk->x_fixed[i] -= w.Qab[i + k * nc] * w.db[k];
    matrix_product("NT", nc, nc, nb, -1.0, w.QQ.data(), w.Qab.data(), 1.0, rtk->P_fixed);
    trace_log(3, "resamb : validation ok (nb=%d ratio=%.2f s=%.2f/%.2f success=%.4f at %.2f of the covariance)\n",
              nb, ratio, s1, s0, rtk->ar_success, factor);
    if (trace_enabled(4))
        for (int i = 0; i < nb; i++)
            trace_log(4, "resamb : %d-%d L%d %.0f (float %.3f)\n", (w.pairs[2 * i] - nc) % RTK_MAX_SAT + 1,
                      (w.pairs[2 * i + 1] - nc) % RTK_MAX_SAT + 1, (w.pairs[2 * i] - nc) / RTK_MAX_SAT + 1, bias[i],
                      rtk->x[w.pairs[2 * i]] - rtk->x[w.pairs[2 * i + 1]]);
    restamb_live(rtk, bias, nb, xa, live);
    return nb;
}

void holdamb(rtkctrl_t* rtk, const double* xa) {
    const int nx = rtk->nx, nf = rel_nf(&rtk->opt);
    arwork_t& w = arwork();
    // The held double differences as (reference, other) state pairs
    // first, then their design columns in one zeroed block.
    w.vh.clear();
    w.held.clear();
    // Fixed are only satellites with an ambiguity state (ddmat_indexes).
    thread_local live_by_group_t live[RTK_NUM_FREQ];
    for (int f = 0; f < nf; f++) live_by_group(rtk, f, &live[f]);
    for (int m = 0; m < DD_NUM_GROUPS; m++) {
        for (int f = 0; f < nf; f++) {
            const int* gs = live[f].sat[m];
            const int ngs = live[f].n[m];
            int ref = -1;
            for (int g = 0; g < ngs; g++) {
                const int s = gs[g];
                satstate_t& ss = rtk->sat_state[s - 1];
                if (ss.fix_state[f] != FIXSTATE_FIXED || ss.elevation < rtk->opt.hold_elev_mask || ss.outlier_ar[f])
                    continue;
                ss.fix_state[f] = FIXSTATE_HELD;
                const int j = rtk_ambiguity_index(rtk, s, f);
                if (ref < 0) {
                    ref = j;
                    continue;
                }
                w.vh.push_back((xa[ref] - xa[j]) - (rtk->x[ref] - rtk->x[j]));
                w.held.push_back(ref);
                w.held.push_back(j);
            }
        }
    }
    const int nv = (int)w.vh.size();
    if (rtk->opt.ar_mode == ARMODE_FIX_AND_HOLD && nv < rtk->opt.min_hold_sats - 1) {
        trace_log(3, "holdamb: not enough sats to hold ambiguity\n");
        return;
    }
    if (nv < 1) return;
    // Carried to later epochs: that a hold has been done, and the hold's
    // update of the states below.
    rtk->hold_done = 1;
    // The design buffer is all zero between updates (it only grows, with
    // zeros): each column gets its two entries, cleared again after use.
    const size_t nh = static_cast<size_t>(nv) * nx;
    if (w.Hh.size() < nh) w.Hh.resize(nh, 0.0);
    for (int k = 0; k < nv; k++) {
        const size_t off = static_cast<size_t>(k) * nx;
        w.Hh[off + w.held[2 * k]] = 1.0;
        w.Hh[off + w.held[2 * k + 1]] = -1.0;
    }
    w.Rh.assign((size_t)nv * nv, 0.0);
    for (int i = 0; i < nv; i++) w.Rh[i + i * nv] = rtk->opt.hold_var;
    const int info = kalman_update(rtk->x, rtk->P, w.Hh.data(), w.vh.data(), w.Rh.data(), nx, nv);
    for (int k = 0; k < nv; k++) {
        const size_t off = static_cast<size_t>(k) * nx;
        w.Hh[off + w.held[2 * k]] = w.Hh[off + w.held[2 * k + 1]] = 0.0;
    }
    if (info) vav_errmsg(rtk, "filter error (info=%d)\n", info);
    if (rtk->opt.glo_ar_mode != GLOARMODE_FIX_AND_HOLD) return;
    // Inter-channel biases: the fractional part of each GLONASS (and SBAS)
    // ambiguity against the first one of its group moves into ic_bias.
    for (int f = 0; f < nf; f++) {
        for (int pass = 0; pass < 2; pass++) {
            const int tracked = pass == 0 ? SYS_GLO : SYS_SBS;
            int ref = 0;
            for (int s = 1; s <= RTK_MAX_SAT; s++) {
                satstate_t& ss = rtk->sat_state[s - 1];
                const bool is_ref_sys = pass == 0 ? ss.system == SYS_GLO : (ss.system == SYS_GPS || ss.system == SYS_SBS);
                if (!is_ref_sys || !ss.valid[f] || ss.lock[f] < 0) continue;
                if (!ref) {
                    ref = s;
                    continue;
                }
                if (ss.system != tracked) continue;
                const int j = rtk_ambiguity_index(rtk, s, f);
                const double d = rtk->x[j] - rtk->x[rtk_ambiguity_index(rtk, ref, f)];
                const double frac = (d - std::floor(d + 0.5)) * rtk->opt.hold_gain;
                rtk->x[j] -= frac;
                ss.ic_bias[f] += frac;  // carried: the satellite's inter-channel bias
            }
        }
    }
}

int numsatforAR(rtkctrl_t* rtk, double* bias, double* xa, const int* sat, int nf, int ns) {
    const procopt_t* opt = &rtk->opt;
    const double thres = opt->ar_thres[0];
    trace_log(3, "prevRatios= %.3f %.3f\n", rtk->sol.prev_ratio1, rtk->sol.prev_ratio2);
    // Candidates for the trial exclusion.
    int cand[RTK_MAX_SAT], nc = 0;
    for (int i = 0; i < ns; i++) {
        const satstate_t& ss = rtk->sat_state[sat[i] - 1];
        if (!ss.valid[0] || ss.lock[0] < 0) continue;
        const int sys = ss.system;
        if (sys == SYS_GPS || ((sys == SYS_SBS || sys == SYS_GLO) &&
                               (opt->glo_ar_mode == GLOARMODE_ON ||
                                (opt->glo_ar_mode == GLOARMODE_FIX_AND_HOLD && rtk->hold_done))))
            cand[nc++] = sat[i];
    }
    trace_log(3, "numsatforAR: %d\n", nc);
    // Carried from earlier epochs: the last epoch's ratios (prev_ratio1,
    // prev_ratio2, set at the end) and the candidate to exclude on trial
    // (ar_excl_index, which moves on at each epoch whose ratio stays below
    // the threshold with its candidate out, and back to the first past the
    // last). The excluded satellite's lock is restored where the ratio
    // still fails; where it passes, the satellite stays locked out until
    // its negative lock counts back up (relpos.cpp).
    int excl = 0, saved_lock = 0;
    if (thres > rtk->sol.prev_ratio2 && nc >= opt->min_drop_sats) {
        if (rtk->ar_excl_index < nc) {
            excl = cand[rtk->ar_excl_index];
            saved_lock = rtk->sat_state[excl - 1].lock[0];
            rtk->sat_state[excl - 1].lock[0] = -opt->min_fix;
            trace_log(3, "AR: exclude sat %d\n", excl);
        } else {
            rtk->ar_excl_index = 0;
        }
    }
    int gps = 1, glo = opt->glo_ar_mode != GLOARMODE_OFF, sbs = glo;
    // GLONASS fix and hold: until the first hold, GLONASS and SBAS stay out
    // of the integers and GPS is resolved alone. (Skipping the resolution
    // instead leaves a ratio of 0, which the new-satellite check below takes
    // for a falling ratio at every epoch: each satellite that rises is
    // pushed out of the integers again and again, and a pass that starts
    // on few satellites never fixes.)
    const bool glo_held = opt->glo_ar_mode == GLOARMODE_FIX_AND_HOLD && rtk->hold_done;
    if (opt->glo_ar_mode == GLOARMODE_FIX_AND_HOLD && !glo_held) glo = sbs = 0;
    int nb = resamb_LAMBDA(rtk, bias, xa, gps, glo, sbs);
    const double r1 = rtk->sol.ratio;
    if (opt->ar_filter && nb >= 0) {
        const bool low = (r1 < 1.1 * thres && r1 < 0.5 * rtk->sol.prev_ratio1) ||
                         (r1 < thres && rtk->sol.prev_ratio2 >= thres);
        if (low) {
            trace_log(3, "low ratio: check for new sat\n");
            // Satellites whose lock has just begun are locked out: their
            // negative locks are carried and count back up in later epochs
            // (relpos.cpp) before they join the integers again.
            int k = 2, changed = 0;
            for (int i = 0; i < ns; i++)
                for (int f = 0; f < nf; f++) {
                    satstate_t& ss = rtk->sat_state[sat[i] - 1];
                    if (!ss.valid[f] || (ss.lock[f] != 0 && ss.lock[f] != 1)) continue;
                    trace_log(3, "lock %d:%d: %d\n", sat[i], f, ss.lock[f]);
                    ss.lock[f] = -(k + opt->min_lock);
                    k += 2;
                    changed = 1;
                }
            if (changed) {
                trace_log(3, "rerun AR with new sat removed\n");
                nb = resamb_LAMBDA(rtk, bias, xa, gps, glo, sbs);
            }
        }
    }
    // Once held, GLONASS and SBAS take part while the ratio holds.
    if (glo_held) {
        const double r = rtk->sol.ratio;
        const int glo2 = thres <= r, gps2 = opt->gps_ar_mode != 0 || r < thres;
        if (glo2 != glo || gps2 != gps) nb = resamb_LAMBDA(rtk, bias, xa, gps2, glo2, glo2);
    }
    rtk->sol.prev_ratio1 = r1 > 0.0 ? (float)r1 : rtk->sol.ratio;
    rtk->sol.prev_ratio2 = rtk->sol.ratio;
    if (excl && rtk->sol.ratio < thres) {
        rtk->sat_state[excl - 1].lock[0] = saved_lock;
        rtk->ar_excl_index++;
        trace_log(3, "AR: restore sat %d\n", excl);
    }
    return nb;
}

// ---------------------------------------------------------------- validation

namespace {


constexpr double FIX_MIN_SUCCESS = 0.95;  // least success rate of the integers
// A satellite whose ambiguity variance is this many times the set's median
// is one the float does not tell yet (unconverged_satellite).
constexpr double UNCONVERGED_FACTOR = 10.0;
constexpr double FIX_MAX_W = 4.0;         // largest normalised residual of the fixed phases
constexpr double NORMAL_999 = 3.0902;     // 0.999 quantile of the standard normal distribution
// The phase level follows the fixes' residuals with this weight per fixed
// epoch (some 20 epochs of memory), within these bounds.
constexpr double PHASE_LEVEL_GAIN = 0.05;
constexpr double PHASE_LEVEL_MIN = 0.05, PHASE_LEVEL_MAX = 20.0;

// 0.999 quantile of chi-square with n degrees of freedom (Wilson-Hilferty;
// within 1 % of the tables from 2 degrees of freedom on).
double chi2_999(int n) {
    const double h = 2.0 / (9.0 * n);
    const double c = 1.0 - h + NORMAL_999 * std::sqrt(h);
    return n * c * c * c;
}

// The phase level after a validated fix whose phases fit with chi-square
// per degree of freedom `ratio` at the present level: the measured level
// (ratio times the present one) weighed into the running value.
// The level is carried from epoch to epoch (rtk->phase_level, with the
// count of its measurements).
void rows_level_update(rtkctrl_t* rtk, double ratio) {
    const double level = phase_level(rtk);
    const double measured = std::min(std::max(ratio, 0.0), 10.0) * level;
    // The first epochs' mean, then a running value.
    const double gain = std::max(PHASE_LEVEL_GAIN, 1.0 / ++rtk->phase_level_n);
    rtk->phase_level = std::min(std::max(level + gain * (measured - level), PHASE_LEVEL_MIN), PHASE_LEVEL_MAX);
    trace_log(3, "fix     : phases fit at %.2f of the level, phase level %.3f\n", ratio, rtk->phase_level);
}

// The fixed phase rows' covariance is block diagonal: the rows of one
// reference satellite and frequency share the reference's term (var_ref)
// and each has its own (var_own), so that its inverse W, block by block,
// is diag(u) - u u' / (1 / var_ref + sum u), u = 1 / var_own.
struct phase_block_t {
    int ref, freq;
    double var, sum_u, denom;
    double sum_uH[3];
};
struct phase_normal_t {
    std::vector<phase_block_t> blocks;
    std::vector<int> blk;      // block of each row
    std::vector<double> u, HW;  // 1 / var_own of each row; H'W, 3 x m
    double N[9];                // H'W H
};

// The rows' blocks, H'W and the normal matrix H'W H into p; false where
// they give no position of their own (fewer than three rows, or a
// variance that is not positive).
bool phase_normal(const fixrows_t& rows, phase_normal_t& p) {
    const int m = static_cast<int>(rows.row.size());
    if (m < 3) return false;
    for (int a = 0; a < m; a++)
        if (!(rows.var_own[a] > 0.0 && rows.var_ref[a] > 0.0)) return false;
    p.blocks.clear();
    p.blk.resize(m);
    p.u.resize(m);
    for (int a = 0; a < m; a++) {
        int k = 0;
        const int nb = static_cast<int>(p.blocks.size());
        while (k < nb && !(p.blocks[k].ref == rows.ref[a] && p.blocks[k].freq == rows.freq[a])) k++;
        if (k == nb) p.blocks.push_back({rows.ref[a], rows.freq[a], rows.var_ref[a], 0.0, 0.0, {0.0, 0.0, 0.0}});
        p.blk[a] = k;
        p.u[a] = 1.0 / rows.var_own[a];
        phase_block_t& b = p.blocks[k];
        b.sum_u += p.u[a];
        for (int r = 0; r < 3; r++) b.sum_uH[r] += p.u[a] * rows.H[r + 3 * a];
    }
    for (phase_block_t& b : p.blocks) b.denom = 1.0 / b.var + b.sum_u;
    p.HW.resize(static_cast<size_t>(3) * m);
    std::fill(p.N, p.N + 9, 0.0);
    for (int a = 0; a < m; a++) {
        const phase_block_t& b = p.blocks[p.blk[a]];
        for (int r = 0; r < 3; r++) p.HW[r + 3 * a] = p.u[a] * (rows.H[r + 3 * a] - b.sum_uH[r] / b.denom);
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++) p.N[r + 3 * c] += p.HW[r + 3 * a] * rows.H[c + 3 * a];
    }
    return true;
}


// The base data's share of the fixed phases' covariance: their errors
// (covariance Cb, of the same structure as the phases') through the same
// least squares G = N^-1 H'W, G Cb G', into rtk->fix_cov_base, and its 3D
// standard deviation into rtk->fix_base_sigma (0 where the rows carry no
// base terms).
void fixed_base_share(rtkctrl_t* rtk, const fixrows_t& rows, const phase_normal_t& p, const std::vector<double>& G) {
    const std::vector<phase_block_t>& blocks = p.blocks;
    const std::vector<int>& blk = p.blk;
    const int m = static_cast<int>(rows.row.size());
    rtk->fix_base_sigma = 0.0;
    double* B = rtk->fix_cov_base;
    std::fill(B, B + 9, 0.0);
    if (rows.base_ref.size() == rows.row.size() && rows.base_own.size() == rows.row.size()) {
        thread_local std::vector<double> gsum;  // per block: the sum of G's columns, 3 values
        gsum.assign(blocks.size() * 3, 0.0);
        for (int a = 0; a < m; a++) {
            const double own = rows.base_own[a];
            for (int r = 0; r < 3; r++) {
                gsum[blk[a] * 3 + r] += G[r + 3 * a];
                if (own != 0.0)
                    for (int c = 0; c < 3; c++) B[r + 3 * c] += G[r + 3 * a] * own * G[c + 3 * a];
            }
        }
        // The reference's term of a block: the first row's (all
        // rows of a block have the same reference).
        for (size_t k = 0; k < blocks.size(); k++) {
            int first = 0;
            while (blk[first] != static_cast<int>(k)) first++;
            const double ref = rows.base_ref[first];
            if (ref == 0.0) continue;
            for (int r = 0; r < 3; r++)
                for (int c = 0; c < 3; c++) B[r + 3 * c] += gsum[k * 3 + r] * ref * gsum[k * 3 + c];
        }
        rtk->fix_base_sigma = std::sqrt(std::max(B[0] + B[4] + B[8], 0.0));
    }
}

// v' C^-1 v of m rows whose covariance C is each row's own variance plus a
// term the rows of one block (one reference satellite) share: block by
// block C^-1 = diag(u) - u u' / denom, u = 1 / var_own, denom = 1 / var_ref
// + sum u (the phases' W of phase_normal, the codes' of code_level_update).
// blk: each row's block; denom(k): block k's denominator.
template <class Denom>
double block_chi2(int m, const int* blk, const double* u, const double* v, size_t nblocks, Denom denom) {
    double T = 0.0;
    thread_local std::vector<double> uv;
    uv.assign(nblocks, 0.0);
    for (int a = 0; a < m; a++) {
        T += u[a] * v[a] * v[a];
        uv[blk[a]] += u[a] * v[a];
    }
    for (size_t k = 0; k < nblocks; k++) T -= uv[k] * uv[k] / denom(k);
    return T;
}

// The fit's chi-square T = vr' W vr of the residuals vr after the fixed
// phases' own position, block by block.
double phase_fit_chi2(const phase_normal_t& p, const std::vector<double>& vr, int m) {
    return block_chi2(m, p.blk.data(), p.u.data(), vr.data(), p.blocks.size(),
                      [&p](size_t k) { return p.blocks[k].denom; });
}

// Normalised residuals: each against the diagonal of C - H N^-1 H' (N here
// the inverse normal matrix). The largest into *wmax_out, its row into
// *amax_out (-1 where no row is judged); the largest move of the position
// by a phase error the fit cannot see into rtk->fix_unseen_move and
// rtk->fix_unseen_dx.
void fit_residuals(rtkctrl_t* rtk, const fixrows_t& rows, const double* N, const std::vector<double>& G,
                   const std::vector<double>& vr, double* wmax_out, int* amax_out) {
    const int m = static_cast<int>(rows.row.size());
    double wmax = 0.0;
    int amax = -1;
    rtk->fix_unseen_move = 0.0;
    std::fill(rtk->fix_unseen_dx, rtk->fix_unseen_dx + 3, 0.0);
    for (int a = 0; a < m; a++) {
        const double caa = rows.var_ref[a] + rows.var_own[a];
        double q = caa;
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++) q -= rows.H[r + 3 * a] * N[r + 3 * c] * rows.H[c + 3 * a];
        // A phase whose satellite has no phase on another frequency
        // in the epoch meets no check but this fit (no
        // geometry-free slip test, no other frequency's phase of
        // the same geometry to disagree with, no wide lane behind
        // its integer). An error e in one phase shows as
        // (1 - (H G)_aa) e in its residual and moves the position
        // by G_a e. One that shows as no more than one standard
        // deviation of the residual is one the fit cannot tell
        // from the phases' noise: its move is what the fixed
        // position cannot be checked against (a phase low in the
        // sky that the position follows, with few others beside
        // it).
        double hg = 0.0, g2 = 0.0;
        for (int r = 0; r < 3; r++) {
            hg += rows.H[r + 3 * a] * G[r + 3 * a];
            g2 += G[r + 3 * a] * G[r + 3 * a];
        }
        const double shown = std::fabs(1.0 - hg);
        const double e = q > 0.0 && shown > 1e-9 ? std::sqrt(q) / shown : INFINITY;
        const double move = e * std::sqrt(g2);
        bool checked = false;
        const satstate_t& own = rtk->sat_state[rows.sat[a] - 1];
        for (int f = 0; f < RTK_NUM_FREQ && !checked; f++) checked = f != rows.freq[a] && own.valid[f];
        // Rows the fit follows whole (no degree of freedom for
        // them, none of an error shown) it does not judge: the
        // float alone tells those, as for the test below.
        if (!checked && q > 1e-4 * caa && std::isfinite(move) && move > rtk->fix_unseen_move) {
            rtk->fix_unseen_move = move;
            for (int r = 0; r < 3; r++) rtk->fix_unseen_dx[r] = G[r + 3 * a] * e;
        }
        if (!(q > 1e-4 * caa)) continue;  // a row the fit follows whole
        const double wa = std::fabs(vr[a]) / std::sqrt(q);
        if (wa > wmax) {
            wmax = wa;
            amax = a;
        }
    }
    *wmax_out = wmax;
    *amax_out = amax;
}

// The validated integers measure how far the run's floats lie from
// their integers (ambiguity_variance_factor): the run's factor and each
// arc's are carried to later epochs' success rates (an arc's until its
// ambiguity is reset, relpos.cpp).
void ambiguity_factor_update(rtkctrl_t* rtk) {
    if (rtk->ar_count <= 0) return;
    const double measured = std::min(rtk->ar_norm / rtk->ar_count, AMB_VAR_MAX);
    const double gain = std::max(AMB_VAR_GAIN, 1.0 / ++rtk->amb_var_n);
    rtk->amb_var_factor += gain * (measured - rtk->amb_var_factor);
    trace_log(3, "fix     : float ambiguities at %.2f of their covariance, factor %.3f\n", measured,
              rtk->amb_var_factor);
    // Each arc's share (search_variance_factor).
    const arwork_t& w = arwork();
    const int nb = std::min<int>(rtk->ar_count, (int)w.share.size());
    for (int a = 0; a < nb; a++) {
        satstate_t& ss = rtk->sat_state[w.arc_sat[a] - 1];
        const int f = w.arc_f[a];
        const double x = std::min(w.share[a] * measured, AMB_VAR_MAX);
        ss.amb_var_own[f] += std::max(AMB_VAR_GAIN, 1.0 / ++ss.amb_var_own_n[f]) * (x - ss.amb_var_own[f]);
    }
}

}  // namespace

// How a fix is validated. The float covariance tells how far the float may
// be off (relmodel.cpp: code whose slow multipath error is shared by the
// epochs of an arc, phase errors shared by epochs closer than their
// correlation time, the base's wander at the rover's instant):
//  1. the integer search: the second-best candidate's squared norm at least
//     the ratio threshold times the best one's (resamb_LAMBDA);
//  2. the success rate of integer bootstrapping from the float ambiguities'
//     covariance, at the arcs' ambiguity variance factor, is at least 0.95:
//     the float tells these integers;
//  3. the fixed solution fits the epoch: every phase double difference
//     between fixed satellites within 4 sigma of its variance, and the
//     whole within chi-square at 0.999;
//  4. where the set fails 3 (its phases do not fit), the satellite of the
//     largest residual is left out of the integers (float in that epoch);
//     where it fails 2, or 1 after a hold, while it holds a satellite whose
//     float ambiguity is far less known than the others' (one that has
//     just risen or slipped beside converged or held ones,
//     unconverged_satellite), that satellite is; the rest is resolved and
//     validated again, for at most two satellites; the fixed position of
//     the rest may move from the first attempt's by at most 3 sigma of
//     what the satellites left out told of it, and its variance may at most
//     quadruple that of the whole set's phases (relpos.cpp). A satellite
//     left out joins when its ambiguity has converged;
//  5. where the set of six or more satellites, each on every frequency,
//     fails 1, the satellite its two best candidates disagree on the most
//     is left out (doubtful_satellite), for at most two satellites, and the
//     rest is judged by 1-4 as above.
// The fixed position is that of the fixed phases alone, with their
// covariance, less the phases of satellites that have just lost their other
// frequency, which no slip test checks then (relpos.cpp, unchecked_phases).
int fix_validated(rtkctrl_t* rtk, const double* xa, const double* v, const int* vflg, int nv, const fixrows_t& rows,
                  int* culprit) {
    if (culprit) *culprit = -1;

    // The fixed solution fits the epoch's phases: the phase double
    // differences between fixed satellites, with the integers and a
    // position of their own (least squares), leave residuals that their
    // covariance explains as a whole (chi-square at 0.999) and one by one,
    // each against its own standard deviation after the fit (a satellite
    // low in the sky carries the position with it, so its residual is
    // small even where its integer is wrong: the fit's own deviation shows
    // it).
    const int m = static_cast<int>(rows.row.size());
    rtk->fix_cov_set = 0;
    // Their covariance is block diagonal (phase_normal).
    thread_local phase_normal_t p;
    thread_local std::vector<double> G, vr;
    if (phase_normal(rows, p)) {
        const std::vector<double>& HW = p.HW;
        double* N = p.N;
        vr.resize(m);
        for (int a = 0; a < m; a++) vr[a] = v[rows.row[a]];
        if (matrix_inverse(N, 3) == 0) {
            for (int k = 0; k < 9; k++) rtk->fix_cov[k] = N[k];
            rtk->fix_cov_set = 1;
            // G = N^-1 H'W (3 x m): the fixed phases' position from the
            // rows.
            G.resize(static_cast<size_t>(3) * m);
            for (int a = 0; a < m; a++)
                for (int r = 0; r < 3; r++) {
                    double g = 0.0;
                    for (int c = 0; c < 3; c++) g += N[r + 3 * c] * HW[c + 3 * a];
                    G[r + 3 * a] = g;
                }
            fixed_base_share(rtk, rows, p, G);
            double dx[3] = {};
            for (int a = 0; a < m; a++)
                for (int r = 0; r < 3; r++) dx[r] += G[r + 3 * a] * vr[a];
            for (int a = 0; a < m; a++)
                for (int r = 0; r < 3; r++) vr[a] -= rows.H[r + 3 * a] * dx[r];
            // The double differences are measured minus modelled, the
            // design row that of the modelled range: the fixed phases'
            // own position is the fixed states' plus dx.
            for (int r = 0; r < 3; r++) rtk->fix_dx[r] = dx[r];
            const double T = phase_fit_chi2(p, vr, m);
            double wmax = 0.0;
            int amax = -1;
            fit_residuals(rtk, rows, N, G, vr, &wmax, &amax);
            if (trace_enabled(4))
                for (int a = 0; a < m; a++)
                    trace_log(4, "fixfit  : %d-%d L%d v=%.4f fit=%.4f sig=%.4f\n", rows.ref[a], rows.sat[a],
                              rows.freq[a] + 1, v[rows.row[a]], vr[a], std::sqrt(rows.var_ref[a] + rows.var_own[a]));
            trace_log(4, "fixfit  : dx=%.4f %.4f %.4f T=%.2f\n", dx[0], dx[1], dx[2], T);
            trace_log(3, "fixfit  : a phase error the fit cannot see moves the position by up to %.4f m\n", rtk->fix_unseen_move);
            const int dof = m - 3;
            const double limit = dof > 0 ? chi2_999(dof) : 0.0;
            // Every candidate's fit tells the phase level, also of one
            // refused just below: too low a level shows as a bad fit of
            // the right integers, and a wrong candidate's bad fit only
            // raises it (the safe side). The level is carried to later
            // epochs and scales their phase variances (relmodel.cpp).
            if (dof > 0 && rows.level_ok) rows_level_update(rtk, T / dof);
            if (dof > 0 && (T > limit || wmax > FIX_MAX_W)) {
                const int flag = amax >= 0 ? vflg[rows.row[amax]] : 0;
                if (culprit && amax >= 0) *culprit = rows.row[amax];
                vav_errmsg(rtk,
                           "fix refused: fixed phases do not fit (chi-square %.1f of %d, limit %.1f; largest "
                           "residual sat=%d-%d L%d %.1f sigma)\n",
                           T, dof, limit, dd_flag_ref(flag), dd_flag_sat(flag), dd_flag_freq(flag) + 1, wmax);
                return 0;
            }
        }
    }
    // Integers whose phases fit tell the run's phase and code levels
    // (whether or not the float supports them: the levels are those of the
    // data, and the float's own weight follows them). The code level is so
    // updated also for integers then refused by the success rate below; it
    // is carried to later epochs and scales their code variances.
    if (rows.level_ok) {
        code_level_update(rtk, v, rows, false);
        code_time_update(rtk, v, rows);
    }
    // The float ambiguities tell these integers: integer bootstrapping from
    // their covariance finds them with a probability of at least 0.95 (with
    // the ratio test on top, which refuses most of the rest).
    if (!(rtk->ar_success >= FIX_MIN_SUCCESS)) {
        vav_errmsg(rtk, "fix refused: success rate %.4f of %d integers (at least %.3f)\n", rtk->ar_success,
                   rtk->ar_count, FIX_MIN_SUCCESS);
        return 0;
    }
    ambiguity_factor_update(rtk);
    return 1;
}

int unconverged_satellite(const rtkctrl_t* rtk) {
    if (rtk->ar_success >= FIX_MIN_SUCCESS || rtk->ar_count < 2) return 0;
    const arwork_t& w = arwork();
    const int nb = rtk->ar_count, nx = rtk->nx, nc = rtk->nx_core;
    const double* P = rtk->P;
    // The states of the search, by reference (one group and frequency
    // each): the reference first, then the others.
    thread_local std::vector<int> idx, start;
    idx.clear();
    start.clear();
    for (int a = 0; a < nb; a++) {
        if (a == 0 || w.pairs[2 * a] != w.pairs[2 * (a - 1)]) {
            start.push_back(static_cast<int>(idx.size()));
            idx.push_back(w.pairs[2 * a]);
        }
        idx.push_back(w.pairs[2 * a + 1]);
    }
    start.push_back(static_cast<int>(idx.size()));
    // Per satellite, the variance of its ambiguity against the one the
    // float knows best beside it (largest over its frequencies).
    double own[RTK_MAX_SAT] = {};
    for (size_t b = 0; b + 1 < start.size(); b++)
        for (int i = start[b]; i < start[b + 1]; i++) {
            const int ji = idx[i];
            double least = INFINITY;
            for (int k = start[b]; k < start[b + 1]; k++) {
                const int jk = idx[k];
                if (k != i) least = std::min(least, P[ji + ji * nx] - 2.0 * P[ji + jk * nx] + P[jk + jk * nx]);
            }
            if (!std::isfinite(least)) continue;
            const int sat = (ji - nc) % RTK_MAX_SAT;
            own[sat] = std::max(own[sat], least);
        }
    thread_local std::vector<double> vars;
    vars.clear();
    int worst = -1;
    for (int k = 0; k < RTK_MAX_SAT; k++) {
        if (own[k] <= 0.0) continue;
        vars.push_back(own[k]);
        if (worst < 0 || own[k] > own[worst]) worst = k;
    }
    if (worst < 0 || vars.size() < 3) return 0;
    std::nth_element(vars.begin(), vars.begin() + vars.size() / 2, vars.end());
    const double median = vars[vars.size() / 2];
    trace_log(3, "resamb  : sat %d ambiguity variance %.4f, the set's median %.4f\n", worst + 1, own[worst], median);
    return own[worst] > UNCONVERGED_FACTOR * median ? worst + 1 : 0;
}

int doubtful_satellite(const rtkctrl_t* rtk) {
    const int nb = rtk->ar_count, nc = rtk->nx_core;
    if (nb < 2 || !(rtk->ar_norm > 0.0)) return 0;
    const arwork_t& w = arwork();
    if (w.F.size() < static_cast<size_t>(2) * nb || w.pairs.size() < static_cast<size_t>(2) * nb) return 0;
    // Per satellite, the cycles by which the two candidates' double
    // differences against its reference differ, over its frequencies; a
    // reference whose every pair differs alike is the one they disagree on.
    double cycles[RTK_MAX_SAT] = {};
    for (int a = 0; a < nb;) {
        int b = a;
        while (b < nb && w.pairs[2 * b] == w.pairs[2 * a]) b++;
        double first = w.F[a] - w.F[a + nb];
        bool alike = std::fabs(first) > 0.5;
        for (int k = a; k < b; k++) {
            const double d = w.F[k] - w.F[k + nb];
            alike = alike && std::fabs(d - first) < 0.5;
            cycles[(w.pairs[2 * k + 1] - nc) % RTK_MAX_SAT] += std::fabs(d);
        }
        if (alike && b - a > 1) {
            for (int k = a; k < b; k++) cycles[(w.pairs[2 * k + 1] - nc) % RTK_MAX_SAT] -= std::fabs(first);
            cycles[(w.pairs[2 * a] - nc) % RTK_MAX_SAT] += std::fabs(first);
        }
        a = b;
    }
    int worst = -1;
    for (int k = 0; k < RTK_MAX_SAT; k++)
        if (cycles[k] > 0.5 && (worst < 0 || cycles[k] > cycles[worst])) worst = k;
    if (worst >= 0) trace_log(3, "resamb  : the two best candidates differ most on sat %d (%.0f cycles)\n", worst + 1, cycles[worst]);
    return worst + 1;
}

double fixed_position_variance(const fixrows_t& rows) {
    thread_local phase_normal_t p;
    if (!phase_normal(rows, p) || matrix_inverse(p.N, 3)) return 0.0;
    return std::max(p.N[0] + p.N[4] + p.N[8], 0.0);
}

void code_level_update(rtkctrl_t* rtk, const double* v, const fixrows_t& rows, bool rise_only) {
    thread_local std::vector<int> sel, refs, blk;
    thread_local std::vector<double> u, va, denom;  // per row: 1 / var_own, residual; per reference: denominator
    for (int f = 0; f < RTK_NUM_FREQ; f++) {
        // A level measured at a fixed position no longer rises with floats.
        if (rise_only && rtk->code_level_fixed[f]) continue;
        sel.clear();
        for (size_t a = 0; a < rows.code_row.size(); a++)
            if (rows.code_freq[a] == f) sel.push_back(static_cast<int>(a));
        const int m = static_cast<int>(sel.size());
        if (m < 2) continue;
        // v' C^-1 v with C block diagonal per reference, as the phases'.
        bool posed = true;
        for (int a = 0; a < m && posed; a++) posed = rows.code_var_own[sel[a]] > 0.0 && rows.code_var_ref[sel[a]] > 0.0;
        if (!posed) continue;
        refs.clear();
        denom.clear();
        blk.resize(m);
        u.resize(m);
        va.resize(m);
        for (int a = 0; a < m; a++) {
            const int ia = sel[a];
            u[a] = 1.0 / rows.code_var_own[ia];
            va[a] = v[rows.code_row[ia]];
            size_t k = 0;
            while (k < refs.size() && refs[k] != rows.code_ref[ia]) k++;
            if (k == refs.size()) {
                refs.push_back(rows.code_ref[ia]);
                denom.push_back(1.0 / rows.code_var_ref[ia]);
            }
            denom[k] += u[a];
            blk[a] = static_cast<int>(k);
        }
        const double T = block_chi2(m, blk.data(), u.data(), va.data(), denom.size(), [](size_t k) { return denom[k]; });
        const double measured = std::min(std::max(T / m, 1e-4), 100.0);
        double& level = rtk->code_level[f];
        if (rise_only && measured <= (level > 0.0 ? level : 1.0)) continue;
        if (!rise_only) rtk->code_level_fixed[f] = 1;
        const double gain = std::max(PHASE_LEVEL_GAIN, 1.0 / ++rtk->code_level_n[f]);
        level = level > 0.0 ? level + gain * (measured - level) : measured;
        trace_log(3, "fix     : codes P%d at %.3f of the error model, code level %.3f\n", f + 1, measured, level);
    }
}

unsigned code_levels_open(const rtkctrl_t* rtk) {
    const int nf = rel_nf(&rtk->opt);
    unsigned open = 0;
    for (int f = 0; f < nf; f++)
        if (!rtk->code_level_fixed[f]) open |= 1u << f;
    return open;
}

bool phase_level_open(const rtkctrl_t* rtk) { return rtk->phase_level_n <= 0; }

void phase_level_rise(rtkctrl_t* rtk, double ratio) {
    if (!phase_level_open(rtk) || !(ratio > 1.0)) return;
    const double level = phase_level(rtk);
    rtk->phase_level = std::min(level + PHASE_LEVEL_GAIN * (std::min(ratio, 10.0) * level - level), PHASE_LEVEL_MAX);
}
