// GLONASS navigation strings: the immediate data of strings 1 to 4 as an
// ephemeris, and the Hamming check of one string. A string is 85 bits, most
// significant (transmitted first) at bit 0: the idle bit, the 4-bit string
// number, the data, and the 8 check bits at bits 77..84 (the interface
// document numbers bits 85..1, so its bit k lies at position 85 - k).
#include <cmath>

#include "common/bits.h"
#include "common/trace.h"
#include "rcv/navframe_support.h"
#include "rcv/rcv.h"

namespace {

using navframe::p2;
using navframe::glonass_day_time;

uint32_t U(const uint8_t* b, int pos, int len) { return read_bits_u(b, pos, len); }
double SM(const uint8_t* b, int pos, int len) { return read_bits_sign_magnitude(b, pos, len); }

}  // namespace

int decode_glostr(const uint8_t* buff, gloeph_t* geph) {
    trace_log(3, "decode_glostr:\n");
    const uint8_t* s[4];
    int frn[4];
    for (int i = 0; i < 4; i++) {
        s[i] = buff + i * RAW_GLO_STRING_BYTES;
        frn[i] = static_cast<int>(U(s[i], 1, 4));
    }
    if (frn[0] != 1 || frn[1] != 2 || frn[2] != 3 || frn[3] != 4) {
        trace_log(3, "decode_glostr error: frn=%d %d %d %d\n", frn[0], frn[1], frn[2], frn[3]);
        return 0;
    }
    // String 1: tk, x.
    const int tk_h = static_cast<int>(U(s[0], 9, 5));
    const int tk_m = static_cast<int>(U(s[0], 14, 6));
    const int tk_s = static_cast<int>(U(s[0], 20, 1)) * 30;
    geph->vel[0] = SM(s[0], 21, 24) * p2(-20) * 1e3;
    geph->acc[0] = SM(s[0], 45, 5) * p2(-30) * 1e3;
    geph->pos[0] = SM(s[0], 50, 27) * p2(-11) * 1e3;
    // String 2: Bn, tb, y.
    geph->health = static_cast<int>(U(s[1], 5, 3));
    const int tb = static_cast<int>(U(s[1], 9, 7));
    geph->vel[1] = SM(s[1], 21, 24) * p2(-20) * 1e3;
    geph->acc[1] = SM(s[1], 45, 5) * p2(-30) * 1e3;
    geph->pos[1] = SM(s[1], 50, 27) * p2(-11) * 1e3;
    // String 3: gamma_n, z.
    geph->gamn = SM(s[2], 6, 11) * p2(-40);
    geph->vel[2] = SM(s[2], 21, 24) * p2(-20) * 1e3;
    geph->acc[2] = SM(s[2], 45, 5) * p2(-30) * 1e3;
    geph->pos[2] = SM(s[2], 50, 27) * p2(-11) * 1e3;
    // String 4: tau_n, delta tau_n, En, FT, slot n.
    geph->taun = SM(s[3], 5, 22) * p2(-30);
    geph->dtaun = SM(s[3], 27, 5) * p2(-30);
    geph->age = static_cast<int>(U(s[3], 32, 5));
    geph->ura = static_cast<int>(U(s[3], 52, 4));
    const int slot = static_cast<int>(U(s[3], 70, 5));

    geph->sat = sat_from_system(SYS_GLO, slot);
    if (!geph->sat) {
        trace_log(2, "decode_glostr error: slot=%d\n", slot);
        return 0;
    }
    geph->iode = tb;
    geph->frq = 0;
    const gnsstime_t received = geph->tof;
    geph->tof = glonass_day_time(received, tk_h * 3600.0 + tk_m * 60.0 + tk_s);
    geph->toe = glonass_day_time(received, tb * 900.0);
    return 1;
}

int check_glostr(const uint8_t* buff) {
    // Data bits b9..b85 sit at the positions of a Hamming code that leave out
    // the powers of two; check sum k (1..7) covers the data bits whose
    // position has bit k-1 set, plus its own check bit b_k. The eighth sum
    // covers all 85 bits.
    int failed = 0;
    bool overall_failed = false;
    int sums[7] = {};
    int total = 0;
    int position = 2;
    for (int k = 9; k <= 85; k++) {
        do position++;
        while ((position & (position - 1)) == 0);  // skip powers of two
        const int bit = static_cast<int>(U(buff, 85 - k, 1));
        total ^= bit;
        for (int c = 0; c < 7; c++) {
            if (position & (1 << c)) sums[c] ^= bit;
        }
    }
    for (int c = 0; c < 7; c++) {
        const int check = static_cast<int>(U(buff, 85 - (c + 1), 1));
        if (sums[c] ^ check) failed++;
    }
    for (int k = 1; k <= 8; k++) total ^= static_cast<int>(U(buff, 85 - k, 1));
    if (total) {
        failed++;
        overall_failed = true;
    }
    return failed == 0 || (failed == 2 && overall_failed) ? 1 : 0;
}
