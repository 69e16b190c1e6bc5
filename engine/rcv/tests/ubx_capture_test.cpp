// UBX decoder on recorded captures: ephemerides checked against a decode of
// the broadcast layouts written here and against orbit geometry, raw
// measurements checked for carrier/code/Doppler consistency, and the input
// entries on bad, truncated and chunked input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "geo/coordinates.h"
#include "nav/ephemeris.h"
#include "rcv/rcv.h"
#include "rcv_test_support.h"
#include "stream/stream.h"
#include "trace_capture.h"

using namespace rcvtest;

namespace {

// Replays recorded logs through the decoder's file, byte and stream entries and compares what it
// stores with values worked out a second way. frames_of cuts the same capture into frames apart
// from the decoder, and word_bits, split_bits and signed_of turn raw words into fields, so a wrong
// bit position or scale shows as a difference. The result of a call says which member of the
// decoder state is worth reading, and that state carries over from call to call, so a page judged
// alone gets a fresh Raw. Tests whose week numbers need a calendar date set up a ClockAt before
// decoding.
constexpr double SPEED_OF_LIGHT = 299792458.0;
// Angle fields are compared with exact equality, so they need this 14-digit value. M_PI differs in
// the later digits and would change the last bits of each product.
constexpr double GPS_PI = 3.1415926535898;  // the value IS-GPS-200 gives

std::string data_file(const std::string& name) { return vexal::testing::data_path("binary/ubx/" + name); }

// Results of the file entry until the end of input.
std::vector<int> run_file(rawctrl_t* raw, const std::string& path) {
    // RAW_NONE and RAW_ERROR are kept along with the other results, so the size of the list is the
    // number of calls before the end of input. If the file cannot be opened the list is empty and
    // the failure is already recorded.
    std::vector<int> results;
    FILE* fp = std::fopen(path.c_str(), "rb");
    EXPECT_NE(fp, nullptr) << path;
    if (!fp) return results;
    for (int r; (r = input_ubxf(raw, fp)) != RAW_EOF;) results.push_back(r);
    std::fclose(fp);
    return results;
}

// Gives the satellites that produced at least one RAW_EPH. Being a set, it hides how often each
// one was reported.
std::set<std::string> ephemeris_ids(rawctrl_t* raw, const std::string& path) {
    std::set<std::string> ids;
    FILE* fp = std::fopen(path.c_str(), "rb");
    EXPECT_NE(fp, nullptr) << path;
    if (!fp) return ids;
    for (int r; (r = input_ubxf(raw, fp)) != RAW_EOF;) {
        if (r != RAW_EPH) continue;
        char id[8];
        // eph_sat names the satellite of the ephemeris just reported, so it is read before the
        // next call to the decoder can replace it.
        ids.insert(sat_to_id(raw->eph_sat, id));
    }
    std::fclose(fp);
    return ids;
}

int count_of(const std::vector<int>& v, int value) {
    return static_cast<int>(std::count(v.begin(), v.end(), value));
}

// An IS-GPS-200 field of a subframe given as the ten 30-bit words of an
// RXM-SFRBX: word w (1..10), bits first..first+len-1 numbered 1..30 from
// the word's first transmitted bit.
uint64_t word_bits(const uint32_t* words, int w, int first, int len) {
    // Bit 1 is the highest of the 30 and bit 30 the lowest, so the field is shifted down by 30
    // minus its last bit. The subframe id, word 2 bits 20 to 22, gives a shift of 30 - 22 = 8 and
    // a mask of 7. The last bit must not pass 30, or the shift count would be negative.
    return (words[w - 1] >> (30 - (first + len - 1))) & ((1ull << len) - 1);
}
// A field whose high part ends one word and low part starts the next.
uint64_t split_bits(const uint32_t* words, int w, int first, int len_high, int len_low) {
    // The low part starts at bit 1 of the next word, which steps over the parity in bits 25 to 30.
    // With w = 4, first = 17 and lengths 8 and 24, bits 17-24 of word 4 become the top byte of a
    // 32-bit value. w may be at most 9.
    return (word_bits(words, w, first, len_high) << len_low) | word_bits(words, w + 1, 1, len_low);
}
// Two's complement by hand: when the top bit is set, 2^len is subtracted, so 0xFF with len 8 gives
// 255 - 256 = -1. A double holds the 32-bit fields used here exactly, which the equality checks
// below rely on.
double signed_of(uint64_t v, int len) {
    return v & (1ull << (len - 1)) ? static_cast<double>(v) - std::ldexp(1.0, len)
                                   : static_cast<double>(v);
}

}  // namespace

