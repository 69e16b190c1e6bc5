// Conversion of a PostProcessingRequest into the job configuration, the
// casts of the protocol enums and the log texts of the job types.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "post_processing.pb.h"
#include "services/post-processing/job_config.h"

namespace {

using daravowrapper::post::PostProcessingConfig;
using Request = vexalstudio::PostProcessingRequest;
namespace dp = daravowrapper::post;

// Collects what is logged through the default logger while it lives, one
// message per line, without decoration.
class LogCapture {
public:
    // Swaps the process-wide default logger for one that writes into m_stream, so code that logs
    // through spdlog's free functions is captured without knowing about it. The old logger is
    // saved first, in the initializer list, because after set_default_logger it could no longer be
    // fetched. An instance must exist before the call whose messages a test wants to see.
    LogCapture() : m_previous(spdlog::default_logger()) {
        auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(m_stream);
        auto logger = std::make_shared<spdlog::logger>("capture", sink);
        // Each message becomes the level name, a bar and the text, such as "warning|Protobuf value
        // ...", so a test checks the severity together with the wording. There is no time stamp
        // that would change from run to run.
        logger->set_pattern("%l|%v");
        // With the lowest level enabled, even a trace message shows up, which makes an empty
        // capture mean that nothing at all was logged.
        logger->set_level(spdlog::level::trace);
        spdlog::set_default_logger(logger);
    }
    // The sink refers to m_stream, which is destroyed right after this body. Putting the old
    // logger back here keeps later log calls from writing into a dead stream.
    ~LogCapture() { spdlog::set_default_logger(m_previous); }
    // A copy would restore the previous logger a second time, and the installed sink would still
    // write to the stream of the first object.
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Splits everything captured so far and leaves the stream untouched, so a second call returns
    // the earlier lines again plus the new ones. A message that contained a line break would count
    // as two entries.
    std::vector<std::string> lines() const {
        std::vector<std::string> result;
        std::istringstream in(m_stream.str());
        // The line end after the last message does not produce an extra empty entry, and an empty
        // stream gives an empty vector.
        for (std::string line; std::getline(in, line);) result.push_back(line);
        return result;
    }

private:
    // Shared ownership keeps the replaced logger alive while nothing else may be holding it.
    std::shared_ptr<spdlog::logger> m_previous;
    // The sink keeps a reference to this stream, not a copy, so the stream has to live as long as
    // the capturing logger is the default one.
    std::ostringstream m_stream;
};

// Builds a request in which every enum has a known value other than its UNKNOWN one, so converting
// it logs no warning. Related fields get different values, for example the two antenna types and
// heights, so that mixing up base and rover would be noticed. Two tests spell out these values,
// one field by field and one as log text, so a change here has to be made in both.
Request fullRequest() {
    Request request;
    // The mutable_ accessors create the sub-message on first use and return a pointer into the
    // request, which stays the owner, so none of these pointers is deleted.
    auto* inputs = request.mutable_input_files();
    inputs->set_rover_log_file("/data/rover.obs");
    inputs->add_base_log_files("/data/base1.obs");
    inputs->add_base_log_files("/data/base2.obs");
    inputs->add_navigation_files("/data/nav.n");
    auto* base = request.mutable_base_settings();
    base->set_pos_opt(Request::BaseSettings::XYZ_ECEF);
    // The fractions .5, .25 and .125 are exact in binary, so the coordinates compare exactly and
    // print with the same digits.
    base->mutable_receiver_pos()->set_axis_1(-1641900.5);
    base->mutable_receiver_pos()->set_axis_2(-3664874.25);
    base->mutable_receiver_pos()->set_axis_3(4939969.125);
    // The run of spaces inside the type is part of the value; the tests expect it unchanged in the
    // configuration and in the log text.
    base->mutable_ant_params()->set_type("TRMR8_GNSS      NONE");
    base->mutable_ant_params()->set_height(1.771);
    auto* rover = request.mutable_rover_settings();
    rover->set_pos_mode(Request::RoverSettings::STATIC);
    rover->mutable_ant_params()->set_type("LEIAX1202GG");
    rover->mutable_ant_params()->set_height(1.289);
    request.mutable_result_file_info()->set_dir_path("/results");
    request.mutable_result_file_info()->set_file_name("job");
    auto* crop = request.mutable_crop_options();
    crop->mutable_start_time()->set_seconds(1700000000);
    // This half second is set so that the conversion test can show it being dropped from the start
    // time.
    crop->mutable_start_time()->set_nanos(500000000);
    crop->mutable_end_time()->set_seconds(1700003600);
    crop->set_time_interval(5.0);
    auto* proc = request.mutable_pos_proc_opts();
    proc->set_filter_type(Request::PostProcessingOptions::COMBINED);
    proc->set_elevation_mask(12.5);
    proc->mutable_snr_mask()->set_l1(30);
    proc->mutable_snr_mask()->set_l2(28);
    // Passed on as a plain number, not cast to an enum: an empty request gives 0 here without a
    // warning.
    proc->set_nav_systems(13);
    proc->mutable_ambiguity_res()->set_gps_ar(Request::PostProcessingOptions::AmbiguityResolution::CONTINUOUS);
    proc->mutable_ambiguity_res()->set_glonass_ar(Request::PostProcessingOptions::AmbiguityResolution::GLO_OFF);
    proc->mutable_ambiguity_res()->set_bds_ar(Request::PostProcessingOptions::AmbiguityResolution::BDS_ON);
    auto* sol = request.mutable_solution_opts();
    sol->set_sol_format(Request::SolutionOptions::ENU);
    sol->set_time_format(Request::SolutionOptions::UTC);
    sol->set_lat_lon_format(Request::SolutionOptions::DMS);
    sol->set_static_mode_sol(Request::SolutionOptions::SINGLE);
    sol->set_debug_trace_lvl(Request::SolutionOptions::LVL5);
    request.mutable_additional_files()->set_antex_file("/data/igs.atx");
    request.mutable_additional_files()->set_timestamp_mrk_file("/data/marks.MRK");
    return request;
}

TEST(JobConfigTest, ConvertsEveryMemberOfAFullRequestWithoutWarnings) {
    LogCapture log;
    const PostProcessingConfig config = services::post::toPostProcessingConfig(fullRequest());

    // One UNKNOWN or unmapped enum value in the request would add a line here.
    EXPECT_THAT(log.lines(), ::testing::IsEmpty());
    EXPECT_EQ(config.inputFiles.roverLogFile, "/data/rover.obs");
    EXPECT_THAT(config.inputFiles.baseLogFiles, ::testing::ElementsAre("/data/base1.obs", "/data/base2.obs"));
    EXPECT_THAT(config.inputFiles.navFiles, ::testing::ElementsAre("/data/nav.n"));
    EXPECT_EQ(config.baseSettings.posOpt, dp::BaseSettings::PositioningOption::XyzEcef);
    // axis_1, axis_2 and axis_3 must arrive in this order as elements 0, 1 and 2.
    EXPECT_THAT(config.baseSettings.receiverPos, ::testing::ElementsAre(-1641900.5, -3664874.25, 4939969.125));
    EXPECT_EQ(config.baseSettings.antennaHeight.type, "TRMR8_GNSS      NONE");
    // Exact equality on a fraction is fine because the value is only handed over, never calculated
    // with.
    EXPECT_EQ(config.baseSettings.antennaHeight.height, 1.771);
    EXPECT_EQ(config.roverSettings.posMode, dp::RoverSettings::PositioningMode::Static);
    EXPECT_EQ(config.roverSettings.antennaHeight.type, "LEIAX1202GG");
    EXPECT_EQ(config.roverSettings.antennaHeight.height, 1.289);
    EXPECT_EQ(config.resultFileInfo.dirPath, "/results");
    EXPECT_EQ(config.resultFileInfo.fileName, "job");
    // Only whole seconds count: the half second of the start is dropped.
    EXPECT_EQ(config.logCropOpts.startTime, 1700000000LL * 1000000000LL);
    // One hour after the start. The product, about 1.7e18, fits a signed 64-bit integer, whose
    // limit is about 9.2e18; the LL suffixes keep the multiplication in 64 bits.
    EXPECT_EQ(config.logCropOpts.endTime, 1700003600LL * 1000000000LL);
    EXPECT_EQ(config.logCropOpts.timeInterval, 5.0);
    EXPECT_EQ(config.postProcOpts.filterType, dp::PostProcessingOptions::FilterType::Combined);
    EXPECT_EQ(config.postProcOpts.elevationMask, 12.5);
    EXPECT_EQ(config.postProcOpts.snrMask.l1, 30);
    EXPECT_EQ(config.postProcOpts.snrMask.l2, 28);
    EXPECT_EQ(config.postProcOpts.navSystems, 13);
    EXPECT_EQ(config.postProcOpts.ar.gpsAr, dp::PostProcessingOptions::AmbiguityResolution::GpsAr::Continuous);
    EXPECT_EQ(config.postProcOpts.ar.gloAr, dp::PostProcessingOptions::AmbiguityResolution::GloAr::Off);
    EXPECT_EQ(config.postProcOpts.ar.bdsAr, dp::PostProcessingOptions::AmbiguityResolution::BdsAr::On);
    EXPECT_EQ(config.solutionOpts.solutionFmt, dp::SolutionOptions::SolutionFormat::Enu);
    EXPECT_EQ(config.solutionOpts.timeFmt, dp::SolutionOptions::TimeFormat::Utc);
    EXPECT_EQ(config.solutionOpts.latLonFmt, dp::SolutionOptions::LatLonFormat::Dms);
    EXPECT_EQ(config.solutionOpts.staticModeSol, dp::SolutionOptions::StaticModeSolution::Single);
    EXPECT_EQ(config.solutionOpts.debugTraceLvl, dp::SolutionOptions::DebugTraceLvl::Lvl5);
    EXPECT_EQ(config.additionalFiles.antexFile, "/data/igs.atx");
    EXPECT_EQ(config.additionalFiles.timestampMrkFile, "/data/marks.MRK");
}

// Unset protobuf fields read as their defaults, so each enum arrives as its UNKNOWN value and is
// reported once: one for the base, one for the rover, one filter type, three for ambiguity
// resolution and five solution options make eleven.
TEST(JobConfigTest, EmptyRequestGivesDefaultsAndElevenWarningsInMemberOrder) {
    LogCapture log;
    const PostProcessingConfig config = services::post::toPostProcessingConfig(Request{});

    EXPECT_TRUE(config.inputFiles.roverLogFile.empty());
    EXPECT_TRUE(config.inputFiles.baseLogFiles.empty());
    EXPECT_EQ(config.roverSettings.posMode, dp::RoverSettings::PositioningMode::Unknown);
    // An unset timestamp reads as zero seconds and becomes 0 nanoseconds.
    EXPECT_EQ(config.logCropOpts.startTime, 0);
    EXPECT_EQ(config.postProcOpts.navSystems, 0);
    EXPECT_EQ(config.solutionOpts.debugTraceLvl, dp::SolutionOptions::DebugTraceLvl::Unknown);

    const std::string p = "warning|Protobuf value 'PostProcessingRequest_";
    // ElementsAre fixes the number and the order of the warnings, so converting members in another
    // order fails here. Each text joins the protobuf enumerator name with the qualified wrapper
    // name; the two can differ, as in GlonassAr and GloAr, and renaming either side changes the
    // message.
    EXPECT_THAT(
        log.lines(),
        ::testing::ElementsAre(
            p + "BaseSettings_PositioningOption_UNKNOWN_POSITIONING_OPTION' is casted to "
                "'daravowrapper::post::BaseSettings::PositioningOption::Unknown'",
            p + "RoverSettings_PositioningMode_UNKNOWN_POSITIONING_MODE' is casted to "
                "'daravowrapper::post::RoverSettings::PositioningMode::Unknown'",
            p + "PostProcessingOptions_FilterType_UNKNOWN_FILTER_TYPE' is casted to "
                "'daravowrapper::post::PostProcessingOptions::FilterType::Unknown'",
            p + "PostProcessingOptions_AmbiguityResolution_GpsAr_UNKNOWN_GPS_AR' is casted to "
                "'daravowrapper::post::PostProcessingOptions::AmbiguityResolution::GpsAr::Unknown'",
            p + "PostProcessingOptions_AmbiguityResolution_GlonassAr_UNKNOWN_GLO_AR' is casted to "
                "'daravowrapper::post::PostProcessingOptions::AmbiguityResolution::GloAr::Unknown'",
            p + "PostProcessingOptions_AmbiguityResolution_BdsAr_UNKNOWN_BDS_AR' is casted to "
                "'daravowrapper::post::PostProcessingOptions::AmbiguityResolution::BdsAr::Unknown'",
            p + "SolutionOptions_SolutionFormat_UNKNOWN_SOLUTION_FORMAT' is casted to "
                "'daravowrapper::post::SolutionOptions::SolutionFormat::Unknown'",
            p + "SolutionOptions_TimeFormat_UNKNOWN_FORMAT_TYPE' is casted to "
                "'daravowrapper::post::SolutionOptions::TimeFormat::Unknown'",
            p + "SolutionOptions_LatLonFormat_UNKNOWN_LAT_LON_FORMAT' is casted to "
                "'daravowrapper::post::SolutionOptions::LatLonFormat::Unknown'",
            p + "SolutionOptions_StaticModeSolution_UNKNOWN_STATIC_MODE_SOLUTION' is casted to "
                "'daravowrapper::post::SolutionOptions::StaticModeSolution::Unknown'",
            p + "SolutionOptions_DebugTraceLvl_UNKNOWN_DEBUG_TRACE_LVL' is casted to "
                "'daravowrapper::post::SolutionOptions::DebugTraceLvl::Unknown'"));
}

// Numbers are carried over unchanged when the wrapper enum has them; others become Unknown with
// one warning, without an exception.
TEST(JobConfigTest, CastKeepsProtocolNumbersAndTurnsOthersIntoUnknown) {
    using dp::SolutionOptions;
    using services::post::toWrapperEnum;
    // One input number with the enumerator and the log line it must give.
    struct Case {
        int value;
        SolutionOptions::TimeFormat expected;
        const char* warning;  // null: none
    };
    // 1 and 4 are valid, 5 is the first number after Jst, 7 lies further out and -1 lies below the
    // range. For these bad numbers the quoted protobuf name is empty, unlike the warnings of an
    // empty request.
    const Case cases[] = {
        {1, SolutionOptions::TimeFormat::GpstWeeksSecs, nullptr},
        {4, SolutionOptions::TimeFormat::Jst, nullptr},
        {5, SolutionOptions::TimeFormat::Unknown,
         "warning|Protobuf value '' is casted to 'daravowrapper::post::SolutionOptions::TimeFormat::Unknown'"},
        {7, SolutionOptions::TimeFormat::Unknown,
         "warning|Protobuf value '' is casted to 'daravowrapper::post::SolutionOptions::TimeFormat::Unknown'"},
        {-1, SolutionOptions::TimeFormat::Unknown,
         "warning|Protobuf value '' is casted to 'daravowrapper::post::SolutionOptions::TimeFormat::Unknown'"},
    };
    for (const auto& c : cases) {
        // Adds the tested number to a failure message, since all cases share the same assertions.
        SCOPED_TRACE(c.value);
        // A new capture per case; a shared one would still hold the warnings of earlier cases.
        LogCapture log;
        EXPECT_EQ(toWrapperEnum<SolutionOptions::TimeFormat>(c.value), c.expected);
        if (c.warning)
            EXPECT_THAT(log.lines(), ::testing::ElementsAre(c.warning));
        else
            EXPECT_THAT(log.lines(), ::testing::IsEmpty());
    }

    // The highest number of the longest enum converts without a warning.
    LogCapture log;
    // Name and number are one apart here: Lvl5 has the number 6, so 7 is the first value out of
    // range.
    EXPECT_EQ(toWrapperEnum<SolutionOptions::DebugTraceLvl>(6), SolutionOptions::DebugTraceLvl::Lvl5);
    EXPECT_EQ(toWrapperEnum<SolutionOptions::DebugTraceLvl>(7), SolutionOptions::DebugTraceLvl::Unknown);
    // The single line comes from 7; a warning for 6 as well would make it two.
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST(JobConfigTest, TimestampKeepsWholeSecondsOnly) {
    google::protobuf::Timestamp t;
    t.set_seconds(1);
    t.set_nanos(500000000);
    EXPECT_EQ(services::post::toNanoseconds(t), 1000000000);
    // Timestamp nanos count forward even before 1970, so -2 s plus 999999999 ns is -1.000000001 s.
    // Using the seconds alone gives -2 s, which rounds down and not towards zero.
    t.set_seconds(-2);
    t.set_nanos(999999999);
    EXPECT_EQ(services::post::toNanoseconds(t), -2000000000);
    // Beyond the 64-bit nanosecond range the value saturates instead of
    // wrapping round.
    t.set_seconds(253402300799);  // 9999-12-31 23:59:59
    t.set_nanos(0);
    // 253402300799 s would be about 2.5e20 ns, far above the 64-bit maximum of about 9.2e18, so
    // the result is held at that maximum.
    EXPECT_EQ(services::post::toNanoseconds(t), std::numeric_limits<int64_t>::max());
}

TEST(JobConfigTest, LogTextOfAFullConfiguration) {
    const PostProcessingConfig config = services::post::toPostProcessingConfig(fullRequest());
    // 1700000000 s is 2023-11-14 22:13:20 UTC (python3 datetime).
    EXPECT_EQ(fmt::format("{}", config),
              "[daravowrapper::post::PostProcessingConfig = "
              "inputFiles:[daravowrapper::post::InputFiles = roverLogFile:\"/data/rover.obs\", "
              "baseLogFiles:(\"/data/base1.obs\", \"/data/base2.obs\"), navFiles:(\"/data/nav.n\")], "
              "baseSettings:[daravowrapper::post::BaseSettings = posOpt:XyzEcef, "
              "receiverPos:{-1641900.5, -3664874.25, 4939969.125}, "
              "antennaHeight:[daravowrapper::AntennaParams = type:TRMR8_GNSS      NONE, height:1.771]], "
              "roverSettings:[daravowrapper::post::RoverSettings = posMode:Static, "
              "antennaHeight:[daravowrapper::AntennaParams = type:LEIAX1202GG, height:1.289]], "
              "resultFileInfo:\"[daravowrapper::post::ResultFileInfo = dirPath:/results, fileName:job]\", "
              "logCropOpts:[daravowrapper::LogCropOptions = startTime:(2023-11-14 22:13:20), "
              "endTime:(2023-11-14 23:13:20), timeInterval:5], "
              "postProcOpts:[daravowrapper::post::PostProcessingOptions = filterType:Combined, elevationMask:12.5, "
              "snrMask:[SnrMask = l1:30, l2:28], navSystems:13, "
              "ar:[AmbiguityResolution = gpsAr:Continuous, gloAr:Off, bdsAr:On]], "
              "solutionOpts:[daravowrapper::post::SolutionOptions = solutionFmt:Enu, timeFmt:Utc, latLonFmt:Dms, "
              "staticModeSol:Single, debugTraceLvl:Lvl5], "
              "additionalFiles:[daravowrapper::post::AdditionalFiles = antexFile:/data/igs.atx, "
              "timestampMrkFile:/data/marks.MRK]]");
}

TEST(JobConfigTest, LogTextsOfEmptyValuesAndResults) {
    // An empty list prints as (""), which looks the same as a list holding one empty string.
    EXPECT_EQ(fmt::format("{}", dp::InputFiles{}),
              "[daravowrapper::post::InputFiles = roverLogFile:\"\", baseLogFiles:(\"\"), navFiles:(\"\")]");
    // Crop times that were not set print as empty parentheses and not as a date in 1970.
    EXPECT_EQ(fmt::format("{}", daravowrapper::LogCropOptions{}),
              "[daravowrapper::LogCropOptions = startTime:(), endTime:(), timeInterval:0]");
    EXPECT_EQ(fmt::format("{}", dp::BaseSettings{}),
              "[daravowrapper::post::BaseSettings = posOpt:Unknown, receiverPos:{0, 0, 0}, "
              "antennaHeight:[daravowrapper::AntennaParams = type:, height:0]]");

    daravowrapper::Result<daravowrapper::SolutionFiles> result{
        daravowrapper::Status::Ok, {"/r/job.pos", "/r/job_events.pos"}, ""};
    // The formatter also works inside a longer message, and the nested value is printed by its own
    // formatter.
    EXPECT_EQ(fmt::format("Post-processing finished: {}", result),
              "Post-processing finished: [daravowrapper::Result = status:Ok, "
              "value:[daravowrapper::SolutionFiles = solutionFile:/r/job.pos, eventsFile:/r/job_events.pos], "
              "errorMsg:]");
    // A failed result still prints its value block, with nothing after the colons, so the layout
    // is the same for success and failure.
    result = {daravowrapper::Status::Abort, {}, "postpos() aborted"};
    EXPECT_EQ(fmt::format("{}", result),
              "[daravowrapper::Result = status:Abort, value:[daravowrapper::SolutionFiles = solutionFile:, "
              "eventsFile:], errorMsg:postpos() aborted]");
    // A status number without an enumerator prints this fixed text, so logging such a value does
    // not fail.
    EXPECT_EQ(fmt::format("{}", static_cast<daravowrapper::Status>(5)), "{unknown status value}");
}

TEST(JobConfigTest, EnumNamesForMessages) {
    using dp::RoverSettings;
    // The qualified type name here, joined by "::" with an enumerator name, has the same form as
    // the target in the cast warnings.
    EXPECT_EQ(dp::enumTypeName<RoverSettings::PositioningMode>(), "daravowrapper::post::RoverSettings::PositioningMode");
    EXPECT_EQ(dp::enumeratorName(RoverSettings::PositioningMode::Unknown), "Unknown");
    EXPECT_EQ(dp::enumeratorName(RoverSettings::PositioningMode::Static), "Static");
    // Numbers without an enumerator, above or below the range, give an empty name and not
    // "Unknown", which is reserved for the real enumerator.
    EXPECT_EQ(dp::enumeratorName(static_cast<RoverSettings::PositioningMode>(4)), "");
    EXPECT_EQ(dp::enumeratorName(static_cast<RoverSettings::PositioningMode>(-1)), "");
}

}  // namespace
