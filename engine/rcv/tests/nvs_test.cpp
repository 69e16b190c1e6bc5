// NVS BINR decoder and command generator on frames built here: DLE
// doubling, raw measurements (RINEX epochs of a real receiver encoded as
// 0xF5), the time-tag adjustment, ephemerides, SBAS words and the length
// checks.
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


// One satellite entry of a 0xF5 frame, 30 bytes on the wire before doubling. sys is 1 for GLONASS
// and 2 for GPS, the reverse of the 0xF7 ephemerides. carrier is the GLONASS channel number, P_ms
// the pseudorange as a travel time in milliseconds, and bit 0x08 of flags says that the phase is
// usable.
struct RawEntry {
    int sys, prn, carrier, snr;
    double L, P_ms, D;
    int flags;
};

// 0xF5: UTC time of week (ms), week, GPS-UTC (ms), then the entries.
std::string raw_frame(double utc_tow_ms, int week, double gps_utc_ms, const std::vector<RawEntry>& entries) {
    Payload p;
    // The header is 8 + 2 + 8 + 9 = 27 bytes. With DLE, id and the closing DLE ETX an empty frame
    // is 31 bytes long, and that total is what the decoder's length check sees.
    p.r8(utc_tow_ms).u2(week).r8(gps_utc_ms).zeros(9);
    for (const RawEntry& e : entries) {
        // The cast stores a negative snr as its two's complement byte, so -2 goes out as 0xFE.
        p.u1(e.sys).u1(e.prn).u1(e.carrier).u1(static_cast<uint8_t>(e.snr)).r8(e.L).r8(e.P_ms).r8(e.D);
        p.u1(e.flags).u1(0);
    }
    return nvs_frame(0xF5, p.bytes);
}

const RawEntry G05{2, 5, 0, 45, 1000.25, 70.0, -1234.5, 0x08};

// 0xF7 GLONASS: slot, channel, position, velocity, acceleration, tb (ms).
std::string glonass_eph_frame(int slot, int channel, double tb_ms) {
    Payload p;
    // The channel is signed as well: -3 is sent as 0xFD and must come back as -3.
    p.u1(2).u1(slot).u1(static_cast<uint8_t>(channel));
    for (double v : {1.1e7, -2.2e7, 3.3e6}) p.r8(v);
    for (double v : {1.5, -2.5, 3.5}) p.r8(v);        // km/s
    for (double v : {1e-9, -2e-9, 3e-9}) p.r8(v);     // km/s^2
    // tb is in milliseconds of the Moscow day. The second float is the clock offset in
    // milliseconds, so -2.5e-2 is expected back as -2.5e-5 s.
    p.r8(tb_ms).r4(1.5e-12f).r4(-2.5e-2f).u2(3);
    return nvs_frame(0xF7, p.bytes);
}

}  // namespace

// The three bytes in front of the frame hold a doubled DLE and an ETX, which must neither start a
// frame nor give a result of their own.
TEST(NvsFraming, DoubledDleIsStoredOnceAndAnEtxAfterItIsData) {
    std::string ion;
    ion += std::string("\x10\x03\x10\x10", 4);  // data bytes DLE ETX DLE DLE
    // The explicit length of 4 is needed because the literal begins with zero bytes, where a plain
    // C string would end.
    for (int i = 1; i < 8; i++) ion += std::string("\x00\x00\x80\x3F", 4);  // 1.0f
    Raw raw(RAWFMT_NVS);
    EXPECT_EQ(feed_format(raw.get(), RAWFMT_NVS, std::string("\x10\x10\x03", 3) + nvs_frame(0x4A, ion)),
              std::vector<int>{RAW_IONUTC});
    // The four bytes DLE ETX DLE DLE are themselves a valid float, so comparing with their bit
    // pattern proves that the doubled bytes were collapsed exactly once.
    float first;
    std::memcpy(&first, ion.data(), 4);
    EXPECT_EQ(raw->nav_data.ion_gps[0], first);
    EXPECT_EQ(raw->nav_data.ion_gps[7], 1.0);

    // Sent single, the DLE ETX in the data ends the frame early.
    Raw single(RAWFMT_NVS);
    TraceCapture trace(2);
    // The frame now closes after DLE, 0x4A, DLE, ETX, hence len=4. Only the first result is
    // checked, since the remaining bytes are read as whatever they look like.
    EXPECT_EQ(feed_format(single.get(), RAWFMT_NVS, nvs_frame(0x4A, ion, false)).front(), RAW_ERROR);
    EXPECT_EQ(trace.count("nvs x4aiono length error: len=4"), 1);
}

