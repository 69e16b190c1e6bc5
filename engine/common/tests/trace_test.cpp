/*
 * Checks the trace output and the fatal exit by driving the public trace functions and comparing
 * the text that reaches the trace file or standard error. The open file, the level and the engine
 * clock are process-wide, so the tests with the fixture share them and its teardown puts them
 * back. A typical test opens a file in a temporary directory, sets a level, writes, and reads the
 * file back as lines. The fatal-error checks run in child processes, because engine_fatal ends the
 * process.
 */
#include "common/trace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_data.h"

namespace {

using ::testing::MatchesRegex;

// The newline that ends the text adds no empty last element, so the size equals the number of
// lines written; empty text gives an empty vector.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

gnsstime_t system_now() {
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    // Whole seconds and the fraction are split from one millisecond count: 1620043200250 gives
    // 1620043200 and 0.25.
    return gnsstime_t{ms / 1000, (ms % 1000) / 1000.0};
}

// Sets the engine clock so that GPS time now is the given GPS time.
void set_gps_now(gnsstime_t gps) { gnsstime_set_now(gnsstime_gps_to_utc(gps)); }

class Trace : public ::testing::Test {
protected:
    // Runs before `dir` is destroyed, so the trace file is closed while its directory object still
    // exists. The clock is set back because the rotation test moves it to 2021.
    void TearDown() override {
        trace_close_file();
        trace_set_level(0);
        gnsstime_set_now(system_now());
    }
    vexal::testing::TempDir dir;
};

TEST_F(Trace, LevelsGateTheFileAndErrorsEchoToStderr) {
    const std::string path = dir.file("run.trace");
    trace_open_file(path.c_str());
    trace_set_level(2);
    EXPECT_EQ(trace_get_level(), 2);
    EXPECT_TRUE(trace_enabled(2));
    EXPECT_FALSE(trace_enabled(3));

    ::testing::internal::CaptureStderr();
    trace_log(3, "not written %d\n", 3);
    trace_log(2, "rejected record %s\n", "G05");
    // The only line echoed to stderr, because its level is 1. The echo carries no level number,
    // while the file line starts with "1 ".
    trace_log(1, "open error %s\n", "x.obs");
    trace_log_elapsed(2, "createdir: %s\n", "out");
    // Three decimals round 0.9996 up to 1.000, which must carry into the seconds: 12:00:00.9996 is
    // expected as 12:00:01.000.
    trace_log_time(2, gnsstime_t{1620043200, 0.9996}, "epoch\n");
    trace_log_time(3, gnsstime_t{1620043200, 0.0}, "hidden\n");
    const unsigned char bytes[] = {0xD3, 0x00, 0x13, 0x3E, 0xD7, 0xD3, 0x02, 0x02, 0x98, 0x0E};
    // Ten bytes show the grouping: a space follows the eighth byte, then the last two. A dump line
    // has no level prefix.
    trace_hex(2, bytes, 10);
    trace_hex(3, bytes, 10);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "open error x.obs\n");

    const auto lines = lines_of(vexal::testing::read_file(path));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "2 rejected record G05");
    EXPECT_EQ(lines[1], "1 open error x.obs");
    // The elapsed seconds are padded to nine columns and vary from run to run, so only their shape
    // is matched.
    EXPECT_THAT(lines[2], MatchesRegex("2 +[0-9]+\\.[0-9]{3}: createdir: out"));
    EXPECT_EQ(lines[3], "2 time: 2021/05/03 12:00:01.000: epoch");
    EXPECT_EQ(lines[4], "D300133ED7D30202 980E");
}

