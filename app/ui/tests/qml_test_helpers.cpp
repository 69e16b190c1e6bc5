/*
 * Gives QML tests their C++ helpers: a private home folder, a log recorder, and objects that
 * handle files, start service managers, send drags and operate file dialogs. registerTypes makes
 * those objects available to QML. The private home works through environment variables, so it has
 * to be set up before anything reads them. Log messages run through one handler into a list that
 * the TestLog objects share under a mutex. The drag and dialog helpers send events to the real
 * windows and report success as a bool, so a test has to check what they return.
 */
#include "qml_test_helpers.h"

#include "desktop_test_support.h"
#include "diagnostics/local_logging.h"
#include "diagnostics/message_handler.h"
#include "jobs/impl/processing_manager_impl.h"
#include "jobs/processing_manager.h"
#include "orchestration_test_support.h"
#include "service_clients_support.h"
#include "solution_fixture.h"
#include "startup/startup.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QDropEvent>
#include <QAbstractItemView>
#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QQmlEngine>
#include <QTimeZone>
#include <QtQml>

#include <cstdlib>
#include <vector>

namespace qml_testing {

namespace {

// The folder of the private home, removed when the process ends normally.
QTemporaryDir* privateHome() {
    // The first call has to come before TMPDIR is changed, because the home is created in the
    // temporary folder of that moment. The exit handler deletes the object without clearing the
    // pointer, so nothing may ask for the home after that.
    static QTemporaryDir* home = nullptr;
    if (!home) home = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/vexal-qml-home-XXXXXX"));
    return home;
}

// The line already holds the category, as in "ObjectCreator: text"; the type stays apart because
// TestLog filters by it.
struct Recorded {
    QtMsgType type;
    QString line;
};

// Guards recorded(). Qt calls the message handler on whichever thread logs, so writers and the
// reading test can meet.
QMutex& logMutex() {
    static QMutex mutex;
    return mutex;
}

std::vector<Recorded>& recorded() {
    static std::vector<Recorded> messages;
    return messages;
}

// The handler that was in place before forwardMessage, or null until installForwarding has run. It
// is returned by reference so that it can be replaced.
QtMessageHandler& testLogHandler() {
    static QtMessageHandler handler = nullptr;
    return handler;
}

// After the test log's own handler (ignoreMessage and the test output stay
// as they are): the message goes to the program's subscribers too.
void forwardMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (QtMessageHandler previous = testLogHandler()) previous(type, context, text);
    const QString category = QString::fromUtf8(context.category ? context.category : "default");
    {
        // The lock covers the append and is released before the signal below. A slot that logs
        // comes back into this function, and with the mutex still held it would wait for itself.
        QMutexLocker lock(&logMutex());
        recorded().push_back({type, category + QStringLiteral(": ") + text});
    }
    Q_EMIT core::MessageHandler::instance()->messageHandled({QTime::currentTime(), type, category, text});
}

// These words are what TestLog::texts compares its argument with, so a change here changes what
// the QML tests must ask for. The switch has no default, and a type outside the list is reported
// as debug.
QString typeName(QtMsgType type) {
    switch (type) {
        case QtCriticalMsg: return QStringLiteral("critical");
        case QtWarningMsg: return QStringLiteral("warning");
        case QtInfoMsg: return QStringLiteral("info");
        case QtFatalMsg: return QStringLiteral("fatal");
        case QtDebugMsg: break;
    }
    return QStringLiteral("debug");
}

// Also true when the folder is already there. Names such as "logs/base.21o" therefore work without
// a separate makeFolder.
bool makeParentFolder(const QString& path) { return QDir().mkpath(QFileInfo(path).absolutePath()); }

// The static folder lasts for the whole process, since crash reporting is started once and keeps
// using it. The "db" inside is only named here, not created.
QString crashDatabase() {
    static QTemporaryDir dir;
    return dir.filePath(QStringLiteral("db"));
}

}  // namespace

