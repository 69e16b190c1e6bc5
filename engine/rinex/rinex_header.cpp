// RINEX header reading.
#include "rinex/rinex_header.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/file_helpers.h"
#include "common/satellites.h"
#include "common/trace.h"
#include "rinex/rinex_nav.h"

namespace {

constexpr int LABEL_POS = 60;           // the label stands from this offset on
constexpr int MAX_COUNTED_LINES = 1024; // labelled lines read before a file is not RINEX
// The last slot of a row is kept back for the empty string that ends its type list.
constexpr int MAX_TYPES = RNX_MAX_OBSTYPE - 1;

// What a header read may take from the stream: lines of any length and
// bytes, so that a file whose header does not end soon (a huge file of
// anything else) is refused after a bounded read. Type lists read their
// continuation lines from the same budget.
struct header_budget {
    // Both counters add up over the whole header, including continuation lines. `spent` is set
    // only when a read is refused, which lets readrnxh tell an exhausted budget from a plain end
    // of file.
    long lines = 0;
    long bytes = 0;
    bool spent = false;
};

// One line of the header within the budget (without one: unbounded); -1 at
// the end of the stream or once the budget is spent.
int header_line(FILE* fp, char* line, header_budget* budget) {
    // decode_obsh_lines passes no budget; the line is then limited only by what rnx_read_line
    // allows.
    if (!budget) return rnx_read_line(fp, line);
    if (budget->lines >= RNX_MAX_HEADER_LINES || budget->bytes >= RNX_MAX_HEADER_BYTES) {
        budget->spent = true;
        line[0] = '\0';
        return -1;
    }
    // The bytes still left in the budget are the limit for this one line, so a single endless line
    // is bounded as well as many short ones.
    long taken = 0;
    const int len = read_text_line(fp, line, RNX_MAX_LINE + 1, &taken, RNX_MAX_HEADER_BYTES - budget->bytes);
    budget->lines++;
    // A line of zero bytes (a sparse file) counts as one byte at least.
    budget->bytes += taken > 0 ? taken : 1;
    return len;
}

// Declared ahead because decode_by_type calls it, while its definition needs decode_obsh_line and
// the list decoders further down.
int obsh_lines(FILE* fp, const char* line, obsset_t* times, double ver, int* tsys, rnx_obstypes_t tobs,
               navdata_t* nav, stainfo_t* sta, int* header_end, header_budget* budget);

// System letters of the observation-type rows, in row order.
constexpr char ROW_LETTERS[] = "GREJSCI";

// Default tracking-mode letters of a two-character RINEX 3 type, per row and
// by the band's position in "1256789".
constexpr char DEFAULT_BANDS[] = "1256789";
// Column i of a row belongs to the band DEFAULT_BANDS[i], and a blank means that the type gets no
// default. For GPS, band 2 is at position 1 and gives 'W'; for BeiDou, band 6 is at position 3 and
// gives 'X'.
constexpr const char* DEFAULT_ATTRS[RNX_NUM_SYS] = {
    "CWX    ",  // GPS
    "CC     ",  // GLONASS
    "X XXXX ",  // Galileo
    "CXXX   ",  // QZSS
    "C X    ",  // SBAS
    "X  XX  ",  // BeiDou
    "  A   A",  // NavIC
};

// System bits of the rows filled from a RINEX 2 type list.
constexpr int RINEX2_ROW_SYS[6] = {SYS_GPS, SYS_GLO, SYS_GAL, SYS_QZS, SYS_SBS, SYS_CMP};

// Copies a line into a buffer of RNX_MAX_LINE + 1 bytes, cutting it there.
void copy_line(char* dst, const char* src) {
    const size_t n = strnlen(src, RNX_MAX_LINE);
    std::memmove(dst, src, n);
    dst[n] = '\0';
}

// The length test must come first: on a shorter line the offset would lie beyond the terminator.
// The label is searched as a substring, so blanks around it do not matter.
bool has_label(const char* line, int len, const char* label) {
    return len > LABEL_POS && std::strstr(line + LABEL_POS, label) != nullptr;
}

// Copies offsets start..start+width-1 of the line (fewer at its end) without
// trailing blanks into dst of dst_size bytes; a longer field is cut.
void copy_field(char* dst, int dst_size, const char* line, int start, int width) {
    // With a line of 30 characters, start 20 and width 20, end is cut to 30 and 10 characters are
    // copied. A start beyond the line's end makes n negative, which becomes 0 and leaves dst an
    // empty string. The result is terminated in every case.
    const int len = static_cast<int>(std::strlen(line));
    int end = start + width;
    if (end > len) end = len;
    int n = end - start;
    if (n < 0) n = 0;
    if (n > dst_size - 1) n = dst_size - 1;
    while (n > 0 && line[start + n - 1] == ' ') n--;
    if (n > 0) std::memcpy(dst, line + start, static_cast<size_t>(n));
    dst[n] = '\0';
}

// Month must be 1..12, since it indexes the table; rnx_calendar_to_time checks it before calling.
int days_in_month(int year, int month) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) return 29;
    return days[month - 1];
}

