// The time a record's measurements belong to, on records made here from the
// broadcast orbits of the Rosalia day (2025-01-01): two receivers standing
// still at the open-sky reference and 3 m beside it, GPS L1 codes and
// phases with exact ranges (light time and earth rotation), a receiver
// clock each, an epoch every 15 s for 10 minutes. Sampling instants, tag
// errors, clock re-expressions and gaps of known size are built into the
// records; the check must put every record at the time its measurements
// belong to (known here by construction), leave consistent records alone,
// never read a gap as a change of tag, and leave no record out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "common/gnsstime.h"
#include "common/observations.h"
#include "common/satellites.h"
#include "geo/constants.h"
#include "geo/coordinates.h"
#include "nav/ephemeris.h"
#include "nav/navdata.h"
#include "pos/postpos_internal.h"
#include "pos_test_support.h"
#include "rinex/rinex_driver.h"
#include "test_data.h"

// The check's elevation-mask decision (epoch_times.cpp).
bool epoch_times_below_mask(const double* pos, const double* e);

namespace {

// The Rosalia open-sky reference (its RINEX header), ECEF m.
constexpr double REF[3] = {4127831.9488, 1207193.3655, 4695247.2003};

constexpr int NE = 40;          // epochs per receiver
constexpr double STEP = 15.0;   // s
constexpr double ELEV_MIN = 15.0 * D2R;

const double* position(int rcv) {
    static const double rover[3] = {REF[0] + 2.0, REF[1] - 1.5, REF[2] + 1.2};
    return rcv == OBS_RCV_ROVER ? rover : REF;
}

// What one receiver's record of epoch k is made of (s):
//   sample    the receiver samples this long after the whole second, tag
//             and measurements alike (consistent);
//   reexpr    clock re-expressed: tag and clock term of codes and phases
//             moved together (consistent);
//   tag_err   the tag alone moved (the measurements stay);
//   gap       the epoch is not in the log.
// The time the measurements belong to is then whole second + sample +
// reexpr.
struct Make {
    double sample = 0.0, reexpr = 0.0, tag_err = 0.0;
    bool gap = false;
};
using Plan = std::function<Make(int rcv, int k)>;

Make consistent(int, int) { return Make{}; }

// A satellite's record measured this long before the rest of its epoch.
using Odd = std::function<double(int rcv, int k, int sat)>;

struct Scene {
    pos_test::NavPtr nav{new navdata_t()};
    std::vector<int> sats;
    gnsstime_t t0 = pos_test::gpst(2025, 1, 1, 0, 2, 0.0);
    obsset_t obs{};
    ~Scene() { free_obsset(&obs); }

    bool load() {
        const std::string path = ::vexal::testing::data_path("relative/tuwien_rosalia_2025-001_5s/rref001a00.25p");
        if (::vexal::testing::data_dir().empty() || ::access(path.c_str(), R_OK) != 0) return false;
        if (readrnx(path.c_str(), 1, "", nullptr, nav.get(), nullptr) != 1) return false;
        uniqnav(nav.get());
        double pos[3];
        ecef_to_geodetic(REF, pos);
        for (int s = 1; s <= MAX_PRN_GPS; s++) {
            double rs[6], dts[2], var, e[3], azel[2];
            int svh = 0;
            if (!satpos(t0, t0, s, EPHOPT_BROADCAST, nav.get(), rs, dts, &var, &svh) || svh != 0) continue;
            if (geo_range(rs, REF, e) <= 0.0) continue;
            if (azimuth_elevation(pos, e, azel) < ELEV_MIN) continue;
            sats.push_back(s);
        }
        return sats.size() >= 7;
    }

    // Range (m) and satellite clock (s) of a signal received at `instant`
    // (GPS time) by a receiver at rr; range rate (m/s) into *rate.
    void signal(int sat, gnsstime_t instant, const double* rr, double* rho, double* dts, double* rate = nullptr) const {
        double tau = 0.075, rs[6], clk[2], var, e[3];
        int svh;
        for (int it = 0; it < 4; it++) {
            const gnsstime_t tx = gnsstime_add(instant, -tau);
            satpos(tx, tx, sat, EPHOPT_BROADCAST, nav.get(), rs, clk, &var, &svh);
            *rho = geo_range(rs, rr, e);
            tau = *rho / CLIGHT;
        }
        *dts = clk[0];
        if (rate) *rate = e[0] * rs[3] + e[1] * rs[4] + e[2] * rs[5];
    }

