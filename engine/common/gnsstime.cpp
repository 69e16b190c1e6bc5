// Engine time: calendar and week forms, leap seconds, text forms, windows
// and the clock.
#include "common/gnsstime.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "common/bits.h"
#include "common/fixed_text.h"
#include "common/paths.h"

namespace {

constexpr int64_t SECONDS_PER_DAY = 86400;
constexpr int64_t SECONDS_PER_WEEK = 604800;
constexpr double BDS_MINUS_GPS = -14.0;
constexpr double GLO_MINUS_UTC = 10800.0;
constexpr int LEAP_ROWS = 65;  // 64 usable rows and a terminating zero row
constexpr int TEXT_COPY_MAX = 255;
constexpr size_t TIME_FORMAT_SIZE = 33;  // bytes of a gnsstime_format text

// Leap-second table, newest first: {year, month, day, hour, minute, second,
// UTC - GPS in seconds}. A row whose year is not above 0 ends the table.
struct leap_table_t {
    double rows[LEAP_ROWS][7];
};

constexpr leap_table_t BUILTIN_LEAPS = {{
    {2017, 1, 1, 0, 0, 0, -18}, {2015, 7, 1, 0, 0, 0, -17}, {2012, 7, 1, 0, 0, 0, -16},
    {2009, 1, 1, 0, 0, 0, -15}, {2006, 1, 1, 0, 0, 0, -14}, {1999, 1, 1, 0, 0, 0, -13},
    {1997, 7, 1, 0, 0, 0, -12}, {1996, 1, 1, 0, 0, 0, -11}, {1994, 7, 1, 0, 0, 0, -10},
    {1993, 7, 1, 0, 0, 0, -9},  {1992, 7, 1, 0, 0, 0, -8},  {1991, 1, 1, 0, 0, 0, -7},
    {1990, 1, 1, 0, 0, 0, -6},  {1988, 1, 1, 0, 0, 0, -5},  {1985, 7, 1, 0, 0, 0, -4},
    {1983, 7, 1, 0, 0, 0, -3},  {1982, 7, 1, 0, 0, 0, -2},  {1981, 7, 1, 0, 0, 0, -1},
}};

// The table is read by conversions on any thread and replaced whole by
// read_leap_file; readers share the lock.
std::shared_mutex leap_lock;
leap_table_t leap_seconds = BUILTIN_LEAPS;

std::atomic<double> clock_offset{0.0};

const calendar_t GPS_EPOCH = {1980, 1, 6, 0, 0, 0};
const calendar_t GAL_EPOCH = {1999, 8, 22, 0, 0, 0};
const calendar_t BDS_EPOCH = {2006, 1, 1, 0, 0, 0};

int64_t floor_div(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

gnsstime_t from_week(const calendar_t& epoch, int week, double tow) {
    gnsstime_t t = gnsstime_from_calendar(epoch);
    if (!(tow >= -1e9 && tow <= 1e9)) tow = 0.0;  // also catches NaN
    const double whole = std::trunc(tow);
    t.time += SECONDS_PER_WEEK * week + static_cast<int64_t>(whole);
    t.fraction = tow - whole;
    if (t.fraction < 0.0) {  // keep the fraction in [0, 1) for negative times of week
        t.fraction += 1.0;
        t.time -= 1;
    }
    return t;
}

double to_week(const calendar_t& epoch, gnsstime_t t, int* week) {
    const gnsstime_t e = gnsstime_from_calendar(epoch);
    const int64_t d = t.time - e.time;
    const int64_t w = d / SECONDS_PER_WEEK;  // toward zero
    if (week) *week = static_cast<int>(w);
    return static_cast<double>(d - w * SECONDS_PER_WEEK) + t.fraction;
}

gnsstime_t leap_row_time(const double* row) {
    calendar_t c = {row[0], row[1], row[2], row[3], row[4], row[5]};
    return gnsstime_from_calendar(c);
}

// Copies text[start .. start+width) into buf (at most TEXT_COPY_MAX bytes).
// Returns false when start lies outside the text.
bool copy_field(const char* text, int start, int width, char* buf) {
    if (!text || start < 0 || start > TEXT_COPY_MAX) return false;
    const size_t len = std::strlen(text);
    if (static_cast<size_t>(start) > len) return false;
    size_t n = width > 0 ? static_cast<size_t>(width) : 0;
    n = std::min<size_t>(n, TEXT_COPY_MAX);
    n = std::min(n, len - start);
    std::memcpy(buf, text + start, n);
    buf[n] = '\0';
    return true;
}

int parse_six(const char* text, int start, int width, const char* format, gnsstime_t* t) {
    char buf[TEXT_COPY_MAX + 1];
    if (!t || !copy_field(text, start, width, buf)) return -1;
    double v[6];
    if (std::sscanf(buf, format, v, v + 1, v + 2, v + 3, v + 4, v + 5) < 6) return -1;
    if (v[0] < 100.0) v[0] += v[0] < 80.0 ? 2000.0 : 1900.0;
    calendar_t c = {v[0], v[1], v[2], v[3], v[4], v[5]};
    *t = gnsstime_from_calendar(c);
    return 0;
}

// Reads one line of at most TEXT_COPY_MAX characters; the rest of a longer
// line is skipped so that it never reads as a line of its own.
bool read_line(FILE* fp, char* buf) {
    if (!std::fgets(buf, TEXT_COPY_MAX + 1, fp)) return false;
    if (!std::strchr(buf, '\n')) {
        int ch;
        while ((ch = std::fgetc(fp)) != EOF && ch != '\n') {
        }
    }
    return true;
}

}  // namespace

gnsstime_t gnsstime_from_calendar(calendar_t c) {
    static const int month_start[] = {1, 32, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335};
    gnsstime_t t = {0, 0.0};
    if (!(c.year >= 1970 && c.year < 2100) || !(c.month >= 1 && c.month < 13)) return t;
    // Day, hour and minute are truncated but not validated; values far out of
    // any calendar meaning give the unset time instead of overflowing.
    if (!(std::fabs(c.day) < 1e6 && std::fabs(c.hour) < 1e8 && std::fabs(c.minute) < 1e9 &&
          std::fabs(c.second) < 1e12))
        return t;
    const int y = static_cast<int>(c.year);
    const int m = static_cast<int>(c.month);
    int64_t days = 365LL * (y - 1970) + (y - 1969) / 4 + month_start[m - 1] +
                   static_cast<int64_t>(c.day) - 2;
    if (y % 4 == 0 && m >= 3) days++;
    const double sec = std::floor(c.second);
    t.time = days * SECONDS_PER_DAY + static_cast<int64_t>(c.hour) * 3600 +
             static_cast<int64_t>(c.minute) * 60 + static_cast<int64_t>(sec);
    t.fraction = c.second - sec;
    return t;
}

calendar_t gnsstime_to_calendar(gnsstime_t t) {
    static const int mday[48] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31,
                                 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31,
                                 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31,
                                 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Floor division keeps times before 1970 on the same four-year cycle.
    const int64_t days = floor_div(t.time, SECONDS_PER_DAY);
    const int64_t sec = t.time - days * SECONDS_PER_DAY;
    const int64_t cycles = floor_div(days, 1461);
    int64_t day = days - cycles * 1461;
    int mon = 0;
    for (; mon < 48; mon++) {
        if (day < mday[mon]) break;
        day -= mday[mon];
    }
    calendar_t c;
    c.year = static_cast<double>(1970 + 4 * cycles + mon / 12);
    c.month = static_cast<double>(mon % 12 + 1);
    c.day = static_cast<double>(day + 1);
    c.hour = static_cast<double>(sec / 3600);
    c.minute = static_cast<double>(sec % 3600 / 60);
    c.second = static_cast<double>(sec % 60) + t.fraction;
    return c;
}

gnsstime_t gnsstime_from_gpsweek(int week, double tow) { return from_week(GPS_EPOCH, week, tow); }
double gnsstime_to_gpsweek(gnsstime_t t, int* week) { return to_week(GPS_EPOCH, t, week); }
gnsstime_t gnsstime_from_galweek(int week, double tow) { return from_week(GAL_EPOCH, week, tow); }
double gnsstime_to_galweek(gnsstime_t t, int* week) { return to_week(GAL_EPOCH, t, week); }
gnsstime_t gnsstime_from_bdsweek(int week, double tow) { return from_week(BDS_EPOCH, week, tow); }
double gnsstime_to_bdsweek(gnsstime_t t, int* week) { return to_week(BDS_EPOCH, t, week); }

gnsstime_t gnsstime_gps_to_utc(gnsstime_t t) {
    std::shared_lock<std::shared_mutex> lock(leap_lock);
    for (const auto& row : leap_seconds.rows) {
        if (row[0] <= 0) break;
        const gnsstime_t u = gnsstime_add(t, row[6]);
        if (gnsstime_diff(u, leap_row_time(row)) >= 0.0) return u;
    }
    return t;
}

gnsstime_t gnsstime_utc_to_gps(gnsstime_t t) {
    std::shared_lock<std::shared_mutex> lock(leap_lock);
    for (const auto& row : leap_seconds.rows) {
        if (row[0] <= 0) break;
        if (gnsstime_diff(t, leap_row_time(row)) >= 0.0) return gnsstime_add(t, -row[6]);
    }
    return t;
}

gnsstime_t gnsstime_gps_to_bds(gnsstime_t t) { return gnsstime_add(t, BDS_MINUS_GPS); }
gnsstime_t gnsstime_bds_to_gps(gnsstime_t t) { return gnsstime_add(t, -BDS_MINUS_GPS); }

gnsstime_t gnsstime_gps_to_glo(gnsstime_t t) {
    return gnsstime_add(gnsstime_gps_to_utc(t), GLO_MINUS_UTC);
}

// GLONASS time tags in RINEX files are stated in UTC, so no three-hour shift
// applies here; this is deliberately not the inverse of gnsstime_gps_to_glo.
gnsstime_t gnsstime_glo_to_gps(gnsstime_t t) { return gnsstime_utc_to_gps(t); }

int resolve_gps_week(int week) {
    int w = 0;
    gnsstime_to_gpsweek(gnsstime_utc_to_gps(gnsstime_now()), &w);
    if (w < 1560) w = 1560;
    return week + (w - week + 512) / 1024 * 1024;
}

gnsstime_t gnsstime_add(gnsstime_t t, double seconds) {
    const double s = t.fraction + seconds;
    const double w = std::floor(s);
    if (!(std::fabs(w) < 9e18)) return t;  // not finite or beyond the 64-bit axis
    t.time += static_cast<int64_t>(w);
    t.fraction = s - w;
    if (t.fraction >= 1.0) {  // rounding of a tiny negative sum
        t.time += 1;
        t.fraction -= 1.0;
    }
    return t;
}

gnsstime_t gnsstime_round(gnsstime_t t, int decimals) {
    const double scale = std::pow(10.0, decimals);
    const double q = std::round(t.fraction * scale) / scale;
    if (q >= 1.0) {
        t.time += 1;
        t.fraction = 0.0;
    }
    return t;
}

double gnsstime_day_of_year(gnsstime_t t) {
    // The mapping functions ask for every satellite of an epoch: the last
    // time's answer is kept per thread (the key compared bit for bit).
    thread_local gnsstime_t last = {0, 0.0};
    thread_local double last_doy = 0.0;
    thread_local bool valid = false;
    if (valid && last.time == t.time && same_bits(last.fraction, t.fraction))
        return last_doy;
    calendar_t c = gnsstime_to_calendar(t);
    c.month = c.day = 1.0;
    c.hour = c.minute = c.second = 0.0;
    const double doy = gnsstime_diff(t, gnsstime_from_calendar(c)) / 86400.0 + 1.0;
    last = t;
    last_doy = doy;
    valid = true;
    return doy;
}

double gnsstime_day_start(gnsstime_t t, gnsstime_t* day_start) {
    calendar_t c = gnsstime_to_calendar(t);
    const double sec = c.hour * 3600.0 + c.minute * 60.0 + c.second;
    c.hour = c.minute = c.second = 0.0;
    if (day_start) *day_start = gnsstime_from_calendar(c);
    return sec;
}

int time_in_window(gnsstime_t t, gnsstime_t start, gnsstime_t end, double interval) {
    if (interval > 0.0 &&
        std::fmod(gnsstime_to_gpsweek(t, nullptr) + EPOCH_TOLERANCE, interval) > 2 * EPOCH_TOLERANCE)
        return 0;
    if (start.time != 0 && gnsstime_diff(t, start) < -EPOCH_TOLERANCE) return 0;
    if (end.time != 0 && gnsstime_diff(t, end) >= EPOCH_TOLERANCE) return 0;
    return 1;
}

gnsstime_t gnsstime_now() {
    // The system clock counts UTC seconds since 1970-01-01, the engine's axis;
    // like the calendar clock it is taken to the millisecond.
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    const gnsstime_t t = {static_cast<int64_t>(ts.tv_sec), (ts.tv_nsec / 1000000) * 0.001};
    return gnsstime_add(t, clock_offset.load());
}

void gnsstime_set_now(gnsstime_t t) {
    const double shift = gnsstime_diff(t, gnsstime_now());
    double old = clock_offset.load();
    while (!clock_offset.compare_exchange_weak(old, old + shift)) {
    }
}

namespace {

uint32_t system_tick() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                                 static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

std::atomic<uint32_t> tick_offset{0};  // added modulo 2^32, like every tick difference
std::atomic<bool> tick_held{false};
std::atomic<uint32_t> tick_held_at{0};

}  // namespace

uint32_t tick_ms() {
    const uint32_t base = tick_held.load() ? tick_held_at.load() : system_tick();
    return base + tick_offset.load();
}

void tick_ms_shift(int64_t ms) { tick_offset.fetch_add(static_cast<uint32_t>(ms)); }

void tick_ms_hold(bool hold) {
    if (hold == tick_held.load()) return;
    if (hold) {
        tick_held_at.store(system_tick());
        tick_held.store(true);
    } else {
        // Resume from the held value: the time spent held does not count.
        tick_offset.fetch_add(tick_held_at.load() - system_tick());
        tick_held.store(false);
    }
}

void sleep_ms(int milliseconds) {
    const long ms = milliseconds <= 4 ? 1 : milliseconds;
    timespec req{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&req, &req) != 0 && errno == EINTR) {
    }
}

