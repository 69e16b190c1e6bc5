// The background conversion of a points CSV for the plot: signals, the
// run's temporary folder and its fallback beside the CSV, and destruction in
// the middle of a long conversion. The run's temporary folder is made once
// per process, under the TMPDIR of the first case: each case needs a process
// of its own, as ctest runs them.

#include "desktop_test_support.h"
#include "diagnostics/message_handler.h"
#include "plotting/impl/csv_to_pos_conv_wrapper_impl.h"
#include "services/results/solution_epochs.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <memory>
#include <thread>

using plotting::CsvToPosConvWrapper;
using plotting::impl::CsvToPosConvWrapperImpl;

namespace {

const std::string HEADER =
    "Name,Code,Easting,Northing,Elevation,Latitude,Longitude,Ellipsoidal height,Solution status,"
    "Easting RMS,Northing RMS,Elevation RMS,Lateral RMS,Antenna height,Antenna height units,"
    "Averaging start,Averaging end\n";
const QString EMPTY_TABLE =
    "Csv file is empty or the \"Latitude/Longitude/Ellipsoidal height\" columns do not contain valid data";

std::string row(const std::string& latitude, const std::string& status, const std::string& averagingEnd) {
    return "P,pt,,,," + latitude + ",37.5,150.25," + status + ",,,,,1.8,m," + averagingEnd + "," + averagingEnd + "\n";
}

std::string table(int rowCount) {
    std::string text = HEADER;
    text.reserve(HEADER.size() + static_cast<std::size_t>(rowCount) * 120);
    for (int i = 0; i < rowCount; ++i) text += row("55.5", "FIX", "2021-06-01 12:00:00 UTC+03:00");
    return text;
}

// Every file below `folder`, relative to it, sorted.
QStringList filesBelow(const std::string& folder) {
    QStringList files;
    const QDir root(QString::fromStdString(folder));
    QDirIterator it(root.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) files << root.relativeFilePath(it.next());
    files.sort();
    return files;
}

// A wrapper with spies on its three signals.
struct Watched {
    std::unique_ptr<CsvToPosConvWrapper> wrapper = std::make_unique<CsvToPosConvWrapperImpl>();
    QSignalSpy progress{wrapper.get(), &CsvToPosConvWrapper::progressUpdated};
    QSignalSpy finished{wrapper.get(), &CsvToPosConvWrapper::finished};
    QSignalSpy failed{wrapper.get(), &CsvToPosConvWrapper::errorOccurred};

    // Converts and waits for the outcome; false when none came.
    bool convert(const std::string& csv) {
        const int before = finished.count() + failed.count();
        wrapper->convert(QString::fromStdString(csv));
        for (int i = 0; i < 200 && finished.count() + failed.count() == before; ++i) QTest::qWait(50);
        return finished.count() + failed.count() > before;
    }
    QString lastFile() const { return finished.isEmpty() ? QString() : finished.last().at(0).toString(); }
};

class CsvToPosConvWrapperTest : public ::testing::Test {
protected:
    void SetUp() override {
        static int casesInThisProcess = 0;
        if (++casesInThisProcess > 1) GTEST_SKIP() << "needs a process of its own (run it through ctest)";
        ::setenv("TMPDIR", m_tmp.path().c_str(), 1);
    }
    void TearDown() override { ::unsetenv("TMPDIR"); }

    vexal::testing::TempDir m_tmp;  // TMPDIR of the case
    vexal::testing::TempDir m_data;
    desktop_testing::LogRecorder m_log;
};

}  // namespace

