// Single-point positioning against independent truth: published station
// coordinates (UofC pillar N1 from its data set's README, the DELF marker
// from its RINEX header), a synthetic epoch of exact ranges from real
// broadcast orbits at a chosen position, pseudorange combinations written
// with carrier frequencies, and the chi-square table against the regularized
// incomplete gamma function computed here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "common/gnsstime.h"
#include "common/observations.h"
#include "common/options.h"
#include "common/satellites.h"
#include "geo/constants.h"
#include "geo/coordinates.h"
#include "nav/ephemeris.h"
#include "nav/navdata.h"
#include "pos/pntpos.h"
#include "pos/rtkctrl.h"
#include "rinex/rinex.h"
#include "pos_test_support.h"
#include "test_data.h"

namespace {

using pos_test::NavPtr;

constexpr double kC = 299792458.0;

// Observations and navigation data of one receiver, split into epochs.
struct Dataset {
    obsset_t obs{};
    std::unique_ptr<navdata_t> nav{new navdata_t()};
    stainfo_t sta{};
    std::vector<std::pair<int, int>> epochs;  // first record, count

    ~Dataset() {
        free_obsset(&obs);
        free_navdata(nav.get(), NAV_ALL);
    }
    std::vector<satobs_t> epoch(size_t k) const {
        const auto& e = epochs[k];
        return std::vector<satobs_t>(obs.data + e.first, obs.data + e.first + e.second);
    }
};

// Reads the files (full paths) or returns null.
std::unique_ptr<Dataset> load(const std::string& obs_file, const std::vector<std::string>& navs) {
    auto d = std::make_unique<Dataset>();
    for (const auto& n : navs) {
        if (readrnx(n.c_str(), 1, "", nullptr, d->nav.get(), nullptr) != 1) return nullptr;
    }
    if (readrnx(obs_file.c_str(), 1, "", &d->obs, nullptr, &d->sta) != 1) return nullptr;
    uniqnav(d->nav.get());
    sortobs(&d->obs);
    for (int i = 0; i < d->obs.n;) {
        int j = i;
        while (j < d->obs.n &&
               std::fabs(gnsstime_diff(d->obs.data[j].time, d->obs.data[i].time)) < EPOCH_TOLERANCE)
            j++;
        d->epochs.push_back({i, j - i});
        i = j;
    }
    return d;
}

procopt_t single_options(double elmask_deg) {
    procopt_t opt;
    opt.mode = POSMODE_SINGLE;
    opt.iono_opt = IONOOPT_BROADCAST;
    opt.trop_opt = TROPOPT_SAASTAMOINEN;
    opt.elevation_mask = elmask_deg * D2R;
    opt.pos_opt[POSOPT_RAIM_FDE] = 0;
    return opt;
}

// Antenna reference point: the marker moved up by the antenna height.
void antenna_point(const double* marker, double height, double* arp) {
    double pos[3], up[3];
    const double enu[3] = {0.0, 0.0, height};
    ecef_to_geodetic(marker, pos);
    enu_to_ecef_vec(pos, enu, up);
    for (int i = 0; i < 3; i++) arp[i] = marker[i] + up[i];
}

// Horizontal and vertical distance of rr from truth.
void hv_error(const double* rr, const double* truth, double* h, double* v) {
    double pos[3], d[3], enu[3];
    ecef_to_geodetic(truth, pos);
    for (int i = 0; i < 3; i++) d[i] = rr[i] - truth[i];
    ecef_to_enu_vec(pos, d, enu);
    *h = std::hypot(enu[0], enu[1]);
    *v = std::fabs(enu[2]);
}

// Single-point bound of the acceptance checks (m).
constexpr double kMaxHorizontal = 5.0;
constexpr double kMaxVertical = 10.0;

struct Solved {
    int status;
    solrec_t sol;
    std::string msg;
};

Solved solve(std::vector<satobs_t>& obs, const navdata_t* nav, const procopt_t& opt,
             satstate_t* ssat = nullptr, const solrec_t* start = nullptr) {
    Solved s{0, {}, ""};
    if (start) s.sol = *start;
    char msg[PNTPOS_MSG_SIZE];
    std::memset(msg, 'x', sizeof msg);
    s.status = pntpos(obs.data(), static_cast<int>(obs.size()), nav, nullptr, &opt, &s.sol, nullptr,
                      ssat, msg);
    s.msg = msg;
    return s;
}

// ------------------------------------------------------------ UofC pillar N1

// Pillar N1 from the data set's README: 51.079428128 N, -114.132860964 E,
// 1116.617 m (WGS 84), converted by GeographicLib's CartConvert. The antenna
// stands 1.771 m above it (RINEX header).
const double kN1Mark[3] = {-1641900.6531, -3664874.2919, 4939969.4718};
constexpr double kN1AntennaHeight = 1.771;
constexpr char kUofcObs[] = "relative/uofc_2007-324_nw1-nw2_1Hz/nw1_3240.07o";
constexpr char kUofcNav[] = "relative/uofc_2007-324_nw1-nw2_1Hz/nw1_3240.07n";

class PntposUofc : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        data_ = load(vexal::testing::data_path(kUofcObs), {vexal::testing::data_path(kUofcNav)})
                    .release();
    }
    static void TearDownTestSuite() {
        delete data_;
        data_ = nullptr;
    }
    void SetUp() override {
        VEXAL_DATA_FILE(path, kUofcObs);
        ASSERT_NE(data_, nullptr) << "cannot read " << path;
        ASSERT_EQ(data_->epochs.size(), 1740u);  // 18:50:25 .. 19:19:24, 1 s
        antenna_point(kN1Mark, kN1AntennaHeight, arp_);
        ssat_.reset(new satstate_t[MAX_SAT]());
    }

    static Dataset* data_;
    double arp_[3];
    // A 10 degree mask: over Calgary in this half hour only four or five
    // satellites stand above the default 15 degrees.
    procopt_t opt_ = single_options(10.0);
    std::unique_ptr<satstate_t[]> ssat_;
};
Dataset* PntposUofc::data_ = nullptr;

