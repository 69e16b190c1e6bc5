// Relative filter end to end through the post-processing driver on the UofC
// 1 Hz pair.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/gnsstime.h"
#include "common/options.h"
#include "common/satellites.h"
#include "geo/coordinates.h"
#include "pos/hooks.h"
#include "pos/postpos.h"
#include "common/observations.h"
#include "nav/navdata.h"
#include "pos/relpos_internal.h"
#include "pos/rtkctrl.h"
#include "pos_test_support.h"
#include "test_data.h"

namespace {

using pos_test::gpst;

const char* const UOFC = "relative/uofc_2007-324_nw1-nw2_1Hz/";

struct SolLine {
    double t;  // s of the day
    double x, y, z;
    int q;
    double cov[3][3];  // m^2, ECEF
};

std::vector<SolLine> read_solution(const std::string& path) {
    std::ifstream in(path);
    std::vector<SolLine> out;
    for (std::string l; std::getline(in, l);) {
        if (l.empty() || l[0] == '%') continue;
        int y, mo, d, h, mi;
        double s;
        SolLine sl{};
        int ns = 0;
        double sd[6] = {};
        if (std::sscanf(l.c_str(), "%d/%d/%d %d:%d:%lf %lf %lf %lf %d %d %lf %lf %lf %lf %lf %lf", &y, &mo, &d, &h,
                        &mi, &s, &sl.x, &sl.y, &sl.z, &sl.q, &ns, &sd[0], &sd[1], &sd[2], &sd[3], &sd[4],
                        &sd[5]) >= 10) {
            sl.t = h * 3600.0 + mi * 60.0 + s;
            // sdx sdy sdz sdxy sdyz sdzx: signed square roots.
            auto v = [](double x) { return x * std::fabs(x); };
            const double c[3][3] = {{v(sd[0]), v(sd[3]), v(sd[5])}, {v(sd[3]), v(sd[1]), v(sd[4])},
                                    {v(sd[5]), v(sd[4]), v(sd[2])}};
            std::memcpy(sl.cov, c, sizeof c);
            out.push_back(sl);
        }
    }
    return out;
}

const double NW1[3] = {-1641901.2761, -3664872.6035, 4939971.1711};  // nw1 header APPROX POSITION XYZ

// Runs rover file `rover` against nw1 as base (at its header position) in
// kinematic mode over 19:00-19:05 and returns the solution lines.
std::vector<SolLine> run_zero_baseline(const std::string& obs, const std::string& navf, const std::string& rover,
                                       const std::string& out, int n_iter = 1) {
    procopt_t popt;
    popt.mode = POSMODE_KINEMATIC;
    popt.n_iter = n_iter;
    popt.solution_type = SOLTYPE_FORWARD;
    popt.smoothing = SMOOTHING_OFF;
    popt.ref_pos = 0;
    // Both frequencies (no signal-strength mask, which would leave L1 alone
    // on most satellites of these files).
    popt.snr_mask.enabled[0] = popt.snr_mask.enabled[1] = 0;
    for (int i = 0; i < 3; i++) popt.base_pos[i] = NW1[i];
    solfmtopt_t sopt;
    sopt.format = SOLFORMAT_XYZ;
    sopt.time_fmt = TIMEFMT_CALENDAR;
    sopt.time_decimals = 3;
    auxfileopt_t fopt;
    const std::string rov = rover.empty() ? obs : rover;
    const char* files[] = {rov.c_str(), obs.c_str(), navf.c_str()};
    EXPECT_EQ(postpos(gpst(2007, 11, 20, 19, 0, 0), gpst(2007, 11, 20, 19, 5, 0), 0.0, -1.0, &popt, &sopt, &fopt,
                      files, 3, out.c_str(), "", ""),
              POSTPOS_DONE)
        << hooks_last_message();
    pos_test::keep_solution(out);
    return read_solution(out);
}

// Five GPS satellites above the mask, on L1 and L2: the float tells the
// integers after some seconds (on L1 alone it would not within the five
// minutes of these runs). Every epoch from this one on is fixed.
constexpr size_t ZB_SETTLE = 150;

// Every epoch from ZB_SETTLE on is fixed on the base, but `unfixed`.
void expect_fixed_on_base(const std::vector<SolLine>& sol, size_t unfixed = 0) {
    ASSERT_GT(sol.size(), 250u);
    for (size_t i = ZB_SETTLE; i < sol.size(); i++) {
        if (i == unfixed) continue;
        EXPECT_EQ(sol[i].q, 1) << "epoch " << i;
        if (sol[i].q != 1) continue;
        EXPECT_NEAR(sol[i].x, NW1[0], 1e-3) << "epoch " << i;
        EXPECT_NEAR(sol[i].y, NW1[1], 1e-3) << "epoch " << i;
        EXPECT_NEAR(sol[i].z, NW1[2], 1e-3) << "epoch " << i;
    }
}

#define NW1_FILES                                                  \
    VEXAL_DATA_FILE(obs, std::string(UOFC) + "nw1_3240.07o");      \
    VEXAL_DATA_FILE(navf, std::string(UOFC) + "nw1_3240.07n")

// ---------------------------------------------------------------- time update

// The kinematic time update is x = F x, P = F P F' + Q over the live states
// (value and variance set), F the position/velocity/acceleration transition
// and the identity elsewhere; states without value or without variance keep
// their rows and columns. Checked bit for bit against the dense products
// over all live states.
TEST(RelposTimeUpdate, KinematicTransitionIsTheDenseProduct) {
    struct Case {
        const char* what;
        double tt;                 // s
        std::vector<int> live;     // live states beyond the nine kinematic ones
        int value_only, var_only;  // a state with only a value / only a variance (-1 none)
    };
    const Case cases[] = {
        {"kinematic states only", 1.0, {}, -1, -1},
        {"ambiguities, forward", 1.0, {9 + 4, 9 + 17, 9 + 30, 9 + 221 + 4, 9 + 221 + 17}, 9 + 50, 9 + 60},
        {"ambiguities, backward", -1.0, {9 + 2, 9 + 3, 9 + 221 + 2}, -1, 9 + 221 + 3},
        {"long gap", 30.0, {9 + 0, 9 + 220, 9 + 441}, 9 + 100, -1},
    };
    procopt_t opt;
    opt.mode = POSMODE_KINEMATIC;
    opt.dynamics = 1;
    opt.nfreq = 2;
    opt.proc_noise[3] = 1.0;
    opt.proc_noise[4] = 0.1;
    for (const Case& c : cases) {
        pos_test::Filter f(opt);
        rtkctrl_t* rtk = f.rtk;
        const int nx = rtk->nx;
        std::vector<int> ix;
        for (int i = 0; i < 9; i++) ix.push_back(i);
        ix.insert(ix.end(), c.live.begin(), c.live.end());
        const int na = static_cast<int>(ix.size());
        // A covariance B B' over the live states, position variances of
        // about a square metre, a correlation left exactly zero.
        std::mt19937 gen(7);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        std::vector<double> B(static_cast<size_t>(na) * na);
        for (double& b : B) b = u(gen);
        for (int a = 0; a < na; a++)
            for (int b = 0; b < na; b++) {
                double s = a == b ? 0.5 : 0.0;
                for (int k = 0; k < na; k++) s += B[a + k * na] * B[b + k * na];
                rtk->P[ix[a] + static_cast<size_t>(ix[b]) * nx] = s / na;
            }
        if (na > 10) rtk->P[ix[1] + static_cast<size_t>(ix[10]) * nx] = rtk->P[ix[10] + static_cast<size_t>(ix[1]) * nx] = 0.0;
        const double x0[9] = {-1641897.5, -3664873.9, 4939968.2, 0.3, -0.2, 0.1, 0.01, -0.02, 0.005};
        for (int i = 0; i < 9; i++) rtk->x[i] = x0[i];
        for (int a = 9; a < na; a++) rtk->x[ix[a]] = 3.0 + 7.0 * u(gen);
        if (c.value_only >= 0) rtk->x[c.value_only] = 2.5;
        if (c.var_only >= 0) rtk->P[c.var_only + static_cast<size_t>(c.var_only) * nx] = 4.0;
        // Covariances of the kinematic states with the state that has no
        // value, which the update leaves alone.
        if (c.var_only >= 0)
            for (int i = 0; i < 9; i++)
                rtk->P[i + static_cast<size_t>(c.var_only) * nx] = rtk->P[c.var_only + static_cast<size_t>(i) * nx] =
                    0.01 * (i + 1);

        // Dense reference over the live states.
        std::vector<double> F(static_cast<size_t>(na) * na, 0.0), Pa(F.size()), FP(F.size(), 0.0);
        for (int a = 0; a < na; a++) F[a + a * na] = 1.0;
        for (int i = 0; i < 3; i++) {
            F[i + (i + 3) * na] = F[(i + 3) + (i + 6) * na] = c.tt;
            F[i + (i + 6) * na] = c.tt * c.tt / 2.0;
        }
        for (int a = 0; a < na; a++)
            for (int b = 0; b < na; b++) Pa[a + b * na] = rtk->P[ix[a] + static_cast<size_t>(ix[b]) * nx];
        std::vector<double> want_x(rtk->x, rtk->x + nx), want_P(rtk->P, rtk->P + static_cast<size_t>(nx) * nx);
        for (int a = 0; a < 9; a++) {
            double s = 0.0;
            for (int b = 0; b < na; b++) s += F[a + b * na] * rtk->x[ix[b]];
            want_x[a] = s;
        }
        for (int a = 0; a < na; a++)
            for (int b = 0; b < na; b++) {
                double s = 0.0;
                for (int k = 0; k < na; k++) s += F[a + k * na] * Pa[k + b * na];
                FP[a + b * na] = s;
            }
        for (int a = 0; a < na; a++)
            for (int b = 0; b < na; b++) {
                double s = 0.0;
                for (int k = 0; k < na; k++) s += FP[a + k * na] * F[b + k * na];
                want_P[ix[a] + static_cast<size_t>(ix[b]) * nx] = s;
            }
        double Q[9] = {0}, Qv[9], pos[3];
        Q[0] = Q[4] = opt.proc_noise[3] * opt.proc_noise[3] * std::fabs(c.tt);
        Q[8] = opt.proc_noise[4] * opt.proc_noise[4] * std::fabs(c.tt);
        ecef_to_geodetic(want_x.data(), pos);
        cov_enu_to_ecef(pos, Q, Qv);
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) want_P[(i + 6) + static_cast<size_t>(j + 6) * nx] += Qv[i + j * 3];

        udpos(rtk, c.tt);
        size_t diff_x = 0, diff_P = 0;
        for (int i = 0; i < nx; i++) diff_x += std::memcmp(&rtk->x[i], &want_x[i], sizeof(double)) != 0;
        for (size_t i = 0; i < want_P.size(); i++) diff_P += std::memcmp(&rtk->P[i], &want_P[i], sizeof(double)) != 0;
        EXPECT_EQ(diff_x, 0u) << c.what;
        EXPECT_EQ(diff_P, 0u) << c.what;
    }
}

