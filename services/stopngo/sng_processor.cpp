/*
 * Averages the solution epochs of each collected point and writes a corrected copy of the points
 * table. run() wraps runJob(), which loads the table, reads the averaging windows, sorts the
 * epochs by time, then for each row gathers the epochs of its window in a PointEpochs, writes the
 * result with writePoint() and adds a note line when nothing was averaged. The table is changed in
 * memory and saved once at the end under a new name. m_abort is the state shared with abort(): the
 * loop polls it, and run() clears it on leaving.
 */
#include "services/stopngo/sng_processor.h"

#include "services/common/output_files.h"
#include "services/results/collected_points_csv.h"
#include "services/results/solution_epochs.h"
#include "services/stopngo/position_statistics.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <exception>
#include <filesystem>
#include <limits>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace daravowrapper::stopngo {

namespace {

Result<CorrectedPointsFile> failure(Status status, std::string message) {
    return makeResult<CorrectedPointsFile>(status, {}, std::move(message));
}

// Positions and variances accepted for one point, and what its window held.
struct PointEpochs {
    std::vector<Vector3> positions;
    // Grows in step with positions, but the axes differ: index 0 is latitude (north-south) there
    // and east here, index 1 is longitude there and north here.
    std::vector<Vector3> variances;
    uint8_t worstQuality = 0;
    bool any = false;
    // Epochs in the window that the quality filter left out, by quality:
    // FIX, FLOAT, SINGLE and any other (flag 0).
    int leftOut[4] = {0, 0, 0, 0};

    void refuse(const SolutionEpoch& epoch) {
        switch (epoch.quality) {
            case QUALITY_FIX: ++leftOut[0]; break;
            case QUALITY_FLOAT: ++leftOut[1]; break;
            case QUALITY_SINGLE: ++leftOut[2]; break;
            default: ++leftOut[3]; break;
        }
    }

    void accept(const SolutionEpoch& epoch) {
        positions.push_back({epoch.latitude, epoch.longitude, epoch.height});
        variances.push_back({epoch.varEast, epoch.varNorth, epoch.varUp});
        // The smallest flag counts as the worst. The test of any is needed because worstQuality
        // starts at 0, which no later flag could undercut.
        if (!any || epoch.quality < worstQuality) worstQuality = epoch.quality;
        any = true;
    }
};

void writePoint(CollectedPointsCsv& table, std::size_t row, const PointEpochs& point) {
    using Column = CollectedPointsCsv::Column;
    if (!point.any) {
        // Nothing to average: no coordinates rather than the field values or
        // a "nan".
        table.clearCell(row, Column::Latitude);
        table.clearCell(row, Column::Longitude);
        table.clearCell(row, Column::EllipsoidalHeight);
        table.setSolutionStatus(row, QUALITY_NONE);
        return;
    }

    const Vector3 mean = meanPosition(point.positions);
    table.setLatitude(row, mean[0]);
    table.setLongitude(row, mean[1]);
    const double antennaHeight = table.antennaHeight(row);
    if (std::isfinite(antennaHeight)) {
        // The mean height less the antenna height goes into the table: 102.0 and 1.8 give 100.2.
        // Latitude and longitude stay even when this height can't be worked out.
        table.setEllipsoidalHeight(row, mean[2] - antennaHeight);
    } else {
        spdlog::warn("Point {}: the antenna height is not a number, its ellipsoidal height is left empty", row + 1);
        table.clearCell(row, Column::EllipsoidalHeight);
    }
    table.setSolutionStatus(row, point.worstQuality);

    // A single epoch shows no scatter, so the four RMS cells are not written for it.
    if (point.positions.size() >= 2) {
        const std::array<double, 4> rms = computeRms(point.positions, point.variances);
        table.setEastingRms(row, rms[0]);
        table.setNorthingRms(row, rms[1]);
        table.setElevationRms(row, rms[2]);
        table.setLateralRms(row, rms[3]);
    }
}

// "2007-11-20 18:50:25" of GPS nanoseconds since 1980-01-06.
std::string gpsTimeText(int64_t nanoseconds) {
    // The division drops the fraction of a second. No leap seconds are taken off, so the text
    // stays in GPS time although gmtime_r() splits it.
    const std::time_t seconds = static_cast<std::time_t>(nanoseconds / 1000000000 + GPS_EPOCH_UNIX_SECONDS);
    std::tm calendar{};
    gmtime_r(&seconds, &calendar);
    return fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}", calendar.tm_year + 1900, calendar.tm_mon + 1,
                       calendar.tm_mday, calendar.tm_hour, calendar.tm_min, calendar.tm_sec);
}

