// BINEX big-endian forward records: decoded broadcast ephemerides of GPS,
// GLONASS, SBAS, Galileo, BeiDou and QZSS (record 0x01), multi-system
// observations in the 0x7F-05 layout, and the time of site-metadata
// records (0x00).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/bits.h"
#include "rcv/raw_support.h"
#include "rinex/rinex_nav.h"  // ura_to_index, sisa_to_index, qzss_fit_from_rinex
#include "geo/constants.h"

namespace {

// The sync byte alone is too common in binary data, so is_sync also asks for a permitted record id
// after it.
constexpr uint8_t SYNC = 0xE2;
// The value of pi fixed by the GPS interface specification. It turns rates in semicircles per
// second into radians per second; the angles in these records are stored as read.
constexpr double SC2RAD = 3.1415926535898;
constexpr int MAX_OBS_PER_SAT = 7;  // 3-bit observation count

// Decides what framing accepts, which is wider than what decode_record handles: an id such as 0x02
// is framed and checked, then reported as not supported.
bool permitted_id(uint8_t id) { return id <= 0x03 || (id >= 0x7D && id <= 0x7F); }

// BINEX unsigned variable-length integer at p with `avail` bytes there: its
// size (1..4) with the value, or 0 while incomplete.
int read_ubnxi(const uint8_t* p, int avail, uint32_t* value) {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++) {
        if (i >= avail) return 0;
        // A fourth byte gives all eight bits and has no continuation flag, so the largest value
        // has 7 + 7 + 7 + 8 = 29 bits.
        if (i == 3) {
            *value = (v << 8) | p[i];
            return 4;
        }
        // Seven bits a byte, most significant group first; the high bit says that another byte
        // follows. Bytes 0x81 0x00 give 1, then 1 * 128 + 0 = 128, with size 2.
        v = (v << 7) | (p[i] & 0x7F);
        if (!(p[i] & 0x80)) {
            *value = v;
            return i + 1;
        }
    }
    return 0;
}

// msg_len counts the sync byte, which the checksum does not cover, so the limit of 128 stands for
// 127 checked bytes.
int checksum_bytes(int msg_len) { return msg_len <= 128 ? 1 : 2; }

// Bounded reading of a record's bytes: every read is checked against the
// end; a read past it gives zeros and clears `ok`.
struct reader {
    const uint8_t* p;
    int n;
    int pos = 0;
    bool ok = true;
    // Failure is sticky: after one read past the end, later reads give zeros as well and `pos`
    // stays put, so callers may test `ok` once after several reads. The zero block has 8 bytes, so
    // a caller that uses the returned bytes must not ask for more; the longer skips ignore the
    // pointer.
    const uint8_t* take(int k) {
        static const uint8_t zeros[8] = {};
        if (!ok || k > n - pos) {
            ok = false;
            return zeros;
        }
        const uint8_t* at = p + pos;
        pos += k;
        return at;
    }
    uint8_t u1() { return *take(1); }
    // k bytes as one unsigned big-endian number.
    uint64_t bits(int k) {
        const uint8_t* b = take(k);
        uint64_t v = 0;
        for (int i = 0; i < k; i++) v = (v << 8) | b[i];
        return v;
    }
};

// Flips the sign bit, then subtracts its weight: for 2 bits, 3 becomes 1 - 2 = -1 and 1 becomes 3
// - 2 = 1. Bits above the given width must already be zero, so callers mask or shift them away.
int64_t sign_extend(uint64_t v, int bits) {
    const uint64_t m = 1ull << (bits - 1);
    return static_cast<int64_t>((v ^ m) - m);
}

// BINEX times count from the start of GPS week 0; callers turn minutes and their fraction into
// seconds first.
gnsstime_t binex_epoch(double seconds) { return gnsstime_add(gnsstime_from_gpsweek(0, 0.0), seconds); }

// ---- 0x00 site metadata ----

int decode_site(rawctrl_t* raw, const uint8_t* p, int len) {
    uint32_t fid = 0;
    // The fixed part is four bytes of minutes, one of quarter seconds and one for the source; the
    // field id starts at offset 6 and must be complete.
    if (len < 7 || !read_ubnxi(p + 6, len - 6, &fid)) {
        trace_log(2, "binex 0x00: length error len=%d\n", len);
        return RAW_ERROR;
    }
    // Besides labelling the message, this time lets decode_glonass place a time of day on a date.
    // Minute 1 with a quarter-second byte of 6 gives 61.5 s.
    raw->msg_time = binex_epoch(be_u4(p) * 60.0 + p[4] * 0.25);
    if (raw->msg_text_on) {
        char text[64];
        raw_label_append(raw, " fid=%02X time=%s src=%d", fid, gnsstime_text(raw->msg_time, text, 0), p[5]);
    }
    if (fid <= 0x22 || fid == 0x7F) trace_log(3, "binex 0x00-%02X: not supported message\n", fid);
    return RAW_NONE;
}

// ---- 0x01 ephemerides ----

bool sub_length_ok(int len, int min, int sub) {
    // `len` excludes the subrecord byte. Once this passes, the decoders read at fixed offsets
    // without further checks, so `min` must cover the last byte they touch. Longer records are
    // accepted and their tail ignored.
    if (len >= min) return true;
    trace_log(2, "binex 0x01-%02X: length error len=%d\n", sub, len);
    return false;
}

// The ephemeris unless an equal one is stored ("-EPHALL" stores every one).
int store_keplerian(rawctrl_t* raw, const kepleph_t& e, bool unchanged) {
    return raw_store_eph(raw, e, unchanged);
}

