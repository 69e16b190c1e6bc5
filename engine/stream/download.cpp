// FTP (8) and HTTP (9) download streams: one remote file fetched on a grid of
// GPS time into the download directory by the downloader program "wget",
// run by a thread of its own per download, uncompressed when compressed; a
// read hands over the local path of each completed file as one line.
//
// The thread and the stream's reads share the record: the state (and, once
// it is final, the error and the local path) change under the record's lock,
// every other field is fixed while the thread runs. A stream closed during a
// download leaves its record to the thread, which releases it at the end.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/gnsstime.h"
#include "common/decompress.h"
#include "common/paths.h"
#include "common/trace.h"
#include "stream/stream_kinds.h"

namespace {

constexpr int DL_IDLE = 0;
constexpr int DL_RUNNING = 1;
constexpr int DL_DONE = 2;
constexpr int DL_FAILED = 3;

constexpr int PROTO_FTP = 0;

// Errors of our own beside the downloader's exit codes.
constexpr int DLERR_NO_DIRECTORY = 11;
constexpr int DLERR_UNCOMPRESS = 12;
constexpr int DLERR_NO_FILE_NAME = 13;   // the remote path names no file we may write
constexpr int DLERR_CREDENTIALS = 14;    // user or password that cannot be handed over

constexpr int FIRST_DELAY_S = 10;        // the first download after the open
constexpr const char* DOWNLOADER = "wget";
constexpr const char* WGETRC_PREFIX = "vav_wget.";

const char* const COMPRESSED_EXTENSIONS[] = {".z", ".gz", ".zip", ".Z", ".GZ", ".ZIP"};

std::atomic<int> records_alive{0};

}  // namespace

struct download_t {
    int state = DL_IDLE;
    int protocol = 0;                 // 0 FTP, 1 HTTP
    int error = 0;                    // downloader exit code, or one of DLERR_*
    char address[STR_PATH_LEN] = {};  // host[:port]
    char file[STR_PATH_LEN] = {};     // remote path, may hold time keywords
    char user[STR_FIELD_LEN] = {};
    char passwd[STR_FIELD_LEN] = {};
    char local[STR_PATH_LEN] = {};    // the last completed file
    int topts[4] = {0, 3600, 0, 0};   // path time offset, interval, phase, retry interval (s)
    gnsstime_t tnext{};               // next download time, GPS time
    std::mutex lock;                  // guards state, error and local while a thread runs
    bool running = false;             // a download thread is working on the record
    bool orphaned = false;            // the stream was closed: the thread releases the record

    download_t() { records_alive++; }
    ~download_t() { records_alive--; }
};

namespace {

gnsstime_t gps_now() { return gnsstime_utc_to_gps(gnsstime_now()); }

const char* scheme(const download_t* d) { return d->protocol == PROTO_FTP ? "ftp" : "http"; }

void copy_bounded(char* out, size_t size, const char* begin, size_t n) {
    if (n > size - 1) n = size - 1;
    std::memcpy(out, begin, n);
    out[n] = '\0';
}

// "[user[:password]@]address[/remote path][::T=offset,interval,phase,retry]"
void decode_download_path(const char* path, download_t* d) {
    const std::string text(path ? path : "");
    const size_t at = text.rfind('@');
    const size_t body = at == std::string::npos ? 0 : at + 1;
    size_t stop = text.find("::", body);
    if (stop != std::string::npos) {
        std::sscanf(text.c_str() + stop + 2, "T=%d,%d,%d,%d", &d->topts[0], &d->topts[1], &d->topts[2],
                    &d->topts[3]);
    } else {
        stop = text.size();
    }
    if (at != std::string::npos) {
        const size_t colon = text.find(':');
        const size_t user_end = colon != std::string::npos && colon < at ? colon : at;
        copy_bounded(d->user, sizeof(d->user), text.c_str(), user_end);
        if (user_end < at) copy_bounded(d->passwd, sizeof(d->passwd), text.c_str() + user_end + 1, at - user_end - 1);
    }
    const size_t slash = text.find('/', body);
    if (slash != std::string::npos && slash < stop) {
        copy_bounded(d->address, sizeof(d->address), text.c_str() + body, slash - body);
        copy_bounded(d->file, sizeof(d->file), text.c_str() + slash + 1, stop - slash - 1);
    } else {
        copy_bounded(d->address, sizeof(d->address), text.c_str() + body, stop - body);
    }
}

bool regular_file_exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The local file without one of the compressed-file extensions; the file
// itself when it has none.
std::string without_compressed_extension(const std::string& local, bool* compressed) {
    *compressed = false;
    for (const char* ext : COMPRESSED_EXTENSIONS) {
        const size_t n = std::strlen(ext);
        if (local.size() > n && local.compare(local.size() - n, n, ext) == 0) {
            *compressed = true;
            return local.substr(0, local.size() - n);
        }
    }
    return local;
}

bool has_control_character(const char* text) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; p++) {
        if (*p < 0x20 || *p == 0x7f) return true;
    }
    return false;
}

