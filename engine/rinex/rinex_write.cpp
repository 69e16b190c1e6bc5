// RINEX writing: observation and navigation headers and bodies.
#include "rinex/rinex_write.h"

#include <cmath>
#include <cstdarg>
#include <cstring>
#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "common/trace.h"
#include "rinex/rinex_nav.h"

namespace {

constexpr char SYS_LETTERS[] = "GREJSCI";
constexpr int SYS_BITS[RNX_NUM_SYS] = {SYS_GPS, SYS_GLO, SYS_GAL, SYS_QZS,
                                       SYS_SBS, SYS_CMP, SYS_IRN};
constexpr double VERSION_EPS = 1e-6;
constexpr double WEEK_SECONDS = 604800.0;
constexpr double HALF_WEEK = 302400.0;
constexpr double UNKNOWN_TTR = 0.9999e9;  // RINEX "not known"

const char* const OBS_TYPES_V2_LABEL = "# / TYPES OF OBSERV";
const char* const OBS_TYPES_V3_LABEL = "SYS / # / OBS TYPES";
const char* const INVALID_MARK_COMMENT = " Time mark is not valid";

// Formatted output; false when the stream refused it.
bool out(FILE* fp, const char* format, ...) VEXAL_PRINTF(2, 3);
bool out(FILE* fp, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    const int n = std::vfprintf(fp, format, ap);
    va_end(ap);
    return n >= 0;
}

// Result of a writer: its last line written and no earlier write of the
// stream failed.
int finish(FILE* fp, bool last_ok) { return last_ok && !std::ferror(fp) ? 1 : 0; }

bool is_v2(const rnxoutopt_t* opt) { return opt->version <= 2.99 + VERSION_EPS; }
bool at_least(const rnxoutopt_t* opt, double version) {
    return opt->version >= version - VERSION_EPS;
}

int sys_index(int sys) {
    for (int i = 0; i < RNX_NUM_SYS; i++) {
        if (SYS_BITS[i] == sys) return i;
    }
    return -1;
}

// A type text of the options (up to 3 characters, terminator optional).
void copy_type(char dst[4], const char* src) {
    const size_t n = strnlen(src, 3);
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

// Every type count the writers may use lies within the table.
bool type_counts_valid(const rnxoutopt_t* opt, const char* who) {
    for (int i = 0; i < RNX_NUM_SYS; i++) {
        const int n = opt->obs_type_count[i];
        if (n < 0 || n > RNX_MAX_OBSTYPE) {
            trace_log(2, "%s: observation type count out of range: sys=%c n=%d\n", who,
                      SYS_LETTERS[i], n);
            return false;
        }
    }
    return true;
}

// Calendar fields of a time carried into the next second when its fraction
// rounds up there at the given number of decimals (never "60" seconds).
calendar_t calendar_of(gnsstime_t t, int decimals) {
    return gnsstime_to_calendar(gnsstime_round(t, decimals));
}

int year_2digit(const calendar_t& c) { return static_cast<int>(c.year) % 100; }

// Satellite id of a version 3 file: the number always in two digits ("G03").
bool sat_id_v3(int sat, char id[RNX_SAT_ID_SIZE]) {
    if (!rnx_sat_id(sat, id, RNX_SAT_ID_SIZE)) return false;
    if (id[1] == ' ') id[1] = '0';
    return true;
}

// Observation value blank in the file: zero or too wide for its field.
bool obs_value_blank(double value) { return value == 0.0 || !(std::fabs(value) < 1e9); }

// A header coordinate: 0 unless it is a number of magnitude below 1e8.
double header_coordinate(double v) { return std::fabs(v) < 1e8 ? v : 0.0; }

// True when the number printed by `format` fills at most `width` columns
// (and is a number): a header field that does not is left out rather than
// pushing the label out of its columns.
bool fits(int width, const char* format, double v) {
    if (!std::isfinite(v)) return false;
    char text[64];
    const int n = std::snprintf(text, sizeof text, format, v);
    return n > 0 && n <= width;
}

bool fits_int(int width, long v) {
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%ld", v);
    return n > 0 && n <= width;
}

// ---- Versions ----

// The versions written, each to its definition. 2.12 (a draft of QZSS
// extensions) and RINEX 4 (navigation messages of a new structure, header
// lines the records here have no values for) are not among them.
bool version_written(double version) {
    static const double versions[] = {2.10, 2.11, 3.00, 3.01, 3.02, 3.03, 3.04, 3.05};
    for (double v : versions) {
        if (std::fabs(version - v) < 1e-4) return true;
    }
    return false;
}

// True (after the error trace) when the options ask for a version that is
// not written.
bool version_refused(const rnxoutopt_t* opt, const char* who) {
    if (version_written(opt->version)) return false;
    trace_log(1, "%s: RINEX version %.2f is not written (2.10, 2.11 and 3.00 to 3.05 are): nothing written\n",
              who, opt->version);
    return true;
}

// Systems a version 2 observation file holds: GPS, GLONASS, Galileo and
// SBAS (the format's own example of a 2.10 mixed file has Galileo and L5
// already). QZSS, BeiDou and NavIC have no RINEX 2 letter.
int v2_systems() { return SYS_GPS | SYS_GLO | SYS_GAL | SYS_SBS; }

// Whether a version 2 observation type (two characters) is defined for a
// system: kinds C, L, D, S (and P for GPS and GLONASS, which have P codes)
// on the bands of the system: GPS 1, 2, 5; GLONASS 1, 2; SBAS 1, 5; Galileo
// 1, 5, 6, 7, 8.
bool v2_type_defined(int sys, const char* type) {
    if (!type[0] || !type[1] || type[2]) return false;
    const char kind = type[0], band = type[1];
    if (!std::strchr("CPLDS", kind)) return false;
    switch (sys) {
        case SYS_GPS: return band == '1' || band == '2' || (band == '5' && kind != 'P');
        case SYS_GLO: return band == '1' || band == '2';
        case SYS_SBS: return kind != 'P' && (band == '1' || band == '5');
        case SYS_GAL: return kind != 'P' && std::strchr("15678", band) != nullptr;
        default: return false;
    }
}

// The names of the systems of a mask, "BeiDou, NavIC".
std::string system_names(int mask) {
    static const char* const names[RNX_NUM_SYS] = {"GPS", "GLONASS", "Galileo", "QZSS",
                                                   "SBAS", "BeiDou", "NavIC"};
    std::string text;
    for (int i = 0; i < RNX_NUM_SYS; i++) {
        if (!(mask & SYS_BITS[i])) continue;
        if (!text.empty()) text += ", ";
        text += names[i];
    }
    return text;
}

// The oldest RINEX 3 version that defines a system and, where given, an
// observation type of it (engine naming: BeiDou B1I is band 2). QZSS and
// BeiDou came with 3.01, NavIC with 3.03; BeiDou B1C, B2a and B2a+b (bands
// 1, 5, 8) and the GLONASS CDMA signals of bands 4 and 6 with 3.04.
double version_defining(int sys, const char* type) {
    double v = 3.0;
    if (sys == SYS_QZS || sys == SYS_CMP) v = 3.01;
    if (sys == SYS_IRN) v = 3.03;
    if (type && type[0] && type[1]) {
        const char band = type[1];
        if (sys == SYS_CMP && (band == '1' || band == '5' || band == '8')) v = 3.04;
        if (sys == SYS_GLO && (band == '4' || band == '6')) v = 3.04;
    }
    return v;
}

// The version an observation file is written as: the version asked for, or
// the oldest that defines every system and type of the options when it does
// not (so that no value is lost and no file claims what its version lacks).
double obs_file_version(const rnxoutopt_t* opt) {
    if (is_v2(opt)) return opt->version;
    double v = opt->version;
    for (int s = 0; s < RNX_NUM_SYS; s++) {
        const int n = opt->obs_type_count[s];
        if (!(opt->systems & SYS_BITS[s]) || n <= 0 || n > RNX_MAX_OBSTYPE) continue;
        for (int i = 0; i < n; i++) {
            char type[4];
            copy_type(type, opt->obs_types[s][i]);
            v = std::max(v, version_defining(SYS_BITS[s], type));
        }
    }
    return v;
}

// The same for a navigation header of the systems `systems`.
double nav_file_version(const rnxoutopt_t* opt, int systems) {
    if (is_v2(opt)) return opt->version;
    double v = opt->version;
    for (int s = 0; s < RNX_NUM_SYS; s++)
        if (systems & SYS_BITS[s]) v = std::max(v, version_defining(SYS_BITS[s], nullptr));
    return v;
}

// The options with the version a file is written as: `opt` itself, or a
// copy in `copy` when the version changes (traced once per header).
const rnxoutopt_t* with_version(const rnxoutopt_t* opt, double version, rnxoutopt_t* copy, const char* who) {
    if (version <= opt->version + VERSION_EPS) return opt;
    if (who) {
        trace_log(2, "%s: version %.2f does not define every system and type asked for: the file is written as version %.2f\n",
                  who, opt->version, version);
    }
    *copy = *opt;
    copy->version = version;
    return copy;
}

// The options an observation file is written with, in `file`: version 3
// raised to the oldest version that defines every system and type asked
// for; version 2 without the systems and the types (of row 0) that the
// version does not define. `who` given: one level-2 trace names what a
// version 2 file leaves out (the header's).
void obs_file_options(const rnxoutopt_t* asked, rnxoutopt_t* file, const char* who) {
    *file = *asked;
    if (!is_v2(asked)) {
        with_version(asked, obs_file_version(asked), file, who);
        return;
    }
    const double v = asked->version;
    const int all = SYS_GPS | SYS_GLO | SYS_GAL | SYS_QZS | SYS_SBS | SYS_CMP | SYS_IRN;
    const int undefined = asked->systems & all & ~v2_systems();
    file->systems = asked->systems & v2_systems();
    std::string dropped_types;
    int n = 0;
    for (int i = 0; i < asked->obs_type_count[0]; i++) {
        char type[4];
        copy_type(type, asked->obs_types[0][i]);
        bool defined = false;
        for (int s = 0; s < RNX_NUM_SYS && !defined; s++)
            defined = (file->systems & SYS_BITS[s]) && v2_type_defined(SYS_BITS[s], type);
        if (defined) {
            std::memcpy(file->obs_types[0][n++], type, 4);
        } else {
            if (!dropped_types.empty()) dropped_types += ' ';
            dropped_types += type[0] ? type : "(empty)";
        }
    }
    file->obs_type_count[0] = n;
    if (!who || (!undefined && dropped_types.empty())) return;
    std::string what;
    if (undefined) what = "no " + system_names(undefined) + " observations";
    if (!dropped_types.empty()) {
        if (!what.empty()) what += " and ";
        what += "no type " + dropped_types + " of the systems written";
    }
    trace_log(2, "%s: RINEX %.2f defines %s: their values are left out (counted per epoch)\n", who, v,
              what.c_str());
}

// ---- Header lines shared by observation and navigation headers ----

bool write_pgm_and_comments(FILE* fp, const rnxoutopt_t* opt) {
    char date[RNX_DATE_SIZE];
    rnx_date_now(date, sizeof date);
    bool ok = out(fp, "%-20.20s%-20.20s%-20.20s%-20s\n", opt->program, opt->run_by, date,
                  "PGM / RUN BY / DATE");
    for (int i = 0; i < RNXOUT_COMMENTS; i++) {
        if (!opt->comments[i][0]) continue;
        ok = out(fp, "%-60.60s%-20s\n", opt->comments[i], "COMMENT") && ok;
    }
    return ok;
}

// ---- Observation header ----

const char* obs_system_text(const rnxoutopt_t* opt) {
    if (is_v2(opt)) return opt->systems == SYS_GPS ? "G (GPS)" : "M (MIXED)";
    switch (opt->systems) {
        case SYS_GPS: return "G: GPS";
        case SYS_GLO: return "R: GLONASS";
        case SYS_GAL: return "E: Galileo";
        case SYS_QZS: return "J: QZSS";
        case SYS_CMP: return "C: BeiDou";
        case SYS_IRN: return "I: IRNSS";
        case SYS_SBS: return "S: SBAS Payload";
        default: return "M: Mixed";
    }
}

void outobstype_ver2(FILE* fp, const rnxoutopt_t* opt) {
    trace_log(3, "outobstype_ver2:\n");
    const int n = opt->obs_type_count[0];
    out(fp, "%6d", n);
    for (int i = 0; i < n; i++) {
        if (i > 0 && i % 9 == 0) out(fp, "      ");
        char type[4];
        copy_type(type, opt->obs_types[0][i]);
        out(fp, "%6s", type);
        if ((i + 1) % 9 == 0) out(fp, "%-20s\n", OBS_TYPES_V2_LABEL);
    }
    if (n == 0 || n % 9 != 0) out(fp, "%*s%-20s\n", 54 - 6 * (n % 9), "", OBS_TYPES_V2_LABEL);
}

// BeiDou band digits in the file: the engine names B1I by band 2 (C2I, C2Q,
// C2X) as versions 3.01, 3.03 and later do; version 3.02 names it by band 1.
// Band 1 of the other versions is B1C and stays.
void beidou_type_for_file(const rnxoutopt_t* opt, char type[4]) {
    if (std::fabs(opt->version - 3.02) < 1e-3 && type[0] && type[1] == '2' && type[2] &&
        std::strchr("IQX", type[2]))
        type[1] = '1';
}

void outobstype_ver3(FILE* fp, const rnxoutopt_t* opt) {
    trace_log(3, "outobstype_ver3:\n");
    for (int s = 0; s < RNX_NUM_SYS; s++) {
        const int n = opt->obs_type_count[s];
        if (!(opt->systems & SYS_BITS[s]) || n == 0) continue;
        out(fp, "%c  %3d", SYS_LETTERS[s], n);
        for (int i = 0; i < n; i++) {
            if (i > 0 && i % 13 == 0) out(fp, "      ");
            char type[4];
            copy_type(type, opt->obs_types[s][i]);
            if (SYS_BITS[s] == SYS_CMP) beidou_type_for_file(opt, type);
            // Receiver channel numbers are the one type without an attribute
            // ("X1"), whatever tracking mode a caller attached to it.
            if (type[0] == 'X') type[2] = '\0';
            out(fp, " %-3s", type);  // a shorter type stays at the field's start
            if ((i + 1) % 13 == 0) out(fp, "  %-20s\n", OBS_TYPES_V3_LABEL);
        }
        if (n % 13 != 0) out(fp, "%*s  %-20s\n", 52 - 4 * (n % 13), "", OBS_TYPES_V3_LABEL);
    }
}

void write_header_time(FILE* fp, gnsstime_t t, const char* label) {
    const calendar_t c = calendar_of(t, 7);
    out(fp, "  %04.0f%6.0f%6.0f%6.0f%6.0f%13.7f     %-12s%-20s\n", c.year, c.month, c.day, c.hour,
        c.minute, c.second, "GPS", label);
}

void write_glonass_slots(FILE* fp, const navdata_t* nav) {
    int slots[NAV_GLO_SLOTS];
    int k = 0;
    for (int s = 1; s <= NAV_GLO_SLOTS; s++) {
        // Channel + 8; a channel beyond two digits would not fit its column.
        if (nav && nav->glo_fcn[s - 1] >= 1 && nav->glo_fcn[s - 1] <= 99 + 8) slots[k++] = s;
    }
    const int lines = (k - 1) / 8 + 1;  // one line even without channels
    for (int line = 0; line < lines; line++) {
        if (line == 0) out(fp, "%3d", k);
        else out(fp, "   ");
        for (int j = 0; j < 8; j++) {
            const int i = line * 8 + j;
            if (i < k) out(fp, " R%02d %2d", slots[i], nav->glo_fcn[slots[i] - 1] - 8);
            else out(fp, " %6s", "");
        }
        out(fp, " %-20s\n", "GLONASS SLOT / FRQ #");
    }
}

// ---- Observation epochs ----

enum class EventKind { Invalid, Mark };

// Event record of the first record's event_time (epoch flag 5). `after`
// places it after a version 2 epoch's data (the caller's final line end ends
// it).
bool write_rnx_event(FILE* fp, const rnxoutopt_t* opt, const satobs_t* first, EventKind kind,
                     bool after) {
    int c;
    if (kind == EventKind::Invalid) {
        if (opt->time_mark_mode == 2) return true;
        c = 1;
    } else {
        c = first->mark_valid == 0 ? 1 : 0;
    }
    const calendar_t t = calendar_of(first->event_time, 7);
    if (!is_v2(opt)) {
        bool ok = out(fp, "> %04.0f %02.0f %02.0f %02.0f %02.0f%11.7f  %d%3d\n", t.year, t.month, t.day,
                      t.hour, t.minute, t.second, 5, c);
        if (c) ok = out(fp, "%-60.60s%-20s\n", INVALID_MARK_COMMENT, "COMMENT") && ok;
        return ok;
    }
    bool ok = true;
    if (after) ok = out(fp, "\n");
    ok = out(fp, " %02d %2.0f %2.0f %2.0f %2.0f%11.7f  %d%3d", year_2digit(t), t.month, t.day,
             t.hour, t.minute, t.second, 5, c) && ok;
    if (after) {
        if (c) ok = out(fp, "\n%-60.60s%-20s", INVALID_MARK_COMMENT, "COMMENT") && ok;
        return ok;
    }
    ok = out(fp, "\n") && ok;
    if (c) ok = out(fp, "%-60.60s%-20s\n", INVALID_MARK_COMMENT, "COMMENT") && ok;
    return ok;
}

// Signal strength flag of a value: RINEX files (2.11 and 3) hold a single
// digit 1..9 there, and nothing beside a missing value.
int strength_flag(const rnxoutopt_t*, double value, int quality) {
    return !obs_value_blank(value) && quality >= 1 && quality <= 9 ? quality : -1;
}

// The value of a type's kind (its first letter) in a slot of the record.
double kind_value(const satobs_t* o, char kind, int slot) {
    switch (kind) {
        case 'C':
        case 'P': return o->P[slot];
        case 'L': return o->L[slot];
        case 'D': return o->D[slot];
        case 'S': return o->snr[slot] * 0.25;
        default: return 0.0;
    }
}

// Index of a value kind in the per-kind tables below: pseudorange (types
// C and P), phase, Doppler, signal strength; -1 for another type letter.
int kind_index(char kind) {
    switch (kind) {
        case 'C':
        case 'P': return 0;
        case 'L': return 1;
        case 'D': return 2;
        case 'S': return 3;
        default: return -1;
    }
}
constexpr char KIND_LETTERS[] = "CLDS";
constexpr int NUM_KINDS = 4;

// One value field of a type for the record; *written: the slot whose value
// the field holds, -1 when it is blank. When several slots of the record
// carry the type (the same code twice, from two sources; in version 2 the
// codes of one band), the first with a value is written. A version 2 type
// that the version does not define for the record's system stays blank.
bool write_obs_field(FILE* fp, const rnxoutopt_t* opt, const satobs_t* o, int sys, int sys_idx,
                     const char* type, int* written) {
    *written = -1;
    int slot = -1, first = -1;
    const bool defined = !is_v2(opt) || v2_type_defined(sys, type);
    for (int s = 0; defined && s < OBS_NUM_SLOTS && slot < 0; s++) {
        if (!rnx_obstype_slot_matches(opt->version, sys, o->code[s], type, opt->code_mask[sys_idx])) continue;
        if (first < 0) first = s;
        if (!obs_value_blank(kind_value(o, type[0], s))) slot = s;
    }
    if (slot < 0) slot = first;
    if (slot < 0) return outrnxobsval(fp, 0.0, -1, -1) != 0;
    if (kind_index(type[0]) >= 0 && !obs_value_blank(kind_value(o, type[0], slot))) *written = slot;
    switch (type[0]) {
        case 'C':
        case 'P':
            return outrnxobsval(fp, o->P[slot], -1,
                                strength_flag(opt, o->P[slot], o->range_quality[slot])) != 0;
        case 'L':
            return outrnxobsval(fp, o->L[slot], o->lli[slot],
                                strength_flag(opt, o->L[slot], o->phase_quality[slot])) != 0;
        case 'D': return outrnxobsval(fp, o->D[slot], -1, -1) != 0;
        case 'S': return outrnxobsval(fp, o->snr[slot] * 0.25, -1, -1) != 0;
        default:
            // A type without a value of its own (a channel number, say)
            // still takes its column, so that the fields after it stay
            // under their types.
            return outrnxobsval(fp, 0.0, -1, -1) != 0;
    }
}

// The number of values a record holds: pseudoranges, phases, Dopplers and
// signal strengths of its six slots that are not 0.
int count_values(const satobs_t* o) {
    int n = 0;
    for (int s = 0; s < OBS_NUM_SLOTS; s++) {
        for (int k = 0; k < NUM_KINDS; k++) n += kind_value(o, KIND_LETTERS[k], s) != 0.0;
    }
    return n;
}

// Whether two values read the same in the file (its three decimals, as the
// C library rounds them; only values within a unit of each other need the
// text).
bool same_in_file(double a, double b) {
    if (a == b) return true;
    if (!(std::fabs(a - b) < 1e-3)) return false;
    char ta[40], tb[40];
    std::snprintf(ta, sizeof ta, "%.3f", a);
    std::snprintf(tb, sizeof tb, "%.3f", b);
    return std::strcmp(ta, tb) == 0;
}
// Whether a value reads as a number other than 0 in the file.
bool nonzero_in_file(double v) {
    if (std::fabs(v) >= 1e-3) return true;
    return !same_in_file(v, 0.0) && !same_in_file(v, -0.0);
}

// Values of a record that its line does not carry, after the line was
// written with wrote[kind][slot] marking the fields that hold a slot's
// value. A value is carried by its own field, or by a field of its kind that
// holds the same number for the same signal (version 3: the same code; 2:
// a code of the same band, which shares the band's column). *twice counts
// the version 3 values lost to another value of the same code in the one
// column of its type.
int values_not_carried(const satobs_t* o, const bool wrote[NUM_KINDS][OBS_NUM_SLOTS], bool v2, int* twice) {
    int lost = 0;
    for (int s = 0; s < OBS_NUM_SLOTS; s++) {
        for (int k = 0; k < NUM_KINDS; k++) {
            const double v = kind_value(o, KIND_LETTERS[k], s);
            if (v == 0.0) continue;
            bool carried = false, same_code_written = false;
            for (int t = 0; t < OBS_NUM_SLOTS && !carried; t++) {
                if (!wrote[k][t]) continue;
                const double w = kind_value(o, KIND_LETTERS[k], t);
                if (t == s) {
                    carried = nonzero_in_file(v);
                    continue;
                }
                if (!o->code[s] || !o->code[t]) continue;
                const bool same = v2 ? obscode_to_text(o->code[s], nullptr)[0] == obscode_to_text(o->code[t], nullptr)[0]
                                     : o->code[s] == o->code[t];
                if (!same) continue;
                same_code_written = same_code_written || o->code[s] == o->code[t];
                carried = nonzero_in_file(v) && same_in_file(v, w);
            }
            if (carried) continue;
            lost++;
            if (!v2 && same_code_written) (*twice)++;
        }
    }
    return lost;
}

// Merges the later record `later` of a satellite into the earlier `into`:
// each value of `later` that is not 0 goes into the slot of its code (or a
// free slot) over the earlier one. *replaced counts earlier values replaced
// by one that the file shows differently; the result is the number of
// values of `later` that found no slot (six codes held already, or a value
// without a code).
int merge_record(satobs_t* into, const satobs_t* later, int* replaced) {
    int unplaced = 0;
    for (int s = 0; s < OBS_NUM_SLOTS; s++) {
        int values = 0;
        for (int k = 0; k < NUM_KINDS; k++) values += kind_value(later, KIND_LETTERS[k], s) != 0.0;
        if (!values) continue;
        const uint8_t code = later->code[s];
        int t = -1;
        for (int u = 0; code && u < OBS_NUM_SLOTS && t < 0; u++) {
            if (into->code[u] == code) t = u;
        }
        for (int u = 0; code && u < OBS_NUM_SLOTS && t < 0; u++) {
            if (!into->code[u] && into->P[u] == 0.0 && into->L[u] == 0.0 && into->D[u] == 0.0f &&
                into->snr[u] == 0)
                t = u;
        }
        if (t < 0) {
            unplaced += values;
            continue;
        }
        into->code[t] = code;
        if (later->P[s] != 0.0) {
            *replaced += into->P[t] != 0.0 && !same_in_file(into->P[t], later->P[s]);
            into->P[t] = later->P[s];
            into->range_quality[t] = later->range_quality[s];
        }
        if (later->L[s] != 0.0) {
            *replaced += into->L[t] != 0.0 && !same_in_file(into->L[t], later->L[s]);
            into->L[t] = later->L[s];
            into->lli[t] = later->lli[s];
            into->phase_quality[t] = later->phase_quality[s];
        }
        if (later->D[s] != 0.0f) {
            *replaced += into->D[t] != 0.0f && !same_in_file(into->D[t], later->D[s]);
            into->D[t] = later->D[s];
        }
        if (later->snr[s] != 0) {
            *replaced += into->snr[t] != 0 && into->snr[t] != later->snr[s];
            into->snr[t] = later->snr[s];
        }
    }
    return unplaced;
}

// ---- Navigation headers ----

bool write_nav_head(FILE* fp, const rnxoutopt_t* opt, const char* file_type, const char* sys_text) {
    bool ok = out(fp, "%9.2f           %-20s%-20s%-20s\n", opt->version, file_type, sys_text,
                  "RINEX VERSION / TYPE");
    return write_pgm_and_comments(fp, opt) && ok;
}

int write_nav_end(FILE* fp) { return finish(fp, out(fp, "%60s%-20s\n", "", "END OF HEADER")); }

int single_system_nav_header(FILE* fp, const rnxoutopt_t* asked, const char* name, int sys,
                             const char* v2_type, const char* v2_sys, const char* v3_sys) {
    trace_log(3, "%s:\n", name);
    if (!fp || !asked || version_refused(asked, name)) return 0;
    if (is_v2(asked) && !(sys & (SYS_GLO | SYS_SBS))) {
        trace_log(1, "%s: RINEX %.2f has no %s navigation file (version 2 has GPS, GLONASS and SBAS files): nothing written\n",
                  name, asked->version, system_names(sys).c_str());
        return 0;
    }
    std::unique_ptr<rnxoutopt_t> copy(new rnxoutopt_t());
    const rnxoutopt_t* opt = with_version(asked, nav_file_version(asked, sys), copy.get(), name);
    if (is_v2(opt)) write_nav_head(fp, opt, v2_type, v2_sys);
    else write_nav_head(fp, opt, "N: GNSS NAV DATA", v3_sys);
    return write_nav_end(fp);
}

const char* nav_system_text(int systems) {
    switch (systems) {
        case SYS_GPS: return "G: GPS";
        case SYS_GLO: return "R: GLONASS";
        case SYS_GAL: return "E: Galileo";
        case SYS_QZS: return "J: QZSS";
        case SYS_CMP: return "C: BeiDou";
        case SYS_IRN: return "I: IRNSS";
        case SYS_SBS: return "S: SBAS Payload";
        default: return "M: Mixed";
    }
}

void write_iono_v3(FILE* fp, const char* code, const double* v) {
    out(fp, "%s %12.4E%12.4E%12.4E%12.4E%7s%-20s\n", code, v[0], v[1], v[2], v[3], "",
        "IONOSPHERIC CORR");
}

void write_time_corr_v3(FILE* fp, const char* code, const double* u) {
    if (!fits(7, "%7.0f", u[2]) || !fits(5, "%5.0f", u[3])) {
        trace_log(2, "outrnxnavh: TIME SYSTEM CORR %.4s: reference time %g or week %g does not fit its column: left out\n",
                  code, u[2], u[3]);
        return;
    }
    out(fp, "%s%17.10E%16.9E%7.0f%5.0f %-5s %-2s %-20s\n", code, u[0], u[1], u[2], u[3], "", "",
        "TIME SYSTEM CORR");
}

// ---- Navigation records ----

// Line separator of a record: line end and the blank prefix of the values.
bool next_line(FILE* fp, const char* prefix) { return out(fp, "\n%s", prefix); }

bool write_values(FILE* fp, const double* v, int n) {
    bool ok = true;
    for (int i = 0; i < n; i++) ok = outrnxfloat(fp, v[i]) && ok;
    return ok;
}

// The record's lines after the epoch line: three values on the epoch line,
// then four per line; `n` values in all.
bool write_record_values(FILE* fp, const char* prefix, const double* v, int n) {
    bool ok = write_values(fp, v, n < 3 ? n : 3);
    for (int i = 3; i < n; i += 4) {
        ok = next_line(fp, prefix) && ok;
        ok = write_values(fp, v + i, n - i < 4 ? n - i : 4) && ok;
    }
    return out(fp, "\n") && ok;
}

bool write_v3_epoch(FILE* fp, const char* id, const calendar_t& c) {
    return out(fp, "%-3s %04.0f %02.0f %02.0f %02.0f %02.0f %02.0f", id, c.year, c.month, c.day, c.hour,
               c.minute, c.second);
}

bool write_v2_epoch(FILE* fp, int number, const calendar_t& c) {
    return out(fp, "%2d %02d %2.0f %2.0f %2.0f %2.0f %4.1f", number, year_2digit(c), c.month, c.day,
               c.hour, c.minute, c.second);
}

}  // namespace

// ---- Field helpers ----

int rnx_sat_id(int sat, char* id, size_t size) {
    if (!id) return 0;
    if (size < RNX_SAT_ID_SIZE) {
        if (size > 0) id[0] = '\0';
        return 0;
    }
    int prn;
    char letter;
    switch (sat_to_system(sat, &prn)) {
        case SYS_GPS: letter = 'G'; break;
        case SYS_GLO: letter = 'R'; break;
        case SYS_GAL: letter = 'E'; break;
        case SYS_QZS: letter = 'J', prn -= 192; break;
        case SYS_SBS: letter = 'S', prn -= 100; break;
        case SYS_CMP: letter = 'C'; break;
        case SYS_IRN: letter = 'I'; break;
        default: id[0] = '\0'; return 0;
    }
    std::snprintf(id, size, "%c%2d", letter, prn);
    return 1;
}

int rnx_date_now(char* text, size_t size) {
    if (!text) return 0;
    if (size < RNX_DATE_SIZE) {
        if (size > 0) text[0] = '\0';
        return 0;
    }
    gnsstime_t now = gnsstime_now();
    now.fraction = 0.0;  // whole seconds: never "60"
    const calendar_t c = gnsstime_to_calendar(now);
    const int n = std::snprintf(text, size, "%04.0f%02.0f%02.0f %02.0f%02.0f%02.0f UTC", c.year,
                                c.month, c.day, c.hour, c.minute, c.second);
    return n > 0 && static_cast<size_t>(n) < size ? 1 : 0;
}

int outrnxfloat(FILE* fp, double value) {
    if (!std::isfinite(value)) value = 0.0;
    const double a = std::fabs(value);
    double e = a < 1e-99 ? 0.0 : std::floor(std::log10(a) + 1.0);
    double m = std::round(a / std::pow(10.0, e - 12.0));
    if (a >= 1e-99) {
        // log10 of a value next to a power of ten can land on the wrong side
        // of it: keep twelve digits.
        if (m >= 1e12) {
            e += 1.0;
            m = std::round(a / std::pow(10.0, e - 12.0));
        } else if (m < 1e11) {
            e -= 1.0;
            m = std::round(a / std::pow(10.0, e - 12.0));
            if (m >= 1e12) {  // 0.0999999999999996 and the like
                e += 1.0;
                m = 1e11;
            }
        }
    }
    return out(fp, " %s.%012.0fE%+03.0f", value < 0.0 ? "-" : " ", m, e) ? 1 : 0;
}

int outrnxobsval(FILE* fp, double value, int lli, int quality) {
    bool ok;
    if (obs_value_blank(value)) ok = out(fp, "%14s", "");
    else ok = out(fp, "%14.3f", value);
    if (lli >= 0 && (lli & 7)) ok = out(fp, "%1.1d", lli & 7) && ok;
    else ok = out(fp, " ") && ok;
    if (quality > 0 && quality <= 15) ok = out(fp, "%1.1x", static_cast<unsigned>(quality)) && ok;
    else ok = out(fp, " ") && ok;
    return ok ? 1 : 0;
}

bool obs_values_empty(const satobs_t* obs) {
    for (int i = 0; i < OBS_NUM_SLOTS; i++) {
        if (!(std::fabs(obs->L[i]) <= 1e-4) || !(std::fabs(obs->P[i]) <= 1e-4)) return false;
    }
    return true;
}

int rnx_code_matches_type(int sys, uint8_t code, const char* band_attribute) {
    if (!band_attribute) return 0;
    const char* text = obscode_to_text(code, nullptr);
    if (!text[0] || !band_attribute[0]) return 0;
    if (std::strcmp(text, band_attribute) == 0) return 1;
    if (band_attribute[1] != 'X' || band_attribute[2] != '\0' || text[0] != band_attribute[0])
        return 0;
    const char* modes;
    switch (sys) {
        case SYS_GPS:
        case SYS_QZS: modes = "SLIQ"; break;
        case SYS_SBS:
        case SYS_GLO:
        case SYS_CMP: modes = "IQ"; break;
        case SYS_GAL: modes = "BCIQ"; break;
        case SYS_IRN: modes = "BC"; break;
        default: return 0;
    }
    return std::strchr(modes, text[1]) ? 1 : 0;
}

namespace {

bool text_in(const char* text, std::initializer_list<const char*> set) {
    for (const char* s : set) {
        if (std::strcmp(text, s) == 0) return true;
    }
    return false;
}

// Version 2 matching of a code to a two-character type.
bool v2_code_matches_type(double version, int sys, uint8_t code, const char* type) {
    const char* text = obscode_to_text(code, nullptr);
    if (!text[0] || !type[0] || !type[1]) return false;
    const bool v212 = version >= 2.12 - VERSION_EPS;
    const char second = type[1];
    if (!std::strcmp(type, "C1") && (sys & (SYS_GPS | SYS_SBS | SYS_GLO | SYS_QZS | SYS_CMP)))
        return text_in(text, {"1C"});
    if (!std::strcmp(type, "P1")) return text_in(text, {"1P", "1W", "1Y", "1N"});
    if (!std::strcmp(type, "C2") && (sys & (SYS_GPS | SYS_QZS)))
        return text_in(text, {"2S", "2L", "2X"});
    if (!std::strcmp(type, "C2") && sys == SYS_GLO) return text_in(text, {"2C"});
    if (!std::strcmp(type, "P2")) return text_in(text, {"2D", "2P", "2W", "2Y", "2N"});
    if (v212 && second == 'A') return text_in(text, {"1C"});
    if (v212 && second == 'B') return text_in(text, {"1S", "1L", "1X"});
    if (v212 && second == 'C') return text_in(text, {"2S", "2L", "2X"});
    if (v212 && second == 'D' && sys == SYS_GLO) return text_in(text, {"2C"});
    if (second == '2' && sys == SYS_CMP) return text_in(text, {"2I", "2Q", "2X"});
    return text[0] == second;
}

}  // namespace

int rnx_obstype_slot_matches(double version, int sys, uint8_t code, const char* type, const char* code_mask) {
    if (!type || !type[0] || code == CODE_NONE || code > MAX_OBSCODE) return 0;
    if (code_mask && code_mask[code - 1] == '0') return 0;
    char t[4];
    copy_type(t, type);
    const bool v2 = version <= 2.99 + VERSION_EPS;
    return (v2 ? v2_code_matches_type(version, sys, code, t) : rnx_code_matches_type(sys, code, t + 1)) ? 1 : 0;
}

int rnx_obstype_slot(double version, int sys, const uint8_t* codes, const char* type,
                     const char* code_mask) {
    if (!codes || !type || !type[0]) return -1;
    for (int s = 0; s < OBS_NUM_SLOTS; s++) {
        if (rnx_obstype_slot_matches(version, sys, codes[s], type, code_mask)) return s;
    }
    return -1;
}

// ---- Observation files ----

int outrnxobsh(FILE* fp, const rnxoutopt_t* asked, const navdata_t* nav) {
    trace_log(3, "outrnxobsh:\n");
    if (!fp || !asked) return 0;
    if (version_refused(asked, "outrnxobsh") || !type_counts_valid(asked, "outrnxobsh")) return 0;
    std::unique_ptr<rnxoutopt_t> file(new rnxoutopt_t());
    obs_file_options(asked, file.get(), "outrnxobsh");
    const rnxoutopt_t* opt = file.get();
    const bool v2 = is_v2(opt);

    out(fp, "%9.2f%-11s%-20s%-20s%-20s\n", opt->version, "", "OBSERVATION DATA",
        obs_system_text(opt), "RINEX VERSION / TYPE");
    write_pgm_and_comments(fp, opt);
    out(fp, "%-60.60s%-20s\n", opt->marker_name, "MARKER NAME");
    out(fp, "%-20.20s%-40.40s%-20s\n", opt->marker_number, "", "MARKER NUMBER");
    if (!v2) out(fp, "%-20.20s%-40.40s%-20s\n", opt->marker_type, "", "MARKER TYPE");
    out(fp, "%-20.20s%-40.40s%-20s\n", opt->observer, opt->agency, "OBSERVER / AGENCY");
    out(fp, "%-20.20s%-20.20s%-20.20s%-20s\n", opt->receiver[0], opt->receiver[1],
        opt->receiver[2], "REC # / TYPE / VERS");
    out(fp, "%-20.20s%-20.20s%-20.20s%-20s\n", opt->antenna[0], opt->antenna[1], opt->antenna[2],
        "ANT # / TYPE");
    out(fp, "%14.4f%14.4f%14.4f%-18s%-20s\n", header_coordinate(opt->approx_position[0]),
        header_coordinate(opt->approx_position[1]), header_coordinate(opt->approx_position[2]), "",
        "APPROX POSITION XYZ");
    out(fp, "%14.4f%14.4f%14.4f%-18s%-20s\n", header_coordinate(opt->antenna_delta[0]),
        header_coordinate(opt->antenna_delta[1]), header_coordinate(opt->antenna_delta[2]), "",
        "ANTENNA: DELTA H/E/N");
    if (v2) {
        out(fp, "%6d%6d%-48s%-20s\n", 1, 1, "", "WAVELENGTH FACT L1/2");
        outobstype_ver2(fp, opt);
    } else {
        outobstype_ver3(fp, opt);
    }
    if (opt->interval > 0.0) {
        if (fits(10, "%10.3f", opt->interval)) out(fp, "%10.3f%50s%-20s\n", opt->interval, "", "INTERVAL");
        else trace_log(2, "outrnxobsh: INTERVAL %g s does not fit its column (F10.3): left out\n", opt->interval);
    }
    write_header_time(fp, opt->time_first, "TIME OF FIRST OBS");
    write_header_time(fp, opt->time_last, "TIME OF LAST OBS");
    if (!v2 && at_least(opt, 3.01)) {
        for (int s = 0; s < RNX_NUM_SYS; s++) {
            if (!(opt->systems & SYS_BITS[s]) || opt->obs_type_count[s] == 0) continue;
            out(fp, "%c %-58s%-20s\n", SYS_LETTERS[s], "", "SYS / PHASE SHIFT");
        }
    }
    if (!v2 && at_least(opt, 3.02)) {
        write_glonass_slots(fp, nav);
        for (const char* code : {"C1C", "C1P", "C2C", "C2P"}) out(fp, " %3s %8.3f", code, 0.0);
        out(fp, "%8s%-20s\n", "", "GLONASS COD/PHS/BIS");
    }
    return finish(fp, out(fp, "%-60.60s%-20s\n", "", "END OF HEADER"));
}

int outrnxobsb(FILE* fp, const rnxoutopt_t* asked, const satobs_t* obs, int n, int flag,
               int invalid_marks, rnxoutcount_t* count) {
    trace_log(3, "outrnxobsb: n=%d\n", n);
    if (!fp || !asked || !obs || n < 1) {
        trace_log(2, "outrnxobsb: no records to write\n");
        return 0;
    }
    if (version_refused(asked, "outrnxobsb") || !type_counts_valid(asked, "outrnxobsb")) return 0;
    // The version, systems and types the header was written with (the
    // header traced the changes).
    std::unique_ptr<rnxoutopt_t> file(new rnxoutopt_t());
    obs_file_options(asked, file.get(), nullptr);
    const rnxoutopt_t* opt = file.get();
    const bool v2 = is_v2(opt);
    const satobs_t* first = &obs[0];
    rnxoutcount_t lost{};
    auto result = [&](int stat) {
        if (lost.values_left_out) {
            trace_log_time(3, first->time,
                           "outrnxobsb: %lld values left out (%lld of systems the version lacks, %lld records without phase or pseudorange, %lld replaced in merges)\n",
                           static_cast<long long>(lost.values_left_out),
                           static_cast<long long>(lost.undefined_system_values),
                           static_cast<long long>(lost.empty_records),
                           static_cast<long long>(lost.replaced_values));
        }
        if (count) {
            count->values_left_out += lost.values_left_out;
            count->undefined_system_values += lost.undefined_system_values;
            count->empty_records += lost.empty_records;
            count->merged_records += lost.merged_records;
            count->replaced_values += lost.replaced_values;
        }
        return stat;
    };

    // A satellite given by two records (a legacy and an MSM message of one
    // instant) goes on one line: the later record's values over the earlier's.
    std::vector<satobs_t> merged;
    std::vector<char> merged_away;
    {
        int first_of[MAX_SAT + 1];
        std::fill(first_of, first_of + MAX_SAT + 1, -1);
        for (int i = 0; i < n; i++) {
            const int sat = obs[i].sat;
            if (sat < 1 || sat > MAX_SAT) continue;
            if (first_of[sat] < 0) {
                first_of[sat] = i;
                continue;
            }
            if (merged.empty()) {
                merged.assign(obs, obs + n);
                merged_away.assign(static_cast<size_t>(n), 0);
            }
            int replaced = 0;
            const int unplaced = merge_record(&merged[static_cast<size_t>(first_of[sat])], &obs[i], &replaced);
            merged_away[static_cast<size_t>(i)] = 1;
            lost.merged_records++;
            lost.replaced_values += replaced;
            lost.values_left_out += replaced + unplaced;
            char id[RNX_SAT_ID_SIZE];
            sat_id_v3(sat, id);
            trace_log_time(2, obs[i].time,
                           "outrnxobsb: %s given twice in the epoch: one line, the later record's values over the earlier's (%d replaced, %d without a slot)\n",
                           id, replaced, unplaced);
        }
    }
    const satobs_t* recs = merged.empty() ? obs : merged.data();

    // Satellites of the epoch.
    int kept[RNXOUT_MAX_EPOCH_SATS];
    int kept_sys[RNXOUT_MAX_EPOCH_SATS];
    char ids[RNXOUT_MAX_EPOCH_SATS][RNX_SAT_ID_SIZE];
    int m = 0, beyond = 0;
    for (int i = 0; i < n; i++) {
        if (!merged_away.empty() && merged_away[static_cast<size_t>(i)]) continue;
        const satobs_t* o = &recs[i];
        const int sys = sat_to_system(o->sat, nullptr);
        const int idx = sys_index(sys);
        if (idx < 0 || !(sys & asked->systems)) continue;
        if (asked->excluded_sats[o->sat - 1]) continue;
        const int values = count_values(o);
        if (!(sys & opt->systems)) {  // a system the version does not define
            lost.values_left_out += values;
            lost.undefined_system_values += values;
            continue;
        }
        if (obs_values_empty(o)) {
            if (values) {
                lost.empty_records++;
                lost.values_left_out += values;
            }
            continue;
        }
        if (opt->obs_type_count[v2 ? 0 : idx] <= 0) {
            lost.values_left_out += values;
            continue;
        }
        if (m == RNXOUT_MAX_EPOCH_SATS) {
            beyond++;
            lost.values_left_out += values;
            continue;
        }
        if (!(v2 ? rnx_sat_id(o->sat, ids[m], RNX_SAT_ID_SIZE) : sat_id_v3(o->sat, ids[m]))) continue;
        kept[m] = i;
        kept_sys[m] = idx;
        m++;
    }
    if (beyond) {
        trace_log_time(2, first->time, "outrnxobsb: %d satellites beyond the %d of an epoch left out\n", beyond,
                       RNXOUT_MAX_EPOCH_SATS);
    }

    const bool has_event = flag == 5 && first->event_time.time != 0;
    if (flag == 5 && !has_event) trace_log(2, "outrnxobsb: event epoch without a time mark\n");
    const double dt = gnsstime_diff(first->time, first->event_time);
    for (int k = 0; k < invalid_marks; k++) {
        trace_log(4, "outrnxobsb: outputting invalid TM info!\n");
        write_rnx_event(fp, opt, first, EventKind::Invalid, false);
    }
    if (has_event && dt >= 0.0) write_rnx_event(fp, opt, first, EventKind::Mark, false);

    const calendar_t c = calendar_of(first->time, 7);
    if (v2) {
        out(fp, " %02d %2.0f %2.0f %2.0f %2.0f%11.7f  %d%3d", year_2digit(c), c.month, c.day,
            c.hour, c.minute, c.second, 0, m);
        for (int i = 0; i < m; i++) {
            if (i > 0 && i % 12 == 0) out(fp, "\n%32s", "");
            out(fp, "%-3s", ids[i]);
        }
    } else {
        out(fp, "> %04.0f %02.0f %02.0f %02.0f %02.0f%11.7f  %d%3d%21s\n", c.year, c.month, c.day,
            c.hour, c.minute, c.second, 0, m, "");
    }

    for (int i = 0; i < m; i++) {
        const satobs_t* o = &recs[kept[i]];
        const int sys = SYS_BITS[kept_sys[i]];
        const int row = v2 ? 0 : kept_sys[i];
        const int types = opt->obs_type_count[row];
        bool ok = v2 || out(fp, "%-3s", ids[i]);
        bool wrote[NUM_KINDS][OBS_NUM_SLOTS] = {};
        for (int j = 0; j < types; j++) {
            if (v2 && j % 5 == 0) out(fp, "\n");
            char type[4];
            copy_type(type, opt->obs_types[row][j]);
            int slot;
            ok = write_obs_field(fp, opt, o, sys, kept_sys[i], type, &slot) && ok;
            if (slot >= 0) wrote[kind_index(type[0])][slot] = true;
        }
        int twice = 0;
        lost.values_left_out += values_not_carried(o, wrote, v2, &twice);
        if (twice) {
            trace_log_time(2, o->time, "outrnxobsb: %s: %d values of a signal held twice in the record left out (one column per type)\n",
                           ids[i], twice);
        }
        if (!v2 && !(out(fp, "\n") && ok)) return result(0);
    }

    if (has_event && dt < 0.0) write_rnx_event(fp, opt, first, EventKind::Mark, true);
    if (v2) return result(finish(fp, out(fp, "\n")));
    return result(finish(fp, true));
}

// ---- Navigation files ----

int outrnxnavh(FILE* fp, const rnxoutopt_t* asked, const navdata_t* nav) {
    trace_log(3, "outrnxnavh:\n");
    if (!fp || !asked || !nav || version_refused(asked, "outrnxnavh")) return 0;
    std::unique_ptr<rnxoutopt_t> copy(new rnxoutopt_t());
    const rnxoutopt_t* opt = with_version(asked, nav_file_version(asked, asked->systems), copy.get(), "outrnxnavh");
    if (is_v2(opt)) {
        const int others = opt->systems & (SYS_GLO | SYS_GAL | SYS_QZS | SYS_SBS | SYS_CMP | SYS_IRN);
        if (others) {
            trace_log(2, "outrnxnavh: a RINEX %.2f navigation file holds one system, this one GPS: %s asked for as well (GLONASS and SBAS records go to files of their own; Galileo, QZSS, BeiDou and NavIC have none in version 2 and are not written)\n",
                      opt->version, system_names(others).c_str());
        }
        write_nav_head(fp, opt, "N: GPS NAV DATA", "");
        if (opt->write_iono) {
            const double* a = nav->ion_gps;
            out(fp, "  %12.4E%12.4E%12.4E%12.4E%10s%-20s\n", a[0], a[1], a[2], a[3], "", "ION ALPHA");
            out(fp, "  %12.4E%12.4E%12.4E%12.4E%10s%-20s\n", a[4], a[5], a[6], a[7], "", "ION BETA");
        }
        if (opt->write_time_corr && !(fits(9, "%9.0f", nav->utc_gps[2]) && fits(9, "%9.0f", nav->utc_gps[3]))) {
            trace_log(2, "outrnxnavh: DELTA-UTC: reference time %g or week %g does not fit its column: left out\n",
                      nav->utc_gps[2], nav->utc_gps[3]);
        } else if (opt->write_time_corr) {
            out(fp, "   ");
            outrnxfloat(fp, nav->utc_gps[0]);
            outrnxfloat(fp, nav->utc_gps[1]);
            out(fp, "%9.0f%9.0f %-20s\n", nav->utc_gps[2], nav->utc_gps[3], "DELTA-UTC: A0,A1,T,W");
        }
    } else {
        const int sys = opt->systems;
        write_nav_head(fp, opt, "N: GNSS NAV DATA", nav_system_text(sys));
        if (opt->write_iono) {
            if (sys & SYS_GPS) {
                write_iono_v3(fp, "GPSA", nav->ion_gps);
                write_iono_v3(fp, "GPSB", nav->ion_gps + 4);
            }
            if (sys & SYS_GAL) {
                const double gal[4] = {nav->ion_gal[0], nav->ion_gal[1], nav->ion_gal[2], 0.0};
                write_iono_v3(fp, "GAL ", gal);
            }
            if (sys & SYS_QZS) {
                write_iono_v3(fp, "QZSA", nav->ion_qzs);
                write_iono_v3(fp, "QZSB", nav->ion_qzs + 4);
            }
            if ((sys & SYS_IRN) && at_least(opt, 3.03)) {
                write_iono_v3(fp, "IRNA", nav->ion_irn);
                write_iono_v3(fp, "IRNB", nav->ion_irn + 4);
            }
        }
        if (opt->write_time_corr) {
            if (sys & SYS_GPS) write_time_corr_v3(fp, "GPUT ", nav->utc_gps);
            if (sys & SYS_GAL) write_time_corr_v3(fp, "GAUT ", nav->utc_gal);
            if ((sys & SYS_QZS) && at_least(opt, 3.02)) write_time_corr_v3(fp, "QZUT ", nav->utc_qzs);
            if ((sys & SYS_CMP) && at_least(opt, 3.02)) write_time_corr_v3(fp, "BDUT ", nav->utc_bds);
            if ((sys & SYS_IRN) && at_least(opt, 3.03)) write_time_corr_v3(fp, "IRUT ", nav->utc_irn);
        }
    }
    if (opt->write_leap_seconds && !fits_int(6, nav->leaps)) {
        trace_log(2, "outrnxnavh: LEAP SECONDS %d does not fit its column (I6): left out\n", nav->leaps);
    } else if (opt->write_leap_seconds) {
        out(fp, "%6d%54s%-20s\n", nav->leaps, "", "LEAP SECONDS");
    }
    return write_nav_end(fp);
}

int outrnxgnavh(FILE* fp, const rnxoutopt_t* opt) {
    return single_system_nav_header(fp, opt, "outrnxgnavh", SYS_GLO, "GLONASS NAV DATA", "", "R: GLONASS");
}

int outrnxhnavh(FILE* fp, const rnxoutopt_t* opt) {
    return single_system_nav_header(fp, opt, "outrnxhnavh", SYS_SBS, "H: GEO NAV MSG DATA", "",
                                    "S: SBAS Payload");
}

int outrnxlnavh(FILE* fp, const rnxoutopt_t* opt) {
    return single_system_nav_header(fp, opt, "outrnxlnavh", SYS_GAL, "N: GNSS NAV DATA", "E: Galileo",
                                    "E: Galileo");
}

int outrnxqnavh(FILE* fp, const rnxoutopt_t* opt) {
    return single_system_nav_header(fp, opt, "outrnxqnavh", SYS_QZS, "N: GNSS NAV DATA", "J: QZSS",
                                    "J: QZSS");
}

int outrnxcnavh(FILE* fp, const rnxoutopt_t* opt) {
    return single_system_nav_header(fp, opt, "outrnxcnavh", SYS_CMP, "N: GNSS NAV DATA", "C: BeiDou",
                                    "C: BeiDou");
}

int outrnxinavh(FILE* fp, const rnxoutopt_t* opt) {
    return single_system_nav_header(fp, opt, "outrnxinavh", SYS_IRN, "N: GNSS NAV DATA", "I: IRNSS",
                                    "I: IRNSS");
}

int outrnxknavb(FILE* fp, const rnxoutopt_t* opt, const kepleph_t* eph) {
    if (!fp || !opt || !eph) return 0;
    trace_log(3, "outrnxgnavb: sat=%2d\n", eph->sat);
    if (version_refused(opt, "outrnxknavb")) return 0;
    int prn;
    const int sys = sat_to_system(eph->sat, &prn);
    if (!(sys & (SYS_GPS | SYS_GAL | SYS_QZS | SYS_CMP | SYS_IRN)) || !(sys & opt->systems))
        return 0;
    const bool v2 = is_v2(opt);
    char id[RNX_SAT_ID_SIZE];
    if (!(v2 ? rnx_sat_id(eph->sat, id, sizeof id) : sat_id_v3(eph->sat, id))) return 0;
    if (v2 && sys != SYS_GPS) {
        trace_log(4, "outrnxknavb: %s: no RINEX %.2f navigation file holds it\n", id, opt->version);
        return 0;
    }
    if (!eph->toc.time || !eph->toe.time) {
        trace_log(2, "outrnxknavb: %s: no time of clock or ephemeris: not written\n", id);
        return 0;
    }

    const gnsstime_t toc = sys == SYS_CMP ? gnsstime_gps_to_bds(eph->toc) : eph->toc;
    const char* prefix;
    if (v2 && (sys == SYS_GPS || sys == SYS_IRN)) {
        write_v2_epoch(fp, prn, calendar_of(toc, 1));
        prefix = "   ";
    } else if (v2 && sys == SYS_QZS) {
        const calendar_t c = calendar_of(toc, 1);
        out(fp, "%-3s %02d %2.0f %2.0f %2.0f %2.0f %4.1f", id, year_2digit(c), c.month, c.day, c.hour,
            c.minute, c.second);
        prefix = "    ";
    } else {
        write_v3_epoch(fp, id, calendar_of(toc, 0));
        prefix = "    ";
    }

    // The transmission time in seconds from the start of the record's week
    // (negative before it, as the format asks). The reader brings a value
    // that lies more than half a week from the clock reference one week
    // towards it; such a time is written one week further out again, so
    // that it reads back as the same instant (RINEX's "not known" 0.9999e9
    // among them). Without a time at all: "not known".
    int ttr_week;
    const double ttr_tow = sys == SYS_CMP
                               ? gnsstime_to_bdsweek(gnsstime_gps_to_bds(eph->ttr), &ttr_week)
                               : gnsstime_to_gpsweek(eph->ttr, &ttr_week);
    double ttr_value = (ttr_week - eph->week) * WEEK_SECONDS + ttr_tow;
    const double from_toc = gnsstime_diff(eph->ttr, eph->toc);
    if (from_toc > HALF_WEEK) ttr_value += WEEK_SECONDS;
    else if (from_toc < -HALF_WEEK) ttr_value -= WEEK_SECONDS;
    if (!eph->ttr.time) ttr_value = UNKNOWN_TTR;
    double last;
    switch (sys) {
        case SYS_GPS: last = eph->fit; break;
        case SYS_QZS: last = qzss_fit_to_rinex(eph->fit); break;
        case SYS_CMP: last = eph->iodc; break;
        default: last = 0.0; break;
    }
    const double v[] = {
        eph->af0, eph->af1, eph->af2,
        static_cast<double>(eph->iode), eph->crs, eph->delta_n, eph->m0,
        eph->cuc, eph->ecc, eph->cus, std::sqrt(eph->a),
        eph->toe_sow, eph->cic, eph->omega0, eph->cis,
        eph->i0, eph->crc, eph->omega, eph->omega_dot,
        eph->idot, static_cast<double>(eph->code), static_cast<double>(eph->week),
        static_cast<double>(eph->flag),
        sys == SYS_GAL ? index_to_sisa(eph->ura) : index_to_ura(eph->ura),
        static_cast<double>(eph->health), eph->tgd[0],
        sys == SYS_GAL || sys == SYS_CMP ? eph->tgd[1] : static_cast<double>(eph->iodc),
        ttr_value, last,
    };
    return finish(fp, write_record_values(fp, prefix, v, static_cast<int>(sizeof v / sizeof v[0])));
}

int outrnxgnavb(FILE* fp, const rnxoutopt_t* opt, const gloeph_t* geph) {
    if (!fp || !opt || !geph) return 0;
    trace_log(3, "outrnxgnavb: sat=%2d\n", geph->sat);
    if (version_refused(opt, "outrnxgnavb")) return 0;
    int prn;
    if (sat_to_system(geph->sat, &prn) != SYS_GLO || !(opt->systems & SYS_GLO)) return 0;
    if (!geph->toe.time) {
        // The entry of a stream that gave the satellite's frequency channel
        // (observation messages) but no ephemeris.
        trace_log(2, "outrnxgnavb: R%02d: no ephemeris (reference time unset, channel %d only): not written\n", prn,
                  geph->frq);
        return 0;
    }
    const bool v2 = is_v2(opt);

    const gnsstime_t toe = gnsstime_gps_to_utc(geph->toe);
    int week;
    double tof = gnsstime_to_gpsweek(gnsstime_gps_to_utc(geph->tof), &week);
    if (v2) tof = std::fmod(tof, 86400.0);
    const char* prefix;
    if (v2) {
        write_v2_epoch(fp, prn, calendar_of(toe, 1));
        prefix = "   ";
    } else {
        char id[RNX_SAT_ID_SIZE];
        sat_id_v3(geph->sat, id);
        write_v3_epoch(fp, id, calendar_of(toe, 0));
        prefix = "    ";
    }
    const double v[] = {
        -geph->taun, geph->gamn, tof,
        geph->pos[0] / 1e3, geph->vel[0] / 1e3, geph->acc[0] / 1e3, static_cast<double>(geph->health),
        geph->pos[1] / 1e3, geph->vel[1] / 1e3, geph->acc[1] / 1e3, static_cast<double>(geph->frq),
        geph->pos[2] / 1e3, geph->vel[2] / 1e3, geph->acc[2] / 1e3, static_cast<double>(geph->age),
    };
    return finish(fp, write_record_values(fp, prefix, v, static_cast<int>(sizeof v / sizeof v[0])));
}

int outrnxhnavb(FILE* fp, const rnxoutopt_t* opt, const sbaseph_t* seph) {
    if (!fp || !opt || !seph) return 0;
    trace_log(3, "outrnxhnavb: sat=%2d\n", seph->sat);
    if (version_refused(opt, "outrnxhnavb")) return 0;
    int prn;
    if (sat_to_system(seph->sat, &prn) != SYS_SBS || !(opt->systems & SYS_SBS)) return 0;
    if (!seph->t0.time) {
        trace_log(2, "outrnxhnavb: S%02d: no reference time: not written\n", prn - 100);
        return 0;
    }
    const bool v2 = is_v2(opt);

    const char* prefix;
    if (v2) {
        write_v2_epoch(fp, prn - 100, calendar_of(seph->t0, 1));
        prefix = "   ";
    } else {
        char id[RNX_SAT_ID_SIZE];
        sat_id_v3(seph->sat, id);
        write_v3_epoch(fp, id, calendar_of(seph->t0, 0));
        prefix = "    ";
    }
    const double tof = gnsstime_to_gpsweek(seph->tof, nullptr);
    const double v[] = {
        seph->af0, seph->af1, tof,
        seph->pos[0] / 1e3, seph->vel[0] / 1e3, seph->acc[0] / 1e3, static_cast<double>(seph->health),
        seph->pos[1] / 1e3, seph->vel[1] / 1e3, seph->acc[1] / 1e3, index_to_ura(seph->ura),
        seph->pos[2] / 1e3, seph->vel[2] / 1e3, seph->acc[2] / 1e3, static_cast<double>(seph->iodn),
    };
    return finish(fp, write_record_values(fp, prefix, v, static_cast<int>(sizeof v / sizeof v[0])));
}
