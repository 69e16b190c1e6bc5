#include "common/fixed_text.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

using u128 = unsigned __int128;

constexpr int MAX_PREC = 17;
constexpr double LIMIT = 9007199254740992.0;  // 2^53

int with_snprintf(char* dst, size_t capacity, double v, int width, int prec, bool zero_pad) {
    const int n = zero_pad ? std::snprintf(dst, capacity, "%0*.*f", width, prec, v)
                           : std::snprintf(dst, capacity, "%*.*f", width, prec, v);
    return n >= 0 && static_cast<size_t>(n) < capacity ? n : -1;
}

// Decimal digits of q, most significant first, at the end of buf; returns
// the first.
char* digits_of(u128 q, char* end) {
    char* p = end;
    uint64_t low;
    while (q > UINT64_MAX) {
        *--p = static_cast<char>('0' + static_cast<int>(q % 10));
        q /= 10;
    }
    low = static_cast<uint64_t>(q);
    do {
        *--p = static_cast<char>('0' + static_cast<int>(low % 10));
        low /= 10;
    } while (low);
    return p;
}

}  // namespace

int format_fixed(char* dst, size_t capacity, double v, int width, int prec, bool zero_pad) {
    if (!dst || capacity == 0) return -1;
    if (!std::isfinite(v) || prec < 0 || prec > MAX_PREC || !(std::fabs(v) < LIMIT))
        return with_snprintf(dst, capacity, v, width, prec, zero_pad);

    const bool neg = std::signbit(v);
    const double a = std::fabs(v);
    u128 p10 = 1;
    for (int i = 0; i < prec; i++) p10 *= 10;

    // a = m 2^e2 exactly (m below 2^53, e2 <= 0 as a < 2^53); the text's
    // digits are a 10^prec rounded to an integer, half to even.
    u128 q = 0;
    if (a != 0.0) {
        int e = 0;
        const double f = std::frexp(a, &e);
        const uint64_t m = static_cast<uint64_t>(std::ldexp(f, 53));
        const int s = 53 - e;
        const u128 N = static_cast<u128>(m) * p10;  // below 2^110
        if (s <= 0) {
            q = N;
        } else if (s < 128) {
            q = N >> s;
            const u128 rem = N - (q << s);
            const u128 half = static_cast<u128>(1) << (s - 1);
            if (rem > half || (rem == half && (q & 1))) q++;
        }  // else below half a unit of the last place: zero
    }

    char digits[48];
    char* const end = digits + sizeof digits;
    char* first = digits_of(q, end);
    // At least one digit before the point.
    while (end - first < prec + 1) *--first = '0';
    const int ndig = static_cast<int>(end - first);
    const int body = ndig + (prec > 0 ? 1 : 0) + (neg ? 1 : 0);
    const int len = width > body ? width : body;
    if (static_cast<size_t>(len) >= capacity) return -1;

    char* p = dst;
    if (!zero_pad)
        for (int i = body; i < len; i++) *p++ = ' ';
    if (neg) *p++ = '-';
    if (zero_pad)
        for (int i = body; i < len; i++) *p++ = '0';
    const int nint = ndig - prec;
    for (int i = 0; i < nint; i++) *p++ = first[i];
    if (prec > 0) {
        *p++ = '.';
        for (int i = nint; i < ndig; i++) *p++ = first[i];
    }
    *p = '\0';
    return len;
}
