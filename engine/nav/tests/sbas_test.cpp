// SBAS message logs, message checks and decoding, and the corrections formed
// from them. Real messages are the SBAS subframes of two u-blox captures
// (RXM-SFRBX, SBAS words, timed by the NAV-TIMEGPS epochs around them);
// expected values are hand decodes of their bits (python3 as calculator)
// following the DO-229 message layouts.
#include "nav/sbas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "common/bits.h"
#include "common/gnsstime.h"
#include "common/options.h"
#include "common/satellites.h"
#include "geo/constants.h"
#include "nav/ephemeris.h"
#include "test_data.h"

namespace {

using vexal::testing::TempDir;

struct NavSet {
    std::unique_ptr<navdata_t> nav = std::make_unique<navdata_t>();
    NavSet() {
        nav->seph = static_cast<sbaseph_t*>(std::calloc(SBAS_SEPH_ENTRIES, sizeof(sbaseph_t)));
        nav->ns = nav->nsmax = SBAS_SEPH_ENTRIES;
    }
    ~NavSet() { free_navdata(nav.get(), NAV_ALL); }
    navdata_t* operator->() { return nav.get(); }
    navdata_t* get() { return nav.get(); }
};

struct Frames {
    sbasframes_t list;
    ~Frames() { std::free(list.msgs); }
};

gnsstime_t gpst(int week, double tow) { return gnsstime_from_gpsweek(week, tow); }

// ---------------------------------------------------------------- UBX extraction

struct RawSbas {
    gnsstime_t time;
    int prn;
    uint32_t words[8];
};

uint32_t le32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// SBAS subframes of a UBX capture. Each takes the time of the latest
// NAV-TIMEGPS epoch (those before the first epoch: one second earlier;
// without any epoch: `fallback`). The last word is handed over right-aligned
// (the receiver pads the 250 bits with 6 zero bits).
std::vector<RawSbas> ubx_sbas(const std::string& data, gnsstime_t fallback) {
    const auto* b = reinterpret_cast<const uint8_t*>(data.data());
    const size_t n = data.size();
    std::vector<RawSbas> out;
    bool timed = false;
    gnsstime_t t = fallback;
    for (size_t i = 0; i + 8 <= n;) {
        if (b[i] != 0xB5 || b[i + 1] != 0x62) {
            i++;
            continue;
        }
        const size_t len = b[i + 4] | b[i + 5] << 8;
        if (i + 8 + len > n) break;
        uint8_t ca = 0, cb = 0;
        for (size_t k = i + 2; k < i + 6 + len; k++)
            ca = static_cast<uint8_t>(ca + b[k]), cb = static_cast<uint8_t>(cb + ca);
        if (ca != b[i + 6 + len] || cb != b[i + 7 + len]) {
            i++;
            continue;
        }
        const uint8_t* p = b + i + 6;
        if (b[i + 2] == 0x01 && b[i + 3] == 0x20 && len >= 16) {  // NAV-TIMEGPS
            const int week = static_cast<int16_t>(p[8] | p[9] << 8);
            t = gpst(week, le32(p) * 1e-3 + static_cast<int32_t>(le32(p + 4)) * 1e-9);
            if (!timed) {
                for (RawSbas& r : out) r.time = gnsstime_add(t, -1.0);
                timed = true;
            }
        } else if (b[i + 2] == 0x02 && b[i + 3] == 0x13 && len >= 8 && p[0] == 1 && p[4] >= 8 &&
                   len >= 8 + 4u * p[4]) {  // RXM-SFRBX, SBAS
            RawSbas r{t, p[1], {}};
            for (int k = 0; k < 8; k++) r.words[k] = le32(p + 8 + 4 * k);
            r.words[7] >>= 6;
            out.push_back(r);
        }
        i += 8 + len;
    }
    return out;
}

int type_of(const sbasframe_t& f) { return f.msg[1] >> 2; }

// ---------------------------------------------------------------- synthetic messages

sbasframe_t frame(int type, double tow, int prn = 127, int week = 2408) {
    sbasframe_t f{};
    f.week = week;
    f.tow = static_cast<int>(tow);
    f.prn = prn;
    write_bits_u(f.msg, 0, 8, 0x53);
    write_bits_u(f.msg, 8, 6, static_cast<uint32_t>(type));
    return f;
}
void put(sbasframe_t& f, int pos, int len, int value) {
    if (value < 0)
        write_bits_s(f.msg, pos, len, value);
    else
        write_bits_u(f.msg, pos, len, static_cast<uint32_t>(value));
}

// PRN mask of the given mask bits (1..210).
sbasframe_t mask_msg(double tow, std::vector<int> bits, int iodp) {
    sbasframe_t f = frame(1, tow);
    for (int b : bits) put(f, 13 + b, 1, 1);
    put(f, 224, 2, iodp);
    return f;
}
// Fast corrections of the first block: prc in units of 0.125 m, UDRE indicators.
sbasframe_t fast_msg(double tow, std::vector<int> prc, std::vector<int> udrei, int iodp,
                     int iodf = 0) {
    sbasframe_t f = frame(2, tow);
    put(f, 14, 2, iodf);
    put(f, 16, 2, iodp);
    for (size_t i = 0; i < prc.size(); i++) put(f, 18 + 12 * static_cast<int>(i), 12, prc[i]);
    for (size_t i = 0; i < udrei.size(); i++) put(f, 174 + 4 * static_cast<int>(i), 4, udrei[i]);
    return f;
}
sbasframe_t degradation_msg(double tow, int tlat, int ai, int n, int iodp) {
    sbasframe_t f = frame(7, tow);
    put(f, 14, 4, tlat);
    put(f, 18, 2, iodp);
    for (int i = 0; i < n; i++) put(f, 22 + 4 * i, 4, ai);
    return f;
}
// Long-term half without velocity at bit p: {slot, iode, dx, dy, dz, daf0} x 2.
void longterm0(sbasframe_t& f, int p, const int (&a)[6], const int (&b)[6], int iodp) {
    put(f, p, 1, 0);
    for (int k = 0; k < 2; k++) {
        const int* v = k == 0 ? a : b;
        const int q = p + 1 + 51 * k;
        put(f, q, 6, v[0]);
        put(f, q + 6, 8, v[1]);
        for (int j = 0; j < 3; j++) put(f, q + 14 + 9 * j, 9, v[2 + j]);
        put(f, q + 41, 10, v[5]);
    }
    put(f, p + 103, 2, iodp);
}
sbasframe_t igpmask_msg(double tow, int band, std::vector<int> bits, int iodi) {
    sbasframe_t f = frame(18, tow);
    put(f, 18, 4, band);
    put(f, 22, 2, iodi);
    for (int b : bits) put(f, 23 + b, 1, 1);
    return f;
}
// Ionospheric delays of one block: delays in units of 0.125 m, GIVE indicators.
sbasframe_t iono_msg(double tow, int band, int block, std::vector<int> delay,
                     std::vector<int> givei, int iodi) {
    sbasframe_t f = frame(26, tow);
    put(f, 14, 4, band);
    put(f, 18, 4, block);
    for (size_t i = 0; i < delay.size(); i++) {
        put(f, 22 + 13 * static_cast<int>(i), 9, delay[i]);
        put(f, 31 + 13 * static_cast<int>(i), 4, givei[i]);
    }
    put(f, 217, 2, iodi);
    return f;
}

int update(const sbasframe_t& f, navdata_t* nav) { return sbsupdatecorr(&f, nav); }

const int G01 = 1, G02 = 2, G03 = 3;
const int S127 = sat_from_system(SYS_SBS, 127);

// ---------------------------------------------------------------- logs

TEST(SbasMessages, RealSubframesPassCrcAndReadBackFromLogs) {
    VEXAL_DATA_FILE(x20p, "binary/ubx/gpsd_ublox-x20p.log");
    VEXAL_DATA_FILE(single, "binary/ubx/gnssconv_rxm_sfrbx_sbas.ubx");
    const std::vector<RawSbas> raw = ubx_sbas(vexal::testing::read_file(x20p), gpst(0, 0));
    const std::vector<RawSbas> one = ubx_sbas(vexal::testing::read_file(single), gpst(2000, 0));
    ASSERT_EQ(raw.size(), 120u);
    ASSERT_EQ(one.size(), 1u);

    TempDir dir;
    std::vector<sbasframe_t> decoded;
    for (const std::vector<RawSbas>* set : {&raw, &one}) {
        FILE* fp = std::fopen(dir.file(set == &raw ? "x20p.sbs" : "single.SBS").c_str(), "w");
        ASSERT_NE(fp, nullptr);
        for (const RawSbas& r : *set) {
            sbasframe_t f;
            ASSERT_EQ(sbsdecodemsg(r.time, r.prn, r.words, &f), 1) << r.prn;
            decoded.push_back(f);
            sbsoutmsg(fp, &f);
            // One flipped message bit or parity bit breaks the check.
            uint32_t bad[8];
            std::memcpy(bad, r.words, sizeof(bad));
            bad[3] ^= 0x100;
            EXPECT_EQ(sbsdecodemsg(r.time, r.prn, bad, &f), 0);
            std::memcpy(bad, r.words, sizeof(bad));
            bad[7] ^= 1;
            EXPECT_EQ(sbsdecodemsg(r.time, r.prn, bad, &f), 0);
        }
        std::fclose(fp);
    }
    sbasframe_t unset;
    EXPECT_EQ(sbsdecodemsg(gnsstime_t{0, 0.0}, 127, raw[0].words, &unset), 0) << "no time";
    // Files of other kinds in the folder are not read.
    FILE* fp = std::fopen(dir.file("notes.txt").c_str(), "w");
    std::fputs("2408 588800 127  2 : 53080000000000000000000000000000000000000000000000000000\n",
               fp);
    std::fclose(fp);

    Frames all;
    ASSERT_EQ(sbsreadmsg(dir.file("*").c_str(), 0, &all.list), 121);
    // Message types counted independently with python3 from the UBX bytes;
    // the single capture adds one type 28.
    const std::map<int, int> want = {{0, 8},  {1, 2},   {2, 20}, {3, 27}, {4, 20},
                                     {7, 1},  {9, 2},   {10, 3}, {18, 2}, {24, 7},
                                     {25, 3}, {26, 17}, {28, 4}, {63, 5}};
    std::map<int, int> got;
    for (int i = 0; i < all.list.n; i++) got[type_of(all.list.msgs[i])]++;
    EXPECT_EQ(got, want);

    // Sorted by time and PRN, with the bytes as decoded.
    std::stable_sort(
        decoded.begin(), decoded.end(), [](const sbasframe_t& a, const sbasframe_t& b) {
            return std::make_tuple(a.week, a.tow, a.prn) < std::make_tuple(b.week, b.tow, b.prn);
        });
    for (int i = 0; i < all.list.n; i++) {
        const sbasframe_t& a = all.list.msgs[i];
        EXPECT_EQ(a.week, decoded[i].week);
        EXPECT_EQ(a.tow, decoded[i].tow);
        EXPECT_EQ(a.prn, decoded[i].prn);
        EXPECT_EQ(std::memcmp(a.msg, decoded[i].msg, SBAS_MSG_BYTES), 0) << i;
    }
    EXPECT_EQ(all.list.msgs[0].week, 2000);

    // PRN selection and time window (counts from the same python3 pass).
    Frames gagan, window, both;
    EXPECT_EQ(sbsreadmsg(dir.file("*.sbs").c_str(), 127, &gagan.list), 30);
    EXPECT_EQ(sbsreadmsgt(dir.file("x20p.sbs").c_str(), 0, gpst(2408, 588800), gpst(2408, 588809),
                          &window.list),
              40);
    EXPECT_EQ(sbsreadmsgt(dir.file("x20p.sbs").c_str(), 127, gpst(2408, 588800), gpst(2408, 588809),
                          &both.list),
              10);
}

TEST(SbasMessages, LogLayouts) {
    // The type-25 message of PRN 127 at week 2408, 588808 s, with a last
    // pair of FF (only its top two bits are message bits).
    const std::string hex = "5366E0381BFFE063FC7FFF800044C780000000000000000000000000FF";
    uint8_t bytes[SBAS_MSG_BYTES];
    for (int i = 0; i < SBAS_MSG_BYTES; i++)
        bytes[i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    bytes[28] = 0xC0;
    struct Case {
        const char* line;
        int week, tow, prn;
    } cases[] = {
        {"2408 588808 127 25 : ", 2408, 588808, 127},
        // EMS: 2026-03-07 19:33:28 GPST is week 2408, 588808 s.
        {"127 26 03 07 19 33 28 4 ", 2408, 588808, 127},
        {"127 26 03 07 19 33 28 25 ", 2408, 588808, 127},
        {"#RAWWAASFRAMEA,COM1,0,77.5,SATTIME,2408,588807.600,00000000,58e4,1522;62,127,25,", 2408,
         588808, 127},
        {"$FRMA,360,588808.0,127,25,0,", 1384, 588808, 127},
    };
    for (const Case& c : cases) {
        TempDir dir;
        FILE* fp = std::fopen(dir.file("log.ems").c_str(), "w");
        std::fprintf(fp, "%s%s%s\n", c.line, hex.c_str(), c.line[0] == '#' ? ",0*9f3b2c1a" : "");
        std::fclose(fp);
        Frames f;
        ASSERT_EQ(sbsreadmsg(dir.file("log.ems").c_str(), 0, &f.list), 1) << c.line;
        EXPECT_EQ(f.list.msgs[0].week, c.week) << c.line;
        EXPECT_EQ(f.list.msgs[0].tow, c.tow) << c.line;
        EXPECT_EQ(f.list.msgs[0].prn, c.prn) << c.line;
        EXPECT_EQ(std::memcmp(f.list.msgs[0].msg, bytes, SBAS_MSG_BYTES), 0) << c.line;
    }

    // A pair that is not hexadecimal leaves its byte 0; a short text leaves
    // the rest 0; the written line reads back as written.
    TempDir dir;
    FILE* fp = std::fopen(dir.file("a.sbs").c_str(), "w");
    std::fputs("2408 588808 127 25 : 53ZZE038\n", fp);
    std::fclose(fp);
    Frames f;
    ASSERT_EQ(sbsreadmsg(dir.file("a.sbs").c_str(), 0, &f.list), 1);
    const uint8_t want[SBAS_MSG_BYTES] = {0x53, 0x00, 0xE0, 0x38};
    EXPECT_EQ(std::memcmp(f.list.msgs[0].msg, want, SBAS_MSG_BYTES), 0);

    sbasframe_t m{2408, 588808, 127, {}};
    std::memcpy(m.msg, bytes, sizeof(bytes));
    char* text = nullptr;
    size_t size = 0;
    FILE* mem = open_memstream(&text, &size);
    sbsoutmsg(mem, &m);
    std::fclose(mem);
    EXPECT_STREQ(
        text, "2408 588808 127 25 : 5366E0381BFFE063FC7FFF800044C780000000000000000000000000C0\n");
    std::free(text);
}

TEST(SbasMessagesMalformed, BadLinesAndFilesAreSkipped) {
    TempDir dir;
    const std::string good =
        "2408 588808 127 25 : 5366E0381BFFE063FC7FFF800044C78000000000000000000000000000";
    FILE* fp = std::fopen(dir.file("bad.sbs").c_str(), "w");
    std::fputs("\n# a comment : with a colon\nhello\n2408 nan 127 : 00\n-5 100 127 : 00\n", fp);
    std::fputs("127 26 13 45 19 33 28 4\n", fp);                  // EMS with a bad date, no text
    std::fputs("#RAWWAASFRAMEA,COM1,0,77.5,SATTIME,2408\n", fp);  // cut short
    std::fputs("#RAWWAASFRAMEA,COM1,0,77.5,SATTIME,2408,1.0,0,0,0;62\n", fp);
    std::fputs("$FRMA,2408,1.0\n", fp);
    // An overlong line: its tail must not come back as a message of its own.
    std::fprintf(fp, "%s%s%s\n", good.c_str(), std::string(300, 'A').c_str(),
                 "2408 588809 127 25 : 53");
    std::fputs(good.c_str(), fp);  // last line without a newline
    const unsigned char junk[] = {0x00, 0xB5, 0x62, 0xFF, 0x0A, 0x3A, 0x20};
    std::fwrite(junk, 1, sizeof(junk), fp);
    std::fclose(fp);
    Frames f;
    EXPECT_EQ(sbsreadmsg(dir.file("bad.sbs").c_str(), 0, &f.list), 2);
    for (int i = 0; i < f.list.n; i++) EXPECT_EQ(f.list.msgs[i].tow, 588808);

    Frames none;
    EXPECT_EQ(sbsreadmsg(dir.file("missing.sbs").c_str(), 0, &none.list), 0);
    std::fclose(std::fopen(dir.file("empty.sbs").c_str(), "w"));
    EXPECT_EQ(sbsreadmsg(dir.file("empty.sbs").c_str(), 0, &none.list), 0);
    EXPECT_EQ(sbsreadmsg(dir.file("bad.sbs.txt").c_str(), 0, &none.list), 0);
}

// ---------------------------------------------------------------- real decoding

TEST(SbasCorrections, RealGaganMessagesDecodeAsByHand) {
    VEXAL_DATA_FILE(x20p, "binary/ubx/gpsd_ublox-x20p.log");
    const std::vector<RawSbas> raw = ubx_sbas(vexal::testing::read_file(x20p), gpst(0, 0));
    NavSet nav;
    // Refused: corrections before the first PRN mask (IODP 3 against none),
    // and delays of band 6, whose IGP mask this capture lacks.
    const std::vector<int> refused = {588792, 588793, 588794, 588795,
                                      588799, 588800, 588801, 588815};
    int n = 0;
    for (const RawSbas& r : raw) {
        if (r.prn != 127) continue;
        sbasframe_t f;
        ASSERT_EQ(sbsdecodemsg(r.time, r.prn, r.words, &f), 1);
        const bool refuse = std::count(refused.begin(), refused.end(), f.tow) > 0;
        EXPECT_EQ(sbsupdatecorr(&f, nav.get()), refuse ? -1 : type_of(f)) << f.tow;
        n++;
    }
    ASSERT_EQ(n, 30);

    const sbascorrset_t& c = nav->sbssat;
    // PRN mask: GPS 1-32, SBAS 127, 128, 132; IODP 3; latency 1 s.
    ASSERT_EQ(c.nsat, 35);
    EXPECT_EQ(c.iodp, 3);
    EXPECT_EQ(c.tlat, 1);
    for (int i = 0; i < 32; i++) EXPECT_EQ(c.sat[i].sat, i + 1);
    EXPECT_EQ(c.sat[32].sat, sat_from_system(SYS_SBS, 127));
    EXPECT_EQ(c.sat[33].sat, sat_from_system(SYS_SBS, 128));
    EXPECT_EQ(c.sat[34].sat, sat_from_system(SYS_SBS, 132));

    // Fast corrections of the last messages of types 2 (588819 s, IODF 1),
    // 3 (588818 s) and 4 (588817 s): PRC in 0.125 m, UDRE indicator + 1.
    const double prc[35] = {-1.875,  -0.75,   -0.625,  -27.125, 255.875, 255.875, 255.875,
                            0.0,     255.875, 0.0,     255.875, 255.875, 255.875, 255.875,
                            255.875, -1.375,  255.875, 255.875, 255.875, 255.875, 255.875,
                            255.875, 0.0,     255.875, -0.125,  2.25,    -0.125,  -0.125,
                            255.875, 255.875, 1.125,   0.125,   80.5,    255.875, 255.875};
    const int udre[35] = {8,  6,  12, 13, 15, 15, 15, 15, 15, 6, 15, 15, 15, 15, 15, 10, 15, 15,
                          15, 15, 15, 15, 8,  15, 7,  7,  10, 6, 15, 15, 6,  6,  15, 16, 16};
    const int tow[35] = {588819, 588819, 588819, 588819, 588819, 588819, 588819, 588819, 588819,
                         588819, 588819, 588819, 588819, 588818, 588818, 588818, 588818, 588818,
                         588818, 588818, 588818, 588818, 588818, 588818, 588818, 588818, 588817,
                         588817, 588817, 588817, 588817, 588817, 588817, 588817, 588817};
    for (int i = 0; i < 35; i++) {
        EXPECT_EQ(c.sat[i].fast.prc, prc[i]) << i;
        EXPECT_EQ(c.sat[i].fast.udre, udre[i]) << i;
        EXPECT_EQ(gnsstime_diff(c.sat[i].fast.t0, gpst(2408, tow[i])), 0.0) << i;
        EXPECT_EQ(c.sat[i].fast.ai, 15) << i;  // type 7: all 15
    }
    EXPECT_EQ(c.sat[0].fast.iodf, 1);
    // Range rate from the type-2 messages 6 s apart: (-1.875 - -1.75) / 6.
    EXPECT_DOUBLE_EQ(c.sat[0].fast.rrc, -0.125 / 6.0);
    EXPECT_EQ(c.sat[0].fast.dt, 6.0);

    // Long-term correction of mask slot 28 (G28) from the type-25 message
    // at 588808 s (its second half is empty): velocity code 1, IODE 7, dx dy
    // dz 27 -1 24 x 0.125 m, rates -1 -1 0 x 2^-11 m/s, daf0 -8 x 2^-31 s,
    // daf1 0, t0 4401 x 16 s of day = 588816 s of week.
    const sbaslongcorr_t& lc = c.sat[27].longterm;
    EXPECT_EQ(lc.iode, 7);
    EXPECT_EQ(lc.dpos[0], 3.375);
    EXPECT_EQ(lc.dpos[1], -0.125);
    EXPECT_EQ(lc.dpos[2], 3.0);
    EXPECT_EQ(lc.dvel[0], -1.0 / 2048);
    EXPECT_EQ(lc.dvel[1], -1.0 / 2048);
    EXPECT_EQ(lc.dvel[2], 0.0);
    EXPECT_EQ(lc.daf0, -8.0 / 2147483648.0);
    EXPECT_EQ(lc.daf1, 0.0);
    EXPECT_EQ(gnsstime_diff(lc.t0, gpst(2408, 588816)), 0.0);
    for (int i = 0; i < 35; i++) {
        if (i != 27) {
            EXPECT_EQ(c.sat[i].longterm.t0.time, 0) << i;
        }
    }

    // IGP mask of band 7 (588802 s, IODI 3): 100E 10..40N, 105E 15..40N,
    // 110E 20..35N.
    const sbasigpband_t& b7 = nav->sbsion[7];
    ASSERT_EQ(b7.nigp, 17);
    EXPECT_EQ(b7.iodi, 3);
    int k = 0;
    for (int lon : {100, 105, 110}) {
        const int first = lon == 100 ? 10 : lon == 105 ? 15 : 20, last = lon == 110 ? 35 : 40;
        for (int lat = first; lat <= last; lat += 5, k++) {
            EXPECT_EQ(b7.igp[k].lat, lat) << k;
            EXPECT_EQ(b7.igp[k].lon, lon) << k;
        }
    }

    // Corrections applied to G28 at 588820 s: long-term 4 s old, fast
    // correction (type 4 at 588817 s, UDRE indicator 5, AI 15) 3 s old plus
    // the 1 s latency.
    double rs[3] = {20000000.0, 10000000.0, 5000000.0}, dts[1] = {1e-4}, var = -1.0;
    ASSERT_EQ(sbssatcorr(gpst(2408, 588820), 28, nav.get(), rs, dts, &var), 1);
    EXPECT_NEAR(rs[0], 20000000.0 + 3.373046875, 1e-8);
    EXPECT_NEAR(rs[1], 10000000.0 - 0.126953125, 1e-8);
    EXPECT_NEAR(rs[2], 5000000.0 + 3.0, 1e-8);
    EXPECT_NEAR(dts[0], 1e-4 - 3.725290298461914e-09 - 0.125 / CLIGHT, 1e-18);
    EXPECT_NEAR(var, 0.8315 + 0.0058 * 16 / 2, 1e-12);
}

// ---------------------------------------------------------------- decoder rules

TEST(SbasCorrections, RefusedMessagesLeaveTheStateAsItWas) {
    NavSet nav;
    ASSERT_EQ(update(mask_msg(100, {1, 2, 3, 127}, 2), nav.get()), 1);
    ASSERT_EQ(update(fast_msg(101, {8, -8, 16, 4}, {3, 4, 5, 6}, 2), nav.get()), 2);
    ASSERT_EQ(update(igpmask_msg(102, 4, {123, 124}, 1), nav.get()), 18);
    sbasframe_t bad24 = frame(24, 103);  // good fast part, long-term half of another IODP
    put(bad24, 110, 2, 2);
    longterm0(bad24, 120, {1, 5, 1, 2, 3, 4}, {0, 0, 0, 0, 0, 0}, 1);
    sbasframe_t bad25 = frame(25, 103);  // first half good, second of another IODP
    longterm0(bad25, 14, {1, 5, 1, 2, 3, 4}, {0, 0, 0, 0, 0, 0}, 2);
    longterm0(bad25, 120, {2, 5, 1, 2, 3, 4}, {0, 0, 0, 0, 0, 0}, 3);
    sbasframe_t bad18 = igpmask_msg(103, 11, {1}, 1);
    sbasframe_t bad26 = iono_msg(103, 4, 0, {8}, {2}, 2);
    sbasframe_t band26 = iono_msg(103, 12, 0, {8}, {2}, 0);
    sbasframe_t geo = frame(9, 103, 159);  // PRN 159 names no SBAS satellite
    sbasframe_t week0 = fast_msg(103, {1}, {1}, 2);
    week0.week = 0;
    struct Case {
        const char* what;
        sbasframe_t msg;
        int result;
    } cases[] = {
        {"fast, other IODP", fast_msg(103, {1}, {1}, 1), -1},
        {"degradation, other IODP", degradation_msg(103, 2, 5, 4, 0), -1},
        {"mixed, other long-term IODP", bad24, -1},
        {"long-term, second half other IODP", bad25, -1},
        {"IGP mask band 11", bad18, -1},
        {"delays, other IODI", bad26, -1},
        {"delays band 12", band26, -1},
        {"geostationary, unknown PRN", geo, -1},
        {"week 0", week0, -1},
        {"type 63", frame(63, 103), 63},
        {"type 10", frame(10, 103), 10},
    };
    const sbascorrset_t before = nav->sbssat;
    std::vector<sbasigpband_t> bands(nav->sbsion, nav->sbsion + SBAS_MAX_IGP_BAND);
    for (const Case& c : cases) {
        EXPECT_EQ(sbsupdatecorr(&c.msg, nav.get()), c.result) << c.what;
        EXPECT_EQ(std::memcmp(&before, &nav->sbssat, sizeof(before)), 0) << c.what;
        EXPECT_EQ(std::memcmp(bands.data(), nav->sbsion, sizeof(nav->sbsion)), 0) << c.what;
    }
}

TEST(SbasCorrections, FastAndLongTermCorrectionsAgeOut) {
    NavSet nav;
    const int week = 2408;
    update(mask_msg(1000, {1, 2, 3, 127}, 2), nav.get());
    update(degradation_msg(1000, 0, 4, 4, 2), nav.get());  // AI 4: 0.00015 m/s^2
    // G01, G02 PRC 1 and -1 m, UDREI 3; G03 UDREI 14 (not monitored); S127 0.5 m.
    update(fast_msg(1000, {8, -8, 16, 4}, {3, 3, 14, 4}, 2), nav.get());
    sbasframe_t lt = frame(25, 1000);
    longterm0(lt, 14, {1, 9, 8, -16, 4, -100}, {2, 9, 0, 0, 0, 0}, 2);
    longterm0(lt, 120, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, 0);  // empty half
    ASSERT_EQ(sbsupdatecorr(&lt, nav.get()), 25);
    EXPECT_EQ(nav->sbssat.sat[0].longterm.iode, 9);

    // A geostationary satellite needs no long-term correction: fast only.
    // Fast corrections hold 30 s, not 31 s.
    double rs[3] = {0, 0, 0}, dts[1] = {0}, var = 0;
    ASSERT_EQ(sbssatcorr(gpst(week, 1030), S127, nav.get(), rs, dts, &var), 1);
    EXPECT_DOUBLE_EQ(dts[0], 0.5 / CLIGHT);
    EXPECT_NEAR(var, 0.4678 + 0.00015 * 900 / 2, 1e-12);
    EXPECT_EQ(sbssatcorr(gpst(week, 1031), S127, nav.get(), rs, dts, &var), 0);
    EXPECT_EQ(sbssatcorr(gpst(week, 1000), G03, nav.get(), rs, dts, &var), 0) << "UDREI 14";
    EXPECT_EQ(sbssatcorr(gpst(week, 1000), 33, nav.get(), rs, dts, &var), 0) << "not in the mask";

    // Long-term corrections hold 1800 s. Their velocity terms are zero here.
    double r1[3] = {0, 0, 0}, d1[1] = {0};
    update(fast_msg(2790, {8, -8, 16, 4}, {3, 3, 14, 4}, 2), nav.get());
    ASSERT_EQ(sbssatcorr(gpst(week, 2800), G01, nav.get(), r1, d1, &var), 1);
    EXPECT_DOUBLE_EQ(r1[0], 1.0);
    EXPECT_DOUBLE_EQ(r1[1], -2.0);
    EXPECT_DOUBLE_EQ(r1[2], 0.5);
    EXPECT_DOUBLE_EQ(d1[0], 1.0 / CLIGHT - 100.0 / 2147483648.0);
    EXPECT_EQ(sbssatcorr(gpst(week, 2801), G01, nav.get(), r1, d1, &var), 0);
    EXPECT_EQ(sbssatcorr(gpst(week, 2800), G02, nav.get(), r1, d1, &var), 1);
    EXPECT_EQ(sbssatcorr(gpst(week, 2800), G03, nav.get(), r1, d1, &var), 0) << "no long-term";

    // A new PRN mask that moves G03 into G02's slot drops the corrections
    // held there; G01 keeps its slot and its corrections.
    ASSERT_EQ(update(mask_msg(2795, {1, 3, 127}, 3), nav.get()), 1);
    EXPECT_EQ(nav->sbssat.sat[1].sat, G03);
    EXPECT_EQ(nav->sbssat.sat[1].fast.t0.time, 0);
    EXPECT_EQ(nav->sbssat.sat[1].longterm.t0.time, 0);
    EXPECT_EQ(sbssatcorr(gpst(week, 2800), G03, nav.get(), r1, d1, &var), 0);
    EXPECT_EQ(sbssatcorr(gpst(week, 2800), G01, nav.get(), r1, d1, &var), 1);
}

TEST(SbasCorrections, MixedFastAndLongTermMessage) {
    NavSet nav;
    update(mask_msg(500, {1, 2, 3, 127}, 1), nav.get());
    sbasframe_t f = frame(24, 510);
    const int prc[6] = {-3, 5, 7, 100, 1, 1};
    for (int i = 0; i < 6; i++) {
        put(f, 14 + 12 * i, 12, prc[i]);
        put(f, 86 + 4 * i, 4, i + 1);
    }
    put(f, 110, 2, 1);  // IODP
    put(f, 112, 2, 0);  // block
    put(f, 114, 2, 2);  // IODF
    longterm0(f, 120, {3, 44, -255, 255, 1, -511}, {4, 0, 2, 0, 0, 0}, 1);
    ASSERT_EQ(sbsupdatecorr(&f, nav.get()), 24);
    const sbascorrset_t& c = nav->sbssat;
    for (int i = 0; i < 4; i++) {  // slots beyond the mask stay empty
        EXPECT_EQ(c.sat[i].fast.prc, prc[i] * 0.125) << i;
        EXPECT_EQ(c.sat[i].fast.udre, i + 2) << i;
        EXPECT_EQ(c.sat[i].fast.iodf, 2) << i;
    }
    EXPECT_EQ(c.sat[4].fast.t0.time, 0);
    EXPECT_EQ(c.sat[2].longterm.iode, 44);
    EXPECT_EQ(c.sat[2].longterm.dpos[0], -31.875);
    EXPECT_EQ(c.sat[2].longterm.dpos[1], 31.875);
    EXPECT_EQ(c.sat[2].longterm.dpos[2], 0.125);
    EXPECT_EQ(c.sat[2].longterm.daf0, -511.0 / 2147483648.0);
    EXPECT_EQ(gnsstime_diff(c.sat[2].longterm.t0, gpst(2408, 510)), 0.0);
    EXPECT_EQ(c.sat[3].longterm.dpos[0], 0.25);
}

// Mask bits name GPS 1-37, GLONASS slots 38-61, SBAS PRN 120-158 and QZSS
// 193-202; a bit without a satellite of ours still takes its slot.
TEST(SbasCorrections, PrnMaskSlots) {
    NavSet nav;
    const std::vector<int> bits = {1, 33, 38, 61, 120, 138, 139, 148, 158, 159, 183, 193, 202};
    ASSERT_EQ(update(mask_msg(100, bits, 1), nav.get()), 1);
    const char* want[] = {"G01", "", "R01", "R24", "120", "138", "139", "148", "158", "", "", "J01", "J10"};
    ASSERT_EQ(nav->sbssat.nsat, static_cast<int>(bits.size()));
    for (size_t k = 0; k < bits.size(); k++) {
        EXPECT_EQ(nav->sbssat.sat[k].sat, want[k][0] ? sat_from_id(want[k]) : 0) << "bit " << bits[k];
    }
}

TEST(SbasCorrections, GeostationaryEphemeris) {
    NavSet nav;
    // 588800 s of week is 70400 s of day; t0 4403 x 16 s = 70448 s.
    sbasframe_t f = frame(9, 588800, 127);
    put(f, 22, 13, 4403);
    put(f, 35, 4, 3);
    put(f, 39, 30, 527050000);  // x 0.08 m
    put(f, 69, 30, -12500000);
    put(f, 99, 25, 2500);  // x 0.4 m
    put(f, 124, 17, 100);  // x 0.000625 m/s
    put(f, 141, 17, -50);
    put(f, 158, 18, -1000);  // x 0.004 m/s
    put(f, 176, 10, 3);      // x 1.25e-5 m/s^2
    put(f, 186, 10, -2);
    put(f, 196, 10, 1);     // x 6.25e-5 m/s^2
    put(f, 206, 12, -100);  // x 2^-31 s
    put(f, 218, 8, 5);      // x 2^-40 s/s
    ASSERT_EQ(sbsupdatecorr(&f, nav.get()), 9);
    const sbaseph_t& e = nav->seph[127 - 120];
    EXPECT_EQ(e.sat, S127);
    EXPECT_EQ(gnsstime_diff(e.t0, gpst(2408, 588848)), 0.0);
    EXPECT_EQ(gnsstime_diff(e.tof, gpst(2408, 588800)), 0.0);
    EXPECT_EQ(e.ura, 3);
    EXPECT_EQ(e.health, 0);
    EXPECT_DOUBLE_EQ(e.pos[0], 42164000.0);
    EXPECT_DOUBLE_EQ(e.pos[1], -1000000.0);
    EXPECT_DOUBLE_EQ(e.pos[2], 1000.0);
    EXPECT_DOUBLE_EQ(e.vel[0], 0.0625);
    EXPECT_DOUBLE_EQ(e.vel[1], -0.03125);
    EXPECT_DOUBLE_EQ(e.vel[2], -4.0);
    EXPECT_DOUBLE_EQ(e.acc[0], 3.75e-5);
    EXPECT_DOUBLE_EQ(e.acc[1], -2.5e-5);
    EXPECT_DOUBLE_EQ(e.acc[2], 6.25e-5);
    EXPECT_DOUBLE_EQ(e.af0, -100.0 / 2147483648.0);
    EXPECT_DOUBLE_EQ(e.af1, 5.0 / 1099511627776.0);

    // The same reference time again: refused, nothing shifts.
    EXPECT_EQ(sbsupdatecorr(&f, nav.get()), -1);
    EXPECT_EQ(nav->seph[127 - 120 + NUM_SAT_SBS].sat, 0);
    // A new one (unusable: URA 15) pushes the old one to the previous entry.
    put(f, 22, 13, 4404);
    put(f, 35, 4, 15);
    ASSERT_EQ(sbsupdatecorr(&f, nav.get()), 9);
    EXPECT_EQ(nav->seph[127 - 120].health, 1);
    EXPECT_EQ(gnsstime_diff(nav->seph[127 - 120 + NUM_SAT_SBS].t0, gpst(2408, 588848)), 0.0);
    // A reference time just before midnight, received just after: the
    // previous day.
    sbasframe_t g = frame(9, 3 * 86400 + 10, 127);
    put(g, 22, 13, 5399);  // 86384 s of day
    ASSERT_EQ(sbsupdatecorr(&g, nav.get()), 9);
    EXPECT_EQ(gnsstime_diff(nav->seph[7].t0, gpst(2408, 3 * 86400 - 16)), 0.0);

    // Without the ephemeris array the message is refused.
    NavSet bare;
    std::free(bare->seph);
    bare->seph = nullptr;
    bare->ns = bare->nsmax = 0;
    EXPECT_EQ(sbsupdatecorr(&f, bare.get()), -1);
}

// ---------------------------------------------------------------- ionosphere

TEST(SbasIonosphere, GridDelays) {
    NavSet nav;
    const double tow = 1000.0;
    const gnsstime_t t = gpst(2408, tow + 10);  // delays 10 s old
    // Band 4, lon 0 column (28 points from 75S): bits 123, 124 are 45N, 50N;
    // lon 5 column (23 points from 55S): bits 149, 150 are 45N, 50N.
    ASSERT_EQ(update(igpmask_msg(tow, 4, {123, 124, 149, 150}, 1), nav.get()), 18);
    const sbasigpband_t& b4 = nav->sbsion[4];
    ASSERT_EQ(b4.nigp, 4);
    const int pos4[4][2] = {{45, 0}, {50, 0}, {45, 5}, {50, 5}};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(b4.igp[i].lat, pos4[i][0]);
        EXPECT_EQ(b4.igp[i].lon, pos4[i][1]);
    }
    // Band 9 (north polar): 75N every 10 deg from 180W (bits 145..180),
    // 85N every 30 deg (bits 181..192): 20E, 30E at 75N, 0 and 90E at 85N.
    ASSERT_EQ(update(igpmask_msg(tow, 9, {165, 166, 187, 190}, 2), nav.get()), 18);
    const int pos9[4][2] = {{75, 20}, {75, 30}, {85, 0}, {85, 90}};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(nav->sbsion[9].igp[i].lat, pos9[i][0]);
        EXPECT_EQ(nav->sbsion[9].igp[i].lon, pos9[i][1]);
    }

