// Interpolators that re-express the pseudoranges and carrier phases of an
// observation epoch at a nearby time. The time adjuster (timeadjust.h) owns
// one: per epoch it first records the epoch's values at the true epoch time,
// then asks the interpolator to rewrite them for the snapped time.
//
// Times are continuous GPS seconds (GPS week x 604800 + time of week). The
// system argument is a system bit (SYS_GPS, SYS_GLO, ... of satellites.h),
// SYS_ALL (255) for every system, or SYS_NONE (0) for none.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <unordered_map>

struct obsset_t;

namespace daravo {

class IInterpolator {
public:
    virtual ~IInterpolator() = default;
    // Remembers the values of the selected records at `time`.
    virtual void record(int system, double time, obsset_t* observations) = 0;
    // Rewrites the values of the selected records for `time`.
    virtual void apply(int system, double time, obsset_t* observations) = 0;
};

// A straight line through the last two recorded samples of each satellite,
// signal slot and observable (pseudorange, carrier phase). SNR, loss-of-lock
// indicators, codes and Doppler are neither read nor changed.
class LinearInterpolator final : public IInterpolator {
public:
    static constexpr int kSlots = 6;            // signal slots of a satobs_t
    static constexpr double kSameTime = 1e-6;   // s: closer samples are one epoch
    static constexpr double kMaxSpan = 10.0;    // s: longest span of a usable line

    enum Observable { kPseudorange = 0, kCarrierPhase = 1 };

    // One value at one time; time 0 and value 0 is the empty sample.
    struct Sample {
        double time = 0.0;   // continuous GPS seconds
        double value = 0.0;  // metres (pseudorange) or cycles (carrier phase)
    };

    // The value at the latest recorded epoch and at the last earlier epoch
    // at which the value was non-zero, per observable and signal slot.
    struct SatelliteHistory {
        Sample previous[2][kSlots];  // [Observable][slot]
        Sample latest[2][kSlots];
    };

    void record(int system, double time, obsset_t* observations) override;
    void apply(int system, double time, obsset_t* observations) override;

    // Number of histories kept (one per system and PRN ever recorded).
    size_t history_count() const;

private:
    using PrnHistories = std::unordered_map<int, SatelliteHistory>;
    std::unordered_map<int, PrnHistories> histories_;  // system bit -> PRN -> history
};

using InterpolatorCreator = std::unique_ptr<IInterpolator> (*)();

std::unique_ptr<IInterpolator> create_linear_interpolator();

// Creates the interpolator of that name (case-insensitive). An unknown or
// empty name gives the linear interpolator. Never null; std::bad_alloc
// propagates to the caller.
std::unique_ptr<IInterpolator> make_interpolator(std::string_view name);

// Line helpers of the linear interpolator.
bool times_differ(double t1, double t2);  // |t1 - t2| > 1e-6 s
double line_slope(double x1, double y1, double x2, double y2);
double line_intercept(double slope, double x, double y);
double line_value(double slope, double intercept, double x);

}  // namespace daravo
