// Job configuration of the post-processing service: the translation of a
// PostProcessingRequest into the plain job records (shared with the desktop
// program in services/job_records), and the one-line log text of every
// record (through fmt: fmt::format("{}", config)).
//
// A received enum number the protocol does not define becomes Unknown (with
// a warning in the log).
#pragma once

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "services/job_records/post_processing_config.h"
#include "services/results/result.h"  // daravowrapper::Status, daravowrapper::Result

namespace vexalstudio {
class PostProcessingRequest;
}
namespace google::protobuf {
class Timestamp;
}

namespace daravowrapper {
namespace post {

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
