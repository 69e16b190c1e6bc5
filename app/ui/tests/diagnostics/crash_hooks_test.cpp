// Crash-report hooks against a running crash-report client whose database is
// a temporary folder: the launch event, exception events from critical and
// fatal messages, and message events from QML's SentryProvider.

#include "desktop_test_support.h"
#include "diagnostics/sentry_handler.h"
#include "diagnostics/sentry_provider.h"
#include "startup/startup.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QSysInfo>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>

using desktop_testing::LogRecorder;

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// Used by the one message below that goes through Qt's logging macros. Its name equals the
// category of the first rows in the exception table, so both routes are tested with the same
// logger name.
Q_LOGGING_CATEGORY(clientsFactoryLogs, "ClientsFactory")

// The client of this test process, started once the way the program starts it.
class CrashReporting {
public:
    // The function-local static is built on the first call and kept until the process exits, so
    // the client starts once however many tests ask for it, and all of them read the same database
    // folder.
    static CrashReporting& instance() {
        static CrashReporting reporting;
        return reporting;
    }
    // Must name the same folder as database_path in the settings written below. That entry is
    // relative, so the tests find events only if it is resolved against the folder of the settings
    // file.
    std::string database() const { return m_dir.file("db"); }

private:
    CrashReporting() {
        // An empty file is enough here: it gives handler_path something that exists. No test in
        // this file starts it or crashes the process.
        desktop_testing::writeFile(m_dir.file("handler"), "");
        // Both files have to exist before startCrashReporting runs, since it is handed the path of
        // the settings.
        desktop_testing::writeFile(m_dir.file("sentry-settings.json"),
                                   R"({"handler_path": "handler", "database_path": "db"})");
        core::startCrashReporting(m_dir.file("sentry-settings.json"),
                                  std::string("https://0a1b2c3d@o42.") + FAULTLINE_INGEST_DOMAIN + "/7");
    }
    // Belongs to the static instance, so the folder object lives as long as the client that writes
    // into it.
    vexal::testing::TempDir m_dir;
};

// Lists the paths of the .json files lying directly in the database folder. Subfolders are not
// entered and files with other extensions are passed over.
std::set<std::string> eventFiles() {
    std::set<std::string> names;
    std::error_code error;
    // With the error_code overload a folder that can't be opened gives an end iterator instead of
    // an exception, so a database not yet created counts as holding no events.
    for (const auto& entry : fs::directory_iterator(CrashReporting::instance().database(), error))
        if (entry.path().extension() == ".json") names.insert(entry.path().string());
    return names;
}

// The events `action` captured, in no given order.
std::vector<Json> capturedBy(const std::function<void()>& action) {
    // Starts the client before the first listing, so that whatever its start writes belongs to the
    // "before" set and is not credited to the action.
    CrashReporting::instance();
    // Events are told apart by file name: a path in the second listing that is missing here was
    // written during the action. Files of earlier tests may therefore stay in the folder.
    const auto before = eventFiles();
    action();
    // Delivers what the action queued for this thread before the folder is listed again; an event
    // sent from a queued call would otherwise be missed.
    QCoreApplication::processEvents();
    std::vector<Json> events;
    // The set sorts by path, which says nothing about the time of capture. A file that is not
    // valid JSON makes parse throw, which fails the test.
    for (const std::string& path : eventFiles())
        if (!before.count(path)) events.push_back(Json::parse(vexal::testing::read_file(path)));
    return events;
}

Json capturedOne(const std::function<void()>& action) {
    const auto events = capturedBy(action);
    // EXPECT and not ASSERT, because ASSERT returns without a value and can't be used in a
    // function that returns one. The count is reported here, and the caller goes on with the first
    // event or a null value.
    EXPECT_EQ(events.size(), 1u);
    return events.empty() ? Json() : events.front();
}