    // The time the measurements of a record were made to belong to.
    gnsstime_t truth(const Make& m, int k) const { return gnsstime_add(t0, k * STEP + m.sample + m.reexpr); }

    // Receiver clock (s) of epoch k: 0.3 and -0.2 us drifting 2 ns/s apart.
    static double clock(int rcv, int k, const Make& m) {
        return (rcv == OBS_RCV_ROVER ? 3e-7 + 2e-9 * k * STEP : -2e-7) + m.reexpr;
    }

    // The code and phase a receiver measures of a satellite at `instant`.
    void measure(int rcv, int k, const Make& m, int s, gnsstime_t instant, double* P, double* L) const {
        double rho, dts;
        const double clk = clock(rcv, k, m);
        signal(s, gnsstime_add(instant, -clk), position(rcv), &rho, &dts);
        *P = rho + CLIGHT * (clk - dts);
        *L = *P / sat_wavelength(s, 0, nav.get()) + 1000.0 * s + 37.0 * rcv;
    }

    // Records of both receivers (the base only with `base`) by the plan.
    void build(const Plan& plan, bool base = true, const Odd& odd = nullptr) {
        free_obsset(&obs);
        std::vector<satobs_t> recs;
        for (int k = 0; k < NE; k++)
            for (int rcv = OBS_RCV_ROVER; rcv <= (base ? OBS_RCV_BASE : OBS_RCV_ROVER); rcv++) {
                const Make m = plan(rcv, k);
                if (m.gap) continue;
                const gnsstime_t tag = gnsstime_add(t0, k * STEP + m.sample + m.reexpr + m.tag_err);
                for (int s : sats) {
                    satobs_t o{};
                    o.time = tag;
                    o.sat = static_cast<uint8_t>(s);
                    o.rcv = static_cast<uint8_t>(rcv);
                    o.code[0] = CODE_L1C;
                    o.snr[0] = 45 * 4;
                    measure(rcv, k, m, s, gnsstime_add(truth(m, k), odd ? -odd(rcv, k, s) : 0.0), &o.P[0], &o.L[0]);
                    recs.push_back(o);
                }
            }
        obs.data = static_cast<satobs_t*>(std::malloc(sizeof(satobs_t) * recs.size()));
        std::copy(recs.begin(), recs.end(), obs.data);
        obs.n = obs.nmax = static_cast<int>(recs.size());
        ASSERT_GT(sortobs(&obs), 0);
    }

    // Epoch index of a record.
    int epoch_of(const satobs_t& o) const { return static_cast<int>(std::lround(gnsstime_diff(o.time, t0) / STEP)); }

    // Largest difference (s) between a record's time and the time its
    // measurements belong to.
    double worst_time_error(const Plan& plan) const {
        double worst = 0.0;
        for (int i = 0; i < obs.n; i++) {
            const satobs_t& o = obs.data[i];
            const int k = epoch_of(o);
            worst = std::max(worst, std::fabs(gnsstime_diff(o.time, truth(plan(o.rcv, k), k))));
        }
        return worst;
    }

