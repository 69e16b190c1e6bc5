// Translations of the service clients, as tables: job configurations into
// requests, stream messages into the clients' values, status and id texts.
#include "clients/geotagging_client.h"
#include "clients/impl/conversions.h"
#include "clients/logging.h"
#include "clients/post_processing_client.h"
#include "clients/rinex_converter_client.h"
#include "clients/service_id.h"
#include "clients/stop_and_go_client.h"
#include "desktop_test_support.h"

#include <grpcpp/support/status.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using namespace clients;
using namespace clients::impl;
using desktop_testing::LogRecorder;

namespace {

// Base and rover antennas, the two SNR limits and the two crop times hold different values, so a
// conversion that swaps a pair fails the first test. The time test reuses this configuration and
// replaces its crop options.
daravowrapper::post::PostProcessingConfig fullConfig() {
    using namespace daravowrapper::post;
    PostProcessingConfig c;
    // The braces fill the rover file, then the base files, then the navigation files. The lists
    // hold three and two entries, so a dropped or reordered file shows in the comparison.
    c.inputFiles = {"/data/rover.obs", {"/data/b1.obs", "/data/b2.obs", "/data/b3.obs"}, {"/data/n1.nav", "/data/n2.nav"}};
    c.baseSettings.posOpt = BaseSettings::PositioningOption::XyzEcef;
    // These decimals don't fit a float exactly. The test compares with plain equality, so the
    // coordinates must stay doubles the whole way.
    c.baseSettings.receiverPos = {-1641945.24, -3664804.27, 4940009.26};
    // The run of spaces inside the antenna name belongs to the value. The request must carry it
    // without trimming or collapsing.
    c.baseSettings.antennaHeight = {"TRM55971.00     NONE", 1.5};
    c.roverSettings.posMode = RoverSettings::PositioningMode::Kinematic;
    c.roverSettings.antennaHeight = {"TRMR8_GNSS      NONE", 2.25};
    c.resultFileInfo = {"/results/ä", "run 1"};
    // Start and end are nanoseconds, one hour apart: 1,195,520,400 s less 1,195,516,800 s is 3,600
    // s. The third value, the interval, reaches the request as it stands.
    c.logCropOpts = {1'195'516'800'000'000'000, 1'195'520'400'000'000'000, 5.0};
    c.postProcOpts.filterType = PostProcessingOptions::FilterType::Backward;
    c.postProcOpts.elevationMask = 12.5;
    c.postProcOpts.snrMask = {30, 25};
    // A bit mask: 1 + 4 + 32 gives the 37 that the request must hold, so no bit may be remapped or
    // dropped.
    c.postProcOpts.navSystems = 1 | 4 | 32;
    c.postProcOpts.ar = {PostProcessingOptions::AmbiguityResolution::GpsAr::FixAndHold,
                         PostProcessingOptions::AmbiguityResolution::GloAr::Off,
                         PostProcessingOptions::AmbiguityResolution::BdsAr::On};
    c.solutionOpts = {SolutionOptions::SolutionFormat::Enu, SolutionOptions::TimeFormat::Utc,
                      SolutionOptions::LatLonFormat::Dms, SolutionOptions::StaticModeSolution::Single,
                      SolutionOptions::DebugTraceLvl::Lvl3};
    c.additionalFiles = {"/data/igs.atx", "/data/cam.MRK"};
    return c;
}

// Copies a repeated field into a vector, so that one EXPECT_EQ checks count, content and order
// together. The iterators don't convert to strings, so the braces pick the vector's range
// constructor and not a list of two elements.
std::vector<std::string> strings(const google::protobuf::RepeatedPtrField<std::string>& field) {
    return {field.begin(), field.end()};
}

}  // namespace