TEST(RelposZeroBaseline, EveryEpochFixedOnTheBase) {
    NW1_FILES;
    ::vexal::testing::TempDir tmp;
    expect_fixed_on_base(run_zero_baseline(obs, navf, "", tmp.file("zero.pos")));
}

// An iteration count below one still makes one measurement update per epoch
// (it used to leave the filter with an all-zero covariance).
TEST(RelposZeroBaseline, IterationCountBelowOneStillUpdates) {
    NW1_FILES;
    ::vexal::testing::TempDir tmp;
    expect_fixed_on_base(run_zero_baseline(obs, navf, "", tmp.file("zero.pos"), 0));
}

// Copy of nw1 with one L1 cycle added to G04 from 19:03:00 on; with `lli`
// the first changed epoch carries the loss-of-lock indicator.
std::string inject_slip(const std::string& obs, const std::string& dir, bool lli) {
    std::ifstream in(obs);
    const std::string path = dir + (lli ? "/slip_lli.07o" : "/slip_gf.07o");
    std::ofstream out(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    const int l1_field = 3, ntypes = 8, lines_per_sat = (ntypes + 4) / 5;  // types: C1 D1 D2 L1 L2 P2 S1 S2
    size_t i = 0;
    while (i < lines.size() && lines[i].find("END OF HEADER") == std::string::npos) out << lines[i++] << "\n";
    out << lines[i++] << "\n";
    bool first = true;
    while (i < lines.size()) {
        const std::string ep = lines[i++];
        out << ep << "\n";
        int hh = std::atoi(ep.substr(10, 2).c_str()), mm = std::atoi(ep.substr(13, 2).c_str());
        const int nsat = std::atoi(ep.substr(29, 3).c_str());
        std::string sats = ep.size() > 32 ? ep.substr(32) : "";
        while ((int)sats.size() / 3 < nsat && i < lines.size()) sats += lines[i].substr(32), out << lines[i++] << "\n";
        for (int k = 0; k < nsat && i < lines.size(); k++) {
            for (int m = 0; m < lines_per_sat && i < lines.size(); m++) {
                std::string l = lines[i++];
                if (m == 0 && sats.substr(3 * k, 3) == "G04" && hh * 60 + mm >= 19 * 60 + 3) {
                    const size_t c = 16 * l1_field;
                    if (l.size() < c + 16) l.resize(c + 16, ' ');
                    const double v = std::atof(l.substr(c, 14).c_str());
                    if (v != 0.0) {
                        char buf[32];
                        std::snprintf(buf, sizeof buf, "%14.3f", v + 1.0);
                        l.replace(c, 14, buf);
                        if (lli && first) l[c + 14] = '1';
                        first = false;
                    }
                }
                out << l << "\n";
            }
        }
    }
    return path;
}

TEST(RelposZeroBaseline, InjectedCycleSlipResetAndPositionKept) {
    NW1_FILES;
    for (bool lli : {true, false}) {
        SCOPED_TRACE(lli ? "with loss-of-lock indicator" : "geometry-free test only");
        ::vexal::testing::TempDir tmp;
        const std::string rover = inject_slip(obs, tmp.path(), lli);
        // The epoch of the slip (19:03:00) starts a new ambiguity, whose
        // float tells no integer yet: that epoch alone may be float.
        expect_fixed_on_base(run_zero_baseline(obs, navf, rover, tmp.file("slip.pos")), 180);
    }
}

}  // namespace

