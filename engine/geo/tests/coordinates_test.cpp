#include "geo/coordinates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "math/matrix.h"

namespace {

gnsstime_t utc(double y, double mo, double d, double h, double mi, double s) {
    const calendar_t c = {y, mo, d, h, mi, s};
    return gnsstime_from_calendar(c);
}

double wrap_deg(double d) { return std::remainder(d, 360.0); }

double angle_between(const double* a, const double* b) {
    double c[3];
    vector_cross(a, b, c);
    return std::atan2(vector_norm(c, 3), vector_dot(a, b, 3));
}

// Truth from GeographicLib 2.1.2 CartConvert (WGS 84): `CartConvert -p 6`
// (forward), `CartConvert -r -p 9` (reverse), `CartConvert -l lat0 lon0 h0
// -p 6` (local east-north-up).
struct GeodeticEcef {
    double lat, lon, h;  // deg, deg, m
    double x, y, z;      // m
};

const GeodeticEcef FORWARD[] = {
    {0, 0, 0, 6378137.000000, 0.000000, 0.000000},
    {90, 0, 0, 0.000000, 0.000000, 6356752.314245},
    {-90, 0, 100, 0.000000, 0.000000, -6356852.314245},
    {45, 180, 0, -4517590.878849, 0.000000, 4487348.408866},
    {-33.8688, -180, 50, -5301423.887271, -0.000000, -3534400.252566},
    {35.6812, 139.7671, 40, -3959690.802569, 3350097.500459, 3699540.124670},
    {-45, -120, -1000, -2258441.886034, -3911736.092552, -4486641.302085},
    {10, 20, 20000000, 24411361.110660, 8885008.822204, 4573212.101074},
    {60, -100, 500000, -598583.429747, -3394735.322647, 5933489.835831},
    {-80, 170, 20200000, -4548687.227238, 802056.284966, -26152659.571875},
    {89.9999, 33, 1234, 9.369252, 6.084463, 6357986.314235},
    {52.3676, 4.9041, 8848, 3893743.637029, 334092.263443, 5034889.399619},
    {0.000001, -179.999999, -500, -6377637.000000, -0.111311, 0.110566},
    {-89.5, -90, 12000000, 0.000000, -160564.692600, -18356051.714193},
};

const GeodeticEcef REVERSE[] = {
    {0.00000000000000, 0.00000000000000, 0.000000000, 6378137.000000, 0.000000, 0.000000},
    {90.00000000000000, 0.00000000000000, -0.000000179, 0.000000, 0.000000, 6356752.314245},
    {-90.00000000000000, 0.00000000000000, 99.999999820, 0.000000, 0.000000, -6356852.314245},
    {45.00000000000008, 180.00000000000000, 0.000000104, -4517590.878849, 0.000000, 4487348.408866},
    {-33.86879999999781, -180.00000000000000, 50.000000406, -5301423.887271, -0.000000, -3534400.252566},
    {35.68119999999775, 139.76709999999861, 39.999999937, -3959690.802569, 3350097.500459, 3699540.124670},
    {-45.00000000000320, -120.00000000000361, -999.999999978, -2258441.886034, -3911736.092552, -4486641.302085},
    {10.00000000000017, 20.00000000000045, 19999999.999999739, 24411361.110660, 8885008.822204, 4573212.101074},
    {59.99999999999766, -100.00000000000455, 500000.000000325, -598583.429747, -3394735.322647, 5933489.835831},
    {-79.99999999999939, 170.00000000000043, 20199999.999999750, -4548687.227238, 802056.284966, -26152659.571875},
    {89.99989999999767, 32.99999831655001, 1233.999999569, 9.369252, 6.084463, 6357986.314235},
    {52.36760000000334, 4.90409999999863, 8848.000000338, 3893743.637029, 334092.263443, 5034889.399619},
    {0.00000100000408, -179.99999899999787, -499.999999998, -6377637.000000, -0.111311, 0.110566},
    {-89.49999999999960, -90.00000000000000, 11999999.999999790, 0.000000, -160564.692600, -18356051.714193},
    {90.00000000000000, 0.00000000000000, -0.000045179, 0, 0, 6356752.3142},
    {0.00000000000000, 180.00000000000000, 0.000000000, -6378137, 0, 0},
    {0.00000000000000, -90.00000000000000, 0.000000000, 0, -6378137, 0},
    {-90.00000000000000, 0.00000000000000, 19643247.685754821, 0, 0, -26000000},
};

struct LocalCase {
    double origin[3];  // deg, deg, m
    double point[3];   // deg, deg, m
    double enu[3];     // m
};

const LocalCase LOCAL[] = {
    {{35.6812, 139.7671, 40}, {35.69, 139.70, 10}, {-6073.580567, 978.463922, -32.963784}},
    {{35.6812, 139.7671, 40}, {35.0, 140.5, 3000}, {66934.708751, -75361.164109, 2162.789208}},
    {{35.6812, 139.7671, 40}, {36.2, 139.7671, 20200000}, {0.000000, 240467.990563, 20198871.297847}},
    {{35.6812, 139.7671, 40}, {-10, -170, 1000}, {4829324.532080, -3217742.461889, -3748269.278076}},
    {{89.99, 10, 0}, {89.999, -170, 500}, {0.000000, 1228.729761, 499.882050}},
    {{89.99, 10, 0}, {90, 0, 0}, {0.000000, 1116.939790, -0.097471}},
    {{89.99, 10, 0}, {35.0, 140.5, 3000}, {3979116.436227, 3399129.146723, -2717757.879431}},
    {{-45, 180, 100}, {-45.01, -179.99, 120}, {788.345990, -1111.388336, 19.854371}},
    {{-45, 180, 100}, {-44.9, 179.9, -50}, {-7898.320741, 11108.113328, -164.571680}},
    {{-45, 180, 100}, {-10, -170, 1000}, {1091006.779268, 3575656.733173, -1214280.251941}},
};

void to_rad(const double* deg, double* pos) {
    pos[0] = deg[0] * D2R;
    pos[1] = deg[1] * D2R;
    pos[2] = deg[2];
}

// Both directions to 0.1 mm; the table's own rounding is 1 micrometre.
TEST(GeodeticConversion, AgreesWithGeographicLib) {
    for (const GeodeticEcef& c : FORWARD) {
        const double deg[3] = {c.lat, c.lon, c.h};
        double pos[3], r[3];
        to_rad(deg, pos);
        geodetic_to_ecef(pos, r);
        EXPECT_NEAR(r[0], c.x, 1e-4) << c.lat << " " << c.lon << " " << c.h;
        EXPECT_NEAR(r[1], c.y, 1e-4) << c.lat << " " << c.lon << " " << c.h;
        EXPECT_NEAR(r[2], c.z, 1e-4) << c.lat << " " << c.lon << " " << c.h;
    }
    for (const GeodeticEcef& c : REVERSE) {
        const double r[3] = {c.x, c.y, c.z};
        double pos[3];
        ecef_to_geodetic(r, pos);
        const double radius = WGS84_A + c.h;  // metres per radian, at most
        const double lon_scale = radius * std::cos(c.lat * D2R);
        EXPECT_LT(std::fabs(pos[0] * R2D - c.lat) * D2R * radius, 1e-4) << c.x << " " << c.y << " " << c.z;
        EXPECT_LT(std::fabs(wrap_deg(pos[1] * R2D - c.lon)) * D2R * lon_scale, 1e-4)
            << c.x << " " << c.y << " " << c.z;
        EXPECT_NEAR(pos[2], c.h, 1e-4) << c.x << " " << c.y << " " << c.z;
    }
}

TEST(GeodeticConversion, EdgeCasesOnTheAxis) {
    struct Case {
        double r[3];
        double lat, lon, h, htol;
    } cases[] = {
        {{0, 0, 6356752.3142}, PI / 2, 0.0, 0.0, 1e-3},  // north pole, height near 0
        {{0, 0, 0}, -PI / 2, 0.0, -6378137.0, 0.0},      // the centre
        {{0, 0, -7e-5}, -PI / 2, 0.0, -6378137.0, 0.0},  // within 0.1 mm of the equatorial plane
    };
    for (const Case& c : cases) {
        double pos[3];
        ecef_to_geodetic(c.r, pos);
        EXPECT_DOUBLE_EQ(pos[0], c.lat) << c.r[2];
        EXPECT_EQ(pos[1], c.lon) << c.r[2];
        EXPECT_NEAR(pos[2], c.h, c.htol + 1e-3) << c.r[2];
    }
}

TEST(LocalFrame, EnuAndAzimuthElevationAgreeWithGeographicLib) {
    for (const LocalCase& c : LOCAL) {
        double o[3], p[3], ro[3], rp[3], d[3], enu[3];
        to_rad(c.origin, o);
        to_rad(c.point, p);
        geodetic_to_ecef(o, ro);
        geodetic_to_ecef(p, rp);
        for (int i = 0; i < 3; i++) d[i] = rp[i] - ro[i];
        ecef_to_enu_vec(o, d, enu);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(enu[i], c.enu[i], 1e-4) << c.point[0] << " axis " << i;

        double back[3];  // and back into ECEF
        enu_to_ecef_vec(o, c.enu, back);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(back[i], d[i], 1e-4) << c.point[0] << " axis " << i;

        // Azimuth and elevation of the line of sight, from the truth's ENU.
        double e[3], azel[2];
        const double dist = vector_norm(d, 3);
        for (int i = 0; i < 3; i++) e[i] = d[i] / dist;
        const double el = azimuth_elevation(o, e, azel);
        double az_truth = std::atan2(c.enu[0], c.enu[1]);
        if (az_truth < 0.0) az_truth += 2.0 * PI;
        const double horizontal = std::hypot(c.enu[0], c.enu[1]);
        const double el_truth = std::atan2(c.enu[2], horizontal);
        EXPECT_NEAR(el, el_truth, 1e-9) << c.point[0];
        EXPECT_EQ(azel[1], el);
        if (horizontal > 1e-3) {
            EXPECT_NEAR(std::remainder(azel[0] - az_truth, 2 * PI), 0.0, 1e-9) << c.point[0];
        }
        EXPECT_GE(azel[0], 0.0);
        EXPECT_LT(azel[0], 2.0 * PI);
    }
}

TEST(LocalFrame, AzimuthElevationEdgeCases) {
    const double pos[3] = {35.6812 * D2R, 139.7671 * D2R, 40};
    double up[3];
    const double enu_up[3] = {0, 0, 1};
    enu_to_ecef_vec(pos, enu_up, up);
    struct Case {
        const char* what;
        double pos[3];
        const double* e;
    } cases[] = {
        {"straight up", {pos[0], pos[1], pos[2]}, up},
        {"receiver deep inside the earth", {pos[0], pos[1], -7000e3}, enu_up},
    };
    for (const Case& c : cases) {
        double azel[2] = {-1, -1};
        EXPECT_DOUBLE_EQ(azimuth_elevation(c.pos, c.e, azel), PI / 2) << c.what;
        EXPECT_EQ(azel[0], 0.0) << c.what;
        EXPECT_DOUBLE_EQ(azel[1], PI / 2) << c.what;
    }
}

// The conversions of a position asked for again (by turns with others, as
// rover and base are) give to the bit what a first conversion gives: the
// reference is taken on a fresh thread per position. +0 and -0 longitude
// are two positions (their east axes differ in the sign of a zero).
TEST(LocalFrame, RepeatedPositionsGiveTheFirstResultsToTheBit) {
    struct Results {
        double pos[3], E[9], enu[3], azel[2], el, el_only;
    };
    const double los[3] = {0.48, -0.6, 0.64};  // a unit line of sight
    auto convert = [&](const double* r, Results* out) {
        ecef_to_geodetic(r, out->pos);
        enu_matrix(out->pos, out->E);
        ecef_to_enu_vec(out->pos, los, out->enu);
        out->el = azimuth_elevation(out->pos, los, out->azel);
        out->el_only = azimuth_elevation(out->pos, los, nullptr);
    };
    std::vector<std::vector<double>> points;
    for (const GeodeticEcef& c : REVERSE) points.push_back({c.x, c.y, c.z});
    points.push_back({0.0, 6378137.0, 0.0});
    points.push_back({-0.0, 6378137.0, 0.0});  // same longitude, other zero
    std::vector<Results> first(points.size());
    for (size_t i = 0; i < points.size(); i++) std::thread([&, i] { convert(points[i].data(), &first[i]); }).join();
    const size_t order[] = {0, 1, 0, 2, 1, 0, 3, 3, 4, 5, 4, 19, 18, 19, 18, 7, 8, 7, 6, 17, 16, 15, 16, 17};
    for (size_t i : order) {
        ASSERT_LT(i, points.size());
        Results again;
        convert(points[i].data(), &again);
        EXPECT_EQ(std::memcmp(&again, &first[i], sizeof again), 0) << "point " << i;
    }
    // The frame of a geodetic position given directly, by turns.
    for (int k = 0; k < 4; k++) {
        const double a[3] = {0.7, k % 2 ? -0.0 : 0.0, 10.0};
        double E[9];
        enu_matrix(a, E);
        EXPECT_EQ(std::signbit(E[0]), k % 2 == 0) << k;  // -sin(+0) = -0, -sin(-0) = +0
    }
}

// A 1.5 m up, 0.2 m east, -0.3 m north antenna delta moves the point to the
// local (-0.2, 0.3, -1.5) of CartConvert -l ... -r, then back to ECEF.
TEST(LocalFrame, SubtractsAntennaDelta) {
    double rr[3] = {-3959690.802569, 3350097.500459, 3699540.124670};
    const double delta[3] = {1.5, 0.2, -0.3};
    subtract_hen_delta(rr, delta);
    EXPECT_NEAR(rr[0], -3959689.609637, 1e-5);
    EXPECT_NEAR(rr[1], 3350096.753156, 1e-5);
    EXPECT_NEAR(rr[2], 3699539.493441, 1e-5);
}

// A covariance of east 1, north 4, up 9 m^2: along the textbook unit vectors
// of the local axes, the ECEF covariance shows the same variances.
TEST(LocalFrame, CovarianceRotations) {
    const double lat = -33.8688 * D2R, lon = 151.2093 * D2R;
    const double pos[3] = {lat, lon, 58.0};
    const double Q[9] = {1, 0, 0, 0, 4, 0, 0, 0, 9};
    const double axes[3][3] = {
        {-std::sin(lon), std::cos(lon), 0.0},
        {-std::sin(lat) * std::cos(lon), -std::sin(lat) * std::sin(lon), std::cos(lat)},
        {std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)},
    };
    double P[9];
    cov_enu_to_ecef(pos, Q, P);
    for (int a = 0; a < 3; a++) {
        double Pu[3];
        matrix_product("NN", 3, 1, 3, 1.0, P, axes[a], 0.0, Pu);
        EXPECT_NEAR(vector_dot(axes[a], Pu, 3), Q[4 * a], 1e-12) << "axis " << a;
    }
    double Q2[9];
    cov_ecef_to_enu(pos, P, Q2);
    for (int i = 0; i < 9; i++) EXPECT_NEAR(Q2[i], Q[i], 1e-12) << i;
}

