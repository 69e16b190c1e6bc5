// GW10 decoder on messages built here: RINEX epochs of a real receiver as
// raw measurements after the receiver time of a navigation solution, the
// measurement flags, parity-checked navigation words (parity computed here
// from the equations of IS-GPS-200), SBAS messages and the framing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "rcv/rcv.h"
#include "rcv_test_support.h"
#include "trace_capture.h"
#include "geo/constants.h"

using namespace rcvtest;

namespace {

constexpr double LAMBDA1 = CLIGHT / 1575.42e6;

int bcd(int v) { return (v / 10) * 16 + v % 10; }

// Navigation solution (0x20) with a UTC date and time of day.
std::string solution(int year, int month, int day, double tod, int flags = 0) {
    BigEndian b;
    b.zeros(31).u4(static_cast<uint32_t>(std::lround(tod * 16384.0)));
    b.u1(bcd(day)).u1(bcd(month)).u1(bcd(year / 100)).u1(bcd(year % 100));
    b.zeros(7).u2(flags).zeros(224 - 48);
    return gw10_frame(0x20, b.bytes);
}

struct Channel {
    int prn;
    double P;
    int snr;
    int32_t range;  // 1/256 cycle
    int flags;
};

std::string measurements(double tow, const std::vector<Channel>& channels) {
    BigEndian b;
    b.r8(tow);
    for (size_t i = 0; i < 16; i++) {
        if (i >= channels.size()) {
            b.zeros(23);
            continue;
        }
        const Channel& c = channels[i];
        b.u1(c.prn).u1(1).r8(c.P).zeros(6).u2(c.snr).u4(static_cast<uint32_t>(c.range)).u1(c.flags);
    }
    return gw10_frame(0x08, b.bytes);
}

// Parity bit D(25 + i) of IS-GPS-200: D29* or D30* and the source data bits
// d1..d24 listed for it.
const std::vector<int> PARITY_BITS[6] = {
    {1, 2, 3, 5, 6, 10, 11, 12, 13, 14, 17, 18, 20, 23},
    {2, 3, 4, 6, 7, 11, 12, 13, 14, 15, 18, 19, 21, 24},
    {1, 3, 4, 5, 7, 8, 12, 13, 14, 15, 16, 19, 20, 22},
    {2, 4, 5, 6, 8, 9, 13, 14, 15, 16, 17, 20, 21, 23},
    {1, 3, 5, 6, 7, 9, 10, 14, 15, 16, 17, 18, 21, 22, 24},
    {3, 5, 6, 8, 9, 10, 11, 13, 15, 19, 22, 23, 24},
};
const bool USES_D29[6] = {true, false, true, false, false, true};

// Ten GW10 navigation words of a subframe given as its 24-bit data words:
// the data bits as they are and the parity of IS-GPS-200 over them.
std::vector<uint32_t> words_with_parity(const uint32_t* data) {
    std::vector<uint32_t> words;
    int d29 = 0, d30 = 0;
    for (int w = 0; w < 10; w++) {
        uint32_t word = (data[w] & 0xFFFFFF) << 6;
        int parity[6];
        for (int i = 0; i < 6; i++) {
            int x = USES_D29[i] ? d29 : d30;
            for (int bit : PARITY_BITS[i]) x ^= (data[w] >> (24 - bit)) & 1;
            parity[i] = x;
            word |= static_cast<uint32_t>(x) << (5 - i);
        }
        d29 = parity[4];
        d30 = parity[5];
        words.push_back(word);
    }
    return words;
}

std::string navwords(int prn, const std::vector<uint32_t>& words) {
    BigEndian b;
    b.u4(123000).u1(prn);
    for (uint32_t w : words) b.u4(w);
    return gw10_frame(0x02, b.bytes);
}

// Subframe 4, page 18 (SV id 56): ionosphere, UTC and leap seconds.
std::vector<uint32_t> page18(int leaps) {
    uint32_t data[10] = {0x8B0000, 4u << 2};
    data[2] = (1u << 22) | (56u << 16) | (0x12u << 8) | 0x34u;  // data id 1, alpha0, alpha1
    data[3] = 0x560000;                                          // alpha2
    data[5] = 0x000001;                                          // A1
    data[6] = 0x000100;                                          // A0
    data[7] = (0x01u << 16) | (0x02u << 8) | 0x90u;              // A0, tot, WNt 144
    data[8] = static_cast<uint32_t>(leaps & 0xFF) << 16;
    return words_with_parity(data);
}

}  // namespace

