// QZSS LEX logs (reading, writing, binary frame conversion), satellite states
// from LEX ephemerides and the LEX ionosphere polynomial.
#include "nav/lex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/gnsstime.h"
#include "common/options.h"
#include "common/satellites.h"
#include "nav/ephemeris.h"
#include "test_data.h"

namespace {

using vexal::testing::TempDir;

// Gives two upper-case digits per byte, so 0x0A becomes "0A"; t holds the two digits and the
// terminating zero. The result is compared with the writer's text as it stands, so case and
// padding matter.
std::string hex_of(const uint8_t* b, int n) {
    std::string s;
    char t[3];
    for (int i = 0; i < n; i++) {
        std::snprintf(t, sizeof(t), "%02X", b[i]);
        s += t;
    }
    return s;
}

// Owns the frame list that lexreadmsg fills and frees it when the scope ends, also when an ASSERT
// leaves the test early. The list starts zeroed, so the destructor also works on one that received
// no frames.
struct Frames {
    lexframes_t list{};
    ~Frames() { lexframes_free(&list); }
};

// ------------------------------------------------------------------ logs

TEST(LexLog, ReadsLinesAndRoundTripsThroughTheWriter) {
    TempDir dir;
    lexframe_t a{};
    a.prn = 193, a.type = 12, a.alert = 1;
    // The product wraps modulo 256 (i = 37 gives 262, stored as 6). As 7 is odd, no value repeats
    // within the 212 bytes, so a shifted or swapped byte shows up in the comparison.
    for (int i = 0; i < LEX_MSG_BYTES; i++) a.msg[i] = uint8_t(i * 7 + 3);
    lexframe_t b{};
    b.prn = 194, b.type = 10;
    b.msg[0] = 0xAB, b.msg[211] = 0xFE;

    const std::string path = dir.file("day.lex");
    FILE* fp = std::fopen(path.c_str(), "w");
    ASSERT_NE(fp, nullptr);
    lexoutmsg(fp, &a);
    lexoutmsg(fp, &b);
    // Closing flushes the buffered lines; the reads below open the file by name and need them on
    // disk.
    std::fclose(fp);
    // The writer's line: "%3d %2d %1d : " and 424 hex digits.
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "193 12 1 : " + hex_of(a.msg, LEX_MSG_BYTES));

    Frames all, one;
    // The return value is a status, not a count: it is 1 although two frames were read. The count
    // is in list.n.
    ASSERT_EQ(lexreadmsg(path.c_str(), 0, &all.list), 1);
    ASSERT_EQ(all.list.n, 2);
    EXPECT_EQ(all.list.data[0].prn, 193);
    EXPECT_EQ(all.list.data[0].type, 12);
    EXPECT_EQ(all.list.data[0].alert, 1);
    EXPECT_EQ(std::memcmp(all.list.data[0].msg, a.msg, LEX_MSG_BYTES), 0);
    EXPECT_EQ(std::memcmp(all.list.data[1].msg, b.msg, LEX_MSG_BYTES), 0);

    ASSERT_EQ(lexreadmsg(path.c_str(), 194, &one.list), 1);  // PRN selection
    ASSERT_EQ(one.list.n, 1);
    EXPECT_EQ(one.list.data[0].prn, 194);
}

TEST(LexLog, OnlyLexExtensionsAreRead) {
    TempDir dir;
    const std::string text = "193 10 0 : 0102\n";
    for (const char* name : {"a.lex", "a.LEX", "a.Lex", "a.lex.txt", "lex"}) {
        ::vexal::testing::write_file(dir.file(name), text);
        Frames f;
        // The extension must be wholly lower or wholly upper case. The text is the same for each
        // name, so the name alone decides; "a.Lex", a further extension and a bare "lex" give
        // status 0 and an empty list.
        const bool is_log = std::string(name) == "a.lex" || std::string(name) == "a.LEX";
        EXPECT_EQ(lexreadmsg(dir.file(name).c_str(), 0, &f.list), is_log ? 1 : 0) << name;
        EXPECT_EQ(f.list.n, is_log ? 1 : 0) << name;
    }
    Frames f;
    EXPECT_EQ(lexreadmsg(dir.file("missing.lex").c_str(), 0, &f.list), 0);
}

