// Solution-status file: after every epoch with a solution, outsolstat
// writes the filter's state ("$POS", "$VELACC", "$CLK", "$ION", "$TROP",
// "$HWBIAS" lines, the precise-point block from ppp.cpp; from level 2 a
// "$SAT" line per satellite and frequency of the single point) to one
// process-wide file behind a lock. When its path has time keywords the file
// moves on to a new one at each change of GPS day; a file met again since
// rtkopenstat is appended to. The open file and the time it was opened for
// carry from epoch to epoch (statfile_t).
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "common/paths.h"
#include "common/satellites.h"
#include "common/trace.h"
#include "geo/constants.h"
#include "geo/coordinates.h"
#include "nav/navdata.h"
#include "pos/ppp.h"
#include "pos/relpos_internal.h"
#include "pos/rtkctrl.h"
#include "solution/solstat.h"

namespace {

constexpr int BLOCK_LEN = 8192;  // epoch block: at most 8191 characters
constexpr double SECONDS_PER_DAY = 86400.0;

// The status file of the process: kept from rtkopenstat to rtkclosestat,
// across the epochs (and segments) of a run.
struct statfile_t {
    std::mutex lock;
    FILE* fp = nullptr;
    char path_template[MAX_PATH_LEN] = {};
    bool time_keywords = false;   // the template expands per day
    gnsstime_t open_time = {0, 0.0};  // data time the current file was opened for (0: not yet)
    int level = 0;
    std::vector<std::string> written;  // files opened since rtkopenstat
};

statfile_t& statfile() {
    static statfile_t file;
    return file;
}

// GPS day number (days since the GPS epoch) of a time.
long gps_day(gnsstime_t t) {
    int week = 0;
    const double tow = gnsstime_to_gpsweek(t, &week);
    return static_cast<long>(week) * 7 + static_cast<long>(std::floor(tow / SECONDS_PER_DAY));
}

// Opens the file of the template for data time t: a file first opened in
// this session is created anew, one seen before is continued.
FILE* open_for_time(statfile_t& sf, gnsstime_t t, char* path) {
    if (expand_path_keywords(sf.path_template, path, t, "", "") < 0 || !path[0]) return nullptr;
    const bool seen =
        std::find(sf.written.begin(), sf.written.end(), std::string(path)) != sf.written.end();
    FILE* fp = fopen_utf8(path, seen ? "a" : "w");
    if (fp && !seen) sf.written.emplace_back(path);
    return fp;
}

void swap_locked(statfile_t& sf, gnsstime_t time) {
    if (sf.level <= 0 || !sf.path_template[0]) return;
    const bool first = sf.open_time.time == 0;
    if (!first && gps_day(time) == gps_day(sf.open_time)) return;
    sf.open_time = time;
    if (!first && !sf.time_keywords) return;
    if (!sf.time_keywords && sf.fp) return;

    char path[MAX_PATH_LEN];
    if (sf.fp) std::fclose(sf.fp);
    sf.fp = open_for_time(sf, time, path);
    if (!sf.fp) {
        trace_log(2, "swapsolstat: file open error path=%s\n", path[0] ? path : sf.path_template);
        return;
    }
    trace_log(3, "swapsolstat: path=%s\n", path);
}

int append(char* buf, int len, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

// Appends to the block while there is room; a line that does not fit is
// left out whole.
int append(char* buf, int len, const char* format, ...) {
    if (len >= BLOCK_LEN - 1) return len;
    va_list ap;
    va_start(ap, format);
    const int n = std::vsnprintf(buf + len, static_cast<size_t>(BLOCK_LEN - len), format, ap);
    va_end(ap);
    if (n < 0 || len + n >= BLOCK_LEN) {
        buf[len] = '\0';
        return len;
    }
    return len + n;
}

double state(const double* x, int n, int i) { return x && i >= 0 && i < n ? x[i] : 0.0; }

// East/north/up of an ECEF vector at the ECEF position rr.
void to_enu(const double* rr, const double* v, double* enu) {
    double pos[3];
    ecef_to_geodetic(rr, pos);
    ecef_to_enu_vec(pos, v, enu);
}

// The epoch block of the relative and single modes.
int epoch_block(const rtkctrl_t* rtk, char* buf) {
    const solrec_t& sol = rtk->sol;
    const procopt_t& opt = rtk->opt;
    const int nx = rtk->nx, nc = rtk->nx_core;
    const double* x = rtk->x;
    const double* xa = rtk->x_fixed;
    int week = 0;
    const double tow = gnsstime_to_gpsweek(sol.time, &week);
    const int stat = sol.status;
    const bool single = opt.mode == POSMODE_SINGLE;
    int len = 0;
    buf[0] = '\0';

    // Position of the float and the fixed states.
    if (single) {
        len = append(buf, len, SOLSTAT_POS_FORMAT, week, tow, stat, sol.pos_vel[0], sol.pos_vel[1],
                     sol.pos_vel[2], 0.0, 0.0, 0.0);
    } else {
        len = append(buf, len, SOLSTAT_POS_FORMAT, week, tow, stat, state(x, nx, 0),
                     state(x, nx, 1), state(x, nx, 2), state(xa, nc, 0), state(xa, nc, 1),
                     state(xa, nc, 2));
    }

    // Velocity and acceleration: the dynamic states, else the solution's
    // velocity (single mode keeps no states).
    double vel[3] = {}, acc[3] = {}, vela[3] = {}, acca[3] = {};
    if (opt.dynamics && !single && nx >= 9 && x) {
        // All four rotated at the float position (the fixed one differs by
        // centimetres and is absent before the first fix).
        to_enu(x, x + 3, vel);
        to_enu(x, x + 6, acc);
        if (nc > 5 && xa) to_enu(x, xa + 3, vela);
        if (nc > 8 && xa) to_enu(x, xa + 6, acca);
    } else {
        to_enu(sol.pos_vel, sol.pos_vel + 3, vel);
    }
    len = append(buf, len, SOLSTAT_VELACC_FORMAT, week, tow, stat, vel[0], vel[1], vel[2], acc[0],
                 acc[1], acc[2], vela[0], vela[1], vela[2], acca[0], acca[1], acca[2]);

    // Receiver clocks (ns) and the common bias of the ambiguities.
    len = append(buf, len, SOLSTAT_CLK_FORMAT, week, tow, stat, 1, sol.clock[0] * 1e9,
                 sol.clock[1] * 1e9, sol.clock[2] * 1e9, sol.clock[3] * 1e9, rtk->com_bias);
    if (single) return len;

    if (opt.iono_opt == IONOOPT_ESTIMATE) {
        for (int i = 0; i < RTK_MAX_SAT; i++) {
            const satstate_t& s = rtk->sat_state[i];
            if (!s.sol_valid) continue;
            char id[8];
            sat_to_id(i + 1, id);
            const int j = rel_ii(&opt, i + 1);
            len = append(buf, len, SOLSTAT_ION_FORMAT, week, tow, stat, id, s.azimuth * R2D,
                         s.elevation * R2D, state(x, nx, j), state(xa, nc, j));
        }
    }
    if (opt.trop_opt == TROPOPT_EST_ZTD || opt.trop_opt == TROPOPT_EST_ZTD_GRAD) {
        for (int r = 0; r < 2; r++) {
            const int j = rel_it(&opt, r);
            len = append(buf, len, SOLSTAT_TROP_FORMAT, week, tow, stat, r + 1, state(x, nx, j),
                         state(xa, nc, j));
        }
    }
    if (opt.glo_ar_mode == GLOARMODE_AUTO_CALIB) {
        for (int f = 0; f < 2; f++) {
            const int j = rel_il(&opt, f);
            len = append(buf, len, SOLSTAT_HWBIAS_FORMAT, week, tow, stat, f + 1, state(x, nx, j),
                         state(xa, nc, j));
        }
    }
    return len;
}

// The "$SAT" lines of the satellites used in the single-point solution.
void write_sat_lines(FILE* fp, const rtkctrl_t* rtk, const navdata_t* nav) {
    const solrec_t& sol = rtk->sol;
    const procopt_t& opt = rtk->opt;
    int week = 0;
    const double tow = gnsstime_to_gpsweek(sol.time, &week);
    const int nf = opt.mode == POSMODE_SINGLE || opt.iono_opt == IONOOPT_IONO_FREE
                       ? 1
                       : std::clamp(opt.nfreq, 1, RTK_NUM_FREQ);
    for (int i = 0; i < RTK_MAX_SAT; i++) {
        const satstate_t& s = rtk->sat_state[i];
        if (!s.sol_valid) continue;
        char id[8];
        sat_to_id(i + 1, id);
        for (int f = 0; f < nf; f++) {
            const int j = rtk_ambiguity_index(rtk, i + 1, f);
            const bool in = rtk->x && rtk->P && j < rtk->nx && rtk->opt.mode != POSMODE_SINGLE;
            const double amb = in ? rtk->x[j] : 0.0;
            const double var = in ? rtk->P[j + j * static_cast<size_t>(rtk->nx)] : 0.0;
            const double snr = (f == 0 ? s.snr : s.snr_freq[f]) * 0.25;
            const double lam = nav ? nav->lam[i][f] : 0.0;
            std::fprintf(fp, SOLSTAT_SAT_FORMAT, week, tow, id, f + 1, s.azimuth * R2D,
                         s.elevation * R2D, s.code_resid[f], s.phase_resid[f],
                         static_cast<int>(s.valid[f]), snr, static_cast<int>(s.fix_state[f]),
                         s.slip[f] & 3, static_cast<int>(s.lock[f]),
                         static_cast<int>(s.outage_count[f]), static_cast<int>(s.slip_count[f]),
                         static_cast<int>(s.reject_count[f]), amb, var, lam, s.ic_bias[f]);
        }
    }
}

}  // namespace

int rtkopenstat(const char* path, int level) {
    trace_log(3, "rtkopenstat: file=%s level=%d\n", path ? path : "", level);
    if (level <= 0 || !path) return 0;
    statfile_t& sf = statfile();
    std::lock_guard<std::mutex> guard(sf.lock);
    if (sf.fp) std::fclose(sf.fp);
    sf.fp = nullptr;
    sf.path_template[0] = '\0';
    sf.level = 0;
    sf.open_time = {0, 0.0};
    sf.written.clear();

    // A path with time keywords expands with the data time of the first
    // epoch written; without keywords the file is opened now.
    char expanded[MAX_PATH_LEN];
    const int r = expand_path_keywords(path, expanded, gnsstime_t{0, 0.0}, "", "");
    if (r < 0 && !expanded[0]) {
        trace_log(1, "rtkopenstat: file open error path=%s\n", path);
        return 0;
    }
    std::snprintf(sf.path_template, sizeof sf.path_template, "%s", path);
    sf.time_keywords = r < 0;
    if (sf.time_keywords) {
        // The template must expand within the path length at any date.
        if (expand_path_keywords(path, expanded, gnsstime_from_gpsweek(2000, 0.0), "", "") < 0) {
            trace_log(1, "rtkopenstat: file open error path=%s\n", path);
            sf.path_template[0] = '\0';
            return 0;
        }
    } else {
        sf.fp = fopen_utf8(expanded, "w");
        if (!sf.fp) {
            trace_log(1, "rtkopenstat: file open error path=%s\n", expanded);
            sf.path_template[0] = '\0';
            return 0;
        }
        sf.written.emplace_back(expanded);
    }
    sf.level = level;
    return 1;
}

void rtkclosestat() {
    trace_log(3, "rtkclosestat:\n");
    statfile_t& sf = statfile();
    std::lock_guard<std::mutex> guard(sf.lock);
    if (sf.fp) std::fclose(sf.fp);
    sf.fp = nullptr;
    sf.path_template[0] = '\0';
    sf.time_keywords = false;
    sf.open_time = {0, 0.0};
    sf.level = 0;
    sf.written.clear();
}

void swapsolstat(gnsstime_t time) {
    statfile_t& sf = statfile();
    std::lock_guard<std::mutex> guard(sf.lock);
    swap_locked(sf, time);
}

void outsolstat(rtkctrl_t* rtk, const navdata_t* nav) {
    if (!rtk) return;
    statfile_t& sf = statfile();
    std::lock_guard<std::mutex> guard(sf.lock);
    if (sf.level <= 0 || !sf.path_template[0] || rtk->sol.status == SOLQ_NONE) return;
    trace_log(3, "outsolstat:\n");
    swap_locked(sf, rtk->sol.time);
    if (!sf.fp) return;

    char buf[BLOCK_LEN];
    int len;
    if (rtk->opt.mode >= POSMODE_PPP_KINEMATIC) {
        len = pppoutstat(rtk, buf);
    } else {
        len = epoch_block(rtk, buf);
    }
    if (len > 0) std::fwrite(buf, 1, static_cast<size_t>(std::min(len, BLOCK_LEN - 1)), sf.fp);
    if (sf.level >= 2) write_sat_lines(sf.fp, rtk, nav);
}
