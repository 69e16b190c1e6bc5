// Epoch loop of the post-processing driver. procpos runs the filter over a
// segment in one direction: infunc hands it each rover epoch with the base
// epoch chosen for it (feeding SBAS, LEX and RTCM corrections up to that
// time), and each solution is written, kept in the pass store of a combined
// run, or held as the one solution of a static run; time marks are
// interpolated between consecutive solutions. combres then writes a combined
// run from its two stored passes. What one epoch leaves to the next lives in
// the filter record (rtkctrl_t), the input cursors in ppstate and procpos's
// own locals; the backward pass of a combined run continues from the record
// the forward pass left.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/bits.h"
#include "common/satellites.h"
#include "common/trace.h"
#include "pos/hooks.h"
#include "pos/postpos_internal.h"
#include "pos/relpos.h"
#include "pos/relpos_internal.h"
#include "rtcm/lex_messages.h"
#include "solution/solrec.h"
#include "solution/solution_out.h"

namespace {

constexpr double DTTOL = EPOCH_TOLERANCE;  // s: records closer than this are one epoch
constexpr double SBS_LEAD = 1.0;           // s: corrections fed up to this before the epoch

// Priority of the solution statuses 0..7 (smaller is better).
constexpr int STATUS_PRIORITY[8] = {255, 1, 2, 3, 4, 5, 1, 6};

int status_priority(int status) { return (status >= 0 && status < 8) ? STATUS_PRIORITY[status] : 255; }

bool has_time(gnsstime_t t) { return t.time != 0; }

bool static_single_mode(const procopt_t* popt, const solfmtopt_t* sopt) {
    return sopt->static_sol && (popt->mode == POSMODE_STATIC || popt->mode == POSMODE_STATIC_START ||
                                popt->mode == POSMODE_PPP_STATIC);
}

// The atmosphere models of the rover's single point give the same delays
// for the same inputs, whatever they were asked before: the relative modes
// take the broadcast ionosphere and Saastamoinen troposphere for it.
bool single_point_models_pure(const procopt_t* popt) {
    if (popt->mode != POSMODE_SINGLE) return true;
    const int io = popt->iono_opt, tr = popt->trop_opt;
    const bool iono = io == IONOOPT_OFF || io == IONOOPT_BROADCAST || io == IONOOPT_IONO_FREE || io == IONOOPT_QZS;
    const bool trop = tr == TROPOPT_OFF || tr == TROPOPT_SAASTAMOINEN || tr == TROPOPT_EST_ZTD ||
                      tr == TROPOPT_EST_ZTD_GRAD;
    return iono && trop;
}

// Number of lines a solution's marks take (a negative count: none).
int mark_lines(const solrec_t* sol) { return sol->mark_count < 0 ? 1 : sol->mark_count + 1; }

// Records of the epoch buffer.
int copy_records(satobs_t* data, int n, const satobs_t* src, int count) {
    for (int i = 0; i < count && n < PP_MAX_EPOCH_OBS; i++) data[n++] = src[i];
    return n;
}

// Direction of the current pass: +1 forward, -1 backward. Times multiplied
// by it compare the same way in both passes ("later" is "further along").
int pass_dir() { return ppstate.revs ? -1 : 1; }

// SBAS messages applied up to the epoch, from the cursor along the pass.
// Message type 9 is never applied.
void feed_sbas(gnsstime_t t) {
    const sbasframes_t* s = &ppstate.sbss;
    if (!s->msgs) return;
    const int dir = pass_dir();
    for (; ppstate.isbs >= 0 && ppstate.isbs < s->n; ppstate.isbs += dir) {
        const sbasframe_t* m = s->msgs + ppstate.isbs;
        if (read_bits_u(m->msg, 8, 6) != 9) sbsupdatecorr(m, ppstate.nav);
        if (dir * gnsstime_diff(gnsstime_from_gpsweek(m->week, m->tow), t) > -SBS_LEAD - DTTOL) break;
    }
}

// LEX messages the same way; only an applied message gives a time.
void feed_lex(gnsstime_t t) {
    const lexframes_t* l = &ppstate.lexs;
    if (!l->data) return;
    const int dir = pass_dir();
    gnsstime_t tof = {0, 0.0};
    for (; ppstate.ilex >= 0 && ppstate.ilex < l->n; ppstate.ilex += dir) {
        if (lexupdatecorr(l->data + ppstate.ilex, ppstate.nav, &tof) &&
            dir * gnsstime_diff(tof, t) > -SBS_LEAD - DTTOL)
            break;
    }
}

// Next epoch of the pass into data (at most PP_MAX_EPOCH_OBS records: the
// rover's first, then the base epoch chosen for it). The number of records,
// -1 at the end of the observations or on abort.
int infunc(satobs_t* data, int stat, const procopt_t* popt) {
    const obsset_t* obs = &ppstate.obs;
    trace_log(3, "infunc  : revs=%d iobsu=%d iobsr=%d isbs=%d\n", ppstate.revs, ppstate.iobsu, ppstate.iobsr,
              ppstate.isbs);

    if (ppstate.iobsu >= 0 && ppstate.iobsu < obs->n) {
        gnsstime_t t = obs->data[ppstate.iobsu].time;
        reportprogress(t);
        if (abort_poll_progress(t, stat)) {
            ppstate.aborted = 1;
            reportmessage("aborted");
            return -1;
        }
    }
    const int dir = pass_dir();
    int (*const next_epoch)(const obsset_t*, int*, int) = dir > 0 ? next_epoch_fwd : next_epoch_bwd;
    const int nu = next_epoch(obs, &ppstate.iobsu, 1);
    if (nu <= 0) return -1;
    const gnsstime_t tu = obs->data[ppstate.iobsu].time;
    int nr = 0;
    if (popt->interp_ref) {
        // First base epoch not before the rover epoch; past the base's last
        // epoch, that last one (the filter carries it on along its rate).
        int last = -1;
        for (;;) {
            int j = ppstate.iobsr;
            if ((nr = next_epoch(obs, &j, 2)) <= 0) break;
            if (dir * gnsstime_diff(obs->data[j].time, tu) > -DTTOL) break;
            last = j;
            ppstate.iobsr = j + dir * nr;
        }
        if (nr <= 0 && last >= 0) ppstate.iobsr = last;
    } else {
        // Latest base epoch not after the rover epoch.
        for (int i = ppstate.iobsr;;) {
            int j = i;
            if ((nr = next_epoch(obs, &j, 2)) <= 0) break;
            if (dir * gnsstime_diff(obs->data[j].time, tu) > DTTOL) break;
            ppstate.iobsr = j;
            i = j + dir * nr;
        }
    }
    nr = next_epoch(obs, &ppstate.iobsr, 2);
    // The cursors stand on the first record of an epoch in the pass's order,
    // which going backward is its last one in the buffer.
    const int first_u = dir > 0 ? ppstate.iobsu : ppstate.iobsu - nu + 1;
    const int first_r = dir > 0 ? ppstate.iobsr : ppstate.iobsr - nr + 1;
    ppstate.rover_first = first_u;
    int n = copy_records(data, 0, obs->data + first_u, nu);
    if (nr > 0) n = copy_records(data, n, obs->data + first_r, nr);
    ppstate.iobsu += dir * nu;
    feed_sbas(data[0].time);
    feed_lex(data[0].time);
    if (!ppstate.revs && ppstate.rtcm_file[0]) read_rtcm_ssr_until(data[0].time);
    return n;
}

// Time text of a mark in the output time system and format.
void mark_time_text(gnsstime_t t, const solfmtopt_t* sopt, char* text, size_t size) {
    if (sopt->time_sys == TIMESYS_UTC || sopt->time_sys == TIMESYS_JST) t = gnsstime_gps_to_utc(t);
    if (sopt->time_sys == TIMESYS_JST) t = gnsstime_add(t, 9 * 3600.0);
    int d = solfmt_time_decimals(sopt);
    if (sopt->time_fmt) {
        char buf[64];
        gnsstime_format(t, buf, d);
        std::snprintf(text, size, "%s", buf);
        return;
    }
    int week = 0;
    double tow = gnsstime_to_gpsweek(t, &week);
    if (604800.0 - tow < 0.5 / std::pow(10.0, d)) {
        week++;
        tow = 0.0;
    }
    std::snprintf(text, size, "%4d   %*.*f", week, d <= 0 ? 6 : d + 7, d, tow);
}

// The one solution of a static run: the solution of the best status (the
// later one among equals) with its base position, written at the end with
// the earliest time of the solutions taken.
struct heldsol_t {
    solrec_t sol;
    double base[3];
    gnsstime_t first;  // earliest time of the solutions taken
    bool have;
};

void hold_solution(heldsol_t* h, const solrec_t* sol, const double* base) {
    if (h->have && status_priority(sol->status) > status_priority(h->sol.status)) return;
    // A better quality starts the span anew: the one solution is tagged with
    // the earliest time solved at the quality it reports, never with an
    // epoch (a single point before the base data begin, say) of a worse one.
    const bool better = h->have && status_priority(sol->status) < status_priority(h->sol.status);
    h->sol = *sol;
    std::memcpy(h->base, base, sizeof(h->base));
    h->have = true;
    if (better || !has_time(h->first) || gnsstime_diff(sol->time, h->first) < 0.0) h->first = sol->time;
}

void write_held_solution(FILE* fp, heldsol_t* h, const solfmtopt_t* sopt) {
    if (!fp || !has_time(h->first)) return;
    h->sol.time = h->first;
    outsol(fp, &h->sol, h->base, sopt);
}

}  // namespace

