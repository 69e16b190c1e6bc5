// End-to-end runs of the built corvane on loopback, the way the desktop
// program uses it: a static relative job checked against the surveyed
// pillar coordinates, a second run into the same folder, abort, a request
// without inputs, events from a synthetic time-mark file checked against an
// independent interpolation, Shutdown during a job, and a result name that
// tries to leave the result folder. Every wait is bounded.
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "post_processing.grpc.pb.h"
#include "services/spawnery/child_process.h"
#include "service_program.h"
#include "dense_observations.h"
#include "test_data.h"
#include "corvane_fixture.h"
#include "uofc_request.h"
#include "wgs84.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Request = vexalstudio::PostProcessingRequest;
using ResultType = vexalstudio::Status::Result;

namespace {

using corvane_testing::kUofc;
using corvane_testing::uofcRequest;

using wgs84::enuOf;
using wgs84::toEcef;
using wgs84::toLlh;
using wgs84::Vec3;

// ---------------------------------------------------------------- files

struct SolutionLine {
    double secondsOfDay = 0.0;  // GPST, 2007-11-20
    Vec3 llh{};
    int quality = 0;
};

// LLH solution lines ("yyyy/mm/dd hh:mm:ss.sss lat lon height Q ns ...").
std::vector<SolutionLine> readLlhLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<SolutionLine> lines;
    for (std::string text; std::getline(in, text);) {
        if (text.empty() || text[0] == '%') continue;
        int y, mo, d, h, mi, q, ns;
        double s;
        SolutionLine line;
        if (std::sscanf(text.c_str(), "%d/%d/%d %d:%d:%lf %lf %lf %lf %d %d", &y, &mo, &d, &h, &mi, &s, &line.llh[0],
                        &line.llh[1], &line.llh[2], &q, &ns) == 11) {
            line.secondsOfDay = h * 3600.0 + mi * 60.0 + s;
            line.quality = q;
            lines.push_back(line);
        }
    }
    return lines;
}

std::vector<std::string> headerLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string text; std::getline(in, text) && !text.empty() && text[0] == '%';) lines.push_back(text);
    return lines;
}

// corvane's own folder in a temporary directory, where its jobs work.
std::string jobRoot(const std::string& tmp) { return tmp + "/corvane-" + std::to_string(::geteuid()); }

std::vector<std::string> entriesWithPrefix(const std::string& directory, const std::string& prefix) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(directory, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0) names.push_back(name);
    }
    return names;
}

// ---------------------------------------------------------------- requests

// Seconds since 1970 of 2007-11-20 hh:mm:ss (GPST, no leap seconds: the
// request's time scale is that of the logs).
int64_t uofcTime(int h, int m, int s) { return 1195516800LL + h * 3600 + m * 60 + s; }

// A kinematic forward job of the UofC pair from 19:00:00 GPST to `end`,
// without trace.
Request kinematicRequest(const std::string& resultDirectory, int64_t end) {
    Request request = uofcRequest(resultDirectory);
    request.mutable_rover_settings()->set_pos_mode(Request::RoverSettings::KINEMATIC);
    request.mutable_pos_proc_opts()->set_filter_type(Request::PostProcessingOptions::FORWARD);
    request.mutable_solution_opts()->set_debug_trace_lvl(Request::SolutionOptions::TRACE_OFF);
    request.mutable_crop_options()->mutable_start_time()->set_seconds(uofcTime(19, 0, 0));
    request.mutable_crop_options()->mutable_end_time()->set_seconds(end);
    return request;
}

// ---------------------------------------------------------------- program

using corvane_testing::Corvane;
using corvane_testing::kCorvane;
using corvane_testing::RunOutcome;

// The progress of a combined run: fractions in [0, 1], never indeterminate;
// each pass, named in front of its epoch lines ("forward 1/2: ",
// "backward 2/2: "), fills the bar from near 0 to 1 without a step back;
// then the combination is announced with a full bar.
void expectEachPassRises(const RunOutcome& outcome) {
    const std::vector<std::string> labels = {"forward 1/2: ", "backward 2/2: "};
    size_t pass = 0, progressCount = 0;
    double previous = 0.0;
    std::vector<double> first(2, -1.0), last(2, -1.0);
    for (const auto& message : outcome.messages) {
        if (!message.has_progress()) continue;
        progressCount++;
        const double value = message.progress().value();
        const std::string& text = message.progress().message();
        EXPECT_GE(value, 0.0);
        EXPECT_LE(value, 1.0);
        EXPECT_FALSE(message.progress().indeterminate());
        if (pass == 0 && text.rfind(labels[1], 0) == 0) pass = 1;
        if (text == "combining forward and backward solutions") {
            EXPECT_EQ(pass, 1u) << "the combination follows the backward pass";
            EXPECT_EQ(value, 1.0);
            pass = 2;
            continue;
        }
        if (pass < 2 && text.rfind("processing : ", 0) == 0) ADD_FAILURE() << "an epoch line without its pass: " << text;
        if (pass == 2 || text.rfind(labels[pass], 0) != 0) continue;
        if (first[pass] < 0) {
            first[pass] = value;
        } else {
            EXPECT_GE(value, previous) << labels[pass] << "went back";
        }
        previous = last[pass] = value;
    }
    EXPECT_EQ(pass, 2u) << "both passes and the combination";
    EXPECT_GT(progressCount, 100u);
    for (size_t p = 0; p < 2; ++p) {
        EXPECT_LT(first[p], 0.01) << labels[p] << "starts at the start";
        EXPECT_NEAR(last[p], 1.0, 1e-9) << labels[p] << "ends full";
    }
}

