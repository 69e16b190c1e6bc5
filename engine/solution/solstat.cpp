// Solution-status files: reading the per-satellite "$SAT" records.
#include "solution/solstat.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/paths.h"
#include "common/satellites.h"
#include "common/trace.h"
#include "geo/constants.h"

namespace {

constexpr int LINE_LEN = 8192;      // a line holds at most 8191 characters
constexpr int ID_LEN = 32;          // satellite id text
constexpr int SAT_FIELDS = 16;      // fields read of a "$SAT" record
constexpr int SAT_MIN_FIELDS = 15;  // the reject count may be missing

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Next blank-separated token of *p; false at the end.
bool next_token(char*& p, char** tok, size_t* len) {
    while (*p && is_space(*p)) ++p;
    if (!*p) return false;
    *tok = p;
    while (*p && !is_space(*p)) ++p;
    *len = static_cast<size_t>(p - *tok);
    return true;
}

bool token_int(const char* tok, size_t len, int* v) {
    char buf[32];
    if (len == 0 || len >= sizeof buf) return false;
    std::memcpy(buf, tok, len);
    buf[len] = '\0';
    char* end = nullptr;
    errno = 0;
    const long x = std::strtol(buf, &end, 10);
    if (end != buf + len || errno == ERANGE || x < INT_MIN || x > INT_MAX) return false;
    *v = static_cast<int>(x);
    return true;
}

bool token_double(const char* tok, size_t len, double* v) {
    char buf[64];
    if (len == 0 || len >= sizeof buf) return false;
    std::memcpy(buf, tok, len);
    buf[len] = '\0';
    char* end = nullptr;
    *v = std::strtod(buf, &end);
    return end == buf + len;
}

struct sat_fields_t {
    int week;
    double tow;
    char id[ID_LEN];
    int frq;
    double az, el, resp, resc;
    int vsat, snr, fix, slip, lock, outc, slipc, rejc;
};

// Converts the fields after "$SAT" in order and stops at the first one that
// does not convert, as a formatted scan would; returns the number converted.
int scan_sat_fields(char* p, sat_fields_t* s) {
    int* const ints[] = {&s->vsat, &s->snr,  &s->fix,   &s->slip,
                         &s->lock, &s->outc, &s->slipc, &s->rejc};
    double* const dbls[] = {&s->az, &s->el, &s->resp, &s->resc};
    char* tok;
    size_t len;
    int n = 0;
    if (!next_token(p, &tok, &len) || !token_int(tok, len, &s->week)) return n;
    ++n;
    if (!next_token(p, &tok, &len) || !token_double(tok, len, &s->tow)) return n;
    ++n;
    if (!next_token(p, &tok, &len) || len >= ID_LEN) return n;
    std::memcpy(s->id, tok, len);
    s->id[len] = '\0';
    ++n;
    if (!next_token(p, &tok, &len) || !token_int(tok, len, &s->frq)) return n;
    ++n;
    for (double* d : dbls) {
        if (!next_token(p, &tok, &len) || !token_double(tok, len, d)) return n;
        ++n;
    }
    for (int* i : ints) {
        if (!next_token(p, &tok, &len) || !token_int(tok, len, i)) return n;
        ++n;
    }
    return n;
}

bool time_less(const solstatrec_t& a, const solstatrec_t& b) {
    return a.time.time < b.time.time ||
           (a.time.time == b.time.time && a.time.fraction < b.time.fraction);
}

// Reads one line of at most LINE_LEN - 1 characters; the rest of a longer
// line is skipped so that it never reads as a line of its own.
bool read_line(FILE* fp, char* buf) {
    if (!std::fgets(buf, LINE_LEN, fp)) return false;
    if (!std::strchr(buf, '\n')) {
        int ch;
        while ((ch = std::fgetc(fp)) != EOF && ch != '\n') {
        }
    }
    return true;
}

void empty_list(solstatlist_t* list) {
    std::free(list->data);
    list->data = nullptr;
    list->n = list->nmax = 0;
}

}  // namespace

