// Broadcast orbits and clocks of real navigation files against the precise
// orbits and clocks (SP3, read here straight from the file text) of the same
// day, and epoch satellite states against real pseudoranges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/gnsstime.h"
#include "common/observations.h"
#include "common/options.h"
#include "common/satellites.h"
#include "geo/constants.h"
#include "nav/ephemeris.h"
#include "nav/navdata.h"
#include "nav/tests/nav_fixture.h"
#include "rinex/rinex.h"
#include "test_data.h"

namespace {

// ---------------------------------------------------------------- SP3 text

struct Sp3Sat {
    double pos[3];  // m, ECEF, centre of mass
    double clk;     // s; 0 when absent
};
struct Sp3Epoch {
    gnsstime_t time;  // GPS time (the files' time system)
    std::map<std::string, Sp3Sat> sats;
};

// Epoch lines "*  yyyy mm dd hh mm ss.ssss" and position lines
// "Pxnn x y z clock" (km, microseconds; 0 positions and 999999.999999 clocks
// mark missing values).
std::vector<Sp3Epoch> read_sp3(const std::string& path) {
    std::vector<Sp3Epoch> epochs;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("* ", 0) == 0) {
            calendar_t c{};
            std::istringstream ss(line.substr(1));
            ss >> c.year >> c.month >> c.day >> c.hour >> c.minute >> c.second;
            epochs.push_back({gnsstime_from_calendar(c), {}});
        } else if (line.size() > 4 && line[0] == 'P' && !epochs.empty()) {
            std::string id = line.substr(1, 3);
            if (id[1] == ' ') id[1] = '0';
            double x, y, z, clk;
            std::istringstream ss(line.substr(4));
            if (!(ss >> x >> y >> z >> clk)) continue;
            if (x == 0.0 && y == 0.0 && z == 0.0) continue;
            epochs.back().sats[id] = {{x * 1e3, y * 1e3, z * 1e3},
                                      clk > 999999.0 ? 0.0 : clk * 1e-6};
        }
    }
    return epochs;
}

// Velocity (m/s) of a satellite at epoch k from a fourth-degree polynomial
// through epochs k-2..k+2 (equal spacing h), or a central difference when
// only k-1 and k+1 exist. False at the ends of the file.
bool sp3_velocity(const std::vector<Sp3Epoch>& ep, size_t k, const std::string& id, double* v) {
    auto at = [&](long j) -> const Sp3Sat* {
        if (j < 0 || j >= static_cast<long>(ep.size())) return nullptr;
        auto it = ep[j].sats.find(id);
        return it == ep[j].sats.end() ? nullptr : &it->second;
    };
    const long i = static_cast<long>(k);
    const Sp3Sat *m2 = at(i - 2), *m1 = at(i - 1), *p1 = at(i + 1), *p2 = at(i + 2);
    if (!m1 || !p1) return false;
    const double h = gnsstime_diff(ep[i + 1].time, ep[i].time);
    for (int c = 0; c < 3; c++) {
        v[c] = m2 && p2 ? (m2->pos[c] - 8.0 * m1->pos[c] + 8.0 * p1->pos[c] - p2->pos[c]) / (12.0 * h)
                        : (p1->pos[c] - m1->pos[c]) / (2.0 * h);
    }
    return true;
}

// ---------------------------------------------------------------- satellite attitude

// Low-precision sun position (m, ECEF): the Astronomical Almanac's solar
// coordinates (about 0.01 deg) rotated by the earth rotation angle.
void sun_ecef(gnsstime_t t, double* rsun) {
    const double days = gnsstime_diff(t, gnsstime_from_calendar({2000, 1, 1, 12, 0, 0}));
    const double L = (280.460 + 0.9856474 * days) * D2R;
    const double g = (357.528 + 0.9856003 * days) * D2R;
    const double lambda = L + (1.915 * std::sin(g) + 0.020 * std::sin(2.0 * g)) * D2R;
    const double eps = (23.439 - 0.0000004 * days) * D2R;
    const double r = (1.00014 - 0.01671 * std::cos(g) - 0.00014 * std::cos(2.0 * g)) * AU;
    const double x = r * std::cos(lambda), y = r * std::cos(eps) * std::sin(lambda),
                 z = r * std::sin(eps) * std::sin(lambda);
    const double du = days / 86400.0;
    const double theta = 2.0 * PI * (0.7790572732640 + 1.00273781191135448 * du);
    rsun[0] = std::cos(theta) * x + std::sin(theta) * y;
    rsun[1] = -std::sin(theta) * x + std::cos(theta) * y;
    rsun[2] = z;
}

