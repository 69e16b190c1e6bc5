#include "common/bits.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "test_data.h"

namespace {

const uint8_t* bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

TEST(BitFields, ReadsMostSignificantBitFirst) {
    const uint8_t buf[] = {0xA5, 0xFF, 0x70, 0x00, 0x80, 0x00, 0x00, 0x01};
    struct Case {
        int pos, len;
        uint32_t u;
        int32_t s;
    } cases[] = {
        {4, 8, 0x5F, 0x5F},               // straddles a byte boundary
        {0, 4, 0xA, -6},                  // 1010: sign bit set
        {16, 4, 0x7, 7},                  // 0111 stays positive
        {8, 4, 0xF, -1},                  // 1111 is -1
        {0, 0, 0, 0},                     // empty field
        {32, 32, 0x80000001u, INT32_MIN + 1},  // a 32-bit field is its bit pattern
        {24, 40, 0x80000001u, INT32_MIN + 1},  // longer fields keep the last 32 bits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "pos " << c.pos << " len " << c.len);
        EXPECT_EQ(read_bits_u(buf, c.pos, c.len), c.u);
        EXPECT_EQ(read_bits_s(buf, c.pos, c.len), c.s);
    }
}

TEST(BitFields, WritesOnlyTheFieldBits) {
    uint8_t buf[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    write_bits_u(buf, 3, 8, 0x00);  // clears bits 3..10 only
    EXPECT_EQ(buf[0], 0xE0);
    EXPECT_EQ(buf[1], 0x1F);
    EXPECT_EQ(buf[2], 0xFF);

    uint8_t s[2] = {0, 0};
    write_bits_s(s, 0, 8, -1);
    EXPECT_EQ(s[0], 0xFF);
    write_bits_s(s, 8, 4, -3);  // 1101
    EXPECT_EQ(s[1], 0xD0);
    write_bits_s(s, 8, 4, 5);   // 0101, sign bit cleared
    EXPECT_EQ(s[1], 0x50);

    uint8_t untouched[5] = {0x12, 0x34, 0x56, 0x78, 0x9A};
    write_bits_u(untouched, 0, 33, 0);
    write_bits_u(untouched, 0, 0, 0);
    EXPECT_EQ(std::memcmp(untouched, "\x12\x34\x56\x78\x9A", 5), 0);
}

TEST(BitFields, SignedFieldsRoundTripAtEveryWidthAndOffset) {
    const uint8_t ref[6] = {0xA5, 0x5A, 0xA5, 0x5A, 0xA5, 0x5A};
    for (int len = 1; len <= 32; len++) {
        const int32_t lo = len == 32 ? INT32_MIN : -(1 << (len - 1));
        const int32_t hi = len == 32 ? INT32_MAX : (1 << (len - 1)) - 1;
        for (int pos = 0; pos < 8; pos++) {
            for (int32_t v : {lo, hi, int32_t{0}, int32_t{-1}}) {
                uint8_t buf[6];
                std::memcpy(buf, ref, sizeof buf);
                write_bits_s(buf, pos, len, v);
                ASSERT_EQ(read_bits_s(buf, pos, len), v) << "len " << len << " pos " << pos;
                for (int b = 0; b < 48; b++) {  // bits outside the field are kept
                    if (b >= pos && b < pos + len) continue;
                    ASSERT_EQ(read_bits_u(buf, b, 1), read_bits_u(ref, b, 1)) << "bit " << b;
                }
            }
        }
    }
}

// Check values: CRC-16/XMODEM and CRC-24Q (OpenPGP/RTCM) catalogue values;
// the CRC-32 form (initial 0, no final inversion) from python3:
//   hex(~zlib.crc32(data, 0xFFFFFFFF) & 0xffffffff)
TEST(Crc, MatchesStandardCheckValues) {
    struct Case {
        std::string data;
        uint16_t crc16;
        uint32_t crc24q, crc32;
    } cases[] = {
        {"123456789", 0x31C3, 0xCDE703, 0x2DFD2D88},
        {"abc", 0x9DD6, 0x9FF359, 0xCA6598D0},
        {"", 0x0000, 0x000000, 0x00000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        const int n = static_cast<int>(c.data.size());
        EXPECT_EQ(vav_crc16(bytes(c.data), n), c.crc16);
        EXPECT_EQ(vav_crc24q(bytes(c.data), n), c.crc24q);
        EXPECT_EQ(vav_crc32(bytes(c.data), n), c.crc32);
    }
    EXPECT_EQ(vav_crc24q(bytes("abc"), -1), 0u);
}

struct RtcmWalk {
    int good = 0, bad = 0;
    std::vector<int> types;
};

// Walks RTCM 3 frames by their length field (preamble 0xD3, 6 reserved bits,
// 10-bit length, payload, 24-bit CRC); resynchronises on the next preamble.
RtcmWalk walk_rtcm3(const std::string& data) {
    RtcmWalk w;
    const auto* d = bytes(data);
    const size_t n = data.size();
    size_t i = 0;
    while (i + 3 <= n) {
        if (d[i] != 0xD3) {
            i++;
            continue;
        }
        const int len = static_cast<int>(read_bits_u(d + i, 14, 10));
        if (i + 6 + len > n) break;
        const uint32_t stored = read_bits_u(d + i + 3 + len, 0, 24);
        if (vav_crc24q(d + i, 3 + len) == stored) {
            w.good++;
            w.types.push_back(static_cast<int>(read_bits_u(d + i + 3, 0, 12)));
            i += 6 + len;
        } else {
            w.bad++;
            i++;
        }
    }
    return w;
}

TEST(Crc, EveryRtcm3FrameOfARealStreamPasses) {
    VEXAL_DATA_FILE(path, "binary/rtcm3/pyrtcm_pygpsdata-RTCMMSM3.log");
    const RtcmWalk w = walk_rtcm3(vexal::testing::read_file(path));
    EXPECT_EQ(w.bad, 0);
    EXPECT_EQ(w.types, (std::vector<int>{1073, 1083, 1093}));  // GPS, GLONASS, Galileo MSM3
}

TEST(Crc, CorruptedRtcm3FramesFail) {
    VEXAL_DATA_FILE(good_path, "binary/rtcm3/pyrtcm_pygpsdata-MIXED-RTCM3.log");
    VEXAL_DATA_FILE(bad_path, "binary/rtcm3/pyrtcm_pygpsdata-MIXED-RTCM3BADCRC.log");
    const RtcmWalk good = walk_rtcm3(vexal::testing::read_file(good_path));
    const RtcmWalk bad = walk_rtcm3(vexal::testing::read_file(bad_path));
    EXPECT_EQ(good.bad, 0);
    EXPECT_GT(good.good, 0);
    EXPECT_LT(bad.good, good.good);  // the damaged frame is no longer accepted
    EXPECT_GT(bad.bad, 0);
}

// Parity of a word by the IS-GPS-200 equations written out bit by bit
// (d1 is the first transmitted data bit), independent of decodeword's masks.
uint32_t icd_parity(int d29s, int d30s, uint32_t data24) {
    static const int eq[6][16] = {
        {29, 1, 2, 3, 5, 6, 10, 11, 12, 13, 14, 17, 18, 20, 23, 0},
        {30, 2, 3, 4, 6, 7, 11, 12, 13, 14, 15, 18, 19, 21, 24, 0},
        {29, 1, 3, 4, 5, 7, 8, 12, 13, 14, 15, 16, 19, 20, 22, 0},
        {30, 2, 4, 5, 6, 8, 9, 13, 14, 15, 16, 17, 20, 21, 23, 0},
        {30, 1, 3, 5, 6, 7, 9, 10, 14, 15, 16, 17, 18, 21, 22, 24},
        {29, 3, 5, 6, 8, 9, 10, 11, 13, 15, 19, 22, 23, 24, 0, 0},
    };
    uint32_t parity = 0;
    for (const auto& row : eq) {
        int p = row[0] == 29 ? d29s : d30s;
        for (int k = 1; k < 16 && row[k]; k++) p ^= (data24 >> (24 - row[k])) & 1;
        parity = (parity << 1) | static_cast<uint32_t>(p);
    }
    return parity;
}

// A word as transmitted after a previous word ending in d29s, d30s.
uint32_t transmit(int d29s, int d30s, uint32_t data24) {
    const uint32_t sent = d30s ? (~data24 & 0xFFFFFF) : data24;
    return (uint32_t(d29s) << 31) | (uint32_t(d30s) << 30) | (sent << 6) |
           icd_parity(d29s, d30s, data24);
}

TEST(Parity, InvertedAndPlainWordsGiveTheSameData) {
    const uint32_t data24 = 0x8B1234;  // TLM preamble and some bits
    for (int d29s = 0; d29s <= 1; d29s++) {
        for (int d30s = 0; d30s <= 1; d30s++) {
            SCOPED_TRACE(testing::Message() << "D29* " << d29s << " D30* " << d30s);
            const uint32_t word = transmit(d29s, d30s, data24);
            uint8_t data[3] = {0, 0, 0};
            ASSERT_EQ(decodeword(word, data), 1);
            EXPECT_EQ(data[0], 0x8B);
            EXPECT_EQ(data[1], 0x12);
            EXPECT_EQ(data[2], 0x34);
            for (int bit = 6; bit < 32; bit++) {  // any single flipped bit is caught
                uint8_t untouched[3] = {0xEE, 0xEE, 0xEE};
                EXPECT_EQ(decodeword(word ^ (1u << bit), untouched), 0) << "bit " << bit;
                EXPECT_EQ(untouched[0], 0xEE);
            }
        }
    }
}

// GPS L1 C/A subframes of a real u-blox receiver (UBX RXM-SFRBX). The receiver
// reports each 30-bit word right-aligned with its polarity already removed,
// that is XORed as a whole with D30* of the previous word as transmitted; the
// transmitted form is rebuilt here so that decodeword sees the broadcast bits.
TEST(Parity, AcceptsEveryWordOfRealGpsSubframes) {
    VEXAL_DATA_FILE(path, "binary/ubx/gnssconv_rxm_sfrbx_gps.ubx");
    const std::string file = vexal::testing::read_file(path);
    const auto* d = bytes(file);
    const size_t n = file.size();
    int subframes = 0, words = 0, failed = 0;
    size_t i = 0;
    while (i + 8 <= n) {
        if (d[i] != 0xB5 || d[i + 1] != 0x62) {
            i++;
            continue;
        }
        const size_t len = d[i + 4] | (d[i + 5] << 8);
        if (i + 8 + len > n) break;
        uint8_t ck_a = 0, ck_b = 0;  // 8-bit Fletcher over class, id, length, payload
        for (size_t k = i + 2; k < i + 6 + len; k++) ck_a += d[k], ck_b += ck_a;
        if (ck_a != d[i + 6 + len] || ck_b != d[i + 7 + len]) {
            i++;
            continue;
        }
        const uint8_t* p = d + i + 6;
        const bool gps_sfrbx = d[i + 2] == 0x02 && d[i + 3] == 0x13 && p[0] == 0;
        if (gps_sfrbx && p[4] == 10 && len >= 8 + 40) {
            subframes++;
            uint32_t prev = 0;  // word 10 of every subframe ends in 00
            for (int k = 0; k < 10; k++) {
                const uint8_t* q = p + 8 + 4 * k;
                uint32_t w = (q[0] | q[1] << 8 | q[2] << 16 | uint32_t(q[3]) << 24) & 0x3FFFFFFF;
                if (prev & 1) w ^= 0x3FFFFFFF;  // back to the transmitted polarity
                uint8_t data[3];
                const int ok = decodeword(((prev & 3) << 30) | w, data);
                words++;
                if (!ok) failed++;
                if (k == 0 && ok) {
                    EXPECT_EQ(data[0], 0x8B) << "TLM preamble";
                }
                prev = w;
            }
        }
        i += 8 + len;
    }
    EXPECT_EQ(subframes, 131);
    EXPECT_EQ(words, 1310);
    EXPECT_EQ(failed, 0);
}

}  // namespace
