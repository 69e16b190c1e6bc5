// The application's update check, the auto-update manager as its factory
// makes it (application updater and file downloader inside), against a
// server on 127.0.0.1 and a stand-in maintenance tool (a shell script that
// answers "check-updates" and records "--start-updater"); the update popup
// and the program itself driving the manager, offering an update and handing
// over to the tool.

#include "desktop_test_support.h"
#include "local_http_server.h"
#include "startup/qml_registration.h"
#include "startup/startup.h"
#include "updates/auto_update_manager_factory.h"
#include "updates/impl/app_updater_impl.h"
#include "updates/impl/auto_update_manager_impl.h"
#include "updates/impl/file_downloader_impl.h"

#include "child_process.h"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

using desktop_testing::HttpResponse;
using desktop_testing::LocalHttpServer;
using desktop_testing::findItem;
using desktop_testing::LogRecorder;
using desktop_testing::waitUntil;
using services::testing::ChildProcess;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The XML fragment sits between plain lines, and another product with the same version comes
// first, so the check has to find the fragment in the output and pick the entry by name.
const char* const kOffer =
    "Fetching metadata...\n<updates>\n  <update name=\"Vexal Trove\" version=\"1.9.0\" size=\"1\"/>\n"
    "  <update name=\"Vexal Studio\" version=\"1.9.0\" size=\"81234\"/>\n</updates>\nDone\n";
// Served as the release notes and compared unchanged with what the manager and the popup hold.
const char* const kNotes = "<h3>Vexal Studio 1.9</h3><p>Faster kinematic processing.</p>";

// The stand-in tool at `path`: "check-updates" prints `output` (and, when
// `breaksAfterCheck`, takes its own execute bit, so it cannot be started
// again); every run appends "<argument count>|<arguments>|" to "<path>.runs".
void writeTool(const std::string& path, const std::string& output, bool breaksAfterCheck = false) {
    // printf repeats its format for each argument, so a run with check-updates alone records
    // "1|check-updates|". The quoted heredoc word keeps the shell from expanding anything in the
    // output, which must not itself hold a line reading OUTPUT.
    std::string script = "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" >> \"$0.runs\"\n"
                         "if [ \"$1\" = check-updates ]; then\ncat <<'OUTPUT'\n" +
                         output + "\nOUTPUT\n";
    // The running shell finishes its answer; only the next attempt to execute the file fails. This
    // gives a tool that offers an update and then cannot be started.
    if (breaksAfterCheck) script += "chmod -x \"$0\"\n";
    script += "fi\n";
    desktop_testing::writeFile(path, script);
    ::chmod(path.c_str(), 0755);
}

// The record appears with the tool's first run, so a missing file means that it never ran and
// reads as an empty string.
std::string runsOf(const std::string& toolPath) {
    return fs::exists(toolPath + ".runs") ? vexal::testing::read_file(toolPath + ".runs") : std::string();
}

// Builds the update document. "version" is the text shown to the user, "mapped_semantic_version"
// the one matched against the tool's list. The three values go in with a single arg call, so a
// percent sequence inside a URL is not taken for a placeholder. They are not escaped for JSON and
// must hold no quotes or backslashes.
QByteArray document(const QString& notesUrl, const QString& tool, const char* platform = "linux") {
    return QStringLiteral(R"({"version": "1.9", "mapped_semantic_version": "1.9.0", "release_notes_url": "%1",
        "platform": {"%3": {"maintenance_tool": "%2"}}, "size": 81234})")
        .arg(notesUrl, tool, QLatin1String(platform))
        .toUtf8();
}

HttpResponse ok(const QByteArray& body) {
    HttpResponse response;
    response.body = body;
    return response;
}

// A manager as the factory makes one, its tool looked for in `appDir`.
struct Checker {
    // The plain pointer is taken before the move, because the manager owns the updater afterwards
    // and the tests still need it to watch the updater's signals. It must not be deleted here.
    Checker(const QString& appDir, const QString& url) {
        auto appUpdater = std::make_unique<core::impl::AppUpdaterImpl>(appDir);
        updater = appUpdater.get();
        manager = std::make_unique<core::impl::AutoUpdateManagerImpl>(
            std::make_unique<core::impl::FileDownloaderImpl>(), std::move(appUpdater), url);
    }
    core::impl::AppUpdaterImpl* updater = nullptr;
    std::unique_ptr<core::impl::AutoUpdateManagerImpl> manager;
};

