// Atmosphere models: Klobuchar ionosphere, single-layer geometry,
// Saastamoinen troposphere and Niell mapping functions.
#include "geo/atmosphere.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "common/bits.h"
#include "common/trace.h"
#include "geo/constants.h"

namespace {

// Broadcast ionosphere parameters used when a navigation set carries none.
const double KLOBUCHAR_DEFAULT[8] = {
    0.1118e-07, -0.7451e-08, -0.5961e-07, 0.1192e-06,
    0.1167e+06, -0.2294e+06, -0.1311e+06, 0.1049e+07,
};

// Niell (1996) mapping-function coefficients at latitudes 15, 30, 45, 60
// and 75 degrees.
const double NMF_HYD_AVG[3][5] = {
    {1.2769934e-3, 1.2683230e-3, 1.2465397e-3, 1.2196049e-3, 1.2045996e-3},
    {2.9153695e-3, 2.9152299e-3, 2.9288445e-3, 2.9022565e-3, 2.9024912e-3},
    {62.610505e-3, 62.837393e-3, 63.721774e-3, 63.824265e-3, 64.258455e-3},
};
// Amplitudes of the yearly term that niell_site subtracts from the averages, laid out the same
// way: rows a, b, c and one column per latitude. At 15 degrees they are zero, so there is no
// seasonal change there.
const double NMF_HYD_AMP[3][5] = {
    {0.0, 1.2709626e-5, 2.6523662e-5, 3.4000452e-5, 4.1202191e-5},
    {0.0, 2.1414979e-5, 3.0160779e-5, 7.2562722e-5, 11.723375e-5},
    {0.0, 9.0128400e-5, 4.3497037e-5, 84.795348e-5, 170.37206e-5},
};
const double NMF_WET[3][5] = {
    {5.8021897e-4, 5.6794847e-4, 5.8118019e-4, 5.9727542e-4, 6.1641693e-4},
    {1.4275268e-3, 1.5138625e-3, 1.4572752e-3, 1.5007428e-3, 1.7599082e-3},
    {4.3472961e-2, 4.6729510e-2, 4.3908931e-2, 4.4626982e-2, 5.4736038e-2},
};
const double NMF_HEIGHT[3] = {2.53e-5, 5.49e-3, 1.14e-3};  // height-correction a, b, c

// GPS time of week of the last time asked for, per thread: a single point
// asks for the same observation time for every satellite.
double gps_time_of_week(gnsstime_t t) {
    struct Last {
        gnsstime_t t;
        double tow;
        bool valid;
    };
    thread_local Last last{};
    // The valid flag is needed because the zero-filled entry would otherwise match a zero time and
    // return a week time that was never computed.
    if (!last.valid || last.t.time != t.time || !same_bits(last.t.fraction, t.fraction)) {
        int week;
        last.tow = gnsstime_to_gpsweek(t, &week);
        last.t = t;
        last.valid = true;
    }
    return last.tow;
}

}  // namespace

double iono_klobuchar(gnsstime_t t, const double* ion, const double* pos, const double* azel) {
    // At or below the horizon, or more than 1 km below the ellipsoid, the delay is reported as
    // zero rather than as an error.
    if (pos[2] < -1e3 || azel[1] <= 0.0) return 0.0;

    const double* p = KLOBUCHAR_DEFAULT;
    if (ion) {
        double norm = 0.0;
        for (int i = 0; i < 8; i++) norm += ion[i] * ion[i];
        // Parameters that are all zero are treated like a null pointer, and the defaults stay in
        // use.
        if (std::sqrt(norm) > 0.0) p = ion;
    }

    // Angles in semicircles.
    const double el = azel[1] / PI;
    const double psi = 0.0137 / (el + 0.11) - 0.022;
    double phi = pos[0] / PI + psi * std::cos(azel[0]);
    // The limit of 0.416 semicircles, about 75 deg, also keeps the cosine that divides in the
    // longitude formula away from zero.
    if (phi > 0.416) phi = 0.416;
    if (phi < -0.416) phi = -0.416;
    const double lam = pos[1] / PI + psi * std::sin(azel[0]) / std::cos(phi * PI);
    const double phim = phi + 0.064 * std::cos((lam - 1.617) * PI);

    double tt = 43200.0 * lam + gps_time_of_week(t);
    // Using floor brings negative times into the day as well: -3600 s becomes 82800 s.
    tt -= std::floor(tt / 86400.0) * 86400.0;

    const double f = 1.0 + 16.0 * std::pow(0.53 - el, 3.0);
    double amp = p[0] + phim * (p[1] + phim * (p[2] + phim * p[3]));
    double per = p[4] + phim * (p[5] + phim * (p[6] + phim * p[7]));
    // The polynomials can leave the useful range for some latitudes, so the amplitude is kept
    // non-negative and the period at 20 hours or more.
    if (amp < 0.0) amp = 0.0;
    if (per < 72000.0) per = 72000.0;
    const double x = 2.0 * PI * (tt - 50400.0) / per;

    const double delay =
        std::fabs(x) < 1.57 ? f * (5e-9 + amp * (1.0 + x * x * (-0.5 + x * x / 24.0))) : f * 5e-9;
    return CLIGHT * delay;
}