TEST(UbxCaptures, GpsSubframesGiveG27OnceAndItsFieldsEqualTheBroadcastLayout) {
    VEXAL_DATA_FILE(path, "binary/ubx/gnssconv_rxm_sfrbx_gps.ubx");
    // The broadcast week has ten bits, so the decoder needs a date to tell which 1024-week cycle
    // it belongs to. This one lies in GPS week 2089.
    const ClockAt clock(2020, 1, 22);
    const int g27 = sat_from_system(SYS_GPS, 27);

    // The subframes of G27, and how many subframe-3 messages follow both a
    // subframe 1 and a subframe 2 (each completes the ephemeris again).
    // The first complete set is the one the decoder keeps.
    uint32_t sub[4][10] = {}, first[4][10] = {};
    // Indexed by subframe id, so entry 0 stays unused. The flags are not cleared after a set is
    // complete, so every later subframe 3 counts as another completion, which is the count the
    // -EPHALL run must match.
    bool seen[4] = {};
    int complete = 0;
    for (const Frame& f : frames_of(vexal::testing::read_file(path))) {
        // Payload byte 0 is the GNSS id (0 is GPS) and byte 1 the satellite number. Frames of
        // other satellites would otherwise mix into the set.
        if (f.cls != 2 || f.id != 0x13 || f.payload[0] != 0 || f.payload[1] != 27) continue;
        uint32_t words[10];
        // The words start after the 8-byte header, four little-endian bytes each. Only the low 30
        // bits belong to the subframe.
        for (int i = 0; i < 10; i++) words[i] = le32(f.payload, 8 + 4 * i) & 0x3FFFFFFF;
        const int id = static_cast<int>(word_bits(words, 2, 20, 3));
        ASSERT_TRUE(id >= 1 && id <= 5);
        if (id <= 3) {
            std::copy(words, words + 10, sub[id]);
            seen[id] = true;
        }
        // The increment is reached only when all three subframes are present, and its old value is
        // 0 exactly once. That is when the 40 words are saved, so later repeats in sub cannot
        // change what the decoder's kept ephemeris is compared with.
        if (id == 3 && seen[1] && seen[2] && complete++ == 0) {
            std::copy(&sub[0][0], &sub[0][0] + 40, &first[0][0]);
        }
    }
    // With a single complete set, the default run and the -EPHALL run below would both report one
    // ephemeris and the option would go untested.
    ASSERT_GE(complete, 2);

    // By default a repeated ephemeris is reported once. With -EPHALL each completion is reported
    // again.
    Raw once;
    const auto results = run_file(once.get(), path);
    EXPECT_EQ(count_of(results, RAW_EPH), 1);
    EXPECT_EQ(count_of(results, RAW_ERROR), 0);
    EXPECT_EQ(once->eph_sat, g27);
    Raw all(RAWFMT_UBX, "-EPHALL");
    EXPECT_EQ(count_of(run_file(all.get(), path), RAW_EPH), complete);

    const kepleph_t& e = once->nav_data.eph[g27 - 1];
    const uint32_t* s1 = first[1];
    const uint32_t* s2 = first[2];
    const uint32_t* s3 = first[3];
    EXPECT_EQ(e.sat, g27);
    // The literal pins the value itself. The next two lines check that subframes 2 and 3 both
    // carry it, which shows that they belong to one set.
    EXPECT_EQ(e.iode, 57);
    EXPECT_EQ(e.iode, static_cast<int>(word_bits(s2, 3, 1, 8)));
    EXPECT_EQ(e.iode, static_cast<int>(word_bits(s3, 10, 1, 8)));
    // The ten-bit IODC is split: its two high bits are in word 3 and its low eight bits start word
    // 8.
    EXPECT_EQ(e.iodc, static_cast<int>((word_bits(s1, 3, 23, 2) << 8) | word_bits(s1, 8, 1, 8)));
    // The week of the set clock, 2089, is sent as 2089 - 2048 = 41. Two full cycles of 1024 have
    // to be added back.
    EXPECT_EQ(e.week, static_cast<int>(word_bits(s1, 3, 1, 10)) + 2048);
    EXPECT_EQ(e.code, static_cast<int>(word_bits(s1, 3, 11, 2)));
    EXPECT_EQ(e.ura, static_cast<int>(word_bits(s1, 3, 13, 4)));
    EXPECT_EQ(e.health, static_cast<int>(word_bits(s1, 3, 17, 6)));
    EXPECT_EQ(e.flag, static_cast<int>(word_bits(s1, 4, 1, 1)));
    // Scaling by a power of two only changes the exponent of a double, so these fields can be
    // compared without a tolerance.
    EXPECT_EQ(e.tgd[0], signed_of(word_bits(s1, 7, 17, 8), 8) * std::ldexp(1.0, -31));
    EXPECT_EQ(gnsstime_to_gpsweek(e.toc, nullptr), word_bits(s1, 8, 9, 16) * 16.0);
    EXPECT_EQ(e.af2, signed_of(word_bits(s1, 9, 1, 8), 8) * std::ldexp(1.0, -55));
    EXPECT_EQ(e.af1, signed_of(word_bits(s1, 9, 9, 16), 16) * std::ldexp(1.0, -43));
    EXPECT_EQ(e.af0, signed_of(word_bits(s1, 10, 1, 22), 22) * std::ldexp(1.0, -31));

    EXPECT_EQ(e.crs, signed_of(word_bits(s2, 3, 9, 16), 16) * std::ldexp(1.0, -5));
    // Angles and their rates are sent in semicircles, hence the extra factor of pi. The
    // multiplications run from left to right, and another order could round differently and break
    // the exact comparison.
    EXPECT_EQ(e.delta_n, signed_of(word_bits(s2, 4, 1, 16), 16) * std::ldexp(1.0, -43) * GPS_PI);
    EXPECT_EQ(e.m0, signed_of(split_bits(s2, 4, 17, 8, 24), 32) * std::ldexp(1.0, -31) * GPS_PI);
    EXPECT_EQ(e.cuc, signed_of(word_bits(s2, 6, 1, 16), 16) * std::ldexp(1.0, -29));
    // Eccentricity and the root of the semi-major axis are unsigned 32-bit fields, so signed_of
    // must not be applied to them.
    EXPECT_EQ(e.ecc, split_bits(s2, 6, 17, 8, 24) * std::ldexp(1.0, -33));
    EXPECT_EQ(e.cus, signed_of(word_bits(s2, 8, 1, 16), 16) * std::ldexp(1.0, -29));
    const double sqrt_a = split_bits(s2, 8, 17, 8, 24) * std::ldexp(1.0, -19);
    EXPECT_EQ(e.a, sqrt_a * sqrt_a);
    EXPECT_EQ(e.toe_sow, word_bits(s2, 10, 1, 16) * 16.0);
    // toe is stored as an absolute time and also as seconds of week. Converting it back must give
    // the same seconds, so a toe placed in the wrong way within its week would show here.
    EXPECT_EQ(gnsstime_to_gpsweek(e.toe, nullptr), e.toe_sow);
    // A clear fit flag means a four-hour fit interval. A set flag means a longer one, which the
    // decoder records as 0.
    EXPECT_EQ(e.fit, word_bits(s2, 10, 17, 1) ? 0.0 : 4.0);

    EXPECT_EQ(e.cic, signed_of(word_bits(s3, 3, 1, 16), 16) * std::ldexp(1.0, -29));
    EXPECT_EQ(e.omega0, signed_of(split_bits(s3, 3, 17, 8, 24), 32) * std::ldexp(1.0, -31) * GPS_PI);
    EXPECT_EQ(e.cis, signed_of(word_bits(s3, 5, 1, 16), 16) * std::ldexp(1.0, -29));
    EXPECT_EQ(e.i0, signed_of(split_bits(s3, 5, 17, 8, 24), 32) * std::ldexp(1.0, -31) * GPS_PI);
    EXPECT_EQ(e.crc, signed_of(word_bits(s3, 7, 1, 16), 16) * std::ldexp(1.0, -5));
    EXPECT_EQ(e.omega, signed_of(split_bits(s3, 7, 17, 8, 24), 32) * std::ldexp(1.0, -31) * GPS_PI);
    EXPECT_EQ(e.omega_dot, signed_of(word_bits(s3, 9, 1, 24), 24) * std::ldexp(1.0, -43) * GPS_PI);
    // IDOT has 14 bits and follows the 8-bit IODE in word 10, so it runs from bit 9 to bit 22.
    EXPECT_EQ(e.idot, signed_of(word_bits(s3, 10, 9, 14), 14) * std::ldexp(1.0, -43) * GPS_PI);
    // Transmission time: the HOW time-of-week count of subframe 1 x 6 s.
    EXPECT_EQ(gnsstime_to_gpsweek(e.ttr, nullptr), word_bits(s1, 2, 1, 17) * 6.0);
}

