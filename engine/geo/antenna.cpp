// Antenna phase-centre models: ANTEX and NGS readers, record search and the
// receiver and satellite range corrections.
#include "geo/antenna.h"

#include <sys/types.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/file_helpers.h"
#include "common/paths.h"
#include "common/satellites.h"
#include "common/trace.h"
#include "geo/atmosphere.h"
#include "geo/constants.h"

namespace {

constexpr int PCV_GROWTH = 256;        // records added per growth of the set
// This also caps the grid that antex_grid accepts, so a full row of an accepted grid, at most 1024
// values, fits the buffer of antex_pattern.
constexpr int MAX_ROW_VALUES = 1024;   // values of one pattern row that are read
constexpr double SAT_GRID_STEP = 1.0;  // satellite nadir grid (deg)
constexpr double RCV_GRID_STEP = 5.0;  // receiver zenith grid (deg)

// Copies at most width characters of text from start into out (width + 1).
void copy_columns(const std::string& text, size_t start, size_t width, char* out) {
    // n stays 0 when start lies at or past the end of the text, so a short line gives an empty
    // string instead of a read beyond its end. The terminator is written in either case.
    size_t n = 0;
    if (start < text.size()) {
        n = std::min(width, text.size() - start);
        std::memcpy(out, text.data() + start, n);
    }
    out[n] = '\0';
}

// Number of blank-separated tokens of text.
int count_tokens(const char* text) {
    int n = 0;
    for (const char* p = text; *p;) {
        while (*p == ' ' || *p == '\t') p++;
        if (!*p) break;
        n++;
        while (*p && *p != ' ' && *p != '\t') p++;
    }
    return n;
}

// An empty string counts as blank too. read_ngs_pcv relies on this: it looks at line[0] right
// after the test.
bool is_blank(const std::string& s) { return s.find_first_not_of(" \t") == std::string::npos; }

bool is_zero_time(gnsstime_t t) { return t.time == 0 && t.fraction == 0.0; }

// Frequency slot of an ANTEX frequency number; -1 for numbers without a slot.
int slot_of_frequency(int number) {
    // The slot is the index into off, var and rank. Frequency 5 therefore lands in slot 2, and a
    // number such as 7 gives -1, which makes the caller pass over the block.
    switch (number) {
        case 1:
            return 0;
        case 2:
            return 1;
        case 5:
            return 2;
        default:
            return -1;
    }
}

// Labels of the ANTEX format that this reader knows (used or ignored).
const char* const ANTEX_LABELS[] = {
    "ANTEX VERSION / SYST",
    "PCV TYPE / REFANT",
    "COMMENT",
    "END OF HEADER",
    "START OF ANTENNA",
    "TYPE / SERIAL NO",
    "METH / BY / # / DATE",
    "DAZI",
    "ZEN1 / ZEN2 / DZEN",
    "# OF FREQUENCIES",
    "VALID FROM",
    "VALID UNTIL",
    "SINEX CODE",
    "START OF FREQUENCY",
    "NORTH / EAST / UP",
    "END OF FREQUENCY",
    "START OF FREQ RMS",
    "END OF FREQ RMS",
    "END OF ANTENNA",
};

// The match is by substring, so trailing blanks after a label do no harm. The result only decides
// whether a skipped line is traced; it never changes what is stored.
bool known_label(const std::string& label) {
    for (const char* known : ANTEX_LABELS) {
        if (label.find(known) != std::string::npos) return true;
    }
    return false;
}

// Reading state of one ANTEX antenna.
struct AntexRecord {
    antpcv_t pcv;
    bool open = false;
    bool bad = false;
    std::string why;         // reason of a rejected record
    int sys = 0;             // system of a satellite antenna, 0 for a receiver antenna
    int slot = -1;           // slot of the open frequency block, -1 none
    bool store = false;      // the open frequency block is stored in its slot
    bool in_block = false;   // inside a frequency or RMS block
    // A block may write to a slot only if its rank is at least the one noted here. When all three
    // are still 0 at the end of the antenna, nothing usable was read and antex_close rejects the
    // record.
    int rank[ANT_NUM_FREQ];  // source of each slot: 0 none, 1 GPS block, 2 own system's block
    double zen1 = 0.0, zen2 = 0.0, dzen = 0.0;  // pattern grid of the file, dzen 0 when unknown

