// Epoch times that disagree with their measurements.
//
// The engine places every satellite at the record time minus the
// pseudorange over the speed of light: that is its transmission time as
// long as the record's tag and its measurements tell the same receiver
// clock. Some converters write epoch lines a millisecond off (xx.999,
// xx.001) while the measurements still belong to the whole second, or move
// the tag when a clock-steered receiver steps its clock by a millisecond;
// the satellites are then placed a millisecond off, by up to 0.8 m along
// the line of sight, differently for every satellite, and no double
// difference removes it. A receiver that truly samples off the whole second
// (its codes and phases taken at that instant) is consistent and left alone,
// and so is a receiver clock re-expressed by a constant (tag, codes and
// phases moved together).
//
// Let eps be the amount by which a record's tag lies after the time its
// measurements belong to. A satellite placed eps late is off in range by
// h eps, h = u . v (its range rate from the satellite's motion, u the line
// of sight, v the satellite velocity). Between two epochs of one receiver
// the carrier phases change by the geometric range change plus a receiver
// clock change common to all satellites (and a displacement of a moving
// receiver), so the phase change minus the range change modelled at the
// tags,
//
//   r_i = lambda dL_i - drho_i + c ddts_i = c dJ - u_i . dx - h_i d(eps),
//
// gives the change of eps from one epoch to the next to microseconds, at any
// logging interval the broadcast orbits carry (no Doppler needed; the
// iono-free phase where there are two frequencies, and the slow drift the
// orbits' range-rate errors leave taken from the neighbouring links).
// Within a chain of epochs linked that way eps is known up to one
// constant, and the chain falls into pieces of constant eps. The code
// double differences against the other receiver decide which piece is the
// consistent one: their residuals carry -h_i (eps_rover - eps_base), about
// a millisecond of noise per epoch but no orbit, clock or atmosphere bias.
// The records of the other pieces get back the time their measurements
// belong to. A chain that cannot be decided keeps the tags of its longest
// piece, and its epochs that moved or left the sampling grid are kept out
// of ambiguity resolution. A receiver standing still whose epoch fits
// neither neighbour while the neighbours fit each other (measurements of
// different instants in one record) has that epoch kept out of ambiguity
// resolution, and a base epoch of that kind is left out (the rover takes
// the base epoch before).
#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "common/gnsstime.h"
#include "common/observations.h"
#include "common/satellites.h"
#include "common/trace.h"
#include "geo/atmosphere.h"
#include "geo/constants.h"
#include "geo/coordinates.h"
#include "math/lanes.h"
#include "nav/ephemeris.h"
#include "nav/navdata.h"
#include "pos/postpos_internal.h"

