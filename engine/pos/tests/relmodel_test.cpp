// Double-difference measurement model on a small synthetic geometry: two
// receivers 15 km above the ellipsoid (no troposphere model applies there),
// satellites placed along chosen azimuth/elevation directions with exact
// ranges (earth-rotation term computed here), so every residual is zero; and
// variances checked against values worked out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/gnsstime.h"
#include "common/observations.h"
#include "common/options.h"
#include "common/satellites.h"
#include "geo/antenna.h"
#include "geo/atmosphere.h"
#include "geo/coordinates.h"
#include "nav/navdata.h"
#include "pos/relpos_internal.h"
#include "pos/rtkctrl.h"
#include "pos_test_support.h"

namespace {

constexpr double kC = 299792458.0;
constexpr double kOmega = 7.2921151467e-5;
constexpr double kLamL1 = kC / 1575.42e6;
constexpr double kLamL2 = kC / 1227.60e6;
constexpr double kDeg = 3.14159265358979323846 / 180.0;

const double kClock[2] = {100.0, -50.0};

struct Sky {
    int sat;
    double az, el;  // deg
};

struct Scene {
    procopt_t opt;
    navdata_t nav;
    double rover[3], base[3];
    std::vector<satobs_t> obs;  // rover records then base records
    std::vector<double> rs, dts, var;
    std::vector<int> svh;
    int nu = 0;
};

// Range with the earth-rotation term, as a receiver sees it.
double exact_range(const double* rs, const double* rr) {
    const double d[3] = {rs[0] - rr[0], rs[1] - rr[1], rs[2] - rr[2]};
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) +
           kOmega * (rs[0] * rr[1] - rs[1] * rr[0]) / kC;
}

void make_scene(Scene* s, const std::vector<Sky>& sky) {
    s->opt.mode = POSMODE_KINEMATIC;
    s->opt.nfreq = 2;
    s->opt.dynamics = 0;
    s->opt.iono_opt = IONOOPT_BROADCAST;
    s->opt.trop_opt = TROPOPT_SAASTAMOINEN;
    s->opt.glo_ar_mode = GLOARMODE_OFF;
    s->opt.smoothing = SMOOTHING_OFF;
    s->opt.dd_time_var = 0;
    s->opt.elevation_mask = 10.0 * kDeg;
    const double pr[3] = {51.08 * kDeg, -114.13 * kDeg, 15000.0};
    const double pb[3] = {51.08 * kDeg, -114.1297 * kDeg, 15000.0};  // about 21 m east
    geodetic_to_ecef(pr, s->rover);
    geodetic_to_ecef(pb, s->base);
    const gnsstime_t t = gnsstime_from_gpsweek(1455, 345600.0);
    const int n = static_cast<int>(sky.size());
    s->nu = n;
    s->obs.assign(2 * n, satobs_t{});
    s->rs.assign(12 * n, 0.0);
    s->dts.assign(4 * n, 0.0);
    s->var.assign(2 * n, 0.0);
    s->svh.assign(2 * n, 0);
    for (int k = 0; k < n; k++) {
        const double az = sky[k].az * kDeg, el = sky[k].el * kDeg;
        const double enu[3] = {std::cos(el) * std::sin(az), std::cos(el) * std::cos(az),
                               std::sin(el)};
        double u[3];
        enu_to_ecef_vec(pr, enu, u);
        double rsat[3];
        for (int i = 0; i < 3; i++) rsat[i] = s->rover[i] + 2.0e7 * u[i];
        for (int r = 0; r < 2; r++) {
            const int idx = r * n + k;
            satobs_t& o = s->obs[idx];
            o.time = t;
            o.sat = static_cast<uint8_t>(sky[k].sat);
            o.rcv = static_cast<uint8_t>(r + 1);
            // Receiver clock offsets (rover 100 m, base -50 m) cancel in the
            // double differences.
            const double rho = exact_range(rsat, r ? s->base : s->rover) + kClock[r];
            o.P[0] = o.P[1] = rho;
            o.L[0] = rho / kLamL1;
            o.L[1] = rho / kLamL2;
            o.snr[0] = o.snr[1] = 45 * 4;
            for (int i = 0; i < 3; i++) s->rs[idx * 6 + i] = rsat[i];
        }
    }
}

struct Model {
    std::vector<double> y, e, azel;
};

void run_zdres(Scene* s, rtkctrl_t* rtk, Model* m) {
    const int n = s->nu, nf = rel_nf(&s->opt);
    m->y.assign(2 * n * nf * 2, 0.0);
    m->e.assign(2 * n * 3, 0.0);
    m->azel.assign(2 * n * 2, 0.0);
    ASSERT_EQ(zdres(0, s->obs.data(), n, s->rs.data(), s->dts.data(), s->var.data(),
                    s->svh.data(), &s->nav, s->rover, &s->opt, 0, m->y.data(), m->e.data(),
                    m->azel.data(), rtk),
              1);
    ASSERT_EQ(zdres(1, s->obs.data() + n, n, s->rs.data() + n * 6, s->dts.data() + n * 2,
                    s->var.data() + n, s->svh.data() + n, &s->nav, s->base, &s->opt, 1,
                    m->y.data() + n * nf * 2, m->e.data() + n * 3, m->azel.data() + n * 2, rtk),
              1);
}

// Common satellites and double differences of the scene at the true rover
// position (no state covariance); the design matrix H only with `design`.
struct DoubleDiffs {
    std::vector<int> sat, iu, ir, vflg;
    std::vector<double> v, H, R;
    int ns = 0, nv = 0;
};

DoubleDiffs run_ddres(Scene* s, rtkctrl_t* rtk, Model* m, bool design = false) {
    DoubleDiffs d;
    const int n = s->nu;
    d.sat.resize(n);
    d.iu.resize(n);
    d.ir.resize(n);
    d.ns = selsat(s->obs.data(), m->azel.data(), n, n, &s->opt, d.sat.data(), d.iu.data(), d.ir.data());
    const int nx = rtk->nx, nmax = ddres_max_rows(&s->opt, d.ns);
    std::vector<double> x(nx, 0.0);
    for (int i = 0; i < 3; i++) x[i] = s->rover[i];
    d.v.resize(nmax);
    d.R.resize(static_cast<size_t>(nmax) * nmax);
    d.vflg.resize(nmax);
    if (design) d.H.resize(static_cast<size_t>(nx) * nmax);
    d.nv = ddres(rtk, &s->nav, s->obs.data(), 0.0, x.data(), nullptr, d.sat.data(), m->y.data(), m->e.data(),
                 m->azel.data(), d.iu.data(), d.ir.data(), d.ns, d.v.data(), design ? d.H.data() : nullptr,
                 d.R.data(), d.vflg.data());
    return d;
}

