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

// The whole content of an input file, opened as the engine opens its inputs:
// the opening never waits (a FIFO or a device put in the file's place after
// inputFileProblem looked is refused, not waited for), the descriptor read
// is a regular file, and it is read as far as it was long when it was
// opened. No value on failure, with the reason (the texts of
// inputFileProblem, or "'{path}' cannot be read: {error}") in *reason.
std::optional<std::string> readInputFile(const std::string& path, std::uintmax_t maxBytes, std::string* reason);

}  // namespace daravowrapper
