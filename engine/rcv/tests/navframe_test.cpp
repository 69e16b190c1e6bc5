// Navigation-frame decoders: the decisions taken on top of the interface
// documents (issue-of-data checks, week and day handovers, almanac weeks),
// and the GLONASS Hamming check against real strings.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "navframe_builders.h"
#include "rcv/rcv.h"
#include "rcv_test_support.h"
#include "trace_capture.h"

using namespace rcvtest;

namespace {

// Frames from the builders go through the GPS, BeiDou, Galileo and GLONASS decoders, and the tests
// check whether a set is accepted and which week or day it is given. The cases are functions in
// one table, run in order under a fixed clock, each with its own records. Where a decoder needs
// several parts, the order counts: GPS subframe 3 completes a record that subframes 1 and 2 have
// filled, and almanac pages rely on a week set earlier. A second test takes real GLONASS strings
// from captures and checks the parity decision with and without flipped bits.
constexpr double P2_31 = 4.656612873077393e-10;

gnsstime_t gps(int week, double tow) { return gnsstime_from_gpsweek(week, tow); }

int week_of(gnsstime_t t) {
    int w = 0;
    gnsstime_to_gpsweek(t, &w);
    return w;
}

// Decodes subframes 1..3 into one record; the results of the three calls.
std::array<int, 3> decode_123(const LnavSubframe& s1, const LnavSubframe& s2,
                              const LnavSubframe& s3, kepleph_t* eph) {
    // The elements of a braced list are evaluated from left to right, so the subframes are decoded
    // in the order 1, 2, 3 into the same record. The null arguments are the almanac, ionosphere,
    // UTC and leap-second outputs, which these subframes do not fill.
    return {decodefrm(s1.b.data(), eph, nullptr, nullptr, nullptr, nullptr),
            decodefrm(s2.b.data(), eph, nullptr, nullptr, nullptr, nullptr),
            decodefrm(s3.b.data(), eph, nullptr, nullptr, nullptr, nullptr)};
}

// BeiDou D1 subframes 1..3 (5 x 38 bytes) with week, AODC/AODE, toc and toe.
std::vector<uint8_t> bds_d1(int week, int sow1, int toc, int toe) {
    // Room for five subframes of 38 bytes; the last two stay zero.
    std::vector<uint8_t> buff(5 * 38, 0);
    BdsSubframe s1 = BdsSubframe::make(1, sow1);
    // toc counts in 8 s and has 17 bits, split by the parity bits between two words: 604000 / 8 =
    // 75500 gives 294 in the upper nine bits and 236 in the lower eight.
    s1.at(60, 13, week).at(73, 9, (toc / 8) >> 8).at(90, 8, (toc / 8) & 0xFF);
    BdsSubframe s2 = BdsSubframe::make(2, sow1 + 6);
    // toe is spread over two subframes. For 75500 the top two bits, 2, go here, and subframe 3
    // gets the other 15 bits, 9964, as 311 and 12.
    s2.at(250, 12, 0xA4F).at(290, 2, (toe / 8) >> 15);  // sqrt(A) about 5282 m^0.5
    BdsSubframe s3 = BdsSubframe::make(3, sow1 + 12);
    s3.at(42, 10, ((toe / 8) & 0x7FFF) >> 5).at(60, 5, (toe / 8) & 0x1F);
    std::memcpy(&buff[0], s1.b.data(), 38);
    std::memcpy(&buff[38], s2.b.data(), 38);
    std::memcpy(&buff[76], s3.b.data(), 38);
    return buff;
}

std::vector<uint8_t> galileo(const int iod[4]) {
    // Satellite 21, week 1100, with toe equal to the time of week. toe is sent in minutes, hence
    // the division by 60, which gives 5760.
    const auto w = gal_words(21, 1100, 345600, 345600 / 60, iod);
    std::vector<uint8_t> buff(7 * 16, 0);
    for (int t = 0; t < 7; t++) std::memcpy(&buff[16 * t], w[t].b.data(), 16);
    return buff;
}

// GLONASS strings 1..4 decoded with a receiver time; the frame time.
gnsstime_t glonass_frame_time(gnsstime_t received_gps, int tk_h, int tk_m, int tk_30s) {
    const auto s = glo_strings(5, tk_h, tk_m, tk_30s, 20);
    uint8_t buff[40] = {};
    // Ten of the eleven built bytes are copied, since decode_glostr expects its strings 10 bytes
    // apart.
    for (int k = 0; k < 4; k++) std::memcpy(buff + 10 * k, s[k].b.data(), 10);
    gloeph_t geph{};
    // tof works in both directions: the receiver time goes in to settle the day, and the frame
    // time replaces it. The result is checked with EXPECT because ASSERT cannot be used in a
    // function that returns a value.
    geph.tof = received_gps;
    EXPECT_EQ(decode_glostr(buff, &geph), 1);
    return geph.tof;
}

gnsstime_t utc(int y, int mo, int d, int h, int mi, double s) {
    // The casts are needed because a braced list refuses to narrow an int variable to a double.
    return gnsstime_from_calendar({double(y), double(mo), double(d), double(h), double(mi), s});
}

// An ASSERT that fails inside check leaves that function only, so the remaining cases still run.
struct EdgeCase {
    const char* what;
    std::function<void()> check;
};

}  // namespace

