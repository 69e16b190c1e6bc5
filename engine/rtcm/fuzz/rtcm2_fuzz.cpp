// libFuzzer target: an RTCM 2 byte stream through the word assembler and the
// message decoders. The first byte picks the input form: raw transport bytes
// as received, or 24-bit data words that are sent here with valid parity in
// six-bit bytes, so that mutations reach the message decoders. The words are
// encoded here with parity masks (the test fixture's encoder, which the
// start of the run checks this one against, spends most of an input's time
// on it).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "../tests/frame_builder.h"
#include "rtcm/rtcm.h"

namespace {

// The data bits (d1 the most significant of 24) whose sum gives each of the
// parity bits D25..D30, and which of the previous word's D29*, D30* joins it.
constexpr uint32_t mask_of(std::initializer_list<int> bits) {
    uint32_t m = 0;
    for (int k : bits) m |= 1u << (24 - k);
    return m;
}
constexpr uint32_t PARITY_MASK[6] = {
    mask_of({1, 2, 3, 5, 6, 10, 11, 12, 13, 14, 17, 18, 20, 23}),
    mask_of({2, 3, 4, 6, 7, 11, 12, 13, 14, 15, 18, 19, 21, 24}),
    mask_of({1, 3, 4, 5, 7, 8, 12, 13, 14, 15, 16, 19, 20, 22}),
    mask_of({2, 4, 5, 6, 8, 9, 13, 14, 15, 16, 17, 20, 21, 23}),
    mask_of({1, 3, 5, 6, 7, 9, 10, 14, 15, 16, 17, 18, 21, 22, 24}),
    mask_of({3, 5, 6, 8, 9, 10, 11, 13, 15, 19, 22, 23, 24}),
};
constexpr int WITH_D30[6] = {0, 1, 0, 1, 1, 0};  // else with D29*

// The transport bytes of 24-bit data words, as Rtcm2Stream sends them.
class WordEncoder {
public:
    explicit WordEncoder(std::vector<uint8_t>* out) : out_(out) { out_->clear(); }
    void word(uint32_t data24) {
        data24 &= 0xFFFFFFu;
        uint32_t parity = 0;
        for (int i = 0; i < 6; i++) {
            const uint32_t p = (static_cast<uint32_t>(__builtin_popcount(data24 & PARITY_MASK[i])) & 1u) ^
                               static_cast<uint32_t>(WITH_D30[i] ? d30s_ : d29s_);
            parity |= p << (5 - i);
        }
        const uint32_t sent = d30s_ ? (~data24 & 0xFFFFFFu) : data24;
        const uint32_t w = (sent << 6) | parity;
        d29s_ = (w >> 1) & 1;
        d30s_ = w & 1;
        // The stream's bits, word bit 29 first, six to a byte from its
        // least significant bit on.
        for (int i = 29; i >= 0; i--) {
            if ((w >> i) & 1u) byte_ |= static_cast<uint8_t>(1u << filled_);
            if (++filled_ == 6) flush();
        }
    }
    // A last partial byte, filled with zero bits.
    void finish() {
        if (filled_ > 0) flush();
    }

private:
    void flush() {
        out_->push_back(static_cast<uint8_t>(0x40 | byte_));
        byte_ = 0;
        filled_ = 0;
    }
    std::vector<uint8_t>* out_;
    uint8_t byte_ = 0;
    int filled_ = 0;
    int d29s_ = 0, d30s_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The encoder must send what the fixture sends.
    rtcm_fixture::Rtcm2Stream reference;
    std::vector<uint8_t> mine;
    WordEncoder encoder(&mine);
    uint32_t x = 2463534242u;
    for (int i = 0; i < 5000; i++) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        reference.word(x);
        encoder.word(x);
    }
    encoder.finish();
    if (mine != reference.bytes()) {
        std::fprintf(stderr, "rtcm2_fuzz: the word encoder differs from the fixture's\n");
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static rtcmctr_t* rtcm = new rtcmctr_t();
    static dgpscorr_t dgps[MAX_SAT];
    static std::vector<uint8_t> bytes;
    if (size == 0) return 0;
    if (!init_rtcm(rtcm, nullptr)) return 0;
    rtcm->time = gnsstime_from_gpsweek(1625, 300000.0);  // fixed, never the wall clock
    rtcm->describe_messages = 1;
    rtcm->dgps = (data[0] & 1) ? dgps : nullptr;

    if (!(data[0] & 2)) {
        for (size_t i = 0; i < size; i++) input_rtcm2(rtcm, data[i]);
    } else {
        WordEncoder encoder(&bytes);
        for (size_t i = 1; i + 3 <= size; i += 3) {
            encoder.word((static_cast<uint32_t>(data[i]) << 16) | (static_cast<uint32_t>(data[i + 1]) << 8) |
                         data[i + 2]);
        }
        encoder.finish();
        for (uint8_t b : bytes) input_rtcm2(rtcm, b);
    }
    free_rtcm(rtcm);
    return 0;
}
