// SkyTraq decoder: the recorded binary capture checked for code, carrier and
// Doppler consistency, the other captures (NMEA, 0xA8) without errors, and
// frames built here for the edge cases, the length checks and the command
// generator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "rcv/rcv.h"
#include "rcv_test_support.h"
#include "trace_capture.h"

using namespace rcvtest;

namespace {

// Carrier wavelength in metres, about 0.1903; it turns cycles into metres and Hz into metres per
// second.
constexpr double LAMBDA_L1 = 299792458.0 / 1575.42e6;

// The epoch message sets the time and issue number that a following raw_frame is checked against,
// so tests send it first and with the same iod. Time of week is in milliseconds: 5000 decodes to
// 5.0 s.
std::string epoch_frame(int iod, int week, uint32_t tow_ms) {
    return stq_frame(BigEndian().u1(0xDC).u1(iod).u2(week).u4(tow_ms).u2(1000).bytes);
}

// Fields stand in the order raw_frame writes them. In flags, the cases below show 0x04 marking a
// usable carrier phase and 0x08 a slip, which counts only when the phase is present.
struct RawEntry {
    int id;
    int cn0;
    double P, L;
    float D;
    int flags;
};

// The payload is 3 header bytes plus 23 bytes per entry. A negative count writes the real number
// of entries; another value is written as given, whatever the list holds.
std::string raw_frame(int iod, const std::vector<RawEntry>& entries, int count = -1) {
    BigEndian b;
    b.u1(0xDD).u1(iod).u1(count < 0 ? entries.size() : count);
    for (const RawEntry& e : entries) b.u1(e.id).u1(e.cn0).r8(e.P).r8(e.L).r4(e.D).u1(e.flags);
    return stq_frame(b.bytes);
}

}  // namespace

TEST(SkyTraqCapture, TwoEpochsOfFiveGpsSatellitesAgreeInCodeCarrierAndDoppler) {
    VEXAL_DATA_FILE(path, "binary/skytraq/gpsd_skytraq-bin.log");
    // 30 March 2016 lies in GPS week 1890, the week both epochs must report.
    const ClockAt clock(2016, 3, 30);
    Raw raw(RAWFMT_STQ);
    struct Epoch {
        int iod, week;
        std::vector<satobs_t> obs;
    };
    std::vector<Epoch> epochs;
    // The records are copied inside the callback because raw has one obs_data, which the next
    // epoch fills again.
    const auto results = run_format_file(raw.get(), RAWFMT_STQ, path, [&](int r) {
        if (r != RAW_OBS) return;
        int week = 0;
        gnsstime_to_gpsweek(raw->msg_time, &week);
        epochs.push_back({raw->data_issue, week,
                          std::vector<satobs_t>(raw->obs_data.data, raw->obs_data.data + raw->obs_data.n)});
    });
    EXPECT_EQ(std::count(results.begin(), results.end(), RAW_ERROR), 0);
    ASSERT_EQ(epochs.size(), 2u);
    EXPECT_EQ(epochs[0].iod, 149);
    EXPECT_EQ(epochs[1].iod, 155);
    const double dt = gnsstime_diff(epochs[1].obs[0].time, epochs[0].obs[0].time);
    EXPECT_EQ(dt, 6.0);
    for (int e = 0; e < 2; e++) {
        EXPECT_EQ(epochs[e].week, 1890);
        ASSERT_EQ(epochs[e].obs.size(), 5u);
        std::vector<int> prns;
        for (const satobs_t& o : epochs[e].obs) {
            int prn = 0;
            EXPECT_EQ(sat_to_system(o.sat, &prn), SYS_GPS);
            prns.push_back(prn);
            EXPECT_GT(o.P[0], 20500e3);
            EXPECT_LT(o.P[0], 24400e3);
            EXPECT_EQ(o.code[0], CODE_L1C);
        }
        // The same order in both epochs lets the loop below pair records by index. It also makes
        // index 0 G02, index 1 G28 and index 2 G24.
        EXPECT_EQ(prns, (std::vector<int>{2, 28, 24, 17, 19}));
    }
    for (int i = 0; i < 5; i++) {
        const satobs_t& a = epochs[0].obs[i];
        const satobs_t& b = epochs[1].obs[i];
        SCOPED_TRACE(static_cast<int>(a.sat));
        const double range_rate = (b.P[0] - a.P[0]) / dt;
        // A positive Doppler means a shrinking range, hence the minus sign. The mean of the two
        // epochs stands for the rate over the 6 s between them: +1000 Hz on average goes with
        // about -190 m/s of code change.
        const double doppler_rate = -LAMBDA_L1 * (a.D[0] + b.D[0]) / 2.0;
        EXPECT_NEAR(range_rate, doppler_rate, 10.0);
    }
    // G02 carries no slip flag: its carrier follows its code.
    const satobs_t& a = epochs[0].obs[0];
    const satobs_t& b = epochs[1].obs[0];
    EXPECT_EQ(a.lli[0] | b.lli[0], 0);
    // The unknown whole-cycle offset of the carrier cancels in the difference, so it compares
    // directly with the code change. A slip between the epochs would break this, which is why both
    // flags are checked first.
    EXPECT_NEAR(LAMBDA_L1 * (b.L[0] - a.L[0]), b.P[0] - a.P[0], 1.0);
    // G24 reports a slip, G28 does not.
    EXPECT_EQ(epochs[0].obs[2].lli[0], LLI_SLIP);
    EXPECT_EQ(epochs[0].obs[1].lli[0], 0);
}

