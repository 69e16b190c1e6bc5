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

void trace_log(int level, const char* format, ...) VEXAL_PRINTF(2, 3);
// As trace_log with the time t (GPS, milliseconds) before the message.
void trace_log_time(int level, gnsstime_t t, const char* format, ...) VEXAL_PRINTF(3, 4);

// The engine traces several lines per satellite and epoch, nearly always
// with the trace off. The two macros below test the level inline and call
// the functions only for a level that is traced (or an error, which goes to
// stderr as well); either way every argument is evaluated once, as for any
// function call, and the format is checked at the call.
namespace trace_detail {
// The trace level while a trace file is open, 0 while none is: read without
// the lock by the inline test.
extern std::atomic<int> open_level;
inline bool wanted(int level) { return level <= 1 || level <= open_level.load(std::memory_order_relaxed); }
template <typename... Args>
inline void discard(Args...) {}
}  // namespace trace_detail

#define trace_log(level, ...) \
    (trace_detail::wanted(level) ? (trace_log)((level), __VA_ARGS__) : trace_detail::discard(__VA_ARGS__))
#define trace_log_time(level, ...) \
    (trace_detail::wanted(level) ? (trace_log_time)((level), __VA_ARGS__) : trace_detail::discard(__VA_ARGS__))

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