    // One AntexRecord serves the whole file, so everything has to be reset here or values of the
    // previous antenna would leak into the next. Zeroed ts and te also mean "no bound" for an
    // antenna without validity lines.
    void start() {
        std::memset(&pcv, 0, sizeof pcv);
        open = true;
        bad = false;
        why.clear();
        sys = 0;
        slot = -1;
        store = false;
        in_block = false;
        for (int& r : rank) r = 0;
        zen1 = zen2 = dzen = 0.0;
    }
    void reject(const std::string& reason) {
        // Only the first reason is kept, since later rejections may merely follow from it. Reading
        // goes on to the end of the antenna, where antex_close drops the record.
        if (!bad) why = reason;
        bad = true;
    }
};

// Puts a pattern row read on the file's grid onto the record's fixed grid
// (receiver: zenith 0..90 by 5 deg; satellite: nadir 0..18 by 1 deg),
// interpolating linearly and holding the end values beyond the row.
void resample_row(const double* v, int n, double zen1, double dzen, double step, double* out) {
    for (int j = 0; j < ANT_NUM_VAR; j++) {
        // x is the position of grid point j counted in steps of the file's row. With zen1 = 0,
        // dzen = 10 and step = 5, j = 3 gives x = 1.5, so out[3] is the mean of v[1] and v[2].
        const double x = (j * step - zen1) / dzen;
        if (x <= 0.0) {
            out[j] = v[0];
        } else if (x >= n - 1) {
            // A satellite row for 0..14 deg has n = 15, so the points for 14 to 18 deg all take
            // v[14].
            out[j] = v[n - 1];
        } else {
            // Here 0 < x < n - 1, so truncation equals floor and v[k + 1] is still inside the row.
            const int k = static_cast<int>(x);
            const double f = x - k;
            out[j] = f == 0.0 ? v[k] : v[k] * (1.0 - f) + v[k + 1] * f;
        }
    }
}

// Opens a frequency block and decides whether its lines are stored. The choice depends on r.sys,
// so the type line of the antenna must have been handled before.
void antex_frequency_start(AntexRecord& r, const std::string& line) {
    r.in_block = true;
    // The previous slot is closed first, so each early return below leaves a block whose offset
    // and pattern lines are ignored.
    r.slot = -1;
    r.store = false;
    // The system letter is the fourth character and the number the two after it: "   G02" gives G
    // and 2, hence slot 1.
    const int letter_sys = sys_from_letter(line.size() > 3 ? line[3] : ' ');
    char num[8];
    copy_columns(line, 4, 2, num);
    char* end = nullptr;
    const long number = std::strtol(num, &end, 10);
    if (end == num) {
        r.reject("frequency number unreadable");
        return;
    }
    const int slot = slot_of_frequency(static_cast<int>(number));
    // An unsupported frequency or system is no error. Only this block is passed over, and the
    // antenna keeps its other slots.
    if (slot < 0 || letter_sys == 0) return;

    // A receiver antenna's slots come from the GPS blocks; a satellite
    // antenna's from the blocks of its own system, else from GPS blocks.
    int rank = 0;
    if (r.sys == 0) {
        rank = letter_sys == SYS_GPS ? 2 : 0;
    } else if (letter_sys == r.sys) {
        rank = 2;
    } else if (letter_sys == SYS_GPS) {
        rank = 1;
    }
    r.slot = slot;
    // A block that ranks below what the slot already holds is ignored, so a GPS block coming after
    // the satellite's own one changes nothing.
    if (rank == 0 || rank < r.rank[slot]) return;
    // A better source replaces the slot entirely. For a Galileo satellite, G01 fills slot 0 with
    // rank 1 and a later E01 has rank 2; without the clearing, a line lacking in the E01 block
    // would leave the GPS value in place.
    if (rank > r.rank[slot]) {
        for (double& v : r.pcv.off[slot]) v = 0.0;
        for (double& v : r.pcv.var[slot]) v = 0.0;
        r.rank[slot] = rank;
    }
    r.store = true;
}

// Called only while r.store is set, which guarantees a valid r.slot. parse_pcv_values has already
// turned the file's millimetres into metres.
void antex_offset(AntexRecord& r, const std::string& line) {
    char buf[64];
    copy_columns(line, 0, 60, buf);
    double v[3];
    if (parse_pcv_values(buf, 3, v) < 3) {
        r.reject("NORTH / EAST / UP without three numbers");
        return;
    }
    double* off = r.pcv.off[r.slot];
    // The axis order depends on pcv.sat, another reason why the type line has to come before the
    // blocks.
    if (r.pcv.sat > 0) {  // satellite body frame x, y, z
        off[0] = v[0];
        off[1] = v[1];
        off[2] = v[2];
    } else {  // east, north, up
        // The file gives north first, while antmodel multiplies by a vector in east, north, up
        // order, so the first two values change places.
        off[0] = v[1];
        off[1] = v[0];
        off[2] = v[2];
    }
}

void antex_pattern(AntexRecord& r, const std::string& line) {
    // The first eight columns hold the NOAZI word and are cut off. The copy is needed because
    // parse_pcv_values writes into its text.
    std::vector<char> buf(line.begin() + std::min<size_t>(8, line.size()), line.end());
    buf.push_back('\0');
    // Counted before parsing, because parsing puts a NUL behind each token and a later count would
    // stop after the first.
    const int tokens = count_tokens(buf.data());
    std::vector<double> v(MAX_ROW_VALUES);
    const int n = parse_pcv_values(buf.data(), MAX_ROW_VALUES, v.data());
    // Parsing ends at the first token that is not a number, or after 1024 values. Either case
    // leaves n below tokens, so a row is never accepted in part.
    if (n == 0 || n != tokens) {
        r.reject("NOAZI row with text that is not a number");
        return;
    }
    double* var = r.pcv.var[r.slot];
    const double step = r.pcv.sat > 0 ? SAT_GRID_STEP : RCV_GRID_STEP;
    if (r.dzen > 0.0) {
        // A grid of 0..90 by 5 expects 90 / 5 + 1 = 19 values. Rounding rather than truncating
        // keeps a quotient such as 17.9999 from losing a value.
        const int expected = static_cast<int>(std::lround((r.zen2 - r.zen1) / r.dzen)) + 1;
        if (n != expected) {
            char why[96];
            std::snprintf(why, sizeof why, "NOAZI row of %d values for a grid of %d", n, expected);
            r.reject(why);
            return;
        }
        resample_row(v.data(), n, r.zen1, r.dzen, step, var);
    } else {
        // Without a usable grid line the row is taken on the fixed grid.
        if (n > ANT_NUM_VAR) {
            r.reject("NOAZI row longer than the pattern grid");
            return;
        }
        // A shorter row is padded with its last value, the same end rule as in resample_row.
        for (int j = 0; j < ANT_NUM_VAR; j++) var[j] = v[j < n ? j : n - 1];
    }
}

void antex_grid(AntexRecord& r, const std::string& line) {
    char buf[64];
    copy_columns(line, 0, 60, buf);
    double zen1, zen2, dzen;
    if (std::sscanf(buf, "%lf %lf %lf", &zen1, &zen2, &dzen) < 3) {
        r.reject("ZEN1 / ZEN2 / DZEN without three numbers");
        return;
    }
    // Written as a negation so that a dzen that is NaN is refused as well. Since dzen is stored
    // only when positive, antex_pattern can take 0 as "no grid" and divide safely otherwise.
    if (!(dzen > 0.0) || zen2 < zen1 || (zen2 - zen1) / dzen > MAX_ROW_VALUES - 1) {
        r.reject("invalid ZEN1 / ZEN2 / DZEN");
        return;
    }
    r.zen1 = zen1;
    r.zen2 = zen2;
    r.dzen = dzen;
}

// The texts keep the padding blanks of their 20-column fields. searchpcv is not disturbed by them,
// as it compares type word by word.
void antex_type(AntexRecord& r, const std::string& line) {
    copy_columns(line, 0, 20, r.pcv.type);
    copy_columns(line, 20, 20, r.pcv.code);
    // The record counts as a receiver antenna until all the tests for a satellite id below have
    // passed.
    r.pcv.sat = 0;
    r.sys = 0;
    // A satellite antenna has its id ("G01") in columns 21-23 and nothing in
    // columns 24-31.
    char gap[16];
    copy_columns(line, 23, 8, gap);
    // A receiver serial number that runs on into these columns shows up here, even if it begins
    // with a letter and a digit like a satellite id.
    if (std::strcmp(gap, "        ") != 0) return;
    const char c = r.pcv.code[0];
    if (!sys_from_letter(c) || !std::isdigit(static_cast<unsigned char>(r.pcv.code[1]))) return;
    r.pcv.sat = sat_from_id(r.pcv.code);
    r.sys = sat_to_system(r.pcv.sat, nullptr);
    // Number 0 is the mark of a receiver antenna, so an unnumbered satellite has to be dropped
    // rather than stored under it.
    if (r.pcv.sat == 0) r.reject("satellite outside the engine's numbering");
}

void antex_validity(AntexRecord& r, const std::string& line, gnsstime_t* t) {
    char buf[64];
    copy_columns(line, 0, 43, buf);
    // Rejected rather than left at zero, because searchpcv reads a zero time as having no bound on
    // that side.
    if (gnsstime_parse(buf, 0, 43, t) != 0) r.reject("unreadable validity time");
}

// The single exit for an ANTEX record: it is either appended to the set or traced with its reason.
// Calling it with no antenna open does nothing.
void antex_close(AntexRecord& r, antpcvset_t* set, const char* path) {
    if (!r.open) return;
    // One filled slot is enough for a record to be kept; the other slots then hold zeros.
    if (!r.bad && r.rank[0] == 0 && r.rank[1] == 0 && r.rank[2] == 0) {
        r.reject(r.sys == 0 ? "no GPS frequency block" : "no frequency block of its system or GPS");
    }
    if (r.bad) {
        trace_log(2, "readantex: antenna skipped: type=%s code=%s (%s) file=%s\n", r.pcv.type,
                  r.pcv.code, r.why.c_str(), path);
    } else {
        addpcv(&r.pcv, set);
    }
    r.open = false;
    r.in_block = false;
    r.slot = -1;
    r.store = false;
}

// First two blank-separated words of text (each cut to 63 characters).
int split_words(const char* text, char words[2][ANT_TYPE_LEN]) {
    int n = 0;
    const char* p = text;
    while (n < 2) {
        while (*p == ' ' || *p == '\t') p++;
        if (!*p) break;
        int len = 0;
        while (*p && *p != ' ' && *p != '\t') {
            // The rest of an overlong word is still consumed, so its tail is not taken for the
            // second word.
            if (len < ANT_TYPE_LEN - 1) words[n][len++] = *p;
            p++;
        }
        words[n][len] = '\0';
        n++;
    }
    return n;
}

}  // namespace