// Has to run early, before Qt or the program looks up its folders, and once per process, since
// each call registers another deletion of the same home. An empty variable counts as not set.
void usePrivateHomeIfAsked() {
    if (qEnvironmentVariableIsEmpty("VEXAL_QML_TEST_PRIVATE_HOME")) return;
    QTemporaryDir* home = privateHome();
    const QByteArray root = home->path().toUtf8();
    qputenv("HOME", root);
    qputenv("XDG_CONFIG_HOME", root + "/config");
    qputenv("XDG_DATA_HOME", root + "/data");
    qputenv("XDG_CACHE_HOME", root + "/cache");
    // Qt's runtime folder and the temporary files of the programs the tests
    // start (spawnery, the services) inside the home as well.
    QDir().mkpath(QString::fromUtf8(root + "/runtime"));
    // The runtime folder must belong to the user alone (mode 0700); the XDG rules demand it and Qt
    // checks it.
    QFile::setPermissions(QString::fromUtf8(root + "/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", root + "/runtime");
    QDir().mkpath(QString::fromUtf8(root + "/tmp"));
    // From here on temporary folders are made inside the home, in this process and in the programs
    // it starts, and they go away with it.
    qputenv("TMPDIR", root + "/tmp");
    std::atexit([] { delete privateHome(); });
}

// Tells whether the private home was asked for, not whether usePrivateHomeIfAsked has already run.
bool privateHomeInUse() { return !qEnvironmentVariableIsEmpty("VEXAL_QML_TEST_PRIVATE_HOME"); }

void registerTypes() {
    qmlRegisterType<TestFiles>("VexalTesting", 1, 0, "TestFiles");
    qmlRegisterType<TestServices>("VexalTesting", 1, 0, "TestServices");
    qmlRegisterType<CrashReports>("VexalTesting", 1, 0, "CrashReports");
    qmlRegisterType<TestLog>("VexalTesting", 1, 0, "TestLog");
    qmlRegisterType<ExternalDrag>("VexalTesting", 1, 0, "ExternalDrag");
    qmlRegisterType<DialogHands>("VexalTesting", 1, 0, "DialogHands");
}

// ---------------------------------------------------------------------------

bool ExternalDrag::moveTo(QObject* object, double x, double y, const QStringList& paths, int modifiers) {
    // The position is in the item's own coordinates and is mapped to the scene below, since drag
    // events go to the window. An item that is not in a window cannot be a target.
    auto* item = qobject_cast<QQuickItem*>(object);
    if (!item || !item->window()) return false;
    QWindow* window = item->window();
    const auto keys = static_cast<Qt::KeyboardModifiers>(modifiers);
    QList<QUrl> urls;
    for (const QString& path : paths) urls.append(QUrl::fromLocalFile(path));
    // One drag belongs to one window and one set of paths. If either differs, the old drag is
    // ended with a leave event first, so that its target does not keep showing a drag that is
    // gone.
    if (m_data && (m_window != window || m_data->urls() != urls)) leave();
    if (!m_data) {
        m_window = window;
        m_data = std::make_unique<QMimeData>();
        m_data->setUrls(urls);
        m_point = item->mapToScene(QPointF(x, y)).toPoint();
        // Sent once, at the start of a drag. Later calls with the same window and paths send moves
        // alone, as a pointer that stays inside the window does.
        QDragEnterEvent enter(m_point, Qt::CopyAction, m_data.get(), Qt::NoButton, keys);
        QCoreApplication::sendEvent(window, &enter);
    }
    // Worked out again for a drag that goes on, and kept because drop() takes no position: it
    // lands on the last point moved to.
    m_point = item->mapToScene(QPointF(x, y)).toPoint();
    QDragMoveEvent move(m_point, Qt::CopyAction, m_data.get(), Qt::NoButton, keys);
    QCoreApplication::sendEvent(window, &move);
    // Tells whether the target would take the files at this point. It can change from one move to
    // the next within the same drag.
    return move.isAccepted();
}

// Needs a drag begun by moveTo. The data is released after the event has been delivered, because
// the event merely points to it. No leave follows, and the next moveTo starts again with an enter.
bool ExternalDrag::drop(int modifiers) {
    if (!m_window || !m_data) return false;
    QDropEvent event(m_point, Qt::CopyAction, m_data.get(), Qt::NoButton, static_cast<Qt::KeyboardModifiers>(modifiers));
    QCoreApplication::sendEvent(m_window, &event);
    m_data.reset();
    return event.isAccepted();
}

void ExternalDrag::leave() {
    // m_data alone marks a running drag; m_window keeps its old value afterwards. A second call
    // therefore does nothing.
    if (!m_window || !m_data) return;
    QDragLeaveEvent event;
    QCoreApplication::sendEvent(m_window, &event);
    m_data.reset();
}

// ---------------------------------------------------------------------------

TestFiles::TestFiles(QObject* parent) : QObject(parent) {}

// VEXAL_TEST_DATA takes precedence over the folder in the source tree. A missing file gives an
// empty string, so a test can tell that the data is absent before it uses the path.
QString TestFiles::dataPath(const QString& relative) const {
    QString root = qEnvironmentVariable("VEXAL_TEST_DATA");
    if (root.isEmpty()) root = QStringLiteral(VEXAL_SOURCE_DIR "/../shared/data");
    const QString path = QDir(root).filePath(relative);
    return QFile::exists(path) ? QDir::cleanPath(QFileInfo(path).absoluteFilePath()) : QString();
}

QString TestFiles::readText(const QString& path) const {
    QFile file(path);
    // An unreadable file and an empty one both give an empty string; exists() tells a missing file
    // from an empty one.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString TestFiles::writeText(const QString& name, const QString& text) {
    const QString path = QDir(m_dir.path()).filePath(name);
    if (!makeParentFolder(path)) return {};
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return {};
    const QByteArray bytes = text.toUtf8();
    // The count is compared in bytes, not characters: "é" is one character but two bytes in UTF-8.
    // A short write gives an empty string like the other failures.
    return file.write(bytes) == bytes.size() ? path : QString();
}

QString TestFiles::copyFile(const QString& source, const QString& name) {
    const QString path = QDir(m_dir.path()).filePath(name);
    // QFile::copy does not overwrite, so a second copy under the same name fails and gives an
    // empty string.
    if (!makeParentFolder(path) || !QFile::copy(source, path)) return {};
    // A copy of a read-only data file can be changed and removed.
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::WriteOwner);
    return path;
}

