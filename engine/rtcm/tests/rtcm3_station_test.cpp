// RTCM 3 dispatcher and station messages: recorded 1005/1006/1033 against a
// hand decode of their bits, length and station-id rules, counters, texts
// and descriptions on frames built in the test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "frame_builder.h"
#include "rtcm/rtcm.h"
#include "test_data.h"
#include "trace_capture.h"

using rtcm_fixture::BitReader;
using rtcm_fixture::BitWriter;

namespace {

// Holds an initialised decoder record for the length of a test. The options text goes to
// init_rtcm, so a test can set a station filter or the real-time clock; the fixed start time keeps
// runs repeatable.
struct Control {
    std::unique_ptr<rtcmctr_t> rtcm{new rtcmctr_t()};
    explicit Control(const char* options = nullptr) {
        EXPECT_EQ(init_rtcm(rtcm.get(), options), 1);
        rtcm->time = gnsstime_from_gpsweek(2000, 100000.0);
    }
    ~Control() { free_rtcm(rtcm.get()); }
    rtcmctr_t* operator->() { return rtcm.get(); }
    rtcmctr_t* get() { return rtcm.get(); }
};

// Puts a payload into the record as the assembler leaves a checked frame
// and decodes it.
int decode_payload(rtcmctr_t* rtcm, const std::vector<uint8_t>& payload) {
    const std::vector<uint8_t> f = rtcm_fixture::rtcm3_frame(payload);
    std::memcpy(rtcm->buffer, f.data(), f.size());
    // The copied frame includes its CRC, but frame_length leaves those three bytes out, so it is
    // the payload size plus 3. Calling the dispatcher directly allows wrong payload sizes to be
    // tried without the byte-wise assembler.
    rtcm->frame_length = static_cast<int>(payload.size()) + 3;
    return decode_rtcm3(rtcm);
}

// Payload of `bytes` bytes (0-padded or cut).
std::vector<uint8_t> sized(const BitWriter& w, size_t bytes) {
    std::vector<uint8_t> p = w.bytes();
    p.resize(bytes, 0);
    return p;
}

// 1005/1006 payload.
BitWriter station_position(int number, int staid, int64_t x, int64_t y, int64_t z, int height = 0) {
    // The fields add up to 152 bits, or 19 bytes, for 1005 and to 168 bits, or 21 bytes, for 1006
    // with its height. Adding the three leading bytes gives the frame lengths 22 and 24 that the
    // length test relies on. Coordinates and height count 0.0001 m.
    BitWriter w;
    w.put(number, 12);
    w.put(staid, 12);
    w.put(12, 6);  // ITRF year
    w.put(0xF, 4);
    w.put_signed(x, 38);
    w.put(0, 2);
    w.put_signed(y, 38);
    w.put(0, 2);
    w.put_signed(z, 38);
    if (number == 1006) w.put(height, 16);
    return w;
}

// Counted texts of 1007/1008/1033.
BitWriter descriptors(int number, int staid, const std::vector<std::string>& texts, int setup) {
    BitWriter w;
    w.put(number, 12);
    w.put(staid, 12);
    // Each text has its own length byte. The antenna setup id sits between the first text and the
    // next length byte, so it is written once, after text 0.
    for (size_t i = 0; i < texts.size(); i++) {
        w.put(texts[i].size(), 8);
        w.put_text(texts[i]);
        if (i == 0) w.put(setup, 8);
    }
    return w;
}

std::vector<uint8_t> frame_of(const std::string& relative) {
    const std::string bytes = vexal::testing::read_file(vexal::testing::data_path(relative));
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace

// ---------------------------------------------------------------- recorded messages

TEST(Rtcm3StationRecorded, AntennaReferencePointsEqualTheirBits) {
    for (const char* name : {"gnssconv_1005.rtcm", "gnssconv_1006.rtcm"}) {
        SCOPED_TRACE(name);
        VEXAL_DATA_FILE(path, std::string("binary/rtcm3/single_msgs/") + name);
        const std::vector<uint8_t> f = frame_of(std::string("binary/rtcm3/single_msgs/") + name);
        // Reading starts at bit 24, behind preamble and length. The skips pass over flag fields
        // between the coordinates that this test does not compare.
        BitReader r(f, 24);
        const int number = static_cast<int>(r.u(12));
        const int staid = static_cast<int>(r.u(12));
        const int itrf = static_cast<int>(r.u(6));
        r.skip(4);
        const double x = r.s(38) * 0.0001;
        r.skip(2);
        const double y = r.s(38) * 0.0001;
        r.skip(2);
        const double z = r.s(38) * 0.0001;
        const double h = number == 1006 ? r.u(16) * 0.0001 : 0.0;

        Control d;
        int status = 0;
        for (uint8_t b : f) {
            const int s = input_rtcm3(d.get(), b);
            // Bytes inside a frame return 0, so keeping the last nonzero status gives the result
            // of the message even if further bytes follow it.
            if (s) status = s;
        }
        EXPECT_EQ(status, RTCM_STATION);
        EXPECT_EQ(d->station_id, staid);
        EXPECT_EQ(d->station.itrf_year, itrf);
        EXPECT_EQ(d->station.delta_kind, number == 1006 ? 1 : 0);
        EXPECT_DOUBLE_EQ(d->station.approx_position[0], x);
        EXPECT_DOUBLE_EQ(d->station.approx_position[1], y);
        EXPECT_DOUBLE_EQ(d->station.approx_position[2], z);
        EXPECT_DOUBLE_EQ(d->station.antenna_height, h);
        // A position on the earth's surface.
        EXPECT_NEAR(std::sqrt(x * x + y * y + z * z), 6.37e6, 3e4);
    }
}

TEST(Rtcm3StationRecorded, ReceiverAndAntennaDescriptorsEqualTheirBytes) {
    VEXAL_DATA_FILE(path, "binary/rtcm3/single_msgs/gnssconv_1033.rtcm");
    const std::vector<uint8_t> f = frame_of("binary/rtcm3/single_msgs/gnssconv_1033.rtcm");
    // Bit 36 is 24 bits of frame start plus the 12-bit message number, so the first field read is
    // the station id.
    BitReader r(f, 36);
    const int staid = static_cast<int>(r.u(12));
    std::string texts[5];
    int setup = 0;
    for (int k = 0; k < 5; k++) {
        texts[k] = r.text(static_cast<int>(r.u(8)));
        if (k == 0) setup = static_cast<int>(r.u(8));
    }
    Control c;
    int status = 0;
    for (uint8_t b : f) {
        const int s = input_rtcm3(c.get(), b);
        if (s) status = s;
    }
    EXPECT_EQ(status, RTCM_STATION);
    EXPECT_EQ(c->station_id, staid);
    EXPECT_EQ(c->station.antenna_descriptor, texts[0]);
    EXPECT_EQ(c->station.antenna_setup_id, setup);
    EXPECT_EQ(c->station.antenna_serial, texts[1]);
    EXPECT_EQ(c->station.receiver_type, texts[2]);
    EXPECT_EQ(c->station.receiver_version, texts[3]);
    EXPECT_EQ(c->station.receiver_serial, texts[4]);
    // A fixed word from the recording guards against both readers agreeing on wrongly placed text.
    EXPECT_EQ(texts[2], "RCV");
}

// ---------------------------------------------------------------- station messages

TEST(Rtcm3Station, PositionMessagesCheckTheirLength) {
    const struct {
        int number;
        size_t frame_bytes;  // frame length without CRC
        int status;
    } rows[] = {{1005, 21, -1}, {1005, 22, 5}, {1005, 23, -1},
                {1006, 23, -1}, {1006, 24, 5}, {1006, 30, 5}};
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.number) + " " + std::to_string(row.frame_bytes));
        Control c;
        TraceCapture trace;
        const BitWriter w = station_position(row.number, 9, 1, 2, 3, 4);
        EXPECT_EQ(decode_payload(c.get(), sized(w, row.frame_bytes - 3)), row.status);
        const std::string expected = "rtcm3 " + std::to_string(row.number) +
                                     " length error: len=" + std::to_string(row.frame_bytes);
        EXPECT_EQ(trace.count(expected), row.status < 0 ? 1 : 0);
        // The raw x value is 1, stored as 0.0001. On a length error the position stays 0, which
        // shows that the length is checked before anything is written.
        EXPECT_EQ(c->station.approx_position[0], row.status < 0 ? 0.0 : 0.0001);
    }
}

