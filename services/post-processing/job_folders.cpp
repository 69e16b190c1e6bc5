#include "services/post-processing/job_folders.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

namespace fs = std::filesystem;

namespace daravowrapper::post {

namespace {

constexpr const char* kJobPrefix = "PostProcessor-";
constexpr const char* kLockName = ".lock";
// A working directory changed more recently than this may be one whose job
// is just starting and does not hold its lock yet.
constexpr auto kUnlockedGrace = std::chrono::minutes(1);

// The nearest part of `path` (itself or an ancestor) that exists, or an
// empty path.
fs::path nearestExisting(const fs::path& path) {
    for (fs::path p = path; !p.empty(); p = p.parent_path()) {
        std::error_code error;
        if (fs::exists(fs::status(p, error))) return p;
        if (p == p.parent_path()) break;
    }
    return {};
}

// Makes corvane's own folder (owner only) or checks the existing one: a real
// directory of this user that nobody else may write. False when it is not.
bool ownFolder(const fs::path& root) {
    if (::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::lstat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        spdlog::error("'{}' is not a private folder of this user: working directories are not made there",
                      root.string());
        return false;
    }
    if ((st.st_mode & 077) != 0 && ::chmod(root.c_str(), 0700) != 0) return false;
    return true;
}

// True when `dir` is a working directory whose job no longer runs: nobody
// holds its lock, and it has not changed for a while (a job just starting
// may not hold its lock yet).
bool stale(const fs::path& dir) {
    std::error_code error;
    const auto changed = fs::last_write_time(dir, error);
    if (error || fs::file_time_type::clock::now() - changed < kUnlockedGrace) return false;
    const int fd = ::open((dir / kLockName).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return errno == ENOENT;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);  // releases the lock taken for the test
    return free;
}

}  // namespace

std::string normalisedResultDirectory(const std::string& path) {
    if (path.empty()) return path;
    const fs::path given(path);
    fs::path existing;
    auto part = given.begin();
    for (; part != given.end(); ++part) {
        const fs::path next = existing / *part;
        std::error_code error;
        if (!fs::exists(fs::status(next, error))) break;
        existing = next;
    }
    fs::path rest;
    for (; part != given.end(); ++part) rest /= *part;
    if (rest.empty()) return path;
    const fs::path tail = rest.lexically_normal();
    fs::path result = tail == "." ? existing : existing / tail;
    // "out/" and "out" name the same folder; keep no trailing separator.
    std::string text = result.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

std::optional<std::string> resultDirectoryProblem(const PostProcessingConfig& config) {
    const std::string& given = config.resultFileInfo.dirPath;
    if (!given.empty() && !fs::path(given).is_absolute())
        return fmt::format("Result directory must be an absolute path: '{}'", given);
    const fs::path rover(config.inputFiles.roverLogFile);
    const fs::path folder = given.empty() ? rover.parent_path() : fs::path(given);
    if (folder.empty()) return std::nullopt;

    for (const fs::path& part : folder) {
        if (part.native().size() > NAME_MAX)
            return fmt::format("Result directory name is too long (a part of more than {} bytes): '{}'", NAME_MAX,
                               folder.string());
    }
    const std::string& fileName = config.resultFileInfo.fileName;
    const std::string name = fileName.empty() ? rover.stem().string() : fs::path(fileName).stem().string();
    const std::string extension =
        config.solutionOpts.solutionFmt == SolutionOptions::SolutionFormat::Nmea ? "nmea" : "pos";
    const std::string longest = name + "_events." + extension;  // the longest name a result gets
    if (longest.size() > NAME_MAX)
        return fmt::format("Result file name is too long ({} bytes, at most {}): '{}'", longest.size(), NAME_MAX,
                           longest);
    if ((folder / longest).native().size() >= PATH_MAX)
        return fmt::format("Result path is too long (at most {} bytes): '{}'", PATH_MAX - 1,
                           (folder / longest).string());

    const fs::path existing = nearestExisting(folder);
    if (existing.empty()) return fmt::format("Result directory cannot be created: '{}'", folder.string());
    std::error_code error;
    if (!fs::is_directory(existing, error)) {
        return existing == folder ? fmt::format("Result directory is not a directory: '{}'", folder.string())
                                  : fmt::format("Result directory cannot be created: '{}' is not a directory",
                                                existing.string());
    }
    if (::access(existing.c_str(), W_OK | X_OK) != 0) {
        const int err = errno;
        return existing == folder
                   ? fmt::format("Result directory is not writable: '{}' ({})", folder.string(), std::strerror(err))
                   : fmt::format("Result directory cannot be created in '{}' ({})", existing.string(),
                                 std::strerror(err));
    }
    return std::nullopt;
}

std::string jobDirectoryRoot() {
    std::error_code error;
    const fs::path temp = fs::temp_directory_path(error);
    if (error) return {};
    return (temp / fmt::format("corvane-{}", ::geteuid())).string();
}

int removeStaleJobDirectories() {
    const std::string root = jobDirectoryRoot();
    if (root.empty()) return 0;
    struct stat st {};
    if (::lstat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return 0;
    int removed = 0;
    std::error_code error;
    for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        const fs::path dir = it->path();
        std::error_code statusError;
        if (dir.filename().string().rfind(kJobPrefix, 0) != 0 || !it->is_directory(statusError) ||
            it->is_symlink(statusError) || !stale(dir)) {
            continue;
        }
        std::error_code removeError;
        fs::remove_all(dir, removeError);
        if (removeError) {
            spdlog::warn("Failed to remove the stale working directory '{}': {}", dir.string(), removeError.message());
        } else {
            spdlog::info("Removed the stale working directory '{}'", dir.string());
            ++removed;
        }
    }
    return removed;
}

std::optional<JobDirectory> JobDirectory::create() {
    const std::string root = jobDirectoryRoot();
    if (root.empty()) return std::nullopt;
    std::random_device device;
    std::mt19937_64 generator(device());
    // Another corvane may remove the own folder when it leaves it empty, right
    // between making it and making the directory inside: then again.
    for (int attempt = 0; attempt < 1024; ++attempt) {
        if (!ownFolder(root)) return std::nullopt;
        if (attempt == 0) removeStaleJobDirectories();
        const fs::path dir = fs::path(root) / fmt::format("{}{:x}", kJobPrefix, generator());
        if (::mkdir(dir.c_str(), 0700) != 0) {
            if (errno == EEXIST || errno == ENOENT) continue;
            return std::nullopt;
        }
        const int fd = ::open((dir / kLockName).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) return JobDirectory(dir.string(), fd);
        if (fd >= 0) ::close(fd);
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    return std::nullopt;
}

JobDirectory::JobDirectory(JobDirectory&& other) noexcept
    : m_path(std::move(other.m_path)), m_lockFd(other.m_lockFd) {
    other.m_path.clear();
    other.m_lockFd = -1;
}

JobDirectory::~JobDirectory() {
    if (m_path.empty()) return;
    std::error_code ignored;
    fs::remove_all(fs::path(m_path), ignored);
    if (m_lockFd >= 0) ::close(m_lockFd);
    ::rmdir(fs::path(m_path).parent_path().c_str());  // only when left empty
}

}  // namespace daravowrapper::post
