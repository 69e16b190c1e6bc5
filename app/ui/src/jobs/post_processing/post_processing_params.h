// Parameters of one post-processing job (a rover log against base logs),
// filled by the post-processing panel. The axes of `baseRcvPos` are read by
// `basePosOpt`: latitude and longitude (decimal degrees) and height (m) for
// LatLonHgt and LatLonHgtDms, ECEF X, Y, Z (m) for XyzEcef; with RinexHeader
// the base position comes from the base file's header.
#pragma once

#include "params/job_values.h"
#include "params/stored_property.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

namespace core {

class PostProcessingParams : public QObject {
    Q_OBJECT
public:
    enum class PositioningOption { LatLonHgt = 0, LatLonHgtDms = 1, XyzEcef = 2, RinexHeader = 3 };
    Q_ENUM(PositioningOption)
    enum class PositioningMode { Single = 0, Kinematic = 1, Static = 2 };
    Q_ENUM(PositioningMode)
    enum class FilterType { Forward = 0, Backward = 1, Combined = 2 };
    Q_ENUM(FilterType)
    enum class NavigationSystem { NONE = 0, GPS = 1, SBS = 2, GLO = 4, GAL = 8, QZS = 16, CMP = 32, IRN = 64, ALL = 255 };
    Q_ENUM(NavigationSystem)
    // Ambiguity resolution of GPS, GLONASS and BeiDou.
    enum class GpsAr { Continuous = 0, FixAndHold = 1 };
    Q_ENUM(GpsAr)
    enum class GloAr { GloArOn = 0, GloArOff = 1, GloFixAndHold = 2 };
    Q_ENUM(GloAr)
    enum class BdsAr { BdsArOn = 0, BdsArOff = 1 };
    Q_ENUM(BdsAr)
    enum class SolutionFormat { Llh = 0, Xyz = 1, Enu = 2, Nmea = 3 };
    Q_ENUM(SolutionFormat)
    enum class TimeFormat { GpstWeeksSecs = 0, Gpst = 1, Utc = 2, Jst = 3 };
    Q_ENUM(TimeFormat)
    enum class LatLonFormat { Degrees = 0, Dms = 1 };
    Q_ENUM(LatLonFormat)
    // Used only when roverPosMode is Static.
    enum class StaticModeSolution { SingleSolution = 0, AllSolutions = 1 };
    Q_ENUM(StaticModeSolution)
    enum class DebugTraceLvl { TraceOff = 0, Lvl1 = 1, Lvl2 = 2, Lvl3 = 3, Lvl4 = 4, Lvl5 = 5 };
    Q_ENUM(DebugTraceLvl)

    explicit PostProcessingParams(QObject* parent = nullptr);

private:
    VEXAL_STORED_PROPERTY(QString, roverLogFile, setRoverLogFile);
    VEXAL_STORED_PROPERTY(QStringList, baseLogFiles, setBaseLogFiles);
    VEXAL_STORED_PROPERTY(QStringList, navFiles, setNavFiles);
    // Camera time-mark file; empty when none.
    VEXAL_STORED_PROPERTY(QString, timestampMrkFile, setTimestampMrkFile);
    VEXAL_STORED_PROPERTY(PositioningOption, basePosOpt, setBasePosOpt) = PositioningOption::RinexHeader;
    VEXAL_STORED_PROPERTY(core::ReceiverPosition, baseRcvPos, setBaseRcvPos);
    VEXAL_STORED_PROPERTY(core::AntennaParams, baseAntParams, setBaseAntParams);
    VEXAL_STORED_PROPERTY(PositioningMode, roverPosMode, setRoverPosMode) = PositioningMode::Kinematic;
    VEXAL_STORED_PROPERTY(core::AntennaParams, roverAntParams, setRoverAntParams);
    VEXAL_STORED_PROPERTY(QString, outputDirPath, setOutputDirPath);
    VEXAL_STORED_PROPERTY(QString, resultFileName, setResultFileName);
    VEXAL_STORED_PROPERTY(QDateTime, timeStart, setTimeStart);
    VEXAL_STORED_PROPERTY(QDateTime, timeEnd, setTimeEnd);
    // Seconds; 0 means no interval.
    VEXAL_STORED_PROPERTY(double, timeInterval, setTimeInterval) = 0.0;
    VEXAL_STORED_PROPERTY(FilterType, filterType, setFilterType) = FilterType::Forward;
    // Degrees.
    VEXAL_STORED_PROPERTY(double, elevationMask, setElevationMask) = 15.0;
    VEXAL_STORED_PROPERTY(core::SnrMask, snrMask, setSnrMask) = SnrMask(35, 35);
    // Bit set of NavigationSystem.
    VEXAL_STORED_PROPERTY(int, navSystems, setNavSystems) = static_cast<int>(NavigationSystem::ALL);
    VEXAL_STORED_PROPERTY(GpsAr, gpsAr, setGpsAr) = GpsAr::FixAndHold;
    VEXAL_STORED_PROPERTY(GloAr, gloAr, setGloAr) = GloAr::GloArOn;
    VEXAL_STORED_PROPERTY(BdsAr, bdsAr, setBdsAr) = BdsAr::BdsArOn;
    VEXAL_STORED_PROPERTY(SolutionFormat, solutionFmt, setSolutionFmt) = SolutionFormat::Llh;
    VEXAL_STORED_PROPERTY(TimeFormat, timeFmt, setTimeFmt) = TimeFormat::Gpst;
    VEXAL_STORED_PROPERTY(LatLonFormat, latLonFmt, setLatLonFmt) = LatLonFormat::Degrees;
    VEXAL_STORED_PROPERTY(StaticModeSolution, staticModeSol, setStaticModeSol) = StaticModeSolution::AllSolutions;
    VEXAL_STORED_PROPERTY(DebugTraceLvl, traceLvl, setTraceLvl) = DebugTraceLvl::TraceOff;
};

}  // namespace core

// The read-only pointer that QML hands to native invokables.
Q_DECLARE_METATYPE(const core::PostProcessingParams*)
