// The time a record's measurements belong to.
//
// The engine places every satellite at the record time minus the
// pseudorange over the speed of light: that is its transmission time as
// long as the record's tag and its codes tell the same receiver clock. Let
// eps be the amount by which a tag lies after the time its measurements
// belong to; a satellite placed eps late is off in range by h eps, h its
// range rate (up to some 800 m/s: 0.8 m at 1 ms), differently for every
// satellite, and no double difference removes it.
//
// Receivers write their tags in three ways. Tag and measurements agree:
// a receiver that samples off the whole second, or whose clock is
// re-expressed by a constant (tag, codes and phases moved together), or
// steered some milliseconds off (a low-cost receiver's tags a steady 10 ms
// before the second). The tag alone moved: converters of clock-steered
// receivers write the tag a millisecond or two off the whole second when
// the receiver steps its clock (xx.001, xx.999, xx.998), while the
// measurements still belong to the receiver's whole second. And gaps in a
// log, which change nothing of either.
//
// The receiver samples at one instant on the sampling grid (whole seconds,
// or the interval below a second), the one its first tag gives: the grid
// itself, or off it where the receiver samples off the second or its clock
// is steered or re-expressed off it, which moves the converter's steps with
// every other tag. So each receiver's epochs fall into pieces of constant
// offset from that instant, and every piece has at most three candidates:
// its tag as written (eps 0), the receiver's instant (eps = its offset from
// it: for the piece after a converter's step, its neighbour's instant, which
// the phase link between them tells) and the grid itself (eps = its offset
// from the grid); no tag is moved by more than MAX_MOVE. What decides, in
// this order:
//  - at the boundary between two pieces, the carrier-phase change of the
//    receiver minus the modelled range change (a clock change common to all
//    satellites, a displacement of a moving receiver, and -h d(eps)) chooses
//    between d(eps) = 0 (the measurements moved with the tag) and d(eps) =
//    the tag's jump (they did not), or says it cannot tell; the pieces so
//    linked form a chain whose eps is known up to one constant, and where
//    only one constant puts every piece on one of its candidates the chain
//    is decided;
//  - the code double differences against the other receiver of the job over
//    the whole chain: they carry -h (eps_rover - eps_base), free of orbit,
//    clock and atmosphere errors;
//  - the receiver's own codes against the broadcast orbits, where they are
//    decisive beyond the orbits' own errors;
//  - and where nothing decides, the likelier candidate: a tag one or two
//    whole milliseconds off the grid belongs to it (a converter's artefact
//    of a clock step), else one so far off the receiver's instant belongs
//    to that, any other offset is the receiver's own sampling; the base's
//    chains take it first, and the rover's chains still open are judged
//    once more against the base's so decided before they take theirs.
// A receiver standing still also shows, in the phase links between epochs
// of one offset, an epoch whose measurements all lie at the receiver's
// instant (or the grid) while its tag and its neighbours do not (one epoch
// away and back, or the log's first or last), and single records measured
// at another instant than the rest of their epoch (a record the receiver
// took before or after the others). The records of an epoch whose eps is
// not 0 get the time their measurements belong to; a single record of
// another instant is brought to its epoch's along its pseudorange rate,
// since the filter keeps one receiver clock per epoch. Nothing is held out
// of anything and no record is left out: the filter weighs and rejects what
// remains doubtful.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "common/gnsstime.h"
#include "common/observations.h"
#include "common/satellites.h"
#include "common/trace.h"
#include "geo/atmosphere.h"
#include "geo/constants.h"
#include "geo/coordinates.h"
#include "nav/ephemeris.h"
#include "nav/navdata.h"
#include "pos/postpos_internal.h"

