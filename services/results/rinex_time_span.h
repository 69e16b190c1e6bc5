// Time span of a RINEX observation file, found by reading all its epochs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

struct obsset_t;

namespace daravowrapper {

// (first, last) observation time in nanoseconds since 1970-01-01 00:00:00 of
// the observations' time scale, whole milliseconds.
using ObservationTimeSpan = std::pair<int64_t, int64_t>;

// The earliest and the latest observation time of a RINEX observation file
// (UTF-8 path; compressed forms are read as the engine reads them). No value
// when the path does not exist, the file is not an observation file or no
// epoch could be read. File-system errors of the existence test other than
// "not found" raise std::filesystem::filesystem_error.
std::optional<ObservationTimeSpan> readRinexTimeSpan(const std::string& path);

// The earliest and the latest time of the observations an observation set
// holds (its stored first and last time when it holds none).
ObservationTimeSpan observationTimeSpan(const obsset_t& observations);

}  // namespace daravowrapper
