// QZSS LEX message decoding: ephemeris, health and ionosphere blocks against
// messages built here field by field, the reference-time week rule, and the
// SSR corrections carried in type 12 with the pairing of orbit and clock.
#include "rtcm/lex_messages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/gnsstime.h"
#include "common/satellites.h"
#include "nav/lex.h"

namespace {

// Writes fields into the 212-byte data of a message, most significant bit first.
struct MsgWriter {
    // Zeroed at the start because u() only sets one bits: whatever is stepped over by moving pos
    // reads as zero.
    lexframe_t f{};
    int pos = 0;
    MsgWriter(int prn, int type) {
        f.prn = prn;
        f.type = type;
    }
    // Takes the low n bits of value, highest first, and leaves pos behind them. Bits are ORed in,
    // so writing a position twice merges the two values. There is no bounds check, so pos has to
    // stay below 212 * 8 = 1696.
    void u(uint64_t value, int n) {
        for (int k = n - 1; k >= 0; k--, pos++) {
            if ((value >> k) & 1u) f.msg[pos / 8] |= uint8_t(0x80u >> (pos % 8));
        }
    }
    // Cuts the two's complement form to n bits, so -1 in 22 bits goes out as 0x3FFFFF. n must stay
    // below 64 for the shift to be defined.
    void s(int64_t value, int n) { u(uint64_t(value) & ((uint64_t(1) << n) - 1), n); }
    void at(int p) { pos = p; }
};

// Keeps the navigation data on the heap. make_unique value-initialises it, and the tests count on
// that: an entry nobody wrote shows sat 0 or epoch time 0.
struct Nav {
    std::unique_ptr<navdata_t> nav = std::make_unique<navdata_t>();
    navdata_t* operator->() { return nav.get(); }
    navdata_t* get() { return nav.get(); }
};

// Shared by the messages and the expected times, so both move together. It goes into a 13-bit
// field and must stay below 8192.
const int WEEK = 2100;

// Fills the first 49 bits of types 10 and 11 (20 + 13 + 16). The ephemeris time counts in units of
// 15 s: 13400 units are 201000 s. Type 12 has no such field, so type12() writes its own 33-bit
// start.
void put_time_block(MsgWriter& w, uint32_t tow, uint32_t teph_units) {
    w.at(0);
    w.u(tow, 20);
    w.u(WEEK, 13);
    w.u(teph_units, 16);
}

// Raw field integers before scaling. The braced initialisers depend on the member order, and
// EphFields{255} sets the PRN and leaves the rest zero.
struct EphFields {
    int prn, ura;
    int64_t pos[3], vel[3], acc[3], jerk[3];
    int64_t af0, af1, tgd, isc[7];
};

// One satellite block of 477 bits at absolute position p: 12 for PRN and ura, 99 + 84 + 72 + 60
// for the vectors, 59 for af0, af1 and tgd, and 7 * 13 for isc. Blocks therefore follow each other
// at 224, 701 and 1178.
void put_eph_block(MsgWriter& w, int p, const EphFields& e) {
    w.at(p);
    w.u(uint64_t(e.prn), 8);
    w.u(uint64_t(e.ura), 4);
    for (int64_t v : e.pos) w.s(v, 33);
    for (int64_t v : e.vel) w.s(v, 28);
    for (int64_t v : e.acc) w.s(v, 24);
    for (int64_t v : e.jerk) w.s(v, 20);
    w.s(e.af0, 26);
    w.s(e.af1, 20);
    w.s(e.tgd, 13);
    for (int64_t v : e.isc) w.s(v, 13);
    // Catches a wrong width here, where it is easy to see, rather than as odd values in the
    // decoded fields.
    EXPECT_EQ(w.pos, p + 477);
}

// Mostly the extreme values of each signed width, such as 2^32 - 1 and -2^32 for the 33-bit
// positions, so that a wrong width or a missing sign extension changes the result.
const EphFields QZS_EPH = {193, 5,
                           {-2345678901, 4294967295, -4294967296},
                           {134217727, -134217728, 1000},
                           {8388607, -8388608, 3},
                           {524287, -524288, -1},
                           -33554432, 524287, -4096, {1, -1, 4095, -4096, 0, 7, -7}};
// Numbers 1 to 22, each used once, so that two swapped fields cannot compare equal.
const EphFields GPS_EPH = {5, 15, {1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}, 13, 14, 15,
                           {16, 17, 18, 19, 20, 21, 22}};

// Compares exactly, without tolerance: the raw integers fit a double and scaling by a power of two
// loses nothing, e.g. 4294967295 * 2^-6 = 67108863.984375. Health and frame time are left to the
// caller, and toe is compared in whole seconds.
void expect_eph(const lexsateph_t& got, const EphFields& e, gnsstime_t toe) {
    const int sys = e.prn >= 193 ? SYS_QZS : SYS_GPS;
    EXPECT_EQ(got.sat, sat_from_system(sys, e.prn));
    EXPECT_EQ(got.ura, e.ura);
    EXPECT_EQ(got.toe.time, toe.time);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(got.pos[i], std::ldexp(double(e.pos[i]), -6)) << i;
        EXPECT_EQ(got.vel[i], std::ldexp(double(e.vel[i]), -15)) << i;
        EXPECT_EQ(got.acc[i], std::ldexp(double(e.acc[i]), -24)) << i;
        EXPECT_EQ(got.jerk[i], std::ldexp(double(e.jerk[i]), -32)) << i;
    }
    EXPECT_EQ(got.af0, std::ldexp(double(e.af0), -35));
    EXPECT_EQ(got.af1, std::ldexp(double(e.af1), -48));
    EXPECT_EQ(got.tgd, std::ldexp(double(e.tgd), -35));
    for (int i = 0; i < 7; i++) EXPECT_EQ(got.isc[i], std::ldexp(double(e.isc[i]), -35)) << i;
}

