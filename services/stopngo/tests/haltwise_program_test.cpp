// End-to-end runs of the built haltwise on loopback, the way the desktop
// program and the factory use it: jobs over gRPC checked against an
// independent recomputation, abort, the status codes of wrong calls,
// shutdown, the parent watch, and a start through spawnery. Every wait is
// bounded.
#include "services/results/rinex_time_span.h"
#include "services/spawnery/child_process.h"

#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

#include "service_program.h"
#include "solution_fixture.h"
#include "spawnery_api.grpc.pb.h"
#include "stop_and_go.grpc.pb.h"
#include "test_data.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace stopngo_testing;
using services::spawnery::ChildProcess;
using services::spawnery::ReadStatus;
using Request = vexalstudio::StopAndGoRequest;
using ResultType = vexalstudio::Status::Result;

namespace {

const std::string kHaltwise = HALTWISE_PROGRAM;

// A file that cannot be opened gives an empty string and no failure here; the callers notice when
// the text they search for is not found.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// haltwise with its log in a private folder.
struct Haltwise {
    // The order of the members matters: log is built from dir, and destruction runs backwards, so
    // the stub goes first, then the program, and the folder with the log last.
    vexal::testing::TempDir dir;
    std::string log = dir.file("stop-and-go.log");
    std::unique_ptr<Program> program;
    std::unique_ptr<vexalstudio::StopAndGo::Stub> stub;

    // The stub stays null when the program did not start or gave no port. A constructor cannot
    // hold a fatal ASSERT, so the tests check the stub before they use it and print the program's
    // output when it is missing.
    explicit Haltwise(const std::string& executable = kHaltwise, std::optional<pid_t> parent = std::nullopt) {
        std::vector<std::string> argv = {executable, "--logfile", log};
        if (parent) {
            argv.push_back("--parent");
            argv.push_back(std::to_string(*parent));
        }
        program = std::make_unique<Program>(argv);
        const int port = program->started() ? program->port() : 0;
        if (port > 0) stub = connectStub<vexalstudio::StopAndGo>("localhost:" + std::to_string(port));
    }
};

Request request(const std::string& points, const std::string& solution, std::optional<int32_t> filter) {
    Request r;
    r.mutable_input_files()->set_collected_points_file(points);
    r.mutable_input_files()->set_solution_file(solution);
    // The tables in these tests keep their windows under "Averaging start" and "Averaging end",
    // not under these two names. They are set because a request without csv_columns is refused
    // with INVALID_ARGUMENT before a job is made.
    r.mutable_csv_columns()->set_collection_start("Collection start");
    r.mutable_csv_columns()->set_collection_end("Collection end");
    // A filter of 0 and no filter are two different requests: mutable_filters() makes the message
    // present even when the value is 0, while without it has_filters() is false in the service.
    // Both must exclude nothing.
    if (filter) r.mutable_filters()->set_quality_filter(*filter);
    return r;
}

struct RunOutcome {
    grpc::Status status;
    std::vector<vexalstudio::Status> messages;
};

// Collects the whole stream of one Run call. A refused call gives no messages and its code in
// status; a job that failed gives an OK status and the error in the last message.
RunOutcome run(vexalstudio::StopAndGo::Stub& stub, const Request& r) {
    RunOutcome outcome;
    grpc::ClientContext context;
    // Bounds the whole call: when the time is up, Read returns false and Finish gives
    // DEADLINE_EXCEEDED, so a job that hangs fails the test and does not block it.
    context.set_deadline(std::chrono::system_clock::now() + 60s);
    auto reader = stub.Run(&context, r);
    vexalstudio::Status message;
    while (reader->Read(&message)) outcome.messages.push_back(message);
    // Finish comes after Read has returned false, since the final status follows the last message
    // of the stream.
    outcome.status = reader->Finish();
    return outcome;
}

template <class Call>
grpc::Status unary(Call call) {
    // A ClientContext serves a single call, so each one gets its own, together with its own
    // deadline.
    grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + 10s);
    return call(context);
}

grpc::Status callResult(vexalstudio::StopAndGo::Stub& stub, vexalstudio::StopAndGoResult* result) {
    return unary([&](grpc::ClientContext& c) { return stub.Result(&c, google::protobuf::Empty(), result); });
}
grpc::Status callAbort(vexalstudio::StopAndGo::Stub& stub) {
    google::protobuf::Empty reply;
    return unary([&](grpc::ClientContext& c) { return stub.Abort(&c, google::protobuf::Empty(), &reply); });
}
grpc::Status callShutdown(vexalstudio::StopAndGo::Stub& stub) {
    google::protobuf::Empty reply;
    return unary([&](grpc::ClientContext& c) { return stub.Shutdown(&c, google::protobuf::Empty(), &reply); });
}

// A run whose job ended with ERROR and `message`.
void expectJobError(const RunOutcome& outcome, const std::string& message) {
    // In a helper, ASSERT returns from the helper alone and the calling test goes on. It is used
    // here where the next line would otherwise read a message or a result that is not there.
    ASSERT_TRUE(outcome.status.ok()) << outcome.status.error_message();
    ASSERT_FALSE(outcome.messages.empty());
    const auto& last = outcome.messages.back();
    ASSERT_TRUE(last.has_result());
    EXPECT_EQ(last.result().value(), ResultType::ERROR);
    EXPECT_EQ(last.result().error_message(), message);
}

// A run that ended OK with its corrected file: the stream, then Result.
std::string expectCorrectedFile(vexalstudio::StopAndGo::Stub& stub, const RunOutcome& outcome, std::size_t points) {
    // This function returns a value, so the fatal ASSERT forms, which return nothing, cannot be
    // used; the checks are EXPECT or a failure followed by a return.
    EXPECT_TRUE(outcome.status.ok()) << outcome.status.error_message();
    // One indeterminate message at the start, one per point and the result: 5 points make 7
    // messages. The early return also keeps front() and the index j + 1 below within the vector.
    if (outcome.messages.size() != points + 2) {
        ADD_FAILURE() << "messages: " << outcome.messages.size();
        return {};
    }
    const auto& first = outcome.messages.front();
    EXPECT_TRUE(first.has_progress() && first.progress().indeterminate() && first.progress().value() == 0.0);
    // Progress is told before a point is worked on and counts from 0: for 5 points the values are
    // 0, 0.2, 0.4, 0.6 and 0.8, and the step to the end is the result message itself.
    for (std::size_t j = 0; j < points; ++j) {
        const auto& progress = outcome.messages[j + 1].progress();
        EXPECT_EQ(progress.message(), "Processing points " + std::to_string(j) + " of " + std::to_string(points));
        EXPECT_DOUBLE_EQ(progress.value(), static_cast<double>(j) / static_cast<double>(points));
    }
    const auto& last = outcome.messages.back();
    EXPECT_TRUE(last.has_result());
    EXPECT_EQ(last.result().value(), ResultType::OK) << last.result().error_message();
    // The stream carries the status but not the path that the callers need; that comes from a
    // second call, which the service answers from the result it stored before it wrote the last
    // message.
    vexalstudio::StopAndGoResult result;
    const grpc::Status status = callResult(stub, &result);
    EXPECT_TRUE(status.ok()) << status.error_message();
    return result.corrected_points_file();
}

