// RINEX observation reading.
#include "rinex/rinex_obs.h"

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/abort.h"
#include "common/input_notes.h"
#include "common/trace.h"
#include "rinex/rinex_fields.h"
#include "rinex/rinex_nav.h"

namespace {

constexpr int MAX_RCV = 64;             // highest receiver index accepted
constexpr int MAX_TYPES = RNX_MAX_OBSTYPE - 1;
constexpr int FIRST_OBS_CAPACITY = 262144;
constexpr int LLI_MEMORY_SLOTS = 3;     // slots whose loss of lock is carried over

constexpr int ROW_SYS[RNX_NUM_SYS] = {SYS_GPS, SYS_GLO, SYS_GAL, SYS_QZS,
                                      SYS_SBS, SYS_CMP, SYS_IRN};
constexpr const char* SHIFT_KEYS[RNX_NUM_SYS] = {"-GL%2s=%lf", "-RL%2s=%lf", "-EL%2s=%lf",
                                                 "-JL%2s=%lf", "-SL%2s=%lf", "-CL%2s=%lf",
                                                 "-IL%2s=%lf"};
constexpr char KINDS[] = "CLDS";

int row_of_system(int sys) {
    for (int r = 0; r < RNX_NUM_SYS; r++) {
        if (ROW_SYS[r] == sys) return r;
    }
    return RNX_SYS_GPS;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Epochs this far apart in one file (s) are far from each other: a jump of
// more than a day.
constexpr double FAR_EPOCH_JUMP = 86400.0;
// Groups of epochs apart from each other that a file's report names.
constexpr size_t MAX_EPOCH_GROUPS = 16;

// Signal indexes of the seven systems, the system mask of the options, and
// whether they still match the observation-type table; the bytes read since
// the last epoch line began (or the header ended), the last epoch's time,
// and whether the body was refused for holding no epoch record too long.
struct epoch_reader_t {
    signal_index_t index[RNX_NUM_SYS];
    int mask;
    bool valid;
    long gap;
    gnsstime_t last_epoch;
    bool refused;
};

void start_reader(epoch_reader_t* rd) {
    rd->valid = false;
    rd->gap = 0;
    rd->last_epoch = {0, 0.0};
    rd->refused = false;
}

// "2007/11/20 19:04:05"
struct time_text {
    char text[40];
    explicit time_text(gnsstime_t t) { gnsstime_format(t, text, 0); }
};

void build_reader(epoch_reader_t* rd, double ver, const char* opt, rnx_obstypes_t tobs) {
    rd->mask = parse_sys_option(opt);
    for (int r = 0; r < RNX_NUM_SYS; r++) rnx_build_obs_index(ver, ROW_SYS[r], opt, tobs[r], &rd->index[r]);
    rd->valid = true;
}

// Gives the line just read back to the stream; false where the stream
// cannot seek (a pipe).
bool push_back_line(FILE* fp, long raw) {
    const long pos = ftell(fp);
    if (pos < raw) return false;
    return fseek(fp, pos - raw, SEEK_SET) == 0;
}

// The number of a fixed-width field, as text_field_to_num reads it.
double field_value(const char* line, int len, int start, int width) {
    return rnx_field_value(line, len, start, width);
}

// The satellite or record count of an epoch line, field I3 at `start`;
// false for a value no such field holds ("8e9"), so that the line is refused
// as no valid epoch line.
bool epoch_count(const char* line, int len, int start, int* n) {
    const double v = field_value(line, len, start, 3);
    if (!(v > -1000.0 && v < 1000.0)) return false;
    *n = static_cast<int>(v);
    return true;
}

// Satellite number of the (at most) three characters at line[start].
int sat_of_id(const char* line, int len, int start) {
    int n = len - start;
    if (n <= 0) return 0;
    const char* const c = line + start;
    if (n >= 3 && (c[1] == ' ' || is_digit(c[1])) && is_digit(c[2])) {
        const int prn = (c[1] == ' ' ? 0 : c[1] - '0') * 10 + (c[2] - '0');
        if (sys_from_letter(c[0]) != SYS_NONE) return sat_from_letter(c[0], prn);
    }
    char id[4];
    if (n > 3) n = 3;
    std::memcpy(id, c, static_cast<size_t>(n));
    id[n] = '\0';
    return sat_from_id(id);
}

bool is_blank(const char* line, int len, int from, int to) {
    if (to > len) to = len;
    for (int i = from; i < to; i++) {
        if (line[i] != ' ') return false;
    }
    return true;
}

// Flag character of an epoch line: its digit, 0 for a blank, -1 otherwise.
int flag_of(char c) {
    if (is_digit(c)) return c - '0';
    return c == ' ' || c == '\0' ? 0 : -1;
}

// A version 2 epoch line where satellite data was expected (the count of
// the epoch before was too large).
bool looks_like_rinex2_epoch(const char* line, int len) {
    if (len < 30 || line[26] != ' ' || line[27] != ' ' || !is_digit(line[28])) return false;
    const int flag = line[28] - '0';
    gnsstime_t t;
    if (flag >= 2 && flag <= 4 && is_blank(line, len, 0, 26)) return true;
    return rnx_parse_time(line, 0, 26, &t) == 1;
}

bool starts_new_epoch(const char* line, int len, double ver) {
    return ver > 2.99 ? line[0] == '>' : looks_like_rinex2_epoch(line, len);
}

// Decodes an epoch line. The announced count (0 or more), or -1 when the
// line is no valid epoch line. Version 2 satellite lists fill sats.
int parse_epoch(FILE* fp, const char* line, int len, double ver, gnsstime_t* time, int* flag,
                int* sats) {
    trace_log(4, "decode_obsepoch: ver=%.2f\n", ver);
    *flag = -1;
    if (ver <= 2.99) {
        if (len < 29) goto invalid;
        const int f = flag_of(line[28]);
        if (f < 0) goto invalid;
        int n;
        if (!epoch_count(line, len, 29, &n)) goto invalid;
        if (f == 5) {
            if (!rnx_parse_time(line, 0, 26, time)) goto invalid;
            *flag = f;
            return n > 0 ? n : 0;
        }
        if (f >= 2 && f <= 4) {
            // Special records follow; the time may be blank.
            if (line[26] != ' ' || line[27] != ' ') goto invalid;
            if (!is_blank(line, len, 0, 26) && !rnx_parse_time(line, 0, 26, time))
                goto invalid;
            *flag = f;
            return n > 0 ? n : 0;
        }
        if (n <= 0) {
            *flag = f;
            return 0;
        }
        if (!rnx_parse_time(line, 0, 26, time)) goto invalid;
        if (n > RNX_MAX_EPOCH_OBS)
            trace_log_time(2, *time, "rinex obs epoch lists %d satellites, %d kept\n", n,
                           RNX_MAX_EPOCH_OBS);
        // Satellite list: 12 per line from offset 32, continued on lines
        // blank up to offset 32.
        char next[RNX_MAX_LINE + 1];
        const char* cur = line;
        int cur_len = len;
        for (int i = 0, k = 32; i < n; i++, k += 3) {
            if (k >= 68) {
                long raw;
                cur_len = rnx_read_line(fp, next, &raw);
                if (cur_len < 0) {
                    for (; i < n && i < RNX_MAX_EPOCH_OBS; i++) sats[i] = 0;
                    break;
                }
                if (!is_blank(next, cur_len, 0, 32)) {
                    push_back_line(fp, raw);
                    trace_log_time(2, *time, "rinex obs satellite list cut short: n=%d listed=%d\n",
                                   n, i);
                    goto invalid;
                }
                cur = next;
                k = 32;
            }
            if (i < RNX_MAX_EPOCH_OBS) {
                sats[i] = k < cur_len ? sat_of_id(cur, cur_len, k) : 0;
                if (!sats[i]) {
                    trace_log_time(2, *time,
                                   "rinex obs satellite outside the numbering, record dropped: %.3s\n",
                                   k < cur_len ? cur + k : "");
                }
            }
        }
        *flag = f;
        trace_log_time(4, *time, "decode_obsepoch: flag=%d\n", f);
        return n;
    }
    {
        if (line[0] != '>') goto invalid;
        const int f = len > 31 ? flag_of(line[31]) : 0;
        if (f < 0) goto invalid;
        int n;
        if (!epoch_count(line, len, 32, &n)) goto invalid;
        if (f == 5) {
            if (!rnx_parse_time(line, 1, 28, time)) goto invalid;
            *flag = f;
            return n > 0 ? n : 0;
        }
        if (f >= 2 && f <= 4) {
            *flag = f;
            return n > 0 ? n : 0;
        }
        if (n <= 0) {
            *flag = f;
            return 0;
        }
        if (!rnx_parse_time(line, 1, 28, time)) goto invalid;
        *flag = f;
        trace_log_time(4, *time, "decode_obsepoch: flag=%d\n", f);
        return n;
    }
invalid:
    *flag = -1;
    if (ver <= 2.99) trace_log(2, "rinex obs invalid epoch: epoch=%26.26s\n", line);
    else trace_log(2, "rinex obs invalid epoch: epoch=%29.29s\n", line);
    return -1;
}

// decode_data clears a record's values from snr to the end in one go.
static_assert(offsetof(satobs_t, D) + sizeof(satobs_t::D) == sizeof(satobs_t), "D is the last member");

// One type's value (not zero, its phase shift added) into slot s. A phase,
// Doppler or signal strength names the slot's code from its own type when no
// pseudorange did (a blank C1C beside D1C and S1C, a phase-only L5X), so
// that the value is not taken as absent for want of a pseudorange; a
// pseudorange of the slot names it over them.
inline __attribute__((always_inline)) void store_value(satobs_t* obs, const signal_index_t* ind, int j, int s,
                                                       double value, uint8_t lli, uint8_t ssi) {
    switch (ind->kind[j]) {
        case RNX_KIND_CODE:
            obs->P[s] = value;
            obs->code[s] = ind->code[j];
            obs->range_quality[s] = ssi ? ssi : 1;
            break;
        case RNX_KIND_PHASE:
            obs->L[s] = value;
            obs->lli[s] = lli;
            obs->phase_quality[s] = ssi ? ssi : 1;
            if (!obs->code[s]) obs->code[s] = ind->code[j];
            break;
        case RNX_KIND_DOPPLER:
            obs->D[s] = static_cast<float>(value);
            if (!obs->code[s]) obs->code[s] = ind->code[j];
            break;
        case RNX_KIND_SNR: {
            if (!obs->code[s]) obs->code[s] = ind->code[j];
            // 0.25 dB-Hz units; values beyond the byte are held at its ends.
            const double units = value * 4.0 + 0.5;
            obs->snr[s] = units <= 0.0 ? 0 : units >= 255.0 ? 255 : static_cast<uint8_t>(units);
            break;
        }
        default:
            break;
    }
}

// Loss-of-lock and signal-strength digits after the 14 characters of the
// value field at pos.
uint8_t lli_at(const char* line, int len, int pos) {
    return pos + 14 < len && is_digit(line[pos + 14]) ? static_cast<uint8_t>((line[pos + 14] - '0') & 3) : 0;
}
uint8_t ssi_at(const char* line, int len, int pos) {
    return pos + 15 < len && is_digit(line[pos + 15]) ? static_cast<uint8_t>(line[pos + 15] - '0') : 0;
}

// Decodes (or, for a satellite not stored, reads past) one satellite's
// values. *new_epoch becomes true when a version 2 continuation line turned
// out to be the next epoch line, which is then given back to the stream.
int decode_data(FILE* fp, const char* line, int len, double ver, int mask,
                const signal_index_t* index, satobs_t* obs, bool* new_epoch) {
    trace_log(4, "decode_obsdata: ver=%.2f\n", ver);
    const bool v3 = ver > 2.99;
    const int sat = v3 ? sat_of_id(line, len, 0) : obs->sat;
    const int sys = sat_to_system(sat, nullptr);
    const signal_index_t* ind = &index[row_of_system(sys)];
    bool store = true;
    if (!sat) {
        char id[4] = "";
        if (v3) std::snprintf(id, sizeof id, "%.3s", line);
        if (v3) trace_log(2, "rinex obs satellite outside the numbering, record dropped: %s\n", id);
        store = false;
    } else if (!(sys & mask)) {
        store = false;
    }

    const int n = store ? ind->n : 0;
    if (store) {
        obs->sat = static_cast<uint8_t>(sat);
        std::memset(obs->snr, 0, sizeof(satobs_t) - offsetof(satobs_t, snr));
    }
    // Up to version 2.11 a band's two codes compete by value for its slot:
    // the values are gathered first. After it a type without a slot is never
    // stored, and its field is not converted; the others go straight to
    // their slots, in table order.
    const bool by_frequency = ver <= 2.11;
    double value[RNX_MAX_OBSTYPE];
    uint8_t lli[RNX_MAX_OBSTYPE];
    uint8_t ssi[RNX_MAX_OBSTYPE];
    if (by_frequency) {
        for (int j = 0; j < n; j++) {
            value[j] = 0.0;
            lli[j] = ssi[j] = 0;
        }
    }
    // A field the C library reads as not a number or infinite ("nan",
    // "inf", the head of a word such as "nANT", beyond the double's range)
    // holds no observation.
    auto read_value = [](const char* cur, int cur_len, int pos) __attribute__((always_inline)) {
        const double v = rnx_obs_value(cur, cur_len, pos);
        return std::isfinite(v) ? v : 0.0;
    };
    auto take = [&](int j, const char* cur, int cur_len, int pos) __attribute__((always_inline)) {
        if (by_frequency) {
            value[j] = read_value(cur, cur_len, pos);
            lli[j] = lli_at(cur, cur_len, pos);
            ssi[j] = ssi_at(cur, cur_len, pos);
            return;
        }
        const int s = ind->slot[j];
        if (s < 0 || s >= OBS_NUM_SLOTS) return;
        double v = read_value(cur, cur_len, pos);
        if (v != 0.0) v += ind->shift[j];
        if (v == 0.0) return;
        store_value(obs, ind, j, s, v, lli_at(cur, cur_len, pos), ssi_at(cur, cur_len, pos));
    };

    if (v3) {
        for (int j = 0; j < n; j++) {
            const int pos = 3 + 16 * j;
            if (pos >= len) break;
            take(j, line, len, pos);
        }
    } else {
        // Version 2: five fields per line; every row has the file's type
        // count, so the GPS row gives the layout for all systems.
        const int layout = index[RNX_SYS_GPS].n > ind->n ? index[RNX_SYS_GPS].n : ind->n;
        char next[RNX_MAX_LINE + 1];
        const char* cur = line;
        int cur_len = len;
        for (int j = 0, pos = 0; j < layout; j++, pos += 16) {
            if (pos == 80) {
                long raw;
                cur_len = rnx_read_line(fp, next, &raw);
                if (cur_len < 0) break;
                if (looks_like_rinex2_epoch(next, cur_len) && push_back_line(fp, raw)) {
                    *new_epoch = true;
                    break;
                }
                cur = next;
                pos = 0;
            }
            if (j >= n || pos >= cur_len) continue;
            take(j, cur, cur_len, pos);
        }
    }
    if (!store) return 0;
    trace_log_time(4, obs->time, "decode_obsdata: sat=%2d\n", sat);
    if (!by_frequency) return 1;

    // The first two pseudoranges of bands 1 and 2 (C1 and P1, C2 and P2),
    // found while the values take their shifts.
    int slot[RNX_MAX_OBSTYPE];
    int first[2] = {-1, -1}, second[2] = {-1, -1};
    for (int j = 0; j < n; j++) {
        if (value[j] != 0.0) value[j] += ind->shift[j];
        const int s = slot[j] = ind->freq[j] - 1;
        if ((s == 0 || s == 1) && ind->kind[j] == RNX_KIND_CODE && second[s] < 0)
            (first[s] < 0 ? first[s] : second[s]) = j;
    }
    // Two pseudoranges of one band: the one with a value, or the preferred
    // one, takes the band's slot.
    for (int s = 0; s < 2; s++) {
        const int p = first[s], q = second[s];
        if (q < 0) continue;
        if (value[p] == 0.0 && value[q] == 0.0) {
            slot[p] = slot[q] = -1;
        } else if (value[q] == 0.0) {
            slot[q] = -1;
        } else if (value[p] == 0.0) {
            slot[p] = -1;
        } else if (ind->priority[q] > ind->priority[p]) {
            slot[p] = s + 3;
        } else {
            slot[q] = s + 3;
        }
    }
    for (int j = 0; j < n; j++) {
        const int s = slot[j];
        if (s < 0 || s >= OBS_NUM_SLOTS || value[j] == 0.0) continue;
        store_value(obs, ind, j, s, value[j], lli[j], ssi[j]);
    }
    return 1;
}

// One epoch block; see read_obs_epoch_block. The signal indexes in rd are
// rebuilt when header lines inside the body may have changed the table.
int read_block(FILE* fp, const char* opt, double ver, int* tsys, rnx_obstypes_t tobs, int* flag,
               satobs_t* data, stainfo_t* sta, epoch_reader_t* rd) {
    if (!rd->valid) build_reader(rd, ver, opt, tobs);
    char line[RNX_MAX_LINE + 1];
    int sats[RNX_MAX_EPOCH_OBS] = {};
    gnsstime_t time = {0, 0.0};
    long raw;
    int len, n;

    for (;;) {
        if ((len = rnx_read_line(fp, line, &raw)) < 0) return -1;
        n = parse_epoch(fp, line, len, ver, &time, flag, sats);
        if (n < 0) {
            // Lines of no epoch: a body that holds nothing else for long is
            // not read further (gigabytes of blank lines, one endless line).
            rd->gap += raw;
            if (rd->gap > RNX_MAX_RECORD_GAP) {
                rd->refused = true;
                return -1;
            }
            continue;
        }
        rd->gap = raw;
        if (*flag != 5 && *flag >= 0) rd->last_epoch = time;
        if (*flag == 5) {
            data[0].event_time = time;
            return 0;
        }
        if (n > 0) break;
    }
    if (*flag > 6) trace_log_time(2, time, "rinex obs epoch flag %d not supported: records skipped\n", *flag);

    satobs_t scratch;
    int filled = 0;
    bool capped = false;
    for (int i = 0; i < n; i++) {
        if ((len = rnx_read_line(fp, line, &raw)) < 0) {
            if (filled > 0)
                trace_log_time(2, time, "rinex obs epoch cut by the end of file: %d records dropped\n",
                               filled);
            if (!engine_reading_stopped() && (*flag <= 1 || *flag == 6)) {
                input_note(INPUT_NOTE_WARNING,
                           "the file ends inside the epoch record of %s (%d of its %d satellites): that epoch "
                           "is left out",
                           time_text(time).text, i, n);
            }
            return -1;
        }
        rd->gap += raw;
        const bool data_flag = *flag <= 1 || *flag >= 6;
        if ((data_flag || ver > 2.99) && starts_new_epoch(line, len, ver) && push_back_line(fp, raw)) {
            trace_log_time(2, time, "rinex obs epoch ended early: n=%d read=%d\n", n, i);
            return filled;
        }
        bool new_epoch = false;
        if (*flag == 0 || *flag == 1) {
            if (filled >= RNX_MAX_EPOCH_OBS) {
                if (!capped) {
                    trace_log_time(2, time, "rinex obs epoch holds more than %d records: rest dropped\n",
                                   RNX_MAX_EPOCH_OBS);
                    capped = true;
                }
                scratch.sat = 0;
                decode_data(fp, line, len, ver, 0, rd->index, &scratch, &new_epoch);
            } else {
                satobs_t* obs = data + filled;
                std::memset(obs, 0, sizeof *obs);
                obs->time = time;
                if (ver <= 2.99) obs->sat = static_cast<uint8_t>(i < RNX_MAX_EPOCH_OBS ? sats[i] : 0);
                if (decode_data(fp, line, len, ver, rd->mask, rd->index, obs, &new_epoch) == 1) filled++;
            }
        } else if (*flag >= 2 && *flag <= 4) {
            // Special records: header lines.
            int header_end = 0;
            i += decode_obsh_lines(fp, line, nullptr, ver, tsys, tobs, nullptr, sta, &header_end);
            rd->valid = false;
        } else {
            // Cycle-slip records (flag 6) and unknown flags: read past.
            std::memset(&scratch, 0, sizeof scratch);
            if (ver <= 2.99) scratch.sat = static_cast<uint8_t>(i < RNX_MAX_EPOCH_OBS ? sats[i] : 0);
            decode_data(fp, line, len, ver, 0, rd->index, &scratch, &new_epoch);
        }
        if (new_epoch) {
            trace_log_time(2, time, "rinex obs epoch ended early: n=%d read=%d\n", n, i + 1);
            return filled;
        }
    }
    return filled;
}

// Epochs of one file, each within a day of another of the group.
struct epoch_group_t {
    gnsstime_t first, last;
    long count;
};

// Names the groups of epochs that lie apart from the file's largest group:
// a surveyor would otherwise only see fewer solutions than epochs (epochs
// years away from the navigation data get none).
void report_far_epochs(const std::vector<epoch_group_t>& groups, long ungrouped) {
    if (groups.size() < 2) return;
    size_t main = 0;
    for (size_t i = 1; i < groups.size(); i++)
        if (groups[i].count > groups[main].count) main = i;
    const epoch_group_t& m = groups[main];
    for (size_t i = 0; i < groups.size(); i++) {
        if (i == main) continue;
        const epoch_group_t& g = groups[i];
        const bool after = gnsstime_diff(g.first, m.last) > 0.0;
        const double days = (after ? gnsstime_diff(g.first, m.last) : gnsstime_diff(m.first, g.last)) / 86400.0;
        input_note(INPUT_NOTE_WARNING,
                   "%ld epoch%s from %s to %s lie%s %.1f days %s the file's other %ld epochs (%s to %s)", g.count,
                   g.count == 1 ? "" : "s", time_text(g.first).text, time_text(g.last).text, g.count == 1 ? "s" : "",
                   days, after ? "after" : "before", m.count, time_text(m.first).text, time_text(m.last).text);
    }
    if (ungrouped > 0) {
        input_note(INPUT_NOTE_WARNING, "%ld more epochs lie days away from all of these", ungrouped);
    }
}

}  // namespace

int parse_sys_option(const char* opt) {
    const char* p = opt ? std::strstr(opt, "-SYS=") : nullptr;
    if (!p) return SYS_ALL;
    int mask = SYS_NONE;
    for (p += 5; *p && *p != ' '; p++) mask |= sys_from_letter(*p);
    return mask;
}

void rnx_build_obs_index(double ver, int sys, const char* opt, const char (*row)[4],
                         signal_index_t* index) {
    std::memset(index, 0, sizeof *index);
    int n = 0;
    for (; n < MAX_TYPES && row[n][0]; n++) {
        const char* type = row[n];
        int freq = 0;
        uint8_t code = 0;
        // Only pseudorange, phase, Doppler and SNR carry a signal; other
        // types (such as the channel number "X1") are passed over.
        const char* kind = std::strchr(KINDS, type[0]);
        if (kind) code = obscode_from_text(type + 1, &freq);
        if (sys == SYS_CMP) {
            if (freq == 2) freq = 1;
            else if (freq == 5) freq = 2;
            else if (freq == 4) freq = 3;
        } else if (sys == SYS_GAL) {
            if (freq == 5) freq = 2;
        }
        index->code[n] = code;
        index->freq[n] = freq;
        index->kind[n] = kind ? static_cast<uint8_t>(kind - KINDS) : RNX_KIND_CODE;
        index->priority[n] = static_cast<uint8_t>(code ? obscode_priority(sys, code, opt) : 0);
        index->slot[n] = -1;
    }
    index->n = n;

    // Phase shifts: "-GL1C=0.25" adds 0.25 to every type of code 1C.
    const int row_index = row_of_system(sys);
    if (opt) {
        for (const char* p = std::strchr(opt, '-'); p; p = std::strchr(p + 1, '-')) {
            char code_text[3] = "";
            double shift;
            if (std::sscanf(p, SHIFT_KEYS[row_index], code_text, &shift) < 2) continue;
            for (int j = 0; j < n; j++) {
                if (std::strcmp(row[j] + 1, code_text) != 0) continue;
                index->shift[j] = shift;
                trace_log(2, "phase shift: sys=%2d tobs=%s shift=%.3f\n", sys, row[j], shift);
            }
        }
    }

    // Slots 0..2: the preferred code of each frequency.
    for (int i = 0; i < OBS_NUM_FREQ; i++) {
        int best = -1;
        for (int j = 0; j < n; j++) {
            if (index->freq[j] != i + 1 || index->priority[j] == 0) continue;
            if (best < 0 || index->priority[j] > index->priority[best]) best = j;
        }
        if (best < 0) continue;
        for (int j = 0; j < n; j++) {
            if (index->code[j] == index->code[best]) index->slot[j] = i;
        }
    }
    // Slots 3..5: further codes in table order.
    for (int i = OBS_NUM_FREQ; i < OBS_NUM_SLOTS; i++) {
        int first = -1;
        for (int j = 0; j < n; j++) {
            if (index->code[j] && index->priority[j] > 0 && index->slot[j] < 0) {
                first = j;
                break;
            }
        }
        if (first < 0) break;
        for (int j = 0; j < n; j++) {
            if (index->code[j] == index->code[first]) index->slot[j] = i;
        }
    }
    for (int j = 0; j < n; j++) {
        if (index->code[j] && index->priority[j] > 0 && index->slot[j] < 0)
            trace_log(4, "reject obs type: sys=%2d, obs=%s\n", sys, row[j]);
    }
}

int decode_obsepoch(FILE* fp, const char* line, double ver, gnsstime_t* time, int* flag,
                    int* sats) {
    const int len = static_cast<int>(strnlen(line, RNX_MAX_LINE));
    const int n = parse_epoch(fp, line, len, ver, time, flag, sats);
    return n > 0 ? n : 0;
}

int decode_obsdata(FILE* fp, const char* line, double ver, int mask, const signal_index_t* index,
                   satobs_t* obs) {
    const int len = static_cast<int>(strnlen(line, RNX_MAX_LINE));
    bool new_epoch = false;
    return decode_data(fp, line, len, ver, mask, index, obs, &new_epoch);
}

int read_obs_epoch_block(FILE* fp, const char* opt, double ver, int* tsys, rnx_obstypes_t tobs,
                         int* flag, satobs_t* data, stainfo_t* sta) {
    epoch_reader_t rd;
    start_reader(&rd);
    return read_block(fp, opt, ver, tsys, tobs, flag, data, sta, &rd);
}

bool rnx_obs_epoch_line(const char* line, int len, double ver) { return starts_new_epoch(line, len, ver); }

int addobsdata(obsset_t* obs, const satobs_t* data) {
    if (obs->n >= obs->nmax) {
        const long long wanted = obs->nmax <= 0 ? FIRST_OBS_CAPACITY : 2LL * obs->nmax;
        const int nmax = wanted > INT_MAX ? INT_MAX : static_cast<int>(wanted);
        satobs_t* grown = nmax > obs->nmax
                              ? static_cast<satobs_t*>(
                                    std::realloc(obs->data, sizeof(satobs_t) * static_cast<size_t>(nmax)))
                              : nullptr;
        if (!grown) {
            trace_log(1, "addobsdata: memalloc error n=%dx%d\n", static_cast<int>(sizeof(satobs_t)), nmax);
            std::free(obs->data);
            obs->data = nullptr;
            obs->n = obs->nmax = 0;
            return -1;
        }
        obs->data = grown;
        obs->nmax = nmax;
    }
    obs->data[obs->n++] = *data;
    if (obs->first_time.time == 0 || gnsstime_diff(obs->first_time, data->time) > 0.0)
        obs->first_time = data->time;
    if (obs->last_time.time == 0 || gnsstime_diff(obs->last_time, data->time) < 0.0)
        obs->last_time = data->time;
    return 1;
}

int readrnxobs(FILE* fp, gnsstime_t ts, gnsstime_t te, double tint, const char* opt, int rcv,
               double ver, int* tsys, rnx_obstypes_t tobs, obsset_t* obs, stainfo_t* sta) {
    trace_log(4, "readrnxobs: rcv=%d ver=%.2f tsys=%d\n", rcv, ver, *tsys);
    if (rcv > MAX_RCV || !obs) return 0;
    satobs_t* buf = static_cast<satobs_t*>(std::calloc(RNX_MAX_EPOCH_OBS, sizeof(satobs_t)));
    if (!buf) return 0;
    epoch_reader_t* rd = static_cast<epoch_reader_t*>(std::malloc(sizeof(epoch_reader_t)));
    if (!rd) {
        std::free(buf);
        return 0;
    }
    start_reader(rd);
    // The epochs kept, in groups of epochs within a day of each other.
    std::vector<epoch_group_t> groups;
    long ungrouped = 0;
    auto keep_epoch = [&](gnsstime_t t) {
        for (epoch_group_t& g : groups) {
            if (gnsstime_diff(t, g.first) >= -FAR_EPOCH_JUMP && gnsstime_diff(t, g.last) <= FAR_EPOCH_JUMP) {
                if (gnsstime_diff(t, g.first) < 0.0) g.first = t;
                if (gnsstime_diff(t, g.last) > 0.0) g.last = t;
                g.count++;
                return;
            }
        }
        if (groups.size() < MAX_EPOCH_GROUPS) groups.push_back({t, t, 1});
        else ungrouped++;
    };

    uint8_t slips[MAX_SAT][LLI_MEMORY_SLOTS] = {};
    gnsstime_t event = {0, 0.0};
    int nevent = 0, stat = 0, flag = 0, n;

    while (stat >= 0 && (n = read_block(fp, opt, ver, tsys, tobs, &flag, buf, sta, rd)) >= 0) {
        if (n == 0 && flag == 5) {
            // The time mark goes onto the records of the next epoch.
            event = rnx_time_to_gps(buf[0].event_time, *tsys);
            nevent++;
            continue;
        }
        // Special records (flags 2 to 4) and cycle-slip records (flag 6)
        // carry no observations: a pending time mark waits for the next
        // observation epoch.
        if ((flag >= 2 && flag <= 4) || flag == 6) continue;
        for (int i = 0; i < n; i++) {
            satobs_t* o = buf + i;
            o->event_time = event;
            o->mark_count = nevent - 1;
            o->time = rnx_time_to_gps(o->time, *tsys);
            for (int f = 0; f < LLI_MEMORY_SLOTS; f++) slips[o->sat - 1][f] |= o->lli[f] & LLI_SLIP;
        }
        if (n > 0 && time_in_window(buf[0].time, ts, te, tint)) {
            keep_epoch(buf[0].time);
            for (int i = 0; i < n; i++) {
                satobs_t* o = buf + i;
                for (int f = 0; f < LLI_MEMORY_SLOTS; f++) {
                    o->lli[f] |= slips[o->sat - 1][f];
                    slips[o->sat - 1][f] = 0;
                }
                o->rcv = static_cast<uint8_t>(rcv);
                if ((stat = addobsdata(obs, o)) < 0) break;
            }
        }
        event = {0, 0.0};
        nevent = 0;
    }
    if (rd->refused) {
        if (rd->last_epoch.time) {
            input_note(INPUT_NOTE_REFUSED,
                       "no epoch record in the %ld MiB after the epoch of %s: the rest of the file is not read",
                       RNX_MAX_RECORD_GAP >> 20, time_text(rd->last_epoch).text);
        } else {
            input_note(INPUT_NOTE_REFUSED, "no epoch record in the first %ld MiB after the header: not read",
                       RNX_MAX_RECORD_GAP >> 20);
        }
    }
    report_far_epochs(groups, ungrouped);
    std::free(rd);
    std::free(buf);
    trace_log(4, "readrnxobs: nobs=%d stat=%d\n", obs->n, stat);
    return stat;
}
