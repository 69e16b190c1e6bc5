// Phase-difference displacement on real 1 Hz data: the UofC rover N2, a
// Trimble R8 static on a roof pillar (2007-11-20, GPS L1/L2) with the
// receiver's own navigation file. The pillar does not move, so the true
// displacement between any two epochs is zero.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "common/gnsstime.h"
#include "common/observations.h"
#include "common/options.h"
#include "geo/coordinates.h"
#include "nav/ephemeris.h"
#include "nav/navdata.h"
#include "nav/tdcp.h"
#include "pos/rtkctrl.h"
#include "rinex/rinex.h"
#include "test_data.h"

namespace {

// Pillar N2, ECEF from the data set's README (pillar mark; the antenna sits
// 1.289 m above it, which moves the lines of sight by far less than the
// tolerances below).
const double kN2[3] = {-1641897.9362, -3664875.4882, 4939969.4461};

struct Epoch {
    int first;
    int n;
};

class TdcpUofc : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const std::string dir =
            vexal::testing::data_path("relative/uofc_2007-324_nw1-nw2_1Hz/");
        nav_ = new navdata_t();
        obs_ = new obsset_t();
        if (readrnx((dir + "nw2_3240.07n").c_str(), 1, "", nullptr, nav_, nullptr) != 1 ||
            readrnx((dir + "nw2_3240.07o").c_str(), 1, "", obs_, nullptr, nullptr) != 1) {
            return;
        }
        uniqnav(nav_);
        sortobs(obs_);
        for (int i = 0; i < obs_->n;) {
            int j = i;
            while (j < obs_->n &&
                   std::fabs(gnsstime_diff(obs_->data[j].time, obs_->data[i].time)) <
                       EPOCH_TOLERANCE) {
                j++;
            }
            epochs_.push_back({i, j - i});
            i = j;
        }
    }
    static void TearDownTestSuite() {
        free_obsset(obs_);
        free_navdata(nav_, NAV_ALL);
        delete obs_;
        delete nav_;
        epochs_.clear();
    }

    void SetUp() override {
        VEXAL_DATA_FILE(path, "relative/uofc_2007-324_nw1-nw2_1Hz/nw2_3240.07o");
        ASSERT_EQ(epochs_.size(), 1809u);  // 18:49:02 .. 19:19:10, 1 s
        rtk_.reset(new rtkctrl_t());
        // A 10 degree mask: in this half hour only four or five satellites
        // stand above the default 15 degrees over Calgary.
        rtk_->opt.elevation_mask = 10.0 * 3.14159265358979323846 / 180.0;
    }

    std::vector<satobs_t> epoch(size_t k) const {
        const Epoch& e = epochs_[k];
        return std::vector<satobs_t>(obs_->data + e.first, obs_->data + e.first + e.n);
    }

    // The filter's view of the current epoch, as its single-point step leaves
    // it: a single-point position (here the pillar) and the elevations.
    void single_point(const std::vector<satobs_t>& cur) {
        rtk_->sol.status = SOLQ_SINGLE;
        for (int i = 0; i < 3; i++) rtk_->sol.pos_vel[i] = kN2[i];
        const int n = static_cast<int>(cur.size());
        std::vector<double> rs(6 * n), dts(2 * n), var(n);
        std::vector<int> svh(n);
        satposs(cur[0].time, cur.data(), n, nav_, EPHOPT_BROADCAST, rs.data(), dts.data(),
                var.data(), svh.data());
        double llh[3];
        ecef_to_geodetic(kN2, llh);
        for (int i = 0; i < n; i++) {
            double e[3], azel[2] = {0.0, 0.0};
            if (geo_range(&rs[6 * i], kN2, e) > 0.0) azimuth_elevation(llh, e, azel);
            rtk_->sat_state[cur[i].sat - 1].elevation = azel[1];
        }
    }

    int displacement(const std::vector<satobs_t>& cur, const std::vector<satobs_t>& prev,
                     double* result) {
        return tdcp_displacement(rtk_.get(), cur.data(), static_cast<int>(cur.size()),
                                 prev.data(), static_cast<int>(prev.size()), nav_, result);
    }

    static navdata_t* nav_;
    static obsset_t* obs_;
    static std::vector<Epoch> epochs_;
    std::unique_ptr<rtkctrl_t> rtk_;
};

