// Crescent decoder on messages built here: RINEX epochs of a real receiver
// encoded as blocks 96 and 76, the epoch of GPS and GLONASS blocks, slip
// counters, missing L2, ionosphere/UTC, SBAS and the framing checks.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "rcv/rcv.h"
#include "rcv_test_support.h"
#include "trace_capture.h"
#include "geo/constants.h"

using namespace rcvtest;

namespace {

// Both wavelengths are in metres per cycle, speed of light over carrier frequency: about 0.1903 m
// for L1 and 0.2442 m for L2.
constexpr double LAMBDA1 = CLIGHT / 1575.42e6;
constexpr double LAMBDA2 = CLIGHT / 1227.60e6;

// One frequency of a packed channel: SNR count, slip counter, flags,
// Doppler (Hz, receiver sign), pseudorange (m, for its low 16 bits) and
// carrier phase (cycles, modulo 8192).
struct PackedSignal {
    uint32_t count;
    int slip, flags;
    double doppler, range, phase;
};

// Appends the signal as three 32-bit words. A range of 0 stands for a signal that is not tracked
// and gives three zero words, whatever the other fields hold.
void put_signal(Payload& d, const PackedSignal& s) {
    if (s.range == 0.0) {
        d.u4(0).u4(0).u4(0);
        return;
    }
    // The count has the low 12 bits, so it must stay below 4096 or it runs into the flags. The
    // slip counter takes the top byte.
    const uint32_t w1 = s.count | (static_cast<uint32_t>(s.flags) << 12) | (static_cast<uint32_t>(s.slip) << 24);
    // Doppler goes out as sign and magnitude in 1/512 Hz: -100 Hz gives 51200 with bit 24 of the
    // second word set. The magnitude has 23 bits, so it must stay below 16384 Hz or it reaches the
    // sign bit.
    const uint32_t magnitude = static_cast<uint32_t>(std::lround(std::fabs(s.doppler) * 512.0));
    double cycles = std::fmod(s.phase, 8192.0);
    // fmod keeps the sign of its argument, so a phase of -10 cycles has to be lifted to 8182
    // before it can be packed as unsigned.
    if (cycles < 0) cycles += 8192.0;
    // 8192 cycles in steps of 1/1024 fill 23 bits exactly. A phase just under 8192 may round up to
    // 2^23; the mask turns that into 0, the same phase modulo 8192.
    const uint32_t v = static_cast<uint32_t>(std::lround(cycles * 1024.0)) & 0x7FFFFF;
    // The phase is split: its upper 7 bits sit above the Doppler sign here, its lower 16 bits
    // share the third word with the range.
    const uint32_t w2 = (magnitude << 1) | (s.doppler < 0 ? 1u << 24 : 0u) | ((v >> 16) << 25);
    double low = std::fmod(s.range, 256.0);
    // The range modulo 256 m in steps of 1/256 m: 22000000 m leaves 128 m, sent as 32768. The
    // whole multiples of 256 m travel in the code words of packed_block.
    const uint32_t low16 = static_cast<uint32_t>(std::lround(low * 256.0)) & 0xFFFF;
    d.u4(w1).u4(w2).u4(low16 | ((v & 0xFFFF) << 16));
}

struct PackedChannel {
    int prn;
    PackedSignal l1, l2;
};

// Block 76 (GPS, 15 channels) or 66 (GLONASS, 12 channels).
std::string packed_block(int block, gnsstime_t t, const std::vector<PackedChannel>& channels) {
    const int n = block == 76 ? 15 : 12;
    int week = 0;
    const double tow = gnsstime_to_gpsweek(t, &week);
    std::vector<PackedChannel> all = channels;
    // Unused slots become PRN 0 with zero signals, so the block always has its full length.
    // Channels beyond n would be cut off here without notice.
    all.resize(n, PackedChannel{0, {}, {}});
    Payload d;
    d.r8(tow).u2(week).zeros(6);
    Payload l1, l2, code;
    for (int i = 0; i < n; i++) {
        put_signal(l1, all[i].l1);
        // Block 76 has 15 L1 slots but 12 L2 slots, so an L2 signal in channels 13 to 15 is not
        // sent.
        if (i < 12) put_signal(l2, all[i].l2);
        // Multiples of 256 m, taken from L1 alone: 22000000 m gives 85937, and 85937 * 256 + 128
        // restores it. L2 has no upper part of its own, so its range must be rebuilt from the one
        // of L1.
        const uint32_t upper = static_cast<uint32_t>(std::floor(all[i].l1.range / 256.0));
        code.u4(static_cast<uint32_t>(all[i].prn) | (upper << 13));
    }
    if (block == 76) {
        // The order matters: block 76 has L2 ahead of L1, block 66 has L1 first.
        d.bytes += l2.bytes + l1.bytes + code.bytes;
        d.zeros(48);
    } else {
        d.bytes += l1.bytes + l2.bytes + code.bytes;
    }
    return cres_frame(block, d.bytes);
}

// Inverts SNR = 30 + 10 log10(k * count), where k is the scale of the frequency. With k = 0.1024,
// 45 dB-Hz gives 31.62 / 0.1024, rounded to 309.
uint32_t snr_count(double dbhz, double k) { return static_cast<uint32_t>(std::lround(std::pow(10.0, (dbhz - 30.0) / 10.0) / k)); }

double snr_dbhz(uint8_t units) { return units / 4.0; }

}  // namespace