// A private configuration file of the downloader holding the FTP user and
// password (mode 0600 in a new private directory). Removed with its
// directory when the object goes.
class PrivateConfig {
public:
    bool write(const std::string& text) {
        const char* base = std::getenv("TMPDIR");
        std::string templ = std::string(base && *base ? base : "/tmp") + "/" + WGETRC_PREFIX + "XXXXXX";
        if (!::mkdtemp(&templ[0])) return false;
        dir_ = templ;
        path_ = dir_ + "/wgetrc";
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        size_t done = 0;
        while (done < text.size()) {
            const ssize_t r = ::write(fd, text.data() + done, text.size() - done);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            done += static_cast<size_t>(r);
        }
        return ::close(fd) == 0 && done == text.size();
    }
    const std::string& path() const { return path_; }
    ~PrivateConfig() {
        if (!path_.empty()) ::unlink(path_.c_str());
        if (!dir_.empty()) ::rmdir(dir_.c_str());
    }

private:
    std::string dir_, path_;
};

// Moves a file into place; across file systems by a copy next to the target
// that is then renamed over it.
bool move_file(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    if (errno != EXDEV) return false;
    const std::string part = to + ".part";
    FILE* in = fopen_utf8(from.c_str(), "rb");
    FILE* out = in ? fopen_utf8(part.c_str(), "wb") : nullptr;
    bool ok = in && out;
    char buffer[65536];
    size_t got;
    while (ok && (got = std::fread(buffer, 1, sizeof(buffer), in)) > 0) {
        ok = std::fwrite(buffer, 1, got, out) == got;
    }
    if (in && std::ferror(in)) ok = false;
    if (in) std::fclose(in);
    if (out && std::fclose(out) != 0) ok = false;
    if (ok) ok = ::rename(part.c_str(), to.c_str()) == 0;
    if (!ok) ::unlink(part.c_str());
    return ok;
}

// The end of a download: the outcome set last, then the record released
// when its stream has been closed meanwhile.
void finish(download_t* d, int state, int error, const std::string& local) {
    bool release;
    {
        std::lock_guard<std::mutex> lock(d->lock);
        d->error = error;
        if (!local.empty()) strfmt(d->local, sizeof(d->local), "%s", local.c_str());
        d->state = state;
        d->running = false;
        release = d->orphaned;
    }
    if (release) delete d;
}

