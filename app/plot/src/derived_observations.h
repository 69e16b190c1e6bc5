// Data the observation plots derive from a time-sorted observation set:
// the split into epochs, the direction (azimuth, elevation) of every
// observation's satellite seen from the receiver, and the code multipath of
// every signal slot with the mean of each continuous arc removed.
//
// The background RINEX reader and the plot window's own recomputations share
// these functions; the callers supply progress and abort through
// ComputationHooks. Nothing here keeps global state.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "common/observations.h"
#include "nav/navdata.h"
#include "nav/tle.h"

struct procopt_t;
struct solrec_t;

namespace plotting {

// Progress and abort of a long computation (either may be empty).
struct ComputationHooks {
    std::function<bool()> aborted;      // polled at each step; true stops the computation
    std::function<void(int)> progress;  // percentage after each step
};

// Sources of the receiver position of the direction computation.
enum ReceiverPositionSource : int {
    SinglePointPosition = 0,  // a single-point solution of each epoch
    GivenPosition = 1,        // latitude, longitude (rad), ellipsoidal height (m)
    HeaderPosition = 2,       // the approximate position of the RINEX header (any other value)
};

// Observations within 0.025 s of an epoch's first observation belong to it.
// Index one past the last observation of the epoch that starts at `first`.
int epochEnd(const satobs_t* obs, int n, int first);

// Where the receiver is and what gives the satellites' positions.
struct DirectionSettings {
    const navdata_t* nav = nullptr;  // broadcast ephemerides (may be empty)
    const tleset_t* tle = nullptr;   // fallback orbits (may be null or empty)
    int source = SinglePointPosition;
    double givenPosition[3] = {0.0, 0.0, 0.0};   // latitude, longitude (rad), height (m)
    double headerPosition[3] = {0.0, 0.0, 0.0};  // ECEF (m), the header's approximate position
};

// Directions of one epoch's observations at a time. Holds its own scratch
// records: one solver per thread.
class DirectionSolver {
public:
    // The settings' records must outlive the solver.
    explicit DirectionSolver(const DirectionSettings& settings);
    ~DirectionSolver();
    DirectionSolver(const DirectionSolver&) = delete;
    DirectionSolver& operator=(const DirectionSolver&) = delete;

    // Azimuth (0..2 pi) and elevation (rad) of each of the n observations of
    // one epoch into azimuth[i], elevation[i]; 0, 0 where no direction could
    // be found from broadcast ephemerides (or the single-point solution) or
    // from the two-line elements. Any number of observations.
    void solveEpoch(const satobs_t* obs, int n, double* azimuth, double* elevation);

private:
    DirectionSettings settings;
    std::unique_ptr<procopt_t> options;  // single-point options
    std::unique_ptr<solrec_t> solution;  // cleared for every epoch
    std::vector<double> pairs;           // azimuth/elevation pairs of the epoch
};

// Directions of every observation of a time-sorted set: azimuth and
// elevation get one value per observation, epochStarts the first index of
// every epoch followed by the observation count. Epochs are independent and
// are shared out among up to `threads` threads (0: as many as the machine
// offers, at most 4); the results do not depend on the number. Hooks are
// called on the calling thread only: aborted before each of its epochs (the
// other threads stop after their current epoch), progress with the share of
// observations done. False when aborted (the outputs are then partial).
bool computeDirections(const obsset_t& obs, const DirectionSettings& settings,
                       std::vector<double>& azimuth, std::vector<double>& elevation,
                       std::vector<int>& epochStarts, const ComputationHooks& hooks = {},
                       int threads = 0);

// Frequency number (1-based, as the reader's slot table) of an observation
// code for a system: BeiDou B1 (2x) counts as 1, B2 (7x) as 2 and B3 (6x) as
// 3; other systems keep the code's frequency number. 0 for no code.
int multipathFrequency(int system, int code);
// Partner frequency of the multipath combination: Galileo and SBAS pair the
// first frequency with the third, every other system with the second; any
// other frequency pairs with the first.
int multipathPartner(int system, int frequency);

// Multipath (m) of one slot before the arc means are removed:
// P - l1 L1 + 2 l1^2 / (l1^2 - l2^2) (l1 L1 - l2 L2), with L2 the carrier
// phase of the partner's slot; 0 when any input is missing.
double multipathValue(const satobs_t& obs, int slot, const navdata_t* nav);

// Multipath of every observation and slot of a time-sorted set, with the
// mean of each arc removed: an arc ends at a loss of lock on the slot or on
// its partner slot, or at a jump of more than 2 m from the arc's running
// mean. multipath becomes six vectors (one per slot) of obs.n values. The
// work is shared out as by computeDirections (by observations, then by
// satellites). Hooks, on the calling thread: aborted before each of its
// observations of the first pass and satellites of the second; progress
// with the share of satellites done in the second. False when aborted.
bool computeMultipath(const obsset_t& obs, const navdata_t* nav,
                      std::vector<std::vector<double>>& multipath, const ComputationHooks& hooks = {},
                      int threads = 0);

}  // namespace plotting