// ------------------------------------------------------------------ types 10 and 11

TEST(LexEphemeris, Type10WithAnEmptyMiddleBlock) {
    Nav nav;
    MsgWriter w(193, 10);
    put_time_block(w, 200000, 13400);  // ephemeris time 201000 s
    w.at(49);
    // The health table lies between the time block and the first satellite block: 49 + 35 * 5 =
    // 224. Entry 0 is expected to come back as the health of QZSS PRN 193; the two non-zero
    // entries differ so that a shifted index shows.
    for (int i = 0; i < 35; i++) w.u(uint64_t(i == 0 ? 3 : i == 7 ? 17 : 0), 5);
    put_eph_block(w, 224, QZS_EPH);
    EphFields empty{};
    // PRN 255 marks a block without a satellite. The block still takes up its 477 bits, and the
    // one after it has to be decoded.
    empty.prn = 255;
    empty.ura = 9;
    put_eph_block(w, 701, empty);
    put_eph_block(w, 1178, GPS_EPH);

    gnsstime_t tof{};
    EXPECT_EQ(lexupdatecorr(&w.f, nav.get(), &tof), 1);
    const gnsstime_t want_tof = gnsstime_from_gpsweek(WEEK, 200000.0);
    const gnsstime_t want_toe = gnsstime_from_gpsweek(WEEK, 201000.0);
    EXPECT_EQ(tof.time, want_tof.time);

    const lexsateph_t& q = nav->lexeph[sat_from_system(SYS_QZS, 193) - 1];
    expect_eph(q, QZS_EPH, want_toe);
    EXPECT_EQ(q.health, 3);
    EXPECT_EQ(q.tof.time, want_tof.time);
    const lexsateph_t& g = nav->lexeph[5 - 1];
    expect_eph(g, GPS_EPH, want_toe);
    EXPECT_EQ(g.health, 17);  // health entry 7 is GPS PRN 5
    // Counting over the whole table also shows an empty block that was stored under some other
    // satellite.
    int stored = 0;
    for (const lexsateph_t& e : nav->lexeph) stored += e.sat != 0;
    EXPECT_EQ(stored, 2);
}

// The reference time is taken in the week that puts it nearest the frame time.
TEST(LexEphemeris, ReferenceTimeWeekRule) {
    struct Row {
        uint32_t tow, teph_units;
        double expected_toe_tow;  // relative to WEEK
    };
    // The limit is half a week, 302400 s. Units times 15 give the time of week: 40000 is 600000 s,
    // which lies 300000 s after the third frame and stays, while 6000 is 90000 s, 310000 s before
    // the fourth, and moves on a week.
    for (const Row& r : {Row{600000, 100, 1500.0 + 604800.0},   // 598500 s before: next week
                         Row{600, 40000, 600000.0 - 604800.0},  // 599400 s after: week before
                         Row{300000, 40000, 600000.0},          // 300000 s after: kept
                         Row{400000, 6000, 90000.0 + 604800.0}}) {  // 310000 s before
        Nav nav;
        MsgWriter w(193, 10);
        put_time_block(w, r.tow, r.teph_units);
        put_eph_block(w, 224, QZS_EPH);
        put_eph_block(w, 701, EphFields{255});
        put_eph_block(w, 1178, EphFields{255});
        gnsstime_t tof{};
        ASSERT_EQ(lexupdatecorr(&w.f, nav.get(), &tof), 1);
        EXPECT_EQ(nav->lexeph[sat_from_system(SYS_QZS, 193) - 1].toe.time,
                  gnsstime_from_gpsweek(WEEK, r.expected_toe_tow).time)
            << r.tow;
    }
}

