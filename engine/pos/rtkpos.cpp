// Filter control. rtkpos takes one epoch into the filter record: the rover's
// single point, its displacement from the previous rover epoch by phase
// differences, then by the positioning mode nothing more (single), the
// precise-point filter or the relative filter (under the outlier retry loop
// when asked), and the epoch's status lines. Besides the record itself
// (whose life cycle and state copies are here), the previous rover epoch is
// carried to the next in two stores: its records (prev_epoch) and its
// satellite states (the epoch tables).
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

#include "common/bits.h"
#include "common/observations.h"
#include "common/satellites.h"
#include "common/trace.h"
#include "geo/constants.h"
#include "math/matrix.h"
#include "nav/dump.h"
#include "nav/ephemeris.h"
#include "nav/glo_ifb.h"
#include "nav/navdata.h"
#include "nav/tdcp.h"
#include "pos/pntpos.h"
#include "pos/ppp.h"
#include "pos/relpos.h"
#include "pos/relpos_internal.h"
#include "pos/rtkctrl.h"

namespace {

constexpr double BASE_MOVE_RESET = 1.0;        // m: base movement that resets the ambiguities
constexpr double MOVING_BASE_MAX_AGE = 1.05;   // s: rover-base time difference in moving-base mode
constexpr double STATIC_RESTART_GAP = 300.0;   // s: gap after which static-start restarts
constexpr double RESTART_POS_VAR = 900.0;      // m^2
constexpr double RESTART_VEL_VALUE = 1e-6;     // velocity and acceleration states at a restart
constexpr double RESTART_VEL_VAR = 100.0;
constexpr double GLO_FCN_BASE_HZ = 1.602e9;    // GLONASS L1 carrier of channel 0
constexpr double GLO_FCN_STEP_HZ = 562500.0;   // GLONASS L1 channel spacing

// Rover records of the previous epoch for the phase-difference displacement:
// state carried from one epoch to the next, process-wide; one positioning
// runs at a time in a process, the lock keeps the copies whole.
struct prev_epoch_t {
    std::mutex lock;
    satobs_t obs[RTK_MAX_SAT];
    int n = 0;
};
prev_epoch_t& prev_epoch() {
    static prev_epoch_t store;
    return store;
}

// The store takes the rover records of this epoch unless it already holds it.
void store_rover_epoch(const satobs_t* obs, int nu) {
    prev_epoch_t& st = prev_epoch();
    std::lock_guard<std::mutex> guard(st.lock);
    if (nu <= 0) return;
    if (st.n > 0 && gnsstime_diff(st.obs[0].time, obs[0].time) == 0.0) return;
    const int n = std::min(nu, RTK_MAX_SAT);
    // Records past the new count are cleared only where the last epoch had
    // some: the rest of the store is zero already.
    std::memcpy(static_cast<void*>(st.obs), obs, sizeof(satobs_t) * n);
    if (st.n > n) std::memset(static_cast<void*>(st.obs + n), 0, sizeof(satobs_t) * (st.n - n));
    st.n = n;
}

// ---------------------------------------------------------------- epoch tables

// What selects the state of a record besides the selection time, the
// navigation data and the ephemeris source: its satellite, time tag and
// pseudoranges.
struct record_key_t {
    int sat;
    gnsstime_t time;
    double P[3];
};

void set_key(record_key_t& k, const satobs_t& o) {
    k.sat = o.sat;
    k.time = o.time;
    std::memcpy(k.P, o.P, sizeof k.P);
}

bool same_key(const record_key_t& k, const satobs_t& o) {
    return k.sat == o.sat && std::memcmp(&k.time, &o.time, sizeof k.time) == 0 &&
           std::memcmp(k.P, o.P, sizeof k.P) == 0;
}

bool same_time(gnsstime_t a, gnsstime_t b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Satellite states of the epoch rtkpos is processing, computed once: the
// rover's (for the single point, the relative steps and, one epoch later,
// the displacement step) and the base's (made by the epoch's first relative
// step, read by the others of the outlier retries).
struct epoch_tables_t {
    bool open = false;
    const satobs_t* obs = nullptr;  // the epoch's records
    int nu = 0;
    const navdata_t* nav = nullptr;
    int ephopt = 0;
    pntpos_states_t rover;

    bool have_base = false;
    int nr = 0;
    double base_rs[6 * SATPOSS_MAX_OBS];
    double base_dts[2 * SATPOSS_MAX_OBS];
    double base_var[SATPOSS_MAX_OBS];
    int base_svh[SATPOSS_MAX_OBS];

    // The rover epoch before, while the navigation data stay fixed: state
    // carried from one epoch to the next (per thread), kept by
    // keep_rover_table and forgotten by rtkpos_navigation_fixed.
    bool nav_fixed = false;
    bool have_prev = false;
    pntpos_states_t prev;
    record_key_t prev_key[PNTPOS_MAX_OBS];
    gnsstime_t prev_teph{};
    const navdata_t* prev_nav = nullptr;
    int prev_ephopt = 0;
    double prev_rs[6 * PNTPOS_MAX_OBS];
};

epoch_tables_t& tables() {
    thread_local std::unique_ptr<epoch_tables_t> t(new epoch_tables_t());
    return *t;
}

// Opens the table of the epoch: the rover's states of its first records
// (as many as the single point takes).
void open_epoch_table(const satobs_t* obs, int nu, const navdata_t* nav, int ephopt) {
    epoch_tables_t& t = tables();
    t.open = true;
    t.obs = obs;
    t.nu = nu;
    t.nav = nav;
    t.ephopt = ephopt;
    t.have_base = false;
    t.rover.n = 0;
    const int n = std::min(nu, PNTPOS_MAX_OBS);
    if (n <= 0) return;
    satposs(obs[0].time, obs, n, nav, ephopt, t.rover.rs, t.rover.dts, t.rover.var, t.rover.svh);
    t.rover.n = n;
}

// The rover's states of this epoch become the previous epoch's.
void keep_rover_table() {
    epoch_tables_t& t = tables();
    t.have_prev = false;
    const int n = t.rover.n;
    if (!t.open || !t.nav_fixed || n <= 0) return;
    std::memcpy(t.prev.rs, t.rover.rs, sizeof(double) * 6 * static_cast<size_t>(n));
    std::memcpy(t.prev.dts, t.rover.dts, sizeof(double) * 2 * static_cast<size_t>(n));
    std::memcpy(t.prev.var, t.rover.var, sizeof(double) * static_cast<size_t>(n));
    std::memcpy(t.prev.svh, t.rover.svh, sizeof(int) * static_cast<size_t>(n));
    t.prev.n = n;
    for (int i = 0; i < n; i++) set_key(t.prev_key[i], t.obs[i]);
    t.prev_teph = t.obs[0].time;
    t.prev_nav = t.nav;
    t.prev_ephopt = t.ephopt;
    t.have_prev = true;
}

struct epoch_table_scope {
    epoch_table_scope(const satobs_t* obs, int nu, const navdata_t* nav, int ephopt) {
        open_epoch_table(obs, nu, nav, ephopt);
    }
    ~epoch_table_scope() { tables().open = false; }
    epoch_table_scope(const epoch_table_scope&) = delete;
    epoch_table_scope& operator=(const epoch_table_scope&) = delete;
};

// Positions of the n_prev records of the previous rover epoch (the
// displacement step's store) from that epoch's table, as
// satposs_positions gives them; null when the table is not of those
// records, this selection time, navigation set and ephemeris source.
const double* previous_positions(const satobs_t* obs_prev, int n_prev, const navdata_t* nav, int ephopt) {
    epoch_tables_t& t = tables();
    if (!t.have_prev || !t.nav_fixed || n_prev <= 0 || n_prev != t.prev.n || nav != t.prev_nav ||
        ephopt != t.prev_ephopt || !same_time(obs_prev[0].time, t.prev_teph))
        return nullptr;
    for (int i = 0; i < n_prev; i++)
        if (!same_key(t.prev_key[i], obs_prev[i])) return nullptr;
    std::memcpy(t.prev_rs, t.prev.rs, sizeof(double) * 6 * static_cast<size_t>(n_prev));
    for (int i = 0; i < n_prev; i++) {
        // Unusable with its rates (a GLONASS or SBAS state 1 ms later
        // without finite value, say): the position alone may be usable.
        if (t.prev.svh[i] != -1) continue;
        double dts[2], var;
        int svh;
        satposs_positions(t.prev_teph, obs_prev + i, 1, nav, ephopt, t.prev_rs + 6 * i, dts, &var, &svh);
    }
    return t.prev_rs;
}

int displacement_from_store(rtkctrl_t* rtk, const satobs_t* obs, int nu, const navdata_t* nav,
                            double* result) {
    prev_epoch_t& st = prev_epoch();
    std::lock_guard<std::mutex> guard(st.lock);
    const double* rs_prev = previous_positions(st.obs, st.n, nav, rtk->opt.ephemeris);
    return tdcp_displacement(rtk, obs, nu, st.obs, st.n, nav, result, rs_prev);
}

void state_counts(const procopt_t* opt, int* nx, int* nx_core) {
    if (opt->mode >= POSMODE_PPP_KINEMATIC) {
        *nx = *nx_core = ppp_state_count(opt);
        return;
    }
    int nb = 0;
    if (opt->mode != POSMODE_SINGLE)
        nb = opt->iono_opt == IONOOPT_IONO_FREE ? RTK_MAX_SAT : RTK_MAX_SAT * std::max(opt->nfreq, 0);
    *nx_core = rel_np(opt) + rel_ni(opt) + rel_nt(opt) + rel_nl(opt);
    *nx = *nx_core + nb;
}

void alloc_states(rtkctrl_t* rtk) {
    rtk->x = matrix_new_zero(rtk->nx, 1);
    rtk->P = matrix_new_zero(rtk->nx, rtk->nx);
    rtk->x_fixed = matrix_new_zero(rtk->nx_core, 1);
    rtk->P_fixed = matrix_new_zero(rtk->nx_core, rtk->nx_core);
}

void free_states(rtkctrl_t* rtk) {
    std::free(rtk->x);
    std::free(rtk->P);
    std::free(rtk->x_fixed);
    std::free(rtk->P_fixed);
    rtk->x = rtk->P = rtk->x_fixed = rtk->P_fixed = nullptr;
}

// ---------------------------------------------------------------- state copies

// The states of x (n) and P (n x n) that hold anything: the first `always`
// states and every state with a non-zero value or variance, in increasing
// order into idx; their count. The filter drops a state only by clearing
// its value and its whole row and column (rtk_init_state with 0, 0), so
// every non-zero element of P lies in the rows and columns listed here.
// With `cand` (ncand increasing indexes) only those states are looked at.
int state_support(const double* x, const double* P, int n, int always, std::vector<int>& idx,
                  const int* cand = nullptr, int ncand = 0) {
    idx.resize(static_cast<size_t>(std::max(cand ? ncand : n, 0)));
    int k = 0;
    const int m = cand ? ncand : n;
    for (int a = 0; a < m; a++) {
        const int i = cand ? cand[a] : a;
        if (i < always || x[i] != 0.0 || P[i + static_cast<size_t>(i) * n] != 0.0) idx[k++] = i;
    }
    return k;
}

// dst takes the states of src (both n states): the support of src is
// copied and the destination's own support outside it cleared, so the
// work follows the states in use, not the size of the arrays. With `cand`
// only the states listed there: the others must be dropped in both, or be
// of no concern to the destination.
void copy_states(const double* xs, const double* Ps, double* xd, double* Pd, int n, int always,
                 const int* cand = nullptr, int ncand = 0) {
    struct Scratch {
        std::vector<int> from, to;
        std::vector<uint8_t> in_from;
    };
    thread_local Scratch w;
    const size_t nn = static_cast<size_t>(std::max(n, 0));
    const int kf = state_support(xs, Ps, n, always, w.from, cand, ncand);
    const int kt = state_support(xd, Pd, n, always, w.to, cand, ncand);
    w.in_from.resize(nn);
    for (int a = 0; a < kf; a++) w.in_from[w.from[a]] = 1;
    for (int a = 0; a < kt; a++) {
        const size_t i = static_cast<size_t>(w.to[a]);
        if (w.in_from[i]) continue;
        xd[i] = 0.0;
        for (int b = 0; b < kt; b++) {
            const size_t j = static_cast<size_t>(w.to[b]);
            Pd[i + j * nn] = Pd[j + i * nn] = 0.0;
        }
    }
    for (int b = 0; b < kf; b++) {
        const size_t j = static_cast<size_t>(w.from[b]);
        xd[j] = xs[j];
        for (int a = 0; a < kf; a++) {
            const size_t i = static_cast<size_t>(w.from[a]);
            Pd[i + j * nn] = Ps[i + j * nn];
        }
    }
    for (int a = 0; a < kf; a++) w.in_from[w.from[a]] = 0;
}

// Leading rover records and the base records that follow them.
void split_epoch(const satobs_t* obs, int n, int* nu, int* nr) {
    int u = 0, r = 0;
    while (u < n && obs[u].rcv == OBS_RCV_ROVER) u++;
    while (u + r < n && obs[u + r].rcv == OBS_RCV_BASE) r++;
    *nu = u;
    *nr = r;
}

int relative_step(rtkctrl_t* rtk, const satobs_t* obs, int n, const navdata_t* nav) {
    int nu, nr;
    split_epoch(obs, n, &nu, &nr);
    return relpos(rtk, obs, nu, nr, nav);
}

// Ambiguity states are cleared when the base has moved away from where it
// was at the last relative epoch.
void reset_ambiguities_on_base_move(rtkctrl_t* rtk) {
    if (vector_norm(rtk->base_pos_prev, 3) <= 1e-6) return;
    double d[3];
    for (int i = 0; i < 3; i++) d[i] = rtk->base_pos[i] - rtk->base_pos_prev[i];
    if (!(vector_norm(d, 3) > BASE_MOVE_RESET)) return;
    trace_log(3, "rtkpos  : base moved %.3f m: ambiguities reset\n", vector_norm(d, 3));
    for (int i = rtk->nx_core; i < rtk->nx; i++) rtk_init_state(rtk, 0.0, 0.0, i);
    if (rtk->opt.glo_ar_mode == GLOARMODE_ON) glo_IFB_request_reset(rtk->gloifb);
}

void set_glo_channels(rtkctrl_t* rtk, const navdata_t* nav) {
    // The GLONASS satellites: the double-difference group of the system.
    int nglo = 0;
    const int* glo = group_satellites(sys_in_group(SYS_GLO), &nglo);
    for (int g = 0; g < nglo; g++) {
        const int sat = glo[g];
        const double lam = nav->lam[sat - 1][0];
        if (lam == 0.0) continue;
        rtk->sat_state[sat - 1].glo_channel =
            static_cast<int32_t>(std::floor((CLIGHT / lam - GLO_FCN_BASE_HZ) / GLO_FCN_STEP_HZ + 0.5));
    }
}

void restart_static(rtkctrl_t* rtk) {
    rtk->opt.mode = POSMODE_STATIC_START;
    for (int i = 0; i < 3; i++) rtk_init_state(rtk, rtk->sol.pos_vel[i], RESTART_POS_VAR, i);
    if (rtk->opt.dynamics) {
        for (int i = 3; i < 9; i++) rtk_init_state(rtk, RESTART_VEL_VALUE, RESTART_VEL_VAR, i);
    }
    trace_log(3, "No data for > 5 min: switch back to static mode:\n");
}

// The satellite-state table of the epoch, open while rtkpos runs.
struct epoch_states_scope {
    epoch_states_scope() { satposs_epoch_open(); }
    ~epoch_states_scope() { satposs_epoch_close(); }
    epoch_states_scope(const epoch_states_scope&) = delete;
    epoch_states_scope& operator=(const epoch_states_scope&) = delete;
};

// Latest time among the base records.
gnsstime_t latest_time(const satobs_t* obs, int n) {
    gnsstime_t t = obs[0].time;
    for (int i = 1; i < n; i++)
        if (gnsstime_diff(obs[i].time, t) > 0.0) t = obs[i].time;
    return t;
}

}  // namespace

// ---------------------------------------------------------------- life cycle

void rtkinit(rtkctrl_t* rtk, const procopt_t* opt) {
    trace_log(3, "rtkinit :\n");
    std::memset(static_cast<void*>(rtk), 0, sizeof *rtk);
    rtk->opt = *opt;
    state_counts(opt, &rtk->nx, &rtk->nx_core);
    alloc_states(rtk);
    rtk->initial_mode = opt->mode;
    if (opt->glo_ar_mode == GLOARMODE_ON) {
        rtk->gloifb = glo_IFB_init();
        if (!rtk->gloifb) engine_fatal("glo_IFB_init memory allocation error\n");
    }
}

void rtkfree(rtkctrl_t* rtk) {
    trace_log(3, "rtkfree :\n");
    if (!rtk) return;
    free_states(rtk);
    glo_IFB_free(rtk->gloifb);
    for (rtkctrl_t*& w : rtk->retry_work) {
        vav_delete(w);
        w = nullptr;
    }
    std::memset(static_cast<void*>(rtk), 0, sizeof *rtk);
}

rtkctrl_t* vav_new(const procopt_t* opt) {
    if (!opt) return nullptr;
    auto* rtk = static_cast<rtkctrl_t*>(std::calloc(1, sizeof(rtkctrl_t)));
    if (!rtk) return nullptr;
    rtkinit(rtk, opt);
    const bool arrays = rtk->x && rtk->P && rtk->x_fixed && rtk->P_fixed;
    const bool estimator = opt->glo_ar_mode != GLOARMODE_ON || glo_IFB_is_sane(rtk->gloifb);
    if (!arrays || !estimator) {
        vav_delete(rtk);
        return nullptr;
    }
    return rtk;
}

void vav_delete(rtkctrl_t* rtk) {
    if (!rtk) return;
    rtkfree(rtk);
    std::free(rtk);
}

namespace {

// The retry loop's copies of whole records (the reference its partial
// copies are checked against); off unless a test sets it.
std::atomic<int> g_retry_whole_copies{0};

// Block of a satellite's entry that a relative pass may change for any
// satellite, in view or not (the leading members of satstate_t).
constexpr size_t SAT_PASS_BLOCK = offsetof(satstate_t, sol_valid);
static_assert(offsetof(satstate_t, phase_resid) + sizeof(satstate_t::phase_resid) <= SAT_PASS_BLOCK,
              "the members every pass may write lead the entry");

// What the retry loop copies of a relative record: the satellites whose
// entries it takes whole (the others: the leading block) and the float
// states it looks at (increasing).
struct pass_set_t {
    uint8_t sat[RTK_MAX_SAT];
    std::vector<int> states;
};

// dst takes src's record but dst's own arrays, estimator and scratch
// records, whose contents it takes instead. `in_use` null: the whole
// record; otherwise the entries and float states it names, and of the
// error text the characters in use and the terminator.
void copy_record(const rtkctrl_t* src, rtkctrl_t* dst, const pass_set_t* in_use) {
    const uint8_t* whole_sat = in_use ? in_use->sat : nullptr;
    const bool whole_text = !in_use;
    double* x = dst->x;
    double* P = dst->P;
    double* xf = dst->x_fixed;
    double* Pf = dst->P_fixed;
    gloifb_t* ifb = dst->gloifb;
    rtkctrl_t* work[2] = {dst->retry_work[0], dst->retry_work[1]};
    const int nx = dst->nx, nx_core = dst->nx_core;

    char* d = reinterpret_cast<char*>(dst);
    const char* s = reinterpret_cast<const char*>(src);
    auto span = [d, s](size_t from, size_t to) { std::memcpy(d + from, s + from, to - from); };
    // The solution but the unused entries of its per-satellite block (a
    // list of sat_count entries, read no further).
    static_assert(offsetof(rtkctrl_t, sol) == 0, "the solution is the record's first member");
    constexpr size_t sol_head = offsetof(solrec_t, sat_number);
    span(0, sol_head);
    const size_t ns = static_cast<size_t>(std::clamp(src->sol.sat_count, 0, SOL_MAX_SAT));
    solrec_t& ds = dst->sol;
    const solrec_t& ss = src->sol;
    std::copy_n(ss.sat_number, ns, ds.sat_number);
    std::copy_n(ss.sat_system, ns, ds.sat_system);
    std::copy_n(ss.sat_phase, ns, ds.sat_phase);
    std::copy_n(ss.sat_range, ns, ds.sat_range);
    std::copy_n(ss.sat_doppler, ns, ds.sat_doppler);
    std::copy_n(ss.sat_snr, ns, ds.sat_snr);
    std::copy_n(ss.sat_azimuth, ns, ds.sat_azimuth);
    std::copy_n(ss.sat_elevation, ns, ds.sat_elevation);

    static_assert(offsetof(rtkctrl_t, sat_state) < offsetof(rtkctrl_t, error_len) &&
                      offsetof(rtkctrl_t, error_len) < offsetof(rtkctrl_t, error_text) &&
                      offsetof(rtkctrl_t, error_text) < offsetof(rtkctrl_t, opt),
                  "record layout the copy follows");
    constexpr size_t sat_begin = offsetof(rtkctrl_t, sat_state);
    constexpr size_t sat_end = sat_begin + sizeof(rtkctrl_t::sat_state);
    span(sizeof(solrec_t), sat_begin);
    if (!whole_sat) {
        span(sat_begin, sat_end);
    } else {
        // Sizes fixed at compile time, so that each copy is a few moves.
        for (int i = 0; i < RTK_MAX_SAT; i++) {
            const size_t at = sat_begin + sizeof(satstate_t) * static_cast<size_t>(i);
            if (whole_sat[i])
                std::memcpy(d + at, s + at, sizeof(satstate_t));
            else
                std::memcpy(d + at, s + at, SAT_PASS_BLOCK);
        }
    }
    span(sat_end, offsetof(rtkctrl_t, error_text));
    const size_t text = whole_text ? static_cast<size_t>(RTK_ERRMSG_LEN)
                                   : static_cast<size_t>(std::clamp(src->error_len, 0, RTK_ERRMSG_LEN - 1)) + 1;
    span(offsetof(rtkctrl_t, error_text), offsetof(rtkctrl_t, error_text) + text);
    span(offsetof(rtkctrl_t, error_text) + RTK_ERRMSG_LEN, sizeof(rtkctrl_t));

    dst->x = x;
    dst->P = P;
    dst->x_fixed = xf;
    dst->P_fixed = Pf;
    dst->gloifb = ifb;
    dst->retry_work[0] = work[0];
    dst->retry_work[1] = work[1];
    if (nx != src->nx || nx_core != src->nx_core) {
        // Arrays of another size: the destination takes the source's sizes.
        free_states(dst);
        alloc_states(dst);
    }
    // The precise-point filter keeps no such support: its arrays are copied whole.
    const bool whole = src->opt.mode >= POSMODE_PPP_KINEMATIC;
    if (dst->x && src->x && dst->P && src->P) {
        const int* cand = in_use ? in_use->states.data() : nullptr;
        const int ncand = in_use ? static_cast<int>(in_use->states.size()) : 0;
        copy_states(src->x, src->P, dst->x, dst->P, src->nx, whole ? src->nx : rel_np(&src->opt), cand, ncand);
    }
    if (dst->x_fixed && src->x_fixed && dst->P_fixed && src->P_fixed)
        copy_states(src->x_fixed, src->P_fixed, dst->x_fixed, dst->P_fixed, src->nx_core,
                    whole ? src->nx_core : rel_np(&src->opt));
    if (src->gloifb && dst->gloifb) glo_IFB_copy(src->gloifb, dst->gloifb);
}

// What a relative pass over obs (n) may change: the whole entries of the
// satellites of the records and of those with a state of their own (an
// ambiguity or an ionosphere state with a value or a variance), of the
// others the leading block; of the float states those not of a satellite
// and those of the satellites in use. A pass adds states only for
// satellites of its records, and a dropped state has a zero row and column
// in the record, so the scratch records' other states are never copied
// back. False for the precise-point filter, which keeps no such rule.
bool pass_set(const rtkctrl_t* rtk, const satobs_t* obs, int n, pass_set_t* set) {
    if (rtk->opt.mode >= POSMODE_PPP_KINEMATIC || !rtk->x || !rtk->P) return false;
    uint8_t* in_use = set->sat;
    std::fill_n(in_use, RTK_MAX_SAT, uint8_t{0});
    for (int i = 0; obs && i < n; i++)
        if (obs[i].sat >= 1 && obs[i].sat <= RTK_MAX_SAT) in_use[obs[i].sat - 1] = 1;
    const procopt_t* opt = &rtk->opt;
    const int sets = (rtk->nx - rtk->nx_core) / RTK_MAX_SAT;
    const bool iono = rel_ni(opt) > 0;
    // The runs of RTK_MAX_SAT states (one per satellite, in satellite
    // order) of the ionosphere and of each ambiguity set: a satellite with a
    // state in any of them is marked, and the satellites taken, once, for
    // the states of each set, all in one pass over the satellites.
    const double* x = rtk->x;
    const double* P = rtk->P;
    const size_t diag = static_cast<size_t>(rtk->nx) + 1;
    int first[1 + RTK_NUM_FREQ], nrun = 0;
    if (iono) first[nrun++] = rel_ii(opt, 1);
    for (int f = 0; f < sets && nrun < 1 + RTK_NUM_FREQ; f++) first[nrun++] = rtk_ambiguity_index(rtk, 1, f);
    int taken[RTK_MAX_SAT], nt = 0;
    // Without a branch per state, on the bits: a double differs from zero
    // when any bit but the sign is set (-0 counts as none, as in a
    // comparison with 0).
    auto mark_live = [&](auto runs) {
        constexpr int NR = decltype(runs)::value;
        const double* xs[NR > 0 ? NR : 1];
        const double* ps[NR > 0 ? NR : 1];
        for (int q = 0; q < NR; q++) {
            xs[q] = x + first[q];
            ps[q] = P + static_cast<size_t>(first[q]) * diag;
        }
        for (int i = 0; i < RTK_MAX_SAT; i++) {
            uint64_t any = 0;
            for (int q = 0; q < NR; q++) {
                uint64_t bx, bp;
                std::memcpy(&bx, xs[q] + i, sizeof bx);
                std::memcpy(&bp, ps[q] + static_cast<size_t>(i) * diag, sizeof bp);
                any |= bx | bp;
            }
            in_use[i] |= static_cast<uint8_t>((any << 1) != 0);
            taken[nt] = i;
            nt += in_use[i] != 0;
        }
    };
    switch (nrun) {
    case 0: mark_live(std::integral_constant<int, 0>{}); break;
    case 1: mark_live(std::integral_constant<int, 1>{}); break;
    case 2: mark_live(std::integral_constant<int, 2>{}); break;
    case 3: mark_live(std::integral_constant<int, 3>{}); break;
    default: mark_live(std::integral_constant<int, 4>{}); break;
    }
    std::vector<int>& st = set->states;
    const int np = rel_np(opt);
    st.resize(static_cast<size_t>(std::max(rtk->nx_core, 0) + nt * sets));
    int k = 0;
    for (int i = 0; i < np && i < rtk->nx; i++) st[k++] = i;
    for (int t = 0; iono && t < nt; t++) st[k++] = rel_ii(opt, taken[t] + 1);
    for (int i = np + rel_ni(opt); i < rtk->nx_core; i++) st[k++] = i;
    for (int f = 0; f < sets; f++)
        for (int t = 0; t < nt; t++) st[k++] = rtk_ambiguity_index(rtk, taken[t] + 1, f);
    st.resize(static_cast<size_t>(k));
    return true;
}

}  // namespace

void vav_copy_state(const rtkctrl_t* src, rtkctrl_t* dst) {
    if (!src || !dst || src == dst) return;
    copy_record(src, dst, nullptr);
}

void vav_retry_copy_whole(int on) { g_retry_whole_copies.store(on ? 1 : 0); }

void rtk_init_state(rtkctrl_t* rtk, double value, double var, int i) {
    if (!rtk || !rtk->x || !rtk->P || i < 0 || i >= rtk->nx) return;
    const size_t nx = static_cast<size_t>(rtk->nx), k = static_cast<size_t>(i);
    double* P = rtk->P;
    rtk->x[i] = value;
    for (size_t j = 0; j < nx; j++) P[k + j * nx] = P[j + k * nx] = 0.0;
    P[k + k * nx] = var;
}

// ---------------------------------------------------------------- error text

namespace {

// "hh:mm:ss.ss" into out (12 bytes) as gnsstime_text(t, text, 2) + 11 puts
// it, for the times of years 1970 to 9999 with a fraction in [0, 1); false
// for any other time. The seconds are rounded as printf rounds them: to the
// nearest hundredth of their exact binary value, ties to even (s * 100 is
// exact in a 64-bit significand).
bool time_of_day_centiseconds(gnsstime_t t, char* out) {
    if constexpr (std::numeric_limits<long double>::digits < 64) return false;
    if (!(t.fraction >= 0.0 && t.fraction < 1.0)) return false;
    if (1.0 - t.fraction < 0.5 / std::pow(10.0, 2)) {  // as gnsstime_format carries the second
        t.time += 1;
        t.fraction = 0.0;
    }
    constexpr int64_t END_OF_9999 = 253402300799;  // s, 9999-12-31 23:59:59
    if (t.time < 0 || t.time > END_OF_9999) return false;
    const int64_t sec = t.time % 86400;
    const int hour = static_cast<int>(sec / 3600), minute = static_cast<int>(sec % 3600 / 60);
    const double second = static_cast<double>(sec % 60) + t.fraction;
    const long double x = static_cast<long double>(second) * 100.0L;
    long double k = std::floor(x);
    const long double rest = x - k;
    if (rest > 0.5L || (rest == 0.5L && std::fmod(k, 2.0L) != 0.0L)) k += 1.0L;
    const int cs = static_cast<int>(k);
    if (cs < 0 || cs >= 10000) return false;
    const char text[12] = {static_cast<char>('0' + hour / 10), static_cast<char>('0' + hour % 10), ':',
                           static_cast<char>('0' + minute / 10), static_cast<char>('0' + minute % 10), ':',
                           static_cast<char>('0' + cs / 1000), static_cast<char>('0' + cs / 100 % 10), '.',
                           static_cast<char>('0' + cs / 10 % 10), static_cast<char>('0' + cs % 10), '\0'};
    std::memcpy(out, text, sizeof text);
    return true;
}

// Time of day of the error lines ("hh:mm:ss.ss"): an epoch's messages share
// their time, which is formatted once per thread and time (a memo of the
// last time formatted; the text depends on the time alone).
const char* errmsg_time_of_day(gnsstime_t t) {
    thread_local gnsstime_t last = {0, 0.0};
    thread_local bool valid = false;
    thread_local char text[40];
    thread_local const char* tod = text + 11;
    if (!valid || last.time != t.time || !same_bits(last.fraction, t.fraction)) {
        if (time_of_day_centiseconds(t, text)) {
            tod = text;
        } else {
            gnsstime_text(t, text, 2);
            tod = text + 11;
        }
        last = t;
        valid = true;
    }
    return tod;
}

}  // namespace

void vav_errmsg(rtkctrl_t* rtk, const char* format, ...) {
    if (!rtk || !format) return;
    const char* time_of_day = errmsg_time_of_day(rtk->sol.time);
    char message[RTK_ERRMSG_LEN];
    message[0] = '\0';
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(message, sizeof message, format, ap);
    va_end(ap);
    // "<time of day>: <message>", as a "%s: %s" format would put it.
    char line[RTK_ERRMSG_LEN + 64];
    const size_t tlen = std::strlen(time_of_day);
    const size_t mused = std::strlen(message);
    std::memcpy(line, time_of_day, tlen);
    line[tlen] = ':';
    line[tlen + 1] = ' ';
    std::memcpy(line + tlen + 2, message, mused);
    line[tlen + 2 + mused] = '\0';
    const int len = static_cast<int>(tlen + 2 + mused);

    const int used = std::clamp(rtk->error_len, 0, RTK_ERRMSG_LEN - 1);
    const int room = RTK_ERRMSG_LEN - 1 - used;
    const int take = std::min(std::min(len, static_cast<int>(sizeof line) - 1), room);
    std::memcpy(rtk->error_text + used, line, static_cast<size_t>(take));
    rtk->error_len = used + take;
    rtk->error_text[rtk->error_len] = '\0';
    trace_log(2, "%s", line);
}

// ---------------------------------------------------------------- retry loop

// A phase whose ambiguity is fixed or held is judged at a fixed solution by
// the fixed thresholds; a phase whose ambiguity is still float is judged by
// the float one whatever the solution: at the fixed position its residual
// is what its float ambiguity still lacks, which a reset would only seed
// again from the code (a low satellite's code error then trips the check at
// every fixed epoch, and the satellite never converges to join the fix).
int flag_residual_outliers(rtkctrl_t* rtk, const rtkctrl_t* a) {
    const int nf = std::clamp(rtk->opt.nfreq, 0, RTK_NUM_FREQ);
    if (!a) {
        // The slot count fixed per loop, so that the clear of each
        // satellite is two short stores.
        auto clear = [rtk](auto slots) {
            constexpr size_t n = decltype(slots)::value;
            for (satstate_t& s : rtk->sat_state) {
                std::memset(s.outlier_phase, 0, n);
                std::memset(s.outlier_ar, 0, n);
            }
        };
        switch (nf) {
        case 1: clear(std::integral_constant<size_t, 1>{}); break;
        case 2: clear(std::integral_constant<size_t, 2>{}); break;
        case 3: clear(std::integral_constant<size_t, 3>{}); break;
        default: break;
        }
        return 0;
    }
    const double thres_fix = rtk->opt.retry_thres_fix;
    const double thres_float = rtk->opt.retry_thres_float;
    const double thres_ar = rtk->opt.retry_thres_slip;
    int marked = 0;
    auto mark = [&marked](uint8_t& flag) {
        if (!flag) marked = 1;
        flag = 1;
    };
    // Most satellites are valid on no slot: one test of the leading word
    // (system bit and the valid flags) against the flags of the slots in use.
    static_assert(offsetof(satstate_t, valid) == 1 && sizeof(satstate_t::valid) == RTK_NUM_FREQ,
                  "the valid flags follow the system bit");
    uint32_t valid_mask = 0;
    {
        uint8_t m[4] = {0, 0, 0, 0};
        for (int f = 0; f < nf; f++) m[1 + f] = 0xFF;
        std::memcpy(&valid_mask, m, sizeof m);
    }
    for (int i = 0; i < RTK_MAX_SAT; i++) {
        const satstate_t& sa = a->sat_state[i];
        // A phase the double differences left out as an outlier: its
        // ambiguity starts anew (the phase jumped, relmodel.cpp).
        if (a->phase_rejected_any && (a->sol.status == SOLQ_FIX || a->sol.status == SOLQ_FLOAT))
            for (int f = 0; f < nf; f++)
                if (sa.phase_rejected[f]) mark(rtk->sat_state[i].outlier_phase[f]);
        uint32_t head;
        std::memcpy(&head, &sa, sizeof head);
        if (!(head & valid_mask)) continue;
        satstate_t& s = rtk->sat_state[i];
        for (int f = 0; f < nf; f++) {
            if (!sa.valid[f]) continue;
            const double r = std::fabs(sa.phase_resid[f]);
            const bool integer = sa.fix_state[f] == FIXSTATE_FIXED || sa.fix_state[f] == FIXSTATE_HELD;
            if (a->sol.status == SOLQ_FIX && integer) {
                if (r > thres_fix) {
                    mark(s.outlier_phase[f]);
                } else if (r > thres_ar) {
                    mark(s.outlier_ar[f]);
                }
            } else if (a->sol.status == SOLQ_FIX || a->sol.status == SOLQ_FLOAT) {
                if (r > thres_float) mark(s.outlier_phase[f]);
            }
        }
    }
    return marked;
}

int vav_retry_excluding(rtkctrl_t* rtk, const satobs_t* obs, int n, const navdata_t* nav,
                        vav_step_fn step, vav_mark_fn mark, int passes) {
    if (passes < 1) passes = 1;
    // The two scratch records live as long as the record: an epoch copies
    // into them but allocates nothing.
    for (rtkctrl_t*& w : rtk->retry_work) {
        if (!w) w = vav_new(&rtk->opt);
    }
    if (!rtk->retry_work[0] || !rtk->retry_work[1]) {
        for (rtkctrl_t*& w : rtk->retry_work) {
            vav_delete(w);
            w = nullptr;
        }
        return 0;
    }
    // Each pass runs on the record itself; `start` keeps the record as the
    // pass began (with the marks so far) and `last` the last successful
    // pass. The record thus ends with the state of the last run, or of the
    // last success when a later run fails, and an epoch without outliers
    // costs one copy of what a pass may change.
    rtkctrl_t* start = rtk->retry_work[0];
    rtkctrl_t* last = rtk->retry_work[1];
    // The copies take only what a pass may change (pass_set): the scratch
    // records' other members are stale and never copied back. One set for
    // the epoch, taken before its first pass.
    thread_local pass_set_t set;
    const bool partial = g_retry_whole_copies.load() == 0 && pass_set(rtk, obs, n, &set);
    auto copy = [partial](const rtkctrl_t* src, rtkctrl_t* dst) { copy_record(src, dst, partial ? &set : nullptr); };

    int done = 0;
    copy(rtk, start);
    for (;;) {
        if (!step(rtk, obs, n, nav)) break;
        // New marks go into the state the pass started from.
        if (!mark(start, rtk) || ++done >= passes) {
            mark(rtk, nullptr);
            return 1;
        }
        copy(rtk, last);
        // The record is back at `start`, which therefore needs no new copy
        // for the next pass.
        copy(start, rtk);
        trace_log(3, "vav_retry_excluding: pass %d with outliers excluded\n", done + 1);
    }
    if (done > 0) copy(last, rtk);
    mark(rtk, nullptr);
    return done > 0 ? 1 : 0;
}

// ---------------------------------------------------------------- correction sources

int read_atmos_corr_file(const char* path, navdata_t* nav) { return 0; }

int external_iono_corr(gnsstime_t time, int sat, const double* pos, const double* azel,
                       double* delay, double* var) {
    if (delay) *delay = 0.0;
    if (var) *var = 0.0;
    return 0;
}

int external_trop_corr(gnsstime_t time, const double* pos, const double* azel, double* delay,
                       double* var) {
    if (delay) *delay = 0.0;
    if (var) *var = 0.0;
    return 0;
}

// ---------------------------------------------------------------- epoch

void epoch_sat_positions(const satobs_t* obs, int nu, int nr, const navdata_t* nav, int ephopt, double* rs,
                         double* dts, double* var, int* svh) {
    const int n = nu + nr;
    if (n <= 0) return;
    epoch_tables_t& t = tables();
    if (!t.open || obs != t.obs || nu != t.nu || nu <= 0 || nav != t.nav || ephopt != t.ephopt || t.rover.n != nu ||
        n > SATPOSS_MAX_OBS) {
        satposs_positions(obs[0].time, obs, n, nav, ephopt, rs, dts, var, svh);
        return;
    }
    // Each record's state is its own: the rover's come from the table (the
    // position alone computed where the state with its rates is unusable),
    // the base's are made once.
    const gnsstime_t teph = obs[0].time;
    std::memcpy(rs, t.rover.rs, sizeof(double) * 6 * static_cast<size_t>(nu));
    std::memcpy(dts, t.rover.dts, sizeof(double) * 2 * static_cast<size_t>(nu));
    std::memcpy(var, t.rover.var, sizeof(double) * static_cast<size_t>(nu));
    std::memcpy(svh, t.rover.svh, sizeof(int) * static_cast<size_t>(nu));
    for (int i = 0; i < nu; i++)
        if (svh[i] == -1) satposs_positions(teph, obs + i, 1, nav, ephopt, rs + 6 * i, dts + 2 * i, var + i, svh + i);
    if (nr <= 0) return;
    if (!t.have_base || t.nr != nr) {
        satposs_positions(teph, obs + nu, nr, nav, ephopt, t.base_rs, t.base_dts, t.base_var, t.base_svh);
        t.have_base = true;
        t.nr = nr;
    }
    std::memcpy(rs + 6 * nu, t.base_rs, sizeof(double) * 6 * static_cast<size_t>(nr));
    std::memcpy(dts + 2 * nu, t.base_dts, sizeof(double) * 2 * static_cast<size_t>(nr));
    std::memcpy(var + nu, t.base_var, sizeof(double) * static_cast<size_t>(nr));
    std::memcpy(svh + nu, t.base_svh, sizeof(int) * static_cast<size_t>(nr));
}

void rtkpos_navigation_fixed(bool fixed) {
    epoch_tables_t& t = tables();
    t.nav_fixed = fixed;
    t.have_prev = false;
}

namespace {
struct single_point_slot_t {
    const pntpos_end_t* from = nullptr;
    pntpos_end_t* end = nullptr;
};
thread_local single_point_slot_t g_single_point;
}  // namespace

void rtkpos_single_point(const pntpos_end_t* from, pntpos_end_t* end) {
    g_single_point.from = from;
    g_single_point.end = end;
}

int rtkpos(rtkctrl_t* rtk, const satobs_t* obs, int n, const navdata_t* nav) {
    if (!rtk || !nav || (!obs && n > 0)) return 0;
    if (n < 0) n = 0;
    // Satellite states of this epoch, computed once for all its steps.
    const epoch_states_scope epoch_states;
    procopt_t* opt = &rtk->opt;
    solrec_t* sol = &rtk->sol;

    if (trace_enabled(3)) {
        char time_text[40];
        gnsstime_text(n > 0 ? obs[0].time : gnsstime_t{0, 0.0}, time_text, 3);
        trace_log(3, "rtkpos  : time=%s n=%d\n", time_text, n);
    }
    trace_log(4, "obs=\n");
    trace_obsdata(4, obs, n);
    sol->disp_vel[0] = sol->disp_vel[1] = sol->disp_vel[2] = 0.0;
    sol->disp_vel_valid = 0;

    if (opt->ref_pos <= 3 && opt->mode != POSMODE_SINGLE && opt->mode != POSMODE_MOVING_BASE) {
        for (int i = 0; i < 3; i++) {
            rtk->base_pos[i] = opt->base_pos[i];
            rtk->base_pos[i + 3] = 0.0;
        }
    }
    if (opt->ref_pos != 5) reset_ambiguities_on_base_move(rtk);

    int nu, nr;
    split_epoch(obs, n, &nu, &nr);
    const gnsstime_t prev_time = sol->time;

    if (opt->smoothing == SMOOTHING_CODE && rtk->smooth_tab) {
        const int nf = std::clamp(opt->nfreq, 0, NAV_FREQ_SLOTS);
        for (int i = 0; i < nu + nr; i++) {
            const int sat = obs[i].sat;
            if (sat < 1 || sat > MAX_SAT) continue;
            for (int f = 0; f < nf; f++)
                hatch_smooth_code(&obs[i], rtk, f, nav->lam[sat - 1][f], opt->smoothing_window);
        }
    }
    set_glo_channels(rtk, nav);

    if (sol->status != SOLQ_NONE) {
        for (int i = 0; i < 3; i++) sol->prev_pos[i] = sol->pos_vel[i];
        sol->prev_status = sol->status;
    }

    // Single point of the rover, from the epoch's table of the rover's
    // satellite states.
    const epoch_table_scope epoch_table(obs, nu, nav, opt->ephemeris);
    char msg[PNTPOS_MSG_SIZE] = "";
    if (!pntpos_from(obs, nu, nav, rtk->smooth_tab, opt, sol, nullptr, rtk->sat_state, msg,
                     g_single_point.from, g_single_point.end, &tables().rover)) {
        vav_errmsg(rtk, "point pos error (%s)\n", msg);
        if (!opt->dynamics) {
            store_rover_epoch(obs, nu);
            keep_rover_table();
            outsolstat(rtk, nav);
            return 0;
        }
    }
    if (prev_time.time != 0) {
        rtk->tt = gnsstime_diff(sol->time, prev_time);
        sol->dt = rtk->tt;
    }

    // Displacement from the previous rover epoch by phase differences.
    double disp[TDCP_RESULT_LEN];
    const int disp_code = displacement_from_store(rtk, obs, nu, nav, disp);
    if (rtk->tt != 0.0 && disp_code == 1) {
        for (int i = 0; i < 3; i++) sol->disp_vel[i] = disp[i] / rtk->tt;
        sol->disp_vel_valid = 1;
    }
    store_rover_epoch(obs, nu);
    keep_rover_table();
    if (opt->smoothing == SMOOTHING_POSITION) tdcp_smooth_position(rtk, disp, disp_code);

    if (std::fabs(rtk->tt) > STATIC_RESTART_GAP && rtk->initial_mode == POSMODE_STATIC_START)
        restart_static(rtk);

    if (opt->mode == POSMODE_SINGLE) {
        outsolstat(rtk, nav);
        return 1;
    }
    if (!opt->output_single) sol->status = SOLQ_NONE;

    if (opt->mode >= POSMODE_PPP_KINEMATIC) {
        pppos(rtk, obs, nu, nav);
        outsolstat(rtk, nav);
        return 1;
    }
    if (nr == 0) {
        vav_errmsg(rtk, "no base station observation data for vav\n");
        outsolstat(rtk, nav);
        return 1;
    }

    if (opt->mode == POSMODE_MOVING_BASE) {
        solrec_t solb = {};
        if (!pntpos(obs + nu, nr, nav, rtk->smooth_tab, opt, &solb, nullptr, nullptr, msg)) {
            vav_errmsg(rtk, "base station position error (%s)\n", msg);
            return 0;
        }
        const double age = gnsstime_diff(sol->time, solb.time);
        sol->age = static_cast<float>(age);
        if (std::fabs(age) > MOVING_BASE_MAX_AGE) {
            vav_errmsg(rtk, "time sync error for moving-base (age=%.1f)\n", age);
            return 0;
        }
        for (int i = 0; i < 6; i++) rtk->base_pos[i] = solb.pos_vel[i];
        for (int i = 0; i < 3; i++) rtk->base_pos[i] += age * rtk->base_pos[i + 3];
        trace_log(3, "base pos: ");
        trace_matrix(3, rtk->base_pos, 1, 3, 13, 4);
    } else {
        const double age = gnsstime_diff(obs[0].time, latest_time(obs + nu, nr));
        sol->age = static_cast<float>(age);
        if (std::fabs(age) > opt->max_tdiff) {
            vav_errmsg(rtk, "age of differential error (age=%.1f)\n", age);
            outsolstat(rtk, nav);
            return 1;
        }
    }

    if (opt->outlier_retry) {
        vav_retry_excluding(rtk, obs, nu + nr, nav, relative_step, flag_residual_outliers,
                            std::max(opt->outlier_retry_max, 2));
    } else {
        relpos(rtk, obs, nu, nr, nav);
    }

    outsolstat(rtk, nav);
    for (int i = 0; i < 6; i++) rtk->base_pos_prev[i] = rtk->base_pos[i];
    if (opt->glo_ar_mode == GLOARMODE_ON) glo_IFB_update(rtk->gloifb, rtk);
    trace_log(4, "rtksat=\n");
    trace_sat_fix(4, rtk);
    return 1;
}
