// Trimble RT17/GSOF and CMR/CMR+ decoders: RINEX epochs written as RAWDATA
// observation records (concise and expanded) and as CMR observables with
// the rover's observations given to the decoder, a RINEX ephemeris as a
// RETSVDATA packet, GSOF and reference-station records, the week and page
// bookkeeping, and packets that lie about their contents.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "rcv/rcv.h"
#include "rcv_test_support.h"
#include "rcv_writers.h"
#include "rinex/rinex.h"
#include "trace_capture.h"

using namespace rcvtest;

namespace {

// The truncated pi of the GPS interface specification, converting semicircles to radians. The
// ephemeris writer divides by it, so the 1e-15 comparisons hold only when the decoder multiplies
// by the same digits.
constexpr double SC2RAD = 3.1415926535898;
constexpr double LAMBDA_L1 = 0.19029367279836487;  // the CMR definition's L1 and L2 wavelengths
constexpr double LAMBDA_L2 = 0.24421021342456825;

std::string uofc(const std::string& name) { return "relative/uofc_2007-324_nw1-nw2_1Hz/" + name; }

// Seconds into the GPS week. The week number is discarded, which is why the decoders must get it
// from elsewhere.
double tow_of(gnsstime_t t) { return gnsstime_to_gpsweek(t, nullptr); }

// ---- RT17 writers ----

// A RAWDATA type-0 record of a GPS L1/L2 epoch: concise (interpretation bit
// 0) or expanded, with the L2 Doppler tail of the expanded form.
std::string rt17_record(const Epoch& e, bool concise) {
    // The record head is 17 bytes: time of week in milliseconds (8), a zero double (8) and the
    // entry count at offset 16. Tests patch the record by these offsets, so a change of layout
    // here must be followed there.
    Be r;
    r.r8(tow_of(e.time) * 1000.0).r8(0.0).u1(static_cast<unsigned>(e.obs.size()));
    for (const satobs_t& o : e.obs) {
        // A zero P[1] stands for no L2 observation.
        const bool l2 = o.P[1] != 0.0;
        // The flag byte tells the decoder whether an L2 block follows: 0x50 for L1 alone, 0x71
        // with L2.
        const unsigned f1 = 0x40 | 0x10 | (l2 ? 0x21 : 0);
        if (concise) {
            // A concise entry is a 6-byte head, 21 bytes of L1 and, with L2, 13 more: 27 or 40
            // bytes.
            r.u1(prn_of(o.sat)).u1(f1).u1(0x02).u1(0).u1(0).u1(0);
            // The carrier is stored with its sign flipped, and the tests expect the decoder to
            // flip it back. C/N0 goes out as the raw snr value, in quarters of a dB-Hz.
            r.u1(o.snr[0]).r8(o.P[0]).r8(-o.L[0]).r4(o.D[0]);
            // The L2 pseudorange travels as its difference from L1 in a 4-byte float. That loses a
            // fraction of a micrometre, so the test compares P[1] with a tolerance and P[0]
            // exactly.
            if (l2) r.u1(o.snr[1]).r8(-o.L[1]).r4(static_cast<float>(o.P[1] - o.P[0]));
        } else {
            // An expanded entry is 8 bytes of head, 40 of L1, 24 of L2 if present and a 12-byte
            // tail: 84 bytes with L2, 60 without.
            r.u1(prn_of(o.sat)).u1(f1).u1(0x02).u1(0x01).zeros(4);
            // Here C/N0 is a double in dB-Hz, so a stored snr of 180 is written as 45.0.
            r.r8(o.snr[0] / 4.0).r8(o.P[0]).r8(-o.L[0]).r8(o.D[0]).zeros(8);
            if (l2) r.r8(o.snr[1] / 4.0).r8(-o.L[1]).r8(o.P[1] - o.P[0]);
            // The tail with the L2 Doppler is written even when the L2 block is absent.
            r.zeros(4).r8(o.D[1]);
        }
    }
    return r.bytes;
}

// The record split into RAWDATA packets (pages of at most `page_bytes`).
std::vector<std::string> rawdata_packets(int type, const std::string& record, int interp, int reply,
                                         size_t page_bytes = 251) {
    std::vector<std::string> out;
    // Division rounding up: 500 bytes give (500 + 250) / 251 = 2 pages, 251 bytes give one, and an
    // empty record gives no packets at all. The default of 251 plus the 4 leading bytes makes 255,
    // the most a one-byte length can count.
    const size_t pages = (record.size() + page_bytes - 1) / page_bytes;
    for (size_t i = 0; i < pages; i++) {
        std::string data;
        data += static_cast<char>(type);
        // Page number in the high four bits and page total in the low four, so page 1 of 3 is
        // 0x13. Records of more than 15 pages do not fit this byte.
        data += static_cast<char>(((i + 1) << 4) | pages);
        // Pages of one record share the reply number. Tests give successive records different
        // numbers so that pages of one are not taken for pages of another.
        data += static_cast<char>(reply);
        data += static_cast<char>(interp);
        // substr stops at the end of the record, so the last page may be shorter.
        data += record.substr(i * page_bytes, page_bytes);
        out.push_back(trimble_packet(0x57, data));
    }
    return out;
}

std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& p : v) s += p;
    return s;
}

// Wraps GSOF records in a GENOUT packet. The two zero bytes are the page index and the last page
// index, which makes it a complete one-page message.
std::string genout(const std::string& gsof, int transmission = 1) {
    std::string data;
    data += static_cast<char>(transmission);
    data += '\0';
    data += '\0';
    return trimble_packet(0x40, data + gsof);
}

