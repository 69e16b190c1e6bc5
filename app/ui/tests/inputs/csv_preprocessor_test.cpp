// The points of a points CSV: all and valid points counted, bad files
// refused.

#include "inputs/csv_preprocessor.h"
#include "preprocessor_inputs.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <string>

using desktop_testing::LogRecorder;
using desktop_testing::writeFile;
using inputs_testing::q;
using vexal::testing::TempDir;

namespace {

const std::string kCsvHeader =
    "Name,Code,Easting,Northing,Elevation,Latitude,Longitude,Ellipsoidal height,Solution status,"
    "Easting RMS,Northing RMS,Elevation RMS,Lateral RMS,Antenna height,Antenna height units,"
    "Averaging start,Averaging end\n";

std::string csvRow(const std::string& latitude) {
    return "P,pt,,,," + latitude + ",37.5,150.25,FIX,,,,,1.8,m,2021-06-01 12:00:00 UTC,2021-06-01 12:00:10 UTC\n";
}

}  // namespace

TEST(CsvPreprocessor, CountsPointsAndRefusesBadFiles) {
    TempDir dir;
    std::string tenRows = kCsvHeader;
    for (int i = 0; i < 10; ++i) tenRows += csvRow(i == 4 ? "" : "55.5");
    std::string noAntennaHeight = kCsvHeader;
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
        EXPECT_EQ(fileChanged.count(), 2);

        // The same path again does nothing.
        preprocessor.setFile(q(path));
        QTest::qWait(200);
        EXPECT_EQ(fileChanged.count(), 2);
        EXPECT_EQ(info.count(), 2);
    }
}
