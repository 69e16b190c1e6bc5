/*
 * Checks the engine's time type, whole seconds since 1970 plus a fraction in [0, 1), through
 * calendar and week forms, leap seconds, arithmetic, windows, clocks, text and leap-second files.
 * Expected values are mostly literal numbers, so a mistake made alike in both directions of a
 * conversion still shows. The engine clock, the tick counter and the leap table are shared by the
 * process. Tests that move them put them back: ClockGuard resets the clock, the LeapFile fixture
 * reloads the table, and the tick test undoes its own shifts.
 */
#include "common/gnsstime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

#include "test_data.h"

namespace {

// Seconds since 1970-01-01 of the calendar dates below come from python3:
//   int((datetime(y, m, d, H, M, S) - datetime(1970, 1, 1)).total_seconds())

gnsstime_t cal(double y, double mo, double d, double h = 0, double mi = 0, double s = 0) {
    // Fields left out default to midnight. An invalid date comes back as time 0, so a typo in an
    // expected date shows up as an unset time.
    return gnsstime_from_calendar(calendar_t{y, mo, d, h, mi, s});
}

std::string text(gnsstime_t t, int decimals) {
    char buf[64];
    gnsstime_format(t, buf, decimals);
    return buf;
}

// The operating-system clock as engine time (UTC), from the C++ clock.
gnsstime_t system_now() {
    using namespace std::chrono;
    // Whole milliseconds are split into seconds and a fraction, so the fraction stays below 1.
    const auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    return gnsstime_t{ms / 1000, (ms % 1000) / 1000.0};
}

// Puts the engine clock back on the operating-system clock.
struct ClockGuard {
    // Runs on every way out of the test, including a failed assertion, so no later test inherits a
    // moved clock.
    ~ClockGuard() { gnsstime_set_now(system_now()); }
};

TEST(Calendar, ToAndFromSecondsSince1970) {
    // The rows cover both sides of the end of February in a leap year and a common year, the leap
    // year 2000, and the last second of 2099, the end of the accepted calendar.
    struct Case {
        calendar_t c;
        int64_t time;
    } cases[] = {
        {{1980, 1, 6, 0, 0, 0}, 315964800},
        {{2021, 5, 3, 12, 0, 0}, 1620043200},
        {{1972, 2, 29, 0, 0, 0}, 68169600},
        {{1972, 3, 1, 0, 0, 0}, 68256000},    // one day after 1972-02-29
        {{1973, 2, 28, 0, 0, 0}, 99705600},
        {{1973, 3, 1, 0, 0, 0}, 99792000},    // one day after 1973-02-28
        {{2000, 2, 29, 0, 0, 0}, 951782400},
        {{2016, 12, 31, 23, 59, 59}, 1483228799},
        {{2099, 12, 31, 23, 59, 59}, 4102444799},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.time);
        const gnsstime_t t = gnsstime_from_calendar(k.c);
        EXPECT_EQ(t.time, k.time);
        EXPECT_EQ(t.fraction, 0.0);
        const calendar_t back = gnsstime_to_calendar(t);
        EXPECT_EQ(back.year, k.c.year);
        EXPECT_EQ(back.month, k.c.month);
        EXPECT_EQ(back.day, k.c.day);
        EXPECT_EQ(back.hour, k.c.hour);
        EXPECT_EQ(back.minute, k.c.minute);
        EXPECT_EQ(back.second, k.c.second);
    }
    // 7.25 is exact in binary, so the split into 7 and 0.25 can be compared without a tolerance.
    const gnsstime_t f = cal(2021, 5, 3, 12, 0, 7.25);
    EXPECT_EQ(f.time, 1620043207);
    EXPECT_EQ(f.fraction, 0.25);
    EXPECT_EQ(gnsstime_to_calendar(f).second, 7.25);
}

TEST(Calendar, InvalidDatesAreUnset) {
    // Accepted years are 1970 to 2099. Time 0 doubles as the unset mark, so the first second of
    // 1970 cannot be told from a rejected date.
    const calendar_t bad[] = {
        {2100, 1, 1, 0, 0, 0}, {1969, 12, 31, 0, 0, 0}, {2021, 13, 1, 0, 0, 0},
        {2021, 0, 1, 0, 0, 0}, {1970, 1, 1, 0, 0, 0},  // the epoch itself reads as unset
        {NAN, 1, 1, 0, 0, 0},  {2021, 1, NAN, 0, 0, 0},
    };
    for (const auto& c : bad) {
        const gnsstime_t t = gnsstime_from_calendar(c);
        EXPECT_EQ(t.time, 0) << c.year << "-" << c.month;
        EXPECT_EQ(t.fraction, 0.0);
    }
}

