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

// The encoder is no code under test: the fuzzer's coverage tracing stays
// out of it (it took a fifth of an input's time there).
#if defined(__clang__)
#define NOT_COVERED __attribute__((no_sanitize("coverage")))
#else
#define NOT_COVERED
#endif

// The 30 bits of a word in reverse order: the stream's first bit (the
// word's bit 29) at bit 0.
NOT_COVERED inline uint32_t reversed30(uint32_t w) {
    uint32_t r = 0;
    for (int i = 0; i < 30; i++) r |= ((w >> i) & 1u) << (29 - i);
    return r;
}

// The transport bytes of 24-bit data words, as Rtcm2Stream sends them: a
// word of 30 bits is five bytes of six, the stream's first bit in the least
// significant bit of each.
class WordEncoder {
public:
    explicit WordEncoder(std::vector<uint8_t>* out) : out_(out) { out_->clear(); }
    NOT_COVERED void word(uint32_t data24) {
        data24 &= 0xFFFFFFu;
        const uint32_t previous[2] = {d29s_, d30s_};
        uint32_t parity = 0;
        for (int i = 0; i < 6; i++) {
            const uint32_t p =
                (static_cast<uint32_t>(__builtin_popcount(data24 & PARITY_MASK[i])) & 1u) ^ previous[WITH_D30[i]];
            parity |= p << (5 - i);
        }
        const uint32_t sent = data24 ^ (0xFFFFFFu * d30s_);  // complemented after a D30* of 1
        const uint32_t w = (sent << 6) | parity;
        d29s_ = (w >> 1) & 1u;
        d30s_ = w & 1u;
        const uint32_t r = reversed30(w);
        uint8_t bytes[5];
        for (int j = 0; j < 5; j++) bytes[j] = static_cast<uint8_t>(0x40u | ((r >> (6 * j)) & 0x3Fu));
        out_->insert(out_->end(), bytes, bytes + 5);
    }
    // Words fill whole bytes: nothing is left to send.
    void finish() {}

private:
    std::vector<uint8_t>* out_;
    uint32_t d29s_ = 0, d30s_ = 0;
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
