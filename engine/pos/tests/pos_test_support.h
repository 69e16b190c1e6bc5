// Helpers shared by the tests of engine/pos: GPS times of calendar dates,
// owners of a navigation data set and of filter records, the reader of XYZ
// solution files written with GPS week and time of week, one run of the
// post-processing driver into such a file, the Spirent rover track, and the
// UofC short-baseline pair as the relative-positioning tests process it
// (options, GPS runs, variants of its files made by the shared variant tool).
#pragma once

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "common/gnsstime.h"
#include "common/options.h"
#include "common/satellites.h"
#include "nav/navdata.h"
#include "pos/hooks.h"
#include "pos/postpos.h"
#include "pos/rtkctrl.h"
#include "test_data.h"

namespace pos_test {

// Name of a test made from a table row's text: letters and digits kept,
// everything else '_'.
template <typename Row>
inline std::string row_test_name(const ::testing::TestParamInfo<Row>& info) {
    std::string s;
    for (const char* p = info.param.name; *p; p++) s += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return s;
}

// GPS time of a calendar date and time of day.
inline gnsstime_t gpst(int y, int mo, int d, int h, int mi, double s) {
    return gnsstime_from_calendar(calendar_t{double(y), double(mo), double(d), double(h), double(mi), s});
}

// A navigation data set that frees its arrays with the record.
struct NavFree {
    void operator()(navdata_t* nav) const {
        free_navdata(nav, NAV_ALL);
        delete nav;
    }
};
using NavPtr = std::unique_ptr<navdata_t, NavFree>;

// A filter record on the heap, initialised for the options and released
// with rtkfree.
struct Filter {
    explicit Filter(const procopt_t& opt) : rtk(static_cast<rtkctrl_t*>(std::calloc(1, sizeof(rtkctrl_t)))) {
        rtkinit(rtk, &opt);
    }
    ~Filter() {
        rtkfree(rtk);
        std::free(rtk);
    }
    Filter(const Filter&) = delete;
    Filter& operator=(const Filter&) = delete;
    rtkctrl_t* operator->() { return rtk; }
    rtkctrl_t* rtk;
};

// A filter record from vav_new, released with vav_delete.
struct RtkDelete {
    void operator()(rtkctrl_t* rtk) const { vav_delete(rtk); }
};
using RtkPtr = std::unique_ptr<rtkctrl_t, RtkDelete>;

// One line of an XYZ solution file written with week and time of week.
struct XyzLine {
    double tow;  // s of the week
    double xyz[3];
    int q;
    double age = 0.0;  // s, age of differential
    double cov[3][3] = {};  // m^2, ECEF, from the written standard deviations
};

// The solution lines of such a file; "Time mark is not valid" lines go to
// *invalid when it is given, and are skipped otherwise.
inline std::vector<XyzLine> read_xyz_lines(const std::string& path, std::vector<std::string>* invalid = nullptr) {
    std::vector<XyzLine> out;
    std::ifstream in(path);
    std::string s;
    while (std::getline(in, s)) {
        if (s.empty() || s[0] == '%') continue;
        if (s.find("Time mark is not valid") != std::string::npos) {
            if (invalid) invalid->push_back(s);
            continue;
        }
        std::istringstream ls(s);
        int week, ns;
        double sd[6];
        XyzLine l{};
        ls >> week >> l.tow >> l.xyz[0] >> l.xyz[1] >> l.xyz[2] >> l.q >> ns;
        for (double& v : sd) ls >> v;
        ls >> l.age;
        // sdx sdy sdz sdxy sdyz sdzx, the last three signed square roots.
        auto var = [](double x) { return x * std::fabs(x); };
        const int at[3][3] = {{0, 3, 5}, {3, 1, 4}, {5, 4, 2}};
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) l.cov[i][j] = var(sd[at[i][j]]);
        out.push_back(l);
    }
    return out;
}

// With VEXAL_KEEP_SOLUTIONS naming a folder, a copy of each solution file a
// test writes is kept there as <suite>.<test>-<n>.pos, so that the outputs of
// two builds can be compared file by file (tools/compare_solutions.py).
inline void keep_solution(const std::string& out) {
    const char* dir = std::getenv("VEXAL_KEEP_SOLUTIONS");
    if (!dir || !*dir) return;
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "outside";
    for (char& c : name)
        if (c == '/') c = '_';
    static std::map<std::string, int> seen;
    const std::string kept = std::string(dir) + "/" + name + "-" + std::to_string(seen[name]++) + ".pos";
    std::ifstream in(out, std::ios::binary);
    std::ofstream copy(kept, std::ios::binary);
    if (in && copy) copy << in.rdbuf();
}

