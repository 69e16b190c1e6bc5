// Trace dumps of engine records in a fixed line layout.
#include "nav/dump.h"

#include <cstdio>

#include "common/gnsstime.h"
#include "common/observations.h"
#include "common/satellites.h"
#include "common/trace.h"
#include "nav/navdata.h"
#include "pos/rtkctrl.h"

namespace {

// Prints engine records as fixed-column text, each dump handing trace_write a callback that loops
// over its records and writes to the file it receives. Times and satellite numbers pass through
// small temporaries that format into their own buffers, so one fprintf call can use several, and
// they live until that call ends. The records are only read and nothing is kept between calls, so
// the dumps need no particular order. A null argument returns before trace_write, while a null
// list inside a navigation set just gives no record rows.
struct TimeText {
    char text[40];
    TimeText(gnsstime_t t, int decimals) { gnsstime_format(t, text, decimals); }
};

struct SatId {
    char text[8];
    explicit SatId(int sat) { sat_to_id(sat, text); }
};

}  // namespace

void trace_obsdata(int level, const satobs_t* obs, int n) {
    if (!obs || n <= 0) return;
    trace_write(level, [&](FILE* fp) {
        for (int i = 0; i < n; i++) {
            const satobs_t& o = obs[i];
            // Only the first two frequency slots are printed. The SNR fields count quarter units,
            // so a stored 180 prints as 45.0.
            std::fprintf(fp,
                         " (%2d) %s %-3s rcv%d %13.3f %13.3f %13.3f %13.3f %d %d %d %d %x %x %3.1f "
                         "%3.1f\n",
                         i + 1, TimeText(o.time, 3).text, SatId(o.sat).text, o.rcv, o.L[0], o.L[1],
                         o.P[0], o.P[1], o.lli[0], o.lli[1], o.code[0], o.code[1],
                         o.phase_quality[0], o.range_quality[0], o.snr[0] * 0.25, o.snr[1] * 0.25);
        }
    });
}

void trace_kepleph_list(int level, const navdata_t* nav) {
    if (!nav) return;
    trace_write(level, [&](FILE* fp) {
        // The null test sits in the loop condition, not in an early return, so the ionosphere
        // lines below are written even without ephemerides.
        for (int i = 0; nav->eph && i < nav->n; i++) {
            const kepleph_t& e = nav->eph[i];
            std::fprintf(fp, "(%3d) %-3s : %s %s %3d %3d %02x\n", i + 1, SatId(e.sat).text,
                         TimeText(e.toe, 0).text, TimeText(e.ttr, 0).text, e.iode, e.iodc,
                         static_cast<unsigned>(e.health));
        }
        const double* g = nav->ion_gps;
        const double* a = nav->ion_gal;
        std::fprintf(fp, "(ion) %9.4e %9.4e %9.4e %9.4e\n", g[0], g[1], g[2], g[3]);
        std::fprintf(fp, "(ion) %9.4e %9.4e %9.4e %9.4e\n", g[4], g[5], g[6], g[7]);
        std::fprintf(fp, "(ion) %9.4e %9.4e %9.4e %9.4e\n", a[0], a[1], a[2], a[3]);
    });
}

void trace_gloeph_list(int level, const navdata_t* nav) {
    if (!nav) return;
    trace_write(level, [&](FILE* fp) {
        for (int i = 0; nav->geph && i < nav->ng; i++) {
            const gloeph_t& g = nav->geph[i];
            // taun goes from seconds to microseconds with its stored sign. The clock model uses
            // -taun, so 2e-6 prints as 2.000 for a bias of -2 microseconds at toe.
            std::fprintf(fp, "(%3d) %-3s : %s %s %2d %2d %8.3f\n", i + 1, SatId(g.sat).text,
                         TimeText(g.toe, 0).text, TimeText(g.tof, 0).text, g.frq, g.health,
                         g.taun * 1e6);
        }
    });
}

