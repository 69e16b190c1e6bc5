// RTCM 3 MSM1-MSM7 decoding: header checks, signal-to-slot assignment,
// GLONASS channels, flags, and recorded MSM4/MSM5/MSM7 streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "common/gnsstime.h"
#include "common/satellites.h"
#include "rtcm/rtcm.h"
#include "rtcm3_message_builder.h"
#include "test_data.h"

using rtcm3_test::MessageBuilder;
using rtcm3_test::make_rtcm;

namespace {

constexpr double C = 299792458.0;
constexpr double MS = C * 0.001;

gnsstime_t gps(int week, double tow) { return gnsstime_from_gpsweek(week, tow); }

struct Cell {
    int pr_fine = 0;   // 2^-24 ms units (MSM4/5)
    int cp_fine = 0;   // 2^-29 ms units
    int lock = 5;
    int half = 0;
    int cnr = 45;      // dB-Hz
    int rate_fine = 0; // 0.0001 m/s (MSM5)
};

struct Sat {
    int id;
    int rough_ms = 75;  // 255 invalid
    int rough_frac = 512;
    int ext = 15;       // MSM5
    int rate = 100;     // m/s (MSM5), -8192 invalid
};

// An MSM4 (msm = 4) or MSM5 (msm = 5) message with every cell of the
// satellite x signal mask set unless `mask` says otherwise.
MessageBuilder build_msm(int number, int msm, uint32_t epoch_ms, int sync,
                         const std::vector<Sat>& sats, const std::vector<int>& sig_ids,
                         const std::vector<Cell>& cells, std::vector<int> mask = {}) {
    MessageBuilder m(number);
    m.put(0, 12).put(epoch_ms, 30).put(sync, 1).put(0, 3).put(0, 7).put(0, 2).put(0, 2);
    m.put(0, 1).put(0, 3);
    uint64_t sat_mask = 0;
    for (const Sat& s : sats) sat_mask |= uint64_t{1} << (64 - s.id);
    m.put(sat_mask, 64);
    uint32_t sig_mask = 0;
    for (int id : sig_ids) sig_mask |= 1u << (32 - id);
    m.put(sig_mask, 32);
    const size_t ncells = sats.size() * sig_ids.size();
    if (mask.empty()) mask.assign(ncells, 1);
    for (int bit : mask) m.put(bit, 1);
    const bool five = msm == 5;
    for (const Sat& s : sats) m.put(s.rough_ms, 8);
    if (five) {
        for (const Sat& s : sats) m.put(s.ext, 4);
    }
    for (const Sat& s : sats) m.put(s.rough_frac, 10);
    if (five) {
        for (const Sat& s : sats) m.put_signed(s.rate, 14);
    }
    for (const Cell& c : cells) m.put_signed(c.pr_fine, 15);
    for (const Cell& c : cells) m.put_signed(c.cp_fine, 22);
    for (const Cell& c : cells) m.put(c.lock, 4);
    for (const Cell& c : cells) m.put(c.half, 1);
    for (const Cell& c : cells) m.put(c.cnr, 6);
    if (five) {
        for (const Cell& c : cells) m.put_signed(c.rate_fine, 15);
    }
    return m;
}

int decode(rtcmctr_t* r, const MessageBuilder& m) {
    m.load(r);
    return decode_rtcm3(r);
}

const satobs_t* find_sat(const rtcmctr_t* r, int sat) {
    for (int i = 0; i < r->obs.n; i++) {
        if (r->obs.data[i].sat == sat) return &r->obs.data[i];
    }
    return nullptr;
}

std::string code_at(const satobs_t* o, int slot) { return obscode_to_text(o->code[slot], nullptr); }

}  // namespace

TEST(RtcmMsm, Msm4RebuildsRangeAndPhase) {
    auto r = make_rtcm();
    r->time = gps(2100, 0.0);
    Cell c;
    c.pr_fine = 1000;   // 1000 x 2^-24 ms
    c.cp_fine = 40000;  // 40000 x 2^-29 ms
    c.cnr = 47;
    const MessageBuilder m = build_msm(1074, 4, 200000000, 0, {{12, 70, 256}}, {2}, {c});
    ASSERT_EQ(decode(r.get(), m), RTCM_OBS);
    EXPECT_EQ(r->obs_complete, 1);
    const satobs_t* o = find_sat(r.get(), 12);
    ASSERT_NE(o, nullptr);
    const double rough = (70 + 256.0 / 1024) * MS;
    EXPECT_NEAR(o->P[0], rough + std::ldexp(1000.0, -24) * MS, 1e-6);
    EXPECT_NEAR(o->L[0] * C / 1575.42e6, rough + std::ldexp(40000.0, -29) * MS, 1e-6);
    EXPECT_EQ(o->snr[0], 47 * 4);
    EXPECT_EQ(code_at(o, 0), "1C");
    EXPECT_EQ(o->D[0], 0.0f);
    EXPECT_STREQ(r->msm_signals[0], "L1C");
    EXPECT_NEAR(gnsstime_diff(r->time, gps(2100, 200000.0)), 0.0, 1e-9);
}

