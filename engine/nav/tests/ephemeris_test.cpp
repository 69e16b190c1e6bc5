// Ephemeris selection (limits, ties, issue of data, Galileo data sources, the
// satellite index against the plain definition), accuracy variances, and the
// satellite states of an epoch for missing or failing inputs. Orbits and
// clocks against precise products and real pseudoranges are tested with the
// RINEX reader (rinex/tests/broadcast_orbit_test.cpp).
#include "nav/ephemeris.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/gnsstime.h"
#include "common/options.h"
#include "common/satellites.h"
#include "nav/tests/nav_fixture.h"

namespace {

const gnsstime_t T0 = gnsstime_from_calendar({2025, 1, 1, 2, 0, 0});

gnsstime_t at(double seconds) { return gnsstime_add(T0, seconds); }

kepleph_t keph(const char* id, double toe_offset, int iode = 1, int code = 0) {
    kepleph_t e{};
    e.sat = sat_from_id(id);
    e.toe = e.toc = at(toe_offset);
    e.iode = iode;
    e.code = code;
    return e;
}

// G02 of 2025-01-01, toe 02:00 GPST (week 2347, 266400 s), as broadcast.
kepleph_t g02() {
    kepleph_t e{};
    e.sat = sat_from_id("G02");
    e.iode = 61;
    e.iodc = 61;
    e.week = 2347;
    e.toe = e.toc = gnsstime_from_gpsweek(2347, 266400.0);
    e.toe_sow = 266400.0;
    e.af0 = -2.786489203572e-04;
    e.af1 = 8.981260180008e-12;
    e.crs = 1.398750000000e+02;
    e.delta_n = 4.369110562421e-09;
    e.m0 = -2.207625343062e+00;
    e.cuc = 7.651746273041e-06;
    e.ecc = 1.654636068270e-02;
    e.cus = 2.972781658173e-06;
    e.a = 5.153683757782e+03 * 5.153683757782e+03;
    e.cic = -1.676380634308e-08;
    e.omega0 = -1.947755109236e+00;
    e.cis = 3.241002559662e-07;
    e.i0 = 9.663893699734e-01;
    e.crc = 3.256875000000e+02;
    e.omega = -1.064077927871e+00;
    e.omega_dot = -7.961760210699e-09;
    e.idot = 2.882262914962e-10;
    e.tgd[0] = -1.769512891769e-08;
    return e;
}

// ---------------------------------------------------------------- variances

TEST(EphemerisVariance, AccuracyIndexTables) {
    // GPS URA upper bounds (IS-GPS-200) and Galileo SISA steps (OS SIS ICD).
    struct Row {
        int sys, index;
        double variance;
    } rows[] = {
        {SYS_GPS, 0, 2.4 * 2.4},          {SYS_GPS, 6, 24.0 * 24.0},
        {SYS_CMP, 14, 6144.0 * 6144.0},   {SYS_GPS, 15, 37748736.0},
        {SYS_QZS, -1, 37748736.0},        {SYS_GAL, 0, 0.0},
        {SYS_GAL, 49, 0.49 * 0.49},       {SYS_GAL, 50, 0.5 * 0.5},
        {SYS_GAL, 74, 0.98 * 0.98},       {SYS_GAL, 75, 1.0},
        {SYS_GAL, 99, 1.96 * 1.96},       {SYS_GAL, 100, 4.0},
        {SYS_GAL, 125, 6.0 * 6.0},        {SYS_GAL, 126, 250000.0},
        {SYS_GAL, 255, 250000.0},
    };
    for (const Row& r : rows) {
        EXPECT_NEAR(ura_variance(r.sys, r.index), r.variance, 1e-9 * (1.0 + r.variance))
            << r.sys << " " << r.index;
    }
}

TEST(EphemerisVariance, SsrUraIndex) {
    // RTCM SSR URA: 3^class (1 + value/4) - 1 millimetres.
    struct Row {
        int index;
        double std_m;
    } rows[] = {{-3, 0.15}, {0, 0.15}, {1, 0.00025}, {9, 0.00275}, {61, 0.001 * (2187 * 2.25 - 1)},
                {62, 5.4665}, {63, 5.4665}};
    for (const Row& r : rows) {
        EXPECT_NEAR(ssr_ura_variance(r.index), r.std_m * r.std_m, 1e-12) << r.index;
    }
}

// ---------------------------------------------------------------- selection

// Validity limits: a selection time exactly at the limit still selects the
// record, one second more does not (both sides of the reference time).
TEST(EphemerisSelection, ValidityLimitsPerSystem) {
    struct Row {
        const char* id;
        double limit;
    } rows[] = {{"G05", 7201.0}, {"J02", 7201.0}, {"E11", 14400.0}, {"C20", 21601.0},
                {"R07", 1800.0}, {"S23", 360.0}};
    for (const Row& r : rows) {
        NavSet nav;
        const int sat = sat_from_id(r.id);
        const char sys = r.id[0];
        if (sys == 'R') {
            gloeph_t g{};
            g.sat = sat;
            g.toe = T0;
            set_geph(nav.get(), {g});
        } else if (sys == 'S') {
            sbaseph_t s{};
            s.sat = sat;
            s.t0 = T0;
            set_seph(nav.get(), {s});
        } else {
            set_eph(nav.get(), {keph(r.id, 0.0, 1, 512 + 1)});
        }
        auto found = [&](double dt) {
            const gnsstime_t teph = at(dt);
            if (sys == 'R') return selgeph(teph, sat, -1, nav.get()) != nullptr;
            if (sys == 'S') return selseph(teph, sat, nav.get()) != nullptr;
            return seleph(teph, sat, -1, nav.get()) != nullptr;
        };
        SCOPED_TRACE(r.id);
        EXPECT_TRUE(found(r.limit));
        EXPECT_TRUE(found(-r.limit));
        EXPECT_FALSE(found(r.limit + 1.0));
        EXPECT_FALSE(found(-r.limit - 1.0));
    }
}

TEST(EphemerisSelection, NearestRecordLaterOneOnTies) {
    NavSet nav;
    const int sat = sat_from_id("G05");
    set_eph(nav.get(), {keph("G05", -3600.0, 1), keph("G05", 3600.0, 2), keph("G05", 7200.0, 3),
                        keph("G07", 0.0, 4)});
    // Nearest wins; at equal distance (-3600 / +3600) the later in the array.
    EXPECT_EQ(seleph(at(-1000.0), sat, -1, nav.get())->iode, 1);
    EXPECT_EQ(seleph(at(0.0), sat, -1, nav.get())->iode, 2);
    EXPECT_EQ(seleph(at(6000.0), sat, -1, nav.get())->iode, 3);
    std::swap(nav->eph[0], nav->eph[1]);
    EXPECT_EQ(seleph(at(0.0), sat, -1, nav.get())->iode, 1);
    // Two records of one reference time: the later one.
    set_eph(nav.get(), {keph("G05", 0.0, 7), keph("G05", 0.0, 8)});
    EXPECT_EQ(seleph(at(100.0), sat, -1, nav.get())->iode, 8);
}

TEST(EphemerisSelection, IssueOfDataTakesFirstMatchInArrayOrder) {
    NavSet nav;
    const int sat = sat_from_id("G05");
    set_eph(nav.get(), {keph("G05", 7000.0, 9), keph("G05", 0.0, 9), keph("G05", 0.0, 4),
                        keph("G05", 7300.0, 9)});
    // The first record of that issue of data within the limit, not the nearest.
    EXPECT_EQ(seleph(at(0.0), sat, 9, nav.get()), &nav->eph[0]);
    EXPECT_EQ(seleph(at(0.0), sat, 4, nav.get()), &nav->eph[2]);
    EXPECT_EQ(seleph(at(-300.0), sat, 9, nav.get()), &nav->eph[1]);  // eph[0] 7300 s away
    EXPECT_EQ(seleph(at(0.0), sat, 5, nav.get()), nullptr);

    gloeph_t g{};
    g.sat = sat_from_id("R07");
    g.toe = at(900.0);
    g.iode = 3;
    gloeph_t h = g;
    h.toe = T0;
    h.iode = 4;
    set_geph(nav.get(), {g, h});
    EXPECT_EQ(selgeph(T0, g.sat, 3, nav.get()), &nav->geph[0]);
    EXPECT_EQ(selgeph(T0, g.sat, -1, nav.get()), &nav->geph[1]);
    EXPECT_EQ(selgeph(T0, g.sat, 5, nav.get()), nullptr);
}

TEST(EphemerisSelection, GalileoDataSourceModes) {
    NavSet nav;
    const int sat = sat_from_id("E11");
    // I/NAV (E1-B, clock for E5b/E1) at +600 s, F/NAV (E5a, clock for E5a/E1) nearer.
    set_eph(nav.get(), {keph("E11", 600.0, 1, 512 + 4 + 1), keph("E11", 0.0, 2, 256 + 2)});
    EXPECT_EQ(seleph(T0, sat, -1, nav.get())->iode, 1);  // default: I/NAV preferred
    set_eph_selection(SYS_GAL, EPHSEL_GAL_FNAV);
    EXPECT_EQ(seleph(T0, sat, -1, nav.get())->iode, 2);
    // The preferred source is asked for first; an issue of data only the
    // other source carries still finds its record.
    EXPECT_EQ(seleph(T0, sat, 1, nav.get())->iode, 1);
    set_eph_selection(SYS_GAL, EPHSEL_ANY);
    EXPECT_EQ(seleph(at(200.0), sat, -1, nav.get())->iode, 2);
    set_eph_selection(SYS_IRN, EPHSEL_GAL_FNAV);      // not a system with a mode: ignored
    set_eph_selection(SYS_GAL | SYS_GPS, EPHSEL_GAL_FNAV);  // not a single system: ignored
    EXPECT_EQ(seleph(at(400.0), sat, -1, nav.get())->iode, 1);
    set_eph_selection(SYS_GAL, EPHSEL_GAL_INAV);
    // A satellite with F/NAV records only, or with the mixed flags of a
    // simulator (263: I/NAV and F/NAV bits, clock for E5a/E1), is still
    // computed: the selection prefers, it does not exclude.
    set_eph(nav.get(), {keph("E11", 0.0, 2, 256 + 2)});
    ASSERT_NE(seleph(T0, sat, -1, nav.get()), nullptr);
    EXPECT_EQ(seleph(T0, sat, -1, nav.get())->iode, 2);
    set_eph(nav.get(), {keph("E11", 0.0, 3, 263)});
    ASSERT_NE(seleph(T0, sat, 3, nav.get()), nullptr);
    // Beyond the time limit nothing is taken, whatever the source.
    EXPECT_EQ(seleph(at(20000.0), sat, -1, nav.get()), nullptr);
}

// The selection rule written out plainly: scan in array order, skip other
// satellites, other issues of data, other data sources and records beyond the
// limit; the first match with an issue of data, else the nearest, the later
// one on ties.
template <typename T, typename Ref, typename Ok>
int reference_select(const T* arr, int n, gnsstime_t teph, int sat, int iode, double limit,
                     Ref ref, Ok ok) {
    int best = -1;
    double best_d = 1e300;
    for (int i = 0; i < n; i++) {
        if (arr[i].sat != sat || !ok(arr[i])) continue;
        const double d = std::fabs(gnsstime_diff(teph, ref(arr[i])));
        if (d > limit) continue;
        if (iode >= 0) return i;
        if (d <= best_d) {
            best_d = d;
            best = i;
        }
    }
    return best;
}

// Random navigation sets: many records per satellite on a 10-minute grid with
// repeated reference times, issues of data and Galileo data sources.
struct RandomNav {
    std::mt19937 rng;
    std::vector<kepleph_t> eph;
    std::vector<gloeph_t> geph;
    std::vector<sbaseph_t> seph;

