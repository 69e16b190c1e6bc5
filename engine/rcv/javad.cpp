// Javad GREIS messages (format 10): framing, receiver time and date, the
// satellite list and the per-signal observables of an epoch collected in a
// staging epoch, continuous tracking times, broadcast ephemerides of every
// system, ionosphere/UTC parameters and raw navigation data of GPS/QZSS,
// GLONASS and SBAS. Multi-byte values are little-endian; byte offsets count
// from the first id character (the body starts at byte 5).
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "common/bits.h"
#include "rcv/navframe_support.h"
#include "rcv/raw_support.h"
#include "rinex/rinex_nav.h"  // qzss_fit_from_rinex
#include "geo/constants.h"

namespace {

constexpr int HEADER_BYTES = 5;  // two id characters, three hex digits
// Three hex digits could state a length of up to 4095. Stopping at 4091 keeps header and body
// together within 4096 bytes.
constexpr int MAX_BODY = 4091;
constexpr double SC2RAD = 3.1415926535898;
// The GLONASS numbers that list_satellite stores run from -7 to 25, so -128 can't be mistaken for
// one of them.
constexpr int8_t NOT_GLONASS = -128;  // freq_num of a staging entry of another system

// ---- framing ---------------------------------------------------------------

int hex_value(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Tests the five window bytes as a header. Because both id characters must lie between '0' and
// '~', control characters and NUL never reach the id comparisons in decode_javad.
bool is_header(const uint8_t* w) {
    return w[0] >= '0' && w[0] <= '~' && w[1] >= '0' && w[1] <= '~' && hex_value(w[2]) >= 0 &&
           hex_value(w[3]) >= 0 && hex_value(w[4]) >= 0;
}

// Needs a window that passed is_header, since hex_value yields -1 for other characters. The length
// counts everything after the header, checksum byte included: "050" gives 5 * 16 = 80.
int body_length(const uint8_t* w) { return hex_value(w[2]) * 256 + hex_value(w[3]) * 16 + hex_value(w[4]); }

// The window after a message: a checksum-valid message lets the next header
// follow at once; otherwise a CR or LF must come first.
void reset_window(rawctrl_t* raw, bool back_to_back) {
    std::memset(raw->msg_buf, 0, HEADER_BYTES);
    // The planted line feed moves down one place per byte. After four new bytes it is at index 0,
    // so the fifth byte pushes it out just as the complete header fills the window, and hunt_byte
    // finds its delimiter.
    if (back_to_back) raw->msg_buf[HEADER_BYTES - 1] = '\n';
}

int decode_javad(rawctrl_t* raw, bool* rejected);

int end_of_message(rawctrl_t* raw) {
    // Cleared before decoding so that the next byte goes back to the header search. msg_len stays
    // set, because the decoders and the rescan below still use it.
    raw->msg_bytes = 0;
    bool rejected = false;
    const int result = decode_javad(raw, &rejected);
    if (rejected) {
        // After a bad checksum the length itself may be wrong and a real header may lie inside the
        // bytes already taken. They are therefore handed over for another search instead of being
        // dropped.
        raw_rescan(raw, raw->msg_len, HEADER_BYTES);
    } else {
        reset_window(raw, true);
    }
    return result;
}

// One byte of the header search: RAW_NONE, or RAW_ERROR for an impossible
// length (traced). A header found sets msg_bytes.
int hunt_byte(rawctrl_t* raw, uint8_t data) {
    // The byte leaving the window is the one just before the candidate header, so it has to be
    // read before the shift overwrites it.
    const uint8_t dropped = raw->msg_buf[0];
    std::memmove(raw->msg_buf, raw->msg_buf + 1, HEADER_BYTES - 1);
    raw->msg_buf[HEADER_BYTES - 1] = data;
    if ((dropped != '\r' && dropped != '\n') || !is_header(raw->msg_buf)) return RAW_NONE;
    const int len = body_length(raw->msg_buf);
    if (len < 1 || len > MAX_BODY) {
        trace_log(2, "javad message length error: len=%d\n", len);
        // The false start must not count as a delimiter, so the search resumes only after another
        // CR or LF from the stream.
        reset_window(raw, false);
        return RAW_ERROR;
    }
    raw->msg_len = len + HEADER_BYTES;
    raw->msg_bytes = HEADER_BYTES;
    return RAW_NONE;
}

int frame_byte(rawctrl_t* raw, uint8_t data) {
    if (raw->msg_bytes == 0) return hunt_byte(raw, data);
    // The length check in hunt_byte bounds this index: msg_len is at most 4096, and the message is
    // closed on the byte that reaches it.
    raw->msg_buf[raw->msg_bytes++] = data;
    return raw->msg_bytes < raw->msg_len ? RAW_NONE : end_of_message(raw);
}

// ---- field readers -----------------------------------------------------------

// Floats holding the "not a number" pattern of the receiver read as 0.
double greis_r4(const uint8_t* p) { return le_u4(p) == 0x7FC00000u ? 0.0 : le_r4(p); }
// The low word comes first in memory, so the exponent half of the pattern is compared at p + 4.
// Other NaN bit patterns are passed on unchanged.
double greis_r8(const uint8_t* p) {
    return le_u4(p + 4) == 0x7FF80000u && le_u4(p) == 0 ? 0.0 : le_r8(p);
}

const uint8_t* body(const rawctrl_t* raw) { return raw->msg_buf + HEADER_BYTES; }
// Still includes the trailing checksum byte, which is why callers subtract one to get the size of
// the data.
int body_len(const rawctrl_t* raw) { return raw->msg_len - HEADER_BYTES; }

// Appends to the message label (msg_text_on).
void label_more(rawctrl_t* raw, const char* format, ...) VEXAL_PRINTF(2, 3);
void label_more(rawctrl_t* raw, const char* format, ...) {
    if (!raw->msg_text_on) return;
    // raw_label must have written a terminated text first. The space left in msg_type limits the
    // addition, so a long label is cut short and not overrun.
    const size_t used = std::strlen(raw->msg_type);
    va_list args;
    va_start(args, format);
    std::vsnprintf(raw->msg_type + used, sizeof raw->msg_type - used, format, args);
    va_end(args);
}

// len is the size of the whole message: header, data and checksum. RT, for example, needs 5 + 4 +
// 1 = 10 bytes.
bool at_least(const rawctrl_t* raw, int len) {
    if (raw->msg_len >= len) return true;
    trace_log(2, "javad %2.2s length error: len=%d\n", reinterpret_cast<const char*>(raw->msg_buf),
              raw->msg_len);
    return false;
}

// ---- epochs ------------------------------------------------------------------

bool time_tagged(const satobs_t& e) { return e.time.time != 0 || e.time.fraction != 0.0; }

// Publishes the staging epoch: every entry with a satellite and a time tag
// into obs_data (left as it is when there is none); the entries keep their
// satellites only.
int flushobuf(rawctrl_t* raw) {
    obsset_t& pending = raw->obs_pending;
    int n = 0;
    // Counting comes before copying because obs_data must keep the previous epoch when nothing
    // here can be published.
    for (int i = 0; i < pending.n; i++) n += pending.data[i].sat && time_tagged(pending.data[i]);
    if (n > 0) {
        n = 0;
        for (int i = 0; i < pending.n; i++) {
            if (pending.data[i].sat && time_tagged(pending.data[i])) raw->obs_data.data[n++] = pending.data[i];
        }
        raw->obs_data.n = n;
    }
    // The satellites stay because the observable messages address entries by position, and the
    // list may not be sent again for each epoch. Clearing the time tag lets the first value of the
    // next epoch set a new one.
    for (int i = 0; i < pending.n; i++) {
        const uint8_t sat = pending.data[i].sat;
        pending.data[i] = satobs_t{};
        pending.data[i].sat = sat;
    }
    // The C/A references belong to the epoch just closed. If they stayed, a relative value
    // arriving before its new reference would be added to an old range or Doppler.
    std::memset(raw->ca_range, 0, sizeof raw->ca_range);
    std::memset(raw->ca_doppler, 0, sizeof raw->ca_doppler);
    trace_log(4, "flushobuf: n=%d\n", n);
    return n > 0 ? RAW_OBS : RAW_NONE;
}

// The time of day `tod` (s) on the day of msg_time (taken as UTC when the
// receiver tags are UTC), within half a day of it; GPS time.
gnsstime_t on_current_day(const rawctrl_t* raw, double tod) {
    gnsstime_t t = raw->msg_time;
    // The tag counts seconds of a UTC day in this case, so the day must be picked on the UTC scale
    // too. The result is converted back at the end.
    if (raw->time_base > 0) t = gnsstime_gps_to_utc(t);
    int week = 0;
    const double tow = gnsstime_to_gpsweek(t, &week);
    const double current = std::fmod(tow, 86400.0);
    // With msg_time at 86390 s of its day and a tag of 5 s, 5 is below 43190, so the tag becomes
    // 86405 and falls on the next day. A tag of 86390 s seen at 10 s becomes -10, on the day
    // before.
    if (tod < current - 43200.0) tod += 86400.0;
    else if (tod > current + 43200.0) tod -= 86400.0;
    // tow - current is the start of the day within the week. Near a week boundary the sum can be
    // negative or exceed 604800, which carries the time into the neighbouring week.
    t = gnsstime_from_gpsweek(week, tow - current + tod);
    return raw->time_base > 0 ? gnsstime_utc_to_gps(t) : t;
}

// A new receiver time closes the epoch before it. The staged entries carry their own time tags, so
// changing msg_time ahead of the flush does not alter the times that are published.
int decode_RT(rawctrl_t* raw) {
    if (!at_least(raw, 10)) return RAW_ERROR;
    // Stored even while the date is unknown, because RD needs this time of day to build the first
    // full time.
    raw->day_ms = static_cast<int32_t>(le_u4(body(raw)));
    if (raw_time_unset(raw)) return RAW_NONE;
    raw->msg_time = on_current_day(raw, raw->day_ms * 0.001);
    char text[64];
    gnsstime_text(raw->msg_time, text, 3);
    trace_log(3, "decode_RT: time=%s\n", text);
    label_more(raw, " %s", text);
    return flushobuf(raw);
}

// Closes the epoch if its time of day equals that of the last RT. On a mismatch the staged values
// and day_ms are left alone.
int decode_ET(rawctrl_t* raw) {
    if (!at_least(raw, 10)) return RAW_ERROR;
    const int tod = static_cast<int>(le_u4(body(raw)));
    if (tod != raw->day_ms) {
        trace_log(2, "javad ET inconsistent tod: tod=%d %d\n", tod, raw->day_ms);
        return RAW_ERROR;
    }
    // A negative day_ms marks the time between epochs. Observables and tracking times are then
    // ignored, and RD sets no time, until the next RT.
    raw->day_ms = -1;
    return flushobuf(raw);
}

int decode_RD(rawctrl_t* raw) {
    if (!at_least(raw, 11)) return RAW_ERROR;
    const uint8_t* p = raw->msg_buf;
    const double year = le_u2(p + 5), month = p[7], day = p[8];
    // Kept even if no RT has come yet, since on_current_day uses it for later time tags. Values
    // above zero are treated as UTC, zero as GPS time.
    raw->time_base = p[9];
    label_more(raw, " %04.0f/%02.0f/%02.0f base=%d", year, month, day, raw->time_base);
    if (raw->day_ms < 0) {
        trace_log(2, "javad RD lack of preceding RT\n");
        return RAW_NONE;
    }
    // The date is joined with the time of day of the preceding RT, so the two messages must arrive
    // in that order. This is also how msg_time gets its first value in this decoder.
    gnsstime_t t = gnsstime_add(gnsstime_from_calendar({year, month, day, 0, 0, 0}), raw->day_ms * 0.001);
    raw->msg_time = raw->time_base > 0 ? gnsstime_utc_to_gps(t) : t;
    return RAW_NONE;
}

// Satellite of a satellite-list index; GLONASS entries wait for their slot.
int list_satellite(int index, int8_t* freq) {
    *freq = NOT_GLONASS;
    if (index >= 1 && index <= 37) return sat_from_system(SYS_GPS, index);
    if (index >= 38 && index <= 70) {
        *freq = static_cast<int8_t>(index - 45);
        return 0;
    }
    if (index >= 71 && index <= 119) return sat_from_system(SYS_GAL, index - 70);
    if (index >= 120 && index <= 142) return sat_from_system(SYS_SBS, index);
    if (index >= 193 && index <= 197) return sat_from_system(SYS_QZS, index);
    if (index >= 211 && index <= 240) return sat_from_system(SYS_CMP, index - 210);
    if (index >= 241 && index <= 247) return sat_from_system(SYS_IRN, index - 240);
    return 0;
}

// Starts a new list. The order of its entries is the order of the values in the observable and TC
// messages that follow. Staged values are overwritten here, so the RT that publishes them has to
// come first.
int decode_SI(rawctrl_t* raw) {
    // One byte per satellite, without the checksum. The frame search refuses an empty body, so the
    // count can't be negative. A message of 18 bytes lists 18 - 5 - 1 = 12 satellites.
    const int count = body_len(raw) - 1;
    label_more(raw, " nsat=%2d", count);
    obsset_t& pending = raw->obs_pending;
    pending.n = count < RAW_MAX_OBS ? count : RAW_MAX_OBS;
    for (int i = 0; i < pending.n; i++) {
        satobs_t& e = pending.data[i];
        e = satobs_t{};
        e.time = raw->msg_time;
        e.sat = static_cast<uint8_t>(list_satellite(body(raw)[i], &raw->freq_num[i]));
    }
    return RAW_NONE;
}

// Gives slots to the GLONASS entries that the preceding SI left open. With list indices 5, 46, 38
// and slots 3, 8, the GPS entry is passed over, the second entry gets slot 3 and the third slot 8.
int decode_NN(rawctrl_t* raw) {
    const int count = body_len(raw) - 1;
    int k = 0;
    obsset_t& pending = raw->obs_pending;
    for (int i = 0; i < pending.n && k < count; i++) {
        // k advances only for an entry that takes a slot, because the message holds no byte for
        // satellites of other systems.
        if (pending.data[i].sat || raw->freq_num[i] == NOT_GLONASS) continue;
        pending.data[i].sat = static_cast<uint8_t>(sat_from_system(SYS_GLO, body(raw)[k++]));
    }
    return RAW_NONE;
}

// ---- observables -------------------------------------------------------------

// Frequency number (1..3 kept) and code of a signal character of a system;
// false for a signal that is not kept.
bool signal_of(int sys, char s, int* freq, uint8_t* code) {
    struct row {
        int sys;
        char s;
        int freq;
        uint8_t code;
    };
    static const row TABLE[] = {
        {SYS_GPS, 'C', 1, CODE_L1C}, {SYS_GPS, '1', 1, CODE_L1W}, {SYS_GPS, '2', 2, CODE_L2W},
        {SYS_GPS, '3', 2, CODE_L2X}, {SYS_GPS, '5', 3, CODE_L5X}, {SYS_GPS, 'l', 1, CODE_L1X},
        {SYS_QZS, 'C', 1, CODE_L1C}, {SYS_QZS, '1', 1, CODE_L1Z}, {SYS_QZS, '3', 2, CODE_L2X},
        {SYS_QZS, '5', 3, CODE_L5X}, {SYS_QZS, 'l', 1, CODE_L1X}, {SYS_SBS, 'C', 1, CODE_L1C},
        {SYS_SBS, '5', 3, CODE_L5X}, {SYS_GAL, 'C', 1, CODE_L1X}, {SYS_GAL, '2', 2, CODE_L7X},
        {SYS_GAL, '5', 3, CODE_L5X}, {SYS_GLO, 'C', 1, CODE_L1C}, {SYS_GLO, '1', 1, CODE_L1P},
        {SYS_GLO, '2', 2, CODE_L2P}, {SYS_GLO, '3', 2, CODE_L2C}, {SYS_GLO, '5', 3, CODE_L3X},
        {SYS_CMP, 'C', 1, CODE_L2I}, {SYS_CMP, '2', 2, CODE_L7I}, {SYS_CMP, '3', 3, CODE_L6I},
        {SYS_CMP, '5', 3, CODE_L5X}, {SYS_CMP, 'l', 1, CODE_L1X}, {SYS_IRN, '5', 3, CODE_L5X},
    };
    // Both cases of the letter stand for the same signal, so the table needs only the capital.
    if (s == 'c') s = 'C';
    for (const row& r : TABLE) {
        if (r.sys == sys && r.s == s) {
            *freq = r.freq;
            *code = r.code;
            return true;
        }
    }
    return false;
}

// strchr also finds the terminating NUL of its string, hence the separate test for it.
bool valid_signal(char s) { return std::strchr("Cc1235l", s) != nullptr && s != '\0'; }

// Slot of a code: by its frequency, with the receiver options choosing
// which of the signals of one band takes the band's slot; -1 when dropped.
int slot_of(const rawctrl_t* raw, int sys, int freq, uint8_t code) {
    const int slot = freq - 1;
    if (sys == SYS_GPS) {
        // The options are tried in this order, so -GL1W wins if -GL1X is given as well.
        if (slot == 0 && raw_has_option(raw, "-GL1W")) return code == CODE_L1W ? 0 : -1;
        if (slot == 0 && raw_has_option(raw, "-GL1X")) return code == CODE_L1X ? 0 : -1;
        if (slot == 1 && raw_has_option(raw, "-GL2X")) return code == CODE_L2X ? 1 : -1;
        if (code == CODE_L1W) return 3;
        if (code == CODE_L1X) return 5;
        if (code == CODE_L2X) return 4;
    } else if (sys == SYS_GLO) {
        // By default the P signals hold the main GLONASS slots 0 and 1, and the C signals go to 3
        // and 4. Each option reverses the choice for its band and drops the P signal.
        if (slot == 0 && raw_has_option(raw, "-RL1C")) return code == CODE_L1C ? 0 : -1;
        if (slot == 1 && raw_has_option(raw, "-RL2C")) return code == CODE_L2C ? 1 : -1;
        if (code == CODE_L1C) return 3;
        if (code == CODE_L2C) return 4;
    } else if (sys == SYS_QZS) {
        if (slot == 0 && raw_has_option(raw, "-JL1Z")) return code == CODE_L1Z ? 0 : -1;
        if (slot == 0 && raw_has_option(raw, "-JL1X")) return code == CODE_L1X ? 0 : -1;
        if (code == CODE_L1Z) return 3;
        if (code == CODE_L1X) return 4;
    }
    return slot >= 0 && slot <= 2 ? slot : -1;
}

// Carrier frequency (Hz) of a signal: its band (frequency number - 1) and,
// for GLONASS, the entry's frequency number k.
double carrier_frequency(const rawctrl_t* raw, int sat, int sys, int band, uint8_t code, int k) {
    if (sys == SYS_GLO) {
        // Each GLONASS channel has its own carrier in the first two bands. Channel -7 gives 1602 -
        // 3.9375 = 1598.0625 MHz in the first. The third band is the same for all of them.
        if (band == 0) return 1602.0e6 + k * 0.5625e6;
        if (band == 1) return 1246.0e6 + k * 0.4375e6;
        return 1202.025e6;
    }
    if (sys == SYS_CMP) {
        // Tested ahead of the table because this signal shares frequency number 3 with CODE_L6I,
        // whose carrier of 1268.52 MHz is the table entry for that band.
        if (code == CODE_L5X) return 1176.45e6;  // B2a
        static const double BDS[3] = {1561.098e6, 1207.14e6, 1268.52e6};
        return BDS[band];
    }
    // Band 1 of Galileo holds CODE_L7X here, so its carrier is given directly instead of being
    // taken from the wavelength table.
    if (sys == SYS_GAL && band == 1) return 1207.14e6;
    const double lambda = raw->nav_data.lam[sat - 1][band];
    // An unset wavelength yields 0 and avoids a division by zero here. A relative phase computed
    // with that frequency comes out as 0.
    return lambda > 0.0 ? CLIGHT / lambda : 0.0;
}

// Observables: the kind (message character: 'R', 'r', 'P', 'p', 'D', 'E',
// 'F' first, or 'R', 'r', 'P', 'p', 'd', 'E' second) and its value size.
struct observable {
    char kind;
    bool relative;  // the signal character comes first ("1R", "cp", ...)
    int size;
};

// Bytes per satellite. The same letter can differ between the two forms: 'R' is an 8-byte range on
// its own and a 4-byte difference when relative. The length check and the indexing of values both
// rest on this size.
int value_size(char kind, bool relative) {
    if (!relative) {
        switch (kind) {
        case 'R':
        case 'P': return 8;
        case 'r':
        case 'p':
        case 'D': return 4;
        case 'E': return 1;
        case 'F': return 2;
        default: return 0;
        }
    }
    switch (kind) {
    case 'R':
    case 'P':
    case 'p': return 4;
    case 'r':
    case 'd': return 2;
    case 'E': return 1;
    default: return 0;
    }
}

// The value of entry i when present (false for the "missing" marker).
bool read_value(rawctrl_t* raw, const observable& o, char s, int i, double* v) {
    const uint8_t* q = body(raw) + o.size * i;
    if (!o.relative) {
        switch (o.kind) {
        case 'R':
        // greis_r8 turns the receiver's NaN into 0, so one comparison covers both the missing
        // marker and a plain zero.
        case 'P': *v = greis_r8(q); return *v != 0.0;
        case 'r':
            if (le_i4(q) == 0x7FFFFFFF) {
                trace_log(2, "javad r%c value missing: sat=%2d\n", s, raw->obs_pending.data[i].sat);
                return false;
            }
            *v = le_i4(q);
            return true;
        case 'p': *v = le_u4(q); return le_u4(q) != 0xFFFFFFFFu;
        case 'D': *v = le_i4(q); return le_i4(q) != 0x7FFFFFFF;
        case 'E': *v = q[0]; return q[0] != 255;
        case 'F': *v = le_u2(q); return le_u2(q) != 0xFFFF;
        default: return false;
        }
    }
    switch (o.kind) {
    case 'R':
    case 'P': *v = greis_r4(q); return *v != 0.0;
    case 'r':
    case 'd': *v = le_i2(q); return le_i2(q) != 0x7FFF;
    case 'p': *v = le_i4(q); return le_i4(q) != 0x7FFFFFFF;
    case 'E': *v = q[0]; return q[0] != 255;
    default: return false;
    }
}

// Range of a "r" value: its scale and offset by system (s).
double range_time(int sys, double v) {
    switch (sys) {
    case SYS_GPS:
    case SYS_GLO: return v * 1e-11 + 0.075;
    case SYS_SBS: return v * 1e-11 + 0.125;
    case SYS_GAL: return v * 2e-11 + 0.085;
    case SYS_QZS: return v * 2e-11 + 0.125;
    default: return v * 2e-11 + 0.105;  // BeiDou, NavIC
    }
}

int decode_observable(rawctrl_t* raw, const observable& o, char s) {
    // Values have a meaning only between an RT, which gives the time, and the end of the epoch,
    // and only with a list from SI to say whose they are.
    if (!valid_signal(s) || raw->day_ms < 0 || raw->obs_pending.n == 0) return RAW_NONE;
    const int n = raw->obs_pending.n;
    // Values carry no satellite of their own, so a length that disagrees with the list means that
    // positions can't be trusted and the whole message is refused. Twelve 8-byte ranges need 96
    // bytes, which makes a message of 102.
    if (body_len(raw) - 1 != n * o.size) {
        trace_log(2, "javad %2.2s length error: n=%d len=%d\n", reinterpret_cast<const char*>(raw->msg_buf),
                  n, raw->msg_len);
        return RAW_ERROR;
    }
    const bool ca = s == 'C' || s == 'c';
    for (int i = 0; i < n; i++) {
        double v = 0.0;
        if (!read_value(raw, o, s, i, &v)) continue;
        satobs_t& e = raw->obs_pending.data[i];
        if (!e.sat) continue;
        const int sys = sat_to_system(e.sat, nullptr);
        int freq = 0;
        uint8_t code = 0;
        if (!signal_of(sys, s, &freq, &code)) continue;
        const int slot = slot_of(raw, sys, freq, code);
        if (slot < 0) continue;
        // The first value of an epoch stamps the entry with the current time. Later ones must
        // agree within half a millisecond, which keeps values of two epochs from being mixed in
        // one entry.
        if (!time_tagged(e)) {
            e.time = raw->msg_time;
        } else if (std::fabs(gnsstime_diff(e.time, raw->msg_time)) > 0.5e-3) {
            char t1[64], t2[64];
            trace_log(2, "time inconsistent: time=%s %s sat=%2d\n", gnsstime_text(e.time, t1, 3),
                      gnsstime_text(raw->msg_time, t2, 3), e.sat);
            continue;
        }
        double& range = raw->ca_range[e.sat - 1];
        double& doppler = raw->ca_doppler[e.sat - 1];
        // The band comes from the frequency number and not from the slot, because extra signals
        // sit in slots 3 to 5 while still using a carrier of one of the three bands.
        const double f = carrier_frequency(raw, e.sat, sys, freq - 1, code, raw->freq_num[i]);
        if (o.relative) {
            // Relative to the C/A range or Doppler of the same satellite.
            if ((o.kind == 'd' ? doppler : range) == 0.0 && o.kind != 'E') continue;
            switch (o.kind) {
            case 'R': e.P[slot] = v * CLIGHT + range; break;
            // A 16-bit count of 1e-11 s around an offset of 2e-7 s. A value of 1000 gives 2.1e-7
            // s, so about 62.96 m is added to the C/A range.
            case 'r': e.P[slot] = (v * 1e-11 + 2e-7) * CLIGHT + range; break;
            // The value is a time difference in seconds. Added to the travel time of the C/A range
            // and multiplied by the carrier, it gives the phase in cycles.
            case 'P': e.L[slot] = f * (range / CLIGHT + v); break;
            // The same sum as for 'P', with the difference sent as an integer in steps of 2 to the
            // power -40 seconds.
            case 'p': e.L[slot] = f * (v * std::ldexp(1.0, -40) + range / CLIGHT); break;
            case 'd': {
                const double f1 = carrier_frequency(raw, e.sat, sys, 0, CODE_L1C, raw->freq_num[i]);
                // The difference is in units of 1e-4 Hz at the first band and has the opposite
                // sign to the stored Doppler, hence the subtraction. A C/A Doppler of 1000 Hz and
                // a value of 500 give 999.95 Hz, which f / f1 then scales to the carrier of this
                // signal.
                e.D[slot] = static_cast<float>(f * (doppler * 1e4 - v) / f1 * 1e-4);
                break;
            }
            default: e.snr[slot] = static_cast<uint8_t>(v); break;  // 'E': 0.25 dB-Hz
            }
        } else {
            switch (o.kind) {
            case 'R':
            case 'r':
                e.P[slot] = (o.kind == 'R' ? v : range_time(sys, v)) * CLIGHT;
                // Kept for the relative messages of the same epoch, whatever slot the range itself
                // went to.
                if (ca) range = e.P[slot];
                break;
            case 'P': e.L[slot] = v; break;
            // Sent in steps of 1/1024 cycle.
            case 'p': e.L[slot] = v / 1024.0; break;
            case 'D':
                // The sign is turned here, and the reference is saved after the turn. The relative
                // 'd' case depends on that.
                e.D[slot] = static_cast<float>(-v * 1e-4);
                if (ca) doppler = e.D[slot];
                break;
            case 'E': {
                // Stored in quarter dB-Hz: 45 becomes 180. From 64 upwards the product no longer
                // fits in a byte and is held at 255.
                const double snr = std::floor(v * 4.0 + 0.5);
                e.snr[slot] = static_cast<uint8_t>(snr > 255.0 ? 255.0 : snr);
                break;
            }
            // Leaves before the code is assigned, so an 'F' message can stamp an entry with the
            // time but never claims a slot for a signal.
            default: continue;  // 'F': the time tag only
            }
        }
        e.code[slot] = code;
    }
    return RAW_NONE;
}

// Reports a slip when the continuous tracking time of a satellite falls or is zero. lock_time is
// not cleared with the epoch, so the comparison reaches back to the last value received for that
// satellite.
int decode_TC(rawctrl_t* raw) {
    if (raw->day_ms < 0 || raw->obs_pending.n == 0) return RAW_NONE;
    const int n = raw->obs_pending.n;
    if (body_len(raw) - 1 != 2 * n) {
        trace_log(2, "javad TC length error: n=%d len=%d\n", n, raw->msg_len);
        return RAW_ERROR;
    }
    for (int i = 0; i < n; i++) {
        const int tt = le_u2(body(raw) + 2 * i);
        satobs_t& e = raw->obs_pending.data[i];
        // A missing value leaves the stored time as it was, so a restart of tracking during the
        // gap still shows as a drop afterwards.
        if (tt == 0xFFFF || !e.sat) continue;
        double& stored = raw->lock_time[e.sat - 1][0];
        // With 120 stored, 121 passes and becomes the new value, while 3 marks a slip. An equal
        // value is no slip, since the counter may not have advanced between two epochs.
        if (tt == 0 || tt < stored) {
            if (trace_enabled(3)) {
                char text[64];
                trace_log(3, "decode_TC: loss-of-lock detected: t=%s sat=%2d tt=%6d->%6d\n",
                          gnsstime_text(raw->msg_time, text, 3), e.sat, static_cast<int>(stored), tt);
            }
            e.lli[0] |= LLI_SLIP;
        }
        stored = tt;
    }
    return RAW_NONE;
}

// ---- ephemerides and parameters ------------------------------------------------

// A week corrected by one so that toe lies within half a week of msg_time.
int week_near_message(const rawctrl_t* raw, int week, double toe) {
    if (raw_time_unset(raw)) return week;
    const double dt = gnsstime_diff(gnsstime_from_gpsweek(week, toe), raw->msg_time);
    if (dt > 302400.0) return week - 1;
    if (dt < -302400.0) return week + 1;
    return week;
}

// Reads the part common to all systems first, then the fields and week rules of each one. min_len
// has to cover the highest byte that the branch of the system reads, as the branches test no
// length themselves.
int decode_eph(rawctrl_t* raw, int sys, int min_len) {
    if (!at_least(raw, min_len)) return RAW_ERROR;
    const uint8_t* p = raw->msg_buf;
    const int prn = p[5];
    trace_log(4, "decode_eph: sys=%2d prn=%3d\n", sys, prn);
    kepleph_t eph{};
    eph.sat = sat_from_system(sys, prn);
    if (!eph.sat) {
        trace_log(2, "javad ephemeris satellite error: sys=%d prn=%d\n", sys, prn);
        return RAW_ERROR;
    }
    const double tot = le_u4(p + 6);
    const int flags = p[10];
    eph.iodc = le_i2(p + 11);
    const double toc = le_i4(p + 13);
    eph.ura = le_i1(p + 17);
    eph.health = p[18];
    int week = le_i2(p + 19);
    eph.tgd[0] = greis_r4(p + 21);
    eph.af2 = greis_r4(p + 25);
    eph.af1 = greis_r4(p + 29);
    eph.af0 = greis_r4(p + 33);
    eph.toe_sow = le_i4(p + 37);
    eph.iode = le_i2(p + 41);
    const double sqrt_a = greis_r8(p + 43);
    eph.a = sqrt_a * sqrt_a;
    eph.ecc = greis_r8(p + 51);
    eph.m0 = greis_r8(p + 59);
    eph.omega0 = greis_r8(p + 67);
    eph.i0 = greis_r8(p + 75);
    eph.omega = greis_r8(p + 83);
    eph.delta_n = greis_r4(p + 91) * SC2RAD;
    eph.omega_dot = greis_r4(p + 95) * SC2RAD;
    eph.idot = greis_r4(p + 99) * SC2RAD;
    eph.crc = greis_r4(p + 103);
    eph.crs = greis_r4(p + 107);
    eph.cuc = greis_r4(p + 111);
    eph.cus = greis_r4(p + 115);
    eph.cic = greis_r4(p + 119);
    eph.cis = greis_r4(p + 123);

    if (sys == SYS_GPS || sys == SYS_QZS || sys == SYS_IRN) {
        eph.flag = (flags >> 1) & 1;
        eph.code = (flags >> 2) & 3;
        eph.fit = sys == SYS_QZS ? qzss_fit_from_rinex(flags & 1) : (flags & 1 ? 0.0 : 4.0);
        // Only the low ten bits of the week are used. resolve_gps_week restores the full number,
        // and the comparison with msg_time then corrects a week that is off by one around the
        // rollover.
        week = week_near_message(raw, resolve_gps_week(week & 0x3FF), eph.toe_sow);
    } else if (sys == SYS_GAL) {
        // Galileo sends its two group delays here, and the first one replaces the value taken from
        // the common part.
        eph.tgd[0] = greis_r4(p + 127);
        eph.tgd[1] = greis_r4(p + 131);
        const int type = p[148];
        // 513 has bits 0 and 9 set, 258 has bits 1 and 8. They are the RINEX data source words for
        // I/NAV and F/NAV.
        eph.code = type == 0 ? 513 : type == 1 ? 258 : 0;
        const bool fnav_only = raw_has_option(raw, "-GALFNAV");
        // With both options given, -GALFNAV takes effect. A message of the unwanted type ends as
        // RAW_NONE because it is intact and merely not asked for.
        const bool inav_only = !fnav_only && raw_has_option(raw, "-GALINAV");
        if ((fnav_only && type != 1) || (inav_only && type != 0)) return RAW_NONE;
        // Galileo week 0 is GPS week 1024, so the sum is a GPS week that can be compared with
        // msg_time.
        week = week_near_message(raw, week + 1024, eph.toe_sow);
    } else if (sys == SYS_CMP) {
        eph.tgd[1] = greis_r4(p + 127);
        const int type = p[131];
        eph.code = type == 0 ? 1 : type == 1 ? 3 : type == 2 ? 5 : 0;
    } else {
        return RAW_NONE;
    }
    eph.week = week;
    if (sys == SYS_CMP) {
        // For BeiDou the week and toe_sow stay in BeiDou time, while toe and toc are converted so
        // that they can be compared with the GPS times used elsewhere.
        eph.toe = gnsstime_bds_to_gps(gnsstime_from_bdsweek(week, eph.toe_sow));
        eph.toc = gnsstime_bds_to_gps(gnsstime_from_bdsweek(week, toc));
    } else {
        eph.toe = gnsstime_from_gpsweek(week, eph.toe_sow);
        eph.toc = gnsstime_from_gpsweek(week, toc);
    }
    // Transmission time: its second of week within half a week of toe.
    int toe_week = 0;
    const double toe_tow = gnsstime_to_gpsweek(eph.toe, &toe_week);
    // With toe at second 0 and a transmission at second 603000, the limit of 302400 is passed and
    // ttr becomes -1800, half an hour before the week of toe begins.
    double ttr = tot;
    if (ttr < toe_tow - 302400.0) ttr += 604800.0;
    else if (ttr > toe_tow + 302400.0) ttr -= 604800.0;
    eph.ttr = gnsstime_from_gpsweek(toe_week, ttr);
    label_more(raw, " prn=%3d iode=%3d iodc=%3d toes=%6.0f", prn, eph.iode, eph.iodc, eph.toe_sow);

    const kepleph_t* stored = raw_stored_eph(raw, eph.sat);
    // Both issue numbers and the reference time must match the stored set for the new one to count
    // as a repeat.
    const bool unchanged = gnsstime_diff(stored->toe, eph.toe) == 0.0 && stored->iode == eph.iode &&
                           stored->iodc == eph.iodc;
    return raw_store_eph(raw, eph, unchanged);
}

int decode_NE(rawctrl_t* raw) {
    if (!at_least(raw, 85)) return RAW_ERROR;
    const uint8_t* p = raw->msg_buf;
    const int slot = p[5];
    gloeph_t geph{};
    geph.sat = sat_from_system(SYS_GLO, slot);
    if (!geph.sat) {
        trace_log(2, "javad NE satellite error: prn=%d\n", slot);
        return RAW_NONE;
    }
    // The message gives only times of day, which can't be placed on a date until the receiver time
    // is known.
    if (raw_time_unset(raw)) return RAW_NONE;
    geph.frq = le_i1(p + 6);
    const int tk = le_i4(p + 9), tb = le_i4(p + 13);
    geph.health = p[17] & 7;
    geph.age = p[18];
    for (int i = 0; i < 3; i++) {
        // Kilometres become metres, and likewise for the velocities and accelerations below.
        geph.pos[i] = greis_r8(p + 20 + 8 * i) * 1e3;
        geph.vel[i] = greis_r4(p + 44 + 4 * i) * 1e3;
        geph.acc[i] = greis_r4(p + 56 + 4 * i) * 1e3;
    }
    geph.taun = greis_r4(p + 76);
    geph.gamn = greis_r4(p + 80);
    // These two fields end at byte 88, beyond the 85 bytes required above, so a shorter message
    // keeps them at zero.
    if (raw->msg_len >= 93) {
        geph.dtaun = greis_r4(p + 84);
        geph.ura = p[88];
    }
    // The issue number is the count of quarter hours in the day: a tb of 36900 s gives 41.
    geph.iode = (tb / 900) & 0x7F;
    geph.toe = navframe::glonass_day_time(raw->msg_time, tb);
    geph.tof = navframe::glonass_day_time(raw->msg_time, tk);
    const double tt = gnsstime_diff(geph.toe, raw->msg_time);
    // Rejects a reference time more than an hour from the receiver time before it can replace a
    // stored set.
    if (std::fabs(tt) > 3600.0) {
        trace_log(3, "javad NE illegal toe: prn=%2d tt=%6.0f\n", slot, tt);
        return RAW_NONE;
    }
    const gloeph_t* stored = raw_stored_geph(raw, geph.sat);
    // A stored toe of zero means that there is nothing to compare with yet, so the first ephemeris
    // of a slot sets its frequency number.
    if (stored->toe.time != 0 && stored->frq != geph.frq) {
        trace_log(2, "javad NE illegal freq change: prn=%2d frq=%2d->%2d\n", slot, stored->frq, geph.frq);
        return RAW_ERROR;
    }
    // Health is compared as well, so that a satellite turning unhealthy within the same reference
    // interval does not pass as a repeat.
    const bool unchanged =
        std::fabs(gnsstime_diff(geph.toe, stored->toe)) < 1.0 && geph.health == stored->health;
    return raw_store_geph(raw, geph, unchanged);
}

int decode_WE(rawctrl_t* raw) {
    if (!at_least(raw, 76)) return RAW_ERROR;  // week at bytes 73-74
    const uint8_t* p = raw->msg_buf;
    const int prn = p[5];
    const int sat = sat_from_system(SYS_SBS, prn);
    if (!sat) {
        trace_log(2, "javad WE satellite error: prn=%d\n", prn);
        return RAW_ERROR;
    }
    sbaseph_t seph{};
    seph.sat = sat;
    seph.ura = p[8];
    const double tod = le_u4(p + 9);
    for (int i = 0; i < 3; i++) {
        seph.pos[i] = greis_r8(p + 13 + 8 * i);
        seph.vel[i] = greis_r4(p + 37 + 4 * i);
        seph.acc[i] = greis_r4(p + 49 + 4 * i);
    }
    seph.af0 = greis_r4(p + 61);
    seph.af1 = greis_r4(p + 65);
    const int week = resolve_gps_week(le_u2(p + 73) & 0x3FF);
    // The transmission time has a full week and second, so it is built first and gives t0, sent as
    // a time of day, its date.
    seph.tof = gnsstime_from_gpsweek(week, le_u4(p + 69));
    const double tow = gnsstime_to_gpsweek(seph.tof, nullptr);
    const double current = std::fmod(tow, 86400.0);
    double t = tod;
    // If tof falls at 10 s of its day and t0 is sent as 86380, t becomes -20 and t0 lies 30 s
    // before tof, on the previous day.
    if (t < current - 43200.0) t += 86400.0;
    else if (t > current + 43200.0) t -= 86400.0;
    seph.t0 = gnsstime_add(seph.tof, t - current);
    return raw_store_seph(raw, seph);
}

int decode_UO(rawctrl_t* raw) {
    if (!at_least(raw, 29)) return RAW_ERROR;
    const uint8_t* p = raw->msg_buf;
    double* utc = raw->nav_data.utc_gps;
    utc[0] = greis_r8(p + 5);
    utc[1] = greis_r4(p + 13);
    utc[2] = le_u4(p + 17);
    utc[3] = resolve_gps_week(le_u2(p + 21) & 0x3FF);
    raw->nav_data.leaps = le_i1(p + 23);
    return RAW_IONUTC;
}

int decode_IO(rawctrl_t* raw) {
    if (!at_least(raw, 44)) return RAW_ERROR;
    // The coefficients begin six bytes into the body. Eight floats from byte 11 end at byte 42,
    // and the checksum at byte 43 explains the required length of 44.
    for (int i = 0; i < 8; i++) raw->nav_data.ion_gps[i] = greis_r4(raw->msg_buf + 11 + 4 * i);
    return RAW_IONUTC;
}

// ---- raw navigation data ------------------------------------------------------

// Ten 32-bit words (little-endian) of a GPS/QZSS subframe, the 24 data bits
// in bits 6-29 of each.
int decode_l1nav(rawctrl_t* raw, int sat, const uint8_t* words) {
    uint32_t data[10];
    // The six parity bits at the bottom of each word are dropped.
    for (int i = 0; i < 10; i++) data[i] = (le_u4(words + 4 * i) >> 6) & 0xFFFFFF;
    // The second word ends with the subframe id and two more bits, so the id is found after a
    // shift by two.
    const int id = static_cast<int>((data[1] >> 2) & 7);
    if (id < 1 || id > 5) {
        trace_log(2, "navigation subframe format error: id=%d\n", id);
        return RAW_NONE;
    }
    uint8_t* sub = raw_lnav_subframe(raw, sat, id);
    raw_pack_lnav_words(data, sub);
    // Subframes 1 and 2 are just stored for the satellite. The ephemeris is tried when the third
    // arrives, because it is spread over all three.
    if (id == 3) return decode_ephem(raw, sat);
    if (id != 4) return RAW_NONE;
    double ion[8] = {}, utc[4] = {};
    int leaps = 0;
    decodefrm(sub, nullptr, nullptr, ion, utc, &leaps);
    double ion_norm = 0.0, utc_norm = 0.0;
    for (double v : ion) ion_norm += v * v;
    for (double v : utc) utc_norm += v * v;
    // Subframe 4 has many pages, and the arrays stay zero unless this one carried the parameters.
    // The receiver time is required as well, because the week in the page is truncated and has to
    // be expanded.
    if (ion_norm == 0.0 || utc_norm == 0.0 || raw_time_unset(raw)) return RAW_NONE;
    const int sys = sat_to_system(sat, nullptr);
    if (sys != SYS_GPS && sys != SYS_QZS) return RAW_NONE;
    raw_expand_utc_week(raw, utc);
    std::memcpy(sys == SYS_GPS ? raw->nav_data.ion_gps : raw->nav_data.ion_qzs, ion, sizeof ion);
    std::memcpy(sys == SYS_GPS ? raw->nav_data.utc_gps : raw->nav_data.utc_qzs, utc, sizeof utc);
    raw->nav_data.leaps = leaps;
    return RAW_IONUTC;
}

constexpr int ND_RECORD_BYTES = 42;  // PRN, a byte, ten words

int decode_nD(rawctrl_t* raw, int sys) {
    const int size = raw->msg_len > 5 ? raw->msg_buf[5] : 0;
    // Two bytes of the body are not records: the record size in front and the checksum at the end.
    // Three records of 42 bytes make a body of 128, and (128 - 2) / 42 = 3.
    const int count = size > 0 ? (body_len(raw) - 2) / size : 0;
    if (size < ND_RECORD_BYTES || count <= 0) {
        trace_log(2, "javad nD length error: sys=%d len=%d\n", sys, raw->msg_len);
        return RAW_ERROR;
    }
    int result = RAW_NONE;
    for (int i = 0; i < count; i++) {
        // Steps by the size given in the message, so records longer than the 42 bytes used here
        // are read correctly and their extra bytes skipped.
        const uint8_t* r = raw->msg_buf + 6 + size * i;
        const int sat = sat_from_system(sys, r[0]);
        if (!sat) {
            trace_log(2, "javad nD satellite error: sys=%d prn=%d\n", sys, r[0]);
            result = RAW_NONE;
            continue;
        }
        result = decode_l1nav(raw, sat, r + 2);
    }
    return result;
}

int decode_nd(rawctrl_t* raw, int sys) {
    if (!at_least(raw, 13)) return RAW_ERROR;
    const uint8_t* p = raw->msg_buf;
    const int prn = p[5], type = p[10], words = p[11];
    // L1 data needs a full subframe of ten words. For the other two types two words are enough,
    // since the header fields shown below end at bit 38. Unknown types need none and pass through.
    const int need = type == 0 ? 10 : type == 1 || type == 2 ? 2 : 0;
    if (raw->msg_len != 4 * words + 13 || words < need) {
        trace_log(2, "javad nd length error: sys=%d len=%d\n", sys, raw->msg_len);
        return RAW_ERROR;
    }
    const int sat = sat_from_system(sys, prn);
    if (!sat) {
        trace_log(2, "javad nd satellite error: sys=%d prn=%d\n", sys, prn);
        return RAW_NONE;
    }
    if (type == 0) return decode_l1nav(raw, sat, p + 12);
    if (type == 1 || type == 2) {
        uint8_t bits[8];
        for (int i = 0; i < 2; i++) {
            const uint32_t w = le_u4(p + 12 + 4 * i);
            // read_bits_u counts from the top bit of the first byte, so each word is laid out with
            // its highest byte first: 0x8B012345 becomes 8B 01 23 45.
            for (int b = 0; b < 4; b++) bits[4 * i + b] = static_cast<uint8_t>(w >> (24 - 8 * b));
        }
        const char* name = type == 1 ? "L2" : "L5";
        const int preamble = static_cast<int>(read_bits_u(bits, 0, 8));
        // 139 is 0x8B, the fixed pattern at the start of a CNAV message. These messages are traced
        // after the check, and nothing from them is stored.
        if (preamble != 139) {
            trace_log(2, "javad *d sat=%2d %s CNAV preamble error preamb=%02X\n", sat, name, preamble);
            return RAW_ERROR;
        }
        trace_log(3, "%sCNAV: sat=%2d prn=%2d msgid=%2d tow=%6d alert=%d\n", name, sat,
                  static_cast<int>(read_bits_u(bits, 8, 6)), static_cast<int>(read_bits_u(bits, 14, 6)),
                  static_cast<int>(read_bits_u(bits, 20, 17)), static_cast<int>(read_bits_u(bits, 37, 1)));
        return RAW_NONE;
    }
    if (type == 3) trace_log(3, "javad *d len=%2d sat=%2d L1C CNAV2 not supported\n", raw->msg_len, sat);
    return RAW_NONE;
}

int decode_lD(rawctrl_t* raw) {
    if (!at_least(raw, 14)) return RAW_ERROR;
    const uint8_t* p = raw->msg_buf;
    const int slot = p[5], freq = le_i1(p + 6), type = p[11], count = p[12];
    if (type != 0) {
        trace_log(3, "javad lD type not supported: type=%d\n", type);
        return RAW_NONE;
    }
    if (raw->msg_len != 4 * count + 14 || count < 4) {
        trace_log(2, "javad lD length error: len=%d\n", raw->msg_len);
        return RAW_ERROR;
    }
    const int sat = sat_from_system(SYS_GLO, slot);
    if (!sat) {
        trace_log(2, "javad lD satellite error: prn=%d\n", slot);
        return RAW_NONE;
    }
    uint32_t w[4];
    for (int i = 0; i < 4; i++) w[i] = le_u4(p + 13 + 4 * i);
    // The string number sits in the top bits of the first word, below one idle bit. Zero names no
    // string and would make the offset into frame_buf negative.
    const int m = static_cast<int>((w[0] >> 20) & 0xF);
    if (m == 0) return RAW_NONE;
    uint8_t* fb = raw->frame_buf[sat - 1];
    uint8_t* str = fb + RAW_GLO_STRING_BYTES * (m - 1);
    std::memset(str, 0, RAW_GLO_STRING_BYTES);
    // Three words carry 25 bits each and the fourth adds two, which gives the 77 information bits
    // of a GLONASS string without its check bits.
    for (int i = 0; i < 3; i++) write_bits_u(str, 25 * i, 25, w[i] & 0x1FFFFFF);
    write_bits_u(str, 75, 2, (w[3] >> 23) & 3);
    // The ephemeris is spread over strings 1 to 4, so decoding is tried when the fourth has been
    // stored.
    if (m != 4) return RAW_NONE;
    gloeph_t geph{};
    geph.tof = raw->msg_time;
    if (!decode_glostr(fb, &geph)) return RAW_NONE;
    // The strings name their own slot. A difference from the slot in the message means that the
    // data does not belong to this satellite.
    if (geph.sat != sat) {
        trace_log(2, "javad lD satellite mismatch: sat=%2d %2d\n", sat, geph.sat);
        return RAW_ERROR;
    }
    geph.frq = freq;
    return raw_store_geph(raw, geph, raw_stored_geph(raw, sat)->iode == geph.iode);
}

int decode_WD(rawctrl_t* raw) {
    if (!at_least(raw, 45)) return RAW_ERROR;
    const uint8_t* p = raw->msg_buf;
    const int prn = p[5];
    if (!((prn >= MIN_PRN_SBS && prn <= MAX_PRN_SBS) || (prn >= MIN_PRN_QZS && prn <= MAX_PRN_QZS))) {
        trace_log(2, "javad WD satellite error: prn=%d\n", prn);
        return RAW_NONE;
    }
    uint8_t bits[SBAS_MSG_BYTES];
    std::memcpy(bits, p + 12, SBAS_MSG_BYTES - 1);
    bits[SBAS_MSG_BYTES - 1] = p[40];
    return raw_sbas_message(raw, prn, le_u4(p + 6), bits);
}

bool id_is(const uint8_t* p, const char* id) { return p[0] == id[0] && p[1] == id[1]; }

bool id_in(const uint8_t* p, std::initializer_list<const char*> ids) {
    for (const char* id : ids) {
        if (id_is(p, id)) return true;
    }
    return false;
}

// Rotates the sum left by two bits before adding each byte with exclusive or, then rotates once
// more at the end. For the first two bytes "~~" it goes from 0x7E through 0xF9 to 0x87. The last
// byte of the message is the expected result and is left out of the sum.
bool checksum_ok(const rawctrl_t* raw) {
    uint8_t c = 0;
    for (int i = 0; i < raw->msg_len - 1; i++) c = static_cast<uint8_t>(((c << 2) | (c >> 6)) ^ raw->msg_buf[i]);
    c = static_cast<uint8_t>((c << 2) | (c >> 6));
    return c == raw->msg_buf[raw->msg_len - 1];
}

int decode_javad(rawctrl_t* raw, bool* rejected) {
    const uint8_t* p = raw->msg_buf;
    const char* id = reinterpret_cast<const char*>(p);
    trace_log(3, "decode_javad: type=%2.2s len=%3d\n", id, raw->msg_len);
    *rejected = !checksum_ok(raw);
    // Only a bad checksum asks for a rescan. Errors reported by the decoders below concern a
    // message whose frame was intact, so its bytes are not searched again.
    if (*rejected) {
        trace_log(2, "javad %2.2s checksum error: len=%d\n", id, raw->msg_len);
        return RAW_ERROR;
    }
    // Must come before the decoders run, because label_more appends to this text.
    raw_label(raw, "JAVAD %2.2s (%4d)", id, raw->msg_len);
    if (id_is(p, "~~")) return decode_RT(raw);
    if (id_is(p, "::")) return raw_has_option(raw, "-NOET") ? decode_ET(raw) : RAW_NONE;
    if (id_is(p, "RD")) return decode_RD(raw);
    if (id_is(p, "SI")) return decode_SI(raw);
    if (id_is(p, "NN")) return decode_NN(raw);
    if (id_in(p, {"GA", "NA", "EA", "WA", "QA", "CA", "IA"})) {
        trace_log(3, "javad %2.2s not supported\n", id);
        return RAW_NONE;
    }
    if (id_is(p, "GE")) return decode_eph(raw, SYS_GPS, 128);
    if (id_is(p, "QE")) return decode_eph(raw, SYS_QZS, 128);
    if (id_is(p, "EN")) return decode_eph(raw, SYS_GAL, 150);
    if (id_is(p, "CN")) return decode_eph(raw, SYS_CMP, 133);
    if (id_is(p, "IE")) return decode_eph(raw, SYS_IRN, 129);
    if (id_is(p, "NE")) return decode_NE(raw);
    if (id_is(p, "WE")) return decode_WE(raw);
    if (id_is(p, "UO")) return decode_UO(raw);
    if (id_in(p, {"NU", "EU", "WU", "QU"})) return RAW_NONE;
    if (id_is(p, "IO")) return decode_IO(raw);
    if (id_is(p, "GD")) return decode_nD(raw, SYS_GPS);
    if (id_is(p, "QD")) return decode_nD(raw, SYS_QZS);
    if (id_is(p, "gd")) return decode_nd(raw, SYS_GPS);
    if (id_is(p, "qd")) return decode_nd(raw, SYS_QZS);
    if (id_in(p, {"ED", "cd", "id", "LD"})) return RAW_NONE;
    if (id_is(p, "lD")) return decode_lD(raw);
    if (id_is(p, "WD")) return decode_WD(raw);
    if (id_is(p, "TC")) return decode_TC(raw);
    // Has to follow the exact ids, since RD, EN and others also begin with one of these letters.
    // An id such as "rd" is caught here as well, and then ends as RAW_NONE because 'd' is no
    // signal character.
    if (std::strchr("RrPpDEF", id[0])) {
        return decode_observable(raw, {id[0], false, value_size(id[0], false)}, id[1]);
    }
    if (std::strchr("RrPpdE", id[1])) {
        return decode_observable(raw, {id[1], true, value_size(id[1], true)}, id[0]);
    }
    return RAW_NONE;
}

// End of a file (or of what it holds now): the staging epoch published.
int end_of_file(rawctrl_t* raw) {
    if (flushobuf(raw) != RAW_OBS) return RAW_EOF;
    // Empties the list so that the next call at the same end of data finds nothing to publish and
    // returns RAW_EOF.
    raw->obs_pending.n = 0;
    return RAW_OBS;
}

}  // namespace

int init_javad(rawctrl_t* raw) {
    // Tells input_javadf that its next call begins a new file.
    raw->flags = 1;
    reset_window(raw, true);  // the first header may open the stream
    return 1;
}

int input_javad(rawctrl_t* raw, uint8_t data) {
    if (trace_enabled(5)) trace_log(5, "input_javad: data=%02x\n", data);
    return raw_input_byte(raw, data, HEADER_BYTES, frame_byte);
}

int input_javadf(rawctrl_t* raw, FILE* fp) {
    trace_log(4, "input_javadf:\n");
    // Runs on the first call after init_javad. Time of day and satellite list are dropped, so
    // values at the start of the file are ignored until it has supplied its own RT and SI.
    if (raw->flags) {
        raw->day_ms = -1;
        raw->obs_pending.n = 0;
        if (raw->msg_bytes == 0) reset_window(raw, true);
        raw->flags = 0;
    }
    raw_source src{raw, fp, nullptr};
    if (raw->msg_bytes == 0) {
        for (int i = 0; raw->msg_bytes == 0; i++) {
            // Returns control to the caller after a long stretch without a header. The window is
            // kept, so the next call goes on searching where this one stopped.
            if (i > RAW_MSG_BYTES) return RAW_NONE;
            const int c = src.get();
            if (c < 0) return end_of_file(raw);
            if (hunt_byte(raw, static_cast<uint8_t>(c)) == RAW_ERROR) return RAW_ERROR;
        }
    }
    // msg_bytes records how much has arrived. If the data ends in the middle of a message, a later
    // call skips the header search and asks for just the remaining bytes.
    raw->msg_bytes += src.read(raw->msg_buf + raw->msg_bytes, raw->msg_len - raw->msg_bytes);
    if (raw->msg_bytes < raw->msg_len) return end_of_file(raw);
    return end_of_message(raw);
}
