// RINEX clock bodies: satellite clock records ("AS") into the precise-clock
// epochs of the navigation data set, and the merging of the epochs of
// several files.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/satellites.h"
#include "common/input_notes.h"
#include "common/trace.h"
#include "rinex/rinex.h"
#include "rinex/rinex_fields.h"
#include "rinex/rinex_nav.h"

namespace {

constexpr double SAME_EPOCH = 1e-9;  // s

bool all_digits(const char* line, int start, int width) {
    const int len = static_cast<int>(std::strlen(line));
    if (start + width > len) return false;
    for (int i = start; i < start + width; i++) {
        if (line[i] < '0' || line[i] > '9') return false;
    }
    return true;
}

// Column layout of one clock record. Versions up to 3.02 keep a 4-character
// name (epoch at 8, values in 19 columns from 40 and 60); version 3.04
// widened the name to 9 characters, which moves the epoch to 13 and the
// values to 21 columns from 43 and 64. The year's position tells them apart,
// so a record is never read with the columns of the other layout.
struct clock_columns {
    int epoch, bias, sdev, width;
};

clock_columns columns_of(const char* line) {
    if (!all_digits(line, 8, 4) && line[12] == ' ' && all_digits(line, 13, 4)) {
        return {13, 43, 64, 21};
    }
    return {8, 40, 60, 19};
}

// Total order on epoch times at nanosecond resolution (a strict weak order,
// as the sort needs); epochs within SAME_EPOCH are merged afterwards.
bool epoch_before(const clkepoch_t& a, const clkepoch_t& b) {
    if (a.time.time != b.time.time) return a.time.time < b.time.time;
    const long long fa = std::llround(a.time.fraction * 1e9);
    const long long fb = std::llround(b.time.fraction * 1e9);
    if (fa != fb) return fa < fb;
    return a.index < b.index;
}

}  // namespace

int readrnxclk(FILE* fp, const char* opt, int index, navdata_t* nav) {
    trace_log(3, "readrnxclk: index=%d\n", index);
    if (!nav) return 0;
    const int mask = parse_sys_option(opt);

    char line[RNX_MAX_LINE + 1];
    long raw = 0, gap = 0;
    while (rnx_read_line(fp, line, &raw) >= 0) {
        const int len = static_cast<int>(std::strlen(line));
        // Blank and endless lines between the records: a body of nothing
        // else is read no further.
        if (len == 0 || raw > len + 2 || std::strspn(line, " ") == static_cast<size_t>(len)) {
            gap += raw;
            if (gap > RNX_MAX_RECORD_GAP) {
                input_note(INPUT_NOTE_REFUSED, "no clock record in %ld MiB: the rest of the file is not read",
                           RNX_MAX_RECORD_GAP >> 20);
                break;
            }
            continue;
        }
        gap = 0;
        // Only satellite clock records are used; receiver ("AR") and other
        // records, and their continuation lines, are passed over.
        if (std::strncmp(line, "AS", 2) != 0) continue;
        if (len < 13) continue;

        const clock_columns col = columns_of(line);
        gnsstime_t time{};
        if (!rnx_parse_time(line, col.epoch, 26, &time)) {
            trace_log(2, "rinex clk invalid epoch: %34.34s\n", line);
            continue;
        }
        char id[5] = {};  // the line holds at least 13 characters
        std::memcpy(id, line + 3, 4);
        int prn;
        const int sat = sat_from_id(id);
        if (!sat) {
            trace_log(2, "rinex clk satellite outside the numbering, record dropped: %.4s\n", id);
            continue;
        }
        if (!(sat_to_system(sat, &prn) & mask)) continue;

        if (nav->nc <= 0 || std::fabs(gnsstime_diff(time, nav->pclk[nav->nc - 1].time)) > SAME_EPOCH) {
            if (nav->nc >= nav->ncmax) {
                const int64_t want = static_cast<int64_t>(nav->ncmax) + RNX_CLK_GROWTH;
                clkepoch_t* grown =
                    want <= INT32_MAX ? static_cast<clkepoch_t*>(std::realloc(
                                            nav->pclk, static_cast<size_t>(want) * sizeof(clkepoch_t)))
                                      : nullptr;
                if (!grown) {
                    trace_log(1, "readrnxclk malloc error: nmax=%d\n", static_cast<int>(want));
                    std::free(nav->pclk);
                    nav->pclk = nullptr;
                    nav->nc = nav->ncmax = 0;
                    return -1;
                }
                nav->pclk = grown;
                nav->ncmax = static_cast<int32_t>(want);
            }
            clkepoch_t* epoch = nav->pclk + nav->nc++;
            std::memset(epoch, 0, sizeof *epoch);
            epoch->time = time;
            epoch->index = index;
        }
        clkepoch_t* epoch = nav->pclk + nav->nc - 1;
        epoch->clk[sat - 1] = rnx_field_value(line, len, col.bias, col.width);
        epoch->std[sat - 1] = static_cast<float>(rnx_field_value(line, len, col.sdev, col.width));
    }
    return nav->nc > 0 ? 1 : 0;
}

void combpclk(navdata_t* nav) {
    if (!nav) return;
    trace_log(3, "combpclk: nc=%d\n", nav->nc);
    if (nav->nc <= 0) return;

    // Sort an order of the (large) records, then build the merged block.
    const int n = nav->nc;
    std::vector<int> order;
    clkepoch_t* merged = static_cast<clkepoch_t*>(std::malloc(sizeof(clkepoch_t) * n));
    bool ok = merged != nullptr;
    if (ok) {
        try {
            order.resize(n);
        } catch (...) {
            ok = false;
        }
    }
    if (!ok) {
        std::free(merged);
        std::free(nav->pclk);
        nav->pclk = nullptr;
        nav->nc = nav->ncmax = 0;
        trace_log(1, "combpclk malloc error nc=%d\n", n);
        return;
    }
    for (int i = 0; i < n; i++) order[i] = i;
    const clkepoch_t* src = nav->pclk;
    std::sort(order.begin(), order.end(),
              [src](int a, int b) { return epoch_before(src[a], src[b]); });

    int kept = 0;
    for (int i = 0; i < n; i++) {
        const clkepoch_t& e = src[order[i]];
        if (kept > 0 && std::fabs(gnsstime_diff(e.time, merged[kept - 1].time)) <= SAME_EPOCH) {
            clkepoch_t& last = merged[kept - 1];
            for (int s = 0; s < MAX_SAT; s++) {
                if (e.clk[s] == 0.0) continue;
                last.clk[s] = e.clk[s];
                last.std[s] = e.std[s];
            }
            continue;
        }
        std::memcpy(&merged[kept++], &e, sizeof e);
    }
    std::free(nav->pclk);
    clkepoch_t* shrunk = static_cast<clkepoch_t*>(std::realloc(merged, sizeof(clkepoch_t) * kept));
    nav->pclk = shrunk ? shrunk : merged;  // a failed shrink keeps the larger block
    nav->nc = nav->ncmax = kept;
    trace_log(4, "combpclk: nc=%d\n", nav->nc);
}
