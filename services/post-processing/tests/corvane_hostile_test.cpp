// End-to-end runs of the built corvane on loopback with inputs made to hurt
// it: compressed rovers that unpack far beyond their size or hold no epoch,
// a rover line of tens of megabytes, a rover that grows while it is read, a
// navigation path that turns into a FIFO, and a rover whose epochs jump by
// years. The inputs are made at run time and kept small (megabytes); the
// measurement at the end (DISABLED_, run by hand) takes any rover file.
// Every wait is bounded.
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "post_processing.grpc.pb.h"
#include "service_program.h"
#include "test_data.h"
#include "corvane_fixture.h"
#include "uofc_request.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Request = vexalstudio::PostProcessingRequest;
using ResultType = vexalstudio::Status::Result;

namespace {

using corvane_testing::kUofc;
using corvane_testing::uofcRequest;
using corvane_testing::Corvane;
using corvane_testing::kCorvane;
using corvane_testing::RunOutcome;

// A single-point job of the UofC rover over its whole file: no base, so the
// rover alone is read before the engine runs.
Request singleRequest(const std::string& rover, const std::string& resultDirectory) {
    Request request = uofcRequest(resultDirectory);
    request.mutable_rover_settings()->set_pos_mode(Request::RoverSettings::SINGLE);
    request.mutable_pos_proc_opts()->set_filter_type(Request::PostProcessingOptions::FORWARD);
    request.mutable_solution_opts()->set_debug_trace_lvl(Request::SolutionOptions::TRACE_OFF);
    request.mutable_input_files()->set_rover_log_file(rover);
    request.mutable_result_file_info()->set_file_name("rover.pos");
    return request;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The header of a RINEX file (through "END OF HEADER") and its body.
std::pair<std::string, std::string> splitHeader(const std::string& text) {
    const size_t label = text.find("END OF HEADER");
    const size_t end = text.find('\n', label);
    return {text.substr(0, end + 1), text.substr(end + 1)};
}

// Writes `head`, then `body` repeated until `bytes` bytes follow the head,
// as a gzip file (level 1, the fastest) or as plain text.
void writeRepeated(const std::string& path, const std::string& head, const std::string& body, uint64_t bytes,
                   bool gzip) {
    std::string block;
    while (block.size() < (1u << 20)) block += body;
    if (gzip) {
        gzFile out = gzopen(path.c_str(), "wb1");
        ASSERT_NE(out, nullptr);
        gzwrite(out, head.data(), static_cast<unsigned>(head.size()));
        for (uint64_t left = bytes; left > 0;) {
            const unsigned n = static_cast<unsigned>(std::min<uint64_t>(left, block.size()));
            ASSERT_EQ(gzwrite(out, block.data(), n), static_cast<int>(n));
            left -= n;
        }
        ASSERT_EQ(gzclose(out), Z_OK);
        return;
    }
    std::ofstream out(path, std::ios::binary);
    out << head;
    for (uint64_t left = bytes; left > 0;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
        out.write(block.data(), static_cast<std::streamsize>(n));
        left -= n;
    }
    ASSERT_TRUE(out.good());
}

bool emptyOrMissing(const std::string& directory) {
    std::error_code error;
    return !fs::exists(directory, error) || fs::is_empty(directory, error);
}

// Bytes of the files under `dir` now.
uint64_t bytesUnder(const std::string& dir) {
    uint64_t total = 0;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(dir, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        std::error_code e;
        if (it->is_regular_file(e)) total += it->file_size(e);
    }
    return total;
}

// The most bytes seen under `dir` while it runs, looked at every 10 ms.
class FolderWatch {
public:
    explicit FolderWatch(std::string dir) : m_dir(std::move(dir)), m_thread([this] {
        while (!m_stop) {
            m_most = std::max<uint64_t>(m_most, bytesUnder(m_dir));
            std::this_thread::sleep_for(10ms);
        }
    }) {}
    ~FolderWatch() { stop(); }
    uint64_t stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        return m_most;
    }

private:
    std::string m_dir;
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_most{0};
    std::thread m_thread;
};

// ---------------------------------------------------------------- tests

// A gzip rover of repeated real epochs that unpacks to far more than the
// limit allows for its compressed size is refused naming the file and the
// limit; no result, nothing left in the temporary folder, and no more than
// the limit written there meanwhile.
TEST(CorvaneHostileInputs, CompressedRoverBeyondItsLimitIsRefusedNamingFileAndLimit) {
    UOFC_FILES;
    START_CORVANE(corvane);
    vexal::testing::TempDir work;
    const auto [head, body] = splitHeader(readAll(roverFile));
    // The first epoch record, over and over: gzip packs it a thousandfold.
    const std::string epoch = body.substr(0, body.find("\n 07 11 20", 1) + 1);
    const std::string bomb = work.file("repeated.07o.gz");
    writeRepeated(bomb, head, epoch, 64u << 20, true);
    const uint64_t compressed = fs::file_size(bomb);
    const std::string out = corvane.dir.file("results");

    FolderWatch watch(corvane.tmp);
    const RunOutcome outcome = corvane.run(singleRequest(bomb, out), 120s);
    const uint64_t most = watch.stop();
    ASSERT_TRUE(outcome.status.ok()) << outcome.status.error_message();
    EXPECT_TRUE(outcome.endedWith(ResultType::ERROR)) << outcome.progressTexts();
    const std::string message = outcome.errorMessage();
    EXPECT_NE(message.find(bomb), std::string::npos) << message;
    EXPECT_NE(message.find("limit"), std::string::npos) << message;
    // min(64 x compressed, 4 GiB), but never below 16 MiB
    const uint64_t limit = std::max<uint64_t>(64 * compressed, 16u << 20);
    EXPECT_NE(message.find(std::to_string(limit >> 20) + " MiB"), std::string::npos) << message;
    EXPECT_LE(most, limit + (1u << 20)) << "the copy stays within its limit";
    EXPECT_TRUE(emptyOrMissing(out));
    EXPECT_TRUE(fs::is_empty(corvane.tmp));
}

// Bodies without a single epoch record (blank lines, gzipped or not; one
// line of 64 MiB) are refused after a bounded stretch, naming the file.
TEST(CorvaneHostileInputs, BodyWithoutEpochRecordsIsRefusedNamingTheFile) {
    UOFC_FILES;
    START_CORVANE(corvane);
    vexal::testing::TempDir work;
    const std::string head = splitHeader(readAll(roverFile)).first;
    struct Case {
        std::string name, body;
        bool gzip;
    };
    const std::vector<Case> cases = {
        {"blank.07o.gz", "\n", true},
        {"blank.07o", "\n", false},
        {"spaces.07o.gz", std::string(80, ' ') + "\n", true},
        {"line.07o", "x", false},
        {"line.07o.gz", "x", true},
    };
    const std::string out = corvane.dir.file("results");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = work.file(c.name);
        writeRepeated(path, head, c.body, 64u << 20, c.gzip);
        const RunOutcome outcome = corvane.run(singleRequest(path, out), 120s);
        ASSERT_TRUE(outcome.status.ok()) << outcome.status.error_message();
        EXPECT_TRUE(outcome.endedWith(ResultType::ERROR));
        const std::string message = outcome.errorMessage();
        EXPECT_NE(message.find(path), std::string::npos) << message;
        EXPECT_NE(message.find("no epoch record"), std::string::npos) << message;
        EXPECT_TRUE(emptyOrMissing(out));
        EXPECT_TRUE(fs::is_empty(corvane.tmp));
        fs::remove(path);
    }
}

