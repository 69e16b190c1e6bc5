// The averaging job in-process: window times, output names, the averages and
// RMS of small hand-computed fixtures, quality filters, file shapes, failures
// and abort.
#include "services/stopngo/sng_processor.h"

#include "services/stopngo/position_statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "solution_fixture.h"
#include "test_data.h"

namespace fs = std::filesystem;
using daravowrapper::Status;
using daravowrapper::Vector3;
using daravowrapper::stopngo::SngConfig;
using daravowrapper::stopngo::SngProcessor;
using namespace stopngo_testing;

namespace {

constexpr int64_t kSecond = 1'000'000'000;

// GPS nanoseconds of a GPS week and time of week in milliseconds.
int64_t gpsNs(int64_t week, int64_t towMs) { return (week * 604800 * 1000 + towMs) * 1'000'000; }

// The order matters: point() fills its cells in this order, and the tests slice rows at index 6,
// where the columns written by the job begin.
const std::vector<std::string> kHeader = {"Name", "Code", "Antenna height", "Antenna height units",
                                          "Averaging start", "Averaging end", "Latitude", "Longitude",
                                          "Ellipsoidal height", "Solution status", "Easting RMS",
                                          "Northing RMS", "Elevation RMS", "Lateral RMS"};

// 2025-01-01 07:20:00 to 07:21:00 GPST at 1 Hz, at 48 N 16 E, height
// 100 + i m for epoch i. Fix (sd 0.01/0.02/0.03 m) except float at 30..32
// (sd 0.1/0.2/0.3 m) and a DGPS epoch (quality flag 0) at 45.
std::vector<FixtureEpoch> minuteOfEpochs() {
    std::vector<FixtureEpoch> epochs;
    // Runs to 60 inclusive, so there are 61 epochs and the last falls on 07:21:00. Since epoch i
    // has height 100 + i, a mean height shows which epochs went into it: 5..10 give 107.5.
    for (int i = 0; i <= 60; ++i) {
        FixtureEpoch e{gpst(2025, 1, 1, 7, 20, i), 48.0, 16.0, 100.0 + i, 1, 0.01, 0.02, 0.03};
        // The braces build a complete new epoch from the old time and height before it is
        // assigned, so reading e on the right is sound.
        if (i >= 30 && i <= 32) e = {e.time, 48.0, 16.0, e.height, 2, 0.1, 0.2, 0.3};
        // Only the status changes; the deviations stay those of a fix, so a test that tells this
        // epoch apart does so by its quality flag.
        if (i == 45) e.status = 4;
        epochs.push_back(e);
    }
    return epochs;
}

// The cells from Latitude on hold values that no expected result contains (47.5, 15.5, SINGLE, 9).
// A cell that the job fails to overwrite or blank therefore shows up in the comparison.
std::vector<std::string> point(const std::string& name, const std::string& antenna, const std::string& units,
                               const std::string& start, const std::string& end) {
    return {name, "PT", antenna, units, start, end, "47.5", "15.5", "1.0", "SINGLE", "9", "9", "9", "9"};
}

// The members are initialised in the order of declaration and each path is built from the ones
// above it, so dir has to stay first and solutionDir before solution.
struct Job {
    vexal::testing::TempDir dir;
    std::string points = dir.file("points.csv");
    std::string solutionDir = dir.file("solution");
    std::string solution = solutionDir + "/minute.pos";

    // Only the solution is written here. Each test writes its own points table, which lets one
    // leave it out. A constructor can't use the ASSERT macros, hence EXPECT.
    Job() {
        fs::create_directory(solutionDir);
        EXPECT_TRUE(writeSolutionFile(solution, minuteOfEpochs()));
    }

    SngConfig config(uint8_t filter = 0) const {
        SngConfig c;
        c.inputFiles = {points, solution};
        // These two names are in no table of the tests. The windows stand under "Averaging start"
        // and "Averaging end", and those are the names the job looks for and reports as missing.
        c.csvColumnNames = {"Collection start", "Collection end"};
        c.filters.qualityFilter.bits = filter;
        return c;
    }

