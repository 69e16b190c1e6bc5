// Paths of the running program. All results are UTF-8 texts.
#pragma once

#include <string>

namespace services::common {

// Full path of the running executable (from /proc/self/exe); empty when it
// cannot be read.
std::string executablePath();

// Directory of the running executable, without a trailing separator (the
// root stays "/"); empty when the executable path cannot be read.
std::string executableDirectory();

// The executable's directory joined with `relative` (an absolute argument
// replaces the directory), made weakly canonical: "." and ".." are removed
// and the existing leading part is resolved.
std::string executableRelativePath(const std::string& relative);

}  // namespace services::common
