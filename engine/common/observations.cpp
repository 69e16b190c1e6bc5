// Observation records: sorting, duplicate removal, epoch splitting and the
// carrier smoothing of pseudoranges.
#include "common/observations.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "common/trace.h"
#include "pos/rtkctrl.h"

namespace {

constexpr double SMOOTH_MAX_GAP = 2.0;  // s; a longer gap restarts a smoothing run

// Carrier wavelengths used by csmooth for slots 0..2 whatever the system (m).
constexpr double CLIGHT_M_S = 299792458.0;
constexpr double CSMOOTH_WAVELENGTH[OBS_NUM_FREQ] = {
    CLIGHT_M_S / 1575.42e6, CLIGHT_M_S / 1227.60e6, CLIGHT_M_S / 1176.45e6};

bool same_time(const gnsstime_t& a, const gnsstime_t& b) {
    return a.time == b.time && a.fraction == b.fraction;
}

// Strict order of two times.
bool time_before(const gnsstime_t& a, const gnsstime_t& b) {
    return a.time != b.time ? a.time < b.time : a.fraction < b.fraction;
}

// Sort key of one record; idx is its position before sorting.
struct obskey_t {
    gnsstime_t time;
    uint8_t rcv, sat;
    uint32_t idx;
};

// Exact order: time, receiver, satellite, then the original position so that
// the first of identical records stays first.
bool key_by_time(const obskey_t& a, const obskey_t& b) {
    if (!same_time(a.time, b.time)) return time_before(a.time, b.time);
    if (a.rcv != b.rcv) return a.rcv < b.rcv;
    if (a.sat != b.sat) return a.sat < b.sat;
    return a.idx < b.idx;
}

// Order inside one epoch: receiver, satellite, time, original position.
bool key_in_epoch(const obskey_t& a, const obskey_t& b) {
    if (a.rcv != b.rcv) return a.rcv < b.rcv;
    if (a.sat != b.sat) return a.sat < b.sat;
    if (!same_time(a.time, b.time)) return time_before(a.time, b.time);
    return a.idx < b.idx;
}

bool cell_in_range(int rcv, int sat, int f) {
    return rcv >= 1 && rcv <= SMOOTH_NUM_RCV && sat >= 1 && sat <= OBS_MAX_SAT && f >= 0 &&
           f < OBS_NUM_SLOTS;
}

}  // namespace

smoothstate_t* smoothstate_new() {
    auto* state = static_cast<smoothstate_t*>(std::calloc(1, sizeof(smoothstate_t)));
    if (!state) trace_log(1, "smoothstate_new: memory allocation error\n");
    return state;
}

void smoothstate_free(smoothstate_t* state) { std::free(state); }

int satobs_index(const satobs_t* obs) { return obs->sat - 1; }

int cmp_satobs(const satobs_t* a, const satobs_t* b) {
    const double dt = gnsstime_diff(a->time, b->time);
    if (std::fabs(dt) > EPOCH_TOLERANCE) return dt < 0.0 ? -1 : 1;
    if (a->rcv != b->rcv) return static_cast<int>(a->rcv) - static_cast<int>(b->rcv);
    return static_cast<int>(a->sat) - static_cast<int>(b->sat);
}

