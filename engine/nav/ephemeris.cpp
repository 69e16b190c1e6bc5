// Broadcast orbits and satellite positions.
#include "nav/ephemeris.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "common/bits.h"
#include "common/options.h"
#include "common/satellites.h"
#include "common/trace.h"
#include "geo/constants.h"
#include "nav/lex.h"
#include "nav/precise.h"
#include "nav/sbas.h"

namespace {

// Gravitational constants (m^3/s^2) and earth rotation rates (rad/s) of the
// systems' interface documents.
constexpr double MU_GPS = 3.9860050e14;
constexpr double MU_GAL = 3.986004418e14;
constexpr double MU_BDS = 3.986004418e14;
constexpr double MU_GLO = 3.9860044e14;
constexpr double OMGE_GPS = 7.2921151467e-5;
constexpr double OMGE_GAL = 7.2921151467e-5;
constexpr double OMGE_BDS = 7.292115e-5;
constexpr double OMGE_GLO = 7.292115e-5;
// 1.5 J2 mu Re^2 of the GLONASS interface document (J2 = 1.0826257e-3,
// Re = 6378136 m).
constexpr double GLO_J2_FACTOR = 2.633267117769225e25;

constexpr double KEPLER_TOLERANCE = 1e-13;  // rad
constexpr int KEPLER_MAX_ITER = 30;
constexpr double VEL_DIFF_STEP = 1e-3;      // s
constexpr double GLO_STEP = 60.0;           // integration step (s)
constexpr double GLO_VARIANCE = 25.0;       // m^2
constexpr double SATPOSS_NOCLOCK_VAR = 900.0;  // m^2, clock-less sources

// Selection limits between teph and the record's reference time (s).
constexpr double MAX_DTOE_GPS = 7201.0;
constexpr double MAX_DTOE_GAL = 14400.0;
constexpr double MAX_DTOE_BDS = 21601.0;
constexpr double MAX_DTOE_GLO = 1800.0;
constexpr double MAX_DTOE_SBS = 360.0;

// Arrays with fewer records are scanned directly; the one-record-per-
// satellite layouts of the stream decoders (rewritten in place, at most MAX_SAT
// records) stay below. Inside satposs, whose first lookup in an array compares
// the array's fingerprint, arrays from INDEX_MIN_RECORDS_SATPOSS records on
// are indexed as well: a record rewritten in place since the last call is
// seen there before any selection.
constexpr int INDEX_MIN_RECORDS = 256;
constexpr int INDEX_MIN_RECORDS_SATPOSS = 8;

// Selection mode per system: GPS, SBAS, GLONASS, Galileo, QZSS, BeiDou.
std::atomic<int> eph_selection[6] = {{EPHSEL_ANY},      {EPHSEL_ANY}, {EPHSEL_ANY},
                                     {EPHSEL_GAL_INAV}, {EPHSEL_ANY}, {EPHSEL_ANY}};

int selection_slot(int sys) {
    switch (sys) {
    case SYS_GPS: return 0;
    case SYS_SBS: return 1;
    case SYS_GLO: return 2;
    case SYS_GAL: return 3;
    case SYS_QZS: return 4;
    case SYS_CMP: return 5;
    default: return -1;
    }
}

// ---------------------------------------------------------------- selection index

// One record of the index: where it is in the array and the keys the
// selection reads, so that a lookup touches the array only for its result.
struct SelEntry {
    int64_t time;     // reference time of the record, whole seconds
    double fraction;  // and fraction
    int32_t pos;      // position in the array
    int32_t iode;
    int32_t code;
};

// Records of one array grouped by satellite (entries of satellite s are
// [start[s-1], start[s])), each group ordered by reference time, then array
// position.
struct SelIndex {
    const void* base = nullptr;
    int32_t n = -1;
    uint64_t fingerprint = 0;
    uint64_t checked_call = 0;  // satposs call that last compared the fingerprint
    std::vector<int32_t> start;
    std::vector<SelEntry> entries;
};

// Number of the running satposs call of this thread (0 outside satposs): the
// first lookup of a call in each array compares the array's fingerprint.
thread_local uint64_t satposs_call = 0;
thread_local uint64_t satposs_calls = 0;

thread_local SelIndex keph_index;
thread_local SelIndex geph_index;
thread_local SelIndex seph_index;

gnsstime_t ref_time(const kepleph_t& r) { return r.toe; }
gnsstime_t ref_time(const gloeph_t& r) { return r.toe; }
gnsstime_t ref_time(const sbaseph_t& r) { return r.t0; }
int rec_iode(const kepleph_t& r) { return r.iode; }
int rec_iode(const gloeph_t& r) { return r.iode; }
int rec_iode(const sbaseph_t&) { return 0; }
int rec_code(const kepleph_t& r) { return r.code; }
int rec_code(const gloeph_t&) { return 0; }
int rec_code(const sbaseph_t&) { return 0; }

// Position-weighted sum of the keys the index holds, over the whole array:
// any rewritten, added, removed or moved record changes it (short of a
// contrived collision). Sums of independent terms keep it at about a
// nanosecond per record.
template <typename T>
uint64_t array_fingerprint(const T* arr, int n) {
    uint64_t h = static_cast<uint64_t>(n);
    for (int i = 0; i < n; i++) {
        const gnsstime_t t = ref_time(arr[i]);
        uint64_t frac_bits;
        std::memcpy(&frac_bits, &t.fraction, sizeof frac_bits);
        const uint64_t sat = static_cast<uint32_t>(arr[i].sat);
        const uint64_t iode = static_cast<uint32_t>(rec_iode(arr[i]));
        const uint64_t code = static_cast<uint32_t>(rec_code(arr[i]));
        const uint64_t key = sat * 0x9e3779b97f4a7c15ULL + iode * 0xc2b2ae3d27d4eb4fULL +
                             code * 0x165667b19e3779f9ULL +
                             static_cast<uint64_t>(t.time) * 0xd6e8feb86659fd93ULL + frac_bits;
        h += key * (2 * static_cast<uint64_t>(i) + 1);
    }
    return h;
}

template <typename T>
void build_index(SelIndex& ix, const T* arr, int n) {
    ix.start.assign(MAX_SAT + 1, 0);
    std::vector<int32_t> count(MAX_SAT + 1, 0);
    for (int i = 0; i < n; i++) {
        const int sat = arr[i].sat;
        if (sat >= 1 && sat <= MAX_SAT) count[sat]++;
    }
    for (int s = 1; s <= MAX_SAT; s++) ix.start[s] = ix.start[s - 1] + count[s];
    ix.entries.resize(static_cast<size_t>(ix.start[MAX_SAT]));
    std::vector<int32_t> fill(ix.start.begin(), ix.start.end() - 1);
    for (int i = 0; i < n; i++) {
        const int sat = arr[i].sat;
        if (sat < 1 || sat > MAX_SAT) continue;
        const gnsstime_t t = ref_time(arr[i]);
        ix.entries[static_cast<size_t>(fill[sat - 1]++)] =
            SelEntry{t.time, t.fraction, i, rec_iode(arr[i]), rec_code(arr[i])};
    }
    for (int s = 0; s < MAX_SAT; s++) {
        std::sort(ix.entries.begin() + ix.start[s], ix.entries.begin() + ix.start[s + 1],
                  [](const SelEntry& a, const SelEntry& b) {
                      if (a.time != b.time) return a.time < b.time;
                      if (a.fraction != b.fraction) return a.fraction < b.fraction;
                      return a.pos < b.pos;
                  });
    }
    ix.base = arr;
    ix.n = n;
    ix.fingerprint = array_fingerprint(arr, n);
    ix.checked_call = satposs_call;
}

// Data-source filter of the Galileo selection modes (0: any record).
bool source_passes(int required_bits, int code) {
    return required_bits == 0 || (code & required_bits) != 0;
}

double ref_distance(gnsstime_t teph, int64_t time, double fraction) {
    return std::fabs(gnsstime_diff(teph, gnsstime_t{time, fraction}));
}

template <typename T>
bool entry_matches(const SelEntry& e, const T& rec, int sat) {
    const gnsstime_t t = ref_time(rec);
    return rec.sat == sat && t.time == e.time && t.fraction == e.fraction &&
           rec_iode(rec) == e.iode && rec_code(rec) == e.code;
}

// Selection through the index: the entry of the chosen record, or null.
// Every record that competed for the choice is checked against its entry;
// `stale` is set when one was rewritten or moved since the index was built.
template <typename T>
const SelEntry* select_indexed(const SelIndex& ix, const T* arr, gnsstime_t teph, int sat,
                               int iode, double limit, int required_bits, bool* stale) {
    const SelEntry* first = ix.entries.data() + ix.start[sat - 1];
    const SelEntry* last = ix.entries.data() + ix.start[sat];
    const SelEntry* best = nullptr;
    *stale = false;

    if (iode >= 0) {
        // The first record in array order with that issue of data.
        for (const SelEntry* e = first; e < last; e++) {
            if (e->iode != iode || !source_passes(required_bits, e->code)) continue;
            if (ref_distance(teph, e->time, e->fraction) > limit) continue;
            if (!entry_matches(*e, arr[e->pos], sat)) *stale = true;
            if (!best || e->pos < best->pos) best = e;
        }
        return best;
    }
    // The distance grows away from teph on both sides of its place in the
    // time order: walk outwards while it is not larger than the best one.
    const SelEntry* split = std::lower_bound(first, last, teph, [](const SelEntry& e, gnsstime_t t) {
        return e.time != t.time ? e.time < t.time : e.fraction < t.fraction;
    });
    double best_d = std::numeric_limits<double>::infinity();
    auto consider = [&](const SelEntry* e, double d) {
        if (!source_passes(required_bits, e->code)) return;
        if (!entry_matches(*e, arr[e->pos], sat)) *stale = true;
        if (d < best_d || (d == best_d && e->pos > best->pos)) {
            best_d = d;
            best = e;
        }
    };
    for (const SelEntry* e = split; e > first;) {
        --e;
        const double d = ref_distance(teph, e->time, e->fraction);
        if (d > best_d) break;
        consider(e, d);
    }
    for (const SelEntry* e = split; e < last; e++) {
        const double d = ref_distance(teph, e->time, e->fraction);
        if (d > best_d) break;
        consider(e, d);
    }
    return best && best_d <= limit ? best : nullptr;
}

// Selection by scanning the array in order.
template <typename T>
int select_linear(const T* arr, int n, gnsstime_t teph, int sat, int iode, double limit,
                  int required_bits) {
    int best = -1;
    double best_d = limit + 1.0;
    for (int i = 0; i < n; i++) {
        if (arr[i].sat != sat) continue;
        if (iode >= 0 && rec_iode(arr[i]) != iode) continue;
        if (!source_passes(required_bits, rec_code(arr[i]))) continue;
        const double d = std::fabs(gnsstime_diff(teph, ref_time(arr[i])));
        if (d > limit) continue;
        if (iode >= 0) return i;
        if (d <= best_d) {
            best_d = d;
            best = i;
        }
    }
    return best;
}

template <typename T>
const T* select_record(SelIndex& ix, const T* arr, int n, gnsstime_t teph, int sat, int iode,
                       double limit, int required_bits) {
    if (!arr || n <= 0 || sat < 1 || sat > MAX_SAT) return nullptr;
    if (n < (satposs_call != 0 ? INDEX_MIN_RECORDS_SATPOSS : INDEX_MIN_RECORDS)) {
        const int pos = select_linear(arr, n, teph, sat, iode, limit, required_bits);
        return pos >= 0 ? &arr[pos] : nullptr;
    }
    try {
        if (ix.base != arr || ix.n != n) {
            build_index(ix, arr, n);
        } else if (satposs_call != 0 && ix.checked_call != satposs_call) {
            // Records may have been rewritten in place since the last epoch.
            if (ix.fingerprint != array_fingerprint(arr, n)) build_index(ix, arr, n);
            ix.checked_call = satposs_call;
        }
        bool stale;
        const SelEntry* e = select_indexed(ix, arr, teph, sat, iode, limit, required_bits, &stale);
        if (stale) {
            build_index(ix, arr, n);
            e = select_indexed(ix, arr, teph, sat, iode, limit, required_bits, &stale);
        }
        return e ? &arr[e->pos] : nullptr;
    } catch (const std::bad_alloc&) {
        // No memory for the index: scan the array.
        trace_log(2, "seleph  : index memory allocation error n=%d\n", n);
        ix = SelIndex();
        const int pos = select_linear(arr, n, teph, sat, iode, limit, required_bits);
        return pos >= 0 ? &arr[pos] : nullptr;
    }
}

// Marks the satposs call of this thread while it runs.
struct SatpossCall {
    SatpossCall() { satposs_call = ++satposs_calls; }
    ~SatpossCall() { satposs_call = 0; }
};

// ---------------------------------------------------------------- orbits

// Solves Kepler's equation E - e sin E = M by Newton's iteration from E = M.
// The iterations taken (KEPLER_MAX_ITER: not converged); *step receives the
// last correction, *sinE and *cosE the sine and cosine of the solution.
// Most solutions end on a correction that leaves E unchanged to the bit
// (in recorded data about half of the GPS states, two thirds of the Galileo
// and BeiDou ones): the sine and cosine of the last iterate are then those
// of E, and only a last correction that moved E costs a sine and cosine more.
inline int eccentric_anomaly(double M, double e, double* E, double* step, double* sinE, double* cosE) {
    double Ek, s, c;
    int n = 0;
    *E = M;
    do {
        Ek = *E;
        s = std::sin(Ek);
        c = std::cos(Ek);
        *E -= (*E - e * s - M) / (1.0 - e * c);
        n++;
    } while (std::fabs(*E - Ek) > KEPLER_TOLERANCE && n < KEPLER_MAX_ITER);
    *step = *E - Ek;
    // Compared bit for bit: -0 and +0 are equal but have sines of other signs.
    if (!same_bits(*E, Ek)) {
        s = std::sin(*E);
        c = std::cos(*E);
    }
    *sinE = s;
    *cosE = c;
    return n;
}

// Keplerian position and clock; false (outputs untouched) when Kepler's
// equation does not converge. With `vel` and `drift`, also the velocity (m/s)
// and the clock drift (s/s): the time derivatives of the same expressions
// (E' = n / (1 - e cos E), the argument of latitude, radius and inclination
// with their harmonic corrections, and the rotations), so that one Kepler
// solution gives the whole state.
bool kepler_state(gnsstime_t time, const kepleph_t* eph, double* rs, double* dts, double* var,
                  double* vel = nullptr, double* drift = nullptr) {
    if (eph->a <= 0.0) {
        rs[0] = rs[1] = rs[2] = 0.0;
        *dts = 0.0;
        *var = 0.0;
        if (vel) vel[0] = vel[1] = vel[2] = 0.0;
        if (drift) *drift = 0.0;
        return true;
    }
    const double tk = gnsstime_diff(time, eph->toe);
    int prn;
    const int sys = sat_to_system(eph->sat, &prn);
    double mu = MU_GPS, omge = OMGE_GPS;
    if (sys == SYS_GAL) {
        mu = MU_GAL;
        omge = OMGE_GAL;
    } else if (sys == SYS_CMP) {
        mu = MU_BDS;
        omge = OMGE_BDS;
    }
    const double e = eph->ecc;
    const double nmean = std::sqrt(mu / (eph->a * eph->a * eph->a)) + eph->delta_n;  // rad/s
    const double M = eph->m0 + nmean * tk;

    double E, step, sinE, cosE;
    const int n = eccentric_anomaly(M, e, &E, &step, &sinE, &cosE);
    if (n >= KEPLER_MAX_ITER) {
        trace_log(2, "eph2pos: kepler iteration overflow sat=%2d\n", eph->sat);
        return false;
    }
    trace_log(4, "kepler: sat=%2d e=%8.5f n=%2d del=%10.3e\n", eph->sat, e, n, step);

    const double sqrt1e2 = std::sqrt(1.0 - e * e);
    double u = std::atan2(sqrt1e2 * sinE, cosE - e) + eph->omega;
    double r = eph->a * (1.0 - e * cosE);
    double i = eph->i0 + eph->idot * tk;
    const double sin2u = std::sin(2.0 * u), cos2u = std::cos(2.0 * u);
    u += eph->cus * sin2u + eph->cuc * cos2u;
    r += eph->crs * sin2u + eph->crc * cos2u;
    i += eph->cis * sin2u + eph->cic * cos2u;
    const double cosu = std::cos(u), sinu = std::sin(u);
    const double x = r * cosu, y = r * sinu;
    const double cosi = std::cos(i), sini = std::sin(i);

    // In-plane rates: eccentric anomaly, uncorrected argument of latitude
    // (the true anomaly's rate sqrt(1 - e^2) E' / (1 - e cos E)), corrected
    // argument of latitude, radius and inclination.
    const double one_ecosE = 1.0 - e * cosE;
    const double Edot = nmean / one_ecosE;
    const double phidot = sqrt1e2 * Edot / one_ecosE;
    const double udot = phidot * (1.0 + 2.0 * (eph->cus * cos2u - eph->cuc * sin2u));
    const double rdot = eph->a * e * sinE * Edot + 2.0 * phidot * (eph->crs * cos2u - eph->crc * sin2u);
    const double idot = eph->idot + 2.0 * phidot * (eph->cis * cos2u - eph->cic * sin2u);
    const double xdot = rdot * cosu - y * udot;
    const double ydot = rdot * sinu + x * udot;

    // The orbital plane turned by the inclination and the node O (rate
    // Odot): position p and, with pdot, its rate.
    auto plane = [&](double O, double Odot, double* p, double* pdot) {
        const double sinO = std::sin(O), cosO = std::cos(O);
        p[0] = x * cosO - y * cosi * sinO;
        p[1] = x * sinO + y * cosi * cosO;
        p[2] = y * sini;
        if (!pdot) return;
        pdot[0] = xdot * cosO - ydot * cosi * sinO + y * sini * idot * sinO - Odot * p[1];
        pdot[1] = xdot * sinO + ydot * cosi * cosO - y * sini * idot * cosO + Odot * p[0];
        pdot[2] = ydot * sini + y * cosi * idot;
    };

    // Without an orbit kind, the geostationary PRNs: C01-C05 and C59-C63.
    const bool geo = sys == SYS_CMP && (eph->flag == 2 || (eph->flag == 0 && (prn <= 5 || prn >= 59)));
    if (geo) {
        // BeiDou GEO: elements in a frame inclined by 5 degrees, which turns
        // with the earth rate against the earth-fixed frame.
        const double O = eph->omega0 + eph->omega_dot * tk - omge * eph->toe_sow;
        double g[3], gdot[3];
        plane(O, eph->omega_dot, g, vel ? gdot : nullptr);
        const double sino = std::sin(omge * tk), coso = std::cos(omge * tk);
        constexpr double COS_5 = 0.9961946980917455;    // cos(-5 deg)
        constexpr double SIN_5 = -0.0871557427476582;   // sin(-5 deg)
        rs[0] = g[0] * coso + g[1] * sino * COS_5 + g[2] * sino * SIN_5;
        rs[1] = -g[0] * sino + g[1] * coso * COS_5 + g[2] * coso * SIN_5;
        rs[2] = -g[1] * SIN_5 + g[2] * COS_5;
        if (vel) {
            vel[0] = gdot[0] * coso + gdot[1] * sino * COS_5 + gdot[2] * sino * SIN_5 + omge * rs[1];
            vel[1] = -gdot[0] * sino + gdot[1] * coso * COS_5 + gdot[2] * coso * SIN_5 - omge * rs[0];
            vel[2] = -gdot[1] * SIN_5 + gdot[2] * COS_5;
        }
    } else {
        const double O = eph->omega0 + (eph->omega_dot - omge) * tk - omge * eph->toe_sow;
        plane(O, eph->omega_dot - omge, rs, vel);
    }
    const double t = gnsstime_diff(time, eph->toc);
    *dts = eph->af0 + eph->af1 * t + eph->af2 * t * t;
    *dts -= 2.0 * std::sqrt(mu * eph->a) * e * sinE / (CLIGHT * CLIGHT);  // relativity
    if (drift) {
        *drift = eph->af1 + 2.0 * eph->af2 * t;
        *drift -= 2.0 * std::sqrt(mu * eph->a) * e * cosE * Edot / (CLIGHT * CLIGHT);
    }
    *var = ura_variance(sys, eph->ura);
    return true;
}

// Derivative of the GLONASS state (x, y, z, vx, vy, vz) in the earth-fixed
// frame: central force with J2, earth rotation, luni-solar acceleration.
void glo_orbit_deriv(const double* x, double* xdot, const double* acc) {
    const double r2 = x[0] * x[0] + x[1] * x[1] + x[2] * x[2];
    if (r2 <= 0.0) {
        for (int i = 0; i < 6; i++) xdot[i] = 0.0;
        return;
    }
    const double r3 = r2 * std::sqrt(r2);
    const double omg2 = OMGE_GLO * OMGE_GLO;
    const double a = GLO_J2_FACTOR / (r2 * r3);
    const double b = 5.0 * x[2] * x[2] / r2;
    const double c = -MU_GLO / r3 - a * (1.0 - b);
    xdot[0] = x[3];
    xdot[1] = x[4];
    xdot[2] = x[5];
    xdot[3] = (c + omg2) * x[0] + 2.0 * OMGE_GLO * x[4] + acc[0];
    xdot[4] = (c + omg2) * x[1] - 2.0 * OMGE_GLO * x[3] + acc[1];
    xdot[5] = (c - 2.0 * a) * x[2] + acc[2];
}

// One fourth-order Runge-Kutta step of h seconds.
void glo_orbit_step(double h, double* x, const double* acc) {
    double k1[6], k2[6], k3[6], k4[6], w[6];
    glo_orbit_deriv(x, k1, acc);
    for (int i = 0; i < 6; i++) w[i] = x[i] + k1[i] * h / 2.0;
    glo_orbit_deriv(w, k2, acc);
    for (int i = 0; i < 6; i++) w[i] = x[i] + k2[i] * h / 2.0;
    glo_orbit_deriv(w, k3, acc);
    for (int i = 0; i < 6; i++) w[i] = x[i] + k3[i] * h;
    glo_orbit_deriv(w, k4, acc);
    for (int i = 0; i < 6; i++) x[i] += (k1[i] + 2.0 * k2[i] + 2.0 * k3[i] + k4[i]) * h / 6.0;
}

// GLONASS state integrated from the record's reference time over t seconds
// in steps of 60 s towards the target, the last one the remainder.
struct GloPropagation {
    double t;     // time still to integrate (s)
    double step;  // current step (s)
    bool done() const { return !(std::fabs(t) > 1e-9); }
    double next() {
        if (std::fabs(t) < GLO_STEP) step = t;
        return step;
    }
};

GloPropagation glo_start(double t) { return {t, t < 0.0 ? -GLO_STEP : GLO_STEP}; }

void glo_finish(GloPropagation p, double* x, const double* acc) {
    if (!std::isfinite(p.t)) return;
    while (!p.done()) {
        const double h = p.next();
        glo_orbit_step(h, x, acc);
        p.t -= h;
    }
}

// Positions at t1 and t2 seconds from the reference time. The steps the two
// integrations share are taken once; the results equal two separate
// integrations.
void glo_positions(const gloeph_t* geph, double t1, double t2, double* r1, double* r2) {
    double x1[6], x2[6];
    for (int i = 0; i < 3; i++) {
        x1[i] = geph->pos[i];
        x1[i + 3] = geph->vel[i];
    }
    GloPropagation p1 = glo_start(t1), p2 = glo_start(t2);
    if (std::isfinite(t1) && std::isfinite(t2)) {
        while (!p1.done() && !p2.done()) {
            const GloPropagation n1 = p1, n2 = p2;
            const double h1 = p1.next(), h2 = p2.next();
            if (h1 != h2) {
                p1 = n1;
                p2 = n2;
                break;
            }
            glo_orbit_step(h1, x1, geph->acc);
            p1.t -= h1;
            p2.t -= h2;
        }
    }
    std::memcpy(x2, x1, sizeof x1);
    glo_finish(p1, x1, geph->acc);
    glo_finish(p2, x2, geph->acc);
    for (int i = 0; i < 3; i++) {
        r1[i] = x1[i];
        r2[i] = x2[i];
    }
}

bool state_finite(const double* rs, const double* dts) {
    for (int i = 0; i < 6; i++) {
        if (!std::isfinite(rs[i])) return false;
    }
    return std::isfinite(dts[0]) && std::isfinite(dts[1]);
}

void zero_state(double* rs, double* dts, double* var) {
    for (int i = 0; i < 6; i++) rs[i] = 0.0;
    dts[0] = dts[1] = 0.0;
    *var = 0.0;
}

}  // namespace

