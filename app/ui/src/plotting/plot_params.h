// The plot types and solution-quality filters that the plot item, the plot
// window bridge, the plot utilities and QML name alike
// (PlotParams.PlotType.GroundTrack in QML).
#pragma once

#include <QObject>

namespace plotting {

class PlotParams : public QObject {
    Q_OBJECT

public:
    // The plot window's twelve plot types in its own order.
    enum class PlotType : int {
        Unknown = 0,
        GroundTrack = 1,
        Position = 2,
        Velocity = 3,
        Accel = 4,
        NumOfSat = 5,
        Residuals = 6,
        Observation = 7,
        Skyplot = 8,
        DOPNSat = 9,
        SnrMp = 10,
        SnrMpEl = 11,
        MPSkyplot = 12,
    };
    Q_ENUM(PlotType)

    // Also the positions of the plot item's quality list.
    enum class QualityFlag : int {
        AllQuality = 0,
        Fix = 1,
        Float = 2,
        Single = 3,
    };
    Q_ENUM(QualityFlag)

    using QObject::QObject;
};

}  // namespace plotting
