// BINEX decoder: RINEX epochs as 0x7F-05 observation records and RINEX
// navigation records as 0x01 ephemeris records decoded back, the checksum
// kinds, signal slots, Galileo navigation-source options, and lying records.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "rcv/rcv.h"
#include "rcv_test_support.h"
#include "rcv_writers.h"
#include "rinex/rinex.h"
#include "trace_capture.h"
#include "geo/constants.h"

using namespace rcvtest;

namespace {

// Mean motion difference and the two angle rates go out in semicircles and are divided by this;
// the other angles are written unchanged.
constexpr double SC2RAD = 3.1415926535898;

// A site-metadata record that sets the decoder's time.
std::string time_record(gnsstime_t t) {
    // Whole minutes since the GPS epoch, then the rest in quarter seconds: 90.5 s gives minute 1
    // and 30.5 * 4 = 122.
    const double secs = seconds_since_gps_epoch(t);
    const uint32_t minutes = static_cast<uint32_t>(std::floor(secs / 60.0));
    return binex_record(0x00, Be().u4(minutes).u1(static_cast<unsigned>((secs - minutes * 60.0) * 4.0))
                                  .u1(0).u1(0x7F).bytes);
}

double sow(gnsstime_t t) { return gnsstime_to_gpsweek(t, nullptr); }

// GPS/QZSS ephemeris record 0x01-01/06.
std::string gps_record(const kepleph_t& e, int sub = 0x01) {
    Be b;
    // Sub-record 0x01 carries the PRN less one, so G07 is sent as 6; otherwise the PRN goes out as
    // it is. Times of week are cut to whole seconds, so the source needs whole-second times to
    // compare equal.
    b.u1(sub).u1(sub == 0x01 ? prn_of(e.sat) - 1 : prn_of(e.sat)).u2(e.week);
    b.i4(static_cast<int32_t>(sow(e.ttr))).i4(static_cast<int32_t>(e.toe_sow)).r4(static_cast<float>(e.tgd[0]));
    b.i4(e.iodc).r4(static_cast<float>(e.af2)).r4(static_cast<float>(e.af1)).r4(static_cast<float>(e.af0));
    b.i4(e.iode).r4(static_cast<float>(e.delta_n / SC2RAD)).r8(e.m0).r8(e.ecc).r8(std::sqrt(e.a));
    for (double v : {e.cic, e.crc, e.cis, e.crs, e.cuc, e.cus}) b.r4(static_cast<float>(v));
    b.r8(e.omega0).r8(e.omega).r8(e.i0).r4(static_cast<float>(e.omega_dot / SC2RAD));
    b.r4(static_cast<float>(e.idot / SC2RAD)).r4(static_cast<float>(index_to_ura(e.ura) * 10.0)).u2(e.health);
    // Fit interval in the low eight bits, flag in bit 8, code from bit 9: fit 4, flag 0 and code 1
    // give 516.
    b.u2(static_cast<unsigned>(e.fit) | (e.flag << 8) | (e.code << 9));
    return binex_record(0x01, b.bytes);
}

// `sisa`: the accuracy field in metres when not the record's own.
std::string galileo_record(const kepleph_t& e, int source, double sisa = NAN) {
    Be b;
    b.u1(0x04).u1(prn_of(e.sat) - 1).u2(e.week).i4(static_cast<int32_t>(sow(e.ttr)));
    b.i4(static_cast<int32_t>(e.toe_sow)).r4(static_cast<float>(e.tgd[0])).i4(e.iode);
    b.r4(static_cast<float>(e.af2)).r4(static_cast<float>(e.af1)).r4(static_cast<float>(e.af0));
    b.r4(static_cast<float>(e.tgd[1])).r4(static_cast<float>(e.delta_n / SC2RAD)).r8(e.m0).r8(e.ecc);
    b.r8(std::sqrt(e.a));
    for (double v : {e.cic, e.crc, e.cis, e.crs, e.cuc, e.cus}) b.r4(static_cast<float>(v));
    b.r8(e.omega0).r8(e.omega).r8(e.i0).r4(static_cast<float>(e.omega_dot / SC2RAD));
    b.r4(static_cast<float>(e.idot / SC2RAD));
    // NaN marks the default because negative numbers are accuracies the tests send; it needs
    // isnan, as NaN compares unequal even to itself. The source word closes the record and is
    // expected back in code.
    b.r4(static_cast<float>(std::isnan(sisa) ? index_to_sisa(e.ura) : sisa)).u2(e.health).u2(source);
    return binex_record(0x01, b.bytes);
}

// Units of 0.1 ns in ten bits, a negative value being the complement of its magnitude: -5e-10
// gives 0x3FF ^ 5 = 0x3FA. Values must stay within 511 units either way, or the sign is lost or
// the next field is overwritten.
unsigned ones_complement_tgd(double tgd) {
    const long v = std::lround(tgd / 1e-10);
    return v < 0 ? (0x3FFu ^ static_cast<unsigned>(-v)) : static_cast<unsigned>(v);
}

std::string beidou_record(const kepleph_t& e) {
    int w = 0;
    // toc and ttr are held in GPS time and must be sent in BeiDou time, 14 s behind, while toe_sow
    // goes out as it stands. w only receives a week that is not used; the record takes e.week.
    const double toc = gnsstime_to_bdsweek(gnsstime_gps_to_bds(e.toc), &w);
    const double ttr = gnsstime_to_bdsweek(gnsstime_gps_to_bds(e.ttr), &w);
    Be b;
    b.u1(0x05).u1(prn_of(e.sat)).u2(e.week).i4(static_cast<int32_t>(ttr)).i4(static_cast<int32_t>(toc));
    b.i4(static_cast<int32_t>(e.toe_sow)).r4(static_cast<float>(e.af2)).r4(static_cast<float>(e.af1));
    b.r4(static_cast<float>(e.af0)).r4(static_cast<float>(e.delta_n / SC2RAD)).r8(e.m0).r8(e.ecc);
    b.r8(std::sqrt(e.a));
    for (double v : {e.cic, e.crc, e.cis, e.crs, e.cuc, e.cus}) b.r4(static_cast<float>(v));
    b.r8(e.omega0).r8(e.omega).r8(e.i0).r4(static_cast<float>(e.omega_dot / SC2RAD));
    b.r4(static_cast<float>(e.idot / SC2RAD));
    // Health in bit 0, iodc in bits 1 to 5, iode in bits 6 to 10, and bit 11 set: health 0 with
    // both issues 1 gives 2 + 64 + 2048 = 2114.
    b.u2(static_cast<unsigned>(e.health & 1) | ((e.iodc & 0x1F) << 1) | ((e.iode & 0x1F) << 6) | (1 << 11));
    b.u4(static_cast<uint32_t>(e.ura & 0xF) | (ones_complement_tgd(e.tgd[0]) << 4) |
         (ones_complement_tgd(e.tgd[1]) << 14));
    return binex_record(0x01, b.bytes);
}

// Moscow time of day of a GPS time.
double moscow_tod(gnsstime_t t) {
    // Three hours are added to the UTC time of day and the result is wrapped: 22:00 UTC is 79200
    // s, which becomes 90000 and then 3600.
    return std::fmod(std::fmod(sow(gnsstime_gps_to_utc(t)), 86400.0) + 10800.0, 86400.0);
}

std::string glonass_record(const gloeph_t& g) {
    int slot = 0;
    sat_to_system(g.sat, &slot);
    Be b;
    // The epochs go out as times of day alone, with zero in the two bytes after the slot, so the
    // decoder has to supply the date from its clock. The clock bias is sent negated and must come
    // back with its own sign.
    b.u1(0x02).u1(slot - 1).u2(0).u4(static_cast<uint32_t>(moscow_tod(g.toe))).r8(-g.taun).r8(g.gamn);
    b.u4(static_cast<uint32_t>(moscow_tod(g.tof)));
    for (int i = 0; i < 3; i++) b.r8(g.pos[i] / 1000.0).r8(g.vel[i] / 1000.0).r8(g.acc[i] / 1000.0);
    // The mask turns a negative channel into its two's-complement byte: -7 becomes 0xF9.
    b.u1(g.health & 1).u1(static_cast<unsigned>(g.frq) & 0xFF).u1(g.age).u1(18).r8(g.dtaun).zeros(8);
    return binex_record(0x01, b.bytes);
}

// Orbit and clock fields; single-precision ones to their precision.
void expect_orbit(const kepleph_t& got, const kepleph_t& want) {
    // Rounding to float costs at most about 6e-8 of the value, so 1e-7 relative is enough. Fields
    // sent as doubles are compared exactly below.
    auto f4 = [](double a, double b) { return std::fabs(a - b) <= 1e-7 * std::fabs(b) + 1e-30; };
    EXPECT_EQ(got.sat, want.sat);
    EXPECT_EQ(got.a, want.a);
    EXPECT_EQ(got.ecc, want.ecc);
    EXPECT_EQ(got.m0, want.m0);
    EXPECT_EQ(got.i0, want.i0);
    EXPECT_EQ(got.omega0, want.omega0);
    EXPECT_EQ(got.omega, want.omega);
    EXPECT_TRUE(f4(got.delta_n, want.delta_n));
    EXPECT_TRUE(f4(got.omega_dot, want.omega_dot));
    EXPECT_TRUE(f4(got.idot, want.idot));
    for (double kepleph_t::*f : {&kepleph_t::crc, &kepleph_t::crs, &kepleph_t::cuc, &kepleph_t::cus,
                                 &kepleph_t::cic, &kepleph_t::cis, &kepleph_t::af0, &kepleph_t::af1,
                                 &kepleph_t::af2}) {
        EXPECT_TRUE(f4(got.*f, want.*f)) << got.*f << " " << want.*f;
    }
    EXPECT_EQ(gnsstime_diff(got.toe, want.toe), 0.0);
    EXPECT_EQ(gnsstime_diff(got.toc, want.toc), 0.0);
}

}  // namespace

