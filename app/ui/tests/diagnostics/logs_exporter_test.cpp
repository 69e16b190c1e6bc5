// The logs export: the archive of every launch's logs, checked with unzip.

#include "desktop_test_support.h"
#include "diagnostics/impl/logs_exporter_impl.h"
#include "diagnostics/local_logging.h"
#include "diagnostics/logs_exporter.h"

#include "child_process.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSysInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

using desktop_testing::dropFileAccessOverride;
using desktop_testing::LogRecorder;
using services::testing::ChildProcess;

namespace {

namespace fs = std::filesystem;

// <data>/Vexal/Vexal Studio/logs of this test process, with the current
// launch and two earlier launches: one with a service subfolder and a hidden
// file, one with its ui.log only.
struct LogsFolder {
    // Builds the folder around the launch of this process. The names and contents of the two
    // earlier launches are fixed, so the tests can spell out the archive entries they expect.
    LogsFolder() {
        // May be the second call in this process, which still returns true and keeps the launch
        // directory.
        EXPECT_TRUE(core::LocalLogging::instance()->setUp());
        current = core::LocalLogging::instance()->logsDirPath().toStdString();
        logs = fs::path(current).parent_path().string();
        const std::string first = logs + "/01.02.2024_08-15-00";
        desktop_testing::writeFile(first + "/ui.log", "[08:15:00.001] [default] [info] Vexal studio 1.8\n");
        // 50,001 bytes including the newline, so the comparison after unpacking covers more than a
        // file of one line.
        desktop_testing::writeFile(first + "/post-processing/post-processing_08-16-02.log",
                                   std::string(50000, 'p') + "\n");
        // Must not turn up in an archive: the list of expected entries leaves it out.
        desktop_testing::writeFile(first + "/.hidden-notes", "not exported\n");
        desktop_testing::writeFile(logs + "/02.02.2024_09-00-00/ui.log", "[09:00:00.001] second launch\n");
    }
    // The folder that holds all launches, without a closing slash; archive entry names are
    // relative to it.
    std::string logs;
    std::string current;
};

// What an export reported: the path given by finished, empty if that signal never came, and how
// often errorOccurred was emitted.
struct ExportResult {
    QString finishedPath;
    int errors = 0;
};

ExportResult runExport(const QString& destination) {
    core::impl::LogsExporterImpl exporter;
    // Both spies are connected before the export starts, because a signal emitted during
    // exportToFile itself would otherwise be lost.
    QSignalSpy finished(&exporter, &core::LogsExporter::finished);
    QSignalSpy failed(&exporter, &core::LogsExporter::errorOccurred);
    exporter.exportToFile(destination);
    // Waits for at most 300 rounds of 100 ms, about 30 seconds. wait() runs the event loop and
    // returns early for finished; a failure is seen when the current round ends. If neither signal
    // comes, the result has no path and no errors.
    for (int i = 0; i < 300 && finished.isEmpty() && failed.isEmpty(); ++i) finished.wait(100);
    // Lets signals that are still queued arrive, so that a second error would show in the count.
    QCoreApplication::processEvents();
    ExportResult result;
    if (!finished.isEmpty()) result.finishedPath = finished.front().front().toString();
    result.errors = failed.count();
    return result;
}

// Entry names as `unzip -l` lists them, in archive order.
std::vector<std::string> listArchive(const std::string& archive) {
    // -Z1 prints bare entry names, one to a line, so reading whole lines keeps names that contain
    // spaces.
    ChildProcess unzip({"unzip", "-Z1", archive});
    EXPECT_EQ(unzip.waitExit(std::chrono::seconds(30)), 0) << unzip.stderrText();
    std::vector<std::string> names;
    std::istringstream lines(unzip.stdoutText());
    for (std::string line; std::getline(lines, line);) names.push_back(line);
    return names;
}

// Index of the entry, or names.size() when it is absent. Comparing the result with the size
// therefore tells whether the name is there.
std::size_t position(const std::vector<std::string>& names, const std::string& name) {
    return static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin());
}

}  // namespace

