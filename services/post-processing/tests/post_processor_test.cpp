// The job runner in-process: paired result names, checks of names and input
// paths, moves that never replace a file, engine times, the failures that
// end a job before the engine runs, an abort requested before the job, and
// the removal of the working directory.
#include "services/post-processing/post_processor.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <fstream>
#include <string>
#include <vector>

#include "pos/hooks.h"
#include "test_data.h"

namespace fs = std::filesystem;

namespace {

namespace dp = daravowrapper::post;
using dp::JobFiles;
using dp::makeResultFiles;
using vexal::testing::TempDir;

// Creates the file, or empties an existing one, and writes the text byte for byte. The temporary
// stream is destroyed at the end of the statement, so the content is flushed and closed before the
// caller looks at it. A failed open goes unreported.
void touch(const std::string& path, const std::string& text = "") { std::ofstream(path, std::ios::binary) << text; }

// TMPDIR pointed at a private folder while a test runs, so that the job's
// working directories can be seen.
class PrivateTemp {
public:
    // The old value is copied into a string before setenv runs, because the pointer from getenv
    // may no longer be valid once the variable changes. The job sees the new folder because it
    // runs in this same process.
    PrivateTemp() {
        if (const char* old = std::getenv("TMPDIR")) m_old = old;
        ::setenv("TMPDIR", m_dir.path().c_str(), 1);
    }
    // Puts back the exact earlier state: a variable that was not set is removed again, not left as
    // an empty string. This body runs before m_dir is destroyed, so TMPDIR does not point at the
    // folder while it goes away.
    ~PrivateTemp() {
        if (m_old) {
            ::setenv("TMPDIR", m_old->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }
    // Lists the names directly inside the private folder without descending into subfolders. An
    // empty result after a job means that its working directory was removed.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(m_dir.path())) names.push_back(e.path().filename().string());
        return names;
    }

private:
    // Members are built before the constructor body runs, so the folder already exists when TMPDIR
    // is pointed at it.
    TempDir m_dir;
    // No value means TMPDIR was not set at all, which differs from set but empty.
    std::optional<std::string> m_old;
};

// The three names of a job must share one stem, so the counter moves on until every name the job
// needs is free. With x.pos and x_1.trace present and a trace wanted, x fails on the first and x_1
// on the second, which gives x_2.pos, x_2_events.pos and x_2.trace.
TEST(PostProcessorNames, ResultFilesShareOneCounter) {
    struct Case {
        const char* name;
        std::vector<std::string> existing;
        bool trace;
        std::string extension;
        std::string wantStem;  // "" for no value
    } cases[] = {
        {"x", {}, true, "pos", "x"},
        {"x", {"x.pos"}, true, "pos", "x_1"},
        // Any one taken name moves all three on.
        {"x", {"x_events.pos"}, true, "pos", "x_1"},
        {"x", {"x.trace"}, true, "pos", "x_1"},
        {"x", {"x.pos", "x_1_events.pos"}, true, "pos", "x_2"},
        {"x", {"x.pos", "x_1.trace"}, true, "pos", "x_2"},
        // Without a trace a stale trace name does not count.
        {"x", {"x.trace"}, false, "pos", "x"},
        // Digits at the end of a name are part of it, never a counter.
        {"nw2_3240", {"nw2_3240.pos"}, true, "pos", "nw2_3240_1"},
        {"nw2_3240_1", {"nw2_3240_1.pos"}, true, "pos", "nw2_3240_1_1"},
        {"x (3)", {"x (3).pos"}, true, "pos", "x (3)_1"},
        {"x", {"x.nmea"}, false, "nmea", "x_1"},
        {"x", {"x.pos"}, false, "nmea", "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.existing.size()));
        // A new folder for each case, so that files left by one case cannot take names in the
        // next.
        TempDir dir;
        for (const std::string& name : c.existing) touch(dir.file(name));
        const std::optional<JobFiles> files = makeResultFiles(dir.path(), c.name, c.extension, c.trace);
        if (c.wantStem.empty()) {
            EXPECT_FALSE(files.has_value());
            continue;
        }
        ASSERT_TRUE(files.has_value());
        EXPECT_EQ(files->solutionFile, dir.file(c.wantStem + "." + c.extension));
        EXPECT_EQ(files->eventsFile, dir.file(c.wantStem + "_events." + c.extension));
        // Without a trace the path stays empty, so callers can tell that no trace file was
        // planned.
        EXPECT_EQ(files->traceFile, c.trace ? dir.file(c.wantStem + ".trace") : "");
    }
}

// A check that follows links would report x.pos as free, because its target does not exist.
// Expecting x_1.pos means that the link itself has to count as an existing entry.
TEST(PostProcessorNames, DanglingLinkCountsAsTaken) {
    TempDir dir;
    // Asserted rather than expected: without the link x.pos would be free and the rest would test
    // nothing.
    ASSERT_EQ(::symlink(dir.file("nowhere").c_str(), dir.file("x.pos").c_str()), 0);
    const auto files = makeResultFiles(dir.path(), "x", "pos", false);
    ASSERT_TRUE(files.has_value());
    EXPECT_EQ(files->solutionFile, dir.file("x_1.pos"));
}

TEST(PostProcessorNames, PlainFileNamesAndLiteralPaths) {
    for (const char* name : {"x", "x.pos", "run (2).pos", ".hidden", "a..b", "{x}"})
        EXPECT_TRUE(dp::isPlainFileName(name)) << name;
    // The strings are std::string because the last one holds a NUL byte. It needs the explicit
    // length 3, since a plain C string would end after "a" and pass as a valid name.
    for (const std::string& name :
         std::vector<std::string>{"", ".", "..", "../x", "a/b", "/x", "x/", std::string("a\0b", 3)})
        EXPECT_FALSE(dp::isPlainFileName(name)) << name;

    // The result is 0 when the path can be used literally, otherwise the offending character
    // itself, which the job quotes in its error message.
    EXPECT_EQ(dp::expandedPathCharacter("/data/nw2_3240.07o"), 0);
    EXPECT_EQ(dp::expandedPathCharacter("/data/run (1)/{x}.obs"), 0);
    // The character sits in a directory here, so the whole path has to be checked and not only the
    // file name.
    EXPECT_EQ(dp::expandedPathCharacter("/data/%Y/x.obs"), '%');
    EXPECT_EQ(dp::expandedPathCharacter("/data/*.obs"), '*');
    EXPECT_EQ(dp::expandedPathCharacter("/data/x?.obs"), '?');
    EXPECT_EQ(dp::expandedPathCharacter("/data/x[1].obs"), '[');
    EXPECT_EQ(dp::expandedPathCharacter("/data/x\\y.obs"), '\\');
}

TEST(PostProcessorFiles, MoveNeverReplacesAFile) {
    TempDir dir;
    touch(dir.file("a"), "new");
    touch(dir.file("b"), "old");
    // A refused move must leave both files as they were: the target keeps "old" and the source
    // keeps "new".
    EXPECT_FALSE(dp::moveFile(dir.file("a"), dir.file("b")));
    EXPECT_EQ(vexal::testing::read_file(dir.file("b")), "old");
    EXPECT_EQ(vexal::testing::read_file(dir.file("a")), "new");
    EXPECT_TRUE(dp::moveFile(dir.file("a"), dir.file("c")));
    EXPECT_EQ(vexal::testing::read_file(dir.file("c")), "new");
    EXPECT_FALSE(fs::exists(dir.file("a")));
    // A missing source is reported by the return value, not by an exception.
    EXPECT_FALSE(dp::moveFile(dir.file("missing"), dir.file("d")));
}

TEST(PostProcessorTimes, NanosecondsToEngineTime) {
    // 1500000000 ns splits into 1 whole second and 500 ms, so the fraction is 0.5.
    const gnsstime_t a = dp::toEngineTime(1500000000);
    EXPECT_EQ(a.time, 1);
    EXPECT_DOUBLE_EQ(a.fraction, 0.5);
    // Millisecond resolution: the rest is dropped.
    const gnsstime_t b = dp::toEngineTime(1195585200123456789LL);
    // The remainder of 123456789 ns is cut to 123 ms, giving 0.123. The comparison allows for
    // rounding because 0.123 has no exact binary form.
    EXPECT_EQ(b.time, 1195585200);
    EXPECT_DOUBLE_EQ(b.fraction, 0.123);
    const gnsstime_t zero = dp::toEngineTime(0);
    EXPECT_EQ(zero.time, 0);
    EXPECT_EQ(zero.fraction, 0.0);
}

// ---------------------------------------------------------------- jobs

const std::string kUofc = "relative/uofc_2007-324_nw1-nw2_1Hz/";

// A complete kinematic job that passes the option checks. Tests change one or a few fields of it,
// so that a refusal can be traced to the changed field. No result file name is set here.
dp::PostProcessingConfig uofcConfig(const std::string& resultDirectory) {
    dp::PostProcessingConfig c;
    c.inputFiles.roverLogFile = vexal::testing::data_path(kUofc + "nw2_3240.07o");
    c.inputFiles.baseLogFiles = {vexal::testing::data_path(kUofc + "nw1_3240.07o")};
    c.inputFiles.navFiles = {vexal::testing::data_path(kUofc + "nw1_3240.07n")};
    c.baseSettings.posOpt = dp::BaseSettings::PositioningOption::RinexHeader;
    c.roverSettings.posMode = dp::RoverSettings::PositioningMode::Kinematic;
    c.resultFileInfo.dirPath = resultDirectory;
    c.postProcOpts.filterType = dp::PostProcessingOptions::FilterType::Forward;
    c.postProcOpts.elevationMask = 15.0;
    c.postProcOpts.navSystems = 1;
    c.postProcOpts.ar.gpsAr = dp::PostProcessingOptions::AmbiguityResolution::GpsAr::FixAndHold;
    c.postProcOpts.ar.gloAr = dp::PostProcessingOptions::AmbiguityResolution::GloAr::Off;
    c.postProcOpts.ar.bdsAr = dp::PostProcessingOptions::AmbiguityResolution::BdsAr::Off;
    c.solutionOpts.solutionFmt = dp::SolutionOptions::SolutionFormat::Llh;
    c.solutionOpts.timeFmt = dp::SolutionOptions::TimeFormat::Gpst;
    c.solutionOpts.latLonFmt = dp::SolutionOptions::LatLonFormat::Degrees;
    c.solutionOpts.staticModeSol = dp::SolutionOptions::StaticModeSolution::All;
    c.solutionOpts.debugTraceLvl = dp::SolutionOptions::DebugTraceLvl::Off;
    // Two minutes: 2007-11-20 19:00:00 to 19:02:00 GPST.
    c.logCropOpts.startTime = (1195516800LL + 19 * 3600) * 1000000000LL;
    // Both limits are in nanoseconds. The LL on the first number makes the sum and the product
    // 64-bit: the start is 1195585200 s, the end 1195585320 s, each times 1000000000.
    c.logCropOpts.endTime = (1195516800LL + 19 * 3600 + 120) * 1000000000LL;
    return c;
}

// Declares roverFile, baseFile and navFile in the calling test. The names must stay the same as
// those in uofcConfig, because expected error texts are built from them. The last line has no
// semicolon, so the user of the macro supplies it.
#define UOFC_FILES                                              \
    VEXAL_DATA_FILE(roverFile, kUofc + "nw2_3240.07o");         \
    VEXAL_DATA_FILE(baseFile, kUofc + "nw1_3240.07o");          \
    VEXAL_DATA_FILE(navFile, kUofc + "nw1_3240.07n")

// The processor lives only for this call, so whatever its destructor resets is done before the
// caller starts another job.
dp::JobResult runJob(dp::PostProcessingConfig config) {
    dp::PostProcessor processor(std::move(config));
    return processor.run();
}

TEST(PostProcessorJob, FailuresBeforeTheEngineRuns) {
    UOFC_FILES;
    TempDir dir;
    // Declared after dir, so dir was made before TMPDIR changed and cannot show up in entries().
    // On leaving the test, TMPDIR is restored before dir is removed.
    PrivateTemp temp;
    // Only a path: the folder is not created, so that its absence at the end shows that no failed
    // job made it.
    const std::string out = dir.file("out");
    // The files with special characters do exist, so the refusal comes from the path itself and
    // not from a missing file.
    touch(dir.file("nav%Y.07n"));
    touch(dir.file("nav*.07n"));

    struct Case {
        std::string what;
        dp::PostProcessingConfig config;
        std::string error;
    };
    std::vector<Case> cases;
    {
        dp::PostProcessingConfig c = uofcConfig(out);
        // Added behind a base file that exists, so one missing entry is enough to fail the job,
        // and the message lists all the inputs, not just the missing one.
        c.inputFiles.baseLogFiles.push_back(dir.file("missing.07o"));
        cases.push_back({"missing base", c,
                         "One or more files do not exist: [daravowrapper::post::InputFiles = roverLogFile:\"" +
                             roverFile + "\", baseLogFiles:(\"" + baseFile + "\", \"" + dir.file("missing.07o") +
                             "\"), navFiles:(\"" + navFile + "\")]"});
    }
    {
        dp::PostProcessingConfig c = uofcConfig(out);
        c.inputFiles.navFiles = {dir.file("nav%Y.07n")};
        cases.push_back({"keyword", c,
                         "Input file paths must not contain '%' (the engine would expand it): '" +
                             dir.file("nav%Y.07n") + "'"});
    }
    {
        dp::PostProcessingConfig c = uofcConfig(out);
        c.inputFiles.navFiles = {dir.file("nav*.07n")};
        cases.push_back({"wildcard", c,
                         "Input file paths must not contain '*' (the engine would expand it): '" +
                             dir.file("nav*.07n") + "'"});
    }
    {
        dp::PostProcessingConfig c = uofcConfig(out);
        c.resultFileInfo.fileName = "../x";
        cases.push_back({"name", c, "Result file name must be a plain file name without directories: '../x'"});
    }
    {
        dp::PostProcessingConfig c = uofcConfig(out);
        c.solutionOpts.solutionFmt = dp::SolutionOptions::SolutionFormat::Enu;
        // cam.MRK is never created, yet the expected message is about ENU. The solution format
        // therefore has to be judged before the absence of the file is noticed.
        c.additionalFiles.timestampMrkFile = dir.file("cam.MRK");
        cases.push_back({"enu with marks", c,
                         "MRK processing failed: events from time marks need LLH, XYZ or NMEA solutions, not ENU "
                         "(InvalidInputFiles)"});
    }
    {
        dp::PostProcessingConfig c = uofcConfig(out);
        c.roverSettings.posMode = dp::RoverSettings::PositioningMode::Unknown;
        cases.push_back({"no positioning mode", c,
                         "Invalid option roverSettings.posMode: none (expected single, kinematic or static)"});
    }
    // Each job must report its own exact message and hand back no result paths, so a caller cannot
    // pick up files that were not made.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const dp::JobResult result = runJob(c.config);
        EXPECT_EQ(result.status, daravowrapper::Status::Error);
        EXPECT_EQ(result.errorMsg, c.error);
        EXPECT_TRUE(result.value.solutionFile.empty());
        EXPECT_TRUE(result.value.eventsFile.empty());
    }
    // Checked once after the loop, because one job that created the folder or left a working
    // directory would be enough to fail here.
    EXPECT_FALSE(fs::exists(out));
    EXPECT_TRUE(temp.entries().empty());
}

TEST(PostProcessorJob, SingleModeNeedsNoBaseFiles) {
    UOFC_FILES;
    TempDir dir;
    PrivateTemp temp;
    dp::PostProcessingConfig c = uofcConfig(dir.path());
    c.roverSettings.posMode = dp::RoverSettings::PositioningMode::Single;
    // Kinematic mode refuses a missing base file, as the test above shows. Here the job must
    // succeed, so the list has to be ignored in single mode.
    c.inputFiles.baseLogFiles = {dir.file("missing.07o")};
    // The solution format decides the extension: "single.pos" with NMEA output becomes
    // single.nmea, and the events and trace names are built on the stem "single".
    c.resultFileInfo.fileName = "single.pos";
    c.solutionOpts.solutionFmt = dp::SolutionOptions::SolutionFormat::Nmea;
    c.solutionOpts.debugTraceLvl = dp::SolutionOptions::DebugTraceLvl::Lvl1;
    const dp::JobResult result = runJob(c);
    // Stops the test on failure, since the file checks below would only add noise, and prints the
    // job's own message.
    ASSERT_EQ(result.status, daravowrapper::Status::Ok) << result.errorMsg;
    EXPECT_EQ(result.value.solutionFile, dir.file("single.nmea"));
    // No time marks and no events in the rover's log: no events file.
    EXPECT_EQ(result.value.eventsFile, "");
    EXPECT_TRUE(fs::is_regular_file(dir.file("single.nmea")));
    EXPECT_FALSE(fs::exists(dir.file("single_events.nmea")));
    EXPECT_TRUE(fs::is_regular_file(dir.file("single.trace")));
    EXPECT_NE(vexal::testing::read_file(dir.file("single.nmea")).find("$GNGGA,"), std::string::npos);
    EXPECT_TRUE(temp.entries().empty());
}

// Values no job can use are refused before the engine runs, naming the
// field.
TEST(PostProcessorJob, ImpossibleOptionValuesAreRefusedBeforeTheEngine) {
    UOFC_FILES;
    TempDir dir;
    PrivateTemp temp;
    // NaN compares false with any bound, so a check written as "below minimum or above maximum"
    // would let it through. That is why it is tried on several fields besides plain out-of-range
    // numbers.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    using P = dp::BaseSettings::PositioningOption;
    struct Case {
        std::function<void(dp::PostProcessingConfig&)> change;
        std::string error;
    };
    // Builds a change that sets the position option and the coordinates together, as the option
    // decides which rule applies to the three numbers. The inner lambda captures by copy because
    // the parameters are gone by the time it is called.
    const auto base = [](P option, double a, double b, double c) {
        return [=](dp::PostProcessingConfig& config) {
            config.baseSettings.posOpt = option;
            config.baseSettings.receiverPos = {a, b, c};
        };
    };
    const std::string llhRule = " (latitude -90 to 90, longitude -180 to 360 degrees, height -10 to 100 km)";
    const std::string xyzRule = " (an ECEF position on the earth, 6300 to 6500 km from its centre)";
    // Each entry spoils one setting and expects the field's full path, the value and the rule.
    // Numbers appear in short form, so 1000.0 is shown as 1000 and 1e300 as 1e+300. An ECEF
    // position of {0, 0, 0} fails because its distance from the earth's centre is 0, below 6300
    // km.
    const std::vector<Case> cases = {
        {base(P::LatLonHgt, nan, -114.1, 1116.6), "Invalid option baseSettings.receiverPos: {nan, -114.1, 1116.6}" + llhRule},
        {base(P::LatLonHgt, 1000.0, -114.1, 1116.6), "Invalid option baseSettings.receiverPos: {1000, -114.1, 1116.6}" + llhRule},
        {base(P::LatLonHgt, 51.1, -114.1, 1e300), "Invalid option baseSettings.receiverPos: {51.1, -114.1, 1e+300}" + llhRule},
        {base(P::XyzEcef, 0.0, 0.0, 0.0), "Invalid option baseSettings.receiverPos: {0, 0, 0}" + xyzRule},
        {base(P::XyzEcef, inf, 0.0, 0.0), "Invalid option baseSettings.receiverPos: {inf, 0, 0}" + xyzRule},
        {base(P::XyzEcef, -1641900.6531, -3664874.2919, nan),
         "Invalid option baseSettings.receiverPos: {-1641900.6531, -3664874.2919, nan}" + xyzRule},
        {[&](dp::PostProcessingConfig& c) { c.roverSettings.antennaHeight.height = nan; },
         "Invalid option roverSettings.antennaHeight.height: nan (must be a number of metres within +/-1000)"},
        {[&](dp::PostProcessingConfig& c) { c.baseSettings.antennaHeight.height = 1e300; },
         "Invalid option baseSettings.antennaHeight.height: 1e+300 (must be a number of metres within +/-1000)"},
        {[&](dp::PostProcessingConfig& c) { c.postProcOpts.elevationMask = nan; },
         "Invalid option postProcOpts.elevationMask: nan (must be 0 to 90 degrees)"},
        {[&](dp::PostProcessingConfig& c) { c.postProcOpts.elevationMask = -5.0; },
         "Invalid option postProcOpts.elevationMask: -5 (must be 0 to 90 degrees)"},
        {[&](dp::PostProcessingConfig& c) { c.postProcOpts.elevationMask = 95.0; },
         "Invalid option postProcOpts.elevationMask: 95 (must be 0 to 90 degrees)"},
        {[&](dp::PostProcessingConfig& c) { c.postProcOpts.navSystems = 0; },
         "Invalid option postProcOpts.navSystems: 0 (no navigation system selected)"},
        {[&](dp::PostProcessingConfig& c) { c.logCropOpts.timeInterval = -1.0; },
         "Invalid option logCropOpts.timeInterval: -1 (must be 0 or more seconds)"},
        // Choices left unset are named with the choices there are.
        {[&](dp::PostProcessingConfig& c) { c.postProcOpts.filterType = {}; },
         "Invalid option postProcOpts.filterType: none (expected forward, backward or combined)"},
        {[&](dp::PostProcessingConfig& c) { c.postProcOpts.ar.gloAr = {}; },
         "Invalid option postProcOpts.ar.gloAr: none (expected on, off or fix and hold)"},
        {base(P::Unknown, 0.0, 0.0, 0.0),
         "Invalid option baseSettings.posOpt: none (expected latitude, longitude and height, ECEF coordinates or the "
         "RINEX header's position)"},
        {[&](dp::PostProcessingConfig& c) { c.solutionOpts.timeFmt = {}; },
         "Invalid option solutionOpts.timeFmt: none (expected GPS week and seconds, GPST, UTC or JST)"},
        {[&](dp::PostProcessingConfig& c) { c.solutionOpts.debugTraceLvl = {}; },
         "Invalid option solutionOpts.debugTraceLvl: none (expected off or level 1 to 5)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        // Built anew for each case, so that an earlier bad value cannot cause the error expected
        // for a later one.
        dp::PostProcessingConfig config = uofcConfig(dir.file("out"));
        c.change(config);
        // Counts callback messages. A count of zero is the evidence that the job was refused
        // before the engine had anything to say. Declared before the processor, so it outlives the
        // callback that refers to it.
        int engineMessages = 0;
        dp::PostProcessor processor(config);
        processor.setMessageCallback([&](const char*) { ++engineMessages; });
        const dp::JobResult result = processor.run();
        EXPECT_EQ(result.status, daravowrapper::Status::Error);
        EXPECT_EQ(result.errorMsg, c.error);
        EXPECT_EQ(engineMessages, 0);
    }
    // In single-point mode the base position is not used.
    dp::PostProcessingConfig single = uofcConfig(dir.file("out"));
    single.roverSettings.posMode = dp::RoverSettings::PositioningMode::Single;
    // The same {0, 0, 0} that the table expects to be refused in kinematic mode. Only the mode
    // differs, and this job has to run to the end.
    base(P::XyzEcef, 0.0, 0.0, 0.0)(single);
    EXPECT_EQ(runJob(single).status, daravowrapper::Status::Ok);
    EXPECT_TRUE(temp.entries().empty());
}

TEST(PostProcessorJob, AbortBeforeTheJobStopsItAtOnce) {
    UOFC_FILES;
    TempDir dir;
    PrivateTemp temp;
    std::vector<std::string> messages;
    {
        dp::PostProcessor processor(uofcConfig(dir.path()));
        processor.setMessageCallback([&](const char* text) { messages.push_back(text); });
        // The request is made before run(), so run() must not clear it when it starts, or the job
        // would go through as normal.
        processor.abort();
        const dp::JobResult result = processor.run();
        EXPECT_EQ(result.status, daravowrapper::Status::Abort);
        EXPECT_EQ(result.errorMsg, "postpos() aborted");
        // The flag is still set after run() returns. The enclosing block ends the processor's
        // life, so the check after it sees the effect of the destructor.
        EXPECT_EQ(hooks_abort_requested(), 1);
    }
    // The processor's end clears the flag for the next job.
    EXPECT_EQ(hooks_abort_requested(), 0);
    EXPECT_FALSE(messages.empty());
    // A job that went on through the data could send many more messages, so the small limit shows
    // that it stopped early.
    EXPECT_LE(messages.size(), 3u);
    EXPECT_TRUE(temp.entries().empty());
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(PostProcessorJob, MissingTimeMarkFileFailsAfterTheEngine) {
    UOFC_FILES;
    TempDir dir;
    PrivateTemp temp;
    dp::PostProcessingConfig c = uofcConfig(dir.path());
    // The configuration asks for LLH, which the time mark check accepts, so the job gets as far as
    // the missing file. The same setting with ENU is refused earlier with a different message.
    c.additionalFiles.timestampMrkFile = dir.file("none.MRK");
    const dp::JobResult result = runJob(c);
    EXPECT_EQ(result.status, daravowrapper::Status::Error);
    EXPECT_EQ(result.errorMsg, "MRK processing failed: File does not exist or invalid: '" + dir.file("none.MRK") +
                                   "' (InvalidInputFiles)");
    // Nothing reaches the result folder, and the working directory is gone.
    EXPECT_TRUE(fs::is_empty(dir.path()));
    EXPECT_TRUE(temp.entries().empty());
}

}  // namespace