TEST(LexLogMalformed, BadLinesAreSkippedAndShortOrBadHexLeavesZeros) {
    TempDir dir;
    const std::string path = dir.file("bad.lex");
    ::vexal::testing::write_file(path, "garbage line\n"
                     "193 10 0 no separator\n"
                     "193 10 : 00\n"
                     "194 11 0 : 12ZZ34\r\n" +
                         std::string(3000, 'x') + "\n" +  // far longer than a log line
                         "195 12 1 : " + std::string(600, 'F') + "\n");
    Frames f;
    ASSERT_EQ(lexreadmsg(path.c_str(), 0, &f.list), 1);
    // Two of the six lines survive: the one for 194 and the one for 195. The third line has a
    // colon but only two numbers before it, and the 3000 characters must not disturb the line that
    // follows.
    ASSERT_EQ(f.list.n, 2);
    const lexframe_t& m = f.list.data[0];
    EXPECT_EQ(m.prn, 194);
    EXPECT_EQ(m.msg[0], 0x12);
    EXPECT_EQ(m.msg[1], 0x00);  // "ZZ"
    // The unreadable pair still takes up its byte, so 34 lands in msg[2] and does not move up to
    // msg[1].
    EXPECT_EQ(m.msg[2], 0x34);
    for (int i = 3; i < LEX_MSG_BYTES; i++) ASSERT_EQ(m.msg[i], 0) << i;
    // 600 digits would make 300 bytes; the message takes the first 212 and the rest is dropped.
    for (int i = 0; i < LEX_MSG_BYTES; i++) ASSERT_EQ(f.list.data[1].msg[i], 0xFF) << i;
}

TEST(LexLog, ListGrowsPastItsFirstCapacity) {
    TempDir dir;
    const std::string path = dir.file("many.lex");
    std::string text;
    for (int i = 0; i < 1500; i++) text += std::to_string(193 + i % 3) + " 12 0 : 0A0B\n";
    ::vexal::testing::write_file(path, text);
    Frames f;
    ASSERT_EQ(lexreadmsg(path.c_str(), 0, &f.list), 1);
    EXPECT_EQ(f.list.n, 1500);
    // Pins the allocated capacity as well as the count, so a change to how the list grows has to
    // be matched here. The last frame, index 1499, has remainder 2 and so PRN 195.
    EXPECT_EQ(f.list.nmax, 2048);
    EXPECT_EQ(f.list.data[1499].prn, 193 + 1499 % 3);
}

// ------------------------------------------------------------------ frames

// One 250-byte frame: preamble, PRN, type, alert, 1695 data bits, rest zero.
std::vector<uint8_t> lex_frame(uint32_t preamble, int prn, int type, int alert, uint8_t fill) {
    std::vector<uint8_t> f(LEX_FRAME_BYTES, 0);
    // Writes the low len bits of v from bit pos on, highest bit first: put(48, 1, 1) sets 0x80 in
    // byte 6. It only ORs ones in, so the buffer must start zeroed and fields must not overlap.
    auto put = [&f](int pos, int len, uint32_t v) {
        for (int i = 0; i < len; i++) {
            if ((v >> (len - 1 - i)) & 1u) f[(pos + i) / 8] |= uint8_t(0x80 >> ((pos + i) % 8));
        }
    };
    put(0, 32, preamble);
    put(32, 8, uint32_t(prn));
    put(40, 8, uint32_t(type));
    put(48, 1, uint32_t(alert));
    // The data starts at bit 49, one bit past a byte boundary, so the converter has to shift it
    // back into whole bytes. The fill pattern stops one bit short of 212 bytes, which is why a
    // fill of 0xA5 ends as 0xA4 and 0xFF as 0xFE.
    for (int i = 0; i < LEX_MSG_BYTES * 8 - 1; i++) put(49 + i, 1, (fill >> (7 - i % 8)) & 1u);
    return f;
}

