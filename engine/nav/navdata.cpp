// Navigation data set: freeing, de-duplication of broadcast ephemerides,
// carrier wavelengths and the text save/load.
#include "nav/navdata.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/observations.h"
#include "common/paths.h"
#include "common/trace.h"
#include "geo/constants.h"

namespace {

// Manages the heap arrays of a navigation data set and moves its ephemerides to and from
// comma-separated text. uniqnav sorts, thins and shrinks the three broadcast arrays and then fills
// the wavelength table, in that order, because GLONASS wavelengths are looked up in the finished
// geph array. savenav and loadnav work on a different arrangement, with eph indexed by satellite
// and geph by slot; the sort by time in the uniq functions does not keep that indexing. Loading
// goes line by line through a small field scanner that stops at the first missing value, so a
// short line fills only its leading fields.
template <typename T>
void free_array(T*& data, int32_t& n, int32_t& nmax) {
    std::free(data);
    data = nullptr;
    n = nmax = 0;
}

// Shrinks a de-duplicated array to its count. On failure the array is
// dropped (the caller goes on without it) and false is returned.
template <typename T>
bool shrink_array(T*& data, int32_t& n, int32_t& nmax) {
    // The count is at least 1 here because sort_unique returns early for an empty array, so
    // realloc is not asked for a zero-sized block. When it fails the old block is still allocated,
    // which is why free_array must release it.
    T* shrunk = static_cast<T*>(std::realloc(data, sizeof(T) * static_cast<size_t>(n)));
    if (!shrunk) {
        free_array(data, n, nmax);
        return false;
    }
    data = shrunk;
    nmax = n;
    return true;
}

// Sorts by `less` (unstable), keeps a record only when it does not match the
// last record kept, then shrinks the block to the new count.
template <typename T, typename Less, typename Same>
void sort_unique(T*& data, int32_t& n, int32_t& nmax, const char* name, const char* count_name,
                 Less less, Same same) {
    trace_log(3, "%s: %s=%d\n", name, count_name, n);
    if (n <= 0 || !data) return;

    // The order decides which duplicate survives, since the first one of a run is kept. Records
    // that compare equal may come out in either order.
    std::sort(data, data + n, less);
    int kept = 1;
    for (int i = 1; i < n; i++) {
        // Only the last kept record is compared, so matching records with another one between them
        // both stay. In uniqeph, satellite 5, satellite 7 and satellite 5 again with the same
        // iode, sorted by ttr, leave three records.
        if (same(data[kept - 1], data[i])) continue;
        // kept never exceeds i, so the copy cannot overwrite a record that has yet to be examined.
        if (kept != i) data[kept] = data[i];
        kept++;
    }
    // Must be set before shrink_array, which takes both the new block size and the new capacity
    // from n. On failure n becomes 0, so the error trace reports kept instead.
    n = kept;
    if (!shrink_array(data, n, nmax)) {
        trace_log(1, "%s malloc error %s=%d\n", name, count_name, kept);
        return;
    }
    trace_log(4, "%s: %s=%d\n", name, count_name, n);
}

}  // namespace

void freeobsnav(obsset_t* obs, navdata_t* nav) {
    trace_log(3, "freeobsnav:\n");
    if (obs) free_obsset(obs);
    if (nav) free_navdata(nav, NAV_EPH | NAV_GEPH | NAV_SEPH);
}

void free_navdata(navdata_t* nav, int mask) {
    if (!nav) return;
    if (mask & NAV_EPH) free_array(nav->eph, nav->n, nav->nmax);
    if (mask & NAV_GEPH) free_array(nav->geph, nav->ng, nav->ngmax);
    if (mask & NAV_SEPH) free_array(nav->seph, nav->ns, nav->nsmax);
    if (mask & NAV_PEPH) free_array(nav->peph, nav->ne, nav->nemax);
    if (mask & NAV_PCLK) free_array(nav->pclk, nav->nc, nav->ncmax);
    if (mask & NAV_ALM) free_array(nav->alm, nav->na, nav->namax);
    if (mask & NAV_TEC) {
        // Each map owns its grids.
        if (nav->tec) {
            // The grids go first because their pointers are stored in the array that is freed
            // next.
            for (int i = 0; i < nav->nt; i++) {
                std::free(nav->tec[i].data);
                std::free(nav->tec[i].rms);
            }
        }
        free_array(nav->tec, nav->nt, nav->ntmax);
    }
    if (mask & NAV_FCB) free_array(nav->fcb, nav->nf, nav->nfmax);
}