TEST(BinexObservations, RinexEpochsAsObservationRecordsDecodeToTheirValues) {
    VEXAL_DATA_FILE(path, "relative/uofc_2007-324_nw1-nw2_1Hz/nw2_3240.07o");
    const std::vector<Epoch> epochs = rinex_epochs(path, 5);
    ASSERT_EQ(epochs.size(), 5u);
    std::string stream = "\xE2";  // a sync byte with no record after it
    for (const Epoch& e : epochs) stream += binex_obs_record(e);
    // Each way in gets its own Raw, so no state carries over, and both must give five epochs in
    // spite of the stray sync byte at the front.
    for (Entry entry : {Entry::bytes, Entry::file}) {
        SCOPED_TRACE(entry == Entry::bytes ? "bytes" : "file");
        Raw raw(RAWFMT_BINEX);
        const Decoded d = decode_with(raw.get(), RAWFMT_BINEX, stream, entry);
        ASSERT_EQ(d.results, std::vector<int>(5, RAW_OBS));
        for (size_t k = 0; k < epochs.size(); k++) {
            EXPECT_NEAR(gnsstime_diff(d.epoch_times[k], epochs[k].time), 0.0, 1e-6);
            ASSERT_EQ(d.epochs[k].size(), epochs[k].obs.size());
            for (size_t i = 0; i < epochs[k].obs.size(); i++) {
                const satobs_t& got = d.epochs[k][i];
                const satobs_t& want = epochs[k].obs[i];
                EXPECT_EQ(got.sat, want.sat);
                for (int s = 0; s < 2; s++) {
                    if (want.P[s] == 0.0) continue;
                    // Ranges travel in whole millimetres, so rounding costs up to 0.0005 m; the
                    // rest is slack for doubles.
                    EXPECT_NEAR(got.P[s], want.P[s], 0.0005 + 1e-7);
                    // Phase: 2e-5 m against the range, whole cycles free.
                    const double lam = CLIGHT / (s ? 1227.60e6 : 1575.42e6);
                    const double dl = got.L[s] - want.L[s];
                    // Whole cycles are removed first, since only the fraction is bound: a
                    // difference of 5.001 leaves 0.001. The limit of 0.51 mm is about 0.0027
                    // cycles on L1.
                    EXPECT_NEAR(dl - std::round(dl), 0.0, 0.00051 / lam + 1e-6);
                    // Signal strength travels in steps of 0.4 dB-Hz and is kept in steps of 0.25,
                    // so rounding may move it by one.
                    EXPECT_NEAR(got.snr[s], want.snr[s], 1);
                    EXPECT_EQ(got.code[s], s ? CODE_L2W : CODE_L1C);
                }
            }
        }
    }
}

