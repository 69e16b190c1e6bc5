// Events, breadcrumbs and structured values, captured in this process by a
// client started from a settings file in a temporary directory; each test
// reads back the JSON document the reporter wrote.

#include <faultline/faultline.h>

#include "faultline_test_support.h"
#include "test_data.h"

#include <gtest/gtest.h>

#include <QtGlobal>

#include <algorithm>
#include <functional>
#include <mutex>
#include <regex>
#include <thread>

using namespace faultline_test;

namespace {

struct LogLine {
    QtMsgType type;
    std::string category;
    std::string text;
};

std::mutex g_logMutex;
std::vector<LogLine> g_log;

void recordMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_log.push_back({type, context.category ? context.category : "", message.toStdString()});
}

std::vector<LogLine> takeLog() {
    std::lock_guard<std::mutex> lock(g_logMutex);
    return std::exchange(g_log, {});
}

// Starts the client once for this test program.
class ReporterEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        qInstallMessageHandler(recordMessage);
        dir = std::make_unique<vexal::testing::TempDir>();
        writeText(dir->file("handler"), "");
        writeText(dir->file("sentry-settings.json"),
                  R"({"handler_path": "handler", "database_path": "db"})");
        sentry::Client::setup(dir->file("sentry-settings.json"), validDsn());
        sentry::Client::run();
        startLog = takeLog();
    }
    void TearDown() override { dir.reset(); }

    std::string database() const { return dir->file("db"); }

    std::unique_ptr<vexal::testing::TempDir> dir;
    std::vector<LogLine> startLog;
};

ReporterEnvironment* g_env = static_cast<ReporterEnvironment*>(
    ::testing::AddGlobalTestEnvironment(new ReporterEnvironment));

// Runs `action` and returns the event documents it wrote, in no given order.
std::vector<nlohmann::ordered_json> capturedBy(const std::function<void()>& action) {
    const auto before = filesEndingWith(g_env->database(), ".json");
    action();
    std::vector<nlohmann::ordered_json> events;
    for (const auto& name : filesEndingWith(g_env->database(), ".json"))
        if (!before.count(name)) events.push_back(readEvent(g_env->database() + "/" + name));
    return events;
}

nlohmann::ordered_json capturedOne(const std::function<void()>& action) {
    auto events = capturedBy(action);
    EXPECT_EQ(events.size(), 1u);
    return events.empty() ? nlohmann::ordered_json() : events.front();
}

std::vector<std::string> keysInFileOrder(const nlohmann::ordered_json& object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
    return keys;
}

std::string machineId() {
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::string id = slurp(path);
        id.erase(std::remove(id.begin(), id.end(), '\n'), id.end());
        if (!id.empty()) return id;
    }
    return {};
}

}  // namespace

TEST(FaultlineClient, StartsFromValidSettings) {
    std::vector<std::string> texts;
    for (const auto& line : g_env->startLog) {
        EXPECT_EQ(line.category, "Faultline");
        texts.push_back(line.text);
    }
    const std::string db = g_env->database();
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "Database path doesn't exixt! Trying to create..",
                         "Database uses this path: " + db,
                         "Uses this handler: " + g_env->dir->file("handler"),
                         "Started!",
                     }));
    EXPECT_TRUE(fs::is_directory(db));
}

TEST(FaultlineClient, DsnCheckSearchesThePattern) {
    const std::string domain = FAULTLINE_INGEST_DOMAIN;
    struct Row {
        std::string dsn;
        bool valid;
    } rows[] = {
        {validDsn(), true},
        {"dsn: https://abc@o1." + domain + "/5 (production)", true},  // searched, not anchored
        {"https://@." + domain + "/", true},                           // every run may be empty
        {"https://abc123o42." + domain + "/7", false},                 // no at sign
        {"https://ABC@o1." + domain + "/5", false},                    // upper-case key
        {"http://abc@o1." + domain + "/5", false},                     // not https
        {"https://abc@o1.example.org/5", false},                       // other host
    };
    for (const auto& row : rows) {
        takeLog();
        sentry::Client::setDSN(row.dsn);
        const auto log = takeLog();
        if (row.valid) {
            EXPECT_TRUE(log.empty()) << row.dsn;
        } else {
            ASSERT_EQ(log.size(), 1u) << row.dsn;
            EXPECT_EQ(log[0].type, QtWarningMsg);
            EXPECT_EQ(log[0].category, "Faultline");
            EXPECT_EQ(log[0].text, "DSN is not valid!");
        }
    }
}

// No DSN at all is reporting switched off, not a fault: an info line.
TEST(FaultlineClient, NoDsnSwitchesReportingOff) {
    takeLog();
    sentry::Client::setDSN("");
    const auto log = takeLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].type, QtInfoMsg);
    EXPECT_EQ(log[0].category, "Faultline");
    EXPECT_EQ(log[0].text, "Crash reporting is off: no DSN is configured");
}

