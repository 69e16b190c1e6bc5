/*
 * Gives the engine's plain C records deep copies and moves. A copy starts as a structure
 * assignment that still points at the source's arrays, and each pointer is then replaced by a
 * duplicate. The assigning forms release the target first and then build on the copying forms.
 * Allocation goes through allocateEngineArray, which ends the program on failure, so no step here
 * checks for null.
 */
#include "engine_records.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// Decimal text of the exact product, also when it exceeds 64 bits.
std::string productText(std::size_t a, std::size_t b) {
    // Widened before multiplying, as the product of two 64-bit sizes can need up to 128 bits,
    // which the printf formats do not cover.
    unsigned __int128 v = static_cast<unsigned __int128>(a) * b;
    std::string digits;
    // The body runs at least once, so a product of 0 gives "0" and not an empty text. Digits come
    // out lowest first and are put in front: 120 grows as "0", "20", "120".
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
        v /= 10;
    } while (v != 0);
    return digits;
}

// A duplicate of the first `count` elements of `source` (null for none);
// `count` becomes the duplicate's length.
template <typename T>
T* duplicate(const T* source, int32_t& count) {
    // A missing array or a count below one gives a null pointer with count 0, so that pointer and
    // count agree in the copy.
    if (!source || count <= 0) {
        count = 0;
        return nullptr;
    }
    const std::size_t n = static_cast<std::size_t>(count);
    T* copy = allocateEngineArray<T>(n);
    copyEngineArray(copy, source, n);
    return copy;
}

// Points the record's array at a duplicate of its own elements, with the
// capacity set to the count.
template <typename T>
void duplicateInPlace(T*& data, int32_t& n, int32_t& nmax) {
    // On entry data still points at the source's array; it is overwritten, not freed, because the
    // source goes on owning it. The capacity is set afterwards, since duplicate may have changed n
    // to 0.
    data = duplicate(data, n);
    nmax = n;
}

template <typename T>
std::size_t gridPoints(const T& map) {
    std::size_t n = 1;
    // A dimension of zero or less makes the whole product 0, which the caller takes as no grid;
    // dimensions 73, 71 and 1 give 5183 points.
    for (int i = 0; i < 3; i++) n *= map.ndata[i] > 0 ? static_cast<std::size_t>(map.ndata[i]) : 0;
    return n;
}

}  // namespace

void failEngineAllocation(std::size_t count, std::size_t size) {
    std::fprintf(stderr, "Fatal: failed to allocate %s bytes.\n", productText(count, size).c_str());
    std::fflush(stderr);
    std::abort();
}

// ---------------------------------------------------------------- navigation data

navdata_t copyNavData(const navdata_t& source) {
    navdata_t copy = source;
    duplicateInPlace(copy.eph, copy.n, copy.nmax);
    duplicateInPlace(copy.geph, copy.ng, copy.ngmax);
    duplicateInPlace(copy.seph, copy.ns, copy.nsmax);
    duplicateInPlace(copy.peph, copy.ne, copy.nemax);
    duplicateInPlace(copy.pclk, copy.nc, copy.ncmax);
    duplicateInPlace(copy.alm, copy.na, copy.namax);
    duplicateInPlace(copy.tec, copy.nt, copy.ntmax);
    duplicateInPlace(copy.fcb, copy.nf, copy.nfmax);
    // Each TEC map owns its grids: the copy gets grids of its own, so that
    // the two sets can be released separately.
    for (int i = 0; i < copy.nt; i++) {
        // The byte copy of the map still holds the source's grid pointers. They are kept aside and
        // cleared first, so a map without points ends with null and not with a grid that two
        // records would free.
        tecgrid_t& map = copy.tec[i];
        const std::size_t points = gridPoints(map);
        const double* data = map.data;
        const float* rms = map.rms;
        map.data = nullptr;
        map.rms = nullptr;
        if (data && points > 0) {
            map.data = allocateEngineArray<double>(points);
            copyEngineArray(map.data, data, points);
        }
        if (rms && points > 0) {
            map.rms = allocateEngineArray<float>(points);
            copyEngineArray(map.rms, rms, points);
        }
    }
    return copy;
}

void copyNavData(navdata_t& target, const navdata_t& source) {
    // Without this test a self-assignment would free the arrays it is about to copy.
    if (&target == &source) return;
    free_navdata(&target, NAV_ALL);
    target = copyNavData(source);
}

// ---------------------------------------------------------------- observations

obsset_t copyObsSet(const obsset_t& source) {
    obsset_t copy = source;
    duplicateInPlace(copy.data, copy.n, copy.nmax);
    return copy;
}

void copyObsSet(obsset_t& target, const obsset_t& source) {
    if (&target == &source) return;
    free_obsset(&target);
    target = copyObsSet(source);
}

// ---------------------------------------------------------------- solution status

solstatlist_t copySolStatList(const solstatlist_t& source) {
    solstatlist_t copy = source;
    duplicateInPlace(copy.data, copy.n, copy.nmax);
    return copy;
}

void copySolStatList(solstatlist_t& target, const solstatlist_t& source) {
    if (&target == &source) return;
    freesolstatbuf(&target);
    target = copySolStatList(source);
}

// ---------------------------------------------------------------- orbit elements

tleset_t copyTleSet(const tleset_t& source) {
    tleset_t copy = source;
    duplicateInPlace(copy.data, copy.n, copy.nmax);
    return copy;
}

void copyTleSet(tleset_t& target, const tleset_t& source) {
    if (&target == &source) return;
    releaseTleSet(target);
    target = copyTleSet(source);
}

void releaseTleSet(tleset_t& set) {
    std::free(set.data);
    // Clearing the pointer and counts leaves a valid empty set, so a second release only passes
    // null to free.
    set.data = nullptr;
    set.n = set.nmax = 0;
}

// ---------------------------------------------------------------- solution buffers

solbuf_t takeSolutionBuffer(solbuf_t& source) {
    solbuf_t taken;
    std::memcpy(&taken, &source, sizeof taken);
    // The source must forget its arrays, or both records would free the same memory.
    std::memset(&source, 0, sizeof source);
    return taken;
}

void assignSolutionBuffer(solbuf_t& target, solbuf_t& source) {
    // Moving a buffer onto itself would end in the memset and lose its only pointers.
    if (&target == &source) return;
    std::memcpy(&target, &source, sizeof target);
    std::memset(&source, 0, sizeof source);
}