// Member names in the order the object stores them; ordered_json keeps the order of insertion.
std::vector<std::string> keys(const Json& object) {
    std::vector<std::string> names;
    for (auto it = object.begin(); it != object.end(); ++it) names.push_back(it.key());
    return names;
}

}  // namespace

TEST(CrashHooks, LaunchEventCarriesTheSystemInformation) {
    const Json event = capturedOne([] { core::sendLaunchEvent(); });
    EXPECT_EQ(event["logger"], "main");
    EXPECT_EQ(event["level"], "info");
    // Compares the whole object, so an additional member beside the text would fail as well as a
    // wrong text.
    EXPECT_EQ(event["message"], Json({{"message", "Launching application"}}));
    EXPECT_EQ(event["tags"], Json({{"studio.version", "1.8"}}));

    const Json& extra = event["extra"];
    std::vector<std::string> names = keys(extra);
    // Put into a set because the order of the entries is not fixed by this test; the names
    // themselves are: one missing or one too many fails.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
              (std::set<std::string>{"Kernel type", "Kernel version", "OS name", "OS version", "OS language",
                                     "Qt version", "Qt build", "Build CPU architecture",
                                     "Current CPU architecture"}));
    for (const std::string& name : names) EXPECT_TRUE(extra[name].is_string()) << name;
    EXPECT_EQ(extra["Kernel type"], "linux");
    EXPECT_EQ(extra["Qt version"], qVersion());
    // section(' ', 0, 0) takes the text before the first space: a pretty name such as "Ubuntu
    // 22.04 LTS" must be sent as "Ubuntu".
    EXPECT_EQ(extra["OS name"], QSysInfo::prettyProductName().section(' ', 0, 0).toStdString());
    EXPECT_EQ(extra["Current CPU architecture"], QSysInfo::currentCpuArchitecture().toStdString());
}

TEST(CrashHooks, CriticalAndFatalMessagesBecomeExceptionEvents) {
    // The masked texts in the table are written for this login. Under another one the rows would
    // fail for a reason unrelated to the hooks, so the test stops here.
    ASSERT_EQ(qgetenv("USER"), "surveyor");  // set by the test program
    // The fourth row has the login twice in the path and once in the remark, and each occurrence
    // turns into eight asterisks, one per letter. "Surveyor" with a capital stays, as the match is
    // case-sensitive. Info and warning rows expect no event at all.
    struct Row {
        QtMsgType type;
        std::string category;
        std::string text;
        const char* level;  // null: no event
        // Text expected in the exception after masking; left empty in rows without an event, where
        // it is not read.
        std::string value;
    } rows[] = {
        {QtInfoMsg, "ClientsFactory", "Connected", nullptr, ""},
        {QtWarningMsg, "ClientsFactory", "Retrying", nullptr, ""},
        {QtCriticalMsg, "ClientsFactory", "Failed to establish connection with localhost:5",
         "error", "Failed to establish connection with localhost:5"},
        {QtCriticalMsg, "PostProcessingTracker",
         "No such file: /home/surveyor/jobs/surveyor/base.obs (owner surveyor, not Surveyor)", "error",
         "No such file: /home/********/jobs/********/base.obs (owner ********, not Surveyor)"},
        {QtFatalMsg, "qml", "surveyor", "fatal", "********"},
    };
    for (const Row& row : rows) {
        // Broadcast as the message handler does (a real fatal message would end the program).
        const auto events = capturedBy([&] {
            // The client was started by capturedBy before this runs, so its hooks are in place
            // when the signal goes out.
            Q_EMIT core::MessageHandler::instance()->messageHandled(
                {QTime::currentTime(), row.type, QString::fromStdString(row.category),
                 QString::fromStdString(row.text)});
        });
        if (!row.level) {
            EXPECT_TRUE(events.empty()) << row.text;
            continue;
        }
        // Stops the test when the count is wrong, because front() on an empty vector is undefined.
        ASSERT_EQ(events.size(), 1u) << row.text;
        const Json& event = events.front();
        EXPECT_EQ(event["logger"], row.category);
        EXPECT_EQ(event["level"], row.level);
        EXPECT_EQ(event["exception"], Json({{"type", "Error"}, {"value", row.value}}));
        // The system information travels with the launch event; exception events go without it.
        EXPECT_FALSE(event.contains("extra"));
    }
    // Through Qt's logging itself.
    const Json event = capturedOne([] { qCCritical(clientsFactoryLogs) << "surveyor lost"; });
    EXPECT_EQ(event["exception"]["value"], "******** lost");
}