TEST(Gw10Raw, MeasurementsNeedTheReceiverTimeAndDecodeRinexEpochs) {
    VEXAL_DATA_FILE(path, "relative/uofc_2007-324_nw1-nw2_1Hz/nw2_3240.07o");
    const auto epochs = rinex2_epochs(path, 4);
    Raw raw(RAWFMT_GW10);
    int week = 0;
    double tow = gnsstime_to_gpsweek(epochs[0].time, &week);
    {
        TraceCapture trace(2);
        EXPECT_TRUE(feed_format(raw.get(), RAWFMT_GW10, measurements(tow, {{5, 2e7, 40, 0, 0}})).empty());
        EXPECT_EQ(trace.count("decode_gw10raw: no gps week information"), 1);
    }
    // The solution's UTC time (2007: 14 leap seconds) gives the week.
    const calendar_t c = gnsstime_to_calendar(gnsstime_gps_to_utc(epochs[0].time));
    EXPECT_TRUE(feed_format(raw.get(), RAWFMT_GW10,
                            solution(static_cast<int>(c.year), static_cast<int>(c.month),
                                     static_cast<int>(c.day), c.hour * 3600 + c.minute * 60 + c.second))
                    .empty());
    EXPECT_EQ(gnsstime_diff(raw->msg_time, epochs[0].time), 0.0);
    for (size_t k = 0; k + 1 < epochs.size(); k++) {
        const RinexEpoch& e = epochs[k];
        tow = gnsstime_to_gpsweek(e.time, nullptr);
        std::vector<Channel> channels;
        for (const RinexSat& s : e.sats) {
            channels.push_back({s.prn, s.C1, static_cast<int>(std::lround(s.S1)),
                                static_cast<int32_t>(std::lround(-s.L1 * 256.0)), 0});
        }
        // The receiver's time of week a little off the millisecond: rounded,
        // the difference taken off range and phase.
        const double raw_tow = tow + 2e-7;
        const double skew = raw_tow - tow;  // as the double carries it
        ASSERT_EQ(feed_format(raw.get(), RAWFMT_GW10, measurements(raw_tow, channels)),
                  std::vector<int>{RAW_OBS});
        EXPECT_EQ(gnsstime_diff(raw->msg_time, e.time), 0.0);
        ASSERT_EQ(raw->obs_data.n, static_cast<int>(e.sats.size()));
        for (size_t i = 0; i < e.sats.size(); i++) {
            const satobs_t& o = raw->obs_data.data[i];
            const RinexSat& s = e.sats[i];
            EXPECT_EQ(o.sat, sat_from_system(SYS_GPS, s.prn));
            EXPECT_NEAR(o.P[0], s.C1 + skew * CLIGHT, 1e-6);
            EXPECT_NEAR(o.L[0], s.L1 + skew * CLIGHT / LAMBDA1, 1.0 / 256);
            EXPECT_NEAR(o.snr[0] / 4.0, s.S1, 0.5);
            EXPECT_EQ(o.lli[0], 0);
            EXPECT_EQ(o.code[0], CODE_L1C);
        }
    }
}

TEST(Gw10Raw, ChannelFlagsAndStates) {
    Raw raw(RAWFMT_GW10);
    ASSERT_TRUE(feed_format(raw.get(), RAWFMT_GW10, solution(2020, 5, 17, 7200.0)).empty());
    TraceCapture trace(2);
    const std::string m = measurements(gnsstime_to_gpsweek(raw->msg_time, nullptr),
                                       {{3, 2e7, 40, 256 * 100, 0x40},  // half cycle
                                        {4, 2e7, 40, 256 * 100, 0x80},  // no phase, loss of lock
                                        {6, 2e7, 40, 256 * 100, 0x01},  // invalid
                                        {140, 2e7, 40, 0, 0},           // SBAS PRN 140
                                        {50, 2e7, 40, 0, 0},            // no such satellite
                                        {7, 2e7, 40, INT32_MIN, 0}});   // most negative phase
    ASSERT_EQ(feed_format(raw.get(), RAWFMT_GW10, m), std::vector<int>{RAW_OBS});
    ASSERT_EQ(raw->obs_data.n, 4);
    EXPECT_EQ(raw->obs_data.data[3].L[0], 8388608.0);
    EXPECT_EQ(raw->obs_data.data[0].L[0], -100.5);
    EXPECT_EQ(raw->obs_data.data[0].lli[0], 0);
    EXPECT_EQ(raw->obs_data.data[1].L[0], 0.0);
    EXPECT_EQ(raw->obs_data.data[1].lli[0], LLI_SLIP);
    EXPECT_EQ(raw->obs_data.data[2].sat, sat_from_system(SYS_SBS, 140));
    EXPECT_EQ(trace.count("gw10raw raw data invalid: prn=6"), 1);
    EXPECT_EQ(trace.count("gw10raw satellite number error: prn=50"), 1);

    // A time of week outside the week is an error, not an epoch.
    TraceCapture tow_trace(2);
    for (double tow : {-1.0, 604800.0, std::nan("")}) {
        EXPECT_EQ(feed_format(raw.get(), RAWFMT_GW10, measurements(tow, {{3, 2e7, 40, 0, 0}})),
                  std::vector<int>{RAW_ERROR});
    }
    EXPECT_EQ(tow_trace.count("gw10raw time of week error"), 3);
}

