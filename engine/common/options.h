// Engine option records: the processing options a run hands to the engine.
#pragma once

#include <cstdint>

// SNR mask: a switch for the rover (0) and the base (1) receiver, and for each
// of three frequency slots nine thresholds (dB-Hz) for the elevations
// 5, 15, ..., 85 degrees, interpolated linearly between them by snr_masked.
struct snrmask_t {
    int32_t enabled[2] = {1, 1};
    double mask[3][9] = {{35.0, 35.0, 35.0, 35.0, 35.0, 35.0, 35.0, 35.0, 35.0},
                         {35.0, 35.0, 35.0, 35.0, 35.0, 35.0, 35.0, 35.0, 35.0},
                         {35.0, 35.0, 35.0, 35.0, 35.0, 35.0, 35.0, 35.0, 35.0}};
};

// Processing options. The record grows with the remaining processing options;
// for now it holds the fields the satellite gates read.
struct procopt_t {
    int32_t navsys = 63;  // system bits in use (SYS_GPS | SYS_SBS | ... , satellites.h)
    // Per satellite number (index number - 1): 1 excluded, 2 used regardless
    // of the system selection, health and accuracy tests, 0 decided by them.
    uint8_t exclude_sats[172] = {};
};
