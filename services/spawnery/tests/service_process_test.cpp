// The process layer and the handshake, with small shell scripts as children.
#include "services/spawnery/service_process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "log_capture.h"
#include "test_data.h"

using namespace services::spawnery;
using services::spawnery::testing::LogCapture;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

bool processExists(pid_t pid) {
    struct stat info {};
    return ::stat(("/proc/" + std::to_string(pid)).c_str(), &info) == 0;
}

std::unique_ptr<ServiceProcess> startScript(const std::string& script, const std::string& argument = "") {
    auto child = std::make_unique<ServiceProcess>();
    std::vector<std::string> argv = {"/bin/sh", "-c", script, "sh"};
    if (!argument.empty()) argv.push_back(argument);
    EXPECT_EQ(child->start(argv), 0);
    return child;
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!condition()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

}  // namespace

TEST(FindServerAddress, TakesHostAndPortOfTheHandshakeOnly) {
    struct Row {
        const char* line;
        std::optional<std::string> host;
        int port;
    };
    const std::vector<Row> rows = {
        {"[12:00:01.123] [corvane] [I] Server listening on localhost:40649", "localhost", 40649},
        {"[12:00:01.123] [spawnery] [I] Server listening on 127.0.0.1:5000...", "127.0.0.1", 5000},
        {"Server listening on 192.168.100.200:65535", "192.168.100.200", 65535},
        {"localhost:1", "localhost", 1},
        {"Server listening on [::1]:5000", std::nullopt, 0},
        {"[W] settings file missing, using defaults", std::nullopt, 0},
        {"Server listening on localhost:0", std::nullopt, 0},
        {"Server listening on localhost:70000", std::nullopt, 0},
        {"Server listening on localhost:123456", std::nullopt, 0},
        {"Server listening on 1234.5.6.7:80", std::nullopt, 0},
        {"Server listening on mylocalhost:80", std::nullopt, 0},
        {"port localhost:99999 is no port, localhost:8080 is", "localhost", 8080},
        {"", std::nullopt, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        const std::optional<ServerAddress> address = findServerAddress(row.line);
        ASSERT_EQ(address.has_value(), row.host.has_value());
        if (!address) continue;
        EXPECT_EQ(address->host, *row.host);
        EXPECT_EQ(address->port, row.port);
    }
}

TEST(ServiceHandshake, ReadsWholeLinesUntilOneHoldsTheAddress) {
    struct Row {
        const char* what;
        const char* script;
        std::chrono::milliseconds timeout;
        int port;              // 0: no address expected
        std::string logged;    // part of what the log must hold
    };
    const std::vector<Row> rows = {
        {"line written in two pieces",
         "printf 'Server listening on localhost:12'; sleep 0.3; printf '345\\n'; exec sleep 30", 10s, 12345,
         "listens on localhost:12345"},
        {"unrelated line first", "echo 'warning: no settings, using defaults'; echo 'Server listening on localhost:2345'; "
                                 "exec sleep 30",
         10s, 2345, "out: warning: no settings, using defaults"},
        {"error output and exit", "echo 'fatal: broken config' >&2; exit 2", 10s, 0,
         "[warning] Couldn't get service process output: fatal: broken config"},
        {"silent exit", "exit 0", 10s, 0, "[warning] Couldn't get service process output: process is dead"},
        {"partial line and exit", "printf 'Server listening on localhost:12'; exit 0", 10s, 0,
         "[warning] Couldn't get service process output: process is dead"},
        {"IPv6 address, then nothing more", "echo 'Server listening on [::1]:5000'; exec sleep 30", 500ms, 0,
         "[warning] Couldn't find <host>:<port> in service process output within 500 ms"},
        {"silent and running", "exec sleep 30", 300ms, 0, "[warning] Service process output is empty after 300 ms"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        LogCapture log;
        auto child = startScript(row.script);
        const auto started = Clock::now();
        const std::optional<ServerAddress> address = child->readServerAddress(row.timeout);
        // Rows that wait their time-out out take it (0.3 and 0.5 s measured):
        // ten times the time-out, or the time-out and 2 s, as the bound.
        EXPECT_LT(Clock::now() - started, std::max<Clock::duration>(row.timeout + 2s, 10 * row.timeout));
        if (row.port == 0) {
            EXPECT_FALSE(address);
        } else {
            ASSERT_TRUE(address);
            EXPECT_EQ(address->host, "localhost");
            EXPECT_EQ(address->port, row.port);
        }
        const pid_t pid = child->pid();
        child.reset();  // stops it
        EXPECT_FALSE(processExists(pid));
        EXPECT_TRUE(log.contains(row.logged)) << log.text();
    }
}

TEST(ServiceHandshake, OutputAfterTheAddressIsDrainedIntoTheLog) {
    vexal::testing::TempDir dir;
    const std::string done = dir.file("done");
    LogCapture log;
    // About 2 MiB after the address: without draining, the child would block
    // on the full pipe and never reach the end.
    auto child = startScript(
        "echo 'Server listening on localhost:4000'; yes 0123456789abcdef | head -n 120000; "
        "echo 'last line' >&2; touch \"$1\"; exec sleep 30",
        done);
    ASSERT_TRUE(child->readServerAddress(10s));
    EXPECT_TRUE(waitFor([&] { return ::access(done.c_str(), F_OK) == 0; }, 15s)) << "the child blocked";
    EXPECT_TRUE(waitFor([&] { return log.contains("err: last line"); }, 5s));
    child.reset();
    EXPECT_TRUE(log.contains("out: 0123456789abcdef"));
}

TEST(ServiceProcessStop, AChildIgnoringSigtermIsKilledAfterTheGraceTime) {
    LogCapture log;
    auto child = startScript("trap '' TERM; echo 'Server listening on localhost:4001'; "
                             "while :; do sleep 0.1; done");
    ASSERT_TRUE(child->readServerAddress(10s));
    const pid_t pid = child->pid();
    const auto started = Clock::now();
    child.reset();
    const auto took = Clock::now() - started;
    // The grace time, then SIGKILL (3.0 s measured); the upper bound (ten
    // times both grace times) only catches a stop that never kills.
    EXPECT_GE(took, kTerminateGrace - 100ms);
    EXPECT_LT(took, 10 * (kTerminateGrace + kKillGrace));
    EXPECT_FALSE(processExists(pid));
    EXPECT_TRUE(log.contains("still runs 3000 ms after SIGTERM; killing it")) << log.text();
}

TEST(ServiceProcessStop, AChildThatEndsByItselfIsReapedAndItsStopIsImmediate) {
    LogCapture log;
    auto child = startScript("echo 'Server listening on localhost:4002'; exit 5");
    ASSERT_TRUE(child->readServerAddress(10s));
    const pid_t pid = child->pid();
    // No zombie is left while the factory keeps the handle.
    EXPECT_TRUE(waitFor([&] { return !processExists(pid); }, 5s));
    EXPECT_TRUE(waitFor([&] { return log.contains("ended with exit code 5"); }, 5s)) << log.text();
    // Immediate: without the SIGTERM grace time a stop that waited would
    // take (it takes a few milliseconds on an idle machine).
    const auto started = Clock::now();
    child.reset();
    EXPECT_LT(Clock::now() - started, kTerminateGrace);
}

TEST(ServiceProcessStart, ChildrenGetOnlyTheirThreeStreamsAndMissingProgramsFail) {
    // A descriptor of the factory that must not reach the child.
    vexal::testing::TempDir dir;
    std::ofstream keptOpen(dir.file("factory.log"));
    LogCapture log;
    // The shell's descriptors are listed by a command of its own with no pipe:
    // a pipeline's pipe would be open in the shell while it is listed.
    auto child = startScript("ls /proc/$$/fd; echo 'Server listening on localhost:4003'; exec sleep 30");
    ASSERT_TRUE(child->readServerAddress(10s));
    child.reset();
    EXPECT_TRUE(log.contains("out: 0\n") && log.contains("out: 1\n") && log.contains("out: 2\n")) << log.text();
    for (int fd = 3; fd < 64; ++fd)
        EXPECT_FALSE(log.contains("out: " + std::to_string(fd) + "\n")) << "descriptor " << fd << " leaked";

    ServiceProcess missing;
    EXPECT_EQ(missing.start({dir.file("no-such-program")}), ENOENT);

    vexalstudio::ServiceSpecification request;
    request.set_log_file_path(dir.file("x.log"));
    EXPECT_EQ(startServiceProcess({dir.file("no-such-program"), "localhost", "", {}}, request), nullptr);
    EXPECT_TRUE(log.contains("[warning] Failed to start service executable: No such file or directory")) << log.text();
    EXPECT_EQ(startServiceProcess({dir.path(), "localhost", "", {}}, request), nullptr);  // a directory
    EXPECT_TRUE(log.contains("[warning] Failed to start service executable: Permission denied")) << log.text();
}