double iono_slant_factor(const double* pos, const double* azel) {
    // Above the layer the radius ratio exceeds 1 and could push the argument of asin out of its
    // range.
    if (pos[2] >= IONO_LAYER_HEIGHT) return 1.0;
    return 1.0 / std::cos(std::asin((IONO_EARTH_RADIUS + pos[2]) /
                                    (IONO_EARTH_RADIUS + IONO_LAYER_HEIGHT) *
                                    std::sin(PI / 2.0 - azel[1])));
}

double iono_pierce_point(const double* pos, const double* azel, double re, double hion,
                         double* posp) {
    const double cosaz = std::cos(azel[0]);
    // rp is the sine of the zenith angle at the layer and ap the angle at the earth's centre
    // between receiver and pierce point. The returned slant factor is the inverse cosine of that
    // zenith angle.
    const double rp = re / (re + hion) * std::cos(azel[1]);
    const double ap = PI / 2.0 - azel[1] - std::asin(rp);
    const double sinap = std::sin(ap);
    const double tanap = std::tan(ap);

    posp[0] = std::asin(std::sin(pos[0]) * std::cos(ap) + std::cos(pos[0]) * sinap * cosaz);

    // Near the poles the pierce point may lie across the pole.
    if ((pos[0] > 70.0 * D2R && tanap * cosaz > std::tan(PI / 2.0 - pos[0])) ||
        (pos[0] < -70.0 * D2R && -tanap * cosaz > std::tan(PI / 2.0 + pos[0]))) {
        // The longitude is not wrapped: a receiver at 100 deg can yield a value near 280 deg, so
        // callers must accept angles beyond 180 deg.
        posp[1] = pos[1] + PI - std::asin(sinap * std::sin(azel[0]) / std::cos(posp[0]));
    } else {
        posp[1] = pos[1] + std::asin(sinap * std::sin(azel[0]) / std::cos(posp[0]));
    }
    return 1.0 / std::sqrt(1.0 - rp * rp);
}

double tropo_saastamoinen(gnsstime_t time, const double* pos, const double* azel, double humi) {
    if (pos[2] < -100.0 || pos[2] > 1e4 || azel[1] <= 0.0) return 0.0;

    // The zenith terms depend on the latitude, the height and the humidity
    // alone: kept per thread for the last position, as every satellite of a
    // position asks for them again.
    struct Zenith {
        double lat, height, humi;
        double hyd, wet;  // the delays' numerators over cos z
        bool valid;
    };
    thread_local Zenith zen{};
    // Longitude is not part of the key, since the zenith terms do not use it. A new input to these
    // terms would have to be added both here and to Zenith.
    if (!zen.valid || !same_bits(zen.lat, pos[0]) || !same_bits(zen.height, pos[2]) ||
        !same_bits(zen.humi, humi)) {
        const double hgt = pos[2] < 0.0 ? 0.0 : pos[2];
        const double pres = 1013.25 * std::pow(1.0 - 2.2557e-5 * hgt, 5.2568);
        const double temp = 15.0 - 6.5e-3 * hgt + 273.16;
        const double e = 6.108 * humi * std::exp((17.15 * temp - 4684.0) / (temp - 38.45));
        // At sea level and latitude 45 deg this gives 0.0022768 * 1013.25, about 2.31 m. At 30 deg
        // elevation the division by cos z below doubles it.
        zen.hyd = 0.0022768 * pres / (1.0 - 0.00266 * std::cos(2.0 * pos[0]) - 0.00028 * hgt / 1e3);
        zen.wet = 0.002277 * (1255.0 / temp + 0.05) * e;
        zen.lat = pos[0];
        // The raw height is stored, not the clamped hgt, because the test above compares with
        // pos[2].
        zen.height = pos[2];
        zen.humi = humi;
        zen.valid = true;
    }
    const double cosz = std::cos(PI / 2.0 - azel[1]);
    const double trph = zen.hyd / cosz;
    const double trpw = zen.wet / cosz;
    return trph + trpw;
}

namespace {
// The continued fraction over s = sin(el) with its numerator given.
double nmf_fraction_sin(double s, double num, double a, double b, double c) {
    return num / (s + a / (s + b / (s + c)));
}
// This equals the denominator of nmf_fraction_sin at s = 1, so the mapping is exactly 1 at the
// zenith.
double nmf_numerator(double a, double b, double c) { return 1.0 + a / (1.0 + b / (1.0 + c)); }
}  // namespace