void unit(double* v) {
    const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int i = 0; i < 3; i++) v[i] /= n;
}
void cross(const double* a, const double* b, double* c) {
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

// Antenna phase-centre offset (x, z in the nominal-yaw body frame, m) that
// separates a broadcast orbit from the centre of mass.
struct Offset {
    double x, z;
};

// Centre of mass + offset in the nominal-yaw body frame: z to the earth's
// centre, y along z x (sun - satellite), x completing the frame.
void apply_offset(gnsstime_t t, const double* com, Offset off, double* apc) {
    double rsun[3], ez[3], es[3], ey[3], ex[3];
    sun_ecef(t, rsun);
    for (int i = 0; i < 3; i++) {
        ez[i] = -com[i];
        es[i] = rsun[i] - com[i];
    }
    unit(ez);
    unit(es);
    cross(ez, es, ey);
    unit(ey);
    cross(ey, ez, ex);
    for (int i = 0; i < 3; i++) apc[i] = com[i] + off.x * ex[i] + off.z * ez[i];
}

// ---------------------------------------------------------------- comparison

// Clock group of a satellite: its system letter; BeiDou-2 (C01-C18) and
// BeiDou-3 apart, their broadcast clocks having different datums.
std::string clock_group(const std::string& id) {
    if (id[0] != 'C') return id.substr(0, 1);
    return std::atoi(id.c_str() + 1) <= 18 ? "C2" : "C3";
}

bool bds_geo(const std::string& id) {
    const int prn = std::atoi(id.c_str() + 1);
    return id[0] == 'C' && (prn <= 5 || prn >= 59);
}

struct Result {
    std::map<char, std::vector<double>> pos_err;        // 3D error (m) per system
    std::map<std::string, std::vector<double>> clk_res;  // clock residual (s) per group
    std::map<std::string, std::vector<double>> sat_clk;  // clock residual (s) per satellite
};

double rms(const std::vector<double>& v) {
    double s = 0.0;
    for (double x : v) s += x * x;
    return v.empty() ? NAN : std::sqrt(s / v.size());
}

double stddev(const std::vector<double>& v) {
    double m = 0.0;
    for (double x : v) m += x / v.size();
    double s = 0.0;
    for (double x : v) s += (x - m) * (x - m);
    return v.size() < 2 ? 0.0 : std::sqrt(s / v.size());
}

// Broadcast minus precise at the SP3 epochs in [from, to] for the systems
// with an offset entry (BeiDou GEO left out). Positions: the SP3 centre of
// mass is moved to the broadcast reference point with the system's offset.
// Clocks: broadcast clocks are brought to the precise clocks' signal pair
// with the broadcast group delays, the precise clocks get the periodic
// relativistic term -2 r.v/c^2 that broadcast clocks contain, and each
// epoch's mean over the satellites of a group is removed (system time
// offsets, clock datum).
Result compare(const navdata_t* nav, const std::vector<Sp3Epoch>& sp3, gnsstime_t from,
               gnsstime_t to, const std::map<char, Offset>& offsets) {
    Result res;
    for (size_t k = 0; k < sp3.size(); k++) {
        const gnsstime_t t = sp3[k].time;
        if (gnsstime_diff(t, from) < 0.0 || gnsstime_diff(t, to) > 0.0) continue;
        std::map<std::string, std::vector<std::pair<std::string, double>>> epoch_clk;
        for (const auto& [id, s] : sp3[k].sats) {
            const auto off = offsets.find(id[0]);
            if (off == offsets.end() || bds_geo(id)) continue;
            const int sat = sat_from_id(id.c_str());
            if (!sat) continue;
            double rs[6], dts[2], var;
            int svh;
            if (!satpos(t, t, sat, EPHOPT_BROADCAST, nav, rs, dts, &var, &svh) || svh != 0) continue;

            double apc[3];
            apply_offset(t, s.pos, off->second, apc);
            res.pos_err[id[0]].push_back(std::sqrt((rs[0] - apc[0]) * (rs[0] - apc[0]) +
                                                   (rs[1] - apc[1]) * (rs[1] - apc[1]) +
                                                   (rs[2] - apc[2]) * (rs[2] - apc[2])));
            double v[3];
            if (s.clk == 0.0 || !sp3_velocity(sp3, k, id, v)) continue;
            const double rel = -2.0 * (s.pos[0] * v[0] + s.pos[1] * v[1] + s.pos[2] * v[2]) /
                               (CLIGHT * CLIGHT);
            double bclk = dts[0];
            if (id[0] == 'E') {
                // I/NAV clocks refer to E1/E5b, the precise ones to E1/E5a.
                const kepleph_t* eph = seleph(t, sat, -1, nav);
                bclk += eph->tgd[0] - eph->tgd[1];
            } else if (id[0] == 'C') {
                // Broadcast clocks refer to B3I, the precise ones to B1I/B3I.
                const kepleph_t* eph = seleph(t, sat, -1, nav);
                const double f1 = 1561.098e6, f3 = 1268.52e6;
                bclk -= f1 * f1 / (f1 * f1 - f3 * f3) * eph->tgd[0];
            }
            epoch_clk[clock_group(id)].push_back({id, bclk - (s.clk + rel)});
        }
        for (auto& [group, diffs] : epoch_clk) {
            if (diffs.size() < 2) continue;
            double mean = 0.0;
            for (const auto& d : diffs) mean += d.second / diffs.size();
            for (const auto& d : diffs) {
                res.clk_res[group].push_back(d.second - mean);
                res.sat_clk[d.first].push_back(d.second - mean);
            }
        }
    }
    for (const auto& [sys, e] : res.pos_err) {
        std::printf("  %c: %3zu positions, rms %6.3f m\n", sys, e.size(), rms(e));
    }
    for (const auto& [group, c] : res.clk_res) {
        std::printf("  %-2s: %3zu clocks, rms %6.3f ns\n", group.c_str(), c.size(), rms(c) * 1e9);
    }
    return res;
}

gnsstime_t gpst(double y, double mo, double d, double h, double mi, double s) {
    return gnsstime_from_calendar({y, mo, d, h, mi, s});
}

// Offsets (x, z; m) of the broadcast reference points from the centre of
// mass: ANTEX entries of typical satellites of each constellation in the
// test data (GPS: mean of the Block IIR-M G049 and IIF G063 entries;
// Galileo-2 E210; GLONASS-M R747; BeiDou-3 MEO C212 on B3I). A satellite's
// own offset differs from its constellation's by up to about 0.5 m. GLONASS
// broadcast orbits too sit about 2.4 m below the centre of mass, as the
// GLONASS-M offset says.

const std::map<char, Offset> OFFSETS = {
    {'G', {0.197, 1.232}}, {'E', {0.120, 1.100}}, {'R', {-0.545, 2.414}}, {'C', {0.074, 1.085}}};

// 3D RMS bounds (m) per system. Two GLONASS records of the Rosalia hour
// (R19, R22) are 6 and 13 m off the precise orbit at their own reference
// times already.
const std::map<char, double> POS_RMS_MAX = {{'G', 2.0}, {'E', 1.0}, {'R', 5.0}, {'C', 3.0}};

// Clock RMS bound (s) after removing each epoch's group mean. GLONASS and
// BeiDou-2 broadcast clocks carry per-satellite biases of 5-15 ns against
// the precise clocks (constant over the hour), so those groups get 10 ns.
const std::map<std::string, double> CLK_RMS_MAX = {
    {"G", 3e-9}, {"E", 3e-9}, {"C3", 3e-9}, {"R", 10e-9}, {"C2", 10e-9}};
// Per satellite, the residual may vary by this much (standard deviation)
// over the comparison: the broadcast clock model (drift, relativity, time
// tags) must follow the precise clock.
constexpr double CLK_SAT_STD_MAX = 1e-9;

void check(const Result& res, size_t min_pos, size_t min_clk) {
    for (const auto& [sys, max] : POS_RMS_MAX) {
        const auto it = res.pos_err.find(sys);
        if (it == res.pos_err.end()) continue;
        SCOPED_TRACE(std::string(1, sys));
        EXPECT_GE(it->second.size(), min_pos);
        EXPECT_LT(rms(it->second), max);
    }
    for (const auto& [group, c] : res.clk_res) {
        SCOPED_TRACE(group);
        EXPECT_GE(c.size(), min_clk);
        EXPECT_LT(rms(c), CLK_RMS_MAX.at(group));
    }
    for (const auto& [id, c] : res.sat_clk) {
        EXPECT_LT(stddev(c), CLK_SAT_STD_MAX) << id;
    }
}

TEST(BroadcastOrbit, RosaliaMixedNavigationMatchesMgexFinalOrbits) {
    VEXAL_DATA_FILE(sp3_path, "precise/rosalia_2025-001/COD0MGXFIN_20250010000_01D_05M_ORB.SP3");
    VEXAL_DATA_FILE(nav0, "relative/tuwien_rosalia_2025-001_5s/rref001a00.25p");
    NavSet nav;
    const std::string pattern =
        vexal::testing::data_path("relative/tuwien_rosalia_2025-001_5s/rref001a*.25p");
    ASSERT_EQ(readrnx(pattern.c_str(), 1, "", nullptr, nav.get(), nullptr), 1);
    uniqnav(nav.get());
    const auto sp3 = read_sp3(sp3_path);
    ASSERT_EQ(sp3.size(), 289u);  // 00:00 to 24:00 every 5 min

    // The receiver collected the navigation messages from 00:00 to 01:00.
    const Result res = compare(nav.get(), sp3, gpst(2025, 1, 1, 0, 0, 0),
                               gpst(2025, 1, 1, 1, 0, 0), OFFSETS);
    ASSERT_EQ(res.pos_err.size(), 4u);
    ASSERT_EQ(res.clk_res.size(), 5u);
    check(res, 90, 30);
}

TEST(BroadcastOrbit, MergedDlrNavigationMatchesCodeRapidOrbits) {
    VEXAL_DATA_FILE(sp3_path, "precise/sp3/COD0OPSRAP_20230730000_01D_05M_ORB.SP3");
    VEXAL_DATA_FILE(nav_path, "rinex/nav_v3/gnsslibpy_BRDM00DLR_S_20230730000_01D_MN.rnx");
    NavSet nav;
    ASSERT_EQ(readrnx(nav_path.c_str(), 1, "", nullptr, nav.get(), nullptr), 1);
    uniqnav(nav.get());
    const auto sp3 = read_sp3(sp3_path);
    ASSERT_EQ(sp3.size(), 3u);  // excerpt: 00:00 to 00:10

    // The excerpts share G01/G02, E01/E02 and R01/R02 (three epochs; clocks
    // at the middle one).
    const Result res = compare(nav.get(), sp3, sp3.front().time, sp3.back().time, OFFSETS);
    ASSERT_EQ(res.pos_err.size(), 3u);
    check(res, 6, 2);
}

// BeiDou GEO satellites (C01-C05) broadcast their orbits in a frame inclined
// by 5 degrees: with that rotation C01 and C02 stay at geostationary radius
// on one longitude within 2 degrees of the equator (station-kept GEO); taken
// as inclined orbits they would swing about 6 degrees north and south. An
// IGSO satellite (C06) is no GEO even with the orbit kind unknown.
TEST(BroadcastOrbit, BeidouGeoFrame) {
    VEXAL_DATA_FILE(nav_path, "rinex/nav_v3/gnsslibpy_BRDM00DLR_S_20230730000_01D_MN.rnx");
    VEXAL_DATA_FILE(igso_path, "relative/tuwien_rosalia_2025-001_5s/rref001a00.25p");
    NavSet nav, igso_nav;
    ASSERT_EQ(readrnx(nav_path.c_str(), 1, "", nullptr, nav.get(), nullptr), 1);
    ASSERT_EQ(readrnx(igso_path.c_str(), 1, "", nullptr, igso_nav.get(), nullptr), 1);
    struct State {
        double r[3], radius, lat, lon, speed;
    };
    auto state = [](kepleph_t e, gnsstime_t t) {
        State st;
        double r2[3], dts, var;
        eph2pos(t, &e, st.r, &dts, &var);
        eph2pos(gnsstime_add(t, 1.0), &e, r2, &dts, &var);
        st.radius = std::sqrt(st.r[0] * st.r[0] + st.r[1] * st.r[1] + st.r[2] * st.r[2]);
        st.lat = std::asin(st.r[2] / st.radius) * R2D;
        st.lon = std::atan2(st.r[1], st.r[0]) * R2D;
        st.speed = std::sqrt((r2[0] - st.r[0]) * (r2[0] - st.r[0]) +
                             (r2[1] - st.r[1]) * (r2[1] - st.r[1]) +
                             (r2[2] - st.r[2]) * (r2[2] - st.r[2]));
        return st;
    };
    for (const char* id : {"C01", "C02"}) {
        SCOPED_TRACE(id);
        double lon0 = NAN, max_lat_inclined = 0.0;
        for (int minutes = 0; minutes <= 360; minutes += 30) {
            const gnsstime_t t = gpst(2023, 3, 14, 0, minutes, 0);
            const kepleph_t* e = seleph(t, sat_from_id(id), -1, nav.get());
            ASSERT_NE(e, nullptr);
            ASSERT_EQ(e->flag, 0);  // RINEX carries no orbit kind: GEO by PRN
            const State geo = state(*e, t);
            if (std::isnan(lon0)) lon0 = geo.lon;
            EXPECT_NEAR(geo.radius, 42164e3, 100e3) << minutes;
            EXPECT_LT(std::fabs(geo.lat), 2.0) << minutes;
            EXPECT_NEAR(geo.lon, lon0, 0.1) << minutes;
            EXPECT_LT(geo.speed, 100.0) << minutes;
            kepleph_t kind = *e;
            kind.flag = 2;  // GEO by orbit kind: the same
            EXPECT_DOUBLE_EQ(state(kind, t).r[0], geo.r[0]);
            kind.flag = 1;  // declared MEO/IGSO: no GEO rotation
            max_lat_inclined = std::max(max_lat_inclined, std::fabs(state(kind, t).lat));
        }
        EXPECT_GT(max_lat_inclined, 4.0);
    }
    const gnsstime_t t = gpst(2025, 1, 1, 0, 30, 0);
    const kepleph_t* c06 = seleph(t, sat_from_id("C06"), -1, igso_nav.get());
    ASSERT_NE(c06, nullptr);
    kepleph_t igso = *c06;
    const State unknown = state(igso, t);
    igso.flag = 1;
    EXPECT_DOUBLE_EQ(state(igso, t).r[0], unknown.r[0]);
    EXPECT_NEAR(unknown.radius, 42164e3, 500e3);
    EXPECT_GT(unknown.speed, 500.0);
}

// The broadcast velocity and clock drift of Keplerian records are the time
// derivatives of the orbit and clock: against the five-point central
// difference of the positions and clocks of the same record at t +- 10 s and
// t +- 20 s (truncation and rounding together below 1e-8 m/s for these
// orbits; a forward difference over 1 ms is 2e-5 to 2e-4 m/s off), from two
// hours before to two hours after the reference time, for
// each kind of Keplerian orbit in the data. The BeiDou GEO rows check the
// rotation of their inclined frame, the IGSO and MEO rows the plain one.
TEST(BroadcastOrbit, KeplerianVelocityAndDriftAreOrbitDerivatives) {
    struct Row {
        const char* nav;  // navigation file below the data folder
        const char* id;
        const char* kind;
    };
    const char* dlr = "rinex/nav_v3/gnsslibpy_BRDM00DLR_S_20230730000_01D_MN.rnx";
    const char* rosalia = "relative/tuwien_rosalia_2025-001_5s/rref001a00.25p";
    const Row rows[] = {
        {dlr, "G01", "GPS"},          {dlr, "E01", "Galileo"},
        {dlr, "J02", "QZSS IGSO"},    {dlr, "J03", "QZSS GEO"},
        {dlr, "C01", "BeiDou-2 GEO"}, {rosalia, "C60", "BeiDou-3 GEO"},
        {rosalia, "C06", "BeiDou IGSO"}, {rosalia, "C19", "BeiDou-3 MEO"},
    };
    constexpr double H = 10.0;  // s
    std::map<std::string, std::unique_ptr<NavSet>> sets;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.id) + " " + row.kind);
        VEXAL_DATA_FILE(path, row.nav);
        std::unique_ptr<NavSet>& nav = sets[path];
        if (!nav) {
            nav = std::make_unique<NavSet>();
            ASSERT_EQ(readrnx(path.c_str(), 1, "", nullptr, nav->get(), nullptr), 1);
        }
        const int sat = sat_from_id(row.id);
        const kepleph_t* e = nullptr;
        for (int i = 0; i < (*nav)->n && !e; i++) {
            if ((*nav)->eph[i].sat == sat) e = &(*nav)->eph[i];
        }
        ASSERT_NE(e, nullptr);
        for (double dt = -7200.0; dt <= 7200.0; dt += 1800.0) {
            SCOPED_TRACE(dt);
            const gnsstime_t t = gnsstime_add(e->toe, dt);
            double rs[6], dts[2], var;
            int svh;
            ASSERT_EQ(ephpos(t, e->toe, sat, nav->get(), e->iode, rs, dts, &var, &svh), 1);
            double r[5][3], clk[5];  // at t + (k - 2) H
            for (int k = 0; k < 5; k++) eph2pos(gnsstime_add(t, (k - 2) * H), e, r[k], &clk[k], &var);
            auto rate = [](double m2, double m1, double p1, double p2) {
                return (m2 - 8.0 * m1 + 8.0 * p1 - p2) / (12.0 * H);
            };
            for (int c = 0; c < 3; c++) {
                ASSERT_EQ(rs[c], r[2][c]);  // the same record
                EXPECT_NEAR(rs[c + 3], rate(r[0][c], r[1][c], r[3][c], r[4][c]), 1e-7) << c;
            }
            EXPECT_EQ(dts[0], clk[2]);
            // 1e-18 s/s is 0.3 nm/s of range rate; the relativistic term
            // alone changes the drift by up to 6e-12.
            EXPECT_NEAR(dts[1], rate(clk[0], clk[1], clk[3], clk[4]), 1e-18);
        }
    }
}