QString TestFiles::makeFolder(const QString& name) {
    const QString path = QDir(m_dir.path()).filePath(name);
    return QDir().mkpath(path) ? path : QString();
}

// Takes the path as given, without placing it under m_dir as the writing methods do, and removes a
// folder with everything in it. Pass it paths that the test itself has made.
bool TestFiles::remove(const QString& path) {
    const QFileInfo info(path);
    if (info.isDir()) return QDir(path).removeRecursively();
    return QFile::remove(path);
}

bool TestFiles::exists(const QString& path) const { return QFileInfo::exists(path); }

QStringList TestFiles::list(const QString& folder) const {
    // Hidden entries are included so that leftover dot files are noticed, and sorting by name
    // gives the tests a fixed order to compare with.
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// A folder keeps its search bits, since without them its files could not be opened at all. What it
// loses is the write bit, so no entry can be added or removed.
bool TestFiles::makeReadOnly(const QString& path) {
    const QFileDevice::Permissions readable = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    const QFileDevice::Permissions searchable = QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    if (!QFile::setPermissions(path, QFileInfo(path).isDir() ? readable | searchable : readable)) return false;
    // The superuser is not held back by permission bits. For that user the path counts as
    // read-only once the process has given up its override, and if that fails the answer is false.
    return ::geteuid() != 0 || desktop_testing::dropFileAccessOverride();
}

QVariantMap TestFiles::run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, arguments);
    // Blocks the caller for up to 10 s for the start and 60 s for the run. In both cases of
    // failure the code is -1, and a program still running is killed when the QProcess goes out of
    // scope.
    const bool finished = process.waitForStarted(10000) && process.waitForFinished(60000);
    return {{QStringLiteral("code"), finished ? process.exitCode() : -1},
            {QStringLiteral("output"), QString::fromUtf8(process.readAllStandardOutput())},
            {QStringLiteral("errors"), QString::fromUtf8(process.readAllStandardError())}};
}