// The epochs of a combined run as its stream shows them. The forward pass's
// epoch lines name rover epochs of the RINEX 2 file (its epoch lines) in
// rising order, from the file's first epoch to its last; the backward pass's
// name falling times down to the first epoch, whose report is the last epoch
// line, followed by the combination's line just before the result. (A report
// names the record at the driver's cursor, which after the rover's last epoch
// is a later base record.) Epochs between two steps of the bar give way to
// the latest, so that not every epoch arrives; but no step is left out:
// within a pass the bar moves between two progress messages by at most half
// a per cent (the step) and the epochs of one report.
void expectEpochsReportedInOrder(const RunOutcome& outcome, const std::string& roverFile) {
    std::ifstream in(roverFile);
    std::vector<std::string> epochs;
    bool header = true;
    for (std::string line; std::getline(in, line);) {
        if (header) {
            header = line.find("END OF HEADER") == std::string::npos;
            continue;
        }
        int y, mo, d, h, mi, flag;
        double sec;
        if (line.size() > 29 && line[0] == ' ' && line[3] == ' ' &&
            std::sscanf(line.c_str(), "%d %d %d %d %d %lf %d", &y, &mo, &d, &h, &mi, &sec, &flag) == 7 && flag == 0) {
            char text[32];
            std::snprintf(text, sizeof text, "20%02d/%02d/%02d %02d:%02d:%02.0f", y, mo, d, h, mi, sec);
            epochs.push_back(text);
        }
    }
    ASSERT_GT(epochs.size(), 1000u);
    // One epoch the file spans, as a fraction of the bar (the times are
    // whole seconds of one day, so their text order is their time order).
    const auto seconds = [](const std::string& t) {
        return std::stoi(t.substr(11, 2)) * 3600 + std::stoi(t.substr(14, 2)) * 60 + std::stoi(t.substr(17, 2));
    };
    const double span = seconds(epochs.back()) - seconds(epochs.front());
    ASSERT_GT(span, 0.0);
    const std::vector<std::string> labels = {"forward 1/2: processing : ", "backward 2/2: processing : "};
    std::vector<std::vector<std::string>> reported(2);
    std::vector<double> widest(2, 0.0);
    std::vector<double> previous(2, -1.0);
    for (const auto& message : outcome.messages) {
        if (!message.has_progress()) continue;
        const std::string& text = message.progress().message();
        for (size_t pass = 0; pass < 2; pass++) {
            if (text.rfind(labels[pass], 0) != 0) continue;
            const std::string epoch = text.substr(labels[pass].size(), 19);
            if (reported[pass].empty() || reported[pass].back() != epoch) reported[pass].push_back(epoch);
            const double value = message.progress().value();
            if (previous[pass] >= 0) widest[pass] = std::max(widest[pass], value - previous[pass]);
            previous[pass] = value;
        }
    }
    const std::vector<std::string>& forward = reported[0];
    const std::vector<std::string>& backward = reported[1];
    ASSERT_FALSE(forward.empty());
    ASSERT_FALSE(backward.empty());
    EXPECT_EQ(forward.front(), epochs.front()) << "the forward pass starts at the first epoch";
    EXPECT_TRUE(std::is_sorted(forward.begin(), forward.end()) &&
                std::adjacent_find(forward.begin(), forward.end()) == forward.end())
        << "forward epochs rise";
    for (const std::string& epoch : forward) {
        if (epoch <= epochs.back()) {
            EXPECT_TRUE(std::binary_search(epochs.begin(), epochs.end(), epoch)) << epoch << " is no rover epoch";
        }
    }
    EXPECT_TRUE(std::binary_search(forward.begin(), forward.end(), epochs.back()))
        << "the forward pass reports the last epoch (the whole)";
    EXPECT_TRUE(std::is_sorted(backward.begin(), backward.end(), std::greater<std::string>())) << "backward pass";
    EXPECT_EQ(backward.back(), epochs.front());
    for (size_t pass = 0; pass < 2; pass++) {
        // The largest gap between two rover epochs of the file bounds what
        // one report may add to the bar.
        double gap = 0.0;
        for (size_t k = 1; k < epochs.size(); k++) gap = std::max(gap, seconds(epochs[k]) - seconds(epochs[k - 1]) + 0.0);
        EXPECT_LE(widest[pass], 0.005 + gap / span + 1e-9) << labels[pass] << "a step of the bar left out";
    }
    ASSERT_GE(outcome.messages.size(), 3u);
    const vexalstudio::Status& lastEpoch = outcome.messages[outcome.messages.size() - 3];
    ASSERT_TRUE(lastEpoch.has_progress());
    EXPECT_EQ(lastEpoch.progress().message().substr(0, 46), "backward 2/2: processing : " + epochs.front());
    const vexalstudio::Status& beforeResult = outcome.messages[outcome.messages.size() - 2];
    ASSERT_TRUE(beforeResult.has_progress());
    EXPECT_EQ(beforeResult.progress().message(), "combining forward and backward solutions");
}

// ---------------------------------------------------------------- tests

TEST(CorvaneProgram, StaticCombinedJobEndsOkAndARepeatedRunPairsItsNames) {
    UOFC_FILES;
    START_CORVANE(corvane);
    const std::string out = corvane.dir.file("results");
    const Request request = uofcRequest(out);

    const RunOutcome first = corvane.run(request);
    ASSERT_TRUE(first.status.ok()) << first.status.error_message();
    ASSERT_TRUE(first.endedWith(ResultType::OK)) << first.errorMessage();
    // The base starts 83 s after the rover: the result says so.
    EXPECT_EQ(first.errorMessage().rfind("The base observations cover only part of the rover's time: ", 0), 0u)
        << first.errorMessage();
    expectEachPassRises(first);
    expectEpochsReportedInOrder(first, roverFile);

    vexalstudio::PostProcessingResult paths;
    ASSERT_TRUE(corvane.result(&paths).ok());
    EXPECT_EQ(paths.solution_file(), out + "/nw2_3240.pos");
    // The rover's log holds no events: no events file.
    EXPECT_EQ(paths.event_timestamps_file(), "");
    EXPECT_TRUE(fs::is_regular_file(paths.solution_file()));
    EXPECT_FALSE(fs::exists(out + "/nw2_3240_events.pos"));
    EXPECT_TRUE(fs::is_regular_file(out + "/nw2_3240.trace"));
    EXPECT_GT(readLlhLines(paths.solution_file()).size(), 1000u);
    EXPECT_TRUE(entriesWithPrefix(jobRoot(corvane.tmp), "PostProcessor").empty());

    // The same request again: every name carries "_1", and nothing of the
    // first run is touched.
    const auto firstSolution = vexal::testing::read_file(paths.solution_file());
    const RunOutcome second = corvane.run(request);
    ASSERT_TRUE(second.endedWith(ResultType::OK)) << second.errorMessage();
    vexalstudio::PostProcessingResult again;
    ASSERT_TRUE(corvane.result(&again).ok());
    EXPECT_EQ(again.solution_file(), out + "/nw2_3240_1.pos");
    EXPECT_EQ(again.event_timestamps_file(), "");
    EXPECT_TRUE(fs::is_regular_file(again.solution_file()));
    EXPECT_TRUE(fs::is_regular_file(out + "/nw2_3240_1.trace"));
    EXPECT_EQ(vexal::testing::read_file(paths.solution_file()), firstSolution);
    EXPECT_EQ(entriesWithPrefix(out, "nw2_3240").size(), 4u);
    EXPECT_TRUE(entriesWithPrefix(jobRoot(corvane.tmp), "PostProcessor").empty());
}

// The final static solution against the rover antenna's offset from the
// base antenna, (+2.9729, +0.0112, -0.0302) m east/north/up from an
// independent double-difference solution of the same files
// (testing/truth/uofc_baseline.py, +/-2 mm), plus the header antenna heights
// (1.771 m base, 1.289 m rover) that move the rover mark up by 0.482 m; the
// README's pillar coordinates, (+2.9685, -0.0012, -0.0320) m, hold within
// their own 2 cm. 5 mm east and north, 2 cm up.
TEST(CorvaneProgram, StaticCombinedFinalSolutionMatchesTheBaselineTruth) {
    UOFC_FILES;
    START_CORVANE(corvane);
    Request request = uofcRequest(corvane.dir.file("results"));
    request.mutable_solution_opts()->set_debug_trace_lvl(Request::SolutionOptions::TRACE_OFF);
    const RunOutcome outcome = corvane.run(request);
    ASSERT_TRUE(outcome.endedWith(ResultType::OK)) << outcome.errorMessage();
    vexalstudio::PostProcessingResult paths;
    ASSERT_TRUE(corvane.result(&paths).ok());
    const std::vector<SolutionLine> lines = readLlhLines(paths.solution_file());
    ASSERT_GT(lines.size(), 1000u);
    const SolutionLine& final = lines.back();
    const Vec3 enu = enuOf(final.llh, {51.079428128, -114.132860964, 1116.617});
    EXPECT_EQ(final.quality, 1) << "final solution not fixed";
    EXPECT_NEAR(enu[0], 2.9729, 0.005);
    EXPECT_NEAR(enu[1], 0.0112, 0.005);
    EXPECT_NEAR(enu[2], -0.0302 + 1.771 - 1.289, 0.02);
    EXPECT_NEAR(enu[0], 2.9685, 0.02);
    EXPECT_NEAR(enu[1], -0.0012, 0.02);
}