// ---------------------------------------------------------------------------
// The UofC fixture: 1 Hz kinematic solutions near pillar N1 over the common
// time span of the two receivers' RINEX files.

const double kN1[3] = {51.079428128, -114.132860964, 1116.617};  // published pillar coordinates

// The time span common to both files in whole GPST seconds: the later start and the earlier end.
// There is no value when either file cannot be read.
std::optional<std::pair<int64_t, int64_t>> uofcSpan(const std::string& base, const std::string& rover) {
    const auto a = daravowrapper::readRinexTimeSpan(base);
    const auto b = daravowrapper::readRinexTimeSpan(rover);
    if (!a || !b) return std::nullopt;
    // Whole seconds inside both files (some epochs are tagged a millisecond off).
    const int64_t first = (std::max(a->first, b->first) + 999'999'999) / 1'000'000'000;
    // The times are in nanoseconds. The start is rounded up and the end down, so both seconds lie
    // inside both files: a start at 10.001 s gives 11 and an end at 20.999 s gives 20.
    const int64_t last = std::min(a->second, b->second) / 1'000'000'000;
    return std::make_pair(first, last);
}

// Fix everywhere but the first 10 s and 19:05:00-19:05:29 (float), with a
// few millimetres (fix) or centimetres (float) of deterministic wander.
std::vector<FixtureEpoch> uofcEpochs(int64_t first, int64_t last) {
    std::vector<FixtureEpoch> epochs;
    const gnsstime_t floatStart = gpst(2007, 11, 20, 19, 5, 0);
    // Metres in one degree of latitude, near enough for offsets of centimetres. A degree of
    // longitude is shorter by the cosine of the latitude, which is why the east offset below is
    // divided by that as well.
    const double metresPerDegree = 111320.0;
    for (int64_t s = first; s <= last; ++s) {
        const gnsstime_t t{s, 0.0};
        const int64_t i = s - first;
        // The float epochs are i = 0 to 9 and the 30 seconds from 19:05:00 to 19:05:29, so
        // 19:05:30 is the first fix epoch again. The one-second windows of N1-d and N1-e stand on
        // the two sides of that edge.
        const bool isFloat = i < 10 || (s >= floatStart.time && s < floatStart.time + 30);
        const double scale = isFloat ? 0.08 : 0.004;
        const double east = scale * std::sin(0.37 * static_cast<double>(i));
        const double north = scale * std::cos(0.23 * static_cast<double>(i) + 0.4);
        // The height wanders 2.5 times as far as the plane position: up to 0.2 m in the float
        // epochs and 0.01 m in the fix epochs.
        const double up = 2.5 * scale * std::sin(0.11 * static_cast<double>(i) + 1.0);
        // The quality flag is 2 for float and 1 for fix. The three values after it are the
        // standard deviations in the order east, north, up, as the RMS columns expected for the
        // minute of 2025 show.
        epochs.push_back({t, kN1[0] + north / metresPerDegree,
                          kN1[1] + east / (metresPerDegree * std::cos(kN1[0] * M_PI / 180.0)), kN1[2] + up,
                          static_cast<uint8_t>(isFloat ? 2 : 1), isFloat ? 0.05 : 0.004, isFloat ? 0.06 : 0.005,
                          isFloat ? 0.12 : 0.012});
    }
    return epochs;
}

// The job writes the eight columns from "Latitude" to "Lateral RMS", at indexes 6 to 13. The six
// before them and "Note" after them must come through unchanged. The order test below cuts out
// that range by number, so moving a column here means changing it there.
const std::vector<std::string> kUofcHeader = {"Name", "Code", "Antenna height", "Antenna height units",
                                              "Averaging start", "Averaging end", "Latitude", "Longitude",
                                              "Ellipsoidal height", "Solution status", "Easting RMS",
                                              "Northing RMS", "Elevation RMS", "Lateral RMS", "Note"};

// Windows in Calgary's winter time (UTC-07:00); GPS - UTC was 14 s in 2007.
const std::vector<std::vector<std::string>> kUofcPoints = {
    kUofcHeader,
    // GPST 18:55:00-18:56:00: fix only.
    {"N1-a", "PILLAR", "1.771", "m", "2007-11-20 11:54:46 UTC-07:00", "2007-11-20 11:55:46 UTC-07:00", "51.0794283",
     "-114.1328612", "1114.85", "FIX", "0.011", "0.012", "0.020", "0.016", "first"},
    // GPST 19:04:30-19:05:15: into the float stretch (19:05:00-19:05:29).
    {"N1-b", "PILLAR", "5.81", "ft", "2007-11-20 12:04:16 UTC-07:00", "2007-11-20 12:05:01 UTC-07:00", "51.0794280",
     "-114.1328609", "1114.90", "FLOAT", "0.051", "0.062", "0.120", "0.080", "second"},
    // One-second windows on the last float and the first fix epoch after it:
    // a window placed one second off picks the other quality.
    {"N1-d", "PILLAR", "1.771", "m", "2007-11-20 12:05:15 UTC-07:00", "2007-11-20 12:05:15 UTC-07:00", "", "", "",
     "", "", "", "", "", "fourth"},
    {"N1-e", "PILLAR", "1.771", "m", "2007-11-20 12:05:16 UTC-07:00", "2007-11-20 12:05:16 UTC-07:00", "", "", "",
     "", "", "", "", "", "fifth"},
    // GPST 19:30:00-19:31:00: after the data.
    {"N1-c", "PILLAR", "1.771", "m", "2007-11-20 12:29:46 UTC-07:00", "2007-11-20 12:30:46 UTC-07:00", "51.0794",
     "-114.1329", "1114.8", "SINGLE", "1.1", "1.2", "2.0", "1.6", "third"},
};

