// Phase-difference displacement and position smoothing.
#include "nav/tdcp.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "common/gnsstime.h"
#include "common/satellites.h"
#include "common/trace.h"
#include "geo/coordinates.h"
#include "math/robust_lsq.h"
#include "nav/ephemeris.h"

// ------------------------------------------------------------ displacement

int tdcp_index_by_sat(const satobs_t* obs, int n, int sat) {
    if (!obs) return -1;
    for (int i = 0; i < n; i++) {
        if (obs[i].sat == sat) return i;
    }
    return -1;
}

namespace {

// Positions of one epoch's satellites and their lines of sight from rr;
// the positions given (`given`, 6 per record) or computed.
void epoch_geometry(gnsstime_t teph, const satobs_t* obs, int n, const navdata_t* nav, int ephopt,
                    const double* rr, double (*rs_out)[3], double (*e_out)[3], const double* given = nullptr) {
    if (n <= 0) return;
    // Kept per thread: an epoch allocates only when it has more records than any before.
    thread_local std::vector<double> rs, dts, var;
    thread_local std::vector<int> svh;
    if (!given) {
        rs.resize(6 * static_cast<size_t>(n));
        dts.resize(2 * static_cast<size_t>(n));
        var.resize(static_cast<size_t>(n));
        svh.resize(static_cast<size_t>(n));
        satposs_positions(teph, obs, n, nav, ephopt, rs.data(), dts.data(), var.data(), svh.data());
    }
    const double* pos = given ? given : rs.data();
    uint8_t seen[TDCP_MAX_SAT] = {};
    for (int i = 0; i < n; i++) {
        const int sat = obs[i].sat;
        if (sat < 1 || sat > TDCP_MAX_SAT) continue;
        if (seen[sat - 1]) continue;  // a repeated satellite: first record
        seen[sat - 1] = 1;
        const double* r = pos + 6 * i;
        vec3_copy(rs_out[sat - 1], r);
        double e[3] = {0.0, 0.0, 0.0};
        if (vec3_norm(r) > 0.0 && geo_range(r, rr, e) > 0.0) vec3_copy(e_out[sat - 1], e);
    }
}

}  // namespace

namespace {

// The geometry of tdcp_sat_geometry into a record whose entries are zero but
// for the satellites of `obs` and `obs_prev`.
void fill_sat_geometry(const rtkctrl_t* rtk, const double* rr, const satobs_t* obs, int n,
                       const satobs_t* obs_prev, int n_prev, const navdata_t* nav,
                       tdcp_geom_t* geom, const double* rs_prev = nullptr) {
    if (!obs || !obs_prev || n <= 0 || n_prev <= 0 || !nav) return;
    const gnsstime_t teph = obs_prev[0].time;
    epoch_geometry(teph, obs, n, nav, rtk->opt.ephemeris, rr, geom->rs_cur, geom->e_cur);
    epoch_geometry(teph, obs_prev, n_prev, nav, rtk->opt.ephemeris, rr, geom->rs_prev,
                   geom->e_prev, rs_prev);
}

// Clears the entries of the satellites of two epochs (those a fill may set).
void clear_sat_geometry(const satobs_t* obs, int n, const satobs_t* obs_prev, int n_prev,
                        tdcp_geom_t* geom) {
    for (const auto& [records, count] : {std::make_pair(obs, n), std::make_pair(obs_prev, n_prev)}) {
        for (int i = 0; records && i < count; i++) {
            const int s = records[i].sat - 1;
            if (s < 0 || s >= TDCP_MAX_SAT) continue;
            for (int k = 0; k < 3; k++) {
                geom->rs_cur[s][k] = geom->rs_prev[s][k] = 0.0;
                geom->e_cur[s][k] = geom->e_prev[s][k] = 0.0;
            }
        }
    }
}

}  // namespace

void tdcp_sat_geometry(const rtkctrl_t* rtk, const double* rr, const satobs_t* obs, int n,
                       const satobs_t* obs_prev, int n_prev, const navdata_t* nav,
                       tdcp_geom_t* geom) {
    std::memset(geom, 0, sizeof(*geom));
    fill_sat_geometry(rtk, rr, obs, n, obs_prev, n_prev, nav, geom);
}

int tdcp_obs_usable(const rtkctrl_t* rtk, const satobs_t* obs, const double* rs) {
    if (obs->sat < 1 || obs->sat > TDCP_MAX_SAT) return 0;
    if (obs->L[0] == 0.0 || obs->P[0] == 0.0) return 0;
    const double el = rtk->sat_state[obs->sat - 1].elevation;
    if (snr_masked(0, 0, el, obs->snr[0] * 0.25, &rtk->opt.snr_mask)) return 0;
    if (el < rtk->opt.elevation_mask) return 0;
    if (vec3_norm(rs) <= 0.0) return 0;
    if (obs->lli[0] & LLI_SLIP) return 0;
    return 1;
}

