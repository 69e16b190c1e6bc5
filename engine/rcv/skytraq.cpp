// SkyTraq binary messages (format 8): framing, measurement epochs, raw and
// extended raw measurements, GPS/QZSS subframes, GLONASS strings and
// channels, BeiDou subframes, acknowledgements, and the command frames of
// the command generator. Multi-byte values are big-endian.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/bits.h"
#include "rcv/raw_support.h"

namespace {

// Decodes SkyTraq receiver messages into rawctrl_t and builds command frames for the receiver.
// input_stq takes single bytes and input_stqf reads a file; both give FRAMING to the shared
// framing code, which calls back for sync, length and decoding. decode_stq verifies checksum and
// tail, then picks a decoder by message id. An epoch message sets the time and issue number that
// 0xDD measurements depend on, while 0xE5 messages bring their own. Subframes and strings gather
// in frame_buf until an ephemeris can be decoded. gen_stq works apart from this and has only the
// frame layout in common.
constexpr uint8_t SYNC1 = 0xA0;
constexpr uint8_t SYNC2 = 0xA1;
constexpr int HEADER_BYTES = 4;  // sync and payload length
constexpr int FRAME_EXTRA = 7;   // header, checksum and CR LF around the payload
constexpr int TRAILER_BYTES = 3; // checksum and CR LF

// Id, C/N0, range, phase, Doppler and flags: 1 + 1 + 8 + 8 + 4 + 1 = 23.
constexpr int RAW_ENTRY_BYTES = 23;   // 0xDD
// decode_stqextraw uses bytes 0 to 28 of an entry, but the step from one entry to the next must
// also cover the bytes it does not read.
constexpr int RAWX_ENTRY_BYTES = 31;  // 0xE5

// Message ids.
constexpr int ID_GLOEPH = 0x5C;
constexpr int ID_ACK = 0x83;
constexpr int ID_NACK = 0x84;
constexpr int ID_EPOCH = 0xDC;
constexpr int ID_RAW = 0xDD;
constexpr int ID_GPSSF = 0xE0;
constexpr int ID_GLOSTR = 0xE1;
constexpr int ID_BDSSF1 = 0xE2;
constexpr int ID_BDSSF2 = 0xE3;
constexpr int ID_RAWX = 0xE5;

bool is_sync(const uint8_t* window) { return window[0] == SYNC1 && window[1] == SYNC2; }

int total_length(const rawctrl_t* raw) {
    // The length field counts the payload alone, from the message id on, so a payload of 3 bytes
    // makes a frame of 10. A frame that would not fit into msg_buf is refused with 0.
    const int len = be_u2(raw->msg_buf + 2) + FRAME_EXTRA;
    if (len <= RAW_MSG_BYTES) return len;
    trace_log(2, "stq message length error: len=%d\n", len);
    return 0;
}

// A message decoder reads fields up to (not including) byte `end` of the
// frame: true when they all lie before the checksum.
bool fields_fit(const rawctrl_t* raw, int end, const char* what) {
    // With end = 12 for the epoch message, the frame needs at least 15 bytes.
    if (raw->msg_len >= end + TRAILER_BYTES) return true;
    trace_log(2, "stq %s length error: len=%d\n", what, raw->msg_len);
    return false;
}

// Satellite id of a 0xDD entry: GPS 1-32, GLONASS 65-91 (slot + 64), QZSS
// 193-202 and BeiDou 201-237 (PRN + 200), QZSS taking 201 and 202.
int raw_satellite(int id) {
    int sys = SYS_NONE, prn = id;
    // The order of the tests matters, because the QZSS and BeiDou ranges overlap.
    if (id >= 1 && id <= 32) {
        sys = SYS_GPS;
    } else if (id >= 65 && id <= 91) {
        sys = SYS_GLO;
        prn = id - 64;
    } else if (id >= MIN_PRN_QZS && id <= MAX_PRN_QZS) {
        sys = SYS_QZS;
    } else if (id >= 201 && id <= 237) {
        sys = SYS_CMP;
        prn = id - 200;
    } else {
        trace_log(2, "stq raw satellite number error: prn=%d\n", id);
        return 0;
    }
    const int sat = sat_from_system(sys, prn);
    if (!sat) trace_log(2, "stq raw satellite number error: sys=%d prn=%d\n", sys, prn);
    return sat;
}

// System of the 0xE5 system nibble.
int rawx_system(int gnss) {
    switch (gnss) {
    case 0: return SYS_GPS;
    case 1: return SYS_SBS;
    case 2: return SYS_GLO;
    case 3: return SYS_GAL;
    case 4: return SYS_QZS;
    case 5: return SYS_CMP;
    // decode_stqextraw skips an entry with SYS_NONE and goes on with the next one.
    default: return SYS_NONE;
    }
}

// One measurement of a raw entry: pseudorange (m), carrier phase (cycles),
// Doppler (Hz), C/N0 (dB-Hz) and the indicator bits (bit 0 pseudorange,
// bit 1 Doppler, bit 2 carrier phase valid, bit 3 slip).
struct measurement {
    double P, L;
    float D;
    int cn0;
    int flags;
};

// Shared by both measurement messages. It takes the time from msg_time, so that must be set before
// the call. The entry is cleared first and only slot 0 is filled.
void fill_observation(rawctrl_t* raw, satobs_t* obs, int sat, const measurement& m) {
    *obs = satobs_t{};
    obs->time = raw->msg_time;
    obs->sat = static_cast<uint8_t>(sat);
    obs->P[0] = (m.flags & 0x01) ? m.P : 0.0;
    double L = (m.flags & 0x04) ? m.L : 0.0;
    // Whole multiples of 2e9 cycles are removed, so the fraction of a cycle is kept: 1.5e9 gives
    // floor(1.25) = 1 and becomes -5e8. A missing phase stays 0, as floor(0.5) is 0.
    L -= 2e9 * std::floor((L + 1e9) / 2e9);  // into [-1e9, 1e9) cycles
    obs->D[0] = (m.flags & 0x02) ? m.D : 0.0f;
    // C/N0 is stored in quarter dB-Hz in one byte: 45 gives 180, and values from 64 on are held at
    // 255.
    obs->snr[0] = static_cast<uint8_t>(m.cn0 * 4 > 255 ? 255 : m.cn0 * 4);
    // The slip bit is passed on only together with a phase, so an entry without one reports no
    // slip.
    obs->lli[0] = L != 0.0 && (m.flags & 0x08) ? LLI_SLIP : 0;
    obs->code[0] = sat_to_system(sat, nullptr) == SYS_CMP ? CODE_L2I : CODE_L1C;
    if (raw_has_option(raw, "-INVCP")) L = -L;
    obs->L[0] = L;
}

int decode_stqtime(rawctrl_t* raw) {
    trace_log(4, "decode_stqtime: len=%d\n", raw->msg_len);
    if (!fields_fit(raw, 12, "epoch")) return RAW_ERROR;
    const uint8_t* p = raw->msg_buf;
    // decode_stqraw compares its own issue number with this one, so it has to change together with
    // msg_time.
    raw->data_issue = p[5];
    const int week = be_u2(p + 6);
    const double tow = be_u4(p + 8) * 0.001;
    raw->msg_time = gnsstime_from_gpsweek(week, tow);
    raw_label(raw, "SKYTRAQ EPOCH (%4d): iod=%d week=%d tow=%.3f", raw->msg_len, raw->data_issue,
              week, tow);
    return RAW_NONE;
}

int decode_stqraw(rawctrl_t* raw) {
    trace_log(4, "decode_stqraw: len=%d\n", raw->msg_len);
    const uint8_t* p = raw->msg_buf;
    const int nsat = p[6];
    raw_label(raw, "SKYTRAQ RAW   (%4d): nsat=%d", raw->msg_len, nsat);
    // A 0xDD message carries no time, and its measurements belong to the last epoch message. If
    // the issue numbers differ, msg_time is from another epoch and the entries would get a wrong
    // time.
    if (p[5] != raw->data_issue) {
        trace_log(2, "stq raw iod error: iod=%d %d\n", p[5], raw->data_issue);
        return RAW_ERROR;
    }
    // Ten satellites need 7 + 230 + 3 = 240 bytes. The count comes from the message itself, so it
    // is checked before the entries are read.
    if (raw->msg_len < 7 + RAW_ENTRY_BYTES * nsat + TRAILER_BYTES) {
        trace_log(2, "stq raw length error: len=%d nsat=%d\n", raw->msg_len, nsat);
        return RAW_ERROR;
    }
    int n = 0;
    // Entries past RAW_MAX_OBS are left out, which keeps n within that limit.
    for (int i = 0; i < nsat && i < RAW_MAX_OBS; i++) {
        const uint8_t* q = p + 7 + RAW_ENTRY_BYTES * i;
        const int sat = raw_satellite(q[0]);
        if (!sat) continue;
        const measurement m{be_r8(q + 2), be_r8(q + 10), be_r4(q + 18), q[1], q[22]};
        fill_observation(raw, &raw->obs_data.data[n++], sat, m);
    }
    raw->obs_data.n = n;
    // If no entry had a known satellite, there is no epoch to report.
    return n > 0 ? RAW_OBS : RAW_NONE;
}

int decode_stqextraw(rawctrl_t* raw) {
    trace_log(4, "decode_stqextraw: len=%d\n", raw->msg_len);
    if (!fields_fit(raw, 18, "rawx")) return RAW_ERROR;
    const uint8_t* p = raw->msg_buf;
    const int nsat = p[17];
    raw_label(raw, "SKYTRAQ RAWX  (%4d): nsat=%2d", raw->msg_len, nsat);
    // Issue number and time come with this message, so it needs no epoch message before it. Both
    // are set even if the entry length test below fails.
    raw->data_issue = p[6];
    raw->msg_time = gnsstime_from_gpsweek(be_u2(p + 7), be_u4(p + 9) * 0.001);
    if (raw->msg_len < 18 + RAWX_ENTRY_BYTES * nsat + TRAILER_BYTES) {
        trace_log(2, "stq raw length error: len=%d nsat=%d\n", raw->msg_len, nsat);
        return RAW_ERROR;
    }
    int n = 0;
    for (int i = 0; i < nsat && i < RAW_MAX_OBS; i++) {
        const uint8_t* q = p + 18 + RAWX_ENTRY_BYTES * i;
        const int gnss = q[0] & 0x0F;
        const int sys = rawx_system(gnss);
        if (!sys) {
            trace_log(2, "stq rawx gnss type error: type=%d\n", gnss);
            continue;
        }
        const int prn = q[1];
        const int sat = sat_from_system(sys, prn);
        if (!sat) {
            trace_log(2, "stq raw satellite number error: sys=%d prn=%d\n", sys, prn);
            continue;
        }
        // The channel is in the low 4 bits with an offset of 7: 0 means -7 and 8 means 1. This
        // comes after the satellite test, so prn is a slot number that sat_from_system has
        // accepted.
        if (sys == SYS_GLO) raw->nav_data.geph[prn - 1].frq = (q[2] & 0x0F) - 7;
        // The indicator takes two bytes here, but fill_observation looks at its low 4 bits alone.
        const measurement m{be_r8(q + 4), be_r8(q + 12), be_r4(q + 20), q[3], be_u2(q + 27)};
        fill_observation(raw, &raw->obs_data.data[n++], sat, m);
    }
    raw->obs_data.n = n;
    return n > 0 ? RAW_OBS : RAW_NONE;
}

// Keeps a 30-byte LNAV subframe in the satellite's slot of its id: the id,
// or 0 when the subframe is no LNAV subframe.
int save_subfrm(rawctrl_t* raw, int sat, const uint8_t* sub) {
    trace_log(4, "save_subfrm: sat=%2d\n", sat);
    // 0x8B is the LNAV preamble. Bits that are inverted or shifted do not start with it and are
    // not stored.
    if (sub[0] != 0x8B) {
        trace_log(2, "stq subframe preamble error: 0x%02X\n", sub[0]);
        return 0;
    }
    // Byte 5 holds bits 40 to 47 and the id is in bits 43 to 45, so the two lowest bits are
    // shifted out.
    const int id = (sub[5] >> 2) & 7;
    if (id < 1 || id > 5) {
        trace_log(2, "stq subframe id error: id=%d\n", id);
        return 0;
    }
    std::memcpy(raw_lnav_subframe(raw, sat, id), sub, RAW_LNAV_SUBFRAME_BYTES);
    return id;
}

int decode_stqgps(rawctrl_t* raw) {
    trace_log(4, "decode_stqgps: len=%d\n", raw->msg_len);
    // 7 bytes before the subframe, 30 bytes of subframe and the 3 trailer bytes make 40.
    if (raw->msg_len < 40) {
        trace_log(2, "stq gps/qzss subframe length error: len=%d\n", raw->msg_len);
        return RAW_ERROR;
    }
    const uint8_t* p = raw->msg_buf;
    const int prn = p[5];
    const int sys = prn >= MIN_PRN_QZS && prn <= MAX_PRN_QZS ? SYS_QZS : SYS_GPS;
    const int sat = sat_from_system(sys, prn);
    if (!sat) {
        trace_log(2, "stq gps/qzss subframe satellite number error: prn=%d\n", prn);
        return RAW_ERROR;
    }
    raw_label(raw, "SKYTRAQ GPSSF (%4d): prn=%2d id=%d", raw->msg_len, prn, (p[12] >> 2) & 7);
    // Subframes 1 and 2 are only stored. Subframe 3 completes the set and starts the ephemeris
    // decoding. A refused subframe gives 0 and ends in the default case.
    switch (save_subfrm(raw, sat, p + 7)) {
    case 3: return decode_ephem(raw, sat);
    case 4: return decode_alm1(raw, sat);
    case 5: return decode_alm2(raw, sat);
    default: return RAW_NONE;
    }
}

int decode_stqglo(rawctrl_t* raw) {
    trace_log(4, "decode_stqglo: len=%d\n", raw->msg_len);
    if (raw->msg_len < 19) {
        trace_log(2, "stq glo string length error: len=%d\n", raw->msg_len);
        return RAW_ERROR;
    }
    const uint8_t* p = raw->msg_buf;
    const int prn = p[5] - 64;
    const int m = p[6];
    raw_label(raw, "SKYTRAQ GLSTR (%4d): prn=%2d no=%d", raw->msg_len, prn, m);
    const int sat = sat_from_system(SYS_GLO, prn);
    if (!sat) {
        trace_log(2, "stq glo string satellite number error: prn=%d\n", prn);
        return RAW_ERROR;
    }
    // Strings 1 to 4 hold the ephemeris; later ones are neither stored nor treated as an error.
    if (m < 1 || m > 4) return RAW_NONE;
    uint8_t* fb = raw->frame_buf[sat - 1];
    uint8_t* str = fb + (m - 1) * RAW_GLO_STRING_BYTES;
    std::memset(str, 0, RAW_GLO_STRING_BYTES);
    // The string number comes in its own byte and is written back to its place after the leading
    // bit. The nine data bytes then fill bits 5 to 76, which rebuilds the layout decode_glostr
    // reads, without the 8 check bits at the end.
    write_bits_u(str, 1, 4, static_cast<uint32_t>(m));
    for (int i = 0; i < 9; i++) write_bits_u(str, 5 + 8 * i, 8, p[7 + i]);
    if (m != 4) return RAW_NONE;

    gloeph_t geph{};
    geph.tof = raw->msg_time;
    if (!decode_glostr(fb, &geph) || geph.sat != sat) return RAW_NONE;
    const gloeph_t* stored = raw_stored_geph(raw, sat);
    geph.frq = stored->frq;
    return raw_store_geph(raw, geph, stored->iode == geph.iode);
}

int decode_stqgloe(rawctrl_t* raw) {
    trace_log(4, "decode_stqgloe: len=%d\n", raw->msg_len);
    if (raw->msg_len < 50) {
        trace_log(2, "stq glo string length error: len=%d\n", raw->msg_len);
        return RAW_ERROR;
    }
    // The slot number is used as sent, without the offset of 64 that decode_stqglo removes.
    const int prn = raw->msg_buf[5];
    const int sat = sat_from_system(SYS_GLO, prn);
    if (!sat) {
        trace_log(2, "stq gloe string satellite number error: prn=%d\n", prn);
        return RAW_ERROR;
    }
    // Only the channel is taken from this message. The byte is signed, so 0xFF is channel -1.
    raw->nav_data.geph[prn - 1].frq = static_cast<int8_t>(raw->msg_buf[6]);
    return RAW_NONE;
}

int decode_stqbds(rawctrl_t* raw) {
    trace_log(4, "decode_stqbds: len=%d\n", raw->msg_len);
    // The data are 26 + 9 * 22 = 224 bits, or 28 bytes. With 7 bytes before them and the 3 trailer
    // bytes this makes 38.
    if (raw->msg_len < 38) {
        trace_log(2, "stq bds subframe length error: len=%d\n", raw->msg_len);
        return RAW_ERROR;
    }
    const uint8_t* p = raw->msg_buf;
    const int prn = p[5] - 200;
    const int sat = sat_from_system(SYS_CMP, prn);
    if (!sat) {
        trace_log(2, "stq bds subframe satellite number error: prn=%d\n", prn);
        return RAW_ERROR;
    }
    const int id = p[6];
    if (id < 1 || id > 5) {
        trace_log(2, "stq bds subframe id error: prn=%2d\n", prn);
        return RAW_ERROR;
    }
    raw_label(raw, "SKYTRAQ BDSSF (%4d): prn=%2d id=%d", raw->msg_len, prn, id);
    const uint8_t* data = p + 7;  // 26 bits of word 1, then nine words of 22 bits
    int slot = id;
    // PRN 1 to 5 are read as D2 messages, whose ephemeris is spread over ten pages of subframe 1,
    // so the page number picks the slot. For the others, read as D1, the subframe id does.
    const bool geo = prn <= 5;
    if (geo) {
        if (id != 1) return RAW_NONE;
        // The page number follows the 26 bits of word 1 and the first 12 bits of word 2, hence bit
        // 38.
        slot = static_cast<int>(read_bits_u(data, 38, 4));
        if (slot < 1 || slot > 10) {
            trace_log(2, "stq bds subframe page number error: prn=%2d pgn=%d\n", prn, slot);
            return RAW_ERROR;
        }
    }
    uint8_t* fb = raw->frame_buf[sat - 1];
    uint8_t* part = fb + (slot - 1) * RAW_BDS_SUBFRAME_BYTES;
    std::memset(part, 0, RAW_BDS_SUBFRAME_BYTES);
    // The message leaves out the parity bits. The shifts by 4 here and by 8 below put zeros in
    // their place, so each word is 30 bits long again and its fields lie where the broadcast has
    // them.
    write_bits_u(part, 0, 30, read_bits_u(data, 0, 26) << 4);
    for (int i = 1; i < 10; i++) {
        // Word 2, for example, moves from data bit 26 to bit 30, and word 3 from 48 to 60.
        write_bits_u(part, 30 * i, 30, read_bits_u(data, 26 + 22 * (i - 1), 22) << 8);
    }
    kepleph_t eph{};
    // The slot test comes first, so decoding is tried only when the last part arrives: page 10 for
    // D2 or subframe 3 for D1.
    if (geo ? slot != 10 || !decode_bds_d2(fb, &eph) : slot != 3 || !decode_bds_d1(fb, &eph)) {
        return RAW_NONE;
    }
    // The BeiDou decoders are not told the satellite, so its number is set here.
    eph.sat = sat;
    const kepleph_t* stored = raw_stored_eph(raw, sat);
    const bool unchanged = gnsstime_diff(stored->toe, eph.toe) == 0.0 &&
                           stored->iode == eph.iode && stored->iodc == eph.iodc;
    return raw_store_eph(raw, eph, unchanged);
}

int decode_stqack(rawctrl_t* raw, bool ack) {
    trace_log(4, "decode_stq%s: len=%d\n", ack ? "ack" : "nack", raw->msg_len);
    if (raw->msg_len < 9) {
        trace_log(2, "stq %s length error: len=%d\n", ack ? "ack" : "nack", raw->msg_len);
        return RAW_ERROR;
    }
    raw_label(raw, ack ? "SKYTRAQ ACK   (%4d): msg=0x%02X" : "SKYTRAQ NACK  (%4d): msg=0x%02X",
              raw->msg_len, raw->msg_buf[5]);
    return RAW_NONE;
}

int decode_stq(rawctrl_t* raw, bool* rejected) {
    const uint8_t* p = raw->msg_buf;
    const int len = raw->msg_len;
    const int id = p[4];
    trace_log(3, "decode_stq: type=%02x len=%d\n", id, len);
    uint8_t cs = 0;
    // The checksum is the XOR of the payload, from the id at byte 4 up to the checksum byte; sync
    // and length are not part of it.
    for (int i = 4; i < len - TRAILER_BYTES; i++) cs ^= p[i];
    *rejected = cs != p[len - 3] || p[len - 2] != 0x0D || p[len - 1] != 0x0A;
    if (*rejected) {
        trace_log(2, "stq checksum error: type=%02X cs=%02X tail=%02X%02X%02X\n", id, cs,
                  p[len - 3], p[len - 2], p[len - 1]);
        return RAW_ERROR;
    }
    raw_label(raw, "SKYTRAQ 0x%02X  (%4d):", id, len);
    switch (id) {
    case ID_GLOEPH: return decode_stqgloe(raw);
    case ID_ACK: return decode_stqack(raw, true);
    case ID_NACK: return decode_stqack(raw, false);
    case ID_EPOCH: return decode_stqtime(raw);
    case ID_RAW: return decode_stqraw(raw);
    case ID_GPSSF: return decode_stqgps(raw);
    case ID_GLOSTR: return decode_stqglo(raw);
    case ID_BDSSF1:
    case ID_BDSSF2: return decode_stqbds(raw);
    case ID_RAWX: return decode_stqextraw(raw);
    default: return RAW_NONE;
    }
}

// Four bytes are enough for total_length, which reads the length from bytes 2 and 3.
const raw_framing FRAMING = {2, HEADER_BYTES, is_sync, total_length, decode_stq};

// A numeric argument: decimal, low 8 bits; 0 when missing.
uint8_t arg_byte(const char* arg) {
    // Values outside a byte wrap: 300 gives 44 and -1 gives 255. Text that does not start with a
    // number gives 0.
    return arg ? static_cast<uint8_t>(std::strtol(arg, nullptr, 10) & 0xFF) : 0;
}

// A rate argument: "1Hz" .. "20Hz" as their codes 0..5, else a number.
uint8_t rate_byte(const char* arg) {
    static const char* const RATES[] = {"1Hz", "2Hz", "4Hz", "5Hz", "10Hz", "20Hz"};
    // The position in the table is the code. A null argument skips the loop and becomes 0 in
    // arg_byte. A plain number is sent as it is, so "5" is the same as "20Hz".
    for (int i = 0; arg && i < 6; i++) {
        if (std::strcmp(arg, RATES[i]) == 0) return static_cast<uint8_t>(i);
    }
    return arg_byte(arg);
}

}  // namespace