// Sorts on whole seconds of transmission time, then toe, then satellite, so among neighbouring
// repeats of one issue the earliest transmission is the one kept.
void uniqeph(navdata_t* nav) {
    if (!nav) return;
    sort_unique(
        nav->eph, nav->n, nav->nmax, "uniqeph", "n",
        [](const kepleph_t& a, const kepleph_t& b) {
            if (a.ttr.time != b.ttr.time) return a.ttr.time < b.ttr.time;
            if (a.toe.time != b.toe.time) return a.toe.time < b.toe.time;
            return a.sat < b.sat;
        },
        [](const kepleph_t& kept, const kepleph_t& e) {
            // toe takes no part in the match: neighbouring records of one satellite with equal
            // iode count as the same even if their toe differs.
            return kept.sat == e.sat && kept.iode == e.iode;
        });
}

void uniqgeph(navdata_t* nav) {
    if (!nav) return;
    sort_unique(
        nav->geph, nav->ng, nav->ngmax, "uniqgeph", "ng",
        [](const gloeph_t& a, const gloeph_t& b) {
            if (a.tof.time != b.tof.time) return a.tof.time < b.tof.time;
            if (a.toe.time != b.toe.time) return a.toe.time < b.toe.time;
            return a.sat < b.sat;
        },
        [](const gloeph_t& kept, const gloeph_t& e) {
            // Health is part of the match, so a satellite whose health changes within one
            // reference epoch keeps a record for each state.
            return kept.sat == e.sat && kept.toe.time == e.toe.time && kept.health == e.health;
        });
}

void uniqseph(navdata_t* nav) {
    if (!nav) return;
    sort_unique(
        nav->seph, nav->ns, nav->nsmax, "uniqseph", "ns",
        [](const sbaseph_t& a, const sbaseph_t& b) {
            if (a.tof.time != b.tof.time) return a.tof.time < b.tof.time;
            if (a.t0.time != b.t0.time) return a.t0.time < b.t0.time;
            return a.sat < b.sat;
        },
        [](const sbaseph_t& kept, const sbaseph_t& e) {
            // Frame time orders the records but is not compared here, so a neighbouring repeat of
            // the same reference epoch is dropped whatever its frame time.
            return kept.sat == e.sat && kept.t0.time == e.t0.time;
        });
}

void uniqnav(navdata_t* nav) {
    if (!nav) return;
    trace_log(3, "uniqnav: neph=%d ngeph=%d nseph=%d\n", nav->n, nav->ng, nav->ns);
    uniqeph(nav);
    uniqgeph(nav);
    uniqseph(nav);
    // Satellite numbers start at 1 and table rows at 0, hence i + 1. Rows are filled for
    // satellites without an ephemeris too; for GLONASS their slots 0 and 1 then become 0.
    for (int i = 0; i < MAX_SAT; i++) {
        for (int j = 0; j < NAV_FREQ_SLOTS; j++) nav->lam[i][j] = sat_wavelength(i + 1, j, nav);
    }
}

double sat_wavelength_glonass(int sat, int frq, const navdata_t* nav) {
    double mhz = 0.0;
    // This carrier does not depend on the channel, so it needs neither nav nor an ephemeris.
    if (frq == 2) {
        mhz = 1202.025;
    } else if (frq >= 0 && frq <= 1) {
        if (!nav || !nav->geph) return 0.0;
        for (int i = 0; i < nav->ng; i++) {
            if (nav->geph[i].sat != sat) continue;
            const int k = nav->geph[i].frq;
            // Ends the search: a later record of the same satellite is not tried.
            if (k < -7 || k > 13) return 0.0;  // no such channel
            // Channel 1 at index 0 gives 1602 + 0.5625 = 1602.5625 MHz, a wavelength of about
            // 0.18707 m.
            mhz = frq == 0 ? 1602.0 + k * 0.5625 : 1246.0 + k * 0.4375;
            break;
        }
    }
    return mhz > 0.0 ? CLIGHT / (mhz * 1e6) : 0.0;
}