TEST(CrescentRaw, RinexEpochsAsGpsL1BlocksDecodeToTheirValues) {
    VEXAL_DATA_FILE(path, "relative/uofc_2007-324_nw1-nw2_1Hz/nw2_3240.07o");
    const auto epochs = rinex2_epochs(path, 4);
    Raw raw(RAWFMT_CRES);
    for (size_t k = 0; k + 1 < epochs.size(); k++) {
        const RinexEpoch& e = epochs[k];
        int week = 0;
        const double tow = gnsstime_to_gpsweek(e.time, &week);
        Payload d;
        // A 12-byte time header and twelve channels of 24 bytes make the 300 bytes of block 96.
        // Satellites beyond the twelfth would not be sent, and the count check below would then
        // fail.
        d.u2(0).u2(week).r8(tow);
        std::vector<double> doppler;
        for (size_t i = 0; i < 12; i++) {
            if (i >= e.sats.size()) {
                d.zeros(24);
                continue;
            }
            const RinexSat& s = e.sats[i];
            doppler.push_back(rinex_doppler(epochs, k, s.prn));
            const long steps = std::lround(-doppler.back() * LAMBDA1 * 4096.0);  // 2^-12 m/s
            // Both forms leave 1 in the low four bits, and division by 16 toward zero gives the
            // steps back: 3 becomes 49 and -3 becomes -63. An arithmetic shift would turn -63 into
            // -4 instead.
            const int32_t word = static_cast<int32_t>(steps >= 0 ? steps * 16 + 1 : steps * 16 - 15);
            // The count shares its word with the PRN and has one byte there, enough up to about
            // 53.2 dB-Hz.
            const uint32_t snr = static_cast<uint32_t>(std::lround(std::pow(10.0, (s.S1 - 30.0) / 10.0) / 0.8192));
            d.u4(static_cast<uint32_t>(s.prn) | (snr << 8)).i4(word).r8(s.C1).r8(s.L1 * LAMBDA1);
        }
        ASSERT_EQ(feed_format(raw.get(), RAWFMT_CRES, cres_frame(96, d.bytes)), std::vector<int>{RAW_OBS});
        EXPECT_EQ(gnsstime_diff(raw->msg_time, e.time), 0.0);
        ASSERT_EQ(raw->obs_data.n, static_cast<int>(e.sats.size()));
        for (size_t i = 0; i < e.sats.size(); i++) {
            const satobs_t& o = raw->obs_data.data[i];
            const RinexSat& s = e.sats[i];
            EXPECT_EQ(o.sat, sat_from_system(SYS_GPS, s.prn));
            // Exact, since the range travels as a double. The phase is converted to metres and
            // back, hence its small tolerance.
            EXPECT_EQ(o.P[0], s.C1);
            EXPECT_NEAR(o.L[0], s.L1, 1e-6);
            EXPECT_NEAR(o.D[0], doppler[i], std::ldexp(1.0, -12) / LAMBDA1);
            EXPECT_NEAR(snr_dbhz(o.snr[0]), s.S1, 0.6);  // a byte of 0.8192 x 10^(S/10 - 3)
            EXPECT_EQ(o.lli[0], 0);
            EXPECT_EQ(o.code[0], CODE_L1C);
        }
    }
}

