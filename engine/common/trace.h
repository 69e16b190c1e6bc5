// Engine trace file: levelled lines (1 errors .. 5 detail), daily reopening,
// hex dumps, and the fatal-error exit. All writes are serialised by one mutex,
// so engine routines may trace from several threads at once.
#pragma once

#include <atomic>
#include <cstdio>
#include <functional>

#include "common/gnsstime.h"

#if defined(__GNUC__)
#define VEXAL_PRINTF(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))
#else
#define VEXAL_PRINTF(fmt_index, first_arg)
#endif

// Exit status of engine_fatal(). The engine historically exits with -9; a
// POSIX shell sees that as 247, which is non-zero and therefore a failure.
constexpr int ENGINE_FATAL_EXIT = -9;

void trace_open_file(const char* path_template);
void trace_close_file();
void trace_set_level(int level);
int trace_get_level();

namespace trace_detail {
// The trace level while a trace file is open, 0 while none is: read without
// the lock by the inline test of trace_log_time.
extern std::atomic<int> open_level;
}  // namespace trace_detail

void trace_log(int level, const char* format, ...) VEXAL_PRINTF(2, 3);

// The line of trace_log_time: "<level> time: <t>: " and the message.
void trace_log_time_line(int level, gnsstime_t t, const char* format, ...) VEXAL_PRINTF(3, 4);

// As trace_log with the time t (GPS, milliseconds) before the message. The
// orbit routines call it for every satellite of every epoch: a level that is
// not traced returns here, before any variable-argument call is made. The
// arguments are evaluated as for any function call.
template <typename... Args>
inline void trace_log_time(int level, gnsstime_t t, const char* format, Args... args) {
    if (level > 1 && level > trace_detail::open_level.load(std::memory_order_relaxed)) return;
    trace_log_time_line(level, t, format, args...);
}
void trace_log_elapsed(int level, const char* format, ...) VEXAL_PRINTF(2, 3);
void trace_hex(int level, const unsigned char* bytes, int count);
void trace_rotate_daily();

// True when a trace file is open and `level` is within the trace level.
bool trace_enabled(int level);
// Runs `write` on the open trace file under the trace lock when
// trace_enabled(level), then flushes. Used by the matrix and record dumps.
void trace_write(int level, const std::function<void(FILE*)>& write);

[[noreturn]] void engine_fatal(const char* format, ...) VEXAL_PRINTF(1, 2);
void set_fatal_callback(void (*callback)(const char* message));
