// RTCM 3 MSM encoder. Truth: real RINEX epochs sent as MSM4 and MSM7 and
// read back by the decoder, real MSM streams decoded and re-encoded on the
// same control record, and the lock-time tables of RTCM 10403.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "rtcm3_encode_fixture.h"
#include "test_data.h"
#include "trace_capture.h"

using namespace rtcm3_enc_test;

namespace {

constexpr double RANGE_MS = 299792.458;

gnsstime_t cal(double y, double mo, double d, double h, double mi, double s) {
    return gnsstime_from_calendar({y, mo, d, h, mi, s});
}

// An MSM frame read field by field, apart from the engine's readers.
struct MsmFrame {
    int type = 0, kind = 0, station = 0, sync = 0, iods = 0, steering = 0, external = 0;
    uint32_t epoch = 0;
    std::vector<int> sats, sigs;  // ids in mask order
    std::vector<int> cells;       // cell mask bits, satellite-major
    int ncell = 0, payload_bits = 0;
    std::vector<int64_t> ms, ext, frac, rrate;           // per satellite
    std::vector<int64_t> pr, cp, lock, half, cnr, rate;  // per cell
    std::vector<int> cell_sat;                           // satellite position of each cell
};

MsmFrame parse_msm(const std::vector<uint8_t>& f) {
    MsmFrame m;
    rtcm_fixture::BitReader r(f, 24);
    m.type = static_cast<int>(r.u(12));
    m.kind = m.type % 10;
    m.station = static_cast<int>(r.u(12));
    m.epoch = static_cast<uint32_t>(r.u(30));
    m.sync = static_cast<int>(r.u(1));
    m.iods = static_cast<int>(r.u(3));
    r.skip(7);
    m.steering = static_cast<int>(r.u(2));
    m.external = static_cast<int>(r.u(2));
    r.skip(4);
    for (int i = 1; i <= 64; i++) {
        if (r.u(1)) m.sats.push_back(i);
    }
    for (int i = 1; i <= 32; i++) {
        if (r.u(1)) m.sigs.push_back(i);
    }
    const int nsat = static_cast<int>(m.sats.size()), nsig = static_cast<int>(m.sigs.size());
    for (int k = 0; k < nsat * nsig; k++) {
        m.cells.push_back(static_cast<int>(r.u(1)));
        if (m.cells.back()) {
            m.ncell++;
            m.cell_sat.push_back(k / nsig);
        }
    }
    const bool ext = m.kind >= 6, rates = m.kind == 5 || m.kind == 7, whole = m.kind >= 4;
    for (int i = 0; i < nsat && whole; i++) m.ms.push_back(static_cast<int64_t>(r.u(8)));
    for (int i = 0; i < nsat && rates; i++) m.ext.push_back(r.u(4));
    for (int i = 0; i < nsat; i++) m.frac.push_back(r.u(10));
    for (int i = 0; i < nsat && rates; i++) m.rrate.push_back(r.s(14));
    const int n = m.ncell;
    if (m.kind != 2) {
        for (int i = 0; i < n; i++) m.pr.push_back(r.s(ext ? 20 : 15));
    }
    if (m.kind >= 2) {
        for (int i = 0; i < n; i++) m.cp.push_back(r.s(ext ? 24 : 22));
        for (int i = 0; i < n; i++) m.lock.push_back(r.u(ext ? 10 : 4));
        for (int i = 0; i < n; i++) m.half.push_back(r.u(1));
    }
    if (m.kind >= 4) {
        for (int i = 0; i < n; i++) m.cnr.push_back(r.u(ext ? 10 : 6));
    }
    for (int i = 0; i < n && rates; i++) m.rate.push_back(r.s(15));
    m.payload_bits = r.pos() - 24;
    return m;
}

// Whole values of a cell in the finest units of its message kind (ranges in
// 2^-29 / 2^-24 ms, phases in 2^-31 / 2^-29 ms, rates in 0.1 mm/s); -1e18
// when either part is missing.
constexpr int64_t NO_VALUE = -1000000000000000000LL;
struct CellValues {
    int64_t pr, cp, rate;
};
CellValues full_values(const MsmFrame& m, int c) {
    const int i = m.cell_sat[c];
    const bool ext = m.kind >= 6;
    const int64_t rough = m.ms[i] * 1024 + m.frac[i];
    CellValues v{NO_VALUE, NO_VALUE, NO_VALUE};
    const bool range_ok = m.ms[i] != 255;
    if (range_ok && m.pr[c] != (ext ? -524288 : -16384))
        v.pr = rough * (ext ? 1 << 19 : 1 << 14) + m.pr[c];
    if (range_ok && m.cp[c] != (ext ? -8388608 : -2097152))
        v.cp = rough * (ext ? 1 << 21 : 1 << 19) + m.cp[c];
    if (!m.rrate.empty() && m.rrate[i] != -8192 && m.rate[c] != -16384)
        v.rate = m.rrate[i] * 10000 + m.rate[c];
    return v;
}

satobs_t record(int sat, gnsstime_t t) {
    satobs_t o{};
    o.time = t;
    o.sat = static_cast<uint8_t>(sat);
    return o;
}

}  // namespace

