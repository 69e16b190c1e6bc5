// What the QML tests (vexal_qml_tests) may use besides the program's own
// types, under "import VexalTesting 1.0": files of their own, the service
// programs behind a processing manager of their own, the crash reports the
// program sends, and the log messages it writes.
#pragma once

#include <QMimeData>
#include <QObject>
#include <QPointer>
#include <QWindow>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

namespace qml_testing {

// Gives the process a private HOME, XDG folders, runtime folder and TMPDIR
// (removed at exit) when the environment variable
// VEXAL_QML_TEST_PRIVATE_HOME is set. Call before the application object
// exists.
void usePrivateHomeIfAsked();
// True when that home is in use.
bool privateHomeInUse();

// Registers the types below under "VexalTesting" 1.0.
void registerTypes();

// Files of a QML test: a private folder (removed with the object), the real
// data folder ($VEXAL_TEST_DATA, else shared/data beside the sources), and
// programs run to their end.
class TestFiles : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString folder READ folder CONSTANT)
public:
    explicit TestFiles(QObject* parent = nullptr);

    QString folder() const { return m_dir.path(); }

    // The path of a data file; empty when it is not there.
    Q_INVOKABLE QString dataPath(const QString& relative) const;
    Q_INVOKABLE QString readText(const QString& path) const;
    // Writes `text` as `name` in the private folder (folders made); its
    // path, empty on failure.
    Q_INVOKABLE QString writeText(const QString& name, const QString& text);
    // Copies `source` to `name` in the private folder (folders made); the
    // copy's path, empty on failure.
    Q_INVOKABLE QString copyFile(const QString& source, const QString& name);
    Q_INVOKABLE QString makeFolder(const QString& name);
    Q_INVOKABLE bool remove(const QString& path);
    Q_INVOKABLE bool exists(const QString& path) const;
    // Names of the entries of `folder`, sorted.
    Q_INVOKABLE QStringList list(const QString& folder) const;
    // Takes write permission away from `path`. As root, whose file access
    // ignores permissions, the calling (UI) thread also gives up that
    // privilege for the rest of the process, so the folder reads as
    // read-only to it.
    Q_INVOKABLE bool makeReadOnly(const QString& path);
    // Runs `program` to its end: {code, output} (standard output).
    Q_INVOKABLE QVariantMap run(const QString& program, const QStringList& arguments);
    // Writes an LLH solution file through the engine's solution writer:
    // epochs of {time: "yyyy-MM-dd hh:mm:ss" GPST, latitude, longitude,
    // height, quality (1 fix, 2 float, 5 single)}. Its path, empty on
    // failure.
    Q_INVOKABLE QString writeSolution(const QString& name, const QVariantList& epochs);

private:
    QTemporaryDir m_dir;
};

// Processing managers on a private copy of the service factory.
class TestServices : public QObject {
    Q_OBJECT
public:
    explicit TestServices(QObject* parent = nullptr);
    ~TestServices() override;

    // A manager (owned by QML) whose factory starts corvane, haltwise and
    // phototack and, with `withConverter`, the test conversion service.
    Q_INVOKABLE QObject* makeManager(bool withConverter);
    // A manager whose factory and services can write no log file: the
    // factory is given a log in a folder that does not exist, and the
    // services (copies in a folder of their own) find a symbolic link to
    // `victim` at each log file name beside them (a service given no log
    // path of its own logs there).
    Q_INVOKABLE QObject* makeManagerWithoutLogs(const QString& victim);

private:
    QTemporaryDir m_dir;
};

// The crash-report client of this process with its database in a private
// folder, started once (by the first start()).
class CrashReports : public QObject {
    Q_OBJECT
public:
    explicit CrashReports(QObject* parent = nullptr) : QObject(parent) {}

    Q_INVOKABLE bool start();
    // Every event stored so far, as parsed JSON objects.
    Q_INVOKABLE QVariantList events() const;
};

// The program's log messages from the first call of clear() or texts() on:
// they reach the program's subscribers (the window's error popups, crash
// reports) as in the program, and are recorded here.
class TestLog : public QObject {
    Q_OBJECT
public:
    explicit TestLog(QObject* parent = nullptr);

    // "<category>: <text>" of every message of `type` ("critical",
    // "warning", "info") recorded so far.
    Q_INVOKABLE QStringList texts(const QString& type) const;
    // This launch's log folder (where the services' log folders are made).
    Q_INVOKABLE QString launchFolder() const;
    Q_INVOKABLE void clear();
};

// Drags from outside the program, as the window system delivers them: an
// enter and a move at a point of an item (the scene position of that point),
// then a drop or a leave, carrying file URLs and keyboard modifiers.
class ExternalDrag : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Enters the item's window and moves to (x, y) of `item`; true when the
    // move was accepted by a drop area there.
    Q_INVOKABLE bool moveTo(QObject* item, double x, double y, const QStringList& paths, int modifiers = 0);
    // Drops at the point of the last move; true when accepted.
    Q_INVOKABLE bool drop(int modifiers = 0);
    Q_INVOKABLE void leave();

private:
    QPointer<QWindow> m_window;
    QPoint m_point;
    std::unique_ptr<QMimeData> m_data;
};

// The user's hands in the system's file and folder dialogs (the widget
// dialog of Qt, as on a desktop without a native one): clicks on an entry
// of the list, typing into the name field, the accept button. Each acts on
// the dialog shown, waiting for it and for its list at most 10 s.
class DialogHands : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    Q_INVOKABLE bool dialogShown() const;
    // The folder the dialog is showing.
    Q_INVOKABLE QString browsedFolder() const;
    // Clicks (or double-clicks) the entry `name` of the folder shown.
    Q_INVOKABLE bool clickEntry(const QString& name, bool doubleClick = false);
    // Replaces the name field's text by typing `text`.
    Q_INVOKABLE bool typeName(const QString& text);
    // Clicks the accept button (named after the dialog's accept label).
    Q_INVOKABLE bool accept();
    // Rejects every dialog still shown; a test's cleanup.
    Q_INVOKABLE void closeAll();
};

}  // namespace qml_testing