// What averages_reference.py gives for each point.
std::vector<std::vector<std::string>> reference(const std::string& solution, const std::string& points, int filter) {
    // Rows come back in the order the script prints them, one for each point and without a header.
    // On a failure the rows may be missing or too few, so callers compare the count before they
    // index.
    std::vector<std::vector<std::string>> rows;
    const std::string python = VEXAL_PYTHON3;
    if (python.empty()) {
        ADD_FAILURE() << "python3 not found at configure time";
        return rows;
    }
    // The script gets the same solution and points files as the job, so the expected values come
    // from the files themselves and not from the numbers that went into them.
    Program script({python, AVERAGES_REFERENCE, solution, points, std::to_string(filter)});
    EXPECT_TRUE(script.started());
    EXPECT_EQ(script.waitExit(30s), 0) << script.output();
    std::this_thread::sleep_for(50ms);
    std::istringstream lines(script.output());
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (;;) {
            const std::size_t bar = line.find('|', start);
            // For the last field bar is npos, and npos - start is still a very large count that
            // substr cuts at the end of the line. Empty fields are kept: "A||1" gives "A", "" and
            // "1".
            fields.push_back(line.substr(start, bar - start));
            if (bar == std::string::npos) break;
            start = bar + 1;
        }
        // Nine fields are field 0 and the eight written columns, 1 to 8. Other lines that the
        // script may print are passed over.
        if (fields.size() == 9) rows.push_back(fields);
    }
    return rows;
}

// The corrected table against the input, cell by cell: the written columns
// hold the reference values, every other cell is unchanged.
void compareWithReference(const std::string& input, const std::string& output,
                          const std::vector<std::vector<std::string>>& expected) {
    const auto in = readTable(input);
    const auto out = readTable(output);
    // The sizes are fatal checks because the loops below index all three tables by the rows and
    // columns of the input.
    ASSERT_EQ(out.size(), in.size());
    // Holds for tables that already have the eight result columns; a table with the short header
    // gains columns and cannot be compared by this function.
    ASSERT_EQ(out[0], in[0]);
    ASSERT_EQ(expected.size(), in.size() - 1);
    // Column -> (reference field, tolerance: 0 for exact text).
    const std::map<std::string, std::pair<int, double>> written = {
        {"Latitude", {1, 1e-8}},      {"Longitude", {2, 1e-8}},    {"Ellipsoidal height", {3, 1e-3}},
        {"Solution status", {4, 0}},  {"Easting RMS", {5, 1e-3}},  {"Northing RMS", {6, 1e-3}},
        {"Elevation RMS", {7, 1e-3}}, {"Lateral RMS", {8, 1e-3}},
    };
    // Row 0 is the header, which the reference does not have, so table row r belongs to expected[r
    // - 1].
    for (std::size_t r = 1; r < in.size(); ++r) {
        ASSERT_EQ(out[r].size(), in[r].size());
        for (std::size_t c = 0; c < in[0].size(); ++c) {
            SCOPED_TRACE("row " + std::to_string(r) + " column " + in[0][c]);
            // Columns are found by their name in the header, so the comparison does not depend on
            // where they stand. The tolerance of 1e-8 degrees is about a millimetre on the ground,
            // in line with the 1e-3 m for heights and RMS.
            const auto found = written.find(in[0][c]);
            if (found == written.end()) {
                EXPECT_EQ(out[r][c], in[r][c]);
                continue;
            }
            const std::string& want = expected[r - 1][static_cast<std::size_t>(found->second.first)];
            // An empty reference field asks for an empty cell, even where the input row had a
            // value: an old latitude must not remain beside a point that got no average.
            if (found->second.second == 0 || want.empty()) {
                EXPECT_EQ(out[r][c], want);
            } else {
                // std::stod throws on empty text, which would end the test without telling which
                // cell was empty.
                ASSERT_FALSE(out[r][c].empty());
                EXPECT_NEAR(std::stod(out[r][c]), std::stod(want), found->second.second);
            }
        }
    }
}

// 2025-01-01 07:20:00-07:21:00 GPST, 1 Hz, fix, height 100 + i m.
std::vector<FixtureEpoch> minuteOf2025() {
    std::vector<FixtureEpoch> epochs;
    // Both ends count, which makes 61 epochs, and i = 60 stands for 07:21:00. Each height occurs
    // once, so the mean height of a window tells which epochs were averaged.
    for (int i = 0; i <= 60; ++i)
        epochs.push_back({gpst(2025, 1, 1, 7, 20, i), 48.2, 16.37, 100.0 + i, 1, 0.01, 0.02, 0.03});
    return epochs;
}

// A table without the eight result columns: the job adds them after these four, so in the written
// rows the latitude is at index 4, the height at 6 and the status at 7.
const std::vector<std::string> kShortHeader = {"Name", "Antenna height", "Averaging start", "Averaging end"};

// The minute of 2025 as the solution file and one point over 07:20:10 to
// 07:20:20 UTC (07:20:28-07:20:38 GPST: epochs 28..38) in `folder`; the
// paths of the solution file and the points file.
std::pair<std::string, std::string> minuteInputs(const vexal::testing::TempDir& folder) {
    const std::string solution = folder.file("minute.pos");
    EXPECT_TRUE(writeSolutionFile(solution, minuteOf2025()));
    const std::string points = folder.file("points.csv");
    writeTable(points, {kShortHeader, {"A", "0", "2025-01-01 10:20:10 UTC+03:00", "2025-01-01 10:20:20 UTC+03:00"}});
    // The solution comes first here, while request() takes the points file first. Both are
    // strings, so a swap would compile.
    return {solution, points};
}

}  // namespace