TEST_F(PntposUofc, EveryEpochWithinBoundOfPillarTruthAndStatic) {
    solrec_t prev{};
    int with_velocity = 0;
    for (size_t k = 0; k < data_->epochs.size(); k++) {
        auto obs = data_->epoch(k);
        const Solved s = solve(obs, data_->nav.get(), opt_, ssat_.get(), &prev);
        ASSERT_EQ(s.status, 1) << "epoch " << k << ": " << s.msg;
        EXPECT_EQ(s.msg, "");
        EXPECT_EQ(s.sol.status, SOLQ_SINGLE);
        double h, v;
        hv_error(s.sol.pos_vel, arp_, &h, &v);
        EXPECT_LE(h, kMaxHorizontal) << "epoch " << k;
        EXPECT_LE(v, kMaxVertical) << "epoch " << k;

        // Solution time = receiver time minus the receiver clock.
        EXPECT_NEAR(gnsstime_diff(s.sol.time, obs[0].time), -s.sol.clock[0], 1e-9);

        // The satellite table and the solution's block agree with the count.
        int used = 0;
        for (int i = 0; i < MAX_SAT; i++) used += ssat_[i].sol_valid;
        EXPECT_EQ(used, s.sol.nsat);
        EXPECT_EQ(s.sol.sat_count, s.sol.nsat);

        // The pillar does not move: Doppler velocity near zero (0.2 m/s is
        // several times the Doppler noise of an unweighted fit).
        // A velocity needs Doppler of four used satellites; some epochs of
        // the file lack most Doppler values.
        const double speed = std::sqrt(s.sol.pos_vel[3] * s.sol.pos_vel[3] +
                                       s.sol.pos_vel[4] * s.sol.pos_vel[4] +
                                       s.sol.pos_vel[5] * s.sol.pos_vel[5]);
        int doppler = 0;
        for (const auto& o : obs) doppler += ssat_[o.sat - 1].sol_valid && o.D[0] != 0.0f;
        EXPECT_EQ(speed > 0.0, doppler >= 4) << "epoch " << k;
        with_velocity += speed > 0.0;
        EXPECT_LT(speed, 0.2) << "epoch " << k;
        prev = s.sol;
    }
    EXPECT_GT(with_velocity, 1700);
}

TEST_F(PntposUofc, RaimExcludesA100MetreFault) {
    int cases = 0;
    for (size_t k = 0; k < data_->epochs.size(); k += 120) {
        auto clean = data_->epoch(k);
        const Solved base = solve(clean, data_->nav.get(), opt_, ssat_.get());
        ASSERT_EQ(base.status, 1);
        if (base.sol.nsat < 6) continue;  // one out must leave five
        std::vector<int> used;
        for (size_t i = 0; i < clean.size(); i++)
            if (ssat_[clean[i].sat - 1].sol_valid) used.push_back(static_cast<int>(i));

        for (int i : used) {
            SCOPED_TRACE("epoch " + std::to_string(k) + " sat " + std::to_string(clean[i].sat));
            auto faulty = clean;
            faulty[i].P[0] += 100.0;

            procopt_t off = opt_;
            const Solved no_raim = solve(faulty, data_->nav.get(), off);
            EXPECT_EQ(no_raim.status, 0);
            EXPECT_EQ(no_raim.sol.status, SOLQ_NONE);
            EXPECT_EQ(no_raim.msg.rfind("chi-square error nv=", 0), 0u) << no_raim.msg;

            procopt_t on = opt_;
            on.pos_opt[POSOPT_RAIM_FDE] = 1;
            const Solved raim = solve(faulty, data_->nav.get(), on, ssat_.get());
            ASSERT_EQ(raim.status, 1) << raim.msg;
            EXPECT_EQ(raim.msg, "");
            EXPECT_EQ(raim.sol.status, SOLQ_SINGLE);
            EXPECT_EQ(ssat_[faulty[i].sat - 1].sol_valid, 0);
            EXPECT_EQ(raim.sol.nsat, base.sol.nsat - 1);
            double h, v;
            hv_error(raim.sol.pos_vel, arp_, &h, &v);
            EXPECT_LE(h, kMaxHorizontal);
            EXPECT_LE(v, kMaxVertical);
            cases++;
        }
    }
    EXPECT_GE(cases, 50);
}