TEST(LexConvert, FramesToLogWithPreambleCheckAndTypeSelection) {
    TempDir dir;
    std::vector<uint8_t> bin;
    for (const auto& f : {lex_frame(LEX_PREAMBLE, 193, 10, 0, 0xA5),
                          lex_frame(0x1ACFFC1C, 193, 10, 0, 0x11),  // wrong preamble
                          lex_frame(LEX_PREAMBLE, 194, 12, 1, 0xFF)}) {
        bin.insert(bin.end(), f.begin(), f.end());
    }
    // 100 bytes cannot hold a 250-byte frame, so this tail must end the conversion without adding
    // a frame or turning the status into a failure.
    bin.resize(bin.size() + 100, 0x55);  // an incomplete frame at the end
    const std::string in = dir.file("frames.bin");
    ::vexal::testing::write_file(in, std::string(bin.begin(), bin.end()));

    const std::string out = dir.file("out.lex");
    ASSERT_EQ(lexconvbin(0, 0, in.c_str(), out.c_str()), 1);
    Frames f;
    ASSERT_EQ(lexreadmsg(out.c_str(), 0, &f.list), 1);
    ASSERT_EQ(f.list.n, 2);
    EXPECT_EQ(f.list.data[0].prn, 193);
    EXPECT_EQ(f.list.data[0].msg[0], 0xA5);
    EXPECT_EQ(f.list.data[0].msg[211], 0xA4);  // the last bit is not data
    EXPECT_EQ(f.list.data[1].type, 12);
    EXPECT_EQ(f.list.data[1].alert, 1);
    EXPECT_EQ(f.list.data[1].msg[211], 0xFE);

    const std::string only12 = dir.file("only12.lex");
    // The first argument selects a message type, and 0 takes them all. Only the frame of PRN 194
    // has type 12.
    ASSERT_EQ(lexconvbin(12, 0, in.c_str(), only12.c_str()), 1);
    Frames g;
    ASSERT_EQ(lexreadmsg(only12.c_str(), 0, &g.list), 1);
    ASSERT_EQ(g.list.n, 1);
    EXPECT_EQ(g.list.data[0].prn, 194);

    // With a 24-byte receiver header before each frame.
    std::vector<uint8_t> with_header(LEX_FRAME_HEADER, 0x77);
    const auto fr = lex_frame(LEX_PREAMBLE, 195, 11, 0, 0x3C);
    with_header.insert(with_header.end(), fr.begin(), fr.end());
    ::vexal::testing::write_file(in, std::string(with_header.begin(), with_header.end()));
    ASSERT_EQ(lexconvbin(0, 1, in.c_str(), out.c_str()), 1);
    Frames h;
    ASSERT_EQ(lexreadmsg(out.c_str(), 0, &h.list), 1);
    // out.lex held two frames from the first conversion; a count of one shows that the file is
    // rewritten, not appended to.
    ASSERT_EQ(h.list.n, 1);
    EXPECT_EQ(h.list.data[0].prn, 195);
    EXPECT_EQ(h.list.data[0].msg[5], 0x3C);

    // An input that does not exist and an output whose directory does not exist both give status
    // 0.
    EXPECT_EQ(lexconvbin(0, 0, dir.file("none.bin").c_str(), out.c_str()), 0);
    EXPECT_EQ(lexconvbin(0, 0, in.c_str(), dir.file("no/such/dir.lex").c_str()), 0);
}

// ------------------------------------------------------------------ satellite state

struct Nav {
    std::unique_ptr<navdata_t> nav = std::make_unique<navdata_t>();
    navdata_t* operator->() { return nav.get(); }
};

