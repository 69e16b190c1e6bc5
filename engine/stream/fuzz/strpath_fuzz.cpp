// libFuzzer target of the stream path splitters and the masking of the
// password in paths that are traced or shown. First byte: bit 0 the NTRIP
// path format (0 endpoint, 1 length-prefixed fields); the rest is the path.
// A masked path must split into the same parts as the original, with the
// password (when there was one) replaced by "***".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "stream/stream.h"
#include "stream/stream_kinds.h"

namespace {

struct Parts {
    char f[6][STR_FIELD_LEN];
};

Parts tcp_parts(const std::string& path) {
    Parts p{};
    decodetcpepath(path.c_str(), p.f[0], p.f[1], p.f[2], p.f[3], p.f[4], p.f[5]);
    return p;
}

bool ntrip_parts(const std::string& path, Parts* p) {
    *p = Parts{};
    return decode_ntrip_stream_path(path.c_str(), p->f[0], p->f[1], p->f[2], p->f[3], p->f[4], p->f[5]);
}

// All parts but the password (index `pw`) equal, and the masked password
// "***" when the original had one.
void check_masked(const Parts& plain, const Parts& masked, int pw) {
    for (int i = 0; i < 6; i++) {
        if (i == pw) continue;
        if (std::strcmp(plain.f[i], masked.f[i]) != 0) std::abort();
    }
    if (plain.f[pw][0] && std::strcmp(masked.f[pw], "***") != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int format = data[0] & 1;
    std::string path(reinterpret_cast<const char*>(data + 1), size - 1);
    path = path.substr(0, path.find('\0'));
    strsetntrippathfmt(format);

    for (int type = STR_NONE; type <= STR_NTRIPCAS_C + 2; type++) strpath_for_trace(type, path.c_str());
    const std::string masked = strpath_without_password(path.c_str());
    // The splitter reads at most 1023 bytes: the parts of longer paths differ.
    if (path.size() < STR_PATH_LEN && masked.size() < STR_PATH_LEN)
        check_masked(tcp_parts(path), tcp_parts(masked), 3);

    Parts plain, shown;
    const bool ok = ntrip_parts(path, &plain);
    const std::string traced = strpath_for_trace(STR_NTRIPCLI, path.c_str());
    if (ok && path.size() < STR_PATH_LEN && traced.size() < STR_PATH_LEN && ntrip_parts(traced, &shown))
        check_masked(plain, shown, 1);
    strsetntrippathfmt(0);
    return 0;
}
