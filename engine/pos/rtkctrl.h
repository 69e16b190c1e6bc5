// Filter record of the VAV and precise-point-positioning filter: the members
// that the common routines, the estimators and the solution formats share.
// The positioning engine adds its own members to this record.
#pragma once

#include <cstdint>

#include "common/gnsstime.h"
#include "common/options.h"
#include "solution/solrec.h"

struct gloifb_t;       // GLONASS inter-frequency-bias estimator
struct smoothstate_t;  // carrier-smoothing state (common/observations.h)

constexpr int RTK_MAX_SAT = 172;  // satellite status entries (satellite number - 1)
constexpr int RTK_NUM_FREQ = 3;   // frequency slots of the filter

// Ambiguity state of a frequency (satstate_t::fix_state).
enum fixstate_e : uint8_t { FIXSTATE_NONE = 0, FIXSTATE_FLOAT = 1, FIXSTATE_FIXED = 2, FIXSTATE_HELD = 3 };

// Per-satellite state of the filter.
struct satstate_t {
    uint8_t system;                    // system bit (satellites.h)
    uint8_t sol_valid;                 // took part in the last solution
    double azimuth;                    // rad, set by the single-point step of the epoch
    double elevation;                  // rad
    double code_resid[RTK_NUM_FREQ];   // m, pseudorange residual per slot (single point: slot 0)
    double phase_resid[RTK_NUM_FREQ];  // m, latest double-difference phase residual per slot
    uint8_t valid[RTK_NUM_FREQ];       // valid for the filter per slot
    uint8_t fix_state[RTK_NUM_FREQ];   // fixstate_e per slot
    uint8_t snr;                       // first frequency, 0.25 dB-Hz units
    int32_t glo_channel;               // GLONASS frequency channel number
    int32_t is_reference;              // reference satellite of its double-difference group
};

// Filter record. Cleared whole and given a copy of the processing options at
// filter initialisation.
struct rtkctrl_t {
    solrec_t sol;                        // current solution (first member)
    double tt;                           // s from the previous epoch's solution to this one
    procopt_t opt;                       // processing options of the run
    satstate_t sat_state[RTK_MAX_SAT];   // indexed by satellite number - 1
    gloifb_t* gloifb;                    // present only when opt.glo_ar_mode is 1

    // Position smoothing by phase-difference displacement.
    gnsstime_t smooth_init_time;         // when the smoother was last started
    gnsstime_t smooth_update_time;       // when a position was last averaged in
    gnsstime_t vel_time;                 // time of smooth_vel
    int32_t smooth_count;                // averaged positions
    double smooth_pos[3];                // ECEF m
    double smooth_vel[3];                // ECEF m/s

    smoothstate_t* smooth_tab;           // carrier-smoothing state; null until created
};
