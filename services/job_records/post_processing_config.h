// Job configuration of the post-processing service: the plain value types a
// PostProcessingRequest is converted into before the job runner and the
// engine option mapping see it, and the job's result value. The desktop
// program's post-processing client fills the same records.
//
// Every wrapper enum has Unknown = 0 followed by the protocol's values under
// the protocol's numbers.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace daravowrapper {

// Antenna of a receiver: type name (as in the ANTEX file) and height (m).
struct AntennaParams {
    std::string type;
    double height = 0.0;
};

// Window and interval of the processed observations. Times are nanoseconds
// since 1970-01-01 00:00:00 in the time scale of the observation logs (whole
// seconds); 0 means unset.
struct LogCropOptions {
    int64_t startTime = 0;
    int64_t endTime = 0;
    double timeInterval = 0.0;  // s
};

// Final paths of the files a post-processing job produced. eventsFile is
// empty when the job wrote no events file.
struct SolutionFiles {
    std::string solutionFile;
    std::string eventsFile;
};

namespace post {

struct InputFiles {
    std::string roverLogFile;
    std::vector<std::string> baseLogFiles;  // request order
    std::vector<std::string> navFiles;      // request order
};

struct BaseSettings {
    enum class PositioningOption : int32_t { Unknown = 0, LatLonHgt = 1, XyzEcef = 2, RinexHeader = 3 };

    PositioningOption posOpt = PositioningOption::Unknown;
    // LatLonHgt: latitude (deg), longitude (deg), ellipsoidal height (m);
    // XyzEcef: x, y, z (m); RinexHeader: unused.
    std::array<double, 3> receiverPos{};
    AntennaParams antennaHeight;
};

struct RoverSettings {
    enum class PositioningMode : int32_t { Unknown = 0, Single = 1, Kinematic = 2, Static = 3 };

    PositioningMode posMode = PositioningMode::Unknown;
    AntennaParams antennaHeight;
};

struct ResultFileInfo {
    std::string dirPath;   // empty: the rover log's directory
    std::string fileName;  // empty: the rover log's stem
};

struct PostProcessingOptions {
    enum class FilterType : int32_t { Unknown = 0, Forward = 1, Backward = 2, Combined = 3 };

    // Signal-to-noise masks (dB-Hz) of the first and the second frequency.
    struct SnrMask {
        int32_t l1 = 0;
        int32_t l2 = 0;
    };

    struct AmbiguityResolution {
        enum class GpsAr : int32_t { Unknown = 0, Continuous = 1, FixAndHold = 2 };
        enum class GloAr : int32_t { Unknown = 0, On = 1, Off = 2, FixAndHold = 3 };
        enum class BdsAr : int32_t { Unknown = 0, On = 1, Off = 2 };

        GpsAr gpsAr = GpsAr::Unknown;
        GloAr gloAr = GloAr::Unknown;
        BdsAr bdsAr = BdsAr::Unknown;
    };

    FilterType filterType = FilterType::Unknown;
    double elevationMask = 0.0;  // degrees
    SnrMask snrMask;
    int32_t navSystems = 0;  // engine system bits (1 GPS, 2 SBAS, 4 GLONASS, ...)
    AmbiguityResolution ar;
};

struct SolutionOptions {
    enum class SolutionFormat : int32_t { Unknown = 0, Llh = 1, Xyz = 2, Enu = 3, Nmea = 4 };
    enum class TimeFormat : int32_t { Unknown = 0, GpstWeeksSecs = 1, Gpst = 2, Utc = 3, Jst = 4 };
    enum class LatLonFormat : int32_t { Unknown = 0, Degrees = 1, Dms = 2 };
    enum class StaticModeSolution : int32_t { Unknown = 0, All = 1, Single = 2 };
    enum class DebugTraceLvl : int32_t { Unknown = 0, Off = 1, Lvl1 = 2, Lvl2 = 3, Lvl3 = 4, Lvl4 = 5, Lvl5 = 6 };

    SolutionFormat solutionFmt = SolutionFormat::Unknown;
    TimeFormat timeFmt = TimeFormat::Unknown;
    LatLonFormat latLonFmt = LatLonFormat::Unknown;
    StaticModeSolution staticModeSol = StaticModeSolution::Unknown;
    DebugTraceLvl debugTraceLvl = DebugTraceLvl::Unknown;
};

struct AdditionalFiles {
    std::string antexFile;         // empty: none
    std::string timestampMrkFile;  // empty: no time-mark step
};

struct PostProcessingConfig {
    InputFiles inputFiles;
    BaseSettings baseSettings;
    RoverSettings roverSettings;
    ResultFileInfo resultFileInfo;
    LogCropOptions logCropOpts;
    PostProcessingOptions postProcOpts;
    SolutionOptions solutionOpts;
    AdditionalFiles additionalFiles;
};

}  // namespace post
}  // namespace daravowrapper