// ------------------------------------------------------------- time marks

void write_invalid_mark(FILE* fp, const solfmtopt_t* sopt, gnsstime_t time) {
    if (!fp) return;
    char text[128];
    mark_time_text(time, sopt, text, sizeof(text));
    std::fprintf(fp, "%s   Q=0, Time mark is not valid\n", text);
}

solrec_t interpolate_sol(const solrec_t* s1, const solrec_t* s2, gnsstime_t t) {
    solrec_t s = *s1;
    s.time = t;
    s.status = (s1->status == SOLQ_NONE || s2->status == SOLQ_NONE)
                   ? static_cast<uint8_t>(SOLQ_NONE)
                   : static_cast<uint8_t>(s1->status > s2->status ? s1->status : s2->status);
    s.nsat = s1->nsat < s2->nsat ? s1->nsat : s2->nsat;
    s.ratio = s1->ratio < s2->ratio ? s1->ratio : s2->ratio;
    double span = gnsstime_diff(s2->time, s1->time);
    // Two solutions of one instant: nothing to interpolate between.
    double f = std::fabs(span) > 1e-9 ? gnsstime_diff(t, s1->time) / span : 0.0;
    for (int i = 0; i < 6; i++) s.pos_vel[i] = s1->pos_vel[i] + f * (s2->pos_vel[i] - s1->pos_vel[i]);
    return s;
}

