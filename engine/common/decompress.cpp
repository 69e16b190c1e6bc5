// Decompression of input files into private temporary copies: a chain of
// streaming stages (file, gunzip, the gzip program, a tar member, the
// Hatanaka decoder) into one bounded copy; and the sweep of the private
// folders that killed processes left.
#include "common/decompress.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/abort.h"
#include "common/hatanaka.h"
#include "common/input_notes.h"
#include "common/paths.h"
#include "common/trace.h"

extern char** environ;

namespace {

constexpr size_t MAX_TEXT = MAX_PATH_LEN - 1;  // longest path
constexpr const char* PRIVATE_PREFIX = "vav_uncompress.";
constexpr size_t CHUNK = 1 << 16;
// Free space always left in the temporary folder: 5 % of its file system,
// at most 256 MiB.
constexpr uint64_t MAX_RESERVE = uint64_t{256} << 20;

// Atomic, since the limit may be set in one thread while another unpacks. A copy takes its limit
// when it starts, so a later change does not move it.
std::atomic<uint64_t> g_cap{UNCOMPRESS_MAX_BYTES};

// The most text a compressed file of `compressed` bytes may unpack to.
uint64_t limit_for(uint64_t compressed) {
    const uint64_t cap = g_cap.load();
    // The division tests beforehand whether the product would overflow 64 bits; if so the ratio
    // sets no bound and the cap decides.
    const uint64_t by_ratio = compressed > UINT64_MAX / UNCOMPRESS_MAX_RATIO ? UINT64_MAX
                                                                              : compressed * UNCOMPRESS_MAX_RATIO;
    // The minimum raises the ratio's result first and the cap is applied last, so a cap set below
    // the minimum still wins.
    return std::min(cap, std::max(by_ratio, UNCOMPRESS_MIN_LIMIT));
}

// "279 MiB", or "9999 bytes" below a MiB.
std::string size_text(uint64_t bytes) {
    if (bytes < (uint64_t{1} << 20)) return std::to_string(bytes) + " bytes";
    return std::to_string(bytes >> 20) + " MiB";
}

// ------------------------------------------------------------------ names

const char* base_name(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Searches the last path component, so a dot in a folder name is not taken for an extension. The
// result points into `path` at the dot and is null when there is none; a name like ".gz" is all
// extension.
const char* extension_of(const char* path) { return std::strrchr(base_name(path), '.'); }

bool equals_nocase(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

// Compact RINEX names: ".yyd"/".yyD" (fourth character of the extension) and
// ".crx" in any case. The decoded name replaces d by o and crx by rnx.
bool compact_rinex_name(const std::string& name, std::string* decoded) {
    const char* ext = extension_of(name.c_str());
    if (!ext) return false;
    const size_t at = ext - name.c_str();
    *decoded = name;
    if (equals_nocase(ext, ".crx")) {
        const char* from = "crx";
        const char* to = "rnx";
        // Goes letter by letter to keep the case: ".crx" becomes ".rnx", ".CRX" becomes ".RNX" and
        // ".Crx" becomes ".Rnx".
        for (int i = 0; i < 3; i++) {
            const char c = name[at + 1 + i];
            (*decoded)[at + 1 + i] = c == from[i] ? to[i] : static_cast<char>(std::toupper(to[i]));
        }
        return true;
    }
    // ext[0] is the dot, so in ".21d" the letter is ext[3] and the decoded name ends in ".21o".
    if (std::strlen(ext) >= 4 && (ext[3] == 'd' || ext[3] == 'D')) {
        (*decoded)[at + 3] = ext[3] == 'd' ? 'o' : 'O';
        return true;
    }
    return false;
}

// ------------------------------------------------------ private folders

std::string temp_base() {
    // An empty TMPDIR counts as unset. New folders and the sweep both take their base from here,
    // so the sweep looks where the copies are made.
    const char* base = std::getenv("TMPDIR");
    return base && *base ? base : "/tmp";
}

int remove_entry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

void remove_tree(const std::string& dir) {
    // Depth first, because a folder must be empty before it can be removed; links are removed
    // themselves instead of being followed, and the walk stays on one file system. An empty name
    // does nothing, which lets a caller clean up before its folder exists.
    if (!dir.empty()) ::nftw(dir.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
}

// Start time of a process (clock ticks after boot, field 22 of its stat
// line); false when it cannot be read.
bool process_start(pid_t pid, unsigned long long* start) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    // The "e" flag closes the descriptor on exec, so a program started meanwhile by another thread
    // does not inherit it.
    FILE* fp = std::fopen(path, "re");
    if (!fp) return false;
    char line[1024];
    const bool got = std::fgets(line, sizeof line, fp) != nullptr;
    std::fclose(fp);
    if (!got) return false;
    // The command name (field 2) is in parentheses and may hold anything.
    const char* p = std::strrchr(line, ')');
    if (!p) return false;
    p++;
    // p stands on the blank before field 3, and each round moves it to the blank before the next
    // field; after the round for 21 it stands before field 22.
    for (int field = 3; field < 22; field++) {
        p = std::strchr(p + 1, ' ');
        if (!p) return false;
    }
    char* end;
    *start = std::strtoull(p + 1, &end, 10);
    return end != p + 1;
}

unsigned long long own_start() {
    // Read at the first call and kept, so the name given to a folder and the sweep's test for own
    // folders use the same value.
    static const unsigned long long start = [] {
        unsigned long long s = 0;
        process_start(::getpid(), &s);
        return s;
    }();
    return start;
}

// True when the process that made a folder is gone: no process of that id
// (or only its unreaped remains), or a process of that id started at
// another time. When in doubt the owner counts as alive.
bool owner_gone(pid_t pid, unsigned long long start) {
    // kill() gives 0 and negative ids a meaning of their own (process groups), so they must not
    // reach it.
    if (pid <= 0) return false;
#ifdef SYS_pidfd_open
    // A process descriptor becomes readable when its process ends, even before the parent has
    // reaped it, and the zero timeout only asks without waiting. ESRCH means no such process. Any
    // other failure, such as a kernel without the call, falls through to the signal 0 test below.
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) {
        pollfd p = {fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, 0);
        ::close(fd);
        if (ready > 0) return true;  // it has ended
    } else if (errno == ESRCH) {
        return true;
    } else
#endif
    if (::kill(pid, 0) != 0 && errno == ESRCH) {
        return true;
    }
    // The id is in use, perhaps by a later process that was given the same number; a different
    // start time shows that. An unreadable start time gives false, and the folder stays.
    unsigned long long now;
    return process_start(pid, &now) && now != start;
}

// "vav_uncompress.<pid>-<start>.XXXXXX": the owner's id and start time.
bool parse_private_name(const char* name, pid_t* pid, unsigned long long* start) {
    const size_t prefix = std::strlen(PRIVATE_PREFIX);
    if (std::strncmp(name, PRIVATE_PREFIX, prefix) != 0) return false;
    const char* p = name + prefix;
    // strtol and strtoull would also accept leading blanks and a sign; the digit tests here and
    // after the dash keep such names out.
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    char* end;
    const long id = std::strtol(p, &end, 10);
    // The upper bound also covers a number too long for strtol, which comes back as LONG_MAX.
    if (*end != '-' || id <= 0 || id > 0x3fffffff) return false;
    p = end + 1;
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    *start = std::strtoull(p, &end, 10);
    // mkdtemp puts six letters or digits in place of the X's: "vav_uncompress.4711-98765.aB3xYz"
    // gives process 4711 and start 98765.
    if (*end != '.' || std::strlen(end + 1) != 6) return false;
    for (const char* q = end + 1; *q; q++)
        if (!std::isalnum(static_cast<unsigned char>(*q))) return false;
    *pid = static_cast<pid_t>(id);
    return true;
}

// A new private folder for one copy; empty on failure.
std::string make_private_dir() {
    std::string templ = temp_base() + "/" + PRIVATE_PREFIX + std::to_string(::getpid()) + "-" +
                        std::to_string(own_start()) + ".XXXXXX";
    // mkdtemp fills in the X's within the string itself and creates the folder with access for its
    // owner alone.
    if (templ.size() > MAX_TEXT || !::mkdtemp(&templ[0])) return std::string();
    return templ;
}

// ---------------------------------------------------------------- sources

// A stage of the chain: bytes out, 0 at the end, -1 on failure (`error`).
class source {
public:
    virtual ~source() = default;
    virtual long read(char* buf, size_t n) = 0;
    // Also set by constructors, which cannot return a failure: a stage must be tested for a reason
    // after it is built, before the next one is put on top of it.
    std::string error;

protected:
    long failed(const std::string& why) {
        error = why;
        return -1;
    }
};

// Why open_input failed.
std::string open_error() {
    // Must run directly after the failed open, before another call changes errno.
    return errno == EINVAL ? std::string("cannot open: not a regular file")
                           : std::string("cannot open: ") + std::strerror(errno);
}

// A regular file, read as far as it was long when it was opened.
class file_source : public source {
public:
    explicit file_source(const char* path) : fd_(open_input(path, &size_)) {
        if (fd_ < 0) error = open_error();
    }
    ~file_source() override {
        if (fd_ >= 0) ::close(fd_);
    }
    long read(char* buf, size_t n) override {
        if (fd_ < 0) return -1;
        // Limits the read to the size found at opening, so text appended to the file meanwhile is
        // not read. It also makes n zero at the end, which is then reported without a system call.
        if (n > size_ - pos_) n = static_cast<size_t>(size_ - pos_);
        if (n == 0) return 0;
        for (;;) {
            const ssize_t got = ::read(fd_, buf, n);
            if (got >= 0) {
                pos_ += static_cast<uint64_t>(got);
                return got;
            }
            if (errno != EINTR) return failed(std::string("read error: ") + std::strerror(errno));
        }
    }
    uint64_t size() const { return size_; }

private:
    // The order of declaration matters: size_ gets its 0 before the initialiser of fd_ calls
    // open_input, which is given its address. Declared after fd_, size_ would be reset to 0 once
    // the file was open, and every read would report the end.
    uint64_t size_ = 0, pos_ = 0;
    int fd_;
};

// gzip data: one or more members; zero bytes after the last one are allowed
// (tape padding), anything else after it is an error.
class gunzip_source : public source {
public:
    explicit gunzip_source(std::unique_ptr<source> in) : in_(std::move(in)), inbuf_(CHUNK) {
        // Adding 16 to the window bits makes zlib expect a gzip header and trailer. ready_ records
        // the success, since inflateEnd belongs to an initialised state only.
        if (inflateInit2(&zs_, 16 + MAX_WBITS) != Z_OK) error = "zlib initialisation failed";
        else ready_ = true;
    }
    ~gunzip_source() override {
        if (ready_) inflateEnd(&zs_);
    }
    // Loops until inflate has produced at least one byte, because returning 0 would tell the
    // caller that the text has ended. A result may be shorter than n. Input left over in inbuf_
    // stays there for the next call, and finished_ lets reads after the end return 0 again.
    long read(char* buf, size_t n) override {
        if (!ready_ || !error.empty()) return -1;
        if (finished_) return 0;
        zs_.next_out = reinterpret_cast<Bytef*>(buf);
        // zlib counts in 32 bits; without the cap a larger n could be cut to a small number or to
        // zero by the cast.
        zs_.avail_out = static_cast<uInt>(std::min<size_t>(n, 1u << 30));
        const uInt room = zs_.avail_out;
        for (;;) {
            if (zs_.avail_in == 0 && !in_eof_) {
                const long got = in_->read(reinterpret_cast<char*>(inbuf_.data()), inbuf_.size());
                if (got < 0) return failed(in_->error);
                if (got == 0) in_eof_ = true;
                zs_.next_in = inbuf_.data();
                zs_.avail_in = static_cast<uInt>(got);
            }
            if (member_done_) {
                if (zs_.avail_in == 0) {
                    if (in_eof_) break;
                    continue;
                }
                // A gzip member begins with 0x1f, so a zero byte here cannot start another one.
                // Any other byte is handed to inflate as a new header after the reset, and the
                // text of the members joins without a break.
                if (zs_.next_in[0] == 0) {  // zero padding up to the end
                    if (!zeros_to_end()) return -1;
                    break;
                }
                inflateReset(&zs_);
                member_done_ = false;
            }
            const int ret = inflate(&zs_, Z_NO_FLUSH);
            if (ret == Z_STREAM_END) {
                member_done_ = true;
            } else if (ret == Z_BUF_ERROR) {
                // Z_BUF_ERROR only says that inflate could not go on with what it had. With more
                // input to come the loop continues; with the input used up the member is
                // incomplete, as it is for an empty file.
                if (in_eof_ && zs_.avail_in == 0) return failed("unexpected end of file (truncated)");
            } else if (ret != Z_OK) {
                return failed(std::string("corrupt gzip data: ") + (zs_.msg ? zs_.msg : "inflate error"));
            }
            if (zs_.avail_out < room) return static_cast<long>(room - zs_.avail_out);
        }
        finished_ = true;
        return static_cast<long>(room - zs_.avail_out);
    }

private:
    bool zeros_to_end() {
        auto all_zero = [](const Bytef* p, size_t n) { return std::all_of(p, p + n, [](Bytef b) { return b == 0; }); };
        // The rest of the current buffer is tested first, then whatever the stage below still
        // delivers. The end of input gives an empty range, which counts as zeros and ends the
        // loop.
        bool zeros = all_zero(zs_.next_in, zs_.avail_in);
        zs_.avail_in = 0;
        while (zeros && !in_eof_) {
            const long got = in_->read(reinterpret_cast<char*>(inbuf_.data()), inbuf_.size());
            if (got < 0) {
                error = in_->error;
                return false;
            }
            if (got == 0) in_eof_ = true;
            zeros = all_zero(inbuf_.data(), static_cast<size_t>(got));
        }
        if (!zeros) error = "data after the end of the compressed stream";
        return zeros;
    }

    std::unique_ptr<source> in_;
    std::vector<Bytef> inbuf_;
    z_stream zs_ = {};
    bool ready_ = false, in_eof_ = false, member_done_ = false, finished_ = false;
};

// Moves a descriptor above the standard ones (keeping close-on-exec), so
// that a dup2 onto 0, 1 or 2 in the child always takes effect.
int high_fd(int fd) {
    // A negative descriptor passes through, so the result of a failed open can be tested after
    // this call.
    if (fd < 0 || fd > 2) return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return moved;
}

// The standard output of a program started without a shell, its standard
// input from a file; its error output is kept (512 bytes) for the reason of
// a failure. A program still running when the stage is dropped is killed.
class program_source : public source {
public:
    program_source(const std::vector<std::string>& args, const char* stdin_path) : name_(args[0]) {
        int in_fd = high_fd(open_input(stdin_path, &size_));
        if (in_fd < 0) {
            error = open_error();
            return;
        }
        int out[2], err[2];
        // Both pipes close on exec, so the child keeps just the ends that dup2 places on 1 and 2,
        // and programs started by other threads hold no write end that would delay the end of
        // file.
        if (::pipe2(out, O_CLOEXEC) != 0) {
            error = std::string("pipe: ") + std::strerror(errno);
            ::close(in_fd);
            return;
        }
        if (::pipe2(err, O_CLOEXEC) != 0) {
            error = std::string("pipe: ") + std::strerror(errno);
            for (int fd : {in_fd, out[0], out[1]}) ::close(fd);
            return;
        }
        out[1] = high_fd(out[1]);
        err[1] = high_fd(err[1]);
        std::vector<char*> argv;
        // The pointers lead into the strings of `args`, which outlive the spawn call.
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in_fd, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        // Looks the program up in PATH. The error number is the return value; errno is not the
        // place to look.
        const int rc = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent must give up its copies of the write ends, or its reads from the pipes would
        // never see the end of file.
        for (int fd : {in_fd, out[1], err[1]}) ::close(fd);
        out_fd_ = out[0];
        err_fd_ = err[0];
        if (rc != 0) {
            // The id is not defined after a failed start, and the destructor would kill and wait
            // for any positive one.
            pid_ = -1;
            error = "cannot start " + name_ + ": " + std::strerror(rc);
        }
    }
    // A positive pid_ means the program was not waited for yet, for example when the reader
    // stopped early. It is killed first, so that the wait that reaps it cannot last.
    ~program_source() override {
        close_fd(&out_fd_);
        close_fd(&err_fd_);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    // Passes on output as it arrives. Whether the program succeeded is known only from its exit
    // status, so a failure may be reported after much of the text has already been delivered; the
    // caller must discard what it has then.
    long read(char* buf, size_t n) override {
        if (!error.empty()) return -1;
        while (out_fd_ >= 0) {
            // Both pipes are watched together: a program blocked on a full error pipe would write
            // no more output, and a read waiting for that output alone would hang.
            pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
            if (::poll(fds, err_fd_ >= 0 ? 2 : 1, -1) < 0) {
                if (errno == EINTR) continue;
                return failed(std::string("poll: ") + std::strerror(errno));
            }
            if (err_fd_ >= 0 && fds[1].revents) drain_errors();
            if (fds[0].revents) {
                const ssize_t got = ::read(out_fd_, buf, n);
                if (got > 0) return got;
                if (got < 0 && errno == EINTR) continue;
                // End of output, or a read error; closing the descriptor ends the loop and leads
                // to the exit status.
                close_fd(&out_fd_);
            }
        }
        while (err_fd_ >= 0) drain_errors();
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0) {
            if (errno != EINTR) return failed("cannot wait for " + name_);
        }
        // The process is reaped and its id may be given to another one, so the destructor must no
        // longer signal it.
        pid_ = -1;
        while (!errors_.empty() && (errors_.back() == '\n' || errors_.back() == '\r')) errors_.pop_back();
        if (!WIFEXITED(status)) return failed(name_ + " ended by a signal");
        if (WEXITSTATUS(status) != 0) {
            return failed(name_ + " exit code " + std::to_string(WEXITSTATUS(status)) +
                          (errors_.empty() ? "" : ": " + errors_));
        }
        return 0;
    }
    uint64_t size() const { return size_; }

private:
    static void close_fd(int* fd) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
    void drain_errors() {
        char text[512];
        const ssize_t got = ::read(err_fd_, text, sizeof text);
        if (got > 0) {
            // Text beyond 512 bytes is read and dropped, so the pipe keeps draining. With 500
            // bytes kept and 100 read, min(100, 512 - 500) = 12 are added.
            errors_.append(text, std::min<size_t>(static_cast<size_t>(got), 512 - std::min<size_t>(errors_.size(), 512)));
        } else if (got == 0 || errno != EINTR) {
            close_fd(&err_fd_);
        }
    }

    std::string name_;
    uint64_t size_ = 0;
    pid_t pid_ = -1;
    int out_fd_ = -1, err_fd_ = -1;
    std::string errors_;
};

// The member of a tar archive (ustar, GNU and pax forms) named `want`
// (leading "./" ignored): its bytes. A member of that name that is no
// regular file, or none at all, fails.
class tar_member_source : public source {
public:
    tar_member_source(std::unique_ptr<source> in, std::string want) : in_(std::move(in)), want_(std::move(want)) {}
    long read(char* buf, size_t n) override {
        if (!error.empty()) return -1;
        // The search is put off until the first read, so building this stage reads nothing and a
        // missing member shows up as a failed read.
        if (!found_ && !find()) return -1;
        if (left_ == 0) return 0;
        // left_ ends the text at the member's size, keeping out the padding after it. The rest of
        // the archive is left unread.
        const long got = in_->read(buf, static_cast<size_t>(std::min<uint64_t>(n, left_)));
        if (got < 0) return failed(in_->error);
        if (got == 0) return failed("the archive ends inside its member " + want_);
        left_ -= static_cast<uint64_t>(got);
        return got;
    }

private:
    static constexpr size_t BLOCK = 512;
    // Bounds the memory that a size field in a name record can make find() allocate.
    static constexpr uint64_t MAX_NAME_RECORD = 1 << 20;

    // Exactly n bytes; false at the end of the archive or on failure.
    bool read_full(char* buf, size_t n) {
        while (n > 0) {
            const long got = in_->read(buf, n);
            if (got < 0) {
                error = in_->error;
                return false;
            }
            if (got == 0) {
                error = "the archive ends before its member " + want_;
                return false;
            }
            buf += got;
            n -= static_cast<size_t>(got);
        }
        return true;
    }
    bool skip(uint64_t n) {
        // Reads and drops the bytes, since a stage has no way to seek.
        char scratch[BLOCK * 8];
        while (n > 0) {
            const size_t take = static_cast<size_t>(std::min<uint64_t>(n, sizeof scratch));
            if (!read_full(scratch, take)) return false;
            n -= take;
        }
        return true;
    }
    // Data fills whole blocks: 513 bytes take 1024, 512 take 512 and 0 take none.
    static uint64_t padded(uint64_t n) { return (n + BLOCK - 1) / BLOCK * BLOCK; }

    // Reads a number field in either form, binary or octal text such as "00000001750" for 1000.
    // The overflow guards (v >> 55 before a shift by 8, v >> 60 before a factor of 8) keep results
    // below 2^63, so rounding up in padded() cannot wrap.
    static bool number(const char* f, size_t n, uint64_t* value) {
        if (static_cast<unsigned char>(f[0]) & 0x80) {  // base-256 (GNU)
            uint64_t v = static_cast<unsigned char>(f[0]) & 0x3f;
            for (size_t i = 1; i < n; i++) {
                if (v >> 55) return false;
                v = v << 8 | static_cast<unsigned char>(f[i]);
            }
            *value = v;
            return true;
        }
        size_t i = 0;
        while (i < n && f[i] == ' ') i++;
        uint64_t v = 0;
        bool any = false;
        for (; i < n && f[i] >= '0' && f[i] <= '7'; i++, any = true) {
            if (v >> 60) return false;
            v = v * 8 + static_cast<uint64_t>(f[i] - '0');
        }
        // After the digits only blanks and zero bytes may follow, and a field without any digit
        // fails.
        for (; i < n; i++)
            if (f[i] != ' ' && f[i] != '\0') return false;
        *value = v;
        return any;
    }
    static bool checksum_ok(const unsigned char* b) {
        uint64_t stored;
        if (!number(reinterpret_cast<const char*>(b) + 148, 8, &stored)) return false;
        long sum_unsigned = 0, sum_signed = 0;
        for (size_t i = 0; i < BLOCK; i++) {
            // The sum is defined with the checksum's own eight bytes taken as blanks. Both sums
            // are accepted because some old tar programs added the bytes as signed characters; the
            // two differ once a byte above 127 occurs.
            const unsigned char c = i >= 148 && i < 156 ? ' ' : b[i];
            sum_unsigned += c;
            sum_signed += static_cast<signed char>(c);
        }
        return stored == static_cast<uint64_t>(sum_unsigned) || stored == static_cast<uint64_t>(sum_signed);
    }
    // A name that fills its field has no terminating zero, hence the bounded length.
    static std::string field(const char* f, size_t n) { return std::string(f, strnlen(f, n)); }
    static std::string normal(std::string name) {
        while (name.compare(0, 2, "./") == 0) name.erase(0, 2);
        while (name.size() > 1 && name.back() == '/') name.pop_back();
        return name;
    }
    // "length key=value\n" records of a pax header: the path.
    static bool pax_path(const std::string& data, std::string* path) {
        bool got = false;
        for (size_t at = 0; at < data.size();) {
            char* end;
            const unsigned long len = std::strtoul(data.c_str() + at, &end, 10);
            // strtoul gives 0 where no number stands, which would keep the loop in place; a record
            // that runs past the data ends it as well.
            if (len == 0 || at + len > data.size()) break;
            const std::string record = data.substr(at, len);
            // For "16 path=abc.21o\n" the blank is at 2 and '=' at 7, so the key is the 4
            // characters from 3, and the value is the 16 - 7 - 2 = 7 characters from 8, without
            // the newline. A later path record replaces an earlier one.
            const size_t sep = record.find(' '), eq = record.find('=');
            if (sep != std::string::npos && eq != std::string::npos && eq > sep &&
                record.compare(sep + 1, eq - sep - 1, "path") == 0) {
                *path = record.substr(eq + 1, record.size() - eq - 2);
                got = true;
            }
            at += len;
        }
        return got;
    }

    // Walks the archive header by header. On success in_ stands at the first data byte of the
    // member, which read() relies on; on failure `error` is set, so later reads fail at once.
    bool find() {
        std::string long_name;  // from a GNU 'L' or pax 'x' record
        for (;;) {
            unsigned char b[BLOCK];
            if (!read_full(reinterpret_cast<char*>(b), BLOCK)) return false;
            // A block of zeros marks the end of an archive. It has to be tested before the
            // checksum, which such a block would not pass.
            if (std::all_of(b, b + BLOCK, [](unsigned char c) { return c == 0; })) {
                error = "the archive holds no file " + want_;
                return false;
            }
            if (!checksum_ok(b)) {
                error = "corrupt tar header";
                return false;
            }
            uint64_t size;
            if (!number(reinterpret_cast<const char*>(b) + 124, 12, &size)) {
                error = "corrupt tar header (size)";
                return false;
            }
            const char type = static_cast<char>(b[156]);
            const char* h = reinterpret_cast<const char*>(b);
            if (type == 'L' || type == 'x') {
                if (size > MAX_NAME_RECORD) {
                    error = "corrupt tar header (name record)";
                    return false;
                }
                std::string data(static_cast<size_t>(size), '\0');
                if (!read_full(&data[0], data.size()) || !skip(padded(size) - size)) return false;
                // GNU ends the name with a zero byte inside the record; taking it as a C string
                // drops that byte.
                if (type == 'L') long_name = data.c_str();
                else pax_path(data, &long_name);
                continue;
            }
            std::string name = long_name;
            // A long name belongs to the one header that follows it; kept longer, it would hide
            // the names of later members.
            long_name.clear();
            if (name.empty()) {
                name = field(h, 100);
                // The ustar form splits a long path into a prefix of up to 155 bytes and a name of
                // up to 100, joined again by a slash.
                if (std::memcmp(h + 257, "ustar", 5) == 0 && h[345]) name = field(h + 345, 155) + "/" + name;
            }
            // The whole path is compared: a member "data/x.21o" does not match "x.21o", while
            // "./x.21o" does.
            if (normal(name) == want_) {
                // '0' and the zero byte of older archives both mean a regular file, and '7' is a
                // contiguous file, read in the same way.
                if (type != '0' && type != '\0' && type != '7') {
                    error = "the archive's " + want_ + " is no regular file";
                    return false;
                }
                found_ = true;
                left_ = size;
                return true;
            }
            if (!skip(padded(size))) return false;
        }
    }

    std::unique_ptr<source> in_;
    std::string want_;
    bool found_ = false;
    uint64_t left_ = 0;
};

// ------------------------------------------------------------------ sink

// The copy: the head is kept in memory until the caller's check accepted
// it; every byte is counted against the size limit and the free space of
// the folder.
class copy_sink {
public:
    // A check without `accept` or with a head size of 0 is ignored altogether, its `body`
    // included.
    copy_sink(const std::string& path, const std::string& dir, const uncompress_check_t* check, uint64_t limit)
        : path_(path), dir_(dir), check_(check && check->accept && check->head_size ? check : nullptr),
          limit_(limit) {}
    ~copy_sink() {
        if (out_) std::fclose(out_);
    }
    bool open() {
        // The "x" makes creation fail if the file already exists, so nothing is overwritten.
        out_ = fopen_utf8(path_.c_str(), "wbx");
        if (!out_) return fail(std::string("cannot create ") + path_ + ": " + std::strerror(errno));
        return measure_room();
    }
    bool write(const char* p, size_t n) {
        if (!error.empty()) return false;
        if (check_ && !head_done_) {
            // With a head size of 100 and two pieces of 60 bytes, the first is only kept; the
            // second gives 40 to the head, the check runs, and once it accepts, the head and then
            // the remaining 20 bytes are written. Until then the file on disk stays empty.
            const size_t take = std::min(n, check_->head_size - head_.size());
            head_.append(p, take);
            p += take;
            n -= take;
            if (head_.size() < check_->head_size) return true;
            if (!check_head(false)) return false;
        }
        return put(p, n);
    }
    bool finish() {
        if (!error.empty()) return false;
        // A text shorter than the head size has not been checked yet; the check is told that it
        // sees the whole of it.
        if (check_ && !head_done_ && !check_head(true)) return false;
        FILE* out = out_;
        // Cleared before closing, so the destructor does not close the file again. The close is
        // tested because buffered bytes may fail to reach the disk only now.
        out_ = nullptr;
        if (std::fclose(out) != 0) return fail(std::string("write error: ") + std::strerror(errno));
        return true;
    }
    std::string error;

private:
    bool fail(const std::string& why) {
        // The first reason is kept; later failures tend to be its consequences.
        if (error.empty()) error = why;
        return false;
    }
    bool check_head(bool whole) {
        char reason[UNCOMPRESS_REASON_LEN] = "";
        if (!check_->accept(head_.data(), head_.size(), whole, check_->user, reason))
            return fail(reason[0] ? reason : "refused by its first bytes");
        head_done_ = true;
        const bool ok = put(head_.data(), head_.size());
        // The swap releases the head's memory, which clear() need not do.
        std::string().swap(head_);
        return ok;
    }
    bool measure_room() {
        struct statvfs fs;
        if (::statvfs(dir_.c_str(), &fs) != 0) {
            room_ = UINT64_MAX;  // unknown: writing itself will tell
            return true;
        }
        const uint64_t avail = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
        // A twentieth is the 5 %: a 2 GiB file system keeps 102 MiB free, a 100 GiB one is held to
        // the 256 MiB maximum.
        const uint64_t reserve = std::min<uint64_t>(MAX_RESERVE, static_cast<uint64_t>(fs.f_blocks) * fs.f_frsize / 20);
        free_ = avail;
        room_ = avail > reserve ? avail - reserve : 0;
        return true;
    }
    bool put(const char* p, size_t n) {
        if (n == 0) return true;
        // Tested before writing, so the copy on disk never grows past the limit. A limit of 0
        // switches the test off.
        if (limit_ && written_ + n > limit_) {
            return fail("the uncompressed data is larger than the limit of " + size_text(limit_) + " (" +
                        std::to_string(UNCOMPRESS_MAX_RATIO) + " times the compressed size, at least " +
                        size_text(UNCOMPRESS_MIN_LIMIT) + ", at most " + size_text(g_cap.load()) + ")");
        }
        // `body` sees the text in order, before it is written, and that includes the head once
        // `accept` has passed it.
        if (check_ && check_->body) {
            char reason[UNCOMPRESS_REASON_LEN] = "";
            if (!check_->body(p, n, check_->user, reason)) return fail(reason[0] ? reason : "refused by its text");
        }
        // room_ is counted down by the sink's own writes and is not measured for each piece. When
        // it runs out the space is measured afresh, since other programs may have freed some; the
        // flush comes first so that bytes still in the buffer count as used.
        if (n > room_) {
            std::fflush(out_);
            measure_room();
            if (n > room_) {
                return fail("the uncompressed data does not fit into " + dir_ + " (" +
                            std::to_string(free_ >> 20) + " MiB free after " + std::to_string(written_ >> 20) +
                            " MiB written)");
            }
        }
        room_ -= n;
        if (std::fwrite(p, 1, n, out_) != n) return fail(std::string("write error: ") + std::strerror(errno));
        written_ += n;
        return true;
    }

    std::string path_, dir_;
    const uncompress_check_t* check_;
    uint64_t limit_;
    FILE* out_ = nullptr;
    std::string head_;
    bool head_done_ = false;
    uint64_t written_ = 0, room_ = 0, free_ = 0;
};

// Lets the Hatanaka decoder pull from a stage. A stop request looks like a read failure to the
// decoder, but leaves the stage's own `error` empty.
long source_read(char* buf, size_t size, void* user) {
    if (engine_reading_stopped()) return -1;
    return static_cast<source*>(user)->read(buf, size);
}

// The stages a file name asks for: "x.21o.gz" gunzip, "x.21d.Z" the gzip
// program and the Hatanaka decoder, "x.21o.tar" a tar member, ...
struct chain_plan {
    bool gz = false, by_program = false, tar = false, compact = false;
    std::string member;  // of the tar archive
    std::string name;    // of the text at the end of the chain
};

// False when the name asks for no uncompression.
bool plan_chain(const char* file, chain_plan* plan) {
    const char* ext = extension_of(file);
    if (!ext) return false;
    plan->gz = equals_nocase(ext, ".gz");
    plan->by_program = !plan->gz && (equals_nocase(ext, ".z") || equals_nocase(ext, ".zip"));
    plan->name = base_name(file);
    // "x.21d.Z" loses its last extension here, and the remaining "x.21d" decides about the later
    // stages: it is compact, so the final name is "x.21o".
    if (plan->gz || plan->by_program) plan->name.resize(plan->name.size() - std::strlen(ext));
    const char* inner = extension_of(plan->name.c_str());
    plan->tar = inner && equals_nocase(inner, ".tar");
    if (plan->tar) {
        // Cuts ".tar": "x.21o.tar" asks for the member "x.21o". The text of a member is taken as
        // it is, without Hatanaka decoding, even if its name is a compact one.
        plan->member = plan->name.substr(0, plan->name.size() - 4);
        plan->name = plan->member;
    }
    std::string decoded;
    plan->compact = !plan->tar && compact_rinex_name(plan->name, &decoded);
    if (plan->compact) plan->name = decoded;
    return plan->gz || plan->by_program || plan->tar || plan->compact;
}

// The chain's first stages (all but the Hatanaka decoder, which pushes its
// text); *compressed receives the size of the file as it was opened. The
// error of a chain that cannot be started is in the returned stage.
std::unique_ptr<source> open_chain(const char* file, const chain_plan& plan, uint64_t* compressed) {
    std::unique_ptr<source> src;
    if (plan.by_program) {
        // "gzip -d -c" without -f, so that data it does not recognise is an
        // error rather than copied unchanged.
        program_source* program = new program_source({"gzip", "-d", "-c"}, file);
        src.reset(program);
        *compressed = program->size();
    } else {
        file_source* plain = new file_source(file);
        src.reset(plain);
        *compressed = plain->size();
        // A further stage is put on only while the one below has no error, so a failed open stays
        // visible in the stage returned.
        if (plan.gz && src->error.empty()) src.reset(new gunzip_source(std::move(src)));
    }
    if (src->error.empty() && plan.tar) src.reset(new tar_member_source(std::move(src), plan.member));
    return src;
}

// Runs the chain's text into `write` (false stops it): true when the whole
// text went; otherwise `error` holds the stage's reason (empty when `write`
// stopped it).
using text_writer = bool (*)(const char* data, size_t size, void* user);
bool pump(source* src, bool compact, text_writer write, void* user, std::string* error) {
    struct push {
        text_writer write;
        void* user;
        bool stopped;
    } to = {write, user, false};
    // Here the decoder runs the loop, pulling through source_read and pushing its text into the
    // sink; without it the loop below does both.
    if (compact) {
        char message[HATANAKA_MSG_LEN];
        const hatanaka_sink_t sink = [](const char* data, size_t size, void* u) {
            push* p = static_cast<push*>(u);
            if (p->write(data, size, p->user)) return 1;
            // Notes that the writer ended the decoding, so the decoder's resulting failure is not
            // reported as a fault of the data.
            p->stopped = true;
            return 0;
        };
        const bool ok = hatanaka_decode_stream(source_read, src, sink, &to, message) > 0;
        // The stage's reason comes first: the decoder saw only a failed read and cannot know the
        // cause.
        if (!ok && !to.stopped) *error = !src->error.empty() ? src->error : message;
        return ok;
    }
    std::vector<char> buf(CHUNK);
    long got;
    while ((got = src->read(buf.data(), buf.size())) > 0) {
        if (!write(buf.data(), static_cast<size_t>(got), user)) return false;
        // Leaves `error` empty, which the callers report as the run ending.
        if (engine_reading_stopped()) return false;
    }
    if (got < 0) *error = src->error;
    return got == 0;
}

}  // namespace

// ------------------------------------------------------------ uncompress

int vav_uncompress(const char* file, char* uncompressed) {
    return vav_uncompress_checked(file, uncompressed, nullptr, nullptr);
}

// Returns 1 with the path of the copy in `uncompressed`, 0 when the name asks for no unpacking,
// and -1 on failure, with the path left empty in both latter cases. `uncompressed` needs room for
// MAX_PATH_LEN bytes. The copy stays until the caller hands its path to vav_uncompress_cleanup.
int vav_uncompress_checked(const char* file, char* uncompressed, const uncompress_check_t* check, char* reason) {
    trace_log(3, "vav_uncompress: file=%s\n", file ? file : "");
    if (uncompressed) uncompressed[0] = '\0';
    if (reason) reason[0] = '\0';
    if (!file || !uncompressed) return -1;
    if (std::strlen(file) > MAX_TEXT) {
        trace_log(2, "vav_uncompress: path longer than %d bytes: %.64s...\n", static_cast<int>(MAX_TEXT), file);
        return -1;
    }
    chain_plan plan;
    if (!plan_chain(file, &plan)) return 0;

    vav_uncompress_sweep_once();
    const input_note_file about(file);
    std::string dir;
    // Every failure from here on leaves through this function. It holds `dir` by reference, so it
    // removes the private folder once there is one and nothing before that.
    auto fail = [&](const std::string& what) {
        trace_log(2, "vav_uncompress: %s: %s\n", file, what.c_str());
        if (reason) std::snprintf(reason, UNCOMPRESS_REASON_LEN, "%s", what.c_str());
        // A run that is ending stops its reads: no fault of the file.
        if (!engine_reading_stopped()) input_note(INPUT_NOTE_REFUSED, "not unpacked: %s", what.c_str());
        remove_tree(dir);
        return -1;
    };
    // Happens for names that consist of extensions alone, such as ".gz" or ".tar.gz".
    if (plan.name.empty()) return fail("no name left for the uncompressed file");
    if ((dir = make_private_dir()).empty())
        return fail(std::string("cannot create a temporary directory: ") + std::strerror(errno));
    const std::string path = dir + "/" + plan.name;
    if (path.size() > MAX_TEXT) return fail("uncompressed path too long");

    uint64_t compressed = 0;
    std::unique_ptr<source> src = open_chain(file, plan, &compressed);
    if (!src->error.empty()) return fail(src->error);

    copy_sink sink(path, dir, check, limit_for(compressed));
    if (!sink.open()) return fail(sink.error);
    std::string error;
    const text_writer to_sink = [](const char* data, size_t size, void* user) {
        return static_cast<copy_sink*>(user)->write(data, size);
    };
    bool ok = pump(src.get(), plan.compact, to_sink, &sink, &error);
    // When the sink refuses a piece, pump() returns false without a reason; the reason is in the
    // sink.
    if (!sink.error.empty()) error = sink.error;
    // The stop may arrive after the last piece; the copy is given up then too, although it is
    // whole.
    if (ok && engine_reading_stopped()) {
        ok = false;
        error = "stopped: the run is ending";
    }
    // finish() runs only after a complete transfer, so a head check on a short text is not made on
    // one that was cut off.
    if (!ok || !sink.finish()) {
        if (error.empty()) error = sink.error.empty() ? "stopped: the run is ending" : sink.error;
        src.reset();  // a program still running is stopped before its folder goes
        return fail(error);
    }
    std::memcpy(uncompressed, path.c_str(), path.size() + 1);
    trace_log(3, "vav_uncompress: stat=%d\n", 1);
    return 1;
}

// Runs the same chain, but into memory and only until head_size bytes are there; no folder or file
// is made. Returns 1 with the head, which is shorter when the whole text is, 0 when the name asks
// for no unpacking, and -1 on failure with the head emptied.
int vav_uncompress_head(const char* file, size_t head_size, std::string* head, char* reason) {
    trace_log(3, "vav_uncompress_head: file=%s\n", file ? file : "");
    if (reason) reason[0] = '\0';
    if (!file || !head) return -1;
    chain_plan plan;
    if (!plan_chain(file, &plan)) return 0;
    auto fail = [&](const std::string& what) {
        trace_log(2, "vav_uncompress_head: %s: %s\n", file, what.c_str());
        if (reason) std::snprintf(reason, UNCOMPRESS_REASON_LEN, "%s", what.c_str());
        head->clear();
        return -1;
    };
    if (std::strlen(file) > MAX_TEXT) return fail("path too long");
    uint64_t compressed = 0;
    std::unique_ptr<source> src = open_chain(file, plan, &compressed);
    if (!src->error.empty()) return fail(src->error);
    struct memory {
        std::string* text;
        size_t want;
    } to = {head, head_size};
    head->clear();
    const text_writer to_memory = [](const char* data, size_t size, void* user) {
        memory* m = static_cast<memory*>(user);
        // The last piece is cut to what is still missing; the false returned once the head is full
        // then stops the chain.
        m->text->append(data, std::min(size, m->want - m->text->size()));
        return m->text->size() < m->want;
    };
    std::string error;
    // pump() returns false both for a failure and for a full head, so the length tells them apart.
    // A chain that ends early without an error is accepted with its short text.
    if (head_size > 0 && !pump(src.get(), plan.compact, to_memory, &to, &error) && head->size() < head_size)
        return fail(error.empty() ? "stopped: the run is ending" : error);
    return 1;
}

void vav_uncompress_cleanup(const char* uncompressed) {
    if (!uncompressed || !*uncompressed || std::strlen(uncompressed) > MAX_TEXT) return;
    const char* slash = std::strrchr(uncompressed, '/');
    if (!slash) return;
    const std::string dir(uncompressed, slash - uncompressed);
    // Only a folder with the private prefix, a real directory and not a link, owned by this user,
    // is removed with all it holds. The path of an ordinary input file, passed here by mistake, is
    // therefore left alone.
    if (std::strncmp(base_name(dir.c_str()), PRIVATE_PREFIX, std::strlen(PRIVATE_PREFIX)) != 0) return;
    struct stat st;
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return;
    remove_tree(dir);
}

// Zero brings back the default; copies started later use the new value.
void vav_uncompress_set_limit(uint64_t bytes) { g_cap = bytes ? bytes : UNCOMPRESS_MAX_BYTES; }

// ------------------------------------------------------------------ sweep

int vav_uncompress_sweep(void) {
    const std::string base = temp_base();
    DIR* d = ::opendir(base.c_str());
    if (!d) return 0;
    int removed = 0;
    const pid_t self = ::getpid();
    while (dirent* e = ::readdir(d)) {
        pid_t pid;
        unsigned long long start;
        if (!parse_private_name(e->d_name, &pid, &start)) continue;
        // Folders of this process may hold copies still in use.
        if (pid == self && start == own_start()) continue;
        const std::string dir = base + "/" + e->d_name;
        struct stat st;
        if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
        // Another running process may still be reading its copies, so its folders stay until it
        // has ended.
        if (!owner_gone(pid, start)) continue;
        remove_tree(dir);
        trace_log(3, "vav_uncompress_sweep: removed %s, left by process %d\n", dir.c_str(), static_cast<int>(pid));
        removed++;
    }
    ::closedir(d);
    return removed;
}

void vav_uncompress_sweep_once(void) {
    // Once per process id, so that a forked child, a process of its own,
    // sweeps as well.
    static std::atomic<pid_t> swept_by{0};
    const pid_t self = ::getpid();
    pid_t before = swept_by.load();
    // When several threads arrive together, the exchange succeeds for one of them, which sweeps;
    // the others go on without waiting for it.
    if (before != self && swept_by.compare_exchange_strong(before, self)) vav_uncompress_sweep();
}