// Runs the downloader for one file and waits for it: its exit code (-1 when
// it could not be started). Every value is an argument of its own, no shell
// is involved; the FTP user and password go through a private configuration
// file named by WGETRC, which is gone when this returns. `*refused` is set
// (and nothing run) when the credentials cannot be handed over.
int run_downloader(const download_t* d, const std::string& local, const std::string& errfile,
                   const char* remote, bool* refused) {
    const bool ftp = d->protocol == PROTO_FTP;
    std::vector<std::string> args = {DOWNLOADER, "--tries=1", "--timeout=30", "--no-verbose",
                                     "--output-document=" + local};
    if (ftp) {
        args.emplace_back("--no-glob");
        args.emplace_back("--passive-ftp");
    }
    std::vector<std::string> env;
    const std::string proxy = strmod_proxy();
    if (!proxy.empty()) {
        args.emplace_back("--proxy=on");
        env.push_back(std::string(scheme(d)) + "_proxy=http://" + proxy);
    }
    args.push_back(std::string(scheme(d)) + "://" + d->address + "/" + remote);
    PrivateConfig config;
    if (ftp && (d->user[0] || d->passwd[0])) {
        if (has_control_character(d->user) || has_control_character(d->passwd)) {
            trace_log_elapsed(2, "ftpthread: user or password holds a control character\n");
            *refused = true;
            return -1;
        }
        if (!config.write(std::string("ftp_user = ") + d->user + "\nftp_password = " + d->passwd + "\n")) {
            trace_log_elapsed(2, "ftpthread: cannot write the downloader configuration: %s\n",
                              std::strerror(errno));
            *refused = true;
            return -1;
        }
        env.push_back("WGETRC=" + config.path());
    }
    std::vector<const char*> envp;
    for (const std::string& e : env) envp.push_back(e.c_str());
    envp.push_back(nullptr);

    trace_log_elapsed(3, "ftpthread: %s %s\n", DOWNLOADER, args.back().c_str());
    spawn_io io;
    io.stderr_path = errfile.c_str();
    io.env = envp.data();
    std::string reason;
    io.stderr_text = &reason;
    const int code = spawn_program(args, io);
    if (code < 0 && !reason.empty()) trace_log_elapsed(2, "ftpthread: %s\n", reason.c_str());
    return code;
}

void ftpthread(download_t* d) {
    trace_log_elapsed(3, "ftpthread:\n");
    const std::string dir = strmod_download_dir();
    if (dir.empty()) {
        trace_log_elapsed(2, "no local directory\n");
        finish(d, DL_FAILED, DLERR_NO_DIRECTORY, "");
        return;
    }
    // The remote path at the download time; its last component names the
    // local file, which must stay inside the download directory.
    const gnsstime_t t = gnsstime_add(gps_now(), d->topts[0]);
    char remote[MAX_PATH_LEN];
    if (expand_path_keywords(d->file, remote, t, "", "") < 0) {
        trace_log_elapsed(2, "ftpthread: remote path cannot be expanded: %s\n", d->file);
        finish(d, DL_FAILED, DLERR_NO_FILE_NAME, "");
        return;
    }
    const char* slash = std::strrchr(remote, '/');
    const std::string name = slash ? slash + 1 : remote;
    if (name.empty() || name == "." || name == "..") {
        trace_log_elapsed(2, "ftpthread: no file name in remote path: %s\n", remote);
        finish(d, DL_FAILED, DLERR_NO_FILE_NAME, "");
        return;
    }
    const std::string local = dir + "/" + name;
    const std::string errfile = local + ".err";
    if (errfile.size() > MAX_PATH_LEN - 1) {
        trace_log_elapsed(2, "ftpthread: local path too long: %s\n", local.c_str());
        finish(d, DL_FAILED, DLERR_NO_FILE_NAME, "");
        return;
    }
    bool compressed = false;
    const std::string uncompressed = without_compressed_extension(local, &compressed);
    if (regular_file_exists(uncompressed)) {
        trace_log_elapsed(3, "ftpthread: file exists %s\n", uncompressed.c_str());
        finish(d, DL_DONE, 0, uncompressed);
        return;
    }

    // The downloader: every value an argument of its own, no shell; the FTP
    // user and password in a private configuration file named by WGETRC.
    bool refused = false;
    const int code = run_downloader(d, local, errfile, remote, &refused);
    if (refused) {
        finish(d, DL_FAILED, DLERR_CREDENTIALS, "");
        return;
    }
    if (code != 0) {
        ::unlink(local.c_str());
        trace_log_elapsed(2, "ftpthread: %s exit code %d: %s\n", DOWNLOADER, code, local.c_str());
        finish(d, DL_FAILED, code, "");
        return;
    }
    ::unlink(errfile.c_str());

    std::string result = local;
    if (compressed) {
        // Uncompressed into a private directory, then moved beside the
        // download under the name the uncompressor gave it.
        char copy[MAX_PATH_LEN];
        if (vav_uncompress(local.c_str(), copy) != 1) {
            trace_log_elapsed(2, "file uncompact error: %s\n", local.c_str());
            finish(d, DL_FAILED, DLERR_UNCOMPRESS, "");
            return;
        }
        const char* base = std::strrchr(copy, '/');
        const std::string target = dir + "/" + (base ? base + 1 : copy);
        const bool moved = move_file(copy, target);
        vav_uncompress_cleanup(copy);
        if (!moved) {
            trace_log_elapsed(2, "file uncompact error: %s (cannot move into %s: %s)\n", local.c_str(),
                              dir.c_str(), std::strerror(errno));
            finish(d, DL_FAILED, DLERR_UNCOMPRESS, "");
            return;
        }
        ::unlink(local.c_str());
        result = target;
    }
    trace_log_elapsed(3, "ftpthread: complete. local=%s\n", result.c_str());
    finish(d, DL_DONE, 0, result);
}