// The backward pass of a combined run takes a single point up where the
// forward pass's fit of the same epoch ended: from there the fit gives that
// solution to the last bit (position, covariance, clocks, velocity and the
// satellite table), whatever the starting point, with and without a record
// left out by fault exclusion. An end made on other records is not taken.
TEST_F(PntposUofc, FitTakenUpWhereItEndedGivesItsSolutionExactly) {
    procopt_t raim = opt_;
    raim.pos_opt[POSOPT_RAIM_FDE] = 1;
    int excluded = 0, cases = 0;
    for (size_t k = 0; k < data_->epochs.size(); k += 97) {
        for (int fault : {0, 1}) {
            SCOPED_TRACE("epoch " + std::to_string(k) + (fault ? " with a 100 m fault" : ""));
            auto obs = data_->epoch(k);
            if (fault) obs[obs.size() / 2].P[0] += 100.0;
            const int n = static_cast<int>(obs.size());
            std::unique_ptr<satstate_t[]> first(new satstate_t[MAX_SAT]()), again(new satstate_t[MAX_SAT]());
            solrec_t a{}, b{};
            pntpos_end_t end{};
            char msg_a[PNTPOS_MSG_SIZE], msg_b[PNTPOS_MSG_SIZE];
            const int ok = pntpos_from(obs.data(), n, data_->nav.get(), nullptr, &raim, &a, nullptr, first.get(),
                                       msg_a, nullptr, &end);
            if (!ok) {
                // Too few satellites to leave the faulty one out.
                ASSERT_TRUE(fault) << msg_a;
                EXPECT_EQ(end.valid, 0);
                continue;
            }
            ASSERT_EQ(end.valid, 1);
            EXPECT_EQ(end.records, n);
            excluded += end.excluded >= 0;
            // Another starting point: 2 km away.
            for (int i = 0; i < 3; i++) b.pos_vel[i] = a.pos_vel[i] + 1200.0 * (i + 1);
            ASSERT_EQ(pntpos_from(obs.data(), n, data_->nav.get(), nullptr, &raim, &b, nullptr, again.get(), msg_b,
                                  &end, nullptr), 1) << msg_b;
            EXPECT_EQ(std::string(msg_a), std::string(msg_b));
            EXPECT_EQ(std::memcmp(a.pos_vel, b.pos_vel, sizeof a.pos_vel), 0);
            EXPECT_EQ(std::memcmp(a.pos_cov, b.pos_cov, sizeof a.pos_cov), 0);
            EXPECT_EQ(std::memcmp(a.clock, b.clock, sizeof a.clock), 0);
            EXPECT_EQ(gnsstime_diff(a.time, b.time), 0.0);
            EXPECT_EQ(a.nsat, b.nsat);
            EXPECT_EQ(a.status, b.status);
            EXPECT_EQ(a.sat_count, b.sat_count);
            for (int i = 0; i < MAX_SAT; i++) {
                EXPECT_EQ(first[i].sol_valid, again[i].sol_valid);
                EXPECT_EQ(std::memcmp(&first[i].azimuth, &again[i].azimuth, sizeof(double)), 0);
                EXPECT_EQ(std::memcmp(&first[i].elevation, &again[i].elevation, sizeof(double)), 0);
                EXPECT_EQ(std::memcmp(first[i].code_resid, again[i].code_resid, sizeof(double)), 0);
            }
            // The pillar is where the solution is.
            double h, v;
            hv_error(b.pos_vel, arp_, &h, &v);
            EXPECT_LE(h, kMaxHorizontal);
            EXPECT_LE(v, kMaxVertical);

            // An end made on other records (one fewer) is not taken: the
            // epoch is solved as without it.
            auto fewer = obs;
            fewer.pop_back();
            solrec_t c{}, d{};
            const int fresh = pntpos_from(fewer.data(), n - 1, data_->nav.get(), nullptr, &raim, &c, nullptr,
                                          nullptr, msg_a, nullptr, nullptr);
            EXPECT_EQ(pntpos_from(fewer.data(), n - 1, data_->nav.get(), nullptr, &raim, &d, nullptr, nullptr, msg_b,
                                  &end, nullptr), fresh);
            EXPECT_EQ(std::memcmp(c.pos_vel, d.pos_vel, sizeof c.pos_vel), 0);
            cases++;
        }
    }
    EXPECT_GE(cases, 30);
    EXPECT_GE(excluded, 10);  // the faulty epochs went through fault exclusion
}

TEST_F(PntposUofc, RaimNotTriedWithFiveObservations) {
    auto obs = data_->epoch(600);
    // Five records, one of them 100 m off.
    std::vector<satobs_t> five;
    for (const auto& o : obs) {
        if (five.size() < 5 && o.P[0] != 0.0) five.push_back(o);
    }
    ASSERT_EQ(five.size(), 5u);
    five[2].P[0] += 100.0;
    procopt_t low = single_options(0.0);
    const Solved off = solve(five, data_->nav.get(), low);
    ASSERT_EQ(off.status, 0);
    low.pos_opt[POSOPT_RAIM_FDE] = 1;
    const Solved on = solve(five, data_->nav.get(), low);
    EXPECT_EQ(on.status, 0);
    EXPECT_EQ(on.msg, off.msg);
}

