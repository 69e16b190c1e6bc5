// What one pass of a combined run keeps for the rest of the run: its
// solutions, until combres has written both passes, and where the forward
// pass's rover single points ended, for the backward pass to take up.
//
// A combined run holds every solution of both passes for the whole segment,
// so the store keeps only what the combination and the solution writers
// read of a solution record: a compact record per epoch, the base position
// by reference to a table of the distinct positions of the pass, and the
// per-satellite block only when the output format writes it (VNB). The
// per-epoch cost is therefore fixed, whatever the number of satellites.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/gnsstime.h"
#include "common/options.h"
#include "nav/navdata.h"
#include "pos/pntpos.h"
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

// Where the forward pass's single points of the rover ended, for the
// backward pass of the same run: an epoch solved again on the same records,
// with the same options and navigation data, takes its fit up there (one
// iteration) and gives the forward pass's solution to the last bit. The
// only difference to a fit of its own is the starting point of the
// iteration, which a converged fit does not depend on beyond rounding.
struct passspp_t {
    std::vector<int32_t> key;       // first record of the rover epoch, increasing
    std::vector<pntpos_end_t> end;  // one per key
    procopt_t opt{};                // the filter's options the forward pass had
    const navdata_t* nav = nullptr;
    uint64_t nav_print = 0;         // fingerprint of the navigation data
    bool on = false;                // keeping (forward) or serving (backward)
    int served = 0;                 // fits taken up by the backward pass
};

// Starts keeping (forward) for the options and navigation data of the pass;
// `usable` false keeps nothing (navigation data that change along the
// passes, a smoothing state of the pass's own). Room for `capacity` epochs.
void pass_spp_keep(passspp_t* keep, const procopt_t* opt, const navdata_t* nav, bool usable,
                   int capacity);
// Starts serving (backward): only with the navigation data the forward pass
// kept them with (same set, same content).
void pass_spp_serve(passspp_t* keep, const navdata_t* nav);
void pass_spp_close(passspp_t* keep);
// Forward: the end slot of the rover epoch `key` solved with the filter's
// options `opt`; null when nothing is kept for it.
pntpos_end_t* pass_spp_slot(passspp_t* keep, int key, const procopt_t* opt);
// Backward: the end kept for the rover epoch `key`, null unless the options
// are the forward pass's and the forward fit gave a solution.
const pntpos_end_t* pass_spp_find(const passspp_t* keep, int key, const procopt_t* opt);
size_t pass_spp_bytes(const passspp_t* keep);
// Fingerprint of a navigation set: its record and the arrays it points to.
uint64_t nav_fingerprint(const navdata_t* nav);
