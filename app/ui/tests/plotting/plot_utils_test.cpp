// The plot utilities: names, ranges and cursor texts in both directions. The
// same cases run again with TZ=UTC and TZ=Europe/Berlin (see CMakeLists.txt):
// the plot window's GPST and UTC readings must never move with the
// computer's zone, not even inside a daylight-saving gap.

#include "plotting/plot_utils.h"

#include "test_data.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <utility>

using plotting::PlotParams;
using plotting::PlotUtils;
using plotting::TimeRange;
using PlotType = plotting::PlotParams::PlotType;

namespace {

// Every expected reading is built with Qt::UTC, including those labelled GPST: the label travels
// separately as text and no offset is applied. In local time some of these readings would not
// exist or would be ambiguous.
QDateTime utc(int year, int month, int day, int hour, int minute, int second) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC);
}

// Accepts invalid ends and an empty label as they are, which the tables below use for incomplete
// ranges.
TimeRange range(const QDateTime& start, const QDateTime& end, const QString& format) {
    TimeRange r;
    r.start = start;
    r.end = end;
    r.format = format;
    return r;
}

// The texts contain a degree sign, which is not ASCII, so the decoding is spelled out here.
QString degrees(const char* text) { return QString::fromUtf8(text); }

}  // namespace

TEST(PlotUtils, PlotTypesByDisplayName) {
    const PlotUtils utils;
    // The lookup needs the exact display name: a different case, an empty text or any other name
    // gives Unknown instead of an error.
    const std::pair<QString, PlotType> rows[] = {
        {"Ground track", PlotType::GroundTrack},
        {"Position", PlotType::Position},
        {"Acceleration", PlotType::Accel},
        {"Residuals", PlotType::Residuals},
        {"Satellite Visibility", PlotType::Observation},
        {"DOP/Number of satellites", PlotType::DOPNSat},
        {"SNR/Multipath/Elevation", PlotType::SnrMpEl},
        {"ground track", PlotType::Unknown},
        {"", PlotType::Unknown},
        {"Gnd Trk", PlotType::Unknown},  // the plot window's own name is no display name
    };
    for (const auto& row : rows) EXPECT_EQ(utils.plotTypeAsEnum(row.first), row.second) << row.first.toStdString();
    // A type without a display name gives an empty string. The list conversion tested further down
    // leaves such a type out instead of showing a blank entry.
    EXPECT_TRUE(plotting::plotTypeDisplayName(PlotType::MPSkyplot).isEmpty());
    EXPECT_TRUE(plotting::plotTypeDisplayName(PlotType::Unknown).isEmpty());
    EXPECT_EQ(plotting::plotTypeDisplayName(PlotType::SnrMp), "SNR/Multipath");
}

TEST(PlotUtils, TimeRangeTexts) {
    const PlotUtils utils;
    const QDateTime start = utc(2021, 6, 1, 10, 0, 0);
    // The end repeats only what differs from the start: the time alone on the same day, day and
    // month within the same year, and the full date in another year. An empty label drops the
    // parentheses too, and one invalid end empties the whole text.
    const struct {
        TimeRange range;
        QString text;
    } rows[] = {
        {range(start, utc(2021, 6, 1, 11, 30, 0), "GPST"), "01 Jun 2021 10:00:00-11:30:00(GPST)"},
        {range(start, utc(2021, 6, 2, 1, 0, 0), "GPST"), "01 Jun 2021 10:00:00-02 Jun 01:00:00(GPST)"},
        {range(start, utc(2022, 1, 1, 0, 30, 0), "GPST"), "01 Jun 2021 10:00:00-01 Jan 2022 00:30:00(GPST)"},
        {range(start, utc(2021, 6, 1, 11, 30, 0), ""), "01 Jun 2021 10:00:00-11:30:00"},
        {range(start, QDateTime(), "GPST"), ""},
        {range(QDateTime(), start, "UTC"), ""},
        // Inside the hour that Berlin skips on 28 March 2021.
        {range(utc(2021, 3, 28, 2, 0, 0), utc(2021, 3, 28, 2, 59, 59), "GPST"), "28 Mar 2021 02:00:00-02:59:59(GPST)"},
    };
    for (const auto& row : rows) EXPECT_EQ(utils.timeRangeToString(row.range), row.text);
}

