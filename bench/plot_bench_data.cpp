// Data of the plot window's benchmarks.
#include "plot_bench_data.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <vector>

#include "common/gnsstime.h"
#include "common/satellites.h"
#include "geo/constants.h"
#include "rinex/rinex.h"

namespace plotbench {

namespace {

// Turns one system bit into the row used to index codes, obs_types and obs_type_count. Any other
// value gives -1, which must be skipped before indexing.
int rinexRow(int sys) {
    switch (sys) {
    case SYS_GPS: return RNX_SYS_GPS;
    case SYS_GLO: return RNX_SYS_GLO;
    case SYS_GAL: return RNX_SYS_GAL;
    case SYS_QZS: return RNX_SYS_QZS;
    case SYS_SBS: return RNX_SYS_SBS;
    case SYS_CMP: return RNX_SYS_CMP;
    case SYS_IRN: return RNX_SYS_IRN;
    default: return -1;
    }
}

}  // namespace

std::string data_folder() {
    // A variable that is set but empty counts as unset.
    if (const char* env = std::getenv("VEXAL_TEST_DATA"); env && *env) return env;
    return std::string(VEXAL_SOURCE_DIR) + "/../shared/data";
}

// Callers must test the result for empty before appending a file name, or the path would start at
// the root directory. A failed attempt leaves path empty, so the next call tries again.
const std::string& folder() {
    static std::string path;
    if (!path.empty()) return path;
    // mkdtemp overwrites the X characters in place, so this has to be a writable array.
    char name[] = "/tmp/plot_benchXXXXXX";
    if (!mkdtemp(name)) return path;
    path = name;
    // Registered after path is constructed, so the handler runs before path is destroyed. The
    // error_code overload keeps remove_all from throwing filesystem errors out of an exit handler.
    std::atexit([] {
        std::error_code error;
        std::filesystem::remove_all(path, error);
        if (error) std::fprintf(stderr, "could not remove %s\n", path.c_str());
    });
    return path;
}

std::string observationDay() {
    static std::string path;
    static bool tried = false;
    if (tried) return path;
    // Set before the work starts, so a failure is remembered too and later calls return the empty
    // path at once.
    tried = true;
    if (folder().empty()) return path;
    const std::string dir = data_folder() + "/relative/tuwien_rosalia_2025-001_5s/";
    obsset_t hour{};
    std::unique_ptr<navdata_t> nav(new navdata_t());
    stainfo_t station;
    init_stainfo(&station);
    for (const char* q : {"00", "15", "30", "45"}) {
        // For q = "15" the names are ROSR01TUW_R_20250010015_15M_05S_AA.rnx and rref001a15.25p.
        const std::string obs = dir + "ROSR01TUW_R_2025001" + (std::string("00") + q) + "_15M_05S_AA.rnx";
        const std::string navFile = dir + "rref001a" + q + ".25p";
        // One unreadable quarter fails the whole day.
        if (readrnx(obs.c_str(), 1, "", &hour, nav.get(), &station) <= 0 ||
            readrnx(navFile.c_str(), 1, "", nullptr, nav.get(), nullptr) <= 0) {
            free_obsset(&hour);
            free_navdata(nav.get(), NAV_ALL);
            return path;
        }
    }
    // The epoch grouping below compares neighbouring records and takes data[0] as the start, so it
    // needs time order.
    sortobs(&hour);
    uniqnav(nav.get());

    // Observation types per system: pseudorange, phase, Doppler and SNR of
    // every code the records carry.
    std::unique_ptr<rnxoutopt_t> opt(new rnxoutopt_t());
    opt->version = 3.04;
    opt->interval = 30.0;
    opt->systems = SYS_GPS | SYS_GLO | SYS_GAL | SYS_QZS | SYS_SBS | SYS_CMP | SYS_IRN;
    std::snprintf(opt->marker_name, sizeof opt->marker_name, "%s", station.marker_name);
    for (int k = 0; k < 3; k++) opt->approx_position[k] = station.approx_position[k];
    std::set<int> codes[RNX_NUM_SYS];
    for (int i = 0; i < hour.n; i++) {
        const int row = rinexRow(sat_to_system(hour.data[i].sat, nullptr));
        if (row < 0) continue;
        for (int j = 0; j < OBS_NUM_SLOTS; j++)
            if (hour.data[i].code[j]) codes[row].insert(hour.data[i].code[j]);
    }
    for (int row = 0; row < RNX_NUM_SYS; row++) {
        int n = 0;
        for (const int code : codes[row]) {
            for (const char kind : {'C', 'L', 'D', 'S'}) {
                // Leaves only the inner loop; further codes then add nothing, as n stays at the
                // limit.
                if (n >= RNX_MAX_OBSTYPE) break;
                // Code text "1C" gives C1C, L1C, D1C and S1C: three characters and the terminator
                // fill the 4 bytes.
                std::snprintf(opt->obs_types[row][n++], 4, "%c%s", kind, obscode_to_text(uint8_t(code), nullptr));
            }
        }
        opt->obs_type_count[row] = n;
    }
    const gnsstime_t start = hour.data[0].time;
    opt->time_first = start;
    opt->time_last = gnsstime_add(start, 24 * 3600.0 - 30.0);

    const std::string obsFile = folder() + "/rosr0010.25o";
    const std::string navFile = folder() + "/rosr0010.25p";
    FILE* fo = std::fopen(obsFile.c_str(), "w");
    FILE* fn = std::fopen(navFile.c_str(), "w");
    bool ok = fo && fn && outrnxobsh(fo, opt.get(), nav.get()) && outrnxnavh(fn, opt.get(), nav.get());
    for (int k = 0; k < 24 && ok; k++) {
        const double shift = 3600.0 * k;
        for (int first = 0; first < hour.n && ok;) {
            // Records within 25 ms of the first form one epoch, the half-open range first to end.
            int end = first + 1;
            while (end < hour.n && gnsstime_diff(hour.data[end].time, hour.data[first].time) <= 0.025) end++;
            double tow = gnsstime_to_gpsweek(hour.data[first].time, nullptr);
            // remainder rounds to the nearest multiple, so 29.995 s gives -0.005 and is kept,
            // while 5 s is dropped.
            if (std::fabs(std::remainder(tow, 30.0)) < 0.01) {
                // A copy, because every hour's shift is applied to the original times.
                std::vector<satobs_t> epoch(hour.data + first, hour.data + end);
                for (satobs_t& o : epoch) o.time = gnsstime_add(o.time, shift);
                ok = outrnxobsb(fo, opt.get(), epoch.data(), int(epoch.size()), 0, 0) == 1;
            }
            first = end;
        }
        // The same orbits an hour later in the earth-fixed frame: the node
        // moves with the earth's rotation.
        for (int i = 0; i < nav->n && ok; i++) {
            kepleph_t e = nav->eph[i];
            e.toe = gnsstime_add(e.toe, shift);
            e.toc = gnsstime_add(e.toc, shift);
            e.ttr = gnsstime_add(e.ttr, shift);
            e.toe_sow += shift;
            // The orbit model subtracts OMEGA_EARTH times toe_sow from the node, so the later
            // toe_sow is cancelled here; one hour adds about 0.2625 rad.
            e.omega0 += OMEGA_EARTH * shift;
            // A record that was not written is a failure only if its system is among those
            // selected in opt.
            ok = outrnxknavb(fn, opt.get(), &e) == 1 || !(sat_to_system(e.sat, nullptr) & opt->systems);
        }
        // GLONASS and SBAS messages carry earth-fixed positions and velocities, so only their
        // times move.
        for (int i = 0; i < nav->ng && ok; i++) {
            gloeph_t g = nav->geph[i];
            g.toe = gnsstime_add(g.toe, shift);
            g.tof = gnsstime_add(g.tof, shift);
            ok = outrnxgnavb(fn, opt.get(), &g) == 1;
        }
        for (int i = 0; i < nav->ns && ok; i++) {
            sbaseph_t s = nav->seph[i];
            s.t0 = gnsstime_add(s.t0, shift);
            s.tof = gnsstime_add(s.tof, shift);
            ok = outrnxhnavb(fn, opt.get(), &s) == 1;
        }
    }
    // Buffered data may fail to reach the disk only at fclose, so its result counts as well.
    if (fo && std::fclose(fo) != 0) ok = false;
    if (fn && std::fclose(fn) != 0) ok = false;
    free_obsset(&hour);
    free_navdata(nav.get(), NAV_ALL);
    if (ok) path = obsFile;
    return path;
}

}  // namespace plotbench