// Looks for the part inside each text, unlike QStringList::contains, which compares whole strings.
bool contains(const QStringList& texts, const QString& part) {
    for (const QString& text : texts)
        if (text.contains(part)) return true;
    return false;
}

// Takes messages of all levels and categories, so a row's expected parts can come from any
// component.
QStringList allTexts(const LogRecorder& recorder) {
    QStringList texts;
    for (const core::LogMessage& message : recorder.messages()) texts << message.message;
    return texts;
}

}  // namespace

// Walks the whole check once per row: the document is downloaded, the tool is asked, the notes are
// fetched. Each row breaks or varies one step and names the end it must lead to; the signals, the
// log and the tool's own record of its runs must then agree with that end.
TEST(UpdateCheck, DocumentsAndToolAnswers) {
    LocalHttpServer server;
    server.setResponse("/notes.html", ok(kNotes));
    const QString notes = server.url("/notes.html");
    const QString other = QString::fromUtf8(kOffer).replace("Vexal Trove", "Vexal Studio").replace("1.9.0", "x");

    // How the check ends: the popup may open, the tool offers nothing, the
    // tool check fails, it never runs, or the tool offers the update but the
    // notes cannot be had.
    enum class End { Available, NoUpdate, CheckFailed, NoCheck, NoNotes };
    // The tool's place in the document and `toolAt` are separate, so a row can put a tool where
    // the document's path must not reach it. In `logs`, <app> and <root> stand for the row's
    // folders, and a trailing newline asks for a whole message instead of a part.
    struct Row {
        const char* what;
        QByteArray document;
        const char* toolAt;  // where the tool lies, relative to the program's folder; null: no tool
        QString toolOutput;
        End end;
        QStringList logs;  // parts of messages that must appear
    } rows[] = {
        {"another product first, then ours", document(notes, "maintenancetool"), "maintenancetool", kOffer,
         End::Available, {"Maintenance Tool path: <app>/maintenancetool", "New version available: 1.9"}},
        {"a tool in a sub-folder", document(notes, "tools/maintenancetool"), "tools/maintenancetool", kOffer,
         End::Available, {}},
        {"ours at another version, even a higher one",
         document(notes, "maintenancetool"), "maintenancetool",
         "<updates><update name=\"Vexal Studio\" version=\"2.0.0\"/></updates>", End::NoUpdate,
         {"No updates available!"}},
        {"no fragment in the output", document(notes, "maintenancetool"), "maintenancetool", "Nothing to do",
         End::NoUpdate, {}},
        {"upper-case tags", document(notes, "maintenancetool"), "maintenancetool",
         "<UPDATES><update name=\"Vexal Studio\" version=\"1.9.0\"/></UPDATES>", End::Available, {}},
        {"no tool", document(notes, "maintenancetool"), nullptr, "", End::CheckFailed,
         {"Error checking for updates: process timeout", "Update check failed."}},
        {"no release notes URL",
         R"({"version": "1.9", "mapped_semantic_version": "1.9.0", "platform": {"linux": {"maintenance_tool": "maintenancetool"}}})",
         "maintenancetool", kOffer, End::NoCheck,
         {R"(UpdateConfig is invalid: [UpdateConfig = version:1.9, mappedVersion:1.9.0, releaseNotesUrl:,platformSpecific:{"maintenance_tool":"maintenancetool"}])",
          "Failed to parse"}},
        {"release notes that are no URL", document("not a url", "maintenancetool"), "maintenancetool", kOffer,
         End::NoCheck, {"UpdateConfig is invalid:"}},
        {"not JSON", "version = 1.9\n", "maintenancetool", kOffer, End::NoCheck,
         {"UpdateConfig is invalid: [UpdateConfig = version:, mappedVersion:, releaseNotesUrl:,platformSpecific:{}]"}},
        {"a tool above the program's folder", document(notes, "../../bin/sh"), "../../bin/sh", kOffer,
         End::CheckFailed, {"refused: ../../bin/sh", "Maintenance Tool path: \n", "process timeout"}},
        {"an absolute tool path", document(notes, "<root>/elsewhere/tool"), "../elsewhere/tool", kOffer,
         End::CheckFailed, {"refused: <root>/elsewhere/tool"}},
        {"no section for this platform", document(notes, "maintenancetool", "windows"), "maintenancetool", kOffer,
         End::CheckFailed, {"process timeout"}},
        {"the document is missing", document(notes, "maintenancetool"), "maintenancetool", kOffer, End::NoCheck,
         {"Error occurred when downloading the config: ", "Failed to download update config"}},
        {"the release notes are missing", document(server.url("/missing.html"), "maintenancetool"), "maintenancetool",
         kOffer, End::NoNotes,
         {"Error occurred when downloading the release notes: ", "Failed to download the release notes file"}},
    };
    int index = 0;
    for (const Row& row : rows) {
        // A path of its own per row, so the row without a document cannot be served an earlier
        // row's.
        const QString target = QStringLiteral("/%1/update-config.json").arg(index++);
        vexal::testing::TempDir root;
        // The program's folder lies three levels deep, so "../../bin/sh" leads to a/bin/sh, still
        // inside the temporary folder, and not to the system's shell.
        const std::string app = root.file("a/b/app");
        fs::create_directories(app);
        const QString appDir = QString::fromStdString(app);
        QByteArray doc = row.document;
        doc.replace("<root>", root.path().c_str());
        // For the missing document the path is simply never registered with the server.
        if (QString(row.what) != "the document is missing") server.setResponse(target, ok(doc));
        const std::string tool = row.toolAt ? app + "/" + row.toolAt : std::string();
        if (row.toolAt) writeTool(tool, row.toolOutput.toStdString());

        // Recording starts before the manager is made, so messages logged during its construction
        // count too.
        LogRecorder recorder;
        Checker checker(appDir, server.url(target));
        // The spies are connected before the check starts; a signal sent earlier than that would
        // be lost.
        QSignalSpy available(checker.manager.get(), &core::AutoUpdateManager::updatesAvailable);
        QSignalSpy finished(checker.updater, &core::AppUpdater::updateCheckFinished);
        QSignalSpy failed(checker.updater, &core::AppUpdater::updateCheckFailed);
        checker.manager->checkForUpdates();
        // A finished check that reports true is not an end: the notes are still to be fetched,
        // after which either updatesAvailable or a "Failed to" warning follows. A finished check
        // with false, a failed one and a failed download or parse end it at once.
        const auto ended = [&] {
            const QStringList warnings = recorder.texts(QtWarningMsg, "AutoUpdateManager");
            const bool noUpdate = !finished.isEmpty() && !finished.at(0).at(0).toBool();
            return !available.isEmpty() || noUpdate || !failed.isEmpty() || contains(warnings, "Failed to");
        };
        ASSERT_TRUE(waitUntil(ended, 15000)) << row.what;

        // Exact counts, so a signal sent twice fails as well as one sent in the wrong case.
        EXPECT_EQ(available.count(), row.end == End::Available ? 1 : 0) << row.what;
        EXPECT_EQ(failed.count(), row.end == End::CheckFailed ? 1 : 0) << row.what;
        if (row.end == End::NoUpdate) {
            ASSERT_EQ(finished.count(), 1) << row.what;
            EXPECT_FALSE(finished.at(0).at(0).toBool()) << row.what;
        }
        if (row.end == End::Available) {
            // The document's "version", not the 1.9.0 that was matched with the tool.
            EXPECT_EQ(checker.manager->newVersion(), "1.9") << row.what;
            EXPECT_EQ(checker.manager->releaseNotesText(), kNotes) << row.what;
        }
        const QStringList texts = allTexts(recorder);
        for (const QString& log : row.logs) {
            QString part = QString(log).replace("<app>", appDir).replace("<root>", root.path().c_str());
            // "Maintenance Tool path: " with nothing after it must match a whole message; as a
            // part it would also be found in a message that does name a path.
            const bool lineEnd = part.endsWith('\n');
            if (lineEnd) part.chop(1);
            EXPECT_TRUE(lineEnd ? texts.contains(part) : contains(texts, part))
                << row.what << ": no \"" << part.toStdString() << "\" in\n" << texts.join('\n').toStdString();
        }
        // The tool runs only where it was asked and only when it is ours.
        if (row.toolAt) {
            // With missing notes the tool has still been asked, since the notes come after its
            // answer. In the other failing cases the record must be empty, which shows that a
            // refused path was not executed.
            const bool asked = row.end == End::Available || row.end == End::NoUpdate || row.end == End::NoNotes;
            EXPECT_EQ(runsOf(tool), asked ? "1|check-updates|" : "") << row.what;
        }
    }
}

