// libFuzzer target of the compact RINEX (Hatanaka) decoder: the input is
// decoded as a text held in memory and again read in pieces of 1 to 64 bytes
// (the last byte of the input picks the size). Both must give the same
// result and text (a difference stops the run); a decoded text is then read
// by the RINEX readers.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/hatanaka.h"
#include "fuzz_input.h"
#include "rinex/rinex.h"

namespace {

struct Pieces {
    const uint8_t* data;
    size_t size, at, piece;
};

long next_piece(char* buf, size_t size, void* user) {
    Pieces* p = static_cast<Pieces*>(user);
    size_t n = p->size - p->at;
    if (n > p->piece) n = p->piece;
    if (n > size) n = size;
    std::memcpy(buf, p->data + p->at, n);
    p->at += n;
    return static_cast<long>(n);
}

int append(const char* data, size_t size, void* user) {
    static_cast<std::string*>(user)->append(data, size);
    return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static obsset_t obs{};
    if (size < 1) return 0;
    const size_t n = size - 1;
    char message[HATANAKA_MSG_LEN], streamed_message[HATANAKA_MSG_LEN];
    std::string whole, streamed;
    const int stat = hatanaka_decode(reinterpret_cast<const char*>(data), n, append, &whole, message);
    Pieces pieces{data, n, 0, 1 + data[n] % 64u};
    const int stream_stat = hatanaka_decode_stream(next_piece, &pieces, append, &streamed, streamed_message);
    if (stat != stream_stat || whole != streamed || std::strcmp(message, streamed_message) != 0) {
        std::fprintf(stderr, "memory and stream decoding differ: %d/%d '%s' '%s'\n", stat, stream_stat, message,
                     streamed_message);
        std::abort();
    }
    if (stat > 0 && !whole.empty()) {
        if (FILE* fp = fmemopen(&whole[0], whole.size(), "r")) {
            obs.n = 0;
            char type;
            readrnxfp(fp, {0, 0.0}, {0, 0.0}, 0.0, "", 0, 1, &type, &obs, nullptr, nullptr);
            std::fclose(fp);
        }
    }
    return 0;
}
