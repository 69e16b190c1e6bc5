// The points CSV document: byte-exact round trips (checked with Python's csv
// module), load errors, added and emptied columns, typed cells.
#include "services/results/collected_points_csv.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_data.h"

extern char** environ;

using daravowrapper::Status;
using daravowrapper::stopngo::CollectedPointsCsv;

namespace {

const std::string CORRUPTED = "File format is corrupted";
const std::string EMPTY = "The collected points file is empty";
const std::string MISSING = "Couldn't find collection start/end or antenna height columns (missing ";

// Binary mode writes CR, LF and NUL bytes exactly as given, which the line-end and junk cases rely
// on. The stream is closed on return, so the bytes are in the file before a test loads it.
void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Runs a program from an argument vector; its exit code, or -1 when it could
// not be started.
int run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    // The pointers borrow the strings in args, which outlive the child's start. The cast is needed
    // only because posix_spawnp takes non-const pointers; the null appended below ends the list.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp searches PATH and returns its error number directly instead of setting errno. A
    // child ended by a signal also gives -1 further down, since it has no exit code.
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Python's csv module reads both files; exit 0 when they hold the same cells
// and the given cell (row, column) reads as the expected text, 3 otherwise.
const char* PY_COMPARE = R"PY(
import csv, sys
def rows(path):
    with open(path, newline='', encoding='utf-8-sig') as f:
        return [r for r in csv.reader(f) if r]
a, b = rows(sys.argv[1]), rows(sys.argv[2])
cell = a[int(sys.argv[3])][int(sys.argv[4])]
if a != b or cell != sys.argv[5]:
    print(a, b, repr(cell), sep='\n')
    sys.exit(3)
)PY";

// Ten columns with \"Latitude\" twice, so that the round trip also shows which of two equal names
// the typed accessor uses.
const std::string HEADER =
    "Name,Averaging start,Averaging end,Antenna height,Antenna height units,"
    "Latitude,Longitude,Ellipsoidal height,Solution status,Latitude";

TEST(CollectedPointsCsv, RoundTripIsByteExactAndPythonReadsTheSameCells) {
    vexal::testing::TempDir dir;
    // Three records that stress quoting: a comma inside quotes, then doubled quotes with a CR LF
    // inside one cell, then a bare quote in the middle of an unquoted cell. Spaces around 2.0 and
    // the UTF-8 letter must survive as well.
    const std::string body =
        HEADER + "\r\n" +
        "\"P1, north\",2023-05-01 10:20:30 UTC+03:00,2023-05-01 10:21:30 UTC+03:00,1.5,m,"
        "1,2,3,FIX,4\r\n" +
        "\"He said \"\"hi\"\", then\r\nleft\",a,b, 2.0 ,ft,,,,NONE,\"x\"\"y\"\r\n" +
        "P3 \xC3\xBC,a\"b,c,0,,,,,,\r\n";
    const std::string input = "\xEF\xBB\xBF" + body + "\r\n";  // BOM, trailing empty line
    writeFile(dir.file("in.csv"), input);

    CollectedPointsCsv doc;
    const auto loaded = doc.load(dir.file("in.csv"));
    ASSERT_EQ(loaded.status, Status::Ok) << loaded.errorMsg;
    EXPECT_EQ(loaded.value, dir.file("in.csv"));
    ASSERT_EQ(doc.rowCount(), 3u);
    EXPECT_EQ(doc.latitude(0), 4.0);  // the right-hand "Latitude" column
    EXPECT_EQ(doc.averagingStart(0), "2023-05-01 10:20:30 UTC+03:00");
    EXPECT_EQ(doc.antennaHeightUnits(1), "ft");
    EXPECT_EQ(doc.averagingStart(2), "a\"b");

    const auto saved = doc.save(dir.file("out.csv"));
    ASSERT_EQ(saved.status, Status::Ok) << saved.errorMsg;
    // BOM dropped, the empty line skipped, everything else as it was.
    EXPECT_EQ(vexal::testing::read_file(dir.file("out.csv")), body);

    // Python counts the header as row 0, so row 2, column 0 is the cell with the line break. Its
    // reader drops the BOM and the blank row, the two differences between input and output, and
    // therefore both files must compare equal.
    const int rc = run({"python3", "-c", PY_COMPARE, dir.file("in.csv"), dir.file("out.csv"), "2", "0",
                        "He said \"hi\", then\r\nleft"});
    // Without Python only the cell comparison is skipped; the byte comparison above has already
    // run.
    if (rc == -1) GTEST_SKIP() << "python3 not available";
    EXPECT_EQ(rc, 0);
}

