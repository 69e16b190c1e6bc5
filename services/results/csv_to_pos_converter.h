// Conversion of the field app's points CSV into a solution file in the
// engine's latitude/longitude/height text format, so that collected points
// can be drawn like a solution: one epoch per point, at the end of its
// averaging window, with the point's solution quality. No Qt here; the
// desktop program runs it on a pool thread.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "common/gnsstime.h"
#include "services/common/progress.h"
#include "services/results/result.h"

namespace daravowrapper::stopngo {

// The "Averaging end" cell of a points CSV as GPS time: "%F %T UTC%Ez"
// ("2021-06-01 12:00:00 UTC+03:00"), else "%F %T" as a wall-clock time of
// the computer's time zone (the zone TZ names when it names one, else the
// system's). No value for any other text, for a wall-clock time that the
// zone skips or passes twice, or when the zone or the leap seconds cannot be
// read. Leap seconds come from the system time-zone database.
std::optional<gnsstime_t> parseAveragingEndTime(const std::string& text);

class CsvToPosConverter {
public:
    using ProgressCallback = std::function<void(const Progress&)>;
    // Called with one line for each row that is skipped for a reason the
    // user should hear about (a time that cannot be read, a status that
    // gives no solution).
    using WarningCallback = std::function<void(const std::string&)>;

    // What became of one row of the table.
    enum class PointRowOutcome : int {
        Written = 0,         // the solution line was written
        NoPosition = 1,      // latitude, longitude or height is not a number
        InvalidTime = 2,     // the averaging end is not a time
        NoSolutionLine = 3,  // the engine wrote no line (status none, or DGPS and the like)
    };

    void setProgressCallback(ProgressCallback callback);
    void setWarningCallback(WarningCallback callback);

    // Writes "<csv stem>.pos" into `outputDirectory` (both UTF-8), under a
    // fresh name when that one is taken ("<stem> (1).pos"); an existing file
    // is never touched. Ok: the value is the written path. Error: the text
    // of the first failure; Abort: "abort() has been called". Neither leaves
    // a file behind. Rows whose averaging end or status cannot be used are
    // skipped with a warning; the conversion fails only when no row at all
    // was written. Blocks until done; progress after each row.
    Result<std::string> convert(const std::string& csvPath, const std::string& outputDirectory);

    // Asks a running conversion to stop before its next row.
    void abort();

private:
    std::atomic<bool> m_abortRequested{false};
    ProgressCallback m_progressCallback;
    WarningCallback m_warningCallback;
};

}  // namespace daravowrapper::stopngo
