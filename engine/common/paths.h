// Paths: time and station keywords, wildcard expansion, UTF-8 file primitives,
// directories, external commands and stream-path parsing. Decompression of
// input files: common/decompress.h.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/gnsstime.h"

constexpr int MAX_PATH_LEN = 1024;  // buffer size; a path holds at most 1023 bytes

// Replaces the time keywords ("%Y" "%y" "%m" "%d" "%h" "%M" "%S" "%n" "%W" "%D"
// "%H" "%ha" "%hb" "%hc" "%t") and the station keywords ("%r" rover, "%b" base,
// when the name is not empty) into `out` (MAX_PATH_LEN). 1 when something was
// replaced, 0 when not; -1 when the time is unset (t.time 0) and the path has
// time keywords, or when the path or its expansion would exceed 1023 bytes
// (then `out` is empty).
int expand_path_keywords(const char* path, char* out, gnsstime_t t, const char* rover,
                         const char* base);
// Replaces every `keyword` in `path` (a buffer of MAX_PATH_LEN) by `text`.
// 1 when replaced, 0 when not found; -1 (path unchanged) when the result would
// exceed 1023 bytes.
int replace_keyword(char* path, const char* keyword, const char* text);
int reppaths(const char* path, char* out[], int nmax, gnsstime_t ts, gnsstime_t te,
             const char* rover, const char* base);
// Wildcards expand with glob(3): regular files only (directories skipped),
// sorted by byte value, at most nmax. A pattern matching nothing gives the
// pattern itself and 1.
int expath(const char* path, char* out[], int nmax);

FILE* fopen_utf8(const char* path, const char* mode);

// Opens an input file for reading (binary and text are the same here). The
// opening never blocks: a FIFO or a device put where a file was expected is
// refused, not waited for; the descriptor that is then read must be a
// regular file. The stream ends where the file ended when it was opened, so
// a file that grows while it is read is read as it was (and one that
// shrinks ends early). Null on failure, errno set: EISDIR for a directory,
// EINVAL for anything else that is not a regular file. `buffer` bytes are
// read at a time (readers that seek about take a small one).
FILE* fopen_input(const char* path, size_t buffer = size_t{1} << 16);
// The same check as a descriptor (close-on-exec, blocking reads) and the
// file's size when it was opened; -1 on failure. Reads beyond the size are
// the caller's to avoid.
int open_input(const char* path, uint64_t* size);
void remove_utf8(const char* path);
int utf8_to_wide(const char* text, char16_t* out, int size);
int wide_to_utf8(const char16_t* text, char* out, int size);

// Creates the directory of a file path (the text before the last '/'; its
// parent must exist). 0 when created; -1 otherwise, also when it exists or
// the path has no '/' (a file in the current directory needs none).
int createdir(const char* path);

// Runs a program without a shell. The command line is split into arguments:
// blanks and tabs separate them; '...' keeps its text literally; "..." keeps
// its text with \" and \\ standing for " and \; quoted and unquoted parts
// next to each other form one argument. The first argument is the program,
// searched in PATH. Returns its exit code, or -1 when the line is longer
// than 1023 bytes, empty, has an unbalanced quote, the program cannot be
// started or it ends by a signal.
int execcmd(const char* command);
// Splits a command line into arguments by the rules of execcmd, appending
// them to `args`. False on an unbalanced quote.
bool split_command(const char* command, std::vector<std::string>* args);

// How spawn_program connects a child. Every member is optional.
struct spawn_io {
    const char* stdin_path = nullptr;    // standard input from this file (else inherited)
    const char* stdout_path = nullptr;   // standard output into this new file (must not exist)
    const char* stderr_path = nullptr;   // error output into this file (created or emptied, 0600)
    std::string* stderr_text = nullptr;  // else: the first 512 bytes of the error output; also
                                         // receives the reason when the child cannot start
    const char* const* env = nullptr;    // null-ended "NAME=value" entries set for the child
                                         // in place of ours of the same name
};
// Runs args[0] (searched in PATH) with the arguments as given, never through
// a shell, and waits for it. Returns its exit code; -1 when it cannot be
// started (a file that cannot be opened included) or ends by a signal.
int spawn_program(const std::vector<std::string>& args, const spawn_io& io);

int parse_stream_path(const char* name, int* type, char* path, int* format);
int split_format_suffix(const char* name, char* out);
int format_from_suffix(const char* suffix);
int format_from_extension(const char* extension);