TEST(NavFrames, DecisionsOnTopOfTheInterfaceDocuments) {
    const ClockAt clock(2025, 1, 15);  // GPS week 2349/2350
    const EdgeCase cases[] = {
        {"GPS subframe 3 with another issue of data than subframe 2 is refused",
         [] {
             kepleph_t eph{};
             // Both issue numbers must agree: subframe 2 carries 77 like the clock data, subframe
             // 3 carries 78. An accepted subframe returns its own number and a refused one returns
             // 0.
             const auto r = decode_123(lnav_sf1(2350 % 1024, 77, 0, 100, 1000),
                                       lnav_sf2(77, 100, 1001), lnav_sf3(78, 1002), &eph);
             EXPECT_EQ(r[0], 1);
             EXPECT_EQ(r[1], 2);
             EXPECT_EQ(r[2], 0);
         }},
        {"GPS subframe 3 must match the low 8 bits of the clock issue of data",
         [] {
             kepleph_t eph{};
             // The clock issue has ten bits, here 256 + 77 = 333, while the orbit issue has eight.
             // Comparing the full numbers would refuse this valid set.
             const auto r = decode_123(lnav_sf1(2350 % 1024, 0x100 + 77, 0, 100, 1000),
                                       lnav_sf2(77, 100, 1001), lnav_sf3(77, 1002), &eph);
             EXPECT_EQ(r[2], 3);
             EXPECT_EQ(eph.iodc, 0x100 + 77);
         }},
        {"GPS group delay -128 means none; -2 is -2 x 2^-31 s",
         [] {
             kepleph_t eph{};
             // The field is eight bits in two's complement, so -128 is sent as 0x80 and -2 as
             // 0xFE. The same record takes both, so the zero from the first call must give way to
             // the second value.
             decodefrm(lnav_sf1(2350 % 1024, 1, -128, 0, 10).b.data(), &eph, nullptr, nullptr,
                       nullptr, nullptr);
             EXPECT_EQ(eph.tgd[0], 0.0);
             decodefrm(lnav_sf1(2350 % 1024, 1, -2, 0, 10).b.data(), &eph, nullptr, nullptr,
                       nullptr, nullptr);
             EXPECT_DOUBLE_EQ(eph.tgd[0], -2 * P2_31);
         }},
        {"GPS 10-bit week resolves against the engine clock",
         [] {
             kepleph_t eph{};
             // 2350 is sent as 302. The clock in week 2349 selects 2 x 1024 + 302 among the weeks
             // with that remainder.
             decodefrm(lnav_sf1(2350 % 1024, 1, 0, 0, 10).b.data(), &eph, nullptr, nullptr,
                       nullptr, nullptr);
             EXPECT_EQ(eph.week, 2350);
         }},
        {"GPS toe 1000 s sent at second 604000 of week W belongs to week W + 1",
         [] {
             kepleph_t eph{};
             // Sent at 603996 s (TOW count 100666); toe and toc 992 s (62 x 16 s).
             const auto r = decode_123(lnav_sf1(2349 % 1024, 5, 0, 62, 100666),
                                       lnav_sf2(5, 62, 100666), lnav_sf3(5, 100666), &eph);
             ASSERT_EQ(r[2], 3);
             EXPECT_EQ(eph.week, 2350);
             EXPECT_EQ(gnsstime_diff(eph.toe, gps(2350, 992)), 0.0);
             EXPECT_EQ(gnsstime_diff(eph.toc, gps(2350, 992)), 0.0);
             EXPECT_EQ(gnsstime_diff(eph.ttr, gps(2349, 603996)), 0.0);
         }},
        {"GPS toe late in the week sent early in the next belongs to the week before",
         [] {
             kepleph_t eph{};
             // The mirror case: 37700 x 16 = 603200 s against a sending time of 600 s. toe would
             // lie 602600 s ahead, so it belongs to the week before.
             const auto r = decode_123(lnav_sf1(2350 % 1024, 5, 0, 37700, 100),
                                       lnav_sf2(5, 37700, 100), lnav_sf3(5, 100), &eph);
             ASSERT_EQ(r[2], 3);
             EXPECT_EQ(eph.week, 2349);
             EXPECT_EQ(gnsstime_diff(eph.toe, gps(2349, 37700 * 16.0)), 0.0);
         }},
        {"BeiDou D1 toe at second 604000 with subframe 1 at second 1000 of week W: week W - 1",
         [] {
             kepleph_t eph{};
             // toe is 603000 s later than subframe 1 within the week, over half a week, so it
             // falls into week 899. The transmission time stays in week 900, and both are compared
             // after conversion from BeiDou to GPS time.
             const auto buff = bds_d1(900, 1000, 604000, 604000);
             ASSERT_EQ(decode_bds_d1(buff.data(), &eph), 1);
             EXPECT_EQ(eph.week, 899);
             EXPECT_EQ(gnsstime_diff(eph.toe,
                                     gnsstime_bds_to_gps(gnsstime_from_bdsweek(899, 604000))),
                       0.0);
             EXPECT_EQ(gnsstime_diff(eph.ttr,
                                     gnsstime_bds_to_gps(gnsstime_from_bdsweek(900, 1000))),
                       0.0);
             EXPECT_EQ(eph.flag, 1);
             // 0xA4F is 2639. As the upper 12 of 32 bits it is scaled by 2^20 x 2^-19 = 2, so the
             // root is 5278.
             EXPECT_NEAR(std::sqrt(eph.a), 0xA4F * 2.0, 1e-9);  // 12 high bits of 32, 2^-19
         }},
        {"BeiDou D1 with toc other than toe is refused",
         [] {
             kepleph_t eph{};
             TraceCapture trace(3);
             // 8000 and 8008 differ by one unit of 8 s, the smallest difference the fields can
             // express.
             const auto buff = bds_d1(900, 1000, 8000, 8008);
             EXPECT_EQ(decode_bds_d1(buff.data(), &eph), 0);
             EXPECT_EQ(trace.count("decode_bds_d1 error: toe=8008 toc=8000"), 1);
         }},
        {"BeiDou D1 subframes not 6 s apart are refused",
         [] {
             kepleph_t eph{};
             auto buff = bds_d1(900, 1000, 8000, 8000);
             // Replaces the low 12 bits of the time in the third subframe, which should be 1012.
             // The upper bits are zero for times below 4096 and need no change.
             write_bits_u(&buff[76], 30, 12, 1013 & 0xFFF);  // subframe 3 at 1013 s
             EXPECT_EQ(decode_bds_d1(buff.data(), &eph), 0);
         }},
        {"BeiDou D2 pages out of order are refused with their numbers traced",
         [] {
             kepleph_t eph{};
             std::vector<uint8_t> buff(10 * 38, 0);
             for (int k = 1; k <= 10; k++) {
                 BdsSubframe p = BdsSubframe::make(1, 100 + 3 * k);
                 // The fifth page claims to be number 6, so 6 appears twice in the trace. That
                 // list has nine numbers because page 2 is not part of it.
                 p.at(42, 4, k == 5 ? 6 : k);
                 std::memcpy(&buff[38 * (k - 1)], p.b.data(), 38);
             }
             TraceCapture trace(3);
             EXPECT_EQ(decode_bds_d2(buff.data(), &eph), 0);
             EXPECT_EQ(trace.count("decode_bds_d2 error: pgn=1 3 4 6 6 7 8 9 10"), 1);
         }},
        {"Galileo words whose word-4 IODnav differs are refused, the four traced",
         [] {
             kepleph_t eph{};
             // The entries belong to words 1 to 4, so only the last word disagrees. Mixed issues
             // would combine parts of two ephemerides.
             const int iod[4] = {33, 33, 33, 34};
             TraceCapture trace(3);
             EXPECT_EQ(decode_gal_inav(galileo(iod).data(), &eph), 0);
             EXPECT_EQ(trace.count("decode_gal_inav error: ionav=33 33 33 34"), 1);
         }},
        {"Galileo words of one IODnav give the ephemeris of the word-4 satellite",
         [] {
             kepleph_t eph{};
             const int iod[4] = {33, 33, 33, 33};
             ASSERT_EQ(decode_gal_inav(galileo(iod).data(), &eph), 1);
             EXPECT_EQ(eph.sat, sat_from_system(SYS_GAL, 21));
             EXPECT_EQ(eph.iode, 33);
             EXPECT_EQ(eph.code, 513);
             // The week is sent in the Galileo count and stored in the GPS count, 1024 higher:
             // 1100 becomes 2124.
             EXPECT_EQ(eph.week, 1100 + 1024);
             EXPECT_EQ(gnsstime_diff(eph.ttr, gnsstime_from_galweek(1100, 345600)), 0.0);
         }},
        {"Galileo word 0 without valid week and time is refused",
         [] {
             kepleph_t eph{};
             const int iod[4] = {33, 33, 33, 33};
             auto buff = galileo(iod);
             // gal_words writes 2 into this field of word 0. All issue numbers agree here, so the
             // refusal can only come from the changed field.
             write_bits_u(buff.data(), 6, 2, 1);
             EXPECT_EQ(decode_gal_inav(buff.data(), &eph), 0);
         }},
        {"GLONASS frame received at 23:59 UTC with tk 02:59:30 Moscow lies on that day",
         [] {
             // Moscow time is three hours ahead, so tk 02:59:30 is 23:59:30 UTC, 30 s after
             // reception. Taking the Moscow time of day with the UTC date would miss by a day.
             const gnsstime_t rx = gnsstime_utc_to_gps(utc(2025, 1, 14, 23, 59, 0));
             const gnsstime_t tof = glonass_frame_time(rx, 2, 59, 1);
             EXPECT_EQ(gnsstime_diff(tof, gnsstime_utc_to_gps(utc(2025, 1, 14, 23, 59, 30))), 0.0);
         }},
        {"GLONASS frame received at 00:00:10 UTC with the same tk lies on the day before",
         [] {
             // Reception is at 03:00:10 Moscow time, so the same tk lies 40 s earlier, on the
             // previous UTC day.
             const gnsstime_t rx = gnsstime_utc_to_gps(utc(2025, 1, 15, 0, 0, 10));
             const gnsstime_t tof = glonass_frame_time(rx, 2, 59, 1);
             EXPECT_EQ(gnsstime_diff(tof, gnsstime_utc_to_gps(utc(2025, 1, 14, 23, 59, 30))), 0.0);
         }},
        {"GLONASS strings out of order are refused",
         [] {
             auto s = glo_strings(5, 1, 0, 0, 20);
             uint8_t buff[40] = {};
             // The first two strings change places and are otherwise complete, so their order is
             // the only reason for a refusal.
             std::memcpy(buff, s[1].b.data(), 10);
             std::memcpy(buff + 10, s[0].b.data(), 10);
             std::memcpy(buff + 20, s[2].b.data(), 10);
             std::memcpy(buff + 30, s[3].b.data(), 10);
             gloeph_t geph{};
             EXPECT_EQ(decode_glostr(buff, &geph), 0);
         }},
        {"an almanac page before any page 25 changes nothing; twice leaves the week",
         [] {
             std::vector<almanac_t> alm(MAX_SAT);
             const int sat = sat_from_system(SYS_GPS, 3);
             LnavSubframe page = LnavSubframe::make(5, 100);
             // The page carries a reference time, 144 x 4096 = 589824 s, but no week number.
             // Without a week in the table it cannot be dated.
             page.set(3, 1, 2, 1).set(3, 3, 6, 3).set(4, 1, 8, 144);  // PRN 3, toa 144 x 4096 s
             decodefrm(page.b.data(), nullptr, alm.data(), nullptr, nullptr, nullptr);
             EXPECT_EQ(alm[sat - 1].sat, 0);
             // Sets by hand what a page 25 would have supplied. The page is then decoded twice,
             // because an adjustment repeated on each reception would move the week further every
             // time.
             alm[sat - 1].week = 2350;
             alm[sat - 1].toa = gps(2350, 144 * 4096.0);
             decodefrm(page.b.data(), nullptr, alm.data(), nullptr, nullptr, nullptr);
             decodefrm(page.b.data(), nullptr, alm.data(), nullptr, nullptr, nullptr);
             EXPECT_EQ(alm[sat - 1].sat, sat);
             EXPECT_EQ(alm[sat - 1].week, 2350);
             EXPECT_EQ(alm[sat - 1].toa_sow, 144 * 4096.0);
         }},
        {"page 25 almanac week 46 in GPS week 2350 gives 2350 to every GPS almanac",
         [] {
             ASSERT_EQ(week_of(gnsstime_utc_to_gps(gnsstime_now())), 2349);
             // Moves the clock into week 2350 for this case, after checking that the outer clock
             // is in 2349. The page sends eight bits of the week, and 2350 = 9 x 256 + 46.
             const ClockAt later(gnsstime_gps_to_utc(gps(2350, 300000)));
             std::vector<almanac_t> alm(MAX_SAT);
             LnavSubframe page = LnavSubframe::make(5, 100);
             page.set(3, 1, 2, 1).set(3, 3, 6, 51).set(3, 9, 8, 147).set(3, 17, 8, 46);
             page.set(4, 1, 6, 0x3F);  // PRN 1 unhealthy
             EXPECT_EQ(decodefrm(page.b.data(), nullptr, alm.data(), nullptr, nullptr, nullptr), 5);
             // PRN 32 is included because the week has to reach the whole GPS range, not just
             // satellites whose health is on this page.
             for (int prn : {1, 24, 32}) {
                 const almanac_t& a = alm[sat_from_system(SYS_GPS, prn) - 1];
                 EXPECT_EQ(a.week, 2350) << prn;
                 EXPECT_EQ(gnsstime_diff(a.toa, gps(2350, 147 * 4096.0)), 0.0) << prn;
             }
             EXPECT_EQ(alm[sat_from_system(SYS_GPS, 1) - 1].health, 0x3F);
         }},
        {"page 18 gives ionosphere, UTC parameters and leap seconds",
         [] {
             LnavSubframe page = LnavSubframe::make(4, 100);
             page.set(3, 1, 2, 1).set(3, 3, 6, 56).set(3, 9, 8, 0x11);  // alpha0 = 17 x 2^-30
             page.set(8, 9, 8, 3).set(8, 17, 8, 100);                   // tot 3 x 4096, WNt 100
             page.set(9, 1, 8, 18);                                     // leap seconds
             double ion[8] = {}, utc_par[4] = {};
             int leaps = 0;
             EXPECT_EQ(decodefrm(page.b.data(), nullptr, nullptr, ion, utc_par, &leaps), 4);
             EXPECT_DOUBLE_EQ(ion[0], 17 * std::ldexp(1.0, -30));
             EXPECT_EQ(utc_par[2], 3 * 4096.0);
             // The week stays as the eight bits sent, 100, and is not extended to a full GPS week
             // here. The reference second beside it is 3 x 4096 = 12288.
             EXPECT_EQ(utc_par[3], 100.0);
             EXPECT_EQ(leaps, 18);
         }},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.what);
        c.check();
    }
}

