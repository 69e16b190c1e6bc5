// The points of a points CSV: all and valid points counted, and files that
// the stop-and-go job could not average explained (naming the columns, or
// the point and the expected time form) and not usable.
#include "inputs/csv_preprocessor.h"
#include "preprocessor_inputs.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include <string>

using desktop_testing::LogRecorder;
using desktop_testing::writeFile;
using inputs_testing::q;
using vexal::testing::TempDir;

namespace {

// Runs CsvPreprocessor over small tables, each with one defect at most, and compares the counts,
// the logged warning and the text meant for the user. Rows are built by csvRow to fit this header
// of 17 columns, so a defect comes from the test row and not from the helper. Setting a file
// starts a check whose outcome arrives later through csvInfoUpdated, which is why each step waits
// on a signal spy before it reads the getters.
const std::string kCsvHeader =
    "Name,Code,Easting,Northing,Elevation,Latitude,Longitude,Ellipsoidal height,Solution status,"
    "Easting RMS,Northing RMS,Elevation RMS,Lateral RMS,Antenna height,Antenna height units,"
    "Averaging start,Averaging end\n";

// Gives one row of 17 cells in the header's order. An empty latitude keeps the number of cells, so
// the row still counts as a point but not as a valid one. The default window lasts ten seconds.
std::string csvRow(const std::string& latitude, const std::string& name = "P",
                   const std::string& start = "2021-06-01 12:00:00 UTC+00:00",
                   const std::string& end = "2021-06-01 12:00:10 UTC+00:00") {
    return name + ",pt,,,," + latitude + ",37.5,150.25,FIX,,,,,1.8,m," + start + "," + end + "\n";
}

}  // namespace