// A rover cut in the middle of an epoch is read up to the cut, and the
// job's messages say that the file ends inside an epoch.
TEST(CorvaneHostileInputs, RoverCutMidEpochSaysSo) {
    UOFC_FILES;
    START_CORVANE(corvane);
    vexal::testing::TempDir work;
    const std::string text = readAll(roverFile);
    // Half the file, cut after the second line of an epoch record.
    size_t cut = text.find("\n 07 11 20", text.size() / 2);
    ASSERT_NE(cut, std::string::npos);
    for (int lines = 0; lines < 3; lines++) cut = text.find('\n', cut + 1);
    const std::string rover = work.file("cut.07o");
    std::ofstream(rover, std::ios::binary) << text.substr(0, cut + 1);
    const RunOutcome outcome = corvane.run(singleRequest(rover, corvane.dir.file("results")), 300s);
    ASSERT_TRUE(outcome.endedWith(ResultType::OK)) << outcome.errorMessage();
    const std::string texts = outcome.progressTexts();
    EXPECT_NE(texts.find(rover + ": the file ends inside the epoch record of 2007/11/20"), std::string::npos)
        << texts;
}

// A rover whose last third is dated 20 years later: the job's messages name
// how many epochs lie apart from the rest and their span; nothing is
// dropped without a word.
TEST(CorvaneHostileInputs, EpochsYearsFromTheRestAreReportedWithCountAndSpan) {
    UOFC_FILES;
    START_CORVANE(corvane);
    vexal::testing::TempDir work;
    const auto [head, body] = splitHeader(readAll(roverFile));
    // Epoch lines " 07 11 20 hh mm ss.sssssss  0 nn..." of the second half
    // become 2027.
    std::istringstream lines(body);
    std::vector<std::string> all;
    for (std::string line; std::getline(lines, line);) all.push_back(line);
    size_t epochs = 0;
    for (const std::string& line : all)
        if (line.rfind(" 07 11 20 ", 0) == 0) epochs++;
    size_t seen = 0, moved = 0;
    std::string shifted;
    for (std::string line : all) {
        if (line.rfind(" 07 11 20 ", 0) == 0 && ++seen > epochs * 2 / 3) {
            line.replace(1, 2, "27");
            moved++;
        }
        shifted += line + "\n";
    }
    const std::string rover = work.file("years.07o");
    std::ofstream(rover, std::ios::binary) << head << shifted;
    const RunOutcome outcome = corvane.run(singleRequest(rover, corvane.dir.file("results")), 300s);
    ASSERT_TRUE(outcome.status.ok()) << outcome.status.error_message();
    const std::string texts = outcome.progressTexts() + outcome.errorMessage();
    EXPECT_NE(texts.find(rover + ": " + std::to_string(moved) + " epochs"), std::string::npos) << texts;
    EXPECT_NE(texts.find("2027/11/20"), std::string::npos) << texts;
}