TEST(FaultlineClient, MissingSettingsFileIsNamed) {
    takeLog();
    sentry::Client::setSettingsPath("/nonexistent-dir/sentry-settings.json");
    // A relative name is looked up beside the executable.
    sentry::Client::setSettingsPath("no-such-settings.json");
    const auto log = takeLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].type, QtCriticalMsg);
    EXPECT_EQ(log[0].text, "Settings file /nonexistent-dir/sentry-settings.json not found!");
    EXPECT_EQ(log[1].text, std::string("Settings file ") + FAULTLINE_TEST_DIR +
                               "/no-such-settings.json not found!");
}

TEST(FaultlineEvents, MessageEventCarriesSortedTypedExtras) {
    sentry::Object system;
    system.insert("Qt version", "5.15.8");
    system.insert("OS name", std::string("Debian"));
    system.insert("Kernel type", "linux");
    system.insert("cores", 16);
    system.insert("load", 0.25);
    system.insert("headless", true);
    system.insert("cores", 8);  // the second value of a key wins

    sentry::events::Message message("main", sentry::Level::Info, "Launching application");
    message.extra = sentry::Object(system);
    const auto event = capturedOne([&] { EXPECT_TRUE(message.capture()); });

    EXPECT_EQ(event["level"], "info");
    EXPECT_EQ(event["logger"], "main");
    EXPECT_EQ(event["message"], nlohmann::ordered_json({{"message", "Launching application"}}));
    const auto& extra = event["extra"];
    EXPECT_EQ(keysInFileOrder(extra),
              (std::vector<std::string>{"Kernel type", "OS name", "Qt version", "cores", "headless", "load"}));
    EXPECT_TRUE(extra["Kernel type"].is_string());
    EXPECT_TRUE(extra["cores"].is_number_integer());
    EXPECT_EQ(extra["cores"], 8);
    EXPECT_TRUE(extra["load"].is_number_float());
    EXPECT_DOUBLE_EQ(extra["load"].get<double>(), 0.25);
    EXPECT_TRUE(extra["headless"].is_boolean());
    EXPECT_FALSE(event.contains("tags"));

    // Identity, time and the user context set at start.
    const std::string id = event["event_id"];
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{32}"))) << id;
    EXPECT_TRUE(fs::exists(g_env->database() + "/" + id + ".json"));
    EXPECT_TRUE(std::regex_match(event["timestamp"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")));
    EXPECT_EQ(event["user"]["id"], machineId());
    EXPECT_EQ(event["user"]["ip_address"], "{{auto}}");
}

TEST(FaultlineEvents, ExceptionDefaultsOmittedObjectsAndTags) {
    // Nothing set: the defaults, and neither "extra" nor "tags".
    const auto plain = capturedOne([] { EXPECT_TRUE(sentry::events::Exception().capture()); });
    EXPECT_EQ(plain["logger"], "default");
    EXPECT_EQ(plain["level"], "debug");
    EXPECT_EQ(plain["exception"], nlohmann::ordered_json({{"type", "Error"}, {"value", "Unknown error"}}));
    EXPECT_FALSE(plain.contains("extra"));
    EXPECT_FALSE(plain.contains("tags"));
    EXPECT_FALSE(plain.contains("message"));

    // A client tag joins the event's own tags on every later event.
    sentry::Client::addTag("studio.version", "1.8");
    sentry::events::Exception failure;
    failure.m_logger = "PostProcessingClient";
    failure.m_level = sentry::Level::Fatal;
    failure.m_value = "postpos() failed: no observation data";
    failure.tags.insert("panel", "processing");
    failure.extra.insert("attempt", 2);
    const auto event = capturedOne([&] { EXPECT_TRUE(failure.capture()); });
    EXPECT_EQ(event["level"], "fatal");
    EXPECT_EQ(event["logger"], "PostProcessingClient");
    EXPECT_EQ(event["exception"]["type"], "Error");
    EXPECT_EQ(event["exception"]["value"], "postpos() failed: no observation data");
    EXPECT_EQ(event["tags"], nlohmann::ordered_json({{"panel", "processing"}, {"studio.version", "1.8"}}));
    EXPECT_EQ(event["extra"], nlohmann::ordered_json({{"attempt", 2}}));
}

TEST(FaultlineObjects, CopySharingAndNesting) {
    sentry::Object source;
    source.insert("a", 1);
    sentry::Object copy(source);
    copy.insert("b", 2);
    EXPECT_EQ(source.size(), 1u);  // a copy is a new object
    EXPECT_EQ(copy.size(), 2u);

    sentry::Object shared;
    shared = source;
    shared.insert("c", 3);
    EXPECT_EQ(source.size(), 2u);  // assignment shares the entries

    sentry::Object inner;
    sentry::Object outer;
    EXPECT_TRUE(outer.insert("inner", inner));
    inner.insert("late", "added after the insert");
    sentry::events::Message message("objects", sentry::Level::Warning, "nesting");
    message.extra = outer;
    const auto event = capturedOne([&] { EXPECT_TRUE(message.capture()); });
    EXPECT_EQ(event["extra"]["inner"]["late"], "added after the insert");
    EXPECT_EQ(event["level"], "warning");
}

TEST(FaultlineObjects, ObjectNeverContainsItself) {
    sentry::Object a;
    sentry::Object b;
    a.insert("x", 1);
    EXPECT_FALSE(a.insert("self", a));
    EXPECT_TRUE(a.insert("b", b));
    EXPECT_FALSE(b.insert("a", a));  // would close a loop through b
    sentry::Object alias;
    alias = a;
    EXPECT_FALSE(b.insert("alias", alias));
    EXPECT_EQ(a.size(), 2u);
    EXPECT_TRUE(b.empty());

    sentry::events::Message message("objects", sentry::Level::Error, "refused loops");
    message.extra = a;
    const auto event = capturedOne([&] { EXPECT_TRUE(message.capture()); });
    EXPECT_EQ(event["extra"], nlohmann::ordered_json({{"b", nlohmann::ordered_json::object()}, {"x", 1}}));
}

TEST(FaultlineBreadcrumbs, NextEventCarriesTheLastHundred) {
    for (int i = 0; i < 105; ++i) {
        const std::string text = "crumb " + std::to_string(i);
        if (i % 2 == 0)
            EXPECT_TRUE(sentry::Breadcrumb(sentry::BreadcrumbsType::Navigation, sentry::Level::Info,
                                           "ui.panel", text)
                            .push());
        else
            EXPECT_TRUE(sentry::Breadcrumb::push(sentry::BreadcrumbsType::Http, sentry::Level::Error,
                                                 "network", text));
    }
    const auto event =
        capturedOne([] { sentry::events::Message("crumbs", sentry::Level::Info, "after").capture(); });
    const auto& crumbs = event["breadcrumbs"];
    ASSERT_EQ(crumbs.size(), 100u);
    EXPECT_EQ(crumbs.front()["message"], "crumb 5");
    EXPECT_EQ(crumbs.back()["message"], "crumb 104");
    EXPECT_EQ(crumbs.back()["type"], "navigation");
    EXPECT_EQ(crumbs.back()["category"], "ui.panel");
    EXPECT_EQ(crumbs.back()["level"], "info");
    EXPECT_EQ(crumbs.front()["type"], "http");
    EXPECT_EQ(crumbs.front()["level"], "error");
    EXPECT_EQ(crumbs.front()["category"], "network");
}

TEST(FaultlineTexts, LevelAndBreadcrumbTypeTexts) {
    using sentry::BreadcrumbsType;
    using sentry::Level;
    const std::pair<Level, const char*> levels[] = {
        {Level::Info, "info"},   {Level::Debug, "debug"}, {Level::Warning, "warning"},
        {Level::Error, "error"}, {Level::Fatal, "fatal"}, {static_cast<Level>(42), "debug"},
        {static_cast<Level>(-1), "debug"},
    };
    for (const auto& [level, text] : levels) EXPECT_EQ(sentry::utils::levelToString(level), text);
    EXPECT_EQ(static_cast<int>(Level::Info), 0);
    EXPECT_EQ(static_cast<int>(Level::Debug), 1);

    const std::pair<BreadcrumbsType, const char*> types[] = {
        {BreadcrumbsType::Info, "info"},
        {BreadcrumbsType::Debug, "debug"},
        {BreadcrumbsType::Error, "error"},
        {BreadcrumbsType::Navigation, "navigation"},
        {BreadcrumbsType::Http, "http"},
        {BreadcrumbsType::Query, "query"},
        {BreadcrumbsType::Transaction, "transaction"},
        {BreadcrumbsType::Ui, "ui"},
        {BreadcrumbsType::User, "user"},
        {static_cast<BreadcrumbsType>(9), "default"},
    };
    for (const auto& [type, text] : types) EXPECT_EQ(sentry::utils::breadcrumbsTypeToString(type), text);
}

TEST(FaultlineEvents, CapturesFromManyThreads) {
    constexpr int kThreads = 8, kEach = 20;
    const auto events = capturedBy([] {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([t] {
                for (int i = 0; i < kEach; ++i) {
                    sentry::events::Message message("thread", sentry::Level::Info,
                                                    std::to_string(t) + "/" + std::to_string(i));
                    message.extra.insert("thread", t);
                    message.capture();
                    sentry::Breadcrumb::push(sentry::BreadcrumbsType::Debug, sentry::Level::Debug,
                                             "thread", "step");
                }
            });
        for (auto& thread : threads) thread.join();
    });
    ASSERT_EQ(events.size(), static_cast<std::size_t>(kThreads * kEach));
    std::set<std::string> texts;
    for (const auto& event : events) texts.insert(event["message"]["message"].get<std::string>());
    EXPECT_EQ(texts.size(), static_cast<std::size_t>(kThreads * kEach));
}