QString TestFiles::writeSolution(const QString& name, const QVariantList& epochs) {
    std::vector<stopngo_testing::FixtureEpoch> fixture;
    for (const QVariant& value : epochs) {
        const QVariantMap epoch = value.toMap();
        const QDateTime time = QDateTime::fromString(epoch.value(QStringLiteral("time")).toString(),
                                                     QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        // One time that does not parse rejects the whole list before the file is touched, so a
        // test does not go on with fewer epochs than it gave.
        if (!time.isValid()) return {};
        const QDate date = time.date();
        const QTime clock = time.time();
        fixture.push_back({stopngo_testing::gpst(date.year(), date.month(), date.day(), clock.hour(), clock.minute(),
                                                 clock.second()),
                           epoch.value(QStringLiteral("latitude")).toDouble(),
                           epoch.value(QStringLiteral("longitude")).toDouble(),
                           epoch.value(QStringLiteral("height")).toDouble(),
                           static_cast<uint8_t>(epoch.value(QStringLiteral("quality"), 1).toInt()), 0.01, 0.02, 0.03});
    }
    const QString path = QDir(m_dir.path()).filePath(name);
    if (!makeParentFolder(path)) return {};
    return stopngo_testing::writeSolutionFile(path.toStdString(), fixture) ? path : QString();
}

// ---------------------------------------------------------------------------

TestServices::TestServices(QObject* parent) : QObject(parent) {}

TestServices::~TestServices() = default;

QObject* TestServices::makeManager(bool withConverter) {
    clients_testing::ServiceTable table{{"post-processing", VEXAL_CORVANE},
                                        {"stop-and-go", VEXAL_HALTWISE},
                                        {"geotagging", VEXAL_PHOTOTACK}};
    if (withConverter) table.push_back({"converter", VEXAL_TEST_CONVERTER});
    // The two variants need folders of their own. The spawnery copy is written once per folder
    // together with its table, so in a shared folder the second variant would run with the table
    // of the first.
    const QString folder = QDir(m_dir.path()).filePath(withConverter ? QStringLiteral("with-converter")
                                                                       : QStringLiteral("without-converter"));
    QDir().mkpath(folder);
    const std::string program = folder.toStdString() + "/spawnery";
    if (!QFileInfo::exists(QString::fromStdString(program))) clients_testing::writeSpawneryCopy(folder.toStdString(), table);

    core::ProcessingManager* manager =
        core::impl::makeProcessingManager(orchestration_testing::localSettings(program)).release();
    // release() gave up the C++ ownership, so the manager is handed to the QML engine, which
    // deletes it once no script refers to it. Without this, nobody would be set to delete it. A
    // null manager reaches QML as null.
    if (manager) QQmlEngine::setObjectOwnership(manager, QQmlEngine::JavaScriptOwnership);
    return manager;
}

// Sets up programs whose default log names are links to `victim`. Whatever is written through one
// of those names ends up in that file, so a test sees a stray log by reading it.
QObject* TestServices::makeManagerWithoutLogs(const QString& victim) {
    const QString folder = QDir(m_dir.path()).filePath(QStringLiteral("without-logs"));
    QDir().mkpath(folder);
    const std::string dir = folder.toStdString();
    const std::string program = dir + "/spawnery";
    // The folder is prepared by the first call. A later call on the same object finds the spawnery
    // copy and keeps the links as they are, even when it names another victim.
    if (!QFileInfo::exists(QString::fromStdString(program))) {
        // Copies beside their own default log names.
        const std::pair<const char*, const char*> services[] = {
            {"post-processing", VEXAL_CORVANE}, {"stop-and-go", VEXAL_HALTWISE}, {"geotagging", VEXAL_PHOTOTACK}};
        clients_testing::ServiceTable table;
        for (const auto& [type, executable] : services) {
            const std::string copy = dir + "/" + QFileInfo(QString::fromLatin1(executable)).fileName().toStdString();
            QFile::copy(QString::fromLatin1(executable), QString::fromStdString(copy));
            // The copy has to be executable for its owner, or it could not be started as a
            // service.
            QFile::setPermissions(QString::fromStdString(copy), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                                    QFileDevice::ExeOwner);
            table.push_back({type, copy});
            // QFile::link takes the existing file first and the name of the link second, so
            // `victim` stays the real file.
            QFile::link(victim, folder + QLatin1Char('/') + QLatin1String(type) + QStringLiteral(".log"));
        }
        QFile::link(victim, folder + QStringLiteral("/daravo.log"));
        QFile::link(victim, folder + QStringLiteral("/spawnery.log"));
        clients_testing::writeSpawneryCopy(dir, table);
    }
    // This folder is deliberately not created, and its path is given relative to the program.
    const QString missing = orchestration_testing::relativeToProgram(dir + "/no-such-folder");
    core::ProcessingManager* manager =
        core::impl::makeProcessingManager(orchestration_testing::localSettings(program, missing)).release();
    if (manager) QQmlEngine::setObjectOwnership(manager, QQmlEngine::JavaScriptOwnership);
    return manager;
}

// ---------------------------------------------------------------------------

bool CrashReports::start() {
    // The static makes the start happen once per process. Later calls return the first result, a
    // failure included, so a failed start is not tried again.
    static const bool started = [] {
        const QString folder = QFileInfo(crashDatabase()).absolutePath();
        QDir().mkpath(folder);
        // Opening the file for writing is enough to create it, empty, so that the path in the
        // settings exists. Both names in the settings are relative, and "db" has to agree with
        // crashDatabase(), where events() looks.
        QFile handler(folder + QStringLiteral("/handler"));
        QFile settings(folder + QStringLiteral("/sentry-settings.json"));
        if (!handler.open(QIODevice::WriteOnly) || !settings.open(QIODevice::WriteOnly)) return false;
        settings.write(R"({"handler_path": "handler", "database_path": "db"})");
        // Closing writes the buffered text to disk. The settings are read by path in the next
        // step, which could otherwise find an empty file.
        settings.close();
        core::startCrashReporting((folder + QStringLiteral("/sentry-settings.json")).toStdString(),
                                  std::string("https://0a1b2c3d@o42.") + FAULTLINE_INGEST_DOMAIN + "/7");
        return true;
    }();
    return started;
}

QVariantList CrashReports::events() const {
    QVariantList events;
    const QDir database(crashDatabase());
    // QDir::Time sorts the newest first and Reversed turns that round, so the oldest report is
    // first and the latest one last.
    for (const QString& name : database.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Time | QDir::Reversed)) {
        QFile file(database.filePath(name));
        if (file.open(QIODevice::ReadOnly)) events << QJsonDocument::fromJson(file.readAll()).toVariant();
    }
    return events;
}

