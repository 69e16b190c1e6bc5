// Lower-casing of file names and rounding of coordinates for display.
#pragma once

#include <string>

namespace daravowrapper {

// A copy of `text` with the ASCII letters A-Z lower-cased; every other byte,
// UTF-8 sequences included, is kept.
std::string toLower(const std::string& text);

// `x` rounded to `decimals` places (halves away from zero). Decimals below 0
// count as 0 and above 9 as 9, the most that the 32-bit scale factor holds.
double roundToDecimals(double x, int decimals);

}  // namespace daravowrapper
