// The input preprocessors of the panels: the single coordinate of a solution
// file written by the engine, the points of a points CSV, photographs against
// camera events; only the newest check's result arrives, a superseded check
// outlives its object safely, and no file-system error escapes a check.

#include "desktop_test_support.h"
#include "inputs/base_coordinate_preprocessor.h"
#include "inputs/csv_preprocessor.h"
#include "inputs/geotagger_preprocessor.h"
#include "inputs/preprocessor_checks.h"
#include "solution_fixture.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using desktop_testing::GlobalPoolBlocker;
using desktop_testing::LogRecorder;
using desktop_testing::writeFile;
using stopngo_testing::FixtureEpoch;
using stopngo_testing::gpst;
using vexal::testing::TempDir;

namespace fs = std::filesystem;

namespace {

// Drives the input preprocessors, and the check functions called without an object, with small
// files written to a temporary folder. Most tests attach signal spies, set a path and wait in the
// event loop for the result, as the checks run on the global thread pool; then they compare
// getters, signal counts and the warnings logged under the class's name. The photograph folder
// differs: it is counted inside its setter. Two tests block the pool to control which queued check
// runs when, and the last one calls the check functions directly and reads their return values.
QString q(const std::string& text) { return QString::fromStdString(text); }

// Gives epochs ten seconds apart, each 1e-6 further in its first coordinate, so no two are equal.
// With a count of 11 the last one passes 100.0 as its seconds, beyond a full minute. A count of
// zero gives an empty list.
std::vector<FixtureEpoch> epochs(int count) {
    std::vector<FixtureEpoch> list;
    for (int i = 0; i < count; ++i)
        list.push_back({gpst(2021, 6, 1, 12, 0, 10.0 * i), 55.753215134 + 1e-6 * i, 37.622504711, 151.8234, 1,
                        0.01, 0.01, 0.02});
    return list;
}

// A failed write is recorded without ending the test, because the fatal assertions of GoogleTest
// work only in functions that return void; the path is returned either way.
std::string solutionFile(const TempDir& dir, const std::string& name, int epochCount) {
    const std::string path = dir.file(name);
    EXPECT_TRUE(stopngo_testing::writeSolutionFile(path, epochs(epochCount)));
    return path;
}

// Latitude, longitude and height of the first solution line of a file,
// read here from its text (date, time, then the three numbers).
std::vector<double> firstSolutionLine(const std::string& path) {
    for (const std::string& line : desktop_testing::readLines(path)) {
        // Header lines start with a percent sign and hold no position.
        if (line.empty() || line[0] == '%') continue;
        std::istringstream in(line);
        std::string date, time;
        double latitude = 0, longitude = 0, height = 0;
        in >> date >> time >> latitude >> longitude >> height;
        // The stream is good only when both texts and all three numbers were read; otherwise the
        // next line is tried.
        if (in) return {latitude, longitude, height};
    }
    ADD_FAILURE() << "no solution line in " << path;
    // Three zeros keep the callers' indexing within range after the failure has been recorded.
    return {0, 0, 0};
}

// A path that every file-system query refuses with "File name too long".
std::string unqueryablePath(const TempDir& dir) { return dir.file(std::string(300, 'x')); }

// The 17 columns here and the cells of csvRow must stay in step: the same order and the same
// number.
const std::string kCsvHeader =
    "Name,Code,Easting,Northing,Elevation,Latitude,Longitude,Ellipsoidal height,Solution status,"
    "Easting RMS,Northing RMS,Elevation RMS,Lateral RMS,Antenna height,Antenna height units,"
    "Averaging start,Averaging end\n";

// An empty latitude leaves the cell in place, so the row keeps its 17 cells and counts as a point
// without being a valid one.
std::string csvRow(const std::string& latitude) {
    return "P,pt,,,," + latitude + ",37.5,150.25,FIX,,,,,1.8,m,2021-06-01 12:00:00 UTC,2021-06-01 12:00:10 UTC\n";
}

}  // namespace

