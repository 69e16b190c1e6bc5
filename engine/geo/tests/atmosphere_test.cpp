#include "geo/atmosphere.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "geo/constants.h"
#include "test_data.h"

namespace {

gnsstime_t gpst(double y, double mo, double d, double h, double mi, double s) {
    const calendar_t c = {y, mo, d, h, mi, s};
    return gnsstime_from_calendar(c);
}

// ION ALPHA / ION BETA of a RINEX 2 navigation header, read from the text.
bool read_ion_header(const std::string& path, double* ion) {
    std::ifstream in(path);
    std::string line;
    int found = 0;
    while (std::getline(in, line) && line.find("END OF HEADER") == std::string::npos) {
        const int base = line.find("ION ALPHA") != std::string::npos  ? 0
                         : line.find("ION BETA") != std::string::npos ? 4
                                                                      : -1;
        if (base < 0) continue;
        for (char& c : line) {
            if (c == 'D') c = 'E';
        }
        for (int i = 0; i < 4; i++) ion[base + i] = std::stod(line.substr(2 + 12 * i, 12));
        found++;
    }
    return found == 2;
}

// University of Calgary pillar N1 (WGS 84), from the data set's README.
const double N1_POS[3] = {51.079428128 * D2R, -114.132860964 * D2R, 1116.617};

TEST(Klobuchar, MatchesHandComputationWithBroadcastParameters) {
    VEXAL_DATA_FILE(nav, "relative/uofc_2007-324_nw1-nw2_1Hz/nw1_3240.07n");
    double ion[8];
    ASSERT_TRUE(read_ion_header(nav, ion));

    // Expected values worked through the IS-GPS-200 (20.3.3.5.2.5) steps in
    // semicircles by hand (python3 as calculator) with the header's
    // 0.1118e-7 -0.1490e-7 -0.5960e-7 0.1192e-6 / 0.9830e5 -0.1147e6
    // -0.1966e6 0.7209e6.
    struct Case {
        double h, mi;   // GPS time of 2007-11-20
        double az, el;  // deg
        double delay;   // m
    } cases[] = {
        {19, 0, 135, 30, 4.38699096581389},    // afternoon, x = -0.711
        {19, 0, 0, 90, 2.33252228072625},      // zenith, F = 1.000432
        {6, 40, 270, 15, 3.6362417932996514},  // night: |x| = 2.55, F * 5 ns only
    };
    for (const Case& c : cases) {
        const double azel[2] = {c.az * D2R, c.el * D2R};
        EXPECT_NEAR(iono_klobuchar(gpst(2007, 11, 20, c.h, c.mi, 0), ion, N1_POS, azel), c.delay,
                    1e-9)
            << c.h << ":" << c.mi << " az " << c.az << " el " << c.el;
    }
}

TEST(Klobuchar, DefaultsAndHorizon) {
    const double defaults[8] = {1.118e-8, -7.451e-9, -5.961e-8, 1.192e-7,
                                1.167e5,  -2.294e5,  -1.311e5,  1.049e6};
    const double zero[8] = {0};
    const double azel[2] = {200 * D2R, 25 * D2R};
    const gnsstime_t t = gpst(2020, 5, 1, 14, 0, 0);
    EXPECT_EQ(iono_klobuchar(t, zero, N1_POS, azel), iono_klobuchar(t, defaults, N1_POS, azel));
    EXPECT_GT(iono_klobuchar(t, zero, N1_POS, azel), 0.0);
    const double horizon[2] = {1.0, 0.0};
    EXPECT_EQ(iono_klobuchar(t, defaults, N1_POS, horizon), 0.0);
    const double deep[3] = {N1_POS[0], N1_POS[1], -1001.0};
    EXPECT_EQ(iono_klobuchar(t, defaults, deep, azel), 0.0);
}

// Pierce point by vector geometry: the ray from a receiver on a sphere of
// radius re meets the sphere of radius re + hion.
void pierce_by_vectors(const double* pos, const double* azel, double re, double hion,
                       double* latlon) {
    const double sl = std::sin(pos[0]), cl = std::cos(pos[0]);
    const double so = std::sin(pos[1]), co = std::cos(pos[1]);
    const double up[3] = {cl * co, cl * so, sl};
    const double east[3] = {-so, co, 0};
    const double north[3] = {-sl * co, -sl * so, cl};
    const double ce = std::cos(azel[1]);
    double d[3], r[3];
    for (int i = 0; i < 3; i++) {
        d[i] = ce * std::sin(azel[0]) * east[i] + ce * std::cos(azel[0]) * north[i] +
               std::sin(azel[1]) * up[i];
        r[i] = re * up[i];
    }
    // |r + s d| = re + hion with r.d = re sin(el).
    const double rd = re * std::sin(azel[1]);
    const double rh = re + hion;
    const double s = -rd + std::sqrt(rd * rd - re * re + rh * rh);
    double p[3];
    for (int i = 0; i < 3; i++) p[i] = r[i] + s * d[i];
    latlon[0] = std::asin(p[2] / rh);
    latlon[1] = std::atan2(p[1], p[0]);
}

TEST(IonosphereGeometry, PiercePointAgreesWithVectorGeometry) {
    const double re = 6378137.0, hion = 350000.0;
    const double cases[][4] = {
        // lat, lon, az, el (deg)
        {51.08, -114.13, 135, 30}, {-33.9, 151.2, 10, 5},
        {0.0, 179.9, 80, 20},    // across the date line
        {85.0, 20.0, 0, 10},     // over the north pole
        {-84.0, -60.0, 180, 8},  // over the south pole
        {45.0, 7.0, 0, 90},
    };
    for (const auto& c : cases) {
        const double pos[3] = {c[0] * D2R, c[1] * D2R, 0.0};
        const double azel[2] = {c[2] * D2R, c[3] * D2R};
        double got[2], want[2];
        const double f = iono_pierce_point(pos, azel, re, hion, got);
        pierce_by_vectors(pos, azel, re, hion, want);
        EXPECT_NEAR(got[0], want[0], 1e-9) << c[0] << " " << c[2];
        EXPECT_NEAR(std::remainder(got[1] - want[1], 2 * PI), 0.0, 1e-9) << c[0] << " " << c[2];
        // Slant factor: secant of the zenith angle at the pierce point.
        const double z = std::asin(re / (re + hion) * std::cos(azel[1]));
        EXPECT_NEAR(f, 1.0 / std::cos(z), 1e-12);
    }
}

TEST(IonosphereGeometry, SlantFactor) {
    const double low[2] = {0.0, 90 * D2R};
    const double pos0[3] = {0.5, 0.5, 0.0};
    EXPECT_NEAR(iono_slant_factor(pos0, low), 1.0, 1e-15);
    const double above[3] = {0.5, 0.5, 400000.0};
    const double azel[2] = {0.3, 10 * D2R};
    EXPECT_EQ(iono_slant_factor(above, azel), 1.0);
    // At 10 deg elevation from the ground: sec(asin(6378137/6728137 cos 10 deg)).
    EXPECT_NEAR(iono_slant_factor(pos0, azel), 2.7903731121, 1e-9);  // python3 math
}

TEST(Saastamoinen, StandardAtmosphere) {
    const gnsstime_t t = gpst(2020, 1, 1, 0, 0, 0);
    const double zenith[2] = {0.0, 90 * D2R};
    const double sea45[3] = {45 * D2R, 10 * D2R, 0.0};
    const double dry = tropo_saastamoinen(t, sea45, zenith, 0.0);
    // Zenith hydrostatic delay at sea level, 1013.25 hPa, 45 deg: 2.3 m scale.
    EXPECT_GT(dry, 2.3);
    EXPECT_LT(dry, 2.4);
    EXPECT_NEAR(dry, 0.0022768 * 1013.25, 1e-9);  // cos(2 * 45 deg) = 0, height 0

    // Below sea level down to -100 m the model is evaluated at 0 m.
    const double below[3] = {45 * D2R, 10 * D2R, -50.0};
    EXPECT_EQ(tropo_saastamoinen(t, below, zenith, 0.5), tropo_saastamoinen(t, sea45, zenith, 0.5));
    // Humidity adds a wet part of some centimetres at 15 deg C.
    const double wet = tropo_saastamoinen(t, sea45, zenith, 0.7) - dry;
    EXPECT_GT(wet, 0.05);
    EXPECT_LT(wet, 0.2);
    // Slant delay scales with the secant of the zenith angle.
    const double el30[2] = {1.0, 30 * D2R};
    EXPECT_NEAR(tropo_saastamoinen(t, sea45, el30, 0.0), 2.0 * dry, 1e-9);

    const double high[3] = {45 * D2R, 10 * D2R, 10001.0};
    const double deep[3] = {45 * D2R, 10 * D2R, -101.0};
    const double horizon[2] = {0.0, 0.0};
    EXPECT_EQ(tropo_saastamoinen(t, high, zenith, 0.5), 0.0);
    EXPECT_EQ(tropo_saastamoinen(t, deep, zenith, 0.5), 0.0);
    EXPECT_EQ(tropo_saastamoinen(t, sea45, horizon, 0.5), 0.0);
}

// What a thread that has computed nothing before gets.
template <class F>
double fresh(F f) {
    double r = 0.0;
    std::thread([&] { r = f(); }).join();
    return r;
}

// The zenith terms kept for the last position and the time of week kept for
// the last time: every call in a sequence that changes one input at a time
// (by one unit in the last place, too) gives the bits of a fresh computation.
TEST(AtmosphereMemo, SameBitsAsFreshComputation) {
    const gnsstime_t t0 = gpst(2007, 11, 20, 18, 30, 15);
    gnsstime_t t1 = t0;
    t1.fraction = std::nextafter(0.0, 1.0);
    const double el_a[2] = {0.7, 35 * D2R}, el_b[2] = {4.0, 12 * D2R};
    double p1[3] = {N1_POS[0], N1_POS[1], N1_POS[2]};
    double p2[3] = {N1_POS[0], N1_POS[1], std::nextafter(N1_POS[2], 2e3)};
    double p3[3] = {std::nextafter(N1_POS[0], 1.0), N1_POS[1], N1_POS[2]};
    double p4[3] = {N1_POS[0], N1_POS[1], -20.0};  // evaluated at 0 m like any height below
    const double ion[8] = {0.1118e-07, -0.7451e-08, -0.5961e-07, 0.1192e-06,
                           0.1167e+06, -0.2294e+06, -0.1311e+06, 0.1049e+07};
    struct Call {
        const double* pos;
        const double* azel;
        double humi;
        gnsstime_t t;
    } calls[] = {
        {p1, el_a, 0.7, t0}, {p1, el_b, 0.7, t0}, {p2, el_a, 0.7, t0}, {p1, el_a, 0.5, t0},
        {p3, el_b, 0.7, t1}, {p1, el_b, 0.7, t1}, {p4, el_a, 0.7, t0}, {p1, el_a, 0.7, t0},
    };
    for (const Call& c : calls) {
        const double tropo = tropo_saastamoinen(c.t, c.pos, c.azel, c.humi);
        EXPECT_EQ(tropo, fresh([&] { return tropo_saastamoinen(c.t, c.pos, c.azel, c.humi); }));
        const double iono = iono_klobuchar(c.t, ion, c.pos, c.azel);
        EXPECT_EQ(iono, fresh([&] { return iono_klobuchar(c.t, ion, c.pos, c.azel); }));
    }
    // A time of week one second later moves the ionosphere: the kept value
    // belongs to its time only.
    const gnsstime_t t2 = {t0.time + 1, t0.fraction};
    EXPECT_NE(iono_klobuchar(t2, ion, p1, el_a), iono_klobuchar(t0, ion, p1, el_a));
}

TEST(NiellMapping, PublishedModelValues) {
    // Expected values from an independent evaluation of Niell (1996): the
    // published coefficient tables, linear in latitude, seasonal term
    // cos(2 pi (doy - 28) / 365.25) (half a year later in the south), the
    // normalised continued fraction and the height correction.
    struct Case {
        double lat, h, el;  // deg, m, deg
        gnsstime_t t;
        double hyd, wet;
    } cases[] = {
        {45, 0, 10, gpst(2007, 1, 28, 0, 0, 0), 5.5557631906, 5.6571273447},
        {45, 0, 5, gpst(2007, 1, 28, 0, 0, 0), 10.1517617450, 10.7508842104},
        {-37.5, 1000, 7, gpst(2007, 7, 19, 12, 0, 0), 7.6604718424, 7.9244860469},
        {80, 0, 90, gpst(2007, 4, 10, 0, 0, 0), 1.0, 1.0},
        {0, 0, 90, gpst(2007, 4, 10, 0, 0, 0), 1.0, 1.0},
    };
    for (const Case& c : cases) {
        const double pos[3] = {c.lat * D2R, 0.3, c.h};
        const double azel[2] = {0.0, c.el * D2R};
        double wet = -1.0;
        EXPECT_NEAR(niell_mapping(c.t, pos, azel, &wet), c.hyd, 1e-9) << c.lat << " " << c.el;
        EXPECT_NEAR(wet, c.wet, 1e-9) << c.lat << " " << c.el;
        double wet2 = -1.0;
        EXPECT_EQ(tropmapf(c.t, pos, azel, &wet2), niell_mapping(c.t, pos, azel, nullptr));
        EXPECT_EQ(wet2, wet);
    }
}

TEST(NiellMapping, OutOfRange) {
    const gnsstime_t t = gpst(2020, 6, 1, 0, 0, 0);
    const double azel[2] = {0.0, 30 * D2R};
    const double high[3] = {0.7, 0.1, 20001.0};
    const double deep[3] = {0.7, 0.1, -1001.0};
    double wet = -1.0;
    EXPECT_EQ(tropmapf(t, high, azel, &wet), 0.0);
    EXPECT_EQ(wet, 0.0);
    wet = -1.0;
    EXPECT_EQ(tropmapf(t, deep, azel, &wet), 0.0);
    EXPECT_EQ(wet, 0.0);
    const double sea[3] = {0.7, 0.1, 0.0};
    const double horizon[2] = {0.0, 0.0};
    wet = -1.0;
    EXPECT_EQ(niell_mapping(t, sea, horizon, &wet), 0.0);
    EXPECT_EQ(wet, 0.0);
}

TEST(TableInterpolation, LatitudeAndFiveDegreeTables) {
    const double c[5] = {10, 20, 30, 40, 50};
    struct {
        double lat, want;
    } lat_cases[] = {{0, 10},  {10, 10}, {15, 10}, {22.5, 15}, {37.5, 25},
                     {60, 40}, {75, 50}, {80, 50}, {90, 50}};
    for (const auto& k : lat_cases) EXPECT_DOUBLE_EQ(interp_lat15(c, k.lat), k.want) << k.lat;

    double v[19];
    for (int i = 0; i < 19; i++) v[i] = i * i;  // not linear: shows which entries are used
    struct {
        double ang, want;
    } pcv_cases[] = {{0, 0},        {2.5, 0.5}, {5, 1},    {47.5, 90.5}, {85, 289},
                     {87.5, 306.5}, {90, 324},  {92, 324}, {-3, 0}};
    for (const auto& k : pcv_cases) EXPECT_DOUBLE_EQ(interp_pcv5(k.ang, v), k.want) << k.ang;
}

TEST(ParsePcvValues, MillimetresToMetres) {
    char line[] = "  1.5   -2.25 .5 ";
    double v[5] = {9, 9, 9, 9, 9};
    EXPECT_EQ(parse_pcv_values(line, 5, v), 3);
    EXPECT_DOUBLE_EQ(v[0], 0.0015);
    EXPECT_DOUBLE_EQ(v[1], -0.00225);
    EXPECT_DOUBLE_EQ(v[2], 0.0005);
    EXPECT_EQ(v[3], 0.0);
    EXPECT_EQ(v[4], 0.0);

    char two[] = "1 2 3 4";
    EXPECT_EQ(parse_pcv_values(two, 2, v), 2);
    EXPECT_DOUBLE_EQ(v[1], 0.002);
}

TEST(ParsePcvValuesMalformed, StopsAtText) {
    char line[] = "1.0 2.0 corrupted 4.0";
    double v[4] = {9, 9, 9, 9};
    EXPECT_EQ(parse_pcv_values(line, 4, v), 2);
    EXPECT_EQ(v[2], 0.0);
    EXPECT_EQ(v[3], 0.0);
    char glued[] = "1.0 2.0x";
    EXPECT_EQ(parse_pcv_values(glued, 4, v), 1);
    char empty[] = "   ";
    EXPECT_EQ(parse_pcv_values(empty, 4, v), 0);
}

}  // namespace