// A photograph given as the camera MRK file: the job's error quotes its
// first bytes, escaped, so that the client can read the message at all
// (a message with them raw is no valid protobuf string).
TEST(CorvaneHostileInputs, ErrorsQuotingRawBytesReachTheClientEscaped) {
    UOFC_FILES;
    VEXAL_DATA_FILE(photo, "drone/exiftool_GPS.jpg");
    START_CORVANE(corvane);
    Request request = singleRequest(roverFile, corvane.dir.file("results"));
    request.mutable_additional_files()->set_timestamp_mrk_file(photo);
    const RunOutcome outcome = corvane.run(request, 120s);
    ASSERT_TRUE(outcome.status.ok()) << outcome.status.error_message();
    ASSERT_TRUE(outcome.endedWith(ResultType::ERROR));
    const std::string message = outcome.errorMessage();
    EXPECT_EQ(message.rfind("MRK processing failed: ", 0), 0u) << message;
    EXPECT_NE(message.find(photo + "': line 1: '\\xFF\\xD8\\xFF"), std::string::npos) << message;
    EXPECT_NE(message.find("' is no number"), std::string::npos) << message;
}

// A result folder path that steps out of a folder that does not exist
// ("out3/a/../dotdot") writes into out3/dotdot and makes no "a".
TEST(CorvaneHostileInputs, ResultFolderPathIsNormalisedBeforeAnythingIsMade) {
    UOFC_FILES;
    START_CORVANE(corvane);
    const std::string out = corvane.dir.file("out3");
    fs::create_directory(out);
    const RunOutcome outcome = corvane.run(singleRequest(roverFile, out + "/a/../dotdot"), 120s);
    ASSERT_TRUE(outcome.endedWith(ResultType::OK)) << outcome.errorMessage();
    EXPECT_TRUE(fs::exists(out + "/dotdot/rover.pos"));
    EXPECT_FALSE(fs::exists(out + "/a"));
}

// By hand: VEXAL_HOSTILE_ROVER names a rover file (a gzip bomb, a file of
// one long line, ...); the job runs in single mode with the UofC navigation
// file and prints how long it took, what it ended with, the most bytes its
// temporary folder held and what was left there.
TEST(CorvaneHostileInputs, DISABLED_MeasureOneRover) {
    UOFC_FILES;
    const char* rover = std::getenv("VEXAL_HOSTILE_ROVER");
    if (!rover) GTEST_SKIP() << "set VEXAL_HOSTILE_ROVER";
    START_CORVANE(corvane);
    FolderWatch watch(corvane.tmp);
    const auto start = std::chrono::steady_clock::now();
    const RunOutcome outcome = corvane.run(singleRequest(rover, corvane.dir.file("results")), 300s);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const uint64_t most = watch.stop();
    std::cout << "rover " << rover << "\n  ended after " << seconds << " s, status "
              << (outcome.status.ok() ? "ok" : outcome.status.error_message()) << ", result "
              << (outcome.last() && outcome.last()->has_result() ? outcome.last()->result().value() : -1) << ": "
              << outcome.errorMessage() << "\n  most in the temporary folder: " << (most >> 20)
              << " MiB; left there: " << bytesUnder(corvane.tmp) << " bytes\n  messages:\n"
              << outcome.progressTexts().substr(0, 2000) << std::endl;
}

