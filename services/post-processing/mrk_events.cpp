/*
 * Turns a camera's MRK file and a finished solution file into an events file.
 * generateEventsFromMrk drives it: it reads marks and solutions, sorts the marks by time, gives
 * each mark one solution, shifts that by the mark's offset and writes the copied header and the
 * formatted lines. From the sorting on, marks and event solutions are paired by index, so neither
 * list may be reordered or thinned out alone. Helpers report problems as empty values, zero or
 * false, which become a status with a message.
 */
#include "services/post-processing/mrk_events.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "common/paths.h"
#include "pos/postpos.h"  // interpolate_sol: the driver's own event interpolation
#include "services/results/input_files.h"
#include "services/results/station_helpers.h"
#include "services/results/solution_epochs.h"
#include "solution/solution_in.h"
#include "solution/solution_out.h"

namespace daravowrapper::post {

namespace {

constexpr std::size_t kMrkFields = 13;
// A camera's marks take a few hundred bytes per shot.
constexpr std::uintmax_t kMaxMrkFileBytes = std::uintmax_t(256) << 20;
// Mark times from the GPS epoch on that nanosecond counts since 1970 still
// hold (int64: about 2262), with a margin: up to 2233.
constexpr double kMaxMarkSeconds = 8.0e9;
// A mark this close to an epoch takes the epoch's solution.
constexpr double kSameEpoch = 0.001;

// Owner of the solutions read from a file.
struct SolutionBuffer {
    solbuf_t buffer{};
    ~SolutionBuffer() { freesolbuf(&buffer); }
};

// The solutions of a file in time order; empty when the engine reads none.
std::vector<solrec_t> readSolutions(const std::string& path) {
    // The holder frees the engine's buffer on both returns; the records are copied out by value,
    // so the returned vector does not depend on it.
    auto holder = std::make_unique<SolutionBuffer>();
    const char* files[] = {path.c_str()};
    if (!readsol(files, 1, &holder->buffer)) return {};
    std::vector<solrec_t> solutions;
    solutions.reserve(static_cast<size_t>(holder->buffer.n));
    for (int i = 0; i < holder->buffer.n; i++) {
        if (const solrec_t* sol = getsol(&holder->buffer, i)) solutions.push_back(*sol);
    }
    return solutions;
}

// The formatting options stated by the solution file's header.
std::optional<solfmtopt_t> readSolutionOptions(const std::string& path) {
    FILE* fp = fopen_input(path.c_str());
    if (!fp) return std::nullopt;
    solfmtopt_t options = solfmtopt_default;
    readsolopt(fp, &options);
    std::fclose(fp);
    return options;
}

// Copies the leading "%" lines of the solution file; false when it cannot be
// opened.
bool copyPosHeader(const std::string& solutionPath, std::FILE* out) {
    std::ifstream in(solutionPath, std::ios::binary);
    if (!in) return false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] != '%') break;
        line += '\n';
        // Write errors are not tested here: the stream keeps its error flag, and the ferror check
        // in writeEventSolutions reports them.
        std::fwrite(line.data(), 1, line.size(), out);
    }
    return true;
}

// Positive when the mark is later than t: a mark at 10.05 s against an epoch at 10.00 s gives
// 0.05. The branches of interpolateEventSolutions depend on this sign.
double secondsBetween(int64_t markTime, gnsstime_t t) { return gnsstime_diff(fromGpsNanoseconds(markTime), t); }

EventsGenerationResult failure(EventsGenerationStatus status, std::string message) {
    return EventsGenerationResult{status, std::move(message)};
}

}  // namespace

const char* toString(EventsGenerationStatus status) {
    switch (status) {
        case EventsGenerationStatus::UnknownError: return "UnknownError";
        case EventsGenerationStatus::InvalidInputFiles: return "InvalidInputFiles";
        case EventsGenerationStatus::EventsFileGenerationFailure: return "EventsFileGenerationFailure";
        case EventsGenerationStatus::NoError: return "NoError";
    }
    return "";
}