namespace {

constexpr int MIN_LINK_SATS = 6;     // satellites for a phase link (5 unknowns)
constexpr int MIN_CODE_SATS = 6;     // satellites for a code estimate (5 unknowns)
constexpr double MAX_GAP = 65.0;     // s, longest interval linked by the phases
constexpr double ELEV_MASK = 10.0 * D2R;
// s, a tag this close to its grid is on it: a satellite placed 5 us off
// moves by 4 mm at most.
constexpr double GRID_TOL = 5e-6;
constexpr double MIN_SHIFT = 2e-5;    // s, smallest change of eps acted on
constexpr double SIGNIFICANCE = 8.0;  // sigmas of a link for a verdict
constexpr double MATCH_SIGMAS = 4.0;  // sigmas within which a change equals the tag anomaly
constexpr double MAX_SHIFT = 0.05;    // s, larger changes say more of a broken link than of a tag
constexpr double PHASE_FLOOR = 0.005; // m, least scatter of the phase residuals
constexpr double PHASE_OUTLIER = 0.10;// m, phase residual of a slip
constexpr double CODE_OUTLIER = 30.0; // m, code residual of a blunder
constexpr double DECIDE_SIGMAS = 3.0;     // a piece's eps within this of the codes' value is plausible
constexpr double CONSENSUS_TOL = 0.05;  // m, phase residual of a satellite agreeing with a pair
constexpr double STILL_RMS = 0.02;    // m, scatter of a receiver's links that stands still
constexpr double STILL_RMS_RATE = 0.002;  // m per s of interval added to it
constexpr double INDEPENDENT_SPAN = 60.0;  // s, span over which code multipath repeats
constexpr size_t BACKGROUND_LINKS = 3;  // links on each side for the drift of a link
constexpr double DRIFT_FLOOR = 1e-6;    // s per s of interval, least uncertainty of a link

struct satgeo_t {
    int sat;
    int slot;       // phase slot, -1 none
    double L;       // cycles
    double lam;     // m
    bool slip;
    double rs[6];   // satellite position and velocity at the tag-based transmission time
    double dts;     // s
    double L2 = 0.0;  // cycles, phase of slot 1 (iono-free link), 0 none
    double lam2 = 0.0;
    double P;       // m, code of the first slot with one
    int sys;
    // Code residual against the epoch's code position and clock, line of
    // sight and range rate there (code_solution).
    bool coded = false;
    double v = 0.0, u[3] = {0, 0, 0}, h = 0.0;
};

struct epoch_t {
    int first, count;  // records of the epoch in the set
    gnsstime_t tag;    // time of the first record as read
    std::vector<satgeo_t> sats;
    double rr[3] = {0, 0, 0};  // code position, zero when none
    bool have_pos = false;
};

// Rows of the small fits as pairs of lanes where M is even: every element
// is rounded as its scalar operation would be (math/lanes.h).
template <int M>
inline void row_sub(double* row, double f, const double* piv) {
    if constexpr (M % 2 == 0) {
        const lanes::pair_t ff = lanes::splat(f);
        for (int k = 0; k < M; k += 2) lanes::store2(row + k, lanes::load2(row + k) - ff * lanes::load2(piv + k));
    } else {
        for (int k = 0; k < M; k++) row[k] -= f * piv[k];
    }
}

template <int M>
inline void row_div(double* row, double d) {
    if constexpr (M % 2 == 0) {
        const lanes::pair_t dd = lanes::splat(d);
        for (int k = 0; k < M; k += 2) lanes::store2(row + k, lanes::load2(row + k) / dd);
    } else {
        for (int k = 0; k < M; k++) row[k] /= d;
    }
}

// Small dense least squares: y = A x (A n x M row-major), M <= 8. Returns
// false when singular; x, the inverse normal matrix into Q (may be null).
// The normal matrix is summed over the rows in order, then inverted by
// Gauss-Jordan.
template <int M>
bool lsq_fixed(const double* A, const double* y, int n, double* x, double* Q) {
    static_assert(M >= 1 && M <= 8, "small fits only");
    double N[M * M] = {0}, b[M] = {0};
    if constexpr (M % 2 == 0) {
        for (int i = 0; i < n; i++) {
            const double* a = A + i * M;
            const lanes::pair_t yy = lanes::splat(y[i]);
            for (int k = 0; k < M; k += 2) lanes::store2(b + k, lanes::load2(b + k) + lanes::load2(a + k) * yy);
            for (int j = 0; j < M; j++) {
                const lanes::pair_t aj = lanes::splat(a[j]);
                for (int k = 0; k < M; k += 2)
                    lanes::store2(N + j * M + k, lanes::load2(N + j * M + k) + aj * lanes::load2(a + k));
            }
        }
    } else {
        // The upper triangle, mirrored: the two triangles are the same
        // products summed in the same order.
        for (int i = 0; i < n; i++) {
            const double* a = A + i * M;
            for (int j = 0; j < M; j++) {
                b[j] += a[j] * y[i];
                for (int k = j; k < M; k++) N[j * M + k] += a[j] * a[k];
            }
        }
        for (int j = 1; j < M; j++)
            for (int k = 0; k < j; k++) N[j * M + k] = N[k * M + j];
    }
    double inv[M * M] = {0};
    for (int j = 0; j < M; j++) inv[j * M + j] = 1.0;
    for (int c = 0; c < M; c++) {
        int p = c;
        for (int r = c + 1; r < M; r++)
            if (std::fabs(N[r * M + c]) > std::fabs(N[p * M + c])) p = r;
        if (std::fabs(N[p * M + c]) < 1e-12) return false;
        if (p != c)
            for (int k = 0; k < M; k++) {
                std::swap(N[p * M + k], N[c * M + k]);
                std::swap(inv[p * M + k], inv[c * M + k]);
            }
        const double d = N[c * M + c];
        row_div<M>(N + c * M, d);
        row_div<M>(inv + c * M, d);
        for (int r = 0; r < M; r++) {
            if (r == c) continue;
            const double f = N[r * M + c];
            if (f == 0.0) continue;
            row_sub<M>(N + r * M, f, N + c * M);
            row_sub<M>(inv + r * M, f, inv + c * M);
        }
    }
    for (int j = 0; j < M; j++) {
        x[j] = 0.0;
        for (int k = 0; k < M; k++) x[j] += inv[j * M + k] * b[k];
    }
    if (Q) std::copy(inv, inv + M * M, Q);
    return true;
}

// The fits of the check: 2 (clock, eps), 4 (code position and clock) or 5
// unknowns.
bool lsq(const double* A, const double* y, int n, int m, double* x, double* Q) {
    switch (m) {
        case 2: return lsq_fixed<2>(A, y, n, x, Q);
        case 4: return lsq_fixed<4>(A, y, n, x, Q);
        case 5: return lsq_fixed<5>(A, y, n, x, Q);
        default: return false;
    }
}

// Lines of sight below the elevation mask, seen from one geodetic position:
// the decision azimuth_elevation(pos, e, nullptr) < ELEV_MASK makes, with
// the local vertical taken once per position and the arc sine only where
// the up component lies within 1e-8 of the mask's sine (further away the
// arc sine, good to an ulp, cannot tell otherwise).
const double SIN_ELEV_MASK = std::sin(ELEV_MASK);

class horizon_t {
public:
    horizon_t() : framed_(false) {}  // no mask
    explicit horizon_t(const double* pos) : framed_(pos[2] > -WGS84_A) {
        if (!framed_) return;  // azimuth_elevation's zenith there: never below
        double E[9];
        enu_matrix(pos, E);
        up_[0] = E[2];
        up_[1] = E[5];
        up_[2] = E[8];
    }
    bool below(const double* e) const {
        if (!framed_) return false;
        double up = 0.0;
        for (int l = 0; l < 3; l++) up += up_[l] * e[l];
        if (up < SIN_ELEV_MASK - 1e-8) return true;
        if (up > SIN_ELEV_MASK + 1e-8) return false;
        const double u = up > 1.0 ? 1.0 : (up < -1.0 ? -1.0 : up);
        return std::asin(u) < ELEV_MASK;
    }

private:
    bool framed_;
    double up_[3] = {0, 0, 0};
};

// Satellite states at the tags and the phase of each record of the epoch.
void collect(const obsset_t* obs, const navdata_t* nav, epoch_t* ep) {
    ep->sats.clear();
    // The satellites of the system with the most codes (one receiver clock,
    // and a dozen satellites tell the tag as well as forty).
    const satobs_t* all = obs->data + ep->first;
    int count[8] = {0}, best = -1;
    auto slot_of = [](int sys) {
        int k = 0;
        while (sys > 1 && k < 7) {
            sys >>= 1;
            k++;
        }
        return k;
    };
    thread_local std::vector<unsigned char> slot;  // system slot of each record
    slot.resize(static_cast<size_t>(std::max(ep->count, 0)));
    for (int i = 0; i < ep->count; i++) {
        const int k = slot_of(sat_to_system(all[i].sat, nullptr));
        slot[i] = static_cast<unsigned char>(k);
        if (all[i].P[0] != 0.0 || all[i].P[1] != 0.0) count[k]++;
    }
    for (int k = 0; k < 8; k++)
        if (best < 0 || count[k] > count[best]) best = k;
    // The records taken lie side by side where the system's satellites are
    // in one block (records sorted by satellite) or every one is taken:
    // passed in place then, copied otherwise.
    auto taken = [&](int i) { return count[best] <= MIN_LINK_SATS || slot[i] == best; };
    int first = -1, n = 0;
    bool side_by_side = true;
    for (int i = 0; i < ep->count && n < SATPOSS_MAX_OBS; i++) {
        if (!taken(i)) continue;
        if (first < 0) first = i;
        side_by_side = side_by_side && i == first + n;
        n++;
    }
    thread_local std::vector<satobs_t> pick;
    const satobs_t* o = first >= 0 ? all + first : all;
    if (!side_by_side) {
        pick.clear();
        for (int i = 0; i < ep->count && static_cast<int>(pick.size()) < SATPOSS_MAX_OBS; i++)
            if (taken(i)) pick.push_back(all[i]);
        o = pick.data();
        n = static_cast<int>(pick.size());
    }
    if (n <= 0) return;
    ep->sats.reserve(static_cast<size_t>(n));
    thread_local std::vector<double> rs, dts, var;
    thread_local std::vector<int> svh;
    rs.resize(static_cast<size_t>(n) * 6);
    dts.resize(static_cast<size_t>(n) * 2);
    var.resize(n);
    svh.resize(n);
    satposs(o[0].time, o, n, nav, EPHOPT_BROADCAST, rs.data(), dts.data(), var.data(), svh.data());
    for (int i = 0; i < n; i++) {
        if (svh[i] != 0 || (rs[i * 6] == 0.0 && rs[i * 6 + 1] == 0.0 && rs[i * 6 + 2] == 0.0)) continue;
        satgeo_t g{};
        g.sat = o[i].sat;
        g.sys = sat_to_system(o[i].sat, nullptr);
        g.slot = -1;
        for (int f = 0; f < OBS_NUM_FREQ; f++) {
            if (o[i].P[f] != 0.0 && g.P == 0.0) g.P = o[i].P[f];
            if (g.slot < 0 && o[i].L[f] != 0.0) {
                const double lam = sat_wavelength(o[i].sat, f, nav);
                if (lam <= 0.0) continue;
                g.slot = f;
                g.L = o[i].L[f];
                g.lam = lam;
                g.slip = (o[i].lli[f] & LLI_SLIP) != 0;
            }
        }
        if (g.slot == 0 && o[i].L[1] != 0.0 && !(o[i].lli[1] & LLI_SLIP)) {
            const double lam2 = sat_wavelength(o[i].sat, 1, nav);
            if (lam2 > 0.0 && std::fabs(lam2 - g.lam) > 1e-4) {
                g.L2 = o[i].L[1];
                g.lam2 = lam2;
            }
        }
        if (g.P == 0.0) continue;
        std::copy(&rs[i * 6], &rs[i * 6] + 6, g.rs);
        g.dts = dts[i * 2];
        ep->sats.push_back(g);
    }
}

// System of most satellites in the epoch (one receiver clock for the codes).
int main_system(const epoch_t& ep) {
    int count[SYS_ALL + 1] = {0};
    for (const satgeo_t& g : ep.sats) count[g.sys & SYS_ALL]++;
    int best = 0, nbest = 0;
    for (const satgeo_t& g : ep.sats) {
        const int c = count[g.sys & SYS_ALL];
        if (c > nbest) {
            nbest = c;
            best = g.sys;
        }
    }
    return best;
}

// Code position and clock of the epoch; every satellite used gets its
// residual, line of sight and range rate.
void code_solution(epoch_t* ep, const epoch_t* prev) {
    const int sys = main_system(*ep);
    double x[4] = {0, 0, 0, 0};
    // From the epoch before when it has a position: a few iterations do.
    const bool warm = prev && prev->have_pos;
    if (warm) std::copy(prev->rr, prev->rr + 3, x);
    const int iters = warm ? 3 : 8;
    // At most SATPOSS_MAX_OBS satellites an epoch (collect).
    double A[SATPOSS_MAX_OBS * 4], y[SATPOSS_MAX_OBS];
    satgeo_t* used[SATPOSS_MAX_OBS];
    for (int iter = 0; iter < iters; iter++) {
        int n = 0;
        double pos[3];
        ecef_to_geodetic(x, pos);
        // The atmosphere is left unmodelled: it cancels in the double
        // differences these residuals serve, and the position only needs
        // to give the lines of sight.
        const bool near_surface = warm || iter > 2;
        const horizon_t horizon = near_surface ? horizon_t(pos) : horizon_t();
        for (satgeo_t& g : ep->sats) {
            g.coded = false;
            if (g.sys != sys) continue;
            double e[3];
            const double r = geo_range(g.rs, x, e);
            if (r <= 0.0) continue;
            if (near_surface && horizon.below(e)) continue;
            const double v = g.P - (r + x[3] - CLIGHT * g.dts);
            if (iter == iters - 1 && std::fabs(v) > CODE_OUTLIER) continue;
            double* a = A + n * 4;
            for (int k = 0; k < 3; k++) a[k] = -e[k];
            a[3] = 1.0;
            y[n] = v;
            g.v = v;
            std::copy(e, e + 3, g.u);
            g.h = e[0] * g.rs[3] + e[1] * g.rs[4] + e[2] * g.rs[5];
            used[n++] = &g;
        }
        if (n < 4) return;
        double dx[4];
        if (!lsq_fixed<4>(A, y, n, dx, nullptr)) return;
        for (int k = 0; k < 4; k++) x[k] += dx[k];
        if (iter == iters - 1) {
            for (int i = 0; i < n; i++) {
                double r = y[i];
                for (int k = 0; k < 4; k++) r -= A[i * 4 + k] * dx[k];
                used[i]->v = r;
                used[i]->coded = true;
            }
        }
    }
    const double rad = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
    if (rad < 6.0e6 || rad > 7.0e6) {
        for (satgeo_t& g : ep->sats) g.coded = false;
        return;
    }
    std::copy(x, x + 3, ep->rr);
    ep->have_pos = true;
}

// Estimate of eps_a - eps_b from the code double differences of two epochs
// of the two receivers at about the same time (the orbit, clock and
// atmosphere errors cancel; what is left is multipath, about a millisecond
// per epoch, without bias). False when too few satellites.
bool code_dd_eps(const epoch_t& a, const epoch_t& b, double* est, double* var) {
    double A[SATPOSS_MAX_OBS * 5], y[SATPOSS_MAX_OBS];
    int n = 0;
    for (const satgeo_t& ga : a.sats) {
        if (!ga.coded) continue;
        for (const satgeo_t& gb : b.sats) {
            if (gb.sat != ga.sat) continue;
            if (!gb.coded) break;
            y[n] = ga.v - gb.v;
            double* row = A + n * 5;
            for (int k = 0; k < 3; k++) row[k] = -ga.u[k];
            row[3] = 1.0;
            row[4] = -0.5 * (ga.h + gb.h);
            n++;
            break;
        }
    }
    if (n < MIN_CODE_SATS) return false;
    double x[5], Q[25];
    if (!lsq_fixed<5>(A, y, n, x, Q)) return false;
    double ss = 0.0;
    for (int i = 0; i < n; i++) {
        double r = y[i];
        for (int k = 0; k < 5; k++) r -= A[i * 5 + k] * x[k];
        ss += r * r;
    }
    const double s2 = std::max(ss / std::max(n - 5, 1), 0.09);
    *est = x[4];
    *var = Q[4 * 5 + 4] * s2;
    return *var > 0.0;
}

struct link_t {
    bool measured = false;
    double delta = 0.0;  // s, change of eps from the earlier epoch to the later
    double sigma = 0.0;
    int nsat = 0;
    double rms = 0.0;  // m, scatter of the phase residuals
    std::vector<int> left_out;  // satellites that did not fit
    bool inconsistent = false;  // enough satellites, but no fit
    bool still = false;         // fits a receiver standing still
};

// Robust fit of a link's phase residuals y against the rows of A (five
// columns: displacement, clock, eps); `still` leaves the displacement out.
// The worst phase beyond the outlier limit goes, one at a time (a cycle slip
// without its flag); a change of eps that one satellite alone makes (a
// satellite whose record is not of the epoch's instant) is no tag's.
link_t fit_link(const double* A5, const double* y5, const int* ids, int n5, bool still) {
    link_t v;
    const int m = still ? 2 : 5;
    // The working rows (at most SATPOSS_MAX_OBS, collect), m columns each.
    double A[SATPOSS_MAX_OBS * 5], y[SATPOSS_MAX_OBS];
    int sats[SATPOSS_MAX_OBS];
    int ny = n5;
    std::copy(y5, y5 + n5, y);
    std::copy(ids, ids + n5, sats);
    if (still) {
        for (int i = 0; i < n5; i++) {
            A[i * 2] = A5[i * 5 + 3];
            A[i * 2 + 1] = A5[i * 5 + 4];
        }
    } else {
        std::copy(A5, A5 + n5 * 5, A);
    }
    // Still: as many satellites as a moving receiver needs (a displacement
    // seen by a few satellites can pass for a clock and an eps), and no more
    // than a third of them left out.
    const int need = still ? std::max(MIN_LINK_SATS, ny - ny / 3) : MIN_LINK_SATS;
    if (still && ny > need) {
        // Largest set of satellites that agree on one clock and eps (every
        // pair tried): satellites whose records belong to another instant
        // than the rest are left out, however many.
        const int n = ny;
        int set[2][SATPOSS_MAX_OBS];
        int* best = set[0];
        int* in = set[1];
        int nbest = 0;
        double best_ss = 0.0;
        for (int i = 0; i < n; i++)
            for (int j = i + 1; j < n; j++) {
                const double dh = A[i * 2 + 1] - A[j * 2 + 1];
                if (std::fabs(dh) < 50.0) continue;
                const double e = (y[i] - y[j]) / dh, c = y[i] - A[i * 2 + 1] * e;
                int nin = 0;
                double ss = 0.0;
                for (int k = 0; k < n; k++) {
                    const double r = y[k] - c - A[k * 2 + 1] * e;
                    if (std::fabs(r) <= CONSENSUS_TOL) {
                        in[nin++] = k;
                        ss += r * r;
                    }
                }
                if (nin > nbest || (nin == nbest && ss < best_ss)) {
                    std::swap(best, in);
                    nbest = nin;
                    best_ss = ss;
                }
            }
        if (nbest >= need && nbest < n) {
            // The rows kept move down in place (best is increasing).
            int s1[SATPOSS_MAX_OBS];
            for (int t = 0; t < nbest; t++) {
                const int k = best[t];
                s1[t] = sats[k];
                y[t] = y[k];
                A[t * 2] = A[k * 2];
                A[t * 2 + 1] = A[k * 2 + 1];
            }
            for (int k = 0; k < n; k++)
                if (std::find(s1, s1 + nbest, sats[k]) == s1 + nbest) v.left_out.push_back(sats[k]);
            std::copy(s1, s1 + nbest, sats);
            ny = nbest;
        }
    }
    double x[5], Q[25], rms = 0.0;
    auto residuals = [&](const double* AA, const double* yy, int n, const double* xx, double* ss, int* worst,
                         double* big) {
        *ss = 0.0;
        *big = 0.0;
        *worst = -1;
        for (int i = 0; i < n; i++) {
            double r = yy[i];
            for (int k = 0; k < m; k++) r -= AA[i * m + k] * xx[k];
            *ss += r * r;
            if (std::fabs(r) > *big) {
                *big = std::fabs(r);
                *worst = i;
            }
        }
    };
    for (;;) {
        const int n = ny;
        if (n < need) return v;
        if (!lsq(A, y, n, m, x, Q)) return v;
        int worst;
        double big, ss;
        residuals(A, y, n, x, &ss, &worst, &big);
        rms = n > m ? std::sqrt(ss / (n - m)) : 0.0;
        if (big <= PHASE_OUTLIER) break;
        if (n <= need) {
            // No satellite left to spare: the phases of the two epochs do
            // not describe one geometry.
            v.inconsistent = true;
            return v;
        }
        v.left_out.push_back(sats[worst]);
        std::copy(sats + worst + 1, sats + n, sats + worst);
        std::copy(y + worst + 1, y + n, y + worst);
        std::copy(A + (worst + 1) * m, A + n * m, A + worst * m);
        ny--;
    }
    const int n = ny;
    v.delta = x[m - 1];
    v.sigma = std::max(rms, PHASE_FLOOR) * std::sqrt(std::max(Q[(m - 1) * m + m - 1], 0.0));
    if (std::fabs(v.delta) > std::max(SIGNIFICANCE * v.sigma, MIN_SHIFT) && n > need) {
        double A1[SATPOSS_MAX_OBS * 5], y1[SATPOSS_MAX_OBS];
        for (int i = 0; i < n; i++) {
            int n1 = 0;
            for (int j = 0; j < n; j++) {
                if (j == i) continue;
                y1[n1] = y[j];
                std::copy(A + j * m, A + (j + 1) * m, A1 + n1 * m);
                n1++;
            }
            double x1[5], Q1[25];
            if (!lsq(A1, y1, n1, m, x1, Q1)) continue;
            double pred = y[i];
            for (int k = 0; k < m; k++) pred -= A[i * m + k] * x1[k];
            if (std::fabs(x1[m - 1]) < 0.1 * std::fabs(v.delta) && std::fabs(pred) > PHASE_OUTLIER) {
                int w;
                double big1, ss1;
                residuals(A1, y1, n1, x1, &ss1, &w, &big1);
                v.delta = x1[m - 1];
                v.left_out.push_back(sats[i]);
                const double rms1 = n - 1 > m ? std::sqrt(ss1 / (n - 1 - m)) : 0.0;
                v.sigma = std::max(rms1, PHASE_FLOOR) * std::sqrt(std::max(Q1[(m - 1) * m + m - 1], 0.0));
                rms = rms1;
                break;
            }
        }
    }
    if (std::fabs(v.delta) > MAX_SHIFT) return link_t{};
    v.measured = true;
    v.nsat = n;
    v.rms = rms;
    return v;
}

// Change of eps between two epochs of one receiver from their phases.
link_t compare(const epoch_t& e0, const epoch_t& e1) {
    link_t v;
    if (!e1.have_pos) return v;
    const double gap = gnsstime_diff(e1.tag, e0.tag);
    if (gap == 0.0 || std::fabs(gap) > MAX_GAP) return v;
    double pos[3];
    ecef_to_geodetic(e1.rr, pos);
    const horizon_t horizon(pos);
    // At most SATPOSS_MAX_OBS satellites an epoch (collect).
    double A[SATPOSS_MAX_OBS * 5], y[SATPOSS_MAX_OBS];
    int ids[SATPOSS_MAX_OBS];
    int n = 0;
    for (const satgeo_t& g1 : e1.sats) {
        if (g1.slot < 0 || g1.slip) continue;
        for (const satgeo_t& g0 : e0.sats) {
            if (g0.sat != g1.sat || g0.slot != g1.slot) continue;
            double u0[3], u1[3];
            const double r0 = geo_range(g0.rs, e1.rr, u0), r1 = geo_range(g1.rs, e1.rr, u1);
            if (r0 <= 0.0 || r1 <= 0.0) break;
            if (horizon.below(u1)) break;
            // Iono-free where both epochs have the second slot: the
            // ionosphere changes with elevation, as the range rate does.
            double dphi = g1.lam * (g1.L - g0.L);
            if (g1.lam2 > 0.0 && g0.lam2 > 0.0) {
                const double f1 = 1.0 / g1.lam, f2 = 1.0 / g1.lam2;
                const double c1 = f1 * f1 / (f1 * f1 - f2 * f2), c2 = -f2 * f2 / (f1 * f1 - f2 * f2);
                dphi = c1 * dphi + c2 * g1.lam2 * (g1.L2 - g0.L2);
            }
            y[n] = dphi - (r1 - r0) + CLIGHT * (g1.dts - g0.dts);
            double* row = A + n * 5;
            for (int k = 0; k < 3; k++) row[k] = -u1[k];
            row[3] = 1.0;
            row[4] = -(u1[0] * g1.rs[3] + u1[1] * g1.rs[4] + u1[2] * g1.rs[5]);
            ids[n++] = g1.sat;
            break;
        }
    }
    // A receiver standing still first ([clock, eps]: four more degrees of
    // freedom to find a bad phase with), a moving one with its displacement.
    link_t still = fit_link(A, y, ids, n, true);
    // The orbits' range-rate errors and the atmosphere add scatter with the
    // interval.
    if (still.measured && still.rms <= STILL_RMS + STILL_RMS_RATE * std::fabs(gap)) {
        still.still = true;
        return still;
    }
    // A moving receiver's fit needs a satellite beyond the unknowns to show
    // a bad one.
    if (n <= MIN_LINK_SATS) {
        link_t none;
        none.inconsistent = still.inconsistent || still.measured;
        return none;
    }
    return fit_link(A, y, ids, n, false);
}

// Order of the unverified list: by receiver, then time.
bool earlier(const epochmark_t& a, const epochmark_t& b) {
    if (a.rcv != b.rcv) return a.rcv < b.rcv;
    return gnsstime_diff(a.time, b.time) < -1e-9;
}

// Offset of a tag interval from whole multiples of the nominal interval.
double anomaly(double dtau, double nominal) {
    if (nominal <= 0.0) return 0.0;
    return dtau - std::floor(dtau / nominal + 0.5) * nominal;
}

// A chain of linked epochs [first, last] and its pieces of constant eps.
struct piece_t {
    double offset;  // s, eps of the piece relative to the chain's first epoch
    int epochs;
};

}  // namespace

