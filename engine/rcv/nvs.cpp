// NVS BINR messages (format 11): DLE framing with doubled DLE bytes,
// ionosphere and UTC parameters, SBAS words of the navigation-bit message,
// raw measurements with the optional time-tag adjustment, GPS and GLONASS
// ephemerides, and the command frames of the command generator.
// Multi-byte values are little-endian.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rcv/navframe_support.h"
#include "rcv/raw_support.h"
#include "rinex/rinex_nav.h"  // ura_to_index
#include "geo/constants.h"

namespace {

constexpr uint8_t DLE = 0x10;
constexpr uint8_t ETX = 0x03;
constexpr int TRAILER_BYTES = 2;  // DLE ETX
constexpr double FREQ_L1 = 1575.42e6;
constexpr double FREQ_G1 = 1602.0e6;
constexpr double DFREQ_G1 = 0.5625e6;

constexpr int ID_IONO = 0x4A;
constexpr int ID_TIME = 0x4B;
constexpr int ID_BITS = 0xE5;
constexpr int ID_RAW = 0xF5;
constexpr int ID_EPH = 0xF7;

constexpr int RAW_HEADER_BYTES = 29;  // leading DLE, id and the epoch header
constexpr int RAW_ENTRY_BYTES = 30;

// A decoder reads fields up to (not including) frame byte `end`: true when
// they all lie before the closing DLE ETX.
bool fields_fit(const rawctrl_t* raw, int end, const char* what) {
    // msg_len counts the closing DLE ETX too, so a decoder whose last field ends before byte 34
    // needs a msg_len of at least 36.
    if (raw->msg_len >= end + TRAILER_BYTES) return true;
    trace_log(2, "nvs %s length error: len=%d\n", what, raw->msg_len);
    return false;
}

int decode_x4aiono(rawctrl_t* raw) {
    trace_log(4, "decode_x4aiono: len=%d\n", raw->msg_len);
    if (!fields_fit(raw, 34, "x4aiono")) return RAW_ERROR;
    for (int i = 0; i < 8; i++) raw->nav_data.ion_gps[i] = le_r4(raw->msg_buf + 2 + 4 * i);
    return RAW_IONUTC;
}

int decode_x4btime(rawctrl_t* raw) {
    trace_log(4, "decode_x4btime: len=%d\n", raw->msg_len);
    if (!fields_fit(raw, 25, "x4btime")) return RAW_ERROR;
    const uint8_t* p = raw->msg_buf;
    // The message carries utc[1] ahead of utc[0], so these two reads are crossed; reading them in
    // index order would swap the coefficients.
    double* utc = raw->nav_data.utc_gps;
    utc[1] = le_r8(p + 2);
    utc[0] = le_r8(p + 10);
    utc[2] = le_i4(p + 18);
    utc[3] = le_i2(p + 22);
    raw->nav_data.leaps = le_i1(p + 24);
    return RAW_IONUTC;
}

// Walks the blocks with a payload offset k, moved on by a length that depends on the block's type.
// An unknown type therefore has to end in an error, as there is no length to skip by. The first
// SBAS block is decoded and ends the walk, so blocks behind it are not read.
int decode_xe5bit(rawctrl_t* raw) {
    trace_log(4, "decode_xe5bit: len=%d\n", raw->msg_len);
    if (!fields_fit(raw, 3, "xe5bit")) return RAW_ERROR;
    const uint8_t* payload = raw->msg_buf + 2;
    const unsigned blocks = payload[0];
    if (blocks >= 16) {
        trace_log(2, "nvs xf5bit message error: data blocks %u\n", blocks);
        return RAW_ERROR;
    }
    int k = 1;
    for (unsigned b = 0; b < blocks; b++) {
        if (raw->msg_len < k + 10) {
            trace_log(2, "nvs xf5bit message too short (expected at least %d)\n", k + 10);
            return RAW_ERROR;
        }
        const int type = payload[k + 1];
        if (type == 1) {  // GLONASS
            k += 19;
        } else if (type == 2) {  // GPS
            k += 47;
        } else if (type == 4) {  // SBAS: ten words from payload offset k + 7
            // Counted in frame bytes: 2 for DLE and id, k + 7 up to the first word, 40 for ten
            // words, 2 for the trailer. A first block (k = 1) needs 52.
            const int need = 2 + k + 7 + 40 + TRAILER_BYTES;
            if (raw->msg_len < need) {
                trace_log(2, "nvs xf5bit message too short (expected at least %d)\n", need);
                return RAW_ERROR;
            }
            const int prn = payload[k + 2] + 120;
            uint32_t words[10];
            for (int i = 0; i < 10; i++) words[i] = le_u4(payload + k + 7 + 4 * i);
            // Moves the upper 26 bits of the eighth word to its bottom; with the seven words
            // before it that makes 7 x 32 + 26 = 250 bits, the length of an SBAS message.
            words[7] >>= 6;
            return sbsdecodemsg(raw->msg_time, prn, words, &raw->sbas_msg) ? RAW_SBAS : RAW_NONE;
        } else {
            trace_log(2, "nvs xf5bit SNS type unknown (got %d)\n", type);
            return RAW_ERROR;
        }
    }
    return RAW_NONE;
}

// Fixes the epoch time first and then converts the entries, because the two shifts found on the
// way, rest_ms and toff, must be taken out of the measurements. msg_time and obs_data.n are
// written at the end, so an early return leaves the previous time and count in place.
int decode_xf5raw(rawctrl_t* raw) {
    trace_log(4, "decode_xf5raw: len=%d\n", raw->msg_len);
    const uint8_t* p = raw->msg_buf;
    if (!fields_fit(raw, RAW_HEADER_BYTES, "xf5raw")) return RAW_ERROR;

    double period = 0.0;
    if (const char* q = std::strstr(raw->rcv_opt, "-TADJ=")) std::sscanf(q, "-TADJ=%lf", &period);

    const double utc_tow_ms = le_r8(p + 2);
    int week = le_u2(p + 10);
    const double gps_utc_ms = le_r8(p + 12);
    if (week >= 4096) {
        trace_log(2, "nvs xf5raw obs week error: week=%d\n", week);
        return RAW_ERROR;
    }
    week = resolve_gps_week(week);
    // After 29 header and 2 trailer bytes, whole entries must remain: a length of 91 leaves 60
    // bytes, two satellites.
    if ((raw->msg_len - RAW_HEADER_BYTES - TRAILER_BYTES) % RAW_ENTRY_BYTES != 0) {
        trace_log(2, "nvs xf5raw len=%d seems not be correct\n", raw->msg_len);
        return RAW_ERROR;
    }
    const int nsat = (raw->msg_len - RAW_HEADER_BYTES - TRAILER_BYTES) / RAW_ENTRY_BYTES;

    // Epoch on the 10 ms grid; the rest (ms) stays in the pseudoranges.
    const double gps_tow_ms = utc_tow_ms + gps_utc_ms;
    // Rounds to the nearest grid point: 100004 ms gives grid 100000 and rest 4, while 100006 ms
    // gives grid 100010 and rest -4.
    const double grid_ms = 10.0 * std::floor(gps_tow_ms / 10.0 + 0.5);
    const double rest_ms = gps_tow_ms - grid_ms;
    gnsstime_t t = gnsstime_from_gpsweek(week, grid_ms * 0.001);
    double toff = 0.0;
    // With -TADJ=0.1 and a time of week of 100000.03 s, tau is 1000000.3, toff is 0.03 s and the
    // tag moves to 100000.00 s. A missing, zero or negative period leaves toff at 0.
    if (period > 0.0) {
        const double tau = gnsstime_to_gpsweek(t, nullptr) / period;
        toff = (tau - std::floor(tau + 0.5)) * period;
        t = gnsstime_add(t, -toff);
    }
    // raw->msg_time still holds the previously set time here. A jump of more than a day is traced
    // but the epoch is kept; a tag within 1 ms drops the message before obs_data is touched.
    if (!raw_time_unset(raw)) {
        const double dt = gnsstime_diff(t, raw->msg_time);
        char text[64];
        if (std::fabs(dt) > 86400.0) {
            trace_log(2, "nvs xf5raw time tag jump warning: time=%s\n", gnsstime_text(t, text, 3));
        }
        if (std::fabs(dt) <= 0.001) {
            trace_log(2, "nvs xf5raw time tag duplicated: time=%s\n", gnsstime_text(t, text, 3));
            return RAW_NONE;
        }
    }

    int n = 0;
    for (int i = 0; i < nsat && n < RAW_MAX_OBS; i++) {
        const uint8_t* q = p + RAW_HEADER_BYTES + RAW_ENTRY_BYTES * i;
        const int system = q[0], prn = q[1];
        int sat = 0;
        if (system == 1) sat = sat_from_system(SYS_GLO, prn);
        else if (system == 2) sat = sat_from_system(SYS_GPS, prn);
        else if (system == 4) sat = sat_from_system(SYS_SBS, prn + 120);
        if (!sat) {
            trace_log(2, "nvs xf5raw satellite number error: sys=%d prn=%d\n", system, prn);
            continue;
        }
        const double L = le_r8(q + 4), P_ms = le_r8(q + 12), D = le_r8(q + 20);
        // Comparisons with NaN are false, so the magnitude tests alone would let it through. A
        // rejected entry has not advanced n, so the set gets no gaps.
        if (std::fabs(L) > 1e10 || std::fabs(P_ms) > 1e10 || std::fabs(D) > 1e5 ||
            !std::isfinite(L) || !std::isfinite(P_ms) || !std::isfinite(D)) {
            trace_log(2, "nvs xf5raw obs range error: sat=%2d L1=%12.5e P1=%12.5e D1=%12.5e\n", sat,
                      L, P_ms, D);
            continue;
        }
        const double freq = system == 1 ? FREQ_G1 + q[2] * DFREQ_G1 : FREQ_L1;
        const int flags = q[28];
        satobs_t* obs = &raw->obs_data.data[n++];
        *obs = satobs_t{};
        obs->time = t;
        obs->sat = static_cast<uint8_t>(sat);
        // Steps of 0.25 dB-Hz: 45 becomes 180. Negative values clamp to 0, and 64 or more (64 x 4
        // = 256) to 255 instead of wrapping.
        const int snr = static_cast<int>(le_i1(q + 3) * 4.0 + 0.5);
        obs->snr[0] = static_cast<uint8_t>(snr < 0 ? 0 : snr > 255 ? 255 : snr);
        obs->L[0] = L - toff * freq;
        // The pseudorange arrives in milliseconds. Both shifts must come out of it to match the
        // moved tag; each millisecond left in would be an error of about 300 km.
        obs->P[0] = (P_ms - rest_ms) * CLIGHT * 0.001 - toff * CLIGHT;
        obs->D[0] = static_cast<float>(D);
        uint8_t& previous = raw->half_cycle[sat - 1][0];
        // A slip is reported when flag 0x08 goes from clear to set, not while it stays set, so the
        // old flags must be read before they are overwritten.
        obs->lli[0] = (flags & 0x08) && !(previous & 0x08) ? LLI_SLIP : 0;
        previous = static_cast<uint8_t>(flags);
        obs->code[0] = CODE_L1C;
    }
    raw->msg_time = t;
    raw->obs_data.n = n;
    return RAW_OBS;
}

// The message counts time in milliseconds: rates per ms take 1e3 (delta_n, omega_dot, idot, af2),
// times take 1e-3 (toe, toc, tgd, af0), and af1, a ratio of times, takes no factor. A toe field of
// 345600000 becomes 345600 s. One week field serves both toe and toc.
int decode_gps_eph(rawctrl_t* raw, int sat) {
    if (!fields_fit(raw, 140, "xf7eph")) return RAW_ERROR;
    const uint8_t* p = raw->msg_buf;
    kepleph_t eph{};
    eph.sat = sat;
    eph.crs = le_r4(p + 4);
    eph.delta_n = le_r4(p + 8) * 1e3;
    eph.m0 = le_r8(p + 12);
    eph.cuc = le_r4(p + 20);
    eph.ecc = le_r8(p + 24);
    eph.cus = le_r4(p + 32);
    const double sqrt_a = le_r8(p + 36);
    eph.a = sqrt_a * sqrt_a;
    eph.toe_sow = le_r8(p + 44) * 1e-3;
    eph.cic = le_r4(p + 52);
    eph.omega0 = le_r8(p + 56);
    eph.cis = le_r4(p + 64);
    eph.i0 = le_r8(p + 68);
    eph.crc = le_r4(p + 76);
    eph.omega = le_r8(p + 80);
    eph.omega_dot = le_r8(p + 88) * 1e3;
    eph.idot = le_r8(p + 96) * 1e3;
    eph.tgd[0] = le_r4(p + 104) * 1e-3;
    const double toc = le_r8(p + 108) * 1e-3;
    eph.af2 = le_r4(p + 116) * 1e3;
    eph.af1 = le_r4(p + 120);
    eph.af0 = le_r4(p + 124) * 1e-3;
    eph.ura = ura_to_index(le_i2(p + 128));
    eph.iode = le_i2(p + 130);
    eph.iodc = le_i2(p + 132);
    eph.code = le_i2(p + 134);
    eph.flag = le_i2(p + 136);
    const int week = le_u2(p + 138);
    if (week >= 4096) {
        trace_log(2, "nvs gps ephemeris week error: sat=%2d week=%d\n", sat, week);
        return RAW_ERROR;
    }
    eph.week = resolve_gps_week(week);
    eph.toe = gnsstime_from_gpsweek(eph.week, eph.toe_sow);
    eph.toc = gnsstime_from_gpsweek(eph.week, toc);
    eph.ttr = raw->msg_time;
    eph.fit = 0.0;
    const kepleph_t* stored = raw_stored_eph(raw, sat);
    return raw_store_eph(raw, eph, stored->iode == eph.iode);
}

// Velocity is per millisecond and acceleration per millisecond squared, hence the factors 1e3 and
// 1e6. The message gives a time of day without a date, which comes from raw->msg_time; while that
// is unset, the ephemeris is passed over with RAW_NONE.
int decode_glo_eph(rawctrl_t* raw) {
    if (!fields_fit(raw, 95, "xf7eph")) return RAW_ERROR;
    const uint8_t* p = raw->msg_buf;
    const int prn = le_i1(p + 3);
    gloeph_t geph{};
    geph.sat = sat_from_system(SYS_GLO, prn);
    if (!geph.sat) {
        trace_log(2, "nvs NE satellite error: prn=%d\n", prn);
        return RAW_ERROR;
    }
    if (raw_time_unset(raw)) return RAW_NONE;
    geph.frq = le_i1(p + 4);
    for (int i = 0; i < 3; i++) {
        geph.pos[i] = le_r8(p + 5 + 8 * i);
        geph.vel[i] = le_r8(p + 29 + 8 * i) * 1e3;
        geph.acc[i] = le_r8(p + 53 + 8 * i) * 1e6;
    }
    const double tb_ms = le_r8(p + 77);
    if (!(tb_ms >= 0.0 && tb_ms < 86400e3)) {  // NaN included
        trace_log(2, "nvs xf7eph time of day error: tb=%g\n", tb_ms);
        return RAW_ERROR;
    }
    const int tb = static_cast<int>(tb_ms * 1e-3);
    geph.gamn = le_r4(p + 85);
    geph.taun = le_r4(p + 89) * 1e-3;
    geph.age = le_i2(p + 93);
    // Number of the 15-minute interval in the day: 36900 s gives 41. With tb below 86400 it
    // reaches at most 95, so the mask cuts nothing off.
    geph.iode = (tb / 900) & 0x7F;
    geph.toe = geph.tof = navframe::glonass_day_time(raw->msg_time, tb);
    return raw_store_geph(raw, geph, false);
}

// The 93-byte floor covers the system and number bytes read here; the GPS and GLONASS decoders
// then demand 142 and 97 bytes themselves. A system other than 1 is looked up as GLONASS.
int decode_xf7eph(rawctrl_t* raw) {
    trace_log(4, "decode_xf7eph: len=%d\n", raw->msg_len);
    if (raw->msg_len < 93) {
        trace_log(2, "nvs xf7eph length error: len=%d\n", raw->msg_len);
        return RAW_ERROR;
    }
    const int system = raw->msg_buf[2], prn = raw->msg_buf[3];
    const int sat = sat_from_system(system == 1 ? SYS_GPS : SYS_GLO, prn);
    if (!sat) {
        trace_log(2, "nvs xf7eph satellite number error: prn=%d\n", prn);
        return RAW_ERROR;
    }
    if (system == 1) return decode_gps_eph(raw, sat);
    if (system == 2) return decode_glo_eph(raw);
    return RAW_NONE;
}

// Expects a complete frame with doubled DLE bytes already reduced: DLE at 0, id at 1, payload from
// 2, DLE ETX at the end. The fixed offsets of the decoders depend on that.
int decode_nvs(rawctrl_t* raw) {
    const int type = raw->msg_buf[1];
    trace_log(3, "decode_nvs: type=%02x len=%d\n", type, raw->msg_len);
    std::snprintf(raw->msg_type, sizeof raw->msg_type, "NVS: type=%2d len=%3d", type, raw->msg_len);
    switch (type) {
    case ID_IONO: return decode_x4aiono(raw);
    case ID_TIME: return decode_x4btime(raw);
    case ID_BITS: return decode_xe5bit(raw);
    case ID_RAW: return decode_xf5raw(raw);
    case ID_EPH: return decode_xf7eph(raw);
    default: return RAW_NONE;
    }
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Appends a data byte of a command frame, 0x10 sent twice.
uint8_t* put_data(uint8_t* q, uint8_t b) {
    *q++ = b;
    if (b == DLE) *q++ = DLE;
    return q;
}

}  // namespace

// msg_bytes is the state: 0 hunts for a DLE, 1 expects the id, more collects data. raw->flags
// holds the parity of DLE bytes since the id, which tells a closing DLE ETX from an ETX value in
// the data. The input 10 F5 10 10 10 03 is stored as 10 F5 10 10 03: the pair shrinks to one byte
// and the closing DLE is kept.
int input_nvs(rawctrl_t* raw, uint8_t data) {
    if (trace_enabled(5)) trace_log(5, "input_nvs: data=%02x\n", data);
    if (raw->msg_bytes == 0) {  // hunting for a DLE
        if (data == DLE) raw->msg_buf[raw->msg_bytes++] = data;
        return RAW_NONE;
    }
    if (raw->msg_bytes == 1) {  // the id: neither DLE nor ETX
        if (data == DLE || data == ETX) {
            raw->msg_bytes = 0;
            return RAW_NONE;
        }
        raw->msg_buf[raw->msg_bytes++] = data;
        raw->flags = 0;  // DLE parity
        return RAW_NONE;
    }
    if (data == DLE) {
        raw->flags ^= 1;
        if (!raw->flags) return RAW_NONE;  // the second of a doubled DLE
    }
    raw->msg_buf[raw->msg_bytes++] = data;
    if (data == ETX && raw->flags) {
        raw->msg_len = raw->msg_bytes;
        raw->msg_bytes = 0;
        return decode_nvs(raw);
    }
    // Tested after the ETX check, so a frame that fills the buffer exactly still decodes, and
    // before the next store, so no byte lands past the end.
    if (raw->msg_bytes >= RAW_MSG_BYTES) {
        trace_log(2, "nvs message size error: len=%d\n", raw->msg_bytes);
        raw->msg_bytes = 0;
        return RAW_ERROR;
    }
    return RAW_NONE;
}

int input_nvsf(rawctrl_t* raw, FILE* fp) {
    trace_log(4, "input_nvsf:\n");
    raw_source src{raw, fp, nullptr};
    return raw_feed_bytes(raw, src, 2 * RAW_MSG_BYTES, input_nvs);
}

// Returns the frame length, or 0 for an empty or unknown command, when buff[0] may already be
// written. The framing bytes bypass put_data, which would double the DLE. No size is passed: buff
// needs room for two bytes per data byte plus three for the framing.
int gen_nvs(const char* msg, uint8_t* buff) {
    trace_log(4, "gen_nvs: msg=%s\n", msg);
    const raw_cmd_words args(msg);
    if (args.count() == 0) return 0;
    const char* name = args[0];
    uint8_t* q = buff;
    *q++ = DLE;
    if (std::strcmp(name, "CFG-PVTRATE") == 0) {
        q = put_data(q, 0xD7);
        q = put_data(q, 0x02);
        if (args[1]) q = put_data(q, static_cast<uint8_t>(std::strtol(args[1], nullptr, 10)));
    } else if (std::strcmp(name, "CFG-RAWRATE") == 0) {
        q = put_data(q, 0xF4);
        if (args[1]) {
            const long hz = std::strtol(args[1], nullptr, 10);
            // The byte is 10 / hz for the three rates named; other input, including text without a
            // number, gets 10.
            q = put_data(q, hz == 2 ? 5 : hz == 5 ? 2 : hz == 10 ? 1 : 10);
        }
    } else if (std::strcmp(name, "CFG-SMOOTH") == 0) {
        for (uint8_t b : {0xD7, 0x03, 0x01, 0x00}) q = put_data(q, b);
    } else if (std::strcmp(name, "CFG-BINR") == 0) {
        for (int i = 1; i < args.count(); i++) {
            int value = 0, digits = 0;
            // Takes at most two hex digits and stops at another character or the end of the
            // string, so arguments carry no prefix: F4 gives 0xF4. An argument with no leading hex
            // digit adds no byte.
            for (const char* c = args[i]; digits < 2 && hex_digit(*c) >= 0; c++, digits++) {
                value = value * 16 + hex_digit(*c);
            }
            if (digits > 0) q = put_data(q, static_cast<uint8_t>(value));
        }
    } else {
        return 0;
    }
    *q++ = DLE;
    *q++ = ETX;
    const int len = static_cast<int>(q - buff);
    if (trace_enabled(4)) {
        trace_log(4, "gen_nvs: buff=\n");
        trace_hex(4, buff, len);
    }
    return len;
}
