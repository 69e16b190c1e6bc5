// Precise point positioning: a day of IGS station ZIMM against its published
// coordinates, the state layout, the time update of the bias and ionosphere
// states, the residual screening, the nominal attitude, the eclipse test and
// the status lines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/gnsstime.h"
#include "common/observations.h"
#include "common/options.h"
#include "common/satellites.h"
#include "common/trace.h"
#include "geo/antenna.h"
#include "geo/atmosphere.h"
#include "geo/constants.h"
#include "geo/coordinates.h"
#include "geo/station.h"
#include "math/matrix.h"
#include "nav/navdata.h"
#include "nav/precise.h"
#include "pos/hooks.h"
#include "pos/postpos.h"
#include "pos/ppp.h"
#include "pos/rtkctrl.h"
#include "rinex/rinex_driver.h"
#include "pos_test_support.h"
#include "test_data.h"

namespace {

using pos_test::gpst;
using navptr = pos_test::NavPtr;
using rtkptr = pos_test::RtkPtr;

const char* const ZIMM_DIR = "precise/zimm_2015-235/";
const char* const ANTEX = "precise/antex/igs05_1627_I05.ATX";
// Published coordinates of ZIMM (stations.crd of the data folder, ECEF m).
const double ZIMM_TRUTH[3] = {4331296.83174, 567556.16607, 4633134.11408};

double dist3(const double* a, const double* b) {
    const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

// Processing options of the ZIMM runs: GPS L1/L2 iono-free combination,
// estimated zenith delay, precise orbits and clocks, antenna models, wind-up,
// eclipse exclusion and the solid, ocean-loading and pole tides.
procopt_t zimm_options(int mode) {
    procopt_t o;
    o.mode = mode;
    o.nfreq = 2;
    o.navsys = SYS_GPS;
    o.elevation_mask = 10.0 * D2R;
    o.snr_mask.enabled[0] = o.snr_mask.enabled[1] = 0;
    o.ephemeris = EPHOPT_PRECISE;
    o.ar_mode = ARMODE_CONTINUOUS;
    o.glo_ar_mode = GLOARMODE_OFF;
    o.iono_opt = IONOOPT_IONO_FREE;
    o.trop_opt = TROPOPT_EST_ZTD;
    o.dynamics = 0;
    o.tide_corr = 2;
    o.smoothing = SMOOTHING_OFF;
    // Without the broadcast ionosphere coefficients of the day the seeding
    // single-point fit has metre-level ionosphere errors: weight it so.
    o.err[0] = 400.0;
    for (int k = 0; k < 4; k++) o.pos_opt[k] = 1;
    return o;
}

// Observations, precise products and antenna models of the ZIMM day.
struct ZimmData {
    obsset_t obs{};
    navptr nav{new navdata_t()};
    stainfo_t sta{};
    antpcvset_t pcvs{};
    bool ok = false;

    ~ZimmData() {
        free_obsset(&obs);
        std::free(pcvs.pcv);
    }

    // sp3: file names of the folder to read; ts/te bound the observations.
    void load(const std::vector<std::string>& sp3, gnsstime_t ts, gnsstime_t te) {
        const std::string dir = vexal::testing::data_path(ZIMM_DIR);
        ASSERT_GT(readrnxt((dir + "ZIMM2350.15O").c_str(), 1, ts, te, 0.0, "", &obs, nav.get(), &sta), 0);
        ASSERT_GT(sortobs(&obs), 0);
        ASSERT_NO_FATAL_FAILURE(broadcast_clocks(dir));
        for (const std::string& f : sp3) ASSERT_EQ(readpephs((dir + f).c_str(), nav.get(), 0), 1) << f;
        uniqnav(nav.get());
        ASSERT_EQ(readpcv(vexal::testing::data_path(ANTEX).c_str(), &pcvs), 1);
        for (int sat = 1; sat <= MAX_PRN_GPS; sat++) {
            if (const antpcv_t* p = searchpcv(sat, "", obs.data[0].time, &pcvs)) nav->pcvs[sat - 1] = *p;
        }
        ok = true;
    }

    // The folder holds no broadcast navigation file of the day, and the
    // engine takes the signal travel time's clock term from broadcast clock
    // parameters. Clock-only records every two hours, taken from the IGS
    // clocks of the day, stand in for it (microsecond accuracy is all that
    // step needs); the precise products are then read as each test asks.
    void broadcast_clocks(const std::string& dir) {
        ASSERT_EQ(readpephs((dir + "igs18590.sp3").c_str(), nav.get(), 0), 1);
        std::vector<kepleph_t> recs;
        for (int h = 0; h <= 24; h += 2) {
            const gnsstime_t toe = gpst(2015, 8, 23, 0, 0, 0);
            const gnsstime_t t = gnsstime_add(toe, h * 3600.0 - (h == 24 ? 900.0 : 0.0));
            for (int sat = 1; sat <= MAX_PRN_GPS; sat++) {
                double rs[6], dts[2], rs1[6], dts1[2];
                if (!pephpos(t, sat, nav.get(), rs, dts, nullptr, nullptr) || dts[0] == 0.0) continue;
                if (!pephpos(gnsstime_add(t, 900.0), sat, nav.get(), rs1, dts1, nullptr, nullptr) &&
                    !pephpos(gnsstime_add(t, -900.0), sat, nav.get(), rs1, dts1, nullptr, nullptr))
                    continue;
                kepleph_t e{};
                e.sat = sat;
                e.iode = h;
                e.toe = e.toc = e.ttr = t;
                e.af0 = dts[0];
                recs.push_back(e);
            }
        }
        free_navdata(nav.get(), NAV_PEPH | NAV_EPH);
        ASSERT_FALSE(recs.empty());
        nav->eph = static_cast<kepleph_t*>(std::malloc(sizeof(kepleph_t) * recs.size()));
        ASSERT_NE(nav->eph, nullptr);
        std::memcpy(static_cast<void*>(nav->eph), recs.data(), sizeof(kepleph_t) * recs.size());
        nav->n = nav->nmax = static_cast<int32_t>(recs.size());
    }

    // Receiver antenna and ocean loading of ZIMM into the options.
    void station_options(procopt_t* o) const {
        const antpcv_t* p = searchpcv(0, "TRM29659.00     NONE", obs.data[0].time, &pcvs);
        ASSERT_NE(p, nullptr);
        o->rcv_pcv[0] = *p;
        std::snprintf(o->ant_type[0], OPT_TEXT_LEN, "%s", p->type);
        ASSERT_EQ(read_blq_station(vexal::testing::data_path(std::string(ZIMM_DIR) + "ocean_loading.blq").c_str(),
                                   "ZIMM", o->ocean_load[0]),
                  1);
    }
};

struct EpochResult {
    gnsstime_t time;
    int status;
    double pos[3];
};

// Runs the filter over every epoch of the set as the driver's epoch loop
// does: one rtkpos call per epoch of rover records.
std::vector<EpochResult> run_epochs(const ZimmData& d, const procopt_t& opt, std::string* errors = nullptr) {
    std::vector<EpochResult> out;
    rtkptr rtk(vav_new(&opt));
    if (!rtk) return out;
    const satobs_t* data = d.obs.data;
    for (int i = 0; i < d.obs.n;) {
        int j = i + 1;
        while (j < d.obs.n && std::fabs(gnsstime_diff(data[j].time, data[i].time)) < EPOCH_TOLERANCE) j++;
        rtk->error_len = 0;
        rtk->error_text[0] = '\0';
        rtkpos(rtk.get(), data + i, j - i, d.nav.get());
        if (errors) *errors += rtk->error_text;
        EpochResult r{data[i].time, rtk->sol.status, {rtk->sol.pos_vel[0], rtk->sol.pos_vel[1], rtk->sol.pos_vel[2]}};
        out.push_back(r);
        i = j;
    }
    return out;
}

#define ZIMM_FILES                                                                  \
    VEXAL_DATA_FILE(zimm_obs, std::string(ZIMM_DIR) + "ZIMM2350.15O");              \
    VEXAL_DATA_FILE(zimm_sp3, std::string(ZIMM_DIR) + "igs18590.sp3");              \
    VEXAL_DATA_FILE(zimm_sp3a, std::string(ZIMM_DIR) + "igs18586.sp3");             \
    VEXAL_DATA_FILE(zimm_sp3b, std::string(ZIMM_DIR) + "igs18591.sp3");             \
    VEXAL_DATA_FILE(zimm_blq, std::string(ZIMM_DIR) + "ocean_loading.blq");         \
    VEXAL_DATA_FILE(antex, ANTEX)

// ---------------------------------------------------------------- the ZIMM day

// The whole day, read once for the static and kinematic runs.
class ZimmDay : public ::testing::Test {
protected:
    static ZimmData* data;
    static void SetUpTestSuite() {
        data = new ZimmData();
        if (vexal::testing::data_dir().empty()) return;
        const std::string dir = vexal::testing::data_path(ZIMM_DIR);
        for (const std::string& f : {dir + "ZIMM2350.15O", dir + "igs18586.sp3", dir + "igs18590.sp3",
                                     dir + "igs18591.sp3", dir + "ocean_loading.blq",
                                     vexal::testing::data_path(ANTEX)}) {
            if (::access(f.c_str(), R_OK) != 0) return;  // each test skips with the file's name
        }
        data->load({"igs18586.sp3", "igs18590.sp3", "igs18591.sp3"}, gnsstime_t{}, gnsstime_t{});
    }
    static void TearDownTestSuite() {
        delete data;
        data = nullptr;
    }
};
ZimmData* ZimmDay::data = nullptr;

// The station file gives ZIMM's coordinates without their epoch: the final
// static position lies 10 cm west and 9 cm south of them, what ZIMM moves
// in five years with the Eurasian plate (about 2.0 cm/yr east and 1.6
// cm/yr north), and 8 mm from them in height, in which the site hardly
// moves. So the height is checked against the accuracy of the products
// (final orbits and 15-minute clocks of the IGS over a day: a few
// centimetres), the horizontal position only against the motion that the
// coordinates' unknown epoch may hide.
TEST_F(ZimmDay, StaticDayHeightOnTheStationCoordinates) {
    ZIMM_FILES;
    ASSERT_TRUE(data->ok);
    procopt_t opt = zimm_options(POSMODE_PPP_STATIC);
    data->station_options(&opt);
    const std::vector<EpochResult> sol = run_epochs(*data, opt);
    ASSERT_EQ(sol.size(), 2880u);  // 24 h at 30 s

    int ppp = 0;
    for (const EpochResult& r : sol) ppp += r.status == SOLQ_PPP;
    // Every epoch but a rare one that fails its checks has a filter solution.
    EXPECT_GT(ppp, 2850);
    const EpochResult& last = sol.back();
    ASSERT_EQ(last.status, SOLQ_PPP);
    const double err = dist3(last.pos, ZIMM_TRUTH);
    double pos[3], d[3], enu[3];
    ecef_to_geodetic(ZIMM_TRUTH, pos);
    for (int k = 0; k < 3; k++) d[k] = last.pos[k] - ZIMM_TRUTH[k];
    ecef_to_enu_vec(pos, d, enu);
    std::printf("[ ZIMM     ] static: final 3D error %.3f m (E %.3f N %.3f U %.3f)\n", err, enu[0], enu[1],
                enu[2]);
    RecordProperty("static_final_3d_error_m", std::to_string(err));
    EXPECT_LT(std::fabs(enu[2]), 0.03) << "height";
    // Ten years of the plate's motion at most.
    EXPECT_LT(std::hypot(enu[0], enu[1]), 0.26) << "horizontal position";
}

TEST_F(ZimmDay, KinematicConvergesBelowHalfAMetre) {
    ZIMM_FILES;
    ASSERT_TRUE(data->ok);
    procopt_t opt = zimm_options(POSMODE_PPP_KINEMATIC);
    data->station_options(&opt);
    const std::vector<EpochResult> sol = run_epochs(*data, opt);
    ASSERT_EQ(sol.size(), 2880u);

    // Convergence: the first epoch from which every filter solution stays
    // within 0.5 m of the published position.
    size_t conv = sol.size();
    for (size_t i = sol.size(); i-- > 0;) {
        if (sol[i].status != SOLQ_PPP) continue;
        if (dist3(sol[i].pos, ZIMM_TRUTH) >= 0.5) break;
        conv = i;
    }
    ASSERT_LT(conv, sol.size());
    const double minutes = gnsstime_diff(sol[conv].time, sol[0].time) / 60.0;
    int ppp = 0;
    double sum2 = 0.0;
    for (size_t i = conv; i < sol.size(); i++) {
        if (sol[i].status != SOLQ_PPP) continue;
        const double e = dist3(sol[i].pos, ZIMM_TRUTH);
        sum2 += e * e;
        ppp++;
    }
    const double rms = std::sqrt(sum2 / ppp);
    std::printf("[ ZIMM     ] kinematic: 3D error below 0.5 m from %.1f min on, then rms %.3f m, final %.3f m\n",
                minutes, rms, dist3(sol.back().pos, ZIMM_TRUTH));
    RecordProperty("kinematic_convergence_min", std::to_string(minutes));
    // Float dual-frequency PPP with final orbits reaches half a metre in 3D
    // in about an hour (60 min met here); 90 min leaves room for the
    // 15-minute clock samples, not for a filter that fails to converge.
    EXPECT_LT(minutes, 90.0);
    EXPECT_LT(rms, 0.25);
}

// Precise products of another day: no epoch gets a position, and the epoch
// messages say why.
TEST(PppPreciseProductsMalformed, WrongDayGivesNoPosition) {
    ZIMM_FILES;
    ZimmData d;
    // Noon of 2015-08-23 with the orbits and clocks of the day before only.
    d.load({"igs18586.sp3"}, gpst(2015, 8, 23, 12, 0, 0), gpst(2015, 8, 23, 12, 10, 0));
    ASSERT_TRUE(d.ok);
    procopt_t opt = zimm_options(POSMODE_PPP_STATIC);
    d.station_options(&opt);
    std::string errors;
    std::vector<EpochResult> sol = run_epochs(d, opt, &errors);
    ASSERT_EQ(sol.size(), 21u);
    for (const EpochResult& r : sol) EXPECT_EQ(r.status, SOLQ_NONE);
    EXPECT_NE(errors.find("point pos error (lack of valid sats"), std::string::npos) << errors;

    // With dynamics the filter runs on after the single-point failure and
    // finds no usable measurement: the trace says so.
    vexal::testing::TempDir tmp;
    const std::string trace = tmp.file("ppp.trace");
    trace_open_file(trace.c_str());
    trace_set_level(2);
    opt.mode = POSMODE_PPP_KINEMATIC;
    opt.dynamics = 1;
    sol = run_epochs(d, opt);
    trace_close_file();
    trace_set_level(0);
    for (const EpochResult& r : sol) EXPECT_EQ(r.status, SOLQ_NONE);
    const std::string text = vexal::testing::read_file(trace);
    EXPECT_NE(text.find("ppp (1) no valid obs data"), std::string::npos);
}

// Through the post-processing driver: a quarter of an hour of the open-sky
// Rosalia receiver with its broadcast navigation, once with the orbits and
// clocks of its day and once with those of another day. The run with the
// wrong products writes no position at all and fails with the reason.
TEST(PppPreciseProductsMalformed, DriverWritesNoPositionWithProductsOfAnotherDay) {
    const std::string dir = "relative/tuwien_rosalia_2025-001_5s/";
    VEXAL_DATA_FILE(obsf, dir + "ROSR01TUW_R_20250010000_15M_05S_AA.rnx");
    VEXAL_DATA_FILE(navf, dir + "rref001a00.25p");
    VEXAL_DATA_FILE(day_sp3, "precise/rosalia_2025-001/COD0MGXFIN_20250010000_01D_05M_ORB.SP3");
    VEXAL_DATA_FILE(other_sp3, std::string(ZIMM_DIR) + "igs18590.sp3");
    vexal::testing::TempDir tmp;
    int lines[2] = {0, 0}, ppp[2] = {0, 0};
    for (int k = 0; k < 2; k++) {
        procopt_t popt = zimm_options(POSMODE_PPP_KINEMATIC);
        popt.navsys = SYS_GPS | SYS_GAL;
        popt.pos_opt[POSOPT_SAT_ANTENNA] = popt.pos_opt[POSOPT_RCV_ANTENNA] = 0;
        popt.tide_corr = 1;
        solfmtopt_t sopt;
        sopt.format = SOLFORMAT_XYZ;
        auxfileopt_t fopt;
        const std::string sp3 = k == 0 ? day_sp3 : other_sp3;
        const std::string out = tmp.file(k == 0 ? "day.pos" : "other.pos");
        const char* files[] = {obsf.c_str(), navf.c_str(), sp3.c_str()};
        const int status =
            postpos(gnsstime_t{}, gnsstime_t{}, 0.0, -1.0, &popt, &sopt, &fopt, files, 3, out.c_str(), "", "");
        if (k == 0) {
            ASSERT_EQ(status, POSTPOS_DONE) << hooks_last_message();
            pos_test::keep_solution(out);
        } else {
            // No position at all is a failed run that says why.
            EXPECT_EQ(status, POSTPOS_ERROR);
            EXPECT_EQ(hooks_last_message(), "error : no solution: no precise orbit of the observed satellites covers "
                                            "the observation time (precise products of another day?)");
        }
        std::istringstream in(vexal::testing::read_file(out));
        for (std::string l; std::getline(in, l);) {
            if (l.empty() || l[0] == '%') continue;
            lines[k]++;
            int y, mo, d, h, mi, q;
            double sec, x, yy, z;
            if (std::sscanf(l.c_str(), "%d/%d/%d %d:%d:%lf %lf %lf %lf %d", &y, &mo, &d, &h, &mi, &sec, &x, &yy, &z,
                            &q) == 10 &&
                q == SOLQ_PPP)
                ppp[k]++;
        }
    }
    EXPECT_GT(ppp[0], 150);  // 180 epochs of 5 s
    EXPECT_EQ(lines[1], 0);
}

TEST(PppPreciseProductsMalformed, MissingOrbitsGiveNoPosition) {
    ZIMM_FILES;
    ZimmData d;
    d.load({}, gpst(2015, 8, 23, 6, 0, 0), gpst(2015, 8, 23, 6, 5, 0));
    ASSERT_TRUE(d.ok);
    procopt_t opt = zimm_options(POSMODE_PPP_STATIC);
    d.station_options(&opt);
    std::string errors;
    const std::vector<EpochResult> sol = run_epochs(d, opt, &errors);
    ASSERT_EQ(sol.size(), 11u);
    for (const EpochResult& r : sol) EXPECT_EQ(r.status, SOLQ_NONE);
    EXPECT_NE(errors.find("point pos error (lack of valid sats"), std::string::npos) << errors;
}

// ---------------------------------------------------------------- state layout

TEST(PppStates, CountAndIndexesFollowTheLayout) {
    struct Row {
        int dynamics, trop, iono, nfreq;
        int expected;  // position + 6 clocks + troposphere + ionosphere + code bias + biases
    };
    const Row rows[] = {
        {0, TROPOPT_EST_ZTD, IONOOPT_IONO_FREE, 2, 3 + 6 + 1 + 0 + 0 + RTK_MAX_SAT},
        {1, TROPOPT_EST_ZTD_GRAD, IONOOPT_IONO_FREE, 3, 9 + 6 + 3 + 0 + 1 + RTK_MAX_SAT},
        {0, TROPOPT_SAASTAMOINEN, IONOOPT_BROADCAST, 1, 3 + 6 + 0 + 0 + 0 + RTK_MAX_SAT},
        // Three frequencies with ionosphere estimation.
        {0, TROPOPT_EST_ZTD, IONOOPT_ESTIMATE, 3, 3 + 6 + 1 + RTK_MAX_SAT + 1 + 3 * RTK_MAX_SAT},
        {1, TROPOPT_EST_ZTD_GRAD, IONOOPT_ESTIMATE, 3, 9 + 6 + 3 + RTK_MAX_SAT + 1 + 3 * RTK_MAX_SAT},
    };
    for (const Row& r : rows) {
        procopt_t o;
        o.mode = POSMODE_PPP_STATIC;
        o.dynamics = r.dynamics;
        o.trop_opt = r.trop;
        o.iono_opt = r.iono;
        o.nfreq = r.nfreq;
        o.glo_ar_mode = GLOARMODE_OFF;
        SCOPED_TRACE(r.expected);
        EXPECT_EQ(ppp_state_count(&o), r.expected);
        rtkptr rtk(vav_new(&o));
        ASSERT_TRUE(rtk);
        EXPECT_EQ(rtk->nx, r.expected);
        EXPECT_EQ(rtk->nx_core, r.expected);
        // The last bias of the last set is the last state.
        EXPECT_EQ(ppp_ib(&o, RTK_MAX_SAT, ppp_nb_sets(&o) - 1), r.expected - 1);
    }
}

// ---------------------------------------------------------------- synthetic epochs

constexpr double LAM1 = CLIGHT / 1575.42e6;
constexpr double LAM2 = CLIGHT / 1227.60e6;

struct Synthetic {
    navptr nav{new navdata_t()};
    rtkptr rtk;
    std::vector<satobs_t> obs;

    explicit Synthetic(const procopt_t& o) : rtk(vav_new(&o)) {
        for (int sat = 1; sat <= MAX_PRN_GPS; sat++) {
            nav->lam[sat - 1][0] = LAM1;
            nav->lam[sat - 1][1] = LAM2;
        }
    }
    // A GPS record with codes p1, p2 (m) and phases l1, l2 (m, 0 none).
    void add(gnsstime_t t, int sat, double p1, double p2, double l1, double l2) {
        satobs_t r{};
        r.time = t;
        r.sat = static_cast<uint8_t>(sat);
        r.rcv = OBS_RCV_ROVER;
        r.code[0] = CODE_L1W;
        r.code[1] = CODE_L2W;
        r.P[0] = p1;
        r.P[1] = p2;
        r.L[0] = l1 / LAM1;
        r.L[1] = l2 / LAM2;
        r.snr[0] = r.snr[1] = 45 * 4;
        obs.push_back(r);
        rtk->sat_state[sat - 1].elevation = 40.0 * D2R;
    }
    double& x(int i) { return rtk->x[i]; }
    double& P(int i) { return rtk->P[i + static_cast<size_t>(i) * rtk->nx]; }
};

// Single-frequency phases with dual-frequency codes: the candidate bias is
// L1 - P1 + 2 I, with I from the codes.
procopt_t single_phase_options() {
    procopt_t o;
    o.mode = POSMODE_PPP_KINEMATIC;
    o.nfreq = 1;
    o.iono_opt = IONOOPT_BROADCAST;
    o.trop_opt = TROPOPT_SAASTAMOINEN;
    o.dynamics = 0;
    o.glo_ar_mode = GLOARMODE_OFF;
    o.snr_mask.enabled[0] = 0;
    return o;
}

TEST(PppBiasUpdate, CodeJumpShiftsEveryBiasWithoutReinitialising) {
    Synthetic s(single_phase_options());
    const gnsstime_t t0 = gpst(2015, 8, 23, 10, 0, 0);
    const int sats[] = {3, 7, 11, 19};
    for (int k = 0; k < 4; k++) s.add(t0, sats[k], 2.2e7 + k * 1e5, 2.2e7 + k * 1e5 + 4.0, 2.2e7 + k * 1e5 + 50.0 + k, 0.0);
    udbias_ppp(s.rtk.get(), s.obs.data(), 4, s.nav.get());
    const procopt_t& o = s.rtk->opt;
    double before[4];
    for (int k = 0; k < 4; k++) {
        const int j = ppp_ib(&o, sats[k], 0);
        // I = (P1 - P2) / (1 - (lam2/lam1)^2) = -4 / (1 - (77/60)^2)
        const double ion = -4.0 / (1.0 - (154.0 / 120.0) * (154.0 / 120.0));
        EXPECT_NEAR(s.x(j), 50.0 + k + 2.0 * ion, 1e-6);
        EXPECT_EQ(s.P(j), 3600.0);
        s.P(j) = 1.0;
        before[k] = s.x(j);
    }
    // The receiver moves its codes by 1 ms, the phases stay.
    for (satobs_t& r : s.obs) {
        r.time = gnsstime_add(r.time, 30.0);
        r.P[0] += CLIGHT * 1e-3;
        r.P[1] += CLIGHT * 1e-3;
    }
    s.rtk->tt = 30.0;
    udbias_ppp(s.rtk.get(), s.obs.data(), 4, s.nav.get());
    for (int k = 0; k < 4; k++) {
        const int j = ppp_ib(&o, sats[k], 0);
        EXPECT_NEAR(s.x(j), before[k] - CLIGHT * 1e-3, 1e-6);
        EXPECT_NEAR(s.P(j), 1.0 + 30.0 * o.proc_noise[0] * o.proc_noise[0], 1e-12);
    }
}

TEST(PppBiasUpdate, OutagesAndDayBoundaryRemoveStates) {
    procopt_t o = single_phase_options();
    o.max_outage = 5;
    Synthetic s(o);
    const gnsstime_t t0 = gpst(2015, 8, 22, 23, 57, 0);
    s.add(t0, 3, 2.2e7, 2.2e7 + 4.0, 2.2e7 + 50.0, 0.0);
    s.add(t0, 7, 2.3e7, 2.3e7 + 4.0, 2.3e7 + 50.0, 0.0);
    udbias_ppp(s.rtk.get(), s.obs.data(), 2, s.nav.get());
    const int j3 = ppp_ib(&s.rtk->opt, 3, 0), j7 = ppp_ib(&s.rtk->opt, 7, 0);
    ASSERT_NE(s.x(j3), 0.0);
    for (satstate_t& st : s.rtk->sat_state) st.outage_count[0] = 0;  // as an accepted epoch leaves them
    // Satellite 3 is gone for five epochs: its bias stays; the sixth removes it.
    for (int e = 1; e <= 6; e++) {
        s.obs[1].time = gnsstime_add(t0, 30.0 * e);
        udbias_ppp(s.rtk.get(), &s.obs[1], 1, s.nav.get());
        s.rtk->sat_state[6].outage_count[0] = 0;
        if (e == 5) {
            EXPECT_NE(s.x(j3), 0.0);
        }
    }
    EXPECT_EQ(s.x(j3), 0.0);
    EXPECT_NE(s.x(j7), 0.0);

    // With the bias reset switch, 00:00:00 of the GPS day starts every bias anew.
    s.rtk->opt.pos_opt[POSOPT_PPP_BIAS_RESET] = 1;
    s.P(j7) = 1.0;
    s.obs[1].time = gpst(2015, 8, 23, 0, 0, 0);
    udbias_ppp(s.rtk.get(), &s.obs[1], 1, s.nav.get());
    EXPECT_EQ(s.P(j7), 3600.0);
}

TEST(PppIonoUpdate, GapRemovesTheIonosphereState) {
    procopt_t o = single_phase_options();
    o.iono_opt = IONOOPT_ESTIMATE;
    for (const char* popt : {"", "-GAP_RESION=3"}) {
        const uint32_t gap = popt[0] ? 3 : 120;
        std::snprintf(o.ppp_opt, sizeof o.ppp_opt, "%s", popt);
        Synthetic s(o);
        const int j = ppp_ii(&s.rtk->opt, 5);
        rtk_init_state(s.rtk.get(), 1.5, 1.0, j);
        s.rtk->sat_state[4].outage_count[0] = gap;
        udiono_ppp(s.rtk.get(), nullptr, 0, s.nav.get());
        EXPECT_EQ(s.x(j), 1.5) << popt;
        s.rtk->sat_state[4].outage_count[0] = gap + 1;
        udiono_ppp(s.rtk.get(), nullptr, 0, s.nav.get());
        EXPECT_EQ(s.x(j), 0.0) << popt;
    }
}

// Six satellites around a receiver at ZIMM; codes and phases fit the states
// exactly except where a test adds an error.
struct ResidualFixture : public ::testing::Test {
    static constexpr int NS = 6;
    procopt_t o;
    std::unique_ptr<Synthetic> s;
    double rs[6 * NS] = {}, dts[2 * NS] = {}, vare[NS] = {}, azel[2 * NS] = {};
    int svh[NS] = {}, exc[NS] = {};
    double v[2 * 3 * PPP_MAX_OBS], R[(2 * 3 * PPP_MAX_OBS) * (2 * 3 * PPP_MAX_OBS)];
    std::vector<double> H;
    const gnsstime_t t0 = gpst(2015, 8, 23, 10, 0, 0);
    const double clock_m = 10.0, bias_m = 5.0;

    void SetUp() override {
        o.mode = POSMODE_PPP_KINEMATIC;
        o.nfreq = 2;
        o.iono_opt = IONOOPT_IONO_FREE;
        o.trop_opt = TROPOPT_SAASTAMOINEN;
        o.dynamics = 0;
        o.glo_ar_mode = GLOARMODE_OFF;
        o.elevation_mask = 10.0 * D2R;
        o.snr_mask.enabled[0] = 0;
        o.max_innov = 1000.0;
        s = std::make_unique<Synthetic>(o);
        H.assign(static_cast<size_t>(s->rtk->nx) * 2 * 3 * PPP_MAX_OBS, 0.0);
        double pos[3];
        ecef_to_geodetic(ZIMM_TRUTH, pos);
        for (int i = 0; i < 3; i++) s->x(i) = ZIMM_TRUTH[i];
        s->x(ppp_ic(&o, 0)) = clock_m;
        for (int k = 0; k < NS; k++) {
            const int sat = k + 1;
            const double az = k * 60.0 * D2R, el = (25.0 + 10.0 * k) * D2R;
            const double enu[3] = {std::cos(el) * std::sin(az), std::cos(el) * std::cos(az), std::sin(el)};
            double e[3];
            enu_to_ecef_vec(pos, enu, e);
            for (int i = 0; i < 3; i++) rs[6 * k + i] = ZIMM_TRUTH[i] + 2.1e7 * e[i];
            double los[3], ae[2];
            const double r = geo_range(rs + 6 * k, ZIMM_TRUTH, los);
            azimuth_elevation(pos, los, ae);
            const double y = r + clock_m + tropo_saastamoinen(t0, pos, ae, 0.7);
            s->add(t0, sat, y, y, y + bias_m, y + bias_m);
            s->rtk->sat_state[sat - 1].sol_valid = 1;
            s->x(ppp_ib(&o, sat, 0)) = bias_m;
        }
    }
    int residuals(int post) {
        const double dr[3] = {0.0, 0.0, 0.0};
        return ppp_residuals(post, s->obs.data(), NS, rs, dts, vare, svh, dr, exc, s->nav.get(), s->rtk->x,
                             s->rtk.get(), v, H.data(), R, azel);
    }
};

TEST_F(ResidualFixture, ConsistentDataGiveZeroResiduals) {
    ASSERT_EQ(residuals(0), 2 * NS);
    for (int k = 0; k < 2 * NS; k++) EXPECT_NEAR(v[k], 0.0, 1e-6) << k;
    for (int k = 0; k < NS; k++) EXPECT_EQ(s->rtk->sat_state[k].valid[0], 1);
    // Code rows: clock column 1, bias column 0; phase rows: bias column 1.
    const int nx = s->rtk->nx;
    EXPECT_EQ(H[ppp_ic(&o, 0) + 1 * nx], 1.0);
    EXPECT_EQ(H[ppp_ib(&o, 1, 0) + 1 * nx], 0.0);
    EXPECT_EQ(H[ppp_ib(&o, 1, 0) + 0 * nx], 1.0);
    EXPECT_EQ(residuals(1), 1);
}

TEST_F(ResidualFixture, LargeResidualBeforeTheUpdateExcludesTheSatellite) {
    s->obs[2].P[0] += 1500.0;
    s->obs[2].P[1] += 1500.0;
    EXPECT_EQ(residuals(0), 2 * NS - 1);  // its phase came first and stays
    EXPECT_EQ(exc[2], 1);
    EXPECT_EQ(s->rtk->sat_state[2].reject_count[1], 1u);
    EXPECT_EQ(residuals(0), 2 * (NS - 1));  // excluded for the rest of the epoch
}

TEST_F(ResidualFixture, OnlyTheLargestPostFitOutlierIsRejected) {
    for (int f = 0; f < 2; f++) {
        s->obs[1].P[f] += 60.0;
        s->obs[4].P[f] += 90.0;
    }
    EXPECT_EQ(residuals(1), 0);
    EXPECT_EQ(exc[4], 1);
    EXPECT_EQ(exc[1], 0);
    EXPECT_EQ(s->rtk->sat_state[4].reject_count[1], 1u);
    EXPECT_EQ(residuals(2), 0);
    EXPECT_EQ(exc[1], 1);
    EXPECT_EQ(residuals(3), 1);
}

TEST_F(ResidualFixture, NoTroposphereModelGivesNoResiduals) {
    s->rtk->opt.trop_opt = TROPOPT_OFF;
    EXPECT_EQ(residuals(0), 0);
    s->rtk->opt.trop_opt = TROPOPT_SAASTAMOINEN;
    s->rtk->opt.iono_opt = IONOOPT_OFF;
    EXPECT_EQ(residuals(0), 0);
}

TEST(PppCorrectedMeasurements, CodeBiasesBySignal) {
    procopt_t o;
    o.snr_mask.enabled[0] = 0;
    navptr nav(new navdata_t());
    const int gps = 4, gal = sat_from_system(SYS_GAL, 11);
    nav->lam[gps - 1][0] = LAM1;
    nav->lam[gps - 1][1] = LAM2;
    nav->cbias[gps - 1][1] = 0.5;   // P1-C1
    nav->cbias[gps - 1][2] = 0.25;  // P2-C2
    const double lam5 = CLIGHT / 1176.45e6;
    nav->lam[gal - 1][0] = LAM1;
    nav->lam[gal - 1][2] = lam5;
    struct Row {
        uint8_t c1, c2;
        double add1, add2;
    };
    const Row rows[] = {{CODE_L1C, CODE_L2X, 0.5, 0.25},
                        {CODE_L1W, CODE_L2W, 0.0, 0.0},
                        {CODE_L1C, CODE_L2S, 0.5, 0.25},
                        {CODE_L1P, CODE_L2L, 0.0, 0.25}};
    const double zero[3] = {0, 0, 0}, azel[2] = {0.0, 0.5};
    for (const Row& r : rows) {
        satobs_t ob{};
        ob.sat = gps;
        ob.code[0] = r.c1;
        ob.code[1] = r.c2;
        ob.P[0] = ob.P[1] = 2.0e7;
        ob.L[0] = 1.0e8;
        ob.L[1] = 8.0e7;
        double L[3], P[3], Lc, Pc;
        ppp_corrected_meas(&ob, nav.get(), azel, &o, zero, zero, 0.0, L, P, &Lc, &Pc);
        EXPECT_DOUBLE_EQ(P[0], 2.0e7 + r.add1);
        EXPECT_DOUBLE_EQ(P[1], 2.0e7 + r.add2);
        // Iono-free code: (f1^2 P1 - f2^2 P2) / (f1^2 - f2^2).
        const double g1 = 1575.42 * 1575.42, g2 = 1227.60 * 1227.60;
        EXPECT_NEAR(Pc, (g1 * P[0] - g2 * P[1]) / (g1 - g2), 1e-6);
    }
    // Galileo forms its combination with E5a.
    satobs_t ob{};
    ob.sat = static_cast<uint8_t>(gal);
    ob.P[0] = 2.0e7;
    ob.P[2] = 2.0e7 + 3.0;
    ob.L[0] = 1.0e8;
    ob.L[2] = 8.0e7;
    double L[3], P[3], Lc, Pc;
    ppp_corrected_meas(&ob, nav.get(), azel, &o, zero, zero, 0.0, L, P, &Lc, &Pc);
    const double g1 = 1575.42 * 1575.42, g5 = 1176.45 * 1176.45;
    EXPECT_NEAR(Pc, (g1 * 2.0e7 - g5 * (2.0e7 + 3.0)) / (g1 - g5), 1e-6);
}

// ---------------------------------------------------------------- solution and status lines

TEST(PppSolution, FewerThanFourValidSatellitesGiveNoSolution) {
    procopt_t o = single_phase_options();
    o.nfreq = 2;
    o.iono_opt = IONOOPT_IONO_FREE;
    for (int nvalid : {3, 4}) {
        Synthetic s(o);
        for (int k = 0; k < 5; k++) s.add(gpst(2015, 8, 23, 1, 0, 0), k + 1, 2.2e7, 2.2e7, 2.2e7, 2.2e7);
        for (int k = 0; k < nvalid; k++) s.rtk->sat_state[k].valid[0] = 1;
        for (int i = 0; i < 3; i++) rtk_init_state(s.rtk.get(), ZIMM_TRUTH[i], 0.01, i);
        ppp_update_solution(s.rtk.get(), s.obs.data(), 5, SOLQ_PPP);
        EXPECT_EQ(s.rtk->sol.status, nvalid >= 4 ? SOLQ_PPP : SOLQ_NONE);
        EXPECT_EQ(s.rtk->sol.pos_vel[1], ZIMM_TRUTH[1]);
        EXPECT_EQ(s.rtk->sat_state[0].lock[0], 1);
        EXPECT_EQ(s.rtk->sat_state[4].lock[0], 0);
    }
}

TEST(PppStatusLines, PositionClocksTroposphereAndIonosphere) {
    procopt_t o;
    o.mode = POSMODE_PPP_STATIC;
    o.nfreq = 2;
    o.dynamics = 0;
    o.trop_opt = TROPOPT_EST_ZTD_GRAD;
    o.iono_opt = IONOOPT_ESTIMATE;
    o.glo_ar_mode = GLOARMODE_OFF;
    rtkptr rtk(vav_new(&o));
    ASSERT_TRUE(rtk);
    rtk->sol.time = gnsstime_from_gpsweek(1858, 86400.0);
    rtk->sol.status = SOLQ_PPP;
    for (int i = 0; i < 3; i++) rtk_init_state(rtk.get(), ZIMM_TRUTH[i], 0.0004, i);
    // GPS clock 1000 ns, GLONASS clock 2000 ns (its own state), sigma 1 ns each.
    const double ns = CLIGHT * 1e-9;
    rtk_init_state(rtk.get(), 1000.0 * ns, ns * ns, ppp_ic(&o, 0));
    rtk_init_state(rtk.get(), 2000.0 * ns, ns * ns, ppp_ic(&o, 1));
    const int it = ppp_it(&o);
    rtk_init_state(rtk.get(), 2.3456, 0.0001, it);
    rtk_init_state(rtk.get(), 0.001, 0.0, it + 1);
    rtk_init_state(rtk.get(), -0.002, 0.0, it + 2);
    const int g7 = 7;
    rtk->sat_state[g7 - 1].sol_valid = 1;
    rtk->sat_state[g7 - 1].azimuth = 90.0 * D2R;
    rtk->sat_state[g7 - 1].elevation = 45.0 * D2R;
    rtk_init_state(rtk.get(), 3.25, 0.25, ppp_ii(&o, g7));

    char buf[8192];
    const int len = pppoutstat(rtk.get(), buf);
    ASSERT_EQ(len, static_cast<int>(std::strlen(buf)));
    const std::string expected =
        "$POS,1858,86400.000,6,4331296.8317,567556.1661,4633134.1141,0.0200,0.0200,0.0200\n"
        "$CLK,1858,86400.000,6,1,1000.000,2000.000,1.000,1.000\n"
        "$TROP,1858,86400.000,6,1,2.3456,0.0100\n"
        "$TRPG,1858,86400.000,6,1,0.00100,-0.00200,0.00000,0.00000\n"
        "$ION,1858,86400.000,6,G07,90.0,45.0,3.2500,0.5000\n";
    EXPECT_EQ(std::string(buf), expected);

    rtk->sol.status = SOLQ_NONE;
    EXPECT_EQ(pppoutstat(rtk.get(), buf), 0);
    EXPECT_STREQ(buf, "");
}

TEST(PppStatusLines, ManyIonosphereLinesStayWithinTheBlock) {
    procopt_t o;
    o.mode = POSMODE_PPP_KINEMATIC;
    o.iono_opt = IONOOPT_ESTIMATE;
    o.glo_ar_mode = GLOARMODE_OFF;
    rtkptr rtk(vav_new(&o));
    ASSERT_TRUE(rtk);
    rtk->sol.time = gnsstime_from_gpsweek(1858, 100.0);
    rtk->sol.status = SOLQ_PPP;
    for (int sat = 1; sat <= RTK_MAX_SAT; sat++) {
        rtk->sat_state[sat - 1].sol_valid = 1;
        rtk_init_state(rtk.get(), -123.4567, 12345.0, ppp_ii(&o, sat));
    }
    char buf[8192];
    const int len = pppoutstat(rtk.get(), buf);
    EXPECT_LE(len, 8191);
    EXPECT_EQ(len, static_cast<int>(std::strlen(buf)));
    ASSERT_GT(len, 0);
    EXPECT_EQ(buf[len - 1], '\n');
}

// ---------------------------------------------------------------- satellites

TEST(PppAttitude, NominalAxesArePerpendicularToSunAndEarth) {
    // Circular orbits of 26560 km radius, 55 degrees inclination, at several
    // arguments of latitude and node longitudes.
    const gnsstime_t t = gpst(2015, 8, 23, 10, 0, 0);
    const gnsstime_t tutc = gnsstime_gps_to_utc(t);
    double rsun[3], esun[3];
    sunmoonpos(tutc, nullptr, rsun, nullptr, nullptr);
    ASSERT_TRUE(vector_unit(rsun, esun));
    const double a = 26560e3, vcirc = std::sqrt(3.986005e14 / a), inc = 55.0 * D2R;
    for (double node : {0.0, 100.0, 230.0}) {
        for (double u = 5.0; u < 360.0; u += 37.0) {
            const double ur = u * D2R, nr = node * D2R;
            const double p[3] = {std::cos(ur), std::sin(ur) * std::cos(inc), std::sin(ur) * std::sin(inc)};
            const double q[3] = {-std::sin(ur), std::cos(ur) * std::cos(inc), std::cos(ur) * std::sin(inc)};
            double rs[6];
            rs[0] = a * (p[0] * std::cos(nr) - p[1] * std::sin(nr));
            rs[1] = a * (p[0] * std::sin(nr) + p[1] * std::cos(nr));
            rs[2] = a * p[2];
            const double vi[3] = {vcirc * (q[0] * std::cos(nr) - q[1] * std::sin(nr)),
                                  vcirc * (q[0] * std::sin(nr) + q[1] * std::cos(nr)), vcirc * q[2]};
            // Earth-fixed velocity: inertial velocity less the frame rotation.
            rs[3] = vi[0] + OMEGA_EARTH * rs[1];
            rs[4] = vi[1] - OMEGA_EARTH * rs[0];
            rs[5] = vi[2];
            double exs[3], eys[3], es[3];
            ASSERT_EQ(ppp_sat_attitude(rs, rsun, exs, eys), 1);
            vector_unit(rs, es);
            SCOPED_TRACE(testing::Message() << "node " << node << " u " << u);
            EXPECT_NEAR(vector_norm(exs, 3), 1.0, 1e-9);
            EXPECT_NEAR(vector_norm(eys, 3), 1.0, 1e-9);
            EXPECT_NEAR(vector_dot(exs, eys, 3), 0.0, 1e-9);
            // Both axes lie in the plane normal to the earth direction; the
            // y axis is normal to the sun direction as well.
            EXPECT_NEAR(vector_dot(exs, es, 3), 0.0, 1e-9);
            EXPECT_NEAR(vector_dot(eys, es, 3), 0.0, 1e-9);
            EXPECT_NEAR(vector_dot(eys, esun, 3), 0.0, 1e-6);
        }
    }
}

TEST(PppEclipse, ShadowedBlockIIAndUnknownSatellitesAreDropped) {
    navptr nav(new navdata_t());
    const gnsstime_t t = gpst(2015, 8, 23, 10, 0, 0);
    double rsun[3], esun[3];
    sunmoonpos(gnsstime_gps_to_utc(t), nullptr, rsun, nullptr, nullptr);
    ASSERT_TRUE(vector_unit(rsun, esun));
    double side[3] = {-esun[1], esun[0], 0.0}, eside[3];
    ASSERT_TRUE(vector_unit(side, eside));
    struct Row {
        const char* type;
        double along, across;  // m along the sun direction and across it
        bool dropped;
    };
    const Row rows[] = {
        {"", -26560e3, 0.0, true},                 // no antenna model, in the shadow
        {"BLOCK IIA", -26560e3, 3000e3, true},     // Block IIA inside the shadow cylinder
        {"BLOCK IIR-M", -26560e3, 0.0, false},     // other blocks are kept
        {"BLOCK IIA", 26560e3, 0.0, false},        // sunlit
        {"BLOCK IIA", -26000e3, 7000e3, false},    // beside the shadow cylinder
    };
    const int n = static_cast<int>(sizeof rows / sizeof rows[0]);
    std::vector<satobs_t> obs(n);
    std::vector<double> rs(6 * n, 0.0);
    for (int i = 0; i < n; i++) {
        obs[i].time = t;
        obs[i].sat = static_cast<uint8_t>(i + 1);
        std::snprintf(nav->pcvs[i].type, ANT_TYPE_LEN, "%s", rows[i].type);
        for (int k = 0; k < 3; k++) rs[6 * i + k] = rows[i].along * esun[k] + rows[i].across * eside[k];
    }
    testeclipse(obs.data(), n, nav.get(), rs.data());
    for (int i = 0; i < n; i++) EXPECT_EQ(vector_norm(&rs[6 * i], 3) == 0.0, rows[i].dropped) << i;
}

}  // namespace
