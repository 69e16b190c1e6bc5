// Two-line element files, satellite-name files and SGP4 propagation.
#include "nav/tle.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/file_helpers.h"
#include "common/paths.h"
#include "common/trace.h"
#include "geo/constants.h"
#include "geo/coordinates.h"

namespace {

// SGP4 constants, with the values of the original model's code.
constexpr double KE = 0.0743669161;            // sqrt(GM) in earth radii^1.5 per minute
// Used both for perigee heights and to scale the result to metres. Element sets are fitted with
// this model's own constants, so replacing one of them by a newer geodetic value would shift the
// computed positions.
constexpr double EARTH_RADIUS_KM = 6378.135;   // model earth radius (km)
constexpr double CK2 = 5.413080e-4;            // J2 / 2
constexpr double CK4 = 0.62098875e-6;          // -3/8 J4
constexpr double A3OVK2 = 0.004690139440023056; // -J3 / k2
// With q0 = 120 km and s = 78 km this is (42 / 6378.135)^4, lengths being in earth radii.
constexpr double QOMS2T = 1.88027916e-9;       // (q0 - s)^4 for perigees of 156 km and more
// 1 + 78 / 6378.135, measured from the earth's centre. At a perigee of 156 km the formula for
// lower orbits also gives s = 156 - 78 = 78 km, so the two cases join without a step.
constexpr double S_DEFAULT = 1.01222928;       // s for perigees of 156 km and more
constexpr double TWO_THIRDS = 0.66666667;
constexpr double DEG_TO_RAD = 0.0174532925;
constexpr double TWO_PI = 6.2831853;
constexpr double SIMPLE_DRAG_LIMIT = 1.034492841559484;  // 1 + 220 km / earth radius
// Radians, compared with the last change of the iterate rather than with the remaining error.
constexpr double KEPLER_TOLERANCE = 1e-6;
constexpr int KEPLER_ITERATIONS = 10;
constexpr double CIRCULAR_ECC = 1e-4;  // below this the 1/e terms are left out

// Copies at most size-1 bytes of text into a buffer of `size`.
void copy_text(char* out, const std::string& text, size_t size) {
    // `size` must be at least 1: size - 1 is unsigned and would wrap at 0. Longer text is cut, and
    // the terminator is written in either case.
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// Removes trailing blanks, tabs, CR and LF.
void tle_trim_right(std::string& s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.pop_back();
}

// Columns [start, start + width) of a line, without trailing blanks.
std::string field(const std::string& line, size_t start, size_t width) {
    // substr throws when the start lies past the end of the line, so a short line gives an empty
    // field instead. Leading blanks stay and count when fields are compared as text.
    std::string s = start < line.size() ? line.substr(start, width) : std::string();
    tle_trim_right(s);
    return s;
}

// One line of a text file without its comment and trailing blanks; false at
// the end of the file.
bool read_clean_line(FILE* fp, std::string& line) {
    if (!read_whole_line(fp, line)) return false;
    // The comment goes before the trim, so the blanks in front of '#' disappear too. A line
    // holding just a comment comes back empty but still returns true, which keeps the caller's
    // line count right.
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    tle_trim_right(line);
    return true;
}

std::vector<std::string> split_words(const std::string& line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') i++;
        // The test drops the empty word that blanks at the end of a line would otherwise produce.
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

double number(const std::string& line, int start, int width) {
    return text_field_to_num(line.c_str(), start, width);
}

// A number field read into `out` when it is finite and within [lo, hi];
// otherwise false. Fields of a few columns may still hold any number
// ("9D99"), which no integer can take.
bool field_in_range(const std::string& line, int start, int width, double lo, double hi, double* out) {
    // A NaN would pass both range comparisons, since they are false for it, so finiteness is
    // tested as well. With bounds of -HUGE_VAL and HUGE_VAL that test is the one that counts.
    const double v = number(line, start, width);
    if (!std::isfinite(v) || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// Line 1 into the record; the name of the first impossible field (the line
// is then refused and the record left as it was), or nullptr.
const char* tle_parse_line1(const std::string& line, tlerec_t* rec) {
    // Every number is read into a local first; the record is written after the last check, which
    // is how a refused line leaves it untouched.
    double year, doy, ndot, nddot_m, nddot_e, bstar_m, bstar_e, etype, eleno;
    if (!field_in_range(line, 18, 2, 0.0, 99.0, &year)) return "epoch year";
    if (!field_in_range(line, 20, 12, 0.0, 367.0, &doy)) return "epoch day";
    if (!field_in_range(line, 33, 10, -HUGE_VAL, HUGE_VAL, &ndot)) return "mean motion derivative";
    if (!field_in_range(line, 44, 6, -1e6, 1e6, &nddot_m) || !field_in_range(line, 50, 2, -99.0, 99.0, &nddot_e))
        return "second derivative of mean motion";
    if (!field_in_range(line, 53, 6, -1e6, 1e6, &bstar_m) || !field_in_range(line, 59, 2, -99.0, 99.0, &bstar_e))
        return "drag term";
    if (!field_in_range(line, 62, 1, 0.0, 9.0, &etype)) return "ephemeris type";
    if (!field_in_range(line, 64, 4, 0.0, 9999.0, &eleno)) return "element set number";
    copy_text(rec->satno, field(line, 2, 5), sizeof(rec->satno));
    // Indexing is within the line because the caller has passed it through tle_line_checksum_ok,
    // which demands 69 characters.
    rec->satclass = line[7];
    copy_text(rec->desig, field(line, 9, 8), sizeof(rec->desig));
    // Two-digit years from 57 on belong to the 1900s, the rest to the 2000s: 57 is 1957 and 56 is
    // 2056.
    const calendar_t jan1 = {year < 57.0 ? year + 2000.0 : year + 1900.0, 1, 1, 0, 0, 0};
    // Day 1.0 is 1 January 00:00, hence the subtraction: 302.08018964 lies 301.08018964 days after
    // the start of the year.
    rec->epoch = gnsstime_add(gnsstime_from_calendar(jan1), (doy - 1.0) * 86400.0);
    rec->ndot = ndot;
    rec->nddot = nddot_m * 1e-5 * std::pow(10.0, nddot_e);
    // The field has an understood decimal point and a power of ten at its end: "28098-4" is 28098
    // * 1e-5 * 10^-4 = 2.8098e-5.
    rec->bstar = bstar_m * 1e-5 * std::pow(10.0, bstar_e);
    // The range checks above keep both numbers small enough for the integer type; converting an
    // out-of-range double would be undefined.
    rec->etype = static_cast<int32_t>(etype);
    rec->eleno = static_cast<int32_t>(eleno);
    rec->inc = rec->raan = rec->ecc = rec->argp = rec->manom = rec->mmotion = 0.0;
    rec->revno = 0;
    return nullptr;
}

// Line 2 into the record: false (traced) when the set must be dropped, with
// `impossible` naming a field no orbit can have.
bool tle_parse_line2(const std::string& line, tlerec_t* rec, const char** impossible) {
    *impossible = nullptr;
    const std::string satno = field(line, 2, 5);
    // Both texts are cut from the same columns and trimmed alike, so a plain comparison will do.
    // This case is traced here, and `impossible` stays null so that the caller does not trace it
    // again.
    if (satno != rec->satno) {
        trace_log(2, "tle satno mismatch: %s %s\n", rec->satno, satno.c_str());
        return false;
    }
    // Read as a double like the other fields and converted after its range check, since the record
    // holds an integer.
    double revno;
    const struct {
        const char* name;
        int start, width;
        double lo, hi;
        double* out;
    } fields[] = {
        {"inclination", 8, 8, 0.0, 180.0, &rec->inc},
        {"right ascension", 17, 8, 0.0, 360.0, &rec->raan},
        {"eccentricity", 26, 7, -HUGE_VAL, HUGE_VAL, &rec->ecc},
        {"argument of perigee", 34, 8, 0.0, 360.0, &rec->argp},
        {"mean anomaly", 43, 8, 0.0, 360.0, &rec->manom},
        {"mean motion", 52, 11, -HUGE_VAL, HUGE_VAL, &rec->mmotion},
        {"revolution number", 63, 5, 0.0, 99999.0, &revno},
    };
    for (const auto& f : fields) {
        if (!field_in_range(line, f.start, f.width, f.lo, f.hi, f.out)) {
            *impossible = f.name;
            return false;
        }
    }
    // Seven digits with the decimal point understood in front: 0210739 becomes 0.0210739.
    rec->ecc *= 1e-7;
    rec->revno = static_cast<int32_t>(revno);
    // The table leaves these two fields unbounded so that a non-positive mean motion or a negative
    // eccentricity gets this message with the catalog number.
    if (rec->mmotion <= 0.0 || rec->ecc < 0.0) {
        trace_log(2, "tle data error: %s\n", rec->satno);
        return false;
    }
    return true;
}

// Appends a copy of the record; when the set cannot grow it is emptied.
bool tleset_append(tleset_t* tle, const tlerec_t* rec) {
    // Capacity starts at TLE_FIRST_CAPACITY and doubles. When doubling would overflow the 32-bit
    // count, nmax becomes 0 and the code takes the same path as a failed allocation.
    if (tle->n >= tle->nmax) {
        const int32_t nmax = tle->nmax <= 0 ? TLE_FIRST_CAPACITY
                             : tle->nmax <= INT32_MAX / 2 ? tle->nmax * 2 : 0;
        // Kept in a separate pointer because a failed realloc leaves the old block allocated, and
        // it still has to be freed below.
        void* grown = nmax > 0 ? std::realloc(tle->data, sizeof(tlerec_t) * size_t(nmax)) : nullptr;
        if (!grown) {
            trace_log(1, "tle malloc error\n");
            std::free(tle->data);
            tle->data = nullptr;
            tle->n = tle->nmax = 0;
            return false;
        }
        tle->data = static_cast<tlerec_t*>(grown);
        tle->nmax = nmax;
    }
    tle->data[tle->n++] = *rec;
    return true;
}

// Must order names as find_by_name compares them, by strcmp, or the binary search would miss
// entries.
bool tle_compare_names(const tlerec_t& a, const tlerec_t& b) {
    return std::strcmp(a.name, b.name) < 0;
}

// Sorted by name; sets of one name keep their order.
void sort_by_name(tleset_t* tle) {
    if (tle->n > 1) std::stable_sort(tle->data, tle->data + tle->n, tle_compare_names);
}

// Binary search, valid while the set is sorted by name, so both loaders sort before they return.
// Among sets of one name it returns whichever the halving meets first: of three equal names, the
// middle one.
const tlerec_t* find_by_name(const tleset_t* tle, const char* name) {
    int lo = 0, hi = tle->n - 1;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        const int c = std::strcmp(name, tle->data[mid].name);
        if (c == 0) return &tle->data[mid];
        if (c < 0) hi = mid - 1;
        else lo = mid + 1;
    }
    return nullptr;
}

// First set with that catalog number or designator. An empty key matches
// nothing: sets without a designator are not found through an empty one.
const tlerec_t* find_by_number(const tleset_t* tle, const char* satno, const char* desig) {
    // Runs in the order of the sorted set, not of the file. The comparison is by exact text, so
    // "5" does not find "00005".
    for (int i = 0; i < tle->n; i++) {
        const tlerec_t& r = tle->data[i];
        if ((*satno && !std::strcmp(r.satno, satno)) || (*desig && !std::strcmp(r.desig, desig))) return &r;
    }
    return nullptr;
}

}  // namespace

// Adds the digits of the first 68 columns, with a minus sign as 1, and compares the sum modulo 10
// with column 69. Text after that column is ignored; a null or shorter line fails.
bool tle_line_checksum_ok(const char* line) {
    if (!line || std::strlen(line) < 69) return false;
    int sum = 0;
    for (int i = 0; i < 68; i++) {
        const char c = line[i];
        if (c >= '0' && c <= '9') sum += c - '0';
        else if (c == '-') sum += 1;
    }
    return line[68] == '0' + sum % 10;
}

int tle_load_file(const char* path, tleset_t* tle) {
    trace_log(3, "tle_load_file: path=%s\n", path ? path : "");
    if (!path || !tle) return 0;
    FILE* fp = fopen_input(path);
    if (!fp) {
        trace_log(2, "tle file open error: %s\n", path);
        return 0;
    }
    tlerec_t rec = {};
    bool have_line1 = false;
    std::string line;
    int ok = 1;
    int line_no = 0;
    while (read_clean_line(fp, line)) {
        // Counted before empty lines are skipped, so that the traced number is the line's place in
        // the file.
        line_no++;
        if (line.empty()) continue;
        if (line[0] == '1' && tle_line_checksum_ok(line.c_str())) {
            // A refused line 1 leaves no line 1 held: its line 2 gives no set.
            const char* impossible = tle_parse_line1(line, &rec);
            if (impossible) trace_log(2, "tle line %d refused: impossible %s\n", line_no, impossible);
            have_line1 = !impossible;
        } else if (have_line1 && line[0] == '2' && tle_line_checksum_ok(line.c_str())) {
            const char* impossible = nullptr;
            if (!tle_parse_line2(line, &rec, &impossible)) {
                if (impossible) trace_log(2, "tle line %d refused: impossible %s\n", line_no, impossible);
            } else if (!tleset_append(tle, &rec)) {
                // tleset_append has already emptied the set at this point, so reading on would
                // leave a partial set that looks complete.
                ok = 0;
                break;
            }
            rec.name[0] = rec.alias[0] = '\0';
        } else {
            // Without a '(' find returns npos and substr keeps the whole line. Cutting there turns
            // "GPS BIIA-14 (PRN 26)" into "GPS BIIA-14" once trimmed.
            std::string name = line.substr(0, line.find('('));
            tle_trim_right(name);
            copy_text(rec.name, name, sizeof(rec.name));
            have_line1 = false;
        }
    }
    std::fclose(fp);
    sort_by_name(tle);
    return ok;
}

// Gives names to sets already in memory, so the element file has to be loaded first. Names that
// match no set are traced and dropped, and the result is still 1.
int tle_load_names(const char* path, tleset_t* tle) {
    trace_log(3, "tle_load_names: path=%s\n", path ? path : "");
    if (!path || !tle) return 0;
    FILE* fp = fopen_input(path);
    if (!fp) {
        trace_log(2, "tle satellite name file open error: %s\n", path);
        return 0;
    }
    std::string line;
    while (read_clean_line(fp, line)) {
        const std::vector<std::string> words = split_words(line);
        if (words.size() < 2) continue;
        char name[TLE_TEXT_NAME], satno[TLE_TEXT_ID], desig[TLE_TEXT_ID] = "";
        copy_text(name, words[0], sizeof(name));
        // Cutting to five characters lets a number written with its class letter match: "22014U"
        // becomes "22014".
        copy_text(satno, words[1].substr(0, 5), sizeof(satno));
        if (words.size() > 2) copy_text(desig, words[2], sizeof(desig));
        // A line without a designator matches by number only: an empty
        // designator would otherwise name the first set that has none.
        tlerec_t* match = nullptr;
        // Stops at the first match, so one line names one set even when several share the number.
        // The scan does not rely on the name order, which the renaming below disturbs until the
        // final sort.
        for (int i = 0; i < tle->n && !match; i++) {
            tlerec_t* r = &tle->data[i];
            if (!std::strcmp(r->satno, satno) || (desig[0] && !std::strcmp(r->desig, desig))) match = r;
        }
        if (!match) {
            trace_log(4, "no tle data: satno=%s desig=%s\n", satno, desig);
            continue;
        }
        copy_text(match->name, name, sizeof(match->name));
    }
    std::fclose(fp);
    sort_by_name(tle);
    return 1;
}

// Takes minutes from the set's epoch and writes an inertial position (m) and velocity (m/s) to rs.
// The steps build on each other: mean elements, secular drift, long-period terms, Kepler's
// equation, short-period terms, then the vectors. It returns 0 for unusable elements or a decayed
// orbit, with rs untouched.
int sgp4_propagate(double tsince, const tlerec_t* tle, double* rs) {
    const double e0 = tle->ecc;
    const double n0 = tle->mmotion * TWO_PI / 1440.0;  // rad/min
    // Written as negated conditions so that a NaN, for which each comparison is false, is refused
    // too.
    if (!(e0 >= 0.0 && e0 < 1.0) || !(n0 > 0.0)) return 0;
    const double i0 = tle->inc * DEG_TO_RAD;
    const double node0 = tle->raan * DEG_TO_RAD;
    const double omega0 = tle->argp * DEG_TO_RAD;
    const double m0 = tle->manom * DEG_TO_RAD;
    const double bstar = tle->bstar;

    // Recover the original mean motion and semi-major axis from the elements.
    const double cosio = std::cos(i0), sinio = std::sin(i0);
    const double theta2 = cosio * cosio;
    const double x3thm1 = 3.0 * theta2 - 1.0;
    const double betao2 = 1.0 - e0 * e0;
    const double betao = std::sqrt(betao2);
    // Kepler's third law in earth radii and minutes. For 2.00562192 revolutions a day n0 is
    // 0.0087512 rad/min and a1 about 4.164 earth radii, or 26,560 km.
    const double a1 = std::pow(KE / n0, TWO_THIRDS);
    const double del1 = 1.5 * CK2 * x3thm1 / (a1 * a1 * betao * betao2);
    const double ao = a1 * (1.0 - del1 * (0.5 * TWO_THIRDS + del1 * (1.0 + 134.0 / 81.0 * del1)));
    const double delo = 1.5 * CK2 * x3thm1 / (ao * ao * betao * betao2);
    // The mean motion in the elements includes an averaged effect of the earth's flattening; delo
    // takes it out, and the model's rates below build on xnodp and aodp.
    const double xnodp = n0 / (1.0 + delo);
    const double aodp = ao / (1.0 - delo);

    // Atmospheric density parameters of low perigees.
    const bool simple = aodp * (1.0 - e0) < SIMPLE_DRAG_LIMIT;
    double s4 = S_DEFAULT, qoms24 = QOMS2T;
    const double perigee = (aodp * (1.0 - e0) - 1.0) * EARTH_RADIUS_KM;
    if (perigee < 156.0) {
        // Below 156 km s follows the perigee down to 98 km and then stays at 20 km. A perigee of
        // 130 km gives s = 52 km and a q0 - s of 68 km.
        double s_km = perigee <= 98.0 ? 20.0 : perigee - 78.0;
        qoms24 = std::pow((120.0 - s_km) / EARTH_RADIUS_KM, 4);
        s4 = s_km / EARTH_RADIUS_KM + 1.0;
    }

    const double pinvsq = 1.0 / (aodp * aodp * betao2 * betao2);
    const double tsi = 1.0 / (aodp - s4);
    const double eta = aodp * e0 * tsi;
    const double etasq = eta * eta;
    const double eeta = e0 * eta;
    const double psisq = std::fabs(1.0 - etasq);
    const double coef = qoms24 * std::pow(tsi, 4);
    const double coef1 = coef / std::pow(psisq, 3.5);
    const double c2 = coef1 * xnodp *
                      (aodp * (1.0 + 1.5 * etasq + eeta * (4.0 + etasq)) +
                       0.75 * CK2 * tsi / psisq * x3thm1 * (8.0 + 3.0 * etasq * (8.0 + etasq)));
    const double c1 = bstar * c2;
    // The 1/e terms vanish for (near) circular orbits instead of dividing by 0.
    const bool circular = e0 <= CIRCULAR_ECC;
    const double c3 = circular ? 0.0 : coef * tsi * A3OVK2 * xnodp * sinio / e0;
    const double x1mth2 = 1.0 - theta2;
    const double c4 =
        2.0 * xnodp * coef1 * aodp * betao2 *
        (eta * (2.0 + 0.5 * etasq) + e0 * (0.5 + 2.0 * etasq) -
         2.0 * CK2 * tsi / (aodp * psisq) *
             (-3.0 * x3thm1 * (1.0 - 2.0 * eeta + etasq * (1.5 - 0.5 * eeta)) +
              0.75 * x1mth2 * (2.0 * etasq - eeta * (1.0 + etasq)) * std::cos(2.0 * omega0)));
    const double c5 = 2.0 * coef1 * aodp * betao2 * (1.0 + 2.75 * (etasq + eeta) + eeta * etasq);
    const double theta4 = theta2 * theta2;
    const double temp1 = 3.0 * CK2 * pinvsq * xnodp;
    const double temp2 = temp1 * CK2 * pinvsq;
    const double temp3 = 1.25 * CK4 * pinvsq * pinvsq * xnodp;
    const double xmdot = xnodp + 0.5 * temp1 * betao * x3thm1 +
                         0.0625 * temp2 * betao * (13.0 - 78.0 * theta2 + 137.0 * theta4);
    const double x1m5th = 1.0 - 5.0 * theta2;
    const double omgdot = -0.5 * temp1 * x1m5th + 0.0625 * temp2 * (7.0 - 114.0 * theta2 + 395.0 * theta4) +
                          temp3 * (3.0 - 36.0 * theta2 + 49.0 * theta4);
    const double xhdot1 = -temp1 * cosio;
    const double xnodot = xhdot1 + (0.5 * temp2 * (4.0 - 19.0 * theta2) + 2.0 * temp3 * (3.0 - 7.0 * theta2)) * cosio;
    const double omgcof = bstar * c3 * std::cos(omega0);
    // eeta is e0 times eta, and eta itself contains e0, so this divisor is zero for a circular
    // orbit just like the one in c3.
    const double xmcof = circular ? 0.0 : -TWO_THIRDS * coef * bstar / eeta;
    const double xnodcf = 3.5 * betao2 * xhdot1 * c1;
    const double t2cof = 1.5 * c1;
    const double xlcof = 0.125 * A3OVK2 * sinio * (3.0 + 5.0 * cosio) / (1.0 + cosio);
    const double aycof = 0.25 * A3OVK2 * sinio;
    // Values at epoch of two periodic drag terms. They are subtracted further down so that both
    // corrections are zero at tsince = 0.
    const double delmo = std::pow(1.0 + eta * std::cos(m0), 3);
    const double sinmo = std::sin(m0);
    const double x7thm1 = 7.0 * theta2 - 1.0;

    // Secular gravity and atmospheric drag.
    const double xmdf = m0 + xmdot * tsince;
    const double omgadf = omega0 + omgdot * tsince;
    const double xnoddf = node0 + xnodot * tsince;
    const double tsq = tsince * tsince;
    const double xnode = xnoddf + xnodcf * tsq;
    double omega = omgadf, xmp = xmdf;
    // These first-order drag terms apply to every orbit; the higher powers of time are added just
    // for perigees of 220 km and more.
    double tempa = 1.0 - c1 * tsince;
    double tempe = bstar * c4 * tsince;
    double templ = t2cof * tsq;
    if (!simple) {
        const double c1sq = c1 * c1;
        const double d2 = 4.0 * aodp * tsi * c1sq;
        const double temp = d2 * tsi * c1 / 3.0;
        const double d3 = (17.0 * aodp + s4) * temp;
        const double d4 = 0.5 * temp * aodp * tsi * (221.0 * aodp + 31.0 * s4) * c1;
        const double t3cof = d2 + 2.0 * c1sq;
        const double t4cof = 0.25 * (3.0 * d3 + c1 * (12.0 * d2 + 10.0 * c1sq));
        const double t5cof = 0.2 * (3.0 * d4 + 12.0 * c1 * d3 + 6.0 * d2 * d2 + 15.0 * c1sq * (2.0 * d2 + c1sq));
        const double delomg = omgcof * tsince;
        const double delm = xmcof * (std::pow(1.0 + eta * std::cos(xmdf), 3) - delmo);
        // The same correction is added to the mean anomaly and taken from the argument of perigee,
        // so their sum, used for xl, does not change. The eccentricity term below needs the
        // corrected xmp.
        xmp = xmdf + delomg + delm;
        omega = omgadf - delomg - delm;
        const double tcube = tsq * tsince, tfour = tsince * tcube;
        tempa = tempa - d2 * tsq - d3 * tcube - d4 * tfour;
        tempe = tempe + bstar * c5 * (std::sin(xmp) - sinmo);
        templ = templ + t3cof * tcube + tfour * (t4cof + tsince * t5cof);
    }
    const double a = aodp * tempa * tempa;
    const double e = e0 - tempe;
    // Must come before the square root of 1 - e * e and the power of a. A slightly negative e is
    // let through, as drag can carry a nearly circular orbit just past zero.
    if (e >= 1.0 || e < -0.001 || a < 0.95) return 0;  // decayed
    const double xl = xmp + omega + xnode + xnodp * templ;
    const double beta = std::sqrt(1.0 - e * e);
    const double xn = KE / std::pow(a, 1.5);

    // Long-period periodics.
    const double axn = e * std::cos(omega);
    double temp = 1.0 / (a * beta * beta);
    const double xll = temp * xlcof * axn;
    const double aynl = temp * aycof;
    const double xlt = xl + xll;
    const double ayn = e * std::sin(omega) + aynl;

    // Kepler's equation for E + omega.
    const double capu = std::fmod(xlt - xnode, TWO_PI);
    double epw = capu;
    for (int i = 0; i < KEPLER_ITERATIONS; i++) {
        const double s = std::sin(epw), c = std::cos(epw);
        // Newton's step for the combined angle. The new value is stored before the test, so the
        // last step counts as well; after ten rounds the current value is used without an error.
        const double next = (capu - ayn * c + axn * s - epw) / (1.0 - axn * c - ayn * s) + epw;
        const double change = std::fabs(next - epw);
        epw = next;
        if (change <= KEPLER_TOLERANCE) break;
    }
    const double sinepw = std::sin(epw), cosepw = std::cos(epw);

    // Short-period preliminaries.
    const double ecose = axn * cosepw + ayn * sinepw;
    const double esine = axn * sinepw - ayn * cosepw;
    const double elsq = axn * axn + ayn * ayn;
    // From here `temp` is 1 minus the squared eccentricity, no longer the long-period factor.
    temp = 1.0 - elsq;
    const double pl = a * temp;
    // a is at least 0.95 here, so a negative value means an eccentricity above 1 after the
    // long-period terms. The square roots of pl and temp below depend on this return.
    if (pl < 0.0) return 0;  // decayed
    const double r = a * (1.0 - ecose);
    const double rinv = 1.0 / r;
    const double rdot = KE * std::sqrt(a) * esine * rinv;
    const double rfdot = KE * std::sqrt(pl) * rinv;
    const double betal = std::sqrt(temp);
    const double ar = a * rinv;
    const double t3 = 1.0 / (1.0 + betal);
    const double cosu = ar * (cosepw - axn + ayn * esine * t3);
    const double sinu = ar * (sinepw - ayn - axn * esine * t3);
    // atan2 keeps the quadrant; the double-angle values below come from sinu and cosu directly.
    const double u = std::atan2(sinu, cosu);
    const double sin2u = 2.0 * sinu * cosu;
    const double cos2u = 2.0 * cosu * cosu - 1.0;

    // Short-period periodics.
    const double pinv = 1.0 / pl;
    const double k1 = CK2 * pinv;
    const double k2p = k1 * pinv;
    // The flattening's twice-per-orbit ripple is applied to radius, argument of latitude, node and
    // inclination, and then to the two velocity components.
    const double rk = r * (1.0 - 1.5 * k2p * betal * x3thm1) + 0.5 * k1 * x1mth2 * cos2u;
    const double uk = u - 0.25 * k2p * x7thm1 * sin2u;
    const double xnodek = xnode + 1.5 * k2p * cosio * sin2u;
    const double xinck = i0 + 1.5 * k2p * cosio * sinio * cos2u;
    const double rdotk = rdot - xn * k1 * x1mth2 * sin2u;
    const double rfdotk = rfdot + xn * k1 * (x1mth2 * cos2u + 1.5 * x3thm1);

    // Orientation vectors.
    const double sinuk = std::sin(uk), cosuk = std::cos(uk);
    const double sinik = std::sin(xinck), cosik = std::cos(xinck);
    const double sinnok = std::sin(xnodek), cosnok = std::cos(xnodek);
    const double xmx = -sinnok * cosik, xmy = cosnok * cosik;
    // (ux, uy, uz) is the unit vector towards the satellite, (vx, vy, vz) the one at right angles
    // to it in the orbit plane, in the direction of motion.
    const double ux = xmx * sinuk + cosnok * cosuk;
    const double uy = xmy * sinuk + sinnok * cosuk;
    const double uz = sinik * sinuk;
    const double vx = xmx * cosuk - cosnok * sinuk;
    const double vy = xmy * cosuk - sinnok * sinuk;
    const double vz = sinik * cosuk;

    const double to_m = EARTH_RADIUS_KM * 1000.0;
    // Model velocities are in earth radii per minute; 1440 / 86400 is 1/60, so one unit is about
    // 106,302 m/s.
    const double to_mps = EARTH_RADIUS_KM * 1440.0 / 86400.0 * 1000.0;
    rs[0] = rk * ux * to_m;
    rs[1] = rk * uy * to_m;
    rs[2] = rk * uz * to_m;
    rs[3] = (rdotk * ux + rfdotk * vx) * to_mps;
    rs[4] = (rdotk * uy + rfdotk * vy) * to_mps;
    rs[5] = (rdotk * uz + rfdotk * vz) * to_mps;
    return 1;
}

int tle_sat_position(gnsstime_t time, const char* name, const char* satno, const char* desig,
                     const tleset_t* tle, const erptable_t* erp, double* rs) {
    // A null key counts as an empty one, so the tests below and the trace can read all three.
    name = name ? name : "";
    satno = satno ? satno : "";
    desig = desig ? desig : "";
    const tlerec_t* rec = nullptr;
    if (tle && tle->data) {
        // The name goes first; number and designator are tried when it is empty or not found.
        if (*name) rec = find_by_name(tle, name);
        if (!rec && (*satno || *desig)) rec = find_by_number(tle, satno, desig);
    }
    if (!rec) {
        trace_log(4, "no tle data: name=%s satno=%s desig=%s\n", name, satno, desig);
        return 0;
    }
    // Epochs are UTC, so the GPS time has to lose its leap seconds first: 16 s in October 2014, in
    // which a GPS satellite moves some 60 km along its orbit.
    const gnsstime_t utc = gnsstime_gps_to_utc(time);
    const double tsince = gnsstime_diff(utc, rec->epoch) / 60.0;
    double teme[6];
    if (!sgp4_propagate(tsince, rec, teme)) {
        trace_log(2, "tle propagation error: satno=%s tsince=%.1f min (orbit decayed)\n", rec->satno,
                  tsince);
        return 0;
    }

    // Zeros stand for no polar motion and UT1 equal to UTC, which is what a call without a table
    // gets.
    double erpv[4] = {0.0, 0.0, 0.0, 0.0};
    if (erp) geterp(erp, time, erpv);
    const double xp = erpv[0], yp = erpv[1];
    const double g = greenwich_sidereal(utc, erpv[2]);
    const double cg = std::cos(g), sg = std::sin(g);

    // Sidereal rotation, then the earth's rotation in the velocity.
    double p[3], v[3];
    p[0] = cg * teme[0] + sg * teme[1];
    p[1] = -sg * teme[0] + cg * teme[1];
    p[2] = teme[2];
    // The velocity relative to the turning earth needs the position already rotated, so p is
    // filled first. At 26,560 km in the equator plane the term is about 1.9 km/s.
    v[0] = cg * teme[3] + sg * teme[4] + OMEGA_EARTH * p[1];
    v[1] = -sg * teme[3] + cg * teme[4] - OMEGA_EARTH * p[0];
    v[2] = teme[5];

    // Polar motion W = A B.
    const double cx = std::cos(xp), sx = std::sin(xp), cy = std::cos(yp), sy = std::sin(yp);
    // For small angles this reduces to x + xp z, y - yp z and z - xp x + yp y.
    const double W[3][3] = {{cx, 0.0, sx},
                            {sy * sx, cy, -sy * cx},
                            {-cy * sx, sy, cy * cx}};
    for (int i = 0; i < 3; i++) {
        // Position and velocity get the same matrix, the pole being treated as fixed. rs is first
        // written here, so a failed call leaves it as it was.
        rs[i] = W[i][0] * p[0] + W[i][1] * p[1] + W[i][2] * p[2];
        rs[i + 3] = W[i][0] * v[0] + W[i][1] * v[1] + W[i][2] * v[2];
    }
    return 1;
}