// The window's job defaults (the desktop program's job parameters: SNR mask 35/35 dB-Hz, which leaves L1 alone on most satellites of these
// files; GPS and GLONASS fix and hold; BeiDou ambiguity resolution on; the
// six systems of the window's check boxes) on the 1 Hz pair, kinematic, forward, backward and combined:
// every fixed epoch within 5 cm of the independent baseline, float epochs
// within 3 sigma of it on east, north and up (at most 5 % beyond), and the
// combination keeping every fix of the forward pass and of the backward
// pass. (A backward pass alone fixes less: it starts at the file's end,
// where only four satellites are left for twelve minutes.)
TEST(CorvaneProgram, WindowDefaultsKinematicPassesFixOnTheBaselineAndCombineAllFixes) {
    UOFC_FILES;
    START_CORVANE(corvane);
    const Vec3 truth{2.9729, 0.0112, -0.0302 + 1.771 - 1.289};
    const Request::PostProcessingOptions::FilterType types[3] = {
        Request::PostProcessingOptions::FORWARD, Request::PostProcessingOptions::BACKWARD,
        Request::PostProcessingOptions::COMBINED};
    const char* names[3] = {"forward", "backward", "combined"};
    int fixed[3] = {0, 0, 0};
    size_t epochs = 0;
    for (int t = 0; t < 3; t++) {
        SCOPED_TRACE(names[t]);
        Request request = uofcRequest(corvane.dir.file(std::string("results-") + names[t]));
        request.mutable_rover_settings()->set_pos_mode(Request::RoverSettings::KINEMATIC);
        request.mutable_solution_opts()->set_debug_trace_lvl(Request::SolutionOptions::TRACE_OFF);
        auto* options = request.mutable_pos_proc_opts();
        options->set_filter_type(types[t]);
        options->mutable_snr_mask()->set_l1(35);
        options->mutable_snr_mask()->set_l2(35);
        options->set_nav_systems(63);
        options->mutable_ambiguity_res()->set_gps_ar(
            Request::PostProcessingOptions::AmbiguityResolution::FIX_AND_HOLD);
        options->mutable_ambiguity_res()->set_glonass_ar(
            Request::PostProcessingOptions::AmbiguityResolution::GLO_FIX_AND_HOLD);
        options->mutable_ambiguity_res()->set_bds_ar(Request::PostProcessingOptions::AmbiguityResolution::BDS_ON);
        const RunOutcome outcome = corvane.run(request);
        ASSERT_TRUE(outcome.endedWith(ResultType::OK)) << outcome.errorMessage();
        vexalstudio::PostProcessingResult paths;
        ASSERT_TRUE(corvane.result(&paths).ok());
        std::ifstream in(paths.solution_file());
        int floats = 0, beyond = 0, wrong = 0;
        size_t n = 0;
        for (std::string text; std::getline(in, text);) {
            if (text.empty() || text[0] == '%') continue;
            int y, mo, d, h, mi, q, ns;
            double s, llh[3], sd[3];  // sdn, sde, sdu
            if (std::sscanf(text.c_str(), "%d/%d/%d %d:%d:%lf %lf %lf %lf %d %d %lf %lf %lf", &y, &mo, &d, &h, &mi,
                            &s, &llh[0], &llh[1], &llh[2], &q, &ns, &sd[0], &sd[1], &sd[2]) != 14)
                continue;
            n++;
            const Vec3 enu = enuOf({llh[0], llh[1], llh[2]}, {51.079428128, -114.132860964, 1116.617});
            const double err[3] = {enu[0] - truth[0], enu[1] - truth[1], enu[2] - truth[2]};
            if (q == 1) {
                fixed[t]++;
                wrong += std::sqrt(err[0] * err[0] + err[1] * err[1] + err[2] * err[2]) > 0.05;
            } else if (q == 2) {
                floats++;
                const double sig[3] = {sd[1], sd[0], sd[2]};
                bool out = false;
                for (int a = 0; a < 3; a++) out = out || std::fabs(err[a]) > 3.0 * sig[a];
                beyond += out;
            }
        }
        ASSERT_GT(n, 1700u);
        epochs = std::max(epochs, n);
        EXPECT_EQ(wrong, 0) << "fixed epochs more than 5 cm off the baseline";
        if (floats >= 20) EXPECT_LE(beyond, 0.05 * floats) << beyond << " of " << floats << " beyond 3 sigma";
        std::printf("window defaults, %s: %d fixed, %d float (%d beyond 3 sigma) of %zu\n", names[t], fixed[t],
                    floats, beyond, n);
    }
    EXPECT_GE(fixed[2] + 0.01 * epochs, std::max(fixed[0], fixed[1])) << "the combination dropped fixes";
    EXPECT_GE(fixed[2], fixed[0]);
}

TEST(CorvaneProgram, AbortEndsTheJobAndLeavesNoWorkingDirectory) {
    UOFC_FILES;
    START_CORVANE(corvane);
    // Before any Run.
    EXPECT_EQ(corvane.abort().error_code(), grpc::StatusCode::ABORTED);
    vexalstudio::PostProcessingResult paths;
    const grpc::Status early = corvane.result(&paths);
    EXPECT_EQ(early.error_code(), grpc::StatusCode::ABORTED);
    EXPECT_EQ(early.error_message(), "PostProcessor isn't initialized yet. Call `Run()` first");

    // The job runs over the pair at 20 epochs a second: 40 s on an idle
    // machine (2 s over the 1 Hz files), while the abort follows the first
    // progress within milliseconds; the job cannot end first.
    Request request = uofcRequest(corvane.dir.file("results"));
    const std::string rover = corvane.dir.file("nw2_20Hz.07o"), base = corvane.dir.file("nw1_20Hz.07o");
    ASSERT_TRUE(vexal::testing::writeDenserObservations(roverFile, rover, 20));
    ASSERT_TRUE(vexal::testing::writeDenserObservations(baseFile, base, 20));
    request.mutable_input_files()->set_rover_log_file(rover);
    request.mutable_input_files()->set_base_log_files(0, base);
    request.mutable_solution_opts()->set_debug_trace_lvl(Request::SolutionOptions::TRACE_OFF);
    std::promise<void> running;
    bool signalled = false;
    auto job = std::async(std::launch::async, [&] {
        return corvane.run(request, 300s, [&](const vexalstudio::Status& message) {
            if (!signalled && message.has_progress() && message.progress().value() > 0.0) {
                signalled = true;
                running.set_value();
            }
        });
    });
    ASSERT_EQ(running.get_future().wait_for(120s), std::future_status::ready) << "no progress";

    // While the job runs: its working directory exists, a second Run and
    // Result are refused.
    EXPECT_EQ(entriesWithPrefix(jobRoot(corvane.tmp), "PostProcessor-").size(), 1u);
    const RunOutcome overlapping = corvane.run(request, 10s);
    EXPECT_EQ(overlapping.status.error_code(), grpc::StatusCode::FAILED_PRECONDITION);
    EXPECT_TRUE(overlapping.messages.empty());
    const grpc::Status during = corvane.result(&paths);
    EXPECT_EQ(during.error_code(), grpc::StatusCode::FAILED_PRECONDITION);
    EXPECT_TRUE(paths.solution_file().empty());

    EXPECT_TRUE(corvane.abort().ok());
    ASSERT_EQ(job.wait_for(60s), std::future_status::ready) << "job did not stop";
    const RunOutcome outcome = job.get();
    EXPECT_TRUE(outcome.status.ok());
    ASSERT_TRUE(outcome.endedWith(ResultType::ABORT));
    EXPECT_EQ(outcome.errorMessage(), "postpos() aborted");

    const grpc::Status after = corvane.result(&paths);
    EXPECT_EQ(after.error_code(), grpc::StatusCode::FAILED_PRECONDITION);
    EXPECT_EQ(after.error_message(), "Post-processing wasn't successful, so there's no result to return");
    EXPECT_TRUE(entriesWithPrefix(jobRoot(corvane.tmp), "PostProcessor").empty());
    EXPECT_FALSE(fs::exists(corvane.dir.file("results")));
}

