// Broadcast navigation data of one receiver re-framed in the messages of
// others: GPS subframes (ten 30-bit words each, as u-blox RXM-SFRBX gives
// them) and GLONASS strings (the 85 bits, most significant first).
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "common/gnsstime.h"
#include "raw_frames.h"
#include "rcv_test_support.h"

namespace rcvtest {

// Subframes 1, 2 and 3 of a GPS satellite.
struct SubframeSet {
    int prn;
    const uint32_t* words[3];
};

namespace reframe {

// The 24 data bits of words first_word..9 of subframe k (0..2), three bytes each.
inline std::string data_bytes(const SubframeSet& set, int k, int first_word = 0) {
    return lnav_data_bytes(set.words[k]).substr(3 * static_cast<size_t>(first_word));
}

inline std::string skytraq_subframes(const SubframeSet& set) {
    std::string out;
    for (int k = 0; k < 3; k++) {
        out += stq_frame(BigEndian().u1(0xE0).u1(set.prn).u1(k + 1).raw(data_bytes(set, k)).bytes);
    }
    return out;
}

// A receiver-time message (21) at the handover time of subframe 1, then the
// ephemeris message (22) with words 3-10 of each subframe.
inline std::string superstar2_ephemeris(const SubframeSet& set, int week) {
    const double tow = ((set.words[0][1] >> 13) & 0x1FFFF) * 6.0;
    const std::string time = ss2_frame(21, Payload().r8(tow).u2(week).zeros(79 - 10).bytes);
    std::string data = Payload().u1(set.prn - 1).bytes;
    for (int k = 0; k < 3; k++) data += data_bytes(set, k, 2);
    return time + ss2_frame(22, data);
}

inline std::string crescent_ephemeris(const SubframeSet& set) {
    Payload d;
    d.u2(set.prn).zeros(6);
    for (int k = 0; k < 3; k++) {
        for (int w = 0; w < 10; w++) d.u4(set.words[k][w]);
    }
    return cres_frame(95, d.bytes);
}

inline std::string gw10_ephemeris(const SubframeSet& set) {
    std::string body = std::string(1, static_cast<char>(set.prn));
    for (int k = 0; k < 3; k++) body += data_bytes(set, k);
    return gw10_frame(0x27, body + std::string(4, '\0'));
}

// GW10 navigation words (0x02), one message per subframe. u-blox gives each
// word with all 30 bits inverted after a word ending in D30 = 1; GW10 words
// carry the data bits that way (inversion undone) and the parity bits as
// transmitted, which are rebuilt here.
inline std::string gw10_navwords(const SubframeSet& set, uint32_t tow_ms) {
    std::string out;
    for (int k = 0; k < 3; k++) {
        BigEndian b;
        b.u4(tow_ms + 6000 * k).u1(set.prn);
        uint32_t transmitted_prev = 0;
        for (int w = 0; w < 10; w++) {
            const uint32_t u = set.words[k][w] & 0x3FFFFFFF;
            const uint32_t transmitted = u ^ (transmitted_prev & 1 ? 0x3FFFFFFFu : 0u);
            b.u4((u & 0x3FFFFFC0u) | (transmitted & 0x3Fu));
            transmitted_prev = transmitted;
        }
        out += gw10_frame(0x02, b.bytes);
    }
    return out;
}

// SkyTraq measurement epoch (0xDC) at a GPS time.
inline std::string skytraq_epoch(gnsstime_t t) {
    int week = 0;
    const double tow = gnsstime_to_gpsweek(t, &week);
    return stq_frame(BigEndian()
                         .u1(0xDC)
                         .u1(0)
                         .u2(week)
                         // a negative time of week wraps as a 32-bit word
                         .u4(static_cast<uint32_t>(static_cast<int64_t>(tow * 1000.0 + 0.5)))
                         .u2(1000)
                         .bytes);
}

// Bit `pos` (most significant first) of a byte string.
inline int bit_at(const std::string& s, int pos) {
    return (static_cast<uint8_t>(s[pos / 8]) >> (7 - pos % 8)) & 1;
}

// SkyTraq GLONASS string (0xE1): slot + 64, string number, string bits
// 5..76 as nine bytes.
inline std::string skytraq_string(int slot, const std::string& str) {
    const int number = (static_cast<uint8_t>(str[0]) >> 3) & 0x0F;
    std::string bits;
    for (int i = 0; i < 9; i++) {
        int b = 0;
        for (int k = 0; k < 8; k++) b = (b << 1) | bit_at(str, 5 + 8 * i + k);
        bits += static_cast<char>(b);
    }
    return stq_frame(BigEndian().u1(0xE1).u1(slot + 64).u1(number).raw(bits).bytes);
}

// Crescent GPS L1 observations (96) with no channel in use: the epoch only.
inline std::string crescent_epoch(gnsstime_t t) {
    int week = 0;
    const double tow = gnsstime_to_gpsweek(t, &week);
    return cres_frame(96, Payload().u2(0).u2(week).r8(tow).zeros(288).bytes);
}

// Crescent GLONASS ephemeris (65): slot, channel + 8, strings 1-5 as three
// little-endian words of the string's first 12 bytes each.
inline std::string crescent_glonass(int slot, int channel, const std::map<int, std::string>& strings) {
    Payload d;
    d.u1(slot).u1(channel + 8).zeros(6);
    for (int m = 1; m <= 5; m++) {
        const std::string& s = strings.at(m);
        for (int w = 0; w < 3; w++) {
            uint32_t v = 0;
            for (int b = 0; b < 4; b++) v = (v << 8) | static_cast<uint8_t>(s[4 * w + b]);
            d.u4(v);
        }
    }
    return cres_frame(65, d.bytes);
}

}  // namespace reframe
}  // namespace rcvtest