    // Lists whatever lies beside the solution, so an empty result also rules out a half-written
    // file. The directory order is unspecified, so compare the result only with lists of at most
    // one name.
    std::vector<std::string> outputs() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(solutionDir)) {
            if (entry.path().filename() != "minute.pos") names.push_back(entry.path().filename().string());
        }
        return names;
    }
};

}  // namespace

TEST(ToGpsTime, ConvertsWindowTextsWithTheirOffsetAndLeapSeconds) {
    struct Row {
        const char* text;
        std::optional<int64_t> expected;  // GPS ns; GPS week and time of week worked out by hand
    };
    // Second 60 is taken on 2016-12-31, which had a leap second, and refused a day earlier. The
    // GPS week 1930 began at 23:59:43 UTC, so 23:59:60 is 17 s into it and the following midnight
    // 18 s. The year 1600 is some 380 years before the GPS epoch, while 64-bit nanoseconds reach
    // only about 292 years. Text after the offset is ignored, but a missing offset or missing
    // seconds make the text invalid.
    const Row rows[] = {
        // 07:20:30.5 UTC + 18 s, Wednesday of week 2347.
        {"2025-01-01 10:20:30.5 UTC+03:00", gpsNs(2347, (259200 + 7 * 3600 + 20 * 60 + 48) * 1000LL + 500)},
        {"2025-01-01 10:20:30.5 UTC+3", gpsNs(2347, (259200 + 7 * 3600 + 20 * 60 + 48) * 1000LL + 500)},
        // Calgary in November: 18:55:00 UTC + 14 s, Tuesday of week 1454.
        {"2007-11-20 11:55:00 UTC-07:00", gpsNs(1454, (172800 + 18 * 3600 + 55 * 60 + 14) * 1000LL)},
        {"2007-11-20 18:55:00.123456789 UTC+00:00",
         gpsNs(1454, (172800 + 18 * 3600 + 55 * 60 + 14) * 1000LL) + 123456789},
        // The leap second at the end of 2016 (GPS - UTC 17 s, then 18 s).
        {"2016-12-31 23:59:60 UTC+00:00", gpsNs(1930, 17 * 1000)},
        {"2017-01-01 00:00:00 UTC+00:00", gpsNs(1930, 18 * 1000)},
        {"1980-01-06 00:00:00 UTC+00:00", 0},
        {"2025-01-01 10:20:30 UTC+03:00 trailing text", gpsNs(2347, (259200 + 7 * 3600 + 20 * 60 + 48) * 1000LL)},
        // Not a window text.
        {"2016-12-30 23:59:60 UTC+00:00", std::nullopt},
        {"2025-01-01 10:20 UTC+03:00", std::nullopt},
        {"2025-01-01 10:20:30", std::nullopt},
        {"2025-01-01T10:20:30 UTC+03:00", std::nullopt},
        {"", std::nullopt},
        {"1600-01-01 00:00:00 UTC+00:00", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(daravowrapper::stopngo::toGpsTime(row.text), row.expected);
    }
}

TEST(CorrectedPointsPath, InsertsTheSuffixBeforeTheExtensionBesideTheSolution) {
    vexal::testing::TempDir dir;
    fs::create_directory(dir.file("sol"));
    // These files occupy names the function would otherwise return. "taken" has one in its way and
    // gets " (1)"; "busy" has that one too and gets " (2)".
    std::ofstream(dir.file("sol/taken_corrected.csv")) << "x";
    std::ofstream(dir.file("sol/busy_corrected.csv")) << "x";
    std::ofstream(dir.file("sol/busy_corrected (1).csv")) << "x";
    const std::string solution = dir.file("sol/run.pos");
    struct Row {
        std::string points;
        std::string expected;
    };
    // Only the file name of the points path counts; its folder need not exist and is replaced by
    // the solution's. The suffix goes before the last dot, so "survey.2025" stays whole, and a
    // leading dot as in ".points" starts no extension.
    const Row rows[] = {
        {"/somewhere/else/points.csv", dir.file("sol/points_corrected.csv")},
        {"/x/survey.2025.csv", dir.file("sol/survey.2025_corrected.csv")},
        {"/x/points", dir.file("sol/points_corrected")},
        {"/x/.points", dir.file("sol/.points_corrected")},
        {"/x/taken.csv", dir.file("sol/taken_corrected (1).csv")},
        {"/x/busy.csv", dir.file("sol/busy_corrected (2).csv")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.points);
        EXPECT_EQ(daravowrapper::stopngo::correctedPointsPath(row.points, solution), row.expected);
    }
}

TEST(PositionStatistics, AveragesAcrossTheAntimeridianAndCombinesSpreadWithVariances) {
    // Two points 0.00001 deg either side of 180 deg on the equator.
    const std::vector<Vector3> straddling = {{0.0, 179.99999, 10.0}, {0.0, -179.99999, 12.0}};
    // A plain mean of the two longitudes would be 0, on the other side of the Earth, so the mean
    // has to respect the wrap at 180 degrees.
    const Vector3 mean = daravowrapper::meanPosition(straddling);
    EXPECT_NEAR(mean[0], 0.0, 1e-12);
    // 180 and -180 are the same meridian and either may come out, so only the magnitude is
    // checked.
    EXPECT_NEAR(std::fabs(mean[1]), 180.0, 1e-9);
    EXPECT_NEAR(mean[2], 11.0, 1e-12);

    const std::vector<Vector3> variances = {{0.0009, 0.0016, 0.0036}, {0.0009, 0.0016, 0.0036}};
    // The result holds east, north, up and lateral, in that order. The variances are the squares
    // of 0.03, 0.04 and 0.06 m, and being equal for both points they keep these values when
    // averaged.
    const std::array<double, 4> rms = daravowrapper::stopngo::computeRms(straddling, variances);
    // Longitude spread 1e-5 deg: an arc of 1e-5 * pi/180 * (a + 12 m) on the
    // equator, at the spread point's height of 11 + 1 m; height spread 1 m.
    const double east = std::hypot(1e-5 * M_PI / 180.0 * (6378137.0 + 12.0), 0.03);
    // The arc is about 1.1132 m; with 0.03 m added in quadrature it makes about 1.1136 m.
    EXPECT_NEAR(rms[0], east, 1e-6);
    // Both points lie on the equator, so there is no northward spread and only the root of 0.0016
    // is left.
    EXPECT_NEAR(rms[1], 0.04, 1e-6);
    // Heights 10 and 12 about their mean 11 have a population variance of 1. Dividing by n - 1
    // would give 2 and fail here.
    EXPECT_NEAR(rms[2], std::hypot(1.0, 0.06), 1e-6);
    EXPECT_NEAR(rms[3], std::hypot(east, 0.04), 1e-6);

    // No input gives NaN in all three components, not zeros, which would read as a real place on
    // the equator. Whoever writes the mean out has to catch this case.
    const Vector3 none = daravowrapper::meanPosition({});
    EXPECT_TRUE(std::isnan(none[0]) && std::isnan(none[1]) && std::isnan(none[2]));
}

TEST(SngProcessor, AveragesEachWindowWhateverTheOrderOfThePoints) {
    Job job;
    // GPST is 18 s ahead of UTC at this date: P0 starts at 08:19:47 UTC+01:00, which is 07:19:47
    // UTC and 07:20:05 GPST, epoch 5. Both ends of a window belong to it, so P1, with equal start
    // and end, still gets one epoch.
    const std::vector<std::vector<std::string>> input = {
        kHeader,
        // GPST 07:20:05-07:20:10 (epochs 5..10), written in UTC+01:00.
        point("P0", "1.5", "m", "2025-01-01 08:19:47 UTC+01:00", "2025-01-01 08:19:52 UTC+01:00"),
        // Only epoch 10, the last one of the previous window too.
        point("P1", "10", "ft", "2025-01-01 07:19:52 UTC+00:00", "2025-01-01 07:19:52 UTC+00:00"),
        // GPST 07:20:27.5-07:20:32: epochs 28..32, float from 30 on.
        point("P2", "0", "", "2025-01-01 07:20:09.5 UTC+00:00", "2025-01-01 07:20:14 UTC+00:00"),
        // Out of time order: its own epochs 0..2 all the same.
        point("P3", "0", "", "2025-01-01 07:19:42 UTC+00:00", "2025-01-01 07:19:44 UTC+00:00"),
        // After the data.
        point("P4", "0", "", "2025-01-01 07:59:42 UTC+00:00", "2025-01-01 08:00:42 UTC+00:00")};
    writeTable(job.points, input);
    SngProcessor processor(job.config());
    const auto result = processor.run();
    // A point without an average does not fail the job: the status stays Ok and errorMsg carries
    // the note on that point.
    ASSERT_EQ(result.status, Status::Ok) << result.errorMsg;
    EXPECT_EQ(result.value, job.solutionDir + "/points_corrected.csv");
    // The point without an average is named, with why.
    EXPECT_EQ(result.errorMsg,
              "Point 5 (\"P4\") was not averaged: its window ('2025-01-01 07:59:42 UTC+00:00' to '2025-01-01 "
              "08:00:42 UTC+00:00') lies outside the solution (2025-01-01 07:20:00 - 07:21:00 GPST)");

    const auto table = readTable(result.value);
    // The header and all five points, so P4 keeps its row even though nothing was averaged for it.
    // Asserted because the loop below indexes the table up to row 5.
    ASSERT_EQ(table.size(), 6u);
    EXPECT_EQ(table[0], kHeader);
    // Latitude .. Lateral RMS, worked out by hand: heights are 100 + i; the
    // elevation RMS is the root of the height's population variance plus the
    // mean up variance, the east and north RMS the roots of the mean
    // variances (the horizontal positions do not move).
    const std::vector<std::vector<std::string>> expected = {
        // mean 107.5 - 1.5; var(5..10) = 35/12.
        {"48.00000000", "16.00000000", "106.000", "FIX", "0.010", "0.020", "1.708", "0.022"},
        // 110 - 10 ft (3.048 m); one epoch: no RMS.
        {"48.00000000", "16.00000000", "106.952", "FIX", "", "", "", ""},
        // mean 130; var(28..32) = 2; variances 2 fix + 3 float epochs.
        {"48.00000000", "16.00000000", "130.000", "FLOAT", "0.078", "0.155", "1.433", "0.174"},
        // mean 101; var(0..2) = 2/3.
        {"48.00000000", "16.00000000", "101.000", "FIX", "0.010", "0.020", "0.817", "0.022"},
        {"", "", "", "NONE", "", "", "", ""},
    };
    for (std::size_t r = 0; r < expected.size(); ++r) {
        SCOPED_TRACE("point " + std::to_string(r));
        const std::vector<std::string>& row = table[r + 1];
        ASSERT_EQ(row.size(), kHeader.size());
        // The cells the job does not write are as they were.
        EXPECT_EQ(std::vector<std::string>(row.begin(), row.begin() + 6),
                  std::vector<std::string>(input[r + 1].begin(), input[r + 1].begin() + 6));
        // P2 traced: the east variance is (2 * 0.0001 + 3 * 0.01) / 5 = 0.00604, root 0.078; north
        // is 0.02416, root 0.155. Up is 2 + 0.05436, root 1.433, and lateral is the root of
        // 0.00604 + 0.02416, 0.174. P1 has a single epoch, so its RMS cells are blank, not the
        // deviations of that epoch.
        EXPECT_EQ(std::vector<std::string>(row.begin() + 6, row.end()), expected[r]);
    }
}

// A set bit shuts a quality out: 4 drops FIX, 2 drops FLOAT, and 1 drops SINGLE together with the
// epochs counted as "other". So 6 leaves SINGLE as the chosen quality, and 7 leaves none.
TEST(SngProcessor, QualityFilterBitsExcludeTheirEpochs) {
    struct Row {
        uint8_t filter;
        std::string start, end;  // UTC
        std::vector<std::string> expected;  // Latitude .. Solution status
        std::string note;                   // the job's note on the point
    };
    // Epochs 28, 29 fix, 30..32 float; 44 fix, 45 other (flag 0), 46 fix.
    const std::string floatStart = "2025-01-01 07:20:10 UTC+00:00", floatEnd = "2025-01-01 07:20:14 UTC+00:00";
    // With 18 s added these are 07:20:44 to 07:20:46 GPST, the odd epoch 45 between two fixes.
    const std::string otherStart = "2025-01-01 07:20:26 UTC+00:00", otherEnd = "2025-01-01 07:20:28 UTC+00:00";
    // In the first window the height shows the selection: 130 for all five, 128.5 for 28 and 29,
    // 131 for 30..32. In the second, every selection averages to 145 (all three, 44 with 46, or 45
    // alone), so there the status tells them apart. One "other" epoch among two fixes is enough to
    // turn the status to NONE.
    const Row rows[] = {
        {0, floatStart, floatEnd, {"48.00000000", "16.00000000", "130.000", "FLOAT"}},
        {2, floatStart, floatEnd, {"48.00000000", "16.00000000", "128.500", "FIX"}},
        {4, floatStart, floatEnd, {"48.00000000", "16.00000000", "131.000", "FLOAT"}},
        {6, floatStart, floatEnd, {"", "", "", "NONE"},
         "its window holds only 2 FIX and 3 FLOAT epochs, none of the chosen quality (SINGLE)"},
        {7, floatStart, floatEnd, {"", "", "", "NONE"}, "no solution quality is chosen (5 epochs in its window)"},
        {0, otherStart, otherEnd, {"48.00000000", "16.00000000", "145.000", "NONE"}},
        {1, otherStart, otherEnd, {"48.00000000", "16.00000000", "145.000", "FIX"}},
        {4, otherStart, otherEnd, {"48.00000000", "16.00000000", "145.000", "NONE"}},
        {5, otherStart, otherEnd, {"", "", "", "NONE"},
         "its window holds only 2 FIX and 1 other epochs, none of the chosen quality (FLOAT)"},
        {6, "2025-01-01 07:20:02 UTC+00:00", "2025-01-01 07:20:02 UTC+00:00", {"", "", "", "NONE"},
         "its window holds only 1 FIX epoch, none of the chosen quality (SINGLE)"},
        // Epoch 45 alone.
        {1, "2025-01-01 07:20:27 UTC+00:00", "2025-01-01 07:20:27 UTC+00:00", {"", "", "", "NONE"},
         "its window holds only 1 other epoch, none of the chosen qualities (FIX, FLOAT)"},
        // Between two epochs.
        {0, "2025-01-01 07:20:02.2 UTC+00:00", "2025-01-01 07:20:02.8 UTC+00:00", {"", "", "", "NONE"},
         "the solution has no epoch within its window ('2025-01-01 07:20:02.2 UTC+00:00' to '2025-01-01 "
         "07:20:02.8 UTC+00:00')"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("filter " + std::to_string(row.filter) + " " + row.start);
        // A new folder for each row, so no output of an earlier row is in the way of this one's.
        Job job;
        writeTable(job.points, {kHeader, point("P", "0", "m", row.start, row.end)});
        SngProcessor processor(job.config(row.filter));
        const auto result = processor.run();
        ASSERT_EQ(result.status, Status::Ok) << result.errorMsg;
        const auto table = readTable(result.value);
        ASSERT_EQ(table.size(), 2u);
        EXPECT_EQ(std::vector<std::string>(table[1].begin() + 6, table[1].begin() + 10), row.expected);
        // A row without a note expects errorMsg to be empty, so a note on a point that was
        // averaged fails too.
        EXPECT_EQ(result.errorMsg, row.note.empty() ? "" : "Point 1 (\"P\") was not averaged: " + row.note);
    }
}

// The table has no units column and none of the eight result columns. The job has to append those
// in its own order and leave the four existing cells of each row in front.
TEST(SngProcessor, AddsMissingColumnsKeepsLineEndsAndNamesFilesWithoutExtension) {
    Job job;
    const std::string points = job.dir.file("points");  // no extension
    writeTable(points,
               {{"Name", "Antenna height", "Averaging start", "Averaging end"},
                {"A", "2", "2025-01-01 07:19:47 UTC+00:00", "2025-01-01 07:19:48 UTC+00:00"},
                {"B", "2", "2025-01-01 09:00:00 UTC+00:00", "2025-01-01 09:00:01 UTC+00:00"}},
               "\r\n");
    SngConfig config = job.config();
    config.inputFiles.collectedPointsFile = points;
    SngProcessor processor(config);
    const auto result = processor.run();
    ASSERT_EQ(result.status, Status::Ok) << result.errorMsg;
    EXPECT_EQ(result.value, job.solutionDir + "/points_corrected");

    // Read as raw bytes, because readTable() drops the CR that this test is about.
    const std::string bytes = vexal::testing::read_file(result.value);
    // A covers epochs 5 and 6: mean height 105.5, less the antenna height of 2 taken as metres,
    // makes 103.500. The elevation RMS is the root of 0.25 + 0.0009, 0.501.
    EXPECT_EQ(bytes,
              "Name,Antenna height,Averaging start,Averaging end,Latitude,Longitude,Ellipsoidal height,"
              "Solution status,Easting RMS,Northing RMS,Elevation RMS,Lateral RMS\r\n"
              "A,2,2025-01-01 07:19:47 UTC+00:00,2025-01-01 07:19:48 UTC+00:00,48.00000000,16.00000000,"
              "103.500,FIX,0.010,0.020,0.501,0.022\r\n"
              "B,2,2025-01-01 09:00:00 UTC+00:00,2025-01-01 09:00:01 UTC+00:00,,,,NONE,,,,\r\n");
    // B has no epochs, and the mean of nothing is NaN; it has to end up as empty cells, not as
    // printed text.
    EXPECT_EQ(bytes.find("nan"), std::string::npos);
}

// The position and status do not depend on the antenna, so they are still written and the job ends
// with Ok. Only the height is blank, since an unreduced height would look like a valid result.
TEST(SngProcessor, AnAntennaHeightThatIsNoNumberLeavesTheHeightEmpty) {
    Job job;
    writeTable(job.points, {kHeader, point("P", "", "m", "2025-01-01 07:19:47 UTC+00:00",
                                           "2025-01-01 07:19:48 UTC+00:00")});
    SngProcessor processor(job.config());
    const auto result = processor.run();
    ASSERT_EQ(result.status, Status::Ok) << result.errorMsg;
    const auto table = readTable(result.value);
    EXPECT_EQ(std::vector<std::string>(table[1].begin() + 6, table[1].begin() + 10),
              (std::vector<std::string>{"48.00000000", "16.00000000", "", "FIX"}));
}

TEST(SngProcessor, FailuresEndTheJobWithTheirMessageAndWriteNothing) {
    struct Row {
        std::string name;
        std::vector<std::vector<std::string>> table;  // empty: no points file
        bool solution;
        std::string message;  // "{points}" and "{solution}" stand for the paths
    };
    // Epoch 5. Used as both start and end it makes a valid window of one epoch, so a row fails
    // only for the reason in its name.
    const std::string good = "2025-01-01 07:19:47 UTC+00:00";
    const Row rows[] = {
        {"no points file", {}, true, "Can't open file '{points}' for reading"},
        {"empty points file", {{}}, true, "The collected points file is empty"},
        {"header only", {kHeader}, true, "The collected points file has no records"},
        {"missing columns", {{"Name", "Averaging start"}, {"A", good}}, true,
         "Couldn't find collection start/end or antenna height columns (missing \"Averaging end\", "
         "\"Antenna height\")"},
        {"ragged row", {kHeader, {"A", "1"}}, true, "File format is corrupted"},
        {"no solution", {kHeader, point("P", "0", "m", good, good)}, false,
         "Couldn't read '{solution}', or the file is empty"},
        {"start without its zone", {kHeader, point("P", "0", "m", "2025-01-01 07:19:47", good)}, true,
         "Couldn't convert '2025-01-01 07:19:47' to GPST: the averaging start of point 1 (\"P\") is not a time "
         "written as YYYY-MM-DD hh:mm:ss UTC+hh:mm (as 2025-01-01 10:20:30 UTC+03:00)"},
        // Checked before the solution is read or anything averaged.
        {"bad end on a later row",
         {kHeader, point("P", "0", "m", good, good), point("Q", "0", "m", good, "tomorrow")}, false,
         "Couldn't convert 'tomorrow' to GPST: the averaging end of point 2 (\"Q\") is not a time written as "
         "YYYY-MM-DD hh:mm:ss UTC+hh:mm (as 2025-01-01 10:20:30 UTC+03:00)"},
        {"window ending before its start",
         {kHeader, point("P", "0", "m", good, good), point("Q", "0", "m", good, "2025-01-01 07:19:46 UTC+00:00")},
         true,
         "The averaging window of point 2 (\"Q\") ends before it starts: '2025-01-01 07:19:47 UTC+00:00' to "
         "'2025-01-01 07:19:46 UTC+00:00'"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Job job;
        // An empty table writes no file at all, while a table with one empty row writes a file
        // holding just a line end. That is how the first two rows differ.
        if (!row.table.empty()) writeTable(job.points, row.table);
        SngConfig config = job.config();
        // The real solution stays in the folder; the job is pointed at a name that does not exist
        // beside it.
        if (!row.solution) config.inputFiles.solutionFile = job.solutionDir + "/missing.pos";
        SngProcessor processor(config);
        const auto result = processor.run();
        std::string message = row.message;
        // The element type of the list is deduced from the first pair, which is why only that one
        // is spelled out. The solution path is taken from the config, since a row may have
        // replaced it.
        for (const auto& [key, value] : {std::pair<std::string, std::string>{"{points}", job.points},
                                         {"{solution}", config.inputFiles.solutionFile}}) {
            const std::size_t at = message.find(key);
            if (at != std::string::npos) message.replace(at, key.size(), value);
        }
        EXPECT_EQ(result.status, Status::Error);
        EXPECT_EQ(result.errorMsg, message);
        EXPECT_TRUE(result.value.empty());
        // Checked for failures at every stage, so the output may be created only once nothing can
        // go wrong any more with the input.
        EXPECT_TRUE(job.outputs().empty());
    }
}

TEST(SngProcessor, AbortStopsAcceptingReportsEveryPointAndIsConsumed) {
    Job job;
    const std::string start = "2025-01-01 07:19:47 UTC+00:00", end = "2025-01-01 07:19:52 UTC+00:00";
    writeTable(job.points, {kHeader, point("A", "0", "m", start, end), point("B", "0", "m", start, end),
                            point("C", "0", "m", start, end)});
    SngProcessor processor(job.config());
    std::vector<daravowrapper::Progress> progress;
    // The callback keeps a reference to the vector, so run() may only be called while the vector
    // exists.
    processor.setProgressCallback([&](const daravowrapper::Progress& p) { progress.push_back(p); });

    // Called before run() on purpose: the request has to survive the start of the run, which must
    // not clear the flag on entry.
    processor.abort();
    const auto aborted = processor.run();
    EXPECT_EQ(aborted.status, Status::Abort);
    EXPECT_EQ(aborted.errorMsg, "abort() has been called");
    EXPECT_TRUE(aborted.value.empty());
    EXPECT_TRUE(job.outputs().empty());
    // The aborted run still reports once for each of the three points, as the completed run below
    // does.
    ASSERT_EQ(progress.size(), 3u);
    for (std::size_t j = 0; j < progress.size(); ++j) {
        // The value counts the points finished before the report: 0, 1/3 and 2/3. It does not
        // reach 1, so the end of the job is known from the return of run(), not from the progress.
        EXPECT_DOUBLE_EQ(progress[j].value, static_cast<double>(j) / 3.0);
        EXPECT_EQ(progress[j].message, "Processing points " + std::to_string(j) + " of 3");
        EXPECT_FALSE(progress[j].indeterminate);
    }

    // The flag went with that run.
    progress.clear();
    const auto done = processor.run();
    EXPECT_EQ(done.status, Status::Ok) << done.errorMsg;
    EXPECT_EQ(progress.size(), 3u);
    // The name without " (1)" also shows that the aborted run left no file behind, as that would
    // have forced a numbered name.
    EXPECT_EQ(job.outputs(), std::vector<std::string>{"points_corrected.csv"});
}