TEST(NvsRaw, FrameLengthsOfWholeEntriesPass) {
    // Zero entries are valid too: the epoch is still reported as RAW_OBS, with no observations in
    // it.
    for (int n = 0; n <= 2; n++) {
        SCOPED_TRACE(n);
        Raw raw(RAWFMT_NVS);
        const std::string f = raw_frame(1000.0, 2100, 18000.0, std::vector<RawEntry>(n, G05));
        EXPECT_EQ(feed_format(raw.get(), RAWFMT_NVS, f), std::vector<int>{RAW_OBS});
        EXPECT_EQ(raw->obs_data.n, n);
    }
    // 32 bytes: one byte beyond the header.
    std::string f = raw_frame(1000.0, 2100, 18000.0, {});
    // Inserting before the last two bytes keeps DLE ETX at the end, so the framing succeeds and
    // only the length check can refuse the 31 + 1 bytes.
    f.insert(f.size() - 2, "\x01");
    Raw raw(RAWFMT_NVS);
    TraceCapture trace(2);
    EXPECT_EQ(feed_format(raw.get(), RAWFMT_NVS, f), std::vector<int>{RAW_ERROR});
    EXPECT_EQ(trace.count("nvs xf5raw len=32 seems not be correct"), 1);
}

TEST(NvsRaw, EpochOnTheTenMillisecondGridAndItsRestInTheRange) {
    Raw raw(RAWFMT_NVS);
    // GPS time of week 100003 ms: epoch 100.000 s, 3 ms stay in the range.
    const RawEntry r10{1, 10, 3, -2, 500.0, 75.0, 10.0, 0x00};
    ASSERT_EQ(feed_format(raw.get(), RAWFMT_NVS, raw_frame(82003.0, 2100, 18000.0, {G05, r10})),
              std::vector<int>{RAW_OBS});
    // 82003 ms UTC plus 18000 ms GPS-UTC is 100003 ms. The epoch is cut to the 10 ms grid, giving
    // 100.000 s, and the comparison is exact.
    EXPECT_EQ(gnsstime_diff(raw->msg_time, gnsstime_from_gpsweek(2100, 100.0)), 0.0);
    ASSERT_EQ(raw->obs_data.n, 2);
    const satobs_t& g = raw->obs_data.data[0];
    EXPECT_EQ(g.sat, sat_from_system(SYS_GPS, 5));
    // The 3 ms taken off the epoch also come off the travel time, so 70 ms becomes 67 ms times the
    // speed of light. Dropping only one of the two would shift the range by about 900 km.
    EXPECT_NEAR(g.P[0], (70.0 - 3.0) * CLIGHT * 1e-3, 1e-6);
    EXPECT_EQ(g.L[0], 1000.25);
    EXPECT_EQ(g.D[0], -1234.5f);
    // Signal strength is stored in quarter dB-Hz: 45 * 4 = 180.
    EXPECT_EQ(g.snr[0], 180);
    EXPECT_EQ(g.code[0], CODE_L1C);
    const satobs_t& r = raw->obs_data.data[1];
    EXPECT_EQ(r.sat, sat_from_system(SYS_GLO, 10));
    // A negative strength is held at zero. Read as an unsigned byte it would be 254 dB-Hz.
    EXPECT_EQ(r.snr[0], 0);  // -2 dB-Hz
    EXPECT_EQ(r.lli[0], 0);
}

