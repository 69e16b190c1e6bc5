// NovAtel OEM4/OEM6, OEM3 and Tersus decoders: real RINEX epochs and
// navigation records written as receiver logs and decoded back, the G27
// subframes of a u-blox capture re-framed as NovAtel logs, tracking-status
// signals and slots, loss of lock, and lying or broken frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rcv/rcv.h"
#include "rcv_test_support.h"
#include "rcv_writers.h"
#include "rinex/rinex.h"
#include "trace_capture.h"

using namespace rcvtest;

namespace {

constexpr double ROLL = 8388608.0;  // 2^23 cycles: compressed phase counts roll over here

// The file is parsed on the first call and the static vector is kept, so later calls return the
// same epochs without reading again.
const std::vector<Epoch>& nw2_epochs() {
    static const std::vector<Epoch> epochs = [] {
        const std::string path =
            vexal::testing::data_path("relative/uofc_2007-324_nw1-nw2_1Hz/nw2_3240.07o");
        return rinex_epochs(path, 5);
    }();
    return epochs;
}

double tow_of(gnsstime_t t, int* week) { return gnsstime_to_gpsweek(t, week); }

// A log of one message whose header carries time t.
std::string oem4_at(int id, const std::string& body, gnsstime_t t, int msg_type = 0) {
    // tow_of splits t into a GPS week and seconds of week, which the frame writer takes as
    // separate header values. OEM3 frames get no such header time, so the OEM3 range bodies in
    // these tests carry week and seconds themselves.
    int week = 0;
    const double tow = tow_of(t, &week);
    return oem4_frame(id, body, week, tow, msg_type);
}

// Compares the orbit and clock fields of two Keplerian ephemerides.
void expect_same_orbit_and_clock(const kepleph_t& got, const kepleph_t& want, double rel = 0.0) {
    // With rel left at 0 this is plain equality, and a NaN fails. A nonzero rel is relative to the
    // wanted value, so a wanted 0 still has to be met exactly.
    auto near = [rel](double a, double b) { return std::fabs(a - b) <= rel * std::fabs(b); };
    EXPECT_EQ(got.sat, want.sat);
    EXPECT_EQ(got.iode, want.iode);
    EXPECT_EQ(got.iodc, want.iodc);
    EXPECT_TRUE(near(got.a, want.a)) << got.a << " " << want.a;
    EXPECT_TRUE(near(got.ecc, want.ecc));
    EXPECT_TRUE(near(got.i0, want.i0));
    EXPECT_TRUE(near(got.omega0, want.omega0));
    EXPECT_TRUE(near(got.omega, want.omega));
    EXPECT_TRUE(near(got.m0, want.m0));
    EXPECT_TRUE(near(got.delta_n, want.delta_n));
    EXPECT_TRUE(near(got.omega_dot, want.omega_dot));
    EXPECT_TRUE(near(got.idot, want.idot));
    EXPECT_TRUE(near(got.crc, want.crc));
    EXPECT_TRUE(near(got.crs, want.crs));
    EXPECT_TRUE(near(got.cuc, want.cuc));
    EXPECT_TRUE(near(got.cus, want.cus));
    EXPECT_TRUE(near(got.cic, want.cic));
    EXPECT_TRUE(near(got.cis, want.cis));
    EXPECT_TRUE(near(got.af0, want.af0));
    EXPECT_TRUE(near(got.af1, want.af1));
    EXPECT_TRUE(near(got.af2, want.af2));
    // Only the first group delay is compared here. Tests of systems with a second one check tgd[1]
    // themselves, as they do week, ura, health and ttr.
    EXPECT_TRUE(near(got.tgd[0], want.tgd[0]));
    EXPECT_EQ(gnsstime_diff(got.toe, want.toe), 0.0);
    EXPECT_EQ(gnsstime_diff(got.toc, want.toc), 0.0);
}

// ---- log writers of navigation records ----

std::string galephemeris_body(const kepleph_t& e, bool fnav, bool inav) {
    int week = 0;
    // The body holds toe and toc as seconds of week and no week number, so week is a scratch
    // output here. The only week in the finished log is that of the header time the caller passes.
    const double toe = tow_of(e.toe, &week);
    const double toc = tow_of(e.toc, &week);
    Le b;
    b.u4(prn_of(e.sat)).u4(fnav).u4(inav);
    // The one health word is split into three 2-bit fields and three single bits. For 455 (binary
    // 111000111) the pairs from bits 1, 4 and 7 are 3, 0, 3 and the single bits 0, 3 and 6 are 1,
    // 0, 1. The decoder has to put them back in the same places for the health comparison to hold.
    b.u1((e.health >> 1) & 3).u1((e.health >> 4) & 3).u1((e.health >> 7) & 3);
    b.u1(e.health & 1).u1((e.health >> 3) & 1).u1((e.health >> 6) & 1);
    // The log carries the square root of the semi-major axis, while the comparison of a has no
    // tolerance. Squaring gives a back exactly when a was itself the square of a double, as it is
    // for a RINEX record, which stores the root.
    b.u1(e.ura).u1(0).u4(e.iode).u4(static_cast<uint32_t>(toe)).r8(std::sqrt(e.a));
    b.r8(e.delta_n).r8(e.m0).r8(e.ecc).r8(e.omega).r8(e.cuc).r8(e.cus).r8(e.crc).r8(e.crs);
    b.r8(e.cic).r8(e.cis).r8(e.i0).r8(e.idot).r8(e.omega0).r8(e.omega_dot);
    // F/NAV clock, then I/NAV clock (the F/NAV one deliberately 1 us off).
    b.u4(static_cast<uint32_t>(toc)).r8(e.af0 + 1e-6).r8(e.af1).r8(e.af2);
    b.u4(static_cast<uint32_t>(toc)).r8(e.af0).r8(e.af1).r8(e.af2);
    b.r8(e.tgd[0]).r8(e.tgd[1]);
    return b.bytes;
}

std::string bdsephemeris_body(const kepleph_t& e, int prn_offset) {
    int w = 0;
    // The log's toc is in BeiDou time, so the GPS-based toc is converted before its seconds of
    // week are taken. toe_sow and week are written as the record holds them.
    const double toc = gnsstime_to_bdsweek(gnsstime_gps_to_bds(e.toc), &w);
    Le b;
    // prn_offset shifts the satellite number for receivers that count BeiDou differently: C06 goes
    // out as 6 with offset 0 and as 166 with offset 160. The accuracy is written as a value from
    // index_to_ura, so the decoder must map it back to the same index.
    b.u4(prn_of(e.sat) + prn_offset).u4(e.week).r8(index_to_ura(e.ura)).u4(e.health);
    b.r8(e.tgd[0]).r8(e.tgd[1]).u4(e.iodc).u4(static_cast<uint32_t>(toc));
    b.r8(e.af0).r8(e.af1).r8(e.af2).u4(e.iode).u4(static_cast<uint32_t>(e.toe_sow));
    b.r8(std::sqrt(e.a)).r8(e.ecc).r8(e.omega).r8(e.delta_n).r8(e.m0).r8(e.omega0);
    b.r8(e.omega_dot).r8(e.i0).r8(e.idot).r8(e.cuc).r8(e.cus).r8(e.crc).r8(e.crs).r8(e.cic);
    b.r8(e.cis);
    return b.bytes;
}

std::string gloephemeris_body(const gloeph_t& g) {
    int slot = 0;
    sat_to_system(g.sat, &slot);
    int week = 0;
    const double tow = tow_of(g.toe, &week);
    int w = 0;
    // Only the time of day of tof is kept, because the log gives the frame time as seconds of a
    // GLONASS day. The week output is dropped.
    const double tof_day = std::fmod(tow_of(g.tof, &w), 86400.0);
    const uint32_t offset = 10782;  // GLONASS time of day ahead of GPS by 3 h less 18 s
    // The sum can pass midnight: a GPS time of day of 80000 s gives 90782, which wraps to 4382.
    // The decoder has to undo both the offset and the wrap to return tof unchanged.
    const uint32_t tk = static_cast<uint32_t>(std::fmod(tof_day + offset, 86400.0));
    Le b;
    // Slot 1 is written as 38 and frequency channel -7 as 0, so both fields stay unsigned. The
    // reference time is toe as week and milliseconds; a full week is 604,800,000 ms, which fits in
    // 32 bits.
    b.u2(slot + 37).u2(g.frq + 7).u1(0).u1(0).u2(week).u4(static_cast<uint32_t>(tow * 1000.0));
    b.u4(offset).u2(0).u2(0).u4(g.iode).u4(g.health);
    for (int i = 0; i < 3; i++) b.r8(g.pos[i]);
    for (int i = 0; i < 3; i++) b.r8(g.vel[i]);
    for (int i = 0; i < 3; i++) b.r8(g.acc[i]);
    b.r8(g.taun).r8(g.dtaun).r8(g.gamn).u4(tk).u4(0).u4(0).u4(g.age).u4(0);
    return b.bytes;
}

std::string gpsephem_body(const kepleph_t& e) {
    int week = 0;
    const double toe = tow_of(e.toe, &week);
    int w = 0;
    const double toc = tow_of(e.toc, &w);
    // w is scratch for toc and ttr. The week written to the log, twice, is that of toe.
    const double ttr = tow_of(e.ttr, &w);
    Le b;
    // IODE is written twice, at body bytes 16 and 20, and the decoder compares the copies. A test
    // below changes byte 20 to make them disagree, so a change to the fields before it moves that
    // offset.
    b.u2(prn_of(e.sat)).u2(0).r8(ttr).u4(e.health).u4(e.iode).u4(e.iode).u4(week).u4(week);
    // Here the semi-major axis itself is written, not its root as in the Galileo and BeiDou
    // bodies.
    b.r8(toe).r8(e.a).r8(e.delta_n).r8(e.m0).r8(e.ecc).r8(e.omega).r8(e.cuc).r8(e.cus);
    b.r8(e.crc).r8(e.crs).r8(e.cic).r8(e.cis).r8(e.i0).r8(e.idot).r8(e.omega0).r8(e.omega_dot);
    b.u4(e.iodc).r8(toc).r8(e.tgd[0]).r8(e.af0).r8(e.af1).r8(e.af2).u4(0).r8(1.4e-4);
    b.r8(index_to_ura(e.ura));
    return b.bytes;
}

}  // namespace