TEST(RtcmMsm, HeaderOnlyMessagesSetTheEpoch) {
    auto r = make_rtcm();
    r->time = gps(2100, 0.0);
    MessageBuilder m(1073);
    m.put(0, 12).put(5000, 30).put(1, 1).pad_to_bits(200);
    EXPECT_EQ(decode(r.get(), m), 0);
    EXPECT_EQ(r->obs_complete, 0);
    EXPECT_NEAR(gnsstime_diff(r->time, gps(2100, 5.0)), 0.0, 1e-9);
}

TEST(RtcmMsm, SignalsTakeSlotsByCodePriority) {
    struct Row {
        int sys, number, sat_id;
        std::vector<int> sig_ids;
        std::map<int, std::string> slots;  // slot -> code
        std::string list;
    } rows[] = {
        {SYS_GPS, 1074, 5, {2, 4, 10}, {{0, "1C"}, {1, "2W"}, {3, "1W"}}, "L1C,L1W,L2W"},
        {SYS_GAL, 1094, 5, {2, 8, 15, 23}, {{0, "1C"}, {1, "7Q"}, {2, "5Q"}, {3, "6C"}},
         "L1C,L6C,L7Q,L5Q"},
        {SYS_CMP, 1124, 5, {2, 8, 14}, {{0, "2I"}, {1, "7I"}, {2, "6I"}}, "L2I,L6I,L7I"},
        {SYS_QZS, 1114, 1, {2, 16, 22}, {{0, "1C"}, {1, "2L"}, {2, "5I"}}, "L1C,L2L,L5I"},
    };
    for (const Row& row : rows) {
        auto r = make_rtcm();
        r->time = gps(2100, 0.0);
        std::vector<Cell> cells(row.sig_ids.size());
        ASSERT_EQ(decode(r.get(), build_msm(row.number, 4, 1000, 0, {{row.sat_id}}, row.sig_ids, cells)),
                  RTCM_OBS);
        const int prn = row.sys == SYS_QZS ? row.sat_id + 192 : row.sat_id;
        const satobs_t* o = find_sat(r.get(), sat_from_system(row.sys, prn));
        ASSERT_NE(o, nullptr) << row.number;
        for (int s = 0; s < 6; s++) {
            auto it = row.slots.find(s);
            EXPECT_EQ(code_at(o, s), it == row.slots.end() ? "" : it->second)
                << row.number << " slot " << s;
            if (it != row.slots.end()) {
                EXPECT_GT(o->P[s], 0.0);
            }
        }
        const int list_row = row.sys == SYS_GPS ? 0 : row.sys == SYS_GAL ? 2 : row.sys == SYS_QZS ? 3 : 5;
        EXPECT_EQ(std::string(r->msm_signals[list_row]), row.list);
    }
}

TEST(RtcmMsm, UnknownSignalIsListedAndSkipped) {
    auto r = make_rtcm();
    r->time = gps(2100, 0.0);
    ASSERT_EQ(decode(r.get(), build_msm(1074, 4, 1000, 0, {{3}}, {2, 7}, {Cell{}, Cell{}})), RTCM_OBS);
    EXPECT_STREQ(r->msm_signals[0], "L1C,(7)");
    const satobs_t* o = find_sat(r.get(), 3);
    ASSERT_NE(o, nullptr);
    for (int s = 1; s < 6; s++) EXPECT_EQ(o->code[s], 0);
}