using Failure = CollectedPointsCsv::LoadFailure;

// One input and the state expected after loading it. The row count is checked for failed loads
// too, where it includes the record that broke the shape.
struct LoadCase {
    const char* name;
    std::string content;
    Failure failure;
    std::string error;
    size_t rows;
};

TEST(CollectedPointsCsv, LoadChecksShapeAndRequiredColumns) {
    const std::string h = "Averaging start,Averaging end,Antenna height";
    // The shape is judged before the column names: the junk case has two header cells and then one
    // cell, and reports corruption although no required column is there. An open quote swallows
    // the rest of the file, so \"a,\"b,1...\" ends as a single short record. In the last-cell case
    // the count of three is right and the open quote alone is the error. The junk string is given
    // its length because it starts with a NUL, which would otherwise end it at once.
    const LoadCase cases[] = {
        {"empty file", "", Failure::Empty, EMPTY, 0},
        {"empty lines only", "\n\r\n\n", Failure::Empty, EMPTY, 0},
        {"BOM only", "\xEF\xBB\xBF", Failure::Empty, EMPTY, 0},
        {"header only", h + "\n", Failure::None, "", 0},
        {"last line without LF", h + "\na,b,1\nc,d,2", Failure::None, "", 2},
        {"empty lines skipped", "\n\r\n" + h + "\n\n\r\na,b,1\n\n", Failure::None, "", 1},
        {"one cell too many", h + "\na,b,1,x\n", Failure::Corrupted, CORRUPTED, 1},
        {"one cell too few", h + "\na,b\n", Failure::Corrupted, CORRUPTED, 1},
        {"line of spaces", h + "\na,b,1\n   \n", Failure::Corrupted, CORRUPTED, 2},
        {"unterminated quote", h + "\na,\"b,1\nc,d,2\n", Failure::Corrupted, CORRUPTED, 1},
        {"unterminated quote in last cell", h + "\na,b,\"1\n", Failure::Corrupted, CORRUPTED, 1},
        {"quoted names match nothing", "\"Averaging start\",\"Averaging end\",\"Antenna height\"\na,b,1\n",
         Failure::MissingColumns, MISSING + "\"Averaging start\", \"Averaging end\", \"Antenna height\")", 0},
        {"required column missing", "Averaging start,Antenna height\na,1\n", Failure::MissingColumns,
         MISSING + "\"Averaging end\")", 0},
        {"binary junk", std::string("\0\xff\x01,\n\x80", 6), Failure::Corrupted, CORRUPTED, 1},
    };
    vexal::testing::TempDir dir;
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(dir.file("p.csv"), c.content);
        CollectedPointsCsv doc;
        const auto result = doc.load(dir.file("p.csv"));
        EXPECT_EQ(result.status, c.failure == Failure::None ? Status::Ok : Status::Error);
        EXPECT_EQ(doc.loadFailure(), c.failure);
        EXPECT_EQ(result.errorMsg, c.error);
        EXPECT_EQ(result.value, dir.file("p.csv"));
        EXPECT_EQ(doc.rowCount(), c.rows);
        // A failed load may still report rows, so a row count above zero does not mean that the
        // accessors work.
        if (c.failure != Failure::None) {
            // Nothing can be read through the failed document.
            EXPECT_THROW(doc.averagingStart(0), std::out_of_range);
            EXPECT_THROW(doc.setLatitude(0, 1.0), std::out_of_range);
        }
    }
}