// The marks of `cur` as solutions interpolated between `prev` and `cur`.
// Without a previous solution (a mark before the first solution of a pass)
// there is nothing to interpolate from: the marks are written as not valid.
void write_event_sol(const solrec_t* prev, const solrec_t* cur, const solfmtopt_t* sopt, const double* base,
                     FILE* fp) {
    if (!fp) return;
    int lines = mark_lines(cur);
    if (!has_time(prev->time) || prev->status == SOLQ_NONE) {
        for (int k = 0; k < lines; k++) write_invalid_mark(fp, sopt, cur->event_time);
        return;
    }
    solrec_t s = interpolate_sol(prev, cur, cur->event_time);
    for (int k = 0; k < lines; k++) outsol(fp, &s, base, sopt);
}

FILE* openfile(const char* outfile) {
    trace_log(3, "openfile: outfile=%s\n", outfile);
    if (!outfile || !*outfile) return stdout;
    return std::fopen(outfile, "a");
}

void events_file_name(const char* outfile, char* out) {
    const int cap = 1024;
    const char* suffix = "_events.pos";
    int len = outfile ? static_cast<int>(std::strlen(outfile)) : 0;
    const char* dot = outfile ? std::strrchr(outfile, '.') : nullptr;
    // A '.' inside a directory name is no extension.
    const char* slash = outfile ? std::strrchr(outfile, '/') : nullptr;
    if (dot && (dot == outfile || (slash && dot < slash))) dot = nullptr;
    int keep = dot ? static_cast<int>(dot - outfile) : len;
    int room = cap - 1 - static_cast<int>(std::strlen(suffix));
    if (keep > room) keep = room;
    std::snprintf(out, cap, "%.*s%s", keep, outfile ? outfile : "", suffix);
}

// ------------------------------------------------------------- one pass

