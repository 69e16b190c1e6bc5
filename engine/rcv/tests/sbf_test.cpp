// Septentrio SBF decoder: the recorded blocks of a mosaic-X5 (one
// measurement epoch checked against orbit ranges and its own carrier/code
// agreement, decoded navigation blocks against an independent reading of
// their fields, raw navigation bits, a corrupted log), blocks built from
// RINEX records and u-blox subframes, measurement edge cases and lying
// blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/bits.h"
#include "rcv/rcv.h"
#include "rcv_test_support.h"
#include "rcv_writers.h"
#include "rinex/rinex.h"
#include "trace_capture.h"
#include "geo/constants.h"

using namespace rcvtest;

namespace {


std::string sbf_file(const std::string& name) { return "binary/sbf/" + name; }

// The blocks of a capture found by sync, length and CRC alone, by block number.
std::multimap<int, std::string> blocks_of(const std::string& data) {
    std::multimap<int, std::string> out;
    // The scan moves one byte at a time, even after a block was found, so a sync pair inside a
    // block is tried as well and has to pass the length and CRC tests on its own. The bound keeps
    // the eight header bytes readable.
    for (size_t i = 0; i + 8 <= data.size(); i++) {
        if (data[i] != '$' || data[i + 1] != '@') continue;
        const size_t len = byte_at(data, i + 6) | (byte_at(data, i + 7) << 8);
        // A length below 8 would not even cover the header, and one past the end of the data would
        // make the CRC read outside it.
        if (len < 8 || i + len > data.size()) continue;
        const uint16_t crc = byte_at(data, i + 2) | (byte_at(data, i + 3) << 8);
        // The CRC covers everything from byte 4 on, so the block number and the length field are
        // protected too, but not the sync bytes or the CRC itself.
        if (ccitt_crc16(data, i + 4, i + len) != crc) continue;
        // The low 13 bits are the block number and the upper three the revision: 0x2FBF is block
        // 4031 in revision 1.
        const int number = (byte_at(data, i + 4) | (byte_at(data, i + 5) << 8)) & 0x1FFF;
        out.emplace(number, data.substr(i, len));
    }
    return out;
}

// Little-endian fields of a block read here.
uint32_t u4(const std::string& b, size_t at) { return le32(b, at); }
int u2(const std::string& b, size_t at) { return byte_at(b, at) | (byte_at(b, at + 1) << 8); }
// The bits are copied with memcpy because reading an integer through a float pointer is undefined
// in C++.
float f4(const std::string& b, size_t at) {
    const uint32_t u = u4(b, at);
    float v;
    std::memcpy(&v, &u, 4);
    return v;
}
double f8(const std::string& b, size_t at) {
    // The low word comes first. The cast before the shift is needed, as shifting a 32-bit value by
    // 32 is undefined.
    const uint64_t u = u4(b, at) | (static_cast<uint64_t>(u4(b, at + 4)) << 32);
    double v;
    std::memcpy(&v, &u, 8);
    return v;
}

// GLONASS frequency channels of slots 1..24 (the constellation's published
// assignment, antipodal satellites sharing a channel).
int glonass_channel(int slot) {
    // Indexed by slot - 1. Slots 1 and 5 share channel 1, slots 9 and 13 share channel -2.
    static const int k[24] = {1, -4, 5, 6, 1, -4, 5, 6, -2, -7, 0, -1,
                              -2, -7, 0, -1, 4, -3, 3, 2, 4, -3, 3, 2};
    // The value 99 lies outside the range of channels -7..6 in the table, so carrier_of can tell
    // an unknown slot from channel 0.
    return slot >= 1 && slot <= 24 ? k[slot - 1] : 99;
}

// Carrier frequency (Hz) of a system and observation code, from the signal
// plans of the systems; 0 when not known here.
double carrier_of(int sat, uint8_t code) {
    int prn = 0;
    const int sys = sat_to_system(sat, &prn);
    int f = 0;
    const char* text = obscode_to_text(code, &f);
    // The first character of an observation code is its band, "1C" giving '1'. The digit means
    // different frequencies in different systems: '2' is 1227.60 MHz for GPS but 1561.098 MHz for
    // BeiDou, so the system is chosen first.
    const char band = text[0];
    switch (sys) {
    case SYS_GPS:
    case SYS_QZS:
    case SYS_SBS:
        return band == '1' ? 1575.42e6 : band == '2' ? 1227.60e6 : band == '5' ? 1176.45e6
                                                                                : band == '6' ? 1278.75e6 : 0.0;
    case SYS_GLO: {
        const int k = glonass_channel(prn);
        if (k == 99) return 0.0;
        // L1 and L2 are spaced by channel, L3 is one frequency for all. Slot 3 has channel 5 and
        // so 1602 + 5 * 0.5625 = 1604.8125 MHz on L1 and 1246 + 5 * 0.4375 = 1248.1875 MHz on L2.
        return band == '1' ? 1602.0e6 + k * 562.5e3 : band == '2' ? 1246.0e6 + k * 437.5e3
                                                                  : band == '3' ? 1202.025e6 : 0.0;
    }
    case SYS_GAL:
        return band == '1' ? 1575.42e6 : band == '5' ? 1176.45e6 : band == '7' ? 1207.14e6
               : band == '8' ? 1191.795e6 : band == '6' ? 1278.75e6 : 0.0;
    case SYS_CMP:
        return band == '2' ? 1561.098e6 : band == '7' ? 1207.14e6 : band == '6' ? 1268.52e6
               : band == '1' ? 1575.42e6 : band == '5' ? 1176.45e6 : 0.0;
    case SYS_IRN:
        return band == '5' ? 1176.45e6 : band == '9' ? 2492.028e6 : 0.0;
    default: return 0.0;
    }
}

// BeiDou geostationary and inclined-geosynchronous satellites (and the QZSS,
// NavIC and SBAS ones) orbit far higher than the medium-orbit ones.
bool high_orbit(int sat) {
    int prn = 0;
    const int sys = sat_to_system(sat, &prn);
    if (sys == SYS_QZS || sys == SYS_SBS || sys == SYS_IRN) return true;
    if (sys != SYS_CMP) return false;
    // A BeiDou number not listed here counts as medium orbit. A new high satellite must be added,
    // or its ranges would be held against the lower limits.
    return prn <= 10 || prn == 13 || prn == 16 || prn == 31 || (prn >= 38 && prn <= 40) || prn >= 56;
}

// One MeasEpoch type-2 sub-block and its type-1 sub-block.
struct Type2 {
    // The code, carrier and Doppler values are offsets split into a signed high part and an
    // unsigned 16-bit low part. All are zero by default, so a test sets just those it checks.
    int type = 2, lock = 20, cn0 = 160, code_msb = 0, doppler_msb = 0, carrier_msb = 0, info = 0;
    unsigned code_lsb = 0, carrier_lsb = 0, doppler_lsb = 0;
};
// Raw field values as the block carries them, not physical units: the pseudorange is in
// millimetres, and a Doppler of 12345 must decode to 1.2345 Hz. The type-2 list holds the further
// signals of the same satellite.
struct Type1 {
    int type = 0, svid = 5;
    uint64_t code_mm = 21000000000ull;  // 21,000 km
    int32_t doppler = 12345;
    int carrier_msb = 0;
    unsigned carrier_lsb = 0;
    int cn0 = 160, info = 0;
    unsigned lock = 30;
    std::vector<Type2> type2;
};

// Builds a complete MeasEpoch block. Counts are taken from the vectors, so the block is consistent
// by construction; tests that need a wrong count patch the finished bytes and renew the CRC.
std::string measepoch(gnsstime_t t, const std::vector<Type1>& subs, int flags = 0, int revision = 1) {
    int week = 0;
    const double tow = gnsstime_to_gpsweek(t, &week);
    Le b;
    b.u4(static_cast<uint32_t>(std::llround(tow * 1000.0))).u2(week);
    // The bytes 20 and 12 are the sizes of the two kinds of sub-block and must match what the
    // loops write. With the 8-byte header, the time and these six bytes, the first sub-block
    // starts at byte 20 of the block.
    b.u1(static_cast<unsigned>(subs.size())).u1(20).u1(12).u1(flags).u1(0).u1(0);
    for (const Type1& s : subs) {
        // The pseudorange needs more than 32 bits, so its upper four go into the low nibble of
        // this byte. 21,000,000,000 mm is 4 * 2^32 + 3,820,130,816: the nibble is 4 and the next
        // word holds the remainder.
        b.u1(0).u1(s.type).u1(s.svid).u1(static_cast<unsigned>(s.code_mm >> 32) & 0x0F);
        b.u4(static_cast<uint32_t>(s.code_mm)).i4(s.doppler).u2(s.carrier_lsb).u1(s.carrier_msb & 0xFF);
        b.u1(s.cn0).u2(s.lock).u1(s.info).u1(static_cast<unsigned>(s.type2.size()));
        // The type-2 sub-blocks follow directly after their own type-1 sub-block, before the next
        // satellite begins.
        for (const Type2& r : s.type2) {
            // One byte holds three bits of the code offset and, above them, five bits of the
            // Doppler offset. The masks keep the two's complement form: a code high part of -1 is
            // stored as 7.
            b.u1(r.type).u1(r.lock).u1(r.cn0).u1((r.code_msb & 7) | ((r.doppler_msb & 0x1F) << 3));
            b.u1(r.carrier_msb & 0xFF).u1(r.info).u2(r.code_lsb).u2(r.carrier_lsb).u2(r.doppler_lsb);
        }
    }
    return sbf_block(4027, b.bytes, revision);
}

// Body bytes 8.. of a block at time t (receiver time of week and week first).
Le block_head(gnsstime_t t) {
    // The time takes bytes 8-13: milliseconds of week in four bytes, then the week in two. The
    // next value a caller appends therefore lands at byte 14, which is where the offsets read in
    // the capture tests begin.
    int week = 0;
    const double tow = gnsstime_to_gpsweek(t, &week);
    Le b;
    b.u4(static_cast<uint32_t>(std::llround(tow * 1000.0))).u2(week);
    return b;
}

}  // namespace