TEST(Calendar, TimesBefore1970StayOnTheCalendar) {
    // The day has to be rounded down, not towards zero: -90000 s is day -2 with 172800 - 90000 =
    // 82800 s left, which is 23:00 on December 30. The fraction still counts forward from the
    // whole second.
    const calendar_t c = gnsstime_to_calendar(gnsstime_t{-86400 - 3600, 0.5});  // 1969-12-30 23:00
    EXPECT_EQ(c.year, 1969);
    EXPECT_EQ(c.month, 12);
    EXPECT_EQ(c.day, 30);
    EXPECT_EQ(c.hour, 23);
    EXPECT_EQ(c.second, 0.5);
}

TEST(WeekForms, GpsGalileoBeiDou) {
    // 2021-05-03 12:00:00 GPST: GPS week 2156 (weeks from 1980-01-06), Galileo
    // week 1132 (from 1999-08-22), BeiDou week 800 at 14 s less (from 2006-01-01).
    const gnsstime_t t = cal(2021, 5, 3, 12);
    int week = 0;
    // May 3, 2021 is a Monday and weeks start on Sunday, so the time of week is 86400 + 43200 =
    // 129600 s.
    EXPECT_EQ(gnsstime_to_gpsweek(t, &week), 129600.0);
    EXPECT_EQ(week, 2156);
    EXPECT_EQ(gnsstime_to_galweek(t, &week), 129600.0);
    EXPECT_EQ(week, 1132);
    EXPECT_EQ(gnsstime_to_bdsweek(gnsstime_gps_to_bds(t), &week), 129586.0);
    EXPECT_EQ(week, 800);

    EXPECT_EQ(gnsstime_from_gpsweek(0, 0).time, 315964800);   // 1980-01-06
    EXPECT_EQ(gnsstime_from_galweek(0, 0).time, 935280000);   // 1999-08-22
    EXPECT_EQ(gnsstime_from_bdsweek(0, 0).time, 1136073600);  // 2006-01-01
    EXPECT_EQ(gnsstime_bds_to_gps(gnsstime_from_bdsweek(0, 0)).time, 1136073614);
    // A time of week that is out of range or not a number counts as 0, leaving the start of the
    // week.
    EXPECT_EQ(gnsstime_from_gpsweek(2156, 2e9).time, gnsstime_from_gpsweek(2156, 0).time);
    EXPECT_EQ(gnsstime_from_gpsweek(2156, -2e9).time, gnsstime_from_gpsweek(2156, 0).time);
    EXPECT_EQ(gnsstime_from_gpsweek(2156, NAN).time, gnsstime_from_gpsweek(2156, 0).time);

    // Half a second before the week's end and just under one second are the places where rounding
    // could spill into the next week or second.
    struct Case {
        int week;
        double tow;
    } round_trips[] = {{0, 0.0}, {1, 604799.5}, {800, 129586.125}, {2156, 0.999999}, {3000, 12.5}};
    using from_fn = gnsstime_t (*)(int, double);
    using to_fn = double (*)(gnsstime_t, int*);
    // The three systems differ only in their first week, so the same cases run through each pair
    // of functions.
    const std::pair<from_fn, to_fn> systems[] = {
        {gnsstime_from_gpsweek, gnsstime_to_gpsweek},
        {gnsstime_from_galweek, gnsstime_to_galweek},
        {gnsstime_from_bdsweek, gnsstime_to_bdsweek},
    };
    for (const auto& sys : systems) {
        for (const auto& c : round_trips) {
            int w = -1;
            EXPECT_NEAR(sys.second(sys.first(c.week, c.tow), &w), c.tow, 1e-9);
            EXPECT_EQ(w, c.week);
        }
    }
}