// Covers a manager without an address, made directly and by the factory, and then two checks
// started back to back. The program's folder need not exist, as none of these checks gets as far
// as the tool.
TEST(UpdateCheck, NothingWithoutAnAddressAndOneDownloadAtATime) {
    {
        LogRecorder recorder;
        Checker checker(QStringLiteral("/nonexistent"), QString());
        checker.manager->checkForUpdates();
        EXPECT_EQ(recorder.texts(QtInfoMsg, "AutoUpdateManager"),
                  QStringList{"No update information address is set: updates are not checked"});
        // Having no address is a normal setting, reported as information and not as a warning.
        EXPECT_EQ(recorder.texts(QtWarningMsg, "AutoUpdateManager"), QStringList());
    }
    // The factory's manager takes the address from the settings; empty by
    // default, so a default build asks nobody.
    {
        LogRecorder recorder;
        core::AutoUpdateManagerFactory factory;
        std::unique_ptr<core::AutoUpdateManager> manager(factory.createAutoUpdateManager());
        // Without a parent the unique_ptr is the manager's only owner; a parent would delete it a
        // second time.
        EXPECT_EQ(manager->parent(), nullptr);
        manager->checkForUpdates();
        EXPECT_EQ(recorder.texts(QtInfoMsg, "AutoUpdateManager"),
                  QStringList{"No update information address is set: updates are not checked"});
    }
    // A second check while the document downloads is refused, and the first
    // then finds no document path.
    LocalHttpServer server;
    server.setResponse("/update-config.json", ok(document("http://127.0.0.1:1/notes.html", "maintenancetool")));
    LogRecorder recorder;
    Checker checker(QStringLiteral("/nonexistent"), server.url("/update-config.json"));
    checker.manager->checkForUpdates();
    // No events are processed between the two calls, so the first download is still open when the
    // second is asked for.
    checker.manager->checkForUpdates();
    ASSERT_TRUE(waitUntil([&] { return contains(recorder.texts(QtWarningMsg, "AutoUpdateManager"), "Failed to parse"); }));
    const QStringList warnings = recorder.texts(QtWarningMsg, "AutoUpdateManager");
    // value() gives an empty string when the list is too short, so a missing warning fails the
    // comparison instead of stopping the program.
    EXPECT_EQ(warnings.value(0), "Download is already in progress");
    // The two spaces enclose an empty path.
    EXPECT_EQ(warnings.value(1), "Config file  doesn't exist");
}