// ------------------------------------------------------------------ tables

TEST(Rtcm3EncodeMsm, LockTimeIndicatorsFollowTheRtcmTables) {
    // 4-bit indicator k > 0 from 2^(k-1) x 32 ms; 15 from 524.288 s.
    EXPECT_EQ(msm_lock_indicator(0.0), 0);
    EXPECT_EQ(msm_lock_indicator(0.031), 0);
    EXPECT_EQ(msm_lock_indicator(-1.0), 0);
    for (int k = 1; k <= 15; k++) {
        const double start = 0.032 * std::ldexp(1.0, k - 1);
        EXPECT_EQ(msm_lock_indicator(start + 1e-9), k) << k;
        EXPECT_EQ(msm_lock_indicator(start - 1e-6), k - 1) << k;
    }
    EXPECT_EQ(msm_lock_indicator(1e6), 15);

    // 10-bit indicator i: lock from i ms (i < 64), then in ranges of 32
    // indicators whose step doubles: 2i - 64, 4i - 256, 8i - 768, ... ms.
    for (int i = 0; i < 704; i++) {
        int64_t ms;
        if (i < 64) {
            ms = i;
        } else {
            const int n = (i - 64) / 32 + 1;
            int64_t offset = 0;  // 2^n i - ms at the start of range n
            for (int k = 1; k <= n; k++) offset = 2 * offset + 32 * (int64_t(1) << k);
            ms = (int64_t(1) << n) * i - offset;
        }
        EXPECT_EQ(msm_ext_lock_indicator(ms / 1000.0 + 1e-7), i) << i;
        if (i > 0) {
            EXPECT_EQ(msm_ext_lock_indicator((ms - 1) / 1000.0 + 1e-7), i - 1) << i;
        }
    }
    EXPECT_EQ(msm_ext_lock_indicator(67108.864), 704);
    EXPECT_EQ(msm_ext_lock_indicator(-0.5), 0);
}

TEST(Rtcm3EncodeMsm, SatelliteAndSignalIds) {
    struct SatCase {
        int sys, sat, id;
    } sats[] = {{SYS_GPS, 5, 5},
                {SYS_GLO, sat_from_system(SYS_GLO, 24), 24},
                {SYS_GAL, sat_from_system(SYS_GAL, 36), 36},
                {SYS_CMP, sat_from_system(SYS_CMP, 1), 1},
                {SYS_SBS, sat_from_system(SYS_SBS, 120), 1},
                {SYS_QZS, sat_from_system(SYS_QZS, 193), 1},
                {SYS_GPS, sat_from_system(SYS_GAL, 5), 0}};
    for (const SatCase& c : sats)
        EXPECT_EQ(msm_sat_id(c.sys, c.sat), c.id) << c.sys << " " << c.sat;

    struct SigCase {
        int sys;
        uint8_t code;
        int id, freq;
    } sigs[] = {{SYS_GPS, CODE_L1C, 2, 1},  {SYS_GPS, CODE_L1Y, 3, 1},  {SYS_GPS, CODE_L1N, 3, 1},
                {SYS_GPS, CODE_L2D, 9, 2},  {SYS_GPS, CODE_L2W, 10, 2}, {SYS_GPS, CODE_L5Q, 23, 3},
                {SYS_GPS, CODE_L1L, 31, 1}, {SYS_GAL, CODE_L7Q, 15, 2}, {SYS_GAL, CODE_L8L, 0, 0},
                {SYS_GAL, CODE_L8Q, 19, 6}, {SYS_CMP, CODE_L7I, 14, 2}, {SYS_CMP, CODE_L6I, 8, 3}, {SYS_CMP, CODE_L1I, 0, 0},
                {SYS_CMP, CODE_L2I, 2, 1},  {SYS_CMP, CODE_L1P, 31, 1}, {SYS_CMP, CODE_L5P, 23, 3}, {SYS_GLO, CODE_L2P, 9, 2},  {SYS_QZS, CODE_L6L, 10, 4},
                {SYS_SBS, CODE_L5I, 22, 3}, {SYS_IRN, CODE_L5A, 0, 0}};
    for (const SigCase& c : sigs) {
        int freq = -1;
        EXPECT_EQ(msm_signal_id(c.sys, c.code, &freq), c.id) << c.sys << " " << int(c.code);
        EXPECT_EQ(freq, c.freq) << c.sys << " " << int(c.code);
    }
}