navdata_t* TdcpUofc::nav_ = nullptr;
obsset_t* TdcpUofc::obs_ = nullptr;
std::vector<Epoch> TdcpUofc::epochs_;

// Every consecutive pair of the half hour: at least 95 % solved with a
// displacement within 2 cm of zero (L1 phase noise of a few millimetres
// through the geometry of six to eight satellites), none worse than 3 cm.
TEST_F(TdcpUofc, StaticRoverHasNoDisplacement) {
    int pairs = 0, solved = 0, coarse = 0, within = 0;
    double sum2 = 0.0, worst = 0.0;
    double result[TDCP_RESULT_LEN];
    for (size_t k = 1; k < epochs_.size(); k++) {
        const auto cur = epoch(k), prev = epoch(k - 1);
        single_point(cur);
        const int code = displacement(cur, prev, result);
        pairs++;
        if (code == 2) coarse++;
        if (code == 0) continue;
        const double d = vec3_norm(result);
        if (code == 1) {
            solved++;
            within += d < 0.02;
            sum2 += d * d;
            worst = std::max(worst, d);
        }
        EXPECT_LT(d, 0.03) << "pair " << k << " code " << code;
    }
    std::printf("  %d pairs: %d solved (%d within 2 cm), %d coarse only; |d| rms %.4f m, worst "
                "%.4f m\n",
                pairs, solved, within, coarse, std::sqrt(sum2 / std::max(solved, 1)), worst);
    EXPECT_GE(within, 0.95 * pairs);
}

// A cycle slip in either epoch (loss of lock flagged in a copy of the data,
// phase jumped by 10 cycles) takes the satellite out; so does an elevation
// below the mask. An unflagged jump is caught by the robust fit instead.
TEST_F(TdcpUofc, SlippedOrMaskedSatelliteIsLeftOut) {
    enum Where { CUR, PREV };
    struct Row {
        const char* name;
        Where where;
        bool flag;        // loss of lock flagged
        double jump;      // cycles added to L1
        bool low;         // elevation set below the mask
        bool used;        // satellite expected in the fit
    };
    const Row rows[] = {
        {"slip flagged in the current epoch", CUR, true, 10.0, false, false},
        {"slip flagged in the previous epoch", PREV, true, 10.0, false, false},
        {"flag without a jump", CUR, true, 0.0, false, false},
        {"below the elevation mask", CUR, false, 0.0, true, false},
        {"unflagged jump: an outlier", CUR, false, 10.0, false, true},
    };
    const size_t k = 600;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        auto cur = epoch(k), prev = epoch(k - 1);
        single_point(cur);
        double result[TDCP_RESULT_LEN];
        ASSERT_EQ(displacement(cur, prev, result), 1);
        // The satellite to disturb: one used in the clean fit.
        int sat = 0;
        for (const satobs_t& o : cur) {
            if (result[4 + o.sat - 1] != 0.0) sat = o.sat;
        }
        ASSERT_NE(sat, 0);
        auto& v = row.where == CUR ? cur : prev;
        satobs_t& o = v[tdcp_index_by_sat(v.data(), static_cast<int>(v.size()), sat)];
        o.L[0] += row.jump;
        if (row.flag) o.lli[0] |= LLI_SLIP;
        if (row.low) rtk_->sat_state[sat - 1].elevation = rtk_->opt.elevation_mask - 0.01;

        ASSERT_EQ(displacement(cur, prev, result), 1);
        EXPECT_LT(vec3_norm(result), 0.02);
        if (row.used) {
            // 10 L1 cycles = 1.903 m in the satellite's residual.
            EXPECT_NEAR(std::fabs(result[4 + sat - 1]), 10.0 * 0.190293672798, 0.03);
        } else {
            EXPECT_EQ(result[4 + sat - 1], 0.0);
        }
    }
}

