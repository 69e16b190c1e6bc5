// Coordinate-reference-system messages 1021-1027: recorded messages against a
// hand decode of their bit layout, size rules and scalings on built frames.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "frame_builder.h"
#include "rtcm/rtcm.h"
#include "test_data.h"
#include "trace_capture.h"

using rtcm_fixture::BitReader;
using rtcm_fixture::BitWriter;

namespace {

// Owns one decoder state per test. The destructor body runs free_rtcm while the record still
// exists, and the unique_ptr member then deletes the record itself; the order matters because
// free_rtcm needs the live struct. The unique_ptr also makes a Control non-copyable, so two of
// them cannot free the same state.
struct Control {
    std::unique_ptr<rtcmctr_t> rtcm{new rtcmctr_t()};
    Control() {
        // EXPECT rather than ASSERT, since googletest's fatal assertions cannot be used in a
        // constructor. A failed init is reported but the test body still runs.
        EXPECT_EQ(init_rtcm(rtcm.get(), nullptr), 1);
        rtcm->time = gnsstime_from_gpsweek(2000, 100000.0);
    }
    ~Control() { free_rtcm(rtcm.get()); }
    rtcmctr_t* operator->() { return rtcm.get(); }
    rtcmctr_t* get() { return rtcm.get(); }
};

// Hands a payload straight to decode_rtcm3, bypassing the byte-by-byte input that decode_frame
// uses. A nonzero bytes cuts or zero-pads the payload first; 0 keeps it whole. The payload is
// taken by value, so one BitWriter can serve several sizes in a test. The caller must keep the
// frame within the record's buffer.
int decode_payload(rtcmctr_t* rtcm, std::vector<uint8_t> payload, size_t bytes = 0) {
    if (bytes) payload.resize(bytes, 0);
    const std::vector<uint8_t> f = rtcm_fixture::rtcm3_frame(payload);
    std::memcpy(rtcm->buffer, f.data(), f.size());
    // The length counts the three header bytes but not the trailing CRC, so a 24-byte payload
    // gives 27, or 216 bits. The size mismatch messages checked below print that bit count.
    rtcm->frame_length = static_cast<int>(payload.size()) + 3;
    return decode_rtcm3(rtcm);
}

// Frames of a recorded stream (CRC checked by the walk in the framing test).
std::vector<std::vector<uint8_t>> frames_of(const std::string& path) {
    const std::string s = vexal::testing::read_file(path);
    std::vector<std::vector<uint8_t>> out;
    size_t i = 0;
    // Six bytes is the smallest possible frame: three of header, an empty payload and three of
    // CRC. This bound also keeps the header reads inside the string.
    while (i + 6 <= s.size()) {
        const auto* d = reinterpret_cast<const uint8_t*>(s.data());
        // Besides the preamble byte, the six reserved bits before the 10-bit length must be zero.
        // Anything else advances by one byte to look for the next preamble.
        if (d[i] != 0xD3 || (d[i + 1] & 0xFC)) {
            i++;
            continue;
        }
        const size_t len = ((d[i + 1] & 3u) << 8) | d[i + 2];
        // A frame cut off by the end of the file ends the walk and is not returned.
        if (i + 6 + len > s.size()) break;
        out.emplace_back(d + i, d + i + 6 + len);
        i += 6 + len;
    }
    return out;
}

// Feeds a frame, header and CRC included, through the stream input. It keeps the last nonzero
// status, because input_rtcm3 is called per byte and the zeros of an unfinished frame must not
// hide the result.
int decode_frame(rtcmctr_t* rtcm, const std::vector<uint8_t>& f) {
    int status = 0;
    for (uint8_t b : f) {
        const int r = input_rtcm3(rtcm, b);
        if (r) status = r;
    }
    return status;
}

// 1021/1022 payload with names and every field given.
BitWriter transform(int number, const std::string& source, const std::string& target,
                    uint32_t add_a, uint32_t add_b) {
    BitWriter w;
    w.put(number, 12);
    // The 5-bit counts limit each name to 31 characters. At 8 bits per character, the names shift
    // every field after them. Without the names, a 1021 payload is 412 bits.
    w.put(source.size(), 5);
    w.put_text(source);
    w.put(target.size(), 5);
    w.put_text(target);
    w.put(7, 8);        // system id
    // Both the top and the bottom bit of the ten are set, so a read that is off by one bit gives a
    // different value.
    w.put(0x2A5, 10);   // utilized messages
    w.put(3, 5);        // plate
    w.put(2, 4);        // computation
    w.put(1, 2);        // height indicator
    w.put_signed(-100000, 19);
    w.put_signed(300000, 20);
    w.put(16383, 14);   // largest extensions
    w.put(1000, 14);
    w.put_signed(-4194304, 23);  // dx, most negative
    w.put_signed(123456, 23);
    w.put_signed(-1, 23);
    // One above the 32-bit minimum.
    w.put_signed(-2147483647, 32);
    w.put_signed(50000, 32);
    w.put_signed(-50000, 32);
    w.put_signed(-16777216, 25);  // ds, most negative
    // Message 1022 inserts three 35-bit coordinates, 105 bits, ahead of the ellipsoid axes. The
    // values go beyond 32 bits, so a decoder that narrows them fails the test.
    if (number == 1022) {
        w.put_signed(-17179869184LL, 35);  // xp, most negative
        w.put_signed(4000000000LL, 35);
        w.put_signed(-1, 35);
    }
    // Source and target ellipsoids get the same pair. The values are millimetres above 6370000 m
    // for a and 6350000 m for b.
    w.put(add_a, 24);
    w.put(add_b, 25);
    w.put(add_a, 24);
    w.put(add_b, 25);
    w.put(5, 3);
    w.put(6, 3);
    return w;
}

}  // namespace

