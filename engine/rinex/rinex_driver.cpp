// RINEX file driver: paths (wildcards, compressed files) to files, each file
// read by the type its header names; header-only probes.
#include "rinex/rinex_driver.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "common/decompress.h"
#include "common/abort.h"
#include "common/input_notes.h"
#include "common/paths.h"
#include "common/satellites.h"
#include "common/trace.h"
#include "rinex/rinex_nav.h"
#include "rinex/rinex_obs.h"

namespace {

// RNX_MAX_FILES name buffers of MAX_PATH_LEN characters in one block.
struct name_list {
    std::unique_ptr<char[]> block;
    char* names[RNX_MAX_FILES] = {};

    bool create() {
        block.reset(new (std::nothrow) char[static_cast<size_t>(RNX_MAX_FILES) * MAX_PATH_LEN]);
        if (!block) return false;
        for (int i = 0; i < RNX_MAX_FILES; i++) {
            names[i] = block.get() + static_cast<size_t>(i) * MAX_PATH_LEN;
            names[i][0] = '\0';
        }
        return true;
    }
};

// The last component of a path: after the last '/' (or '\', which paths
// from Windows-made lists may carry), the whole path when it has none.
const char* last_component(const char* path) {
    const char* p = path;
    for (const char* q = path; *q; q++) {
        if (*q == '/' || *q == '\\') p = q + 1;
    }
    return p;
}

bool is_set(gnsstime_t t) { return t.time != 0; }

// The copy of a compressed file is looked at before anything is written and
// while it is written. Its head must hold a RINEX header, so that a small
// file that unpacks into gigabytes of anything else costs a few megabytes;
// after the header the body must show a record line at least every
// RNX_MAX_RECORD_GAP bytes (observation files: an epoch line; others: a
// line of text), as the readers require, so that a body of gigabytes of
// blank lines or one endless line is refused as it unpacks, not after.
struct rinex_watch_t {
    bool observation = false;
    double ver = 0.0;
    uint64_t header = 0;  // bytes of the header
    uint64_t at = 0;      // bytes of the text seen so far
    uint64_t gap = 0;     // bytes since the last record line began
    uint64_t line = 0;    // bytes of the current line so far
    char start[40] = {};  // its first characters
    int start_len = 0;
};

bool rinex_head(const char* data, size_t size, bool whole, void* user, char* reason) {
    FILE* fp = size ? fmemopen(const_cast<char*>(data), size, "r") : nullptr;
    int ok = 0;
    rinex_watch_t* watch = static_cast<rinex_watch_t*>(user);
    if (fp) {
        rnx_obstypes_t tobs = {};
        double ver = 0.0;
        char type = ' ';
        int sys = 0, tsys = RNX_TSYS_GPS;
        ok = readrnxh(fp, nullptr, &ver, &type, &sys, &tsys, tobs, nullptr, nullptr);
        if (ok && watch) {
            const long end = std::ftell(fp);
            watch->observation = type == 'O';
            watch->ver = ver;
            watch->header = end > 0 ? static_cast<uint64_t>(end) : 0;
        }
        std::fclose(fp);
    }
    if (!ok) {
        if (whole) std::snprintf(reason, UNCOMPRESS_REASON_LEN, "the uncompressed text holds no RINEX header");
        else std::snprintf(reason, UNCOMPRESS_REASON_LEN, "no RINEX header in the first %zu MiB of the uncompressed text",
                           size >> 20);
    }
    return ok == 1;
}

// Whether the completed line (its first characters) begins a record.
bool record_line(const rinex_watch_t& w) {
    int len = w.start_len;
    while (len > 0 && (w.start[len - 1] == '\r' || w.start[len - 1] == '\n')) len--;
    if (w.observation) return rnx_obs_epoch_line(w.start, len, w.ver);
    if (w.line > static_cast<uint64_t>(RNX_MAX_LINE) + 2) return false;
    for (int i = 0; i < len; i++)
        if (w.start[i] != ' ') return true;
    return false;
}

bool rinex_body(const char* data, size_t size, void* user, char* reason) {
    rinex_watch_t* w = static_cast<rinex_watch_t*>(user);
    const char* p = data;
    const char* end = data + size;
    if (w->at < w->header) {
        const uint64_t skip = std::min<uint64_t>(w->header - w->at, size);
        p += skip;
        w->at += skip;
    }
    while (p < end) {
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        const char* stop = nl ? nl + 1 : end;
        const size_t n = static_cast<size_t>(stop - p);
        if (w->start_len < static_cast<int>(sizeof w->start)) {
            const size_t take = std::min(n, sizeof w->start - static_cast<size_t>(w->start_len));
            std::memcpy(w->start + w->start_len, p, take);
            w->start_len += static_cast<int>(take);
        }
        w->line += n;
        w->gap += n;
        w->at += n;
        if (nl) {
            if (record_line(*w)) w->gap = w->line;
            w->line = 0;
            w->start_len = 0;
        }
        if (w->gap > static_cast<uint64_t>(RNX_MAX_RECORD_GAP)) {
            std::snprintf(reason, UNCOMPRESS_REASON_LEN, "%s in %ld MiB of the uncompressed text (from byte %llu on)",
                          w->observation ? "no epoch record" : "no line of text", RNX_MAX_RECORD_GAP >> 20,
                          static_cast<unsigned long long>(w->at - w->gap));
            return false;
        }
        p = stop;
    }
    return true;
}

// A header that the reader accepts ends within its budget of bytes, and so
// within this head.
constexpr size_t RINEX_HEAD_BYTES = static_cast<size_t>(RNX_MAX_HEADER_BYTES) + 2 * (RNX_MAX_LINE + 1);

// A checked copy of a compressed file, or the file itself: 1 copied, 0 not
// compressed, -1 when a compressed file cannot be uncompressed (noted for
// the job by the uncompression).
int uncompressed_name(const char* file, char* copy) {
    rinex_watch_t watch;
    const uncompress_check_t check = {rinex_head, &watch, RINEX_HEAD_BYTES, rinex_body};
    return vav_uncompress_checked(file, copy, &check, nullptr);
}

// Why fopen_input failed.
const char* open_reason() { return errno == EINVAL ? "not a regular file" : std::strerror(errno); }

void widen_span(obsset_t* obs, const obsset_t& header) {
    if (is_set(header.first_time) &&
        (!is_set(obs->first_time) || gnsstime_diff(header.first_time, obs->first_time) < 0.0)) {
        obs->first_time = header.first_time;
    }
    if (is_set(header.last_time) &&
        (!is_set(obs->last_time) || gnsstime_diff(header.last_time, obs->last_time) > 0.0)) {
        obs->last_time = header.last_time;
    }
}

}  // namespace