// ---------------------------------------------------------------- variances, modes

void set_eph_selection(int sys, int mode) {
    const int slot = selection_slot(sys);
    if (slot >= 0) eph_selection[slot].store(mode);
}

double ura_variance(int sys, int ura) {
    static const double ura_m[] = {2.4,   3.4,   4.85,  6.85,  9.65,   13.65,  24.0,  48.0,
                                   96.0,  192.0, 384.0, 768.0, 1536.0, 3072.0, 6144.0};
    if (sys == SYS_GAL) {
        double sisa;
        if (ura <= 49) sisa = ura * 0.01;
        else if (ura <= 74) sisa = 0.5 + (ura - 50) * 0.02;
        else if (ura <= 99) sisa = 1.0 + (ura - 75) * 0.04;
        else if (ura <= 125) sisa = 2.0 + (ura - 100) * 0.16;
        else return 500.0 * 500.0;
        return sisa * sisa;
    }
    if (ura < 0 || ura > 14) return 6144.0 * 6144.0;
    return ura_m[ura] * ura_m[ura];
}

double ssr_ura_variance(int ura) {
    if (ura <= 0) return 0.0225;          // 0.15 m
    if (ura > 62) return 29.88262225;     // 5.4665 m
    const int cls = (ura >> 3) & 7;
    const int val = ura & 7;
    const double std_m = (std::pow(3.0, cls) * (1.0 + val / 4.0) - 1.0) * 1e-3;
    return std_m * std_m;
}

