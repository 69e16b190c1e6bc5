// Geodetic and astronomical geometry.
#include "geo/coordinates.h"

#include <cmath>
#include <cstring>
#include <mutex>

#include "common/bits.h"
#include "common/satellites.h"
#include "common/trace.h"
#include "math/matrix.h"

namespace {

constexpr double TWO_PI = 2.0 * PI;

gnsstime_t j2000() {
    const calendar_t c = {2000, 1, 1, 12, 0, 0};
    return gnsstime_from_calendar(c);
}

// IAU 1980 theory of nutation (Wahr 1981; Seidelmann 1982): multipliers of
// l, l', F, D, Omega, then the longitude coefficients A + B t (sine) and the
// obliquity coefficients C + D t (cosine), in units of 0.0001 arc second
// (B and D per Julian century).
struct NutationTerm {
    int mult[5];
    double a, b, c, d;
};

const NutationTerm NUTATION_1980[106] = {
    {{ 0,  0,  0,  0,  1}, -171996.0, -174.2, 92025.0, 8.9},
    {{ 0,  0,  0,  0,  2}, 2062.0, 0.2, -895.0, 0.5},
    {{-2,  0,  2,  0,  1}, 46.0, 0.0, -24.0, 0.0},
    {{ 2,  0, -2,  0,  0}, 11.0, 0.0, 0.0, 0.0},
    {{-2,  0,  2,  0,  2}, -3.0, 0.0, 1.0, 0.0},
    {{ 1, -1,  0, -1,  0}, -3.0, 0.0, 0.0, 0.0},
    {{ 0, -2,  2, -2,  1}, -2.0, 0.0, 1.0, 0.0},
    {{ 2,  0, -2,  0,  1}, 1.0, 0.0, 0.0, 0.0},
    {{ 0,  0,  2, -2,  2}, -13187.0, -1.6, 5736.0, -3.1},
    {{ 0,  1,  0,  0,  0}, 1426.0, -3.4, 54.0, -0.1},
    {{ 0,  1,  2, -2,  2}, -517.0, 1.2, 224.0, -0.6},
    {{ 0, -1,  2, -2,  2}, 217.0, -0.5, -95.0, 0.3},
    {{ 0,  0,  2, -2,  1}, 129.0, 0.1, -70.0, 0.0},
    {{ 2,  0,  0, -2,  0}, 48.0, 0.0, 1.0, 0.0},
    {{ 0,  0,  2, -2,  0}, -22.0, 0.0, 0.0, 0.0},
    {{ 0,  2,  0,  0,  0}, 17.0, -0.1, 0.0, 0.0},
    {{ 0,  1,  0,  0,  1}, -15.0, 0.0, 9.0, 0.0},
    {{ 0,  2,  2, -2,  2}, -16.0, 0.1, 7.0, 0.0},
    {{ 0, -1,  0,  0,  1}, -12.0, 0.0, 6.0, 0.0},
    {{-2,  0,  0,  2,  1}, -6.0, 0.0, 3.0, 0.0},
    {{ 0, -1,  2, -2,  1}, -5.0, 0.0, 3.0, 0.0},
    {{ 2,  0,  0, -2,  1}, 4.0, 0.0, -2.0, 0.0},
    {{ 0,  1,  2, -2,  1}, 4.0, 0.0, -2.0, 0.0},
    {{ 1,  0,  0, -1,  0}, -4.0, 0.0, 0.0, 0.0},
    {{ 2,  1,  0, -2,  0}, 1.0, 0.0, 0.0, 0.0},
    {{ 0,  0, -2,  2,  1}, 1.0, 0.0, 0.0, 0.0},
    {{ 0,  1, -2,  2,  0}, -1.0, 0.0, 0.0, 0.0},
    {{ 0,  1,  0,  0,  2}, 1.0, 0.0, 0.0, 0.0},
    {{-1,  0,  0,  1,  1}, 1.0, 0.0, 0.0, 0.0},
    {{ 0,  1,  2, -2,  0}, -1.0, 0.0, 0.0, 0.0},
    {{ 0,  0,  2,  0,  2}, -2274.0, -0.2, 977.0, -0.5},
    {{ 1,  0,  0,  0,  0}, 712.0, 0.1, -7.0, 0.0},
    {{ 0,  0,  2,  0,  1}, -386.0, -0.4, 200.0, 0.0},
    {{ 1,  0,  2,  0,  2}, -301.0, 0.0, 129.0, -0.1},
    {{ 1,  0,  0, -2,  0}, -158.0, 0.0, -1.0, 0.0},
    {{-1,  0,  2,  0,  2}, 123.0, 0.0, -53.0, 0.0},
    {{ 0,  0,  0,  2,  0}, 63.0, 0.0, -2.0, 0.0},
    {{ 1,  0,  0,  0,  1}, 63.0, 0.1, -33.0, 0.0},
    {{-1,  0,  0,  0,  1}, -58.0, -0.1, 32.0, 0.0},
    {{-1,  0,  2,  2,  2}, -59.0, 0.0, 26.0, 0.0},
    {{ 1,  0,  2,  0,  1}, -51.0, 0.0, 27.0, 0.0},
    {{ 0,  0,  2,  2,  2}, -38.0, 0.0, 16.0, 0.0},
    {{ 2,  0,  0,  0,  0}, 29.0, 0.0, -1.0, 0.0},
    {{ 1,  0,  2, -2,  2}, 29.0, 0.0, -12.0, 0.0},
    {{ 2,  0,  2,  0,  2}, -31.0, 0.0, 13.0, 0.0},
    {{ 0,  0,  2,  0,  0}, 26.0, 0.0, -1.0, 0.0},
    {{-1,  0,  2,  0,  1}, 21.0, 0.0, -10.0, 0.0},
    {{-1,  0,  0,  2,  1}, 16.0, 0.0, -8.0, 0.0},
    {{ 1,  0,  0, -2,  1}, -13.0, 0.0, 7.0, 0.0},
    {{-1,  0,  2,  2,  1}, -10.0, 0.0, 5.0, 0.0},
    {{ 1,  1,  0, -2,  0}, -7.0, 0.0, 0.0, 0.0},
    {{ 0,  1,  2,  0,  2}, 7.0, 0.0, -3.0, 0.0},
    {{ 0, -1,  2,  0,  2}, -7.0, 0.0, 3.0, 0.0},
    {{ 1,  0,  2,  2,  2}, -8.0, 0.0, 3.0, 0.0},
    {{ 1,  0,  0,  2,  0}, 6.0, 0.0, 0.0, 0.0},
    {{ 2,  0,  2, -2,  2}, 6.0, 0.0, -3.0, 0.0},
    {{ 0,  0,  0,  2,  1}, -6.0, 0.0, 3.0, 0.0},
    {{ 0,  0,  2,  2,  1}, -7.0, 0.0, 3.0, 0.0},
    {{ 1,  0,  2, -2,  1}, 6.0, 0.0, -3.0, 0.0},
    {{ 0,  0,  0, -2,  1}, -5.0, 0.0, 3.0, 0.0},
    {{ 1, -1,  0,  0,  0}, 5.0, 0.0, 0.0, 0.0},
    {{ 2,  0,  2,  0,  1}, -5.0, 0.0, 3.0, 0.0},
    {{ 0,  1,  0, -2,  0}, -4.0, 0.0, 0.0, 0.0},
    {{ 1,  0, -2,  0,  0}, 4.0, 0.0, 0.0, 0.0},
    {{ 0,  0,  0,  1,  0}, -4.0, 0.0, 0.0, 0.0},
    {{ 1,  1,  0,  0,  0}, -3.0, 0.0, 0.0, 0.0},
    {{ 1,  0,  2,  0,  0}, 3.0, 0.0, 0.0, 0.0},
    {{ 1, -1,  2,  0,  2}, -3.0, 0.0, 1.0, 0.0},
    {{-1, -1,  2,  2,  2}, -3.0, 0.0, 1.0, 0.0},
    {{-2,  0,  0,  0,  1}, -2.0, 0.0, 1.0, 0.0},
    {{ 3,  0,  2,  0,  2}, -3.0, 0.0, 1.0, 0.0},
    {{ 0, -1,  2,  2,  2}, -3.0, 0.0, 1.0, 0.0},
    {{ 1,  1,  2,  0,  2}, 2.0, 0.0, -1.0, 0.0},
    {{-1,  0,  2, -2,  1}, -2.0, 0.0, 1.0, 0.0},
    {{ 2,  0,  0,  0,  1}, 2.0, 0.0, -1.0, 0.0},
    {{ 1,  0,  0,  0,  2}, -2.0, 0.0, 1.0, 0.0},
    {{ 3,  0,  0,  0,  0}, 2.0, 0.0, 0.0, 0.0},
    {{ 0,  0,  2,  1,  2}, 2.0, 0.0, -1.0, 0.0},
    {{-1,  0,  0,  0,  2}, 1.0, 0.0, -1.0, 0.0},
    {{ 1,  0,  0, -4,  0}, -1.0, 0.0, 0.0, 0.0},
    {{-2,  0,  2,  2,  2}, 1.0, 0.0, -1.0, 0.0},
    {{-1,  0,  2,  4,  2}, -2.0, 0.0, 1.0, 0.0},
    {{ 2,  0,  0, -4,  0}, -1.0, 0.0, 0.0, 0.0},
    {{ 1,  1,  2, -2,  2}, 1.0, 0.0, -1.0, 0.0},
    {{ 1,  0,  2,  2,  1}, -1.0, 0.0, 1.0, 0.0},
    {{-2,  0,  2,  4,  2}, -1.0, 0.0, 1.0, 0.0},
    {{-1,  0,  4,  0,  2}, 1.0, 0.0, 0.0, 0.0},
    {{ 1, -1,  0, -2,  0}, 1.0, 0.0, 0.0, 0.0},
    {{ 2,  0,  2, -2,  1}, 1.0, 0.0, -1.0, 0.0},
    {{ 2,  0,  2,  2,  2}, -1.0, 0.0, 0.0, 0.0},
    {{ 1,  0,  0,  2,  1}, -1.0, 0.0, 0.0, 0.0},
    {{ 0,  0,  4, -2,  2}, 1.0, 0.0, 0.0, 0.0},
    {{ 3,  0,  2, -2,  2}, 1.0, 0.0, 0.0, 0.0},
    {{ 1,  0,  2, -2,  0}, -1.0, 0.0, 0.0, 0.0},
    {{ 0,  1,  2,  0,  1}, 1.0, 0.0, 0.0, 0.0},
    {{-1, -1,  0,  2,  1}, 1.0, 0.0, 0.0, 0.0},
    {{ 0,  0, -2,  0,  1}, -1.0, 0.0, 0.0, 0.0},
    {{ 0,  0,  2, -1,  2}, -1.0, 0.0, 0.0, 0.0},
    {{ 0,  1,  0,  2,  0}, -1.0, 0.0, 0.0, 0.0},
    {{ 1,  0, -2, -2,  0}, -1.0, 0.0, 0.0, 0.0},
    {{ 0, -1,  2,  0,  1}, -1.0, 0.0, 0.0, 0.0},
    {{ 1,  1,  0, -2,  1}, -1.0, 0.0, 0.0, 0.0},
    {{ 1,  0, -2,  2,  0}, -1.0, 0.0, 0.0, 0.0},
    {{ 2,  0,  0,  2,  0}, 1.0, 0.0, 0.0, 0.0},
    {{ 0,  0,  2,  4,  2}, -1.0, 0.0, 0.0, 0.0},
    {{ 0,  1,  0,  1,  0}, 1.0, 0.0, 0.0, 0.0},
};

// Elementary rotations, column-major:
// R1(a) = [1 0 0; 0 c s; 0 -s c], R2(a) = [c 0 -s; 0 1 0; s 0 c],
// R3(a) = [c s 0; -s c 0; 0 0 1].
void rot1(double a, double* R) {
    const double c = std::cos(a), s = std::sin(a);
    R[0] = 1; R[3] = 0; R[6] = 0;
    R[1] = 0; R[4] = c; R[7] = s;
    R[2] = 0; R[5] = -s; R[8] = c;
}
void rot2(double a, double* R) {
    const double c = std::cos(a), s = std::sin(a);
    R[0] = c; R[3] = 0; R[6] = -s;
    R[1] = 0; R[4] = 1; R[7] = 0;
    R[2] = s; R[5] = 0; R[8] = c;
}
void rot3(double a, double* R) {
    const double c = std::cos(a), s = std::sin(a);
    R[0] = c; R[3] = s; R[6] = 0;
    R[1] = -s; R[4] = c; R[7] = 0;
    R[2] = 0; R[5] = 0; R[8] = 1;
}
// C = A * B * D for 3x3 matrices.
void mul3(const double* A, const double* B, const double* D, double* C) {
    double T[9];
    matrix_product("NN", 3, 3, 3, 1.0, A, B, 0.0, T);
    matrix_product("NN", 3, 3, 3, 1.0, T, D, 0.0, C);
}

// Terrestrial time of a UTC time in Julian centuries since J2000.
double tt_centuries(gnsstime_t tutc) {
    return (gnsstime_diff(gnsstime_utc_to_gps(tutc), j2000()) + 19.0 + 32.184) / 86400.0 / 36525.0;
}

// IAU 1976 precession from J2000 to the mean equator and equinox of date at
// t Julian centuries (terrestrial time).
void precession_matrix(double t, double* P) {
    const double t2 = t * t, t3 = t2 * t;
    const double ze = (2306.2181 * t + 0.30188 * t2 + 0.017998 * t3) * ARC_SECOND;
    const double th = (2004.3109 * t - 0.42665 * t2 - 0.041833 * t3) * ARC_SECOND;
    const double z = (2306.2181 * t + 1.09468 * t2 + 0.018203 * t3) * ARC_SECOND;
    double R1[9], R2[9], R3[9];
    rot3(-z, R1);
    rot2(th, R2);
    rot3(-ze, R3);
    mul3(R1, R2, R3, P);
}

// The last result of eci2ecef.
struct Eci2EcefCache {
    std::mutex lock;
    bool valid = false;
    gnsstime_t time = {0, 0.0};
    double U[9] = {0};
    double gmst = 0.0;
};
Eci2EcefCache& eci2ecef_cache() {
    static Eci2EcefCache cache;
    return cache;
}

}  // namespace

