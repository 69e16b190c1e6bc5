// libFuzzer target: receiver raw data through input_raw / input_rawf. The
// first byte picks the receiver format (3..16); the second a set of receiver
// options, the entry (bytes one by one, or the file entry over the bytes in
// memory) and the input form: raw bytes as received, or for u-blox a list of
// messages (class, id, two length bytes, payload) framed here with a valid
// checksum, so that mutations reach the message decoders.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "../tests/ubx_frame.h"
#include "common/gnsstime.h"
#include "rcv/rcv.h"

namespace {

std::string ubx_frames(const uint8_t* data, size_t size) {
    std::string out;
    for (size_t i = 0; i + 4 <= size;) {
        size_t len = (data[i + 2] | (static_cast<size_t>(data[i + 3]) << 8)) % 4089;
        const uint8_t cls = data[i], id = data[i + 1];
        i += 4;
        if (len > size - i) len = size - i;
        out += rcvtest::ubx_frame(cls, id,
                                  std::string(reinterpret_cast<const char*>(data + i), len));
        i += len;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Weeks resolve against the engine clock: a fixed date, never the wall clock.
    gnsstime_set_now(gnsstime_from_calendar({2021.0, 3.0, 14.0, 12.0, 0.0, 0.0}));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static rawctrl_t* raw = new rawctrl_t();
    static const char* const options[] = {
        nullptr,          "-EPHALL",       "-TADJ=1:linear", "-STD_SLIP=3 -INVCP",
        "-GALFNAV",       "-TRKM_ADJ=2",   "-TRKM_ADJ=3 -EPHALL", "-TADJ=0.5"};
    if (size < 2) return 0;
    const int format = 3 + data[0] % 14;
    const int mode = data[1];
    if (!init_raw(raw, format, options[mode & 7])) return 0;
    raw->msg_text_on = 1;

    std::string bytes(reinterpret_cast<const char*>(data + 2), size - 2);
    if ((mode & 0x10) && format == RAWFMT_UBX) bytes = ubx_frames(data + 2, size - 2);

    if (!(mode & 0x08)) {
        for (char c : bytes) input_raw(raw, format, static_cast<uint8_t>(c));
    } else if (FILE* fp = fmemopen(bytes.data(), bytes.size() ? bytes.size() : 1, "rb")) {
        for (int i = 0; i < 100000 && input_rawf(raw, format, fp) != RAW_EOF; i++) {
        }
        std::fclose(fp);
    }
    free_raw(raw);
    return 0;
}
