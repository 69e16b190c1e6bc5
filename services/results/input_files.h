// The check every input path of the services passes before it is opened: a
// FIFO would block the opening for ever, a device such as /dev/zero never
// ends, and a directory gives no bytes; a file larger than a reader can hold
// would exhaust memory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace daravowrapper {

// Why `path` cannot be read as an input file; no value for an existing
// regular file (a symbolic link to one counts) of at most `maxBytes` bytes.
// The reasons read "'{path}' does not exist", "'{path}' is a directory",
// "'{path}' is not a regular file" and "'{path}' is larger than {N} MiB".
std::optional<std::string> inputFileProblem(const std::string& path, std::uintmax_t maxBytes = UINTMAX_MAX);

}  // namespace daravowrapper
