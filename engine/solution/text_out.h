// Appends printf-formatted text to a bounded buffer; the text is always
// terminated and never runs past the end. Shared by the solution writers.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>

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
    int length() const { return static_cast<int>(p_ - start_); }

private:
    char* start_;
    char* p_;
    char* end_;
};