// The comparison above is not transitive (the tolerance chains), so it cannot
// drive a general-purpose sort safely. The records are sorted by exact time
// first, cut into epochs (each epoch holds the records within 0.025 s of its
// earliest record), and each epoch is then ordered by receiver and satellite.
// The result agrees with cmp_satobs for every pair of records of one epoch
// and for records of different epochs more than 0.025 s apart.
int sortobs(obsset_t* set) {
    if (!set) return 0;
    trace_log(3, "sortobs: nobs=%d\n", set->n);
    if (set->n <= 0 || !set->data) return 0;

    const size_t n = static_cast<size_t>(set->n);
    std::vector<obskey_t> keys;
    std::vector<uint32_t> perm;
    try {
        keys.resize(n);
        perm.resize(n);
    } catch (const std::bad_alloc&) {
        trace_log(1, "sortobs: memory allocation error\n");
        return -1;
    }
    for (size_t i = 0; i < n; i++) {
        const satobs_t& o = set->data[i];
        keys[i] = {o.time, o.rcv, o.sat, static_cast<uint32_t>(i)};
    }
    // Input from receivers is in order already, file by file: a few runs in
    // order are merged, anything else is sorted. The order is total (the
    // original position decides last), so both give the same sequence.
    constexpr size_t MAX_RUNS = 16;
    std::vector<size_t> runs = {0};
    for (size_t i = 1; i < n && runs.size() <= MAX_RUNS; i++)
        if (key_by_time(keys[i], keys[i - 1])) runs.push_back(i);
    if (runs.size() > MAX_RUNS) {
        std::sort(keys.begin(), keys.end(), key_by_time);
    } else {
        runs.push_back(n);
        while (runs.size() > 2) {
            std::vector<size_t> merged = {0};
            for (size_t k = 0; k + 2 < runs.size(); k += 2) {
                std::inplace_merge(keys.begin() + runs[k], keys.begin() + runs[k + 1], keys.begin() + runs[k + 2],
                                   key_by_time);
                merged.push_back(runs[k + 2]);
            }
            if (runs.size() % 2 == 0) merged.push_back(runs.back());  // an odd run left over
            runs.swap(merged);
        }
    }

    int epochs = 0;
    for (size_t i = 0; i < n;) {
        size_t j = i + 1;
        while (j < n && gnsstime_diff(keys[j].time, keys[i].time) <= EPOCH_TOLERANCE) j++;
        if (!std::is_sorted(keys.begin() + i, keys.begin() + j, key_in_epoch))
            std::sort(keys.begin() + i, keys.begin() + j, key_in_epoch);
        epochs++;
        i = j;
    }

    // Move the records into key order in place, following the cycles of the
    // permutation (perm[i]: where the record for position i is now).
    for (size_t i = 0; i < n; i++) perm[i] = keys[i].idx;
    for (size_t i = 0; i < n; i++) {
        if (perm[i] == i) continue;
        const satobs_t held = set->data[i];
        size_t j = i;
        while (perm[j] != i) {
            const size_t from = perm[j];
            set->data[j] = set->data[from];
            perm[j] = static_cast<uint32_t>(j);
            j = from;
        }
        set->data[j] = held;
        perm[j] = static_cast<uint32_t>(j);
    }

    // Drop records with the satellite, receiver and exact time of the record
    // kept before them.
    int kept = 0;
    for (int i = 0; i < set->n; i++) {
        const satobs_t& o = set->data[i];
        if (kept > 0) {
            const satobs_t& last = set->data[kept - 1];
            if (o.sat == last.sat && o.rcv == last.rcv && same_time(o.time, last.time)) continue;
        }
        if (kept != i) set->data[kept] = o;
        kept++;
    }
    set->n = kept;
    return epochs;
}

void free_obsset(obsset_t* set) {
    if (!set) return;
    std::free(set->data);
    set->data = nullptr;
    set->n = set->nmax = 0;
}

void csmooth(obsset_t* set, int ns) {
    if (!set) return;
    trace_log(3, "csmooth: nobs=%d,ns=%d\n", set->n, ns);
    if (ns < 1 || set->n <= 0 || !set->data) return;

    struct cell_t {
        double smoothed, prev_phase;
        int count;
    };
    constexpr size_t NCELL = SMOOTH_NUM_RCV * OBS_MAX_SAT * OBS_NUM_FREQ;
    std::vector<cell_t> cells;
    try {
        cells.assign(NCELL, cell_t{0.0, 0.0, 0});
    } catch (const std::bad_alloc&) {
        trace_log(1, "csmooth: memory allocation error\n");
        return;
    }
    for (int i = 0; i < set->n; i++) {
        satobs_t& o = set->data[i];
        if (o.sat < 1 || o.sat > OBS_MAX_SAT || o.rcv < 1 || o.rcv > SMOOTH_NUM_RCV) continue;
        for (int f = 0; f < OBS_NUM_FREQ; f++) {
            if (o.P[f] == 0.0 || o.L[f] == 0.0) continue;
            cell_t& c = cells[((o.rcv - 1) * OBS_MAX_SAT + (o.sat - 1)) * OBS_NUM_FREQ + f];
            if (o.lli[f]) c.count = 0;
            if (c.count == 0) {
                c.smoothed = o.P[f];
            } else {
                const double carried = (o.L[f] - c.prev_phase) * CSMOOTH_WAVELENGTH[f] + c.smoothed;
                c.smoothed = carried * (ns - 1) / ns + o.P[f] / ns;
            }
            c.count++;
            o.P[f] = c.count >= ns ? c.smoothed : 0.0;
            c.prev_phase = o.L[f];
        }
    }
}

