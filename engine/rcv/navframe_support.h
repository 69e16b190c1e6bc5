// Small pieces shared by the navigation-frame decoders.
#pragma once

#include <cmath>
#include <cstdint>

#include "common/bits.h"
#include "common/gnsstime.h"

namespace navframe {

// Semicircles to radians with the value of pi the broadcast documents give.
constexpr double SC2RAD = 3.1415926535898;

inline double p2(int e) { return std::ldexp(1.0, e); }

// A field split over two places: the first part gives the high bits (and,
// for a signed field, the sign), the second the `low_len` low bits.
inline double join_u(const uint8_t* b, int pos1, int len1, int pos2, int low_len) {
    return static_cast<double>(read_bits_u(b, pos1, len1)) * p2(low_len) +
           static_cast<double>(read_bits_u(b, pos2, low_len));
}
inline double join_s(const uint8_t* b, int pos1, int len1, int pos2, int low_len) {
    return static_cast<double>(read_bits_s(b, pos1, len1)) * p2(low_len) +
           static_cast<double>(read_bits_u(b, pos2, low_len));
}

// The GPS week of the engine clock, never below 1560.
inline int current_gps_week() {
    int week = 0;
    gnsstime_to_gpsweek(gnsstime_utc_to_gps(gnsstime_now()), &week);
    return week < 1560 ? 1560 : week;
}

// The full GPS week that equals `week` modulo `modulus` and lies nearest
// the engine clock's week.
inline int nearest_gps_week_mod(int week, int modulus) {
    const int now = current_gps_week();
    return week + (now - week + modulus / 2) / modulus * modulus;
}

// UTC second of day (Moscow time of day minus 3 hours) placed on the UTC day
// of `near` (GPS time), within half a day of it; the result in GPS time.
inline gnsstime_t glonass_day_time(gnsstime_t near, double moscow_sod) {
    int week = 0;
    double tow = gnsstime_to_gpsweek(gnsstime_gps_to_utc(near), &week);
    const double tod = std::fmod(tow, 86400.0);
    tow -= tod;
    double t = moscow_sod - 10800.0;
    if (t < tod - 43200.0) t += 86400.0;
    else if (t > tod + 43200.0) t -= 86400.0;
    return gnsstime_utc_to_gps(gnsstime_from_gpsweek(week, tow + t));
}

}  // namespace navframe
