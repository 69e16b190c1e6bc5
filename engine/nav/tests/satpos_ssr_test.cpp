// Broadcast positions with SSR corrections: the correction directions
// (radial, along-track, cross-track) against the geometry of the broadcast
// orbit, the clock with its relativistic term, ages, issues of data and the
// limits that reject a correction.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "common/gnsstime.h"
#include "common/options.h"
#include "common/satellites.h"
#include "nav/ephemeris.h"
#include "nav/navdata.h"

namespace {

constexpr double C = 299792458.0;

// GPS PRN 2, 2023-03-14 02:00 (BRDC00WRD_S_20230730000_01D_MN), IODE 10;
// eccentricity 0.0199, so the radial direction differs from the position
// direction by about a degree.
kepleph_t g02(int iode) {
    kepleph_t e{};
    e.sat = 2;
    e.iode = e.iodc = iode;
    e.week = 2253;
    e.toe = e.toc = gnsstime_from_gpsweek(2253, 180000.0);
    e.toe_sow = 180000.0;
    e.a = 5153.688257217 * 5153.688257217;
    e.ecc = 1.988122204784e-02;
    e.i0 = 9.674377863070e-01;
    e.omega0 = -2.734466303052;
    e.omega = -1.318178428885;
    e.m0 = 2.452188655409;
    e.delta_n = 4.300893435189e-09;
    e.omega_dot = -7.786395763209e-09;
    e.idot = -2.071514858337e-10;
    e.crc = 279.03125, e.crs = -59.71875;
    e.cuc = -3.078952431679e-06, e.cus = 5.207955837250e-06;
    e.cic = 2.887099981308e-07, e.cis = -9.685754776001e-08;
    e.af0 = -6.145141087472e-04;
    e.af1 = 2.842170943040e-12;
    e.af2 = 1e-19;
    e.fit = 4.0;
    return e;
}

struct Nav {
    std::unique_ptr<navdata_t> nav = std::make_unique<navdata_t>();
    Nav() {
        nav->eph = static_cast<kepleph_t*>(std::calloc(2, sizeof(kepleph_t)));
        nav->eph[0] = g02(10);
        nav->eph[1] = g02(11);
        nav->eph[1].m0 += 1e-4;  // another record: 2.6 km along the orbit
        nav->n = nav->nmax = 2;
    }
    ~Nav() { free_navdata(nav.get(), NAV_ALL); }
    navdata_t* get() { return nav.get(); }
    ssrcorr_t& ssr() { return nav->ssr[2 - 1]; }
};

const gnsstime_t T = gnsstime_from_gpsweek(2253, 180300.0);  // transmission time

void set_orbit_clock(ssrcorr_t& s, gnsstime_t epoch, int iod, int iode) {
    s.epoch[SSR_ORBIT] = s.epoch[SSR_CLOCK] = epoch;
    s.iod[SSR_ORBIT] = s.iod[SSR_CLOCK] = iod;
    s.iode = iode;
}

double dot(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double norm(const double* a) { return std::sqrt(dot(a, a)); }

struct State {
    double rs[6] = {}, dts[2] = {}, var = 0.0;
    int svh = 0;
    int ok = 0;
};

State ssr_state(Nav& nav, gnsstime_t t = T, int opt = EPHOPT_BROADCAST_SSR_APC) {
    State s;
    s.ok = satpos(t, t, 2, opt, nav.get(), s.rs, s.dts, &s.var, &s.svh);
    return s;
}

State broadcast(Nav& nav, int iode, gnsstime_t t = T) {
    State s;
    s.ok = ephpos(t, t, 2, nav.get(), iode, s.rs, s.dts, &s.var, &s.svh);
    return s;
}

// Each correction component moves the position against its own direction:
// along-track against the velocity, cross-track against the orbit normal,
// radial against the third axis of that frame (close to the position
// direction, exactly perpendicular to the velocity).
TEST(SatposSsr, CorrectionDirections) {
    Nav nav;
    const State b = broadcast(nav, 10);
    ASSERT_EQ(b.ok, 1);
    const double* r = b.rs;
    const double* v = b.rs + 3;
    const double h[3] = {r[1] * v[2] - r[2] * v[1], r[2] * v[0] - r[0] * v[2], r[0] * v[1] - r[1] * v[0]};

    struct Row {
        double radial, along, cross;
    };
    for (const Row& row : {Row{1.0, 0, 0}, Row{0, 2.0, 0}, Row{0, 0, -3.0}, Row{1.5, -2.5, 0.5}}) {
        set_orbit_clock(nav.ssr(), T, 4, 10);
        nav.ssr().orbit[0] = row.radial;
        nav.ssr().orbit[1] = row.along;
        nav.ssr().orbit[2] = row.cross;
        const State s = ssr_state(nav);
        ASSERT_EQ(s.ok, 1);
        double d[3];
        for (int i = 0; i < 3; i++) d[i] = s.rs[i] - r[i];
        EXPECT_NEAR(dot(d, v) / norm(v), -row.along, 1e-6);
        EXPECT_NEAR(dot(d, h) / norm(h), -row.cross, 1e-6);
        EXPECT_NEAR(norm(d), std::sqrt(row.radial * row.radial + row.along * row.along +
                                       row.cross * row.cross), 1e-6);
        if (row.along == 0 && row.cross == 0) {
            // Radial: within the eccentricity of the position direction.
            EXPECT_NEAR(dot(d, r) / norm(r), -row.radial, row.radial * 2e-4);
        }
        for (int i = 3; i < 6; i++) EXPECT_EQ(s.rs[i], b.rs[i]);
    }
}

// The clock: broadcast polynomial with the relativistic term from the
// position and velocity, plus the clock correction in metres.
TEST(SatposSsr, ClockAndVariance) {
    Nav nav;
    set_orbit_clock(nav.ssr(), gnsstime_add(T, -20.0), 4, 10);
    nav.ssr().clock[0] = 1.5;
    nav.ssr().clock[1] = 0.01;
    nav.ssr().clock[2] = 0.001;
    nav.ssr().ura_index = 0x19;  // class 3, value 1
    const State s = ssr_state(nav);
    ASSERT_EQ(s.ok, 1);
    const kepleph_t e = g02(10);
    const double t = 300.0;
    const double poly = e.af0 + e.af1 * t + e.af2 * t * t;
    const double rel = -2.0 * dot(s.rs, s.rs + 3) / (C * C);
    const double dclk = 1.5 + 0.01 * 20 + 0.001 * 400;
    EXPECT_NEAR(s.dts[0], poly + rel + dclk / C, 1e-16);
    EXPECT_NEAR(s.dts[1], e.af1 + 2 * e.af2 * t, 1e-20);
    // URA class 3, value 1: (3^3 (1 + 1/4) - 1) mm.
    EXPECT_NEAR(s.var, std::pow((27 * 1.25 - 1) * 1e-3, 2), 1e-15);
    // The relativistic term of a 0.02-eccentricity orbit is some nanoseconds.
    EXPECT_GT(std::fabs(rel), 1e-9);
}

// Rates apply from the middle of the update interval; a high-rate clock of
// the orbit's issue of data younger than 10 s is added.
TEST(SatposSsr, UpdateIntervalAndHighRateClock) {
    Nav nav;
    set_orbit_clock(nav.ssr(), gnsstime_add(T, -40.0), 4, 10);
    nav.ssr().update_interval[SSR_ORBIT] = 30.0;
    nav.ssr().update_interval[SSR_CLOCK] = 60.0;
    nav.ssr().orbit_rate[1] = 0.01;  // along-track
    nav.ssr().clock[1] = 0.002;
    const State b = broadcast(nav, 10);
    State s = ssr_state(nav);
    ASSERT_EQ(s.ok, 1);
    double d[3];
    for (int i = 0; i < 3; i++) d[i] = s.rs[i] - b.rs[i];
    EXPECT_NEAR(norm(d), 0.01 * (40 - 15), 1e-6);
    const double base = s.dts[0];

    nav.ssr().epoch[SSR_HRCLOCK] = gnsstime_add(T, -9.5);
    nav.ssr().iod[SSR_HRCLOCK] = 4;
    nav.ssr().hr_clock = 0.3;
    s = ssr_state(nav);
    EXPECT_NEAR((s.dts[0] - base) * C, 0.3, 1e-6);
    nav.ssr().epoch[SSR_HRCLOCK] = gnsstime_add(T, -10.0);  // too old
    EXPECT_NEAR((ssr_state(nav).dts[0] - base) * C, 0.0, 1e-6);
    nav.ssr().epoch[SSR_HRCLOCK] = T;
    nav.ssr().iod[SSR_HRCLOCK] = 5;  // another issue of data
    EXPECT_NEAR((ssr_state(nav).dts[0] - base) * C, 0.0, 1e-6);
    const kepleph_t e = g02(10);
    const double t = 300.0;
    const double poly = e.af0 + e.af1 * t + e.af2 * t * t - 2.0 * dot(s.rs, s.rs + 3) / (C * C);
    // 1e-5 m: the relativistic term here uses the corrected position (0.25 m off).
    EXPECT_NEAR((base - poly) * C, 0.002 * (40 - 30), 1e-5);
}

// The broadcast record is the one whose issue of data the correction names.
TEST(SatposSsr, BroadcastRecordOfTheCorrectionsIode) {
    Nav nav;
    for (int iode : {10, 11}) {
        set_orbit_clock(nav.ssr(), T, 1, iode);
        const State s = ssr_state(nav);
        const State b = broadcast(nav, iode);
        ASSERT_EQ(s.ok, 1);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(s.rs[i], b.rs[i], 1e-6) << iode;
    }
    set_orbit_clock(nav.ssr(), T, 1, 12);  // no such record
    EXPECT_EQ(ssr_state(nav).ok, 0);
}

TEST(SatposSsr, RejectedCorrections) {
    struct Row {
        const char* what;
        void (*edit)(ssrcorr_t&);
        int svh;  // health after the failure
    };
    const Row rows[] = {
        {"no orbit", [](ssrcorr_t& s) { s.epoch[SSR_ORBIT] = gnsstime_t{}; }, 0},
        {"no clock", [](ssrcorr_t& s) { s.epoch[SSR_CLOCK] = gnsstime_t{}; }, 0},
        {"iod differ", [](ssrcorr_t& s) { s.iod[SSR_CLOCK] = 5; }, -1},
        {"orbit 90.5 s old", [](ssrcorr_t& s) { s.epoch[SSR_ORBIT] = gnsstime_add(T, -90.5); }, -1},
        {"clock 90.5 s ahead", [](ssrcorr_t& s) { s.epoch[SSR_CLOCK] = gnsstime_add(T, 90.5); }, -1},
        {"orbit above 10 m", [](ssrcorr_t& s) { s.orbit[0] = 8.0, s.orbit[1] = 6.1; }, -1},
        {"clock above 1 us", [](ssrcorr_t& s) { s.clock[0] = -299.8; }, -1},
    };
    for (const Row& row : rows) {
        Nav nav;
        set_orbit_clock(nav.ssr(), T, 4, 10);
        row.edit(nav.ssr());
        const State s = ssr_state(nav);
        EXPECT_EQ(s.ok, 0) << row.what;
        EXPECT_EQ(s.svh, row.svh) << row.what;
    }
    // Just inside the limits.
    Nav nav;
    set_orbit_clock(nav.ssr(), gnsstime_add(T, -90.0), 4, 10);
    nav.ssr().orbit[0] = 8.0, nav.ssr().orbit[1] = 6.0;
    nav.ssr().clock[0] = 299.79;
    EXPECT_EQ(ssr_state(nav).ok, 1);
}

// Corrections referred to the centre of mass add the satellite antenna
// offset; a satellite without an antenna model gets none.
TEST(SatposSsr, CentreOfMassWithoutAntennaModel) {
    Nav nav;
    set_orbit_clock(nav.ssr(), T, 4, 10);
    nav.ssr().orbit[0] = 0.5;
    const State apc = ssr_state(nav, T, EPHOPT_BROADCAST_SSR_APC);
    const State com = ssr_state(nav, T, EPHOPT_BROADCAST_SSR_COM);
    ASSERT_EQ(com.ok, 1);
    for (int i = 0; i < 6; i++) EXPECT_EQ(com.rs[i], apc.rs[i]);
    EXPECT_EQ(com.dts[0], apc.dts[0]);
}

}  // namespace
