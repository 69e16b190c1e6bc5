// Epoch loop of the post-processing driver: the epoch input that pairs rover
// and base epochs (with SBAS, LEX and RTCM corrections fed along), one pass of
// the positioning filter over a segment, time-mark events, and the
// combination of a forward and a backward pass.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/bits.h"
#include "common/satellites.h"
#include "common/trace.h"
#include "math/matrix.h"
#include "pos/hooks.h"
#include "pos/postpos_internal.h"
#include "rtcm/lex_messages.h"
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

// Number of lines a solution's marks take (a negative count: none).
int mark_lines(const solrec_t* sol) { return sol->mark_count < 0 ? 1 : sol->mark_count + 1; }

// Records of the epoch buffer.
int copy_records(satobs_t* data, int n, const satobs_t* src, int count) {
    for (int i = 0; i < count && n < PP_MAX_EPOCH_OBS; i++) data[n++] = src[i];
    return n;
}

// SBAS messages applied up to the epoch (forward: upward from the cursor;
// backward: downward). Message type 9 is never applied.
void feed_sbas(gnsstime_t t, int revs) {
    sbasframes_t* s = &ppstate.sbss;
    if (!s->msgs) return;
    if (!revs) {
        for (; ppstate.isbs >= 0 && ppstate.isbs < s->n; ppstate.isbs++) {
            const sbasframe_t* m = s->msgs + ppstate.isbs;
            if (read_bits_u(m->msg, 8, 6) != 9) sbsupdatecorr(m, ppstate.nav);
            if (gnsstime_diff(gnsstime_from_gpsweek(m->week, m->tow), t) > -SBS_LEAD - DTTOL) break;
        }
    } else {
        for (; ppstate.isbs >= 0 && ppstate.isbs < s->n; ppstate.isbs--) {
            const sbasframe_t* m = s->msgs + ppstate.isbs;
            if (read_bits_u(m->msg, 8, 6) != 9) sbsupdatecorr(m, ppstate.nav);
            if (gnsstime_diff(gnsstime_from_gpsweek(m->week, m->tow), t) < SBS_LEAD + DTTOL) break;
        }
    }
}