// Writes 176 bytes of data: 20 of integers, 19 doubles and the 4-byte flags. The leading 1 selects
// the GPS ephemeris; other tests use 3 for ion/UTC and 9 for GLONASS in the same packet type.
std::string gps_ephemeris_packet(const kepleph_t& e, uint32_t flags) {
    Be b;
    b.u1(1).u1(prn_of(e.sat)).u2(e.week).u2(e.iodc).u1(0).u1(e.iode);
    b.i4(static_cast<int32_t>(tow_of(e.ttr))).i4(static_cast<int32_t>(tow_of(e.toc)));
    b.u4(static_cast<uint32_t>(e.toe_sow)).r8(e.tgd[0]).r8(e.af2).r8(e.af1).r8(e.af0).r8(e.crs);
    // Angles, angular rates and the cuc, cus, cic and cis corrections are all divided into
    // semicircles. Dividing and multiplying back can change the last bit, so these fields are
    // compared with a tolerance.
    b.r8(e.delta_n / SC2RAD).r8(e.m0 / SC2RAD).r8(e.cuc / SC2RAD).r8(e.ecc).r8(e.cus / SC2RAD);
    // The axis is sent as its square root. RINEX also stores the root, and in IEEE doubles the
    // root of a square gives back the same number, so the test can compare a exactly.
    b.r8(std::sqrt(e.a)).r8(e.cic / SC2RAD).r8(e.omega0 / SC2RAD).r8(e.cis / SC2RAD);
    b.r8(e.i0 / SC2RAD).r8(e.crc).r8(e.omega / SC2RAD).r8(e.omega_dot / SC2RAD).r8(e.idot / SC2RAD);
    b.u4(flags);
    return trimble_packet(0x55, b.bytes);
}

// ---- CMR writers ----

// Bits written most significant first.
struct Bits {
    std::string bytes;
    int bit = 0;
    // Takes the low n bits of v and drops the higher ones. A negative number cast to uint64_t
    // therefore comes out as n-bit two's complement.
    Bits& put(uint64_t v, int n) {
        for (int i = n - 1; i >= 0; i--) {
            // A new zero byte is started just before its first bit is needed, so a string that
            // ends on a byte boundary has no spare byte.
            if (bit % 8 == 0) bytes += '\0';
            if ((v >> i) & 1) bytes.back() = static_cast<char>(bytes.back() | (0x80 >> (bit % 8)));
            bit++;
        }
        return *this;
    }
};

// The header is 6 bytes: version and station share the first, type and count the second, and the
// epoch takes 18 of the remaining 32 bits. Station and count therefore cannot exceed 31.
std::string cmr_header(int version, int station, int type, int count, double epoch_s) {
    Bits h;
    h.put(version, 3).put(station, 5).put(type, 3).put(count, 5);
    // Eighteen bits of milliseconds wrap at 262.144 s. Callers pass the time modulo 240 s, at most
    // 239,999 ms, which fits.
    h.put(static_cast<uint64_t>(std::llround(epoch_s * 1000.0)) & 0x3FFFF, 18).put(0, 14);
    return h.bytes;
}

// CMR type 0 of a GPS epoch. Carriers are carried as carrier minus code
// (20 bits of 1/256 cycle), so their whole cycles are moved next to the
// code (the format's ambiguity). `slip` sets the slip counters.
std::string cmr_gps_packet(const Epoch& e, int station = 5, int slip = 0) {
    const double tow = tow_of(e.time);
    Bits d;
    for (const satobs_t& o : e.obs) {
        const bool l2 = o.P[1] != 0.0;
        // The code is sent modulo one light-millisecond, so 21,000,123.4 m becomes 14,651.34 m
        // after 70 whole ones are removed. The decoder needs rover data to put them back.
        const double p1 = std::fmod(o.P[0], 299792.458);
        // Steps of an eighth of the L1 wavelength, about 0.0238 m. A full light-millisecond is
        // 12,603,360 steps, which fits the 24-bit field.
        const uint64_t code = static_cast<uint64_t>(std::llround(p1 / (0.125 * LAMBDA_L1)));
        const double c1 = o.L[0] - o.P[0] / LAMBDA_L1;
        // Removing the nearest whole number of cycles leaves at most half a cycle either way, or
        // 128 steps of 1/256, far inside the signed 20-bit field.
        const double carrier1 = c1 - std::round(c1);
        // PRN 32 does not fit in five bits and is sent as 0. The lowest of the three flag bits
        // announces the L2 block; the entry is 8 bytes long, or 15 with that block.
        d.put(prn_of(o.sat) % 32, 5).put(2 | (l2 ? 1 : 0), 3).put(code, 24);
        d.put(static_cast<uint64_t>(std::llround(carrier1 * 256.0)) & 0xFFFFF, 20);
        // Four bits in steps of 2 dB-Hz above 28: an snr of 180 is 45 dB-Hz, (45 - 28) / 2 = 8.5,
        // rounded to 9.
        d.put(static_cast<uint64_t>(std::lround((o.snr[0] / 4.0 - 28.0) / 2.0)) & 0xF, 4).put(slip, 8);
        if (l2) {
            // The L2 carrier is also taken relative to the L1 code, not to P[1], because the
            // decoder has to rebuild it from the same reference.
            const double c2 = o.L[1] - o.P[0] / LAMBDA_L2;
            const double carrier2 = c2 - std::round(c2);
            d.put(0x17, 5).put(0, 3);  // code and carrier valid, P code
            // The L2 minus L1 code difference in signed centimetres, good for about 327 m either
            // way. Rounding costs up to 0.005 m, which the test allows for.
            d.put(static_cast<uint64_t>(std::lround((o.P[1] - o.P[0]) * 100.0)) & 0xFFFF, 16);
            d.put(static_cast<uint64_t>(std::llround(carrier2 * 256.0)) & 0xFFFFF, 20);
            // Weak L2 signals fall below the field's 28 dB-Hz floor and are held at 0. Without
            // that, 20 dB-Hz would give -4 and be masked to 12, a strong signal.
            long v2 = std::lround((o.snr[1] / 4.0 - 28.0) / 2.0);
            d.put(static_cast<uint64_t>(v2 < 0 ? 0 : v2) & 0xF, 4).put(slip, 8);
        }
    }
    return trimble_packet(0x93, cmr_header(0, station, 0, static_cast<int>(e.obs.size()), std::fmod(tow, 240.0)) +
                                    d.bytes);
}

// A CMR+ packet of one page.
std::string cmr_plus_packet(int station, int page, int last, const std::string& records) {
    std::string data;
    data += static_cast<char>(station);
    data += static_cast<char>(page);
    data += static_cast<char>(last);
    return trimble_packet(0x94, data + records);
}

