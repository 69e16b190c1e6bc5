#include "common/interpolators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "common/observations.h"
#include "common/satellites.h"

namespace {

using daravo::LinearInterpolator;

// Continuous GPS seconds of GPS week 2300, time of week 345600 s: a realistic
// magnitude (about 1.39e9 s) and an integer, so T0 + k/4 is exact in a double.
constexpr double T0 = 2300.0 * 604800.0 + 345600.0;

const int G05 = sat_from_system(SYS_GPS, 5);
const int R07 = sat_from_system(SYS_GLO, 7);
const int E11 = sat_from_system(SYS_GAL, 11);

// A polynomial observable: c0 + c1 (t - T0) + c2 (t - T0)^2, evaluated in
// long double as the closed-form truth.
struct Poly {
    double c0, c1, c2;
    double at(double t) const { return static_cast<double>(exact(t)); }
    long double exact(double t) const {
        const long double dt = static_cast<long double>(t) - T0;
        return c0 + c1 * dt + c2 * dt * dt;
    }
};

// A set of records owning its storage.
struct Epoch {
    std::vector<satobs_t> records;
    obsset_t set{};

    satobs_t& add(int sat) {
        satobs_t r;
        std::memset(&r, 0, sizeof r);
        r.sat = static_cast<uint8_t>(sat);
        r.rcv = OBS_RCV_ROVER;
        records.push_back(r);
        return records.back();
    }
    obsset_t* obs() {
        set.n = static_cast<int32_t>(records.size());
        set.nmax = set.n;
        set.data = records.data();
        return &set;
    }
    satobs_t& operator[](size_t i) { return records[i]; }
};

// One record of satellite `sat` with the pseudorange and phase of every slot
// taken from the polynomials at time t.
Epoch epoch_of(int sat, const Poly& range, const Poly& phase, double t) {
    Epoch e;
    satobs_t& r = e.add(sat);
    for (int k = 0; k < OBS_NUM_SLOTS; k++) {
        r.P[k] = range.at(t) + 1000.0 * k;
        r.L[k] = phase.at(t) + 1000.0 * k;
    }
    return e;
}

// Records the epoch of `sat` at t, then moves it to t_apply.
Epoch run_epoch(LinearInterpolator& li, int sat, const Poly& range, const Poly& phase, double t,
                double t_apply) {
    Epoch e = epoch_of(sat, range, phase, t);
    li.record(SYS_ALL, t, e.obs());
    li.apply(SYS_ALL, t_apply, e.obs());
    return e;
}

TEST(InterpolatorFactory, EveryNameGivesALinearInterpolator) {
    for (const char* name : {"linear", "LINEAR", "LiNeAr", "", "cubic", "linear "}) {
        auto ip = daravo::make_interpolator(name);
        ASSERT_NE(ip, nullptr) << name;
        EXPECT_NE(dynamic_cast<LinearInterpolator*>(ip.get()), nullptr) << name;
    }
}

TEST(LinearInterpolator, StraightLineThroughTwoEpochs) {
    // Pseudorange 20000000 m at t = 100 s and 20000100 m at t = 101 s: the
    // line 20000000 + 100 (t - 100), evaluated by hand at each time below.
    struct Case {
        double t;
        double expected;
    } cases[] = {
        {100.5, 20000050.0},  // between the samples
        {101.2, 20000120.0},  // after the latest
        {99.0, 19999900.0},   // before the previous
        {101.0, 20000100.0},  // the recorded time: unchanged
    };
    for (const Case& c : cases) {
        LinearInterpolator li;
        Epoch first;
        first.add(G05).P[0] = 20000000.0;
        li.record(SYS_GPS, 100.0, first.obs());
        Epoch second;
        second.add(G05).P[0] = 20000100.0;
        li.record(SYS_GPS, 101.0, second.obs());
        li.apply(SYS_GPS, c.t, second.obs());
        EXPECT_NEAR(second[0].P[0], c.expected, 1e-7) << "t=" << c.t;
    }
}

TEST(LinearInterpolator, ReproducesLinearDriftAtGpsSecondsInEverySlot) {
    // Linear drift is reproduced exactly by a line through two of its points.
    // The tolerance (1e-6 cycles, 1e-6 m) is a few ulps of the values; a line
    // written as slope x (1.39e9 s) + intercept loses about 1e-4 there.
    const Poly range{23333534.961, 480.5, 0.0};
    const Poly phases[] = {
        {-226316.75915, -2500.125, 0.0},  // negative phase, as receivers report it
        {123456789.123, -3210.5, 0.0},
        {-1.5, 3.0, 0.0},                  // crosses zero between the samples
    };
    for (const Poly& phase : phases) {
        for (double t : {T0 + 0.5, T0 + 1.25, T0 + 3.0, T0 - 0.75}) {
            LinearInterpolator li;
            run_epoch(li, R07, range, phase, T0, T0);
            Epoch e = run_epoch(li, R07, range, phase, T0 + 1.0, t);
            for (int k = 0; k < OBS_NUM_SLOTS; k++) {
                EXPECT_NEAR(e[0].P[k], static_cast<double>(range.exact(t) + 1000.0 * k), 1e-6)
                    << "slot " << k << " t-T0=" << t - T0;
                EXPECT_NEAR(e[0].L[k], static_cast<double>(phase.exact(t) + 1000.0 * k), 1e-6)
                    << "slot " << k << " t-T0=" << t - T0 << " phase0=" << phase.c0;
            }
        }
    }
}

TEST(LinearInterpolator, UsesTheLatestTwoEpochs) {
    // On a parabola f the line through (t1, f(t1)) and (t2, f(t2)) misses f by
    // exactly c2 (t - t1)(t - t2); any other pair of epochs misses by more.
    const Poly range{21128675.686, -527.5, 0.75};
    const Poly phase{-7818.263, 2770.0, -0.4};
    LinearInterpolator li;
    run_epoch(li, E11, range, phase, T0, T0);
    run_epoch(li, E11, range, phase, T0 + 1.0, T0 + 1.0);
    const double t1 = T0 + 1.0, t2 = T0 + 2.0, t = T0 + 2.25;
    Epoch e = run_epoch(li, E11, range, phase, t2, t);
    const long double bend = (static_cast<long double>(t) - t1) * (static_cast<long double>(t) - t2);
    EXPECT_NEAR(e[0].P[0], static_cast<double>(range.exact(t) - range.c2 * bend), 1e-6);
    EXPECT_NEAR(e[0].L[0], static_cast<double>(phase.exact(t) - phase.c2 * bend), 1e-6);
}

TEST(LinearInterpolator, SpanBetweenSamplesDecidesOverDropping) {
    // Samples further apart than 10 s cannot carry a line: the value is dropped.
    const Poly range{20000000.0, 100.0, 0.0};
    const Poly phase{1.0e8, -2000.0, 0.0};
    struct Case {
        double span;
        bool kept;
    } cases[] = {{1.0, true}, {9.75, true}, {10.0, true}, {10.25, false}, {11.0, false}};
    for (const Case& c : cases) {
        LinearInterpolator li;
        run_epoch(li, G05, range, phase, T0, T0);
        const double t = T0 + c.span + 0.5;
        Epoch e = run_epoch(li, G05, range, phase, T0 + c.span, t);
        if (c.kept) {
            EXPECT_NEAR(e[0].P[0], range.at(t), 1e-6) << "span " << c.span;
            EXPECT_NEAR(e[0].L[0], phase.at(t), 1e-6) << "span " << c.span;
        } else {
            EXPECT_EQ(e[0].P[0], 0.0) << "span " << c.span;
            EXPECT_EQ(e[0].L[0], 0.0) << "span " << c.span;
        }
    }
}

TEST(LinearInterpolator, FirstEpochAndRecordedTime) {
    const Poly range{20000000.0, 100.0, 0.0};
    const Poly phase{1.0e8, -2000.0, 0.0};
    {
        // A first epoch that does not move keeps its values.
        LinearInterpolator li;
        Epoch e = run_epoch(li, G05, range, phase, T0, T0 + 0.5e-6);
        EXPECT_EQ(e[0].P[2], range.at(T0) + 2000.0);
        EXPECT_EQ(e[0].L[2], phase.at(T0) + 2000.0);
    }
    {
        // A first epoch that moves has no line yet: dropped.
        LinearInterpolator li;
        Epoch e = run_epoch(li, G05, range, phase, T0, T0 + 0.001);
        for (int k = 0; k < OBS_NUM_SLOTS; k++) {
            EXPECT_EQ(e[0].P[k], 0.0);
            EXPECT_EQ(e[0].L[k], 0.0);
        }
    }
}

TEST(LinearInterpolator, MissingValueBridgesToLastNonZeroEpoch) {
    // Slot 1 is missing at T0 + 1; at T0 + 2 it is interpolated against T0.
    const Poly range{22611076.342, -800.0, 0.0};
    const Poly phase{-8627.256, 4204.5, 0.0};
    LinearInterpolator li;
    run_epoch(li, G05, range, phase, T0, T0);

    Epoch gap = epoch_of(G05, range, phase, T0 + 1.0);
    gap[0].P[1] = gap[0].L[1] = 0.0;
    li.record(SYS_ALL, T0 + 1.0, gap.obs());
    li.apply(SYS_ALL, T0 + 1.5, gap.obs());
    EXPECT_EQ(gap[0].P[1], 0.0);  // missing stays missing
    EXPECT_EQ(gap[0].L[1], 0.0);
    EXPECT_NEAR(gap[0].P[0], range.at(T0 + 1.5), 1e-6);

    const double t = T0 + 1.75;
    Epoch e = run_epoch(li, G05, range, phase, T0 + 2.0, t);
    EXPECT_NEAR(e[0].P[1], range.at(t) + 1000.0, 1e-6);
    EXPECT_NEAR(e[0].L[1], phase.at(t) + 1000.0, 1e-6);
}

TEST(LinearInterpolator, NonPositivePseudorangeIsDropped) {
    // A pseudorange sample that is negative cannot be a range: no line.
    LinearInterpolator li;
    Epoch first;
    first.add(G05).P[0] = -5.0;
    first[0].L[0] = 100.0;
    li.record(SYS_GPS, T0, first.obs());
    Epoch second;
    second.add(G05).P[0] = 20000000.0;
    second[0].L[0] = 104.0;
    li.record(SYS_GPS, T0 + 1.0, second.obs());
    li.apply(SYS_GPS, T0 + 0.5, second.obs());
    EXPECT_EQ(second[0].P[0], 0.0);
    EXPECT_NEAR(second[0].L[0], 102.0, 1e-9);  // the phase of the slot still is
}

TEST(LinearInterpolator, SystemSelectsTheRecords) {
    const Poly range{20000000.0, 100.0, 0.0};
    const Poly phase{1.0e8, -2000.0, 0.0};
    auto make = [&](double t) {
        Epoch e;
        for (int sat : {G05, R07, E11, 0}) {
            satobs_t& r = e.add(sat);
            r.P[0] = range.at(t);
            r.L[0] = phase.at(t);
            r.snr[0] = 180;
            r.lli[0] = LLI_SLIP;
            r.code[0] = CODE_L1C;
            r.D[0] = 2000.0f;
        }
        return e;
    };
    const double t = T0 + 1.5;
    struct Case {
        int system;
        bool moved[4];  // G05, R07, E11, satellite 0
    } cases[] = {
        {SYS_NONE, {false, false, false, false}},
        {SYS_GLO, {false, true, false, false}},
        {SYS_ALL, {true, true, true, false}},
    };
    for (const Case& c : cases) {
        LinearInterpolator li;
        Epoch a = make(T0);
        li.record(c.system, T0, a.obs());
        Epoch b = make(T0 + 1.0);
        li.record(c.system, T0 + 1.0, b.obs());
        li.apply(c.system, t, b.obs());
        if (c.system == SYS_NONE) {
            EXPECT_EQ(li.history_count(), 0u);
        }
        for (size_t i = 0; i < 4; i++) {
            const double p = c.moved[i] ? range.at(t) : range.at(T0 + 1.0);
            const double l = c.moved[i] ? phase.at(t) : phase.at(T0 + 1.0);
            EXPECT_NEAR(b[i].P[0], p, 1e-6) << "system " << c.system << " record " << i;
            EXPECT_NEAR(b[i].L[0], l, 1e-6) << "system " << c.system << " record " << i;
            // Only pseudoranges and phases are rewritten.
            EXPECT_EQ(b[i].snr[0], 180);
            EXPECT_EQ(b[i].lli[0], LLI_SLIP);
            EXPECT_EQ(b[i].code[0], CODE_L1C);
            EXPECT_EQ(b[i].D[0], 2000.0f);
        }
    }
}

}  // namespace