namespace {

// One receiver's epochs, their eps relative to the first epoch of their
// chain, and the decision per chain.
struct rcvtimes_t {
    std::vector<epoch_t> eps;
    std::vector<double> offset;  // s
    std::vector<int> chain;
    std::vector<double> grid;    // s, tag offset from the grid of the first epoch
    std::vector<double> ref;     // s, offset of the consistent piece of each epoch's chain
    std::vector<uint8_t> decided;
    std::vector<uint8_t> off_grid;  // the epoch's chain starts off the grid of the one before
    std::vector<uint8_t> glitch;    // a satellite's record of the epoch fits neither neighbour
};

void link_receiver(obsset_t* obs, const navdata_t* nav, int rcv, rcvtimes_t* rt) {
    std::vector<epoch_t>& eps = rt->eps;
    int cursor = 0, n;
    while ((n = next_epoch_fwd(obs, &cursor, rcv)) > 0) {
        epoch_t e;
        e.first = cursor;
        e.count = n;
        e.tag = obs->data[cursor].time;
        eps.push_back(std::move(e));
        cursor += n;
    }
    const size_t ne = eps.size();
    rt->offset.assign(ne, 0.0);
    rt->chain.assign(ne, 0);
    rt->grid.assign(ne, 0.0);
    rt->ref.assign(ne, 0.0);
    rt->decided.assign(ne, 1);
    rt->off_grid.assign(ne, 0);
    rt->glitch.assign(ne, 0);
    if (ne == 0) return;
    double nominal = 0.0;
    if (ne > 1) {
        std::vector<double> dt;
        for (size_t k = 1; k < ne; k++) dt.push_back(gnsstime_diff(eps[k].tag, eps[k - 1].tag));
        std::nth_element(dt.begin(), dt.begin() + dt.size() / 2, dt.end());
        nominal = std::round(dt[dt.size() / 2] * 1000.0) / 1000.0;
    }
    std::vector<link_t> links(ne);
    collect(obs, nav, &eps[0]);
    code_solution(&eps[0], nullptr);
    for (size_t k = 1; k < ne; k++) {
        collect(obs, nav, &eps[k]);
        code_solution(&eps[k], &eps[k - 1]);
        links[k] = compare(eps[k - 1], eps[k]);
    }
    // A receiver standing still whose record of an epoch fits neither
    // neighbour while the neighbours fit each other: some of its
    // measurements belong to another instant than the rest (or are broken).
    // The epoch stays out of ambiguity resolution.
    // The broadcast orbits' range-rate errors leave a slow drift of a few
    // microseconds per second of interval in every link: the links around
    // each one (median) measure it.
    std::vector<double> bg(ne, 0.0);
    for (size_t k = 1; k < ne; k++) {
        std::vector<double> near;
        for (size_t j = k > BACKGROUND_LINKS ? k - BACKGROUND_LINKS : 1; j <= k + BACKGROUND_LINKS && j < ne; j++)
            if (j != k && links[j].measured) near.push_back(links[j].delta);
        if (near.size() >= 2) {
            std::nth_element(near.begin(), near.begin() + near.size() / 2, near.end());
            bg[k] = near[near.size() / 2];
        }
    }
    auto moved = [&](size_t k, double sigmas) {
        const link_t& l = links[k];
        return l.measured && std::fabs(l.delta - bg[k]) > std::max(sigmas * l.sigma, 0.5 * MIN_SHIFT);
    };
    for (size_t k = 1; k + 1 < ne; k++) {
        if (k >= 2 && !links[k - 1].still) continue;
        if (k + 2 < ne && !links[k + 2].still) continue;
        // A satellite left out of both links of the epoch and of no other.
        auto out = [&](size_t j, int sat) {
            return j >= 1 && j < ne &&
                   std::find(links[j].left_out.begin(), links[j].left_out.end(), sat) != links[j].left_out.end();
        };
        bool shared_out = false;
        for (int sat : links[k].left_out) shared_out |= out(k + 1, sat) && !out(k - 1, sat) && !out(k + 2, sat);
        const bool spike = moved(k, MATCH_SIGMAS) && moved(k + 1, MATCH_SIGMAS) &&
                           (links[k].delta - bg[k]) * (links[k + 1].delta - bg[k + 1]) < 0.0;
        const bool bad0 = links[k].inconsistent || moved(k, MATCH_SIGMAS);
        const bool bad1 = links[k + 1].inconsistent || moved(k + 1, MATCH_SIGMAS);
        const bool odd = (bad0 && bad1 && (links[k].inconsistent || links[k + 1].inconsistent)) || shared_out || spike;
        if (!odd) continue;
        // Every satellite moved with the epoch's tag, by its anomaly off the
        // grid and back: one tag off its measurements, which the chain puts
        // right, not measurements of different instants.
        auto tag_explains = [&](size_t j) {
            const double anom = anomaly(gnsstime_diff(eps[j].tag, eps[j - 1].tag), nominal);
            return anom != 0.0 && links[j].left_out.empty() &&
                   std::fabs(links[j].delta - bg[j] - anom) <= std::max(MATCH_SIGMAS * links[j].sigma, MIN_SHIFT);
        };
        if (spike && !shared_out && tag_explains(k) && tag_explains(k + 1)) continue;
        link_t skip = compare(eps[k - 1], eps[k + 1]);
        if (!skip.still || !skip.left_out.empty()) continue;
        skip.sigma = std::hypot(skip.sigma, DRIFT_FLOOR * std::fabs(gnsstime_diff(eps[k + 1].tag, eps[k - 1].tag)));
        if (std::fabs(skip.delta - bg[k] - bg[k + 1]) > std::max(SIGNIFICANCE * skip.sigma, MIN_SHIFT)) continue;
        rt->glitch[k] = 1;
    }
    size_t chain_start = 0;
    for (size_t k = 1; k < ne; k++) {
        const double dtau = gnsstime_diff(eps[k].tag, eps[k - 1].tag);
        const double anom = anomaly(dtau, nominal);
        rt->grid[k] = rt->grid[k - 1] + anom;
        link_t v = links[k];
        // The links into and out of an odd epoch are replaced by the link
        // around it, which showed no change.
        if (rt->glitch[k] || (k >= 2 && rt->glitch[k - 1])) {
            v = link_t{};
            v.measured = true;
            v.delta = bg[k];
            v.sigma = 1.0;
        }
        const double background = bg[k];
        if (v.measured) {
            v.delta -= background;
            v.sigma = std::hypot(v.sigma, DRIFT_FLOOR * std::fabs(dtau));
        }
        char tstr[40] = "";
        if (trace_enabled(2)) gnsstime_text(eps[k].tag, tstr, 4);
        trace_log(4, "verify_epoch_times: rcv=%d %s anomaly=%.6f measured=%d delta=%.6f sig=%.6f ns=%d bg=%.6f out=%d\n",
                  rcv, tstr, anom, v.measured, v.delta, v.sigma, v.nsat, background,
                  v.left_out.empty() ? 0 : v.left_out[0]);
        if (!v.measured) {
            rt->chain[k] = rt->chain[k - 1] + 1;
            chain_start = k;
            continue;
        }
        rt->chain[k] = rt->chain[k - 1];
        rt->offset[k] = rt->offset[k - 1];
        if (std::fabs(v.delta) > std::max(SIGNIFICANCE * v.sigma, MIN_SHIFT)) {
            // eps changed: by the tag's own anomaly when that explains it,
            // back to a value it had in this chain: that value exactly.
            const double tol = std::max(MATCH_SIGMAS * v.sigma, MIN_SHIFT);
            double d = std::fabs(v.delta - anom) <= tol ? anom : std::round(v.delta * 1e6) / 1e6;
            if (std::fabs(d - anom) > 1e-12 || anom == 0.0) {
                double nearest = 0.0, miss = tol;
                bool found = false;
                for (size_t j = chain_start; j < k; j++) {
                    const double m = std::fabs(rt->offset[k - 1] + v.delta - rt->offset[j]);
                    if (m <= miss && rt->offset[j] != rt->offset[k - 1]) {
                        miss = m;
                        nearest = rt->offset[j];
                        found = true;
                    }
                }
                if (found) d = nearest - rt->offset[k - 1];
            }
            rt->offset[k] += d;
            trace_log(2, "epoch time %s (rcv=%d): tag moved %.6f s against its measurements\n", tstr, rcv, v.delta);
        }
    }
}

// Epoch of `other` at the time of epoch `e` (within half a second), or -1;
// `from` is a cursor that only moves forward.
int partner(const rcvtimes_t& other, const epoch_t& e, size_t* from) {
    const auto& eps = other.eps;
    while (*from < eps.size() && gnsstime_diff(eps[*from].tag, e.tag) < -0.5) (*from)++;
    if (*from < eps.size() && std::fabs(gnsstime_diff(eps[*from].tag, e.tag)) <= 0.5) return static_cast<int>(*from);
    return -1;
}

// Decides every chain of `rt`: the piece whose eps agrees with the other
// receiver's (taken at its decided or provisional consistent piece) in the
// code double differences; the longest piece where the codes cannot tell.
void decide_chains(int rcv, rcvtimes_t* rt, const rcvtimes_t& other) {
    const size_t ne = rt->eps.size();
    size_t cur = 0;
    long last_decided = -1;  // last epoch of the last decided chain (its grid is the reference)
    for (size_t a = 0; a < ne;) {
        size_t b = a;
        while (b + 1 < ne && rt->chain[b + 1] == rt->chain[a]) b++;
        std::vector<piece_t> pieces;
        for (size_t k = a; k <= b; k++) {
            bool found = false;
            for (piece_t& p : pieces)
                if (std::fabs(p.offset - rt->offset[k]) < 1e-9) {
                    p.epochs++;
                    found = true;
                }
            if (!found) pieces.push_back({rt->offset[k], 1});
        }
        int longest = 0;
        for (size_t p = 1; p < pieces.size(); p++)
            if (pieces[p].epochs > pieces[longest].epochs) longest = static_cast<int>(p);
        // A chain that starts off the grid of the one before, with no link
        // between them: its tags may have moved by that jump J (the
        // consistent piece then lies J below the first one).
        bool off_grid = false;
        if (last_decided >= 0) {
            const size_t l = static_cast<size_t>(last_decided);
            const double prev = rt->grid[l] - (rt->offset[l] - rt->ref[l]);
            const double J = rt->grid[a] - rt->offset[a] - prev;
            off_grid = std::fabs(J) > GRID_TOL;
            if (off_grid) pieces.push_back({rt->offset[a] - J, 0});
        }
        // Without a verdict of the codes an off-grid chain keeps the eps of
        // the chain before (a tag artefact lasts), a chain on the grid its
        // longest piece.
        int ref = off_grid ? static_cast<int>(pieces.size()) - 1 : longest;
        bool decided = pieces.size() == 1;
        if (!decided) {
            // eps of this chain's first epoch (E) against the other receiver.
            double sw = 0.0, swe = 0.0, nsw = 0.0;
            for (size_t k = a; k <= b; k++) {
                const int j = partner(other, rt->eps[k], &cur);
                if (j < 0) continue;
                double est, var;
                if (!code_dd_eps(rt->eps[k], other.eps[j], &est, &var)) continue;
                const double eps_other = other.offset[j] - other.ref[j];
                sw += 1.0 / var;
                swe += (est + eps_other - rt->offset[k]) / var;
                nsw += 1.0;
            }
            if (sw > 0.0) {
                // Multipath repeats for a minute or so: epochs closer than
                // that are not independent.
                const double span = gnsstime_diff(rt->eps[b].tag, rt->eps[a].tag);
                const double indep = std::max(1.0, span / INDEPENDENT_SPAN);
                const double E = swe / sw, sE = std::sqrt(1.0 / sw) * std::sqrt(std::max(1.0, nsw / indep));
                int best = -1, plausible = 0;
                for (size_t p = 0; p < pieces.size(); p++) {
                    const double miss = std::fabs(E + pieces[p].offset);
                    if (miss <= DECIDE_SIGMAS * sE + MIN_SHIFT) {
                        plausible++;
                        if (best < 0 || pieces[p].epochs > pieces[best].epochs) best = static_cast<int>(p);
                    }
                }
                const bool continuity_plausible =
                    off_grid && std::fabs(E + pieces.back().offset) <= DECIDE_SIGMAS * sE + MIN_SHIFT;
                if (best >= 0 && !(plausible > 1 && continuity_plausible)) ref = best;
                // Several pieces the codes allow, one of them the
                // continuation of the chain before: that one, as decided.
                decided = plausible == 1 || (plausible > 1 && continuity_plausible);
                trace_log(3, "verify_epoch_times: rcv=%d chain of %d epochs in %d pieces: codes put its first epoch "
                             "%.6f+-%.6f s late, consistent piece at %.6f s%s\n",
                          rcv, static_cast<int>(b - a + 1), static_cast<int>(pieces.size()), E, sE,
                          pieces[ref].offset, decided ? "" : " (undecided)");
            }
        }
        for (size_t k = a; k <= b; k++) {
            rt->ref[k] = pieces[ref].offset;
            rt->decided[k] = decided;
            rt->off_grid[k] = off_grid;
        }
        if (decided) last_decided = static_cast<long>(b);
        a = b + 1;
    }
}

}  // namespace