// ---------------------------------------------------------------- selection

const kepleph_t* seleph(gnsstime_t teph, int sat, int iode, const navdata_t* nav) {
    trace_log_time(4, teph, "seleph  : sat=%2d iode=%d\n", sat, iode);
    const int sys = sat_to_system(sat, nullptr);
    double limit = MAX_DTOE_GPS;
    int required_bits = 0;
    if (sys == SYS_GAL) {
        limit = MAX_DTOE_GAL;
        const int mode = eph_selection[selection_slot(SYS_GAL)].load(std::memory_order_relaxed);
        if (mode == EPHSEL_GAL_INAV) required_bits = 1 << 9;
        if (mode == EPHSEL_GAL_FNAV) required_bits = 1 << 8;
    } else if (sys == SYS_CMP) {
        limit = MAX_DTOE_BDS;
    }
    const kepleph_t* eph =
        nav ? select_record(keph_index, nav->eph, nav->n, teph, sat, iode, limit, required_bits)
            : nullptr;
    // The Galileo data source is a preference: a satellite whose records all
    // carry other source flags (a simulator's mixed I/NAV and F/NAV flags,
    // F/NAV alone) is still computed from them.
    if (!eph && nav && required_bits != 0) {
        eph = select_record(keph_index, nav->eph, nav->n, teph, sat, iode, limit, 0);
        if (eph) {
            trace_log_time(4, teph, "seleph  : sat=%2d record of data source %d taken\n", sat,
                           eph->code);
        }
    }
    if (!eph) trace_log_time(3, teph, "no broadcast ephemeris: sat=%2d iode=%3d\n", sat, iode);
    return eph;
}