TEST(UbxCaptures, GlonassBeidouAndGalileoEphemeridesOfTheCaptures) {
    struct Case {
        const char* file;
        int year, month, day;
        // The complete expected set. An additional satellite fails the comparison just as a
        // missing one does.
        std::set<std::string> ids;
    } cases[] = {
        {"gnssconv_rxm_sfrbx_glo.ubx", 2019, 11, 26, {"R02", "R03", "R12"}},  // R13 has no string 4
        {"gnssconv_rxm_sfrbx_bds.ubx", 2020, 2, 7, {"C25"}},
        {"gpsd_ublox-zed-f9p-sfrbx.log", 2020, 6, 10, {"E21", "R16", "C29"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        VEXAL_DATA_FILE(path, std::string("binary/ubx/") + c.file);
        // Each capture is decoded with the clock set to its own date, and with a new Raw so that
        // no ephemeris is left over from the capture before.
        const ClockAt clock(c.year, c.month, c.day);
        Raw raw;
        EXPECT_EQ(ephemeris_ids(raw.get(), path), c.ids);
    }
}

// Checks the result by geometry instead of by fields: a wrong scale, angle or reference time would
// move a satellite off its orbit radius or below the horizon of the site.
TEST(UbxCaptures, F9pEphemeridesPutTheirSatellitesAboveTheSiteAtTheirOrbitalRadius) {
    VEXAL_DATA_FILE(path, "binary/ubx/gpsd_ublox-zed-f9p-sfrbx.log");
    const ClockAt clock(2020, 6, 10);
    Raw raw;
    run_file(raw.get(), path);

    // Time of the last NAV-TIMEGPS (iTOW ms, fTOW ns, week).
    gnsstime_t t{};
    for (const Frame& f : frames_of(vexal::testing::read_file(path))) {
        if (f.cls != 1 || f.id != 0x20) continue;
        // The nanosecond part is signed, since it may correct the millisecond count downwards.
        // Read as unsigned, a small negative value would add about four seconds.
        const int32_t ftow = static_cast<int32_t>(le32(f.payload, 4));
        // The casts stop sign extension where char is signed. Week 2200 is 0x0898, and a low byte
        // 0x98 taken as negative would set all the high bits of the result.
        const int week = static_cast<uint8_t>(f.payload[8]) | (static_cast<uint8_t>(f.payload[9]) << 8);
        t = gnsstime_from_gpsweek(week, le32(f.payload, 0) * 1e-3 + ftow * 1e-9);
    }
    // Without any NAV-TIMEGPS frame t would stay zero and the positions below would be computed
    // for a meaningless epoch.
    ASSERT_NE(t.time, 0);

    const double pos[3] = {44.068859 * M_PI / 180.0, -121.314089 * M_PI / 180.0, 1100.0};
    double site[3];
    geodetic_to_ecef(pos, site);
    // Unit vector along the local vertical. It follows from geodetic latitude and longitude alone,
    // so the height only moves the site.
    const double up[3] = {std::cos(pos[0]) * std::cos(pos[1]), std::cos(pos[0]) * std::sin(pos[1]),
                          std::sin(pos[0])};
    // Nominal orbit radii of the interface documents (km).
    struct Sat {
        const char* id;
        double radius_km;
    } sats[] = {{"E21", 29600.0}, {"R16", 25510.0}, {"C29", 27906.0}};
    for (const Sat& s : sats) {
        SCOPED_TRACE(s.id);
        double rs[6] = {}, dts[2] = {}, var = 0.0;
        int svh = 0;
        // satpos returns 1 when it could compute the position from the broadcast ephemeris. The
        // variance and health outputs are needed for the call but not checked.
        ASSERT_EQ(satpos(t, t, sat_from_id(s.id), EPHOPT_BROADCAST, &raw->nav_data, rs, dts, &var,
                         &svh),
                  1);
        const double r = std::sqrt(rs[0] * rs[0] + rs[1] * rs[1] + rs[2] * rs[2]);
        // The radius swings by about the semi-major axis times the eccentricity, so 300 km leaves
        // room for an eccentricity near 0.01 at 29600 km.
        EXPECT_NEAR(r / 1000.0, s.radius_km, 300.0);
        double los[3], norm = 0.0;
        for (int i = 0; i < 3; i++) {
            los[i] = rs[i] - site[i];
            norm += los[i] * los[i];
        }
        // The line of sight projected on the vertical and divided by its length is the sine of the
        // elevation, so a positive value means above the horizon.
        const double sin_el = (los[0] * up[0] + los[1] * up[1] + los[2] * up[2]) / std::sqrt(norm);
        EXPECT_GT(sin_el, 0.0);
    }
}

namespace {

// The RXM-SFRBX frames of Galileo (GNSS id 2) in a capture.
std::vector<Frame> galileo_pages(const std::string& name) {
    // Pages keep the order of the capture and are returned as whole frames, so a caller can change
    // a payload and frame it again.
    std::vector<Frame> out;
    for (const Frame& f : frames_of(vexal::testing::read_file(data_file(name)))) {
        if (f.cls == 2 && f.id == 0x13 && f.payload[0] == 2) out.push_back(f);
    }
    return out;
}

}  // namespace

TEST(UbxCaptures, GalileoPagesPassTheirCrcAndAFlippedBitIsAnError) {
    // galileo_pages reads its files without a skip of its own, so the missing folder has to be
    // handled before the first call.
    if (vexal::testing::data_dir().empty()) GTEST_SKIP() << "test data folder not found";
    std::vector<Frame> pages;
    for (const char* name : {"gnssconv_rxm_sfrbx_gal.ubx", "gnssconv_rxm_sfrbx_glo.ubx",
                             "gpsd_ublox-zed-f9p-sfrbx.log"}) {
        const auto more = galileo_pages(name);
        pages.insert(pages.end(), more.begin(), more.end());
    }
    // Pins the number of pages from the three captures, so that the loop cannot pass by running
    // over too few of them.
    ASSERT_EQ(pages.size(), 49u);
    for (size_t i = 0; i < pages.size(); i++) {
        SCOPED_TRACE(i);
        {
            Raw raw;
            TraceCapture trace(2);
            // A single page seldom completes anything, so an empty result is expected. Any result
            // that does appear must not be negative, as an error would be.
            const auto r = feed_bytes(raw.get(), ubx_frame(2, 0x13, pages[i].payload));
            EXPECT_TRUE(r.empty() || r[0] >= 0);
            EXPECT_EQ(trace.count("crc error"), 0);
        }
        {
            // Byte 8 starts the first word, little-endian, so byte 10 holds word bits 16 to 23 and
            // 0x20 is word bit 21, the tenth after the top bit. ubx_frame computes a new checksum
            // over the changed payload, so the frame is accepted and the page CRC is what has to
            // notice.
            std::string bad = pages[i].payload;
            bad[8 + 2] ^= 0x20;  // a data bit of the even page part (bit 10)
            Raw raw;
            TraceCapture trace(2);
            EXPECT_EQ(feed_bytes(raw.get(), ubx_frame(2, 0x13, bad)), std::vector<int>{RAW_ERROR});
            EXPECT_EQ(trace.count("ubx rawsfrbx gal page crc error"), 1);
        }
    }
}

TEST(UbxCaptures, SbasSubframeGivesItsMessage) {
    VEXAL_DATA_FILE(path, "binary/ubx/gnssconv_rxm_sfrbx_sbas.ubx");
    const std::string capture = vexal::testing::read_file(path);
    std::string words;
    int prn = 0;
    for (const Frame& f : frames_of(capture)) {
        if (f.cls != 2 || f.id != 0x13) continue;
        // Without the cast, satellite 133 would be read as -123 where char is signed.
        prn = static_cast<uint8_t>(f.payload[1]);
        // Eight words give 32 bytes. Each word is written out from its highest byte down, which
        // restores the order in which the bits were broadcast.
        for (int i = 0; i < 8; i++) {
            const uint32_t w = le32(f.payload, 8 + 4 * i);
            for (int k = 0; k < 4; k++) words += static_cast<char>(w >> (24 - 8 * k));
        }
    }
    ASSERT_EQ(prn, 133);
    Raw raw;
    const auto results = run_file(raw.get(), path);
    EXPECT_EQ(count_of(results, RAW_SBAS), 1);
    EXPECT_EQ(raw->sbas_msg.prn, 133);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw->sbas_msg.msg), 28), words.substr(0, 28));
    // Without its 24 CRC bits the 250-bit message has 226 bits: 28 whole bytes and two bits more.
    // The mask keeps these two, and the next line checks that the CRC bits after them were
    // cleared.
    EXPECT_EQ(raw->sbas_msg.msg[28], static_cast<uint8_t>(words[28]) & 0xC0);
    EXPECT_EQ(raw->sbas_msg.msg[28] & 0x3F, 0);
}

