// Numbers of the solution and status text formats: whole-field conversions
// that give exactly what strtod and strtol give for the same text, without
// their per-call cost (a copy, the locale, errno).
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace soltext {

// Longest text handed to strtod (longer texts are not numbers here).
constexpr size_t MAX_NUMBER_TEXT = 128;

inline bool is_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// Reads [+-]digits[.digits] of at most 15 digits at [p, e): where the form
// ends (the first character past it), or null when there is none there (no
// digit, more than 15). Mantissa and 10^k are then both exact doubles, so the
// one division is correctly rounded, as strtod is.
inline const char* scan_short_decimal(const char* p, const char* e, double* value) {
    static const double POW10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    bool neg = false;
    if (p < e && (*p == '-' || *p == '+')) {
        neg = *p == '-';
        ++p;
    }
    uint64_t mant = 0;  // wraps for long texts, which are refused below
    const char* const first = p;
    for (; p < e && is_digit(*p); ++p) mant = mant * 10 + static_cast<uint64_t>(*p - '0');
    ptrdiff_t digits = p - first, frac = 0;
    if (p < e && *p == '.') {
        const char* const point = ++p;
        for (; p < e && is_digit(*p); ++p) mant = mant * 10 + static_cast<uint64_t>(*p - '0');
        frac = p - point;
        digits += frac;
    }
    if (digits == 0 || digits > 15) return nullptr;
    const double v = static_cast<double>(mant) / POW10[frac];
    *value = neg ? -v : v;
    return p;
}

// Converts text[0..len) (no surrounding blanks) completely as strtod would;
// false when it is not one number.
//  - short decimals as scan_short_decimal;
//  - other decimal texts ([-]digits[.digits][e[+-]digits]) go to
//    std::from_chars, correctly rounded as well; a range error falls through;
//  - the rest (a plus sign before an exponent form, inf, nan, hexadecimal,
//    out of range) is left to strtod itself.
inline bool to_double(const char* text, size_t len, double* value) {
    if (len == 0) return false;
    const char* const e = text + len;
    double v;
    if (scan_short_decimal(text, e, &v) == e) {
        *value = v;
        return true;
    }
    if (len >= MAX_NUMBER_TEXT) return false;
    bool decimal = *text != '+';
    for (const char* q = text; decimal && q < e; ++q)
        decimal = is_digit(*q) || *q == '.' || *q == 'e' || *q == 'E' || *q == '-' || *q == '+';
    if (decimal) {
        const std::from_chars_result r = std::from_chars(text, e, v);
        if (r.ec == std::errc() && r.ptr == e) {
            *value = v;
            return true;
        }
    }
    char buf[MAX_NUMBER_TEXT];
    std::memcpy(buf, text, len);
    buf[len] = '\0';
    char* end = nullptr;
    v = std::strtod(buf, &end);
    if (end != buf + len) return false;
    *value = v;
    return true;
}

// Reads an integer in int range as a base-10 strtol would (optional sign,
// digits) at [p, e): where its digits end, or null when there is none there
// or it is out of range.
// The general case of scan_int: any number of digits, range checked.
[[gnu::noinline]] inline const char* scan_long_int(const char* p, const char* e, int* value) {
    if (p + 1 < e && *p == '+' && is_digit(p[1])) ++p;  // from_chars takes no plus sign
    int v;
    const std::from_chars_result r = std::from_chars(p, e, v);
    if (r.ec != std::errc()) return nullptr;
    *value = v;
    return r.ptr;
}

inline const char* scan_int(const char* p, const char* e, int* value) {
    // Up to 9 digits always fit.
    const char* q = p;
    const bool neg = q < e && *q == '-';
    if (q < e && (*q == '-' || *q == '+')) ++q;
    const char* const first = q;
    uint32_t x = 0;
    for (; q < e && q - first < 9 && is_digit(*q); ++q) x = x * 10 + static_cast<uint32_t>(*q - '0');
    if (q > first && (q == e || !is_digit(*q))) {
        *value = neg ? -static_cast<int>(x) : static_cast<int>(x);
        return q;
    }
    return scan_long_int(p, e, value);
}

// Converts text[0..len) completely as scan_int; false when it is not one such
// integer.
inline bool to_int(const char* text, size_t len, int* value) {
    int v;
    if (len == 0 || scan_int(text, text + len, &v) != text + len) return false;
    *value = v;
    return true;
}

}  // namespace soltext