// Enumerations are compared with literal numbers instead of names. The test thereby pins what goes
// over the wire, and a renumbered enumerator on the client's side fails here even if the code
// still compiles.
TEST(ClientRequests, PostProcessingRequestCarriesEveryFieldUnchanged) {
    const auto r = toPostProcessingRequest(fullConfig());
    EXPECT_EQ(r.input_files().rover_log_file(), "/data/rover.obs");
    EXPECT_EQ(strings(r.input_files().base_log_files()),
              (std::vector<std::string>{"/data/b1.obs", "/data/b2.obs", "/data/b3.obs"}));
    EXPECT_EQ(strings(r.input_files().navigation_files()), (std::vector<std::string>{"/data/n1.nav", "/data/n2.nav"}));
    EXPECT_EQ(r.base_settings().pos_opt(), 2);
    // EXPECT_EQ on doubles is exact, with no tolerance, so any rounding during the conversion
    // would fail.
    EXPECT_EQ(r.base_settings().receiver_pos().axis_1(), -1641945.24);
    EXPECT_EQ(r.base_settings().receiver_pos().axis_2(), -3664804.27);
    EXPECT_EQ(r.base_settings().receiver_pos().axis_3(), 4940009.26);
    EXPECT_EQ(r.base_settings().ant_params().type(), "TRM55971.00     NONE");
    EXPECT_EQ(r.base_settings().ant_params().height(), 1.5);
    EXPECT_EQ(r.rover_settings().pos_mode(), 2);
    EXPECT_EQ(r.rover_settings().ant_params().type(), "TRMR8_GNSS      NONE");
    EXPECT_EQ(r.rover_settings().ant_params().height(), 2.25);
    EXPECT_EQ(r.result_file_info().dir_path(), "/results/ä");
    EXPECT_EQ(r.result_file_info().file_name(), "run 1");
    // 1,195,516,800,000,000,000 ns divided by 1,000,000,000 gives 1,195,516,800 s.
    EXPECT_EQ(r.crop_options().start_time().seconds(), 1195516800);
    EXPECT_EQ(r.crop_options().end_time().seconds(), 1195520400);
    EXPECT_EQ(r.crop_options().time_interval(), 5.0);
    EXPECT_EQ(r.pos_proc_opts().filter_type(), 2);
    EXPECT_EQ(r.pos_proc_opts().elevation_mask(), 12.5);
    EXPECT_EQ(r.pos_proc_opts().snr_mask().l1(), 30);
    EXPECT_EQ(r.pos_proc_opts().snr_mask().l2(), 25);
    EXPECT_EQ(r.pos_proc_opts().nav_systems(), 37);
    EXPECT_EQ(r.pos_proc_opts().ambiguity_res().gps_ar(), 2);
    // Off for GLONASS goes out as 2, the same number as FixAndHold for GPS one line above. A
    // number has its meaning within its own field, so the three can't share one mapping.
    EXPECT_EQ(r.pos_proc_opts().ambiguity_res().glonass_ar(), 2);
    EXPECT_EQ(r.pos_proc_opts().ambiguity_res().bds_ar(), 1);
    EXPECT_EQ(r.solution_opts().sol_format(), 3);
    EXPECT_EQ(r.solution_opts().time_format(), 3);
    EXPECT_EQ(r.solution_opts().lat_lon_format(), 2);
    EXPECT_EQ(r.solution_opts().static_mode_sol(), 2);
    // Lvl3 is sent as 4: the wire number is one above the digit in the name.
    EXPECT_EQ(r.solution_opts().debug_trace_lvl(), 4);
    EXPECT_EQ(r.additional_files().antex_file(), "/data/igs.atx");
    EXPECT_EQ(r.additional_files().timestamp_mrk_file(), "/data/cam.MRK");
}

