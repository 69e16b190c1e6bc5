// Epoch times that disagree with their measurements.
//
// A receiver's record time is the instant its pseudoranges refer to: the
// engine places every satellite at that time minus the pseudorange over the
// speed of light. Some converters write epoch lines a millisecond or two off
// (xx.999, xx.001) while the measurements still belong to the whole second;
// satellites are then placed a millisecond off, by up to 0.8 m along the line
// of sight, differently for every satellite, and no double difference
// removes it.
//
// Between two epochs of one receiver the carrier phase of every satellite
// advances by its Doppler times the true sampling interval, plus a change of
// the receiver clock that is the same for all satellites:
//
//   r_i = lambda (L_i(k) - L_i(k-1)) + w_i dtau = a + b w_i,
//   w_i = lambda (D_i(k-1) + D_i(k)) / 2,  dtau = tag interval,
//
// so the slope b over the satellites (whose range rates w_i spread over
// +-800 m/s) measures the tag interval minus the true interval, to
// microseconds. A receiver clock jump shows in the same slope (the true
// instant moves with the clock) and in the pseudoranges as a common step
// c J: the intercept of the codes against the same slope. What is left,
// delta = b - a_P / c, is the amount by which the tag moved against the
// measurements. A consistently re-expressed clock (tag, codes and phases
// moved together) gives delta = 0 and is left alone; a tag moved alone
// gives the move, and the records of that epoch (and the following ones,
// which keep the offset) get back the time their measurements belong to.
// Where the test cannot be made (too few satellites with phase, Doppler and
// code, or a long gap) and the tag left its sampling grid, the epoch is kept
// out of ambiguity resolution instead.
#include <algorithm>
#include <cmath>
#include <vector>

#include "common/gnsstime.h"
#include "common/observations.h"
#include "common/trace.h"
#include "geo/constants.h"
#include "nav/navdata.h"
#include "pos/postpos_internal.h"

