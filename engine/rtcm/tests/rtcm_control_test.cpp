// RTCM control record and framing: initialisation and release, RTCM 3 frame
// assembly over every recorded stream against an independent frame walk,
// resynchronisation after bad frames, the file variants, and RTCM 2 word
// assembly.
#include <gtest/gtest.h>

#include <glob.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "frame_builder.h"
#include "rtcm/rtcm.h"
#include "test_data.h"
#include "trace_capture.h"

using rtcm_fixture::BitWriter;
using rtcm_fixture::rtcm3_frame;
using rtcm_fixture::Rtcm2Stream;

namespace {

struct Control {
    std::unique_ptr<rtcmctr_t> rtcm{new rtcmctr_t()};
    explicit Control(const char* options = nullptr) {
        EXPECT_EQ(init_rtcm(rtcm.get(), options), 1);
        rtcm->time = gnsstime_from_gpsweek(2000, 100000.0);  // fixed: not the wall clock
    }
    ~Control() { free_rtcm(rtcm.get()); }
    rtcmctr_t* operator->() { return rtcm.get(); }
    rtcmctr_t* get() { return rtcm.get(); }
};

// What the engine made of a stream: every frame handed to the decoder
// (whatever the decoder said) by message number, and the results.
struct Decoded {
    std::map<int, int> frames;   // message number -> frames
    std::map<int, int> counted;  // count_rtcm3 index -> frames decoded without error
    std::vector<int> results;    // non-zero results
};

Decoded decode_stream(rtcmctr_t* rtcm, const std::string& bytes) {
    Decoded d;
    for (unsigned char c : bytes) {
        const int r = input_rtcm3(rtcm, c);
        if (r == 0 && rtcm->last_msg_type == -1) continue;
        const int number = (rtcm->buffer[3] << 4) | (rtcm->buffer[4] >> 4);
        d.frames[number]++;
        if (r >= 0) d.counted[rtcm3_count_index(number)]++;
        if (r != 0) d.results.push_back(r);
    }
    return d;
}

std::vector<std::string> recorded_rtcm3_files() {
    std::vector<std::string> files;
    for (const char* pattern : {"binary/rtcm3/*", "binary/rtcm3/single_msgs/*.rtcm"}) {
        glob_t g{};
        const std::string p = vexal::testing::data_path(pattern);
        if (glob(p.c_str(), 0, nullptr, &g) == 0) {
            for (size_t i = 0; i < g.gl_pathc; i++) {
                const std::string f = g.gl_pathv[i];
                const std::string name = f.substr(f.rfind('/') + 1);
                if (name.rfind("LICENSE", 0) == 0 || name.rfind("README", 0) == 0) continue;
                if (name == "single_msgs") continue;
                files.push_back(f);
            }
        }
        globfree(&g);
    }
    return files;
}

std::string as_string(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// A payload that no decoder looks into: a message number outside the table.
std::vector<uint8_t> payload(int number, int bytes) {
    BitWriter w;
    w.put(number, 12);
    while (w.bits() < bytes * 8) w.put(0xA5, 8);
    std::vector<uint8_t> p = w.bytes();
    p.resize(bytes);
    return p;
}

}  // namespace

// ---------------------------------------------------------------- record life

TEST(RtcmControl, InitPreparesBuffersAndFreeReleasesThem) {
    std::unique_ptr<rtcmctr_t> r(new rtcmctr_t());
    ASSERT_EQ(init_rtcm(r.get(), nullptr), 1);
    EXPECT_STREQ(r->options, "");
    EXPECT_EQ(r->time_adjuster, nullptr);
    EXPECT_EQ(r->obs.n, 0);
    EXPECT_EQ(r->obs.nmax, RTCM_MAX_OBS);
    ASSERT_EQ(r->nav.n, MAX_SAT);
    ASSERT_EQ(r->nav.ng, RTCM_NUM_GLOEPH);
    EXPECT_EQ(r->nav.eph[0].iode, -1);
    EXPECT_EQ(r->nav.eph[MAX_SAT - 1].iodc, -1);
    EXPECT_EQ(r->nav.geph[RTCM_NUM_GLOEPH - 1].iode, -1);
    ASSERT_NE(r->crs, nullptr);
    EXPECT_EQ(r->crs->kind, 0);
    EXPECT_EQ(r->dgps, nullptr);
    free_rtcm(r.get());
    EXPECT_EQ(r->obs.data, nullptr);
    EXPECT_EQ(r->nav.eph, nullptr);
    EXPECT_EQ(r->nav.geph, nullptr);
    EXPECT_EQ(r->crs, nullptr);
    free_rtcm(r.get());  // twice is harmless
}

TEST(RtcmControl, OptionsAreCopiedAndTheTimeAdjusterCreatedOnRequest) {
    {
        Control c("-TADJ=1:linear -EPHALL");
        EXPECT_NE(c->time_adjuster, nullptr);
        EXPECT_STREQ(c->options, "-TADJ=1:linear -EPHALL");
    }
    const std::string long_text(400, 'x');
    Control c(long_text.c_str());
    EXPECT_EQ(std::strlen(c->options), 255u);
    EXPECT_EQ(c->time_adjuster, nullptr);
}

// ---------------------------------------------------------------- RTCM 3 framing

TEST(Rtcm3Framing, RecordedStreamsFrameLikeAnIndependentWalk) {
    const std::vector<std::string> files = recorded_rtcm3_files();
    if (files.empty()) GTEST_SKIP() << "test data folder not found (set VEXAL_TEST_DATA)";
    int total = 0;
    for (const std::string& f : files) {
        SCOPED_TRACE(f);
        const std::string bytes = vexal::testing::read_file(f);
        const rtcm_fixture::FrameWalk walk = rtcm_fixture::walk_rtcm3(bytes);
        Control c;
        const Decoded d = decode_stream(c.get(), bytes);
        EXPECT_EQ(d.frames, walk.per_type);
        for (int i = 0; i < 400; i++) {
            const auto it = d.counted.find(i);
            EXPECT_EQ(c->count_rtcm3[i], it == d.counted.end() ? 0u : static_cast<uint32_t>(it->second))
                << "counter " << i;
        }
        total += walk.frames;
        // The gpsd captures start with text lines; the frames after them
        // are found all the same.
        if (f.find("/gpsd_") != std::string::npos) {
            EXPECT_EQ(bytes[0], '#');
            EXPECT_GT(walk.frames, 0);
        }
    }
    EXPECT_GT(total, 5000);
}

TEST(Rtcm3Framing, BadChecksumFrameIsTracedAndTheStreamGoesOn) {
    VEXAL_DATA_FILE(good, "binary/rtcm3/pyrtcm_pygpsdata-MIXED-RTCM3.log");
    VEXAL_DATA_FILE(bad, "binary/rtcm3/pyrtcm_pygpsdata-MIXED-RTCM3BADCRC.log");
    Control a;
    const Decoded expected = decode_stream(a.get(), vexal::testing::read_file(good));
    Control c;
    TraceCapture trace;
    const Decoded d = decode_stream(c.get(), vexal::testing::read_file(bad));
    // One bit differs inside the 1005 frame: that frame is dropped, the six
    // others decode as in the clean stream.
    std::map<int, int> without_1005 = expected.frames;
    without_1005.erase(1005);
    EXPECT_EQ(expected.frames.count(1005), 1u);
    EXPECT_EQ(d.frames, without_1005);
    EXPECT_EQ(trace.count("rtcm3 parity error"), 1);
}

TEST(Rtcm3Framing, StreamWithoutFramesGivesNothing) {
    VEXAL_DATA_FILE(path, "binary/rtcm3/pyrtcm_pygpsdata-BADHDR.log");
    Control c;
    const Decoded d = decode_stream(c.get(), vexal::testing::read_file(path));
    EXPECT_TRUE(d.frames.empty());
    EXPECT_TRUE(d.results.empty());
}

TEST(Rtcm3Framing, ResynchronisesOnPreambleAndAfterBadFrames) {
    const std::vector<uint8_t> frame = rtcm3_frame(payload(1013, 9));
    std::vector<uint8_t> bad_crc = frame;
    bad_crc[5] ^= 0x10;
    const struct {
        const char* name;
        std::vector<uint8_t> before;
        int frames;  // frames decoded in before + frame
    } rows[] = {
        {"second preamble", {0xD3}, 1},
        {"reserved bits set", {0xD3, 0x04, 0x00}, 1},
        {"bad checksum first", bad_crc, 1},
        {"garbage", {0x00, 0xFF, 0x12, 0x34}, 1},
        {"valid frame first", frame, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<uint8_t> stream = row.before;
        stream.insert(stream.end(), frame.begin(), frame.end());
        Control c;
        const Decoded d = decode_stream(c.get(), as_string(stream));
        EXPECT_EQ(d.frames.count(1013) ? d.frames.at(1013) : 0, row.frames);
        EXPECT_EQ(c->count_rtcm3[13], static_cast<uint32_t>(row.frames));
        EXPECT_EQ(c->last_msg_type, 1013);  // set by the frame's last byte
    }
}

TEST(Rtcm3Framing, LongestFrameAndEmptyFrame) {
    Control c;
    const Decoded longest = decode_stream(c.get(), as_string(rtcm3_frame(payload(4000, 1023))));
    EXPECT_EQ(longest.frames.at(4000), 1);
    EXPECT_EQ(c->frame_length, 1026);
    EXPECT_EQ(c->count_rtcm3[0], 1u);
    // An empty frame (a keep-alive of some casters) carries no message.
    const Decoded empty = decode_stream(c.get(), as_string(rtcm3_frame({})));
    EXPECT_TRUE(empty.frames.empty());
    EXPECT_EQ(c->count_rtcm3[0], 1u);
}

TEST(Rtcm3Framing, FileVariantFeedsAtMost4096BytesPerCall) {
    vexal::testing::TempDir dir;
    const std::string garbage = dir.file("garbage.bin");
    const std::string empty = dir.file("empty.bin");
    const std::string one = dir.file("one.bin");
    {
        std::string bytes(5000, '\x55');
        FILE* fp = std::fopen(garbage.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), fp);
        std::fclose(fp);
        std::fclose(std::fopen(empty.c_str(), "wb"));
        BitWriter w;  // a 1029 message: 12 bytes of header and a 4-byte text
        w.put(1029, 12);
        w.put(12, 12);
        w.put(60000, 16);
        w.put(100, 17);
        w.put(4, 7);
        w.put(4, 8);
        w.put_text("ABCD");
        const std::vector<uint8_t> f = rtcm3_frame(w.bytes());
        fp = std::fopen(one.c_str(), "wb");
        std::fwrite(f.data(), 1, f.size(), fp);
        std::fclose(fp);
    }
    Control c;
    FILE* fp = std::fopen(garbage.c_str(), "rb");
    EXPECT_EQ(input_rtcm3f(c.get(), fp), 0);
    EXPECT_EQ(std::ftell(fp), 4096);
    EXPECT_EQ(input_rtcm3f(c.get(), fp), RTCM_EOF);
    std::fclose(fp);

    fp = std::fopen(empty.c_str(), "rb");
    EXPECT_EQ(input_rtcm3f(c.get(), fp), RTCM_EOF);
    std::fclose(fp);

    // A frame whose decoder reports 0 gives 0 for that call; the text is in.
    fp = std::fopen(one.c_str(), "rb");
    EXPECT_EQ(input_rtcm3f(c.get(), fp), RTCM_EOF);
    std::fclose(fp);
    EXPECT_STREQ(c->special_text, "ABCD");
    EXPECT_EQ(c->count_rtcm3[29], 1u);
}

// ---------------------------------------------------------------- RTCM 2 framing

namespace {

BitWriter text_words(const std::string& text, int words) {
    BitWriter w;
    for (int i = 0; i < words * 3; i++) w.put(i < static_cast<int>(text.size()) ? text[i] : ' ', 8);
    return w;
}

// Statuses of the completed frames (type 16 reports 9).
std::vector<int> feed2(rtcmctr_t* rtcm, const std::vector<uint8_t>& bytes) {
    std::vector<int> out;
    for (uint8_t b : bytes) {
        const int r = input_rtcm2(rtcm, b);
        if (r) out.push_back(r);
    }
    return out;
}

}  // namespace

TEST(Rtcm2Framing, WordsAreAssembledFromSixBitBytes) {
    Rtcm2Stream s;
    s.message(16, 5, 10, 1, 0, text_words("FIRST", 2));
    s.message(16, 5, 11, 2, 0, text_words("SECOND", 2));
    Control c;
    EXPECT_EQ(feed2(c.get(), s.bytes()), (std::vector<int>{RTCM_TEXT, RTCM_TEXT}));
    EXPECT_EQ(std::string(c->special_text), "SECOND");
    EXPECT_EQ(c->frame_length, 12);
}

TEST(Rtcm2Framing, BytesOfOtherKindsDoNotDisturbAWord) {
    Rtcm2Stream s;
    s.message(16, 5, 10, 1, 0, text_words("INTERLEAVED", 4));
    std::vector<uint8_t> stream;
    for (uint8_t b : s.bytes()) {
        stream.push_back(b);
        stream.push_back(0x3F);  // 00xxxxxx
        stream.push_back(0x80);  // 10xxxxxx
        stream.push_back(0xFF);  // 11xxxxxx
    }
    Control c;
    EXPECT_EQ(feed2(c.get(), stream), std::vector<int>{RTCM_TEXT});
    EXPECT_EQ(std::string(c->special_text).substr(0, 11), "INTERLEAVED");
}

TEST(Rtcm2Framing, ComplementedPreambleIsFound) {
    Rtcm2Stream s;
    s.raw_bits(2, 1);              // D29* = 0, D30* = 1 ahead of the first word
    s.set_previous_parity(0, 1);   // so the first word goes out complemented
    s.message(16, 5, 10, 1, 0, text_words("INVERTED", 3));
    Control c;
    EXPECT_EQ(feed2(c.get(), s.bytes()), std::vector<int>{RTCM_TEXT});
    EXPECT_EQ(std::string(c->special_text).substr(0, 8), "INVERTED");
}

TEST(Rtcm2Framing, ParityErrorDropsTheFrameAndTheNextIsFound) {
    Rtcm2Stream s;
    s.message(16, 5, 10, 1, 0, text_words("BROKEN", 2));
    s.message(16, 5, 11, 2, 0, text_words("WHOLE", 2));
    std::vector<uint8_t> stream = s.bytes();
    stream[12] ^= 0x04;  // a data bit of the third word of the first frame
    Control c;
    TraceCapture trace;
    EXPECT_EQ(feed2(c.get(), stream), std::vector<int>{RTCM_TEXT});
    EXPECT_EQ(std::string(c->special_text).substr(0, 5), "WHOLE");
    EXPECT_EQ(trace.count("rtcm2 partity error"), 1);
}

TEST(Rtcm2Framing, WordsNotAlignedToBytesLoseNoFrame) {
    // With four bits ahead of the first word, every frame ends inside a
    // byte; the bits after it start the next frame.
    for (int offset = 0; offset < 6; offset++) {
        Rtcm2Stream s;
        s.raw_bits(offset, 0);
        for (int k = 0; k < 5; k++) s.message(16, 5, 10 + k, k + 1, 0, text_words("MSG", 1));
        Control c;
        EXPECT_EQ(feed2(c.get(), s.bytes()), std::vector<int>(5, RTCM_TEXT)) << offset;
        EXPECT_EQ(c->count_rtcm2[16], 5u) << offset;
    }
}

TEST(RtcmFramingMalformed, AssemblersSharingARecordStayInsideTheBuffer) {
    // One record fed both generations in turn: neither assembler may trust a
    // count or length the other left behind.
    Rtcm2Stream s;
    s.message(16, 5, 10, 1, 0, text_words("MIXED", 2));
    const std::vector<uint8_t> f3 = rtcm3_frame(payload(4001, 600));
    Control c;
    for (int round = 0; round < 3; round++) {
        for (size_t i = 0; i < f3.size() / 2; i++) input_rtcm3(c.get(), f3[i]);
        for (uint8_t b : s.bytes()) input_rtcm2(c.get(), b);
        for (size_t i = 0; i < 40; i++) input_rtcm3(c.get(), f3[i]);
        for (int k = 0; k < 3; k++)
            for (uint8_t b : s.bytes()) input_rtcm2(c.get(), b);
        ASSERT_GE(c->byte_count, 0);
        ASSERT_LE(c->byte_count, RTCM_BUFFER_SIZE);
    }
    const Decoded d = decode_stream(c.get(), as_string(f3));
    EXPECT_EQ(d.frames.count(4001), 1u);
}
