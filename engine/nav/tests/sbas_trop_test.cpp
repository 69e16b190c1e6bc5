#include "nav/sbas_trop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "geo/constants.h"

namespace {

gnsstime_t gpst(double y, double mo, double d, double h, double mi, double s) {
    const calendar_t c = {y, mo, d, h, mi, s};
    return gnsstime_from_calendar(c);
}

// Expected delays worked by hand (python3 as calculator) from the DO-229
// tropospheric model: its meteorological table at 15..75 deg, zh = 1e-6 k1
// Rd P / gm (1 - beta H / T)^(g / (Rd beta)), zw = 1e-6 k2 Rd / (gm (lambda
// + 1) - beta Rd) e / T (1 - beta H / T)^((lambda + 1) g / (Rd beta) - 1)
// with k1 77.604, k2 382000, Rd 287.054, gm 9.784, g 9.80665, and
// m(el) = 1.001 / sqrt(0.002001 + sin^2 el), sigma 0.12 m.
TEST(SbasTroposphere, ModelValues) {
    struct Case {
        double lat, h, el;  // deg, m, deg
        gnsstime_t t;
        double delay, var;
    } cases[] = {
        // 10 deg N: the 15-deg row, no seasonal term.
        {10, 0, 90, gpst(2007, 3, 3, 0, 0, 0), 2.581479874184053, 0.0144},
        // 45 deg N on day 28: average minus variation.
        {45, 500, 20, gpst(2007, 1, 28, 0, 0, 0), 6.4635211823303305, 0.12127216793719531},
        // 45 deg S on day 211 (seasons shifted): the same values.
        {-45, 500, 20, gpst(2007, 7, 30, 0, 0, 0), 6.4635211823303305, 0.12127216793719531},
        // 37.5 deg N a quarter year after day 28: the mean of the 30/45 averages.
        {37.5, 0, 45, gpst(2007, 4, 29, 7, 30, 0), 3.518469223153129, 0.028742600911153562},
    };
    for (const Case& c : cases) {
        const double pos[3] = {c.lat * D2R, 0.2, c.h};
        const double azel[2] = {1.0, c.el * D2R};
        double var = -1.0;
        EXPECT_NEAR(sbstropcorr(c.t, pos, azel, &var), c.delay, 1e-9) << c.lat;
        EXPECT_NEAR(var, c.var, 1e-9) << c.lat;
    }
}

TEST(SbasTroposphere, ParametersAtLatitude) {
    double met[5];
    sbas_trop_params(gpst(2007, 1, 28, 0, 0, 0), 45 * D2R, met);
    const double want45[5] = {1018.0, 272.15, 4.42, 5.26e-3, 2.11};
    for (int i = 0; i < 5; i++) EXPECT_NEAR(met[i], want45[i], 1e-9) << i;
    // Poleward of 75 deg and equatorward of 15 deg the end rows hold.
    double a[5], b[5];
    sbas_trop_params(gpst(2007, 1, 28, 0, 0, 0), 80 * D2R, a);
    sbas_trop_params(gpst(2007, 1, 28, 0, 0, 0), 75 * D2R, b);
    for (int i = 0; i < 5; i++) EXPECT_DOUBLE_EQ(a[i], b[i]);
    sbas_trop_params(gpst(2007, 8, 1, 0, 0, 0), -3 * D2R, a);
    const double row15[5] = {1013.25, 299.65, 26.31, 6.30e-3, 2.77};
    for (int i = 0; i < 5; i++) EXPECT_NEAR(a[i], row15[i], 1e-12);
}

TEST(SbasTroposphere, OutOfRangeGivesZero) {
    const gnsstime_t t = gpst(2020, 1, 1, 0, 0, 0);
    const double azel[2] = {0.0, 0.5};
    const double horizon[2] = {0.0, 0.0};
    const double sea[3] = {0.8, 0.1, 0.0};
    const double high[3] = {0.8, 0.1, 10001.0};
    const double deep[3] = {0.8, 0.1, -101.0};
    double var = -1.0;
    EXPECT_EQ(sbstropcorr(t, high, azel, &var), 0.0);
    EXPECT_EQ(var, 0.0);
    var = -1.0;
    EXPECT_EQ(sbstropcorr(t, deep, azel, &var), 0.0);
    EXPECT_EQ(var, 0.0);
    var = -1.0;
    EXPECT_EQ(sbstropcorr(t, sea, horizon, &var), 0.0);
    EXPECT_EQ(var, 0.0);
    EXPECT_GT(sbstropcorr(t, sea, azel, nullptr), 0.0);
}

TEST(SbasTroposphere, KeptZenithDelaysFollowTheSeason) {
    // Same place, winter then summer: the second call must not reuse the
    // winter zenith delays.
    const double pos[3] = {50 * D2R, 0.1, 300.0};
    const double azel[2] = {0.0, 90 * D2R};
    const double winter = sbstropcorr(gpst(2007, 1, 28, 0, 0, 0), pos, azel, nullptr);
    const double summer = sbstropcorr(gpst(2007, 7, 29, 0, 0, 0), pos, azel, nullptr);
    EXPECT_GT(std::fabs(summer - winter), 0.01);
    EXPECT_EQ(sbstropcorr(gpst(2007, 1, 28, 0, 0, 0), pos, azel, nullptr), winter);
}

TEST(SbasTroposphere, SeveralThreadsAgree) {
    const gnsstime_t t = gpst(2007, 1, 28, 0, 0, 0);
    const double azel[2] = {0.0, 40 * D2R};
    std::vector<double> want(4);
    for (int k = 0; k < 4; k++) {
        const double pos[3] = {(10 + 15 * k) * D2R, 0.1, 100.0 * k};
        want[k] = sbstropcorr(t, pos, azel, nullptr);
    }
    std::vector<int> bad(4, 0);
    std::vector<std::thread> threads;
    for (int k = 0; k < 4; k++) {
        threads.emplace_back([&, k] {
            const double pos[3] = {(10 + 15 * k) * D2R, 0.1, 100.0 * k};
            for (int i = 0; i < 2000; i++) {
                if (sbstropcorr(t, pos, azel, nullptr) != want[k]) bad[k]++;
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int k = 0; k < 4; k++) EXPECT_EQ(bad[k], 0) << k;
}

}  // namespace
