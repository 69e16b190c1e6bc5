// Module settings of the streams and the helpers every kind shares.
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "common/trace.h"
#include "stream/stream_kinds.h"

namespace {

// Each number is its own atomic, so a stream on another thread reads a whole value without a lock.
// The values are not tied together: a reader may see one new option beside an old one while
// strsetopt runs. These defaults hold until a setter is called.
std::atomic<int> inactivity_timeout{10000};  // ms; 0 or less: none
std::atomic<int> reconnect_interval{10000};  // ms
std::atomic<int> rate_interval{1000};        // ms
std::atomic<int> buffer_size{32768};         // bytes
std::atomic<int> swap_margin{30};            // s
std::atomic<int> ntrip_path_format{0};
std::atomic<int> resolve_mode{0};
std::atomic<int> ntrip_tls_port{443};
std::atomic<uint32_t> replay_position{0};    // ms

// The two texts change rarely and are copied out whole under their lock.
std::mutex text_lock;
std::string download_dir;
std::string proxy_address;

}  // namespace

// All eight values are read for the trace even though only the first five are stored, so a shorter
// array would be read past its end.
void strsetopt(const int* opt) {
    if (!opt) return;
    trace_log_elapsed(3, "strsetopt: opt=%d %d %d %d %d %d %d %d\n", opt[0], opt[1], opt[2], opt[3],
                      opt[4], opt[5], opt[6], opt[7]);
    // Only 1 to 999 are raised, so 500 becomes 1000, while 0 and -1 are stored unchanged because
    // they mean no time-out. A plain minimum of 1000 would make it impossible to switch the
    // time-out off.
    inactivity_timeout.store(opt[0] > 0 && opt[0] < 1000 ? 1000 : opt[0]);
    reconnect_interval.store(opt[1] < 1000 ? 1000 : opt[1]);
    rate_interval.store(opt[2] < 100 ? 100 : opt[2]);
    buffer_size.store(opt[3] < 4096 ? 4096 : opt[3]);
    swap_margin.store(opt[4] < 0 ? 0 : opt[4]);
}

void strsetdir(const char* dir) {
    std::lock_guard<std::mutex> lock(text_lock);
    download_dir.assign(dir ? dir : "");
    // Cut to 1023 bytes, which leaves room for the terminator in a buffer of STR_PATH_LEN.
    if (download_dir.size() > STR_PATH_LEN - 1) download_dir.resize(STR_PATH_LEN - 1);
}

void strsetproxy(const char* address) {
    std::lock_guard<std::mutex> lock(text_lock);
    proxy_address.assign(address ? address : "");
    if (proxy_address.size() > 255) proxy_address.resize(255);
}

// A rejected format leaves the earlier setting in force.
bool strsetntrippathfmt(int format) {
    if (format != 0 && format != 1) {
        trace_log_elapsed(2, "strsetntrippathfmt: unsupported path format: %d\n", format);
        return false;
    }
    ntrip_path_format.store(format);
    return true;
}

bool strsetresolvemode(int mode) {
    if (mode != 0 && mode != 1) {
        trace_log_elapsed(2, "strsetresolvemode: unsupported resolve mode: %d\n", mode);
        return false;
    }
    resolve_mode.store(mode);
    return true;
}

void strsetntriptlsport(int port) {
    trace_log_elapsed(3, "strsetntriptlsport: port=%d\n", port);
    ntrip_tls_port.store(port);
}

int strmod_inactivity_timeout() { return inactivity_timeout.load(); }
int strmod_reconnect_interval() { return reconnect_interval.load(); }
int strmod_rate_interval() { return rate_interval.load(); }
int strmod_buffer_size() { return buffer_size.load(); }
int strmod_swap_margin() { return swap_margin.load(); }
int strmod_ntrip_path_format() { return ntrip_path_format.load(); }
int strmod_resolve_mode() { return resolve_mode.load(); }
int strmod_ntrip_tls_port() { return ntrip_tls_port.load(); }

// Returns a copy made under the lock; a reference would let strsetdir change the text while the
// caller reads it.
std::string strmod_download_dir() {
    std::lock_guard<std::mutex> lock(text_lock);
    return download_dir;
}

std::string strmod_proxy() {
    std::lock_guard<std::mutex> lock(text_lock);
    return proxy_address;
}

uint32_t strmod_replay_position() { return replay_position.load(); }
void strmod_set_replay_position(uint32_t ms) { replay_position.store(ms); }

void strfmt(char* buffer, size_t size, const char* format, ...) {
    if (!buffer || size == 0) return;
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buffer, size, format, ap);
    va_end(ap);
}

void strmsg(char* msg, const char* format, ...) {
    if (!msg) return;
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(msg, STR_MSG_LEN, format, ap);
    va_end(ap);
}

void statx_line(std::string& text, const char* format, ...) {
    // Room for a full path plus a label. Longer text is cut to 1087 characters, and the newline is
    // added afterwards, so a cut line still ends properly.
    char line[STR_PATH_LEN + 64];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(line, sizeof(line), format, ap);
    va_end(ap);
    text += line;
    text += '\n';
}

std::string strpath_without_password(const char* path) {
    std::string text(path ? path : "");
    // The last "@" ends the credentials, so a password may itself contain one: "user:p@ss@host:80"
    // has its first colon at 4 and last "@" at 9, and becomes "user:***@host:80".
    const size_t at = text.rfind('@');
    if (at == std::string::npos) return text;
    const size_t colon = text.find(':');
    // In "user@host:2101" the first colon comes after the "@" and belongs to the port, so there is
    // no password to hide.
    if (colon == std::string::npos || colon > at) return text;
    return text.substr(0, colon + 1) + "***" + text.substr(at);
}
