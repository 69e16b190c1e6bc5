// Solutions of one pass of a combined run in compact form.
#include "pos/pass_store.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

int pass_store_open(passstore_t* store, int capacity, bool keep_sats) {
    pass_store_close(store);
    const size_t cap = static_cast<size_t>(std::max(capacity, 1));
    store->sol = static_cast<passsol_t*>(std::calloc(cap, sizeof(passsol_t)));
    if (!store->sol) return 0;
    store->capacity = static_cast<int>(cap);
    store->keep_sats = keep_sats;
    return 1;
}

void pass_store_close(passstore_t* store) {
    std::free(store->sol);
    store->sol = nullptr;
    store->n = store->capacity = 0;
    store->keep_sats = false;
    std::vector<double>().swap(store->base);
    std::vector<passsat_t>().swap(store->sats);
}

int pass_store_put(passstore_t* store, const solrec_t* sol, const double* base) {
    if (!store->sol || store->n >= store->capacity) return 0;
    passsol_t& p = store->sol[store->n];
    try {
        // Consecutive solutions mostly share their base position.
        const size_t nb = store->base.size();
        if (nb < 3 || std::memcmp(store->base.data() + nb - 3, base, 3 * sizeof(double)) != 0)
            store->base.insert(store->base.end(), base, base + 3);
        p.base = static_cast<int32_t>(store->base.size() / 3 - 1);
        p.sat_first = -1;
        const int ns = std::clamp(sol->sat_count, 0, SOL_MAX_SAT);
        if (store->keep_sats) {
            p.sat_first = static_cast<int32_t>(store->sats.size());
            for (int k = 0; k < ns; k++) {
                store->sats.push_back({sol->sat_number[k], sol->sat_system[k], sol->sat_phase[k], sol->sat_range[k],
                                       sol->sat_doppler[k], sol->sat_snr[k], sol->sat_azimuth[k],
                                       sol->sat_elevation[k]});
            }
        }
        p.sat_count = sol->sat_count;
    } catch (const std::bad_alloc&) {
        return 0;
    }
    p.time = sol->time;
    p.event_time = sol->event_time;
    p.dt = sol->dt;
    std::memcpy(p.pos_vel, sol->pos_vel, sizeof p.pos_vel);
    std::memcpy(p.prev_pos, sol->prev_pos, sizeof p.prev_pos);
    std::memcpy(p.disp_vel, sol->disp_vel, sizeof p.disp_vel);
    std::memcpy(p.dop, sol->dop, sizeof p.dop);
    std::memcpy(p.pos_cov, sol->pos_cov, sizeof p.pos_cov);
    std::memcpy(p.vel_cov, sol->vel_cov, sizeof p.vel_cov);
    p.age = sol->age;
    p.ratio = sol->ratio;
    p.mark_count = sol->mark_count;
    p.type = sol->type;
    p.status = sol->status;
    p.prev_status = sol->prev_status;
    p.nsat = sol->nsat;
    p.disp_vel_valid = sol->disp_vel_valid;
    store->n++;
    return 1;
}

void pass_store_get(const passstore_t* store, int i, solrec_t* sol, double* base) {
    const passsol_t& p = store->sol[i];
    sol->time = p.time;
    sol->event_time = p.event_time;
    sol->dt = p.dt;
    std::memcpy(sol->pos_vel, p.pos_vel, sizeof p.pos_vel);
    std::memcpy(sol->prev_pos, p.prev_pos, sizeof p.prev_pos);
    std::memcpy(sol->disp_vel, p.disp_vel, sizeof p.disp_vel);
    std::memcpy(sol->dop, p.dop, sizeof p.dop);
    std::memcpy(sol->pos_cov, p.pos_cov, sizeof p.pos_cov);
    std::memcpy(sol->vel_cov, p.vel_cov, sizeof p.vel_cov);
    sol->age = p.age;
    sol->ratio = p.ratio;
    sol->mark_count = p.mark_count;
    sol->type = p.type;
    sol->status = p.status;
    sol->prev_status = p.prev_status;
    sol->nsat = p.nsat;
    sol->disp_vel_valid = p.disp_vel_valid;
    sol->sat_count = 0;
    if (p.sat_first >= 0) {
        sol->sat_count = p.sat_count;
        const int ns = std::clamp(p.sat_count, 0, SOL_MAX_SAT);
        for (int k = 0; k < ns; k++) {
            const passsat_t& s = store->sats[static_cast<size_t>(p.sat_first) + k];
            sol->sat_number[k] = s.number;
            sol->sat_system[k] = s.system;
            sol->sat_phase[k] = s.phase;
            sol->sat_range[k] = s.range;
            sol->sat_doppler[k] = s.doppler;
            sol->sat_snr[k] = s.snr;
            sol->sat_azimuth[k] = s.azimuth;
            sol->sat_elevation[k] = s.elevation;
        }
    }
    std::memcpy(base, store->base.data() + 3 * static_cast<size_t>(p.base), 3 * sizeof(double));
}

size_t pass_store_bytes(const passstore_t* store) {
    return static_cast<size_t>(store->capacity) * sizeof(passsol_t) + store->base.capacity() * sizeof(double) +
           store->sats.capacity() * sizeof(passsat_t);
}
