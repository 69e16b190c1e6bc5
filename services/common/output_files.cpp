/*
 * Finds unused result names, makes private temporary directories and lists the regular files of a
 * directory. Naming and directory creation both look for existing names through pathExists, which
 * raises when a status query fails for a reason other than "not found"; listing reports its
 * failures in FileList::error instead. makeUniquePath only looks and reserves nothing on disk,
 * whereas createTempDirectory lets mkdir decide who gets a name.
 */
#include "services/common/output_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <regex>

namespace fs = std::filesystem;

namespace daravowrapper {

namespace {

// Matches a space and a number in parentheses at the very end: "scan (2)" matches, "scan(2)" and
// "scan (2) b" do not. The expression is compiled once, on first use.
const std::regex& copyCounterPattern() {
    static const std::regex pattern(R"( \((\d+)\)$)", std::regex::ECMAScript);
    return pattern;
}

// exists() that treats "not found" as false and raises for other failures.
bool pathExists(const fs::path& path) {
    std::error_code error;
    // status follows symbolic links, so a link whose target is missing counts as not existing.
    const fs::file_status status = fs::status(path, error);
    if (error && error != std::errc::no_such_file_or_directory)
        throw fs::filesystem_error("exists", path, error);
    return fs::exists(status);
}

std::string lowerCase(std::string text) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // UTF-8 bytes above 127 become where char is signed.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

std::string stripCopyCounter(const std::string& stem) {
    std::smatch match;
    // One counter is removed per call: "a (1) (2)" becomes "a (1)".
    if (std::regex_search(stem, match, copyCounterPattern()))
        return stem.substr(0, static_cast<std::size_t>(match.position(0)));
    return stem;
}

std::optional<std::string> makeUniquePath(const std::string& path) {
    fs::path input(path);
    if (!pathExists(input)) return path;
    // "out/" names the directory "out".
    if (!input.has_filename() && input.has_relative_path()) input = input.parent_path();

    // A directory's name has no extension: the counter goes after all of it.
    const bool directory = fs::is_directory(input);
    // For a file only the last extension is split off, so "scan.tar.gz" leads to "scan.tar
    // (1).gz".
    const std::string stem = directory ? input.filename().string() : input.stem().string();
    unsigned long long start = 0;
    std::smatch match;
    if (std::regex_search(stem, match, copyCounterPattern())) {
        // strtoull reports overflow through errno and does not clear it on success, so an old
        // ERANGE would be mistaken for a new one.
        errno = 0;
        start = std::strtoull(match[1].str().c_str(), nullptr, 10);
        if (errno == ERANGE) return std::nullopt;
    }
    const std::string extension = directory ? std::string() : input.extension().string();
    const fs::path base = input.parent_path() / stripCopyCounter(stem);
    const std::string baseText = base.string();

    // For an existing "scan (3).png" the base is "scan" and the first candidate "scan (4).png";
    // gaps below the old counter are not filled.
    for (unsigned long long counter = start + 1; counter <= static_cast<unsigned long long>(INT_MAX);
         ++counter) {
        std::string candidate = baseText;
        candidate += " (";
        candidate += std::to_string(counter);
        candidate += ")";
        candidate += extension;
        if (!pathExists(candidate)) return candidate;
    }
    return std::nullopt;
}

std::optional<std::string> createTempDirectory(const std::string& prefix) {
    // A slash would place the new directory somewhere other than directly in the temporary
    // directory.
    if (prefix.find('/') != std::string::npos) return std::nullopt;

    std::random_device device;
    std::mt19937 generator(device());
    std::uniform_int_distribution<std::uint64_t> distribution;  // the whole 64-bit range
    const fs::path temp = fs::temp_directory_path();

    // Room for the 16 hex digits of a 64-bit number and the terminating NUL; smaller numbers are
    // not padded.
    char hex[17];
    for (int attempt = 0; attempt < 1024; ++attempt) {
        const unsigned long long number = distribution(generator);
        std::snprintf(hex, sizeof hex, "%llx", number);
        const fs::path candidate = temp / (prefix.empty() ? std::string(hex) : prefix + "-" + hex);
        if (pathExists(candidate)) continue;
        // mkdir fails when another process took the name meanwhile; then
        // the next name is tried.
        if (::mkdir(candidate.c_str(), 0700) == 0) return candidate.string();
        // Other failures, such as a missing permission, would hit the next name as well, so trying
        // on is pointless.
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

FileList listFiles(const std::string& directory,
                   const std::function<bool(const fs::path&)>& accept) {
    FileList list;
    fs::directory_iterator it(fs::path(directory), list.error);
    if (list.error) return list;
    for (const fs::directory_iterator end; it != end; it.increment(list.error)) {
        if (list.error) break;
        std::error_code statusError;
        const fs::file_status status = it->status(statusError);
        // An entry removed since it was read, or a dangling link, is "not found": it is no error
        // and the regular file test below skips it.
        if (statusError && statusError != std::errc::no_such_file_or_directory) {
            list.error = statusError;
            break;
        }
        if (!fs::is_regular_file(status)) continue;
        if (accept && !accept(it->path())) continue;
        list.files.push_back(it->path().string());
    }
    // A failed increment can end the loop through its condition, before the check inside runs, so
    // the error is looked at again here and a partial list is dropped.
    if (list.error) list.files.clear();
    return list;
}

FileList listFiles(const std::string& directory, const std::set<std::string>& extensions) {
    // The typed empty function selects the predicate overload, which then accepts every regular
    // file.
    if (extensions.empty()) return listFiles(directory, std::function<bool(const fs::path&)>());
    std::set<std::string> wanted;
    for (const std::string& extension : extensions) wanted.insert(lowerCase(extension));
    // Capturing by reference is enough because the listing is finished before `wanted` goes away.
    return listFiles(directory, [&wanted](const fs::path& path) {
        return wanted.count(lowerCase(path.extension().string())) != 0;
    });
}

}  // namespace daravowrapper