TEST(Gw10Navigation, ParityIdAndIonosphereUtcPage) {
    const ClockAt clock(2020, 5, 17);
    struct Case {
        const char* name;
        std::vector<uint32_t> words;
        std::vector<int> results;
        const char* trace;
    } cases[] = {
        {"page 18", page18(18), {RAW_IONUTC}, nullptr},
        {"page 18 without leap seconds", page18(0), {}, nullptr},
        {"flipped data bit", page18(18), {RAW_ERROR}, "gw10 gps frame parity error: tow=123.0 prn= 5 word= 3"},
        {"subframe id 7", {}, {RAW_ERROR}, "gw10 gps frame id error"},
    };
    cases[2].words[2] ^= 1u << 20;
    const uint32_t bad_id[10] = {0x8B0000, 7u << 2};
    cases[3].words = words_with_parity(bad_id);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Raw raw(RAWFMT_GW10);
        raw->msg_time = gnsstime_from_gpsweek(2106, 0.0);
        TraceCapture trace(2);
        EXPECT_EQ(feed_format(raw.get(), RAWFMT_GW10, navwords(5, c.words)), c.results);
        if (c.trace) {
            EXPECT_EQ(trace.count(c.trace), 1);
        }
        if (!c.results.empty() && c.results[0] == RAW_IONUTC) {
            EXPECT_EQ(raw->nav_data.leaps, 18);
            EXPECT_EQ(raw->nav_data.ion_gps[0], 0x12 * std::ldexp(1.0, -30));
            EXPECT_EQ(raw->nav_data.utc_gps[1], std::ldexp(1.0, -50));
            EXPECT_EQ(raw->nav_data.utc_gps[3], 2192.0);  // 8-bit 144 nearest week 2106
        } else {
            EXPECT_EQ(raw->nav_data.leaps, 0);
            EXPECT_EQ(raw->nav_data.ion_gps[0], 0.0);
        }
    }
    Raw raw(RAWFMT_GW10);
    EXPECT_EQ(feed_format(raw.get(), RAWFMT_GW10, navwords(40, page18(18))), std::vector<int>{RAW_ERROR});
}

TEST(Gw10Messages, SbasSolutionFlagsAndFraming) {
    Raw raw(RAWFMT_GW10);
    raw->msg_time = gnsstime_from_gpsweek(2100, 10.0);
    BigEndian sbas;
    sbas.u4(604000000).u1(129);  // time of week of the message: the week before
    for (int i = 0; i < 29; i++) sbas.u1(0x40 + i);
    sbas.zeros(40 - 2 - 1 - sbas.bytes.size());
    ASSERT_EQ(feed_format(raw.get(), RAWFMT_GW10, gw10_frame(0x03, sbas.bytes)), std::vector<int>{RAW_SBAS});
    EXPECT_EQ(raw->sbas_msg.prn, 129);
    EXPECT_EQ(raw->sbas_msg.week, 2099);
    EXPECT_EQ(raw->sbas_msg.tow, 604000);
    EXPECT_EQ(raw->sbas_msg.msg[27], 0x40 + 27);
    EXPECT_EQ(raw->sbas_msg.msg[28], (0x40 + 28) & 0xC0);

    // An invalid solution time sets nothing.
    Raw fresh(RAWFMT_GW10);
    EXPECT_TRUE(feed_format(fresh.get(), RAWFMT_GW10, solution(2020, 5, 17, 10.0, 0x0400)).empty());
    EXPECT_EQ(fresh->msg_time.time, 0);

    // A checksum error, then the message inside it and one after it.
    // The 67-byte message's last byte (its checksum) is byte 62 of the other.
    const std::string inner = solution(2020, 5, 17, 10.0);
    const std::string outer = std::string("\x8B\x23\0\0", 4) + inner.substr(0, 63);
    ASSERT_NE(gw10_frame(0x23, outer.substr(2, 64)), outer);
    TraceCapture trace(2);
    for (bool file : {false, true}) {
        Raw r(RAWFMT_GW10);
        auto results = file ? run_format_bytes(r.get(), RAWFMT_GW10, outer + inner.substr(63))
                            : feed_format(r.get(), RAWFMT_GW10, outer + inner.substr(63));
        results.erase(std::remove(results.begin(), results.end(), RAW_NONE), results.end());
        EXPECT_EQ(results, std::vector<int>{RAW_ERROR});
        const gnsstime_t expected = gnsstime_utc_to_gps(gnsstime_from_calendar({2020, 5, 17, 0, 0, 10}));
        EXPECT_EQ(gnsstime_diff(r->msg_time, expected), 0.0);
    }
    EXPECT_EQ(trace.count("gw10 message checksum error msg=35"), 2);
}