// ------------------------------------------------------------------ RINEX

TEST(Rtcm3EncodeMsm, RinexEpochsRoundTripThroughMsm4AndMsm7) {
    VEXAL_DATA_FILE(rosr,
                    "relative/tuwien_rosalia_2025-001_5s/ROSR01TUW_R_20250010000_15M_05S_AA.rnx");
    VEXAL_DATA_FILE(rnav, "relative/tuwien_rosalia_2025-001_5s/rref001a00.25p");
    NavPtr nav = read_nav(rnav);
    ASSERT_TRUE(nav);
    const gnsstime_t start = cal(2025, 1, 1, 0, 0, 0);
    ObsPtr obs = read_epochs(rosr, start, 900.0);
    ASSERT_TRUE(obs);
    const auto epochs = epochs_of(obs.get());
    ASSERT_GT(epochs.size(), 150u);
    const int systems[] = {SYS_GPS, SYS_GLO, SYS_GAL, SYS_SBS, SYS_QZS, SYS_CMP};

    for (int kind : {4, 7}) {
        SCOPED_TRACE("MSM" + std::to_string(kind));
        // Half the step of each field (m, m/s).
        const double pr_tol = 0.5 * RANGE_MS * std::ldexp(1.0, kind == 7 ? -29 : -24) + 1e-6;
        const double cp_tol = 0.5 * RANGE_MS * std::ldexp(1.0, kind == 7 ? -31 : -29) + 1e-6;
        const double rate_tol = 0.00005 + 0.00005;  // plus single-precision Doppler in the records
        auto enc = make_rtcm(), dec = make_rtcm();
        // Both ends know the GLONASS channels (MSM4 does not carry them).
        load_glonass_channels(enc.get(), nav.get());
        load_glonass_channels(dec.get(), nav.get());
        dec->time = start;
        std::map<std::pair<int, int>, long> cycles;  // whole-cycle offset per (sat, code)
        std::map<int, int> compared;                 // cells compared per system
        std::set<int> compared_sats, beyond_field;
        int missing = 0, total = 0;
        for (size_t e = 0; e < epochs.size(); e++) {
            for (int sys : systems) {
                if (load_epoch(enc.get(), obs.get(), epochs[e], sys) == 0) continue;
                const int type = 1000 +
                                 (sys == SYS_GPS   ? 70
                                  : sys == SYS_GLO ? 80
                                  : sys == SYS_GAL ? 90
                                  : sys == SYS_SBS ? 100
                                  : sys == SYS_QZS ? 110
                                                   : 120) +
                                 kind;
                const std::vector<uint8_t> frame = gen_frame(enc.get(), type);
                ASSERT_FALSE(frame.empty()) << type;
                ASSERT_EQ(feed(dec.get(), frame), RTCM_OBS) << type;
                EXPECT_NEAR(gnsstime_diff(dec->time, enc->time), 0.0, 1e-9) << type;
                for (int i = 0; i < enc->obs.n; i++) {
                    const satobs_t* o = &enc->obs.data[i];
                    const satobs_t* d = find_sat(&dec->obs, o->sat);
                    for (int s = 0; s < OBS_NUM_SLOTS; s++) {
                        int freq = 0;
                        if (!msm_signal_id(sys, o->code[s], &freq)) continue;
                        if (o->P[s] == 0.0 && o->L[s] == 0.0) continue;
                        if (o->P[s] >= 255.0 * RANGE_MS) {
                            // Beyond the rough range field (255 is its
                            // invalid marker): S48 of this file reports
                            // 77,353 km. Sent without range and phase.
                            beyond_field.insert(o->sat);
                            continue;
                        }
                        total++;
                        const int ds = d ? slot_of(d, o->code[s]) : -1;
                        if (ds < 0) {
                            missing++;
                            continue;
                        }
                        const double lam = sat_wavelength(o->sat, freq - 1, &enc->nav);
                        char id[8];
                        const std::string what = std::string(sat_to_id(o->sat, id)) + " " +
                                                 obscode_to_text(o->code[s], nullptr);
                        if (o->P[s] != 0.0) {
                            EXPECT_NEAR(d->P[ds], o->P[s], pr_tol) << what;
                        }
                        if (o->L[s] != 0.0 && lam > 0.0) {
                            const double dl = d->L[ds] - o->L[s];
                            const long n = std::lround(dl);
                            EXPECT_LE(std::fabs(dl - n) * lam, cp_tol) << what;
                            auto key = std::make_pair(int(o->sat), int(o->code[s]));
                            if (!cycles.count(key)) cycles[key] = n;
                            EXPECT_EQ(n, cycles[key]) << what << " epoch " << e;
                        }
                        if (kind == 7 && o->D[s] != 0.0f && lam > 0.0) {
                            EXPECT_NEAR(double(d->D[ds]) * lam, double(o->D[s]) * lam, rate_tol)
                                << what;
                        }
                        if (kind == 7) {
                            EXPECT_EQ(d->snr[ds], o->snr[s]) << what;
                        } else {
                            EXPECT_NEAR(d->snr[ds], o->snr[s], 2) << what;  // whole dB-Hz
                        }
                        if (o->lli[s] & LLI_SLIP) {
                            EXPECT_TRUE(d->lli[ds] & LLI_SLIP) << what;
                        }
                        EXPECT_EQ(d->lli[ds] & LLI_HALF_CYCLE, o->lli[s] & LLI_HALF_CYCLE) << what;
                        compared[sys]++;
                        compared_sats.insert(o->sat);
                    }
                }
            }
        }
        for (int sys : {SYS_GPS, SYS_GLO, SYS_GAL, SYS_SBS, SYS_CMP}) {
            EXPECT_GT(compared[sys], 300) << "system " << sys;
        }
        // BeiDou-3 satellites above C37 (ids beyond 37 in the 64-bit mask)
        // and SBAS PRNs above 142 come back with their values.
        for (const char* id : {"C39", "C41", "C60", "144", "145"}) {
            EXPECT_EQ(compared_sats.count(sat_from_id(id)), 1u) << id;
        }
        EXPECT_EQ(beyond_field, std::set<int>{sat_from_id("148")});
        // Signals are left out only where a system's grid exceeds 64 cells
        // (GPS with six signals) or the decoder's six slots are full.
        EXPECT_LT(missing, total / 20) << missing << " of " << total;
    }
}