TEST(Rtcm3Station, StationOptionFiltersWithoutTrace) {
    Control c("-STA=100");
    TraceCapture trace;
    // Station 101 does not match the option, so the message is refused without storing its
    // position. The missing trace separates this deliberate filter from an error in the data.
    EXPECT_EQ(decode_payload(c.get(), station_position(1005, 101, 10, 20, 30).bytes()), -1);
    EXPECT_EQ(c->station.approx_position[0], 0.0);
    EXPECT_EQ(trace.count("rtcm3"), 0);
    EXPECT_EQ(decode_payload(c.get(), station_position(1005, 100, 10, 20, 30).bytes()), 5);
    EXPECT_DOUBLE_EQ(c->station.approx_position[2], 0.003);
    EXPECT_EQ(c->station_id, 100);
}

TEST(Rtcm3Station, ChangedStationIsRejectedOnceThenAdopted) {
    Control c;
    TraceCapture trace;
    EXPECT_EQ(decode_payload(c.get(), station_position(1005, 5, 10, 20, 30).bytes()), 5);
    // The first message from another station is refused and sets the station id to 0. That cleared
    // id lets the same message through the second time, so a changed station costs one message.
    EXPECT_EQ(decode_payload(c.get(), station_position(1005, 6, 11, 21, 31).bytes()), -1);
    EXPECT_EQ(c->station_id, 0);
    EXPECT_DOUBLE_EQ(c->station.approx_position[0], 0.001);  // unchanged
    EXPECT_EQ(decode_payload(c.get(), station_position(1005, 6, 11, 21, 31).bytes()), 5);
    EXPECT_EQ(c->station_id, 6);
    EXPECT_EQ(trace.count("rtcm3 1005 staid invalid id=6 5"), 1);
    // Two of the three messages are counted: the refused one returned an error and did not raise
    // the counter.
    EXPECT_EQ(c->count_rtcm3[5], 2u);
    EXPECT_EQ(c->last_msg_type, 1005);
}

