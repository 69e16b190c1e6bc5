// SSR messages: headers and their minimum lengths, field scaling of every
// correction kind against frames built here bit by bit, PRN offsets, bias
// tables, truncated and malformed messages, and real correction streams
// checked against an independent frame walk and hand decodes done here.
#include "rtcm/rtcm3_ssr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/bits.h"
#include "common/gnsstime.h"
#include "common/satellites.h"
#include "frame_builder.h"
#include "rtcm/rtcm.h"
#include "test_data.h"

namespace {

// ------------------------------------------------------------------ helpers

// Writes fields most significant bit first.
struct BitWriter {
    std::vector<uint8_t> bytes;
    int pos = 0;
    // The value goes out from bit n-1 down to bit 0, and a zero byte is appended whenever the
    // position enters a new byte, so a message that ends inside a byte is already padded with zero
    // bits. Writing 5 in 3 bits at position 6 sets 0x02 in byte 0, leaves 0x01 clear and sets 0x80
    // in byte 1.
    void u(uint64_t value, int n) {
        for (int k = n - 1; k >= 0; k--, pos++) {
            if (size_t(pos / 8) >= bytes.size()) bytes.push_back(0);
            if ((value >> k) & 1u) bytes[pos / 8] |= uint8_t(0x80u >> (pos % 8));
        }
    }
    // Masking keeps the low n bits, which is the two's complement form of the field: -2000 in 20
    // bits becomes 1048576 - 2000 = 1046576. n must stay below 64, because shifting a 64-bit one
    // by 64 places is undefined.
    void s(int64_t value, int n) { u(uint64_t(value) & ((uint64_t(1) << n) - 1), n); }
};

// Reads fields most significant bit first (the test's own reader).
uint64_t getu(const uint8_t* b, int pos, int n) {
    // The caller must make sure that bits pos to pos + n - 1 lie inside the array, as nothing is
    // checked here. Bit 10, for instance, is taken from byte 1 shifted right by 7 - 2 = 5.
    uint64_t v = 0;
    for (int i = pos; i < pos + n; i++) v = (v << 1) | ((b[i / 8] >> (7 - i % 8)) & 1u);
    return v;
}
int64_t gets(const uint8_t* b, int pos, int n) {
    // A set top bit marks a negative field, so 2^n is taken off: the 14-bit pattern 0x2000 reads
    // as 8192 - 16384 = -8192, while 0x1FFF stays 8191.
    const uint64_t v = getu(b, pos, n);
    return (v >> (n - 1)) & 1u ? int64_t(v) - (int64_t(1) << n) : int64_t(v);
}

// A whole frame around a message (padded to whole bytes), CRC-24Q computed
// bit by bit by the test fixture.
std::vector<uint8_t> frame_of(const std::vector<uint8_t>& payload) {
    return rtcm_fixture::rtcm3_frame(payload);
}

// Owns one decoder record per test. The record lives on the heap and is released in two steps:
// free_rtcm runs in the destructor body while the pointer still holds it, then the unique_ptr
// deletes the record itself.
struct Control {
    std::unique_ptr<rtcmctr_t> r{new rtcmctr_t()};
    explicit Control(gnsstime_t t) {
        EXPECT_EQ(init_rtcm(r.get(), nullptr), 1);
        // An SSR header carries a time of week or of day but no week or date, so the record needs
        // a start time close to the message epoch before the first frame is fed.
        r->time = t;
    }
    ~Control() { free_rtcm(r.get()); }
    rtcmctr_t* operator->() { return r.get(); }
    rtcmctr_t* get() { return r.get(); }
    // Feeds a frame; the status of its last byte.
    int feed(const std::vector<uint8_t>& frame) {
        int status = 0;
        // Each byte overwrites the status, so the result belongs to the byte that completes the
        // CRC. Feed one whole frame per call; the result of a frame that ended earlier in the
        // bytes would be lost.
        for (uint8_t b : frame) status = input_rtcm3(r.get(), b);
        return status;
    }
};

// 345600 s is four whole days into the GPS week. The epochs used below, such as 345610 or 345630,
// lie a few seconds after it.
const gnsstime_t REF = gnsstime_from_gpsweek(2100, 345600.0);  // 2020-04-09 00:00 GPS

// Header fields of every SSR message.
enum HeadKind { ORBIT_HEAD, CLOCK_HEAD, PHASE_HEAD };
// The header has no fixed length: it depends on the system and the kind. For GPS it takes 68 bits
// for an orbit, 67 for a clock and 69 for a phase message. Decoder positions count from the start
// of the frame, so the 24 bits of preamble and length come on top, which gives 92, 91 and 93.
void put_head(BitWriter& w, int type, int sys, HeadKind kind, uint32_t epoch, int udi, int sync,
              int iod, int nsat, int refd = 0) {
    w.u(uint64_t(type), 12);
    // GLONASS sends a time of day, at most 86400 s plus a leap second, which fits in 17 bits; the
    // other systems send a time of week below 604800 s, which needs 20.
    w.u(epoch, sys == SYS_GLO ? 17 : 20);
    w.u(uint64_t(udi), 4);
    w.u(uint64_t(sync), 1);
    if (kind == ORBIT_HEAD) w.u(uint64_t(refd), 1);
    w.u(uint64_t(iod), 4);
    w.u(0xABCD, 16);  // provider id
    w.u(3, 4);        // solution id
    if (kind == PHASE_HEAD) w.u(2, 2);
    w.u(uint64_t(nsat), sys == SYS_QZS ? 4 : 6);
}

struct OrbitBlock {
    int id, iode;
    uint32_t iodcrc;
    int64_t radial, along, cross, dradial, dalong, dcross;  // raw field values
};

void put_orbit(BitWriter& w, int sys, const OrbitBlock& o) {
    // The widths of the satellite id and the issue of data change with the system, and a wrong
    // width shifts each later field of the message. A GPS block takes 6 + 8 + 121 = 135 bits,
    // where 121 is the sum of the six correction fields.
    const int np = sys == SYS_GLO ? 5 : sys == SYS_QZS ? 4 : 6;
    const int ni = sys == SYS_GAL || sys == SYS_CMP ? 10 : sys == SYS_SBS ? 9 : 8;
    const int nj = sys == SYS_SBS || sys == SYS_CMP ? 24 : 0;
    w.u(uint64_t(o.id), np);
    w.u(uint64_t(o.iode), ni);
    if (nj) w.u(o.iodcrc, nj);
    w.s(o.radial, 22);
    w.s(o.along, 20);
    w.s(o.cross, 20);
    w.s(o.dradial, 21);
    w.s(o.dalong, 19);
    w.s(o.dcross, 19);
}

// 22 + 21 + 27 = 70 bits. The satellite id is not part of it: clock messages write the id first,
// while combined messages append these bits to the orbit block, which already has one.
void put_clock(BitWriter& w, int64_t c0, int64_t c1, int64_t c2) {
    w.s(c0, 22);
    w.s(c1, 21);
    w.s(c2, 27);
}

// ------------------------------------------------------------------ headers

struct LengthCase {
    int type;
    int frame_bytes;  // preamble to payload end
    int expected;     // result of the dispatcher's decoder
};

class SsrHeaderLength : public ::testing::TestWithParam<LengthCase> {};

// A frame shorter than the header is an error; one that just holds it (with
// a satellite count of 0) is a complete SSR message.
TEST_P(SsrHeaderLength, MinimumFrameSize) {
    const LengthCase c = GetParam();
    Control ctl(REF);
    // Three bytes of preamble and length precede the payload, so 12 frame bytes leave 9 payload
    // bytes or 72 bits, enough for the 68-bit GPS orbit header, while 11 leave just 64.
    std::vector<uint8_t> payload(size_t(c.frame_bytes - 3), 0);
    // The 12-bit number is split over the first two bytes: 1057 is 0x421 and gives 0x42 and 0x10.
    // The rest stays zero, hence the satellite count of 0.
    payload[0] = uint8_t(c.type >> 4);
    payload[1] = uint8_t((c.type & 0xF) << 4);
    EXPECT_EQ(ctl.feed(frame_of(payload)), c.expected) << "message " << c.type;
}

// The bit counts beside the cases include the 24 bits in front of the message. The GLONASS clock
// header ends exactly at 88 bits, or 11 bytes, so that case passes with a frame one byte shorter
// than the others.
INSTANTIATE_TEST_SUITE_P(
    Kinds, SsrHeaderLength,
    ::testing::Values(LengthCase{1057, 11, -1}, LengthCase{1057, 12, 10},  // GPS orbit, 92 bits
                      LengthCase{1063, 11, -1}, LengthCase{1063, 12, 10},  // GLONASS orbit, 89
                      LengthCase{1246, 11, -1}, LengthCase{1246, 12, 10},  // QZSS orbit, 90
                      LengthCase{1058, 11, -1}, LengthCase{1058, 12, 10},  // GPS clock, 91
                      LengthCase{1064, 11, 10},                            // GLONASS clock, 88
                      LengthCase{1247, 11, -1}, LengthCase{1247, 12, 10},  // QZSS clock, 89
                      LengthCase{11, 11, -1}, LengthCase{11, 12, 20},      // GLONASS phase, 90
                      LengthCase{13, 11, -1}, LengthCase{13, 12, 20},      // QZSS phase, 91
                      LengthCase{14, 11, -1}, LengthCase{14, 12, 20}));    // BeiDou phase, 93

TEST(SsrHeader, MultipleMessageBitAndUpdateInterval) {
    Control ctl(REF);
    for (int sync : {0, 1}) {
        BitWriter w;
        put_head(w, 1058, SYS_GPS, CLOCK_HEAD, 345610, 9, sync, 7, 0);
        int s = -1, iod = -1, hsize = 0;
        double udint = 0.0;
        // The message goes in behind the three bytes of preamble and length, and frame_length
        // counts those three but not the CRC. This lets the header decoder be called directly,
        // without going through the frame assembler.
        std::memcpy(ctl->buffer + 3, w.bytes.data(), w.bytes.size());
        ctl->frame_length = int(w.bytes.size()) + 3;
        EXPECT_EQ(decode_ssr2_head(ctl.get(), SYS_GPS, &s, &iod, &udint, &hsize), 0);
        EXPECT_EQ(s, sync);
        EXPECT_EQ(iod, 7);
        EXPECT_EQ(udint, 300.0);  // indicator 9
        EXPECT_EQ(hsize, 91);
        // The same message is now fed as a frame. With the multiple-message bit set the decoder
        // reports 0, since more messages of this epoch follow; with the bit clear the set is
        // complete and the result is 10.
        EXPECT_EQ(ctl.feed(frame_of(w.bytes)), sync ? 0 : 10);
    }
    EXPECT_EQ(ctl->time.time, gnsstime_from_gpsweek(2100, 345610.0).time);
}

TEST(SsrHeader, UpdateIntervalTable) {
    const double expected[16] = {1, 2, 5, 10, 15, 30, 60, 120, 240, 300, 600, 900, 1800, 3600, 7200,
                                 10800};
    for (int i = 0; i < 16; i++) EXPECT_EQ(ssr_update_intervals[i], expected[i]) << i;
}

// The epoch of a GLONASS message is a time of the Moscow day (UTC + 3 h).
TEST(SsrHeader, GlonassEpochFromMoscowTimeOfDay) {
    Control ctl(REF);  // 2020-04-08 23:59:42 UTC = 2020-04-09 02:59:42 Moscow
    BitWriter w;
    // The field holds 3 * 3600 + 60 = 10860 s of the Moscow day. Reading it as UTC or GPS time of
    // day would put the epoch about three hours off.
    put_head(w, 1064, SYS_GLO, CLOCK_HEAD, 3 * 3600 + 60, 0, 0, 0, 0);
    EXPECT_EQ(ctl.feed(frame_of(w.bytes)), 10);
    // 03:01:00 Moscow = 00:01:00 UTC = 00:01:18 GPS (18 leap seconds in 2020).
    const gnsstime_t want = gnsstime_from_calendar({2020, 4, 9, 0, 1, 18});
    EXPECT_EQ(ctl->time.time, want.time);
}

// ------------------------------------------------------------------ corrections

TEST(SsrOrbit, FieldsScaledAndStoredPerSatellite) {
    Control ctl(REF);
    BitWriter w;
    put_head(w, 1057, SYS_GPS, ORBIT_HEAD, 345620, 5, 0, 3, 2, 1);
    // Radial values count 1e-4, along and cross 4e-4, and the rates 1e-6 and 4e-6 in the same
    // order. So 12345 becomes 1.2345, -2000 becomes -0.8 and the along rate 1000 becomes 0.004.
    put_orbit(w, SYS_GPS, {5, 77, 0, 12345, -2000, 1500, -300000, 1000, -2500});
    // The six values are the smallest or largest their widths can hold, such as -2^21 in 22 bits
    // and 2^19 - 1 in 20 bits. A lost sign extension or a field one bit too narrow would show
    // here.
    put_orbit(w, SYS_GPS, {31, 200, 0, -2097152, 524287, -524288, 1048575, -262144, 262143});
    EXPECT_EQ(ctl.feed(frame_of(w.bytes)), 10);

    // Corrections are stored under satellite number minus one, and for GPS the satellite number
    // equals the PRN.
    const ssrcorr_t& a = ctl->ssr[5 - 1];
    EXPECT_EQ(a.epoch[SSR_ORBIT].time, gnsstime_from_gpsweek(2100, 345620.0).time);
    EXPECT_EQ(a.update_interval[SSR_ORBIT], 30.0);
    EXPECT_EQ(a.iod[SSR_ORBIT], 3);
    EXPECT_EQ(a.iode, 77);
    EXPECT_EQ(a.ref_datum, 1);
    EXPECT_DOUBLE_EQ(a.orbit[0], 1.2345);
    EXPECT_DOUBLE_EQ(a.orbit[1], -0.8);
    EXPECT_DOUBLE_EQ(a.orbit[2], 0.6);
    EXPECT_DOUBLE_EQ(a.orbit_rate[0], -0.3);
    EXPECT_DOUBLE_EQ(a.orbit_rate[1], 0.004);
    EXPECT_DOUBLE_EQ(a.orbit_rate[2], -0.01);
    EXPECT_EQ(a.updated, 1);
    EXPECT_EQ(a.epoch[SSR_CLOCK].time, 0);  // other kinds untouched

    // Field extremes: two's complement at full width.
    const ssrcorr_t& b = ctl->ssr[31 - 1];
    EXPECT_DOUBLE_EQ(b.orbit[0], -209.7152);
    EXPECT_DOUBLE_EQ(b.orbit[1], 209.7148);
    EXPECT_DOUBLE_EQ(b.orbit[2], -209.7152);
    EXPECT_DOUBLE_EQ(b.orbit_rate[0], 1.048575);
    EXPECT_DOUBLE_EQ(b.orbit_rate[1], -1.048576);
    EXPECT_DOUBLE_EQ(b.orbit_rate[2], 1.048572);
    EXPECT_EQ(ctl->count_rtcm3[57], 1u);
}

TEST(SsrOrbit, SbasAndBeidouPrnOffsetsAndCrc) {
    Control ctl(REF);
    BitWriter w;
    put_head(w, 1252, SYS_SBS, ORBIT_HEAD, 345620, 2, 0, 1, 1);
    // Id 0 stands for SBAS PRN 120, and in the BeiDou message below for PRN 1. The issue of data
    // 300 does not fit in 8 bits, so it proves the 9-bit width, and the 24-bit CRC follows it
    // directly.
    put_orbit(w, SYS_SBS, {0, 300, 0xA5B6C7, 100, 0, 0, 0, 0, 0});
    EXPECT_EQ(ctl.feed(frame_of(w.bytes)), 10);
    const ssrcorr_t& s = ctl->ssr[sat_from_system(SYS_SBS, 120) - 1];
    EXPECT_EQ(s.iode, 300);
    EXPECT_EQ(s.iod_crc, 0xA5B6C7);
    EXPECT_DOUBLE_EQ(s.orbit[0], 0.01);

    BitWriter c;
    put_head(c, 1259, SYS_CMP, CLOCK_HEAD, 345620, 2, 0, 4, 1);
    c.u(0, 6);
    // The clock terms count 1e-4, 1e-6 and 2e-8, so -500, 20 and -3 become -0.05, 2e-5 and -6e-8.
    put_clock(c, -500, 20, -3);
    EXPECT_EQ(ctl.feed(frame_of(c.bytes)), 10);
    const ssrcorr_t& bd = ctl->ssr[sat_from_system(SYS_CMP, 1) - 1];
    EXPECT_DOUBLE_EQ(bd.clock[0], -0.05);
    EXPECT_DOUBLE_EQ(bd.clock[1], 2e-5);
    EXPECT_DOUBLE_EQ(bd.clock[2], -6e-8);
    EXPECT_EQ(bd.iod[SSR_CLOCK], 4);
}

TEST(SsrOrbit, QzssAndGalileoBlocks) {
    Control ctl(REF);
    BitWriter w;
    put_head(w, 1246, SYS_QZS, ORBIT_HEAD, 345620, 2, 0, 1, 1);
    // The QZSS id has 4 bits and an offset of 192, so id 1 is PRN 193.
    put_orbit(w, SYS_QZS, {1, 55, 0, -10, 0, 0, 0, 0, 0});
    EXPECT_EQ(ctl.feed(frame_of(w.bytes)), 10);
    EXPECT_EQ(ctl->ssr[sat_from_system(SYS_QZS, 193) - 1].iode, 55);
    EXPECT_DOUBLE_EQ(ctl->ssr[sat_from_system(SYS_QZS, 193) - 1].orbit[0], -0.001);

    BitWriter g;
    put_head(g, 1240, SYS_GAL, ORBIT_HEAD, 345620, 2, 0, 1, 2);
    // Both issues of data need more than 8 bits. The second block is the one checked: it lands in
    // the right place just when the first was consumed with its full 10-bit width.
    put_orbit(g, SYS_GAL, {11, 1000, 0, 1, 2, 3, 4, 5, 6});
    put_orbit(g, SYS_GAL, {12, 1023, 0, -1, -2, -3, -4, -5, -6});
    EXPECT_EQ(ctl.feed(frame_of(g.bytes)), 10);
    const ssrcorr_t& e12 = ctl->ssr[sat_from_system(SYS_GAL, 12) - 1];
    EXPECT_EQ(e12.iode, 1023);
    EXPECT_DOUBLE_EQ(e12.orbit_rate[2], -6 * 4e-6);
}

TEST(SsrOrbitClock, BothKindsShareEpochIntervalAndIod) {
    Control ctl(REF);
    BitWriter w;
    put_head(w, 1060, SYS_GPS, ORBIT_HEAD, 345630, 3, 0, 9, 1);
    // In a combined message each satellite's clock terms follow its orbit fields directly, without
    // a second id. The header keeps the orbit form, including the reference datum bit.
    put_orbit(w, SYS_GPS, {7, 12, 0, 100, 200, 300, 0, 0, 0});
    // These are the largest 22-bit, the smallest 21-bit and the largest 27-bit values, so each
    // clock term is tested at a limit of its width.
    put_clock(w, 2097151, -1048576, 67108863);
    EXPECT_EQ(ctl.feed(frame_of(w.bytes)), 10);
    const ssrcorr_t& s = ctl->ssr[7 - 1];
    for (int k : {SSR_ORBIT, SSR_CLOCK}) {
        EXPECT_EQ(s.epoch[k].time, gnsstime_from_gpsweek(2100, 345630.0).time);
        EXPECT_EQ(s.update_interval[k], 10.0);
        EXPECT_EQ(s.iod[k], 9);
    }
    EXPECT_DOUBLE_EQ(s.clock[0], 209.7151);
    EXPECT_DOUBLE_EQ(s.clock[1], -1.048576);
    EXPECT_DOUBLE_EQ(s.clock[2], 67108863 * 2e-8);
}

TEST(SsrUraAndHighRateClock, Stored) {
    Control ctl(REF);
    BitWriter u;
    put_head(u, 1061, SYS_GPS, CLOCK_HEAD, 345630, 3, 0, 2, 1);
    u.u(9, 6);
    u.u(0x2A, 6);
    EXPECT_EQ(ctl.feed(frame_of(u.bytes)), 10);
    EXPECT_EQ(ctl->ssr[9 - 1].ura_index, 0x2A);
    EXPECT_EQ(ctl->ssr[9 - 1].iod[SSR_URA], 2);

    BitWriter h;
    put_head(h, 1068, SYS_GLO, CLOCK_HEAD, 3 * 3600 + 5, 0, 1, 6, 1);
    h.u(4, 5);
    h.s(-12345, 22);
    // The result 0 says that the set of messages is unfinished, not that nothing was stored: the
    // correction and its updated flag are already in place.
    EXPECT_EQ(ctl.feed(frame_of(h.bytes)), 0);  // multiple-message bit set
    const ssrcorr_t& g = ctl->ssr[sat_from_system(SYS_GLO, 4) - 1];
    EXPECT_DOUBLE_EQ(g.hr_clock, -1.2345);
    EXPECT_EQ(g.iod[SSR_HRCLOCK], 6);
    EXPECT_EQ(g.update_interval[SSR_HRCLOCK], 1.0);
    EXPECT_EQ(g.updated, 1);
}

// ------------------------------------------------------------------ biases

TEST(SsrCodeBias, MessageReplacesAllCodesOfTheSatellite) {
    Control ctl(REF);
    ssrcorr_t& s = ctl->ssr[3 - 1];
    // The stale value makes the replacement visible. A decoder that wrote only the codes it
    // received would leave 9 in the other entries, which the loop over the codes below expects to
    // be 0.
    for (float& b : s.code_bias) b = 9.0f;  // left from an earlier message

    BitWriter w;
    put_head(w, 1059, SYS_GPS, CLOCK_HEAD, 345630, 2, 0, 1, 1);
    // A satellite block is the id, a 5-bit count and then 19 bits per bias: 5 for the signal mode
    // and 14 for the value in steps of 0.01. Skipping mode 17 must still consume its 14 value
    // bits, or the bias for 5X after it would be misread.
    w.u(3, 6);
    w.u(4, 5);  // four biases
    w.u(0, 5), w.s(-123, 14);   // 1C
    w.u(11, 5), w.s(456, 14);   // 2W
    w.u(17, 5), w.s(1, 14);     // not in the GPS table: skipped
    w.u(16, 5), w.s(-8192, 14); // 5X
    EXPECT_EQ(ctl.feed(frame_of(w.bytes)), 10);

    for (int code = 1; code <= MAX_OBSCODE; code++) {
        float want = 0.0f;
        if (code == CODE_L1C) want = -1.23f;
        if (code == CODE_L2W) want = 4.56f;
        if (code == CODE_L5X) want = -81.92f;
        EXPECT_FLOAT_EQ(s.code_bias[code - 1], want) << obscode_to_text(uint8_t(code), nullptr);
    }
    EXPECT_EQ(s.updated, 1);
}

TEST(SsrCodeBias, ModeTables) {
    struct Row {
        int sys, mode;
        const char* code;  // "" outside the table
    };
    // For the systems with a table, the last valid mode is paired with the first one past it, for
    // example GPS 16 and 17 or GLONASS 3 and 4, so a table that is one entry too long or too short
    // fails. SYS_IRN has no table, so even mode 0 gives an empty text.
    const Row rows[] = {{SYS_GPS, 0, "1C"},  {SYS_GPS, 16, "5X"}, {SYS_GPS, 17, ""},
                        {SYS_GLO, 3, "2P"},  {SYS_GLO, 4, ""},    {SYS_GAL, 11, "8L"},
                        {SYS_GAL, 18, "6Z"}, {SYS_GAL, 19, ""},   {SYS_QZS, 12, "1X"},
                        {SYS_QZS, 13, ""},   {SYS_SBS, 3, "5X"},  {SYS_SBS, 4, ""},
                        {SYS_CMP, 0, "2I"},  {SYS_CMP, 8, "6X"},  {SYS_CMP, 9, ""},
                        {SYS_IRN, 0, ""}};
    for (const Row& r : rows) {
        EXPECT_STREQ(obscode_to_text(ssr_bias_mode_code(r.sys, r.mode), nullptr), r.code)
            << "sys " << r.sys << " mode " << r.mode;
    }
}

// Message 11 carries GLONASS phase biases; the phase-bias result is 20 even
// with the multiple-message bit set, and the update flag stays as it was.
TEST(SsrPhaseBias, GlonassMessage11) {
    Control ctl(REF);
    BitWriter w;
    put_head(w, 11, SYS_GLO, PHASE_HEAD, 3 * 3600 + 30, 1, 1, 5, 2);
    // Each satellite takes 27 bits up to the yaw rate and 49 bits for its single bias. Slot 24 is
    // decoded correctly only if the 76 bits of slot 2 were consumed, including the three flag
    // fields that are not checked.
    for (int slot : {2, 24}) {
        w.u(uint64_t(slot), 5);
        w.u(1, 5);      // one bias
        // Yaw counts 180/256 of a degree, so 128 gives 90; the rate counts 180/8192, so -16 gives
        // -0.3515625. The bias and its deviation both count 1e-4.
        w.u(128, 9);    // yaw 90 degrees
        w.s(-16, 8);    // yaw rate -0.3515625 degrees/s
        w.u(2, 5);      // 2C
        w.u(1, 1), w.u(2, 2), w.u(5, 4);
        w.s(-54321, 20);
        w.u(1234, 17);
    }
    EXPECT_EQ(ctl.feed(frame_of(w.bytes)), 20);
    for (int slot : {2, 24}) {
        const ssrcorr_t& s = ctl->ssr[sat_from_system(SYS_GLO, slot) - 1];
        EXPECT_EQ(s.updated, 0);
        EXPECT_DOUBLE_EQ(s.yaw_angle, 90.0);
        EXPECT_DOUBLE_EQ(s.yaw_rate, -16.0 / 8192.0 * 180.0);
        EXPECT_DOUBLE_EQ(s.phase_bias[CODE_L2C - 1], -5.4321);
        EXPECT_FLOAT_EQ(s.phase_bias_std[CODE_L2C - 1], 0.1234f);
        EXPECT_EQ(s.phase_bias[CODE_L1C - 1], 0.0);
        EXPECT_EQ(s.iod[SSR_PHASE_BIAS], 5);
        EXPECT_EQ(s.update_interval[SSR_PHASE_BIAS], 2.0);
    }
    // Message 11 has no counter of its own and is counted in entry 0.
    EXPECT_EQ(ctl->count_rtcm3[0], 1u);
}

// ------------------------------------------------------------------ malformed

TEST(SsrMessageMalformed, InvalidSatelliteIsSkippedAndItsBlockConsumed) {
    Control ctl(REF);
    BitWriter w;
    put_head(w, 1058, SYS_GPS, CLOCK_HEAD, 345630, 2, 0, 1, 3);
    w.u(0, 6), put_clock(w, 1, 1, 1);   // PRN 0
    w.u(40, 6), put_clock(w, 2, 2, 2);  // PRN 40: no GPS satellite
    // Satellite 12 is the proof that the two invalid blocks were stepped over. Each has 6 + 70 =
    // 76 bits; if the decoder stopped or skipped just the id, the raw value 300 would not arrive
    // as 0.03.
    w.u(12, 6), put_clock(w, 300, 0, 0);
    EXPECT_EQ(ctl.feed(frame_of(w.bytes)), 10);
    EXPECT_DOUBLE_EQ(ctl->ssr[12 - 1].clock[0], 0.03);
    for (int sat = 1; sat <= MAX_SAT; sat++) {
        if (sat != 12) {
            EXPECT_EQ(ctl->ssr[sat - 1].updated, 0) << sat;
        }
    }
}

TEST(SsrMessageMalformed, TruncatedMessageKeepsWholeBlocks) {
    Control ctl(REF);
    BitWriter w;
    put_head(w, 1060, SYS_GPS, ORBIT_HEAD, 345630, 2, 0, 1, 3);  // says 3 satellites
    put_orbit(w, SYS_GPS, {1, 1, 0, 10, 0, 0, 0, 0, 0});
    put_clock(w, 10, 0, 0);
    put_orbit(w, SYS_GPS, {2, 1, 0, 20, 0, 0, 0, 0, 0});
    put_clock(w, 20, 0, 0);
    // The message ends 6 bits into a block that needs 205, and the few padding bits of the last
    // byte do not change that. The block is dropped as a whole, yet the message still counts as
    // complete with result 10.
    w.u(3, 6);  // third satellite: id only
    EXPECT_EQ(ctl.feed(frame_of(w.bytes)), 10);
    EXPECT_EQ(ctl->ssr[0].updated, 1);
    EXPECT_EQ(ctl->ssr[1].updated, 1);
    EXPECT_EQ(ctl->ssr[2].updated, 0);

    // Code biases cut inside the bias list: stored with the biases read.
    BitWriter c;
    put_head(c, 1059, SYS_GPS, CLOCK_HEAD, 345630, 2, 0, 1, 1);
    c.u(8, 6);
    c.u(31, 5);  // 31 biases announced
    // One 19-bit bias is present. Seven padding bits remain of the 13-byte payload, too few for a
    // second, so the list ends there despite the announced 31.
    c.u(0, 5), c.s(100, 14);
    EXPECT_EQ(ctl.feed(frame_of(c.bytes)), 10);
    EXPECT_FLOAT_EQ(ctl->ssr[8 - 1].code_bias[CODE_L1C - 1], 1.0f);
    EXPECT_EQ(ctl->ssr[8 - 1].updated, 1);
}

// A frame length beyond the buffer (never made by the assembler) is limited
// to the buffer; a large satellite count cannot read past it.
TEST(SsrMessageMalformed, FrameLengthLimitedToBuffer) {
    Control ctl(REF);
    // Filling the buffer with ones makes each count read behind the header as large as its field
    // allows, which drives the decoders as far forward as they will go.
    std::memset(ctl->buffer, 0xFF, sizeof(ctl->buffer));
    BitWriter w;
    // The three bytes in front of the message are written here too, so the copy starts at
    // buffer[0]; other tests in this group copy the message alone to buffer + 3.
    w.u(0xD3, 8), w.u(0, 6), w.u(1023, 10);
    put_head(w, 1059, SYS_GPS, CLOCK_HEAD, 345630, 2, 0, 1, 63);
    std::memcpy(ctl->buffer, w.bytes.data(), w.bytes.size());
    // 1026 is the longest real frame without its CRC, 1023 + 3. The other two lengths are
    // impossible, one too large and one negative. The result may be an error or a message; what
    // matters is that no access leaves the buffer.
    for (int len : {1026, 5000, -7}) {
        ctl->frame_length = len;
        EXPECT_GE(decode_ssr_codebias(ctl.get(), SYS_GPS), -1);
        ctl->frame_length = len;
        EXPECT_GE(decode_ssr_phasebias(ctl.get(), SYS_GAL), -1);
    }
}

TEST(SsrMessageMalformed, UnknownSystemIsAnError) {
    Control ctl(REF);
    BitWriter w;
    put_head(w, 1058, SYS_GPS, CLOCK_HEAD, 345630, 2, 0, 1, 0);
    std::memcpy(ctl->buffer + 3, w.bytes.data(), w.bytes.size());
    ctl->frame_length = 3 + int(w.bytes.size());
    // The header is complete and long enough, so the -1 comes from the system argument and not
    // from the length check.
    EXPECT_EQ(decode_ssr_clock(ctl.get(), SYS_IRN), -1);
    EXPECT_EQ(decode_ssr_phasebias(ctl.get(), SYS_LEO), -1);
}

TEST(SsrDescribe, AppendsEpochCountAndIssueOfData) {
    Control ctl(REF);
    ctl->describe_messages = 1;
    BitWriter w;
    // The number in brackets of the expected text is the frame length: 67 header bits fill 9
    // bytes, plus 3 in front makes 12. Epoch 345630 is 30 s after the start of the day.
    put_head(w, 1058, SYS_GPS, CLOCK_HEAD, 345630, 4, 0, 12, 0);
    EXPECT_EQ(ctl.feed(frame_of(w.bytes)), 10);
    EXPECT_STREQ(ctl->last_message, "RTCM 1058 (  12): 2020/04/09 00:00:30.00 nsat= 0 iod=12 udi= 4 sync=0");
}

// ------------------------------------------------------------------ real streams

// Frames of a file found independently of the decoder: preamble, zero
// reserved bits, length and a matching CRC; counted per message number.
std::map<int, int> walk_frames(const std::string& bytes) {
    std::map<int, int> counts;
    const auto* d = reinterpret_cast<const uint8_t*>(bytes.data());
    size_t i = 0;
    while (i + 6 <= bytes.size()) {
        // The six reserved bits must be zero. On any mismatch the walk moves on by a single byte,
        // so a 0xD3 that is merely data cannot hide a real frame starting shortly after it.
        if (d[i] != 0xD3 || (d[i + 1] & 0xFC)) {
            i++;
            continue;
        }
        const size_t len = size_t(d[i + 1] & 3) << 8 | d[i + 2];
        // The size test must come first: the CRC is computed over len + 3 bytes and compared with
        // the three after them, which may be read only if the whole frame is in the file.
        if (i + len + 6 > bytes.size() ||
            rtcm_fixture::crc24q(d + i, len + 3) != uint32_t(getu(d + i + len + 3, 0, 24))) {
            i++;
            continue;
        }
        // A payload below two bytes cannot hold a 12-bit number and is counted under -1. Stepping
        // over the whole frame afterwards keeps preamble bytes inside its payload from being taken
        // for new frames.
        counts[len >= 2 ? int(getu(d + i + 3, 0, 12)) : -1]++;
        i += len + 6;
    }
    return counts;
}

bool is_ssr_number(int n) {
    return (n >= 1057 && n <= 1068) || (n >= 1240 && n <= 1263) || (n >= 11 && n <= 14);
}

struct FileRun {
    std::map<int, int> errors_by_type;
    int ssr_results = 0;
};

FileRun decode_file(Control& ctl, const std::string& path) {
    FileRun run;
    FILE* fp = std::fopen(path.c_str(), "rb");
    // The check is a non-fatal one because an ASSERT macro cannot be used in a function that
    // returns a value; the early return then hands back an empty result.
    EXPECT_NE(fp, nullptr) << path;
    if (!fp) return run;
    int status;
    while ((status = input_rtcm3f(ctl.get(), fp)) != RTCM_EOF) {
        // The number is read straight from the buffer at bit 24, behind preamble and length,
        // because the failing frame is still there when the error is returned.
        if (status == RTCM_ERROR) run.errors_by_type[int(read_bits_u(ctl->buffer, 24, 12))]++;
        if (status == RTCM_SSR || status == RTCM_PHASE_BIAS) run.ssr_results++;
    }
    std::fclose(fp);
    return run;
}

class SsrStream : public ::testing::TestWithParam<const char*> {};

// Every SSR frame of the file decodes without error and is counted once.
TEST_P(SsrStream, DecodesEveryFrameAsTheIndependentWalkFindsThem) {
    VEXAL_DATA_FILE(path, std::string("binary/rtcm3/") + GetParam());
    Control ctl(gnsstime_from_calendar({2021, 1, 1, 0, 0, 0}));
    const FileRun run = decode_file(ctl, path);
    // The streamed text is evaluated only when the check fails, and then the map has an entry, so
    // begin() is not dereferenced on an empty map.
    EXPECT_TRUE(run.errors_by_type.empty()) << "first failing message "
                                            << run.errors_by_type.begin()->first;
    int ssr_frames = 0;
    for (const auto& [number, n] : walk_frames(vexal::testing::read_file(path))) {
        // Numbers 1001 to 1299 have a counter each, at number - 1000, and can be compared one by
        // one; numbers outside that range may share entry 0.
        if (number >= 1001 && number <= 1299) {
            EXPECT_EQ(ctl->count_rtcm3[number - 1000], uint32_t(n)) << "message " << number;
        }
        if (is_ssr_number(number)) ssr_frames += n;
    }
    EXPECT_GT(ssr_frames, 0);
    // The results are not compared with ssr_frames, because a message with the multiple-message
    // bit set returns 0 and does not show up as an SSR result.
    EXPECT_GT(run.ssr_results, 0);

    // Every file carries orbit corrections (alone or with clocks).
    int with_orbit = 0;
    for (const ssrcorr_t& s : ctl->ssr) with_orbit += s.epoch[SSR_ORBIT].time != 0;
    EXPECT_GT(with_orbit, 0);
}

INSTANTIATE_TEST_SUITE_P(Files, SsrStream,
                         ::testing::Values("pyrtcm_pygpsdata-1240-1264.log",
                                           "gnssconv_separate_clk_orbit.rtcm",
                                           "gnssconv_clk.rtcm",
                                           "single_msgs/gnssconv_1060.rtcm",
                                           "single_msgs/gnssconv_1243.rtcm"));

// IGS-SSR messages (4076) are not decoded: counted as other messages, no error.
TEST(SsrStreamMalformed, IgsSsrIsAnUnhandledType) {
    VEXAL_DATA_FILE(path, "binary/rtcm3/pyrtcm_pygpsdata-NTRIP-4076.log");
    Control ctl(REF);
    const FileRun run = decode_file(ctl, path);
    EXPECT_TRUE(run.errors_by_type.empty());
    const std::map<int, int> walk = walk_frames(vexal::testing::read_file(path));
    ASSERT_EQ(walk.count(4076), 1u);
    // Entry 0 collects numbers without a counter of their own, so equality also shows that the
    // file added no other such message.
    EXPECT_EQ(ctl->count_rtcm3[0], uint32_t(walk.at(4076)));
    for (const ssrcorr_t& s : ctl->ssr) EXPECT_EQ(s.updated, 0);
}

// Bit layout of the first satellite of a combined orbit-and-clock message
// read here from the message tables, against the decoded record.
TEST(SsrStream, HandDecodeOfMessage1060) {
    VEXAL_DATA_FILE(path, "binary/rtcm3/single_msgs/gnssconv_1060.rtcm");
    const std::string bytes = vexal::testing::read_file(path);
    const auto* f = reinterpret_cast<const uint8_t*>(bytes.data());
    ASSERT_EQ(getu(f + 3, 0, 12), 1060u);
    // The offsets follow from the field widths: the header ends at bit 68, the id and issue of
    // data at 82. The along and cross rates at 165 and 184 are passed over, which puts the clock
    // terms at 203, 225 and 246.
    const uint8_t* m = f + 3;  // message, bit 0 = message number
    const uint32_t tow = uint32_t(getu(m, 12, 20));
    const int udi = int(getu(m, 32, 4));
    const int iod = int(getu(m, 38, 4));
    const int nsat = int(getu(m, 62, 6));
    ASSERT_GT(nsat, 0);
    const int prn = int(getu(m, 68, 6));
    const int iode = int(getu(m, 74, 8));
    const double radial = gets(m, 82, 22) * 1e-4, along = gets(m, 104, 20) * 4e-4;
    const double cross = gets(m, 124, 20) * 4e-4, drad = gets(m, 144, 21) * 1e-6;
    const double c0 = gets(m, 203, 22) * 1e-4, c1 = gets(m, 225, 21) * 1e-6;
    const double c2 = gets(m, 246, 27) * 2e-8;

    Control ctl(gnsstime_from_gpsweek(2161, 75000.0));
    for (uint8_t b : bytes) input_rtcm3(ctl.get(), b);
    ASSERT_EQ(ctl->count_rtcm3[60], 1u);
    const ssrcorr_t& s = ctl->ssr[prn - 1];
    double tow_got;
    int week;
    // The week is needed as an output argument but not compared. The seconds can be tested for
    // exact equality because the field holds whole seconds.
    tow_got = gnsstime_to_gpsweek(s.epoch[SSR_ORBIT], &week);
    EXPECT_EQ(tow_got, double(tow));
    EXPECT_EQ(s.update_interval[SSR_CLOCK], ssr_update_intervals[udi]);
    EXPECT_EQ(s.iod[SSR_ORBIT], iod);
    EXPECT_EQ(s.iode, iode);
    EXPECT_DOUBLE_EQ(s.orbit[0], radial);
    EXPECT_DOUBLE_EQ(s.orbit[1], along);
    EXPECT_DOUBLE_EQ(s.orbit[2], cross);
    EXPECT_DOUBLE_EQ(s.orbit_rate[0], drad);
    EXPECT_DOUBLE_EQ(s.clock[0], c0);
    EXPECT_DOUBLE_EQ(s.clock[1], c1);
    EXPECT_DOUBLE_EQ(s.clock[2], c2);
}

// The first satellite's code biases of a Galileo code-bias message.
TEST(SsrStream, HandDecodeOfMessage1242) {
    VEXAL_DATA_FILE(path, "binary/rtcm3/single_msgs/gnssconv_1242.rtcm");
    const std::string bytes = vexal::testing::read_file(path);
    const auto* m = reinterpret_cast<const uint8_t*>(bytes.data()) + 3;
    ASSERT_EQ(getu(m, 0, 12), 1242u);
    ASSERT_GT(getu(m, 61, 6), 0u);
    const int prn = int(getu(m, 67, 6));
    const int nbias = int(getu(m, 73, 5));
    // Galileo signal and tracking-mode ids 0..18 (1A 1B 1C 1X 1Z 5I 5Q 5X 7I 7Q 7X 8L 8Q 8X 6A
    // 6B 6C 6X 6Z).
    static const char* gal[] = {"1A", "1B", "1C", "1X", "1Z", "5I", "5Q", "5X", "7I", "7Q",
                                "7X", "8L", "8Q", "8X", "6A", "6B", "6C", "6X", "6Z"};
    Control ctl(gnsstime_from_gpsweek(2161, 75000.0));
    for (uint8_t b : bytes) input_rtcm3(ctl.get(), b);
    const ssrcorr_t& s = ctl->ssr[sat_from_system(SYS_GAL, prn) - 1];
    ASSERT_GT(nbias, 0);
    int checked = 0;
    for (int k = 0; k < nbias; k++) {
        // Biases start at bit 78, after the 67-bit header, the 6-bit id and the 5-bit count, and
        // repeat every 19 bits. For k = 2 the mode is at bit 116 and the value at bit 121.
        const int mode = int(getu(m, 78 + 19 * k, 5));
        const double bias = gets(m, 83 + 19 * k, 14) * 0.01;
        // Modes past 18 have no entry in the table above and would index beyond its end. The
        // counter makes sure that at least one bias was really compared.
        if (mode > 18) continue;
        const uint8_t code = obscode_from_text(gal[mode], nullptr);
        EXPECT_FLOAT_EQ(s.code_bias[code - 1], float(bias)) << gal[mode];
        checked++;
    }
    EXPECT_GT(checked, 0);
}

}  // namespace
