// The program vexal-studio itself, started under the test's X server with a
// private HOME and XDG folders.

#include "desktop_test_support.h"

#include "child_process.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QSysInfo>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

using desktop_testing::PrivateHome;
using desktop_testing::readLines;
using desktop_testing::waitForWindow;
using services::testing::ChildProcess;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kStartTimeout = 60s;
const char* const kWindowName = "^Vexal Studio";

// How Qt's debug stream quotes a string value.
std::string quoted(const QString& text) {
    std::string result = "\"";
    for (QChar c : text) {
        if (c == '"' || c == '\\') result += '\\';
        result += QString(c).toStdString();
    }
    return result + "\"";
}

// Checks one launch's ui.log: the directory line, the five environment lines
// and the form of every line.
void expectLaunchLog(const std::string& launchDir) {
    const std::vector<std::string> lines = readLines(launchDir + "/ui.log");
    ASSERT_GE(lines.size(), 6u) << launchDir;
    const std::regex form(R"(^\[\d\d:\d\d:\d\d\.\d{3}\] \[[^\]]+\] \[(info|warn|critical|fatal)\] .*$)");
    for (const std::string& line : lines) EXPECT_TRUE(std::regex_match(line, form)) << line;
    const std::vector<std::string> expected = {
        "[default] [info] Current session logs directory: " + quoted(QString::fromStdString(launchDir)),
        "[default] [info] Vexal studio 1.8",
        "[default] [info] OS: " + quoted(QSysInfo::prettyProductName()),
        "[default] [info] OS language: " + quoted(QLocale::system().nativeLanguageName()),
        "[default] [info] Build CPU architecture: " + quoted(QSysInfo::buildCpuArchitecture()),
        "[default] [info] Current CPU architecture: " + quoted(QSysInfo::currentCpuArchitecture()),
    };
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(lines[i].substr(15), expected[i]) << "line " << i + 1 << " of " << launchDir;
}

// Stops a program that is still running and reaps it.
void stop(ChildProcess& program) {
    program.kill(SIGTERM);
    program.waitExit(10s);
}

}  // namespace

TEST(Program, StartsWithItsWindowAndLaunchLog) {
    // "%1" in the folder names stays as it is in every line.
    const PrivateHome home("data%1");
    home.apply();
    ChildProcess program({VEXAL_STUDIO_PROGRAM});
    ASSERT_TRUE(program.started());
    const bool shown = waitForWindow(program.pid(), kWindowName, kStartTimeout);
    stop(program);
    ASSERT_TRUE(shown) << program.stderrText();

    const std::vector<std::string> launches = home.launchDirectories();
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_TRUE(std::regex_match(fs::path(launches[0]).filename().string(),
                                 std::regex(R"(\d\d\.\d\d\.\d{4}_\d\d-\d\d-\d\d)")));
    EXPECT_NE(launches[0].find("/data%1/Vexal/Vexal Studio/logs/"), std::string::npos);
    expectLaunchLog(launches[0]);
    // Standard error carries the same lines.
    EXPECT_NE(program.stderrText().find(readLines(launches[0] + "/ui.log")[0]), std::string::npos);
    // Every font of the resources loads, and the window's QML loads cleanly.
    EXPECT_EQ(program.stderrText().find("Couldn't load a font from"), std::string::npos) << program.stderrText();
    EXPECT_EQ(program.stderrText().find("[warn] qrc:/qml/"), std::string::npos) << program.stderrText();
}