// An almanac made of a broadcast record's Keplerian elements (no harmonic
// corrections, mean-motion difference or inclination rate) stays within a few
// kilometres of the precise orbit over two hours, its clock within tens of ns.
TEST(BroadcastOrbit, AlmanacFromBroadcastElementsNearPreciseOrbit) {
    VEXAL_DATA_FILE(sp3_path, "precise/rosalia_2025-001/COD0MGXFIN_20250010000_01D_05M_ORB.SP3");
    VEXAL_DATA_FILE(nav_path, "relative/tuwien_rosalia_2025-001_5s/rref001a00.25p");
    NavSet nav;
    ASSERT_EQ(readrnx(nav_path.c_str(), 1, "", nullptr, nav.get(), nullptr), 1);
    const auto sp3 = read_sp3(sp3_path);
    for (const char* id : {"G02", "E11"}) {
        SCOPED_TRACE(id);
        const int sat = sat_from_id(id);
        const kepleph_t* e = seleph(gpst(2025, 1, 1, 0, 30, 0), sat, -1, nav.get());
        ASSERT_NE(e, nullptr);
        almanac_t alm{};
        alm.sat = sat;
        alm.toa = e->toe;
        alm.toa_sow = e->toe_sow;
        alm.a = e->a;
        alm.ecc = e->ecc;
        alm.i0 = e->i0;
        alm.omega0 = e->omega0;
        alm.omega = e->omega;
        alm.m0 = e->m0;
        alm.omega_dot = e->omega_dot;
        alm.af0 = e->af0;
        alm.af1 = e->af1;
        int compared = 0;
        for (const auto& ep : sp3) {
            const double dt = gnsstime_diff(ep.time, e->toe);
            if (std::fabs(dt) > 7200.0 || !ep.sats.count(id)) continue;
            const Sp3Sat& s = ep.sats.at(id);
            double r[3], dts;
            alm2pos(ep.time, &alm, r, &dts);
            const double d = std::sqrt((r[0] - s.pos[0]) * (r[0] - s.pos[0]) +
                                       (r[1] - s.pos[1]) * (r[1] - s.pos[1]) +
                                       (r[2] - s.pos[2]) * (r[2] - s.pos[2]));
            EXPECT_LT(d, 3000.0) << dt;
            EXPECT_NEAR(dts, s.clk, 30e-9) << dt;
            compared++;
        }
        EXPECT_GE(compared, 20);
    }
}