// A corvane killed during a job leaves its working directory; the next job
// of another corvane removes it once it has not changed for a minute, and
// keeps the one a running job holds.
TEST(CorvaneProgram, WorkingDirectoryOfAKilledCorvaneIsRemovedByTheNextJob) {
    UOFC_FILES;
    std::string leftover;
    {
        START_CORVANE(killed);
        Request request = uofcRequest(killed.dir.file("results"));
        request.mutable_solution_opts()->set_debug_trace_lvl(Request::SolutionOptions::TRACE_OFF);
        std::promise<void> running;
        bool signalled = false;
        auto job = std::async(std::launch::async, [&] {
            return killed.run(request, 300s, [&](const vexalstudio::Status& message) {
                if (!signalled && message.has_progress() && message.progress().value() > 0.0) {
                    signalled = true;
                    running.set_value();
                }
            });
        });
        ASSERT_EQ(running.get_future().wait_for(120s), std::future_status::ready) << "no progress";
        ASSERT_EQ(::kill(killed.program->pid(), SIGKILL), 0);
        ASSERT_EQ(job.wait_for(60s), std::future_status::ready);
        const std::vector<std::string> left = entriesWithPrefix(jobRoot(killed.tmp), "PostProcessor-");
        ASSERT_EQ(left.size(), 1u);
        leftover = jobRoot(killed.tmp) + "/" + left[0];
        ASSERT_TRUE(fs::exists(leftover + "/.lock"));
        // Moved where the next corvane works (the test's folders die with it).
        START_CORVANE(next);
        fs::create_directory(jobRoot(next.tmp));
        const std::string moved = jobRoot(next.tmp) + "/" + left[0];
        fs::rename(leftover, moved);
        fs::last_write_time(moved, fs::file_time_type::clock::now() - std::chrono::minutes(2));
        // One held by a job that still runs (its lock taken here).
        const std::string held = jobRoot(next.tmp) + "/PostProcessor-abc";
        fs::create_directory(held);
        const int lock = ::open((held + "/.lock").c_str(), O_RDWR | O_CREAT, 0600);
        ASSERT_EQ(::flock(lock, LOCK_EX), 0);
        fs::last_write_time(held, fs::file_time_type::clock::now() - std::chrono::minutes(2));

        const RunOutcome outcome = next.run(kinematicRequest(next.dir.file("out"), uofcTime(19, 0, 20)), 120s);
        EXPECT_TRUE(outcome.endedWith(ResultType::OK)) << outcome.errorMessage();
        EXPECT_FALSE(fs::exists(moved));
        EXPECT_EQ(entriesWithPrefix(jobRoot(next.tmp), "PostProcessor-"), std::vector<std::string>{"PostProcessor-abc"});
        ::close(lock);
    }
}

TEST(CorvaneProgram, CancelledRunAbortsTheJob) {
    UOFC_FILES;
    START_CORVANE(corvane);
    Request request = uofcRequest(corvane.dir.file("results"));
    request.mutable_solution_opts()->set_debug_trace_lvl(Request::SolutionOptions::TRACE_OFF);
    {
        grpc::ClientContext context;
        context.set_deadline(std::chrono::system_clock::now() + 120s);
        auto reader = corvane.stub->Run(&context, request);
        vexalstudio::Status message;
        bool progressed = false;
        while (!progressed && reader->Read(&message)) progressed = message.has_progress();
        ASSERT_TRUE(progressed);
        context.TryCancel();
        while (reader->Read(&message)) {
        }
        EXPECT_EQ(reader->Finish().error_code(), grpc::StatusCode::CANCELLED);
    }
    // The job ends at the engine's next report; its outcome is not Ok.
    const auto until = std::chrono::steady_clock::now() + 60s;
    grpc::Status status;
    do {
        std::this_thread::sleep_for(20ms);
        vexalstudio::PostProcessingResult paths;
        status = corvane.result(&paths);
    } while (status.error_message() != "Post-processing wasn't successful, so there's no result to return" &&
             std::chrono::steady_clock::now() < until);
    EXPECT_EQ(status.error_code(), grpc::StatusCode::FAILED_PRECONDITION) << status.error_message();
    EXPECT_FALSE(fs::exists(corvane.dir.file("results")));
    EXPECT_TRUE(entriesWithPrefix(jobRoot(corvane.tmp), "PostProcessor").empty());
    EXPECT_TRUE(corvane.shutdown().ok());
    corvane.stub.reset();
    EXPECT_EQ(corvane.program->waitExit(10s), std::optional<int>(0));
    const std::string log = vexal::testing::read_file(corvane.log);
    EXPECT_NE(log.find("postpos() aborted"), std::string::npos) << log;
}

// A client that reads nothing while its job runs does not hold the job up:
// the epochs give way to each other in the stream, what remains of a job's
// stream is small enough for the transport to take whole, the job ends and
// stores its result; the client then reads every message and the result.
TEST(CorvaneProgram, AJobEndsWhileItsClientReadsNothing) {
    UOFC_FILES;
    START_CORVANE(corvane);
    Request request = uofcRequest(corvane.dir.file("results"));
    request.mutable_solution_opts()->set_debug_trace_lvl(Request::SolutionOptions::TRACE_OFF);
    grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + 180s);
    auto reader = corvane.stub->Run(&context, request);
    const auto until = std::chrono::steady_clock::now() + 120s;
    grpc::Status status;
    vexalstudio::PostProcessingResult paths;
    do {
        std::this_thread::sleep_for(20ms);
        status = corvane.result(&paths);
    } while (!status.ok() && std::chrono::steady_clock::now() < until);
    ASSERT_TRUE(status.ok()) << "the job did not end while its client read nothing: " << status.error_message();
    EXPECT_FALSE(paths.solution_file().empty());
    RunOutcome outcome;
    for (vexalstudio::Status message; reader->Read(&message);) outcome.messages.push_back(message);
    EXPECT_TRUE(reader->Finish().ok());
    ASSERT_TRUE(outcome.endedWith(ResultType::OK)) << outcome.errorMessage();
    expectEachPassRises(outcome);
    expectEpochsReportedInOrder(outcome, roverFile);
    EXPECT_TRUE(corvane.shutdown().ok());
    corvane.stub.reset();
    EXPECT_EQ(corvane.program->waitExit(10s), std::optional<int>(0));
}

TEST(CorvaneProgram, RequestWithoutFieldsEndsWithMissingFiles) {
    START_CORVANE(corvane);
    const RunOutcome outcome = corvane.run(Request(), 30s);
    EXPECT_TRUE(outcome.status.ok());
    ASSERT_TRUE(outcome.endedWith(ResultType::ERROR));
    EXPECT_EQ(outcome.errorMessage(),
              "One or more files do not exist: [daravowrapper::post::InputFiles = roverLogFile:\"\", "
              "baseLogFiles:(\"\"), navFiles:(\"\")]");
    vexalstudio::PostProcessingResult paths;
    EXPECT_EQ(corvane.result(&paths).error_code(), grpc::StatusCode::FAILED_PRECONDITION);
    // The log names each enum that fell back to Unknown.
    EXPECT_TRUE(corvane.shutdown().ok());
    corvane.stub.reset();
    EXPECT_EQ(corvane.program->waitExit(10s), std::optional<int>(0));
    const std::string log = vexal::testing::read_file(corvane.log);
    EXPECT_NE(log.find("Protobuf value 'PostProcessingRequest_BaseSettings_PositioningOption_UNKNOWN_POSITIONING_"
                       "OPTION' is casted to 'daravowrapper::post::BaseSettings::PositioningOption::Unknown'"),
              std::string::npos);
}

TEST(CorvaneProgram, ResultNameWithDirectoriesIsRefused) {
    UOFC_FILES;
    START_CORVANE(corvane);
    const std::string out = corvane.dir.file("results");
    Request request = uofcRequest(out);
    for (const std::string name : {"../x", "..", "sub/x.pos"}) {
        SCOPED_TRACE(name);
        request.mutable_result_file_info()->set_file_name(name);
        const RunOutcome outcome = corvane.run(request, 60s);
        EXPECT_TRUE(outcome.status.ok());
        ASSERT_TRUE(outcome.endedWith(ResultType::ERROR));
        EXPECT_EQ(outcome.errorMessage(),
                  "Result file name must be a plain file name without directories: '" + name + "'");
    }
    // Nothing was written beside or below the result folder.
    EXPECT_FALSE(fs::exists(out));
    EXPECT_TRUE(entriesWithPrefix(corvane.dir.path(), "x").empty());
    EXPECT_TRUE(entriesWithPrefix(jobRoot(corvane.tmp), "PostProcessor").empty());
}