TEST(Program, MissingResourcesEndTheProgram) {
    struct Row {
        const char* what;
        std::vector<std::string> resources;
        bool downloadedAntex;
        std::string resourceMessage;  // empty: the program starts
    } rows[] = {
        {"no antenna file", {"magic", "tzdata"}, false, "[AntexFile] [critical] Couldn't find atx resource file in "},
        {"no file-type database", {"atx", "tzdata"}, false, "[LibMagicDatabase] [critical] The resource doesn't exist"},
        {"no time-zone database", {"atx", "magic"}, false, "[TimezoneDatabase] [critical] The resource doesn't exist"},
        {"a downloaded antenna file alone", {"magic", "tzdata"}, true, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const PrivateHome home;
        home.apply();
        const std::string programPath = desktop_testing::copyProgram(home.root() + "/bin", row.resources);
        if (row.downloadedAntex)
            desktop_testing::writeFile(home.studioData() + "/resources/igs14_2100.atx", "     1.4\n");

        ChildProcess program({programPath});
        if (row.resourceMessage.empty()) {
            const bool shown = waitForWindow(program.pid(), kWindowName, kStartTimeout);
            stop(program);
            EXPECT_TRUE(shown) << program.stderrText();
            continue;
        }
        EXPECT_EQ(program.waitExit(kStartTimeout), 1) << program.stderrText();
        const std::string failure = "[default] [critical] Failed to setup core resources!";
        EXPECT_NE(program.stderrText().find(failure), std::string::npos) << program.stderrText();
        EXPECT_NE(program.stderrText().find(row.resourceMessage), std::string::npos) << program.stderrText();
        const std::vector<std::string> launches = home.launchDirectories();
        ASSERT_EQ(launches.size(), 1u);
        const std::string log = vexal::testing::read_file(launches[0] + "/ui.log");
        EXPECT_NE(log.find(failure), std::string::npos);
        // The QML engine was never made: no QML line in the log.
        EXPECT_EQ(log.find("[qml]"), std::string::npos);
    }
}

TEST(Program, WithoutALaunchLogEveryLineStillGoesToStandardError) {
    const PrivateHome home;
    home.apply();
    // The data folder is a file: no launch directory can be made.
    fs::remove_all(home.dataHome());
    desktop_testing::writeFile(home.dataHome(), "");
    const std::string programPath = desktop_testing::copyProgram(home.root() + "/bin", {"magic", "tzdata"});
    ChildProcess program({programPath});
    EXPECT_EQ(program.waitExit(kStartTimeout), 1);
    const std::string err = program.stderrText();
    const std::regex line(R"(\[\d\d:\d\d:\d\d\.\d{3}\] \[default\] \[warn\] Failed to set up local logging\n)");
    EXPECT_TRUE(std::regex_search(err, line)) << err;
    EXPECT_NE(err.find("[LocalLogging] [warn] \"Failed to create a directory for the application logs."),
              std::string::npos) << err;
    EXPECT_NE(err.find("[default] [info] Vexal studio 1.8"), std::string::npos) << err;
    EXPECT_NE(err.find("[default] [critical] Failed to setup core resources!"), std::string::npos) << err;
}

// A log folder that cannot be made (a file in its place) does not keep the
// window from starting, and the window is told why, naming the folder.
TEST(Program, ALogFolderThatCannotBeMadeIsReportedOnceTheWindowIsUp) {
    const PrivateHome home;
    home.apply();
    desktop_testing::writeFile(home.studioData() + "/logs", "");
    ChildProcess program({VEXAL_STUDIO_PROGRAM});
    ASSERT_TRUE(program.started());
    const bool shown = waitForWindow(program.pid(), kWindowName, kStartTimeout);
    // Said once the window's engine is loaded.
    const std::string problem = "[Startup] [critical] Logs can't be written in '" + home.studioData() + "/logs': '" +
                                home.studioData() + "/logs' is a file, not a folder";
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    // (A bounded wait for the end reads the program's output meanwhile.)
    while (program.stderrText().find(problem) == std::string::npos && std::chrono::steady_clock::now() < deadline &&
           !program.waitExit(50ms)) {
    }
    stop(program);
    ASSERT_TRUE(shown) << program.stderrText();
    EXPECT_NE(program.stderrText().find(problem), std::string::npos) << program.stderrText();
}

TEST(Program, TwoLaunchesInTheSameSecondKeepTheirOwnLogs) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const PrivateHome home;
        home.apply();
        // Start both just after a second begins, so that they share it.
        using Clock = std::chrono::system_clock;
        const auto now = Clock::now();
        std::this_thread::sleep_until(std::chrono::time_point_cast<std::chrono::seconds>(now) + 1s + 20ms);
        ChildProcess first({VEXAL_STUDIO_PROGRAM});
        ChildProcess second({VEXAL_STUDIO_PROGRAM});
        const bool shown = waitForWindow(first.pid(), kWindowName, kStartTimeout) &&
                           waitForWindow(second.pid(), kWindowName, kStartTimeout);
        stop(first);
        stop(second);
        ASSERT_TRUE(shown) << first.stderrText() << second.stderrText();

        const std::vector<std::string> launches = home.launchDirectories();
        ASSERT_EQ(launches.size(), 2u);
        for (const std::string& launch : launches) expectLaunchLog(launch);
        if (launches[1] == launches[0] + " (1)") return;  // the same second, two directories
    }
    GTEST_SKIP() << "the two launches never started within the same second";
}