// The latest message of the filter's error text, without its time, for the
// reason of a run without solution.
static void keep_epoch_error(const rtkctrl_t* rtk) {
    const int len = rtk->error_len < RTK_ERRMSG_LEN ? rtk->error_len : RTK_ERRMSG_LEN - 1;
    if (len <= 0) return;
    std::string text(rtk->error_text, static_cast<size_t>(len));
    while (!text.empty() && text.back() == '\n') text.pop_back();
    const size_t line = text.rfind('\n');
    if (line != std::string::npos) text = text.substr(line + 1);
    const size_t colon = text.find(": ");
    ppstate.last_error = colon == std::string::npos ? text : text.substr(colon + 2);
}

void procpos(FILE* fp, FILE* fptm, const procopt_t* popt, const solfmtopt_t* sopt, rtkctrl_t* rtk, int mode) {
    trace_log(3, "procpos : mode=%d\n", mode);
    const bool solstatic = static_single_mode(popt, sopt);
    const bool reverse = ppstate.revs != 0;
    // Carried from epoch to epoch: the last solution (the marks of the next
    // one are interpolated from it), going backward the solution whose marks
    // wait for the earlier solution, and a static run's held solution.
    solrec_t prev = {}, pending = {};
    double pending_base[3] = {0, 0, 0};
    heldsol_t held = {};
    bool have_pending = false;

    // The backward pass of a combined run continues from the record the
    // forward pass left, as relpos_turn_pass (relpos.h) readies it, or from
    // a new filter where that leaves nothing; every other pass starts from
    // a new filter.
    if (!(mode == 1 && reverse)) {
        rtkinit(rtk, popt);
    } else if (!relpos_turn_pass(rtk)) {
        rtkfree(rtk);
        rtkinit(rtk, popt);
    }
    // Navigation data that no correction stream changes along the pass:
    // the displacement step takes the previous epoch's satellite positions
    // from that epoch's table.
    const bool nav_fixed = !ppstate.sbss.msgs && !ppstate.lexs.data && !ppstate.rtcm_file[0];
    rtkpos_navigation_fixed(nav_fixed);
    // The backward pass of a combined run takes the forward pass's single
    // points up where they ended, for the same inputs: such navigation
    // data, no code smoothing (whose state is the pass's own) and
    // atmosphere models that give the same delay for the same line of
    // sight whatever was asked before (the SBAS troposphere keeps its
    // zenith delays for nearby positions).
    passspp_t* spp = mode == 1 ? &ppstate.spp : nullptr;
    if (spp && !reverse) {
        const bool usable = nav_fixed && popt->smoothing != SMOOTHING_CODE && popt->mode < POSMODE_PPP_KINEMATIC &&
                            single_point_models_pure(popt);
        pass_spp_keep(spp, &rtk->opt, ppstate.nav, usable, ppstate.nepoch);
    } else if (spp) {
        pass_spp_serve(spp, ppstate.nav);
    }
    intpres_reset();
    ppstate.rtcm_path[0] = '\0';

    satobs_t obs[PP_MAX_EPOCH_OBS];
    int nobs;
    while ((nobs = infunc(obs, rtk->sol.status, popt)) >= 0) {
        int n = 0;
        for (int i = 0; i < nobs; i++) {
            int sys = sat_to_system(obs[i].sat, nullptr);
            if (!(sys & popt->navsys)) continue;
            if (obs[i].sat >= 1 && obs[i].sat <= OPT_NUM_SATS && popt->exclude_sats[obs[i].sat - 1] == 1) continue;
            obs[n++] = obs[i];
        }
        if (n <= 0) continue;
        ppstate.nselected++;
        // The rover's marks of this epoch (also when the filter finds no
        // solution and leaves an older solution in its record).
        gnsstime_t mark = obs[0].rcv == 1 ? obs[0].event_time : gnsstime_t{0, 0.0};
        int marks = obs[0].mark_count < 0 ? 1 : obs[0].mark_count + 1;

        if (ppstate.nav->nf > 0) {
            apply_fcb_phase_bias(obs, n, ppstate.nav);
        } else if (!std::strstr(popt->ppp_opt, "-DIS_FCB")) {
            apply_ssr_phase_bias(obs, n, ppstate.nav);
        }
        const pntpos_end_t* spp_from = nullptr;
        pntpos_end_t* spp_end = nullptr;
        if (spp && !reverse) spp_end = pass_spp_slot(spp, ppstate.rover_first, &rtk->opt);
        if (spp && reverse) spp_from = pass_spp_find(spp, ppstate.rover_first, &rtk->opt);
        if (spp_from) spp->served++;
        rtkpos_single_point(spp_from, spp_end);
        int ok = rtkpos(rtk, obs, n, ppstate.nav);
        rtkpos_single_point(nullptr, nullptr);
        if (!ok || rtk->sol.status == SOLQ_NONE) {
            keep_epoch_error(rtk);
            if (has_time(mark)) {
                for (int k = 0; k < marks; k++) {
                    if (mode == 0) {
                        write_invalid_mark(fptm, sopt, mark);
                    } else if (!reverse) {
                        ppstate.invalid_marks.push_back(mark);
                    }
                }
            }
            continue;
        }
        ppstate.nsolved++;
        if (mode == 1) {
            // A full store (as many solutions as epochs) ends the pass.
            if (!pass_store_put(reverse ? &ppstate.solb : &ppstate.solf, &rtk->sol, rtk->base_pos)) break;
            continue;
        }
        if (!solstatic) {
            if (fp) outsol(fp, &rtk->sol, rtk->base_pos, sopt);
        } else {
            hold_solution(&held, &rtk->sol, rtk->base_pos);
        }
        if (!solstatic) {
            if (!reverse) {
                if (has_time(rtk->sol.event_time)) write_event_sol(&prev, &rtk->sol, sopt, rtk->base_pos, fptm);
            } else {
                // Going backward, the marks of an epoch lie before it: they
                // are interpolated once the earlier solution has come.
                if (have_pending) {
                    write_event_sol(&rtk->sol, &pending, sopt, pending_base, fptm);
                    have_pending = false;
                }
                if (has_time(rtk->sol.event_time)) {
                    pending = rtk->sol;
                    std::memcpy(pending_base, rtk->base_pos, sizeof(pending_base));
                    have_pending = true;
                }
            }
        }
        prev = rtk->sol;
    }
    rtkpos_navigation_fixed(false);
    if (mode == 0 && have_pending) {
        solrec_t none = {};
        write_event_sol(&none, &pending, sopt, pending_base, fptm);
    }
    if (mode == 0 && solstatic) write_held_solution(fp, &held, sopt);
}