// ---------------------------------------------------------------- slips

namespace {

struct SlipFixture : ::testing::Test {
    rtkctrl_t* rtk = nullptr;
    navdata_t* nav = new navdata_t();
    satobs_t obs[2] = {};  // rover, base of one satellite
    static constexpr int SAT = 5;
    const double lam1 = 299792458.0 / 1575.42e6, lam2 = 299792458.0 / 1227.60e6;
    void SetUp() override {
        procopt_t opt;
        opt.mode = POSMODE_KINEMATIC;
        opt.nfreq = 2;
        opt.dynamics = 0;
        rtk = vav_new(&opt);
        ASSERT_NE(rtk, nullptr);
        rtk->tt = 1.0;
        nav->lam[SAT - 1][0] = lam1;
        nav->lam[SAT - 1][1] = lam2;
        for (int r = 0; r < 2; r++) {
            obs[r].sat = SAT;
            obs[r].rcv = r + 1;
            obs[r].time = gpst(2007, 11, 20, 19, 0, 0);
            obs[r].L[0] = 1.2e8 + r * 3.0;
            obs[r].L[1] = 0.9e8 + r * 5.0;
            obs[r].P[0] = obs[r].P[1] = 2.2e7 + r * 0.5;
        }
    }
    void TearDown() override {
        vav_delete(rtk);
        delete nav;
    }
    void next_epoch() {
        for (auto& o : obs) o.time = gnsstime_add(o.time, 1.0);
    }
    uint8_t slip(int f) const { return rtk->sat_state[SAT - 1].slip[f] & SLIP_DETECTED; }
    void clear() {
        for (auto& s : rtk->sat_state[SAT - 1].slip) s &= 0xFC;
    }
};

}  // namespace