    // Band 10 (south polar): 75S from 180W (bits 145..180), 85S every 30
    // deg from 170W (bits 181..192): 180W, 170W at 75S, 140W and 130E at 85S.
    ASSERT_EQ(update(igpmask_msg(tow, 10, {145, 146, 182, 191}, 0), nav.get()), 18);
    const int pos10[4][2] = {{-75, -180}, {-75, -170}, {-85, -140}, {-85, 130}};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(nav->sbsion[10].igp[i].lat, pos10[i][0]);
        EXPECT_EQ(nav->sbsion[10].igp[i].lon, pos10[i][1]);
    }

    // Delays 2.0, 3.0, 2.5, 3.5 m with GIVE indicators 5..8, and the polar
    // delays 1.0, 2.0, 1.5, 2.5 m; a value of 511 means no delay and a GIVE
    // indicator of 15 an unusable point.
    ASSERT_EQ(update(iono_msg(tow, 4, 0, {16, 24, 20, 28}, {5, 6, 7, 8}, 1), nav.get()), 26);
    ASSERT_EQ(update(iono_msg(tow, 9, 0, {8, 16, 12, 20}, {5, 7, 6, 8}, 2), nav.get()), 26);
    ASSERT_EQ(update(iono_msg(tow, 10, 0, {18, 22, 14, 10}, {5, 7, 6, 4}, 0), nav.get()), 26);

    // Expected values (python3): pierce point on a 350 km shell over a
    // 6378.1363 km sphere, slant factor 1/sqrt(1 - (Re cos el / (Re + h))^2),
    // bilinear weights; variance: GIVE variances plus (0.3 mm/s x age)^2.
    struct Case {
        const char* what;
        double lat, lon, az, el;  // degrees
        double delay, var;
    } cases[] = {
        {"four corners", 46.5, 2.0, 40.0, 50.0, 3.9215926044463933, 0.9469651299882432},
        {"80N, 90-deg spacing of 85N", 78.0, 20.0, 20.0, 45.0, 2.5591748032066035,
         0.9363201394208822},
        // 80S 177W: the 85S corners west of 140W wrap to 130E.
        {"80S near the date line", -78.0, -172.0, 200.0, 50.0, 2.363046818934557,
         0.5029148891220808},
    };
    for (const Case& c : cases) {
        const double pos[3] = {c.lat * D2R, c.lon * D2R, 100.0};
        const double azel[2] = {c.az * D2R, c.el * D2R};
        double delay = -1.0, var = -1.0;
        ASSERT_EQ(sbsioncorr(t, nav.get(), pos, azel, &delay, &var), 1) << c.what;
        EXPECT_NEAR(delay, c.delay, 1e-6) << c.what;
        EXPECT_NEAR(var, c.var, 1e-9) << c.what;
    }

    // The north-east corner unusable: three corners, pierce point 45.48N 0.47E.
    ASSERT_EQ(update(iono_msg(tow, 4, 0, {16, 24, 20, 511}, {5, 6, 7, 15}, 1), nav.get()), 26);
    EXPECT_EQ(b4.igp[3].delay, 0.0f);
    EXPECT_EQ(b4.igp[3].give, 0);
    const double pos[3] = {46.5 * D2R, 1.0 * D2R, 100.0};
    const double azel[2] = {200.0 * D2R, 70.0 * D2R};
    double delay = -1.0, var = -1.0;
    ASSERT_EQ(sbsioncorr(t, nav.get(), pos, azel, &delay, &var), 1);
    EXPECT_NEAR(delay, 2.2662442483991323, 1e-6);
    EXPECT_NEAR(var, 0.37083511208885106, 1e-9);
    // Where the weights of the three corners go negative, or two corners
    // are left, there is no correction.
    const double far[3] = {46.5 * D2R, 2.0 * D2R, 100.0};
    const double ne[2] = {40.0 * D2R, 50.0 * D2R};
    EXPECT_EQ(sbsioncorr(t, nav.get(), far, ne, &delay, &var), 0);
    ASSERT_EQ(update(iono_msg(tow, 4, 0, {16, 24, 20, 28}, {5, 6, 15, 15}, 1), nav.get()), 26);
    EXPECT_EQ(sbsioncorr(t, nav.get(), pos, azel, &delay, &var), 0);
    EXPECT_EQ(delay, 0.0);

    // A new mask keeps the delays of grid points that stay and drops those
    // of points that move.
    ASSERT_EQ(update(igpmask_msg(tow + 1, 4, {123, 124, 150}, 2), nav.get()), 18);
    EXPECT_EQ(gnsstime_diff(b4.igp[1].t0, gpst(2408, tow)), 0.0);
    EXPECT_EQ(b4.igp[1].delay, 3.0f);
    EXPECT_EQ(b4.igp[2].lat, 50);
    EXPECT_EQ(b4.igp[2].t0.time, 0);
    EXPECT_EQ(b4.igp[2].delay, 0.0f);

    // Below the horizon or deep under the ellipsoid: zero, and success.
    const double deep[3] = {46.5 * D2R, 1.0 * D2R, -200.0};
    const double down[2] = {0.0, -0.1};
    delay = var = -1.0;
    EXPECT_EQ(sbsioncorr(t, nav.get(), deep, azel, &delay, &var), 1);
    EXPECT_EQ(delay, 0.0);
    EXPECT_EQ(sbsioncorr(t, nav.get(), pos, down, &delay, &var), 1);
    EXPECT_EQ(var, 0.0);
}