namespace {

void ecef_to_geodetic_uncached(const double* r, double* pos) {
    const double r2 = r[0] * r[0] + r[1] * r[1];
    double z = r[2], v = WGS84_A;
    if (std::fabs(r[2]) >= 1e-4) {
        for (double zk = 0.0; std::fabs(z - zk) >= 1e-4;) {
            zk = z;
            const double sinp = z / std::sqrt(r2 + z * z);
            v = WGS84_A / std::sqrt(1.0 - WGS84_E2 * sinp * sinp);
            z = r[2] + v * WGS84_E2 * sinp;
        }
    }
    pos[0] = r2 > 1e-12 ? std::atan(z / std::sqrt(r2)) : (r[2] > 0.0 ? PI / 2.0 : -PI / 2.0);
    pos[1] = r2 > 1e-12 ? std::atan2(r[1], r[0]) : 0.0;
    pos[2] = std::sqrt(r2 + z * z) - v;
}

// The last two conversions per thread: the relative filter converts its
// rover and its base position by turns, each several times an epoch. The
// key is compared bit for bit.
struct geodetic_cache_t {
    double r[2][3];
    double pos[2][3];
    bool valid[2] = {false, false};
    int next = 0;
};

}  // namespace

void ecef_to_geodetic(const double* r, double* pos) {
    if (r == pos) {  // in place: converted as given, not cached
        ecef_to_geodetic_uncached(r, pos);
        return;
    }
    thread_local geodetic_cache_t c;
    for (int k = 0; k < 2; k++) {
        if (c.valid[k] && std::memcmp(c.r[k], r, sizeof c.r[k]) == 0) {
            pos[0] = c.pos[k][0];
            pos[1] = c.pos[k][1];
            pos[2] = c.pos[k][2];
            return;
        }
    }
    const int k = c.next;
    std::memcpy(c.r[k], r, sizeof c.r[k]);
    ecef_to_geodetic_uncached(c.r[k], c.pos[k]);
    c.valid[k] = true;
    c.next = 1 - k;
    pos[0] = c.pos[k][0];
    pos[1] = c.pos[k][1];
    pos[2] = c.pos[k][2];
}