// Growing may move the array, so pointers obtained from searchpcv must not be used after a later
// call. A zero-filled set is a valid start, since realloc of a null pointer allocates.
void addpcv(const antpcv_t* pcv, antpcvset_t* set) {
    if (set->n >= set->nmax) {
        const int nmax = set->nmax + PCV_GROWTH;
        // The result goes to a separate pointer first: on failure realloc leaves the old block
        // alive, and it can still be freed below.
        void* grown = std::realloc(set->pcv, sizeof(antpcv_t) * static_cast<size_t>(nmax));
        if (!grown) {
            trace_log(1, "addpcv: memory allocation error\n");
            std::free(set->pcv);
            set->pcv = nullptr;
            set->n = set->nmax = 0;
            return;
        }
        set->pcv = static_cast<antpcv_t*>(grown);
        set->nmax = nmax;
    }
    set->pcv[set->n++] = *pcv;
}

int readantex(const char* path, antpcvset_t* set) {
    const PlainFileCopy plain(path);
    FILE* fp = plain.ok() ? fopen_input(plain.path()) : nullptr;
    if (!fp) {
        trace_log(2, "antex pcv file open error: %s\n", path);
        return 0;
    }
    // The set may already hold records from other files, so success is judged by the change in n
    // and not by n itself.
    const int n0 = set->n;
    AntexRecord r;
    std::string line;
    while (read_whole_line(fp, line)) {
        // Labels start at column 61, and the handlers below can count on having at least 60
        // characters.
        if (line.size() < 60) continue;
        const std::string label = line.substr(60);
        if (label.find("COMMENT") != std::string::npos) continue;

        if (label.find("START OF ANTENNA") != std::string::npos) {
            if (r.open) {
                // A new antenna before the end of the previous one means the earlier record is
                // incomplete, so it is dropped and only the new one is read on.
                r.reject("no END OF ANTENNA");
                antex_close(r, set, path);
            }
            r.start();
        } else if (label.find("END OF ANTENNA") != std::string::npos) {
            antex_close(r, set, path);
        } else if (!r.open) {
            if (!known_label(label)) {
                trace_log(2, "readantex: unknown label skipped: %s\n", label.c_str());
            }
        } else if (label.find("TYPE / SERIAL NO") != std::string::npos) {
            antex_type(r, line);
        } else if (label.find("ZEN1 / ZEN2 / DZEN") != std::string::npos) {
            antex_grid(r, line);
        } else if (label.find("VALID FROM") != std::string::npos) {
            antex_validity(r, line, &r.pcv.ts);
        } else if (label.find("VALID UNTIL") != std::string::npos) {
            antex_validity(r, line, &r.pcv.te);
        } else if (label.find("START OF FREQUENCY") != std::string::npos) {
            antex_frequency_start(r, line);
        } else if (label.find("START OF FREQ RMS") != std::string::npos) {
            // An RMS block repeats the labels of a frequency block. With store off, its lines
            // cannot overwrite the offsets and patterns read before.
            r.in_block = true;  // accuracies of the values: not used
            r.slot = -1;
            r.store = false;
        } else if (label.find("END OF FREQUENCY") != std::string::npos ||
                   label.find("END OF FREQ RMS") != std::string::npos) {
            r.in_block = false;
            r.slot = -1;
            r.store = false;
        } else if (label.find("NORTH / EAST / UP") != std::string::npos) {
            if (r.store) antex_offset(r, line);
        } else if (line.find("NOAZI") != std::string::npos) {
            if (r.store) antex_pattern(r, line);
        } else if (r.in_block) {
            // Azimuth-dependent rows: only the azimuth-independent row is used.
        } else if (!known_label(label)) {
            trace_log(2, "readantex: unknown label skipped: %s\n", label.c_str());
        }
    }
    if (r.open) {
        r.reject("file ends inside the antenna");
        antex_close(r, set, path);
    }
    std::fclose(fp);
    if (set->n == n0) {
        trace_log(2, "readantex: no antenna read: %s\n", path);
        return 0;
    }
    return 1;
}

