// NovAtel OEM3 binary logs: range observations in full (RGEB) and
// compressed (RGED) form, raw GPS ephemerides (REPB), ionosphere and UTC
// parameters and SBAS frames (FRMB).
#include <cmath>

#include "rcv/novatel_internal.h"

namespace {

using namespace novatel;

constexpr int HEADER = 12;  // sync, checksum byte, id and total length
constexpr double LAMBDA_L1 = 0.1902936727984;
constexpr double LAMBDA_L2 = 0.2442102134246;

constexpr int ID_REPB = 14;
constexpr int ID_IONB = 16;
constexpr int ID_UTCB = 17;
constexpr int ID_RGEB = 32;
constexpr int ID_FRMB = 54;
constexpr int ID_RGED = 65;

// The message length is exactly `expected` (computed without overflow).
bool exact_length(const rawctrl_t* raw, int64_t expected) {
    // The count can be as large as 4294967295, and 44 times that does not fit 32 bits; in 64 bits
    // the comparison cannot wrap into a false match.
    return static_cast<int64_t>(raw->msg_len) == expected;
}

// Full GPS week of a week field (weeks resolve against the engine clock).
int full_week(uint32_t week) { return resolve_gps_week(static_cast<int>(week % 1024)); }

// Field 0 and the values 3 to 7 fall through to GPS.
int system_of(int field) { return field == 1 ? SYS_GLO : field == 2 ? SYS_SBS : SYS_GPS; }

// One range measurement (slot 0 L1 C/A, 1 L2 P). A slip is flagged when the
// time since the slot's last measurement exceeds its lock-time growth +
// 0.05 s, or when its parity-known bit changed; half_cycle keeps that bit.
void put_measurement(rawctrl_t* raw, int sat, int slot, double P, double L, double D, uint8_t snr,
                     double lock, bool parity) {
    gnsstime_t& last = raw->sig_time[sat - 1][slot];
    double& last_lock = raw->lock_time[sat - 1][slot];
    uint8_t& last_parity = raw->half_cycle[sat - 1][slot];
    uint8_t lli = 0;
    // With records 1 s apart and the lock time going from 10 to 11 s, 1 > 1.05 fails and no slip
    // is set; after a restart at 0.5 s, 1 > -9.45 holds. A slot without an earlier measurement
    // cannot slip. The test must precede the assignments below, which overwrite what it compares.
    if (!raw_time_unset(last) &&
        (gnsstime_diff(raw->msg_time, last) > lock - last_lock + 0.05 ||
         last_parity != (parity ? 1 : 0))) {
        lli = LLI_SLIP;
    }
    last = raw->msg_time;
    last_lock = lock;
    last_parity = parity ? 1 : 0;

    // The bookkeeping is already updated here, so a measurement that finds no room in the set
    // still serves as the base for the next slip test.
    const int i = obs_index(raw, sat);
    if (i < 0) return;
    satobs_t& o = raw->obs_data.data[i];
    o.L[slot] = L;
    o.P[slot] = P;
    o.D[slot] = static_cast<float>(D);
    o.snr[slot] = snr;
    o.lli[slot] = static_cast<uint8_t>(lli | (parity ? 0 : LLI_HALF_CYCLE));
    o.code[slot] = slot ? CODE_L2P : CODE_L1C;
}

// Reads n records of 44 bytes after a 32-byte head. msg_time has to be set before start_epoch and
// put_measurement, which both compare against it.
int decode_rgeb(rawctrl_t* raw) {
    trace_log(3, "decode_rgeb: len=%d\n", raw->msg_len);
    const uint8_t* p = raw->msg_buf;
    if (raw->msg_len < 32) {
        trace_log(2, "oem3 regb length error: len=%d nobs=0\n", raw->msg_len);
        return RAW_ERROR;
    }
    const int64_t n = le_u4(p + 24);
    raw->msg_time = gnsstime_from_gpsweek(full_week(le_u4(p + 12)), le_r8(p + 16));
    if (!exact_length(raw, 32 + 44 * n)) {
        trace_log(2, "oem3 regb length error: len=%d nobs=%lld\n", raw->msg_len,
                  static_cast<long long>(n));
        return RAW_ERROR;
    }
    // Needed although obs_index does the same: if no record below is usable, the previous epoch's
    // set would otherwise remain and be reported again through RAW_OBS.
    start_epoch(raw);
    for (int64_t i = 0; i < n; i++) {
        const uint8_t* q = p + 32 + 44 * i;
        const uint32_t status = le_u4(q + 40);
        const int sys = static_cast<int>((status >> 15) & 7);
        const int slot = static_cast<int>((status >> 20) & 1);
        const bool parity = (status >> 10) & 1;
        const uint32_t prn = le_u4(q);
        // The bound is tested on the unsigned value, since a huge PRN cast to int could turn
        // negative.
        const int sat = prn < 256 ? sat_from_system(system_of(sys), static_cast<int>(prn)) : 0;
        if (!sat) {
            trace_log(2, "oem3 regb satellite number error: sys=%d prn=%u\n", sys, prn);
            continue;
        }
        // The record's phase runs opposite to L and is negated, just as decode_rged subtracts its
        // count; the Doppler passes unchanged.
        put_measurement(raw, sat, slot, le_r8(q + 4), -le_r8(q + 16), le_r4(q + 28),
                        snr_of(le_r4(q + 32)), le_r4(q + 36), parity);
    }
    return RAW_OBS;
}

// Unpacks 20-byte records and hands them to the same put_measurement as the full form. Parity,
// system and slot sit 8 bits higher than in the status word of decode_rgeb: at 18, 23 and 28
// instead of 10, 15 and 20.
int decode_rged(rawctrl_t* raw) {
    trace_log(3, "decode_rged: len=%d\n", raw->msg_len);
    const uint8_t* p = raw->msg_buf;
    if (raw->msg_len < 24) {
        trace_log(2, "oem3 regd length error: len=%d nobs=0\n", raw->msg_len);
        return RAW_ERROR;
    }
    const int64_t n = le_u2(p + 12);
    raw->msg_time = gnsstime_from_gpsweek(full_week(le_u2(p + 14)), le_u4(p + 16) / 100.0);
    if (!exact_length(raw, 24 + 20 * n)) {
        trace_log(2, "oem3 regd length error: len=%d nobs=%lld\n", raw->msg_len,
                  static_cast<long long>(n));
        return RAW_ERROR;
    }
    start_epoch(raw);
    for (int64_t i = 0; i < n; i++) {
        const uint8_t* q = p + 24 + 20 * i;
        const uint32_t w0 = le_u4(q), w2 = le_u4(q + 8), w4 = le_u4(q + 16);
        const int prn = static_cast<int>(w0 & 0x3F);
        // Five bits give 20 to 51 dB-Hz, so the SNR stored below is at most 204 and fits its byte.
        const double cn0 = ((w0 >> 6) & 0x1F) + 20.0;
        const double lock = (w0 >> 11) / 32.0;
        const double count = le_i4(q + 4) / 256.0;
        // The upper 28 bits are the signed Doppler, cast before the shift to keep the sign. The
        // low 4 bits are the top of the 36-bit pseudorange, joined in floating point because the
        // sum exceeds 32 bits.
        const double D = (static_cast<int32_t>(w2) >> 4) / 256.0;
        const double P = ((w2 & 0xF) * 4294967296.0 + le_u4(q + 12)) / 128.0;
        const int sys = static_cast<int>((w4 >> 23) & 7);
        const int slot = static_cast<int>((w4 >> 28) & 1);
        const bool parity = (w4 >> 18) & 1;
        const int sat = sat_from_system(system_of(sys), prn);
        if (!sat) {
            trace_log(2, "oem3 regd satellite number error: sys=%d prn=%d\n", sys, prn);
            continue;
        }
        const double lam = slot ? LAMBDA_L2 : LAMBDA_L1;
        // The pseudorange in cycles tells how many rolls of 2^23 cycles the count has lost. On L1,
        // P = 22000000 m is about 115610780 cycles; with count = 1829828 the sum is 14.00001
        // rolls, so k = 14 and the phase is 117440512 - 1829828 = 115610684 cycles.
        const double k = std::floor((P / lam + count) / 8388608.0 + 0.5);
        put_measurement(raw, sat, slot, P, 8388608.0 * k - count, D,
                        static_cast<uint8_t>(std::floor(cn0 * 4.0 + 0.5)), lock, parity);
    }
    return RAW_OBS;
}

// The three subframes of 30 bytes start at bytes 16, 46 and 76. raw->msg_time is neither read nor
// set here.
int decode_repb(rawctrl_t* raw) {
    trace_log(3, "decode_repb: len=%d\n", raw->msg_len);
    if (raw->msg_len != 108) {
        trace_log(2, "oem3 repb length error: len=%d\n", raw->msg_len);
        return RAW_ERROR;
    }
    const uint8_t* p = raw->msg_buf;
    const uint32_t prn = le_u4(p + 12);
    const int sat = prn < 256 ? sat_from_system(SYS_GPS, static_cast<int>(prn)) : 0;
    if (!sat) {
        trace_log(2, "oem3 repb satellite number error: prn=%u\n", prn);
        return RAW_ERROR;
    }
    kepleph_t eph;
    if (!lnav_ephemeris(p + 16, p + 46, p + 76, sat, &eph)) {
        trace_log(2, "oem3 repb subframe error: prn=%u\n", prn);
        return RAW_ERROR;
    }
    const kepleph_t* stored = raw_stored_eph(raw, sat);
    return raw_store_eph(raw, eph, stored && stored->iode == eph.iode);
}

int decode_ionb(rawctrl_t* raw) {
    trace_log(3, "decode_ionb: len=%d\n", raw->msg_len);
    if (raw->msg_len != 76) {
        trace_log(2, "oem3 ionb length error: len=%d\n", raw->msg_len);
        return RAW_ERROR;
    }
    for (int i = 0; i < 8; i++) raw->nav_data.ion_gps[i] = le_r8(raw->msg_buf + 12 + 8 * i);
    return RAW_IONUTC;
}

int decode_utcb(rawctrl_t* raw) {
    trace_log(3, "decode_utcb: len=%d\n", raw->msg_len);
    if (raw->msg_len != 52) {
        trace_log(2, "oem3 utcb length error: len=%d\n", raw->msg_len);
        return RAW_ERROR;
    }
    const uint8_t* p = raw->msg_buf;
    double* utc = raw->nav_data.utc_gps;
    utc[0] = le_r8(p + 12);
    utc[1] = le_r8(p + 20);
    utc[2] = le_u4(p + 28);
    // The week is reduced modulo 1024 before it is resolved, so a field of 2200 counts as 152.
    utc[3] = full_week(le_u4(p + 32));
    raw->nav_data.leaps = le_i4(p + 40);
    return RAW_IONUTC;
}

// msg_time moves to the frame's time before the two tests that follow, so a frame ignored or
// refused there has still changed it.
int decode_frmb(rawctrl_t* raw) {
    trace_log(3, "decode_frmb: len=%d\n", raw->msg_len);
    // The frame's 29 bytes end at byte 65.
    if (raw->msg_len < 36 + SBAS_MSG_BYTES) {
        trace_log(2, "oem3 frmb length error: len=%d\n", raw->msg_len);
        return RAW_ERROR;
    }
    const uint8_t* p = raw->msg_buf;
    const int week = full_week(le_u4(p + 12));
    const double tow = le_r8(p + 16);
    const uint32_t prn = le_u4(p + 24);
    raw->msg_time = gnsstime_from_gpsweek(week, tow);
    if (le_u4(p + 32) != 250) return RAW_NONE;
    if (prn < MIN_PRN_SBS || prn > MAX_PRN_SBS) {
        trace_log(2, "oem3 frmb satellite number error: prn=%u\n", prn);
        return RAW_ERROR;
    }
    int w = 0;
    const double t = gnsstime_to_gpsweek(raw->msg_time, &w);
    raw->sbas_msg.week = w;
    raw->sbas_msg.tow = static_cast<int>(t);
    raw->sbas_msg.prn = static_cast<int>(prn);
    std::memcpy(raw->sbas_msg.msg, p + 36, SBAS_MSG_BYTES);
    return RAW_SBAS;
}

int decode_oem3(rawctrl_t* raw, bool* rejected) {
    const uint8_t* p = raw->msg_buf;
    const uint32_t type = le_u4(p + 4);
    trace_log(3, "decode_oem3: type=%3u len=%d\n", type, raw->msg_len);
    // The checksum byte of the header takes part in the XOR and brings an intact message to 0, so
    // no separate comparison is needed.
    uint8_t sum = 0;
    for (int i = 0; i < raw->msg_len; i++) sum ^= p[i];
    if (sum != 0) {
        trace_log(2, "oem3 checksum error: type=%3u len=%d\n", type, raw->msg_len);
        *rejected = true;
        return RAW_ERROR;
    }
    raw_label(raw, "OEM3 %4u (%4d):", type, raw->msg_len);
    switch (type) {
    case ID_REPB: return decode_repb(raw);
    case ID_IONB: return decode_ionb(raw);
    case ID_UTCB: return decode_utcb(raw);
    case ID_RGEB: return decode_rgeb(raw);
    case ID_FRMB: return decode_frmb(raw);
    case ID_RGED: return decode_rged(raw);
    default: return RAW_NONE;
    }
}

bool is_sync(const uint8_t* window) {
    return window[0] == SYNC1 && window[1] == SYNC2 && window[2] == SYNC3_OEM3;
}

// The total length from the header; 0 (traced, frame rejected) when it is
// shorter than the header or longer than the message buffer.
int total_length(const rawctrl_t* raw) {
    // Compared unsigned, so a corrupt length of 2^31 or more counts as too long, not as negative.
    // The lower bound guarantees that decode_oem3 can read the id.
    const uint32_t len = le_u4(raw->msg_buf + 8);
    if (len >= HEADER && len <= RAW_MSG_BYTES) return static_cast<int>(len);
    trace_log(2, "oem3 length error: len=%u\n", len);
    return 0;
}

// The checksum sits inside the header, so no count of trailing bytes is given, unlike in the OEM4
// framing.
const raw_framing FRAMING = {3, HEADER, is_sync, total_length, decode_oem3};

}  // namespace

int input_oem3(rawctrl_t* raw, uint8_t data) {
    if (trace_enabled(5)) trace_log(5, "input_oem3: data=%02x\n", data);
    return raw_frame_byte(raw, data, FRAMING);
}

int input_oem3f(rawctrl_t* raw, FILE* fp) {
    trace_log(4, "input_oem3f:\n");
    raw_source src{raw, fp, nullptr};
    return raw_read_frame(raw, src, FRAMING);
}
