// Engine hooks: how the post-processing driver talks to its host. The driver
// calls reportmessage (a printf-style message; the answer is the abort
// request), setprogressspan (the span the run covers) and reportprogress
// (the epoch just processed). The host installs a message callback, a
// progress callback and a log sink, sets the abort flag (from any thread)
// and reads the last engine message after a failed run.
//
// The state behind the hooks is process-wide. The abort flag is atomic; the
// callbacks, the span and the last message are guarded by one lock (see
// hooks.cpp), so a host may install or read them from any thread; a
// callback is called on the thread that reports, outside the lock.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "common/gnsstime.h"

constexpr int HOOK_MSG_LEN = 1024;  // a message keeps at most 1023 characters

// Levels handed to the log sink.
enum hooklog_e : int { HOOKLOG_TRACE = 0, HOOKLOG_WARN = 1 };

extern "C" {
// Formats the message (cut to 1023 characters), stores it as the last engine
// message, hands it to the message callback and the log sink; returns the
// abort flag (0 continue, 1 abort).
int reportmessage(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
// Makes the text of a deferred message into text (cap bytes with the
// terminator) from the arguments it was reported with.
typedef void (*hook_text_fn)(const void* args, char* text, size_t cap);
constexpr size_t HOOK_DEFERRED_ARGS = 256;  // bytes of arguments a deferred message keeps
// reportmessage of the text `make` makes from the `size` bytes at args
// (plain data, copied; at most HOOK_DEFERRED_ARGS): for a message reported
// every epoch. The text is made at once when a message callback, a log sink
// or the level-3 engine trace takes it; else only when hooks_last_message()
// asks for it. Same text, same answer as reportmessage.
int reportmessage_deferred(hook_text_fn make, const void* args, size_t size);
// Replaces the progress span of the run.
void setprogressspan(gnsstime_t start, gnsstime_t end);
// Hands (time - start) / (end - start) to the progress callback when a valid
// span (both times set, end after start) is stored.
void reportprogress(gnsstime_t time);
}

// Abort flag (the engine's stop request, common/abort.h): 1 asks a running
// driver to stop at its next message, and the file readers of the run at
// their next line.
void hooks_set_abort(int abort);
int hooks_abort_requested();

// Callbacks; an empty function removes one.
void hooks_set_message_callback(std::function<void(const char*)> callback);
void hooks_set_progress_callback(std::function<void(double)> callback);
// Where the hooks log (the host's engine logger). Without a sink the lines go
// to the engine trace at level 3.
void hooks_set_log_sink(std::function<void(int level, const char* text)> sink);

// The last message reported through reportmessage ("" when none since the
// last clear). The driver clears it when a run starts.
std::string hooks_last_message();
void hooks_clear_last_message();