// ---------------------------------------------------------------- recorded messages

TEST(Rtcm3CrsRecorded, ResidualGridEqualsAHandDecode) {
    VEXAL_DATA_FILE(path, "binary/rtcm3/pyrtcm_pygpsdata-MT1023.log");
    const auto frames = frames_of(path);
    ASSERT_EQ(frames.size(), 1u);
    const std::vector<uint8_t>& f = frames[0];
    Control c;
    ASSERT_EQ(decode_frame(c.get(), f), RTCM_CRS);
    ASSERT_EQ(c->crs->kind, 3);
    const crs_grid_ellips_t& g = c->crs->grid_ellips;

    // Bit 24 is the first payload bit, just after the header. Each read advances the reader, so
    // the expectations below must stay in message order; moving or dropping one shifts all the
    // later ones.
    BitReader r(f, 24);
    EXPECT_EQ(g.msg_number, r.u(12));
    EXPECT_EQ(g.msg_number, 1023);
    EXPECT_EQ(g.system_id, r.u(8));
    EXPECT_EQ(g.horizontal_shift, r.u(1));
    EXPECT_EQ(g.vertical_shift, r.u(1));
    // Units are half arcseconds, so the result is in arcseconds, which is why the range check
    // further down uses 90 * 3600.
    EXPECT_DOUBLE_EQ(g.lat_origin, r.s(21) * 0.5);
    EXPECT_DOUBLE_EQ(g.lon_origin, r.s(22) * 0.5);
    EXPECT_DOUBLE_EQ(g.lat_extent, r.u(12) * 0.5);
    EXPECT_DOUBLE_EQ(g.lon_extent, r.u(12) * 0.5);
    EXPECT_DOUBLE_EQ(g.mean_dlat, r.s(8) * 0.001);
    EXPECT_DOUBLE_EQ(g.mean_dlon, r.s(8) * 0.001);
    EXPECT_DOUBLE_EQ(g.mean_dh, r.s(15) * 0.01);
    // Sixteen grid points of three 9-bit residuals take 432 bits. The two horizontal components
    // use a finer scale than the height.
    for (int i = 0; i < 16; i++) {
        EXPECT_DOUBLE_EQ(g.residuals[i][0], r.s(9) * 0.00003) << i;
        EXPECT_DOUBLE_EQ(g.residuals[i][1], r.s(9) * 0.00003) << i;
        EXPECT_DOUBLE_EQ(g.residuals[i][2], r.s(9) * 0.001) << i;
    }
    EXPECT_EQ(g.horizontal_interpolation, r.u(2));
    EXPECT_EQ(g.vertical_interpolation, r.u(2));
    EXPECT_EQ(g.horizontal_grid_quality, r.u(3));
    EXPECT_EQ(g.vertical_grid_quality, r.u(3));
    EXPECT_EQ(g.mjd, r.u(16));
    // Proves the hand decode consumed the whole message: 24 header bits, 120 before the residuals,
    // 432 of residuals and 26 after them.
    EXPECT_EQ(r.pos(), 602);
    // A grid origin somewhere on the earth: latitude within +-90 degrees.
    EXPECT_LE(std::abs(g.lat_origin), 90 * 3600.0);
    EXPECT_GT(g.mjd, 50000);
}

