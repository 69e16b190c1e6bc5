// Site data files: ERP reading and interpolation, BLQ ocean-loading blocks,
// reference positions.
#include "geo/station.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "common/file_helpers.h"
#include "common/paths.h"
#include "common/trace.h"
#include "geo/constants.h"

namespace {

constexpr int LINE_SIZE = 256;          // a line holds at most 255 characters
constexpr int ERP_FIRST_CAPACITY = 128;
constexpr int ERP_COLUMNS = 14;         // numbers scanned from an ERP line
constexpr int REFPOS_MAX_ENTRIES = 2048;

// Reads one line into buf (LINE_SIZE): the first 255 characters are kept and
// the rest of a longer line is passed over, so a long line never comes back
// as several short ones. false at the end of the file.
bool read_line(FILE* fp, char* buf) {
    if (!std::fgets(buf, LINE_SIZE, fp)) return false;
    const size_t len = std::strlen(buf);
    // A missing newline means the line was longer than the buffer, or is the last line of a file
    // that does not end in one. For a line of 300 characters fgets keeps 255 and this loop
    // consumes the other 45 and the newline, so the next call starts on a fresh line.
    if (len > 0 && buf[len - 1] != '\n') {
        int c;
        while ((c = std::fgetc(fp)) != EOF && c != '\n') {
        }
    }
    return true;
}

// First blank-separated word of text, upper-cased; empty when there is none.
std::string first_word_upper(const char* text) {
    const char* p = text;
    while (*p && std::isspace(static_cast<unsigned char>(*p))) p++;
    std::string word;
    for (; *p && !std::isspace(static_cast<unsigned char>(*p)); p++)
        word += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    return word;
}

bool blank_line(const char* text) {
    for (const char* p = text; *p; p++)
        if (!std::isspace(static_cast<unsigned char>(*p))) return false;
    return true;
}

// UTC modified Julian date of a GPS time.
double gps_to_mjd(gnsstime_t time) {
    // Noon of 2000-01-01 is MJD 51544.5, so counting from it needs no calendar arithmetic:
    // 2000-01-02 00:00 UTC is 43200 s later and gives 0.5 + 51544.5 = 51545.0. The step to UTC
    // comes first because the ERP records are dated in UTC.
    const calendar_t noon2000 = {2000, 1, 1, 12, 0, 0};
    const gnsstime_t utc = gnsstime_gps_to_utc(time);
    return gnsstime_diff(utc, gnsstime_from_calendar(noon2000)) / 86400.0 + 51544.5;
}

struct RefPosition {
    double lat_deg, lon_deg, height;
    std::string name;
};

// Entries of the last reference-position file read.
std::mutex refpos_lock;
// Read and written under refpos_lock. The entries outlive the call that read them and are dropped
// when readpos next opens a file.
std::vector<RefPosition> refpos_store;

}  // namespace

