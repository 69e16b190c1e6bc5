#include "services/common/arguments.h"
#include "services/common/paths.h"
#include "services/common/process.h"
#include "services/common/service_server.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include "child_process.h"

namespace fs = std::filesystem;
using namespace services::common;
using services::testing::ChildProcess;

TEST(ParentWatch, ReportsAliveUntilTheProcessEnds) {
    ChildProcess sleeper({"sleep", "30"});
    ASSERT_TRUE(sleeper.started());
    const ProcessHandle handle = openProcess(static_cast<std::uint64_t>(sleeper.pid()));
    EXPECT_TRUE(isProcessAlive(handle));
    EXPECT_TRUE(isProcessAlive(handle));  // testing does not consume anything

    sleeper.kill(SIGKILL);
    // Ended but not yet reaped counts as gone, as does reaped.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (isProcessAlive(handle) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(isProcessAlive(handle));
    EXPECT_EQ(lastErrorMessage(), std::optional<std::string>(""));  // an ended process is no error
    sleeper.waitExit(std::chrono::seconds(5));  // reaps it
    EXPECT_FALSE(isProcessAlive(handle));

    EXPECT_TRUE(isProcessAlive(openProcess(currentProcessId())));
    EXPECT_EQ(currentProcessId(), static_cast<std::uint64_t>(::getpid()));
}

TEST(ParentWatch, IdsThatCannotBeOpenedCountAsGoneWithTheSystemsReason) {
    // A process that has ended and been reaped; its id is free.
    pid_t freed;
    {
        ChildProcess quick({"true"});
        ASSERT_TRUE(quick.started());
        ASSERT_EQ(quick.waitExit(std::chrono::seconds(5)), 0);
        freed = quick.pid();
    }
    for (const std::uint64_t id : {static_cast<std::uint64_t>(freed), std::uint64_t{0},
                                   std::uint64_t{1} << 40, ~std::uint64_t{0}}) {
        const ProcessHandle handle = openProcess(id);
        errno = 0;
        EXPECT_FALSE(isProcessAlive(handle)) << id;
        const std::optional<std::string> reason = lastErrorMessage();
        ASSERT_TRUE(reason.has_value());
        EXPECT_EQ(*reason, "No such process") << id;
    }
}

TEST(LastErrorMessage, EmptyWithoutErrorTextOtherwise) {
    errno = 0;
    EXPECT_EQ(lastErrorMessage(), std::optional<std::string>(""));
    errno = ENOENT;
    EXPECT_EQ(lastErrorMessage(), std::optional<std::string>("No such file or directory"));
}

TEST(ListenAddress, OnlyLoopbackIsAccepted) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"localhost", true},    {"LOCALHOST", true},  {"127.0.0.1", true},
        {"127.255.3.4", true},  {"::1", true},        {"[::1]", true},
        {"::ffff:127.0.0.1", true},
        {"0.0.0.0", false},     {"::", false},        {"[::]", false},
        {"192.168.1.10", false}, {"10.0.0.1", false}, {"128.0.0.1", false},
        {"::ffff:10.0.0.1", false}, {"example.com", false}, {"localhost.evil.org", false},
        {"", false},            {"127.1", false},     {"127.0.0.1:80", false},
    };
    for (const auto& [host, loopback] : cases) EXPECT_EQ(isLoopbackAddress(host), loopback) << host;
}

TEST(ExecutablePaths, ResolveBesideTheRunningProgram) {
    const fs::path self = fs::read_symlink("/proc/self/exe");
    EXPECT_EQ(executablePath(), self.string());
    EXPECT_EQ(executableDirectory(), self.parent_path().string());

    const fs::path dir = self.parent_path();
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"post-processing.log", (dir / "post-processing.log").string()},
        {"./conf/../x.json", (dir / "x.json").string()},
        {"../logs/a.log", (dir.parent_path() / "logs/a.log").string()},
        {"/var/tmp/abs.log", "/var/tmp/abs.log"},
    };
    for (const auto& [relative, expected] : cases) EXPECT_EQ(executableRelativePath(relative), expected);
}

TEST(Utf8Arguments, RepointsTheArgumentArrayAtItsOwnCopy) {
    char a0[] = "prog", a1[] = "-f", a2[] = "/tmp/\xc3\xa9t\xc3\xa9.log";
    char* original[] = {a0, a1, a2, nullptr};
    char** argv = original;
    const Utf8Arguments args = utf8Arguments(3, argv);
    ASSERT_NE(argv, original);
    EXPECT_STREQ(argv[2], "/tmp/\xc3\xa9t\xc3\xa9.log");
    EXPECT_EQ(argv[3], nullptr);
    a2[0] = 'X';  // the copy does not depend on the original
    EXPECT_EQ(args.arguments[2][0], '/');
}