// The 18-byte coordinate block of a position (m), antenna height, east
// and north offsets (m).
std::string coordinate_block(const double* xyz, double height, double east, double north) {
    const double extra[3] = {height, east, north};
    Bits b;
    for (int k = 0; k < 3; k++) {
        const int64_t mm = std::llround(xyz[k] * 1000.0);
        // The position is 34 bits: 32 in units of 4 mm and 2 for the remaining millimetres. The
        // shift rounds down and the mask gives 0 to 3, so negatives work too: -1,641,900,653 mm
        // splits into -410,475,164 and 3.
        b.put(static_cast<uint64_t>(mm >> 2) & 0xFFFFFFFF, 32).put(static_cast<uint64_t>(mm & 3), 2);
        // The offset is signed millimetres in 14 bits, up to 8.191 m. Each axis thus takes 48
        // bits, which gives the 18 bytes.
        b.put(static_cast<uint64_t>(std::llround(extra[k] * 1000.0)) & 0x3FFF, 14);
    }
    return b.bytes;
}

// The first `count` epochs of nw1 and the nw2 epochs at the same times.
struct Pair {
    Epoch base, rover;
};
// The rover file is read further, 120 epochs, to reach the base times. Base epochs without a
// partner are dropped, so the result can be shorter than `count` and the caller checks its size.
std::vector<Pair> nw_pairs(int count) {
    const std::vector<Epoch> base = rinex_epochs(vexal::testing::data_path(uofc("nw1_3240.07o")), count);
    const std::vector<Epoch> rover = rinex_epochs(vexal::testing::data_path(uofc("nw2_3240.07o")), 120);
    std::vector<Pair> out;
    for (const Epoch& b : base) {
        for (const Epoch& r : rover) {
            // Times are matched to a millisecond instead of by equality, far less than the
            // one-second spacing of the data.
            if (std::fabs(gnsstime_diff(b.time, r.time)) < 1e-3) out.push_back({b, r});
        }
    }
    return out;
}

// The set borrows the vector's storage. The vector must outlive the set and must not be resized
// while it is used, and the set must not be freed.
obsset_t as_set(std::vector<satobs_t>& obs) {
    obsset_t set{};
    set.n = set.nmax = static_cast<int>(obs.size());
    set.data = obs.data();
    return set;
}

}  // namespace

TEST(Rt17, RinexEpochsAsRawdataRecordsDecodeToTheirValues) {
    VEXAL_DATA_FILE(path, uofc("nw2_3240.07o"));
    const std::vector<Epoch> epochs = rinex_epochs(path, 5);
    ASSERT_EQ(epochs.size(), 5u);
    struct Case {
        const char* name;
        bool concise;
        const char* opt;
        bool clock;  // the engine clock on the data's day, else the week from the option
    } cases[] = {{"concise, week of the clock", true, "", true},
                 {"expanded, week from -WEEK", false, "-WEEK=1454", false}};
    for (const Case& c : cases) {
        std::string stream = "\x02\x00\x57";  // the start of a packet that never comes
        for (size_t k = 0; k < epochs.size(); k++) {
            // Interpretation 1 has bit 0 set for concise and 2 has it clear for expanded, which
            // must agree with the form the record was written in.
            stream += joined(rawdata_packets(0, rt17_record(epochs[k], c.concise), c.concise ? 1 : 2,
                                             static_cast<int>(k)));
        }
        for (Entry entry : {Entry::bytes, Entry::file}) {
            SCOPED_TRACE(std::string(c.name) + (entry == Entry::bytes ? " bytes" : " file"));
            std::unique_ptr<ClockAt> clock;
            // Held by pointer so that the clock is set just in the case that relies on it.
            // November 20, 2007 lies in GPS week 1454, the same week the other case gets from its
            // option.
            if (c.clock) clock = std::make_unique<ClockAt>(2007, 11, 20);
            Raw raw(RAWFMT_RT17, c.opt);
            const Decoded d = decode_with(raw.get(), RAWFMT_RT17, stream, entry);
            ASSERT_EQ(d.results, std::vector<int>(epochs.size(), RAW_OBS));
            for (size_t k = 0; k < epochs.size(); k++) {
                EXPECT_EQ(gnsstime_diff(d.epoch_times[k], epochs[k].time), 0.0);
                ASSERT_EQ(d.epochs[k].size(), epochs[k].obs.size());
                for (size_t i = 0; i < epochs[k].obs.size(); i++) {
                    const satobs_t& got = d.epochs[k][i];
                    const satobs_t& want = epochs[k].obs[i];
                    EXPECT_EQ(got.sat, want.sat);
                    // Exact equality is right here: these values travel as 8-byte doubles, and the
                    // carrier's two sign changes cancel.
                    EXPECT_EQ(got.P[0], want.P[0]);
                    EXPECT_EQ(got.L[0], want.L[0]);
                    EXPECT_EQ(got.L[1], want.L[1]);
                    EXPECT_NEAR(got.P[1], want.P[1], 1e-6);  // concise: difference in single precision
                    EXPECT_EQ(got.snr[0], want.snr[0]);
                    EXPECT_EQ(got.snr[1], want.snr[1]);
                    EXPECT_EQ(got.code[0], CODE_L1C);
                    EXPECT_EQ(got.code[1], CODE_L2P);
                }
            }
        }
    }
}

