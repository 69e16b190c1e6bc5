// What the driver tells a surveyor about a segment's inputs, from a sample of
// its rover epochs under the run's options: report_unusable_systems warns of
// an observed system without a usable orbit for any of its satellites (the
// system is then not used), and no_solution_reason names, for a segment that
// gave no solution at all, the first cause that leaves no satellite
// (systems, ephemerides, elevation mask, SNR mask), or else the filter's
// last epoch error, so that the surveyor learns what to change.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "common/satellites.h"
#include "common/trace.h"
#include "geo/constants.h"
#include "geo/coordinates.h"
#include "nav/ephemeris.h"
#include "pos/hooks.h"
#include "pos/postpos_internal.h"

namespace {

// The divisor of the epoch count rather than a hard cap on the sample. With 2880 rover epochs the
// step is 144 and 20 epochs are looked at; with 50 the step is 2 and 25 are; with 39 the integer
// division still gives 1, so all 39 are.
constexpr int kSampleEpochs = 20;

double norm3(const double* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// Joins the names of the set bits in table order, so SYS_GPS | SYS_GAL gives "GPS, Galileo". A
// mask with no bit of the table gives "none", which keeps the caller's bracketed text from being
// empty.
std::string system_names(int navsys) {
    static const struct {
        int bit;
        const char* name;
    } names[] = {{SYS_GPS, "GPS"}, {SYS_SBS, "SBAS"},  {SYS_GLO, "GLONASS"}, {SYS_GAL, "Galileo"},
                 {SYS_QZS, "QZSS"}, {SYS_CMP, "BeiDou"}, {SYS_IRN, "NavIC"}};
    std::string text;
    for (const auto& n : names) {
        if (!(navsys & n.bit)) continue;
        if (!text.empty()) text += ", ";
        text += n.name;
    }
    return text.empty() ? "none" : text;
}

// The rover epochs of the segment: the first record of each.
std::vector<int> rover_epoch_starts(const obsset_t* obs) {
    std::vector<int> starts;
    // next_epoch_fwd leaves the cursor on the first record of the epoch it found, past base
    // records only. Adding m is what moves on to the next epoch; without it the loop would find
    // the same one forever.
    for (int cursor = 0;;) {
        const int m = next_epoch_fwd(obs, &cursor, OBS_RCV_ROVER);
        if (m <= 0) break;
        starts.push_back(cursor);
        cursor += m;
    }
    return starts;
}

}  // namespace

// Gathers two system masks over the sampled epochs: observed, from the satellites left after the
// option filters, and usable, from those whose orbit also passes the tests. One usable satellite
// in one sampled epoch is enough to keep its system out of the warnings. The options are not
// changed here.
void report_unusable_systems(const procopt_t* popt) {
    const obsset_t* obs = &ppstate.obs;
    const navdata_t* nav = ppstate.nav;
    if (!nav) return;
    static const struct {
        int bit;
        const char* name;
    } systems[] = {{SYS_GPS, "GPS"},   {SYS_GLO, "GLONASS"}, {SYS_GAL, "Galileo"}, {SYS_QZS, "QZSS"},
                   {SYS_CMP, "BeiDou"}, {SYS_IRN, "NavIC"},  {SYS_SBS, "SBAS"}};
    int observed = 0, usable = 0;
    const std::vector<int> starts = rover_epoch_starts(obs);
    const size_t step = starts.size() > kSampleEpochs ? starts.size() / kSampleEpochs : 1;
    for (size_t k = 0; k < starts.size(); k += step) {
        satobs_t data[SATPOSS_MAX_OBS];
        int n = 0;
        for (int i = starts[k]; i < obs->n && n < SATPOSS_MAX_OBS; i++) {
            const satobs_t& o = obs->data[i];
            // The records are sorted, so the epoch ends at the first record of the other receiver
            // or the first one later than the tolerance.
            if (o.rcv != OBS_RCV_ROVER || gnsstime_diff(o.time, obs->data[starts[k]].time) > EPOCH_TOLERANCE) break;
            // Systems and satellites the user switched off are left out before the masks are
            // filled, so a missing orbit of theirs gives no warning.
            if (!(sat_to_system(o.sat, nullptr) & popt->navsys)) continue;
            if (o.sat >= 1 && o.sat <= OPT_NUM_SATS && popt->exclude_sats[o.sat - 1] == 1) continue;
            data[n++] = o;
        }
        // With every record filtered out there is no data[0] to take the epoch time from.
        if (n == 0) continue;
        std::vector<double> rs(6 * static_cast<size_t>(n)), dts(2 * static_cast<size_t>(n)), var(n);
        std::vector<int> svh(n);
        satposs(data[0].time, data, n, nav, popt->ephemeris, rs.data(), dts.data(), var.data(), svh.data());
        for (int i = 0; i < n; i++) {
            const int sys = sat_to_system(data[i].sat, nullptr);
            observed |= sys;
            // The state array starts as zeros, so a position of zero length means that no orbit
            // was computed. The satellite then counts as observed but not as usable.
            if (norm3(&rs[6 * static_cast<size_t>(i)]) <= 0.0) continue;
            if (sat_unusable(data[i].sat, var[i], svh[i], popt)) continue;
            usable |= sys;
        }
    }
    for (const auto& s : systems) {
        // Warns where the observed bit is set and the usable bit is not. Observed GPS and Galileo
        // with usable GPS alone gives one warning, for Galileo.
        if (!(observed & s.bit) || (usable & s.bit)) continue;
        reportmessage("warning : no usable %s orbit for the observed %s satellites: %s is not used", s.name,
                      s.name, s.name);
        trace_log(2, "no usable %s orbit: system not used\n", s.name);
    }
}

// The tests run from the inputs as a whole to the single signal, and the first that explains the
// failure writes the reason and returns, so their order decides what the surveyor reads. It needs
// the counters and last error of the finished passes in ppstate. The text is cut to size by
// snprintf.
void no_solution_reason(const procopt_t* popt, char* reason, size_t size) {
    const obsset_t* obs = &ppstate.obs;
    const navdata_t* nav = ppstate.nav;

    // The rover epochs, and a sample of them spread over the span.
    std::vector<int> starts;
    for (int cursor = 0;;) {
        const int m = next_epoch_fwd(obs, &cursor, OBS_RCV_ROVER);
        if (m <= 0) break;
        starts.push_back(cursor);
        cursor += m;
    }
    if (starts.empty()) {
        std::snprintf(reason, size, "no rover observations");
        return;
    }
    // nselected is counted by the passes: zero means that no epoch held a satellite of the
    // selected systems, so the orbit tests below would have nothing to work on.
    if (ppstate.nselected <= 0) {
        std::snprintf(reason, size, "the rover observations hold no satellite of the selected navigation systems (%s)",
                      system_names(popt->navsys).c_str());
        return;
    }
    if (popt->ephemeris == EPHOPT_PRECISE && (!nav || nav->ne <= 0)) {
        std::snprintf(reason, size, "precise orbits (SP3) and clocks covering the observation time are needed, and "
                                    "none were given");
        return;
    }

    // A position to take elevations from: the rover's header, else the base.
    const double* site = nullptr;
    // The limit in metres lies a little below the Earth's radius of about 6.37e6, so an unset
    // position of zeros is passed over while a point on the ground is accepted.
    if (norm3(ppstate.sta[0].approx_position) > 6.0e6) {
        site = ppstate.sta[0].approx_position;
    } else if (norm3(popt->base_pos) > 6.0e6) {
        site = popt->base_pos;
    }
    double pos[3] = {0, 0, 0};
    if (site) ecef_to_geodetic(site, pos);

    // Counts of satellites summed over the sampled epochs, each a subset of the one before: strong
    // <= above_mask <= with_ephemeris. The first of them that is zero names the cause.
    int with_ephemeris = 0, above_mask = 0, strong = 0;
    const size_t step = starts.size() > kSampleEpochs ? starts.size() / kSampleEpochs : 1;
    for (size_t k = 0; k < starts.size(); k += step) {
        satobs_t data[SATPOSS_MAX_OBS];
        int n = 0;
        for (int i = starts[k]; i < obs->n && n < SATPOSS_MAX_OBS; i++) {
            const satobs_t& o = obs->data[i];
            if (o.rcv != OBS_RCV_ROVER || gnsstime_diff(o.time, obs->data[starts[k]].time) > EPOCH_TOLERANCE) break;
            if (!(sat_to_system(o.sat, nullptr) & popt->navsys)) continue;
            if (o.sat >= 1 && o.sat <= OPT_NUM_SATS && popt->exclude_sats[o.sat - 1] == 1) continue;
            data[n++] = o;
        }
        // Without navigation data with_ephemeris stays 0, and the segment is reported as lacking
        // ephemerides.
        if (n == 0 || !nav) continue;
        std::vector<double> rs(6 * static_cast<size_t>(n)), dts(2 * static_cast<size_t>(n)), var(n);
        std::vector<int> svh(n);
        satposs(data[0].time, data, n, nav, popt->ephemeris, rs.data(), dts.data(), var.data(), svh.data());
        for (int i = 0; i < n; i++) {
            if (svh[i] < 0 || norm3(&rs[6 * static_cast<size_t>(i)]) <= 0.0) continue;
            with_ephemeris++;
            // No elevation can be formed without a site, so the two later counts stay 0 for a
            // reason other than the masks. That is why their tests below also ask for site.
            if (!site) continue;
            double e[3], azel[2];
            if (geo_range(&rs[6 * static_cast<size_t>(i)], site, e) <= 0.0) continue;
            const double el = azimuth_elevation(pos, e, azel);
            if (el < popt->elevation_mask) continue;
            above_mask++;
            // The stored SNR is in quarter units: a stored 180 is compared as 45.0. The first
            // signal alone is looked at.
            if (!snr_masked(0, 0, el, data[i].snr[0] * 0.25, &popt->snr_mask)) strong++;
        }
    }
    if (with_ephemeris == 0) {
        if (popt->ephemeris == EPHOPT_PRECISE) {
            std::snprintf(reason, size, "no precise orbit of the observed satellites covers the observation time "
                                        "(precise products of another day?)");
        } else {
            std::snprintf(reason, size, "no broadcast ephemeris of the observed satellites covers the observation "
                                        "time (navigation files of another day, or of other systems?)");
        }
        return;
    }
    if (site && above_mask == 0) {
        std::snprintf(reason, size, "the elevation mask of %.1f degrees leaves no satellite",
                      popt->elevation_mask * R2D);
        // Reached after orbits were found, so the mask, kept in radians and printed in degrees, is
        // what removed the satellites.
        return;
    }
    if (site && strong == 0) {
        std::snprintf(reason, size, "the SNR mask leaves no signal: every satellite above the elevation mask is "
                                    "weaker than it");
        return;
    }
    // None of the tests on the inputs explains the failure, so the filter's own last message is
    // the best hint left, where there is one.
    if (!ppstate.last_error.empty()) {
        std::snprintf(reason, size, "no epoch could be solved (last error: %s)", ppstate.last_error.c_str());
    } else {
        std::snprintf(reason, size, "no epoch could be solved");
    }
}
