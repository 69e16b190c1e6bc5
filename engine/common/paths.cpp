// Paths: keyword replacement, wildcard expansion, UTF-8 file primitives,
// directories, external commands and stream-path parsing (decompression is
// in decompress.cpp).
#include "common/paths.h"

#include <fcntl.h>
#include <glob.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/trace.h"

// Expands path templates and wildcards, opens input files with checks, converts between UTF-8 and
// UTF-16, runs child programs without a shell, and splits stream paths into type, path and format.
// Callers own the output buffers. Paths, expansions and command lines are held to one shared
// length limit, tested before text goes into a fixed buffer. A command line flows from the
// splitter to the spawner, which connects the child's streams, drains its error output and then
// waits for it. A span of times is turned into file names by calling the single-time expansion
// once per step.
extern char** environ;

namespace {

// One less than the buffer size, which leaves room for the terminating zero.
constexpr size_t MAX_TEXT = MAX_PATH_LEN - 1;  // longest path, expansion or command

bool too_long(const char* text) { return std::strlen(text) > MAX_TEXT; }

// Copies the terminator as well (size + 1 bytes) and does no check of its own: the caller must
// already know that the text fits in `out`.
void copy_text(char* out, const std::string& text) {
    std::memcpy(out, text.c_str(), text.size() + 1);
}

// ---------------------------------------------------------------- keywords

const char* const TIME_KEYWORDS[] = {"%ha", "%hb", "%hc", "%Y", "%y", "%m", "%d", "%h",
                                     "%M",  "%S",  "%n",  "%W", "%D", "%H", "%t"};

// ------------------------------------------------------------------ files

// Base name of a path: the text after the last '/'.
const char* base_name(const char* path) {
    // A path ending in '/' gives an empty base name, not null.
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Extension of the last path component, from its last '.'; null without one.
const char* extension_of(const char* path) { return std::strrchr(base_name(path), '.'); }

// Moves a descriptor above the standard ones so that a dup2 onto 0, 1 or 2
// in the child always takes effect; keeps close-on-exec.
int high_fd(int fd) {
    // Negative values pass straight through, so a failed open can be wrapped directly and still
    // tested with < 0.
    if (fd < 0 || fd > 2) return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    // This is -1 when the duplication failed; the low descriptor is closed in either case, so the
    // caller owns only the returned one.
    return moved;
}

// The environment of a child: ours, with the entries of `set` ("NAME=value")
// in place of those of the same name.
std::vector<std::string> child_environment(const char* const* set) {
    // Our own entries come first, minus the overridden names, then the whole of `set`. A null
    // `set` gives a plain copy of our environment.
    std::vector<std::string> env;
    // An entry without '=' counts as a name in full, because find then returns npos and substr
    // takes everything.
    auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> names;
    for (const char* const* e = set; e && *e; e++) names.push_back(name_of(*e));
    for (char** e = environ; e && *e; e++) {
        const std::string entry(*e);
        if (std::find(names.begin(), names.end(), name_of(entry)) == names.end()) env.push_back(entry);
    }
    for (const char* const* e = set; e && *e; e++) env.emplace_back(*e);
    return env;
}

}  // namespace

// The work runs in a fixed order: build argv and envp, open the files and the pipe, spawn, close
// the child's ends here, drain the pipe, then wait. Each failure before the child starts closes
// what was opened and returns -1.
int spawn_program(const std::vector<std::string>& args, const spawn_io& io) {
    if (args.empty() || args[0].empty()) return -1;
    // A stderr file takes precedence: with both set, nothing is captured and stderr_text receives
    // only failure reasons.
    std::string* err = io.stderr_path ? nullptr : io.stderr_text;
    std::vector<char*> argv;
    // The pointers refer to the strings in `args`, so these must stay unchanged until the spawn
    // call has returned.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env_text;
    std::vector<char*> envp;
    if (io.env) {
        env_text = child_environment(io.env);
        // Pointers are taken only after env_text is complete, since growing the vector could move
        // its strings.
        for (std::string& e : env_text) envp.push_back(&e[0]);
        envp.push_back(nullptr);
    }

    // -1 marks a descriptor that is not open; close_all and the dup2 steps below rely on it.
    int in_fd = -1, out_fd = -1, err_fd = -1, pipe_fd[2] = {-1, -1};
    auto close_all = [&] {
        for (int fd : {in_fd, out_fd, err_fd, pipe_fd[0], pipe_fd[1]})
            if (fd >= 0) ::close(fd);
    };
    // The message is built before close_all runs, because closing could overwrite errno.
    auto fail = [&](const std::string& what, const char* path) {
        if (io.stderr_text) *io.stderr_text = what + (path ? std::string(" ") + path : "") + ": " + std::strerror(errno);
        close_all();
        return -1;
    };
    if (io.stdin_path && (in_fd = high_fd(::open(io.stdin_path, O_RDONLY | O_CLOEXEC))) < 0)
        return fail("cannot open", io.stdin_path);
    // O_EXCL makes an existing output file an error, so earlier results are not overwritten.
    if (io.stdout_path &&
        (out_fd = high_fd(::open(io.stdout_path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644))) < 0)
        return fail("cannot create", io.stdout_path);
    if (io.stderr_path &&
        (err_fd = high_fd(::open(io.stderr_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600))) < 0)
        return fail("cannot create", io.stderr_path);
    // Both pipe ends are close-on-exec; the child keeps only the copy that dup2 puts on descriptor
    // 2.
    if (err && ::pipe2(pipe_fd, O_CLOEXEC) != 0) return fail("pipe", nullptr);
    if (err) pipe_fd[1] = high_fd(pipe_fd[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in_fd >= 0) posix_spawn_file_actions_adddup2(&actions, in_fd, 0);
    if (out_fd >= 0) posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    if (err_fd >= 0) posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
    if (pipe_fd[1] >= 0) posix_spawn_file_actions_adddup2(&actions, pipe_fd[1], 2);
    pid_t pid;
    // posix_spawnp reports failure through its return value, not errno, which is why the message
    // below uses rc.
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(),
                                io.env ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    // Our copy of the pipe's write end must go before the read loop: while it is open, read would
    // never see the end of the data. Setting each to -1 keeps close_all from closing it twice.
    for (int* fd : {&in_fd, &out_fd, &err_fd, &pipe_fd[1]}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
    if (rc != 0) {
        if (io.stderr_text) *io.stderr_text = "cannot start " + args[0] + ": " + std::strerror(rc);
        close_all();
        return -1;
    }
    if (pipe_fd[0] >= 0) {  // drain the error output so the child never blocks on it
        char buf[4096];
        ssize_t got;
        while ((got = ::read(pipe_fd[0], buf, sizeof(buf))) != 0) {
            if (got < 0) {
                if (errno == EINTR) continue;
                break;
            }
            // Reading goes on after the text has reached 512 bytes, but the surplus is dropped.
            // Text already in the string on entry counts towards the 512.
            if (err->size() < 512) err->append(buf, std::min<size_t>(got, 512 - err->size()));
        }
    }
    close_all();
    int status;
    // A signal handled during the wait is no reason to give up, as the child would be left
    // unreaped.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    // Without a normal exit there is no exit code. The text is set only if the child wrote nothing
    // itself, so its own message is kept.
    if (!WIFEXITED(status)) {
        if (io.stderr_text && io.stderr_text->empty()) *io.stderr_text = args[0] + " ended by a signal";
        return -1;
    }
    return WEXITSTATUS(status);
}

// Walks the line once, gathering pieces into `word` until an unquoted blank ends it. For example,
// a'b c'"d\"e" gives the single argument ab cd"e. On an unbalanced quote, words finished earlier
// stay in `args`.
bool split_command(const char* cmd, std::vector<std::string>* args) {
    std::string word;
    // Kept apart from word.empty() so that '' or "" still yields an empty argument.
    bool in_word = false;
    for (const char* p = cmd; *p; p++) {
        const char c = *p;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (in_word) args->push_back(word);
            word.clear();
            in_word = false;
        } else if (c == '\'') {
            const char* q = std::strchr(p + 1, '\'');
            if (!q) return false;
            word.append(p + 1, q - p - 1);
            // Leaves p on the closing quote; the loop's own increment then steps past it.
            p = q;
            in_word = true;
        } else if (c == '"') {
            for (p++;; p++) {
                if (!*p) return false;
                if (*p == '"') break;
                // The backslash is dropped only before a quote or another backslash; elsewhere
                // inside the quotes it is ordinary text, so "a\n" keeps both characters.
                if (*p == '\\' && (p[1] == '"' || p[1] == '\\')) p++;
                word.push_back(*p);
            }
            in_word = true;
        } else {
            word.push_back(c);
            in_word = true;
        }
    }
    // The last word has no blank after it to end it.
    if (in_word) args->push_back(word);
    return true;
}

namespace {

// ------------------------------------------------------------------ streams

struct format_entry {
    const char* suffix;
    int code;
};

// Compared in full and case-sensitively, including the '#'. The codes are the same numbering as in
// the extension table below.
const format_entry FORMAT_SUFFIXES[] = {
    {"#rtcm2", 1},  {"#rtcm3", 2},  {"#nov", 3},    {"#oem3", 4},     {"#ubx", 5},
    {"#ss2", 6},    {"#hemis", 7},  {"#stq", 8},    {"#gw10", 9},     {"#javad", 10},
    {"#nvs", 11},   {"#binex", 12}, {"#rt17", 13},  {"#sbf", 14},     {"#cmr", 15},
    {"#tersus", 16}, {"#furuno", 17}, {"#rinex", 18}, {"#sp3", 19},   {"#rinexclk", 20},
    {"#sbas", 21},  {"#nmea", 22},
};

// Case matters here too: only the spellings listed match, so ".ubx" and ".UBX" each need an entry.
const format_entry FORMAT_EXTENSIONS[] = {
    {".rtcm2", 1}, {".RTCM2", 1}, {".rtcm3", 2}, {".RTCM3", 2}, {".gps", 3},   {".ubx", 5},
    {".UBX", 5},   {".log", 6},   {".bin", 7},   {".stq", 8},   {".jps", 10},  {".bnx", 12},
    {".binex", 12}, {".rt17", 13}, {".sbf", 14},  {".cmr", 15},  {".trs", 16},  {".obs", 18},
};

struct stream_type_entry {
    const char* prefix;
    int type;
};

// Matched by prefix, first hit wins, so longer names must precede shorter ones: with "ntrip"
// placed first, "ntrips" and "ntripc_s" would be taken for type 7.
const stream_type_entry STREAM_TYPES[] = {
    {"serial", 1},    {"tcpsvr", 3}, {"tcpcli", 4}, {"ntripc_s", 10},
    {"ntripc_c", 11}, {"ntrips", 6}, {"ntrip", 7},  {"file", 2},
};

}  // namespace

// ------------------------------------------------------------------ keywords

int replace_keyword(char* path, const char* keyword, const char* text) {
    if (!path || !*path || !keyword || !*keyword) return 0;
    const size_t klen = std::strlen(keyword);
    std::string result;
    const char* p = path;
    bool found = false;
    while (const char* q = std::strstr(p, keyword)) {
        result.append(p, q - p);
        result += text ? text : "";
        p = q + klen;
        found = true;
        if (!*p) break;
    }
    if (!found) return 0;
    result += p;
    if (result.size() > MAX_TEXT) return -1;
    copy_text(path, result);
    return 1;
}

// Station names go in first, then the time keywords one by one on the same buffer. `out` must not
// be the buffer of `path`, since it is emptied before `path` is read.
int expand_path_keywords(const char* path, char* out, gnsstime_t t, const char* rover,
                         const char* base) {
    if (!out) return -1;
    out[0] = '\0';
    if (!path) return -1;
    if (too_long(path)) {
        trace_log(2, "expand_path_keywords: path too long: %.64s...\n", path);
        return -1;
    }
    std::strcpy(out, path);
    if (!std::strchr(path, '%')) return 0;

    int stat = 0;
    // Returns false only on overflow; `stat` turns 1 at the first replacement and stays so.
    auto replace = [&](const char* key, const char* text) {
        const int r = replace_keyword(out, key, text);
        if (r < 0) return false;
        stat |= r;
        return true;
    };
    bool ok = true;
    if (rover && *rover) ok = replace("%r", rover);
    if (ok && base && *base) ok = replace("%b", base);
    // An unset time is acceptable as long as no time keyword is left after the station names have
    // been put in.
    if (ok && t.time == 0) {
        for (const char* key : TIME_KEYWORDS)
            if (std::strstr(out, key)) return -1;
        return stat;
    }
    if (ok) {
        const calendar_t c = gnsstime_to_calendar(t);
        const int hour = static_cast<int>(c.hour), minute = static_cast<int>(c.minute);
        int week;
        const double tow = gnsstime_to_gpsweek(t, &week);
        const int doy = static_cast<int>(std::floor(gnsstime_day_of_year(t)));
        // Entry i belongs to TIME_KEYWORDS[i], so the two must change together. That order also
        // puts "%ha", "%hb" and "%hc" before "%h", which would otherwise consume their first two
        // characters and leave a stray letter.
        char text[15][32];
        // Integer division rounds the hour down to the start of its 3, 6 or 12 hour block: hour 17
        // gives 15, 12 and 12.
        std::snprintf(text[0], 32, "%02d", hour / 3 * 3);
        std::snprintf(text[1], 32, "%02d", hour / 6 * 6);
        std::snprintf(text[2], 32, "%02d", hour / 12 * 12);
        std::snprintf(text[3], 32, "%04.0f", c.year);
        std::snprintf(text[4], 32, "%02.0f", std::fmod(c.year, 100.0));
        std::snprintf(text[5], 32, "%02.0f", c.month);
        std::snprintf(text[6], 32, "%02.0f", c.day);
        std::snprintf(text[7], 32, "%02.0f", c.hour);
        std::snprintf(text[8], 32, "%02.0f", c.minute);
        // Rounding down first keeps 59.7 s from being printed as 60.
        std::snprintf(text[9], 32, "%02.0f", std::floor(c.second));
        std::snprintf(text[10], 32, "%03d", doy);
        std::snprintf(text[11], 32, "%04d", week);
        // Day of the week counted from the start of the GPS week: a time of week of 302400 s gives
        // 3.5, so day 3.
        std::snprintf(text[12], 32, "%d", static_cast<int>(std::floor(tow / 86400.0)));
        // Hours 0 to 23 become the letters a to x; hour 17 is r.
        std::snprintf(text[13], 32, "%c", 'a' + hour);
        std::snprintf(text[14], 32, "%02d", minute / 15 * 15);
        for (int i = 0; i < 15 && ok; i++) ok = replace(TIME_KEYWORDS[i], text[i]);
    }
    if (!ok) {
        trace_log(2, "expand_path_keywords: expansion longer than %d bytes: %s\n",
                  static_cast<int>(MAX_TEXT), path);
        out[0] = '\0';
        return -1;
    }
    return stat;
}

// Steps from `ts` to `te`, expands the path at each step and keeps each name that differs from the
// one before. Every out[i] must point to a buffer of MAX_PATH_LEN. Returns the number of names, 0
// for an unset time or a reversed span.
int reppaths(const char* path, char* out[], int nmax, gnsstime_t ts, gnsstime_t te,
             const char* rover, const char* base) {
    trace_log(3, "reppaths: path =%s nmax=%d rov=%s base=%s\n", path ? path : "", nmax,
              rover ? rover : "", base ? base : "");
    if (!path || !out || nmax <= 0 || ts.time == 0 || te.time == 0 || gnsstime_diff(ts, te) > 0)
        return 0;
    // The step follows the finest keyword present: a quarter hour for seconds, minutes or "%t", an
    // hour for hour keywords ("%ha" and its kin contain "%h"), otherwise a day.
    double step = 86400.0;
    if (std::strstr(path, "%S") || std::strstr(path, "%M") || std::strstr(path, "%t")) step = 900.0;
    else if (std::strstr(path, "%h") || std::strstr(path, "%H")) step = 3600.0;

    int week;
    const double tow = gnsstime_to_gpsweek(ts, &week);
    // Rounds the start down to a whole step, so the file covering `ts` is included even if it
    // began earlier: at 100000 s of the week, a 900 s step starts at 99900.
    gnsstime_t t = gnsstime_from_gpsweek(week, std::floor(tow / step) * step);
    int n = 0;
    char expanded[MAX_PATH_LEN];
    for (; gnsstime_diff(t, te) <= 0 && n < nmax; t = gnsstime_add(t, step)) {
        if (expand_path_keywords(path, expanded, t, rover, base) < 0) break;
        // Coarse keywords repeat over several steps; "%ha" gives the same name for three hourly
        // steps. Only neighbours are compared, which suffices for names that repeat in a row.
        if (n > 0 && std::strcmp(expanded, out[n - 1]) == 0) continue;
        std::strcpy(out[n++], expanded);
        trace_log(3, "reppaths: rpath=%s\n", expanded);
    }
    return n;
}

// Gathers the matches from glob, filters and sorts them, then copies at most nmax into the
// caller's buffers. The result can be 0 even when glob matched, if every match was a directory or
// too long.
int expath(const char* path, char* out[], int nmax) {
    trace_log(3, "expath  : path=%s nmax=%d\n", path ? path : "", nmax);
    if (!path || !out || nmax <= 0) return 0;
    if (too_long(path)) {
        trace_log(2, "expath  : path too long: %.64s...\n", path);
        return 0;
    }
    glob_t g = {};
    // Sorting is left to std::sort below, which orders by byte value whatever the locale.
    const int rc = ::glob(path, GLOB_NOSORT, nullptr, &g);
    if (rc == GLOB_NOSPACE) {
        ::globfree(&g);
        trace_log(2, "expath  : out of memory: %s\n", path);
        return 0;
    }
    if (rc != 0) {  // nothing matched (or the folder cannot be read)
        ::globfree(&g);
        std::strcpy(out[0], path);
        return 1;
    }
    std::vector<std::string> names;
    for (size_t i = 0; i < g.gl_pathc; i++) {
        const char* name = g.gl_pathv[i];
        struct stat st;
        // stat follows links, so a link to a directory is skipped too, while a name whose stat
        // fails is kept.
        if (::stat(name, &st) == 0 && S_ISDIR(st.st_mode)) continue;
        if (too_long(name)) {
            trace_log(2, "expath  : name too long, skipped: %.64s...\n", name);
            continue;
        }
        names.emplace_back(name);
    }
    ::globfree(&g);
    // Sorted before the cut to nmax, so the names kept are the first ones in order.
    std::sort(names.begin(), names.end());
    const int n = static_cast<int>(std::min<size_t>(names.size(), static_cast<size_t>(nmax)));
    for (int i = 0; i < n; i++) {
        copy_text(out[i], names[i]);
        trace_log(3, "expath  : file=%s\n", out[i]);
    }
    return n;
}

// ------------------------------------------------------------ file primitives

FILE* fopen_utf8(const char* path, const char* mode) {
    if (!path || !mode) return nullptr;
    if (too_long(path)) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    // Close-on-exec, so that programs started by the engine do not inherit it.
    char m[16];
    const size_t len = std::strlen(mode);
    // Nine characters plus the added 'e' and the terminator fit well within m.
    if (len > 9) {
        errno = EINVAL;
        return nullptr;
    }
    std::memcpy(m, mode, len + 1);
    if (!std::strchr(m, 'e')) std::strcat(m, "e");
    return std::fopen(path, m);
}

// Checks the opened descriptor rather than the path, so the answer holds for the very file that
// will be read. The caller owns the descriptor returned.
int open_input(const char* path, uint64_t* size) {
    if (size) *size = 0;
    if (!path) {
        errno = EINVAL;
        return -1;
    }
    if (too_long(path)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    int fd;
    do {
        // O_NONBLOCK lets the open of a FIFO return without waiting for a writer, and O_NOCTTY
        // keeps a terminal from becoming the controlling one.
        fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat st = {};
    if (::fstat(fd, &st) != 0) {
        // Saved because close may change errno.
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    // Reads of a regular file wait for the disk, as they should.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (size) *size = static_cast<uint64_t>(st.st_size);
    return fd;
}

namespace {

// A stream over a descriptor that ends at the size the file had when it was
// opened.
struct bounded_file {
    int fd;
    uint64_t size;
    uint64_t pos;
};

ssize_t bounded_read(void* cookie, char* buf, size_t n) {
    bounded_file* f = static_cast<bounded_file*>(cookie);
    if (f->pos >= f->size) return 0;
    // Cuts the request to what is left: at position 900 of 1000, a request for 4096 bytes reads
    // 100.
    if (n > f->size - f->pos) n = static_cast<size_t>(f->size - f->pos);
    for (;;) {
        const ssize_t got = ::read(f->fd, buf, n);
        if (got >= 0) {
            f->pos += static_cast<uint64_t>(got);
            return got;
        }
        if (errno != EINTR) return -1;
    }
}

// Offsets from the end count from the recorded size, not the current one. Seeking beyond the size
// is allowed, and the next read then reports the end.
int bounded_seek(void* cookie, off64_t* offset, int whence) {
    bounded_file* f = static_cast<bounded_file*>(cookie);
    const int64_t base = whence == SEEK_SET   ? 0
                         : whence == SEEK_CUR ? static_cast<int64_t>(f->pos)
                         : whence == SEEK_END ? static_cast<int64_t>(f->size)
                                              : -1;
    if (base < 0) {
        errno = EINVAL;
        return -1;
    }
    const int64_t to = base + *offset;
    if (to < 0) {
        errno = EINVAL;
        return -1;
    }
    if (::lseek(f->fd, static_cast<off_t>(to), SEEK_SET) < 0) return -1;
    // Updated only after lseek succeeded, so a failed seek leaves pos and the descriptor in step.
    f->pos = static_cast<uint64_t>(to);
    *offset = to;
    return 0;
}

int bounded_close(void* cookie) {
    bounded_file* f = static_cast<bounded_file*>(cookie);
    const int rc = ::close(f->fd);
    delete f;
    return rc;
}

}  // namespace

// Wraps the descriptor from open_input in a stdio stream without a write function. Once
// fopencookie succeeds the stream owns both the cookie and the descriptor, and fclose releases
// them through bounded_close.
FILE* fopen_input(const char* path, size_t buffer) {
    uint64_t size = 0;
    const int fd = open_input(path, &size);
    if (fd < 0) return nullptr;
    bounded_file* f = new (std::nothrow) bounded_file{fd, size, 0};
    if (!f) {
        ::close(fd);
        errno = ENOMEM;
        return nullptr;
    }
    const cookie_io_functions_t io = {bounded_read, nullptr, bounded_seek, bounded_close};
    FILE* fp = ::fopencookie(f, "r", io);
    // With no stream, bounded_close will not run, so both are released by hand.
    if (!fp) {
        const int error = errno;
        ::close(fd);
        delete f;
        errno = error;
        return nullptr;
    }
    std::setvbuf(fp, nullptr, _IOFBF, buffer);
    return fp;
}

void remove_utf8(const char* path) {
    if (path && !too_long(path)) ::unlink(path);
}

// Returns the units written including the terminator, so an empty text gives 1, and 0 means
// failure with `out` left empty. Nothing partial is written: malformed input or a short buffer
// fails as a whole.
int utf8_to_wide(const char* text, char16_t* out, int size) {
    if (!out || size <= 0) return 0;
    out[0] = u'\0';
    if (!text) return 0;
    std::u16string units;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        uint32_t cp;
        int extra;
        if (p[0] < 0x80) cp = p[0], extra = 0;
        else if ((p[0] & 0xE0) == 0xC0) cp = p[0] & 0x1F, extra = 1;
        else if ((p[0] & 0xF0) == 0xE0) cp = p[0] & 0x0F, extra = 2;
        else if ((p[0] & 0xF8) == 0xF0) cp = p[0] & 0x07, extra = 3;
        else return 0;
        for (int i = 1; i <= extra; i++) {
            // The terminating zero fails this test as well, so a sequence cut off at the end of
            // the text is never read past.
            if ((p[i] & 0xC0) != 0x80) return 0;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        static const uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        // Rejects overlong forms (C0 80 decodes to 0, below 0x80), values above the Unicode range,
        // and surrogates, which UTF-8 may not carry.
        if (cp < least[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
        if (cp >= 0x10000) {
            // Splits the value into two 10-bit halves: U+1F600 less 0x10000 is 0xF600, giving D83D
            // and DE00.
            units.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(cp));
        }
        p += extra + 1;
    }
    if (units.size() + 1 > static_cast<size_t>(size)) return 0;
    std::copy(units.begin(), units.end(), out);
    out[units.size()] = u'\0';
    return static_cast<int>(units.size() + 1);
}

// The reverse of utf8_to_wide with the same return convention; `size` counts bytes including the
// terminator.
int wide_to_utf8(const char16_t* text, char* out, int size) {
    if (!out || size <= 0) return 0;
    out[0] = '\0';
    if (!text) return 0;
    std::string bytes;
    for (const char16_t* p = text; *p; p++) {
        uint32_t cp = *p;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            // A high surrogate needs a low one right after it; the terminator fails this test too,
            // so the text's end is not overrun.
            if (p[1] < 0xDC00 || p[1] > 0xDFFF) return 0;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (p[1] - 0xDC00);
            p++;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return 0;
        }
        if (cp < 0x80) {
            bytes.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            bytes.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            bytes.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            // Three bytes carry 4, 6 and 6 bits: U+20AC becomes E2 82 AC.
            bytes.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            bytes.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            bytes.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            bytes.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    if (bytes.size() + 1 > static_cast<size_t>(size)) return 0;
    copy_text(out, bytes);
    return static_cast<int>(bytes.size() + 1);
}

// ------------------------------------------------------- directories, commands

int createdir(const char* path) {
    trace_log_elapsed(3, "createdir: path=%s\n", path ? path : "");
    if (!path || too_long(path)) return -1;
    const char* slash = std::strrchr(path, '/');
    // A slash at the very start means the parent is the root, which needs no creating.
    if (!slash || slash == path) return -1;
    const std::string dir(path, slash - path);
    return ::mkdir(dir.c_str(), 0777) == 0 ? 0 : -1;
}

int execcmd(const char* command) {
    trace_log(3, "execcmd: cmd=%s\n", command ? command : "");
    if (!command) return -1;
    if (too_long(command)) {
        trace_log(2, "execcmd: command longer than %d bytes refused\n", static_cast<int>(MAX_TEXT));
        return -1;
    }
    std::vector<std::string> args;
    if (!split_command(command, &args)) {
        trace_log(2, "execcmd: unbalanced quote: %s\n", command);
        return -1;
    }
    if (args.empty()) return -1;
    // A default spawn_io leaves the child with our own streams and environment.
    const int rc = spawn_program(args, spawn_io{});
    if (rc < 0) trace_log(2, "execcmd: cannot run %s\n", args[0].c_str());
    return rc;
}

// ---------------------------------------------------------- stream paths

int format_from_suffix(const char* suffix) {
    if (!suffix) return 0;
    for (const format_entry& e : FORMAT_SUFFIXES)
        if (std::strcmp(suffix, e.suffix) == 0) return e.code;
    return 0;
}

int format_from_extension(const char* extension) {
    if (!extension) return 0;
    for (const format_entry& e : FORMAT_EXTENSIONS)
        if (std::strcmp(extension, e.suffix) == 0) return e.code;
    // Catches names with a two-character year before the letter, such as ".23o", by length and
    // last letter alone.
    if (std::strlen(extension) == 4 && (extension[3] == 'o' || extension[3] == 'O')) return 18;
    return 0;
}

// Writes the name without its format suffix to `out` and returns the format code, 0 if unknown. A
// recognised '#' suffix outranks the extension: "a.ubx#rtcm3" gives "a.ubx" and 2. An unrecognised
// one stays part of the name, and the extension decides. `out` needs MAX_PATH_LEN bytes.
int split_format_suffix(const char* name, char* out) {
    if (out) out[0] = '\0';
    if (!name || !out || too_long(name)) return 0;
    if (const char* hash = std::strrchr(name, '#')) {
        const int code = format_from_suffix(hash);
        if (code) {
            std::memcpy(out, name, hash - name);
            out[hash - name] = '\0';
            return code;
        }
    }
    std::strcpy(out, name);
    return format_from_extension(extension_of(name));
}

int parse_stream_path(const char* name, int* type, char* path, int* format) {
    if (!name || !type || !path || !format) return 0;
    path[0] = '\0';
    char stripped[MAX_PATH_LEN];
    if (std::strlen(name) > 255) {
        trace_log(2, "parse_stream_path: input name longer than 255 bytes: %.64s...\n", name);
        return 0;
    }
    *format = split_format_suffix(name, stripped);
    const char* sep = std::strstr(stripped, "://");
    // Without "://" the whole text is a file path, type 2.
    if (!sep) {
        std::strcpy(path, stripped);
        *type = 2;
        return 1;
    }
    for (const stream_type_entry& e : STREAM_TYPES) {
        if (std::strncmp(name, e.prefix, std::strlen(e.prefix)) == 0) {
            *type = e.type;
            std::strcpy(path, sep + 3);
            return 1;
        }
    }
    trace_log(2, "unsupported input type for file: %s\n", name);
    return 0;
}
