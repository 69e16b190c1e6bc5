// The input of a libFuzzer target as the readers take it: a file path (a
// memory file, rewritten for every input, so that no disk is touched) or a
// read stream over the bytes. The selector byte of a target is its last
// byte: the inputs kept from real files then read as the files, whose last
// byte is a line end.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace vexal::fuzzing {

// Path of a memory file holding the bytes ("/proc/self/fd/N"); null when it
// cannot be made.
inline const char* input_path(const uint8_t* data, size_t size) {
    static const int fd = memfd_create("fuzz_input", 0);
    static char path[64];
    if (fd < 0) return nullptr;
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return nullptr;
    return path;
}

// A read stream over the bytes; null for no bytes. The caller closes it.
inline FILE* input_stream(const uint8_t* data, size_t size) {
    if (size == 0) return nullptr;
    return fmemopen(const_cast<uint8_t*>(data), size, "r");
}

}  // namespace vexal::fuzzing
