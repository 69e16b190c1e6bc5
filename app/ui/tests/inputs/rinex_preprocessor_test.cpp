// The RINEX header preprocessor on the UofC rover file and on copies of it
// edited here: antenna and receiver against an antenna calibration file,
// position against GeographicLib's CartConvert, time span against the
// file's own lines, and the order of its signals.

#include "desktop_test_support.h"
#include "inputs/rinex_preprocessor.h"
#include "test_data.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using core::AntennaInfo;
using core::RinexPreprocessor;
using desktop_testing::GlobalPoolBlocker;
using desktop_testing::LogRecorder;
using desktop_testing::Triple;
using vexal::testing::TempDir;

namespace {

constexpr const char* kRover = "relative/uofc_2007-324_nw1-nw2_1Hz/nw2_3240.07o";
constexpr const char* kAntex = "precise/antex/igs05_1627_I05.ATX";

QString q(const std::string& text) { return QString::fromStdString(text); }

// Line ends are dropped, and a final "\n" gives no extra empty element, so joinLines() rebuilds a
// file that ends in a newline.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string joinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// A RINEX header line holds its data in columns 0-59 and its label from column 60. The size test
// keeps compare() from throwing on shorter lines. The match is by prefix, so blanks after the
// label don't matter.
bool hasLabel(const std::string& line, const std::string& label) {
    return line.size() >= 60 && line.compare(60, label.size(), label) == 0;
}

// Without the label this records a test failure and returns the line count, so the loops that use
// it as their bound still end inside the vector.
std::size_t headerEnd(const std::vector<std::string>& lines) {
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (hasLabel(lines[i], "END OF HEADER")) return i;
    ADD_FAILURE() << "no END OF HEADER";
    return lines.size();
}

// Replaces `width` columns from `start` of the header line labelled `label`.
void setField(std::vector<std::string>& lines, const std::string& label, std::size_t start, std::size_t width,
              const std::string& value) {
    for (std::size_t i = 0; i < headerEnd(lines); ++i) {
        if (!hasLabel(lines[i], label)) continue;
        // The value is padded with blanks, or cut, to exactly `width` characters, so the columns
        // behind it and the label at column 60 stay in place: "VEXAL NEMRA TX7" (15 characters)
        // gets 5 blanks in a field of 20.
        std::string padded = value;
        padded.resize(width, ' ');
        lines[i].replace(start, width, padded);
        return;
    }
    ADD_FAILURE() << "no header line " << label;
}

void removeLine(std::vector<std::string>& lines, const std::string& label) {
    const std::size_t end = headerEnd(lines);
    for (std::size_t i = 0; i < end; ++i)
        if (hasLabel(lines[i], label)) {
            // Erasing shifts all later lines up by one. Indexes taken before, such as those of
            // epochLines(), no longer fit this copy, so edits by index must come first.
            lines.erase(lines.begin() + static_cast<long>(i));
            return;
        }
    ADD_FAILURE() << "no header line " << label;
}

// RINEX 2 epoch line: " yy mm dd hh mi ss.sssssss  f nn".
const std::regex kEpochLine(R"(^ (\d\d) ([ \d]\d) ([ \d]\d) ([ \d]\d) ([ \d]\d) ([ \d]\d\.\d{7})  [0-6][ \d]{2}\d)");

// Milliseconds since 1970 of an epoch line (years 80-99 are 19xx).
qint64 epochLineTime(const std::smatch& m) {
    // 07 becomes 2007 and 80 becomes 1980. The blank that may pad a one-digit field, as in " 7",
    // is skipped by std::stoi.
    const int year = std::stoi(m[1]) + (std::stoi(m[1]) < 80 ? 2000 : 1900);
    const QDate date(year, std::stoi(m[2]), std::stoi(m[3]));
    const double seconds = std::stod(m[6]);
    const QDateTime start(date, QTime(std::stoi(m[4]), std::stoi(m[5])), Qt::UTC);
    // The start holds whole minutes; the seconds are added as milliseconds. The 0.5 rounds to the
    // nearest one before the cast cuts: 59.2 s gives 59200.5 and then 59200, even if the product
    // falls just below 59200.
    return start.toMSecsSinceEpoch() + static_cast<qint64>(seconds * 1000.0 + 0.5);
}

// Indexes of the epoch lines after the header.
std::vector<std::size_t> epochLines(const std::vector<std::string>& lines) {
    std::vector<std::size_t> found;
    // Starts behind the header's last line. The indexes count from the top of the file, header
    // included, so they can address `lines` and unshortened copies of it directly.
    for (std::size_t i = headerEnd(lines) + 1; i < lines.size(); ++i)
        if (std::regex_search(lines[i], kEpochLine)) found.push_back(i);
    return found;
}

qint64 timeOfLine(const std::string& line) {
    std::smatch m;
    EXPECT_TRUE(std::regex_search(line, m, kEpochLine)) << line;
    return epochLineTime(m);
}

// "  2007    11    20    18    49    2.0000000     GPS         TIME OF FIRST OBS".
qint64 headerTime(const std::vector<std::string>& lines, const std::string& label) {
    // Takes the first line with the label. The time system behind the seconds is not read; the
    // time is put on the UTC scale as it stands, with no leap seconds applied, just as
    // epochLineTime() does, so the two can be compared.
    for (const std::string& line : lines) {
        if (!hasLabel(line, label)) continue;
        int year, month, day, hour, minute;
        double seconds;
        EXPECT_EQ(std::sscanf(line.c_str(), "%d %d %d %d %d %lf", &year, &month, &day, &hour, &minute, &seconds), 6);
        return QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::UTC).toMSecsSinceEpoch() +
               static_cast<qint64>(seconds * 1000.0 + 0.5);
    }
    ADD_FAILURE() << "no " << label;
    return 0;
}

