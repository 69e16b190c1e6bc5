// Helpers of the desktop tests: recording log messages, private home folders
// for program runs, and running the program.
#pragma once

#include "diagnostics/message_handler.h"
#include "test_data.h"
#include "time_zone.h"

#include <QByteArray>
#include <QMutex>
#include <QSemaphore>
#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// Readable Qt texts in the messages of failed expectations.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

class QQuickItem;

namespace desktop_testing {

// Runs the event loop until `done` answers true (true) or `timeoutMs` passed
// (false).
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 10000);

// The item below `item` (or `item` itself) named `name`, among the visual
// children; null when there is none.
QQuickItem* findItem(QQuickItem* item, const QString& name);

// Records every log message broadcast while it lives (from any thread).
class LogRecorder : public QObject {
public:
    LogRecorder();

    std::vector<core::LogMessage> messages() const;
    // Texts of the messages of `type` in `category`.
    QStringList texts(QtMsgType type, const QString& category) const;
    void clear();

private:
    mutable QMutex m_mutex;
    std::vector<core::LogMessage> m_messages;
};

// A private HOME with its XDG folders; apply() puts them into this process's
// environment, so that programs started afterwards inherit them.
class PrivateHome {
public:
    // `dataFolderName` names the XDG data folder inside the home.
    explicit PrivateHome(const std::string& dataFolderName = "data");

    void apply() const;
    const std::string& root() const { return m_dir.path(); }
    std::string dataHome() const { return m_dir.file(m_dataFolderName); }
    // <data home>/Vexal/Vexal Studio
    std::string studioData() const { return dataHome() + "/Vexal/Vexal Studio"; }
    // The launch directories under <studio data>/logs, sorted by name.
    std::vector<std::string> launchDirectories() const;

private:
    vexal::testing::TempDir m_dir;
    std::string m_dataFolderName;
};

// A copy of the program in `folder` with a "resources" folder holding the
// named items: "atx" (an ANTEX file "igs20_2290.atx"), "magic" (magic.mgc),
// "tzdata" (a link to the system zone database); "factory" links the
// service factory with its settings beside it. Returns the program path.
std::string copyProgram(const std::string& folder, const std::vector<std::string>& resources);

// True once a window of process `pid` whose name matches `namePattern` is
// on the display; false when none appeared within `timeout`.
bool waitForWindow(int pid, const std::string& namePattern, std::chrono::milliseconds timeout);

// The id of that window, empty when none appeared within `timeout`.
std::string findWindow(int pid, const std::string& namePattern, std::chrono::milliseconds timeout);

// Standard output of xdotool run with `arguments`; no value when it failed.
std::optional<std::string> xdotool(const std::vector<std::string>& arguments);

std::vector<std::string> readLines(const std::string& path);

// Writes `text` as the whole file, making its folder first.
void writeFile(const std::string& path, const std::string& text);

// Keeps every thread of the global thread pool busy until release() (or
// destruction), so that tasks started meanwhile wait in its queue.
class GlobalPoolBlocker {
public:
    GlobalPoolBlocker();
    ~GlobalPoolBlocker();
    GlobalPoolBlocker(const GlobalPoolBlocker&) = delete;
    GlobalPoolBlocker& operator=(const GlobalPoolBlocker&) = delete;
    void release();

private:
    struct Gate {
        QSemaphore started;
        QSemaphore open;
    };
    int m_threads = 0;
    bool m_released = false;
    std::shared_ptr<Gate> m_gate = std::make_shared<Gate>();  // shared with the tasks
};

// Sets the process's time zone (TZ) for the lifetime of the object.
using vexal::testing::TimeZone;

// Clears the capabilities that let root read and write any file, for the
// calling thread and the threads it starts afterwards (for death-test
// children that need a file they cannot open). False when refused.
bool dropFileAccessOverride();

using Triple = std::array<double, 3>;

// One line of three numbers through GeographicLib's CartConvert with
// `arguments` (e.g. {"-r", "-p", "9"}: ECEF to geodetic); a failure of the
// current test when it cannot be run.
Triple cartConvert(const QStringList& arguments, const Triple& input);

// round(x * 10^decimals) / 10^decimals, computed here for comparison.
double roundTo(double x, int decimals);

// Ends a death-test child: removes its private home (it never returns to
// main, which would) and exits with `code`.
[[noreturn]] void exitChild(int code);

}  // namespace desktop_testing
