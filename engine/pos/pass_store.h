// Solutions of one pass of a combined run, kept until the other pass is done.
//
// A combined run holds every solution of both passes for the whole segment,
// so the store keeps only what the combination and the solution writers
// read of a solution record: a compact record per epoch, the base position
// by reference to a table of the distinct positions of the pass, and the
// per-satellite block only when the output format writes it (VNB). The
// per-epoch cost is therefore a fixed few hundred bytes, whatever the number
// of satellites.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/gnsstime.h"
#include "solution/solrec.h"

// The fields of solrec_t that the combination and the solution writers read.
struct passsol_t {
    gnsstime_t time;
    gnsstime_t event_time;
    double dt;
    double pos_vel[6];
    double prev_pos[3];
    double disp_vel[3];
    double dop[4];
    float pos_cov[6];
    float vel_cov[6];
    float age;
    float ratio;
    int32_t mark_count;
    int32_t base;       // entry of the base-position table
    int32_t sat_first;  // first entry of the satellite block (-1: not kept)
    int32_t sat_count;  // the record's count (entries kept: at most SOL_MAX_SAT)
    uint8_t type, status, prev_status, nsat, disp_vel_valid;
};

// One entry of a kept satellite block (the solrec_t per-satellite fields).
struct passsat_t {
    int32_t number, system;
    float phase, range, doppler;
    int32_t snr;
    double azimuth, elevation;
};

struct passstore_t {
    passsol_t* sol = nullptr;  // capacity entries (heap)
    int n = 0;                 // solutions stored
    int capacity = 0;
    bool keep_sats = false;    // keep the satellite blocks
    std::vector<double> base;  // 3 per distinct base position, in order of use
    std::vector<passsat_t> sats;
};

// Makes room for `capacity` solutions (previous content dropped); keep_sats
// asks for the satellite blocks. 0 when the memory cannot be had.
int pass_store_open(passstore_t* store, int capacity, bool keep_sats);
void pass_store_close(passstore_t* store);
// Appends a solution with its base position (3 values); 0 when full.
int pass_store_put(passstore_t* store, const solrec_t* sol, const double* base);
// Solution i as a record (the fields not kept are left as they are in
// `sol`; the satellite block is empty unless kept) and its base position.
void pass_store_get(const passstore_t* store, int i, solrec_t* sol, double* base);
// Bytes the store holds (its record array, base table and satellite blocks).
size_t pass_store_bytes(const passstore_t* store);