TEST(Rtcm3Station, LongDescriptorsKeep31CharactersAndTheFieldsAfterThem) {
    const std::string long_text(40, 'D');
    {
        Control c;
        // 31 of the 40 characters are kept, but the position must advance by all 40. Otherwise the
        // setup id would be read as the letter D, which is 68, instead of 77.
        EXPECT_EQ(decode_payload(c.get(), descriptors(1007, 3, {long_text}, 77).bytes()), 5);
        EXPECT_EQ(std::string(c->station.antenna_descriptor), long_text.substr(0, 31));
        EXPECT_EQ(c->station.antenna_setup_id, 77);
        EXPECT_STREQ(c->station.antenna_serial, "");
    }
    {
        Control c;
        EXPECT_EQ(decode_payload(c.get(), descriptors(1008, 3, {"LEIAR25.R4      LEIT", long_text},
                                                      2).bytes()),
                  5);
        EXPECT_STREQ(c->station.antenna_descriptor, "LEIAR25.R4      LEIT");
        EXPECT_EQ(c->station.antenna_setup_id, 2);
        EXPECT_EQ(std::string(c->station.antenna_serial), long_text.substr(0, 31));
    }
    Control c;
    // Here four more texts follow the long one, so a position advanced by the stored length
    // instead of the announced one would spoil each of them.
    EXPECT_EQ(decode_payload(c.get(), descriptors(1033, 3, {long_text, "S1", "RX", "5.1", "SN"},
                                                  1).bytes()),
              5);
    EXPECT_EQ(c->station.antenna_setup_id, 1);
    EXPECT_STREQ(c->station.antenna_serial, "S1");
    EXPECT_STREQ(c->station.receiver_type, "RX");
    EXPECT_STREQ(c->station.receiver_version, "5.1");
    EXPECT_STREQ(c->station.receiver_serial, "SN");
}