TEST(NvsRaw, RepeatedEpochGivesNothingAndKeepsTheFirst) {
    Raw raw(RAWFMT_NVS);
    const std::string f = raw_frame(1000.0, 2100, 18000.0, {G05});
    TraceCapture trace(2);
    // The second frame has the same time but no entries, so decoding it would leave n at 0. The n
    // of 1 below shows that the stored epoch was not touched.
    EXPECT_EQ(feed_format(raw.get(), RAWFMT_NVS, f + raw_frame(1000.0, 2100, 18000.0, {})),
              (std::vector<int>{RAW_OBS}));
    EXPECT_EQ(trace.count("nvs xf5raw time tag duplicated"), 1);
    EXPECT_EQ(raw->obs_data.n, 1);
}

TEST(NvsRaw, LossOfLockWhenThePhaseFlagAppears) {
    Raw raw(RAWFMT_NVS);
    // A slip is reported when usable phase follows none, and a satellite seen for the first time
    // counts as having had none. The third epoch has no phase and therefore no slip, but the
    // fourth must raise it again.
    const int flags[] = {0x08, 0x08, 0x00, 0x08};
    const uint8_t expected[] = {LLI_SLIP, 0, 0, LLI_SLIP};
    for (int i = 0; i < 4; i++) {
        RawEntry e = G05;
        e.flags = flags[i];
        // The epochs are one second apart, because equal times would be dropped as duplicates.
        ASSERT_EQ(feed_format(raw.get(), RAWFMT_NVS, raw_frame(1000.0 * (i + 1), 2100, 18000.0, {e})),
                  std::vector<int>{RAW_OBS});
        EXPECT_EQ(raw->obs_data.data[0].lli[0], expected[i]) << i;
    }
}

TEST(NvsRaw, TimeTagAdjustmentMovesEpochPhaseAndRange) {
    // With a step of 1 s the epoch 100.300 s moves to 100.0 s, and the 0.3 s difference has to be
    // taken out of phase and range alike. 300 ms lies on the 10 ms grid, so that correction adds
    // nothing here.
    Raw raw(RAWFMT_NVS, "-TADJ=1");
    const RawEntry r2{1, 2, 4, 40, 2000.0, 70.0, 0.0, 0x08};
    // GPS time of week 100.300 s.
    ASSERT_EQ(feed_format(raw.get(), RAWFMT_NVS, raw_frame(82300.0, 2100, 18000.0, {G05, r2})),
              std::vector<int>{RAW_OBS});
    EXPECT_NEAR(gnsstime_diff(raw->msg_time, gnsstime_from_gpsweek(2100, 100.0)), 0.0, 1e-9);
    // The phase moves by 0.3 s of carrier cycles: 0.3 * 1575.42e6 = 472626000 cycles on GPS L1.
    EXPECT_NEAR(raw->obs_data.data[0].L[0], 1000.25 - 0.3 * 1575.42e6, 1e-3);
    EXPECT_NEAR(raw->obs_data.data[0].P[0], 70.0 * CLIGHT * 1e-3 - 0.3 * CLIGHT, 1e-3);
    // GLONASS needs the satellite's own frequency. No ephemeris has been loaded, so channel 4 can
    // only come from the entry: 1602 + 4 * 0.5625 = 1604.25 MHz.
    EXPECT_NEAR(raw->obs_data.data[1].L[0], 2000.0 - 0.3 * (1602e6 + 4 * 0.5625e6), 1e-3);
}

