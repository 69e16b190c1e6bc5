// The client as the programs use it: each case runs the probe program in a
// fresh process against a settings file in a temporary directory and checks
// the "Faultline" log lines it printed and the files the reporter left.

#include "faultline_test_support.h"
#include "test_data.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <regex>

using namespace faultline_test;

namespace {

// True when `wanted` appears in `lines` in this order (other lines between).
::testing::AssertionResult containsInOrder(const std::vector<std::string>& lines,
                                           const std::vector<std::string>& wanted) {
    std::size_t next = 0;
    for (const auto& line : lines)
        if (next < wanted.size() && line == wanted[next]) ++next;
    if (next == wanted.size()) return ::testing::AssertionSuccess();
    std::string all;
    for (const auto& line : lines) all += "\n  " + line;
    return ::testing::AssertionFailure() << "missing \"" << wanted[next] << "\" in:" << all;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

const std::string kNotStarted =
    "critical|Faultline|Not started because the minimum required settings are missing!";

class ProbeTest : public ::testing::Test {
protected:
    vexal::testing::TempDir tmp;

    void SetUp() override { writeText(tmp.file("handler"), "#!/bin/sh\n"); }

    RunResult probe(const std::vector<std::string>& actions, const std::string& dsn = validDsn(),
                    const std::map<std::string, std::string>& env = {}) {
        std::vector<std::string> argv{FAULTLINE_PROBE, tmp.file("sentry-settings.json"), dsn};
        argv.insert(argv.end(), actions.begin(), actions.end());
        return runProgram(argv, tmp.path(), env);
    }
};

}  // namespace

// The failure rows of the client: each names its log lines, and in every one
// the program goes on normally after the failed set-up.
TEST_F(ProbeTest, FailedSetupIsLoggedAndTheProgramRunsOn) {
    const std::string minimal = R"({"handler_path": "handler", "database_path": "db"})";
    struct Row {
        const char* name;
        const char* settings;  // nullptr: no settings file at all
        std::string dsn;
        std::vector<std::string> lines;  // in order; $DIR is the temporary directory
    } rows[] = {
        {"no settings file", nullptr, validDsn(),
         {"critical|Faultline|Settings file $DIR/sentry-settings.json not found!", kNotStarted}},
        {"DSN without at sign", minimal.c_str(),
         std::string("https://0a1b2c3do42.") + FAULTLINE_INGEST_DOMAIN + "/7",
         {"warning|Faultline|DSN is not valid!", "info|Faultline|Uses this handler: $DIR/handler",
          kNotStarted}},
        // Reporting off by intent: one info line, nothing critical.
        {"no DSN configured", minimal.c_str(), "", {"info|Faultline|Crash reporting is off: no DSN is configured"}},
        {"no DSN and no settings file", nullptr, "", {"info|Faultline|Crash reporting is off: no DSN is configured"}},
        {"handler missing", R"({"handler_path": "no-handler", "database_path": "db"})", validDsn(),
         {"critical|Faultline|Handler not found!", kNotStarted}},
        {"handler not a string", R"({"handler_path": 42, "database_path": "db"})", validDsn(),
         {"critical|Faultline|Wrong handler path: 42", kNotStarted}},
        {"database path absent", R"({"handler_path": "handler"})", validDsn(), {kNotStarted}},
        {"database path not a string", R"({"handler_path": "handler", "database_path": ["db"]})",
         validDsn(), {R"(critical|Faultline|Wrong database path: ["db"])", kNotStarted}},
        {"not JSON", "handler_path = handler", validDsn(), {kNotStarted}},
        {"JSON array", R"([{"handler_path": "handler", "database_path": "db"}])", validDsn(),
         {kNotStarted}},
        // Something that is there counts as the database, but the reporter
        // cannot keep events in a regular file.
        {"database path is a file", R"({"handler_path": "handler", "database_path": "handler"})",
         validDsn(),
         {"info|Faultline|Database uses this path: $DIR/handler", "info|Faultline|Uses this handler: $DIR/handler",
          "info|Faultline|Initialization error!"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove(tmp.file("sentry-settings.json"));
        if (row.settings) writeText(tmp.file("sentry-settings.json"), row.settings);
        const RunResult run = probe({"message"}, row.dsn);
        EXPECT_TRUE(run.exitedWith(0)) << run.err;
        std::vector<std::string> wanted;
        for (const auto& line : row.lines) wanted.push_back(replaceAll(line, "$DIR", tmp.path()));
        wanted.push_back("continued");
        EXPECT_TRUE(containsInOrder(run.outLines(), wanted));
        EXPECT_EQ(run.out.find("Started!"), std::string::npos) << run.out;
        EXPECT_TRUE(filesEndingWith(tmp.path(), ".json").size() <= 1u);  // only the settings
    }
}

// A complete settings file beside the executable, named relatively as the
// programs do, read from another working directory.
TEST_F(ProbeTest, StartsFromSettingsBesideTheExecutable) {
    const std::string bin = tmp.file("bin");
    fs::create_directories(bin);
    const std::string probeCopy = bin + "/faultline_probe";
    fs::copy_file(FAULTLINE_PROBE, probeCopy);
    writeText(bin + "/handler", "");
    writeText(bin + "/logs/app.log", "log\n");
    writeText(bin + "/sentry-settings.json", R"({
        "database_path": "../reports",
        "handler_path": "handler",
        "attachments_path": "logs/app.log",
        "enable_debug": true,
        "environment": "Feld-Zürich",
        "release": "1.8",
        "http_proxy": "http://alice:s3cret@proxy.example:3128/",
        "sample_rate": 1,
        "enable_auto_session_tracking": "yes",
        "enable_system_crash_reporter": false,
        "unknown_key": 5
    })");
    const std::string reports = tmp.file("reports");

    const RunResult run = runProgram({probeCopy, "sentry-settings.json", validDsn(),
                                      "tag:studio.version=1.8", "message"},
                                     tmp.path(), {}, "/");
    ASSERT_TRUE(run.exitedWith(0)) << run.out << run.err;
    const std::vector<std::string> expected = {
        "info|Faultline|Uses this attachment: " + bin + "/logs/app.log",
        "warning|Faultline|Database path doesn't exixt! Trying to create..",
        "info|Faultline|Database uses this path: " + reports,
        "info|Faultline|Debugging: enabled",
        "info|Faultline|System crashreporter: disabled",
        "info|Faultline|Enviroment: Feld-Zürich",
        "info|Faultline|Uses this handler: " + bin + "/handler",
        "info|Faultline|Uses http proxy: http://***@proxy.example:3128/",
        "info|Faultline|Release: 1.8",
        "info|Faultline|Sample rate: 1",
        "info|Faultline|Started!",
        "continued",
    };
    EXPECT_EQ(run.outLines(), expected);
    EXPECT_EQ(run.out.find("s3cret"), std::string::npos);
    EXPECT_EQ(run.err.find("s3cret"), std::string::npos);

    // The reporter was started exactly once (its debug output says so).
    std::size_t starts = 0;
    for (std::size_t at = run.err.find("started, database"); at != std::string::npos;
         at = run.err.find("started, database", at + 1))
        ++starts;
    EXPECT_EQ(starts, 1u) << run.err;

    const auto events = filesEndingWith(reports, ".json");
    ASSERT_EQ(events.size(), 1u);
    const auto event = readEvent(reports + "/" + *events.begin());
    EXPECT_EQ(event["logger"], "probe");
    EXPECT_EQ(event["level"], "info");
    EXPECT_EQ(event["message"]["message"], "probe message");
    EXPECT_EQ(event["tags"], nlohmann::ordered_json({{"studio.version", "1.8"}}));
    EXPECT_EQ(event["environment"], "Feld-Zürich");  // UTF-8 throughout
    EXPECT_EQ(event["release"], "1.8");
    EXPECT_FALSE(event.contains("extra"));
}

TEST_F(ProbeTest, HomeRelativeAttachment) {
    const std::string home = tmp.file("home");
    writeText(home + "/notes.txt", "x\n");
    writeText(home + "/ca.pem", "x\n");
    writeText(tmp.file("sentry-settings.json"),
              R"({"attachments_path": "~/notes.txt", "ssl_sertificates_path": "~/certs/../ca.pem",
                  "handler_path": "handler", "database_path": "db"})");
    const RunResult run = probe({}, validDsn(), {{"HOME", home}});
    EXPECT_TRUE(containsInOrder(run.outLines(), {"info|Faultline|Uses this attachment: " + home + "/notes.txt",
                                                 "info|Faultline|Uses SSL sertificate:  " + home + "/ca.pem",
                                                 "info|Faultline|Started!", "continued"}));

    // Missing or not a text: named, and the start goes on.
    writeText(tmp.file("sentry-settings.json"),
              R"({"attachments_path": "~/absent.txt", "ssl_sertificates_path": true,
                  "handler_path": "handler", "database_path": "db"})");
    const RunResult missing = probe({}, validDsn(), {{"HOME", home}});
    EXPECT_TRUE(containsInOrder(missing.outLines(),
                                {"critical|Faultline|Attachment not found!",
                                 "critical|Faultline|Wrong SSL sertificate path: true",
                                 "info|Faultline|Started!"}));
}

