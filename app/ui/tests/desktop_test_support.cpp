/*
 * Drives the studio program and its surroundings for the desktop tests. A test typically lays out
 * a home and a program folder, puts the home into the environment, starts the program and then
 * polls for its windows through xdotool, or waits on conditions in its own event loop. Several
 * helpers change state of the whole process or thread, namely the environment, the global thread
 * pool and the capabilities, so their order relative to the code under test matters. Death-test
 * children leave through exitChild, which finds the home to remove through the HOME variable set
 * earlier.
 */
#include "desktop_test_support.h"

#include "child_process.h"

#include <QMutexLocker>
#include <QProcess>
#include <QQuickItem>
#include <QTest>
#include <QTextStream>
#include <QThreadPool>
#include <QtConcurrent>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace desktop_testing {

// The condition is tested before any waiting, and once more after the last step. With a timeout of
// 50 it is tested at 0, 20, 40 and 60, then the wait gives up. The count adds up the 20 ms steps,
// not the time `done` itself takes.
bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    for (int waited = 0; !done(); waited += 20) {
        if (waited > timeoutMs) return false;
        QTest::qWait(20);
    }
    return true;
}

// Depth first, each item before its children, so among items of the same name the first one on
// that path wins.
QQuickItem* findItem(QQuickItem* item, const QString& name) {
    if (!item) return nullptr;
    if (item->objectName() == name) return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findItem(child, name)) return found;
    return nullptr;
}

LogRecorder::LogRecorder() {
    connect(core::MessageHandler::instance(), &core::MessageHandler::messageHandled, this,
            [this](const core::LogMessage& message) {
                // The direct connection runs this in the thread that logged, without needing an
                // event loop; hence the lock.
                QMutexLocker lock(&m_mutex);
                m_messages.push_back(message);
            },
            Qt::DirectConnection);
}

std::vector<core::LogMessage> LogRecorder::messages() const {
    QMutexLocker lock(&m_mutex);
    // A copy made under the lock, so callers such as texts() can go through it while other threads
    // keep logging.
    return m_messages;
}

QStringList LogRecorder::texts(QtMsgType type, const QString& category) const {
    QStringList result;
    for (const core::LogMessage& message : messages())
        if (message.type == type && message.category == category) result << message.message;
    return result;
}

void LogRecorder::clear() {
    QMutexLocker lock(&m_mutex);
    m_messages.clear();
}

// The runtime folder is made private to its owner, as the XDG rules demand of XDG_RUNTIME_DIR.
PrivateHome::PrivateHome(const std::string& dataFolderName) : m_dataFolderName(dataFolderName) {
    for (const char* folder : {"config", "cache", "runtime"}) fs::create_directories(m_dir.file(folder));
    fs::create_directories(dataHome());
    ::chmod(m_dir.file("runtime").c_str(), 0700);
}