TEST_F(PntposUofc, DuplicatedSatelliteRecordsAreBothDropped) {
    auto obs = data_->epoch(900);
    const Solved clean = solve(obs, data_->nav.get(), opt_, ssat_.get());
    ASSERT_EQ(clean.status, 1);
    int dup = -1;
    for (size_t i = 0; i < obs.size(); i++)
        if (ssat_[obs[i].sat - 1].sol_valid) dup = static_cast<int>(i);
    ASSERT_GE(dup, 0);
    const int sat = obs[dup].sat;
    obs.insert(obs.begin() + dup, obs[dup]);

    const Solved s = solve(obs, data_->nav.get(), opt_, ssat_.get());
    ASSERT_EQ(s.status, 1) << s.msg;
    EXPECT_EQ(s.sol.nsat, clean.sol.nsat - 1);
    EXPECT_EQ(ssat_[sat - 1].sol_valid, 0);
}

// ------------------------------------------------------------ DELF marker

// DELF (2021-01-01, GPS + GLONASS) with the navigation files of that day in
// the data set: the mixed AMEL file holds no GPS record at all (four Galileo
// and BeiDou records, two GLONASS ones), and the GLONASS file amel0010.21g six
// records, one of them (R01, 23:45 the day before) within half an hour of the
// first epochs. No epoch has four satellites with a valid ephemeris, so none
// may be solved (a position from a record hours off its reference time would
// be metres to kilometres wrong); each fails with the engine's count message.
// (No navigation file of the data set covers these epochs for GPS, so the
// header's official coordinate cannot be checked here.)
TEST(PntposDelft, NoEpochSolvedWithoutValidEphemerides) {
    VEXAL_DATA_FILE(obs_path, "rinex/obs_v2/delf0010.21o");
    VEXAL_DATA_FILE(nav_path, "rinex/nav_v3/AMEL00NLD_R_20210010000_01D_MN.rnx");
    VEXAL_DATA_FILE(glo_path, "rinex/nav_v2/amel0010.21g");
    auto d = load(obs_path, {nav_path, glo_path});
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->epochs.size(), 105u);  // 00:00 .. 00:52, 30 s
    int gps_eph = 0;
    for (int i = 0; i < d->nav->n; i++) gps_eph += sat_to_system(d->nav->eph[i].sat, nullptr) == SYS_GPS;
    ASSERT_EQ(gps_eph, 0);
    ASSERT_GE(d->nav->ng, 6);  // both files' GLONASS records were read

    procopt_t opt = single_options(10.0);
    opt.navsys = SYS_GPS | SYS_GLO;
    for (size_t k = 0; k < d->epochs.size(); k++) {
        auto obs = d->epoch(k);
        const Solved s = solve(obs, d->nav.get(), opt);
        EXPECT_EQ(s.status, 0) << "epoch " << k << " solved without valid ephemerides";
        EXPECT_EQ(s.sol.status, SOLQ_NONE) << "epoch " << k;
        EXPECT_EQ(s.msg.rfind("lack of valid sats ns=", 0), 0u) << "epoch " << k << ": " << s.msg;
    }
}

// ------------------------------------------------------------ Rosalia, BeiDou-3

// GPS + Galileo + BeiDou at the first Rosalia epoch with a 3 degree mask and
// no signal-strength mask (two low satellites, C02 and G31, are below its
// 35 dB-Hz default):
// the satellites used are those that testing/truth/rosalia_visible.py finds
// above the mask from the navigation text (first pseudorange, healthy
// ephemeris of the file, broadcast orbit): 34, BeiDou-3 C39 (24.4 deg), C41
// (4.9 deg) and the geostationary C60 (10.0 deg) among them. The nearest
// elevations to the mask are 1.7 deg (G19, below) and 4.9 deg (C41, above).
TEST(PntposRosalia, BeiDouThreeSatellitesAreUsedAboveTheMask) {
    VEXAL_DATA_FILE(obs_path,
                    "relative/tuwien_rosalia_2025-001_5s/ROSR01TUW_R_20250010000_15M_05S_AA.rnx");
    VEXAL_DATA_FILE(nav_path, "relative/tuwien_rosalia_2025-001_5s/rref001a00.25p");
    auto d = load(obs_path, {nav_path});
    ASSERT_NE(d, nullptr);
    procopt_t opt = single_options(3.0);
    opt.navsys = SYS_GPS | SYS_GAL | SYS_CMP;
    opt.snr_mask.enabled[0] = opt.snr_mask.enabled[1] = 0;
    std::unique_ptr<satstate_t[]> ssat(new satstate_t[MAX_SAT]());
    auto obs = d->epoch(0);
    const Solved s = solve(obs, d->nav.get(), opt, ssat.get());
    ASSERT_EQ(s.status, 1) << s.msg;
    std::vector<std::string> used;
    for (int sat = 1; sat <= MAX_SAT; sat++) {
        char id[8];
        if (ssat[sat - 1].sol_valid) used.push_back(sat_to_id(sat, id));
    }
    const std::vector<std::string> truth = {
        "G02", "G03", "G04", "G08", "G10", "G14", "G17", "G21", "G28", "G31", "G32", "E02",
        "E04", "E06", "E09", "E11", "E12", "E19", "E36", "C02", "C05", "C06", "C09", "C13",
        "C16", "C19", "C20", "C29", "C30", "C32", "C35", "C39", "C41", "C60"};
    std::vector<std::string> want = truth;
    std::sort(want.begin(), want.end());
    std::sort(used.begin(), used.end());
    EXPECT_EQ(used, want);
    EXPECT_EQ(s.sol.nsat, 34);
}

// ------------------------------------------------------------ synthetic epoch

