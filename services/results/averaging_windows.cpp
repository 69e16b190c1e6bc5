/*
 * Turns the two averaging times of each row of a loaded points table into a GPS-time window, or
 * explains why the first unusable row stops the whole table. readAveragingWindows drives it: for a
 * row it checks the UTC offsets with offsetProblem, converts both texts with toGpsTime and
 * compares the results. The outcome is all or nothing, so a WindowProblem comes with an empty
 * window list. The problem carries the row's texts, from which message() builds its sentence.
 */
#include "services/results/averaging_windows.h"

#include "services/results/time_parsing.h"

#include <fmt/format.h>

#include <exception>
#include <limits>

namespace daravowrapper::stopngo {

namespace {

// 1970-01-01 to 1980-01-06 (3657 days) plus the 9 leap seconds inserted
// before 1980 that a UTC count since 1970 already holds.
constexpr int64_t kNanosecondsPerSecond = 1'000'000'000;
// Comes to 315,964,809 s, held in nanoseconds. One subtraction is enough for any date, since both
// counts run on through later leap seconds.
constexpr int64_t kUtcToGpsEpoch = (3657LL * 86400 + 9) * kNanosecondsPerSecond;

// "point 3 ("P3")", or "point 3" for a table without names.
std::string pointText(const WindowProblem& problem) {
    if (problem.pointName.empty()) return fmt::format("point {}", problem.point);
    return fmt::format("point {} (\"{}\")", problem.point, problem.pointName);
}

}  // namespace

const char* const kWindowTimeFormat = "YYYY-MM-DD hh:mm:ss UTC+hh:mm";
const char* const kWindowTimeExample = "2025-01-01 10:20:30 UTC+03:00";

std::optional<std::string> offsetProblem(const std::string& text) {
    const size_t utc = text.rfind("UTC");
    if (utc == std::string::npos || utc + 3 >= text.size()) return std::nullopt;
    size_t at = utc + 3;
    const char sign = text[at];
    if (sign != '+' && sign != '-') return std::nullopt;
    ++at;
    // Stops after four digits, so a value stays at or below 9999 and the sum in minutes cannot
    // overflow an int. `at` ends up behind the last digit read, which lets the offset be cut out
    // for the message.
    auto digits = [&](int* value) {
        const size_t from = at;
        *value = 0;
        while (at < text.size() && at - from < 4 && text[at] >= '0' && text[at] <= '9') *value = *value * 10 + (text[at++] - '0');
        return at > from;
    };
    int hours = 0, minutes = 0;
    if (!digits(&hours)) return std::nullopt;
    if (at < text.size() && text[at] == ':') {
        ++at;
        if (!digits(&minutes)) return std::nullopt;
    }
    const std::string offset = text.substr(utc + 3, at - utc - 3);
    // Minutes go first, so +25:75 is reported for its minutes. The limit itself passes: +14:00
    // gives 840 minutes, while +14:30 gives 870 and is refused. The sign plays no part, as the
    // range is the same both ways.
    if (minutes >= 60) return fmt::format("the UTC offset {}, whose minutes are not below 60", offset);
    if (hours * 60 + minutes > 14 * 60) return fmt::format("the UTC offset {}, outside -14:00 to +14:00", offset);
    return std::nullopt;
}

std::optional<int64_t> toGpsTime(const std::string& text, std::string* error) {
    // A bad offset leaves `error` untouched; a caller that wants the reason asks offsetProblem
    // itself, as readAveragingWindows does.
    if (offsetProblem(text)) return std::nullopt;
    try {
        const auto utc = parseTime<date::utc_clock>(text, "%F %T UTC%Ez");
        if (!utc) return std::nullopt;
        const int64_t count = utc->time_since_epoch().count();
        // Without this check the subtraction could pass below the smallest int64_t, which is
        // undefined for signed integers.
        if (count < std::numeric_limits<int64_t>::min() + kUtcToGpsEpoch) return std::nullopt;
        return count - kUtcToGpsEpoch;
    } catch (const std::exception& e) {
        // The leap seconds come from the time-zone database; without it no
        // window can be placed in GPS time.
        if (error) *error = fmt::format("the leap seconds of the time-zone database are not available ({})", e.what());
        return std::nullopt;
    }
}

std::string WindowProblem::message() const {
    switch (kind) {
        case Kind::NoPoints: return "The collected points file has no records";
        case Kind::UnreadableStart:
        case Kind::UnreadableEnd: {
            const bool startBad = kind == Kind::UnreadableStart;
            // toGpsTime fills `error` only when the conversion threw. An empty one means the text
            // gave no time, so the expected form is shown instead.
            if (!error.empty()) return fmt::format("Couldn't convert '{}' to GPST: {}", startBad ? start : end, error);
            return fmt::format("Couldn't convert '{}' to GPST: the averaging {} of {} is not a time written as {} (as {})",
                               startBad ? start : end, startBad ? "start" : "end", pointText(*this),
                               kWindowTimeFormat, kWindowTimeExample);
        }
        case Kind::BadStartOffset:
        case Kind::BadEndOffset: {
            const bool startBad = kind == Kind::BadStartOffset;
            return fmt::format("Couldn't convert '{}' to GPST: the averaging {} of {} has {}", startBad ? start : end,
                               startBad ? "start" : "end", pointText(*this), error);
        }
        case Kind::EndBeforeStart:
            return fmt::format("The averaging window of {} ends before it starts: '{}' to '{}'", pointText(*this),
                               start, end);
    }
    return {};
}

AveragingWindows readAveragingWindows(const CollectedPointsCsv& table) {
    AveragingWindows result;
    const std::size_t rows = table.rowCount();
    if (rows == 0) {
        // A default WindowProblem already has the kind NoPoints and point 0.
        result.problem = WindowProblem{};
        return result;
    }
    result.windows.reserve(rows);
    for (std::size_t row = 0; row < rows; ++row) {
        WindowProblem problem;
        problem.point = row + 1;
        problem.start = table.averagingStart(row);
        problem.end = table.averagingEnd(row);
        // An offset no clock shows would place the window hours away, among
        // other points' stops.
        const std::optional<std::string> startOffset = offsetProblem(problem.start);
        // The end is looked at only when the start's offset passes, so a row with two bad offsets
        // is reported for its start.
        const std::optional<std::string> endOffset = startOffset ? std::nullopt : offsetProblem(problem.end);
        if (startOffset || endOffset) {
            problem.kind = startOffset ? WindowProblem::Kind::BadStartOffset : WindowProblem::Kind::BadEndOffset;
            problem.error = startOffset ? *startOffset : *endOffset;
            problem.pointName = table.pointName(row);
            result.windows.clear();
            result.problem = std::move(problem);
            return result;
        }
        const std::optional<int64_t> start = toGpsTime(problem.start, &problem.error);
        // Skipping the end after a failed start keeps problem.error about the start. Equal times
        // pass the test below, because both bounds belong to the window.
        const std::optional<int64_t> end = start ? toGpsTime(problem.end, &problem.error) : std::nullopt;
        if (!start || !end || *end < *start) {
            problem.kind = !start ? WindowProblem::Kind::UnreadableStart
                           : !end ? WindowProblem::Kind::UnreadableEnd
                                  : WindowProblem::Kind::EndBeforeStart;
            problem.pointName = table.pointName(row);
            result.windows.clear();
            result.problem = std::move(problem);
            return result;
        }
        result.windows.push_back({*start, *end});
    }
    return result;
}

}  // namespace daravowrapper::stopngo