TEST(SbasIonosphere, RealDelaysUnderTheirMask) {
    // The GAGAN band-6 delays of this capture (588815 s, block 3, IODI 3)
    // under a full band-6 mask of IODI 3 fill grid points 45..59.
    VEXAL_DATA_FILE(x20p, "binary/ubx/gpsd_ublox-x20p.log");
    NavSet nav;
    std::vector<int> all(201);
    for (int i = 0; i < 201; i++) all[i] = i + 1;
    ASSERT_EQ(update(igpmask_msg(588800, 6, all, 3), nav.get()), 18);
    ASSERT_EQ(nav->sbsion[6].nigp, 201);
    int used = 0;
    for (const RawSbas& r : ubx_sbas(vexal::testing::read_file(x20p), gpst(0, 0))) {
        sbasframe_t f;
        if (r.prn != 127 || !sbsdecodemsg(r.time, r.prn, r.words, &f) || type_of(f) != 26) continue;
        ASSERT_EQ(sbsupdatecorr(&f, nav.get()), 26);
        used++;
    }
    ASSERT_EQ(used, 1);
    // Hand decode: (delay in 0.125 m, GIVE indicator) of the 15 points.
    const int want[15][2] = {{16, 12}, {10, 12}, {7, 12},  {7, 12},  {6, 13},
                             {9, 14},  {27, 13}, {29, 13}, {28, 12}, {28, 12},
                             {24, 12}, {16, 12}, {10, 12}, {9, 12},  {6, 12}};
    const sbasigpband_t& b = nav->sbsion[6];
    for (int i = 0; i < 15; i++) {
        EXPECT_EQ(b.igp[45 + i].delay, want[i][0] * 0.125f) << i;
        EXPECT_EQ(b.igp[45 + i].give, want[i][1] + 1) << i;
        EXPECT_EQ(gnsstime_diff(b.igp[45 + i].t0, gpst(2408, 588815)), 0.0) << i;
    }
    EXPECT_EQ(b.igp[44].t0.time, 0);
    EXPECT_EQ(b.igp[60].t0.time, 0);
    // Point 45 is the 19th of the 65E column (23 points from 55S): 35N 65E.
    EXPECT_EQ(b.igp[45].lat, 35);
    EXPECT_EQ(b.igp[45].lon, 65);
}