void geodetic_to_ecef(const double* pos, double* r) {
    const double sinp = std::sin(pos[0]), cosp = std::cos(pos[0]);
    const double sinl = std::sin(pos[1]), cosl = std::cos(pos[1]);
    const double v = WGS84_A / std::sqrt(1.0 - WGS84_E2 * sinp * sinp);
    r[0] = (v + pos[2]) * cosp * cosl;
    r[1] = (v + pos[2]) * cosp * sinl;
    r[2] = (v * (1.0 - WGS84_E2) + pos[2]) * sinp;
}

namespace {

// The rotation of the last geodetic position asked for, per thread. The
// filters ask for the frame of one receiver position once per satellite;
// the sines and cosines are taken once per position. The key is compared
// bit for bit (-0 and +0 have sines of different sign; NaN never matches).
struct enu_frame_cache_t {
    double lat = 0.0, lon = 0.0;
    bool valid = false;
    double E[9];
};

const double* cached_enu_matrix(const double* pos) {
    thread_local enu_frame_cache_t c;
    if (!c.valid || !same_bits(c.lat, pos[0]) || !same_bits(c.lon, pos[1])) {
        const double sinp = std::sin(pos[0]), cosp = std::cos(pos[0]);
        const double sinl = std::sin(pos[1]), cosl = std::cos(pos[1]);
        double* E = c.E;
        E[0] = -sinl;        E[3] = cosl;         E[6] = 0.0;   // east
        E[1] = -sinp * cosl; E[4] = -sinp * sinl; E[7] = cosp;  // north
        E[2] = cosp * cosl;  E[5] = cosp * sinl;  E[8] = sinp;  // up
        c.lat = pos[0];
        c.lon = pos[1];
        c.valid = true;
    }
    return c.E;
}

// e = E r, each element summed from zero in column order and stored before
// the next is formed, as matrix_product does ("NN", alpha 1, beta 0): the
// same results to the bit, e aliasing r included.
void enu_apply(const double* E, const double* r, double* e) {
    for (int i = 0; i < 3; i++) {
        double sum = 0.0;
        for (int l = 0; l < 3; l++) sum += E[i + l * 3] * r[l];
        e[i] = sum;
    }
}

// C = op(A) op(B) for 3 x 3 matrices A and B and 3 x k C (k 1 or 3), op
// the transpose where TA or TB says so: each element the sum of its three
// products from zero upward, the elements formed and stored column by
// column, as matrix_product forms them at these sizes (alpha 1, beta 0).
// The same results to the bit, without the general product's dispatch and
// tiling for a frame turned once per receiver position.
template <bool TA, bool TB>
void product3(const double* A, const double* B, int k, double* C) {
    for (int j = 0; j < k; j++)
        for (int i = 0; i < 3; i++) {
            double sum = 0.0;
            for (int l = 0; l < 3; l++)
                sum += (TA ? A[3 * i + l] : A[i + 3 * l]) * (TB ? B[3 * l + j] : B[l + 3 * j]);
            C[i + 3 * j] = sum;
        }
}

}  // namespace

