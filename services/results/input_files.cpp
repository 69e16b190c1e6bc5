#include "services/results/input_files.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace daravowrapper {

std::optional<std::string> inputFileProblem(const std::string& path, std::uintmax_t maxBytes) {
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0) {
        if (path.empty() || errno == ENOENT || errno == ENOTDIR) return fmt::format("'{}' does not exist", path);
        return fmt::format("'{}' cannot be read: {}", path, std::strerror(errno));
    }
    if (S_ISDIR(info.st_mode)) return fmt::format("'{}' is a directory", path);
    if (!S_ISREG(info.st_mode)) return fmt::format("'{}' is not a regular file", path);
    if (static_cast<std::uintmax_t>(info.st_size) > maxBytes)
        return fmt::format("'{}' is larger than {} MiB", path, maxBytes >> 20);
    return std::nullopt;
}

}  // namespace daravowrapper