namespace {

constexpr int MIN_SATS = 5;               // satellites for a verdict
constexpr double MAX_GAP = 30.0;          // s, longest interval the Doppler carries
// s, a tag this close to its grid is on it: a satellite placed 5 us off
// moves by 4 mm at most.
constexpr double GRID_TOL = 5e-6;
constexpr double MIN_SHIFT = 2e-5;        // s, smallest tag move acted on
constexpr double SIGNIFICANCE = 8.0;      // sigmas of the slope for a verdict
constexpr double MATCH_SIGMAS = 4.0;      // sigmas within which a move equals the tag anomaly
constexpr double OUTLIER = 0.10;          // m per s of interval (at least 1 s): a phase jump
// s: a larger move says more of the Doppler (a reversed sign, another
// scale) than of the tag, and gives no verdict.
constexpr double MAX_SHIFT = 0.01;

struct satmeas_t {
    int sat;
    int slot;
    double L, D, P;
    bool slip;
};

struct epoch_t {
    int first, count;  // records of the epoch in the set
    gnsstime_t tag;    // time of the first record as read
    std::vector<satmeas_t> meas;
};

// Phase, Doppler and pseudorange of the first slot that has all three.
void collect(const obsset_t* obs, const navdata_t* nav, epoch_t* ep) {
    ep->meas.clear();
    for (int i = ep->first; i < ep->first + ep->count; i++) {
        const satobs_t& o = obs->data[i];
        for (int f = 0; f < OBS_NUM_FREQ; f++) {
            if (o.L[f] == 0.0 || o.D[f] == 0.0 || o.P[f] == 0.0) continue;
            if (sat_wavelength(o.sat, f, nav) <= 0.0) continue;
            ep->meas.push_back({o.sat, f, o.L[f], static_cast<double>(o.D[f]), o.P[f], (o.lli[f] & LLI_SLIP) != 0});
            break;
        }
    }
}

struct verdict_t {
    bool measured = false;
    double delta = 0.0;  // s, tag move against the measurements
    double sigma = 0.0;  // s, its uncertainty
    int nsat = 0;
};

// Straight-line fit y = a + b x; residual rms into *rms.
void line_fit(const std::vector<double>& x, const std::vector<double>& y, double* a, double* b, double* sxx,
              double* rms) {
    const size_t n = x.size();
    double mx = 0.0, my = 0.0;
    for (size_t i = 0; i < n; i++) {
        mx += x[i];
        my += y[i];
    }
    mx /= n;
    my /= n;
    double sxy = 0.0;
    *sxx = 0.0;
    for (size_t i = 0; i < n; i++) {
        sxy += (x[i] - mx) * (y[i] - my);
        *sxx += (x[i] - mx) * (x[i] - mx);
    }
    *b = *sxx > 0.0 ? sxy / *sxx : 0.0;
    *a = my - *b * mx;
    double ss = 0.0;
    for (size_t i = 0; i < n; i++) {
        const double r = y[i] - *a - *b * x[i];
        ss += r * r;
    }
    *rms = n > 2 ? std::sqrt(ss / (n - 2)) : 0.0;
}

verdict_t compare(const epoch_t& e0, const epoch_t& e1, const navdata_t* nav) {
    verdict_t v;
    const double dtau = gnsstime_diff(e1.tag, e0.tag);
    if (dtau == 0.0 || std::fabs(dtau) > MAX_GAP) return v;
    std::vector<double> w, r, c;
    for (const satmeas_t& m1 : e1.meas) {
        if (m1.slip) continue;
        for (const satmeas_t& m0 : e0.meas) {
            if (m0.sat != m1.sat || m0.slot != m1.slot) continue;
            const double lam = sat_wavelength(m1.sat, m1.slot, nav);
            const double wi = lam * 0.5 * (m0.D + m1.D);
            w.push_back(wi);
            r.push_back(lam * (m1.L - m0.L) + wi * dtau);
            c.push_back(m1.P - m0.P + wi * dtau);
            break;
        }
    }
    // Robust line: the worst phase beyond the outlier limit goes, one at a
    // time (a cycle slip without its flag).
    const double limit = OUTLIER * std::max(1.0, std::fabs(dtau));
    double a = 0.0, b = 0.0, sxx = 0.0, rms = 0.0;
    for (;;) {
        if (static_cast<int>(w.size()) < MIN_SATS) return v;
        line_fit(w, r, &a, &b, &sxx, &rms);
        size_t worst = 0;
        double big = -1.0;
        for (size_t i = 0; i < w.size(); i++) {
            const double res = std::fabs(r[i] - a - b * w[i]);
            if (res > big) {
                big = res;
                worst = i;
            }
        }
        if (big <= limit) break;
        w.erase(w.begin() + worst);
        r.erase(r.begin() + worst);
        c.erase(c.begin() + worst);
    }
    if (sxx <= 0.0) return v;
    // Intercept of the codes with the phase slope: the receiver clock step.
    std::vector<double> cr(c.size());
    for (size_t i = 0; i < c.size(); i++) cr[i] = c[i] - b * w[i];
    std::nth_element(cr.begin(), cr.begin() + cr.size() / 2, cr.end());
    const double aP = cr[cr.size() / 2];
    v.delta = b - aP / CLIGHT;
    if (std::fabs(v.delta) > MAX_SHIFT) return verdict_t{};
    v.measured = true;
    v.nsat = static_cast<int>(w.size());
    // A floor of 5 mm on the scatter keeps a lucky fit from claiming more
    // than the phases can give.
    v.sigma = std::max(rms, 0.005) / std::sqrt(sxx);
    return v;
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

}  // namespace

int verify_epoch_times(obsset_t* obs, const navdata_t* nav) {
    ppstate.unverified.clear();
    int moved = 0;
    for (int rcv = 1; rcv <= 2; rcv++) {
        // Epochs of this receiver.
        std::vector<epoch_t> eps;
        int cursor = 0, n;
        while ((n = next_epoch_fwd(obs, &cursor, rcv)) > 0) {
            epoch_t e;
            e.first = cursor;
            e.count = n;
            e.tag = obs->data[cursor].time;
            eps.push_back(std::move(e));
            cursor += n;
        }
        if (eps.size() < 2) continue;
        // Nominal interval: the median tag interval to the millisecond.
        std::vector<double> dt;
        for (size_t k = 1; k < eps.size(); k++) dt.push_back(gnsstime_diff(eps[k].tag, eps[k - 1].tag));
        std::nth_element(dt.begin(), dt.begin() + dt.size() / 2, dt.end());
        const double nominal = std::round(dt[dt.size() / 2] * 1000.0) / 1000.0;

        collect(obs, nav, &eps[0]);
        double shift = 0.0;    // s, current tag move against the measurements
        double offset = 0.0;   // s, tag offset from the grid of the first epoch
        double ref = 0.0;      // s, offset of the last verified epoch after correction
        bool unknown = false;  // a tag left the grid where it could not be verified
        for (size_t k = 1; k < eps.size(); k++) {
            collect(obs, nav, &eps[k]);
            const double dtau = gnsstime_diff(eps[k].tag, eps[k - 1].tag);
            const double anom = anomaly(dtau, nominal);
            offset += anom;
            const verdict_t v = compare(eps[k - 1], eps[k], nav);
            char tstr[40];
            gnsstime_text(eps[k].tag, tstr, 4);
            trace_log(4, "verify_epoch_times: rcv=%d %s anomaly=%.6f measured=%d delta=%.6f sig=%.6f ns=%d\n", rcv,
                      tstr, anom, v.measured, v.delta, v.sigma, v.nsat);
            if (v.measured && std::fabs(v.delta) > std::max(SIGNIFICANCE * v.sigma, MIN_SHIFT)) {
                // The tag moved: by its own anomaly when that explains it.
                const double d = std::fabs(v.delta - anom) <= std::max(MATCH_SIGMAS * v.sigma, MIN_SHIFT)
                                     ? anom
                                     : std::round(v.delta * 1e6) / 1e6;
                shift += d;
                trace_log(2, "epoch time %s (rcv=%d): tag moved %.6f s against phase and Doppler, read at %+.6f s\n",
                          tstr, rcv, v.delta, -shift);
            }
            const double corrected = offset - shift;
            if (std::fabs(corrected - ref) <= GRID_TOL) {
                unknown = false;
            } else if (v.measured && !unknown) {
                ref = corrected;  // a verified move of the sampling instant
            } else {
                unknown = true;
            }
            if (unknown) {
                trace_log(2, "epoch time %s (rcv=%d): tag %.6f s off its grid and not verifiable: kept out of "
                             "ambiguity resolution\n",
                          tstr, rcv, corrected - ref);
                ppstate.unverified.push_back({static_cast<uint8_t>(rcv), gnsstime_add(eps[k].tag, -shift)});
            }
            if (shift != 0.0) {
                for (int i = eps[k].first; i < eps[k].first + eps[k].count; i++)
                    obs->data[i].time = gnsstime_add(obs->data[i].time, -shift);
                moved++;
            }
        }
    }
    std::sort(ppstate.unverified.begin(), ppstate.unverified.end(), earlier);
    if (moved > 0) {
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
