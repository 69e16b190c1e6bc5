#include "services/common/utf8_text.h"

namespace services::common {

namespace {

// The length of the well-formed UTF-8 sequence at p (at most `left` bytes
// there), 0 when none starts there.
size_t sequenceLength(const unsigned char* p, size_t left) {
    const unsigned char b = p[0];
    if (b < 0x80) return 1;
    size_t n;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        if (b == 0xE0) low = 0xA0;   // no overlong form
        if (b == 0xED) high = 0x9F;  // no surrogate
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        if (b == 0xF0) low = 0x90;   // no overlong form
        if (b == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
    } else {
        return 0;
    }
    if (left < n || p[1] < low || p[1] > high) return 0;
    for (size_t i = 2; i < n; i++)
        if (p[i] < 0x80 || p[i] > 0xBF) return 0;
    return n;
}

}  // namespace

std::string validUtf8(std::string_view text) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    size_t at = 0;
    // Valid text, the usual case, is returned as it is.
    while (at < size) {
        const size_t n = sequenceLength(p + at, size - at);
        if (n == 0) break;
        at += n;
    }
    if (at == size) return std::string(text);
    static const char hex[] = "0123456789ABCDEF";
    std::string out(text.substr(0, at));
    while (at < size) {
        const size_t n = sequenceLength(p + at, size - at);
        if (n > 0) {
            out.append(text.substr(at, n));
            at += n;
            continue;
        }
        out += "\\x";
        out += hex[p[at] >> 4];
        out += hex[p[at] & 0x0F];
        at++;
    }
    return out;
}

}  // namespace services::common