TEST(Rt17, WeekFromTheOptionRollsOverWithTheReceiveTimeAndNothingElseChangesIt) {
    Epoch e;
    satobs_t o{};
    o.sat = static_cast<uint8_t>(sat_from_system(SYS_GPS, 9));
    o.P[0] = 2.1e7;
    o.L[0] = 1.1e8;
    e.obs.push_back(o);
    auto at = [&e](double tow) {
        Epoch x = e;
        // The week 1453 given here does not reach the stream, since the record holds the time of
        // week alone. The weeks expected below come from the option.
        x.time = gnsstime_from_gpsweek(1453, tow);
        return joined(rawdata_packets(0, rt17_record(x, true), 1, 0));
    };
    // A GSOF position-time record of another week.
    const std::string gsof = genout(Be().u1(1).u1(6).i4(100000).u2(1500).bytes);
    Raw raw(RAWFMT_RT17, "-WEEK=2100");
    TraceCapture trace(3);
    // The step from 604,799 s back to 5 s is what marks the new week, as a week has 604,800 s. The
    // GSOF record sits between epochs of the same week, so a week taken from it would show in the
    // second epoch.
    const Decoded d = decode_with(raw.get(), RAWFMT_RT17, at(604000.0) + gsof + at(604799.0) + at(5.0), Entry::bytes);
    ASSERT_EQ(d.epoch_times.size(), 3u);
    int week = 0;
    EXPECT_EQ(gnsstime_to_gpsweek(d.epoch_times[0], &week), 604000.0);
    EXPECT_EQ(week, 2100);
    gnsstime_to_gpsweek(d.epoch_times[1], &week);
    EXPECT_EQ(week, 2100);
    EXPECT_EQ(gnsstime_to_gpsweek(d.epoch_times[2], &week), 5.0);
    EXPECT_EQ(week, 2101);
    EXPECT_EQ(trace.count("RT17: GPS WEEK rolled over from 2100 to 2101."), 1);
    // The refused week 1500 is reported once in the trace.
    EXPECT_EQ(trace.count("explicitly set to 2100"), 1);
}

TEST(Rt17, GpsEphemerisPacketOfARinexRecordAndTheAssumedWeek) {
    VEXAL_DATA_FILE(nav_path, uofc("nw1_3240.07n"));
    VEXAL_DATA_FILE(obs_path, uofc("nw2_3240.07o"));
    const NavFile nav(nav_path);
    ASSERT_GT(nav.nav->n, 0);
    const kepleph_t e = nav.nav->eph[0];
    const std::vector<Epoch> epochs = rinex_epochs(obs_path, 1);

    struct Case {
        uint32_t flags;
        int iodc;
        double fit;
    } cases[] = {{0, e.iodc, 4.0}, {1u << 10, 240, 8.0}, {1u << 10, 300, 6.0}, {1u << 10, 757, 98.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.iodc);
        kepleph_t x = e;
        x.iodc = c.iodc;
        Raw raw(RAWFMT_RT17);
        // Packs the flag word: L2 P data flag in bit 0, code from bit 1, health from bit 4, and
        // URA from bit 11 just above the fit bit.
        const uint32_t flags = c.flags | (static_cast<uint32_t>(x.health) << 4) | (x.code << 1) |
                               static_cast<uint32_t>(x.flag) | (static_cast<uint32_t>(x.ura) << 11);
        const std::string packet = gps_ephemeris_packet(x, flags);
        // The packet is sent twice but one result is expected: a repeat of an ephemeris already
        // held is not reported again.
        EXPECT_EQ(decode_with(raw.get(), RAWFMT_RT17, packet + packet, Entry::bytes).results,
                  std::vector<int>{RAW_EPH});
        const kepleph_t& got = raw->nav_data.eph[x.sat - 1];
        EXPECT_EQ(got.fit, c.fit);
        EXPECT_EQ(got.iode, x.iode);
        EXPECT_EQ(got.health, x.health);
        EXPECT_EQ(got.ura, x.ura);
        // These fields are sent without a unit conversion, apart from the square root of a, so
        // they must come back bit for bit.
        for (double kepleph_t::*f : {&kepleph_t::a, &kepleph_t::ecc, &kepleph_t::crs, &kepleph_t::crc,
                                     &kepleph_t::af0, &kepleph_t::af1, &kepleph_t::af2}) {
            EXPECT_EQ(got.*f, x.*f);
        }
        for (double kepleph_t::*f : {&kepleph_t::m0, &kepleph_t::i0, &kepleph_t::omega0, &kepleph_t::omega,
                                     &kepleph_t::delta_n, &kepleph_t::omega_dot, &kepleph_t::idot,
                                     &kepleph_t::cuc, &kepleph_t::cus, &kepleph_t::cic, &kepleph_t::cis}) {
            EXPECT_NEAR(got.*f, x.*f, 1e-15 * (1 + std::fabs(x.*f)));
        }
        EXPECT_EQ(gnsstime_diff(got.toe, x.toe), 0.0);
        EXPECT_EQ(gnsstime_diff(got.toc, x.toc), 0.0);
    }

    // Without the option the first observation record assumes the clock's
    // week; the first ephemeris replaces it.
    const ClockAt clock(2021, 3, 14);
    Raw raw(RAWFMT_RT17);
    TraceCapture trace(2);
    // The order matters: the first epoch is dated before a real week is known, the ephemeris then
    // corrects it, and the same epoch sent again must get its true time.
    const Decoded d = decode_with(
        raw.get(), RAWFMT_RT17,
        joined(rawdata_packets(0, rt17_record(epochs[0], true), 1, 0)) + gps_ephemeris_packet(e, 0) +
            joined(rawdata_packets(0, rt17_record(epochs[0], true), 1, 1)),
        Entry::bytes);
    ASSERT_EQ(d.epoch_times.size(), 2u);
    int week = 0;
    gnsstime_to_gpsweek(d.epoch_times[0], &week);
    EXPECT_EQ(week, 2149);
    EXPECT_EQ(gnsstime_diff(d.epoch_times[1], epochs[0].time), 0.0);
    EXPECT_EQ(trace.count("RT17: Changing assumed week number from 2149 to 1454."), 1);
}