TEST(NvsRaw, RinexEpochsEncodedAsRawMessagesDecodeToTheirValues) {
    VEXAL_DATA_FILE(path, "relative/uofc_2007-324_nw1-nw2_1Hz/nw2_3240.07o");
    const auto epochs = rinex2_epochs(path, 4);
    ASSERT_EQ(epochs.size(), 4u);
    const ClockAt clock(2007, 11, 20);
    Raw raw(RAWFMT_NVS);
    // The fourth epoch is not encoded. It stays in the list that rinex_doppler receives.
    for (size_t k = 0; k + 1 < epochs.size(); k++) {
        const RinexEpoch& e = epochs[k];
        int week = 0;
        const double tow = gnsstime_to_gpsweek(e.time, &week);
        std::vector<RawEntry> entries;
        for (const RinexSat& s : e.sats) {
            entries.push_back({2, s.prn, 0, static_cast<int>(std::lround(s.S1)), s.L1,
                               s.C1 / CLIGHT * 1e3, rinex_doppler(epochs, k, s.prn), 0x08});
        }
        // The observation time is GPS time, so the 14 s are subtracted here and added back by the
        // decoder. The week is sent modulo 1024, and the full date expected below requires the
        // decoder to restore the missing cycles.
        ASSERT_EQ(feed_format(raw.get(), RAWFMT_NVS, raw_frame(tow * 1e3 - 14000.0, week % 1024, 14000.0, entries)),
                  std::vector<int>{RAW_OBS});
        EXPECT_EQ(gnsstime_diff(raw->msg_time, e.time), 0.0);
        ASSERT_EQ(raw->obs_data.n, static_cast<int>(e.sats.size()));
        for (size_t i = 0; i < e.sats.size(); i++) {
            const satobs_t& o = raw->obs_data.data[i];
            const RinexSat& s = e.sats[i];
            EXPECT_EQ(o.sat, sat_from_system(SYS_GPS, s.prn));
            EXPECT_NEAR(o.P[0], s.C1, 1e-6);
            // The phase travels as a double without scaling and must match exactly, while the
            // range goes through milliseconds and back and needs a tolerance.
            EXPECT_EQ(o.L[0], s.L1);
            EXPECT_NEAR(o.snr[0] / 4.0, s.S1, 0.5);  // whole dB-Hz
            EXPECT_EQ(o.D[0], static_cast<float>(entries[i].D));
        }
    }
}

TEST(NvsEphemeris, GlonassNeedsTheReceiverTimeAndTakesItsDay) {
    Raw raw(RAWFMT_NVS);
    const std::string eph = glonass_eph_frame(9, -3, 3600.0 * 14 * 1e3);  // 14:00 Moscow
    // The message carries only a time of day. Without a receiver time there is no date to attach
    // it to, so it gives neither a result nor an error and stores nothing.
    EXPECT_TRUE(feed_format(raw.get(), RAWFMT_NVS, eph).empty());
    EXPECT_EQ(raw->eph_sat, 0);
    EXPECT_EQ(raw->nav_data.geph[8].sat, 0);

    // Receiver time 2021-03-14 12:00 UTC.
    const gnsstime_t noon = gnsstime_utc_to_gps(gnsstime_from_calendar({2021, 3, 14, 12, 0, 0}));
    int week = 0;
    const double tow = gnsstime_to_gpsweek(noon, &week);
    ASSERT_EQ(feed_format(raw.get(), RAWFMT_NVS, raw_frame(tow * 1e3 - 18000.0, week, 18000.0, {G05})),
              std::vector<int>{RAW_OBS});
    EXPECT_EQ(feed_format(raw.get(), RAWFMT_NVS, eph), std::vector<int>{RAW_EPH});
    const gloeph_t& g = raw->nav_data.geph[8];
    EXPECT_EQ(raw->eph_sat, sat_from_system(SYS_GLO, 9));
    EXPECT_EQ(g.frq, -3);
    EXPECT_EQ(g.pos[1], -2.2e7);
    // Velocity is scaled by 1e3 and acceleration by 1e6, the factors for lengths per millisecond:
    // 3.5 becomes 3500 and 1e-9 becomes 1e-3.
    EXPECT_EQ(g.vel[2], 3500.0);
    EXPECT_NEAR(g.acc[0], 1e-3, 1e-15);
    EXPECT_EQ(g.iode, 56);  // 14 h / 15 min
    EXPECT_NEAR(g.taun, -2.5e-5, 1e-12);
    EXPECT_EQ(g.age, 3);
    // 14:00 Moscow time is 11:00 UTC, and the result is kept in GPS time.
    const gnsstime_t toe = gnsstime_utc_to_gps(gnsstime_from_calendar({2021, 3, 14, 11, 0, 0}));
    EXPECT_EQ(gnsstime_diff(g.toe, toe), 0.0);

    // A time of day outside the day is refused, not converted.
    TraceCapture trace(2);
    // 86400e3 ms is a full day, so the upper limit itself is refused. 1e300 would not fit an
    // integer, and NaN makes every ordered comparison false, so a test for "too small or too
    // large" alone would let it through.
    for (double tb_ms : {-1.0, 86400e3, 1e300, std::nan("")}) {
        EXPECT_EQ(feed_format(raw.get(), RAWFMT_NVS, glonass_eph_frame(10, 1, tb_ms)),
                  std::vector<int>{RAW_ERROR});
    }
    EXPECT_EQ(trace.count("nvs xf7eph time of day error"), 4);
    EXPECT_EQ(raw->nav_data.geph[9].sat, 0);
}