// UTC - GPS from IERS Bulletin C: 17 s from 2015-07-01, 18 s from 2017-01-01.
TEST(LeapSeconds, UtcAndGps) {
    // The pairs around a leap second matter most on the way back. 23:59:59 UTC on December 31,
    // 2016 becomes 00:00:16 GPS on January 1, 2017, and must still be converted back with 17 s,
    // not 18. The offset therefore depends on the UTC date and not on the GPS date.
    struct Case {
        gnsstime_t utc;
        double gps_minus_utc;
    } cases[] = {
        {cal(2016, 12, 31, 23, 59, 59), 17},
        {cal(2017, 1, 1, 0, 0, 0), 18},
        {cal(2021, 5, 3, 12, 0, 0), 18},
        {cal(2015, 6, 30, 23, 59, 59), 16},
        {cal(2006, 1, 1), 14},
        {cal(1981, 7, 1), 1},
        {cal(1981, 6, 30, 23, 59, 59), 0},  // before the first row: unchanged
        {cal(1980, 1, 6), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(text(c.utc, 0));
        const gnsstime_t gps = gnsstime_utc_to_gps(c.utc);
        EXPECT_EQ(gnsstime_diff(gps, c.utc), c.gps_minus_utc);
        EXPECT_EQ(gnsstime_diff(gnsstime_gps_to_utc(gps), c.utc), 0.0);
    }
    // No row of the table covers this date, so GPS to UTC changes nothing either.
    const gnsstime_t before = cal(1981, 6, 30, 12);
    EXPECT_EQ(gnsstime_gps_to_utc(before).time, before.time);
}

TEST(LeapSeconds, GlonassAndBeiDou) {
    const gnsstime_t gps = cal(2021, 5, 3, 12);
    // GLONASS time is UTC plus three hours, and UTC is 18 s behind GPS in 2021: 10800 - 18 = 10782
    // s. The two GLONASS functions are not inverses, since the way back applies no three hours.
    EXPECT_EQ(gnsstime_diff(gnsstime_gps_to_glo(gps), gps), 10800.0 - 18.0);
    // A GLONASS time tag as RINEX states it is UTC: only the leap seconds apply.
    EXPECT_EQ(gnsstime_diff(gnsstime_glo_to_gps(gps), gps), 18.0);
    // BeiDou time stays a fixed 14 s behind GPS time, whatever the leap seconds.
    EXPECT_EQ(gnsstime_diff(gnsstime_gps_to_bds(gps), gps), -14.0);
    EXPECT_EQ(gnsstime_diff(gnsstime_bds_to_gps(gps), gps), 14.0);
}

TEST(Arithmetic, AddDiffRound) {
    const gnsstime_t t = {1620043200, 0.6};
    // 0.6 + 0.7 = 1.3 carries one second and leaves 0.3; 0.6 - 0.7 = -0.1 borrows one and leaves
    // 0.9.
    gnsstime_t s = gnsstime_add(t, 0.7);
    EXPECT_EQ(s.time, t.time + 1);
    EXPECT_NEAR(s.fraction, 0.3, 1e-12);
    s = gnsstime_add(t, -0.7);
    EXPECT_EQ(s.time, t.time - 1);
    EXPECT_NEAR(s.fraction, 0.9, 1e-12);
    // Borrowing a second here gives 1 - 1e-17, which a double rounds to exactly 1.0, so the result
    // needs another carry to keep the fraction in range.
    s = gnsstime_add(gnsstime_t{100, 0.0}, -1e-17);  // fraction stays below 1
    EXPECT_GE(s.fraction, 0.0);
    EXPECT_LT(s.fraction, 1.0);
    s = gnsstime_add(t, 3.0e9);  // beyond 32 bits of seconds
    EXPECT_EQ(s.time, t.time + 3000000000LL);
    EXPECT_NEAR(gnsstime_diff(gnsstime_add(t, 86400.25), t), 86400.25, 1e-9);
    // Seconds and fractions are subtracted separately: -2 and -0.8 make -2.8.
    EXPECT_NEAR(gnsstime_diff(gnsstime_t{10, 0.1}, gnsstime_t{12, 0.9}), -2.8, 1e-12);

    // Rounding only decides whether the time moves to the next second; otherwise the fraction
    // keeps all its digits. With 3 decimals 0.9996 rounds to 1.000 and carries, while 0.9994 stays
    // 0.9994 and does not become 0.999.
    struct Case {
        double fraction;
        int decimals;
        int64_t time;
        double out;
    } rounds[] = {
        {0.9996, 3, 101, 0.0},   // carried into the next second
        {0.9994, 3, 100, 0.9994}, // unchanged, fraction kept
        {0.95, 1, 101, 0.0},
        {0.94, 1, 100, 0.94},
        {0.5, 0, 101, 0.0},      // halves away from zero
        {0.4, 0, 100, 0.4},
    };
    for (const auto& c : rounds) {
        const gnsstime_t r = gnsstime_round(gnsstime_t{100, c.fraction}, c.decimals);
        EXPECT_EQ(r.time, c.time) << c.fraction << " " << c.decimals;
        EXPECT_EQ(r.fraction, c.out) << c.fraction << " " << c.decimals;
    }
}

TEST(Arithmetic, DayOfYearAndDayStart) {
    const gnsstime_t t = cal(2021, 5, 3, 12);
    // January to April of 2021 have 120 days, so May 3 is day 123 and noon adds 0.5.
    EXPECT_DOUBLE_EQ(gnsstime_day_of_year(t), 123.5);  // May 3 is day 123 of 2021
    EXPECT_DOUBLE_EQ(gnsstime_day_of_year(cal(2020, 12, 31)), 366.0);
    // Asked again, by turns, and for the same second with another fraction.
    for (int k = 0; k < 3; k++) {
        EXPECT_DOUBLE_EQ(gnsstime_day_of_year(t), 123.5);
        EXPECT_DOUBLE_EQ(gnsstime_day_of_year(t), 123.5);
        // 0.864 s is 0.00001 of a day. A result remembered by whole second alone would lose it or
        // pass it on to the next call.
        EXPECT_DOUBLE_EQ(gnsstime_day_of_year(gnsstime_t{t.time, 0.864}), 123.5 + 0.864 / 86400.0);
    }
    gnsstime_t start;
    // The return value is the seconds into the day: 12 * 3600 + 30 * 60 + 15.5 = 45015.5.
    EXPECT_DOUBLE_EQ(gnsstime_day_start(cal(2021, 5, 3, 12, 30, 15.5), &start), 45015.5);
    EXPECT_EQ(start.time, cal(2021, 5, 3).time);
    EXPECT_EQ(start.fraction, 0.0);
}

TEST(Windows, IntervalStartAndEnd) {
    const int week = 2156;
    // A zero time stands for no limit on that side.
    const gnsstime_t none = {0, 0.0};
    const gnsstime_t start = gnsstime_from_gpsweek(week, 1000.0);
    const gnsstime_t end = gnsstime_from_gpsweek(week, 2000.0);
    // Each comparison has a small tolerance: 0.02 s off is accepted and 0.03 s is not, both at the
    // window's ends and around multiples of the interval. An interval of 0 or less accepts any
    // time. With 30 s, 1500 is 50 intervals and passes, while 1515 falls halfway between two.
    struct Case {
        double tow;
        bool windowed;
        double interval;
        int in;
    } cases[] = {
        {29.98, false, 30, 1}, {30.02, false, 30, 1}, {29.97, false, 30, 0},
        {30.06, false, 30, 0}, {45.0, false, 0, 1},   {45.0, false, -1, 1},
        {2000.02, true, 0, 1}, {2000.03, true, 0, 0}, // after the end
        {999.98, true, 0, 1},  {999.97, true, 0, 0},  // before the start
        {1500.0, true, 30, 1}, {1515.0, true, 30, 0},
    };
    for (const auto& c : cases) {
        const gnsstime_t t = gnsstime_from_gpsweek(week, c.tow);
        EXPECT_EQ(time_in_window(t, c.windowed ? start : none, c.windowed ? end : none, c.interval),
                  c.in)
            << "tow " << c.tow << " interval " << c.interval;
    }
}

TEST(Clock, NowFollowsTheSystemClockAndCanBeMoved) {
    ClockGuard guard;
    gnsstime_set_now(system_now());
    // The two clocks are read one after the other, so the tolerance leaves room for the time
    // between the calls.
    EXPECT_NEAR(gnsstime_diff(gnsstime_now(), system_now()), 0.0, 0.1);

    const gnsstime_t target = cal(2030, 1, 1, 6);
    gnsstime_set_now(target);
    EXPECT_NEAR(gnsstime_diff(gnsstime_now(), target), 0.0, 0.1);

    const uint32_t t0 = tick_ms();
    sleep_ms(30);
    // Ticks are whole milliseconds, so a 30 ms sleep may show as 29. The unsigned difference stays
    // right when the counter wraps.
    EXPECT_GE(tick_ms() - t0, 29u);
    sleep_ms(0);  // sleeps briefly and returns
}

TEST(Clock, TickCanBeHeldAndShiftedForTests) {
    tick_ms_hold(true);
    // The held reading that everything below is measured from.
    const uint32_t t0 = tick_ms();
    sleep_ms(20);
    EXPECT_EQ(tick_ms(), t0);  // held: no time passes
    tick_ms_shift(1500);
    EXPECT_EQ(tick_ms() - t0, 1500u);
    tick_ms_shift(-2000);  // backwards, across the start: differences wrap
    // 1500 - 2000 = -500. The unsigned difference wraps to a huge value, and the cast turns it
    // back into the small negative one.
    EXPECT_EQ(static_cast<int32_t>(tick_ms() - t0), -500);
    // Resumes where it was held: no more than the real time since the
    // release has passed (the 20 ms held do not count), whatever the load.
    const auto r0 = std::chrono::steady_clock::now();
    // The reference time is read before the release and again after the tick, so since_release
    // covers at least the span the tick could have run. That keeps the upper bound valid on a slow
    // machine.
    tick_ms_hold(false);
    const uint32_t t1 = tick_ms();
    const auto since_release =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - r0).count();
    // t0 - 500 is the value at which the tick was held.
    EXPECT_GE(static_cast<int32_t>(t1 - (t0 - 500)), 0);
    EXPECT_LE(static_cast<int32_t>(t1 - (t0 - 500)), since_release + 1);  // + 1: whole milliseconds
    sleep_ms(20);
    EXPECT_GE(tick_ms() - t1, 19u);
    // Cancels the net shift of -500 ms, so the tests that follow see an unshifted tick.
    tick_ms_shift(500);
}

