// Points CSV to solution file: the written file read back with the solution
// reader, averaging-end times onto GPS time (leap seconds, the local zone
// against date(1)), skipped rows, errors that leave no file, fresh output
// names, abort.
#include "services/results/csv_to_pos_converter.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <date/date.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "services/results/solution_epochs.h"
#include "test_data.h"

using daravowrapper::Progress;
using daravowrapper::SolutionEpoch;
using daravowrapper::Status;
using daravowrapper::stopngo::CsvToPosConverter;
using daravowrapper::stopngo::parseAveragingEndTime;
using vexal::testing::read_file;
using vexal::testing::TempDir;
using vexal::testing::write_file;

namespace fs = std::filesystem;

namespace {

const std::string EMPTY_TABLE =
    "Csv file is empty or the \"Latitude/Longitude/Ellipsoidal height\" columns do not contain valid data";

// The columns of the field app's export (Vexal Trove), in its order.
const std::string HEADER =
    "Name,Code,Easting,Northing,Elevation,Latitude,Longitude,Ellipsoidal height,Solution status,"
    "Easting RMS,Northing RMS,Elevation RMS,Lateral RMS,Antenna height,Antenna height units,"
    "Averaging start,Averaging end,Samples\n";

// Builds one line for HEADER's 18 columns. Projected coordinates and RMS cells stay blank, and the
// averaging end also serves as the start. Nothing is quoted, so an argument with a comma would
// shift the cells after it.
std::string row(const std::string& name, const std::string& latitude, const std::string& longitude,
                const std::string& height, const std::string& status, const std::string& averagingEnd) {
    return name + ",pt,,,," + latitude + "," + longitude + "," + height + "," + status + ",,,,,1.8,m," +
           averagingEnd + "," + averagingEnd + ",60\n";
}

constexpr int64_t NS = 1000000000;

// Seconds from the GPS epoch (1980-01-06) to a calendar date and time of
// the GPS scale, by plain day counting.
int64_t gpsSeconds(int year, unsigned month, unsigned day, int hour, int minute, int second) {
    // The day difference knows no leap seconds. Expected values therefore carry the offset in
    // their seconds argument: 09:00:00 UTC in 2021 is written as 9, 0, 18.
    const auto days = date::sys_days{date::year{year} / month / day} - date::sys_days{date::year{1980} / 1 / 6};
    // The LL suffix makes the product 64-bit; a date in 2021 is already more than 1.3 billion
    // seconds after the epoch.
    return days.count() * 86400LL + hour * 3600 + minute * 60 + second;
}

// Keeps full nanoseconds, unlike toGpsNanoseconds, which rounds to milliseconds and would lose the
// .123456789 case.
int64_t gpsNanoseconds(gnsstime_t t) {
    return (t.time - daravowrapper::GPS_EPOCH_UNIX_SECONDS) * NS + std::llround(t.fraction * 1e9);
}

std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted to make comparisons
    // repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

// Everything one conversion produced: its result and, in call order, the progress values and
// warnings sent through the callbacks.
struct Conversion {
    daravowrapper::Result<std::string> result;
    std::vector<double> progress;
    std::vector<std::string> warnings;
};

Conversion convert(const std::string& csv, const std::string& folder) {
    Conversion c;
    // Declared after c, so the converter and its callbacks, which hold a reference to c, are
    // destroyed first.
    CsvToPosConverter converter;
    converter.setProgressCallback([&c](const Progress& p) { c.progress.push_back(p.value); });
    converter.setWarningCallback([&c](const std::string& w) { c.warnings.push_back(w); });
    c.result = converter.convert(csv, folder);
    return c;
}

// Sets TZ for one test and puts the old value back.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        // The value is copied before TZ is set, because setenv may invalidate the pointer getenv
        // returned.
        if (const char* old = std::getenv("TZ")) m_old = old;
        ::setenv("TZ", zone, 1);
    }
    ~ScopedTimeZone() {
        // An unset TZ and an empty one mean different things to the C library, so the optional
        // keeps them apart and an unset variable is removed again.
        if (m_old) {
            ::setenv("TZ", m_old->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
    }

private:
    std::optional<std::string> m_old;
};

}  // namespace