    RandomNav(unsigned seed, int n) : rng(seed) {
        const char* keph_ids[] = {"G01", "G02", "E05", "E11", "C20", "C06", "J02", "G32"};
        for (int i = 0; i < n; i++) {
            kepleph_t e = keph(keph_ids[rng() % 8], 600.0 * static_cast<int>(rng() % 145) - 43200.0,
                               static_cast<int>(rng() % 6), rng() % 2 ? 512 + 5 : 256 + 2);
            if (rng() % 10 == 0) e.toe.fraction = 0.5;
            eph.push_back(e);
            gloeph_t g{};
            g.sat = sat_from_id(rng() % 2 ? "R01" : "R24");
            g.toe = at(900.0 * static_cast<int>(rng() % 97) - 43200.0);
            g.iode = static_cast<int>(rng() % 4);
            geph.push_back(g);
            sbaseph_t s{};
            s.sat = sat_from_id(rng() % 2 ? "S23" : "S36");
            s.t0 = at(64.0 * static_cast<int>(rng() % 1350) - 43200.0);
            seph.push_back(s);
        }
    }

    // The three record arrays into nav.
    void load(navdata_t* nav) const {
        set_eph(nav, eph);
        set_geph(nav, geph);
        set_seph(nav, seph);
    }
};

// Compares seleph, selgeph and selseph with the plain rule over random
// selection times (on and between the grid points) and issues of data.
void expect_same_selection(const navdata_t* nav, std::mt19937& rng, int queries) {
    const char* ids[] = {"G01", "G02", "E05", "E11", "C20", "C06", "J02", "G32", "G03"};
    for (int q = 0; q < queries; q++) {
        const gnsstime_t teph =
            at(rng() % 3 ? 300.0 * static_cast<int>(rng() % 300) - 45000.0
                         : static_cast<double>(rng() % 90000) - 45000.0);
        const int iode = rng() % 4 == 0 ? static_cast<int>(rng() % 6) : -1;
        const int sat = sat_from_id(ids[rng() % 9]);
        const int sys = sat_to_system(sat, nullptr);
        const double limit = sys == SYS_GAL ? 14400.0 : sys == SYS_CMP ? 21601.0 : 7201.0;
        // Galileo: I/NAV records first; other sources only when none fits.
        int want = reference_select(
            nav->eph, nav->n, teph, sat, iode, limit,
            [](const kepleph_t& e) { return e.toe; },
            [&](const kepleph_t& e) { return (iode < 0 || e.iode == iode) && (sys != SYS_GAL || (e.code & 512)); });
        if (want < 0 && sys == SYS_GAL) {
            want = reference_select(nav->eph, nav->n, teph, sat, iode, limit,
                                    [](const kepleph_t& e) { return e.toe; },
                                    [&](const kepleph_t& e) { return iode < 0 || e.iode == iode; });
        }
        const kepleph_t* got = seleph(teph, sat, iode, nav);
        ASSERT_EQ(got ? static_cast<int>(got - nav->eph) : -1, want) << "sat " << sat << " iode " << iode;

        const int gsat = sat_from_id(rng() % 2 ? "R01" : "R24");
        const int gwant = reference_select(
            nav->geph, nav->ng, teph, gsat, iode, 1800.0, [](const gloeph_t& g) { return g.toe; },
            [&](const gloeph_t& g) { return iode < 0 || g.iode == iode; });
        const gloeph_t* ggot = selgeph(teph, gsat, iode, nav);
        ASSERT_EQ(ggot ? static_cast<int>(ggot - nav->geph) : -1, gwant);

        const int ssat = sat_from_id(rng() % 2 ? "S23" : "S36");
        const int swant = reference_select(
            nav->seph, nav->ns, teph, ssat, -1, 360.0, [](const sbaseph_t& s) { return s.t0; },
            [](const sbaseph_t&) { return true; });
        const sbaseph_t* sgot = selseph(teph, ssat, nav);
        ASSERT_EQ(sgot ? static_cast<int>(sgot - nav->seph) : -1, swant);
    }
}

// The same through the satellite states of an epoch, where small arrays are
// searched through the index too. The records have no orbit and a clock bias
// of their own (af0, -taun) that names them in the state; no issue of data.
void expect_same_selection_in_epoch(navdata_t* nav, std::mt19937& rng, int queries) {
    for (int i = 0; i < nav->n; i++) {
        nav->eph[i].af0 = 1e-9 * (i + 1);
        nav->eph[i].af1 = nav->eph[i].af2 = 0.0;
    }
    for (int i = 0; i < nav->ng; i++) {
        nav->geph[i].taun = -1e-9 * (i + 1);
        nav->geph[i].gamn = 0.0;
    }
    for (int i = 0; i < nav->ns; i++) {
        nav->seph[i].af0 = 1e-9 * (i + 1);
        nav->seph[i].af1 = 0.0;
    }
    const char* ids[] = {"G01", "E05", "E11", "C20", "J02", "G03", "R01", "R24", "S23", "S36"};
    for (int q = 0; q < queries; q++) {
        const gnsstime_t teph =
            at(rng() % 3 ? 300.0 * static_cast<int>(rng() % 300) - 45000.0
                         : static_cast<double>(rng() % 90000) - 45000.0);
        satobs_t obs{};
        obs.sat = static_cast<uint8_t>(sat_from_id(ids[rng() % 10]));
        obs.time = teph;
        obs.P[0] = 2.2e7;
        double rs[6], dts[2], var;
        int svh;
        satposs(teph, &obs, 1, nav, EPHOPT_BROADCAST, rs, dts, &var, &svh);
        const int sys = sat_to_system(obs.sat, nullptr);
        int want;
        if (sys == SYS_GLO) {
            want = reference_select(nav->geph, nav->ng, teph, obs.sat, -1, 1800.0,
                                    [](const gloeph_t& g) { return g.toe; },
                                    [](const gloeph_t&) { return true; });
        } else if (sys == SYS_SBS) {
            want = reference_select(nav->seph, nav->ns, teph, obs.sat, -1, 360.0,
                                    [](const sbaseph_t& s) { return s.t0; },
                                    [](const sbaseph_t&) { return true; });
        } else {
            const double limit = sys == SYS_GAL ? 14400.0 : sys == SYS_CMP ? 21601.0 : 7201.0;
            want = reference_select(
                nav->eph, nav->n, teph, obs.sat, -1, limit, [](const kepleph_t& e) { return e.toe; },
                [&](const kepleph_t& e) { return sys != SYS_GAL || (e.code & 512); });
            if (want < 0 && sys == SYS_GAL) {
                want = reference_select(nav->eph, nav->n, teph, obs.sat, -1, limit,
                                        [](const kepleph_t& e) { return e.toe; },
                                        [](const kepleph_t&) { return true; });
            }
        }
        const int got = static_cast<int>(std::lround(std::fabs(dts[0]) / 1e-9)) - 1;
        ASSERT_EQ(got, want) << "sat " << static_cast<int>(obs.sat) << " query " << q;
    }
}

TEST(EphemerisSelection, IndexedSelectionEqualsPlainRule) {
    for (int n : {40, 3000}) {  // scanned directly / through the index
        SCOPED_TRACE(n);
        RandomNav r(static_cast<unsigned>(n), n);
        NavSet nav;
        r.load(nav.get());
        std::mt19937 rng(7);
        expect_same_selection(nav.get(), rng, 4000);
        expect_same_selection_in_epoch(nav.get(), rng, 2000);
    }
}

TEST(EphemerisSelection, IndexFollowsRecordsChangedInPlace) {
    RandomNav r(11, 3000);
    NavSet nav;
    r.load(nav.get());
    std::mt19937 rng(3);
    expect_same_selection(nav.get(), rng, 500);

    // Reordered in place (same address and count): seen at once.
    std::shuffle(nav->eph, nav->eph + nav->n, rng);
    std::shuffle(nav->geph, nav->geph + nav->ng, rng);
    std::reverse(nav->seph, nav->seph + nav->ns);
    expect_same_selection(nav.get(), rng, 1000);

    // Rewritten in place: seen from the next epoch's satellite states on,
    // also records of a satellite that had none (no stale record competes).
    for (int i = 0; i < nav->n; i += 3) nav->eph[i].toe = gnsstime_add(nav->eph[i].toe, 300.0);
    for (int i = 0; i < nav->n; i += 7) nav->eph[i].sat = sat_from_id("G03");
    for (int i = 0; i < nav->ng; i += 5) nav->geph[i].toe = gnsstime_add(nav->geph[i].toe, 60.0);
    for (int i = 0; i < nav->ns; i += 5) nav->seph[i].t0 = gnsstime_add(nav->seph[i].t0, 32.0);
    satobs_t obs{};
    obs.sat = static_cast<uint8_t>(sat_from_id("G09"));  // a satellite without records
    obs.time = T0;
    obs.P[0] = 2.2e7;
    double rs[6], dts[2], var;
    int svh;
    satposs(T0, &obs, 1, nav.get(), EPHOPT_BROADCAST, rs, dts, &var, &svh);
    const kepleph_t* g03 = seleph(nav->eph[7].toe, sat_from_id("G03"), -1, nav.get());
    ASSERT_NE(g03, nullptr);
    EXPECT_EQ(g03->sat, sat_from_id("G03"));
    obs.sat = static_cast<uint8_t>(sat_from_id("R01"));
    satposs(T0, &obs, 1, nav.get(), EPHOPT_BROADCAST, rs, dts, &var, &svh);
    obs.sat = static_cast<uint8_t>(sat_from_id("S23"));
    satposs(T0, &obs, 1, nav.get(), EPHOPT_BROADCAST, rs, dts, &var, &svh);
    expect_same_selection(nav.get(), rng, 1000);
}

// Small arrays, searched through the index inside the epoch's states only:
// records rewritten in place between epochs are seen by the next epoch.
TEST(EphemerisSelection, SmallArraysInEpochStatesFollowRecordsChangedInPlace) {
    RandomNav r(5, 60);
    NavSet nav;
    r.load(nav.get());
    std::mt19937 rng(9);
    expect_same_selection_in_epoch(nav.get(), rng, 1000);
    // Records taken over by a satellite that had none: no record of its own
    // competes, so only the array's fingerprint shows the change.
    for (int i = 0; i < nav->n; i += 7) nav->eph[i].sat = sat_from_id("G03");
    satobs_t obs{};
    obs.sat = static_cast<uint8_t>(sat_from_id("G03"));
    obs.time = nav->eph[7].toe;
    obs.P[0] = 2.2e7;
    double rs[6], dts[2], var;
    int svh;
    satposs(obs.time, &obs, 1, nav.get(), EPHOPT_BROADCAST, rs, dts, &var, &svh);
    const kepleph_t* g03 = seleph(obs.time, obs.sat, -1, nav.get());  // the plain scan
    ASSERT_NE(g03, nullptr);
    EXPECT_EQ(dts[0], g03->af0);
    std::shuffle(nav->eph, nav->eph + nav->n, rng);
    std::reverse(nav->geph, nav->geph + nav->ng);
    for (int i = 0; i < nav->n; i += 3) nav->eph[i].toe = gnsstime_add(nav->eph[i].toe, 300.0);
    for (int i = 0; i < nav->ns; i += 5) nav->seph[i].t0 = gnsstime_add(nav->seph[i].t0, 32.0);
    expect_same_selection_in_epoch(nav.get(), rng, 1000);
}

// ---------------------------------------------------------------- orbits

TEST(EphemerisMalformed, RecordsWithoutOrbit) {
    double rs[6] = {1, 2, 3, 4, 5, 6}, dts[2] = {7, 8}, var = 9;
    kepleph_t e = g02();
    e.a = 0.0;  // no orbit: zeros
    eph2pos(e.toe, &e, rs, dts, &var);
    EXPECT_EQ(rs[0], 0.0);
    EXPECT_EQ(rs[2], 0.0);
    EXPECT_EQ(dts[0], 0.0);
    EXPECT_EQ(var, 0.0);

    // An eccentricity of 2 keeps Kepler's equation from converging: the
    // outputs stay as they were, and the satellite gets no state.
    e = g02();
    e.ecc = 2.0;
    e.m0 = 1.0;
    e.delta_n = -std::sqrt(3.9860050e14 / (e.a * e.a * e.a));  // mean anomaly fixed at m0
    rs[0] = 11.0;
    dts[0] = 12.0;
    eph2pos(e.toe, &e, rs, dts, &var);
    EXPECT_EQ(rs[0], 11.0);
    EXPECT_EQ(dts[0], 12.0);
    NavSet nav;
    set_eph(nav.get(), {e});
    int svh = 0;
    EXPECT_EQ(ephpos(e.toe, e.toe, e.sat, nav.get(), -1, rs, dts, &var, &svh), 0);
    EXPECT_EQ(svh, -1);

    // A record with a non-finite element gives no state either.
    e = g02();
    e.idot = NAN;
    set_eph(nav.get(), {e});
    svh = 0;
    EXPECT_EQ(ephpos(e.toe, e.toe, e.sat, nav.get(), -1, rs, dts, &var, &svh), 0);
    EXPECT_EQ(svh, -1);
    EXPECT_EQ(rs[0], 0.0);

    gloeph_t g{};
    g.sat = sat_from_id("R07");
    g.toe = T0;
    g.pos[0] = 2.5e7;
    g.vel[1] = NAN;
    set_geph(nav.get(), {g});
    svh = 0;
    EXPECT_EQ(ephpos(at(100.0), T0, g.sat, nav.get(), -1, rs, dts, &var, &svh), 0);
    EXPECT_EQ(svh, -1);

    // No navigation data at all.
    satobs_t obs{};
    obs.sat = static_cast<uint8_t>(e.sat);
    obs.time = e.toe;
    obs.P[0] = 2.2e7;
    satposs(e.toe, &obs, 1, nullptr, EPHOPT_BROADCAST, rs, dts, &var, &svh);
    EXPECT_EQ(rs[0], 0.0);
    EXPECT_EQ(svh, 0);
}

TEST(EphemerisOrbit, BroadcastStateOfRealRecord) {
    NavSet nav;
    kepleph_t e = g02();
    e.health = 0;
    e.ura = 0;
    set_eph(nav.get(), {e});
    double rs[6], dts[2], var;
    int svh = -7;
    const gnsstime_t t = gnsstime_add(e.toe, -1800.0);
    ASSERT_EQ(ephpos(t, t, e.sat, nav.get(), -1, rs, dts, &var, &svh), 1);
    EXPECT_EQ(svh, 0);
    EXPECT_DOUBLE_EQ(var, 2.4 * 2.4);
    // GPS orbit: radius within a(1 -+ e) widened by the most the harmonic
    // radius correction crs sin 2u + crc cos 2u can add (|crs| + |crc|,
    // 466 m here); earth-fixed speed of a GPS satellite.
    const double r = std::sqrt(rs[0] * rs[0] + rs[1] * rs[1] + rs[2] * rs[2]);
    const double harmonic = std::fabs(e.crs) + std::fabs(e.crc);
    EXPECT_GT(r, e.a * (1.0 - e.ecc) - harmonic);
    EXPECT_LT(r, e.a * (1.0 + e.ecc) + harmonic);
    const double v = std::sqrt(rs[3] * rs[3] + rs[4] * rs[4] + rs[5] * rs[5]);
    EXPECT_GT(v, 2500.0);
    EXPECT_LT(v, 4200.0);
    // Clock: af0 + af1 t plus the relativistic term (|.| < 2 sqrt(mu a) e / c^2 = 38 ns).
    const double t_clk = -1800.0;
    EXPECT_NEAR(dts[0], e.af0 + e.af1 * t_clk, 39e-9);
    EXPECT_NEAR(dts[1], e.af1, 1e-11);
    // Broadcast clock alone: af0 + af1 (t - toc) with t the satellite-clock
    // time corrected by the clock itself (IS-GPS-200 20.3.3.3.3.1).
    double clk;
    ASSERT_EQ(ephclk(t, t, e.sat, nav.get(), &clk), 1);
    EXPECT_NEAR(clk, e.af0 + e.af1 * (t_clk - e.af0), 1e-18);
}

// R19 of 2025-01-01, reference epoch 00:15:00 UTC, as broadcast.
gloeph_t r19() {
    gloeph_t g{};
    g.sat = sat_from_id("R19");
    g.toe = gnsstime_from_calendar({2025, 1, 1, 0, 15, 18});  // GPST
    g.pos[0] = 1.680260839844e+04 * 1e3;
    g.pos[1] = 1.918872656250e+04 * 1e3;
    g.pos[2] = 3.141616210938e+02 * 1e3;
    g.vel[0] = 2.111911773682e-01 * 1e3;
    g.vel[1] = -1.270828247070e-01 * 1e3;
    g.vel[2] = -3.607014656067e+00 * 1e3;
    g.acc[0] = 3.725290298462e-09 * 1e3;
    g.acc[1] = -9.313225746155e-10 * 1e3;
    g.acc[2] = 1.862645149231e-09 * 1e3;
    g.taun = 3.039473667741e-04;
    g.gamn = -9.094947017729e-13;
    return g;
}

// The broadcast state integrates the GLONASS orbit once for the position and
// the position 1 ms later; both must equal separate integrations from the
// reference epoch, also where the two take different last steps.
TEST(EphemerisOrbit, GlonassStateEqualsSeparateIntegrations) {
    NavSet nav;
    const gloeph_t g = r19();
    set_geph(nav.get(), {g});
    for (double dt : {0.0, 0.0005, -0.0005, 59.9995, 60.0, 119.9995, 150.0, -150.0, 899.7, -900.3,
                      1800.0}) {
        SCOPED_TRACE(dt);
        const gnsstime_t t = gnsstime_add(g.toe, dt);
        double rs[6], dts[2], var;
        int svh = -7;
        ASSERT_EQ(ephpos(t, g.toe, g.sat, nav.get(), -1, rs, dts, &var, &svh), 1);
        double r1[3], r2[3], c1, c2, v;
        geph2pos(t, &g, r1, &c1, &v);
        geph2pos(gnsstime_add(t, 1e-3), &g, r2, &c2, &v);
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(rs[i], r1[i]);
            EXPECT_EQ(rs[i + 3], (r2[i] - r1[i]) / 1e-3);
        }
        EXPECT_EQ(dts[0], c1);
        EXPECT_EQ(dts[1], (c2 - c1) / 1e-3);
        EXPECT_EQ(var, 25.0);
        EXPECT_EQ(svh, 0);
    }
    // At the reference epoch the state is the broadcast one.
    double r[3], c, v;
    geph2pos(g.toe, &g, r, &c, &v);
    EXPECT_EQ(r[0], g.pos[0]);
    EXPECT_EQ(c, -g.taun);
}

