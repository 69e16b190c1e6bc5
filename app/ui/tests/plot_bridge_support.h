// Shared by the tests of the plot bridge and the plot item: a solution file
// of a 100 m square walked at 1 Hz, written by the engine's solution writer.
#pragma once

#include <QDateTime>
#include <QString>

#include <array>
#include <vector>

namespace desktop_testing {

struct SquareWalk {
    QString path;
    // Corners (latitude, longitude in degrees, height in metres) in walking
    // order from the south-west one, which is epoch 0 and the last epoch.
    std::array<std::array<double, 3>, 4> corners{};
    QDateTime firstEpoch;  // GPST reading, held as UTC
    QDateTime lastEpoch;
    static constexpr int kEpochs = 113;      // 28 per side and the closing one
    static constexpr int kEpochsPerSide = 28;
};

// Writes the walk into `folder`: 100 fixed, 10 float (epochs 5 to 14) and
// 3 single (epochs 40 to 42) solutions around a square of 100 m sides in the
// local east/north plane at 35° N 139° E (corners from GeographicLib's
// CartConvert), starting 2021-06-01 10:00:00 GPST.
SquareWalk writeSquareWalk(const std::string& folder, const std::string& name = "square.pos");

}  // namespace desktop_testing