// ------------------------------------------------------------- combination

// The two fixes agree when, on every ECEF axis, their difference is within 4
// sigma of the sum of the two records' variances as written by the passes.
int valcomb(const solrec_t* solf, const solrec_t* solb) {
    trace_log(3, "valcomb :\n");
    double dr[3], var[3];
    bool ok = true;
    for (int k = 0; k < 3; k++) {
        dr[k] = solf->pos_vel[k] - solb->pos_vel[k];
        var[k] = static_cast<double>(solf->pos_cov[k]) + static_cast<double>(solb->pos_cov[k]);
        if (dr[k] * dr[k] > 16.0 * var[k]) ok = false;
    }
    if (ok || !trace_enabled(2)) return ok ? 1 : 0;
    char text[64];
    gnsstime_format(solf->time, text, 2);
    trace_log(2, "degrade fix to float: %s dr=%.3f %.3f %.3f std=%.3f %.3f %.3f\n",
              std::strlen(text) > 11 ? text + 11 : text, dr[0], dr[1], dr[2], var[0] > 0 ? std::sqrt(var[0]) : 0.0,
              var[1] > 0 ? std::sqrt(var[1]) : 0.0, var[2] > 0 ? std::sqrt(var[2]) : 0.0);
    return 0;
}

namespace {

// The backward pass of a combined run continues from the state the forward
// pass left, so every measurement of the segment enters its estimates up to
// twice: once in the forward pass and once more going back. Its covariances
// are those of a filter that took each entry for a measurement of its own;
// the true covariance of its errors lies between them and twice them (the
// errors of a measurement entered twice have at most twice the covariance
// of two independent ones). Its solutions are therefore written with their
// covariances doubled, and the forward and backward solutions of an epoch,
// which share that epoch's measurements and (through the continued state)
// all the forward data, are never averaged as independent estimates. A
// moving rover's fixed position is the exception: it is the epoch's own
// fixed phases, at their own variance, and carries nothing of the state.
constexpr float BACKWARD_COV_SCALE = 2.0f;

solrec_t backward_solution(const solrec_t* b, const procopt_t* popt) {
    solrec_t s = *b;
    const bool own = b->status == SOLQ_FIX && (popt->mode == POSMODE_KINEMATIC || popt->mode == POSMODE_MOVING_BASE);
    if (own) return s;
    for (int k = 0; k < 6; k++) {
        s.pos_cov[k] *= BACKWARD_COV_SCALE;
        s.vel_cov[k] *= BACKWARD_COV_SCALE;
    }
    return s;
}

double cov_trace(const solrec_t* s) {
    return static_cast<double>(s->pos_cov[0]) + static_cast<double>(s->pos_cov[1]) + static_cast<double>(s->pos_cov[2]);
}

// The estimate of `from` (position, velocity, their covariances, and the
// base position its position is relative to) in the epoch record `to`.
void take_estimate(const solrec_t* from, const double* rb_from, solrec_t* to, double* rb_to) {
    std::memcpy(to->pos_vel, from->pos_vel, sizeof(to->pos_vel));
    std::memcpy(to->pos_cov, from->pos_cov, sizeof(to->pos_cov));
    std::memcpy(to->vel_cov, from->vel_cov, sizeof(to->vel_cov));
    std::memcpy(rb_to, rb_from, 3 * sizeof(double));
}

// The midpoint of two estimates (ECEF, or relative to their base positions
// when `relative`) and the mean of their covariances plus, with `spread`,
// the covariance of half their difference. The mean of the covariances
// bounds the midpoint's whatever the two estimates share.
void midpoint(const double* xf, const double* rbf, const float* cf, const double* xb, const double* rbb,
              const float* cb, bool relative, bool spread, double* xs, float* cs) {
    double d[3], Qf[9], Qb[9], Qs[9];
    for (int k = 0; k < 3; k++) {
        d[k] = (xf[k] - (relative ? rbf[k] : 0.0)) - (xb[k] - (relative ? rbb[k] : 0.0));
        xs[k] = xf[k] - d[k] / 2.0;
    }
    sol_cov_to_matrix(cf, Qf);
    sol_cov_to_matrix(cb, Qb);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            Qs[i + 3 * j] = (Qf[i + 3 * j] + Qb[i + 3 * j]) / 2.0 + (spread ? d[i] * d[j] / 4.0 : 0.0);
    sol_cov_from_matrix(Qs, cs);
}

// The solution of an epoch the two passes solved with the same status, in
// the forward record. Two fixes give their midpoint with the mean of their
// covariances (the backward one as backward_solution writes it: doubled but
// for a moving rover's fix); in a kinematic or moving-base run two fixes
// that valcomb finds apart give a float there whose covariance also holds
// that of half their difference: one of the two has wrong integers, and
// which one the data do not say. Any other status takes the estimate of the
// pass whose covariance (the backward one doubled) has the smaller trace.
void combine_pair(const solrec_t* f, const double* rbf, const solrec_t* b, const double* rbb, double tt,
                  const procopt_t* popt, solrec_t* sols, double* rbs) {
    const solrec_t bd = backward_solution(b, popt);
    *sols = *f;
    std::memcpy(rbs, rbf, 3 * sizeof(double));
    sols->time = gnsstime_add(f->time, -tt / 2.0);
    if (f->status == SOLQ_FIX) {
        const bool relative = popt->mode == POSMODE_MOVING_BASE;
        const bool agree = !(popt->mode == POSMODE_KINEMATIC || relative) || valcomb(f, b);
        if (!agree) sols->status = SOLQ_FLOAT;
        midpoint(f->pos_vel, rbf, f->pos_cov, bd.pos_vel, rbb, bd.pos_cov, relative, !agree, sols->pos_vel,
                 sols->pos_cov);
        if (popt->dynamics) {
            midpoint(f->pos_vel + 3, nullptr, f->vel_cov, bd.pos_vel + 3, nullptr, bd.vel_cov, false, false,
                     sols->pos_vel + 3, sols->vel_cov);
        }
        return;
    }
    if (cov_trace(&bd) < cov_trace(f)) take_estimate(&bd, rbb, sols, rbs);
}

}  // namespace

