// Paths of the running program. All results are UTF-8 texts.
#pragma once

#include <string>

// The full path of a module's file in UTF-8, for the module that holds the
// code or data at `module` (a null module: the running executable). With a
// null buffer or a capacity below the length nothing is written; the result
// is the length in bytes (the text is not NUL-terminated), or -1 when the
// path cannot be found. When the text fits and `separatorIndex` is given, it
// receives the byte index of the last '/'.
int getModuleFilePathUtf8(const void* module, char* buffer, int capacity, int* separatorIndex);

// getModuleFilePathUtf8 of the running executable.
int getExecutablePathUtf8(char* buffer, int capacity, int* separatorIndex);

// getModuleFilePathUtf8 of the module (executable or shared library) whose
// code called this function.
int getCallerModulePathUtf8(char* buffer, int capacity, int* separatorIndex);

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
