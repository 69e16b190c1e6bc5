// BeiDou D1 (non-geostationary: subframes 1-3) and D2 (geostationary: pages
// 1-10 of subframe 1) navigation messages. Each subframe or page is ten
// 30-bit words with their parity bits, packed most significant bit first;
// words 2-10 carry 22 data bits followed by 8 parity bits.
#include "common/bits.h"
#include "common/trace.h"
#include "rcv/navframe_support.h"
#include "rcv/rcv.h"

namespace {

using navframe::join_s;
using navframe::join_u;
using navframe::p2;
using navframe::SC2RAD;

// Turns raw BeiDou frames into one broadcast ephemeris. Both decoders first check that the
// expected subframes or pages sit in their slots and that their seconds of week follow on without
// a gap, then read and scale the fields. They compare toe with toc and finish in set_times, which
// builds the times from the broadcast week. Fields go straight into the caller's record as they
// are read, so a failed toe/toc comparison leaves it partly rewritten; the record is complete only
// after a return of 1.
uint32_t U(const uint8_t* b, int pos, int len) { return read_bits_u(b, pos, len); }
int32_t S(const uint8_t* b, int pos, int len) { return read_bits_s(b, pos, len); }

// Seconds of week of a subframe or page: 8 bits in word 1, 12 in word 2.
int sow_of(const uint8_t* b) { return static_cast<int>(join_u(b, 18, 8, 30, 12)); }

// k counts from 1, as subframes and pages do, so slot 3 starts two subframe lengths into the
// buffer.
const uint8_t* part(const uint8_t* buff, int k) { return buff + (k - 1) * RAW_BDS_SUBFRAME_BYTES; }

// Times of a BeiDou ephemeris: transmission time at the first subframe's
// second of week, toe and toc in the week handed over towards it.
void set_times(kepleph_t* eph, int week, int sow, double toe, double toc) {
    // ttr takes the week as broadcast, before the adjustment below, because that week belongs to
    // the transmission time. The three times are converted to GPS time, while week and toe_sow
    // stay in BeiDou terms.
    eph->ttr = gnsstime_bds_to_gps(gnsstime_from_bdsweek(week, sow));
    // Half a week is 302400 s. With sow 604500 and toe 0, toe is below 302100, so the week goes up
    // by one and toe lands 300 s after transmission instead of almost a week before it.
    if (toe > sow + 302400.0) week--;
    else if (toe < sow - 302400.0) week++;
    eph->toe = gnsstime_bds_to_gps(gnsstime_from_bdsweek(week, toe));
    // toc can share toe's week because both callers reject a set whose toc and toe differ.
    eph->toc = gnsstime_bds_to_gps(gnsstime_from_bdsweek(week, toc));
    eph->week = week;
    eph->toe_sow = toe;
    eph->code = 0;
}

}  // namespace

