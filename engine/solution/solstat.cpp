// Solution-status files: reading the per-satellite "$SAT" records.
#include "solution/solstat.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "common/paths.h"
#include "common/satellites.h"
#include "common/trace.h"
#include "geo/constants.h"
#include "solution/number_text.h"

namespace {

constexpr int LINE_LEN = 8192;      // a line holds at most 8191 characters
constexpr int ID_LEN = 32;          // satellite id text
constexpr int SAT_FIELDS = 16;      // fields read of a "$SAT" record
constexpr int SAT_MIN_FIELDS = 15;  // the reject count may be missing

constexpr size_t READ_BLOCK = size_t{1} << 20;  // bytes read from the file at a time

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Fields of a "$SAT" record are separated by blanks and commas.
struct separator_table_t {
    bool sep[256];
    separator_table_t() : sep() {
        for (int c = 0; c < 256; c++) sep[c] = c == ',' || is_space(static_cast<char>(c));
    }
};
const separator_table_t SEPARATORS;

bool is_separator(char c) { return SEPARATORS.sep[static_cast<unsigned char>(c)]; }

// Next field of [*p, e); false at the end.
bool next_token(const char*& p, const char* e, const char** tok, size_t* len) {
    while (p < e && is_separator(*p)) ++p;
    if (p == e) return false;
    *tok = p;
    while (p < e && !is_separator(*p)) ++p;
    *len = static_cast<size_t>(p - *tok);
    return true;
}

bool field_ends(const char* q, const char* e) { return q == e || is_separator(*q); }

const char* skip_separators(const char* p, const char* e) {
    while (p < e && is_separator(*p)) ++p;
    return p;
}

// The next field as an integer, read in place; false when there is none or it
// is not one integer of fewer than 32 characters.
inline bool next_int(const char*& cursor, const char* e, int* v) {
    const char* p = skip_separators(cursor, e);
    if (p == e) return false;
    int x;
    const char* q = soltext::scan_int(p, e, &x);
    if (!q || !field_ends(q, e) || q - p >= 32) return false;
    *v = x;
    cursor = q;
    return true;
}

// The next field as a number: a short decimal in place, any other text of
// fewer than 64 characters as a whole.
inline bool next_double(const char*& cursor, const char* e, double* v) {
    const char* p = skip_separators(cursor, e);
    if (p == e) return false;
    double x;
    const char* q = soltext::scan_short_decimal(p, e, &x);
    if (q && field_ends(q, e)) {
        *v = x;
        cursor = q;
        return true;
    }
    const char* tok;
    size_t len;
    return next_token(cursor, e, &tok, &len) && len < 64 && soltext::to_double(tok, len, v);
}

struct sat_fields_t {
    int week;
    double tow;
    const char* id;
    size_t id_len;
    int frq;
    double az, el, resp, resc;
    int vsat, snr, fix, slip, lock, outc, slipc, rejc;
};

// Converts the fields after "$SAT" in order and stops at the first one that
// does not convert, as a formatted scan would; returns the number converted.
int scan_sat_fields(const char* p, const char* e, sat_fields_t* s) {
    int* const ints[] = {&s->vsat, &s->snr,  &s->fix,   &s->slip,
                         &s->lock, &s->outc, &s->slipc, &s->rejc};
    double* const dbls[] = {&s->az, &s->el, &s->resp, &s->resc};
    const char* tok;
    size_t len;
    int n = 0;
    if (!next_int(p, e, &s->week)) return n;
    ++n;
    if (!next_double(p, e, &s->tow)) return n;
    ++n;
    if (!next_token(p, e, &tok, &len) || len >= ID_LEN) return n;
    s->id = tok;
    s->id_len = len;
    ++n;
    if (!next_int(p, e, &s->frq)) return n;
    ++n;
    for (double* d : dbls) {
        if (!next_double(p, e, d)) return n;
        ++n;
    }
    for (int* i : ints) {
        if (!next_int(p, e, i)) return n;
        ++n;
    }
    return n;
}

// The conversions a status file repeats on every line: satellite ids (a
// handful of texts) and epoch times (one per group of lines). Both functions
// are pure, so a remembered answer is the answer.
class decode_cache_t {
public:
    int satellite(const char* id, size_t len) {
        if (len > 8) return sat_from_text(id, len);
        uint64_t key = 0;
        std::memcpy(&key, id, len);  // ids hold no NUL byte: zero-filled keys differ
        const size_t slot = static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 58);
        if (keys_[slot] != key || !used_[slot]) {
            keys_[slot] = key;
            sats_[slot] = sat_from_text(id, len);
            used_[slot] = true;
        }
        return sats_[slot];
    }
    gnsstime_t time(int week, double tow) {
        if (!has_time_ || week != week_ || std::memcmp(&tow, &tow_, sizeof tow) != 0) {
            time_ = gnsstime_from_gpsweek(week, tow);
            week_ = week;
            tow_ = tow;
            has_time_ = true;
        }
        return time_;
    }

private:
    static int sat_from_text(const char* id, size_t len) {
        char text[ID_LEN];
        std::memcpy(text, id, len);
        text[len] = '\0';
        return sat_from_id(text);
    }
    uint64_t keys_[64] = {};
    int sats_[64] = {};
    bool used_[64] = {};
    bool has_time_ = false;
    int week_ = 0;
    double tow_ = 0.0;
    gnsstime_t time_ = {0, 0.0};
};