int verify_epoch_times(obsset_t* obs, const navdata_t* nav) {
    ppstate.unverified.clear();
    rcvtimes_t rt[2];
    for (int r = 0; r < 2; r++) link_receiver(obs, nav, r + 1, &rt[r]);
    // The base's chains first against the rover taken at its longest pieces,
    // then the rover's against the decided base, then the base once more.
    for (int r = 0; r < 2; r++) {
        const size_t ne = rt[r].eps.size();
        for (size_t a = 0; a < ne;) {
            size_t b = a;
            std::vector<piece_t> pieces;
            while (b + 1 < ne && rt[r].chain[b + 1] == rt[r].chain[a]) b++;
            std::map<double, int> count;
            for (size_t k = a; k <= b; k++) count[rt[r].offset[k]]++;
            double best = rt[r].offset[a];
            int nbest = 0;
            for (const auto& [o, c] : count)
                if (c > nbest) {
                    nbest = c;
                    best = o;
                }
            for (size_t k = a; k <= b; k++) rt[r].ref[k] = best;
            a = b + 1;
        }
    }
    decide_chains(2, &rt[1], rt[0]);
    decide_chains(1, &rt[0], rt[1]);
    decide_chains(2, &rt[1], rt[0]);

    int moved = 0, dropped = 0;
    std::vector<uint8_t> drop(static_cast<size_t>(std::max(obs->n, 0)), 0);
    for (int r = 0; r < 2; r++) {
        const int rcv = r + 1;
        const rcvtimes_t& t = rt[r];
        for (size_t k = 0; k < t.eps.size(); k++) {
            const double shift = t.offset[k] - t.ref[k];
            char tstr[40] = "";
            if (trace_enabled(2)) gnsstime_text(t.eps[k].tag, tstr, 4);
            if (shift != 0.0) {
                trace_log(2, "epoch time %s (rcv=%d): tag read %+.6f s from the time its measurements belong to\n",
                          tstr, rcv, shift);
                for (int i = t.eps[k].first; i < t.eps[k].first + t.eps[k].count; i++)
                    obs->data[i].time = gnsstime_add(obs->data[i].time, -shift);
                moved++;
            }
            // Undecided: moved on the longest piece's word alone, or left
            // where its chain starts off the grid of the one before.
            if (t.glitch[k] && rcv == OBS_RCV_BASE) {
                // The rover epoch takes the base epoch before instead.
                trace_log(2, "epoch time %s (rcv=%d): a satellite's record fits neither neighbouring epoch: base "
                             "epoch left out\n",
                          tstr, rcv);
                for (int i = t.eps[k].first; i < t.eps[k].first + t.eps[k].count; i++) drop[i] = 1;
                dropped++;
            } else if (t.glitch[k]) {
                trace_log(2, "epoch time %s (rcv=%d): a satellite's record fits neither neighbouring epoch: kept "
                             "out of ambiguity resolution\n",
                          tstr, rcv);
                ppstate.unverified.push_back({static_cast<uint8_t>(rcv), gnsstime_add(t.eps[k].tag, -shift)});
            } else if (!t.decided[k] && (shift != 0.0 || t.off_grid[k])) {
                trace_log(2, "epoch time %s (rcv=%d): tag off its grid and not verifiable: kept out of ambiguity "
                             "resolution\n",
                          tstr, rcv);
                ppstate.unverified.push_back({static_cast<uint8_t>(rcv), gnsstime_add(t.eps[k].tag, -shift)});
            }
        }
    }
    std::sort(ppstate.unverified.begin(), ppstate.unverified.end(), earlier);
    if (dropped > 0) {
        int n = 0;
        for (int i = 0; i < obs->n; i++)
            if (!drop[i]) obs->data[n++] = obs->data[i];
        obs->n = n;
    }
    if (moved > 0 || dropped > 0) {
        const int ne = sortobs(obs);
        if (ne < 0) return -1;
        ppstate.nepoch = ne;
    }
    return moved;
}

bool epoch_unverified(const satobs_t* obs, int n) {
    const auto& list = ppstate.unverified;
    if (list.empty()) return false;
    for (int i = 0; i < n; i++) {
        if (i > 0 && obs[i].rcv == obs[i - 1].rcv) continue;
        const epochmark_t e{obs[i].rcv, obs[i].time};
        const auto at = std::lower_bound(list.begin(), list.end(), e, earlier);
        if (at != list.end() && at->rcv == e.rcv && std::fabs(gnsstime_diff(at->time, e.time)) < 1e-9) return true;
    }
    return false;
}

// The check's own elevation-mask decision, for its tests: whether
// azimuth_elevation puts a line of sight below the check's mask.
bool epoch_times_below_mask(const double* pos, const double* e) { return horizon_t(pos).below(e); }
