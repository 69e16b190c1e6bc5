#include "common/timeadjust.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "common/observations.h"
#include "common/satellites.h"
#include "common/trace.h"

namespace {

constexpr char kTadjKey[] = "-TADJ=";
constexpr size_t kTadjKeyLength = sizeof(kTadjKey) - 1;
constexpr double kSecondsPerWeek = 604800.0;

// Clears the pseudoranges and carrier phases of the selected records: used
// when the interpolator could not take the epoch, so that no value read at
// the unsnapped time is passed on as if it belonged to the snapped one.
void drop_values(int system, obsset_t* observations) {
    if (system == SYS_NONE) return;
    for (int i = 0; i < observations->n; i++) {
        satobs_t& obs = observations->data[i];
        const int sys = sat_to_system(obs.sat, nullptr);
        if (sys == SYS_NONE || (system != SYS_ALL && sys != system)) continue;
        for (double& p : obs.P) p = 0.0;
        for (double& l : obs.L) l = 0.0;
    }
}

}  // namespace

namespace daravo {

double gnsstime_gps_seconds(gnsstime_t time) {
    int week = 0;
    const double tow = gnsstime_to_gpsweek(time, &week);
    return week * kSecondsPerWeek + tow;
}

double time_of_week_remainder(gnsstime_t time, double period) {
    const double w = gnsstime_to_gpsweek(time, nullptr);
    return (w / period - std::floor(w / period + 0.5)) * period;
}

TadjOptions parse_tadj_option(std::string_view text) {
    TadjOptions options;
    if (text.size() < kTadjKeyLength) return options;
    const size_t at = text.find(kTadjKey);
    if (at == std::string_view::npos) return options;

    // The rest of the text from the key on, zero-terminated for the scan.
    const std::string rest(text.substr(at));
    double period = 0.0;
    char name[256] = "";
    if (std::sscanf(rest.c_str(), "-TADJ=%lf:%255s", &period, name) < 1) return options;
    // Only a finite positive period makes a grid; anything else leaves the
    // adjuster idle, like a period of 0.
    if (!std::isfinite(period) || period < 0.0) return options;
    options.period = period;
    options.interpolator_name = name;
    return options;
}

TimeAdjuster::TimeAdjuster(std::string_view option_text) {
    TadjOptions options = parse_tadj_option(option_text);
    if (options.period == 0.0 && option_text.find(kTadjKey) != std::string_view::npos) {
        trace_log(2, "time adjuster: no usable period in option, epochs are not moved\n");
    }
    interpolator_ = make_interpolator(options.interpolator_name);
    period_ = options.period;
}

TimeAdjuster::TimeAdjuster(const char* option_text)
    : TimeAdjuster(option_text != nullptr ? std::string_view(option_text) : std::string_view()) {}

double TimeAdjuster::snap(gnsstime_t* time) {
    if (period_ == 0.0 || time == nullptr) return 0.0;
    if (time->time == 0) {
        // An unset time stays unset; the following shift then has no epoch.
        unsnapped_seconds_ = adjusted_seconds_ = 0.0;
        return 0.0;
    }
    int week = 0;
    const double tow = gnsstime_to_gpsweek(*time, &week);
    // The grid point itself rather than tow minus the remainder: an epoch
    // snapped to a whole second gets a fraction of exactly 0.
    const double snapped_tow = std::floor(tow / period_ + 0.5) * period_;
    if (!std::isfinite(snapped_tow)) return 0.0;

    unsnapped_seconds_ = gnsstime_gps_seconds(*time);
    *time = gnsstime_add(gnsstime_from_gpsweek(week, 0.0), snapped_tow);
    adjusted_seconds_ = gnsstime_gps_seconds(*time);
    trace_log(5, "time adjuster: week=%d tow=%.6f snapped=%.6f\n", week, tow, snapped_tow);
    return adjusted_seconds_;
}

void TimeAdjuster::shift(int system, obsset_t* observations) {
    if (period_ == 0.0 || observations == nullptr || unsnapped_seconds_ == 0.0) return;
    try {
        interpolator_->record(system, unsnapped_seconds_, observations);
    } catch (const std::bad_alloc&) {
        trace_log(2, "time adjuster: out of memory, pseudoranges and phases of the epoch dropped\n");
        drop_values(system, observations);
        return;
    }
    interpolator_->apply(system, adjusted_seconds_, observations);
}

}  // namespace daravo

bool has_tadj_option(const char* option_text) {
    return option_text != nullptr && std::strlen(option_text) >= kTadjKeyLength &&
           std::strstr(option_text, kTadjKey) != nullptr;
}

daravo::TimeAdjuster* new_time_adjuster(const char* option_text) {
    try {
        auto* adjuster = new daravo::TimeAdjuster(option_text);
        trace_log(3, "new_time_adjuster: period=%.6f\n", adjuster->period());
        return adjuster;
    } catch (...) {
        trace_log(2, "Failed to create time adjuster object\n");
        return nullptr;
    }
}

void delete_time_adjuster(daravo::TimeAdjuster* adjuster) {
    delete adjuster;
}

void time_adjuster_snap_time(daravo::TimeAdjuster* adjuster, gnsstime_t* time) {
    if (adjuster != nullptr) adjuster->snap(time);
}

void time_adjuster_shift_obs(daravo::TimeAdjuster* adjuster, int system, obsset_t* observations) {
    if (adjuster == nullptr) return;
    try {
        adjuster->shift(system, observations);
    } catch (...) {
        trace_log(2, "time_adjuster_shift_obs: observations not shifted\n");
    }
}