// The line as the level-2 trace shows it: commas as blanks.
void trace_invalid(const char* format, const char* line, size_t len) {
    if (!trace_enabled(2)) return;
    std::string text(line, len);
    for (char& c : text)
        if (c == ',') c = ' ';
    trace_log(2, format, text.c_str());
}

// Decodes the text line[0..len) (no NUL byte) as a "$SAT" record.
int decode_sat_line(const char* line, size_t len, solstatrec_t* rec, decode_cache_t* cache) {
    trace_log(4, "decode_solstat:\n");
    if (len < 4 || std::memcmp(line, "$SAT", 4) != 0) return 0;
    const char* const e = line + len;
    sat_fields_t s = {};
    if ((len > 4 && !is_separator(line[4])) || scan_sat_fields(line + 4, e, &s) < SAT_MIN_FIELDS) {
        trace_invalid("invalid format of solution status: %s\n", line, len);
        return 0;
    }
    if (!(s.tow >= 0.0 && s.tow < 604800.0) || s.week < 0 || s.frq < 0 || s.frq > 255) {
        trace_invalid("invalid format of solution status: %s\n", line, len);
        return 0;
    }
    const int sat = cache->satellite(s.id, s.id_len);
    if (sat <= 0) {
        trace_invalid("invalid satellite in solution status: %s\n", s.id, s.id_len);
        return 0;
    }
    std::memset(static_cast<void*>(rec), 0, sizeof *rec);
    rec->time = cache->time(s.week, s.tow);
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

bool time_less(const solstatrec_t& a, const solstatrec_t& b) {
    return a.time.time < b.time.time ||
           (a.time.time == b.time.time && a.time.fraction < b.time.fraction);
}

// The lines of an open file, read in large blocks. A line is its text up to
// and with its line feed; one of more than LINE_LEN - 1 characters gives its
// first LINE_LEN - 1 and the rest is skipped so that it never reads as a line
// of its own. A line ends at a NUL byte (what follows up to the line feed is
// not read); the last line may lack its line feed.
class line_reader_t {
public:
    explicit line_reader_t(FILE* fp) : fp_(fp), buf_(new (std::nothrow) char[READ_BLOCK]) {}
    bool ok() const { return buf_ != nullptr; }

    // The next line in [*line, *line + *len), valid until the next call.
    bool next(const char** line, size_t* len) {
        if (skipping_ && !skip_rest()) return false;
        for (;;) {
            const char* b = buf_.get() + pos_;
            const size_t have = end_ - pos_;
            const size_t look = have < LINE_MAX ? have : LINE_MAX;
            if (const void* nl = std::memchr(b, '\n', look)) {
                const size_t n = static_cast<size_t>(static_cast<const char*>(nl) - b) + 1;
                pos_ += n;
                return cut(b, n, line, len);
            }
            if (have >= LINE_MAX) {  // too long: its first part, the rest skipped
                pos_ += LINE_MAX;
                skipping_ = true;
                return cut(b, LINE_MAX, line, len);
            }
            if (eof_) {
                if (have == 0) return false;
                pos_ = end_;
                return cut(b, have, line, len);
            }
            fill();
        }
    }

private:
    static constexpr size_t LINE_MAX = LINE_LEN - 1;

    static bool cut(const char* b, size_t n, const char** line, size_t* len) {
        const void* nul = std::memchr(b, '\0', n);
        *line = b;
        *len = nul ? static_cast<size_t>(static_cast<const char*>(nul) - b) : n;
        return true;
    }
    // Moves the unread bytes to the front and reads behind them.
    void fill() {
        const size_t have = end_ - pos_;
        if (pos_ > 0 && have > 0) std::memmove(buf_.get(), buf_.get() + pos_, have);
        pos_ = 0;
        end_ = have;
        const size_t nr = std::fread(buf_.get() + end_, 1, READ_BLOCK - end_, fp_);
        end_ += nr;
        if (nr == 0) eof_ = true;
    }
    // Drops the bytes up to and with the next line feed; false at the end.
    bool skip_rest() {
        for (;;) {
            const char* b = buf_.get() + pos_;
            if (const void* nl = std::memchr(b, '\n', end_ - pos_)) {
                pos_ += static_cast<size_t>(static_cast<const char*>(nl) - b) + 1;
                skipping_ = false;
                return true;
            }
            pos_ = end_;
            if (eof_) return false;
            fill();
        }
    }

    FILE* fp_;
    std::unique_ptr<char[]> buf_;
    size_t pos_ = 0, end_ = 0;
    bool eof_ = false;
    bool skipping_ = false;
};

void empty_list(solstatlist_t* list) {
    std::free(list->data);
    list->data = nullptr;
    list->n = list->nmax = 0;
}

}  // namespace

