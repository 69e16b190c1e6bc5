// Troposphere model of the SBAS standard.
#include "nav/sbas_trop.h"

#include <cmath>
#include <mutex>

#include "common/trace.h"
#include "geo/constants.h"

namespace {

// Averages and seasonal variations of {P (hPa), T (K), e (hPa), beta (K/m),
// lambda} at latitudes 15, 30, 45, 60 and 75 degrees.
const double MET_AVERAGE[5][5] = {
    {1013.25, 299.65, 26.31, 6.30e-3, 2.77},
    {1017.25, 294.15, 21.79, 6.05e-3, 3.15},
    {1015.75, 283.15, 11.66, 5.58e-3, 2.57},
    {1011.75, 272.15, 6.78, 5.39e-3, 1.81},
    {1013.00, 263.65, 4.11, 4.53e-3, 1.55},
};
const double MET_SEASONAL[5][5] = {
    {0.00, 0.00, 0.00, 0.00e-3, 0.00},
    {-3.75, 7.00, 8.85, 0.25e-3, 0.33},
    {-2.25, 11.00, 7.24, 0.32e-3, 0.46},
    {-1.75, 15.00, 5.36, 0.81e-3, 0.74},
    {-0.50, 14.50, 3.39, 0.62e-3, 0.30},
};

constexpr double K1 = 77.604;          // K/hPa
constexpr double K2 = 382000.0;        // K^2/hPa
constexpr double RD = 287.054;         // gas constant of dry air (J/kg/K)
constexpr double GM = 9.784;           // mean gravity at the centroid of the column (m/s^2)
constexpr double G = 9.80665;          // standard gravity (m/s^2)
constexpr double SIGMA_ZENITH = 0.12;  // zenith delay uncertainty (m)

// Zenith delays of the last position and time.
struct ZenithCache {
    std::mutex lock;
    bool valid = false;
    double pos[3] = {0.0, 0.0, 0.0};
    gnsstime_t time = {0, 0.0};
    double zh = 0.0, zw = 0.0;
};
ZenithCache cache;

}  // namespace

void sbas_trop_params(gnsstime_t time, double lat, double* met) {
    const double latd = lat * R2D;
    const double alat = std::fabs(latd);
    const double dmin = latd >= 0.0 ? 28.0 : 211.0;
    const double cosy = std::cos(2.0 * PI * (gnsstime_day_of_year(time) - dmin) / 365.25);

    for (int i = 0; i < 5; i++) {
        double avg, sea;
        if (alat <= 15.0) {
            avg = MET_AVERAGE[0][i];
            sea = MET_SEASONAL[0][i];
        } else if (alat >= 75.0) {
            avg = MET_AVERAGE[4][i];
            sea = MET_SEASONAL[4][i];
        } else {
            const int j = static_cast<int>(alat / 15.0);  // 1..4
            const double f = (alat - j * 15.0) / 15.0;
            avg = MET_AVERAGE[j - 1][i] * (1.0 - f) + MET_AVERAGE[j][i] * f;
            sea = MET_SEASONAL[j - 1][i] * (1.0 - f) + MET_SEASONAL[j][i] * f;
        }
        met[i] = avg - sea * cosy;
    }
}

double sbstropcorr(gnsstime_t time, const double* pos, const double* azel, double* var) {
    trace_log(4, "sbstropcorr: pos=%.3f %.3f %.1f azel=%.3f %.3f\n", pos[0] * R2D, pos[1] * R2D,
              pos[2], azel[0] * R2D, azel[1] * R2D);
    if (pos[2] < -100.0 || pos[2] > 10000.0 || azel[1] <= 0.0) {
        if (var) *var = 0.0;
        return 0.0;
    }

    double zh, zw;
    {
        std::lock_guard<std::mutex> guard(cache.lock);
        // Reused for the same epoch at the same place (within 1e-7 rad and
        // 1 m); recomputed otherwise, so the season always follows the time.
        if (!cache.valid || std::fabs(pos[0] - cache.pos[0]) > 1e-7 ||
            std::fabs(pos[1] - cache.pos[1]) > 1e-7 || std::fabs(pos[2] - cache.pos[2]) > 1.0 ||
            std::fabs(gnsstime_diff(time, cache.time)) > 1.0) {
            double met[5];
            sbas_trop_params(time, pos[0], met);
            const double p = met[0], t = met[1], e = met[2], beta = met[3], lambda = met[4];
            const double c = 1.0 - beta * pos[2] / t;
            cache.zh = 1e-6 * K1 * RD * p / GM * std::pow(c, G / (RD * beta));
            cache.zw = 1e-6 * K2 * RD / (GM * (lambda + 1.0) - beta * RD) * e / t *
                       std::pow(c, (lambda + 1.0) * G / (RD * beta) - 1.0);
            for (int i = 0; i < 3; i++) cache.pos[i] = pos[i];
            cache.time = time;
            cache.valid = true;
        }
        zh = cache.zh;
        zw = cache.zw;
    }

    const double sinel = std::sin(azel[1]);
    const double m = 1.001 / std::sqrt(0.002001 + sinel * sinel);
    if (var) *var = SIGMA_ZENITH * SIGMA_ZENITH * m * m;
    return (zh + zw) * m;
}
