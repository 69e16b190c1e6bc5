#include "services/geotagging/photo_files.h"

#include "services/common/output_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spdlog/spdlog.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

namespace fs = std::filesystem;

namespace daravowrapper::geotagging {

namespace {

constexpr const char* kPrefix = ".phototack-";
constexpr const char* kSuffix = ".part";

std::error_code lastError() { return std::error_code(errno, std::generic_category()); }

bool writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Renames without replacing an existing file.
int renameNoReplace(const char* from, const char* to) {
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
#endif
    // File systems without it: a new link fails on an existing name.
    if (::link(from, to) != 0) return -1;
    ::unlink(from);
    return 0;
}

}  // namespace

std::string temporaryPhotoPath(const std::string& folder) {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    char name[64];
    std::snprintf(name, sizeof name, "%s%ld-%016" PRIx64 "%s", kPrefix, static_cast<long>(::getpid()),
                  static_cast<uint64_t>(generator()), kSuffix);
    return (fs::path(folder) / name).string();
}

std::optional<pid_t> temporaryPhotoOwner(const std::string& fileName) {
    const std::size_t prefix = std::strlen(kPrefix), suffix = std::strlen(kSuffix);
    if (fileName.size() < prefix + suffix + 18 || fileName.compare(0, prefix, kPrefix) != 0 ||
        fileName.compare(fileName.size() - suffix, suffix, kSuffix) != 0)
        return std::nullopt;
    const std::string middle = fileName.substr(prefix, fileName.size() - prefix - suffix);
    const std::size_t dash = middle.find('-');
    if (dash == std::string::npos || dash == 0 || dash > 10 || middle.size() - dash - 1 != 16) return std::nullopt;
    for (std::size_t i = 0; i < middle.size(); i++) {
        const char c = middle[i];
        if (i < dash ? !std::isdigit(static_cast<unsigned char>(c)) : (i > dash && !std::isxdigit(static_cast<unsigned char>(c))))
            return std::nullopt;
    }
    const long pid = std::strtol(middle.substr(0, dash).c_str(), nullptr, 10);
    if (pid <= 0 || pid > INT32_MAX) return std::nullopt;
    return static_cast<pid_t>(pid);
}

int removeLeftovers(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::optional<pid_t> owner = temporaryPhotoOwner(entry->d_name);
        if (!owner) continue;
        if (*owner == ::getpid() || ::kill(*owner, 0) == 0 || errno == EPERM) continue;  // still at work
        struct stat info {};
        if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
            continue;
        if (::unlinkat(::dirfd(dir), entry->d_name, 0) == 0) {
            ++removed;
            spdlog::info("Removed '{}' left by an interrupted job", (fs::path(folder) / entry->d_name).string());
        }
    }
    ::closedir(dir);
    return removed;
}

std::error_code replaceFileAtomically(const std::string& path, const std::string& bytes, mode_t mode) {
    const std::string temporary = temporaryPhotoPath(fs::path(path).parent_path().string());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 07777);
    if (fd < 0) return lastError();
    std::error_code error;
    if (::fchmod(fd, mode & 07777) != 0 || !writeAll(fd, bytes) || ::fdatasync(fd) != 0) error = lastError();
    if (::close(fd) != 0 && !error) error = lastError();
    if (!error && ::rename(temporary.c_str(), path.c_str()) != 0) error = lastError();
    if (error) ::unlink(temporary.c_str());
    return error;
}

std::string publishUnderFreeName(const std::string& temporary, const std::string& wanted, std::error_code& error) {
    error.clear();
    std::string candidate = wanted;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        if (renameNoReplace(temporary.c_str(), candidate.c_str()) == 0) return candidate;
        if (errno != EEXIST) {
            error = lastError();
            return {};
        }
        std::optional<std::string> next;
        try {
            next = makeUniquePath(candidate);
        } catch (const fs::filesystem_error& e) {
            error = e.code();
            return {};
        }
        if (!next) break;
        candidate = *next;
    }
    error = std::make_error_code(std::errc::file_exists);
    return {};
}

}  // namespace daravowrapper::geotagging