int readrnxfp(FILE* fp, gnsstime_t ts, gnsstime_t te, double tint, const char* opt, int clock,
              int index, char* type, obsset_t* obs, navdata_t* nav, stainfo_t* sta) {
    trace_log(3, "readrnxfp: flag=%d index=%d\n", clock, index);
    if (type) *type = ' ';
    if (!fp) return 0;

    rnx_obstypes_t tobs = {};
    double ver = 0.0;
    char ftype = ' ';
    int sys = 0, tsys = RNX_TSYS_GPS;
    obsset_t header_times{};
    const int stat = readrnxh(fp, &header_times, &ver, &ftype, &sys, &tsys, tobs, nav, sta);
    // The header's times widen the set's span: with several files the set
    // keeps the earliest first and the latest last observation of them all.
    if (obs) widen_span(obs, header_times);
    if (!stat) {
        trace_log(2, "readrnxfp: rinex header read error (no END OF HEADER)\n");
        return 0;
    }
    if (type) *type = ftype;

    if (clock ? ftype != 'C' : ftype == 'C') {
        trace_log(2, "readrnxfp: rinex type %c not read here (clock files %s)\n", ftype,
                  clock ? "only" : "excluded");
        return 0;
    }
    switch (ftype) {
        case 'O': return readrnxobs(fp, ts, te, tint, opt, index, ver, &tsys, tobs, obs, sta);
        case 'N': return readrnxnav(fp, opt, ver, sys, nav);
        case 'G': return readrnxnav(fp, opt, ver, SYS_GLO, nav);
        case 'H': return readrnxnav(fp, opt, ver, SYS_SBS, nav);
        case 'J': return readrnxnav(fp, opt, ver, SYS_QZS, nav);
        case 'L': return readrnxnav(fp, opt, ver, SYS_GAL, nav);
        case 'C': return readrnxclk(fp, opt, index, nav);
        default:
            trace_log(2, "unsupported rinex type ver=%.2f type=%c\n", ver, ftype);
            return 0;
    }
}