namespace {

// Clicks the item's middle. The item's own coordinates are mapped to the scene first, because the
// mouse event is given in window coordinates.
void click(QQuickWindow* window, QQuickItem* item) {
    const QPointF center = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, center.toPoint());
}

}  // namespace

// The popup opens on an offered update with the notes; "Update now" runs the
// tool with "--start-updater" alone and quits only once it runs.
TEST(AutoUpdatePopup, OffersTheUpdateAndHandsOver) {
    // A static initialised by a lambda runs the registrations once per process, also when the test
    // is repeated.
    static const bool registered = [] {
        core::registerQmlTypes();
        core::loadFonts(QStringLiteral(":/fonts"));
        core::registerMetaTypes();
        return core::registerCreatableObjects();
    }();
    ASSERT_TRUE(registered);
    LocalHttpServer server;
    server.setResponse("/update-config.json", ok(document(server.url("/notes.html"), "maintenancetool")));
    server.setResponse("/notes.html", ok(kNotes));

    // In the second pass the tool answers the check and then loses its execute bit, so only the
    // hand-over fails.
    for (const bool toolStarts : {true, false}) {
        vexal::testing::TempDir app;
        const std::string tool = app.file("maintenancetool");
        writeTool(tool, kOffer, !toolStarts);
        Checker checker(QString::fromStdString(app.path()), server.url("/update-config.json"));

        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        // The alias makes the popup a property of the root object, from which the test can fetch
        // it.
        component.setData("import QtQuick 2.15\nimport QtQuick.Window 2.15\nimport qml.Studio.Components 1.0\n"
                          "Window { width: 900; height: 700; visible: true\n"
                          "  property alias popup: popup\n  AutoUpdatePopup { id: popup } }",
                          QUrl());
        // Declared after the engine and the checker, so the window is destroyed before both; the
        // popup refers to the manager.
        std::unique_ptr<QObject> root(component.create());
        ASSERT_NE(root, nullptr) << component.errorString().toStdString();
        auto* window = qobject_cast<QQuickWindow*>(root.get());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        QObject* popup = root->property("popup").value<QObject*>();
        // The cast makes the variant hold a plain QObject pointer rather than one of the concrete
        // class.
        ASSERT_TRUE(QQmlProperty::write(popup, "autoUpdateManager",
                                        QVariant::fromValue(static_cast<QObject*>(checker.manager.get()))));

        LogRecorder recorder;
        // The engine's signal is only watched here, so a quit asked for in QML is counted while
        // the test program runs on.
        QSignalSpy quit(&engine, &QQmlEngine::quit);
        checker.manager->checkForUpdates();
        ASSERT_TRUE(waitUntil([&] { return popup->property("opened").toBool(); })) << toolStarts;
        auto* content = popup->property("contentItem").value<QQuickItem*>();
        QQuickItem* header = findItem(content, "header");
        QQuickItem* notes = findItem(content, "releaseNotes");
        QQuickItem* updateNow = findItem(content, "updateNowButton");
        ASSERT_TRUE(header && notes && updateNow);
        EXPECT_EQ(header->property("text").toString(), "Update is available");
        EXPECT_EQ(notes->property("text").toString(), kNotes);
        EXPECT_EQ(updateNow->property("text").toString(), "Update now");

        click(window, updateNow);
        if (toolStarts) {
            // Checked without waiting: the request to quit has been made by the time the click
            // returns.
            EXPECT_EQ(quit.count(), 1) << "quits once the tool runs";
            // "1|check-updates|" is 16 characters long, so anything longer means that the second
            // run has been recorded. The tool runs on its own, hence the wait.
            EXPECT_TRUE(waitUntil([&] { return runsOf(tool).size() > 16; }, 5000));
            EXPECT_EQ(runsOf(tool), "1|check-updates|1|--start-updater|");
        } else {
            // Gives a late quit time to show before the count is taken as 0.
            QTest::qWait(100);
            EXPECT_EQ(quit.count(), 0) << "the program stays when the tool does not start";
            EXPECT_TRUE(popup->property("opened").toBool());
            EXPECT_EQ(recorder.texts(QtCriticalMsg, "AutoUpdateManager"), QStringList{"Failed to start the updater"});
            EXPECT_EQ(recorder.texts(QtWarningMsg, "AppUpdaterWindows"),
                      QStringList{"Failed to start detached updater with " + QString::fromStdString(tool)});
            EXPECT_EQ(runsOf(tool), "1|check-updates|");
        }
    }
}