// GPS and QZSS (0x01-01, 0x01-06) share their layout.
int decode_gps_like(rawctrl_t* raw, const uint8_t* p, int len, int sub) {
    const bool qzss = sub == 0x06;
    if (!sub_length_ok(len, 127, sub)) return RAW_ERROR;
    // GPS numbers are sent less one, QZSS numbers as they are.
    const int prn = qzss ? p[0] : p[0] + 1;
    const int sat = sat_from_system(qzss ? SYS_QZS : SYS_GPS, prn);
    if (!sat) {
        trace_log(2, "binex 0x01-%02X: satellite error prn=%d\n", sub, prn);
        // An unknown QZSS number is passed over, while an unknown GPS number counts as an error.
        return qzss ? RAW_NONE : RAW_ERROR;
    }
    kepleph_t e{};
    e.sat = sat;
    e.week = be_u2(p + 1);
    const double tow = be_i4(p + 3);
    e.toe_sow = be_i4(p + 7);
    e.tgd[0] = be_r4(p + 11);
    e.iodc = be_i4(p + 15);
    e.af2 = be_r4(p + 19);
    e.af1 = be_r4(p + 23);
    e.af0 = be_r4(p + 27);
    e.iode = be_i4(p + 31);
    e.delta_n = be_r4(p + 35) * SC2RAD;
    e.m0 = be_r8(p + 39);
    e.ecc = be_r8(p + 47);
    // The record carries the square root of the semi-major axis.
    const double sqrt_a = be_r8(p + 55);
    e.a = sqrt_a * sqrt_a;
    e.cic = be_r4(p + 63);
    e.crc = be_r4(p + 67);
    e.cis = be_r4(p + 71);
    e.crs = be_r4(p + 75);
    e.cuc = be_r4(p + 79);
    e.cus = be_r4(p + 83);
    e.omega0 = be_r8(p + 87);
    e.omega = be_r8(p + 95);
    e.i0 = be_r8(p + 103);
    e.omega_dot = be_r4(p + 111) * SC2RAD;
    e.idot = be_r4(p + 115) * SC2RAD;
    e.ura = ura_to_index(be_r4(p + 119) * 0.1);
    e.health = be_u2(p + 123);
    const int flags = be_u2(p + 125);
    if (qzss) {
        e.fit = qzss_fit_from_rinex(flags & 1);  // flag set: more than two hours
        e.code = 2;
    } else {
        // For GPS the low byte is the fit interval, bit 8 the flag and bits 9 and 10 the code:
        // 0x0304 gives fit 4, flag 1 and code 1.
        e.fit = flags & 0xFF;
        e.flag = (flags >> 8) & 1;
        e.code = (flags >> 9) & 3;
    }
    e.toe = gnsstime_from_gpsweek(e.week, e.toe_sow);
    e.toc = e.toe;
    // There is one week number for both times, and it is used for toe. A message sent just before
    // the week change for a toe just after it would otherwise be dated almost a week late.
    e.ttr = raw_near_week(gnsstime_from_gpsweek(e.week, tow), e.toe);
    // Nothing stored yet counts as changed, so a first ephemeris is not taken for a repeat.
    const kepleph_t* stored = raw_stored_eph(raw, sat);
    return store_keplerian(raw, e, stored && stored->iode == e.iode && stored->iodc == e.iodc);
}

// A GLONASS time of day (Moscow time) placed on the UTC day of the
// message time nearest it, in GPS time.
gnsstime_t glonass_time(gnsstime_t msg_time, double tod) {
    const gnsstime_t utc = gnsstime_gps_to_utc(msg_time);
    int week = 0;
    const double sod = std::fmod(gnsstime_to_gpsweek(utc, &week), 86400.0);
    // Moscow time is UTC plus 10800 s. With tod 3600 and a message at 22:10 UTC (79800 s), dt is
    // -87000; adding a day gives -600, which is 22:00 UTC. For a tod within one day, a single
    // correction is enough.
    double dt = tod - 10800.0 - sod;
    if (dt < -43200.0) dt += 86400.0;
    else if (dt > 43200.0) dt -= 86400.0;
    return gnsstime_utc_to_gps(gnsstime_add(utc, dt));
}

int decode_glonass(rawctrl_t* raw, const uint8_t* p, int len) {
    if (!sub_length_ok(len, 119, 0x02)) return RAW_ERROR;
    // The slot number is sent less one.
    const int slot = p[0] + 1;
    const int sat = sat_from_system(SYS_GLO, slot);
    if (!sat) {
        trace_log(2, "binex 0x01-02: satellite error prn=%d\n", slot);
        return RAW_ERROR;
    }
    // The record gives times of day without a usable date here, so the day comes from an earlier
    // message time. Until a site or observation record has set one, GLONASS ephemerides are
    // dropped.
    if (raw_time_unset(raw->msg_time)) {
        trace_log(2, "binex 0x01-02: no current time\n");
        return RAW_NONE;
    }
    gloeph_t g{};
    g.sat = sat;
    const double tod = be_u4(p + 3);
    // The clock term in the record has the opposite sign to taun.
    g.taun = -be_r8(p + 7);
    g.gamn = be_r8(p + 15);
    const double tof = be_u4(p + 23);
    // The values are grouped by axis, 24 bytes apart: x position at 27, x velocity at 35, x
    // acceleration at 43, then y position at 51. Kilometres become metres.
    for (int i = 0; i < 3; i++) {
        g.pos[i] = be_r8(p + 27 + 24 * i) * 1000.0;
        g.vel[i] = be_r8(p + 35 + 24 * i) * 1000.0;
        g.acc[i] = be_r8(p + 43 + 24 * i) * 1000.0;
    }
    g.health = p[99] & 1;
    // Channel numbers can be negative, so the byte is read as signed: 0xF9 is -7.
    g.frq = static_cast<int8_t>(p[100]);
    g.age = p[101];
    g.dtaun = be_r8(p + 103);
    g.toe = glonass_time(raw->msg_time, tod);
    g.tof = glonass_time(raw->msg_time, tof);
    // Derives an issue number from the quarter hour of the Moscow day, rounded to the nearest: tod
    // 4500 gives 5.
    g.iode = static_cast<int>(std::floor(std::fmod(tod, 86400.0) / 900.0 + 0.5));
    const gloeph_t* stored = raw_stored_geph(raw, sat);
    // The toe is rebuilt from the message time for every record, so it is compared with a
    // tolerance of a second. A change of health makes the ephemeris new even at the same toe.
    const bool unchanged = stored && std::fabs(gnsstime_diff(stored->toe, g.toe)) < 1.0 &&
                           stored->health == g.health;
    return raw_store_geph(raw, g, unchanged);
}

