// The result directory checked before a job runs, and the working
// directories of jobs in corvane's own temporary folder.
#include "services/post-processing/job_folders.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "services/post-processing/post_processor.h"
#include "test_data.h"

namespace fs = std::filesystem;

namespace {

namespace dp = daravowrapper::post;
using vexal::testing::TempDir;

// TMPDIR pointed at a private folder while a test runs.
class PrivateTemp {
public:
    PrivateTemp() {
        if (const char* old = std::getenv("TMPDIR")) m_old = old;
        ::setenv("TMPDIR", m_dir.path().c_str(), 1);
    }
    ~PrivateTemp() {
        if (m_old) {
            ::setenv("TMPDIR", m_old->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }
    std::vector<std::string> entries(const std::string& sub = "") const {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& e : fs::directory_iterator(fs::path(m_dir.path()) / sub, error))
            names.push_back(e.path().filename().string());
        return names;
    }

private:
    TempDir m_dir;
    std::optional<std::string> m_old;
};

const std::string kUofc = "relative/uofc_2007-324_nw1-nw2_1Hz/";

dp::PostProcessingConfig jobConfig(const std::string& resultDirectory) {
    dp::PostProcessingConfig c;
    c.inputFiles.roverLogFile = vexal::testing::data_path(kUofc + "nw2_3240.07o");
    c.inputFiles.baseLogFiles = {vexal::testing::data_path(kUofc + "nw1_3240.07o")};
    c.inputFiles.navFiles = {vexal::testing::data_path(kUofc + "nw1_3240.07n")};
    c.baseSettings.posOpt = dp::BaseSettings::PositioningOption::RinexHeader;
    c.roverSettings.posMode = dp::RoverSettings::PositioningMode::Kinematic;
    c.resultFileInfo.dirPath = resultDirectory;
    c.postProcOpts.filterType = dp::PostProcessingOptions::FilterType::Forward;
    c.postProcOpts.navSystems = 1;
    c.postProcOpts.ar.gpsAr = dp::PostProcessingOptions::AmbiguityResolution::GpsAr::FixAndHold;
    c.postProcOpts.ar.gloAr = dp::PostProcessingOptions::AmbiguityResolution::GloAr::Off;
    c.postProcOpts.ar.bdsAr = dp::PostProcessingOptions::AmbiguityResolution::BdsAr::Off;
    c.solutionOpts.solutionFmt = dp::SolutionOptions::SolutionFormat::Llh;
    c.solutionOpts.timeFmt = dp::SolutionOptions::TimeFormat::Gpst;
    c.solutionOpts.latLonFmt = dp::SolutionOptions::LatLonFormat::Degrees;
    c.solutionOpts.staticModeSol = dp::SolutionOptions::StaticModeSolution::All;
    c.solutionOpts.debugTraceLvl = dp::SolutionOptions::DebugTraceLvl::Off;
    return c;
}

// Result folders the job cannot write into are refused before any work:
// no working directory, nothing created.
TEST(ResultDirectory, RefusedBeforeTheJobRuns) {
    VEXAL_DATA_FILE(rover, kUofc + "nw2_3240.07o");
    TempDir dir;
    PrivateTemp temp;
    std::ofstream(dir.file("file")) << "x";
    const std::string longPart = dir.file(std::string(NAME_MAX + 1, 'd'));
    std::string deep = dir.path();
    while (deep.size() < PATH_MAX) deep += "/" + std::string(200, 'p');
    struct Case {
        std::string what, directory, fileName, error;
    } cases[] = {
        {"relative", "relative/dir", "", "Result directory must be an absolute path: 'relative/dir'"},
        {"a file", dir.file("file"), "", "Result directory is not a directory: '" + dir.file("file") + "'"},
        {"below a file", dir.file("file") + "/sub", "",
         "Result directory cannot be created: '" + dir.file("file") + "' is not a directory"},
        {"part too long", longPart + "/sub", "",
         "Result directory name is too long (a part of more than 255 bytes): '" + longPart + "/sub'"},
        {"path too long", deep, "", "Result path is too long (at most 4095 bytes): '" + deep + "/nw2_3240_events.pos'"},
        {"file name too long", dir.file("out"), std::string(250, 'n') + ".pos",
         "Result file name is too long (261 bytes, at most 255): '" + std::string(250, 'n') + "_events.pos'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dp::PostProcessingConfig config = jobConfig(c.directory);
        config.resultFileInfo.fileName = c.fileName;
        dp::PostProcessor processor(config);
        const dp::JobResult result = processor.run();
        EXPECT_EQ(result.status, daravowrapper::Status::Error);
        EXPECT_EQ(result.errorMsg, c.error);
        EXPECT_TRUE(temp.entries().empty());
    }
    EXPECT_FALSE(fs::exists(dir.file("out")));
    if (::geteuid() != 0) {  // root writes anywhere
        fs::create_directory(dir.file("locked"));
        fs::permissions(dir.file("locked"), fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_EQ(dp::resultDirectoryProblem(jobConfig(dir.file("locked") + "/out")).value_or(""),
                  "Result directory cannot be created in '" + dir.file("locked") + "' (Permission denied)");
        fs::permissions(dir.file("locked"), fs::perms::owner_all);
    }
    // Missing folders that can be made, and the rover's folder, are fine.
    EXPECT_EQ(dp::resultDirectoryProblem(jobConfig(dir.file("a/b/c"))), std::nullopt);
    EXPECT_EQ(dp::resultDirectoryProblem(jobConfig("")), std::nullopt);
}

void makeOld(const std::string& path) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::minutes(2));
}

// Working directories no running job holds are removed when a job starts;
// those held, recent ones and other entries stay.
TEST(JobDirectory, StaleDirectoriesAreRemovedWhenAJobStarts) {
    PrivateTemp temp;
    const std::string root = dp::jobDirectoryRoot();
    const std::string own = fs::path(root).filename().string();
    EXPECT_EQ(own, "corvane-" + std::to_string(::geteuid()));
    fs::create_directory(root);
    auto make = [&](const std::string& name, bool lockFile, bool old) {
        const std::string path = root + "/" + name;
        fs::create_directory(path);
        std::ofstream(path + "/nw2.pos") << "solution";
        if (lockFile) std::ofstream(path + "/.lock");
        if (old) makeOld(path);
        return path;
    };
    make("PostProcessor-1", true, true);     // its corvane was killed
    make("PostProcessor-2", false, true);    // killed before it took its lock
    make("PostProcessor-3", false, false);   // a job just starting
    const std::string held = make("PostProcessor-4", true, true);
    make("other", false, true);
    const int fd = ::open((held + "/.lock").c_str(), O_RDWR);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);  // a running job