TEST(NvsEphemeris, GpsFieldsScaledAndRepeatsStoredOnlyWithEphall) {
    Payload p;
    // In 0xF7 the system byte 1 means GPS, unlike in the raw measurements.
    p.u1(1).u1(7);
    p.r4(12.5f).r4(4.5e-12f).r8(0.25).r4(1e-6f).r8(0.01).r4(2e-6f).r8(5153.5).r8(7200.0 * 1e3);
    p.r4(3e-7f).r8(-1.5).r4(-4e-7f).r8(0.95).r4(250.0f).r8(0.5).r8(-8e-12).r8(3e-13);
    p.r4(-1e-5f).r8(7200.0 * 1e3).r4(0.0f).r4(1e-12f).r4(0.25f);
    p.u2(3).u2(33).u2(33).u2(1).u2(0).u2(2100);
    const std::string frame = nvs_frame(0xF7, p.bytes);
    // The cast gives both list elements the same type; a bare nullptr beside a string literal
    // would not let the list type be deduced.
    for (const char* opt : {static_cast<const char*>(nullptr), "-EPHALL"}) {
        Raw raw(RAWFMT_NVS, opt);
        // Both copies carry the same issue number, 33, so the second is new only when -EPHALL asks
        // for repeats.
        EXPECT_EQ(feed_format(raw.get(), RAWFMT_NVS, frame + frame),
                  (opt ? std::vector<int>{RAW_EPH, RAW_EPH} : std::vector<int>{RAW_EPH}));
        const kepleph_t& e = raw->nav_data.eph[sat_from_system(SYS_GPS, 7) - 1];
        EXPECT_EQ(e.crs, 12.5);
        // Rates and times are sent per millisecond or in milliseconds: 4.5e-12 becomes 4.5e-9, and
        // the clock offset 0.25 becomes 2.5e-4 s. Values sent as 4-byte floats are compared with a
        // tolerance unless a float holds them exactly.
        EXPECT_NEAR(e.delta_n, 4.5e-9, 1e-15);
        EXPECT_EQ(e.a, 5153.5 * 5153.5);
        EXPECT_EQ(e.toe_sow, 7200.0);
        EXPECT_NEAR(e.omega_dot, -8e-9, 1e-20);
        EXPECT_NEAR(e.tgd[0], -1e-8, 1e-15);
        EXPECT_NEAR(e.af0, 2.5e-4, 1e-15);
        EXPECT_EQ(e.ura, 1);  // 3 m: the first URA value not below it is 3.4 m
        EXPECT_EQ(e.iode, 33);
        EXPECT_EQ(e.week, 2100);
        EXPECT_EQ(gnsstime_diff(e.toe, gnsstime_from_gpsweek(2100, 7200.0)), 0.0);
        EXPECT_EQ(gnsstime_diff(e.toc, gnsstime_from_gpsweek(2100, 7200.0)), 0.0);
    }
}

