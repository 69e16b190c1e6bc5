// The events file from camera time marks: MRK reading, the placing of marks
// on a solution track, lines of marks without a known quality, and the
// failures of the step. Solution fixtures are written with the engine's
// solution writer (the format the driver produces); expected positions come
// from the tests' own WGS 84 code.
#include "services/post-processing/mrk_events.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "solution/solution_out.h"
#include "test_data.h"
#include "wgs84.h"

namespace {

using namespace daravowrapper::post;
using vexal::testing::TempDir;

// This GPS week is shared by solutionAt, mrkLine and the mark lambda, so a track and its marks lie
// on one time axis. The CR LF test repeats 1454 as a literal in its expected nanoseconds, so the
// two must change together.
constexpr int kWeek = 1454;

// The temporary stream is destroyed at the end of the statement, which closes the file before the
// caller reads it. Binary mode keeps CR LF pairs exactly as given.
void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Splits at "\n" only. A last line without a newline still counts, and a final newline adds no
// empty entry, so the size can be compared with a number of lines.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Takes seconds of kWeek and an ECEF position in metres. The braces zero the whole record first,
// so whatever is not set here, such as the elements of pos_vel after the first three, is 0.
solrec_t solutionAt(double tow, const wgs84::Vec3& ecef, uint8_t status) {
    solrec_t sol{};
    sol.time = gnsstime_from_gpsweek(kWeek, tow);
    for (int i = 0; i < 3; i++) sol.pos_vel[i] = ecef[i];
    sol.status = status;
    sol.nsat = 8;
    sol.ratio = 3.0f;
    return sol;
}

// A solution file in `format` with a header and one line per solution.
std::string writeSolutionFile(const std::string& path, const std::vector<solrec_t>& solutions, int format) {
    solfmtopt_t options = solfmtopt_default;
    options.format = format;
    std::FILE* fp = std::fopen(path.c_str(), "wb");
    // Written ahead of the engine's own header, so a fixture starts with a comment line that the
    // events file must carry over unchanged.
    std::fputs("% program   : test\n", fp);
    outsolhead(fp, &options);
    // The ECEF base handed to the writer is the point kN1 to within a millimetre. ENU lines are
    // relative to such a base, so a fixture can be written in that format too.
    const double base[3] = {-1641900.6531, -3664874.2919, 4939969.4718};
    for (const solrec_t& sol : solutions) outsol(fp, &sol, base, &options);
    // The file has to be closed before the path is returned, because the code under test opens it
    // by name and would miss lines still in the buffer.
    std::fclose(fp);
    return path;
}

// Builds one mark of 13 fields separated by white space; the three deviations count as three,
// since a space follows each comma. Offsets are passed north, east, down in millimetres, and llh
// is latitude and longitude in degrees, then height in metres. The time keeps four decimals, so
// steps below 0.1 ms are lost.
std::string mrkLine(double tow, double north, double east, double down, const wgs84::Vec3& llh, int quality) {
    char text[256];
    std::snprintf(text, sizeof text, "1\t%.4f\t[%d]\t%.1f,N\t%.1f,E\t%.1f,V\t%.9f,Lat\t%.9f,Lon\t%.3f,Ellh\t0.01, 0.01, 0.02\t%d,Q\n",
                  tow, kWeek, north, east, down, llh[0], llh[1], llh[2], quality);
    return text;
}

// Latitude and longitude in degrees, ellipsoidal height in metres; wgs84::toEcef takes the same
// order.
const wgs84::Vec3 kN1{51.079428128, -114.132860964, 1116.617};

// A field may open with "[" and may end in a bracket, comma or unit, and the number between is the
// value: "-12.5,N" gives -12.5. Without digits there is no value, and neither "nan" nor "1e999",
// which overflows a double, is accepted.
TEST(MrkEvents, FieldsReadAsCamerasWriteThem) {
    struct Case {
        const char* field;
        std::optional<double> value;
    } cases[] = {
        {"[2230]", 2230.0},       {"[2230", 2230.0},    {"-12.5,N", -12.5}, {"16,Q", 16.0},
        {"0.009545,", 0.009545},  {"22.53722286,Lat", 22.53722286},      {"1e3", 1000.0},
        {"abc", std::nullopt},    {",N", std::nullopt}, {"[]", std::nullopt}, {"1e999", std::nullopt},
        {"nan", std::nullopt},    {"[", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        const std::optional<double> value = parseMrkField(c.field);
        // Stops the test on a mismatch, so below this line both optionals are filled or both are
        // empty, and the dereference of c.value is covered by the check of value.
        ASSERT_EQ(value.has_value(), c.value.has_value());
        if (value) {
            EXPECT_DOUBLE_EQ(*value, *c.value);
        }
    }
}

// Blank lines ending in CR LF or LF, and a line of spaces, must neither count as marks nor reject
// the file. The four marks come back in file order, and their quality flags 50, 34, 16 and 0 cover
// four different results.
TEST(MrkEvents, FileWithCrLfAndBlankLinesGivesItsMarks) {
    TempDir dir;
    const std::string path = dir.file("a.MRK");
    writeText(path, "\r\n" + mrkLine(240910.3, 120.0, -45.0, 300.0, kN1, 50) + "   \r\n\n" +
                        mrkLine(240911.0, 0.0, 0.0, 0.0, kN1, 34) + mrkLine(240912.0, 0, 0, 0, kN1, 16) +
                        mrkLine(240913.0, 0, 0, 0, kN1, 0));
    const auto marks = readMrkFile(path);
    ASSERT_TRUE(marks.has_value());
    ASSERT_EQ(marks->size(), 4u);
    const TimeMark& m = (*marks)[0];
    // Week 1454 and 240910.3 s of week since 1980-01-06, in nanoseconds.
    EXPECT_EQ(m.time, (1454LL * 604800 + 240910) * 1000000000LL + 300000000LL);
    // The file gives north 120, east -45 and down 300 in millimetres. The mark holds east, north,
    // up in metres, so the first two swap places, the third changes sign and each is divided by
    // 1000.
    EXPECT_DOUBLE_EQ(m.offset[0], -0.045);  // east
    EXPECT_DOUBLE_EQ(m.offset[1], 0.120);   // north
    EXPECT_DOUBLE_EQ(m.offset[2], -0.300);  // up = -down
    // The position stays in degrees and metres. mrkLine prints angles with nine decimals, a
    // rounding of at most 5e-10, which is inside this tolerance.
    EXPECT_NEAR(m.position[0], kN1[0], 1e-9);
    EXPECT_NEAR(m.position[2], kN1[2], 1e-9);
    // The flags of the file are reduced to a small scale: 50 becomes 4, 34 becomes 2, 16 becomes 1
    // and 0 stays 0, the unknown quality.
    EXPECT_EQ(m.quality, 4);
    EXPECT_EQ((*marks)[1].quality, 2);
    EXPECT_EQ((*marks)[2].quality, 1);
    EXPECT_EQ((*marks)[3].quality, 0);
}

TEST(MrkEventsMalformed, BadLinesRejectTheWholeFileNamingTheLine) {
    TempDir dir;
    const std::string good = mrkLine(240910.3, 1, 2, 3, kN1, 50);
    const struct {
        std::string text;
        std::string reason;
    } cases[] = {
        {good + "1 2 3 4 5 6 7 8 9 10 11 12\n", "line 2: 12 fields, 13 expected"},
        {good + "1 2 3 4 5 6 7 8 9 10 11 12 13 14\n", "line 2: 14 fields, 13 expected"},
        {good + "\n" + good + "1 2 [x] 4 5 6 7 8 9 10 11 12 13\n", "line 4: '[x]' is no number"},
        {"1 2 3e400 4 5 6 7 8 9 10 11 12 13\n", "line 1: '3e400' is no number"},
        {"1 240000 1e12 4 5 6 7 8 9 10 11 12 13\n",
         "line 1: GPS week 1000000000000 and time of week 240000 s lie outside the times 1980 to 2233"},
        // Week 20000 (2363) is beyond nanoseconds since 1970 in 64 bits.
        {good + "1 240000 [20000] 4 5 6 7 8 9 10 11 12 13\n",
         "line 2: GPS week 20000 and time of week 240000 s lie outside the times 1980 to 2233"},
        {"1 -5 [0] 4 5 6 7 8 9 10 11 12 13\n", "line 1: GPS week 0 and time of week -5 s lie outside the times 1980 to 2233"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        writeText(dir.file("bad.MRK"), c.text);
        // Declared anew in each round, so the text of an earlier case cannot satisfy the next
        // comparison.
        std::string reason;
        EXPECT_FALSE(readMrkFile(dir.file("bad.MRK"), &reason).has_value());
        EXPECT_EQ(reason, c.reason);
    }
    // Filled beforehand to show that a file that cannot be opened clears the reason. An empty
    // reason is what lets generateEventsFromMrk report a missing file without a trailing detail.
    std::string reason = "x";
    EXPECT_FALSE(readMrkFile(dir.file("missing.MRK"), &reason).has_value());
    EXPECT_EQ(reason, "");
    // This device delivers bytes without end, so the file type has to be checked before reading
    // starts.
    EXPECT_FALSE(readMrkFile("/dev/zero", &reason).has_value());
    EXPECT_EQ(reason, "'/dev/zero' is not a regular file");
    // An empty file is a valid file with no marks, which callers must tell apart from the nullopt
    // of a rejected one.
    writeText(dir.file("empty.MRK"), "");
    ASSERT_TRUE(readMrkFile(dir.file("empty.MRK")).has_value());
    EXPECT_TRUE(readMrkFile(dir.file("empty.MRK"))->empty());
    // The last week that still fits.
    writeText(dir.file("late.MRK"), "1 0 [13000] 4 5 6 7 8 9 10 11 12 13\n");
    // 13000 weeks are 7,862,400,000 s, below the roughly 9,223,372,036 s that 64-bit nanoseconds
    // can hold; the 20000 weeks refused above are 12,096,000,000 s.
    EXPECT_TRUE(readMrkFile(dir.file("late.MRK")).has_value());
}

// The track has epochs at 100, 101 and 102 s with status fix, float, fix. The marks lie before it,
// almost on an epoch, between epochs, on the last epoch and after it, so each way of placing a
// mark is taken.
TEST(MrkEvents, MarksTakeTheEpochTheInterpolationOrTheirOwnPosition) {
    const wgs84::Vec3 a = wgs84::toEcef(kN1);
    // The step from a to b differs on each axis, so swapped axes or a wrong fraction would show in
    // the checks at 100.25.
    const wgs84::Vec3 b{a[0] + 1.0, a[1] - 2.0, a[2] + 4.0};
    const wgs84::Vec3 c{a[0] + 3.0, a[1], a[2]};
    const std::vector<solrec_t> solutions = {solutionAt(100.0, a, SOLQ_FIX), solutionAt(101.0, b, SOLQ_FLOAT),
                                             solutionAt(102.0, c, SOLQ_FIX)};
    auto mark = [](double tow, uint8_t quality) {
        TimeMark m;
        m.time = markTimeFromGpsWeek(kWeek, tow);
        // Far away from the track, so an event that takes the mark's own position cannot be
        // confused with one taken from the solutions.
        m.position = {10.0, 20.0, 30.0};
        m.quality = quality;
        return m;
    };
    // The marks are in time order, and the checks below rely on events[i] belonging to marks[i].
    const std::vector<TimeMark> marks = {mark(99.0, 4),   mark(100.0004, 0), mark(100.25, 0),
                                         mark(101.5, 0),  mark(101.5, 0),    mark(102.0, 0),
                                         mark(150.0, 1)};
    const std::vector<solrec_t> events = interpolateEventSolutions(solutions, marks);
    // No mark is dropped, not even one outside the track. The assertion also guards the fixed
    // indexes used below.
    ASSERT_EQ(events.size(), marks.size());

    auto tow = [](const solrec_t& s) {
        int week = 0;
        return gnsstime_to_gpsweek(s.time, &week);
    };
    // Before the first epoch: the mark's own position and quality.
    const wgs84::Vec3 own = wgs84::toEcef({10.0, 20.0, 30.0});
    EXPECT_NEAR(tow(events[0]), 99.0, 1e-9);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(events[0].pos_vel[i], own[i], 1e-6);
    EXPECT_EQ(events[0].status, SOLQ_FIX);
    // Within 1 ms of an epoch: that epoch, with its own time.
    EXPECT_NEAR(tow(events[1]), 100.0, 1e-9);
    // Compared exactly, because the epoch is copied. Interpolating at 100.0004 would shift x by
    // 0.0004 m.
    EXPECT_EQ(events[1].pos_vel[0], a[0]);
    // Between epochs: linear, the worse status.
    EXPECT_NEAR(tow(events[2]), 100.25, 1e-9);
    // The mark lies a quarter of the way from a to b, so the steps of 1, -2 and 4 m give 0.25,
    // -0.5 and 1 m.
    EXPECT_NEAR(events[2].pos_vel[0], a[0] + 0.25, 1e-6);
    EXPECT_NEAR(events[2].pos_vel[1], a[1] - 0.5, 1e-6);
    EXPECT_NEAR(events[2].pos_vel[2], a[2] + 1.0, 1e-6);
    EXPECT_EQ(events[2].status, SOLQ_FLOAT);
    // Two marks of one time: two equal events.
    EXPECT_NEAR(events[3].pos_vel[0], b[0] + 1.0, 1e-6);
    EXPECT_EQ(events[3].pos_vel[0], events[4].pos_vel[0]);
    EXPECT_NEAR(tow(events[5]), 102.0, 1e-9);
    // A mark on the last epoch still belongs to the track and takes that epoch unchanged.
    EXPECT_EQ(events[5].pos_vel[0], c[0]);
    // After the last epoch: own position, single.
    EXPECT_NEAR(tow(events[6]), 150.0, 1e-9);
    EXPECT_NEAR(events[6].pos_vel[2], own[2], 1e-6);
    EXPECT_EQ(events[6].status, SOLQ_SINGLE);
}

// The expected line comes from the engine: a copy of the solution with status fix goes through
// outsols, and the event line may differ from it in the quality column only.
TEST(MrkEvents, MarkWithoutKnownQualityIsWrittenWithQualityZero) {
    solrec_t sol = solutionAt(100.0, wgs84::toEcef(kN1), SOLQ_NONE);
    for (int format : {SOLFORMAT_LLH, SOLFORMAT_XYZ}) {
        SCOPED_TRACE(format);
        solfmtopt_t options = solfmtopt_default;
        options.format = format;
        char got[SOL_OUT_BUFSIZE], fix[SOL_OUT_BUFSIZE];
        ASSERT_GT(formatEventSolution(got, sol, options), 0);
        solrec_t fixed = sol;
        fixed.status = SOLQ_FIX;
        ASSERT_GT(outsols(fix, &fixed, nullptr, &options), 0);
        // The same line, its quality column 0.
        std::istringstream a(got), b(fix);
        std::vector<std::string> fa, fb;
        for (std::string f; a >> f;) fa.push_back(f);
        for (std::string f; b >> f;) fb.push_back(f);
        // The loop below indexes fb with the size of fa, so the columns must agree in number
        // first.
        ASSERT_EQ(fa.size(), fb.size());
        const size_t q = 5;  // date, time, three coordinates, then Q
        for (size_t i = 0; i < fa.size(); i++) EXPECT_EQ(fa[i], i == q ? "0" : fb[i]) << i;
    }
    solfmtopt_t nmea = solfmtopt_default;
    nmea.format = SOLFORMAT_NMEA;
    char got[SOL_OUT_BUFSIZE];
    ASSERT_GT(formatEventSolution(got, sol, nmea), 0);
    // A search limited to position 0 is a prefix test. In NMEA a mark of unknown quality gives an
    // RMC sentence whose first two fields, time and status, are empty.
    EXPECT_EQ(std::string(got).rfind("$GNRMC,,,", 0), 0u) << got;
}

// The whole step from files to file: marks and track are read, each position is interpolated and
// moved by the mark's offset, and the events are written in the format and under the header of the
// solution file.
TEST(MrkEvents, EventsFileOfAnXyzTrack) {
    TempDir dir;
    const wgs84::Vec3 a = wgs84::toEcef(kN1);
    const wgs84::Vec3 b{a[0] + 2.0, a[1] + 1.0, a[2] - 1.0};
    const std::string solution =
        writeSolutionFile(dir.file("track.pos"),
                          {solutionAt(100.0, a, SOLQ_FIX), solutionAt(101.0, b, SOLQ_FIX)}, SOLFORMAT_XYZ);
    // The later mark is written first on purpose, because the events must come out sorted by time.
    // Offsets of 1000 are millimetres, so each mark moves its point by 1 m.
    writeText(dir.file("cam.MRK"), mrkLine(100.5, 1000.0, 0.0, 0.0, kN1, 50) + mrkLine(100.0, 0, 0, 1000.0, kN1, 50));
    const EventsGenerationResult result =
        generateEventsFromMrk(dir.file("cam.MRK"), solution, dir.file("track_events.pos"));
    ASSERT_EQ(result.status, EventsGenerationStatus::NoError) << result.message;
    EXPECT_EQ(result.message, "");

    const std::vector<std::string> out = lines(vexal::testing::read_file(dir.file("track_events.pos")));
    const std::vector<std::string> in = lines(vexal::testing::read_file(solution));
    // The solution file's header lines, then two events in time order.
    size_t header = 0;
    while (header < in.size() && in[header].rfind("%", 0) == 0) header++;
    ASSERT_GE(header, 2u);
    ASSERT_EQ(out.size(), header + 2u);
    for (size_t i = 0; i < header; i++) EXPECT_EQ(out[i], in[i]);
    // 100.0: 1 m down from the epoch; 100.5: 1 m north of the midpoint.
    const wgs84::Vec3 mid{(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2};
    // moveEnu takes east, north, up in metres, so 1 m down is -1.0 in the third place. The entries
    // follow the time order of the events, not the order in the MRK file.
    const wgs84::Vec3 want[2] = {wgs84::moveEnu(a, {0, 0, -1.0}), wgs84::moveEnu(mid, {0, 1.0, 0})};
    for (int k = 0; k < 2; k++) {
        char date[32], time[32];
        double x, y, z;
        int q;
        // Six conversions must succeed before the values are used. The widths of 31 leave room for
        // the terminator in the 32-byte buffers.
        ASSERT_EQ(std::sscanf(out[header + k].c_str(), "%31s %31s %lf %lf %lf %d", date, time, &x, &y, &z, &q), 6);
        EXPECT_NEAR(x, want[k][0], 1e-4) << k;
        EXPECT_NEAR(y, want[k][1], 1e-4) << k;
        EXPECT_NEAR(z, want[k][2], 1e-4) << k;
        EXPECT_EQ(q, 1);
    }
}

// Each case spoils one input of an otherwise working run and expects the status and the full
// message. A reason from readMrkFile is appended after a colon, while the missing file has none to
// append.
TEST(MrkEventsMalformed, FailuresNameTheirStep) {
    TempDir dir;
    const wgs84::Vec3 a = wgs84::toEcef(kN1);
    const std::vector<solrec_t> track = {solutionAt(100.0, a, SOLQ_FIX), solutionAt(101.0, a, SOLQ_FIX)};
    const std::string llh = writeSolutionFile(dir.file("llh.pos"), track, SOLFORMAT_LLH);
    // This track can be read, so the run gets as far as writing its lines and ends with the other
    // status than the cases of unusable inputs.
    const std::string enu = writeSolutionFile(dir.file("enu.pos"), track, SOLFORMAT_ENU);
    writeText(dir.file("cam.MRK"), mrkLine(100.5, 0, 0, 0, kN1, 50));
    writeText(dir.file("bad.MRK"), "1 2 3\n");
    writeText(dir.file("nothing.pos"), "% no solutions here\n");

    struct Case {
        std::string mrk, solution, events;
        EventsGenerationStatus status;
        std::string message;
    } cases[] = {
        {dir.file("missing.MRK"), llh, dir.file("e1.pos"), EventsGenerationStatus::InvalidInputFiles,
         "File does not exist or invalid: '" + dir.file("missing.MRK") + "'"},
        {dir.file("bad.MRK"), llh, dir.file("e2.pos"), EventsGenerationStatus::InvalidInputFiles,
         "File does not exist or invalid: '" + dir.file("bad.MRK") + "': line 1: 3 fields, 13 expected"},
        {dir.file("cam.MRK"), dir.file("nothing.pos"), dir.file("e3.pos"), EventsGenerationStatus::InvalidInputFiles,
         "Failed to get solutions from '" + dir.file("nothing.pos") + "'"},
        {dir.file("cam.MRK"), llh, dir.file("no/such/dir/e4.pos"), EventsGenerationStatus::InvalidInputFiles,
         "Failed to open events file for writing: " + dir.file("no/such/dir/e4.pos")},
        // East/north/up lines need a base the events file does not have.
        {dir.file("cam.MRK"), enu, dir.file("e5.pos"), EventsGenerationStatus::EventsFileGenerationFailure,
         "Failed to write interpolated solutions to '" + dir.file("e5.pos") + "'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const EventsGenerationResult result = generateEventsFromMrk(c.mrk, c.solution, c.events);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.message, c.message);
    }
    EXPECT_STREQ(toString(EventsGenerationStatus::InvalidInputFiles), "InvalidInputFiles");
    EXPECT_STREQ(toString(EventsGenerationStatus::EventsFileGenerationFailure), "EventsFileGenerationFailure");
}

}  // namespace