namespace {

// An object of the accessibility tree: the bus name of its program and its
// path there.
struct AccessibleRef {
    QString service;
    QDBusObjectPath path;
};

// Written as a D-Bus structure of a string and an object path. The fields must go in the same
// order here and in the reading operator, since D-Bus matches them by position.
QDBusArgument& operator<<(QDBusArgument& argument, const AccessibleRef& ref) {
    argument.beginStructure();
    argument << ref.service << ref.path;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, AccessibleRef& ref) {
    argument.beginStructure();
    argument >> ref.service >> ref.path;
    argument.endStructure();
    return argument;
}

}  // namespace

// The macro specialises a Qt template and has to stand at global scope, which is why the unnamed
// namespace is closed before it and opened again after it.
Q_DECLARE_METATYPE(AccessibleRef)

namespace {

// What a screen reader sees of a running program (the desktop's
// accessibility bus, which the session bus starts on demand): its controls
// by role and name, and their actions. The program must be started with
// QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1.
class AccessibilityBus {
public:
    // Works in two steps: the session bus is asked for the address of the accessibility bus, then
    // a connection to that address is opened under a private name. If the question fails, m_bus
    // stays empty and connected() is false. The long timeout leaves time for the service to be
    // started by the call.
    AccessibilityBus() {
        qDBusRegisterMetaType<AccessibleRef>();
        qDBusRegisterMetaType<QList<AccessibleRef>>();
        const QDBusMessage reply = QDBusConnection::sessionBus().call(
            QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"),
            QDBus::Block, 10000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return;
        m_bus = QDBusConnection::connectToBus(reply.arguments().first().toString(), "vexal-accessibility");
    }
    // The name must be the one given to connectToBus, as Qt keeps connections by name.
    ~AccessibilityBus() { QDBusConnection::disconnectFromBus("vexal-accessibility"); }

    bool connected() const { return m_bus && m_bus->isConnected(); }

    // The first object of process `pid` with `roleName` ("push button") and
    // accessible `name`, searched breadth first.
    std::optional<AccessibleRef> find(int pid, const QString& roleName, const QString& name) {
        // Without a connection there is nothing to ask, and m_bus must not be dereferenced.
        if (!connected()) return std::nullopt;
        std::vector<AccessibleRef> queue;
        for (const QString& service : programs(pid))
            queue.push_back({service, QDBusObjectPath("/org/a11y/atspi/accessible/root")});
        // Visited objects are not remembered, so the limit is what ends the search if the tree
        // loops back or keeps growing. An index is used because the loop appends to the vector it
        // walks.
        for (std::size_t i = 0; i < queue.size() && i < 20000; ++i) {
            // A copy, not a reference: push_back below may move the vector's elements.
            const AccessibleRef ref = queue[i];
            // A call that fails yields an empty list and so an empty role. An object that vanished
            // during the search is passed over without ending it.
            if (call(ref, "org.a11y.atspi.Accessible", "GetRoleName").value(0).toString() == roleName &&
                property(ref, "Name").toString() == name)
                return ref;
            const QList<QVariant> children = call(ref, "org.a11y.atspi.Accessible", "GetChildren");
            if (children.isEmpty()) continue;
            for (const AccessibleRef& child : qdbus_cast<QList<AccessibleRef>>(children.first()))
                queue.push_back(child);
        }
        return std::nullopt;
    }

    // Runs the object's first action (a button's "Press").
    bool press(const AccessibleRef& ref) {
        // Actions are numbered from 0. A failed call gives an empty list, which reads as false.
        return call(ref, "org.a11y.atspi.Action", "DoAction", {0}).value(0).toBool();
    }

private:
    // The bus names that process `pid` holds on the accessibility bus.
    QStringList programs(int pid) {
        QStringList found;
        const QDBusMessage names = m_bus->call(QDBusMessage::createMethodCall(
            "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames"));
        for (const QString& name : names.arguments().value(0).toStringList()) {
            // Names starting with a colon are the unique ones, one per connection. Well-known
            // names are further names of the same connections and would have the same program
            // searched again.
            if (!name.startsWith(':')) continue;
            QDBusMessage ask = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                              "org.freedesktop.DBus", "GetConnectionUnixProcessID");
            ask << name;
            // A name that left the bus in the meantime gets an error reply, which converts to 0
            // and matches no process started here.
            if (m_bus->call(ask).arguments().value(0).toUInt() == static_cast<uint>(pid)) found << name;
        }
        return found;
    }

