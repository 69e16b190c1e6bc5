// Notes of the file readers about their inputs, for the host of a job.
#include "common/input_notes.h"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>

namespace {

// Borrowed, not copied: the path must outlive the input_note_file that set it.
thread_local const char* t_file = nullptr;

std::mutex g_mutex;
std::shared_ptr<const std::function<void(int, const char*)>> g_callback;

}  // namespace

// Keeping the outer name lets scopes nest, provided they end in reverse order.
input_note_file::input_note_file(const char* path) : previous_(t_file) { t_file = path; }

input_note_file::~input_note_file() { t_file = previous_; }

void input_note(int kind, const char* format, ...) {
    char text[1024];
    int at = 0;
    if (t_file && *t_file) at = std::snprintf(text, sizeof text, "%s: ", t_file);
    // snprintf returns the untruncated length: a 1022-byte path plus ": " gives 1024, so the
    // prefix is dropped.
    if (at < 0 || at >= static_cast<int>(sizeof text)) at = 0;
    va_list args;
    va_start(args, format);
    std::vsnprintf(text + at, sizeof text - static_cast<size_t>(at), format, args);
    va_end(args);
    trace_log(2, "%s%s\n", kind == INPUT_NOTE_REFUSED ? "refused: " : "", text);
    // This shared copy keeps the function alive once the lock is released, so a callback can
    // replace itself without deadlock.
    std::shared_ptr<const std::function<void(int, const char*)>> callback;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        callback = g_callback;
    }
    if (callback && *callback) (*callback)(kind, text);
}

void input_notes_set_callback(std::function<void(int kind, const char* text)> callback) {
    // An empty function becomes null, which input_note skips.
    auto held = callback ? std::make_shared<const std::function<void(int, const char*)>>(std::move(callback))
                         : nullptr;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_callback = std::move(held);
}