// Variance of one undifferenced phase/code term worked out by hand:
// 2 k (a^2 + b^2 / sin^2 el + (bl e3 / 1e4)^2) + (stab c dt)^2.
double hand_var(double a, double b, double el_deg, double k = 1.0, double blterm = 0.0,
                double clk = 0.0) {
    const double s = std::sin(el_deg * kDeg);
    return 2.0 * k * (a * a + b * b / (s * s) + blterm * blterm) + clk * clk;
}

const std::vector<Sky> kSky = {{3, 40.0, 70.0}, {7, 150.0, 35.0}, {12, 260.0, 25.0},
                               {19, 320.0, 50.0}, {24, 90.0, 15.0}};

TEST(RelModel, ExactRangesLeaveOnlyReceiverClock) {
    Scene s;
    make_scene(&s, kSky);
    pos_test::RtkPtr rtk(vav_new(&s.opt));
    ASSERT_TRUE(rtk);
    Model m;
    run_zdres(&s, rtk.get(), &m);
    const int n2 = rel_nf(&s.opt) * 2;
    for (size_t i = 0; i < m.y.size(); i++)
        EXPECT_NEAR(m.y[i], kClock[i / (s.nu * n2)], 1e-6) << i;
    // Elevations as placed (seen from the rover).
    for (int k = 0; k < s.nu; k++) EXPECT_NEAR(m.azel[k * 2 + 1], kSky[k].el * kDeg, 1e-6);

    // Zero receiver position fails.
    const double zero[3] = {0, 0, 0};
    EXPECT_EQ(zdres(0, s.obs.data(), s.nu, s.rs.data(), s.dts.data(), s.var.data(),
                    s.svh.data(), &s.nav, zero, &s.opt, 0, m.y.data(), m.e.data(),
                    m.azel.data(), rtk.get()),
              0);
}

// The residuals of receivers near the ground, with antenna offsets and
// phase-centre variations, are those of the per-satellite models (range,
// direction, mapping function, antenna model) to the bit: on both
// hemispheres, with and without horizontal antenna offsets, a satellite
// below the mask, one record of another time tag and one satellite inside
// the earth; again at the same positions and at another time.
TEST(RelModel, ResidualsEqualThePerSatelliteModels) {
    const std::vector<Sky> sky = {{3, 40.0, 70.0}, {7, 150.0, 35.0}, {12, 260.0, 25.0},
                                  {19, 320.0, 50.0}, {24, 90.0, 15.0}, {27, 200.0, 4.0}};
    for (const double lat : {51.08, -33.9}) {
        Scene s;
        make_scene(&s, sky);
        const int n = s.nu, nf = rel_nf(&s.opt);
        const double pr[3] = {lat * kDeg, -114.13 * kDeg, 1116.6};
        const double pb[3] = {lat * kDeg, -114.1297 * kDeg, 1116.6};
        geodetic_to_ecef(pr, s.rover);
        geodetic_to_ecef(pb, s.base);
        s.opt.pos_opt[POSOPT_RCV_ANTENNA] = 1;
        // Rover: horizontal offsets; base: up only.
        for (int f = 0; f < ANT_NUM_FREQ; f++) {
            const double roff[3] = {0.0011 * (f + 1), -0.0007, 0.0901 + 0.01 * f};
            for (int j = 0; j < 3; j++) s.opt.rcv_pcv[0].off[f][j] = roff[j];
            s.opt.rcv_pcv[1].off[f][2] = 0.0623 - 0.004 * f;
            for (int k = 0; k < ANT_NUM_VAR; k++) {
                s.opt.rcv_pcv[0].var[f][k] = 0.001 * std::sin(0.3 * k + f);
                s.opt.rcv_pcv[1].var[f][k] = -0.0005 * k * (f + 1) / 18.0;
            }
        }
        s.opt.ant_delta[0][2] = 1.289;
        s.opt.ant_delta[1][2] = 1.771;
        for (int k = 0; k < n; k++) {
            const double az = sky[k].az * kDeg, el = sky[k].el * kDeg;
            const double enu[3] = {std::cos(el) * std::sin(az), std::cos(el) * std::cos(az), std::sin(el)};
            double u[3];
            enu_to_ecef_vec(pr, enu, u);
            for (int r = 0; r < 2; r++)
                for (int i = 0; i < 3; i++) s.rs[(r * n + k) * 6 + i] = s.rover[i] + 2.0e7 * u[i];
        }
        s.obs[2].time = gnsstime_add(s.obs[2].time, 21600.0);
        for (int i = 0; i < 3; i++) s.rs[(n + 3) * 6 + i] = s.base[i] * 0.5;
        pos_test::RtkPtr rtk(vav_new(&s.opt));
        ASSERT_TRUE(rtk);
        // The same positions again, then 46 days later (another season).
        for (const double shift : {0.0, 0.0, 4.0e6}) {
            for (satobs_t& o : s.obs) o.time = gnsstime_add(o.time, shift);
            Model m;
            run_zdres(&s, rtk.get(), &m);

            for (int r = 0; r < 2; r++) {
                const double* rr = r ? s.base : s.rover;
                double pos[3];
                ecef_to_geodetic(rr, pos);
                const double zenith[2] = {0.0, 3.14159265358979323846 / 2.0};
                const double zhd = tropo_saastamoinen(s.obs[0].time, pos, zenith, 0.0);
                int below = 0;
                for (int k = 0; k < n; k++) {
                    const int i = r * n + k;
                    const satobs_t& o = s.obs[i];
                    double e[3] = {0.0, 0.0, 0.0}, azel[2] = {0.0, 0.0}, y[4] = {0.0, 0.0, 0.0, 0.0};
                    double rng = geo_range(&s.rs[i * 6], rr, e);
                    if (rng > 0.0 && azimuth_elevation(pos, e, azel) >= s.opt.elevation_mask) {
                        rng -= kC * s.dts[i * 2];
                        rng += tropmapf(o.time, pos, azel, nullptr) * zhd;
                        double dant[ANT_NUM_FREQ] = {0.0, 0.0, 0.0};
                        antmodel(&s.opt.rcv_pcv[r], s.opt.ant_delta[r], azel, 1, dant);
                        const double lam[2] = {kLamL1, kLamL2};
                        for (int f = 0; f < nf; f++) {
                            y[f] = o.L[f] * sat_wavelength(o.sat, f, &s.nav) - rng - dant[f];
                            y[nf + f] = o.P[f] - rng - dant[f];
                            EXPECT_NEAR(sat_wavelength(o.sat, f, &s.nav), lam[f], 1e-12);
                        }
                    } else {
                        below++;
                        azel[0] = 0.0;  // no azimuth below the mask
                    }
                    for (int j = 0; j < 3; j++) EXPECT_EQ(m.e[i * 3 + j], e[j]) << lat << " " << i;
                    for (int j = 0; j < 2; j++) EXPECT_EQ(m.azel[i * 2 + j], azel[j]) << lat << " " << i;
                    for (int j = 0; j < 2 * nf; j++) EXPECT_EQ(m.y[i * 2 * nf + j], y[j]) << lat << " " << i << " " << j;
                }
                EXPECT_EQ(below, r ? 2 : 1) << lat;
            }
        }
    }
}

