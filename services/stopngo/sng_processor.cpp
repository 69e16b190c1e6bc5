#include "services/stopngo/sng_processor.h"

#include "services/common/output_files.h"
#include "services/results/collected_points_csv.h"
#include "services/results/solution_epochs.h"
#include "services/stopngo/position_statistics.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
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

// Positions and variances accepted for one point.
struct PointEpochs {
    std::vector<Vector3> positions;
    std::vector<Vector3> variances;
    uint8_t worstQuality = 0;
    bool any = false;

    void accept(const SolutionEpoch& epoch) {
        positions.push_back({epoch.latitude, epoch.longitude, epoch.height});
        variances.push_back({epoch.varEast, epoch.varNorth, epoch.varUp});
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
        table.setEllipsoidalHeight(row, mean[2] - antennaHeight);
    } else {
        spdlog::warn("Point {}: the antenna height is not a number, its ellipsoidal height is left empty", row + 1);
        table.clearCell(row, Column::EllipsoidalHeight);
    }
    table.setSolutionStatus(row, point.worstQuality);

    if (point.positions.size() >= 2) {
        const std::array<double, 4> rms = computeRms(point.positions, point.variances);
        table.setEastingRms(row, rms[0]);
        table.setNorthingRms(row, rms[1]);
        table.setElevationRms(row, rms[2]);
        table.setLateralRms(row, rms[3]);
    }
}

}  // namespace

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
    const std::string correctedName = (dot == std::string::npos || dot == 0)
                                          ? name + "_corrected"
                                          : name.substr(0, dot) + "_corrected" + name.substr(dot);
    const fs::path joined = fs::u8path(solutionPath).parent_path() / fs::u8path(correctedName);
    return makeUniquePath(joined.u8string());
}

std::array<double, 4> computeRms(const std::vector<Vector3>& positions, const std::vector<Vector3>& variances) {
    const double k = static_cast<double>(positions.size());
    const Vector3 mean = meanPosition(positions);

    double sumLatitude = 0.0, sumLongitude = 0.0, sumHeight = 0.0;
    for (const Vector3& p : positions) {
        const double dLatitude = p[0] - mean[0];
        const double dLongitude = longitudeDifference(p[1], mean[1]);
        const double dHeight = p[2] - mean[2];
        sumLatitude += dLatitude * dLatitude;
        sumLongitude += dLongitude * dLongitude;
        sumHeight += dHeight * dHeight;
    }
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
    std::stable_sort(epochs.begin(), epochs.end(),
                     [](const SolutionEpoch& a, const SolutionEpoch& b) { return a.time < b.time; });
    if (epochs.empty()) {
        return failure(Status::Error,
                       fmt::format("Couldn't read '{}', or the file is empty", m_config.inputFiles.solutionFile));
    }

    const QualityFilter filter = m_config.filters.qualityFilter;
    const auto earlier = [](const SolutionEpoch& epoch, int64_t time) { return epoch.time < time; };
    for (std::size_t row = 0; row < rows; ++row) {
        // Each point takes every epoch of its own window, whatever the order
        // of the points and however their windows overlap.
        const AveragingWindow& window = windows.windows[row];
        PointEpochs point;
        for (auto it = std::lower_bound(epochs.begin(), epochs.end(), window.start, earlier);
             it != epochs.end() && it->time <= window.end && !m_abort.load(); ++it) {
            if (!filter.excludes(qualityFilterBit(it->quality))) point.accept(*it);
        }
        writePoint(table, row, point);
        reportProgress(row, rows);
    }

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
    return makeResult<CorrectedPointsFile>(Status::Ok, *output);
}

}  // namespace daravowrapper::stopngo