TEST(Clock, ResolvesTenBitWeeksAroundNow) {
    ClockGuard guard;
    // The engine clock is set in UTC, so the wanted GPS week has to be converted first.
    gnsstime_set_now(gnsstime_gps_to_utc(gnsstime_from_gpsweek(2300, 300000)));
    // A ten-bit week repeats every 1024 weeks, and the match from 511 weeks before to 512 after
    // the current one is chosen. From week 2300, 764 gives 2812, exactly 512 ahead; 765 would be
    // 513 ahead and so gives 2813 - 1024 = 1789.
    EXPECT_EQ(resolve_gps_week(252), 2300);
    EXPECT_EQ(resolve_gps_week(764), 2812);
    EXPECT_EQ(resolve_gps_week(765), 1789);

    gnsstime_set_now(gnsstime_gps_to_utc(gnsstime_from_gpsweek(1000, 0)));  // too early a clock
    // A clock earlier than week 1560 is not believed and 1560 is the reference instead, with the
    // same window around it.
    EXPECT_EQ(resolve_gps_week(1560 % 1024), 1560);
    EXPECT_EQ(resolve_gps_week(24), 2072);  // 1560 + 512
    EXPECT_EQ(resolve_gps_week(25), 1049);  // 1560 - 511
}

TEST(Text, Format) {
    const gnsstime_t t = cal(2021, 5, 3, 12, 0, 0);
    // Rounding comes before the split into fields, so a carry moves the seconds and never prints
    // 60 here. The number of decimals is limited to 0 through 12.
    struct Case {
        double fraction;
        int decimals;
        const char* text;
    } cases[] = {
        {0.0, 0, "2021/05/03 12:00:00"},
        {0.25, 3, "2021/05/03 12:00:00.250"},
        {0.9999999, 3, "2021/05/03 12:00:01.000"},  // carried into the next second
        {0.9996, 3, "2021/05/03 12:00:01.000"},
        {0.9994, 3, "2021/05/03 12:00:00.999"},
        {0.5, 1, "2021/05/03 12:00:00.5"},
        {0.125, 13, "2021/05/03 12:00:00.125000000000"},  // at most 12 decimals
        {0.125, -2, "2021/05/03 12:00:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text(gnsstime_t{t.time, c.fraction}, c.decimals), c.text)
            << c.fraction << " " << c.decimals;
    }
    char buf[40];
    // The function returns the caller's buffer, which lets it be used inside an expression.
    EXPECT_EQ(gnsstime_text(cal(1999, 12, 31, 23, 59, 59), buf, 0), buf);
    EXPECT_STREQ(buf, "1999/12/31 23:59:59");

    // A time far outside the calendar never writes past the 33-byte text.
    char guarded[40];
    // With 12 decimals the normal text is 20 + 12 = 32 characters and a terminator. The marks
    // behind those 33 bytes reveal any longer write, which is a risk here because this time lies
    // more than 120 million years ahead and its year needs more than four digits.
    std::memset(guarded, '#', sizeof guarded);
    gnsstime_format(gnsstime_t{INT64_C(4000000000000000), 0.0}, guarded, 12);
    EXPECT_LE(std::strlen(guarded), 32u);
    for (size_t i = 33; i < sizeof guarded; i++) EXPECT_EQ(guarded[i], '#');
}

TEST(Text, Parse) {
    // Start and width choose a column range, and all six numbers must lie within it. With width
    // 10, "21 5 3 12 0 0" keeps only four and fails. Two-digit years from 80 belong to the 1900s
    // and lower ones to the 2000s. The ymd form demands slashes and colons, so plain spaces fail
    // there.
    struct Case {
        const char* text;
        int start, width;
        bool ymd;
        int result;
        gnsstime_t t;
    } cases[] = {
        {"21 5 3 12 0 0", 0, 40, false, 0, cal(2021, 5, 3, 12)},
        {"85 5 3 12 0 0", 0, 40, false, 0, cal(1985, 5, 3, 12)},
        {"79 1 1 0 0 0", 0, 40, false, 0, cal(2079, 1, 1)},
        {"> 2021 05 03 12 00 30.5000000  0 12", 1, 28, false, 0, cal(2021, 5, 3, 12, 0, 30.5)},
        {"21 5 3 12 0", 0, 40, false, -1, {}},          // five numbers
        {"21 5 3 12 0 0", 0, 10, false, -1, {}},        // width cuts a number away
        {"21 5 3 12 0 0", -1, 40, false, -1, {}},
        {"21 5 3 12 0 0", 14, 40, false, -1, {}},       // start past the text
        {"2021/05/03 12:00:00.125", 0, 40, true, 0, cal(2021, 5, 3, 12, 0, 0.125)},
        {"x 98/1/2 3:4:5", 2, 20, true, 0, cal(1998, 1, 2, 3, 4, 5)},
        {"2021 05 03 12 00 00", 0, 40, true, -1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A time that no case expects, so a parser that reports success without storing a result
        // is caught.
        gnsstime_t t = {-5, 0.0};
        const int r = c.ymd ? gnsstime_parse_ymd(c.text, c.start, c.width, &t)
                            : gnsstime_parse(c.text, c.start, c.width, &t);
        EXPECT_EQ(r, c.result);
        if (r == 0) {
            EXPECT_EQ(t.time, c.t.time);
            EXPECT_NEAR(t.fraction, c.t.fraction, 1e-9);
        }
    }
    // Fields wider than 255 characters are cut to 255.
    const std::string wide = "2021 5 3 12 0 0" + std::string(400, ' ');
    gnsstime_t t;
    EXPECT_EQ(gnsstime_parse(wide.c_str(), 0, 400, &t), 0);
    EXPECT_EQ(t.time, cal(2021, 5, 3, 12).time);
}

// The calendar text is what the format "%04.0f/%02.0f/%02.0f %02.0f:%02.0f:%0*.*f" writes of
// the calendar fields, at every number of decimals.
TEST(Text, FormatIsTheCalendarFormat) {
    // A fixed seed gives the same times on each run, so a failure can be repeated. The range
    // reaches from before 1970 to beyond 2099, as formatting is not bound to the years that can be
    // converted back.
    std::mt19937_64 rng(7);
    std::uniform_int_distribution<int64_t> seconds(-2000000000LL, 6000000000LL);
    std::uniform_real_distribution<double> fraction(0.0, 1.0);
    for (int i = 0; i < 20000; i++) {
        // The remainders by 7, 11 and 13 have no common factor, so whole seconds, exact halves and
        // random fractions each meet all the decimal counts from 0 to 12.
        gnsstime_t t{seconds(rng), i % 7 == 0 ? 0.0 : fraction(rng)};
        if (i % 11 == 0) t.fraction = 0.5;
        const int n = i % 13;
        char expected[40];
        gnsstime_t r = t;
        // The comparison is strict: a fraction of exactly 0.5 with no decimals is not carried here
        // but left to the rounding of snprintf. gnsstime_round, by contrast, carries it.
        if (1.0 - r.fraction < 0.5 / std::pow(10.0, n)) {
            r.time += 1;
            r.fraction = 0.0;
        }
        const calendar_t c = gnsstime_to_calendar(r);
        // The seconds field is two digits, the point and n decimals, so n + 3 wide, or 2 without
        // decimals. Zero padding keeps the columns fixed.
        std::snprintf(expected, 33, "%04.0f/%02.0f/%02.0f %02.0f:%02.0f:%0*.*f", c.year, c.month, c.day,
                      c.hour, c.minute, n == 0 ? 2 : n + 3, n, c.second);
        ASSERT_EQ(text(t, n), expected) << t.time << " " << t.fraction << " " << n;
    }
}

TEST(Text, FormatAndParseRoundTrip) {
    // The last time is one second short of the calendar's end on purpose: with 0 decimals 0.999
    // carries to 4102444799, the last second of 2099, which can still be parsed.
    const gnsstime_t times[] = {{1620043200, 0.123456789}, {315964800, 0.0}, {4102444798, 0.999}};
    for (const auto& t : times) {
        for (int decimals : {0, 3, 6, 9}) {
            char buf[40];
            gnsstime_format(t, buf, decimals);
            gnsstime_t back;
            ASSERT_EQ(gnsstime_parse_ymd(buf, 0, 64, &back), 0) << buf;
            // Printing loses at most half a unit of the last decimal, for example 0.0005 s with 3;
            // the extra 1e-9 covers the arithmetic of doubles.
            EXPECT_LE(std::fabs(gnsstime_diff(back, t)), 0.5 * std::pow(10.0, -decimals) + 1e-9)
                << buf;
        }
    }
}

TEST(Text, NumbersAndYears) {
    // D is accepted as an exponent letter, as Fortran writes it. A field running past the text
    // uses what is there, so start 4 and width 9 read 56. A bad start, a blank field or a width of
    // 256 gives 0; here an excessive width is refused, whereas gnsstime_parse cuts it.
    struct Case {
        const char* text;
        int start, width;
        double value;
    } cases[] = {
        {"1.5D+02", 0, 7, 150.0},   {"  -1.25d-1", 0, 10, -0.125}, {"123456", 2, 2, 34.0},
        {"123456", 4, 9, 56.0},     {"123456", 7, 2, 0.0},         {"123456", -1, 2, 0.0},
        {"123456", 0, 256, 0.0},    {"abc", 0, 3, 0.0},            {"   ", 0, 3, 0.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text_field_to_num(c.text, c.start, c.width), c.value)
            << c.text << " " << c.start << " " << c.width;
    }
    // The century changes at 80, the year GPS time begins; a year already written with four digits
    // is kept.
    EXPECT_EQ(year_4digit(79), 2079);
    EXPECT_EQ(year_4digit(80), 1980);
    EXPECT_EQ(year_4digit(99), 1999);
    EXPECT_EQ(year_4digit(2005), 2005);
}

// Reloads the leap seconds of IERS Bulletin C (newest first) after each test.
class LeapFile : public ::testing::Test {
protected:
    // The leap table outlives each test, and reading a file replaces it whole. Without this step,
    // later tests would use whatever table the last one loaded.
    void TearDown() override {
        const std::string path = dir.file("builtin.txt");
        std::ofstream out(path);
        // Each row is the date from which an offset applies and UTC minus GPS in seconds, hence
        // negative.
        const int rows[][4] = {{2017, 1, 1, -18}, {2015, 7, 1, -17}, {2012, 7, 1, -16},
                               {2009, 1, 1, -15}, {2006, 1, 1, -14}, {1999, 1, 1, -13},
                               {1997, 7, 1, -12}, {1996, 1, 1, -11}, {1994, 7, 1, -10},
                               {1993, 7, 1, -9},  {1992, 7, 1, -8},  {1991, 1, 1, -7},
                               {1990, 1, 1, -6},  {1988, 1, 1, -5},  {1985, 7, 1, -4},
                               {1983, 7, 1, -3},  {1982, 7, 1, -2},  {1981, 7, 1, -1}};
        for (const auto& r : rows) out << r[0] << " " << r[1] << " " << r[2] << " 0 0 0 " << r[3] << "\n";
        // The rows may still sit in the stream's buffer, so the file is closed before it is read.
        out.close();
        ASSERT_EQ(read_leap_file(path.c_str()), 1);
    }
    // Reads the table indirectly, through the shift it causes in a conversion.
    double gps_minus_utc(gnsstime_t utc) { return gnsstime_diff(gnsstime_utc_to_gps(utc), utc); }
    vexal::testing::TempDir dir;
};

TEST_F(LeapFile, TaiUtcHistoryOldestFirst) {
    // Lines as in the USNO tai-utc.dat history; the 1972 line is before 1980.
    const char* lines[][2] = {
        {"1972 JAN  1 =JD 2441317.5", "10.0"}, {"1980 JAN  1 =JD 2444239.5", "19.0"},
        {"1981 JUL  1 =JD 2444786.5", "20.0"}, {"1982 JUL  1 =JD 2445151.5", "21.0"},
        {"1983 JUL  1 =JD 2445516.5", "22.0"}, {"1985 JUL  1 =JD 2446247.5", "23.0"},
        {"1988 JAN  1 =JD 2447161.5", "24.0"}, {"1990 JAN  1 =JD 2447892.5", "25.0"},
        {"1991 JAN  1 =JD 2448257.5", "26.0"}, {"1992 JUL  1 =JD 2448804.5", "27.0"},
        {"1993 JUL  1 =JD 2449169.5", "28.0"}, {"1994 JUL  1 =JD 2449534.5", "29.0"},
        {"1996 JAN  1 =JD 2450083.5", "30.0"}, {"1997 JUL  1 =JD 2450630.5", "31.0"},
        {"1999 JAN  1 =JD 2451179.5", "32.0"}, {"2006 JAN  1 =JD 2453736.5", "33.0"},
        {"2009 JAN  1 =JD 2454832.5", "34.0"}, {"2012 JUL  1 =JD 2456109.5", "35.0"},
        {"2015 JUL  1 =JD 2457204.5", "36.0"}, {"2017 JAN  1 =JD 2457754.5", "37.0"},
    };
    const std::string path = dir.file("tai-utc.dat");
    std::ofstream out(path);
    for (const auto& l : lines) {
        out << " " << l[0] << "  TAI-UTC=  " << l[1] << "       S + (MJD - 41317.) X 0.0      S\n";
    }
    out.close();
    // TAI-UTC is turned into GPS-UTC by taking away the constant 19 s between TAI and GPS: the
    // 2017 row gives 37 - 19 = 18. The file runs from oldest to newest, and the lookups below must
    // still find the latest row that applies.
    ASSERT_EQ(read_leap_file(path.c_str()), 1);
    EXPECT_EQ(gps_minus_utc(cal(2016, 12, 31, 23, 59, 59)), 17);
    EXPECT_EQ(gps_minus_utc(cal(2017, 1, 1)), 18);
    EXPECT_EQ(gps_minus_utc(cal(1990, 6, 1)), 6);
    EXPECT_EQ(gps_minus_utc(cal(1981, 6, 30)), 0);  // the 1980 row: TAI-UTC 19 s
    // The 1972 row would give 10 - 19 = -9 if it were used; dates before 1980 have to stay
    // unshifted.
    EXPECT_EQ(gps_minus_utc(cal(1979, 6, 30)), 0);
}

TEST_F(LeapFile, RowsNewestFirstWithComments) {
    const std::string path = dir.file("leaps.txt");
    std::ofstream out(path);
    // Text after # is ignored, and a line that is no row is passed over without ending the read,
    // so the 2015 row at the end still counts.
    out << "# year month day hour minute second leap\n"
        << "2030 1 1 0 0 0 -19  # a future leap second\n"
        << "2017 1 1 0 0 0 -18\n"
        << "not a row\n"
        << std::string(600, '7') << "\n"  // an overlong line is skipped whole
        << "2015 7 1 0 0 0 -17\n";
    out.close();
    ASSERT_EQ(read_leap_file(path.c_str()), 1);
    EXPECT_EQ(gps_minus_utc(cal(2030, 6, 1)), 19);
    EXPECT_EQ(gps_minus_utc(cal(2020, 6, 1)), 18);
    EXPECT_EQ(gps_minus_utc(cal(2016, 6, 1)), 17);
    EXPECT_EQ(gps_minus_utc(cal(2012, 6, 1)), 0);  // older rows were not in the file
}

TEST_F(LeapFile, UnreadableOrEmptyFilesLeaveTheTable) {
    const std::string empty = dir.file("empty.txt");
    // The temporary stream is destroyed at the end of the statement, which closes the file before
    // it is read.
    std::ofstream(empty) << "# nothing here\n\n";
    EXPECT_EQ(read_leap_file(empty.c_str()), 0);
    EXPECT_EQ(read_leap_file(dir.file("missing.txt").c_str()), 0);
    EXPECT_EQ(read_leap_file(nullptr), 0);
    // Each failed read returns 0 and keeps the earlier rows, both recent and old, so a bad file
    // cannot leave the conversions without leap seconds.
    EXPECT_EQ(gps_minus_utc(cal(2020, 6, 1)), 18);
    EXPECT_EQ(gps_minus_utc(cal(1990, 6, 1)), 6);
}

}  // namespace