TEST(RelModel, DoubleDifferencesDesignAndCovariance) {
    Scene s;
    make_scene(&s, kSky);
    pos_test::RtkPtr rtk(vav_new(&s.opt));
    ASSERT_TRUE(rtk);
    for (int i = 0; i < 3; i++) rtk->base_pos[i] = s.base[i];
    Model m;
    run_zdres(&s, rtk.get(), &m);

    DoubleDiffs d = run_ddres(&s, rtk.get(), &m, true);
    ASSERT_EQ(d.ns, 5);
    const int nv = d.nv;
    std::vector<double>& v = d.v;
    const std::vector<double>& H = d.H;
    const std::vector<double>& R = d.R;
    const std::vector<int>& vflg = d.vflg;
    ASSERT_EQ(nv, 16);  // 4 per phase/code row of L1, L2
    // Reference: satellite 3 (highest); one block per (frequency, type).
    for (int k = 0; k < nv; k++) {
        EXPECT_NEAR(v[k], 0.0, 1e-6) << k;
        EXPECT_EQ(dd_flag_ref(vflg[k]), 3);
        EXPECT_EQ(dd_flag_type(vflg[k]), k < 8 ? DDTYPE_PHASE : DDTYPE_CODE);
        EXPECT_EQ(dd_flag_freq(vflg[k]), (k / 4) % 2);
    }
    // Design row: -e_ref + e_j for the position, wavelengths for the ambiguities.
    const int j = dd_flag_sat(vflg[0]);
    ASSERT_EQ(j, 7);
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(H[i], -m.e[0 * 3 + i] + m.e[1 * 3 + i], 1e-12);
    EXPECT_NEAR(H[rtk_ambiguity_index(rtk.get(), 3, 0)], kLamL1, 1e-12);
    EXPECT_NEAR(H[rtk_ambiguity_index(rtk.get(), 7, 0)], -kLamL1, 1e-12);

    // Covariance: within a block the reference variance everywhere, plus the
    // other satellite's on the diagonal; zero across blocks.
    const double ri = hand_var(0.003, 0.003, 70.0);
    const double rj = hand_var(0.003, 0.003, 35.0);
    EXPECT_NEAR(R[0], ri + rj, 1e-12);
    EXPECT_NEAR(R[1 + 0 * nv], ri, 1e-12);
    EXPECT_NEAR(R[4 + 0 * nv], 0.0, 0.0);
    // Code rows: the first epoch of both satellites' arcs.
    const double d2r = 3.14159265358979323846 / 180.0;
    const double ric = arc_code_variance(hand_var(0.9, 0.9, 70.0), std::sin(70.0 * d2r), 2, 0, 0.0);
    const double rjc = arc_code_variance(hand_var(0.9, 0.9, 35.0), std::sin(35.0 * d2r), 2, 0, 0.0);
    EXPECT_NEAR(R[8 + 8 * nv], ric + rjc, 1e-9);

    // Satellite table: residuals stored, validity set for phase rows.
    EXPECT_EQ(rtk->sat_state[6].valid[0], 1);
    EXPECT_EQ(rtk->sat_state[2].valid[1], 1);

    // Post-fit report accepts and is silent for zero residuals.
    EXPECT_EQ(valpos(rtk.get(), v.data(), R.data(), vflg.data(), nv, 4.0), 1);
    EXPECT_EQ(rtk->error_len, 0);
    v[0] = 1.0;
    EXPECT_EQ(valpos(rtk.get(), v.data(), R.data(), vflg.data(), nv, 4.0), 1);
    EXPECT_NE(std::string(rtk->error_text).find("large residual (sat= 3- 7 L1 v= 1.000"),
              std::string::npos)
        << rtk->error_text;
}

// A satellite whose L2 the SNR mask leaves out (30 dB-Hz at the rover, mask
// 35) keeps one code: its slow code error is carried once, as in a job of
// one frequency, while the satellites with both codes carry it on each of
// them twice (each of the pair tells half of it).
TEST(RelModel, SlowCodeErrorCarriedByTheCodesASatelliteHas) {
    Scene s;
    make_scene(&s, kSky);
    s.obs[1].snr[1] = 30 * 4;  // rover, satellite 7, L2
    pos_test::RtkPtr rtk(vav_new(&s.opt));
    ASSERT_TRUE(rtk);
    for (int i = 0; i < 3; i++) rtk->base_pos[i] = s.base[i];
    Model m;
    run_zdres(&s, rtk.get(), &m);
    DoubleDiffs d = run_ddres(&s, rtk.get(), &m);
    ASSERT_EQ(d.nv, 14);  // satellite 7 without its L2 phase and code rows
    const double d2r = 3.14159265358979323846 / 180.0;
    const double ref = arc_code_variance(hand_var(0.9, 0.9, 70.0), std::sin(70.0 * d2r), 2, 0, 0.0);
    const struct {
        int sat, codes;
        double el;
    } rows[] = {{7, 1, 35.0}, {19, 2, 50.0}, {24, 2, 15.0}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.sat);
        int k = 0;
        while (k < d.nv && !(dd_flag_type(d.vflg[k]) == DDTYPE_CODE && dd_flag_freq(d.vflg[k]) == 0 &&
                             dd_flag_sat(d.vflg[k]) == r.sat))
            k++;
        ASSERT_LT(k, d.nv);
        const double own = arc_code_variance(hand_var(0.9, 0.9, r.el), std::sin(r.el * d2r), r.codes, 0, 0.0);
        EXPECT_NEAR(d.R[k + k * d.nv], ref + own, 1e-9);
    }
    // Of one code the slow part is half that of two (its first epoch).
    const double w2 = hand_var(0.9, 0.9, 35.0), sinel = std::sin(35.0 * d2r);
    EXPECT_NEAR(arc_code_variance(w2, sinel, 2, 0, 0.0) - w2, 2.0 * (arc_code_variance(w2, sinel, 1, 0, 0.0) - w2),
                1e-12);
}