TEST(CsvToPosConverter, WritesEveryPointAsASolutionEpochTheReaderGivesBack) {
    TempDir dir;
    const std::string csv = dir.file("points.csv");
    // The offsets move each time to UTC in a different way: 12:00 at +03:00 is 09:00, +00:00
    // leaves the half second to be kept, and midnight at -05:30 becomes 05:30 of the same day. The
    // rows are in ascending time, the order in which the solution reader returns them.
    write_file(csv, HEADER + row("P1", "55.123456789", "37.987654321", "150.1234", "FIX", "2021-06-01 12:00:00 UTC+03:00") +
                        row("P2", "-33.000000001", "-70.5", "-12.3456", "FLOAT", "2021-06-01 12:05:30.5 UTC+00:00") +
                        row("P3", "0.5", "179.999999999", "0", "SINGLE", "2022-01-02 00:00:00 UTC-05:30"));

    const Conversion c = convert(csv, dir.file(""));
    ASSERT_EQ(c.result.status, Status::Ok) << c.result.errorMsg;
    EXPECT_EQ(c.result.value, dir.file("points.pos"));
    // Progress is sent before each row as rows done over rows in total, so three rows give 0, 1/3
    // and 2/3 and the value 1 is not sent.
    EXPECT_EQ(c.progress, (std::vector<double>{0.0, 1.0 / 3.0, 2.0 / 3.0}));
    EXPECT_TRUE(c.warnings.empty());

    const std::string text = read_file(c.result.value);
    EXPECT_NE(text.find("2021/06/01 09:00:18.0"), std::string::npos) << text;  // GPST = UTC + 18 s in 2021

    const std::vector<SolutionEpoch> epochs = daravowrapper::readSolutionEpochs(c.result.value);
    ASSERT_EQ(epochs.size(), 3u) << text;
    struct Expected {
        double latitude, longitude, height;
        uint8_t quality;
        int64_t gpsNs;
    } expected[] = {
        {55.123456789, 37.987654321, 150.1234, 4, gpsSeconds(2021, 6, 1, 9, 0, 18) * NS},
        {-33.000000001, -70.5, -12.3456, 2, gpsSeconds(2021, 6, 1, 12, 5, 48) * NS + NS / 2},
        {0.5, 179.999999999, 0.0, 1, gpsSeconds(2022, 1, 2, 5, 30, 18) * NS},
    };
    // The tolerances follow the precision wanted from the text file: 1e-9 degrees is about 0.1 mm
    // on the ground, and heights agree to 1 mm. Quality and time must match exactly.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(epochs[i].latitude, expected[i].latitude, 1e-9) << i;
        EXPECT_NEAR(epochs[i].longitude, expected[i].longitude, 1e-9) << i;
        EXPECT_NEAR(epochs[i].height, expected[i].height, 1e-3) << i;
        EXPECT_EQ(epochs[i].quality, expected[i].quality) << i;
        EXPECT_EQ(epochs[i].time, expected[i].gpsNs) << i;
    }
}