std::optional<double> parseMrkField(const std::string& field) {
    std::string text = field;
    // "[2230]" loses its opening bracket, then everything from the closing one on; "-12.5,N" is
    // cut at the comma. A field of opening brackets alone gives npos, for which substr would
    // throw, hence the separate case.
    const size_t first = text.find_first_not_of('[');
    text = first == std::string::npos ? std::string() : text.substr(first);
    if (const size_t close = text.find(']'); close != std::string::npos) text.resize(close);
    if (const size_t comma = text.find(','); comma != std::string::npos) text.resize(comma);
    if (text.empty()) return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end == text.c_str()) return std::nullopt;
    // strtod also sets ERANGE on underflow, whose tiny result is kept; an overflow such as 1e999
    // is refused.
    if (errno == ERANGE && std::isinf(value)) return std::nullopt;
    if (!std::isfinite(value)) return std::nullopt;  // "nan", "inf" are no positions or times
    return value;
}

uint8_t qualityCode(int qualityValue) {
    switch (qualityValue) {
        case 50: return 4;
        case 34: return 2;
        case 16: return 1;
        default: return 0;
    }
}

int64_t markTimeFromGpsWeek(int week, double timeOfWeek) {
    return toGpsNanoseconds(gnsstime_from_gpsweek(week, timeOfWeek));
}

std::optional<std::vector<TimeMark>> readMrkFile(const std::string& path, std::string* reason) {
    const auto reject = [reason](std::string why) -> std::optional<std::vector<TimeMark>> {
        if (reason) *reason = std::move(why);
        return std::nullopt;
    };
    // A missing file is recognised by the wording of the message, so the words "does not exist"
    // must stay in step with the helper's text.
    if (std::optional<std::string> problem = inputFileProblem(path, kMaxMrkFileBytes)) {
        // A missing file says nothing more than the message's own words.
        return reject(problem->find("does not exist") == std::string::npos ? *problem : std::string());
    }
    // Read through a descriptor checked to be a regular file: the path may
    // have become a FIFO since it was looked at.
    std::string why;
    const std::optional<std::string> content = readInputFile(path, kMaxMrkFileBytes, &why);
    if (!content) return reject(why.find("does not exist") == std::string::npos ? why : std::string());
    std::istringstream in(*content);
    std::vector<TimeMark> marks;
    std::size_t lineNumber = 0;
    for (std::string line; std::getline(in, line);) {
        ++lineNumber;
        std::istringstream fields(line);
        std::vector<double> values;
        for (std::string field; fields >> field;) {
            const std::optional<double> value = parseMrkField(field);
            if (!value) return reject(fmt::format("line {}: '{}' is no number", lineNumber, field));
            values.push_back(*value);
        }
        if (values.empty()) continue;  // blank line, or a lone CR
        if (values.size() != kMrkFields)
            return reject(fmt::format("line {}: {} fields, {} expected", lineNumber, values.size(), kMrkFields));
        // Week and quality are whole numbers, and the mark time must be a
        // time the events file can hold.
        if (std::fabs(values[12]) > 1e6) return reject(fmt::format("line {}: quality {} is out of range", lineNumber, values[12]));
        // Week 2230 with 100 s gives 2230 * 604800 + 100 = 1348704100 s since the GPS epoch,
        // inside the limit of 8.0e9. A fraction in the week number is dropped, as in the
        // conversion to int below.
        const double seconds = std::trunc(values[2]) * 604800.0 + values[1];
        if (!(seconds >= 0.0 && seconds <= kMaxMarkSeconds)) {
            return reject(fmt::format("line {}: GPS week {} and time of week {} s lie outside the times 1980 to 2233",
                                      lineNumber, values[2], values[1]));
        }
        TimeMark mark;
        mark.time = markTimeFromGpsWeek(static_cast<int>(values[2]), values[1]);
        // The line gives north, east, down in millimetres, the mark keeps east, north, up in
        // metres: fields of 12, -34 and 150 become {-0.034, 0.012, -0.15}.
        mark.offset = {values[4] / 1000.0, values[3] / 1000.0, -values[5] / 1000.0};
        mark.position = {values[6], values[7], values[8]};
        // The range test above keeps this conversion to int defined; 50.7 counts as 50 and gives
        // flag 4.
        mark.quality = qualityCode(static_cast<int>(values[12]));
        marks.push_back(mark);
    }
    if (in.bad()) return reject("the file cannot be read");
    // A file without mark lines gives an empty list, not a missing value; generateEventsFromMrk
    // then copies just the header and can still report NoError.
    return marks;
}

