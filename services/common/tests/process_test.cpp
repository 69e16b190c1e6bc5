/*
 * Checks the process, path, text and argument helpers against the running system: real children,
 * /proc/self/exe and the loaded C library supply the expected values. The process tests start a
 * child, take a handle from its pid, end the child and ask about the handle again. An ended child
 * keeps its pid until waitExit reaps it, so the order of kill, query and waitExit matters. Reasons
 * for failure pass through errno, so lastErrorMessage is read directly after the call it explains.
 */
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
    // A signal is only sent by kill; the child ends a little later. The deadline turns a handle
    // that stays alive into a failed expectation instead of an endless loop.
    while (isProcessAlive(handle) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(isProcessAlive(handle));
    EXPECT_EQ(lastErrorMessage(), std::optional<std::string>(""));  // an ended process is no error
    sleeper.waitExit(std::chrono::seconds(5));  // reaps it
    EXPECT_FALSE(isProcessAlive(handle));

    EXPECT_TRUE(isProcessAlive(openProcess(currentProcessId())));
    EXPECT_EQ(currentProcessId(), static_cast<std::uint64_t>(::getpid()));
}

// A watch with a wait answers when the process ends, not when the wait is
// over (the services' parent watch relies on it to stop a job at once).
TEST(ParentWatch, AWaitEndsWhenTheProcessEnds) {
    ChildProcess sleeper({"sleep", "30"});
    ASSERT_TRUE(sleeper.started());
    const ProcessHandle handle = openProcess(static_cast<std::uint64_t>(sleeper.pid()));
    EXPECT_TRUE(isProcessAlive(handle, std::chrono::milliseconds(20)));
    std::thread killer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        sleeper.kill(SIGKILL);
    });
    const auto start = std::chrono::steady_clock::now();
    // The kill comes after about 0.2 s and the wait would last 120 s, so the 60 s bound tells the
    // two apart even on a slow machine.
    EXPECT_FALSE(isProcessAlive(handle, std::chrono::seconds(120)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60)) << "the wait ran out first";
    // Join before waitExit, so that the signal cannot be sent to a pid already reaped. The checks
    // above are EXPECT, not ASSERT: an early return would destroy a joinable thread, which
    // terminates the program.
    killer.join();
    sleeper.waitExit(std::chrono::seconds(5));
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
    // The last two ids do not fit a 32-bit pid_t: cut down, 2^40 would become 0 and the all-ones
    // value -1, which kill(2) takes for groups of processes. They must be refused, not shortened.
    for (const std::uint64_t id : {static_cast<std::uint64_t>(freed), std::uint64_t{0},
                                   std::uint64_t{1} << 40, ~std::uint64_t{0}}) {
        const ProcessHandle handle = openProcess(id);
        // Cleared after openProcess, so the reason read below has to be set by isProcessAlive
        // itself.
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
    // The IPv4 cases cover the whole 127 block and the first number past it; a mapped IPv6 address
    // is judged by the IPv4 address inside. A name must match as a whole, not by its beginning,
    // and short forms or an appended port are refused.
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
    // Relative names start from the program's directory, not the working directory. "conf/.."
    // cancels out in the expected text, though nothing here creates conf; an absolute path stays
    // as it is.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"post-processing.log", (dir / "post-processing.log").string()},
        {"./conf/../x.json", (dir / "x.json").string()},
        {"../logs/a.log", (dir.parent_path() / "logs/a.log").string()},
        {"/var/tmp/abs.log", "/var/tmp/abs.log"},
    };
    for (const auto& [relative, expected] : cases) EXPECT_EQ(executableRelativePath(relative), expected);
}

TEST(ExecutablePaths, ModulePathsAsLengthFirstThenText) {
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    // Without a buffer, or with one too small: the length, nothing written.
    EXPECT_EQ(getExecutablePathUtf8(nullptr, 0, nullptr), static_cast<int>(self.size()));
    char small[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(getExecutablePathUtf8(small, 4, nullptr), static_cast<int>(self.size()));
    EXPECT_EQ(std::string(small, 4), "xxxx");
    // Exactly the length of the path, with no room for a terminating null, must be enough. The
    // separator is the index of the last slash: 2 for "/a/b".
    std::string text(self.size(), '\0');
    int separator = -1;
    ASSERT_EQ(getExecutablePathUtf8(text.data(), static_cast<int>(text.size()), &separator), static_cast<int>(self.size()));
    EXPECT_EQ(text, self);
    EXPECT_EQ(separator, static_cast<int>(self.rfind('/')));
    // The caller here is the test program itself; a function of the C
    // library lies in that library's file.
    std::string caller(4096, '\0');
    caller.resize(static_cast<std::size_t>(getCallerModulePathUtf8(caller.data(), 4096, nullptr)));
    EXPECT_EQ(caller, self);
    std::string libc(4096, '\0');
    const int n = getModuleFilePathUtf8(reinterpret_cast<const void*>(&::getpid), libc.data(), 4096, nullptr);
    ASSERT_GT(n, 0);
    libc.resize(static_cast<std::size_t>(n));
    EXPECT_NE(fs::path(libc).filename().string().find("libc"), std::string::npos) << libc;
}

TEST(TextConversions, Utf8AndUtf16BothWays) {
    // The two forms differ in length: the two characters of the fourth row take 6 bytes but 2
    // units, and U+1F6F0 takes 4 bytes and the 2 units D83D DEF0.
    const struct {
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"", u""},
        {"plain.log", u"plain.log"},
        {"/tmp/\xc3\xa9t\xc3\xa9", u"/tmp/\u00e9t\u00e9"},
        {"\xe6\xb8\xac\xe9\x87\x8f", u"\u6e2c\u91cf"},
        {"\xf0\x9f\x9b\xb0", u"\U0001F6F0"},  // a surrogate pair
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toUtf16(c.utf8), c.utf16) << c.utf8;
        EXPECT_EQ(toUtf8(c.utf16), c.utf8) << c.utf8;
        EXPECT_EQ(toUtf8(c.utf16.c_str()), c.utf8) << c.utf8;
    }
    // Invalid input becomes the replacement character, never an error.
    EXPECT_EQ(toUtf16("a\xff" "b"), u"a\ufffdb");
    // Decoded carelessly, C0 AF would yield 0x2F, a slash. The pair gives one replacement
    // character, not one for each byte.
    EXPECT_EQ(toUtf16("\xc0\xaf"), u"\ufffd");  // an overlong form
    EXPECT_EQ(toUtf8(std::u16string(1, u'\xd800')), "\xef\xbf\xbd");
    EXPECT_EQ(toUtf8(std::wstring(L"\u00e9")), "\xc3\xa9");
    // The cast selects the char16_t pointer overload; null counts as empty text.
    EXPECT_EQ(toUtf8(static_cast<const char16_t*>(nullptr)), "");
}

TEST(Utf8Arguments, RepointsTheArgumentArrayAtItsOwnCopy) {
    char a0[] = "prog", a1[] = "-f", a2[] = "/tmp/\xc3\xa9t\xc3\xa9.log";
    char* original[] = {a0, a1, a2, nullptr};
    char** argv = original;
    // The call changes argv itself, hence a variable separate from the array. The new pointers
    // lead into the copy, so args must outlive their use.
    const Utf8Arguments args = utf8Arguments(3, argv);
    ASSERT_NE(argv, original);
    EXPECT_STREQ(argv[2], "/tmp/\xc3\xa9t\xc3\xa9.log");
    EXPECT_EQ(argv[3], nullptr);
    a2[0] = 'X';  // the copy does not depend on the original
    EXPECT_EQ(args.arguments[2][0], '/');
}