const gloeph_t* selgeph(gnsstime_t teph, int sat, int iode, const navdata_t* nav) {
    trace_log_time(4, teph, "selgeph : sat=%2d iode=%2d\n", sat, iode);
    const gloeph_t* geph =
        nav ? select_record(geph_index, nav->geph, nav->ng, teph, sat, iode, MAX_DTOE_GLO, 0)
            : nullptr;
    if (!geph) trace_log_time(3, teph, "no glonass ephemeris  : sat=%2d iode=%2d\n", sat, iode);
    return geph;
}

const sbaseph_t* selseph(gnsstime_t teph, int sat, const navdata_t* nav) {
    trace_log_time(4, teph, "selseph : sat=%2d\n", sat);
    const sbaseph_t* seph =
        nav ? select_record(seph_index, nav->seph, nav->ns, teph, sat, -1, MAX_DTOE_SBS, 0)
            : nullptr;
    if (!seph) trace_log_time(3, teph, "no sbas ephemeris     : sat=%2d\n", sat);
    return seph;
}

// ---------------------------------------------------------------- orbits and clocks

void eph2pos(gnsstime_t time, const kepleph_t* eph, double* rs, double* dts, double* var) {
    trace_log_time(4, time, "eph2pos : sat=%2d\n", eph->sat);
    kepler_state(time, eph, rs, dts, var);
}

double eph2clk(gnsstime_t time, const kepleph_t* eph) {
    trace_log_time(4, time, "eph2clk : sat=%2d\n", eph->sat);
    // The clock is a function of system time, which is the time given minus
    // the clock itself: two fixed-point steps of t = ts - clock(t).
    const double ts = gnsstime_diff(time, eph->toc);
    double t = ts;
    for (int i = 0; i < 2; i++) t = ts - (eph->af0 + eph->af1 * t + eph->af2 * t * t);
    return eph->af0 + eph->af1 * t + eph->af2 * t * t;
}