// Reads the header times "%6lf%6lf%6lf%6lf%6lf%13lf" of TIME OF FIRST/LAST OBS.
int read_header_time(const char* line, int tsys, gnsstime_t* t) {
    // scanf skips blanks without counting them in a field's width, so the widths limit the digits
    // of each number rather than fix its columns. All six numbers are required; on failure *t
    // keeps its value.
    double v[6];
    if (std::sscanf(line, "%6lf%6lf%6lf%6lf%6lf%13lf", v, v + 1, v + 2, v + 3, v + 4, v + 5) < 6)
        return 0;
    gnsstime_t time;
    if (!rnx_calendar_to_time(v, &time)) return 0;
    *t = rnx_time_to_gps(time, tsys);
    return 1;
}

// Continuation of a type list: blank where the first line holds the system
// and the count, and without a label (60 characters or fewer) or with the
// list's label.
bool is_continuation(const char* line, int len, const char* label) {
    // The first six columns hold the system letter or the count on a list's first line, so a
    // character there means that a new list or another header line has begun.
    for (int i = 0; i < 6 && i < len; i++) {
        if (line[i] != ' ') return false;
    }
    return len <= LABEL_POS || has_label(line, len, label);
}

// Reads the next line of a type list into `next`. 1 when it continues the
// list; 0 at the end of the stream; -1 when another header line stood there
// (left in `next` for the caller to decode).
int read_continuation(FILE* fp, char* next, const char* label, header_budget* budget) {
    // A negative length also stands for a spent budget, so a list ends there just as it does at
    // the end of the stream.
    const int len = header_line(fp, next, budget);
    if (len < 0) return 0;
    return is_continuation(next, len, label) ? 1 : -1;
}

// "SYS / # / OBS TYPES". Returns the number of further lines read; a foreign
// header line met in place of a continuation is returned in `pending`.
int decode_rinex3_types(FILE* fp, const char* line, double ver, rnx_obstypes_t tobs,
                        char* pending, int* has_pending, header_budget* budget) {
    static const char LABEL[] = "SYS / # / OBS TYPES";
    // strchr also finds the terminator of ROW_LETTERS, so a line starting with '\0' would give row
    // 7, past the seven letters; hence the separate test for it.
    const char* p = std::strchr(ROW_LETTERS, line[0]);
    if (line[0] == '\0' || !p) {
        trace_log(2, "invalid system code: sys=%c\n", line[0]);
        return 0;
    }
    const int row = static_cast<int>(p - ROW_LETTERS);
    // The count stands in columns 3..5. A blank, zero or negative count skips the loop and leaves
    // the row empty.
    const int n = rnx_value_to_int(text_field_to_num(line, 3, 3));
    int lines = 0, stored = 0;
    char buff[RNX_MAX_LINE + 1];
    copy_line(buff, line);
    // Types stand every 4 columns from 7 to 55, 13 to a line. The 14th (j = 13) would start at 59,
    // which is over 58, so the next line is read and k goes back to 7.
    for (int j = 0, k = 7; j < n; j++, k += 4) {
        if (k > 58) {
            const int r = read_continuation(fp, buff, LABEL, budget);
            if (r == 0) break;
            // Counted before the kind of line is known: a foreign header line has been taken from
            // the stream too.
            lines++;
            if (r < 0) {
                trace_log(2, "obs type list ended early: sys=%c n=%d read=%d\n", line[0], n, j);
                copy_line(pending, buff);
                *has_pending = 1;
                break;
            }
            k = 7;
        }
        // Types beyond the row's capacity are dropped, but the loop runs on to the declared count
        // so that their continuation lines are still consumed and not mistaken for header lines.
        if (stored < MAX_TYPES) copy_field(tobs[row][stored++], 4, buff, k, 3);
    }
    // Ends the list at what was really read, which may be fewer than n. A second list for the same
    // system overwrites the row from its start.
    tobs[row][stored][0] = '\0';

    // Version 3.02 named BeiDou B1I by band 1 (C1I, C1Q, C1X); the engine,
    // like versions 3.03 and later, by band 2.
    if (row == RNX_SYS_CMP && std::fabs(ver - 3.02) < 1e-3) {
        // For example "C1I" becomes "C2I" and "L1X" becomes "L2X", while "C1P" stays. The test of
        // t[2] is needed because strchr would also match the terminator of a two-character type.
        for (int j = 0; j < stored; j++) {
            char* t = tobs[row][j];
            if (t[1] == '1' && t[2] && std::strchr("IQX", t[2])) t[1] = '2';
        }
    }
    // Two-character types get the system's default tracking mode of the band.
    for (int j = 0; j < stored; j++) {
        char* type = tobs[row][j];
        // Only types of exactly two characters go on; complete three-character types are left as
        // the file gives them.
        if (type[0] == '\0' || type[1] == '\0' || type[2] != '\0') continue;
        const char* b = std::strchr(DEFAULT_BANDS, type[1]);
        if (!b) continue;
        // For GPS "L2", band 2 is at position 1 of DEFAULT_BANDS, the attribute is 'W' and the
        // type becomes "L2W". Galileo has a blank there, so its "L2" stays as it is.
        const char attr = DEFAULT_ATTRS[row][b - DEFAULT_BANDS];
        if (attr != ' ') {
            type[2] = attr;
            type[3] = '\0';
        }
        trace_log(2, "set default for unknown code: sys=%c code=%s\n", line[0], type);
    }
    return lines;
}