// The two unusable PRNs come first and the good block last, so a decoder that gave up at the first
// bad one would store nothing. The message as a whole still reports 1.
TEST(LexEphemerisMalformed, UnknownPrnIsSkipped) {
    Nav nav;
    MsgWriter w(193, 10);
    put_time_block(w, 1000, 70);
    EphFields bad = GPS_EPH;
    bad.prn = 196;
    put_eph_block(w, 224, bad);
    bad.prn = 0;
    put_eph_block(w, 701, bad);
    put_eph_block(w, 1178, QZS_EPH);
    gnsstime_t tof{};
    EXPECT_EQ(lexupdatecorr(&w.f, nav.get(), &tof), 1);
    int stored = 0;
    for (const lexsateph_t& e : nav->lexeph) stored += e.sat != 0;
    EXPECT_EQ(stored, 1);
}

TEST(LexIonosphere, Type11PolynomialAndTheNoCorrectionMarker) {
    Nav nav;
    MsgWriter w(193, 11);
    put_time_block(w, 3000, 200);
    put_eph_block(w, 224, EphFields{255});
    put_eph_block(w, 701, GPS_EPH);
    // In type 11 the ionosphere block takes the place of the third satellite block.
    w.at(1178);
    w.u(3600, 20);
    w.u(WEEK, 13);
    w.u(10, 8);          // 600 s
    w.s(-262144, 19);    // latitude
    w.s(524287, 20);     // longitude
    // The six coefficients are sent as [0][0], [1][0], [2][0], [0][1], [1][1], [2][1] and do not
    // share one scale. The expected values below give 1e-3 for the first, 0.1 for the last and
    // 0.01 for the four between: -2097152 becomes -2097.152, but -100 becomes -10.0.
    w.s(-2097152, 22);
    w.s(1, 22);
    w.s(-1, 22);
    w.s(2097151, 22);
    w.s(100, 22);
    w.s(-100, 22);
    gnsstime_t tof{};
    ASSERT_EQ(lexupdatecorr(&w.f, nav.get(), &tof), 1);
    EXPECT_EQ(nav->lexeph[5 - 1].sat, 5);
    const lexionpoly_t& ion = nav->lexion;
    EXPECT_EQ(ion.t0.time, gnsstime_from_gpsweek(WEEK, 3600.0).time);
    EXPECT_EQ(ion.tspan, 600.0);
    EXPECT_DOUBLE_EQ(ion.pos0[0], -2.62144);
    EXPECT_DOUBLE_EQ(ion.pos0[1], 5.24287);
    EXPECT_DOUBLE_EQ(ion.coef[0][0], -2097.152);
    EXPECT_DOUBLE_EQ(ion.coef[1][0], 0.01);
    EXPECT_DOUBLE_EQ(ion.coef[2][0], -0.01);
    EXPECT_DOUBLE_EQ(ion.coef[0][1], 20971.51);
    EXPECT_DOUBLE_EQ(ion.coef[1][1], 1.0);
    EXPECT_DOUBLE_EQ(ion.coef[2][1], -10.0);

    MsgWriter none(193, 11);
    put_time_block(none, 4000, 300);
    none.at(1178);
    // Twenty one bits as the time mean that no correction is sent. The message is still accepted,
    // and the polynomial stored from the first message must stay: a span of 99 minutes would
    // otherwise show as 5940 s.
    none.u(0xFFFFF, 20);
    none.u(WEEK, 13);
    none.u(99, 8);
    ASSERT_EQ(lexupdatecorr(&none.f, nav.get(), &tof), 1);
    EXPECT_EQ(nav->lexion.tspan, 600.0);
    EXPECT_DOUBLE_EQ(nav->lexion.coef[0][0], -2097.152);
}