TEST(NvsSbas, WordsOfTheNavigationBitMessage) {
    // The SBAS message of a u-blox capture: eight words, the 250 bits from
    // the first bit on (the last six bits of the eighth word are padding).
    VEXAL_DATA_FILE(path, "binary/ubx/gnssconv_rxm_sfrbx_sbas.ubx");
    std::vector<uint32_t> words;
    for (const Frame& f : frames_of(vexal::testing::read_file(path))) {
        if (f.cls != 2 || f.id != 0x13) continue;
        for (int i = 0; i < 8; i++) words.push_back(le32(f.payload, 8 + 4 * i));
    }
    ASSERT_EQ(words.size(), 8u);
    // The GLONASS block comes first so that the decoder must step over its 19 bytes to reach the
    // SBAS block. The bad variant flips the lowest bit of the third word.
    auto bits_frame = [&](bool good) {
        Payload p;
        p.u1(2);                                  // blocks
        p.u1(0).u1(1).zeros(17);                  // a GLONASS block: 19 bytes
        p.u1(0).u1(4).u1(133 - 120).zeros(4);     // an SBAS block
        for (int i = 0; i < 8; i++) p.u4(words[i] ^ (!good && i == 2 ? 1u : 0u));
        p.u4(0).u4(0);
        return nvs_frame(0xE5, p.bytes);
    };
    Raw raw(RAWFMT_NVS);
    // An empty epoch gives the record a receiver time before the navigation bits arrive.
    ASSERT_EQ(feed_format(raw.get(), RAWFMT_NVS, raw_frame(1000.0, 2100, 18000.0, {})),
              std::vector<int>{RAW_OBS});
    EXPECT_TRUE(feed_format(raw.get(), RAWFMT_NVS, bits_frame(false)).empty());  // CRC fails
    EXPECT_EQ(feed_format(raw.get(), RAWFMT_NVS, bits_frame(true)), std::vector<int>{RAW_SBAS});
    EXPECT_EQ(raw->sbas_msg.prn, 133);
    for (int i = 0; i < 28; i++) {
        // Words are unpacked from the high byte down: byte 5 is words[1] >> 16. The 226 bits ahead
        // of the CRC fill 28 whole bytes and two bits more, so the partly filled last byte is left
        // out.
        EXPECT_EQ(raw->sbas_msg.msg[i], static_cast<uint8_t>(words[i / 4] >> (24 - 8 * (i % 4)))) << i;
    }
}