int readrnxfile(const char* file, gnsstime_t ts, gnsstime_t te, double tint, const char* opt,
                int clock, int index, char* type, obsset_t* obs, navdata_t* nav, stainfo_t* sta) {
    trace_log(3, "readrnxfile: file=%s flag=%d index=%d\n", file ? file : "", clock, index);
    if (type) *type = ' ';
    if (sta) init_stainfo(sta);
    if (!file) return 0;

    // Notes of the readers name the file as it was given.
    const input_note_file about(file);
    char tmpfile[MAX_PATH_LEN] = "";
    const int cstat = uncompressed_name(file, tmpfile);
    if (cstat < 0) {
        trace_log(2, "rinex file uncompact error: %s\n", file);
        return 0;
    }
    const char* name = cstat ? tmpfile : file;
    // Never waits in the opening (a FIFO put in the file's place), and reads
    // the file as far as it was long now.
    FILE* fp = fopen_input(name);
    if (!fp) {
        const char* why = open_reason();
        trace_log(2, "rinex file open error: %s (%s)\n", name, why);
        if (!engine_reading_stopped()) input_note(INPUT_NOTE_REFUSED, "cannot be opened: %s", why);
        if (cstat) vav_uncompress_cleanup(tmpfile);
        return 0;
    }
    const int stat = readrnxfp(fp, ts, te, tint, opt, clock, index, type, obs, nav, sta);
    std::fclose(fp);
    if (cstat) vav_uncompress_cleanup(tmpfile);
    return stat;
}

int readrnxt(const char* path, int rcv, gnsstime_t ts, gnsstime_t te, double tint, const char* opt,
             obsset_t* obs, navdata_t* nav, stainfo_t* sta) {
    trace_log(3, "readrnxt: file=%s rcv=%d\n", path ? path : "", rcv);
    // Copies that killed processes left in the temporary folder go at the
    // start of a program's first read.
    vav_uncompress_sweep_once();
    char type = ' ';

    if (!path || !*path) {
        if (sta) init_stainfo(sta);
        return readrnxfp(stdin, ts, te, tint, opt, 0, 1, &type, obs, nav, sta);
    }
    name_list list;
    if (!list.create()) {
        trace_log(1, "readrnxt: memory allocation error\n");
        return -1;
    }
    const int n = expath(path, list.names, RNX_MAX_FILES);
    if (n <= 0) return 0;

    int stat = 0;
    for (int i = 0; i < n && stat >= 0; i++) {
        stat = readrnxfile(list.names[i], ts, te, tint, opt, 0, rcv, &type, obs, nav, sta);
    }
    // A station without a marker name takes the station code the file name
    // starts with.
    if (type == 'O' && sta && !sta->marker_name[0]) {
        std::strncpy(sta->marker_name, last_component(path), 4);
        sta->marker_name[4] = '\0';
    }
    return stat;
}

int readrnx(const char* path, int rcv, const char* opt, obsset_t* obs, navdata_t* nav,
            stainfo_t* sta) {
    trace_log(3, "readrnx : file=%s rcv=%d\n", path ? path : "", rcv);
    const gnsstime_t unset = {0, 0.0};
    return readrnxt(path, rcv, unset, unset, 0.0, opt, obs, nav, sta);
}