// Just these two result codes are counted, so a capture may return others without failing the
// test.
TEST(SkyTraqCapture, OtherCapturesGiveNoErrorAndNoObservations) {
    for (const char* name : {"gpsd_skytraq-A8.log", "gpsd_skytraq-PX1172RH_DS.log",
                             "gpsd_skytraq-dgps.log", "gpsd_venus634lp.log"}) {
        SCOPED_TRACE(name);
        VEXAL_DATA_FILE(path, std::string("binary/skytraq/") + name);
        Raw raw(RAWFMT_STQ);
        const auto results = run_format_file(raw.get(), RAWFMT_STQ, path);
        EXPECT_EQ(std::count(results.begin(), results.end(), RAW_ERROR), 0);
        EXPECT_EQ(std::count(results.begin(), results.end(), RAW_OBS), 0);
    }
}

TEST(SkyTraqCapture, ByteEntryGivesWhatTheFileEntryGives) {
    VEXAL_DATA_FILE(path, "binary/skytraq/gpsd_skytraq-bin.log");
    const ClockAt clock(2016, 3, 30);
    // Each entry point gets its own decoder, so no state left by one run can affect the other.
    Raw file(RAWFMT_STQ), bytes(RAWFMT_STQ);
    std::vector<int> from_file = run_format_file(file.get(), RAWFMT_STQ, path);
    from_file.erase(std::remove(from_file.begin(), from_file.end(), RAW_NONE), from_file.end());
    EXPECT_EQ(feed_format(bytes.get(), RAWFMT_STQ, vexal::testing::read_file(path)), from_file);
    // Pinning the list itself keeps two equally empty results from passing the comparison above.
    EXPECT_EQ(from_file, (std::vector<int>{RAW_OBS, RAW_OBS}));
}