// Writes the same five epochs in six log layouts and decodes each stream through both entry
// points. Logs with full-width values must return them exactly; the compressed ones may differ by
// half of their step, which is 1/128 m for range and 1/256 cycle for phase.
TEST(NovatelRanges, RinexEpochsWrittenAsRangeLogsDecodeToTheirValuesWithinEachResolution) {
    VEXAL_DATA_FILE(path, "relative/uofc_2007-324_nw1-nw2_1Hz/nw2_3240.07o");
    const ClockAt clock(2007, 11, 20);
    const std::vector<Epoch>& epochs = nw2_epochs();
    ASSERT_EQ(epochs.size(), 5u);

    using Writer = std::function<std::string(const Epoch&, double lock)>;
    struct Case {
        const char* name;
        int format;
        Writer write;
        double p_tol;    // m
        double l_tol;    // cycles (modulo 2^23 where the log carries a rolling count)
        // Also marks the compressed logs for the signal strength check, since those clamp the
        // value.
        bool rolls;
        int snr_tol;     // 0.25 dB-Hz
        // Depends on the decoder and not on the log: the OEM4 and Tersus rows write identical
        // RANGEB bytes, yet one must report L2W and the other L2D.
        uint8_t l2_code;
    } cases[] = {
        {"OEM4 RANGEB", RAWFMT_OEM4,
         [](const Epoch& e, double lock) { return oem4_at(43, oem4_range_body(e, lock), e.time); },
         0.0, 0.0, false, 0, CODE_L2W},
        {"OEM4 RANGECMPB", RAWFMT_OEM4,
         [](const Epoch& e, double lock) { return oem4_at(140, oem4_rangecmp_body(e, lock), e.time); },
         1.0 / 256, 1.0 / 512, true, 2, CODE_L2W},
        {"Tersus RANGEB", RAWFMT_TERSUS,
         [](const Epoch& e, double lock) { return oem4_at(43, oem4_range_body(e, lock), e.time); },
         0.0, 0.0, false, 0, CODE_L2D},
        {"Tersus RANGECMPB", RAWFMT_TERSUS,
         [](const Epoch& e, double lock) { return oem4_at(140, oem4_rangecmp_body(e, lock), e.time); },
         1.0 / 256, 1.0 / 512, true, 2, CODE_L2D},
        {"OEM3 RGEB", RAWFMT_OEM3,
         [](const Epoch& e, double lock) { return oem3_frame(32, oem3_rgeb_body(e, lock)); },
         0.0, 0.0, false, 0, CODE_L2P},
        {"OEM3 RGED", RAWFMT_OEM3,
         [](const Epoch& e, double lock) { return oem3_frame(65, oem3_rged_body(e, lock)); },
         1.0 / 256, 1.0 / 512, true, 2, CODE_L2P},
    };
    for (const Case& c : cases) {
        // The noise ends in the first two sync bytes, so the decoder sees AA 44 AA 44. It has to
        // drop the false start and still take the second AA as a beginning, or the first log is
        // lost.
        std::string stream = "noise before the first log \xAA\x44";
        // The lock time grows by 1 s per log, in step with the 1 Hz data. A constant lock would
        // make the later epochs read as slips and fail the lli check.
        for (size_t k = 0; k < epochs.size(); k++) stream += c.write(epochs[k], 100.0 + k);
        for (Entry entry : {Entry::bytes, Entry::file}) {
            SCOPED_TRACE(std::string(c.name) + (entry == Entry::bytes ? " bytes" : " file"));
            Raw raw(c.format);
            const Decoded d = decode_with(raw.get(), c.format, stream, entry);
            ASSERT_EQ(d.epochs.size(), epochs.size());
            EXPECT_EQ(d.count(RAW_ERROR), 0);
            for (size_t k = 0; k < epochs.size(); k++) {
                const std::vector<satobs_t>& got = d.epochs[k];
                ASSERT_EQ(got.size(), epochs[k].obs.size());
                EXPECT_EQ(gnsstime_diff(d.epoch_times[k], epochs[k].time), 0.0);
                for (size_t i = 0; i < got.size(); i++) {
                    const satobs_t& want = epochs[k].obs[i];
                    ASSERT_EQ(got[i].sat, want.sat);
                    for (int s = 0; s < 2; s++) {
                        // A zero pseudorange marks a frequency the RINEX record does not have, so
                        // there is nothing to compare in that slot.
                        if (want.P[s] == 0.0) continue;
                        EXPECT_NEAR(got[i].P[s], want.P[s], c.p_tol);
                        double dl = got[i].L[s] - want.L[s];
                        // The decoder picks the roll count from the pseudorange, so its phase may
                        // differ from the RINEX phase by whole rolls. They are taken out first: a
                        // difference of -16777216.001 is -2 rolls and leaves -0.001.
                        if (c.rolls) dl -= ROLL * std::round(dl / ROLL);
                        // Doubles near 1.1e8 lie about 1.5e-8 apart, so the extra 1e-9 still
                        // demands equality at that size for logs that carry the full phase.
                        EXPECT_NEAR(dl, 0.0, c.l_tol + 1e-9);
                        // Compressed logs carry 20..51 dB-Hz.
                        const int snr = c.rolls ? std::clamp<int>(want.snr[s], 80, 204) : want.snr[s];
                        // Values are in quarter dB-Hz, so 80 to 204 is 20 to 51 dB-Hz. A RINEX
                        // value of 210 is compared with 204, and 170 (42.5 dB-Hz) may come back as
                        // 168 or 172, because the compressed field holds whole dB-Hz.
                        EXPECT_NEAR(got[i].snr[s], snr, c.snr_tol);
                        EXPECT_EQ(got[i].lli[s], 0) << "steady lock reads as a slip";
                        EXPECT_EQ(got[i].code[s], s ? c.l2_code : CODE_L1C);
                    }
                }
            }
        }
    }
}

