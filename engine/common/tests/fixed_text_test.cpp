#include "common/fixed_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

namespace {

std::string c_library(double v, int width, int prec, bool zero_pad) {
    char buf[512];
    if (zero_pad)
        std::snprintf(buf, sizeof buf, "%0*.*f", width, prec, v);
    else
        std::snprintf(buf, sizeof buf, "%*.*f", width, prec, v);
    return buf;
}

std::string ours(double v, int width, int prec, bool zero_pad) {
    char buf[512];
    const int n = format_fixed(buf, sizeof buf, v, width, prec, zero_pad);
    EXPECT_GE(n, 0);
    return n >= 0 ? std::string(buf, static_cast<size_t>(n)) : std::string("<failed>");
}

void expect_same(double v, int width, int prec) {
    for (bool zero : {false, true})
        ASSERT_EQ(ours(v, width, prec, zero), c_library(v, width, prec, zero))
            << v << " width " << width << " prec " << prec << " zero " << zero;
}

// The text is the C library's for every value the solution writers meet:
// halfway cases (rounded to even on the exact binary value), values just
// beside them, negative zero and negatives that round to zero, widths
// narrower than the number, and what goes through snprintf.
TEST(FixedText, SameAsTheCLibrary) {
    const double special[] = {0.0, -0.0, 0.5, 1.5, 2.5, -2.5, 0.125, 0.375, -0.625, 1.0005, 0.00005,
                              -0.00001, 1e-300, -1e-300, 5e-324, 123456789.123456789,
                              9007199254740991.0, 9007199254740992.0, 1e300, -1e22, 4503599627370495.5,
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN()};
    for (double v : special)
        for (int prec = 0; prec <= 18; prec++)
            for (int width : {0, 2, 8, 14, 30}) expect_same(v, width, prec);

    // Exact halves at every precision: k + 1/2 units of the last place where
    // that is a binary fraction.
    for (int prec = 0; prec <= 4; prec++)
        for (int k = -300; k <= 300; k++) {
            const double v = std::ldexp(2.0 * k + 1.0, -(prec + 1)) * std::pow(5.0, -prec) * 1.0;
            expect_same(v, 0, prec);
            expect_same((2.0 * k + 1.0) / 8.0, 6, prec);
            expect_same(std::nextafter((2.0 * k + 1.0) / 8.0, 0.0), 6, prec);
        }

    std::mt19937_64 rng(20261219);
    std::uniform_real_distribution<double> mant(-1.0, 1.0);
    std::uniform_int_distribution<int> expo(-40, 52), precision(0, 17), wide(0, 24);
    for (int i = 0; i < 200000; i++) {
        const double v = std::ldexp(mant(rng), expo(rng));
        expect_same(v, wide(rng), precision(rng));
    }
}

TEST(FixedText, RefusesWhatDoesNotFit) {
    char buf[8];
    EXPECT_EQ(format_fixed(buf, sizeof buf, 12.5, 0, 2), 5);
    EXPECT_STREQ(buf, "12.50");
    EXPECT_EQ(format_fixed(buf, sizeof buf, 12.5, 7, 2), 7);
    EXPECT_EQ(format_fixed(buf, sizeof buf, 12.5, 8, 2), -1);  // no room for the terminator
    EXPECT_EQ(format_fixed(buf, sizeof buf, 1234567.5, 0, 1), -1);
    EXPECT_EQ(format_fixed(buf, 0, 1.0, 0, 0), -1);
}

}  // namespace