TEST_F(ProbeTest, SampleRateZeroDropsEvents) {
    writeText(tmp.file("sentry-settings.json"),
              R"({"sample_rate": 0, "handler_path": "handler", "database_path": "db"})");
    const RunResult run = probe({"message", "message"});
    EXPECT_TRUE(containsInOrder(run.outLines(), {"info|Faultline|Sample rate: 0", "info|Faultline|Started!"}));
    EXPECT_TRUE(filesEndingWith(tmp.file("db"), ".json").empty());
}

TEST_F(ProbeTest, CrashLeavesMarkerAndEndsBySignal) {
    writeText(tmp.file("sentry-settings.json"), R"({"handler_path": "handler", "database_path": "db"})");
    const auto now = [] {
        return std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    const long long before = now();
    // Under AddressSanitizer the sanitizer would take the signal itself.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const RunResult run =
        probe({"crash"}, validDsn(), {{"ASAN_OPTIONS", std::string(asan ? asan : "") + ":handle_segv=0"}});
    const long long after = now();

    ASSERT_TRUE(WIFSIGNALED(run.status)) << run.out;
    EXPECT_EQ(WTERMSIG(run.status), SIGSEGV);
    EXPECT_EQ(run.out.find("continued"), std::string::npos);

    const auto markers = filesEndingWith(tmp.file("db"), ".marker");
    ASSERT_EQ(markers.size(), 1u);
    const std::string marker = slurp(tmp.file("db") + "/" + *markers.begin());
    std::smatch m;
    ASSERT_TRUE(std::regex_match(marker, m,
                                 std::regex("signal=(\\d+)\nname=(\\w+)\ntime=(\\d+)\npid=(\\d+)\nprogram=(.*)\n")))
        << marker;
    EXPECT_EQ(std::stoi(m[1]), SIGSEGV);
    EXPECT_EQ(m[2], "SIGSEGV");
    EXPECT_GE(std::stoll(m[3]), before);
    EXPECT_LE(std::stoll(m[3]), after);
    EXPECT_EQ(std::stoi(m[4]), run.pid);
    EXPECT_EQ(m[5], fs::canonical(FAULTLINE_PROBE).string());
}

// Only the client's own interface leaves the library.
TEST(FaultlineLibrary, ExportsOnlyTheClientInterface) {
    if (!fs::exists("/usr/bin/nm")) GTEST_SKIP() << "nm not installed";
    vexal::testing::TempDir tmp;
    const RunResult run =
        runProgram({"/usr/bin/nm", "-D", "--defined-only", "-C", FAULTLINE_LIBRARY}, tmp.path());
    ASSERT_TRUE(run.exitedWith(0)) << run.err;
    for (const char* wanted : {"sentry::Client::setup", "sentry::Client::run", "sentry::Client::addTag",
                               "sentry::Object::insert", "sentry::events::Message::capture",
                               "sentry::events::Exception::capture", "sentry::Breadcrumb::push",
                               "sentry::utils::levelToString", "sentryImpl()", "sentryLogs()"})
        EXPECT_NE(run.out.find(wanted), std::string::npos) << wanted;
    for (const char* hidden : {"rpt_", "ObjectImpl", "executableDirectory", "homeDirectory",
                               "maskProxyCredentials"})
        EXPECT_EQ(run.out.find(hidden), std::string::npos) << hidden;
}