namespace {

// One expected pairing of observation slot and code for a system. A frequency of 0 marks GLONASS,
// whose carrier differs by satellite, and leaves the signal out of the wavelength checks.
struct Signal {
    int sys;
    int slot;
    uint8_t code;
    double freq;  // carrier frequency (Hz) of the interface documents
};

const Signal SIGNALS[] = {
    {SYS_GPS, 0, CODE_L1C, 1575.42e6}, {SYS_GPS, 1, CODE_L2X, 1227.60e6},
    {SYS_QZS, 0, CODE_L1C, 1575.42e6}, {SYS_QZS, 1, CODE_L2X, 1227.60e6},
    {SYS_SBS, 0, CODE_L1C, 1575.42e6}, {SYS_GLO, 0, CODE_L1C, 0.0},
    {SYS_GLO, 1, CODE_L2C, 0.0},       {SYS_GAL, 0, CODE_L1X, 1575.42e6},
    {SYS_GAL, 1, CODE_L7X, 1207.140e6}, {SYS_CMP, 0, CODE_L2I, 1561.098e6},
    {SYS_CMP, 1, CODE_L7I, 1207.140e6}, {SYS_CMP, 3, CODE_L1P, 1575.42e6},  // B1C pilot
};

// Returns null for a slot that has no entry, which the test reports as a signal in the wrong
// place.
const Signal* signal_of(int sys, int slot) {
    for (const Signal& s : SIGNALS)
        if (s.sys == sys && s.slot == slot) return &s;
    return nullptr;
}

// Takes its own copy, so the caller's values keep their order. There is no interpolation: for 101
// values and p = 0.5 the index is 50. An empty vector is not allowed, because size() - 1 would
// wrap round.
double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(p * (v.size() - 1))];
}

}  // namespace