TEST(LexSatPos, PolynomialStateClockAndAgeLimit) {
    Nav nav;
    const int sat = sat_from_system(SYS_QZS, 193);
    // Records are indexed by satellite number minus one, and the record's own sat field must agree
    // with that index to be used.
    lexsateph_t& e = nav->lexeph[sat - 1];
    e.sat = sat;
    e.toe = gnsstime_from_gpsweek(2100, 3600.0);
    e.ura = 4;
    const double pos[3] = {-30000000.0, 25000000.0, 20000000.0};
    const double vel[3] = {100.0, -200.0, 1500.0};
    const double acc[3] = {0.1, -0.2, 0.05};
    const double jerk[3] = {1e-5, 2e-5, -3e-5};
    for (int i = 0; i < 3; i++) e.pos[i] = pos[i], e.vel[i] = vel[i], e.acc[i] = acc[i], e.jerk[i] = jerk[i];
    e.af0 = 1e-4;
    e.af1 = 1e-11;

    struct Row {
        double dt;
        bool ok;
    };
    // The age limit is 360 s on either side of toe and includes the limit itself; one second more
    // is refused.
    for (const Row& r : {Row{0.0, true}, Row{-300.0, true}, Row{360.0, true}, Row{-360.0, true},
                         Row{361.0, false}, Row{-361.0, false}}) {
        double rs[6] = {}, dts[2] = {}, var = 0.0;
        const int got = lexsatpos(gnsstime_add(e.toe, r.dt), sat, nav.nav.get(), rs, dts, &var);
        ASSERT_EQ(got, r.ok ? 1 : 0) << r.dt;
        if (!r.ok) continue;
        const double t = r.dt;
        double rv = 0.0;
        for (int i = 0; i < 3; i++) {
            // For x at t = 360: -30000000 + 36000 + 6480 + 77.76 = -29957442.24 m. The divisors 2
            // and 6 mean that acc and jerk are true derivatives, not ready-made polynomial
            // coefficients.
            const double p = pos[i] + vel[i] * t + acc[i] * t * t / 2 + jerk[i] * t * t * t / 6;
            const double v = vel[i] + acc[i] * t + jerk[i] * t * t / 2;
            EXPECT_NEAR(rs[i], p, 1e-6) << t;
            EXPECT_NEAR(rs[i + 3], v, 1e-9) << t;
            rv += p * v;
        }
        // The last term is the relativistic correction 2 r.v / c^2, so rv must be summed over all
        // three axes first. At t = 0, r.v is 2.2e10, which takes about 4.9e-7 s off af0. The drift
        // below is af1 alone, without a relativistic part.
        EXPECT_NEAR(dts[0], 1e-4 + 1e-11 * t - 2 * rv / (299792458.0 * 299792458.0), 1e-18);
        EXPECT_EQ(dts[1], 1e-11);
        EXPECT_EQ(var, 0.30);  // URA value of index 4 in metres, as the model defines it
    }
}

TEST(LexSatPos, MissingRecordAndUraTable) {
    Nav nav;
    double rs[6], dts[2], var;
    const gnsstime_t t = gnsstime_from_gpsweek(2100, 0.0);
    EXPECT_EQ(lexsatpos(t, 0, nav.nav.get(), rs, dts, &var), 0);
    EXPECT_EQ(lexsatpos(t, 5, nav.nav.get(), rs, dts, &var), 0);  // empty record
    nav->lexeph[4].sat = 6;  // a record of another satellite
    // With toe equal to the requested time, age cannot be the reason for the refusal; only the
    // satellite number differs.
    nav->lexeph[4].toe = t;
    EXPECT_EQ(lexsatpos(t, 5, nav.nav.get(), rs, dts, &var), 0);

    EXPECT_EQ(lex_ura_value(0), 0.08);
    EXPECT_EQ(lex_ura_value(13), 6.85);
    EXPECT_EQ(lex_ura_value(15), 9.65);
    // Indexes above 15 take the value of the last entry.
    EXPECT_EQ(lex_ura_value(40), 9.65);
}

// The positioning engine reaches LEX ephemerides through the ephemeris option.
TEST(LexSatPos, SelectedBySatposOption) {
    Nav nav;
    lexsateph_t& e = nav->lexeph[0];
    e.sat = 1;
    e.toe = gnsstime_from_gpsweek(2100, 0.0);
    e.pos[0] = 26000000.0;
    e.vel[1] = 3000.0;
    double rs[6], dts[2], var;
    // Starts at a value that neither call should leave, so the checks prove that satpos sets the
    // health flag: 0 on success, -1 when the ephemeris is too old.
    int svh = 7;
    EXPECT_EQ(satpos(gnsstime_add(e.toe, 10.0), e.toe, 1, EPHOPT_QZSS_LEX, nav.nav.get(), rs, dts,
                     &var, &svh),
              1);
    EXPECT_EQ(svh, 0);
    EXPECT_DOUBLE_EQ(rs[1], 30000.0);
    EXPECT_EQ(satpos(gnsstime_add(e.toe, 400.0), e.toe, 1, EPHOPT_QZSS_LEX, nav.nav.get(), rs,
                     dts, &var, &svh),
              0);
    EXPECT_EQ(svh, -1);
}

