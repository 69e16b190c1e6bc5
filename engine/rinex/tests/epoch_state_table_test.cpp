// The satellite-state table of the receiver epochs (satposs_epoch_open):
// states taken from it must be exactly those a fresh computation gives, over
// the calls a relative epoch makes (single point of the rover, displacement
// step from the previous rover epoch, relative filter with its retry passes)
// on real rover and base epochs, also when a record is rewritten in place or
// a pseudorange differs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/gnsstime.h"
#include "common/observations.h"
#include "common/options.h"
#include "nav/ephemeris.h"
#include "nav/navdata.h"
#include "nav/tests/nav_fixture.h"
#include "rinex/rinex.h"
#include "test_data.h"

namespace {

struct States {
    std::vector<double> rs, dts, var;
    std::vector<int> svh;
};

States states_of(bool positions, gnsstime_t teph, const std::vector<satobs_t>& obs,
                 const navdata_t* nav) {
    const size_t n = obs.size();
    States s{std::vector<double>(6 * n, -1.0), std::vector<double>(2 * n, -1.0),
             std::vector<double>(n, -1.0), std::vector<int>(n, -7)};
    (positions ? satposs_positions : satposs)(teph, obs.data(), static_cast<int>(n), nav,
                                              EPHOPT_BROADCAST, s.rs.data(), s.dts.data(),
                                              s.var.data(), s.svh.data());
    return s;
}

// Byte equality: a reused state must be the very bits of a fresh one.
void expect_same(const States& a, const States& b) {
    ASSERT_EQ(a.rs.size(), b.rs.size());
    EXPECT_EQ(std::memcmp(a.rs.data(), b.rs.data(), a.rs.size() * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(a.dts.data(), b.dts.data(), a.dts.size() * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(a.var.data(), b.var.data(), a.var.size() * sizeof(double)), 0);
    EXPECT_EQ(a.svh, b.svh);
}

std::vector<std::vector<satobs_t>> epochs_of(const obsset_t& obs, size_t max_epochs) {
    std::vector<std::vector<satobs_t>> epochs;
    for (int i = 0; i < obs.n && epochs.size() < max_epochs;) {
        int j = i;
        while (j < obs.n && gnsstime_diff(obs.data[j].time, obs.data[i].time) == 0.0) j++;
        epochs.emplace_back(obs.data + i, obs.data + j);
        i = j;
    }
    return epochs;
}

struct Call {
    bool positions;
    gnsstime_t teph;
    std::vector<satobs_t> obs;
};

// The calls of rtkpos for rover epoch k: single point, displacement step
// (both epochs with the previous epoch's time), relative filter over rover
// and base records in two passes; then a full request of the base records.
std::vector<Call> calls_of_epoch(const std::vector<std::vector<satobs_t>>& rover,
                                 const std::vector<std::vector<satobs_t>>& base, size_t k) {
    std::vector<Call> calls;
    const gnsstime_t t = rover[k][0].time;
    calls.push_back({false, t, rover[k]});
    if (k > 0) {
        const gnsstime_t tp = rover[k - 1][0].time;
        calls.push_back({true, tp, rover[k]});
        calls.push_back({true, tp, rover[k - 1]});
    }
    std::vector<satobs_t> both = rover[k];
    both.insert(both.end(), base[k].begin(), base[k].end());
    calls.push_back({true, t, both});
    calls.push_back({true, t, both});
    // Full states of records the epoch has positions of only (the single
    // point of a moving base).
    calls.push_back({false, base[k][0].time, base[k]});
    return calls;
}

TEST(EpochStateTable, KeptStatesEqualFreshOnes) {
    const std::string dir = "relative/tuwien_rosalia_2025-001_5s/";
    VEXAL_DATA_FILE(rover_path, dir + "ROSA01TUW_R_20250010000_15M_05S_AA.rnx");
    VEXAL_DATA_FILE(base_path, dir + "ROSR01TUW_R_20250010000_15M_05S_AA.rnx");
    VEXAL_DATA_FILE(nav_path, dir + "rref001a00.25p");
    NavSet nav;
    ASSERT_EQ(readrnx(nav_path.c_str(), 1, "", nullptr, nav.get(), nullptr), 1);
    uniqnav(nav.get());
    obsset_t rover_obs{}, base_obs{};
    ASSERT_EQ(readrnx(rover_path.c_str(), 1, "", &rover_obs, nullptr, nullptr), 1);
    ASSERT_EQ(readrnx(base_path.c_str(), 2, "", &base_obs, nullptr, nullptr), 1);
    sortobs(&rover_obs);
    sortobs(&base_obs);
    const auto rover = epochs_of(rover_obs, 30);
    const auto base = epochs_of(base_obs, 30);
    free_obsset(&rover_obs);
    free_obsset(&base_obs);
    ASSERT_EQ(rover.size(), 30u);
    ASSERT_EQ(base.size(), 30u);

    int checked = 0, moved = 0;
    for (size_t k = 0; k < rover.size(); k++) {
        SCOPED_TRACE(k);
        std::vector<Call> calls = calls_of_epoch(rover, base, k);
        if (k == 20) {
            // The second relative pass with one base pseudorange a metre
            // longer: a state of another transmission time.
            calls[calls.size() - 2].obs.back().P[0] += 1.0;
            // A record the previous epoch used, rewritten in place (same
            // address, clock bias 100 ns off): its kept states are stale.
            kepleph_t* eph = const_cast<kepleph_t*>(
                seleph(rover[k - 1][0].time, rover[k - 1][0].sat, -1, nav.get()));
            ASSERT_NE(eph, nullptr);
            eph->af0 += 1e-7;
        }
        // Fresh states first, with the table closed.
        std::vector<States> fresh;
        for (const Call& c : calls) fresh.push_back(states_of(c.positions, c.teph, c.obs, nav.get()));

        satposs_epoch_open();
        for (size_t c = 0; c < calls.size(); c++) {
            SCOPED_TRACE(c);
            expect_same(states_of(calls[c].positions, calls[c].teph, calls[c].obs, nav.get()),
                        fresh[c]);
            checked++;
        }
        satposs_epoch_close();

        // Positions alone: the full states' positions, clocks, variances and
        // health, no velocity or drift.
        const States& full = fresh[0];
        const States part = states_of(true, calls[0].teph, calls[0].obs, nav.get());
        for (size_t i = 0; i < calls[0].obs.size(); i++) {
            if (full.svh[i] != 0 || full.rs[6 * i] == 0.0) continue;
            for (int j = 0; j < 3; j++) EXPECT_EQ(part.rs[6 * i + j], full.rs[6 * i + j]);
            for (int j = 3; j < 6; j++) EXPECT_EQ(part.rs[6 * i + j], 0.0);
            EXPECT_EQ(part.dts[2 * i], full.dts[2 * i]);
            EXPECT_EQ(part.dts[2 * i + 1], 0.0);
            EXPECT_EQ(part.var[i], full.var[i]);
            EXPECT_EQ(part.svh[i], full.svh[i]);
            moved++;
        }
    }
    EXPECT_EQ(checked, 30 * 6 - 2);
    EXPECT_GT(moved, 30 * 20);  // GPS, Galileo, BeiDou, GLONASS and more per epoch
}

}  // namespace
