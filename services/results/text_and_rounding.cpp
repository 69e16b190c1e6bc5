/*
 * ASCII lower-casing that does not depend on the locale, and rounding to a limited number of
 * decimals.
 */
#include "services/results/text_and_rounding.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace daravowrapper {

std::string toLower(const std::string& text) {
    std::string lower = text;
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

double roundToDecimals(double x, int decimals) {
    const int n = std::clamp(decimals, 0, 9);
    // With 2 decimals, 1.236 is scaled to 123.6, rounded to 124 and divided back to 1.24.
    const double factor = static_cast<double>(static_cast<int32_t>(std::pow(10.0, n)));
    return std::round(x * factor) / factor;
}

}  // namespace daravowrapper