// Feeds pairs of logs for one satellite and checks the slip flag of the second. The decoder
// remembers the lock time of each signal, so both logs of a pair go through one Raw and each pair
// gets a new one.
TEST(NovatelRanges, LockTimeThatFailsToGrowWithTheElapsedTimeFlagsASlip) {
    const ClockAt clock(2007, 11, 20);
    const gnsstime_t t0 = gnsstime_from_gpsweek(1453, 240000.0);
    // Builds a RANGEB body with a count of 1 and a single 44-byte record. Only the satellite,
    // signal, lock time and parity bit vary, so a flag in the result comes from these.
    auto one_record = [](int sys_field, int sigtype, int prn, double lock, bool parity) {
        Le b;
        b.u4(1).u2(prn).u2(0).r8(2.1e7).r4(0).r8(-1.1e8).r4(0).r4(0).r4(45.0f);
        b.r4(static_cast<float>(lock)).u4(novatel_status(sys_field, sigtype, parity));
        return b.bytes;
    };
    // What decides is how far the lock growth falls short of the elapsed time. Rows two and three
    // bracket the limit: 0.06 s short is a slip, 0.04 s short is not. In the last row the lock
    // grew 4 s over 5 s, so it must have restarted in between although it is larger than before.
    struct Case {
        double dt, lock0, lock1;
        uint8_t lli;
    } cases[] = {
        {1.0, 10.0, 11.0, 0},          // lock grew with the time
        {1.06, 10.0, 11.0, LLI_SLIP},  // 1.06 s passed, lock grew 1.0 s
        {1.0, 10.0, 10.96, 0},         // within the 0.05 s allowance
        {1.0, 10.0, 2.0, LLI_SLIP},    // lock restarted
        {5.0, 10.0, 14.0, LLI_SLIP},   // an epoch lost with its lock
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dt);
        Raw raw(RAWFMT_OEM4);
        const std::string s = oem4_at(43, one_record(0, 0, 5, c.lock0, true), t0) +
                              oem4_at(43, one_record(0, 0, 5, c.lock1, true), gnsstime_add(t0, c.dt));
        const Decoded d = decode_with(raw.get(), RAWFMT_OEM4, s, Entry::bytes);
        ASSERT_EQ(d.epochs.size(), 2u);
        // The first log has no earlier lock time to compare with, so it must not be flagged.
        EXPECT_EQ(d.epochs[0][0].lli[0], 0);
        EXPECT_EQ(d.epochs[1][0].lli[0], c.lli);
    }

    // OEM3: a parity-known bit that flips flags a slip though the lock grew;
    // parity unknown also marks the half cycle.
    Raw oem3(RAWFMT_OEM3);
    std::string s;
    for (int k = 0; k < 3; k++) {
        Le b;
        // Parity is known, unknown, known. The bit flips twice, so the second and third epochs
        // both slip, but only the second has an unresolved half cycle.
        const bool parity = k != 1;
        // Week and seconds stand in the body, followed by the record count and a status word: 20
        // bytes before the 44-byte record.
        b.u4(1453).r8(240000.0 + k).u4(1).u4(0).u4(5).r8(2.1e7).r4(0).r8(1.1e8).r4(0).r4(0);
        // Lock grows by exactly 1 s per epoch, so it cannot cause a flag itself. Bit 10 of the
        // tracking status is the parity-known bit.
        b.r4(45.0f).r4(static_cast<float>(10 + k)).u4(parity ? 1u << 10 : 0u);
        s += oem3_frame(32, b.bytes);
    }
    const Decoded d = decode_with(oem3.get(), RAWFMT_OEM3, s, Entry::bytes);
    ASSERT_EQ(d.epochs.size(), 3u);
    EXPECT_EQ(d.epochs[0][0].lli[0], 0);
    EXPECT_EQ(d.epochs[1][0].lli[0], LLI_SLIP | LLI_HALF_CYCLE);
    EXPECT_EQ(d.epochs[2][0].lli[0], LLI_SLIP);
}