// Records are added behind those the table already holds, so several files can be read in turn.
// geterp searches by bisection and needs ascending dates, so the files have to be read in date
// order.
int readerp(const char* file, erptable_t* erp) {
    trace_log(3, "readerp: file=%s\n", file);
    if (!erp) return 0;
    const PlainFileCopy plain(file);
    FILE* fp = plain.ok() ? fopen_input(plain.path()) : nullptr;
    if (!fp) {
        trace_log(2, "erp file open error: file=%s\n", file);
        return 0;
    }
    // Columns missing from a shorter line keep the values of the last
    // accepted line that had them.
    double v[ERP_COLUMNS] = {};
    char buf[LINE_SIZE];
    while (read_line(fp, buf)) {
        double s[ERP_COLUMNS];
        const int n = std::sscanf(buf, "%lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf",
                                  s, s + 1, s + 2, s + 3, s + 4, s + 5, s + 6, s + 7, s + 8, s + 9,
                                  s + 10, s + 11, s + 12, s + 13);
        // sscanf stops at the first text that is not a number, so n counts the leading numbers;
        // header lines give 0 and blank lines a negative value.
        if (n < 5) continue;
        // The %lf conversion also accepts words such as "nan" and "inf". Just the first n elements
        // of s are set, so the loops must not run past n.
        bool finite = true;
        for (int i = 0; i < n; i++) finite = finite && std::isfinite(s[i]);
        if (!finite) {
            trace_log(2, "readerp: value not a number: %s", buf);
            continue;
        }
        // Done after the check, so a rejected line leaves no trace in the carried values. A line
        // of 5 numbers replaces v[0] to v[4] and keeps the pole rates in v[12] and v[13] of an
        // earlier longer line, or 0 if there was none.
        for (int i = 0; i < n; i++) v[i] = s[i];

        if (erp->n >= erp->nmax) {
            const int nmax = erp->nmax <= 0 ? ERP_FIRST_CAPACITY : erp->nmax * 2;
            auto* grown = static_cast<erpentry_t*>(
                std::realloc(erp->data, sizeof(erpentry_t) * static_cast<size_t>(nmax)));
            // A failed realloc leaves the old block allocated, so it is released here and the
            // counters are reset to match the null pointer.
            if (!grown) {
                std::free(erp->data);
                erp->data = nullptr;
                erp->n = erp->nmax = 0;
                std::fclose(fp);
                trace_log(1, "readerp: memory allocation error\n");
                return 0;
            }
            erp->data = grown;
            erp->nmax = nmax;
        }
        erpentry_t& e = erp->data[erp->n++];
        e.mjd = v[0];
        // Pole values are in units of 1e-6 arc seconds, UT1-UTC and length of day in units of 1e-7
        // s: a column value of 150000 is a pole coordinate of 0.15 arc seconds, and -1234567 is
        // -0.1234567 s.
        e.xp = v[1] * 1e-6 * ARC_SECOND;
        e.yp = v[2] * 1e-6 * ARC_SECOND;
        e.ut1_utc = v[3] * 1e-7;
        e.lod = v[4] * 1e-7;
        e.xpr = v[12] * 1e-6 * ARC_SECOND;
        e.ypr = v[13] * 1e-6 * ARC_SECOND;
    }
    std::fclose(fp);
    return 1;
}

int geterp(const erptable_t* erp, gnsstime_t time, double* erpv) {
    trace_log(4, "geterp:\n");
    if (!erp || erp->n <= 0 || !erp->data) return 0;

    const double mjd = gps_to_mjd(time);
    const erpentry_t* d = erp->data;
    const int n = erp->n;

    // Times at or beyond either end use the nearest record alone. A table of one record is handled
    // here too, so the bisection below has at least two.
    const erpentry_t* edge = nullptr;
    if (mjd <= d[0].mjd) edge = &d[0];
    else if (mjd >= d[n - 1].mjd) edge = &d[n - 1];
    if (edge) {
        const double day = mjd - edge->mjd;
        erpv[0] = edge->xp + edge->xpr * day;
        erpv[1] = edge->yp + edge->ypr * day;
        // Length of day is the excess over 86400 s, by which UT1 falls behind each day, hence the
        // minus sign.
        erpv[2] = edge->ut1_utc - edge->lod * day;
        erpv[3] = edge->lod;
        return 1;
    }
    // Bisection keeps d[j].mjd <= mjd < d[k].mjd and stops when k is j + 1, the two records around
    // the time.
    int j = 0, k = n - 1;
    while (j < k - 1) {
        const int i = (j + k) / 2;
        if (mjd < d[i].mjd) k = i;
        else j = i;
    }
    const double span = d[j + 1].mjd - d[j].mjd;
    // The weight of the later record: for MJD 100.25 between records at 100 and 101, a is 0.25 and
    // the result is 0.75 of the earlier value plus 0.25 of the later.
    const double a = span == 0.0 ? 0.5 : (mjd - d[j].mjd) / span;
    erpv[0] = (1.0 - a) * d[j].xp + a * d[j + 1].xp;
    erpv[1] = (1.0 - a) * d[j].yp + a * d[j + 1].yp;
    erpv[2] = (1.0 - a) * d[j].ut1_utc + a * d[j + 1].ut1_utc;
    erpv[3] = (1.0 - a) * d[j].lod + a * d[j + 1].lod;
    return 1;
}