void enu_matrix(const double* pos, double* E) {
    const double* c = cached_enu_matrix(pos);
    for (int i = 0; i < 9; i++) E[i] = c[i];
}

void ecef_to_enu_vec(const double* pos, const double* r, double* e) {
    enu_apply(cached_enu_matrix(pos), r, e);
}

void enu_to_ecef_vec(const double* pos, const double* e, double* r) {
    product3<true, false>(cached_enu_matrix(pos), e, 1, r);
}

void cov_ecef_to_enu(const double* pos, const double* P, double* Q) {
    const double* E = cached_enu_matrix(pos);
    double EP[9];
    product3<false, false>(E, P, 3, EP);
    product3<false, true>(EP, E, 3, Q);
}

void cov_enu_to_ecef(const double* pos, const double* Q, double* P) {
    const double* E = cached_enu_matrix(pos);
    double EQ[9];
    product3<true, false>(E, Q, 3, EQ);
    product3<false, false>(EQ, E, 3, P);
}

void subtract_hen_delta(double* rr, const double* delta) {
    double pos[3], dr[3];
    const double enu[3] = {delta[1], delta[2], delta[0]};
    ecef_to_geodetic(rr, pos);
    enu_to_ecef_vec(pos, enu, dr);
    for (int i = 0; i < 3; i++) rr[i] -= dr[i];
}

