/*
 * Switches TZ in the environment, calling tzset after each change so the C library picks it up.
 */
#include "time_zone.h"

#include <cstdlib>
#include <ctime>

namespace vexal::testing {

TimeZone::TimeZone(const char* zone) {
    const char* old = std::getenv("TZ");
    hadOld = old != nullptr;
    // Copied because setenv may invalidate the string from getenv.
    if (hadOld) previous = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
}

TimeZone::~TimeZone() {
    if (hadOld) {
        ::setenv("TZ", previous.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

}  // namespace vexal::testing