TEST(BinexObservations, SlotsOfSeveralSignalsAndUnknownSystems) {
    const ClockAt clock(2021, 3, 14);
    const gnsstime_t t = gnsstime_from_gpsweek(2149, 30000.0);
    // Hand-built satellites: G07 with 1W then 1C on L1 (the better code
    // takes slot 0, the other the first extra slot), a satellite of system
    // 9 (consumed, not stored), and R01 with and without a GLONASS channel.
    auto obs = [](int code_number, double range_or_diff, bool first, int glo_flag = -100) {
        Be o;
        // The top bit of this byte and of each flag byte announces another flag byte. The default
        // of -100 stands for no channel because zero and small negative numbers are real channels.
        o.u1(0x80 | code_number);
        if (glo_flag != -100) {
            o.u1(0x80 | 0x00);  // flag 0, another follows
            // Four bits of two's complement from bit 2: channel 1 gives 0x06, channel -7 would
            // give 0x26.
            o.u1(0x02 | ((glo_flag & 0xF) << 2));  // flag 2: channel
        } else {
            o.u1(0x00);
        }
        o.u1(110);  // 44 dB-Hz
        if (first) {
            // The first observation has its full range in 40 bits of millimetres; splitting it at
            // 64 and joining it again gives back the same number, 21000000000 for G07. Later
            // observations carry a signed 16-bit difference from it, so 1.5 m is 1500.
            const uint64_t mm = static_cast<uint64_t>(std::llround(range_or_diff * 1000.0));
            const uint64_t v = ((mm / 64) << 6) | (mm % 64);
            for (int k = 4; k >= 0; k--) o.u1(static_cast<unsigned>(v >> (8 * k)));
        } else {
            o.u2(static_cast<unsigned>(std::lround(range_or_diff * 1000.0)) & 0xFFFF);
        }
        o.u3(1000);  // phase 0.02 m above the range
        return o.bytes;
    };
    const double secs = seconds_since_gps_epoch(t);
    Be m;
    m.u4(static_cast<uint32_t>(secs / 60.0)).u2(0).u1(0x05).u1(3);  // four satellites
    // The second byte of a satellite holds the number of observations in bits 4 to 6 and the
    // system in the low four, so 0x20 is two GPS observations and 0x19 is one of system 9.
    m.u1(7).u1(0x20).raw(obs(3, 21000000.0, true)).raw(obs(1, 1.5, false));
    m.u1(9).u1(0x19).raw(obs(1, 22000000.0, true));
    m.u1(1).u1(0x11).raw(obs(1, 20000000.0, true, 1));
    m.u1(2).u1(0x11).raw(obs(1, 20000000.0, true));
    Raw raw(RAWFMT_BINEX);
    const Decoded d = decode_with(raw.get(), RAWFMT_BINEX, binex_record(0x7F, m.bytes), Entry::bytes);
    ASSERT_EQ(d.results, std::vector<int>{RAW_OBS});
    // Four satellites in, three out: R01 and R02 decode correctly only if the observation of
    // system 9 was stepped over at its exact length.
    ASSERT_EQ(d.epochs[0].size(), 3u);
    const satobs_t& g = d.epochs[0][0];
    EXPECT_EQ(g.code[0], CODE_L1C);
    EXPECT_NEAR(g.P[0], 21000001.5, 1e-6);
    EXPECT_EQ(g.code[3], CODE_L1W);
    EXPECT_NEAR(g.P[3], 21000000.0, 1e-6);
    EXPECT_NEAR(g.L[0], 21000001.52 / (CLIGHT / 1575.42e6), 1e-6);
    EXPECT_EQ(g.snr[0], 176);
    const satobs_t& r1 = d.epochs[0][1];
    EXPECT_EQ(r1.sat, sat_from_system(SYS_GLO, 1));
    // Channel 1 lies 562.5 kHz above 1602 MHz; the wavelength, and so the phase in cycles, depends
    // on the channel.
    EXPECT_NEAR(r1.L[0], 20000000.02 / (CLIGHT / (1602.0e6 + 562.5e3)), 1e-6);
    const satobs_t& r2 = d.epochs[0][2];
    EXPECT_EQ(r2.P[0], 20000000.0);
    EXPECT_EQ(r2.L[0], 0.0);  // no channel known for R02
}

