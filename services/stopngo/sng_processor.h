// One stop-and-go job: averages the solution epochs inside each collected
// point's time window and writes a corrected copy of the points table beside
// the solution file.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "services/common/progress.h"
#include "services/results/averaging_windows.h"
#include "services/results/coordinates.h"
#include "services/results/result.h"
#include "services/stopngo/sng_config.h"

namespace daravowrapper::stopngo {

// UTF-8 path of the written table.
using CorrectedPointsFile = std::string;

class SngProcessor {
public:
    using ProgressCallback = std::function<void(const Progress&)>;

    explicit SngProcessor(SngConfig config);
    SngProcessor(const SngProcessor&) = delete;
    SngProcessor& operator=(const SngProcessor&) = delete;

    // Called once per point on the thread of run(); an empty one is skipped.
    void setProgressCallback(ProgressCallback callback);

    // Asks the job to stop; from any thread, at any time. A job that sees it
    // accepts no further epoch, walks its remaining points and ends with
    // Abort without writing a file.
    void abort();

    // The whole job on the calling thread. Every point's window is read
    // before any is averaged: a table without points, a time that does not
    // read or a window that ends before it starts ends the job with Error
    // naming the point. Ok: the value is the written path, and errorMsg
    // names each point left without an average and why, one line each
    // ("Point 2 ("P2") was not averaged: its window holds only 12 FLOAT
    // epochs, none of the chosen quality (FIX)"; its window outside the
    // solution, or no epoch within it), empty when every point was
    // averaged. Error or Abort:
    // empty value, the reason in errorMsg, no file written. The abort flag
    // is false again when it returns.
    Result<CorrectedPointsFile> run();

private:
    Result<CorrectedPointsFile> runJob();
    void reportProgress(std::size_t row, std::size_t rows) const;

    std::atomic<bool> m_abort{false};
    ProgressCallback m_progress;
    SngConfig m_config;
};

// The corrected table's path: the points file's name with "_corrected"
// before its extension (appended when it has none), in the solution file's
// folder, made unique. No value when no free name is left.
std::optional<std::string> correctedPointsPath(const std::string& collectedPointsPath,
                                               const std::string& solutionPath);

// Easting, northing, elevation and lateral RMS (m) of at least two accepted
// epochs: the spread of the positions about their mean, taken into the
// local frame, combined with the root of the mean variances.
std::array<double, 4> computeRms(const std::vector<Vector3>& positions, const std::vector<Vector3>& variances);

// The bit of the quality filter that a quality flag falls under: the integer
// base-2 logarithm of the flag, 0 for the flags 0 and 1.
int qualityFilterBit(uint8_t qualityFlag);

}  // namespace daravowrapper::stopngo
