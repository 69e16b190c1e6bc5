/*
 * Finds the data folder, passes whole files and command output as strings, and manages temporary
 * directories. Both folder paths are computed on first call and kept in function statics, so later
 * changes to VEXAL_TEST_DATA have no effect. File errors become gtest expectations and the test
 * goes on, while a failed mkdtemp throws.
 */
#include "test_data.h"

#include <ftw.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vexal::testing {
namespace {

bool is_dir(const std::string& p) {
    struct stat st {};
    return !p.empty() && ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
    return ::remove(path);
}

}  // namespace

const std::string& data_dir() {
    static const std::string dir = [] {
        // A set but unusable variable gives an empty string; the fallback is tried only when it is
        // unset or empty.
        if (const char* env = std::getenv("VEXAL_TEST_DATA"); env && *env)
            return is_dir(env) ? std::string(env) : std::string();
        std::string fallback = std::string(VEXAL_SOURCE_DIR) + "/../shared/data";
        return is_dir(fallback) ? fallback : std::string();
    }();
    return dir;
}

const std::string& source_dir() {
    static const std::string dir = VEXAL_SOURCE_DIR;
    return dir;
}

std::string data_path(const std::string& relative) { return data_dir() + "/" + relative; }

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << "cannot read " << path;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    // Closing first flushes the buffer, so the check below also sees errors from the last write.
    out.close();
    EXPECT_TRUE(out.good()) << "cannot write " << path;
}

std::string command_output(const std::string& cmd) {
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[65536];
        size_t got;
        while ((got = std::fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, got);
        ::pclose(p);
    }
    return out;
}

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/vexal-test-XXXXXX";
    if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
}

// Depth-first order empties each directory before remove reaches it, and FTW_PHYS keeps the walk
// from following symbolic links.
TempDir::~TempDir() {
    ::nftw(path_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace vexal::testing