TEST(BinexNavigation, EphemerisRecordsBuiltFromRinexRecordsDecodeEqualToThem) {
    VEXAL_DATA_FILE(mixed, "rinex/nav_v3/gnsslibpy_BRDM00DLR_S_20230730000_01D_MN.rnx");
    VEXAL_DATA_FILE(gps, "relative/uofc_2007-324_nw1-nw2_1Hz/nw1_3240.07n");
    {
        const ClockAt clock(2007, 11, 20);
        NavFile nav(gps);
        const kepleph_t& e = *nav.first(SYS_GPS);
        Raw raw(RAWFMT_BINEX);
        const std::string rec = gps_record(e);
        // The record is sent twice but only one RAW_EPH is expected, so the decoder must recognise
        // an unchanged ephemeris.
        EXPECT_EQ(decode_with(raw.get(), RAWFMT_BINEX, rec + rec, Entry::file).results,
                  std::vector<int>{RAW_EPH});
        const kepleph_t& got = raw->nav_data.eph[e.sat - 1];
        expect_orbit(got, e);
        EXPECT_EQ(got.iode, e.iode);
        EXPECT_EQ(got.iodc, e.iodc);
        EXPECT_EQ(got.ura, e.ura);
        EXPECT_EQ(got.health, e.health);
        EXPECT_EQ(got.fit, e.fit);
        EXPECT_EQ(gnsstime_diff(got.ttr, e.ttr), 0.0);
    }
    const ClockAt clock(2023, 3, 14);
    NavFile nav(mixed);
    {
        const kepleph_t& e = *nav.first(SYS_GAL);
        // One option lets through only its own source. With both, 0x102 passes and 0x205 does not,
        // so -GALFNAV prevails.
        struct Case {
            const char* opt;
            int source;
            int result;
        } cases[] = {{"", 0x205, RAW_EPH},           {"-GALINAV", 0x205, RAW_EPH},
                     {"-GALINAV", 0x102, RAW_NONE},  {"-GALFNAV", 0x205, RAW_NONE},
                     {"-GALFNAV", 0x102, RAW_EPH},   {"-GALINAV -GALFNAV", 0x205, RAW_NONE},
                     {"-GALINAV -GALFNAV", 0x102, RAW_EPH}};
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.opt) + " " + std::to_string(c.source));
            Raw raw(RAWFMT_BINEX, c.opt);
            const Decoded d = decode_with(raw.get(), RAWFMT_BINEX, galileo_record(e, c.source), Entry::bytes);
            EXPECT_EQ(d.count(RAW_EPH), c.result == RAW_EPH);
            if (c.result != RAW_EPH) continue;
            const kepleph_t& got = raw->nav_data.eph[e.sat - 1];
            expect_orbit(got, e);
            EXPECT_EQ(got.iode, e.iode);
            EXPECT_EQ(got.code, c.source);
            EXPECT_EQ(got.ura, e.ura);
            EXPECT_EQ(got.health, e.health);
            EXPECT_TRUE(std::fabs(got.tgd[1] - e.tgd[1]) <= 1e-7 * std::fabs(e.tgd[1]));
        }
        // A negative accuracy is an index itself; one beyond every index is none.
        for (const auto& [sisa, ura] : {std::pair<double, int>{-3.0, 2}, {-1e10, 255}}) {
            Raw raw(RAWFMT_BINEX);
            const std::string rec = galileo_record(e, 0x205, sisa);
            EXPECT_EQ(decode_with(raw.get(), RAWFMT_BINEX, rec, Entry::bytes).count(RAW_EPH), 1);
            // -3.0 comes back as 2, so the field is the index plus one, negated; -1e10 falls
            // outside the indices and gives 255. Both records still count as an ephemeris.
            EXPECT_EQ(raw->nav_data.eph[e.sat - 1].ura, ura) << sisa;
        }
    }
    {
        const kepleph_t& e = *nav.first(SYS_CMP);
        Raw raw(RAWFMT_BINEX);
        const std::string rec = beidou_record(e);
        EXPECT_EQ(decode_with(raw.get(), RAWFMT_BINEX, rec + rec, Entry::bytes).results,
                  std::vector<int>{RAW_EPH});
        const kepleph_t& got = raw->nav_data.eph[e.sat - 1];
        expect_orbit(got, e);
        EXPECT_EQ(got.week, e.week);
        EXPECT_EQ(got.iode, e.iode);
        EXPECT_EQ(got.iodc, e.iodc);
        EXPECT_EQ(got.ura, e.ura);
        EXPECT_NEAR(got.tgd[0], e.tgd[0], 1e-15);
        EXPECT_NEAR(got.tgd[1], e.tgd[1], 1e-15);
    }
    {
        const gloeph_t& g = nav.nav->geph[0];
        int slot = 0;
        sat_to_system(g.sat, &slot);
        Raw raw(RAWFMT_BINEX);
        // Without a current time nothing is stored; after a time record it is.
        const std::string rec = glonass_record(g);
        EXPECT_TRUE(decode_with(raw.get(), RAWFMT_BINEX, rec, Entry::bytes).results.empty());
        EXPECT_EQ(decode_with(raw.get(), RAWFMT_BINEX, time_record(g.tof) + rec, Entry::bytes).results,
                  std::vector<int>{RAW_EPH});
        const gloeph_t& got = raw->nav_data.geph[slot - 1];
        EXPECT_EQ(got.sat, g.sat);
        EXPECT_EQ(got.frq, g.frq);
        // glonass_record sends no iode, so the decoder has to derive it from the other fields.
        EXPECT_EQ(got.iode, g.iode);
        EXPECT_EQ(got.health, g.health);
        EXPECT_EQ(gnsstime_diff(got.toe, g.toe), 0.0);
        EXPECT_EQ(gnsstime_diff(got.tof, g.tof), 0.0);
        for (int i = 0; i < 3; i++) {
            // Metres to kilometres and back may cost a last digit, hence a tolerance; taun and
            // gamn are not scaled and must be exact.
            EXPECT_NEAR(got.pos[i], g.pos[i], 1e-6);
            EXPECT_NEAR(got.vel[i], g.vel[i], 1e-9);
            EXPECT_NEAR(got.acc[i], g.acc[i], 1e-15);
        }
        EXPECT_EQ(got.taun, g.taun);
        EXPECT_EQ(got.gamn, g.gamn);
    }
}