// "2007-11-20 18:50:25 - 19:19:10", the date given once when both ends
// share it.
std::string gpsSpanText(int64_t first, int64_t last) {
    const std::string from = gpsTimeText(first), to = gpsTimeText(last);
    return from + " - " + (from.compare(0, 10, to, 0, 10) == 0 ? to.substr(11) : to);
}

// The qualities the filter keeps, "FIX", "FIX, FLOAT", in the order FIX,
// FLOAT, SINGLE.
std::string chosenQualities(const QualityFilter& filter) {
    std::string names;
    const std::pair<int, const char*> bits[] = {{QualityFilter::FixBit, "FIX"},
                                                {QualityFilter::FloatBit, "FLOAT"},
                                                {QualityFilter::SingleBit, "SINGLE"}};
    for (const auto& [bit, name] : bits)
        if (!filter.excludes(bit)) names += (names.empty() ? "" : ", ") + std::string(name);
    return names;
}

// Why a point got no average, as one line of the job's note: "Point 2
// ("P2") was not averaged: its window holds only FLOAT epochs (12), none of
// the chosen quality (FIX)".
std::string notAveragedLine(const CollectedPointsCsv& table, std::size_t row, const AveragingWindow& window,
                            const PointEpochs& point, const std::vector<SolutionEpoch>& epochs,
                            const QualityFilter& filter) {
    const std::string name = table.pointName(row);
    std::string line = name.empty() ? fmt::format("Point {} was not averaged: ", row + 1)
                                    : fmt::format("Point {} (\"{}\") was not averaged: ", row + 1, name);
    const std::string windowText =
        fmt::format("'{}' to '{}'", table.averagingStart(row), table.averagingEnd(row));
    // The job asks for this line only when no epoch was accepted, so zero here means that the
    // window held no epoch at all.
    const int heldOut = point.leftOut[0] + point.leftOut[1] + point.leftOut[2] + point.leftOut[3];
    if (heldOut == 0) {
        // Relies on epochs being non-empty and sorted by time, which runJob() ensures: front and
        // back are then the solution's limits.
        if (window.end < epochs.front().time || window.start > epochs.back().time) {
            return line + fmt::format("its window ({}) lies outside the solution ({} GPST)", windowText,
                                      gpsSpanText(epochs.front().time, epochs.back().time));
        }
        return line + fmt::format("the solution has no epoch within its window ({})", windowText);
    }
    std::vector<std::string> held;
    const char* names[] = {"FIX", "FLOAT", "SINGLE", "other"};
    for (int q = 0; q < 4; ++q)
        if (point.leftOut[q] > 0) held.push_back(fmt::format("{} {}", point.leftOut[q], names[q]));
    // held has at least one entry, as heldOut is above zero here. Three entries read "2 FLOAT, 3
    // SINGLE and 1 other".
    std::string list = held[0];
    for (std::size_t i = 1; i < held.size(); ++i) list += (i + 1 == held.size() ? " and " : ", ") + held[i];
    const std::string chosen = chosenQualities(filter);
    if (chosen.empty()) return line + fmt::format("no solution quality is chosen ({} {} in its window)", heldOut,
                                                  heldOut == 1 ? "epoch" : "epochs");
    return line + fmt::format("its window holds only {} {}, none of the chosen {} ({})", list,
                              heldOut == 1 ? "epoch" : "epochs",
                              chosen.find(',') == std::string::npos ? "quality" : "qualities", chosen);
}

}  // namespace

// Index of the highest set bit, the number handed to excludes(): 1 gives 0, 2 gives 1, 4 gives 2.
// A flag of 0 also gives 0 and so is filtered like flag 1.
int qualityFilterBit(uint8_t qualityFlag) {
    int bit = 0;
    while (qualityFlag > 1) {
        qualityFlag >>= 1;
        ++bit;
    }
    return bit;
}

