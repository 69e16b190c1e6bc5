// The compact store of a combined run's passes: a solution taken back from
// it is written exactly as the original by every output format, the
// satellite block is kept only when asked, and the store stays within its
// capacity and a few hundred bytes per solution.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/gnsstime.h"
#include "common/options.h"
#include "nav/navdata.h"
#include "pos/pass_store.h"
#include "solution/solrec.h"
#include "solution/solution_out.h"

namespace {

// A solution with every field set to a value of its own, so that a field
// the store loses or mixes up changes some output.
solrec_t full_solution(double tow) {
    solrec_t s{};
    s.time = gnsstime_from_gpsweek(1454, tow);
    s.dt = 1.0;
    s.event_time = gnsstime_from_gpsweek(1454, tow - 0.25);
    s.mark_count = 1;
    const double pv[6] = {-1641897.9362, -3664875.4882, 4939969.4461, 0.52, -0.31, 0.07};
    for (int i = 0; i < 6; i++) s.pos_vel[i] = pv[i];
    for (int i = 0; i < 3; i++) s.prev_pos[i] = pv[i] - 0.4 * (i + 1);
    for (int i = 0; i < 6; i++) s.pos_cov[i] = 0.001f * (i + 1) * (i % 2 ? -1.0f : 1.0f);
    for (int i = 0; i < 6; i++) s.vel_cov[i] = 0.0002f * (i + 2);
    for (int i = 0; i < 3; i++) s.disp_vel[i] = 0.1 * (i + 1);
    s.disp_vel_valid = 1;
    for (int i = 0; i < 6; i++) s.clock[i] = 1e-7 * (i + 1);
    s.type = SOLCOORD_ECEF;
    s.status = SOLQ_FIX;
    s.prev_status = SOLQ_FIX;
    s.nsat = 9;
    s.age = 1.5f;
    s.ratio = 12.3f;
    s.prev_ratio1 = 4.0f;
    s.prev_ratio2 = 5.0f;
    const double dop[4] = {2.1, 1.8, 0.9, 1.5};
    for (int i = 0; i < 4; i++) s.dop[i] = dop[i];
    s.sat_count = 7;
    for (int k = 0; k < s.sat_count; k++) {
        s.sat_number[k] = 3 + 2 * k;
        s.sat_system[k] = k % 2 ? SOLSYS_GALILEO : SOLSYS_GPS;
        s.sat_phase[k] = 1.2e8f + k;
        s.sat_range[k] = 2.2e7f + 10.0f * k;
        s.sat_doppler[k] = -1200.5f + k;
        s.sat_snr[k] = 160 + k;
        s.sat_azimuth[k] = 17.25 + 40.0 * k;
        s.sat_elevation[k] = 12.5 + 9.0 * k;
    }
    return s;
}

std::string written(const solrec_t& s, const double* base, const solfmtopt_t& opt) {
    char buf[SOL_OUT_BUFSIZE];
    const int n = outsols(buf, &s, base, &opt);
    return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

TEST(PassStore, EveryFormatWritesTheStoredSolutionAsTheOriginal) {
    struct Case {
        const char* what;
        int format;
        bool velocity, heading, dms;
    };
    const Case cases[] = {
        {"llh", SOLFORMAT_LLH, true, false, false}, {"llh dms", SOLFORMAT_LLH, false, false, true},
        {"xyz", SOLFORMAT_XYZ, true, false, false}, {"enu heading", SOLFORMAT_ENU, true, true, false},
        {"nmea", SOLFORMAT_NMEA, false, false, false}, {"vnb", SOLFORMAT_VNB, false, false, false},
    };
    const double base[3] = {-1641900.6531, -3664874.2919, 4939969.4718};
    const solrec_t original = full_solution(240600.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        solfmtopt_t opt;
        opt.format = c.format;
        opt.out_velocity = c.velocity;
        opt.out_heading = c.heading;
        opt.deg_fmt = c.dms ? DEGFMT_DMS : DEGFMT_DEGREES;
        passstore_t store;
        ASSERT_EQ(pass_store_open(&store, 2, c.format == SOLFORMAT_VNB), 1);
        ASSERT_EQ(pass_store_put(&store, &original, base), 1);
        solrec_t back{};
        double back_base[3];
        pass_store_get(&store, 0, &back, back_base);
        const std::string expected = written(original, base, opt);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(written(back, back_base, opt), expected);
        pass_store_close(&store);
    }
}

TEST(PassStore, CapacityBaseTableAndSatelliteBlocks) {
    passstore_t store;
    ASSERT_EQ(pass_store_open(&store, 3, false), 1);
    const double b1[3] = {1.0, 2.0, 3.0}, b2[3] = {1.0, 2.0, 3.5};
    const solrec_t s = full_solution(100.0);
    EXPECT_EQ(pass_store_put(&store, &s, b1), 1);
    EXPECT_EQ(pass_store_put(&store, &s, b1), 1);
    EXPECT_EQ(pass_store_put(&store, &s, b2), 1);
    EXPECT_EQ(pass_store_put(&store, &s, b1), 0) << "full";
    EXPECT_EQ(store.n, 3);
    EXPECT_EQ(store.base.size(), 6u) << "one entry per change of the base position";
    solrec_t back{};
    double base[3];
    pass_store_get(&store, 1, &back, base);
    EXPECT_EQ(base[2], 3.0);
    EXPECT_EQ(back.sat_count, 0) << "satellite block not kept";
    pass_store_get(&store, 2, &back, base);
    EXPECT_EQ(base[2], 3.5);
    // The records themselves stay within 300 bytes a solution.
    EXPECT_LE(pass_store_bytes(&store), 300u * 3 + 6 * sizeof(double) + 64);

    ASSERT_EQ(pass_store_open(&store, 2, true), 1);
    EXPECT_EQ(store.n, 0) << "reopening drops the content";
    solrec_t many = s;
    many.sat_count = SOL_MAX_SAT;
    for (int k = 0; k < SOL_MAX_SAT; k++) many.sat_number[k] = k + 1;
    ASSERT_EQ(pass_store_put(&store, &s, b1), 1);
    ASSERT_EQ(pass_store_put(&store, &many, b1), 1);
    pass_store_get(&store, 1, &back, base);
    ASSERT_EQ(back.sat_count, SOL_MAX_SAT);
    EXPECT_EQ(back.sat_number[SOL_MAX_SAT - 1], SOL_MAX_SAT);
    pass_store_get(&store, 0, &back, base);
    EXPECT_EQ(back.sat_count, 7);
    EXPECT_EQ(back.sat_number[6], 15);
    pass_store_close(&store);
    EXPECT_EQ(store.sol, nullptr);
}

// The forward pass's single-point ends are served to the backward pass only
// for the options and the navigation data they were kept with: other
// options, another navigation set or the same set with one ephemeris
// changed get nothing, nor does an epoch without a valid end, nor a run
// whose inputs make nothing worth keeping.
TEST(PassSinglePoints, ServedOnlyForTheSameOptionsAndNavigationData) {
    procopt_t opt;
    opt.mode = POSMODE_KINEMATIC;
    std::unique_ptr<navdata_t> nav(new navdata_t()), other(new navdata_t());
    std::vector<kepleph_t> eph(3);
    for (size_t i = 0; i < eph.size(); i++) {
        eph[i].sat = static_cast<int>(i + 1);
        eph[i].a = 26560e3 + i;
    }
    for (navdata_t* n : {nav.get(), other.get()}) {
        n->eph = eph.data();
        n->n = n->nmax = static_cast<int32_t>(eph.size());
    }

    passspp_t keep;
    pass_spp_keep(&keep, &opt, nav.get(), true, 4);
    pntpos_end_t* e10 = pass_spp_slot(&keep, 10, &opt);
    pntpos_end_t* e20 = pass_spp_slot(&keep, 20, &opt);
    ASSERT_NE(e10, nullptr);
    ASSERT_NE(e20, nullptr);
    e10->valid = 1;
    e10->x[0] = 1.5;  // e20 stays without a solution
    procopt_t masked = opt;
    masked.elevation_mask += 0.01;
    EXPECT_EQ(pass_spp_slot(&keep, 30, &masked), nullptr) << "other options than the pass's";
    EXPECT_EQ(pass_spp_slot(&keep, 5, &opt), nullptr) << "epochs come in increasing order";
    EXPECT_GE(pass_spp_bytes(&keep), 4 * (sizeof(pntpos_end_t) + sizeof(int32_t)));

    struct Case {
        const char* what;
        navdata_t* nav;
        bool change_eph;
        const procopt_t* opt;
        int key;
        bool served;
    };
    const Case cases[] = {
        {"same inputs", nav.get(), false, &opt, 10, true},
        {"epoch without a solution", nav.get(), false, &opt, 20, false},
        {"epoch not kept", nav.get(), false, &opt, 15, false},
        {"other options", nav.get(), false, &masked, 10, false},
        {"another navigation set", other.get(), false, &opt, 10, false},
        {"an ephemeris changed", nav.get(), true, &opt, 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const double a = eph[1].a;
        if (c.change_eph) eph[1].a += 1e-6;
        pass_spp_serve(&keep, c.nav);
        const pntpos_end_t* got = pass_spp_find(&keep, c.key, c.opt);
        EXPECT_EQ(got != nullptr, c.served);
        if (got) EXPECT_EQ(got->x[0], 1.5);
        eph[1].a = a;
    }

    // Inputs that change along the passes: nothing kept.
    pass_spp_keep(&keep, &opt, nav.get(), false, 4);
    EXPECT_EQ(pass_spp_slot(&keep, 10, &opt), nullptr);
    pass_spp_serve(&keep, nav.get());
    EXPECT_EQ(pass_spp_find(&keep, 10, &opt), nullptr);
    pass_spp_close(&keep);
    EXPECT_EQ(pass_spp_bytes(&keep), 0u);
}

}  // namespace