// By hand: a rover that grows while the job reads it (a writer appends its
// epochs at VEXAL_HOSTILE_GROW_RATE MB/s (100 by default), up to
// VEXAL_HOSTILE_GROW_MB MiB, 4096 by default):
// prints when the job ended, how far the file had grown then and when the
// writer stopped.
TEST(CorvaneHostileInputs, DISABLED_MeasureGrowingRover) {
    UOFC_FILES;
    START_CORVANE(corvane);
    vexal::testing::TempDir work;
    const std::string text = readAll(roverFile);
    const std::string body = splitHeader(text).second;
    const std::string rover = work.file("growing.07o");
    std::ofstream(rover, std::ios::binary) << text;
    const char* mb = std::getenv("VEXAL_HOSTILE_GROW_MB");
    const uint64_t most = (mb ? std::stoull(mb) : 4096) << 20;
    const char* rate = std::getenv("VEXAL_HOSTILE_GROW_RATE");
    const uint64_t bytesPerMicrosecond = rate ? std::stoull(rate) : 100;
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> written{0};
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point writerEnd;
    std::thread writer([&] {
        std::ofstream out(rover, std::ios::binary | std::ios::app);
        while (!stop && written < most) {
            out.write(body.data(), static_cast<std::streamsize>(body.size()));
            out.flush();
            written += body.size();
            const auto due = start + std::chrono::microseconds(written / bytesPerMicrosecond);
            std::this_thread::sleep_until(due);
        }
        writerEnd = std::chrono::steady_clock::now();
    });
    const RunOutcome outcome = corvane.run(singleRequest(rover, corvane.dir.file("results")), 300s);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const uint64_t atEnd = written;
    stop = true;
    writer.join();
    std::cout << "growing rover: job ended after " << seconds << " s with result "
              << (outcome.last() && outcome.last()->has_result() ? outcome.last()->result().value() : -1) << " "
              << outcome.errorMessage() << "; " << (atEnd >> 20) << " MiB appended by then, writer "
              << (written >= most ? "had reached its cap" : "still writing") << " (stopped after "
              << std::chrono::duration<double>(writerEnd - start).count() << " s)" << std::endl;
}

// By hand: the navigation path turns into a FIFO and back (atomic renames,
// every millisecond) while jobs run; prints each outcome, then the time from
// Shutdown, sent 50 ms into a last job, to the program's exit.
TEST(CorvaneHostileInputs, DISABLED_MeasureFifoSwap) {
    UOFC_FILES;
    START_CORVANE(corvane);
    vexal::testing::TempDir work;
    const std::string nav = work.file("nav.07n"), plain = work.file("plain.07n"), fifo = work.file("fifo.07n");
    std::ofstream(nav, std::ios::binary) << readAll(navFile);
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        bool isFifo = false;
        while (!stop) {
            if (isFifo) {
                std::ofstream(plain, std::ios::binary) << readAll(navFile);
                std::rename(plain.c_str(), nav.c_str());
            } else {
                ::mkfifo(fifo.c_str(), 0600);
                std::rename(fifo.c_str(), nav.c_str());
            }
            isFifo = !isFifo;
            std::this_thread::sleep_for(1ms);
        }
    });
    Request request = singleRequest(roverFile, corvane.dir.file("results"));
    request.mutable_input_files()->set_navigation_files(0, nav);
    for (int i = 0; i < 20; i++) {
        const auto start = std::chrono::steady_clock::now();
        const RunOutcome outcome = corvane.run(request, 60s);
        std::cout << "job " << i << ": " << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()
                  << " s, result " << (outcome.last() && outcome.last()->has_result() ? outcome.last()->result().value() : -1)
                  << " " << outcome.errorMessage() << std::endl;
    }
    std::thread job([&] { corvane.run(request, 60s); });
    std::this_thread::sleep_for(50ms);
    const auto sent = std::chrono::steady_clock::now();
    corvane.shutdown();
    const std::optional<int> code = corvane.program->waitExit(30s);
    std::cout << "Shutdown to exit: " << std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count()
              << " s, exit code " << (code ? *code : -1) << std::endl;
    job.join();
    stop = true;
    swapper.join();
}

}  // namespace