TEST_F(CsvToPosConvWrapperTest, ReportsProgressThenTheSolutionFileInTheRunsFolder) {
    desktop_testing::writeFile(m_data.file("points.csv"),
                               HEADER + row("55.5", "FIX", "2021-06-01 12:00:00 UTC+03:00") +
                                   row("55.6", "FLOAT", "2021-06-01 12:01:00 UTC+03:00") +
                                   row("55.7", "SINGLE", "2021-06-01 12:02:00 UTC+03:00"));
    Watched w;
    ASSERT_TRUE(w.convert(m_data.file("points.csv")));
    ASSERT_EQ(w.failed.count(), 0) << w.failed.first().at(0).toString().toStdString();
    std::vector<double> progress;
    for (const auto& arguments : w.progress) progress.push_back(arguments.at(0).toDouble());
    EXPECT_EQ(progress, (std::vector<double>{0.0, 1.0 / 3.0, 2.0 / 3.0}));

    const QStringList info = m_log.texts(QtInfoMsg, "CsvToPosConvWrapper");
    ASSERT_EQ(info.size(), 1);
    const QStringList below = filesBelow(m_tmp.path());
    ASSERT_EQ(below.size(), 1);
    const QString folder = QString::fromStdString(m_tmp.path()) + "/" + below[0].section('/', 0, 0);
    EXPECT_EQ(info[0], "Saving .pos files generated from .csv to \"" + folder + "\"");
    EXPECT_EQ(w.lastFile(), folder + "/points.pos");
    const auto epochs = daravowrapper::readSolutionEpochs(w.lastFile().toStdString());
    ASSERT_EQ(epochs.size(), 3u);
    EXPECT_EQ(epochs[1].quality, daravowrapper::QUALITY_FLOAT);

    // A points.csv of another project gets its own file; the folder is made once.
    desktop_testing::writeFile(m_data.file("other/points.csv"), HEADER + row("10", "FIX", "2021-06-01 12:00:00"));
    ASSERT_TRUE(w.convert(m_data.file("other/points.csv")));
    EXPECT_EQ(w.lastFile(), folder + "/points (1).pos");
    EXPECT_EQ(m_log.texts(QtInfoMsg, "CsvToPosConvWrapper").size(), 1);
}

TEST_F(CsvToPosConvWrapperTest, ErrorsAndSkippedRowsAreReported) {
    desktop_testing::writeFile(m_data.file("empty.csv"), HEADER);
    desktop_testing::writeFile(m_data.file("mixed.csv"), HEADER + row("55.5", "DGPS", "2021-06-01 12:00:00 UTC+03:00") +
                                                             row("55.5", "FIX", "soon") +
                                                             row("55.5", "FIX", "2021-06-01 12:00:00 UTC+03:00"));
    Watched w;
    ASSERT_TRUE(w.convert(m_data.file("empty.csv")));
    ASSERT_EQ(w.failed.count(), 1);
    EXPECT_EQ(w.failed.last().at(0).toString(), EMPTY_TABLE);
    EXPECT_EQ(w.finished.count(), 0);

    ASSERT_TRUE(w.convert(m_data.file("mixed.csv")));
    EXPECT_EQ(w.finished.count(), 1);
    EXPECT_EQ(m_log.texts(QtWarningMsg, "CsvToPosConvWrapper"),
              (QStringList{"Row 1 skipped: Failed to write solution from a row (line::1)",
                           "Row 2 skipped: Invalid time format: soon"}));
    EXPECT_EQ(daravowrapper::readSolutionEpochs(w.lastFile().toStdString()).size(), 1u);
}

TEST_F(CsvToPosConvWrapperTest, WithoutATemporaryFolderWritesBesideTheCsvUnderAFreeName) {
    desktop_testing::writeFile(m_tmp.file("plain-file"), "x");
    ::setenv("TMPDIR", m_tmp.file("plain-file/below").c_str(), 1);
    desktop_testing::writeFile(m_data.file("points.csv"), HEADER + row("10", "FIX", "2021-06-01 12:00:00 UTC+00:00"));
    desktop_testing::writeFile(m_data.file("points.pos"), "the surveyor's own solution\n");

    Watched w;
    ASSERT_TRUE(w.convert(m_data.file("points.csv")));
    ASSERT_EQ(w.failed.count(), 0) << w.failed.first().at(0).toString().toStdString();
    EXPECT_EQ(w.lastFile().toStdString(), m_data.file("points (1).pos"));
    EXPECT_EQ(vexal::testing::read_file(m_data.file("points.pos")), "the surveyor's own solution\n");
    EXPECT_EQ(m_log.texts(QtWarningMsg, "CsvToPosConvWrapper"),
              QStringList{"Failed to create a temporary directory, using \"" + QString::fromStdString(m_data.path()) +
                          "\" instead"});
    EXPECT_TRUE(m_log.texts(QtInfoMsg, "CsvToPosConvWrapper").isEmpty());
}