int decode_solstat(char* line, solstatrec_t* rec) {
    if (std::strncmp(line, "$SAT", 4) != 0) return 0;
    for (char* p = line; *p; ++p)
        if (*p == ',') *p = ' ';
    decode_cache_t cache;
    return decode_sat_line(line, std::strlen(line), rec, &cache);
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
    // Status files are written in time order: most need no sorting.
    if (!std::is_sorted(list->data, list->data + list->n, time_less))
        std::stable_sort(list->data, list->data + list->n, time_less);
    return 1;
}

void freesolstatbuf(solstatlist_t* list) {
    trace_log(3, "freesolstatbuf: n=%d\n", list->n);
    empty_list(list);
}

int readsolstatdata(FILE* fp, gnsstime_t ts, gnsstime_t te, double tint, solstatlist_t* list) {
    trace_log(3, "readsolstatdata:\n");
    line_reader_t lines(fp);
    std::unique_ptr<decode_cache_t> cache(new (std::nothrow) decode_cache_t());
    if (!lines.ok() || !cache) {
        trace_log(1, "readsolstatdata: memory allocation error\n");
        return list->n > 0;
    }
    const char* line;
    size_t len;
    solstatrec_t rec;
    while (lines.next(&line, &len)) {
        if (decode_sat_line(line, len, &rec, cache.get()) && time_in_window(rec.time, ts, te, tint))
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
        FILE* fp = fopen_input(path);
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