TEST_F(SlipFixture, LossOfLockForwardBackwardAndHalfCycle) {
    struct Case {
        double tt;
        uint8_t lli_before, lli_now;
        bool slip;
    } cases[] = {
        {1.0, 0, LLI_SLIP, true},         // forward: the new indicator counts
        {1.0, LLI_SLIP, 0, false},
        {-1.0, LLI_SLIP, 0, true},        // backward: the indicator of the later epoch
        {-1.0, 0, LLI_SLIP, false},
        {1.0, LLI_HALF_CYCLE, 0, true},   // half-cycle flag changed
        {1.0, 0, LLI_HALF_CYCLE, true},
        {1.0, LLI_HALF_CYCLE, LLI_HALF_CYCLE, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "tt " << c.tt << " lli " << int(c.lli_before) << "->"
                                          << int(c.lli_now));
        TearDown();
        nav = new navdata_t();
        SetUp();
        rtk->tt = c.tt;
        obs[0].lli[0] = c.lli_before;
        detslp_ll(rtk, obs, 0, 1);
        rtk->sat_state[SAT - 1].phase_time[0][0] = obs[0].time;
        clear();
        next_epoch();
        obs[0].lli[0] = c.lli_now;
        detslp_ll(rtk, obs, 0, 1);
        EXPECT_EQ(slip(0) != 0, c.slip);
        EXPECT_EQ(rtk->sat_state[SAT - 1].half_ok[0], (c.lli_now & LLI_HALF_CYCLE) ? 0 : 1);
    }
}