int decode_sbas(rawctrl_t* raw, const uint8_t* p, int len) {
    if (!sub_length_ok(len, 98, 0x03)) return RAW_ERROR;
    // SBAS numbers are sent as they are, unlike GPS, GLONASS and Galileo.
    const int prn = p[0];
    const int sat = sat_from_system(SYS_SBS, prn);
    if (!sat) {
        trace_log(2, "binex 0x01-03: satellite error prn=%d\n", prn);
        return RAW_ERROR;
    }
    sbaseph_t s{};
    s.sat = sat;
    const int week = be_u2(p + 1);
    s.t0 = gnsstime_from_gpsweek(week, be_u4(p + 3));
    s.af0 = be_r8(p + 7);
    s.af1 = 0.0;
    // As for the other systems, the single week belongs to the reference time, and the
    // transmission time is moved to the week that fits it.
    s.tof = raw_near_week(gnsstime_from_gpsweek(week, be_u4(p + 19)), s.t0);
    for (int i = 0; i < 3; i++) {
        s.pos[i] = be_r8(p + 23 + 24 * i) * 1000.0;
        s.vel[i] = be_r8(p + 31 + 24 * i) * 1000.0;
        s.acc[i] = be_r8(p + 39 + 24 * i) * 1000.0;
    }
    s.health = p[95];
    s.ura = p[96];
    return raw_store_seph(raw, s);
}

// SISA index of a value in metres (negative values carry an index
// directly). The metres come in single precision: 10 um of allowance keep a
// value like 3.12 m (float 3.1199999) on its own index.
int sisa_index(double v) {
    // -1 means index 0 and -2 means index 1; values of -256 and below end at 255.
    if (v < 0.0) return v > -256.0 ? static_cast<int>(-std::trunc(v)) - 1 : 255;
    // The allowance is capped at 6.0 so that it cannot lift a value over that limit; larger values
    // go through unchanged.
    return sisa_to_index(v <= 6.0 ? std::min(v + 1e-5, 6.0) : v);
}

// Galileo (0x01-04, and 0x01-14 with its own toc and a double af0).
int decode_galileo(rawctrl_t* raw, const uint8_t* p, int len, int sub) {
    const bool extended = sub == 0x14;
    if (!sub_length_ok(len, extended ? 135 : 127, sub)) return RAW_ERROR;
    const int prn = p[0] + 1;
    const int sat = sat_from_system(SYS_GAL, prn);
    if (!sat) {
        trace_log(2, "binex 0x01-%02X: satellite error prn=%d\n", sub, prn);
        return RAW_ERROR;
    }
    // The extended layout inserts 4 bytes of toc at offset 11 and widens af0 by 4 more. Fields
    // between the two shift by x, those after af0 by y: tgd[0] moves from 11 to 15 and tgd[1] from
    // 31 to 39.
    const int x = extended ? 4 : 0;   // toc of its own
    const int y = extended ? 8 : 0;   // and af0 of 8 bytes
    kepleph_t e{};
    e.sat = sat;
    e.week = be_u2(p + 1);
    const double tow = be_i4(p + 3);
    e.toe_sow = be_i4(p + 7);
    // The shorter layout has no clock reference time, so toe serves as toc.
    const double toc = extended ? be_i4(p + 11) : e.toe_sow;
    e.tgd[0] = be_r4(p + 11 + x);
    e.iode = e.iodc = be_i4(p + 15 + x);
    e.af2 = be_r4(p + 19 + x);
    e.af1 = be_r4(p + 23 + x);
    e.af0 = extended ? be_r8(p + 27 + x) : be_r4(p + 27);
    e.tgd[1] = be_r4(p + 31 + y);
    e.delta_n = be_r4(p + 35 + y) * SC2RAD;
    e.m0 = be_r8(p + 39 + y);
    e.ecc = be_r8(p + 47 + y);
    const double sqrt_a = be_r8(p + 55 + y);
    e.a = sqrt_a * sqrt_a;
    e.cic = be_r4(p + 63 + y);
    e.crc = be_r4(p + 67 + y);
    e.cis = be_r4(p + 71 + y);
    e.crs = be_r4(p + 75 + y);
    e.cuc = be_r4(p + 79 + y);
    e.cus = be_r4(p + 83 + y);
    e.omega0 = be_r8(p + 87 + y);
    e.omega = be_r8(p + 95 + y);
    e.i0 = be_r8(p + 103 + y);
    e.omega_dot = be_r4(p + 111 + y) * SC2RAD;
    e.idot = be_r4(p + 115 + y) * SC2RAD;
    e.ura = sisa_index(be_r4(p + 119 + y));
    e.health = be_u2(p + 123 + y);
    e.code = be_u2(p + 125 + y);
    const bool fnav_only = raw_has_option(raw, "-GALFNAV");
    // If both options are given, -GALFNAV wins.
    const bool inav_only = raw_has_option(raw, "-GALINAV") && !fnav_only;
    // Bits 0x100 and 0x200 of the code tell F/NAV from I/NAV data. Filtering happens before the
    // store, so an unwanted message cannot replace a stored ephemeris.
    if ((fnav_only && !(e.code & 0x100)) || (inav_only && !(e.code & 0x200))) return RAW_NONE;
    e.toe = gnsstime_from_gpsweek(e.week, e.toe_sow);
    e.toc = raw_near_week(gnsstime_from_gpsweek(e.week, toc), e.toe);
    e.ttr = raw_near_week(gnsstime_from_gpsweek(e.week, tow), e.toe);
    const kepleph_t* stored = raw_stored_eph(raw, sat);
    return store_keplerian(raw, e, stored && stored->iode == e.iode);
}

