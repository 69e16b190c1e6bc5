// Septentrio SBF blocks: measurement epochs (MeasEpoch) with loss of lock
// from the per-signal lock times, raw navigation bits of GPS, GLONASS,
// Galileo I/NAV and SBAS, decoded ephemerides of GPS, Galileo, GLONASS and
// SBAS, almanacs, ionosphere and UTC parameters.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/bits.h"
#include "rcv/raw_support.h"
#include "geo/constants.h"

namespace {

// Turns a Septentrio SBF byte stream into the fields of rawctrl_t. Bytes arrive singly through
// input_sbf or from a file through input_sbff, and the shared framing code calls back through
// FRAMING to recognise the sync, get the block length and decode the finished block. decode_sbf
// checks the CRC, sets the message time and picks a decoder by block number; the return code tells
// the caller what was filled. Raw navigation bits gather in frame_buf until an ephemeris can be
// decoded, while blocks decoded by the receiver are stored directly. Slips need the lock-time
// table, which init_sbf allocates and free_sbf releases.
constexpr uint8_t SYNC1 = 0x24;  // '$'
constexpr uint8_t SYNC2 = 0x40;  // '@'
constexpr int HEADER = 8;        // sync, CRC, id, length
constexpr double SBF_PI = 3.141592653589793;
// A signal type is read with the mask 0x1F, so it lies in 0..31 and can index an array of this
// size without a further check.
constexpr int NUM_SIGNALS = 32;  // signal types of MeasEpoch (5 bits)
// Sub-blocks past this count are left out of the epoch, although measepoch_fits still walks over
// them.
constexpr int MAX_TYPE1 = 64;    // type-1 sub-blocks read of one MeasEpoch

// Decoder state besides the record: the last lock time (s, 0..254) of each
// satellite and signal type.
struct sbf_state {
    // Times are cut to 254 so that a byte holds them. The table starts as zeros, and since no lock
    // time is below zero, the first measurement of a signal reports no slip.
    uint8_t lock[MAX_SAT][NUM_SIGNALS];
};

// Block numbers.
constexpr int GALNAV = 4002, GALALM = 4003, GLONAV = 4004, GPSRAWCA = 4017, GPSRAWL2C = 4018,
              GPSRAWL5 = 4019, GEORAWL1 = 4020, GEORAWL5 = 4021, GALRAWINAV = 4023,
              GLORAWCA = 4026, MEASEPOCH = 4027, GALION = 4030, GALUTC = 4031, GLOTIME = 4036,
              GPSNAV = 5891, GPSALM = 5892, GPSION = 5893, GPSUTC = 5894, GEONAV = 5896;

// Slot, carrier frequency and code of a MeasEpoch signal type (k: the
// GLONASS frequency number).
struct signal_info {
    // Index into the L, P, D, snr, code and lli arrays of satobs_t. It can be as high as 3, so
    // callers compare it with OBS_NUM_SLOTS before using it.
    int slot;
    double freq;
    uint8_t code;
};

// Several types may share a slot, such as 0 and 1 in slot 0; decode_measepoch then decides by code
// priority. k matters for types 8 to 11, whose carrier depends on the GLONASS channel: k = -4
// gives 1602 - 2.25 = 1599.75 MHz for type 8 and 1246 - 1.75 = 1244.25 MHz for type 10.
signal_info signal_of(int type, int k) {
    constexpr double L1 = 1575.42e6, L2 = 1227.60e6, L5 = 1176.45e6;
    switch (type) {
    case 1: return {0, L1, CODE_L1W};
    case 2: return {1, L2, CODE_L2W};
    case 3:
    case 7: return {1, L2, CODE_L2L};
    case 4: return {2, L5, CODE_L5Q};
    case 8: return {0, 1602.0e6 + k * 562.5e3, CODE_L1C};
    case 9: return {0, 1602.0e6 + k * 562.5e3, CODE_L1P};
    case 10: return {1, 1246.0e6 + k * 437.5e3, CODE_L2P};
    case 11: return {2, 1246.0e6 + k * 437.5e3, CODE_L2C};
    case 12: return {3, 1202.025e6, CODE_L3Q};
    case 15: return {2, L5, CODE_L5A};
    case 16: return {0, L1, CODE_L1A};
    case 18: return {1, 1278.75e6, CODE_L6A};
    case 19: return {1, 1278.75e6, CODE_L6C};
    case 20: return {1, L5, CODE_L5Q};
    case 21: return {1, 1207.14e6, CODE_L7Q};
    case 22: return {2, 1191.795e6, CODE_L8Q};
    case 25: return {2, L5, CODE_L5I};
    case 26: return {2, L5, CODE_L5Q};
    case 28: return {0, 1561.098e6, CODE_L2I};
    case 29: return {2, 1207.14e6, CODE_L7I};
    case 30: return {1, 1268.52e6, CODE_L6I};
    default: return {0, L1, CODE_L1C};  // 0, 5, 6, 13, 14, 17, 23, 24, 27 and unknown ones
    }
}

// Satellite number of an SBF SVID (0: none).
int satellite_of(int svid) {
    // Each range is shifted to the numbering of its system: 71 becomes Galileo 1, 141 BeiDou 1,
    // 181 QZSS 193 and 191 NavIC 1. Values in the gaps, such as 62 or 69, fall through to 0.
    if (svid >= 1 && svid <= 37) return sat_from_system(SYS_GPS, svid);
    if (svid >= 38 && svid <= 61) return sat_from_system(SYS_GLO, svid - 37);
    // SVID 62 is left out of the GLONASS ranges, so the offset grows from 37 to 38 here: 61 is
    // slot 24 and 63 is slot 25.
    if (svid >= 63 && svid <= 68) return sat_from_system(SYS_GLO, svid - 38);
    if (svid >= 71 && svid <= 102) return sat_from_system(SYS_GAL, svid - 70);
    if (svid >= 120 && svid <= 140) return sat_from_system(SYS_SBS, svid);
    if (svid >= 141 && svid <= 180) return sat_from_system(SYS_CMP, svid - 140);
    if (svid >= 181 && svid <= 187) return sat_from_system(SYS_QZS, svid + 12);
    if (svid >= 191 && svid <= 197) return sat_from_system(SYS_IRN, svid - 190);
    if (svid >= 198 && svid <= 215) return sat_from_system(SYS_SBS, svid - 57);   // PRN 141-158
    if (svid >= 216 && svid <= 222) return sat_from_system(SYS_IRN, svid - 208);  // I08-I14
    // Carries on where the range 141-180 stopped: 180 is BeiDou 40 and 223 is BeiDou 41.
    if (svid >= 223 && svid <= 245) return sat_from_system(SYS_CMP, svid - 182);  // C41-C63
    return 0;
}

// rcv_state is an untyped pointer, so it is cast only while the record is set to the Septentrio
// format. In other cases the caller gets null and has to work without lock history.
sbf_state* state_of(rawctrl_t* raw) {
    return raw->format == RAWFMT_SEPT ? static_cast<sbf_state*>(raw->rcv_state) : nullptr;
}

// Receiver time of the block header.
double rx_tow_ms(const rawctrl_t* raw) { return le_u4(raw->msg_buf + 8); }
// The week follows the four-byte time of week, so a block needs at least 14 bytes before this may
// be called.
int rx_week(const rawctrl_t* raw) { return le_u2(raw->msg_buf + 12); }
gnsstime_t rx_time_whole(const rawctrl_t* raw) {
    // The week is reduced to its low 10 bits and resolved to a full week again. The time of week
    // is rounded down to a whole second: 345600999 ms gives 345600 s.
    return gnsstime_from_gpsweek(resolve_gps_week(rx_week(raw) % 1024),
                                 std::floor(rx_tow_ms(raw) / 1000.0));
}

// Decoders read at fixed offsets without further checks, so min must reach at least the end of the
// last field they read, for instance 20 + 10 * 4 = 60 for the ten words of a GPS subframe.
bool long_enough(const rawctrl_t* raw, int min, const char* message) {
    if (raw->msg_len >= min) return true;
    trace_log(2, "%s: len=%d\n", message, raw->msg_len);
    return false;
}

bool params_long_enough(const rawctrl_t* raw, int min, const char* name) {
    if (raw->msg_len >= min) return true;
    trace_log(1, "SBF decode_%s: Block too short\n", name);
    return false;
}

uint8_t snr_of(int cn0, int type) {
    if (cn0 == 255) return 0;  // not available
    // Types 1 and 2 have no 10 dB-Hz offset, the others do. The result is in quarter dB-Hz again:
    // a raw 140 is 35 dB-Hz and gives 140 for type 1, but 45 dB-Hz and 180 for type 0. From a raw
    // 216 on, the offset types would pass 255 and are held there.
    const double dbhz = cn0 * 0.25 + (type == 1 || type == 2 ? 0.0 : 10.0);
    const int v = static_cast<int>(dbhz * 4.0);
    return static_cast<uint8_t>(v > 255 ? 255 : v);
}

// Loss of lock from a lock time that dropped below the stored one (the
// stored one then follows it).
uint8_t lock_loss(rawctrl_t* raw, int sat, int type, int lock) {
    sbf_state* st = state_of(raw);
    // Without the table nothing can be compared, so no slip is reported and nothing is stored.
    if (!st) return 0;
    uint8_t& last = st->lock[sat - 1][type];
    // A lock time grows while tracking goes on, so a smaller one means that the lock was restarted
    // in between. With 120 stored, a new value of 5 gives a slip and 5 is stored; a following 6
    // gives none. An equal value is no slip, which matters once the times stay at 254.
    const uint8_t slip = lock < last ? LLI_SLIP : 0;
    last = static_cast<uint8_t>(lock);
    return slip;
}

// The sub-blocks of a MeasEpoch lie inside the block: N1 type-1 sub-blocks
// of SB1 bytes from byte 20, each followed by its N2 type-2 sub-blocks.
bool measepoch_fits(const rawctrl_t* raw) {
    // Walks the sub-blocks as decode_measepoch does, but only to add up their sizes. The caller
    // must have checked that the 20 header bytes are there.
    const uint8_t* p = raw->msg_buf;
    const int n1 = p[14], sb1 = p[15], sb2 = p[16];
    if (n1 == 0) return true;
    // Smaller sub-blocks would not hold what decode_measepoch reads: N2 is at offset 19 of a
    // type-1 sub-block, and the last Doppler bytes are at offsets 10 and 11 of a type-2 one.
    // Larger sizes are fine, because the walk steps by SB1 and SB2.
    if (sb1 < 20 || sb2 < 12) return false;
    int64_t pos = 20;
    for (int i = 0; i < n1; i++) {
        if (pos + sb1 > raw->msg_len) return false;
        // This byte is inside the block, since sb1 is at least 20 and pos + sb1 has just been
        // checked. With sb1 = 20, sb2 = 12 and N2 = 2 the group takes 44 bytes, so the first group
        // ends at byte 64.
        const int n2 = p[pos + 19];
        pos += sb1 + static_cast<int64_t>(n2) * sb2;
        if (pos > raw->msg_len) return false;
    }
    return true;
}

// Builds one satobs_t for each known satellite. A type-1 sub-block gives full values and its
// type-2 sub-blocks give differences from them, so P and D are worked out even when the type-1
// signal itself has no slot. The fit test has to come first, because the loops read without
// further length checks.
int decode_measepoch(rawctrl_t* raw) {
    const uint8_t* p = raw->msg_buf;
    if (raw->msg_len < 20 || !measepoch_fits(raw)) {
        trace_log(2, "sbf measepoch length error: len=%d n1=%d\n", raw->msg_len,
                  raw->msg_len > 14 ? p[14] : 0);
        return RAW_ERROR;
    }
    const int n1 = p[14], sb1 = p[15], sb2 = p[16], flags = p[17];
    if (flags & 0x80) return RAW_NONE;  // scrambled measurements
    const gnsstime_t t = gnsstime_from_gpsweek(rx_week(raw), rx_tow_ms(raw) * 0.001);
    const bool invert = raw_has_option(raw, "-INVCP");
    int n = 0;
    const uint8_t* next = p + 20;
    for (int i = 0; i < n1 && i < MAX_TYPE1; i++) {
        const uint8_t* b = next;  // type-1 sub-block
        const int n2 = b[19];
        const uint8_t* sub2 = b + sb1;
        // The next group is located before the satellite test, so that a skipped satellite still
        // moves the walk past its type-2 sub-blocks.
        next = sub2 + n2 * sb2;
        const int type = b[1] & 0x1F;
        const int sat = satellite_of(b[2]);
        if (!sat) continue;  // its type-2 sub-blocks go with it
        const int sys = sat_to_system(sat, nullptr);
        // The number sits in bits 3 to 7 with an offset of 8: a byte of 0x48 gives 9 - 8 = 1. For
        // other systems the result has no effect, as signal_of applies k to GLONASS types alone.
        const int k = b[18] / 8 - 8;  // GLONASS frequency number
        const signal_info sig = signal_of(type, k);
        // The range is a 36-bit count of millimetres whose top 4 bits are in byte 3. A top part of
        // 5 and a low word of 525163520 make 22000000000 mm, or 22000000 m. A count of 0 stands
        // for a missing range.
        const double P = ((b[3] & 0x0F) * 4294967296.0 + le_u4(b + 4)) * 0.001;
        const int carrier_msb = le_i1(b + 14);
        const int carrier_lsb = le_u2(b + 12);
        double L = 0.0;
        // The phase is sent as a difference from the range, so it needs a valid P. An MSB of -128
        // with an LSB of 0 marks a missing phase, and L stays 0.
        if (P != 0.0 && !(carrier_msb == -128 && carrier_lsb == 0)) {
            // Range divided by wavelength, plus the signed difference in thousandths of a cycle.
            // MSB -1 and LSB 65036 give (-65536 + 65036) * 0.001 = -0.5 cycle.
            L = P / (CLIGHT / sig.freq) + (carrier_msb * 65536.0 + carrier_lsb) * 0.001;
            if (invert) L = -L;
        }
        const int32_t doppler = le_i4(b + 8);
        // The smallest 32-bit value marks a missing Doppler. Otherwise the unit is 0.0001 Hz, so
        // 12345678 is 1234.5678 Hz.
        const double D = doppler == INT32_MIN ? 0.0 : doppler * 1e-4;

        // The entry is taken even if the type-1 signal has no slot, since type-2 signals may still
        // fill it. n counts the entries taken, so skipped satellites leave no holes.
        satobs_t& o = raw->obs_data.data[n++];
        o = satobs_t{};
        o.time = t;
        o.sat = static_cast<uint8_t>(sat);
        if (sig.slot < OBS_NUM_SLOTS) {
            const int s = sig.slot;
            o.L[s] = L;
            o.P[s] = P;
            o.D[s] = static_cast<float>(D);
            o.snr[s] = snr_of(b[15], type);
            o.code[s] = sig.code;
            uint8_t lli = (b[18] & 0x04) ? LLI_HALF_CYCLE : 0;
            const int lock = le_u2(b + 16);
            // 0xFFFF means that no lock time is given, and the stored one is then left alone.
            // Longer times are cut to 254, the largest value a type-2 sub-block can give, so 300 s
            // followed by 400 s compares 254 with 254 and shows no slip.
            if (lock != 0xFFFF) lli |= lock_loss(raw, sat, type, lock > 254 ? 254 : lock);
            o.lli[s] = lli;
        }
        for (int j = 0; j < n2; j++) {
            const uint8_t* r = sub2 + j * sb2;
            const int type2 = r[0] & 0x1F;
            const signal_info sig2 = signal_of(type2, k);
            // Leaving here keeps the stored lock time of this signal as it was, and so does losing
            // the priority test below.
            if (sig2.slot >= OBS_NUM_SLOTS) continue;
            // The low 3 bits of byte 3 are a signed code MSB and the high 5 bits a signed Doppler
            // MSB. Shifting the code bits to the top of an int8_t and back extends their sign:
            // 0x07 becomes 0xE0, that is -32, and then -1. The ranges are -4..3 and -16..15.
            const int code_msb = static_cast<int8_t>(static_cast<uint8_t>(r[3] << 5)) >> 5;
            const int doppler_msb = static_cast<int8_t>(r[3]) >> 3;
            const int carrier2_msb = static_cast<int8_t>(r[4]);
            const int code_lsb = le_u2(r + 6), carrier2_lsb = le_u2(r + 8), doppler_lsb = le_u2(r + 10);
            double P2 = 0.0, L2 = 0.0, D2 = 0.0;
            // The lowest value, -4 with an LSB of 0, marks a missing difference. P2 then stays 0,
            // which also rules out the phase, as that is built from P2.
            if (P != 0.0 && !(code_msb == -4 && code_lsb == 0)) {
                // The difference is in millimetres: MSB -1 and LSB 65036 put this range 0.5 m
                // below the type-1 range.
                P2 = (code_msb * 65536.0 + code_lsb) * 0.001 + P;
            }
            if (P2 != 0.0 && !(carrier2_msb == -128 && carrier2_lsb == 0)) {
                // The phase refers to this signal's own range P2, not to the type-1 range, so P2
                // must be complete at this point.
                L2 = (carrier2_msb * 65536.0 + carrier2_lsb) * 0.001 + P2 * sig2.freq / CLIGHT;
                if (invert) L2 = -L2;
            }
            if (!(doppler_msb == -16 && doppler_lsb == 0)) {
                // The type-1 Doppler is scaled by the ratio of the carriers before the difference
                // is added: 1000 Hz on L1 becomes 1000 * 1227.60 / 1575.42, about 779.22 Hz, on
                // L2.
                D2 = (doppler_msb * 65536.0 + doppler_lsb) * 1e-4 + D * sig2.freq / sig.freq;
            }
            const int s = sig2.slot;
            // Equal priority keeps the signal that is already there, so the earlier of two such
            // signals wins. The receiver options take part in the ranking.
            if (obscode_priority(sys, sig2.code, raw->rcv_opt) <=
                obscode_priority(sys, o.code[s], raw->rcv_opt)) {
                continue;  // the slot keeps its better signal
            }
            o.L[s] = L2;
            o.P[s] = P2;
            o.D[s] = static_cast<float>(D2);
            o.snr[s] = snr_of(r[2], type2);
            o.code[s] = sig2.code;
            uint8_t lli = (r[5] & 0x04) ? LLI_HALF_CYCLE : 0;
            if (r[1] != 255) lli |= lock_loss(raw, sat, type2, r[1]);
            o.lli[s] = lli;
        }
    }
    raw->obs_data.n = n;
    raw->msg_time = t;
    return RAW_OBS;
}

// GPS C/A subframe (ten words holding the 24 data bits in bits 6..29).
int decode_gpsrawca(rawctrl_t* raw, int block) {
    if (!long_enough(raw, 60, "SBF decode_gpsrawcanav block length error")) return RAW_ERROR;
    const uint8_t* p = raw->msg_buf;
    if (block != GPSRAWCA) {
        // L2C and L5 carry CNAV messages, which are not LNAV subframes.
        trace_log(3, "SBF decode_gpsrawcanav: cnav message not decoded: prn=%d\n", p[14]);
        return RAW_NONE;
    }
    const int sat = sat_from_system(SYS_GPS, p[14]);
    if (!sat) {
        trace_log(2, "SBF decode_gpsrawcanav satellite number error: prn=%d\n", p[14]);
        return RAW_ERROR;
    }
    uint32_t words[10];
    // The shift drops the 6 parity bits and the mask the two bits above the data. Ten words of 24
    // bits make the 30 bytes of a subframe.
    for (int i = 0; i < 10; i++) words[i] = (le_u4(p + 20 + 4 * i) >> 6) & 0xFFFFFF;
    uint8_t subframe[RAW_LNAV_SUBFRAME_BYTES];
    raw_pack_lnav_words(words, subframe);
    // Without parity, word 2 starts at bit 24 and the subframe id lies 19 bits into it, hence bit
    // 43.
    const int id = static_cast<int>(read_bits_u(subframe, 43, 3));
    if (id < 1 || id > 5) {
        trace_log(2, "SBF decode_gpsrawcanav subframe id error: sat=%2d id=%d\n", sat, id);
        return RAW_ERROR;
    }
    // The subframes of an ephemeris come in separate blocks, so this one is put into the
    // satellite's slot for its id before decode_ephem works on what has been collected.
    std::memcpy(raw_lnav_subframe(raw, sat, id), subframe, RAW_LNAV_SUBFRAME_BYTES);
    if (id == 4) return decode_alm1(raw, sat);
    if (id == 5) {
        decode_alm2(raw, sat);
        return RAW_IONUTC;
    }
    const int result = decode_ephem(raw, sat);
    if (result == RAW_NONE) trace_log(4, "SBF, decode_gpsrawcanav: sat=%2d\n", sat);
    return result;
}

int decode_glorawca(rawctrl_t* raw) {
    const uint8_t* p = raw->msg_buf;
    if (raw->msg_len < 12) {
        trace_log(1, "SBF decode_glorawcanav: Block too short\n");
        return RAW_ERROR;
    }
    const int svid = p[14];
    const int sat = svid >= 38 && svid <= 62 ? sat_from_system(SYS_GLO, svid - 37) : 0;
    if (!sat) {
        trace_log(2, "SBF decode_glorawcanav satellite number error: svid=%d\n", svid);
        return RAW_ERROR;
    }
    if (!long_enough(raw, 32, "SBF decode_gpsrawcanav block length error")) return RAW_ERROR;
    uint8_t str[12];
    raw_words_be(p + 20, 3, str);
    // The check comes before the store, so a damaged string cannot replace a good one in
    // frame_buf.
    if (!check_glostr(str)) {
        trace_log(2, "septentrio glo string hamming error: sat=%2d\n", sat);
        return RAW_ERROR;
    }
    // The 4-bit string number follows one leading bit. A 0 has to be refused, because the copy
    // below uses number - 1 as its index.
    const int number = static_cast<int>(read_bits_u(str, 1, 4));
    if (number < 1 || number > 15) {
        trace_log(2, "septentrio glo string no error: sat=%2d\n", sat);
        return RAW_ERROR;
    }
    uint8_t* fb = raw->frame_buf[sat - 1];
    std::memcpy(fb + (number - 1) * RAW_GLO_STRING_BYTES, str, RAW_GLO_STRING_BYTES);
    // Strings 1 to 4 make up an ephemeris, so decoding is tried when the fourth comes in. Other
    // strings are stored and nothing is reported.
    if (number != 4) return RAW_NONE;
    gloeph_t geph{};
    geph.tof = rx_time_whole(raw);
    // The slot number decoded from the strings must agree with the SVID of the block; otherwise
    // the buffer is not used for this satellite.
    if (!decode_glostr(fb, &geph) || geph.sat != sat) return RAW_NONE;
    geph.frq = p[18] - 8;
    const gloeph_t* stored = raw_stored_geph(raw, sat);
    return raw_store_geph(raw, geph, stored && stored->iode == geph.iode);
}

// A block brings one I/NAV page pair, which carries one 128-bit word. Words of types 0 to 6 gather
// in frame_buf and decoding is tried after each of them, so RAW_NONE is the normal answer while
// the set is incomplete.
int decode_galrawinav(rawctrl_t* raw) {
    const uint8_t* p = raw->msg_buf;
    const int svid = p[14];
    if (raw->msg_len < 52) {
        trace_log(2, "SBF decode_galrawinav length error: sat=%d len=%d\n", svid, raw->msg_len);
        return RAW_ERROR;
    }
    const int sat = sat_from_system(SYS_GAL, svid - 70);
    if (!sat) {
        trace_log(2, "SBF decode_galrawinav satellite number error: svid=%d\n", svid);
        return RAW_ERROR;
    }
    if (p[15] != 1) {
        trace_log(3, "SBF decode_galrawinav crc not passed: sat=%2d\n", sat);
        return RAW_ERROR;
    }
    uint8_t page[32];
    raw_words_be(p + 20, 8, page);  // 234 bits: the even page without its tail, then the odd page
    // The even page takes 114 bits here, so the odd page starts at bit 114. Each page opens with
    // its even/odd flag, at bits 0 and 114, followed by its page type, at bits 1 and 115.
    if (read_bits_u(page, 1, 1) || read_bits_u(page, 115, 1)) return RAW_NONE;  // alert page
    if (read_bits_u(page, 0, 1) != 0 || read_bits_u(page, 114, 1) != 1) {
        trace_log(2, "decode_galrawinav gal page even/odd error: sat=%2d\n", sat);
        return RAW_ERROR;
    }
    uint8_t crc_data[25] = {};
    // The CRC covers the 196 bits in front of it. Four leading zero bits fill them up to 200 bits,
    // or 25 bytes, and do not change a CRC that starts from zero.
    raw_copy_bits(page, 0, crc_data, 4, 196);
    if (vav_crc24q(crc_data, 25) != read_bits_u(page, 196, 24)) {
        trace_log(2, "decode_galrawinav gal page crc error: sat=%2d\n", sat);
        return RAW_ERROR;
    }
    const int type = static_cast<int>(read_bits_u(page, 2, 6));
    if (type > 6) return RAW_NONE;
    uint8_t* fb = raw->frame_buf[sat - 1];
    // Word type 2 starts a new collection: the words held so far no longer count as received, so
    // they are not mixed with the ones that follow.
    if (type == 2) fb[RAW_GAL_MASK_BYTE] = 0;
    uint8_t* word = fb + type * RAW_GAL_WORD_BYTES;
    std::memset(word, 0, RAW_GAL_WORD_BYTES);
    raw_copy_bits(page, 2, word, 0, 112);
    // The word is split over the two pages: 112 bits from the even page, then 16 bits from bit
    // 116, past the two flag bits of the odd page.
    raw_copy_bits(page, 116, word, 112, 16);
    // Marks the word of this type as held. Types 0 to 6 use the bits 0x01 to 0x40; type 4, for
    // example, sets 0x10.
    fb[RAW_GAL_MASK_BYTE] |= static_cast<uint8_t>(1u << type);
    kepleph_t eph{};
    if (!decode_gal_inav(fb, &eph)) return RAW_NONE;
    if (eph.sat != sat) {
        trace_log(2, "decode_galrawinav gal svid error: sat=%2d %2d\n", sat, eph.sat);
        return RAW_ERROR;
    }
    const kepleph_t* stored = raw_stored_eph(raw, sat);
    // The ephemeris counts as unchanged if the issue number and both reference times agree with
    // the stored one.
    const bool unchanged = stored && stored->iode == eph.iode &&
                           gnsstime_diff(stored->toe, eph.toe) == 0.0 &&
                           gnsstime_diff(stored->toc, eph.toc) == 0.0;
    return raw_store_eph(raw, eph, unchanged);
}

int decode_georaw(rawctrl_t* raw) {
    if (!long_enough(raw, 52, "SBF decode_georaw block length error")) return RAW_ERROR;
    const uint8_t* p = raw->msg_buf;
    if (p[15] != 1) {
        trace_log(3, "SBF decode_georaw crc not passed: prn=%d\n", p[14]);
        return RAW_ERROR;
    }
    uint8_t bits[32];
    raw_words_be(p + 20, 8, bits);
    const int week = rx_week(raw);
    const int tow = static_cast<int>(rx_tow_ms(raw) / 1000.0);
    raw->msg_time = gnsstime_from_gpsweek(week, tow);
    // The page's CRC-24Q over 6 zero bits and its 226 message bits.
    uint8_t crc_data[29] = {};
    // 6 + 226 = 232 bits fill the 29 bytes exactly.
    raw_copy_bits(bits, 0, crc_data, 6, 226);
    if (vav_crc24q(crc_data, 29) != read_bits_u(bits, 226, 24)) {
        trace_log(3, "SBF decode_georaw crc error: prn=%d\n", p[14]);
        return RAW_NONE;
    }
    raw->sbas_msg.week = week;
    raw->sbas_msg.tow = tow;
    raw->sbas_msg.prn = p[14];
    std::memcpy(raw->sbas_msg.msg, bits, SBAS_MSG_BYTES);
    // 226 bits are 28 full bytes and 2 bits, so the mask keeps those two and clears the CRC bits
    // that share their byte.
    raw->sbas_msg.msg[SBAS_MSG_BYTES - 1] &= 0xC0;
    return RAW_SBAS;
}

int decode_gpsnav(rawctrl_t* raw) {
    // Fields up to the rate of inclination end at byte 136.
    if (!long_enough(raw, 136, "SBF decode_gpsnav frame length error")) return RAW_ERROR;
    const uint8_t* p = raw->msg_buf;
    const int sat = sat_from_system(SYS_GPS, p[14]);
    if (!sat) {
        trace_log(2, "SBF decode_gpsnav prn error: sat=%d\n", p[14]);
        return RAW_ERROR;
    }
    const int wn = le_u2(p + 16);
    if (wn >= 4096) {
        trace_log(2, "SBF gps ephemeris week error: sat=%2d week=%d\n", sat, wn);
        return RAW_ERROR;
    }
    kepleph_t e{};
    e.sat = sat;
    // The full week is rebuilt from the low 10 bits, and both toe and toc below are placed in it.
    e.week = resolve_gps_week(wn % 1024);
    e.code = p[18];
    e.ura = p[19];
    e.health = p[20];
    e.flag = p[21];
    e.iodc = le_u2(p + 22);
    e.iode = p[24];
    // A flag of 0 stands for a fit interval of 4 hours. A set flag only says that it is longer,
    // and 0.0 is stored.
    e.fit = p[26] == 0 ? 4.0 : 0.0;
    e.tgd[0] = le_r4(p + 28);
    const double toc = le_u4(p + 32);
    e.af2 = le_r4(p + 36);
    e.af1 = le_r4(p + 40);
    e.af0 = le_r4(p + 44);
    e.crs = le_r4(p + 48);
    // Angles and their rates come in semicircles, and the factor pi makes them radians: 0.5
    // becomes about 1.5708. The harmonic terms such as crs and cuc are taken as they come.
    e.delta_n = le_r4(p + 52) * SBF_PI;
    e.m0 = le_r8(p + 56) * SBF_PI;
    e.cuc = le_r4(p + 64);
    e.ecc = le_r8(p + 68);
    e.cus = le_r4(p + 76);
    const double sqrt_a = le_r8(p + 80);
    // The block holds the square root of the semi-major axis: 5153.7 gives about 26560624 m.
    e.a = sqrt_a * sqrt_a;
    e.toe_sow = le_u4(p + 88);
    e.cic = le_r4(p + 92);
    e.omega0 = le_r8(p + 96) * SBF_PI;
    e.cis = le_r4(p + 104);
    e.i0 = le_r8(p + 108) * SBF_PI;
    e.crc = le_r4(p + 116);
    e.omega = le_r8(p + 120) * SBF_PI;
    e.omega_dot = le_r4(p + 128) * SBF_PI;
    e.idot = le_r4(p + 132) * SBF_PI;
    e.toe = gnsstime_from_gpsweek(e.week, e.toe_sow);
    e.toc = gnsstime_from_gpsweek(e.week, toc);
    e.ttr = raw->msg_time;
    const kepleph_t* stored = raw_stored_eph(raw, sat);
    // iodc is compared along with iode, so a change in either makes the ephemeris count as new.
    return raw_store_eph(raw, e, stored && stored->iode == e.iode && stored->iodc == e.iodc);
}

int decode_galnav(rawctrl_t* raw) {
    if (!long_enough(raw, 152, "SBF decode_galnav frame length error")) return RAW_ERROR;
    const uint8_t* p = raw->msg_buf;
    const int sat = sat_from_system(SYS_GAL, p[14] - 70);
    if (!sat) {
        trace_log(2, "SBF decode_galnav prn error: sat=%d\n", p[14]);
        return RAW_ERROR;
    }
    // Source 2 is I/NAV, and other values are handled as F/NAV. The choice decides the flag, which
    // accuracy byte is read and which health bits are kept.
    const int source = p[15];
    kepleph_t e{};
    e.sat = sat;
    e.flag = source == 2 ? 0 : 1;
    const double sqrt_a = le_r8(p + 16);
    e.a = sqrt_a * sqrt_a;
    e.m0 = le_r8(p + 24) * SBF_PI;
    e.ecc = le_r8(p + 32);
    e.i0 = le_r8(p + 40) * SBF_PI;
    e.omega = le_r8(p + 48) * SBF_PI;
    e.omega0 = le_r8(p + 56) * SBF_PI;
    e.omega_dot = le_r4(p + 64) * SBF_PI;
    e.idot = le_r4(p + 68) * SBF_PI;
    e.delta_n = le_r4(p + 72) * SBF_PI;
    e.cuc = le_r4(p + 76);
    e.cus = le_r4(p + 80);
    e.crc = le_r4(p + 84);
    e.crs = le_r4(p + 88);
    e.cic = le_r4(p + 92);
    e.cis = le_r4(p + 96);
    e.toe_sow = le_u4(p + 100);
    const double toc = le_u4(p + 104);
    e.af2 = le_r4(p + 108);
    e.af1 = le_r4(p + 112);
    e.af0 = le_r8(p + 116);
    // toe and toc bring their own week numbers, so each is placed in its own week. e.week below is
    // the week of the block time.
    e.toe = gnsstime_from_gpsweek(resolve_gps_week(le_u2(p + 124) % 1024), e.toe_sow);
    e.toc = gnsstime_from_gpsweek(resolve_gps_week(le_u2(p + 126) % 1024), toc);
    e.iode = e.iodc = le_u2(p + 128);
    const int health = le_u2(p + 130);
    if (source == 2) {
        e.ura = p[134];
        // Flipping bits 0 and 4 turns a word with just these two set, 0x11, into 0, while a word
        // of 0 becomes 0x11.
        e.health = (health & 0xFF) ^ 0x11;
    } else {
        e.ura = p[133];
        // The low half of each byte is kept and bits 0 and 8 are flipped, so 0x0101 becomes 0.
        e.health = (health & 0x0F0F) ^ 0x101;
    }
    e.tgd[0] = le_r4(p + 136);
    e.tgd[1] = le_r4(p + 140);
    e.week = rx_week(raw);
    e.ttr = gnsstime_from_gpsweek(rx_week(raw), std::floor(rx_tow_ms(raw) / 1000.0));
    const kepleph_t* stored = raw_stored_eph(raw, sat);
    return raw_store_eph(raw, e, stored && stored->iode == e.iode);
}

int decode_glonav(rawctrl_t* raw) {
    if (!long_enough(raw, 96, "SBF decode_glonav frame length error")) return RAW_ERROR;
    const uint8_t* p = raw->msg_buf;
    const int svid = p[14];
    const int sat = sat_from_system(SYS_GLO, svid - 37);
    // The range test limits this block to slots 1 to 24, for which the offset 37 holds.
    if (!sat || svid < 38 || svid > 61) {
        trace_log(2, "SBF decode_glonav prn error: sat=%d\n", svid);
        return RAW_ERROR;
    }
    gloeph_t g{};
    g.sat = sat;
    g.frq = p[15] - 8;
    for (int i = 0; i < 3; i++) {
        // Positions are 8-byte values and velocities and accelerations 4-byte ones, hence the
        // different steps. They come in kilometres, and the factor 1000 makes them metres.
        g.pos[i] = le_r8(p + 16 + 8 * i) * 1000.0;
        g.vel[i] = le_r4(p + 40 + 4 * i) * 1000.0;
        g.acc[i] = le_r4(p + 52 + 4 * i) * 1000.0;
    }
    g.gamn = le_r4(p + 64);
    g.taun = le_r4(p + 68);
    g.dtaun = le_r4(p + 72);
    g.toe = gnsstime_from_gpsweek(resolve_gps_week(le_u2(p + 80) % 1024), le_u4(p + 76));
    g.age = p[84];
    g.health = p[85];
    g.iode = le_u2(p + 86);
    g.ura = le_u2(p + 94);
    g.tof = raw->msg_time;
    const gloeph_t* stored = raw_stored_geph(raw, sat);
    return raw_store_geph(raw, g, stored && stored->iode == g.iode);
}

int decode_geonav(rawctrl_t* raw) {
    if (!long_enough(raw, 104, "SBF decode_sbasnav frame length error")) return RAW_ERROR;
    const uint8_t* p = raw->msg_buf;
    const int prn = p[14];
    // SVIDs 198-215 are PRN 141-158.
    const int sbs_prn = prn >= 198 && prn <= 215 ? prn - 57 : prn;
    const int sat = sbs_prn >= 120 && sbs_prn <= 158 ? sat_from_system(SYS_SBS, sbs_prn) : 0;
    if (!sat) {
        trace_log(2, "SBF decode_sbasnav prn error: sat=%d\n", prn);
        return RAW_ERROR;
    }
    sbaseph_t s{};
    s.sat = sat;
    s.tof = rx_time_whole(raw);
    // Reference time: the time of day of the message on the day nearest the frame time.
    int week = 0;
    const double sow = gnsstime_to_gpsweek(s.tof, &week);
    // The block gives a time of day without a date. At second 86410 of the week, ten seconds into
    // the second day, a message time of 86390 first gives 172790. That is more than half a day
    // ahead, so one day is taken off and 86390 remains, 20 s before the frame.
    double t0 = std::floor(sow / 86400.0) * 86400.0 + le_u4(p + 20);
    if (t0 < sow - 43200.0) t0 += 86400.0;
    else if (t0 > sow + 43200.0) t0 -= 86400.0;
    s.t0 = gnsstime_from_gpsweek(week, t0);
    s.ura = le_u2(p + 18);
    // Health is derived from the accuracy index, where 15 means that the satellite is not to be
    // used.
    s.health = s.ura == 15 ? 1 : 0;
    for (int i = 0; i < 3; i++) {
        s.pos[i] = le_r8(p + 24 + 8 * i);
        s.vel[i] = le_r8(p + 48 + 8 * i);
        s.acc[i] = le_r8(p + 72 + 8 * i);
    }
    s.af0 = le_r4(p + 96);
    s.af1 = le_r4(p + 100);
    return raw_store_seph(raw, s);
}

int decode_gpsion(rawctrl_t* raw) {
    if (!params_long_enough(raw, 48, "gpsion")) return RAW_ERROR;
    for (int i = 0; i < 8; i++) raw->nav_data.ion_gps[i] = le_r4(raw->msg_buf + 16 + 4 * i);
    return RAW_IONUTC;
}

// UTC parameters of the GPS or Galileo block (A1, A0, tot, leap seconds).
int decode_utc(rawctrl_t* raw, const char* name, int min, double* utc) {
    if (!params_long_enough(raw, min, name)) return RAW_ERROR;
    const uint8_t* p = raw->msg_buf;
    // A1 comes before A0 in the block but is stored after it, so the indices do not follow the
    // offsets.
    utc[1] = le_r4(p + 16);
    utc[0] = le_r8(p + 20);
    utc[2] = le_u4(p + 28);
    utc[3] = resolve_gps_week(rx_week(raw) % 1024);
    // GPS and Galileo blocks write the same leap second field, so the block read last decides its
    // value.
    raw->nav_data.leaps = le_i1(p + 33);
    return RAW_IONUTC;
}

int decode_galion(rawctrl_t* raw) {
    if (!params_long_enough(raw, 29, "galion")) return RAW_ERROR;
    for (int i = 0; i < 3; i++) raw->nav_data.ion_gal[i] = le_r4(raw->msg_buf + 16 + 4 * i);
    // The block supplies three coefficients. The fourth element is cleared so that no older value
    // stays in it.
    raw->nav_data.ion_gal[3] = 0.0;
    return RAW_IONUTC;
}

int decode_glotime(rawctrl_t* raw) {
    if (!params_long_enough(raw, 40, "glotime")) return RAW_ERROR;
    const uint8_t* p = raw->msg_buf;
    double* utc = raw->nav_data.utc_glo;
    utc[0] = le_r8(p + 24);
    utc[1] = le_u4(p + 32);
    utc[2] = le_r4(p + 36);
    utc[3] = le_r4(p + 20);
    return RAW_IONUTC;
}

// GPS or Galileo almanac of the block's satellite (angles as given).
int decode_almanac(rawctrl_t* raw, bool galileo) {
    if (!params_long_enough(raw, galileo ? 62 : 60, galileo ? "galalm" : "gpsalm")) {
        return RAW_ERROR;
    }
    const uint8_t* p = raw->msg_buf;
    // Byte 57 holds the SVID in the Galileo block but the configuration in the GPS one, whose SVID
    // is at byte 14.
    const int sat = galileo ? sat_from_system(SYS_GAL, p[57] - 70) : sat_from_system(SYS_GPS, p[14]);
    if (!sat) {
        trace_log(2, "SBF decode_%s satellite error: svid=%d\n", galileo ? "galalm" : "gpsalm",
                  galileo ? p[57] : p[14]);
        return RAW_ERROR;
    }
    almanac_t a{};
    a.sat = sat;
    a.ecc = le_r4(p + 16);
    a.toa_sow = le_u4(p + 20);
    a.i0 = le_r4(p + 24) + (galileo ? 0.3 : 0.0);
    a.omega_dot = le_r4(p + 28);
    const double sqrt_a = le_r4(p + 32);
    a.a = sqrt_a * sqrt_a;
    a.omega0 = le_r4(p + 36);
    a.omega = le_r4(p + 40);
    a.m0 = le_r4(p + 44);
    a.af1 = le_r4(p + 48);
    a.af0 = le_r4(p + 52);
    a.week = p[56];
    a.config = galileo ? 0 : p[57];
    a.health = galileo ? 0 : p[58];
    a.toa = gnsstime_from_gpsweek(a.week, a.toa_sow);
    // The whole entry is replaced, so nothing of an older almanac of this satellite remains.
    raw->nav_data.alm[sat - 1] = a;
    return RAW_IONUTC;
}

int decode_sbf(rawctrl_t* raw, bool* rejected) {
    const uint8_t* p = raw->msg_buf;
    // The mask keeps 13 bits: an id word of 0x2FBB is revision 1 of block 0x0FBB, which is 4027.
    const int number = le_u2(p + 4) & 0x1FFF;  // the revision bits are ignored
    // The CRC covers the block from the id at byte 4 to its end. total_length lets no block below
    // 8 bytes through, so the length given here is at least 4. The rejected flag separates this
    // failure from a decoder's error, which also returns RAW_ERROR.
    if (vav_crc16(p + 4, raw->msg_len - 4) != le_u2(p + 2)) {
        trace_log(2, "sbf checksum error: type=%04x len=%d\n", number, raw->msg_len);
        *rejected = true;
        return RAW_ERROR;
    }
    raw_label(raw, "SBF 0x%04X (%4d):", number, raw->msg_len);
    // The block's receiver time, where it is given.
    if (raw->msg_len >= 14 && le_u4(p + 8) != 0xFFFFFFFFu && le_u2(p + 12) != 0xFFFF) {
        // This must come before the dispatch, because decode_gpsnav and decode_glonav store
        // msg_time as their transmission time. If the block gives no time, the previous msg_time
        // stays.
        raw->msg_time = gnsstime_from_gpsweek(rx_week(raw), rx_tow_ms(raw) * 0.001);
    }
    switch (number) {
    case MEASEPOCH: return decode_measepoch(raw);
    case GPSRAWCA:
    case GPSRAWL2C:
    case GPSRAWL5: return decode_gpsrawca(raw, number);
    case GLORAWCA: return decode_glorawca(raw);
    case GALRAWINAV: return decode_galrawinav(raw);
    case GEORAWL1:
    case GEORAWL5: return decode_georaw(raw);
    case GPSNAV: return decode_gpsnav(raw);
    case GALNAV: return decode_galnav(raw);
    case GLONAV: return decode_glonav(raw);
    case GEONAV: return decode_geonav(raw);
    case GPSION: return decode_gpsion(raw);
    case GPSUTC: return decode_utc(raw, "gpsutc", 37, raw->nav_data.utc_gps);
    case GALION: return decode_galion(raw);
    case GALUTC: return decode_utc(raw, "galutc", 36, raw->nav_data.utc_gal);
    case GLOTIME: return decode_glotime(raw);
    case GPSALM: return decode_almanac(raw, false);
    case GALALM: return decode_almanac(raw, true);
    default:
        trace_log(3, "decode_sbf: unused frame type=%04x len=%d\n", number, raw->msg_len);
        return RAW_NONE;
    }
}

bool is_sync(const uint8_t* window) { return window[0] == SYNC1 && window[1] == SYNC2; }

// The block length from the header; 0 (traced, block rejected) when it is
// shorter than the header or longer than the buffer.
int total_length(const rawctrl_t* raw) {
    const int len = le_u2(raw->msg_buf + 6);
    // The lower bound keeps the CRC span in decode_sbf from going negative, and the upper one
    // keeps the block inside msg_buf.
    if (len >= HEADER && len <= RAW_MSG_BYTES) return len;
    trace_log(2, "sbf length error: len=%d\n", len);
    return 0;
}

const raw_framing FRAMING = {2, HEADER, is_sync, total_length, decode_sbf};

}  // namespace

// Returns 1 on success and 0 if the allocation fails. The record's format must be RAWFMT_SEPT for
// state_of to hand the table out. A second call without free_sbf in between would lose the first
// table.
int init_sbf(rawctrl_t* raw) {
    raw->rcv_state = std::calloc(1, sizeof(sbf_state));
    if (raw->rcv_state) return 1;
    trace_log(0, "SBF: unable to allocate the lock-time table.\n");
    return 0;
}

void free_sbf(rawctrl_t* raw) {
    std::free(raw->rcv_state);
    // With the pointer cleared, a second call frees null, which does nothing, and lock_loss finds
    // no table to write to.
    raw->rcv_state = nullptr;
}

int input_sbf(rawctrl_t* raw, uint8_t data) {
    if (trace_enabled(5)) trace_log(5, "input_sbf: data=%02x\n", data);
    return raw_frame_byte(raw, data, FRAMING);
}

int input_sbff(rawctrl_t* raw, FILE* fp) {
    trace_log(4, "input_sbff:\n");
    raw_source src{raw, fp, nullptr};
    return raw_read_frame(raw, src, FRAMING);
}
