// RINEX navigation bodies: broadcast ephemerides of GPS, GLONASS, Galileo,
// QZSS, BeiDou, NavIC and SBAS, versions 2 and 3, into the navigation data set.
#include "rinex/rinex_nav.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/satellites.h"
#include "common/input_notes.h"
#include "common/trace.h"
#include "rinex/rinex.h"
#include "rinex/rinex_fields.h"

namespace {

constexpr int MAX_NAV_VALUES = 64;
constexpr double HALF_WEEK = 302400.0;
constexpr double WEEK = 604800.0;

// Moves t by whole weeks to within half a week of t0.
gnsstime_t near_week(gnsstime_t t, gnsstime_t t0) {
    const double dt = gnsstime_diff(t, t0);
    if (dt < -HALF_WEEK) return gnsstime_add(t, WEEK);
    if (dt > HALF_WEEK) return gnsstime_add(t, -WEEK);
    return t;
}

// Moves t by whole days to within half a day of t0.
gnsstime_t near_day(gnsstime_t t, gnsstime_t t0) {
    const double dt = gnsstime_diff(t, t0);
    if (dt < -43200.0) return gnsstime_add(t, 86400.0);
    if (dt > 43200.0) return gnsstime_add(t, -86400.0);
    return t;
}

// Appends one record to a growable ephemeris array; on a failed growth the
// array is emptied and false returned.
template <typename T>
bool append_record(T*& data, int32_t& n, int32_t& nmax, const T& record, const char* name) {
    if (n >= nmax) {
        const int64_t want = static_cast<int64_t>(nmax) + RNX_NAV_GROWTH;
        T* grown = want <= INT32_MAX
                       ? static_cast<T*>(std::realloc(data, static_cast<size_t>(want) * sizeof(T)))
                       : nullptr;
        if (!grown) {
            trace_log(1, "%s malloc error: n=%d\n", name, static_cast<int>(want));
            std::free(data);
            data = nullptr;
            n = nmax = 0;
            return false;
        }
        data = grown;
        nmax = static_cast<int32_t>(want);
    }
    data[n++] = record;
    return true;
}

}  // namespace

int rnx_parse_time(const char* line, int start, int width, gnsstime_t* t) {
    if (!line || start < 0 || width <= 0 || width > 64) return 0;
    const int len = static_cast<int>(strnlen(line, static_cast<size_t>(start) + static_cast<size_t>(width)));
    if (start >= len) return 0;
    const int n = len - start < width ? len - start : width;
    // Six plain numbers, each followed by whitespace or the field's end:
    // converted here, as scanf would convert them. Anything else goes
    // through scanf.
    double v[6];
    {
        const char* p = line + start;
        const char* const end = p + n;
        int k = 0;
        for (; k < 6; k++) {
            while (p < end && rnx_fields::is_space(*p)) p++;
            const char* q = p < end ? rnx_exact_number(p, end, false, v + k) : nullptr;
            if (!q || (q < end && !rnx_fields::is_space(*q))) break;
            p = q;
        }
        if (k == 6) return rnx_calendar_to_time(v, t);
    }
    char field[65];
    std::memcpy(field, line + start, n);
    field[n] = '\0';
    if (std::sscanf(field, "%lf %lf %lf %lf %lf %lf", v, v + 1, v + 2, v + 3, v + 4, v + 5) < 6) {
        return 0;
    }
    return rnx_calendar_to_time(v, t);
}

bool rnx_blank_prefix(const char* line, int width) {
    for (int i = 0; i < width && line[i]; i++) {
        if (line[i] != ' ' && line[i] != '\t') return false;
    }
    return true;
}

