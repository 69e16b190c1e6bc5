#include "common/interpolators.h"

#include <cctype>
#include <cmath>
#include <string>
#include <type_traits>

#include "common/observations.h"
#include "common/satellites.h"

namespace daravo {

static_assert(std::extent_v<decltype(satobs_t::P)> == LinearInterpolator::kSlots &&
                  std::extent_v<decltype(satobs_t::L)> == LinearInterpolator::kSlots,
              "the interpolator keeps one history per signal slot of satobs_t");

bool times_differ(double t1, double t2) {
    return std::fabs(t1 - t2) > LinearInterpolator::kSameTime;
}

double line_slope(double x1, double y1, double x2, double y2) {
    return (y1 - y2) / (x1 - x2);
}

double line_intercept(double slope, double x, double y) {
    return y - slope * x;
}

double line_value(double slope, double intercept, double x) {
    return slope * x + intercept;
}

namespace {

// System and PRN of a record when the selection takes it, else 0.
int selected_system(int system, const satobs_t& obs, int* prn) {
    const int sys = sat_to_system(obs.sat, prn);
    if (sys == SYS_NONE) return SYS_NONE;
    if (system != SYS_ALL && sys != system) return SYS_NONE;
    return sys;
}

// A sample that can carry a line. A pseudorange must be positive; a carrier
// phase only has to be present (non-zero): receivers report negative phases.
bool usable(const LinearInterpolator::Sample& s, int observable) {
    return observable == LinearInterpolator::kPseudorange ? s.value > 0.0 : s.value != 0.0;
}

double& value_of(satobs_t& obs, int observable, int slot) {
    return observable == LinearInterpolator::kPseudorange ? obs.P[slot] : obs.L[slot];
}

// The value of the line through the previous and the latest sample at time t,
// or 0 when the two samples cannot carry a line. The line is anchored at the
// latest sample: continuous GPS seconds are about 1.4e9, and a slope times
// such a time would cost the carrier phase its sub-millicycle digits.
double evaluate(const LinearInterpolator::Sample& previous, const LinearInterpolator::Sample& latest,
                int observable, double t) {
    if (!usable(previous, observable) || !usable(latest, observable)) return 0.0;
    const double span = previous.time - latest.time;
    if (std::fabs(span) > LinearInterpolator::kMaxSpan || !times_differ(previous.time, latest.time)) {
        return 0.0;
    }
    const double slope = line_slope(span, previous.value, 0.0, latest.value);
    const double intercept = line_intercept(slope, 0.0, latest.value);
    return line_value(slope, intercept, t - latest.time);
}

const LinearInterpolator::SatelliteHistory kEmptyHistory{};

}  // namespace

void LinearInterpolator::record(int system, double time, obsset_t* observations) {
    if (system == SYS_NONE || observations == nullptr) return;
    PrnHistories* single = nullptr;
    if (system != SYS_ALL) single = &histories_[system];

    for (int i = 0; i < observations->n; i++) {
        satobs_t& obs = observations->data[i];
        int prn = 0;
        const int sys = selected_system(system, obs, &prn);
        if (sys == SYS_NONE) continue;
        PrnHistories& by_prn = single != nullptr ? *single : histories_[sys];
        SatelliteHistory& h = by_prn[prn];

        for (int o = kPseudorange; o <= kCarrierPhase; o++) {
            for (int k = 0; k < kSlots; k++) {
                Sample& latest = h.latest[o][k];
                if (latest.value != 0.0 && times_differ(latest.time, time)) {
                    h.previous[o][k] = latest;
                }
                latest = Sample{time, value_of(obs, o, k)};
            }
        }
    }
}

void LinearInterpolator::apply(int system, double time, obsset_t* observations) {
    if (system == SYS_NONE || observations == nullptr) return;

    for (int i = 0; i < observations->n; i++) {
        satobs_t& obs = observations->data[i];
        int prn = 0;
        const int sys = selected_system(system, obs, &prn);
        if (sys == SYS_NONE) continue;

        // A satellite never recorded has an empty history; looking it up
        // without inserting keeps this pass free of allocation.
        const SatelliteHistory* h = &kEmptyHistory;
        const auto by_sys = histories_.find(sys);
        if (by_sys != histories_.end()) {
            const auto by_prn = by_sys->second.find(prn);
            if (by_prn != by_sys->second.end()) h = &by_prn->second;
        }

        for (int o = kPseudorange; o <= kCarrierPhase; o++) {
            for (int k = 0; k < kSlots; k++) {
                double& v = value_of(obs, o, k);
                const Sample& latest = h->latest[o][k];
                if (!times_differ(latest.time, time) || v == 0.0) continue;
                v = evaluate(h->previous[o][k], latest, o, time);
            }
        }
    }
}

size_t LinearInterpolator::history_count() const {
    size_t count = 0;
    for (const auto& entry : histories_) count += entry.second.size();
    return count;
}

std::unique_ptr<IInterpolator> create_linear_interpolator() {
    return std::make_unique<LinearInterpolator>();
}

namespace {

const std::unordered_map<std::string, InterpolatorCreator>& interpolator_table() {
    // Built once on first use (thread-safe static initialisation), read-only afterwards.
    static const std::unordered_map<std::string, InterpolatorCreator> table{
        {"linear", &create_linear_interpolator},
    };
    return table;
}

}  // namespace

std::unique_ptr<IInterpolator> make_interpolator(std::string_view name) {
    std::string key(name.size(), '\0');
    for (size_t i = 0; i < name.size(); i++) {
        key[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
    }
    const auto& table = interpolator_table();
    const auto it = table.find(key);
    return it != table.end() ? it->second() : create_linear_interpolator();
}

}  // namespace daravo
