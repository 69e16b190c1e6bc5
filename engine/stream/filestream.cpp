// File streams: a player that delivers a recorded file as fast as it is read
// or, with its time-tag companion ("<file>.tag"), in recorded time scaled by
// a speed and shifted by a start offset; and a recorder that writes a file
// named with time keywords, optionally with time tags, switching to a new
// file at fixed intervals of GPS time with both files written during a
// margin around each boundary.
//
// Time-tag file: an 80-byte header (the text "TIMETAG DARAVO 1.2.7" padded
// with zero bytes to 64 bytes, the recorder's start tick in bytes 60-63, the
// start time in GPS seconds since 1970 and its fraction in bytes 64-79), then
// records of a 32-bit tick (ms since the start tick) and the data-file
// position at which the bytes written at that tick begin (8 bytes, or 4 with
// "::P=4"), all little-endian. At replay time t the player delivers the data
// up to the position of the first record whose tick lies after t: exactly
// the bytes recorded up to t.
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "common/paths.h"
#include "common/trace.h"
#include "stream/stream_kinds.h"

namespace {

constexpr const char* TAG_VERSION = "1.2.7";
constexpr int TAG_TEXT_LEN = 64;
constexpr int TAG_HEADER_LEN = 80;
constexpr uint32_t TAG_ENDED = 0xFFFFFFFFu;

}  // namespace

struct filestream_t {
    FILE* fp = nullptr;            // data file
    FILE* fp_tag = nullptr;        // time-tag file
    FILE* fp_prev = nullptr;       // previous data file (during a swap margin)
    FILE* fp_tag_prev = nullptr;   // previous time-tag file
    char path[STR_PATH_LEN] = {};      // path without options
    char openpath[STR_PATH_LEN] = {};  // path after keyword expansion
    int mode = 0;
    int timetag = 0;               // time-tag flag
    int repmode = 0;               // follower of a synchronised replay
    int offset = 0;                // follower offset (ms)
    int size_fpos = 8;             // bytes of a position in the player's records
    gnsstime_t time{};             // start time (GPS)
    gnsstime_t wtime{};            // written time (GPS)
    uint32_t tick = 0;             // open tick
    uint32_t tick_f = 0;           // start tick (recorder's open tick)
    uint64_t fpos_n = 0;           // position limit
    uint32_t tick_n = 0;           // current record tick
    double start = 0.0;            // start offset (s)
    double speed = 1.0;            // replay speed
    double swapintv = 0.0;         // swap interval (h)
    bool tag_ended = false;        // the time-tag file has no more records
    uint32_t tick_prev = 0;        // open tick of the previous files
};

namespace {

gnsstime_t gps_now() { return gnsstime_utc_to_gps(gnsstime_now()); }

int fileno_of(FILE* fp) { return fp ? fileno(fp) : -1; }

bool is_std(FILE* fp) { return fp == stdin || fp == stdout; }

void put_u32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put_u64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t get_u32(const uint8_t* p) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; i--) v = (v << 8) | p[i];
    return v;
}
uint64_t get_u64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; i--) v = (v << 8) | p[i];
    return v;
}

void write_tag_header(FILE* fp, uint32_t tick_f, gnsstime_t time) {
    uint8_t header[TAG_HEADER_LEN] = {};
    std::snprintf(reinterpret_cast<char*>(header), 60, "TIMETAG DARAVO %s", TAG_VERSION);
    put_u32(header + 60, tick_f);
    put_u64(header + 64, static_cast<uint64_t>(time.time));
    double fraction = time.fraction;
    uint64_t bits;
    std::memcpy(&bits, &fraction, sizeof(bits));
    put_u64(header + 72, bits);
    std::fwrite(header, 1, sizeof(header), fp);
    std::fflush(fp);
}

// Reads the header of a time-tag file; false when it is short.
bool read_tag_header(FILE* fp, uint32_t* tick_f, gnsstime_t* time) {
    uint8_t header[TAG_HEADER_LEN];
    if (std::fread(header, 1, TAG_TEXT_LEN, fp) != static_cast<size_t>(TAG_TEXT_LEN) ||
        std::fread(header + TAG_TEXT_LEN, 1, 16, fp) != 16) {
        return false;
    }
    *tick_f = get_u32(header + 60);
    time->time = static_cast<int64_t>(get_u64(header + 64));
    const uint64_t bits = get_u64(header + 72);
    std::memcpy(&time->fraction, &bits, sizeof(bits));
    if (!std::isfinite(time->fraction) || time->fraction < 0.0 || time->fraction >= 1.0) {
        time->fraction = 0.0;
    }
    return true;
}

