/*
 * Checks input paths and reads whole files under a size limit. inputFileProblem judges a path by
 * stat alone, without opening it, while readInputFile takes the size from the open itself and does
 * not depend on an earlier check. Both word their reasons alike.
 */
#include "services/results/input_files.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

#include "common/paths.h"

namespace daravowrapper {

std::optional<std::string> inputFileProblem(const std::string& path, std::uintmax_t maxBytes) {
    struct stat info {};
    // stat follows symbolic links, so a link is judged by its target. For an empty path stat is
    // not called and errno is not consulted.
    if (path.empty() || ::stat(path.c_str(), &info) != 0) {
        if (path.empty() || errno == ENOENT || errno == ENOTDIR) return fmt::format("'{}' does not exist", path);
        return fmt::format("'{}' cannot be read: {}", path, std::strerror(errno));
    }
    if (S_ISDIR(info.st_mode)) return fmt::format("'{}' is a directory", path);
    if (!S_ISREG(info.st_mode)) return fmt::format("'{}' is not a regular file", path);
    // A file of exactly maxBytes passes. The shift turns bytes into whole MiB: 10485760 >> 20 is
    // 10.
    if (static_cast<std::uintmax_t>(info.st_size) > maxBytes)
        return fmt::format("'{}' is larger than {} MiB", path, maxBytes >> 20);
    return std::nullopt;
}

std::optional<std::string> readInputFile(const std::string& path, std::uintmax_t maxBytes, std::string* reason) {
    const auto fail = [&](std::string why) -> std::optional<std::string> {
        if (reason) *reason = std::move(why);
        return std::nullopt;
    };
    uint64_t size = 0;
    const int fd = open_input(path.c_str(), &size);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return fail(fmt::format("'{}' does not exist", path));
        if (errno == EISDIR) return fail(fmt::format("'{}' is a directory", path));
        if (errno == EINVAL) return fail(fmt::format("'{}' is not a regular file", path));
        return fail(fmt::format("'{}' cannot be read: {}", path, std::strerror(errno)));
    }
    // Refused before the buffer is allocated, so the limit also bounds the memory used.
    if (size > maxBytes) {
        ::close(fd);
        return fail(fmt::format("'{}' is larger than {} MiB", path, maxBytes >> 20));
    }
    std::string bytes;
    try {
        bytes.resize(static_cast<std::size_t>(size));
    } catch (const std::exception&) {
        ::close(fd);
        return fail(fmt::format("'{}' cannot be read: {}", path, std::strerror(ENOMEM)));
    }
    std::size_t got = 0;
    // read may return fewer bytes than asked for, so it is repeated until the size seen at opening
    // is reached; bytes appended later are left out.
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, &bytes[got], bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved first, because close may change errno.
            const int error = errno;
            ::close(fd);
            return fail(fmt::format("'{}' cannot be read: {}", path, std::strerror(error)));
        }
        if (n == 0) break;  // it shrank meanwhile
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(got);
    return bytes;
}

}  // namespace daravowrapper