// BeiDou group delay: a 10-bit one's-complement number of 0.1 ns.
double bds_tgd(uint32_t v) {
    // Negative values are the inverted low nine bits: 0x3FE inverts to 1 and gives -0.1 ns, while
    // 0x001 gives +0.1 ns.
    return (v & 0x200) ? -static_cast<double>(~v & 0x1FF) * 1e-10 : (v & 0x1FF) * 1e-10;
}

int decode_beidou(rawctrl_t* raw, const uint8_t* p, int len) {
    if (!sub_length_ok(len, 117, 0x05)) return RAW_ERROR;
    const int prn = p[0];
    const int sat = sat_from_system(SYS_CMP, prn);
    if (!sat) {
        trace_log(2, "binex 0x01-05: satellite error prn=%d\n", prn);
        return RAW_NONE;
    }
    kepleph_t e{};
    e.sat = sat;
    e.week = be_u2(p + 1);  // BeiDou week
    const double tow = be_i4(p + 3);
    const double toc = be_i4(p + 7);
    e.toe_sow = be_i4(p + 11);
    e.af2 = be_r4(p + 15);
    e.af1 = be_r4(p + 19);
    e.af0 = be_r4(p + 23);
    e.delta_n = be_r4(p + 27) * SC2RAD;
    e.m0 = be_r8(p + 31);
    e.ecc = be_r8(p + 39);
    const double sqrt_a = be_r8(p + 47);
    e.a = sqrt_a * sqrt_a;
    e.cic = be_r4(p + 55);
    e.crc = be_r4(p + 59);
    e.cis = be_r4(p + 63);
    e.crs = be_r4(p + 67);
    e.cuc = be_r4(p + 71);
    e.cus = be_r4(p + 75);
    e.omega0 = be_r8(p + 79);
    e.omega = be_r8(p + 87);
    e.i0 = be_r8(p + 95);
    e.omega_dot = be_r4(p + 103) * SC2RAD;
    e.idot = be_r4(p + 107) * SC2RAD;
    // Two packed words: the first holds health in bit 0, iodc in bits 1 to 5, iode in bits 6 to 10
    // and the flag in bits 11 to 13; the second holds ura in bits 0 to 3, the two group delays
    // from bits 4 and 14, and the code from bit 25.
    const uint32_t flags1 = be_u2(p + 111);
    const uint32_t flags2 = be_u4(p + 113);
    e.health = flags1 & 1;
    e.iodc = (flags1 >> 1) & 0x1F;
    e.iode = (flags1 >> 6) & 0x1F;
    e.flag = (flags1 >> 11) & 7;
    e.ura = flags2 & 0xF;
    e.tgd[0] = bds_tgd((flags2 >> 4) & 0x3FF);
    e.tgd[1] = bds_tgd((flags2 >> 14) & 0x3FF);
    e.code = (flags2 >> 25) & 0x7F;
    const int gps_week = e.week + 1356;  // BeiDou week 0 began in GPS week 1356, 14 s later
    // toe, toc and ttr are in GPS time, while e.week and e.toe_sow keep their BeiDou values; do
    // not mix the two when combining them.
    e.toe = gnsstime_from_gpsweek(gps_week, e.toe_sow + 14.0);
    e.toc = gnsstime_from_gpsweek(gps_week, toc + 14.0);
    e.ttr = raw_near_week(gnsstime_from_gpsweek(gps_week, tow + 14.0), e.toe);
    const kepleph_t* stored = raw_stored_eph(raw, sat);
    // The issue numbers have just five bits and repeat, so toe must match too. An exact comparison
    // works because both times come from the same arithmetic on whole seconds.
    const bool unchanged = stored && gnsstime_diff(stored->toe, e.toe) == 0.0 &&
                           stored->iode == e.iode && stored->iodc == e.iodc;
    return store_keplerian(raw, e, unchanged);
}