    {
        std::optional<dp::JobDirectory> job = dp::JobDirectory::create();
        ASSERT_TRUE(job);
        EXPECT_EQ(fs::path(job->path()).parent_path(), fs::path(root));
        EXPECT_TRUE(fs::exists(job->path() + "/.lock"));
        std::vector<std::string> names = temp.entries(own);
        std::sort(names.begin(), names.end());
        const std::string mine = fs::path(job->path()).filename().string();
        std::vector<std::string> expected{"PostProcessor-3", "PostProcessor-4", mine, "other"};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected);
        // Its own lock keeps it from the next job's sweep, even when old.
        makeOld(job->path());
        EXPECT_EQ(dp::removeStaleJobDirectories(), 0);
        EXPECT_TRUE(fs::exists(job->path()));
    }
    ::close(fd);
    EXPECT_EQ(temp.entries(own).size(), 3u);  // the job's own directory went with it
    EXPECT_EQ(dp::removeStaleJobDirectories(), 1);  // PostProcessor-4, now free
    fs::remove_all(root + "/PostProcessor-3");
    fs::remove_all(root + "/other");

    // The own folder goes with the last job, and is made private again.
    { ASSERT_TRUE(dp::JobDirectory::create()); }
    EXPECT_TRUE(temp.entries().empty());
}

// Only the part of a result directory that does not exist yet is
// normalised: a ".." there undoes the missing folder before it (nothing
// is made for it), while a ".." after an existing folder, a link
// included, is left to the system.
TEST(ResultDirectory, MissingPartIsNormalisedBeforeAnythingIsMade) {
    TempDir dir;
    const std::string out = dir.file("out3");
    fs::create_directory(out);
    fs::create_directory(dir.file("real"));
    fs::create_directory(dir.file("real/sub"));
    fs::create_directory_symlink(dir.file("real/sub"), dir.file("out3/link"));
    const struct {
        std::string given, normal;
    } cases[] = {
        {"", ""},
        {out, out},
        {out + "/", out + "/"},
        {out + "/a/../dotdot", out + "/dotdot"},
        {out + "/a/b/../../c/./d/", out + "/c/d"},
        {out + "/a/..", out},
        {out + "/a/../../x", out + "/../x"},
        {out + "/link/../y", out + "/link/../y"},  // the system takes it to real/y
        {out + "/link/new/../z", out + "/link/z"},
    };
    for (const auto& c : cases) EXPECT_EQ(dp::normalisedResultDirectory(c.given), c.normal) << c.given;
}

}  // namespace