namespace {

// s: the most a tag is ever moved by (a converter writes the receiver's
// clock steps of a millisecond, two or three of them in a long log).
constexpr double MAX_MOVE = 0.005 + 1e-7;
// Without evidence, a tag one or two whole milliseconds off the grid (else
// off the receiver's instant) belongs to it: the converter's artefact of a
// clock step. Other offsets are a receiver's own sampling and stay.
constexpr int PRIOR_STEPS = 2;
// s: offsets from the grid this close are one; tags are written to 0.1 us.
constexpr double SAME_OFFSET = 2e-6;
constexpr double MAX_GAP = 65.0;  // s, longest interval a phase link spans
constexpr double ELEV_MASK = 10.0 * D2R;
constexpr int MIN_CODE_SATS = 6;     // satellites of a code double-difference epoch (5 unknowns)
constexpr double CODE_OUTLIER = 30.0;  // m, code residual of a blunder
// m: largest phase-link residual taken for noise (an unflagged slip is
// larger), and the scatter of a link that fits: phase noise and multipath
// of two epochs, the iono-free combination tripling them, plus the
// broadcast orbits' range-rate errors over the interval.
constexpr double PHASE_OUTLIER = 0.10;
constexpr double LINK_FIT = 0.014;
constexpr double LINK_FIT_RATE = 0.002;  // m per s of interval
// Share of a receiver's links whose satellites all agree: a receiver that
// stands still.
constexpr double STILL_SHARE = 0.9;
// A hypothesis of a link is rejected when its scatter exceeds the fit
// limit this many times.
constexpr double LINK_REJECT = 4.0;
// Code double differences: a verdict needs the likelihood of one candidate
// this many times that of the other (ln 1000, doubled), and the estimate
// within CONSISTENT sigmas of the candidate chosen.
constexpr double DECISIVE = 13.8;
constexpr double CONSISTENT = 4.0;
constexpr double INDEPENDENT_SPAN = 60.0;  // s, span over which code multipath repeats
// s: what the code double differences of a piece can say at best: code
// multipath that follows the range rates over the piece (some 6 cm at
// 400 m/s) does not average out.
constexpr double DD_FLOOR = 1.5e-4;
// m: the broadcast orbits' and clocks' error in range, constant over a
// piece: the floor of what a receiver's own codes can say of its eps.
constexpr double ORBIT_ERROR = 1.0;

// ---------------------------------------------------------------- geometry

struct satgeo_t {
    int rec;         // record in the set
    int sat;
    int sys;
    int slot;        // phase slot, -1 none
    double L;        // cycles
    double lam;      // m
    bool slip;
    double L2, lam2;  // phase of slot 1 (iono-free link), 0 none
    double P;        // m, code of the first slot with one
    double rs[6];    // satellite position and velocity at the tag-based transmission time
    double dts;      // s
    // Code residual against the epoch's code position and clock, line of
    // sight and range rate there (code_solution).
    bool coded;
    double v, u[3], h;
};

struct epoch_t {
    int first, count;  // records of the epoch in the set
    gnsstime_t tag;    // time of the first record as read
    double offset = 0.0;  // s, tag minus the nearest of the receiver's sampling instants
    double grid = 0.0;    // s, tag minus the nearest point of the sampling grid
    bool collected = false, solved = false;
    std::vector<satgeo_t> sats;
    double rr[3] = {0, 0, 0};  // code position
    bool have_pos = false;
};

// Small dense least squares y = A x (A n x m row-major, m <= 5): false when
// singular; x, and the inverse normal matrix into Q when given.
bool lsq_small(const double* A, const double* y, int n, int m, double* x, double* Q) {
    double N[25] = {0}, b[5] = {0}, inv[25] = {0};
    for (int i = 0; i < n; i++)
        for (int j = 0; j < m; j++) {
            b[j] += A[i * m + j] * y[i];
            for (int k = 0; k < m; k++) N[j * m + k] += A[i * m + j] * A[i * m + k];
        }
    for (int j = 0; j < m; j++) inv[j * m + j] = 1.0;
    for (int c = 0; c < m; c++) {
        int p = c;
        for (int r = c + 1; r < m; r++)
            if (std::fabs(N[r * m + c]) > std::fabs(N[p * m + c])) p = r;
        if (std::fabs(N[p * m + c]) < 1e-12) return false;
        for (int k = 0; k < m; k++) {
            std::swap(N[p * m + k], N[c * m + k]);
            std::swap(inv[p * m + k], inv[c * m + k]);
        }
        const double d = N[c * m + c];
        for (int k = 0; k < m; k++) {
            N[c * m + k] /= d;
            inv[c * m + k] /= d;
        }
        for (int r = 0; r < m; r++) {
            const double f = N[r * m + c];
            if (r == c || f == 0.0) continue;
            for (int k = 0; k < m; k++) {
                N[r * m + k] -= f * N[c * m + k];
                inv[r * m + k] -= f * inv[c * m + k];
            }
        }
    }
    for (int j = 0; j < m; j++) {
        x[j] = 0.0;
        for (int k = 0; k < m; k++) x[j] += inv[j * m + k] * b[k];
    }
    if (Q) std::copy(inv, inv + m * m, Q);
    return true;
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

// Satellite states at the tag and the phases of each record of the epoch.
void collect(const obsset_t* obs, const navdata_t* nav, epoch_t* ep) {
    if (ep->collected) return;
    ep->collected = true;
    const satobs_t* o = obs->data + ep->first;
    const int n = std::min(ep->count, SATPOSS_MAX_OBS);
    if (n <= 0) return;
    std::vector<double> rs(static_cast<size_t>(n) * 6), dts(static_cast<size_t>(n) * 2), var(n);
    std::vector<int> svh(n);
    satposs(o[0].time, o, n, nav, EPHOPT_BROADCAST, rs.data(), dts.data(), var.data(), svh.data());
    ep->sats.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) {
        if (svh[i] != 0 || (rs[i * 6] == 0.0 && rs[i * 6 + 1] == 0.0 && rs[i * 6 + 2] == 0.0)) continue;
        satgeo_t g{};
        g.rec = ep->first + i;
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
        if (g.slot == 0 && o[i].L[1] != 0.0) {
            const double lam2 = sat_wavelength(o[i].sat, 1, nav);
            if (lam2 > 0.0 && std::fabs(lam2 - g.lam) > 1e-4) {
                g.L2 = o[i].L[1];
                g.lam2 = lam2;
                g.slip = g.slip || (o[i].lli[1] & LLI_SLIP);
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
    int best = 0, nbest = 0;
    for (const satgeo_t& g : ep.sats) {
        const int c = ++count[g.sys & SYS_ALL];
        if (c > nbest) {
            nbest = c;
            best = g.sys;
        }
    }
    return best;
}

// Code position and clock of the epoch (from `near`, a position close by,
// when given); every satellite used gets its residual, line of sight and
// range rate. The atmosphere is left unmodelled: it cancels in the double
// differences these residuals serve, and the position only gives the lines
// of sight.
void code_solution(const obsset_t* obs, const navdata_t* nav, epoch_t* ep, const double* near) {
    if (ep->solved) return;
    ep->solved = true;
    collect(obs, nav, ep);
    const int sys = main_system(*ep);
    double x[4] = {0, 0, 0, 0};
    if (near) std::copy(near, near + 3, x);
    const int iters = near ? 3 : 8;
    std::vector<double> A(ep->sats.size() * 4), y(ep->sats.size());
    std::vector<satgeo_t*> used(ep->sats.size());
    for (int iter = 0; iter < iters; iter++) {
        int n = 0;
        double pos[3];
        ecef_to_geodetic(x, pos);
        const bool near_surface = near || iter > 2;
        const horizon_t horizon = near_surface ? horizon_t(pos) : horizon_t();
        for (satgeo_t& g : ep->sats) {
            g.coded = false;
            if (g.sys != sys) continue;
            double e[3];
            const double r = geo_range(g.rs, x, e);
            if (r <= 0.0 || (near_surface && horizon.below(e))) continue;
            const double v = g.P - (r + x[3] - CLIGHT * g.dts);
            if (iter == iters - 1 && std::fabs(v) > CODE_OUTLIER) continue;
            double* a = &A[n * 4];
            for (int k = 0; k < 3; k++) a[k] = -e[k];
            a[3] = 1.0;
            y[n] = v;
            std::copy(e, e + 3, g.u);
            g.h = e[0] * g.rs[3] + e[1] * g.rs[4] + e[2] * g.rs[5];
            used[n++] = &g;
        }
        double dx[4];
        if (n < 4 || !lsq_small(A.data(), y.data(), n, 4, dx, nullptr)) return;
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
// atmosphere errors cancel; what is left is multipath and noise, without
// bias). False when too few satellites.
bool code_dd_eps(const epoch_t& a, const epoch_t& b, double* est, double* var) {
    std::vector<double> A, y;
    for (const satgeo_t& ga : a.sats) {
        if (!ga.coded) continue;
        for (const satgeo_t& gb : b.sats) {
            if (gb.sat != ga.sat) continue;
            if (!gb.coded) break;
            y.push_back(ga.v - gb.v);
            A.insert(A.end(), {-ga.u[0], -ga.u[1], -ga.u[2], 1.0, -0.5 * (ga.h + gb.h)});
            break;
        }
    }
    const int n = static_cast<int>(y.size());
    double x[5], Q[25];
    if (n < MIN_CODE_SATS || !lsq_small(A.data(), y.data(), n, 5, x, Q)) return false;
    double ss = 0.0;
    for (int i = 0; i < n; i++) {
        double r = y[i];
        for (int k = 0; k < 5; k++) r -= A[i * 5 + k] * x[k];
        ss += r * r;
    }
    const double s2 = std::max(ss / std::max(n - 5, 1), 0.09);
    *est = x[4];
    *var = Q[24] * s2;
    return *var > 0.0;
}

// What a receiver's own code residuals say of its eps: the normal equation
// of eps (n, b: eps = b / n) after its position and clock are taken out.
bool code_eps_normal(const epoch_t& e, double* n, double* b) {
    std::vector<double> A, y, h;
    for (const satgeo_t& g : e.sats) {
        if (!g.coded) continue;
        A.insert(A.end(), {-g.u[0], -g.u[1], -g.u[2], 1.0});
        y.push_back(g.v);
        h.push_back(-g.h);
    }
    const int m = static_cast<int>(y.size());
    double x[4], Q[16];
    if (m < 5 || !lsq_small(A.data(), h.data(), m, 4, x, Q)) return false;
    *n = *b = 0.0;
    for (int i = 0; i < m; i++) {
        // The eps column with what position and clock absorb of it removed.
        double a = h[i];
        for (int k = 0; k < 4; k++) a -= A[i * 4 + k] * x[k];
        *n += a * a;
        *b += a * y[i];
    }
    return *n > 0.0;
}

// ---------------------------------------------------------------- phase links

// Rows of the phase link between two epochs of one receiver: the phase
// change minus the modelled range change (iono-free where both epochs have
// the second frequency), lines of sight and range rates at the later epoch.
struct link_rows_t {
    std::vector<double> y, u, h;  // u: 3 per row
    std::vector<int> rec0, rec;   // the earlier and the later epoch's record of each row
    int n() const { return static_cast<int>(y.size()); }
};

void link_rows(const epoch_t& e0, const epoch_t& e1, link_rows_t* rows) {
    double pos[3];
    ecef_to_geodetic(e1.rr, pos);
    const horizon_t horizon(pos);
    for (const satgeo_t& g1 : e1.sats) {
        if (g1.slot < 0 || g1.slip) continue;
        for (const satgeo_t& g0 : e0.sats) {
            if (g0.sat != g1.sat || g0.slot != g1.slot) continue;
            double u0[3], u1[3];
            const double r0 = geo_range(g0.rs, e1.rr, u0), r1 = geo_range(g1.rs, e1.rr, u1);
            if (r0 <= 0.0 || r1 <= 0.0 || horizon.below(u1)) break;
            double dphi = g1.lam * (g1.L - g0.L);
            if (g1.lam2 > 0.0 && g0.lam2 > 0.0) {
                const double f1 = 1.0 / g1.lam, f2 = 1.0 / g1.lam2;
                const double c1 = f1 * f1 / (f1 * f1 - f2 * f2), c2 = -f2 * f2 / (f1 * f1 - f2 * f2);
                dphi = c1 * dphi + c2 * g1.lam2 * (g1.L2 - g0.L2);
            }
            // The troposphere's change with the elevation (some 4 cm in 5 s for
            // a satellite at 12 degrees): its hydrostatic part, dry air.
            double azel0[2], azel1[2];
            azimuth_elevation(pos, u0, azel0);
            azimuth_elevation(pos, u1, azel1);
            const double trop = tropo_saastamoinen(e1.tag, pos, azel1, 0.0) - tropo_saastamoinen(e0.tag, pos, azel0, 0.0);
            rows->y.push_back(dphi - (r1 - r0) - trop + CLIGHT * (g1.dts - g0.dts));
            rows->u.insert(rows->u.end(), u1, u1 + 3);
            rows->h.push_back(u1[0] * g1.rs[3] + u1[1] * g1.rs[4] + u1[2] * g1.rs[5]);
            rows->rec0.push_back(g0.rec);
            rows->rec.push_back(g1.rec);
            break;
        }
    }
}

// Scatter (m) of the link's rows with d(eps) = d: a clock change (and a
// displacement unless `still`) fitted, the worst row beyond PHASE_OUTLIER
// (a slip without its flag) left out, a quarter of them at most. Negative
// when too few rows remain.
double link_scatter(const link_rows_t& rows, double d, bool still) {
    const int m = still ? 1 : 4;
    std::vector<double> A, y;
    for (int i = 0; i < rows.n(); i++) {
        y.push_back(rows.y[i] + rows.h[i] * d);
        if (!still) A.insert(A.end(), {-rows.u[3 * i], -rows.u[3 * i + 1], -rows.u[3 * i + 2]});
        A.push_back(1.0);
    }
    int n = rows.n();
    const int spare = n / 4;
    for (int removed = 0;; removed++) {
        double x[4];
        if (n < m + 2 || !lsq_small(A.data(), y.data(), n, m, x, nullptr)) return -1.0;
        double ss = 0.0, big = 0.0;
        int worst = -1;
        for (int i = 0; i < n; i++) {
            double r = y[i];
            for (int k = 0; k < m; k++) r -= A[i * m + k] * x[k];
            ss += r * r;
            if (std::fabs(r) > big) {
                big = std::fabs(r);
                worst = i;
            }
        }
        if (big <= PHASE_OUTLIER || removed >= spare) return std::sqrt(ss / (n - m));
        y.erase(y.begin() + worst);
        A.erase(A.begin() + worst * m, A.begin() + (worst + 1) * m);
        n--;
    }
}

// At a boundary where the tag's offset from the grid jumps by `jump`:
// whether the measurements moved with the tag (0: eps unchanged) or not
// (1: eps changed by the jump), the one candidate that fits while the other
// is rejected; -1 when the phases cannot tell. A receiver standing still
// is fitted first (a clock change only), then one that moves (a
// displacement as well).
int judge_boundary(const epoch_t& e0, const epoch_t& e1, double jump, int rcv) {
    const double gap = gnsstime_diff(e1.tag, e0.tag);
    if (!e1.have_pos || gap <= 0.0 || gap > MAX_GAP) return -1;
    link_rows_t rows;
    link_rows(e0, e1, &rows);
    const double fit = LINK_FIT + LINK_FIT_RATE * gap, d[2] = {0.0, jump};
    int verdict = -1;
    double s[2][2] = {{-1, -1}, {-1, -1}};  // [still, moving][candidate]
    for (int still = 1; still >= 0 && verdict < 0; still--) {
        for (int c = 0; c < 2; c++) s[1 - still][c] = link_scatter(rows, d[c], still);
        const double* x = s[1 - still];
        if (x[0] < 0.0 || x[1] < 0.0) continue;
        for (int c = 0; c < 2; c++)
            if (x[c] <= fit && x[1 - c] > LINK_REJECT * fit) verdict = c;
        if (still && x[0] <= fit && x[1] <= fit) break;  // the jump too small to show
    }
    if (trace_enabled(3)) {
        char tstr[40];
        gnsstime_text(e1.tag, tstr, 4);
        trace_log(3, "epoch times: rcv=%d %s tag %+.6f s from the one before, %d phases scatter %.4f/%.4f m still, "
                     "%.4f/%.4f m moving, with the tag/alone (limit %.4f m): %s\n",
                  rcv, tstr, jump, rows.n(), s[0][0], s[0][1], s[1][0], s[1][1], fit,
                  verdict < 0 ? "undecided" : verdict == 0 ? "the measurements moved with the tag"
                                                            : "the tag moved alone");
    }
    return verdict;
}

// Between two epochs of one offset g from the receiver's instant (or the
// grid), a receiver standing still: for each candidate change of eps, 0, -g
// and +g (measurements at one instant, or moved to that instant or back),
// the clock change most satellites agree with and how many do.
struct within_t {
    bool measured = false;
    int n = 0;
    int best = 0;  // candidate of the most satellites (0 on a tie)
    int count[3] = {0, 0, 0};
    double clock[3] = {0, 0, 0};  // m
    double d[3] = {0, 0, 0};      // s, the candidates
    double tol = 0.0;             // m, scatter of a satellite that agrees
    double gap = 0.0;             // s
    bool calm = false;            // every satellite but one agrees
    std::vector<int> rec0, rec1;  // records of each satellite at the two epochs
    std::vector<double> y, h;     // its phase-link residual (m) and range rate (m/s)
};

within_t judge_within(const epoch_t& e0, const epoch_t& e1, double g) {
    within_t w;
    w.gap = gnsstime_diff(e1.tag, e0.tag);
    if (!e1.have_pos || w.gap <= 0.0 || w.gap > MAX_GAP) return w;
    link_rows_t rows;
    link_rows(e0, e1, &rows);
    const int n = rows.n();
    w.d[1] = -g;
    w.d[2] = g;
    w.tol = LINK_FIT + LINK_FIT_RATE * w.gap;
    std::vector<double> z(n);
    for (int c = 0; c < 3; c++) {
        for (int i = 0; i < n; i++) z[i] = rows.y[i] + rows.h[i] * w.d[c];
        std::sort(z.begin(), z.end());
        // The widest agreement within 2 tol, its clock the median of those
        // in it (a satellite at the window's edge pulls it no further).
        for (int a = 0, b = 0; a < n; a++) {
            while (b < n && z[b] - z[a] <= 2.0 * w.tol) b++;
            if (b - a > w.count[c]) {
                w.count[c] = b - a;
                const int m = a + (b - a) / 2;
                w.clock[c] = (b - a) % 2 ? z[m] : 0.5 * (z[m - 1] + z[m]);
            }
        }
    }
    for (int c = 1; c < 3; c++)
        if (w.count[c] > w.count[w.best]) w.best = c;
    w.measured = n >= 4;
    w.n = n;
    w.calm = w.measured && w.count[w.best] >= n - 1;
    w.rec0 = rows.rec0;
    w.rec1 = rows.rec;
    w.y = rows.y;
    w.h = rows.h;
    return w;
}

// The change of eps of a within-piece link when a majority of at least four
// satellites, more than any other candidate has, shows it; -1 otherwise.
int within_verdict(const within_t& w) {
    if (!w.measured || w.count[w.best] < 4 || 2 * w.count[w.best] <= w.n) return -1;
    for (int c = 0; c < 3; c++)
        if (c != w.best && w.count[c] >= w.count[w.best]) return -1;
    return w.best;
}

// s/s: the receiver clock's drift between two instants of one epoch's
// records (a clock-steered receiver's 0.1 ppm and some).
constexpr double CLOCK_DRIFT = 2e-7;

// How much more than its epoch's (candidate `own` of the link) satellite
// i's record's eps changed (s; NaN: not to be told), and its pseudorange
// rate (m/s).
double satellite_change(const within_t& w, int own, int i, double* rate) {
    *rate = w.h[i] + w.clock[own] / w.gap;
    if (w.count[own] < 3) return std::nan("");
    const double r = std::fabs(w.y[i] + w.h[i] * w.d[own] - w.clock[own]);
    if (r <= w.tol) return 0.0;
    // Closer to another candidate, within the clock's drift between the
    // two instants (whether it comes back decides the caller).
    for (int c = 0; c < 3; c++) {
        const double dd = w.d[c] - w.d[own], allow = w.tol + CLOCK_DRIFT * CLIGHT * std::fabs(dd);
        const double rc = std::fabs(w.y[i] + w.h[i] * w.d[c] - w.clock[own]);
        if (c != own && rc <= allow && rc < r) return dd;
    }
    return std::nan("");
}

// A record measured at another instant than the rest of its epoch: its
// offset (s) beyond its epoch's eps, and its pseudorange rate (m/s).
struct oddrec_t {
    int rec;
    double offset;
    double rate;
    bool operator<(const oddrec_t& o) const { return rec < o.rec; }
};

struct piece_t {
    size_t first, last;  // epochs
    double offset;       // s, from the receiver's instant
    double grid;         // s, from the grid
    int chain;
    double rel;          // s, eps relative to the chain's constant
};

struct chain_t {
    size_t first, last;      // pieces
    std::vector<double> ks;  // the constants that put every piece on a candidate
    bool decided = false;
    double k = 0.0;          // the constant chosen
    const char* by = "";
};

struct rcvtimes_t {
    int rcv;
    double instant = 0.0;  // s, off the grid: where the receiver samples (0: on the grid)
    std::vector<oddrec_t> odd;  // records off their epoch's instant
    std::vector<epoch_t> eps;
    std::vector<piece_t> pieces;
    std::vector<chain_t> chains;
    double step = 1.0;  // s, sampling grid
};

bool movable(double offset) { return std::fabs(offset) > SAME_OFFSET && std::fabs(offset) <= MAX_MOVE; }

// The candidates of a piece besides its tag as written (eps 0), as eps:
// the receiver's instant, and the grid where that is another instant, each
// where it is near the tag. Their number.
int candidates(double offset, double grid, double* eps) {
    int n = 0;
    if (movable(offset)) eps[n++] = offset;
    if (movable(grid) && std::fabs(grid - offset) > SAME_OFFSET) eps[n++] = grid;
    return n;
}
int candidates(const epoch_t& e, double* eps) { return candidates(e.offset, e.grid, eps); }
int candidates(const piece_t& p, double* eps) { return candidates(p.offset, p.grid, eps); }
bool movable(const epoch_t& e) {
    double c[2];
    return candidates(e, c) > 0;
}

// Whether an offset is one to PRIOR_STEPS whole milliseconds.
bool clock_step_artefact(double offset) {
    const double ms = std::fabs(offset) * 1000.0, whole = std::round(ms);
    return whole >= 1.0 && whole <= PRIOR_STEPS && std::fabs(ms - whole) <= 1e-3;
}

// eps of an epoch under its chain's present constant.
double epoch_eps(const rcvtimes_t& rt, const std::vector<size_t>& piece_of, size_t k) {
    const piece_t& p = rt.pieces[piece_of[k]];
    return rt.chains[p.chain].k + p.rel;
}

// Offset of a tag from the sampling grid of `step` seconds.
double grid_offset(gnsstime_t t, double step) {
    if (step >= 1.0) return t.fraction <= 0.5 ? t.fraction : t.fraction - 1.0;
    const double s = static_cast<double>(t.time % 3600) + t.fraction;
    const double o = s - std::round(s / step) * step;
    return o;
}

// The grid point `offset` before a tag, without rounding error.
gnsstime_t on_grid(gnsstime_t t, double offset) {
    gnsstime_t g = gnsstime_add(t, -offset);
    const double f = std::round(g.fraction * 1e6) / 1e6;
    g.fraction = 0.0;
    return gnsstime_add(g, f);
}

void epochs_of(const obsset_t* obs, int rcv, rcvtimes_t* rt) {
    rt->rcv = rcv;
    int cursor = 0, n;
    while ((n = next_epoch_fwd(obs, &cursor, rcv)) > 0) {
        epoch_t e;
        e.first = cursor;
        e.count = n;
        e.tag = obs->data[cursor].time;
        rt->eps.push_back(std::move(e));
        cursor += n;
    }
    // Grid: whole seconds, or the shortest interval below a second (to 10 ms).
    double shortest = 1.0;
    for (size_t k = 1; k < rt->eps.size(); k++) {
        const double dt = std::round(gnsstime_diff(rt->eps[k].tag, rt->eps[k - 1].tag) * 100.0) / 100.0;
        if (dt > 0.0 && dt < shortest) shortest = dt;
    }
    rt->step = shortest;
    for (epoch_t& e : rt->eps) e.offset = e.grid = grid_offset(e.tag, rt->step);
    // The instant the receiver samples at: its first tag's (a converter's
    // steps come after the log begins). A receiver sampling off the second,
    // or whose clock is steered or re-expressed off it, takes the converter's
    // steps along: a piece's offset is counted from that instant, so that a
    // step keeps its size and its candidate whatever the clock's constant.
    if (rt->eps.empty() || std::fabs(rt->eps[0].grid) <= SAME_OFFSET) return;
    rt->instant = rt->eps[0].grid;
    trace_log(3, "epoch times: rcv=%d samples %+.6f s off the grid (its first tag)\n", rcv, rt->instant);
    for (epoch_t& e : rt->eps) {
        double o = e.grid - rt->instant;
        if (o > 0.5 * rt->step) o -= rt->step;
        if (o <= -0.5 * rt->step) o += rt->step;
        e.offset = o;
    }
}

// Records of a receiver standing still whose measurements belong to another
// instant than the rest of their epoch: along each satellite's arc of linked
// records, a record whose own eps steps away from its epoch's and back in
// the next link (or away at the arc's first or last link); it goes into
// `odd` with that offset (s). A step that does not come back is a slip,
// not an instant, and moves nothing. A moving receiver's links seldom
// agree: its records are left alone.
void record_instants(const obsset_t* obs, const std::vector<epoch_t>& eps, const std::vector<within_t>& within,
                     const std::vector<int>& own, std::vector<oddrec_t>* odd) {
    int measured = 0, calm = 0;
    for (const within_t& w : within) {
        measured += w.measured;
        calm += w.calm;
    }
    if (measured == 0 || calm < STILL_SHARE * measured) return;
    // Whether epoch k has a record of the satellite.
    auto has = [&](long k, int sat) {
        if (k < 0 || k >= static_cast<long>(eps.size())) return false;
        const satobs_t* b = obs->data + eps[k].first;
        const satobs_t* e = b + eps[k].count;
        return std::find_if(b, e, [sat](const satobs_t& o) { return o.sat == sat; }) != e;
    };
    struct arc_t {
        long first = -1;            // epoch of its first record
        std::vector<int> recs;      // m + 1 records
        std::vector<double> devs;   // s, m links
        std::vector<double> res;    // m, the links' residuals against the epochs' clock change
        std::vector<double> tols;   // m
        std::vector<double> rates;  // m/s
    };
    std::vector<arc_t> arcs(MAX_SAT + 1);
    auto zero = [](double d) { return std::fabs(d) <= SAME_OFFSET; };
    // The arc ends at epoch `last`; its first and last records may be odd only
    // where they are the satellite's first and last of the receiver's log.
    auto close = [&](arc_t& a, int sat, long last) {
        const size_t m = a.devs.size();
        const bool rises = !has(a.first - 1, sat), sets = !has(last + 1, sat);
        for (size_t j = 0; j < m; j++) {
            const double d = a.devs[j];
            if (zero(d)) continue;
            const bool quiet_before = j == 0 || zero(a.devs[j - 1]);
            // Away and back, the two residuals cancelling: the record between.
            if (j + 1 < m && zero(d + a.devs[j + 1]) && quiet_before && (j + 2 >= m || zero(a.devs[j + 2])) &&
                std::fabs(a.res[j] + a.res[j + 1]) <= a.tols[j] + a.tols[j + 1]) {
                odd->push_back({a.recs[j + 1], d, a.rates[j]});
                j++;
            } else if (j == 0 && rises && m >= 2 && zero(a.devs[1])) {
                odd->push_back({a.recs[0], -d, a.rates[0]});
            } else if (j + 1 == m && sets && m >= 2 && quiet_before) {
                odd->push_back({a.recs[m], d, a.rates[j]});
            }
        }
        a = arc_t{};
    };
    for (size_t k = 1; k < within.size(); k++) {
        const within_t& w = within[k];
        std::vector<uint8_t> seen(MAX_SAT + 1, 0);
        if (w.measured) {
            for (size_t i = 0; i < w.rec1.size(); i++) {
                const int sat = obs->data[w.rec1[i]].sat;
                arc_t& a = arcs[sat];
                seen[sat] = 1;
                if (a.recs.empty() || a.recs.back() != w.rec0[i]) {
                    if (!a.recs.empty()) close(a, sat, static_cast<long>(k) - 2);
                    a.first = static_cast<long>(k) - 1;
                    a.recs.push_back(w.rec0[i]);
                }
                double rate;
                const double dev = satellite_change(w, own[k], static_cast<int>(i), &rate);
                if (std::isnan(dev)) {
                    // Neither first nor last of the log: a slip, and the arc ends.
                    close(a, sat, static_cast<long>(k) - 1);
                    a.first = static_cast<long>(k);
                } else {
                    a.devs.push_back(dev);
                    a.res.push_back(w.y[i] + w.h[i] * w.d[own[k]] - w.clock[own[k]]);
                    a.tols.push_back(w.tol);
                    a.rates.push_back(rate);
                }
                a.recs.push_back(w.rec1[i]);
            }
        }
        for (int sat = 1; sat <= MAX_SAT; sat++)
            if (!seen[sat] && !arcs[sat].recs.empty()) close(arcs[sat], sat, static_cast<long>(k) - 1);
    }
    for (int sat = 1; sat <= MAX_SAT; sat++)
        if (!arcs[sat].recs.empty()) close(arcs[sat], sat, static_cast<long>(within.size()) - 1);
}

// Pieces of one set of eps candidates, the links between them and the
// chains they make. A piece ends where the tag's offset changes, and where
// the phases of a receiver standing still show its measurements moving to
// the receiver's instant (or the grid) or back while the tag's offset stays.
// True when some piece has a candidate besides its tag.
bool link_pieces(const obsset_t* obs, const navdata_t* nav, rcvtimes_t* rt) {
    auto& eps = rt->eps;
    const size_t ne = eps.size();
    bool any = false;
    for (const epoch_t& e : eps) any = any || movable(e);
    // Per epoch k > 0: a new piece begins, the change of eps from k - 1 is known, and its value.
    std::vector<uint8_t> cut(ne, 0), known(ne, 0);
    std::vector<double> change(ne, 0.0);
    std::vector<within_t> within(ne);
    for (size_t k = 1; k < ne; k++) {
        const double jump = eps[k].offset - eps[k - 1].offset;
        const bool boundary = std::fabs(jump) > SAME_OFFSET;
        cut[k] = boundary;
        if (!movable(eps[k - 1]) && !movable(eps[k])) continue;
        code_solution(obs, nav, &eps[k - 1], k > 1 && eps[k - 2].have_pos ? eps[k - 2].rr : nullptr);
        code_solution(obs, nav, &eps[k], eps[k - 1].have_pos ? eps[k - 1].rr : nullptr);
        if (boundary) {
            const int v = judge_boundary(eps[k - 1], eps[k], jump, rt->rcv);
            known[k] = v >= 0;
            change[k] = v == 1 ? jump : 0.0;
        } else {
            double g[2] = {0.0, 0.0};
            candidates(eps[k], g);
            within[k] = judge_within(eps[k - 1], eps[k], g[0]);
        }
    }
    // Measurements that move to the instant or back while the tag's offset
    // stays: believed for one epoch's records taken at another instant
    // (away and back in the next link), or for the receiver's first or last
    // epoch; a lone change is noise of the candidates' closeness.
    std::vector<int> own(ne, 0);
    auto verdict_at = [&](size_t k) { return k >= 1 && k < ne && within[k].measured ? within_verdict(within[k]) : -1; };
    for (size_t k = 1; k < ne; k++) {
        const int v = verdict_at(k);
        if (v <= 0) continue;
        const int back = v == 1 ? 2 : 1;
        const bool spike = verdict_at(k + 1) == back;
        const bool first = k == 1 && (ne == 2 || verdict_at(2) == 0);
        const bool last = k + 1 == ne && verdict_at(k - 1) == 0;
        if (!spike && !first && !last) continue;
        for (size_t j : {k, k + 1}) {
            if (j >= ne || (j == k + 1 && !spike)) continue;
            own[j] = verdict_at(j);
            cut[j] = known[j] = 1;
            change[j] = within[j].d[own[j]];
            if (trace_enabled(3)) {
                char tstr[40];
                gnsstime_text(eps[j].tag, tstr, 4);
                trace_log(3, "epoch times: rcv=%d %s: %d of %d phases put the measurements %+.6f s from those of "
                             "the epoch before\n",
                          rt->rcv, tstr, within[j].count[own[j]], within[j].n, change[j]);
            }
        }
        if (spike) k++;
    }
    record_instants(obs, eps, within, own, &rt->odd);
    for (size_t k = 0; k < ne; k++) {
        if (k == 0 || cut[k]) rt->pieces.push_back({k, k, eps[k].offset, eps[k].grid, 0, 0.0});
        rt->pieces.back().last = k;
    }
    std::vector<uint8_t> linked(rt->pieces.size(), 0);
    std::vector<double> step(rt->pieces.size(), 0.0);
    for (size_t p = 1; p < rt->pieces.size(); p++) {
        linked[p] = known[rt->pieces[p].first];
        step[p] = change[rt->pieces[p].first];
    }
    // Chains: pieces joined by decided links; the constants that put each
    // piece on one of its candidates. A chain none fits (a link misjudged)
    // falls apart into its pieces.
    for (int pass = 0; pass < 2; pass++) {
        rt->chains.clear();
        bool broken = false;
        for (size_t p = 0; p < rt->pieces.size(); p++) {
            piece_t& pc = rt->pieces[p];
            if (p == 0 || !linked[p]) {
                rt->chains.push_back({p, p, {}});
                pc.rel = 0.0;
            } else {
                pc.rel = rt->pieces[p - 1].rel + step[p];
                rt->chains.back().last = p;
            }
            pc.chain = static_cast<int>(rt->chains.size()) - 1;
        }
        for (chain_t& c : rt->chains) {
            const piece_t& head = rt->pieces[c.first];
            double cand[2];
            const int nc = candidates(head, cand);
            std::vector<double> ks = {-head.rel};
            for (int i = 0; i < nc; i++) ks.push_back(cand[i] - head.rel);
            for (size_t p = c.first; p <= c.last; p++) {
                const piece_t& pc = rt->pieces[p];
                const int n = candidates(pc, cand);
                std::vector<double> keep;
                for (double k : ks) {
                    const double e = k + pc.rel;
                    bool on = std::fabs(e) <= SAME_OFFSET;
                    for (int i = 0; i < n; i++) on = on || std::fabs(e - cand[i]) <= SAME_OFFSET;
                    if (on) keep.push_back(k);
                }
                ks.swap(keep);
            }
            c.ks = ks;
            if (ks.empty()) broken = true;
        }
        if (!broken) break;
        trace_log(2, "epoch times: rcv=%d the phase links put no chain on its candidates: pieces taken alone\n", rt->rcv);
        std::fill(linked.begin(), linked.end(), 0);
    }
    for (chain_t& c : rt->chains) {
        c.k = c.ks.front();
        c.decided = c.ks.size() == 1;
        if (c.decided) c.by = "the phases";
    }
    return any;
}

// The constant the codes of a chain choose among its candidates, with the
// estimate e and its sigma s: the nearest, where it is decisive over every
// other and consistent with the estimate; its index, or -1.
int verdict(const chain_t& c, double e, double s) {
    auto l = [&](size_t i) { return (e - c.ks[i]) * (e - c.ks[i]) / (s * s); };
    size_t best = 0;
    for (size_t i = 1; i < c.ks.size(); i++)
        if (l(i) < l(best)) best = i;
    if (l(best) > CONSISTENT * CONSISTENT) return -1;
    for (size_t i = 0; i < c.ks.size(); i++)
        if (i != best && l(i) - l(best) < DECISIVE) return -1;
    return static_cast<int>(best);
}

// The candidates of a chain as text (ms), for the trace.
const char* candidates_text(const chain_t& c, char* buf, size_t size) {
    size_t n = 0;
    buf[0] = '\0';
    for (size_t i = 0; i < c.ks.size() && n < size; i++)
        n += std::snprintf(buf + n, size - n, "%s%+.3f", i ? " " : "", c.ks[i] * 1e3);
    return buf;
}

char* span_text(const rcvtimes_t& rt, const chain_t& c, char* buf) {
    char a[40], b[40];
    gnsstime_text(rt.eps[rt.pieces[c.first].first].tag, a, 4);
    gnsstime_text(rt.eps[rt.pieces[c.last].last].tag, b, 4);
    std::snprintf(buf, 96, "%s-%s", a, b + 11);
    return buf;
}

// Undecided chains of `rt` by the code double differences against the
// other receiver's epochs of decided chains.
void decide_by_other(const obsset_t* obs, const navdata_t* nav, rcvtimes_t* rt, rcvtimes_t* other) {
    std::vector<size_t> piece_a(rt->eps.size()), piece_b(other->eps.size());
    for (size_t p = 0; p < rt->pieces.size(); p++)
        for (size_t k = rt->pieces[p].first; k <= rt->pieces[p].last; k++) piece_a[k] = p;
    for (size_t p = 0; p < other->pieces.size(); p++)
        for (size_t k = other->pieces[p].first; k <= other->pieces[p].last; k++) piece_b[k] = p;
    size_t j = 0;
    for (chain_t& c : rt->chains) {
        if (c.decided) continue;
        double sw = 0.0, swe = 0.0;
        int n = 0;
        const size_t k0 = rt->pieces[c.first].first, k1 = rt->pieces[c.last].last;
        for (size_t k = k0; k <= k1; k++) {
            epoch_t& a = rt->eps[k];
            while (j < other->eps.size() && gnsstime_diff(other->eps[j].tag, a.tag) < -0.05) j++;
            if (j >= other->eps.size()) break;
            if (std::fabs(gnsstime_diff(other->eps[j].tag, a.tag)) > 0.05) continue;
            if (!other->chains[other->pieces[piece_b[j]].chain].decided) continue;
            epoch_t& b = other->eps[j];
            code_solution(obs, nav, &a, k > k0 && rt->eps[k - 1].have_pos ? rt->eps[k - 1].rr : nullptr);
            code_solution(obs, nav, &b, j > 0 && other->eps[j - 1].have_pos ? other->eps[j - 1].rr : nullptr);
            double est, var;
            if (!code_dd_eps(a, b, &est, &var)) continue;
            const double k_est = est + epoch_eps(*other, piece_b, j) - rt->pieces[piece_a[k]].rel;
            sw += 1.0 / var;
            swe += k_est / var;
            n++;
        }
        if (n == 0) continue;
        const double span = gnsstime_diff(rt->eps[k1].tag, rt->eps[k0].tag);
        const double indep = std::max(1.0, span / INDEPENDENT_SPAN);
        const double e = swe / sw, s = std::max(std::sqrt(1.0 / sw) * std::sqrt(std::max(1.0, n / indep)), DD_FLOOR);
        const int v = verdict(c, e, s);
        char buf[96], ks[160];
        trace_log(3, "epoch times: rcv=%d %s: code double differences of %d epochs put eps at %+.6f +- %.6f s "
                     "(candidates %s ms)%s\n",
                  rt->rcv, span_text(*rt, c, buf), n, e, s, candidates_text(c, ks, sizeof ks),
                  v < 0 ? ": undecided" : "");
        if (v >= 0) {
            c.k = c.ks[v];
            c.decided = true;
            c.by = "the other receiver";
        }
    }
}

// Undecided chains by the receiver's own codes against the broadcast orbits.
void decide_by_orbits(const obsset_t* obs, const navdata_t* nav, rcvtimes_t* rt) {
    for (chain_t& c : rt->chains) {
        if (c.decided) continue;
        double sn = 0.0, sb = 0.0;
        int n = 0;
        const size_t k0 = rt->pieces[c.first].first;
        for (size_t p = c.first; p <= c.last; p++)
            for (size_t k = rt->pieces[p].first; k <= rt->pieces[p].last; k++) {
                epoch_t& e = rt->eps[k];
                code_solution(obs, nav, &e, k > k0 && rt->eps[k - 1].have_pos ? rt->eps[k - 1].rr : nullptr);
                double en, eb;
                if (!code_eps_normal(e, &en, &eb)) continue;
                // eps of the epoch = chain constant + rel.
                sn += en;
                sb += eb - en * rt->pieces[p].rel;
                n++;
            }
        if (n == 0) continue;
        // The orbits' errors stay over the piece: one epoch's worth of
        // information against them, whatever the number of epochs.
        const double e = sb / sn, s = ORBIT_ERROR / std::sqrt(sn / n);
        const int v = verdict(c, e, s);
        char buf[96], ks[160];
        trace_log(3, "epoch times: rcv=%d %s: own codes of %d epochs put eps at %+.6f +- %.6f s (candidates %s ms)%s\n",
                  rt->rcv, span_text(*rt, c, buf), n, e, s, candidates_text(c, ks, sizeof ks),
                  v < 0 ? ": undecided" : "");
        if (v >= 0) {
            c.k = c.ks[v];
            c.decided = true;
            c.by = "the orbits";
        }
    }
}

// Undecided chains take the likelier candidate for the offsets of their
// first piece: the grid where its offset from it is a clock-step artefact,
// else the receiver's instant where its offset from that is one, else the
// tag as written (where the chain has not the one chosen, its first).
void decide_by_prior(rcvtimes_t* rt) {
    for (chain_t& c : rt->chains) {
        if (c.decided) continue;
        const piece_t& p = rt->pieces[c.first];
        const bool grid = clock_step_artefact(p.grid), instant = !grid && clock_step_artefact(p.offset);
        const double want = grid ? p.grid - p.rel : instant ? p.offset - p.rel : -p.rel;
        c.k = c.ks[0];
        for (double k : c.ks)
            if (std::fabs(k - want) <= SAME_OFFSET) c.k = k;
        c.decided = true;
        c.by = grid      ? "the prior (a clock step's artefact)"
               : instant ? "the prior (a clock step's artefact off the receiver's instant)"
                         : "the prior (a receiver's own sampling)";
    }
}

}  // namespace

int verify_epoch_times(obsset_t* obs, const navdata_t* nav) {
    rcvtimes_t rt[2];
    bool open[2];
    for (int r = 0; r < 2; r++) {
        epochs_of(obs, r + 1, &rt[r]);
        open[r] = link_pieces(obs, nav, &rt[r]);
    }
    if (!open[0] && !open[1]) return 0;
    // The other receiver's decided chains first (the base's before the
    // rover's), then the receivers' own codes, then the base by its prior
    // and the rover against it, then the prior for what is left.
    for (int round = 0; round < 2; round++)
        for (int r : {1, 0})
            if (open[r] && !rt[1 - r].eps.empty()) decide_by_other(obs, nav, &rt[r], &rt[1 - r]);
    for (int r : {1, 0})
        if (open[r]) decide_by_orbits(obs, nav, &rt[r]);
    if (open[1]) decide_by_prior(&rt[1]);
    if (open[0] && !rt[1].eps.empty()) decide_by_other(obs, nav, &rt[0], &rt[1]);
    if (open[0]) decide_by_prior(&rt[0]);

    int moved = 0;
    for (int r = 0; r < 2; r++) {
        rcvtimes_t& t = rt[r];
        std::vector<double> eps(t.eps.size(), 0.0);
        for (const chain_t& c : t.chains)
            for (size_t p = c.first; p <= c.last; p++) {
                const piece_t& pc = t.pieces[p];
                const double e = c.k + pc.rel;
                for (size_t k = pc.first; k <= pc.last; k++) eps[k] = e;
                if (std::fabs(e) <= SAME_OFFSET * 0.5 || !trace_enabled(2)) continue;
                char a[40], b[40];
                gnsstime_text(t.eps[pc.first].tag, a, 4);
                gnsstime_text(t.eps[pc.last].tag, b, 4);
                trace_log(2, "epoch times: rcv=%d %s-%s (%d epochs) tagged %+.6f s after the instant their "
                             "measurements belong to (by %s): records moved to it\n",
                          t.rcv, a, b + 11, static_cast<int>(pc.last - pc.first + 1), e, c.by);
            }
        for (size_t k = 0; k < t.eps.size(); k++) {
            const epoch_t& ep = t.eps[k];
            const double e = eps[k];
            if (std::fabs(e) <= SAME_OFFSET * 0.5) continue;
            // On the grid exactly where that is the instant.
            const gnsstime_t at =
                std::fabs(e - ep.grid) <= SAME_OFFSET ? on_grid(ep.tag, ep.grid) : gnsstime_add(ep.tag, -e);
            for (int i = ep.first; i < ep.first + ep.count; i++) obs->data[i].time = at;
            moved++;
        }
        // A record of another instant than the rest of its epoch is brought to
        // its epoch's instant along its pseudorange rate (one receiver clock
        // per epoch: the filter cannot carry two).
        for (const oddrec_t& o : t.odd) {
            satobs_t& r = obs->data[o.rec];
            const double dr = o.rate * o.offset;
            for (int f = 0; f < OBS_NUM_FREQ; f++) {
                if (r.P[f] != 0.0) r.P[f] += dr;
                const double lam = sat_wavelength(r.sat, f, nav);
                if (r.L[f] != 0.0 && lam > 0.0) r.L[f] += dr / lam;
            }
            if (trace_enabled(3)) {
                char tstr[40];
                gnsstime_text(r.time, tstr, 4);
                trace_log(3, "epoch times: rcv=%d %s sat=%2d: measured %+.6f s from the instant of its epoch: "
                             "brought to it (%+.3f m)\n",
                          t.rcv, tstr, r.sat, o.offset, dr);
            }
        }
        if (!t.odd.empty())
            trace_log(2, "epoch times: rcv=%d %d records measured at another instant than the rest of their epoch "
                         "(the receiver's phases): brought to their epoch's along their range rates\n",
                      t.rcv, static_cast<int>(t.odd.size()));
    }
    if (moved > 0) {
        const int ne = sortobs(obs);
        if (ne < 0) return -1;
        ppstate.nepoch = ne;
    }
    return moved;
}

// The check's own elevation-mask decision, for its tests: whether
// azimuth_elevation puts a line of sight below the check's mask.
bool epoch_times_below_mask(const double* pos, const double* e) { return horizon_t(pos).below(e); }