    QList<QVariant> call(const AccessibleRef& ref, const QString& interface, const QString& method,
                         const QList<QVariant>& arguments = {}) {
        QDBusMessage message = QDBusMessage::createMethodCall(ref.service, ref.path.path(), interface, method);
        message.setArguments(arguments);
        const QDBusMessage reply = m_bus->call(message, QDBus::Block, 5000);
        // Errors and timeouts become an empty list, so callers read results with value(0) and need
        // no error handling of their own.
        return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments() : QList<QVariant>();
    }

    QVariant property(const AccessibleRef& ref, const QString& name) {
        // Get answers with a D-Bus variant, so the value is unwrapped twice: from the reply's
        // QVariant and then from the QDBusVariant in it.
        return call(ref, "org.freedesktop.DBus.Properties", "Get", {"org.a11y.atspi.Accessible", name})
            .value(0)
            .value<QDBusVariant>()
            .variant();
    }

    // Optional because QDBusConnection has no default constructor and the connection may never be
    // made.
    std::optional<QDBusConnection> m_bus;
};

// Searches the logs of all launches under this home and reads them anew at each call, so a later
// call sees lines written since.
bool logHas(const desktop_testing::PrivateHome& home, const std::string& part) {
    for (const std::string& launch : home.launchDirectories())
        for (const std::string& line : desktop_testing::readLines(launch + "/ui.log"))
            if (line.find(part) != std::string::npos) return true;
    return false;
}

}  // namespace