int tdcp_solve(const tdcp_meas_t* meas, double* result) {
    std::memset(result, 0, sizeof(double) * TDCP_RESULT_LEN);

    int rows = 0;
    int row_sat[TDCP_MAX_SAT];
    for (int i = 0; i < TDCP_MAX_SAT; i++) {
        if (meas->valid[i] && vec3_norm(meas->e[i]) > 0.0) row_sat[rows++] = i;
    }
    if (rows < TDCP_MIN_SATS) {
        trace_log(3, "tdcp_solve: too few satellites (%d)\n", rows);
        return 0;
    }

    // The problem and solution are made once per thread for the largest
    // number of rows and started empty, as new ones would be, every call.
    struct Work {
        rlsq_problem_t* prob = rlsq_problem_new(4, TDCP_MAX_SAT);
        rlsq_solution_t* sol = rlsq_solution_new(4, TDCP_MAX_SAT);
        ~Work() {
            rlsq_problem_free(prob);
            rlsq_solution_free(sol);
        }
    };
    thread_local Work work;
    rlsq_problem_t* prob = work.prob;
    rlsq_solution_t* sol = work.sol;
    if (!prob || !sol) {
        trace_log(1, "tdcp_solve: memory allocation error\n");
        return 0;
    }
    prob->n_rows = 0;
    prob->max_rows = rows;
    std::fill(sol->x, sol->x + 4, 0.0);
    std::fill(sol->resid, sol->resid + rows, 0.0);
    sol->n_rows = sol->max_rows = rows;
    for (int r = 0; r < rows; r++) {
        const double* e = meas->e[row_sat[r]];
        const double coef[4] = {-e[0], -e[1], -e[2], 1.0};
        rlsq_add_row(prob, coef, meas->d[row_sat[r]]);
    }
    rlsq_options_t opt;
    rlsq_options_init(&opt, TDCP_MIN_DRAWS, TDCP_MAX_DRAWS, TDCP_MAX_ITER, TDCP_COARSE_THRES,
                      TDCP_FINE_THRES, TDCP_CONV);

    const int code = rlsq_solve_robust(prob, sol, &opt);
    if (code == 1 || code == 2) {
        for (int j = 0; j < 4; j++) result[j] = sol->x[j];
        for (int r = 0; r < rows; r++) result[4 + row_sat[r]] = sol->resid[r];
        trace_log(4, "tdcp_solve: code=%d rows=%d d=%.4f %.4f %.4f clk=%.4f\n", code, rows,
                  result[0], result[1], result[2], result[3]);
    } else {
        trace_log(2, "tdcp_solve: no solution with %d satellites\n", rows);
    }
    return code == 1 || code == 2 ? code : 0;
}

int tdcp_displacement(rtkctrl_t* rtk, const satobs_t* obs, int n, const satobs_t* obs_prev,
                      int n_prev, const navdata_t* nav, double* result, const double* rs_prev) {
    std::memset(result, 0, sizeof(double) * TDCP_RESULT_LEN);

    solrec_t* sol = &rtk->sol;
    if (sol->status == SOLQ_NONE) vec3_copy(sol->pos_vel, sol->prev_pos);
    const double* rr = sol->pos_vel;

    if (!obs || !obs_prev || n <= 0 || n_prev <= 0 || !nav) return 0;
    const double gap = gnsstime_diff(obs[0].time, obs_prev[0].time);
    trace_log(3, "tdcp_displacement: n=%d n_prev=%d gap=%.3f\n", n, n_prev, gap);
    // Either direction: a backward run takes its epochs in falling time.
    if (!(std::fabs(gap) <= TDCP_MAX_EPOCH_GAP)) return 0;
    if (vec3_norm(rr) <= 0.0) {
        trace_log(2, "tdcp_displacement: no receiver position\n");
        return 0;
    }

    // Work records of the thread. The geometry is zero but for the
    // satellites of the epochs it was last filled for, which are cleared
    // after use: clearing the whole record each epoch would cost as much as
    // the satellites that can be numbered.
    thread_local std::unique_ptr<tdcp_geom_t> geom(new tdcp_geom_t());
    // Of the measurements only the marks are cleared: tdcp_solve reads an
    // entry's values only where it is marked valid.
    thread_local std::unique_ptr<tdcp_meas_t> meas(new tdcp_meas_t());
    std::memset(meas->valid, 0, sizeof meas->valid);
    fill_sat_geometry(rtk, rr, obs, n, obs_prev, n_prev, nav, geom.get(), rs_prev);
    struct clear_after_t {
        const satobs_t *obs, *obs_prev;
        int n, n_prev;
        tdcp_geom_t* geom;
        ~clear_after_t() { clear_sat_geometry(obs, n, obs_prev, n_prev, geom); }
    } clear_after{obs, obs_prev, n, n_prev, geom.get()};

    // Each satellite's first record of either epoch.
    int first_prev[TDCP_MAX_SAT];
    std::fill_n(first_prev, TDCP_MAX_SAT, -1);
    for (int j = 0; j < n_prev; j++) {
        const int sat = obs_prev[j].sat;
        if (sat >= 1 && sat <= TDCP_MAX_SAT && first_prev[sat - 1] < 0) first_prev[sat - 1] = j;
    }
    uint8_t seen[TDCP_MAX_SAT] = {};
    for (int i = 0; i < n; i++) {
        const int sat = obs[i].sat;
        if (sat < 1 || sat > TDCP_MAX_SAT || seen[sat - 1]) continue;
        seen[sat - 1] = 1;
        const int j = first_prev[sat - 1];
        if (j < 0) continue;
        const int s = sat - 1;
        if (!tdcp_obs_usable(rtk, &obs[i], geom->rs_cur[s]) ||
            !tdcp_obs_usable(rtk, &obs_prev[j], geom->rs_prev[s])) {
            continue;
        }
        const double lam = nav->lam[s][0];
        if (lam <= 0.0) continue;  // no carrier wavelength: the phase cannot be scaled
        const double* ec = geom->e_cur[s];
        const double* ep = geom->e_prev[s];
        meas->d[s] = lam * (obs[i].L[0] - obs_prev[j].L[0]) + vec3_dot(rr, ec) -
                     vec3_dot(rr, ep) -
                     (vec3_dot(geom->rs_cur[s], ec) - vec3_dot(geom->rs_prev[s], ep));
        vec3_copy(meas->e[s], ec);
        meas->valid[s] = 1;
    }
    return tdcp_solve(meas.get(), result);
}

