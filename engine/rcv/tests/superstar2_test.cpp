// Superstar II decoder: the recorded capture, and messages built here for the
// carrier unwrapping, slip counters, SBAS messages and the length checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "rcv/rcv.h"
#include "rcv_test_support.h"
#include "trace_capture.h"

using namespace rcvtest;

namespace {

// Supplies the week and time that measurements() messages need before they can be decoded. The
// payload is 8 + 2 + 69 = 79 bytes, and framing adds 6, hence len=85 in the checksum trace below.
std::string ecef_time(int week, double tow) {
    return ss2_frame(21, Payload().r8(tow).u2(week).zeros(69).bytes);
}

struct Meas {
    int prn;
    int cn0;
    uint32_t code, carrier;
    int slip;
};

// The payload is an 11-byte header and 11 bytes per satellite. The message has a time of week but
// no week number, and PRNs are sent less one, so PRN 5 goes out as 4.
std::string measurements(double tow, int slew, const std::vector<Meas>& entries) {
    Payload d;
    d.u1(static_cast<uint8_t>(slew)).u1(0).u1(entries.size()).r8(tow);
    for (const Meas& m : entries) d.u1(m.prn - 1).u1(m.cn0).u4(m.code).u4(m.carrier).u1(m.slip);
    return ss2_frame(23, d.bytes);
}

}  // namespace

TEST(Superstar2Capture, MeasurementsBeforeAnyTimeAreErrorsThenSixEpochs) {
    VEXAL_DATA_FILE(path, "binary/novatel_superstar2/gpsd_superstar2.log");
    for (bool file : {true, false}) {
        SCOPED_TRACE(file);
        Raw raw(RAWFMT_SS2);
        TraceCapture trace(2);
        std::vector<std::vector<satobs_t>> epochs;
        // Copies the epoch while it is current, since the next one reuses obs_data. Other results
        // are ignored, so both branches can pass every code here.
        auto keep = [&](int r) {
            if (r == RAW_OBS) epochs.emplace_back(raw->obs_data.data, raw->obs_data.data + raw->obs_data.n);
        };
        std::vector<int> results;
        if (file) {
            results = run_format_file(raw.get(), RAWFMT_SS2, path, keep);
        } else {
            // Bytes are fed one at a time so that keep runs right after the byte that completes an
            // epoch; a result list alone would leave just the last epoch to inspect.
            for (char c : vexal::testing::read_file(path)) {
                const int r = input_ss2(raw.get(), static_cast<uint8_t>(c));
                if (r) results.push_back(r);
                keep(r);
            }
        }
        results.erase(std::remove(results.begin(), results.end(), RAW_NONE), results.end());
        EXPECT_EQ(results, (std::vector<int>{RAW_ERROR, RAW_OBS, RAW_OBS, RAW_OBS, RAW_OBS, RAW_OBS, RAW_OBS}));
        EXPECT_EQ(trace.count("ss2 id#23 message time adjustment error"), 1);
        ASSERT_EQ(epochs.size(), 6u);
        for (size_t e = 0; e < epochs.size(); e++) {
            ASSERT_EQ(epochs[e].size(), 5u);
            int week = 0;
            const double tow = gnsstime_to_gpsweek(epochs[e][0].time, &week);
            EXPECT_EQ(week, 1538);  // 2009-07-04
            // Epochs are one second apart, and the message refused for lack of time leaves no gap
            // among the six.
            EXPECT_EQ(tow, 539471.0 + e);
            for (const satobs_t& o : epochs[e]) {
                EXPECT_EQ(sat_to_system(o.sat, nullptr), SYS_GPS);
                EXPECT_GT(o.P[0], 20000e3);
                EXPECT_LT(o.P[0], 26000e3);
                EXPECT_EQ(o.code[0], CODE_L1C);
            }
        }
    }
}