// Runs the same survey under four filters against one server. The points file and the solution
// stay the same from run to run, so the differences between the rows come from the filter alone.
TEST(HaltwiseProgram, AveragesTheUofcSurveyLikeAnIndependentRecomputation) {
    VEXAL_DATA_FILE(base, "relative/uofc_2007-324_nw1-nw2_1Hz/nw1_3240.07o");
    VEXAL_DATA_FILE(rover, "relative/uofc_2007-324_nw1-nw2_1Hz/nw2_3240.07o");
    const auto span = uofcSpan(base, rover);
    ASSERT_TRUE(span);
    // The common span the data's README gives: 18:50:25-19:19:10 GPST.
    EXPECT_EQ(span->first, gpst(2007, 11, 20, 18, 50, 25).time);
    // The fixture has 1726 epochs, from 18:50:25 to 19:19:10 with both ends. The windows of the
    // points are fixed times, so a different span would move the float start or leave points
    // without data.
    EXPECT_EQ(span->second, gpst(2007, 11, 20, 19, 19, 10).time);

    Haltwise haltwise;
    ASSERT_TRUE(haltwise.stub) << haltwise.program->output();
    // The solution has a folder of its own, apart from the points file, so the path check below
    // shows that the corrected table goes beside the solution.
    fs::create_directory(haltwise.dir.file("solution"));
    const std::string solution = haltwise.dir.file("solution/nw2_kinematic.pos");
    ASSERT_TRUE(writeSolutionFile(solution, uofcEpochs(span->first, span->second)));
    const std::string points = haltwise.dir.file("collected_points.csv");
    writeTable(points, kUofcPoints);

    struct Row {
        std::optional<int32_t> filter;  // no value: a request without filters
        // The filter number handed to the script. It is given apart from the request's value, so
        // the expected averages do not depend on how the service reads its filter bits.
        int reference;
        std::string name;                // of the written file
        std::vector<std::string> status; // of the five points
    };
    // N1-b shows the effect of the filter best: its window holds 30 fix epochs (19:04:30 to
    // 19:04:59) and 16 float epochs (19:05:00 to 19:05:15). Together they give FLOAT, without the
    // float epochs FIX, and without the fix epochs FLOAT. N1-d and N1-e hold one epoch each, so
    // excluding its quality leaves NONE. N1-c lies after the data and is NONE in each row.
    const Row rows[] = {
        {std::nullopt, 0, "collected_points_corrected.csv", {"FIX", "FLOAT", "FLOAT", "FIX", "NONE"}},
        {Request::PosFilters::NO_FILTER, 0, "collected_points_corrected (1).csv",
         {"FIX", "FLOAT", "FLOAT", "FIX", "NONE"}},
        // Fix only: float and single epochs excluded.
        {Request::PosFilters::FLOAT | Request::PosFilters::SINGLE, 3, "collected_points_corrected (2).csv",
         {"FIX", "FIX", "NONE", "FIX", "NONE"}},
        // Fix epochs excluded.
        {Request::PosFilters::FIX, 4, "collected_points_corrected (3).csv", {"NONE", "FLOAT", "FLOAT", "NONE", "NONE"}},
    };
    // The order of the rows matters: each run finds the files of the runs before it in the
    // solution folder, and the number in the expected name counts them.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const RunOutcome outcome = run(*haltwise.stub, request(points, solution, row.filter));
        const std::string written = expectCorrectedFile(*haltwise.stub, outcome, 5);
        EXPECT_EQ(written, haltwise.dir.file("solution/" + row.name));
        const auto expected = reference(solution, points, row.reference);
        ASSERT_EQ(expected.size(), 5u);
        // The script's status is held against the table written by hand above, so a mistake shared
        // by the script and the job would still show here.
        for (std::size_t p = 0; p < 5; ++p) EXPECT_EQ(expected[p][4], row.status[p]);
        compareWithReference(points, written, expected);
    }
    EXPECT_TRUE(logContains(haltwise.log, "[I] Stop & Go request received: [daravowrapper::stopngo::SngConfig"));
}

// The order of the points in the table must not change their averages. The same eight windows are
// averaged in three orders, and each table is checked against the reference and against the first
// one.
TEST(HaltwiseProgram, PointsInAnyOrderWithOverlappingWindowsGetTheSameAverages) {
    VEXAL_DATA_FILE(base, "relative/uofc_2007-324_nw1-nw2_1Hz/nw1_3240.07o");
    VEXAL_DATA_FILE(rover, "relative/uofc_2007-324_nw1-nw2_1Hz/nw2_3240.07o");
    const auto span = uofcSpan(base, rover);
    ASSERT_TRUE(span);
    Haltwise haltwise;
    ASSERT_TRUE(haltwise.stub) << haltwise.program->output();
    fs::create_directory(haltwise.dir.file("solution"));
    const std::string solution = haltwise.dir.file("solution/nw2_kinematic.pos");
    ASSERT_TRUE(writeSolutionFile(solution, uofcEpochs(span->first, span->second)));

    // Windows (UTC-07:00, GPS - UTC 14 s) in time order; several overlap,
    // one holds all the others, two are the same.
    const auto row = [](const std::string& name, const std::string& from, const std::string& to) {
        return std::vector<std::string>{name, "PILLAR", "1.771", "m", "2007-11-20 " + from + " UTC-07:00",
                                        "2007-11-20 " + to + " UTC-07:00", "", "", "", "", "", "", "", "", ""};
    };
    // "all" runs from 18:52:14 to 19:08:14 GPST and so takes in the whole float stretch, while
    // "after" starts at 19:30:00, past the last epoch at 19:19:10. "a" and "a-again" have the same
    // window under two names.
    const std::vector<std::vector<std::string>> sorted = {
        row("all", "11:52:00", "12:08:00"),  row("a", "11:54:46", "11:55:46"), row("a-again", "11:54:46", "11:55:46"),
        row("a-late", "11:55:16", "11:56:46"), row("b", "12:04:16", "12:05:01"), row("d", "12:05:15", "12:05:15"),
        row("e", "12:05:16", "12:05:16"),    row("after", "12:29:46", "12:30:46")};
    std::vector<std::vector<std::vector<std::string>>> orders = {sorted, sorted, sorted};
    std::reverse(orders[1].begin(), orders[1].end());
    // Each index from 0 to 7 occurs once, so no point is lost or doubled. The table then starts
    // with d, a-again, after, all: the windows jump back and forth in time, unlike in the sorted
    // and the reversed table.
    const std::size_t shuffle[] = {5, 2, 7, 0, 3, 6, 1, 4};
    for (std::size_t i = 0; i < sorted.size(); ++i) orders[2][i] = sorted[shuffle[i]];

    std::map<std::string, std::vector<std::string>> first;  // name -> written cells, from the sorted table
    for (std::size_t k = 0; k < orders.size(); ++k) {
        SCOPED_TRACE("order " + std::to_string(k));
        std::vector<std::vector<std::string>> table = {kUofcHeader};
        table.insert(table.end(), orders[k].begin(), orders[k].end());
        // Each order has a points file of its own, so the corrected tables get different names and
        // the files of one round stay out of the next.
        const std::string points = haltwise.dir.file("points" + std::to_string(k) + ".csv");
        writeTable(points, table);
        const std::string written =
            expectCorrectedFile(*haltwise.stub, run(*haltwise.stub, request(points, solution, std::nullopt)), table.size() - 1);
        // Each point as the independent recomputation has it.
        compareWithReference(points, written, reference(solution, points, 0));
        const auto out = readTable(written);
        for (std::size_t r = 1; r < out.size(); ++r) {
            // The written columns, 6 to 13; within cells the status is therefore at index 3.
            const std::vector<std::string> cells(out[r].begin() + 6, out[r].begin() + 14);
            if (k == 0) {
                first[out[r][0]] = cells;
            } else {
                // Compared as text without a tolerance: the same epochs must give the same digits,
                // whatever was averaged before them. The rows are matched by name, so names in the
                // list above must differ.
                EXPECT_EQ(cells, first[out[r][0]]) << out[r][0];
            }
        }
    }
    // Equal windows must give equal cells even within one table, so averaging a point must not use
    // up epochs that a later one needs.
    EXPECT_EQ(first["a"], first["a-again"]);
    // "a" covers 18:55:00 to 18:56:00, fix epochs throughout. "all" mixes both qualities, and one
    // with float epochs in it counts as FLOAT.
    EXPECT_EQ(first["a"][3], "FIX");
    EXPECT_EQ(first["all"][3], "FLOAT");
    EXPECT_EQ(first["after"][3], "NONE");
}