// Loading prepares a table for recomputation: old results are cleared and the columns for new ones
// are appended at the right. The setters then store rounded text, which is what the getters and
// the saved file give back.
TEST(CollectedPointsCsv, LoadAddsWrittenColumnsAndEmptiesRecomputedOnes) {
    vexal::testing::TempDir dir;
    writeFile(dir.file("p.csv"),
              "Name,Easting,Northing,Elevation,Easting RMS,Averaging start,Averaging end,Antenna height\n"
              "P1,100.1,200.2,300.3,0.01,s,e,1.8\n");
    CollectedPointsCsv doc;
    ASSERT_EQ(doc.load(dir.file("p.csv")).status, Status::Ok);
    // The file holds 0.01 here. An RMS column that exists is emptied on load, while one that does
    // not exist stays absent and throws, as the northing check below shows.
    EXPECT_TRUE(std::isnan(doc.eastingRms(0)));
    EXPECT_TRUE(std::isnan(doc.latitude(0)));
    EXPECT_EQ(doc.solutionStatusOf(0), 0);
    EXPECT_EQ(doc.antennaHeightUnits(0), "");  // no units column: metres
    EXPECT_DOUBLE_EQ(doc.antennaHeight(0), 1.8);
    EXPECT_THROW(doc.northingRms(0), std::out_of_range);  // RMS columns are not added

    doc.setLatitude(0, 12.3456789012);
    doc.setLongitude(0, -0.000000004);
    doc.setEllipsoidalHeight(0, -0.0004);
    doc.setSolutionStatus(0, 3);
    doc.setEastingRms(0, 0.0125);
    // The value comes back from the cell's text, which keeps 8 decimals: 12.3456789012 is stored
    // as 12.34567890.
    EXPECT_DOUBLE_EQ(doc.latitude(0), 12.3456789);
    // 3 is a combination of flag bits and not a single quality, so it is stored as NONE and reads
    // as 0.
    EXPECT_EQ(doc.solutionStatusOf(0), 0);
    ASSERT_EQ(doc.save(dir.file("out.csv")).status, Status::Ok);
    // Angles get 8 decimals, heights and RMS values 3, so 0.0125 becomes 0.013. Small negative
    // values keep their sign when they round to zero. Easting, Northing and Elevation are blank
    // because loading emptied them and nothing wrote them again.
    const std::string expected =
        "Name,Easting,Northing,Elevation,Easting RMS,Averaging start,Averaging end,Antenna height,"
        "Latitude,Longitude,Ellipsoidal height,Solution status\n"
        "P1,,,,0.013,s,e,1.8,12.34567890,-0.00000000,-0.000,NONE\n";
    EXPECT_EQ(vexal::testing::read_file(dir.file("out.csv")), expected);

    // A column the file lacks: an error, and no cell or row changes.
    EXPECT_THROW(doc.setLateralRms(0, 1.0), std::out_of_range);
    // Row 5 is past the end and the column is absent. The column has to be checked before the
    // table grows, or the row count tested next would no longer be 1.
    EXPECT_THROW(doc.setNorthingRms(5, 1.0), std::out_of_range);
    EXPECT_EQ(doc.rowCount(), 1u);
    EXPECT_THROW(doc.latitude(1), std::out_of_range);

    // Writing past the end appends empty rows up to the one written.
    doc.setSolutionStatus(2, 4);
    EXPECT_EQ(doc.rowCount(), 3u);
    EXPECT_EQ(doc.averagingStart(1), "");
    EXPECT_EQ(doc.solutionStatusOf(2), 4);
    ASSERT_EQ(doc.save(dir.file("out.csv")).status, Status::Ok);
    // The table has twelve columns, hence eleven commas in an empty row; the status is the last
    // column, so FIX follows all of them.
    EXPECT_EQ(vexal::testing::read_file(dir.file("out.csv")), expected + ",,,,,,,,,,,\n,,,,,,,,,,,FIX\n");
}