TEST(CrescentRaw, RinexEpochsAsPackedL1L2BlocksDecodeToTheirValues) {
    VEXAL_DATA_FILE(path, "relative/uofc_2007-324_nw1-nw2_1Hz/nw2_3240.07o");
    const auto epochs = rinex2_epochs(path, 4);
    Raw raw(RAWFMT_CRES);
    for (size_t k = 0; k + 1 < epochs.size(); k++) {
        const RinexEpoch& e = epochs[k];
        std::vector<PackedChannel> channels;
        for (const RinexSat& s : e.sats) {
            const double d1 = rinex_doppler(epochs, k, s.prn);
            // The packed Doppler has the opposite sign to RINEX, and L2 scales it by the frequency
            // ratio, about 0.779. The slip counters 3 and 5 stay the same in all epochs, so no
            // slip may show up.
            channels.push_back({s.prn,
                                {snr_count(s.S1, 0.1024), 3, 0, -d1, s.C1, s.L1},
                                {snr_count(s.S2, 0.1164), 5, 0, -d1 * LAMBDA1 / LAMBDA2, s.P2, s.L2}});
        }
        ASSERT_EQ(feed_format(raw.get(), RAWFMT_CRES, packed_block(76, e.time, channels)),
                  std::vector<int>{RAW_OBS});
        ASSERT_EQ(raw->obs_data.n, static_cast<int>(e.sats.size()));
        for (size_t i = 0; i < e.sats.size(); i++) {
            const satobs_t& o = raw->obs_data.data[i];
            const RinexSat& s = e.sats[i];
            SCOPED_TRACE(s.prn);
            EXPECT_EQ(o.sat, sat_from_system(SYS_GPS, s.prn));
            EXPECT_EQ(gnsstime_diff(o.time, e.time), 0.0);
            // Half a step of the 1/256 m range resolution.
            EXPECT_NEAR(o.P[0], s.C1, 1.0 / 512);
            EXPECT_NEAR(o.P[1], s.P2, 1.0 / 512);
            // The phase comes modulo 8192 cycles, its turns from the range.
            for (int f = 0; f < 2; f++) {
                const double rinex = f == 0 ? s.L1 : s.L2;
                const double turns = (o.L[f] - rinex) / 8192.0;
                // The difference must be a whole number of turns, within two phase steps of 1/1024
                // cycle expressed in turns.
                EXPECT_NEAR(turns, std::round(turns), 1.0 / 1024 / 8192 * 2);
                const double lambda = f == 0 ? LAMBDA1 : LAMBDA2;
                // Half a turn: the decoder must pick the multiple of 8192 cycles that brings the
                // phase closest to the range.
                EXPECT_LT(std::fabs(o.L[f] - o.P[f] / lambda), 4096.0);
            }
            EXPECT_NEAR(o.D[0], rinex_doppler(epochs, k, s.prn), 1.0 / 1024);
            // Counts resolve SNR to a quarter dB above 35 dB-Hz (near 27
            // dB-Hz one count is 1 dB).
            EXPECT_NEAR(snr_dbhz(o.snr[0]), s.S1, 0.25);
            if (s.S2 >= 35.0) {
                EXPECT_NEAR(snr_dbhz(o.snr[1]), s.S2, 0.25);
            }
            EXPECT_EQ(o.code[0], CODE_L1C);
            EXPECT_EQ(o.code[1], CODE_L2P);
            // The first epoch never reports a slip; the counters stay after.
            EXPECT_EQ(o.lli[0], 0);
            EXPECT_EQ(o.lli[1], 0);
        }
    }
}