// ------------------------------------------------------------------ edges

TEST(Rtcm3EncodeMsm, EmptyBufferGivesHeaderOnly) {
    auto rtcm = make_rtcm();
    rtcm->time = cal(2025, 1, 1, 0, 0, 0);
    rtcm->station_id = 321;
    rtcm->sequence_no = 5;
    for (int type : {1071, 1077, 1087, 1097, 1107, 1117, 1124}) {
        ASSERT_EQ(encode_rtcm3(rtcm.get(), type, 1), 1) << type;
        EXPECT_EQ(rtcm->bit_count - 24, 169) << type;
        const std::vector<uint8_t> f(rtcm->buffer, rtcm->buffer + 40);
        const MsmFrame m = parse_msm(f);
        EXPECT_EQ(m.type, type);
        EXPECT_EQ(m.station, 321);
        EXPECT_EQ(m.sync, 1);
        EXPECT_EQ(m.iods, 5);
        EXPECT_TRUE(m.sats.empty() && m.sigs.empty());
    }
    EXPECT_EQ(encode_msm4(rtcm.get(), SYS_IRN, 0), 0);
}

TEST(Rtcm3EncodeMsm, EpochFieldsPerSystem) {
    auto rtcm = make_rtcm();
    // 2025-01-01 is a Wednesday; 21:00:18.5 GPS time is 21:00:00.5 UTC and
    // 00:00:00.5 of Thursday in Moscow.
    rtcm->time = cal(2025, 1, 1, 21, 0, 18.5);
    int week = 0;
    const double tow = gnsstime_to_gpsweek(rtcm->time, &week);
    std::vector<uint8_t> f = gen_frame(rtcm.get(), 1077);
    EXPECT_EQ(parse_msm(f).epoch, static_cast<uint32_t>(std::llround(tow * 1000.0)));
    f = gen_frame(rtcm.get(), 1127);  // BeiDou time is 14 s behind
    EXPECT_EQ(parse_msm(f).epoch, static_cast<uint32_t>(std::llround((tow - 14.0) * 1000.0)));
    f = gen_frame(rtcm.get(), 1087);
    const uint32_t glo = parse_msm(f).epoch;
    EXPECT_EQ(glo >> 27, 4u);  // Thursday
    EXPECT_EQ(glo & 0x7FFFFFFu, 500u);
}

