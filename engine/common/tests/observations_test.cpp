#include "common/observations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <tuple>
#include <random>
#include <string>
#include <vector>

#include "common/satellites.h"
#include "pos/rtkctrl.h"
#include "test_data.h"

namespace {

constexpr double LAMBDA_L1 = 299792458.0 / 1575.42e6;  // m

// Engine time of `seconds` after a fixed start, the fraction rounded to the
// microsecond so that 0.025 is the double nearest 0.025.
gnsstime_t at(double seconds) {
    const double whole = std::floor(seconds);
    return gnsstime_t{1700000000 + static_cast<int64_t>(whole), std::round((seconds - whole) * 1e6) / 1e6};
}

satobs_t record(double t, int sat, int rcv = OBS_RCV_ROVER, double P0 = 0.0) {
    satobs_t o{};
    o.time = at(t);
    o.sat = static_cast<uint8_t>(sat);
    o.rcv = static_cast<uint8_t>(rcv);
    o.mark_count = -1;
    o.P[0] = P0;
    return o;
}

// An obsset_t owning a malloc'ed copy of the records, freed with free_obsset.
struct ObsSet {
    obsset_t set{};
    explicit ObsSet(const std::vector<satobs_t>& records) {
        set.data = static_cast<satobs_t*>(std::malloc(sizeof(satobs_t) * (records.size() + 1)));
        std::copy(records.begin(), records.end(), set.data);
        set.n = set.nmax = static_cast<int32_t>(records.size());
    }
    ~ObsSet() { free_obsset(&set); }
};

// Epoch lines of a RINEX 2 observation file: time (s of day) and satellites.
struct EpochLine {
    double sod;
    std::vector<int> sats;
};

std::vector<EpochLine> rinex2_epochs(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    int ntypes = 0;
    while (std::getline(in, line) && line.find("END OF HEADER") == std::string::npos) {
        if (line.find("# / TYPES OF OBSERV") != std::string::npos) ntypes = std::stoi(line.substr(0, 6));
    }
    std::vector<EpochLine> epochs;
    while (std::getline(in, line)) {
        if (line.find_first_not_of(' ') == std::string::npos) continue;
        EpochLine e;
        e.sod = std::stoi(line.substr(10, 2)) * 3600.0 + std::stoi(line.substr(13, 2)) * 60.0 +
                std::stod(line.substr(15, 11));
        const int n = std::stoi(line.substr(29, 3));
        std::string ids = line.substr(32, 36);
        while (static_cast<int>(ids.size()) < 3 * n && std::getline(in, line)) ids += line.substr(32, 36);
        for (int k = 0; k < n; k++) e.sats.push_back(sat_from_id(ids.substr(3 * k, 3).c_str()));
        for (int k = 0; k < n * ((ntypes + 4) / 5); k++) std::getline(in, line);
        epochs.push_back(e);
    }
    return epochs;
}

}  // namespace