TEST(HaltwiseProgram, AFileWithoutSolutionEpochsEndsWithAnErrorAndWritesNothing) {
    // RINEX observation files given as the solution file: some read as a
    // few nonsense "solutions" by a lenient line reader.
    VEXAL_DATA_FILE(rinexA, "rinex/obs_v2/KOSG0010.95O");
    VEXAL_DATA_FILE(rinexB, "rinex/obs_v2/orekit_aiub0000.00o");
    Haltwise haltwise;
    ASSERT_TRUE(haltwise.stub) << haltwise.program->output();
    const std::string points = haltwise.dir.file("points.csv");
    // The window spans 35 years, so an epoch misread from the text has a good chance of falling
    // into it. The job would then find something to average and not end with the error.
    writeTable(points, {kShortHeader, {"A", "0", "1995-01-01 00:00:00 UTC+00:00", "2030-01-01 00:00:00 UTC+00:00"}});
    for (const std::string& source : {rinexA, rinexB}) {
        SCOPED_TRACE(source);
        vexal::testing::TempDir folder;
        // The copy stands alone in a new folder. A corrected table would be written beside it, and
        // the count of entries below would be 2.
        const std::string solution = folder.file(fs::path(source).filename().string());
        fs::copy_file(source, solution);
        expectJobError(run(*haltwise.stub, request(points, solution, std::nullopt)),
                       "Couldn't read '" + solution + "', or the file is empty");
        EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
    }
}

// Points files that cannot be averaged end with ERROR naming why (and the
// point), never with an OK for a job that averaged nothing; no file is
// written and Result has nothing to return.
TEST(HaltwiseProgram, PointsFilesThatCannotBeAveragedEndWithAnErrorNamingTheCause) {
    Haltwise haltwise;
    ASSERT_TRUE(haltwise.stub) << haltwise.program->output();
    // The solution is a good one, so the errors must come from the points files. The points file
    // that minuteInputs writes beside it is not used in this test.
    const std::string solution = minuteInputs(haltwise.dir).first;
    // Serves as start and end at once in several rows: a window whose ends are equal is valid and
    // covers that single second, whereas one that ends a second before its start is refused.
    const std::string start = "2025-01-01 10:20:10 UTC+03:00";
    // Points are numbered from 1 without the header. In the cases that name point 2 the first
    // point is good, so they also show that a bad row ends the job wherever it stands in the
    // table.
    const struct {
        const char* name;
        std::vector<std::vector<std::string>> table;
        std::string message;
    } cases[] = {
        {"empty", {}, "The collected points file is empty"},
        {"no averaging end", {{"Name", "Antenna height", "Averaging start"}, {"A", "0", start}},
         "Couldn't find collection start/end or antenna height columns (missing \"Averaging end\")"},
        {"time without its zone", {kShortHeader, {"A", "0", start, start}, {"B", "0", "2025-01-01 10:20:12", start}},
         "Couldn't convert '2025-01-01 10:20:12' to GPST: the averaging start of point 2 (\"B\") is not a time "
         "written as YYYY-MM-DD hh:mm:ss UTC+hh:mm (as 2025-01-01 10:20:30 UTC+03:00)"},
        {"window ending before its start", {kShortHeader, {"C", "0", start, "2025-01-01 10:20:09 UTC+03:00"}},
         "The averaging window of point 1 (\"C\") ends before it starts: '" + start +
             "' to '2025-01-01 10:20:09 UTC+03:00'"},
        // Offsets that no clock shows would put the window among other
        // points' stops, hours away.
        {"offset of 25 hours", {kShortHeader, {"A", "0", "2025-01-01 10:20:10 UTC+25:00", start}},
         "Couldn't convert '2025-01-01 10:20:10 UTC+25:00' to GPST: the averaging start of point 1 (\"A\") has the "
         "UTC offset +25:00, outside -14:00 to +14:00"},
        {"offset of 99 hours", {kShortHeader, {"A", "0", start, start}, {"B", "0", start, "2025-01-01 10:20:20 UTC+99:00"}},
         "Couldn't convert '2025-01-01 10:20:20 UTC+99:00' to GPST: the averaging end of point 2 (\"B\") has the "
         "UTC offset +99:00, outside -14:00 to +14:00"},
        {"offset of 75 minutes", {kShortHeader, {"A", "0", "2025-01-01 10:20:10 UTC+00:75", start}},
         "Couldn't convert '2025-01-01 10:20:10 UTC+00:75' to GPST: the averaging start of point 1 (\"A\") has the "
         "UTC offset +00:75, whose minutes are not below 60"},
        {"offset west of -14:00", {kShortHeader, {"A", "0", "2025-01-01 10:20:10 UTC-14:30", start}},
         "Couldn't convert '2025-01-01 10:20:10 UTC-14:30' to GPST: the averaging start of point 1 (\"A\") has the "
         "UTC offset -14:30, outside -14:00 to +14:00"},
        // A byte of another encoding (Latin-1 "é") is sent escaped: the
        // message stays UTF-8, which every client must be able to read.
        {"Latin-1 byte in a time", {kShortHeader, {"A", "0", "2025-01-01 10:20:1\xE9 UTC+03:00", start}},
         "Couldn't convert '2025-01-01 10:20:1\\xE9 UTC+03:00' to GPST: the averaging start of point 1 (\"A\") is "
         "not a time written as YYYY-MM-DD hh:mm:ss UTC+hh:mm (as 2025-01-01 10:20:30 UTC+03:00)"},
    };
    // The cases share one server, so each also shows that a failed job does not hinder the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vexal::testing::TempDir folder;
        const std::string points = folder.file("points.csv");
        writeTable(points, c.table);  // no rows: an empty file
        expectJobError(run(*haltwise.stub, request(points, solution, std::nullopt)), c.message);
        vexalstudio::StopAndGoResult result;
        // The stored result is the failed one of this case. The code is not the ABORTED of a
        // server that has had no Run, because there is a job by now.
        EXPECT_EQ(callResult(*haltwise.stub, &result).error_code(), grpc::StatusCode::FAILED_PRECONDITION);
        // The table would be written beside the solution, which is in the folder of haltwise and
        // not in that of the points file.
        EXPECT_FALSE(fs::exists(haltwise.dir.file("points_corrected.csv")));
    }
    // A table whose columns are separated by semicolons is named so.
    vexal::testing::TempDir folder;
    // Read with commas, the header is one single cell, so the message lists all three columns as
    // missing and then gives the separator as the cause.
    const std::string points = folder.file("points.csv");
    std::ofstream(points) << "Name;Antenna height;Averaging start;Averaging end\nA;0;" << start << ";" << start << "\n";
    expectJobError(run(*haltwise.stub, request(points, solution, std::nullopt)),
                   "Couldn't find collection start/end or antenna height columns (missing \"Averaging start\", "
                   "\"Averaging end\", \"Antenna height\"); its header separates its columns by semicolons, not by "
                   "commas");
}