TEST_F(SlipFixture, OneCycleJumpWithoutIndicatorFoundByGeometryFreeTest) {
    detslp_gf_L1L2(rtk, obs, 0, 1, nav);
    EXPECT_EQ(slip(0), 0);
    next_epoch();
    detslp_gf_L1L2(rtk, obs, 0, 1, nav);
    EXPECT_EQ(slip(0), 0) << "unchanged phases are no slip";
    next_epoch();
    obs[0].L[0] += 1.0;  // one L1 cycle: 0.19 m in the geometry-free phase
    detslp_gf_L1L2(rtk, obs, 0, 1, nav);
    EXPECT_NE(slip(0), 0);
    EXPECT_NE(slip(1), 0);
}

TEST_F(SlipFixture, SlipResetsAndReinitialisesTheAmbiguity) {
    const int sat[1] = {SAT}, iu[1] = {0}, ir[1] = {1};
    udbias(rtk, 1.0, obs, sat, iu, ir, 1, nav);
    const int j = rtk_ambiguity_index(rtk, SAT, 0);
    // Phase minus code of the single difference, in cycles.
    const double n0 = (lam1 * (obs[0].L[0] - obs[1].L[0]) - (obs[0].P[0] - obs[1].P[0])) / lam1;
    EXPECT_NEAR(rtk->x[j], n0, 1e-6);
    rtk->x[j] = 12345.0;  // as if the filter had moved it
    rtk->sat_state[SAT - 1].lock[0] = 50;
    next_epoch();
    rtk->sat_state[SAT - 1].phase_time[0][0] = rtk->sat_state[SAT - 1].phase_time[1][0] =
        gnsstime_add(obs[0].time, -1.0);
    obs[0].L[0] += 1.0;
    obs[0].lli[0] = LLI_SLIP;
    udbias(rtk, 1.0, obs, sat, iu, ir, 1, nav);
    EXPECT_NE(slip(0), 0);
    EXPECT_NEAR(rtk->x[j], n0 + 1.0, 1e-6) << "ambiguity restarted from the new phase";
    EXPECT_EQ(rtk->sat_state[SAT - 1].lock[0], -rtk->opt.min_lock);
}

// ---------------------------------------------------------------- short baseline

// nw2 against nw1 on the UofC roof pillars, forward and backward combined,
// TRMR8_GNSS NONE calibrations from the IGS05 ANTEX file on both antennas,
// base at N1, against the independent baseline of pos_test::uofc (the
// README's pillar coordinates are 12 mm off it in north, within the 1-2 cm
// the data set's notes promise for them). The header antenna heights
// (1.771 m base, 1.289 m rover) move the rover mark 0.482 m up against the
// base mark.
using pos_test::uofc::PILLAR_ENU;
using pos_test::uofc::TRUE_ENU;

struct ShortBaselineResult {
    size_t epochs = 0;
    size_t common = 0, common_fixed = 0;  // epochs with base data (18:50:25 on)
    double rms_h = 0.0, rms_v = 0.0;      // fixed epochs with base data about the truth
    double mean[3] = {0.0, 0.0, 0.0};     // the same epochs, east/north/up from N1
    double last[3] = {0.0, 0.0, 0.0};     // final epoch, east/north/up from N1
    double up_truth = 0.0;
};