TEST(Superstar2Messages, CarrierUnwrapsAndSlipCountersSetLossOfLock) {
    Raw raw(RAWFMT_SS2);
    // The time message must lead, or the measurements would be refused as in the capture test.
    std::string bytes = ecef_time(2100, 1000.0);
    const uint32_t cycles = 4096;  // carrier units per cycle (2 flag bits, 1/1024 cycle)
    bytes += measurements(1001.0, 0, {{5, 160, 0, 1000 * cycles, 7}});
    // The 32-bit counter wraps every 2^32 / 4096 = 1048576 cycles. Going from 1000 to 1048000 is
    // therefore read as a step back of 1576 cycles to -576, not as 1047000 forward. The added 1
    // sets a flag bit below the cycle count.
    bytes += measurements(1002.0, 0, {{5, 160, 0, 1048000 * cycles + 1, 8}});
    bytes += measurements(1003.0, 0, {{5, 160, 0, 1047990 * cycles, 8}});
    std::vector<satobs_t> obs;
    for (char c : bytes) {
        if (input_ss2(raw.get(), static_cast<uint8_t>(c)) == RAW_OBS) obs.push_back(raw->obs_data.data[0]);
    }
    ASSERT_EQ(obs.size(), 3u);
    // The correction accumulates, so the three epochs carry it once, twice and three times.
    const double step = 4.5803 + 1575.42;  // phase correction of each epoch without slew
    EXPECT_NEAR(obs[0].L[0], 1000.0 + step, 1e-6);
    EXPECT_NEAR(obs[1].L[0], 1048000.0 - 1048576.0 + 2 * step, 1e-6);
    EXPECT_NEAR(obs[2].L[0], 1047990.0 - 1048576.0 + 3 * step, 1e-6);  // offset kept
    // A fresh decoder holds slip count 0, so a first count of 7 already reads as a change.
    EXPECT_EQ(obs[0].lli[0], 1);      // 0 -> 7
    EXPECT_EQ(obs[1].lli[0], 1 + 2);  // 7 -> 8, and the carrier's half-cycle bit
    EXPECT_EQ(obs[2].lli[0], 0);      // 8 -> 8
    EXPECT_EQ(obs[2].snr[0], 160);
    EXPECT_NEAR(obs[0].P[0], 0.0, 1e-6);  // code 0 on the whole second
}

TEST(Superstar2Messages, FramingAndMessageChecks) {
    const std::string time = ecef_time(2100, 1000.0);
    std::string bad_complement = time;
    // Byte 2 is the complement of the id. A mismatch means that no message starts here, so the
    // bytes are passed over without an error.
    bad_complement[2] ^= 0x01;
    std::string bad_sum = time;
    // Byte 20 lies in the zero padding, so only the checksum can reveal the change.
    bad_sum[20] ^= 0x01;
    Payload sbas;
    sbas.u4(2100).r8(1234.6).u4(133);
    sbas.bytes += std::string(29, '\x5A');
    sbas.zeros(3);
    Payload sbas_other = sbas;
    // The PRN follows 4 + 8 bytes, low byte first. 100 is no SBAS PRN, and the message is ignored
    // without an error.
    sbas_other.bytes[12] = 100;  // PRN 100
    Payload sbas_time;  // a time of week no integer holds
    // Converting such a double to an integer is undefined in C++, so the decoder has to test the
    // range before the cast. The rest of the message is copied from the valid one, leaving time as
    // the sole difference.
    sbas_time.u4(2100).r8(-3.5e177).u4(133);
    sbas_time.bytes += sbas.bytes.substr(sbas_time.bytes.size());
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<int> results;
        const char* trace;
    } cases[] = {
        {"complement", bad_complement, {}, nullptr},
        {"checksum", bad_sum, {RAW_ERROR}, "ss2 message checksum error: type=21 len=85"},
        {"id#20 length", ss2_frame(20, std::string(70, '\0')), {RAW_ERROR}, "ss2 id#20 length error: len=76"},
        {"id#21 length", ss2_frame(21, std::string(78, '\0')), {RAW_ERROR}, "ss2 id#21 length error"},
        {"id#22 length", ss2_frame(22, std::string(72, '\0')), {RAW_ERROR}, "ss2 id#22 length error"},
        {"id#23 length", ss2_frame(23, Payload().u1(0).u1(0).u1(2).r8(1.0).zeros(11).bytes), {RAW_ERROR},
         "ss2 id#23 message length error: len=28"},
        {"id#67 length", ss2_frame(67, std::string(47, '\0')), {RAW_ERROR}, "ss2 id#67 length error"},
        {"id#22 without time", ss2_frame(22, std::string(73, '\0')), {RAW_ERROR},
         "ss2 id#22 week number unknown error"},
        {"sbas", ss2_frame(67, sbas.bytes), {RAW_SBAS}, nullptr},
        {"sbas prn", ss2_frame(67, sbas_other.bytes), {}, nullptr},
        {"sbas time", ss2_frame(67, sbas_time.bytes), {RAW_ERROR}, "ss2 id#67 time of week error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new decoder per case keeps the time unset. That is why id#22 with 73 bytes passes its
        // length check and then stops at the unknown week, while 72 bytes fail on length.
        Raw raw(RAWFMT_SS2);
        TraceCapture trace(2);
        EXPECT_EQ(feed_format(raw.get(), RAWFMT_SS2, c.bytes), c.results);
        if (c.trace) {
            EXPECT_EQ(trace.count(c.trace), 1);
        }
        if (c.results == std::vector<int>{RAW_SBAS}) {
            EXPECT_EQ(raw->sbas_msg.prn, 133);
            EXPECT_EQ(raw->sbas_msg.week, 2100);
            // The time of week is cut, not rounded: 1234.6 gives 1234.
            EXPECT_EQ(raw->sbas_msg.tow, 1234);
            // Index 28 is the last of the 29 message bytes, so this shows that the copy reaches
            // the end.
            EXPECT_EQ(raw->sbas_msg.msg[28], 0x5A);
        }
    }
}