TEST(Rtcm3EncodeMsm, GlonassWithoutChannelSendsPseudorangesOnly) {
    auto rtcm = make_rtcm(), dec = make_rtcm();
    const gnsstime_t t = cal(2025, 1, 1, 0, 0, 0);
    rtcm->time = dec->time = t;
    satobs_t o = record(sat_from_system(SYS_GLO, 7), t);
    o.code[0] = CODE_L1C;
    o.P[0] = 2.2e7, o.L[0] = 1.17e8, o.D[0] = -1200.0f, o.snr[0] = 160;
    rtcm->obs.n = 1;
    rtcm->obs.data[0] = o;
    MsmFrame m = parse_msm(gen_frame(rtcm.get(), 1087));
    ASSERT_EQ(m.ncell, 1);
    EXPECT_EQ(m.ext[0], 15);
    EXPECT_NE(m.pr[0], -524288);
    EXPECT_EQ(m.cp[0], -8388608);
    EXPECT_EQ(m.rate[0], -16384);
    // With its channel (+2) known the phase and the rate are sent too.
    rtcm->nav.geph[6].sat = o.sat;
    rtcm->nav.geph[6].frq = 2;
    m = parse_msm(gen_frame(rtcm.get(), 1087));
    EXPECT_EQ(m.ext[0], 9);
    EXPECT_NE(m.cp[0], -8388608);
    EXPECT_NE(m.rate[0], -16384);
}

TEST(Rtcm3EncodeMsm, RoughRangeOfTheInvalidMillisecondIsInvalid) {
    auto rtcm = make_rtcm();
    const gnsstime_t t = cal(2025, 1, 1, 0, 0, 0);
    rtcm->time = t;
    struct Case {
        double range;
        int ms;
        bool traced;
    } cases[] = {
        {254.5 * RANGE_MS, 254, false},
        {76447076.79, 255, true},  // 255 ms would read as the invalid marker
        {76447076.80, 255, true},
    };
    for (const Case& c : cases) {
        satobs_t o = record(5, t);
        o.code[0] = CODE_L1C;
        o.P[0] = c.range;
        rtcm->obs.n = 1;
        rtcm->obs.data[0] = o;
        TraceCapture trace;
        const MsmFrame m = parse_msm(gen_frame(rtcm.get(), 1074));
        ASSERT_EQ(m.ncell, 1);
        EXPECT_EQ(m.ms[0], c.ms) << c.range;
        if (c.ms == 255) {
            EXPECT_EQ(m.frac[0], 0);
        }
        EXPECT_EQ(trace.count("msm rough range overflow"), c.traced ? 1 : 0) << c.range;
    }
}

TEST(Rtcm3EncodeMsm, FineValuesOfExactlyZeroAreSent) {
    auto rtcm = make_rtcm(), dec = make_rtcm();
    const gnsstime_t t = cal(2025, 1, 1, 0, 0, 0);
    rtcm->time = dec->time = t;
    satobs_t o = record(9, t);
    o.code[0] = CODE_L1C;
    const double lam = 299792458.0 / 1575.42e6;
    o.P[0] = 70000.0 * RANGE_MS / 1024.0;  // on a rough-range step: fine part 0
    o.L[0] = o.P[0] / lam;
    rtcm->obs.n = 1;
    rtcm->obs.data[0] = o;
    const std::vector<uint8_t> f = gen_frame(rtcm.get(), 1077);
    const MsmFrame m = parse_msm(f);
    EXPECT_EQ(m.pr[0], 0);
    EXPECT_EQ(m.cp[0], 0);
    ASSERT_EQ(feed(dec.get(), f), RTCM_OBS);
    EXPECT_NEAR(dec->obs.data[0].P[0], o.P[0], 1e-6);
    EXPECT_NEAR(dec->obs.data[0].L[0], o.L[0], 1e-6);
}

