// Hemisphere Crescent "$BIN" messages (format 7): framing, position (trace
// only), GPS L1 observations, packed GPS L1/L2 and GLONASS observations,
// GPS and GLONASS ephemerides, ionosphere/UTC parameters and SBAS messages.
// Multi-byte values are little-endian; data offsets count from byte 8.
#include <cmath>
#include <cstring>

#include "common/bits.h"
#include "rcv/raw_support.h"
#include "geo/constants.h"

namespace {

// Collects "$BIN" frames from single bytes or a file, checks them and turns each known block into
// observations, ephemerides or other navigation data held in the receiver control record. Both
// entry points pass the same framing table to the shared framing routines, which call back for
// sync test, frame length and decoding. After the checksum the block id selects a decoder, which
// reads fixed offsets and therefore tests the length first. Decoders share msg_time, the
// observation list and the stored slip counters. The packed GPS and GLONASS blocks of one epoch
// merge into one list, and the GLONASS ephemeris takes its frame time from the last observation
// epoch.
constexpr int HEADER_BYTES = 8;  // "$BIN", block id, data length
constexpr int FRAME_EXTRA = 12;  // header, checksum and CR LF around the data
// With the 12 framing bytes this caps a whole frame at 4096 bytes.
constexpr int MAX_DATA = 4084;
constexpr double LAMBDA_L1 = CLIGHT / 1575.42e6;
constexpr double LAMBDA_L2 = CLIGHT / 1227.60e6;

bool is_sync(const uint8_t* w) { return w[0] == '$' && w[1] == 'B' && w[2] == 'I' && w[3] == 'N'; }

// Needs the full 8-byte header in the buffer, since the data length sits in bytes 6 and 7. A data
// length of 300 gives 312, the size decode_cresraw expects; a length above MAX_DATA gives 0
// instead of a size.
int total_length(const rawctrl_t* raw) {
    const int data = le_u2(raw->msg_buf + 6);
    if (data <= MAX_DATA) return data + FRAME_EXTRA;
    trace_log(2, "cresent length error: len=%d\n", data + FRAME_EXTRA);
    return 0;
}

const uint8_t* data_of(const rawctrl_t* raw) { return raw->msg_buf + HEADER_BYTES; }

// The expected length counts the whole frame, framing included: 64 for block 1 means 52 data
// bytes. Decoders call this before touching the data because their offsets are fixed and are not
// checked again.
bool length_is(const rawctrl_t* raw, int block, int expected) {
    if (raw->msg_len == expected) return true;
    trace_log(2, block == 80 ? "creasent bin %d message length error: len=%d\n"
                             : "crescent bin %d message length error: len=%d\n",
              block, raw->msg_len);
    return false;
}

// The satellite of a PRN of a GPS observation block (above 32: SBAS).
int gps_block_satellite(int block, int prn) {
    const int sat = sat_from_system(prn <= MAX_PRN_GPS ? SYS_GPS : SYS_SBS, prn);
    if (!sat) trace_log(2, "creasent bin %d satellite number error: prn=%d\n", block, prn);
    return sat;
}

// SNR in 0.25 dB-Hz of a value in dB-Hz.
uint8_t snr_units(double dbhz) {
    // Rounds to the nearest quarter and clamps before the cast, because converting an out-of-range
    // double to uint8_t is undefined. For example 45.3 gives 181.2, stored as 181, which is 45.25
    // dB-Hz.
    const double v = std::floor(dbhz * 4.0 + 0.5);
    return static_cast<uint8_t>(v < 0.0 ? 0.0 : v > 255.0 ? 255.0 : v);
}

// Epoch time of an observation block: time of week rounded to the
// millisecond; *toff the rounding in metres when "-TTCORR" is given.
gnsstime_t epoch_time(const rawctrl_t* raw, int week, double tow, double* toff) {
    // A time of week of 100.0004 s becomes 100.000 s, and with the option toff is -0.0004 s times
    // the speed of light, about -119917 m. Callers subtract toff from range and phase so that
    // these match the rounded epoch; without the option only the time is rounded.
    const double rounded = std::floor(tow * 1000.0 + 0.5) / 1000.0;
    *toff = raw_has_option(raw, "-TTCORR") ? (rounded - tow) * CLIGHT : 0.0;
    return gnsstime_from_gpsweek(week, rounded);
}

// Loss of lock from the 8-bit slip counter of a satellite and slot: set
// when the counter moved on since the previous epoch (none at the start).
uint8_t slip_lli(rawctrl_t* raw, int sat, int slot, int counter) {
    // Holds the counter of the previous epoch for this satellite and frequency slot, so L1 and L2
    // are judged separately.
    double& stored = raw->lock_time[sat - 1][slot];
    const uint8_t lli = !raw_time_unset(raw) && counter - static_cast<int>(stored) > 0 ? LLI_SLIP : 0;
    // Stored even while the time is unset, so that the first epoch supplies the baseline for the
    // next comparison.
    stored = counter;
    return lli;
}

// Clears the whole record first, since the observation buffer is reused between epochs and a
// frequency that is not filled in must read as zero.
satobs_t* start_observation(satobs_t* obs, gnsstime_t t, int sat) {
    *obs = satobs_t{};
    obs->time = t;
    obs->sat = static_cast<uint8_t>(sat);
    return obs;
}

// Changes no navigation state: the decoded position goes to the trace, and the result is RAW_NONE
// even for a good message.
int decode_crespos(rawctrl_t* raw) {
    trace_log(4, "decode_crespos: len=%d\n", raw->msg_len);
    if (!length_is(raw, 1, 64)) return RAW_ERROR;
    const uint8_t* d = data_of(raw);
    const int nsat = d[1];
    const gnsstime_t t = gnsstime_from_gpsweek(le_u2(d + 2), le_r8(d + 4));
    const int navmode = le_u2(d + 48);
    // Maps 6 to 1, 5 and anything above 6 to 2, the values 2 to 4 to 5, and 0 or 1 to 0.
    const int mode = navmode == 6 ? 1 : navmode == 5 || navmode > 6 ? 2 : navmode >= 2 ? 5 : 0;
    char text[64];
    trace_log(4, "$BIN1 %s %13.9f %14.9f %10.4f %4d %3d %.3f\n", gnsstime_text(t, text, 2),
              le_r8(d + 12), le_r8(d + 20), le_r4(d + 28), mode, nsat, le_r4(d + 44));
    return RAW_NONE;
}

// Fills one epoch from 12 fixed channel slots. The expected length is 12 framing bytes, 12 bytes
// of epoch header and 12 channels of 24 bytes, 312 in all. A bad PRN drops its channel, not the
// message.
int decode_cresraw(rawctrl_t* raw) {
    trace_log(4, "decode_cresraw: len=%d\n", raw->msg_len);
    if (!length_is(raw, 96, 312)) return RAW_ERROR;
    const uint8_t* d = data_of(raw);
    double toff = 0.0;
    const gnsstime_t t = epoch_time(raw, le_u2(d + 2), le_r8(d + 4), &toff);
    int n = 0;
    for (int i = 0; i < 12 && n < RAW_MAX_OBS; i++) {
        const uint8_t* c = d + 12 + 24 * i;
        // Packs the PRN in bits 0-7, the signal strength count in bits 8-15 and the slip counter
        // in bits 24-31.
        const uint32_t status = le_u4(c);
        const int prn = status & 0xFF;
        if (prn == 0) continue;
        const int sat = gps_block_satellite(96, prn);
        if (!sat) continue;
        // Must be read as signed: the bits above the low four carry the range rate with its sign,
        // while bit 0 tells whether the carrier is usable.
        const int word = le_i4(c + 4);
        const double range = le_r8(c + 8), carrier = le_r8(c + 16);
        const int s = (status >> 8) & 0xFF;
        // The slot is taken here, after the PRN tests, so skipped channels leave no gaps in the
        // list.
        satobs_t* obs = start_observation(&raw->obs_data.data[n++], t, sat);
        obs->P[0] = range - toff;
        obs->L[0] = (word & 1) ? (carrier - toff) / LAMBDA_L1 : 0.0;
        // Dividing and truncating drops the four low bits toward zero, where a right shift would
        // turn -17 into -2 instead of -1. The unit is 2^-12 m/s, so a word of 65536 is 1 m/s and
        // gives a Doppler of about -5.255 Hz.
        obs->D[0] = static_cast<float>(-(std::trunc(word / 16.0) * std::ldexp(1.0, -12)) / LAMBDA_L1);
        // A zero count is handled apart because its logarithm is minus infinity. A count of 100
        // gives 49.13 dB-Hz, stored as 197 quarter units.
        obs->snr[0] = s ? snr_units(10.0 * std::log10(0.8192 * s) + 30.0) : 0;
        obs->lli[0] = slip_lli(raw, sat, 0, static_cast<int>(status >> 24));
        obs->code[0] = CODE_L1C;
    }
    // Set after the loop because slip_lli tests whether the time is unset: at the first epoch, an
    // earlier assignment would let channels be compared with counters that were not yet recorded.
    raw->msg_time = t;
    raw->obs_data.n = n;
    return RAW_OBS;
}

// One frequency of a packed channel: the three words and the upper 19 bits
// of the L1 pseudorange from the code word.
struct packed {
    // w1 holds the signal strength count (bits 0-11), half-cycle bits (12-14) and slip counter
    // (24-31). w2 holds the Doppler magnitude (1-23), its sign (24) and the upper 7 phase bits
    // (25-31). w3 holds the lower 16 phase bits in its high half and the fine pseudorange in its
    // low half.
    uint32_t w1, w2, w3;
};

// Carrier phase (cycles) from its value modulo 8192 cycles, the count of
// 8192-cycle turns taken from the pseudorange.
double packed_phase(const packed& m, double range, double lambda) {
    // Joins 7 and 16 bits into a 23-bit count of 1/1024 cycle, which spans exactly 8192 cycles.
    const double modulo = (((m.w2 >> 25) & 0x7F) * 65536.0 + (m.w3 >> 16)) / 1024.0;
    const double reference = range / lambda;
    double phase = std::floor(reference / 8192.0) * 8192.0 + modulo;
    // The turn count from the pseudorange can be one off near a boundary, so the phase is moved to
    // within half a turn of the reference. With a reference of 16380 cycles and a modulo of 10,
    // the first guess is 8192 + 10 = 8202; it lies 8178 below, so one turn is added to give 16394.
    if (phase - reference > 4096.0) phase -= 8192.0;
    else if (reference - phase > 4096.0) phase += 8192.0;
    return phase;
}

// Writes one frequency slot of an observation. A range of zero means no pseudorange: range and
// phase become zero, as the phase turns cannot be resolved without it, while Doppler, signal
// strength and lock flags are still filled in.
void put_packed(rawctrl_t* raw, satobs_t* obs, int slot, const packed& m, double range,
                double lambda, double k, double toff) {
    const double phase = range != 0.0 ? packed_phase(m, range, lambda) : 0.0;
    obs->P[slot] = range != 0.0 ? range - toff : 0.0;
    // The time correction comes off after the turns are resolved, so packed_phase compares phase
    // and range as the receiver measured them.
    obs->L[slot] = phase != 0.0 ? phase - toff / lambda : 0.0;
    // Sign and magnitude rather than two's complement: 23 bits in 1/512 Hz with the sign in bit
    // 24. A magnitude of 512 is 1 Hz, stored as -1 with the sign bit clear and +1 with it set.
    double doppler = ((m.w2 >> 1) & 0x7FFFFF) / 512.0;
    if (m.w2 & (1u << 24)) doppler = -doppler;
    obs->D[slot] = static_cast<float>(-doppler);
    const uint32_t count = m.w1 & 0xFFF;
    obs->snr[slot] = count ? snr_units(10.0 * std::log10(k * count) + 30.0) : 0;
    obs->lli[slot] = static_cast<uint8_t>(slip_lli(raw, obs->sat, slot, static_cast<int>(m.w1 >> 24)) |
                                          ((m.w1 >> 12) & 7 ? LLI_HALF_CYCLE : 0));
    obs->code[slot] = slot == 0 ? CODE_L1C : CODE_L2P;
}

// Blocks 76 (GPS, 15 channels, L2 on the first 12) and 66 (GLONASS, 12
// channels): offsets of the code words and of the L1 and L2 words.
int decode_packed(rawctrl_t* raw, int block, int channels, int l2_channels, int code_at, int l1_at,
                  int l2_at) {
    // Callers must have checked the frame length, as nothing below tests the offsets against it.
    // Here the time of week comes first and the week at byte 8, unlike block 96.
    const uint8_t* d = data_of(raw);
    double toff = 0.0;
    const gnsstime_t t = epoch_time(raw, le_u2(d + 8), le_r8(d), &toff);
    int n = 0;
    // Appends to the list when the other packed block has already delivered this epoch; otherwise
    // n stays 0 and the old observations are overwritten.
    if (std::fabs(gnsstime_diff(t, raw->msg_time)) < 1e-9) n = raw->obs_data.n;  // same epoch
    for (int i = 0; i < channels && n < RAW_MAX_OBS; i++) {
        const uint32_t code = le_u4(d + code_at + 4 * i);
        const int prn = code & 0xFF;
        if (prn == 0) continue;
        int sat = 0;
        if (block == 66) {
            sat = sat_from_system(SYS_GLO, prn);
            if (!sat) trace_log(2, "creasent bin 66 satellite number error: prn=%d\n", prn);
        } else {
            sat = gps_block_satellite(block, prn);
        }
        if (!sat) continue;
        // The upper 19 bits count steps of 256 m, and the low half of w3 fills in 1/256 m. An
        // upper part of 78125 is 20000000 m, and a fine part of 32768 adds 128 m.
        const double msb = (code >> 13) * 256.0;
        const uint8_t* q1 = d + l1_at + 12 * i;
        const packed l1{le_u4(q1), le_u4(q1 + 4), le_u4(q1 + 8)};
        const double range1 = msb + (l1.w3 & 0xFFFF) / 256.0;
        satobs_t* obs = start_observation(&raw->obs_data.data[n++], t, sat);
        put_packed(raw, obs, 0, l1, range1, LAMBDA_L1, 0.1024, toff);
        if (i >= l2_channels) continue;
        const uint8_t* q2 = d + l2_at + 12 * i;
        const packed l2{le_u4(q2), le_u4(q2 + 4), le_u4(q2 + 8)};
        double range2 = 0.0;
        // A zero fine part is taken as no L2 range, which put_packed turns into zero range and
        // phase.
        if (l2.w3 & 0xFFFF) {
            range2 = msb + (l2.w3 & 0xFFFF) / 256.0;
            // L2 borrows the 256 m count of L1, so its fine part may have wrapped. If L1 lies 250
            // m into a step and L2 reads 3 m, the 247 m difference exceeds 128 and L2 moves up one
            // step, to 9 m beyond L1.
            if (range2 - range1 > 128.0) range2 -= 256.0;
            else if (range1 - range2 > 128.0) range2 += 256.0;
        }
        put_packed(raw, obs, 1, l2, range2, LAMBDA_L2, 0.1164, toff);
    }
    raw->msg_time = t;
    raw->obs_data.n = n;
    return RAW_OBS;
}

int decode_cresgpsl1l2(rawctrl_t* raw) {
    trace_log(4, "decode_cresgpsl1l2: len=%d\n", raw->msg_len);
    if (!length_is(raw, 76, 460)) return RAW_ERROR;
    // Offsets are passed as code, L1, L2, but lie in the data as L2 at 16, L1 at 160 and code at
    // 340.
    decode_packed(raw, 76, 15, 12, 340, 160, 16);
    // With GLONASS enabled the epoch is stored but not reported yet; decode_cresgloraw adds its
    // satellites and reports the joint list.
    return raw_has_option(raw, "-ENAGLO") ? RAW_NONE : RAW_OBS;
}

int decode_cresgloraw(rawctrl_t* raw) {
    trace_log(4, "decode_cresgloraw: len=%d\n", raw->msg_len);
    if (!raw_has_option(raw, "-ENAGLO")) return RAW_NONE;
    if (!length_is(raw, 66, 364)) return RAW_ERROR;
    // The L1 words come before the L2 words here, the reverse of block 76.
    return decode_packed(raw, 66, 12, 12, 304, 16, 160);
}

int decode_creseph(rawctrl_t* raw) {
    trace_log(4, "decode_creseph: len=%d\n", raw->msg_len);
    if (!length_is(raw, 95, 140)) return RAW_ERROR;
    const uint8_t* d = data_of(raw);
    const int prn = le_u2(d);
    const int sat = sat_from_system(SYS_GPS, prn);
    if (!sat) {
        trace_log(2, "crescent bin 95 satellite number error: prn=%d\n", prn);
        return RAW_ERROR;
    }
    uint8_t subframes[3 * RAW_LNAV_SUBFRAME_BYTES];
    uint32_t words[10];
    for (int k = 0; k < 3; k++) {
        // Each navigation word has 30 bits in a 32-bit field; the shift removes the 6 parity bits
        // and the mask keeps the 24 data bits.
        for (int i = 0; i < 10; i++) words[i] = (le_u4(d + 8 + 40 * k + 4 * i) >> 6) & 0xFFFFFF;
        raw_pack_lnav_words(words, subframes + k * RAW_LNAV_SUBFRAME_BYTES);
    }
    kepleph_t eph;
    if (!lnav_ephemeris(subframes, subframes + RAW_LNAV_SUBFRAME_BYTES,
                        subframes + 2 * RAW_LNAV_SUBFRAME_BYTES, sat, &eph)) {
        trace_log(2, "crescent bin 95 navigation frame error: prn=%d\n", prn);
        return RAW_ERROR;
    }
    // The last argument tells whether the ephemeris already held for this satellite has the same
    // IODE.
    return raw_store_eph(raw, eph, raw_stored_eph(raw, sat)->iode == eph.iode);
}

int decode_cresgloeph(rawctrl_t* raw) {
    trace_log(4, "decode_cresgloeph: len=%d\n", raw->msg_len);
    if (!raw_has_option(raw, "-ENAGLO")) return RAW_NONE;
    // A lower bound rather than an exact size: 8 bytes of header, five strings of 12 bytes and the
    // framing make 80, and anything after the fifth string is ignored.
    if (raw->msg_len < 8 + 5 * 12 + FRAME_EXTRA) {
        trace_log(2, "crescent bin 65 message length error: len=%d\n", raw->msg_len);
        return RAW_ERROR;
    }
    const uint8_t* d = data_of(raw);
    const int prn = d[0];
    const int sat = sat_from_system(SYS_GLO, prn);
    if (!sat) {
        trace_log(2, "creasent bin 65 satellite number error: prn=%d\n", prn);
        return RAW_ERROR;
    }
    uint8_t* fb = raw->frame_buf[sat - 1];
    for (int m = 1; m <= 5; m++) {
        uint8_t str[12];
        for (int w = 0; w < 3; w++) {
            const uint32_t v = le_u4(d + 8 + 12 * (m - 1) + 4 * w);
            // Unfolds each little-endian word with its most significant byte first, the order
            // read_bits_u needs: 0x12345678 becomes 12 34 56 78.
            for (int b = 0; b < 4; b++) str[4 * w + b] = static_cast<uint8_t>(v >> (24 - 8 * b));
        }
        const int number = static_cast<int>(read_bits_u(str, 1, 4));
        // The strings must arrive as 1 to 5 in order, since the position in the frame buffer
        // follows from m.
        if (number != m) {
            trace_log(2, "creasent bin 65 string no error: sat=%2d no=%d %d\n", sat, m, number);
            return RAW_ERROR;
        }
        std::memcpy(fb + RAW_GLO_STRING_BYTES * (m - 1), str, RAW_GLO_STRING_BYTES);
    }
    gloeph_t geph{};
    geph.tof = raw->msg_time;
    // The satellite found in the strings must agree with the PRN in the block header, or the
    // ephemeris would be filed under the wrong satellite.
    if (!decode_glostr(fb, &geph) || geph.sat != sat) {
        trace_log(2, "creasent bin 65 navigation frame error: sat=%2d\n", sat);
        return RAW_ERROR;
    }
    // The channel number is sent with an offset of 8, so byte 1 means -7 and byte 8 means 0.
    geph.frq = d[1] - 8;
    return raw_store_geph(raw, geph, raw_stored_geph(raw, sat)->iode == geph.iode);
}

int decode_cresionutc(rawctrl_t* raw) {
    trace_log(4, "decode_cresionutc: len=%d\n", raw->msg_len);
    if (!length_is(raw, 94, 108)) return RAW_ERROR;
    const uint8_t* d = data_of(raw);
    navdata_t& nav = raw->nav_data;
    // Values go straight into the navigation data, so a message of the right length replaces the
    // earlier set.
    for (int i = 0; i < 8; i++) nav.ion_gps[i] = le_r8(d + 8 * i);
    nav.utc_gps[0] = le_r8(d + 64);
    nav.utc_gps[1] = le_r8(d + 72);
    nav.utc_gps[2] = le_u4(d + 80);
    nav.utc_gps[3] = le_u2(d + 84);
    nav.leaps = le_i2(d + 90);
    return RAW_IONUTC;
}

int decode_cressbas(rawctrl_t* raw) {
    trace_log(4, "decode_cressbas: len=%d\n", raw->msg_len);
    if (!length_is(raw, 80, 52)) return RAW_ERROR;
    const uint8_t* d = data_of(raw);
    const int prn = le_u2(d);
    if (prn < MIN_PRN_SBS || prn > MAX_PRN_SBS) {
        trace_log(2, "creasent bin 80 satellite number error: prn=%d\n", prn);
        return RAW_ERROR;
    }
    uint8_t bits[SBAS_MSG_BYTES];
    for (int i = 0; i < SBAS_MSG_BYTES; i++) {
        // Takes the message bytes from little-endian words, highest byte first: byte 5 comes from
        // bits 16-23 of the second word.
        bits[i] = static_cast<uint8_t>(le_u4(d + 8 + 4 * (i / 4)) >> (24 - 8 * (i % 4)));
    }
    return raw_sbas_message(raw, prn, le_u4(d + 4), bits);
}

int decode_cres(rawctrl_t* raw, bool* rejected) {
    const uint8_t* p = raw->msg_buf;
    const int len = raw->msg_len;
    const int type = le_u2(p + 4);
    // The checksum follows the data at 8 + data, and CR LF end the frame.
    const int data = len - FRAME_EXTRA;
    trace_log(3, "decode_cres: type=%2d len=%d\n", type, len);
    // Adds the data bytes alone, modulo 65536; the header is not covered.
    unsigned sum = 0;
    for (int i = 0; i < data; i++) sum += p[HEADER_BYTES + i];
    *rejected = (sum & 0xFFFF) != le_u2(p + HEADER_BYTES + data) || p[len - 2] != '\r' ||
                p[len - 1] != '\n';
    // The flag reports a broken frame only. A decoder that refuses the content of an intact frame
    // returns RAW_ERROR with the flag left false.
    if (*rejected) {
        trace_log(2, "crescent checksum error: type=%2d len=%d\n", type, len);
        return RAW_ERROR;
    }
    raw_label(raw, "HEMIS %2d (%4d):", type, len);
    switch (type) {
    case 1: return decode_crespos(raw);
    case 65: return decode_cresgloeph(raw);
    case 66: return decode_cresgloraw(raw);
    case 76: return decode_cresgpsl1l2(raw);
    case 80: return decode_cressbas(raw);
    case 94: return decode_cresionutc(raw);
    case 95: return decode_creseph(raw);
    case 96: return decode_cresraw(raw);
    default: return RAW_NONE;
    }
}

// The header size given here must cover bytes 6 and 7, which total_length reads.
const raw_framing FRAMING = {4, HEADER_BYTES, is_sync, total_length, decode_cres};

}  // namespace

int input_cres(rawctrl_t* raw, uint8_t data) {
    // Tested first so that the per-byte path does not make a trace call when that level is off.
    if (trace_enabled(5)) trace_log(5, "input_cres: data=%02x\n", data);
    return raw_frame_byte(raw, data, FRAMING);
}

int input_cresf(rawctrl_t* raw, FILE* fp) {
    trace_log(4, "input_cresf:\n");
    raw_source src{raw, fp, nullptr};
    return raw_read_frame(raw, src, FRAMING);
}