// Replaces values already set. The paths lie in this object's temporary folder, so it has to
// outlive the programs that use them.
void PrivateHome::apply() const {
    ::setenv("HOME", m_dir.path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", dataHome().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", m_dir.file("config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", m_dir.file("cache").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", m_dir.file("runtime").c_str(), 1);
}

std::vector<std::string> PrivateHome::launchDirectories() const {
    std::vector<std::string> dirs;
    std::error_code error;
    // With the error code, a logs folder that does not exist gives an empty list instead of an
    // exception.
    for (const auto& entry : fs::directory_iterator(studioData() + "/logs", error))
        if (entry.is_directory()) dirs.push_back(entry.path().string());
    // Directory iteration has no defined order.
    std::sort(dirs.begin(), dirs.end());
    return dirs;
}

std::string copyProgram(const std::string& folder, const std::vector<std::string>& resources) {
    const fs::path program = fs::path(folder) / "vexal-studio";
    const fs::path resourcesDir = fs::path(folder) / "resources";
    fs::create_directories(resourcesDir);
    fs::copy_file(VEXAL_STUDIO_PROGRAM, program, fs::copy_options::overwrite_existing);
    // An unknown name is passed over silently. The links need a fresh folder: creating one that
    // already exists throws, whereas the program copy is overwritten.
    for (const std::string& item : resources) {
        if (item == "atx")
            writeFile((resourcesDir / "igs20_2290.atx").string(), "     1.4            M\n");
        else if (item == "magic")
            writeFile((resourcesDir / "magic.mgc").string(), "");
        else if (item == "tzdata")
            fs::create_directory_symlink("/usr/share/zoneinfo", resourcesDir / "tzdata");
        else if (item == "factory")
            for (const char* name : {"spawnery.json", "spawnery", "services.json"})
                fs::create_symlink(fs::path(VEXAL_STUDIO_PROGRAM).parent_path() / name, fs::path(folder) / name);
    }
    return program.string();
}

std::optional<std::string> xdotool(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    services::testing::ChildProcess tool(argv);
    const std::optional<int> code = tool.waitExit(std::chrono::seconds(10));
    // A run that outlasts the 10 seconds and one that exits with an error look the same to the
    // caller.
    if (!code || *code != 0) return std::nullopt;
    return tool.stdoutText();
}

std::string findWindow(int pid, const std::string& namePattern, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The deadline is checked between searches, so a slow xdotool run can overshoot it, and a
    // timeout of zero searches not at all.
    while (std::chrono::steady_clock::now() < deadline) {
        const std::optional<std::string> found =
            xdotool({"search", "--all", "--onlyvisible", "--pid", std::to_string(pid), "--name", namePattern});
        // xdotool prints one id per line; with several matches the first is taken.
        if (found && !found->empty()) return found->substr(0, found->find('\n'));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return {};
}

bool waitForWindow(int pid, const std::string& namePattern, std::chrono::milliseconds timeout) {
    return !findWindow(pid, namePattern, timeout).empty();
}

// A file that cannot be opened gives no lines, just like an empty one.
std::vector<std::string> readLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

void writeFile(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    vexal::testing::write_file(path, text);
}

GlobalPoolBlocker::GlobalPoolBlocker() : m_threads(QThreadPool::globalInstance()->maxThreadCount()) {
    for (int i = 0; i < m_threads; ++i) {
        // Each task holds its own reference to the gate, since it may still be inside acquire()
        // when the blocker is gone.
        QtConcurrent::run(QThreadPool::globalInstance(), [gate = m_gate] {
            gate->started.release();
            gate->open.acquire();
        });
    }
    // With a pool of 4 threads this returns once the fourth task is running. Tasks already in the
    // pool have to finish first.
    m_gate->started.acquire(m_threads);
}

GlobalPoolBlocker::~GlobalPoolBlocker() { release(); }

void GlobalPoolBlocker::release() {
    // A second call, such as the destructor's after an explicit release(), must not add further
    // permits.
    if (m_released) return;
    m_released = true;
    m_gate->open.release(m_threads);
}

bool dropFileAccessOverride() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    // Reads the current sets first, so that the write below changes just the two capabilities. Pid
    // 0 in the header means the calling thread.
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    // access() as root checks with the permitted set: clear both.
    for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
        // Version 3 splits the sets into 32-bit words: CAP_DAC_OVERRIDE is 1, so it is bit 1 of
        // word 0, mask 2.
        data[capability / 32].effective &= ~(1u << (capability % 32));
        data[capability / 32].permitted &= ~(1u << (capability % 32));
    }
    return ::syscall(SYS_capset, &header, data) == 0;
}

Triple cartConvert(const QStringList& arguments, const Triple& input) {
    QProcess process;
    process.start("CartConvert", arguments);
    if (!process.waitForStarted(10000)) {
        ADD_FAILURE() << "CartConvert (geographiclib-tools) could not be started";
        // The failure is recorded but does not end the test; the caller goes on with three zeros.
        return {};
    }
    process.write(QString("%1 %2 %3\n").arg(input[0], 0, 'f', 12).arg(input[1], 0, 'f', 12).arg(input[2], 0, 'f', 12).toLatin1());
    // End of input lets CartConvert finish; otherwise the wait below would run to its timeout.
    process.closeWriteChannel();
    process.waitForFinished(10000);
    QString line = QString::fromLatin1(process.readAllStandardOutput()).trimmed();
    QTextStream in(&line);
    Triple output{};
    in >> output[0] >> output[1] >> output[2];
    // Fails when the output holds fewer than three numbers or something else, such as an error
    // text.
    EXPECT_EQ(in.status(), QTextStream::Ok) << line.toStdString();
    return output;
}

// Halves go away from zero: 2.5 and -2.5 at 0 decimals give 3 and -3.
double roundTo(double x, int decimals) {
    const double scale = std::pow(10.0, decimals);
    return std::round(x * scale) / scale;
}

void exitChild(int code) {
    const char* home = std::getenv("HOME");
    std::error_code error;
    // Only a home made by the tests (a "vexal-test-" temporary directory).
    if (home && fs::path(home).filename().string().rfind("vexal-test-", 0) == 0) fs::remove_all(home, error);
    // _Exit runs no destructors or exit handlers, so the cleanup above and this flush have to be
    // done by hand.
    std::fflush(stderr);
    std::_Exit(code);
}

}  // namespace desktop_testing