int input_stq(rawctrl_t* raw, uint8_t data) {
    if (trace_enabled(5)) trace_log(5, "input_stq: data=%02x\n", data);
    return raw_frame_byte(raw, data, FRAMING);
}

int input_stqf(rawctrl_t* raw, FILE* fp) {
    trace_log(4, "input_stqf:\n");
    raw_source src{raw, fp, nullptr};
    return raw_read_frame(raw, src, FRAMING);
}

// Returns the frame length, or 0 with buff untouched if the command is empty or unknown. buff must
// have room for the payload and 7 more bytes, which is 22 for RESTART, the longest.
int gen_stq(const char* msg, uint8_t* buff) {
    trace_log(4, "gen_stq: msg=%s\n", msg);
    const raw_cmd_words tokens(msg);
    if (tokens.count() == 0) return 0;
    const char* name = tokens[0];
    struct command {
        const char* name;
        uint8_t id;
        int payload;  // PL: id and arguments
        int args;     // arguments read (the rest of the payload is zero)
        bool rate;    // the first argument is a rate
    };
    // The payload includes the id byte, so it is at least args + 1. RESTART reads one argument and
    // sends 13 zero bytes after it.
    static const command COMMANDS[] = {
        {"RESTART", 0x01, 15, 1, false}, {"CFG-SERI", 0x05, 4, 3, false},
        {"CFG-FMT", 0x09, 3, 2, false},  {"CFG-RATE", 0x12, 8, 7, true},
        {"CFG-BIN", 0x1E, 9, 8, true},   {"GET-GLOEPH", 0x5B, 2, 1, false},
    };
    const command* cmd = nullptr;
    for (const command& c : COMMANDS) {
        if (std::strcmp(name, c.name) == 0) cmd = &c;
    }
    if (!cmd) return 0;
    uint8_t* q = buff;
    *q++ = SYNC1;
    *q++ = SYNC2;
    *q++ = static_cast<uint8_t>(cmd->payload >> 8);
    *q++ = static_cast<uint8_t>(cmd->payload);
    uint8_t* payload = q;
    *q++ = cmd->id;
    for (int i = 1; i < cmd->payload; i++) {
        // Words beyond the command's argument count are ignored, and the remaining payload bytes
        // become 0.
        const char* arg = i <= cmd->args ? tokens[i] : nullptr;
        *q++ = i == 1 && cmd->rate ? rate_byte(arg) : arg_byte(arg);
    }
    // For "CFG-FMT 1 0" the payload is 09 01 00, its XOR is 08, and the frame is A0 A1 00 03 09 01
    // 00 08 0D 0A, ten bytes.
    uint8_t cs = 0;
    for (uint8_t* b = payload; b < q; b++) cs ^= *b;
    *q++ = cs;
    *q++ = 0x0D;
    *q++ = 0x0A;
    const int len = static_cast<int>(q - buff);
    if (trace_enabled(4)) {
        trace_log(4, "gen_stq: buff=\n");
        trace_hex(4, buff, len);
    }
    return len;
}