solrec_t solutionFromMark(const TimeMark& mark) {
    solrec_t sol{};
    sol.time = fromGpsNanoseconds(mark.time);
    const Vector3 ecef = llhDegreesToEcef(mark.position);
    for (int i = 0; i < 3; i++) sol.pos_vel[i] = ecef[i];
    sol.status = qualityFlagToStatus(mark.quality);
    return sol;
}

std::vector<solrec_t> interpolateEventSolutions(const std::vector<solrec_t>& solutions,
                                                const std::vector<TimeMark>& marks) {
    std::vector<solrec_t> events;
    events.reserve(marks.size());
    // Merges two time-ordered lists in one pass: i only moves forward, and each turn advances
    // either i or k, so the loop ends. With epochs at 10.0 and 10.2 s, a mark at 10.05 s first
    // moves i to 1 and is then interpolated; a next mark at 10.1 s finds i still at 1 and uses the
    // same two epochs. Unsorted marks would miss epochs already passed.
    size_t i = 0, k = 0;
    while (i < solutions.size() && k < marks.size()) {
        const TimeMark& mark = marks[k];
        const solrec_t& sol = solutions[i];
        // Tested first, so that a mark just before the first epoch takes that epoch and not its
        // own position. i stays put, since the next mark may match the same epoch.
        if (std::fabs(secondsBetween(mark.time, sol.time)) < kSameEpoch) {
            events.push_back(sol);
            k++;
        } else if (i > 0 && secondsBetween(mark.time, solutions[i - 1].time) >= 0.0 &&
                   secondsBetween(mark.time, sol.time) <= 0.0) {
            events.push_back(interpolate_sol(&solutions[i - 1], &sol, fromGpsNanoseconds(mark.time)));
            k++;
        } else if (secondsBetween(mark.time, solutions.front().time) < 0.0) {
            events.push_back(solutionFromMark(mark));
            k++;
        } else {
            i++;
        }
    }
    // Marks left over lie after the last epoch, or there were no solutions; giving each an entry
    // keeps the result as long as the mark list.
    for (; k < marks.size(); k++) events.push_back(solutionFromMark(marks[k]));
    return events;
}

void applyMarkOffsets(std::vector<solrec_t>& solutions, const std::vector<TimeMark>& marks) {
    const size_t n = std::min(solutions.size(), marks.size());
    for (size_t k = 0; k < n; k++) {
        solrec_t& sol = solutions[k];
        // The offset is turned into ECEF directions at the solution's own position; the result is
        // the moved position, not a difference.
        const Vector3 moved = enuToEcef(marks[k].offset, {sol.pos_vel[0], sol.pos_vel[1], sol.pos_vel[2]});
        for (int i = 0; i < 3; i++) sol.pos_vel[i] = moved[i];
    }
}

int formatEventSolution(char* buffer, const solrec_t& solution, const solfmtopt_t& options) {
    if (solution.status != SOLQ_NONE) return outsols(buffer, &solution, nullptr, &options);
    buffer[0] = '\0';
    if (options.format == SOLFORMAT_NMEA) {
        // The no-fix RMC and GGA sentences.
        const int n = outnmea_rmc(buffer, &solution);
        char gga[SOL_OUT_BUFSIZE];
        const int m = outnmea_gga(gga, &solution);
        // The copy below puts m + 1 characters at offset n, so the terminator lands at index n +
        // m, which must stay below SOL_OUT_BUFSIZE.
        if (n <= 0 || m <= 0 || n + m >= SOL_OUT_BUFSIZE) return 0;
        std::memcpy(buffer + n, gga, static_cast<size_t>(m) + 1);
        return n + m;
    }
    // The writer leaves out solutions without status; the line of a mark
    // without known quality is the line of the same position with its
    // quality column set to 0. Two statuses locate that column: their lines
    // differ in that one character.
    solrec_t a = solution, b = solution;
    // a and b are equal apart from the status, so a difference between their lines stems from it.
    // If the lines differ only at index 55, that is the quality column and receives the 0.
    a.status = SOLQ_FIX;
    b.status = SOLQ_FLOAT;
    char other[SOL_OUT_BUFSIZE];
    const int n = outsols(buffer, &a, nullptr, &options);
    const int m = outsols(other, &b, nullptr, &options);
    // Lines of unequal length cannot be compared column by column.
    if (n <= 0 || n != m) {
        buffer[0] = '\0';
        return 0;
    }
    int differing = -1;
    for (int i = 0; i < n; i++) {
        if (buffer[i] == other[i]) continue;
        // A second difference leaves open which character is the quality; giving up avoids
        // overwriting another value.
        if (differing >= 0) {
            buffer[0] = '\0';
            return 0;
        }
        differing = i;
    }
    if (differing < 0) {
        buffer[0] = '\0';
        return 0;
    }
    buffer[differing] = '0';
    return n;
}