ShortBaselineResult run_short_baseline(int mode, const double height[2]) {
    ShortBaselineResult r;
    const std::string rover = ::vexal::testing::data_path(std::string(UOFC) + "nw2_3240.07o");
    const std::string base = ::vexal::testing::data_path(std::string(UOFC) + "nw1_3240.07o");
    const std::string navf = ::vexal::testing::data_path(std::string(UOFC) + "nw1_3240.07n");
    const std::string atx = ::vexal::testing::data_path("precise/antex/igs05_1627_I05.ATX");
    ::vexal::testing::TempDir tmp;
    const procopt_t popt = pos_test::uofc::options(mode, SOLTYPE_COMBINED, height);
    solfmtopt_t sopt;
    sopt.format = SOLFORMAT_XYZ;
    sopt.time_fmt = TIMEFMT_CALENDAR;
    sopt.time_decimals = 3;
    auxfileopt_t fopt;
    std::snprintf(fopt.rcv_antenna, OPT_PATH_LEN, "%s", atx.c_str());
    const std::string out = tmp.file("short.pos");
    const char* files[] = {rover.c_str(), base.c_str(), navf.c_str()};
    EXPECT_EQ(postpos(gnsstime_t{}, gnsstime_t{}, 0.0, -1.0, &popt, &sopt, &fopt, files, 3, out.c_str(), "", ""),
              POSTPOS_DONE)
        << hooks_last_message();
    pos_test::keep_solution(out);
    const auto sol = read_solution(out);
    r.epochs = sol.size();
    r.up_truth = TRUE_ENU[2] + height[1] - height[0];
    double sh = 0.0, sv = 0.0;
    auto enu = [](const SolLine& s, double* o) {
        const double xyz[3] = {s.x, s.y, s.z};
        pos_test::uofc::enu_from_n1(xyz, o);
    };
    for (const auto& s : sol) {
        // The rover logs from 18:49:02, the base from 18:50:25; rover epochs
        // up to a minute before the first base epoch still see it within
        // the largest age of differential.
        if (s.t < 18 * 3600 + 50 * 60 + 25) continue;
        r.common++;
        if (s.q != 1) continue;
        r.common_fixed++;
        double o[3];
        enu(s, o);
        sh += (o[0] - TRUE_ENU[0]) * (o[0] - TRUE_ENU[0]) + (o[1] - TRUE_ENU[1]) * (o[1] - TRUE_ENU[1]);
        sv += (o[2] - r.up_truth) * (o[2] - r.up_truth);
        for (int i = 0; i < 3; i++) r.mean[i] += o[i];
    }
    if (r.common_fixed) {
        r.rms_h = std::sqrt(sh / r.common_fixed);
        r.rms_v = std::sqrt(sv / r.common_fixed);
        for (double& m : r.mean) m /= r.common_fixed;
    }
    if (!sol.empty()) enu(sol.back(), r.last);
    std::printf("short baseline mode %d: %zu epochs, fix rate %.4f, rms h %.4f v %.4f m, mean enu %.4f %.4f %.4f, "
                "last %.4f %.4f %.4f\n",
                mode, r.epochs, r.common ? double(r.common_fixed) / r.common : 0.0, r.rms_h, r.rms_v, r.mean[0], r.mean[1],
                r.mean[2], r.last[0], r.last[1], r.last[2]);
    return r;
}

TEST(RelposShortBaseline, StaticCombinedMatchesTruth) {
    VEXAL_DATA_FILE(probe, std::string(UOFC) + "nw2_3240.07o");
    const double heights[2] = {1.289, 1.771};  // rover, base: the RINEX headers
    const auto r = run_short_baseline(POSMODE_STATIC, heights);
    ASSERT_GT(r.common, 1700u);
    EXPECT_GE(double(r.common_fixed) / r.common, 0.99);
    EXPECT_NEAR(r.last[0], TRUE_ENU[0], 0.005);
    EXPECT_NEAR(r.last[1], TRUE_ENU[1], 0.005);
    EXPECT_NEAR(r.last[2], r.up_truth, 0.02);
    // And within the README coordinates' own uncertainty.
    EXPECT_NEAR(r.last[0], PILLAR_ENU[0], 0.02);
    EXPECT_NEAR(r.last[1], PILLAR_ENU[1], 0.02);
    EXPECT_NEAR(r.last[2] - (heights[1] - heights[0]), PILLAR_ENU[2], 0.02);
}

TEST(RelposShortBaseline, KinematicCombinedFixesAndMatchesTruth) {
    VEXAL_DATA_FILE(probe, std::string(UOFC) + "nw2_3240.07o");
    const double heights[2] = {1.289, 1.771};
    const auto r = run_short_baseline(POSMODE_KINEMATIC, heights);
    ASSERT_GT(r.common, 1700u);
    EXPECT_GE(double(r.common_fixed) / r.common, 0.99);
    EXPECT_LE(r.rms_h, 0.01);
    EXPECT_LE(r.rms_v, 0.02);
}

// ---------------------------------------------------------------- multi-GNSS