// No reference decoder is needed here: pseudoranges must lie between limits set by the orbit
// height, and the phase times its wavelength must stay close to the pseudorange of the same
// signal.
TEST(SbfCaptures, MeasurementEpochPseudorangesLieInTheirOrbitsAndPhasesFollowThem) {
    VEXAL_DATA_FILE(path, sbf_file("pysbf2_pygpsdata_x5_measurements.log"));
    const ClockAt clock(2025, 5, 19);
    const std::string bytes = vexal::testing::read_file(path);
    for (Entry entry : {Entry::bytes, Entry::file}) {
        SCOPED_TRACE(entry == Entry::bytes ? "bytes" : "file");
        Raw raw(RAWFMT_SEPT);
        const Decoded d = decode_with(raw.get(), RAWFMT_SEPT, bytes, entry);
        ASSERT_EQ(d.results, std::vector<int>{RAW_OBS});
        const std::vector<satobs_t>& obs = d.epochs[0];
        EXPECT_GE(obs.size(), 30u);
        // The system identifiers are bit flags, so OR-ing them collects the systems seen, and the
        // final mask ignores others such as SBAS.
        int phases = 0, systems = 0;
        for (const satobs_t& o : obs) {
            char id[8];
            sat_to_id(o.sat, id);
            systems |= sat_to_system(o.sat, nullptr);
            for (int s = 0; s < OBS_NUM_SLOTS; s++) {
                // A zero pseudorange marks an empty slot, just as a zero phase further down marks
                // a signal without carrier.
                if (o.P[s] == 0.0) continue;
                SCOPED_TRACE(std::string(id) + " slot " + std::to_string(s));
                // SBAS PRN 148 (SVID 205) broadcasts a range no orbit gives
                // (8,170 km here; 77,353 km in the Rosalia RINEX of another
                // receiver): it is decoded as sent.
                if (!std::strcmp(id, "148")) continue;
                if (high_orbit(o.sat)) {
                    EXPECT_GT(o.P[s], 33.0e6);
                    EXPECT_LT(o.P[s], 42.0e6);
                } else {
                    EXPECT_GT(o.P[s], 19.0e6);
                    EXPECT_LT(o.P[s], 30.0e6);
                }
                if (o.L[s] == 0.0) continue;
                const double f = carrier_of(o.sat, o.code[s]);
                // The assertion stops the test before a division by zero when a code has no
                // frequency in carrier_of.
                ASSERT_GT(f, 0.0) << obscode_to_text(o.code[s], nullptr);
                // The phase is sent as an offset from the pseudorange, with a signed high byte in
                // steps of 65.536 cycles. The largest offset is thus 128 * 65.536 = 8388.6 cycles,
                // or about 2138 m at the 0.2548 m wavelength of 1176.45 MHz, just inside the
                // limit. A wrong wavelength would miss by far more.
                EXPECT_LT(std::fabs(CLIGHT / f * o.L[s] - o.P[s]), 2200.0);
                phases++;
            }
        }
        EXPECT_GE(phases, 60);
        EXPECT_EQ(systems & (SYS_GPS | SYS_GLO | SYS_GAL | SYS_CMP), SYS_GPS | SYS_GLO | SYS_GAL | SYS_CMP);
    }
}