// The weight of a satellite's code and phase over its arc: the n-th epoch
// is weighed so that the first n epochs together tell the arc's code (or
// phase) as n samples of white noise w2 over one slow error b do, to b + w2
// / n (the sum of their inverse variances). Code before the run's code
// level is measured: b is 0.01 w2 or (0.1 m / sin el)^2, whichever is
// larger, for each code frequency; once measured (level l): w2 = l/2 and b
// = l/2 of the model's variance, times the code frequencies. Phase: w2 is
// 0.3 and b 0.7 of the epoch's variance. The information of later epochs
// never falls below what the slow error, renewed over its time (600 s for
// code, 50 s for phase as a first-order process), brings at the filter's
// interval.
TEST(RelModel, ArcWeightsTellTheArcMeanNoBetterThanItsSlowError) {
    struct Case {
        const char* what;
        double w2, el_deg;  // m^2 (the model's variance of one epoch), degrees
        int nf;
        double level;        // code level (0: not measured), -1 for phase
        double white, b;     // m^2, the white and slow parts (by hand)
        double floor_1s;     // m^2, the variance at 1 s once the floor is reached
    } cases[] = {
        {"code, 0.01 w2", 4.0, 60.0, 2, 0.0, 4.0, 2 * 0.04, 4.0 + 1200.0 * 2 * 0.04},
        {"code, (0.1 m / sin 20 deg)^2", 0.25, 20.0, 1, 0.0, 0.25, 0.1 * 0.1 / (0.342 * 0.342),
         0.25 + 1200.0 * 0.1 * 0.1 / (0.342 * 0.342)},
        {"code, level 0.04", 4.0, 60.0, 2, 0.04, 0.08, 2 * 0.08, 0.08 + 1200.0 * 2 * 0.08},
        // (1 + r) / (1 - r) at 1 s, r = exp(-1 / 50): 100.0033.
        {"phase", 1e-4, 60.0, 2, -1.0, 0.3e-4, 0.7e-4, 1e-4 * (0.3 + 0.7 * 100.0033)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const double sinel = std::sin(c.el_deg * 3.14159265358979323846 / 180.0);
        auto var = [&](uint32_t n, double interval) {
            return c.level < 0.0 ? arc_phase_variance(c.w2, n, interval)
                                 : arc_code_variance(c.w2, sinel, c.nf, n, interval, c.level);
        };
        double info = 0.0;
        for (uint32_t n = 1; n <= 200; n++) {
            info += 1.0 / var(n, 0.0);
            EXPECT_NEAR(1.0 / info, c.b + c.white / n, 2e-3 * (c.b + c.white / n)) << "epoch " << n;
        }
        EXPECT_EQ(var(0, 0.0), var(1, 0.0));
        EXPECT_NEAR(var(100000, 1.0), c.floor_1s, 2e-3 * c.floor_1s);
    }
    // The phase factor: 0.3 + 0.7 (1 + r) / (1 - r), r = exp(-interval / 50 s).
    EXPECT_EQ(phase_time_factor(0.0), 1.0);
    EXPECT_NEAR(phase_time_factor(1.0), 70.302, 1e-3);
    EXPECT_NEAR(phase_time_factor(5.0), 14.312, 1e-3);
    EXPECT_NEAR(phase_time_factor(30.0), 2.703, 1e-3);
}

TEST(RelModel, OutlierDroppedAndCounted) {
    Scene s;
    make_scene(&s, kSky);
    s.opt.max_innov = 5.0;
    s.obs[2].L[0] += 20.0 / kLamL1;  // rover satellite 12, 20 m on L1 phase
    pos_test::RtkPtr rtk(vav_new(&s.opt));
    ASSERT_TRUE(rtk);
    for (int i = 0; i < 3; i++) rtk->base_pos[i] = s.base[i];
    Model m;
    run_zdres(&s, rtk.get(), &m);
    EXPECT_EQ(run_ddres(&s, rtk.get(), &m).nv, 15);
    EXPECT_EQ(rtk->sat_state[11].reject_count[0], 1u);
    EXPECT_EQ(rtk->sat_state[2].reject_count[0], 1u);
    EXPECT_NEAR(rtk->sat_state[11].phase_resid[0], -20.0, 1e-6);
    EXPECT_NE(std::string(rtk->error_text).find("outlier rejected (sat=  3- 12 L1 v=-20.000)"),
              std::string::npos)
        << rtk->error_text;
}

// A phase that jumped by more than the outlier limit (a slip no detector
// saw) is marked on the satellite that jumped: the other satellite of its
// double difference, or the reference where every pair of the block is out;
// the retry loop then starts its ambiguity anew (outlier_phase) and no
// other's. Where the code of the satellite is as far off (the range the
// double differences are formed with is wrong, not the phase), none is.
TEST(RelModel, JumpedPhaseMarkedOnTheSatelliteThatJumped) {
    struct Case {
        const char* what;
        int record;  // rover record whose L1 phase jumps by 20 m
        bool code;   // its L1 code as well
        int sat;     // the satellite marked (0: none)
    } cases[] = {{"another satellite jumps", 2, false, 12},
                 {"the reference jumps", 0, false, 3},
                 {"phase and code of a satellite off together", 2, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene s;
        make_scene(&s, kSky);
        s.opt.max_innov = 5.0;
        s.obs[c.record].L[0] += 20.0 / kLamL1;
        if (c.code) s.obs[c.record].P[0] += 20.0;
        pos_test::RtkPtr a(vav_new(&s.opt)), record(vav_new(&s.opt));
        ASSERT_TRUE(a && record);
        for (int i = 0; i < 3; i++) a->base_pos[i] = s.base[i];
        Model m;
        run_zdres(&s, a.get(), &m);
        run_ddres(&s, a.get(), &m);
        a->sol.status = SOLQ_FLOAT;
        EXPECT_EQ(flag_residual_outliers(record.get(), a.get()), c.sat ? 1 : 0);
        for (const Sky& k : kSky) {
            const bool jumped = k.sat == c.sat;
            EXPECT_EQ(a->sat_state[k.sat - 1].phase_rejected[0], jumped ? 1 : 0) << "sat " << k.sat;
            EXPECT_EQ(a->sat_state[k.sat - 1].phase_rejected[1], 0) << "sat " << k.sat;
            EXPECT_EQ(record->sat_state[k.sat - 1].outlier_phase[0], jumped ? 1 : 0) << "sat " << k.sat;
        }
    }
}

// ddres writes only the entries of the states each double difference
// depends on and ddres_clear_design zeroes them again: a design buffer used
// for one epoch gives the next epoch (other satellites, an outlier rejected
// after its column was begun) the same matrix as a fresh zero buffer, and
// no column holds an ambiguity or ionosphere entry of a third satellite.
TEST(RelModel, DesignBufferReusedAcrossEpochsStaysExact) {
    struct Case {
        const char* name;
        int iono, trop, dynamics;
    };
    const Case cases[] = {{"broadcast ionosphere", IONOOPT_BROADCAST, TROPOPT_SAASTAMOINEN, 0},
                          {"estimated ionosphere and troposphere", IONOOPT_ESTIMATE, TROPOPT_EST_ZTD_GRAD, 1},
                          {"iono-free", IONOOPT_IONO_FREE, TROPOPT_EST_ZTD, 0}};
    const std::vector<Sky> second = {{5, 20.0, 60.0}, {9, 100.0, 30.0}, {14, 200.0, 45.0}, {21, 300.0, 20.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene a, b;
        make_scene(&a, kSky);
        make_scene(&b, second);
        for (Scene* s : {&a, &b}) {
            s->opt.iono_opt = c.iono;
            s->opt.trop_opt = c.trop;
            s->opt.dynamics = c.dynamics;
            s->opt.max_innov = 5.0;
        }
        a.obs[2].L[1] += 20.0 / kLamL2;  // rover satellite 12: rejected L2 phase
        pos_test::RtkPtr rtk(vav_new(&a.opt));
        ASSERT_TRUE(rtk);
        for (int i = 0; i < 3; i++) rtk->base_pos[i] = a.base[i];
        const int nx = rtk->nx;
        const size_t cols = static_cast<size_t>(ddres_max_rows(&a.opt, 5));
        std::vector<double> used(static_cast<size_t>(nx) * cols, 0.0);
        std::vector<double> x(nx, 0.0);
        auto run = [&](Scene* s, std::vector<double>& H, std::vector<int>& vflg) {
            Model m;
            run_zdres(s, rtk.get(), &m);
            std::vector<int> sat(s->nu), iu(s->nu), ir(s->nu);
            const int ns = selsat(s->obs.data(), m.azel.data(), s->nu, s->nu, &s->opt, sat.data(), iu.data(),
                                  ir.data());
            for (int i = 0; i < 3; i++) x[i] = s->rover[i];
            std::vector<double> v(cols), R(cols * cols);
            vflg.assign(cols, 0);
            return ddres(rtk.get(), &s->nav, s->obs.data(), 0.0, x.data(), nullptr, sat.data(), m.y.data(),
                         m.e.data(), m.azel.data(), iu.data(), ir.data(), ns, v.data(), H.data(), R.data(),
                         vflg.data());
        };
        std::vector<int> vflg;
        const int nva = run(&a, used, vflg);
        ASSERT_GT(nva, 0);
        EXPECT_NE(std::string(rtk->error_text).find("outlier rejected (sat=  3- 12 L"), std::string::npos);
        for (int k = 0; k < nva; k++) {
            const int ref = dd_flag_ref(vflg[k]), sat = dd_flag_sat(vflg[k]), f = dd_flag_freq(vflg[k]);
            for (int r = rel_np(&a.opt); r < nx; r++) {
                if (r >= rel_it(&a.opt, 0) && r < rtk->nx_core) continue;  // troposphere
                const double h = used[r + static_cast<size_t>(k) * nx];
                if (h == 0.0) continue;
                const bool own = r == rtk_ambiguity_index(rtk.get(), ref, f) ||
                                 r == rtk_ambiguity_index(rtk.get(), sat, f) ||
                                 (c.iono == IONOOPT_ESTIMATE && (r == rel_ii(&a.opt, ref) || r == rel_ii(&a.opt, sat)));
                EXPECT_TRUE(own) << "column " << k << " (" << ref << "-" << sat << ") row " << r;
            }
        }
        ddres_clear_design(rtk.get(), used.data(), vflg.data(), nva);
        std::vector<double> fresh(used.size(), 0.0);
        std::vector<int> vflg_fresh;
        const int nvb = run(&b, used, vflg);
        ASSERT_EQ(run(&b, fresh, vflg_fresh), nvb);
        ASSERT_GT(nvb, 0);
        EXPECT_EQ(used, fresh);
        ddres_clear_design(rtk.get(), used.data(), vflg.data(), nvb);
        EXPECT_EQ(used, std::vector<double>(used.size(), 0.0));
    }
}

// The later double differences of a pass (ddres_again, same satellites,
// states moved by an update) leave the record as the full clear of ddres
// does: every satellite's residuals, the rows, their covariance and flags;
// a satellite of the list without a double difference this time (its
// phases gone) and one rejected as an outlier keep no stale residual.
TEST(RelModel, LaterDoubleDifferencesOfAPassMatchAFreshCall) {
    Scene s;
    make_scene(&s, kSky);
    s.opt.max_innov = 5.0;
    pos_test::RtkPtr first(vav_new(&s.opt)), again(vav_new(&s.opt));
    ASSERT_TRUE(first && again);
    Model m;
    run_zdres(&s, first.get(), &m);
    const int nf = rel_nf(&s.opt), n2 = nf * 2;
    m.y[3 * n2] += 0.3;  // satellite 19, rover L1 phase: a residual to be cleared later
    const DoubleDiffs d = run_ddres(&s, first.get(), &m);
    ASSERT_EQ(d.nv, 16);
    ASSERT_NEAR(first->sat_state[18].phase_resid[0], -0.3, 1e-6);
    for (int i = 0; i < 3; i++) first->base_pos[i] = s.base[i];
    vav_copy_state(first.get(), again.get());
    // The update moved the position; satellite 19 lost its rover phases,
    // satellite 12 jumps 20 m on L2 code.
    for (int f = 0; f < nf; f++) m.y[f + 3 * n2] = 0.0;
    m.y[nf + 1 + 2 * n2] += 20.0;
    std::vector<double> x(first->nx, 0.0);
    for (int i = 0; i < 3; i++) x[i] = s.rover[i] + 0.01 * (i + 1);
    auto call = [&](rtkctrl_t* rtk, bool later, std::vector<double>& v, std::vector<double>& R,
                    std::vector<int>& vflg) {
        const int nmax = ddres_max_rows(&s.opt, d.ns);
        v.assign(nmax, 0.0);
        R.assign(static_cast<size_t>(nmax) * nmax, 0.0);
        vflg.assign(nmax, 0);
        auto dd = later ? ddres_again : ddres;
        return dd(rtk, &s.nav, s.obs.data(), 0.0, x.data(), nullptr, d.sat.data(), m.y.data(), m.e.data(),
                  m.azel.data(), d.iu.data(), d.ir.data(), d.ns, v.data(), nullptr, R.data(), vflg.data());
    };
    std::vector<double> v1, R1, v2, R2;
    std::vector<int> f1, f2;
    const int nv = call(first.get(), false, v1, R1, f1);
    ASSERT_EQ(call(again.get(), true, v2, R2, f2), nv);
    EXPECT_LT(nv, d.nv);
    EXPECT_EQ(v1, v2);
    EXPECT_EQ(R1, R2);
    EXPECT_EQ(f1, f2);
    for (int sat = 1; sat <= RTK_MAX_SAT; sat++) {
        const satstate_t& a = first->sat_state[sat - 1];
        const satstate_t& b = again->sat_state[sat - 1];
        EXPECT_EQ(std::memcmp(a.code_resid, b.code_resid, sizeof a.code_resid), 0) << "sat " << sat;
        EXPECT_EQ(std::memcmp(a.phase_resid, b.phase_resid, sizeof a.phase_resid), 0) << "sat " << sat;
    }
    EXPECT_EQ(again->sat_state[18].phase_resid[0], 0.0);
    EXPECT_NEAR(again->sat_state[11].code_resid[1], -20.0, 0.1);  // rejected, kept as the first call keeps it
}

TEST(RelModel, GroupsAndSbasNeverReference) {
    // SBAS 120 highest of all; Galileo 60 alone in its group.
    const int s120 = sat_from_system(SYS_SBS, 120);
    Scene s;
    make_scene(&s, {{3, 40.0, 60.0}, {7, 150.0, 35.0}, {60, 200.0, 45.0}, {s120, 10.0, 80.0}});
    s.opt.nfreq = 1;
    pos_test::RtkPtr rtk(vav_new(&s.opt));
    ASSERT_TRUE(rtk);
    for (int i = 0; i < 3; i++) rtk->base_pos[i] = s.base[i];
    Model m;
    run_zdres(&s, rtk.get(), &m);
    const DoubleDiffs d = run_ddres(&s, rtk.get(), &m);
    ASSERT_EQ(d.ns, 4);
    const int nv = d.nv;
    const std::vector<double>& v = d.v;
    const std::vector<double>& R = d.R;
    const std::vector<int>& vflg = d.vflg;
    ASSERT_EQ(nv, 4);  // phase and code: 3-7, 3-S120
    for (int k = 0; k < nv; k++) {
        EXPECT_EQ(dd_flag_ref(vflg[k]), 3);
        EXPECT_NE(dd_flag_sat(vflg[k]), 60);
        EXPECT_NEAR(v[k], 0.0, 1e-6);
    }
    // SBAS variance factor 3 on the other satellite (hand value).
    EXPECT_NEAR(R[1 + 1 * nv], hand_var(0.003, 0.003, 60.0) + hand_var(0.009, 0.009, 80.0),
                1e-12);
}

TEST(RelModel, SelsatMergesAndAppliesBaseMask) {
    std::vector<satobs_t> obs(5, satobs_t{});
    const int sats[5] = {2, 5, 9, 5, 9};  // rover 2 5 9, base 5 9
    for (int i = 0; i < 5; i++) obs[i].sat = static_cast<uint8_t>(sats[i]);
    std::vector<double> azel = {0, 0.5, 0, 0.5, 0, 0.5, 0, 0.5, 0, 0.1};
    procopt_t opt;
    opt.elevation_mask = 0.2;
    int sat[3], iu[3], ir[3];
    ASSERT_EQ(selsat(obs.data(), azel.data(), 3, 2, &opt, sat, iu, ir), 1);
    EXPECT_EQ(sat[0], 5);
    EXPECT_EQ(iu[0], 1);
    EXPECT_EQ(ir[0], 3);
}

TEST(RelModel, MeasurementVarianceTable) {
    procopt_t opt;
    opt.nfreq = 2;
    opt.iono_opt = IONOOPT_BROADCAST;
    const double clk1s = 5e-12 * kC;  // default clock stability over 1 s
    struct Case {
        const char* name;
        int sys, f, iono;
        double el, bl, dt, err3, expect;
    } cases[] = {
        {"GPS L1 phase", SYS_GPS, 0, IONOOPT_BROADCAST, 30, 0, 0, 0, hand_var(0.003, 0.003, 30)},
        {"GPS P2 code", SYS_GPS, 3, IONOOPT_BROADCAST, 30, 0, 0, 0, hand_var(0.3, 0.3, 30)},
        {"GLONASS phase", SYS_GLO, 0, IONOOPT_BROADCAST, 30, 0, 0, 0,
         hand_var(0.0045, 0.0045, 30)},
        {"SBAS phase", SYS_SBS, 1, IONOOPT_BROADCAST, 45, 0, 0, 0, hand_var(0.009, 0.009, 45)},
        {"iono-free phase", SYS_GPS, 0, IONOOPT_IONO_FREE, 30, 0, 0, 0,
         hand_var(0.003, 0.003, 30, 3.0)},
        {"baseline term", SYS_GPS, 0, IONOOPT_BROADCAST, 30, 20000, 0, 0.5,
         hand_var(0.003, 0.003, 30, 1.0, 1.0)},
        {"clock term", SYS_GPS, 0, IONOOPT_BROADCAST, 30, 0, 1.0, 0,
         hand_var(0.003, 0.003, 30, 1.0, 0.0, clk1s)},
    };
    for (const auto& c : cases) {
        opt.iono_opt = c.iono;
        opt.err[3] = c.err3;
        // Code row index: NF + slot (NF is 1 for iono-free).
        EXPECT_NEAR(dd_meas_variance(c.sys, c.el * kDeg, c.bl, c.dt, c.f, &opt, nullptr), c.expect,
                    1e-12 * (1.0 + c.expect))
            << c.name;
    }
}

TEST(RelModel, CovarianceBlocks) {
    const int nb[2] = {2, 1};
    const double Ri[3] = {1.0, 1.0, 5.0}, Rj[3] = {2.0, 3.0, 7.0};
    double R[9];
    ddcov(nb, 2, Ri, Rj, 3, R);
    const double expect[9] = {3.0, 1.0, 0.0, 1.0, 4.0, 0.0, 0.0, 0.0, 12.0};
    for (int i = 0; i < 9; i++) EXPECT_DOUBLE_EQ(R[i], expect[i]) << i;
}

TEST(RelModel, BaselineConstraint) {
    procopt_t opt;
    opt.mode = POSMODE_MOVING_BASE;
    opt.dynamics = 0;
    opt.baseline[0] = 5.0;
    opt.baseline[1] = 0.01;
    pos_test::RtkPtr rtk(vav_new(&opt));
    ASSERT_TRUE(rtk);
    const int nx = rtk->nx;
    rtk->base_pos[0] = 1000.0;
    std::vector<double> x(nx, 0.0), P(static_cast<size_t>(nx) * nx, 0.0), H(nx), v(1), Ri(1),
        Rj(1);
    x[0] = 1003.0;
    x[1] = 4.1;  // baseline (3, 4.1, 0), constrained to 5 m
    const double bb = std::sqrt(9.0 + 4.1 * 4.1);
    ASSERT_EQ(constbl(rtk.get(), x.data(), P.data(), v.data(), H.data(), Ri.data(), Rj.data(), 0),
              1);
    EXPECT_NEAR(v[0], 5.0 - bb, 1e-12);
    EXPECT_NEAR(H[0], 3.0 / bb, 1e-12);
    EXPECT_NEAR(H[1], 4.1 / bb, 1e-12);
    EXPECT_EQ(Ri[0], 0.0);
    EXPECT_NEAR(Rj[0], 1e-4, 1e-18);
    // Position too uncertain for the linearisation: skipped.
    P[0] = P[1 + nx] = P[2 + 2 * nx] = 1.0;
    EXPECT_EQ(constbl(rtk.get(), x.data(), P.data(), v.data(), H.data(), Ri.data(), Rj.data(), 0),
              0);
}

}  // namespace

namespace {

// Base records of satellites `sats` (no measurements: intpres takes the
// residuals apart) at GPS week 1455, `sow`.
std::vector<satobs_t> base_records(double sow, const std::vector<int>& sats) {
    std::vector<satobs_t> obs;
    for (int s : sats) {
        satobs_t o{};
        o.sat = static_cast<uint8_t>(s);
        o.time = gnsstime_from_gpsweek(1455, sow);
        obs.push_back(o);
    }
    return obs;
}

// Base residuals brought to the rover's instant: two base epochs 10 s apart
// (residuals 1.5/2.5 m and 3.5/4.5 m, one satellite missing from the
// first), seen in the forward or the backward order, and rover instants
// at, between, past and far past them. The values are the straight line
// through the two epochs, worked out by hand; farther past them than their
// interval the record is taken as it is, with its own age.
TEST(RelModel, BaseResidualsFollowTheLineThroughTwoEpochs) {
    procopt_t opt;
    opt.nfreq = 1;
    pos_test::RtkPtr rtk(vav_new(&opt));
    ASSERT_TRUE(rtk);
    navdata_t nav;
    const double t0 = 345600.0;
    const auto e0 = base_records(t0, {5});
    const auto e1 = base_records(t0 + 10.0, {5, 7});
    const double y0[2] = {1.5, 2.5};
    const double y1[4] = {3.5, 4.5, 9.0, 9.5};

    struct Case {
        double rover;      // s after the first epoch
        bool backward;     // epochs seen in the order t0 + 10, t0
        double phase;      // expected residual of satellite 5
    };
    const Case cases[] = {
        {2.5, false, 2.0},    // between: 1.5 + 0.25 x 2
        {7.5, true, 3.0},     // between, backward: 1.5 + 0.75 x 2
        {12.0, false, 3.9},   // 2 s past the last epoch: along the line
        {25.0, false, 3.5},   // 15 s past it, more than the interval: the record as it is
        {-3.0, true, 0.9},    // before the first epoch (backward pass)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rover);
        intpres_reset();
        const auto& first = c.backward ? e1 : e0;
        const auto& second = c.backward ? e0 : e1;
        std::vector<double> yf(c.backward ? y1 : y0, (c.backward ? y1 : y0) + first.size() * 2);
        std::vector<double> ys(c.backward ? y0 : y1, (c.backward ? y0 : y1) + second.size() * 2);
        const gnsstime_t tr = gnsstime_from_gpsweek(1455, t0 + c.rover);
        // The first epoch met at its own instant is taken as it is.
        EXPECT_NEAR(intpres(first[0].time, first.data(), (int)first.size(), &nav, rtk.get(), yf.data()), 0.0, 1e-9);
        EXPECT_FALSE(intpres_moved());
        const double age = intpres(tr, second.data(), (int)second.size(), &nav, rtk.get(), ys.data());
        const double apart = gnsstime_diff(tr, second[0].time);  // s, the rover's instant from the record
        const bool moved = std::fabs(apart) <= 10.0;               // within an interval of the epochs
        EXPECT_EQ(intpres_moved(), moved);
        EXPECT_NEAR(ys[0], c.phase, 1e-9);
        EXPECT_NEAR(ys[1], c.phase + 1.0, 1e-9);
        if (second.size() == 2 && moved) {
            EXPECT_EQ(ys[2], 0.0) << "a satellite missing from one epoch has no line to follow";
        }
        if (moved) {
            EXPECT_GT(age, 0.0);
        } else {
            EXPECT_NEAR(age, apart, 1e-9) << "the record's own age";
        }
    }
    // The age left between the epochs is smallest near them and the same
    // at mirrored places.
    auto age_at = [&](double rover) {
        intpres_reset();
        std::vector<double> a(y0, y0 + 2), b(y1, y1 + 4);
        intpres(e0[0].time, e0.data(), 1, &nav, rtk.get(), a.data());
        return intpres(gnsstime_from_gpsweek(1455, t0 + rover), e1.data(), 2, &nav, rtk.get(), b.data());
    };
    EXPECT_LT(age_at(1.0), age_at(5.0));
    EXPECT_NEAR(age_at(2.0), age_at(8.0), 1e-9);
    // A base epoch 0.024 s from the rover is synchronous: kept as it is.
    intpres_reset();
    std::vector<double> a(y0, y0 + 2), b(y1, y1 + 4);
    intpres(e0[0].time, e0.data(), 1, &nav, rtk.get(), a.data());
    EXPECT_NEAR(intpres(gnsstime_from_gpsweek(1455, t0 + 10.024), e1.data(), 2, &nav, rtk.get(), b.data()), 0.024,
                1e-9);
    EXPECT_FALSE(intpres_moved());
    EXPECT_EQ(b[0], 3.5);
    // At 0.025 s it is brought to the rover's instant.
    intpres_reset();
    a.assign(y0, y0 + 2);
    b.assign(y1, y1 + 4);
    intpres(e0[0].time, e0.data(), 1, &nav, rtk.get(), a.data());
    intpres(gnsstime_from_gpsweek(1455, t0 + 10.025), e1.data(), 2, &nav, rtk.get(), b.data());
    EXPECT_TRUE(intpres_moved());
    EXPECT_NEAR(b[0], 3.5 + 0.0025 * 2.0, 1e-9);
    intpres_reset();
}

// The six satellites of the wander tests and their base records.
const int WANDER_SATS[] = {3, 5, 7, 9, 11, 13};

std::vector<satobs_t> wander_records(double sow) {
    return base_records(sow, std::vector<int>(std::begin(WANDER_SATS), std::end(WANDER_SATS)));
}

// Each satellite's own wander, measured from the base epochs: six
// satellites on lines of their own under a common, curving receiver clock;
// one zigzags 2 cm about its line from epoch to epoch (a noisy satellite
// clock), one slips a cycle half-way. At a rover instant between the last
// two epochs the noisy satellite carries by far the largest variance, the
// slipped one no more than the quiet ones, and the variance follows the
// measured zigzag: a three-epoch miss of 4 cm over the bridge of 15 s.
// The same in a backward pass, which meets the epochs latest first.
TEST(RelModel, EachSatelliteCarriesItsOwnWander) {
    procopt_t opt;
    opt.nfreq = 1;
    pos_test::RtkPtr rtk(vav_new(&opt));
    ASSERT_TRUE(rtk);
    navdata_t nav;
    const int* sats = WANDER_SATS;
    const int noisy = 7, slipped = 11;
    const double t0 = 345600.0, step = 30.0;
    const int epochs = 14;
    for (const bool backward : {false, true}) {
        SCOPED_TRACE(backward ? "backward" : "forward");
        intpres_reset();
        double var[RTK_MAX_SAT + 1] = {};
        for (int i = 0; i < epochs; i++) {
            const int e = backward ? epochs - 1 - i : i;
            const double t = e * step;
            const std::vector<satobs_t> obs = wander_records(t0 + t);
            std::vector<double> y;
            for (int k = 0; k < 6; k++) {
                double r = 20.0 + k + 0.01 * (k + 1) * t + 0.5 * std::sin(t / 100.0);
                r += 0.001 * (((e * 7 + k * 3) % 5) - 2) / 2.0;  // millimetre phase noise
                if (sats[k] == noisy) r += e % 2 ? 0.02 : -0.02;
                if (sats[k] == slipped && e >= epochs / 2) r += 0.19;
                y.push_back(r);
                y.push_back(r + 1.0);
            }
            // The last epoch is met by a rover instant half-way back to the one before.
            const double rover = i + 1 < epochs ? t : t + (backward ? step : -step) / 2.0;
            intpres(gnsstime_from_gpsweek(1455, t0 + rover), obs.data(), 6, &nav, rtk.get(), y.data());
        }
        ASSERT_TRUE(intpres_moved());
        double quiet = 0.0;
        for (int s : WANDER_SATS) {
            var[s] = intpres_sat_var(s);
            EXPECT_GT(var[s], 0.0) << "sat " << s;
            if (s != noisy && s != slipped) quiet = std::max(quiet, var[s]);
        }
        EXPECT_GT(var[noisy], 20.0 * quiet);
        EXPECT_LE(var[slipped], 2.0 * quiet) << "a slip taken for wander";
        // 4 cm misses (less the common part) over a 15 s bridge, 7.5 s of it
        // left half-way between epochs 30 s apart: about (4 cm)^2 / 2.
        EXPECT_GT(var[noisy], 0.25 * 0.04 * 0.04);
        EXPECT_LT(var[noisy], 1.0 * 0.04 * 0.04);
        EXPECT_EQ(intpres_sat_var(0), 0.0);
    }
    intpres_reset();
}

// How the wander's variance spreads over the span between two records
// follows how the misses grow with the span. Six satellites, base records
// every 30 s, 20 min of them, each satellite's residual wandering on its
// own: a random walk (seeded, 1 s steps) or a smooth curve (sinusoids of
// 10 to 20 min). Rover instants 5 s and 15 s after a record: for a random
// walk the variance there is 4 a (1 - a) times the mid-span one (0.56 at
// a = 1/6), for a smooth wander far less; for the smooth one each satellite's
// variance covers its actual miss off the line at the rover's instant
// (less the part common to all, as the double differences see it).
TEST(RelModel, WanderVarianceFollowsTheGrowthMeasuredFromTheBase) {
    procopt_t opt;
    opt.nfreq = 1;
    pos_test::RtkPtr rtk(vav_new(&opt));
    ASSERT_TRUE(rtk);
    navdata_t nav;
    const int* sats = WANDER_SATS;
    const double t0 = 345600.0, step = 30.0;
    const int epochs = 40;
    for (const bool smooth : {false, true}) {
        SCOPED_TRACE(smooth ? "smooth" : "random walk");
        std::mt19937 gen(7);
        std::normal_distribution<double> walk(0.0, 0.002);  // m per second
        const int seconds = epochs * static_cast<int>(step) + 1;
        std::vector<std::vector<double>> path(6, std::vector<double>(seconds, 0.0));
        for (int k = 0; k < 6; k++)
            for (int t = 0; t < seconds; t++) {
                if (smooth) {
                    const double period = 600.0 + 120.0 * k;
                    path[k][t] = 0.05 * std::sin(2.0 * PI * t / period + k);
                } else {
                    path[k][t] = t ? path[k][t - 1] + walk(gen) : 0.0;
                }
            }
        auto residuals = [&](int t) {
            std::vector<double> y;
            for (int k = 0; k < 6; k++) {
                const double r = 20.0 + k + 0.01 * t + path[k][t];
                y.push_back(r);
                y.push_back(r + 1.0);
            }
            return y;
        };
        auto records = [&](int t) { return wander_records(t0 + t); };
        intpres_reset();
        for (int e = 0; e + 1 < epochs; e++) {
            const int t = e * static_cast<int>(step);
            auto obs = records(t);
            auto y = residuals(t);
            intpres(obs[0].time, obs.data(), 6, &nav, rtk.get(), y.data());
        }
        const int last = (epochs - 1) * static_cast<int>(step), prev = last - static_cast<int>(step);
        auto obs = records(last);
        double var[2][6] = {};
        for (int i = 0; i < 2; i++) {
            const int rover = prev + (i == 0 ? 5 : 15);
            auto y = residuals(last);
            intpres(gnsstime_from_gpsweek(1455, t0 + rover), obs.data(), 6, &nav, rtk.get(), y.data());
            ASSERT_TRUE(intpres_moved());
            for (int k = 0; k < 6; k++) var[i][k] = intpres_sat_var(sats[k]);
            if (!smooth) continue;
            // Each satellite's miss at the rover's instant, less their median.
            std::vector<double> miss;
            const double a = (rover - prev) / step;
            for (int k = 0; k < 6; k++) miss.push_back(path[k][rover] - ((1.0 - a) * path[k][prev] + a * path[k][last]));
            std::vector<double> sorted = miss;
            std::sort(sorted.begin(), sorted.end());
            const double mid = (sorted[2] + sorted[3]) / 2.0;
            for (int k = 0; k < 6; k++) {
                const double d = miss[k] - mid;
                EXPECT_GE(var[i][k], d * d) << "sat " << sats[k] << " at " << rover - prev << " s";
            }
        }
        double ratio = 0.0;
        for (int k = 0; k < 6; k++) ratio += var[0][k] / var[1][k] / 6.0;
        if (smooth) {
            EXPECT_LT(ratio, 0.42);
        } else {
            EXPECT_GT(ratio, 0.47);
            EXPECT_LT(ratio, 0.56 + 1e-9);
        }
    }
    intpres_reset();
}

}  // namespace
