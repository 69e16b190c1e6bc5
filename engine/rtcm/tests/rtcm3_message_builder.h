// Test helpers for the RTCM 3 observation and ephemeris decoders: a small
// most-significant-bit-first writer that builds message frames field by
// field, an independent field reader over a frame's bit string, and a file
// walker that feeds a recorded stream through the frame assembler.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frame_builder.h"
#include "rtcm/rtcm.h"

namespace rtcm3_test {

// Builds the frame of one message from bit 24 on (after preamble and length).
class MessageBuilder {
public:
    explicit MessageBuilder(int number) { put(static_cast<uint64_t>(number), 12); }

    MessageBuilder& put(uint64_t value, int len) {
        for (int i = len - 1; i >= 0; i--) bits_.push_back(static_cast<char>((value >> i) & 1));
        return *this;
    }
    MessageBuilder& put_signed(int64_t value, int len) {
        return put(static_cast<uint64_t>(value) & ((len == 64) ? ~0ull : ((1ull << len) - 1)), len);
    }
    MessageBuilder& pad_to_bits(int total_from_preamble) {
        while (24 + static_cast<int>(bits_.size()) < total_from_preamble) bits_.push_back(0);
        return *this;
    }
    int bit_position() const { return 24 + static_cast<int>(bits_.size()); }

    // Copies the frame into the control's buffer and sets frame_length.
    void load(rtcmctr_t* rtcm) const {
        const int payload = (static_cast<int>(bits_.size()) + 7) / 8;
        std::memset(rtcm->buffer, 0, sizeof(rtcm->buffer));
        rtcm->buffer[0] = 0xD3;
        rtcm->buffer[1] = static_cast<uint8_t>((payload >> 8) & 3);
        rtcm->buffer[2] = static_cast<uint8_t>(payload & 0xFF);
        for (size_t i = 0; i < bits_.size(); i++) {
            if (bits_[i]) rtcm->buffer[3 + i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
        }
        rtcm->frame_length = 3 + payload;
    }

private:
    std::vector<char> bits_;
};

// Fields read from a frame's bit string, written apart from the engine's
// bit readers so that the two can be compared.
class BitString {
public:
    BitString(const uint8_t* frame, int bytes) {
        for (int i = 0; i < bytes; i++) {
            for (int b = 7; b >= 0; b--) bits_.push_back(((frame[i] >> b) & 1) ? '1' : '0');
        }
    }
    uint64_t u(int pos, int len) const { return std::stoull(bits_.substr(pos, len), nullptr, 2); }
    int64_t s(int pos, int len) const {
        const uint64_t v = u(pos, len);
        return bits_[pos] == '1' ? static_cast<int64_t>(v) - (int64_t{1} << len)
                                 : static_cast<int64_t>(v);
    }
    // Sign bit followed by the magnitude.
    int64_t sm(int pos, int len) const {
        const int64_t m = static_cast<int64_t>(u(pos + 1, len - 1));
        return bits_[pos] == '1' ? -m : m;
    }

private:
    std::string bits_;
};

struct RtcmDeleter {
    void operator()(rtcmctr_t* r) const {
        free_rtcm(r);
        delete r;
    }
};
using RtcmPtr = std::unique_ptr<rtcmctr_t, RtcmDeleter>;

// A control after init_rtcm with the options (null: none).
inline RtcmPtr make_rtcm(const char* options = nullptr) {
    RtcmPtr r(new rtcmctr_t());
    if (!init_rtcm(r.get(), options)) return RtcmPtr();
    return r;
}

// Feeds a whole file through input_rtcm3f; calls back for every non-zero
// status. Returns false when the file cannot be opened.
inline bool feed_file(rtcmctr_t* rtcm, const std::string& path,
                      const std::function<void(int status)>& on_status) {
    FILE* fp = std::fopen(path.c_str(), "rb");
    if (!fp) return false;
    int status;
    while ((status = input_rtcm3f(rtcm, fp)) != RTCM_EOF) {
        if (status != 0) on_status(status);
    }
    std::fclose(fp);
    return true;
}

// Complete frames of a file found by an independent scan (preamble, zero
// reserved bits, length, CRC-24Q computed bit by bit by the test fixture).
inline std::vector<std::vector<uint8_t>> scan_frames(const std::string& bytes) {
    std::vector<std::vector<uint8_t>> frames;
    const auto* d = reinterpret_cast<const uint8_t*>(bytes.data());
    size_t i = 0;
    while (i + 6 <= bytes.size()) {
        if (d[i] != 0xD3 || (d[i + 1] & 0xFC)) {
            i++;
            continue;
        }
        const size_t len = ((d[i + 1] & 3u) << 8) | d[i + 2];
        if (i + 6 + len > bytes.size()) break;
        const uint32_t crc = (static_cast<uint32_t>(d[i + 3 + len]) << 16) |
                             (static_cast<uint32_t>(d[i + 4 + len]) << 8) | d[i + 5 + len];
        if (rtcm_fixture::crc24q(d + i, 3 + len) == crc) {
            frames.emplace_back(d + i, d + i + 3 + len);
            i += 6 + len;
        } else {
            i++;
        }
    }
    return frames;
}

// Overwrites a field of a frame (most significant bit first).
inline void set_field(std::vector<uint8_t>& frame, int pos, int len, uint64_t value) {
    for (int i = 0; i < len; i++) {
        const int bit = pos + i;
        const uint8_t mask = static_cast<uint8_t>(0x80 >> (bit % 8));
        if ((value >> (len - 1 - i)) & 1) {
            frame[bit / 8] |= mask;
        } else {
            frame[bit / 8] &= static_cast<uint8_t>(~mask);
        }
    }
}

inline int frame_number(const std::vector<uint8_t>& f) {
    return f.size() >= 5 ? (f[3] << 4) | (f[4] >> 4) : -1;
}

// Loads one frame (without CRC) into the control as the assembler would.
inline void load_frame(rtcmctr_t* rtcm, const std::vector<uint8_t>& frame) {
    std::memset(rtcm->buffer, 0, sizeof(rtcm->buffer));
    std::memcpy(rtcm->buffer, frame.data(), frame.size());
    rtcm->frame_length = static_cast<int32_t>(frame.size());
}

}  // namespace rtcm3_test