std::optional<std::string> correctedPointsPath(const std::string& collectedPointsPath,
                                               const std::string& solutionPath) {
    const std::string name = fs::u8path(collectedPointsPath).filename().u8string();
    const std::size_t dot = name.rfind('.');
    // The last dot splits off the extension, and a leading dot is part of the name: "a.b.csv"
    // gives "a.b_corrected.csv", ".points" gives ".points_corrected".
    const std::string correctedName = (dot == std::string::npos || dot == 0)
                                          ? name + "_corrected"
                                          : name.substr(0, dot) + "_corrected" + name.substr(dot);
    const fs::path joined = fs::u8path(solutionPath).parent_path() / fs::u8path(correctedName);
    return makeUniquePath(joined.u8string());
}

// Combines the scatter of the positions with the variances the solution reports, and returns
// metres as easting, northing, elevation, lateral, the order writePoint() relies on. Both lists
// must hold at least one entry, or the divisions give NaN.
std::array<double, 4> computeRms(const std::vector<Vector3>& positions, const std::vector<Vector3>& variances) {
    const double k = static_cast<double>(positions.size());
    const Vector3 mean = meanPosition(positions);

    double sumLatitude = 0.0, sumLongitude = 0.0, sumHeight = 0.0;
    for (const Vector3& p : positions) {
        const double dLatitude = p[0] - mean[0];
        // Plain subtraction would give almost 360 degrees for an epoch across the antimeridian
        // from the mean and ruin the sum.
        const double dLongitude = longitudeDifference(p[1], mean[1]);
        const double dHeight = p[2] - mean[2];
        sumLatitude += dLatitude * dLatitude;
        sumLongitude += dLongitude * dLongitude;
        sumHeight += dHeight * dHeight;
    }
    // A made-up point one RMS deviation from the mean on each axis, so that enuOffset() can turn
    // degrees into metres at that latitude. Heights 10 and 12 give a mean of 11 and a deviation of
    // sqrt(2 / 2) = 1.
    const Vector3 spread = {mean[0] + std::sqrt(sumLatitude / k), mean[1] + std::sqrt(sumLongitude / k),
                            mean[2] + std::sqrt(sumHeight / k)};
    const Vector3 enu = enuOffset(spread, mean);

    double sumEast = 0.0, sumNorth = 0.0, sumUp = 0.0;
    for (const Vector3& v : variances) {
        sumEast += v[0];
        sumNorth += v[1];
        sumUp += v[2];
    }
    const double count = static_cast<double>(variances.size());
    const double gEast = std::sqrt(sumEast / count);
    const double gNorth = std::sqrt(sumNorth / count);
    const double gUp = std::sqrt(sumUp / count);

    // Scatter and reported error add as squares: 1 m up with a mean variance of 0.25 gives sqrt(1
    // + 0.25), about 1.118 m.
    const double easting = std::sqrt(enu[0] * enu[0] + gEast * gEast);
    const double northing = std::sqrt(enu[1] * enu[1] + gNorth * gNorth);
    const double elevation = std::sqrt(enu[2] * enu[2] + gUp * gUp);
    const double lateral = std::sqrt(easting * easting + northing * northing);
    return {easting, northing, elevation, lateral};
}

SngProcessor::SngProcessor(SngConfig config) : m_config(std::move(config)) {}

void SngProcessor::setProgressCallback(ProgressCallback callback) { m_progress = std::move(callback); }

void SngProcessor::abort() { m_abort.exchange(true); }

Result<CorrectedPointsFile> SngProcessor::run() {
    // The destructor clears the flag on every way out, exceptions included, so an old abort can't
    // stop the next run. The flag isn't cleared on entry: an abort() that comes just before run()
    // still counts.
    struct ResetAbort {
        std::atomic<bool>& flag;
        ~ResetAbort() { flag.store(false); }
    } resetAbort{m_abort};

    try {
        return runJob();
    } catch (const std::exception& e) {
        // Whatever fails underneath ends the job with its reason, never the
        // service.
        return failure(Status::Error, fmt::format("Stop & Go failed: {}", e.what()));
    }
}

