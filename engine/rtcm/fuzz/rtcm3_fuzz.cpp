// libFuzzer target: an RTCM 3 byte stream through the frame assembler and
// every message decoder. The first byte picks a set of receiver options and
// the input form: raw bytes as received, or a list of payloads (two length
// bytes, then the payload) that are framed here with a valid checksum, so
// that mutations reach the message decoders instead of stopping at the CRC.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/bits.h"
#include "rtcm/rtcm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static rtcmctr_t* rtcm = new rtcmctr_t();
    static const char* const options[] = {nullptr, "-EPHALL", "-TADJ=1:linear -GALINAV",
                                          "-STA=0 -GALFNAV"};
    if (size == 0) return 0;
    if (!init_rtcm(rtcm, options[data[0] & 3])) return 0;
    rtcm->time = gnsstime_from_gpsweek(2200, 345600.0);  // fixed, never the wall clock
    rtcm->describe_messages = 1;

    if (!(data[0] & 4)) {
        for (size_t i = 0; i < size; i++) input_rtcm3(rtcm, data[i]);
    } else {
        std::vector<uint8_t> frame;
        for (size_t i = 1; i + 2 <= size;) {
            size_t len = ((static_cast<size_t>(data[i]) << 8) | data[i + 1]) & 0x3FF;
            i += 2;
            if (len > size - i) len = size - i;
            frame.assign({0xD3, static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len)});
            frame.insert(frame.end(), data + i, data + i + len);
            const uint32_t crc = vav_crc24q(frame.data(), static_cast<int>(frame.size()));
            frame.push_back(static_cast<uint8_t>(crc >> 16));
            frame.push_back(static_cast<uint8_t>(crc >> 8));
            frame.push_back(static_cast<uint8_t>(crc));
            for (uint8_t b : frame) input_rtcm3(rtcm, b);
            i += len;
        }
    }
    free_rtcm(rtcm);
    return 0;
}