TEST(LexMessage, OtherTypes) {
    Nav nav;
    // Set to a known time beforehand, so that the last check can tell whether an unhandled type
    // wrote to it.
    gnsstime_t tof = gnsstime_from_gpsweek(WEEK, 7.0);
    MsgWriter t20(193, 20);
    EXPECT_EQ(lexupdatecorr(&t20.f, nav.get(), &tof), 0);
    MsgWriter t13(193, 13);
    EXPECT_EQ(lexupdatecorr(&t13.f, nav.get(), &tof), 0);
    EXPECT_EQ(tof.time, gnsstime_from_gpsweek(WEEK, 7.0).time);
}

// ------------------------------------------------------------------ type 12

// Embedded SSR messages (header and satellite blocks of GPS/QZSS/Galileo).
void put_ssr_head(MsgWriter& w, int type, bool orbit, uint32_t tow, int iod, int nsat,
                  bool qzss = false) {
    // Comes to 67 bits, or 68 with the extra orbit flag; a QZSS header is 2 bits shorter because
    // of its satellite count. The 20-bit time does not suit GLONASS, whose headers use 17 bits.
    w.u(uint64_t(type), 12);
    w.u(tow, 20);
    w.u(0, 4);  // update interval 1 s
    w.u(0, 1);
    if (orbit) w.u(0, 1);
    w.u(uint64_t(iod), 4);
    w.u(0, 16);
    w.u(0, 4);
    w.u(uint64_t(nsat), qzss ? 4 : 6);
}

// Takes 6 + iode_bits + 121 bits: 135 with the 8-bit GPS issue number and 137 with the 10-bit
// Galileo one. The radial part counts in 1e-4, so 5000 is read back as 0.5.
void put_orbit_sat(MsgWriter& w, int id, int iode, int iode_bits, int64_t radial) {
    w.u(uint64_t(id), 6);
    w.u(uint64_t(iode), iode_bits);
    w.s(radial, 22);
    w.pos += 121 - 22;  // the other orbit fields: zero
}

// Pads to whole bytes from the start of the embedded message.
void end_message(MsgWriter& w, int start) {
    // Rounding counts from start and not from bit 0, since embedded messages begin at bit 33, off
    // the byte grid. One high-rate clock has 67 + 28 = 95 bits and is padded to 96.
    const int len = w.pos - start;
    w.pos = start + (len + 7) / 8 * 8;
}

// Writes the 33 bits of frame time and leaves pos at the first embedded message.
MsgWriter type12(uint32_t tow) {
    MsgWriter w(193, 12);
    w.u(tow, 20);
    w.u(WEEK, 13);
    return w;
}

TEST(LexSsr, MessageLengths) {
    struct Row {
        int type, nsat;
        std::vector<int> nbias;  // bias messages: biases per satellite
        int expected;            // bytes, 0 end, -1 refused
    };
    const Row rows[] = {
        {1057, 2, {}, (68 + 2 * 135 + 7) / 8},
        {1240, 5, {}, (68 + 5 * 137 + 7) / 8},  // Galileo: 10-bit IODnav
        {1058, 3, {}, (67 + 3 * 76 + 7) / 8},
        {1060, 1, {}, (68 + 205 + 7) / 8},
        {1243, 4, {}, (68 + 4 * 207 + 7) / 8},
        {1062, 10, {}, (67 + 10 * 28 + 7) / 8},
        {1063, 2, {}, (65 + 2 * 134 + 7) / 8},
        {1068, 4, {}, (64 + 4 * 27 + 7) / 8},
        {1246, 3, {}, (66 + 3 * 133 + 7) / 8},
        {1251, 2, {}, (65 + 2 * 26 + 7) / 8},
        {1059, 2, {3, 1}, (67 + 11 + 57 + 11 + 19 + 7) / 8},
        {1065, 2, {2, 0}, (64 + 10 + 38 + 10 + 7) / 8},
        {1248, 1, {4}, (65 + 9 + 76 + 7) / 8},
        {1057, 63, {}, -1},  // past the end of the data
        {1252, 1, {}, -1},   // SBAS: no length known
        {0, 0, {}, 0},
    };
    for (const Row& r : rows) {
        MsgWriter w = type12(100);
        const int start = w.pos;
        const bool glo = r.type >= 1063 && r.type <= 1068;
        const bool qzs = r.type >= 1246 && r.type <= 1251;
        // Orbit messages and those combining orbit and clock carry one more header bit, which
        // moves the satellite count along by one.
        const bool orbit_head = r.type == 1057 || r.type == 1060 || r.type == 1063 ||
                                r.type == 1066 || r.type == 1240 || r.type == 1243 ||
                                r.type == 1246 || r.type == 1249;
        // Written out here because put_ssr_head has no 17-bit GLONASS time. The fields between the
        // time and the satellite count go out as one run of zeros.
        w.u(uint64_t(r.type), 12);
        w.u(0, glo ? 17 : 20);
        w.u(0, 4 + 1 + (orbit_head ? 1 : 0) + 4 + 16 + 4);
        w.u(uint64_t(r.nsat), qzs ? 4 : 6);
        // Only bias messages have a length that depends on their contents, so only they need
        // satellite blocks. Each has an id, a 5-bit count and 19 bits per bias: for {3, 1} that is
        // 67 + 11 + 57 + 11 + 19 = 165 bits, or 21 bytes.
        for (int k : r.nbias) {
            w.u(1, glo ? 5 : qzs ? 4 : 6);
            w.u(uint64_t(k), 5);
            w.pos += 19 * k;
        }
        EXPECT_EQ(lex_ssr_msg_length(w.f.msg, start), r.expected) << r.type;
    }
    MsgWriter w = type12(100);
    // The type number alone reaches bit 1695 of 1696, and the result is the end value although the
    // number is not zero. Twelve bits earlier 13 bits are left after it, too few for the 68-bit
    // header, and the message is refused.
    w.at(1683);
    w.u(1057, 12);
    EXPECT_EQ(lex_ssr_msg_length(w.f.msg, 1683), 0);
    MsgWriter late = type12(100);
    late.at(1671);
    late.u(1057, 12);
    EXPECT_EQ(lex_ssr_msg_length(late.f.msg, 1671), -1);  // its header cannot fit
}