    int records(const Plan& plan, bool base) const {
        int n = 0;
        for (int k = 0; k < NE; k++)
            for (int rcv = OBS_RCV_ROVER; rcv <= (base ? OBS_RCV_BASE : OBS_RCV_ROVER); rcv++)
                n += plan(rcv, k).gap ? 0 : static_cast<int>(sats.size());
        return n;
    }
};

#define SCENE(name)                                                                      \
    Scene name;                                                                          \
    if (!name.load()) GTEST_SKIP() << "Rosalia navigation file not found or too few satellites"

struct Case {
    const char* name;
    Plan plan;
    bool base;     // the other receiver is there
    int moved;     // epochs whose records get another time
    double tol;    // s, records' times against the truth afterwards
};

class EpochTimes : public ::testing::TestWithParam<Case> {};

// Every record ends up at the time its measurements belong to, no record is
// left out, and epochs are sorted again where times moved.
TEST_P(EpochTimes, RecordsGetTheTimeTheirMeasurementsBelongTo) {
    const Case& c = GetParam();
    SCENE(sc);
    sc.build(c.plan, c.base);
    ASSERT_EQ(sc.obs.n, sc.records(c.plan, c.base));
    ppstate.nepoch = -1;
    EXPECT_EQ(verify_epoch_times(&sc.obs, sc.nav.get()), c.moved);
    EXPECT_EQ(sc.obs.n, sc.records(c.plan, c.base)) << "no record is left out";
    EXPECT_LE(sc.worst_time_error(c.plan), c.tol);
    if (c.moved > 0) {
        int epochs = 0;
        for (int k = 0; k < NE; k++) epochs += !c.plan(OBS_RCV_ROVER, k).gap || (c.base && !c.plan(OBS_RCV_BASE, k).gap);
        EXPECT_EQ(ppstate.nepoch, epochs) << "epochs after sorting again";
    }
}

// Tags 1 ms late from epoch `from` of the rover (xx.001) while the
// measurements keep the whole second.
Plan rover_tags_late(int from) {
    return [from](int rcv, int k) { return rcv == 1 && k >= from ? Make{0, 0, 1e-3} : Make{}; };
}

// Every third to fifth epoch of both receivers missing, in irregular runs.
bool missing(int k) { return k % 7 == 2 || k % 7 == 3 || k % 11 == 5 || (k > 20 && k < 26); }

const Case CASES[] = {
    {"consistent", consistent, true, 0, 1e-9},
    // Receivers that sample off the whole second, tag and measurements
    // alike, are left alone: 0.5 ms, and 1 ms for the whole file, where
    // only the other receiver can tell it from a converter's artefact.
    {"rover samples 0.5 ms after the second", [](int rcv, int) { return rcv == 1 ? Make{5e-4} : Make{}; }, true, 0,
     1e-9},
    {"rover samples 1 ms after the second", [](int rcv, int) { return rcv == 1 ? Make{1e-3} : Make{}; }, true, 0, 1e-9},
    // Clock re-expressed by 1 ms from epoch 13: tag, codes and phases agree.
    {"rover clock re-expressed by 1 ms", [](int rcv, int k) { return rcv == 1 && k >= 13 ? Make{0, 1e-3} : Make{}; },
     true, 0, 1e-9},
    // A low-cost receiver steered 9.5 ms before the second, with gaps.
    {"rover clock 9.5 ms off with gaps",
     [](int rcv, int k) {
         Make m = rcv == 1 ? Make{0, -9.5e-3} : Make{};
         m.gap = rcv == 1 && missing(k);
         return m;
     },
     true, 0, 1e-9},
    // Gaps are no change of tag, on the grid or 1 ms off it.
    {"both receivers with gaps", [](int, int k) { return Make{0, 0, 0, missing(k)}; }, true, 0, 1e-9},
    {"rover tags 1 ms late with gaps",
     [](int rcv, int k) {
         Make m = rover_tags_late(0)(rcv, k);
         m.gap = missing(k);
         return m;
     },
     true, NE - 17, 1e-9},
    // Tags 1 ms late from epoch 13: the phases at the boundary tell it.
    {"rover tags 1 ms late from epoch 13", rover_tags_late(13), true, NE - 13, 1e-9},
    {"rover tags 1 ms late from epoch 13, no base", rover_tags_late(13), false, NE - 13, 1e-9},
    {"rover tags 1 ms late from epoch 27, no base", rover_tags_late(27), false, NE - 27, 1e-9},
    // Tags 1 ms late all along: the base's codes tell it.
    {"rover tags 1 ms late", rover_tags_late(0), true, NE, 1e-9},
    // One tag 1 ms early (xx.999).
    {"one rover tag 1 ms early", [](int rcv, int k) { return rcv == 1 && k == 20 ? Make{0, 0, -1e-3} : Make{}; },
     true, 1, 1e-9},
    {"base tags 1 ms late from epoch 30", [](int rcv, int k) { return rcv == 2 && k >= 30 ? Make{0, 0, 1e-3} : Make{}; },
     true, NE - 30, 1e-9},
    // A clock step as converters write it, twice: tags 1 ms early from
    // epoch 10 and 2 ms early from epoch 25, the measurements on the grid.
    {"base tags stepping -1 and -2 ms",
     [](int rcv, int k) { return rcv == 2 && k >= 10 ? Make{0, 0, k >= 25 ? -2e-3 : -1e-3} : Make{}; }, true, NE - 10,
     1e-9},
    // A clock steered or re-expressed off the second takes the converter's
    // steps along with every tag: they keep their size from the receiver's
    // own instant, far off the grid or near it.
    {"base clock 9.5 ms off, tags stepping -1 and -2 ms",
     [](int rcv, int k) { return rcv == 2 ? Make{0, -9.5e-3, k >= 25 ? -2e-3 : k >= 10 ? -1e-3 : 0.0} : Make{}; }, true,
     NE - 10, 1e-9},
    {"rover clock 20.25 ms off, tags 1 ms late from epoch 13, no base",
     [](int rcv, int k) { return rcv == 1 ? Make{0, 20.25e-3, k >= 13 ? 1e-3 : 0.0} : Make{}; }, false, NE - 13, 1e-9},
    {"rover clock 4.5 ms off, tags 1 ms early from epoch 13, no base",
     [](int rcv, int k) { return rcv == 1 ? Make{0, 4.5e-3, k >= 13 ? -1e-3 : 0.0} : Make{}; }, false, NE - 13, 1e-9},
    // Two whole milliseconds off: the grid or the receiver's instant, which
    // the base's codes tell.
    {"rover clock 2 ms off, tags 1 ms early from epoch 13",
     [](int rcv, int k) { return rcv == 1 ? Make{0, 2e-3, k >= 13 ? -1e-3 : 0.0} : Make{}; }, true, NE - 13, 1e-9},
    {"rover clock 0.3 ms off, tags stepping -1 and -2 ms",
     [](int rcv, int k) { return rcv == 1 ? Make{0, 3e-4, k >= 25 ? -2e-3 : k >= 10 ? -1e-3 : 0.0} : Make{}; }, true,
     NE - 10, 1e-9},
    // A step after a gap longer than a phase link spans (90 s).
    {"rover clock 9.5 ms off, tags 1 ms early after a long gap",
     [](int rcv, int k) {
         Make m = rcv == 1 ? Make{0, -9.5e-3, k >= 20 ? -1e-3 : 0.0} : Make{};
         m.gap = rcv == 1 && k >= 14 && k < 20;
         return m;
     },
     true, NE - 20, 1e-9},
};

INSTANTIATE_TEST_SUITE_P(Synthetic, EpochTimes, ::testing::ValuesIn(CASES), pos_test::row_test_name<Case>);

// Without the other receiver and without a boundary, the receiver's own
// codes against the broadcast orbits speak where they are decisive (here
// from some 4 ms, GPS alone), and the prior where not: a tag one or two
// whole milliseconds off the grid is taken for a converter's artefact and
// put on the grid, other offsets are the receiver's own sampling and stay.
// A receiver truly sampling 1 ms off is the prior's known miss: only the
// other receiver can tell it (the table above).
TEST(EpochTimesAlone, OwnCodesWhereDecisiveElseThePrior) {
    SCENE(sc);
    const struct {
        Make make;
        bool to_grid;
    } rows[] = {{{0, 0, 1e-3}, true},  {{0, 0, -2e-3}, true}, {{0, 0, 4e-3}, true}, {{5e-4}, false},
                {{3e-3}, false},       {{4e-3}, false},       {{1e-3}, true}};
    for (const auto& r : rows) {
        SCOPED_TRACE("sampled " + std::to_string(r.make.sample) + " s, tags " + std::to_string(r.make.tag_err) +
                     " s off");
        sc.build([&](int, int) { return r.make; }, false);
        EXPECT_EQ(verify_epoch_times(&sc.obs, sc.nav.get()), r.to_grid ? NE : 0);
        const double offset = r.make.sample + r.make.tag_err;
        for (int i = 0; i < sc.obs.n; i++) {
            const satobs_t& o = sc.obs.data[i];
            EXPECT_NEAR(gnsstime_diff(o.time, gnsstime_add(sc.t0, sc.epoch_of(o) * STEP)), r.to_grid ? 0.0 : offset,
                        1e-9);
        }
    }
}

// A satellite's record of a receiver sampling 1 ms after the second,
// measured on the second itself (1 ms before the rest of its epoch): the
// epoch keeps its time, and that record's code and phase are brought to
// the epoch's instant as the receiver would have measured them there.
TEST(EpochTimesOddRecord, ARecordOfAnotherInstantIsBroughtToItsEpoch) {
    SCENE(sc);
    // The satellite of the largest range rate.
    int odd_sat = 0;
    double best = 0.0;
    for (int s : sc.sats) {
        double rho, dts, rate;
        sc.signal(s, sc.t0, REF, &rho, &dts, &rate);
        if (std::fabs(rate) > best) {
            best = std::fabs(rate);
            odd_sat = s;
        }
    }
    ASSERT_GT(best, 200.0);
    const Plan plan = [](int rcv, int) { return rcv == 1 ? Make{1e-3} : Make{}; };
    for (int k : {0, 20, NE - 1}) {
        SCOPED_TRACE("epoch " + std::to_string(k));
        sc.build(plan, true, [&](int rcv, int e, int s) { return rcv == 1 && e == k && s == odd_sat ? 1e-3 : 0.0; });
        const int n = sc.obs.n;
        EXPECT_EQ(verify_epoch_times(&sc.obs, sc.nav.get()), 0);
        EXPECT_EQ(sc.obs.n, n);
        EXPECT_LE(sc.worst_time_error(plan), 1e-9);
        for (int i = 0; i < sc.obs.n; i++) {
            const satobs_t& o = sc.obs.data[i];
            if (o.rcv != OBS_RCV_ROVER || o.sat != odd_sat || std::abs(sc.epoch_of(o) - k) > 1) continue;
            double P, L;
            sc.measure(1, sc.epoch_of(o), plan(1, k), odd_sat, sc.truth(plan(1, k), sc.epoch_of(o)), &P, &L);
            EXPECT_NEAR(o.P[0], P, 0.002) << "epoch " << sc.epoch_of(o);
            EXPECT_NEAR((o.L[0] - L) * sat_wavelength(odd_sat, 0, sc.nav.get()), 0.0, 0.002)
                << "epoch " << sc.epoch_of(o);
            EXPECT_EQ(o.lli[0], 0) << "no slip is made of it";
        }
    }
}

// The check decides its elevation mask (10 deg) with arithmetic of its own:
// the same decisions as azimuth_elevation, also within a hair of the mask,
// where only the arc sine can tell.
TEST(EpochTimesGeometry, MaskAsTheGeodeticFunctionsGiveIt) {
    const double mask = 10.0 * D2R;
    // Receivers: mid-latitude, southern, polar, on the equator, and a
    // position far below the ellipsoid (azimuth_elevation's zenith).
    const double places[][3] = {{48.2 * D2R, 16.4 * D2R, 180.0},   {-33.9 * D2R, 151.2 * D2R, 40.0},
                                {89.9 * D2R, -60.0 * D2R, 2800.0}, {0.0, 0.0, 0.0},
                                {10.0 * D2R, 20.0 * D2R, -7.0e6}};
    const double offsets[] = {0.0,   1e-16, -1e-16, 1e-13, -1e-13, 4e-9, -4e-9, 2e-8,
                              -2e-8, 1e-6,  -1e-6,  0.3,   -0.3,   1.3,  -0.2};
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> azimuth(0.0, 2.0 * PI);
    int below = 0, above = 0;
    for (const auto& pos : places) {
        double E[9];
        enu_matrix(pos, E);
        for (double off : offsets)
            for (int k = 0; k < 8; k++) {
                const double el = mask + off, az = azimuth(rng);
                const double enu[3] = {std::cos(el) * std::sin(az), std::cos(el) * std::cos(az), std::sin(el)};
                double e[3];
                for (int i = 0; i < 3; i++) e[i] = E[i * 3] * enu[0] + E[i * 3 + 1] * enu[1] + E[i * 3 + 2] * enu[2];
                const bool expect = azimuth_elevation(pos, e, nullptr) < mask;
                EXPECT_EQ(epoch_times_below_mask(pos, e), expect) << "lat " << pos[0] << " elevation " << el;
                (expect ? below : above)++;
            }
    }
    EXPECT_GT(below, 100);
    EXPECT_GT(above, 100);
}

}  // namespace