TEST(CrescentRaw, GpsAndGlonassBlocksOfOneEpochFormOneEpoch) {
    const gnsstime_t t = gnsstime_from_gpsweek(2100, 3600.0);
    const PackedSignal l1{1000, 1, 0, 100.0, 2.2e7, 10.0}, l2{800, 1, 0, 80.0, 2.2e7 + 3.0, 20.0};
    const std::string gps = packed_block(76, t, {{5, l1, l2}, {7, l1, PackedSignal{}}});
    const std::string glo = packed_block(66, t, {{9, l1, l2}});
    const std::string later_glo = packed_block(66, gnsstime_add(t, 1.0), {{9, l1, l2}});
    {
        Raw raw(RAWFMT_CRES, "-ENAGLO");
        // Both blocks carry the same time, so the GLONASS satellite joins the two GPS ones and
        // RAW_OBS is reported once.
        EXPECT_EQ(feed_format(raw.get(), RAWFMT_CRES, gps + glo), std::vector<int>{RAW_OBS});
        ASSERT_EQ(raw->obs_data.n, 3);
        EXPECT_EQ(raw->obs_data.data[0].sat, sat_from_system(SYS_GPS, 5));
        EXPECT_EQ(raw->obs_data.data[2].sat, sat_from_system(SYS_GLO, 9));
        // No L2 on G07: its low range part is 0.
        EXPECT_EQ(raw->obs_data.data[1].P[1], 0.0);
        EXPECT_EQ(raw->obs_data.data[1].L[1], 0.0);
        // L2 sends 131 m as its low part and L1 128 m; with the upper part of L1 this gives
        // 22000003 m.
        EXPECT_NEAR(raw->obs_data.data[0].P[1], 2.2e7 + 3.0, 1.0 / 512);
        EXPECT_EQ(feed_format(raw.get(), RAWFMT_CRES, later_glo), std::vector<int>{RAW_OBS});
        EXPECT_EQ(raw->obs_data.n, 1);  // another epoch restarts the set
    }
    {
        Raw raw(RAWFMT_CRES);
        TraceCapture trace(2);
        EXPECT_EQ(feed_format(raw.get(), RAWFMT_CRES, gps + glo), std::vector<int>{RAW_OBS});
        EXPECT_EQ(raw->obs_data.n, 2);  // GLONASS ignored without "-ENAGLO"
        EXPECT_EQ(trace.text(), "");
    }
}

TEST(CrescentRaw, SlipCountersAndTrackingFlagsSetLossOfLock) {
    Raw raw(RAWFMT_CRES);
    const gnsstime_t t = gnsstime_from_gpsweek(2100, 3600.0);
    // The steps run through one decoder, as a slip shows only against the counter of the epoch
    // before. A rise from 4 to 5 is a slip, an unchanged counter is not, and neither is the final
    // drop to 4. Flag value 2 gives the half-cycle bit for that epoch alone.
    struct Step {
        int slip, flags;
        uint8_t lli;
    } steps[] = {{4, 0, 0}, {5, 0, LLI_SLIP}, {5, 0, 0}, {5, 2, LLI_HALF_CYCLE}, {4, 0, 0}};
    for (int i = 0; i < 5; i++) {
        const PackedSignal l1{1000, steps[i].slip, steps[i].flags, 0.0, 2.2e7, 10.0};
        ASSERT_EQ(feed_format(raw.get(), RAWFMT_CRES, packed_block(76, gnsstime_add(t, i), {{5, l1, l1}})),
                  std::vector<int>{RAW_OBS});
        EXPECT_EQ(raw->obs_data.data[0].lli[0], steps[i].lli) << i;
    }
}

TEST(CrescentMessages, IonosphereUtcAndSbas) {
    Payload ion;
    for (int i = 0; i < 8; i++) ion.r8(1e-8 * (i + 1));
    ion.r8(-2e-9).r8(3e-15).u4(405504).u2(2100).u2(0).u2(0).i4(0);
    // The fields above take 94 bytes and the block needs 96. Fields longer than that would make
    // this unsigned difference wrap.
    ion.zeros(96 - ion.bytes.size());
    Raw raw(RAWFMT_CRES);
    ASSERT_EQ(feed_format(raw.get(), RAWFMT_CRES, cres_frame(94, ion.bytes)), std::vector<int>{RAW_IONUTC});
    EXPECT_EQ(raw->nav_data.ion_gps[7], 8e-8);
    EXPECT_EQ(raw->nav_data.utc_gps[0], -2e-9);
    EXPECT_EQ(raw->nav_data.utc_gps[2], 405504.0);
    EXPECT_EQ(raw->nav_data.utc_gps[3], 2100.0);

    // Late in week 2100, so that 100 s lies more than half a week back and belongs to week 2101.
    raw->msg_time = gnsstime_from_gpsweek(2100, 600000.0);
    Payload sbas;
    sbas.u2(133).u2(0).u4(100);  // message time of week 100 s: the next week
    for (int i = 0; i < 8; i++) sbas.u4(0x01020304u * (i + 1));
    ASSERT_EQ(feed_format(raw.get(), RAWFMT_CRES, cres_frame(80, sbas.bytes)), std::vector<int>{RAW_SBAS});
    EXPECT_EQ(raw->sbas_msg.prn, 133);
    EXPECT_EQ(raw->sbas_msg.week, 2101);
    EXPECT_EQ(raw->sbas_msg.tow, 100);
    EXPECT_EQ(raw->sbas_msg.msg[0], 0x01);
    EXPECT_EQ(raw->sbas_msg.msg[3], 0x04);
    // The message before its CRC has 226 bits, 28 bytes and 2 bits, so the last byte keeps its top
    // two bits. The eighth word starts with 0x08, which leaves 0.
    EXPECT_EQ(raw->sbas_msg.msg[28], (0x08 * 0x01) & 0xC0);
}