void SngProcessor::reportProgress(std::size_t row, std::size_t rows) const {
    if (!m_progress) return;
    Progress progress;
    // row counts from zero, so four rows report 0, 0.25, 0.5 and 0.75. rows can't be zero, as the
    // call sits inside the row loop.
    progress.value = static_cast<double>(row) / static_cast<double>(rows);
    progress.message = fmt::format("Processing points {} of {}", row, rows);
    progress.indeterminate = false;
    m_progress(progress);
}

Result<CorrectedPointsFile> SngProcessor::runJob() {
    CollectedPointsCsv table;
    const Result<std::string> loaded = table.load(m_config.inputFiles.collectedPointsFile);
    if (!loaded.ok()) return failure(Status::Error, loaded.errorMsg);
    table.appendMissingColumns({CollectedPointsCsv::EastingRms, CollectedPointsCsv::NorthingRms,
                                CollectedPointsCsv::ElevationRms, CollectedPointsCsv::LateralRms});

    const std::size_t rows = table.rowCount();
    const AveragingWindows windows = readAveragingWindows(table);
    if (windows.problem) return failure(Status::Error, windows.problem->message());

    std::vector<SolutionEpoch> epochs = readSolutionEpochs(m_config.inputFiles.solutionFile);
    // lower_bound() below and the span in notAveragedLine() need ascending times; the stable sort
    // keeps epochs of equal time in the order they were read.
    std::stable_sort(epochs.begin(), epochs.end(),
                     [](const SolutionEpoch& a, const SolutionEpoch& b) { return a.time < b.time; });
    if (epochs.empty()) {
        return failure(Status::Error,
                       fmt::format("Couldn't read '{}', or the file is empty", m_config.inputFiles.solutionFile));
    }

    const QualityFilter filter = m_config.filters.qualityFilter;
    const auto earlier = [](const SolutionEpoch& epoch, int64_t time) { return epoch.time < time; };
    std::string note;  // one line per point without an average
    for (std::size_t row = 0; row < rows; ++row) {
        // Each point takes every epoch of its own window, whatever the order
        // of the points and however their windows overlap.
        const AveragingWindow& window = windows.windows[row];
        PointEpochs point;
        // Both window ends are included: the search finds the first epoch at or after start, and
        // the loop stops past end. The abort check here cuts a long window short.
        for (auto it = std::lower_bound(epochs.begin(), epochs.end(), window.start, earlier);
             it != epochs.end() && it->time <= window.end && !m_abort.load(); ++it) {
            if (!filter.excludes(qualityFilterBit(it->quality)))
                point.accept(*it);
            else
                point.refuse(*it);
        }
        // After an abort the remaining rows pass through without epochs and are blanked; the table
        // is then dropped unsaved.
        writePoint(table, row, point);
        if (!point.any && !m_abort.load())
            note += (note.empty() ? "" : "\n") + notAveragedLine(table, row, window, point, epochs, filter);
        reportProgress(row, rows);
    }

    // Checked before a name is chosen, so an aborted job writes no file. An abort() that comes
    // later no longer stops the save.
    if (m_abort.load()) return failure(Status::Abort, "abort() has been called");

    const std::optional<std::string> output =
        correctedPointsPath(m_config.inputFiles.collectedPointsFile, m_config.inputFiles.solutionFile);
    if (!output) {
        return failure(Status::Error, fmt::format("Couldn't find a free name for the corrected points file of '{}'",
                                                  m_config.inputFiles.collectedPointsFile));
    }
    const Result<std::string> saved = table.save(*output);
    if (!saved.ok()) {
        // A name that was free a moment ago: what a failed write left there
        // is ours and incomplete.
        std::error_code ignored;
        fs::remove(fs::u8path(*output), ignored);
        return failure(Status::Error, saved.errorMsg);
    }
    // Points without an average don't fail the job: the status stays Ok and the note names them,
    // empty when there are none.
    return makeResult<CorrectedPointsFile>(Status::Ok, *output, note);
}

}  // namespace daravowrapper::stopngo