// Decodes one record per row and checks the satellite, slot and code derived from its tracking
// status. Without options the usual signals take slots 0 to 2 and the alternatives in the table go
// to 3 and above. An option that moves an alternative into a usual slot also leaves out the signal
// that normally sits there, so two signals never compete for one slot.
TEST(NovatelRanges, TrackingStatusGivesTheSignalAndTheOptionsChooseItsSlot) {
    const ClockAt clock(2021, 3, 14);
    const gnsstime_t t = gnsstime_from_gpsweek(2149, 30000.0);
    struct Case {
        int format;
        const char* opt;
        // The numbering of prn depends on the system: GLONASS slot 1 is 38, QZSS J01 is 193, and
        // Tersus C01 is 161.
        int sys_field, sigtype, prn;
        bool parity;
        const char* sat;   // "" when the record is left out
        int slot;
        uint8_t code;
    } cases[] = {
        {RAWFMT_OEM4, "", 0, 0, 5, true, "G05", 0, CODE_L1C},
        {RAWFMT_OEM4, "", 0, 5, 5, true, "G05", 3, CODE_L1P},
        {RAWFMT_OEM4, "-GL1P", 0, 5, 5, true, "G05", 0, CODE_L1P},
        {RAWFMT_OEM4, "-GL1P", 0, 0, 5, true, "", 0, 0},
        {RAWFMT_OEM4, "", 0, 9, 5, true, "G05", 1, CODE_L2W},
        {RAWFMT_OEM4, "", 0, 17, 5, true, "G05", 4, CODE_L2X},
        {RAWFMT_OEM4, "-GL2X", 0, 17, 5, true, "G05", 1, CODE_L2X},
        {RAWFMT_OEM4, "-GL2X", 0, 9, 5, true, "", 0, 0},
        {RAWFMT_OEM4, "", 0, 14, 5, true, "G05", 2, CODE_L5Q},
        {RAWFMT_OEM4, "", 5, 0, 193, true, "J01", 0, CODE_L1C},
        {RAWFMT_OEM4, "", 1, 0, 38, true, "R01", 0, CODE_L1C},
        {RAWFMT_OEM4, "", 1, 0, 38, false, "", 0, 0},  // GLONASS without parity
        {RAWFMT_OEM4, "", 1, 1, 38, true, "R01", 3, CODE_L2C},
        {RAWFMT_OEM4, "-RL2C", 1, 1, 38, true, "R01", 1, CODE_L2C},
        {RAWFMT_OEM4, "-RL2C", 1, 5, 38, true, "", 0, 0},
        {RAWFMT_OEM4, "", 2, 0, 120, true, "120", 0, CODE_L1C},
        {RAWFMT_OEM4, "", 3, 1, 11, true, "E11", 3, CODE_L1B},
        {RAWFMT_OEM4, "", 3, 20, 11, true, "E11", 5, CODE_L8Q},
        {RAWFMT_OEM4, "-EL1B", 3, 1, 11, true, "E11", 0, CODE_L1B},
        {RAWFMT_OEM4, "-EL1B", 3, 2, 11, true, "", 0, 0},
        {RAWFMT_OEM4, "", 3, 17, 11, true, "E11", 1, CODE_L7Q},
        {RAWFMT_OEM4, "", 4, 0, 6, true, "C06", 0, CODE_L2I},
        {RAWFMT_OEM4, "", 4, 21, 6, true, "", 0, 0},      // B3I: Tersus only
        {RAWFMT_OEM4, "", 6, 0, 6, true, "", 0, 0},       // no such system
        {RAWFMT_OEM4, "", 0, 3, 5, true, "", 0, 0},       // no such GPS signal
        {RAWFMT_TERSUS, "", 0, 9, 5, true, "G05", 1, CODE_L2D},
        {RAWFMT_TERSUS, "", 4, 21, 161, true, "C01", 2, CODE_L6I},
        {RAWFMT_TERSUS, "", 4, 0, 6, true, "", 0, 0},     // Tersus BeiDou numbers start at 161
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.opt) + " sys " + std::to_string(c.sys_field) + " type " +
                     std::to_string(c.sigtype) + " format " + std::to_string(c.format));
        Raw raw(c.format, c.opt);
        Le b;
        // The phase is written with the opposite sign to the one expected back, as OEM4 range logs
        // count it the other way; -1.1e8 must decode to 1.1e8.
        b.u4(1).u2(c.prn).u2(0).r8(2.1e7).r4(0).r8(-1.1e8).r4(0).r4(-1000.0f).r4(45.0f).r4(20.0f);
        b.u4(novatel_status(c.sys_field, c.sigtype, c.parity));
        const Decoded d = decode_with(raw.get(), c.format, oem4_at(43, b.bytes, t), Entry::bytes);
        // The log still yields an epoch when its only record is left out; that epoch is then
        // empty.
        ASSERT_EQ(d.epochs.size(), 1u);
        if (!*c.sat) {
            EXPECT_TRUE(d.epochs[0].empty());
            continue;
        }
        ASSERT_EQ(d.epochs[0].size(), 1u);
        const satobs_t& o = d.epochs[0][0];
        char id[8];
        EXPECT_STREQ(sat_to_id(o.sat, id), c.sat);
        EXPECT_EQ(o.code[c.slot], c.code);
        EXPECT_EQ(o.P[c.slot], 2.1e7);
        EXPECT_EQ(o.L[c.slot], 1.1e8);
        EXPECT_EQ(o.D[c.slot], -1000.0f);
        // 45.0 dB-Hz in quarter units.
        EXPECT_EQ(o.snr[c.slot], 180);
    }
}

// At the L1 wavelength of about 0.1903 m, 1000 m is some 5255 cycles. That is 2,994,745 cycles
// below the count, or -0.357 of a roll, which rounds to 0. Rounding down would give -1 and a phase
// of -5,388,608.
TEST(NovatelRanges, CompressedPhaseTakesTheRollNearestThePseudorange) {
    // A phase count of 3,000,000 cycles with a pseudorange of 1 km: the
    // nearest candidate is the count itself (no roll), also where the
    // pseudorange and count put the rolls below zero.
    const ClockAt clock(2021, 3, 14);
    Raw raw(RAWFMT_OEM4);
    Epoch e;
    e.time = gnsstime_from_gpsweek(2149, 30000.0);
    satobs_t o{};
    o.sat = static_cast<uint8_t>(sat_from_system(SYS_GPS, 7));
    o.P[0] = 1000.0;
    o.L[0] = 3000000.0;
    o.snr[0] = 180;
    e.obs.push_back(o);
    const Decoded d =
        decode_with(raw.get(), RAWFMT_OEM4, oem4_at(140, oem4_rangecmp_body(e, 5.0), e.time), Entry::bytes);
    ASSERT_EQ(d.epochs.size(), 1u);
    EXPECT_NEAR(d.epochs[0][0].L[0], 3000000.0, 1.0 / 256);
}

