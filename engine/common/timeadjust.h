// Time adjuster: moves the epochs of a receiver's observation stream onto a
// regular grid of a period counted from the start of the GPS week, and
// re-expresses the epoch's pseudoranges and carrier phases at the snapped
// time through an interpolator (interpolators.h).
//
// Switched on per receiver by the receiver option "-TADJ=<period>:<name>",
// e.g. "-TADJ=1:linear". The procedural readers reach it only through the
// entry points at the end of this header, which accept a null adjuster.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/gnsstime.h"
#include "common/interpolators.h"

struct obsset_t;

namespace daravo {

// The parsed "-TADJ=" option.
struct TadjOptions {
    double period = 0.0;           // s; 0 when absent or unusable
    std::string interpolator_name; // at most 255 characters; empty when absent
};

class TimeAdjuster {
public:
    explicit TimeAdjuster(std::string_view option_text);
    explicit TimeAdjuster(const char* option_text);  // null counts as empty
    ~TimeAdjuster() = default;
    TimeAdjuster(const TimeAdjuster&) = delete;
    TimeAdjuster& operator=(const TimeAdjuster&) = delete;

    // Moves `time` to the nearest multiple of the period (counted from the
    // start of its GPS week; half-way goes to the later one) and returns the
    // adjusted continuous GPS seconds. With period 0, or an unset time, the
    // time stays as it is, nothing is remembered and the result is 0.
    double snap(gnsstime_t* time);

    // Re-expresses the selected observations, read at the time given to the
    // last snap, at the snapped time. Must follow the snap of the same epoch.
    void shift(int system, obsset_t* observations);

    double period() const { return period_; }
    double unsnapped_seconds() const { return unsnapped_seconds_; }
    double adjusted_seconds() const { return adjusted_seconds_; }
    IInterpolator* interpolator() const { return interpolator_.get(); }

private:
    double period_ = 0.0;
    double unsnapped_seconds_ = 0.0;
    double adjusted_seconds_ = 0.0;
    std::unique_ptr<IInterpolator> interpolator_;
};

// Reads the first "-TADJ=%lf:%255s" of the text. A missing, non-finite or
// negative period gives period 0.
TadjOptions parse_tadj_option(std::string_view text);

// Signed distance (s) of the time from the nearest multiple of the period,
// counted from the start of the GPS week.
double time_of_week_remainder(gnsstime_t time, double period);

// Continuous GPS seconds: GPS week x 604800 + GPS time of week.
double gnsstime_gps_seconds(gnsstime_t time);

}  // namespace daravo

// Entry points for the procedural engine. None of them throws.

// True when the text holds "-TADJ=".
bool has_tadj_option(const char* option_text);
// A new adjuster for the option text, or null (traced) when memory runs out.
daravo::TimeAdjuster* new_time_adjuster(const char* option_text);
// Destroys the adjuster; null does nothing.
void delete_time_adjuster(daravo::TimeAdjuster* adjuster);
// Snaps the time; a null adjuster leaves it unchanged.
void time_adjuster_snap_time(daravo::TimeAdjuster* adjuster, gnsstime_t* time);
// Shifts the observations of a system bit (255 all, 0 none); a null adjuster
// leaves them unchanged.
void time_adjuster_shift_obs(daravo::TimeAdjuster* adjuster, int system, obsset_t* observations);
