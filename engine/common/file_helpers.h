// Small RAII helpers for the engine's file readers.
#pragma once

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "common/abort.h"
#include "common/decompress.h"
#include "common/paths.h"

struct FileCloser {
    void operator()(FILE* fp) const {
        if (fp) std::fclose(fp);
    }
};
using UniqueFile = std::unique_ptr<FILE, FileCloser>;

// Reads one line into buf (size bytes) without its line end and trailing
// carriage returns; the rest of a line longer than size - 1 characters is
// passed over in blocks, so that it never reads as a line of its own (at
// most `skip_limit` bytes of it when that is not negative: a reader with a
// budget stops there). The length, or -1 (buf empty) at the end of the file
// and when a run of the engine is asked to stop (common/abort.h), so that a
// reader ends early rather than late. *taken, where given, receives the
// bytes taken from the stream, so that the line can be given back with
// fseek.
inline int read_text_line(FILE* fp, char* buf, int size, long* taken = nullptr, long skip_limit = -1) {
    if (engine_reading_stopped() || !std::fgets(buf, size, fp)) {
        buf[0] = '\0';
        return -1;
    }
    int len = static_cast<int>(std::strlen(buf));
    if (taken) *taken = len;
    if (len > 0 && buf[len - 1] == '\n') {
        len--;
    } else if (len == size - 1) {
        // The rest of the line, a block at a time (fgets stops at the line
        // end); a block that holds a zero byte counts as read whole.
        char block[1 << 14];
        long skipped = 0;
        while (skip_limit < 0 || skipped < skip_limit) {
            long room = static_cast<long>(sizeof block);
            if (skip_limit >= 0 && skip_limit - skipped + 1 < room) room = skip_limit - skipped + 1;
            if (!std::fgets(block, static_cast<int>(room), fp)) break;
            const size_t got = std::strlen(block);
            const bool end = got > 0 && block[got - 1] == '\n';
            const long n = !end && got < static_cast<size_t>(room) - 1 && !std::feof(fp) ? room - 1
                                                                                         : static_cast<long>(got);
            skipped += n;
            if (taken) *taken += n;
            if (end) break;
            if (engine_reading_stopped()) break;
        }
    }
    while (len > 0 && buf[len - 1] == '\r') len--;
    buf[len] = '\0';
    return len;
}

// One line of any length into `line`, without its line end (LF, CR LF); false
// at the end of the file. The file is locked once for the line rather than
// once per character (which costs in a program with several threads).
inline bool read_whole_line(FILE* fp, std::string& line) {
    line.clear();
    int ch;
    bool any = false;
    flockfile(fp);
    while ((ch = getc_unlocked(fp)) != EOF) {
        any = true;
        if (ch == '\n') break;
        line.push_back(static_cast<char>(ch));
    }
    funlockfile(fp);
    if (!any) return false;
    while (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

// Name buffers of one wildcard expansion (expath); empty when they cannot be
// allocated. The buffers (1 MiB) are kept per thread for the next list, so
// that a reader called for many small inputs does not pay for them each time.
class PathList {
public:
    static constexpr int MAX_FILES = 1024;

    explicit PathList(const char* path) {
        std::vector<std::unique_ptr<Store>>& pool = spare();
        if (!pool.empty()) {
            store_ = std::move(pool.back());
            pool.pop_back();
        } else {
            store_.reset(new (std::nothrow) Store);
            if (!store_ || !(store_->text = std::unique_ptr<char[]>(new (std::nothrow) char[TEXT_BYTES]))) {
                store_.reset();
                return;
            }
            for (int i = 0; i < MAX_FILES; i++) store_->ptrs[i] = &store_->text[static_cast<size_t>(i) * MAX_PATH_LEN];
        }
        ok_ = true;
        n_ = path ? expath(path, store_->ptrs, MAX_FILES) : 0;
    }
    ~PathList() {
        if (!store_) return;
        try {
            spare().push_back(std::move(store_));
        } catch (const std::bad_alloc&) {
        }
    }
    PathList(const PathList&) = delete;
    PathList& operator=(const PathList&) = delete;
    bool ok() const { return ok_; }
    int size() const { return n_; }
    const char* operator[](int i) const { return store_->ptrs[i]; }

private:
    static constexpr size_t TEXT_BYTES = static_cast<size_t>(MAX_FILES) * MAX_PATH_LEN;
    struct Store {
        std::unique_ptr<char[]> text;
        char* ptrs[MAX_FILES];
    };
    static std::vector<std::unique_ptr<Store>>& spare() {
        thread_local std::vector<std::unique_ptr<Store>> pool;
        return pool;
    }
    std::unique_ptr<Store> store_;
    bool ok_ = false;
    int n_ = 0;
};

// A product file as it is published, compressed or not: a gzip, compress or
// zip file is read through a private uncompressed copy (vav_uncompress),
// removed with the object; any other file is read where it is. ok() is false
// when a compressed file cannot be uncompressed.
class PlainFileCopy {
public:
    explicit PlainFileCopy(const char* file) {
        if (!file) return;
        char copy[MAX_PATH_LEN];
        const int stat = vav_uncompress(file, copy);
        if (stat < 0) return;
        path_ = stat > 0 ? copy : file;
        copied_ = stat > 0;
        ok_ = true;
    }
    ~PlainFileCopy() {
        if (copied_) vav_uncompress_cleanup(path_.c_str());
    }
    PlainFileCopy(const PlainFileCopy&) = delete;
    PlainFileCopy& operator=(const PlainFileCopy&) = delete;
    bool ok() const { return ok_; }
    const char* path() const { return path_.c_str(); }

private:
    std::string path_;
    bool copied_ = false;
    bool ok_ = false;
};

// The file name without a compression suffix (".gz", ".Z", ".zip", any
// case): the name a product's kind is told by ("x.SP3.gz" is an SP3 file).
inline std::string name_without_compression(const char* path) {
    std::string name = path ? path : "";
    for (const char* suffix : {".gz", ".z", ".zip"}) {
        const size_t n = std::strlen(suffix);
        if (name.size() <= n) continue;
        if (strncasecmp(name.c_str() + name.size() - n, suffix, n) == 0) {
            name.resize(name.size() - n);
            break;
        }
    }
    return name;
}