// A high-rate clock that arrives before the orbit of its issue of data is
// held; the orbit then completes the record and both reach the navigation
// data, the high-rate clock as clock term C0.
TEST(LexSsr, HighRateClockHeldUntilTheOrbitArrives) {
    Nav nav;
    const int sat = 10;
    gnsstime_t tof{};

    MsgWriter a = type12(50000);
    int start = a.pos;
    put_ssr_head(a, 1062, false, 50020, 6, 1);
    a.u(sat, 6);
    a.s(-4321, 22);
    end_message(a, start);
    ASSERT_EQ(lexupdatecorr(&a.f, nav.get(), &tof), 1);
    EXPECT_EQ(tof.time, gnsstime_from_gpsweek(WEEK, 50000.0).time);
    EXPECT_EQ(nav->ssr[sat - 1].epoch[SSR_CLOCK].time, 0);  // held
    EXPECT_EQ(nav->ssr[sat - 1].epoch[SSR_ORBIT].time, 0);

    // Sent as a second frame, so the held clock has to survive between two calls. The orbit has
    // the same issue of data, 6, and is 20 s older than the clock; each keeps its own epoch.
    MsgWriter b = type12(50030);
    start = b.pos;
    put_ssr_head(b, 1057, true, 50000, 6, 1);
    put_orbit_sat(b, sat, 99, 8, 5000);
    end_message(b, start);
    ASSERT_EQ(lexupdatecorr(&b.f, nav.get(), &tof), 1);
    const ssrcorr_t& s = nav->ssr[sat - 1];
    EXPECT_EQ(s.epoch[SSR_ORBIT].time, gnsstime_from_gpsweek(WEEK, 50000.0).time);
    EXPECT_EQ(s.epoch[SSR_CLOCK].time, gnsstime_from_gpsweek(WEEK, 50020.0).time);
    EXPECT_EQ(s.iod[SSR_ORBIT], 6);
    EXPECT_EQ(s.iod[SSR_CLOCK], 6);
    EXPECT_EQ(s.iode, 99);
    EXPECT_DOUBLE_EQ(s.orbit[0], 0.5);
    EXPECT_DOUBLE_EQ(s.clock[0], -0.4321);
    EXPECT_EQ(s.clock[1], 0.0);
    EXPECT_EQ(s.clock[2], 0.0);
}