int decode_ephemeris(rawctrl_t* raw, const uint8_t* p, int len) {
    if (len < 2) {
        trace_log(2, "binex 0x01: length error len=%d\n", len);
        return RAW_ERROR;
    }
    const int sub = p[0];
    const int prn_byte = p[1];
    raw_label_append(raw, " subrec=%02X prn=%d", sub,
                     sub == 0x01 || sub == 0x02 || sub == 0x04 ? prn_byte + 1 : prn_byte);
    // From here the satellite number is byte 0, which is what the offsets in the decoders count
    // from.
    const uint8_t* q = p + 1;
    const int n = len - 1;
    switch (sub) {
    case 0x01:
    case 0x06: return decode_gps_like(raw, q, n, sub);
    case 0x02: return decode_glonass(raw, q, n);
    case 0x03: return decode_sbas(raw, q, n);
    case 0x04:
    case 0x14: return decode_galileo(raw, q, n, sub);
    case 0x05: return decode_beidou(raw, q, n);
    default:
        trace_log(3, "binex 0x01-%02X: not supported message\n", sub);
        return RAW_NONE;
    }
}

// ---- 0x7F-05 observations ----

// Observation codes of the signal code numbers, per system.
uint8_t code_of(int sys, int number) {
    // Indexed by the 5-bit code number of the record; 0 marks a number without a code. The entries
    // are single bytes, so sizeof gives the number of entries.
    static const uint8_t gps[] = {CODE_L1C, CODE_L1C, CODE_L1P, CODE_L1W, CODE_L1Y, CODE_L1M, CODE_L1X,
                                  CODE_L1N, 0, 0, CODE_L2W, CODE_L2C, CODE_L2D, CODE_L2S, CODE_L2L,
                                  CODE_L2X, CODE_L2P, CODE_L2W, CODE_L2Y, CODE_L2M, CODE_L2N, 0, 0,
                                  CODE_L5X, CODE_L5I, CODE_L5Q, CODE_L5X};
    static const uint8_t glo[] = {CODE_L1C, CODE_L1C, CODE_L1P, 0, 0, 0, 0, 0, 0, 0, CODE_L2C,
                                  CODE_L2C, CODE_L2P, CODE_L3X, CODE_L3I, CODE_L3Q, CODE_L3X};
    static const uint8_t gal[] = {CODE_L1C, CODE_L1A, CODE_L1B, CODE_L1C, CODE_L1X, CODE_L1Z,
                                  CODE_L5X, CODE_L5I, CODE_L5Q, CODE_L5X, CODE_L7X, CODE_L7I,
                                  CODE_L7Q, CODE_L7X, CODE_L8X, CODE_L8L, CODE_L8Q, CODE_L8X,
                                  CODE_L6X, CODE_L6A, CODE_L6B, CODE_L6C, CODE_L6X, CODE_L6Z};
    static const uint8_t sbs[] = {CODE_L1C, CODE_L1C, 0, 0, 0, 0, CODE_L5X, CODE_L5I, CODE_L5Q, CODE_L5X};
    // The first four entries use band 2 names for the B1 signal; decode_bnx_7f_05 turns that band
    // into frequency number 1.
    static const uint8_t bds[] = {CODE_L2X, CODE_L2I, CODE_L2Q, CODE_L2X, CODE_L7X, CODE_L7I,
                                  CODE_L7Q, CODE_L7X, CODE_L6X, CODE_L6I, CODE_L6Q, CODE_L6X,
                                  CODE_L1X, CODE_L1S, CODE_L1L, CODE_L1X};
    static const uint8_t qzs[] = {CODE_L1C, CODE_L1C, CODE_L1S, CODE_L1L, CODE_L1X, 0, 0,
                                  CODE_L2X, CODE_L2S, CODE_L2L, CODE_L2X, 0, 0, CODE_L5X,
                                  CODE_L5I, CODE_L5Q, CODE_L5X, 0, 0, CODE_L6X, CODE_L6S,
                                  CODE_L6L, CODE_L6X, 0, 0, 0, 0, 0, 0, 0, CODE_L1Z};
    const uint8_t* table = nullptr;
    int n = 0;
    switch (sys) {
    case SYS_GPS: table = gps, n = sizeof gps; break;
    case SYS_GLO: table = glo, n = sizeof glo; break;
    case SYS_GAL: table = gal, n = sizeof gal; break;
    case SYS_SBS: table = sbs, n = sizeof sbs; break;
    case SYS_CMP: table = bds, n = sizeof bds; break;
    case SYS_QZS: table = qzs, n = sizeof qzs; break;
    default: return 0;
    }
    // The tables are shorter than the 32 possible numbers, so the bound matters: 17 for GLONASS is
    // past its last entry and gives 0.
    return number >= 0 && number < n ? table[number] : 0;
}

// Filled in two steps: read_observation takes the values from the bytes, then decode_bnx_7f_05
// maps the code and sets freq and priority, on which assemble bases its choice of slots.
struct observation {
    uint8_t code = 0;
    int freq = 0;      // frequency number 1..7
    int priority = 0;
    // Range and phase are both in metres here; assemble turns the phase into cycles.
    double range = 0.0, phase = 0.0, doppler = 0.0, cn0 = 0.0;
    int slip = 0;
    int glo_channel = -8;  // GLONASS frequency number from the flags (-8: none)
};