TEST(CrashHooks, MaskingReplacesEveryOccurrence) {
    // The mask has as many asterisks as the login has letters, and word boundaries don't matter:
    // "bob" inside "bobby" gives "***by". An empty login must return the text as it came, since an
    // empty string would match at any position.
    struct Row {
        QString text, login, masked;
    } rows[] = {
        {"a surveyor b surveyor c surveyor", "surveyor", "a ******** b ******** c ********"},
        {"Surveyor SURVEYOR", "surveyor", "Surveyor SURVEYOR"},  // case-sensitive
        {"anything", "", "anything"},
        {"bobby", "bob", "***by"},
    };
    for (const Row& row : rows) EXPECT_EQ(core::maskUserName(row.text, row.login), row.masked);
}

TEST(CrashHooks, ProviderSendsMessageEventsWithTextTags) {
    core::SentryProvider provider;
    struct Row {
        // The lambdas hold the provider by reference, so it is declared before the table and
        // outlives it.
        std::function<void()> call;
        const char* level;
    } rows[] = {
        {[&] { provider.debug("PostProcessingPanel", "m"); }, "debug"},
        {[&] { provider.info("PostProcessingPanel", "m"); }, "info"},
        {[&] { provider.warning("PostProcessingPanel", "m"); }, "warning"},
        {[&] { provider.error("PostProcessingPanel", "m"); }, "error"},
        {[&] { provider.fatal("PostProcessingPanel", "m"); }, "fatal"},
    };
    for (const Row& row : rows) {
        const Json event = capturedOne(row.call);
        EXPECT_EQ(event["level"], row.level);
        EXPECT_EQ(event["logger"], "PostProcessingPanel");
        EXPECT_EQ(event["message"]["message"], "m");
        EXPECT_EQ(event["tags"], Json({{"studio.version", "1.8"}}));  // only the client's own
    }

    // Created after the loop above, so the single warning counted below can come only from the
    // call with tags.
    LogRecorder recorder;
    // One value per kind: integer, boolean, text with a run of spaces, fraction, and a map inside
    // the map. The first four have a text form; the nested map has none and must be dropped with a
    // warning, while the event is still sent.
    const QVariantMap tags{{"navSystems", 63},
                           {"ar.gps", true},
                           {"antenna", "TRMR8_GNSS      NONE"},
                           {"elevation", 15.5},
                           {"nested", QVariantMap{{"a", 1}}}};
    const Json event = capturedOne([&] { provider.info("StopAndGoComponent", "Stop&Go completed", tags); });
    // ordered_json compares members in sequence, so the tags are expected sorted by name with the
    // client's own studio.version last. The spaces inside the antenna name are kept, and "nested"
    // is absent.
    EXPECT_EQ(event["tags"], Json({{"antenna", "TRMR8_GNSS      NONE"},
                                   {"ar.gps", "true"},
                                   {"elevation", "15.5"},
                                   {"navSystems", "63"},
                                   {"studio.version", "1.8"}}));
    const QStringList warnings = recorder.texts(QtWarningMsg, "SentryProvider");
    ASSERT_EQ(warnings.size(), 1);
    // Compares just the beginning, because the rest is Qt's own rendering of the map's contents.
    EXPECT_TRUE(warnings[0].startsWith("Couldn't convert value to any of the supported types: QVariant(QVariantMap"))
        << warnings[0].toStdString();
}