void geph2pos(gnsstime_t time, const gloeph_t* geph, double* rs, double* dts, double* var) {
    trace_log_time(4, time, "geph2pos: sat=%2d\n", geph->sat);
    double t = gnsstime_diff(time, geph->toe);
    *dts = -geph->taun + geph->gamn * t;

    double x[6];
    for (int i = 0; i < 3; i++) {
        x[i] = geph->pos[i];
        x[i + 3] = geph->vel[i];
    }
    glo_finish(glo_start(t), x, geph->acc);
    for (int i = 0; i < 3; i++) rs[i] = x[i];
    *var = GLO_VARIANCE;
}

double geph2clk(gnsstime_t time, const gloeph_t* geph) {
    trace_log_time(4, time, "geph2clk: sat=%2d\n", geph->sat);
    const double ts = gnsstime_diff(time, geph->toe);
    double t = ts;
    for (int i = 0; i < 2; i++) t = ts - (-geph->taun + geph->gamn * t);
    return -geph->taun + geph->gamn * t;
}

void seph2pos(gnsstime_t time, const sbaseph_t* seph, double* rs, double* dts, double* var) {
    trace_log_time(4, time, "seph2pos: sat=%2d\n", seph->sat);
    const double t = gnsstime_diff(time, seph->t0);
    for (int i = 0; i < 3; i++) {
        rs[i] = seph->pos[i] + seph->vel[i] * t + seph->acc[i] * t * t / 2.0;
    }
    *dts = seph->af0 + seph->af1 * t;
    *var = ura_variance(SYS_SBS, seph->ura);
}

double seph2clk(gnsstime_t time, const sbaseph_t* seph) {
    trace_log_time(4, time, "seph2clk: sat=%2d\n", seph->sat);
    const double ts = gnsstime_diff(time, seph->t0);
    double t = ts;
    for (int i = 0; i < 2; i++) t = ts - (seph->af0 + seph->af1 * t);
    return seph->af0 + seph->af1 * t;
}

void alm2pos(gnsstime_t time, const almanac_t* alm, double* rs, double* dts) {
    trace_log_time(4, time, "alm2pos : sat=%2d\n", alm->sat);
    const double tk = gnsstime_diff(time, alm->toa);
    if (alm->a <= 0.0) {
        rs[0] = rs[1] = rs[2] = *dts = 0.0;
        return;
    }
    const double mu = sat_to_system(alm->sat, nullptr) == SYS_GAL ? MU_GAL : MU_GPS;
    const double e = alm->ecc;
    const double M = alm->m0 + std::sqrt(mu / (alm->a * alm->a * alm->a)) * tk;
    double E, step, sinE, cosE;
    if (eccentric_anomaly(M, e, &E, &step, &sinE, &cosE) >= KEPLER_MAX_ITER) {
        trace_log(2, "alm2pos: kepler iteration overflow sat=%2d\n", alm->sat);
        return;
    }
    const double u = std::atan2(std::sqrt(1.0 - e * e) * sinE, cosE - e) + alm->omega;
    const double r = alm->a * (1.0 - e * cosE);
    const double i = alm->i0;
    const double O = alm->omega0 + (alm->omega_dot - OMGE_GPS) * tk - OMGE_GPS * alm->toa_sow;
    const double x = r * std::cos(u), y = r * std::sin(u);
    const double sinO = std::sin(O), cosO = std::cos(O), cosi = std::cos(i);
    rs[0] = x * cosO - y * cosi * sinO;
    rs[1] = x * sinO + y * cosi * cosO;
    rs[2] = y * std::sin(i);
    *dts = alm->af0 + alm->af1 * tk;
}

// ---------------------------------------------------------------- satellite states

namespace {

// The broadcast record of a satellite: Keplerian, GLONASS or SBAS, at most
// one of them set.
struct BroadcastRecord {
    const kepleph_t* keph = nullptr;
    const gloeph_t* geph = nullptr;
    const sbaseph_t* seph = nullptr;
    bool found() const { return keph || geph || seph; }
};

// Selection by system (SBAS records have no issue of data); nothing for a
// system without a broadcast model here (NavIC).
BroadcastRecord select_broadcast(gnsstime_t teph, int sat, int iode, const navdata_t* nav) {
    BroadcastRecord rec;
    switch (sat_to_system(sat, nullptr)) {
    case SYS_GPS:
    case SYS_GAL:
    case SYS_QZS:
    case SYS_CMP: rec.keph = seleph(teph, sat, iode, nav); break;
    case SYS_GLO: rec.geph = selgeph(teph, sat, iode, nav); break;
    case SYS_SBS: rec.seph = selseph(teph, sat, nav); break;
    default: break;
    }
    return rec;
}

// Clock bias (s) of a found record at `time`.
double broadcast_clock(const BroadcastRecord& rec, gnsstime_t time) {
    if (rec.keph) return eph2clk(time, rec.keph);
    if (rec.geph) return geph2clk(time, rec.geph);
    return seph2clk(time, rec.seph);
}

// Position, velocity, clock bias and drift, variance and health from a
// found record at `time`. Keplerian records give velocity and drift as the
// time derivatives of their orbit and clock; GLONASS and SBAS records by the
// difference of the states at `time` and 1 ms later. Without `rates`,
// position, clock bias, variance and health alone (velocity and drift zero),
// as the full state has them.
int broadcast_state(const BroadcastRecord& rec, gnsstime_t time, int sat, bool rates, double* rs,
                    double* dts, double* var, int* svh) {
    *svh = -1;
    // The second time of the differenced rates (Keplerian records have their
    // own derivatives).
    const gnsstime_t time2 = rec.keph ? time : gnsstime_add(time, VEL_DIFF_STEP);
    double rs2[3] = {0.0, 0.0, 0.0}, dts2 = 0.0, var2 = 0.0;
    // Velocity and drift of GLONASS and SBAS: the states at `time` (rs, dts)
    // and at time2 (rs2, dts2) differenced.
    auto difference_rates = [&]() {
        for (int i = 0; i < 3; i++) rs[i + 3] = (rs2[i] - rs[i]) / VEL_DIFF_STEP;
        dts[1] = (dts2 - dts[0]) / VEL_DIFF_STEP;
    };
    if (rec.keph) {
        // A record whose Kepler equation does not converge has no position.
        trace_log_time(4, time, "eph2pos : sat=%2d\n", sat);
        if (!kepler_state(time, rec.keph, rs, dts, var, rates ? rs + 3 : nullptr,
                          rates ? dts + 1 : nullptr)) {
            return 0;
        }
        *svh = rec.keph->health;
    } else if (rec.geph) {
        const gloeph_t* geph = rec.geph;
        trace_log_time(4, time, "geph2pos: sat=%2d\n", sat);
        if (rates) {
            trace_log_time(4, time2, "geph2pos: sat=%2d\n", sat);
            glo_positions(geph, gnsstime_diff(time, geph->toe), gnsstime_diff(time2, geph->toe), rs,
                          rs2);
            dts2 = -geph->taun + geph->gamn * gnsstime_diff(time2, geph->toe);
        } else {
            // One integration: the same steps as those of the pair.
            double x[6];
            for (int i = 0; i < 3; i++) {
                x[i] = geph->pos[i];
                x[i + 3] = geph->vel[i];
            }
            glo_finish(glo_start(gnsstime_diff(time, geph->toe)), x, geph->acc);
            for (int i = 0; i < 3; i++) rs[i] = x[i];
        }
        dts[0] = -geph->taun + geph->gamn * gnsstime_diff(time, geph->toe);
        if (rates) difference_rates();
        *var = GLO_VARIANCE;
        *svh = geph->health;
    } else if (rec.seph) {
        seph2pos(time, rec.seph, rs, dts, var);
        if (rates) {
            seph2pos(time2, rec.seph, rs2, &dts2, &var2);
            difference_rates();
        }
        *svh = rec.seph->health;
    } else {
        return 0;
    }
    if (!rates) {
        rs[3] = rs[4] = rs[5] = 0.0;
        dts[1] = 0.0;
    }
    if (!state_finite(rs, dts)) {
        trace_log(2, "ephpos  : invalid ephemeris sat=%2d\n", sat);
        zero_state(rs, dts, var);
        *svh = -1;
        return 0;
    }
    return 1;
}

}  // namespace

