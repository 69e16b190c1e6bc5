// Engine time: calendar, week forms of GPS/Galileo/BeiDou, UTC through the
// leap-second table, GLONASS time, text forms, windows and the clock.
#pragma once

#include <cstdint>

struct gnsstime_t {
    int64_t time;     // whole seconds since 1970-01-01 00:00:00 of the value's scale
    double fraction;  // fraction of a second, kept in [0, 1)
};

struct calendar_t {
    double year, month, day, hour, minute, second;  // second may carry a fraction
};

constexpr double EPOCH_TOLERANCE = 0.025;  // two epochs closer than this are one epoch

gnsstime_t gnsstime_from_calendar(calendar_t c);
calendar_t gnsstime_to_calendar(gnsstime_t t);

gnsstime_t gnsstime_from_gpsweek(int week, double tow);
double gnsstime_to_gpsweek(gnsstime_t t, int* week);
gnsstime_t gnsstime_from_galweek(int week, double tow);
double gnsstime_to_galweek(gnsstime_t t, int* week);
gnsstime_t gnsstime_from_bdsweek(int week, double tow);
double gnsstime_to_bdsweek(gnsstime_t t, int* week);

gnsstime_t gnsstime_gps_to_utc(gnsstime_t t);
gnsstime_t gnsstime_utc_to_gps(gnsstime_t t);
gnsstime_t gnsstime_gps_to_bds(gnsstime_t t);
gnsstime_t gnsstime_bds_to_gps(gnsstime_t t);
gnsstime_t gnsstime_gps_to_glo(gnsstime_t t);
gnsstime_t gnsstime_glo_to_gps(gnsstime_t t);
int resolve_gps_week(int week);

gnsstime_t gnsstime_add(gnsstime_t t, double seconds);
// t1 - t2 in seconds. Inline: asked for every satellite and record of
// every epoch.
inline double gnsstime_diff(gnsstime_t t1, gnsstime_t t2) {
    return static_cast<double>(t1.time - t2.time) + (t1.fraction - t2.fraction);
}
gnsstime_t gnsstime_round(gnsstime_t t, int decimals);
double gnsstime_day_of_year(gnsstime_t t);
double gnsstime_day_start(gnsstime_t t, gnsstime_t* day_start);
int time_in_window(gnsstime_t t, gnsstime_t start, gnsstime_t end, double interval);

gnsstime_t gnsstime_now();
void gnsstime_set_now(gnsstime_t t);
uint32_t tick_ms();
// Test hooks of the millisecond tick, in the manner of gnsstime_set_now for
// the clock: tick_ms_shift moves every later tick by `ms` (either way), and
// tick_ms_hold(true) stops the tick where it stands until tick_ms_hold(false),
// so that tests of rates, activity and replay step through time exactly
// without sleeping. Programs never call them.
void tick_ms_shift(int64_t ms);
void tick_ms_hold(bool hold);
void sleep_ms(int milliseconds);

void gnsstime_format(gnsstime_t t, char* text, int decimals);  // text: at least 33 chars
char* gnsstime_text(gnsstime_t t, char* buffer, int decimals);
int gnsstime_parse(const char* text, int start, int width, gnsstime_t* t);
int gnsstime_parse_ymd(const char* text, int start, int width, gnsstime_t* t);
double text_field_to_num(const char* text, int start, int width);
double year_4digit(double year);

int read_leap_file(const char* path);