// Against the exact light-time solution in the rotating frame: the
// satellite's position turned back by the earth's rotation during the flight.
// The closed-form first-order correction differs from it by less than 1 mm
// at navigation-satellite distances.
TEST(GeoRange, MatchesRotatingFrameLightTime) {
    const double rr[3] = {-3959690.802569, 3350097.500459, 3699540.124670};
    const double sats[][3] = {
        {-13e6, 12e6, 19e6}, {5e6, 24e6, 9e6}, {-25e6, -2e6, 8e6}, {15570e3, -8e6, 22e6},
    };
    for (const auto& rs : sats) {
        double e[3];
        const double r = geo_range(rs, rr, e);
        double tau = 0.07, exact = 0.0;
        for (int it = 0; it < 10; it++) {
            const double th = OMEGA_EARTH * tau;
            const double rot[3] = {std::cos(th) * rs[0] + std::sin(th) * rs[1],
                                   -std::sin(th) * rs[0] + std::cos(th) * rs[1], rs[2]};
            const double d[3] = {rot[0] - rr[0], rot[1] - rr[1], rot[2] - rr[2]};
            exact = vector_norm(d, 3);
            tau = exact / CLIGHT;
        }
        EXPECT_NEAR(r, exact, 1e-3) << rs[0];
        const double d[3] = {rs[0] - rr[0], rs[1] - rr[1], rs[2] - rr[2]};
        for (int i = 0; i < 3; i++) EXPECT_NEAR(e[i], d[i] / vector_norm(d, 3), 1e-15);
    }
    const double inside[3] = {6000e3, 0, 0};
    double e[3] = {7, 7, 7};
    EXPECT_EQ(geo_range(inside, rr, e), -1.0);
    EXPECT_EQ(e[0], 7.0);
}

