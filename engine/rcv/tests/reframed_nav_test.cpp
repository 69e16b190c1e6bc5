// Broadcast navigation data of u-blox captures re-framed in the message
// layouts of other receivers: the GPS subframes of G27 as SkyTraq 0xE0,
// Superstar II 22, Crescent 95 and GW10 0x27, and the GLONASS strings as
// SkyTraq 0xE1 and Crescent 65, must give the ephemerides of the u-blox path
// in every orbit and clock field.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "rcv/rcv.h"
#include "rcv_test_support.h"
#include "reframe.h"

using namespace rcvtest;

namespace {

// The comparison is exact, with no tolerance: both ephemerides come from the same broadcast bits,
// so every double compared must agree. Health, accuracy, fit interval and transmission time are
// not compared, so a difference in those passes unnoticed.
void expect_same_orbit_and_clock(const kepleph_t& a, const kepleph_t& b) {
    EXPECT_EQ(a.sat, b.sat);
    EXPECT_EQ(a.iode, b.iode);
    EXPECT_EQ(a.iodc, b.iodc);
    EXPECT_EQ(a.week, b.week);
    EXPECT_EQ(gnsstime_diff(a.toe, b.toe), 0.0);
    EXPECT_EQ(gnsstime_diff(a.toc, b.toc), 0.0);
    EXPECT_EQ(a.toe_sow, b.toe_sow);
    // Both arrays must list the fields in the same order, since a failure names only the index:
    // "field 9" is crc. A field added to one array has to be added to the other at the same place.
    const double fa[] = {a.a, a.ecc, a.i0, a.omega0, a.omega, a.m0, a.delta_n, a.omega_dot, a.idot,
                         a.crc, a.crs, a.cuc, a.cus, a.cic, a.cis, a.af0, a.af1, a.af2, a.tgd[0]};
    const double fb[] = {b.a, b.ecc, b.i0, b.omega0, b.omega, b.m0, b.delta_n, b.omega_dot, b.idot,
                         b.crc, b.crs, b.cuc, b.cus, b.cic, b.cis, b.af0, b.af1, b.af2, b.tgd[0]};
    for (size_t i = 0; i < sizeof fa / sizeof fa[0]; i++) EXPECT_EQ(fa[i], fb[i]) << "field " << i;
}

// The frequency channel is left out because the SkyTraq string message carries only slot, string
// number and string bits. The Crescent message does carry it, so the caller compares frq for that
// path alone.
void expect_same_glonass(const gloeph_t& a, const gloeph_t& b) {
    EXPECT_EQ(a.sat, b.sat);
    EXPECT_EQ(a.iode, b.iode);
    EXPECT_EQ(a.health, b.health);
    EXPECT_EQ(gnsstime_diff(a.toe, b.toe), 0.0);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(a.pos[i], b.pos[i]);
        EXPECT_EQ(a.vel[i], b.vel[i]);
        EXPECT_EQ(a.acc[i], b.acc[i]);
    }
    EXPECT_EQ(a.taun, b.taun);
    EXPECT_EQ(a.gamn, b.gamn);
}

}  // namespace

TEST(ReframedNavigation, GpsSubframesGiveTheEphemerisOfTheUbxPath) {
    VEXAL_DATA_FILE(path, "binary/ubx/gnssconv_rxm_sfrbx_gps.ubx");
    const ClockAt clock(2020, 1, 22);
    const int g27 = sat_from_system(SYS_GPS, 27);

    // The first complete set of subframes 1-3 of G27, as 30-bit words.
    uint32_t sub[4][10] = {};
    bool seen[4] = {};
    bool complete = false;
    for (const Frame& f : frames_of(vexal::testing::read_file(path))) {
        // Keeps RXM-SFRBX frames (class 2, id 0x13) of GPS (first payload byte 0) for satellite
        // 27, and ignores everything once a set is complete.
        if (complete || f.cls != 2 || f.id != 0x13 || f.payload[0] != 0 || f.payload[1] != 27) continue;
        uint32_t words[10];
        for (int i = 0; i < 10; i++) words[i] = le32(f.payload, 8 + 4 * i) & 0x3FFFFFFF;
        // The subframe number is in bits 20-22 of the handover word. With D30 at bit 0 of the
        // 30-bit word, bit 22 lies at position 8.
        const int id = static_cast<int>((words[1] >> 8) & 7);
        if (id < 1 || id > 3) continue;
        std::copy(words, words + 10, sub[id]);
        seen[id] = true;
        // Only a subframe 3 can complete the set. If the capture starts 2, 3, 1, 2, 3, the first 2
        // and 3 are overwritten and the set closes at the second 3, so the three kept subframes
        // end in broadcast order.
        complete = id == 3 && seen[1] && seen[2];
    }
    ASSERT_TRUE(complete);
    Raw ubx;
    run_format_file(ubx.get(), RAWFMT_UBX, path);
    const kepleph_t& expected = ubx->nav_data.eph[g27 - 1];
    ASSERT_EQ(expected.sat, g27);

    // The set holds pointers into sub, not copies, so sub must outlive it. sub[0] stays unused
    // because rows are indexed by subframe number.
    const SubframeSet set{27, {sub[1], sub[2], sub[3]}};
    struct Case {
        const char* name;
        int format;
        std::string bytes;
    } cases[] = {
        {"SkyTraq 0xE0", RAWFMT_STQ, reframe::skytraq_subframes(set)},
        {"Superstar II 22", RAWFMT_SS2, reframe::superstar2_ephemeris(set, expected.week)},
        {"Crescent 95", RAWFMT_CRES, reframe::crescent_ephemeris(set)},
        {"GW10 0x27", RAWFMT_GW10, reframe::gw10_ephemeris(set)},
        {"GW10 0x02", RAWFMT_GW10, reframe::gw10_navwords(set, 0)},
    };
    // Words after a word ending in D30 = 1 are among them (taken without
    // inversion by the GW10 path).
    int after_d30 = 0;
    for (int k = 1; k <= 3; k++) {
        // The first stored word ending in 1 follows only words ending in 0, so it was not inverted
        // itself and ends in 1 as transmitted too. A count above zero therefore proves that the
        // inversion case occurs.
        for (int w = 1; w < 10; w++) after_d30 += sub[k][w - 1] & 1;
    }
    EXPECT_GT(after_d30, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool file : {false, true}) {
            Raw raw(c.format);
            auto results = file ? run_format_bytes(raw.get(), c.format, c.bytes)
                                : feed_format(raw.get(), c.format, c.bytes);
            // Results that report nothing are dropped, so the next check asks for exactly one
            // ephemeris from the whole stream and no error.
            results.erase(std::remove(results.begin(), results.end(), RAW_NONE), results.end());
            EXPECT_EQ(results, std::vector<int>{RAW_EPH});
            EXPECT_EQ(raw->eph_sat, g27);
            expect_same_orbit_and_clock(raw->nav_data.eph[g27 - 1], expected);
            // The same ephemeris again is no new one.
            EXPECT_TRUE(feed_format(raw.get(), c.format, c.bytes).empty());
        }
        if (c.format == RAWFMT_SS2) continue;  // no "-EPHALL" there
        // With this option a repeated ephemeris is reported again, so the doubled stream gives two
        // results where the default gave none for the repeat.
        Raw all(c.format, "-EPHALL");
        EXPECT_EQ(feed_format(all.get(), c.format, c.bytes + c.bytes), (std::vector<int>{RAW_EPH, RAW_EPH}));
    }
}