TEST(CorvaneProgram, ShutdownDuringAJobAbortsItAndTheProgramExitsCleanly) {
    UOFC_FILES;
    START_CORVANE(corvane);
    Request request = uofcRequest(corvane.dir.file("results"));
    request.mutable_solution_opts()->set_debug_trace_lvl(Request::SolutionOptions::TRACE_OFF);
    std::promise<void> running;
    bool signalled = false;
    auto job = std::async(std::launch::async, [&] {
        return corvane.run(request, 300s, [&](const vexalstudio::Status& message) {
            if (!signalled && message.has_progress() && message.progress().value() > 0.0) {
                signalled = true;
                running.set_value();
            }
        });
    });
    ASSERT_EQ(running.get_future().wait_for(120s), std::future_status::ready) << "no progress";
    EXPECT_TRUE(corvane.shutdown().ok());
    ASSERT_EQ(job.wait_for(60s), std::future_status::ready) << "job did not stop";
    const RunOutcome outcome = job.get();
    EXPECT_TRUE(outcome.status.ok()) << outcome.status.error_message();
    ASSERT_TRUE(outcome.endedWith(ResultType::ABORT));
    EXPECT_EQ(outcome.errorMessage(), "postpos() aborted");
    corvane.stub.reset();
    EXPECT_EQ(corvane.program->waitExit(20s), std::optional<int>(0)) << corvane.program->output();
    EXPECT_TRUE(entriesWithPrefix(jobRoot(corvane.tmp), "PostProcessor").empty());
}

// Shutdown ends the program whatever the client does with its channel: a
// client that keeps its channel after reading a whole job, and one that
// leaves its Run stream open and unread while the job runs. The client's
// channel and call stay open until the program has ended.
TEST(CorvaneProgram, ShutdownEndsTheProgramWhileTheClientKeepsItsChannelOpen) {
    UOFC_FILES;
    for (const bool readWholeJob : {true, false}) {
        SCOPED_TRACE(readWholeJob ? "job read to its end, channel kept" : "Run stream open and unread");
        START_CORVANE(corvane);
        Request request = uofcRequest(corvane.dir.file("results"));
        request.mutable_solution_opts()->set_debug_trace_lvl(Request::SolutionOptions::TRACE_OFF);
        grpc::ClientContext context;
        auto reader = corvane.stub->Run(&context, request);
        vexalstudio::Status message;
        ASSERT_TRUE(reader->Read(&message));
        if (readWholeJob) {
            while (reader->Read(&message)) {
            }
            ASSERT_TRUE(reader->Finish().ok());
            ASSERT_TRUE(message.has_result()) << "the job's result comes last";
        }
        EXPECT_TRUE(corvane.shutdown().ok());
        const auto asked = std::chrono::steady_clock::now();
        EXPECT_EQ(corvane.program->waitExit(30s), std::optional<int>(0)) << corvane.program->output();
        // About half a second (the grace the calls in progress get: 0.51 s
        // measured); ten times that as the bound, whatever the machine's
        // load. A server that waits for the client to drop its connection
        // does not end while the client keeps it (the wait above fails).
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 6s);
        EXPECT_TRUE(stopngo_testing::logContains(corvane.log, "Shutting down the server"));
        EXPECT_TRUE(entriesWithPrefix(jobRoot(corvane.tmp), "PostProcessor").empty());
        if (!readWholeJob) {
            context.TryCancel();
            while (reader->Read(&message)) {
            }
            reader->Finish();
        }
    }
}

// ---------------------------------------------------------------- time marks

struct Mark {
    double secondsOfDay;  // GPST, 2007-11-20
    double north, east, down;  // mm
    Vec3 llh;                  // own position
    int quality;               // 50, 34, 16 or other
};

// An MRK line as cameras write it (week in brackets, tagged values), with
// a CR LF line end.
std::string mrkLine(int number, const Mark& mark) {
    // 2007-11-20 is the Tuesday of GPS week 1454.
    const double tow = 2 * 86400.0 + mark.secondsOfDay;
    char text[512];
    std::snprintf(text, sizeof text,
                  "%d\t%.4f\t[1454]\t%9.1f,N\t%9.1f,E\t%9.1f,V\t%.8f,Lat\t%.8f,Lon\t%.3f,Ellh\t0.01, 0.01, 0.02\t%d,Q\r\n",
                  number, tow, mark.north, mark.east, mark.down, mark.llh[0], mark.llh[1], mark.llh[2], mark.quality);
    return text;
}

TEST(CorvaneProgram, EventsFromTimeMarksFollowTheSolutionTrackAndTheCameraOffsets) {
    UOFC_FILES;
    START_CORVANE(corvane);
    const std::string out = corvane.dir.file("results");
    Request request = kinematicRequest(out, uofcTime(19, 2, 0));
    request.mutable_result_file_info()->set_file_name("flight.pos");

    const double t0 = 19 * 3600.0;
    const Vec3 camera{51.0795, -114.1328, 1120.0};
    // In file order (not time order); one blank line between them.
    const std::vector<Mark> marks = {
        {t0 + 30.250, 120.0, -45.0, 300.0, camera, 50},  // between two epochs
        {t0 - 100.0, 10.0, 20.0, 30.0, camera, 50},      // before the first epoch: own position, fix
        {t0 + 10.6, 0.0, 0.0, 0.0, camera, 34},          // zero offset
        {t0 + 61.0004, -15.0, 5.0, 1000.0, camera, 16},  // on an epoch (0.4 ms after it)
        {t0 + 90.5, 3.0, 3.0, 3.0, camera, 16},          // two marks at one time
        {t0 + 90.5, 3.0, 3.0, 3.0, camera, 16},
        {t0 + 45.2, 0.0, 0.0, 0.0, camera, 50},          // two marks between the same two epochs,
        {t0 + 45.7, 0.0, 0.0, 0.0, camera, 50},          // each at its own time
        {t0 + 400.0, 0.0, 0.0, 0.0, camera, 7},          // after the last epoch, unknown quality
    };
    std::string mrk;
    for (size_t i = 0; i < marks.size(); i++) {
        mrk += mrkLine(static_cast<int>(i + 1), marks[i]);
        if (i == 2) mrk += "\r\n";
    }
    const std::string mrkPath = corvane.dir.file("camera_Timestamp.MRK");
    std::ofstream(mrkPath, std::ios::binary) << mrk;
    request.mutable_additional_files()->set_timestamp_mrk_file(mrkPath);

    const RunOutcome outcome = corvane.run(request, 300s);
    ASSERT_TRUE(outcome.endedWith(ResultType::OK)) << outcome.errorMessage();
    vexalstudio::PostProcessingResult paths;
    ASSERT_TRUE(corvane.result(&paths).ok());
    EXPECT_EQ(paths.solution_file(), out + "/flight.pos");
    EXPECT_EQ(paths.event_timestamps_file(), out + "/flight_events.pos");

    const std::vector<SolutionLine> track = readLlhLines(paths.solution_file());
    ASSERT_GT(track.size(), 100u);
    const std::vector<SolutionLine> events = readLlhLines(paths.event_timestamps_file());
    ASSERT_EQ(events.size(), marks.size());
    EXPECT_EQ(headerLines(paths.event_timestamps_file()), headerLines(paths.solution_file()));

    // The expected event of each mark, in time order: the epoch within 1 ms,
    // else linear interpolation in ECEF between the neighbouring epochs,
    // else the mark's own position; then the offset rotated at that point.
    std::vector<Mark> sorted = marks;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Mark& a, const Mark& b) { return a.secondsOfDay < b.secondsOfDay; });
    for (size_t k = 0; k < sorted.size(); k++) {
        const Mark& mark = sorted[k];
        SCOPED_TRACE(k);
        const double t = std::round(mark.secondsOfDay * 1000.0) / 1000.0;  // marks keep milliseconds
        Vec3 position;
        double time = t;
        int quality = 0;
        auto after = std::find_if(track.begin(), track.end(),
                                  [&](const SolutionLine& s) { return s.secondsOfDay >= t - 0.001; });
        if (after != track.end() && std::fabs(after->secondsOfDay - t) < 0.001) {
            position = toEcef(after->llh);
            time = after->secondsOfDay;
            quality = after->quality;
        } else if (after != track.end() && after != track.begin()) {
            const SolutionLine& lo = *(after - 1);
            const SolutionLine& hi = *after;
            const double f = (t - lo.secondsOfDay) / (hi.secondsOfDay - lo.secondsOfDay);
            const Vec3 a = toEcef(lo.llh), b = toEcef(hi.llh);
            for (int i = 0; i < 3; i++) position[i] = a[i] + f * (b[i] - a[i]);
            quality = std::max(lo.quality, hi.quality);
        } else {
            position = toEcef(mark.llh);
            quality = mark.quality == 50 ? 1 : mark.quality == 34 ? 2 : mark.quality == 16 ? 5 : 0;
        }
        const Vec3 want =
            toLlh(wgs84::moveEnu(position, {mark.east / 1000.0, mark.north / 1000.0, -mark.down / 1000.0}));

        const SolutionLine& got = events[k];
        EXPECT_NEAR(got.secondsOfDay, time, 0.0005);
        EXPECT_EQ(got.quality, quality);
        // Printed to 1e-9 degrees (0.11 mm) and 0.1 mm of height.
        const Vec3 miss = enuOf(got.llh, want);
        EXPECT_LT(std::hypot(miss[0], miss[1]), 3e-4) << miss[0] << " " << miss[1];
        EXPECT_LT(std::fabs(miss[2]), 2e-4) << miss[2];
    }
}