TEST(UbxCaptures, F9tRawMeasurementsAreConsistentPerSatelliteAndSignal) {
    VEXAL_DATA_FILE(gz, "binary/ubx/navsol_F9T-L2-5min.ubx.gz");
    vexal::testing::TempDir dir;
    const std::string path = dir.file("f9t.ubx");
    // The file entry reads from a FILE, so the unpacked capture is written to a temporary folder
    // first.
    vexal::testing::write_file(path, gunzip(gz));

    Raw raw;
    FILE* fp = std::fopen(path.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    // The previous measurement of one satellite and slot, the pair that forms the map key.
    struct Last {
        gnsstime_t t;
        double carrier_minus_code, range;
    };
    std::map<std::pair<int, int>, Last> last;
    std::vector<double> jumps, rate_errors;
    int epochs = 0, records = 0, b1c = 0;
    for (int r; (r = input_ubxf(raw.get(), fp)) != RAW_EOF;) {
        if (r != RAW_OBS) continue;
        epochs++;
        for (int i = 0; i < raw->obs_data.n; i++) {
            const satobs_t& o = raw->obs_data.data[i];
            const int sys = sat_to_system(o.sat, nullptr);
            records++;
            for (int k = 0; k < OBS_NUM_SLOTS; k++) {
                if (!o.code[k]) continue;
                const Signal* s = signal_of(sys, k);
                ASSERT_NE(s, nullptr) << "sys " << sys << " slot " << k;
                ASSERT_EQ(o.code[k], s->code) << "sys " << sys << " slot " << k;
                // Counted before the skips below, so a B1C measurement without a usable phase is
                // included in the total.
                b1c += o.code[k] == CODE_L1P;
                if (s->freq == 0.0 || o.L[k] == 0.0 || o.P[k] == 0.0) continue;
                const double lambda = SPEED_OF_LIGHT / s->freq;
                // Range and clock errors are the same in carrier and code and cancel in this
                // difference. What remains is a constant ambiguity plus slow ionosphere change and
                // noise, so it should hardly move between epochs.
                const Last now{o.time, lambda * o.L[k] - o.P[k], o.P[k]};
                const auto key = std::make_pair(static_cast<int>(o.sat), k);
                const auto it = last.find(key);
                // A flagged slip changes the ambiguity, so such a pair is left out. The new value
                // is still stored below and becomes the reference for the next epoch.
                if (it != last.end() && o.lli[k] == 0) {
                    const double dt = gnsstime_diff(now.t, it->second.t);
                    // Accepts neighbouring epochs of this one-second data and rejects pairs across
                    // a gap.
                    if (dt > 0.5 && dt < 1.5) {
                        jumps.push_back(std::fabs(now.carrier_minus_code - it->second.carrier_minus_code));
                        // Doppler is positive while the range shrinks, so the range rate is minus
                        // lambda times D and the sum should be close to zero.
                        rate_errors.push_back(
                            std::fabs((now.range - it->second.range) / dt + lambda * o.D[k]));
                    }
                }
                last[key] = now;
            }
        }
    }
    std::fclose(fp);
    EXPECT_EQ(epochs, 299);
    EXPECT_GT(records, 299 * 20);
    // Every B1C measurement of the capture (a scan of its RXM-RAWX blocks:
    // 2,533 with BeiDou signal 5) is kept.
    EXPECT_EQ(b1c, 2533);
    // This also makes the percentile calls valid, since jumps and rate_errors grow together and
    // neither can be empty here.
    ASSERT_GT(jumps.size(), 299u * 20);
    // A wrong wavelength, slot or sign shows hundreds of metres here.
    EXPECT_LT(percentile(jumps, 0.5), 0.2);
    // The looser limit leaves room for a few noisy measurements, while the median holds the bulk
    // of the data to a tight one.
    EXPECT_LT(percentile(jumps, 0.99), 2.0);
    EXPECT_LT(percentile(rate_errors, 0.5), 0.2);
}

TEST(UbxInput, BadChecksumFramesAreErrorsAndTheRestDecodes) {
    VEXAL_DATA_FILE(path, "binary/ubx/pyubx2_pygpsdata-BADCK2.log");
    Raw raw;
    TraceCapture trace(2);
    const auto results = run_file(raw.get(), path);
    EXPECT_EQ(count_of(results, RAW_ERROR), 2);
    EXPECT_EQ(count_of(results, RAW_NONE), 25);  // every frame with a good checksum
    EXPECT_EQ(trace.count("ubx checksum error"), 2);

    Raw bytes;
    // feed_bytes leaves out RAW_NONE, so the 25 frames decoded without a result do not appear and
    // just the two errors remain.
    const auto byte_results = feed_bytes(bytes.get(), vexal::testing::read_file(path));
    EXPECT_EQ(byte_results, std::vector<int>(2, RAW_ERROR));
}

TEST(UbxInput, TruncatedCapturesEndWithEndOfInputAndResumeWhenBytesAreAppended) {
    struct Case {
        const char* file;
        int decoded;  // frames decoded before the end
    } cases[] = {{"pyubx2_pygpsdata-BADEOF1.log", 3}, {"gnssconv_nav_pvt_corrupted.ubx", 1}};
    const gnsstime_t marked = gnsstime_from_gpsweek(2200, 345678.25);
    // The millisecond count 345678250 is the same instant as the 345678.25 s of marked, so
    // msg_time can be compared exactly once this frame is decoded.
    const std::string timegps = ubx_frame(
        1, 0x20, Payload().u4(345678250).i4(0).u2(2200).u1(18).u1(0x07).zeros(4).bytes);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        VEXAL_DATA_FILE(original, std::string("binary/ubx/") + c.file);
        vexal::testing::TempDir dir;
        // The test appends to the capture, so it works on a copy.
        const std::string path = dir.file("capture.ubx");
        vexal::testing::write_file(path, vexal::testing::read_file(original));
        Raw raw;
        FILE* fp = std::fopen(path.c_str(), "rb");
        ASSERT_NE(fp, nullptr);
        int decoded = 0, r;
        while ((r = input_ubxf(raw.get(), fp)) != RAW_EOF) decoded += r == RAW_NONE;
        EXPECT_EQ(decoded, c.decoded);
        EXPECT_EQ(input_ubxf(raw.get(), fp), RAW_EOF);  // stays at the end

        // The bytes go in through a second handle, and closing it flushes them to the file. fp
        // stays open with the end already reached, so success means the reader picks up data that
        // arrived later.
        FILE* append = std::fopen(path.c_str(), "ab");
        ASSERT_NE(append, nullptr);
        std::fwrite(timegps.data(), 1, timegps.size(), append);
        std::fclose(append);
        // The unfinished frame may first consume some of the new bytes or give an error, so
        // several calls are allowed. The bound stops the loop if the end is not reported.
        for (int i = 0; i < 8 && (r = input_ubxf(raw.get(), fp)) != RAW_EOF; i++) {
        }
        EXPECT_EQ(gnsstime_diff(raw->msg_time, marked), 0.0);
        std::fclose(fp);
    }
}