int ephclk(gnsstime_t time, gnsstime_t teph, int sat, const navdata_t* nav, double* dts) {
    trace_log_time(4, time, "ephclk  : sat=%2d\n", sat);
    const BroadcastRecord rec = select_broadcast(teph, sat, -1, nav);
    if (!rec.found()) return 0;
    *dts = broadcast_clock(rec, time);
    return 1;
}

int ephpos(gnsstime_t time, gnsstime_t teph, int sat, const navdata_t* nav, int iode, double* rs,
           double* dts, double* var, int* svh) {
    trace_log_time(4, time, "ephpos  : sat=%2d iode=%d\n", sat, iode);
    *svh = -1;
    const BroadcastRecord rec = select_broadcast(teph, sat, iode, nav);
    if (!rec.found()) return 0;
    return broadcast_state(rec, time, sat, true, rs, dts, var, svh);
}

int satpos_sbas(gnsstime_t time, gnsstime_t teph, int sat, const navdata_t* nav, double* rs,
                double* dts, double* var, int* svh) {
    trace_log_time(4, time, "satpos_sbas: sat=%2d\n", sat);
    const sbassatcorr_t* corr = nullptr;
    if (nav) {
        const int nsat = std::min<int>(nav->sbssat.nsat, MAX_SAT);
        for (int i = 0; i < nsat && !corr; i++) {
            if (nav->sbssat.sat[i].sat == sat) corr = nav->sbssat.sat + i;
        }
    }
    if (!corr) {
        trace_log(2, "no sbas correction for orbit: sat=%2d\n", sat);
        ephpos(time, teph, sat, nav, -1, rs, dts, var, svh);
        *svh = -1;
        return 0;
    }
    // The broadcast record the long-term correction was made for.
    if (!ephpos(time, teph, sat, nav, corr->longterm.iode, rs, dts, var, svh)) return 0;
    if (!sbssatcorr(time, sat, nav, rs, dts, var)) {
        *svh = -1;
        return 0;
    }
    return 1;
}

namespace {

constexpr double SSR_MAX_AGE = 90.0;            // s, orbit and clock corrections
constexpr double SSR_MAX_AGE_HRCLOCK = 10.0;    // s, high-rate clock correction
constexpr double SSR_MAX_ORBIT_CORR = 10.0;     // m, norm of the orbit correction
constexpr double SSR_MAX_CLOCK_CORR = 299.792458;  // m (1 microsecond)

// Satellite antenna offset (ECEF m) for corrections that refer to the centre
// of mass (nav/precise.h); dant stays zero when the satellite has no antenna
// model or wavelengths.
bool ssr_antenna_offset(gnsstime_t time, const double* rs, int sat, const navdata_t* nav,
                        double* dant) {
    satantoff(time, rs, sat, nav, dant);
    return true;
}

}  // namespace

int satpos_ssr(gnsstime_t time, gnsstime_t teph, int sat, const navdata_t* nav,
               int antenna_offset, double* rs, double* dts, double* var, int* svh) {
    trace_log_time(4, time, "satpos_ssr: sat=%2d\n", sat);
    if (sat <= 0 || sat > MAX_SAT || !nav) {
        *svh = -1;
        return 0;
    }
    const ssrcorr_t& ssr = nav->ssr[sat - 1];
    const auto is_set = [](gnsstime_t t) { return t.time != 0 || t.fraction != 0.0; };
    if (!is_set(ssr.epoch[SSR_ORBIT])) {
        trace_log(2, "no ssr orbit correction: sat=%2d\n", sat);
        return 0;
    }
    if (!is_set(ssr.epoch[SSR_CLOCK])) {
        trace_log(2, "no ssr clock correction: sat=%2d\n", sat);
        return 0;
    }
    if (ssr.iod[SSR_ORBIT] != ssr.iod[SSR_CLOCK]) {
        trace_log(2, "inconsist ssr correction: sat=%2d iod=%d %d\n", sat, ssr.iod[SSR_ORBIT],
                  ssr.iod[SSR_CLOCK]);
        *svh = -1;
        return 0;
    }
    double t1 = gnsstime_diff(time, ssr.epoch[SSR_ORBIT]);
    double t2 = gnsstime_diff(time, ssr.epoch[SSR_CLOCK]);
    const double t3 = gnsstime_diff(time, ssr.epoch[SSR_HRCLOCK]);
    if (std::fabs(t1) > SSR_MAX_AGE || std::fabs(t2) > SSR_MAX_AGE) {
        trace_log(2, "age of ssr error: sat=%2d t=%.0f %.0f\n", sat, t1, t2);
        *svh = -1;
        return 0;
    }
    // Corrections refer to the middle of their update interval.
    if (ssr.update_interval[SSR_ORBIT] >= 1.0) t1 -= ssr.update_interval[SSR_ORBIT] / 2.0;
    if (ssr.update_interval[SSR_CLOCK] >= 1.0) t2 -= ssr.update_interval[SSR_CLOCK] / 2.0;

    double deph[3];
    for (int i = 0; i < 3; i++) deph[i] = ssr.orbit[i] + ssr.orbit_rate[i] * t1;
    double dclk = ssr.clock[0] + ssr.clock[1] * t2 + ssr.clock[2] * t2 * t2;
    if (ssr.iod[SSR_HRCLOCK] == ssr.iod[SSR_ORBIT] && is_set(ssr.epoch[SSR_HRCLOCK]) &&
        std::fabs(t3) < SSR_MAX_AGE_HRCLOCK) {
        dclk += ssr.hr_clock;
    }
    const double deph_norm = std::sqrt(deph[0] * deph[0] + deph[1] * deph[1] + deph[2] * deph[2]);
    if (deph_norm > SSR_MAX_ORBIT_CORR || std::fabs(dclk) > SSR_MAX_CLOCK_CORR) {
        trace_log(3, "invalid ssr correction: deph=%.1f dclk=%.1f\n", deph_norm, dclk);
        *svh = -1;
        return 0;
    }
    if (!ephpos(time, teph, sat, nav, ssr.iode, rs, dts, var, svh)) return 0;

    // Keplerian clocks again from the same record, with the relativistic
    // term from the broadcast position and velocity.
    switch (sat_to_system(sat, nullptr)) {
    case SYS_GPS:
    case SYS_GAL:
    case SYS_QZS:
    case SYS_CMP: {
        const kepleph_t* eph = seleph(teph, sat, ssr.iode, nav);
        if (!eph) return 0;
        const double t = gnsstime_diff(time, eph->toc);
        dts[0] = eph->af0 + eph->af1 * t + eph->af2 * t * t;
        dts[1] = eph->af1 + 2.0 * eph->af2 * t;
        dts[0] -= 2.0 * (rs[0] * rs[3] + rs[1] * rs[4] + rs[2] * rs[5]) / (CLIGHT * CLIGHT);
        break;
    }
    default:
        break;
    }
    // Radial, along-track and cross-track unit vectors.
    const double vn = std::sqrt(rs[3] * rs[3] + rs[4] * rs[4] + rs[5] * rs[5]);
    if (vn <= 0.0) return 0;
    double ea[3], ec[3], er[3];
    for (int i = 0; i < 3; i++) ea[i] = rs[i + 3] / vn;
    const double rc[3] = {rs[1] * rs[5] - rs[2] * rs[4], rs[2] * rs[3] - rs[0] * rs[5],
                          rs[0] * rs[4] - rs[1] * rs[3]};
    const double rcn = std::sqrt(rc[0] * rc[0] + rc[1] * rc[1] + rc[2] * rc[2]);
    if (rcn <= 0.0) {
        *svh = -1;
        return 0;
    }
    for (int i = 0; i < 3; i++) ec[i] = rc[i] / rcn;
    er[0] = ea[1] * ec[2] - ea[2] * ec[1];
    er[1] = ea[2] * ec[0] - ea[0] * ec[2];
    er[2] = ea[0] * ec[1] - ea[1] * ec[0];

    double dant[3] = {0.0, 0.0, 0.0};
    if (antenna_offset && !ssr_antenna_offset(time, rs, sat, nav, dant)) {
        trace_log(2, "satpos_ssr: no satellite antenna offset sat=%2d\n", sat);
        *svh = -1;
        return 0;
    }
    for (int i = 0; i < 3; i++) {
        rs[i] += dant[i] - (er[i] * deph[0] + ea[i] * deph[1] + ec[i] * deph[2]);
    }
    dts[0] += dclk / CLIGHT;
    *var = ssr_ura_variance(ssr.ura_index);
    trace_log(5,
              "satpos_ssr: sat=%2d deph=%6.3f %6.3f %6.3f er=%6.3f %6.3f %6.3f dclk=%6.3f "
              "var=%6.3f\n",
              sat, deph[0], deph[1], deph[2], er[0], er[1], er[2], dclk, *var);
    return 1;
}