TEST(PlotUtils, CursorTexts) {
    const PlotUtils utils;
    plotting::Position position;
    position.latitude = 45.5;
    // The sign turns into the letter: -122.25 is written as 122.25 with W. Coordinates have eight
    // decimals, and an unset altitude leaves no trailing part.
    position.longitude = -122.25;
    // A hemisphere letter or a sign, never both.
    EXPECT_EQ(utils.cursorDataToString(QVariant::fromValue(position)), degrees("45.50000000°N 122.25000000°W"));
    // The altitude is a QVariant, so it can be missing. The number is rounded for display, here
    // from 12.34567 to 12.3457.
    position.altitude = 12.34567;
    EXPECT_EQ(utils.cursorDataToString(QVariant::fromValue(position)),
              degrees("45.50000000°N 122.25000000°W 12.3457m"));
    position.latitude = -12.5;
    position.longitude = 139.0;
    // An altitude that is no number is left out like a missing one, and the coordinates are still
    // shown.
    position.altitude = QStringLiteral("high");
    EXPECT_EQ(utils.cursorDataToString(QVariant::fromValue(position)), degrees("12.50000000°S 139.00000000°E"));
    // What is shown reads back as the same position.
    const std::optional<plotting::Position> back = plotting::parsePosition(degrees("12.50000000°S 122.25000000°W"));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->latitude, -12.5);
    EXPECT_EQ(back->longitude, -122.25);

    // The label is added to any valid date-time, since the value itself carries none.
    EXPECT_EQ(utils.cursorDataToString(utc(2021, 6, 1, 10, 0, 5)), "01 Jun 2021 10:00:05 (GPST)");
    // An invalid time, an empty variant, a number and a text that is no time all give an empty
    // string, so callers need no check of their own beforehand.
    EXPECT_EQ(utils.cursorDataToString(QDateTime()), "");
    EXPECT_EQ(utils.cursorDataToString(QVariant()), "");
    EXPECT_EQ(utils.cursorDataToString(42), "");
    EXPECT_EQ(utils.cursorDataToString(QStringLiteral("not a time")), "");

    // A reading of the cursor text, shown again: the same clock reading.
    const QDateTime inGap = plotting::parseGpstDateTime("2021/03/28 02:30:00 GPST");
    EXPECT_EQ(utils.cursorDataToString(inGap), "28 Mar 2021 02:30:00 (GPST)");
}

TEST(PlotUtils, ListsInDisplayNames) {
    // Only whole systems have display names. The single satellite G01 is left out, and the order
    // of the rest is kept.
    EXPECT_EQ(plotting::toDisplaySatellites({"ALL", "G", "G01", "R"}), (QStringList{"All satellites", "GPS", "GLONASS"}));
    // "I" has no display name here and is dropped, so the result can be shorter than the input and
    // its indices need not match.
    EXPECT_EQ(plotting::toDisplaySatellites({"E", "J", "C", "S", "I"}),
              (QStringList{"Galileo", "QZSS", "BeiDou", "SBAS"}));
    // Here nothing is dropped or merged: "ALL" is replaced wherever it stands, even twice, and
    // other entries pass through unchanged.
    EXPECT_EQ(plotting::toDisplayObservationTypes({"ALL", "L1", "L2", "ALL"}),
              (QStringList{"All frequency", "L1", "L2", "All frequency"}));
    // "Residuals" is accepted by plotTypeAsEnum as a display name, yet it is left out when it
    // comes as one of the window's names. The two directions are not exact inverses.
    EXPECT_EQ(plotting::toDisplayPlotTypes({"Gnd Trk", "Residuals", "Skyplot"}), (QStringList{"Ground track", "Skyplot"}));
    // "MP-Skyplot" is dropped for want of a display name, and "gnd trk" because the window's names
    // are matched with their case.
    EXPECT_EQ(plotting::toDisplayPlotTypes({"Sat Vis", "NSat", "DOP/NSat", "Accel", "MP-Skyplot", "gnd trk"}),
              (QStringList{"Satellite Visibility", "Number of satellites", "DOP/Number of satellites", "Acceleration"}));
    EXPECT_TRUE(plotting::toDisplayPlotTypes({}).isEmpty());
}