TEST(Rtcm3CrsRecorded, AustrianTransformationStreamDecodes) {
    VEXAL_DATA_FILE(path, "binary/rtcm3/gpsd_rtcm3_102x135.log");
    const auto frames = frames_of(path);
    // The test uses frames[0] and frames[2], so three are needed.
    ASSERT_GE(frames.size(), 3u);
    const std::vector<uint8_t>& f = frames[0];  // 1021
    Control c;
    ASSERT_EQ(decode_frame(c.get(), f), RTCM_CRS);
    ASSERT_EQ(c->crs->kind, 1);
    const crs_transform_t& t = c->crs->transform;
    BitReader r(f, 24);
    EXPECT_EQ(t.msg_number, r.u(12));
    // The inner read takes the 5-bit length before text() consumes that many characters, so the
    // count and the name come off the reader in the right order.
    EXPECT_EQ(std::string(t.source_name), r.text(static_cast<int>(r.u(5))));
    EXPECT_EQ(std::string(t.target_name), r.text(static_cast<int>(r.u(5))));
    EXPECT_EQ(t.system_id, r.u(8));
    EXPECT_EQ(t.utilized_msgs, r.u(10));
    EXPECT_EQ(t.plate_number, r.u(5));
    EXPECT_EQ(t.computation, r.u(4));
    EXPECT_EQ(t.height_indicator, r.u(2));
    // The validity area is sent in steps of 2 and kept as whole numbers, hence exact comparison
    // here and tolerant comparison for the scaled fields.
    EXPECT_EQ(t.lat_valid_origin, r.s(19) * 2);
    EXPECT_EQ(t.lon_valid_origin, r.s(20) * 2);
    EXPECT_EQ(t.lat_valid_extent, r.u(14) * 2);
    EXPECT_EQ(t.lon_valid_extent, r.u(14) * 2);
    EXPECT_DOUBLE_EQ(t.dx, r.s(23) * 0.001);
    EXPECT_DOUBLE_EQ(t.dy, r.s(23) * 0.001);
    EXPECT_DOUBLE_EQ(t.dz, r.s(23) * 0.001);
    EXPECT_DOUBLE_EQ(t.r1, r.s(32) * 0.00002);
    EXPECT_DOUBLE_EQ(t.r2, r.s(32) * 0.00002);
    EXPECT_DOUBLE_EQ(t.r3, r.s(32) * 0.00002);
    EXPECT_DOUBLE_EQ(t.ds, r.s(25) * 0.00001);
    // Separate declarators are evaluated left to right, which keeps the stream order a, b for the
    // source and then a, b for the target.
    const double as = r.u(24) * 0.001, bs = r.u(25) * 0.001;
    const double at = r.u(24) * 0.001, bt = r.u(25) * 0.001;
    // A zero field means no axis was given and must decode to 0, not to the bare offset of 6370000
    // m.
    EXPECT_DOUBLE_EQ(t.a_source, as > 0 ? as + 6370000.0 : 0.0);
    EXPECT_DOUBLE_EQ(t.b_source, bs > 0 ? bs + 6350000.0 : 0.0);
    EXPECT_DOUBLE_EQ(t.a_target, at > 0 ? at + 6370000.0 : 0.0);
    EXPECT_DOUBLE_EQ(t.b_target, bt > 0 ? bt + 6350000.0 : 0.0);
    EXPECT_EQ(t.horizontal_quality, r.u(3));
    EXPECT_EQ(t.vertical_quality, r.u(3));
    // Message 1021 has no rotation origin, so xp must be 0.
    EXPECT_EQ(t.xp, 0.0);
    // The stream's 1025 frames hold 24 payload bytes, four bits fewer than
    // the message needs: rejected.
    TraceCapture trace;
    // The same Control still holds the 1021 result here, so the kind check that follows shows that
    // a rejected message also clears the earlier record.
    EXPECT_EQ(decode_frame(c.get(), frames[2]), RTCM_ERROR);
    EXPECT_EQ(c->crs->kind, 0);
    EXPECT_EQ(trace.count("decode_type1025: payload size mismatch: 216"), 1);
}

