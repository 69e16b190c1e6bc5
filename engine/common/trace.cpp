// Engine trace file and the fatal-error exit.
#include "common/trace.h"

#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "common/paths.h"

namespace trace_detail {
std::atomic<int> open_level{0};
}  // namespace trace_detail

namespace {

// Every write to the trace file or the standard-error echo, and every change
// of the file, happens under this lock. It is recursive so that a dump
// written through trace_write may itself call trace_log.
std::recursive_mutex trace_lock;

FILE* trace_fp = nullptr;            // none, an open file, or stderr
std::string trace_template;          // the path as given, keywords not replaced
std::string trace_path;              // the path currently open
gnsstime_t trace_open_time = {0, 0.0};
uint32_t trace_open_tick = 0;

// Readable without the lock for the cheap "is this level traced" test.
std::atomic<bool> trace_is_open{false};
std::atomic<int> trace_level{0};

void update_open_level() {
    trace_detail::open_level.store(trace_is_open.load() ? trace_level.load() : 0);
}

std::atomic<void (*)(const char*)> fatal_callback{nullptr};

int gps_day_of_week(gnsstime_t t) {
    return static_cast<int>(std::floor(gnsstime_to_gpsweek(t, nullptr) / 86400.0));
}

// Opens the expanded path for writing; stderr when empty or not creatable.
FILE* open_trace_path(const char* path) {
    if (!path || !*path) return stderr;
    FILE* fp = fopen_utf8(path, "w");
    return fp ? fp : stderr;
}

void close_current_locked() {
    if (trace_fp && trace_fp != stderr) std::fclose(trace_fp);
    trace_fp = nullptr;
}

void rotate_daily_locked() {
    if (!trace_fp || trace_template.empty()) return;
    const gnsstime_t t = gnsstime_utc_to_gps(gnsstime_now());
    if (gps_day_of_week(t) == gps_day_of_week(trace_open_time)) return;
    trace_open_time = t;
    char path[MAX_PATH_LEN];
    if (expand_path_keywords(trace_template.c_str(), path, t, "", "") != 1) return;
    // A template whose keywords give the same name on the new day (a GPS
    // week, say) keeps its file: reopening it with "w" would erase the trace.
    if (path == trace_path && trace_fp != stderr) return;
    close_current_locked();
    trace_fp = open_trace_path(path);
    trace_path = path;
}

bool enabled_locked(int level) { return trace_fp && level <= trace_level.load(); }

void echo_stderr(const char* format, va_list ap) {
    va_list copy;
    va_copy(copy, ap);
    std::vfprintf(stderr, format, copy);
    va_end(copy);
}

}  // namespace

void trace_open_file(const char* path_template) {
    std::lock_guard<std::recursive_mutex> lock(trace_lock);
    close_current_locked();  // a second open never leaks the first file
    const gnsstime_t t = gnsstime_utc_to_gps(gnsstime_now());
    const std::string templ = path_template ? path_template : "";
    char path[MAX_PATH_LEN] = "";
    if (!templ.empty() && templ.size() < static_cast<size_t>(MAX_PATH_LEN)) {
        if (expand_path_keywords(templ.c_str(), path, t, "", "") < 0) path[0] = '\0';
        trace_template = templ;
    } else {
        trace_template.clear();  // too long a path is not opened: trace to stderr
    }
    trace_fp = open_trace_path(path);
    trace_path = trace_fp == stderr ? "" : path;
    trace_open_tick = tick_ms();
    trace_open_time = t;
    trace_is_open.store(true);
    update_open_level();
}

void trace_close_file() {
    std::lock_guard<std::recursive_mutex> lock(trace_lock);
    close_current_locked();
    trace_template.clear();
    trace_path.clear();
    trace_is_open.store(false);
    update_open_level();
}

void trace_set_level(int level) {
    std::lock_guard<std::recursive_mutex> lock(trace_lock);
    trace_level.store(level);
    update_open_level();
}

int trace_get_level() { return trace_level.load(); }

bool trace_enabled(int level) { return trace_is_open.load() && level <= trace_level.load(); }

void (trace_log)(int level, const char* format, ...) {
    if (level > 1 && !trace_enabled(level)) return;
    std::lock_guard<std::recursive_mutex> lock(trace_lock);
    va_list ap;
    va_start(ap, format);
    if (level <= 1) echo_stderr(format, ap);
    if (enabled_locked(level)) {
        rotate_daily_locked();
        std::fprintf(trace_fp, "%d ", level);
        std::vfprintf(trace_fp, format, ap);
        std::fflush(trace_fp);
    }
    va_end(ap);
}

void (trace_log_time)(int level, gnsstime_t t, const char* format, ...) {
    if (level > 1 && !trace_enabled(level)) return;
    std::lock_guard<std::recursive_mutex> lock(trace_lock);
    va_list ap;
    va_start(ap, format);
    if (level <= 1) echo_stderr(format, ap);
    if (enabled_locked(level)) {
        rotate_daily_locked();
        char text[40];
        gnsstime_format(t, text, 3);
        std::fprintf(trace_fp, "%d time: %s: ", level, text);
        std::vfprintf(trace_fp, format, ap);
        std::fflush(trace_fp);
    }
    va_end(ap);
}

void trace_log_elapsed(int level, const char* format, ...) {
    if (!trace_enabled(level)) return;
    std::lock_guard<std::recursive_mutex> lock(trace_lock);
    if (!enabled_locked(level)) return;
    rotate_daily_locked();
    va_list ap;
    va_start(ap, format);
    const uint32_t elapsed = tick_ms() - trace_open_tick;  // unsigned: wraps correctly
    std::fprintf(trace_fp, "%d %9.3f: ", level, elapsed / 1000.0);
    std::vfprintf(trace_fp, format, ap);
    std::fflush(trace_fp);
    va_end(ap);
}

void trace_hex(int level, const unsigned char* bytes, int count) {
    if (!trace_enabled(level)) return;
    std::lock_guard<std::recursive_mutex> lock(trace_lock);
    if (!enabled_locked(level)) return;
    for (int i = 0; bytes && i < count; i++) {
        std::fprintf(trace_fp, "%02X%s", bytes[i], i % 8 == 7 ? " " : "");
    }
    std::fprintf(trace_fp, "\n");
}

void trace_rotate_daily() {
    std::lock_guard<std::recursive_mutex> lock(trace_lock);
    rotate_daily_locked();
}

void trace_write(int level, const std::function<void(FILE*)>& write) {
    if (!write || !trace_enabled(level)) return;
    std::lock_guard<std::recursive_mutex> lock(trace_lock);
    if (!enabled_locked(level)) return;
    rotate_daily_locked();
    write(trace_fp);
    std::fflush(trace_fp);
}

void engine_fatal(const char* format, ...) {
    char message[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(message, sizeof message, format, ap);
    va_end(ap);
    if (auto callback = fatal_callback.load()) {
        callback(message);
    } else {
        std::fprintf(stderr, "%s", message);
    }
    std::exit(ENGINE_FATAL_EXIT);
}

void set_fatal_callback(void (*callback)(const char* message)) { fatal_callback.store(callback); }