TEST(CollectedPointsCsv, CellsReadAsNumbersUnitsAndQualities) {
    // One table row as raw cell text, with the height in metres and the quality flag it must read
    // as.
    struct Row {
        const char* height;
        const char* units;
        const char* status;
        double metres;  // NaN: no number
        uint8_t quality;
    };
    const double NaN = std::nan("");
    // Only the exact unit \"ft\" scales by 0.3048, so 10 ft is 3.048 m while \"FT\" and \"feet\"
    // leave 10 as metres. Numbers may have leading spaces, trailing text or hexadecimal form
    // (0x1p3 is 8), but text without a number and the overflowing 1e999 give NaN. Status words
    // must match exactly: lower case, a space or quotes around FIX all give 0.
    const Row rows[] = {
        {"10", "ft", "FIX", 3.048, 4}, {"10", "FT", "FLOAT", 10.0, 2},   {"10", "feet", "SINGLE", 10.0, 1},
        {"10", "m", "fix", 10.0, 0},   {"", "", "NONE", NaN, 0},         {"abc", "", "", NaN, 0},
        {" 2.5", "", " FIX", 2.5, 0},  {"1.5e1m", "", "FIX ", 15.0, 0},  {"0x1p3", "", "\"FIX\"", 8.0, 0},
        {"1e999", "", "x", NaN, 0},    {"-0.25", "ft", "x", -0.0762, 0},
    };
    std::string csv = "Averaging start,Averaging end,Antenna height,Antenna height units,Solution status\n";
    for (const Row& r : rows) csv += std::string("s,e,") + r.height + "," + r.units + "," + r.status + "\n";
    vexal::testing::TempDir dir;
    writeFile(dir.file("p.csv"), csv);
    CollectedPointsCsv doc;
    ASSERT_EQ(doc.load(dir.file("p.csv")).status, Status::Ok);
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        SCOPED_TRACE(::testing::Message() << "row " << i << " '" << rows[i].height << "' " << rows[i].units);
        // NaN compares unequal to everything, itself included, so it needs its own check.
        if (std::isnan(rows[i].metres))
            EXPECT_TRUE(std::isnan(doc.antennaHeight(i)));
        else
            EXPECT_NEAR(doc.antennaHeight(i), rows[i].metres, 1e-12);
        EXPECT_EQ(doc.solutionStatusOf(i), rows[i].quality);
    }
    EXPECT_THROW(doc.antennaHeight(sizeof rows / sizeof rows[0]), std::out_of_range);
}

TEST(CollectedPointsCsv, LineEndsFollowTheLoadedFile) {
    // All columns that loading would append are already present and the result cells are blank, so
    // input and output can differ in nothing but their line ends.
    const std::string h =
        "Averaging start,Averaging end,Antenna height,Latitude,Longitude,"
        "Ellipsoidal height,Solution status";
    const std::string r = "a,b,1,,,,";
    struct Case {
        std::string in, out;
    };
    // The whole file is written with one kind of line end, chosen by majority: 2 CR LF among 5
    // breaks give LF, 3 among 5 give CR LF. A final line without a break gets one.
    const Case cases[] = {
        {h + "\r\n" + r + "\r\n", h + "\r\n" + r + "\r\n"},
        {h + "\n" + r + "\n", h + "\n" + r + "\n"},
        {h, h + "\n"},  // no line break at all
        // 2 CRs for 5 LFs: LF.
        {h + "\r\n" + r + "\r\n" + r + "\n" + r + "\n" + r + "\n",
         h + "\n" + r + "\n" + r + "\n" + r + "\n" + r + "\n"},
        // 3 CRs for 5 LFs: CR LF.
        {h + "\r\n" + r + "\r\n" + r + "\r\n" + r + "\n" + r + "\n",
         h + "\r\n" + r + "\r\n" + r + "\r\n" + r + "\r\n" + r + "\r\n"},
        // CR LF inside a quoted cell stays as it is and is not counted.
        {h + "\na,\"b\r\nc\",1,,,,\n", h + "\na,\"b\r\nc\",1,,,,\n"},
    };
    vexal::testing::TempDir dir;
    for (const Case& c : cases) {
        writeFile(dir.file("in.csv"), c.in);
        CollectedPointsCsv doc;
        ASSERT_EQ(doc.load(dir.file("in.csv")).status, Status::Ok) << c.in;
        ASSERT_EQ(doc.save(dir.file("out.csv")).status, Status::Ok);
        EXPECT_EQ(vexal::testing::read_file(dir.file("out.csv")), c.out) << c.in;
    }
}