// trace_log_time's level test follows every change of the level and of the
// file, and its arguments reach the line as printf would put them.
TEST_F(Trace, TimedLinesFollowTheLevelAndTheFile) {
    const gnsstime_t t{1620043200, 0.25};
    trace_set_level(4);
    // Level 4 would allow this line, but with no file open nothing counts as enabled.
    trace_log_time(3, t, "no file %d\n", 1);
    const std::string path = dir.file("timed.trace");
    trace_open_file(path.c_str());
    trace_log_time(4, t, "sat=%2d iode=%d %.3f %s %c\n", 7, 123, 1.23456, "G07", 'x');
    trace_set_level(2);
    trace_log_time(3, t, "level 2\n");
    trace_set_level(3);
    // -2.25 is an exact tie in binary, and the expected -2.2 is the round-to-even result; the
    // width of 5 adds the second space before it.
    trace_log_time(3, t, "level 3 %5.1f\n", -2.25f);
    trace_close_file();
    trace_log_time(3, t, "closed\n");
    const std::string second = dir.file("timed2.trace");
    trace_open_file(second.c_str());  // a new file at the level set before
    trace_log_time(3, t, "reopened\n");
    trace_close_file();
    EXPECT_EQ(lines_of(vexal::testing::read_file(path)),
              std::vector<std::string>({"4 time: 2021/05/03 12:00:00.250: sat= 7 iode=123 1.235 G07 x",
                                        "3 time: 2021/05/03 12:00:00.250: level 3  -2.2"}));
    EXPECT_EQ(lines_of(vexal::testing::read_file(second)),
              std::vector<std::string>({"3 time: 2021/05/03 12:00:00.250: reopened"}));
}

TEST_F(Trace, WithoutAFileOnlyErrorsReachStderr) {
    trace_set_level(5);
    // A level alone enables nothing without a file. trace_log still echoes level 1, because it
    // tests for an enabled level only above 1.
    EXPECT_FALSE(trace_enabled(1));
    ::testing::internal::CaptureStderr();
    trace_log(1, "fatal input %d\n", 7);
    trace_log(2, "warning\n");
    trace_log_elapsed(1, "elapsed\n");  // never echoed
    // The callback is not run at all here, so "dump" must be missing from stderr.
    trace_write(1, [](FILE* fp) { std::fputs("dump\n", fp); });
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "fatal input 7\n");
}

TEST_F(Trace, EmptyOrUncreatablePathsTraceToStderr) {
    for (const std::string& templ : {std::string(), dir.file("no/such/dir/run.trace")}) {
        SCOPED_TRACE(templ);
        trace_open_file(templ.c_str());
        trace_set_level(2);
        ::testing::internal::CaptureStderr();
        // Level 2 gives one line, with its prefix, since stderr stands in for the file. A level 1
        // message would appear twice, once as the echo and once as the trace line.
        trace_log(2, "to stderr\n");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "2 to stderr\n");
        trace_close_file();
        EXPECT_NE(std::fprintf(stderr, "%s", ""), -1);  // stderr is still open
        EXPECT_FALSE(trace_enabled(1));
    }
}

TEST_F(Trace, ReopensDailyOnlyWhenTheNameChanges) {
    // GPS week 2156 runs from 2021-05-02; the day changes at GPS midnight.
    const gnsstime_t evening = gnsstime_from_gpsweek(2156, 86400 * 2 - 10);  // 05-03 23:59:50
    const gnsstime_t morning = gnsstime_from_gpsweek(2156, 86400 * 2 + 10);  // 05-04 00:00:10
    struct Case {
        const char* templ;
        const char* first;   // file holding the evening line
        const char* second;  // file holding the morning line
    } cases[] = {
        {"daily_%Y%m%d.trace", "daily_20210503.trace", "daily_20210504.trace"},
        {"plain.trace", "plain.trace", "plain.trace"},
        {"week_%W.trace", "week_2156.trace", "week_2156.trace"},  // same name: never truncated
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.templ);
        // The clock must be set before the file is opened, because the open records the day that
        // later writes are compared with.
        set_gps_now(evening);
        trace_open_file(dir.file(c.templ).c_str());
        trace_set_level(3);
        trace_log(3, "evening\n");
        set_gps_now(morning);
        // Rotation is checked inside this call before the line is written, so the first line of
        // the new day already goes to the new file.
        trace_log(3, "morning\n");
        trace_close_file();
        const std::string first = vexal::testing::read_file(dir.file(c.first));
        const std::string second = vexal::testing::read_file(dir.file(c.second));
        if (std::strcmp(c.first, c.second) == 0) {
            EXPECT_EQ(first, "3 evening\n3 morning\n");
        } else {
            EXPECT_EQ(first, "3 evening\n");
            EXPECT_EQ(second, "3 morning\n");
        }
    }
}