TEST(NvsMessages, MessagesShorterThanTheirFieldsAreLengthErrors) {
    std::string gps = Payload().u1(1).u1(7).zeros(130).bytes;    // week at 138 missing
    std::string glo = Payload().u1(2).u1(3).zeros(87).bytes;     // age at 93 missing
    // After the 7-byte block header only 26 bytes follow, fewer than the 40 of ten words.
    std::string sbas = Payload().u1(1).u1(0).u1(4).u1(13).zeros(30).bytes;  // words cut
    struct Case {
        std::string frame;
        const char* trace;
    } cases[] = {
        {nvs_frame(0x4A, std::string(31, '\1')), "nvs x4aiono length error"},
        {nvs_frame(0x4B, std::string(22, '\1')), "nvs x4btime length error"},
        {nvs_frame(0xE5, sbas), "nvs xf5bit message too short"},
        {nvs_frame(0xE5, Payload().u1(16).zeros(20).bytes), "nvs xf5bit message error: data blocks 16"},
        {nvs_frame(0xE5, Payload().u1(1).u1(0).u1(3).zeros(10).bytes), "nvs xf5bit SNS type unknown (got 3)"},
        {nvs_frame(0xF7, gps), "nvs xf7eph length error"},
        {nvs_frame(0xF7, glo), "nvs xf7eph length error"},
        {nvs_frame(0xF7, std::string(80, '\1')), "nvs xf7eph length error: len=84"},
        {nvs_frame(0xF5, Payload().r8(1.0).u2(5000).r8(0).zeros(9).bytes), "nvs xf5raw obs week error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace);
        Raw raw(RAWFMT_NVS);
        // A missing receiver time ends a GLONASS ephemeris without an error, so a time is set to
        // make the length check the only reason for refusal.
        raw->msg_time = gnsstime_from_gpsweek(2100, 0.0);
        TraceCapture trace(2);
        EXPECT_EQ(feed_format(raw.get(), RAWFMT_NVS, c.frame), std::vector<int>{RAW_ERROR});
        EXPECT_EQ(trace.count(c.trace), 1);
    }
}

TEST(NvsFraming, OverlongFrameIsAnErrorAndTheNextFrameDecodes) {
    const std::string good = raw_frame(1000.0, 2100, 18000.0, {G05});
    // The filler is not DLE, so nothing in it can close the frame or open another. The limit is
    // hit at 4096 bytes, and the rest must be skipped until the next frame starts.
    const std::string overlong = "\x10\xF5" + std::string(5000, '\x01');
    for (bool file : {false, true}) {
        SCOPED_TRACE(file);
        Raw raw(RAWFMT_NVS);
        TraceCapture trace(2);
        auto results = file ? run_format_bytes(raw.get(), RAWFMT_NVS, overlong + good)
                            : feed_format(raw.get(), RAWFMT_NVS, overlong + good);
        // RAW_NONE is taken out so that the byte entry and the file entry can be held to the same
        // sequence.
        results.erase(std::remove(results.begin(), results.end(), RAW_NONE), results.end());
        EXPECT_EQ(results, (std::vector<int>{RAW_ERROR, RAW_OBS}));
        EXPECT_EQ(trace.count("nvs message size error: len=4096"), 1);
    }
}

TEST(NvsCommands, FramesOfTheCommandTable) {
    // The expected bytes show the rules: the raw rate is sent as 10 divided by the rate, with 7
    // falling back to 10. CFG-BINR reads hex, skips words that are not hex and keeps two digits,
    // so 123 gives 0x12. A DLE value is doubled even as the message id, and an unknown command
    // gives no bytes.
    struct Case {
        const char* text;
        std::vector<uint8_t> frame;
    } cases[] = {
        {"CFG-PVTRATE", {0x10, 0xD7, 0x02, 0x10, 0x03}},
        {"CFG-PVTRATE 5", {0x10, 0xD7, 0x02, 0x05, 0x10, 0x03}},
        {"CFG-PVTRATE 16", {0x10, 0xD7, 0x02, 0x10, 0x10, 0x10, 0x03}},
        {"CFG-RAWRATE 7", {0x10, 0xF4, 0x0A, 0x10, 0x03}},
        {"CFG-RAWRATE 2", {0x10, 0xF4, 0x05, 0x10, 0x03}},
        {"CFG-RAWRATE 5", {0x10, 0xF4, 0x02, 0x10, 0x03}},
        {"CFG-RAWRATE 10", {0x10, 0xF4, 0x01, 0x10, 0x03}},
        {"CFG-SMOOTH", {0x10, 0xD7, 0x03, 0x01, 0x00, 0x10, 0x03}},
        {"CFG-BINR 1f a", {0x10, 0x1F, 0x0A, 0x10, 0x03}},
        {"CFG-BINR 10", {0x10, 0x10, 0x10, 0x10, 0x03}},
        {"CFG-BINR 1f xy 123", {0x10, 0x1F, 0x12, 0x10, 0x03}},
        {"CFG-OTHER 1", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        uint8_t buff[NVS_CMD_MAX_FRAME];
        const int n = gen_nvs(c.text, buff);
        EXPECT_EQ(std::vector<uint8_t>(buff, buff + n), c.frame);
    }
    // The longest command fits the documented buffer.
    std::string longest = "CFG-BINR";
    // Every argument is the DLE value and costs two bytes, so 31 of them make 62 bytes between the
    // leading DLE and the closing DLE ETX.
    for (int i = 0; i < 31; i++) longest += " 10";
    uint8_t buff[NVS_CMD_MAX_FRAME];
    EXPECT_EQ(gen_nvs(longest.c_str(), buff), NVS_CMD_MAX_FRAME);
    // The framing reads a doubled frame back as the bytes meant.
    Raw raw(RAWFMT_NVS);
    const int n = gen_nvs("CFG-PVTRATE 16", buff);
    EXPECT_TRUE(feed_format(raw.get(), RAWFMT_NVS, std::string(reinterpret_cast<char*>(buff), n)).empty());
    // The command is seven bytes on the wire and six in the buffer, because the doubled 0x10 is
    // stored once. Its id has no decoder, so the buffer is all there is to check.
    EXPECT_EQ(raw->msg_len, 6);
    EXPECT_EQ(raw->msg_buf[2], 0x02);
    EXPECT_EQ(raw->msg_buf[3], 0x10);
}