// Sends more satellites than a set can hold, then a log without records, to check both the limit
// and the reset between epochs.
TEST(NovatelRanges, EpochSetsHoldAtMost64SatellitesAndStartAgainWithANewEpoch) {
    const ClockAt clock(2021, 3, 14);
    const gnsstime_t t = gnsstime_from_gpsweek(2149, 30000.0);
    Le records;
    int n = 0;
    for (int sys : {0, 3}) {  // GPS 1-32, Galileo 1-36: 68 satellites
        for (int prn = 1; prn <= (sys == 0 ? 32 : 36); prn++, n++) {
            records.u2(prn).u2(0).r8(2.1e7).r4(0).r8(-1.1e8).r4(0).r4(0).r4(45.0f).r4(20.0f);
            // Each system needs a signal type that maps to a slot by default, or its satellites
            // would be left out and the limit never reached. For Galileo that is type 2, for GPS
            // type 0.
            records.u4(novatel_status(sys, sys == 3 ? 2 : 0));
        }
    }
    Le body;
    // 68 records of 44 bytes plus the count make 2996 bytes, under the 4064-byte body limit, so
    // the frame itself is accepted and the satellite limit is what gets tested.
    body.u4(n).raw(records.bytes);
    Raw raw(RAWFMT_OEM4);
    const Decoded d = decode_with(
        raw.get(), RAWFMT_OEM4,
        oem4_at(43, body.bytes, t) + oem4_at(43, oem4_range_body(Epoch{gnsstime_add(t, 1.0), {}}, 1), gnsstime_add(t, 1.0)),
        Entry::bytes);
    ASSERT_EQ(d.epochs.size(), 2u);
    EXPECT_EQ(d.epochs[0].size(), 64u);
    // The second log is 1 s later and holds no records, so anything found here would be left over
    // from the first epoch.
    EXPECT_EQ(d.epochs[1].size(), 0u);
}

// Puts each bad frame directly before a good one and expects one error followed by one observation
// epoch. This checks the refusal and also that the decoder does not swallow the start of the next
// log.
TEST(NovatelFraming, BrokenAndLyingFramesAreRejectedAndTheNextGoodFrameDecodes) {
    const ClockAt clock(2021, 3, 14);
    const gnsstime_t t = gnsstime_from_gpsweek(2149, 30000.0);
    Epoch e;
    e.time = t;
    satobs_t o{};
    o.sat = static_cast<uint8_t>(sat_from_system(SYS_GPS, 7));
    o.P[0] = 2.2e7;
    o.L[0] = 1.2e8;
    o.snr[0] = 170;
    e.obs.push_back(o);
    const std::string good4 = oem4_at(43, oem4_range_body(e, 3.0), t);
    const std::string good3 = oem3_frame(32, oem3_rgeb_body(e, 3.0));

    std::string bad_crc = good4;
    // The last byte belongs to the checksum, so the content stays intact and only the checksum
    // test can refuse the log.
    bad_crc.back() = static_cast<char>(bad_crc.back() ^ 0x01);
    // RANGEB claiming 97,612,894 records in a 72-byte body: 44 n wraps to 40
    // in 32 bits, which a 32-bit length test would pass.
    const std::string lying_range = oem4_at(43, Le().u4(97612894).zeros(68).bytes, t);
    // RANGECMPB claiming 2^29 records: 24 n wraps to 0.
    const std::string lying_rangecmp = oem4_at(140, Le().u4(536870912u).zeros(44).bytes, t);
    // OEM3 RGEB claiming 2^30 records in exactly 32 bytes: 44 n wraps to 0.
    const std::string lying_rgeb = oem3_frame(32, Le().u4(1453).r8(2.0).u4(1073741824u).u4(0).bytes);
    // One spare byte makes the body length differ from 20 + 44 n, so the length has to match the
    // count exactly and not just be large enough.
    std::string rgeb_one_more = oem3_frame(32, oem3_rgeb_body(e, 3.0) + std::string(1, '\0'));
    // OEM3 total length 8: below its own header.
    std::string short_oem3 = oem3_frame(32, "");
    // Byte 8 is the low byte of the total length, and an OEM3 header alone takes 12 bytes. Byte 3
    // is the checksum; zero is not correct for this frame, but the expected trace is the length
    // error, so the length has to be judged first.
    short_oem3[8] = 8;
    short_oem3[3] = 0;
    // An OEM4 body length of 4065 (one more than fits).
    std::string long_body = good4.substr(0, 10);
    // 4065 is 0x0FE1, stored low byte first as E1 0F. With the 28-byte header it gives the 4093 in
    // the expected trace. Only the first ten bytes are sent, so the good log begins right where
    // the decoder must give up.
    long_body[8] = static_cast<char>(4065 & 0xFF);
    long_body[9] = static_cast<char>(4065 >> 8);
    // The frame is well formed and only its header week is 0. No trace text is expected for it,
    // just the error result.
    const std::string week0 = oem4_frame(43, oem4_range_body(e, 3.0), 0, 30000.0);

    struct Case {
        const char* name;
        int format;
        std::string bad;
        const char* trace;
        std::string good;
    } cases[] = {
        {"crc", RAWFMT_OEM4, bad_crc, "oem4 crc error", good4},
        {"lying RANGEB", RAWFMT_OEM4, lying_range, "oem4 rangeb length error", good4},
        {"lying RANGECMPB", RAWFMT_TERSUS, lying_rangecmp, "tersus rangecmpb length error", good4},
        {"body 4065", RAWFMT_OEM4, long_body, "oem4 length error: len=4093", good4},
        {"week 0", RAWFMT_OEM4, week0, "", good4},
        {"tersus crc", RAWFMT_TERSUS, bad_crc, "tersus crc error", good4},
        {"lying RGEB", RAWFMT_OEM3, lying_rgeb, "oem3 regb length error", good3},
        {"RGEB one byte long", RAWFMT_OEM3, rgeb_one_more, "oem3 regb length error", good3},
        {"OEM3 length 8", RAWFMT_OEM3, short_oem3, "oem3 length error: len=8", good3},
    };
    for (const Case& c : cases) {
        for (Entry entry : {Entry::bytes, Entry::file}) {
            SCOPED_TRACE(std::string(c.name) + (entry == Entry::bytes ? " bytes" : " file"));
            Raw raw(c.format);
            // The capture has to exist before decoding starts, since the messages are counted from
            // it afterwards.
            TraceCapture trace(3);
            const Decoded d = decode_with(raw.get(), c.format, c.bad + c.good, entry);
            // The whole result list is compared, so a second error for the same bad frame or a
            // missed good log fails too.
            EXPECT_EQ(d.results, (std::vector<int>{RAW_ERROR, RAW_OBS}));
            ASSERT_EQ(d.epochs.size(), 1u);
            ASSERT_EQ(d.epochs[0].size(), 1u);
            // The pseudorange of the good log, which shows that the epoch was not built from the
            // bad frame.
            EXPECT_EQ(d.epochs[0][0].P[0], 2.2e7);
            if (*c.trace) {
                EXPECT_EQ(trace.count(c.trace), 1) << trace.text();
            }
        }
    }

    // The too long body is refused at its tenth byte.
    Raw raw(RAWFMT_OEM4);
    // Byte 8 alone reads as a length of 225, which would be acceptable. Only the high byte that
    // follows makes it 15 * 256 + 225 = 4065.
    for (int i = 0; i < 9; i++) EXPECT_EQ(input_oem4(raw.get(), static_cast<uint8_t>(long_body[i])), 0);
    EXPECT_EQ(input_oem4(raw.get(), static_cast<uint8_t>(long_body[9])), RAW_ERROR);
}