// TU Wien Rosalia pair, 5 s: ROSR as base at its header position, ROSA under
// canopy as rover; GPS + Galileo + BeiDou. Under the canopy no epoch is
// fixed (the float ambiguities lie far off their integers) and the floats
// are metres off: the independent batch position of pos_test_support.h is
// itself good to 3 m only.
struct RosaliaRun {
    std::vector<SolLine> sol[2];  // forward, backward (in processing order)
};

RosaliaRun run_rosalia(int mode, const std::string& rover, const std::string& base, const std::string& navf) {
    RosaliaRun r;
    ::vexal::testing::TempDir tmp;
    for (int dir_i = 0; dir_i < 2; dir_i++) {
        procopt_t popt;
        popt.mode = mode;
        popt.solution_type = dir_i == 0 ? SOLTYPE_FORWARD : SOLTYPE_BACKWARD;
        popt.smoothing = SMOOTHING_OFF;
        popt.navsys = SYS_GPS | SYS_GAL | SYS_CMP;
        popt.ref_pos = 3;
        solfmtopt_t sopt;
        sopt.format = SOLFORMAT_XYZ;
        sopt.time_fmt = TIMEFMT_CALENDAR;
        sopt.time_decimals = 3;
        auxfileopt_t fopt;
        const std::string out = tmp.file(dir_i == 0 ? "fwd.pos" : "bwd.pos");
        const char* files[] = {rover.c_str(), base.c_str(), navf.c_str()};
        EXPECT_EQ(postpos(gnsstime_t{}, gnsstime_t{}, 0.0, -1.0, &popt, &sopt, &fopt, files, 3, out.c_str(), "", ""),
                  POSTPOS_DONE)
            << hooks_last_message();
        pos_test::keep_solution(out);
        r.sol[dir_i] = read_solution(out);
    }
    return r;
}

// Kinematic, the whole hour: the median of each direction's floats within
// 8 m of the batch position (1.7-1.9 m met; a diverged filter or a wrong
// base is tens of metres off).
TEST(RelposMultiGnss, RosaliaKinematicFloatsNearTheBatchPosition) {
    const std::string dir = "relative/tuwien_rosalia_2025-001_5s/";
    VEXAL_DATA_FILE(probe, dir + "ROSA01TUW_R_20250010000_15M_05S_AA.rnx");
    const std::string folder = probe.substr(0, probe.rfind('/') + 1);
    const RosaliaRun r = run_rosalia(POSMODE_KINEMATIC, folder + "ROSA01TUW_R_2025001*_15M_05S_AA.rnx",
                                     folder + "ROSR01TUW_R_2025001*_15M_05S_AA.rnx", folder + "rref001a*.25p");
    for (int dir_i = 0; dir_i < 2; dir_i++) {
        ASSERT_GT(r.sol[dir_i].size(), 600u);
        std::vector<double> floats;
        for (const auto& s : r.sol[dir_i]) {
            const double xyz[3] = {s.x, s.y, s.z};
            if (s.q == 2) floats.push_back(pos_test::canopy_batch_distance(xyz));
        }
        ASSERT_FALSE(floats.empty());
        std::nth_element(floats.begin(), floats.begin() + floats.size() / 2, floats.end());
        EXPECT_LE(floats[floats.size() / 2], 8.0) << "direction " << dir_i;
        std::printf("rosalia kinematic direction %d: %zu floats, median %.2f m from the batch position\n", dir_i,
                    floats.size(), floats[floats.size() / 2]);
    }
}

