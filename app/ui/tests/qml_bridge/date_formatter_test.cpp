// The date and time picked out of pasted text and written in the panel's
// formats.

#include "qml_bridge/date_formatter.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

// Each row sets the two output formats, passes a text through format and compares the date and
// time that come back. Date and time are found separately, so a text may yield one without the
// other. The input may be written year first or day first whatever the output format is:
// 14/03/2021 with yyyy-MM-dd becomes 2021-03-14.
TEST(DateFormatter, DateAndTimeFromPastedText) {
    struct Row {
        QString text;
        QString dateFormat;
        QString timeFormat;
        QString date;
        QString time;
    } rows[] = {
        {"Start: 2021.03.14 09:26:53 UTC", "yyyy.MM.dd", "hh:mm:ss", "2021.03.14", "09:26:53"},
        {"14/03/2021", "yyyy-MM-dd", "hh:mm", "2021-03-14", ""},
        {"2021/03/14 23:59:59", "dd.MM.yyyy", "hh:mm", "14.03.2021", "23:59"},
        {"14.03.2021", "yyyy.MM.dd", "hh:mm:ss", "2021.03.14", ""},
        {"14 Mar 2021 at 09:26:53", "yyyy.MM.dd", "hh:mm:ss", "2021.03.14", "09:26:53"},
        {"14 Mar. 2021", "yyyy.MM.dd", "hh:mm:ss", "", ""},  // matches, does not parse
        {"2021.13.45 14/03/2021", "yyyy.MM.dd", "hh:mm:ss", "", ""},  // the first match decides
        {"25:61:00", "yyyy.MM.dd", "hh:mm:ss", "", ""},
        {"Start: 2021.03.14 09:26:53 UTC", "", "", "", ""},
        {"no date here", "yyyy.MM.dd", "hh:mm:ss", "", ""},
    };
    // One formatter serves all rows and keeps its formats between calls, so both have to be set
    // before each format call.
    core::DateFormatter formatter;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        formatter.setDateFormat(row.dateFormat);
        formatter.setTimeFormat(row.timeFormat);
        const QVariantMap result = formatter.format(row.text);
        // Both keys are there even when nothing was found, so a reader can take them without a
        // check. A QVariantMap is sorted by key, which fixes the order compared here.
        EXPECT_EQ(result.keys(), QStringList({"date", "time"}));
        EXPECT_EQ(result.value("date").toString(), row.date);
        // Parts missing from the format are cut, not rounded: 23:59:59 with hh:mm gives 23:59.
        EXPECT_EQ(result.value("time").toString(), row.time);
    }
}

TEST(DateFormatter, SettersNotifyEveryWrite) {
    core::DateFormatter formatter;
    QSignalSpy dateSpy(&formatter, &core::DateFormatter::dateFormatChanged);
    QSignalSpy timeSpy(&formatter, &core::DateFormatter::timeFormatChanged);
    formatter.setDateFormat("yyyy.MM.dd");
    // The same value again still emits, so two writes give two signals. A handler that writes the
    // format back would therefore trigger itself.
    formatter.setDateFormat("yyyy.MM.dd");
    formatter.setTimeFormat("");
    EXPECT_EQ(dateSpy.count(), 2);
    EXPECT_EQ(timeSpy.count(), 1);
    EXPECT_EQ(formatter.dateFormat(), "yyyy.MM.dd");
}