bool writeEventSolutions(const std::vector<solrec_t>& events, const solfmtopt_t& options, std::FILE* out) {
    std::vector<char> buffer(SOL_OUT_BUFSIZE);
    for (const solrec_t& event : events) {
        const int n = formatEventSolution(buffer.data(), event, options);
        if (n <= 0) return false;
        std::fwrite(buffer.data(), 1, static_cast<size_t>(n), out);
    }
    // Output is buffered, so a full disk may show only at this flush. The result of the later
    // fclose is ignored, which makes this the last check.
    return std::fflush(out) == 0 && !std::ferror(out);
}

EventsGenerationResult generateEventsFromMrk(const std::string& mrkPath, const std::string& solutionPath,
                                             const std::string& eventsPath) {
    std::string reason;
    std::optional<std::vector<TimeMark>> marks = readMrkFile(mrkPath, &reason);
    if (!marks) {
        return failure(EventsGenerationStatus::InvalidInputFiles,
                       fmt::format("File does not exist or invalid: '{}'{}", mrkPath,
                                   reason.empty() ? std::string() : ": " + reason));
    }
    const std::vector<solrec_t> solutions = readSolutions(solutionPath);
    if (solutions.empty()) {
        return failure(EventsGenerationStatus::InvalidInputFiles,
                       fmt::format("Failed to get solutions from '{}'", solutionPath));
    }
    // Opened only after both inputs were read, because "wb" empties an existing events file. The
    // pointer closes the stream on every return; a failure from here on can leave an incomplete
    // file.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(fopen_utf8(eventsPath.c_str(), "wb"), &std::fclose);
    if (!out) {
        return failure(EventsGenerationStatus::InvalidInputFiles,
                       fmt::format("Failed to open events file for writing: {}", eventsPath));
    }

    // The merge needs ascending times; the stable sort keeps marks of equal time in file order.
    std::stable_sort(marks->begin(), marks->end(),
                     [](const TimeMark& a, const TimeMark& b) { return a.time < b.time; });
    std::vector<solrec_t> events = interpolateEventSolutions(solutions, *marks);
    // Offsets are applied by index, so with unequal counts some entries would have no partner.
    if (events.size() != marks->size()) {
        return failure(EventsGenerationStatus::EventsFileGenerationFailure,
                       fmt::format("There are {} time marks and {} solutions", marks->size(), events.size()));
    }
    applyMarkOffsets(events, *marks);

    if (!copyPosHeader(solutionPath, out.get())) {
        return failure(EventsGenerationStatus::EventsFileGenerationFailure,
                       fmt::format("Failed to copy POS header from '{}' to '{}'", solutionPath, eventsPath));
    }
    // The options come from the same file as the header just copied, so the event lines follow the
    // format it states.
    const std::optional<solfmtopt_t> options = readSolutionOptions(solutionPath);
    if (!options) {
        return failure(EventsGenerationStatus::EventsFileGenerationFailure,
                       fmt::format("Failed to get solution options from '{}'", solutionPath));
    }
    if (!writeEventSolutions(events, *options, out.get())) {
        return failure(EventsGenerationStatus::EventsFileGenerationFailure,
                       fmt::format("Failed to write interpolated solutions to '{}'", eventsPath));
    }
    return EventsGenerationResult{EventsGenerationStatus::NoError, {}};
}

}  // namespace daravowrapper::post