double azimuth_elevation(const double* pos, const double* e, double* azel) {
    double az = 0.0, el = PI / 2.0;
    if (pos[2] > -WGS84_A) {
        double enu[3];
        ecef_to_enu_vec(pos, e, enu);
        // The azimuth only where it is asked for: the elevation does not
        // depend on it.
        if (azel) {
            // The horizontal norm squared summed as vector_dot sums it.
            const double h2 = (0.0 + enu[1] * enu[1]) + enu[0] * enu[0];
            az = h2 < 1e-12 ? 0.0 : std::atan2(enu[0], enu[1]);
            if (az < 0.0) az += TWO_PI;
            if (az >= TWO_PI) az = 0.0;  // a tiny negative angle rounds up to 2 pi
        }
        // A unit vector may exceed 1 in its up component by a rounding error.
        const double up = enu[2] > 1.0 ? 1.0 : (enu[2] < -1.0 ? -1.0 : enu[2]);
        el = std::asin(up);
    }
    if (azel) {
        azel[0] = az;
        azel[1] = el;
    }
    return el;
}

void compute_dops(int ns, const double* azel, double elmin, double* dop) {
    constexpr int MAX_SATELLITES = MAX_SAT;
    // The directions taken, and the result of the last call per thread: the
    // single point's check and its solution record ask for the same
    // satellites one after the other.
    struct Last {
        int n;
        double azel[2 * MAX_SATELLITES];
        double dop[4];
        bool valid;
    };
    thread_local Last last{};
    double used[2 * MAX_SATELLITES];
    int n = 0;
    for (int i = 0; i < ns && i < MAX_SATELLITES; i++) {
        const double el = azel[1 + 2 * i];
        if (el < elmin || el <= 0.0) continue;
        used[2 * n] = azel[2 * i];
        used[2 * n + 1] = el;
        n++;
    }
    if (last.valid && last.n == n && std::memcmp(last.azel, used, sizeof(double) * 2 * n) == 0) {
        for (int i = 0; i < 4; i++) dop[i] = last.dop[i];
        return;
    }
    double G[4 * MAX_SATELLITES];
    for (int i = 0; i < n; i++) {
        const double az = used[2 * i], el = used[2 * i + 1];
        const double cosel = std::cos(el), sinel = std::sin(el);
        G[4 * i] = cosel * std::sin(az);
        G[1 + 4 * i] = cosel * std::cos(az);
        G[2 + 4 * i] = sinel;
        G[3 + 4 * i] = 1.0;
    }
    for (int i = 0; i < 4; i++) dop[i] = 0.0;
    double Q[16];
    if (n >= 4) {
        matrix_product("NT", 4, 4, n, 1.0, G, G, 0.0, Q);
        if (matrix_inverse(Q, 4) == 0) {
            auto root = [](double x) { return x >= 0.0 ? std::sqrt(x) : 0.0; };
            dop[0] = root(Q[0] + Q[5] + Q[10] + Q[15]);
            dop[1] = root(Q[0] + Q[5] + Q[10]);
            dop[2] = root(Q[0] + Q[5]);
            dop[3] = root(Q[10]);
        }
    }
    last.n = n;
    std::memcpy(last.azel, used, sizeof(double) * 2 * n);
    for (int i = 0; i < 4; i++) last.dop[i] = dop[i];
    last.valid = true;
}

