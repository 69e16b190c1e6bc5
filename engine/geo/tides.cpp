// Tidal displacement: solid Earth tide, ocean tide loading, pole tide.
#include "geo/tides.h"

#include <cmath>

#include "common/trace.h"
#include "geo/constants.h"
#include "geo/coordinates.h"
#include "math/matrix.h"

namespace {

// Computes how far tides move a ground site, as an ECEF displacement in metres. tidedisp is the
// entry point: it looks up the Earth rotation values, derives UT1 and the site's geocentric
// direction, then sums the effects selected by the option mask. The solid tide adds a sun and a
// moon term from tide_pl and is already in ECEF, while ocean loading and the pole tide come out as
// east, north, up and are rotated before being added. No state is kept between calls.
constexpr double GM_EARTH = 3.986004415e14;  // m^3/s^2
constexpr double GM_SUN = 1.327124e20;
constexpr double GM_MOON = 4.902801e12;
constexpr double RE_EARTH = 6378137.0;       // m
constexpr double H3 = 0.292;                 // degree-3 Love and Shida numbers
constexpr double L3 = 0.015;

// Ocean-loading constituents in BLQ column order: angular speed (rad/s),
// multipliers of the mean longitudes of sun h0, moon s0 and lunar perigee
// p0, and a phase in cycles.
struct Constituent {
    double speed;
    double mh, ms, mp;
    double cycles;
};

// The position in this table is the link to the loading parameters: row j is paired with odisp[6 *
// j] onward, so reordering rows would apply one tide's amplitudes to another's argument.
const Constituent CONSTITUENTS[11] = {
    {1.40519e-4, 2, -2, 0, 0.00},   // M2
    {1.45444e-4, 0, 0, 0, 0.00},    // S2
    {1.37880e-4, 2, -3, 1, 0.00},   // N2
    {1.45842e-4, 2, 0, 0, 0.00},    // K2
    {7.2921e-5, 1, 0, 0, 0.25},     // K1
    {6.7598e-5, 1, -2, 0, -0.25},   // O1
    {7.2523e-5, -1, 0, 0, -0.25},   // P1
    {6.4959e-5, 1, -3, 1, -0.25},   // Q1
    {5.3234e-6, 0, 2, 0, 0.00},     // Mf
    {2.6392e-6, 0, 1, -1, 0.00},    // Mm
    {3.982e-7, 2, 0, 0, 0.00},      // Ssa
};

gnsstime_t calendar_time(double y, double mo, double d) {
    const calendar_t c = {y, mo, d, 0, 0, 0};
    return gnsstime_from_calendar(c);
}

}  // namespace

// Displacement raised by one body. eu is the site's unit up vector, rp the body's ECEF position
// and pos the site's latitude and longitude in radians; GMp must share GM_EARTH's unit, since just
// their ratio is used.
void tide_pl(const double* eu, const double* rp, double GMp, const double* pos, double* dr) {
    trace_log(4, "tide_pl : pos=%.3f %.3f\n", pos[0] * R2D, pos[1] * R2D);
    dr[0] = dr[1] = dr[2] = 0.0;

    const double r = vector_norm(rp, 3);
    // A zero vector has no direction; leaving here keeps dr at zero and avoids the division below.
    if (r <= 0.0) return;
    double ep[3];
    for (int i = 0; i < 3; i++) ep[i] = rp[i] / r;

    // K2 is a length: for the moon at 3.844e8 m, 0.0123 * 1.655e27 / 5.68e25 gives about 0.358 m.
    // K3 is smaller by the factor RE_EARTH / r.
    const double K2 = GMp / GM_EARTH * (RE_EARTH * RE_EARTH) * (RE_EARTH * RE_EARTH) / (r * r * r);
    const double K3 = K2 * RE_EARTH / r;
    const double latp = std::asin(ep[2]);
    const double lonp = std::atan2(ep[1], ep[0]);
    const double cosp = std::cos(latp), cosl = std::cos(pos[0]);
    const double sinl = std::sin(pos[0]);

    // Love and Shida numbers with their latitude dependence.
    const double p = (3.0 * sinl * sinl - 1.0) / 2.0;
    // p runs from -0.5 at the equator to 1 at the poles, so H2 goes from 0.6081 to 0.6072 and L2
    // from 0.0846 to 0.0849.
    const double H2 = 0.6078 - 0.0006 * p;
    const double L2 = 0.0847 + 0.0002 * p;

    // Cosine of the angle between the site's up direction and the body.
    const double a = vector_dot(ep, eu, 3);
    const double dp = K2 * 3.0 * L2 * a + K3 * L3 * (7.5 * a * a - 1.5);
    // dp acts along ep, which is not horizontal, so the L2 and L3 terms subtracted here cancel its
    // radial share dp * a. With the body overhead (a = 1) the degree-2 part leaves K2 * H2 upward,
    // about 0.22 m for the moon.
    double du = K2 * (H2 * (1.5 * a * a - 0.5) - 3.0 * L2 * a * a) +
                K3 * (H3 * (2.5 * a * a * a - 1.5 * a) - L3 * (7.5 * a * a - 1.5) * a);

    // Out-of-phase parts of the diurnal and semi-diurnal tides.
    du += 3.0 / 4.0 * 0.0025 * K2 * std::sin(2.0 * latp) * std::sin(2.0 * pos[0]) *
          std::sin(pos[1] - lonp);
    du += 3.0 / 4.0 * 0.0022 * K2 * cosp * cosp * cosl * cosl * std::sin(2.0 * (pos[1] - lonp));

    for (int i = 0; i < 3; i++) dr[i] = dp * ep[i] + du * eu[i];
    trace_log(5, "tide_pl : dr=%.3f %.3f %.3f\n", dr[0], dr[1], dr[2]);
}