// "# / TYPES OF OBSERV" (RINEX 2).
int decode_rinex2_types(FILE* fp, const char* line, double ver, rnx_obstypes_t tobs,
                        char* pending, int* has_pending, header_budget* budget) {
    static const char LABEL[] = "# / TYPES OF OBSERV";
    // Unlike the version 3 list, this one names no system: the count fills columns 0..5 and the
    // types apply to all systems of the file.
    const int n = rnx_value_to_int(text_field_to_num(line, 0, 6));
    int lines = 0, stored = 0;
    char buff[RNX_MAX_LINE + 1];
    copy_line(buff, line);
    // Types stand every 6 columns from 10 to 58, nine to a line. The tenth (j = 9) would start at
    // 64, so it is taken from column 10 of the next line.
    for (int j = 0, k = 10; j < n; j++, k += 6) {
        if (k > 58) {
            const int r = read_continuation(fp, buff, LABEL, budget);
            if (r == 0) break;
            lines++;
            if (r < 0) {
                trace_log(2, "obs type list ended early: n=%d read=%d\n", n, j);
                copy_line(pending, buff);
                *has_pending = 1;
                break;
            }
            k = 10;
        }
        // As in the version 3 list, surplus types are skipped without leaving the loop, so that
        // their continuation lines are still read.
        if (stored >= MAX_TYPES) continue;
        if (ver <= 2.99) {
            char type2[3];
            copy_field(type2, 3, buff, k, 2);
            // One type is translated for six systems into the same position of each row. Where a
            // system has no such signal, convcode leaves three blanks, which keeps the position
            // filled, so index j means the j-th listed type in all six rows.
            for (int row = 0; row < 6; row++) convcode(ver, RINEX2_ROW_SYS[row], type2, tobs[row][stored]);
        }
        stored++;
    }
    if (ver <= 2.99) {
        // Every row filled here ends after its last type (NavIC stays empty).
        for (int row = 0; row < 6; row++) tobs[row][stored][0] = '\0';
    } else {
        tobs[RNX_SYS_GPS][stored][0] = '\0';
    }
    return lines;
}

// Eight groups "Rnn ccc" of 7 characters from offset 4 (slot, channel).
void decode_glonass_slots(const char* line, navdata_t* nav) {
    // The group "R07 -5" gives slot 7 and channel -5, stored as glo_fcn[6] = 3. A blank or
    // malformed group, or a slot out of range, is passed over without ending the line, and the
    // entries it would have set keep their values.
    for (int i = 0, k = 4; i < 8; i++, k += 7) {
        char group[8];
        copy_field(group, sizeof group, line, k, 7);
        int slot, channel;
        if (std::sscanf(group, "R%2d %2d", &slot, &channel) < 2) continue;
        if (slot < 1 || slot > NAV_GLO_SLOTS) continue;
        nav->glo_fcn[slot - 1] = static_cast<int8_t>(channel + 8);
    }
}

// Each group of 13 columns has its code at offset 1 and its value at offset 5. The bias goes to
// the code's position in CODES, not to the group's position in the line, so the file may list the
// codes in any order. Codes that are absent keep their earlier value.
void decode_glonass_biases(const char* line, navdata_t* nav) {
    static const char* const CODES[4] = {"C1C", "C1P", "C2C", "C2P"};
    for (int i = 0, k = 0; i < 4; i++, k += 13) {
        char code[4];
        copy_field(code, sizeof code, line, k + 1, 3);
        for (int j = 0; j < 4; j++) {
            if (std::strcmp(code, CODES[j]) == 0) {
                nav->glo_cpbias[j] = text_field_to_num(line, k + 5, 8);
                break;
            }
        }
    }
}

// Wide-lane satellite fractional biases listed in COMMENT lines.
void decode_wlbias(const char* line, navdata_t* nav) {
    // Cut at the label column so that label text can't be read as part of a number. copy_field
    // also removes trailing blanks, which is why the length is tested before scanning from a fixed
    // offset below.
    char head[LABEL_POS + 1];
    copy_field(head, sizeof head, line, 0, LABEL_POS);
    char id[4];
    double value;
    int sat;
    // Two layouts are accepted: lines starting with "WL" have the satellite at column 3 and the
    // value from column 40, others have the satellite at column 1 and the value from column 6. A
    // line whose satellite or number can't be read changes nothing.
    if (std::strncmp(head, "WL", 2) == 0) {
        copy_field(id, sizeof id, head, 3, 3);
        sat = sat_from_id(id);
        if (sat && std::strlen(head) > 40 && std::sscanf(head + 40, "%lf", &value) == 1)
            nav->wlbias[sat - 1] = value;
        return;
    }
    copy_field(id, sizeof id, head, 1, 3);
    sat = sat_from_id(id);
    if (sat && std::strlen(head) > 6 && std::sscanf(head + 6, "%lf", &value) == 1)
        nav->wlbias[sat - 1] = value;
}

