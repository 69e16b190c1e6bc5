/*
 * Checks how ServiceArgsBuilder turns the settings of a service and the overrides of a request
 * into an argument list. One table of cases runs through build() and compares whole vectors, so
 * the order, left-out switches and path forms are all fixed. A second test covers argument names
 * that have no kind: they are dropped with a warning, which LogCapture picks up.
 */
#include "services/spawnery/service_args.h"

#include "services/common/paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "log_capture.h"

using namespace services::spawnery;
using services::spawnery::testing::LogCapture;
using Kind = ServiceArgsBuilder::ArgumentKind;

namespace {

// The map sorts by argument name, which sets the order of the expected switches: channel, logfile,
// parent. The switch texts play no part in it.
const std::map<std::string, std::string> kFrameSwitches = {
    {"channel", "--listen"}, {"logfile", "--logfile"}, {"parent", "--parent"}};

// Joins the parts without tidying the result, so `name` must be relative and hold no dot segments
// to match a cleaned path.
std::string besideProgram(const std::string& name) { return services::common::executableDirectory() + "/" + name; }

struct ArgsCase {
    const char* what;
    ServiceSettings settings;
    // No value and an empty string differ: without a value the log path comes from logs_dir, while
    // an empty one drops the log switch even when logs_dir is set.
    std::optional<std::string> logOverride;
    std::vector<std::string> expected;
};

}  // namespace

TEST(ServiceArgsBuilder, BuildsProgramAndSwitchesInNameOrder) {
    const std::string pid = std::to_string(::getpid());
    // For "bin/corvane.exe" with logs_dir "logs" the log file is logs/corvane.exe.log: the
    // program's folder is dropped and its extension stays.
    const std::vector<ArgsCase> cases = {
        {"frame switches with a request log path",
         {"corvane", "localhost", "", kFrameSwitches},
         "/tmp/logs/pp.log",
         {besideProgram("corvane"), "--listen", "localhost", "--logfile", "/tmp/logs/pp.log", "--parent", pid}},
        {"empty request log path: no log switch",
         {"corvane", "localhost", "logs", kFrameSwitches},
         "",
         {besideProgram("corvane"), "--listen", "localhost", "--parent", pid}},
        {"empty host: no listen switch",
         {"corvane", "", "", kFrameSwitches},
         "/tmp/pp.log",
         {besideProgram("corvane"), "--logfile", "/tmp/pp.log", "--parent", pid}},
        {"no override: log file from logs_dir and the program's file name",
         {"bin/corvane.exe", "localhost", "logs", {{"logfile", "-f"}}},
         std::nullopt,
         {besideProgram("bin/corvane.exe"), "-f", besideProgram("logs/corvane.exe.log")}},
        {"no override, absolute logs_dir",
         {"haltwise", "localhost", "/var/log/vexal", {{"logfile", "-f"}}},
         std::nullopt,
         {besideProgram("haltwise"), "-f", "/var/log/vexal/haltwise.log"}},
        {"no override, empty logs_dir: no log switch",
         {"haltwise", "localhost", "", {{"logfile", "-f"}}},
         std::nullopt,
         {besideProgram("haltwise")}},
        {"absolute executable, dot segments removed",
         {"/opt/vexal/./bin/../bin/phototack", "127.0.0.1", "", {{"channel", "-l"}}},
         std::nullopt,
         {"/opt/vexal/bin/phototack", "-l", "127.0.0.1"}},
        {"a switch text is passed unchanged, even with spaces",
         {"corvane", "localhost", "", {{"channel", "--listen on"}}},
         std::nullopt,
         {besideProgram("corvane"), "--listen on", "localhost"}},
    };
    for (const ArgsCase& c : cases) {
        SCOPED_TRACE(c.what);
        ServiceArgsBuilder::Overrides overrides;
        if (c.logOverride) overrides[Kind::LogFile] = *c.logOverride;
        EXPECT_EQ(ServiceArgsBuilder(c.settings, overrides).build(), c.expected);
    }
}

TEST(ServiceArgsBuilder, UnknownArgumentNamesAreLeftOutWithAWarning) {
    LogCapture log;
    // 'listen' sorts before 'parent', so this also shows that building goes on after an unknown
    // name.
    const ServiceSettings settings{"corvane", "localhost", "", {{"listen", "-l"}, {"parent", "-p"}}};
    EXPECT_EQ(ServiceArgsBuilder(settings).build(),
              (std::vector<std::string>{besideProgram("corvane"), "-p", std::to_string(::getpid())}));
    EXPECT_TRUE(log.contains("[warning] Couldn't find an argument with name 'listen'")) << log.text();

    EXPECT_EQ(ServiceArgsBuilder::argumentKinds("channel"), Kind::Channel);
    EXPECT_EQ(ServiceArgsBuilder::argumentKinds("logfile"), Kind::LogFile);
    EXPECT_EQ(ServiceArgsBuilder::argumentKinds("parent"), Kind::Parent);
    // The lookup is case-sensitive.
    EXPECT_FALSE(ServiceArgsBuilder::argumentKinds("Channel"));
}
