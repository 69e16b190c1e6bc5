// Test helpers shared by every test program: the real data folder and
// private temporary directories.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace vexal::testing {

// The folder of real GNSS files: $VEXAL_TEST_DATA, else shared/data beside
// the repository. Empty when neither exists.
const std::string& data_dir();

// The repository's own source folder (for scripts kept beside the tests).
const std::string& source_dir();

// Full path of a file below the data folder ("rinex/obs_v3/x.rnx").
std::string data_path(const std::string& relative);

// Bytes of a whole file; fails the current test when it cannot be read.
std::string read_file(const std::string& path);

// Writes `text` as the whole file (binary); fails the current test when it
// cannot be written.
void write_file(const std::string& path, const std::string& text);

// Standard output of a fixed command line run through the shell by the test
// itself (independent tools as truth); empty when it cannot be started.
std::string command_output(const std::string& cmd);

// A fresh directory from mkdtemp, removed with its contents on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace vexal::testing

// Declares `var` as the full path of a data file, or skips the test with a
// clear message when the data folder or the file is missing.
#define VEXAL_DATA_FILE(var, relative)                                              \
    const std::string var = ::vexal::testing::data_path(relative);                  \
    if (::vexal::testing::data_dir().empty())                                       \
        GTEST_SKIP() << "test data folder not found (set VEXAL_TEST_DATA)";         \
    if (::access(var.c_str(), R_OK) != 0)                                           \
        GTEST_SKIP() << "test data file missing: " << var

#include <unistd.h>