// Devices, FIFOs and folders as the points or the solution file end the job
// at once with a clear error (a FIFO would block the opening, /dev/zero fill
// the memory); the service then runs a normal job.
TEST(HaltwiseProgram, SpecialFilesAreRefusedAtOnce) {
    Haltwise haltwise;
    ASSERT_TRUE(haltwise.stub) << haltwise.program->output();
    const auto [solution, points] = minuteInputs(haltwise.dir);
    const std::string fifo = haltwise.dir.file("pipe");
    // Nothing in this test opens the other end, so a plain open for reading would wait without
    // end.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = haltwise.dir.file("folder");
    fs::create_directory(folder);
    const auto unreadable = [](const std::string& path, const char* why) {
        return "Can't read the collected points file: '" + path + "' " + why;
    };
    const auto noSolution = [](const std::string& path) { return "Couldn't read '" + path + "', or the file is empty"; };
    // Each request has one special file and one good one: the first three put it in the place of
    // the points, the last three in that of the solution. A folder as points file gets a message
    // of its own, since it fails in another way than a device or a FIFO.
    const std::vector<std::pair<Request, std::string>> cases = {
        {request("/dev/zero", solution, std::nullopt), unreadable("/dev/zero", "is not a regular file")},
        {request(fifo, solution, std::nullopt), unreadable(fifo, "is not a regular file")},
        {request(folder, solution, std::nullopt), "Can't open file '" + folder + "' for reading"},
        {request(points, "/dev/zero", std::nullopt), noSolution("/dev/zero")},
        {request(points, fifo, std::nullopt), noSolution(fifo)},
        {request(points, folder, std::nullopt), noSolution(folder)},
    };
    for (const auto& [r, message] : cases) {
        SCOPED_TRACE(message);
        // The call is made here and not through run(), whose 60 s would let a slow answer pass.
        grpc::ClientContext context;
        // An answer within 2 s: anything that reads the file would hang.
        context.set_deadline(std::chrono::system_clock::now() + 2s);
        auto reader = haltwise.stub->Run(&context, r);
        std::optional<vexalstudio::Status> last;
        // Keeps just the last message, since the number of progress messages does not matter here.
        // It remains without a value when the stream was empty, which the check below catches.
        for (vexalstudio::Status m; reader->Read(&m);) last = m;
        // A job that hung would show here as DEADLINE_EXCEEDED.
        ASSERT_TRUE(reader->Finish().ok());
        ASSERT_TRUE(last && last->has_result());
        EXPECT_EQ(last->result().value(), ResultType::ERROR);
        EXPECT_EQ(last->result().error_message(), message);
    }
    // The same server must still work after the six refusals. One point makes three messages:
    // start, progress and result.
    const std::string written =
        expectCorrectedFile(*haltwise.stub, run(*haltwise.stub, request(points, solution, std::nullopt)), 1);
    // Row 1 is the first point and cell 6 the height, behind the four input columns, latitude and
    // longitude. 133 is the mean of the heights 128 to 138.
    EXPECT_EQ(readTable(written).at(1).at(6), "133.000");
}

TEST(HaltwiseProgram, AWindowInUtcPlusThreeSelectsTheEpochs18SecondsLaterInGpsTime) {
    Haltwise haltwise;
    ASSERT_TRUE(haltwise.stub) << haltwise.program->output();
    const auto [solution, points] = minuteInputs(haltwise.dir);

    const std::string written =
        expectCorrectedFile(*haltwise.stub, run(*haltwise.stub, request(points, solution, std::nullopt)), 1);
    const auto table = readTable(written);
    // The position is the same in each epoch, so the easting and northing RMS are just the
    // deviations 0.010 and 0.020, and the lateral one is sqrt(0.01^2 + 0.02^2) = 0.0224, written
    // as 0.022. The antenna height of 0 leaves the mean height as it is.
    ASSERT_EQ(table.size(), 2u);
    // Mean height of 128..138 is 133; eleven heights one metre apart have the
    // population variance (11^2 - 1) / 12 = 10, so the elevation RMS is
    // sqrt(10 + 0.03^2). One epoch more or less, or a shift, changes both.
    EXPECT_EQ(table[1], (std::vector<std::string>{"A", "0", "2025-01-01 10:20:10 UTC+03:00",
                                                  "2025-01-01 10:20:20 UTC+03:00", "48.20000000", "16.37000000",
                                                  "133.000", "FIX", "0.010", "0.020", "3.162", "0.022"}));
}