int rnx_value_to_int(double value) {
    if (!(value == value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<int>(value);
}

double qzss_fit_from_rinex(double flag) { return flag == 0.0 ? 1.0 : 2.0; }
double qzss_fit_to_rinex(double fit) { return fit == 1.0 ? 0.0 : 1.0; }

int ura_to_index(double metres) {
    static const double bounds[] = {2.4,  3.4,   4.85,  6.85,  9.65,  13.65,  24.0,  48.0,
                                    96.0, 192.0, 384.0, 768.0, 1536.0, 3072.0, 6144.0};
    for (int i = 0; i < 15; i++) {
        if (metres <= bounds[i]) return i;
    }
    return 15;
}

int sisa_to_index(double metres) {
    // The tiny allowance keeps exact multiples of the resolution (0.3 m is
    // 30 steps of 0.01 m) on their index despite binary rounding.
    constexpr double eps = 1e-9;
    if (!(metres >= 0.0)) return 255;  // negative (RINEX -1: no accuracy prediction) or not a number
    // Beyond the 6 m the index holds: the largest it holds, so that the
    // satellite stays usable (255 would mark it as without a prediction).
    if (metres > 6.0) return 125;
    if (metres <= 0.5) return static_cast<int>(metres / 0.01 + eps);
    if (metres <= 1.0) return 50 + static_cast<int>((metres - 0.5) / 0.02 + eps);
    if (metres <= 2.0) return 75 + static_cast<int>((metres - 1.0) / 0.04 + eps);
    return 100 + static_cast<int>((metres - 2.0) / 0.16 + eps);
}

double index_to_ura(int index) {
    static const double values[] = {2.0,  2.8,   4.0,   5.7,   8.0,    11.3,   16.0,  32.0,
                                    64.0, 128.0, 256.0, 512.0, 1024.0, 2048.0, 4096.0};
    return index >= 0 && index <= 14 ? values[index] : 8192.0;
}

double index_to_sisa(int index) {
    if (index < 0) return -1.0;
    if (index <= 49) return index * 0.01;
    if (index <= 74) return 0.5 + (index - 50) * 0.02;
    if (index <= 99) return 1.0 + (index - 75) * 0.04;
    if (index <= 125) return 2.0 + (index - 100) * 0.16;
    return -1.0;
}

int decode_eph(double version, int sat, gnsstime_t toc, const double* v, kepleph_t* eph) {
    trace_log(4, "decode_eph: ver=%.2f sat=%2d\n", version, sat);
    int prn;
    const int sys = sat_to_system(sat, &prn);
    if (!(sys & (SYS_GPS | SYS_GAL | SYS_QZS | SYS_CMP | SYS_IRN))) {
        trace_log(3, "ephemeris error: invalid satellite sat=%2d\n", sat);
        return 0;
    }
    kepleph_t e{};
    e.sat = sat;
    e.af0 = v[0];
    e.af1 = v[1];
    e.af2 = v[2];
    e.iode = rnx_value_to_int(v[3]);
    e.crs = v[4];
    e.delta_n = v[5];
    e.m0 = v[6];
    e.cuc = v[7];
    e.ecc = v[8];
    e.cus = v[9];
    e.a = v[10] * v[10];
    e.toe_sow = v[11];
    e.cic = v[12];
    e.omega0 = v[13];
    e.cis = v[14];
    e.i0 = v[15];
    e.crc = v[16];
    e.omega = v[17];
    e.omega_dot = v[18];
    e.idot = v[19];
    e.week = rnx_value_to_int(v[21]);
    e.health = rnx_value_to_int(v[24]);
    e.tgd[0] = v[25];

    switch (sys) {
        case SYS_GPS:
        case SYS_QZS:
            e.code = rnx_value_to_int(v[20]);
            e.flag = rnx_value_to_int(v[22]);
            e.ura = ura_to_index(v[23]);
            e.iodc = rnx_value_to_int(v[26]);
            e.fit = sys == SYS_QZS ? qzss_fit_from_rinex(v[28]) : v[28];
            break;
        case SYS_GAL:
            e.code = rnx_value_to_int(v[20]);
            e.ura = sisa_to_index(v[23]);
            e.tgd[1] = v[26];
            break;
        case SYS_CMP:
            e.ura = ura_to_index(v[23]);
            e.tgd[1] = v[26];
            e.iodc = rnx_value_to_int(v[28]);
            break;
        default:  // NavIC
            e.ura = ura_to_index(v[23]);
            break;
    }
    if (sys == SYS_CMP) {  // BeiDou time, 14 s behind GPS time
        e.toc = gnsstime_bds_to_gps(toc);
        e.toe = gnsstime_bds_to_gps(gnsstime_from_bdsweek(e.week, v[11]));
        e.ttr = gnsstime_bds_to_gps(gnsstime_from_bdsweek(e.week, v[27]));
    } else {
        e.toc = toc;
        e.toe = gnsstime_from_gpsweek(e.week, v[11]);
        e.ttr = gnsstime_from_gpsweek(e.week, v[27]);
    }
    e.toe = near_week(e.toe, e.toc);
    e.ttr = near_week(e.ttr, e.toc);

    if (e.iode < 0 || e.iode > 1023) {
        trace_log(2, "rinex nav invalid: sat=%2d iode=%d\n", sat, e.iode);
    }
    if (e.iodc < 0 || e.iodc > 1023) {
        trace_log(2, "rinex nav invalid: sat=%2d iodc=%d\n", sat, e.iodc);
    }
    *eph = e;
    return 1;
}

int decode_geph(double version, int sat, gnsstime_t toc, const double* v, gloeph_t* geph) {
    trace_log(4, "decode_geph: ver=%.2f sat=%2d\n", version, sat);
    int prn;
    if (sat_to_system(sat, &prn) != SYS_GLO) {
        trace_log(3, "glonass ephemeris error: invalid satellite sat=%2d\n", sat);
        return 0;
    }
    gloeph_t g{};
    g.sat = sat;

    // The time of clock is UTC; the reference epoch is it brought to the
    // nearest quarter hour.
    int week;
    const double tow = gnsstime_to_gpsweek(toc, &week);
    const gnsstime_t toe = gnsstime_from_gpsweek(week, std::floor((tow + 450.0) / 900.0) * 900.0);
    const double dow = std::floor(tow / 86400.0);

    double tod = version <= 2.99 ? v[2] : std::fmod(v[2], 86400.0);
    if (!std::isfinite(tod)) tod = 0.0;
    gnsstime_t tof = gnsstime_from_gpsweek(week, tod + dow * 86400.0);
    tof = near_day(tof, toe);

    g.toe = gnsstime_utc_to_gps(toe);
    g.tof = gnsstime_utc_to_gps(tof);
    // Index of the quarter hour of the day in Moscow time (UTC + 3 h).
    g.iode = static_cast<int32_t>(std::fmod(tow + 10800.0, 86400.0) / 900.0 + 0.5);

    g.taun = -v[0];
    g.gamn = v[1];
    g.pos[0] = v[3] * 1e3;
    g.pos[1] = v[7] * 1e3;
    g.pos[2] = v[11] * 1e3;
    g.vel[0] = v[4] * 1e3;
    g.vel[1] = v[8] * 1e3;
    g.vel[2] = v[12] * 1e3;
    g.acc[0] = v[5] * 1e3;
    g.acc[1] = v[9] * 1e3;
    g.acc[2] = v[13] * 1e3;
    g.health = rnx_value_to_int(v[6]);
    g.frq = rnx_value_to_int(v[10]);
    if (g.frq > 128) g.frq -= 256;
    g.age = rnx_value_to_int(v[14]);
    if (g.frq < -7 || g.frq > 13) {
        trace_log(2, "rinex gnav invalid freq: sat=%2d fn=%d\n", sat, g.frq);
    }
    *geph = g;
    return 1;
}

int decode_seph(double version, int sat, gnsstime_t toc, const double* v, sbaseph_t* seph) {
    trace_log(4, "decode_seph: ver=%.2f sat=%2d\n", version, sat);
    int prn;
    if (sat_to_system(sat, &prn) != SYS_SBS) {
        trace_log(3, "geo ephemeris error: invalid satellite sat=%2d\n", sat);
        return 0;
    }
    sbaseph_t s{};
    s.sat = sat;
    s.t0 = toc;
    int week;
    gnsstime_to_gpsweek(toc, &week);
    s.tof = near_week(gnsstime_from_gpsweek(week, v[2]), toc);
    s.af0 = v[0];
    s.af1 = v[1];
    s.pos[0] = v[3] * 1e3;
    s.pos[1] = v[7] * 1e3;
    s.pos[2] = v[11] * 1e3;
    s.vel[0] = v[4] * 1e3;
    s.vel[1] = v[8] * 1e3;
    s.vel[2] = v[12] * 1e3;
    s.acc[0] = v[5] * 1e3;
    s.acc[1] = v[9] * 1e3;
    s.acc[2] = v[13] * 1e3;
    s.health = rnx_value_to_int(v[6]);
    s.ura = ura_to_index(v[10]);
    s.iodn = rnx_value_to_int(v[14]);
    *seph = s;
    return 1;
}

namespace {

// readrnxnavb, counting in *gap the bytes of the lines that begin no record
// (blank lines, lines whose epoch is no time) since the last one that did;
// -1 once that passes RNX_MAX_RECORD_GAP (*refused is then set).
int read_nav_record(FILE* fp, const char* opt, double version, int sys, int* kind, kepleph_t* eph,
                    gloeph_t* geph, sbaseph_t* seph, long* gap, bool* refused) {
    trace_log(4, "readrnxnavb: ver=%.2f sys=%d\n", version, sys);
    if (!fp) return -1;

    char line[RNX_MAX_LINE + 1];
    long raw = 0;
    // Blank lines between records (or at the end of a file) are no records.
    for (;;) {
        if (*gap > RNX_MAX_RECORD_GAP) {
            *refused = true;
            return -1;
        }
        if (rnx_read_line(fp, line, &raw) < 0) return -1;
        if (!rnx_blank_prefix(line, static_cast<int>(std::strlen(line)))) break;
        *gap += raw;
    }

    int sat = 0, start = 3, prn;
    if (version >= 3.0 || sys == SYS_GAL || sys == SYS_QZS) {
        char id[4] = {};
        for (int i = 0; i < 3 && line[i]; i++) id[i] = line[i];
        sat = sat_from_id(id);
        start = 4;
        // The record's system; its letter decides the record length even
        // when the number is outside the engine's numbering (the record is
        // then read whole and dropped).
        if (version >= 3.0) sys = sat ? sat_to_system(sat, &prn) : sys_from_letter(line[0]);
    } else {
        prn = rnx_value_to_int(text_field_to_num(line, 0, 2));
        if (sys == SYS_SBS) {
            sat = sat_from_system(SYS_SBS, prn + 100);
        } else if (sys == SYS_GLO) {
            sat = sat_from_system(SYS_GLO, prn);
        } else if (prn >= 93 && prn <= 97) {
            sat = sat_from_system(SYS_QZS, prn + 100);
        } else {
            sat = sat_from_system(SYS_GPS, prn);
        }
        // The record's own system (QZSS in a GPS file); a PRN outside the
        // numbering keeps the file's system for the record length.
        if (sat) sys = sat_to_system(sat, &prn);
    }

    if (!sat) trace_log(2, "rinex nav satellite outside the numbering, record dropped: %.3s\n", line);

    gnsstime_t toc{};
    if (!rnx_parse_time(line, start, 19, &toc)) {
        trace_log(2, "rinex nav toc error: %23.23s\n", line);
        *gap += raw;
        return 0;
    }
    *gap = 0;

    // Values a record needs; GLONASS records of version 3.05 and later may
    // carry a fourth continuation line (status flags, group delay, accuracy,
    // health flags), which the engine does not use: it is read when present.
    const int need = sys == SYS_GLO || sys == SYS_SBS ? 15 : 31;
    const int most = sys == SYS_GLO && version >= 3.05 ? 19 : need;
    double v[MAX_NAV_VALUES] = {};
    int n = 0;
    int len = static_cast<int>(std::strlen(line));
    for (int j = 0; j < 3; j++) v[n++] = rnx_field_value(line, len, start + 19 * (j + 1), 19);

    while (n < most) {
        const long at = std::ftell(fp);
        // An optional line is only looked for where the stream can step back
        // (not on a pipe); unread, it is later passed over as no record.
        if (n >= need && at < 0) break;
        if ((len = rnx_read_line(fp, line)) < 0) {
            if (n >= need) break;
            trace_log(2, "readrnxnavb: record cut by the end of the file: sat=%2d\n", sat);
            return -1;
        }
        // A line with text before the value columns starts the next record.
        // Step back so that the next call reads it.
        if (!rnx_blank_prefix(line, start)) {
            const bool stepped = at >= 0 && std::fseek(fp, at, SEEK_SET) == 0;
            if (!stepped) trace_log(2, "readrnxnavb: stream cannot step back, next record lost\n");
            if (n >= need) break;  // complete without its optional line
            trace_log(2, "readrnxnavb: incomplete record dropped: sat=%2d values=%d of %d\n", sat,
                      n, need);
            return 0;
        }
        for (int j = 0; j < 4 && n < MAX_NAV_VALUES; j++) {
            v[n++] = rnx_field_value(line, len, start + 19 * j, 19);
        }
    }

    if (!(sys & parse_sys_option(opt))) return 0;

    if (sys == SYS_GLO) {
        if (kind) *kind = RNX_NAV_GLONASS;
        gloeph_t g;
        if (!decode_geph(version, sat, toc, v, &g)) return 0;
        if (geph) *geph = g;
        return 1;
    }
    if (sys == SYS_SBS) {
        if (kind) *kind = RNX_NAV_SBAS;
        sbaseph_t s;
        if (!decode_seph(version, sat, toc, v, &s)) return 0;
        if (seph) *seph = s;
        return 1;
    }
    if (kind) *kind = RNX_NAV_KEPLER;
    kepleph_t e;
    if (!decode_eph(version, sat, toc, v, &e)) return 0;
    if (eph) *eph = e;
    return 1;
}

}  // namespace

int readrnxnavb(FILE* fp, const char* opt, double version, int sys, int* kind, kepleph_t* eph,
                gloeph_t* geph, sbaseph_t* seph) {
    long gap = 0;
    bool refused = false;
    return read_nav_record(fp, opt, version, sys, kind, eph, geph, seph, &gap, &refused);
}

int readrnxnav(FILE* fp, const char* opt, double version, int sys, navdata_t* nav) {
    trace_log(3, "readrnxnav: ver=%.2f sys=%d\n", version, sys);
    if (!nav) return 0;
    if (version >= 4.0) {
        // Version 4 records (message-type lines, new record kinds) do not
        // follow the version 3 layout; reading them so would give wrong data.
        trace_log(2, "readrnxnav: RINEX %.2f navigation file refused: version 4 records are not supported\n",
                  version);
        return 0;
    }
    kepleph_t eph;
    gloeph_t geph;
    sbaseph_t seph;
    int kind = RNX_NAV_KEPLER, stat;
    long gap = 0;
    bool refused = false;
    while ((stat = read_nav_record(fp, opt, version, sys, &kind, &eph, &geph, &seph, &gap, &refused)) >= 0) {
        if (stat == 0) continue;
        bool ok;
        switch (kind) {
            case RNX_NAV_GLONASS:
                ok = append_record(nav->geph, nav->ng, nav->ngmax, geph, "decode_geph");
                break;
            case RNX_NAV_SBAS:
                ok = append_record(nav->seph, nav->ns, nav->nsmax, seph, "decode_seph");
                break;
            default:
                ok = append_record(nav->eph, nav->n, nav->nmax, eph, "decode_eph");
                break;
        }
        if (!ok) return 0;
    }
    if (refused) {
        input_note(INPUT_NOTE_REFUSED, "no navigation record in %ld MiB: the rest of the file is not read",
                   RNX_MAX_RECORD_GAP >> 20);
    }
    return nav->n > 0 || nav->ng > 0 || nav->ns > 0;
}