TEST(Rt17, GsofIonUtcAndPlaceholderPackets) {
    const ClockAt clock(2021, 3, 14);
    const double xyz[3] = {-1641900.6531, -3664874.2919, 4939969.4718};
    Be ecef;
    ecef.u1(3).u1(24).r8(xyz[0]).r8(xyz[1]).r8(xyz[2]);
    // The length of 20 matches the bytes that follow, so the record is well formed but lacks part
    // of its third coordinate.
    Be short_ecef;
    short_ecef.u1(3).u1(20).r8(1.0).r8(2.0).zeros(4);
    Be serial;
    // The constant exceeds 32 bits; the remainder, 356,159,222, is what the 4-byte field holds and
    // what the expected serial text is made from.
    serial.u1(15).u1(15).u4(4651126518u % 4294967296u).zeros(11);
    Be ion;
    ion.u1(3);
    ion.u1(0);  // byte 5: not read
    for (int i = 0; i < 8; i++) ion.r8((i + 1) * 1e-8);
    ion.r8(-9.3e-10).r8(-2.6e-15).r8(405504.0).r8(14.0).zeros(27);
    struct Case {
        const char* name;
        std::string packets;
        std::vector<int> results;
    } cases[] = {
        {"ECEF position", genout(ecef.bytes), {RAW_STATION}},
        {"ECEF position of 20 bytes", genout(short_ecef.bytes), {}},
        {"serial number, then position", genout(serial.bytes + ecef.bytes), {RAW_STATION}},
        {"ion/utc", trimble_packet(0x55, ion.bytes), {RAW_IONUTC}},
        {"GLONASS ephemeris", trimble_packet(0x55, Be().u1(9).zeros(60).bytes), {}},
        {"short GPS ephemeris", trimble_packet(0x55, Be().u1(1).u1(5).zeros(100).bytes), {RAW_ERROR}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Raw raw(RAWFMT_RT17);
        TraceCapture trace(3);
        EXPECT_EQ(decode_with(raw.get(), RAWFMT_RT17, c.packets, Entry::bytes).results, c.results);
        if (c.results == std::vector<int>{RAW_STATION}) {
            for (int i = 0; i < 3; i++) EXPECT_EQ(raw->station.approx_position[i], xyz[i]);
        } else {
            // Packets that yield no station result must also leave the position untouched.
            EXPECT_EQ(raw->station.approx_position[0], 0.0);
        }
        if (std::string(c.name).rfind("serial", 0) == 0) {
            EXPECT_STREQ(raw->station.receiver_serial, std::to_string(4651126518u % 4294967296u).c_str());
        }
        if (c.results == std::vector<int>{RAW_IONUTC}) {
            EXPECT_EQ(raw->nav_data.ion_gps[7], 8e-8);
            EXPECT_EQ(raw->nav_data.utc_gps[2], 405504.0);
            // The packet is not given the number 2149; it is the week of the clock set above.
            EXPECT_EQ(raw->nav_data.utc_gps[3], 2149.0);
            EXPECT_EQ(raw->nav_data.leaps, 14);
        }
        if (std::string(c.name) == "GLONASS ephemeris") {
            EXPECT_EQ(trace.count("DecodeGLONASSEphemeris(); not yet implemented."), 1);
        }
    }
}

TEST(Rt17, NumbersNoFieldCanHoldBecomeNeutralValues) {
    const ClockAt clock(2007, 11, 20);
    VEXAL_DATA_FILE(path, uofc("nw2_3240.07o"));
    Epoch e = rinex_epochs(path, 1).at(0);
    e.obs.resize(1);
    // The tail sits at offset 93 only when the L2 block is there. Without it the record ends at
    // byte 77 and the replace below would throw.
    ASSERT_NE(e.obs[0].P[1], 0.0);
    // Expanded entry after the 17-byte head: 8 bytes of flags, C/N0 at 25,
    // L1 Doppler at 49, the L2 Doppler of the tail at 93.
    std::string rec = rt17_record(e, false);
    rec.replace(25, 8, Be().r8(NAN).bytes);
    // 1e300 is finite but beyond the range of a float, and converting such a double is undefined
    // in C++. The decoder has to check the range first, and zero is the expected substitute.
    rec.replace(49, 8, Be().r8(1e300).bytes);
    rec.replace(93, 8, Be().r8(-1e300).bytes);
    Raw raw(RAWFMT_RT17);
    Decoded d = decode_with(raw.get(), RAWFMT_RT17, joined(rawdata_packets(0, rec, 2, 1)), Entry::bytes);
    ASSERT_EQ(d.results, std::vector<int>{RAW_OBS});
    EXPECT_EQ(d.epochs[0][0].snr[0], 0);
    EXPECT_EQ(d.epochs[0][0].D[0], 0.0f);
    EXPECT_EQ(d.epochs[0][0].D[1], 0.0f);
    // A bad neighbour must not cost the good values of the same satellite.
    EXPECT_EQ(d.epochs[0][0].P[0], e.obs[0].P[0]);

    Be ion;
    // The 64 zero bytes stand for the eight ionosphere doubles. The 1e300 lands in the leap second
    // field, which is an integer in the result.
    ion.u1(3).u1(0).zeros(64).r8(0.0).r8(0.0).r8(405504.0).r8(1e300).zeros(27);
    d = decode_with(raw.get(), RAWFMT_RT17, trimble_packet(0x55, ion.bytes), Entry::bytes);
    EXPECT_EQ(d.results, std::vector<int>{RAW_IONUTC});
    EXPECT_EQ(raw->nav_data.leaps, 0);
}

TEST(Rt17, PagesOutOfOrderOverflowsAndLyingRecordsLoseOnlyTheirMessage) {
    const ClockAt clock(2007, 11, 20);
    VEXAL_DATA_FILE(path, uofc("nw2_3240.07o"));
    const std::vector<Epoch> epochs = rinex_epochs(path, 2);
    // With L2 on all satellites the record is 17 + 84n bytes, so 6 to 8 satellites give three
    // pages of up to 251 bytes.
    const std::string record = rt17_record(epochs[0], false);  // three pages
    const std::vector<std::string> pages = rawdata_packets(0, record, 2, 7);
    ASSERT_EQ(pages.size(), 3u);
    const std::string good = joined(rawdata_packets(0, rt17_record(epochs[1], true), 1, 8));
    // GENOUT pages of 261 bytes: the 32nd would overflow the 8192-byte message.
    std::string big;
    for (int i = 0; i < 40; i++) {
        // Page i of a message whose last index is 39, so it never completes. Each packet is 4 +
        // 255 + 2 = 261 bytes: 31 of them take 8,091 bytes and the 32nd would need 8,352.
        std::string data = {'\x01', static_cast<char>(i), '\x27'};
        big += trimble_packet(0x40, data + std::string(252, '\0'));
    }
    // A record claiming more entries than it holds.
    std::string lying = rt17_record(epochs[0], true);
    // Offset 16 is the entry count, after the two doubles of the record head.
    lying[16] = 40;
    // An enhanced position record of 3 bytes.
    const std::string enhanced = joined(rawdata_packets(7, std::string("\x07\x05\xAD", 3), 1, 10));
    std::string bad_etx = good;
    // The last byte of a packet is ETX, 0x03. Changing it leaves the length and checksum as they
    // were, so the framing check alone is exercised.
    bad_etx.back() = 0x04;
    struct Case {
        const char* name;
        std::string bad;
        const char* trace;
        int error;  // results of the bad part: -1 or none
    } cases[] = {
        {"second page lost", pages[0] + pages[2], "sequence number mismatch or page out of order. 3 RAWDATA", 0},
        {"first page missing", pages[1], "First RAWDATA packet is not page #1", 0},
        {"overflow", big, "Buffer would overflow. 31 GENOUT", 0},
        {"zero length byte", std::string("\x02\x00\x57\x00", 4), "", 0},
        {"no ETX", bad_etx, "did not end with an ETX", 0},
        {"entries past the record", joined(rawdata_packets(0, lying, 1, 11)), "beyond the record", 1},
        {"short enhanced position", enhanced, "Enhanced Position record block #1 length 3 < 7", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Raw raw(RAWFMT_RT17);
        TraceCapture trace(3);
        const Decoded d = decode_with(raw.get(), RAWFMT_RT17, c.bad + good, Entry::bytes);
        // Trouble in assembling pages is logged and gives no result. Of these cases, only the
        // complete record that fails while its entries are read returns an error, and the good
        // epoch must follow either way.
        std::vector<int> want;
        if (c.error) want.push_back(RAW_ERROR);
        want.push_back(RAW_OBS);
        EXPECT_EQ(d.results, want);
        ASSERT_FALSE(d.epochs.empty());
        EXPECT_EQ(gnsstime_diff(d.epoch_times.back(), epochs[1].time), 0.0);
        if (*c.trace) {
            EXPECT_EQ(trace.count(c.trace), 1) << trace.text();
        }
    }
}

TEST(Cmr, BaseEpochsRebuiltFromRoverObservationsGiveTheBasePseudoranges) {
    VEXAL_DATA_FILE(base, uofc("nw1_3240.07o"));
    VEXAL_DATA_FILE(rover, uofc("nw2_3240.07o"));
    const ClockAt clock(2007, 11, 20);
    const std::vector<Pair> pairs = nw_pairs(4);
    ASSERT_EQ(pairs.size(), 4u);
    Raw raw(RAWFMT_CMR);
    for (const Pair& p : pairs) {
        std::vector<satobs_t> rover_obs = p.rover.obs;
        const obsset_t set = as_set(rover_obs);
        // The rover epoch must be given before the packet is decoded. It supplies the whole
        // light-milliseconds of the code and the full time, since the packet holds the time modulo
        // 240 s. The vector behind the set stays alive until decoding is done.
        EXPECT_EQ(update_cmrrover(raw.get(), &raw->nav_data, &set), 0);
        const Decoded d = decode_with(raw.get(), RAWFMT_CMR, cmr_gps_packet(p.base), Entry::bytes);
        ASSERT_EQ(d.results, std::vector<int>{RAW_OBS});
        EXPECT_EQ(gnsstime_diff(d.epoch_times[0], p.base.time), 0.0);
        // Satellites the rover also sees.
        size_t matched = 0;
        for (const satobs_t& want : p.base.obs) {
            for (const satobs_t& got : d.epochs[0]) {
                if (got.sat != want.sat) continue;
                matched++;
                EXPECT_EQ(got.rcv, OBS_RCV_BASE);
                // Half a code step, about 0.0119 m, is the largest rounding error of the writer.
                EXPECT_NEAR(got.P[0], want.P[0], 0.125 * LAMBDA_L1 / 2 + 1e-6);
                EXPECT_EQ(got.code[0], CODE_L1C);
                if (want.P[1] == 0.0) continue;
                EXPECT_NEAR(got.P[1], want.P[1], 0.125 * LAMBDA_L1 / 2 + 0.005 + 1e-6);
                EXPECT_EQ(got.code[1], CODE_L2P);
                // Carriers: 1/256 cycle plus the code's rounding, whole cycles free.
                for (int s = 0; s < 2; s++) {
                    // The writer discards whole cycles, so only the fractional part of the
                    // difference can be compared.
                    const double dl = got.L[s] - want.L[s];
                    // The carrier is rebuilt on the rounded code, so its error of 0.0119 m carries
                    // over: about 0.063 cycles on L1 and 0.049 on L2, plus half of a 1/256 step.
                    EXPECT_NEAR(dl - std::round(dl), 0.0, 1.0 / 512 + 0.0119 / (s ? LAMBDA_L2 : LAMBDA_L1));
                }
            }
        }
        // Satellites missing from the rover are skipped above. This bound keeps the test from
        // passing with nothing compared.
        EXPECT_GE(matched, 6u);
    }
}

TEST(Cmr, ObservablesEdgeCases) {
    const ClockAt clock(2007, 11, 20);
    Epoch e;
    // 240,000 s is exactly 1,000 periods of 240 s, so the header carries 150.25 s.
    e.time = gnsstime_from_gpsweek(1453, 240000.0 + 150.25);
    satobs_t o{};
    o.sat = static_cast<uint8_t>(sat_from_system(SYS_GPS, 12));
    o.P[0] = 150000.0;
    // The carrier equals the code in cycles, so the carrier minus code field is zero.
    o.L[0] = 150000.0 / LAMBDA_L1;
    o.snr[0] = 180;
    e.obs.push_back(o);

    {  // Without rover data: the reduced code and a time within 262 s.
        Raw raw(RAWFMT_CMR);
        const Decoded d = decode_with(raw.get(), RAWFMT_CMR, cmr_gps_packet(e), Entry::bytes);
        ASSERT_EQ(d.epochs.size(), 1u);
        EXPECT_LT(d.epochs[0][0].P[0], 399083.0);
        EXPECT_NEAR(d.epochs[0][0].P[0], 150000.0, 0.012);
        EXPECT_NEAR(gnsstime_diff(d.epoch_times[0], gnsstime_t{}), 150.25, 1e-9);
    }
    {  // Rover 21,000,123.4 m: 21,000,123.4 - 14,651.34 + 150,000.
        Raw raw(RAWFMT_CMR);
        satobs_t r = o;
        r.time = e.time;
        r.rcv = OBS_RCV_ROVER;
        r.P[0] = 21000123.4;
        std::vector<satobs_t> rover{r};
        const obsset_t set = as_set(rover);
        update_cmrrover(raw.get(), &raw->nav_data, &set);
        const Decoded d = decode_with(raw.get(), RAWFMT_CMR, cmr_gps_packet(e), Entry::bytes);
        ASSERT_EQ(d.epochs.size(), 1u);
        // The rover's 70 whole light-milliseconds, 20,985,472.06 m, plus the 150,000 m sent. The
        // tolerance is half a code step plus the rounding of the expected value to centimetres.
        EXPECT_NEAR(d.epochs[0][0].P[0], 21135472.06, 0.012 + 0.005);
        EXPECT_EQ(gnsstime_diff(d.epoch_times[0], e.time), 0.0);
        // A rover record of the base itself is not taken.
        r.rcv = OBS_RCV_BASE;
        // An absurd range with a later time: had it been accepted, it would replace the rover
        // epoch and the result below would lose its 70 light-milliseconds.
        r.P[0] = 1.0;
        r.time = gnsstime_add(e.time, 1.0);
        std::vector<satobs_t> own{r};
        const obsset_t own_set = as_set(own);
        update_cmrrover(raw.get(), &raw->nav_data, &own_set);
        EXPECT_NEAR(decode_with(raw.get(), RAWFMT_CMR, cmr_gps_packet(e), Entry::bytes).epochs[0][0].P[0],
                    21135472.06, 0.017);
    }
    {  // A slip counter that changes flags that epoch only.
        Raw raw(RAWFMT_CMR);
        const Decoded d = decode_with(raw.get(), RAWFMT_CMR,
                                      cmr_gps_packet(e, 5, 1) + cmr_gps_packet(e, 5, 2) + cmr_gps_packet(e, 5, 2),
                                      Entry::bytes);
        ASSERT_EQ(d.epochs.size(), 3u);
        // The first counter has nothing to be compared with, so it raises no flag whatever its
        // value.
        EXPECT_EQ(d.epochs[0][0].lli[0], 0);
        EXPECT_EQ(d.epochs[1][0].lli[0], LLI_SLIP);
        EXPECT_EQ(d.epochs[2][0].lli[0], 0);
    }
    {  // "-STA=5": a message of station 7 gives nothing.
        Raw raw(RAWFMT_CMR, "-STA=5");
        EXPECT_TRUE(decode_with(raw.get(), RAWFMT_CMR, cmr_gps_packet(e, 7), Entry::bytes).results.empty());
        EXPECT_EQ(decode_with(raw.get(), RAWFMT_CMR, cmr_gps_packet(e, 5), Entry::bytes).results,
                  std::vector<int>{RAW_OBS});
    }
    {  // High-speed carrier updates: nothing before an observables message,
       // then the reference's carrier plus the change.
        Bits hs;
        // The change is in 1/256 cycle, so 2560 means 10 cycles.
        hs.put(static_cast<uint64_t>(2560) & 0xFFFFFF, 24).put(0, 16);  // +10 cycles, entry 0
        const std::string high = trimble_packet(
            0x93, cmr_header(4, 5, 4, 1, 0.0) + hs.bytes);
        Raw raw(RAWFMT_CMR);
        EXPECT_TRUE(decode_with(raw.get(), RAWFMT_CMR, high, Entry::bytes).results.empty());
        satobs_t r = o;
        r.time = e.time;
        r.rcv = OBS_RCV_ROVER;
        r.P[0] = 21000123.4;
        std::vector<satobs_t> rover{r};
        const obsset_t set = as_set(rover);
        update_cmrrover(raw.get(), &raw->nav_data, &set);
        const Decoded d = decode_with(raw.get(), RAWFMT_CMR, cmr_gps_packet(e) + high, Entry::bytes);
        ASSERT_EQ(d.epochs.size(), 2u);
        EXPECT_NEAR(d.epochs[1][0].L[0], d.epochs[0][0].L[0] + 10.0, 1e-9);
        // The update moves the carrier alone; the code is repeated from the reference epoch.
        EXPECT_EQ(d.epochs[1][0].P[0], d.epochs[0][0].P[0]);
    }
}

TEST(Cmr, ReferenceStationRecordsOfCmrAndCmrPlus) {
    const ClockAt clock(2007, 11, 20);
    const double xyz[3] = {-1641900.6531, -3664874.2919, 4939969.4718};
    const std::string block = coordinate_block(xyz, 1.771, -0.012, 0.034);
    const std::string coords = trimble_packet(0x93, cmr_header(3, 5, 1, 0x02, 0.0) + block);
    std::string text = "  NW1";
    // The text follows its own length byte. Its two leading blanks are expected to be removed from
    // the marker name.
    const std::string desc =
        trimble_packet(0x93, cmr_header(3, 5, 2, 0x02, 0.0) + std::string(1, static_cast<char>(text.size())) + text);
    Raw raw(RAWFMT_CMR);
    EXPECT_EQ(decode_with(raw.get(), RAWFMT_CMR, coords + desc, Entry::bytes).results,
              (std::vector<int>{RAW_STATION, RAW_STATION}));
    // Coordinates are sent in whole millimetres, hence half a millimetre of tolerance. Height and
    // offsets are whole millimetres already and come back almost exactly.
    for (int k = 0; k < 3; k++) EXPECT_NEAR(raw->station.approx_position[k], xyz[k], 0.0005);
    EXPECT_NEAR(raw->station.antenna_height, 1.771, 1e-9);
    EXPECT_NEAR(raw->station.antenna_delta[0], -0.012, 1e-9);
    EXPECT_NEAR(raw->station.antenna_delta[1], 0.034, 1e-9);
    EXPECT_STREQ(raw->station.marker_name, "NW1");

    // CMR+: information (receiver 1, antenna 1 and an unknown one), then a
    // two-page message and a single page; each is decoded once.
    auto info = [](int antenna) {
        std::string r = "\x01\x06";
        // The length is given explicitly because the second byte is zero and would otherwise end
        // the string.
        r += std::string("\x12\x00", 2);
        r += static_cast<char>(1);
        // The number is cut to one byte, so 300 is sent as 44; that is the unknown antenna of this
        // test.
        r += static_cast<char>(antenna);
        return r;
    };
    std::string coords_record = std::string("\x02\x14", 2) + block;
    // The length 7 counts the type and length bytes plus five characters. The text is a separate
    // literal because B and A are hex digits and would be read as part of the \x07 escape.
    std::string desc_record = "\x03\x07" + std::string("BASE ");
    Raw plus(RAWFMT_CMR);
    TraceCapture trace(3);
    // Station information, a message split over pages 0 and 1, then information again: three
    // results, as the two pages count once. The last packet opens with a record of length 0, so
    // the text behind it must not replace the marker name.
    const Decoded d = decode_with(
        plus.get(), RAWFMT_CMR,
        cmr_plus_packet(5, 0, 0, info(1)) + cmr_plus_packet(5, 0, 1, desc_record) +
            cmr_plus_packet(5, 1, 1, coords_record) + cmr_plus_packet(5, 0, 0, info(300)) +
            cmr_plus_packet(5, 0, 0, std::string("\x03\x00\x03\x07", 4) + "IGNORED"),
        Entry::bytes);
    EXPECT_EQ(d.results, (std::vector<int>{RAW_STATION, RAW_STATION, RAW_STATION}));
    EXPECT_STREQ(plus->station.receiver_type, "TRIMBLE 4000A");
    EXPECT_STREQ(plus->station.antenna_descriptor, "UNKNOWN EXT     NONE");
    EXPECT_STREQ(plus->station.marker_name, "BASE");
    EXPECT_EQ(trace.count("Reference station decription received"), 1);  // the buffer was emptied
    // The second information packet overwrites the antenna descriptor, so the name for antenna 1
    // can be checked only in the trace.
    EXPECT_EQ(trace.count("ANTENNA=\"TRM4000ST_INT   NONE\""), 1);
}

TEST(Cmr, LyingPacketsAreRejectedAndTheNextGoodPacketDecodes) {
    const ClockAt clock(2007, 11, 20);
    Epoch e;
    e.time = gnsstime_from_gpsweek(1453, 240000.0);
    satobs_t o{};
    o.sat = static_cast<uint8_t>(sat_from_system(SYS_GPS, 12));
    o.P[0] = 2.1e7;
    o.L[0] = 1.1e8;
    o.snr[0] = 180;
    e.obs.push_back(o);
    const std::string good = cmr_gps_packet(e);
    // Thirty satellites claimed with the bytes of one.
    std::string many = good.substr(4, good.size() - 6);
    // The upper three bits are the message type and are kept; the lower five are the count. One L1
    // entry is 8 bytes, so 30 would need 240.
    many[1] = static_cast<char>((many[1] & 0xE0) | 30);
    const double xyz[3] = {1.0, 2.0, 3.0};
    struct Case {
        const char* name;
        std::string bad;
        const char* trace;
    } cases[] = {
        {"satellites past the packet", trimble_packet(0x93, many), "beyond the packet"},
        {"short coordinate block",
         trimble_packet(0x93, cmr_header(3, 5, 1, 2, 0.0) + coordinate_block(xyz, 0, 0, 0).substr(0, 12)),
         "Coordinate block beyond"},
        {"high-speed entries past the packet", trimble_packet(0x93, cmr_header(4, 5, 4, 9, 0.0) + "\x01\x02"),
         "High speed entry"},
        {"unsupported version", trimble_packet(0x93, cmr_header(5, 5, 0, 0, 0.0)), "Unsupported CMR type 0 message version: 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Raw raw(RAWFMT_CMR);
        TraceCapture trace(2);
        const Decoded d = decode_with(raw.get(), RAWFMT_CMR, c.bad + good, Entry::file);
        // The error is reported once and decoding resumes at the packet right behind it.
        EXPECT_EQ(d.results, (std::vector<int>{RAW_ERROR, RAW_OBS}));
        EXPECT_EQ(trace.count(c.trace), 1) << trace.text();
    }
}

// A CMR+ record whose length byte (which counts the type and length bytes)
// is below 2 has no room for data: the rest of the message is dropped and the
// decoder goes on with the next packet, through both entries.
TEST(Cmr, PlusRecordShorterThanItsOwnHeaderIsDropped) {
    const ClockAt clock(2007, 11, 20);
    // A whole packet byte by byte: STX, status, type, length 5, then station, page and last page,
    // the record 03 01, the checksum 0x70 and ETX. The checksum is the low byte of the sum from
    // status to data, 0x170.
    const std::string found = std::string("\x02\x00\x94\x05\xd3\x00\x00\x03\x01\x70\x03", 11);
    const double xyz[3] = {-1641900.6531, -3664874.2919, 4939969.4718};
    const std::string good = cmr_plus_packet(0xd3, 0, 0, std::string("\x02\x14", 2) + coordinate_block(xyz, 1.5, 0, 0));
    // Here a well-formed marker record follows the short one. It must be dropped too, since a
    // record with a false length gives no reliable start for the next.
    const std::string short_records[] = {found, cmr_plus_packet(0xd3, 0, 0, std::string("\x03\x01\x03\x07", 4) + "BASE "),
                                         cmr_plus_packet(0xd3, 0, 0, std::string("\x01\x01", 2))};
    for (const std::string& bad : short_records) {
        for (Entry entry : {Entry::bytes, Entry::file}) {
            Raw raw(RAWFMT_CMR);
            TraceCapture trace(2);
            const Decoded d = decode_with(raw.get(), RAWFMT_CMR, bad + good, entry);
            EXPECT_EQ(d.results, (std::vector<int>{RAW_STATION}));
            EXPECT_EQ(trace.count("CMR+ record length 1 does not fit"), 1) << trace.text();
            // Empty because the text behind the short record was not read; the height then shows
            // that the good packet was.
            EXPECT_STREQ(raw->station.marker_name, "");
            EXPECT_NEAR(raw->station.antenna_height, 1.5, 1e-9);
        }
    }
}