TEST(SbfCaptures, DecodedNavigationBlocksEqualAnIndependentReadingOfTheirFields) {
    VEXAL_DATA_FILE(path, sbf_file("pysbf2_pygpsdata_x5nav.log"));
    const ClockAt clock(2025, 5, 19);
    const std::string bytes = vexal::testing::read_file(path);
    // The expected values come from blocks_of and the small field readers above, which share no
    // block layout with the decoder. Offsets count from the sync bytes.
    const auto blocks = blocks_of(bytes);
    Raw raw(RAWFMT_SEPT);
    const Decoded d = decode_with(raw.get(), RAWFMT_SEPT, bytes, Entry::file);
    EXPECT_EQ(d.count(RAW_ERROR), 0);
    EXPECT_EQ(d.count(RAW_EPH), 2);  // GALNav, GLONav
    const navdata_t& nav = raw->nav_data;

    {
        const std::string& b = blocks.find(4002)->second;  // GALNav
        // Galileo satellites are numbered from 71, so 71 is PRN 1.
        const int sat = sat_from_system(SYS_GAL, byte_at(b, 14) - 70);
        const kepleph_t& e = nav.eph[sat - 1];
        EXPECT_EQ(e.sat, sat);
        // The block holds the square root of the semi-major axis. The angles below are in half
        // circles, hence the factor PI.
        EXPECT_EQ(e.a, f8(b, 16) * f8(b, 16));
        EXPECT_EQ(e.m0, f8(b, 24) * PI);
        EXPECT_EQ(e.ecc, f8(b, 32));
        EXPECT_EQ(e.i0, f8(b, 40) * PI);
        EXPECT_EQ(e.omega, f8(b, 48) * PI);
        EXPECT_EQ(e.omega0, f8(b, 56) * PI);
        EXPECT_EQ(e.omega_dot, f4(b, 64) * PI);
        EXPECT_EQ(e.idot, f4(b, 68) * PI);
        EXPECT_EQ(e.delta_n, f4(b, 72) * PI);
        // Six four-byte values follow in the order cuc, cus, crc, crs, cic, cis, from byte 76 to
        // byte 96; the first and the last are checked. Widening a float to double is exact, so
        // equality is the right test.
        EXPECT_EQ(e.cuc, f4(b, 76));
        EXPECT_EQ(e.cis, f4(b, 96));
        EXPECT_EQ(e.toe_sow, u4(b, 100));
        EXPECT_EQ(gnsstime_to_gpsweek(e.toc, nullptr), u4(b, 104));
        EXPECT_EQ(e.af2, f4(b, 108));
        EXPECT_EQ(e.af1, f4(b, 112));
        EXPECT_EQ(e.af0, f8(b, 116));
        EXPECT_EQ(e.iode, u2(b, 128));
        EXPECT_EQ(e.tgd[0], f4(b, 136));
        EXPECT_EQ(e.tgd[1], f4(b, 140));
        EXPECT_EQ(e.health, 0);   // both E1-B/E5b flags good in the record
        EXPECT_EQ(e.ura, 107);    // SISA(E1,E5b) 3.1 m
    }
    {
        const std::string& b = blocks.find(4004)->second;  // GLONav
        const int sat = sat_from_system(SYS_GLO, byte_at(b, 14) - 37);
        int slot = 0;
        sat_to_system(sat, &slot);
        // GLONASS ephemerides are indexed by slot - 1, unlike the other systems' array, which is
        // indexed by satellite number - 1. The slot is therefore recovered from the satellite
        // number first.
        const gloeph_t& g = nav.geph[slot - 1];
        EXPECT_EQ(g.sat, sat);
        // The frequency number is sent plus 8, so a byte of 9 is channel 1.
        EXPECT_EQ(g.frq, byte_at(b, 15) - 8);
        for (int i = 0; i < 3; i++) {
            // Position, velocity and acceleration are sent in kilometres and stored in metres.
            EXPECT_EQ(g.pos[i], f8(b, 16 + 8 * i) * 1000.0);
            EXPECT_EQ(g.vel[i], f4(b, 40 + 4 * i) * 1000.0);
            EXPECT_EQ(g.acc[i], f4(b, 52 + 4 * i) * 1000.0);
        }
        EXPECT_EQ(g.gamn, f4(b, 64));
        EXPECT_EQ(g.taun, f4(b, 68));
        EXPECT_EQ(g.iode, u2(b, 86));
        EXPECT_EQ(gnsstime_to_gpsweek(g.toe, nullptr), u4(b, 76));
    }
    {
        const std::string& ion = blocks.find(5893)->second;
        for (int i = 0; i < 8; i++) EXPECT_EQ(nav.ion_gps[i], f4(ion, 16 + 4 * i));
        const std::string& utc = blocks.find(5894)->second;
        // The block carries the drift (a float at 16) before the offset (a double at 20), while
        // the array holds the offset first.
        EXPECT_EQ(nav.utc_gps[0], f8(utc, 20));
        EXPECT_EQ(nav.utc_gps[1], f4(utc, 16));
        EXPECT_EQ(nav.utc_gps[2], u4(utc, 28));
        const std::string& galion = blocks.find(4030)->second;
        for (int i = 0; i < 3; i++) EXPECT_EQ(nav.ion_gal[i], f4(galion, 16 + 4 * i));
        const std::string& galutc = blocks.find(4031)->second;
        EXPECT_EQ(nav.utc_gal[0], f8(galutc, 20));
        EXPECT_EQ(nav.utc_gal[1], f4(galutc, 16));
        EXPECT_EQ(nav.utc_gal[2], u4(galutc, 28));
        EXPECT_EQ(nav.leaps, 18);
        const std::string& glotime = blocks.find(4036)->second;
        EXPECT_EQ(nav.utc_glo[0], f8(glotime, 24));
        EXPECT_EQ(nav.utc_glo[2], f4(glotime, 36));
        EXPECT_EQ(nav.utc_glo[3], f4(glotime, 20));
    }
    // Both almanacs share the field offsets checked here but not the place of the satellite: byte
    // 14 for GPS, byte 57 for Galileo, the latter plus 70.
    for (int number : {5892, 4003}) {  // GPSAlm, GALAlm
        const std::string& b = blocks.find(number)->second;
        const int sat = number == 5892 ? sat_from_system(SYS_GPS, byte_at(b, 14))
                                       : sat_from_system(SYS_GAL, byte_at(b, 57) - 70);
        const almanac_t& a = nav.alm[sat - 1];
        EXPECT_EQ(a.sat, sat);
        EXPECT_EQ(a.ecc, f4(b, 16));
        EXPECT_EQ(a.toa_sow, u4(b, 20));
        EXPECT_EQ(a.i0, f4(b, 24) + (number == 4003 ? 0.3 : 0.0));
        // The cast makes the square a double product. Multiplying two floats could round the
        // result to single precision and break the equality.
        EXPECT_EQ(a.a, static_cast<double>(f4(b, 32)) * f4(b, 32));
        EXPECT_EQ(a.m0, f4(b, 44));
        EXPECT_EQ(a.af0, f4(b, 52));
        EXPECT_EQ(a.week, byte_at(b, 56));
    }
}