// Runs each time through both requests that carry timestamps, so post-processing and conversion
// must round alike.
TEST(ClientRequests, TimesBecomeWholeSecondsTruncatedTowardZero) {
    struct Row {
        int64_t nanoseconds;
        int64_t seconds;
    };
    // The negative rows separate truncation from flooring: -1.9 s must give -1, where flooring
    // gives -2, and -999,999,999 ns must give 0, where flooring gives -1. The largest int64_t
    // value shows that the division doesn't overflow: 9,223,372,036,854,775,807 ns become
    // 9,223,372,036 s.
    const Row rows[] = {
        {0, 0},
        {1'900'000'000, 1},
        {-1'900'000'000, -1},
        {999'999'999, 0},
        {-999'999'999, 0},
        {1'195'516'800'500'000'000, 1'195'516'800},
        {std::numeric_limits<int64_t>::max(), 9'223'372'036},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.nanoseconds);
        auto config = fullConfig();
        // Start and end take the same input, so one expected value covers both ends.
        config.logCropOpts = {row.nanoseconds, row.nanoseconds, 0.0};
        const auto crop = toPostProcessingRequest(config).crop_options();
        // Present even for 0, with whole seconds only.
        ASSERT_TRUE(crop.has_start_time() && crop.has_end_time());
        EXPECT_EQ(crop.start_time().seconds(), row.seconds);
        EXPECT_EQ(crop.end_time().seconds(), row.seconds);
        // The rest of the division is dropped and not moved into nanos. For the row ending in half
        // a second, 500,000,000 ns are lost.
        EXPECT_EQ(crop.start_time().nanos(), 0);

        // Two times are set here and the crop end keeps its default, which lets the checks below
        // see how an untouched time is sent.
        RinexConverterClient::ConversionConfig conversion;
        conversion.rinexOptions.rtcmStartDate = row.nanoseconds;
        conversion.rinexOptions.logCropOpts.startTime = row.nanoseconds;
        const auto options = toConversionRequest({}, conversion).conv_config().rinex_options();
        // Reading an absent protobuf submessage yields a default one with 0 seconds. Without these
        // presence checks, a missing time would pass for a time of zero.
        ASSERT_TRUE(options.has_rtcm_start_date() && options.has_crop_options() &&
                    options.crop_options().has_end_time());
        EXPECT_EQ(options.rtcm_start_date().seconds(), row.seconds);
        EXPECT_EQ(options.crop_options().start_time().seconds(), row.seconds);
        // The end that was left at its default arrives as a present timestamp of 0 s.
        EXPECT_EQ(options.crop_options().end_time().seconds(), 0);
    }
}

// Covers the three other job requests in turn. Paths and names differ within each request, so a
// value that lands in its neighbour's field is noticed.
TEST(ClientRequests, StopAndGoGeotaggingAndConversionRequests) {
    daravowrapper::stopngo::SngConfig sng;
    sng.inputFiles = {"/p/points.csv", "/p/rover.pos"};
    sng.csvColumnNames = {"Averaging start", "Averaging end"};
    // 251 is 255 - 4, all eight low bits but one. The mask must arrive as this number, neither
    // inverted nor split into flags.
    sng.filters.qualityFilter.bits = 251;
    const auto s = toStopAndGoRequest(sng);
    EXPECT_EQ(s.input_files().collected_points_file(), "/p/points.csv");
    EXPECT_EQ(s.input_files().solution_file(), "/p/rover.pos");
    EXPECT_EQ(s.csv_columns().collection_start(), "Averaging start");
    EXPECT_EQ(s.csv_columns().collection_end(), "Averaging end");
    EXPECT_EQ(s.filters().quality_filter(), 251);

    // The initializer follows member order: events file, image folder, results folder, libmagic
    // database. Reordering the struct would shift the paths silently at compile time, and the four
    // checks below would catch it.
    const auto g = toGeotaggingRequest({"/e/events.pos", "/e/photos", "/e/tagged", "/r/magic.mgc"});
    EXPECT_EQ(g.events_file_path(), "/e/events.pos");
    EXPECT_EQ(g.image_directory_path(), "/e/photos");
    EXPECT_EQ(g.results_directory_path(), "/e/tagged");
    EXPECT_EQ(g.libmagic_database_path(), "/r/magic.mgc");

    RinexConverterClient::ConversionConfig conversion;
    auto& o = conversion.rinexOptions;
    o.version = 5;
    // 1 + 8 is the 9 expected below.
    o.navSystems = 1 | 8;
    o.antennaParams = {"LEIAR25.R4      LEIT", 0.125};
    o.logCropOpts = {1'700'000'000'000'000'000, 1'700'000'600'000'000'000, 30.0};
    // Deliberately out of alphabetical order: the comparison below fails if the conversion sorts
    // the satellites.
    o.excludedSatellites = {"R26", "G05", "E11"};
    o.receiverType = "u-blox ZED-F9P";
    // This date lies 80,000 s before the crop start, so the two can't be mistaken for each other.
    // In the time test above they are equal.
    o.rtcmStartDate = 1'699'920'000'000'000'000;
    o.markerName = "PILLAR N1";
    o.interpolateTime = true;
    conversion.outputDirPath = "/out/rinex_1";
    // The input file and its format number are a separate argument from the conversion options,
    // and they end up in input_file_config and not in conv_config.
    const auto c = toConversionRequest({"/logs/rover.ubx", 5}, conversion);
    EXPECT_EQ(c.input_file_config().format(), 5);
    EXPECT_EQ(c.input_file_config().file_path(), "/logs/rover.ubx");
    // A reference into c, valid as long as c lives, which is to the end of the test.
    const auto& r = c.conv_config().rinex_options();
    EXPECT_EQ(r.version(), 5);
    EXPECT_EQ(r.nav_systems(), 9);
    EXPECT_EQ(strings(r.excluded_satellites()), (std::vector<std::string>{"R26", "G05", "E11"}));
    EXPECT_EQ(r.crop_options().start_time().seconds(), 1'700'000'000);
    EXPECT_EQ(r.crop_options().end_time().seconds(), 1'700'000'600);
    EXPECT_EQ(r.crop_options().time_interval(), 30.0);
    EXPECT_EQ(r.ant_params().type(), "LEIAR25.R4      LEIT");
    EXPECT_EQ(r.ant_params().height(), 0.125);
    EXPECT_EQ(r.receiver_params().type(), "u-blox ZED-F9P");
    EXPECT_EQ(r.rtcm_start_date().seconds(), 1'699'920'000);
    EXPECT_EQ(r.marker_info().name(), "PILLAR N1");
    EXPECT_TRUE(r.interpolate_time());
    EXPECT_EQ(c.conv_config().output_dir_path(), "/out/rinex_1");
}

// Checks that a number outside the known results counts as Error and leaves one warning, and that
// known results leave none. The second half covers progress values.
TEST(ClientResults, ResultTypesAndUnknownValues) {
    struct Row {
        // A plain int, so that the table can hold 7 and -1, which stand for no known result.
        int value;
        daravowrapper::Status type;
        bool warned;
    };
    const Row rows[] = {
        {vexalstudio::Status::Result::OK, daravowrapper::Status::Ok, false},
        {vexalstudio::Status::Result::ERROR, daravowrapper::Status::Error, false},
        {vexalstudio::Status::Result::ABORT, daravowrapper::Status::Abort, false},
        {7, daravowrapper::Status::Error, true},
        {-1, daravowrapper::Status::Error, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        // Made anew for each row, so the expected list holds at most that row's own warning.
        LogRecorder logs;
        // The caller passes its log category. The warning must therefore appear under
        // StopAndGoClient, the name asked for below.
        EXPECT_EQ(toResultType(row.value, stopAndGoClientLogs()), row.type);
        const QStringList expected =
            row.warned ? QStringList{QStringLiteral("Couldn't convert an unknown ResultType (%1)").arg(row.value)}
                       : QStringList{};
        EXPECT_EQ(logs.texts(QtWarningMsg, "StopAndGoClient"), expected);
    }

    vexalstudio::Status::Progress progress;
    progress.set_value(0.25);
    // The last two bytes are a degree sign in UTF-8. The message must come through byte for byte,
    // with no change of encoding.
    progress.set_message("Processing points 1 of 4 \xc2\xb0");
    progress.set_indeterminate(true);
    const ServiceClient::JobProgress p = toJobProgress(progress);
    EXPECT_EQ(p.value, 0.25);
    EXPECT_EQ(p.message, "Processing points 1 of 4 \xc2\xb0");
    EXPECT_TRUE(p.indeterminate);
}

// Runs each error code through the conversion. A count mismatch is the special case: its text is
// built from the packed details and not taken from the service's message.
TEST(ClientResults, GeotaggingOutcomes) {
    using Status = vexalstudio::GeotaggingStatus;
    struct Row {
        int code;
        bool details;  // a packed EventsImagesMismatch of 12 events, 10 images
        int error;
        std::string message;
        QString warning;
    };
    const QString noDetails = "No details or unknown type provided for EVENTS_IMAGES_MISMATCH";
    // The counts are written events first, then images: 12 and 10 give "12,10". A mismatch without
    // details gives an empty text and a warning. The unknown code 9 becomes error 0 with a
    // warning, but keeps its message "done".
    const std::vector<Row> rows = {
        {Status::SUCCESS, false, 1, "done", ""},
        {Status::SUCCESS, false, 1, "", ""},
        {Status::ABORT, false, 2, "done", ""},
        {Status::NO_FILE_OR_DIR, false, 3, "done", ""},
        {Status::NO_IMAGES_FOUND, false, 4, "done", ""},
        {Status::EVENTS_IMAGES_MISMATCH, true, 5, "12,10", ""},
        {Status::EVENTS_IMAGES_MISMATCH, false, 5, "", noDetails},
        {Status::IMAGE_COPY_FAILED, false, 6, "done", ""},
        {Status::IMAGE_TAGGING_FAILED, false, 7, "done", ""},
        {Status::FAILED_TO_SETUP_LIB_MAGIC, false, 8, "done", ""},
        {9, false, 0, "done", "Couldn't convert an unknown ErrorCode (9)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        Status::ErrorResponse response;
        // The cast is needed for code 9, which has no enumerator.
        response.set_error_code(static_cast<Status::ErrorCode>(row.code));
        // The service's message is "done" where the row expects that text. It stays empty when the
        // row expects an empty text or carries details, so "12,10" can come from nowhere but the
        // packed counts.
        response.set_error_message(row.message.empty() || row.details ? "" : "done");
        if (row.details) {
            Status::EventsImagesMismatch counts;
            counts.set_events_count(12);
            counts.set_images_count(10);
            // PackFrom stores the message's type name beside its bytes, which is how the receiver
            // recognizes the counts.
            response.mutable_details()->PackFrom(counts);
        }
        LogRecorder logs;
        const GeotaggingClient::GeotaggingResult result = toGeotaggingResult(response);
        EXPECT_EQ(result.error, row.error);
        EXPECT_EQ(result.errorMessage, row.message);
        EXPECT_EQ(logs.texts(QtWarningMsg, "GeotaggingClient"),
                  row.warning.isEmpty() ? QStringList{} : QStringList{row.warning});
    }

    // Details of another message type are no counts.
    Status::ErrorResponse response;
    response.set_error_code(Status::EVENTS_IMAGES_MISMATCH);
    // A plausible text is sent on purpose. The expected result is still an empty message, since a
    // mismatch doesn't fall back on the service's wording.
    response.set_error_message("12 events, 10 images");
    // An empty Progress packs to zero bytes, which would also parse as counts of 0 and 0. The type
    // name alone tells the two apart, so the conversion must check it.
    vexalstudio::Status::Progress other;
    response.mutable_details()->PackFrom(other);
    LogRecorder logs;
    const auto result = toGeotaggingResult(response);
    EXPECT_EQ(result.error, 5);
    EXPECT_EQ(result.errorMessage, "");
    EXPECT_EQ(logs.texts(QtWarningMsg, "GeotaggingClient"), QStringList{noDetails});
}

TEST(ClientTexts, StatusProgressAndServiceIdTexts) {
    struct StatusRow {
        grpc::StatusCode code;
        std::string message;
        QString text;
    };
    // The separator and message follow the name when the message isn't empty. Code 17 is one past
    // the last gRPC code and has no name, so its text starts with the colon.
    const StatusRow statuses[] = {
        {grpc::StatusCode::CANCELLED, "", "CANCELLED"},
        {grpc::StatusCode::UNAVAILABLE, "x", "UNAVAILABLE: x"},
        {grpc::StatusCode::OK, "", "OK"},
        {grpc::StatusCode::UNAUTHENTICATED, "who", "UNAUTHENTICATED: who"},
        {grpc::StatusCode::DO_NOT_USE, "", "DO_NOT_USE"},
        {static_cast<grpc::StatusCode>(17), "odd", ": odd"},
    };
    for (const StatusRow& row : statuses)
        EXPECT_EQ(grpcStatusToQString(grpc::Status(row.code, row.message)), row.text) << row.message;

    QString text;
    // Doubles print with six significant digits, so 1/3 gives 0.333333, and the flag prints as 0
    // or 1. The three UTF-8 bytes of the arrow must be decoded into one character.
    QDebug(&text) << ServiceClient::JobProgress{1.0 / 3.0, "Processing \xe2\x86\x92 pass 1", false};
    EXPECT_EQ(text, "[Progress = value:0.333333, message:Processing \u2192 pass 1, indeterminate:0] ");
    // QDebug appends to its string, so the first text has to go before the second is written.
    text.clear();
    QDebug(&text) << ServiceClient::JobProgress{1e-7, "", true};
    EXPECT_EQ(text, "[Progress = value:1e-07, message:, indeterminate:1] ");

    using Type = ServiceId::ServiceType;
    struct IdRow {
        Type type;
        QString text;
        vexalstudio::ServiceSpecification::ServiceType request;
    };
    // The value 7 has no enumerator: its name prints as nothing and the request carries UNKNOWN,
    // without a failure.
    const IdRow ids[] = {
        {Type::Converter, "[ServiceId = uniqueId:3, type:Converter]", vexalstudio::ServiceSpecification::CONVERTER},
        {Type::PostProcessing, "[ServiceId = uniqueId:3, type:PostProcessing]",
         vexalstudio::ServiceSpecification::POST_PROCESSING},
        {Type::StopAndGo, "[ServiceId = uniqueId:3, type:StopAndGo]", vexalstudio::ServiceSpecification::STOP_AND_GO},
        {Type::Geotagging, "[ServiceId = uniqueId:3, type:Geotagging]", vexalstudio::ServiceSpecification::GEOTAGGING},
        {static_cast<Type>(7), "[ServiceId = uniqueId:3, type:]", vexalstudio::ServiceSpecification::UNKNOWN},
    };
    for (const IdRow& row : ids) {
        const ServiceSpecification spec{{3, row.type}, "/logs/geotagging/geotagging_12-00-00 \u00e4.log"};
        EXPECT_EQ(spec.svcId.toString(), row.text);
        const auto request = toServiceSpecification(spec);
        EXPECT_EQ(request.service_type(), row.request) << row.text.toStdString();
        // The path starts as a QString with one character for the umlaut and must leave as its two
        // UTF-8 bytes.
        EXPECT_EQ(request.log_file_path(), "/logs/geotagging/geotagging_12-00-00 \xc3\xa4.log");
        EXPECT_EQ(request.additional_params_size(), 0);
    }

    // Ids are keys by their number alone.
    const ServiceId a{4, Type::StopAndGo}, b{4, Type::Geotagging}, c{5, Type::StopAndGo};
    // Same number 4, different types: still equal.
    EXPECT_TRUE(a == b);
    // Same type, numbers 4 and 5: the number decides the order, and the order holds one way round.
    EXPECT_TRUE(a < c && !(c < a));
    // Equal keys must hash alike under the same seed, or a QHash lookup with the other type would
    // miss the entry.
    EXPECT_EQ(qHash(a, 17), qHash(b, 17));
    EXPECT_EQ(ServiceId().uniqueId, -1);
}
