// Precise orbits and clocks: SP3 files, orbit and clock interpolation,
// satellite antenna offsets, DCB, FCB and satellite antenna files.
#include "nav/precise.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <numeric>
#include <vector>

#include "common/file_helpers.h"
#include "common/paths.h"
#include "common/satellites.h"
#include "common/trace.h"
#include "geo/antenna.h"
#include "geo/constants.h"
#include "geo/coordinates.h"
#include "math/matrix.h"
#include "rinex/rinex_header.h"  // stainfo_t (record only)

namespace {

// Loads precise satellite products into the navigation data set and interpolates positions and
// clocks from them. readpephs runs each SP3 file through readsp3h and readsp3b, which append
// epochs to the peph array, and combpeph then sorts and merges the list; the interpolation depends
// on that time order for its binary search. peph2pos builds a satellite state from pephpos, lets
// pephclk replace the clock where separate clock records cover the time, and forms velocity and
// drift by differencing two nearby times. The bias and antenna readers fill other members of the
// set, and satantoff combines the antenna models with the wavelengths in lam. A zero position or
// clock means "no value" throughout.
constexpr int SP3_LINE = 1024;      // longest SP3 line read
constexpr int DCB_LINE = 256;       // longest DCB line read
constexpr int FCB_LINE = 1024;      // longest FCB line read
// The four value fields start at column 4 and are 14 wide, so the clock ends at 4 + 4 * 14 = 60.
constexpr int SP3_MIN_RECORD = 60;  // a P/V line holds x, y, z and clock up to here
constexpr double SP3_BAD_VALUE = 999999.999999;
// combpeph uses this tolerance both to sort and to merge; with two different values, epochs to be
// merged might not be in file order.
constexpr double PEPH_SAME_TIME = 1e-9;  // s: epochs this close are one epoch
constexpr double FCB_SAME_TIME = 1e-3;   // s: FCB start times this close are one record
constexpr double VEL_STEP = 1e-3;        // s: forward difference of velocity and drift
constexpr int PEPH_GROW = 256;
constexpr int FCB_FIRST = 2048;

using File = UniqueFile;

double num(const char* s, int start, int width) { return text_field_to_num(s, start, width); }

double norm3(const double* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

bool is_zero_time(gnsstime_t t) { return t.time == 0 && t.fraction == 0.0; }

// ---------------------------------------------------------------- SP3

// System of an SP3 satellite letter; SYS_NONE for an unknown letter.
int sp3_sys_from_code(char c) {
    if (c == ' ') return SYS_GPS;  // old files leave GPS satellites without a letter
    // Kept apart from unknown letters so that read_sp3_record can drop these satellites without a
    // trace.
    if (c == 'L') return SYS_LEO;
    return sys_from_letter(c);
}

// Satellite number of the SP3 id at text[at] (letter) and text[at+1..at+2]
// (number); 0 when it names no satellite of this engine. *sys gets the
// system (SYS_NONE for an unknown letter).
int sp3_sat(const char* text, int at, int* sys) {
    *sys = sp3_sys_from_code(text[at]);
    if (*sys == SYS_NONE || *sys == SYS_LEO) return 0;
    int prn = static_cast<int>(num(text, at + 1, 2));
    if (*sys == SYS_QZS) prn += 192;  // J01 is PRN 193
    if (*sys == SYS_SBS) prn += 100;  // S20 is PRN 120
    return sat_from_system(*sys, prn);
}

// Appends a copy, so the caller can go on using its buffer. If the array cannot grow, every epoch
// collected so far is released and the list is left empty, not partly filled.
bool add_sp3_epoch(navdata_t* nav, const sp3epoch_t* epoch) {
    if (nav->ne >= nav->nemax) {
        const int nmax = nav->nemax + PEPH_GROW;
        void* p = std::realloc(nav->peph, sizeof(sp3epoch_t) * static_cast<size_t>(nmax));
        if (!p) {
            trace_log(1, "readsp3b malloc error n=%d\n", nmax);
            std::free(nav->peph);
            nav->peph = nullptr;
            nav->ne = nav->nemax = 0;
            return false;
        }
        nav->peph = static_cast<sp3epoch_t*>(p);
        nav->nemax = nmax;
    }
    std::memcpy(nav->peph + nav->ne++, epoch, sizeof(sp3epoch_t));
    return true;
}

// Stores one P or V line of the open epoch. Returns false when the line is
// too short to hold its values.
bool read_sp3_record(const char* line, int len, char type, const double* bfact, int opt,
                     sp3epoch_t* ep, bool* pred_clk, bool* pred_orb, bool* valid) {
    int sys;
    const int sat = sp3_sat(line, 1, &sys);
    if (sat <= 0) {
        if (sys != SYS_LEO) trace_log(2, "sp3 satellite outside the numbering, record dropped: %.4s\n", line);
        return true;
    }
    if (len < SP3_MIN_RECORD) {
        trace_log(2, "sp3 truncated line: %.60s\n", line);
        return false;
    }
    const int s = sat - 1;
    // The prediction flags are taken from P lines only and persist through the pointers to the V
    // line that follows. The filter below therefore relies on a V line coming after the P line of
    // its satellite.
    const bool vel = line[0] == 'V';
    if (!vel) {
        *pred_clk = len >= 76 && line[75] == 'P';
        *pred_orb = len >= 80 && line[79] == 'P';
    } else if (norm3(ep->pos[s]) <= 0.0 && ep->pos[s][3] == 0.0) {
        return true;  // velocity without a position of the same epoch
    }
    // Values 0 to 2 are the coordinates and 3 is the clock. Each is filtered by its own flag, so a
    // measured orbit can be kept while its predicted clock is dropped.
    for (int j = 0; j < 4; j++) {
        const bool pred = j < 3 ? *pred_orb : *pred_clk;
        if ((opt & PEPHOPT_NO_PREDICTED) && pred) continue;
        if ((opt & PEPHOPT_ONLY_PREDICTED) && !pred) continue;
        // Values start at columns 4, 18, 32 and 46; their accuracy exponents at 61, 64, 67 and 70,
        // the last one three digits wide.
        const double val = num(line, 4 + 14 * j, 14);
        const double expo = num(line, 61 + 3 * j, j < 3 ? 2 : 3);
        // Skipped values keep the zero that readsp3b wrote when it opened the epoch, which later
        // code reads as missing.
        if (val == 0.0 || std::fabs(val - SP3_BAD_VALUE) < 1e-6) continue;
        const double base = j < 3 ? bfact[0] : bfact[1];
        const bool has_std = base > 0.0 && expo > 0.0;
        if (!vel) {
            // Kilometres become metres and microseconds become seconds. The accuracy is the base
            // raised to the exponent, in millimetres or picoseconds: base 1.25 with exponent 18
            // gives about 55.5 mm, stored as 0.0555 m.
            ep->pos[s][j] = val * (j < 3 ? 1e3 : 1e-6);
            if (has_std)
                ep->std[s][j] = static_cast<float>(std::pow(base, expo) * (j < 3 ? 1e-3 : 1e-12));
            *valid = true;
        } else {
            // Velocities are in decimetres per second and clock rates in units of 1e-4
            // microseconds per second, hence 0.1 and 1e-10. valid is not set here, so it takes a
            // position or clock value to make an epoch worth storing.
            ep->vel[s][j] = val * (j < 3 ? 0.1 : 1e-10);
            if (has_std)
                ep->vst[s][j] = static_cast<float>(std::pow(base, expo) * (j < 3 ? 1e-7 : 1e-16));
        }
    }
    (void)type;
    return true;
}

// Neville's scheme: the value at 0 of the polynomial through (x[i], y[i]).
double interp_neville(const double* x, double* y, int n) {
    for (int j = 1; j < n; j++) {
        for (int i = 0; i < n - j; i++) {
            // Overwrites y, so the caller's values are lost, and divides by differences of x, so
            // these must be distinct. With x = {-1, 1} and y = {2, 4} the result is (1 * 2 + 1 *
            // 4) / 2 = 3.
            y[i] = (x[i + j] * y[i] - x[i] * y[i + 1]) / (x[i + j] - x[i]);
        }
    }
    return y[0];
}

// First record of a time-ordered list whose time is not before t (n when
// none is).
template <typename T>
int first_not_before(const T* recs, int n, gnsstime_t t) {
    // Records before lo are earlier than t, and records from hi on are not. The callers subtract 1
    // to get the last record strictly before the time.
    int lo = 0, hi = n;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (gnsstime_diff(recs[mid].time, t) < 0.0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// Linear clock between two records with the extrapolation error of each side.
// Returns 1 with *clk and *sigma set, 0 when the side the time falls on has no
// clock (then *sigma is untouched).
int clock_between(double t0, double t1, double c0, double c1, double s0, double s1, double* clk,
                  double* sigma) {
    // t0 and t1 are the requested time minus each record's time, so t0 <= 0 means at or before the
    // first record and t1 >= 0 at or after the second. Outside the pair the nearer clock is held
    // constant and the error grows with the distance.
    if (t0 <= 0.0) {
        *clk = c0;
        if (c0 == 0.0) return 0;
        *sigma = s0 * CLIGHT - PEPH_CLOCK_EXTRAP_ERR * t0;
        return 1;
    }
    if (t1 >= 0.0) {
        *clk = c1;
        if (c1 == 0.0) return 0;
        *sigma = s1 * CLIGHT + PEPH_CLOCK_EXTRAP_ERR * t1;
        return 1;
    }
    // With t0 = 10, t1 = -20, c0 = 1 and c1 = 4 this gives (40 + 20) / 30 = 2, one third of the
    // way from c0 to c1.
    if (c0 != 0.0 && c1 != 0.0) {
        *clk = (c1 * t0 - c0 * t1) / (t0 - t1);
        // The error starts from the nearer record's deviation, in this example the first one, 10 s
        // away.
        const int i = t0 < -t1 ? 0 : 1;
        *sigma = (i == 0 ? s0 : s1) * CLIGHT + PEPH_CLOCK_EXTRAP_ERR * std::fabs(i == 0 ? t0 : t1);
        return 1;
    }
    *clk = 0.0;
    // Between two records both clocks are needed; a single one is not extended into the gap.
    return 0;
}

// ---------------------------------------------------------------- DCB, FCB

int readdcbf(const char* file, navdata_t* nav, const stainfo_t* sta) {
    trace_log(3, "readdcbf: file=%s\n", file);
    // Declared before fp so that it is destroyed after it: the file handle goes first, then the
    // copy it reads from.
    const PlainFileCopy plain(file);
    File fp(plain.ok() ? fopen_input(plain.path()) : nullptr);
    if (!fp) {
        trace_log(2, "dcb parameters file open error: %s\n", file);
        return 0;
    }
    char line[DCB_LINE];
    // Holds the section of the last heading seen and applies to every line until the next heading;
    // kind - 1 is the bias column. Lines ahead of the first heading are ignored.
    int kind = 0;
    while (read_text_line(fp.get(), line, sizeof line) >= 0) {
        if (std::strstr(line, "DIFFERENTIAL (P1-P2) CODE BIASES"))
            kind = 1;
        else if (std::strstr(line, "DIFFERENTIAL (P1-C1) CODE BIASES"))
            kind = 2;
        else if (std::strstr(line, "DIFFERENTIAL (P2-C2) CODE BIASES"))
            kind = 3;
        if (kind == 0) continue;

        char w1[DCB_LINE] = "", w2[DCB_LINE] = "";
        if (std::sscanf(line, "%255s %255s", w1, w2) < 1) continue;
        const double bias = num(line, 26, 9);
        // A zero bias is not stored, so a value from an earlier line or file stays in place.
        if (bias == 0.0) continue;

        // A bare system letter marks a receiver row, with the station name as the second word. sta
        // must point to at least NAV_MAX_STATIONS records, since the search runs over that many
        // and stops at the first exact name match.
        if (sta && (std::strcmp(w1, "G") == 0 || std::strcmp(w1, "R") == 0)) {
            const int sys = w1[0] == 'G' ? 0 : 1;
            for (int i = 0; i < NAV_MAX_STATIONS; i++) {
                if (std::strcmp(sta[i].marker_name, w2) != 0) continue;
                // Nanoseconds to metres: a bias of 2.5 ns is stored as about 0.749 m.
                nav->rbias[i][sys][kind - 1] = bias * 1e-9 * CLIGHT;
                break;
            }
            continue;
        }
        const int sat = sat_from_id(w1);
        if (sat > 0) nav->cbias[sat - 1][kind - 1] = bias * 1e-9 * CLIGHT;
    }
    return 1;
}

bool add_fcb_epoch(navdata_t* nav, int sat, gnsstime_t ts, gnsstime_t te, const double* bias,
                   const double* std) {
    const int s = sat - 1;
    // Only the newest record is compared, so lines of one interval must be adjacent to share a
    // record. The end time remains that of the first line.
    if (nav->nf > 0 && std::fabs(gnsstime_diff(ts, nav->fcb[nav->nf - 1].ts)) < FCB_SAME_TIME) {
        fcbepoch_t* f = nav->fcb + nav->nf - 1;
        for (int j = 0; j < 3; j++) {
            f->bias[s][j] = bias[j];
            f->std[s][j] = std[j];
        }
        return true;
    }
    if (nav->nf >= nav->nfmax) {
        // Capacity runs 2048, 4096, 8192 and so on. As with the SP3 epochs, failure to grow
        // discards the whole list.
        const int nmax = nav->nfmax <= 0 ? FCB_FIRST : nav->nfmax * 2;
        void* p = std::realloc(nav->fcb, sizeof(fcbepoch_t) * static_cast<size_t>(nmax));
        if (!p) {
            std::free(nav->fcb);
            nav->fcb = nullptr;
            nav->nf = nav->nfmax = 0;
            return false;
        }
        nav->fcb = static_cast<fcbepoch_t*>(p);
        nav->nfmax = nmax;
    }
    fcbepoch_t* f = nav->fcb + nav->nf++;
    // realloc does not clear new memory; satellites not named in the file must read as zero.
    std::memset(f, 0, sizeof *f);
    f->ts = ts;
    f->te = te;
    for (int j = 0; j < 3; j++) {
        f->bias[s][j] = bias[j];
        f->std[s][j] = std[j];
    }
    return true;
}

int readfcbf(const char* file, navdata_t* nav) {
    trace_log(3, "readfcbf: file=%s\n", file);
    const PlainFileCopy plain(file);
    File fp(plain.ok() ? fopen_input(plain.path()) : nullptr);
    if (!fp) {
        trace_log(2, "fcb parameters file open error: %s\n", file);
        return 0;
    }
    std::vector<char> line(FCB_LINE), id(FCB_LINE);
    double bias[3] = {}, std[3] = {};  // the third pair carries over from the last line
    while (read_text_line(fp.get(), line.data(), FCB_LINE) >= 0) {
        if (char* hash = std::strchr(line.data(), '#')) *hash = '\0';
        double ep1[6], ep2[6], b[3], s[3];
        // The scan targets are preloaded with the last accepted line, so a third pair the line
        // leaves out keeps its earlier values.
        for (int j = 0; j < 3; j++) b[j] = bias[j], s[j] = std[j];
        const int n = std::sscanf(
            line.data(),
            "%lf/%lf/%lf %lf:%lf:%lf %lf/%lf/%lf %lf:%lf:%lf %1023s%lf %lf %lf %lf %lf %lf", ep1,
            ep1 + 1, ep1 + 2, ep1 + 3, ep1 + 4, ep1 + 5, ep2, ep2 + 1, ep2 + 2, ep2 + 3, ep2 + 4,
            ep2 + 5, id.data(), b, s, b + 1, s + 1, b + 2, s + 2);
        // Twelve time fields, the id and two bias/deviation pairs make 17 conversions; a complete
        // third pair makes 19.
        if (n < 17) continue;
        const int sat = sat_from_id(id.data());
        if (sat <= 0) continue;
        // Committed only after both checks, so a rejected line cannot alter what carries over to
        // the next one.
        for (int j = 0; j < 3; j++) bias[j] = b[j], std[j] = s[j];
        const gnsstime_t ts =
            gnsstime_from_calendar({ep1[0], ep1[1], ep1[2], ep1[3], ep1[4], ep1[5]});
        const gnsstime_t te =
            gnsstime_from_calendar({ep2[0], ep2[1], ep2[2], ep2[3], ep2[4], ep2[5]});
        if (!add_fcb_epoch(nav, sat, ts, te, bias, std)) return 0;
    }
    return 1;
}

}  // namespace

// ---------------------------------------------------------------- SP3 reading

int readsp3h(FILE* fp, gnsstime_t* time, char* type, int* sats, double* bfact, char* tsys) {
    trace_log(3, "readsp3h:\n");
    *time = {0, 0.0};
    *type = ' ';
    bfact[0] = bfact[1] = 0.0;
    std::strcpy(tsys, "GPS");
    if (!fp) return 0;

    char line[SP3_LINE];
    int ns = 0, nlisted = 0, nline = 0;
    bool seen_c = false, seen_f = false;
    for (;;) {
        // Remembered before each read so that the first epoch line can be given back to the stream
        // for readsp3b.
        const long at = std::ftell(fp);
        const int len = read_text_line(fp, line, sizeof line);
        if (len < 0) break;
        // The start time takes 28 columns from column 3, hence the minimum length of 31. On
        // failure the time is reset to zero, which is how readpephs recognises a bad header,
        // because a count of 0 is also returned for a header that lists no satellites.
        if (nline++ == 0) {
            // First line: "#" version, file type, start time.
            if (line[0] != '#' || len < 31 || gnsstime_parse(line, 3, 28, time) != 0) {
                trace_log(2, "sp3 invalid header: %.60s\n", line);
                *time = {0, 0.0};
                return 0;
            }
            *type = line[2];
            continue;
        }
        if (line[0] == '*' || std::strncmp(line, "EOF", 3) == 0) {
            // The body begins here: leave the file at this line.
            if (at >= 0) std::fseek(fp, at, SEEK_SET);
            break;
        }
        if (line[0] == '+' && line[1] != '+') {
            // Satellite lines: the count (three digits since SP3-c) on the
            // first, ids in slots of three characters on every one.
            if (nlisted == 0 && ns == 0) ns = static_cast<int>(num(line, 3, 3));
            // Up to 17 ids fit on a line, so a header of 32 satellites takes 17 from the first
            // line and 15 from the second.
            for (int j = 0; j < 17 && nlisted < ns; j++) {
                const int at_id = 9 + 3 * j;
                if (at_id + 2 >= len) break;
                int sys;
                // nlisted keeps counting past MAX_SAT while the store stops there, so a longer
                // list cannot run over the caller's array.
                if (nlisted < MAX_SAT) sats[nlisted] = sp3_sat(line, at_id, &sys);
                nlisted++;
            }
        } else if (std::strncmp(line, "%c", 2) == 0 && !seen_c) {
            seen_c = true;
            if (len >= 12) {
                std::memcpy(tsys, line + 9, 3);
                tsys[3] = '\0';
            }
        } else if (std::strncmp(line, "%f", 2) == 0 && !seen_f) {
            seen_f = true;
            // The first base applies to positions and velocities, the second to clocks;
            // read_sp3_record raises them to each record's exponents.
            bfact[0] = num(line, 3, 10);
            bfact[1] = num(line, 14, 12);
        }
    }
    if (nlisted < ns) {
        trace_log(2, "sp3 header lists %d of %d satellites\n", nlisted, ns);
    }
    return ns;
}

int readsp3b(FILE* fp, char type, const int* sats, int ns, const double* bfact, const char* tsys,
             int index, int opt, navdata_t* nav) {
    trace_log(3, "readsp3b: type=%c ns=%d index=%d opt=%d\n", type, ns, index, opt);
    (void)sats;
    std::unique_ptr<sp3epoch_t> ep(new (std::nothrow) sp3epoch_t());
    if (!ep) {
        trace_log(1, "readsp3b malloc error n=%d\n", 1);
        return -1;
    }
    // Only UTC epochs are converted to GPS time; times labelled with another system are used as
    // they stand.
    const bool utc = std::strcmp(tsys, "UTC") == 0;
    const bool with_vel = type != 'P';

    char line[SP3_LINE];
    int added = 0;
    bool open = false;   // an epoch header was read and its records follow
    bool valid = false;  // the open epoch holds a value
    bool pred_clk = false, pred_orb = false;
    bool truncated = false;  // a record line too short for its values
    bool seen_eof = false;
    int np = 0, nv = 0;  // P and V lines of the open epoch

    // Stores the open epoch if it holds a position or clock value. Returns false only when the
    // epoch array cannot grow, and clears both flags in either case, so that an epoch is not
    // stored twice.
    auto close_epoch = [&](bool complete) -> bool {
        bool ok = true;
        if (open && valid) {
            if (complete) {
                ok = add_sp3_epoch(nav, ep.get());
                if (ok) added++;
            } else {
                char text[40];
                trace_log(2, "sp3 epoch incomplete, dropped: %s\n",
                          gnsstime_text(ep->time, text, 0));
            }
        }
        open = valid = false;
        return ok;
    };

    int len;
    while ((len = read_text_line(fp, line, sizeof line)) >= 0) {
        if (std::strncmp(line, "EOF", 3) == 0) {
            seen_eof = true;
            break;
        }
        if (line[0] == '*') {
            // A new header proves that the previous epoch is finished, so it is closed as complete
            // before the buffer is reused.
            if (!close_epoch(true)) return -1;
            gnsstime_t t;
            if (gnsstime_parse(line, 3, 28, &t) != 0) {
                trace_log(2, "sp3 invalid epoch %31.31s\n", line);
                // No epoch is open at this point, so the records under an unreadable header are
                // skipped until the next valid one.
                continue;
            }
            if (utc) t = gnsstime_utc_to_gps(t);
            // The one buffer serves every epoch; without clearing, satellites absent from this
            // epoch would keep the values of the previous one.
            std::memset(ep.get(), 0, sizeof(sp3epoch_t));
            ep->time = t;
            ep->index = index;
            open = true;
            pred_clk = pred_orb = false;
            np = nv = 0;
            continue;
        }
        // Correlation records are not epoch lines.
        if (std::strncmp(line, "EP", 2) == 0 || std::strncmp(line, "EV", 2) == 0) continue;
        if (len < 4 || (line[0] != 'P' && line[0] != 'V')) {
            if (len > 0) trace_log(2, "sp3 invalid epoch %31.31s\n", line);
            continue;
        }
        if (!open) continue;
        // Counted before the record is decoded, so satellites this engine does not number still
        // count. The header count they are compared with includes them as well.
        if (line[0] == 'P')
            np++;
        else
            nv++;
        if (!read_sp3_record(line, len, type, bfact, opt, ep.get(), &pred_clk, &pred_orb, &valid)) {
            truncated = true;
        }
    }
    bool complete = true;
    // For a position-only file whose header lists 32 satellites, the last epoch is kept only if at
    // least 32 P lines followed its header; with velocities, 32 V lines are needed too.
    if (!seen_eof) {
        // The file ends without its "EOF" line: it is whole only when its last
        // epoch holds a record of every satellite of the header.
        complete = !open || (np >= ns && (!with_vel || nv >= ns));
        trace_log(2, "sp3 file ends without EOF line%s\n",
                  complete ? "" : ": last epoch incomplete");
    }
    if (!close_epoch(complete)) return -1;
    if (truncated) trace_log(2, "sp3 file has truncated lines\n");
    // Epochs stored before the trouble stay in nav even when the result is -1.
    return complete && !truncated ? added : -1;
}

void combpeph(navdata_t* nav, int opt) {
    trace_log(3, "combpeph: ne=%d\n", nav->ne);
    const int n = nav->ne;
    if (n <= 0) return;

    // Stable order by time, then file index; records are moved once, by
    // following the cycles of the permutation.
    std::vector<int> order(static_cast<size_t>(n));
    // Indices are sorted instead of the records because each record holds arrays for every
    // satellite and is costly to move.
    std::iota(order.begin(), order.end(), 0);
    const sp3epoch_t* peph = nav->peph;
    std::stable_sort(order.begin(), order.end(), [peph](int a, int b) {
        const double dt = gnsstime_diff(peph[a].time, peph[b].time);
        if (std::fabs(dt) >= PEPH_SAME_TIME) return dt < 0.0;
        // Within one time the file read later comes last, so its values win in the merge below.
        return peph[a].index < peph[b].index;
    });
    std::unique_ptr<sp3epoch_t> tmp(new (std::nothrow) sp3epoch_t());
    if (!tmp) {
        trace_log(1, "combpeph: malloc error\n");
        return;
    }
    std::vector<char> done(static_cast<size_t>(n), 0);
    for (int i = 0; i < n; i++) {
        if (done[i] || order[i] == i) {
            done[i] = 1;
            continue;
        }
        std::memcpy(tmp.get(), nav->peph + i, sizeof(sp3epoch_t));
        int j = i;
        for (;;) {
            // order[j] is the old place of the record that belongs in slot j. For order {2, 0, 1},
            // record 0 is saved, slot 0 takes record 2, slot 2 takes record 1, and slot 1 takes
            // the saved record, which closes the cycle.
            const int k = order[j];
            done[j] = 1;
            if (k == i) {
                std::memcpy(nav->peph + j, tmp.get(), sizeof(sp3epoch_t));
                break;
            }
            std::memcpy(nav->peph + j, nav->peph + k, sizeof(sp3epoch_t));
            j = k;
        }
    }
    if (opt & PEPHOPT_SORT_ONLY) return;

    // w is the last record kept; those after it up to i have been merged or moved already.
    int w = 0;
    for (int i = 1; i < n; i++) {
        sp3epoch_t* keep = nav->peph + w;
        const sp3epoch_t* rec = nav->peph + i;
        if (std::fabs(gnsstime_diff(rec->time, keep->time)) < PEPH_SAME_TIME) {
            for (int s = 0; s < MAX_SAT; s++) {
                const double* p = rec->pos[s];
                // The clock is part of the norm, so a satellite with only a clock also counts as
                // present.
                if (std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2] + p[3] * p[3]) <= 0.0)
                    continue;
                // A present satellite is taken over whole, including its zeros: a later record
                // with a position but no clock removes the earlier clock.
                for (int j = 0; j < 4; j++) {
                    keep->pos[s][j] = rec->pos[s][j];
                    keep->std[s][j] = rec->std[s][j];
                    keep->vel[s][j] = rec->vel[s][j];
                    keep->vst[s][j] = rec->vst[s][j];
                }
            }
        } else if (++w < i) {
            std::memcpy(nav->peph + w, rec, sizeof(sp3epoch_t));
        }
    }
    nav->ne = w + 1;
    trace_log(4, "combpeph: ne=%d\n", nav->ne);
}

int readpephs(const char* path, navdata_t* nav, int opt) {
    trace_log(3, "readpephs: path=%s opt=%d\n", path ? path : "", opt);
    if (!path || !nav) return 0;
    PathList files(path);
    if (!files.ok()) {
        trace_log(1, "readpephs: name buffers cannot be allocated\n");
        return 0;
    }
    int selected = 0, failed = 0, opened = 0;
    std::vector<int> sats(MAX_SAT);
    for (int i = 0; i < files.size(); i++) {
        // Chosen by the name without a compression suffix: "x.SP3.gz" is an
        // SP3 file as the analysis centres publish it.
        const std::string name = name_without_compression(files[i]);
        const char* ext = std::strrchr(name.c_str(), '.');
        if (!ext) continue;
        ext++;
        // A substring test, so extensions such as "sp3c" match too. Mixed case such as "Sp3" does
        // not.
        if (!std::strstr(ext, "sp3") && !std::strstr(ext, "SP3") && !std::strstr(ext, "eph") &&
            !std::strstr(ext, "EPH")) {
            continue;
        }
        selected++;
        const PlainFileCopy plain(files[i]);
        File fp(plain.ok() ? fopen_input(plain.path()) : nullptr);
        if (!fp) {
            trace_log(2, "sp3 file open error %s\n", files[i]);
            failed++;
            continue;
        }
        gnsstime_t t0;
        char type, tsys[4];
        double bfact[2];
        std::fill(sats.begin(), sats.end(), 0);
        const int ns = readsp3h(fp.get(), &t0, &type, sats.data(), bfact, tsys);
        // Numbers files in list order, counting those whose header turns out bad; combpeph uses
        // the number as the priority.
        const int index = opened++;
        if (is_zero_time(t0)) {
            trace_log(2, "sp3 file format error %s\n", files[i]);
            failed++;
            continue;
        }
        const int stat = readsp3b(fp.get(), type, sats.data(), ns, bfact, tsys, index, opt, nav);
        if (stat < 0) {
            trace_log(2, "sp3 file read error %s\n", files[i]);
            failed++;
        } else if (stat == 0) {
            trace_log(2, "sp3 file holds no epoch %s\n", files[i]);
            failed++;
        }
    }
    // Works on the whole list, including epochs that were in nav before this call, and also runs
    // when some files failed.
    if (nav->ne > 0) combpeph(nav, opt);
    if (selected == 0) return 0;
    return failed ? -1 : 1;
}

// ---------------------------------------------------------------- interpolation

int pephpos(gnsstime_t time, int sat, const navdata_t* nav, double* rs, double* dts, double* vare,
            double* varc) {
    trace_log_time(4, time, "pephpos : sat=%2d\n", sat);
    rs[0] = rs[1] = rs[2] = dts[0] = 0.0;
    const int n = nav->ne;
    if (n < PEPH_NPOINTS || gnsstime_diff(time, nav->peph[0].time) < -PEPH_MAX_EXTRAP ||
        gnsstime_diff(time, nav->peph[n - 1].time) > PEPH_MAX_EXTRAP) {
        trace_log(3, "no prec ephem sat=%2d\n", sat);
        return 0;
    }
    // Last record before the time. On an exact hit k is the record before the match, and the clock
    // step then takes the match as its right-hand record.
    const int k = std::max(first_not_before(nav->peph, n, time) - 1, 0);
    // Centres the window on k and shifts it inward at the ends of the list. With 11 points and 96
    // records, k = 20 gives records 15 to 25, and k = 94 gives 85 to 95.
    const int start = std::max(0, std::min(k - (PEPH_NPOINTS - 1) / 2, n - PEPH_NPOINTS));

    double t[PEPH_NPOINTS], p[3][PEPH_NPOINTS];
    for (int i = 0; i < PEPH_NPOINTS; i++) {
        const sp3epoch_t* e = nav->peph + start + i;
        // Times are relative to the request because interp_neville evaluates at 0.
        t[i] = gnsstime_diff(e->time, time);
        const double* pos = e->pos[sat - 1];
        // One missing position in the window fails the request; the polynomial is not fitted
        // across a gap.
        if (norm3(pos) <= 0.0) {
            trace_log(3, "prec ephem outage sat=%2d\n", sat);
            return 0;
        }
        // Earth rotation during t[i].
        const double a = OMEGA_EARTH * t[i];
        // Turns each position from the Earth-fixed frame of its own epoch into that of the
        // requested time, so that all points share one frame before the fit.
        const double c = std::cos(a), s = std::sin(a);
        p[0][i] = c * pos[0] - s * pos[1];
        p[1][i] = s * pos[0] + c * pos[1];
        p[2][i] = pos[2];
    }
    for (int j = 0; j < 3; j++) rs[j] = interp_neville(t, p[j], PEPH_NPOINTS);

    double sigma = 0.0;
    if (vare) {
        const float* sd = nav->peph[k].std[sat - 1];
        sigma = std::sqrt(static_cast<double>(sd[0]) * sd[0] + static_cast<double>(sd[1]) * sd[1] +
                          static_cast<double>(sd[2]) * sd[2]);
        // When the whole window lies on one side of the time, the error grows with the square of
        // the distance to its nearest record, like the displacement from a constant acceleration.
        if (t[0] > 0.0)
            sigma += PEPH_ORBIT_EXTRAP_ERR * t[0] * t[0] / 2.0;
        else if (t[PEPH_NPOINTS - 1] < 0.0) {
            sigma += PEPH_ORBIT_EXTRAP_ERR * t[PEPH_NPOINTS - 1] * t[PEPH_NPOINTS - 1] / 2.0;
        }
        *vare = sigma * sigma;
    }

    // Clock: linear between the record before the time and the next one (the
    // last two records past the end of the list).
    const int kc = std::min(k, n - 2);
    const sp3epoch_t* e0 = nav->peph + kc;
    const sp3epoch_t* e1 = e0 + 1;
    const double t0 = gnsstime_diff(time, e0->time);
    const double t1 = gnsstime_diff(time, e1->time);
    double clk = 0.0;
    // The result is ignored on purpose of the contract: without a clock the position is still
    // returned, and dts[0] stays 0 as the sign of it.
    clock_between(t0, t1, e0->pos[sat - 1][3], e1->pos[sat - 1][3], e0->std[sat - 1][3],
                  e1->std[sat - 1][3], &clk, &sigma);
    dts[0] = clk;
    if (varc) *varc = sigma * sigma;
    return 1;
}

int pephclk(gnsstime_t time, int sat, const navdata_t* nav, double* dts, double* varc) {
    trace_log_time(4, time, "pephclk : sat=%2d\n", sat);
    const int n = nav->nc;
    // Returns 1 without touching dts or varc, so in peph2pos the clock from the SP3 records
    // remains in use.
    if (n < 2 || gnsstime_diff(time, nav->pclk[0].time) < -PEPH_MAX_EXTRAP ||
        gnsstime_diff(time, nav->pclk[n - 1].time) > PEPH_MAX_EXTRAP) {
        trace_log(3, "no prec clock sat=%2d\n", sat);
        return 1;
    }
    // Limited to n - 2 so that a following record exists; beyond the end the last two are used.
    const int k = std::min(std::max(first_not_before(nav->pclk, n, time) - 1, 0), n - 2);
    const clkepoch_t* e0 = nav->pclk + k;
    const clkepoch_t* e1 = e0 + 1;
    const double t0 = gnsstime_diff(time, e0->time);
    const double t1 = gnsstime_diff(time, e1->time);
    double clk = 0.0, sigma = 0.0;
    if (!clock_between(t0, t1, e0->clk[sat - 1], e1->clk[sat - 1], e0->std[sat - 1],
                       e1->std[sat - 1], &clk, &sigma)) {
        if (t0 > 0.0 && t1 < 0.0) trace_log(3, "prec clock outage sat=%2d\n", sat);
        // Unlike the case of no clock records at all, a missing value here makes peph2pos fail,
        // even if the SP3 records had a clock.
        return 0;
    }
    dts[0] = clk;
    if (varc) *varc = sigma * sigma;
    return 1;
}

void satantoff(gnsstime_t time, const double* rs, int sat, const navdata_t* nav, double* dant) {
    trace_log_time(4, time, "satantoff: sat=%2d\n", sat);
    // This and the other early returns leave dant as it was, so the caller has to set it to zero
    // first.
    if (sat < 1 || sat > MAX_SAT) return;

    double rsun[3];
    const double erpv[5] = {};
    sunmoonpos(gnsstime_gps_to_utc(time), erpv, rsun, nullptr, nullptr);

    // Builds the satellite axes: ez points to the Earth's centre, ey is perpendicular to the plane
    // of Earth and Sun, and ex completes the right-handed set. If Sun and Earth lie on one line
    // the cross product vanishes and no axes exist.
    const double mrs[3] = {-rs[0], -rs[1], -rs[2]};
    const double rsr[3] = {rsun[0] - rs[0], rsun[1] - rs[1], rsun[2] - rs[2]};
    double ex[3], ey[3], ez[3], es[3], r[3];
    if (!vector_unit(mrs, ez) || !vector_unit(rsr, es)) return;
    vector_cross(ez, es, r);
    if (!vector_unit(r, ey)) return;
    vector_cross(ey, ez, ex);

    const int sys = sat_to_system(sat, nullptr);
    const int k = (sys == SYS_GAL || sys == SYS_SBS) ? 2 : 1;
    const double w0 = nav->lam[sat - 1][0], wk = nav->lam[sat - 1][k];
    // The wavelengths come from uniqnav, so that must have run before; without both carriers no
    // offset is applied.
    if (w0 == 0.0 || wk == 0.0) return;

    // Ionosphere-free combination of the two carriers' offsets. For GPS, gamma = (1575.42 /
    // 1227.60)^2 = 1.647, giving c1 = 2.546 and c2 = -1.546, which add up to 1.
    const double gamma = (wk * wk) / (w0 * w0);
    const double c1 = gamma / (gamma - 1.0);
    const double c2 = -1.0 / (gamma - 1.0);
    const antpcv_t* pcv = nav->pcvs + sat - 1;
    for (int i = 0; i < 3; i++) {
        const double d0 = pcv->off[0][0] * ex[i] + pcv->off[0][1] * ey[i] + pcv->off[0][2] * ez[i];
        const double dk = pcv->off[k][0] * ex[i] + pcv->off[k][1] * ey[i] + pcv->off[k][2] * ez[i];
        dant[i] = c1 * d0 + c2 * dk;
    }
}

int peph2pos(gnsstime_t time, int sat, const navdata_t* nav, int antenna, double* rs, double* dts,
             double* var) {
    trace_log_time(4, time, "peph2pos: sat=%2d opt=%d\n", sat, antenna);
    if (sat <= 0 || sat > MAX_SAT || !nav) return 0;

    double rss[3], rst[3], dtss[1], dtst[1], vare = 0.0, varc = 0.0;
    // The order matters: pephclk overwrites the clock and variance that pephpos has just set.
    if (!pephpos(time, sat, nav, rss, dtss, &vare, &varc) ||
        !pephclk(time, sat, nav, dtss, &varc)) {
        return 0;
    }
    const gnsstime_t tt = gnsstime_add(time, VEL_STEP);
    if (!pephpos(tt, sat, nav, rst, dtst, nullptr, nullptr) ||
        !pephclk(tt, sat, nav, dtst, nullptr)) {
        return 0;
    }
    double dant[3] = {};
    if (antenna) satantoff(time, rss, sat, nav, dant);

    for (int i = 0; i < 3; i++) {
        // The antenna offset goes into the position only. Velocity is the difference of the two
        // positions without offset, which treats the offset as constant over the step.
        rs[i] = rss[i] + dant[i];
        rs[i + 3] = (rst[i] - rss[i]) / VEL_STEP;
    }
    if (dtss[0] != 0.0) {
        // Relativistic effect of the eccentric orbit, which needs rs complete with velocity. A
        // product of position and velocity of 1e9 m^2/s shifts the clock by about -22 ns. The
        // drift is left without this term.
        dts[0] = dtss[0] - 2.0 * vector_dot(rs, rs + 3, 3) / CLIGHT / CLIGHT;
        dts[1] = (dtst[0] - dtss[0]) / VEL_STEP;
    } else {
        dts[0] = dts[1] = 0.0;
    }
    if (var) *var = vare + varc;
    return 1;
}

// ---------------------------------------------------------------- auxiliary products

int readdcb(const char* path, navdata_t* nav, const stainfo_t* sta) {
    trace_log(3, "readdcb : file=%s\n", path ? path : "");
    if (!nav) return 0;
    // Satellite biases start from zero on every call, while the receiver biases in rbias are not
    // reset.
    for (int s = 0; s < MAX_SAT; s++) {
        for (int j = 0; j < 3; j++) nav->cbias[s][j] = 0.0;
    }
    PathList files(path);
    if (!files.ok()) return 0;
    int unread = 0;
    // One unreadable file makes the result 0, but the others are still read and their biases stay.
    for (int i = 0; i < files.size(); i++) unread += !readdcbf(files[i], nav, sta);
    return unread ? 0 : 1;
}

int readfcb(const char* path, navdata_t* nav) {
    trace_log(3, "readfcb : file=%s\n", path ? path : "");
    if (!nav) return 0;
    PathList files(path);
    if (!files.ok()) return 0;
    for (int i = 0; i < files.size(); i++) readfcbf(files[i], nav);
    if (nav->nf > 1) {
        // Files may be read in any time order, so the list is sorted once at the end. Start times
        // within the tolerance count as equal and keep their reading order.
        std::stable_sort(nav->fcb, nav->fcb + nav->nf,
                         [](const fcbepoch_t& a, const fcbepoch_t& b) {
                             const double dt = gnsstime_diff(a.ts, b.ts);
                             return std::fabs(dt) >= FCB_SAME_TIME && dt < 0.0;
                         });
    }
    return 1;
}

int readsap(const char* path, gnsstime_t time, navdata_t* nav) {
    trace_log(3, "readsap : file=%s \n", path ? path : "");
    if (!path || !nav) return 0;
    // Zero-filled so that freeing set.pcv is valid even if readpcv fails before allocating.
    antpcvset_t set = {};
    if (!readpcv(path, &set)) {
        std::free(set.pcv);
        return 0;
    }
    // Every satellite is either assigned or cleared, so no model from an earlier call survives.
    // The models are copied by value, which allows the set to be freed afterwards.
    for (int sat = 1; sat <= MAX_SAT; sat++) {
        const antpcv_t* p = searchpcv(sat, "", time, &set);
        if (p)
            nav->pcvs[sat - 1] = *p;
        else
            std::memset(nav->pcvs + sat - 1, 0, sizeof(antpcv_t));
    }
    std::free(set.pcv);
    return 1;
}