// A record is a header line followed by six data lines: offset, ten and nine variations for slot
// 0, then the same for slot 1. Slot 2, sat and the validity times stay zero.
int read_ngs_pcv(const char* path, antpcvset_t* set) {
    const PlainFileCopy plain(path);
    FILE* fp = plain.ok() ? fopen_input(plain.path()) : nullptr;
    if (!fp) {
        trace_log(2, "ngs pcv file open error: %s\n", path);
        return 0;
    }
    const int n0 = set->n;
    antpcv_t pcv;
    std::memset(&pcv, 0, sizeof pcv);
    // Next data line of the open record (1..6); 0 before any record, 7 when
    // the record is complete or rejected.
    int count = 0;
    std::string line;

    auto drop_open = [&](const char* why) {
        // Only a record still waiting for data is reported. Before the first header and after a
        // complete record the call just sets the count to 7.
        if (count >= 1 && count <= 6) {
            trace_log(2, "read_ngs_pcv: antenna skipped: type=%s (%s) file=%s\n", pcv.type, why,
                      path);
        }
        count = 7;
    };

    while (read_whole_line(fp, line)) {
        if (line.size() > 61 && line[61] == '|') continue;
        if (is_blank(line)) continue;
        // Text in the first column starts a new antenna, while data lines are indented. A header
        // that arrives early therefore ends the unfinished record.
        if (line[0] != ' ' && line[0] != '\t') {
            drop_open("incomplete record");
            std::memset(&pcv, 0, sizeof pcv);
            copy_columns(line, 0, 61, pcv.type);
            count = 1;
            continue;
        }
        if (count < 1 || count > 6) continue;  // no record open, or it is complete

        std::vector<char> buf(line.begin(), line.end());
        buf.push_back('\0');
        double v[10];
        // The variation lines hold 10 + 9 = 19 values, exactly ANT_NUM_VAR, for zenith 0 to 45 and
        // 50 to 90 deg.
        const int want = (count == 1 || count == 4) ? 3 : (count == 2 || count == 5) ? 10 : 9;
        if (parse_pcv_values(buf.data(), want, v) < want) {
            drop_open("data line without the expected numbers");
            continue;
        }
        switch (count) {
            case 1:
            case 4: {
                double* off = pcv.off[count == 1 ? 0 : 1];
                off[0] = v[1];  // north, east, up -> east, north, up
                off[1] = v[0];
                off[2] = v[2];
                break;
            }
            case 2:
            case 5:
                std::memcpy(pcv.var[count == 2 ? 0 : 1], v, sizeof(double) * 10);
                break;
            default:
                std::memcpy(pcv.var[count == 3 ? 0 : 1] + 10, v, sizeof(double) * 9);
                break;
        }
        // The record is appended only after its sixth line, so the set never receives a half-read
        // one. The count then becomes 7, and further indented lines are skipped until the next
        // header.
        if (count == 6) addpcv(&pcv, set);
        count++;
    }
    drop_open("incomplete record");
    std::fclose(fp);
    if (set->n == n0) {
        trace_log(2, "read_ngs_pcv: no antenna read: %s\n", path);
        return 0;
    }
    return 1;
}

