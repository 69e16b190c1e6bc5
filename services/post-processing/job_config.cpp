/*
 * Converts a PostProcessingRequest into the plain job configuration and writes such configurations
 * as log text. Both directions rest on one table per wrapper enum: its list of names gives the
 * text for a number in the log, and its length bounds the numbers the request's enum fields may
 * carry. A number outside the table is not an error here; it becomes Unknown with a warning, and
 * the conversion goes on. The templates are defined in this source, so callers elsewhere depend on
 * the explicit instantiations below them.
 */
#include "services/post-processing/job_config.h"

#include <fmt/chrono.h>
#include <google/protobuf/timestamp.pb.h>
#include <spdlog/spdlog.h>

#include <array>
#include <ctime>
#include <limits>

#include "post_processing.pb.h"

namespace daravowrapper::post {
namespace {

using Request = vexalstudio::PostProcessingRequest;
using ProtoEnumDescriptor = google::protobuf::EnumDescriptor;

// What the log and the casts need to know of one wrapper enum: its full
// name, its enumerator names by number, and the protocol enum it mirrors
// (descriptor and the nesting prefix the generated code puts before the
// value names).
template <typename E>
struct EnumInfo;

// The position of a name in the list is its number, so the names must stand in numeric order from
// 0 without gaps. The array takes its size from the list, and toWrapperEnum takes its upper bound
// from the array: a name left off the end would turn a valid protocol value into Unknown.
#define VEXAL_ENUM_INFO(E, typeName, protoPrefix, protoDescriptor, ...)              \
    template <>                                                                      \
    struct EnumInfo<E> {                                                             \
        static constexpr std::string_view name = typeName;                          \
        static constexpr std::string_view prefix = protoPrefix;                     \
        static constexpr std::array<std::string_view, std::size({__VA_ARGS__})>     \
            enumerators{__VA_ARGS__};                                                \
        static const ProtoEnumDescriptor* descriptor() { return protoDescriptor(); } \
    }

using Sv = std::string_view;

// Four names for the numbers 0 to 3: number 2 prints as "XyzEcef", and 4 is already out of range.
VEXAL_ENUM_INFO(BaseSettings::PositioningOption, "daravowrapper::post::BaseSettings::PositioningOption",
                "PostProcessingRequest_BaseSettings_PositioningOption_",
                Request::BaseSettings::PositioningOption_descriptor, Sv("Unknown"), Sv("LatLonHgt"),
                Sv("XyzEcef"), Sv("RinexHeader"));
VEXAL_ENUM_INFO(RoverSettings::PositioningMode, "daravowrapper::post::RoverSettings::PositioningMode",
                "PostProcessingRequest_RoverSettings_PositioningMode_",
                Request::RoverSettings::PositioningMode_descriptor, Sv("Unknown"), Sv("Single"),
                Sv("Kinematic"), Sv("Static"));
VEXAL_ENUM_INFO(PostProcessingOptions::FilterType, "daravowrapper::post::PostProcessingOptions::FilterType",
                "PostProcessingRequest_PostProcessingOptions_FilterType_",
                Request::PostProcessingOptions::FilterType_descriptor, Sv("Unknown"), Sv("Forward"),
                Sv("Backward"), Sv("Combined"));
VEXAL_ENUM_INFO(PostProcessingOptions::AmbiguityResolution::GpsAr,
                "daravowrapper::post::PostProcessingOptions::AmbiguityResolution::GpsAr",
                "PostProcessingRequest_PostProcessingOptions_AmbiguityResolution_GpsAr_",
                Request::PostProcessingOptions::AmbiguityResolution::GpsAr_descriptor, Sv("Unknown"),
                Sv("Continuous"), Sv("FixAndHold"));
// The wrapper says GloAr where the protocol says GlonassAr; the prefix and the descriptor have to
// follow the protocol's spelling, the type name the wrapper's.
VEXAL_ENUM_INFO(PostProcessingOptions::AmbiguityResolution::GloAr,
                "daravowrapper::post::PostProcessingOptions::AmbiguityResolution::GloAr",
                "PostProcessingRequest_PostProcessingOptions_AmbiguityResolution_GlonassAr_",
                Request::PostProcessingOptions::AmbiguityResolution::GlonassAr_descriptor, Sv("Unknown"),
                Sv("On"), Sv("Off"), Sv("FixAndHold"));
// Off is number 2, not 0, so a field left at zero reads as Unknown and not as switched off.
VEXAL_ENUM_INFO(PostProcessingOptions::AmbiguityResolution::BdsAr,
                "daravowrapper::post::PostProcessingOptions::AmbiguityResolution::BdsAr",
                "PostProcessingRequest_PostProcessingOptions_AmbiguityResolution_BdsAr_",
                Request::PostProcessingOptions::AmbiguityResolution::BdsAr_descriptor, Sv("Unknown"), Sv("On"),
                Sv("Off"));
VEXAL_ENUM_INFO(SolutionOptions::SolutionFormat, "daravowrapper::post::SolutionOptions::SolutionFormat",
                "PostProcessingRequest_SolutionOptions_SolutionFormat_",
                Request::SolutionOptions::SolutionFormat_descriptor, Sv("Unknown"), Sv("Llh"), Sv("Xyz"),
                Sv("Enu"), Sv("Nmea"));
VEXAL_ENUM_INFO(SolutionOptions::TimeFormat, "daravowrapper::post::SolutionOptions::TimeFormat",
                "PostProcessingRequest_SolutionOptions_TimeFormat_",
                Request::SolutionOptions::TimeFormat_descriptor, Sv("Unknown"), Sv("GpstWeeksSecs"), Sv("Gpst"),
                Sv("Utc"), Sv("Jst"));
VEXAL_ENUM_INFO(SolutionOptions::LatLonFormat, "daravowrapper::post::SolutionOptions::LatLonFormat",
                "PostProcessingRequest_SolutionOptions_LatLonFormat_",
                Request::SolutionOptions::LatLonFormat_descriptor, Sv("Unknown"), Sv("Degrees"), Sv("Dms"));
VEXAL_ENUM_INFO(SolutionOptions::StaticModeSolution, "daravowrapper::post::SolutionOptions::StaticModeSolution",
                "PostProcessingRequest_SolutionOptions_StaticModeSolution_",
                Request::SolutionOptions::StaticModeSolution_descriptor, Sv("Unknown"), Sv("All"),
                Sv("Single"));
// The trace levels sit one above their digit, since Off takes number 1: number 2 is "Lvl1" and
// number 6 is "Lvl5".
VEXAL_ENUM_INFO(SolutionOptions::DebugTraceLvl, "daravowrapper::post::SolutionOptions::DebugTraceLvl",
                "PostProcessingRequest_SolutionOptions_DebugTraceLvl_",
                Request::SolutionOptions::DebugTraceLvl_descriptor, Sv("Unknown"), Sv("Off"), Sv("Lvl1"),
                Sv("Lvl2"), Sv("Lvl3"), Sv("Lvl4"), Sv("Lvl5"));

#undef VEXAL_ENUM_INFO

// "\"a\", \"b\"" for a list; "\"\"" for an empty one.
std::string quotedList(const std::vector<std::string>& items) {
    // The pair of quotes keeps an empty list visible in the log; it looks the same as a list
    // holding one empty string.
    if (items.empty()) return "\"\"";
    std::string text;
    for (const auto& item : items) {
        // Quotes are added even around an empty item, so the text is non-empty from the second
        // item on and the separator is not lost: an empty string and b give "", "b". Quotes inside
        // an item are not escaped.
        if (!text.empty()) text += ", ";
        text += '"';
        text += item;
        text += '"';
    }
    return text;
}

// UTC calendar text of the whole seconds of a nanosecond time; 0 is unset
// and prints as nothing.
std::string calendarText(int64_t nanoseconds) {
    if (nanoseconds == 0) return {};
    // The division drops the fraction of a second: 1700000000000000000 becomes 1700000000 and
    // prints as 2023-11-14 22:13:20. No time scale is converted, so the text shows the time in the
    // scale the value was stored in.
    const auto seconds = static_cast<std::time_t>(nanoseconds / 1000000000);
    return fmt::format("{:%Y-%m-%d %H:%M:%S}", fmt::gmtime(seconds));
}

}  // namespace

template <typename E>
std::string_view enumTypeName() {
    return EnumInfo<E>::name;
}

// The text of an enumerator by its number, or an empty view when the number has no name. The view
// points into the static table, so it stays valid after the call.
template <typename E>
std::string_view enumeratorName(E value) {
    const auto number = static_cast<int64_t>(value);
    const auto& names = EnumInfo<E>::enumerators;
    // The lower bound matters as well as the upper one: the enums have a signed underlying type,
    // and a negative number would become a huge index in the cast below.
    if (number < 0 || number >= static_cast<int64_t>(names.size())) return {};
    return names[static_cast<std::size_t>(number)];
}

std::string toLogText(const InputFiles& value) {
    return fmt::format("[daravowrapper::post::InputFiles = roverLogFile:\"{}\", baseLogFiles:({}), navFiles:({})]",
                       value.roverLogFile, quotedList(value.baseLogFiles), quotedList(value.navFiles));
}

// The doubled braces print as literal ones, so a position comes out as {1.5, 2.5, 3.5}. What the
// three numbers mean depends on posOpt, which is printed before them.
std::string toLogText(const BaseSettings& value) {
    return fmt::format("[daravowrapper::post::BaseSettings = posOpt:{}, receiverPos:{{{}, {}, {}}}, antennaHeight:{}]",
                       value.posOpt, value.receiverPos[0], value.receiverPos[1], value.receiverPos[2],
                       value.antennaHeight);
}

std::string toLogText(const RoverSettings& value) {
    return fmt::format("[daravowrapper::post::RoverSettings = posMode:{}, antennaHeight:{}]", value.posMode,
                       value.antennaHeight);
}

std::string toLogText(const ResultFileInfo& value) {
    return fmt::format("[daravowrapper::post::ResultFileInfo = dirPath:{}, fileName:{}]", value.dirPath,
                       value.fileName);
}

std::string toLogText(const PostProcessingOptions::SnrMask& value) {
    return fmt::format("[SnrMask = l1:{}, l2:{}]", value.l1, value.l2);
}

std::string toLogText(const PostProcessingOptions::AmbiguityResolution& value) {
    return fmt::format("[AmbiguityResolution = gpsAr:{}, gloAr:{}, bdsAr:{}]", value.gpsAr, value.gloAr,
                       value.bdsAr);
}

// The satellite systems print as the plain decimal sum of their bits: GPS and GLONASS together
// read 1 + 4 = 5. The nested masks and ambiguity settings go through fmt's {} and so need a
// formatter for their types.
std::string toLogText(const PostProcessingOptions& value) {
    return fmt::format(
        "[daravowrapper::post::PostProcessingOptions = filterType:{}, elevationMask:{}, snrMask:{}, navSystems:{}, "
        "ar:{}]",
        value.filterType, value.elevationMask, value.snrMask, value.navSystems, value.ar);
}

std::string toLogText(const SolutionOptions& value) {
    return fmt::format(
        "[daravowrapper::post::SolutionOptions = solutionFmt:{}, timeFmt:{}, latLonFmt:{}, staticModeSol:{}, "
        "debugTraceLvl:{}]",
        value.solutionFmt, value.timeFmt, value.latLonFmt, value.staticModeSol, value.debugTraceLvl);
}

std::string toLogText(const AdditionalFiles& value) {
    return fmt::format("[daravowrapper::post::AdditionalFiles = antexFile:{}, timestampMrkFile:{}]",
                       value.antexFile, value.timestampMrkFile);
}

// Joins the texts of the nested records into one line, in the order the members are declared. A
// member added to the configuration appears in the log after being added both to the format string
// and, at the same place, to the arguments.
std::string toLogText(const PostProcessingConfig& value) {
    return fmt::format(
        "[daravowrapper::post::PostProcessingConfig = inputFiles:{}, baseSettings:{}, roverSettings:{}, "
        "resultFileInfo:\"{}\", logCropOpts:{}, postProcOpts:{}, solutionOpts:{}, additionalFiles:{}]",
        value.inputFiles, value.baseSettings, value.roverSettings, value.resultFileInfo, value.logCropOpts,
        value.postProcOpts, value.solutionOpts, value.additionalFiles);
}

// Emits the two name functions for one enum. An enum with a table but no line here still compiles,
// yet a use of its names from another source file fails to link.
#define VEXAL_INSTANTIATE_ENUM_NAMES(E)         \
    template std::string_view enumTypeName<E>(); \
    template std::string_view enumeratorName<E>(E)

VEXAL_INSTANTIATE_ENUM_NAMES(BaseSettings::PositioningOption);
VEXAL_INSTANTIATE_ENUM_NAMES(RoverSettings::PositioningMode);
VEXAL_INSTANTIATE_ENUM_NAMES(PostProcessingOptions::FilterType);
VEXAL_INSTANTIATE_ENUM_NAMES(PostProcessingOptions::AmbiguityResolution::GpsAr);
VEXAL_INSTANTIATE_ENUM_NAMES(PostProcessingOptions::AmbiguityResolution::GloAr);
VEXAL_INSTANTIATE_ENUM_NAMES(PostProcessingOptions::AmbiguityResolution::BdsAr);
VEXAL_INSTANTIATE_ENUM_NAMES(SolutionOptions::SolutionFormat);
VEXAL_INSTANTIATE_ENUM_NAMES(SolutionOptions::TimeFormat);
VEXAL_INSTANTIATE_ENUM_NAMES(SolutionOptions::LatLonFormat);
VEXAL_INSTANTIATE_ENUM_NAMES(SolutionOptions::StaticModeSolution);
VEXAL_INSTANTIATE_ENUM_NAMES(SolutionOptions::DebugTraceLvl);

#undef VEXAL_INSTANTIATE_ENUM_NAMES

}  // namespace daravowrapper::post