// BeiDou B1C (signals 30-32), B2a (22-24) and B2b (25) cells are kept: B1C
// and B2a in the further slots with the phase on their own carriers
// (1575.42 and 1176.45 MHz), B2b beside B2I on its carrier.
TEST(RtcmMsm, BeidouB1cB2aAndB2bCellsAreKept) {
    auto r = make_rtcm();
    r->time = gps(2100, 0.0);
    Cell b1i, b1c, b2a, b2b;
    ASSERT_EQ(decode(r.get(), build_msm(1124, 4, 1000, 0, {{19}}, {2, 23, 25, 31}, {b1i, b2a, b2b, b1c})), RTCM_OBS);
    EXPECT_STREQ(r->msm_signals[5], "L2I,L5P,L7D,L1P");
    const satobs_t* o = find_sat(r.get(), sat_from_system(SYS_CMP, 19));
    ASSERT_NE(o, nullptr);
    const struct {
        int slot;
        const char* code;
        double mhz;
    } expect[] = {{0, "2I", 1561.098}, {1, "7D", 1207.14}, {3, "5P", 1176.45}, {4, "1P", 1575.42}};
    for (const auto& e : expect) {
        SCOPED_TRACE(e.code);
        EXPECT_STREQ(obscode_to_text(o->code[e.slot], nullptr), e.code);
        ASSERT_NE(o->P[e.slot], 0.0);
        ASSERT_NE(o->L[e.slot], 0.0);
        // One rough range: phase-range and pseudorange agree within the
        // fine fields' span only on the right carrier.
        EXPECT_LT(std::fabs(o->L[e.slot] * C / (e.mhz * 1e6) - o->P[e.slot]), 1200.0);
    }
}

TEST(RtcmMsm, InvalidRoughRangeKeepsFlagsOnly) {
    auto r = make_rtcm();
    r->time = gps(2100, 0.0);
    Sat s{8};
    s.rough_ms = 255;
    ASSERT_EQ(decode(r.get(), build_msm(1074, 4, 1000, 0, {s}, {2}, {Cell{}})), RTCM_OBS);
    const satobs_t* o = find_sat(r.get(), 8);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->P[0], 0.0);
    EXPECT_EQ(o->L[0], 0.0);
    EXPECT_EQ(o->snr[0], 45 * 4);
    EXPECT_EQ(code_at(o, 0), "1C");
}

TEST(RtcmMsm, InvalidFineValuesDropOneMeasurement) {
    auto r = make_rtcm();
    r->time = gps(2100, 0.0);
    Cell no_range, no_phase;
    no_range.pr_fine = -16384;
    no_phase.cp_fine = -2097152;
    ASSERT_EQ(decode(r.get(), build_msm(1074, 4, 1000, 0, {{8}}, {2, 10}, {no_range, no_phase})),
              RTCM_OBS);
    const satobs_t* o = find_sat(r.get(), 8);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->P[0], 0.0);
    EXPECT_GT(o->L[0], 0.0);
    EXPECT_GT(o->P[1], 0.0);
    EXPECT_EQ(o->L[1], 0.0);
}

// A half-cycle ambiguity marks the phase as both possibly slipped and
// half-cycle unresolved, with or without a loss of lock.
TEST(RtcmMsm, LossOfLockAndHalfCycleFlags) {
    auto r = make_rtcm();
    r->time = gps(2100, 0.0);
    struct Step {
        int lock, half;
        uint8_t lli;
    } steps[] = {{5, 0, 0}, {6, 1, 3}, {2, 1, 3}, {3, 0, 0}, {1, 0, 1}};
    double tow = 1000.0;
    for (const Step& st : steps) {
        Cell c;
        c.lock = st.lock;
        c.half = st.half;
        tow += 1.0;
        ASSERT_EQ(decode(r.get(), build_msm(1074, 4, uint32_t(tow * 1000), 0, {{4}}, {2}, {c})),
                  RTCM_OBS);
        const satobs_t* o = find_sat(r.get(), 4);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->lli[0], st.lli) << "lock " << st.lock << " half " << st.half;
    }
}

TEST(RtcmMsm, BeidouEpochIsConvertedToGpsTime) {
    auto r = make_rtcm();
    r->time = gps(2100, 99000.0);
    ASSERT_EQ(decode(r.get(), build_msm(1124, 4, 100000000, 0, {{11}}, {2}, {Cell{}})), RTCM_OBS);
    int week = 0;
    EXPECT_NEAR(gnsstime_to_gpsweek(r->time, &week), 100014.0, 1e-9);
    EXPECT_EQ(week, 2100);
}

