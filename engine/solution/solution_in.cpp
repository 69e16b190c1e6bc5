// Solution reading: line kinds, time forms, the LLH/XYZ/ENU/GSI columns, the
// "$POS" status record, NMEA RMC/ZDA/GGA, reference positions, the column
// legend, and the solution buffers.
#include "solution/solution_in.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "common/paths.h"
#include "common/trace.h"
#include "geo/constants.h"
#include "geo/coordinates.h"
#include "solution/number_text.h"

namespace {

constexpr int MAX_VALUES = 64;  // values of one solution line
constexpr int MAX_NMEA_FIELDS = 64;
constexpr int LINE_MAX_CHARS = SOLBUF_LINE_LEN - 1;
constexpr double SECONDS_PER_DAY = 86400.0;
constexpr double HALF_DAY = 43200.0;
constexpr double SECONDS_PER_WEEK = 604800.0;
constexpr int MAX_GPS_WEEK = 3000;
constexpr size_t READ_CHUNK = 1 << 16;

// Result of decoding one line.
enum decode_e {
    DECODE_BAD = -1,  // a line that should hold data but cannot be read
    DECODE_NONE = 0,  // nothing to store (comments, other records, ignored sentences)
    DECODE_POS = 1,   // a solution
    DECODE_TIME = 2,  // a line that only set the time (NMEA RMC, ZDA)
};

// Bytes of the record that the line decoders write: everything before the
// per-satellite block, and its count.
constexpr size_t SOL_HEAD_BYTES = offsetof(solrec_t, sat_count) + sizeof(int32_t);

void clear_head(solrec_t* sol) { std::memset(static_cast<void*>(sol), 0, SOL_HEAD_BYTES); }

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool time_is_zero(gnsstime_t t) { return t.time == 0 && t.fraction == 0.0; }

bool time_less(const gnsstime_t& a, const gnsstime_t& b) {
    return a.time < b.time || (a.time == b.time && a.fraction < b.fraction);
}

// ---------------------------------------------------------------------------
// Numbers

// Converts text[0..len) (no surrounding blanks) completely; false when it is
// not one number.
bool parse_number(const char* text, size_t len, double* value) {
    return soltext::to_double(text, len, value);
}

// Trims blanks around text[0..len) and converts it; an all-blank field is
// reported as empty (returns 0). 1 converted, -1 not a number.
int parse_field(const char* text, size_t len, double* value) {
    size_t b = 0;
    while (b < len && is_blank(text[b])) ++b;
    while (len > b && is_blank(text[len - 1])) --len;
    if (len == b) return 0;
    return parse_number(text + b, len - b, value) ? 1 : -1;
}

// Splits text at every occurrence of sep (empty fields skipped) and converts
// the fields: the number of values (at most nmax), or -1 when a field is not a
// number.
int split_numbers(const char* text, const char* sep, double* v, int nmax) {
    const size_t seplen = std::strlen(sep);
    int n = 0;
    const char* p = text;
    if (seplen == 1) {
        // A run of separators holds empty fields only: passed over at once.
        const char c = sep[0];
        while (n < nmax) {
            while (*p == c) ++p;
            if (!*p) break;
            const char* q = p;
            while (*q && *q != c) ++q;
            const int r = parse_field(p, static_cast<size_t>(q - p), &v[n]);
            if (r < 0) return -1;
            n += r;
            if (!*q) break;
            p = q + 1;
        }
        return n;
    }
    while (n < nmax) {
        const char* q = std::strstr(p, sep);
        const size_t len = q ? static_cast<size_t>(q - p) : std::strlen(p);
        const int r = parse_field(p, len, &v[n]);
        if (r < 0) return -1;
        n += r;
        if (!q) break;
        p = q + seplen;
    }
    return n;
}

// Converts a whole NMEA field; empty fields are not numbers.
bool field_number(const char* field, double* value) {
    return parse_field(field, std::strlen(field), value) == 1;
}

bool finite3(const double* v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// Solution status and satellite count columns: integers as written; a status
// outside 0..7 reads as no solution.
bool set_status(double v, solrec_t* sol) {
    if (!std::isfinite(v)) return false;
    const double s = std::trunc(v);
    sol->status = (s >= 0.0 && s <= SOLQ_MAX) ? static_cast<uint8_t>(s) : uint8_t{SOLQ_NONE};
    return true;
}

bool set_nsat(double v, solrec_t* sol) {
    if (!std::isfinite(v)) return false;
    const double s = std::trunc(v);
    sol->nsat = static_cast<uint8_t>(s < 0.0 ? 0.0 : (s > 255.0 ? 255.0 : s));
    return true;
}

double signed_square(double v) { return v * std::fabs(v); }

// P = E' Q E for the east-north-up rotation E (column-major 3x3).
void enu_cov_to_ecef(const double* E, const double* Q, double* P) {
    double EQ[9];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            EQ[i + 3 * j] = E[0 + 3 * i] * Q[0 + 3 * j] + E[1 + 3 * i] * Q[1 + 3 * j] +
                            E[2 + 3 * i] * Q[2 + 3 * j];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            P[i + 3 * j] =
                EQ[i + 0] * E[0 + 3 * j] + EQ[i + 3] * E[1 + 3 * j] + EQ[i + 6] * E[2 + 3 * j];
}

// Stores an east-north-up covariance {ee, nn, uu, en, eu, nu} as an ECEF
// record covariance {xx, yy, zz, xy, yz, zx}.
void store_enu_cov(const double* E, double ee, double nn, double uu, double en, double eu,
                   double nu, float* cov) {
    const double Q[9] = {ee, en, eu, en, nn, nu, eu, nu, uu};
    double P[9];
    enu_cov_to_ecef(E, Q, P);
    sol_cov_from_matrix(P, cov);
}

// ---------------------------------------------------------------------------
// Time

bool is_integral(double v) { return std::isfinite(v) && v == std::floor(v); }

// A calendar time of a solution line; false when a field is out of range.
bool calendar_time(double* v, gnsstime_t* t) {
    if (!is_integral(v[0]) || !is_integral(v[1]) || !is_integral(v[2]) || !is_integral(v[3]) ||
        !is_integral(v[4]) || !std::isfinite(v[5]))
        return false;
    if (v[0] >= 0.0 && v[0] < 100.0) v[0] += v[0] < 80.0 ? 2000.0 : 1900.0;
    if (v[0] < 1970.0 || v[0] >= 2100.0 || v[1] < 1.0 || v[1] > 12.0 || v[2] < 1.0 || v[2] > 31.0 ||
        v[3] < 0.0 || v[3] > 23.0 || v[4] < 0.0 || v[4] > 59.0 || v[5] < 0.0 || v[5] >= 61.0)
        return false;
    *t = gnsstime_from_calendar({v[0], v[1], v[2], v[3], v[4], v[5]});
    return !time_is_zero(*t);
}

// Reads an unsigned decimal integer of 1..maxd digits at *p.
bool read_uint(const char*& p, int maxd, double* v) {
    int n = 0;
    double x = 0.0;
    while (n < maxd && *p >= '0' && *p <= '9') {
        x = x * 10.0 + (*p++ - '0');
        ++n;
    }
    *v = x;
    return n > 0 && !(*p >= '0' && *p <= '9');
}

// "y/m/d h:m:s" in the form the writer produces ("2024/01/02 03:04:05.678"),
// read without sscanf; false when the text has another form.
bool fast_calendar(const char* line, double* v) {
    const char* p = line;
    if (!read_uint(p, 4, &v[0]) || *p++ != '/') return false;
    if (!read_uint(p, 2, &v[1]) || *p++ != '/') return false;
    if (!read_uint(p, 2, &v[2]) || *p++ != ' ') return false;
    if (!read_uint(p, 2, &v[3]) || *p++ != ':') return false;
    if (!read_uint(p, 2, &v[4]) || *p++ != ':') return false;
    const char* s = p;
    while ((*p >= '0' && *p <= '9') || *p == '.') ++p;
    if (p == s || (*p != '\0' && !is_blank(*p) && *p != ',' && *p != ';' && *p != '|'))
        return false;
    return parse_number(s, static_cast<size_t>(p - s), &v[5]);
}

// After the seconds of a calendar time: past the second ':' and the digits
// and '.' that follow, then past one separator text.
const char* after_seconds(const char* line, const char* sep) {
    const char* p = std::strchr(line, ':');
    if (p) p = std::strchr(p + 1, ':');
    if (!p) return nullptr;
    for (++p; (*p >= '0' && *p <= '9') || *p == '.'; ++p) {
    }
    const size_t seplen = std::strlen(sep);
    if (std::strncmp(p, sep, seplen) == 0) p += seplen;
    return p;
}

// Converts a time of the file's time system to GPS time.
gnsstime_t to_gps_time(gnsstime_t t, int time_sys) {
    if (time_sys == TIMESYS_UTC) return gnsstime_utc_to_gps(t);
    if (time_sys == TIMESYS_JST) return gnsstime_utc_to_gps(gnsstime_add(t, -JST_OFFSET_S));
    return t;
}

// The next non-empty field between separators at *p; false at the end.
bool next_field(const char*& p, const char* sep, size_t seplen, const char** b, size_t* len) {
    while (*p) {
        const char* q = std::strstr(p, sep);
        const size_t l = q ? static_cast<size_t>(q - p) : std::strlen(p);
        const char* s = p;
        p = q ? q + seplen : p + l;
        size_t i = 0;
        while (i < l && is_blank(s[i])) ++i;
        if (i < l) {
            *b = s;
            *len = l;
            return true;
        }
    }
    return false;
}

// Reads the time at the start of a solution line; returns where its values
// start, or null when the line has no time.
const char* decode_soltime(const char* line, const solfmtopt_t* opt, const char* sep,
                           gnsstime_t* t) {
    if (opt->format == SOLFORMAT_STATUS) return line;
    double v[6];
    if (fast_calendar(line, v) ||
        std::sscanf(line, "%lf/%lf/%lf %lf:%lf:%lf", v, v + 1, v + 2, v + 3, v + 4, v + 5) >= 6) {
        if (!calendar_time(v, t)) return nullptr;
        *t = to_gps_time(*t, opt->time_sys);
        return after_seconds(line, sep);
    }
    if (opt->format == SOLFORMAT_GSI &&
        std::sscanf(line, "%lf %lf %lf %lf:%lf:%lf", v, v + 1, v + 2, v + 3, v + 4, v + 5) >= 6) {
        if (!calendar_time(v, t)) return nullptr;
        *t = gnsstime_add(*t, -HALF_DAY);
        return after_seconds(line, sep);
    }
    // GPS week and time of week: the first two non-empty fields.
    const size_t seplen = std::strlen(sep);
    const char* p = line;
    const char* b;
    size_t len;
    double week, tow;
    if (!next_field(p, sep, seplen, &b, &len) || parse_field(b, len, &week) != 1) return nullptr;
    if (!next_field(p, sep, seplen, &b, &len) || parse_field(b, len, &tow) != 1) return nullptr;
    if (!is_integral(week) || week < 0.0 || week > MAX_GPS_WEEK) return nullptr;
    if (!(tow >= 0.0 && tow < SECONDS_PER_WEEK)) return nullptr;
    // The legend's time system applies to week forms as well: a UTC week
    // and time of week is UTC.
    *t = to_gps_time(gnsstime_from_gpsweek(static_cast<int>(week), tow), opt->time_sys);
    return p;
}

// ---------------------------------------------------------------------------
// Solution columns

// Latitude, longitude and height: degrees or degrees, minutes, seconds.
int decode_solllh(const double* v, int n, const solfmtopt_t* opt, solrec_t* sol) {
    double pos[3];
    int i;
    if (opt->deg_fmt == DEGFMT_DMS) {
        if (n < 7) return DECODE_BAD;
        pos[0] = dms_to_deg(v);
        pos[1] = dms_to_deg(v + 3);
        pos[2] = v[6];
        i = 7;
    } else {
        if (n < 3) return DECODE_BAD;
        pos[0] = v[0];
        pos[1] = v[1];
        pos[2] = v[2];
        i = 3;
    }
    if (!finite3(pos) || std::fabs(pos[0]) > 90.0 || std::fabs(pos[1]) > 360.0) return DECODE_BAD;
    pos[0] *= D2R;
    pos[1] *= D2R;
    geodetic_to_ecef(pos, sol->pos_vel);

    // Optional column groups follow in order; a group cut short ends the line.
    if (i < n && !set_status(v[i++], sol)) return DECODE_BAD;
    if (i < n && !set_nsat(v[i++], sol)) return DECODE_BAD;
    double E[9];
    enu_matrix(pos, E);
    if (n - i >= 3) {
        const double sdn = v[i], sde = v[i + 1], sdu = v[i + 2];
        double en = 0.0, eu = 0.0, nu = 0.0;
        i += 3;
        if (n - i >= 3) {  // sdne, sdeu, sdun
            en = signed_square(v[i]);
            eu = signed_square(v[i + 1]);
            nu = signed_square(v[i + 2]);
            i += 3;
        }
        store_enu_cov(E, sde * sde, sdn * sdn, sdu * sdu, en, eu, nu, sol->pos_cov);
        if (i < n) sol->age = static_cast<float>(v[i++]);
        if (i < n) sol->ratio = static_cast<float>(v[i++]);
        if (n - i >= 3) {  // velocity north, east, up
            const double enu[3] = {v[i + 1], v[i], v[i + 2]};
            enu_to_ecef_vec(pos, enu, sol->pos_vel + 3);
            i += 3;
            if (n - i >= 3) {  // sdvn, sdve, sdvu
                const double svn = v[i], sve = v[i + 1], svu = v[i + 2];
                double ven = 0.0, veu = 0.0, vnu = 0.0;
                i += 3;
                if (n - i >= 3) {  // sdvne, sdveu, sdvun
                    ven = signed_square(v[i]);
                    veu = signed_square(v[i + 1]);
                    vnu = signed_square(v[i + 2]);
                }
                store_enu_cov(E, sve * sve, svn * svn, svu * svu, ven, veu, vnu, sol->vel_cov);
            }
        }
    }
    sol->type = SOLCOORD_ECEF;
    return DECODE_POS;
}

// Covariance columns of XYZ and ENU lines: three standard deviations, then
// three signed roots, into the record's order {00, 11, 22, 01, 12, 20}.
void store_sd_columns(const double* v, int n, int* i, float* cov) {
    if (n - *i < 3) return;
    for (int k = 0; k < 3; k++) cov[k] = static_cast<float>(v[*i + k] * v[*i + k]);
    *i += 3;
    if (n - *i < 3) return;
    for (int k = 0; k < 3; k++) cov[3 + k] = static_cast<float>(signed_square(v[*i + k]));
    *i += 3;
}

int decode_solxyz(const double* v, int n, solrec_t* sol) {
    if (n < 3 || !finite3(v)) return DECODE_BAD;
    for (int k = 0; k < 3; k++) sol->pos_vel[k] = v[k];
    int i = 3;
    if (i < n && !set_status(v[i++], sol)) return DECODE_BAD;
    if (i < n && !set_nsat(v[i++], sol)) return DECODE_BAD;
    if (n - i >= 3) {
        store_sd_columns(v, n, &i, sol->pos_cov);
        if (i < n) sol->age = static_cast<float>(v[i++]);
        if (i < n) sol->ratio = static_cast<float>(v[i++]);
        if (n - i >= 3) {
            for (int k = 0; k < 3; k++) sol->pos_vel[3 + k] = v[i + k];
            i += 3;
            store_sd_columns(v, n, &i, sol->vel_cov);
        }
    }
    sol->type = SOLCOORD_ECEF;
    return DECODE_POS;
}

int decode_solenu(const double* v, int n, solrec_t* sol) {
    if (n < 3 || !finite3(v)) return DECODE_BAD;
    for (int k = 0; k < 3; k++) sol->pos_vel[k] = v[k];
    int i = 3;
    if (i < n && !set_status(v[i++], sol)) return DECODE_BAD;
    if (i < n && !set_nsat(v[i++], sol)) return DECODE_BAD;
    if (n - i >= 3) {
        // sde, sdn, sdu, then sden, sdnu, sdue: ee, nn, uu, en, nu, ue.
        store_sd_columns(v, n, &i, sol->pos_cov);
        if (i < n) sol->age = static_cast<float>(v[i++]);
        if (i < n) sol->ratio = static_cast<float>(v[i++]);
    }
    sol->type = SOLCOORD_ENU_BASELINE;
    return DECODE_POS;
}

int decode_solgsi(const char* text, solrec_t* sol) {
    double v[MAX_VALUES];
    const int n = split_numbers(text, " ", v, MAX_VALUES);
    if (n < 3 || !finite3(v)) return DECODE_BAD;
    for (int k = 0; k < 3; k++) sol->pos_vel[k] = v[k];
    sol->status = SOLQ_FIX;
    sol->type = SOLCOORD_ECEF;
    return DECODE_POS;
}

int decode_solpos(const char* line, const solfmtopt_t* opt, solrec_t* sol) {
    const char* sep = solfmt_separator(opt);
    gnsstime_t t = {0, 0.0};
    const char* text = decode_soltime(line, opt, sep, &t);
    if (!text) return DECODE_BAD;
    sol->time = t;
    if (opt->format == SOLFORMAT_GSI) return decode_solgsi(text, sol);
    if (opt->format != SOLFORMAT_LLH && opt->format != SOLFORMAT_XYZ &&
        opt->format != SOLFORMAT_ENU)
        return DECODE_NONE;
    double v[MAX_VALUES];
    const int n = split_numbers(text, sep, v, MAX_VALUES);
    if (n < 0) return DECODE_BAD;
    if (opt->format == SOLFORMAT_LLH) return decode_solllh(v, n, opt, sol);
    if (opt->format == SOLFORMAT_XYZ) return decode_solxyz(v, n, sol);
    return decode_solenu(v, n, sol);
}

// ---------------------------------------------------------------------------
// "$POS" records of solution-status files

// Comma fields after the record kind, converted in order until the first
// field that is not a number (as a scan would stop). ints marks integer
// fields. Returns the number converted.
int scan_csv(const char* text, int nfield, const bool* ints, double* v) {
    int n = 0;
    const char* p = text;
    while (n < nfield) {
        const char* q = std::strchr(p, ',');
        const size_t len = q ? static_cast<size_t>(q - p) : std::strlen(p);
        if (parse_field(p, len, &v[n]) != 1) break;
        if (ints[n] && (!is_integral(v[n]) || std::fabs(v[n]) > INT_MAX)) break;
        ++n;
        if (!q) break;
        p = q + 1;
    }
    return n;
}

int decode_solssss(const char* line, solrec_t* sol) {
    static const bool ints[9] = {true, false, true, false, false, false, false, false, false};
    double v[9] = {0};
    if (std::strncmp(line, "$POS,", 5) != 0) return DECODE_BAD;
    const int n = scan_csv(line + 5, 9, ints, v);
    if (n < 6) return DECODE_BAD;
    if (!(v[0] > 0.0) || v[0] > MAX_GPS_WEEK || !(v[1] >= 0.0 && v[1] < SECONDS_PER_WEEK))
        return DECODE_BAD;
    if (!finite3(v + 3) || !(std::sqrt(v[3] * v[3] + v[4] * v[4] + v[5] * v[5]) > 0.0))
        return DECODE_BAD;
    if (!(v[2] >= 1.0 && v[2] <= SOLQ_MAX)) return DECODE_BAD;
    sol->time = gnsstime_from_gpsweek(static_cast<int>(v[0]), v[1]);
    for (int k = 0; k < 3; k++) {
        sol->pos_vel[k] = v[3 + k];
        sol->pos_cov[k] = static_cast<float>(signed_square(v[6 + k]));
    }
    sol->status = static_cast<uint8_t>(v[2]);
    sol->type = SOLCOORD_ECEF;
    return DECODE_POS;
}

// ---------------------------------------------------------------------------
// NMEA

double nmea_dm_to_deg(double v) { return std::floor(v / 100.0) + std::fmod(v, 100.0) / 60.0; }

// hhmmss.ss (or ddmmyy) into {hh, mm, ss.ss}.
void split_hhmmss(double v, double* out) {
    out[0] = std::floor(v / 10000.0);
    out[1] = std::floor((v - out[0] * 10000.0) / 100.0);
    out[2] = v - out[0] * 10000.0 - out[1] * 100.0;
}

bool valid_time_of_day(const double* hms) {
    return hms[0] >= 0.0 && hms[0] <= 23.0 && hms[1] >= 0.0 && hms[1] <= 59.0 && hms[2] >= 0.0 &&
           hms[2] < 61.0;
}

// Time of day field: false when missing or out of range.
bool nmea_time_of_day(const char* field, double* hms) {
    double v;
    if (!field_number(field, &v) || !(v >= 0.0)) return false;
    split_hhmmss(v, hms);
    return valid_time_of_day(hms);
}

// Latitude (ddmm.mmmm) or longitude (dddmm.mmmm) with its hemisphere letter;
// false when missing or out of range.
bool nmea_angle(const char* field, const char* hemi, char positive, double max_deg, double* deg) {
    double v;
    if (!field_number(field, &v) || !(v >= 0.0) || std::fmod(v, 100.0) >= 60.0) return false;
    const double d = nmea_dm_to_deg(v);
    if (d > max_deg) return false;
    *deg = hemi[0] == positive ? d : -d;
    return true;
}

bool hemisphere_ok(const char* f, char a, char b) { return (f[0] == a || f[0] == b) && !f[1]; }

int decode_nmearmc(char** f, int n, solrec_t* sol) {
    static const char* const empty = "";
    const char* fld[12];
    for (int k = 0; k < 12; k++) fld[k] = k < n ? f[k] : empty;
    trace_log(5, "decode_nmearmc: time=%s stat=%s lat=%s %s lon=%s %s date=%s mode=%s\n", fld[0],
              fld[1], fld[2], fld[3], fld[4], fld[5], fld[8], fld[11]);
    if (!(std::strcmp(fld[1], "A") == 0 || std::strcmp(fld[1], "V") == 0) ||
        !hemisphere_ok(fld[3], 'N', 'S') || !hemisphere_ok(fld[5], 'E', 'W')) {
        trace_log(2, "invalid nmea gprmc format\n");
        return DECODE_NONE;
    }
    double hms[3], dmy[3], pos[3] = {0.0, 0.0, 0.0};
    double date;
    if (!nmea_time_of_day(fld[0], hms) || !field_number(fld[8], &date) || !(date >= 0.0))
        return DECODE_BAD;
    split_hhmmss(date, dmy);
    dmy[2] += dmy[2] < 80.0 ? 2000.0 : 1900.0;
    double cal[6] = {dmy[2], dmy[1], dmy[0], hms[0], hms[1], hms[2]};
    gnsstime_t t;
    if (!calendar_time(cal, &t)) return DECODE_BAD;
    sol->time = gnsstime_utc_to_gps(t);
    // The position is not kept (an RMC only dates the GGA that follows).
    if (nmea_angle(fld[2], fld[3], 'N', 90.0, &pos[0]) &&
        nmea_angle(fld[4], fld[5], 'E', 180.0, &pos[1])) {
        pos[0] *= D2R;
        pos[1] *= D2R;
        geodetic_to_ecef(pos, sol->pos_vel);
    }
    sol->status = std::strcmp(fld[11], "D") == 0 ? SOLQ_DGPS : SOLQ_SINGLE;
    sol->type = SOLCOORD_ECEF;
    return DECODE_TIME;
}

int decode_nmeazda(char** f, int n, solrec_t* sol) {
    if (n < 4) return DECODE_BAD;
    trace_log(5, "decode_nmeazda: time=%s day=%s month=%s year=%s\n", f[0], f[1], f[2], f[3]);
    double hms[3], day, month, year;
    if (!nmea_time_of_day(f[0], hms) || !field_number(f[1], &day) || !field_number(f[2], &month) ||
        !field_number(f[3], &year))
        return DECODE_BAD;
    double cal[6] = {year, month, day, hms[0], hms[1], hms[2]};
    gnsstime_t t;
    if (year < 100.0 || !calendar_time(cal, &t)) return DECODE_BAD;
    sol->time = gnsstime_utc_to_gps(t);
    return DECODE_TIME;
}

int gga_status(double quality) {
    static const int status[] = {SOLQ_NONE,  SOLQ_SINGLE,    SOLQ_DGPS, SOLQ_PPP, SOLQ_FIX,
                                 SOLQ_FLOAT, SOLQ_ESTIMATED, SOLQ_NONE, SOLQ_NONE};
    if (!(quality >= 0.0 && quality <= 8.0) || quality != std::floor(quality)) return SOLQ_NONE;
    return status[static_cast<int>(quality)];
}

int decode_nmeagga(char** f, int n, solrec_t* sol) {
    static const char* const empty = "";
    const char* fld[12];
    for (int k = 0; k < 12; k++) fld[k] = k < n ? f[k] : empty;
    trace_log(5, "decode_nmeagga: time=%s lat=%s %s lon=%s %s q=%s ns=%s alt=%s sep=%s\n", fld[0],
              fld[1], fld[2], fld[3], fld[4], fld[5], fld[6], fld[8], fld[10]);
    if (!hemisphere_ok(fld[2], 'N', 'S') || !hemisphere_ok(fld[4], 'E', 'W')) {
        trace_log(2, "invalid nmea gpgga format\n");
        return DECODE_NONE;
    }
    if (time_is_zero(sol->time)) {
        trace_log(2, "no date info for nmea gpgga\n");
        return DECODE_NONE;
    }
    double hms[3], pos[3], alt, sep = 0.0, quality = 0.0, ns = 0.0;
    if (!nmea_time_of_day(fld[0], hms) || !nmea_angle(fld[1], fld[2], 'N', 90.0, &pos[0]) ||
        !nmea_angle(fld[3], fld[4], 'E', 180.0, &pos[1]) || !field_number(fld[8], &alt) ||
        !std::isfinite(alt))
        return DECODE_BAD;
    if (fld[10][0] && (!field_number(fld[10], &sep) || !std::isfinite(sep))) return DECODE_BAD;
    if (fld[5][0] && !field_number(fld[5], &quality)) return DECODE_BAD;
    if (fld[6][0] && (!field_number(fld[6], &ns) || !std::isfinite(ns))) return DECODE_BAD;

    // The date of the last time seen, with this sentence's time of day.
    const calendar_t c = gnsstime_to_calendar(sol->time);
    double cal[6] = {c.year, c.month, c.day, hms[0], hms[1], hms[2]};
    gnsstime_t t;
    if (!calendar_time(cal, &t)) return DECODE_BAD;
    t = gnsstime_utc_to_gps(t);
    const double dt = gnsstime_diff(t, sol->time);
    if (dt < -HALF_DAY)
        t = gnsstime_add(t, SECONDS_PER_DAY);
    else if (dt > HALF_DAY)
        t = gnsstime_add(t, -SECONDS_PER_DAY);
    sol->time = t;
    pos[0] *= D2R;
    pos[1] *= D2R;
    pos[2] = alt + sep;
    geodetic_to_ecef(pos, sol->pos_vel);
    sol->status = static_cast<uint8_t>(gga_status(quality));
    set_nsat(ns, sol);
    sol->type = SOLCOORD_ECEF;
    return DECODE_POS;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

int decode_nmea(const char* line, solrec_t* sol) {
    char buff[SOLBUF_LINE_LEN];
    size_t len = std::strlen(line);
    if (len >= sizeof buff) len = sizeof buff - 1;
    std::memcpy(buff, line, len);
    buff[len] = '\0';

    // A sentence that carries a checksum must match it: a damaged sentence is
    // not read as a position.
    if (char* star = std::strchr(buff, '*')) {
        const int h = hex_digit(star[1]), l = h < 0 ? -1 : hex_digit(star[2]);
        if (h >= 0 && l >= 0) {
            unsigned sum = 0;
            for (const char* p = buff + 1; p < star; ++p) sum ^= static_cast<unsigned char>(*p);
            if (sum != static_cast<unsigned>(h * 16 + l)) {
                trace_log(2, "decode_nmea: checksum error: %.*s\n", static_cast<int>(star - buff),
                          buff);
                return DECODE_NONE;
            }
        }
        *star = '\0';  // the text before '*' is the last field
    }
    char* f[MAX_NMEA_FIELDS];
    int n = 0;
    for (char* p = buff; n < MAX_NMEA_FIELDS;) {
        f[n++] = p;
        char* q = std::strchr(p, ',');
        if (!q) break;
        *q = '\0';
        p = q + 1;
    }
    // Line ends stay out of the last field.
    if (n > 0) {
        char* last = f[n - 1];
        len = std::strlen(last);
        while (len > 0 && (last[len - 1] == '\r' || last[len - 1] == '\n')) last[--len] = '\0';
    }
    if (std::strlen(f[0]) != 6) return DECODE_NONE;
    const char* type = f[0] + 3;
    if (!std::strcmp(type, "RMC")) return decode_nmearmc(f + 1, n - 1, sol);
    if (!std::strcmp(type, "ZDA")) return decode_nmeazda(f + 1, n - 1, sol);
    if (!std::strcmp(type, "GGA")) return decode_nmeagga(f + 1, n - 1, sol);
    return DECODE_NONE;
}

// ---------------------------------------------------------------------------
// Line kinds

bool is_nmea_line(const char* line, size_t len) {
    static const char* const talkers[] = {"GP", "GA", "GL", "GN", "GB", "BD", "QZ"};
    if (len < 6 || line[0] != '$') return false;
    for (const char* t : talkers)
        if (line[1] == t[0] && line[2] == t[1]) return true;
    return false;
}

bool is_status_line(const char* line, size_t len) {
    static const char* const kinds[] = {"POS",    "VELACC", "CLK", "ION", "TROP",
                                        "HWBIAS", "TRPG",   "AMB", "SAT"};
    if (len < 7 || line[0] != '$') return false;
    for (const char* k : kinds)
        if (std::strncmp(line + 1, k, std::strlen(k)) == 0) return true;
    return false;
}

int decode_refpos(const char* text, const solfmtopt_t* opt, double* rb) {
    trace_log(3, "decode_refpos: %s", text);
    double v[MAX_VALUES], pos[3];
    int n = split_numbers(text, solfmt_separator(opt), v, MAX_VALUES);
    if (n < 3) n = split_numbers(text, " ", v, MAX_VALUES);  // written with blanks
    if (n < 3) return DECODE_BAD;
    if (opt->format == SOLFORMAT_XYZ) {
        if (!finite3(v)) return DECODE_BAD;
        for (int k = 0; k < 3; k++) rb[k] = v[k];
        return DECODE_NONE;
    }
    if (opt->deg_fmt == DEGFMT_DMS) {
        if (n < 7) return DECODE_BAD;
        pos[0] = dms_to_deg(v);
        pos[1] = dms_to_deg(v + 3);
        pos[2] = v[6];
    } else {
        pos[0] = v[0];
        pos[1] = v[1];
        pos[2] = v[2];
    }
    if (!finite3(pos) || std::fabs(pos[0]) > 90.0 || std::fabs(pos[1]) > 360.0) return DECODE_BAD;
    pos[0] *= D2R;
    pos[1] *= D2R;
    geodetic_to_ecef(pos, rb);
    return DECODE_NONE;
}

// Decodes one line into sol, whose head is clear and whose time is the time
// of the last line that carried one.
int decode_line(const char* line, const solfmtopt_t* opt, solrec_t* sol, double* rb) {
    const size_t len = std::strlen(line);
    trace_log(4, "decode_sol: %s", line);
    if (is_nmea_line(line, len)) return decode_nmea(line, sol);
    if (is_status_line(line, len))
        return std::strncmp(line, "$POS", 4) == 0 ? decode_solssss(line, sol) : DECODE_NONE;
    if (line[0] == '+') return DECODE_NONE;  // section lines of GSI files
    if (line[0] != '%') {
        size_t i = 0;
        while (i < len && is_blank(line[i])) ++i;
        if (i == len) return DECODE_NONE;  // an empty line
        const gnsstime_t t = sol->time;
        const int r = decode_solpos(line, opt, sol);
        if (r != DECODE_POS && r != DECODE_TIME) sol->time = t;
        return r;
    }
    if (std::strstr(line, "ref pos") || std::strstr(line, "slave pos")) {
        if (const char* p = std::strchr(line, ':')) {
            double r[3];
            if (decode_refpos(p + 1, opt, r) == DECODE_BAD) return DECODE_BAD;
            if (rb)
                for (int k = 0; k < 3; k++) rb[k] = r[k];
        }
    }
    return DECODE_NONE;
}

// Level-2 trace of a skipped line: its length and at most 100 characters,
// control and non-ASCII bytes shown as '?'.
void trace_skipped(const char* line) {
    if (!trace_enabled(2)) return;
    size_t len = std::strlen(line);
    while (len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r')) --len;
    char text[101];
    size_t k = 0;
    for (; k < 100 && k < len; ++k) {
        const unsigned char c = static_cast<unsigned char>(line[k]);
        text[k] = (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '?';
    }
    text[k] = '\0';
    trace_log(2, "decode_sol: unreadable line skipped (%zu characters): %s\n", len, text);
}

// ---------------------------------------------------------------------------
// Reading

// The part of a record that the line decoders write, kept apart while a
// whole file is read: a 7 KB record costs more to move and to page in than
// its line costs to decode.
struct sol_head_t {
    alignas(solrec_t) unsigned char bytes[SOL_HEAD_BYTES];
};

// Solutions of a read kept as heads; on memory exhaustion the list is
// emptied and reading goes on, as addsol does with a buffer.
int add_head(std::vector<sol_head_t>* heads, const solrec_t* sol) {
    trace_log(4, "addsol:\n");
    try {
        heads->emplace_back();
    } catch (const std::bad_alloc&) {
        trace_log(1, "addsol: memory allocation error\n");
        std::vector<sol_head_t>().swap(*heads);
        return 0;
    }
    std::memcpy(heads->back().bytes, sol, SOL_HEAD_BYTES);
    return 1;
}

struct filter_t {
    gnsstime_t ts, te;
    double tint;
    int qflag;
    const solfmtopt_t* opt;
    const solsink_t* sink;  // null: solutions go to the buffer (addsol)
};

// Decodes and stores the line in buf->line (line_len characters) with the
// scratch record sol (per-satellite block clear).
int input_line(solbuf_t* buf, const filter_t& f, solrec_t* sol) {
    const int len = buf->line_len;
    buf->line[len] = '\0';
    buf->line_len = 0;
    if (len == 14 && std::memcmp(buf->line, "$_DISCONNECT\r\n", 14) == 0) {
        trace_log(3, "disconnect received\n");
        return -1;
    }
    clear_head(sol);
    sol->time = buf->time;
    const int r = decode_line(buf->line, f.opt, sol, buf->ref_pos);
    if (r == DECODE_BAD) {
        trace_skipped(buf->line);
        return 0;
    }
    if (r == DECODE_NONE) return 0;
    if (time_is_zero(sol->time)) {  // never a solution without a time
        trace_skipped(buf->line);
        return 0;
    }
    buf->time = sol->time;
    if (r == DECODE_TIME) return 0;
    if (!time_in_window(sol->time, f.ts, f.te, f.tint)) return 0;
    if (f.qflag && sol->status != f.qflag) return 0;
    return f.sink ? f.sink->add(f.sink->context, sol) : addsol(buf, sol);
}

// Characters that restart the line: '$' and control or non-ASCII bytes other
// than tab, carriage return and line feed (a tab is a field separator).
struct char_table_t {
    uint8_t restart[256];
    uint8_t special[256];  // restart characters and line feed
    char_table_t() : restart(), special() {
        for (int c = 0; c < 256; c++) {
            const bool printable = c >= 0x20 && c < 0x7f;
            restart[c] = c == '$' || (!printable && c != '\t' && c != '\r' && c != '\n');
            special[c] = restart[c] || c == '\n';
        }
    }
};
const char_table_t CHARS;

// One character into the line; the line is decoded at a line feed or when it
// holds LINE_MAX_CHARS characters.
int input_char(solbuf_t* buf, const filter_t& f, solrec_t* sol, uint8_t c) {
    if (CHARS.restart[c]) buf->line_len = 0;
    buf->line[buf->line_len++] = static_cast<char>(c);
    if (c != '\n' && buf->line_len < LINE_MAX_CHARS) return 0;
    return input_line(buf, f, sol);
}

// A run of ordinary characters (no restart character, no line feed).
void input_run(solbuf_t* buf, const filter_t& f, solrec_t* sol, const uint8_t* p, size_t n) {
    while (n > 0) {
        const size_t room = static_cast<size_t>(LINE_MAX_CHARS - buf->line_len);
        const size_t k = n < room ? n : room;
        std::memcpy(buf->line + buf->line_len, p, k);
        buf->line_len += static_cast<int32_t>(k);
        p += k;
        n -= k;
        if (buf->line_len >= LINE_MAX_CHARS) input_line(buf, f, sol);
    }
}

// Feeds a block of bytes: runs of ordinary characters are copied whole, and
// each line is decoded once, with the same result as feeding them one by one.
void input_block(solbuf_t* buf, const filter_t& f, solrec_t* sol, const uint8_t* p, size_t n) {
    const uint8_t* e = p + n;
    while (p < e) {
        const uint8_t* q = p;
        while (q < e && !CHARS.special[*q]) ++q;
        if (q > p) input_run(buf, f, sol, p, static_cast<size_t>(q - p));
        if (q == e) break;
        input_char(buf, f, sol, *q);
        p = q + 1;
    }
}

struct free_delete {
    void operator()(void* p) const { std::free(p); }
};
using solrec_ptr = std::unique_ptr<solrec_t, free_delete>;

solrec_ptr zeroed_record() {
    return solrec_ptr(static_cast<solrec_t*>(std::calloc(1, sizeof(solrec_t))));
}

// The scratch record of character input, one per thread, made at the first
// line: the decoders write its head only, so its per-satellite block stays
// clear.
solrec_t* scratch_record() {
    thread_local solrec_ptr sol;
    if (!sol) sol = zeroed_record();
    return sol.get();
}

// A buffer of the n records whose heads were kept, in time order (stable),
// the per-satellite blocks clear, as sort_solbuf leaves a growable buffer.
// The heads are written once into fresh zeroed memory: a large block comes
// straight from the system, and the pages that hold no head (some 40% of a
// day's buffer) are never touched, so they cost neither time nor memory.
// 1 stored, 0 none or out of memory (the buffer stays empty).
int store_heads(solbuf_t* buf, const std::vector<sol_head_t>& heads) {
    const size_t n = heads.size();
    trace_log(4, "sort_solbuf: n=%zu\n", n);
    if (n == 0) return 0;
    auto time_of = [&heads](size_t i) {
        gnsstime_t t;
        std::memcpy(&t, heads[i].bytes + offsetof(solrec_t, time), sizeof t);
        return t;
    };
    std::vector<uint32_t> order;
    bool sorted = true;
    for (size_t i = 1; i < n && sorted; i++) sorted = !time_less(time_of(i), time_of(i - 1));
    solrec_t* d = nullptr;
    try {
        if (n > static_cast<size_t>(INT32_MAX)) throw std::bad_alloc();
        if (!sorted) {
            order.resize(n);
            for (size_t i = 0; i < n; i++) order[i] = static_cast<uint32_t>(i);
            std::stable_sort(order.begin(), order.end(), [&time_of](uint32_t a, uint32_t b) {
                return time_less(time_of(a), time_of(b));
            });
        }
        d = static_cast<solrec_t*>(std::calloc(n, sizeof(solrec_t)));
    } catch (const std::bad_alloc&) {
        d = nullptr;
    }
    if (!d) {
        trace_log(1, "sort_solbuf: memory allocation error\n");
        return 0;
    }
    for (size_t i = 0; i < n; i++)
        std::memcpy(static_cast<void*>(d + i), heads[sorted ? i : order[i]].bytes, SOL_HEAD_BYTES);
    buf->data = d;
    buf->n = buf->nmax = static_cast<int32_t>(n);
    buf->start = 0;
    buf->end = static_cast<int32_t>(n) - 1;
    return 1;
}

// Detects the title of a legend line and the separator written after it: the
// text up to the next title less that title's right-alignment padding, or the
// one character after the title when the next title is not where expected.
struct legend_title_t {
    const char* title;
    const char* next;
    int next_width;
    int format;
    int deg_fmt;
};
const legend_title_t LEGEND_TITLES[] = {
    {"x-ecef(m)", "y-ecef(m)", 14, SOLFORMAT_XYZ, DEGFMT_DEGREES},
    {"latitude(d'\")", "longitude(d'\")", 16, SOLFORMAT_LLH, DEGFMT_DMS},
    {"latitude(deg)", "longitude(deg)", 14, SOLFORMAT_LLH, DEGFMT_DEGREES},
    {"e-baseline(m)", "n-baseline(m)", 14, SOLFORMAT_ENU, DEGFMT_DEGREES},
};

void learn_separator(const char* after, const legend_title_t& lt, solfmtopt_t* opt) {
    const char* next = std::strstr(after, lt.next);
    if (next) {
        const size_t pad = static_cast<size_t>(lt.next_width) - std::strlen(lt.next);
        size_t len = static_cast<size_t>(next - after);
        bool padded = len > pad;
        for (size_t k = 0; padded && k < pad; k++) padded = after[len - 1 - k] == ' ';
        if (padded && len - pad < sizeof opt->separator) {
            len -= pad;
            std::memcpy(opt->separator, after, len);
            opt->separator[len] = '\0';
            return;
        }
    }
    if (*after && *after != '\r' && *after != '\n') {
        opt->separator[0] = *after;
        opt->separator[1] = '\0';
    }
}

// Reads the rest of an open file into buf (or f.sink); false when memory
// for reading could not be had.
bool read_data(FILE* fp, const filter_t& f, solbuf_t* buf) {
    solrec_ptr sol = zeroed_record();
    std::unique_ptr<uint8_t[]> chunk(new (std::nothrow) uint8_t[READ_CHUNK]);
    if (!sol || !chunk) {
        trace_log(1, "readsoldata: memory allocation error\n");
        return false;
    }
    buf->line_len = 0;
    size_t nr;
    while ((nr = std::fread(chunk.get(), 1, READ_CHUNK, fp)) > 0)
        input_block(buf, f, sol.get(), chunk.get(), nr);
    if (buf->line_len > 0) {
        // A last line without its line end is cut short: it is not read.
        buf->line[buf->line_len] = '\0';
        trace_log(2, "readsoldata: incomplete last line skipped (%d characters)\n", buf->line_len);
        buf->line_len = 0;
    }
    return true;
}

// Reads the files into sink with the line state of buf, which is
// initialised first (its time stays: it dates NMEA GGA lines before the
// first RMC or ZDA).
void read_files(const char* const* files, int nfile, gnsstime_t ts, gnsstime_t te, double tint,
                int qflag, const solsink_t* sink, solbuf_t* buf) {
    solfmtopt_t opt = solfmtopt_default;
    initsolbuf(buf, 0, 0);
    const filter_t f = {ts, te, tint, qflag, &opt, sink};
    for (int i = 0; i < nfile; i++) {
        if (!files || !files[i]) continue;
        FILE* fp = fopen_input(files[i]);
        if (!fp) {
            trace_log(2, "readsolt: file open error %s\n", files[i]);
            continue;
        }
        readsolopt(fp, &opt);
        std::rewind(fp);
        trace_log(3, "readsoldata: qflag=%d\n", qflag);
        read_data(fp, f, buf);
        if (sink->count(sink->context) == 0) trace_log(2, "readsolt: no solution in %s\n", files[i]);
        std::fclose(fp);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Public interface

void decode_solhead(const char* line, solfmtopt_t* opt) {
    trace_log(4, "decode_solhead: %s", line);
    if (line[0] != '%' && line[0] != '+') return;
    if (std::strstr(line, "GPST"))
        opt->time_sys = TIMESYS_GPST;
    else if (std::strstr(line, "UTC"))
        opt->time_sys = TIMESYS_UTC;
    else if (std::strstr(line, "JST"))
        opt->time_sys = TIMESYS_JST;
    for (const legend_title_t& lt : LEGEND_TITLES) {
        if (const char* p = std::strstr(line, lt.title)) {
            opt->format = lt.format;
            opt->deg_fmt = lt.deg_fmt;
            learn_separator(p + std::strlen(lt.title), lt, opt);
            return;
        }
    }
    if (std::strstr(line, "+SITE/INF")) {
        opt->format = SOLFORMAT_GSI;
        opt->time_sys = TIMESYS_GPST;
        opt->deg_fmt = DEGFMT_DEGREES;
        std::strcpy(opt->separator, " ");
    }
}

int decode_sol(const char* line, const solfmtopt_t* opt, solrec_t* sol, double* ref_pos) {
    const gnsstime_t t = sol->time;
    std::memset(static_cast<void*>(sol), 0, sizeof *sol);
    sol->time = t;
    const int r = decode_line(line, opt, sol, ref_pos);
    if (r == DECODE_BAD || ((r == DECODE_POS || r == DECODE_TIME) && time_is_zero(sol->time))) {
        trace_skipped(line);
        return 0;
    }
    return r;
}

void initsolbuf(solbuf_t* buf, int cyclic, int nmax) {
    trace_log(3, "initsolbuf: cyclic=%d nmax=%d\n", cyclic, nmax);
    buf->n = buf->nmax = buf->start = buf->end = 0;
    buf->cyclic = cyclic;
    buf->data = nullptr;
    buf->ref_pos[0] = buf->ref_pos[1] = buf->ref_pos[2] = 0.0;
    buf->line_len = 0;
    if (!cyclic) return;
    const int cap = nmax < 2 ? 2 : nmax;
    buf->data = static_cast<solrec_t*>(std::calloc(static_cast<size_t>(cap), sizeof(solrec_t)));
    if (!buf->data) {
        trace_log(1, "initsolbuf: memory allocation error\n");
        return;
    }
    buf->nmax = cap;
}

void freesolbuf(solbuf_t* buf) {
    trace_log(3, "freesolbuf: n=%d\n", buf->n);
    std::free(buf->data);
    buf->data = nullptr;
    buf->n = buf->nmax = buf->start = buf->end = 0;
    buf->ref_pos[0] = buf->ref_pos[1] = buf->ref_pos[2] = 0.0;
    buf->line_len = 0;
}

int addsol(solbuf_t* buf, const solrec_t* sol) {
    trace_log(4, "addsol:\n");
    if (buf->cyclic) {
        if (buf->nmax < 2 || !buf->data) return 0;
        std::memcpy(static_cast<void*>(buf->data + buf->end), sol, sizeof *sol);
        if (++buf->end >= buf->nmax) buf->end = 0;
        if (buf->end == buf->start) {
            if (++buf->start >= buf->nmax) buf->start = 0;
        } else {
            buf->n++;
        }
        return 1;
    }
    if (buf->n >= buf->nmax) {
        const int64_t want = buf->nmax <= 0 ? SOLBUF_FIRST_CAPACITY : 2 * int64_t{buf->nmax};
        void* p = want > INT32_MAX
                      ? nullptr
                      : std::realloc(buf->data, static_cast<size_t>(want) * sizeof(solrec_t));
        if (!p) {
            trace_log(1, "addsol: memory allocation error\n");
            std::free(buf->data);
            buf->data = nullptr;
            buf->n = buf->nmax = 0;
            return 0;
        }
        buf->data = static_cast<solrec_t*>(p);
        buf->nmax = static_cast<int32_t>(want);
    }
    std::memcpy(static_cast<void*>(buf->data + buf->n), sol, sizeof *sol);
    buf->n++;
    return 1;
}

solrec_t* getsol(solbuf_t* buf, int index) {
    trace_log(4, "getsol: index=%d\n", index);
    if (index < 0 || index >= buf->n || buf->nmax <= 0 || !buf->data) return nullptr;
    int k = buf->start + index;
    if (k >= buf->nmax) k -= buf->nmax;
    return buf->data + k;
}

int sort_solbuf(solbuf_t* buf) {
    trace_log(4, "sort_solbuf: n=%d\n", buf->n);
    if (buf->n <= 0 || !buf->data) return 0;
    const int n = buf->n;
    auto fail = [buf]() {
        trace_log(1, "sort_solbuf: memory allocation error\n");
        std::free(buf->data);
        buf->data = nullptr;
        buf->n = buf->nmax = buf->start = buf->end = 0;
        return 0;
    };
    if (buf->cyclic) {
        // A ring is laid out oldest first and stays a ring of the same capacity.
        if (buf->start != 0) {
            solrec_t* lin = static_cast<solrec_t*>(
                std::calloc(static_cast<size_t>(buf->nmax), sizeof(solrec_t)));
            if (!lin) return fail();
            for (int i = 0; i < n; i++) lin[i] = *getsol(buf, i);
            std::free(buf->data);
            buf->data = lin;
        }
        buf->start = 0;
        buf->end = n;
    } else if (buf->nmax != n) {
        void* p = std::realloc(buf->data, static_cast<size_t>(n) * sizeof(solrec_t));
        if (!p) return fail();
        buf->data = static_cast<solrec_t*>(p);
        buf->nmax = n;
    }
    solrec_t* d = buf->data;
    bool sorted = true;
    for (int i = 1; i < n && sorted; i++) sorted = !time_less(d[i].time, d[i - 1].time);
    if (!sorted) {
        // Records are large: sort their indexes, then move each record once.
        std::vector<int> order;
        try {
            order.resize(static_cast<size_t>(n));
        } catch (...) {
            return fail();
        }
        for (int i = 0; i < n; i++) order[static_cast<size_t>(i)] = i;
        std::stable_sort(order.begin(), order.end(),
                         [d](int a, int b) { return time_less(d[a].time, d[b].time); });
        solrec_ptr tmp(static_cast<solrec_t*>(std::malloc(sizeof(solrec_t))));
        if (!tmp) return fail();
        for (int i = 0; i < n; i++) {
            if (order[static_cast<size_t>(i)] < 0 || order[static_cast<size_t>(i)] == i) continue;
            // Follow the cycle that starts at i: position j takes record order[j].
            *tmp = d[i];
            int j = i;
            for (;;) {
                const int src = order[static_cast<size_t>(j)];
                order[static_cast<size_t>(j)] = -1;
                if (src == i) {
                    d[j] = *tmp;
                    break;
                }
                d[j] = d[src];
                j = src;
            }
        }
    }
    if (!buf->cyclic) {
        buf->start = 0;
        buf->end = n - 1;
    }
    return 1;
}

void readsolopt(FILE* fp, solfmtopt_t* opt) {
    trace_log(3, "readsolopt:\n");
    char line[SOLBUF_LINE_LEN];
    for (int i = 0; i < SOLBUF_HEADER_LINES && std::fgets(line, sizeof line, fp); i++)
        decode_solhead(line, opt);
}

int readsoldata(FILE* fp, gnsstime_t ts, gnsstime_t te, double tint, int qflag,
                const solfmtopt_t* opt, solbuf_t* buf) {
    trace_log(3, "readsoldata: qflag=%d\n", qflag);
    const filter_t f = {ts, te, tint, qflag, opt, nullptr};
    read_data(fp, f, buf);
    return buf->n > 0;
}

int inputsol(uint8_t data, gnsstime_t ts, gnsstime_t te, double tint, int qflag,
             const solfmtopt_t* opt, solbuf_t* buf) {
    if (buf->line_len < 0 || buf->line_len >= LINE_MAX_CHARS) buf->line_len = 0;
    if (CHARS.restart[data]) buf->line_len = 0;
    buf->line[buf->line_len++] = static_cast<char>(data);
    if (data != '\n' && buf->line_len < LINE_MAX_CHARS) return 0;
    solrec_t* sol = scratch_record();
    if (!sol) {
        trace_log(1, "inputsol: memory allocation error\n");
        buf->line_len = 0;
        return 0;
    }
    const filter_t f = {ts, te, tint, qflag, opt, nullptr};
    return input_line(buf, f, sol);
}

int readsolt_each(const char* const* files, int nfile, gnsstime_t ts, gnsstime_t te, double tint,
                  int qflag, const solsink_t* sink, double* ref_pos) {
    trace_log(3, "readsolt: nfile=%d\n", nfile);
    // Line assembly, the time of the last dated line and the reference
    // position; no records. Its 8 KB line is kept off the stack.
    std::unique_ptr<solbuf_t> lines(new (std::nothrow) solbuf_t());
    if (ref_pos) ref_pos[0] = ref_pos[1] = ref_pos[2] = 0.0;
    if (!lines) {
        trace_log(1, "readsolt: memory allocation error\n");
        return sink->count(sink->context);
    }
    read_files(files, nfile, ts, te, tint, qflag, sink, lines.get());
    if (ref_pos)
        for (int k = 0; k < 3; k++) ref_pos[k] = lines->ref_pos[k];
    return sink->count(sink->context);
}

int readsolt(const char* const* files, int nfile, gnsstime_t ts, gnsstime_t te, double tint,
             int qflag, solbuf_t* buf) {
    trace_log(3, "readsolt: nfile=%d\n", nfile);
    // The solutions are kept as heads and laid into the buffer once at the
    // end, sorted: the same buffer as addsol and sort_solbuf would leave.
    std::vector<sol_head_t> heads;
    const solsink_t sink = {
        [](void* context, const solrec_t* sol) {
            return add_head(static_cast<std::vector<sol_head_t>*>(context), sol);
        },
        [](const void* context) {
            return static_cast<int>(static_cast<const std::vector<sol_head_t>*>(context)->size());
        },
        &heads};
    read_files(files, nfile, ts, te, tint, qflag, &sink, buf);
    return store_heads(buf, heads);
}

int readsol(const char* const* files, int nfile, solbuf_t* buf) {
    trace_log(3, "readsol: nfile=%d\n", nfile);
    const gnsstime_t none = {0, 0.0};
    return readsolt(files, nfile, none, none, 0.0, 0, buf);
}
