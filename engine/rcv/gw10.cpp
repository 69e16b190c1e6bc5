// Furuno GW10 messages (format 9): fixed-length framing by message type,
// parity-checked GPS navigation words, raw L1 measurements, raw ephemeris
// subframes, SBAS messages and the receiver time of the navigation
// solution. Multi-byte values are big-endian.
#include <cmath>
#include <cstring>

#include "common/bits.h"
#include "rcv/raw_support.h"
#include "geo/constants.h"

namespace {

// Assembles messages that start with a sync byte and whose length follows from the type byte, then
// decodes navigation words, ephemerides, SBAS messages and L1 measurements. Both entry points
// drive the same byte-by-byte state machine, whose progress is kept in the receiver control
// record, and a message is decoded once its checksum matches. Measurements carry only a time of
// week, so they need msg_time to be known already; a solution message or a raw ephemeris can
// supply it. Until then measurement messages yield nothing.
constexpr uint8_t SYNC = 0x8B;
constexpr double LAMBDA_L1 = CLIGHT / 1575.42e6;

constexpr int ID_NAV = 0x02;
constexpr int ID_SBAS = 0x03;
constexpr int ID_RAW = 0x08;
constexpr int ID_SOL = 0x20;
constexpr int ID_REPH = 0x27;

constexpr int RAW_CHANNELS = 16;
// Sync, type, an 8-byte time, 16 channels of 23 bytes and the checksum add up to the 379 bytes of
// message 0x08.
constexpr int RAW_CHANNEL_BYTES = 23;

// Total length of a message type; 0 for a type that is no message.
int message_length(int type) {
    // Lengths include the sync byte, the type and the checksum. Types without a decoder are listed
    // too, so that framing can step over them as whole messages instead of searching for a sync
    // byte inside them.
    switch (type) {
    case 0x02: return 48;
    case 0x03: return 40;
    case 0x06: return 21;
    case 0x07: return 22;
    case 0x08: return 379;
    case 0x20: return 227;
    case 0x22: return 17;
    case 0x23: return 67;
    case 0x24: return 68;
    case 0x25: return 39;
    case 0x26: return 32;
    case 0x27: return 98;
    default: return 0;
    }
}

// GPS parity (IS-GPS-200, table 20-XIV): the six parity bits of a word
// whose data bits d1..d24 lie in bits 29..6, with D29* and D30* of the
// previous word in bits 31 and 30. The masks select, for each of D25..D30,
// D29* or D30* and the data bits of its equation.
bool gps_parity_ok(uint32_t word) {
    static const uint32_t MASKS[6] = {0xBB1F3480u, 0x5D8F9A40u, 0xAEC7CD00u,
                                      0x5763E680u, 0x6BB1F340u, 0x8B7A89C0u};
    for (int i = 0; i < 6; i++) {
        uint32_t x = word & MASKS[i];
        // Folds the selected bits together until bit 0 holds their exclusive or, which is 1 for an
        // odd number of set bits.
        x ^= x >> 16;
        x ^= x >> 8;
        x ^= x >> 4;
        x ^= x >> 2;
        x ^= x >> 1;
        // The first mask belongs to D25 in bit 5, the last to D30 in bit 0.
        if ((x & 1) != ((word >> (5 - i)) & 1)) return false;
    }
    return true;
}

// The current time must be known before measurements can be placed.
bool time_known(const rawctrl_t* raw) { return !raw_time_unset(raw); }

// Also tells raw_store_eph whether the ephemeris held for this satellite has the same IODE.
int store_ephemeris(rawctrl_t* raw, const kepleph_t& eph) {
    return raw_store_eph(raw, eph, raw_stored_eph(raw, eph.sat)->iode == eph.iode);
}

// Handles one subframe per message. All ten words must pass parity before the subframe is kept, so
// a damaged one does not replace a stored one.
int decode_gw10gps(rawctrl_t* raw) {
    trace_log(4, "decode_gw10gps: len=%d\n", raw->msg_len);
    const uint8_t* p = raw->msg_buf;
    const double tow = be_u4(p + 2) * 0.001;
    const int prn = p[6];
    const int sat = sat_from_system(SYS_GPS, prn);
    if (!sat) {
        trace_log(2, "gw10 gps satellite number error: tow=%.1f prn=%d\n", tow, prn);
        return RAW_ERROR;
    }
    uint32_t words[10];
    // Starting from zero is right for the first word, because the GPS signal forces the last two
    // parity bits of word 10, which precedes it, to zero.
    uint32_t previous = 0;
    for (int i = 0; i < 10; i++) {
        const uint32_t word = be_u4(p + 7 + 4 * i) & 0x3FFFFFFF;
        // The mask above cleared bits 31 and 30 to make room for the last two bits of the previous
        // word. If that word ended in binary 10, bit 31 is set and bit 30 stays clear.
        if (!gps_parity_ok(((previous & 3) << 30) | word)) {
            trace_log(2, "gw10 gps frame parity error: tow=%.1f prn=%2d word=%2d\n", tow, prn, i + 1);
            return RAW_ERROR;
        }
        words[i] = (word >> 6) & 0xFFFFFF;
        previous = word;
    }
    uint8_t sub[RAW_LNAV_SUBFRAME_BYTES];
    raw_pack_lnav_words(words, sub);
    // With parity removed the handover word starts at bit 24; its 17-bit time count and two flag
    // bits put the subframe id at bit 43.
    const int id = static_cast<int>(read_bits_u(sub, 43, 3));
    if (id < 1 || id > 5) {
        trace_log(2, "gw10 gps frame id error: tow=%.1f prn=%2d id=%d\n", tow, prn, id);
        return RAW_ERROR;
    }
    std::memcpy(raw_lnav_subframe(raw, sat, id), sub, RAW_LNAV_SUBFRAME_BYTES);
    // Subframe 3 completes the set, so the ephemeris is tried here with the stored subframes 1 and
    // 2. Failure is no error, as those may not have been received yet.
    if (id == 3) {
        kepleph_t eph;
        if (!lnav_ephemeris(raw_lnav_subframe(raw, sat, 1), raw_lnav_subframe(raw, sat, 2),
                            raw_lnav_subframe(raw, sat, 3), sat, &eph)) {
            return RAW_NONE;
        }
        return store_ephemeris(raw, eph);
    }
    if (id == 4) {
        double ion[8] = {}, utc[4] = {};
        int leaps = 0;
        if (decodefrm(sub, nullptr, nullptr, ion, utc, &leaps) != 4) return RAW_NONE;
        double ion_norm = 0.0, utc_norm = 0.0;
        for (double v : ion) ion_norm += v * v;
        for (double v : utc) utc_norm += v * v;
        // The arrays start at zero, so an empty set or zero leap seconds counts as a page without
        // these parameters and the stored values stay untouched.
        if (ion_norm == 0.0 || utc_norm == 0.0 || leaps == 0) return RAW_NONE;
        // Runs before the copy, since the navigation data receives the values from this local
        // array.
        raw_expand_utc_week(raw, utc);
        std::memcpy(raw->nav_data.ion_gps, ion, sizeof ion);
        std::memcpy(raw->nav_data.utc_gps, utc, sizeof utc);
        raw->nav_data.leaps = leaps;
        return RAW_IONUTC;
    }
    return RAW_NONE;
}

int decode_gw10raw(rawctrl_t* raw) {
    trace_log(4, "decode_gw10raw: len=%d\n", raw->msg_len);
    const uint8_t* p = raw->msg_buf;
    const double tow_raw = be_r8(p + 2);
    if (!(tow_raw >= 0.0 && tow_raw < 604800.0)) {  // NaN included
        trace_log(2, "gw10raw time of week error: tow=%g\n", tow_raw);
        return RAW_ERROR;
    }
    double tow = std::floor(tow_raw * 1000.0 + 0.5) / 1000.0;
    // The message holds no week number; it is taken from the last known time.
    if (!time_known(raw)) {
        trace_log(2, "decode_gw10raw: no gps week information\n");
        return RAW_NONE;
    }
    int week = 0;
    const double now = gnsstime_to_gpsweek(raw->msg_time, &week);
    // Picks the week that puts the measurement within half a week of the last time. With the last
    // time at 604799.9 s and a measurement at 0.1 s, the time becomes 604800.1 s of the old week,
    // which is 0.1 s into the next.
    if (tow < now - 302400.0) tow += 604800.0;
    else if (tow > now + 302400.0) tow -= 604800.0;
    raw->msg_time = gnsstime_from_gpsweek(week, tow);
    const double toff = (tow - tow_raw) * CLIGHT;
    int n = 0;
    for (int i = 0; i < RAW_CHANNELS && n < RAW_MAX_OBS; i++) {
        const uint8_t* c = p + 10 + RAW_CHANNEL_BYTES * i;
        if (c[1] != 1) continue;
        const int prn = c[0];
        const int sat = sat_from_system(prn <= MAX_PRN_GPS ? SYS_GPS : SYS_SBS, prn);
        if (!sat) {
            trace_log(2, "gw10raw satellite number error: prn=%d\n", prn);
            continue;
        }
        const int flags = c[22];
        // Either of the two low flag bits discards the whole channel; bits 6 and 7 below affect
        // the carrier phase only.
        if (flags & 0x03) {
            trace_log(2, "gw10raw raw data invalid: prn=%d\n", prn);
            continue;
        }
        satobs_t* obs = &raw->obs_data.data[n++];
        *obs = satobs_t{};
        obs->time = raw->msg_time;
        obs->sat = static_cast<uint8_t>(sat);
        obs->P[0] = be_r8(c + 2) - toff;
        // Bit 7 leaves the phase at zero and also raises the slip flag further down.
        if (!(flags & 0x80)) {
            // The receiver counts phase in 1/256 cycle with the opposite sign, and bit 6 takes off
            // half a cycle. With no time offset, -2560 gives 10 cycles, or 9.5 when bit 6 is set.
            obs->L[0] = -(be_i4(c + 18) / 256.0) - toff / LAMBDA_L1 - (flags & 0x40 ? 0.5 : 0.0);
        }
        const double snr = std::floor(be_u2(c + 16) * 4.0 + 0.5);
        // The clamp keeps the cast within 8 bits: 45 is stored as 180, but 64 would need 256 and
        // is held at 255.
        obs->snr[0] = static_cast<uint8_t>(snr > 255.0 ? 255.0 : snr);
        obs->lli[0] = flags & 0x80 ? LLI_SLIP : 0;
        obs->code[0] = CODE_L1C;
    }
    // Written even when no channel was usable, so the list of an earlier epoch is not reported
    // again.
    raw->obs_data.n = n;
    return RAW_OBS;
}

int decode_gw10reph(rawctrl_t* raw) {
    trace_log(4, "decode_gw10reph: len=%d\n", raw->msg_len);
    const uint8_t* p = raw->msg_buf;
    const int prn = p[2];
    const int sat = sat_from_system(SYS_GPS, prn);
    if (!sat) {
        trace_log(2, "gw10 raw ephemeris satellite number error: prn=%d\n", prn);
        return RAW_ERROR;
    }
    // The subframes are used in place, one after another, already packed without parity bits.
    const uint8_t* subframes = p + 3;
    kepleph_t eph;
    if (!lnav_ephemeris(subframes, subframes + RAW_LNAV_SUBFRAME_BYTES,
                        subframes + 2 * RAW_LNAV_SUBFRAME_BYTES, sat, &eph)) {
        trace_log(2, "gw10 raw ephemeris navigation frame error: prn=%d\n", prn);
        return RAW_ERROR;
    }
    // Sets the time only when none is known, so the coarse value from the ephemeris does not
    // replace a time from measurements. It gives decode_gw10raw the week it needs.
    if (!time_known(raw)) {
        // Week of subframe 1 (nearest the engine clock) and its handover
        // time plus the 24 s to the end of subframe 3.
        const int week = resolve_gps_week(static_cast<int>(read_bits_u(subframes, 48, 10)));
        const double tow = read_bits_u(subframes, 24, 17) * 6.0 + 24.0;
        raw->msg_time = gnsstime_from_gpsweek(week, tow);
    }
    return store_ephemeris(raw, eph);
}

int decode_gw10sbs(rawctrl_t* raw) {
    trace_log(4, "decode_gw10sbs: len=%d\n", raw->msg_len);
    const uint8_t* p = raw->msg_buf;
    const double tow = be_u4(p + 2) * 0.001;
    const int prn = p[6];
    if (prn < MIN_PRN_SBS || prn > MAX_PRN_SBS) {
        trace_log(2, "gw10 sbs satellite number error: prn=%d\n", prn);
        return RAW_ERROR;
    }
    // The cast drops the fraction of the time of week: 1234.9 s is passed on as 1234. The message
    // bytes are handed over straight from the buffer.
    return raw_sbas_message(raw, prn, static_cast<uint32_t>(tow), p + 7);
}

// Two decimal digits, one per half byte: 0x21 gives 21.
int bcd(uint8_t b) { return (b >> 4) * 10 + (b & 0x0F); }

// Serves only to start the clock: it returns RAW_NONE in every case and leaves a time that is
// already known alone.
int decode_gw10sol(rawctrl_t* raw) {
    trace_log(4, "decode_gw10sol: len=%d\n", raw->msg_len);
    const uint8_t* p = raw->msg_buf;
    if (be_u2(p + 48) & 0x0C00) {
        trace_log(3, "gw10 sol time/day invalid\n");
        return RAW_NONE;
    }
    // The time of day counts 1/16384 s and is rounded to the millisecond; a count of 8192 is 0.5
    // s.
    const double tod = std::floor(be_u4(p + 33) / 16384.0 * 1000.0 + 0.5) / 1000.0;
    // Century and year come in separate bytes, so 0x20 and 0x21 make 2021.
    const double year = bcd(p[39]) * 100 + bcd(p[40]);
    const gnsstime_t day =
        gnsstime_from_calendar({year, static_cast<double>(bcd(p[38])), static_cast<double>(bcd(p[37])), 0, 0, 0});
    // Date and time of day are UTC, while msg_time is kept in GPS time, hence the conversion.
    if (!time_known(raw)) raw->msg_time = gnsstime_utc_to_gps(gnsstime_add(day, tod));
    return RAW_NONE;
}

int decode_gw10(rawctrl_t* raw) {
    const int type = raw->msg_buf[1];
    trace_log(3, "decode_gw10: type=0x%02X len=%d\n", type, raw->msg_len);
    raw_label(raw, "GW10 0x%02X (%4d):", type, raw->msg_len);
    switch (type) {
    case ID_NAV: return decode_gw10gps(raw);
    case ID_SBAS: return decode_gw10sbs(raw);
    case ID_RAW: return decode_gw10raw(raw);
    case ID_SOL: return decode_gw10sol(raw);
    case ID_REPH: return decode_gw10reph(raw);
    default: return RAW_NONE;
    }
}

// The number of bytes held is the state: at 0 it waits for a sync byte, at 1 for a known type, and
// beyond that it collects until the length for the type is reached.
int frame_byte(rawctrl_t* raw, uint8_t data) {
    if (raw->msg_bytes == 0) {
        if (data == SYNC) raw->msg_buf[raw->msg_bytes++] = data;
        return RAW_NONE;
    }
    if (raw->msg_bytes == 1) {
        raw->msg_len = message_length(data);
        if (raw->msg_len == 0) {
            // The first sync byte is still in the buffer, so staying at 1 is enough: in 8B 8B 02
            // the second byte is no type, and 02 then opens a 48-byte message.
            raw->msg_bytes = data == SYNC ? 1 : 0;  // a sync byte may start the next message
            return RAW_NONE;
        }
    }
    raw->msg_buf[raw->msg_bytes++] = data;
    if (raw->msg_bytes < raw->msg_len) return RAW_NONE;
    // Cleared before the checksum is tested, so that collection starts afresh whether the message
    // is accepted or refused.
    raw->msg_bytes = 0;
    const uint8_t* p = raw->msg_buf;
    uint8_t sum = 0;
    // Sums modulo 256 from the type byte to the last byte before the checksum; the sync byte is
    // left out. For a 17-byte message these are bytes 1 to 15, compared with byte 16.
    for (int i = 1; i < raw->msg_len - 1; i++) sum = static_cast<uint8_t>(sum + p[i]);
    if (sum != p[raw->msg_len - 1]) {
        trace_log(2, "gw10 message checksum error msg=%d\n", p[1]);
        raw_rescan(raw, raw->msg_len, 1);
        return RAW_ERROR;
    }
    return decode_gw10(raw);
}

}  // namespace

int input_gw10(rawctrl_t* raw, uint8_t data) {
    if (trace_enabled(5)) trace_log(5, "input_gw10: data=%02x\n", data);
    // A message may be spread over many calls, since its partial state stays in the control record
    // between them.
    return raw_input_byte(raw, data, 1, frame_byte);
}

int input_gw10f(rawctrl_t* raw, FILE* fp) {
    trace_log(4, "input_gw10f:\n");
    raw_source src{raw, fp, nullptr};
    return raw_feed_bytes(raw, src, RAW_MSG_BYTES, frame_byte);
}