// ---------------------------------------------------------------- built messages

TEST(Rtcm3Crs, TransformationSizesCountTheNames) {
    const BitWriter w = transform(1021, "ETRS8", "MGI_GK3", 1000, 0);
    // 436 bits is the frame header plus the nameless message, and 96 is the 12 name characters.
    // That leaves 508 payload bits, rounded up to 64 bytes.
    const size_t full = (436 + 96 - 24 + 7) / 8;  // payload bytes
    ASSERT_EQ(w.bytes().size(), full);
    Control c;
    EXPECT_EQ(decode_payload(c.get(), w.bytes()), RTCM_CRS);
    EXPECT_EQ(c->crs->kind, 1);
    const crs_transform_t& t = c->crs->transform;
    EXPECT_STREQ(t.source_name, "ETRS8");
    EXPECT_STREQ(t.target_name, "MGI_GK3");
    EXPECT_EQ(t.system_id, 7);
    EXPECT_EQ(t.utilized_msgs, 0x2A5);
    EXPECT_EQ(t.plate_number, 3);
    EXPECT_EQ(t.computation, 2);
    EXPECT_EQ(t.height_indicator, 1);
    EXPECT_EQ(t.lat_valid_origin, -200000);
    EXPECT_EQ(t.lon_valid_origin, 600000);
    EXPECT_EQ(t.lat_valid_extent, 32766);
    EXPECT_EQ(t.lon_valid_extent, 2000);
    EXPECT_DOUBLE_EQ(t.dx, -4194.304);
    EXPECT_DOUBLE_EQ(t.dy, 123.456);
    EXPECT_DOUBLE_EQ(t.dz, -0.001);
    EXPECT_DOUBLE_EQ(t.r1, -2147483647 * 0.00002);
    EXPECT_DOUBLE_EQ(t.r2, 1.0);
    EXPECT_DOUBLE_EQ(t.r3, -1.0);
    EXPECT_DOUBLE_EQ(t.ds, -167.77216);
    EXPECT_DOUBLE_EQ(t.a_source, 6370001.0);  // 1000 mm added
    EXPECT_DOUBLE_EQ(t.b_source, 0.0);        // nothing added: 0
    EXPECT_EQ(t.horizontal_quality, 5);
    EXPECT_EQ(t.vertical_quality, 6);

    TraceCapture trace;
    // 63 bytes plus the header is 528 bits. That covers the fixed 436 but not the 532 needed with
    // names, so the check made after reading the name lengths fails.
    EXPECT_EQ(decode_payload(c.get(), w.bytes(), full - 1), RTCM_ERROR);
    EXPECT_EQ(c->crs->kind, 0);
    // 50 bytes plus the header is 424 bits, below the fixed 436, so the message is refused before
    // its names are considered.
    EXPECT_EQ(decode_payload(c.get(), w.bytes(), (436 - 24) / 8 - 1), RTCM_ERROR);
    // The newline separates this text from the longer "without names" message, which contains the
    // same words.
    EXPECT_EQ(trace.count("decode_rtcm3_crs_transform: buffer size is less than payload\n"), 1);
    EXPECT_EQ(trace.count("buffer size is less than payload without names"), 1);
}

TEST(Rtcm3Crs, RotationOriginOf1022) {
    // An empty source name is just its 5-bit zero count, with the target count following directly.
    const BitWriter w = transform(1022, "", "X", 0, 25000);
    Control c;
    EXPECT_EQ(decode_payload(c.get(), w.bytes()), RTCM_CRS);
    EXPECT_EQ(c->crs->kind, 2);
    const crs_transform_t& t = c->crs->transform;
    EXPECT_STREQ(t.source_name, "");
    EXPECT_STREQ(t.target_name, "X");
    EXPECT_DOUBLE_EQ(t.xp, -17179869.184);
    EXPECT_DOUBLE_EQ(t.yp, 4000000.0);
    EXPECT_DOUBLE_EQ(t.zp, -0.001);
    EXPECT_DOUBLE_EQ(t.a_source, 0.0);
    // 25000 mm is 25 m above the 6350000 m base.
    EXPECT_DOUBLE_EQ(t.b_target, 6350025.0);
    EXPECT_EQ(t.vertical_quality, 6);
}