TEST_F(Trace, ConcurrentWritersProduceWholeLines) {
    const std::string path = dir.file("threads.trace");
    trace_open_file(path.c_str());
    trace_set_level(5);
    // dumps_each must divide lines_each: 400 / 50 = 8, so a dump follows each i from 0 to 392 in
    // steps of 8, 50 per thread.
    constexpr int threads = 8, lines_each = 400, dumps_each = 50;
    const std::string payload(120, 'x');
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; t++) {
        // `t` is copied because the loop changes it; `payload` can be a reference because the
        // threads are joined before it goes away.
        pool.emplace_back([t, &payload] {
            for (int i = 0; i < lines_each; i++) {
                trace_log(4, "line %d %d %s\n", t, i, payload.c_str());
                if (i % (lines_each / dumps_each) == 0) {
                    // A dump written in many pieces stays one block.
                    trace_write(5, [t, i](FILE* fp) {
                        for (int k = 0; k < 3; k++) {
                            std::fprintf(fp, "dump %d %d", t, i);
                            std::fprintf(fp, " row %d\n", k);
                        }
                    });
                }
            }
        });
    }
    // Joining comes before closing, since a line logged after the close would be dropped and the
    // count would fall short.
    for (auto& th : pool) th.join();
    trace_close_file();

    const auto lines = lines_of(vexal::testing::read_file(path));
    // 8 * (400 + 50 * 3) = 4400 lines.
    ASSERT_EQ(lines.size(), static_cast<size_t>(threads * (lines_each + dumps_each * 3)));
    std::set<std::pair<int, int>> seen;
    for (size_t n = 0; n < lines.size(); n++) {
        int t = -1, i = -1, k = -1;
        char rest[200] = "";
        if (std::sscanf(lines[n].c_str(), "4 line %d %d %199s", &t, &i, rest) == 3) {
            EXPECT_EQ(rest, payload) << lines[n];
            // A repeated pair fails here; together with the final count of 3200 this shows that no
            // line was lost or doubled.
            EXPECT_TRUE(seen.insert({t, i}).second) << lines[n];
            // The scan stops at white space, so the length is compared too, to catch text left
            // after the payload.
            EXPECT_EQ(lines[n].size(), std::string("4 line ").size() + std::to_string(t).size() +
                                           1 + std::to_string(i).size() + 1 + payload.size());
        } else {
            ASSERT_EQ(std::sscanf(lines[n].c_str(), "dump %d %d row %d", &t, &i, &k), 3)
                << lines[n];
            // Rows 1 and 2 are consumed together with row 0 below, so any other row met here has
            // been separated from its block.
            ASSERT_EQ(k, 0) << "a dump block was split";
            ASSERT_LT(n + 2, lines.size());
            EXPECT_EQ(lines[n + 1], "dump " + std::to_string(t) + " " + std::to_string(i) + " row 1");
            EXPECT_EQ(lines[n + 2], "dump " + std::to_string(t) + " " + std::to_string(i) + " row 2");
            n += 2;
        }
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(threads * lines_each));
}

// A plain function, as set_fatal_callback takes a bare function pointer. It prints to stderr,
// where the death test looks for its pattern.
void report_length(const char* message) { std::fprintf(stderr, "fatal length %zu\n", std::strlen(message)); }

// exit(-9) is seen as status 247 by a POSIX shell: a failure.
TEST(TraceDeathTest, FatalErrorsExitWithFailureStatus) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(engine_fatal("matrix allocation error %d\n", 12), ::testing::ExitedWithCode(247),
                "matrix allocation error 12");
    // Longer than the 1024-byte message buffer, so the callback receives 1023 characters and the
    // terminator. It is installed in the child process and does not reach other tests.
    const std::string longer(2000, 'm');
    EXPECT_EXIT(
        {
            set_fatal_callback(report_length);
            engine_fatal("%s", longer.c_str());
        },
        ::testing::ExitedWithCode(247), "fatal length 1023");
}

}  // namespace