// One satellite at the zenith and four at 30 degrees elevation, 90 degrees
// apart: H'H = [1.5 0 0 0; 0 1.5 0 0; 0 0 2 3; 0 0 3 5], so
// Q = diag(2/3, 2/3) and the lower block inverse [5 -3; -3 2]:
// GDOP sqrt(25/3), PDOP sqrt(19/3), HDOP sqrt(4/3), VDOP sqrt(5).
TEST(Dops, HandCheckedGeometryAndRejections) {
    const double e30 = 30 * D2R, mask = 10 * D2R;
    struct Case {
        const char* what;
        std::vector<double> azel;
        double dop[4];
    } cases[] = {
        {"five satellites",
         {0, PI / 2, 0, e30, PI / 2, e30, PI, e30, 3 * PI / 2, e30},
         {std::sqrt(25.0 / 3), std::sqrt(19.0 / 3), std::sqrt(4.0 / 3), std::sqrt(5.0)}},
        {"plus one below the mask and one on the horizon",
         {0, PI / 2, 1.0, 5 * D2R, 0, e30, PI / 2, e30, 2.0, 0.0, PI, e30, 3 * PI / 2, e30},
         {std::sqrt(25.0 / 3), std::sqrt(19.0 / 3), std::sqrt(4.0 / 3), std::sqrt(5.0)}},
        {"three usable satellites", {0, PI / 2, 0, e30, PI, e30, 1.0, 5 * D2R}, {0, 0, 0, 0}},
        {"four in the same direction", {1, e30, 1, e30, 1, e30, 1, e30}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        double dop[4] = {-1, -1, -1, -1};
        compute_dops(static_cast<int>(c.azel.size() / 2), c.azel.data(), mask, dop);
        for (int i = 0; i < 4; i++) EXPECT_NEAR(dop[i], c.dop[i], 1e-12) << c.what << " dop " << i;
    }
}

// The result kept for the last satellites: each call of a sequence that
// changes the directions taken (by one unit in the last place, too), or only
// those left out, gives the bits of a thread that has computed nothing before.
TEST(Dops, SameBitsAsFreshComputation) {
    const double e30 = 30 * D2R, mask = 10 * D2R;
    const std::vector<double> a = {0.3, 1.2, 1.0, e30, 2.5, 0.4, 4.0, 0.9, 5.5, 0.6};
    std::vector<double> b = a;
    b[3] = std::nextafter(b[3], 1.0);
    std::vector<double> c = a;  // a and one satellite under the mask
    c.insert(c.begin() + 4, {3.0, 5 * D2R});
    const std::vector<double> d = {0.3, 1.2, 1.0, e30, 2.5, 0.4};  // too few
    struct Call {
        const std::vector<double>* azel;
        double mask;
    } calls[] = {{&a, mask}, {&b, mask}, {&c, mask}, {&a, 0.0}, {&d, mask}, {&a, mask}, {&c, 0.0}};
    for (const Call& k : calls) {
        const int n = static_cast<int>(k.azel->size() / 2);
        double got[4], want[4];
        compute_dops(n, k.azel->data(), k.mask, got);
        std::thread([&] { compute_dops(n, k.azel->data(), k.mask, want); }).join();
        EXPECT_EQ(std::memcmp(got, want, sizeof got), 0) << n << " " << k.mask;
    }
}

TEST(DegreesMinutesSeconds, ConversionTable) {
    struct Case {
        double deg;
        int decimals;
        double dms[3];
    } cases[] = {
        {10.99999999, 3, {11, 0, 0}},       // seconds round up into minutes and degrees
        {-0.25, 3, {0, -15, 0}},            // the sign goes to the first non-zero part
        {-0.5 / 3600, 2, {0, 0, -0.5}},
        {-12.5, 0, {-12, 30, 0}},
        {35.6812, 5, {35, 40, 52.32}},
        {0.0, 3, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        double dms[3];
        deg_to_dms(c.deg, dms, c.decimals);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(dms[i], c.dms[i], 1e-9) << c.deg << " part " << i;
        EXPECT_FALSE(std::signbit(dms[0]) && dms[0] == 0.0) << c.deg;
    }
    struct Back {
        double dms[3], deg;
    } backs[] = {
        {{10, -30, 0}, -10.5},
        {{-0.0, 15, 36}, 0.26},
        {{35, 40, 52.32}, 35.6812},
        {{0, 0, -36}, -0.01},
    };
    for (const Back& b : backs) EXPECT_NEAR(dms_to_deg(b.dms), b.deg, 1e-12) << b.deg;
}

// Truth from ERFA 2.0.0 (python3-erfa): fal03, falp03, faf03, fad03, faom03
// (IERS Conventions 2003 fundamental arguments) and nut80 (IAU 1980
// nutation). The 2003 arguments are those of 1996 except the rate of Omega,
// -6962890.5431"/cy against -6962890.2665"/cy, corrected for here.
TEST(Astronomy, FundamentalArgumentsAndNutation) {
    struct Args {
        double t;
        double f[5];
    } args[] = {
        {-0.15, {-2.8774638161748767, -0.040638908629022891, -0.47177310374458553, -4.4020094243856445,
                 0.96281159744512324}},
        {0.0, {2.3555557434938792, 6.240060126913284, 1.6279050815375191, 5.1984665886601986,
               2.1824391966156709}},
        {0.113, {1.0198927466829593, 1.8399573408807177, 5.848598639588884, 3.7181406412763884,
                 -1.6321065335178273}},
        {0.32, {3.4662575640504509, 6.2347556773988471, 4.850572184246384, 3.8977683738990914,
                -2.3366264905782894}},
    };
    for (const Args& a : args) {
        double f[5];
        astro_arguments(a.t, f);
        double truth[5];
        std::memcpy(truth, a.f, sizeof(truth));
        truth[4] += 0.2766 * a.t * ARC_SECOND;
        for (int i = 0; i < 5; i++)
            EXPECT_NEAR(std::remainder(f[i] - truth[i], 2 * PI), 0.0, 1e-11) << a.t << " argument " << i;
    }
    // The series with the 1996 arguments against ERFA's own arguments: the
    // argument difference above moves the result by at most 0.03 mas; one
    // unit of a coefficient (0.1 mas) would exceed the 0.05 mas tolerance.
    struct Nut {
        double t, dpsi, deps;
    } nuts[] = {
        {-0.15, -6.6138071747779954e-05, 2.3367792782552871e-05},
        {0.0, -6.7502476175324775e-05, -2.7992212383770132e-05},
        {0.113, 7.8201098829115944e-05, -1.3489445800142027e-06},
    };
    for (const Nut& n : nuts) {
        double f[5], dpsi, deps;
        astro_arguments(n.t, f);
        nutation_angles(n.t, f, &dpsi, &deps);
        EXPECT_NEAR(dpsi, n.dpsi, 0.05e-3 * ARC_SECOND) << n.t;
        EXPECT_NEAR(deps, n.deps, 0.05e-3 * ARC_SECOND) << n.t;
    }
}

TEST(Astronomy, GreenwichMeanSiderealTime) {
    // GMST at J2000.0 (2000-01-01 12:00:00 UT1) is 280.46061837 degrees,
    // quoted to 8 decimals.
    EXPECT_NEAR(greenwich_sidereal(utc(2000, 1, 1, 12, 0, 0), 0.0) * R2D, 280.46061837, 1e-8);

    // ERFA 2.0.0 gmst82 at UT1 = UTC - 0.2 s; the two forms of the IAU 1982
    // expression differ by less than 1e-10 rad within a day.
    struct Case {
        gnsstime_t t;
        double gmst;
    } cases[] = {
        {utc(2010, 6, 15, 3, 25, 40.5), 5.493042251057176},
        {utc(2024, 3, 20, 12, 0, 0), 6.257193171270018},
        {utc(2031, 11, 7, 21, 13, 9), 0.090089580862049},
    };
    for (const Case& c : cases) EXPECT_NEAR(greenwich_sidereal(c.t, -0.2), c.gmst, 1e-9) << c.gmst;
}

// Earth-rotation values of the cases below: x pole 0.12", y pole 0.35",
// UT1-UTC -0.2 s.
const double ERP[4] = {0.12 * ARC_SECOND, 0.35 * ARC_SECOND, -0.2, 0.0};

// ERFA 2.0.0: c2teqx(pnm80(TT), gst94(UT1), pom00(xp, yp, 0)), the IAU
// 1976/1980 precession-nutation with the 1994 equation of the equinoxes.
TEST(Astronomy, InertialToEarthFixedMatchesErfa) {
    struct Case {
        gnsstime_t t;
        double U[9];  // column-major
    } cases[] = {
        {utc(2010, 6, 15, 3, 25, 40.5),
         {7.020807971246908e-01, 7.120965207045146e-01, 1.048574882170395e-03, -7.120969179212221e-01,
          7.020811772337180e-01, 7.823863623107684e-06, -7.306133416274041e-04, -7.521799262122666e-04,
          9.999994502146007e-01}},
        {utc(2024, 3, 20, 12, 0, 0),
         {9.995040751390938e-01, 3.140235970949134e-02, 2.344266414130324e-03, -3.140254059115236e-02,
          9.995068177925127e-01, 4.038200074590404e-05, -2.341842173532052e-03, -1.139778955340216e-04,
          9.999972513883594e-01}},
        {utc(2031, 11, 7, 21, 13, 9),
         {9.965554166705038e-01, -8.287091011512202e-02, 3.116690772279542e-03, 8.287143241432089e-02,
          9.965602461468721e-01, -3.859125030771513e-05, -3.102772031151104e-03, 2.967429482215350e-04,
          9.999951423628745e-01}},
    };
    for (const Case& c : cases) {
        double U[9], gmst = -1.0;
        eci2ecef(c.t, ERP, U, &gmst);
        // 1e-9 rad is 0.2 mas (6 mm at the earth's surface): the series
        // differ in the argument of the node and in the equation-of-equinoxes time.
        for (int i = 0; i < 9; i++) EXPECT_NEAR(U[i], c.U[i], 1e-9) << c.U[0] << " element " << i;
        EXPECT_NEAR(gmst, greenwich_sidereal(c.t, ERP[2]), 1e-15);
    }

    // Within 0.01 s of the previous call the cached matrix comes back, even
    // for other earth-rotation values; one second later it does not.
    const gnsstime_t t = utc(2019, 4, 7, 0, 0, 0);
    double U1[9], U2[9], U3[9];
    const double other[4] = {0.0, 0.0, 0.5, 0.0};
    eci2ecef(t, ERP, U1, nullptr);
    eci2ecef(gnsstime_add(t, 0.005), other, U2, nullptr);
    EXPECT_EQ(std::memcmp(U1, U2, sizeof(U1)), 0);
    eci2ecef(gnsstime_add(t, 1.0), ERP, U3, nullptr);
    EXPECT_NE(std::memcmp(U1, U3, sizeof(U1)), 0);
}

// Truth from ERFA 2.0.0: the sun from epv00 with annual aberration (ab), the
// moon from moon98 (Meeus, about 10" accuracy), both rotated to ECEF as in the
// test above. The tolerances are the stated accuracy of the low-precision
// formulas of the Astronomical Almanac used here: sun 0.01 degree in
// direction; moon 0.3 degree in longitude and 0.2 degree in latitude, and
// 0.003 degree in horizontal parallax (about 0.3 % of the distance).
TEST(Astronomy, SunAndMoonWithinModelAccuracy) {
    struct Case {
        gnsstime_t t;
        double sun[3], moon[3];  // ECEF, m
    } cases[] = {
        {utc(2010, 6, 15, 3, 25, 40.5),
         {-87221639410.3, 108950280483.6, 60105795198.4},
         {-337697327.0, 79234830.0, 116982644.2}},
        {utc(2024, 3, 20, 12, 0, 0),
         {148917931915.3, 4752923134.7, 380938407.0},
         {-255436418.8, 268530353.9, 156439223.7}},
        {utc(2031, 11, 7, 21, 13, 9),
         {-112632250437.6, -86824590558.1, -41875044869.9},
         {-291507590.2, 269852666.4, 64736176.7}},
    };
    for (const Case& c : cases) {
        double sun[3], moon[3], gmst;
        sunmoonpos(c.t, ERP, sun, moon, &gmst);
        EXPECT_LT(angle_between(sun, c.sun) * R2D, 0.01) << c.sun[0];
        EXPECT_NEAR(vector_norm(sun, 3) / vector_norm(c.sun, 3), 1.0, 1e-4) << c.sun[0];
        EXPECT_LT(angle_between(moon, c.moon) * R2D, 0.36) << c.moon[0];
        EXPECT_NEAR(vector_norm(moon, 3) / vector_norm(c.moon, 3), 1.0, 3.5e-3) << c.moon[0];
        EXPECT_NEAR(gmst, greenwich_sidereal(c.t, ERP[2]), 1e-15);

        double sun_only[3], moon_only[3];  // optional outputs are independent
        sunmoonpos(c.t, ERP, sun_only, nullptr, nullptr);
        sunmoonpos(c.t, ERP, nullptr, moon_only, nullptr);
        EXPECT_EQ(std::memcmp(sun, sun_only, sizeof(sun)), 0);
        EXPECT_EQ(std::memcmp(moon, moon_only, sizeof(moon)), 0);
    }
}

}  // namespace