TEST(CsvToPosConverter, AveragingEndsOntoGpsTime) {
    // An empty optional marks text that must be refused. Around the end of 2016 the three
    // consecutive UTC seconds 23:59:59, 23:59:60 and 00:00:00 must become GPS seconds 16, 17 and
    // 18, without a gap or a repeat. At the GPS epoch both scales agree, so the result is 0.
    struct Case {
        const char* text;
        std::optional<int64_t> gpsNs;
    } cases[] = {
        {"2021-06-01 12:00:00 UTC+03:00", gpsSeconds(2021, 6, 1, 9, 0, 18) * NS},
        {"2021-06-01 12:00:00.123456789 UTC+00:00", gpsSeconds(2021, 6, 1, 12, 0, 18) * NS + 123456789},
        {"1980-01-06 00:00:00 UTC+00:00", 0},
        {"2016-12-31 23:59:59 UTC+00:00", gpsSeconds(2017, 1, 1, 0, 0, 16) * NS},  // 17 s before the leap second
        {"2016-12-31 23:59:60 UTC+00:00", gpsSeconds(2017, 1, 1, 0, 0, 17) * NS},  // the leap second itself
        {"2017-01-01 00:00:00 UTC+00:00", gpsSeconds(2017, 1, 1, 0, 0, 18) * NS},
        {"", std::nullopt},
        {"yesterday", std::nullopt},
        {"2021/06/01 12:00:00 UTC+03:00", std::nullopt},
        {"2021-13-01 12:00:00 UTC+03:00", std::nullopt},
        {"2021-06-01 25:00:00 UTC+03:00", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<gnsstime_t> time = parseAveragingEndTime(c.text);
        // Stops at a disagreement, so that both optionals hold a value whenever the comparison
        // below dereferences them.
        ASSERT_EQ(time.has_value(), c.gpsNs.has_value()) << c.text;
        if (time) {
            EXPECT_EQ(gpsNanoseconds(*time), *c.gpsNs) << c.text;
        }
    }
}

TEST(CsvToPosConverter, WallClockTimesAreReadInTheZoneTzNames) {
    // A time without a UTC offset depends on the process's zone, so TZ is fixed before the first
    // parse and restored when the test ends.
    const ScopedTimeZone berlin("Europe/Berlin");
    EXPECT_EQ(gpsNanoseconds(*parseAveragingEndTime("2021-06-01 12:00:00")),
              gpsSeconds(2021, 6, 1, 10, 0, 18) * NS);  // CEST, UTC+2
    EXPECT_EQ(gpsNanoseconds(*parseAveragingEndTime("2021-01-15 12:00:00")),
              gpsSeconds(2021, 1, 15, 11, 0, 18) * NS);  // CET, UTC+1
    // At 02:00 that night clocks jump to 03:00, so 02:30 names no instant. In October 02:30 occurs
    // at both UTC+2 and UTC+1, and the parser must refuse it instead of picking one.
    EXPECT_FALSE(parseAveragingEndTime("2021-03-28 02:30:00"));  // skipped by the clocks
    EXPECT_FALSE(parseAveragingEndTime("2021-10-31 02:30:00"));  // passed twice
}

TEST(CsvToPosConverter, WallClockTimeAgreesWithDateInTheMachinesZone) {
    const std::string text = "2021-06-01 12:00:00";
    // The date program reads the same text in the same inherited zone, giving an independent
    // answer whatever zone the machine uses.
    services::testing::ChildProcess date({"date", "-d", text, "+%s"});
    ASSERT_EQ(date.waitExit(std::chrono::seconds(10)), 0) << date.stderrText();
    // stoll stops at the newline that date prints after the number.
    const int64_t unixSeconds = std::stoll(date.stdoutText());
    const int64_t leapSeconds = 18;  // GPS - UTC in 2021
    const std::optional<gnsstime_t> time = parseAveragingEndTime(text);
    ASSERT_TRUE(time);
    EXPECT_EQ(gpsNanoseconds(*time), (unixSeconds + leapSeconds - daravowrapper::GPS_EPOCH_UNIX_SECONDS) * NS);
}

TEST(CsvToPosConverter, RowsWithoutTimeOrSolutionStatusAreSkippedWithAWarning) {
    TempDir dir;
    const std::string csv = dir.file("points.csv");
    // P2 and P5 have no usable status and P3 no readable time. P4 lacks a latitude, which drops it
    // without a warning, leaving P1 and P6 to be written.
    write_file(csv, HEADER + row("P1", "10", "20", "30", "FIX", "2021-06-01 12:00:00 UTC+00:00") +
                        row("P2", "10", "20", "30", "DGPS", "2021-06-01 12:01:00 UTC+00:00") +
                        row("P3", "10", "20", "30", "FIX", "yesterday") +
                        row("P4", "", "20", "30", "FIX", "2021-06-01 12:03:00 UTC+00:00") +
                        row("P5", "11", "21", "31", "", "2021-06-01 12:04:00 UTC+00:00") +
                        row("P6", "12", "22", "32", "SINGLE", "2021-06-01 12:05:00 UTC+00:00"));

    const Conversion c = convert(csv, dir.path());
    ASSERT_EQ(c.result.status, Status::Ok) << c.result.errorMsg;
    // Row numbers start at 1 below the header and count the silently dropped P4, so P5 is still
    // row 5.
    EXPECT_EQ(c.warnings, (std::vector<std::string>{
                              "Row 2 skipped: Failed to write solution from a row (line::2)",
                              "Row 3 skipped: Invalid time format: yesterday",
                              "Row 5 skipped: Failed to write solution from a row (line::5)",
                          }));
    // Progress covers all six rows, skipped ones included.
    EXPECT_EQ(c.progress.size(), 6u);
    const std::vector<SolutionEpoch> epochs = daravowrapper::readSolutionEpochs(c.result.value);
    ASSERT_EQ(epochs.size(), 2u);
    EXPECT_NEAR(epochs[0].latitude, 10.0, 1e-9);
    EXPECT_NEAR(epochs[1].latitude, 12.0, 1e-9);
    EXPECT_EQ(epochs[1].quality, daravowrapper::QUALITY_SINGLE);
}

TEST(CsvToPosConverter, FailuresLeaveNoFile) {
    TempDir dir;
    const std::string valid = row("P1", "10", "20", "30", "FIX", "2021-06-01 12:00:00 UTC+00:00");
    struct Case {
        const char* name;
        std::string body;  // empty: no CSV file at all
        std::string error;
    } cases[] = {
        {"header only", HEADER, EMPTY_TABLE},
        {"no latitudes", HEADER + row("P1", "", "20", "30", "FIX", "2021-06-01 12:00:00 UTC+00:00"), EMPTY_TABLE},
        {"latitude beyond the pole", HEADER + row("P1", "90.5", "20", "30", "FIX", "2021-06-01 12:00:00 UTC+00:00"),
         EMPTY_TABLE},
        {"no usable status",
         HEADER + row("P1", "10", "20", "30", "DGPS", "2021-06-01 12:00:00 UTC+00:00") +
             row("P2", "10", "20", "30", "fix", "2021-06-01 12:00:00 UTC+00:00"),
         "Failed to write solution from a row (line::1)"},
        {"no readable time", HEADER + row("P1", "10", "20", "30", "FIX", "12:00"), "Invalid time format: 12:00"},
        {"corrupted table", HEADER + valid + "a,b\n", "File format is corrupted"},
        {"no file", "", "Can't open file '" + dir.file("points.csv") + "' for reading"},
    };
    for (const Case& c : cases) {
        // Removes the previous case's input, so that the case with an empty body really finds no
        // file. Removing an absent file is not an error.
        fs::remove(dir.file("points.csv"));
        if (!c.body.empty()) write_file(dir.file("points.csv"), c.body);
        // From the second case on the folder exists already, which create_directory accepts.
        fs::create_directory(dir.file("out"));
        const Conversion result = convert(dir.file("points.csv"), dir.file("out"));
        EXPECT_EQ(result.result.status, Status::Error) << c.name;
        EXPECT_EQ(result.result.errorMsg, c.error) << c.name;
        EXPECT_TRUE(filesIn(dir.file("out")).empty()) << c.name;
    }

    // The last case removed the CSV, so a good one is written again; from here on only the output
    // folder can be at fault.
    write_file(dir.file("points.csv"), HEADER + valid);
    const Conversion missing = convert(dir.file("points.csv"), dir.file("nowhere"));
    EXPECT_EQ(missing.result.errorMsg, "No such directory: " + dir.file("nowhere"));
    write_file(dir.file("plain"), "x");
    // A plain file passes as an existing path, so the failure comes later, when the output is
    // opened beneath it, and carries a different message.
    const Conversion notAFolder = convert(dir.file("points.csv"), dir.file("plain"));
    EXPECT_EQ(notAFolder.result.errorMsg, "Failed to open for writing: " + dir.file("plain") + "/points.pos");
}

TEST(CsvToPosConverter, NeverWritesOverAnExistingFile) {
    TempDir dir;
    const std::string points = HEADER + row("P1", "10", "20", "30", "FIX", "2021-06-01 12:00:00 UTC+00:00");
    write_file(dir.file("points.day1.csv"), points);
    write_file(dir.file("points.csv"), points);
    write_file(dir.file("points.pos"), "the surveyor's own file\n");

    // Only the last extension is replaced, so \"points.day1\" stays whole and does not collide
    // with points.pos.
    EXPECT_EQ(convert(dir.file("points.day1.csv"), dir.path()).result.value, dir.file("points.day1.pos"));
    EXPECT_EQ(convert(dir.file("points.csv"), dir.path()).result.value, dir.file("points (1).pos"));
    // The second conversion left \"points (1).pos\" behind, so the number goes up to the next free
    // name.
    EXPECT_EQ(convert(dir.file("points.csv"), dir.path()).result.value, dir.file("points (2).pos"));
    EXPECT_EQ(read_file(dir.file("points.pos")), "the surveyor's own file\n");
}

TEST(CsvToPosConverter, AbortEndsBeforeTheNextRowAndRemovesTheFile) {
    TempDir dir;
    std::string body = HEADER;
    for (int i = 0; i < 10; ++i) body += row("P", "10", "20", "30", "FIX", "2021-06-01 12:00:00 UTC+00:00");
    write_file(dir.file("points.csv"), body);

    CsvToPosConverter converter;
    int rowsHandled = 0;
    converter.setProgressCallback([&](const Progress&) {
        // The abort comes from inside the converter's own callback, before the second row is
        // handled. The counter would reach 3 if another row were begun.
        if (++rowsHandled == 2) converter.abort();
    });
    const auto aborted = converter.convert(dir.file("points.csv"), dir.path());
    EXPECT_EQ(aborted.status, Status::Abort);
    EXPECT_EQ(aborted.errorMsg, "abort() has been called");
    EXPECT_EQ(rowsHandled, 2);
    // The first row was already processed when the abort came, so the partly written output has to
    // be deleted, leaving only the input.
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"points.csv"});

    // The request ends with its conversion: the next one runs whole.
    converter.setProgressCallback({});
    EXPECT_EQ(converter.convert(dir.file("points.csv"), dir.path()).status, Status::Ok);
}