// ---------------------------------------------------------------- satellite positions

TEST(SbasSatellitePosition, BroadcastOrbitOfTheCorrectedIssue) {
    NavSet nav;
    // Two G01 records; the long-term correction names issue 9, the farther one.
    kepleph_t e{};
    e.sat = G01;
    e.iode = 9;
    e.week = 2408;
    e.toe = e.toc = gpst(2408, 7200);
    e.toe_sow = 7200;
    e.a = 26560000.0;
    e.ecc = 0.01;
    e.i0 = 0.96;
    e.omega0 = 1.0;
    e.omega = 0.5;
    e.m0 = 0.2;
    e.af0 = 1e-5;
    kepleph_t e2 = e;
    e2.iode = 10;
    e2.toe = e2.toc = gpst(2408, 1800);
    e2.m0 = 0.3;
    nav->eph = static_cast<kepleph_t*>(std::calloc(2, sizeof(kepleph_t)));
    nav->eph[0] = e;
    nav->eph[1] = e2;
    nav->n = nav->nmax = 2;

    update(mask_msg(1000, {1, 2, 127}, 2), nav.get());
    update(fast_msg(1000, {8, -8, 4}, {3, 3, 4}, 2), nav.get());
    sbasframe_t lt = frame(25, 1000);
    longterm0(lt, 14, {1, 9, 8, -16, 4, -100}, {0, 0, 0, 0, 0, 0}, 2);
    longterm0(lt, 120, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, 0);
    ASSERT_EQ(sbsupdatecorr(&lt, nav.get()), 25);

    const gnsstime_t t = gpst(2408, 1010);
    double rs[6], dts[2], var, brs[6], bdts[2], bvar;
    int svh = -2, bsvh;
    ASSERT_EQ(ephpos(t, t, G01, nav.get(), 9, brs, bdts, &bvar, &bsvh), 1);
    ASSERT_EQ(satpos(t, t, G01, EPHOPT_BROADCAST_SBAS, nav.get(), rs, dts, &var, &svh), 1);
    EXPECT_EQ(svh, 0);
    EXPECT_DOUBLE_EQ(rs[0], brs[0] + 1.0);
    EXPECT_DOUBLE_EQ(rs[1], brs[1] - 2.0);
    EXPECT_DOUBLE_EQ(rs[2], brs[2] + 0.5);
    for (int i = 3; i < 6; i++) EXPECT_EQ(rs[i], brs[i]);
    EXPECT_DOUBLE_EQ(dts[0], bdts[0] + 1.0 / CLIGHT - 100.0 / 2147483648.0);
    EXPECT_NEAR(var, 0.2830 + 0.0058 * 100 / 2, 1e-12);  // UDREI 3, AI unknown, 10 s

    // Satellites outside the mask, or without a long-term correction, fail
    // with health -1.
    EXPECT_EQ(satpos(t, t, G03, EPHOPT_BROADCAST_SBAS, nav.get(), rs, dts, &var, &svh), 0);
    EXPECT_EQ(svh, -1);
    EXPECT_EQ(satpos(t, t, G02, EPHOPT_BROADCAST_SBAS, nav.get(), rs, dts, &var, &svh), 0);
    EXPECT_EQ(svh, -1);
}

}  // namespace
