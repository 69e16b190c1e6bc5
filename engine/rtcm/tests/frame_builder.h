// Test fixtures for the RTCM decoders, written without the engine's own bit
// and checksum routines: a bit writer, CRC-24Q and RTCM 3 frames, GPS word
// parity and the six-bits-per-byte RTCM 2 transport, and an independent walk
// over the frames of an RTCM 3 byte stream.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace rtcm_fixture {

// Most significant bit first, as the formats put their fields.
class BitWriter {
public:
    void put(uint64_t value, int width) {
        for (int i = width - 1; i >= 0; i--) put_bit((value >> i) & 1u);
    }
    void put_signed(int64_t value, int width) { put(static_cast<uint64_t>(value), width); }
    void put_text(const std::string& text) {
        for (unsigned char c : text) put(c, 8);
    }
    int bits() const { return bit_count_; }
    // Bytes, the last one padded with zero bits.
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    void put_bit(uint64_t bit) {
        if (bit_count_ % 8 == 0) bytes_.push_back(0);
        if (bit) bytes_.back() |= static_cast<uint8_t>(0x80u >> (bit_count_ % 8));
        bit_count_++;
    }
    std::vector<uint8_t> bytes_;
    int bit_count_ = 0;
};

// Reads fields of a byte string, most significant bit first.
class BitReader {
public:
    explicit BitReader(const std::vector<uint8_t>& bytes, int pos = 0) : b_(bytes), pos_(pos) {}
    uint64_t u(int width) {
        uint64_t v = 0;
        for (int i = 0; i < width; i++, pos_++) v = (v << 1) | ((b_.at(pos_ / 8) >> (7 - pos_ % 8)) & 1u);
        return v;
    }
    int64_t s(int width) {
        const uint64_t v = u(width);
        return (v >> (width - 1)) ? static_cast<int64_t>(v) - (static_cast<int64_t>(1) << width)
                                  : static_cast<int64_t>(v);
    }
    std::string text(int count) {
        std::string t;
        for (int i = 0; i < count; i++) t += static_cast<char>(u(8));
        return t;
    }
    void skip(int width) { pos_ += width; }
    int pos() const { return pos_; }

private:
    const std::vector<uint8_t>& b_;
    int pos_;
};

// CRC-24Q bit by bit (polynomial 0x1864CFB, initial value 0).
inline uint32_t crc24q(const uint8_t* data, size_t len) {
    uint32_t crc = 0;
    for (size_t i = 0; i < len; i++) {
        crc ^= static_cast<uint32_t>(data[i]) << 16;
        for (int b = 0; b < 8; b++) {
            crc <<= 1;
            if (crc & 0x1000000u) crc ^= 0x1864CFBu;
        }
    }
    return crc & 0xFFFFFFu;
}

// A whole RTCM 3 frame around a payload: preamble, 6 zero bits, length, CRC.
inline std::vector<uint8_t> rtcm3_frame(const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> f;
    f.reserve(payload.size() + 6);
    f.push_back(0xD3);
    f.push_back(static_cast<uint8_t>((payload.size() >> 8) & 0x03));
    f.push_back(static_cast<uint8_t>(payload.size() & 0xFF));
    for (uint8_t b : payload) f.push_back(b);
    const uint32_t crc = crc24q(f.data(), f.size());
    f.push_back(static_cast<uint8_t>(crc >> 16));
    f.push_back(static_cast<uint8_t>(crc >> 8));
    f.push_back(static_cast<uint8_t>(crc));
    return f;
}

// Frames found by walking a stream: a 0xD3 byte with six zero bits after it
// starts a candidate; a candidate whose CRC-24Q checks is a frame and the
// walk continues after it, any other candidate is counted as bad and the walk
// goes on from the byte after its preamble.
struct FrameWalk {
    std::map<int, int> per_type;  // message number -> frames
    int frames = 0;
    int bad_crc = 0;              // candidates complete in the stream whose CRC fails
};

inline FrameWalk walk_rtcm3(const std::string& s) {
    FrameWalk w;
    const auto* d = reinterpret_cast<const uint8_t*>(s.data());
    const size_t n = s.size();
    size_t i = 0;
    while (i + 3 <= n) {
        if (d[i] != 0xD3 || (d[i + 1] & 0xFC)) {
            i++;
            continue;
        }
        const size_t len = (static_cast<size_t>(d[i + 1] & 0x03) << 8) | d[i + 2];
        if (i + 3 + len + 3 > n) break;
        const uint32_t crc = (static_cast<uint32_t>(d[i + 3 + len]) << 16) |
                             (static_cast<uint32_t>(d[i + 4 + len]) << 8) | d[i + 5 + len];
        if (crc != crc24q(d + i, 3 + len)) {
            w.bad_crc++;
            i++;
            continue;
        }
        const int type = len >= 2 ? (d[i + 3] << 4) | (d[i + 4] >> 4) : -1;
        w.per_type[type]++;
        w.frames++;
        i += 6 + len;
    }
    return w;
}