// ---- stream kind ----

void* openftp(const char* path, int, int protocol, char* msg, bool) {
    trace_log_elapsed(3, "openftp: path=%s type=%d\n", strpath_for_trace(STR_FTP, path).c_str(), protocol);
    auto* d = new (std::nothrow) download_t;
    if (!d) return nullptr;
    d->protocol = protocol;
    decode_download_path(path, d);
    d->tnext = gnsstime_add(gps_now(), FIRST_DELAY_S);
    if (msg) msg[0] = '\0';
    return d;
}

void closeftp(void* port) {
    auto* d = static_cast<download_t*>(port);
    {
        std::lock_guard<std::mutex> lock(d->lock);
        trace_log_elapsed(3, "closeftp: state=%d\n", d->state);
        if (d->running) {
            d->orphaned = true;  // the thread releases it when the downloader has ended
            return;
        }
    }
    delete d;
}

int readftp(void* port, uint8_t* buffer, int n, char* msg) {
    auto* d = static_cast<download_t*>(port);
    trace_log_elapsed(4, "readftp: n=%d\n", n);
    if (gnsstime_diff(gps_now(), d->tnext) < 0.0) return 0;

    std::lock_guard<std::mutex> lock(d->lock);
    switch (d->state) {
    case DL_IDLE:
        d->state = DL_RUNNING;
        d->running = true;
        strmsg(msg, "%s://%s", scheme(d), d->address);
        try {
            std::thread(ftpthread, d).detach();
        } catch (const std::system_error&) {
            trace_log_elapsed(2, "readftp: ftp thread create error\n");
            d->state = DL_FAILED;
            d->running = false;
            strmsg(msg, "ftp thread error");
        }
        return 0;
    case DL_FAILED:
        strmsg(msg, "%s error (%d)", scheme(d), d->error);
        d->tnext = nextdltime(d->topts, 1);
        d->state = DL_IDLE;
        return 0;
    case DL_DONE: {
        const std::string line = std::string(d->local) + "\r\n";
        const int count = n < static_cast<int>(line.size()) ? n : static_cast<int>(line.size());
        const size_t path_part = static_cast<size_t>(count) > 2 ? static_cast<size_t>(count) - 2 : 0;
        // The path cut to fit, the line end kept.
        std::memcpy(buffer, d->local, path_part);
        std::memcpy(buffer + path_part, "\r\n", static_cast<size_t>(count) - path_part);
        d->tnext = nextdltime(d->topts, 0);
        d->state = DL_IDLE;
        if (msg) msg[0] = '\0';
        return count;
    }
    default:
        return 0;
    }
}

int stateftp(void* port) {
    auto* d = static_cast<download_t*>(port);
    std::lock_guard<std::mutex> lock(d->lock);
    switch (d->state) {
    case DL_IDLE:
        return STR_STATE_CONNECT;
    case DL_FAILED:
        return STR_STATE_ERROR;
    default:
        return STR_STATE_ACTIVE;
    }
}

}  // namespace

const stream_kind_ops download_ops = {
    openftp, closeftp, readftp, nullptr, stateftp, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

gnsstime_t nextdltime(const int* topts, int stat) {
    trace_log_elapsed(3, "nextdltime: topts=%d %d %d %d stat=%d\n", topts[0], topts[1], topts[2], topts[3], stat);
    int week = 0;
    const double tow = gnsstime_to_gpsweek(gps_now(), &week);
    int step = topts[1] > 0 ? topts[1] : 3600;
    if (stat && topts[3] > 0) step = topts[3];
    const double next = (std::floor((tow - topts[2]) / step) + 1.0) * step + topts[2];
    return gnsstime_from_gpsweek(week, next);
}

int download_records_alive() { return records_alive.load(); }