TEST(SkyTraqMessages, RawMeasurementEdgeCases) {
    // Ids imply the system: 65 is GLONASS slot 1 (less 64), 203 is BeiDou 3 (less 200), and 201
    // stays QZSS PRN 201. A phase of 1.5e9 cycles comes out 2e9 lower, as -5e8. Flags 0x0B lack
    // the phase bit 0x04, so phase and slip are both zero although 0x08 is set; 0x0F has both bits
    // and reports the slip.
    struct Case {
        const char* name;
        const char* opt;
        RawEntry entry;
        int sys, prn;
        double L;
        uint8_t lli;
    } cases[] = {
        {"QZSS takes 201", nullptr, {201, 40, 2.1e7, 1000.0, 5.0f, 0x07}, SYS_QZS, 201, 1000.0, 0},
        {"BeiDou 203", nullptr, {203, 40, 2.1e7, 1000.0, 5.0f, 0x07}, SYS_CMP, 3, 1000.0, 0},
        {"GLONASS 65", nullptr, {65, 40, 2.1e7, 1000.0, 5.0f, 0x07}, SYS_GLO, 1, 1000.0, 0},
        {"phase reduced", nullptr, {5, 40, 2.1e7, 1.5e9, 5.0f, 0x07}, SYS_GPS, 5, -5e8, 0},
        {"no phase: no slip", nullptr, {5, 40, 2.1e7, 1000.0, 5.0f, 0x0B}, SYS_GPS, 5, 0.0, 0},
        {"slip with phase", nullptr, {5, 40, 2.1e7, 1000.0, 5.0f, 0x0F}, SYS_GPS, 5, 1000.0, LLI_SLIP},
        {"inverted phase", "-INVCP", {5, 40, 2.1e7, 1000.0, 5.0f, 0x07}, SYS_GPS, 5, -1000.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Raw raw(RAWFMT_STQ, c.opt);
        // The epoch frame gives no result of its own, so the pair yields a single RAW_OBS.
        EXPECT_EQ(feed_format(raw.get(), RAWFMT_STQ, epoch_frame(7, 2100, 1000) + raw_frame(7, {c.entry})),
                  std::vector<int>{RAW_OBS});
        ASSERT_EQ(raw->obs_data.n, 1);
        const satobs_t& o = raw->obs_data.data[0];
        int prn = 0;
        EXPECT_EQ(sat_to_system(o.sat, &prn), c.sys);
        EXPECT_EQ(prn, c.prn);
        EXPECT_EQ(o.L[0], c.L);
        EXPECT_EQ(o.lli[0], c.lli);
        EXPECT_EQ(o.P[0], 2.1e7);
        EXPECT_EQ(o.D[0], 5.0f);
        // Signal strength is stored in quarter units: 40 * 4 = 160.
        EXPECT_EQ(o.snr[0], 160);
        EXPECT_EQ(o.code[0], c.sys == SYS_CMP ? CODE_L2I : CODE_L1C);
        EXPECT_EQ(gnsstime_diff(o.time, gnsstime_from_gpsweek(2100, 1.0)), 0.0);
    }
}

TEST(SkyTraqMessages, EightySatellitesGiveTheFirstSixtyFour) {
    std::vector<RawEntry> entries;
    // Ids repeat after 32, and the added i makes each code range unique, so a record can be traced
    // to its entry. The payload is 3 + 80 * 23 = 1843 bytes, well below the length refused in the
    // next test.
    for (int i = 0; i < 80; i++) entries.push_back({1 + i % 32, 40, 2.1e7 + i, 0.0, 0.0f, 0x01});
    Raw raw(RAWFMT_STQ);
    EXPECT_EQ(feed_format(raw.get(), RAWFMT_STQ, epoch_frame(3, 2100, 0) + raw_frame(3, entries)),
              std::vector<int>{RAW_OBS});
    ASSERT_EQ(raw->obs_data.n, RAW_MAX_OBS);
    // Entry 63 has id 32, as entry 31 did: a repeated satellite takes a record of its own instead
    // of replacing the earlier one.
    EXPECT_EQ(raw->obs_data.data[63].P[0], 2.1e7 + 63);
}

TEST(SkyTraqMessages, RejectedFramesAreErrorsAndTheNextFrameDecodes) {
    const std::string good = epoch_frame(9, 2100, 5000);
    std::string bad_byte = epoch_frame(1, 2100, 0);
    // Sync and length fill bytes 0 to 3 and the payload starts at 4, so byte 7 is the low byte of
    // the week.
    bad_byte[7] ^= 0x01;
    std::string bad_tail = epoch_frame(1, 2100, 0);
    bad_tail.back() = 'x';
    // Only the header is sent. The decoder must refuse the length at once and look for sync again,
    // or it would swallow the good frame as payload.
    const std::string long_header = std::string("\xA0\xA1\x0F\xFA", 4);  // 4090 + 7 bytes
    // The frame's own length and checksum are right, so it fails in the epoch decoder: 5 payload
    // bytes where epoch_frame writes 10.
    const std::string short_epoch = stq_frame(BigEndian().u1(0xDC).u1(1).u2(2100).u1(0).bytes);
    const std::string other_iod = epoch_frame(5, 2100, 0) + raw_frame(6, {{5, 40, 2.1e7, 0, 0, 1}});
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<int> results;
        const char* trace;
    } cases[] = {
        {"payload byte", bad_byte + good, {RAW_ERROR}, "stq checksum error"},
        {"tail", bad_tail + good, {RAW_ERROR}, "stq checksum error"},
        {"length", long_header + good, {RAW_ERROR}, "stq message length error: len=4097"},
        {"short epoch", short_epoch + good, {RAW_ERROR}, "stq epoch length error"},
        {"iod", other_iod + good, {RAW_ERROR}, "stq raw iod error: iod=6 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool file : {false, true}) {
            Raw raw(RAWFMT_STQ);
            TraceCapture trace(2);
            auto results = file ? run_format_bytes(raw.get(), RAWFMT_STQ, c.bytes)
                                : feed_format(raw.get(), RAWFMT_STQ, c.bytes);
            results.erase(std::remove(results.begin(), results.end(), RAW_NONE), results.end());
            EXPECT_EQ(results, c.results);
            EXPECT_EQ(trace.count(c.trace), 1);
            EXPECT_EQ(raw->data_issue, 9);  // the good frame after it
            // No rejected frame carries 5.0 s, so this time can come only from the good frame.
            EXPECT_EQ(gnsstime_diff(raw->msg_time, gnsstime_from_gpsweek(2100, 5.0)), 0.0);
        }
    }
}