TEST(LogsExport, ArchiveOfEveryLaunchInFolderOrder) {
    LogsFolder folder;
    vexal::testing::TempDir out;
    const std::string archive = out.file("report.zip");
    LogRecorder recorder;
    const ExportResult result = runExport(QString::fromStdString(archive));
    ASSERT_EQ(result.errors, 0);
    EXPECT_EQ(result.finishedPath.toStdString(), archive);
    EXPECT_EQ(recorder.texts(QtInfoMsg, "LogsExporter"), QStringList{"Logs are exported to \"" + QString::fromStdString(archive) + "\""});

    const std::vector<std::string> names = listArchive(archive);
    // The name of the running launch depends on the clock, so its entries are put together here
    // and not written out.
    const std::string current = fs::path(folder.current).filename().string();
    std::vector<std::string> expected = {
        "01.02.2024_08-15-00/",
        "01.02.2024_08-15-00/post-processing/",
        "01.02.2024_08-15-00/post-processing/post-processing_08-16-02.log",
        "01.02.2024_08-15-00/ui.log",
        "02.02.2024_09-00-00/",
        "02.02.2024_09-00-00/ui.log",
        current + "/",
        current + "/ui.log",
    };
    // What other tests of this process left in the running launch's folder.
    for (const auto& entry : fs::directory_iterator(folder.current)) {
        // Other tests create service folders in the running launch, such as "post-processing".
        // They are empty, so an entry ending in a slash is all the archive holds for them.
        if (entry.is_directory()) expected.push_back(current + "/" + entry.path().filename().string() + "/");
    }
    // A multiset ignores the order but counts repeats, so an entry packed twice fails. It also
    // proves that the names looked up below are present, which the order checks rely on.
    EXPECT_EQ(std::multiset<std::string>(names.begin(), names.end()),
              std::multiset<std::string>(expected.begin(), expected.end()));
    // Each launch directory: its own entry, then its subfolders with their
    // files, then its own files.
    const std::string first = "01.02.2024_08-15-00/";
    EXPECT_LT(position(names, first), position(names, first + "post-processing/"));
    EXPECT_LT(position(names, first + "post-processing/"), position(names, first + "post-processing/post-processing_08-16-02.log"));
    EXPECT_LT(position(names, first + "post-processing/post-processing_08-16-02.log"), position(names, first + "ui.log"));
    // Covers the launches without subfolders too: whatever lies under a launch has to come after
    // the entry of the launch itself.
    for (const std::string& launch : {first, std::string("02.02.2024_09-00-00/"), current + "/"}) {
        const std::size_t at = position(names, launch);
        for (std::size_t i = 0; i < names.size(); ++i) {
            // rfind with position 0 matches only at the start of the name, which makes it a prefix
            // test.
            if (names[i].rfind(launch, 0) == 0 && names[i] != launch) {
                EXPECT_LT(at, i) << names[i];
            }
        }
    }

    // Unpacked, the bytes equal the sources (the running launch's log only grows).
    vexal::testing::TempDir unpacked;
    ChildProcess unzip({"unzip", "-q", archive, "-d", unpacked.path()});
    ASSERT_EQ(unzip.waitExit(std::chrono::seconds(30)), 0) << unzip.stderrText();
    for (const std::string& name : expected) {
        // Directory entries have no contents to compare.
        if (name.back() == '/') continue;
        const std::string packed = vexal::testing::read_file(unpacked.file(name));
        const std::string source = vexal::testing::read_file(folder.logs + "/" + name);
        if (name == current + "/ui.log") {
            // The log goes on while the archive is made, and the exporter logs its own success
            // afterwards. So the packed copy must be a beginning of the present file, not equal to
            // it.
            EXPECT_EQ(source.substr(0, packed.size()), packed);
        } else {
            EXPECT_EQ(packed, source) << name;
        }
    }
}

TEST(LogsExport, DestinationInsideTheLogsFolderAndBesideIt) {
    LogsFolder folder;
    // Inside: the archive (and its temporary file) is never packed into itself.
    const std::string inside = folder.logs + "/02.02.2024_09-00-00/report.zip";
    // A file already at the destination has to be replaced, and neither its old nor its new form
    // may be packed, though it lies in a folder that is exported.
    desktop_testing::writeFile(inside, "an earlier report");
    ExportResult result = runExport(QString::fromStdString(inside));
    ASSERT_EQ(result.errors, 0);
    EXPECT_EQ(result.finishedPath.toStdString(), inside);
    for (const std::string& name : listArchive(inside)) {
        EXPECT_EQ(name.find("report.zip"), std::string::npos) << name;
        // "/." finds a name with a leading dot below any launch, so the hidden notes of the first
        // launch are ruled out along with a hidden temporary file.
        EXPECT_EQ(name.find("/."), std::string::npos) << name;
    }
    // Shows that leaving out the report does not leave out its neighbours: the ui.log in the same
    // folder is still packed.
    EXPECT_EQ(position(listArchive(inside), "02.02.2024_09-00-00/ui.log") < listArchive(inside).size(), true);

    // Empty: beside the logs folder, named after it.
    result = runExport(QString());
    ASSERT_EQ(result.errors, 0);
    // The archive takes the name of the logs folder and lies one level above it, hence outside the
    // tree being packed.
    const std::string beside = fs::path(folder.logs).parent_path().string() + "/logs.zip";
    EXPECT_EQ(result.finishedPath.toStdString(), beside);
    EXPECT_TRUE(fs::is_regular_file(beside));
}