// The program beside its maintenance tool, on the 96-dpi screen of its own
// ctest entry: an offered update opens the popup; clicking "Update now"
// starts the tool and ends the program with 0, or, when the tool cannot be
// started, leaves it running with the error shown.
TEST(MainWindowProgram, UpdateNowHandsOverToTheMaintenanceTool) {
    if (!std::getenv("VEXAL_TEST_SCREEN_DPI")) GTEST_SKIP() << "needs the 96-dpi screen of its own ctest entry";
    AccessibilityBus accessibility;
    ASSERT_TRUE(accessibility.connected()) << "no accessibility bus: the test needs a session bus (dbus-run-session) and at-spi2-core";
    // The programs started here show their controls on that bus.
    struct AccessiblePrograms {
        // Set in the test's own environment, which the child process inherits. The destructor
        // removes it again even when an ASSERT leaves the test early.
        AccessiblePrograms() { qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"); }
        ~AccessiblePrograms() { qunsetenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"); }
    } accessiblePrograms;
    LocalHttpServer server;
    server.setResponse("/update-config.json", ok(document(server.url("/notes.html"), "maintenancetool")));
    server.setResponse("/notes.html", ok(kNotes));

    for (const bool toolStarts : {true, false}) {
        const desktop_testing::PrivateHome home;
        home.apply();
        // Written before the program starts. The path follows from the organization and
        // application names, from which QSettings forms its file name.
        desktop_testing::writeFile(home.root() + "/config/Vexal/Vexal Studio.conf",
                                   "[Updates]\nupdateConfigUrl=" + server.url("/update-config.json").toStdString() + "\n");
        vexal::testing::TempDir folder;
        const std::string program = desktop_testing::copyProgram(folder.path(), {"atx", "magic", "tzdata", "factory"});
        const std::string tool = folder.file("maintenancetool");
        writeTool(tool, kOffer, !toolStarts);

        // The program's temporary files (the downloaded update documents) go
        // into the test's folder: the program the test stops leaves them.
        const std::string tmp = folder.file("tmp");
        fs::create_directory(tmp);
        // env sets TMPDIR for this program alone and then replaces itself with it, so the process
        // id stays the same. The searches for the window and the button both depend on that id.
        ChildProcess studio({"/usr/bin/env", "TMPDIR=" + tmp, program});
        const std::string window = desktop_testing::findWindow(studio.pid(), "^Vexal Studio 1\\.8$", 60s);
        ASSERT_FALSE(window.empty()) << studio.stderrText();
        // The popup's button, found as a screen reader finds it.
        std::optional<AccessibleRef> button;
        // The popup appears only after the download and the tool's answer, so the search starts
        // afresh every 100 ms for up to a minute. The time is checked after a search, so at least
        // one is made.
        for (const auto until = std::chrono::steady_clock::now() + 60s; !button;) {
            button = accessibility.find(studio.pid(), "push button", "Update now");
            if (button || std::chrono::steady_clock::now() > until) break;
            std::this_thread::sleep_for(100ms);
        }
        ASSERT_TRUE(button) << "no update popup";
        EXPECT_TRUE(logHas(home, "[AutoUpdateManager] [info] New version available: 1.9"));
        EXPECT_TRUE(accessibility.press(*button));

        // When the tool starts, the wait ends with the program. Otherwise it is expected to run
        // out, so it is kept to two seconds.
        const std::optional<int> code = studio.waitExit(toolStarts ? 10s : 2s);
        if (toolStarts) {
            EXPECT_EQ(code, 0) << studio.stderrText();
            // The tool outlives the program and may write its record later; up to 50 x 100 ms are
            // allowed for it.
            for (int i = 0; i < 50 && runsOf(tool).size() <= 16; ++i) std::this_thread::sleep_for(100ms);
            EXPECT_EQ(runsOf(tool), "1|check-updates|1|--start-updater|");
        } else {
            EXPECT_FALSE(code.has_value()) << "the program keeps running";
            EXPECT_TRUE(logHas(home, "[AutoUpdateManager] [critical] Failed to start the updater"));
            // The program is ended and waited for before this pass's folder and home are removed
            // by their destructors.
            studio.kill(SIGTERM);
            studio.waitExit(10s);
        }
    }
}