void deg_to_dms(double deg, double* dms, int ndec) {
    const double unit = std::pow(0.1, ndec);
    const double a = std::fabs(deg);
    double d = std::floor(a);
    double m = std::floor((a - d) * 60.0);
    double s = std::floor(((a - d) * 60.0 - m) * 60.0 / unit + 0.5) * unit;
    if (s >= 60.0) {
        s = 0.0;
        m += 1.0;
        if (m >= 60.0) {
            m = 0.0;
            d += 1.0;
        }
    }
    dms[0] = d;
    dms[1] = m;
    dms[2] = s;
    if (deg < 0.0) {
        for (int i = 0; i < 3; i++) {
            if (dms[i] != 0.0) {
                dms[i] = -dms[i];
                break;
            }
        }
    }
}

double dms_to_deg(const double* dms) {
    const double sign = (dms[0] < 0.0 || dms[1] < 0.0 || dms[2] < 0.0) ? -1.0 : 1.0;
    return sign * (std::fabs(dms[0]) + std::fabs(dms[1]) / 60.0 + std::fabs(dms[2]) / 3600.0);
}

void astro_arguments(double t, double* f) {
    // IERS Conventions 1996: c0 in degrees, then arc seconds per power of a century.
    static const double C[5][5] = {
        {134.96340251, 1717915923.2178, 31.8792, 0.051635, -0.0002447},   // l
        {357.52910918, 129596581.0481, -0.5532, 0.000136, -0.00001149},   // l'
        {93.27209062, 1739527262.8478, -12.7512, -0.001037, 0.00000417},  // F
        {297.85019547, 1602961601.209, -6.3706, 0.006593, -0.00003169},   // D
        {125.04455501, -6962890.2665, 7.4722, 0.007702, -0.00005939},     // Omega
    };
    const double tt[4] = {t, t * t, t * t * t, t * t * t * t};
    for (int i = 0; i < 5; i++) {
        double a = C[i][0] * 3600.0;
        for (int j = 0; j < 4; j++) a += C[i][j + 1] * tt[j];
        f[i] = std::fmod(a * ARC_SECOND, TWO_PI);
    }
}

