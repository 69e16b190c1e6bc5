// The StopAndGo service in-process: request conversion, the end of a Run
// call, start-up with its settings file, and Shutdown.
#include "services/stopngo/stop_and_go_service.h"

#include "services/spawnery/tests/log_capture.h"

#include <gtest/gtest.h>

#include <fstream>

#include "test_data.h"

using services::spawnery::testing::LogCapture;
using services::stopngo::StopAndGoServiceImpl;

// The files and the column names must be present as messages, while the filters may be missing and
// then count as 0. A request lacking a required part gives no configuration at all, not a partly
// filled one.
TEST(StopAndGoService, ConvertsRequestsOnlyWithFilesAndColumns) {
    struct Row {
        std::string name;
        bool files, columns, filters;
        int32_t filter;
        std::optional<uint8_t> expected;  // the job's filter bits; no value: no configuration
    };
    // The 32-bit filter is cut to its low byte without a range check: 0x104 becomes 4, 256 becomes
    // 0, and -1, all bits set, becomes 0xFF.
    const Row rows[] = {
        {"complete", true, true, true, 4, 4},
        {"no filters", true, true, false, 0, 0},
        {"all bits", true, true, true, 7, 7},
        {"only the low byte", true, true, true, 0x104, 4},
        {"256", true, true, true, 256, 0},
        {"negative", true, true, true, -1, 0xFF},
        {"no input files", false, true, true, 0, std::nullopt},
        {"no columns", true, false, true, 0, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        vexalstudio::StopAndGoRequest request;
        if (row.files) {
            request.mutable_input_files()->set_collected_points_file("/p/points.csv");
            request.mutable_input_files()->set_solution_file("/s/run.pos");
        }
        // Only one of the two names is set. The presence of the message is enough, and the unset
        // name arrives as an empty string.
        if (row.columns) request.mutable_csv_columns()->set_collection_start("Start");
        if (row.filters) request.mutable_filters()->set_quality_filter(row.filter);
        const auto config = services::stopngo::toSngConfig(request);
        // Asserted, as the lines below dereference both optionals.
        ASSERT_EQ(config.has_value(), row.expected.has_value());
        if (!config) continue;
        EXPECT_EQ(config->filters.qualityFilter.bits, *row.expected);
        EXPECT_EQ(config->inputFiles.collectedPointsFile, "/p/points.csv");
        EXPECT_EQ(config->inputFiles.solutionFile, "/s/run.pos");
        EXPECT_EQ(config->csvColumnNames.collectionStart, "Start");
        EXPECT_EQ(config->csvColumnNames.collectionEnd, "");
    }

    vexalstudio::StopAndGoRequest request;
    request.mutable_input_files()->set_collected_points_file("/p/points.csv");
    // Asking for the mutable message already makes it present, so the request converts with both
    // names empty.
    request.mutable_csv_columns();
    // 5 is 4 + 1, so Fix and Single print as true and Float, bit 2, as false.
    request.mutable_filters()->set_quality_filter(5);
    EXPECT_EQ(fmt::format("{}", *services::stopngo::toSngConfig(request)),
              "[daravowrapper::stopngo::SngConfig = inputFiles:[daravowrapper::stopngo::InputFiles = "
              "collectedPointsFile:\"/p/points.csv\", solutionFile:\"\"], csvColumnNames:"
              "[daravowrapper::stopngo::RequiredCsvColumnNames = collectionStart:, collectionEnd:], "
              "filters:[daravowrapper::stopngo::PosFilters = qualityFilter:[daravowrapper::stopngo::QualityFilter "
              "= Fix:true, Float:false, Single:true]]]");
}

TEST(StopAndGoService, EndsARunWithTheResultOrWithInternalWhenItDoesNotConvert) {
    struct Row {
        daravowrapper::Status status;
        std::optional<vexalstudio::Status::Result::ResultType> written;
    };
    const Row rows[] = {
        {daravowrapper::Status::Ok, vexalstudio::Status::Result::OK},
        {daravowrapper::Status::Error, vexalstudio::Status::Result::ERROR},
        {daravowrapper::Status::Abort, vexalstudio::Status::Result::ABORT},
        {static_cast<daravowrapper::Status>(7), std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.status));
        LogCapture log;
        std::vector<vexalstudio::Status> written;
        // The lambda takes the place of the stream's write and reports success, so the test sees
        // what would be sent without a server.
        const grpc::Status status = StopAndGoServiceImpl::finishRun(
            {row.status, "/s/points_corrected.csv", "why"}, [&](const vexalstudio::Status& s) {
                written.push_back(s);
                return true;
            });
        if (row.written) {
            EXPECT_TRUE(status.ok());
            ASSERT_EQ(written.size(), 1u);
            ASSERT_TRUE(written[0].has_result());
            EXPECT_EQ(written[0].result().value(), *row.written);
            // The text is passed on for Ok as well. The job uses it there to name points that were
            // not averaged, so it must not be dropped on success.
            EXPECT_EQ(written[0].result().error_message(), "why");
        } else {
            // A status with no counterpart sends no result message; the call itself ends with an
            // error, so the client isn't left with a made-up outcome.
            EXPECT_EQ(status.error_code(), grpc::StatusCode::INTERNAL);
            EXPECT_EQ(status.error_message(), "Result<CorrectedPointsFile> conversion failed");
            EXPECT_TRUE(written.empty());
            EXPECT_TRUE(log.contains("[warning] Failed to convert Status to ResultType. Unknown status `7`"));
            EXPECT_TRUE(log.contains("[warning] Result<CorrectedPointsFile> conversion failed"));
        }
    }
}