// ---------------------------------------------------------------- smoother

void tdcp_smooth_position(rtkctrl_t* rtk, const double* result, int code) {
    solrec_t* sol = &rtk->sol;
    const gnsstime_t t = sol->time;
    const double tt = rtk->tt;
    const double b = std::fabs(gnsstime_diff(t, rtk->smooth_init_time));
    const double c = std::fabs(gnsstime_diff(t, rtk->smooth_update_time));

    double disp[3];
    vec3_copy(disp, result);

    bool have_disp = code == 1;
    if (have_disp && tt != 0.0) {
        rtk->vel_time = t;
        vec3_copy(rtk->smooth_vel, disp);
        vec3_scale(rtk->smooth_vel, 1.0 / tt);
    }
    // Age of the stored velocity in either direction of processing.
    const double age = std::fabs(gnsstime_diff(t, rtk->vel_time));
    const bool stale = age > TDCP_VEL_MAX_AGE ||
                       vec3_norm(rtk->smooth_vel) * age > TDCP_MAX_EXTRAPOLATION;
    if (!have_disp && !stale) {
        vec3_copy(disp, rtk->smooth_vel);
        vec3_scale(disp, tt);
        have_disp = true;
    }

    double predicted[3];
    vec3_sum(rtk->smooth_pos, disp, predicted);
    bool single = sol->status == SOLQ_SINGLE;

    if (have_disp && single && rtk->smooth_count > 0 && c <= TDCP_MAX_UPDATE_GAP &&
        b > rtk->opt.smoothing_window) {
        double off[3];
        vec3_sub(sol->pos_vel, predicted, off);
        if (vec3_norm(off) > TDCP_REJECT_DIST) {
            trace_log(2, "tdcp_smooth_position: single-point position %.1f m off the track\n",
                      vec3_norm(off));
            single = false;
        }
    }

    const bool start = rtk->smooth_count == 0 && single;
    const bool restart = single && (c > TDCP_MAX_UPDATE_GAP || !have_disp);
    const bool fresh = c != 0.0 || rtk->smooth_count == 0;

    if (fresh && (have_disp || single)) {
        if (start || restart) {
            rtk->smooth_count = 1;
            vec3_copy(rtk->smooth_pos, sol->pos_vel);
            rtk->smooth_init_time = rtk->smooth_update_time = t;
        } else if (single) {
            if (b <= rtk->opt.smoothing_window && code == 1) rtk->smooth_count++;
            const double w = 1.0 / rtk->smooth_count;
            vec3_lincomb(w, sol->pos_vel, 1.0 - w, predicted, rtk->smooth_pos);
            rtk->smooth_update_time = t;
        } else if (rtk->smooth_count > 0) {
            // A displacement but no usable single-point position: carry the
            // smoothed position along the track.
            vec3_add_to(rtk->smooth_pos, disp);
            sol->status = SOLQ_SINGLE;
            vec3_copy(sol->pos_vel, rtk->smooth_pos);
            vec3_copy(sol->pos_vel + 3, rtk->smooth_vel);
            return;
        } else {
            return;  // nothing to carry: the smoother has never started
        }
    }
    if (rtk->smooth_count <= 0) return;  // never started: the solution stays as it is
    vec3_copy(sol->pos_vel, rtk->smooth_pos);
    if (have_disp) vec3_copy(sol->pos_vel + 3, rtk->smooth_vel);
}