int read_blq_record(FILE* fp, double* odisp) {
    double v[BLQ_PARAMS];
    char buf[LINE_SIZE];
    int row = 0;
    for (;;) {
        // Remembered before each line, so that a line which is not a data row can be handed back
        // by seeking to its start.
        const long start = std::ftell(fp);
        if (!read_line(fp, buf)) return 0;
        if (std::strncmp(buf, "$$", 2) == 0 || blank_line(buf)) continue;

        double c[11];
        const int n = std::sscanf(buf, "%lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf", c, c + 1,
                                  c + 2, c + 3, c + 4, c + 5, c + 6, c + 7, c + 8, c + 9, c + 10);
        bool ok = n == 11;
        for (int j = 0; ok && j < 11; j++) ok = std::isfinite(c[j]);
        if (!ok) {
            // A broken row ends the block: going on would take the rows of the
            // next station's block for this one. The line is left for the
            // caller, which may be the next station line.
            trace_log(2, "read_blq_record: not a row of 11 numbers: %s", buf);
            if (start >= 0) std::fseek(fp, start, SEEK_SET);
            return 0;
        }
        // File rows become columns of the result: the fourth number (j = 3) of the third row (row
        // = 2) goes to v[2 + 18] = v[20]. The caller's array is written once all six rows are in.
        for (int j = 0; j < 11; j++) v[row + 6 * j] = c[j];
        if (++row == 6) {
            std::memcpy(odisp, v, sizeof(v));
            return 1;
        }
    }
}

int read_blq_station(const char* file, const char* sta, double* odisp) {
    const std::string name = first_word_upper(sta ? sta : "");

    const PlainFileCopy plain(file);
    FILE* fp = plain.ok() ? fopen_input(plain.path()) : nullptr;
    if (!fp) {
        trace_log(2, "blq file open error: file=%s\n", file);
        return 0;
    }
    char buf[LINE_SIZE];
    while (!name.empty() && read_line(fp, buf)) {
        // The station name starts after the first two columns, so shorter lines are dropped before
        // buf + 2 is used.
        if (std::strncmp(buf, "$$", 2) == 0 || std::strlen(buf) < 3) continue;
        const std::string word = first_word_upper(buf + 2);
        if (word.empty() || word != name) continue;
        // After a broken block the search goes on with the line that broke it, so a later block of
        // the same station can still be found.
        if (read_blq_record(fp, odisp)) {
            std::fclose(fp);
            return 1;
        }
    }
    std::fclose(fp);
    trace_log(2, "no otl parameters: sta=%s file=%s\n", sta ? sta : "", file);
    return 0;
}

void readpos(const char* file, const char* rcv, double* pos) {
    trace_log(3, "readpos: file=%s\n", file);
    FILE* fp = fopen_input(file);
    if (!fp) {
        std::fprintf(stderr, "reference position file open error : %s\n", file);
        return;
    }
    // Held until the function returns, because the lookup below walks the same shared list. The
    // file is opened before this, so a failed open leaves the earlier entries in place.
    std::lock_guard<std::mutex> lock(refpos_lock);
    refpos_store.clear();
    char buf[LINE_SIZE];
    while (static_cast<int>(refpos_store.size()) < REFPOS_MAX_ENTRIES && read_line(fp, buf)) {
        if (buf[0] == '#' || buf[0] == '%') continue;
        RefPosition e;
        char name[LINE_SIZE];
        // The name ends at the first blank. The width 255 leaves room for the terminator in name.
        if (std::sscanf(buf, "%lf %lf %lf %255s", &e.lat_deg, &e.lon_deg, &e.height, name) < 4)
            continue;
        e.name = name;
        refpos_store.push_back(e);
    }
    std::fclose(fp);

    pos[0] = pos[1] = pos[2] = 0.0;
    const std::string wanted = rcv ? rcv : "";
    // The first entry with the name wins when it occurs twice, and the comparison is
    // case-sensitive.
    for (const RefPosition& e : refpos_store) {
        if (e.name != wanted) continue;
        pos[0] = e.lat_deg * D2R;
        pos[1] = e.lon_deg * D2R;
        pos[2] = e.height;
        return;
    }
}