// One player record: tick and position, little-endian.
void write_tag_record(FILE* fp, uint32_t tick, uint64_t position) {
    uint8_t record[12];
    put_u32(record, tick);
    put_u64(record + 4, position);
    std::fwrite(record, 1, sizeof(record), fp);
    std::fflush(fp);
}

// Opening steps shared by open and swap: expands the path at `time`, opens
// the data file and the time-tag file. False with the message set on
// failure (nothing is left open).
bool open_files(filestream_t* f, gnsstime_t time, char* msg) {
    f->time = gps_now();
    f->tick = f->tick_f = tick_ms();
    f->fpos_n = 0;
    f->tick_n = 0;
    f->tag_ended = false;
    char tm[64];
    trace_log_elapsed(3, "openfile_: path=%s time=%s\n", f->path, gnsstime_text(time, tm, 0));

    if (!f->path[0]) {
        f->fp = (f->mode & STR_MODE_R) ? stdin : stdout;
        f->openpath[0] = '\0';
        return true;
    }
    if (expand_path_keywords(f->path, f->openpath, time, "", "") < 0) {
        strmsg(msg, "file open error: %s", f->path);
        trace_log_elapsed(1, "openfile: %s\n", msg);
        return false;
    }
    const bool reading = (f->mode & STR_MODE_R) != 0;
    if (!reading) createdir(f->openpath);
    f->fp = fopen_utf8(f->openpath, reading ? "rb" : "wb");
    if (!f->fp) {
        strmsg(msg, "file open error: %s", f->openpath);
        trace_log_elapsed(1, "openfile: %s\n", msg);
        return false;
    }
    char tagpath[STR_PATH_LEN + 8];
    strfmt(tagpath, sizeof(tagpath), "%s.tag", f->openpath);
    if (f->timetag) {
        f->fp_tag = fopen_utf8(tagpath, reading ? "rb" : "wb");
        if (!f->fp_tag) {
            strmsg(msg, "tag open error: %s", tagpath);
            trace_log_elapsed(1, "openfile: %s\n", msg);
            std::fclose(f->fp);
            f->fp = nullptr;
            return false;
        }
        if (reading) {
            uint32_t tick_f;
            gnsstime_t start;
            if (read_tag_header(f->fp_tag, &tick_f, &start)) {
                f->tick_f = tick_f;
                f->time = f->wtime = start;
            } else {
                f->tick_f = 0;
            }
            gnsstime_set_now(gnsstime_gps_to_utc(f->time));
        } else {
            write_tag_header(f->fp_tag, f->tick_f, f->time);
        }
    } else if (f->mode & STR_MODE_W) {
        remove_utf8(tagpath);  // a tag file left from an earlier recording no longer matches
    }
    return true;
}

// Options after "::": T, +offset, xspeed, S=hours, P=width.
void read_options(filestream_t* f, const char* path) {
    const char* cut = std::strstr(path, "::");
    const size_t len = cut ? static_cast<size_t>(cut - path) : std::strlen(path);
    strfmt(f->path, sizeof(f->path), "%.*s", static_cast<int>(len), path);
    for (const char* p = cut; p; p = std::strstr(p + 2, "::")) {
        const char* o = p + 2;
        if (*o == 'T') {
            f->timetag = 1;
        } else if (*o == '+') {
            std::sscanf(o + 1, "%lf", &f->start);
            if (!(f->start > 0.0)) f->start = 0.0;
        } else if (*o == 'x') {
            std::sscanf(o + 1, "%lf", &f->speed);
        } else if (std::strncmp(o, "S=", 2) == 0) {
            std::sscanf(o + 2, "%lf", &f->swapintv);
            if (!(f->swapintv > 0.0)) f->swapintv = 0.0;
        } else if (std::strncmp(o, "P=", 2) == 0) {
            int width = 8;
            std::sscanf(o + 2, "%d", &width);
            f->size_fpos = width == 4 ? 4 : 8;
        }
    }
}

void* openfile(const char* path, int mode, int, char* msg, bool) {
    trace_log_elapsed(3, "openfile: path=%s mode=%d\n", path, mode);
    if (!(mode & STR_MODE_RW)) return nullptr;
    filestream_t* f = new (std::nothrow) filestream_t;
    if (!f) return nullptr;
    f->mode = mode;
    read_options(f, path);
    if (!open_files(f, gps_now(), msg)) {
        delete f;
        return nullptr;
    }
    return f;
}

void close_pair(FILE*& fp, FILE*& fp_tag) {
    if (fp && !is_std(fp)) std::fclose(fp);
    if (fp_tag) std::fclose(fp_tag);
    fp = fp_tag = nullptr;
}

