// Observation records: one satellite's measurements at one epoch (satobs_t),
// the growable time-sorted set of them (obsset_t) with sorting, duplicate
// removal and epoch splitting, and the carrier smoothing of pseudoranges.
#pragma once

#include <cstdint>

#include "common/gnsstime.h"
#include "common/options.h"

struct rtkctrl_t;

constexpr int OBS_NUM_FREQ = 3;   // frequency slots 0..2 processed by the positioning
constexpr int OBS_NUM_EXTRA = 3;  // slots 3..5: extra signals
constexpr int OBS_NUM_SLOTS = OBS_NUM_FREQ + OBS_NUM_EXTRA;
constexpr int OBS_RCV_ROVER = 1;
constexpr int OBS_RCV_BASE = 2;
constexpr int OBS_MAX_SAT = OPT_NUM_SATS;  // satellite numbers (MAX_SAT)

// Loss-of-lock indicator bits (satobs_t::lli).
constexpr uint8_t LLI_SLIP = 0x01;       // loss of lock or cycle slip
constexpr uint8_t LLI_HALF_CYCLE = 0x02; // half-cycle ambiguity unresolved

// One satellite's measurements at one epoch.
struct satobs_t {
    gnsstime_t time;                        // receiver sampling time (GPS time)
    gnsstime_t event_time;                  // last time mark since the previous epoch (time 0: none)
    int32_t mark_valid;                     // 0: event_time not valid
    int32_t mark_count;                     // time marks since the previous epoch minus one (-1 none)
    uint8_t sat;                            // satellite number (satellites.h)
    uint8_t rcv;                            // OBS_RCV_ROVER or OBS_RCV_BASE
    uint8_t snr[OBS_NUM_SLOTS];             // 0.25 dB-Hz units, 0 none
    uint8_t lli[OBS_NUM_SLOTS];             // LLI_SLIP | LLI_HALF_CYCLE
    uint8_t code[OBS_NUM_SLOTS];            // observation code (satellites.h), 0 none
    uint8_t phase_quality[OBS_NUM_SLOTS];   // quality digit of the carrier phase (1 when blank or 0)
    uint8_t range_quality[OBS_NUM_SLOTS];   // quality digit of the pseudorange (1 when blank or 0)
    double L[OBS_NUM_SLOTS];                // carrier phase (cycles), 0 absent
    double P[OBS_NUM_SLOTS];                // pseudorange (m), 0 absent
    float D[OBS_NUM_SLOTS];                 // Doppler (Hz), 0 absent
};

// Growable set of observation records; starts zero-filled. `data` lives on
// the C heap (malloc/realloc) so that free_obsset can release it with free.
struct obsset_t {
    int32_t n;              // records in use
    int32_t nmax;           // capacity of data
    satobs_t* data;         // heap array owned by the set
    gnsstime_t first_time;  // earliest time ever added
    gnsstime_t last_time;   // latest time ever added
    // External time marks, kept by the receiver decoders (zero otherwise;
    // the readers of files leave them alone).
    int32_t epoch_flag;                  // 0 normal, 5 external event
    int32_t time_mark_count;             // time marks accepted
    int32_t missed_time_mark_count;      // receiver counter minus ours when we fell behind
    int32_t receiver_time_mark_counter;  // last counter value the receiver reported
    int32_t internal_time_mark_counter;  // our count, started at the first counter - 1
    int32_t previous_edge_flags;         // 2 x new rising edge + new falling edge, last message
};

// Carrier-smoothing state of the positioning filter, one cell per receiver
// (0 rover, 1 base), satellite (number - 1) and frequency slot. A zero-filled
// block starts every cell with a restart.
constexpr int SMOOTH_NUM_RCV = 2;
constexpr int SMOOTH_NUM_SLOTS = 7;
struct smoothstate_t {
    double smoothed[SMOOTH_NUM_RCV][OBS_MAX_SAT][SMOOTH_NUM_SLOTS];     // smoothed pseudorange (m)
    double prev_phase[SMOOTH_NUM_RCV][OBS_MAX_SAT][SMOOTH_NUM_SLOTS];   // cycles
    gnsstime_t start[SMOOTH_NUM_RCV][OBS_MAX_SAT][SMOOTH_NUM_SLOTS];    // start of the current run
    gnsstime_t last[SMOOTH_NUM_RCV][OBS_MAX_SAT][SMOOTH_NUM_SLOTS];     // time of the last update
    int32_t count[SMOOTH_NUM_RCV][OBS_MAX_SAT][SMOOTH_NUM_SLOTS];       // epochs in the run
    int32_t direction[SMOOTH_NUM_RCV][OBS_MAX_SAT][SMOOTH_NUM_SLOTS];   // +1 forward, -1 backward
    // Bits 7..6 last loss-of-lock indicator of the rover, bits 5..4 that of
    // the base, bits 1..0 slip and half-cycle flags accumulated.
    uint8_t slip[OBS_MAX_SAT][SMOOTH_NUM_SLOTS];
};

// A zero-filled smoothing state, or null when memory is short; released with
// smoothstate_free (null is accepted).
smoothstate_t* smoothstate_new();
void smoothstate_free(smoothstate_t* state);

// Index of a record's satellite in per-satellite tables (sat - 1).
int satobs_index(const satobs_t* obs);

// Sort order of records: time (records within 0.025 s count as equal), then
// receiver, then satellite. Negative, zero or positive.
int cmp_satobs(const satobs_t* a, const satobs_t* b);

// Sorts the set, drops records with the same satellite, receiver and exactly
// the same time as the record kept before them, and returns the number of
// epochs (runs of records within 0.025 s of the run's earliest record);
// -1 when memory is short (the set is then unchanged).
int sortobs(obsset_t* set);

// Frees the records; data null, n and nmax 0. Safe on a zero-filled set.
void free_obsset(obsset_t* set);

// Replaces the pseudoranges of slots 0..2 by carrier-smoothed ones over a
// window of ns epochs (0 until a run has ns epochs).
void csmooth(obsset_t* set, int ns);

// One update of the filter's carrier-smoothed pseudorange of slot f for the
// record. 1 after an update or for an epoch already processed, 0 when the
// satellite, receiver or slot is out of range or the filter has no state.
int hatch_smooth_code(const satobs_t* obs, rtkctrl_t* filter, int f, double wavelength,
                      double window);

// Accumulates the slip flags of the record's cell for direction dir (+1/-1);
// 1 when a slip is flagged at this epoch.
int hatch_slip_flags(const satobs_t* obs, smoothstate_t* state, int dir, int f);

// Variance factor of a pseudorange smoothed over n epochs:
// 1/(2n - 1) + smoothing_floor when smoothing is on, n > 1 and the factor is
// at most 1; else 1.0. rcv 0 rover, 1 base; sat_index = satellite number - 1.
double smoothed_code_var(const smoothstate_t* state, const procopt_t* opt, int rcv, int sat_index,
                         int f);
