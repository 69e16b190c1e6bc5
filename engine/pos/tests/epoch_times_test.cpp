// Verification of epoch times against the measurements, on records made
// here from the broadcast orbits of the Rosalia day (2025-01-01): two
// receivers standing still at the open-sky reference and 3 m beside it, GPS L1 codes and phases with
// exact ranges (light time and earth rotation), a receiver clock each, an
// epoch every 15 s for 10 minutes. Tag errors, sampling instants and clock
// re-expressions of known size are built into the records; the check must
// put every record back to the time its measurements belong to (known
// here by construction), leave consistent records alone, keep epochs it
// cannot decide out of ambiguity resolution, and treat a record whose
// satellites belong to different instants as the odd one out.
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
//   early     the measurements taken this long before the instant the
//             tag and the clock term say.
// The time the measurements belong to is then whole second + sample +
// reexpr - early.
struct Make {
    double sample = 0.0, reexpr = 0.0, tag_err = 0.0, early = 0.0;
};
using Plan = std::function<Make(int rcv, int k)>;

Make consistent(int, int) { return Make{}; }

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
    gnsstime_t truth(const Make& m, int k) const {
        return gnsstime_add(t0, k * STEP + m.sample + m.reexpr - m.early);
    }

    // Records of both receivers (the base only with `base`) by the plan;
    // `odd(rcv, k, sat)` gives a satellite's record measured that many
    // seconds before the rest of its epoch.
    void build(const Plan& plan, bool base = true, std::function<double(int, int, int)> odd = nullptr) {
        free_obsset(&obs);
        std::vector<satobs_t> recs;
        for (int k = 0; k < NE; k++)
            for (int rcv = OBS_RCV_ROVER; rcv <= (base ? OBS_RCV_BASE : OBS_RCV_ROVER); rcv++) {
                const Make m = plan(rcv, k);
                // Receiver clocks: 0.3 and -0.2 us drifting 2 ns/s apart.
                const double clk = (rcv == OBS_RCV_ROVER ? 3e-7 + 2e-9 * k * STEP : -2e-7) + m.reexpr;
                const gnsstime_t belongs = truth(m, k);
                const gnsstime_t tag = gnsstime_add(t0, k * STEP + m.sample + m.reexpr + m.tag_err);
                for (int s : sats) {
                    const double off = odd ? odd(rcv, k, s) : 0.0;
                    double rho, dts;
                    signal(s, gnsstime_add(belongs, -clk - off), position(rcv), &rho, &dts);
                    satobs_t o{};
                    o.time = tag;
                    o.sat = static_cast<uint8_t>(s);
                    o.rcv = static_cast<uint8_t>(rcv);
                    o.code[0] = CODE_L1C;
                    o.snr[0] = 45 * 4;
                    o.P[0] = rho + CLIGHT * (clk - dts);
                    o.L[0] = o.P[0] / sat_wavelength(s, 0, nav.get()) + 1000.0 * s + 37.0 * rcv;
                    recs.push_back(o);
                }
            }
        obs.data = static_cast<satobs_t*>(std::malloc(sizeof(satobs_t) * recs.size()));
        std::copy(recs.begin(), recs.end(), obs.data);
        obs.n = obs.nmax = static_cast<int>(recs.size());
        ASSERT_GT(sortobs(&obs), 0);
    }

    // Largest difference (s) between a record's time and the time its
    // measurements belong to.
    double worst_time_error(const Plan& plan) const {
        double worst = 0.0;
        for (int i = 0; i < obs.n; i++) {
            const satobs_t& o = obs.data[i];
            const int k = static_cast<int>(std::lround(gnsstime_diff(o.time, t0) / STEP));
            worst = std::max(worst, std::fabs(gnsstime_diff(o.time, truth(plan(o.rcv, k), k))));
        }
        return worst;
    }

    // Whether the epoch k of receiver rcv counts as unverified.
    bool unverified(int rcv, int k) const {
        for (int i = 0; i < obs.n; i++) {
            const satobs_t& o = obs.data[i];
            if (o.rcv == rcv && std::lround(gnsstime_diff(o.time, t0) / STEP) == k) return epoch_unverified(&o, 1);
        }
        ADD_FAILURE() << "no record of receiver " << rcv << " epoch " << k;
        return false;
    }
};

#define SCENE(name)                                                                      \
    Scene name;                                                                          \
    if (!name.load()) GTEST_SKIP() << "Rosalia navigation file not found or too few satellites"

struct Case {
    const char* name;
    Plan plan;
    int moved;     // epochs whose records get another time
    double tol;    // s, records' times against the truth afterwards
};

class EpochTimes : public ::testing::TestWithParam<Case> {};

// Every record ends up at the time its measurements belong to, all epochs
// decided.
TEST_P(EpochTimes, RecordsGetTheTimeTheirMeasurementsBelongTo) {
    const Case& c = GetParam();
    SCENE(sc);
    sc.build(c.plan);
    const int n = sc.obs.n;
    EXPECT_EQ(verify_epoch_times(&sc.obs, sc.nav.get()), c.moved);
    EXPECT_EQ(sc.obs.n, n) << "no record is dropped";
    EXPECT_LE(sc.worst_time_error(c.plan), c.tol);
    EXPECT_TRUE(ppstate.unverified.empty()) << ppstate.unverified.size() << " epochs unverified";
    if (c.moved > 0) {
        EXPECT_EQ(ppstate.nepoch, NE) << "epochs after sorting again";
    }
}

