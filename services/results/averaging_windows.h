// The averaging windows of a points table: each collected point's "Averaging
// start" and "Averaging end" read as GPS time, and the first point whose
// window cannot be averaged. The stop-and-go job reads its windows here before
// it averages anything, and the desktop program checks a chosen table the same
// way before it lets the job start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "services/results/collected_points_csv.h"

namespace daravowrapper::stopngo {

// How a window time must be written, for the messages that name it.
extern const char* const kWindowTimeFormat;   // "YYYY-MM-DD hh:mm:ss UTC+hh:mm"
extern const char* const kWindowTimeExample;  // "2025-01-01 10:20:30 UTC+03:00"

// A window text "YYYY-MM-DD hh:mm:ss[.fff] UTC+hh[:mm]" as nanoseconds of GPS
// time since 1980-01-06; no value when it does not read, when its UTC offset
// is none a clock shows (offsetProblem), or when the time-zone database with
// its leap seconds is not available (then `error`, when given, says why).
std::optional<int64_t> toGpsTime(const std::string& text, std::string* error = nullptr);

// What is wrong with the UTC offset of a window text: an offset beyond
// -14:00 to +14:00 (the widest of the world's time zones) or with 60
// minutes or more ("the UTC offset +25:00, outside -14:00 to +14:00", "the
// UTC offset +00:75, whose minutes are not below 60"); no value for an
// offset in range and for a text without one (its form is checked where it
// is read).
std::optional<std::string> offsetProblem(const std::string& text);

// One point's window, both bounds included (GPS ns since 1980-01-06).
struct AveragingWindow {
    int64_t start = 0;
    int64_t end = 0;
};

// Why a table's windows cannot be averaged: the first point, in row order,
// whose start or end is no time or whose window ends before it starts; or a
// table without points.
struct WindowProblem {
    enum class Kind { NoPoints, UnreadableStart, UnreadableEnd, EndBeforeStart, BadStartOffset, BadEndOffset };
    Kind kind = Kind::NoPoints;
    std::size_t point = 0;  // 1 for the first data row
    std::string pointName;  // the "Name" cell, when the table has one
    std::string start;      // the window's texts as the table holds them
    std::string end;
    std::string error;      // why a time could not be converted, other than its form;
                            // with a bad offset, what is wrong with it (offsetProblem)

    // The job's message: "The collected points file has no records",
    // "Couldn't convert '<text>' to GPST: the averaging start of point 3
    // ("P3") ...", "Couldn't convert '<text>' to GPST: the averaging end of
    // point 3 ("P3") has the UTC offset +25:00, outside -14:00 to +14:00",
    // "The averaging window of point 3 ("P3") ends before it starts: ...".
    std::string message() const;
};

struct AveragingWindows {
    std::vector<AveragingWindow> windows;  // one per data row; empty with a problem
    std::optional<WindowProblem> problem;
};

// Every window of a loaded table.
AveragingWindows readAveragingWindows(const CollectedPointsCsv& table);

}  // namespace daravowrapper::stopngo
