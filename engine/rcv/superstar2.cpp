// NovAtel Superstar II binary messages (format 6): framing, receiver time
// from the navigation messages, L1 raw measurements with carrier-phase
// unwrapping and time-slew correction, ephemerides from raw subframe words
// and SBAS messages. Multi-byte values are little-endian.
#include <cmath>
#include <cstring>

#include "rcv/raw_support.h"
#include "geo/constants.h"

namespace {

constexpr uint8_t SOH = 0x01;
constexpr int HEADER_BYTES = 4;  // SOH, id, complement, data length
constexpr int FRAME_EXTRA = 6;   // header and checksum around the data

constexpr int ID_LLH = 20;
constexpr int ID_ECEF = 21;
constexpr int ID_EPH = 22;
constexpr int ID_MEAS = 23;
constexpr int ID_SBAS = 67;

constexpr int MEAS_ENTRY_BYTES = 11;

// The id byte must be followed by its bitwise complement, so id 23 (0x17) passes only with 0xE8
// after it.
bool is_sync(const uint8_t* window) { return window[0] == SOH && (window[1] ^ 0xFF) == window[2]; }

int total_length(const rawctrl_t* raw) { return raw->msg_buf[3] + FRAME_EXTRA; }

bool length_is(const rawctrl_t* raw, int expected, const char* what) {
    if (raw->msg_len == expected) return true;
    trace_log(2, "ss2 %s length error: len=%d\n", what, raw->msg_len);
    return false;
}

// Navigation solution with UTC date and time.
int decode_ss2llh(rawctrl_t* raw) {
    trace_log(4, "decode_ss2llh: len=%d\n", raw->msg_len);
    if (!length_is(raw, 77, "id#20")) return RAW_ERROR;
    const uint8_t* p = raw->msg_buf;
    const calendar_t utc{static_cast<double>(le_u2(p + 16)), static_cast<double>(p[15]),
                         static_cast<double>(p[14]), static_cast<double>(p[4]),
                         static_cast<double>(p[5]), le_r8(p + 6)};
    // msg_time is kept in GPS time, because the measurement and ephemeris decoders split it into
    // GPS week and time of week.
    raw->msg_time = gnsstime_utc_to_gps(gnsstime_from_calendar(utc));
    return RAW_NONE;
}

// Navigation solution with GPS week and time of week.
int decode_ss2ecef(rawctrl_t* raw) {
    trace_log(4, "decode_ss2ecef: len=%d\n", raw->msg_len);
    if (!length_is(raw, 85, "id#21")) return RAW_ERROR;
    raw->msg_time = gnsstime_from_gpsweek(le_u2(raw->msg_buf + 12), le_r8(raw->msg_buf + 4));
    return RAW_NONE;
}

// Needs the clock set by an earlier message, since the measurements carry a time of week but no
// week. Fifteen bytes precede the entries and two checksum bytes follow, so eight satellites make
// 17 + 88 = 105 bytes.
int decode_ss2meas(rawctrl_t* raw) {
    trace_log(4, "decode_ss2meas: len=%d\n", raw->msg_len);
    const uint8_t* p = raw->msg_buf;
    const int nsat = p[6];
    if (!length_is(raw, 17 + MEAS_ENTRY_BYTES * nsat, "id#23 message")) return RAW_ERROR;
    double tow = std::floor(le_r8(p + 7) * 1000.0 + 0.5) / 1000.0;
    if (raw_time_unset(raw)) {
        trace_log(2, "ss2 id#23 message time adjustment error\n");
        return RAW_ERROR;
    }
    int week = 0;
    const double reference = gnsstime_to_gpsweek(raw->msg_time, &week);
    // The week comes from the previous msg_time, so tow is moved to within half a week of it. With
    // the clock at 604799.5 and tow 0.5, tow becomes 604800.5, which lands in the next week.
    if (tow < reference - 302400.0) tow += 604800.0;
    else if (tow > reference + 302400.0) tow -= 604800.0;
    raw->msg_time = gnsstime_from_gpsweek(week, tow);

    const double slew = le_i1(p + 4) * 1.75e-7;
    // A running sum over messages, updated once before the loop so that the satellites of one
    // epoch share it and differences between them are unaffected. A slew of zero adds 4.5803 +
    // 1575.42 = 1580.0003 cycles.
    raw->phase_count += 4.5803 - 1405396.825 * slew - 1575420000.0 * (slew - 1e-6);

    int n = 0;
    for (int i = 0; i < nsat && n < RAW_MAX_OBS; i++) {
        const uint8_t* q = p + 15 + MEAS_ENTRY_BYTES * i;
        const int prn = (q[0] & 0x1F) + 1;
        const int sat = sat_from_system(q[0] & 0x20 ? SYS_SBS : SYS_GPS, prn);
        if (!sat) {
            trace_log(2, "ss2 id#23 satellite number error: prn=%d\n", prn);
            continue;
        }
        // Both terms are fractions of a second, so the difference goes negative when the signal
        // left in the previous second. Reception at .02 and transmission at .95 give -0.93, and
        // the second added below makes 0.07 s, about 20985 km.
        const double delay = (tow - std::floor(tow)) - le_u4(q + 2) / 2095104000.0;
        // The upper 30 bits are cycles in steps of 1/1024, so the counter wraps at 1048576. A jump
        // of over half that is taken as a wrap: after 1048570, a raw 4 is raised to 1048580, and
        // the offset is kept for later messages.
        double carrier = (le_u4(q + 6) >> 2) / 1024.0 + raw->phase_offset[sat - 1];
        if (std::fabs(carrier - raw->phase_prev[sat - 1]) > 524288.0) {
            const double step = carrier > raw->phase_prev[sat - 1] ? -1048576.0 : 1048576.0;
            raw->phase_offset[sat - 1] += step;
            carrier += step;
        }
        raw->phase_prev[sat - 1] = carrier;

        satobs_t* obs = &raw->obs_data.data[n++];
        *obs = satobs_t{};
        obs->time = raw->msg_time;
        obs->sat = static_cast<uint8_t>(sat);
        obs->P[0] = CLIGHT * (delay < 0.0 ? delay + 1.0 : delay);
        obs->L[0] = carrier + raw->phase_count;
        obs->snr[0] = q[1];  // C/N0 in 0.25 dB-Hz
        // lock_time holds the last slip counter here, not a duration. A rise since the previous
        // message sets bit 0 of the loss-of-lock indicator, so the comparison must come before the
        // new count is stored.
        double& last_slip = raw->lock_time[sat - 1][0];
        const uint8_t slip = q[10];
        obs->lli[0] = static_cast<uint8_t>((slip > static_cast<uint8_t>(last_slip) ? 1 : 0) +
                                           (q[6] & 1 ? 2 : 0));
        last_slip = slip;
        obs->code[0] = CODE_L1C;
    }
    raw->obs_data.n = n;
    return RAW_OBS;
}

int decode_ss2eph(rawctrl_t* raw) {
    trace_log(4, "decode_ss2eph: len=%d\n", raw->msg_len);
    if (!length_is(raw, 79, "id#22")) return RAW_ERROR;
    const uint8_t* p = raw->msg_buf;
    const int prn = static_cast<int>(le_u4(p + 4) & 0x1F) + 1;
    const int sat = sat_from_system(SYS_GPS, prn);
    if (!sat) {
        trace_log(2, "ss2 id#22 satellite number error: prn=%d\n", prn);
        return RAW_ERROR;
    }
    if (raw_time_unset(raw)) {
        trace_log(2, "ss2 id#22 week number unknown error\n");
        return RAW_ERROR;
    }
    // Subframes 1-3 with the telemetry word left zero and the handover word
    // made from the receiver time.
    const int h = static_cast<int>(gnsstime_to_gpsweek(raw->msg_time, nullptr) / 6.0);
    uint8_t subframes[3 * RAW_LNAV_SUBFRAME_BYTES] = {};
    for (int id = 1; id <= 3; id++) {
        uint8_t* sub = subframes + (id - 1) * RAW_LNAV_SUBFRAME_BYTES;
        sub[3] = static_cast<uint8_t>(h >> 9);
        sub[4] = static_cast<uint8_t>(h >> 1);
        sub[5] = static_cast<uint8_t>(((h & 1) << 7) + (id << 2));
        std::memcpy(sub + 6, p + 5 + 24 * (id - 1), 24);
    }
    kepleph_t eph;
    if (!lnav_ephemeris(subframes, subframes + RAW_LNAV_SUBFRAME_BYTES,
                        subframes + 2 * RAW_LNAV_SUBFRAME_BYTES, sat, &eph)) {
        trace_log(2, "ss2 id#22 subframe error: prn=%d\n", prn);
        return RAW_ERROR;
    }
    // A repeated issue is dropped before anything is stored, so the held ephemeris keeps its first
    // reception time.
    if (raw_stored_eph(raw, sat)->iode == eph.iode) return RAW_NONE;
    eph.ttr = raw->msg_time;
    return raw_store_eph(raw, eph, false);
}

int decode_ss2sbas(rawctrl_t* raw) {
    trace_log(4, "decode_ss2sbas: len=%d\n", raw->msg_len);
    if (!length_is(raw, 54, "id#67")) return RAW_ERROR;
    const uint8_t* p = raw->msg_buf;
    const uint32_t prn = le_u4(p + 16);
    if (prn < MIN_PRN_SBS || prn > MAX_PRN_SBS) return RAW_NONE;
    const double tow = le_r8(p + 8);
    // Tested before the cast to int32_t, which is undefined for NaN or a value out of range.
    if (!(tow >= 0.0 && tow < 604800.0)) {  // NaN included
        trace_log(2, "ss2 id#67 time of week error: tow=%g\n", tow);
        return RAW_ERROR;
    }
    raw->sbas_msg.week = static_cast<int32_t>(le_u4(p + 4));
    raw->sbas_msg.tow = static_cast<int32_t>(tow);
    raw->sbas_msg.prn = static_cast<int32_t>(prn);
    std::memcpy(raw->sbas_msg.msg, p + 20, SBAS_MSG_BYTES);
    return RAW_SBAS;
}

// Sets rejected for a checksum mismatch alone; a wrong length in a message whose checksum matches
// gives RAW_ERROR with rejected false.
int decode_ss2(rawctrl_t* raw, bool* rejected) {
    const uint8_t* p = raw->msg_buf;
    const int len = raw->msg_len;
    const int type = p[1];
    trace_log(3, "decode_ss2: type=%2d len=%d\n", type, len);
    unsigned sum = 0;
    // The sum includes the SOH byte and stops before the checksum. The 16-bit mask matters at the
    // limit: 255 data bytes of 0xFF sum with the header to 1 + 255 + 255 + 65025 = 65536, which
    // must compare as 0.
    for (int i = 0; i < len - 2; i++) sum += p[i];
    *rejected = (sum & 0xFFFF) != le_u2(p + len - 2);
    if (*rejected) {
        trace_log(2, "ss2 message checksum error: type=%d len=%d\n", type, len);
        return RAW_ERROR;
    }
    raw_label(raw, "SS2 %2d (%4d):", type, len);
    switch (type) {
    case ID_LLH: return decode_ss2llh(raw);
    case ID_ECEF: return decode_ss2ecef(raw);
    case ID_EPH: return decode_ss2eph(raw);
    case ID_MEAS: return decode_ss2meas(raw);
    case ID_SBAS: return decode_ss2sbas(raw);
    default: return RAW_NONE;
    }
}

const raw_framing FRAMING = {3, HEADER_BYTES, is_sync, total_length, decode_ss2};

}  // namespace

int input_ss2(rawctrl_t* raw, uint8_t data) {
    if (trace_enabled(5)) trace_log(5, "input_ss2: data=%02x\n", data);
    return raw_frame_byte(raw, data, FRAMING);
}

int input_ss2f(rawctrl_t* raw, FILE* fp) {
    trace_log(4, "input_ss2f:\n");
    raw_source src{raw, fp, nullptr};
    return raw_read_frame(raw, src, FRAMING);
}