TEST(UbxInput, CommentLinesOfGpsdLogsAreSkipped) {
    VEXAL_DATA_FILE(path, "binary/ubx/gpsd_ublox-neo-m8t.log");
    const std::string capture = vexal::testing::read_file(path);
    ASSERT_EQ(capture[0], '#');
    int rawx = 0;
    // The two start values, -1 here and -2 below, differ, so the comparison at the end fails if no
    // measurement was found on either side.
    double first_tow = -1.0;
    for (const Frame& f : frames_of(capture)) {
        if (f.cls != 2 || f.id != 0x15) continue;
        if (rawx++ == 0) {
            double tow;
            std::memcpy(&tow, f.payload.data(), 8);
            first_tow = tow;
        }
    }
    Raw raw;
    FILE* fp = std::fopen(path.c_str(), "rb");
    ASSERT_NE(fp, nullptr);
    int epochs = 0;
    double tow = -2.0;
    for (int r; (r = input_ubxf(raw.get(), fp)) != RAW_EOF;) {
        // The counter is raised for every epoch, but the time is taken from the first one alone.
        if (r == RAW_OBS && epochs++ == 0) tow = gnsstime_to_gpsweek(raw->msg_time, nullptr);
    }
    std::fclose(fp);
    // Text lines must neither hide a message nor produce an extra one, so there is one epoch for
    // each RXM-RAWX frame.
    EXPECT_EQ(epochs, rawx);
    EXPECT_NEAR(tow, first_tow, 1e-6);
}