// One observation of a satellite; `first_range` is the range of the
// satellite's first observation (0 for the first itself).
void read_observation(reader& r, bool first, double first_range, observation* o) {
    // Bit 7 announces flag bytes, bit 5 is the slip mark and the low five bits are the code
    // number.
    const uint8_t head = r.u1();
    o->slip = (head >> 5) & 1;
    const int code_number = head & 0x1F;
    o->code = static_cast<uint8_t>(code_number);  // mapped by the caller
    uint8_t flags[4] = {};
    if (head & 0x80) {
        for (int k = 0; k < 4 && r.ok; k++) {
            const uint8_t f = r.u1();
            // The low two bits of a flag byte say which of the four it is, and bit 7 says that
            // another follows. These bits stay in the stored value, so a received flags[2] is
            // nonzero even for channel 0.
            flags[f & 3] = f & 0x7F;
            if (!(f & 0x80)) break;
        }
    }
    // The channel is a signed 4-bit number: 0xF is -1. The pattern for -8 equals the "none" value
    // and is treated as such.
    if (flags[2]) o->glo_channel = static_cast<int>(sign_extend((flags[2] >> 2) & 0xF, 4));
    const bool has_doppler = flags[0] & 0x04;
    const bool has_slip_count = flags[0] & 0x08;
    const bool slip_count_2 = flags[0] & 0x10;
    const double resolution = (flags[0] & 0x20) ? 1e-4 : 2e-5;
    const bool compact = flags[0] & 0x40;

    // Signal strength comes in steps of 0.4 dB, refined by a signed 2-bit number of 0.1 dB found
    // further on: 105 gives 42.0, and a refinement of 3, meaning -1, makes it 41.9.
    o->cn0 = r.u1() * 0.4;
    if (first) {
        // The first range is absolute, in 40 bits: 2 for the signal strength, 32 in units of 64 mm
        // and 6 in millimetres. Units 1000 and 5 give 64.005 m.
        const uint64_t v = r.bits(5);
        o->cn0 += sign_extend(v >> 38, 2) * 0.1;
        o->range = static_cast<double>((v >> 6) & 0xFFFFFFFFu) * 0.064 + (v & 0x3F) * 0.001;
    } else if (compact) {
        // Later ranges are differences from the first one in millimetres: 20 signed bits here
        // reach about 524 m, while the 16 bits of the short form reach about 32 m.
        const uint64_t v = r.bits(3);
        o->cn0 += sign_extend(v >> 22, 2) * 0.1;
        o->range = first_range + sign_extend(v & 0xFFFFF, 20) * 0.001;
    } else {
        o->range = first_range + sign_extend(r.bits(2), 16) * 0.001;
    }
    const uint64_t ph = r.bits(3);
    if (compact) {
        o->phase = o->range + sign_extend(ph, 24) * resolution;
    } else {
        // In the short form a later observation has no room for the strength refinement beside its
        // range, so it sits in the top two bits of the phase word. The first observation already
        // got its refinement with the range.
        if (!first) o->cn0 += sign_extend(ph >> 22, 2) * 0.1;
        o->phase = o->range + sign_extend(ph & 0x3FFFFF, 22) * resolution;
    }
    if (has_doppler) o->doppler = sign_extend(r.bits(3), 24) / 256.0;
    if (has_slip_count) {
        // The count is not kept, but it must be read: the next observation starts right after it.
        const uint64_t count = r.bits(slip_count_2 ? 2 : 1);
        trace_log(5, "binex 0x7F-05: slip count=%llu\n", static_cast<unsigned long long>(count));
    }
}

// Any freq other than 1 is taken as the second band, so callers must pass 1 or 2.
double glonass_wavelength(int freq, int k) {
    return CLIGHT / (freq == 1 ? 1602.0e6 + k * 562.5e3 : 1246.0e6 + k * 437.5e3);
}

// The observations of one satellite into its record: for slots 0..2 the
// best code of frequency number slot + 1, the others into slots 3..5.
void assemble(rawctrl_t* raw, int sat, int sys, observation* obs, int n, satobs_t* rec) {
    *rec = satobs_t{};
    rec->time = raw->msg_time;
    rec->sat = static_cast<uint8_t>(sat);
    bool used[MAX_OBS_PER_SAT] = {};
    int slot_of[MAX_OBS_PER_SAT];
    for (int i = 0; i < n; i++) slot_of[i] = -1;
    // Picks the highest priority for each of the three main slots; on a tie the earlier
    // observation stays. Two codes on frequency 1 thus end in slot 0 and, for the loser, in an
    // extra slot.
    for (int slot = 0; slot < 3; slot++) {
        int best = -1;
        for (int i = 0; i < n; i++) {
            if (obs[i].freq != slot + 1 || used[i]) continue;
            if (best < 0 || obs[i].priority > obs[best].priority) best = i;
        }
        if (best >= 0) {
            used[best] = true;
            slot_of[best] = slot;
        }
    }
    int extra = 3;
    for (int i = 0; i < n && extra < OBS_NUM_SLOTS; i++) {
        // Takes the codes that lost and those of higher frequency numbers, in record order.
        // Observations without a code get no slot, and those beyond OBS_NUM_SLOTS are dropped.
        if (!used[i] && obs[i].code) slot_of[i] = extra++;
    }
    for (int i = 0; i < n; i++) {
        const int s = slot_of[i];
        if (s < 0) continue;
        const observation& o = obs[i];
        double lam = sat_wavelength(sat, o.freq - 1, &raw->nav_data);
        // A channel sent with the observation takes precedence over sat_wavelength, so these two
        // bands do not depend on the stored navigation data.
        if (sys == SYS_GLO && (o.freq == 1 || o.freq == 2) && o.glo_channel >= -7) {
            lam = glonass_wavelength(o.freq, o.glo_channel);
        }
        rec->P[s] = o.range;
        // Without a known wavelength the phase is stored as 0, which also avoids a division by
        // zero.
        rec->L[s] = lam > 0.0 ? o.phase / lam : 0.0;
        rec->D[s] = static_cast<float>(o.doppler);
        // Stored in quarters of a dB-Hz in one byte, hence the limits: 41.9 gives 167.6, rounded
        // to 168.
        const long snr = std::lround(o.cn0 * 4.0);
        rec->snr[s] = static_cast<uint8_t>(snr < 0 ? 0 : snr > 255 ? 255 : snr);
        rec->lli[s] = static_cast<uint8_t>(o.slip);
        rec->code[s] = o.code;
    }
}

