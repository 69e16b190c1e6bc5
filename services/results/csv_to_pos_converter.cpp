// GCC 12 warns about a variable of the date library's parser that it cannot
// prove initialised; the library sets it before every use.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "services/results/csv_to_pos_converter.h"

#include <date/date.h>
#include <date/tz.h>
#include <fmt/format.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "common/options.h"
#include "geo/coordinates.h"
#include "services/common/output_files.h"
#include "services/results/collected_points_csv.h"
#include "services/results/coordinates.h"
#include "services/results/solution_epochs.h"
#include "services/results/time_parsing.h"
#include "solution/solution_out.h"

namespace daravowrapper::stopngo {

namespace fs = std::filesystem;

namespace {

const char* const EMPTY_TABLE =
    "Csv file is empty or the \"Latitude/Longitude/Ellipsoidal height\" columns do not contain valid data";
const char* const ABORTED = "abort() has been called";

// Name tries before giving up when other writers keep taking the free name.
constexpr int MAX_NAME_TRIES = 100;

// The zone in which wall-clock texts are read: the database zone TZ names
// (as the C library and Qt read it), else the system's own zone.
const date::time_zone* localZone() {
    // With TZ set to ":/usr/share/zoneinfo/Europe/Berlin", the colon and then the folder are cut
    // off, leaving "Europe/Berlin" for the look-up. An empty TZ means UTC, while an unset one goes
    // straight to the system's zone.
    if (const char* tz = std::getenv("TZ")) {
        std::string name = tz;
        if (!name.empty() && name.front() == ':') name.erase(0, 1);
        const std::string databasePrefix = "/usr/share/zoneinfo/";
        if (name.compare(0, databasePrefix.size(), databasePrefix) == 0) name.erase(0, databasePrefix.size());
        if (name.empty()) name = "UTC";
        try {
            return date::locate_zone(name);
        } catch (const std::runtime_error&) {
            // A POSIX rule text such as "CET-1CEST" names no database zone.
        }
    }
    // This can throw when the system's zone cannot be determined; parseAveragingEndTime catches
    // that and gives no value.
    return date::current_zone();
}

Result<std::string> failure(std::string message) {
    return makeResult(Status::Error, std::string{}, std::move(message));
}

// The solution file being written: created exclusively under a free name,
// removed again unless it was completed.
class SolutionFile {
public:
    SolutionFile() = default;
    // A copy would close the same stream twice and could remove a file that the other object still
    // writes.
    SolutionFile(const SolutionFile&) = delete;
    SolutionFile& operator=(const SolutionFile&) = delete;
    // Every early return of convert relies on this clean-up. An empty m_path means that create
    // never succeeded, so there is nothing to remove.
    ~SolutionFile() {
        if (m_file != nullptr) std::fclose(m_file);
        if (!m_completed && !m_path.empty()) {
            std::error_code ignored;
            fs::remove(fs::u8path(m_path), ignored);
        }
    }

    // Creates `wanted`, or the first free "<stem> (N).pos" beside it.
    // Error: "Failed to open for writing: <path>".
    Result<std::string> create(const std::string& wanted) {
        try {
            // Each try looks for a free name again, because another writer can take it between
            // makeUniquePath and fopen. Only EEXIST leads to another try; any other error ends the
            // search at once.
            for (int attempt = 0; attempt < MAX_NAME_TRIES; ++attempt) {
                const std::optional<std::string> candidate = makeUniquePath(wanted);
                if (!candidate) break;
                m_file = std::fopen(candidate->c_str(), "wx");  // fails when the name was taken meanwhile
                if (m_file != nullptr) {
                    // Set only after the exclusive open succeeded, so the destructor can never
                    // remove a file that someone else created.
                    m_path = *candidate;
                    return makeResult(Status::Ok, m_path);
                }
                if (errno != EEXIST) return failure(fmt::format("Failed to open for writing: {}", *candidate));
            }
        } catch (const fs::filesystem_error&) {
            // A folder that cannot be searched cannot be written either.
        }
        return failure(fmt::format("Failed to open for writing: {}", wanted));
    }

    // Needs a successful create first, since m_file is null until then. A short write counts as
    // failure.
    bool write(const char* text, std::size_t length) {
        return std::fwrite(text, 1, length, m_file) == length;
    }

    // Closes the file and keeps it. False when the data could not be stored.
    bool complete() {
        // fclose flushes the buffered bytes, so a full disk may show up only here. The stream is
        // gone even when fclose fails, hence m_file is cleared either way; m_completed then stays
        // false and the destructor removes the file.
        const bool flushed = std::fclose(m_file) == 0;
        m_file = nullptr;
        m_completed = flushed;
        return flushed;
    }