// The line goes to the decoder of the file type; the number of further
// lines that the decoder read is returned.
int decode_by_type(FILE* fp, char type, const char* line, obsset_t* times, double ver,
                   int* tsys, rnx_obstypes_t tobs, navdata_t* nav, stainfo_t* sta,
                   int* header_end, header_budget* budget) {
    // Only observation headers have lists that run over several lines, so only that case can read
    // on in the stream or set header_end. Clock headers, and lines met before the type is known,
    // fall to the default and are ignored.
    switch (type) {
        case 'O':
            return obsh_lines(fp, line, times, ver, tsys, tobs, nav, sta, header_end, budget);
        case 'N':
        case 'L':
        case 'J':
            decode_navh(line, nav);
            return 0;
        case 'G':
            decode_gnavh(line, nav);
            return 0;
        case 'H':
            decode_hnavh(line, nav);
            return 0;
        default:
            return 0;
    }
}

}  // namespace

void init_stainfo(stainfo_t* sta) {
    if (!sta) return;
    std::memset(sta, 0, sizeof *sta);
}

int rnx_read_line(FILE* fp, char* line, long* taken) {
    // The buffer must hold RNX_MAX_LINE + 1 bytes, the last for the terminator.
    return read_text_line(fp, line, RNX_MAX_LINE + 1, taken, RNX_MAX_LINE_SKIP);
}

// GPS, Galileo, QZSS and NavIC times pass unchanged through the default: they are treated as
// already aligned with GPS time.
gnsstime_t rnx_time_to_gps(gnsstime_t t, int tsys) {
    switch (tsys) {
        case RNX_TSYS_UTC: return gnsstime_utc_to_gps(t);
        case RNX_TSYS_GLO: return gnsstime_glo_to_gps(t);
        case RNX_TSYS_BDS: return gnsstime_bds_to_gps(t);
        default: return t;
    }
}

int rnx_calendar_to_time(const double v[6], gnsstime_t* t) {
    // Tested first because NaN makes both range comparisons of the seconds false and would
    // otherwise be accepted there.
    for (int i = 0; i < 6; i++) {
        if (!std::isfinite(v[i])) return 0;
    }
    double year = v[0];
    if (year >= 0.0 && year < 100.0) year = year_4digit(year);
    if (year < 1970.0 || year > 2099.0 || year != std::floor(year)) return 0;
    // Month has to be checked before the day, since days_in_month uses it as an index.
    if (v[1] < 1.0 || v[1] > 12.0 || v[1] != std::floor(v[1])) return 0;
    if (v[2] < 1.0 || v[2] != std::floor(v[2])) return 0;
    if (v[2] > days_in_month(static_cast<int>(year), static_cast<int>(v[1]))) return 0;
    if (v[3] < 0.0 || v[3] > 23.0 || v[3] != std::floor(v[3])) return 0;
    if (v[4] < 0.0 || v[4] > 59.0 || v[4] != std::floor(v[4])) return 0;
    // Converters that write the receiver's own clock reading put a tag a
    // millisecond before the minute as "-0.0010000" of the next one: a
    // second less than a second below zero counts.
    if (v[5] <= -1.0 || v[5] >= 60.0) return 0;
    // Negative seconds go into the conversion as they are: 12:05 with -0.001 seconds stands for
    // 12:04:59.999.
    const calendar_t c = {year, v[1], v[2], v[3], v[4], v[5]};
    const gnsstime_t time = gnsstime_from_calendar(c);
    // A zero time counts as a failed conversion, and *t is then left as it was.
    if (time.time == 0) return 0;
    *t = time;
    return 1;
}