TEST(SbfCaptures, RawNavigationBitsOfEachSystemAreTaken) {
    VEXAL_DATA_FILE(path, sbf_file("pysbf2_pygpsdata_x5_rawnav.log"));
    const ClockAt clock(2025, 5, 19);
    const std::string bytes = vexal::testing::read_file(path);
    const auto blocks = blocks_of(bytes);
    Raw raw(RAWFMT_SEPT);
    const Decoded d = decode_with(raw.get(), RAWFMT_SEPT, bytes, Entry::bytes);
    EXPECT_EQ(d.results, std::vector<int>{RAW_SBAS});  // GEORawL1; the rest completes nothing yet

    // GPSRawCA: the subframe's 24-bit words stored in its slot.
    const std::string& ca = blocks.find(4017)->second;
    // Twenty bytes of header, time and single-byte fields, then ten words of four bytes.
    ASSERT_EQ(ca.size(), 60u);
    uint32_t words[10];
    for (int i = 0; i < 10; i++) words[i] = u4(ca, 20 + 4 * i);
    const std::string sub = lnav_data_bytes(words);
    const int id = (byte_at(sub, 5) >> 2) & 7;  // HOW bits 20-22
    const int g = sat_from_system(SYS_GPS, byte_at(ca, 14));
    // Each satellite's buffer holds 30 data bytes per subframe, placed by subframe number:
    // subframe 3 starts at offset 60.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw->frame_buf[g - 1]) + 30 * (id - 1), 30), sub);

    // GLORawCA: a string that passes its Hamming check, in its slot.
    const std::string& glo = blocks.find(4026)->second;
    uint8_t str[12];
    for (int i = 0; i < 3; i++) {
        const uint32_t w = u4(glo, 20 + 4 * i);
        // The words are read as little-endian numbers, but their most significant bit was sent
        // first, so each one is unpacked from its top byte. The Galileo page below is unpacked the
        // same way.
        for (int k = 0; k < 4; k++) str[4 * i + k] = static_cast<uint8_t>(w >> (24 - 8 * k));
    }
    EXPECT_EQ(check_glostr(str), 1);
    const int r = sat_from_system(SYS_GLO, byte_at(glo, 14) - 37);
    const int number = str[0] >> 3 & 0x0F;
    // Strings are kept ten bytes apart, string 2 starting at offset 10, so only the first ten of
    // the twelve bytes are compared.
    EXPECT_EQ(std::memcmp(raw->frame_buf[r - 1] + 10 * (number - 1), str, 10), 0);

    // GALRawINAV: the word of its type, the CRC checked here over the page.
    const std::string& inav = blocks.find(4023)->second;
    uint8_t page[32];
    for (int i = 0; i < 8; i++) {
        const uint32_t w = u4(inav, 20 + 4 * i);
        for (int k = 0; k < 4; k++) page[4 * i + k] = static_cast<uint8_t>(w >> (24 - 8 * k));
    }
    // CRC-24Q (polynomial 0x1864CFB) over 4 zero bits and the page's bits
    // 0..195, against its bits 196..219.
    uint32_t crc = 0;
    // The four leading zero bits leave a register that starts at zero unchanged; they are fed in
    // so that the loop follows the definition of the check.
    for (int i = -4; i < 196; i++) {
        const uint32_t bit = i < 0 ? 0 : (page[i / 8] >> (7 - i % 8)) & 1;
        crc = ((crc << 1) | bit) & 0x1FFFFFF;
        // Bit 24 is the carry out of the 24-bit remainder. The polynomial has that bit set as
        // well, so the XOR clears it and the remainder stays within 24 bits.
        if (crc & 0x1000000) crc ^= 0x1864CFB;
    }
    // Bits enter at the low end of the register, so 24 more zero bits are needed before the last
    // message bit has passed through the polynomial.
    for (int i = 0; i < 24; i++) {  // flush
        crc <<= 1;
        if (crc & 0x1000000) crc ^= 0x1864CFB;
    }
    EXPECT_EQ(crc & 0xFFFFFF, read_bits_u(page, 196, 24));
    EXPECT_EQ(page[0] & 0x3F, 19);  // a Reed-Solomon word: nothing to store

    // GEORawL1: the 226 message bits of the page.
    const std::string& geo = blocks.find(4020)->second;
    EXPECT_EQ(raw->sbas_msg.prn, byte_at(geo, 14));
    // The block has milliseconds and the message keeps whole seconds, so the integer division is
    // intended.
    EXPECT_EQ(raw->sbas_msg.tow, static_cast<int>(u4(geo, 8) / 1000));
    EXPECT_EQ(raw->sbas_msg.week, u2(geo, 12));
    for (int i = 0; i < 28; i++) {
        // Message byte 5 is in the second word, at byte 24 of the block, shifted down by 16. The
        // 28 bytes cover 224 of the 226 bits; the last two are not compared.
        EXPECT_EQ(raw->sbas_msg.msg[i], static_cast<uint8_t>(u4(geo, 20 + 4 * (i / 4)) >> (24 - 8 * (i % 4))));
    }
}