// Writes the combined run from the stored passes: an epoch solved by one
// pass takes its solution, one solved by both the better status, and one
// solved alike by both the solution of combine_pair; the backward pass's
// covariances are written doubled (see BACKWARD_COV_SCALE).
void combres(FILE* fp, FILE* fptm, const procopt_t* popt, const solfmtopt_t* sopt) {
    const passstore_t* solf = &ppstate.solf;
    const passstore_t* solb = &ppstate.solb;
    const int isolf = solf->n, isolb = solb->n;
    trace_log(3, "combres : isolf=%d isolb=%d\n", isolf, isolb);
    const bool solstatic = static_single_mode(popt, sopt);
    const std::vector<gnsstime_t>& marks = ppstate.invalid_marks;
    size_t im = ppstate.invalid_mark_read < 0 ? 0 : static_cast<size_t>(ppstate.invalid_mark_read);

    // Records of the current forward and backward solution (read from the
    // stores when the walk reaches them) and of the output.
    struct records_t {
        solrec_t f, b, sols, prev, last_float;
    };
    std::unique_ptr<records_t> r(new records_t());
    double rbf[3] = {0, 0, 0}, rbb[3] = {0, 0, 0}, rbs[3] = {0, 0, 0}, rb_last_float[3] = {0, 0, 0};
    heldsol_t held = {};

    // A position that does not move is best estimated from all the data,
    // which the forward pass's last float holds up to its epoch (the
    // backward pass holds them too, but counts part of them twice): a float
    // epoch of a static run takes it where its covariance is the smaller.
    bool have_last_float = false;
    if (popt->mode == POSMODE_STATIC || popt->mode == POSMODE_PPP_STATIC) {
        for (int k = isolf - 1; k >= 0 && !have_last_float; k--) {
            if (solf->sol[k].status != SOLQ_FLOAT) continue;
            pass_store_get(solf, k, &r->last_float, rb_last_float);
            have_last_float = true;
        }
    }

    int i = 0, j = isolb - 1, got_f = -1, got_b = -1;
    // Every epoch solved by either pass is taken: paired where both solved,
    // alone where one did, and the rest of the longer set after the other
    // set ends.
    while (i < isolf || j >= 0) {
        if (i < isolf && got_f != i) pass_store_get(solf, got_f = i, &r->f, rbf);
        if (j >= 0 && got_b != j) pass_store_get(solb, got_b = j, &r->b, rbb);
        const solrec_t* f = i < isolf ? &r->f : nullptr;
        const solrec_t* b = j >= 0 ? &r->b : nullptr;
        double tt = (f && b) ? gnsstime_diff(f->time, b->time) : 0.0;
        if (f && (!b || tt < -DTTOL)) {
            r->sols = *f;
            std::memcpy(rbs, rbf, sizeof(rbs));
            i++;
        } else if (b && (!f || tt > DTTOL)) {
            r->sols = backward_solution(b, popt);
            std::memcpy(rbs, rbb, sizeof(rbs));
            j--;
        } else if (f->status != b->status) {
            // The better solution of the two (the smaller status number).
            const bool fwd = f->status < b->status;
            r->sols = fwd ? *f : backward_solution(b, popt);
            std::memcpy(rbs, fwd ? rbf : rbb, sizeof(rbs));
            i++;
            j--;
        } else {
            combine_pair(f, rbf, b, rbb, tt, popt, &r->sols, rbs);
            i++;
            j--;
        }
        if (have_last_float && r->sols.status == SOLQ_FLOAT && cov_trace(&r->last_float) < cov_trace(&r->sols))
            take_estimate(&r->last_float, rb_last_float, &r->sols, rbs);
        const solrec_t& sols = r->sols;

        if (!solstatic) {
            if (fp) outsol(fp, &sols, rbs, sopt);
        } else {
            hold_solution(&held, &sols, rbs);
        }
        const bool event_sol = !solstatic && has_time(sols.event_time);
        for (; im < marks.size() && gnsstime_diff(marks[im], sols.time) < 0.0; im++) {
            // A mark the other pass solved is written below as a solution.
            if (event_sol && std::fabs(gnsstime_diff(marks[im], sols.event_time)) < 1e-9) continue;
            write_invalid_mark(fptm, sopt, marks[im]);
        }
        if (event_sol) write_event_sol(&r->prev, &sols, sopt, rbs, fptm);
        r->prev = sols;
    }
    // Marks after the last solution are kept too.
    for (; im < marks.size(); im++) write_invalid_mark(fptm, sopt, marks[im]);
    ppstate.invalid_mark_read = static_cast<int>(im);

    if (solstatic) write_held_solution(fp, &held, sopt);
}
