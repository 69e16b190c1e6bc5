// Filter control: record life cycle and state layout, the epoch dispatch on
// real observations, the outlier retry loop and the error text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/gnsstime.h"
#include "common/observations.h"
#include "geo/constants.h"
#include "geo/coordinates.h"
#include "math/matrix.h"
#include "nav/glo_ifb.h"
#include "nav/navdata.h"
#include "pos/relpos_internal.h"
#include "pos/rtkctrl.h"
#include "rinex/rinex.h"
#include "pos_test_support.h"
#include "test_data.h"

namespace {

using pos_test::Filter;

// The trailing slash is needed: file names are appended to this string directly, without a
// separator.
constexpr char UOFC_DIR[] = "relative/uofc_2007-324_nw1-nw2_1Hz/";

// Observations of one or more RINEX files with their navigation data, cut
// into epochs.
struct Data {
    // Both observation files and navigation files are read into this one set, so rover and base
    // records lie side by side in it and are told apart by their rcv member alone.
    obsset_t obs{};
    std::unique_ptr<navdata_t> nav = std::make_unique<navdata_t>();
    // Holds the station data of the observation file read last. Whoever needs the base position
    // after reading several files has to copy it before the next read.
    stainfo_t sta{};
    std::vector<std::pair<int, int>> epochs;  // first record, count

