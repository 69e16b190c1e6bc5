#include "services/common/paths.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace services::common {

std::string executablePath() {
    std::vector<char> buffer(512);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n <= 0) return {};
        if (static_cast<std::size_t>(n) < buffer.size())
            return std::string(buffer.data(), static_cast<std::size_t>(n));
        buffer.resize(buffer.size() * 2);  // the name may have been cut: ask again
    }
}

std::string executableDirectory() {
    std::string path = executablePath();
    if (path.empty()) return {};
    // Drop the last element, then the separators that end the rest.
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return {};
    path.erase(slash);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path.empty() ? std::string("/") : path;
}

std::string executableRelativePath(const std::string& relative) {
    const fs::path joined = fs::path(executableDirectory()) / fs::path(relative);
    std::error_code error;
    fs::path canonical = fs::weakly_canonical(joined, error);
    if (error) canonical = joined.lexically_normal();
    return canonical.string();
}

}  // namespace services::common
