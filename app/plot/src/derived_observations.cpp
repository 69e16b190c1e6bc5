/*
 * Turns a time-sorted observation set into satellite directions and code multipath with arc means
 * removed. Both computations size their shared output vectors first and then hand numbered items
 * to runShared, whose threads write separate elements and so need no lock. Directions take an
 * epoch as the item, so the epoch index is built before any thread starts. Multipath takes two
 * passes, and the second has to wait for the first because it averages the values the first one
 * wrote. An abort surfaces as a false return from either computation.
 */
#include "derived_observations.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "common/gnsstime.h"
#include "common/options.h"
#include "common/satellites.h"
#include "geo/constants.h"
#include "geo/coordinates.h"
#include "nav/ephemeris.h"
#include "pos/pntpos.h"
#include "solution/solrec.h"

namespace plotting {

namespace {

constexpr double kSinglePointCodeFactor = 900.0;  // pseudorange error factor of the directions
constexpr double kArcJump = 2.0;                  // m: a larger jump from the arc mean ends the arc
constexpr int kEpochsPerShare = 16;               // epochs a direction thread takes at a time
constexpr int kObservationsPerShare = 4096;       // observations a multipath thread takes at a time

bool aborted(const ComputationHooks& hooks) { return hooks.aborted && hooks.aborted(); }

void report(const ComputationHooks& hooks, int percentage) {
    if (hooks.progress) hooks.progress(percentage);
}

// hardware_concurrency may return 0 when the count is unknown, hence the inner lower bound of 1.
// With threads 0, a 16-core machine gives 4; the final clamp then lowers that to the number of
// shares, but never below the caller's own thread.
int threadCount(int threads, int shares) {
    if (threads <= 0) {
        threads = static_cast<int>(std::min(4u, std::max(1u, std::thread::hardware_concurrency())));
    }
    return std::max(1, std::min(threads, shares));
}

// Runs items 0..count-1 on up to `threads` threads (the caller's included),
// which take shares of `share` items from a common counter. makeBody() gives
// each thread its own body; body(k) handles item k and returns its weight.
// The caller's thread alone polls hooks.aborted before each of its items
// (the others stop after their current item) and, when totalWeight > 0,
// reports the share of the weight done. False when aborted.
template <typename MakeBody>
bool runShared(int count, int share, int threads, long long totalWeight,
               const ComputationHooks& hooks, MakeBody makeBody) {
    // The division rounds down: 40 epochs in shares of 16 give 2, so at most two threads run
    // although three shares are handed out. Less than one full share gives 0, which threadCount
    // raises to 1.
    threads = threadCount(threads, count / share);
    std::atomic<int> next{0};
    std::atomic<long long> done{0};
    std::atomic<bool> stop{false};
    auto work = [&](bool caller) {
        auto body = makeBody();
        for (;;) {
            // The atomic add hands each thread a range no other thread gets. With count 40 and
            // share 16 the ranges start at 0, 16 and 32; the last is cut to 32..39 below, and a
            // thread that draws 48 leaves.
            const int first = next.fetch_add(share);
            if (first >= count) return;
            for (int k = first; k < std::min(first + share, count); k++) {
                if (caller && aborted(hooks)) stop = true;
                if (stop) return;
                const long long weight = body(k);
                // fetch_add returns the sum before the addition, so the weight is added again to
                // include this item. The sum covers the work of all threads, though only the
                // caller's thread reports it, and long long keeps total * 100 from overflowing for
                // large sets.
                const long long total = done.fetch_add(weight) + weight;
                if (caller && totalWeight > 0) report(hooks, static_cast<int>(total * 100 / totalWeight));
            }
        }
    };
    std::vector<std::thread> helpers;
    for (int i = 1; i < threads; i++) helpers.emplace_back(work, false);
    work(true);
    // The helpers use next, done, stop and the caller's data by reference, so they must end before
    // this frame does.
    for (std::thread& h : helpers) h.join();
    if (stop) return false;
    // The caller's last report may come while helpers are still busy and stay below 100, so the
    // end is reported separately.
    if (totalWeight > 0) report(hooks, 100);
    return true;
}

}  // namespace

int epochEnd(const satobs_t* obs, int n, int first) {
    // Starting one past first means an epoch holds at least one observation, so loops that step by
    // epochEnd advance. Times are compared with the epoch's first observation, not the previous
    // one: at 0.00, 0.02 and 0.04 s the third observation opens a new epoch.
    int i = first + 1;
    while (i < n && gnsstime_diff(obs[i].time, obs[first].time) <= EPOCH_TOLERANCE) i++;
    return i;
}

// ---------------------------------------------------------------- directions

DirectionSolver::DirectionSolver(const DirectionSettings& settings)
    : settings(settings), options(new procopt_t()), solution(new solrec_t()) {
    options->err[0] = kSinglePointCodeFactor;
}

// Defined here because the header only forward-declares procopt_t and solrec_t, and unique_ptr
// needs the complete types to delete them.
DirectionSolver::~DirectionSolver() = default;

// Works in stages on pairs, where an exact 0, 0 means that no direction has been found yet: the
// chosen source fills what it can, the two-line elements fill the rest, and the result is copied
// out. With n of 0 or less the output arrays stay untouched.
void DirectionSolver::solveEpoch(const satobs_t* obs, int n, double* azimuth, double* elevation) {
    if (n <= 0) return;
    // One pair per observation of the epoch, however many the epoch holds.
    pairs.assign(2 * static_cast<size_t>(n), 0.0);
    const gnsstime_t t = obs[0].time;
    const navdata_t* nav = settings.nav;
    double rr[3], pos[3];
    if (settings.source == SinglePointPosition) {
        *solution = solrec_t{};
        char message[PNTPOS_MSG_SIZE];
        // pntpos writes the directions straight into pairs along with the position, which is why
        // the broadcast loop below leaves this source out.
        pntpos(obs, n, nav, nullptr, options.get(), solution.get(), pairs.data(), nullptr, message);
        for (int k = 0; k < 3; k++) rr[k] = solution->pos_vel[k];
        ecef_to_geodetic(rr, pos);
    } else if (settings.source == GivenPosition) {
        for (int k = 0; k < 3; k++) pos[k] = settings.givenPosition[k];
        geodetic_to_ecef(pos, rr);
    } else {
        for (int k = 0; k < 3; k++) rr[k] = settings.headerPosition[k];
        ecef_to_geodetic(rr, pos);
    }

    double rs[6], dts[2], var, e[3];
    int svh;
    if (settings.source != SinglePointPosition && nav) {
        for (int i = 0; i < n; i++) {
            // The epoch time serves as both time arguments, without subtracting the signal's
            // travel time. The variance and svh are filled in but do not influence whether the
            // satellite gets a direction.
            if (!satpos(t, t, obs[i].sat, EPHOPT_BROADCAST, nav, rs, dts, &var, &svh)) continue;
            if (geo_range(rs, rr, e) <= 0.0) continue;
            azimuth_elevation(pos, e, &pairs[2 * static_cast<size_t>(i)]);
        }
    }
    const tleset_t* tle = settings.tle;
    if (tle && tle->n > 0) {
        char id[16];
        for (int i = 0; i < n; i++) {
            double* azel = &pairs[2 * static_cast<size_t>(i)];
            // Directions already found take precedence over the two-line elements.
            if (azel[0] != 0.0 || azel[1] != 0.0) continue;
            sat_to_id(obs[i].sat, id);
            if (!tle_sat_position(t, id, "", "", tle, nullptr, rs)) continue;
            if (geo_range(rs, rr, e) <= 0.0) continue;
            azimuth_elevation(pos, e, azel);
        }
    }
    for (int i = 0; i < n; i++) {
        const double az = pairs[2 * static_cast<size_t>(i)];
        // Moves negative azimuths into the range up to 2 pi: -pi/2 becomes 3 pi/2.
        azimuth[i] = az < 0.0 ? az + 2.0 * PI : az;
        elevation[i] = pairs[2 * static_cast<size_t>(i) + 1];
    }
}

bool computeDirections(const obsset_t& obs, const DirectionSettings& settings,
                       std::vector<double>& azimuth, std::vector<double>& elevation,
                       std::vector<int>& epochStarts, const ComputationHooks& hooks, int threads) {
    // Without a data pointer the set counts as empty, whatever obs.n says.
    const int n = obs.data ? obs.n : 0;
    azimuth.assign(static_cast<size_t>(n), 0.0);
    elevation.assign(static_cast<size_t>(n), 0.0);
    epochStarts.clear();
    for (int first = 0; first < n; first = epochEnd(obs.data, n, first)) epochStarts.push_back(first);
    // Counted before the closing entry is added. Epochs of 4 and 3 observations give the starts 0,
    // 4 and then 7, so epoch k spans epochStarts[k] up to epochStarts[k + 1] without a special
    // case for the last.
    const int epochs = static_cast<int>(epochStarts.size());
    epochStarts.push_back(n);

    // Each thread has a solver of its own; progress goes by observations.
    return runShared(epochs, kEpochsPerShare, threads, n, hooks, [&] {
        return [&, solver = std::make_shared<DirectionSolver>(settings)](int k) -> long long {
            const int first = epochStarts[static_cast<size_t>(k)];
            const int end = epochStarts[static_cast<size_t>(k) + 1];
            solver->solveEpoch(obs.data + first, end - first, azimuth.data() + first,
                               elevation.data() + first);
            return end - first;
        };
    });
}

// ---------------------------------------------------------------- multipath

int multipathFrequency(int system, int code) {
    int frequency = 0;
    obscode_to_text(static_cast<uint8_t>(code), &frequency);
    // Only frequency numbers 2, 5 and 4 are remapped; any other BeiDou number falls through to the
    // common return unchanged.
    if (system == SYS_CMP) {
        // The RINEX reader's slots: B1 (2x) first, B2 (7x) second, B3 (6x) third.
        if (frequency == 2) return 1;
        if (frequency == 5) return 2;
        if (frequency == 4) return 3;
    }
    return frequency;
}

int multipathPartner(int system, int frequency) {
    // The result is 1, 2 or 3 even for frequency 0, so partner - 1 is a valid slot index, and it
    // never equals the frequency passed in.
    if (system == SYS_GAL || system == SYS_SBS) return frequency == 1 ? 3 : 1;
    return frequency == 1 ? 2 : 1;
}

// Code minus carrier leaves twice the ionospheric delay, which the scaled carrier difference
// cancels; for GPS L1 with L2 the factor is about -3.09. What remains is multipath plus a constant
// from the carrier ambiguities, and that constant is why computeMultipath subtracts arc means.
double multipathValue(const satobs_t& obs, int slot, const navdata_t* nav) {
    const int system = sat_to_system(obs.sat, nullptr);
    const int f = multipathFrequency(system, obs.code[slot]);
    const int g = multipathPartner(system, f);
    const double l1 = sat_wavelength(obs.sat, f - 1, nav);
    const double l2 = sat_wavelength(obs.sat, g - 1, nav);
    const double P = obs.P[slot], L1 = obs.L[slot], L2 = obs.L[g - 1];
    if (l1 == 0.0 || l2 == 0.0 || P == 0.0 || L1 == 0.0 || L2 == 0.0) return 0.0;
    return P - l1 * L1 + 2.0 * l1 * l1 / (l1 * l1 - l2 * l2) * (l1 * L1 - l2 * L2);
}

bool computeMultipath(const obsset_t& obs, const navdata_t* nav,
                      std::vector<std::vector<double>>& multipath, const ComputationHooks& hooks,
                      int threads) {
    const int n = obs.data ? obs.n : 0;
    multipath.assign(OBS_NUM_SLOTS, std::vector<double>(static_cast<size_t>(n), 0.0));

    // Pass 1: the combination of every slot.
    const bool combined = runShared(n, kObservationsPerShare, threads, 0, hooks, [&] {
        return [&](int i) -> long long {
            for (int j = 0; j < OBS_NUM_SLOTS; j++) {
                multipath[static_cast<size_t>(j)][static_cast<size_t>(i)] = multipathValue(obs.data[i], j, nav);
            }
            return 1;
        };
    });
    if (!combined) return false;

    // The observations of each satellite in set order, gathered once so that
    // pass 2 walks each satellite's own observations only.
    std::array<int, OBS_MAX_SAT + 2> first{};
    for (int i = 0; i < n; i++) {
        const int s = obs.data[i].sat;
        // Counts are stored one place up so that the running sum turns them into start positions.
        // Satellites 3, 5, 3 give first[4] = 2 and first[6] = 1, then after summing first[3] = 0,
        // first[4] = 2, first[5] = 2 and first[6] = 3: satellite 3 owns places 0 and 1, satellite
        // 5 place 2.
        if (s >= 1 && s <= OBS_MAX_SAT) first[static_cast<size_t>(s) + 1]++;
    }
    for (int s = 1; s <= OBS_MAX_SAT + 1; s++) first[static_cast<size_t>(s)] += first[static_cast<size_t>(s) - 1];
    std::vector<int> bySatellite(static_cast<size_t>(first[OBS_MAX_SAT + 1]));
    {
        // Filling advances these positions, so it works on a copy; pass 2 still needs the starts
        // in first. Going through i in ascending order keeps each satellite's list in time order.
        std::array<int, OBS_MAX_SAT + 2> next = first;
        for (int i = 0; i < n; i++) {
            const int s = obs.data[i].sat;
            if (s >= 1 && s <= OBS_MAX_SAT) bySatellite[static_cast<size_t>(next[static_cast<size_t>(s)]++)] = i;
        }
    }

    // Pass 2: remove the mean of each arc, satellite by satellite (each
    // writes only its own observations' values).
    return runShared(OBS_MAX_SAT, 1, threads, OBS_MAX_SAT, hooks, [&] {
        return [&](int k) -> long long {
            const int s = k + 1;
            const int* list = bySatellite.data() + first[static_cast<size_t>(s)];
            const int count = first[static_cast<size_t>(s) + 1] - first[static_cast<size_t>(s)];
            const int system = sat_to_system(s, nullptr);
            for (int j = 0; j < OBS_NUM_SLOTS; j++) {
                std::vector<double>& values = multipath[static_cast<size_t>(j)];
                // An arc is levelled only once it has ended, since its mean is not final earlier.
                // The range excludes `to`, so the value that opens the next arc is still
                // unlevelled.
                auto closeArc = [&](int from, int to, double mean) {
                    for (int m = from; m < to; m++) values[static_cast<size_t>(list[m])] -= mean;
                };
                double mean = 0.0;
                int arcCount = 0, arcStart = 0;
                for (int m = 0; m < count; m++) {
                    const satobs_t& o = obs.data[list[m]];
                    const double x = values[static_cast<size_t>(list[m])];
                    const int g = multipathPartner(system, multipathFrequency(system, o.code[j]));
                    // Both carrier phases enter the combination, so a slip on either one shifts
                    // its constant and calls for a new mean.
                    const bool locked = !(o.lli[j] & LLI_SLIP) && !(o.lli[g - 1] & LLI_SLIP);
                    if (m > 0 && locked && std::fabs(x - mean) <= kArcJump) {
                        arcCount++;
                        // arcCount must already include x here. Values 1.0 and 1.4 give 1.0 + 0.4
                        // / 2 = 1.2; a following 3.5 lies 2.3 m off, so it ends the arc, the first
                        // two become -0.2 and 0.2, and the new arc starts with mean 3.5.
                        mean += (x - mean) / arcCount;
                        continue;
                    }
                    if (m > 0) closeArc(arcStart, m, mean);
                    arcStart = m;
                    arcCount = 1;
                    mean = x;
                }
                // No later observation closes the last arc, so it is levelled here; a satellite
                // without observations has none.
                if (count > 0) closeArc(arcStart, count, mean);
            }
            return 1;
        };
    });
}

}  // namespace plotting