TEST(PlotUtils, QualityFlagsToSolutionStatus) {
    // The same pairs that the bridge test expects from setQualityFlag. Flag 3 means status 5, and
    // unknown flags, including negative ones, fall back to 0.
    const std::pair<int, int> rows[] = {{0, 0}, {1, 1}, {2, 2}, {3, 5}, {7, 0}, {-1, 0}};
    for (const auto& row : rows) EXPECT_EQ(plotting::qualityFlagToSolutionStatus(row.first), row.second) << row.first;
}

TEST(PlotUtils, TimeRangesFromStatusTexts) {
    // An end without a year borrows it from the start, so "06/01 11:30:00" after a 2021 start is
    // in 2021. If the start has no year or is no real date, like 30 February, nothing can be
    // borrowed and both ends are invalid. The label is read on its own and survives that.
    const struct {
        QString text;
        QDateTime start, end;
        QString format;
    } rows[] = {
        {"[1]2021/06/01 10:00:00-06/01 11:30:00 GPST : N=5400 B=12.3km", utc(2021, 6, 1, 10, 0, 0),
         utc(2021, 6, 1, 11, 30, 0), "GPST"},
        {"2020/12/31 23:00:00-2021/01/01 01:00:00 UTC", utc(2020, 12, 31, 23, 0, 0), utc(2021, 1, 1, 1, 0, 0), "UTC"},
        {"2021/03/28 02:30:00-03/28 02:45:00 GPST", utc(2021, 3, 28, 2, 30, 0), utc(2021, 3, 28, 2, 45, 0), "GPST"},
        {"06/01 10:00:00-06/01 11:00:00", QDateTime(), QDateTime(), ""},  // no year anywhere
        {"2021/06/01 10:00:00 only", utc(2021, 6, 1, 10, 0, 0), QDateTime(), ""},
        {"2021/02/30 10:00:00-03/01 10:00:00 GPST", QDateTime(), QDateTime(), "GPST"},
        {"", QDateTime(), QDateTime(), ""},
    };
    for (const auto& row : rows) {
        const TimeRange parsed = plotting::parseTimeRange(row.text);
        EXPECT_EQ(parsed.start, row.start) << row.text.toStdString();
        EXPECT_EQ(parsed.end, row.end) << row.text.toStdString();
        EXPECT_EQ(parsed.format, row.format) << row.text.toStdString();
        if (parsed.start.isValid()) {
            // QDateTime equality compares instants, so under TZ=UTC a local time would pass the
            // checks above. The spec is therefore checked as well, for valid values only.
            EXPECT_EQ(parsed.start.timeSpec(), Qt::UTC);
        }
    }
    const TimeRange gap = plotting::parseTimeRange("2021/03/28 02:30:00-03/28 02:45:00 GPST");
    EXPECT_EQ(PlotUtils().timeRangeToString(gap), "28 Mar 2021 02:30:00-02:45:00(GPST)");

    // A date whose time cannot be read counts as midnight. The second argument is an invalid
    // reference, so the year has to come from the text itself.
    EXPECT_EQ(plotting::parseDateTimeText("2021/06/01 no time", QDateTime()), utc(2021, 6, 1, 0, 0, 0));
    EXPECT_FALSE(plotting::parseTimeOfDay("25:00:00").isValid());
    // GPST wins when both labels occur, even if UTC comes first. The next check shows that case
    // matters.
    EXPECT_EQ(plotting::timeSystemOf("UTC and GPST"), "GPST");
    EXPECT_EQ(plotting::timeSystemOf("gpst"), "");
}