// ---------------------------------------------------------------- save/load

namespace {

constexpr int NAV_LINE_MAX = 4095;  // longest line loadnav accepts

// Checks only pointers and counts. That entry k really belongs to satellite or slot k + 1 is left
// to the caller.
bool has_sat_layout(const navdata_t* nav) {
    return nav->eph && nav->n >= MAX_SAT && nav->geph && nav->ng >= NAV_GLO_SLOTS;
}

// Reads comma-separated numbers the way a scanf format of "%d,%d,...,%lf"
// would: each value is parsed from the current position; scanning stops at
// the first field that holds no number or is not followed by a comma.
class FieldScanner {
public:
    // The scanner keeps a pointer into the caller's text, so the text must outlive it.
    explicit FieldScanner(const char* text) : p_(text) {}

    bool next_int(int32_t* v) {
        long long x;
        if (!next_ll(&x)) return false;
        *v = static_cast<int32_t>(std::clamp<long long>(x, INT32_MIN, INT32_MAX));
        return true;
    }
    // Whole seconds of a time. Files written before times were saved as
    // 64-bit values hold them as signed 32-bit numbers: a negative value can
    // only be such a wrapped time after 2038 and is unwrapped.
    bool next_time(gnsstime_t* t) {
        long long x;
        if (!next_ll(&x)) return false;
        // A stored -2147483648 becomes 2147483648, the second after the largest signed 32-bit
        // value. Numbers below the 32-bit range cannot be wrapped times and pass unchanged.
        if (x < 0 && x >= INT32_MIN) x += 4294967296LL;
        t->time = x;
        t->fraction = 0.0;
        return true;
    }
    bool next_double(double* v) {
        if (!p_) return false;
        char* end = nullptr;
        const double x = std::strtod(p_, &end);
        // strtod leaves end at the start when it finds no number. The target is then left
        // untouched and all later reads fail.
        if (end == p_) return stop();
        *v = x;
        return advance(end);
    }

private:
    bool next_ll(long long* v) {
        if (!p_) return false;
        char* end = nullptr;
        const long long x = std::strtoll(p_, &end, 10);
        if (end == p_) return stop();
        *v = x;
        return advance(end);
    }
    // Succeeds even when no comma follows, so the last value before the line end is accepted and
    // only the next read fails.
    bool advance(const char* end) {
        p_ = *end == ',' ? end + 1 : nullptr;  // the value is kept; nothing after it is read
        return true;
    }
    bool stop() {
        p_ = nullptr;
        return false;
    }
    // Next unread character, or null once scanning has stopped; each read tests it first.
    const char* p_;
};

// Clears the slot's entry before parsing, so a line that breaks off leaves zeros rather than
// values of the previous record. The caller must have checked that slot lies in 1..NAV_GLO_SLOTS.
void load_glonass_line(navdata_t* nav, int sat, int slot, const char* fields) {
    gloeph_t* g = &nav->geph[slot - 1];
    *g = gloeph_t{};
    g->sat = sat;
    FieldScanner s(fields);
    if (!s.next_int(&g->iode) || !s.next_int(&g->frq) || !s.next_int(&g->health) ||
        !s.next_int(&g->ura) || !s.next_int(&g->age) || !s.next_time(&g->toe) ||
        !s.next_time(&g->tof))
        return;
    // This order is the column order savenav prints; a change in one place needs the same change
    // in the other.
    double* values[] = {&g->pos[0], &g->pos[1], &g->pos[2], &g->vel[0], &g->vel[1], &g->vel[2],
                        &g->acc[0], &g->acc[1], &g->acc[2], &g->taun, &g->gamn, &g->dtaun};
    for (double* v : values) {
        if (!s.next_double(v)) return;
    }
}

// Replaces the satellite's whole entry. The text form has no column for week or tgd[1], so both
// are zero after loading.
void load_kepler_line(navdata_t* nav, int sat, const char* fields) {
    kepleph_t* e = &nav->eph[sat - 1];
    *e = kepleph_t{};
    e->sat = sat;
    FieldScanner s(fields);
    if (!s.next_int(&e->iode) || !s.next_int(&e->iodc) || !s.next_int(&e->ura) ||
        !s.next_int(&e->health) || !s.next_time(&e->toe) || !s.next_time(&e->toc) ||
        !s.next_time(&e->ttr))
        return;
    double* values[] = {&e->a,    &e->ecc, &e->i0,      &e->omega0, &e->omega, &e->m0,
                        &e->delta_n, &e->omega_dot, &e->idot, &e->crc, &e->crs, &e->cuc,
                        &e->cus,  &e->cic, &e->cis,     &e->toe_sow, &e->fit,  &e->af0,
                        &e->af1,  &e->af2, &e->tgd[0]};
    for (double* v : values) {
        if (!s.next_double(v)) return;
    }
    // code and flag come last, so a line ending at tgd[0] still loads, with both left at zero.
    if (!s.next_int(&e->code)) return;
    s.next_int(&e->flag);
}

// Resets all three members before looking at the line, so values missing from it end up zero and
// not as they were before the load.
void load_ionutc_line(navdata_t* nav, const char* line) {
    std::memset(nav->ion_gps, 0, sizeof(nav->ion_gps));
    std::memset(nav->utc_gps, 0, sizeof(nav->utc_gps));
    nav->leaps = 0;
    const char* comma = std::strchr(line, ',');
    if (!comma) return;
    FieldScanner s(comma + 1);
    for (double& v : nav->ion_gps) {
        if (!s.next_double(&v)) return;
    }
    for (double& v : nav->utc_gps) {
        if (!s.next_double(&v)) return;
    }
    s.next_int(&nav->leaps);
}

}  // namespace