// One run of the driver over the given files into `out` (XYZ with week and
// time of week); with `trace`, the trace file at level 2 is read into it.
inline std::vector<XyzLine> run_driver(const std::vector<std::string>& files, const procopt_t& popt,
                                       const auxfileopt_t& fopt, const std::string& out, gnsstime_t ts = {},
                                       gnsstime_t te = {}, std::string* trace = nullptr) {
    solfmtopt_t sopt;
    sopt.format = SOLFORMAT_XYZ;
    sopt.time_fmt = TIMEFMT_WEEK_TOW;
    sopt.time_decimals = 3;
    sopt.trace_level = trace ? 2 : 0;
    std::vector<const char*> in;
    for (const auto& f : files) in.push_back(f.c_str());
    EXPECT_EQ(postpos(ts, te, 0.0, -1.0, &popt, &sopt, &fopt, in.data(), (int)in.size(), out.c_str(), "", ""),
              POSTPOS_DONE)
        << hooks_last_message();
    keep_solution(out);
    if (trace) *trace = ::vexal::testing::read_file(out + ".trace");
    return read_xyz_lines(out);
}

// ---------------------------------------------------------------- UofC pair

// nw2 (rover) against nw1 (base) on the UofC roof pillars, 2007-11-20.
namespace uofc {

inline const char* const DIR = "relative/uofc_2007-324_nw1-nw2_1Hz/";
// Pillar N1 of the data set's README (51.079428128 -114.132860964 1116.617
// m) in ECEF on WGS84 (python3, closed form).
constexpr double N1[3] = {-1641900.6530563, -3664874.2919496, 4939969.4717936};
constexpr double N1_LAT = 51.079428128, N1_LON = -114.132860964;  // degrees
// Rover antenna minus base antenna, east/north/up, from an independent
// double-difference batch solution of the same files
// (testing/truth/uofc_baseline.py), good to 1-2 mm; the README's pillar
// coordinates give (+2.9685, -0.0012, -0.0320).
constexpr double TRUE_ENU[3] = {2.9729, 0.0112, -0.0302};
constexpr double PILLAR_ENU[3] = {2.9685, -0.0012, -0.0320};
// Antenna heights of the RINEX headers: rover, base.
constexpr double HEADER_HEIGHT[2] = {1.289, 1.771};

// Options of a short-baseline run: base at N1, TRMR8_GNSS NONE calibrations
// (the caller names the ANTEX file) with the given antenna heights, no
// code smoothing; everything else the engine's defaults.
inline procopt_t options(int mode, int solution_type, const double height[2] = HEADER_HEIGHT) {
    procopt_t popt;
    popt.mode = mode;
    popt.solution_type = solution_type;
    popt.smoothing = SMOOTHING_OFF;
    popt.ref_pos = 0;
    for (int i = 0; i < 2; i++) {
        std::snprintf(popt.ant_type[i], OPT_TEXT_LEN, "TRMR8_GNSS      NONE");
        popt.ant_delta[i][2] = height[i];
    }
    for (int i = 0; i < 3; i++) popt.base_pos[i] = N1[i];
    return popt;
}

// East, north and up of an ECEF point from N1.
inline void enu_from_n1(const double* xyz, double* enu) {
    const double lat = N1_LAT * M_PI / 180.0, lon = N1_LON * M_PI / 180.0;
    const double e[3] = {-std::sin(lon), std::cos(lon), 0.0};
    const double n[3] = {-std::sin(lat) * std::cos(lon), -std::sin(lat) * std::sin(lon), std::cos(lat)};
    const double u[3] = {std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
    enu[0] = enu[1] = enu[2] = 0.0;
    for (int i = 0; i < 3; i++) {
        const double d = xyz[i] - N1[i];
        enu[0] += e[i] * d;
        enu[1] += n[i] * d;
        enu[2] += u[i] * d;
    }
}

// Error of a solution against the independent baseline with the header
// antenna heights, east/north/up (m), and the variances of those components
// from the solution's covariance (m^2).
inline void truth_enu_error(const XyzLine& l, double* err, double* var) {
    const double lat = N1_LAT * M_PI / 180.0, lon = N1_LON * M_PI / 180.0;
    const double frame[3][3] = {{-std::sin(lon), std::cos(lon), 0.0},
                                {-std::sin(lat) * std::cos(lon), -std::sin(lat) * std::sin(lon), std::cos(lat)},
                                {std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)}};
    double enu[3];
    enu_from_n1(l.xyz, enu);
    const double truth[3] = {TRUE_ENU[0], TRUE_ENU[1], TRUE_ENU[2] + HEADER_HEIGHT[1] - HEADER_HEIGHT[0]};
    for (int a = 0; a < 3; a++) {
        err[a] = enu[a] - truth[a];
        var[a] = 0.0;
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) var[a] += frame[a][i] * l.cov[i][j] * frame[a][j];
    }
}