// Fields 6 to 15 give SYS_NONE; the caller still reads past such a satellite's data.
int system_of(int field) {
    static const int systems[] = {SYS_GPS, SYS_GLO, SYS_SBS, SYS_GAL, SYS_CMP, SYS_QZS};
    return field >= 0 && field < 6 ? systems[field] : SYS_NONE;
}

int decode_bnx_7f_05(rawctrl_t* raw, const uint8_t* p, int len) {
    obsset_t& set = raw->obs_data;
    // Emptied first, so an early failure cannot leave observations of the previous record.
    set.n = 0;
    reader r{p, len};
    const uint8_t flag = r.u1();
    // The count is sent less one, so a record holds 1 to 64 satellites.
    const int nsat = (flag & 0x3F) + 1;
    if (flag & 0x80) r.take(3);  // receiver clock offset
    if (flag & 0x40) {
        const int systems = r.u1() & 0x0F;
        r.take(4 * systems);  // system time offsets
    }
    for (int i = 0; i < nsat && r.ok; i++) {
        const int prn = r.u1();
        const uint8_t head = r.u1();
        const int nobs = (head >> 4) & 7;
        const int sys = system_of(head & 0x0F);
        observation obs[MAX_OBS_PER_SAT];
        for (int j = 0; j < nobs && r.ok; j++) {
            // Ranges after the first are differences, so obs[0] must be read before the others.
            read_observation(r, j == 0, j == 0 ? 0.0 : obs[0].range, &obs[j]);
        }
        if (!r.ok) break;
        const int sat = sys ? sat_from_system(sys, prn) : 0;
        // Skipped after its bytes were read, which keeps the reader in place for the next
        // satellite.
        if (!sat || set.n >= RAW_MAX_OBS) continue;
        for (int j = 0; j < nobs; j++) {
            const int number = obs[j].code;
            obs[j].code = code_of(sys, number);
            // A number without a code keeps freq 0, so assemble gives it no slot.
            if (!obs[j].code) continue;
            int freq = 0;
            const char* text = obscode_to_text(obs[j].code, &freq);
            // Renumbers the BeiDou bands to 1, 2 and 3, since assemble gives main slots just to
            // those numbers. Galileo frequency 5 is moved to 2 below for the same reason.
            if (sys == SYS_CMP && text[0] == '2') freq = 1;  // B1I
            else if (sys == SYS_CMP && (freq == 5 || freq == 4)) freq = freq == 5 ? 2 : 3;
            if (sys == SYS_GAL && freq == 5) freq = 2;
            obs[j].freq = freq;
            obs[j].priority = obscode_priority(sys, obs[j].code, raw->rcv_opt);
        }
        assemble(raw, sat, sys, obs, nobs, &set.data[set.n++]);
    }
    // After a short read some values may be made-up zeros, so the whole record is dropped,
    // including satellites that were read in full.
    if (!r.ok) {
        trace_log(2, "binex 0x7F-05 length error: nsat=%2d len=%d\n", nsat, len);
        set.n = 0;
        return RAW_ERROR;
    }
    raw_label_append(raw, " nsat=%2d", nsat);
    return set.n > 0 ? RAW_OBS : RAW_NONE;
}

int decode_observations(rawctrl_t* raw, const uint8_t* p, int len) {
    if (len < 7) {
        trace_log(2, "binex 0x7F: length error len=%d\n", len);
        return RAW_ERROR;
    }
    // Four bytes of minutes and two of milliseconds: minute 10 with 30500 ms is 630.5 s. This is
    // set before the subrecord is looked at, so unsupported subrecords also update the message
    // time.
    raw->msg_time = binex_epoch(be_u4(p) * 60.0 + be_u2(p + 4) * 0.001);
    const int sub = p[6];
    if (raw->msg_text_on) {
        char text[64];
        raw_label_append(raw, " subrec=%02X time%s", sub, gnsstime_text(raw->msg_time, text, 3));
    }
    if (sub == 0x05) return decode_bnx_7f_05(raw, p + 7, len - 7);
    if (sub <= 0x04) trace_log(3, "binex 0x7f-%02x: not supported message\n", sub);
    return RAW_NONE;
}

// ---- framing ----