// Five fields of 6 columns, one of 13, 5 blanks and "GPS" make 51 characters, which fit the
// buffer; setField() pads them to the 60 columns before the label. The date is the one the
// expected times of EditedHeaders use.
std::string headerTimeLine(int hour, int minute, double seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "%6d%6d%6d%6d%6d%13.7f     GPS", 2007, 11, 20, hour, minute, seconds);
    return text;
}

// Gives exactly 26 characters: 3 for the year, 4 times 3 up to the minute and 11 for the seconds.
// twoEpochs() overwrites that many columns, so the epoch flag and satellite count behind them
// survive.
std::string epochTime(int hour, int minute, double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, " %02d %2d %2d %2d %2d%11.7f", 7, 11, 20, hour, minute, seconds);
    return text;
}

QDateTime utc(qint64 milliseconds) { return QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::UTC); }

// A copy of the ANTEX record of `type` (20 columns) from `antex`, renamed.
std::string antexRecord(const std::string& antex, const std::string& type, const std::string& newType) {
    const std::vector<std::string> lines = splitLines(vexal::testing::read_file(antex));
    std::vector<std::string> record;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!hasLabel(lines[i], "START OF ANTENNA")) continue;
        // The type stands at the start of the line after START OF ANTENNA. The comparison covers
        // just the length of `type`, so "TRMR8_GNSS" without a radome takes the first record of
        // that antenna, whatever its radome.
        if (i + 1 >= lines.size() || lines[i + 1].compare(0, type.size(), type) != 0) continue;
        for (std::size_t j = i; j < lines.size(); ++j) {
            record.push_back(lines[j]);
            if (hasLabel(lines[j], "END OF ANTENNA")) break;
        }
        break;
    }
    EXPECT_FALSE(record.empty()) << type;
    // Overwrites as many columns as the new name has. With a full 20-character name, antenna and
    // radome are both replaced and the rest of the line keeps its columns.
    if (record.size() > 1) record[1].replace(0, newType.size(), newType);
    // A record alone is no ANTEX file, so a minimal header is put in front of it.
    return "     1.3            M                                       ANTEX VERSION / SYST\n"
           "A                                                           PCV TYPE / REFANT\n"
           "                                                            END OF HEADER\n" +
           joinLines(record);
}