TEST(BinexFraming, ChecksumKindFollowsTheRecordLength) {
    const ClockAt clock(2021, 3, 14);
    // Site-metadata records of 128 and 129 bytes before their checksum.
    auto site = [](int total) {
        Be b;
        b.u4(21000000).u1(0).u1(0).u1(0x7F);
        b.to(static_cast<size_t>(total - 3));  // sync, id, 1-byte length before
        return b.bytes;
    };
    for (int total : {128, 129}) {
        SCOPED_TRACE(total);
        const std::string good = binex_record(0x00, site(total));
        // One XOR byte up to 128 bytes, a two-byte CRC above that.
        ASSERT_EQ(good.size(), static_cast<size_t>(total + (total <= 128 ? 1 : 2)));
        // The same record with the other checksum kind.
        std::string other = good.substr(0, total);
        if (total <= 128) {
            const uint16_t crc = ccitt_crc16(other, 1, other.size());
            other += static_cast<char>(crc >> 8);
            other += static_cast<char>(crc & 0xFF);
        } else {
            uint8_t x = 0;
            for (size_t i = 1; i < other.size(); i++) x ^= byte_at(other, i);
            other += static_cast<char>(x);
        }
        Raw raw(RAWFMT_BINEX);
        TraceCapture trace(2);
        EXPECT_TRUE(decode_with(raw.get(), RAWFMT_BINEX, good, Entry::bytes).results.empty());
        // With 129 bytes, the single XOR byte leaves the record one short of its CRC, so the check
        // takes in the sync byte of the good record behind it. A site record adds nothing to
        // results, so only the error is listed.
        EXPECT_EQ(decode_with(raw.get(), RAWFMT_BINEX, other + good, Entry::bytes).results,
                  std::vector<int>{RAW_ERROR});
        EXPECT_EQ(trace.count("binex 0x00 parity error"), 1);
        EXPECT_EQ(gnsstime_diff(raw->msg_time, gnsstime_from_gpsweek(0, 0.0)), 21000000 * 60.0);
    }
}