double nmf_fraction(double el, double a, double b, double c) {
    return nmf_fraction_sin(std::sin(el), nmf_numerator(a, b, c), a, b, c);
}

// coef holds the values for 15, 30, 45, 60 and 75 deg, and lat must be a non-negative angle in
// degrees. A latitude of 50 gives i = 3 and f = 1/3, so two thirds of coef[2] and one third of
// coef[3].
double interp_lat15(const double* coef, double lat) {
    const int i = static_cast<int>(lat / 15.0);
    if (i < 1) return coef[0];
    if (i > 4) return coef[4];
    const double f = lat / 15.0 - i;
    return coef[i - 1] * (1.0 - f) + coef[i] * f;
}

double interp_pcv5(double ang, const double* var) {
    const double a = ang / 5.0;
    // floor, unlike a cast, turns a slightly negative angle into -1, which then selects var[0]. At
    // 90 deg i is 18, and the end value is returned without reading var[19].
    const int i = static_cast<int>(std::floor(a));
    if (i < 0) return var[0];
    if (i > 17) return var[18];
    return var[i] * (1.0 - (a - i)) + var[i + 1] * (a - i);
}

// Splits the line in place, so the text must be writable and end with a NUL. All n outputs are
// zeroed first, and reading stops at the first bad token; the count tells how many values are
// real.
int parse_pcv_values(char* line, int n, double* v) {
    for (int i = 0; i < n; i++) v[i] = 0.0;
    int count = 0;
    char* p = line;
    while (count < n) {
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') p++;
        if (!*p) break;
        char* token = p;
        while (*p && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') p++;
        if (*p) *p++ = '\0';
        char* end = nullptr;
        // strtod sets errno only on a range error and never clears it, so an old value would
        // reject a good number.
        errno = 0;
        const double value = std::strtod(token, &end);
        if (end == token || *end != '\0' || errno == ERANGE || !std::isfinite(value)) break;
        v[count++] = value * 1e-3;
    }
    return count;
}

void niell_site(gnsstime_t time, const double* pos, niell_site_t* site) {
    const double lat = std::fabs(pos[0]) * R2D;
    // The seasons are opposite south of the equator, so half a year is added to the phase there.
    const double y = (gnsstime_day_of_year(time) - 28.0) / 365.25 + (pos[0] < 0.0 ? 0.5 : 0.0);
    const double cosy = std::cos(2.0 * PI * y);
    for (int i = 0; i < 3; i++) {
        site->ah[i] = interp_lat15(NMF_HYD_AVG[i], lat) - interp_lat15(NMF_HYD_AMP[i], lat) * cosy;
        site->aw[i] = interp_lat15(NMF_WET[i], lat);
    }
    site->hgt = pos[2];
    site->num_h = nmf_numerator(site->ah[0], site->ah[1], site->ah[2]);
    site->num_w = nmf_numerator(site->aw[0], site->aw[1], site->aw[2]);
    site->num_hgt = nmf_numerator(NMF_HEIGHT[0], NMF_HEIGHT[1], NMF_HEIGHT[2]);
}

// sinel must be positive because of the division. The height term grows with each kilometre of
// site height and vanishes at the zenith, where both parts of the difference are 1.
double niell_site_mapping(const niell_site_t& site, double sinel, double* mapfw) {
    const double s = sinel;
    const double dm =
        (1.0 / s - nmf_fraction_sin(s, site.num_hgt, NMF_HEIGHT[0], NMF_HEIGHT[1], NMF_HEIGHT[2])) *
        site.hgt / 1e3;
    if (mapfw) *mapfw = nmf_fraction_sin(s, site.num_w, site.aw[0], site.aw[1], site.aw[2]);
    return nmf_fraction_sin(s, site.num_h, site.ah[0], site.ah[1], site.ah[2]) + dm;
}

double niell_mapping(gnsstime_t time, const double* pos, const double* azel, double* mapfw) {
    const double el = azel[1];
    if (el <= 0.0) {
        if (mapfw) *mapfw = 0.0;
        return 0.0;
    }
    niell_site_t site;
    niell_site(time, pos, &site);
    return niell_site_mapping(site, std::sin(el), mapfw);
}

double tropmapf(gnsstime_t time, const double* pos, const double* azel, double* mapfw) {
    trace_log(4, "tropmapf: pos=%10.6f %11.6f %6.1f azel=%5.1f %4.1f\n", pos[0] * R2D, pos[1] * R2D,
              pos[2], azel[0] * R2D, azel[1] * R2D);
    if (pos[2] < -1000.0 || pos[2] > 20000.0) {
        if (mapfw) *mapfw = 0.0;
        return 0.0;
    }
    return niell_mapping(time, pos, azel, mapfw);
}