TEST(UbxInput, LengthFieldBeyondTheBufferIsAnErrorAndTheNextFrameDecodes) {
    // Header with payload length 4089 (4097 bytes in all), then a good frame.
    const std::string bad = std::string("\xB5\x62\x01\x20\xF9\x0F", 6);
    const std::string good = ubx_frame(
        1, 0x20, Payload().u4(1000).i4(0).u2(2100).u1(18).u1(0x07).zeros(4).bytes);
    {
        Raw raw;
        TraceCapture trace(2);
        // The length bytes 0xF9 0x0F read little-endian are 4089, and 8 bytes of framing make
        // 4097. The decoder must give up at the header, because waiting for the announced payload
        // would swallow the good frame. That frame shows only through msg_time, since feed_bytes
        // omits RAW_NONE.
        EXPECT_EQ(feed_bytes(raw.get(), bad + good), std::vector<int>{RAW_ERROR});
        EXPECT_EQ(trace.count("ubx length error: len=4097"), 1);
        EXPECT_EQ(gnsstime_diff(raw->msg_time, gnsstime_from_gpsweek(2100, 1.0)), 0.0);
    }
    {
        vexal::testing::TempDir dir;
        const std::string path = dir.file("bad.ubx");
        vexal::testing::write_file(path, bad + good);
        Raw raw;
        TraceCapture trace(2);
        EXPECT_EQ(run_file(raw.get(), path), (std::vector<int>{RAW_ERROR, RAW_NONE}));
        EXPECT_EQ(trace.count("ubx length error: len=4097"), 1);
        EXPECT_EQ(gnsstime_diff(raw->msg_time, gnsstime_from_gpsweek(2100, 1.0)), 0.0);
    }
}

TEST(UbxInput, CaptureInRandomChunksThroughAMemoryStreamGivesWhatTheFileGives) {
    VEXAL_DATA_FILE(path, "binary/ubx/gnssconv_rxm_sfrbx_glo.ubx");
    const ClockAt clock(2019, 11, 26);
    // What is compared for each reported message. The doubles are compared exactly, because the
    // same bytes must lead to the same arithmetic whichever way they arrive.
    struct Outcome {
        int result;
        int64_t time;
        double fraction;
        int n, eph_sat;
        bool operator==(const Outcome& o) const {
            return result == o.result && time == o.time && fraction == o.fraction && n == o.n &&
                   eph_sat == o.eph_sat;
        }
    };
    // The observation count and satellite are filled in only for the result that sets them.
    // Otherwise a value left from an earlier message would enter the comparison.
    auto outcome = [](const rawctrl_t* raw, int r) {
        return Outcome{r, raw->msg_time.time, raw->msg_time.fraction,
                       r == RAW_OBS ? raw->obs_data.n : 0, r == RAW_EPH ? raw->eph_sat : 0};
    };
    std::vector<Outcome> from_file;
    {
        Raw raw;
        FILE* fp = std::fopen(path.c_str(), "rb");
        ASSERT_NE(fp, nullptr);
        for (int r; (r = input_ubxf(raw.get(), fp)) != RAW_EOF;)
            if (r != RAW_NONE) from_file.push_back(outcome(raw.get(), r));
        std::fclose(fp);
    }
    ASSERT_GT(from_file.size(), 60u);

    const std::string capture = vexal::testing::read_file(path);
    bytestream_t stream;
    strinit(&stream);
    // The buffer is emptied after every write and a chunk has at most 1500 bytes, so 8192 leaves
    // ample room.
    ASSERT_TRUE(stropen(&stream, STR_MEMBUF, STR_MODE_RW, "8192"));
    Raw raw;
    std::vector<Outcome> from_stream;
    // A fixed seed makes the chunk boundaries the same in each run, so a failure can be repeated.
    std::mt19937 rng(20191126);
    std::uniform_int_distribution<size_t> chunk(1, 1500);
    for (size_t at = 0; at < capture.size();) {
        const size_t n = std::min(chunk(rng), capture.size() - at);
        ASSERT_EQ(strwrite(&stream, reinterpret_cast<const uint8_t*>(capture.data() + at),
                           static_cast<int>(n)),
                  static_cast<int>(n));
        at += n;
        // Here RAW_EOF means that the stream has no more bytes for now. An unfinished frame stays
        // in raw and continues with the next chunk, so the same raw must serve the whole capture.
        for (int r; (r = input_ubx_stream(raw.get(), &stream)) != RAW_EOF;)
            if (r != RAW_NONE) from_stream.push_back(outcome(raw.get(), r));
    }
    strclose(&stream);
    EXPECT_TRUE(from_stream == from_file) << from_stream.size() << " vs " << from_file.size();
}