TEST(Rtcm3Crs, PlaneGridExtentsBeyondSixteenBits) {
    BitWriter w;
    w.put(1024, 12);
    w.put(9, 8);
    w.put(1, 1);
    w.put(0, 1);
    w.put_signed(-3, 25);    // north origin
    w.put(67108863, 26);     // east origin, largest
    w.put(4095, 12);         // north extent, largest: 40950 m
    // The smallest multiple of 10 m above 32767, so a signed 16-bit extent would overflow here as
    // well as at 40950.
    w.put(3277, 12);         // east extent: 32770 m
    w.put_signed(-512, 10);
    w.put_signed(511, 10);
    w.put_signed(-16384, 15);
    // Each residual depends on i in its own way, so swapped components or points would show. The
    // last point is -241, 15, 240.
    for (int i = 0; i < 16; i++) {
        w.put_signed(-256 + i, 9);
        w.put_signed(i, 9);
        w.put_signed(255 - i, 9);
    }
    w.put(2, 2);
    w.put(1, 2);
    w.put(4, 3);
    w.put(7, 3);
    w.put(60000, 16);
    // 590 payload bits plus the header. They fill 74 bytes, so the 73-byte attempt below reports
    // (73 + 3) * 8 = 608 bits.
    ASSERT_EQ(w.bits() + 24, 614);
    Control c;
    EXPECT_EQ(decode_payload(c.get(), w.bytes()), RTCM_CRS);
    ASSERT_EQ(c->crs->kind, 4);
    const crs_grid_plane_t& g = c->crs->grid_plane;
    EXPECT_EQ(g.north_origin, -30);
    EXPECT_EQ(g.east_origin, 671088630);
    EXPECT_EQ(g.north_extent, 40950);
    EXPECT_EQ(g.east_extent, 32770);
    EXPECT_DOUBLE_EQ(g.mean_dn, -5.12);
    EXPECT_DOUBLE_EQ(g.mean_de, 5.11);
    EXPECT_DOUBLE_EQ(g.mean_dh, -163.84);
    EXPECT_DOUBLE_EQ(g.residuals[0][0], -0.256);
    EXPECT_DOUBLE_EQ(g.residuals[15][1], 0.015);
    EXPECT_DOUBLE_EQ(g.residuals[15][2], 0.240);
    EXPECT_EQ(g.horizontal_interpolation, 2);
    EXPECT_EQ(g.vertical_interpolation, 1);
    EXPECT_EQ(g.horizontal_grid_quality, 4);
    EXPECT_EQ(g.vertical_grid_quality, 7);
    EXPECT_EQ(g.mjd, 60000);
    EXPECT_EQ(g.horizontal_shift, 1);

    TraceCapture trace;
    EXPECT_EQ(decode_payload(c.get(), w.bytes(), w.bytes().size() - 1), RTCM_ERROR);
    EXPECT_EQ(c->crs->kind, 0);
    EXPECT_EQ(trace.count("decode_type1024: payload size mismatch: 608"), 1);
}