// Distance (m) of an ECEF rover position from the independent baseline with
// the header antenna heights (the rover antenna stands still on its pillar).
inline double truth_error(const double* xyz) {
    double enu[3];
    enu_from_n1(xyz, enu);
    const double truth[3] = {TRUE_ENU[0], TRUE_ENU[1], TRUE_ENU[2] + HEADER_HEIGHT[1] - HEADER_HEIGHT[0]};
    double d2 = 0.0;
    for (int i = 0; i < 3; i++) d2 += (enu[i] - truth[i]) * (enu[i] - truth[i]);
    return std::sqrt(d2);
}

// Options and files of the GPS runs the clock-step and pass tests make on
// the pair: continuous ambiguity resolution, no signal-strength masks,
// receiver antennas from the ANTEX file atx; the solutions written to out.
inline std::vector<XyzLine> run_gps(const std::string& rover, const std::string& base, const std::string& nav,
                                    const std::string& atx, int mode, int solution_type, const std::string& out) {
    procopt_t popt = options(mode, solution_type);
    popt.navsys = SYS_GPS;
    popt.ar_mode = ARMODE_CONTINUOUS;
    popt.snr_mask.enabled[0] = popt.snr_mask.enabled[1] = 0;
    auxfileopt_t fopt;
    std::snprintf(fopt.rcv_antenna, OPT_PATH_LEN, "%s", atx.c_str());
    return run_driver({rover, base, nav}, popt, fopt, out);
}

// The shared tool that writes variants of the pair's RINEX files
// (../tools/rinex2_variant.py beside the data folder); empty when it or
// /usr/bin/python3 is missing.
inline std::string variant_tool() {
    const std::string& data = ::vexal::testing::data_dir();
    if (data.empty()) return "";
    const std::string tool = data + "/../tools/rinex2_variant.py";
    return ::access(tool.c_str(), R_OK) == 0 && ::access("/usr/bin/python3", X_OK) == 0 ? tool : "";
}

// Writes the variant of `src` made with the tool's arguments `args` into
// `dst`; false when the tool fails.
inline bool make_variant(const std::string& tool, const std::string& src, const std::string& dst,
                         const std::string& args) {
    const std::string cmd = "/usr/bin/python3 '" + tool + "' '" + src + "' '" + dst + "' " + args + " 2>&1; echo rc=$?";
    return ::vexal::testing::command_output(cmd).find("rc=0") != std::string::npos;
}

// One epoch of testing/truth/uofc_kinematic.py's output: whole second of
// the week, rover minus base (ECEF m), and whether every integer of the
// epoch is fixed.
struct KinematicEpoch {
    long tow;
    double d[3];
    bool all_fixed;
};

// The epochs the independent kinematic solution prints for the given
// arguments; empty where the program or python3 is missing.
inline std::vector<KinematicEpoch> kinematic_epochs(const std::string& args) {
    std::vector<KinematicEpoch> epochs;
    const std::string program = ::vexal::testing::source_dir() + "/testing/truth/uofc_kinematic.py";
    if (::access(program.c_str(), R_OK) != 0 || ::access("/usr/bin/python3", X_OK) != 0) return epochs;
    const std::string out = ::vexal::testing::command_output("VEXAL_TEST_DATA='" + ::vexal::testing::data_dir() +
                                                             "' /usr/bin/python3 '" + program + "' " + args);
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        std::istringstream ls(line);
        std::string tag;
        double tow, d[3], rms;
        int nsat, all_fixed;
        if (ls >> tag >> tow >> d[0] >> d[1] >> d[2] >> nsat >> rms >> all_fixed && tag == "EPOCH")
            epochs.push_back({std::lround(tow), {d[0], d[1], d[2]}, all_fixed != 0});
    }
    return epochs;
}

}  // namespace uofc

