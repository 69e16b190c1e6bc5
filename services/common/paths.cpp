/*
 * Finds the file of the running executable or of a loaded module and derives directories and
 * resolved paths from it. The buffer functions all end in getModuleFilePathUtf8, and
 * executablePath calls them twice, first for the length and then for the text. A failed lookup
 * travels up as an empty text, then -1, then an empty text again.
 */
#include "services/common/paths.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The file path of a module: the executable's from /proc, a shared
// library's from the dynamic loader, made absolute.
std::string modulePath(const void* module) {
    if (module == nullptr) {
        std::vector<char> buffer(512);
        for (;;) {
            const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
            if (n <= 0) return {};
            // readlink cuts a long name silently, so a completely filled buffer is taken as
            // possibly cut and doubled, from 512 to 1024 bytes and so on.
            if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<std::size_t>(n));
            buffer.resize(buffer.size() * 2);  // the name may have been cut: ask again
        }
    }
    Dl_info info{};
    // Unlike most calls of this kind, dladdr returns 0 on failure.
    if (::dladdr(module, &info) == 0 || info.dli_fname == nullptr || *info.dli_fname == '\0') return {};
    std::error_code error;
    const fs::path path = fs::absolute(fs::path(info.dli_fname), error);
    return error ? std::string() : path.string();
}

}  // namespace

int getModuleFilePathUtf8(const void* module, char* buffer, int capacity, int* separatorIndex) {
    const std::string path = modulePath(module);
    if (path.empty() || path.size() > static_cast<std::size_t>(INT32_MAX)) return -1;
    const int length = static_cast<int>(path.size());
    // A capacity equal to the length is enough, as no NUL is added. `separatorIndex` stays
    // untouched on this return too.
    if (buffer == nullptr || capacity < length) return length;
    std::memcpy(buffer, path.data(), path.size());
    if (separatorIndex != nullptr) {
        const std::size_t slash = path.rfind('/');
        if (slash != std::string::npos) *separatorIndex = static_cast<int>(slash);
    }
    return length;
}

int getExecutablePathUtf8(char* buffer, int capacity, int* separatorIndex) {
    return getModuleFilePathUtf8(nullptr, buffer, capacity, separatorIndex);
}

// Inlined, the return address would be that of the caller's own caller, possibly in another
// module.
__attribute__((noinline)) int getCallerModulePathUtf8(char* buffer, int capacity, int* separatorIndex) {
    return getModuleFilePathUtf8(__builtin_return_address(0), buffer, capacity, separatorIndex);
}

namespace services::common {

std::string executablePath() {
    const int length = getExecutablePathUtf8(nullptr, 0, nullptr);
    if (length <= 0) return {};
    std::string path(static_cast<std::size_t>(length), '\0');
    // The path is looked up afresh, so a length that differs from the first answer counts as
    // failure.
    if (getExecutablePathUtf8(path.data(), length, nullptr) != length) return {};
    return path;
}

std::string executableDirectory() {
    std::string path = executablePath();
    if (path.empty()) return {};
    // Drop the last element, then the separators that end the rest.
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return {};
    // "/opt/bin/tool" becomes "/opt/bin"; "/tool" becomes empty and is returned as "/".
    path.erase(slash);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path.empty() ? std::string("/") : path;
}

std::string executableRelativePath(const std::string& relative) {
    const fs::path joined = fs::path(executableDirectory()) / fs::path(relative);
    std::error_code error;
    fs::path canonical = fs::weakly_canonical(joined, error);
    // The fallback works on the text alone and resolves no symbolic links.
    if (error) canonical = joined.lexically_normal();
    return canonical.string();
}

}  // namespace services::common