// Returns 1 only once END OF HEADER has been met, leaving the stream at the first line of the
// body. On 0 the outputs may be partly filled. *tsys has no default here: it keeps the caller's
// value until a version line or a TIME OF FIRST OBS line sets it.
int readrnxh(FILE* fp, obsset_t* times, double* ver, char* type, int* sys, int* tsys,
             rnx_obstypes_t tobs, navdata_t* nav, stainfo_t* sta) {
    trace_log(3, "readrnxh:\n");
    *ver = 2.10;
    *type = ' ';
    *sys = SYS_GPS;
    char line[RNX_MAX_LINE + 1];
    int counted = 0, wl_block = 0, len;
    header_budget budget;

    while ((len = header_line(fp, line, &budget)) >= 0) {
        // Lines too short to carry a label are skipped but still use up budget. Past this point
        // the line has more than 60 characters, so the fixed columns 20, 40 and 42 read below lie
        // inside it.
        if (len <= LABEL_POS) continue;
        const char* label = line + LABEL_POS;
        if (std::strstr(label, "RINEX VERSION / TYPE")) {
            *ver = text_field_to_num(line, 0, 9);
            *type = line[20];
            int sys_col = 40;
            // Clock files of version 3.04 put the type one column and the
            // system two columns further right (F4.2,17X,A1,20X,A1).
            if (*type == ' ' && *ver >= 3.035 && len > 42 && line[21] == 'C') {
                *type = 'C';
                sys_col = 42;
            }
            // A blank system means GPS. 'M' (mixed) gives SYS_NONE with GPS time, and an unknown
            // letter leaves the system and time system as they were. For observation files TIME OF
            // FIRST OBS may replace the time system afterwards.
            switch (line[sys_col]) {
                case ' ':
                case 'G': *sys = SYS_GPS; *tsys = RNX_TSYS_GPS; break;
                case 'R': *sys = SYS_GLO; *tsys = RNX_TSYS_UTC; break;
                case 'E': *sys = SYS_GAL; *tsys = RNX_TSYS_GAL; break;
                case 'S': *sys = SYS_SBS; *tsys = RNX_TSYS_GPS; break;
                case 'J': *sys = SYS_QZS; *tsys = RNX_TSYS_QZS; break;
                case 'C': *sys = SYS_CMP; *tsys = RNX_TSYS_BDS; break;
                case 'I': *sys = SYS_IRN; *tsys = RNX_TSYS_IRN; break;
                case 'M': *sys = SYS_NONE; *tsys = RNX_TSYS_GPS; break;
                default: trace_log(2, "not supported satellite system: %c\n", line[sys_col]); break;
            }
            continue;
        }
        if (std::strstr(label, "PGM / RUN BY / DATE")) continue;
        if (std::strstr(label, "COMMENT")) {
            // The title is looked for in the whole line, as it stands in the comment text before
            // the label; both spellings are accepted.
            if (std::strstr(line, "WIDELANE SATELLITE FRACTIONAL BIASES") ||
                std::strstr(line, "WIDELANE SATELLITE FRACTIONNAL BIASES")) {
                // Never reset within a header: from the title on, each further COMMENT line is
                // tried as a bias entry, and those that do not parse have no effect.
                wl_block = 1;
            } else if (wl_block && nav) {
                decode_wlbias(line, nav);
            }
            continue;
        }
        // Set here when the line itself is END OF HEADER, or by the decoder below when a type list
        // has already consumed that line. Without the second way the loop would run on into the
        // body of the file.
        int header_end = std::strstr(label, "END OF HEADER") != nullptr;
        decode_by_type(fp, *type, line, times, *ver, tsys, tobs, nav, sta, &header_end, &budget);
        if (header_end) return 1;
        // Version, program and COMMENT lines do not count here. The limit applies only while no
        // file type is known; a file with a type is bounded by the budget alone.
        if (++counted >= MAX_COUNTED_LINES && *type == ' ') return 0;
    }
    if (budget.spent) {
        trace_log(2, "readrnxh: no END OF HEADER within %d lines or %ld bytes: not read as a RINEX header\n",
                  RNX_MAX_HEADER_LINES, RNX_MAX_HEADER_BYTES);
    }
    return 0;
}

void decode_obsh(FILE* fp, const char* line, obsset_t* times, double ver, int* tsys,
                 rnx_obstypes_t tobs, navdata_t* nav, stainfo_t* sta) {
    // For callers that do not ask whether a type list ran into END OF HEADER: the flag is received
    // and dropped.
    int header_end = 0;
    decode_obsh_lines(fp, line, times, ver, tsys, tobs, nav, sta, &header_end);
}