void gnsstime_format(gnsstime_t t, char* text, int decimals) {
    if (!text) return;
    const int n = std::clamp(decimals, 0, 12);
    if (1.0 - t.fraction < 0.5 / std::pow(10.0, n)) {
        t.time += 1;
        t.fraction = 0.0;
    }
    const calendar_t c = gnsstime_to_calendar(t);
    // 33 bytes is the documented buffer size; never write past it. The
    // fields are put together as the format below writes them (the solution
    // writers take a time text every line); anything longer than usual goes
    // through the format itself.
    char buf[TIME_FORMAT_SIZE];
    const double field[6] = {c.year, c.month, c.day, c.hour, c.minute, c.second};
    const int width[6] = {4, 2, 2, 2, 2, n == 0 ? 2 : n + 3};
    const char after[6] = {'/', '/', ' ', ':', ':', '\0'};
    size_t len = 0;
    for (int i = 0; i < 6; i++) {
        const int m = format_fixed(buf + len, sizeof buf - len - 1, field[i], width[i], i == 5 ? n : 0,
                                   true);
        if (m < 0) {
            len = sizeof buf;
            break;
        }
        len += static_cast<size_t>(m);
        if (after[i]) buf[len++] = after[i];
    }
    if (len < sizeof buf) {
        buf[len] = '\0';
        std::memcpy(text, buf, len + 1);
        return;
    }
    std::snprintf(text, TIME_FORMAT_SIZE, "%04.0f/%02.0f/%02.0f %02.0f:%02.0f:%0*.*f", c.year,
                  c.month, c.day, c.hour, c.minute, n == 0 ? 2 : n + 3, n, c.second);
}