int readpcv(const char* path, antpcvset_t* set) {
    if (!path || !set) return 0;
    trace_log(3, "readpcv: file=%s\n", path);
    const std::string name = name_without_compression(path);  // "igs20.atx.gz" is ANTEX
    const char* ext = std::strrchr(name.c_str(), '.');
    const int stat = ext && (std::strcmp(ext, ".atx") == 0 || std::strcmp(ext, ".ATX") == 0)
                         ? readantex(path, set)
                         : read_ngs_pcv(path, set);
    for (int i = 0; i < set->n; i++) {
        const antpcv_t* p = set->pcv + i;
        trace_log(4, "sat=%2d type=%20s code=%s off=%8.4f %8.4f %8.4f  %8.4f %8.4f %8.4f\n", p->sat,
                  p->type, p->code, p->off[0][0], p->off[0][1], p->off[0][2], p->off[1][0],
                  p->off[1][1], p->off[1][2]);
    }
    return stat;
}

// The result points into the set's own array and stays valid only until the set grows or is freed.
const antpcv_t* searchpcv(int sat, const char* type, gnsstime_t time, const antpcvset_t* set) {
    trace_log(3, "searchpcv: sat=%2d type=%s\n", sat, type ? type : "");
    if (!set || !set->pcv) return nullptr;

    if (sat > 0) {
        for (int i = 0; i < set->n; i++) {
            const antpcv_t* p = set->pcv + i;
            if (p->sat != sat) continue;
            // Both comparisons are strict, so a time equal to either bound is still within the
            // validity.
            if (!is_zero_time(p->ts) && gnsstime_diff(p->ts, time) > 0.0) continue;
            if (!is_zero_time(p->te) && gnsstime_diff(p->te, time) < 0.0) continue;
            return p;
        }
        // A satellite without a valid record gets null; there is no fallback to the type text.
        return nullptr;
    }

    if (!type) return nullptr;
    char text[ANT_TYPE_LEN];
    std::snprintf(text, sizeof text, "%s", type);
    char want[2][ANT_TYPE_LEN];
    const int nw = split_words(text, want);
    if (nw == 0) return nullptr;

    // With a single word asked for, the radome is not compared, and the first record with that
    // antenna matches without a trace.
    for (int i = 0; i < set->n; i++) {
        char have[2][ANT_TYPE_LEN];
        const int nh = split_words(set->pcv[i].type, have);
        if (nh < nw) continue;
        if (std::strcmp(have[0], want[0]) != 0) continue;
        if (nw == 2 && std::strcmp(have[1], want[1]) != 0) continue;
        return set->pcv + i;
    }
    // This pass can only succeed when two words were given, as for one word it repeats the test
    // that has just failed.
    for (int i = 0; i < set->n; i++) {
        char have[2][ANT_TYPE_LEN];
        if (split_words(set->pcv[i].type, have) < 1) continue;
        if (std::strcmp(have[0], want[0]) != 0) continue;
        trace_log(2, "pcv without radome is used type=%s\n", type);
        return set->pcv + i;
    }
    return nullptr;
}