// E must be the ENU matrix for the same pos. The result overwrites dr, in ECEF.
void tide_solid(const double* rsun, const double* rmoon, const double* pos, const double* E,
                double gmst, int opt, double* dr) {
    trace_log(3, "tide_solid: pos=%.3f %.3f opt=%d\n", pos[0] * R2D, pos[1] * R2D, opt);

    // Rows of the column-major ECEF-to-ENU matrix.
    const double eu[3] = {E[2], E[5], E[8]};
    const double en[3] = {E[1], E[4], E[7]};

    double dr_sun[3], dr_moon[3];
    tide_pl(eu, rsun, GM_SUN, pos, dr_sun);
    tide_pl(eu, rmoon, GM_MOON, pos, dr_moon);

    // Frequency-dependent correction of the K1 tide (radial).
    const double sin2l = std::sin(2.0 * pos[0]);
    const double du = -0.012 * sin2l * std::sin(gmst + pos[1]);
    for (int i = 0; i < 3; i++) dr[i] = dr_sun[i] + dr_moon[i] + du * eu[i];

    if (opt & TIDE_REMOVE_PERMANENT) {
        const double sinl = std::sin(pos[0]);
        // At latitude 45 degrees this gives 0.0299 m up and 0.0247 m north; at the equator,
        // -0.0598 m up and no north part.
        const double up = 0.1196 * (1.5 * sinl * sinl - 0.5);
        const double north = 0.0247 * sin2l;
        for (int i = 0; i < 3; i++) dr[i] += up * eu[i] + north * en[i];
    }
    trace_log(5, "tide_solid: dr=%.3f %.3f %.3f\n", dr[0], dr[1], dr[2]);
}

// Sums eleven cosines per axis. tut is UT1, and odisp holds six values per constituent: three
// amplitudes in metres, then three phases in degrees.
void tide_oload(gnsstime_t tut, const double* odisp, double* denu) {
    trace_log(3, "tide_oload:\n");

    gnsstime_t day0;
    const double fday = gnsstime_day_start(tut, &day0);
    // Day count in which 1975-01-01 is day 1. For 2009-06-25 it is 12595, which makes t about
    // 1.0948 Julian centuries.
    const double days = gnsstime_diff(day0, calendar_time(1975, 1, 1)) / 86400.0 + 1.0;
    const double t = (27392.500528 + 1.000000035 * days) / 36525.0;
    const double t2 = t * t, t3 = t2 * t;

    // Mean longitudes of the sun and the moon and of the lunar perigee.
    const double h0 = (279.69668 + 36000.768930485 * t + 3.03e-4 * t2) * D2R;
    const double s0 = (270.434358 + 481267.88314137 * t - 0.001133 * t2 + 1.9e-6 * t3) * D2R;
    const double p0 = (334.329653 + 4069.0340329577 * t - 0.010325 * t2 - 1.2e-5 * t3) * D2R;

    double d[3] = {0.0, 0.0, 0.0};
    for (int j = 0; j < 11; j++) {
        const Constituent& c = CONSTITUENTS[j];
        // The longitudes are taken at the start of the day, so speed * fday alone carries the
        // argument through the day; fday must be seconds since that same midnight.
        const double angle =
            c.speed * fday + c.mh * h0 + c.ms * s0 + c.mp * p0 + 2.0 * PI * c.cycles;
        // For K1 (j = 4) the west component (i = 1) uses amplitude odisp[25] and phase odisp[28].
        for (int i = 0; i < 3; i++)
            d[i] += odisp[i + 6 * j] * std::cos(angle - odisp[i + 3 + 6 * j] * D2R);
    }
    // BLQ rows are up, west, south.
    denu[0] = -d[1];
    denu[1] = -d[2];
    denu[2] = d[0];
    trace_log(5, "tide_oload: denu=%.3f %.3f %.3f\n", denu[0], denu[1], denu[2]);
}