namespace {

// One observation-header line. Returns the number of further lines read; a
// header line met where a continuation was expected is left in `pending`.
int decode_obsh_line(FILE* fp, const char* line, obsset_t* times, double ver, int* tsys,
                     rnx_obstypes_t tobs, navdata_t* nav, stainfo_t* sta, char* pending,
                     int* has_pending, header_budget* budget) {
    trace_log(4, "decode_obsh: ver=%.2f\n", ver);
    const int len = static_cast<int>(std::strlen(line));
    if (len <= LABEL_POS) return 0;
    const char* label = line + LABEL_POS;
    int lines = 0;

    // Labels are matched as substrings and the first match ends the chain; a line with none of
    // them is ignored. A null sta or nav skips the storing only, while type lists and the time
    // system are decoded regardless.
    if (std::strstr(label, "MARKER NAME")) {
        if (sta) copy_field(sta->marker_name, sizeof sta->marker_name, line, 0, 60);
    } else if (std::strstr(label, "MARKER NUMBER")) {
        if (sta) copy_field(sta->marker_number, sizeof sta->marker_number, line, 0, 20);
    } else if (std::strstr(label, "OBSERVER / AGENCY")) {
        if (sta) {
            copy_field(sta->observer, sizeof sta->observer, line, 0, 20);
            copy_field(sta->agency, sizeof sta->agency, line, 20, 40);
        }
    } else if (std::strstr(label, "REC # / TYPE / VERS")) {
        if (sta) {
            copy_field(sta->receiver_serial, sizeof sta->receiver_serial, line, 0, 20);
            copy_field(sta->receiver_type, sizeof sta->receiver_type, line, 20, 20);
            copy_field(sta->receiver_version, sizeof sta->receiver_version, line, 40, 20);
        }
    } else if (std::strstr(label, "ANT # / TYPE")) {
        if (sta) {
            copy_field(sta->antenna_serial, sizeof sta->antenna_serial, line, 0, 20);
            copy_field(sta->antenna_descriptor, sizeof sta->antenna_descriptor, line, 20, 20);
        }
    } else if (std::strstr(label, "APPROX POSITION XYZ")) {
        if (sta) {
            for (int i = 0; i < 3; i++) sta->approx_position[i] = text_field_to_num(line, 14 * i, 14);
        }
    } else if (std::strstr(label, "ANTENNA: DELTA H/E/N")) {
        if (sta) {
            // The file gives height, east, north; the record holds east, north, height.
            const double h = text_field_to_num(line, 0, 14);
            const double e = text_field_to_num(line, 14, 14);
            const double n = text_field_to_num(line, 28, 14);
            sta->antenna_delta[0] = e;
            sta->antenna_delta[1] = n;
            sta->antenna_delta[2] = h;
        }
    } else if (std::strstr(label, "SYS / # / OBS TYPES")) {
        lines = decode_rinex3_types(fp, line, ver, tobs, pending, has_pending, budget);
    } else if (std::strstr(label, "# / TYPES OF OBSERV")) {
        lines = decode_rinex2_types(fp, line, ver, tobs, pending, has_pending, budget);
    } else if (std::strstr(label, "TIME OF FIRST OBS")) {
        char name[4];
        copy_field(name, sizeof name, line, 48, 3);
        // The name has to be decoded before the time, because read_header_time converts with
        // *tsys. A blank or unknown name keeps the time system derived from the version line.
        if (!std::strcmp(name, "GPS")) *tsys = RNX_TSYS_GPS;
        else if (!std::strcmp(name, "GLO")) *tsys = RNX_TSYS_GLO;
        else if (!std::strcmp(name, "GAL")) *tsys = RNX_TSYS_GAL;
        else if (!std::strcmp(name, "QZS")) *tsys = RNX_TSYS_QZS;
        else if (!std::strcmp(name, "BDT")) *tsys = RNX_TSYS_BDS;
        else if (!std::strcmp(name, "IRN")) *tsys = RNX_TSYS_IRN;
        if (times && !read_header_time(line, *tsys, &times->first_time))
            trace_log(2, "decode_obsh: failed to parse TIME OF FIRST OBS\n");
    } else if (std::strstr(label, "TIME OF LAST OBS")) {
        // Uses the time system known by now and ignores any name on this line, so it relies on
        // TIME OF FIRST OBS standing earlier when that differs from the version line's default.
        if (times && !read_header_time(line, *tsys, &times->last_time))
            trace_log(2, "decode_obsh: failed to parse TIME OF LAST OBS\n");
    } else if (std::strstr(label, "GLONASS SLOT / FRQ #")) {
        if (nav) decode_glonass_slots(line, nav);
    } else if (std::strstr(label, "GLONASS COD/PHS/BIS")) {
        if (nav) decode_glonass_biases(line, nav);
    } else if (std::strstr(label, "LEAP SECONDS")) {
        if (nav) nav->leaps = rnx_value_to_int(text_field_to_num(line, 0, 6));
    }

    return lines;
}

// Decodes a line and then, in a loop, each header line that a type list ran into. If a GPS list
// declares 20 types but its second line is the GLONASS list, that line comes back as pending and
// is decoded next, and may itself leave another. Every round takes at least one line from the
// stream, so the loop ends.
int obsh_lines(FILE* fp, const char* line, obsset_t* times, double ver, int* tsys, rnx_obstypes_t tobs,
               navdata_t* nav, stainfo_t* sta, int* header_end, header_budget* budget) {
    char current[RNX_MAX_LINE + 1], pending[RNX_MAX_LINE + 1];
    copy_line(current, line);
    int lines = 0;
    for (;;) {
        int has_pending = 0;
        lines += decode_obsh_line(fp, current, times, ver, tsys, tobs, nav, sta, pending, &has_pending, budget);
        if (!has_pending) break;
        // A header line stood where a type list expected a continuation.
        if (has_label(pending, static_cast<int>(std::strlen(pending)), "END OF HEADER")) {
            *header_end = 1;
            break;
        }
        // The copy is needed because `pending` is the output buffer of the next call, which is
        // still reading its input line.
        copy_line(current, pending);
    }
    return lines;
}

}  // namespace

