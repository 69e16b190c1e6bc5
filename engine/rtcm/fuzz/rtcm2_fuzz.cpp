// libFuzzer target: an RTCM 2 byte stream through the word assembler and the
// message decoders. The first byte picks the input form: raw transport bytes
// as received, or 24-bit data words that are sent here with valid parity in
// six-bit bytes, so that mutations reach the message decoders.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "../tests/frame_builder.h"
#include "rtcm/rtcm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static rtcmctr_t* rtcm = new rtcmctr_t();
    static dgpscorr_t dgps[MAX_SAT];
    if (size == 0) return 0;
    if (!init_rtcm(rtcm, nullptr)) return 0;
    rtcm->time = gnsstime_from_gpsweek(1625, 300000.0);  // fixed, never the wall clock
    rtcm->describe_messages = 1;
    rtcm->dgps = (data[0] & 1) ? dgps : nullptr;

    if (!(data[0] & 2)) {
        for (size_t i = 0; i < size; i++) input_rtcm2(rtcm, data[i]);
    } else {
        rtcm_fixture::Rtcm2Stream stream;
        for (size_t i = 1; i + 3 <= size; i += 3) {
            stream.word((static_cast<uint32_t>(data[i]) << 16) |
                        (static_cast<uint32_t>(data[i + 1]) << 8) | data[i + 2]);
        }
        for (uint8_t b : stream.bytes()) input_rtcm2(rtcm, b);
    }
    free_rtcm(rtcm);
    return 0;
}