// A u-blox X20P sends Galileo I/NAV pages in eight words (the F9P in nine):
// all of them pass their CRC and give the satellites' ephemerides. Pages of
// kinds the decoder does not read (Galileo F/NAV and E6, BeiDou B-CNAV in
// 3, 9 or 19 words) are passed over with a level-3 trace, not reported as
// errors; a page shorter than the words it announces is a length error.
TEST(UbxCaptures, X20pPagesAreReadForWhatTheyAre) {
    VEXAL_DATA_FILE(path, "binary/ubx/gpsd_ublox-x20p.log");
    // One combination of GNSS id, signal id and word count, with what the decoder made of all its
    // pages.
    struct Kind {
        int gnss, sigid, words;
        int frames = 0, errors = 0, not_supported = 0;
    };
    std::vector<Kind> kinds;
    for (const Frame& f : frames_of(vexal::testing::read_file(path))) {
        if (f.cls != 2 || f.id != 0x13) continue;
        const int gnss = static_cast<uint8_t>(f.payload[0]), sigid = static_cast<uint8_t>(f.payload[2]),
                  words = static_cast<uint8_t>(f.payload[4]);
        auto it = std::find_if(kinds.begin(), kinds.end(), [&](const Kind& k) {
            return k.gnss == gnss && k.sigid == sigid && k.words == words;
        });
        if (it == kinds.end()) it = kinds.insert(kinds.end(), Kind{gnss, sigid, words});
        // Each page meets a fresh decoder, so its error or trace cannot depend on earlier pages.
        // Trace level 3 is needed to see the pages that are passed over.
        Raw raw;
        TraceCapture trace(3);
        const auto r = feed_bytes(raw.get(), ubx_frame(2, 0x13, f.payload));
        it->frames++;
        it->errors += count_of(r, RAW_ERROR);
        it->not_supported += trace.count("page not supported");
    }
    struct Expect {
        int gnss, sigid, words, frames;
        bool read;
    } expected[] = {
        {0, 0, 10, 35, true},  {1, 0, 8, 120, true},   {2, 1, 8, 67, true},   {2, 3, 8, 6, false},
        {2, 8, 16, 58, false}, {3, 6, 3, 15, false},   {3, 6, 9, 10, false},  {3, 6, 19, 10, false},
        {3, 8, 9, 36, false},  {3, 4, 10, 29, true},
    };
    for (const Expect& e : expected) {
        SCOPED_TRACE("gnss " + std::to_string(e.gnss) + " sigid " + std::to_string(e.sigid) +
                     " words " + std::to_string(e.words));
        auto it = std::find_if(kinds.begin(), kinds.end(), [&](const Kind& k) {
            return k.gnss == e.gnss && k.sigid == e.sigid && k.words == e.words;
        });
        // A kind in the table must occur in the capture. Kinds that are not in the table are not
        // checked.
        ASSERT_NE(it, kinds.end());
        EXPECT_EQ(it->frames, e.frames);
        EXPECT_EQ(it->errors, 0);
        // A page that is not read must leave exactly one trace, so the number of traces equals the
        // number of frames.
        EXPECT_EQ(it->not_supported, e.read ? 0 : e.frames);
    }

    // The whole capture: the word types of every satellite's eight-word
    // pages are kept (the capture is shorter than a full set of them).
    const ClockAt clock(2026, 3, 4);
    Raw raw;
    // The first pass fed pages to separate decoders, so nothing could build up. This one keeps a
    // single state over the whole capture.
    run_file(raw.get(), path);
    for (int prn : {7, 8, 13, 15, 23, 26}) {
        // The mask byte has a bit for each stored word type, so a nonzero value shows that at
        // least one page of the satellite was accepted.
        EXPECT_NE(raw->frame_buf[sat_from_system(SYS_GAL, prn) - 1][RAW_GAL_MASK_BYTE], 0) << prn;
    }

    // An I/NAV page announcing eight words but holding seven.
    const auto pages = galileo_pages("gpsd_ublox-x20p.log");
    const auto inav = std::find_if(pages.begin(), pages.end(), [](const Frame& f) { return f.payload[2] == 1; });
    ASSERT_NE(inav, pages.end());
    // Keeps the 8-byte header, which still announces eight words, and 7 x 4 = 28 bytes of data.
    std::string cut = inav->payload.substr(0, 8 + 4 * 7);
    Raw fresh;
    TraceCapture trace(2);
    EXPECT_EQ(feed_bytes(fresh.get(), ubx_frame(2, 0x13, cut)), std::vector<int>{RAW_ERROR});
    EXPECT_EQ(trace.count("ubx rawsfrbx length error"), 1);
}

// The GPS subframe-4 pages of these captures are almanac pages (SV ids 25,
// 30, 55 by a scan of their words): none reports ionosphere or UTC
// parameters, and none leaves zero parameters with a made-up UTC week.
TEST(UbxCaptures, AlmanacPagesReportNoIonosphereOrUtc) {
    for (const char* name : {"gpsd_ublox-x20p.log", "gpsd_ublox-zed-f9p-sfrbx.log",
                             "gnssconv_rxm_sfrbx_glo.ubx", "pyubx2_pygpsdata-RXM.log"}) {
        SCOPED_TRACE(name);
        VEXAL_DATA_FILE(path, std::string("binary/ubx/") + name);
        const ClockAt clock(2025, 1, 1);
        Raw raw;
        // The zero UTC parameters below must also hold, since a page could be stored wrongly
        // without being reported.
        EXPECT_EQ(count_of(run_file(raw.get(), path), RAW_IONUTC), 0);
        for (int i = 0; i < 4; i++) EXPECT_EQ(raw->nav_data.utc_gps[i], 0.0) << i;
    }
}