int decode_solstat(char* line, solstatrec_t* rec) {
    trace_log(4, "decode_solstat:\n");
    if (std::strncmp(line, "$SAT", 4) != 0) return 0;
    for (char* p = line; *p; ++p)
        if (*p == ',') *p = ' ';
    char* p = line;
    char* tok;
    size_t len;
    sat_fields_t s = {};
    if (!next_token(p, &tok, &len) || len != 4 || scan_sat_fields(p, &s) < SAT_MIN_FIELDS) {
        trace_log(2, "invalid format of solution status: %s\n", line);
        return 0;
    }
    if (!(s.tow >= 0.0 && s.tow < 604800.0) || s.week < 0 || s.frq < 0 || s.frq > 255) {
        trace_log(2, "invalid format of solution status: %s\n", line);
        return 0;
    }
    const int sat = sat_from_id(s.id);
    if (sat <= 0) {
        trace_log(2, "invalid satellite in solution status: %s\n", s.id);
        return 0;
    }
    std::memset(static_cast<void*>(rec), 0, sizeof *rec);
    rec->time = gnsstime_from_gpsweek(s.week, s.tow);
    rec->sat = static_cast<uint8_t>(sat);
    rec->frq = static_cast<uint8_t>(s.frq);
    rec->az = static_cast<float>(s.az * D2R);
    rec->el = static_cast<float>(s.el * D2R);
    rec->resp = static_cast<float>(s.resp);
    rec->resc = static_cast<float>(s.resc);
    rec->flag =
        static_cast<uint8_t>(static_cast<uint8_t>(s.fix) + static_cast<uint8_t>(s.slip) * 8 +
                             static_cast<uint8_t>(s.vsat) * 32);
    const double snr = s.snr * 4.0 + 0.5;
    rec->snr = static_cast<uint8_t>(snr < 0.0 ? 0.0 : (snr > 255.0 ? 255.0 : snr));
    rec->lock = static_cast<uint16_t>(s.lock);
    rec->outc = static_cast<uint16_t>(s.outc);
    rec->slipc = static_cast<uint16_t>(s.slipc);
    rec->rejc = static_cast<uint16_t>(s.rejc);
    return 1;
}

void addsolstat(solstatlist_t* list, const solstatrec_t* rec) {
    trace_log(4, "addsolstat:\n");
    if (list->n >= list->nmax) {
        const int64_t want = list->nmax <= 0 ? SOLSTAT_FIRST_CAPACITY : 2 * int64_t{list->nmax};
        void* p = want > INT32_MAX
                      ? nullptr
                      : std::realloc(list->data, static_cast<size_t>(want) * sizeof(solstatrec_t));
        if (!p) {
            trace_log(1, "addsolstat: memory allocation error\n");
            empty_list(list);
            return;
        }
        list->data = static_cast<solstatrec_t*>(p);
        list->nmax = static_cast<int32_t>(want);
    }
    list->data[list->n++] = *rec;
}

int sort_solstat(solstatlist_t* list) {
    trace_log(4, "sort_solstat: n=%d\n", list->n);
    if (list->n <= 0 || !list->data) return 0;
    if (list->nmax != list->n) {
        void* p = std::realloc(list->data, static_cast<size_t>(list->n) * sizeof(solstatrec_t));
        if (!p) {
            trace_log(1, "sort_solstat: memory allocation error\n");
            empty_list(list);
            return 0;
        }
        list->data = static_cast<solstatrec_t*>(p);
        list->nmax = list->n;
    }
    std::stable_sort(list->data, list->data + list->n, time_less);
    return 1;
}

void freesolstatbuf(solstatlist_t* list) {
    trace_log(3, "freesolstatbuf: n=%d\n", list->n);
    empty_list(list);
}

int readsolstatdata(FILE* fp, gnsstime_t ts, gnsstime_t te, double tint, solstatlist_t* list) {
    trace_log(3, "readsolstatdata:\n");
    char line[LINE_LEN];
    solstatrec_t rec;
    while (read_line(fp, line)) {
        if (decode_solstat(line, &rec) && time_in_window(rec.time, ts, te, tint))
            addsolstat(list, &rec);
    }
    return list->n > 0;
}

int readsolstatt(const char* const* files, int nfile, gnsstime_t ts, gnsstime_t te, double tint,
                 solstatlist_t* list) {
    trace_log(3, "readsolstatt: nfile=%d\n", nfile);
    list->n = list->nmax = 0;
    list->data = nullptr;
    for (int i = 0; i < nfile; i++) {
        const char* name = files ? files[i] : nullptr;
        if (!name) continue;
        const char* dot = std::strrchr(name, '.');
        const bool is_stat = dot && std::strcmp(dot, ".stat") == 0;
        char path[MAX_PATH_LEN];
        const int len = std::snprintf(path, sizeof path, is_stat ? "%s" : "%s.stat", name);
        if (len < 0 || len >= static_cast<int>(sizeof path)) {
            trace_log(2, "readsolstatt: file name too long %s\n", name);
            continue;
        }
        FILE* fp = fopen_utf8(path, "r");
        if (!fp) {
            trace_log(2, "readsolstatt: file open error %s\n", path);
            continue;
        }
        readsolstatdata(fp, ts, te, tint, list);
        if (list->n == 0) trace_log(2, "readsolstatt: no solution in %s\n", path);
        std::fclose(fp);
    }
    return sort_solstat(list);
}

int readsolstat(const char* const* files, int nfile, solstatlist_t* list) {
    trace_log(3, "readsolstat: nfile=%d\n", nfile);
    const gnsstime_t none = {0, 0.0};
    return readsolstatt(files, nfile, none, none, 0.0, list);
}