TEST(RtcmMsm, Msm5RatesGiveDopplerUnlessTheRoughRateIsInvalid) {
    auto r = make_rtcm();
    r->time = gps(2100, 0.0);
    Sat good{6}, bad{7};
    good.rate = -300;
    bad.rate = -8192;
    Cell c;
    c.rate_fine = 2500;  // 0.25 m/s
    ASSERT_EQ(decode(r.get(), build_msm(1075, 5, 1000, 0, {good, bad}, {2}, {c, c})), RTCM_OBS);
    const double lam = C / 1575.42e6;
    const satobs_t* o = find_sat(r.get(), 6);
    ASSERT_NE(o, nullptr);
    EXPECT_NEAR(o->D[0], (300.0 - 0.25) / lam, 1e-3);
    o = find_sat(r.get(), 7);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->D[0], 0.0f);
    EXPECT_GT(o->P[0], 0.0);
}

TEST(RtcmMsm, GlonassChannelFromExtendedInfoOrNavigationData) {
    auto r = make_rtcm();
    // GLONASS epoch: day of week 0 and 3 h of the Moscow day.
    r->time = gps(2100, 0.0);
    const int r05 = sat_from_system(SYS_GLO, 5), r06 = sat_from_system(SYS_GLO, 6);
    set_glo_channel(&r->nav, 6, r06, 2);  // R06 known from an ephemeris
    Sat s5{5}, s6{6};
    s5.ext = 3;   // channel -4
    s6.ext = 15;  // unknown here
    Cell c;
    c.cp_fine = 0;
    const MessageBuilder m = build_msm(1085, 5, 3u * 3600 * 1000, 0, {s5, s6}, {2}, {c, c});
    ASSERT_EQ(decode(r.get(), m), RTCM_OBS);
    EXPECT_EQ(r->nav.glo_fcn[4], 4);  // channel + 8 written into the empty entry
    EXPECT_EQ(r->nav.geph[4].sat, r05);
    EXPECT_EQ(r->nav.geph[4].frq, -4);
    const double rough = (75 + 0.5) * MS;
    const satobs_t* o = find_sat(r.get(), r05);
    ASSERT_NE(o, nullptr);
    EXPECT_NEAR(o->L[0] * C / (1602e6 - 4 * 562.5e3), rough, 1e-6);
    o = find_sat(r.get(), r06);
    ASSERT_NE(o, nullptr);
    EXPECT_NEAR(o->L[0] * C / (1602e6 + 2 * 562.5e3), rough, 1e-6);

    // A satellite without any channel keeps its pseudorange and gets no phase.
    auto q = make_rtcm();
    q->time = gps(2100, 0.0);
    ASSERT_EQ(decode(q.get(), build_msm(1085, 5, 1000, 0, {s6}, {2}, {c})), RTCM_OBS);
    o = find_sat(q.get(), r06);
    ASSERT_NE(o, nullptr);
    EXPECT_GT(o->P[0], 0.0);
    EXPECT_EQ(o->L[0], 0.0);
    EXPECT_EQ(o->D[0], 0.0f);
}

TEST(RtcmMsm, MultipleMessageFlagJoinsSystemsIntoOneEpoch) {
    auto r = make_rtcm();
    r->time = gps(2100, 0.0);
    EXPECT_EQ(decode(r.get(), build_msm(1074, 4, 7000, 1, {{1}, {2}}, {2}, {Cell{}, Cell{}})), 0);
    EXPECT_EQ(decode(r.get(), build_msm(1094, 4, 7000, 0, {{3}}, {2}, {Cell{}})), RTCM_OBS);
    EXPECT_EQ(r->obs.n, 3);
    EXPECT_EQ(decode(r.get(), build_msm(1074, 4, 8000, 0, {{1}}, {2}, {Cell{}})), RTCM_OBS);
    EXPECT_EQ(r->obs.n, 1);
}

TEST(RtcmMsm, TimeAdjusterSnapsTheEpoch) {
    auto r = make_rtcm("-TADJ=1:linear");
    ASSERT_TRUE(r);
    ASSERT_NE(r->time_adjuster, nullptr);
    r->time = gps(2100, 0.0);
    ASSERT_EQ(decode(r.get(), build_msm(1074, 4, 1000200, 0, {{1}}, {2}, {Cell{}})), RTCM_OBS);
    int week = 0;
    EXPECT_NEAR(gnsstime_to_gpsweek(r->time, &week), 1000.0, 1e-9);
    EXPECT_NEAR(gnsstime_diff(r->obs.data[0].time, gps(2100, 1000.0)), 0.0, 1e-9);
}

// ------------------------------------------------------------ malformed input

