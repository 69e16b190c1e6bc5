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
// One byte of a byte entry while bytes wait for a rescan (rescan_pos <
// rescan_end; otherwise call the step directly): the waiting bytes go first
// through `step` (the format's framing of one byte) until one gives a
// result; the new byte is kept for the next call when that happens before it
// was reached.
int raw_input_byte(rawctrl_t* raw, uint8_t data, int base, int (*step)(rawctrl_t*, uint8_t));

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
};

// Stores a Keplerian ephemeris by satellite - 1 unless `unchanged` (it equals
// the stored one by the decoder's rule) and "-EPHALL" is not given: RAW_EPH
// (eph_sat set) or RAW_NONE. RAW_ERROR for a satellite outside the table.
int raw_store_eph(rawctrl_t* raw, const kepleph_t& eph, bool unchanged);
// The same for a GLONASS ephemeris, stored by slot - 1.
int raw_store_geph(rawctrl_t* raw, const gloeph_t& geph, bool unchanged);
// The stored Keplerian ephemeris of a satellite (null outside the table).
const kepleph_t* raw_stored_eph(const rawctrl_t* raw, int sat);
// The stored GLONASS ephemeris of a satellite's slot (null when none).
const gloeph_t* raw_stored_geph(const rawctrl_t* raw, int sat);

// The GPS/QZSS subframe slot (30 bytes) of subframe id 1..5 of a satellite.
uint8_t* raw_lnav_subframe(rawctrl_t* raw, int sat, int id);
// Packs ten words holding the 24 data bits in their low bits into 30 bytes.
void raw_pack_lnav_words(const uint32_t* words, uint8_t* subframe);

// Subframes 1, 2 and 3 (30 bytes each) of a GPS or QZSS satellite as one
// ephemeris of that satellite (QZSS fit interval in the engine's form);
// false unless they decode as subframes 1, 2 and 3 of one issue of data.
bool lnav_ephemeris(const uint8_t* sub1, const uint8_t* sub2, const uint8_t* sub3, int sat,
                    kepleph_t* eph);

// Subframes 1, 2 and 3 of the satellite's slots as one ephemeris: RAW_EPH
// when stored, RAW_NONE when incomplete or unchanged (same IODE and IODC).
int decode_ephem(rawctrl_t* raw, int sat);
// Subframe 4 of a GPS/QZSS satellite: almanacs, the system's ionosphere and
// UTC parameters and leap seconds, UTC week expanded: RAW_IONUTC.
int decode_alm1(rawctrl_t* raw, int sat);
// Subframe 5: almanacs (QZSS also ionosphere/UTC and leap seconds): RAW_NONE.
int decode_alm2(rawctrl_t* raw, int sat);