const Case CASES[] = {
    {"consistent", consistent, 0, 1e-9},
    // A receiver that truly samples off the whole second is left alone.
    {"rover samples 0.5 ms after the second", [](int rcv, int) { return rcv == 1 ? Make{5e-4, 0, 0, 0} : Make{}; }, 0,
     1e-9},
    // Clock re-expressed by 1 ms from epoch 13 on: tag, codes and phases agree.
    {"rover clock re-expressed by 1 ms",
     [](int rcv, int k) { return rcv == 1 && k >= 13 ? Make{0, 1e-3, 0, 0} : Make{}; }, 0, 1e-9},
    // Tags written 1 ms late from epoch 13 (xx.001) while the measurements
    // keep the whole second: most of the chain is wrong, the codes against
    // the base tell which part.
    {"rover tags 1 ms late from epoch 13",
     [](int rcv, int k) { return rcv == 1 && k >= 13 ? Make{0, 0, 1e-3, 0} : Make{}; }, NE - 13, 1e-9},
    // One tag 1 ms early (xx.999).
    {"one rover tag 1 ms early", [](int rcv, int k) { return rcv == 1 && k == 20 ? Make{0, 0, -1e-3, 0} : Make{}; },
     1, 1e-9},
    {"base tags 1 ms late from epoch 30",
     [](int rcv, int k) { return rcv == 2 && k >= 30 ? Make{0, 0, 1e-3, 0} : Make{}; }, NE - 30, 1e-9},
    // Tags on the whole second, measurements 0.8 ms before it from epoch
    // 13: nothing in the tags shows it, the size comes from the phases
    // alone (a slope against the range rates), to the microsecond.
    {"rover measurements 0.8 ms early from epoch 13",
     [](int rcv, int k) { return rcv == 1 && k >= 13 ? Make{0, 0, 0, 8e-4} : Make{}; }, NE - 13, 1.5e-6},
    {"base measurements 0.9 ms early from epoch 25",
     [](int rcv, int k) { return rcv == 2 && k >= 25 ? Make{0, 0, 0, 9e-4} : Make{}; }, NE - 25, 1.5e-6},
};

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    std::string s;
    for (const char* p = info.param.name; *p; p++) s += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return s;
}

INSTANTIATE_TEST_SUITE_P(Synthetic, EpochTimes, ::testing::ValuesIn(CASES), case_name);

// Without the base the codes cannot say which part of a chain is right:
// the chain keeps the tags of its longest part, and every epoch moved is
// kept out of ambiguity resolution, the others not.
TEST(EpochTimesUndecided, KeepsTheLongestPartAndTheMovedEpochsOutOfAmbiguityResolution) {
    SCENE(sc);
    struct Row {
        int from;       // rover tags 1 ms late from this epoch
        bool right;     // the longest part is the right one
    } rows[] = {{27, true}, {13, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE("tags late from epoch " + std::to_string(r.from));
        const Plan plan = [&](int, int k) { return k >= r.from ? Make{0, 0, 1e-3, 0} : Make{}; };
        sc.build(plan, false);
        const int moved = r.right ? NE - r.from : r.from;
        EXPECT_EQ(verify_epoch_times(&sc.obs, sc.nav.get()), moved);
        EXPECT_EQ(static_cast<int>(ppstate.unverified.size()), moved);
        int listed = 0;
        for (int k = 0; k < NE; k++) {
            const bool is_moved = r.right ? k >= r.from : k < r.from;
            EXPECT_EQ(sc.unverified(OBS_RCV_ROVER, k), is_moved) << "epoch " << k;
            listed += sc.unverified(OBS_RCV_ROVER, k);
        }
        EXPECT_EQ(listed, moved);
        if (r.right) {
            EXPECT_LE(sc.worst_time_error(plan), 1e-9);
        }
    }
}

// One satellite's record of an epoch measured 20 ms before the rest: the
// rover's epoch is kept out of ambiguity resolution, the base's epoch is
// left out; no time moves and every other epoch stays as it is.
TEST(EpochTimesOddRecord, AnEpochWhoseSatellitesBelongToDifferentInstantsIsSetAside) {
    SCENE(sc);
    // The satellite of the largest range rate, so the 20 ms show clearly.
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
    for (int rcv : {OBS_RCV_ROVER, OBS_RCV_BASE}) {
        SCOPED_TRACE(rcv == OBS_RCV_ROVER ? "rover" : "base");
        sc.build(consistent, true, [&](int r, int k, int s) { return r == rcv && k == 20 && s == odd_sat ? 0.02 : 0.0; });
        const int n = sc.obs.n;
        EXPECT_EQ(verify_epoch_times(&sc.obs, sc.nav.get()), 0);
        EXPECT_LE(sc.worst_time_error(consistent), 1e-9);
        if (rcv == OBS_RCV_ROVER) {
            EXPECT_EQ(sc.obs.n, n);
            ASSERT_EQ(ppstate.unverified.size(), 1u);
            EXPECT_TRUE(sc.unverified(OBS_RCV_ROVER, 20));
            EXPECT_FALSE(sc.unverified(OBS_RCV_ROVER, 19));
            EXPECT_FALSE(sc.unverified(OBS_RCV_ROVER, 21));
        } else {
            EXPECT_EQ(sc.obs.n, n - static_cast<int>(sc.sats.size())) << "the base epoch is left out";
            EXPECT_TRUE(ppstate.unverified.empty());
            EXPECT_EQ(ppstate.nepoch, NE) << "the rover epoch stays";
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