// The observations a solution was computed from, from its header as the
// engine writes it; files without both lines give none.
TEST(PlotUtils, ObservationSpanOfASolutionHeader) {
    vexal::testing::TempDir dir;
    const auto write = [&dir](const std::string& name, const std::string& text) {
        // The stream is a temporary that closes at the end of this statement, so the text is on
        // disk before the path is returned.
        std::ofstream(dir.file(name)) << text;
        return QString::fromStdString(dir.file(name));
    };
    // A complete header with both observation lines. The tenths of a second and the week in
    // parentheses surround the parts that are read and must not disturb them.
    const std::string header = "% program   : DARAVO ver.1.0\n% inp file  : /d/KREF0200.08o\n"
                               "% obs start : 2008/01/20 20:10:20.0 GPST (week1463 72620.0s)\n"
                               "% obs end   : 2008/01/20 21:26:55.0 GPST (week1463 77215.0s)\n"
                               "% ref pos   : 51.079413351 -114.132864417 1115.2532\n%\n";
    // The one epoch in the body is at 20:10:50, while the span must start at 20:10:20. This proves
    // that the span comes from the header and not from the solution's epochs.
    const std::optional<TimeRange> span =
        plotting::observationSpanOf(write("static.pos", header + "2008/01/20 20:10:50.000 51.094 -114.133 1110.1 1 9\n"));
    ASSERT_TRUE(span);
    EXPECT_EQ(span->start, utc(2008, 1, 20, 20, 10, 20));
    EXPECT_EQ(span->end, utc(2008, 1, 20, 21, 26, 55));
    EXPECT_EQ(span->format, "GPST");
    // The same moments in UTC, 14 s behind GPST in 2008. The clock reading is kept as written, and
    // only the label tells the two apart.
    const std::string utcHeader = "% obs start : 2008/01/20 20:10:06.0 UTC  (week1463 72620.0s)\n"
                                  "% obs end   : 2008/01/20 21:26:41.0 UTC  (week1463 77215.0s)\n";
    EXPECT_EQ(plotting::observationSpanOf(write("utc.pos", utcHeader))->format, "UTC");
    // The header is cut just before "% obs end", which leaves a start without an end. Half a span
    // counts as none.
    EXPECT_FALSE(plotting::observationSpanOf(write("start.pos", header.substr(0, header.find("% obs end")))));
    EXPECT_FALSE(plotting::observationSpanOf(write("track.nmea", "$GPGGA,201050.00,5105.6,N,11407.9,W,4,09*5C\n")));
    // A file that cannot be opened gives an empty optional, the same answer as a file without the
    // lines.
    EXPECT_FALSE(plotting::observationSpanOf(QString::fromStdString(dir.file("missing.pos"))));
}

TEST(PlotUtils, BaselineAndQualitiesFromStatusTexts) {
    // The value after "B=" is returned as text with its unit, so a range such as 1.2-3.4km and a
    // length in metres both pass unchanged. Without a "B=" value the result is empty.
    const std::pair<QString, QString> baselines[] = {
        {"N=10 B=12.345km Q=1", "12.345km"},
        {"B=1.2-3.4km", "1.2-3.4km"},
        {"B=7km", "7km"},
        {"N=1 B=2.9687m Q=1", "2.9687m"},
        {"N=1 Q=1", ""},
        {"no baseline", ""},
    };
    for (const auto& row : baselines) EXPECT_EQ(plotting::parseBaselineLength(row.first), row.second);

    const QMap<int, plotting::SolutionQuality> qualities =
        plotting::parseSolutionQualities("Q=1:100(90.9%) 2:10(9.1%) 4:3(1.0%)");
    // Status 4 has no flag and is skipped. QMap sorts its keys, so this comparison does not depend
    // on the order in the text.
    EXPECT_EQ(qualities.keys(), (QList<int>{1, 2}));
    EXPECT_DOUBLE_EQ(qualities[1].percentage, 90.9);
    EXPECT_EQ(qualities[1].number, 100);
    EXPECT_DOUBLE_EQ(qualities[2].percentage, 9.1);
    EXPECT_EQ(qualities[2].number, 10);

    // The keys are flags and not the statuses in the text: status 5 is stored under 3, the reverse
    // of qualityFlagToSolutionStatus.
    const auto single = plotting::parseSolutionQualities("5:7(3%) 5:8(4.5%) 1:99999999999(1%)");
    EXPECT_EQ(single.keys(), (QList<int>{1, 3}));
    EXPECT_EQ(single[3].number, 8);  // the later group wins
    EXPECT_DOUBLE_EQ(single[3].percentage, 4.5);
    // 99999999999 is above 2147483647, the largest 32-bit int. The group is kept with number 0 and
    // is not dropped.
    EXPECT_EQ(single[1].number, 0);  // beyond an int
    EXPECT_TRUE(plotting::parseSolutionQualities("").isEmpty());
}

