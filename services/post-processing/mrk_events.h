// Events file from a camera time-mark (MRK) file: one solution line per
// shutter release, placed on the solution track of the job and moved by the
// offset of the camera from the antenna that the mark records.
//
// MRK lines hold 13 white-space separated fields: mark number, GPS time of
// week (s), GPS week, north, east and vertical (positive down) offsets (mm),
// latitude, longitude (deg), ellipsoidal height (m) of the camera's own
// position, three further numbers and a quality value (50 fix, 34 float, 16
// single). A field may carry brackets ("[2230]") or a tag after a comma
// ("-12.5,N").
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "common/gnsstime.h"
#include "common/options.h"
#include "services/results/coordinates.h"
#include "solution/solrec.h"

namespace daravowrapper::post {

enum class EventsGenerationStatus : int {
    UnknownError = 0,
    InvalidInputFiles = 1,
    EventsFileGenerationFailure = 2,
    NoError = 3,
};

// "UnknownError", "InvalidInputFiles", "EventsFileGenerationFailure",
// "NoError"; empty for any other value.
const char* toString(EventsGenerationStatus status);

struct EventsGenerationResult {
    EventsGenerationStatus status = EventsGenerationStatus::UnknownError;
    std::string message;  // empty for NoError
};

struct TimeMark {
    // Nanoseconds since the GPS epoch 1980-01-06 00:00:00, GPS time scale,
    // whole milliseconds.
    int64_t time = 0;
    Vector3 offset{};    // east, north, up (m) from the antenna to the camera
    Vector3 position{};  // latitude (deg), longitude (deg), ellipsoidal height (m)
    uint8_t quality = 0; // 4 fix, 2 float, 1 single, 0 unknown
};

// A field of an MRK line as a number; no value when it holds none.
std::optional<double> parseMrkField(const std::string& field);

// Quality value of an MRK line as a quality flag (50 -> 4, 34 -> 2, 16 -> 1,
// any other -> 0); qualityFlagToStatus (services/results/solution_epochs.h)
// takes the flag to an engine solution status.
uint8_t qualityCode(int qualityValue);

// The mark time of a GPS week and time of week. Mark times become engine
// times through fromGpsNanoseconds (services/results/solution_epochs.h).
int64_t markTimeFromGpsWeek(int week, double timeOfWeek);

// The marks of a file, in file order. Lines that are empty or hold only
// white space (a CR before the LF included) are skipped; any other line that
// does not hold exactly 13 numeric fields, or whose week and time of week lie
// outside the times the events file can hold (1980 to 2233), rejects the
// whole file. No value when the file is missing, is no regular file (or over
// 256 MiB), cannot be read or is rejected; `reason`, when given, then says
// why ("line 3: ..."), empty for a missing file.
std::optional<std::vector<TimeMark>> readMrkFile(const std::string& path, std::string* reason = nullptr);

// A solution at the mark's own position, time and quality.
solrec_t solutionFromMark(const TimeMark& mark);

// One solution per mark (marks sorted by time, solutions in time order): the
// epoch within 1 ms of the mark, the interpolation between the epochs around
// it, or the mark's own position outside the solutions.
std::vector<solrec_t> interpolateEventSolutions(const std::vector<solrec_t>& solutions,
                                                const std::vector<TimeMark>& marks);

// Moves the k-th solution by the k-th mark's offset.
void applyMarkOffsets(std::vector<solrec_t>& solutions, const std::vector<TimeMark>& marks);

// One event line in the solution file's format; 0 when nothing could be
// written. A solution without status is written with quality 0 (text
// formats) or as the empty no-fix sentences (NMEA).
int formatEventSolution(char* buffer, const solrec_t& solution, const solfmtopt_t& options);

// Writes one line per event solution (formatEventSolution) into `out`;
// false at the first line that cannot be written, or when writing fails.
bool writeEventSolutions(const std::vector<solrec_t>& events, const solfmtopt_t& options, std::FILE* out);

// Writes `eventsPath` from the marks of `mrkPath` and the solutions of
// `solutionPath`: the solution file's "%" header lines, then one line per
// mark in time order. Never raises for bad input.
EventsGenerationResult generateEventsFromMrk(const std::string& mrkPath, const std::string& solutionPath,
                                             const std::string& eventsPath);

}  // namespace daravowrapper::post
