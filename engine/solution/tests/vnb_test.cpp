/*
 * Encodes hand-filled solution records with outvnb and decodes the bytes with readers written
 * here, so the encoder's byte packing is not checked against itself. Most tests go through burst,
 * which checks the closing zero byte, and then parse_frames, which checks the framing and hands
 * back payloads to index by byte offset. Expected integers are cut toward zero, not rounded. The
 * checksum test instead runs over a recorded capture, and the last test writes through outsol to a
 * temporary file and reads it back.
 */
#include "solution/vnb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/gnsstime.h"
#include "common/options.h"
#include "solution/solution_out.h"
#include "test_data.h"

namespace {

// Little-endian readers of the frame bytes.
uint32_t u16(const unsigned char* p) { return p[0] | (p[1] << 8); }
int16_t i16(const unsigned char* p) { return static_cast<int16_t>(u16(p)); }
uint32_t u32(const unsigned char* p) {
    // The top byte is widened to uint32_t first: a plain byte promotes to int, and shifting 128 or
    // more up to bit 31 would overflow it.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
int32_t i32(const unsigned char* p) { return static_cast<int32_t>(u32(p)); }
double f64(const unsigned char* p) {
    uint64_t bits = 0;
    // Byte 7, the most significant, goes in first, so p[0] ends in the low eight bits whatever the
    // host's byte order.
    for (int i = 7; i >= 0; i--) bits = (bits << 8) | p[i];
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

struct Frame {
    int id;
    std::vector<unsigned char> payload;
};

// Splits a burst into frames, checking sync characters, lengths and the
// 8-bit Fletcher checksum over id, length and payload.
std::vector<Frame> parse_frames(const unsigned char* data, size_t size) {
    std::vector<Frame> frames;
    size_t i = 0;
    while (i < size) {
        EXPECT_GE(size - i, 7u) << "truncated frame at " << i;
        // The EXPECT macros record a failure and carry on, and the ASSERT ones cannot be used in a
        // function that returns a value. The explicit breaks are what stop reads past the end.
        if (size - i < 7) break;
        EXPECT_EQ(data[i], 'V');
        EXPECT_EQ(data[i + 1], 'N');
        const size_t len = u16(data + i + 3);
        EXPECT_LE(i + len + 7, size) << "frame overruns the burst";
        if (i + len + 7 > size) break;
        unsigned a = 0, b = 0;
        // The sum is worked out again here instead of calling binsol_checksum. It starts at the
        // id, two bytes in, and ends with the last payload byte at i + 4 + len.
        for (size_t k = i + 2; k < i + 5 + len; k++) {
            a = (a + data[k]) % 256;
            b = (b + a) % 256;
        }
        EXPECT_EQ(data[i + 5 + len], a) << "checksum A of frame " << int(data[i + 2]);
        EXPECT_EQ(data[i + 6 + len], b) << "checksum B of frame " << int(data[i + 2]);
        frames.push_back({data[i + 2], std::vector<unsigned char>(data + i + 5, data + i + 5 + len)});
        i += len + 7;
    }
    return frames;
}

std::vector<unsigned char> burst(const solrec_t& sol, const double* base) {
    // The 0xEE fill gives the terminator check its force: a byte outvnb failed to write would read
    // 0xEE, not 0.
    std::vector<unsigned char> buf(SOL_OUT_BUFSIZE, 0xEE);
    const int n = outvnb(buf.data(), &sol, base);
    EXPECT_EQ(buf[static_cast<size_t>(n)], 0) << "terminator";
    buf.resize(static_cast<size_t>(n));
    return buf;
}

// University of Calgary pillars (ECEF m) and CartConvert truth of N1.
const double N1[3] = {-1641900.6531, -3664874.2919, 4939969.4718};
const double N2[3] = {-1641897.9362, -3664875.4882, 4939969.4461};
constexpr double N1_LAT = 51.07942812822737, N1_LON = -114.13286096485808, N1_H = 1116.616987792;

// Latitude 0, longitude 0: ECEF +x up, +y east, +z north.
const double EQ0[3] = {6378137.0, 0.0, 0.0};

}  // namespace

TEST(VnbChecksum, MatchesTheChecksumsOfARealUbxCapture) {
    // u-blox frames use the same 8-bit Fletcher sum over the bytes after the
    // two sync characters (class, id, length, payload).
    VEXAL_DATA_FILE(path, "binary/ubx/pyubx2_pygpsdata-NAV.log");
    const std::string data = vexal::testing::read_file(path);
    const auto* d = reinterpret_cast<const unsigned char*>(data.data());
    int checked = 0;
    // Eight bytes is the smallest u-blox frame: two sync, class, id, two length and two checksum
    // bytes. A verified frame is skipped whole; anything else advances one byte to search for the
    // next sync pair.
    for (size_t i = 0; i + 8 <= data.size();) {
        if (d[i] == 0xB5 && d[i + 1] == 0x62) {
            const size_t len = u16(d + i + 4);
            if (i + 8 + len <= data.size()) {
                unsigned char a = 0, b = 0;
                // The u-blox header is six bytes, one more than a VNB header, hence len + 6.
                // binsol_checksum skips the two sync bytes itself.
                binsol_checksum(d + i, static_cast<int>(len + 6), &a, &b);
                if (a == d[i + 6 + len] && b == d[i + 7 + len]) {
                    checked++;
                    i += 8 + len;
                    continue;
                }
            }
        }
        i++;
    }
    EXPECT_EQ(checked, 28);  // every frame of the capture
}

TEST(VnbFrames, SevenFramesOfTheStatedLengths) {
    struct Case {
        int sat_count;
        // 177 is seven frames of 7 overhead bytes (49) plus the fixed payloads 7 + 44 + 9 + 12 +
        // 28 + 5 + 23 (128). Each satellite adds 20, so 64 give 177 + 1280 = 1457.
        size_t total;
    } cases[] = {{0, 177}, {1, 197}, {64, 1457}, {SOL_MAX_SAT, 177 + 20 * SOL_MAX_SAT}};
    for (const Case& c : cases) {
        solrec_t sol{};
        sol.time = gnsstime_from_gpsweek(2108, 1000.0);
        std::memcpy(sol.pos_vel, N1, sizeof N1);
        sol.sat_count = c.sat_count;
        const std::vector<unsigned char> b = burst(sol, nullptr);
        EXPECT_EQ(b.size(), c.total) << "sat_count " << c.sat_count;
        const std::vector<Frame> frames = parse_frames(b.data(), b.size());
        const size_t lengths[] = {7, 44, 9, 12, 28, 5 + 20 * static_cast<size_t>(c.sat_count), 23};
        // This has to be an ASSERT, because the loop below indexes seven frames.
        ASSERT_EQ(frames.size(), 7u);
        for (int k = 0; k < 7; k++) {
            EXPECT_EQ(frames[k].id, k + 1);
            EXPECT_EQ(frames[k].payload.size(), lengths[k]) << "message " << k + 1;
        }
        // Version payload carries literal zero bytes.
        EXPECT_EQ(frames[0].payload[4], 0);
        EXPECT_EQ(frames[0].payload[5], 1);
        EXPECT_EQ(frames[0].payload[6], 0);
    }
    // A satellite count beyond the record's table is limited to the table.
    solrec_t sol{};
    sol.sat_count = 1000;
    EXPECT_EQ(burst(sol, nullptr).size(), 177u + 20u * SOL_MAX_SAT);
}

TEST(VnbFrames, PositionStatusAndDopFields) {
    solrec_t sol{};
    // In milliseconds this is 604799999.6. Truncation gives 604799999, while rounding would give
    // 604800000, a time of week that belongs to the next week.
    sol.time = gnsstime_from_gpsweek(2108, 604799.9996);
    std::memcpy(sol.pos_vel, N1, sizeof N1);
    sol.pos_cov[0] = 0.25f;
    sol.pos_cov[1] = 0.5625f;
    sol.pos_cov[2] = 0.0625f;
    sol.status = 1;
    sol.sat_count = 2;
    // These values are exact in binary, so multiplying by 100 cannot land just below a whole
    // number and lose one to truncation.
    const double dop[4] = {2.5, 1.25, 0.75, 1.5};  // GDOP, PDOP, HDOP, VDOP
    std::memcpy(sol.dop, dop, sizeof dop);

    std::vector<unsigned char> b = burst(sol, nullptr);
    std::vector<Frame> f = parse_frames(b.data(), b.size());
    ASSERT_EQ(f.size(), 7u);
    // The loop stops at six because the seventh message, VAV, does not begin with the time of
    // week.
    for (int k = 0; k < 6; k++) EXPECT_EQ(u32(f[k].payload.data()), 604799999u) << "itow of " << k + 1;

    const unsigned char* p = f[1].payload.data();
    // Longitude is stored before latitude, the reverse of the usual order.
    EXPECT_NEAR(f64(p + 4), N1_LON, 1e-9);
    EXPECT_NEAR(f64(p + 12), N1_LAT, 1e-9);
    EXPECT_NEAR(f64(p + 20), N1_H, 1e-4);
    // Offset 28 holds the height with the geoid height taken off, so this subtraction recovers the
    // geoid height. Only a range is checked, so the test does not depend on the exact model value.
    const double geoid = N1_H - f64(p + 28);
    EXPECT_GT(geoid, -30.0);  // a plausible geoid height in western Canada
    EXPECT_LT(geoid, 0.0);
    EXPECT_EQ(i32(p + 36), 901);  // sqrt(0.25 + 0.5625) m in mm
    EXPECT_EQ(i32(p + 40), 250);

    p = f[2].payload.data();
    EXPECT_EQ(u16(p + 4), 2108u);
    EXPECT_EQ(p[6], 3);
    EXPECT_EQ(p[7], 1);
    EXPECT_EQ(p[8], 2);

    p = f[3].payload.data();
    EXPECT_EQ(i16(p + 4), 250);
    EXPECT_EQ(i16(p + 6), 125);
    EXPECT_EQ(i16(p + 8), 150);  // VDOP before HDOP
    EXPECT_EQ(i16(p + 10), 75);

    // Accuracy does not follow validity: statuses 3, 4 and 6 report no fix but still carry the
    // deviations, and only 0 and 7 zero them.
    struct Case {
        int status, fix, valid;
        bool accuracy;
    } cases[] = {{0, 0, 0, false}, {1, 3, 1, true}, {2, 2, 1, true}, {3, 0, 0, true},
                 {4, 0, 0, true},  {5, 1, 1, true}, {6, 0, 0, true}, {7, 0, 0, false}};
    for (const Case& c : cases) {
        sol.status = static_cast<uint8_t>(c.status);
        b = burst(sol, nullptr);
        f = parse_frames(b.data(), b.size());
        EXPECT_EQ(f[2].payload[6], c.fix) << "status " << c.status;
        EXPECT_EQ(f[2].payload[7], c.valid) << "status " << c.status;
        EXPECT_EQ(i32(f[1].payload.data() + 36), c.accuracy ? 901 : 0) << "status " << c.status;
    }
    // Negative variances count as 0.
    sol.status = 1;
    sol.pos_cov[0] = -1.0f;
    b = burst(sol, nullptr);
    // With the first variance counted as 0, only 0.5625 is left, and its root is 0.75 m.
    EXPECT_EQ(i32(parse_frames(b.data(), b.size())[1].payload.data() + 36), 750);
}

TEST(VnbFrames, VelocityOfADueWestMotion) {
    solrec_t sol{};
    // At this point the ECEF axes line up with up, east and north, so the expected values can be
    // read straight off the input velocity.
    std::memcpy(sol.pos_vel, EQ0, sizeof EQ0);
    sol.pos_vel[3] = 0.5;   // up
    sol.pos_vel[4] = -1.0;  // east: moving west
    sol.status = 1;
    const std::vector<unsigned char> b = burst(sol, nullptr);
    const std::vector<unsigned char> v = parse_frames(b.data(), b.size())[4].payload;
    const unsigned char* p = v.data();
    EXPECT_EQ(i32(p + 4), 0);      // north cm/s
    EXPECT_EQ(i32(p + 8), -100);   // east
    EXPECT_EQ(i32(p + 12), -50);   // down
    // Ground speed leaves out the vertical part; including the 0.5 m/s climb would give 111.
    EXPECT_EQ(i32(p + 16), 100);   // ground speed
    // Heading is in 1e-5 degrees and signed, so due west is -90 degrees, not 270.
    EXPECT_EQ(i32(p + 20), -9000000);
    EXPECT_EQ(i32(p + 24), 0);
}

TEST(VnbFrames, SatelliteEntries) {
    solrec_t sol{};
    std::memcpy(sol.pos_vel, N1, sizeof N1);
    sol.sat_count = 3;
    sol.sat_number[0] = 5;
    sol.sat_system[0] = SOLSYS_GPS;
    sol.sat_phase[0] = -1234.5f;
    sol.sat_range[0] = 2.1e7f;
    sol.sat_doppler[0] = -1234.5f;
    sol.sat_snr[0] = 180;
    sol.sat_azimuth[0] = 123.45;
    sol.sat_elevation[0] = 45.67;
    sol.sat_number[1] = 120;
    sol.sat_system[1] = SOLSYS_SBAS;
    // 3599.9 tenths of a degree is cut to 3599, so an azimuth just under a full turn does not
    // become 3600.
    sol.sat_azimuth[1] = 359.99;
    // Out of range: the field keeps the nearest value it can hold.
    sol.sat_number[2] = 7;
    sol.sat_system[2] = SOLSYS_GLONASS;
    // 3.0e9 is above the int32 maximum of 2147483647, and the Doppler below reaches -3.0e10 once
    // scaled by 1000.
    sol.sat_range[2] = 3.0e9f;
    sol.sat_doppler[2] = -3.0e7f;
    sol.sat_phase[2] = std::nanf("");

    const std::vector<unsigned char> b = burst(sol, nullptr);
    const std::vector<unsigned char> p = parse_frames(b.data(), b.size())[5].payload;
    ASSERT_EQ(p.size(), 65u);
    EXPECT_EQ(p[4], 3);
    const unsigned char* e = p.data() + 5;
    EXPECT_EQ(e[0], 5);
    // The system byte is the SOLSYS constant itself, so renumbering those constants would change
    // the output format and fail here.
    EXPECT_EQ(e[1], 0);
    // -1234.5 goes toward zero to -1234; rounding down would give -1235.
    EXPECT_EQ(i32(e + 2), -1234);
    EXPECT_EQ(i32(e + 6), 21000000);
    EXPECT_EQ(i32(e + 10), -1234500);
    EXPECT_EQ(u16(e + 14), 180u);
    EXPECT_EQ(i16(e + 16), 1234);
    EXPECT_EQ(i16(e + 18), 456);
    e += 20;
    EXPECT_EQ(e[0], 120);
    EXPECT_EQ(e[1], 6);
    EXPECT_EQ(i16(e + 16), 3599);
    e += 20;
    EXPECT_EQ(e[1], 1);
    EXPECT_EQ(i32(e + 2), 0);
    EXPECT_EQ(i32(e + 6), INT32_MAX);
    EXPECT_EQ(i32(e + 10), INT32_MIN);
}

TEST(VnbFrames, VavBaselineAndBaseTime) {
    solrec_t sol{};
    sol.time = gnsstime_from_gpsweek(2108, 604799.9996);
    std::memcpy(sol.pos_vel, N2, sizeof N2);
    sol.nsat = 9;
    sol.age = 1.5f;
    sol.ratio = 12.5f;
    std::vector<unsigned char> b = burst(sol, N1);
    std::vector<unsigned char> p = parse_frames(b.data(), b.size())[6].payload;
    ASSERT_EQ(p.size(), 23u);
    EXPECT_EQ(p[0], 9);
    EXPECT_EQ(i16(&p[1]), 150);
    // N2 - N1 in N1's frame (CartConvert -l): E 2.968554455, N -0.001307428,
    // U -0.031976934 m.
    EXPECT_EQ(i32(&p[3]), -1);
    EXPECT_EQ(i32(&p[7]), 2968);
    EXPECT_EQ(i32(&p[11]), 31);
    EXPECT_EQ(i16(&p[15]), 125);
    EXPECT_EQ(u16(&p[17]), 2108u);
    EXPECT_EQ(i32(&p[19]), 604798);  // 604799.9996 - 1.5 s, whole seconds

    // A baseline record carries east, north, up itself.
    sol.type = SOLCOORD_ENU_BASELINE;
    sol.pos_vel[0] = 1.2345;
    sol.pos_vel[1] = -2.5;
    sol.pos_vel[2] = 0.75;
    b = burst(sol, nullptr);
    p = parse_frames(b.data(), b.size())[6].payload;
    // The record holds east first but the message north first, so pos_vel[1] lands at offset 3. No
    // base is passed, as this record type does not need one.
    EXPECT_EQ(i32(&p[3]), -2500);
    EXPECT_EQ(i32(&p[7]), 1234);
    EXPECT_EQ(i32(&p[11]), -750);

    // No base position: no baseline.
    sol.type = SOLCOORD_ECEF;
    std::memcpy(sol.pos_vel, N2, sizeof N2);
    b = burst(sol, nullptr);
    p = parse_frames(b.data(), b.size())[6].payload;
    EXPECT_EQ(i32(&p[3]), 0);
    EXPECT_EQ(i32(&p[7]), 0);
    EXPECT_EQ(i32(&p[11]), 0);
}

TEST(VnbFrames, SolutionWriterEmitsFramesWhateverTheStatus) {
    solrec_t sol{};
    sol.time = gnsstime_from_gpsweek(2108, 1000.0);
    std::memcpy(sol.pos_vel, N1, sizeof N1);
    solfmtopt_t opt = solfmtopt_default;
    opt.format = SOLFORMAT_VNB;

    vexal::testing::TempDir dir;
    const std::string path = dir.file("out.vnb");
    // Binary mode keeps platforms such as Windows from expanding a payload byte of 0x0A into two
    // bytes.
    FILE* fp = std::fopen(path.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    EXPECT_EQ(outsol(fp, &sol, N1, &opt), 177);  // status 0 is written too
    sol.pos_cov[0] = 4.0f;
    // A variance of 4.0 is a deviation of 2 m, above this limit, so the next call must write
    // nothing.
    opt.max_sol_std = 1.0;  // the deviation limit still applies
    EXPECT_EQ(outsol(fp, &sol, N1, &opt), 0);
    // Closing flushes the buffered bytes, which must happen before the file is read back.
    std::fclose(fp);
    const std::string data = vexal::testing::read_file(path);
    // One burst in the file shows that the rejected call left no partial output.
    ASSERT_EQ(data.size(), 177u);
    EXPECT_EQ(parse_frames(reinterpret_cast<const unsigned char*>(data.data()), data.size()).size(), 7u);
}
