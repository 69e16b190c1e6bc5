// Value semantics for the engine's C records that the plot window and its
// background readers pass around.
//
// The engine records (obsset_t, navdata_t, solstatlist_t, tleset_t, solbuf_t)
// are plain structures owning arrays from the C allocator; they have no
// constructors or destructors and must stay so. These free functions give
// them deep copies and moves:
//
//   T copyX(const T& source)            copy construction: a new record whose
//                                        arrays are duplicates (capacity =
//                                        count); release it with the engine's
//                                        release routine
//   void copyX(T& target, const T& src)  copy assignment: target's arrays are
//                                        released first; self-assignment does
//                                        nothing
//   takeSolutionBuffer / assignSolutionBuffer
//                                        moves of solbuf_t: the records change
//                                        owner and the source becomes all zeros
//
// A failed allocation ends the program with "Fatal: failed to allocate <n>
// bytes." on standard error, so no caller ever sees half a copy.
//
// navdata_t is about 0.5 MB: keep copies on the heap or in a member, not as
// locals of deep call chains.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "common/observations.h"
#include "nav/navdata.h"
#include "nav/tle.h"
#include "solution/solstat.h"
#include "solution/solution_in.h"

// Writes "Fatal: failed to allocate <count * size> bytes.\n" to standard error
// and aborts.
[[noreturn]] void failEngineAllocation(std::size_t count, std::size_t size);

// A zero-filled array of count elements from calloc, released with free. A
// count of 0 gives no array (null) and is no failure.
template <typename T>
T* allocateEngineArray(std::size_t count) {
    static_assert(std::is_trivially_copyable_v<T>, "engine arrays hold plain records");
    if (count == 0) return nullptr;
    void* p = std::calloc(count, sizeof(T));
    if (!p) failEngineAllocation(count, sizeof(T));
    return static_cast<T*>(p);
}

// Copies count elements byte for byte.
template <typename T>
void copyEngineArray(T* destination, const T* source, std::size_t count) {
    static_assert(std::is_trivially_copyable_v<T>, "engine arrays hold plain records");
    if (count > 0) std::memcpy(destination, source, count * sizeof(T));
}

// Navigation data: all eight arrays are duplicated (the TEC maps with their
// grids). The earth-rotation table `erp` is not one of them: the copy shares
// it with the source, as the engine's release routine (free_navdata) never
// frees it. Release with free_navdata(&nav, NAV_ALL).
navdata_t copyNavData(const navdata_t& source);
void copyNavData(navdata_t& target, const navdata_t& source);

// Observations. Release with free_obsset.
obsset_t copyObsSet(const obsset_t& source);
void copyObsSet(obsset_t& target, const obsset_t& source);

// Solution-status records. Release with freesolstatbuf.
solstatlist_t copySolStatList(const solstatlist_t& source);
void copySolStatList(solstatlist_t& target, const solstatlist_t& source);

// Two-line element sets. Release with releaseTleSet.
tleset_t copyTleSet(const tleset_t& source);
void copyTleSet(tleset_t& target, const tleset_t& source);
void releaseTleSet(tleset_t& set);

// Solution buffers are moved, never copied. Move assignment does not release
// what the target held: release it first (freesolbuf).
solbuf_t takeSolutionBuffer(solbuf_t& source);
void assignSolutionBuffer(solbuf_t& target, solbuf_t& source);
