// RINEX file driver: paths (wildcards, compressed files) to files, each file
// read by the type its header names; header-only probes.
#include "rinex/rinex_driver.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "common/decompress.h"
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

// The head of an uncompressed copy is looked at before anything is written:
// without a RINEX header ending in it the file is refused, so that a small
// file that unpacks into gigabytes of anything else costs a few megabytes.
bool rinex_head(const char* data, size_t size, bool whole, void*, char* reason) {
    FILE* fp = size ? fmemopen(const_cast<char*>(data), size, "r") : nullptr;
    int ok = 0;
    if (fp) {
        rnx_obstypes_t tobs = {};
        double ver = 0.0;
        char type = ' ';
        int sys = 0, tsys = RNX_TSYS_GPS;
        ok = readrnxh(fp, nullptr, &ver, &type, &sys, &tsys, tobs, nullptr, nullptr);
        std::fclose(fp);
    }
    if (!ok) {
        if (whole) std::snprintf(reason, UNCOMPRESS_REASON_LEN, "the uncompressed text holds no RINEX header");
        else std::snprintf(reason, UNCOMPRESS_REASON_LEN, "no RINEX header in the first %zu MiB of the uncompressed text",
                           size >> 20);
    }
    return ok == 1;
}

// A header that the reader accepts ends within its budget of bytes, and so
// within this head.
const uncompress_check_t RINEX_HEAD = {rinex_head, nullptr,
                                       static_cast<size_t>(RNX_MAX_HEADER_BYTES) + 2 * (RNX_MAX_LINE + 1)};

// A copy of a compressed file (checked by its head) or the file itself.
// -1 when a compressed file cannot be uncompressed.
int uncompressed_name(const char* file, char* copy) {
    return vav_uncompress_checked(file, copy, &RINEX_HEAD);
}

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

    char tmpfile[MAX_PATH_LEN] = "";
    const int cstat = uncompressed_name(file, tmpfile);
    if (cstat < 0) {
        trace_log(2, "rinex file uncompact error: %s\n", file);
        return 0;
    }
    const char* name = cstat ? tmpfile : file;
    FILE* fp = fopen_utf8(name, "r");
    if (!fp) {
        trace_log(2, "rinex file open error: %s\n", name);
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
    vav_uncompress_sweep_once();
    // Compressed files are probed through a temporary copy, as they are read.
    char tmpfile[MAX_PATH_LEN] = "";
    const int cstat = path ? uncompressed_name(path, tmpfile) : -1;
    FILE* fp = cstat >= 0 ? fopen_utf8(cstat ? tmpfile : path, "r") : nullptr;
    if (!fp) {
        trace_log(2, "readrnxheader: rinex file open error: %s\n", path ? path : "");
        if (cstat > 0) vav_uncompress_cleanup(tmpfile);
        return 0;
    }
    free_rnxctr(rnx);  // buffers of an earlier init or read
    if (!init_rnxctr(rnx, nullptr)) {
        std::fclose(fp);
        if (cstat > 0) vav_uncompress_cleanup(tmpfile);
        return 0;
    }
    init_stainfo(&rnx->station);

    double ver = 0.0;
    char type = ' ';
    int sys = 0, tsys = RNX_TSYS_GPS;
    const int stat =
        readrnxh(fp, &rnx->obs, &ver, &type, &sys, &tsys, rnx->obs_types, &rnx->nav, &rnx->station);
    std::fclose(fp);
    if (cstat > 0) vav_uncompress_cleanup(tmpfile);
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
    FILE* fp = fopen_utf8(path, "r");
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