TEST(Rtcm3EncodeMsm, CarrierPhaseOffsetMovesOnlyWhenThePhaseLeavesTheField) {
    auto rtcm = make_rtcm(), dec = make_rtcm();
    const gnsstime_t t0 = cal(2025, 1, 1, 0, 0, 0);
    dec->time = t0;
    const double lam = 299792458.0 / 1575.42e6;
    const double p = 2.1e7;
    struct Step {
        double dt, phase_minus_range;  // m
        uint8_t lli;
        bool reset;
    } steps[] = {
        {0.0, 5000.0, 0, true},  // first phase far from the range: offset set
        {1.0, 5000.3, 0, false}, {2.0, 5001.0, LLI_SLIP, false},  // a slip alone leaves the offset
        {3.0, 7000.0, 0, true},  // departs by more than 1171 m: reset
        {4.0, 7000.2, 0, false},
    };
    long last_offset = 0;
    double last_lock = 0.0;
    for (const Step& st : steps) {
        const gnsstime_t t = gnsstime_add(t0, st.dt);
        rtcm->time = t;
        satobs_t o = record(3, t);
        o.code[0] = CODE_L1C;
        o.P[0] = p;
        o.L[0] = (p + st.phase_minus_range) / lam;
        o.lli[0] = st.lli;
        rtcm->obs.n = 1;
        rtcm->obs.data[0] = o;
        const std::vector<uint8_t> f = gen_frame(rtcm.get(), 1077);
        const MsmFrame m = parse_msm(f);
        ASSERT_EQ(m.ncell, 1);
        const double stored = rtcm->carrier_phase[2][0];
        EXPECT_EQ(stored, std::floor(stored)) << "offset in whole cycles";
        const long offset = std::lround(stored);
        if (st.reset) {
            EXPECT_NE(offset, last_offset) << st.dt;
            EXPECT_EQ(m.lock[0], 0) << st.dt;
        } else {
            EXPECT_EQ(offset, last_offset) << st.dt;
        }
        if (st.lli) {
            EXPECT_EQ(m.lock[0], 0);
        }
        if (!st.reset && !st.lli) {
            EXPECT_GT(double(m.lock[0]), last_lock);
        }
        last_offset = offset;
        last_lock = double(m.lock[0]);
        // The phase read back differs from the one sent by the offset alone.
        ASSERT_EQ(feed(dec.get(), f), RTCM_OBS);
        EXPECT_NEAR(dec->obs.data[0].L[0], o.L[0] - offset,
                    0.5 * RANGE_MS * std::ldexp(1.0, -31) / lam);
    }
}

TEST(Rtcm3EncodeMsm, GridsOverSixtyFourCellsLeaveOutTheLeastCarriedSignal) {
    auto rtcm = make_rtcm(), dec = make_rtcm();
    const gnsstime_t t = cal(2025, 1, 1, 0, 0, 0);
    rtcm->time = dec->time = t;
    // 12 satellites with 1C, 1W, 2W, 2L, 5Q; two of them also carry 1L:
    // 12 x 6 = 72 cells, so 1L (signal 31) is left out and 60 cells remain.
    const uint8_t codes[6] = {CODE_L1C, CODE_L1W, CODE_L2W, CODE_L2L, CODE_L5Q, CODE_L1L};
    rtcm->obs.n = 12;
    for (int i = 0; i < 12; i++) {
        satobs_t o = record(i + 1, t);
        for (int s = 0; s < (i < 2 ? 6 : 5); s++) {
            o.code[s] = codes[s];
            o.P[s] = 2.1e7 + 1000.0 * i + s;
        }
        rtcm->obs.data[i] = o;
    }
    TraceCapture trace;
    const std::vector<uint8_t> f = gen_frame(rtcm.get(), 1074);
    const MsmFrame m = parse_msm(f);
    EXPECT_EQ(m.sats.size(), 12u);
    EXPECT_EQ(m.sigs, (std::vector<int>{2, 4, 10, 16, 23}));
    EXPECT_EQ(m.ncell, 60);
    EXPECT_EQ(trace.count("signal id 31 left out"), 1);
    ASSERT_EQ(feed(dec.get(), f), RTCM_OBS);
    EXPECT_EQ(dec->obs.n, 12);
}

