#include "services/results/rinex_time_span.h"

#include <filesystem>

#include "rinex/rinex.h"
#include "services/results/rinex_header_reader.h"
#include "services/results/solution_epochs.h"

namespace daravowrapper {

std::optional<ObservationTimeSpan> readRinexTimeSpan(const std::string& path) {
    if (!std::filesystem::exists(std::filesystem::u8path(path))) return std::nullopt;

    RinexHeaderReader reader;
    rnxctr_t* rnx = reader.get();
    if (!rnx) return std::nullopt;

    // Exactly the named file: a '*' or '?' in the name is part of the name.
    const gnsstime_t unset{0, 0.0};
    char type = ' ';
    if (readrnxfile(path.c_str(), unset, unset, 0.0, "", 0, 0, &type, &rnx->obs, &rnx->nav, &rnx->station) ==
        0) {
        return std::nullopt;
    }
    // A navigation file reads successfully but holds no observation times.
    if (type != 'O' || rnx->obs.n == 0) return std::nullopt;
    return observationTimeSpan(rnx->obs);
}

ObservationTimeSpan observationTimeSpan(const obsset_t& observations) {
    if (observations.n <= 0 || !observations.data)
        return {toUnixNanoseconds(observations.first_time), toUnixNanoseconds(observations.last_time)};
    // From the records themselves: the engine's reader also widens the set's
    // first and last time by the times a header states, which an excerpted
    // or edited file may no longer hold.
    gnsstime_t first = observations.data[0].time;
    gnsstime_t last = first;
    for (int i = 1; i < observations.n; ++i) {
        const gnsstime_t t = observations.data[i].time;
        if (gnsstime_diff(t, first) < 0.0) first = t;
        if (gnsstime_diff(t, last) > 0.0) last = t;
    }
    return {toUnixNanoseconds(first), toUnixNanoseconds(last)};
}

}  // namespace daravowrapper