TEST(SbfCaptures, CorruptedBlocksGiveAnErrorAndTheRestOfTheLogDecodes) {
    VEXAL_DATA_FILE(bad, sbf_file("pysbf2_pygpsdata_bad.log"));
    VEXAL_DATA_FILE(nav, sbf_file("pysbf2_pygpsdata_x5nav.log"));
    const ClockAt clock(2025, 5, 19);
    // The first block of the corrupted log claims a length of 0.
    for (Entry entry : {Entry::bytes, Entry::file}) {
        Raw raw(RAWFMT_SEPT);
        TraceCapture trace(2);
        const Decoded d = decode_with(raw.get(), RAWFMT_SEPT, vexal::testing::read_file(bad), entry);
        // The full sequence is compared, so the error must come first, appear once and cost none
        // of the blocks behind it.
        EXPECT_EQ(d.results, (std::vector<int>{RAW_ERROR, RAW_IONUTC, RAW_IONUTC, RAW_EPH, RAW_EPH, RAW_IONUTC}));
        EXPECT_EQ(trace.count("sbf length error: len=0"), 1);
    }
    // A flipped bit inside a block fails its CRC.
    std::string bytes = vexal::testing::read_file(nav);
    // Byte 20 lies in the body, so sync, block number and length remain valid and the CRC alone
    // can reveal the change. The trace names the block all the same: 0x0fbf is 4031.
    bytes[20] = static_cast<char>(bytes[20] ^ 0x04);  // inside the first block (GALUtc)
    Raw raw(RAWFMT_SEPT);
    TraceCapture trace(2);
    const Decoded d = decode_with(raw.get(), RAWFMT_SEPT, bytes, Entry::bytes);
    EXPECT_EQ(d.results.front(), RAW_ERROR);
    EXPECT_EQ(d.count(RAW_ERROR), 1);
    // Both ephemerides of the undamaged log are still found, so the bad block did not swallow its
    // neighbours.
    EXPECT_EQ(d.count(RAW_EPH), 2);
    EXPECT_EQ(trace.count("sbf checksum error: type=0fbf len=40"), 1);
}

TEST(SbfCaptures, LogsWithoutMeasurementsOrNavigationGiveNoError) {
    const ClockAt clock(2025, 5, 19);
    // These logs hold nothing the test expects as an observation. Blocks that the decoder has no
    // use for must be passed over without being reported as errors.
    for (const char* name : {"pysbf2_pygpsdata_x5pvt.log", "pysbf2_sbfdata.log", "pysbf2_pygpsdata_mixed.log",
                             "pysbf2_pygpsdata_x5_constellations.log"}) {
        SCOPED_TRACE(name);
        VEXAL_DATA_FILE(path, sbf_file(name));
        Raw raw(RAWFMT_SEPT);
        const Decoded d = decode_with(raw.get(), RAWFMT_SEPT, vexal::testing::read_file(path), Entry::file);
        EXPECT_EQ(d.count(RAW_ERROR), 0);
        EXPECT_EQ(d.count(RAW_OBS), 0);
    }
}

TEST(SbfNavigation, G27SubframesAsGpsRawCaBlocksEqualTheUbxPath) {
    VEXAL_DATA_FILE(path, "binary/ubx/gnssconv_rxm_sfrbx_gps.ubx");
    const ClockAt clock(2020, 1, 22);
    const int g27 = sat_from_system(SYS_GPS, 27);
    const std::string capture = vexal::testing::read_file(path);
    // The u-blox decoder gives the reference values; the same subframes are then wrapped in SBF
    // blocks and must decode to the same numbers.
    Raw ubx(RAWFMT_UBX);
    decode_with(ubx.get(), RAWFMT_UBX, capture, Entry::bytes);
    const kepleph_t& want = ubx->nav_data.eph[g27 - 1];
    const LnavSet set = first_lnav_set(capture, 27);
    ASSERT_TRUE(set.found);

    std::string stream;
    for (int k = 1; k <= 3; k++) {
        // All three blocks carry the transmission time of the reference ephemeris. The words array
        // is indexed by subframe number, hence k from 1.
        Le b = block_head(want.ttr);
        // The satellite number and five more single bytes fill bytes 14-19, so the words start at
        // byte 20, where the capture test reads them.
        b.u1(27).u1(1).u1(0).u1(0).u1(0).u1(0);
        // The six parity bits are cleared, so the decoder has to manage with the data bits alone.
        for (int i = 0; i < 10; i++) b.u4(set.words[k][i] & 0x3FFFFFC0);  // data bits 6..29
        stream += sbf_block(4017, b.bytes);
    }
    Raw raw(RAWFMT_SEPT);
    // The stream is sent twice but gives one ephemeris: the repeat brings nothing new and is not
    // reported.
    EXPECT_EQ(decode_with(raw.get(), RAWFMT_SEPT, stream + stream, Entry::file).results,
              std::vector<int>{RAW_EPH});
    const kepleph_t& got = raw->nav_data.eph[g27 - 1];
    EXPECT_EQ(got.sat, g27);
    // Pointers to members let one loop compare all these double fields exactly. The integer fields
    // and times are compared separately below.
    for (double kepleph_t::*f : {&kepleph_t::a, &kepleph_t::ecc, &kepleph_t::i0, &kepleph_t::omega0,
                                 &kepleph_t::omega, &kepleph_t::m0, &kepleph_t::delta_n, &kepleph_t::omega_dot,
                                 &kepleph_t::idot, &kepleph_t::crc, &kepleph_t::crs, &kepleph_t::cuc,
                                 &kepleph_t::cus, &kepleph_t::cic, &kepleph_t::cis, &kepleph_t::af0,
                                 &kepleph_t::af1, &kepleph_t::af2, &kepleph_t::toe_sow, &kepleph_t::fit}) {
        EXPECT_EQ(got.*f, want.*f);
    }
    EXPECT_EQ(got.iode, want.iode);
    EXPECT_EQ(got.iodc, want.iodc);
    EXPECT_EQ(gnsstime_diff(got.toe, want.toe), 0.0);
    EXPECT_EQ(gnsstime_diff(got.toc, want.toc), 0.0);
    EXPECT_EQ(got.tgd[0], want.tgd[0]);
}

