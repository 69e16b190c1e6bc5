// Appends printf-formatted text to a bounded buffer; the text is always
// terminated and never runs past the end. Shared by the solution writers.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "common/fixed_text.h"
#include "common/trace.h"

class TextOut {
public:
    TextOut(char* buf, int capacity) : start_(buf), p_(buf), end_(buf + capacity) { *p_ = '\0'; }

    void put(const char* format, ...) VEXAL_PRINTF(2, 3) {
        if (p_ >= end_ - 1) return;
        va_list ap;
        va_start(ap, format);
        const int n = std::vsnprintf(p_, static_cast<size_t>(end_ - p_), format, ap);
        va_end(ap);
        if (n > 0) p_ += n < end_ - p_ ? n : (end_ - p_) - 1;
    }
    // The same text as put("%s", s).
    void text(const char* s) { append(s, std::strlen(s)); }
    // The same text as put("%*.*f") (zero_pad: "%0*.*f") with width and prec.
    void fixed(double v, int width, int prec, bool zero_pad = false) {
        char tmp[64];
        const int n = format_fixed(tmp, sizeof tmp, v, width, prec, zero_pad);
        if (n >= 0) {
            append(tmp, static_cast<size_t>(n));
        } else if (zero_pad) {
            put("%0*.*f", width, prec, v);
        } else {
            put("%*.*f", width, prec, v);
        }
    }
    // The same text as put("%*d") with width.
    void integer(int v, int width) {
        char tmp[16];
        char* const end = tmp + sizeof tmp;
        char* q = end;
        unsigned u = v < 0 ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v);
        do {
            *--q = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u);
        if (v < 0) *--q = '-';
        for (int n = static_cast<int>(end - q); n < width; n++) {
            if (q == tmp) return put("%*d", width, v);
            *--q = ' ';
        }
        append(q, static_cast<size_t>(end - q));
    }
    int length() const { return static_cast<int>(p_ - start_); }

private:
    // As much of s as fits, terminated (what vsnprintf leaves).
    void append(const char* s, size_t n) {
        if (p_ >= end_ - 1) return;
        const size_t room = static_cast<size_t>(end_ - p_) - 1;
        if (n > room) n = room;
        std::memcpy(p_, s, n);
        p_ += n;
        *p_ = '\0';
    }

    char* start_;
    char* p_;
    char* end_;
};