TEST(BinexFraming, LyingRecordsAreRejectedAndTheNextGoodRecordDecodes) {
    VEXAL_DATA_FILE(path, "relative/uofc_2007-324_nw1-nw2_1Hz/nw2_3240.07o");
    const std::vector<Epoch> epochs = rinex_epochs(path, 1);
    const std::string good = binex_obs_record(epochs[0]);
    // 0x7F-05 claiming 64 satellites with the bytes of a few.
    std::string many_body = good.substr(4, good.size() - 6);  // sync, id, 2-byte length; CRC
    // Guards the offsets used below: byte 7 is the satellite count less one, so 63 claims 64
    // satellites.
    ASSERT_EQ(static_cast<uint8_t>(many_body[7]), epochs[0].obs.size() - 1);
    many_body[7] = 63;
    // binex_record wraps the altered body in a fresh length and checksum, so the false count
    // reaches the decoder instead of failing as a damaged frame.
    const std::string many = binex_record(0x7F, many_body);
    // Observation counts that run past the record.
    std::string past_body = many_body;
    past_body[7] = static_cast<char>(epochs[0].obs.size() - 1);
    past_body[9] = 0x70;  // seven observations of the first satellite
    // Cutting to 40 bytes leaves 30 after the first satellite's two; seven observations take at
    // least 10 + 6 * 7 = 52.
    const std::string past = binex_record(0x7F, past_body.substr(0, 40));
    // Lengths whose record and checksum would not fit the 4096-byte buffer.
    const std::string too_long = std::string("\xE2\x7F") + binex_ubnxi(4092);
    struct Case {
        const char* name;
        std::string bad;
        const char* trace;
    } cases[] = {
        {"64 satellites", many, "binex 0x7F-05 length error: nsat=64"},
        {"observations past the record", past, "binex 0x7F-05 length error"},
        {"length 4092", too_long, "binex length error: len=4095"},
        {"short ephemeris", binex_record(0x01, std::string(40, '\x01')), "binex 0x01-01: length error len=39"},
    };
    for (const Case& c : cases) {
        for (Entry entry : {Entry::bytes, Entry::file}) {
            SCOPED_TRACE(std::string(c.name) + (entry == Entry::bytes ? " bytes" : " file"));
            Raw raw(RAWFMT_BINEX);
            TraceCapture trace(2);
            const Decoded d = decode_with(raw.get(), RAWFMT_BINEX, c.bad + good, entry);
            // One error, then the good epoch intact: a bad record must not swallow the bytes that
            // follow it, nor be reported twice.
            EXPECT_EQ(d.results, (std::vector<int>{RAW_ERROR, RAW_OBS}));
            EXPECT_EQ(trace.count(c.trace), 1) << trace.text();
        }
    }
    // The largest record that fits (4090 bytes of message) is decoded.
    Raw raw(RAWFMT_BINEX);
    const std::string largest = binex_record(0x00, Be().u4(1).u1(0).u1(0).u1(0x7F).to(4090).bytes);
    // Sync, id, two length bytes and two CRC bytes around 4090 make 4096.
    ASSERT_EQ(largest.size(), 4096u);
    // The large record reports nothing itself; a lone RAW_OBS after it shows that the framer took
    // it whole and ended it at the right byte.
    EXPECT_TRUE(decode_with(raw.get(), RAWFMT_BINEX, largest + good, Entry::file).results ==
                std::vector<int>{RAW_OBS});
}