// The same log goes to both decoders. OEM4 must pass over it without any result, not even an
// error, while Tersus must decode it as a normal range log.
TEST(NovatelFraming, AnAnswerInAnotherMessageFormatGivesNothingButTersusDecodesIt) {
    const ClockAt clock(2021, 3, 14);
    const gnsstime_t t = gnsstime_from_gpsweek(2149, 30000.0);
    Epoch e;
    e.time = t;
    satobs_t o{};
    o.sat = static_cast<uint8_t>(sat_from_system(SYS_GPS, 7));
    o.P[0] = 2.2e7;
    o.L[0] = 1.2e8;
    o.snr[0] = 170;
    e.obs.push_back(o);
    const std::string answer = oem4_at(43, oem4_range_body(e, 3.0), t, 0x10);  // format bits 1
    Raw oem4(RAWFMT_OEM4), tersus(RAWFMT_TERSUS);
    EXPECT_TRUE(decode_with(oem4.get(), RAWFMT_OEM4, answer, Entry::bytes).results.empty());
    EXPECT_EQ(decode_with(tersus.get(), RAWFMT_TERSUS, answer, Entry::bytes).results,
              std::vector<int>{RAW_OBS});
}

// Takes the subframes of one satellite from a UBX capture, wraps them in the OEM4 and OEM3
// ephemeris logs and expects the ephemeris that the UBX decoder makes from the same capture.
TEST(NovatelNavigation, G27SubframesReframedAsRawEphemerisLogsEqualTheUbxPath) {
    VEXAL_DATA_FILE(path, "binary/ubx/gnssconv_rxm_sfrbx_gps.ubx");
    const ClockAt clock(2020, 1, 22);
    const int g27 = sat_from_system(SYS_GPS, 27);
    // The UBX path's ephemeris: the first complete set of subframes 1-3.
    Raw ubx(RAWFMT_UBX);
    const std::string bytes = vexal::testing::read_file(path);
    const LnavSet lnav = first_lnav_set(bytes, 27);
    ASSERT_TRUE(lnav.found);
    // Index 0 stays empty so that the index is the subframe number.
    std::string set[4];
    for (int k = 1; k <= 3; k++) set[k] = lnav_data_bytes(lnav.words[k]);
    decode_with(ubx.get(), RAWFMT_UBX, bytes, Entry::bytes);
    // The ephemeris table is indexed by satellite number less one. want refers into ubx, which
    // therefore has to outlive the comparisons below.
    const kepleph_t& want = ubx->nav_data.eph[g27 - 1];
    ASSERT_EQ(want.sat, g27);

    const gnsstime_t t = want.ttr;
    // The two words after the satellite number are zero, so week and times must come from the
    // header and the subframes. The header time is the ttr of the UBX result, which makes the ttr
    // comparison below meaningful.
    const std::string rawephem = oem4_at(41, Le().u4(27).u4(0).u4(0).raw(set[1] + set[2] + set[3]).bytes, t);
    // This log has no time outside the subframes, and their week number has only 10 bits, so the
    // clock set above is needed to find the right 1024-week cycle. The two trailing zero bytes
    // bring the body from 94 to 96 bytes, a multiple of four.
    const std::string repb = oem3_frame(14, Le().u4(27).raw(set[1] + set[2] + set[3]).u2(0).bytes);
    struct Case {
        const char* name;
        int format;
        std::string log;
    } cases[] = {{"OEM4 RAWEPHEM", RAWFMT_OEM4, rawephem}, {"OEM3 REPB", RAWFMT_OEM3, repb}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Raw raw(c.format);
        // Twice: the second is the same issue of data and gives nothing.
        const Decoded d = decode_with(raw.get(), c.format, c.log + c.log, Entry::file);
        EXPECT_EQ(d.results, std::vector<int>{RAW_EPH});
        EXPECT_EQ(raw->eph_sat, g27);
        const kepleph_t& got = raw->nav_data.eph[g27 - 1];
        expect_same_orbit_and_clock(got, want);
        EXPECT_EQ(got.week, want.week);
        EXPECT_EQ(got.ura, want.ura);
        EXPECT_EQ(got.health, want.health);
        EXPECT_EQ(got.fit, want.fit);
        EXPECT_EQ(gnsstime_diff(got.ttr, want.ttr), 0.0);
    }
}