TEST(BaseCoordinatePreprocessor, OneEpochGivesItsPositionAndClearsThePath) {
    TempDir dir;
    const std::string one = solutionFile(dir, "base.pos", 1);
    LogRecorder logs;
    core::BaseCoordinatePreprocessor preprocessor;
    QSignalSpy pathChanged(&preprocessor, &core::BaseCoordinatePreprocessor::posFileChanged);
    QSignalSpy result(&preprocessor, &core::BaseCoordinatePreprocessor::resultChanged);

    preprocessor.setPosFile(q(one));
    // The path can be read while the parse is under way; it is emptied by the time the result is
    // announced.
    EXPECT_EQ(preprocessor.posFile(), q(one));
    ASSERT_TRUE(result.wait(10000));
    // The expected values come from the written text and not from the epoch's constants, so
    // rounding done by the writer does not matter.
    const std::vector<double> line = firstSolutionLine(one);
    EXPECT_TRUE(preprocessor.convertedSuccessfully());
    EXPECT_NEAR(preprocessor.latitude(), line[0], 1e-12);
    EXPECT_NEAR(preprocessor.longitude(), line[1], 1e-12);
    EXPECT_NEAR(preprocessor.height(), line[2], 1e-9);
    EXPECT_EQ(preprocessor.posFile(), QString());
    // Still one: emptying the path after the parse does not announce a change.
    EXPECT_EQ(pathChanged.count(), 1);

    // The same file again parses again.
    preprocessor.setPosFile(q(one));
    ASSERT_TRUE(result.wait(10000));
    // The path had been emptied, so setting the same file counted as a new change.
    EXPECT_EQ(pathChanged.count(), 2);
    EXPECT_TRUE(preprocessor.convertedSuccessfully());
    EXPECT_TRUE(logs.texts(QtWarningMsg, "BaseCoordinatePreprocessor").isEmpty());
}

TEST(BaseCoordinatePreprocessor, AnythingButOneEpochIsRefused) {
    TempDir dir;
    const std::string one = solutionFile(dir, "one.pos", 1);
    // The row without an epoch uses the comma operator: it writes the file first and then yields
    // its path.
    struct Row {
        std::string name;
        std::string path;
        QString warning;
    } rows[] = {
        {"two epochs", solutionFile(dir, "two.pos", 2),
         QString("Wrong number of strings (2) in result file %1").arg(q(dir.file("two.pos")))},
        {"no epoch", (writeFile(dir.file("empty.pos"), "% header only\n"), dir.file("empty.pos")),
         QString("Wrong number of strings (0) in result file %1").arg(q(dir.file("empty.pos")))},
        {"missing", dir.file("none.pos"), QString("No such file: %1").arg(q(dir.file("none.pos")))},
        {"empty path", "", "Empty file name"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        core::BaseCoordinatePreprocessor preprocessor;
        QSignalSpy result(&preprocessor, &core::BaseCoordinatePreprocessor::resultChanged);
        // Each row starts from a successful parse, so the zeros below show that a refusal resets
        // the old position and not just that nothing was ever set.
        preprocessor.setPosFile(q(one));
        ASSERT_TRUE(result.wait(10000));
        ASSERT_TRUE(preprocessor.convertedSuccessfully());

        // Recording starts after the good parse, so the list compared below holds the refusal's
        // warning alone.
        LogRecorder logs;
        // For the empty path this sets the value the property already has after the first parse,
        // and a result must still arrive.
        preprocessor.setPosFile(q(row.path));
        ASSERT_TRUE(result.wait(10000));
        EXPECT_FALSE(preprocessor.convertedSuccessfully());
        EXPECT_EQ(preprocessor.latitude(), 0.0);
        EXPECT_EQ(preprocessor.longitude(), 0.0);
        EXPECT_EQ(preprocessor.height(), 0.0);
        EXPECT_EQ(logs.texts(QtWarningMsg, "BaseCoordinatePreprocessor"), QStringList{row.warning});
    }
}

// The two files give opposite outcomes, so the final success tells which parse was delivered: the
// older one would have been refused for its two epochs.
TEST(BaseCoordinatePreprocessor, OnlyTheNewestParseArrives) {
    TempDir dir;
    const std::string two = solutionFile(dir, "two.pos", 2);
    const std::string one = solutionFile(dir, "one.pos", 1);
    core::BaseCoordinatePreprocessor preprocessor;
    QSignalSpy result(&preprocessor, &core::BaseCoordinatePreprocessor::resultChanged);
    {
        // The block ends before the wait below; with the pool still held, no result could come.
        GlobalPoolBlocker busy;  // both parses wait in the queue
        preprocessor.setPosFile(q(two));
        preprocessor.setPosFile(q(one));
    }
    ASSERT_TRUE(result.wait(10000));
    // One result has already arrived; the extra time lets a late one from the older parse show up
    // in the count.
    QTest::qWait(300);
    EXPECT_EQ(result.count(), 1);
    EXPECT_TRUE(preprocessor.convertedSuccessfully());
}

// The object goes away while the pool is full: its destructor waits for the
// watched parse only (taken out of the queue and run on this thread), not
// for the superseded one, which stays queued. Released later, the superseded
// parse runs to its end on its own copy of the path (its refusal of the
// two-epoch file is logged with that path) and delivers nothing.
TEST(BaseCoordinatePreprocessor, DestroyedWhileASupersededParseWaits) {
    TempDir dir;
    const std::string one = solutionFile(dir, "one.pos", 1);
    const std::string two = solutionFile(dir, "two.pos", 2);
    LogRecorder logs;
    int delivered = 0;
    // Declared before the preprocessor's block, so the pool stays blocked while the object is
    // destroyed.
    GlobalPoolBlocker busy;
    // Should the destructor wait for the queued parse, it would wait for
    // ever behind the blocked pool: the watchdog opens the pool after 30 s
    // and the test fails instead of hanging.
    std::mutex mutex;
    std::condition_variable destroyed;
    // Guarded by the mutex, and written once the object is gone.
    bool done = false;
    std::atomic<bool> watchdogOpened{false};
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate is tested before waiting, so a notification sent before the thread got
        // here is not lost. The result is false only when the 30 seconds pass with the flag still
        // unset.
        if (!destroyed.wait_for(lock, std::chrono::seconds(30), [&] { return done; })) {
            // Set before the pool opens, so the main thread can tell a forced release from a
            // normal one.
            watchdogOpened = true;
            busy.release();
        }
    });
    {
        core::BaseCoordinatePreprocessor preprocessor;
        QObject::connect(&preprocessor, &core::BaseCoordinatePreprocessor::resultChanged, [&] { ++delivered; });
        // The second call supersedes this parse; the object's destructor then runs at the end of
        // the block with both parses behind the blocked pool.
        preprocessor.setPosFile(q(two));
        preprocessor.setPosFile(q(one));
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    destroyed.notify_all();
    // The thread must be joined on every way out, as destroying a joinable std::thread ends the
    // program. No fatal assertion stands between its start and this line, because one would return
    // early.
    watchdog.join();
    EXPECT_FALSE(watchdogOpened) << "the destructor waited for the superseded parse";
    // The older parse would have logged its refusal of the two-epoch file, so an empty list shows
    // that it is still queued.
    EXPECT_TRUE(logs.texts(QtWarningMsg, "BaseCoordinatePreprocessor").isEmpty()) << "the superseded parse ran early";

    // Skipped when the watchdog has already released the pool.
    if (!watchdogOpened) busy.release();
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(30000));
    // Handles events posted to this thread by the finished parse, so that a delivery would be
    // counted before the check of the counter.
    QCoreApplication::processEvents();
    EXPECT_EQ(logs.texts(QtWarningMsg, "BaseCoordinatePreprocessor"),
              QStringList{QStringLiteral("Wrong number of strings (2) in result file ") + q(two)});
    EXPECT_EQ(delivered, 0);
}