// Expects subframes 1, 2 and 3 in slots 1 to 3. The satellite number in eph is left alone, since
// no field read here names it.
int decode_bds_d1(const uint8_t* buff, kepleph_t* eph) {
    trace_log(3, "decode_bds_d1:\n");
    const uint8_t* s1 = part(buff, 1);
    const uint8_t* s2 = part(buff, 2);
    const uint8_t* s3 = part(buff, 3);
    const int frn1 = static_cast<int>(U(s1, 15, 3));
    const int frn2 = static_cast<int>(U(s2, 15, 3));
    const int frn3 = static_cast<int>(U(s3, 15, 3));
    if (frn1 != 1 || frn2 != 2 || frn3 != 3) {
        trace_log(3, "decode_bds_d1 error: frn=%d %d %d\n", frn1, frn2, frn3);
        return 0;
    }
    const int sow1 = sow_of(s1), sow2 = sow_of(s2), sow3 = sow_of(s3);
    // Subframes are 6 s apart, so 100, 106, 112 passes, while 100, 106, 142 means that subframe 3
    // belongs to a later frame. Fields split between subframes would otherwise be joined from
    // different sets.
    if (sow2 != sow1 + 6 || sow3 != sow2 + 6) {
        trace_log(3, "decode_bds_d1 error: sow=%d %d %d\n", sow1, sow2, sow3);
        return 0;
    }
    // Subframe 1: clock.
    eph->health = static_cast<int>(U(s1, 42, 1));
    eph->iodc = static_cast<int>(U(s1, 43, 5));  // AODC
    eph->ura = static_cast<int>(U(s1, 48, 4));
    const int week = static_cast<int>(U(s1, 60, 13));
    // toc is a 17-bit count of 8 s units, 9 bits in word 3 and 8 in word 4. High part 2 and low
    // part 5 give (2 * 256 + 5) * 8 = 4136 s.
    const double toc = join_u(s1, 73, 9, 90, 8) * 8.0;
    // Group delays come in units of 0.1 ns, so a raw -35 becomes -3.5e-9 s.
    eph->tgd[0] = S(s1, 98, 10) * 0.1e-9;
    eph->tgd[1] = join_s(s1, 108, 4, 120, 6) * 0.1e-9;
    eph->af2 = S(s1, 214, 11) * p2(-66);
    // Only the first part of a split signed field carries the sign; the low part is read unsigned.
    // High -1 and low 0 give -131072 before scaling.
    eph->af0 = join_s(s1, 225, 7, 240, 17) * p2(-33);
    eph->af1 = join_s(s1, 257, 5, 270, 17) * p2(-50);
    eph->iode = static_cast<int>(U(s1, 287, 5));  // AODE
    // Subframe 2: orbit.
    eph->delta_n = join_s(s2, 42, 10, 60, 6) * p2(-43) * SC2RAD;
    eph->cuc = join_s(s2, 66, 16, 90, 2) * p2(-31);
    eph->m0 = join_s(s2, 92, 20, 120, 12) * p2(-31) * SC2RAD;
    eph->ecc = join_u(s2, 132, 10, 150, 22) * p2(-33);
    eph->cus = S(s2, 180, 18) * p2(-31);
    eph->crc = join_s(s2, 198, 4, 210, 14) * p2(-6);
    eph->crs = join_s(s2, 224, 8, 240, 10) * p2(-6);
    const double sqrt_a = join_u(s2, 250, 12, 270, 20) * p2(-19);
    // The top 2 bits of toe close subframe 2 and the other 15 come from subframe 3, so neither
    // subframe gives toe alone.
    const uint32_t toe_high = U(s2, 290, 2);
    // Subframe 3: orbit.
    const uint32_t toe_low = static_cast<uint32_t>(join_u(s3, 42, 10, 60, 5));
    eph->i0 = join_s(s3, 65, 17, 90, 15) * p2(-31) * SC2RAD;
    eph->cic = join_s(s3, 105, 7, 120, 11) * p2(-31);
    eph->omega_dot = join_s(s3, 131, 11, 150, 13) * p2(-43) * SC2RAD;
    eph->cis = join_s(s3, 163, 9, 180, 9) * p2(-31);
    eph->idot = join_s(s3, 189, 13, 210, 1) * p2(-43) * SC2RAD;
    eph->omega0 = join_s(s3, 211, 21, 240, 11) * p2(-31) * SC2RAD;
    eph->omega = join_s(s3, 251, 11, 270, 21) * p2(-31) * SC2RAD;
    // High 1 and low 100 give (32768 + 100) * 8 = 262944 s.
    const double toe = ((toe_high << 15) | toe_low) * 8.0;

    // Both values are whole multiples of 8 s that a double holds exactly, so comparing them with
    // != is reliable.
    if (toc != toe) {
        trace_log(3, "decode_bds_d1 error: toe=%.0f toc=%.0f\n", toe, toc);
        return 0;
    }
    eph->a = sqrt_a * sqrt_a;
    set_times(eph, week, sow1, toe, toc);
    eph->flag = 1;  // non-geostationary orbit
    return 1;
}

