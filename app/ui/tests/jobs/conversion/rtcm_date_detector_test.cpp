// The start date of RTCM logs: from the file name, else from the file's
// times; a log without any keeps the previous date.

#include "desktop_test_support.h"
#include "jobs/conversion/rtcm_date_detector.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QSignalSpy>

#include <sys/stat.h>
#include <utime.h>

using desktop_testing::LogRecorder;

namespace {

// Sets the last modification (and access) time of `path` to 2001-09-09 01:46:40 UTC.
void setOldModificationTime(const std::string& path) {
    const utimbuf times{1000000000, 1000000000};
    ASSERT_EQ(::utime(path.c_str(), &times), 0);
}

}  // namespace

TEST(RtcmDateDetector, DateFromTheNameBeforeTheFileTimes) {
    vexal::testing::TempDir dir;
    const std::string named = dir.file("base_202305141230.RTCM3");
    vexal::testing::write_file(named, "\xd3");
    setOldModificationTime(named);

    core::RtcmDateDetector detector;
    QSignalSpy pathSpy(&detector, &core::RtcmDateDetector::filePathChanged);
    QSignalSpy dateSpy(&detector, &core::RtcmDateDetector::startDateDetected);
    detector.setFilePath(QString::fromStdString(named));
    EXPECT_EQ(detector.startDate(), QDate(2023, 5, 14));
    EXPECT_EQ(pathSpy.count(), 1);
    EXPECT_EQ(dateSpy.count(), 1);

    // The name alone decides: the file need not exist.
    detector.setFilePath("/nowhere/rover_202012312359.rtcm2");
    EXPECT_EQ(detector.startDate(), QDate(2020, 12, 31));

    // Not an RTCM log, or the same path again: nothing changes.
    detector.setFilePath("/nowhere/rover_202101010000.ubx");
    detector.setFilePath("/nowhere/rover_202012312359.rtcm2");
    EXPECT_EQ(detector.filePath(), "/nowhere/rover_202012312359.rtcm2");
    EXPECT_EQ(pathSpy.count(), 2);
    EXPECT_EQ(dateSpy.count(), 2);
}

TEST(RtcmDateDetector, FileTimesWhenTheNameHasNoDate) {
    vexal::testing::TempDir dir;
    const std::string log = dir.file("base_station.rtcm3");
    vexal::testing::write_file(log, "\xd3");
    setOldModificationTime(log);
    const QFileInfo info(QString::fromStdString(log));
    // The creation time where the file system keeps one, else the old
    // modification time.
    const QDate expected = info.birthTime().isValid() ? info.birthTime().date() : QDate(2001, 9, 9);

    core::RtcmDateDetector detector;
    detector.setFilePath(QString::fromStdString(log));
    EXPECT_EQ(detector.startDate(), expected);
    if (info.birthTime().isValid()) EXPECT_EQ(expected, QDate::currentDate());
}

TEST(RtcmDateDetector, NoDateKeepsThePreviousOne) {
    core::RtcmDateDetector detector;
    detector.setFilePath("/nowhere/base_202305141230.RTCM3");
    ASSERT_EQ(detector.startDate(), QDate(2023, 5, 14));

    LogRecorder recorder;
    QSignalSpy pathSpy(&detector, &core::RtcmDateDetector::filePathChanged);
    QSignalSpy dateSpy(&detector, &core::RtcmDateDetector::startDateDetected);
    detector.setFilePath("/nowhere/base_station.RTCM3");
    EXPECT_EQ(detector.filePath(), "/nowhere/base_station.RTCM3");
    EXPECT_EQ(detector.startDate(), QDate(2023, 5, 14));
    EXPECT_EQ(pathSpy.count(), 1);
    EXPECT_EQ(dateSpy.count(), 0);
    EXPECT_EQ(recorder.texts(QtWarningMsg, "RtcmDateDetector"),
              QStringList{"Couldn't detect any start date in \"/nowhere/base_station.RTCM3\""});
}