TEST(StopAndGoService, StartsWithOrWithoutItsSettingsAndShutsDownOnce) {
    vexal::testing::TempDir dir;
    {
        // Started before the service, because the settings are loaded and the errors logged in its
        // constructor.
        LogCapture log;
        std::promise<void> promise;
        StopAndGoServiceImpl service(std::move(promise), dir.file("haltwise-config.json"));
        // A missing settings file does not stop the construction; the service exists with no
        // settings.
        EXPECT_FALSE(service.settings());
        const std::string text = log.text();
        const std::size_t missing = text.find("[error] No such file: '" + dir.file("haltwise-config.json") + "'");
        const std::size_t failed = text.find("[error] Failed to load config");
        EXPECT_NE(missing, std::string::npos) << text;
        EXPECT_NE(failed, std::string::npos) << text;
        // The precise reason comes from the loader and has to precede the general message of the
        // service.
        EXPECT_LT(missing, failed);
    }
    {
        // The tzdata folder is not created. The settings file itself is valid, so loading succeeds
        // and only the time-zone check after it fails; settings() stays set.
        std::ofstream(dir.file("bad-folder.json")) << "{\"timezone-database\": \"" << dir.file("tzdata") << "\"}";
        LogCapture log;
        StopAndGoServiceImpl service(std::promise<void>(), dir.file("bad-folder.json"));
        EXPECT_TRUE(service.settings());
        EXPECT_TRUE(log.contains("[error] Timezone database initialization failed!")) << log.text();
    }

    std::ofstream(dir.file("good.json")) << "{\"timezone-database\": \"/usr/share/zoneinfo\"}";
    std::promise<void> promise;
    // The future has to be taken before the promise is moved into the service, as a moved-from
    // promise has no shared state.
    std::future<void> shutdown = promise.get_future();
    LogCapture log;
    StopAndGoServiceImpl service(std::move(promise), dir.file("good.json"));
    EXPECT_FALSE(log.contains("[error]")) << log.text();
    google::protobuf::Empty empty;
    EXPECT_TRUE(service.Shutdown(nullptr, &empty, &empty).ok());
    // A wait of zero only polls, so the promise must be fulfilled by the time Shutdown() returns.
    EXPECT_EQ(shutdown.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    // A std::promise can be fulfilled only once. The second call has to turn that into an error
    // status, with the same text logged as a warning, and not let an exception out.
    const grpc::Status second = service.Shutdown(nullptr, &empty, &empty);
    EXPECT_EQ(second.error_code(), grpc::StatusCode::UNKNOWN);
    EXPECT_TRUE(log.contains("[warning] " + second.error_message())) << log.text();
}
