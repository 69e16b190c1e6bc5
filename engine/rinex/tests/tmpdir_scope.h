// The driver's private uncompression folders, as the RINEX tests watch
// them: the entries of a folder, and TMPDIR pointed at a test folder.
#pragma once

#include <dirent.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace rinex_testing {

// Entries of folder `dir` (0 where it cannot be read), "." and ".." left out.
inline int entries_in(const std::string& dir) {
    int n = 0;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) n += std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..");
        closedir(d);
    }
    return n;
}

// Points TMPDIR, where the driver makes its private uncompression
// directories, at a test directory for the scope.
class TmpdirScope {
public:
    explicit TmpdirScope(const std::string& dir) {
        if (const char* old = std::getenv("TMPDIR")) old_ = old, had_ = true;
        setenv("TMPDIR", dir.c_str(), 1);
    }
    ~TmpdirScope() { had_ ? setenv("TMPDIR", old_.c_str(), 1) : unsetenv("TMPDIR"); }
    TmpdirScope(const TmpdirScope&) = delete;
    TmpdirScope& operator=(const TmpdirScope&) = delete;

private:
    std::string old_;
    bool had_ = false;
};

}  // namespace rinex_testing