void nutation_angles(double t, const double* f, double* dpsi, double* deps) {
    double sum_psi = 0.0, sum_eps = 0.0;
    for (const NutationTerm& term : NUTATION_1980) {
        double arg = 0.0;
        for (int j = 0; j < 5; j++) arg += term.mult[j] * f[j];
        sum_psi += (term.a + term.b * t) * std::sin(arg);
        sum_eps += (term.c + term.d * t) * std::cos(arg);
    }
    *dpsi = sum_psi * 1e-4 * ARC_SECOND;
    *deps = sum_eps * 1e-4 * ARC_SECOND;
}

double greenwich_sidereal(gnsstime_t tutc, double dut1) {
    const gnsstime_t tut = gnsstime_add(tutc, dut1);
    gnsstime_t tut0;
    const double ut = gnsstime_day_start(tut, &tut0);
    const double t = gnsstime_diff(tut0, j2000()) / 86400.0 / 36525.0;
    const double t2 = t * t, t3 = t2 * t;
    const double gmst = 24110.54841 + 8640184.812866 * t + 0.093104 * t2 - 6.2e-6 * t3 +
                        1.002737909350795 * ut;
    return std::fmod(gmst, 86400.0) * PI / 43200.0;
}

void eci2ecef(gnsstime_t tutc, const double* erp, double* U, double* gmst) {
    Eci2EcefCache& cache = eci2ecef_cache();
    std::lock_guard<std::mutex> guard(cache.lock);
    if (cache.valid && std::fabs(gnsstime_diff(tutc, cache.time)) < 0.01) {
        matrix_copy(U, cache.U, 3, 3);
        if (gmst) *gmst = cache.gmst;
        return;
    }
    trace_log_time(4, tutc, "eci2ecef\n");
    const double xp = erp ? erp[0] : 0.0, yp = erp ? erp[1] : 0.0, dut1 = erp ? erp[2] : 0.0;

    const double t = tt_centuries(tutc);
    const double t2 = t * t, t3 = t2 * t;
    double f[5];
    astro_arguments(t, f);

    double R1[9], R2[9], R3[9], P[9], N[9], W[9], NP[9], G[9], Uo[9];
    precession_matrix(t, P);
    const double eps = (84381.448 - 46.8150 * t - 0.00059 * t2 + 0.001813 * t3) * ARC_SECOND;

    // Nutation (IAU 1980).
    double dpsi, deps;
    nutation_angles(t, f, &dpsi, &deps);
    rot1(-eps - deps, R1);
    rot3(-dpsi, R2);
    rot1(eps, R3);
    mul3(R1, R2, R3, N);

    // Apparent sidereal time and polar motion.
    const double gmst_ = greenwich_sidereal(tutc, dut1);
    double gast = gmst_ + dpsi * std::cos(eps);
    gast += (0.00264 * std::sin(f[4]) + 0.000063 * std::sin(2.0 * f[4])) * ARC_SECOND;
    rot2(-xp, R1);
    rot1(-yp, R2);
    matrix_product("NN", 3, 3, 3, 1.0, R1, R2, 0.0, W);

    rot3(gast, G);
    matrix_product("NN", 3, 3, 3, 1.0, N, P, 0.0, NP);
    mul3(W, G, NP, Uo);

    matrix_copy(cache.U, Uo, 3, 3);
    cache.gmst = gmst_;
    cache.time = tutc;
    cache.valid = true;
    matrix_copy(U, Uo, 3, 3);
    if (gmst) *gmst = gmst_;

    trace_log(5, "gmst=%.12f gast=%.12f\n", gmst_, gast);
    trace_log(5, "P=\n");
    trace_matrix(5, P, 3, 3, 15, 12);
    trace_log(5, "N=\n");
    trace_matrix(5, N, 3, 3, 15, 12);
    trace_log(5, "W=\n");
    trace_matrix(5, W, 3, 3, 15, 12);
    trace_log(5, "U=\n");
    trace_matrix(5, Uo, 3, 3, 15, 12);
}

