// The path and date conversions that QML asks for: paths and URLs, and
// dates and times read and written as UTC whatever the process's zone.

#include "desktop_test_support.h"
#include "qml_bridge/qml_utils.h"
#include "test_data.h"

#include <gtest/gtest.h>

#include <QDir>

#include <filesystem>

using desktop_testing::TimeZone;

namespace {

// One zone without an offset, one ahead of UTC and one behind it, so that a conversion that slips
// into local time shows up in either direction.
const char* const kZones[] = {"UTC", "Asia/Tokyo", "America/Los_Angeles"};

}  // namespace

TEST(QmlUtils, PathsAndUrls) {
    const core::QmlUtils utils;
    vexal::testing::TempDir dir;
    const QString folder = QString::fromStdString(dir.path());
    std::filesystem::create_directory(dir.file("Base logs"));
    vexal::testing::write_file(dir.file("Base logs/nw1_3240.07o"), "x");

    const QString file = folder + "/Base logs/nw1_3240.07o";
    EXPECT_EQ(utils.urlToPath(QUrl::fromLocalFile(file).toString()), file);
    // Percent-encoded and plain spaces have to give the same path, since both forms of a URL can
    // arrive from QML.
    EXPECT_EQ(utils.urlToPath("file:///home/surveyor/My%20Logs/base.21o"), "/home/surveyor/My Logs/base.21o");
    EXPECT_EQ(utils.urlToPath("file:///home/surveyor/My Logs/base.21o"), "/home/surveyor/My Logs/base.21o");
    // A URL that is not a local file answers with an empty string, which the caller has to check
    // before using the path.
    EXPECT_EQ(utils.urlToPath("https://example.com/base.21o"), "");
    EXPECT_EQ(utils.urlToPath("/home/surveyor/base.21o"), "");  // a path is not a URL
    // The entries may be QUrl or text, mixed in one list. The web address is dropped and leaves no
    // empty entry, so the result can be shorter than the input; the order of the others stays.
    EXPECT_EQ(utils.localPaths(QVariantList{QUrl("file:///data/rover.21o"), QUrl("https://example.com/x.21o"),
                                            QString("file:///data/My%20Logs/base.21o")}),
              (QStringList{"/data/rover.21o", "/data/My Logs/base.21o"}));
    // The URL list of a drop event.
    EXPECT_EQ(utils.localPaths(QVariant::fromValue(QList<QUrl>{QUrl("file:///data/My%20Logs/rover.21o")})),
              QStringList{"/data/My Logs/rover.21o"});
    EXPECT_EQ(utils.pathToUrl(file), QUrl::fromLocalFile(file));
    EXPECT_EQ(utils.urlToPath(utils.pathToUrl(file).toString()), file);

    // fileExists answers false for a folder although pathExists answers true, so it has the same
    // expected column as isFile. A slash at the end of a folder changes nothing.
    struct Row {
        QString path;
        bool exists, isFile, isDir;
    } rows[] = {
        {file, true, true, false},
        {folder + "/Base logs", true, false, true},
        {folder + "/Base logs/", true, false, true},
        {folder + "/missing.21o", false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path.toStdString());
        EXPECT_EQ(utils.pathExists(row.path), row.exists);
        EXPECT_EQ(utils.fileExists(row.path), row.isFile);
        EXPECT_EQ(utils.isFile(row.path), row.isFile);
        EXPECT_EQ(utils.isDir(row.path), row.isDir);
    }

    EXPECT_EQ(utils.fileName("/data/logs/rover.21o.gz"), "rover.21o.gz");
    // The base name ends at the first dot, so both extensions go: "rover", not "rover.21o".
    EXPECT_EQ(utils.baseName("/data/logs/rover.21o.gz"), "rover");
    // A slash at the end does not count as an empty last part; both spellings name the folder
    // "logs".
    EXPECT_EQ(utils.dirName("/data/logs/"), "logs");
    EXPECT_EQ(utils.dirName("/data/logs"), "logs");
    EXPECT_EQ(utils.parentPath("logs/rover.21o"), "logs");
    // A bare file name has the current folder as its parent, written as "." because parentPath
    // keeps relative paths relative.
    EXPECT_EQ(utils.parentPath("rover.21o"), ".");
    // absolutePath gives the folder that holds the file, not the full path of the file itself.
    EXPECT_EQ(utils.absolutePath("rover.21o"), QDir::currentPath());
    EXPECT_EQ(utils.absolutePath("/data/logs/rover.21o"), "/data/logs");
    EXPECT_EQ(utils.joinPaths({"/data", "logs", "rover.21o"}), "/data/logs/rover.21o");
}