TEST(HaltwiseProgram, AbortMidJobEndsWithAbortAndWritesNoFile) {
    Haltwise haltwise;
    ASSERT_TRUE(haltwise.stub) << haltwise.program->output();
    fs::create_directory(haltwise.dir.file("solution"));
    const std::string solution = haltwise.dir.file("solution/minute.pos");
    ASSERT_TRUE(writeSolutionFile(solution, minuteOf2025()));
    const std::string points = haltwise.dir.file("many.csv");
    {
        // The braces close the stream, and with it flush the file, before the job opens it.
        std::ofstream out(points, std::ios::binary);
        out << "Name,Antenna height,Averaging start,Averaging end\n";
        // The windows are 07:20:05 to 07:20:06 GPST and hold two epochs each, so without the abort
        // the job would succeed. The large number of points gives the abort time to arrive while
        // the job is still at work.
        for (int i = 0; i < 20000; ++i)
            out << "P" << i << ",0,2025-01-01 07:19:47 UTC+00:00,2025-01-01 07:19:48 UTC+00:00\n";
    }

    grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + 60s);
    auto reader = haltwise.stub->Run(&context, request(points, solution, std::nullopt));
    vexalstudio::Status message;
    // The service sends this message after it has put the processor into its slot, so once it is
    // read, Abort finds this job and does not answer that there is none.
    ASSERT_TRUE(reader->Read(&message));
    ASSERT_TRUE(message.has_progress());
    EXPECT_TRUE(message.progress().indeterminate());
    // The job runs now; the stream is not read meanwhile.
    const grpc::Status aborted = callAbort(*haltwise.stub);
    EXPECT_TRUE(aborted.ok()) << aborted.error_message();

    // The rest of the stream is read after the abort. While it was left unread, gRPC's flow
    // control could hold back the job's writes, which also keeps the job from ending early.
    std::size_t progress = 0;
    std::optional<vexalstudio::Status> last;
    while (reader->Read(&message)) {
        if (message.has_progress()) ++progress;
        last = message;
    }
    // An aborted job is a result like the others: the call ends OK and the last message tells of
    // the abort.
    EXPECT_TRUE(reader->Finish().ok());
    ASSERT_TRUE(last && last->has_result());
    EXPECT_EQ(last->result().value(), ResultType::ABORT);
    EXPECT_EQ(last->result().error_message(), "abort() has been called");
    // Every point still reports its progress.
    EXPECT_EQ(progress, 20000u);
    // Just the solution file is left; a corrected table would be the second entry.
    EXPECT_EQ(std::distance(fs::directory_iterator(haltwise.dir.file("solution")), fs::directory_iterator()), 1);
    EXPECT_TRUE(logContains(haltwise.log, "Stop & Go finished: [daravowrapper::Result = status:Abort, value:, "
                                          "errorMsg:abort() has been called]"));

    // The abort replaced the stored result, so there is no path to give.
    vexalstudio::StopAndGoResult result;
    const grpc::Status status = callResult(*haltwise.stub, &result);
    EXPECT_EQ(status.error_code(), grpc::StatusCode::FAILED_PRECONDITION);
    EXPECT_EQ(status.error_message(), "Stop & Go wasn't successful, so there's no result to return");
}

