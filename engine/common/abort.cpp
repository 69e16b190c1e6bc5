/*
 * Holds two process-wide atomic flags, stop requested and run active, stored as 0 or 1; reading
 * counts as stopped while both are 1.
 */
#include "common/abort.h"

#include <atomic>

namespace {

std::atomic<int> g_abort{0};
std::atomic<int> g_run_active{0};

}  // namespace

void engine_set_abort(int abort) { g_abort.store(abort ? 1 : 0); }

int engine_abort_requested() { return g_abort.load(std::memory_order_relaxed); }

void engine_set_run_active(int active) { g_run_active.store(active ? 1 : 0); }

int engine_reading_stopped() {
    return g_run_active.load(std::memory_order_relaxed) && g_abort.load(std::memory_order_relaxed);
}