// ---------------------------------------------------------------- KRVR pole

// The rover pole KRVR against the tripod KREF (relative/
// uofc_2008-020_nw1-kref-krvr_5s, 13-19 m, 5 s, the rover carried around).
namespace krvr {

inline const char* const DIR = "relative/uofc_2008-020_nw1-kref-krvr_5s/";

// The tripod as the folder README gives it (a float solution some 0.6 m
// off: no truth, but the base position of the rover's runs, where it moves
// the vector by far less than a millimetre).
inline std::vector<double> kref_readme() {
    const double lat = 51.0942482158 * M_PI / 180.0, lon = -114.1377699758 * M_PI / 180.0, h = 1092.957;
    const double a = 6378137.0, e2 = 1.0 / 298.257223563 * (2.0 - 1.0 / 298.257223563);
    const double n = a / std::sqrt(1.0 - e2 * std::sin(lat) * std::sin(lat));
    return {(n + h) * std::cos(lat) * std::cos(lon), (n + h) * std::cos(lat) * std::sin(lon),
            (n * (1.0 - e2) + h) * std::sin(lat)};
}

// The independent kinematic solution of testing/truth/uofc_kinematic.py
// (--case krvr: double differences with the integers of the whole file,
// KREF at its static position, tags rounded to the second) at its epochs
// with every integer fixed: rover minus tripod (ECEF m) by second of the
// week; empty where the program or python3 is missing (run once per test
// program, about 10 s).
inline const std::map<long, std::vector<double>>& truth() {
    static const std::map<long, std::vector<double>> t = [] {
        std::map<long, std::vector<double>> m;
        for (const uofc::KinematicEpoch& e : uofc::kinematic_epochs("--case krvr"))
            if (e.all_fixed) m[e.tow] = {e.d[0], e.d[1], e.d[2]};
        return m;
    }();
    return t;
}

}  // namespace krvr

// ---------------------------------------------------------------- Rosalia pair

// The canopy receiver ROSA01TUW against the open-sky ROSR01TUW at its header
// position, 2025-01-01 00:00-01:00: an independent float carrier-phase batch
// of each 15-minute file (testing/truth/rosalia_batch.py: GPS and Galileo
// L1, own orbits), the four combined. Under the canopy the four files'
// positions lie up to 3 m from this one (their formal sigmas of 3-9 cm are
// far too optimistic on reflected signals): it is good to about 3 m.
constexpr double CANOPY_BATCH[3] = {4127445.805, 1206913.310, 4695540.545};
constexpr double CANOPY_BATCH_UNCERTAINTY = 3.0;  // m
// What half a file (7.5 minutes) tells alone, the farthest of the eight
// halves from CANOPY_BATCH (rosalia_batch.py, "half" lines): the half's
// static float batch, and the farthest epoch of its kinematic float batch
// (one position per epoch, float ambiguities of the half's arcs).
constexpr double CANOPY_HALF_STATIC = 5.59;      // m
constexpr double CANOPY_HALF_KINEMATIC = 13.47;  // m

inline double canopy_batch_distance(const double* xyz) {
    double d2 = 0.0;
    for (int i = 0; i < 3; i++) d2 += (xyz[i] - CANOPY_BATCH[i]) * (xyz[i] - CANOPY_BATCH[i]);
    return std::sqrt(d2);
}

// Rover track of the Spirent simulator's PVA file (gzip CSV) at whole
// seconds: ECEF by second of the week.
inline std::map<long, std::vector<double>> spirent_truth(const std::string& path) {
    std::map<long, std::vector<double>> truth;
    gzFile gz = gzopen(path.c_str(), "rb");
    EXPECT_TRUE(gz) << path;
    if (!gz) return truth;
    char line[512];
    while (gzgets(gz, line, sizeof line)) {
        std::vector<double> v;
        std::stringstream ss(line);
        for (std::string cell; std::getline(ss, cell, ',');) v.push_back(std::atof(cell.c_str()));
        if (v.size() < 7 || std::fabs(v[3] - std::round(v[3])) > 1e-6) continue;
        truth[std::lround(v[3])] = {v[4], v[5], v[6]};
    }
    gzclose(gz);
    return truth;
}

}  // namespace pos_test
