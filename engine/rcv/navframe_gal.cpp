// Galileo I/NAV ephemeris from word types 0 to 5 (each a 128-bit word, its
// 6-bit type first, in a 16-byte slot).
#include "common/bits.h"
#include "common/trace.h"
#include "rcv/navframe_support.h"
#include "rcv/rcv.h"

namespace {

using navframe::p2;
using navframe::SC2RAD;

// Builds one Galileo ephemeris from six words held side by side. The decoder checks the word types
// and the time field, reads the fields word by word, then accepts the set only if the issue
// numbers agree and the satellite is known. Week and time of week from word 0 are used last, to
// place toe and toc. Orbit and clock fields are stored before the later checks, so eph is complete
// only after a return of 1.
uint32_t U(const uint8_t* b, int pos, int len) { return read_bits_u(b, pos, len); }
int32_t S(const uint8_t* b, int pos, int len) { return read_bits_s(b, pos, len); }

}  // namespace

// Slot i must hold word type i; words received in another order have to be sorted into place
// before the call.
int decode_gal_inav(const uint8_t* buff, kepleph_t* eph) {
    const uint8_t* w[6];
    int type[6];
    bool types_ok = true;
    for (int i = 0; i < 6; i++) {
        w[i] = buff + i * RAW_GAL_WORD_BYTES;
        type[i] = static_cast<int>(U(w[i], 0, 6));
        if (type[i] != i) types_ok = false;
    }
    if (!types_ok) {
        trace_log(3, "decode_gal_inav error: type=%d %d %d %d %d %d\n", type[0], type[1], type[2],
                  type[3], type[4], type[5]);
        return 0;
    }
    // Word 0: week and time of week (time field 2: both valid).
    const int time_field = static_cast<int>(U(w[0], 6, 2));
    if (time_field != 2) {
        trace_log(3, "decode_gal_inav error: word0-time=%d\n", time_field);
        return 0;
    }
    const int week = static_cast<int>(U(w[0], 96, 12));
    const double tow = U(w[0], 108, 20);
    // Word 1.
    const int iod1 = static_cast<int>(U(w[1], 6, 10));
    // toe and toc are sent in minutes: a raw 1440 becomes 86400 s.
    const double toe = U(w[1], 16, 14) * 60.0;
    eph->m0 = S(w[1], 30, 32) * p2(-31) * SC2RAD;
    eph->ecc = U(w[1], 62, 32) * p2(-33);
    const double sqrt_a = U(w[1], 94, 32) * p2(-19);
    // Word 2.
    const int iod2 = static_cast<int>(U(w[2], 6, 10));
    eph->omega0 = S(w[2], 16, 32) * p2(-31) * SC2RAD;
    eph->i0 = S(w[2], 48, 32) * p2(-31) * SC2RAD;
    eph->omega = S(w[2], 80, 32) * p2(-31) * SC2RAD;
    eph->idot = S(w[2], 112, 14) * p2(-43) * SC2RAD;
    // Word 3.
    const int iod3 = static_cast<int>(U(w[3], 6, 10));
    eph->omega_dot = S(w[3], 16, 24) * p2(-43) * SC2RAD;
    eph->delta_n = S(w[3], 40, 16) * p2(-43) * SC2RAD;
    eph->cuc = S(w[3], 56, 16) * p2(-29);
    eph->cus = S(w[3], 72, 16) * p2(-29);
    eph->crc = S(w[3], 88, 16) * p2(-5);
    eph->crs = S(w[3], 104, 16) * p2(-5);
    eph->ura = static_cast<int>(U(w[3], 120, 8));  // SISA
    // Word 4.
    const int iod4 = static_cast<int>(U(w[4], 6, 10));
    const int svid = static_cast<int>(U(w[4], 16, 6));
    eph->cic = S(w[4], 22, 16) * p2(-29);
    eph->cis = S(w[4], 38, 16) * p2(-29);
    const double toc = U(w[4], 54, 14) * 60.0;
    eph->af0 = S(w[4], 68, 31) * p2(-34);
    eph->af1 = S(w[4], 99, 21) * p2(-46);
    eph->af2 = S(w[4], 120, 6) * p2(-59);
    // Word 5: group delays, health and data validity.
    eph->tgd[0] = S(w[5], 47, 10) * p2(-32);  // BGD E1/E5a
    eph->tgd[1] = S(w[5], 57, 10) * p2(-32);  // BGD E1/E5b
    const int e5b_hs = static_cast<int>(U(w[5], 67, 2));
    const int e1b_hs = static_cast<int>(U(w[5], 69, 2));
    const int e5b_dvs = static_cast<int>(U(w[5], 71, 1));
    const int e1b_dvs = static_cast<int>(U(w[5], 72, 1));

    // Equal issue numbers tie words 1 to 4 to one parameter set; 57, 57, 58, 57 fails because word
    // 3 would add corrections from another set. Words 0 and 5 take no part in this comparison.
    if (iod1 != iod2 || iod1 != iod3 || iod1 != iod4) {
        trace_log(3, "decode_gal_inav error: ionav=%d %d %d %d\n", iod1, iod2, iod3, iod4);
        return 0;
    }
    eph->sat = sat_from_system(SYS_GAL, svid);
    if (!eph->sat) {
        trace_log(2, "decode_gal_inav svid error: svid=%d\n", svid);
        return 0;
    }
    eph->iode = eph->iodc = iod1;
    // Bits 7-8 hold e5b_hs, bit 6 e5b_dvs, bits 1-2 e1b_hs and bit 0 e1b_dvs. Both health values
    // at 1 with both validity bits 0 give 128 + 2 = 130.
    eph->health = (e5b_hs << 7) | (e5b_dvs << 6) | (e1b_hs << 1) | e1b_dvs;
    eph->a = sqrt_a * sqrt_a;
    eph->toe_sow = toe;
    eph->code = 513;  // I/NAV on E1-B, clock for E5b/E1

    // Times: toe moved by one week towards the transmission time.
    eph->ttr = gnsstime_from_galweek(week, tow);
    int toe_week = week;
    // With tow 604000 and toe 600 the difference is -603400 s, so toe_week goes up by one and toe
    // falls 1400 s after ttr.
    const double tt = gnsstime_diff(gnsstime_from_galweek(week, toe), eph->ttr);
    if (tt > 302400.0) toe_week--;
    else if (tt < -302400.0) toe_week++;
    eph->toe = gnsstime_from_galweek(toe_week, toe);
    eph->toc = gnsstime_from_galweek(toe_week, toc);
    // Galileo week 0 is GPS week 1024, so Galileo week 1200 is stored as 2224.
    eph->week = toe_week + 1024;  // GPS week of toe
    return 1;
}