void trace_sbaseph_list(int level, const navdata_t* nav) {
    if (!nav) return;
    trace_write(level, [&](FILE* fp) {
        for (int i = 0; nav->seph && i < nav->ns; i++) {
            const sbaseph_t& s = nav->seph[i];
            std::fprintf(fp, "(%3d) %-3s : %s %s %2d %2d\n", i + 1, SatId(s.sat).text,
                         TimeText(s.t0, 0).text, TimeText(s.tof, 0).text, s.health, s.ura);
        }
    });
}

void trace_sp3_list(int level, const navdata_t* nav) {
    if (!nav) return;
    trace_write(level, [&](FILE* fp) {
        for (int i = 0; nav->peph && i < nav->ne; i++) {
            const sp3epoch_t& p = nav->peph[i];
            // Formatted once per epoch because all MAX_SAT rows below share it.
            const TimeText time(p.time, 0);
            // Absent satellites are not skipped: each epoch gives MAX_SAT rows, and zeros there
            // mean no data.
            for (int j = 0; j < MAX_SAT; j++) {
                // Column 3 is the clock, scaled from seconds to nanoseconds: 1.5e-6 prints as
                // 1500.000. Positions stay in metres.
                std::fprintf(fp, "%-3s %d %-3s %13.3f %13.3f %13.3f %13.3f %6.3f %6.3f %6.3f %6.3f\n",
                             time.text, p.index, SatId(j + 1).text, p.pos[j][0], p.pos[j][1],
                             p.pos[j][2], p.pos[j][3] * 1e9, p.std[j][0], p.std[j][1], p.std[j][2],
                             p.std[j][3] * 1e9);
            }
        }
    });
}

void trace_clk_list(int level, const navdata_t* nav) {
    if (!nav) return;
    trace_write(level, [&](FILE* fp) {
        for (int i = 0; nav->pclk && i < nav->nc; i++) {
            const clkepoch_t& c = nav->pclk[i];
            const TimeText time(c.time, 0);
            for (int j = 0; j < MAX_SAT; j++) {
                std::fprintf(fp, "%-3s %d %-3s %13.3f %6.3f\n", time.text, c.index,
                             SatId(j + 1).text, c.clk[j] * 1e9, c.std[j] * 1e9);
            }
        }
    });
}

void trace_sat_fix(int level, const rtkctrl_t* rtk) {
    if (!rtk) return;
    // Header labels only, matched to the per-frequency columns by position; changing RTK_NUM_FREQ
    // means revising this list too.
    static const int bands[RTK_NUM_FREQ] = {1, 2, 5};
    trace_write(level, [&](FILE* fp) {
        std::fprintf(fp, "%3s %2s", "SAT", "C1");
        for (int b : bands) std::fprintf(fp, " L%d", b);
        for (int b : bands) std::fprintf(fp, "  Fix%d", b);
        std::fprintf(fp, "\n");
        for (int i = 0; i < RTK_MAX_SAT; i++) {
            const satstate_t& s = rtk->sat_state[i];
            // Written as a negated comparison so that a NaN elevation is skipped as well as zero
            // and negative ones.
            if (!(s.elevation > 0.0)) continue;
            std::fprintf(fp, "%3s %2s", SatId(i + 1).text, s.sol_valid ? "OK" : "-");
            for (int f = 0; f < RTK_NUM_FREQ; f++) std::fprintf(fp, " %2s", s.valid[f] ? "OK" : "-");
            for (int f = 0; f < RTK_NUM_FREQ; f++) {
                // Stays a dash for any state not listed in the switch.
                const char* state = "-";
                switch (s.fix_state[f]) {
                case FIXSTATE_FLOAT: state = "FLOAT"; break;
                case FIXSTATE_FIXED: state = "FIX"; break;
                case FIXSTATE_HELD: state = "HOLD"; break;
                default: break;
                }
                std::fprintf(fp, " %5s", state);
            }
            std::fprintf(fp, "\n");
        }
    });
}
