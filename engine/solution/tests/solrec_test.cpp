#include "solution/solrec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/observations.h"
#include "common/satellites.h"
#include "pos/rtkctrl.h"

namespace {

constexpr double D2R_ = M_PI / 180.0;

struct Epoch {
    std::vector<satstate_t> ssat = std::vector<satstate_t>(RTK_MAX_SAT);
    std::vector<satobs_t> obs;
    std::vector<int> used;
    // A used observation of `id` seen at azimuth/elevation (rad).
    void add(const char* id, double az, double el, int use = 1) {
        satobs_t o{};
        o.sat = static_cast<uint8_t>(sat_from_id(id));
        o.rcv = OBS_RCV_ROVER;
        o.L[0] = 1.25e8 + o.sat;
        o.P[0] = 2.2e7 + o.sat;
        o.D[0] = -1234.5f;
        o.snr[0] = 180;  // 45 dB-Hz
        obs.push_back(o);
        used.push_back(use);
        ssat[o.sat - 1].azimuth = az;
        ssat[o.sat - 1].elevation = el;
    }
};

}  // namespace

TEST(SolutionSatInfo, FillsTheBlockPerSystem) {
    Epoch e;
    struct Case {
        const char* id;
        int system, number;
    } cases[] = {
        {"G05", 0, 5}, {"R07", 1, 7}, {"E11", 2, 11}, {"J01", 3, 1},
        {"C20", 4, 20}, {"120", 6, 120}, {"I03", 7, 3}, {"C45", 4, 45},
        {"148", 6, 148}, {"I11", 7, 11},
    };
    const int nc = static_cast<int>(sizeof cases / sizeof cases[0]);
    double el = 10.0;
    for (const auto& c : cases) e.add(c.id, 1.0, (el += 10.0) * D2R_);
    e.add("G09", 1.0, 0.0);             // on the horizon: left out
    e.add("G10", 1.0, 0.5, 0);          // not used: left out
    e.add("G11", -0.5, 30.0 * D2R_);    // negative azimuth

    solrec_t sol{};
    fill_sol_satinfo(&sol, e.ssat.data(), e.obs.data(), static_cast<int>(e.obs.size()), e.used.data());
    ASSERT_EQ(sol.sat_count, nc + 1);
    for (int k = 0; k < nc; k++) {
        EXPECT_EQ(sol.sat_system[k], cases[k].system) << cases[k].id;
        EXPECT_EQ(sol.sat_number[k], cases[k].number) << cases[k].id;
        EXPECT_NEAR(sol.sat_elevation[k], 20.0 + 10.0 * k, 1e-9);
        EXPECT_NEAR(sol.sat_azimuth[k], 57.29577951308232, 1e-9);
    }
    EXPECT_NEAR(sol.sat_azimuth[nc], 360.0 - 28.64788975654116, 1e-9);  // about 331.35 deg
    EXPECT_EQ(sol.sat_number[nc], 11);
    const int g11 = sat_from_id("G11");
    EXPECT_EQ(sol.sat_phase[nc], static_cast<float>(1.25e8 + g11));
    EXPECT_EQ(sol.sat_range[nc], static_cast<float>(2.2e7 + g11));
    EXPECT_EQ(sol.sat_doppler[nc], -1234.5f);
    EXPECT_EQ(sol.sat_snr[nc], 180);
}

// Zenith satellite and three at elevation e, azimuths 0/120/240 degrees:
// G'G is block-diagonal, so HDOP^2 = 4 / (3 cos^2 e) and the vertical/clock
// block [[3 sin^2 e + 1, 3 sin e + 1], [3 sin e + 1, 4]] gives VDOP and TDOP.
TEST(SolutionSatInfo, DopsOfAKnownGeometry) {
    const double e = 30.0 * D2R_;
    Epoch ep;
    ep.add("G01", 0.0, 90.0 * D2R_);
    ep.add("G02", 0.0, e);
    ep.add("G03", 120.0 * D2R_, e);
    ep.add("G04", 240.0 * D2R_, e);
    solrec_t sol{};
    fill_sol_satinfo(&sol, ep.ssat.data(), ep.obs.data(), 4, ep.used.data());

    const double s = std::sin(e), c = std::cos(e);
    const double a = 3 * s * s + 1, b = 3 * s + 1, d = 4, det = a * d - b * b;
    const double hdop2 = 4.0 / (3.0 * c * c), vdop2 = d / det, tdop2 = a / det;
    EXPECT_NEAR(sol.dop[0], std::sqrt(hdop2 + vdop2 + tdop2), 1e-9);
    EXPECT_NEAR(sol.dop[1], std::sqrt(hdop2 + vdop2), 1e-9);
    EXPECT_NEAR(sol.dop[2], std::sqrt(hdop2), 1e-9);
    EXPECT_NEAR(sol.dop[3], std::sqrt(vdop2), 1e-9);
}

TEST(SolutionSatInfo, EmptyAndLargeEpochs) {
    Epoch low;
    for (const char* id : {"G01", "G02", "G03", "G04", "G05"}) low.add(id, 0.3, -0.01);
    solrec_t sol{};
    sol.dop[0] = 9.0;
    fill_sol_satinfo(&sol, low.ssat.data(), low.obs.data(), 5, low.used.data());
    EXPECT_EQ(sol.sat_count, 0);
    EXPECT_EQ(sol.dop[0] + sol.dop[1] + sol.dop[2] + sol.dop[3], 0.0);

    // The block lists the satellites of an epoch, not every number: an epoch
    // of every satellite the engine numbers (more than ever stand above one
    // horizon) keeps its first SOL_MAX_SAT, and the last numbers fill it as
    // well as the first.
    Epoch all;
    for (int sat = 1; sat <= MAX_SAT; sat++) {
        char id[8];
        all.add(sat_to_id(sat, id), 0.01 * sat, 0.2 + 0.005 * sat);
    }
    fill_sol_satinfo(&sol, all.ssat.data(), all.obs.data(), MAX_SAT, all.used.data());
    EXPECT_EQ(sol.sat_count, SOL_MAX_SAT);
    EXPECT_NEAR(sol.sat_elevation[SOL_MAX_SAT - 1], (0.2 + 0.005 * SOL_MAX_SAT) / D2R_, 1e-9);
    EXPECT_GT(sol.dop[0], 0.0);
    const int first = MAX_SAT - SOL_MAX_SAT;
    fill_sol_satinfo(&sol, all.ssat.data(), all.obs.data() + first, SOL_MAX_SAT, all.used.data() + first);
    EXPECT_EQ(sol.sat_count, SOL_MAX_SAT);
    EXPECT_EQ(sol.sat_system[SOL_MAX_SAT - 1], SOLSYS_SBAS);
    EXPECT_EQ(sol.sat_number[SOL_MAX_SAT - 1], MAX_PRN_SBS);
    EXPECT_NEAR(sol.sat_elevation[SOL_MAX_SAT - 1], (0.2 + 0.005 * MAX_SAT) / D2R_, 1e-9);
}