TEST(CsvPreprocessor, CountsPointsAndRefusesBadFiles) {
    TempDir dir;
    std::string tenRows = kCsvHeader;
    // Only the fifth row lacks its latitude: 10 points, 9 of them valid.
    for (int i = 0; i < 10; ++i) tenRows += csvRow(i == 4 ? "" : "55.5");
    std::string noAntennaHeight = kCsvHeader;
    // Removes the name and its comma, 15 characters, leaving 16 columns; the rows added next have
    // 16 cells, so the table's shape stays correct and just the column is missing.
    noAntennaHeight.replace(noAntennaHeight.find("Antenna height,"), 15, "");
    for (int i = 0; i < 3; ++i) noAntennaHeight += "P,pt,,,,55.5,37.5,150.25,FIX,,,,,m,2021-06-01,2021-06-01\n";
    struct Row {
        std::string name;
        std::string content;  // empty: no file
        int total, valid;
        QString warning;
    } rows[] = {
        {"ten rows, one without latitude", tenRows, 10, 9, ""},
        {"header only", kCsvHeader, 0, 0, ""},
        {"no antenna height column", noAntennaHeight, 0, 0,
         "Couldn't find collection start/end or antenna height columns"},
        {"unterminated quote", kCsvHeader + csvRow("55.5") + "P,\"pt,,,,55.5\n", 0, 0, "File format is corrupted"},
        {"missing", "", 0, 0, "No such CSV file: " + q(dir.file("missing.csv"))},
    };
    // Every row first counts a good file with one point and then sets its own. The unterminated
    // quote follows a good row, yet the total is 0: a broken table gives no partial count.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = dir.file(row.content.empty() ? "missing.csv" : row.name + ".csv");
        if (!row.content.empty()) writeFile(path, row.content);
        // Starts from a counted file, so that a refusal shows as zeros.
        core::CsvPreprocessor preprocessor;
        QSignalSpy info(&preprocessor, &core::CsvPreprocessor::csvInfoUpdated);
        QSignalSpy fileChanged(&preprocessor, &core::CsvPreprocessor::fileChanged);
        writeFile(dir.file("good.csv"), kCsvHeader + csvRow("55.5"));
        preprocessor.setFile(q(dir.file("good.csv")));
        ASSERT_TRUE(info.wait(10000));
        ASSERT_EQ(preprocessor.totalPoints(), 1);

        LogRecorder logs;
        preprocessor.setFile(q(path));
        ASSERT_TRUE(info.wait(10000));
        EXPECT_EQ(preprocessor.totalPoints(), row.total);
        EXPECT_EQ(preprocessor.validPoints(), row.valid);
        EXPECT_EQ(logs.texts(QtWarningMsg, "CsvPreprocessor"),
                  row.warning.isEmpty() ? QStringList() : QStringList{row.warning});
        // One change for the good file and one for the row's own.
        EXPECT_EQ(fileChanged.count(), 2);

        // The same path again does nothing.
        preprocessor.setFile(q(path));
        // A repeated check would need the event loop to report, so it is given time before the
        // counts are compared.
        QTest::qWait(200);
        EXPECT_EQ(fileChanged.count(), 2);
        EXPECT_EQ(info.count(), 2);
    }
}