// Follows the same steps as decode_bds_d1, but many D2 fields run over the end of a page. Their
// high bits wait in locals such as m0_high until the next page supplies the rest, so the pages
// have to be read in order.
int decode_bds_d2(const uint8_t* buff, kepleph_t* eph) {
    trace_log(3, "decode_bds_d2:\n");
    // No field is taken from page 2, so its slot is not looked at. An index into this list is
    // therefore not a page number.
    static const int PAGES[9] = {1, 3, 4, 5, 6, 7, 8, 9, 10};
    int pgn[9], sow[9];
    bool pages_ok = true, sow_ok = true;
    for (int i = 0; i < 9; i++) {
        const uint8_t* p = part(buff, PAGES[i]);
        pgn[i] = static_cast<int>(U(p, 42, 4));
        sow[i] = sow_of(p);
        if (pgn[i] != PAGES[i]) pages_ok = false;
        // Pages come 3 s apart, and leaving out page 2 makes the first step 6 s: with page 1 at
        // 300, page 3 must be at 306 and page 4 at 309.
        if (i > 0 && sow[i] != sow[i - 1] + (i == 1 ? 6 : 3)) sow_ok = false;
    }
    if (!pages_ok) {
        trace_log(3, "decode_bds_d2 error: pgn=%d %d %d %d %d %d %d %d %d\n", pgn[0], pgn[1],
                  pgn[2], pgn[3], pgn[4], pgn[5], pgn[6], pgn[7], pgn[8]);
        return 0;
    }
    if (!sow_ok) {
        trace_log(3, "decode_bds_d2 error: sow=%d %d %d %d %d %d %d %d %d\n", sow[0], sow[1],
                  sow[2], sow[3], sow[4], sow[5], sow[6], sow[7], sow[8]);
        return 0;
    }
    const uint8_t* p1 = part(buff, 1);
    const uint8_t* p3 = part(buff, 3);
    const uint8_t* p4 = part(buff, 4);
    const uint8_t* p5 = part(buff, 5);
    const uint8_t* p6 = part(buff, 6);
    const uint8_t* p7 = part(buff, 7);
    const uint8_t* p8 = part(buff, 8);
    const uint8_t* p9 = part(buff, 9);
    const uint8_t* p10 = part(buff, 10);

    // Page 1: clock parameters.
    eph->health = static_cast<int>(U(p1, 46, 1));
    eph->iodc = static_cast<int>(U(p1, 47, 5));  // AODC
    eph->ura = static_cast<int>(U(p1, 60, 4));
    const int week = static_cast<int>(U(p1, 64, 13));
    const double toc = join_u(p1, 77, 5, 90, 12) * 8.0;
    eph->tgd[0] = S(p1, 102, 10) * 0.1e-9;
    eph->tgd[1] = S(p1, 120, 10) * 0.1e-9;
    // Page 3: a0 and the high bits of a1.
    eph->af0 = join_s(p3, 72, 10, 90, 14) * p2(-33);
    const int32_t af1_high = S(p3, 104, 4);
    // Page 4.
    const double af1_mid = U(p4, 46, 6);
    // The factors 64 and 4096 make room for the 6 middle and 12 low bits. Parts -1, 63 and 4095
    // give (-64 + 63) * 4096 + 4095 = -1.
    eph->af1 = ((af1_high * 64.0 + af1_mid) * 4096.0 + U(p4, 60, 12)) * p2(-50);
    eph->af2 = join_s(p4, 72, 10, 90, 1) * p2(-66);
    eph->iode = static_cast<int>(U(p4, 91, 5));  // AODE
    eph->delta_n = S(p4, 96, 16) * p2(-43) * SC2RAD;
    const int32_t cuc_high = S(p4, 120, 14);
    // Page 5.
    eph->cuc = (cuc_high * 16.0 + U(p5, 46, 4)) * p2(-31);
    const int32_t m0_high = S(p5, 50, 2);
    // 2, 22 and 8 bits make up the 32-bit value. The sum runs in double, which holds every 32-bit
    // integer exactly, so joining the parts loses nothing.
    eph->m0 = ((m0_high * p2(22) + U(p5, 60, 22)) * 256.0 + U(p5, 90, 8)) * p2(-31) * SC2RAD;
    eph->cus = join_s(p5, 98, 14, 120, 4) * p2(-31);
    const double e_high = U(p5, 124, 10);
    // Page 6.
    eph->ecc = ((e_high * 64.0 + U(p6, 46, 6)) * 65536.0 + U(p6, 60, 16)) * p2(-33);
    const double sqrt_a =
        ((static_cast<double>(U(p6, 76, 6)) * p2(22) + U(p6, 90, 22)) * 16.0 + U(p6, 120, 4)) *
        p2(-19);
    const int32_t cic_high = S(p6, 124, 10);
    // Page 7.
    eph->cic = ((cic_high * 64.0 + U(p7, 46, 6)) * 4.0 + U(p7, 60, 2)) * p2(-31);
    eph->cis = S(p7, 62, 18) * p2(-31);
    const double toe = join_u(p7, 80, 2, 90, 15) * 8.0;
    const int32_t i0_high = S(p7, 105, 7);
    const double i0_mid = U(p7, 120, 14);
    // Page 8.
    eph->i0 = ((((i0_high * p2(14) + i0_mid) * 64.0) + U(p8, 46, 6)) * 32.0 + U(p8, 60, 5)) *
              p2(-31) * SC2RAD;
    eph->crc = join_s(p8, 65, 17, 90, 1) * p2(-6);
    eph->crs = S(p8, 91, 18) * p2(-6);
    const double omgd_high = join_s(p8, 109, 3, 120, 16);
    // Page 9.
    eph->omega_dot = (omgd_high * 32.0 + U(p9, 46, 5)) * p2(-43) * SC2RAD;
    // A signed field of one bit is either 0 or -1, so this bit is just the sign of omega0, worth
    // -2^31 in the joined value.
    const int32_t omg0_high = S(p9, 51, 1);
    eph->omega0 = ((omg0_high * p2(22) + U(p9, 60, 22)) * 512.0 + U(p9, 90, 9)) * p2(-31) * SC2RAD;
    const int32_t w_high = S(p9, 99, 2);
    // Page 10.
    eph->omega = (((w_high * 64.0 + U(p10, 46, 6)) * p2(22) + U(p10, 60, 22)) * 4.0 +
                  U(p10, 90, 2)) *
                 p2(-31) * SC2RAD;
    eph->idot = S(p10, 92, 14) * p2(-43) * SC2RAD;

    if (toc != toe) {
        trace_log(3, "decode_bds_d2 error: toe=%.0f toc=%.0f\n", toe, toc);
        return 0;
    }
    eph->a = sqrt_a * sqrt_a;
    set_times(eph, week, sow[0], toe, toc);
    eph->flag = 2;  // geostationary orbit
    return 1;
}