TEST(HaltwiseProgram, AnswersWrongCallsWithTheirCodesRunsWithoutSettingsAndEndsOnShutdown) {
    // A copy without "haltwise-config.json" beside it still serves.
    vexal::testing::TempDir copy;
    // The settings are looked for beside the executable, so a copy alone in a new folder has none.
    // The folder is declared before the program that runs from it and is therefore removed after
    // it.
    const std::string executable = copy.file("haltwise");
    fs::copy_file(kHaltwise, executable);
    Haltwise haltwise(executable);
    ASSERT_TRUE(haltwise.stub) << haltwise.program->output();
    const std::string notInitialized = "SngProcessor isn't initialized yet. Call `Run()` first";

    // Must come before the first Run: once a job exists, Result and Abort answer otherwise, as the
    // later part of this test shows.
    vexalstudio::StopAndGoResult result;
    grpc::Status status = callResult(*haltwise.stub, &result);
    EXPECT_EQ(status.error_code(), grpc::StatusCode::ABORTED);
    EXPECT_EQ(status.error_message(), notInitialized);
    status = callAbort(*haltwise.stub);
    EXPECT_EQ(status.error_code(), grpc::StatusCode::ABORTED);
    EXPECT_EQ(status.error_message(), notInitialized);

    // The two requests stop at the two halves of the same check: the first has no input_files, the
    // second has them but no csv_columns.
    for (const Request& incomplete : {Request(), [] {
                                          Request r;
                                          r.mutable_input_files()->set_solution_file("/x.pos");
                                          return r;
                                      }()}) {
        const RunOutcome outcome = run(*haltwise.stub, incomplete);
        EXPECT_EQ(outcome.status.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
        EXPECT_EQ(outcome.status.error_message(), "SngConfig conversion failed: some fields are missing");
        // The request is refused before the start message is written, so the stream is empty.
        EXPECT_TRUE(outcome.messages.empty());
    }
    // Still no job: the failed conversions created none.
    EXPECT_EQ(callAbort(*haltwise.stub).error_code(), grpc::StatusCode::ABORTED);

    // A job that fails is a result, not a gRPC error.
    const std::string missing = haltwise.dir.file("missing.csv");
    // Neither of the two files exists, and the message names the points file, so that one is read
    // first.
    const RunOutcome failed = run(*haltwise.stub, request(missing, haltwise.dir.file("x.pos"), 0));
    EXPECT_TRUE(failed.status.ok());
    // The start message and the result: the job ends before it reaches a point, so no progress is
    // told between them.
    ASSERT_EQ(failed.messages.size(), 2u);
    ASSERT_TRUE(failed.messages.back().has_result());
    EXPECT_EQ(failed.messages.back().result().value(), ResultType::ERROR);
    EXPECT_EQ(failed.messages.back().result().error_message(), "Can't open file '" + missing + "' for reading");
    // The same call as at the start now gives another code: a job exists, but its result is an
    // error.
    status = callResult(*haltwise.stub, &result);
    EXPECT_EQ(status.error_code(), grpc::StatusCode::FAILED_PRECONDITION);
    EXPECT_EQ(status.error_message(), "Stop & Go wasn't successful, so there's no result to return");
    // Abort is accepted although the job is over, because the service keeps the latest processor.
    EXPECT_TRUE(callAbort(*haltwise.stub).ok());

    EXPECT_TRUE(callShutdown(*haltwise.stub).ok());
    haltwise.stub.reset();
    EXPECT_EQ(haltwise.program->waitExit(10s), 0);
    // Read after the program has ended, so the last lines are in the file.
    const std::string log = readFile(haltwise.log);
    const std::size_t noFile = log.find("[E] No such file: '" + copy.file("haltwise-config.json") + "'");
    const std::size_t noConfig = log.find("[E] Failed to load config");
    EXPECT_NE(noFile, std::string::npos) << log;
    EXPECT_NE(noConfig, std::string::npos) << log;
    // The missing file is told before the failed load that follows from it. The comparison means
    // something only because the two checks above have shown that both lines were found.
    EXPECT_LT(noFile, noConfig);
    EXPECT_NE(log.find("[W] SngConfig conversion failed: some fields are missing"), std::string::npos) << log;
    EXPECT_NE(log.find("[W] Stop & Go wasn't successful, so there's no result to return"), std::string::npos);
    EXPECT_NE(log.find("[I] Shutting down the server"), std::string::npos);
}

TEST(HaltwiseProgram, EndsSoonAfterItsParent) {
    ChildProcess parent;
    // A real process of its own stands in as the parent, so that the test can end it without
    // ending itself.
    ASSERT_EQ(parent.start({"/bin/sleep", "60"}), 0);
    Haltwise haltwise(kHaltwise, parent.pid());
    ASSERT_TRUE(haltwise.stub) << haltwise.program->output();
    haltwise.stub.reset();
    parent.kill();
    // Reaps the killed process. Until then it would remain as a zombie that still holds its
    // process id, and a look at that id would still find it.
    ASSERT_TRUE(parent.wait(5s));
    // The watch looks every second; the deadline leaves room for a loaded
    // machine, and the log tells that the parent's end stopped it.
    EXPECT_EQ(haltwise.program->waitExit(30s), 0);
    EXPECT_TRUE(logContains(haltwise.log, "[E] Parent process tracking failed"));
}

// The factory stops its services with SIGTERM: the program stops as after
// Shutdown, and its log holds the end of the job it answered just before.
TEST(HaltwiseProgram, StopsInOrderOnSigtermWithItsLastJobLogged) {
    Haltwise haltwise;
    ASSERT_TRUE(haltwise.stub) << haltwise.program->output();
    const std::string solution = haltwise.dir.file("minute.pos");
    ASSERT_TRUE(writeSolutionFile(solution, minuteOf2025()));
    const std::string points = haltwise.dir.file("points.csv");
    writeTable(points, {kShortHeader, {"A", "0", "2025-01-01 10:20:10 UTC+03:00", "2025-01-01 10:20:20 UTC+03:00"}});
    // The returned path is not needed; the checks inside the helper show that the job was answered
    // before the signal is sent.
    expectCorrectedFile(*haltwise.stub, run(*haltwise.stub, request(points, solution, 0)), 1);
    haltwise.stub.reset();
    ASSERT_EQ(::kill(haltwise.program->pid(), SIGTERM), 0);
    // The default action of SIGTERM would end the process with no exit code and no further log
    // line. An exit with 0 shows that the signal was taken up and the program ended by itself.
    EXPECT_EQ(haltwise.program->waitExit(30s), 0);
    const std::string log = readFile(haltwise.log);
    EXPECT_NE(log.find("Stop & Go finished: [daravowrapper::Result = status:Ok"), std::string::npos) << log;
    EXPECT_NE(log.find("[I] SIGTERM received"), std::string::npos) << log;
    EXPECT_NE(log.find("[I] Shutting down the server"), std::string::npos) << log;
}

TEST(HaltwiseProgram, StartsThroughSpawneryAndRunsTheJob) {
    vexal::testing::TempDir dir;
    const std::string spawnery = dir.file("spawnery");
    // A copy in the test's own folder, so that the services.json written next lies beside the
    // program and names the haltwise under test.
    fs::copy_file(SPAWNERY_PROGRAM, spawnery);
    // arg_keys gives the option names under which haltwise receives its address, its log file and
    // its parent.
    std::ofstream(dir.file("services.json"))
        << R"({"stop-and-go": {"executable": ")" << kHaltwise
        << R"(", "host": "localhost", "logs_dir": "", "arg_keys": {"channel": "--listen", "logfile": "--logfile", "parent": "--parent"}}})";
    Program factory({spawnery, "--logfile", dir.file("spawnery.log")});
    const int port = factory.started() ? factory.port() : 0;
    ASSERT_GT(port, 0) << factory.output();
    auto factoryStub = connectStub<vexalstudio::Spawnery>("localhost:" + std::to_string(port));
    ASSERT_TRUE(factoryStub);

    vexalstudio::ServiceSpecification spec;
    spec.set_service_type(vexalstudio::ServiceSpecification::STOP_AND_GO);
    spec.set_log_file_path(dir.file("stop-and-go.log"));
    vexalstudio::ServerAddress address;
    // The reply is the address on which the new service listens. On a failure the factory's log is
    // printed too, since the cause may stand there and not in the status.
    grpc::Status status = unary([&](grpc::ClientContext& c) { return factoryStub->CreateService(&c, spec, &address); });
    ASSERT_TRUE(status.ok()) << status.error_message() << "\n" << readFile(dir.file("spawnery.log"));

    {
        // The braces close this connection to the service before the factory is told to stop it.
        auto stub = connectStub<vexalstudio::StopAndGo>(address.host() + ":" + std::to_string(address.port()));
        ASSERT_TRUE(stub);
        const std::string solution = dir.file("minute.pos");
        ASSERT_TRUE(writeSolutionFile(solution, minuteOf2025()));
        const std::string points = dir.file("points.csv");
        writeTable(points,
                   {kShortHeader, {"A", "0", "2025-01-01 10:20:10 UTC+03:00", "2025-01-01 10:20:20 UTC+03:00"}});
        const std::string written = expectCorrectedFile(*stub, run(*stub, request(points, solution, 0)), 1);
        // The points file and the solution share a folder here, so the corrected table stands
        // beside both.
        EXPECT_EQ(written, dir.file("points_corrected.csv"));
        EXPECT_EQ(readTable(written).at(1).at(6), "133.000");
    }

    google::protobuf::Empty empty;
    // One empty message serves as request and reply, as neither has fields.
    status = unary([&](grpc::ClientContext& c) { return factoryStub->Shutdown(&c, empty, &empty); });
    EXPECT_TRUE(status.ok()) << status.error_message();
    factoryStub.reset();  // the stub holds the only reference to its channel
    EXPECT_EQ(factory.waitExit(15s), 0);
    // The log is at the path given in the specification, which shows that the factory passed it
    // on. It is read after the factory has ended and must hold the end of the job.
    EXPECT_NE(readFile(dir.file("stop-and-go.log")).find("Stop & Go finished: [daravowrapper::Result = status:Ok"),
              std::string::npos);
}