TEST(GeotaggerPreprocessor, PhotographsAgainstEvents) {
    TempDir dir;
    const std::string photos = dir.file("photos");
    fs::create_directories(photos + "/nested.jpg");  // a folder is no photograph
    // Two of the three count: the extension is compared without regard to case, TIFF is accepted
    // and PNG is not.
    for (const char* name : {"a.JPG", "b.tiff", "c.png"}) writeFile(photos + "/" + name, "image");
    const std::string twelve = dir.file("twelve");
    fs::create_directories(twelve);
    // Twelve photographs against the eleven events below, so the counts differ by one until a file
    // is removed.
    for (int i = 0; i < 12; ++i) writeFile(twelve + "/DJI_" + std::to_string(i) + ".jpeg", "image");
    const std::string events = solutionFile(dir, "events.pos", 11);

    core::GeotaggerPreprocessor preprocessor;
    QSignalSpy folderChanged(&preprocessor, &core::GeotaggerPreprocessor::photoFolderChanged);
    QSignalSpy folderResult(&preprocessor, &core::GeotaggerPreprocessor::photoFolderResultChanged);
    QSignalSpy timestampsResult(&preprocessor, &core::GeotaggerPreprocessor::timestampsFileResultChanged);
    QSignalSpy mismatch(&preprocessor, &core::GeotaggerPreprocessor::mismatchChanged);

    preprocessor.setPhotoFolder(q(photos));  // counted at once
    EXPECT_EQ(preprocessor.photoCount(), 2);
    EXPECT_FALSE(preprocessor.isReadOnly());
    EXPECT_EQ(folderChanged.count(), 1);
    EXPECT_EQ(folderResult.count(), 1);

    preprocessor.setTimestampsFile(q(events));
    ASSERT_TRUE(timestampsResult.wait(10000));
    EXPECT_EQ(preprocessor.pointCount(), 11);
    // 2 photographs against 11 events.
    EXPECT_TRUE(preprocessor.mismatch());

    preprocessor.setPhotoFolder(q(twelve));
    EXPECT_EQ(preprocessor.photoCount(), 12);
    EXPECT_TRUE(preprocessor.mismatch());

    // The same folder again: counted and reported, but the path is unchanged.
    const int mismatchesBefore = mismatch.count();
    preprocessor.setPhotoFolder(q(twelve));
    EXPECT_EQ(folderChanged.count(), 2);
    EXPECT_EQ(folderResult.count(), 3);
    // The signal comes with each folder result, even when the answer stays the same.
    EXPECT_EQ(mismatch.count(), mismatchesBefore + 1);

    // An empty path clears the count but leaves the events alone. Zero photographs against 11
    // events is no mismatch: without photographs there is nothing to compare.
    preprocessor.setPhotoFolder("");
    EXPECT_EQ(preprocessor.photoCount(), 0);
    EXPECT_EQ(preprocessor.pointCount(), 11);
    EXPECT_FALSE(preprocessor.mismatch());

    // Eleven photographs for eleven events.
    fs::remove(twelve + "/DJI_0.jpeg");
    // The path was empty in between and the folder is read from disk again: 12 less the removed
    // file is 11, equal to the events.
    preprocessor.setPhotoFolder(q(twelve));
    EXPECT_FALSE(preprocessor.mismatch());
    // The events were read once; changing the folder compares against the stored count and does
    // not read the timestamps file again.
    EXPECT_EQ(timestampsResult.count(), 1);
}