TEST(QmlUtils, DatesAndTimesAreUtcInEveryZone) {
    const core::QmlUtils utils;
    const QDate day(2021, 3, 14);
    for (const char* zone : kZones) {
        SCOPED_TRACE(zone);
        // Set before the rows and the parsed times are made, and held for the whole pass, so that
        // every conversion below runs in this zone.
        const TimeZone timeZone(zone);
        struct Row {
            // 23:30 at two hours ahead of UTC is 21:30 on the same day, but 01:00 is 23:00 of the
            // day before. The date has to be taken after the conversion to UTC, or the second row
            // would still show the 14th. An invalid value gives empty texts.
            QDateTime dateTime;
            QString date;
            QString time;
        } rows[] = {
            {QDateTime(day, QTime(23, 30), Qt::OffsetFromUTC, 7200), "2021.03.14", "21:30:00"},
            {QDateTime(day, QTime(1, 0), Qt::OffsetFromUTC, 7200), "2021.03.13", "23:00:00"},
            {QDateTime(day, QTime(9, 26, 53), Qt::UTC), "2021.03.14", "09:26:53"},
            {QDateTime(), "", ""},
        };
        for (const Row& row : rows) {
            EXPECT_EQ(utils.toDateString(row.dateTime, "yyyy.MM.dd"), row.date);
            EXPECT_EQ(utils.toTimeString(row.dateTime, "hh:mm:ss"), row.time);
        }

        // Parsed wall-clock times are UTC, also the hour that Los Angeles
        // skips on 14 March 2021 (02:00 to 03:00 local).
        for (const QTime& time : {QTime(2, 30), QTime(9, 26, 53), QTime(23, 59, 59)}) {
            const QDateTime parsed = utils.dateTimeFromString(
                day.toString("yyyy-MM-dd ") + time.toString("hh:mm:ss"), "yyyy-MM-dd hh:mm:ss");
            EXPECT_EQ(parsed, QDateTime(day, time, Qt::UTC)) << time.toString().toStdString();
            // QDateTime compares moments, so a result in local time could equal the expected one.
            // The offset shows that the value itself is held in UTC, which matters when its clock
            // time is displayed.
            EXPECT_EQ(parsed.offsetFromUtc(), 0);
            EXPECT_EQ(utils.toTimeString(parsed, "hh:mm:ss"), time.toString("hh:mm:ss"));
        }
        EXPECT_EQ(utils.dateTimeFromString("2021-03-14T02:30", "yyyy-MM-dd'T'hh:mm"), QDateTime(day, QTime(2, 30), Qt::UTC));
        // A format without a time gives midnight UTC.
        EXPECT_EQ(utils.dateTimeFromString("14 Mar 2021", "dd MMM yyyy"), QDateTime(day, QTime(0, 0), Qt::UTC));
        EXPECT_FALSE(utils.dateTimeFromString("2021-03-14", "yyyy.MM.dd").isValid());
        // 30 February matches the format but is no date; it must come out invalid and not roll
        // over into March.
        EXPECT_FALSE(utils.dateTimeFromString("2021-02-30 10:00:00", "yyyy-MM-dd hh:mm:ss").isValid());
    }
}