TEST(RtcmMsmMalformed, CellCountAndLengthLimits) {
    auto r = make_rtcm();
    r->time = gps(2100, 0.0);
    std::vector<Sat> sats;
    for (int id = 1; id <= 8; id++) sats.push_back({id});
    std::vector<int> sigs8 = {2, 3, 4, 5, 6, 8, 9, 10}, sigs9 = {2, 3, 4, 5, 6, 8, 9, 10, 11};
    EXPECT_EQ(decode(r.get(), build_msm(1074, 4, 1000, 0, sats, sigs8, std::vector<Cell>(64))),
              RTCM_OBS);
    EXPECT_EQ(decode(r.get(), build_msm(1074, 4, 1000, 0, sats, sigs9, std::vector<Cell>(72))), -1);

    // The data of one cell missing at the end.
    MessageBuilder cut(1074);
    cut.put(0, 12).put(2000, 30).put(0, 1).put(0, 18).put(uint64_t{1} << 63, 64).put(1u << 30, 32);
    cut.put(1, 1).put(70, 8).put(0, 10);  // one satellite, no cell data
    const gnsstime_t before = r->time;
    EXPECT_EQ(decode(r.get(), cut), -1);
    // A header that is shorter than its masks changes nothing.
    MessageBuilder shorter(1077);
    shorter.put(0, 12).put(3000, 30).put(0, 1);
    EXPECT_EQ(decode(r.get(), shorter), -1);
    EXPECT_NEAR(gnsstime_diff(r->time, before), 0.0, 2.0);
}

TEST(RtcmMsmMalformed, InvalidSatellitesAreSkipped) {
    auto r = make_rtcm();
    r->time = gps(2100, 0.0);
    // GLONASS satellite ids above 27 and SBAS ids above 39 (PRN 158) name no
    // satellite; SBAS id 39 is PRN 158.
    EXPECT_EQ(decode(r.get(), build_msm(1084, 4, 1000, 0, {{2}, {40}}, {2}, {Cell{}, Cell{}})), RTCM_OBS);
    EXPECT_EQ(r->obs.n, 1);
    EXPECT_EQ(decode(r.get(), build_msm(1104, 4, 2000, 0, {{40}, {39}}, {2}, {Cell{}, Cell{}})), RTCM_OBS);
    int sbas = 0;
    for (int i = 0; i < r->obs.n; i++) {
        if (sat_to_system(r->obs.data[i].sat, nullptr) != SYS_SBS) continue;
        sbas++;
        EXPECT_EQ(r->obs.data[i].sat, sat_from_system(SYS_SBS, 158));
    }
    EXPECT_EQ(sbas, 1);
}

// ------------------------------------------------------------ real streams

namespace {

struct Range {
    double lo, hi;
};

// Distances from a ground receiver (m), with room for a receiver clock
// offset of up to a millisecond.
Range plausible_range(int sys) {
    switch (sys) {
        case SYS_GPS: return {1.97e7, 2.63e7};
        case SYS_GLO: return {1.88e7, 2.60e7};
        // E14 and E18 fly eccentric orbits, and several captures carry
        // Galileo rough ranges below the geometric floor of 23 200 km in
        // their raw fields (E08, E20, E24, E30): the bounds stay wide.
        case SYS_GAL: return {1.50e7, 3.00e7};
        case SYS_CMP: return {2.12e7, 4.22e7};  // MEO, IGSO and GEO
        default: return {3.15e7, 4.22e7};       // QZSS, SBAS
    }
}

struct Previous {
    gnsstime_t time;
    double phase_m, range_m, phase_cycles;
    bool valid;
};

}  // namespace