TEST(SkyTraqMessages, ShortMessagesAreLengthErrors) {
    // The frames are valid but their payloads end early, so each message's own check must catch
    // it. For 0xDD, two entries need 3 + 2 * 23 = 49 bytes and 47 are given; len=54 adds the 7
    // framing bytes. For 0xE5, one entry needs 14 + 31 bytes: 14 + 29 fails as a raw error, while
    // 11 bytes do not even fill the header and fail as a rawx error.
    struct Case {
        std::string payload;
        const char* trace;
    } cases[] = {
        {BigEndian().u1(0xDD).u1(0).u1(2).zeros(44).bytes, "stq raw length error: len=54 nsat=2"},
        {BigEndian().u1(0xE5).u1(1).u1(0).u2(2100).u4(0).zeros(4).u1(1).zeros(29).bytes,
         "stq raw length error"},
        {BigEndian().u1(0xE5).zeros(10).bytes, "stq rawx length error"},
        {BigEndian().u1(0xE0).u1(5).u1(1).zeros(29).bytes, "stq gps/qzss subframe length error"},
        {BigEndian().u1(0xE1).u1(70).u1(1).zeros(8).bytes, "stq glo string length error"},
        {BigEndian().u1(0x5C).u1(1).u1(1).zeros(39).bytes, "stq glo string length error"},
        {BigEndian().u1(0xE2).u1(210).u1(1).zeros(27).bytes, "stq bds subframe length error"},
        {BigEndian().u1(0x83).bytes, "stq ack length error"},
        {BigEndian().u1(0x84).bytes, "stq nack length error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace);
        Raw raw(RAWFMT_STQ);
        TraceCapture trace(2);
        EXPECT_EQ(feed_format(raw.get(), RAWFMT_STQ, stq_frame(c.payload)), std::vector<int>{RAW_ERROR});
        EXPECT_EQ(trace.count(c.trace), 1);
    }
}

TEST(SkyTraqMessages, ExtendedRawMeasurementsAndGlonassChannels) {
    BigEndian b;
    // The last byte is the entry count. It is written before the entries, so it must be kept equal
    // to the number of entry() calls below.
    b.u1(0xE5).u1(1).u1(42).u2(2100).u4(345678000).u2(1000).u1(0).u1(0).u1(3);
    auto entry = [&](int gnss, int prn, int chan, double P, double L, float D, int flags) {
        b.u1(gnss).u1(prn).u1(chan).u1(45).r8(P).r8(L).r4(D).zeros(3).u2(flags).zeros(2);
    };
    // This message sends the channel with 7 added, so 12 decodes to 5.
    entry(2, 7, 7 + 5, 2.2e7, 1234.5, -10.0f, 0x07);  // GLONASS slot 7, channel 5
    entry(3, 11, 0, 2.3e7, -4321.25, 20.0f, 0x0F);     // Galileo E11, slip
    entry(9, 1, 0, 2.3e7, 1.0, 1.0f, 0x07);            // unknown system: skipped
    Raw raw(RAWFMT_STQ);
    TraceCapture trace(2);
    EXPECT_EQ(feed_format(raw.get(), RAWFMT_STQ, stq_frame(b.bytes)), std::vector<int>{RAW_OBS});
    // An unknown system costs only its own entry: it is traced, and the other two still make an
    // observation result.
    EXPECT_EQ(trace.count("stq rawx gnss type error: type=9"), 1);
    EXPECT_EQ(raw->data_issue, 42);
    EXPECT_EQ(gnsstime_diff(raw->msg_time, gnsstime_from_gpsweek(2100, 345678.0)), 0.0);
    ASSERT_EQ(raw->obs_data.n, 2);
    EXPECT_EQ(raw->obs_data.data[0].sat, sat_from_system(SYS_GLO, 7));
    EXPECT_EQ(raw->obs_data.data[0].L[0], 1234.5);
    // Slots count from 1 and the array from 0, so slot 7 is at index 6.
    EXPECT_EQ(raw->nav_data.geph[6].frq, 5);
    EXPECT_EQ(raw->obs_data.data[1].sat, sat_from_system(SYS_GAL, 11));
    EXPECT_EQ(raw->obs_data.data[1].lli[0], LLI_SLIP);
    EXPECT_EQ(raw->obs_data.data[1].D[0], 20.0f);

    // The GLONASS channel reply sets the slot's channel too.
    EXPECT_EQ(feed_format(raw.get(), RAWFMT_STQ,
                          stq_frame(BigEndian().u1(0x5C).u1(7).u1(0xFE).zeros(40).bytes)),
              std::vector<int>{});
    // Here the channel is a plain signed byte without the added 7: 0xFE is -2. The reply updates
    // the table but returns no result.
    EXPECT_EQ(raw->nav_data.geph[6].frq, -2);
}

TEST(SkyTraqMessages, UtcWeekOfSubframeFourFollowsTheMessageTime) {
    // Subframe 4, page 18 (SV id 56): WNt 5 at bit 184, leap seconds 18.
    uint8_t sub[30] = {0x8B};
    // The subframe number sits above the two lowest bits of this byte.
    sub[5] = 4 << 2;
    sub[6] = 0x40 | 56;  // data id 1, SV id 56
    sub[23] = 5;         // bits 184..191
    sub[24] = 18;        // bits 192..199
    Raw raw(RAWFMT_STQ);
    // WNt holds only the low 8 bits of the week, so the epoch frame must come first to supply the
    // full week.
    const std::string bytes = epoch_frame(1, 2300, 0) +
                              stq_frame(BigEndian().u1(0xE0).u1(5).u1(4).raw(std::string(
                                            reinterpret_cast<const char*>(sub), 30)).bytes);
    EXPECT_EQ(feed_format(raw.get(), RAWFMT_STQ, bytes), std::vector<int>{RAW_IONUTC});
    // Weeks with low byte 5 around 2300 are 2053 (8 * 256 + 5) and 2309 (9 * 256 + 5). The second
    // is 9 weeks away and the first 247, so 2309 is taken.
    EXPECT_EQ(raw->nav_data.utc_gps[3], 2309.0);
    EXPECT_EQ(raw->nav_data.leaps, 18);
}

TEST(SkyTraqCommands, FramesOfTheCommandTable) {
    // The byte before 0D 0A is the XOR of the payload: 0x5B ^ 0x03 = 0x58. Surplus arguments are
    // dropped (the 9 of CFG-SERI), missing ones become 0, and large ones keep their low byte (258
    // gives 2). The rate 10 is sent as the code 4, with the unit text ignored. Unknown or empty
    // commands give no frame.
    struct Case {
        const char* text;
        std::vector<uint8_t> frame;
    } cases[] = {
        {"GET-GLOEPH 3", {0xA0, 0xA1, 0x00, 0x02, 0x5B, 0x03, 0x58, 0x0D, 0x0A}},
        {"CFG-SERI 5 1 2 9", {0xA0, 0xA1, 0x00, 0x04, 0x05, 5, 1, 2, 0x05 ^ 5 ^ 1 ^ 2, 0x0D, 0x0A}},
        {"CFG-FMT 258", {0xA0, 0xA1, 0x00, 0x03, 0x09, 2, 0, 0x09 ^ 2, 0x0D, 0x0A}},
        {"CFG-RATE 10Hz", {0xA0, 0xA1, 0x00, 0x08, 0x12, 4, 0, 0, 0, 0, 0, 0, 0x12 ^ 4, 0x0D, 0x0A}},
        {"CFG-BIN 7 1", {0xA0, 0xA1, 0x00, 0x09, 0x1E, 7, 1, 0, 0, 0, 0, 0, 0, 0x1E ^ 7 ^ 1, 0x0D, 0x0A}},
        {"CFG-NONE 1", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        uint8_t buff[STQ_CMD_MAX_FRAME];
        const int n = gen_stq(c.text, buff);
        // For a refused command n is 0, so the range is empty and the unset buffer is not read.
        EXPECT_EQ(std::vector<uint8_t>(buff, buff + n), c.frame);
    }
    uint8_t buff[STQ_CMD_MAX_FRAME];
    // 22 bytes are 15 of payload and 7 of framing, which puts the checksum at index 19. ASSERT
    // stops the test before unset bytes are read.
    ASSERT_EQ(gen_stq("RESTART", buff), 22);
    EXPECT_EQ(buff[4], 0x01);
    EXPECT_EQ(buff[5], 0);  // mode
    // The checksum equals the id, so the remaining payload bytes must XOR to zero.
    EXPECT_EQ(buff[19], 0x01);
    // A generated frame decodes as a frame of the format (acknowledged id).
    Raw raw(RAWFMT_STQ);
    // An empty list means that length, checksum and tail were accepted; a framing fault would show
    // as RAW_ERROR.
    EXPECT_EQ(feed_format(raw.get(), RAWFMT_STQ, std::string(reinterpret_cast<char*>(buff), 22)),
              std::vector<int>{});
}