TEST(Rtcm3StationMalformed, DescriptorCountersBeyondTheFrameAreRejected) {
    const struct {
        int number;
        std::vector<std::string> texts;
        size_t cut;  // bytes removed from the end of the payload
        const char* trace;
    } rows[] = {
        {1007, {"ANT"}, 1, "rtcm3 1007 length error"},
        {1008, {"ANT", "SER"}, 1, "rtcm3 1008 length error"},
        {1008, {"ANT", "SER"}, 5, "rtcm3 1008 length error"},
        {1033, {"A", "B", "C", "D", "E"}, 1, "rtcm3 1033 length error"},
        {1033, {"A", "B", "C", "D", "E"}, 6, "rtcm3 1033 length error"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.trace + std::to_string(row.cut));
        Control c;
        TraceCapture trace;
        const BitWriter w = descriptors(row.number, 3, row.texts, 1);
        // The cut removes bytes at the end while the counters keep their values. For 1008 with ANT
        // and SER the payload has 12 bytes; cutting 1 shortens the serial, cutting 5 also takes
        // the setup id and the second counter.
        EXPECT_EQ(decode_payload(c.get(), sized(w, w.bytes().size() - row.cut)), -1);
        EXPECT_EQ(trace.count(row.trace), 1);
        // The first text is whole in each of these rows, yet it must not be stored: a message is
        // checked to its end before the record changes.
        EXPECT_STREQ(c->station.antenna_descriptor, "");
    }
    // Counters of 255 in a short frame.
    Control c;
    std::vector<uint8_t> p = descriptors(1033, 3, {"A", "B", "C", "D", "E"}, 1).bytes();
    // Index 6 is the second length byte: three bytes of numbers, then the counter, the letter and
    // the setup id of the first text. The counter there now announces 255 bytes in a payload of
    // 14.
    for (size_t i = 6; i < p.size(); i++) p[i] = 0xFF;
    EXPECT_EQ(decode_payload(c.get(), p), -1);
}

TEST(Rtcm3Station, TextMessageKeepsItsCodeUnits) {
    // The literal is split because a hex escape takes in every hex digit after it: without the
    // gaps, the e and the 123 would become part of the preceding escapes.
    const std::string text = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC" "123";  // 10 characters, 14 bytes
    ASSERT_EQ(text.size(), 14u);
    BitWriter w;
    w.put(1029, 12);
    w.put(42, 12);
    w.put(59000, 16);
    w.put(3600, 17);
    // The character count and the byte count differ for non-ASCII text. The byte count says how
    // much to copy; here 10 characters take 14 bytes.
    w.put(10, 7);
    w.put(14, 8);
    w.put_text(text);
    Control c;
    c->describe_messages = 1;
    // The text is stored although the result is 0. The fixed part is 72 bits or 9 bytes, so with
    // 14 text bytes and 3 in front the frame length in the description is 26.
    EXPECT_EQ(decode_payload(c.get(), w.bytes()), 0);
    EXPECT_EQ(std::string(c->special_text), text);
    EXPECT_EQ(std::string(c->last_message), "RTCM 1029 (  26): staid=  42 text=" + text);
    EXPECT_EQ(c->count_rtcm3[29], 1u);

    TraceCapture trace;
    EXPECT_EQ(decode_payload(c.get(), sized(w, w.bytes().size() - 1)), -1);
    // Two different checks are hit: one byte less leaves 25 bytes and fails once the text length
    // is known, while 8 payload bytes do not even hold the 9-byte fixed part. Neither failure
    // raises the message counter.
    EXPECT_EQ(decode_payload(c.get(), sized(w, 8)), -1);
    EXPECT_EQ(trace.count("rtcm3 1029 length error: len=25 nchar=14"), 1);
    EXPECT_EQ(trace.count("rtcm3 1029 length error: len=11"), 1);
    EXPECT_EQ(c->count_rtcm3[29], 1u);
}