void closefile(void* port) {
    auto* f = static_cast<filestream_t*>(port);
    if (!f) return;
    trace_log_elapsed(3, "closefile: fp=%d\n", fileno_of(f->fp));
    trace_log_elapsed(3, "closefile_: path=%s\n", f->path);
    if (f->fp == stdout) std::fflush(stdout);
    close_pair(f->fp, f->fp_tag);
    close_pair(f->fp_prev, f->fp_tag_prev);
    delete f;
}

// Opens the file named for `time` and keeps the current one as the previous
// file, which goes on receiving the data until swapclose.
void swapfile(filestream_t* f, gnsstime_t time, char* msg) {
    char tm[64];
    trace_log_elapsed(3, "swapfile: fp=%d time=%s\n", fileno_of(f->fp), gnsstime_text(time, tm, 0));
    if (f->fp_prev || f->fp_tag_prev) return;
    char openpath[STR_PATH_LEN];
    if (expand_path_keywords(f->path, openpath, time, "", "") < 0) return;
    if (std::strcmp(openpath, f->openpath) == 0) {
        trace_log_elapsed(2, "swapfile: no need to swap %s\n", openpath);
        return;
    }
    FILE* fp = f->fp;
    FILE* fp_tag = f->fp_tag;
    const filestream_t saved = *f;
    f->fp = f->fp_tag = nullptr;
    if (!open_files(f, time, msg)) {
        // The next file cannot be opened: keep recording into the current one.
        *f = saved;
        return;
    }
    f->fp_prev = fp;
    f->fp_tag_prev = fp_tag;
    f->tick_prev = saved.tick;
}

void swapclose(filestream_t* f) {
    trace_log_elapsed(3, "swapclose: fp_tmp=%d\n", fileno_of(f->fp_prev));
    close_pair(f->fp_prev, f->fp_tag_prev);
}