int decode_obsh_lines(FILE* fp, const char* line, obsset_t* times, double ver, int* tsys,
                      rnx_obstypes_t tobs, navdata_t* nav, stainfo_t* sta, int* header_end) {
    // No budget is passed, so continuation lines are not counted against the header limits here.
    return obsh_lines(fp, line, times, ver, tsys, tobs, nav, sta, header_end, nullptr);
}

void decode_navh(const char* line, navdata_t* nav) {
    trace_log(4, "decode_navh:\n");
    if (!nav) return;
    const int len = static_cast<int>(std::strlen(line));
    if (len <= LABEL_POS) return;
    const char* label = line + LABEL_POS;
    // Four adjacent fields of 12 characters. They start at column 2 in the ION ALPHA and ION BETA
    // lines and at column 5 in IONOSPHERIC CORR lines.
    auto fields12 = [&](double* dst, int start) {
        for (int i = 0; i < 4; i++) dst[i] = text_field_to_num(line, start + 12 * i, 12);
    };
    // Reads the first `count` of four fields with unequal widths, given as start and width: the
    // two coefficients, then time and week. Entries of dst beyond `count` keep their values.
    auto utc_fields = [&](double* dst, int count) {
        static const int pos[4][2] = {{5, 17}, {22, 16}, {38, 7}, {45, 5}};
        for (int i = 0; i < count; i++) dst[i] = text_field_to_num(line, pos[i][0], pos[i][1]);
    };

    // Alpha terms fill elements 0..3 of the array and beta terms 4..7, whichever label style or
    // line order the file uses.
    if (std::strstr(label, "ION ALPHA")) {
        fields12(nav->ion_gps, 2);
    } else if (std::strstr(label, "ION BETA")) {
        fields12(nav->ion_gps + 4, 2);
    } else if (std::strstr(label, "DELTA-UTC: A0,A1,T,W")) {
        nav->utc_gps[0] = text_field_to_num(line, 3, 19);
        nav->utc_gps[1] = text_field_to_num(line, 22, 19);
        nav->utc_gps[2] = text_field_to_num(line, 41, 9);
        nav->utc_gps[3] = text_field_to_num(line, 50, 9);
    } else if (std::strstr(label, "IONOSPHERIC CORR")) {
        // The prefix at the start of the line picks the array. Galileo is matched by three letters
        // and has a single line of four values; the other systems spread eight values over an A
        // line and a B line.
        if (!std::strncmp(line, "GPSA", 4)) fields12(nav->ion_gps, 5);
        else if (!std::strncmp(line, "GPSB", 4)) fields12(nav->ion_gps + 4, 5);
        else if (!std::strncmp(line, "GAL", 3)) fields12(nav->ion_gal, 5);
        else if (!std::strncmp(line, "QZSA", 4)) fields12(nav->ion_qzs, 5);
        else if (!std::strncmp(line, "QZSB", 4)) fields12(nav->ion_qzs + 4, 5);
        else if (!std::strncmp(line, "BDSA", 4)) fields12(nav->ion_bds, 5);
        else if (!std::strncmp(line, "BDSB", 4)) fields12(nav->ion_bds + 4, 5);
        else if (!std::strncmp(line, "IRNA", 4)) fields12(nav->ion_irn, 5);
        else if (!std::strncmp(line, "IRNB", 4)) fields12(nav->ion_irn + 4, 5);
    } else if (std::strstr(label, "TIME SYSTEM CORR")) {
        // GLUT stores only the two coefficients, the other systems all four values; an unknown
        // prefix is ignored.
        if (!std::strncmp(line, "GPUT", 4)) utc_fields(nav->utc_gps, 4);
        else if (!std::strncmp(line, "GLUT", 4)) utc_fields(nav->utc_glo, 2);
        else if (!std::strncmp(line, "GAUT", 4)) utc_fields(nav->utc_gal, 4);
        else if (!std::strncmp(line, "QZUT", 4)) utc_fields(nav->utc_qzs, 4);
        else if (!std::strncmp(line, "BDUT", 4)) utc_fields(nav->utc_bds, 4);
        else if (!std::strncmp(line, "SBUT", 4)) utc_fields(nav->utc_sbs, 4);
        else if (!std::strncmp(line, "IRUT", 4)) utc_fields(nav->utc_irn, 4);
    } else if (std::strstr(label, "LEAP SECONDS")) {
        nav->leaps = rnx_value_to_int(text_field_to_num(line, 0, 6));
    }
}

void decode_gnavh(const char* line, navdata_t* nav) {
    trace_log(4, "decode_gnavh:\n");
    if (!nav || static_cast<int>(std::strlen(line)) <= LABEL_POS) return;
    const char* label = line + LABEL_POS;
    // Recognized but not stored; of this header only the leap seconds reach nav.
    if (std::strstr(label, "CORR TO SYSTEM TIME")) return;
    if (std::strstr(label, "LEAP SECONDS"))
        nav->leaps = rnx_value_to_int(text_field_to_num(line, 0, 6));
}