// Satellite states of real observation epochs against the pseudoranges: with
// the states at the signal transmission times, pseudorange - geometric range
// (earth rotation during the signal's travel included) + c x satellite clock
// leaves the receiver clock (one value per system and epoch: the systems'
// time scales differ) plus the atmosphere. A wrong transmission time, clock
// sign or time system shows as tens of metres or more.
TEST(BroadcastOrbit, EpochStatesMatchRosaliaPseudoranges) {
    VEXAL_DATA_FILE(obs_path, "relative/tuwien_rosalia_2025-001_5s/ROSR01TUW_R_20250010000_15M_05S_AA.rnx");
    NavSet nav;
    const std::string pattern =
        vexal::testing::data_path("relative/tuwien_rosalia_2025-001_5s/rref001a*.25p");
    ASSERT_EQ(readrnx(pattern.c_str(), 1, "", nullptr, nav.get(), nullptr), 1);
    uniqnav(nav.get());
    obsset_t obs{};
    ASSERT_EQ(readrnx(obs_path.c_str(), 1, "", &obs, nullptr, nullptr), 1);
    const int nepoch = sortobs(&obs);
    ASSERT_EQ(nepoch, 180);

    // Receiver position: APPROX POSITION XYZ of the header.
    const double rr[3] = {4127831.9488, 1207193.3655, 4695247.2003};
    const double rrn = std::sqrt(rr[0] * rr[0] + rr[1] * rr[1] + rr[2] * rr[2]);
    std::map<char, int> used;
    int epochs = 0;
    double sum2 = 0.0;
    int count = 0;
    for (int i = 0; i < obs.n;) {
        int j = i;
        while (j < obs.n && gnsstime_diff(obs.data[j].time, obs.data[i].time) == 0.0) j++;
        const int n = j - i;
        if (epochs++ % 12 != 0) {  // one epoch a minute
            i = j;
            continue;
        }
        std::vector<double> rs(6 * n), dts(2 * n), var(n);
        std::vector<int> svh(n);
        satposs(obs.data[i].time, obs.data + i, n, nav.get(), EPHOPT_BROADCAST, rs.data(),
                dts.data(), var.data(), svh.data());

        std::map<char, std::vector<std::pair<int, double>>> res;  // per system
        for (int k = 0; k < n; k++) {
            const satobs_t& o = obs.data[i + k];
            const double* r = &rs[6 * k];
            char id[8];
            sat_to_id(o.sat, id);
            if (svh[k] != 0 || (r[0] == 0.0 && r[1] == 0.0 && r[2] == 0.0)) continue;
            if (id[0] == 'C' && bds_geo(id)) continue;
            double e[3], range = 0.0, up = 0.0;
            for (int c = 0; c < 3; c++) {
                e[c] = r[c] - rr[c];
                range += e[c] * e[c];
            }
            range = std::sqrt(range);
            for (int c = 0; c < 3; c++) up += e[c] / range * rr[c] / rrn;
            if (up < std::sin(15.0 * D2R)) continue;  // atmosphere below 15 m
            range += OMEGA_EARTH * (r[0] * rr[1] - r[1] * rr[0]) / CLIGHT;
            double pr = 0.0;
            for (int f = 0; f < 3 && pr == 0.0; f++) pr = o.P[f];
            res[id[0]].push_back({o.sat, pr - range + CLIGHT * dts[2 * k]});
            // The velocity follows the orbit: |v| of a GNSS satellite.
            const double speed = std::sqrt(r[3] * r[3] + r[4] * r[4] + r[5] * r[5]);
            EXPECT_GT(speed, 1000.0) << id;
            EXPECT_LT(speed, 4500.0) << id;
        }
        for (auto& [sys, v] : res) {
            if (v.size() < 3) continue;
            std::vector<double> sorted;
            for (const auto& x : v) sorted.push_back(x.second);
            std::sort(sorted.begin(), sorted.end());
            const double clock = sorted[sorted.size() / 2];
            for (const auto& x : v) {
                char id[8];
                EXPECT_LT(std::fabs(x.second - clock), 20.0) << sat_to_id(x.first, id);
                sum2 += (x.second - clock) * (x.second - clock);
                count++;
            }
            used[sys] += static_cast<int>(v.size());
        }
        i = j;
    }
    free_obsset(&obs);
    EXPECT_EQ(epochs, 180);
    for (char sys : std::string("GREC")) EXPECT_GE(used[sys], 15 * 4) << sys;
    std::printf("  %d residuals, rms %.2f m (G %d R %d E %d C %d)\n", count, std::sqrt(sum2 / count), used['G'], used['R'], used['E'], used['C']);
    EXPECT_LT(std::sqrt(sum2 / count), 5.0);
}

}  // namespace