TEST(CrescentMessages, FramingAndLengthChecks) {
    std::string bad_sum = cres_frame(96, std::string(300, '\0'));
    // Byte 20 lies in the data behind the 8-byte header, so the stored checksum no longer fits.
    // The other message keeps a right checksum and has a wrong last byte.
    bad_sum[20] = 1;
    std::string bad_tail = cres_frame(96, std::string(300, '\0'));
    bad_tail.back() = 'x';
    // Twelve empty channels still make a valid epoch, and its time of 5 s shows later that this
    // message was decoded.
    const std::string good = cres_frame(96, Payload().u2(0).u2(2100).r8(5.0).zeros(288).bytes);
    struct Case {
        const char* name;
        const char* opt;
        std::string bytes;
        // Text looked up in the trace, so it must match the decoder's wording letter for letter.
        // Lengths in it include 12 bytes of framing: 299 data bytes are reported as 311.
        const char* trace;
    } cases[] = {
        {"checksum", nullptr, bad_sum, "crescent checksum error: type=96 len=312"},
        {"tail", nullptr, bad_tail, "crescent checksum error"},
        {"data length", nullptr, std::string("$BIN\x60\x00\xF5\x0F", 8), "cresent length error: len=4097"},
        {"block 96 length", nullptr, cres_frame(96, std::string(299, '\0')), "crescent bin 96 message length error: len=311"},
        {"block 76 length", nullptr, cres_frame(76, std::string(400, '\0')), "crescent bin 76 message length error"},
        {"block 80 length", nullptr, cres_frame(80, std::string(30, '\0')), "creasent bin 80 message length error"},
        {"block 95 length", nullptr, cres_frame(95, std::string(100, '\0')), "crescent bin 95 message length error"},
        {"block 65 too short", "-ENAGLO", cres_frame(65, std::string(67, '\x01')), "crescent bin 65 message length error"},
        {"block 80 prn", nullptr, cres_frame(80, Payload().u2(50).zeros(38).bytes), "creasent bin 80 satellite number error: prn=50"},
        {"block 95 frame", nullptr, cres_frame(95, Payload().u2(5).zeros(126).bytes), "crescent bin 95 navigation frame error: prn=5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool file : {false, true}) {
            Raw raw(RAWFMT_CRES, c.opt);
            TraceCapture trace(2);
            // The good message follows directly, so each case also checks that the decoder finds
            // the next frame after an error, from memory and from a file alike.
            auto results = file ? run_format_bytes(raw.get(), RAWFMT_CRES, c.bytes + good)
                                : feed_format(raw.get(), RAWFMT_CRES, c.bytes + good);
            // RAW_NONE results are dropped so that both ways of reading compare with the same
            // list.
            results.erase(std::remove(results.begin(), results.end(), RAW_NONE), results.end());
            EXPECT_EQ(results, (std::vector<int>{RAW_ERROR, RAW_OBS}));
            EXPECT_EQ(trace.count(c.trace), 1);
            EXPECT_EQ(gnsstime_diff(raw->msg_time, gnsstime_from_gpsweek(2100, 5.0)), 0.0);
        }
    }
    // Without "-ENAGLO" a GLONASS ephemeris is no error.
    Raw raw(RAWFMT_CRES);
    // The same 67 bytes give a length error in the table above, where the option is set.
    EXPECT_TRUE(feed_format(raw.get(), RAWFMT_CRES, cres_frame(65, std::string(67, '\x01'))).empty());
}