// ---------------------------------------------------------------- inputs and options

// A short kinematic forward job: quick, with positions.
Request shortRequest(const std::string& resultDirectory) { return kinematicRequest(resultDirectory, uofcTime(19, 0, 20)); }

bool emptyOrMissing(const std::string& directory) {
    std::error_code error;
    return !fs::exists(directory, error) || fs::is_empty(directory, error);
}

// Rover and base files that hold no observations end the job with an error
// naming the file; nothing reaches the result folder.
TEST(CorvaneInputs, FilesWithoutObservationsEndTheJobNamingThem) {
    UOFC_FILES;
    VEXAL_DATA_FILE(photo, "drone/exiftool_GPS.jpg");
    START_CORVANE(corvane);
    const std::string out = corvane.dir.file("results");
    vexal::testing::TempDir bad;
    std::string header = vexal::testing::read_file(roverFile);
    header = header.substr(0, header.find("END OF HEADER") + 14);
    std::mt19937 random(7);
    std::string noise(4096, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    struct Input {
        std::string name, bytes;
        std::string message;  // %s: the path
    };
    const std::vector<Input> inputs = {
        {"empty.07o", "", "no observation data in '%s': the file is empty"},
        {"noise.07o", noise, "no observation data in '%s': it is not a RINEX observation file"},
        {"photo.07o", vexal::testing::read_file(photo), "no observation data in '%s': it is not a RINEX observation file"},
        {"zeros.07o", std::string(4096, '\0'), "no observation data in '%s': it is not a RINEX observation file"},
        {"nav.07o", vexal::testing::read_file(navFile),
         "no observation data in '%s': it is a RINEX file of type 'N', not an observation file"},
        {"body.07o", header + std::string(300, '\0') + "\n garbage 12 x\n", "postpos() failed: error : no observation data in %s"},
        {"folder.07o", "", "'%s' is a directory"},
    };
    for (const Input& input : inputs) {
        const std::string path = bad.file(input.name);
        if (input.name == "folder.07o") {
            fs::create_directory(path);
        } else {
            std::ofstream(path, std::ios::binary) << input.bytes;
        }
        std::string message = input.message;
        message.replace(message.find("%s"), 2, path);
        for (const bool asBase : {false, true}) {
            SCOPED_TRACE(input.name + (asBase ? " as base" : " as rover"));
            Request request = shortRequest(out);
            if (asBase) {
                request.mutable_input_files()->set_base_log_files(0, path);
            } else {
                request.mutable_input_files()->set_rover_log_file(path);
                request.mutable_result_file_info()->set_file_name("rover.pos");
            }
            const RunOutcome outcome = corvane.run(request, 60s);
            EXPECT_TRUE(outcome.endedWith(ResultType::ERROR));
            EXPECT_EQ(outcome.errorMessage(), message);
            EXPECT_TRUE(emptyOrMissing(out));
        }
    }
    EXPECT_TRUE(fs::is_empty(corvane.tmp));
}

// Options that leave no epoch end the job with the reason; the same job
// with the plain options gives positions.
TEST(CorvaneInputs, OptionsThatLeaveNoEpochEndWithTheReason) {
    UOFC_FILES;
    VEXAL_DATA_FILE(otherDay, "rinex/nav_v2/orekit_brdc0130.22n");
    START_CORVANE(corvane);
    const std::string out = corvane.dir.file("results");
    struct Case {
        std::string what;
        std::function<void(Request&)> change;
        std::string message;
    };
    const std::string noSolution = "postpos() failed: error : no solution: ";
    const std::vector<Case> cases = {
        {"no system", [](Request& r) { r.mutable_pos_proc_opts()->set_nav_systems(0); },
         "Invalid option postProcOpts.navSystems: 0 (no navigation system selected)"},
        {"Galileo only", [](Request& r) { r.mutable_pos_proc_opts()->set_nav_systems(8); },
         noSolution + "the rover observations hold no satellite of the selected navigation systems (Galileo)"},
        {"mask 95", [](Request& r) { r.mutable_pos_proc_opts()->set_elevation_mask(95.0); },
         "Invalid option postProcOpts.elevationMask: 95 (must be 0 to 90 degrees)"},
        {"mask 89.5", [](Request& r) { r.mutable_pos_proc_opts()->set_elevation_mask(89.5); },
         noSolution + "the elevation mask of 89.5 degrees leaves no satellite"},
        {"SNR 60", [](Request& r) {
             r.mutable_pos_proc_opts()->mutable_snr_mask()->set_l1(60);
             r.mutable_pos_proc_opts()->mutable_snr_mask()->set_l2(60);
         },
         noSolution + "the SNR mask leaves no signal: every satellite above the elevation mask is weaker than it"},
        {"navigation of 2022", [&](Request& r) { r.mutable_input_files()->set_navigation_files(0, otherDay); },
         noSolution + "no broadcast ephemeris of the observed satellites covers the observation time (navigation "
                      "files of another day, or of other systems?)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Request request = shortRequest(out);
        c.change(request);
        const RunOutcome outcome = corvane.run(request, 120s);
        EXPECT_TRUE(outcome.endedWith(ResultType::ERROR));
        EXPECT_EQ(outcome.errorMessage(), c.message);
        EXPECT_TRUE(emptyOrMissing(out));
    }
    const RunOutcome plain = corvane.run(shortRequest(out), 120s);
    ASSERT_TRUE(plain.endedWith(ResultType::OK)) << plain.errorMessage();
    EXPECT_EQ(readLlhLines(out + "/nw2_3240.pos").size(), 21u);
}

// A typed base position far from where the base file's own observations put
// the base (zeroed fields, another kind, a flipped sign) ends the job before
// the engine runs, naming the distance. Truth: the published N1 mark, with
// the antenna 1.771 m above it; a single-point position lies within a few
// metres of it, so the printed kilometres (one decimal) must agree to 0.1 km.
TEST(CorvaneInputs, BasePositionFarFromTheBaseFileIsRefused) {
    UOFC_FILES;
    START_CORVANE(corvane);
    const std::string out = corvane.dir.file("results");
    const wgs84::Vec3 n1 = wgs84::toEcef({51.079428128, -114.132860964, 1116.617 + 1.771});
    struct Case {
        std::string what;
        Request::BaseSettings::PositioningOption kind;
        wgs84::Vec3 given;  // as sent
        wgs84::Vec3 ecef;   // the same in ECEF
    };
    const std::vector<Case> cases = {
        {"latitude, longitude and height zeroed", Request::BaseSettings::LAT_LON_HGT, {0, 0, 0}, {6378137.0, 0, 0}},
        {"ECEF with the sign of x flipped", Request::BaseSettings::XYZ_ECEF, {-n1[0], n1[1], n1[2]},
         {-n1[0], n1[1], n1[2]}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Request request = shortRequest(out);
        request.mutable_base_settings()->set_pos_opt(c.kind);
        request.mutable_base_settings()->mutable_receiver_pos()->set_axis_1(c.given[0]);
        request.mutable_base_settings()->mutable_receiver_pos()->set_axis_2(c.given[1]);
        request.mutable_base_settings()->mutable_receiver_pos()->set_axis_3(c.given[2]);
        const RunOutcome outcome = corvane.run(request, 120s);
        ASSERT_TRUE(outcome.endedWith(ResultType::ERROR));
        const std::string prefix = "Base position too far from the base file: the given position is ";
        const std::string message = outcome.errorMessage();
        ASSERT_EQ(message.rfind(prefix, 0), 0u) << message;
        const double km = std::stod(message.substr(prefix.size()));
        const double truth = std::sqrt((c.ecef[0] - n1[0]) * (c.ecef[0] - n1[0]) + (c.ecef[1] - n1[1]) * (c.ecef[1] - n1[1]) +
                                       (c.ecef[2] - n1[2]) * (c.ecef[2] - n1[2])) / 1000.0;
        EXPECT_NEAR(km, truth, 0.1) << message;
        EXPECT_NE(message.find("km from the single-point position of the base file's own observations (51.07"),
                  std::string::npos) << message;
        EXPECT_TRUE(emptyOrMissing(out));
    }
    // The published position itself runs.
    const RunOutcome plain = corvane.run(shortRequest(out), 120s);
    EXPECT_TRUE(plain.endedWith(ResultType::OK)) << plain.errorMessage();
}

// The epoch lines of a RINEX 2 observation file with every GPS satellite
// renamed as a GLONASS one of the same number (their measurements stay):
// a base that shares the rover's time but none of its satellites.
std::string gpsRenamedAsGlonass(const std::string& text) {
    std::istringstream in(text);
    std::string out;
    bool header = true;
    int satellitesLeft = 0;  // of the epoch line being read
    for (std::string line; std::getline(in, line);) {
        if (header) {
            header = line.find("END OF HEADER") == std::string::npos;
        } else if (satellitesLeft > 0 || (line.size() > 32 && line[0] == ' ' && line[3] == ' ' && line[28] == '0')) {
            if (satellitesLeft == 0) satellitesLeft = std::stoi(line.substr(29, 3));
            for (size_t i = 32; i + 2 < line.size() && i < 68 && satellitesLeft > 0; i += 3, --satellitesLeft)
                if (line[i] == 'G') line[i] = 'R';
        }
        out += line + "\n";
    }
    return out;
}

// A kinematic or static job whose base file is of another day and place, or
// that has no base file, is refused before the engine runs (no epoch is
// reported), with both time spans; in single mode the same files give
// positions as before. A base that shares the rover's time but no satellite
// runs and ends with that cause instead of single-point results.
TEST(CorvaneInputs, RelativeJobWithoutBaseObservationsOfTheRoversTimeIsRefused) {
    UOFC_FILES;
    VEXAL_DATA_FILE(otherBase, "relative/uofc_2008-020_nw1-kref-krvr_5s/KREF0200.08o");
    START_CORVANE(corvane);
    const std::string out = corvane.dir.file("results");
    const std::string renamed = corvane.dir.file("nw1_glonass.07o");
    std::ofstream(renamed) << gpsRenamedAsGlonass(vexal::testing::read_file(baseFile));
    using Mode = Request::RoverSettings;
    // The spans of the files' epochs (the KREF header says 20:10:15 for a
    // first epoch at 20:10:20).
    const std::string otherDay =
        "The base observations share no time with the rover's: rover 2007-11-20 18:49:02 - 19:19:10, base "
        "2008-01-20 20:10:20 - 21:26:55; choose the base file recorded at the same time as the rover's";
    const std::string noBase =
        "No base observation file: a kinematic or static job needs the base station's observations recorded at the "
        "same time as the rover's; give the base file, or process in single mode";
    const std::string noSatellite =
        "No epoch got a relative solution: rover and base observe no satellite in common; the result would hold "
        "single-point positions only";
    struct Case {
        std::string what;
        Mode::PositioningMode mode;
        std::optional<std::string> base;  // none: no base file
        std::string message;              // empty: the job runs
        bool engineRuns;
    };
    // The jobs with the base of 2008 take the whole rover file, as a user
    // would; the others its first 20 s.
    const std::vector<Case> cases = {
        {"kinematic, base of 2008", Mode::KINEMATIC, otherBase, otherDay, false},
        {"static, base of 2008", Mode::STATIC, otherBase, otherDay, false},
        {"kinematic, no base", Mode::KINEMATIC, std::nullopt, noBase, false},
        {"static, no base", Mode::STATIC, std::nullopt, noBase, false},
        {"single, base of 2008", Mode::SINGLE, otherBase, "", true},
        {"single, no base", Mode::SINGLE, std::nullopt, "", true},
        {"kinematic, base without the rover's satellites", Mode::KINEMATIC, renamed, noSatellite, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Request request = shortRequest(out);
        const bool wholeFile = c.base == otherBase;
        if (wholeFile) request.clear_crop_options();
        request.mutable_rover_settings()->set_pos_mode(c.mode);
        request.mutable_input_files()->clear_base_log_files();
        if (c.base) request.mutable_input_files()->add_base_log_files(*c.base);
        if (c.mode == Mode::STATIC) request.mutable_pos_proc_opts()->set_filter_type(Request::PostProcessingOptions::COMBINED);
        const RunOutcome outcome = corvane.run(request, 120s);
        const bool epochsReported = std::any_of(outcome.messages.begin(), outcome.messages.end(), [](const auto& m) {
            return m.has_progress() && m.progress().message().find("processing : ") != std::string::npos;
        });
        EXPECT_EQ(epochsReported, c.engineRuns);
        if (c.message.empty()) {
            ASSERT_TRUE(outcome.endedWith(ResultType::OK)) << outcome.errorMessage();
            const std::vector<SolutionLine> lines = readLlhLines(out + "/nw2_3240.pos");
            if (wholeFile) {
                EXPECT_GT(lines.size(), 1700u);
            } else {
                EXPECT_EQ(lines.size(), 21u);
            }
            EXPECT_TRUE(std::all_of(lines.begin(), lines.end(), [](const SolutionLine& l) { return l.quality == 5; }));
            fs::remove_all(out);
        } else {
            EXPECT_TRUE(outcome.endedWith(ResultType::ERROR));
            EXPECT_EQ(outcome.errorMessage(), c.message);
            EXPECT_TRUE(emptyOrMissing(out));
        }
    }
    EXPECT_TRUE(emptyOrMissing(jobRoot(corvane.tmp)));
}

// The epochs of a RINEX 2 observation file from `from` to `to` (seconds of
// the day, both included), its header unchanged: a receiver's log cut short
// as a base that ran for part of the rover's time.
std::string epochsWithin(const std::string& text, double from, double to) {
    std::istringstream in(text);
    std::string out;
    int types = 0;
    for (std::string line; std::getline(in, line);) {
        out += line + "\n";
        if (line.find("# / TYPES OF OBSERV") != std::string::npos && line.compare(0, 6, "      ") != 0)
            types = std::stoi(line.substr(0, 6));
        if (line.find("END OF HEADER") != std::string::npos) break;
    }
    const int linesPerSatellite = (types + 4) / 5;
    for (std::string line; std::getline(in, line);) {
        const int satellites = std::stoi(line.substr(29, 3));
        std::string record = line + "\n";
        const int more = (satellites - 1) / 12 + satellites * linesPerSatellite;
        for (int i = 0; i < more && std::getline(in, line); ++i) record += line + "\n";
        const double second = std::stoi(record.substr(10, 2)) * 3600.0 +
                              std::stoi(record.substr(13, 2)) * 60.0 + std::stod(record.substr(15, 11));
        if (second >= from && second <= to) out += record;
    }
    return out;
}

// A base that ran for 10 of the rover's 30 minutes (19:00:00 to 19:10:00 of
// the UofC pair): the job runs, and its result names both spans and how many
// rover epochs had no base observations. Every solution outside the base's
// time and the 60 s a base record may serve on either side of it is single;
// the note counts them.
TEST(CorvaneInputs, ABaseCoveringPartOfTheRoversTimeRunsAndSaysSo) {
    UOFC_FILES;
    START_CORVANE(corvane);
    const std::string out = corvane.dir.file("results");
    const std::string partial = corvane.dir.file("nw1_part.07o");
    std::ofstream(partial) << epochsWithin(vexal::testing::read_file(baseFile), 19 * 3600.0, 19 * 3600.0 + 600.0);
    const std::string spans =
        "The base observations cover only part of the rover's time: rover 2007-11-20 18:49:02 - 19:19:10, base "
        "2007-11-20 19:00:00 - 19:10:00; ";

    Request request = shortRequest(out);
    request.clear_crop_options();
    request.mutable_input_files()->set_base_log_files(0, partial);
    const RunOutcome kinematic = corvane.run(request, 120s);
    ASSERT_TRUE(kinematic.endedWith(ResultType::OK)) << kinematic.errorMessage();
    const std::vector<SolutionLine> lines = readLlhLines(out + "/nw2_3240.pos");
    ASSERT_GT(lines.size(), 1700u);
    std::size_t outside = 0;
    for (const SolutionLine& line : lines) {
        const bool uncovered = line.secondsOfDay < 19 * 3600.0 - 60.0 || line.secondsOfDay > 19 * 3600.0 + 660.0;
        if (!uncovered) continue;
        EXPECT_EQ(line.quality, 5) << line.secondsOfDay;
        ++outside;
    }
    EXPECT_GT(outside, 1000u);
    EXPECT_EQ(kinematic.errorMessage(), spans + std::to_string(outside) + " of " + std::to_string(lines.size()) +
                                            " rover epochs have no base observations and are single-point positions");
    fs::remove_all(out);

    // A static job's one solution: the rover epochs left out of it, of the
    // rover file's 1809 epochs (18:49:02 to 19:19:10 at 1 s, none missing).
    request.mutable_rover_settings()->set_pos_mode(Request::RoverSettings::STATIC);
    request.mutable_solution_opts()->set_static_mode_sol(Request::SolutionOptions::SINGLE);
    const RunOutcome single = corvane.run(request, 120s);
    ASSERT_TRUE(single.endedWith(ResultType::OK)) << single.errorMessage();
    EXPECT_EQ(readLlhLines(out + "/nw2_3240.pos").size(), 1u);
    // 598 epochs before 19:00:00 - 60 s, 490 after 19:10:00 + 60 s.
    EXPECT_EQ(single.errorMessage(),
              spans + "1088 of 1809 rover epochs have no base observations and are left out of the static solution");
    fs::remove_all(out);

    // The whole base starts 83 s after the rover (18:50:25): the rover's
    // first 23 epochs lie more than 60 s before it, so says the note of the
    // whole files; a log duration within the base's time has none.
    request.mutable_input_files()->set_base_log_files(0, baseFile);
    const RunOutcome whole = corvane.run(request, 120s);
    ASSERT_TRUE(whole.endedWith(ResultType::OK)) << whole.errorMessage();
    EXPECT_EQ(whole.errorMessage(),
              "The base observations cover only part of the rover's time: rover 2007-11-20 18:49:02 - 19:19:10, base "
              "2007-11-20 18:50:25 - 19:19:24; 23 of 1809 rover epochs have no base observations and are left out of "
              "the static solution");
    fs::remove_all(out);
    const RunOutcome within = corvane.run(shortRequest(out), 120s);
    ASSERT_TRUE(within.endedWith(ResultType::OK)) << within.errorMessage();
    EXPECT_EQ(within.errorMessage(), "");
}

// Devices, FIFOs and folders given as input files are refused at once (a
// FIFO would block the job in its opening, /dev/zero never end); the
// service then runs a normal job.
TEST(CorvaneInputs, SpecialFilesAreRefusedAtOnce) {
    UOFC_FILES;
    START_CORVANE(corvane);
    const std::string out = corvane.dir.file("results");
    vexal::testing::TempDir special;
    const std::string fifo = special.file("pipe.07o");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = special.file("folder");
    fs::create_directory(folder);
    const std::vector<std::pair<std::string, std::string>> paths = {
        {"/dev/zero", "'/dev/zero' is not a regular file"},
        {fifo, "'" + fifo + "' is not a regular file"},
        {folder, "'" + folder + "' is a directory"}};
    const std::vector<std::pair<std::string, std::function<void(Request&, const std::string&)>>> fields = {
        {"rover", [](Request& r, const std::string& p) { r.mutable_input_files()->set_rover_log_file(p); }},
        {"base", [](Request& r, const std::string& p) { r.mutable_input_files()->set_base_log_files(0, p); }},
        {"navigation", [](Request& r, const std::string& p) { r.mutable_input_files()->set_navigation_files(0, p); }},
        {"antenna", [](Request& r, const std::string& p) { r.mutable_additional_files()->set_antex_file(p); }},
        {"time marks", [](Request& r, const std::string& p) { r.mutable_additional_files()->set_timestamp_mrk_file(p); }},
    };
    for (const auto& [field, set] : fields) {
        for (const auto& [path, message] : paths) {
            SCOPED_TRACE(field + " " + path);
            Request request = shortRequest(out);
            request.mutable_result_file_info()->set_file_name("x.pos");
            set(request, path);
            // An answer within 2 s: anything that reads the file would hang.
            const RunOutcome outcome = corvane.run(request, 2s);
            ASSERT_TRUE(outcome.status.ok()) << outcome.status.error_message();
            EXPECT_TRUE(outcome.endedWith(ResultType::ERROR));
            EXPECT_EQ(outcome.errorMessage(), message);
        }
    }
    EXPECT_TRUE(emptyOrMissing(out));
    const RunOutcome plain = corvane.run(shortRequest(out), 120s);
    EXPECT_TRUE(plain.endedWith(ResultType::OK)) << plain.errorMessage();
}

// When the process that started corvane dies during a job, the job is
// aborted and the program exits soon (0.03 s measured; its parent watch
// looks at least once a second: ten times that as the bound), leaving no
// result and no working directory.
TEST(CorvaneInputs, ParentGoneMidJobAbortsItAndExits) {
    UOFC_FILES;
    services::spawnery::ChildProcess parent;
    ASSERT_EQ(parent.start({"/bin/sleep", "60"}), 0);
    Corvane corvane(parent.pid());
    ASSERT_NE(corvane.stub, nullptr) << corvane.program->output();
    const std::string out = corvane.dir.file("results");
    Request request = uofcRequest(out);  // a whole static combined run: seconds
    std::chrono::steady_clock::time_point killed;
    bool first = true;
    const RunOutcome outcome = corvane.run(request, 60s, [&](const vexalstudio::Status& message) {
        if (!first || !message.has_progress() || message.progress().value() <= 0.0) return;
        first = false;
        parent.kill();
        killed = std::chrono::steady_clock::now();
    });
    ASSERT_FALSE(first) << "no progress before the end";
    EXPECT_EQ(corvane.program->waitExit(30s), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - killed, 10s);
    EXPECT_FALSE(outcome.endedWith(ResultType::OK));
    EXPECT_TRUE(emptyOrMissing(out));
    EXPECT_TRUE(fs::is_empty(corvane.tmp));
    parent.wait(5s);
}

}  // namespace