// Writes real RINEX navigation records as receiver logs and compares the decoded result field by
// field. Most logs are sent twice and must give one ephemeris, because a repeated issue of data is
// suppressed. The two blocks keep separate clocks, as their files are sixteen years apart.
TEST(NovatelNavigation, EphemerisLogsBuiltFromRinexRecordsDecodeEqualToThem) {
    VEXAL_DATA_FILE(mixed, "rinex/nav_v3/gnsslibpy_BRDM00DLR_S_20230730000_01D_MN.rnx");
    VEXAL_DATA_FILE(gps, "relative/uofc_2007-324_nw1-nw2_1Hz/nw1_3240.07n");
    {
        const ClockAt clock(2023, 3, 14);
        NavFile nav(mixed);
        const kepleph_t* gal = nav.first(SYS_GAL);
        const kepleph_t* bds = nav.first(SYS_CMP);
        ASSERT_TRUE(gal && bds);
        ASSERT_GT(nav.nav->ng, 0);
        // GLONASS records live in their own array. glo, like gal and bds, is used while nav is
        // still in scope.
        const gloeph_t& glo = nav.nav->geph[0];

        // Galileo: the I/NAV clock unless only F/NAV was received or asked for.
        struct GalCase {
            // The option outranks the received flags. The last row has only F/NAV marked as
            // received but still takes the I/NAV clock, because -GALINAV asks for it. In the rows,
            // code 513 goes with the I/NAV clock and 258 with the F/NAV one.
            const char* opt;
            bool fnav, inav;
            int code;
        } gal_cases[] = {{"", true, true, 513}, {"", false, true, 513}, {"", true, false, 258},
                         {"-GALFNAV", true, true, 258}, {"-GALINAV", true, false, 513}};
        for (const GalCase& c : gal_cases) {
            SCOPED_TRACE(std::string("GALEPHEMERIS ") + c.opt + (c.fnav ? " F" : "") + (c.inav ? " I" : ""));
            Raw raw(RAWFMT_OEM4, c.opt);
            const std::string log = oem4_at(1122, galephemeris_body(*gal, c.fnav, c.inav), gal->ttr);
            EXPECT_EQ(decode_with(raw.get(), RAWFMT_OEM4, log + log, Entry::bytes).results,
                      std::vector<int>{RAW_EPH});
            // A copy, because af0 is changed below before the shared comparison.
            kepleph_t got = raw->nav_data.eph[gal->sat - 1];
            EXPECT_EQ(got.code, c.code);
            if (c.code == 258) {
                // The writer put the F/NAV clock 1 us off, so this value shows which of the two
                // clocks was used. It is then set back so that the common comparison can run
                // without a tolerance.
                EXPECT_DOUBLE_EQ(got.af0, gal->af0 + 1e-6);
                got.af0 = gal->af0;
            }
            kepleph_t want = *gal;
            want.iodc = want.iode;  // IODnav is both; the RINEX record keeps no IODC
            expect_same_orbit_and_clock(got, want);
            EXPECT_EQ(got.tgd[1], gal->tgd[1]);
            EXPECT_EQ(got.ura, gal->ura);
            EXPECT_EQ(got.health, gal->health);
            // The header stores the time in whole milliseconds, so ttr can lose a fraction of one.
            EXPECT_NEAR(gnsstime_diff(got.ttr, gal->ttr), 0.0, 1e-3);
        }

        struct BdsCase {
            const char* name;
            int format, id, prn_offset;
        } bds_cases[] = {{"OEM4 BDSEPHEMERIS", RAWFMT_OEM4, 1696, 0},
                         {"Tersus BDSEPHEMERISB", RAWFMT_TERSUS, 1696, 160}};
        for (const BdsCase& c : bds_cases) {
            SCOPED_TRACE(c.name);
            Raw raw(c.format);
            const std::string log = oem4_at(c.id, bdsephemeris_body(*bds, c.prn_offset), bds->ttr);
            // With -EPHALL a repeated log is reported again, so the same stream gives two results
            // here and one without the option.
            Raw all(c.format, "-EPHALL");
            EXPECT_EQ(decode_with(raw.get(), c.format, log + log, Entry::file).results,
                      std::vector<int>{RAW_EPH});
            EXPECT_EQ(decode_with(all.get(), c.format, log + log, Entry::file).results,
                      (std::vector<int>{RAW_EPH, RAW_EPH}));
            const kepleph_t& got = raw->nav_data.eph[bds->sat - 1];
            expect_same_orbit_and_clock(got, *bds);
            EXPECT_EQ(got.tgd[1], bds->tgd[1]);
            EXPECT_EQ(got.week, bds->week);
            EXPECT_EQ(got.ura, bds->ura);
            EXPECT_EQ(got.health, bds->health);
        }

        for (int format : {RAWFMT_OEM4, RAWFMT_TERSUS}) {
            SCOPED_TRACE(format == RAWFMT_OEM4 ? "OEM4 GLOEPHEMERIS" : "Tersus GLOEPHEMERISB");
            Raw raw(format);
            const std::string log = oem4_at(723, gloephemeris_body(glo), glo.tof);
            EXPECT_EQ(decode_with(raw.get(), format, log + log, Entry::bytes).results,
                      std::vector<int>{RAW_EPH});
            int slot = 0;
            sat_to_system(glo.sat, &slot);
            // The GLONASS table is indexed by slot, not by satellite number as the Keplerian table
            // is.
            const gloeph_t& got = raw->nav_data.geph[slot - 1];
            EXPECT_EQ(got.sat, glo.sat);
            EXPECT_EQ(got.frq, glo.frq);
            EXPECT_EQ(got.iode, glo.iode);
            EXPECT_EQ(got.health, glo.health);
            EXPECT_EQ(got.age, glo.age);
            EXPECT_EQ(gnsstime_diff(got.toe, glo.toe), 0.0);
            // tof is not in the log as such; it has to be rebuilt from the GLONASS time of day,
            // the offset and the reference time.
            EXPECT_EQ(gnsstime_diff(got.tof, glo.tof), 0.0);
            for (int i = 0; i < 3; i++) {
                EXPECT_EQ(got.pos[i], glo.pos[i]);
                EXPECT_EQ(got.vel[i], glo.vel[i]);
                EXPECT_EQ(got.acc[i], glo.acc[i]);
            }
            EXPECT_EQ(got.taun, glo.taun);
            EXPECT_EQ(got.gamn, glo.gamn);
        }
    }
    {
        const ClockAt clock(2007, 11, 20);
        NavFile nav(gps);
        const kepleph_t* e = nav.first(SYS_GPS);
        ASSERT_TRUE(e);
        Raw raw(RAWFMT_TERSUS);
        const std::string log = oem4_at(7, gpsephem_body(*e), e->ttr);
        EXPECT_EQ(decode_with(raw.get(), RAWFMT_TERSUS, log + log, Entry::file).results,
                  std::vector<int>{RAW_EPH});
        const kepleph_t& got = raw->nav_data.eph[e->sat - 1];
        expect_same_orbit_and_clock(got, *e);
        EXPECT_EQ(got.week, e->week);
        EXPECT_EQ(got.ura, e->ura);
        EXPECT_EQ(got.health, e->health);
        EXPECT_EQ(gnsstime_diff(got.ttr, e->ttr), 0.0);

        // Issues of data that disagree between the two copies are refused.
        std::string body = gpsephem_body(*e);
        // Byte 20 is the low byte of the second IODE, after 2 + 2 + 8 + 4 + 4 bytes. The frame is
        // built from the changed body, so its checksum matches and the disagreement itself is what
        // gets refused.
        body[20] = static_cast<char>(body[20] + 1);  // IODE2
        Raw bad(RAWFMT_TERSUS);
        TraceCapture trace(2);
        EXPECT_EQ(decode_with(bad.get(), RAWFMT_TERSUS, oem4_at(7, body, e->ttr), Entry::bytes).results,
                  std::vector<int>{RAW_ERROR});
        EXPECT_EQ(trace.count("tersus gpsephemb iode error"), 1);
    }
}

