// The pass stores of a combined run: each solution of a pass is put in a
// compact record (base positions shared through a table, satellite blocks
// only when asked) and made back into a solution record for combres; the
// forward pass's single-point ends are kept per rover epoch and served to
// the backward pass on the terms stated at pass_spp_serve and pass_spp_find
// (pass_store.h).
#include "pos/pass_store.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

// Closing first makes a reopen release the earlier content. A capacity below 1 is raised to 1.
// When the allocation fails the store stays in its closed state, so pass_store_put refuses every
// solution.
int pass_store_open(passstore_t* store, int capacity, bool keep_sats) {
    pass_store_close(store);
    const size_t cap = static_cast<size_t>(std::max(capacity, 1));
    store->sol = static_cast<passsol_t*>(std::calloc(cap, sizeof(passsol_t)));
    if (!store->sol) return 0;
    store->capacity = static_cast<int>(cap);
    store->keep_sats = keep_sats;
    return 1;
}

// Swapping with empty temporaries gives the vectors' memory back, which clear() would not do. The
// null pointer and zero counts make a second close harmless.
void pass_store_close(passstore_t* store) {
    std::free(store->sol);
    store->sol = nullptr;
    store->n = store->capacity = 0;
    store->keep_sats = false;
    std::vector<double>().swap(store->base);
    std::vector<passsat_t>().swap(store->sats);
}

// Also returns 0 on a store that is not open or when a table cannot grow. n advances only at the
// end, so a failed put leaves the record slot free. Satellite entries appended before the failure
// stay unreferenced, and the next put starts behind them.
int pass_store_put(passstore_t* store, const solrec_t* sol, const double* base) {
    if (!store->sol || store->n >= store->capacity) return 0;
    passsol_t& p = store->sol[store->n];
    try {
        // Consecutive solutions mostly share their base position.
        const size_t nb = store->base.size();
        // Only the last table entry is compared, byte for byte: positions A, A, B, A get entries
        // 0, 0, 1, 2, the return to A being stored again.
        if (nb < 3 || std::memcmp(store->base.data() + nb - 3, base, 3 * sizeof(double)) != 0)
            store->base.insert(store->base.end(), base, base + 3);
        // Whether or not a position was just added, the one wanted is now the last triple: 6
        // doubles in the table give entry 1.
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
        // The count is stored unclamped although at most SOL_MAX_SAT entries were kept;
        // pass_store_get clamps it the same way before reading them.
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

// The index i is not checked: it must lie in 0..n-1 of an open store.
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
    // Entry 0 is a valid start, the block of the first solution, so only a negative value means
    // that no block was kept.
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

// Counts allocated capacity rather than entries in use, so room not yet filled is included.
size_t pass_store_bytes(const passstore_t* store) {
    return static_cast<size_t>(store->capacity) * sizeof(passsol_t) + store->base.capacity() * sizeof(double) +
           store->sats.capacity() * sizeof(passsat_t);
}

// ------------------------------------------------------------ single points

namespace {

// Takes eight bytes at a time, then the rest singly: 20 bytes make two words and four bytes.
// memcpy avoids any alignment demand on the data. A multiplication carries changes only towards
// higher bits, so the shift brings them back down.
uint64_t mix_bytes(uint64_t h, const void* data, size_t size) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        h = (h ^ w) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 29;
    }
    for (; i < size; i++) {
        h = (h ^ p[i]) * 0x100000001B3ull;
    }
    return h;
}

}  // namespace