TEST(Rtcm3Crs, ProjectionMessages) {
    // Degrees per unit of the angle fields.
    const double deg = 1.1e-8;
    {  // 1025: exactly 28 frame bytes are enough, 27 are not
        BitWriter w;
        w.put(1025, 12);
        w.put(4, 8);
        w.put(1, 6);
        // The 34-bit minimum comes to about -94.5 degrees. The test expects it back unchanged, so
        // the decoder must not limit latitudes to the physical range.
        w.put_signed(-8589934592LL, 34);
        w.put_signed(1000000000, 35);
        // The scale field counts steps of 0.00001 on top of 993000, so 100000 adds exactly 1.
        w.put(100000, 30);
        w.put(68719476735ULL, 36);
        w.put_signed(-1000, 35);
        Control c;
        TraceCapture trace;
        // The message has 196 bits, 220 with the header. 24 payload bytes give 216 and 25 give
        // 224.
        EXPECT_EQ(decode_payload(c.get(), w.bytes(), 24), RTCM_ERROR);
        EXPECT_EQ(trace.count("decode_type1025: payload size mismatch: 216"), 1);
        EXPECT_EQ(decode_payload(c.get(), w.bytes(), 25), RTCM_CRS);
        ASSERT_EQ(c->crs->kind, 5);
        const crs_projection_t& p = c->crs->projection;
        EXPECT_EQ(p.system_id, 4);
        EXPECT_EQ(p.projection_type, 1);
        EXPECT_DOUBLE_EQ(p.lat_origin, -8589934592.0 * deg);
        EXPECT_DOUBLE_EQ(p.lon_origin, 1000000000.0 * deg);
        EXPECT_DOUBLE_EQ(p.scale, 993001.0);
        EXPECT_DOUBLE_EQ(p.false_easting, 68719476.735);
        EXPECT_DOUBLE_EQ(p.false_northing, -1.0);
    }
    {  // 1026
        BitWriter w;
        w.put(1026, 12);
        w.put(5, 8);
        w.put(2, 6);
        w.put_signed(4363636364LL, 34);   // 48 degrees
        w.put_signed(-1, 35);
        w.put_signed(4454545455LL, 34);   // 49 degrees
        w.put_signed(-4454545455LL, 34);
        w.put(700000000, 36);
        w.put_signed(5400000000LL, 35);
        Control c;
        EXPECT_EQ(decode_payload(c.get(), w.bytes()), RTCM_CRS);
        ASSERT_EQ(c->crs->kind, 6);
        const crs_projection_lcc2sp_t& p = c->crs->lcc2sp;
        // One unit is 1.1e-8 degrees, so rounding 48 degrees to a whole field value can be off by
        // half of that. The tolerance of 1e-8 covers it.
        EXPECT_NEAR(p.lat_origin, 48.0, 1e-8);
        EXPECT_DOUBLE_EQ(p.lon_origin, -deg);
        EXPECT_NEAR(p.lat_parallel1, 49.0, 1e-8);
        EXPECT_NEAR(p.lat_parallel2, -49.0, 1e-8);
        EXPECT_DOUBLE_EQ(p.false_easting, 700000.0);
        EXPECT_DOUBLE_EQ(p.false_northing, 5400000.0);
    }
    {  // 1027: a scale field of 0 is 993000 ppm
        BitWriter w;
        w.put(1027, 12);
        w.put(6, 8);
        w.put(3, 6);
        w.put(1, 1);
        w.put_signed(1, 34);
        w.put_signed(-2, 35);
        // All 35 bits are set, so a signed read would give -1. The azimuth is unsigned and this
        // value is about 378 degrees.
        w.put(34359738367ULL, 35);  // azimuth, largest
        w.put_signed(-33554432, 26);
        w.put(0, 30);
        w.put(1, 36);
        w.put_signed(-17179869184LL, 35);
        Control c;
        // 31 bytes plus the header is 272 bits, short of the 282 that this message needs.
        EXPECT_EQ(decode_payload(c.get(), w.bytes(), 31), RTCM_ERROR);
        EXPECT_EQ(decode_payload(c.get(), w.bytes()), RTCM_CRS);
        ASSERT_EQ(c->crs->kind, 7);
        const crs_projection_om_t& p = c->crs->om;
        EXPECT_EQ(p.rectified, 1);
        EXPECT_DOUBLE_EQ(p.lat_origin, deg);
        EXPECT_DOUBLE_EQ(p.lon_origin, -2 * deg);
        EXPECT_DOUBLE_EQ(p.azimuth, 34359738367.0 * deg);
        EXPECT_DOUBLE_EQ(p.skew_angle, -33554432 * deg);
        EXPECT_DOUBLE_EQ(p.scale, 993000.0);
        EXPECT_DOUBLE_EQ(p.false_easting, 0.001);
        EXPECT_DOUBLE_EQ(p.false_northing, -17179869.184);
    }
}

// init_rtcm is not called here, so the crs pointer stays null and there is nothing for free_rtcm
// to release.
TEST(Rtcm3CrsMalformed, RecordWithoutCrsStorageRejectsTheMessage) {
    // A zero-filled record, as the LEX decoder keeps one, has no CRS record.
    std::unique_ptr<rtcmctr_t> r(new rtcmctr_t());
    // The payload is complete and well formed, so the error comes from the absent storage and not
    // from a size check.
    const BitWriter w = transform(1021, "A", "B", 0, 0);
    EXPECT_EQ(decode_payload(r.get(), w.bytes()), RTCM_ERROR);
}
