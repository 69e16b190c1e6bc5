#include "common/timeadjust.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/observations.h"
#include "common/satellites.h"

namespace {

constexpr int kWeek = 2300;

gnsstime_t gps(int week, double tow) { return gnsstime_from_gpsweek(week, tow); }

struct AdjusterDeleter {
    void operator()(daravo::TimeAdjuster* a) const { delete_time_adjuster(a); }
};
using Adjuster = std::unique_ptr<daravo::TimeAdjuster, AdjusterDeleter>;

Adjuster make(const char* option) { return Adjuster(new_time_adjuster(option)); }

TEST(TimeAdjusterOption, ParsesTheFirstTadjOption) {
    struct Case {
        const char* text;
        bool present;
        double period;
        const char* name;
    } cases[] = {
        {"-TADJ=1:linear", true, 1.0, "linear"},
        {"-GL1P -TADJ=5:linear", true, 5.0, "linear"},  // after another option
        {"-TADJ=2:LINEAR -EPHALL", true, 2.0, "LINEAR"},
        {"-TADJ=0.5", true, 0.5, ""},                   // no name: default interpolator
        {"-TADJ=abc", true, 0.0, ""},                   // no number: idle
        {"-TADJ=", true, 0.0, ""},
        {"-TADJ=-1:linear", true, 0.0, ""},             // no grid of negative spacing
        {"-TADJ=nan:linear", true, 0.0, ""},
        {"-TADJ=1e999:linear", true, 0.0, ""},          // overflows to infinity
        {"-TADJ", false, 0.0, ""},                      // 5 characters
        {"-EPHALL", false, 0.0, ""},
        {"", false, 0.0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(has_tadj_option(c.text), c.present) << c.text;
        const daravo::TadjOptions o = daravo::parse_tadj_option(c.text);
        EXPECT_EQ(o.period, c.period) << c.text;
        EXPECT_EQ(o.interpolator_name, c.name) << c.text;
    }
    EXPECT_FALSE(has_tadj_option(nullptr));

    const std::string long_name(300, 'x');
    const daravo::TadjOptions o = daravo::parse_tadj_option("-TADJ=1:" + long_name);
    EXPECT_EQ(o.interpolator_name, long_name.substr(0, 255));
}

TEST(TimeAdjuster, SnapsToTheNearestMultipleOfThePeriodInTheGpsWeek) {
    // Expected grid points worked out by hand: nearest multiple of the period
    // counted from the start of the GPS week, half-way going to the later one.
    struct Case {
        const char* option;
        double tow;
        int week_out;
        double tow_out;
    } cases[] = {
        {"-TADJ=1:linear", 345600.2, kWeek, 345600.0},
        {"-TADJ=1:linear", 345600.5, kWeek, 345601.0},
        {"-TADJ=1:linear", 345600.7, kWeek, 345601.0},
        {"-TADJ=1:linear", 345600.001, kWeek, 345600.0},   // receiver clock steering
        {"-TADJ=1:linear", 345600.999, kWeek, 345601.0},
        {"-TADJ=1:linear", 604799.6, kWeek + 1, 0.0},       // into the next week
        {"-TADJ=0.5:linear", 10.26, kWeek, 10.5},
        {"-TADJ=0.5:linear", 10.24, kWeek, 10.0},
        {"-TADJ=30", 44.999, kWeek, 30.0},
        {"-TADJ=30", 45.0, kWeek, 60.0},
        {"-TADJ=0.1", 100.04, kWeek, 100.0},
    };
    for (const Case& c : cases) {
        Adjuster adj = make(c.option);
        ASSERT_NE(adj, nullptr);
        gnsstime_t t = gps(kWeek, c.tow);
        const double expected_offset = c.tow - ((c.week_out - kWeek) * 604800.0 + c.tow_out);
        EXPECT_NEAR(daravo::time_of_week_remainder(t, adj->period()), expected_offset, 1e-9)
            << c.option << " " << c.tow;

        const double adjusted = adj->snap(&t);
        int week = 0;
        const double tow = gnsstime_to_gpsweek(t, &week);
        EXPECT_EQ(week, c.week_out) << c.option << " " << c.tow;
        EXPECT_NEAR(tow, c.tow_out, 1e-9) << c.option << " " << c.tow;
        if (std::floor(c.tow_out) == c.tow_out) {
            EXPECT_EQ(t.fraction, 0.0) << "a whole-second grid point is exact: " << c.tow;
        }
        EXPECT_NEAR(adjusted, c.week_out * 604800.0 + c.tow_out, 1e-6);
        EXPECT_EQ(adjusted, adj->adjusted_seconds());
        EXPECT_NEAR(adj->unsnapped_seconds(), kWeek * 604800.0 + c.tow, 1e-6);
    }
}

// One GPS and one GLONASS record whose pseudoranges and phases are linear in
// the true time; slot 1 of the GLONASS record is not tracked.
struct Truth {
    long double range(int i, long double t) const {
        return i == 0 ? 21128675.686L + 480.5L * t : 19876543.21L - 612.25L * t;
    }
    long double phase(int i, long double t) const {
        return i == 0 ? -226316.759L - 2525.125L * t : 103456789.5L + 3217.5L * t;
    }
};

void fill(obsset_t* set, std::vector<satobs_t>& records, gnsstime_t time, long double since_t0) {
    const Truth truth;
    const int sats[] = {sat_from_system(SYS_GPS, 5), sat_from_system(SYS_GLO, 7)};
    records.assign(2, satobs_t{});
    for (int i = 0; i < 2; i++) {
        satobs_t& r = records[i];
        std::memset(&r, 0, sizeof r);
        r.time = time;
        r.sat = static_cast<uint8_t>(sats[i]);
        r.rcv = OBS_RCV_ROVER;
        r.P[0] = static_cast<double>(truth.range(i, since_t0));
        r.L[0] = static_cast<double>(truth.phase(i, since_t0));
        if (i == 0) {
            r.P[1] = r.P[0] + 3.5;
            r.L[1] = r.L[0] * (60.0 / 77.0);
        }
        r.snr[0] = 176;
        r.lli[0] = i;
    }
    set->n = set->nmax = 2;
    set->data = records.data();
}

TEST(TimeAdjuster, SteeredClockEpochsAreMovedOntoWholeSeconds) {
    // Epoch tags a millisecond or two off the second, as a receiver whose
    // clock is steered reports them. Every observable is a straight line in
    // the true time, so its value at the whole second is known in closed form.
    // Tolerance: continuous GPS seconds near 1.39e9 s are doubles with a step
    // of 2.4e-7 s; at 3200 cycles/s that is up to 1e-3 cycles (0.2 mm).
    const double offsets[] = {0.001, 0.002, -0.001, 0.0, 0.0015, 0.001};
    const double tow0 = 345600.0;
    Adjuster adj = make("-TADJ=1:linear");
    ASSERT_NE(adj, nullptr);
    const Truth truth;

    for (int k = 0; k < 6; k++) {
        const double tow = tow0 + k + offsets[k];
        gnsstime_t t = gps(kWeek, tow);
        std::vector<satobs_t> records;
        obsset_t set{};
        fill(&set, records, t, static_cast<long double>(tow) - tow0);

        time_adjuster_snap_time(adj.get(), &t);
        time_adjuster_shift_obs(adj.get(), SYS_ALL, &set);

        int week = 0;
        EXPECT_EQ(gnsstime_to_gpsweek(t, &week), tow0 + k) << "epoch " << k;
        EXPECT_EQ(t.fraction, 0.0);
        EXPECT_EQ(week, kWeek);

        for (int i = 0; i < 2; i++) {
            const satobs_t& r = records[i];
            EXPECT_EQ(r.snr[0], 176);
            EXPECT_EQ(r.lli[0], i);
            EXPECT_EQ(r.P[1] == 0.0 && r.L[1] == 0.0, i == 1 || k == 0) << "untracked stays 0";
            if (k == 0) {
                // Nothing earlier to draw a line through: dropped.
                EXPECT_EQ(r.P[0], 0.0);
                EXPECT_EQ(r.L[0], 0.0);
                continue;
            }
            // Slot 1 of the GPS record: a second pair of lines.
            const long double range1 = truth.range(i, k) + 3.5L;
            const long double phase1 = truth.phase(i, k) * 60.0L / 77.0L;
            if (offsets[k] == 0.0) {
                // Already on the grid: the values stay exactly as read.
                EXPECT_EQ(r.P[0], static_cast<double>(truth.range(i, k)));
                EXPECT_EQ(r.L[0], static_cast<double>(truth.phase(i, k)));
                continue;
            }
            EXPECT_NEAR(r.P[0], static_cast<double>(truth.range(i, k)), 1e-4) << "epoch " << k;
            EXPECT_NEAR(r.L[0], static_cast<double>(truth.phase(i, k)), 1e-3) << "epoch " << k;
            if (i == 0) {
                EXPECT_NEAR(r.P[1], static_cast<double>(range1), 1e-4) << "epoch " << k;
                EXPECT_NEAR(r.L[1], static_cast<double>(phase1), 1e-3) << "epoch " << k;
            }
        }
    }
}

TEST(TimeAdjuster, IdleAdjusterLeavesTimeAndObservationsAlone) {
    // A missing or unusable period, an unset time and a null adjuster move nothing.
    const char* options[] = {"", "-TADJ=", "-TADJ=abc:linear", "-TADJ=0:linear",
                             "-TADJ=-1:linear", "-TADJ=inf"};
    auto check = [](daravo::TimeAdjuster* adj, gnsstime_t t0, const char* what) {
        for (int k = 0; k < 3; k++) {
            gnsstime_t t = gnsstime_add(t0, k + 0.3);
            const gnsstime_t before = t;
            std::vector<satobs_t> records;
            obsset_t set{};
            fill(&set, records, t, k + 0.3L);
            const std::vector<satobs_t> original = records;
            time_adjuster_snap_time(adj, &t);
            time_adjuster_shift_obs(adj, SYS_ALL, &set);
            EXPECT_EQ(t.time, before.time) << what;
            EXPECT_EQ(t.fraction, before.fraction) << what;
            for (int i = 0; i < 2; i++) {
                EXPECT_EQ(std::memcmp(&records[i], &original[i], sizeof(satobs_t)), 0) << what;
            }
        }
    };
    for (const char* option : options) {
        Adjuster adj = make(option);
        ASSERT_NE(adj, nullptr) << option;
        EXPECT_EQ(adj->period(), 0.0) << option;
        ASSERT_NE(adj->interpolator(), nullptr) << option;
        check(adj.get(), gps(kWeek, 345600.0), option);
    }
    check(nullptr, gps(kWeek, 345600.0), "null adjuster");

    Adjuster adj = make("-TADJ=1:linear");
    gnsstime_t unset{0, 0.0};
    EXPECT_EQ(adj->snap(&unset), 0.0);
    EXPECT_EQ(unset.time, 0);
    EXPECT_EQ(unset.fraction, 0.0);

    delete_time_adjuster(nullptr);
}

}  // namespace