// ---------------------------------------------------------------------------

namespace {

// Puts the forwarding handler above the one in place (the test log's, which
// is installed when the first test starts).
void installForwarding() {
    // If the forwarding was already in place, `previous` is forwardMessage itself and must not be
    // stored, or it would call itself without end. The check makes repeated calls harmless, and
    // they also catch a handler that was installed in between.
    const QtMessageHandler previous = qInstallMessageHandler(forwardMessage);
    if (previous != forwardMessage) testLogHandler() = previous;
}

}  // namespace

TestLog::TestLog(QObject* parent) : QObject(parent) {}

// The recording starts with the first call of texts() or clear() in the process, so messages from
// before that are missing. A test therefore calls clear() before the action it wants to observe.
QStringList TestLog::texts(const QString& type) const {
    installForwarding();
    QMutexLocker lock(&logMutex());
    QStringList lines;
    for (const Recorded& message : recorded())
        if (typeName(message.type) == type) lines << message.line;
    return lines;
}

QString TestLog::launchFolder() const { return core::LocalLogging::instance()->logsDirPath(); }

void TestLog::clear() {
    installForwarding();
    QMutexLocker lock(&logMutex());
    // The list is shared, so this empties it for every TestLog object, not just this one.
    recorded().clear();
}

// ---------------------------------------------------------------------------

namespace {

QFileDialog* shownFileDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QFileDialog*>(widget);
        if (dialog && dialog->isVisible()) return dialog;
    }
    return nullptr;
}

// Waits (processing events) until `ready` holds, at most 10 s.
template <typename Ready>
bool waitFor(Ready ready) {
    QElapsedTimer clock;
    clock.start();
    // The condition is tested first, so one that already holds costs no time. It is called again
    // on every pass and has to stand being repeated; the pauses keep the loop from using a full
    // processor core.
    while (!ready()) {
        if (clock.elapsed() > 10000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QTest::qWait(20);
    }
    return true;
}

// Makes the dialog the active window, as the user's first click does.
bool activate(QFileDialog* dialog) {
    dialog->raise();
    dialog->activateWindow();
    // raise() and activateWindow() are requests to the window system; this call tells Qt directly.
    // The wait that follows makes sure the dialog is active before keys or clicks are sent.
    QApplication::setActiveWindow(dialog);
    return waitFor([dialog] { return dialog->isActiveWindow(); });
}

// The list or tree of the dialog that is shown (the dialog holds both).
QAbstractItemView* shownView(QFileDialog* dialog) {
    // These are the object names that Qt gives the two views inside its own file dialog, so this
    // works with that dialog and not with a native one.
    for (const char* name : {"listView", "treeView"}) {
        auto* view = dialog->findChild<QAbstractItemView*>(QLatin1String(name));
        if (view && view->isVisible()) return view;
    }
    return nullptr;
}

}  // namespace

