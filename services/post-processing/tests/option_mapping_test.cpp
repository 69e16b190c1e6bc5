// Translation of a job configuration into the engine's option records:
// service defaults, enum tables, base position, antennas, SNR mask, files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>

#include <sys/stat.h>

#include "services/post-processing/option_mapping.h"
#include "test_data.h"

namespace {

namespace dp = daravowrapper::post;
using dp::PostProcessingConfig;
using services::post::makeEngineOptions;

// The header of this file supplies the base position; nw1 is the base station of the pair.
constexpr const char* kBaseObs = "relative/uofc_2007-324_nw1-nw2_1Hz/nw1_3240.07o";
// The mapping tests look only at how this path is passed on, not at the antenna data inside.
constexpr const char* kAntex = "precise/antex/igs05_1627_I05.ATX";

// A configuration every step accepts: kinematic, forward, fix and hold,
// base at an ECEF position, LLH output.
PostProcessingConfig validConfig() {
    // The tests start from this configuration and change only what they examine, so it must stay
    // acceptable to every step; otherwise a failure could come from a field the test never
    // touched.
    PostProcessingConfig c;
    c.baseSettings.posOpt = dp::BaseSettings::PositioningOption::XyzEcef;
    // ECEF metres, because posOpt above says so; under LatLonHgt the same three numbers would be
    // read as degrees and a height.
    c.baseSettings.receiverPos = {-1641900.6531, -3664874.2919, 4939969.4718};
    c.roverSettings.posMode = dp::RoverSettings::PositioningMode::Kinematic;
    c.postProcOpts.filterType = dp::PostProcessingOptions::FilterType::Forward;
    // Given in degrees here, whereas the engine record holds radians.
    c.postProcOpts.elevationMask = 15.0;
    c.postProcOpts.snrMask = {35, 35};
    // A bit set, 1 being GPS alone. The service default of 63 has the six lowest bits set, so this
    // value narrows it.
    c.postProcOpts.navSystems = 1;
    c.postProcOpts.ar.gpsAr = dp::PostProcessingOptions::AmbiguityResolution::GpsAr::FixAndHold;
    c.postProcOpts.ar.gloAr = dp::PostProcessingOptions::AmbiguityResolution::GloAr::On;
    c.postProcOpts.ar.bdsAr = dp::PostProcessingOptions::AmbiguityResolution::BdsAr::On;
    c.solutionOpts.solutionFmt = dp::SolutionOptions::SolutionFormat::Llh;
    c.solutionOpts.timeFmt = dp::SolutionOptions::TimeFormat::Gpst;
    c.solutionOpts.latLonFmt = dp::SolutionOptions::LatLonFormat::Degrees;
    c.solutionOpts.staticModeSol = dp::SolutionOptions::StaticModeSolution::All;
    c.solutionOpts.debugTraceLvl = dp::SolutionOptions::DebugTraceLvl::Off;
    return c;
}

// One RINEX header line: the content in columns 1-60, then the label.
std::string headerLine(const std::string& content, const std::string& label) {
    // The content must not exceed 60 characters: the subtraction is unsigned and would wrap to a
    // huge count of spaces.
    return content + std::string(60 - content.size(), ' ') + label + "\n";
}

// Uses EXPECT because ASSERT returns without a value and so cannot stand in a function that
// returns one. After a failure the caller gets empty options and goes on, and the error text is
// already in the test output.
services::post::EngineOptions mustMake(const PostProcessingConfig& config) {
    std::string error;
    auto options = makeEngineOptions(config, error);
    EXPECT_TRUE(options.has_value()) << error;
    return options ? *options : services::post::EngineOptions{};
}

// The counterpart of mustMake: the build has to fail, and the error text is returned for the
// caller to compare.
std::string failureOf(const PostProcessingConfig& config) {
    std::string error;
    const auto options = makeEngineOptions(config, error);
    EXPECT_FALSE(options.has_value());
    return error;
}

// Pins the complete default records, so a change of any default listed here is a change in what
// jobs compute and has to be made in both places. No configuration is involved; makeEngineOptions
// puts the request's choices into these fields.
TEST(OptionMappingTest, ProcessingDefaultsAreTheServiceTable) {
    const procopt_t o = services::post::defaultProcessingOptions();
    // The numbers agree with EnumTables below: mode 2 is kinematic, solution type 0 is forward.
    EXPECT_EQ(o.mode, 2);
    EXPECT_EQ(o.solution_type, 0);
    EXPECT_EQ(o.nfreq, 2);
    // 63 is 1+2+4+8+16+32, the six lowest bits.
    EXPECT_EQ(o.navsys, 63);
    // The engine keeps angles in radians, so 15 degrees are stored as about 0.2618.
    EXPECT_DOUBLE_EQ(o.elevation_mask, 15.0 * M_PI / 180.0);
    EXPECT_THAT(o.snr_mask.enabled, ::testing::ElementsAre(1, 1));
    // Each row of the mask is filled, not just the first two; the SNR test below relies on the
    // third row holding 35.
    for (const auto& row : o.snr_mask.mask) EXPECT_THAT(row, ::testing::Each(35.0));
    EXPECT_EQ(o.ephemeris, 0);
    // 3 is the value that FixAndHold maps to, while the 1 in the GLONASS and BeiDou fields is that
    // of On.
    EXPECT_EQ(o.ar_mode, 3);
    EXPECT_EQ(o.glo_ar_mode, 1);
    EXPECT_EQ(o.gps_ar_mode, 3);
    EXPECT_EQ(o.bds_ar_mode, 1);
    EXPECT_EQ(o.ar_filter, 1);
    EXPECT_EQ(o.max_outage, 100);
    EXPECT_EQ(o.min_lock, 0);
    EXPECT_EQ(o.min_fix_sats, 4);
    EXPECT_EQ(o.min_hold_sats, 5);
    EXPECT_EQ(o.min_drop_sats, 20);
    EXPECT_EQ(o.min_fix, 100);
    EXPECT_EQ(o.iono_opt, 1);
    EXPECT_EQ(o.trop_opt, 2);
    EXPECT_EQ(o.dynamics, 1);
    EXPECT_EQ(o.tide_corr, 0);
    EXPECT_EQ(o.n_iter, 1);
    EXPECT_EQ(o.interp_ref, 1);
    EXPECT_EQ(o.rover_pos_type, 0);
    // Differs from what a job ends up with: once makeEngineOptions has settled the base position,
    // the tests below find ref_pos 0 with the coordinates in base_pos.
    EXPECT_EQ(o.ref_pos, 3);
    EXPECT_THAT(o.err_ratio, ::testing::ElementsAre(300.0, 100.0, 0.0));
    EXPECT_THAT(o.err, ::testing::ElementsAre(100.0, 0.003, 0.003, 0.0, 10.0));
    EXPECT_EQ(o.smoothing, 2);
    EXPECT_EQ(o.smoothing_window, 100.0);
    EXPECT_EQ(o.smoothing_floor, 0.2);
    EXPECT_EQ(o.dd_time_var, 1);
    EXPECT_EQ(o.outlier_retry, 1);
    EXPECT_EQ(o.outlier_retry_max, 2);
    // Compared exactly with a double literal. As 0.3 has no exact binary form, a field narrowed to
    // float would fail here.
    EXPECT_EQ(o.retry_thres_fix, 0.3);
    EXPECT_EQ(o.retry_thres_float, 1.0);
    EXPECT_EQ(o.retry_thres_slip, 0.3);
    EXPECT_THAT(o.init_std, ::testing::ElementsAre(30.0, 0.03, 0.3));
    // ElementsAre fixes the length as well as the values, so an array that gains or loses an entry
    // is noticed here.
    EXPECT_THAT(o.proc_noise, ::testing::ElementsAre(1e-4, 1e-3, 1e-4, 1.0, 1.0, 0.0));
    EXPECT_EQ(o.clock_stability, 5e-12);
    EXPECT_THAT(o.ar_thres, ::testing::ElementsAre(3.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0));
    EXPECT_EQ(o.slip_thres, 0.05);
    EXPECT_EQ(o.hold_var, 0.001);
    EXPECT_EQ(o.hold_gain, 0.01);
    EXPECT_EQ(o.max_tdiff, 60.0);
    EXPECT_EQ(o.max_innov, 1000.0);
    EXPECT_EQ(o.max_gdop, 30.0);
    EXPECT_THAT(o.baseline, ::testing::ElementsAre(0.0, 0.0));
    // The WGS 84 semi-major axis on the x axis: the point at latitude 0, longitude 0 and height 0.
    EXPECT_THAT(o.rover_pos, ::testing::ElementsAre(6378137.0, 0.0, 0.0));
    EXPECT_EQ(o.output_single, 1);
    // Everything the service does not set stays zero.
    EXPECT_EQ(o.ar_elev_mask, 0.0);
    EXPECT_EQ(o.hold_elev_mask, 0.0);
    EXPECT_EQ(o.use_obs_quality, 0);
    // These checks catch a record that is not zeroed before the service's values are put in.
    EXPECT_THAT(o.pos_opt, ::testing::Each(0));
    EXPECT_THAT(o.ext_err.enabled, ::testing::Each(0));
    EXPECT_THAT(o.base_pos, ::testing::Each(0.0));
    EXPECT_STREQ(o.ant_type[0], "");

    // The solution record has its own defaults. Format 0 is LLH, and time format 1 with time
    // system 0 is what Gpst maps to.
    const solfmtopt_t s = services::post::defaultSolutionOptions();
    EXPECT_EQ(s.time_fmt, 1);
    EXPECT_EQ(s.time_decimals, 3);
    EXPECT_EQ(s.out_header, 1);
    EXPECT_EQ(s.format, 0);
    EXPECT_EQ(s.time_sys, 0);
    EXPECT_EQ(s.trace_level, 0);
    EXPECT_STREQ(s.separator, "");
    // Empty in the defaults; the program name is filled in only when a configuration is mapped, as
    // the next test shows.
    EXPECT_STREQ(s.program, "");
}

// Covers values that are passed on as numbers rather than through an enum table, and the fields
// the mapping sets by itself.
TEST(OptionMappingTest, RequestChoicesReachTheEngineRecords) {
    PostProcessingConfig c = validConfig();
    c.postProcOpts.elevationMask = 10.0;
    c.postProcOpts.navSystems = 5;  // GPS + GLONASS
    const auto o = mustMake(c);
    EXPECT_EQ(o.processingOptions.navsys, 5);
    // 10 degrees times pi/180, compared without tolerance, so even a different order of the
    // arithmetic may change the last bit and fail.
    EXPECT_EQ(o.processingOptions.elevation_mask, 0.17453292519943295);
    EXPECT_STREQ(o.solutionOptions.program, "VS 1.8");
    // No ANTEX file was requested, so both antenna paths stay empty and the check for missing
    // files does not fail the build.
    EXPECT_STREQ(o.fileOptions.sat_antenna, "");
    EXPECT_STREQ(o.fileOptions.rcv_antenna, "");
}

// One row per enumerator: the field of the engine records it sets.
TEST(OptionMappingTest, EnumTables) {
    using Ar = dp::PostProcessingOptions::AmbiguityResolution;
    using Sol = dp::SolutionOptions;
    // A row holds two plain function pointers: one changes the configuration, the other reads back
    // the engine field. The lambdas convert to them because they capture nothing; one with a
    // capture would not compile here.
    struct Case {
        const char* name;
        void (*apply)(PostProcessingConfig&);
        int (*read)(const services::post::EngineOptions&);
        int expected;
    };
    // Named readers shared by the rows below, one per engine field, each widened to int so that a
    // single column can hold all expected values.
    const auto mode = [](const services::post::EngineOptions& o) { return o.processingOptions.mode; };
    const auto solution = [](const services::post::EngineOptions& o) { return o.processingOptions.solution_type; };
    const auto arMode = [](const services::post::EngineOptions& o) { return o.processingOptions.ar_mode; };
    const auto glo = [](const services::post::EngineOptions& o) { return o.processingOptions.glo_ar_mode; };
    const auto bds = [](const services::post::EngineOptions& o) { return o.processingOptions.bds_ar_mode; };
    const auto refPos = [](const services::post::EngineOptions& o) { return o.processingOptions.ref_pos; };
    const auto format = [](const services::post::EngineOptions& o) { return o.solutionOptions.format; };
    const auto timeSys = [](const services::post::EngineOptions& o) { return o.solutionOptions.time_sys; };
    const auto timeFmt = [](const services::post::EngineOptions& o) { return o.solutionOptions.time_fmt; };
    const auto degFmt = [](const services::post::EngineOptions& o) { return o.solutionOptions.deg_fmt; };
    const auto staticSol = [](const services::post::EngineOptions& o) { return o.solutionOptions.static_sol; };
    const auto trace = [](const services::post::EngineOptions& o) { return o.solutionOptions.trace_level; };
    // A time format sets two engine fields and so has two rows: Utc gives time system 1 and format
    // 1, while GpstWeeksSecs gives 0 and 0. LatLonHgt and XyzEcef share the value 0, since both
    // end as coordinates in base_pos.
    const Case cases[] = {
        {"Single", [](PostProcessingConfig& c) { c.roverSettings.posMode = dp::RoverSettings::PositioningMode::Single; }, mode, 0},
        {"Kinematic", [](PostProcessingConfig& c) { c.roverSettings.posMode = dp::RoverSettings::PositioningMode::Kinematic; }, mode, 2},
        {"Static", [](PostProcessingConfig& c) { c.roverSettings.posMode = dp::RoverSettings::PositioningMode::Static; }, mode, 3},
        {"Forward", [](PostProcessingConfig& c) { c.postProcOpts.filterType = dp::PostProcessingOptions::FilterType::Forward; }, solution, 0},
        {"Backward", [](PostProcessingConfig& c) { c.postProcOpts.filterType = dp::PostProcessingOptions::FilterType::Backward; }, solution, 1},
        {"Combined", [](PostProcessingConfig& c) { c.postProcOpts.filterType = dp::PostProcessingOptions::FilterType::Combined; }, solution, 2},
        {"Continuous", [](PostProcessingConfig& c) { c.postProcOpts.ar.gpsAr = Ar::GpsAr::Continuous; }, arMode, 1},
        {"FixAndHold", [](PostProcessingConfig& c) { c.postProcOpts.ar.gpsAr = Ar::GpsAr::FixAndHold; }, arMode, 3},
        {"GloOn", [](PostProcessingConfig& c) { c.postProcOpts.ar.gloAr = Ar::GloAr::On; }, glo, 1},
        {"GloOff", [](PostProcessingConfig& c) { c.postProcOpts.ar.gloAr = Ar::GloAr::Off; }, glo, 0},
        {"GloFixAndHold", [](PostProcessingConfig& c) { c.postProcOpts.ar.gloAr = Ar::GloAr::FixAndHold; }, glo, 3},
        {"BdsOn", [](PostProcessingConfig& c) { c.postProcOpts.ar.bdsAr = Ar::BdsAr::On; }, bds, 1},
        {"BdsOff", [](PostProcessingConfig& c) { c.postProcOpts.ar.bdsAr = Ar::BdsAr::Off; }, bds, 0},
        {"LatLonHgt", [](PostProcessingConfig& c) { c.baseSettings.posOpt = dp::BaseSettings::PositioningOption::LatLonHgt; }, refPos, 0},
        {"XyzEcef", [](PostProcessingConfig& c) { c.baseSettings.posOpt = dp::BaseSettings::PositioningOption::XyzEcef; }, refPos, 0},
        {"Llh", [](PostProcessingConfig& c) { c.solutionOpts.solutionFmt = Sol::SolutionFormat::Llh; }, format, 0},
        {"Xyz", [](PostProcessingConfig& c) { c.solutionOpts.solutionFmt = Sol::SolutionFormat::Xyz; }, format, 1},
        {"Enu", [](PostProcessingConfig& c) { c.solutionOpts.solutionFmt = Sol::SolutionFormat::Enu; }, format, 2},
        {"Nmea", [](PostProcessingConfig& c) { c.solutionOpts.solutionFmt = Sol::SolutionFormat::Nmea; }, format, 3},
        {"GpstWeeksSecs sys", [](PostProcessingConfig& c) { c.solutionOpts.timeFmt = Sol::TimeFormat::GpstWeeksSecs; }, timeSys, 0},
        {"GpstWeeksSecs fmt", [](PostProcessingConfig& c) { c.solutionOpts.timeFmt = Sol::TimeFormat::GpstWeeksSecs; }, timeFmt, 0},
        {"Gpst sys", [](PostProcessingConfig& c) { c.solutionOpts.timeFmt = Sol::TimeFormat::Gpst; }, timeSys, 0},
        {"Gpst fmt", [](PostProcessingConfig& c) { c.solutionOpts.timeFmt = Sol::TimeFormat::Gpst; }, timeFmt, 1},
        {"Utc sys", [](PostProcessingConfig& c) { c.solutionOpts.timeFmt = Sol::TimeFormat::Utc; }, timeSys, 1},
        {"Utc fmt", [](PostProcessingConfig& c) { c.solutionOpts.timeFmt = Sol::TimeFormat::Utc; }, timeFmt, 1},
        {"Jst sys", [](PostProcessingConfig& c) { c.solutionOpts.timeFmt = Sol::TimeFormat::Jst; }, timeSys, 2},
        {"Jst fmt", [](PostProcessingConfig& c) { c.solutionOpts.timeFmt = Sol::TimeFormat::Jst; }, timeFmt, 1},
        {"Degrees", [](PostProcessingConfig& c) { c.solutionOpts.latLonFmt = Sol::LatLonFormat::Degrees; }, degFmt, 0},
        {"Dms", [](PostProcessingConfig& c) { c.solutionOpts.latLonFmt = Sol::LatLonFormat::Dms; }, degFmt, 1},
        {"All", [](PostProcessingConfig& c) { c.solutionOpts.staticModeSol = Sol::StaticModeSolution::All; }, staticSol, 0},
        {"SingleSol", [](PostProcessingConfig& c) { c.solutionOpts.staticModeSol = Sol::StaticModeSolution::Single; }, staticSol, 1},
        {"Off", [](PostProcessingConfig& c) { c.solutionOpts.debugTraceLvl = Sol::DebugTraceLvl::Off; }, trace, 0},
        {"Lvl1", [](PostProcessingConfig& c) { c.solutionOpts.debugTraceLvl = Sol::DebugTraceLvl::Lvl1; }, trace, 1},
        {"Lvl3", [](PostProcessingConfig& c) { c.solutionOpts.debugTraceLvl = Sol::DebugTraceLvl::Lvl3; }, trace, 3},
        {"Lvl5", [](PostProcessingConfig& c) { c.solutionOpts.debugTraceLvl = Sol::DebugTraceLvl::Lvl5; }, trace, 5},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // A fresh configuration for each row keeps the change of one row from leaking into the
        // next.
        PostProcessingConfig c = validConfig();
        row.apply(c);
        // The temporary returned by mustMake lives to the end of the full expression, so passing
        // it by reference to read is valid.
        EXPECT_EQ(row.read(mustMake(c)), row.expected);
    }
}

// Any enum left Unknown (or outside its range) ends the build with the step
// and the enum named.
TEST(OptionMappingTest, UnknownEnumValuesFailWithTheirNames) {
    using Ar = dp::PostProcessingOptions::AmbiguityResolution;
    using Sol = dp::SolutionOptions;
    struct Case {
        void (*apply)(PostProcessingConfig&);
        const char* error;
    };
    // A message consists of the step, the full enum name and the enumerator. Empty braces give the
    // zero value, which is named Unknown; the casts to 9 and 7 match no enumerator, so nothing
    // follows the last "::". The first six rows fail among the processing options, the last five
    // among the solution options.
    const Case cases[] = {
        {[](PostProcessingConfig& c) { c.roverSettings.posMode = {}; },
         "Failed to fill the processing options: Failed to convert "
         "daravowrapper::post::RoverSettings::PositioningMode::Unknown to DARAVO value"},
        {[](PostProcessingConfig& c) { c.postProcOpts.filterType = {}; },
         "Failed to fill the processing options: Failed to convert "
         "daravowrapper::post::PostProcessingOptions::FilterType::Unknown to DARAVO value"},
        {[](PostProcessingConfig& c) { c.postProcOpts.ar.gpsAr = {}; },
         "Failed to fill the processing options: Failed to convert "
         "daravowrapper::post::PostProcessingOptions::AmbiguityResolution::GpsAr::Unknown to DARAVO value"},
        {[](PostProcessingConfig& c) { c.postProcOpts.ar.gloAr = static_cast<Ar::GloAr>(9); },
         "Failed to fill the processing options: Failed to convert "
         "daravowrapper::post::PostProcessingOptions::AmbiguityResolution::GloAr:: to DARAVO value"},
        {[](PostProcessingConfig& c) { c.postProcOpts.ar.bdsAr = {}; },
         "Failed to fill the processing options: Failed to convert "
         "daravowrapper::post::PostProcessingOptions::AmbiguityResolution::BdsAr::Unknown to DARAVO value"},
        {[](PostProcessingConfig& c) { c.baseSettings.posOpt = {}; },
         "Failed to fill the processing options: Failed to convert "
         "daravowrapper::post::BaseSettings::PositioningOption::Unknown to DARAVO value"},
        {[](PostProcessingConfig& c) { c.solutionOpts.solutionFmt = {}; },
         "Failed to fill the solution options: Failed to convert "
         "daravowrapper::post::SolutionOptions::SolutionFormat::Unknown to DARAVO value"},
        {[](PostProcessingConfig& c) { c.solutionOpts.timeFmt = {}; },
         "Failed to fill the solution options: Failed to convert "
         "daravowrapper::post::SolutionOptions::TimeFormat::Unknown to DARAVO value"},
        {[](PostProcessingConfig& c) { c.solutionOpts.latLonFmt = {}; },
         "Failed to fill the solution options: Failed to convert "
         "daravowrapper::post::SolutionOptions::LatLonFormat::Unknown to DARAVO value"},
        {[](PostProcessingConfig& c) { c.solutionOpts.staticModeSol = {}; },
         "Failed to fill the solution options: Failed to convert "
         "daravowrapper::post::SolutionOptions::StaticModeSolution::Unknown to DARAVO value"},
        {[](PostProcessingConfig& c) { c.solutionOpts.debugTraceLvl = static_cast<Sol::DebugTraceLvl>(7); },
         "Failed to fill the solution options: Failed to convert "
         "daravowrapper::post::SolutionOptions::DebugTraceLvl:: to DARAVO value"},
    };
    for (const auto& row : cases) {
        // Only one enum is bad in each round, so the error can stem from that field alone,
        // whatever order the mapping checks them in.
        PostProcessingConfig c = validConfig();
        row.apply(c);
        // The whole text is compared, so renaming an enum or rewording a step has to be followed
        // in the table.
        EXPECT_EQ(failureOf(c), row.error);
    }
    // A configuration that was never filled fails at the first step.
    EXPECT_EQ(failureOf(PostProcessingConfig{}),
              "Failed to fill the processing options: Failed to convert "
              "daravowrapper::post::RoverSettings::PositioningMode::Unknown to DARAVO value");
}

// The two requested values replace rows 0 and 1, and the third row keeps the default 35. A request
// of 0 lowers the threshold to 0 but does not switch the mask off: both enabled flags stay 1.
TEST(OptionMappingTest, SnrMaskSetsTheFirstTwoFrequencies) {
    PostProcessingConfig c = validConfig();
    c.postProcOpts.snrMask = {0, 42};
    const auto o = mustMake(c).processingOptions;
    EXPECT_THAT(o.snr_mask.mask[0], ::testing::Each(0.0));
    EXPECT_THAT(o.snr_mask.mask[1], ::testing::Each(42.0));
    EXPECT_THAT(o.snr_mask.mask[2], ::testing::Each(35.0));
    EXPECT_THAT(o.snr_mask.enabled, ::testing::ElementsAre(1, 1));
}

TEST(OptionMappingTest, BasePositionFromLatitudeLongitudeHeight) {
    // N1 pillar of the UofC roof; ECEF from GeographicLib's CartConvert
    // (-p 6): -1641900.653056 -3664874.291950 4939969.471794.
    PostProcessingConfig c = validConfig();
    // The option and the coordinates must change together, because the three numbers left by
    // validConfig are ECEF metres.
    c.baseSettings.posOpt = dp::BaseSettings::PositioningOption::LatLonHgt;
    // Latitude and longitude in degrees, then ellipsoidal height in metres. The mapping converts
    // them, as base_pos is ECEF.
    c.baseSettings.receiverPos = {51.079428128, -114.132860964, 1116.617};
    const auto o = mustMake(c).processingOptions;
    EXPECT_EQ(o.ref_pos, 0);
    // The tolerance is 0.1 mm, so taking the angles as radians or leaving out the height would
    // fail by far.
    EXPECT_NEAR(o.base_pos[0], -1641900.653056, 1e-4);
    EXPECT_NEAR(o.base_pos[1], -3664874.291950, 1e-4);
    EXPECT_NEAR(o.base_pos[2], 4939969.471794, 1e-4);
}

// These values have exact binary forms and lie nowhere near the Earth's surface, so the exact
// match shows that ECEF input is neither converted nor checked against a plausible radius.
TEST(OptionMappingTest, BasePositionFromEcefIsCopied) {
    PostProcessingConfig c = validConfig();
    c.baseSettings.receiverPos = {1.5, -2.25, 3.125};
    const auto o = mustMake(c).processingOptions;
    EXPECT_EQ(o.ref_pos, 0);
    EXPECT_THAT(o.base_pos, ::testing::ElementsAre(1.5, -2.25, 3.125));
}

TEST(OptionMappingTest, BasePositionFromTheFirstBaseHeader) {
    VEXAL_DATA_FILE(baseObs, kBaseObs);
    PostProcessingConfig c = validConfig();
    c.baseSettings.posOpt = dp::BaseSettings::PositioningOption::RinexHeader;
    c.baseSettings.receiverPos = {9.0, 9.0, 9.0};  // ignored
    // The second path does not exist, yet the build succeeds, which shows that the position comes
    // from the first file alone.
    c.inputFiles.baseLogFiles = {baseObs, "/nonexistent/second.obs"};
    const auto o = mustMake(c).processingOptions;
    // The position is read while the options are built, so the engine receives plain coordinates,
    // just as for a position typed in by the user.
    EXPECT_EQ(o.ref_pos, 0);
    // "APPROX POSITION XYZ" of nw1_3240.07o.
    EXPECT_THAT(o.base_pos, ::testing::ElementsAre(-1641901.2761, -3664872.6035, 4939971.1711));
}

// Reading the base position can fail in several ways: no file at all, a file that is missing or
// not RINEX, and a valid header without a position. Only the first and the last add a detail to
// the message. In single-point mode none of this matters, because the files are not opened.
TEST(OptionMappingTest, BasePositionFromHeaderFailures) {
    vexal::testing::TempDir dir;
    // A readable observation header without "APPROX POSITION XYZ".
    const std::string noPosition = dir.file("nopos.obs");
    // RINEX 2 headers have fixed columns: the version ends in column 9, the file type starts in 21
    // and the system in 41, so the spaces inside the content matter. The stream is a temporary and
    // closes the file at the end of the statement.
    std::ofstream(noPosition) << headerLine("     2.11           OBSERVATION DATA    G (GPS)", "RINEX VERSION / TYPE")
                              << headerLine("NOPO", "MARKER NAME") << headerLine("     1    L1", "# / TYPES OF OBSERV")
                              << headerLine("", "END OF HEADER");
    const std::string notRinex = dir.file("text.obs");
    std::ofstream(notRinex) << "not a RINEX file\n";

    // One row gives the rover mode, the base files and the expected outcome, the base option being
    // RinexHeader throughout.
    struct Case {
        dp::RoverSettings::PositioningMode mode;
        std::vector<std::string> files;
        const char* error;  // null: success with a zero base position
    };
    using M = dp::RoverSettings::PositioningMode;
    const Case cases[] = {
        {M::Kinematic, {}, "Failed to fill the processing options: Failed to fetch base position from RINEX: no files provided"},
        {M::Static, {dir.file("missing.obs")}, "Failed to fill the processing options: Failed to fetch base position from RINEX"},
        {M::Static, {notRinex}, "Failed to fill the processing options: Failed to fetch base position from RINEX"},
        {M::Kinematic, {noPosition},
         "Failed to fill the processing options: Failed to fetch base position from RINEX: the header has no "
         "approximate position"},
        // A single-point run needs no base: nothing is read.
        {M::Single, {}, nullptr},
        {M::Single, {dir.file("missing.obs")}, nullptr},
    };
    for (const auto& row : cases) {
        // Guards against the null error of the succeeding rows, which must not be used as a
        // string.
        SCOPED_TRACE(row.error ? row.error : "success");
        PostProcessingConfig c = validConfig();
        c.baseSettings.posOpt = dp::BaseSettings::PositioningOption::RinexHeader;
        c.roverSettings.posMode = row.mode;
        c.inputFiles.baseLogFiles = row.files;
        if (row.error) {
            EXPECT_EQ(failureOf(c), row.error);
        } else {
            // validConfig supplies a non-zero receiver position, so the zeros show that
            // single-point mode leaves base_pos at its default instead of copying that position.
            EXPECT_THAT(mustMake(c).processingOptions.base_pos, ::testing::Each(0.0));
        }
    }
}

// Index 0 of the antenna arrays is the rover and index 1 the base.
TEST(OptionMappingTest, AntennaTypesAndHeights) {
    PostProcessingConfig c = validConfig();
    c.roverSettings.antennaHeight = {"TRMR8_GNSS      NONE", 1.289};
    // Longer than the engine's field: 63 of the 70 characters are kept, and the type is cut
    // without an error, unlike an overlong ANTEX path.
    c.baseSettings.antennaHeight = {std::string(70, 'A'), 1.771};
    const auto o = mustMake(c).processingOptions;
    // The inner spaces must survive, because in such names the antenna type fills 16 columns and
    // the radome code follows in columns 17 to 20.
    EXPECT_STREQ(o.ant_type[0], "TRMR8_GNSS      NONE");
    EXPECT_EQ(std::string(o.ant_type[1]), std::string(63, 'A'));
    // The height goes into the third component, up; the other two stay 0.
    EXPECT_THAT(o.ant_delta[0], ::testing::ElementsAre(0.0, 0.0, 1.289));
    EXPECT_THAT(o.ant_delta[1], ::testing::ElementsAre(0.0, 0.0, 1.771));
}

// One requested file fills both engine paths, for satellite and for receiver antennas.
TEST(OptionMappingTest, AntexFileMustExistAndIsUsedForBothAntennaKinds) {
    VEXAL_DATA_FILE(antex, kAntex);
    PostProcessingConfig c = validConfig();
    c.additionalFiles.antexFile = antex;
    const auto o = mustMake(c).fileOptions;
    EXPECT_EQ(std::string(o.sat_antenna), antex);
    EXPECT_EQ(std::string(o.rcv_antenna), antex);

    vexal::testing::TempDir dir;
    // The configuration that has just succeeded is reused with only the path changed, so the
    // failure can come from nothing but the missing file, which the message names.
    c.additionalFiles.antexFile = dir.file("missing.atx");
    EXPECT_EQ(failureOf(c),
              "Failed to fill the file options: One or more files do not exist: " + dir.file("missing.atx"));
}

TEST(OptionMappingTest, OverlongAntexPathIsRefusedNotCut) {
    // A path the engine's 1023-byte field cannot hold would name another
    // file once cut.
    vexal::testing::TempDir dir;
    std::string path = dir.path();
    // A pass adds 201 characters, so the path ends between 1100 and 1300: over the 1023 bytes of
    // the field, yet short enough for the system to create. From a start of 20 characters, six
    // passes give 1226. mkdir makes one level at a time, hence the call in each pass.
    while (path.size() < 1100) {
        path += "/" + std::string(200, 'd');
        ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    }
    path += "/igs.atx";
    // The file really exists, so the refusal must come from the length of the path and not from
    // the check for missing files.
    std::ofstream(path) << "x\n";
    PostProcessingConfig c = validConfig();
    c.additionalFiles.antexFile = path;
    // Only the start of the message is compared; what follows it is left open by this test.
    EXPECT_THAT(failureOf(c), ::testing::StartsWith("Failed to fill the file options: Path too long"));
}

}  // namespace