char* gnsstime_text(gnsstime_t t, char* buffer, int decimals) {
    gnsstime_format(t, buffer, decimals);
    return buffer;
}

int gnsstime_parse(const char* text, int start, int width, gnsstime_t* t) {
    return parse_six(text, start, width, "%lf %lf %lf %lf %lf %lf", t);
}

int gnsstime_parse_ymd(const char* text, int start, int width, gnsstime_t* t) {
    return parse_six(text, start, width, "%lf/%lf/%lf %lf:%lf:%lf", t);
}

double text_field_to_num(const char* text, int start, int width) {
    if (!text || start < 0 || width > TEXT_COPY_MAX) return 0.0;
    if (static_cast<size_t>(start) > std::strlen(text)) return 0.0;
    char buf[TEXT_COPY_MAX + 1];
    if (!copy_field(text, start, width, buf)) return 0.0;
    for (char* p = buf; *p; p++) {
        if (*p == 'D' || *p == 'd') *p = 'E';
    }
    double value;
    return std::sscanf(buf, "%lf", &value) == 1 ? value : 0.0;
}

double year_4digit(double year) {
    if (year < 80.0) return year + 2000.0;
    if (year < 100.0) return year + 1900.0;
    return year;
}

int read_leap_file(const char* path) {
    static const char* const months[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                         "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    if (!path) return 0;
    FILE* fp = fopen_input(path);
    if (!fp) return 0;

    leap_table_t table{};
    int n = 0;
    char line[TEXT_COPY_MAX + 1];

    // Row form: "year month day hour minute second leap", newest first.
    while (n < LEAP_ROWS - 1 && read_line(fp, line)) {
        if (char* hash = std::strchr(line, '#')) *hash = '\0';
        int v[7];
        if (std::sscanf(line, "%d %d %d %d %d %d %d", v, v + 1, v + 2, v + 3, v + 4, v + 5,
                        v + 6) < 7)
            continue;
        for (int j = 0; j < 7; j++) table.rows[n][j] = v[j];
        n++;
    }

    // TAI-UTC history form, oldest first: stored reversed.
    if (n == 0) {
        std::rewind(fp);
        double hist[LEAP_ROWS - 1][7];
        while (n < LEAP_ROWS - 1 && read_line(fp, line)) {
            int year, day;
            char month[32];
            double jd, tai_utc;
            if (std::sscanf(line, "%d %31s %d =JD %lf TAI-UTC= %lf", &year, month, &day, &jd,
                            &tai_utc) < 5)
                continue;
            if (year < 1980) continue;
            int mon = 0;
            while (mon < 12 && std::strcmp(month, months[mon]) != 0) mon++;
            if (mon == 12) continue;
            const double row[7] = {static_cast<double>(year), static_cast<double>(mon + 1),
                                   static_cast<double>(day), 0, 0, 0,
                                   static_cast<double>(static_cast<int>(19.0 - tai_utc))};
            std::memcpy(hist[n], row, sizeof row);
            n++;
        }
        for (int i = 0; i < n; i++) std::memcpy(table.rows[i], hist[n - 1 - i], sizeof hist[0]);
    }
    std::fclose(fp);
    if (n == 0) return 0;

    std::unique_lock<std::shared_mutex> lock(leap_lock);
    leap_seconds = table;  // rows after the last are zero
    return 1;
}