int savenav(const char* path, const navdata_t* nav) {
    trace_log(3, "savenav: file=%s\n", path ? path : "");
    if (!path || !nav) return 0;
    if (!has_sat_layout(nav)) {
        trace_log(2, "savenav: navigation data without per-satellite layout: file=%s\n", path);
        return 0;
    }
    FILE* fp = fopen_utf8(path, "w");
    if (!fp) {
        trace_log(2, "savenav: file open error: file=%s\n", path);
        return 0;
    }
    char id[8];
    for (int i = 0; i < MAX_SAT; i++) {
        const kepleph_t& e = nav->eph[i];
        // A zero transmission time marks an entry that was never filled.
        if (e.ttr.time == 0) continue;
        if (!*sat_to_id(e.sat, id)) continue;  // a line without an id could not be read back
        std::fprintf(fp,
                     "%s,%d,%d,%d,%d,%lld,%lld,%lld,%.14E,%.14E,%.14E,%.14E,%.14E,%.14E,%.14E,"
                     "%.14E,%.14E,%.14E,%.14E,%.14E,%.14E,%.14E,%.14E,%.14E,%.14E,%.14E,%.14E,"
                     "%.14E,%.14E,%d,%d\n",
                     id, e.iode, e.iodc, e.ura, e.health, static_cast<long long>(e.toe.time),
                     static_cast<long long>(e.toc.time), static_cast<long long>(e.ttr.time), e.a,
                     e.ecc, e.i0, e.omega0, e.omega, e.m0, e.delta_n, e.omega_dot, e.idot, e.crc,
                     e.crs, e.cuc, e.cus, e.cic, e.cis, e.toe_sow, e.fit, e.af0, e.af1, e.af2,
                     e.tgd[0], e.code, e.flag);
    }
    for (int i = 0; i < NAV_GLO_SLOTS; i++) {
        const gloeph_t& g = nav->geph[i];
        if (g.tof.time == 0) continue;
        if (!*sat_to_id(g.sat, id)) continue;
        std::fprintf(fp,
                     "%s,%d,%d,%d,%d,%d,%lld,%lld,%.14E,%.14E,%.14E,%.14E,%.14E,%.14E,%.14E,"
                     "%.14E,%.14E,%.14E,%.14E,%.14E\n",
                     id, g.iode, g.frq, g.health, g.ura, g.age, static_cast<long long>(g.toe.time),
                     static_cast<long long>(g.tof.time), g.pos[0], g.pos[1], g.pos[2], g.vel[0],
                     g.vel[1], g.vel[2], g.acc[0], g.acc[1], g.acc[2], g.taun, g.gamn, g.dtaun);
    }
    // This line ends without a newline, which loadnav accepts because end of file has been reached
    // by then.
    std::fprintf(fp,
                 "IONUTC,%.14E,%.14E,%.14E,%.14E,%.14E,%.14E,%.14E,%.14E,%.14E,%.14E,%.14E,%.14E,"
                 "%d",
                 nav->ion_gps[0], nav->ion_gps[1], nav->ion_gps[2], nav->ion_gps[3],
                 nav->ion_gps[4], nav->ion_gps[5], nav->ion_gps[6], nav->ion_gps[7],
                 nav->utc_gps[0], nav->utc_gps[1], nav->utc_gps[2], nav->utc_gps[3], nav->leaps);
    // The error flag has to be read while the stream is open. fclose is checked as well because it
    // flushes the last buffered text and can fail there, for example on a full disk.
    const bool ok = !std::ferror(fp);
    if (std::fclose(fp) != 0 || !ok) {
        trace_log(2, "savenav: file write error: file=%s\n", path);
        return 0;
    }
    return 1;
}