// Waits for the preprocessor's finished().
bool scan(RinexPreprocessor& preprocessor, const std::string& path) {
    // QSignalSpy::wait() counts signals that arrive while it runs the event loop. A finished()
    // sent from inside setFile(), as for an empty path, would come too early and end in a timeout,
    // so this helper suits paths that are really scanned.
    QSignalSpy finished(&preprocessor, &RinexPreprocessor::finished);
    preprocessor.setFile(q(path));
    return finished.wait(20000);
}

}  // namespace

// Scans the recorded file and a copy without its two time lines. Both must give the same antenna,
// marker and position; the time span comes from the header in the first and from the first and
// last epoch lines in the second.
TEST(RinexPreprocessor, UofcRoverHeader) {
    VEXAL_DATA_FILE(rover, kRover);
    VEXAL_DATA_FILE(antex, kAntex);
    const std::vector<std::string> lines = splitLines(vexal::testing::read_file(rover));
    const std::vector<std::size_t> epochs = epochLines(lines);
    ASSERT_FALSE(epochs.empty());
    TempDir dir;
    std::vector<std::string> withoutTimes = lines;
    removeLine(withoutTimes, "TIME OF FIRST OBS");
    removeLine(withoutTimes, "TIME OF LAST OBS");
    desktop_testing::writeFile(dir.file("no_times.07o"), joinLines(withoutTimes));

    // The header's earth-centred metres turned into latitude, longitude and height by an
    // independent tool. The checks below round the angles to 9 decimals and the height to 4 before
    // comparing.
    const Triple truth = desktop_testing::cartConvert({"-r", "-p", "9"}, {-1641898.5883, -3664873.9158, 4939970.8360});
    struct Row {
        std::string name;
        std::string path;
        qint64 first, last;
    } rows[] = {
        {"as recorded", rover, headerTime(lines, "TIME OF FIRST OBS"), headerTime(lines, "TIME OF LAST OBS")},
        {"header without times", dir.file("no_times.07o"), timeOfLine(lines[epochs.front()]),
         timeOfLine(lines[epochs.back()])},
    };
    // One object serves both rows. That works because their paths differ: setting the same path
    // again starts no scan, and scan() would time out.
    RinexPreprocessor preprocessor(q(antex));
    ASSERT_FALSE(preprocessor.supportedAntennaTypes().isEmpty());
    // The choice offered for an antenna the file does not know: its
    // receiver antennas, sorted, each once, no satellite antenna.
    const QStringList choice = preprocessor.antennaTypes();
    EXPECT_EQ(preprocessor.antexFile(), q(antex));
    EXPECT_TRUE(choice.contains("TRMR8_GNSS      NONE"));
    EXPECT_TRUE(choice.contains("TRM29659.00     SCIT"));
    EXPECT_FALSE(choice.contains("BLOCK IIA           "));
    // Built from the object's own full list, so the equality also proves that the choice leaves
    // out no supported type. The size check below keeps two short or empty lists from passing as
    // equal.
    QStringList sortedOnce = preprocessor.supportedAntennaTypes();
    sortedOnce.sort();
    sortedOnce.removeDuplicates();
    EXPECT_EQ(choice, sortedOnce);
    EXPECT_GT(choice.size(), 100);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LogRecorder logs;
        ASSERT_TRUE(scan(preprocessor, row.path));
        EXPECT_EQ(preprocessor.antennaParams().type(), "TRM_R8_GNSS");
        EXPECT_EQ(preprocessor.shortAntennaName(), "TRM_R8_GNSS");
        EXPECT_FALSE(preprocessor.antennaIsSupported());  // ANTEX spells it TRMR8_GNSS
        EXPECT_DOUBLE_EQ(preprocessor.antennaParams().height(), 1.289);
        EXPECT_EQ(preprocessor.receiverType(), AntennaInfo::ReceiverType::Unknown);
        EXPECT_EQ(preprocessor.markerName(), "nw2");
        EXPECT_DOUBLE_EQ(preprocessor.receiverPosition().axis1(), desktop_testing::roundTo(truth[0], 9));
        EXPECT_DOUBLE_EQ(preprocessor.receiverPosition().axis2(), desktop_testing::roundTo(truth[1], 9));
        EXPECT_DOUBLE_EQ(preprocessor.receiverPosition().axis3(), desktop_testing::roundTo(truth[2], 4));
        EXPECT_EQ(preprocessor.firstObsTime(), utc(row.first));
        EXPECT_EQ(preprocessor.lastObsTime(), utc(row.last));
        // QDateTime's == compares instants whatever their time zone, so the UTC spec needs a check
        // of its own.
        EXPECT_EQ(preprocessor.firstObsTime().timeSpec(), Qt::UTC);
        EXPECT_TRUE(logs.texts(QtInfoMsg, "RinexPreprocessor").isEmpty());
        EXPECT_TRUE(logs.texts(QtWarningMsg, "RinexPreprocessor").isEmpty());
    }
}