    ~Data() {
        // The contents of obs and nav are released here, while the navdata_t object itself goes
        // with its unique_ptr afterwards. The destructor body runs before the members are
        // destroyed, so nav is still valid at this point. The unique_ptr also makes the type
        // non-copyable, which keeps the arrays from being freed twice.
        free_obsset(&obs);
        free_navdata(nav.get(), NAV_ALL);
    }
    // Can be called several times before finish(), each call adding to the same sets. An empty
    // nav_path skips the navigation file. A result of zero or less from the reader counts as
    // failure, so a file that yields nothing ends the test early.
    bool read(const std::string& obs_path, int rcv, const std::string& nav_path) {
        if (readrnx(obs_path.c_str(), rcv, "", &obs, nav.get(), &sta) <= 0) return false;
        if (!nav_path.empty()) {
            // The navigation file's station data go into a throwaway record, otherwise they could
            // replace those just read from the observation file.
            stainfo_t dummy{};
            if (readrnx(nav_path.c_str(), rcv, "", &obs, nav.get(), &dummy) <= 0) return false;
        }
        return true;
    }
    // Call once, after the last read. The index pairs in epochs refer to the sorted array, so
    // reading or sorting again would make them point at other records, and a second call would
    // append every epoch twice.
    void finish() {
        sortobs(&obs);
        uniqnav(nav.get());
        for (int i = 0; i < obs.n;) {
            int j = i + 1;
            // Each record is compared with the first one of its epoch, not with its neighbour, so
            // small time differences cannot add up and stretch an epoch beyond the tolerance. With
            // 8 rover and 7 base records at one time the pair is (0, 15) and the next epoch starts
            // at record 15.
            while (j < obs.n && std::fabs(gnsstime_diff(obs.data[j].time, obs.data[i].time)) < EPOCH_TOLERANCE)
                j++;
            epochs.emplace_back(i, j - i);
            i = j;
        }
    }
    // Records of epoch k of one receiver.
    std::vector<satobs_t> epoch(size_t k, int rcv) const {
        // Returns copies, so a test may shift times, change the receiver or drop records without
        // touching the data set. The order within the epoch is kept, and the result is empty if
        // that receiver has no record there. The index k is not checked against the number of
        // epochs.
        std::vector<satobs_t> out;
        for (int i = epochs[k].first; i < epochs[k].first + epochs[k].second; i++)
            if (obs.data[i].rcv == rcv) out.push_back(obs.data[i]);
        return out;
    }
};

// Single point positioning on one frequency with the signal-strength mask, smoothing and the RAIM
// exclusion switched off. The tests below start from these options and change only what they
// examine.
procopt_t single_options() {
    procopt_t opt;
    opt.mode = POSMODE_SINGLE;
    opt.nfreq = 1;
    opt.navsys = SYS_GPS | SYS_GLO | SYS_GAL;
    opt.iono_opt = IONOOPT_BROADCAST;
    opt.trop_opt = TROPOPT_SAASTAMOINEN;
    opt.dynamics = 0;
    opt.smoothing = SMOOTHING_OFF;
    opt.snr_mask.enabled[0] = opt.snr_mask.enabled[1] = 0;
    opt.pos_opt[POSOPT_RAIM_FDE] = 0;
    return opt;
}

// Horizontal and vertical distance of an ECEF position from a reference.
void enu_error(const double* rr, const double* ref, double* h, double* v) {
    double pos[3], d[3], enu[3];
    ecef_to_geodetic(ref, pos);
    // The difference is formed in ECEF and then turned into the local frame at the reference, so h
    // combines east and north and v is the height error without its sign.
    for (int i = 0; i < 3; i++) d[i] = rr[i] - ref[i];
    ecef_to_enu_vec(pos, d, enu);
    *h = std::hypot(enu[0], enu[1]);
    *v = std::fabs(enu[2]);
}

// The marker position of the header with the antenna height applied: the
// antenna reference point the code positions refer to.
void antenna_reference_point(const stainfo_t& sta, double* arp) {
    double pos[3], up[3];
    ecef_to_geodetic(sta.approx_position, pos);
    // Only the third component of the antenna delta enters, as a pure up offset at the marker. The
    // caller must have put the wanted marker position into approx_position first, because both the
    // local frame and the sum use it.
    const double enu[3] = {0.0, 0.0, sta.antenna_delta[2]};
    enu_to_ecef_vec(pos, enu, up);
    for (int i = 0; i < 3; i++) arp[i] = sta.approx_position[i] + up[i];
}

// The length comes from error_len and not from the terminator, so a comparison with this text also
// checks that the length was kept up to date.
std::string error_text(rtkctrl_t* rtk) { return std::string(rtk->error_text, rtk->error_len); }

// ---------------------------------------------------------------- record

TEST(FilterRecord, StateLayoutFollowsOptions) {
    // Compares the number of states with what each option set calls for: 3 or 9 for the motion,
    // RTK_MAX_SAT for an estimated ionosphere, 2 or 6 for the troposphere and 2 for the GLONASS
    // hardware bias. These form nx_core. Outside single mode the ambiguities follow, one block of
    // RTK_MAX_SAT per frequency.
    struct Case {
        const char* what;
        int mode, dynamics, iono, trop, glo, nfreq;
        int nx_core, nx;
    };
    // In the last row 9 + 6 + 2 gives 17 core states, and three frequencies add 3 * RTK_MAX_SAT.
    // The ionosphere-free row has two frequencies but a single ambiguity block, since the
    // combination leaves one phase per satellite.
    const Case cases[] = {
        {"single", POSMODE_SINGLE, 0, IONOOPT_BROADCAST, TROPOPT_SAASTAMOINEN, GLOARMODE_OFF, 2, 3, 3},
        {"single with dynamics", POSMODE_SINGLE, 1, IONOOPT_BROADCAST, TROPOPT_SAASTAMOINEN, GLOARMODE_OFF, 2, 9, 9},
        {"kinematic L1+L2", POSMODE_KINEMATIC, 1, IONOOPT_BROADCAST, TROPOPT_SAASTAMOINEN, GLOARMODE_OFF, 2, 9, 9 + 2 * RTK_MAX_SAT},
        {"static iono-free", POSMODE_STATIC, 0, IONOOPT_IONO_FREE, TROPOPT_SAASTAMOINEN, GLOARMODE_OFF, 2, 3, 3 + RTK_MAX_SAT},
        {"estimated iono, ztd", POSMODE_KINEMATIC, 0, IONOOPT_ESTIMATE, TROPOPT_EST_ZTD, GLOARMODE_OFF, 1, 3 + RTK_MAX_SAT + 2, 3 + RTK_MAX_SAT + 2 + RTK_MAX_SAT},
        {"ztd+grad, hw bias", POSMODE_STATIC, 1, IONOOPT_BROADCAST, TROPOPT_EST_ZTD_GRAD, GLOARMODE_AUTO_CALIB, 3, 9 + 6 + 2, 9 + 6 + 2 + 3 * RTK_MAX_SAT},
    };
    for (const Case& c : cases) {
        procopt_t opt;
        opt.mode = c.mode;
        opt.dynamics = c.dynamics;
        opt.iono_opt = c.iono;
        opt.trop_opt = c.trop;
        opt.glo_ar_mode = c.glo;
        opt.nfreq = c.nfreq;
        Filter f(opt);
        EXPECT_EQ(f->nx_core, c.nx_core) << c.what;
        EXPECT_EQ(f->nx, c.nx) << c.what;
        EXPECT_EQ(f->initial_mode, c.mode) << c.what;
        // The estimator belongs to GLOARMODE_ON alone. None of the modes in the table is that one,
        // so the pointer has to be null in every row, GLOARMODE_AUTO_CALIB included.
        EXPECT_EQ(f->gloifb != nullptr, c.glo == GLOARMODE_ON) << c.what;
        ASSERT_NE(f->x, nullptr);
        ASSERT_NE(f->P_fixed, nullptr);
        // Arrays come zero-filled.
        double sum = 0.0;
        for (int i = 0; i < f->nx * f->nx; i++) sum += std::fabs(f->P[i]);
        EXPECT_EQ(sum, 0.0) << c.what;
        if (c.mode != POSMODE_SINGLE) {
            // The last satellite on the last frequency must land on the last state. A gap or an
            // overlap in the layout would move this index away from nx - 1. Ionosphere-free
            // processing has only frequency slot 0, and single mode has no ambiguities to look up.
            EXPECT_EQ(rtk_ambiguity_index(f.rtk, RTK_MAX_SAT, c.iono == IONOOPT_IONO_FREE ? 0 : c.nfreq - 1),
                      c.nx - 1)
                << c.what;
        }
    }
}

// Writes markers at the far ends of the arrays and in scattered members of one record, copies it
// to a second one and checks that the values arrived while the second record kept its own memory.
TEST(FilterRecord, CopyKeepsOwnArraysAndEstimator) {
    procopt_t opt;
    opt.mode = POSMODE_KINEMATIC;
    opt.glo_ar_mode = GLOARMODE_ON;
    rtkctrl_t* a = vav_new(&opt);
    rtkctrl_t* b = vav_new(&opt);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(glo_IFB_is_sane(a->gloifb));
    // The last state becomes nx - 1 + 0.5 = nx - 0.5, the value looked for after the copy.
    // Together with the last element of P it shows that the arrays are covered to their end.
    for (int i = 0; i < a->nx; i++) a->x[i] = i + 0.5;
    a->P[a->nx * a->nx - 1] = 7.0;
    a->x_fixed[2] = 3.0;
    a->P_fixed[a->nx_core * a->nx_core - 1] = 4.0;
    a->gloifb->value = 0.125;
    a->fix_epochs = 12;
    a->sat_state[40].lock[1] = -3;
    std::strcpy(a->error_text, "x");
    a->error_len = 1;

    // The addresses are noted before the copy. If the copy took over the source's pointers, both
    // records would own the same arrays and the two deletions at the end would free them twice.
    double* bx = b->x;
    gloifb_t* bifb = b->gloifb;
    vav_copy_state(a, b);
    EXPECT_EQ(b->x, bx);
    EXPECT_EQ(b->gloifb, bifb);
    EXPECT_NE(b->x, a->x);
    EXPECT_EQ(b->x[b->nx - 1], a->nx - 0.5);
    EXPECT_EQ(b->P[b->nx * b->nx - 1], 7.0);
    EXPECT_EQ(b->x_fixed[2], 3.0);
    EXPECT_EQ(b->P_fixed[b->nx_core * b->nx_core - 1], 4.0);
    EXPECT_EQ(b->gloifb->value, 0.125);
    EXPECT_EQ(b->fix_epochs, 12);
    EXPECT_EQ(b->sat_state[40].lock[1], -3);
    EXPECT_EQ(error_text(b), "x");
    vav_delete(a);
    vav_delete(b);  // each frees only its own arrays (ASan checks the rest)
    // Deleting a null record has to be accepted and do nothing.
    vav_delete(nullptr);
}

// The copy moves only the states in use, yet leaves the destination's arrays
// equal to the source's whole: states the source dropped (zero value and
// variance, zero row and column) are cleared where the destination had them.
TEST(FilterRecord, CopyOfTheStatesInUseLeavesEqualArrays) {
    procopt_t opt;
    opt.mode = POSMODE_KINEMATIC;
    // Describes which states of a record are filled. The indices are not checked by fill, so they
    // must lie below nx for the options of this test.
    struct States {
        std::vector<int> used;  // states with a value (and covariances among them)
        int noise_only;         // a state with a variance but no value (-1 none)
    };
    // Fills the record's states: a value and a covariance block over `used`.
    auto fill = [](rtkctrl_t* r, const States& st, double seed) {
        // Everything is cleared first, so that what is not listed in used is exactly zero in
        // value, variance and covariance, which is how an unused state looks.
        std::fill(r->x, r->x + r->nx, 0.0);
        std::fill(r->P, r->P + static_cast<size_t>(r->nx) * r->nx, 0.0);
        for (size_t a = 0; a < st.used.size(); a++) {
            const int i = st.used[a];
            r->x[i] = seed + i;
            for (size_t b = 0; b < st.used.size(); b++) {
                const int j = st.used[b];
                // The covariance is symmetric, because i and j enter only through their sum. With
                // seed 3 and states 0 and 2 the variances are 4 and the covariance is 0.01 * 3 / 3
                // = 0.01.
                r->P[i + static_cast<size_t>(j) * r->nx] = i == j ? 1.0 + seed : 0.01 * seed / (1 + i + j);
            }
        }
        // This state has a variance but a value of zero. A copy that picked the states in use by
        // their value alone would lose it.
        if (st.noise_only >= 0) r->P[st.noise_only + static_cast<size_t>(st.noise_only) * r->nx] = 1e-8 * seed;
        // The two records are filled with different seeds, 3 and 7, so a fixed solution left over
        // in the destination cannot pass for a copied one.
        r->x_fixed[1] = seed;
        r->P_fixed[r->nx_core * r->nx_core - 1] = 2.0 * seed;
    };
    struct Case {
        const char* what;
        States src, dst;
    };
    // In the second row the destination's states 3, 100, 300 and 352 and the variance of state 40
    // have no counterpart in the source and must end up as zeros. The last row empties the
    // destination completely.
    const Case cases[] = {
        {"into a fresh record", {{0, 1, 2, 20, 200}, 150}, {{}, -1}},
        {"disjoint ambiguities", {{0, 1, 2, 9, 30}, -1}, {{0, 1, 2, 3, 100, 300, 352}, 40}},
        {"overlapping", {{0, 1, 2, 9, 30, 31, 352}, 33}, {{0, 1, 2, 30, 31, 32}, 352}},
        {"source without states", {{}, -1}, {{0, 5, 77}, 12}},
    };
    for (const Case& c : cases) {
        Filter src(opt), dst(opt);
        fill(src.rtk, c.src, 3.0);
        fill(dst.rtk, c.dst, 7.0);
        vav_copy_state(src.rtk, dst.rtk);
        const size_t nx = static_cast<size_t>(src->nx), nc = static_cast<size_t>(src->nx_core);
        // The comparison is bytewise, so no rounding difference is tolerated and a cleared element
        // has to be +0.0, not -0.0.
        EXPECT_EQ(std::memcmp(dst->x, src->x, sizeof(double) * nx), 0) << c.what;
        EXPECT_EQ(std::memcmp(dst->P, src->P, sizeof(double) * nx * nx), 0) << c.what;
        EXPECT_EQ(std::memcmp(dst->x_fixed, src->x_fixed, sizeof(double) * nc), 0) << c.what;
        EXPECT_EQ(std::memcmp(dst->P_fixed, src->P_fixed, sizeof(double) * nc * nc), 0) << c.what;
    }
}

// The time of day before each error line is gnsstime_text's to the
// character: hundredths rounded as printf rounds (ties of the binary value
// to even, 59.995 s and beyond carried into the next second), times outside
// the years 1970-9999 or with an odd fraction included.
TEST(FilterRecord, ErrorTimeIsTheTimeTextsTimeOfDay) {
    Filter f(single_options());
    std::vector<gnsstime_t> times;
    // One second before midnight, so a fraction that rounds up carries through seconds, minutes
    // and hours. The offsets 1, 58, 59 and 86399 lead to 23:59:58, 23:59:01, 23:59:00 and 00:00:00
    // of the same day.
    const int64_t base = gnsstime_from_calendar({2021, 1, 1, 23, 59, 59}).time;
    // The fractions 0.125, 0.375, 0.625 and 0.875 are exact in binary and therefore true ties at
    // two decimals. Values such as 0.005 and 0.015 only look like ties, as their binary value lies
    // slightly to one side.
    for (double fr : {0.0, -0.0, 0.005, 0.004999999999, 0.015, 0.125, 0.375, 0.625, 0.875, 0.994, 0.995,
                      0.99499999999999, 0.995000000001, 0.9999, std::nextafter(1.0, 0.0), 1.0, -0.25,
                      std::nan("")})
        for (int64_t t : {base, base - 1, base - 58, base - 59, base - 86399, int64_t{0}, int64_t{-1},
                          int64_t{253402300799}, int64_t{253402300800}})
            times.push_back({t, fr});
    // A linear congruential generator with a fixed seed, so each run tests the same 3000 times.
    // The arithmetic is unsigned and may wrap. The shift drops the lowest bits, which repeat after
    // a short period in such a generator.
    unsigned seed = 12345;
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    for (int i = 0; i < 3000; i++)
        times.push_back({base - static_cast<int64_t>(next() % 86400), (next() % 100000) / 100000.0 + (next() % 7) * 1e-9});
    for (const gnsstime_t& t : times) {
        // Messages are appended to the text already in the record, so both the length and the text
        // are reset before each time.
        f->error_len = 0;
        f->error_text[0] = '\0';
        f->sol.time = t;
        vav_errmsg(f.rtk, "x\n");
        char text[40];
        gnsstime_text(t, text, 2);
        // The first 11 characters, the date and the blank after it, are skipped. What remains is
        // the time of day that the error line has to start with.
        EXPECT_EQ(error_text(f.rtk), std::string(text + 11) + ": x\n") << t.time << " " << t.fraction;
    }
}

// Checks first that messages are appended, each with its own time, where 7.256 s becomes 07.26. It
// then writes more than the buffer can hold.
TEST(FilterRecord, ErrorTextIsTimedAndBounded) {
    Filter f(single_options());
    f->sol.time = gnsstime_from_calendar({2021, 1, 1, 13, 5, 7.256});
    vav_errmsg(f.rtk, "first (%d)\n", 1);
    vav_errmsg(f.rtk, "second\n");
    EXPECT_EQ(error_text(f.rtk), "13:05:07.26: first (1)\n13:05:07.26: second\n");
    EXPECT_EQ(f->error_len, static_cast<int>(std::strlen(f->error_text)));

    const std::string long_text(300, 'z');
    // With its time prefix of 13 characters and the line feed an uncut line takes 314 characters,
    // so the 30 lines come to 9420 at most. The buffer has to be smaller than that for the limit
    // to be reached. One byte stays reserved for the terminator.
    for (int i = 0; i < 30; i++) vav_errmsg(f.rtk, "%s\n", long_text.c_str());
    EXPECT_EQ(f->error_len, RTK_ERRMSG_LEN - 1);
    EXPECT_EQ(std::strlen(f->error_text), static_cast<size_t>(RTK_ERRMSG_LEN - 1));
}

// ---------------------------------------------------------------- retry loop

// Each run of the step writes its run number into x[0]; results[k] is the
// outcome of run k, marks[k] what the marking reports after it.
struct Script {
    // Either list may be shorter than the number of calls: a run without an entry succeeds, and a
    // marking without an entry reports no new outliers.
    std::vector<int> results, marks;
    int runs = 0, mark_calls = 0, clears = 0;
};
// The step and marking functions have no parameter for user data, so they find their script here.
// It must be set before the loop is called and points to a local object of the test.
Script* g_script = nullptr;

// Ignores observations and navigation data, which is why the test can pass null for both. The run
// number left in x[0] later tells which run's state the loop kept.
int scripted_step(rtkctrl_t* rtk, const satobs_t*, int, const navdata_t*) {
    const int k = g_script->runs++;
    rtk->x[0] = k + 1;
    rtk->sat_state[0].outlier_phase[0] = 1;  // marks seen by the step survive only inside
    return k < static_cast<int>(g_script->results.size()) ? g_script->results[k] : 1;
}

// A null second record is the request to clear the marks. It is counted separately and handed on
// to the real marking function, since the test afterwards checks that the mark set by
// scripted_step is gone.
int scripted_mark(rtkctrl_t* rtk, const rtkctrl_t* a) {
    if (!a) {
        g_script->clears++;
        return flag_residual_outliers(rtk, nullptr);
    }
    const int k = g_script->mark_calls++;
    return k < static_cast<int>(g_script->marks.size()) ? g_script->marks[k] : 0;
}

TEST(RetryLoop, RunsAtMostTheGivenPassesAndKeepsTheLastSuccess) {
    struct Case {
        const char* what;
        int passes;
        std::vector<int> results, marks;
        int runs, ret;
        double x0;  // run whose state the record holds afterwards (0: none)
    };
    // In the row where the third run fails, runs 1 and 2 succeed and each is followed by new
    // marks. Run 3 then fails, so the record goes back to the state of run 2 and the call still
    // returns 1. If the very first run fails there is no success to return to: the result is 0 and
    // the state of that run stays.
    const Case cases[] = {
        {"first run fails", 2, {0}, {}, 1, 0, 1},
        {"no outliers", 2, {1}, {0}, 1, 1, 1},
        {"outliers twice, two passes", 2, {1, 1, 1}, {1, 1, 1}, 2, 1, 2},
        {"clean second run", 3, {1, 1}, {1, 0}, 2, 1, 2},
        {"second run fails", 2, {1, 0}, {1}, 2, 1, 1},
        {"third run fails", 3, {1, 1, 0}, {1, 1}, 3, 1, 2},
        {"passes below 1 count as 1", 0, {1, 1}, {1, 1}, 1, 1, 1},
    };
    procopt_t opt;
    opt.mode = POSMODE_KINEMATIC;
    for (const Case& c : cases) {
        Filter f(opt);
        Script s;
        s.results = c.results;
        s.marks = c.marks;
        g_script = &s;
        const int ret = vav_retry_excluding(f.rtk, nullptr, 0, nullptr, scripted_step, scripted_mark, c.passes);
        EXPECT_EQ(ret, c.ret) << c.what;
        EXPECT_EQ(s.runs, c.runs) << c.what;
        EXPECT_EQ(f->x[0], c.x0) << c.what;
        // The marks are cleared exactly once per call, also when the first run fails or only one
        // pass is allowed.
        EXPECT_EQ(s.clears, 1) << c.what;
        EXPECT_EQ(f->sat_state[0].outlier_phase[0], 0) << c.what << ": marks cleared on exit";
    }
    // The script was local to the loop body and no longer exists, so the pointer must not stay
    // behind.
    g_script = nullptr;
}

// A state-dependent step: adds to the record's own states, so anything a
// reused scratch record carried over from an earlier epoch would show.
int accumulate_step(rtkctrl_t* rtk, const satobs_t*, int, const navdata_t*) {
    // The first state counts the epochs, the last one sums up these counts and gains another 100
    // if satellite index 3 is marked. The residual of 0.5 appears once the count exceeds 2. The
    // valid flag and the float status are needed for the marking to look at the residual against
    // the float threshold.
    rtk->x[0] += 1.0;
    rtk->x[rtk->nx - 1] += rtk->x[0] + (rtk->sat_state[3].outlier_phase[0] ? 100.0 : 0.0);
    rtk->sat_state[3].phase_resid[0] = rtk->x[0] > 2.0 ? 0.5 : 0.0;
    rtk->sat_state[3].valid[0] = 1;
    rtk->sol.status = SOLQ_FLOAT;
    return 1;
}

TEST(RetryLoop, ScratchRecordsAreKeptForThePassWithIdenticalResults) {
    procopt_t opt;
    opt.mode = POSMODE_KINEMATIC;
    opt.retry_thres_float = 0.4;
    // The two records get the same calls. One keeps its scratch records from epoch to epoch, the
    // other loses them after each epoch, so a difference between them can only come from something
    // left in a reused scratch record.
    Filter kept(opt), fresh(opt);
    rtkctrl_t* work[2] = {nullptr, nullptr};
    double* work_x = nullptr;
    for (int epoch = 0; epoch < 5; epoch++) {
        ASSERT_EQ(vav_retry_excluding(kept.rtk, nullptr, 0, nullptr, accumulate_step, flag_residual_outliers, 2), 1);
        ASSERT_EQ(vav_retry_excluding(fresh.rtk, nullptr, 0, nullptr, accumulate_step, flag_residual_outliers, 2), 1);
        // The first call already creates the scratch records although nothing is retried yet.
        // Their addresses, and that of the first one's state array, are the reference for the
        // later epochs.
        if (epoch == 0) {
            work[0] = kept->retry_work[0];
            work[1] = kept->retry_work[1];
            work_x = work[0]->x;
        }
        EXPECT_EQ(kept->retry_work[0], work[0]);
        EXPECT_EQ(kept->retry_work[1], work[1]);
        EXPECT_EQ(kept->retry_work[0]->x, work_x);
        // The other record starts every epoch with new scratch records.
        for (rtkctrl_t*& w : fresh->retry_work) {
            vav_delete(w);
            // The pointer has to be nulled after the deletion, so that the next call creates a new
            // scratch record instead of using the deleted one.
            w = nullptr;
        }
        EXPECT_EQ(kept->x[0], fresh->x[0]) << "epoch " << epoch;
        EXPECT_EQ(kept->x[kept->nx - 1], fresh->x[fresh->nx - 1]) << "epoch " << epoch;
    }
    // From the third epoch on a residual of 0.5 m > 0.4 m makes a second
    // pass, which runs from the record's state with the satellite marked.
    EXPECT_EQ(kept->x[0], 5.0);
    // Epochs 1 and 2 add 1 and 2. From epoch 3 on the kept pass runs with the mark set and adds
    // 103, 104 and 105, which gives 315. The count still ends at 5, because a second pass starts
    // from the state before the epoch and not from the result of the first pass.
    EXPECT_EQ(kept->x[kept->nx - 1], 1 + 2 + 103 + 104 + 105);
    EXPECT_EQ(kept->sat_state[3].outlier_phase[0], 0);
}

// Digest of everything a later epoch reads of a record: its members but the
// addresses (arrays, estimator, scratch records), the solution's satellite
// entries past sat_count and the error text past its terminator; then the
// contents of the state arrays.
uint64_t record_digest(const rtkctrl_t* rtk) {
    struct Free {
        void operator()(rtkctrl_t* r) const { std::free(r); }
    };
    // One scratch copy is allocated on first use and reused by all later calls, so the function
    // must not run in two threads at once. The memory comes from calloc, hence the deleter that
    // calls free and leaves the arrays of the copied record alone.
    static std::unique_ptr<rtkctrl_t, Free> copy(static_cast<rtkctrl_t*>(std::calloc(1, sizeof(rtkctrl_t))));
    rtkctrl_t* c = copy.get();
    std::memcpy(static_cast<void*>(c), static_cast<const void*>(rtk), sizeof(rtkctrl_t));
    // After the bytewise copy these pointers still refer to the caller's arrays. They are nulled
    // because addresses differ between two runs whose contents agree. The contents of the four
    // state arrays are added further down, read through the caller's record.
    c->x = c->P = c->x_fixed = c->P_fixed = nullptr;
    c->smooth_tab = nullptr;
    c->gloifb = nullptr;
    c->retry_work[0] = c->retry_work[1] = nullptr;
    // The count is clamped so that the fills below stay inside the arrays whatever the record
    // holds. With a count of 9 the entries from index 9 on are zeroed, since they may still hold
    // satellites of an earlier epoch.
    const int ns = std::clamp(c->sol.sat_count, 0, SOL_MAX_SAT);
    solrec_t& sol = c->sol;
    std::fill(sol.sat_number + ns, sol.sat_number + SOL_MAX_SAT, 0);
    std::fill(sol.sat_system + ns, sol.sat_system + SOL_MAX_SAT, 0);
    std::fill(sol.sat_phase + ns, sol.sat_phase + SOL_MAX_SAT, 0.0f);
    std::fill(sol.sat_range + ns, sol.sat_range + SOL_MAX_SAT, 0.0f);
    std::fill(sol.sat_doppler + ns, sol.sat_doppler + SOL_MAX_SAT, 0.0);
    std::fill(sol.sat_snr + ns, sol.sat_snr + SOL_MAX_SAT, 0);
    std::fill(sol.sat_azimuth + ns, sol.sat_azimuth + SOL_MAX_SAT, 0.0);
    std::fill(sol.sat_elevation + ns, sol.sat_elevation + SOL_MAX_SAT, 0.0);
    const int used = std::clamp(c->error_len, 0, RTK_ERRMSG_LEN - 1);
    // The fill starts behind the terminator. With a full buffer used is RTK_ERRMSG_LEN - 1, so
    // start and end coincide and nothing is written.
    std::fill(c->error_text + used + 1, c->error_text + RTK_ERRMSG_LEN, '\0');
    // FNV-1a (64 bits) over 8-byte words, the tail bytewise.
    uint64_t h = 1469598103934665603ull;
    auto add = [&h](const void* p, size_t n) {
        const unsigned char* b = static_cast<const unsigned char*>(p);
        size_t i = 0;
        // The words are fetched with memcpy because the data need not be aligned for 8-byte
        // access. Their value depends on the byte order of the machine, which does no harm as
        // digests are only compared within one run of the program.
        for (; i + 8 <= n; i += 8) {
            uint64_t w;
            std::memcpy(&w, b + i, 8);
            h = (h ^ w) * 1099511628211ull;
        }
        for (; i < n; i++) h = (h ^ b[i]) * 1099511628211ull;
    };
    add(c, sizeof(rtkctrl_t));
    const size_t nx = static_cast<size_t>(rtk->nx), nc = static_cast<size_t>(rtk->nx_core);
    add(rtk->x, sizeof(double) * nx);
    add(rtk->P, sizeof(double) * nx * nx);
    add(rtk->x_fixed, sizeof(double) * nc);
    add(rtk->P_fixed, sizeof(double) * nc * nc);
    return h;
}

// The retry loop's copies take only what a pass may change. Run over real
// epochs with thresholds low enough for many retries, the record after
// every epoch is the one the loop keeps with whole copies.
TEST(RetryLoop, PartialCopiesKeepTheRecordOfWholeCopies) {
    // Runs the same epochs twice, first with the partial copies and then with whole ones, and
    // compares a digest of the record after every epoch. The sets differ in satellite systems,
    // state layout, ambiguity mode and number of passes, so that different parts of the record
    // change during a retry.
    const std::string uofc(UOFC_DIR), rosalia("relative/tuwien_rosalia_2025-001_5s/");
    struct Case {
        const char* what;
        std::vector<std::string> rover, base, nav;
        int navsys, dynamics, iono, ar_mode, passes;
        size_t epochs;
        double thres_fix, thres_float;  // m
    };
    const Case cases[] = {
        {"UofC GPS, dynamics, fix and hold, 3 passes", {uofc + "nw2_3240.07o"}, {uofc + "nw1_3240.07o"},
         {uofc + "nw1_3240.07n"}, SYS_GPS, 1, IONOOPT_BROADCAST, ARMODE_FIX_AND_HOLD, 3, 900, 0.004, 0.006},
        {"UofC GPS+GLONASS, estimated ionosphere", {uofc + "nw2_3240.07o"}, {uofc + "nw1_3240.07o"},
         {uofc + "nw1_3240.07n"}, SYS_GPS | SYS_GLO, 0, IONOOPT_ESTIMATE, ARMODE_CONTINUOUS, 2, 600, 0.002, 0.003},
        {"Rosalia GPS+Galileo+BeiDou",
         {rosalia + "ROSA01TUW_R_20250010000_15M_05S_AA.rnx", rosalia + "ROSA01TUW_R_20250010015_15M_05S_AA.rnx"},
         {rosalia + "ROSR01TUW_R_20250010000_15M_05S_AA.rnx", rosalia + "ROSR01TUW_R_20250010015_15M_05S_AA.rnx"},
         {rosalia + "rref001a00.25p", rosalia + "rref001a15.25p"}, SYS_GPS | SYS_GAL | SYS_CMP, 1,
         IONOOPT_BROADCAST, ARMODE_CONTINUOUS, 2, 360, 0.01, 0.03},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Data data;
        for (const std::string& f : c.rover) {
            VEXAL_DATA_FILE(path, f);
            ASSERT_TRUE(data.read(path, OBS_RCV_ROVER, ""));
        }
        stainfo_t base_sta{};
        for (const std::string& f : c.base) {
            VEXAL_DATA_FILE(path, f);
            ASSERT_TRUE(data.read(path, OBS_RCV_BASE, ""));
            // Taken right after the base file was read. With several base files the position of
            // the last one is used.
            base_sta = data.sta;
        }
        for (const std::string& f : c.nav) {
            VEXAL_DATA_FILE(path, f);
            stainfo_t dummy{};
            // Calls the reader directly, because Data::read expects an observation file as its
            // first argument.
            ASSERT_GT(readrnx(path.c_str(), OBS_RCV_ROVER, "", &data.obs, data.nav.get(), &dummy), 0);
        }
        data.finish();
        ASSERT_GE(data.epochs.size(), c.epochs);

        procopt_t opt;
        opt.mode = POSMODE_KINEMATIC;
        opt.nfreq = 2;
        opt.navsys = c.navsys;
        opt.dynamics = c.dynamics;
        opt.iono_opt = c.iono;
        opt.ar_mode = c.ar_mode;
        opt.smoothing = SMOOTHING_OFF;
        opt.ref_pos = 0;
        // Both frequencies of the UofC files (no signal-strength mask).
        opt.snr_mask.enabled[0] = opt.snr_mask.enabled[1] = 0;
        for (int i = 0; i < 3; i++) opt.base_pos[i] = base_sta.approx_position[i];
        opt.outlier_retry = 1;
        opt.outlier_retry_max = c.passes;
        opt.retry_thres_fix = c.thres_fix;
        opt.retry_thres_float = c.thres_float;
        // Half the fixed threshold leaves a band, 2 to 4 mm in the first case, in which a fixed
        // signal is marked for the ambiguity resolution only and not as a phase outlier.
        opt.retry_thres_slip = c.thres_fix / 2.0;

        std::vector<uint64_t> digest[2];
        int retries[2] = {0, 0}, fixed[2] = {0, 0};
        for (int whole = 0; whole < 2; whole++) {
            // The rover store of the displacement step and the kept base
            // residuals are the process's: both runs start from the same.
            intpres_reset();
            {
                // Solving the last rover epoch in a separate single-mode record brings the
                // process-wide rover store into the same condition before both runs. Otherwise the
                // second run would start from what the last epoch of the first run left there.
                procopt_t single = opt;
                single.mode = POSMODE_SINGLE;
                Filter prime(single);
                std::vector<satobs_t> ep = data.epoch(data.epochs.size() - 1, OBS_RCV_ROVER);
                rtkpos(prime.rtk, ep.data(), static_cast<int>(ep.size()), data.nav.get());
            }
            // The switch takes no record and so applies to the whole process. It is set back after
            // both runs to keep later tests on the partial copies.
            vav_retry_copy_whole(whole);
            Filter f(opt);
            for (size_t k = 0; k < c.epochs; k++) {
                std::vector<satobs_t> ep = data.epoch(k, OBS_RCV_ROVER);
                const std::vector<satobs_t> base = data.epoch(k, OBS_RCV_BASE);
                // The rover records come first and the base records follow, the same order that
                // with_base builds for the other tests.
                ep.insert(ep.end(), base.begin(), base.end());
                // The record of the last successful pass is written only
                // when an epoch is retried.
                if (f->retry_work[1]) f->retry_work[1]->sol.time = gnsstime_t{0, 0.0};
                rtkpos(f.rtk, ep.data(), static_cast<int>(ep.size()), data.nav.get());
                // The time was zeroed before the call, so any other value shows that the loop
                // saved a successful pass during this epoch. The record may not exist before the
                // first epoch, hence the check of the pointer.
                if (f->retry_work[1] && f->retry_work[1]->sol.time.time != 0) retries[whole]++;
                fixed[whole] += f->sol.status == SOLQ_FIX;
                digest[whole].push_back(record_digest(f.rtk));
            }
        }
        vav_retry_copy_whole(0);
        // Without a minimum of retries the comparison could pass without the copies under test
        // ever being used.
        EXPECT_GE(retries[0], 20) << "retried epochs";
        EXPECT_EQ(retries[0], retries[1]);
        EXPECT_EQ(fixed[0], fixed[1]);
        // Each epoch starts from the state the previous one left, so one difference usually
        // spreads to all later epochs. The search therefore stops at the first mismatch, the place
        // where the cause is to be looked for.
        size_t first = 0;
        while (first < c.epochs && digest[0][first] == digest[1][first]) first++;
        EXPECT_EQ(first, c.epochs) << "records part at epoch " << first;
        std::printf("%s: %d retried epochs, %d fixed, of %zu\n", c.what, retries[0], fixed[0], c.epochs);
    }
}

TEST(RetryLoop, OutlierMarksFollowTheThresholds) {
    procopt_t opt;
    opt.mode = POSMODE_KINEMATIC;
    opt.nfreq = 2;
    opt.retry_thres_fix = 0.3;
    opt.retry_thres_float = 1.0;
    opt.retry_thres_slip = 0.1;
    struct Case {
        const char* what;
        int status, fix_state, valid;
        double resid;
        int phase, ar;
    };
    // All limits are exclusive and apply to the absolute residual. In a fixed solution, fixed or
    // held signals get the phase mark above 0.3 and the ambiguity mark above 0.1, so exactly 0.3
    // gives the latter and exactly 0.1 none. Float signals there, and all signals of a float
    // solution, are held against 1.0 only. Invalid signals and single solutions are not marked.
    const Case cases[] = {
        {"fix, large", SOLQ_FIX, FIXSTATE_FIXED, 1, -0.31, 1, 0},
        {"fix, at threshold", SOLQ_FIX, FIXSTATE_FIXED, 1, 0.3, 0, 1},
        {"fix, held, middle", SOLQ_FIX, FIXSTATE_HELD, 1, 0.2, 0, 1},
        {"fix, float signal, middle", SOLQ_FIX, FIXSTATE_FLOAT, 1, 0.2, 0, 0},
        {"fix, float signal, beyond the fixed threshold", SOLQ_FIX, FIXSTATE_FLOAT, 1, 0.5, 0, 0},
        {"fix, float signal, beyond the float threshold", SOLQ_FIX, FIXSTATE_FLOAT, 1, -1.01, 1, 0},
        {"fix, held, large", SOLQ_FIX, FIXSTATE_HELD, 1, 0.31, 1, 0},
        {"fix, small", SOLQ_FIX, FIXSTATE_FIXED, 1, 0.1, 0, 0},
        {"float, large", SOLQ_FLOAT, FIXSTATE_FLOAT, 1, 1.01, 1, 0},
        {"float, middle", SOLQ_FLOAT, FIXSTATE_FIXED, 1, 0.9, 0, 0},
        {"not valid", SOLQ_FIX, FIXSTATE_FIXED, 0, 5.0, 0, 0},
        {"single solution", SOLQ_SINGLE, FIXSTATE_FIXED, 1, 5.0, 0, 0},
    };
    for (const Case& c : cases) {
        Filter rec(opt), a(opt);
        a->sol.status = static_cast<uint8_t>(c.status);
        satstate_t& s = a->sat_state[9];
        s.valid[1] = static_cast<uint8_t>(c.valid);
        s.fix_state[1] = static_cast<uint8_t>(c.fix_state);
        s.phase_resid[1] = c.resid;
        const int marked = c.phase || c.ar;
        EXPECT_EQ(flag_residual_outliers(rec.rtk, a.rtk), marked) << c.what;
        EXPECT_EQ(rec->sat_state[9].outlier_phase[1], c.phase) << c.what;
        EXPECT_EQ(rec->sat_state[9].outlier_ar[1], c.ar) << c.what;
        // A second call on the same residuals returns 0, since it reports new marks only. The
        // retry loop relies on this to stop when another pass would exclude nothing further.
        EXPECT_EQ(flag_residual_outliers(rec.rtk, a.rtk), 0) << c.what << ": no new mark";
        flag_residual_outliers(rec.rtk, nullptr);
        EXPECT_EQ(rec->sat_state[9].outlier_phase[1] + rec->sat_state[9].outlier_ar[1], 0) << c.what;
    }
}

// ---------------------------------------------------------------- epochs

// N1 of the UofC roof (folder README, WGS 84), the pillar of nw1_3240.07o.
constexpr double N1_LAT = 51.079428128, N1_LON = -114.132860964, N1_HGT = 1116.617;

// Loads the nw1 file as rover data and works out the reference for the code positions. No real
// base is loaded: tests that need one derive it from the rover's own records, which makes a
// baseline of zero length.
class RtkposUofc : public ::testing::Test {
protected:
    void SetUp() override {
        VEXAL_DATA_FILE(obs_path, std::string(UOFC_DIR) + "nw1_3240.07o");
        VEXAL_DATA_FILE(nav_path, std::string(UOFC_DIR) + "nw1_3240.07n");
        ASSERT_TRUE(data.read(obs_path, OBS_RCV_ROVER, nav_path));
        data.finish();
        ASSERT_GT(data.epochs.size(), 1000u);
        // The truth is the pillar mark; the code positions refer to the
        // antenna reference point, the header's antenna height above it.
        const double llh[3] = {N1_LAT * D2R, N1_LON * D2R, N1_HGT};
        // Replaces the header's approximate position by the known pillar position, while the
        // antenna height read from the header stays. The reference point computed next depends on
        // both, so this order matters.
        geodetic_to_ecef(llh, data.sta.approx_position);
        antenna_reference_point(data.sta, arp);
    }
    // The rover records of epoch k followed by the same records as base
    // records whose time is moved by base_shift seconds.
    std::vector<satobs_t> with_base(size_t k, double base_shift) const {
        std::vector<satobs_t> v = data.epoch(k, OBS_RCV_ROVER);
        // The count is taken before the loop because v grows inside it. A loop up to v.size()
        // would never end. Each record is copied before it is appended, as push_back may move the
        // array.
        const size_t nu = v.size();
        for (size_t i = 0; i < nu; i++) {
            satobs_t b = v[i];
            b.rcv = OBS_RCV_BASE;
            b.time = gnsstime_add(b.time, base_shift);
            v.push_back(b);
        }
        return v;
    }
    int run(rtkctrl_t* rtk, std::vector<satobs_t>& ep) {
        return rtkpos(rtk, ep.data(), static_cast<int>(ep.size()), data.nav.get());
    }
    Data data;
    double arp[3] = {};
};

procopt_t gps_single_options() {
    procopt_t opt = single_options();
    opt.navsys = SYS_GPS;
    return opt;
}

TEST_F(RtkposUofc, SingleModeEveryEpochNearTheTruth) {
    Filter f(gps_single_options());
    // The time and position of the previous solution are kept outside the filter, as an
    // independent check of the time step, previous status and previous position that it carries
    // over by itself.
    gnsstime_t last = {0, 0.0};
    double last_rr[3] = {};
    size_t disp_epochs = 0;
    for (size_t k = 0; k < data.epochs.size(); k++) {
        std::vector<satobs_t> ep = data.epoch(k, OBS_RCV_ROVER);
        ASSERT_EQ(run(f.rtk, ep), 1) << "epoch " << k << ": " << error_text(f.rtk);
        ASSERT_EQ(f->sol.status, SOLQ_SINGLE) << "epoch " << k;
        double h, v;
        enu_error(f->sol.pos_vel, arp, &h, &v);
        EXPECT_LT(h, 5.0) << "epoch " << k;
        EXPECT_LT(v, 10.0) << "epoch " << k;
        if (k > 0) {
            // Time since the previous solution, and that solution kept.
            EXPECT_EQ(f->tt, gnsstime_diff(f->sol.time, last));
            EXPECT_EQ(f->sol.dt, f->tt);
            // The solution times contain the receiver clock correction and the epoch tags do not,
            // so the two intervals agree only approximately.
            EXPECT_NEAR(f->tt, gnsstime_diff(ep[0].time, data.obs.data[data.epochs[k - 1].first].time),
                        0.01);
            EXPECT_EQ(f->sol.prev_status, SOLQ_SINGLE);
            EXPECT_EQ(f->sol.prev_pos[0], last_rr[0]);
            // The pillar does not move: the phase-difference velocity says so.
            if (f->sol.disp_vel_valid) {
                // The valid displacements are counted, because the velocity check above would also
                // pass if none were ever computed.
                disp_epochs++;
                EXPECT_LT(vector_norm(f->sol.disp_vel, 3), 0.05) << "epoch " << k;
            }
        }
        last = f->sol.time;
        for (int i = 0; i < 3; i++) last_rr[i] = f->sol.pos_vel[i];
    }
    EXPECT_EQ(f->error_len, 0) << error_text(f.rtk);
    // Roof obstructions leave four satellites above the mask late in the
    // session: too few for a displacement there.
    EXPECT_GT(disp_epochs, data.epochs.size() / 2);
}

// The displacement step takes the previous epoch's satellite positions
// from that epoch's table while the caller says the navigation data stay
// fixed: the displacements are those computed anew, to the last bit. An
// epoch solved with other navigation data than the one before (another set
// whose clocks differ) is not served from the table.
TEST_F(RtkposUofc, DisplacementFromThePreviousEpochsTableIsTheOneComputed) {
    // Starts as a copy of the fixture's navigation data and gets its own ephemeris array below.
    // That array belongs to the local vector, so this object must never be handed to free_navdata.
    std::unique_ptr<navdata_t> other(new navdata_t(*data.nav));
    std::vector<kepleph_t> eph(data.nav->eph, data.nav->eph + data.nav->n);
    for (kepleph_t& e : eph) e.af0 += 1e-9;  // 0.3 m of range
    other->eph = eph.data();
    // Returns four numbers per epoch, the three velocity components and the validity flag, so 400
    // epochs give 1600 values. With alternate set, the odd epochs are solved with the other
    // navigation set, so each epoch follows one that used different clocks.
    auto displacements = [&](bool fixed, bool alternate) {
        std::vector<double> d;
        Filter f(gps_single_options());
        rtkpos_navigation_fixed(fixed);
        for (size_t k = 0; k < 400; k++) {
            std::vector<satobs_t> ep = data.epoch(k, OBS_RCV_ROVER);
            const navdata_t* nav = alternate && k % 2 ? other.get() : data.nav.get();
            EXPECT_EQ(rtkpos(f.rtk, ep.data(), static_cast<int>(ep.size()), nav), 1);
            d.insert(d.end(), f->sol.disp_vel, f->sol.disp_vel + 3);
            d.push_back(f->sol.disp_vel_valid);
        }
        // The promise that the navigation data stay fixed is not tied to a record, so it is
        // withdrawn here before other tests change or free their data.
        rtkpos_navigation_fixed(false);
        return d;
    };
    for (bool alternate : {false, true}) {
        SCOPED_TRACE(alternate ? "navigation sets alternating" : "one navigation set");
        const std::vector<double> fresh = displacements(false, alternate);
        const std::vector<double> table = displacements(true, alternate);
        ASSERT_EQ(fresh.size(), table.size());
        EXPECT_EQ(std::memcmp(fresh.data(), table.data(), fresh.size() * sizeof(double)), 0);
        int valid = 0;
        // The flag is the fourth number of each group, hence the start at 3 and the step of 4. The
        // minimum makes sure that real displacements were compared and not just zeros.
        for (size_t i = 3; i < fresh.size(); i += 4) valid += fresh[i] != 0.0;
        EXPECT_GT(valid, 300);
    }
    // The vector is declared after other and so is destroyed first. Without this the object would
    // hold a pointer to freed memory while it is being destroyed itself.
    other->eph = nullptr;
    other->n = other->nmax = 0;
}

// With rover records alone a relative mode cannot go beyond the single solution. The call still
// returns 1 and reports the missing base. The option output_single decides whether the single
// solution stays in the record or the status is set to none.
TEST_F(RtkposUofc, RelativeModesWithoutBaseFallBackToSingle) {
    struct Case {
        int mode, output_single;
        uint8_t status;
    };
    const Case cases[] = {
        {POSMODE_KINEMATIC, 1, SOLQ_SINGLE},
        {POSMODE_STATIC, 0, SOLQ_NONE},
        {POSMODE_DGPS, 1, SOLQ_SINGLE},
        {POSMODE_FIXED, 0, SOLQ_NONE},
    };
    std::vector<satobs_t> ep = data.epoch(0, OBS_RCV_ROVER);
    for (const Case& c : cases) {
        procopt_t opt = gps_single_options();
        opt.mode = c.mode;
        opt.output_single = c.output_single;
        Filter f(opt);
        EXPECT_EQ(run(f.rtk, ep), 1);
        EXPECT_EQ(f->sol.status, c.status) << "mode " << c.mode;
        const std::string e = error_text(f.rtk);
        EXPECT_NE(e.find("18:50:25.00: no base station observation data for vav\n"), std::string::npos) << e;
    }
}

TEST_F(RtkposUofc, AgeOfDifferentialAtTheLimitPasses) {
    procopt_t opt = gps_single_options();
    opt.mode = POSMODE_KINEMATIC;
    opt.max_tdiff = 30.0;
    opt.outlier_retry = 0;
    struct Case {
        double shift;  // base time minus rover time
        bool age_error;
    };
    // The age is rover time minus base time, so a base shifted by -30 s has the age +30 s. The
    // limit holds in both directions and is inclusive: 30.0 passes on either side, while 30.5 and
    // -31.0 give the error. The call returns 1 in each case.
    for (const Case& c : {Case{-30.0, false}, Case{30.0, false}, Case{-30.5, true}, Case{31.0, true}}) {
        Filter f(opt);
        std::vector<satobs_t> ep = with_base(3, c.shift);
        EXPECT_EQ(run(f.rtk, ep), 1);
        EXPECT_FLOAT_EQ(f->sol.age, static_cast<float>(-c.shift));
        const std::string e = error_text(f.rtk);
        EXPECT_EQ(e.find("age of differential error (age=") != std::string::npos, c.age_error)
            << "shift " << c.shift << ": " << e;
        EXPECT_EQ(e.find("no base station"), std::string::npos);
    }
}

TEST_F(RtkposUofc, BaseMovingMoreThanOneMetreResetsAmbiguities) {
    procopt_t opt = gps_single_options();
    opt.mode = POSMODE_KINEMATIC;
    opt.nfreq = 2;
    opt.ref_pos = 0;
    opt.glo_ar_mode = GLOARMODE_ON;
    std::vector<satobs_t> ep = data.epoch(0, OBS_RCV_ROVER);  // no base: the epoch stops after the reset step
    // The base moves along x by exactly one metre and by a micrometre more. Near 4,000,000 m
    // adjacent doubles are about 5e-10 m apart, so the extra micrometre survives the addition and
    // the subtraction.
    for (double move : {1.0, 1.0 + 1e-6}) {
        opt.base_pos[0] = 4000000.0 + move;
        opt.base_pos[1] = 300000.0;
        opt.base_pos[2] = 5000000.0;
        Filter f(opt);
        f->base_pos_prev[0] = 4000000.0;
        f->base_pos_prev[1] = 300000.0;
        f->base_pos_prev[2] = 5000000.0;
        const int nx = f->nx;
        const int amb = rtk_ambiguity_index(f.rtk, 5, 1);
        f->x[0] = 11.0;
        f->x[amb] = 42.0;
        f->P[amb + amb * nx] = 2.0;
        // The covariance with the position is set on both sides of the diagonal. A reset has to
        // clear the whole row and column of the ambiguity, or the position would stay correlated
        // with a state that no longer exists.
        f->P[0 + amb * nx] = f->P[amb + 0 * nx] = 0.5;
        f->P[0] = 3.0;
        run(f.rtk, ep);
        const bool reset = move > 1.0;
        EXPECT_EQ(f->x[amb], reset ? 0.0 : 42.0) << move;
        EXPECT_EQ(f->P[amb + amb * nx], reset ? 0.0 : 2.0) << move;
        EXPECT_EQ(f->P[0 + amb * nx], reset ? 0.0 : 0.5) << move;
        EXPECT_EQ(f->x[0], 11.0) << "position states stay";
        EXPECT_EQ(f->P[0], 3.0);
        // The bias estimator is not cleared on the spot. A reset is requested from it, along with
        // that of the ambiguities.
        EXPECT_EQ(f->gloifb->reset_requested, reset ? 1 : 0) << move;
        EXPECT_EQ(f->base_pos[0], opt.base_pos[0]);
    }
}

TEST_F(RtkposUofc, StaticStartRestartsAfterAGapOverFiveMinutes) {
    procopt_t opt = gps_single_options();
    opt.mode = POSMODE_STATIC_START;
    opt.dynamics = 1;
    std::vector<satobs_t> ep = data.epoch(5, OBS_RCV_ROVER);
    // The solution time of this epoch (receiver time minus clock) first.
    gnsstime_t t;
    {
        Filter f(opt);
        ASSERT_EQ(run(f.rtk, ep), 1);
        t = f->sol.time;
    }
    for (double gap : {300.0, 300.001}) {
        Filter f(opt);
        f->opt.mode = POSMODE_KINEMATIC;  // as after fix and hold
        f->sol.time = gnsstime_add(t, -gap);
        ASSERT_EQ(run(f.rtk, ep), 1);
        // Confirms that the solution time is reproduced exactly, so the gap seen by the filter is
        // the one intended. Exactly 300 s must not restart, one millisecond more must.
        ASSERT_EQ(gnsstime_diff(f->sol.time, t), 0.0);
        const bool restart = gap > 300.0;
        EXPECT_EQ(f->opt.mode, restart ? POSMODE_STATIC_START : POSMODE_KINEMATIC) << gap;
        if (restart) {
            for (int i = 0; i < 3; i++) {
                EXPECT_EQ(f->x[i], f->sol.pos_vel[i]);
                // The position restarts from the single point solution with a standard deviation
                // of 30 m, the root of 900. States 3 to 5 begin at 1e-6 rather than at zero, and
                // states 6 to 8 get a variance of 100.
                EXPECT_EQ(f->P[i + i * f->nx], 900.0);
                EXPECT_EQ(f->x[i + 3], 1e-6);
                EXPECT_EQ(f->P[(i + 6) + (i + 6) * f->nx], 100.0);
            }
        } else {
            EXPECT_EQ(f->x[0], 0.0);
        }
    }
}

TEST_F(RtkposUofc, FailedSinglePointEndsTheEpochOnlyWithoutDynamics) {
    std::vector<satobs_t> ep = data.epoch(0, OBS_RCV_ROVER);
    // A position needs four satellites for three coordinates and the receiver clock. Three records
    // make the single point step fail with certainty.
    ep.resize(3);  // too few satellites for a position
    for (int dynamics : {0, 1}) {
        procopt_t opt = gps_single_options();
        opt.dynamics = dynamics;
        Filter f(opt);
        // The return value equals the dynamics flag: without dynamics the epoch ends with 0, with
        // dynamics the call carries on and returns 1, although the status is none both times.
        EXPECT_EQ(run(f.rtk, ep), dynamics);
        EXPECT_EQ(f->sol.status, SOLQ_NONE);
        const std::string e = error_text(f.rtk);
        EXPECT_NE(e.find("18:50:25.00: point pos error (lack of valid sats ns="), std::string::npos) << e;
    }
}

TEST(Rtkpos, GlonassChannelsFromTheWavelengths) {
    auto nav = std::make_unique<navdata_t>();
    Filter f(single_options());
    for (int k = -7; k <= 6; k++) {
        const int sat = 33 + k + 7;  // R01..R14
        // The wavelength is that of the GLONASS L1 carrier, 1602 MHz plus k times 562.5 kHz.
        // Satellite numbers 33 to 46 stand for R01 to R14, so k = -7 goes to number 33 and k = 6
        // to number 46, each stored one index lower.
        nav->lam[sat - 1][0] = CLIGHT / (1602e6 + k * 562500.0);
    }
    f->sat_state[32 + 20 - 1].glo_channel = 99;  // R20 has no wavelength: kept
    // Without observations the call fails, yet the channels are already set. This shows that they
    // are derived before the observations are looked at.
    EXPECT_EQ(rtkpos(f.rtk, nullptr, 0, nav.get()), 0);
    for (int k = -7; k <= 6; k++) EXPECT_EQ(f->sat_state[33 + k + 7 - 1].glo_channel, k);
    EXPECT_EQ(f->sat_state[32 + 20 - 1].glo_channel, 99);
    EXPECT_NE(error_text(f.rtk).find("point pos error (no observation data)"), std::string::npos);
}

TEST(RtkposMovingBase, BaseMustBeWithinOneSecond) {
    VEXAL_DATA_FILE(rover_path, std::string(UOFC_DIR) + "nw2_3240.07o");
    VEXAL_DATA_FILE(base_path, std::string(UOFC_DIR) + "nw1_3240.07o");
    VEXAL_DATA_FILE(nav_path, std::string(UOFC_DIR) + "nw1_3240.07n");
    Data rover, base;
    ASSERT_TRUE(rover.read(rover_path, OBS_RCV_ROVER, nav_path));
    ASSERT_TRUE(base.read(base_path, OBS_RCV_BASE, ""));
    rover.finish();
    base.finish();
    const double n1_llh[3] = {N1_LAT * D2R, N1_LON * D2R, N1_HGT};
    // The known pillar position replaces the header's value before the antenna height is applied,
    // as in the fixture above.
    geodetic_to_ecef(n1_llh, base.sta.approx_position);
    double n1_arp[3];
    antenna_reference_point(base.sta, n1_arp);

    procopt_t opt = gps_single_options();
    opt.mode = POSMODE_MOVING_BASE;
    opt.outlier_retry = 0;
    // An epoch well inside the session, so that base epochs one and two seconds earlier are
    // available.
    const size_t k = 200;
    std::vector<satobs_t> rov = rover.epoch(k, OBS_RCV_ROVER);
    for (int lag : {1, 2}) {
        // The base epoch lag seconds before the rover epoch.
        size_t kb = 0;
        while (kb < base.epochs.size() &&
               gnsstime_diff(rov[0].time, base.obs.data[base.epochs[kb].first].time) > lag + 0.5)
            kb++;
        ASSERT_LT(kb, base.epochs.size());
        std::vector<satobs_t> ep = rov;
        std::vector<satobs_t> b = base.epoch(kb, OBS_RCV_BASE);
        ASSERT_NEAR(gnsstime_diff(rov[0].time, b[0].time), lag, 0.01);
        ep.insert(ep.end(), b.begin(), b.end());
        Filter f(opt);
        // The navigation data come from the rover's set, because the base file was read without a
        // navigation file.
        const int ret = rtkpos(f.rtk, ep.data(), static_cast<int>(ep.size()), rover.nav.get());
        EXPECT_NEAR(f->sol.age, lag, 0.01);
        const std::string e = error_text(f.rtk);
        if (lag == 1) {
            EXPECT_EQ(e.find("time sync error"), std::string::npos) << e;
            double h, v;
            // In this mode the base position is computed anew from the base records and not taken
            // from the options. It is therefore held against the known pillar with the same limits
            // as a single rover solution.
            enu_error(f->base_pos, n1_arp, &h, &v);
            EXPECT_LT(h, 5.0);
            EXPECT_LT(v, 10.0);
        } else {
            EXPECT_EQ(ret, 0);
            EXPECT_NE(e.find("time sync error for moving-base (age=2.0)"), std::string::npos) << e;
        }
    }
}

}  // namespace
