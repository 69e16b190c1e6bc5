/*
 * Builds a known walk around a square and writes it as a solution file, so that tests can compare
 * what a plot shows with exact positions and times. The corners are converted from local metres to
 * geographic coordinates first, and the epochs are then interpolated between them. The returned
 * struct carries the same corners and times as the file.
 */
#include "plot_bridge_support.h"

#include "desktop_test_support.h"
#include "solution_fixture.h"

namespace desktop_testing {

SquareWalk writeSquareWalk(const std::string& folder, const std::string& name) {
    SquareWalk walk;
    const std::array<std::array<double, 2>, 4> enu = {{{0.0, 0.0}, {100.0, 0.0}, {100.0, 100.0}, {0.0, 100.0}}};
    for (int c = 0; c < 4; ++c) {
        // The reverse conversion takes east, north and up in metres from the origin at 35, 139 and
        // 50 m height.
        const Triple geo = cartConvert({"-l", "35", "139", "50", "-r", "-p", "10"}, {enu[c][0], enu[c][1], 0.0});
        walk.corners[c] = {geo[0], geo[1], geo[2]};
    }
    std::vector<stopngo_testing::FixtureEpoch> epochs;
    const gnsstime_t start = stopngo_testing::gpst(2021, 6, 1, 10, 0, 0.0);
    for (int i = 0; i < SquareWalk::kEpochs; ++i) {
        // Epoch 112 gives 112 / 28 = 4, which wraps to side 0 with f = 0: the walk closes on its
        // first corner.
        const int side = (i / SquareWalk::kEpochsPerSide) % 4;
        const double f = static_cast<double>(i % SquareWalk::kEpochsPerSide) / SquareWalk::kEpochsPerSide;
        const auto& a = walk.corners[side];
        const auto& b = walk.corners[(side + 1) % 4];
        stopngo_testing::FixtureEpoch epoch{};
        epoch.time = gnsstime_add(start, i);
        epoch.latitude = a[0] + f * (b[0] - a[0]);
        epoch.longitude = a[1] + f * (b[1] - a[1]);
        epoch.height = a[2] + f * (b[2] - a[2]);
        // Status 1 is fixed, 2 float and 5 single.
        epoch.status = (i >= 5 && i <= 14) ? 2 : (i >= 40 && i <= 42) ? 5 : 1;
        epoch.sdEast = epoch.sdNorth = epoch.sdUp = 0.01;
        epochs.push_back(epoch);
    }
    walk.path = QString::fromStdString(folder + "/" + name);
    stopngo_testing::writeSolutionFile(walk.path.toStdString(), epochs);
    walk.firstEpoch = QDateTime(QDate(2021, 6, 1), QTime(10, 0, 0), Qt::UTC);
    // The last epoch is 112 s after the first, at 10:01:52.
    walk.lastEpoch = walk.firstEpoch.addSecs(SquareWalk::kEpochs - 1);
    return walk;
}

}  // namespace desktop_testing
