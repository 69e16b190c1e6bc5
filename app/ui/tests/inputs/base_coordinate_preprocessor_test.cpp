// The base coordinate of a solution file written by the engine: one epoch
// gives its position, anything else is refused; only the newest parse's
// result arrives, and a superseded parse outlives its object safely.

#include "inputs/base_coordinate_preprocessor.h"
#include "preprocessor_inputs.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using desktop_testing::GlobalPoolBlocker;
using desktop_testing::LogRecorder;
using desktop_testing::writeFile;
using inputs_testing::q;
using vexal::testing::TempDir;
using inputs_testing::solutionFile;

namespace {

// Latitude, longitude and height of the first solution line of a file,
// read here from its text (date, time, then the three numbers).
std::vector<double> firstSolutionLine(const std::string& path) {
    for (const std::string& line : desktop_testing::readLines(path)) {
        if (line.empty() || line[0] == '%') continue;
        std::istringstream in(line);
        std::string date, time;
        double latitude = 0, longitude = 0, height = 0;
        in >> date >> time >> latitude >> longitude >> height;
        if (in) return {latitude, longitude, height};
    }
    ADD_FAILURE() << "no solution line in " << path;
    return {0, 0, 0};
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
    EXPECT_EQ(preprocessor.posFile(), q(one));
    ASSERT_TRUE(result.wait(10000));
    const std::vector<double> line = firstSolutionLine(one);
    EXPECT_TRUE(preprocessor.convertedSuccessfully());
    EXPECT_NEAR(preprocessor.latitude(), line[0], 1e-12);
    EXPECT_NEAR(preprocessor.longitude(), line[1], 1e-12);
    EXPECT_NEAR(preprocessor.height(), line[2], 1e-9);
    EXPECT_EQ(preprocessor.posFile(), QString());
    EXPECT_EQ(pathChanged.count(), 1);

    // The same file again parses again.
    preprocessor.setPosFile(q(one));
    ASSERT_TRUE(result.wait(10000));
    EXPECT_EQ(pathChanged.count(), 2);
    EXPECT_TRUE(preprocessor.convertedSuccessfully());
    EXPECT_TRUE(logs.texts(QtWarningMsg, "BaseCoordinatePreprocessor").isEmpty());
}

TEST(BaseCoordinatePreprocessor, AnythingButOneEpochIsRefused) {
    TempDir dir;
    const std::string one = solutionFile(dir, "one.pos", 1);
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
        preprocessor.setPosFile(q(one));
        ASSERT_TRUE(result.wait(10000));
        ASSERT_TRUE(preprocessor.convertedSuccessfully());

        LogRecorder logs;
        preprocessor.setPosFile(q(row.path));
        ASSERT_TRUE(result.wait(10000));
        EXPECT_FALSE(preprocessor.convertedSuccessfully());
        EXPECT_EQ(preprocessor.latitude(), 0.0);
        EXPECT_EQ(preprocessor.longitude(), 0.0);
        EXPECT_EQ(preprocessor.height(), 0.0);
        EXPECT_EQ(logs.texts(QtWarningMsg, "BaseCoordinatePreprocessor"), QStringList{row.warning});
    }
}

TEST(BaseCoordinatePreprocessor, OnlyTheNewestParseArrives) {
    TempDir dir;
    const std::string two = solutionFile(dir, "two.pos", 2);
    const std::string one = solutionFile(dir, "one.pos", 1);
    core::BaseCoordinatePreprocessor preprocessor;
    QSignalSpy result(&preprocessor, &core::BaseCoordinatePreprocessor::resultChanged);
    {
        GlobalPoolBlocker busy;  // both parses wait in the queue
        preprocessor.setPosFile(q(two));
        preprocessor.setPosFile(q(one));
    }
    ASSERT_TRUE(result.wait(10000));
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
    GlobalPoolBlocker busy;
    // Should the destructor wait for the queued parse, it would wait for
    // ever behind the blocked pool: the watchdog opens the pool after 30 s
    // and the test fails instead of hanging.
    std::mutex mutex;
    std::condition_variable destroyed;
    bool done = false;
    std::atomic<bool> watchdogOpened{false};
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (!destroyed.wait_for(lock, std::chrono::seconds(30), [&] { return done; })) {
            watchdogOpened = true;
            busy.release();
        }
    });
    {
        core::BaseCoordinatePreprocessor preprocessor;
        QObject::connect(&preprocessor, &core::BaseCoordinatePreprocessor::resultChanged, [&] { ++delivered; });
        preprocessor.setPosFile(q(two));
        preprocessor.setPosFile(q(one));
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    destroyed.notify_all();
    watchdog.join();
    EXPECT_FALSE(watchdogOpened) << "the destructor waited for the superseded parse";
    EXPECT_TRUE(logs.texts(QtWarningMsg, "BaseCoordinatePreprocessor").isEmpty()) << "the superseded parse ran early";

    if (!watchdogOpened) busy.release();
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(30000));
    QCoreApplication::processEvents();
    EXPECT_EQ(logs.texts(QtWarningMsg, "BaseCoordinatePreprocessor"),
              QStringList{QStringLiteral("Wrong number of strings (2) in result file ") + q(two)});
    EXPECT_EQ(delivered, 0);
}