// ---------------------------------------------------------------- epoch states

TEST(EphemerisEpoch, MissingInputsAndOtherSources) {
    NavSet nav;
    kepleph_t e = g02();
    set_eph(nav.get(), {e, keph("I02", 0.0)});
    const int n = SATPOSS_MAX_OBS + 2;
    std::vector<satobs_t> obs(n);
    for (int i = 0; i < n; i++) {
        obs[i].sat = static_cast<uint8_t>(e.sat);
        obs[i].time = e.toe;
        obs[i].P[2] = 2.2e7;  // the first non-zero pseudorange slot is taken
    }
    obs[1].P[2] = 0.0;                                   // no pseudorange
    obs[2].sat = static_cast<uint8_t>(sat_from_id("I02"));  // NavIC: no broadcast model here
    obs[3].sat = static_cast<uint8_t>(sat_from_id("G09"));  // no ephemeris
    std::vector<double> rs(6 * n, 99.0), dts(2 * n, 99.0), var(n, 99.0);
    std::vector<int> svh(n, 99);
    satposs(e.toe, obs.data(), n, nav.get(), EPHOPT_BROADCAST, rs.data(), dts.data(), var.data(),
            svh.data());

    EXPECT_EQ(svh[0], 0);
    EXPECT_GT(std::fabs(rs[0]), 1e6);
    EXPECT_NE(dts[0], 0.0);
    for (int i : {1, 2, 3}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(svh[i], 0);
        for (int k = 0; k < 6; k++) EXPECT_EQ(rs[6 * i + k], 0.0);
        EXPECT_EQ(dts[2 * i], 0.0);
        EXPECT_EQ(var[i], 0.0);
    }
    EXPECT_EQ(svh[SATPOSS_MAX_OBS - 1], 0);
    EXPECT_EQ(rs[6 * (SATPOSS_MAX_OBS - 1)], rs[0]);
    // Beyond the per-call limit: no state, marked not usable.
    for (int i = SATPOSS_MAX_OBS; i < n; i++) {
        EXPECT_EQ(svh[i], -1);
        EXPECT_EQ(rs[6 * i], 0.0);
        EXPECT_EQ(dts[2 * i], 0.0);
        EXPECT_EQ(var[i], 0.0);
    }

    // Sources without their data, and unknown options, fail with svh -1 (the
    // SSR options without corrections: nav/tests/satpos_ssr_test.cpp).
    for (int opt : std::vector<int>{EPHOPT_PRECISE, EPHOPT_BROADCAST_SBAS, EPHOPT_QZSS_LEX, 6, -1}) {
        double r[6], d[2], v;
        int h = 0;
        EXPECT_EQ(satpos(e.toe, e.toe, e.sat, opt, nav.get(), r, d, &v, &h), 0) << opt;
        EXPECT_EQ(h, -1) << opt;
    }
    satposs(e.toe, obs.data(), 1, nav.get(), EPHOPT_PRECISE, rs.data(), dts.data(), var.data(),
            svh.data());
    EXPECT_EQ(svh[0], -1);
}

TEST(EphemerisEpoch, ClockFreeSourceTakesBroadcastClock) {
    // A record whose clock is exactly zero: the broadcast clock (zero) is
    // taken with no drift and a variance of 30 m squared.
    NavSet nav;
    kepleph_t e = g02();
    e.af0 = e.af1 = e.af2 = 0.0;
    e.ecc = 0.0;  // no relativistic term
    set_eph(nav.get(), {e});
    satobs_t obs{};
    obs.sat = static_cast<uint8_t>(e.sat);
    obs.time = e.toe;
    obs.P[0] = 2.2e7;
    double rs[6], dts[2], var;
    int svh;
    satposs(e.toe, &obs, 1, nav.get(), EPHOPT_BROADCAST, rs, dts, &var, &svh);
    EXPECT_EQ(svh, 0);
    EXPECT_EQ(dts[0], 0.0);
    EXPECT_EQ(dts[1], 0.0);
    EXPECT_EQ(var, 900.0);
}

}  // namespace