TEST(PlotUtils, PositionsFromCursorTexts) {
    // Two coordinates are required, each a number with a degree sign. A third part is the
    // altitude: "100.5m" gives 100.5 and an unreadable word gives 0.0. With a fourth part the
    // altitude stays unset, though the position is still valid. Extra spaces do not count as
    // parts.
    const struct {
        QString text;
        std::optional<std::pair<double, double>> position;
        QVariant altitude;
    } rows[] = {
        {degrees("12.5°S 0.25°W"), std::make_pair(-12.5, -0.25), QVariant()},
        {degrees("12.5°N 30°E 100.5m"), std::make_pair(12.5, 30.0), QVariant(100.5)},
        {degrees("  12.5°N   30°E  "), std::make_pair(12.5, 30.0), QVariant()},
        {degrees("12.5°N 30°E high"), std::make_pair(12.5, 30.0), QVariant(0.0)},
        {degrees("12.5°N 30°E 1m 2m"), std::make_pair(12.5, 30.0), QVariant()},
        {degrees("12.5°n 30°e"), std::make_pair(-12.5, -30.0), QVariant()},
        {"E:1.2 m N:3.4 m", std::nullopt, QVariant()},
        {degrees("12.5°N"), std::nullopt, QVariant()},
        {degrees("x°N 30°E"), std::nullopt, QVariant()},
        {degrees("12.5°N°E 30°E"), std::nullopt, QVariant()},
        {"", std::nullopt, QVariant()},
    };
    for (const auto& row : rows) {
        const std::optional<plotting::Position> parsed = plotting::parsePosition(row.text);
        // An ASSERT, because the lines below dereference both optionals. A mismatch must end the
        // test before that happens.
        ASSERT_EQ(parsed.has_value(), row.position.has_value()) << row.text.toStdString();
        if (!parsed) continue;
        EXPECT_EQ(parsed->latitude, row.position->first) << row.text.toStdString();
        EXPECT_EQ(parsed->longitude, row.position->second) << row.text.toStdString();
        EXPECT_EQ(parsed->altitude, row.altitude) << row.text.toStdString();
    }
    // The second argument is the letter for the positive direction, and the text after the degree
    // sign must equal it exactly. "NE" is not "N", so the value turns negative, just as the
    // lower-case letters do in the table.
    EXPECT_EQ(plotting::parseCoordinate(degrees("12.5°NE"), "N"), -12.5);
    // Exponents are accepted, while a decimal comma is not, whatever the user writes at home.
    EXPECT_EQ(plotting::toOptionalDouble("1e3"), 1000.0);
    EXPECT_FALSE(plotting::toOptionalDouble("1,5"));
}

TEST(PlotUtils, GpstCursorTimes) {
    // The whole text has to match: another label, a lower-case label, an impossible date or
    // anything after the label gives an invalid time. In the repeated hour a local 02:30 would
    // name two instants, whereas in UTC it names one.
    const std::pair<QString, QDateTime> rows[] = {
        {"2021/06/01 10:00:05 GPST", utc(2021, 6, 1, 10, 0, 5)},
        {"2021/03/28 02:30:00 GPST", utc(2021, 3, 28, 2, 30, 0)},  // in Berlin's skipped hour
        {"2021/10/31 02:30:00 GPST", utc(2021, 10, 31, 2, 30, 0)},  // in Berlin's repeated hour
        {"2021/06/01 10:00:05 UTC", QDateTime()},
        {"2021/06/01 10:00:05 gpst", QDateTime()},
        {"2021/02/30 10:00:05 GPST", QDateTime()},
        {"2021/06/01 10:00:05 GPST extra", QDateTime()},
        {"", QDateTime()},
    };
    for (const auto& row : rows) {
        const QDateTime parsed = plotting::parseGpstDateTime(row.first);
        EXPECT_EQ(parsed, row.second) << row.first.toStdString();
        if (parsed.isValid()) {
            EXPECT_EQ(parsed.timeSpec(), Qt::UTC);
            EXPECT_EQ(parsed.time(), row.second.time());  // the clock reading itself
        }
    }
}