TEST_F(TdcpUofc, EpochGapLimit) {
    struct Row {
        const char* name;
        int prev;      // epoch of the previous observations, relative (1 s each)
        double shift;  // s added to the current epoch's time tags
        bool solved;
    };
    // Negative gaps: a backward run keeps the later epoch as its previous one.
    const Row rows[] = {
        {"1 s", -1, 0.0, true},
        {"2 s", -2, 0.0, true},
        {"2.5 s", -2, 0.5, false},
        {"3 s", -3, 0.0, false},
        {"2 s backwards", 2, 0.0, true},
        {"30 s backwards", 30, 0.0, false},
    };
    const int k = 900;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto cur = epoch(k), prev = epoch(static_cast<size_t>(k + row.prev));
        for (satobs_t& o : cur) o.time = gnsstime_add(o.time, row.shift);
        single_point(cur);
        double result[TDCP_RESULT_LEN];
        const int code = displacement(cur, prev, result);
        if (row.solved) {
            EXPECT_EQ(code, 1);
            EXPECT_LT(vec3_norm(result), 0.02);
        } else {
            EXPECT_EQ(code, 0);
            EXPECT_EQ(vec3_norm(result), 0.0);
        }
    }

    // The file decimated to 30 s: no pair passes.
    int passed = 0;
    for (size_t j = 30; j < epochs_.size(); j += 30) {
        const auto cur = epoch(j), prev = epoch(j - 30);
        single_point(cur);
        double result[TDCP_RESULT_LEN];
        passed += displacement(cur, prev, result) != 0;
    }
    EXPECT_EQ(passed, 0);
}

TEST_F(TdcpUofc, NeedsFiveSatellites) {
    const size_t k = 300;
    for (int keep : {4, 5}) {
        SCOPED_TRACE(keep);
        auto cur = epoch(k), prev = epoch(k - 1);
        single_point(cur);
        // Keep the first `keep` satellites that pass the masks.
        std::vector<satobs_t> c2, p2;
        double result[TDCP_RESULT_LEN];
        ASSERT_EQ(displacement(cur, prev, result), 1);
        for (const satobs_t& o : cur) {
            if (static_cast<int>(c2.size()) < keep && result[4 + o.sat - 1] != 0.0) {
                c2.push_back(o);
                p2.push_back(prev[tdcp_index_by_sat(prev.data(), static_cast<int>(prev.size()),
                                                    o.sat)]);
            }
        }
        ASSERT_EQ(static_cast<int>(c2.size()), keep);
        const int code = displacement(c2, p2, result);
        if (keep == 4) {
            EXPECT_EQ(code, 0);
        } else {
            EXPECT_NE(code, 0);
            EXPECT_LT(vec3_norm(result), 0.02);
        }
    }
}

// Without a single-point solution the previous position stands in; with
// neither there is no geometry and no displacement.
TEST_F(TdcpUofc, EpochWithoutSolutionUsesThePreviousPosition) {
    const size_t k = 1200;
    const auto cur = epoch(k), prev = epoch(k - 1);
    single_point(cur);
    rtk_->sol.status = SOLQ_NONE;
    for (int i = 0; i < 3; i++) {
        rtk_->sol.prev_pos[i] = kN2[i];
        rtk_->sol.pos_vel[i] = 0.0;
    }
    double result[TDCP_RESULT_LEN];
    EXPECT_EQ(displacement(cur, prev, result), 1);
    EXPECT_LT(vec3_norm(result), 0.02);
    for (int i = 0; i < 3; i++) EXPECT_EQ(rtk_->sol.pos_vel[i], kN2[i]);

    for (int i = 0; i < 3; i++) rtk_->sol.prev_pos[i] = rtk_->sol.pos_vel[i] = 0.0;
    EXPECT_EQ(displacement(cur, prev, result), 0);
}

}  // namespace