// The record is hashed as raw bytes, so its pointers and counts take part: an array moved to
// another address changes the result even with equal content. Null or empty arrays add nothing
// further.
uint64_t nav_fingerprint(const navdata_t* nav) {
    if (!nav) return 0;
    uint64_t h = 0xCBF29CE484222325ull;
    h = mix_bytes(h, nav, sizeof *nav);
    auto array = [&h](const void* a, int n, size_t size) {
        if (a && n > 0) h = mix_bytes(h, a, static_cast<size_t>(n) * size);
    };
    array(nav->eph, nav->n, sizeof *nav->eph);
    array(nav->geph, nav->ng, sizeof *nav->geph);
    array(nav->seph, nav->ns, sizeof *nav->seph);
    array(nav->peph, nav->ne, sizeof *nav->peph);
    array(nav->pclk, nav->nc, sizeof *nav->pclk);
    array(nav->alm, nav->na, sizeof *nav->alm);
    array(nav->tec, nav->nt, sizeof *nav->tec);
    array(nav->fcb, nav->nf, sizeof *nav->fcb);
    return h;
}

void pass_spp_close(passspp_t* keep) {
    std::vector<int32_t>().swap(keep->key);
    std::vector<pntpos_end_t>().swap(keep->end);
    keep->nav = nullptr;
    keep->nav_print = 0;
    keep->on = false;
    keep->served = 0;
}

// All room is reserved here because pass_spp_slot hands out pointers into the end array, which
// must not move during the pass. If the memory cannot be had, nothing is kept and the run goes on
// without it.
void pass_spp_keep(passspp_t* keep, const procopt_t* opt, const navdata_t* nav, bool usable,
                   int capacity) {
    pass_spp_close(keep);
    if (!usable || !opt || !nav) return;
    try {
        keep->key.reserve(static_cast<size_t>(std::max(capacity, 1)));
        keep->end.reserve(static_cast<size_t>(std::max(capacity, 1)));
    } catch (const std::bad_alloc&) {
        pass_spp_close(keep);
        return;
    }
    // A byte copy carries padding along too, which the memcmp in pass_spp_slot and pass_spp_find
    // relies on.
    std::memcpy(static_cast<void*>(&keep->opt), opt, sizeof *opt);
    keep->nav = nav;
    // Taken before the forward pass, so a change of the data during it is noticed by
    // pass_spp_serve.
    keep->nav_print = nav_fingerprint(nav);
    keep->on = true;
}

// The address is compared first, so the costly hash runs only for the same set. After a close, nav
// is null and serving stays off.
void pass_spp_serve(passspp_t* keep, const navdata_t* nav) {
    keep->served = 0;
    keep->on = keep->nav && nav == keep->nav && nav_fingerprint(nav) == keep->nav_print;
}

pntpos_end_t* pass_spp_slot(passspp_t* keep, int key, const procopt_t* opt) {
    if (!keep->on || std::memcmp(opt, &keep->opt, sizeof *opt) != 0) return nullptr;
    // Keys come in increasing order; an epoch met again keeps its first fit.
    if (!keep->key.empty() && keep->key.back() >= key) return nullptr;
    // Once the reserved room is used up, further epochs get no slot.
    if (keep->key.size() >= keep->key.capacity()) return nullptr;  // no growth inside the pass
    keep->key.push_back(key);
    keep->end.emplace_back();
    pntpos_end_t& e = keep->end.back();
    // An epoch whose fit fails keeps its key with valid at 0, and pass_spp_find then returns null
    // for it.
    e.valid = 0;
    return &e;
}

// The binary search needs the increasing keys that pass_spp_slot ensures, and a key's index is
// also that of its end. With keys 0, 12, 25, key 12 gives entry 1, while 13 lands on 25 and gives
// null. The pointer holds until the next keep or close.
const pntpos_end_t* pass_spp_find(const passspp_t* keep, int key, const procopt_t* opt) {
    if (!keep->on || std::memcmp(opt, &keep->opt, sizeof *opt) != 0) return nullptr;
    const auto it = std::lower_bound(keep->key.begin(), keep->key.end(), key);
    if (it == keep->key.end() || *it != key) return nullptr;
    const pntpos_end_t& e = keep->end[static_cast<size_t>(it - keep->key.begin())];
    return e.valid ? &e : nullptr;
}

size_t pass_spp_bytes(const passspp_t* keep) {
    return keep->key.capacity() * sizeof(int32_t) + keep->end.capacity() * sizeof(pntpos_end_t);
}