void decode_hnavh(const char* line, navdata_t* nav) {
    trace_log(4, "decode_hnavh:\n");
    if (!nav || static_cast<int>(std::strlen(line)) <= LABEL_POS) return;
    const char* label = line + LABEL_POS;
    // The time corrections of this header are passed over as well; only the leap seconds are kept.
    if (std::strstr(label, "CORR TO SYSTEM TIME")) return;
    if (std::strstr(label, "D-UTC A0,A1,T,W,S,U")) return;
    if (std::strstr(label, "LEAP SECONDS"))
        nav->leaps = rnx_value_to_int(text_field_to_num(line, 0, 6));
}

// Translates a RINEX 2 type into the three-character form for one system. `type` must hold 4
// bytes. It starts as three blanks and stays so when the system has no such signal, which
// decode_rinex2_types relies on to keep list positions.
void convcode(double ver, int sys, const char* str, char* type) {
    std::strcpy(type, "   ");
    const char kind = str[0];
    const char c2 = kind ? str[1] : '\0';
    const bool v212 = ver >= 2.12;
    auto set = [&](char k, const char* band_attr) {
        type[0] = k;
        type[1] = band_attr[0];
        type[2] = band_attr[1];
        type[3] = '\0';
    };
    // The four code types are compared whole before the tests of the second character, since those
    // keep the first letter: "P1" on GPS must become "C1W", not "P1W".
    if (!std::strcmp(str, "P1")) {
        if (sys == SYS_GPS) set('C', "1W");
        else if (sys == SYS_GLO) set('C', "1P");
    } else if (!std::strcmp(str, "P2")) {
        if (sys == SYS_GPS) set('C', "2W");
        else if (sys == SYS_GLO) set('C', "2P");
    } else if (!std::strcmp(str, "C1")) {
        // From version 2.12 on "C1" stays blank: C/A code is then written "CA" and handled further
        // down. The branch still catches it, so it does not reach the general test for '1'.
        if (!v212) {
            if (sys == SYS_GPS || sys == SYS_GLO || sys == SYS_QZS || sys == SYS_SBS) set('C', "1C");
            else if (sys == SYS_GAL) set('C', "1X");
        }
    } else if (!std::strcmp(str, "C2")) {
        if (sys == SYS_GPS) set('C', v212 ? "2W" : "2X");
        else if (sys == SYS_GLO) set('C', "2C");
        else if (sys == SYS_QZS) set('C', "2X");
        else if (sys == SYS_CMP) set('C', "2X");
    } else if (kind && c2 == 'A' && v212) {
        // The first letter is kept, so one rule serves code, phase, Doppler and signal strength:
        // "LA" gives "L1C" and "SA" gives "S1C".
        if (sys == SYS_GPS || sys == SYS_GLO || sys == SYS_QZS || sys == SYS_SBS) set(kind, "1C");
    } else if (kind && c2 == 'B' && v212) {
        if (sys == SYS_GPS || sys == SYS_QZS) set(kind, "1X");
    } else if (kind && c2 == 'C' && v212) {
        if (sys == SYS_GPS || sys == SYS_QZS) set(kind, "2X");
    } else if (kind && c2 == 'D' && v212) {
        if (sys == SYS_GLO) set(kind, "2C");
    } else if (kind && c2 == '1' && v212) {
        // The same text depends on the version: GPS "L1" gives "L1W" from 2.12 on, and "L1C" in
        // the branch below for earlier versions. This test must therefore stand before the one
        // without a version.
        if (sys == SYS_GPS) set(kind, "1W");
        else if (sys == SYS_GLO) set(kind, "1P");
        else if (sys == SYS_GAL || sys == SYS_CMP) set(kind, "1X");
    } else if (kind && c2 == '1') {
        if (sys == SYS_GPS || sys == SYS_GLO || sys == SYS_QZS || sys == SYS_SBS) set(kind, "1C");
        else if (sys == SYS_GAL) set(kind, "1X");
    } else if (kind && c2 == '2') {
        if (sys == SYS_GPS) set(kind, "2W");
        else if (sys == SYS_GLO) set(kind, "2P");
        else if (sys == SYS_QZS) set(kind, "2X");
        else if (sys == SYS_CMP) set(kind, "2X");
    } else if (kind && c2 == '5') {
        // Bands 5 to 8 take 'X' for the systems listed in each branch. Any other pairing, such as
        // "L5" for GLONASS, stays blank.
        if (sys == SYS_GPS || sys == SYS_GAL || sys == SYS_QZS || sys == SYS_SBS) set(kind, "5X");
    } else if (kind && c2 == '6') {
        if (sys == SYS_GAL || sys == SYS_QZS || sys == SYS_CMP) set(kind, "6X");
    } else if (kind && c2 == '7') {
        if (sys == SYS_GAL || sys == SYS_CMP) set(kind, "7X");
    } else if (kind && c2 == '8') {
        if (sys == SYS_GAL) set(kind, "8X");
    }
    trace_log(3, "convcode: ver=%.2f sys=%2d type= %s -> %s\n", ver, sys, str, type);
}