uint64_t file_size(FILE* fp) {
    struct stat st {};
    return fstat(fileno(fp), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

int readfile(void* port, uint8_t* buffer, int n, char* msg) {
    auto* f = static_cast<filestream_t*>(port);
    trace_log_elapsed(4, "readfile: fp=%d nmax=%d\n", fileno_of(f->fp), n);
    if (!f->fp || f->fp == stdin) return 0;

    if (f->fp_tag) {
        int64_t t;
        const uint32_t shared = strmod_replay_position();
        if (f->repmode && shared != 0) {
            t = static_cast<int64_t>(f->offset) + shared;
        } else {
            t = static_cast<int64_t>(tick_elapsed(tick_ms(), f->tick) * f->speed + f->start * 1000.0);
            strmod_set_replay_position(static_cast<uint32_t>(t));
        }
        while (!f->tag_ended && static_cast<int32_t>(f->tick_n - static_cast<uint32_t>(t)) <= 0) {
            uint8_t record[12];
            const size_t size = 4 + static_cast<size_t>(f->size_fpos);
            if (std::fread(record, 1, size, f->fp_tag) != size) {
                f->tag_ended = true;
                f->tick_n = TAG_ENDED;
                f->fpos_n = file_size(f->fp);
                break;
            }
            f->tick_n = get_u32(record);
            f->fpos_n = f->size_fpos == 4 ? get_u32(record + 4) : get_u64(record + 4);
        }
        if (f->tag_ended) {
            strmsg(msg, "end");
        } else {
            strmsg(msg, "T%+.1fs", t / 1000.0);
        }
        f->wtime = gnsstime_add(f->time, t / 1000.0);
        // The engine clock follows the record being replayed; once the tags
        // have ended it stays where the last record put it.
        if (!f->tag_ended) gnsstime_set_now(gnsstime_gps_to_utc(gnsstime_add(f->time, f->tick_n / 1000.0)));

        const off_t pos = ftello(f->fp);
        const int64_t room = pos < 0 ? 0 : static_cast<int64_t>(f->fpos_n) - pos;
        if (room < n) n = static_cast<int>(room < 0 ? 0 : room);
    }
    size_t count = 0;
    if (n > 0) count = std::fread(buffer, 1, static_cast<size_t>(n), f->fp);
    if (std::feof(f->fp)) strmsg(msg, "end");
    trace_log_elapsed(5, "readfile: fp=%d nr=%d\n", fileno_of(f->fp), static_cast<int>(count));
    return static_cast<int>(count);
}

// Seconds of GPS week of `t`, counted on from the week of `ref`.
double seconds_from_week_of(gnsstime_t t, gnsstime_t ref) {
    int week_t = 0, week_ref = 0;
    const double sow = gnsstime_to_gpsweek(t, &week_t);
    gnsstime_to_gpsweek(ref, &week_ref);
    return sow + (week_t - week_ref) * 604800.0;
}

int writefile(void* port, const uint8_t* bytes, int n, char* msg) {
    auto* f = static_cast<filestream_t*>(port);
    trace_log_elapsed(4, "writefile: fp=%d n=%d\n", fileno_of(f->fp), n);
    if (!f->fp || f->fp == stdin) return 0;
    const gnsstime_t now = gps_now();

    if (f->swapintv > 0.0 && f->wtime.time != 0) {
        const double interval = f->swapintv * 3600.0;
        const double w = seconds_from_week_of(f->wtime, f->wtime);
        const double c = seconds_from_week_of(now, f->wtime);
        const double m = strmod_swap_margin();
        if (std::floor((w + m) / interval) < std::floor((c + m) / interval)) {
            swapfile(f, gnsstime_add(now, m), msg);
        }
        if (std::floor((w - m) / interval) < std::floor((c - m) / interval)) swapclose(f);
    }

    const uint32_t tick = tick_ms();
    const off_t start = ftello(f->fp);
    const size_t written = std::fwrite(bytes, 1, static_cast<size_t>(n), f->fp);
    std::fflush(f->fp);
    f->wtime = now;
    off_t start_prev = -1;
    if (f->fp_prev) {
        start_prev = ftello(f->fp_prev);
        std::fwrite(bytes, 1, static_cast<size_t>(n), f->fp_prev);
        std::fflush(f->fp_prev);
    }
    // Each tag file records its own file's ticks and positions.
    if (f->fp_tag && start >= 0) write_tag_record(f->fp_tag, tick - f->tick, static_cast<uint64_t>(start));
    if (f->fp_tag_prev && start_prev >= 0) {
        write_tag_record(f->fp_tag_prev, tick - f->tick_prev, static_cast<uint64_t>(start_prev));
    }
    trace_log_elapsed(5, "writefile: fp=%d ns=%d tick=%5u fpos=%li\n", fileno_of(f->fp),
                      static_cast<int>(written), tick - f->tick,
                      static_cast<long>(start < 0 ? 0 : start + static_cast<off_t>(written)));
    return static_cast<int>(written);
}

int statefile(void*) { return STR_STATE_CONNECT; }

void statxfile(void* port, std::string& text) {
    auto* f = static_cast<filestream_t*>(port);
    char time_text[64], wtime_text[64];
    statx_line(text, "  path    = %s", f->path);
    statx_line(text, "  openpath= %s", f->openpath);
    statx_line(text, "  mode    = %d", f->mode);
    statx_line(text, "  timetag = %d", f->timetag);
    statx_line(text, "  repmode = %d", f->repmode);
    statx_line(text, "  offsete = %d", f->offset);
    statx_line(text, "  time    = %s", gnsstime_text(f->time, time_text, 3));
    statx_line(text, "  wtime   = %s", gnsstime_text(f->wtime, wtime_text, 3));
    statx_line(text, "  tick    = %u", f->tick);
    statx_line(text, "  tick_f  = %u", f->tick_f);
    statx_line(text, "  start   = %.3f", f->start);
    statx_line(text, "  speed   = %.3f", f->speed);
    statx_line(text, "  swapintv= %.3f", f->swapintv);
}

}  // namespace

const stream_kind_ops file_ops = {
    openfile,  closefile, readfile, writefile, statefile, nullptr,
    statxfile, nullptr,   nullptr,  nullptr,   nullptr,
};

gnsstime_t strgetreplaytime(bytestream_t* s) {
    if (!s) return gps_now();
    std::lock_guard<std::mutex> lock(s->lock);
    const auto* f = static_cast<const filestream_t*>(s->port);
    if (s->type != STR_FILE || !f || !(f->mode & STR_MODE_R)) return gps_now();
    return gnsstime_add(f->time, f->start);
}

void strsyncreplay(bytestream_t* leader, bytestream_t* follower) {
    if (!leader || !follower || leader == follower) return;
    std::scoped_lock lock(leader->lock, follower->lock);
    if (leader->type != STR_FILE || follower->type != STR_FILE || !leader->port || !follower->port) {
        return;
    }
    auto* a = static_cast<filestream_t*>(leader->port);
    auto* b = static_cast<filestream_t*>(follower->port);
    if (!a->fp_tag || !b->fp_tag) return;
    a->repmode = 0;
    b->repmode = 1;
    b->offset = static_cast<int>(a->tick_f - b->tick_f);
}