// ----------------------------------------------------------------- RTCM 2

// 30-bit GPS word (data bits 29..6, parity 5..0) from 24 data bits and the
// last two parity bits of the previous word (D29*, D30*). The data bits are
// sent complemented when D30* is set.
inline uint32_t gps_word(uint32_t data24, int d29s, int d30s) {
    auto bit = [&](int k) { return (data24 >> (24 - k)) & 1u; };  // d1..d24
    auto x = [&](std::initializer_list<int> ks) {
        uint32_t v = 0;
        for (int k : ks) v ^= bit(k);
        return v;
    };
    const uint32_t D25 = d29s ^ x({1, 2, 3, 5, 6, 10, 11, 12, 13, 14, 17, 18, 20, 23});
    const uint32_t D26 = d30s ^ x({2, 3, 4, 6, 7, 11, 12, 13, 14, 15, 18, 19, 21, 24});
    const uint32_t D27 = d29s ^ x({1, 3, 4, 5, 7, 8, 12, 13, 14, 15, 16, 19, 20, 22});
    const uint32_t D28 = d30s ^ x({2, 4, 5, 6, 8, 9, 13, 14, 15, 16, 17, 20, 21, 23});
    const uint32_t D29 = d30s ^ x({1, 3, 5, 6, 7, 9, 10, 14, 15, 16, 17, 18, 21, 22, 24});
    const uint32_t D30 = d29s ^ x({3, 5, 6, 8, 9, 10, 11, 13, 15, 19, 22, 23, 24});
    const uint32_t sent = d30s ? (~data24 & 0xFFFFFFu) : data24;
    return (sent << 6) | (D25 << 5) | (D26 << 4) | (D27 << 3) | (D28 << 2) | (D29 << 1) | D30;
}

// RTCM 2 transport: the 30-bit words as one bit stream, six bits per byte
// 01xxxxxx, the first bit of the stream in the least significant data bit.
class Rtcm2Stream {
public:
    void word(uint32_t data24) {
        const uint32_t w = gps_word(data24 & 0xFFFFFFu, d29s_, d30s_);
        d29s_ = (w >> 1) & 1;
        d30s_ = w & 1;
        for (int i = 29; i >= 0; i--) bits_.push_back((w >> i) & 1u);
    }
    // A message: header words from the fields, then the body bits (a whole
    // number of 24-bit words).
    void message(int type, int station, int zcount, int seq, int health, const BitWriter& body) {
        const int words = body.bits() / 24;
        word((0x66u << 16) | (static_cast<uint32_t>(type) << 10) | static_cast<uint32_t>(station));
        word((static_cast<uint32_t>(zcount) << 11) | (static_cast<uint32_t>(seq) << 8) |
             (static_cast<uint32_t>(words) << 3) | static_cast<uint32_t>(health));
        const auto& b = body.bytes();
        for (int k = 0; k < words; k++) {
            word((static_cast<uint32_t>(b[3 * k]) << 16) | (static_cast<uint32_t>(b[3 * k + 1]) << 8) |
                 b[3 * k + 2]);
        }
    }
    // Arbitrary bits (not words), e.g. to shift the words off the bytes.
    void raw_bits(int count, uint32_t value) {
        for (int i = count - 1; i >= 0; i--) bits_.push_back((value >> i) & 1u);
    }
    void set_previous_parity(int d29s, int d30s) {
        d29s_ = d29s;
        d30s_ = d30s;
    }
    // The transport bytes; a last partial byte is filled with zero bits.
    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> out;
        for (size_t k = 0; k < bits_.size(); k += 6) {
            uint8_t byte = 0x40;
            for (size_t i = 0; i < 6 && k + i < bits_.size(); i++) {
                if (bits_[k + i]) byte |= static_cast<uint8_t>(1u << i);
            }
            out.push_back(byte);
        }
        return out;
    }

private:
    std::vector<uint8_t> bits_;
    int d29s_ = 0, d30s_ = 0;
};

}  // namespace rtcm_fixture