// A missing folder or file logs one warning and counts as zero. An empty timestamps path also
// reports a result but logs nothing, so two warnings are expected from three calls.
TEST(GeotaggerPreprocessor, MissingInputsAreEmpty) {
    TempDir dir;
    LogRecorder logs;
    core::GeotaggerPreprocessor preprocessor;
    QSignalSpy timestampsResult(&preprocessor, &core::GeotaggerPreprocessor::timestampsFileResultChanged);
    preprocessor.setPhotoFolder(q(dir.file("none")));
    preprocessor.setTimestampsFile(q(dir.file("none.pos")));
    // The first file's result is awaited before the next path is set, as a newer check would
    // supersede it.
    ASSERT_TRUE(timestampsResult.wait(10000));
    preprocessor.setTimestampsFile("");
    ASSERT_TRUE(timestampsResult.wait(10000));
    EXPECT_EQ(preprocessor.photoCount(), 0);
    EXPECT_EQ(preprocessor.pointCount(), 0);
    EXPECT_FALSE(preprocessor.mismatch());
    EXPECT_EQ(logs.texts(QtWarningMsg, "GeotaggerPreprocessor"),
              (QStringList{"No such folder: " + q(dir.file("none")), "No such file: " + q(dir.file("none.pos"))}));
}

// In a fresh process of its own: without the capabilities that let root
// write any file, a photograph without write permission is read-only.
TEST(GeotaggerPreprocessorDeathTest, ReadOnlyFirstPhotograph) {
    // The child's values reach the parent only through its error output and exit code, so they are
    // printed there and matched as a pattern. The mode 0444 lets everyone read the photograph and
    // nobody write it.
    EXPECT_EXIT(
        {
            desktop_testing::dropFileAccessOverride();
            TempDir dir;
            writeFile(dir.file("DJI_0001.JPG"), "image");
            ::chmod(dir.file("DJI_0001.JPG").c_str(), 0444);
            core::GeotaggerPreprocessor preprocessor;
            preprocessor.setPhotoFolder(q(dir.path()));
            std::fprintf(stderr, "count=%d readOnly=%d\n", preprocessor.photoCount(), preprocessor.isReadOnly());
            desktop_testing::exitChild(0);
        },
        ::testing::ExitedWithCode(0), "count=1 readOnly=1");
}

TEST(PreprocessorChecks, FileSystemErrorsEndInEmptyResults) {
    TempDir dir;
    // The name has 300 characters, above the usual limit of 255 for one path component, so the
    // query itself fails and does not merely report a missing file.
    const std::string bad = unqueryablePath(dir);
    writeFile(dir.file("file.txt"), "not a folder");
    const QString tooLong = QString("Couldn't check %1: File name too long").arg(q(bad));
    LogRecorder logs;

    // The functions run on this thread and return their results, so no event loop is needed; an
    // exception leaving one of them would fail the test here.
    EXPECT_FALSE(core::parseBaseCoordinate(q(bad)).convertedSuccessfully);
    EXPECT_EQ(core::countCsvPoints(q(bad)).totalPoints, 0);
    EXPECT_FALSE(core::examinePhotoFolder(q(bad)).valid);
    EXPECT_FALSE(core::countTimestamps(q(bad)).valid);
    EXPECT_EQ(core::scanRinexHeader(q(bad), {"TRMR8_GNSS      NONE"}).markerName, QString());
    EXPECT_TRUE(core::readSupportedAntennaTypes(q(bad)).isEmpty());
    // This path can be queried, but listing it as a folder fails, which is a different error with
    // its own message.
    const core::PhotoFolderResult notAFolder = core::examinePhotoFolder(q(dir.file("file.txt")));
    EXPECT_FALSE(notAFolder.valid);

    EXPECT_EQ(logs.texts(QtWarningMsg, "BaseCoordinatePreprocessor"), QStringList{tooLong});
    EXPECT_EQ(logs.texts(QtWarningMsg, "CsvPreprocessor"), QStringList{tooLong});
    // In the order of the calls: the photograph folder, the timestamps file, then the plain file
    // given as a folder.
    EXPECT_EQ(logs.texts(QtWarningMsg, "GeotaggerPreprocessor"),
              (QStringList{tooLong, tooLong, "Failed to check directory content: Not a directory"}));
    // One warning from the header scan and one from reading the antenna types, which share a
    // category.
    EXPECT_EQ(logs.texts(QtWarningMsg, "RinexPreprocessor"), (QStringList{tooLong, tooLong}));
}
