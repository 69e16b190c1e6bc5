/*
 * Finds the program's and the user's directory on Linux, asking the system afresh at each call.
 */
#include "paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace sentry::impl {

std::string executableDirectory() {
    std::vector<char> buffer(1024);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return {};
        // readlink cuts long targets silently and adds no terminator. A completely filled buffer
        // may hold a cut path, so 1024 grows to 2048 and the call is repeated.
        if (static_cast<std::size_t>(n) < buffer.size())
            return fs::path(std::string(buffer.data(), static_cast<std::size_t>(n))).parent_path().string();
        buffer.resize(buffer.size() * 2);
    }
}

std::string homeDirectory() {
    std::string home;
    // An empty HOME counts as unset.
    if (const char* env = std::getenv("HOME"); env && *env) {
        home = env;
    } else {
        long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
        std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
        struct passwd entry {};
        struct passwd* found = nullptr;
        // pw_dir points into buffer, so it is copied into home while buffer still exists.
        if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
            found->pw_dir)
            home = found->pw_dir;
    }
    std::error_code error;
    if (home.empty() || !fs::is_directory(home, error)) return "/";
    return home;
}

}  // namespace sentry::impl