    const std::string& path() const { return m_path; }

private:
    std::FILE* m_file = nullptr;
    std::string m_path;
    bool m_completed = false;
};

// Latitude/longitude/height text, calendar time in GPST with one decimal,
// legend line, single blank separators.
solfmtopt_t pointsSolutionFormat() {
    solfmtopt_t opt{};
    opt.format = SOLFORMAT_LLH;
    opt.time_sys = TIMESYS_GPST;
    opt.time_fmt = TIMEFMT_CALENDAR;
    opt.time_decimals = 1;
    opt.deg_fmt = DEGFMT_DEGREES;
    opt.out_header = 1;
    opt.out_options = 0;
    opt.out_velocity = 0;
    opt.datum = DATUM_WGS84;
    opt.height_type = HEIGHT_ELLIPSOIDAL;
    opt.separator[0] = '\0';
    opt.program[0] = '\0';
    opt.max_sol_std = 0.0;
    return opt;
}

}  // namespace

// Tries the text with an explicit UTC offset first, then as local wall-clock time, and brings both
// to UTC before the change to GPS time. The engine's time is built by way of a calendar text,
// which gnsstime_parse_ymd reads back.
std::optional<gnsstime_t> parseAveragingEndTime(const std::string& text) {
    using std::chrono::nanoseconds;
    try {
        std::optional<date::utc_time<nanoseconds>> utc = parseTime<date::utc_clock>(text, "%F %T UTC%Ez");
        if (!utc) {
            const std::optional<date::local_time<nanoseconds>> local = parseTime<date::local_t>(text, "%F %T");
            if (!local) return std::nullopt;
            // The zone look-up works on whole seconds; the fraction is kept in `local` and goes
            // into the result below.
            const date::local_info info = localZone()->get_info(date::floor<std::chrono::seconds>(*local));
            if (info.result != date::local_info::unique) return std::nullopt;  // skipped or repeated
            // UTC is local time minus the offset: 12:00:00 in a zone three hours ahead becomes
            // 09:00:00. from_sys then moves the value to the clock that counts leap seconds.
            utc = date::utc_clock::from_sys(date::sys_time<nanoseconds>{local->time_since_epoch() - info.first.offset});
        }
        // GPS time runs ahead of UTC by the leap seconds since 1980, 18 s in 2021: 2021-06-01
        // 09:00:00 UTC becomes 09:00:18, and the text below is "2021/06/01 09:00:18.000000000".
        const date::gps_time<nanoseconds> gps = date::clock_cast<date::gps_clock>(*utc);
        const std::string calendar = date::format("%Y/%m/%d %T", gps);
        gnsstime_t time{};
        if (gnsstime_parse_ymd(calendar.c_str(), 0, static_cast<int>(calendar.size()), &time) != 0) return std::nullopt;
        return time;
    } catch (const std::exception&) {
        // No time-zone database, no leap seconds, or a date beyond the clocks.
        return std::nullopt;
    }
}

// The callbacks are plain members without a lock, so set them before convert starts; it calls them
// on its own thread.
void CsvToPosConverter::setProgressCallback(ProgressCallback callback) { m_progressCallback = std::move(callback); }

void CsvToPosConverter::setWarningCallback(WarningCallback callback) { m_warningCallback = std::move(callback); }

// Only sets an atomic flag, so another thread can call it while convert blocks; the row loop
// notices it before the next row.
void CsvToPosConverter::abort() { m_abortRequested.store(true); }

Result<std::string> CsvToPosConverter::convert(const std::string& csvPath, const std::string& outputDirectory) {
    // Clears the request on every way out, so that it cannot stop the next conversion. It is not
    // cleared on entry: a request made just before convert starts still stops it before the first
    // row.
    struct ClearAbort {
        std::atomic<bool>& flag;
        ~ClearAbort() { flag.store(false); }
    } clearAbort{m_abortRequested};

    CollectedPointsCsv table;
    const Result<std::string> loaded = table.load(csvPath);
    if (!loaded.ok()) return failure(loaded.errorMsg);

    std::error_code error;
    // A folder that is merely absent gives false without an error; `error` is set when the check
    // itself failed, for example for lack of permission.
    const bool folderExists = fs::exists(fs::u8path(outputDirectory), error);
    if (error) return failure(fmt::format("Couldn't check the directory {}: {}", outputDirectory, error.message()));
    if (!folderExists) return failure(fmt::format("No such directory: {}", outputDirectory));

    // Only the last extension is dropped, and ".pos" is appended as text instead of replacing an
    // extension: "site.v2.csv" gives "site.v2.pos".
    const std::string stem = fs::u8path(csvPath).stem().u8string();
    // From here on, each return before complete() succeeds lets the destructor remove the partial
    // file.
    SolutionFile file;
    const Result<std::string> created = file.create((fs::u8path(outputDirectory) / fs::u8path(stem)).u8string() + ".pos");
    if (!created.ok()) return created;
    const std::string writeFailure = fmt::format("Failed to write {}", file.path());

    const solfmtopt_t format = pointsSolutionFormat();
    // One buffer serves the header and then each solution line in turn; its content is written out
    // before the next call overwrites it.
    std::unique_ptr<char[]> buffer(new char[SOL_OUT_BUFSIZE]);
    const int headerLength = outsolheads(buffer.get(), &format);
    if (headerLength <= 0) return failure("Failed to write pos header");
    if (!file.write(buffer.get(), static_cast<std::size_t>(headerLength))) return failure(writeFailure);

    const std::size_t rows = table.rowCount();
    std::size_t written = 0;
    std::string firstSkipReason;
    for (std::size_t row = 0; row < rows && !m_abortRequested.load(); ++row) {
        std::string skipReason;
        const std::string averagingEnd = table.averagingEnd(row);
        const std::optional<gnsstime_t> time = parseAveragingEndTime(averagingEnd);
        const double latitude = table.latitude(row);
        const double longitude = table.longitude(row);
        const double height = table.ellipsoidalHeight(row);
        PointRowOutcome outcome = PointRowOutcome::Written;
        // The time is judged first, so a row with a bad time and a bad position is reported for
        // its time. A row without a usable position leaves skipReason empty and is passed over
        // without a warning. The isfinite tests are needed beside the range test, because a NaN
        // latitude would not compare greater than 90.
        if (!time) {
            outcome = PointRowOutcome::InvalidTime;
            skipReason = fmt::format("Invalid time format: {}", averagingEnd);
        } else if (!std::isfinite(latitude) || !std::isfinite(longitude) || !std::isfinite(height) ||
                   std::fabs(latitude) > 90.0) {
            outcome = PointRowOutcome::NoPosition;
        } else {
            const double geodetic[3] = {degreesToRadians(latitude), degreesToRadians(longitude), height};
            solrec_t solution{};
            solution.time = *time;
            geodetic_to_ecef(geodetic, solution.pos_vel);
            solution.status = qualityFlagToStatus(table.solutionStatusOf(row));
            // A length of zero or less means that the engine gave no line for this solution; the
            // row is skipped, whereas a failed file write ends the whole conversion.
            const int length = outsols(buffer.get(), &solution, nullptr, &format);
            if (length <= 0) {
                outcome = PointRowOutcome::NoSolutionLine;
                skipReason = fmt::format("Failed to write solution from a row (line::{})", row + 1);
            } else if (!file.write(buffer.get(), static_cast<std::size_t>(length))) {
                return failure(writeFailure);
            }
        }

        if (outcome == PointRowOutcome::Written) {
            ++written;
        } else if (!skipReason.empty()) {
            // Kept for the final error text, which is needed only if no row gets written.
            if (firstSkipReason.empty()) firstSkipReason = skipReason;
            if (m_warningCallback) m_warningCallback(fmt::format("Row {} skipped: {}", row + 1, skipReason));
        }

        if (m_progressCallback) {
            Progress progress;
            progress.value = static_cast<double>(row) / static_cast<double>(rows);
            progress.message = fmt::format("Processing points {} of {}", row, rows);
            progress.indeterminate = false;
            m_progressCallback(progress);
        }
    }

    // Checked again after the loop, so a request that arrives during the last row still gives
    // Abort and the file is removed.
    if (m_abortRequested.load()) return makeResult(Status::Abort, std::string{}, ABORTED);
    // EMPTY_TABLE covers a table without rows and one whose rows all lack a usable position, since
    // neither leaves a skip reason.
    if (written == 0) return failure(firstSkipReason.empty() ? EMPTY_TABLE : firstSkipReason);
    // Must come before the Ok result: without it the destructor would delete the finished file.
    if (!file.complete()) return failure(writeFailure);
    return makeResult(Status::Ok, file.path());
}

}  // namespace daravowrapper::stopngo