TEST(Rtcm3EncodeMsm, StrongSignalsKeepTheLargestCnr) {
    auto rtcm = make_rtcm();
    const gnsstime_t t = cal(2025, 1, 1, 0, 0, 0);
    rtcm->time = t;
    satobs_t o = record(4, t);
    o.code[0] = CODE_L1C;
    o.P[0] = 2.1e7;
    o.snr[0] = 255;  // 63.75 dB-Hz
    rtcm->obs.n = 1;
    rtcm->obs.data[0] = o;
    EXPECT_EQ(parse_msm(gen_frame(rtcm.get(), 1074)).cnr[0], 63);
    EXPECT_EQ(parse_msm(gen_frame(rtcm.get(), 1077)).cnr[0], 1020);
}

// ------------------------------------------------------------------ real streams

TEST(Rtcm3EncodeMsm, RealMsm5StreamComesBackByteForByte) {
    // A stream whose receiver splits ranges and rates as this encoder does and
    // sends steady lock indicators: every frame is re-encoded unchanged on the
    // control that decoded it.
    VEXAL_DATA_FILE(path, "binary/rtcm3/gnssconv_jenoba-jrr32m.rtcm3");
    const auto frames = rtcm3_test::scan_frames(vexal::testing::read_file(path));
    auto rtcm = make_rtcm();
    int compared = 0;
    for (const auto& raw : frames) {
        const int type = rtcm3_test::frame_number(raw);
        const std::vector<uint8_t> input = with_crc(raw);
        const int status = feed(rtcm.get(), input);
        if (type < 1071 || type > 1127 || status < 0) continue;
        const MsmFrame m = parse_msm(input);
        rtcm->sequence_no = m.iods;
        EXPECT_EQ(gen_frame(rtcm.get(), type, m.sync), input) << type << " frame " << compared;
        compared++;
    }
    EXPECT_EQ(compared, 201);
}

TEST(Rtcm3EncodeMsm, RealMsm4AndMsm7StreamsKeepEveryValue) {
    // Decoded and re-encoded on the same control, every frame keeps its
    // header, masks and the whole value (rough plus fine part) of every range,
    // phase and rate. What the record does not hold differs: lock indicators
    // (counted by the encoder from the first epoch it sees), the clock flags of
    // the header, the extended information of satellites other than GLONASS,
    // and MSM7 signal strengths below the record's 0.25 dB-Hz. Where the
    // receiver split a value between the rough and the fine part otherwise
    // than to the nearest step, the parts differ while their sum does not.
    struct Case {
        const char* file;
        int kind;
        bool same_split;  // the receiver rounds rough parts to the nearest step
    } cases[] = {
        {"binary/rtcm3/gnssconv_hemi.rtcm", 4, true},
        {"binary/rtcm3/gnssconv_trimble.rtcm", 4, false},
        {"binary/rtcm3/gnssconv_msm.rtcm", 7, false},
        {"binary/rtcm3/gnssconv_sept.rtcm", 7, false},
    };
    for (const Case& c : cases) {
        VEXAL_DATA_FILE(path, c.file);
        SCOPED_TRACE(c.file);
        const auto frames = rtcm3_test::scan_frames(vexal::testing::read_file(path));
        int expected = 0;
        for (const auto& raw : frames) {
            const int type = rtcm3_test::frame_number(raw);
            if (type >= 1071 && type <= 1127 && type % 10 == c.kind) expected++;
        }
        auto rtcm = make_rtcm();
        int compared = 0, split = 0;
        for (const auto& raw : frames) {
            const int type = rtcm3_test::frame_number(raw);
            const std::vector<uint8_t> input = with_crc(raw);
            const int status = feed(rtcm.get(), input);
            if (type < 1071 || type > 1127 || type % 10 != c.kind) continue;
            ASSERT_GE(status, 0);
            const MsmFrame in = parse_msm(input);
            rtcm->sequence_no = in.iods;
            const std::vector<uint8_t> output = gen_frame(rtcm.get(), type, in.sync);
            ASSERT_FALSE(output.empty());
            const MsmFrame out = parse_msm(output);
            compared++;
            EXPECT_EQ(out.station, in.station);
            EXPECT_EQ(out.epoch, in.epoch);
            EXPECT_EQ(out.sync, in.sync);
            EXPECT_EQ(out.iods, in.iods);
            ASSERT_EQ(out.sats, in.sats) << type;
            ASSERT_EQ(out.sigs, in.sigs) << type;
            ASSERT_EQ(out.cells, in.cells) << type;
            const bool glonass = type / 10 == 108;
            bool split_here = false;
            for (size_t i = 0; i < in.sats.size(); i++) {
                if (out.ms[i] != in.ms[i] || out.frac[i] != in.frac[i]) split_here = true;
                if (!in.rrate.empty() && out.rrate[i] != in.rrate[i]) split_here = true;
                if (glonass && !in.ext.empty()) {
                    EXPECT_EQ(out.ext[i], in.ext[i]);
                }
            }
            for (int k = 0; k < in.ncell; k++) {
                const CellValues a = full_values(in, k), b = full_values(out, k);
                EXPECT_EQ(b.pr, a.pr) << type << " cell " << k;
                // MSM4 carries no GLONASS channel, and phases need one.
                if (!glonass || in.kind != 4) {
                    EXPECT_EQ(b.cp, a.cp) << type << " cell " << k;
                }
                EXPECT_EQ(b.rate, a.rate) << type << " cell " << k;
                EXPECT_EQ(out.half[k], in.half[k]);
                if (c.kind == 4) {
                    EXPECT_EQ(out.cnr[k], in.cnr[k]);
                } else {
                    EXPECT_NEAR(double(out.cnr[k]), double(in.cnr[k]), 3.0);  // 0.25 dB-Hz
                }
                if (c.same_split) {
                    EXPECT_EQ(out.pr[k], in.pr[k]);
                    EXPECT_EQ(out.cp[k], in.cp[k]);
                }
            }
            if (c.same_split) {
                // Byte for byte apart from lock indicators and clock flags.
                EXPECT_FALSE(split_here) << type;
                EXPECT_EQ(out.payload_bits, in.payload_bits);
                EXPECT_EQ(output.size(), input.size());
            }
            split += split_here ? 1 : 0;
        }
        EXPECT_EQ(compared, expected);
        EXPECT_GT(compared, 0);
        RecordProperty(std::string("split_frames_") + (std::strrchr(c.file, '/') + 1),
                       std::to_string(split) + " of " + std::to_string(compared));
    }
}

