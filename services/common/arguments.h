// The program's command line as UTF-8 texts for the option parser, and the
// conversions between UTF-8 and the wide texts of other interfaces.
#pragma once

#include <string>
#include <vector>

namespace services::common {

// UTF-16 (NUL-terminated, or a string) to UTF-8; a null pointer gives an
// empty text. Unpaired surrogates become U+FFFD, never an error.
std::string toUtf8(const char16_t* text);
std::string toUtf8(const std::u16string& text);
// A wide string (UTF-32 here) to UTF-8, invalid code points as U+FFFD.
std::string toUtf8(const std::wstring& text);

// UTF-8 (a string, or NUL-terminated) to UTF-16; invalid bytes become
// U+FFFD.
std::u16string toUtf16(const std::string& text);
std::u16string toUtf16(const char* text);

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
