// Post-processing driver: turns observation, navigation and correction files
// into a solution file (and an events file of the time marks), forward,
// backward or combined, over one span, per time unit and per station name.
// Everything it reports goes through the engine hooks (pos/hooks.h).
#pragma once

#include <cstddef>

#include "common/gnsstime.h"
#include "common/options.h"
#include "pos/hooks.h"
#include "solution/solrec.h"

// Results of postpos.
constexpr int POSTPOS_DONE = 0;
constexpr int POSTPOS_ABORTED = 1;
constexpr int POSTPOS_ERROR = -1;

constexpr int POSTPOS_MAX_INFILES = 1000;  // input paths a caller may pass

// One post-processing run.
//   ts, te   start and end (whole seconds 0: unset)
//   ti       processing interval (s, 0 every epoch)
//   tu       time-unit length (s); negative: no time units
//   popt, sopt, fopt  options (read only)
//   infile, n  input paths (observations, navigation, precise products,
//            corrections), at most POSTPOS_MAX_INFILES
//   outfile  solution path ("" standard output)
//   rov, base  blank-separated names for the "%r" / "%b" path keywords
//            (null counts as empty)
// POSTPOS_DONE, POSTPOS_ABORTED or POSTPOS_ERROR. A failure of any time unit
// or station of the run makes the result POSTPOS_ERROR, unless the run was
// aborted. The last engine message is cleared when the run starts.
int postpos(gnsstime_t ts, gnsstime_t te, double ti, double tu, const procopt_t* popt,
            const solfmtopt_t* sopt, const auxfileopt_t* fopt, const char* const* infile, int n,
            const char* outfile, const char* rov, const char* base);

// What the last segment of the last postpos run held in memory: the
// observations of the segment (records and the bytes of their set) and, in
// a combined run, the solutions of both passes kept for the combination.
struct postpos_memory_t {
    int epochs = 0;          // epochs of the segment's observations
    int obs_records = 0;     // observation records stored
    size_t obs_bytes = 0;    // bytes of the observation set
    // bytes of the two passes' solutions and of the forward pass's single-
    // point ends kept for the backward pass (0: not combined)
    size_t pass_bytes = 0;
    // Rover single points of the backward pass taken up where the forward
    // pass's fit of the same epoch ended (combined run).
    int single_points_served = 0;
};
postpos_memory_t postpos_last_memory();

// s1 with time t, position and velocity interpolated linearly towards s2,
// the worse status (0 when either has none), the smaller count and ratio:
// how the driver places a time mark between two epochs.
solrec_t interpolate_sol(const solrec_t* s1, const solrec_t* s2, gnsstime_t t);