int loadnav(const char* path, navdata_t* nav) {
    trace_log(3, "loadnav: file=%s\n", path ? path : "");
    if (!path || !nav) return 0;
    if (!has_sat_layout(nav)) {
        trace_log(2, "loadnav: navigation data without per-satellite layout: file=%s\n", path);
        return 0;
    }
    FILE* fp = fopen_input(path);
    if (!fp) {
        trace_log(2, "loadnav: file open error: file=%s\n", path);
        return 0;
    }
    // Two extra bytes hold the newline and the terminating zero after a line of NAV_LINE_MAX
    // characters.
    char line[NAV_LINE_MAX + 2];
    while (std::fgets(line, sizeof(line), fp)) {
        const size_t len = std::strlen(line);
        // A missing newline before the end of the file means the buffer filled up. The rest must
        // be consumed, or it would be read as a line of its own.
        if (len > 0 && line[len - 1] != '\n' && !std::feof(fp)) {
            // Longer than any line the writer makes: skip it whole.
            int c;
            while ((c = std::fgetc(fp)) != EOF && c != '\n') {
            }
            trace_log(2, "loadnav: line too long skipped: file=%s\n", path);
            continue;
        }
        // Tested before the id lookup because this line also has a comma and would otherwise be
        // treated as a satellite line.
        if (std::strncmp(line, "IONUTC", 6) == 0) {
            load_ionutc_line(nav, line);
            continue;
        }
        char* comma = std::strchr(line, ',');
        if (!comma) continue;
        *comma = '\0';
        // The bound of 7 characters matches the 8-byte id buffer used by savenav.
        const int sat = std::strlen(line) < 8 ? sat_from_id(line) : 0;
        if (sat <= 0) continue;
        int prn = 0;
        if (sat_to_system(sat, &prn) == SYS_GLO) {
            // has_sat_layout guarantees only NAV_GLO_SLOTS entries in geph, so a slot outside that
            // range must not be used as an index.
            if (prn < 1 || prn > NAV_GLO_SLOTS) continue;
            load_glonass_line(nav, sat, prn, comma + 1);
        } else {
            load_kepler_line(nav, sat, comma + 1);
        }
    }
    std::fclose(fp);
    return 1;
}