TEST(SbfNavigation, DecodedEphemerisBlocksBuiltFromRinexRecordsEqualThem) {
    VEXAL_DATA_FILE(mixed, "rinex/nav_v3/gnsslibpy_BRDM00DLR_S_20230730000_01D_MN.rnx");
    VEXAL_DATA_FILE(gps, "relative/uofc_2007-324_nw1-nw2_1Hz/nw1_3240.07n");
    // Single-precision fields match to their precision.
    auto near4 = [](double got, double want) { return std::fabs(got - want) <= 1e-7 * std::fabs(want) + 1e-30; };
    {
        const ClockAt clock(2007, 11, 20);
        NavFile nav(gps);
        const kepleph_t& e = *nav.first(SYS_GPS);
        int week = 0;
        const double toe = gnsstime_to_gpsweek(e.toe, &week);
        int w = 0;
        const double toc = gnsstime_to_gpsweek(e.toc, &w);
        Le b = block_head(e.ttr);
        // The GPS block carries the week modulo 1024: week 1454 is written as 430. The equality of
        // toe and toc further down therefore also checks that the full week is restored.
        b.u1(prn_of(e.sat)).u1(0).u2(week % 1024).u1(e.code).u1(e.ura).u1(e.health).u1(e.flag);
        // The issue number is written twice in a row, and the fit interval is reduced to a flag, 0
        // for four hours and 1 for any other value.
        b.u2(e.iodc).u1(e.iode).u1(e.iode).u1(e.fit == 4.0 ? 0 : 1).u1(0);
        b.r4(static_cast<float>(e.tgd[0])).u4(static_cast<uint32_t>(toc)).r4(static_cast<float>(e.af2));
        b.r4(static_cast<float>(e.af1)).r4(static_cast<float>(e.af0)).r4(static_cast<float>(e.crs));
        // Angles are divided by PI to give half circles. Fields written with r8 keep double
        // precision and are checked tightly, those written with r4 through near4.
        b.r4(static_cast<float>(e.delta_n / PI)).r8(e.m0 / PI).r4(static_cast<float>(e.cuc)).r8(e.ecc);
        b.r4(static_cast<float>(e.cus)).r8(std::sqrt(e.a)).u4(static_cast<uint32_t>(toe));
        b.r4(static_cast<float>(e.cic)).r8(e.omega0 / PI).r4(static_cast<float>(e.cis)).r8(e.i0 / PI);
        b.r4(static_cast<float>(e.crc)).r8(e.omega / PI).r4(static_cast<float>(e.omega_dot / PI));
        b.r4(static_cast<float>(e.idot / PI)).u2(week % 1024).u2(week % 1024);
        Raw raw(RAWFMT_SEPT);
        EXPECT_EQ(decode_with(raw.get(), RAWFMT_SEPT, sbf_block(5891, b.bytes), Entry::bytes).results,
                  std::vector<int>{RAW_EPH});
        const kepleph_t& got = raw->nav_data.eph[e.sat - 1];
        EXPECT_EQ(got.iode, e.iode);
        EXPECT_EQ(got.iodc, e.iodc);
        EXPECT_EQ(got.health, e.health);
        EXPECT_EQ(got.fit, e.fit);
        // The axis goes out as its square root and must come back identical once squared, while
        // the angles, divided and multiplied by PI, may differ in the last digits.
        EXPECT_EQ(got.a, e.a);
        EXPECT_NEAR(got.ecc, e.ecc, 1e-17);
        EXPECT_NEAR(got.m0, e.m0, 1e-15);
        EXPECT_NEAR(got.i0, e.i0, 1e-15);
        EXPECT_NEAR(got.omega0, e.omega0, 1e-15);
        EXPECT_NEAR(got.omega, e.omega, 1e-15);
        EXPECT_TRUE(near4(got.delta_n, e.delta_n));
        EXPECT_TRUE(near4(got.omega_dot, e.omega_dot));
        EXPECT_TRUE(near4(got.idot, e.idot));
        EXPECT_TRUE(near4(got.crs, e.crs));
        EXPECT_TRUE(near4(got.cuc, e.cuc));
        EXPECT_TRUE(near4(got.cis, e.cis));
        EXPECT_TRUE(near4(got.af0, e.af0));
        EXPECT_TRUE(near4(got.af1, e.af1));
        EXPECT_EQ(gnsstime_diff(got.toe, e.toe), 0.0);
        EXPECT_EQ(gnsstime_diff(got.toc, e.toc), 0.0);
    }
    {
        const ClockAt clock(2023, 3, 14);
        NavFile nav(mixed);
        const kepleph_t& e = *nav.first(SYS_GAL);
        int week = 0;
        const double toe = gnsstime_to_gpsweek(e.toe, &week);
        int w = 0;
        const double toc = gnsstime_to_gpsweek(e.toc, &w);
        Le b = block_head(e.ttr);
        // This writes the layout that the capture test reads: satellite number plus 70 at byte 14,
        // the root of the axis at 16, and so on to the group delays at 136 and 140.
        b.u1(prn_of(e.sat) + 70).u1(2).r8(std::sqrt(e.a)).r8(e.m0 / PI).r8(e.ecc).r8(e.i0 / PI);
        b.r8(e.omega / PI).r8(e.omega0 / PI).r4(static_cast<float>(e.omega_dot / PI));
        b.r4(static_cast<float>(e.idot / PI)).r4(static_cast<float>(e.delta_n / PI));
        for (double v : {e.cuc, e.cus, e.crc, e.crs, e.cic, e.cis}) b.r4(static_cast<float>(v));
        b.u4(static_cast<uint32_t>(toe)).u4(static_cast<uint32_t>(toc)).r4(static_cast<float>(e.af2));
        // Here the weeks are written in full, not modulo 1024 as in the GPS block, and af0 is a
        // double, so it can be compared exactly below.
        b.r4(static_cast<float>(e.af1)).r8(e.af0).u2(week).u2(w).u2(e.iode).u2(0x11).u1(0).u1(255);
        b.u1(e.ura).u1(255).r4(static_cast<float>(e.tgd[0])).r4(static_cast<float>(e.tgd[1])).zeros(8);
        Raw raw(RAWFMT_SEPT);
        EXPECT_EQ(decode_with(raw.get(), RAWFMT_SEPT, sbf_block(4002, b.bytes), Entry::bytes).results,
                  std::vector<int>{RAW_EPH});
        const kepleph_t& got = raw->nav_data.eph[e.sat - 1];
        EXPECT_EQ(got.iode, e.iode);
        EXPECT_EQ(got.ura, e.ura);
        EXPECT_EQ(got.health, 0);
        EXPECT_EQ(got.a, e.a);
        EXPECT_NEAR(got.m0, e.m0, 1e-15);
        EXPECT_NEAR(got.i0, e.i0, 1e-15);
        EXPECT_TRUE(near4(got.omega_dot, e.omega_dot));
        EXPECT_TRUE(near4(got.cic, e.cic));
        EXPECT_EQ(got.af0, e.af0);
        EXPECT_TRUE(near4(got.af1, e.af1));
        EXPECT_TRUE(near4(got.tgd[1], e.tgd[1]));
        EXPECT_EQ(gnsstime_diff(got.toe, e.toe), 0.0);
        EXPECT_EQ(gnsstime_diff(got.toc, e.toc), 0.0);

        const gloeph_t& g = nav.nav->geph[0];
        int slot = 0;
        sat_to_system(g.sat, &slot);
        // The header time is the frame time of the record, and the last check of this test expects
        // it back as tof.
        Le gb = block_head(g.tof);
        gb.u1(slot + 37).u1(g.frq + 8);
        // The reverse of the decoder's conversion: metres become kilometres, slot 1 becomes 38 and
        // channel 0 becomes 8.
        for (int i = 0; i < 3; i++) gb.r8(g.pos[i] / 1000.0);
        for (int i = 0; i < 3; i++) gb.r4(static_cast<float>(g.vel[i] / 1000.0));
        for (int i = 0; i < 3; i++) gb.r4(static_cast<float>(g.acc[i] / 1000.0));
        gb.r4(static_cast<float>(g.gamn)).r4(static_cast<float>(g.taun)).r4(static_cast<float>(g.dtaun));
        int gw = 0;
        const double gtoe = gnsstime_to_gpsweek(g.toe, &gw);
        gb.u4(static_cast<uint32_t>(gtoe)).u2(gw % 1024).u1(0).u1(0).u1(g.age).u1(g.health).u2(g.iode);
        gb.zeros(6).u2(g.ura);
        Raw graw(RAWFMT_SEPT);
        EXPECT_EQ(decode_with(graw.get(), RAWFMT_SEPT, sbf_block(4004, gb.bytes), Entry::bytes).results,
                  std::vector<int>{RAW_EPH});
        const gloeph_t& got_g = graw->nav_data.geph[slot - 1];
        EXPECT_EQ(got_g.frq, g.frq);
        EXPECT_EQ(got_g.iode, g.iode);
        EXPECT_EQ(got_g.health, g.health);
        for (int i = 0; i < 3; i++) {
            // Dividing by 1000 and multiplying again can change the last digits of a position, so
            // a micrometre is allowed. The acceleration, a float in the block, gets an absolute
            // limit that also works for components of zero.
            EXPECT_NEAR(got_g.pos[i], g.pos[i], 1e-6);
            EXPECT_TRUE(near4(got_g.vel[i], g.vel[i]));
            EXPECT_NEAR(got_g.acc[i], g.acc[i], 1e-12);
        }
        EXPECT_TRUE(near4(got_g.taun, g.taun));
        EXPECT_TRUE(near4(got_g.gamn, g.gamn));
        EXPECT_EQ(gnsstime_diff(got_g.toe, g.toe), 0.0);
        EXPECT_EQ(gnsstime_diff(got_g.tof, g.tof), 0.0);
    }
}

