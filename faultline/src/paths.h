// File-system places the client resolves its paths against.
#pragma once

#include <string>

namespace sentry::impl {

// Directory of the running executable (from /proc/self/exe), UTF-8; empty
// when it cannot be read.
std::string executableDirectory();

// The user's home directory ($HOME, else the password database), UTF-8;
// "/" when there is none or it is not an existing directory.
std::string homeDirectory();

}  // namespace sentry::impl
