// The process's time zone (TZ) set for a test's scope and put back after.
#pragma once

#include <string>

namespace vexal::testing {

// Sets TZ for the lifetime of the object; the previous value (or its
// absence) comes back when it ends.
class TimeZone {
public:
    explicit TimeZone(const char* zone);
    ~TimeZone();
    TimeZone(const TimeZone&) = delete;
    TimeZone& operator=(const TimeZone&) = delete;

private:
    bool hadOld = false;
    std::string previous;
};

}  // namespace vexal::testing