namespace {

// The GLONASS strings (first 11 bytes of the four words, most significant
// byte first) of every RXM-SFRBX of a capture.
std::vector<std::array<uint8_t, 11>> glonass_strings(const std::string& capture) {
    std::vector<std::array<uint8_t, 11>> out;
    for (const Frame& f : frames_of(capture)) {
        // Keeps UBX-RXM-SFRBX messages (class 0x02, id 0x13) whose first payload byte, the system
        // number, is 6 for GLONASS.
        if (f.cls != 0x02 || f.id != 0x13 || static_cast<uint8_t>(f.payload[0]) != 6) continue;
        std::array<uint8_t, 16> words{};
        for (int i = 0; i < 4; i++) {
            const uint32_t w = le32(f.payload, 8 + 4 * i);
            // The data words start at payload offset 8 and are little-endian, while the check
            // wants the most significant byte first. A word 0x11223344 therefore becomes the bytes
            // 11 22 33 44.
            for (int k = 0; k < 4; k++) words[4 * i + k] = static_cast<uint8_t>(w >> (24 - 8 * k));
        }
        std::array<uint8_t, 11> s{};
        // A string has 85 bits, so eleven bytes (88 bits) hold it and the rest of the four words
        // is dropped.
        std::memcpy(s.data(), words.data(), 11);
        out.push_back(s);
    }
    return out;
}

}  // namespace