int readrnxheader(const char* path, rnxctr_t* rnx) {
    trace_log(3, "readrnxheader: file=%s\n", path ? path : "");
    if (!rnx) return 0;
    // Of a compressed file only the head of its text is unpacked, in
    // memory: the header ends within it.
    std::string head;
    const int cstat = path ? vav_uncompress_head(path, RINEX_HEAD_BYTES, &head, nullptr) : -1;
    FILE* fp = cstat == 0   ? fopen_input(path)
               : cstat > 0 ? (head.empty() ? nullptr : fmemopen(&head[0], head.size(), "r"))
                           : nullptr;
    if (!fp) {
        trace_log(2, "readrnxheader: rinex file open error: %s\n", path ? path : "");
        return 0;
    }
    free_rnxctr(rnx);  // buffers of an earlier init or read
    if (!init_rnxctr(rnx, nullptr)) {
        std::fclose(fp);
        return 0;
    }
    init_stainfo(&rnx->station);

    double ver = 0.0;
    char type = ' ';
    int sys = 0, tsys = RNX_TSYS_GPS;
    const int stat =
        readrnxh(fp, &rnx->obs, &ver, &type, &sys, &tsys, rnx->obs_types, &rnx->nav, &rnx->station);
    std::fclose(fp);
    if (!stat) {
        trace_log(2, "readrnxheader: rinex header read error\n");
        free_rnxctr(rnx);
        return 0;
    }
    if (!type || !std::strchr("ONGLJHC", type)) {
        trace_log(2, "readrnxheader: not supported rinex type type=%c\n", type);
        free_rnxctr(rnx);
        return 0;
    }
    rnx->version = ver;
    rnx->file_type = type;
    rnx->systems = sys;
    rnx->time_system = tsys;
    return 1;
}

bool read_rnx_ver_from_header(const char* path, double* version) {
    if (version) *version = 0.0;
    std::unique_ptr<rnxctr_t> rnx(new (std::nothrow) rnxctr_t());
    if (!rnx || !readrnxheader(path, rnx.get())) {
        trace_log(2, "read_rnx_ver_from_header: failed to read rinex version from file=%s\n",
                  path ? path : "");
        return false;
    }
    const double ver = rnx->version;
    free_rnxctr(rnx.get());
    if (version) *version = ver;
    return ver != 0.0;
}

bool read_fcn_from_nav_file(const char* path, int8_t fcn[27]) {
    if (!path || !*path) {
        trace_log(2, "read_fcn_from_nav_file: filename is empty\n");
        return false;
    }
    double ver = 0.0;
    if (!read_rnx_ver_from_header(path, &ver)) {
        trace_log(2, "read_fcn_from_nav_file: failed to get RINEX version\n");
        return false;
    }
    FILE* fp = fopen_input(path);
    std::unique_ptr<navdata_t> nav(new (std::nothrow) navdata_t());
    bool ok = false;
    if (fp && nav) {
        rnx_obstypes_t tobs = {};
        double hver = 0.0;
        char type = ' ';
        int sys = 0, tsys = RNX_TSYS_GPS;
        if (readrnxh(fp, nullptr, &hver, &type, &sys, &tsys, tobs, nullptr, nullptr)) {
            // Version 2 files of another system hold no GLONASS records: their
            // records must not be read with the GLONASS layout.
            if ((ver >= 3.0 && type == 'N') || type == 'G') {
                ok = readrnxnav(fp, "", ver, SYS_GLO, nav.get()) > 0;
            }
        }
    }
    if (!ok) {
        trace_log(2, "read_fcn_from_nav_file: RINEX nav file read error from file=%s\n", path);
    } else if (fcn) {
        for (int i = 0; i < nav->ng; i++) {
            int prn;
            if (sat_to_system(nav->geph[i].sat, &prn) != SYS_GLO || prn < 1 || prn > 27) continue;
            fcn[prn - 1] = static_cast<int8_t>(nav->geph[i].frq + 8);
        }
    }
    if (nav) free_navdata(nav.get(), NAV_ALL);
    if (fp) std::fclose(fp);
    return ok;
}

int readrnxc(const char* path, navdata_t* nav) {
    trace_log(3, "readrnxc: file=%s\n", path ? path : "");
    if (!path || !nav) return 0;
    name_list list;
    if (!list.create()) {
        trace_log(1, "readrnxc: memory allocation error\n");
        return 0;
    }
    const int n = expath(path, list.names, RNX_MAX_FILES);
    const gnsstime_t unset = {0, 0.0};
    for (int i = 0; i < n; i++) {
        char type = ' ';
        if (readrnxfile(list.names[i], unset, unset, 0.0, "", 1, i, &type, nullptr, nav, nullptr) <=
            0) {
            return 0;
        }
    }
    if (n <= 0) return 0;
    combpclk(nav);
    return nav->nc;
}