// Every epoch of MSM4, MSM5 and MSM7 streams from several receiver makes:
// pseudoranges at satellite distances, phases that agree with them and
// follow them from epoch to epoch, Dopplers that match the phase rate, and
// signal strengths of a tracking receiver.
TEST(RtcmMsmStream, ReceiverStreamsGivePlausibleEpochs) {
    struct File {
        const char* name;
        // The ZED-F9T firmware of this capture sends the phase-range rate
        // with the opposite sign: a walk of the raw fields shows the rate
        // field opposite to the change of the phase-range between epochs.
        bool rate_sign_as_standard;
    } files[] = {{"gnssconv_trimble.rtcm", true},         {"gnssconv_hemi.rtcm", true},
                 {"gnssconv_sept.rtcm", true},            {"gnssconv_javad.rtcm", true},
                 {"gnssconv_msm7.rtcm", true},            {"gnssconv_msm.rtcm", true},
                 {"gpsd_ublox-zed-f9t-rtcm3.log", false}, {"gpsd_rtcm3.2.log", true},
                 {"gnssconv_jenoba-jrr32m.rtcm3", true},  {"gnssconv_piksi-5Hz.rtcm3", true},
                 {"gnssconv_mixed-msm-legacy.rtcm", true}};
    for (const File& file : files) {
        VEXAL_DATA_FILE(path, std::string("binary/rtcm3/") + file.name);
        SCOPED_TRACE(file.name);
        auto r = make_rtcm();
        r->time = gps(2000, 0.0);
        int epochs = 0, phases = 0, pairs = 0, drifting = 0, doppler_pairs = 0, doppler_off = 0;
        std::vector<double> cnr;
        std::map<std::pair<int, int>, Previous> last;
        ASSERT_TRUE(rtcm3_test::feed_file(r.get(), path, [&](int status) {
            EXPECT_GE(status, 0);
            if (status != RTCM_OBS) return;
            epochs++;
            for (int i = 0; i < r->obs.n; i++) {
                const satobs_t& o = r->obs.data[i];
                int prn = 0;
                const int sys = sat_to_system(o.sat, &prn);
                const Range range = plausible_range(sys);
                for (int s = 0; s < 6; s++) {
                    if (o.P[s] == 0.0) continue;
                    EXPECT_GT(o.P[s], range.lo) << int(o.sat) << "/" << s;
                    EXPECT_LT(o.P[s], range.hi) << int(o.sat) << "/" << s;
                    if (o.snr[s]) cnr.push_back(o.snr[s] * 0.25);
                    int freq = 0;
                    obscode_to_text(o.code[s], &freq);
                    double lam = 0.0;
                    if (sys == SYS_GLO) {
                        const gloeph_t& g = r->nav.geph[prn - 1];
                        const int k = g.sat == o.sat ? g.frq : 99;
                        if (k < -7 || k > 6 || freq > 2) continue;
                        lam = freq == 1 ? C / (1602e6 + k * 562.5e3) : C / (1246e6 + k * 437.5e3);
                    } else if (sys == SYS_CMP && (obscode_to_text(o.code[s], nullptr)[0] == '1' ||
                                                  obscode_to_text(o.code[s], nullptr)[0] == '5')) {
                        // B1C and B2a: their own carriers (1575.42, 1176.45 MHz).
                        lam = C / (obscode_to_text(o.code[s], nullptr)[0] == '1' ? 1575.42e6 : 1176.45e6);
                    } else {
                        lam = sat_wavelength(o.sat, s < 3 ? s : freq - 1, &r->nav);
                    }
                    if (o.L[s] == 0.0 || lam == 0.0) continue;
                    phases++;
                    const double phase_m = o.L[s] * lam;
                    // One message carries both from the same rough range.
                    EXPECT_LT(std::fabs(phase_m - o.P[s]), 1200.0) << int(o.sat) << "/" << s;
                    Previous& p = last[{o.sat, s}];
                    const double dt = gnsstime_diff(o.time, p.time);
                    if (p.valid && dt > 0.0 && dt <= 1.01 && !(o.lli[s] & 3)) {
                        // Code minus phase moves only by noise and ionosphere.
                        pairs++;
                        drifting += std::fabs((phase_m - o.P[s]) - (p.phase_m - p.range_m)) > 20.0;
                        if (o.D[s] != 0.0f && file.rate_sign_as_standard) {
                            doppler_pairs++;
                            const double rate = (o.L[s] - p.phase_cycles) / dt;
                            doppler_off += std::fabs(rate + o.D[s]) > 5.0;
                        }
                    }
                    p = {o.time, phase_m, o.P[s], o.L[s], true};
                }
            }
        }));
        EXPECT_GT(epochs, 0);
        EXPECT_GT(phases, 0);
        // A few signals lose the phase without a lock flag; nearly all agree.
        EXPECT_GT(pairs, 0);
        EXPECT_LE(drifting, pairs / 50);
        EXPECT_LE(doppler_off, doppler_pairs / 50);
        // Signal strengths: within the fields' reach, typical of a tracking
        // receiver (a few signals near the horizon are weaker than 20 dB-Hz).
        ASSERT_FALSE(cnr.empty());
        std::sort(cnr.begin(), cnr.end());
        EXPECT_LE(cnr.back(), 63.0);  // up to 61 dB-Hz seen on Galileo E5
        const double median = cnr[cnr.size() / 2];
        EXPECT_GE(median, 30.0);
        EXPECT_LE(median, 55.0);
        EXPECT_GE(cnr[cnr.size() / 10], 20.0);
    }
}