TEST(NavFrames, EveryRecordedGlonassStringPassesItsHammingCheckAndNoneWithAFlippedDataBit) {
    VEXAL_DATA_FILE(glo, "binary/ubx/gnssconv_rxm_sfrbx_glo.ubx");
    VEXAL_DATA_FILE(f9p, "binary/ubx/gpsd_ublox-zed-f9p-sfrbx.log");
    auto strings = glonass_strings(vexal::testing::read_file(glo));
    const auto more = glonass_strings(vexal::testing::read_file(f9p));
    strings.insert(strings.end(), more.begin(), more.end());
    // Guards the loop below, which would pass without checking anything if the captures gave no
    // strings.
    ASSERT_EQ(strings.size(), 28u);
    for (size_t i = 0; i < strings.size(); i++) {
        EXPECT_EQ(check_glostr(strings[i].data()), 1) << "string " << i;
        // Data bits are b9..b85: positions 0..76 from the top.
        for (int pos : {1, 5, 20, 40, 60, 76}) {
            // A fresh copy for each position, so that every trial has exactly one wrong bit.
            // Position 20, for example, is byte 2 with mask 0x08.
            auto flipped = strings[i];
            flipped[pos / 8] ^= static_cast<uint8_t>(0x80 >> (pos % 8));
            EXPECT_EQ(check_glostr(flipped.data()), 0) << "string " << i << " bit " << pos;
        }
        // One flipped check bit: its own sum and the overall one fail, which
        // the check lets pass.
        auto check_bit = strings[i];
        // Position 80 lies behind the data bits, which end at 76, and is the top bit of byte 10.
        // No data is damaged, so the string must still be accepted.
        check_bit[80 / 8] ^= static_cast<uint8_t>(0x80 >> (80 % 8));
        EXPECT_EQ(check_glostr(check_bit.data()), 1) << "string " << i;
    }
}