int satpos(gnsstime_t time, gnsstime_t teph, int sat, int ephopt, const navdata_t* nav, double* rs,
           double* dts, double* var, int* svh) {
    trace_log_time(4, time, "satpos  : sat=%2d ephopt=%d\n", sat, ephopt);
    *svh = 0;
    switch (ephopt) {
    case EPHOPT_BROADCAST:
        return ephpos(time, teph, sat, nav, -1, rs, dts, var, svh);
    case EPHOPT_BROADCAST_SBAS:
        return satpos_sbas(time, teph, sat, nav, rs, dts, var, svh);
    case EPHOPT_BROADCAST_SSR_APC:
        return satpos_ssr(time, teph, sat, nav, 0, rs, dts, var, svh);
    case EPHOPT_BROADCAST_SSR_COM:
        return satpos_ssr(time, teph, sat, nav, 1, rs, dts, var, svh);
    case EPHOPT_PRECISE:
        if (peph2pos(time, sat, nav, 1, rs, dts, var)) return 1;
        break;
    case EPHOPT_QZSS_LEX:
        if (lexsatpos(time, sat, nav, rs, dts, var)) return 1;
        break;
    default:
        break;
    }
    *svh = -1;
    return 0;
}

namespace {

// ---------------------------------------------------------------- epoch state table

// States kept per receiver epoch: at most this many (a rover and a base
// epoch, each computed with two selection times, fit well below).
constexpr int KEPT_MAX_STATES = 4 * SATPOSS_MAX_OBS;

// Broadcast record kinds of a kept state.
enum : int { KEPT_KEPLER = 1, KEPT_GLONASS = 2, KEPT_SBAS = 3 };

constexpr size_t KEPT_RECORD_SIZE =
    std::max(sizeof(kepleph_t), std::max(sizeof(gloeph_t), sizeof(sbaseph_t)));

// A satellite state of one observation (satellite, time tag, pseudorange)
// and the bytes of the broadcast record it was computed from. The state of
// satposs is a function of exactly these: the same observation with a record
// equal byte for byte gets the same state.
struct KeptState {
    KeptState() {}  // filled whole by its maker: no zeroing of the record first
    gnsstime_t time;
    double pr;
    int sat;
    int kind;
    alignas(8) unsigned char record[KEPT_RECORD_SIZE];
    double rs[6];
    double dts[2];
    double var;
    int svh;
    bool rates;       // velocity and drift computed
    const void* src;  // the record's address when the state was kept
};

int record_kind(const BroadcastRecord& rec, const void** bytes, size_t* size) {
    if (rec.keph) {
        *bytes = rec.keph;
        *size = sizeof(kepleph_t);
        return KEPT_KEPLER;
    }
    if (rec.geph) {
        *bytes = rec.geph;
        *size = sizeof(gloeph_t);
        return KEPT_GLONASS;
    }
    *bytes = rec.seph;
    *size = sizeof(sbaseph_t);
    return KEPT_SBAS;
}

// The states of one receiver epoch, chained by satellite.
struct EpochStates {
    std::vector<KeptState> states;
    std::vector<int> next;  // next state of the same satellite, -1 for none
    int first[MAX_SAT];     // first state of satellite s + 1, -1 for none

    EpochStates() { std::fill(first, first + MAX_SAT, -1); }

    void clear() {
        for (const KeptState& k : states) first[k.sat - 1] = -1;
        states.clear();
        next.clear();
    }

    // A kept state of the observation from the record; with `rates`, one
    // that has velocity and drift. Within the open epoch the navigation data
    // do not change, so that a state kept in it from the same address is
    // from the same record; states of the epoch before compare the bytes.
    const KeptState* find(int sat, gnsstime_t time, double pr, int kind, const void* bytes,
                          size_t size, bool rates, bool same_epoch) const {
        for (int j = first[sat - 1]; j >= 0; j = next[static_cast<size_t>(j)]) {
            const KeptState& k = states[static_cast<size_t>(j)];
            if (k.time.time == time.time && k.time.fraction == time.fraction && k.pr == pr &&
                k.kind == kind && (k.rates || !rates) &&
                (same_epoch ? k.src == bytes : std::memcmp(k.record, bytes, size) == 0)) {
                return &k;
            }
        }
        return nullptr;
    }