TEST_F(CsvToPosConvWrapperTest, DestroyedMidConversionStopsSilentlyAndLeavesNoFile) {
    // The long table's second row has no valid time: the warning it gives
    // holds that conversion (on its pool thread) until the destruction
    // begins, so that it can neither end first nor run out of rows before it.
    std::string longTable = table(200000);
    const std::string good = "2021-06-01 12:00:00 UTC+03:00";
    const size_t second = longTable.find('\n', longTable.find('\n') + 1) + 1;
    const size_t end = longTable.find(good, longTable.find(good, second) + 1);  // its averaging end
    longTable.replace(end, good.size(), "held here");
    desktop_testing::writeFile(m_data.file("long.csv"), longTable);
    desktop_testing::writeFile(m_data.file("short.csv"), table(2));

    auto wrapper = std::make_unique<CsvToPosConvWrapperImpl>();
    std::atomic<bool> destroying{false};
    std::atomic<bool> destroyed{false};
    std::atomic<bool> held{false};
    std::atomic<int> lateProgress{0};
    std::atomic<int> lateOutcomes{0};
    QStringList finished;
    QObject holder;
    QObject::connect(core::MessageHandler::instance(), &core::MessageHandler::messageHandled, &holder,
                     [&](const core::LogMessage& message) {
                         if (!message.message.contains("Invalid time format: held here")) return;
                         held = true;
                         for (int i = 0; i < 60000 && !destroying; ++i)
                             std::this_thread::sleep_for(std::chrono::milliseconds(1));
                     },
                     Qt::DirectConnection);
    // Two conversions report progress from two pool threads at once: count
    // through atomics, not through a signal spy.
    QObject::connect(wrapper.get(), &CsvToPosConvWrapper::progressUpdated, [&] {
        if (destroyed) ++lateProgress;
    });
    QObject::connect(wrapper.get(), &CsvToPosConvWrapper::errorOccurred, [&] {
        if (destroying) ++lateOutcomes;
    });
    QObject::connect(wrapper.get(), &CsvToPosConvWrapper::finished, [&](const QString& file) {
        if (destroying) ++lateOutcomes;
        finished << file;
    });

    // The long conversion is no longer followed once the short one starts,
    // but it runs on.
    wrapper->convert(QString::fromStdString(m_data.file("long.csv")));
    wrapper->convert(QString::fromStdString(m_data.file("short.csv")));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((finished.isEmpty() || !held) && std::chrono::steady_clock::now() < until) QTest::qWait(10);
    ASSERT_EQ(finished.size(), 1);
    ASSERT_TRUE(held) << "the long conversion never reached its second row";
    ASSERT_EQ(filesBelow(m_tmp.path()).size(), 2) << "the long conversion is not writing";

    destroying = true;
    wrapper.reset();  // waits for the long conversion, which it stops
    destroyed = true;
    QCoreApplication::processEvents();
    // Nothing reports once the wrapper is gone, and no outcome comes late.
    EXPECT_EQ(lateProgress, 0);
    EXPECT_EQ(lateOutcomes, 0);
    EXPECT_EQ(finished.size(), 1);
    // Only the short conversion's file is left.
    const QStringList left = filesBelow(m_tmp.path());
    ASSERT_EQ(left.size(), 1);
    EXPECT_TRUE(finished[0].endsWith(left[0])) << left[0].toStdString();
}