TEST(ReframedNavigation, GlonassStringsGiveTheEphemeridesOfTheUbxPath) {
    VEXAL_DATA_FILE(path, "binary/ubx/gnssconv_rxm_sfrbx_glo.ubx");
    const ClockAt clock(2019, 11, 26);
    // The u-blox capture frame by frame; each GLONASS string re-framed with
    // the receiver time of the u-blox path at that moment.
    Raw ubx, stq(RAWFMT_STQ), cres(RAWFMT_CRES, "-ENAGLO");
    std::map<int, std::map<int, std::string>> strings;  // slot -> number -> 11 bytes
    std::map<int, int> stq_results, cres_results;
    for (const Frame& f : frames_of(vexal::testing::read_file(path))) {
        // The u-blox decoder takes the frame first, so that msg_time is current when the epoch
        // messages below are built from it.
        feed_format(ubx.get(), RAWFMT_UBX, ubx_frame(f.cls, f.id, f.payload));
        if (f.cls != 2 || f.id != 0x13 || f.payload[0] != 6) continue;
        const int slot = static_cast<uint8_t>(f.payload[1]);
        // The frame carries the channel plus 7: a byte of 3 means channel -4.
        const int channel = static_cast<uint8_t>(f.payload[3]) - 7;
        std::string str;
        for (int i = 0; i < 4; i++) {
            const uint32_t w = le32(f.payload, 8 + 4 * i);
            // Each little-endian word is written out most significant byte first, so 0x12345678
            // becomes 12 34 56 78 and the string's bits run in transmission order.
            for (int k = 0; k < 4; k++) str += static_cast<char>(w >> (24 - 8 * k));
        }
        const int number = (static_cast<uint8_t>(str[0]) >> 3) & 0x0F;
        strings[slot][number] = str;
        for (int r : feed_format(stq.get(), RAWFMT_STQ,
                                 reframe::skytraq_epoch(ubx->msg_time) + reframe::skytraq_string(slot, str))) {
            stq_results[r]++;
        }
        // The Crescent message packs strings 1-5 together, so it is built when a string 5 arrives
        // for a slot that already has its string 4.
        if (number == 5 && strings[slot].count(4)) {
            for (int r : feed_format(cres.get(), RAWFMT_CRES,
                                     reframe::crescent_epoch(ubx->msg_time) +
                                         reframe::crescent_glonass(slot, channel, strings[slot]))) {
                cres_results[r]++;
            }
        }
    }
    // The maps gain an entry only for a result that occurred, so equality also rules out errors
    // and other codes. Each Crescent epoch counts as one observation result, hence two beside the
    // two ephemerides.
    EXPECT_EQ(stq_results, (std::map<int, int>{{RAW_EPH, 3}}));
    EXPECT_EQ(cres_results, (std::map<int, int>{{RAW_OBS, 2}, {RAW_EPH, 2}}));
    for (int slot : {2, 3, 12}) {
        SCOPED_TRACE(slot);
        const gloeph_t& expected = ubx->nav_data.geph[slot - 1];
        ASSERT_EQ(expected.sat, sat_from_system(SYS_GLO, slot));
        expect_same_glonass(stq->nav_data.geph[slot - 1], expected);
        if (slot != 3) {  // no string 5 of R03
            expect_same_glonass(cres->nav_data.geph[slot - 1], expected);
            EXPECT_EQ(cres->nav_data.geph[slot - 1].frq, expected.frq);
        }
    }
}