int hatch_slip_flags(const satobs_t* obs, smoothstate_t* state, int dir, int f) {
    if (!obs || !state || !cell_in_range(obs->rcv, obs->sat, f)) return 0;
    uint8_t& slip = state->slip[obs->sat - 1][f];
    const int shift = obs->rcv == OBS_RCV_ROVER ? 6 : 4;
    const uint8_t stored = static_cast<uint8_t>((slip >> shift) & 3);
    const uint8_t current = static_cast<uint8_t>(obs->lli[f] & 3);

    uint8_t flags = dir > 0 ? current : stored;
    if ((current & LLI_HALF_CYCLE) != (stored & LLI_HALF_CYCLE)) flags |= LLI_SLIP;

    slip = static_cast<uint8_t>((slip & ~(3u << shift)) | (current << shift));
    slip = static_cast<uint8_t>(slip | flags);
    return flags & LLI_SLIP;
}

int hatch_smooth_code(const satobs_t* obs, rtkctrl_t* filter, int f, double wavelength,
                      double window) {
    if (!obs || !cell_in_range(obs->rcv, obs->sat, f)) return 0;
    if (!filter || !filter->smooth_tab) return 0;
    smoothstate_t* st = filter->smooth_tab;
    const int r = obs->rcv - 1, s = obs->sat - 1;

    const gnsstime_t t = obs->time;
    const double P = obs->P[f], L = obs->L[f];
    double& smoothed = st->smoothed[r][s][f];
    double& prev_phase = st->prev_phase[r][s][f];
    int32_t& n = st->count[r][s][f];
    int32_t& direction = st->direction[r][s][f];

    const double g = gnsstime_diff(t, st->start[r][s][f]);
    const double h = gnsstime_diff(t, st->last[r][s][f]);
    const int dir = h >= 0.0 ? 1 : -1;
    const int slip = hatch_slip_flags(obs, st, dir, f);

    // A missing pseudorange restarts the run too: blending 0 m into the
    // average would corrupt it.
    const bool restart = std::fabs(h) > SMOOTH_MAX_GAP || slip || (dir != direction && n > 1) ||
                         L == 0.0 || prev_phase == 0.0 || n <= 0 || smoothed == 0.0 || P == 0.0;

    if (h == 0.0 && n > 0) return 1;  // epoch already processed

    if (restart) {
        n = 1;
        smoothed = P;
        st->start[r][s][f] = t;
    } else {
        if (std::fabs(g) <= window) n++;
        smoothed = ((L - prev_phase) * wavelength + smoothed) * (1.0 - 1.0 / n) + P / n;
    }
    prev_phase = L;
    st->last[r][s][f] = t;
    direction = dir;
    return 1;
}

double smoothed_code_var(const smoothstate_t* state, const procopt_t* opt, int rcv, int sat_index,
                         int f) {
    if (!state || !opt || !opt->smoothing) return 1.0;
    if (rcv < 0 || rcv >= SMOOTH_NUM_RCV || sat_index < 0 || sat_index >= OBS_MAX_SAT || f < 0 ||
        f >= SMOOTH_NUM_SLOTS)
        return 1.0;
    const int n = state->count[rcv][sat_index][f];
    if (n <= 1) return 1.0;
    const double v = 1.0 / (2.0 * n - 1.0) + opt->smoothing_floor;
    return v <= 1.0 ? v : 1.0;
}