namespace daravowrapper {

// This overload and the two after it stand in the outer namespace because their types do, which
// lets argument-dependent lookup find them from there.
std::string toLogText(const AntennaParams& value) {
    return fmt::format("[daravowrapper::AntennaParams = type:{}, height:{}]", value.type, value.height);
}

// An unset time leaves its parentheses empty, as in startTime:(), which tells it apart from a real
// date.
std::string toLogText(const LogCropOptions& value) {
    return fmt::format("[daravowrapper::LogCropOptions = startTime:({}), endTime:({}), timeInterval:{}]",
                       post::calendarText(value.startTime), post::calendarText(value.endTime),
                       value.timeInterval);
}

std::string toLogText(const SolutionFiles& value) {
    return fmt::format("[daravowrapper::SolutionFiles = solutionFile:{}, eventsFile:{}]", value.solutionFile,
                       value.eventsFile);
}

}  // namespace daravowrapper

namespace services::post {

using namespace daravowrapper::post;

// Turns a protocol number into the wrapper enumerator with the same number. The cast is allowed
// from 1 up to the last name in the table; 0 and numbers beyond it give Unknown and a warning. For
// PositioningMode, with four names, 3 becomes Static and 4 becomes Unknown.
template <typename E>
E toWrapperEnum(int value) {
    using Info = EnumInfo<E>;
    if (value >= 1 && value < static_cast<int>(Info::enumerators.size())) return static_cast<E>(value);

    // Stays empty when the protocol has no value with this number, so the warning then shows ''. A
    // number the protocol knows but the wrapper table does not is logged under its full generated
    // name.
    std::string protoName;
    if (const auto* enumValue = Info::descriptor()->FindValueByNumber(value)) {
        protoName = std::string(Info::prefix) + enumValue->name();
    }
    spdlog::warn("Protobuf value '{}' is casted to '{}::{}'", protoName, Info::name, Info::enumerators[0]);
    return E::Unknown;
}

// Callers in other source files link against these instantiations, so a further enum needs a line
// here as well as its table.
#define VEXAL_INSTANTIATE_TO_WRAPPER(E) template E toWrapperEnum<E>(int)
VEXAL_INSTANTIATE_TO_WRAPPER(BaseSettings::PositioningOption);
VEXAL_INSTANTIATE_TO_WRAPPER(RoverSettings::PositioningMode);
VEXAL_INSTANTIATE_TO_WRAPPER(PostProcessingOptions::FilterType);
VEXAL_INSTANTIATE_TO_WRAPPER(PostProcessingOptions::AmbiguityResolution::GpsAr);
VEXAL_INSTANTIATE_TO_WRAPPER(PostProcessingOptions::AmbiguityResolution::GloAr);
VEXAL_INSTANTIATE_TO_WRAPPER(PostProcessingOptions::AmbiguityResolution::BdsAr);
VEXAL_INSTANTIATE_TO_WRAPPER(SolutionOptions::SolutionFormat);
VEXAL_INSTANTIATE_TO_WRAPPER(SolutionOptions::TimeFormat);
VEXAL_INSTANTIATE_TO_WRAPPER(SolutionOptions::LatLonFormat);
VEXAL_INSTANTIATE_TO_WRAPPER(SolutionOptions::StaticModeSolution);
VEXAL_INSTANTIATE_TO_WRAPPER(SolutionOptions::DebugTraceLvl);
#undef VEXAL_INSTANTIATE_TO_WRAPPER

// Counts whole seconds and drops the time stamp's nanos field: 1.5 s gives 1000000000. A time
// stamp left out of the request has zero seconds and gives 0, the value for unset; the first
// second of 1970 therefore also reads as unset.
int64_t toNanoseconds(const google::protobuf::Timestamp& timestamp) {
    // Saturated: a time stamp of more than about 292 years from 1970 has no
    // nanosecond count in 64 bits.
    constexpr int64_t kNsPerS = 1000000000;
    // 9223372036 s, the largest whole number of seconds whose product with kNsPerS still fits. The
    // range is tested before multiplying because signed overflow is undefined behaviour.
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max() / kNsPerS;
    const int64_t seconds = timestamp.seconds();
    if (seconds > kMax) return std::numeric_limits<int64_t>::max();
    if (seconds < -kMax) return std::numeric_limits<int64_t>::min();
    return seconds * kNsPerS;
}

// Copies the request field by field and checks no values apart from the enum numbers. Protobuf
// reads a sub-message that was not sent as its defaults, so its strings come out empty, its
// numbers zero and its enums Unknown, with a warning for each such enum.
PostProcessingConfig toPostProcessingConfig(const vexalstudio::PostProcessingRequest& request) {
    PostProcessingConfig config;

    const auto& inputs = request.input_files();
    config.inputFiles.roverLogFile = inputs.rover_log_file();
    // The whole lists are taken over in request order; an empty list stays empty and is left to
    // the later steps.
    config.inputFiles.baseLogFiles.assign(inputs.base_log_files().begin(), inputs.base_log_files().end());
    config.inputFiles.navFiles.assign(inputs.navigation_files().begin(), inputs.navigation_files().end());

    // The casts (and so their warnings) in member order.
    const auto& base = request.base_settings();
    config.baseSettings.posOpt = toWrapperEnum<BaseSettings::PositioningOption>(base.pos_opt());
    // The axes keep their order and units. They are degrees and metres or metres throughout,
    // depending on posOpt, and are not converted here.
    config.baseSettings.receiverPos = {base.receiver_pos().axis_1(), base.receiver_pos().axis_2(),
                                       base.receiver_pos().axis_3()};
    config.baseSettings.antennaHeight = {base.ant_params().type(), base.ant_params().height()};

    const auto& rover = request.rover_settings();
    config.roverSettings.posMode = toWrapperEnum<RoverSettings::PositioningMode>(rover.pos_mode());
    config.roverSettings.antennaHeight = {rover.ant_params().type(), rover.ant_params().height()};

    config.resultFileInfo.dirPath = request.result_file_info().dir_path();
    config.resultFileInfo.fileName = request.result_file_info().file_name();

    const auto& crop = request.crop_options();
    // Both ends go through the same saturating conversion, so an extreme time becomes the nearest
    // 64-bit limit instead of wrapping round to the other side of the window.
    config.logCropOpts.startTime = toNanoseconds(crop.start_time());
    config.logCropOpts.endTime = toNanoseconds(crop.end_time());
    config.logCropOpts.timeInterval = crop.time_interval();

    const auto& proc = request.pos_proc_opts();
    config.postProcOpts.filterType = toWrapperEnum<PostProcessingOptions::FilterType>(proc.filter_type());
    config.postProcOpts.elevationMask = proc.elevation_mask();
    config.postProcOpts.snrMask = {proc.snr_mask().l1(), proc.snr_mask().l2()};
    // The bits are taken over unmasked; baseTooFarFromItsFile narrows them to the low seven for
    // its own solution.
    config.postProcOpts.navSystems = proc.nav_systems();
    using Ar = PostProcessingOptions::AmbiguityResolution;
    config.postProcOpts.ar.gpsAr = toWrapperEnum<Ar::GpsAr>(proc.ambiguity_res().gps_ar());
    config.postProcOpts.ar.gloAr = toWrapperEnum<Ar::GloAr>(proc.ambiguity_res().glonass_ar());
    config.postProcOpts.ar.bdsAr = toWrapperEnum<Ar::BdsAr>(proc.ambiguity_res().bds_ar());

    const auto& sol = request.solution_opts();
    config.solutionOpts.solutionFmt = toWrapperEnum<SolutionOptions::SolutionFormat>(sol.sol_format());
    config.solutionOpts.timeFmt = toWrapperEnum<SolutionOptions::TimeFormat>(sol.time_format());
    config.solutionOpts.latLonFmt = toWrapperEnum<SolutionOptions::LatLonFormat>(sol.lat_lon_format());
    config.solutionOpts.staticModeSol = toWrapperEnum<SolutionOptions::StaticModeSolution>(sol.static_mode_sol());
    config.solutionOpts.debugTraceLvl = toWrapperEnum<SolutionOptions::DebugTraceLvl>(sol.debug_trace_lvl());

    // Paths are copied as sent. An empty one keeps its meaning of no antenna file or no time-mark
    // step, so nothing is substituted here.
    config.additionalFiles.antexFile = request.additional_files().antex_file();
    config.additionalFiles.timestampMrkFile = request.additional_files().timestamp_mrk_file();
    return config;
}

}  // namespace services::post