TEST(LogsExport, FailureLeavesNoArchive) {
    LogsFolder folder;
    vexal::testing::TempDir out;
    LogRecorder recorder;
    // The parent folder of the destination does not exist, and the export is expected to fail and
    // not to create it.
    const ExportResult result = runExport(QString::fromStdString(out.file("missing-folder/report.zip")));
    EXPECT_EQ(result.errors, 1);
    EXPECT_TRUE(result.finishedPath.isEmpty());
    EXPECT_EQ(recorder.texts(QtWarningMsg, "LogsExporter"),
              QStringList{"Logs export failed: \"Couldn't create a zip file\""});
    // Neither the missing folder nor a partly written archive may be left behind.
    EXPECT_TRUE(fs::is_empty(out.path()));
}

// In a fresh process of its own: without the capabilities that let root read
// any file, so that a file without read permission stops the export.
TEST(LogsExportDeathTest, UnreadableFileStopsTheExport) {
    // The block runs in a child process whose checks can't reach this one. It therefore prints the
    // outcome to standard error, matched by the pattern, and exits with 0 only if there was one
    // error, no finished signal, the earlier report kept its text, and nothing else, such as a
    // temporary file, lies beside it.
    EXPECT_EXIT(
        {
            dropFileAccessOverride();
            LogsFolder folder;
            const std::string secret = folder.logs + "/02.02.2024_09-00-00/secret.log";
            desktop_testing::writeFile(secret, "unreadable");
            ::chmod(secret.c_str(), 0);
            const int probe = ::open(secret.c_str(), O_RDONLY);
            if (probe >= 0) {
                // Opening succeeds if mode 0 has no effect in this environment. Exit code 2 then
                // fails the test with this line as the reason, and not with a misleading export
                // result.
                std::fprintf(stderr, "the test cannot make a file unreadable here\n");
                desktop_testing::exitChild(2);
            }
            const std::string outDir = std::string(std::getenv("HOME")) + "/out";
            fs::create_directories(outDir);
            const std::string archive = outDir + "/report.zip";
            desktop_testing::writeFile(archive, "an earlier report");
            const ExportResult result = runExport(QString::fromStdString(archive));
            const bool kept = vexal::testing::read_file(archive) == "an earlier report";
            const bool alone = std::distance(fs::directory_iterator(outDir), fs::directory_iterator()) == 1;
            std::fprintf(stderr, "errors=%d finished=%d kept=%d alone=%d\n", result.errors,
                         !result.finishedPath.isEmpty(), kept, alone);
            desktop_testing::exitChild(result.errors == 1 && result.finishedPath.isEmpty() && kept && alone ? 0 : 1);
        },
        ::testing::ExitedWithCode(0),
        R"(Logs export failed: "Failed to compress [^"]*: Couldn't open [^"]*/02\.02\.2024_09-00-00/secret\.log for reading"(.|\n)*errors=1 finished=0 kept=1 alone=1)");
}

// In a fresh process whose log was never set up.
TEST(LogsExportDeathTest, NoLogFileNoExport) {
    // Without setUp there is no logs folder to pack, even though an empty destination is normally
    // allowed. The error must be emitted before exportToFile returns, because the child prints the
    // count without running an event loop. The critical text is printed too, so the pattern checks
    // both.
    EXPECT_EXIT(
        {
            LogRecorder recorder;
            core::impl::LogsExporterImpl exporter;
            QSignalSpy failed(&exporter, &core::LogsExporter::errorOccurred);
            exporter.exportToFile(QString());
            const QStringList criticals = recorder.texts(QtCriticalMsg, "LogsExporter");
            std::fprintf(stderr, "errors=%d critical=%s\n", failed.count(),
                         criticals.join('|').toUtf8().constData());
            desktop_testing::exitChild(0);
        },
        ::testing::ExitedWithCode(0),
        "errors=1 critical=Failed to export logs: logs base director path is empty\n");
}

TEST(LogsExport, SuggestedFileName) {
    core::impl::LogsExporterImpl exporter;
    const QString first = exporter.exportFileName();
    // Product type and version joined by a hyphen, for example "ubuntu-22.04".
    const QString system = QSysInfo::productType() + "-" + QSysInfo::productVersion();
    // The system part is escaped because the dot in a version would otherwise match any character.
    // The one group captures the 32 hexadecimal digits of the id, and the time at the end has the
    // form used for launch folders.
    const QRegularExpression pattern("^vexal_desktop_diagnostics_tests_([0-9a-f]{32})_" +
                                     QRegularExpression::escape(system) +
                                     R"(_\d\d\.\d\d\.\d{4}_\d\d-\d\d-\d\d\.zip$)");
    const QRegularExpressionMatch match = pattern.match(first);
    ASSERT_TRUE(match.hasMatch()) << first.toStdString();
    // Id128 writes a UUID as 32 digits without braces or hyphens, the form the pattern captures.
    EXPECT_EQ(match.captured(1), core::studioUserId().toString(QUuid::Id128));
    // Only the id is compared between two exporters, since the time in the name may have moved on
    // by a second.
    EXPECT_EQ(pattern.match(core::impl::LogsExporterImpl().exportFileName()).captured(1), match.captured(1));
}