// Static, the first 15-minute files: the forward pass ends with all of them,
// the backward pass likewise; both are the same data, so their final
// positions agree within 3 sigma of both passes' sigmas in quadrature on
// east, north and up (their covariances as written, about the local frame
// of the batch position).
TEST(RelposMultiGnss, RosaliaStaticPassesEndTogetherWithinTheirSigmas) {
    const std::string dir = "relative/tuwien_rosalia_2025-001_5s/";
    VEXAL_DATA_FILE(rover, dir + "ROSA01TUW_R_20250010000_15M_05S_AA.rnx");
    VEXAL_DATA_FILE(base, dir + "ROSR01TUW_R_20250010000_15M_05S_AA.rnx");
    VEXAL_DATA_FILE(navf, dir + "rref001a00.25p");
    const RosaliaRun r = run_rosalia(POSMODE_STATIC, rover, base, navf);
    ASSERT_GT(r.sol[0].size(), 170u);
    ASSERT_GT(r.sol[1].size(), 170u);
    const SolLine& f = r.sol[0].back();
    const SolLine& b = r.sol[1].back();
    double geo[3];
    ecef_to_geodetic(pos_test::CANOPY_BATCH, geo);
    const double frame[3][3] = {{-std::sin(geo[1]), std::cos(geo[1]), 0.0},
                                {-std::sin(geo[0]) * std::cos(geo[1]), -std::sin(geo[0]) * std::sin(geo[1]),
                                 std::cos(geo[0])},
                                {std::cos(geo[0]) * std::cos(geo[1]), std::cos(geo[0]) * std::sin(geo[1]),
                                 std::sin(geo[0])}};
    const double d[3] = {f.x - b.x, f.y - b.y, f.z - b.z};
    for (int a = 0; a < 3; a++) {
        double e = 0.0, var = 0.0;
        for (int i = 0; i < 3; i++) {
            e += frame[a][i] * d[i];
            for (int j = 0; j < 3; j++) var += frame[a][i] * (f.cov[i][j] + b.cov[i][j]) * frame[a][j];
        }
        EXPECT_LE(std::fabs(e), 3.0 * std::sqrt(var)) << "axis " << a << " (east, north, up)";
        std::printf("rosalia static, final forward minus backward, axis %d: %.4f m, sigma %.4f m\n", a, e,
                    std::sqrt(var));
    }
}

// The floats' check against the fixes, axis by axis: a float off its fix
// along one local axis only (a height the slow code errors moved) has
// that axis's variance taken by its shortfall, which a check of the three
// axes together would spread thin; the axes with no shortfall keep the
// three axes' factor, and a float within its sigma none.
TEST(RelposFloatCheck, EachLocalAxisTakesTheShortfallItsFixesShow) {
    struct Case {
        const char* what;
        double off[3];          // float off the fix, in its sigma along east, north, up
        double lo[3], hi[3];    // bounds of the factors on east, north, up
    };
    // 20 fixes 5 s apart: each factor near (3 + 20 z^2) / 23 for the
    // axis's z^2 and the three axes' d'Q^-1 d / 3 (the fade over 100 s
    // is a few percent).
    const Case cases[] = {
        {"3 sigma in height", {0.0, 0.0, 3.0}, {2.5, 2.5, 7.5}, {3.0, 3.0, 8.3}},
        {"2 sigma on every axis", {2.0, 2.0, 2.0}, {3.4, 3.4, 3.4}, {3.9, 3.9, 3.9}},
        {"within its sigma", {0.5, 0.5, -0.5}, {1.0, 1.0, 1.0}, {1.0, 1.0, 1.0}},
    };
    const double geo[3] = {51.08 * D2R, -114.13 * D2R, 1100.0};
    const double sd[3] = {0.1, 0.15, 0.3};  // m, east, north, up
    procopt_t opt;
    opt.mode = POSMODE_KINEMATIC;
    opt.nfreq = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pos_test::Filter f(opt);
        rtkctrl_t* rtk = f.rtk;
        geodetic_to_ecef(geo, rtk->sol.pos_vel);
        double Qe[9] = {0}, P[9], e[3], d[3], fpos[3];
        for (int k = 0; k < 3; k++) Qe[k + 3 * k] = sd[k] * sd[k];
        Qe[0 + 3 * 1] = Qe[1 + 3 * 0] = 0.3 * sd[0] * sd[1];  // east and north correlated
        cov_enu_to_ecef(geo, Qe, P);
        float cov[6];
        sol_cov_from_matrix(P, cov);
        for (int k = 0; k < 3; k++) e[k] = c.off[k] * sd[k];
        enu_to_ecef_vec(geo, e, d);
        for (int k = 0; k < 3; k++) fpos[k] = rtk->sol.pos_vel[k] + d[k];
        rtk->sol.time = gnsstime_add(gnsstime_t{}, 1.0e9);
        for (int i = 0; i < 20; i++) {
            float_check(rtk, fpos, cov);
            rtk->sol.time = gnsstime_add(rtk->sol.time, 5.0);
        }
        double fac[3];
        float_check_factor(rtk, fac);
        for (int k = 0; k < 3; k++) {
            EXPECT_GE(fac[k], c.lo[k]) << "axis " << k;
            EXPECT_LE(fac[k], c.hi[k]) << "axis " << k;
        }
    }
}