TEST(Rtcm3Station, DescriptionOfAPositionMessage) {
    Control c;
    c->describe_messages = 1;
    // On the equator at the prime meridian, 100 m above the ellipsoid.
    const BitWriter w = station_position(1005, 7, 63782370000LL, 0, 0);
    EXPECT_EQ(decode_payload(c.get(), w.bytes()), 5);
    EXPECT_EQ(std::string(c->last_message),
              "RTCM 1005 (  22): staid=   7 pos=0.00000000 0.00000000 100.000");
}

// ---------------------------------------------------------------- dispatcher

TEST(Rtcm3Dispatch, UnknownAndUnsupportedMessagesAreCounted) {
    const struct {
        int number;
        int index;
        int traces;  // "not supported" traces
    } rows[] = {{1300, 0, 0}, {2050, 350, 0}, {4076, 0, 0}, {1013, 13, 0},
                {1230, 230, 1}, {1034, 34, 1}, {1299, 299, 0}, {2099, 399, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.number);
        Control c;
        TraceCapture trace;
        BitWriter w;
        w.put(row.number, 12);
        w.put(0, 60);
        EXPECT_EQ(decode_payload(c.get(), w.bytes()), 0);
        EXPECT_EQ(c->count_rtcm3[row.index], 1u);
        EXPECT_EQ(c->last_msg_type, row.number);
        EXPECT_EQ(trace.count("not supported message"), row.traces);
    }
}

TEST(Rtcm3Dispatch, RealTimeOptionTakesTheClock) {
    Control c("-RT_INP");
    BitWriter w;
    // Message 1300 is not decoded and carries no time here, so the new time can come only from the
    // option.
    w.put(1300, 12);
    w.put(0, 12);
    EXPECT_EQ(decode_payload(c.get(), w.bytes()), 0);
    const gnsstime_t now = gnsstime_utc_to_gps(gnsstime_now());
    // The record started in GPS week 2000, far from the present, so a small difference proves that
    // the clock was taken. The time is cut to whole seconds, hence the zero fraction, and the 5 s
    // leave room for that and for the run itself.
    EXPECT_LT(std::fabs(gnsstime_diff(now, c->time)), 5.0);
    EXPECT_EQ(c->time.fraction, 0.0);
}

TEST(Rtcm3DecodeMalformed, EveryMessageNumberSurvivesShortAndNoisyFrames) {
    // Every number the dispatcher knows, with payloads from empty to long,
    // zero-filled and random: decoders must stay inside the frame and the
    // record (run under the sanitizers in CI).
    std::vector<int> numbers = {11, 12, 13, 14, 63};
    for (int n = 1001; n <= 1046; n++) numbers.push_back(n);
    for (int n = 1057; n <= 1068; n++) numbers.push_back(n);
    for (int n = 1071; n <= 1127; n++) numbers.push_back(n);
    for (int n = 1230; n <= 1263; n++) numbers.push_back(n);
    // The fixed seed makes a failing payload come back in the next run.
    std::mt19937 random(12345);
    // One record serves all payloads, so each decoder also meets whatever state the earlier noisy
    // messages left behind.
    Control c;
    for (int number : numbers) {
        // The lengths run from an empty payload to 1023, the largest value of the 10-bit length
        // field.
        for (size_t len : {0u, 1u, 2u, 3u, 5u, 8u, 13u, 21u, 40u, 80u, 200u, 600u, 1023u}) {
            for (int fill = 0; fill < 3; fill++) {
                std::vector<uint8_t> p(len);
                for (auto& b : p) b = fill == 0 ? 0 : fill == 1 ? 0xFF : static_cast<uint8_t>(random());
                if (len >= 2) {
                    // The number takes the first 12 bits and the low half of the second byte keeps
                    // its fill. Payloads of 0 or 1 byte have no room for a number and are passed
                    // on as they are.
                    p[0] = static_cast<uint8_t>(number >> 4);
                    p[1] = static_cast<uint8_t>((number << 4) | (p[1] & 0x0F));
                }
                const int r = decode_payload(c.get(), p);
                // Random data may decode to something or fail, so just the lower bound of the
                // result is fixed. The observation count must stay within the array at all times,
                // since later code loops up to it.
                EXPECT_GE(r, -1) << number << " " << len;
                EXPECT_LE(c->obs.n, RTCM_MAX_OBS);
            }
        }
    }
}