// Mean pole in milliarcseconds, from years of 365.25 days since 2000-01-01.
void mean_pole_position(gnsstime_t tut, double* xp_bar, double* yp_bar) {
    const double y = gnsstime_diff(tut, calendar_time(2000, 1, 1)) / 86400.0 / 365.25;
    // 3653 days separate 2000-01-01 from 2010-01-01, so the linear branch starts exactly at that
    // date. For 2015-08-23 18:00, y = 15.6434 and x = 23.513 + 7.6141 * y = 142.62.
    if (y < 3653.0 / 365.25) {
        const double y2 = y * y, y3 = y2 * y;
        *xp_bar = 55.974 + 1.8243 * y + 0.18413 * y2 + 0.007024 * y3;
        *yp_bar = 346.346 + 1.7896 * y - 0.10729 * y2 - 0.000908 * y3;
    } else {
        *xp_bar = 23.513 + 7.6141 * y;
        *yp_bar = 358.891 - 0.6287 * y;
    }
}

// erpv[0] and erpv[1] are the pole coordinates in radians; the factors below turn arc seconds of
// wobble into metres.
void tide_pole(gnsstime_t tut, const double* pos, const double* erpv, double* denu) {
    trace_log(3, "tide_pole: pos=%.3f %.3f\n", pos[0] * R2D, pos[1] * R2D);

    double xp_bar, yp_bar;
    mean_pole_position(tut, &xp_bar, &yp_bar);

    // Wobble from the mean pole (arc seconds).
    const double m1 = erpv[0] / ARC_SECOND - xp_bar * 1e-3;
    // The y wobble has the opposite sign to the x wobble: y = 0.3995 with a mean of 0.3491 gives
    // m2 = -0.0504.
    const double m2 = -erpv[1] / ARC_SECOND + yp_bar * 1e-3;

    const double cosl = std::cos(pos[1]), sinl = std::sin(pos[1]);
    denu[0] = 9e-3 * std::sin(pos[0]) * (m1 * sinl - m2 * cosl);
    denu[1] = -9e-3 * std::cos(2.0 * pos[0]) * (m1 * cosl + m2 * sinl);
    denu[2] = -33e-3 * std::sin(2.0 * pos[0]) * (m1 * cosl + m2 * sinl);
    trace_log(5, "tide_pole : denu=%.3f %.3f %.3f\n", denu[0], denu[1], denu[2]);
}

void tidedisp(gnsstime_t tutc, const double* rr, int opt, const erptable_t* erp,
              const double* odisp, double* dr) {
    char text[40];
    trace_log(3, "tidedisp: tutc=%s\n", gnsstime_text(tutc, text, 0));

    double erpv[4] = {0.0, 0.0, 0.0, 0.0};
    // The pole tide needs the pole coordinates: without values for the time
    // it would be the tide of a pole at the reference origin.
    const bool have_erp = erp && geterp(erp, gnsstime_utc_to_gps(tutc), erpv);
    // erpv[2] is UT1-UTC in seconds; without a table it stays zero and UTC stands in for UT1.
    const gnsstime_t tut = gnsstime_add(tutc, erpv[2]);

    // Cleared before the origin check, so the early return still hands back a zero displacement.
    dr[0] = dr[1] = dr[2] = 0.0;
    const double r = vector_norm(rr, 3);
    if (r <= 0.0) return;

    // Geocentric latitude and longitude of the site.
    const double pos[3] = {std::asin(rr[2] / r), std::atan2(rr[1], rr[0]), 0.0};
    double E[9];
    enu_matrix(pos, E);

    if (opt & TIDE_SOLID) {
        double rsun[3], rmoon[3], gmst, drt[3];
        // Takes UTC along with erpv, not tut, and supplies the sidereal angle that the K1
        // correction needs.
        sunmoonpos(tutc, erpv, rsun, rmoon, &gmst);
        tide_solid(rsun, rmoon, pos, E, gmst, opt, drt);
        for (int i = 0; i < 3; i++) dr[i] += drt[i];
    }
    if ((opt & TIDE_OCEAN_LOADING) && odisp) {
        double denu[3], drt[3];
        tide_oload(tut, odisp, denu);
        // The transpose of the ECEF-to-ENU rotation is its inverse, so this turns denu back into
        // ECEF.
        matrix_product("TN", 3, 1, 3, 1.0, E, denu, 0.0, drt);
        for (int i = 0; i < 3; i++) dr[i] += drt[i];
    }
    if ((opt & TIDE_POLE) && have_erp) {
        double denu[3], drt[3];
        tide_pole(tut, pos, erpv, denu);
        matrix_product("TN", 3, 1, 3, 1.0, E, denu, 0.0, drt);
        for (int i = 0; i < 3; i++) dr[i] += drt[i];
    }
    trace_log(5, "tidedisp: dr=%.3f %.3f %.3f\n", dr[0], dr[1], dr[2]);
}