TEST(CollectedPointsCsv, FileErrorsAreReported) {
    vexal::testing::TempDir dir;
    CollectedPointsCsv doc;
    const std::string missing = dir.file("missing.csv");
    const auto read = doc.load(missing);
    EXPECT_EQ(read.status, Status::Error);
    EXPECT_EQ(read.errorMsg, "Can't open file '" + missing + "' for reading");
    EXPECT_THROW(doc.latitude(0), std::out_of_range);  // never loaded
    // A directory can sit at a valid path and still not be readable as a file; it gets the same
    // message as an absent file.
    EXPECT_EQ(doc.load(dir.path()).errorMsg, "Can't open file '" + dir.path() + "' for reading");

    writeFile(dir.file("p.csv"), "Averaging start,Averaging end,Antenna height\na,b,1\n");
    ASSERT_EQ(doc.load(dir.file("p.csv")).status, Status::Ok);
    // The parent folders do not exist, and saving is expected to report that instead of creating
    // them.
    const std::string badDir = dir.file("no/such/dir/out.csv");
    const auto write = doc.save(badDir);
    EXPECT_EQ(write.status, Status::Error);
    EXPECT_EQ(write.errorMsg, "Can't open file '" + badDir + "' for writing");

    // A failed load of another file leaves the loaded document as it was.
    EXPECT_EQ(doc.load(missing).status, Status::Error);
    // Loading must not clear the old table before the new file is known to open.
    EXPECT_EQ(doc.averagingEnd(0), "b");

    // A write that fails after opening is an error, not a silent success.
    if (::access("/dev/full", W_OK) == 0) {
        // This device can be opened but refuses the data with \"no space left\". With buffered
        // output the refusal may appear only at the flush or close, so save has to check the
        // outcome after that point.
        const auto full = doc.save("/dev/full");
        EXPECT_EQ(full.status, Status::Error);
        EXPECT_EQ(full.errorMsg, "Can't write file '/dev/full'");
    }
}

TEST(ResultText, LogFormIsStable) {
    const daravowrapper::Result<std::string> ok{Status::Ok, "/tmp/a.csv", ""};
    EXPECT_EQ(fmt::format("{}", ok), "[daravowrapper::Result = status:Ok, value:/tmp/a.csv, errorMsg:]");
    // 7 lies outside the enumeration; formatting it must give the placeholder text instead of
    // throwing.
    const daravowrapper::Result<std::string> odd{static_cast<Status>(7), "x", "boom"};
    EXPECT_EQ(fmt::format("{}", odd),
              "[daravowrapper::Result = status:{unknown status value}, value:x, errorMsg:boom]");
    EXPECT_EQ(fmt::format("{} {}", Status::Error, Status::Abort), "Error Abort");
    // A negative number of decimals counts as 0. 2.5 is exact in binary and a true tie, which goes
    // to the even neighbour 2.
    EXPECT_EQ(daravowrapper::formatFixed(2.5, -3), "2");
    EXPECT_EQ(daravowrapper::formatFixed(-1.23456, 2), "-1.23");
}

}  // namespace