// Exact pseudoranges from the broadcast orbits of the Rosalia navigation file
// to a chosen receiver position: range with the standard first-order
// earth-rotation term, receiver clock and per-system time offsets, no
// atmosphere, no group delays.
struct SyntheticCase {
    const char* name;
    int navsys;
    double offsets_ns[4];  // receiver clock offset of GPS, then GLONASS, Galileo, BeiDou from it
};

void PrintTo(const SyntheticCase& c, std::ostream* os) { *os << c.name; }

class PntposSynthetic : public ::testing::TestWithParam<SyntheticCase> {};

TEST_P(PntposSynthetic, ExactRangesGiveThePositionToAMillimetre) {
    const SyntheticCase& c = GetParam();
    VEXAL_DATA_FILE(nav_path, "relative/tuwien_rosalia_2025-001_5s/rref001a00.25p");
    NavPtr nav(new navdata_t());
    ASSERT_EQ(readrnx(nav_path.c_str(), 1, "", nullptr, nav.get(), nullptr), 1);
    uniqnav(nav.get());
    for (int i = 0; i < nav->n; i++) nav->eph[i].tgd[0] = nav->eph[i].tgd[1] = 0.0;

    const double rr[3] = {4127831.9488, 1207193.3655, 4695247.2003};  // Rosalia reference (header)
    double pos[3];
    ecef_to_geodetic(rr, pos);
    const gnsstime_t t_true = gnsstime_from_calendar({2025, 1, 1, 0, 10, 0});
    const double b = c.offsets_ns[0] * 1e-9;

    std::vector<satobs_t> obs;
    int per_system[4] = {0, 0, 0, 0};
    for (int sat = 1; sat <= MAX_SAT; sat++) {
        const int sys = sat_to_system(sat, nullptr);
        const int frame = sys == SYS_GLO ? 1 : sys == SYS_GAL ? 2 : sys == SYS_CMP ? 3 : 0;
        if (!(sys & c.navsys) || sys == SYS_SBS) continue;
        double rs[6], dts[2], var;
        int svh;
        double rho = 0.0, e[3];
        bool ok = true;
        for (int it = 0; it < 5 && ok; it++) {
            const gnsstime_t tx = gnsstime_add(t_true, -rho / kC);
            ok = ephpos(tx, t_true, sat, nav.get(), -1, rs, dts, &var, &svh) == 1 && svh == 0;
            double d[3];
            for (int j = 0; j < 3; j++) d[j] = rs[j] - rr[j];
            const double g = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            for (int j = 0; j < 3; j++) e[j] = d[j] / g;
            rho = g + OMEGA_EARTH * (rs[0] * rr[1] - rs[1] * rr[0]) / kC;
        }
        if (!ok || nav->lam[sat - 1][0] == 0.0) continue;
        double azel[2];
        if (azimuth_elevation(pos, e, azel) < 15.0 * D2R) continue;

        satobs_t o{};
        o.time = gnsstime_add(t_true, b);
        o.sat = static_cast<uint8_t>(sat);
        o.rcv = OBS_RCV_ROVER;
        o.code[0] = CODE_L1C;
        const double offset = frame ? c.offsets_ns[frame] * 1e-9 : 0.0;
        o.P[0] = rho + kC * (b + offset) - kC * dts[0];
        obs.push_back(o);
        per_system[frame]++;
    }
    ASSERT_GE(obs.size(), 5u);
    obs[0].event_time = gnsstime_from_calendar({2025, 1, 1, 0, 9, 59.5});
    obs[0].mark_count = 2;

    procopt_t opt = single_options(10.0);
    opt.navsys = c.navsys;
    opt.iono_opt = IONOOPT_OFF;
    opt.trop_opt = TROPOPT_OFF;
    const Solved s = solve(obs, nav.get(), opt);
    ASSERT_EQ(s.status, 1) << s.msg;
    EXPECT_EQ(s.sol.nsat, static_cast<int>(obs.size()));
    for (int i = 0; i < 3; i++) EXPECT_NEAR(s.sol.pos_vel[i], rr[i], 1e-3) << "axis " << i;
    // 1 mm of range is 3.3 ps.
    EXPECT_NEAR(s.sol.clock[0], b, 1e-11);
    for (int f = 1; f < 4; f++) {
        const double expected = per_system[f] ? c.offsets_ns[f] * 1e-9 : 0.0;
        EXPECT_NEAR(s.sol.clock[f], expected, 1e-11) << "frame " << f;
    }
    EXPECT_NEAR(gnsstime_diff(s.sol.time, t_true), 0.0, 1e-11);
    EXPECT_EQ(s.sol.event_time.time, obs[0].event_time.time);
    EXPECT_EQ(s.sol.mark_count, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Systems, PntposSynthetic,
    ::testing::Values(SyntheticCase{"GpsOnly", SYS_GPS, {250000.0, 0.0, 0.0, 0.0}},
                      SyntheticCase{"FourFrames", SYS_GPS | SYS_GLO | SYS_GAL | SYS_CMP,
                                    {-83000.0, 41.5, -27.25, 12.0}}),
    [](const ::testing::TestParamInfo<SyntheticCase>& i) { return std::string(i.param.name); });

// ------------------------------------------------------------ validation

// Regularized upper incomplete gamma function Q(a, x): series for x < a + 1,
// Lentz continued fraction beyond.
double gamma_q(double a, double x) {
    const double lg = std::lgamma(a);
    if (x < a + 1.0) {
        double term = 1.0 / a, sum = term;
        for (int n = 1; n < 1000; n++) {
            term *= x / (a + n);
            sum += term;
            if (std::fabs(term) < std::fabs(sum) * 1e-16) break;
        }
        return 1.0 - sum * std::exp(-x + a * std::log(x) - lg);
    }
    const double tiny = 1e-300;
    double b = x + 1.0 - a, cc = 1.0 / tiny, d = 1.0 / b, h = d;
    for (int i = 1; i < 1000; i++) {
        const double an = -i * (i - a);
        b += 2.0;
        d = an * d + b;
        if (std::fabs(d) < tiny) d = tiny;
        cc = b + an / cc;
        if (std::fabs(cc) < tiny) cc = tiny;
        d = 1.0 / d;
        const double del = d * cc;
        h *= del;
        if (std::fabs(del - 1.0) < 1e-16) break;
    }
    return std::exp(-x + a * std::log(x) - lg) * h;
}

TEST(PntposChiSquare, TableIsTheUpperTenthPercentPointToOneDecimal) {
    // Textbook values first, as a check of the gamma function above.
    EXPECT_NEAR(gamma_q(0.5, 10.828 / 2.0), 0.001, 2e-6);
    EXPECT_NEAR(gamma_q(50.0, 149.449 / 2.0), 0.001, 2e-6);
    for (int k = 1; k <= CHISQR_MAX_DOF; k++) {
        const double t = chisqr_upper(k);
        // The true point lies within half a unit of the last decimal.
        EXPECT_GT(gamma_q(k / 2.0, (t - 0.05 - 1e-9) / 2.0), 0.001) << "dof " << k << " " << t;
        EXPECT_LT(gamma_q(k / 2.0, (t + 0.05 + 1e-9) / 2.0), 0.001) << "dof " << k << " " << t;
    }
    EXPECT_EQ(chisqr_upper(0), chisqr_upper(1));
    EXPECT_EQ(chisqr_upper(500), chisqr_upper(CHISQR_MAX_DOF));
}

TEST(PntposValidation, ChiSquareAndGdopBoundaries) {
    // Six satellites spread over the sky.
    const double azel[12] = {0.0, 1.2, 1.0, 0.5, 2.1, 0.7, 3.3, 0.4, 4.4, 0.9, 5.5, 0.3};
    const int vsat[6] = {1, 1, 1, 1, 1, 1};
    double dop[4];
    compute_dops(6, azel, 0.0, dop);
    ASSERT_GT(dop[0], 0.0);

    procopt_t opt = single_options(0.0);
    opt.max_gdop = dop[0];
    char msg[PNTPOS_MSG_SIZE];
    std::vector<double> v(9, 0.0);

    struct Case {
        const char* name;
        int nv;
        double vv;        // sum of squared weighted residuals
        double max_gdop;  // relative to the geometry's GDOP
        int expected;
        const char* msg;
    } cases[] = {
        {"seven rows: no chi-square test", 7, 1e6, 0.0, 1, ""},
        {"one degree of freedom below 10.8", 8, 10.79, 0.0, 1, ""},
        {"one degree of freedom above 10.8", 8, 10.81, 0.0, 0, "chi-square error nv=8 vv=10.8 cs=10.8"},
        {"two degrees of freedom above 13.8", 9, 13.9, 0.0, 0, "chi-square error nv=9 vv=13.9 cs=13.8"},
        {"gdop equal to the limit", 8, 0.0, 0.0, 1, ""},
        {"gdop above the limit", 8, 0.0, -1e-6, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::fill(v.begin(), v.end(), 0.0);
        v[0] = std::sqrt(c.vv);
        opt.max_gdop = dop[0] + c.max_gdop;
        std::strcpy(msg, "");
        EXPECT_EQ(valsol(azel, vsat, 6, &opt, v.data(), c.nv, msg), c.expected);
        if (c.msg) EXPECT_STREQ(msg, c.msg);
        else EXPECT_EQ(std::string(msg).rfind("gdop error nv=8 gdop=", 0), 0u) << msg;
    }

    // Fewer than four satellites above the mask: no GDOP, no solution.
    opt.max_gdop = 30.0;
    opt.elevation_mask = 0.8;
    EXPECT_EQ(valsol(azel, vsat, 6, &opt, v.data(), 7, msg), 0);
    EXPECT_STREQ(msg, "gdop error nv=7 gdop=0.0");
}

// ------------------------------------------------------------ pseudorange corrections

TEST(PntposPseudorange, CombinationsAndCodeBiases) {
    // Carrier frequencies (MHz).
    const double f1 = 1575.42, f2 = 1227.60, e5a = 1176.45;
    std::unique_ptr<navdata_t> nav(new navdata_t());
    const int g05 = sat_from_id("G05"), e11 = sat_from_id("E11");
    nav->lam[g05 - 1][0] = kC / (f1 * 1e6);
    nav->lam[g05 - 1][1] = kC / (f2 * 1e6);
    nav->lam[e11 - 1][0] = kC / (f1 * 1e6);
    nav->lam[e11 - 1][2] = kC / (e5a * 1e6);
    kepleph_t eph[2] = {};
    eph[0].sat = g05;
    eph[0].tgd[0] = -1.0e-8;
    eph[1].sat = e11;
    eph[1].tgd[0] = 2.0e-9;
    nav->eph = eph;
    nav->n = nav->nmax = 2;

    const double P1 = 21000000.0, P2 = 21000004.0, P5 = 21000005.0;
    auto record = [&](int sat) {
        satobs_t o{};
        o.sat = static_cast<uint8_t>(sat);
        o.rcv = OBS_RCV_ROVER;
        o.P[0] = P1;
        o.P[1] = P2;
        o.P[2] = P5;
        o.code[0] = CODE_L1P;
        o.code[1] = CODE_L2P;
        o.code[2] = CODE_L5Q;
        return o;
    };
    auto ionofree = [](double fa, double fb, double pa, double pb) {
        return (fa * fa * pa - fb * fb * pb) / (fa * fa - fb * fb);
    };

    procopt_t single = single_options(10.0), iflc = single_options(10.0);
    iflc.iono_opt = IONOOPT_IONO_FREE;
    double var = 0.0;

    // GPS single frequency: the broadcast group delay comes off.
    satobs_t o = record(g05);
    EXPECT_NEAR(corrected_pseudorange(&o, nav.get(), nullptr, 1.0, 1, &single, &var),
                P1 - kC * -1.0e-8, 1e-6);
    EXPECT_DOUBLE_EQ(var, 0.09);
    EXPECT_DOUBLE_EQ(group_delay_m(g05, nav.get()), kC * -1.0e-8);
    EXPECT_DOUBLE_EQ(group_delay_m(sat_from_id("G06"), nav.get()), 0.0);

    // A C/A code takes the P1-C1 bias too.
    nav->cbias[g05 - 1][1] = 0.4;
    o.code[0] = CODE_L1C;
    EXPECT_NEAR(corrected_pseudorange(&o, nav.get(), nullptr, 1.0, 1, &single, nullptr),
                P1 + 0.4 - kC * -1.0e-8, 1e-6);
    nav->cbias[g05 - 1][1] = 0.0;
    o.code[0] = CODE_L1P;

    // A P1-P2 bias in the navigation data replaces the group delay.
    nav->cbias[g05 - 1][0] = 1.2;
    const double gamma = (f1 / f2) * (f1 / f2);
    EXPECT_NEAR(corrected_pseudorange(&o, nav.get(), nullptr, 1.0, 1, &single, nullptr),
                P1 - 1.2 / (1.0 - gamma), 1e-6);
    nav->cbias[g05 - 1][0] = 0.0;

    // Ionosphere-free: L1/L2 for GPS, E1/E5a for Galileo.
    EXPECT_NEAR(corrected_pseudorange(&o, nav.get(), nullptr, 1.0, 1, &iflc, nullptr),
                ionofree(f1, f2, P1, P2), 1e-6);
    satobs_t g = record(e11);
    EXPECT_NEAR(corrected_pseudorange(&g, nav.get(), nullptr, 1.0, 1, &iflc, nullptr),
                ionofree(f1, e5a, P1, P5), 1e-6);
    EXPECT_NEAR(corrected_pseudorange(&g, nav.get(), nullptr, 1.0, 1, &single, nullptr),
                P1 - kC * 2.0e-9, 1e-6);

    // Missing values give no pseudorange.
    satobs_t no_p2 = record(g05);
    no_p2.P[1] = 0.0;
    EXPECT_EQ(corrected_pseudorange(&no_p2, nav.get(), nullptr, 1.0, 1, &iflc, nullptr), 0.0);
    EXPECT_NE(corrected_pseudorange(&no_p2, nav.get(), nullptr, 1.0, 1, &single, nullptr), 0.0);
    satobs_t unknown = record(sat_from_id("G07"));  // no wavelength known
    EXPECT_EQ(corrected_pseudorange(&unknown, nav.get(), nullptr, 1.0, 1, &single, nullptr), 0.0);

    // Carrier-smoothed codes replace the observed ones only in that mode.
    std::unique_ptr<smoothstate_t, void (*)(smoothstate_t*)> smooth(smoothstate_new(),
                                                                     smoothstate_free);
    ASSERT_NE(smooth, nullptr);
    smooth->smoothed[0][g05 - 1][0] = P1 - 1.5;
    smooth->smoothed[0][g05 - 1][1] = P2 - 2.5;
    procopt_t smoothing = iflc;
    smoothing.smoothing = SMOOTHING_CODE;
    EXPECT_NEAR(corrected_pseudorange(&o, nav.get(), smooth.get(), 1.0, 1, &smoothing, nullptr),
                ionofree(f1, f2, P1 - 1.5, P2 - 2.5), 1e-6);
    smoothing.smoothing = SMOOTHING_POSITION;
    EXPECT_NEAR(corrected_pseudorange(&o, nav.get(), smooth.get(), 1.0, 1, &smoothing, nullptr),
                ionofree(f1, f2, P1, P2), 1e-6);

    // The SNR mask holds from the second iteration on.
    procopt_t masked = single;
    masked.snr_mask.enabled[0] = 1;
    satobs_t weak = record(g05);
    weak.snr[0] = 30 * 4;  // 30 dB-Hz, below the 35 dB-Hz default mask
    EXPECT_NE(corrected_pseudorange(&weak, nav.get(), nullptr, 0.5, 0, &masked, nullptr), 0.0);
    EXPECT_EQ(corrected_pseudorange(&weak, nav.get(), nullptr, 0.5, 1, &masked, nullptr), 0.0);

    nav->eph = nullptr;
    nav->n = nav->nmax = 0;
}

TEST(PntposModels, UncorrectedAtmosphereCarriesItsVariance) {
    std::unique_ptr<navdata_t> nav(new navdata_t());
    const double pos[3] = {51.0 * D2R, -114.0 * D2R, 1100.0}, azel[2] = {1.0, 30.0 * D2R};
    const gnsstime_t t = gnsstime_from_calendar({2007, 11, 20, 19, 0, 0});
    double d = -1.0, var = -1.0;
    struct Case {
        int iono;
        double var;
    } iono[] = {{IONOOPT_OFF, 25.0}, {IONOOPT_IONO_FREE, 0.0}, {IONOOPT_ESTIMATE, 0.0}};
    for (const auto& c : iono) {
        EXPECT_EQ(ionocorr(t, nav.get(), 5, pos, azel, c.iono, &d, &var), 1);
        EXPECT_EQ(d, 0.0);
        EXPECT_EQ(var, c.var) << "iono option " << c.iono;
    }
    EXPECT_EQ(tropcorr(t, nav.get(), pos, azel, TROPOPT_OFF, &d, &var), 1);
    EXPECT_EQ(d, 0.0);
    EXPECT_EQ(var, 9.0);
    // Saastamoinen: 0.3 m over (sin(el) + 0.1) as the standard deviation.
    EXPECT_EQ(tropcorr(t, nav.get(), pos, azel, TROPOPT_SAASTAMOINEN, &d, &var), 1);
    EXPECT_GT(d, 2.3 * 2 * 0.8);  // zenith ~2.3 m at 1100 m, mapped by ~2 at 30 degrees
    EXPECT_NEAR(var, std::pow(0.3 / 0.6, 2), 1e-12);
}

// ------------------------------------------------------------ bad input

TEST(PntposMalformed, EmptyAndInvalidRecordsFailCleanly) {
    std::unique_ptr<navdata_t> nav(new navdata_t());
    procopt_t opt = single_options(10.0);
    solrec_t sol{};
    sol.status = SOLQ_SINGLE;
    char msg[PNTPOS_MSG_SIZE];
    EXPECT_EQ(pntpos(nullptr, 3, nav.get(), nullptr, &opt, &sol, nullptr, nullptr, msg), 0);
    EXPECT_STREQ(msg, "no observation data");
    EXPECT_EQ(sol.status, SOLQ_NONE);
    satobs_t one{};
    EXPECT_EQ(pntpos(&one, 0, nav.get(), nullptr, &opt, &sol, nullptr, nullptr, msg), 0);
    EXPECT_STREQ(msg, "no observation data");

    // Records with impossible satellite numbers and no ephemerides at all.
    std::vector<satobs_t> junk(PNTPOS_MAX_OBS + 16);
    for (size_t i = 0; i < junk.size(); i++) {
        junk[i].sat = static_cast<uint8_t>(i % 3 == 0 ? 0 : 173 + i % 50);
        junk[i].P[0] = 2e7;
    }
    std::unique_ptr<satstate_t[]> ssat(new satstate_t[MAX_SAT]());
    std::vector<double> azel(2 * junk.size(), -7.0);
    EXPECT_EQ(pntpos(junk.data(), static_cast<int>(junk.size()), nav.get(), nullptr, &opt, &sol,
                     azel.data(), ssat.get(), msg),
              0);
    EXPECT_STREQ(msg, "lack of valid sats ns=4");
    // Only the first PNTPOS_MAX_OBS records are looked at; the rest of azel
    // is untouched.
    EXPECT_EQ(azel[2 * (PNTPOS_MAX_OBS - 1) + 1], 0.0);
    EXPECT_EQ(azel[2 * PNTPOS_MAX_OBS], -7.0);
}

class PntposUofcMalformed : public PntposUofc {};

TEST_F(PntposUofcMalformed, InvalidRecordsAmongRealOnesAreIgnored) {
    auto obs = data_->epoch(300);
    const Solved clean = solve(obs, data_->nav.get(), opt_);
    ASSERT_EQ(clean.status, 1);
    // Pad the epoch with records the fit cannot use, past the record limit.
    satobs_t bad{};
    bad.time = obs[0].time;
    bad.P[0] = 2.2e7;
    for (int i = 0; i < PNTPOS_MAX_OBS + 6; i++) {
        bad.sat = static_cast<uint8_t>(i % 2 ? 0 : 200);
        obs.push_back(bad);
    }
    satobs_t no_range = obs[0];
    no_range.P[0] = 0.0;
    obs.insert(obs.begin(), no_range);  // same satellite twice: both dropped
    const Solved s = solve(obs, data_->nav.get(), opt_, ssat_.get());
    ASSERT_EQ(s.status, 1) << s.msg;
    EXPECT_LE(s.sol.nsat, clean.sol.nsat);
    double h, v;
    hv_error(s.sol.pos_vel, arp_, &h, &v);
    EXPECT_LE(h, kMaxHorizontal);
    EXPECT_LE(v, kMaxVertical);
}

}  // namespace