// Sends each parameter log to a new decoder and checks where its values land, then does the same
// for SBAS frames with different satellite numbers and bit counts.
TEST(NovatelNavigation, ParameterAndSbasLogsFillTheirRecords) {
    const ClockAt clock(2021, 3, 14);
    const gnsstime_t t = gnsstime_from_gpsweek(2149, 30000.0);
    Le ionutc;
    // Each coefficient has its own value, i + 1 times 1e-8, so a shifted or swapped index shows
    // up. These are the first 64 of 108 bytes: the OEM3 ionosphere log reuses just them, and the
    // short log is cut at 100 to fall below the full length.
    for (int i = 0; i < 8; i++) ionutc.r8(1e-8 * (i + 1));
    // The log has week and time before the two polynomial terms, while the record holds the terms
    // first, then time and week. The checks on utc_gps[0] to [3] cover this reordering.
    ionutc.u4(2149).u4(405504).r8(-9.3e-10).r8(-2.6e-15).u4(0).u4(0).i4(18).u4(0).u4(0);
    Le galclock;
    galclock.r8(1.2e-9).r8(3.4e-15).u4(0).u4(86400).u4(2149).zeros(36);
    Le galiono;
    galiono.r8(138.75).r8(0.1289).r8(0.0185).u1(0).zeros(4);
    struct Case {
        const char* name;
        int format;
        std::string log;
        int result;
        std::function<void(const rawctrl_t&)> check;
    } cases[] = {
        {"IONUTC", RAWFMT_OEM4, oem4_at(8, ionutc.bytes, t), RAW_IONUTC,
         [](const rawctrl_t& r) {
             EXPECT_EQ(r.nav_data.ion_gps[7], 8e-8);
             EXPECT_EQ(r.nav_data.utc_gps[0], -9.3e-10);
             EXPECT_EQ(r.nav_data.utc_gps[1], -2.6e-15);
             EXPECT_EQ(r.nav_data.utc_gps[2], 405504.0);
             EXPECT_EQ(r.nav_data.utc_gps[3], 2149.0);
             EXPECT_EQ(r.nav_data.leaps, 18);
         }},
        {"QZSSIONUTC", RAWFMT_OEM4, oem4_at(1347, ionutc.bytes, t), RAW_IONUTC,
         [](const rawctrl_t& r) {
             EXPECT_EQ(r.nav_data.ion_qzs[0], 1e-8);
             EXPECT_EQ(r.nav_data.utc_qzs[2], 405504.0);
             // The QZSS log has the same body as the GPS one, so this makes sure that its values
             // do not spill into the GPS record.
             EXPECT_EQ(r.nav_data.ion_gps[0], 0.0);
         }},
        {"Tersus IONUTCB", RAWFMT_TERSUS, oem4_at(8, ionutc.bytes, t), RAW_IONUTC,
         [](const rawctrl_t& r) { EXPECT_EQ(r.nav_data.utc_gps[3], 2149.0); }},
        {"GALCLOCK", RAWFMT_OEM4, oem4_at(1121, galclock.bytes, t), RAW_IONUTC,
         [](const rawctrl_t& r) {
             EXPECT_EQ(r.nav_data.utc_gal[0], 1.2e-9);
             EXPECT_EQ(r.nav_data.utc_gal[1], 3.4e-15);
             EXPECT_EQ(r.nav_data.utc_gal[2], 86400.0);
             EXPECT_EQ(r.nav_data.utc_gal[3], 2149.0);
         }},
        {"GALIONO", RAWFMT_OEM4, oem4_at(1127, galiono.bytes, t), RAW_IONUTC,
         [](const rawctrl_t& r) { EXPECT_EQ(r.nav_data.ion_gal[2], 0.0185); }},
        {"IONUTC short", RAWFMT_OEM4, oem4_at(8, ionutc.bytes.substr(0, 100), t), RAW_ERROR,
         [](const rawctrl_t& r) { EXPECT_EQ(r.nav_data.leaps, 0); }},
        {"OEM3 IONB", RAWFMT_OEM3, oem3_frame(16, ionutc.bytes.substr(0, 64)), RAW_IONUTC,
         [](const rawctrl_t& r) { EXPECT_EQ(r.nav_data.ion_gps[4], 5e-8); }},
        {"OEM3 UTCB", RAWFMT_OEM3,
         oem3_frame(17, Le().r8(-9.3e-10).r8(-2.6e-15).u4(405504).u4(101).u4(0).i4(14).zeros(8).bytes),
         RAW_IONUTC,
         [](const rawctrl_t& r) {
             // 2149 = 2 * 1024 + 101, and the clock's date of 14 March 2021 lies in week 2149.
             EXPECT_EQ(r.nav_data.utc_gps[3], 2149.0);  // week 101 of the clock's 1024-week cycle
             EXPECT_EQ(r.nav_data.leaps, 14);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Raw raw(c.format);
        EXPECT_EQ(decode_with(raw.get(), c.format, c.log, Entry::bytes).results,
                  std::vector<int>{c.result});
        c.check(*raw.get());
    }

    // SBAS frames: QZSS L1-SAIF numbers 183-191 move to 193-201, other
    // numbers outside 120-158 give nothing.
    std::string frame(29, '\0');
    // Consecutive values from 0x53 to 0x6F make every byte different, so a lost or moved byte is
    // noticed.
    for (int i = 0; i < 29; i++) frame[i] = static_cast<char>(0x53 + i);
    for (auto [prn, want] : {std::pair{122, 122}, {190, 200}, {158, 158}, {159, 0}}) {
        SCOPED_TRACE(prn);
        Raw raw(RAWFMT_OEM4);
        const std::string log = oem4_at(287, Le().u4(0).u4(prn).u4(9).raw(frame).zeros(7).bytes, t);
        const Decoded d = decode_with(raw.get(), RAWFMT_OEM4, log, Entry::bytes);
        // A want of 0 marks a number that must be ignored without an error.
        if (!want) {
            EXPECT_TRUE(d.results.empty());
            continue;
        }
        EXPECT_EQ(d.results, std::vector<int>{RAW_SBAS});
        EXPECT_EQ(raw->sbas_msg.prn, want);
        EXPECT_EQ(raw->sbas_msg.week, 2149);
        // The frame time comes from the log header, since the body has no time.
        EXPECT_EQ(raw->sbas_msg.tow, 30000);
        // The length is given explicitly because msg is raw bytes, not terminated text. All 29
        // bytes must match, including the low bits of the last one.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw->sbas_msg.msg), 29), frame);
    }
    // OEM3 frames: a bit count other than 250 gives nothing but sets the time.
    for (auto [bits, want] : {std::pair{250, RAW_SBAS}, {226, RAW_NONE}}) {
        Raw raw(RAWFMT_OEM3);
        const std::string log = oem3_frame(54, Le().u4(2149).r8(31000.0).u4(129).u4(0).u4(bits).raw(frame).bytes);
        // The comparison on the right is a bool, so one SBAS result is expected for 250 bits and
        // none for 226.
        EXPECT_EQ(decode_with(raw.get(), RAWFMT_OEM3, log, Entry::bytes).count(RAW_SBAS), want == RAW_SBAS);
        // Checked for both bit counts: the time in the body must be taken over before the bit
        // count leads to the frame being passed over.
        EXPECT_EQ(gnsstime_diff(raw->msg_time, gnsstime_from_gpsweek(2149, 31000.0)), 0.0);
    }
}
