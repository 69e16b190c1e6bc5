// File helpers shared by the service programs and the desktop program: unique
// result names, private working directories and directory listings. Paths are
// UTF-8 texts.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace daravowrapper {

// A name for a result that does not exist yet. Returns `path` itself when
// nothing exists there; otherwise the first free name of the form
// "{path} ({counter}){ext}": the directory joined with the stem without its
// copy counter, the counter in parentheses, then the extension. A directory
// counts its whole name as the stem ("out.d" gives "out.d (1)"). The counter starts one above a " (N)" already at the end of the
// stem, else at 1. No value when no free name is left (the counter would leave
// the int range): the caller must treat that as a failure. A status query that
// fails other than with "not found" raises std::filesystem::filesystem_error.
std::optional<std::string> makeUniquePath(const std::string& path);

// `stem` without a trailing copy counter " (N)" (N: decimal digits).
std::string stripCopyCounter(const std::string& stem);

// Creates a fresh directory "<prefix>-<random 64-bit hex>" (just the number
// for an empty prefix) in the system's temporary directory, readable by the
// owner only, and returns its path. No value when no free name was found
// after 1024 tries, the prefix holds a '/' or the directory could not be made.
// The caller owns the directory and removes it when done. Raises
// std::filesystem::filesystem_error when the temporary directory is unknown
// or a status query fails other than with "not found".
std::optional<std::string> createTempDirectory(const std::string& prefix);

struct FileList {
    std::vector<std::string> files;  // in the order the directory delivers them
    std::error_code error;           // set when the listing failed; files is then empty
};

// The regular files directly inside `directory` (no recursion) that `accept`
// accepts (every regular file without a predicate).
FileList listFiles(const std::string& directory,
                   const std::function<bool(const std::filesystem::path&)>& accept = {});

// The regular files directly inside `directory` whose extension (with its
// dot, e.g. ".jpg"), lower-cased, equals one of `extensions` lower-cased;
// every regular file when the set is empty.
FileList listFiles(const std::string& directory, const std::set<std::string>& extensions);

}  // namespace daravowrapper
