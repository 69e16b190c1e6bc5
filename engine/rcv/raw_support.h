// Helpers shared by the receiver decoders: little-endian field readers,
// option lookup, message labels, a byte source over a file or a byte stream,
// and the storage of decoded navigation data in the raw-data control record
// (the "-EPHALL" rule, GPS/QZSS subframe slots with their ephemeris, almanac
// and ionosphere/UTC pages).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/trace.h"
#include "rcv/rcv.h"

// Little-endian fields at p.
inline uint8_t le_u1(const uint8_t* p) { return p[0]; }
inline int8_t le_i1(const uint8_t* p) { return static_cast<int8_t>(p[0]); }
inline uint16_t le_u2(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (static_cast<unsigned>(p[1]) << 8));
}
inline int16_t le_i2(const uint8_t* p) { return static_cast<int16_t>(le_u2(p)); }
inline uint32_t le_u4(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline int32_t le_i4(const uint8_t* p) { return static_cast<int32_t>(le_u4(p)); }
inline float le_r4(const uint8_t* p) {
    float v;
    const uint32_t u = le_u4(p);
    std::memcpy(&v, &u, sizeof v);
    return v;
}
inline double le_r8(const uint8_t* p) {
    double v;
    const uint64_t u = le_u4(p) | (static_cast<uint64_t>(le_u4(p + 4)) << 32);
    std::memcpy(&v, &u, sizeof v);
    return v;
}
// Signed 64-bit count as a double: the signed word at p + 4 times 2^32 plus
// the unsigned word at p.
inline double le_i8(const uint8_t* p) {
    return static_cast<double>(le_i4(p + 4)) * 4294967296.0 + static_cast<double>(le_u4(p));
}

// Big-endian fields at p.
inline uint16_t be_u2(const uint8_t* p) {
    return static_cast<uint16_t>((static_cast<unsigned>(p[0]) << 8) | p[1]);
}
inline int16_t be_i2(const uint8_t* p) { return static_cast<int16_t>(be_u2(p)); }
inline uint32_t be_u4(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}
inline int32_t be_i4(const uint8_t* p) { return static_cast<int32_t>(be_u4(p)); }
inline float be_r4(const uint8_t* p) {
    float v;
    const uint32_t u = be_u4(p);
    std::memcpy(&v, &u, sizeof v);
    return v;
}
inline double be_r8(const uint8_t* p) {
    double v;
    const uint64_t u = (static_cast<uint64_t>(be_u4(p)) << 32) | be_u4(p + 4);
    std::memcpy(&v, &u, sizeof v);
    return v;
}

// True when the receiver option text holds `option`.
bool raw_has_option(const rawctrl_t* raw, const char* option);

// Writes the message label (printf form) into msg_type when msg_text_on is set.
void raw_label(rawctrl_t* raw, const char* format, ...) VEXAL_PRINTF(2, 3);

// Appends to the message label (printf form) when msg_text_on is set.
void raw_label_append(rawctrl_t* raw, const char* format, ...) VEXAL_PRINTF(2, 3);

// The engine's current GPS time: the reference of broadcast weeks when the
// data carry no time of their own.
gnsstime_t raw_clock_gps();

// A double measurement as single precision; 0 when it is no finite number
// a float can hold (a corrupt field must not become undefined behaviour).
float raw_to_float(double v);

// True while a time is still unset (zero).
inline bool raw_time_unset(const gnsstime_t& t) { return t.time == 0 && t.fraction == 0.0; }

// t moved by whole weeks to lie within half a week of ref.
gnsstime_t raw_near_week(gnsstime_t t, gnsstime_t ref);

// n little-endian 32-bit words at p written most significant byte first
// (4 n bytes): navigation bits that receivers deliver in words.
void raw_words_be(const uint8_t* p, int n, uint8_t* out);
// Copies n bits from bit src_pos of src to bit dst_pos of dst (bit 0 the
// most significant bit of byte 0).
void raw_copy_bits(const uint8_t* src, int src_pos, uint8_t* dst, int dst_pos, int n);

// Up to `max` bytes as hexadecimal text into text (at least 3 * max + 1
// bytes), for the traces of messages that are only logged.
char* raw_hex_text(const uint8_t* bytes, int n, char* text, int max);

// Rejected frames. A format's framing keeps its sync search in msg_buf[0 ..
// base) and assembles a message in msg_buf. When it rejects the n bytes
// msg_buf[0..n) (bad checksum or impossible length) it calls raw_rescan:
// the bytes from `base` on are searched again, before newer bytes, by
// raw_input_byte (byte entries) and raw_source (file and stream entries).
void raw_rescan(rawctrl_t* raw, int n, int base);
// One byte of a byte entry: straight to `step` (the format's framing of one
// byte, called as step(raw, byte)) unless bytes wait for a rescan. Waiting
// bytes go first through `step` until one gives a result; the new byte is
// kept for the next call when that happens before it was reached.
template <typename Step>
int raw_input_byte(rawctrl_t* raw, uint8_t data, int base, Step step);

// Where a file or stream reader takes its bytes: bytes waiting for a rescan
// first, then the file when given, else the byte stream. read() gives the
// bytes that arrived now (0 when none) into buff, which may lie in msg_buf
// below the waiting bytes; after a short read of a file its end-of-file mark
// is cleared, so that bytes appended later are read by the next call.
struct raw_source {
    rawctrl_t* raw = nullptr;
    FILE* fp = nullptr;
    bytestream_t* stream = nullptr;
    int read(uint8_t* buff, int n);
    // One byte (0..255), or -1 when none arrived now.
    int get() {
        if (fp && !(raw && raw->rescan_end > raw->rescan_pos)) {
            const int c = getc_unlocked(fp);  // the file is the caller's alone
            if (c == EOF) std::clearerr(fp);
            return c == EOF ? -1 : c;
        }
        uint8_t c;
        return read(&c, 1) == 1 ? c : -1;
    }
};

// Sync search of a format whose messages start with a fixed pattern of
// sync_len bytes, kept in the window msg_buf[0 .. sync_len). One byte
// shifted into the window: true when it then holds the sync.
inline bool raw_shift_sync(rawctrl_t* raw, uint8_t data, int sync_len,
                           bool (*is_sync)(const uint8_t*)) {
    for (int i = 1; i < sync_len; i++) raw->msg_buf[i - 1] = raw->msg_buf[i];
    raw->msg_buf[sync_len - 1] = data;
    return is_sync(raw->msg_buf);
}
// Bytes of a file or byte stream shifted into the window until it holds the
// sync: 1 (msg_bytes set to sync_len); RAW_EOF when the source has no more
// bytes now; RAW_NONE when `limit` bytes held none.
int raw_seek_sync(rawctrl_t* raw, raw_source& src, int sync_len, bool (*is_sync)(const uint8_t*),
                  int limit);

// Framing of a format whose messages start with a fixed sync pattern and
// carry their length in a fixed header. A message is assembled in msg_buf
// from the sync on; a rejected one (impossible length, checksum) is searched
// again from msg_buf[sync_len] (raw_rescan).
struct raw_framing {
    int sync_len;    // sync window, msg_buf[0 .. sync_len)
    int header_len;  // bytes up to the end of the length field
    // True when the window holds the sync pattern.
    bool (*is_sync)(const uint8_t* window);
    // msg_len from the header (trailer_len bytes follow it); 0 (traced)
    // rejects the message.
    int (*total_length)(const rawctrl_t* raw);
    // The whole message in msg_buf: the decoder's result; *rejected set when
    // its bytes are no message (checksum or framing failed).
    int (*decode)(rawctrl_t* raw, bool* rejected);
    // Bytes after msg_len that belong to the frame (a checksum the format
    // does not count in its length).
    int trailer_len = 0;
    // Bytes a file or stream read searches for the sync before it gives
    // RAW_NONE.
    int sync_search = RAW_MSG_BYTES;
};
// One byte through the framing (byte entry, rescans included).
int raw_frame_byte_any(rawctrl_t* raw, uint8_t data, const raw_framing& framing);
inline int raw_frame_byte(rawctrl_t* raw, uint8_t data, const raw_framing& framing) {
    // Most bytes lie inside a message and complete nothing.
    if (raw->msg_bytes >= framing.header_len &&
        raw->msg_bytes + 1 < raw->msg_len + framing.trailer_len &&
        raw->rescan_end <= raw->rescan_pos) {
        raw->msg_buf[raw->msg_bytes++] = data;
        return RAW_NONE;
    }
    return raw_frame_byte_any(raw, data, framing);
}
// At most one message from a file or byte stream: the decoder's result;
// RAW_EOF when the source has no more bytes now (the message so far is kept
// for the next call); RAW_NONE when RAW_MSG_BYTES bytes held no sync.
int raw_read_frame(rawctrl_t* raw, raw_source& src, const raw_framing& framing);
// Bytes of a file or byte stream (waiting bytes first) through a format's
// framing of one byte (`step`, as given to raw_input_byte), until one gives
// a result (returned), `limit` bytes gave none (RAW_NONE) or the source has
// no more bytes now (RAW_EOF).
int raw_feed_bytes(rawctrl_t* raw, raw_source& src, int limit, int (*step)(rawctrl_t*, uint8_t));

// The words of a receiver command text: its first 1023 characters split at
// spaces, at most 32 words (the command name first).
class raw_cmd_words {
public:
    static constexpr int MAX_TEXT = 1023;
    static constexpr int MAX_WORDS = 32;
    explicit raw_cmd_words(const char* text);
    raw_cmd_words(const raw_cmd_words&) = delete;
    raw_cmd_words& operator=(const raw_cmd_words&) = delete;
    int count() const { return count_; }
    // Word i; null beyond the last.
    const char* operator[](int i) const { return i >= 0 && i < count_ ? words_[i] : nullptr; }

private:
    char text_[MAX_TEXT + 1];
    const char* words_[MAX_WORDS];
    int count_ = 0;
};

// Stores a Keplerian ephemeris by satellite - 1 unless `unchanged` (it equals
// the stored one by the decoder's rule) and "-EPHALL" is not given: RAW_EPH
// (eph_sat set) or RAW_NONE. RAW_ERROR for a satellite outside the table.
int raw_store_eph(rawctrl_t* raw, const kepleph_t& eph, bool unchanged);
// The same for a GLONASS ephemeris, stored by slot - 1.
int raw_store_geph(rawctrl_t* raw, const gloeph_t& geph, bool unchanged);
// Stores an SBAS ephemeris by PRN unless it equals the stored one (reference
// times within 1 s, same accuracy) and "-EPHALL" is not given: RAW_EPH
// (eph_sat set) or RAW_NONE. seph.sat must be an SBAS satellite.
int raw_store_seph(rawctrl_t* raw, const sbaseph_t& seph);
// The stored Keplerian ephemeris of a satellite (null outside the table).
const kepleph_t* raw_stored_eph(const rawctrl_t* raw, int sat);
// The stored GLONASS ephemeris of a satellite's slot (null when none).
const gloeph_t* raw_stored_geph(const rawctrl_t* raw, int sat);

// The SBAS message in sbas_msg: received from `prn` at second of week
// `tow`, in the week of msg_time or the one beside it nearer to that second
// (week 0 while msg_time is unset), its 226 bits from `bits` (29 bytes, the
// last one's low six bits cleared): RAW_SBAS.
int raw_sbas_message(rawctrl_t* raw, int prn, uint32_t tow, const uint8_t* bits);

// The GPS/QZSS subframe slot (30 bytes) of subframe id 1..5 of a satellite.
uint8_t* raw_lnav_subframe(rawctrl_t* raw, int sat, int id);
// Packs ten words holding the 24 data bits in their low bits into 30 bytes.
void raw_pack_lnav_words(const uint32_t* words, uint8_t* subframe);

// Subframes 1, 2 and 3 (30 bytes each) of a GPS or QZSS satellite as one
// ephemeris of that satellite (QZSS fit interval in the engine's form);
// false unless they decode as subframes 1, 2 and 3 of one issue of data.
bool lnav_ephemeris(const uint8_t* sub1, const uint8_t* sub2, const uint8_t* sub3, int sat,
                    kepleph_t* eph);

// The full week of an 8-bit UTC reference week (utc[3] below 256), nearest
// the message time (the engine clock while the decoder has no time yet).
void raw_expand_utc_week(const rawctrl_t* raw, double* utc);
// True when msg_time is still unset.
inline bool raw_time_unset(const rawctrl_t* raw) { return raw_time_unset(raw->msg_time); }
// Subframes 1, 2 and 3 of the satellite's slots as one ephemeris: RAW_EPH
// when stored, RAW_NONE when incomplete or unchanged (same IODE and IODC).
int decode_ephem(rawctrl_t* raw, int sat);
// Subframe 4 of a GPS/QZSS satellite: almanacs, the system's ionosphere and
// UTC parameters and leap seconds, UTC week expanded: RAW_IONUTC.
int decode_alm1(rawctrl_t* raw, int sat);
// Subframe 5: almanacs (QZSS also ionosphere/UTC and leap seconds): RAW_NONE.
int decode_alm2(rawctrl_t* raw, int sat);

template <typename Step>
int raw_input_byte(rawctrl_t* raw, uint8_t data, int base, Step step) {
    if (raw->rescan_end <= raw->rescan_pos) return step(raw, data);
    int result = RAW_NONE;
    while (result == RAW_NONE && raw->rescan_pos < raw->rescan_end) {
        result = step(raw, raw->msg_buf[raw->rescan_pos++]);
    }
    if (raw->rescan_pos >= raw->rescan_end) {
        raw->rescan_pos = raw->rescan_end = 0;
        if (result == RAW_NONE) return step(raw, data);
        raw->rescan_pos = base;  // only the new byte waits
        raw->rescan_end = base + 1;
        raw->msg_buf[base] = data;
        return result;
    }
    // A result before the waiting bytes ran out (no message is being
    // assembled then): move them down to `base` and keep the new byte behind.
    const int waiting = raw->rescan_end - raw->rescan_pos;
    std::memmove(raw->msg_buf + base, raw->msg_buf + raw->rescan_pos, static_cast<size_t>(waiting));
    raw->rescan_pos = base;
    raw->rescan_end = base + waiting;
    raw->msg_buf[raw->rescan_end++] = data;
    return result;
}