// Counts and usability are separate results: a bad time in point 2 still leaves 2 points, both
// valid, yet the file is not usable. A broken table or a missing column gives zeros instead, even
// when good rows come first.
TEST(CsvPreprocessor, CountsPointsAndExplainsFilesThatCannotBeAveraged) {
    TempDir dir;
    std::string tenRows = kCsvHeader;
    // The fifth row has no latitude, hence 10 points in all and 9 valid.
    for (int i = 0; i < 10; ++i) tenRows += csvRow(i == 4 ? "" : "55.5");
    std::string noAntennaHeight = kCsvHeader;
    // The 15 characters are the column's name and its comma; the comma keeps the search from
    // stopping at the units column. The rows below have 16 cells to match, so the refusal is about
    // the missing column and not about the table's shape.
    noAntennaHeight.replace(noAntennaHeight.find("Antenna height,"), 15, "");
    for (int i = 0; i < 3; ++i) noAntennaHeight += "P,pt,,,,55.5,37.5,150.25,FIX,,,,,m,2021-06-01,2021-06-01\n";
    // This header has no latitude column, so its single point counts in the total but not as
    // valid.
    const std::string startEnd = "Antenna height,Averaging start,Averaging end\n";
    const QString expectedForm = "Expected YYYY-MM-DD hh:mm:ss UTC+hh:mm, as in 2025-01-01 10:20:30 UTC+03:00.";
    struct Row {
        std::string name;
        std::string content;  // empty: no file
        int total, valid;
        QString warning;
        QString problem;  // "%1": the file's name
    } rows[] = {
        {"ten rows, one without latitude", tenRows, 10, 9, "", ""},
        {"header only", kCsvHeader, 0, 0, "The collected points file has no records",
         "The file \"%1\" has no points below its header."},
        {"no antenna height column", noAntennaHeight, 0, 0,
         "Couldn't find collection start/end or antenna height columns (missing \"Antenna height\")",
         "The file \"%1\" has no column \"Antenna height\". Stop & Go needs the columns \"Averaging start\", "
         "\"Averaging end\" and \"Antenna height\" of a Vexal Trove project."},
        {"no window columns", "Name,Antenna height\nP,1.8\n", 0, 0,
         "Couldn't find collection start/end or antenna height columns (missing \"Averaging start\", "
         "\"Averaging end\")",
         "The file \"%1\" has no columns \"Averaging start\", \"Averaging end\". Stop & Go needs the columns "
         "\"Averaging start\", \"Averaging end\" and \"Antenna height\" of a Vexal Trove project."},
        {"empty lines only", "\n\n", 0, 0, "The collected points file is empty", "The file \"%1\" is empty."},
        {"unterminated quote", kCsvHeader + csvRow("55.5") + "P,\"pt,,,,55.5\n", 0, 0, "File format is corrupted",
         "The file \"%1\" is not a points table: a row has more or fewer cells than the header, or a quote is left "
         "open."},
        {"start without its zone", kCsvHeader + csvRow("55.5") + csvRow("55.5", "Q7", "2021-06-01 12:00:20"), 2, 2,
         "Couldn't convert '2021-06-01 12:00:20' to GPST: the averaging start of point 2 (\"Q7\") is not a time "
         "written as YYYY-MM-DD hh:mm:ss UTC+hh:mm (as 2025-01-01 10:20:30 UTC+03:00)",
         "Point 2 (\"Q7\"): the averaging start \"2021-06-01 12:00:20\" is not a time. " + expectedForm},
        {"end of a nameless point", startEnd + "1.8,2021-06-01 12:00:00 UTC+00:00,12:00:10\n", 1, 0,
         "Couldn't convert '12:00:10' to GPST: the averaging end of point 1 is not a time written as "
         "YYYY-MM-DD hh:mm:ss UTC+hh:mm (as 2025-01-01 10:20:30 UTC+03:00)",
         "Point 1: the averaging end \"12:00:10\" is not a time. " + expectedForm},
        {"window ending before its start",
         kCsvHeader + csvRow("55.5", "Q8", "2021-06-01 15:00:10 UTC+03:00", "2021-06-01 15:00:00 UTC+03:00"), 1, 1,
         "The averaging window of point 1 (\"Q8\") ends before it starts: '2021-06-01 15:00:10 UTC+03:00' to "
         "'2021-06-01 15:00:00 UTC+03:00'",
         "Point 1 (\"Q8\"): the averaging ends (2021-06-01 15:00:00 UTC+03:00) before it starts "
         "(2021-06-01 15:00:10 UTC+03:00)."},
        {"missing", "", 0, 0, "No such CSV file: " + q(dir.file("missing.csv")), "The file \"%1\" was not found."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Empty content stands for a file that is never written; the other rows take their own
        // name as the file name, which the problem text repeats.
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
        ASSERT_TRUE(preprocessor.usable());

        LogRecorder logs;
        // Created after the good file was checked, so it counts the signals of the second check
        // alone.
        QSignalSpy problemChanged(&preprocessor, &core::CsvPreprocessor::problemChanged);
        preprocessor.setFile(q(path));
        // Read before the event loop runs again: the good file's result must not remain in force
        // for the new path.
        EXPECT_FALSE(preprocessor.usable()) << "while the check runs";
        ASSERT_TRUE(info.wait(10000));
        EXPECT_EQ(preprocessor.totalPoints(), row.total);
        EXPECT_EQ(preprocessor.validPoints(), row.valid);
        const QString fileName = QFileInfo(q(path)).fileName();
        // The name is filled in where a marker exists, because QString::arg warns when there is
        // nothing to replace.
        EXPECT_EQ(preprocessor.problem(), row.problem.contains("%1") ? row.problem.arg(fileName) : row.problem);
        EXPECT_EQ(preprocessor.usable(), row.problem.isEmpty());
        // For the first row the text is empty before, during and after the check, and the signal
        // still comes twice.
        EXPECT_EQ(problemChanged.count(), 2);  // cleared for the check, then its outcome
        EXPECT_EQ(logs.texts(QtWarningMsg, "CsvPreprocessor"),
                  row.warning.isEmpty() ? QStringList() : QStringList{row.warning});
        EXPECT_EQ(fileChanged.count(), 2);

        // The same path again does nothing.
        preprocessor.setFile(q(path));
        // Leaves time for an unwanted second check to report, so that the unchanged counts below
        // mean something.
        QTest::qWait(200);
        EXPECT_EQ(fileChanged.count(), 2);
        EXPECT_EQ(info.count(), 2);
    }
}
