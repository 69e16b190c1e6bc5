// Shared by the stream tests: a held test clock, an owned stream record and
// small read helpers.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "common/gnsstime.h"
#include "stream/stream.h"

namespace streamtest {

// The operating-system clock as engine time (UTC).
inline gnsstime_t system_now() {
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    return gnsstime_t{ms / 1000, (ms % 1000) / 1000.0};
}

// Holds the millisecond tick for the test (advance() moves it) and puts the
// engine clock, which file replay moves, back on the system clock afterwards.
class TestClock {
public:
    TestClock() { tick_ms_hold(true); }
    ~TestClock() {
        tick_ms_hold(false);
        gnsstime_set_now(system_now());
    }
    void advance(int64_t ms) { tick_ms_shift(ms); }
    // Sets the engine clock to a GPS time.
    static void set_gps(gnsstime_t gps) { gnsstime_set_now(gnsstime_gps_to_utc(gps)); }
};

// A stream record closed when the test ends.
struct Stream {
    bytestream_t s;
    Stream() { strinit(&s); }
    ~Stream() { strclose(&s); }
    bytestream_t* operator->() { return &s; }
    bytestream_t* get() { return &s; }
};

inline int write_text(bytestream_t* s, const std::string& text) {
    return strwrite(s, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()));
}

// What one strread call of up to `n` bytes gives.
inline std::string read_once(bytestream_t* s, int n = 65536) {
    std::string out(static_cast<size_t>(n), '\0');
    const int count = strread(s, reinterpret_cast<uint8_t*>(out.data()), n);
    out.resize(count > 0 ? static_cast<size_t>(count) : 0);
    return out;
}

inline std::string message(bytestream_t* s) {
    char msg[STR_MSG_LEN];
    strstat(s, msg);
    return msg;
}

inline std::string statx(bytestream_t* s) {
    char text[STR_STATX_LEN];
    strstatx(s, text);
    return text;
}

// Puts the module settings back to their defaults.
inline void default_settings() {
    const int opt[8] = {10000, 10000, 1000, 32768, 30, 0, 0, 0};
    strsetopt(opt);
}

}  // namespace streamtest