bool DialogHands::dialogShown() const { return shownFileDialog() != nullptr; }

QString DialogHands::browsedFolder() const {
    QFileDialog* dialog = shownFileDialog();
    return dialog ? dialog->directory().absolutePath() : QString();
}

bool DialogHands::clickEntry(const QString& name, bool doubleClick) {
    QFileDialog* dialog = nullptr;
    // The dialog is looked up inside the wait because it may open a little after the click that
    // asks for it. The second condition runs only when the first has found one, so activate() does
    // not get a null pointer.
    if (!waitFor([&] { return (dialog = shownFileDialog()) != nullptr; }) || !activate(dialog)) return false;
    QAbstractItemView* view = nullptr;
    QModelIndex entry;
    // The dialog's model reads the folder in the background, so the entry can be missing at first.
    // Each pass takes the view and its rows afresh instead of trusting an earlier count.
    const bool found = waitFor([&] {
        view = shownView(dialog);
        if (!view || !view->model()) return false;
        const QAbstractItemModel* model = view->model();
        for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
            const QModelIndex index = model->index(row, 0, view->rootIndex());
            if (index.data().toString() == name) {
                entry = index;
                return true;
            }
        }
        return false;
    });
    if (!found) return false;
    // Scrolling has to come before visualRect: an entry further down would have its centre outside
    // the viewport, and the click would miss it.
    view->scrollTo(entry);
    const QPoint point = view->visualRect(entry).center();
    QWidget* viewport = view->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, point);
    if (doubleClick) {
        // The second press of a double click, as the window system sends
        // it: a press, the double-click event, a release.
        QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, point);
        QMouseEvent twice(QEvent::MouseButtonDblClick, point, viewport->mapToGlobal(point), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &twice);
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, point);
    }
    QCoreApplication::processEvents();
    return true;
}

// Types a name into the dialog's name field and answers true if the field shows exactly that text
// in the end. The dialog stays open; accept() confirms it.
bool DialogHands::typeName(const QString& text) {
    QFileDialog* dialog = nullptr;
    if (!waitFor([&] { return (dialog = shownFileDialog()) != nullptr; }) || !activate(dialog)) return false;
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!field) return false;
    field->setFocus();
    // Typed text goes to the field only while it has the focus; the
    // dialog follows its list's selection into the field otherwise.
    if (!waitFor([field] { return field->hasFocus(); })) return false;
    // Typing adds to what is there, so a name the dialog has suggested must be removed first.
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, text);
    QCoreApplication::processEvents();
    // The dialog may alter the field while keys arrive. The warning puts both texts into the log,
    // since the bare false would not show what went wrong.
    if (field->text() != text) qWarning() << "typed" << text << "field shows" << field->text();
    return field->text() == text;
}

bool DialogHands::accept() {
    QFileDialog* dialog = nullptr;
    if (!waitFor([&] { return (dialog = shownFileDialog()) != nullptr; })) return false;
    auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    if (!buttons) return false;
    for (QAbstractButton* button : buttons->buttons()) {
        // Found by its role and not by its label, which differs between opening and saving and
        // with the language.
        if (buttons->buttonRole(button) != QDialogButtonBox::AcceptRole) continue;
        if (!waitFor([button] { return button->isEnabled(); })) return false;
        QTest::mouseClick(button, Qt::LeftButton);
        // Clicking is not enough: true means that the dialog has closed. If it stays open, for
        // example because it asks about an existing file, the answer is false after 10 s.
        return waitFor([dialog] { return !dialog->isVisible(); });
    }
    return false;
}

// Rejecting hides a dialog, so the next search no longer finds it. That is what ends the loop once
// the last one is closed.
void DialogHands::closeAll() {
    while (QFileDialog* dialog = shownFileDialog()) dialog->reject();
}

}  // namespace qml_testing
