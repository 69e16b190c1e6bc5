#include "geo/tides.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "geo/constants.h"
#include "geo/coordinates.h"
#include "math/matrix.h"
#include "test_data.h"

namespace {

using vexal::testing::TempDir;

gnsstime_t utc(double y, double mo, double d, double h, double mi, double s) {
    const calendar_t c = {y, mo, d, h, mi, s};
    return gnsstime_from_calendar(c);
}

// {east, north, up} of an ECEF displacement at the geocentric direction of rr.
void to_enu(const double* rr, const double* dr, double* enu) {
    const double r = vector_norm(rr, 3);
    const double pos[3] = {std::asin(rr[2] / r), std::atan2(rr[1], rr[0]), 0.0};
    ecef_to_enu_vec(pos, dr, enu);
}

const double ZIMM[3] = {4331296.83174, 567556.16607, 4633134.11408};

// Ocean loading at Onsala against an independent evaluation of the BLQ sum
// (python3): astronomical arguments of Schureman's tables built from the mean
// longitudes of Meeus, Astronomical Algorithms (ch. 25 and 47) at terrestrial
// time, without nodal corrections, as the BLQ model is used here.
TEST(OceanLoading, OnsalaAgainstIndependentArguments) {
    VEXAL_DATA_FILE(blq, "precise/blq/gnsstk_testocean.blq");
    double odisp[BLQ_PARAMS];
    ASSERT_EQ(read_blq_station(blq.c_str(), "ONSALA", odisp), 1);
    struct Case {
        gnsstime_t tut;
        double e, n, u;  // m
    };
    const Case cases[] = {
        {utc(2009, 6, 25, 0, 0, 0), 0.001432636, 0.001740754, 0.003246564},
        {utc(2016, 2, 29, 7, 45, 30), -0.000897057, -0.000613555, -0.002619000},
        {utc(2025, 1, 1, 23, 59, 0), 0.000965435, 0.000486478, 0.004753660},
    };
    for (const Case& c : cases) {
        char text[40];
        SCOPED_TRACE(gnsstime_text(c.tut, text, 0));
        double denu[3];
        tide_oload(c.tut, odisp, denu);
        // 1e-6 m: the model takes its mean longitudes at UT plus a fixed
        // ET-UT of 1975 and a growth term, which runs up to 30 s ahead of
        // terrestrial time by 2025 (0.005 deg of the moon's longitude).
        EXPECT_NEAR(denu[0], c.e, 1e-6);
        EXPECT_NEAR(denu[1], c.n, 1e-6);
        EXPECT_NEAR(denu[2], c.u, 1e-6);
    }
}

// Pole tide after the IERS Conventions 2010 (eq. 7.26, mean pole of
// section 7.1.4), evaluated by hand (python3) at ZIMM with the pole
// interpolated from the two ERP records: 2015-08-23 18:00 UTC gives
// x = 0.1005", y = 0.3995", UT1-UTC = -0.250375 s; mean pole
// 142.6233733 / 349.0559976 mas.
TEST(PoleTide, ErpFileToDisplacement) {
    TempDir dir;
    const std::string path = dir.file("pole.erp");
    std::ofstream(path) << "VERSION 2\n"
                           "57257.50  100000  400000 -2500000   15000   10   10   20   10  150   20   30   -500    800   20   20\n"
                           "57258.50  102000  398000 -2515000   14000   10   10   20   10  150   20   30   -600    700   20   20\n";
    erptable_t erp = {};
    ASSERT_EQ(readerp(path.c_str(), &erp), 1);

    double dr[3];
    tidedisp(utc(2015, 8, 23, 18, 0, 0), ZIMM, TIDE_POLE, &erp, nullptr, dr);
    EXPECT_NEAR(dr[0], 0.001063285270, 1e-9);
    EXPECT_NEAR(dr[1], 0.000433508770, 1e-9);
    EXPECT_NEAR(dr[2], 0.001140654873, 1e-9);
    std::free(erp.data);

    // Mean pole on both sides of 2010 (cubic, then linear model).
    struct Case {
        gnsstime_t tut;
        double x, y;  // mas
    };
    const Case cases[] = {
        {utc(2005, 7, 2, 0, 0, 0), 72.7477361812728, 352.79238934467986},
        {gnsstime_add(utc(2015, 8, 23, 18, 0, 0), -0.250375), 142.6233733139915, 349.0559976093686},
    };
    for (const Case& c : cases) {
        double x, y;
        mean_pole_position(c.tut, &x, &y);
        EXPECT_NEAR(x, c.x, 1e-8);
        EXPECT_NEAR(y, c.y, 1e-8);
    }
}

// Least-squares amplitudes of semi-diurnal constituents in a series sampled
// every `step` seconds from t0; speeds in degrees per hour.
std::vector<double> harmonic_amplitudes(const std::vector<double>& series, double step,
                                        const std::vector<double>& speeds) {
    const int n = 1 + 2 * static_cast<int>(speeds.size());
    const int m = static_cast<int>(series.size());
    std::vector<double> A(static_cast<size_t>(n) * m), x(n), Q(static_cast<size_t>(n) * n);
    for (int k = 0; k < m; k++) {
        const double hours = k * step / 3600.0;
        double* col = &A[static_cast<size_t>(k) * n];
        col[0] = 1.0;
        for (size_t j = 0; j < speeds.size(); j++) {
            col[1 + 2 * j] = std::cos(speeds[j] * hours * D2R);
            col[2 + 2 * j] = std::sin(speeds[j] * hours * D2R);
        }
    }
    EXPECT_EQ(lsq_solve(A.data(), series.data(), n, m, x.data(), Q.data()), 0);
    std::vector<double> amp;
    for (size_t j = 0; j < speeds.size(); j++) amp.push_back(std::hypot(x[1 + 2 * j], x[2 + 2 * j]));
    return amp;
}

// Largest solid-tide displacement anywhere: the degree-2 potential over g
// of the moon at perigee (GM ratio 0.01230, 356 400 km: 0.4496 m) and the
// sun at perihelion (332 946, 1.4709e8 km: 0.1731 m) times h2 = 0.6081 is
// 0.3787 m radially, with l2 = 0.0847 at most 0.079 m horizontally (the two
// peak at different places); degree-3 terms and the frequency-dependent
// corrections add about a centimetre.
constexpr double kSolidTideBound = 0.40;  // m

// The solid tide at the equator is semi-diurnal (the diurnal terms vanish
// there), led by M2. Its equilibrium amplitude at the equator is 0.2441 m
// (Cartwright-Tayler-Edden amplitude 0.63192 m times the degree-2 order-2
// normalisation 3 sqrt(5 / (96 pi)) = 0.38628), radially times h2 = 0.6081
// and eastward times 2 l2 = 0.1692, both times the M2 nodal factor
// f = 1.0004 - 0.0373 cos N = 0.9983 for the lunar node N = 87.0 deg of
// mid-2020. Speeds (deg/h) M2 28.9841042, S2 30.0, N2 28.4397295,
// K2 30.0821373.
TEST(SolidTide, SemidiurnalM2AtTheEquator) {
    const double rr[3] = {WGS84_A * std::cos(30.0 * D2R), WGS84_A * std::sin(30.0 * D2R), 0.0};
    const gnsstime_t t0 = utc(2020, 7, 1, 0, 0, 0);
    const double step = 1800.0;
    std::vector<double> up, east;
    double peak = 0.0;
    for (int k = 0; k < 60 * 48; k++) {
        double dr[3], enu[3];
        tidedisp(gnsstime_add(t0, k * step), rr, TIDE_SOLID, nullptr, nullptr, dr);
        to_enu(rr, dr, enu);
        east.push_back(enu[0]);
        up.push_back(enu[2]);
        peak = std::max(peak, vector_norm(dr, 3));
    }
    const std::vector<double> speeds = {28.9841042, 30.0, 28.4397295, 30.0821373};
    const std::vector<double> up_amp = harmonic_amplitudes(up, step, speeds);
    const std::vector<double> east_amp = harmonic_amplitudes(east, step, speeds);
    const double f = 0.9983;
    // 2 %: higher-degree terms and small unmodelled constituents.
    EXPECT_NEAR(up_amp[0], 0.2441 * 0.6081 * f, 0.02 * 0.148);
    EXPECT_NEAR(east_amp[0], 0.2441 * 0.1692 * f, 0.02 * 0.041);
    // S2 (0.29400 m, with K2 not fully separated over two months) is smaller
    // than M2 and N2 (0.12099 m) smaller still.
    EXPECT_GT(up_amp[0], up_amp[1]);
    EXPECT_GT(up_amp[1], up_amp[2]);
    EXPECT_LT(peak, kSolidTideBound);
    EXPECT_GT(peak, 0.2);
}

TEST(SolidTide, StaysWithinItsBoundOverADay) {
    const double lats[] = {-80.0, -45.0, 0.0, 30.0, 47.7, 89.0};
    const gnsstime_t t0 = utc(2025, 1, 1, 0, 0, 0);
    for (double lat : lats) {
        SCOPED_TRACE(lat);
        const double pos[3] = {lat * D2R, 16.3 * D2R, 300.0};
        double rr[3];
        geodetic_to_ecef(pos, rr);
        double peak = 0.0;
        for (int k = 0; k < 24 * 12; k++) {
            double dr[3];
            tidedisp(gnsstime_add(t0, k * 300.0), rr, TIDE_SOLID, nullptr, nullptr, dr);
            peak = std::max(peak, vector_norm(dr, 3));
        }
        EXPECT_LT(peak, kSolidTideBound);
        // Smallest near the pole, where only the zonal part moves it: with
        // the moon's declination near 28 deg (2025) and the sun's near -23
        // deg the day's peak there is about 0.065 m.
        EXPECT_GT(peak, 0.05);
    }
}

TEST(TideDisplacement, OptionMask) {
    VEXAL_DATA_FILE(blq, "precise/zimm_2015-235/ocean_loading.blq");
    double odisp[BLQ_PARAMS];
    ASSERT_EQ(read_blq_station(blq.c_str(), "ZIMM", odisp), 1);
    erpentry_t entry = {57257.5, 0.2 * ARC_SECOND, 0.35 * ARC_SECOND, 0, 0, -0.25, 0.0015};
    erptable_t erp = {1, 1, &entry};
    erptable_t empty = {};
    const double zero[3] = {0, 0, 0};
    const gnsstime_t t = utc(2015, 8, 23, 18, 0, 0);

    struct Case {
        const char* what;
        const double* rr;
        int opt;
        const erptable_t* erp;
        const double* odisp;
    };
    const Case nothing[] = {
        {"mask 0", ZIMM, 0, &erp, odisp},
        {"site at the origin", zero, 7, &erp, odisp},
        {"ocean loading without parameters", ZIMM, TIDE_OCEAN_LOADING, &erp, nullptr},
        {"pole tide without a table", ZIMM, TIDE_POLE, nullptr, odisp},
        {"pole tide with an empty table", ZIMM, TIDE_POLE, &empty, odisp},
        {"permanent-tide bit alone", ZIMM, TIDE_REMOVE_PERMANENT, &erp, odisp},
    };
    for (const Case& c : nothing) {
        SCOPED_TRACE(c.what);
        double dr[3] = {9, 9, 9};
        tidedisp(t, c.rr, c.opt, c.erp, c.odisp, dr);
        EXPECT_EQ(dr[0], 0.0);
        EXPECT_EQ(dr[1], 0.0);
        EXPECT_EQ(dr[2], 0.0);
    }

    // The permanent-tide bit adds the permanent deformation of the IERS
    // Conventions (up 0.1196 (1.5 sin^2 lat - 0.5), north 0.0247 sin 2lat,
    // geocentric latitude) and nothing else.
    double with[3], without[3], enu[3], d[3];
    tidedisp(t, ZIMM, TIDE_SOLID | TIDE_REMOVE_PERMANENT | TIDE_OCEAN_LOADING, &erp, odisp, with);
    tidedisp(t, ZIMM, TIDE_SOLID | TIDE_OCEAN_LOADING, &erp, odisp, without);
    for (int i = 0; i < 3; i++) d[i] = with[i] - without[i];
    to_enu(ZIMM, d, enu);
    const double lat = std::asin(ZIMM[2] / vector_norm(ZIMM, 3));
    EXPECT_NEAR(enu[0], 0.0, 1e-12);
    EXPECT_NEAR(enu[1], 0.0247 * std::sin(2 * lat), 1e-12);
    EXPECT_NEAR(enu[2], 0.1196 * (1.5 * std::sin(lat) * std::sin(lat) - 0.5), 1e-12);
}

}  // namespace