// Clock 60 s or more after the orbit, or of another issue of data: held.
TEST(LexSsr, OrbitAndClockMustBelongTogether) {
    struct Row {
        int sat, clock_iod;
        uint32_t clock_tow;
        bool paired;
    };
    // 59 s apart still pairs and 60 s does not; the third row fails on the issue number alone.
    // Each row uses its own satellite, so a clock held in one cannot complete the orbit of
    // another.
    for (const Row& r : {Row{20, 2, 10059, true}, Row{21, 2, 10060, false},
                         Row{22, 3, 10010, false}}) {
        Nav nav;
        gnsstime_t tof{};
        MsgWriter a = type12(10000);
        int start = a.pos;
        put_ssr_head(a, 1062, false, r.clock_tow, r.clock_iod, 1);
        a.u(uint64_t(r.sat), 6);
        a.s(100, 22);
        end_message(a, start);
        start = a.pos;
        put_ssr_head(a, 1057, true, 10000, 2, 1);
        put_orbit_sat(a, r.sat, 1, 8, 100);
        end_message(a, start);
        ASSERT_EQ(lexupdatecorr(&a.f, nav.get(), &tof), 1);
        // The orbit is checked, not the clock: an orbit without a fitting clock is kept back as
        // well.
        EXPECT_EQ(nav->ssr[r.sat - 1].epoch[SSR_ORBIT].time != 0, r.paired) << r.sat;
    }
}

// Messages after one of unknown length are not read; Galileo orbit blocks
// are framed with their 10-bit IODnav so the message after them is found.
TEST(LexSsr, FramingOfConsecutiveMessages) {
    Nav nav;
    gnsstime_t tof{};
    MsgWriter w = type12(20000);
    int start = w.pos;
    // Four satellites make the width matter: 68 + 4 * 137 = 616 bits are 77 bytes, while 8-bit
    // issue numbers would give 608 bits, 76 bytes, and the next message would be looked for one
    // byte early. With a single satellite both round to 26 bytes.
    put_ssr_head(w, 1240, true, 20000, 4, 4);
    put_orbit_sat(w, 11, 1000, 10, 100);
    put_orbit_sat(w, 13, 1000, 10, 100);
    put_orbit_sat(w, 14, 1000, 10, 100);
    // The satellite whose values are checked stands last in the block, where an error in the block
    // width has added up the most.
    put_orbit_sat(w, 12, 1001, 10, 200);
    end_message(w, start);
    start = w.pos;
    put_ssr_head(w, 1245, false, 20005, 4, 1);  // Galileo high-rate clock
    w.u(12, 6);
    w.s(300, 22);
    end_message(w, start);
    start = w.pos;
    put_ssr_head(w, 1252, true, 20000, 4, 1);  // SBAS: ends the message
    put_orbit_sat(w, 1, 1, 9, 1);
    end_message(w, start);
    start = w.pos;
    put_ssr_head(w, 1062, false, 20005, 4, 1);
    w.u(30, 6);
    w.s(1, 22);
    end_message(w, start);
    ASSERT_EQ(lexupdatecorr(&w.f, nav.get(), &tof), 1);

    const ssrcorr_t& e12 = nav->ssr[sat_from_system(SYS_GAL, 12) - 1];
    EXPECT_EQ(e12.iode, 1001);
    EXPECT_DOUBLE_EQ(e12.orbit[0], 0.02);
    EXPECT_DOUBLE_EQ(e12.clock[0], 0.03);
    EXPECT_EQ(nav->ssr[sat_from_system(SYS_GAL, 11) - 1].epoch[SSR_ORBIT].time, 0);  // no clock
    EXPECT_EQ(nav->ssr[30 - 1].epoch[SSR_CLOCK].time, 0);  // after the SBAS message
}

// Kinds that are not collected reach the navigation data as decoded.
TEST(LexSsr, UraGoesToTheNavigationData) {
    Nav nav;
    gnsstime_t tof{};
    MsgWriter w = type12(30000);
    const int start = w.pos;
    // URA needs no partner, so one message is enough for it to appear in the navigation data,
    // unlike the orbits and clocks above. QZSS ids count from 192, so 2 is PRN 194.
    put_ssr_head(w, 1250, false, 30000, 1, 1, true);
    w.u(2, 4);  // QZSS PRN 194
    w.u(0x15, 6);
    end_message(w, start);
    ASSERT_EQ(lexupdatecorr(&w.f, nav.get(), &tof), 1);
    const ssrcorr_t& q = nav->ssr[sat_from_system(SYS_QZS, 194) - 1];
    EXPECT_EQ(q.ura_index, 0x15);
    EXPECT_EQ(q.epoch[SSR_URA].time, gnsstime_from_gpsweek(WEEK, 30000.0).time);
}

}  // namespace
