// The program's command line as UTF-8 texts for the option parser.
#pragma once

#include <string>
#include <vector>

namespace services::common {

// Owns the arguments and the pointer array that the parser reads. The
// pointers stay valid as long as the record lives.
struct Utf8Arguments {
    std::vector<std::string> arguments;  // program name first
    std::vector<char*> pointers;         // one per argument, then a null pointer
};

// Copies the command line into a Utf8Arguments record and points `argv` at its
// pointer array; `argc` stays as it is. On this platform the arguments arrive
// as bytes and are passed on unchanged (the desktop program and the factory
// hand UTF-8 paths over).
Utf8Arguments utf8Arguments(int argc, char**& argv);

}  // namespace services::common
