// Memory buffer stream: a ring of bytes written and read in one process.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "common/trace.h"
#include "stream/stream_kinds.h"

struct membuffer_t {
    int state = 1;  // 1 open, -1 overflowed
    int wp = 0;     // write index
    int rp = 0;     // read index
    int bufsize = 0;
    std::mutex lock;
    std::vector<uint8_t> buf;
};

namespace {

constexpr int DEFAULT_SIZE = 4096;

// The path is the size in bytes; 4096 when it is not a positive number.
int membuf_size(const char* path) {
    char* end = nullptr;
    const long size = std::strtol(path, &end, 10);
    if (end == path || size <= 0 || size > (1L << 30)) return DEFAULT_SIZE;
    return static_cast<int>(size);
}

void* openmembuf(const char* path, int, int, char* msg, bool) {
    const int size = membuf_size(path);
    membuffer_t* m = new (std::nothrow) membuffer_t;
    if (!m) return nullptr;
    try {
        m->buf.assign(static_cast<size_t>(size), 0);
    } catch (const std::bad_alloc&) {
        delete m;
        return nullptr;
    }
    m->bufsize = size;
    strmsg(msg, "membuf sizebuf=%d", size);
    return m;
}

void closemembuf(void* port) { delete static_cast<membuffer_t*>(port); }

int readmembuf(void* port, uint8_t* buffer, int n, char*) {
    auto* m = static_cast<membuffer_t*>(port);
    std::lock_guard<std::mutex> lock(m->lock);
    int count = 0;
    while (m->rp != m->wp && count < n) {
        buffer[count++] = m->buf[static_cast<size_t>(m->rp)];
        m->rp = (m->rp + 1) % m->bufsize;
    }
    return count;
}

// Stores bytes while they fit. The buffer holds at most size - 1 unread
// bytes: the byte that would make the write index meet the read index is
// refused, so unread bytes are never overwritten; the buffer then reports
// the overflow and keeps working.
int writemembuf(void* port, const uint8_t* bytes, int n, char* msg) {
    auto* m = static_cast<membuffer_t*>(port);
    std::lock_guard<std::mutex> lock(m->lock);
    int count = 0;
    for (; count < n; count++) {
        const int next = (m->wp + 1) % m->bufsize;
        if (next == m->rp) {
            strmsg(msg, "mem-buffer overflow");
            m->state = -1;
            break;
        }
        m->buf[static_cast<size_t>(m->wp)] = bytes[count];
        m->wp = next;
    }
    return count;
}

int statemembuf(void* port) {
    auto* m = static_cast<membuffer_t*>(port);
    std::lock_guard<std::mutex> lock(m->lock);
    return m->state;
}

void statxmembuf(void* port, std::string& text) {
    auto* m = static_cast<membuffer_t*>(port);
    std::lock_guard<std::mutex> lock(m->lock);
    statx_line(text, "  buffsize= %d", m->bufsize);
    statx_line(text, "  wp      = %d", m->wp);
    statx_line(text, "  rp      = %d", m->rp);
}

}  // namespace

const stream_kind_ops membuf_ops = {
    openmembuf,  closemembuf, readmembuf, writemembuf, statemembuf, nullptr,
    statxmembuf, nullptr,     nullptr,    nullptr,     nullptr,
};