// LEX messages the same way; only an applied message gives a time.
void feed_lex(gnsstime_t t, int revs) {
    lexframes_t* l = &ppstate.lexs;
    if (!l->data) return;
    gnsstime_t tof = {0, 0.0};
    if (!revs) {
        for (; ppstate.ilex >= 0 && ppstate.ilex < l->n; ppstate.ilex++) {
            if (lexupdatecorr(l->data + ppstate.ilex, ppstate.nav, &tof) &&
                gnsstime_diff(tof, t) > -SBS_LEAD - DTTOL)
                break;
        }
    } else {
        for (; ppstate.ilex >= 0 && ppstate.ilex < l->n; ppstate.ilex--) {
            if (lexupdatecorr(l->data + ppstate.ilex, ppstate.nav, &tof) &&
                gnsstime_diff(tof, t) < SBS_LEAD + DTTOL)
                break;
        }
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
        char text[64];
        gnsstime_format(t, text, 0);
        if (abort_poll_msg("processing : %s Q=%d", text, stat)) {
            ppstate.aborted = 1;
            reportmessage("aborted");
            return -1;
        }
    }
    int n = 0;
    if (!ppstate.revs) {
        int nu = next_epoch_fwd(obs, &ppstate.iobsu, 1);
        if (nu <= 0) return -1;
        gnsstime_t tu = obs->data[ppstate.iobsu].time;
        int nr = 0;
        if (popt->interp_ref) {
            // First base epoch not earlier than the rover epoch.
            for (;;) {
                int j = ppstate.iobsr;
                if ((nr = next_epoch_fwd(obs, &j, 2)) <= 0) break;
                if (gnsstime_diff(obs->data[j].time, tu) > -DTTOL) break;
                ppstate.iobsr = j + nr;
            }
        } else {
            // Latest base epoch not later than the rover epoch.
            for (int i = ppstate.iobsr;;) {
                int j = i;
                if ((nr = next_epoch_fwd(obs, &j, 2)) <= 0) break;
                if (gnsstime_diff(obs->data[j].time, tu) > DTTOL) break;
                ppstate.iobsr = j;
                i = j + nr;
            }
        }
        nr = next_epoch_fwd(obs, &ppstate.iobsr, 2);
        n = copy_records(data, n, obs->data + ppstate.iobsu, nu);
        if (nr > 0) n = copy_records(data, n, obs->data + ppstate.iobsr, nr);
        ppstate.iobsu += nu;
    } else {
        int nu = next_epoch_bwd(obs, &ppstate.iobsu, 1);
        if (nu <= 0) return -1;
        gnsstime_t tu = obs->data[ppstate.iobsu].time;
        int nr = 0;
        if (popt->interp_ref) {
            for (;;) {
                int j = ppstate.iobsr;
                if ((nr = next_epoch_bwd(obs, &j, 2)) <= 0) break;
                if (gnsstime_diff(obs->data[j].time, tu) < DTTOL) break;
                ppstate.iobsr = j - nr;
            }
        } else {
            for (int i = ppstate.iobsr;;) {
                int j = i;
                if ((nr = next_epoch_bwd(obs, &j, 2)) <= 0) break;
                if (gnsstime_diff(obs->data[j].time, tu) < -DTTOL) break;
                ppstate.iobsr = j;
                i = j - nr;
            }
        }
        nr = next_epoch_bwd(obs, &ppstate.iobsr, 2);
        n = copy_records(data, n, obs->data + ppstate.iobsu - nu + 1, nu);
        if (nr > 0) n = copy_records(data, n, obs->data + ppstate.iobsr - nr + 1, nr);
        ppstate.iobsu -= nu;
    }
    feed_sbas(data[0].time, ppstate.revs);
    feed_lex(data[0].time, ppstate.revs);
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
                   ? SOLQ_NONE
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

void procpos(FILE* fp, FILE* fptm, const procopt_t* popt, const solfmtopt_t* sopt, rtkctrl_t* rtk, int mode) {
    trace_log(3, "procpos : mode=%d\n", mode);
    const bool solstatic = static_single_mode(popt, sopt);
    const bool reverse = ppstate.revs != 0;
    solrec_t held = {}, prev = {}, pending = {};
    double held_base[3] = {0, 0, 0}, pending_base[3] = {0, 0, 0};
    gnsstime_t static_time = {0, 0.0};
    bool have_held = false, have_pending = false;

    if (!(mode == 1 && reverse)) rtkinit(rtk, popt);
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
        // The rover's marks of this epoch (also when the filter finds no
        // solution and leaves an older solution in its record).
        gnsstime_t mark = obs[0].rcv == 1 ? obs[0].event_time : gnsstime_t{0, 0.0};
        int marks = obs[0].mark_count < 0 ? 1 : obs[0].mark_count + 1;

        if (ppstate.nav->nf > 0) {
            apply_fcb_phase_bias(obs, n, ppstate.nav);
        } else if (!std::strstr(popt->ppp_opt, "-DIS_FCB")) {
            apply_ssr_phase_bias(obs, n, ppstate.nav);
        }
        int ok = rtkpos(rtk, obs, n, ppstate.nav);
        if (!ok || rtk->sol.status == SOLQ_NONE) {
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
        if (mode == 1) {
            if (!reverse) {
                if (!ppstate.solf || ppstate.isolf >= ppstate.nepoch) break;
                ppstate.solf[ppstate.isolf] = rtk->sol;
                std::memcpy(ppstate.rbf + 3 * ppstate.isolf, rtk->base_pos, 3 * sizeof(double));
                ppstate.isolf++;
            } else {
                if (!ppstate.solb || ppstate.isolb >= ppstate.nepoch) break;
                ppstate.solb[ppstate.isolb] = rtk->sol;
                std::memcpy(ppstate.rbb + 3 * ppstate.isolb, rtk->base_pos, 3 * sizeof(double));
                ppstate.isolb++;
            }
            continue;
        }
        if (!solstatic) {
            if (fp) outsol(fp, &rtk->sol, rtk->base_pos, sopt);
        } else if (!have_held || status_priority(rtk->sol.status) <= status_priority(held.status)) {
            held = rtk->sol;
            std::memcpy(held_base, rtk->base_pos, sizeof(held_base));
            have_held = true;
            if (!has_time(static_time) || gnsstime_diff(rtk->sol.time, static_time) < 0.0)
                static_time = rtk->sol.time;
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
    if (mode == 0 && have_pending) {
        solrec_t none = {};
        write_event_sol(&none, &pending, sopt, pending_base, fptm);
    }
    if (mode == 0 && solstatic && has_time(static_time) && fp) {
        held.time = static_time;
        outsol(fp, &held, held_base, sopt);
    }
}

// ------------------------------------------------------------- combination

namespace {

void cov_matrix(const float* c, double* Q) {
    Q[0] = c[0];
    Q[4] = c[1];
    Q[8] = c[2];
    Q[1] = Q[3] = c[3];
    Q[5] = Q[7] = c[4];
    Q[2] = Q[6] = c[5];
}

void cov_store(const double* Q, float* c) {
    c[0] = static_cast<float>(Q[0]);
    c[1] = static_cast<float>(Q[4]);
    c[2] = static_cast<float>(Q[8]);
    c[3] = static_cast<float>(Q[1]);
    c[4] = static_cast<float>(Q[5]);
    c[5] = static_cast<float>(Q[2]);
}

}  // namespace

int valcomb(const solrec_t* solf, const solrec_t* solb) {
    trace_log(3, "valcomb :\n");
    double dr[3], var[3];
    bool ok = true;
    for (int k = 0; k < 3; k++) {
        dr[k] = solf->pos_vel[k] - solb->pos_vel[k];
        var[k] = static_cast<double>(solf->pos_cov[k]) + static_cast<double>(solb->pos_cov[k]);
        if (dr[k] * dr[k] > 16.0 * var[k]) ok = false;
    }
    if (ok) return 1;
    char text[64];
    gnsstime_format(solf->time, text, 2);
    trace_log(2, "degrade fix to float: %s dr=%.3f %.3f %.3f std=%.3f %.3f %.3f\n",
              std::strlen(text) > 11 ? text + 11 : text, dr[0], dr[1], dr[2], var[0] > 0 ? std::sqrt(var[0]) : 0.0,
              var[1] > 0 ? std::sqrt(var[1]) : 0.0, var[2] > 0 ? std::sqrt(var[2]) : 0.0);
    return 0;
}

namespace {

// Combines the forward and backward solutions of one epoch into sols/rbs.
// 0 when a covariance cannot be inverted.
int combine_pair(const solrec_t* f, const double* rbf, const solrec_t* b, const double* rbb, double tt,
                 const procopt_t* popt, solrec_t* sols, double* rbs) {
    *sols = *f;
    std::memcpy(rbs, rbf, 3 * sizeof(double));
    sols->time = gnsstime_add(f->time, -tt / 2.0);
    if ((popt->mode == POSMODE_KINEMATIC || popt->mode == POSMODE_MOVING_BASE) && sols->status == SOLQ_FIX) {
        if (!valcomb(f, b)) sols->status = SOLQ_FLOAT;
    }
    double Qf[9], Qb[9], Qs[9], xf[3], xb[3], xs[3];
    cov_matrix(f->pos_cov, Qf);
    cov_matrix(b->pos_cov, Qb);
    if (popt->mode == POSMODE_MOVING_BASE) {
        for (int k = 0; k < 3; k++) {
            xf[k] = f->pos_vel[k] - rbf[k];
            xb[k] = b->pos_vel[k] - rbb[k];
        }
        if (combine_fb_estimates(xf, Qf, xb, Qb, 3, xs, Qs) < 0) return 0;
        for (int k = 0; k < 3; k++) sols->pos_vel[k] = rbf[k] + xs[k];
    } else {
        if (combine_fb_estimates(f->pos_vel, Qf, b->pos_vel, Qb, 3, xs, Qs) < 0) return 0;
        for (int k = 0; k < 3; k++) sols->pos_vel[k] = xs[k];
    }
    cov_store(Qs, sols->pos_cov);
    if (popt->dynamics) {
        cov_matrix(f->vel_cov, Qf);
        cov_matrix(b->vel_cov, Qb);
        if (combine_fb_estimates(f->pos_vel + 3, Qf, b->pos_vel + 3, Qb, 3, xs, Qs) < 0) return 0;
        for (int k = 0; k < 3; k++) sols->pos_vel[3 + k] = xs[k];
        cov_store(Qs, sols->vel_cov);
    }
    return 1;
}

}  // namespace

void combres(FILE* fp, FILE* fptm, const procopt_t* popt, const solfmtopt_t* sopt) {
    const int isolf = ppstate.isolf, isolb = ppstate.isolb;
    trace_log(3, "combres : isolf=%d isolb=%d\n", isolf, isolb);
    const bool solstatic = static_single_mode(popt, sopt);
    const std::vector<gnsstime_t>& marks = ppstate.invalid_marks;
    size_t im = ppstate.invalid_mark_read < 0 ? 0 : static_cast<size_t>(ppstate.invalid_mark_read);

    solrec_t held = {}, prev = {}, sols = {};
    double held_base[3] = {0, 0, 0}, rbs[3] = {0, 0, 0};
    gnsstime_t static_time = {0, 0.0};
    bool have_held = false;

    int i = 0, j = isolb - 1;
    // Every epoch solved by either pass is taken: paired where both solved,
    // alone where one did, and the rest of the longer set after the other
    // set ends.
    while (i < isolf || j >= 0) {
        const solrec_t* f = i < isolf ? ppstate.solf + i : nullptr;
        const solrec_t* b = j >= 0 ? ppstate.solb + j : nullptr;
        double tt = (f && b) ? gnsstime_diff(f->time, b->time) : 0.0;
        if (f && (!b || tt < -DTTOL)) {
            sols = *f;
            std::memcpy(rbs, ppstate.rbf + 3 * i, sizeof(rbs));
            i++;
        } else if (b && (!f || tt > DTTOL)) {
            sols = *b;
            std::memcpy(rbs, ppstate.rbb + 3 * j, sizeof(rbs));
            j--;
        } else if (f->status < b->status) {
            sols = *f;
            std::memcpy(rbs, ppstate.rbf + 3 * i, sizeof(rbs));
            i++;
            j--;
        } else if (f->status > b->status) {
            sols = *b;
            std::memcpy(rbs, ppstate.rbb + 3 * j, sizeof(rbs));
            i++;
            j--;
        } else {
            if (!combine_pair(f, ppstate.rbf + 3 * i, b, ppstate.rbb + 3 * j, tt, popt, &sols, rbs)) {
                // Covariances that cannot be combined: the epoch keeps the
                // forward solution rather than vanishing.
                trace_log(2, "combres: forward and backward not combined, forward kept\n");
                sols = *f;
                std::memcpy(rbs, ppstate.rbf + 3 * i, sizeof(rbs));
            }
            i++;
            j--;
        }

        if (!solstatic) {
            if (fp) outsol(fp, &sols, rbs, sopt);
        } else if (!have_held || status_priority(sols.status) <= status_priority(held.status)) {
            held = sols;
            std::memcpy(held_base, rbs, sizeof(held_base));
            have_held = true;
            if (!has_time(static_time) || gnsstime_diff(sols.time, static_time) < 0.0) static_time = sols.time;
        }
        const bool event_sol = !solstatic && has_time(sols.event_time);
        for (; im < marks.size() && gnsstime_diff(marks[im], sols.time) < 0.0; im++) {
            // A mark the other pass solved is written below as a solution.
            if (event_sol && std::fabs(gnsstime_diff(marks[im], sols.event_time)) < 1e-9) continue;
            write_invalid_mark(fptm, sopt, marks[im]);
        }
        if (event_sol) write_event_sol(&prev, &sols, sopt, rbs, fptm);
        prev = sols;
    }
    // Marks after the last solution are kept too.
    for (; im < marks.size(); im++) write_invalid_mark(fptm, sopt, marks[im]);
    ppstate.invalid_mark_read = static_cast<int>(im);

    if (solstatic && has_time(static_time) && fp) {
        held.time = static_time;
        outsol(fp, &held, held_base, sopt);
    }
}