TEST(SbfMeasEpoch, SignalsLockTimesAndFlagsOfBuiltEpochs) {
    const ClockAt clock(2021, 3, 14);
    const gnsstime_t t0 = gnsstime_from_gpsweek(2149, 30000.0);
    const gnsstime_t t1 = gnsstime_add(t0, 1.0);
    Type1 gps;
    gps.svid = 5;
    // Together the two parts give (1 * 65536 + 500) / 1000 = 66.036 cycles, the 65.536 + 0.5 added
    // to the pseudorange in cycles below.
    gps.carrier_msb = 1;
    gps.carrier_lsb = 500;
    Type2 p2;  // L2 P(Y)
    p2.type = 2;
    p2.code_msb = -1;
    // With the high part -1 this is (-65536 + 62536) mm = -3.000 m relative to the type-1
    // pseudorange. The L2C copy has -1.000 m, so the pseudorange in the slot shows which signal
    // was kept.
    p2.code_lsb = 65535 - 2999;  // -3.000 m
    Type2 l2c = p2;  // L2C on the same slot, lower priority
    l2c.type = 3;
    l2c.code_lsb = 65535 - 999;
    // The signal of lower priority comes first, so a decoder that simply kept the first one it met
    // would fail.
    gps.type2 = {l2c, p2};
    const double P = 21000000.0;

    {  // Slot, code, phase of both signals; the better L2 signal kept.
        Raw raw(RAWFMT_SEPT);
        const Decoded d = decode_with(raw.get(), RAWFMT_SEPT, measepoch(t0, {gps}), Entry::bytes);
        ASSERT_EQ(d.epochs.size(), 1u);
        const satobs_t& o = d.epochs[0][0];
        EXPECT_EQ(o.sat, sat_from_system(SYS_GPS, 5));
        EXPECT_EQ(o.code[0], CODE_L1C);
        EXPECT_EQ(o.P[0], P);
        EXPECT_NEAR(o.L[0], P / (CLIGHT / 1575.42e6) + 65.536 + 0.5, 1e-6);
        EXPECT_NEAR(o.D[0], 1.2345, 1e-6);
        // C/N0 is in quarters of a dB-Hz: 160 is 40 dB-Hz, and the offset of 10 makes it 50,
        // stored as 200.
        EXPECT_EQ(o.snr[0], (160 / 4 + 10) * 4);
        EXPECT_EQ(o.code[1], CODE_L2W);
        EXPECT_NEAR(o.P[1], P - 3.0, 1e-6);
        EXPECT_EQ(o.snr[1], 160);  // L2 P(Y) C/N0 has no 10 dB-Hz offset
    }
    struct Case {
        const char* name;
        // Changes a copy of the satellite that is used in the second epoch only; the flags and the
        // revision apply to both epochs.
        std::function<void(Type1&)> change;
        const char* opt;
        int flags;
        int revision;
        uint8_t lli1;  // LLI of slot 0 in the second epoch
        double sign;   // of the phase
        int results;   // observation epochs out of two
    } cases[] = {
        {"steady lock", [](Type1&) {}, "", 0, 1, 0, 1, 2},
        {"lock dropped", [](Type1& s) { s.lock = 3; }, "", 0, 1, LLI_SLIP, 1, 2},
        {"lock unknown", [](Type1& s) { s.lock = 0xFFFF; }, "", 0, 1, 0, 1, 2},
        {"half cycle", [](Type1& s) { s.info = 4; }, "", 0, 1, LLI_HALF_CYCLE, 1, 2},
        {"inverted phase", [](Type1&) {}, "-INVCP", 0, 1, 0, -1, 2},
        {"revision 0", [](Type1&) {}, "", 0, 0, 0, 1, 2},
        {"scrambled", [](Type1&) {}, "", 0x80, 1, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first epoch always has the unchanged satellite with a lock time of 30, so a lock
        // time of 3 in the second means that tracking restarted between them.
        Type1 second = gps;
        c.change(second);
        Raw raw(RAWFMT_SEPT, c.opt);
        const Decoded d = decode_with(raw.get(), RAWFMT_SEPT,
                                      measepoch(t0, {gps}, c.flags, c.revision) +
                                          measepoch(t1, {second}, c.flags, c.revision),
                                      Entry::bytes);
        ASSERT_EQ(static_cast<int>(d.epochs.size()), c.results);
        // A scrambled block gives no epoch, so there is no second one to look at.
        if (!c.results) continue;
        const satobs_t& o = d.epochs[1][0];
        EXPECT_EQ(o.lli[0], c.lli1);
        // Multiplying by the expected sign lets one check serve both cases, and the second slot
        // shows that the option inverts type-2 phases too.
        EXPECT_GT(o.L[0] * c.sign, 0.0);
        EXPECT_GT(o.L[1] * c.sign, 0.0);
    }
    // A lock time of 0xFFFF neither flags nor updates the state: a later
    // drop below the last known lock time is still seen.
    Type1 unknown = gps, dropped = gps;
    unknown.lock = 0xFFFF;
    // The lock times run 30, unknown, 10. The value 10 is below the remembered 30 and so a slip;
    // had 0xFFFF been stored, any later value would look like a drop, and had the state been
    // cleared, none would.
    dropped.lock = 10;
    Raw raw(RAWFMT_SEPT);
    const Decoded d = decode_with(raw.get(), RAWFMT_SEPT,
                                  measepoch(t0, {gps}) + measepoch(t1, {unknown}) +
                                      measepoch(gnsstime_add(t1, 1.0), {dropped}),
                                  Entry::bytes);
    ASSERT_EQ(d.epochs.size(), 3u);
    EXPECT_EQ(d.epochs[1][0].lli[0], 0);
    EXPECT_EQ(d.epochs[2][0].lli[0], LLI_SLIP);

    // SVID numbering: QZSS 181 is PRN 193, GLONASS 38 slot 1, unknown 62 none.
    Type1 qzss = gps, glo = gps, none = gps;
    qzss.svid = 181;
    glo.svid = 38;
    glo.type = 8;
    // The upper five bits hold the frequency number plus 8: 72 >> 3 is 9, channel +1. The phase
    // check below uses the matching carrier of 1602.5625 MHz.
    glo.info = (8 + 1) * 8;  // frequency number +1
    none.svid = 62;
    Raw ids(RAWFMT_SEPT);
    const Decoded di = decode_with(ids.get(), RAWFMT_SEPT, measepoch(t0, {qzss, glo, none}), Entry::bytes);
    ASSERT_EQ(di.epochs.size(), 1u);
    // The unknown satellite is left out of the epoch, but the two valid ones beside it are kept.
    ASSERT_EQ(di.epochs[0].size(), 2u);
    char id[8];
    EXPECT_STREQ(sat_to_id(di.epochs[0][0].sat, id), "J01");
    EXPECT_STREQ(sat_to_id(di.epochs[0][1].sat, id), "R01");
    EXPECT_NEAR(di.epochs[0][1].L[0], P / (CLIGHT / (1602.0e6 + 562.5e3)) + 65.536 + 0.5, 1e-6);
}

TEST(SbfFraming, LyingBlocksAreRejectedAndTheNextGoodBlockDecodes) {
    const ClockAt clock(2021, 3, 14);
    const gnsstime_t t = gnsstime_from_gpsweek(2149, 30000.0);
    Type1 gps;
    const std::string good = measepoch(t, {gps});

    // Only the eight header bytes are kept. The CRC is not renewed, as the expected trace shows
    // that the length is judged before it.
    std::string length4 = good.substr(0, 8);
    length4[6] = 4;
    length4[7] = 0;
    // A MeasEpoch claiming 255 type-1 sub-blocks in a block with room for one.
    std::string many = good;
    // Byte 14 is the count of type-1 sub-blocks. At 20 bytes each, 255 of them would need 5,120
    // bytes with the first 20, while the block has 40.
    many[14] = static_cast<char>(255);
    {
        // The CRC is renewed after the change; otherwise the block would fail there and the check
        // of the count would not be reached.
        const uint16_t crc = ccitt_crc16(many, 4, many.size());
        many[2] = static_cast<char>(crc & 0xFF);
        many[3] = static_cast<char>(crc >> 8);
    }
    // A type-2 count reaching past the block.
    std::string past = good;
    // The last byte of the first type-1 sub-block is its type-2 count. Seven sub-blocks of 12
    // bytes would need 84 bytes beyond the end of the block.
    past[20 + 19] = 7;
    {
        const uint16_t crc = ccitt_crc16(past, 4, past.size());
        past[2] = static_cast<char>(crc & 0xFF);
        past[3] = static_cast<char>(crc >> 8);
    }
    // Header, time, satellite and 105 zeros make 120 bytes, while the complete GPSNav block built
    // in the RINEX test has 140.
    const std::string gpsnav120 = sbf_block(5891, block_head(t).u1(5).zeros(105).bytes);
    // GPSRawCA of 58 bytes: its last word would end at byte 60.
    const std::string rawca58 = sbf_block(4017, block_head(t).u1(5).u1(1).zeros(42).bytes, 0, false);
    struct Case {
        const char* name;
        std::string bad;
        const char* trace;
    } cases[] = {
        {"length 4", length4, "sbf length error: len=4"},
        {"255 sub-blocks", many, "sbf measepoch length error"},
        {"type-2 past the block", past, "sbf measepoch length error"},
        {"GPSNav of 120 bytes", gpsnav120, "SBF decode_gpsnav frame length error: len=120"},
        {"GPSRawCA of 58 bytes", rawca58, "SBF decode_gpsrawcanav block length error: len=58"},
    };
    for (const Case& c : cases) {
        for (Entry entry : {Entry::bytes, Entry::file}) {
            SCOPED_TRACE(std::string(c.name) + (entry == Entry::bytes ? " bytes" : " file"));
            Raw raw(RAWFMT_SEPT);
            TraceCapture trace(2);
            const Decoded d = decode_with(raw.get(), RAWFMT_SEPT, c.bad + good, entry);
            // Each bad block must give exactly one error, and the good block straight after it
            // must still decode, both from bytes and from a file. The trace text shows that the
            // intended check rejected it and not another.
            EXPECT_EQ(d.results, (std::vector<int>{RAW_ERROR, RAW_OBS}));
            EXPECT_EQ(trace.count(c.trace), 1) << trace.text();
        }
    }
}