// The record in msg_buf (msg_len bytes without the checksum).
int decode_record(rawctrl_t* raw, bool* rejected) {
    const uint8_t* b = raw->msg_buf;
    const int id = b[1];
    uint32_t len = 0;
    // Reads the length field again to find where the body starts.
    const int size = read_ubnxi(b + 2, 4, &len);
    const int cs_bytes = checksum_bytes(raw->msg_len);
    uint32_t computed, received;
    if (cs_bytes == 1) {
        uint8_t x = 0;
        // Starts at 1 because the sync byte is not part of the checksum; the CRC below skips it
        // too.
        for (int i = 1; i < raw->msg_len; i++) x ^= b[i];
        computed = x;
        received = b[raw->msg_len];
    } else {
        computed = vav_crc16(b + 1, raw->msg_len - 1);
        received = be_u2(b + raw->msg_len);
    }
    // `rejected` separates a failed checksum from a decoding error: a failed one casts doubt on
    // the framing itself, while a decoding error comes from a record whose bounds were confirmed.
    if (computed != received) {
        trace_log(2, "binex 0x%02X parity error CS=%X %X\n", id, computed, received);
        *rejected = true;
        return RAW_ERROR;
    }
    raw_label(raw, "BINEX 0x%02X (%4d)", id, raw->msg_len);
    const uint8_t* p = b + 2 + size;
    const int n = static_cast<int>(len);
    switch (id) {
    case 0x00: return decode_site(raw, p, n);
    case 0x01: return decode_ephemeris(raw, p, n);
    case 0x7F: return decode_observations(raw, p, n);
    default:
        trace_log(3, "binex 0x%02X: not supported message\n", id);
        return RAW_NONE;
    }
}

int end_of_record(rawctrl_t* raw) {
    // Cleared before decoding, so the next byte starts a new sync search whatever the result.
    raw->msg_bytes = 0;
    bool rejected = false;
    const int result = decode_record(raw, &rejected);
    // The sync may have been a chance match inside other data, so the bytes already taken are
    // searched again for a real record.
    if (rejected) raw_rescan(raw, raw->msg_len + checksum_bytes(raw->msg_len), 2);
    return result;
}

bool is_sync(const uint8_t* w) { return w[0] == SYNC && permitted_id(w[1]); }

// Once the length field is whole: msg_len from it. RAW_NONE while the field
// is incomplete or the length is taken, RAW_ERROR (traced, record
// rejected) when the record and its checksum would not fit the buffer.
int take_length(rawctrl_t* raw) {
    uint32_t len = 0;
    const int size = read_ubnxi(raw->msg_buf + 2, raw->msg_bytes - 2, &len);
    if (!size) return RAW_NONE;
    // At least 3 once known, which is why msg_len 0 can stand for "length not read yet". The count
    // runs from the sync byte to the end of the body.
    const int64_t total = 2 + size + static_cast<int64_t>(len);
    const int cs = total <= 128 ? 1 : 2;
    // This is the check that keeps later writes inside msg_buf: bnx_byte and read_bnx store the
    // body and checksum without testing the bound again.
    if (total + cs > RAW_MSG_BYTES) {
        trace_log(2, "binex length error: len=%lld\n", static_cast<long long>(total - 1));
        raw_rescan(raw, raw->msg_bytes, 2);
        return RAW_ERROR;
    }
    raw->msg_len = static_cast<int>(total);
    return RAW_NONE;
}

// The state lies in two fields: msg_bytes 0 means searching for sync, msg_len 0 means reading the
// length field, and otherwise the body and checksum are being collected.
int bnx_byte(rawctrl_t* raw, uint8_t data) {
    if (raw->msg_bytes == 0) {
        if (raw_shift_sync(raw, data, 2, is_sync)) {
            raw->msg_bytes = 2;
            raw->msg_len = 0;
        }
        return RAW_NONE;
    }
    raw->msg_buf[raw->msg_bytes++] = data;
    // Returning here loses nothing: at least one checksum byte must still come, even for an empty
    // body.
    if (raw->msg_len == 0) return take_length(raw);
    if (raw->msg_bytes < raw->msg_len + checksum_bytes(raw->msg_len)) return RAW_NONE;
    return end_of_record(raw);
}

int read_bnx(rawctrl_t* raw, raw_source& src) {
    // A nonzero count means that an earlier call ran out of input inside a record; the search is
    // skipped and that record is continued.
    if (raw->msg_bytes == 0) {
        const int found = raw_seek_sync(raw, src, 2, is_sync, RAW_MSG_BYTES + 1);
        if (found != 1) return found;
        raw->msg_len = 0;
    }
    // The length field, byte by byte (1..4 bytes).
    while (raw->msg_len == 0) {
        if (src.read(raw->msg_buf + raw->msg_bytes, 1) < 1) return RAW_EOF;
        raw->msg_bytes++;
        if (take_length(raw) == RAW_ERROR) return RAW_ERROR;
    }
    const int total = raw->msg_len + checksum_bytes(raw->msg_len);
    // Adds what was really read, so a short read leaves the count right for the next call.
    raw->msg_bytes += src.read(raw->msg_buf + raw->msg_bytes, total - raw->msg_bytes);
    if (raw->msg_bytes < total) return RAW_EOF;
    return end_of_record(raw);
}

}  // namespace

int input_bnx(rawctrl_t* raw, uint8_t data) {
    if (trace_enabled(5)) trace_log(5, "input_bnx: data=%02x\n", data);
    // Bytes handed back after a rejected record wait between rescan_pos and rescan_end. While
    // there are some, the new byte has to go through raw_input_byte instead of straight to
    // bnx_byte.
    if (raw->rescan_end > raw->rescan_pos) return raw_input_byte(raw, data, 2, bnx_byte);
    return bnx_byte(raw, data);
}

int input_bnxf(rawctrl_t* raw, FILE* fp) {
    trace_log(4, "input_bnxf:\n");
    raw_source src{raw, fp, nullptr};
    return read_bnx(raw, src);
}

// Decodes a record that is already complete in msg_buf with msg_len set. A wrong checksum gives
// RAW_ERROR, but no bytes are searched again, unlike in end_of_record.
int decode_bnx(rawctrl_t* raw) {
    bool rejected = false;
    return decode_record(raw, &rejected);
}