void antmodel(const antpcv_t* pcv, const double* del, const double* azel, int opt, double* dant) {
    trace_log(4, "antmodel: azel=%6.1f %4.1f opt=%d\n", azel[0] * R2D, azel[1] * R2D, opt);
    const double cosel = std::cos(azel[1]);
    // Unit vector towards the satellite in east, north, up, with azimuth counted from north
    // towards east. At an elevation of 90 deg it is (0, 0, 1).
    const double e[3] = {std::sin(azel[0]) * cosel, std::cos(azel[0]) * cosel, std::sin(azel[1])};
    for (int i = 0; i < ANT_NUM_FREQ; i++) {
        double dot = 0.0;
        for (int j = 0; j < 3; j++) dot += (pcv->off[i][j] + del[j]) * e[j];
        // A phase centre displaced towards the satellite shortens the range, hence the minus sign.
        // With 0.1 m up in off, 1.5 m up in del and the satellite overhead, the result is -1.6 m
        // before the variation.
        dant[i] = -dot;
        if (opt) dant[i] += interp_pcv5(90.0 - azel[1] * R2D, pcv->var[i]);
    }
    trace_log(5, "antmodel: dant=%6.3f %6.3f\n", dant[0], dant[1]);
}

void antmodel_s(const antpcv_t* pcv, double nadir, double* dant) {
    trace_log(4, "antmodel_s: nadir=%6.1f\n", nadir * R2D);
    for (int i = 0; i < ANT_NUM_FREQ; i++) {
        // interp_pcv5 expects 5-degree steps, whereas satellite patterns have 1-degree steps, so
        // the angle is multiplied by 5. A nadir of 7.5 deg becomes 37.5 and falls midway between
        // var[7] and var[8].
        dant[i] = interp_pcv5(nadir * R2D * 5.0, pcv->var[i]);
    }
    trace_log(5, "antmodel_s: dant=%6.3f %6.3f\n", dant[0], dant[1]);
}
