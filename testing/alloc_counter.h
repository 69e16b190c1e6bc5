// Counting of heap allocations for tests that check whether code allocates.
//
// Include this header in exactly one source file of a test program: it
// replaces the program's malloc, calloc and realloc with forms that count
// the calls made while counting is on and pass them to the C library's
// allocator (operator new and the engine's matrix allocators end there
// too). Builds with AddressSanitizer keep the sanitizer's allocator; there
// VEXAL_COUNTS_ALLOCATIONS is 0 and nothing is counted.
#pragma once

#include <atomic>
#include <cstddef>

namespace vexal::testing {

inline std::atomic<bool> g_counting_allocations{false};
inline std::atomic<long> g_allocations{0};

// Counts the allocations made between construction and destruction.
class AllocationCount {
public:
    AllocationCount() {
        g_allocations = 0;
        g_counting_allocations = true;
    }
    ~AllocationCount() { g_counting_allocations = false; }
    AllocationCount(const AllocationCount&) = delete;
    AllocationCount& operator=(const AllocationCount&) = delete;
    long calls() const { return g_allocations.load(); }
};

}  // namespace vexal::testing

#if defined(__SANITIZE_ADDRESS__)
#define VEXAL_COUNTS_ALLOCATIONS 0
#else
#define VEXAL_COUNTS_ALLOCATIONS 1
extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);
extern "C" void* __libc_realloc(void* p, std::size_t size);
extern "C" void* malloc(std::size_t size) {
    if (vexal::testing::g_counting_allocations.load(std::memory_order_relaxed)) vexal::testing::g_allocations++;
    return __libc_malloc(size);
}
extern "C" void* calloc(std::size_t count, std::size_t size) {
    if (vexal::testing::g_counting_allocations.load(std::memory_order_relaxed)) vexal::testing::g_allocations++;
    return __libc_calloc(count, size);
}
extern "C" void* realloc(void* p, std::size_t size) {
    if (vexal::testing::g_counting_allocations.load(std::memory_order_relaxed)) vexal::testing::g_allocations++;
    return __libc_realloc(p, size);
}
#endif
