// Numbers of the fixed-width fields of RINEX text, converted without the C
// library's scanner where that gives the same double.
//
// A field of the plain form [+-]digits[.digits][exponent] whose digits make
// an integer m <= 2^53 and whose decimal exponent k lies in -22..22 is m
// times (or divided by) 10^|k|: both operands are exact doubles, so the one
// multiplication or division is correctly rounded, which is the value strtod
// gives for the same text. Every other text (more digits, larger exponents,
// hexadecimal, "inf", stray characters) goes the general way, so the values
// and the treatment of bad fields are those of text_field_to_num.
#pragma once

#include <cstdint>
#include <cstring>

#include "common/gnsstime.h"

namespace rnx_fields {

inline constexpr double POW10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
inline constexpr int MAX_POW10 = 22;
inline constexpr uint64_t MAX_EXACT = uint64_t{1} << 53;
inline constexpr int MAX_DIGITS = 19;     // m below 10^19 never overflows 64 bits
inline constexpr int FIELD_MAX = 255;     // longest field text_field_to_num converts

inline unsigned digit_of(char c) { return static_cast<unsigned>(static_cast<unsigned char>(c)) - '0'; }

// The whitespace of strtod and scanf in the C locale.
inline bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace rnx_fields

// Converts the number starting at p (no leading blanks) and ending before
// `end` when it has the plain form and converts exactly by the rule above:
// the first character after it, with *value set; nullptr otherwise (the
// caller then converts the text the general way). `fortran_exponent` also
// takes 'D'/'d' as the exponent letter (text_field_to_num reads "1.5D+03"
// as 1500; strtod and scanf stop before the 'D').
inline const char* rnx_exact_number(const char* p, const char* end, bool fortran_exponent, double* value) {
    using namespace rnx_fields;
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
    uint64_t m = 0;
    const char* const first = p;
    for (unsigned d; p < end && (d = digit_of(*p)) <= 9; p++) m = m * 10 + d;
    int digits = static_cast<int>(p - first);
    int scale = 0;
    if (p < end && *p == '.') {
        const char* const point = ++p;
        for (unsigned d; p < end && (d = digit_of(*p)) <= 9; p++) m = m * 10 + d;
        scale = -static_cast<int>(p - point);
        digits -= scale;
    }
    if (digits == 0 || digits > MAX_DIGITS) return nullptr;
    if (p < end && (*p == 'E' || *p == 'e' || (fortran_exponent && (*p == 'D' || *p == 'd')))) {
        p++;
        bool below = false;
        if (p < end && (*p == '-' || *p == '+')) below = *p++ == '-';
        const char* const e0 = p;
        int e = 0;
        for (unsigned d; p < end && p - e0 < 3 && (d = digit_of(*p)) <= 9; p++) e = e * 10 + static_cast<int>(d);
        // No exponent digits (strtod then stops before the letter) or more
        // than three of them: the general way.
        if (p == e0 || (p < end && digit_of(*p) <= 9)) return nullptr;
        scale += below ? -e : e;
    }
    if (m > MAX_EXACT || scale < -MAX_POW10 || scale > MAX_POW10) return nullptr;
    double v = static_cast<double>(m);
    if (scale < 0) v /= POW10[-scale];
    else if (scale > 0) v *= POW10[scale];
    *value = negative ? -v : v;
    return p;
}

// The number of the field line[start .. start+width) of a line of `len`
// characters (a string of that length), as text_field_to_num reads the
// field's text: 0 for a blank field or one past the line's end.
inline double rnx_field_value(const char* line, int len, int start, int width) {
    using namespace rnx_fields;
    if (start < 0 || width <= 0 || width > FIELD_MAX) return text_field_to_num(line, start, width);
    if (start >= len) return 0.0;
    const char* p = line + start;
    const char* const end = line + (width < len - start ? start + width : len);
    while (p < end && *p == ' ') p++;
    if (p == end) return 0.0;
    double value;
    const char* q = rnx_exact_number(p, end, true, &value);
    if (q) {
        while (q < end && *q == ' ') q++;
        if (q == end) return value;
    }
    // From the field's own start, so that a field reads the same in any
    // column (text_field_to_num reads nothing beyond column 255).
    return text_field_to_num(line + start, 0, width);
}

// An observation value: the field of 14 characters at pos, as
// rnx_field_value reads it. Values are written F14.3 (blanks, an optional
// sign, at least one digit, the point at offset 10, three decimals); that
// shape, whole inside the line, is converted here: at most 13 digits, an
// exact integer divided by 1000, one correctly rounded division. A blank
// field is 0; any other text goes through rnx_field_value.
inline double rnx_obs_value(const char* line, int len, int pos) {
    using namespace rnx_fields;
    static constexpr char BLANK_FIELD[] = "              ";
    if (pos >= 0 && pos + 14 <= len) {
        const char* const f = line + pos;
        const unsigned d1 = digit_of(f[11]);
        const unsigned d2 = digit_of(f[12]);
        const unsigned d3 = digit_of(f[13]);
        if (f[10] == '.' && d1 <= 9 && d2 <= 9 && d3 <= 9) {
            const char* p = f;
            while (*p == ' ') p++;  // the point ends the run at the latest
            bool negative = false;
            if (*p == '-' || *p == '+') negative = *p++ == '-';
            const char* const first = p;
            uint64_t m = 0;
            for (unsigned d; (d = digit_of(*p)) <= 9; p++) m = m * 10 + d;
            if (p == f + 10 && p > first) {
                const double v = static_cast<double>(m * 1000 + d1 * 100 + d2 * 10 + d3) / 1000.0;
                return negative ? -v : v;
            }
        } else if (std::memcmp(f, BLANK_FIELD, 14) == 0) {
            return 0.0;
        }
    }
    return rnx_field_value(line, len, pos, 14);
}