TEST(ObservationOrder, CompareRecords) {
    struct Case {
        const char* what;
        double ta;
        int sat_a, rcv_a;
        double tb;
        int sat_b, rcv_b;
        int sign;
    } cases[] = {
        {"earlier time first", 10.0, 20, 2, 11.0, 1, 1, -1},
        {"later time last", 10.03, 1, 1, 10.0, 2, 1, 1},
        {"within 0.025 s: receiver decides", 10.02, 5, 1, 10.0, 5, 2, -1},
        {"within 0.025 s: satellite decides", 10.0, 7, 1, 10.02, 3, 1, 1},
        {"0.025 s is still one time", 10.0, 9, 1, 10.025, 3, 1, 1},
        {"same record", 10.0, 4, 1, 10.0, 4, 1, 0},
    };
    for (const auto& c : cases) {
        const satobs_t a = record(c.ta, c.sat_a, c.rcv_a), b = record(c.tb, c.sat_b, c.rcv_b);
        const int r = cmp_satobs(&a, &b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.what;
    }
    const satobs_t o = record(0.0, 60);
    EXPECT_EQ(satobs_index(&o), 59);
}

TEST(ObservationOrder, EpochsAndDuplicates) {
    struct Case {
        const char* what;
        std::vector<satobs_t> in;
        int epochs;
        std::vector<double> P0;  // payload of the records kept, in order
    } cases[] = {
        {"0.01 s apart: no duplicate, one epoch",
         {record(0.01, 3, 1, 2.0), record(0.0, 3, 1, 1.0)}, 1, {1.0, 2.0}},
        {"each epoch measured from its first record",
         {record(0.04, 3, 1, 3.0), record(0.02, 3, 1, 2.0), record(0.0, 3, 1, 1.0)}, 2, {1.0, 2.0, 3.0}},
        {"exact duplicate dropped, first kept",
         {record(5.0, 8, 1, 1.0), record(5.0, 8, 1, 2.0), record(5.0, 8, 2, 3.0)}, 1, {1.0, 3.0}},
        {"receiver before satellite inside an epoch",
         {record(1.0, 9, 2, 4.0), record(1.001, 2, 2, 3.0), record(1.002, 9, 1, 2.0),
          record(0.999, 30, 1, 1.0)}, 1, {2.0, 1.0, 3.0, 4.0}},
        {"epochs in time order",
         {record(2.0, 1, 1, 3.0), record(0.0, 2, 1, 1.0), record(1.0, 1, 1, 2.0)}, 3, {1.0, 2.0, 3.0}},
    };
    for (const auto& c : cases) {
        ObsSet s(c.in);
        EXPECT_EQ(sortobs(&s.set), c.epochs) << c.what;
        ASSERT_EQ(s.set.n, static_cast<int>(c.P0.size())) << c.what;
        for (int i = 0; i < s.set.n; i++) EXPECT_EQ(s.set.data[i].P[0], c.P0[i]) << c.what << " #" << i;
    }

    obsset_t empty{};
    EXPECT_EQ(sortobs(&empty), 0);
    free_obsset(&empty);  // safe on a zero-filled set
    EXPECT_EQ(empty.data, nullptr);
}

// Rover and base records of the UofC pair, shuffled, with the base tagged a
// few milliseconds off the second as receivers do, and read twice as when a
// file is named twice. Expected counts come from python3 over the epoch lines
// (nw1: 1740 epochs, 15496 records; nw2: 1809 epochs, 18857 records; 1823
// distinct seconds in both). In file order (four runs in time order, as the
// reader appends them) the records come out the same.
TEST(ObservationOrder, SortsARealRoverBasePair) {
    for (const bool shuffled : {true, false}) {
        SCOPED_TRACE(shuffled ? "shuffled" : "in file order");
        VEXAL_DATA_FILE(base_path, "relative/uofc_2007-324_nw1-nw2_1Hz/nw1_3240.07o");
        VEXAL_DATA_FILE(rover_path, "relative/uofc_2007-324_nw1-nw2_1Hz/nw2_3240.07o");
        std::vector<satobs_t> records;
        int serial = 0;
        for (int copy = 0; copy < 2; copy++) {
            for (const auto& e : rinex2_epochs(rover_path))
                for (int sat : e.sats) records.push_back(record(e.sod, sat, OBS_RCV_ROVER, ++serial));
            int k = 0;
            for (const auto& e : rinex2_epochs(base_path)) {
                const double jitter = 0.001 * (k++ % 3);  // 0, 1, 2 ms
                for (int sat : e.sats) records.push_back(record(e.sod + jitter, sat, OBS_RCV_BASE, ++serial));
            }
        }
        ASSERT_EQ(records.size(), 2u * (15496 + 18857));
        if (shuffled) std::shuffle(records.begin(), records.end(), std::mt19937(7));
        // Of two copies of a record the one met first is kept.
        std::map<std::tuple<int64_t, double, int, int>, double> first_met;
        for (const auto& o : records) first_met.emplace(std::make_tuple(o.time.time, o.time.fraction, o.rcv, o.sat), o.P[0]);

        ObsSet s(records);
        EXPECT_EQ(sortobs(&s.set), 1823);
        ASSERT_EQ(s.set.n, 15496 + 18857);

        int epochs = 0;
        gnsstime_t first{};
        for (int i = 0; i < s.set.n; i++) {
            const satobs_t& o = s.set.data[i];
            EXPECT_EQ(o.P[0], first_met[std::make_tuple(o.time.time, o.time.fraction, o.rcv, o.sat)]) << "record " << i;
            if (i == 0 || gnsstime_diff(o.time, first) > EPOCH_TOLERANCE) {
                first = o.time;
                epochs++;
                continue;
            }
            const satobs_t& prev = s.set.data[i - 1];
            ASSERT_LT(cmp_satobs(&prev, &o), 0) << "record " << i;  // strictly ordered, no duplicate
        }
        EXPECT_EQ(epochs, 1823);
    }
}

TEST(CarrierSmoothing, SetSmoothingFollowsTheGeometry) {
    // Range rising 700 m/s; the carrier follows it exactly, the code has
    // +-1 m alternating noise. A loss of lock at epoch 15 restarts the run.
    const int ns = 10, epochs = 40, slip_at = 15;
    std::vector<satobs_t> in;
    for (int k = 0; k < epochs; k++) {
        satobs_t o = record(k, 5);
        const double range = 2.2e7 + 700.0 * k;
        o.P[0] = range + (k % 2 ? 1.0 : -1.0);
        o.L[0] = range / LAMBDA_L1 + 1234.0 + (k >= slip_at ? 77.0 : 0.0);  // ambiguity jumps at the slip
        o.lli[0] = k == slip_at ? LLI_SLIP : 0;
        in.push_back(o);
    }
    ObsSet s(in);
    csmooth(&s.set, ns);
    for (int k = 0; k < epochs; k++) {
        const double range = 2.2e7 + 700.0 * k;
        const int count = k < slip_at ? k + 1 : k - slip_at + 1;
        if (count < ns) {
            EXPECT_EQ(s.set.data[k].P[0], 0.0) << "epoch " << k;
        } else {
            // The start error (1 m) decays by (ns - 1)/ns per epoch; alternating
            // +-1 m noise through a gain of 1/ns leaves at most 0.1/1.9 m.
            const double bound = std::pow(0.9, count - 1) + 0.1 / 1.9 + 1e-6;
            EXPECT_NEAR(s.set.data[k].P[0], range, bound) << "epoch " << k;
        }
    }

    // Records without a carrier keep their raw code; bad numbers are skipped.
    ObsSet raw({record(0.0, 5, 1, 2.0e7), record(0.0, 0, 1, 2.1e7), record(0.0, 5, 3, 2.2e7)});
    raw.set.data[1].L[0] = raw.set.data[2].L[0] = 1.0;
    csmooth(&raw.set, ns);
    EXPECT_EQ(raw.set.data[0].P[0], 2.0e7);
    EXPECT_EQ(raw.set.data[1].P[0], 2.1e7);
    EXPECT_EQ(raw.set.data[2].P[0], 2.2e7);
}

class HatchSmoothing : public ::testing::Test {
protected:
    void SetUp() override {
        filter = static_cast<rtkctrl_t*>(std::calloc(1, sizeof(rtkctrl_t)));
        filter->smooth_tab = smoothstate_new();
        ASSERT_NE(filter->smooth_tab, nullptr);
    }
    void TearDown() override {
        smoothstate_free(filter->smooth_tab);
        std::free(filter);
    }
    // Record of a range rising 500 m/s, carrier consistent with it, code
    // offset by `noise`.
    static satobs_t geom(double t, double noise = 0.0, int rcv = OBS_RCV_ROVER) {
        satobs_t o = record(t, 12, rcv);
        const double range = 2.1e7 + 500.0 * t;
        o.P[0] = range + noise;
        o.L[0] = range / LAMBDA_L1 + 5000.0;
        return o;
    }
    double smoothed(int rcv = OBS_RCV_ROVER) const { return filter->smooth_tab->smoothed[rcv - 1][11][0]; }
    int count(int rcv = OBS_RCV_ROVER) const { return filter->smooth_tab->count[rcv - 1][11][0]; }
    int update(const satobs_t& o, double window = 100.0) {
        return hatch_smooth_code(&o, filter, 0, LAMBDA_L1, window);
    }
    rtkctrl_t* filter = nullptr;
};

TEST_F(HatchSmoothing, WeightGrowsOverTheWindowThenStays) {
    for (int k = 0; k <= 150; k++) ASSERT_EQ(update(geom(k, k % 2 ? 0.5 : -0.5)), 1);
    EXPECT_EQ(count(), 101);  // 1 at the start, +1 per epoch while within 100 s
    EXPECT_NEAR(smoothed(), 2.1e7 + 500.0 * 150, 0.02);

    // Noise-free code through the filter gives the range exactly.
    const satobs_t base0 = geom(0.0, 0.0, OBS_RCV_BASE);
    ASSERT_EQ(update(base0), 1);
    for (int k = 1; k < 20; k++) update(geom(k, 0.0, OBS_RCV_BASE));
    EXPECT_NEAR(smoothed(OBS_RCV_BASE), 2.1e7 + 500.0 * 19, 1e-6);
}

TEST_F(HatchSmoothing, RestartsAndRepeats) {
    for (int k = 0; k < 10; k++) update(geom(k, 3.0 * (k % 2)));
    const double before = smoothed();
    const int n = count();

    // The same epoch again changes nothing.
    EXPECT_EQ(update(geom(9, 100.0)), 1);
    EXPECT_EQ(smoothed(), before);
    EXPECT_EQ(count(), n);

    // A 3 s gap restarts with the raw code.
    EXPECT_EQ(update(geom(12, 2.5)), 1);
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(smoothed(), geom(12, 2.5).P[0]);

    // A loss of lock restarts too.
    update(geom(13));
    satobs_t slipped = geom(14, 1.5);
    slipped.lli[0] = LLI_SLIP;
    update(slipped);
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(smoothed(), slipped.P[0]);

    // A missing code restarts instead of averaging 0 m in.
    update(geom(15));
    satobs_t no_code = geom(16);
    no_code.P[0] = 0.0;
    update(no_code);
    EXPECT_EQ(count(), 1);
    update(geom(17, 0.25));
    EXPECT_EQ(count(), 1);  // restarted from the code of this epoch
    EXPECT_EQ(smoothed(), geom(17, 0.25).P[0]);
}

TEST_F(HatchSmoothing, BackwardPassRestartsOnce) {
    for (int k = 0; k <= 20; k++) update(geom(k));
    ASSERT_EQ(count(), 21);
    std::vector<int> counts;
    for (int k = 20; k >= 10; k--) {
        update(geom(k));
        counts.push_back(count());
    }
    // Epoch 20 was processed already; 19 starts the backward run.
    EXPECT_EQ(counts, (std::vector<int>{21, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_NEAR(smoothed(), 2.1e7 + 500.0 * 10, 1e-6);
}

TEST_F(HatchSmoothing, RefusesWhatItCannotHold) {
    satobs_t o = geom(0);
    o.sat = 0;
    EXPECT_EQ(update(o), 0);
    o.sat = OBS_MAX_SAT + 1;
    EXPECT_EQ(update(o), 0);
    o = geom(0);
    o.rcv = 3;
    EXPECT_EQ(update(o), 0);
    o = geom(0);
    EXPECT_EQ(hatch_smooth_code(&o, filter, OBS_NUM_SLOTS, LAMBDA_L1, 100.0), 0);
    smoothstate_t* tab = filter->smooth_tab;
    filter->smooth_tab = nullptr;
    EXPECT_EQ(update(o), 0);
    filter->smooth_tab = tab;
}

TEST_F(HatchSmoothing, SlipFlags) {
    smoothstate_t* st = filter->smooth_tab;
    satobs_t o = geom(0);
    EXPECT_EQ(hatch_slip_flags(&o, st, 1, 0), 0);
    o.lli[0] = LLI_SLIP;
    EXPECT_EQ(hatch_slip_flags(&o, st, 1, 0), 1);
    o.lli[0] = LLI_HALF_CYCLE;  // half-cycle state changes: a slip
    EXPECT_EQ(hatch_slip_flags(&o, st, 1, 0), 1);
    EXPECT_EQ(hatch_slip_flags(&o, st, 1, 0), 0);  // unchanged since
    EXPECT_EQ(st->slip[11][0] >> 6, LLI_HALF_CYCLE);  // rover indicator stored in bits 7..6
    EXPECT_EQ(st->slip[11][0] & 3, LLI_SLIP | LLI_HALF_CYCLE);  // accumulated flags

    // Backward, the stored indicator decides: the base had a slip recorded.
    satobs_t b = geom(5, 0.0, OBS_RCV_BASE);
    b.lli[0] = LLI_SLIP;
    hatch_slip_flags(&b, st, 1, 0);
    EXPECT_EQ((st->slip[11][0] >> 4) & 3, LLI_SLIP);
    b.lli[0] = 0;
    EXPECT_EQ(hatch_slip_flags(&b, st, -1, 0), 1);
    EXPECT_EQ(hatch_slip_flags(&b, st, -1, 0), 0);
}

TEST(CarrierSmoothing, CodeVarianceFactor) {
    smoothstate_t* st = smoothstate_new();
    ASSERT_NE(st, nullptr);
    procopt_t opt;
    opt.smoothing = SMOOTHING_CODE;
    struct Case {
        int n;
        double floor;
        double expected;
    } cases[] = {
        {0, 0.2, 1.0}, {1, 0.2, 1.0}, {3, 0.2, 0.4}, {2, 0.8, 1.0},  // 1/3 + 0.8 exceeds 1
        {2, 0.0, 1.0 / 3.0}, {101, 0.2, 1.0 / 201.0 + 0.2},
    };
    for (const auto& c : cases) {
        st->count[1][40][2] = c.n;
        opt.smoothing_floor = c.floor;
        EXPECT_DOUBLE_EQ(smoothed_code_var(st, &opt, 1, 40, 2), c.expected) << "n=" << c.n;
    }
    st->count[1][40][2] = 3;
    opt.smoothing_floor = 0.2;
    procopt_t off = opt;
    off.smoothing = SMOOTHING_OFF;
    EXPECT_EQ(smoothed_code_var(st, &off, 1, 40, 2), 1.0);
    EXPECT_EQ(smoothed_code_var(nullptr, &opt, 1, 40, 2), 1.0);
    EXPECT_EQ(smoothed_code_var(st, nullptr, 1, 40, 2), 1.0);
    EXPECT_EQ(smoothed_code_var(st, &opt, 2, 40, 2), 1.0);    // no such receiver
    EXPECT_EQ(smoothed_code_var(st, &opt, 1, OBS_MAX_SAT, 2), 1.0);   // no such satellite
    smoothstate_free(st);
}