TEST(Rtcm3EncodeMsm, LegacyDecodedPhasesAreSentUnshiftedFromTheSameControl) {
    // One control decodes 1004 frames and encodes MSM7 from what it decoded:
    // the continuity values the legacy decoder keeps in carrier_phase (cycles,
    // not whole) are left alone and no offset is applied, so the MSM7 frames
    // read back the very phases the 1004 frames gave.
    VEXAL_DATA_FILE(uofc, "relative/uofc_2007-324_nw1-nw2_1Hz/nw1_3240.07o");
    const gnsstime_t start = cal(2007, 11, 20, 18, 50, 25);
    ObsPtr obs = read_epochs(uofc, start, 300.0);
    ASSERT_TRUE(obs);
    auto source = make_rtcm(), both = make_rtcm(), sink = make_rtcm();
    both->time = sink->time = start;
    const double cp_tol = 0.5 * RANGE_MS * std::ldexp(1.0, -31) + 1e-6;
    const double lam[2] = {299792458.0 / 1575.42e6, 299792458.0 / 1227.6e6};
    int compared = 0;
    for (const auto& ep : epochs_of(obs.get())) {
        if (load_epoch(source.get(), obs.get(), ep, SYS_GPS) == 0) continue;
        ASSERT_EQ(feed(both.get(), gen_frame(source.get(), 1004)), RTCM_OBS);
        const std::vector<uint8_t> msm = gen_frame(both.get(), 1077);
        ASSERT_FALSE(msm.empty());
        ASSERT_EQ(feed(sink.get(), msm), RTCM_OBS);
        for (int i = 0; i < both->obs.n; i++) {
            const satobs_t* a = &both->obs.data[i];
            const satobs_t* b = find_sat(&sink->obs, a->sat);
            ASSERT_NE(b, nullptr);
            for (int s = 0; s < 2; s++) {
                if (a->L[s] == 0.0) continue;
                const int bs = slot_of(b, a->code[s]);
                ASSERT_GE(bs, 0);
                EXPECT_LE(std::fabs(b->L[bs] - a->L[s]) * lam[s], cp_tol)
                    << int(a->sat) << " " << s;
                compared++;
                const double kept = both->carrier_phase[a->sat - 1][s];
                EXPECT_NE(kept, std::floor(kept)) << "the decoder's continuity value stays";
            }
        }
    }
    EXPECT_GT(compared, 2000);
}