// ------------------------------------------------------------------ ionosphere

TEST(LexIonosphere, PolynomialAtThePiercePoint) {
    Nav nav;
    lexionpoly_t& ion = nav->lexion;
    ion.t0 = gnsstime_from_gpsweek(2100, 7200.0);
    ion.tspan = 600.0;
    ion.pos0[0] = 35.0 * M_PI / 180;
    ion.pos0[1] = 139.0 * M_PI / 180;
    // Row n is the power of the latitude offset and column m that of the longitude offset, both in
    // radians from pos0. With both offsets at one degree the sum is about 2.4917.
    const double E[3][2] = {{2.5, 0.8}, {-1.5, 3.0}, {10.0, -6.0}};
    for (int n = 0; n < 3; n++) {
        for (int m = 0; m < 2; m++) ion.coef[n][m] = E[n][m];
    }
    const double pos[3] = {36.0 * M_PI / 180, 140.0 * M_PI / 180, 50.0};
    const double dlat = M_PI / 180, dlon = M_PI / 180;
    double expected_zenith = 0.0;
    for (int n = 0; n < 3; n++) {
        for (int m = 0; m < 2; m++) expected_zenith += E[n][m] * std::pow(dlat, n) * std::pow(dlon, m);
    }

    double delay = -1.0, var = -1.0;
    // At the zenith the pierce point is above the receiver and the slant factor 1.
    const double zenith[2] = {0.3, M_PI / 2};
    // 600 s is exactly tspan, so the end of the span still counts as valid.
    ASSERT_EQ(lexioncorr(gnsstime_add(ion.t0, 600.0), nav.nav.get(), pos, zenith, &delay, &var), 1);
    EXPECT_NEAR(delay, expected_zenith, 1e-9);
    EXPECT_EQ(var, 0.0);

    // Towards the north at 30 degrees: the pierce point lies on the receiver's
    // meridian, an earth-central angle pi/2 - el - asin(R/(R+h) cos el) away.
    const double R = 6378.137, h = 350.0, el = 30.0 * M_PI / 180;
    const double rp = R / (R + h) * std::cos(el);
    // Here rp is about 0.8210 and its arcsine 55.18 degrees, which leaves psi at about 4.82
    // degrees. The slant factor 1 / sqrt(1 - rp^2) is then about 1.751.
    const double psi = M_PI / 2 - el - std::asin(rp);
    const double north[2] = {0.0, el};
    double expected = 0.0;
    for (int n = 0; n < 3; n++) {
        // Looking due north moves only the latitude, so psi is added to dlat while dlon stays as
        // it was.
        for (int m = 0; m < 2; m++) expected += E[n][m] * std::pow(dlat + psi, n) * std::pow(dlon, m);
    }
    ASSERT_EQ(lexioncorr(ion.t0, nav.nav.get(), pos, north, &delay, &var), 1);
    EXPECT_NEAR(delay, expected / std::sqrt(1 - rp * rp), 1e-9);

    // Outside the validity span, below the horizon, deep below the ellipsoid.
    EXPECT_EQ(lexioncorr(gnsstime_add(ion.t0, -601.0), nav.nav.get(), pos, zenith, &delay, &var), 0);
    const double below[2] = {0.0, -0.01};
    // 5000 s is far outside the span, yet the status is 1: the elevation check comes before the
    // time check and answers with zero delay.
    EXPECT_EQ(lexioncorr(gnsstime_add(ion.t0, 5000.0), nav.nav.get(), pos, below, &delay, &var), 1);
    EXPECT_EQ(delay, 0.0);
    const double deep[3] = {pos[0], pos[1], -100.5};
    // A receiver this far below the ellipsoid likewise gets status 1 and zero delay, although the
    // time and elevation are valid.
    EXPECT_EQ(lexioncorr(ion.t0, nav.nav.get(), deep, zenith, &delay, &var), 1);
    EXPECT_EQ(delay, 0.0);
}

}  // namespace