void sunmoonpos_eci(gnsstime_t tut, double* rsun, double* rmoon) {
    trace_log_time(4, tut, "sunmoonpos_eci\n");
    const double t = gnsstime_diff(tut, j2000()) / 86400.0 / 36525.0;
    const double eps = (23.439291 - 0.0130042 * t) * D2R;
    const double sine = std::sin(eps), cose = std::cos(eps);

    if (rsun) {
        const double Ms = (357.5277233 + 35999.05034 * t) * D2R;
        const double ls = (280.460 + 36000.770 * t + 1.914666471 * std::sin(Ms) +
                           0.019994643 * std::sin(2.0 * Ms)) * D2R;
        const double rs = AU * (1.000140612 - 0.016708617 * std::cos(Ms) -
                                0.000139589 * std::cos(2.0 * Ms));
        const double sinl = std::sin(ls), cosl = std::cos(ls);
        rsun[0] = rs * cosl;
        rsun[1] = rs * cose * sinl;
        rsun[2] = rs * sine * sinl;
        trace_log(5, "rsun =%.3f %.3f %.3f\n", rsun[0], rsun[1], rsun[2]);
    }
    if (rmoon) {
        double f[5];
        astro_arguments(t, f);
        const double l = f[0], lp = f[1], F = f[2], D = f[3];
        const double lm = (218.32 + 481267.883 * t + 6.29 * std::sin(l) - 1.27 * std::sin(l - 2.0 * D) +
                           0.66 * std::sin(2.0 * D) + 0.21 * std::sin(2.0 * l) - 0.19 * std::sin(lp) -
                           0.11 * std::sin(2.0 * F)) * D2R;
        const double pm = (5.13 * std::sin(F) + 0.28 * std::sin(F + l) - 0.28 * std::sin(F - l) -
                           0.17 * std::sin(F - 2.0 * D)) * D2R;
        const double rm = WGS84_A / std::sin((0.9508 + 0.0518 * std::cos(l) +
                                              0.0095 * std::cos(l - 2.0 * D) +
                                              0.0078 * std::cos(2.0 * D) +
                                              0.0028 * std::cos(2.0 * l)) * D2R);
        const double sinl = std::sin(lm), cosl = std::cos(lm);
        const double sinp = std::sin(pm), cosp = std::cos(pm);
        rmoon[0] = rm * cosp * cosl;
        rmoon[1] = rm * (cose * cosp * sinl - sine * sinp);
        rmoon[2] = rm * (sine * cosp * sinl + cose * sinp);
        trace_log(5, "rmoon=%.3f %.3f %.3f\n", rmoon[0], rmoon[1], rmoon[2]);
    }
}

// The sun and moon series give longitudes on the ecliptic and equinox of
// date, while U of eci2ecef starts from the J2000 frame. The positions are
// therefore taken back to J2000 (transposed precession) before U is applied;
// otherwise the precession since J2000 (0.014 degree a year) would be
// applied twice.
void sunmoonpos(gnsstime_t tutc, const double* erp, double* rsun, double* rmoon, double* gmst) {
    trace_log_time(4, tutc, "sunmoonpos\n");
    const double dut1 = erp ? erp[2] : 0.0;
    double rs[3], rm[3], U[9], P[9], UP[9], gmst_;
    sunmoonpos_eci(gnsstime_add(tutc, dut1), rsun ? rs : nullptr, rmoon ? rm : nullptr);
    eci2ecef(tutc, erp, U, &gmst_);
    precession_matrix(tt_centuries(tutc), P);
    matrix_product("NT", 3, 3, 3, 1.0, U, P, 0.0, UP);
    if (rsun) matrix_product("NN", 3, 1, 3, 1.0, UP, rs, 0.0, rsun);
    if (rmoon) matrix_product("NN", 3, 1, 3, 1.0, UP, rm, 0.0, rmoon);
    if (gmst) *gmst = gmst_;
}
