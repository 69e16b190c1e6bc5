// Job configuration of the post-processing service: the plain value types a
// PostProcessingRequest is converted into before the job runner and the
// engine option mapping see it, the job's result value, and the one-line log
// text of every type (through fmt: fmt::format("{}", config)).
//
// Every wrapper enum has Unknown = 0 followed by the protocol's values under
// the protocol's numbers; a received number the protocol does not define
// becomes Unknown (with a warning in the log).
#pragma once

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "services/results/result.h"  // daravowrapper::Status, daravowrapper::Result

namespace vexalstudio {
class PostProcessingRequest;
}
namespace google::protobuf {
class Timestamp;
}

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

// Names of the wrapper enums and their enumerators, as the log and the error
// texts spell them: enumTypeName gives e.g.
// "daravowrapper::post::SolutionOptions::TimeFormat", enumeratorName the
// enumerator ("Unknown", "Llh", "Lvl3", ...) or an empty text for a number
// the enum does not have.
template <typename E>
std::string_view enumTypeName();
template <typename E>
std::string_view enumeratorName(E value);

// Log texts of the types above ("[daravowrapper::post::... = ...]").
std::string toLogText(const InputFiles& value);
std::string toLogText(const BaseSettings& value);
std::string toLogText(const RoverSettings& value);
std::string toLogText(const ResultFileInfo& value);
std::string toLogText(const PostProcessingOptions::SnrMask& value);
std::string toLogText(const PostProcessingOptions::AmbiguityResolution& value);
std::string toLogText(const PostProcessingOptions& value);
std::string toLogText(const SolutionOptions& value);
std::string toLogText(const AdditionalFiles& value);
// Throws fmt::format_error ("time_t value out of range") when a crop time
// is outside the calendar conversion.
std::string toLogText(const PostProcessingConfig& value);

}  // namespace post

std::string toLogText(const AntennaParams& value);
// Throws fmt::format_error ("time_t value out of range") when a time is
// outside the calendar conversion.
std::string toLogText(const LogCropOptions& value);
std::string toLogText(const SolutionFiles& value);

}  // namespace daravowrapper

namespace services::post {

// The job configuration of a request. Never fails: absent sub-messages read
// as their defaults; enum numbers outside the protocol become Unknown with a
// warning "Protobuf value '{}' is casted to '{}::{}'" (logged in member
// order).
daravowrapper::post::PostProcessingConfig toPostProcessingConfig(const vexalstudio::PostProcessingRequest& request);

// A protocol enum number as the wrapper enum E of the same numbers; any
// number E does not define (0 included) gives Unknown and logs the warning.
template <typename E>
E toWrapperEnum(int value);

// Whole seconds of a protocol time stamp as nanoseconds (the nanos part is
// dropped).
int64_t toNanoseconds(const google::protobuf::Timestamp& timestamp);

}  // namespace services::post

// fmt formatters: every type prints its log text, every wrapper enum its
// enumerator name.
namespace daravowrapper::post::detail {
template <typename T>
struct LogTextFormatter : fmt::formatter<fmt::string_view> {
    template <typename FormatContext>
    auto format(const T& value, FormatContext& ctx) const -> decltype(ctx.out()) {
        using daravowrapper::toLogText;
        using daravowrapper::post::toLogText;
        const std::string text = toLogText(value);
        return fmt::formatter<fmt::string_view>::format(fmt::string_view(text), ctx);
    }
};
template <typename E>
struct EnumFormatter : fmt::formatter<fmt::string_view> {
    template <typename FormatContext>
    auto format(E value, FormatContext& ctx) const -> decltype(ctx.out()) {
        const std::string_view name = daravowrapper::post::enumeratorName(value);
        return fmt::formatter<fmt::string_view>::format(fmt::string_view(name.data(), name.size()), ctx);
    }
};
}  // namespace daravowrapper::post::detail

#define VEXAL_POST_LOG_TEXT_FORMATTER(T) \
    template <>                          \
    struct fmt::formatter<T> : daravowrapper::post::detail::LogTextFormatter<T> {}
#define VEXAL_POST_ENUM_FORMATTER(E) \
    template <>                      \
    struct fmt::formatter<E> : daravowrapper::post::detail::EnumFormatter<E> {}

VEXAL_POST_LOG_TEXT_FORMATTER(daravowrapper::AntennaParams);
VEXAL_POST_LOG_TEXT_FORMATTER(daravowrapper::LogCropOptions);
VEXAL_POST_LOG_TEXT_FORMATTER(daravowrapper::SolutionFiles);
VEXAL_POST_LOG_TEXT_FORMATTER(daravowrapper::post::InputFiles);
VEXAL_POST_LOG_TEXT_FORMATTER(daravowrapper::post::BaseSettings);
VEXAL_POST_LOG_TEXT_FORMATTER(daravowrapper::post::RoverSettings);
VEXAL_POST_LOG_TEXT_FORMATTER(daravowrapper::post::ResultFileInfo);
VEXAL_POST_LOG_TEXT_FORMATTER(daravowrapper::post::PostProcessingOptions::SnrMask);
VEXAL_POST_LOG_TEXT_FORMATTER(daravowrapper::post::PostProcessingOptions::AmbiguityResolution);
VEXAL_POST_LOG_TEXT_FORMATTER(daravowrapper::post::PostProcessingOptions);
VEXAL_POST_LOG_TEXT_FORMATTER(daravowrapper::post::SolutionOptions);
VEXAL_POST_LOG_TEXT_FORMATTER(daravowrapper::post::AdditionalFiles);
VEXAL_POST_LOG_TEXT_FORMATTER(daravowrapper::post::PostProcessingConfig);

VEXAL_POST_ENUM_FORMATTER(daravowrapper::post::BaseSettings::PositioningOption);
VEXAL_POST_ENUM_FORMATTER(daravowrapper::post::RoverSettings::PositioningMode);
VEXAL_POST_ENUM_FORMATTER(daravowrapper::post::PostProcessingOptions::FilterType);
VEXAL_POST_ENUM_FORMATTER(daravowrapper::post::PostProcessingOptions::AmbiguityResolution::GpsAr);
VEXAL_POST_ENUM_FORMATTER(daravowrapper::post::PostProcessingOptions::AmbiguityResolution::GloAr);
VEXAL_POST_ENUM_FORMATTER(daravowrapper::post::PostProcessingOptions::AmbiguityResolution::BdsAr);
VEXAL_POST_ENUM_FORMATTER(daravowrapper::post::SolutionOptions::SolutionFormat);
VEXAL_POST_ENUM_FORMATTER(daravowrapper::post::SolutionOptions::TimeFormat);
VEXAL_POST_ENUM_FORMATTER(daravowrapper::post::SolutionOptions::LatLonFormat);
VEXAL_POST_ENUM_FORMATTER(daravowrapper::post::SolutionOptions::StaticModeSolution);
VEXAL_POST_ENUM_FORMATTER(daravowrapper::post::SolutionOptions::DebugTraceLvl);

#undef VEXAL_POST_LOG_TEXT_FORMATTER
#undef VEXAL_POST_ENUM_FORMATTER