// Each row changes one aspect of a fresh copy of the rover file and states the whole expected
// result, so a side effect on another value shows up too.
TEST(RinexPreprocessor, EditedHeaders) {
    VEXAL_DATA_FILE(rover, kRover);
    VEXAL_DATA_FILE(antex, kAntex);
    TempDir dir;
    const std::vector<std::string> lines = splitLines(vexal::testing::read_file(rover));
    const std::vector<std::size_t> epochs = epochLines(lines);
    // twoEpochs() cuts the file at the third epoch line, so there must be one.
    ASSERT_GE(epochs.size(), 3u);
    // The calibration file lists the antenna with radome ABCD, while the edited header names NONE.
    // The first row expects it to count as supported all the same, with the header's own type
    // kept.
    desktop_testing::writeFile(dir.file("tx5plus.atx"), antexRecord(antex, "TRMR8_GNSS", "VXL_NEMRA_TX5+  ABCD"));

    // Works on a copy, so `lines` and the indexes in `epochs` stay as recorded for the next row.
    auto edited = [&](const std::string& name, auto edit) {
        std::vector<std::string> copy = lines;
        edit(copy);
        desktop_testing::writeFile(dir.file(name), joinLines(copy));
        return dir.file(name);
    };
    // The first two epochs only, retimed.
    auto twoEpochs = [&](std::vector<std::string>& copy, const std::string& first, const std::string& last) {
        // Keeps the header and all lines before the third epoch line, so both remaining epochs
        // still have their observations.
        std::vector<std::string> kept(copy.begin(), copy.begin() + static_cast<long>(epochs[2]));
        kept[epochs[0]].replace(0, 26, first);
        kept[epochs[1]].replace(0, 26, last);
        copy = kept;
    };
    const QDateTime ten = utc(QDateTime(QDate(2007, 11, 20), QTime(10, 0), Qt::UTC).toMSecsSinceEpoch());
    const QDateTime eleven = ten.addSecs(3600);
    struct Row {
        std::string name;
        std::string path;
        std::string antex;
        AntennaInfo::ReceiverType receiver;
        QString antennaType;
        // The antenna type without its radome: "VXL_NEMRA_TX5+  NONE" gives "VXL_NEMRA_TX5+".
        QString shortName;
        bool supported;
        QDateTime first, last;  // invalid: not checked
        bool zeroPosition;
    } rows[] = {
        {"TX5+ with its antenna listed under another radome",
         edited("tx5plus.07o",
                [](auto& copy) {
                    setField(copy, "REC # / TYPE / VERS", 20, 20, "VEXAL NEMRA TX5+");
                    setField(copy, "ANT # / TYPE", 20, 20, "VXL_NEMRA_TX5+  NONE");
                }),
         dir.file("tx5plus.atx"), AntennaInfo::ReceiverType::NemraTx5Plus, "VXL_NEMRA_TX5+  NONE", "VXL_NEMRA_TX5+",
         true, {}, {}, false},
        {"TX7 not listed", edited("tx7.07o", [](auto& copy) { setField(copy, "REC # / TYPE / VERS", 20, 20, "VEXAL NEMRA TX7"); }),
         antex, AntennaInfo::ReceiverType::NemraTx7, "TRM_R8_GNSS", "TRM_R8_GNSS", false, {}, {}, false},
        {"another receiver name", edited("tx6.07o", [](auto& copy) { setField(copy, "REC # / TYPE / VERS", 20, 20, "VEXAL NEMRA TX6"); }),
         antex, AntennaInfo::ReceiverType::Unknown, "TRM_R8_GNSS", "TRM_R8_GNSS", false, {}, {}, false},
        {"header times off the second",
         edited("header_ms.07o",
                [](auto& copy) {
                    // The span is widened to whole seconds: the start goes down from 10:00:00.4 to
                    // 10:00:00, the end up from 10:59:59.2 to 11:00:00. Rounding to the nearest
                    // second would give 10:59:59 for the end.
                    setField(copy, "TIME OF FIRST OBS", 0, 60, headerTimeLine(10, 0, 0.4));
                    setField(copy, "TIME OF LAST OBS", 0, 60, headerTimeLine(10, 59, 59.2));
                }),
         antex, AntennaInfo::ReceiverType::Unknown, "TRM_R8_GNSS", "TRM_R8_GNSS", false, ten, eleven, false},
        {"epochs off the second",
         edited("epochs_ms.07o",
                [&](auto& copy) {
                    // Must run before the time lines are removed: it uses indexes of the unedited
                    // file, and each removed header line would shift the epochs by one.
                    twoEpochs(copy, epochTime(10, 0, 0.4), epochTime(10, 59, 59.2));
                    removeLine(copy, "TIME OF FIRST OBS");
                    removeLine(copy, "TIME OF LAST OBS");
                }),
         antex, AntennaInfo::ReceiverType::Unknown, "TRM_R8_GNSS", "TRM_R8_GNSS", false, ten, eleven, false},
        {"epochs on the second",
         edited("epochs_s.07o",
                [&](auto& copy) {
                    // Times already on the second must stay as they are, so the end is 10:59:59,
                    // one second before `eleven`.
                    twoEpochs(copy, epochTime(10, 0, 0.0), epochTime(10, 59, 59.0));
                    removeLine(copy, "TIME OF FIRST OBS");
                    removeLine(copy, "TIME OF LAST OBS");
                }),
         antex, AntennaInfo::ReceiverType::Unknown, "TRM_R8_GNSS", "TRM_R8_GNSS", false, ten, eleven.addSecs(-1), false},
        {"no approximate position", edited("nopos.07o", [](auto& copy) { removeLine(copy, "APPROX POSITION XYZ"); }),
         antex, AntennaInfo::ReceiverType::Unknown, "TRM_R8_GNSS", "TRM_R8_GNSS", false, {}, {}, true},
        {"no antenna type", edited("noant.07o", [](auto& copy) { setField(copy, "ANT # / TYPE", 20, 20, ""); }),
         antex, AntennaInfo::ReceiverType::Unknown, "", "", false, {}, {}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The calibration file is given to the constructor and differs between rows, so each row
        // needs its own object.
        RinexPreprocessor preprocessor(q(row.antex));
        LogRecorder logs;
        ASSERT_TRUE(scan(preprocessor, row.path));
        EXPECT_EQ(preprocessor.receiverType(), row.receiver);
        EXPECT_EQ(preprocessor.antennaParams().type(), row.antennaType);
        EXPECT_EQ(preprocessor.shortAntennaName(), row.shortName);
        EXPECT_EQ(preprocessor.antennaIsSupported(), row.supported);
        // Rows with {} hold invalid times and skip this check.
        if (row.first.isValid()) {
            EXPECT_EQ(preprocessor.firstObsTime(), row.first);
            EXPECT_EQ(preprocessor.lastObsTime(), row.last);
        }
        if (row.zeroPosition) EXPECT_EQ(preprocessor.receiverPosition(), core::ReceiverPosition(0, 0, 0));
        else EXPECT_NEAR(preprocessor.receiverPosition().axis1(), 51.0794, 1e-4);
        // The message is expected for a recognised receiver, even if its antenna is not listed:
        // the TX7 row wants "Found antenna type TRM_R8_GNSS" with supported false. An unknown
        // receiver must log nothing.
        const QStringList found = row.receiver == AntennaInfo::ReceiverType::Unknown
                                      ? QStringList()
                                      : QStringList{"Found antenna type " + row.antennaType};
        EXPECT_EQ(logs.texts(QtInfoMsg, "RinexPreprocessor"), found);
    }
}

TEST(RinexPreprocessor, PathChanges) {
    VEXAL_DATA_FILE(rover, kRover);
    TempDir dir;
    LogRecorder logs;
    RinexPreprocessor preprocessor(QString{});
    QSignalSpy fileChanged(&preprocessor, &RinexPreprocessor::fileChanged);
    QSignalSpy finished(&preprocessor, &RinexPreprocessor::finished);
    ASSERT_TRUE(preprocessor.supportedAntennaTypes().isEmpty());

    ASSERT_TRUE(scan(preprocessor, rover));
    // takeFirst() also empties this spy, so its counts below start at 0. The finished() of this
    // scan stays in the other spy and makes its count 1.
    EXPECT_EQ(fileChanged.takeFirst().at(0).toString(), q(rover));
    EXPECT_FALSE(preprocessor.antennaIsSupported());  // nothing is listed
    EXPECT_EQ(preprocessor.markerName(), "nw2");

    // The same path: nothing at all.
    preprocessor.setFile(q(rover));
    // Runs the event loop for a while, so that an unwanted second scan would have time to report.
    QTest::qWait(300);
    EXPECT_EQ(fileChanged.count(), 0);
    EXPECT_EQ(finished.count(), 1);

    // No path: the defaults, at once.
    preprocessor.setFile("");
    // Checked with no event loop in between, so both signals must be sent inside setFile() itself.
    EXPECT_EQ(fileChanged.count(), 1);
    EXPECT_EQ(finished.count(), 2);
    EXPECT_EQ(preprocessor.markerName(), QString());
    EXPECT_EQ(preprocessor.antennaParams(), core::AntennaParams());
    EXPECT_EQ(preprocessor.receiverPosition(), core::ReceiverPosition());
    EXPECT_FALSE(preprocessor.firstObsTime().isValid());
    EXPECT_FALSE(preprocessor.lastObsTime().isValid());

    ASSERT_TRUE(scan(preprocessor, dir.file("gone.07o")));
    EXPECT_EQ(preprocessor.markerName(), QString());
    // A missing file still ends in finished(), with an empty result. The recorder has been there
    // since the start of the test, so the single entry also shows that the earlier steps gave no
    // warning.
    EXPECT_EQ(logs.texts(QtWarningMsg, "RinexPreprocessor"), QStringList{"No such rinex file: " + q(dir.file("gone.07o"))});
}

TEST(RinexPreprocessor, ClearingDropsARunningScan) {
    VEXAL_DATA_FILE(rover, kRover);
    RinexPreprocessor preprocessor(QString{});
    QSignalSpy finished(&preprocessor, &RinexPreprocessor::finished);
    {
        // Keeps the pool busy, so the rover scan cannot finish before the path is cleared. The
        // closing brace ends this.
        GlobalPoolBlocker busy;
        preprocessor.setFile(q(rover));
        preprocessor.setFile("");
        // This one finished() belongs to the clearing.
        EXPECT_EQ(finished.count(), 1);
    }
    QThreadPool::globalInstance()->waitForDone(20000);
    // waitForDone() runs no event loop, so a result queued for this thread would be delivered
    // here. A stale one would show as a second finished() or as the marker name "nw2".
    QTest::qWait(300);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(preprocessor.markerName(), QString());
}
