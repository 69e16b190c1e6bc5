// Engine hooks: each message the driver reports becomes the last message
// (made at once, or kept as a deferred message to format when read) and goes
// to the host's message callback and log sink; progress is handed on as the
// fraction of the span set for the run; the abort flag is the engine's stop
// request. All of it is process-wide and outlives a run: the last message
// and the span stay until replaced or cleared.
#include "pos/hooks.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "common/abort.h"
#include "common/trace.h"

namespace {

// Callbacks, sink, span and last message: guarded by one mutex so that a
// host may install or read them from another thread without a data race.
// The hooks take a shared reference to a callback under the lock and call
// it outside: no copy of the callback (and no allocation) per message.
template <class F>
using shared_fn = std::shared_ptr<const std::function<F>>;
std::mutex g_mutex;
shared_fn<void(const char*)> g_message_cb;
shared_fn<void(double)> g_progress_cb;
shared_fn<void(int, const char*)> g_log_sink;
bool g_span_set = false;
gnsstime_t g_span_start{}, g_span_end{};
std::string g_last_message;
// A deferred message not made yet: it is the last message until another one
// is reported or the last message is cleared.
struct pending_t {
    hook_text_fn make = nullptr;
    unsigned char args[HOOK_DEFERRED_ARGS];
};
pending_t g_pending;

// The pending message's text into g_last_message; under g_mutex.
void make_pending_locked() {
    if (!g_pending.make) return;
    char buf[HOOK_MSG_LEN];
    buf[0] = '\0';
    g_pending.make(g_pending.args, buf, sizeof buf);
    buf[sizeof buf - 1] = '\0';
    g_last_message = buf;
    g_pending.make = nullptr;
}

template <class F>
shared_fn<F> shared(std::function<F> f) {
    return f ? std::make_shared<const std::function<F>>(std::move(f)) : nullptr;
}

void log_line(int level, const char* text) {
    shared_fn<void(int, const char*)> sink;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        sink = g_log_sink;
    }
    if (sink) {
        (*sink)(level, text);
    } else {
        trace_log(3, "%s\n", text);
    }
}

}  // namespace

extern "C" int reportmessage(const char* format, ...) {
    char buf[HOOK_MSG_LEN];
    buf[0] = '\0';
    if (format) {
        va_list ap;
        va_start(ap, format);
        std::vsnprintf(buf, sizeof(buf), format, ap);
        va_end(ap);
    }
    shared_fn<void(const char*)> cb;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_pending.make = nullptr;
        g_last_message = buf;
        cb = g_message_cb;
    }
    if (cb) (*cb)(buf);
    log_line(HOOKLOG_TRACE, buf);
    return engine_abort_requested();
}

int reportmessage_deferred(hook_text_fn make, const void* args, size_t size) {
    if (!make || (size > 0 && !args) || size > HOOK_DEFERRED_ARGS) return reportmessage("%s", "");
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_message_cb && !g_log_sink && !trace_enabled(3)) {
            // Nobody takes the text now: it is made when it is read.
            g_pending.make = make;
            if (size > 0) std::memcpy(g_pending.args, args, size);
            return engine_abort_requested();
        }
    }
    char buf[HOOK_MSG_LEN];
    buf[0] = '\0';
    make(args, buf, sizeof buf);
    buf[sizeof buf - 1] = '\0';
    return reportmessage("%s", buf);
}

extern "C" void setprogressspan(gnsstime_t start, gnsstime_t end) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_span_set = true;
        g_span_start = start;
        g_span_end = end;
    }
    char text[HOOK_MSG_LEN];
    const double total = gnsstime_diff(end, start);
    if (start.time != 0 && end.time != 0 && total > 0.0) {
        std::snprintf(text, sizeof(text), "Progress span is set. Total time: %g", total);
        log_line(HOOKLOG_TRACE, text);
    } else {
        char ts[64], te[64];
        gnsstime_format(start, ts, 0);
        gnsstime_format(end, te, 0);
        std::snprintf(text, sizeof(text),
                      "Progress span set is invalid. Start time: %s, End time: %s", ts, te);
        log_line(HOOKLOG_WARN, text);
    }
}

extern "C" void reportprogress(gnsstime_t time) {
    shared_fn<void(double)> cb;
    gnsstime_t start, end;
    bool logged;  // a log sink or the level-3 trace takes the progress line
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_span_set) return;
        start = g_span_start;
        end = g_span_end;
        cb = g_progress_cb;
        logged = g_log_sink != nullptr;
    }
    if (start.time == 0 || end.time == 0) return;
    const double total = gnsstime_diff(end, start);
    if (!(total > 0.0)) return;
    // The driver reports the time of the record at its rover cursor, which
    // after the rover's last epoch can be a later base record: the fraction
    // is kept within 0..1.
    const double fraction = std::min(1.0, std::max(0.0, gnsstime_diff(time, start) / total));
    if (cb) (*cb)(fraction);
    const long percent = static_cast<long>(fraction * 100.0);
    if (percent % 10 == 0 && (logged || trace_enabled(3))) {
        char text[64];
        std::snprintf(text, sizeof(text), "Progress updated: %.2f%%", fraction * 100.0);
        log_line(HOOKLOG_TRACE, text);
    }
}

void hooks_set_abort(int abort) { engine_set_abort(abort); }
int hooks_abort_requested() { return engine_abort_requested(); }

void hooks_set_message_callback(std::function<void(const char*)> callback) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_message_cb = shared(std::move(callback));
}

void hooks_set_progress_callback(std::function<void(double)> callback) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_progress_cb = shared(std::move(callback));
}

void hooks_set_log_sink(std::function<void(int, const char*)> sink) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_log_sink = shared(std::move(sink));
}

std::string hooks_last_message() {
    std::lock_guard<std::mutex> lock(g_mutex);
    make_pending_locked();
    return g_last_message;
}

void hooks_clear_last_message() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_pending.make = nullptr;
    g_last_message.clear();
}
