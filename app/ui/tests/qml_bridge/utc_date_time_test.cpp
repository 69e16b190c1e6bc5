// Date-time texts without a zone read as UTC wall-clock times, whatever the
// process's time zone, including the hour a daylight-saving change skips.

#include "desktop_test_support.h"
#include "qml_bridge/utc_date_time.h"

#include <gtest/gtest.h>

#include <QDateTime>

using desktop_testing::TimeZone;

TEST(UtcDateTime, WallClockTextsAreUtcInEveryZone) {
    const QDateTime skipped(QDate(2023, 3, 26), QTime(2, 30), Qt::UTC);
    struct Row {
        const char* text;
        const char* format;
        QDateTime expected;  // invalid: the text does not match
    } rows[] = {
        {"2024-02-29 23:59:59", "yyyy-MM-dd HH:mm:ss", QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59), Qt::UTC)},
        {"14.05.2023 12:30", "dd.MM.yyyy HH:mm", QDateTime(QDate(2023, 5, 14), QTime(12, 30), Qt::UTC)},
        // 02:30 does not exist in Berlin or Paris on that day (clocks go from
        // 02:00 to 03:00), nor in New York on 2023-03-12.
        {"2023-03-26 02:30", "yyyy-MM-dd HH:mm", skipped},
        {"2023-03-12T02:15:00", "yyyy-MM-dd'T'HH:mm:ss", QDateTime(QDate(2023, 3, 12), QTime(2, 15), Qt::UTC)},
        // A format whose last quote is left open.
        {"2023-03-26 02:30 h", "yyyy-MM-dd HH:mm 'h", skipped},
        {"2023-02-30 10:00", "yyyy-MM-dd HH:mm", QDateTime()},
        {"not a date", "yyyy-MM-dd HH:mm", QDateTime()},
        {"", "yyyy-MM-dd", QDateTime()},
    };
    for (const char* zone : {"UTC", "Europe/Berlin", "America/New_York", "Asia/Tokyo"}) {
        const TimeZone timeZone(zone);
        for (const Row& row : rows) {
            const QDateTime read = core::utcDateTimeFromString(row.text, row.format);
            EXPECT_EQ(read.isValid(), row.expected.isValid()) << zone << ": " << row.text;
            if (!row.expected.isValid()) continue;
            EXPECT_EQ(read, row.expected) << zone << ": " << row.text;
            EXPECT_EQ(read.timeSpec(), Qt::UTC) << zone << ": " << row.text;
        }
    }
}