    // A new entry of satellite `sat`, to be filled by the caller before the
    // next find; null when the table is full (the state is then computed
    // again when asked for).
    KeptState* add(int sat) {
        if (static_cast<int>(states.size()) >= KEPT_MAX_STATES) return nullptr;
        try {
            states.emplace_back();
            next.push_back(first[sat - 1]);
        } catch (const std::bad_alloc&) {
            if (next.size() < states.size()) states.pop_back();
            return nullptr;
        }
        first[sat - 1] = static_cast<int>(states.size()) - 1;
        return &states.back();
    }
};

// The table of this thread: the epoch being processed and the one before
// (the previous rover epoch of the displacement step), used while open.
//
// Selections of the open epoch are remembered too (two selection times per
// satellite: the epoch's own and the previous epoch's of the displacement
// step), as the navigation data stay the same while it is open.
struct SelectionMemo {
    uint64_t epoch = 0;  // serial of the epoch it was made in
    const navdata_t* nav = nullptr;
    gnsstime_t teph{};
    BroadcastRecord rec;
};

struct StateTable {
    EpochStates epochs[2];
    int current = 0;
    bool open = false;
    uint64_t serial = 0;  // of the open epoch
    SelectionMemo memo[MAX_SAT][2];
    unsigned char memo_next[MAX_SAT] = {};
};

// The broadcast record of a satellite for `teph`: remembered within the
// open epoch (not while the selection's failure traces are written,
// `selection_traces`).
BroadcastRecord select_in_epoch(StateTable& table, gnsstime_t teph, int sat, const navdata_t* nav,
                                bool selection_traces) {
    if (!table.open || sat < 1 || sat > MAX_SAT || selection_traces)
        return select_broadcast(teph, sat, -1, nav);
    SelectionMemo* m = table.memo[sat - 1];
    for (int i = 0; i < 2; i++) {
        if (m[i].epoch == table.serial && m[i].nav == nav && m[i].teph.time == teph.time &&
            m[i].teph.fraction == teph.fraction) {
            return m[i].rec;
        }
    }
    const BroadcastRecord rec = select_broadcast(teph, sat, -1, nav);
    unsigned char& next = table.memo_next[sat - 1];
    m[next] = SelectionMemo{table.serial, nav, teph, rec};
    next ^= 1;
    return rec;
}

StateTable& state_table() {
    thread_local StateTable table;
    return table;
}

// Broadcast state of an observation of satposs, with the record selected
// once for the clock and the orbit; taken from the table when it holds it.
// Without `rates`, velocity and drift are left zero.
void broadcast_obs_state(gnsstime_t teph, const satobs_t& obs, double pr, const navdata_t* nav,
                         bool rates, bool selection_traces, double* rs, double* dts, double* var,
                         int* svh) {
    const int sat = obs.sat;
    StateTable& table = state_table();
    const BroadcastRecord rec = select_in_epoch(table, teph, sat, nav, selection_traces);
    if (!rec.found()) {
        trace_log_time(3, obs.time, "no broadcast clock sat=%2d\n", sat);
        return;
    }
    const bool keep = table.open && sat >= 1 && sat <= MAX_SAT;
    const void* bytes = nullptr;
    size_t size = 0;
    const int kind = record_kind(rec, &bytes, &size);
    if (keep) {
        EpochStates& cur = table.epochs[table.current];
        const KeptState* k = cur.find(sat, obs.time, pr, kind, bytes, size, rates, true);
        if (!k) {
            k = table.epochs[1 - table.current].find(sat, obs.time, pr, kind, bytes, size, rates,
                                                     false);
            if (k) {
                // Carried on while the epochs use it.
                if (KeptState* carried = cur.add(sat)) {
                    *carried = *k;
                    carried->src = bytes;
                }
            }
        }
        if (k) {
            std::memcpy(rs, k->rs, sizeof k->rs);
            std::memcpy(dts, k->dts, sizeof k->dts);
            *var = k->var;
            *svh = k->svh;
            if (!rates) {
                rs[3] = rs[4] = rs[5] = 0.0;
                dts[1] = 0.0;
            }
            return;
        }
    }
    gnsstime_t time = gnsstime_add(obs.time, -pr / CLIGHT);
    time = gnsstime_add(time, -broadcast_clock(rec, time));
    if (!broadcast_state(rec, time, sat, rates, rs, dts, var, svh)) {
        trace_log_time(3, obs.time, "no ephemeris sat=%2d\n", sat);
        return;
    }
    // A record without clock: the broadcast clock (zero) with no drift.
    if (dts[0] == 0.0) {
        dts[0] = broadcast_clock(rec, time);
        dts[1] = 0.0;
        *var = SATPOSS_NOCLOCK_VAR;
    }
    if (!keep) return;
    KeptState* k = table.epochs[table.current].add(sat);
    if (!k) return;
    k->time = obs.time;
    k->pr = pr;
    k->sat = sat;
    k->kind = kind;
    std::memcpy(k->record, bytes, size);
    std::memset(k->record + size, 0, sizeof k->record - size);
    std::memcpy(k->rs, rs, sizeof k->rs);
    std::memcpy(k->dts, dts, sizeof k->dts);
    k->var = *var;
    k->svh = *svh;
    k->rates = rates;
    k->src = bytes;
}

}  // namespace

void satposs_epoch_open() {
    StateTable& table = state_table();
    table.current = 1 - table.current;
    table.epochs[table.current].clear();
    table.serial++;
    table.open = true;
}

void satposs_epoch_close() { state_table().open = false; }

namespace {

void epoch_states(gnsstime_t teph, const satobs_t* obs, int n, const navdata_t* nav, int ephopt,
                  bool rates, double* rs, double* dts, double* var, int* svh) {
    trace_log_time(3, teph, "satposs : n=%d ephopt=%d\n", n, ephopt);
    const SatpossCall call;
    const bool step_traces = trace_enabled(4);
    const bool selection_traces = trace_enabled(3);  // asked once per call, not per observation
    const int m = std::min(n, SATPOSS_MAX_OBS);
    for (int i = 0; i < m; i++) {
        double* rsi = rs + 6 * i;
        double* dtsi = dts + 2 * i;
        zero_state(rsi, dtsi, var + i);
        svh[i] = 0;
        const int sat = obs[i].sat;

        double pr = 0.0;
        for (int j = 0; j < 3 && pr == 0.0; j++) pr = obs[i].P[j];
        if (pr == 0.0) {
            trace_log_time(2, obs[i].time, "no pseudorange sat=%2d\n", sat);
            continue;
        }
        // Broadcast orbits: one selection for clock and orbit, and the
        // epoch's table (the per-call traces of each step only when asked).
        if (ephopt == EPHOPT_BROADCAST && !step_traces) {
            broadcast_obs_state(teph, obs[i], pr, nav, rates, selection_traces, rsi, dtsi, var + i,
                                svh + i);
            continue;
        }
        gnsstime_t time = gnsstime_add(obs[i].time, -pr / CLIGHT);

        double dt;
        if (!ephclk(time, teph, sat, nav, &dt)) {
            trace_log_time(3, obs[i].time, "no broadcast clock sat=%2d\n", sat);
            continue;
        }
        time = gnsstime_add(time, -dt);

        if (!satpos(time, teph, sat, ephopt, nav, rsi, dtsi, var + i, svh + i)) {
            trace_log_time(3, obs[i].time, "no ephemeris sat=%2d\n", sat);
            continue;
        }
        // A source without clocks: the broadcast clock instead.
        if (dtsi[0] == 0.0 && ephclk(time, teph, sat, nav, dtsi)) {
            dtsi[1] = 0.0;
            var[i] = SATPOSS_NOCLOCK_VAR;
        }
    }
    for (int i = 0; i < m; i++) {
        trace_log(4, "sat=%2d rs=%13.3f %13.3f %13.3f dts=%12.3f var=%7.3f svh=%02X\n", obs[i].sat,
                  rs[6 * i], rs[6 * i + 1], rs[6 * i + 2], dts[2 * i] * 1e9, var[i], svh[i]);
    }
    if (n > m) {
        trace_log(2, "satposs : %d observations beyond %d not computed\n", n - m, SATPOSS_MAX_OBS);
        for (int i = m; i < n; i++) {
            zero_state(rs + 6 * i, dts + 2 * i, var + i);
            svh[i] = -1;
        }
    }
}

}  // namespace

void satposs(gnsstime_t teph, const satobs_t* obs, int n, const navdata_t* nav, int ephopt,
             double* rs, double* dts, double* var, int* svh) {
    epoch_states(teph, obs, n, nav, ephopt, true, rs, dts, var, svh);
}

void satposs_positions(gnsstime_t teph, const satobs_t* obs, int n, const navdata_t* nav,
                       int ephopt, double* rs, double* dts, double* var, int* svh) {
    epoch_states(teph, obs, n, nav, ephopt, false, rs, dts, var, svh);
}
