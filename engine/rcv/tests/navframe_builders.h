// Navigation frames built field by field at the positions of the public
// interface documents (GPS IS-GPS-200 LNAV, BeiDou B1I D1, Galileo OS SIS
// I/NAV, GLONASS L1/L2 strings), for the frame-decoder tests.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "common/bits.h"

namespace rcvtest {

// GPS LNAV subframe: ten 24-bit data words packed (bit 0 = bit 1 of word 1).
struct LnavSubframe {
    std::array<uint8_t, 30> b{};
    // IS-GPS-200 style: word w (1..10), first bit f (1..24) of that word.
    LnavSubframe& set(int w, int f, int len, int64_t v) {
        write_bits_u(b.data(), (w - 1) * 24 + f - 1, len, static_cast<uint32_t>(v));
        return *this;
    }
    static LnavSubframe make(int id, int tow_count) {
        LnavSubframe s;
        s.set(1, 1, 8, 0x8B).set(2, 1, 17, tow_count).set(2, 20, 3, id);
        return s;
    }
};

// Subframe 1 with week (10 bits), IODC, TGD and toc.
inline LnavSubframe lnav_sf1(int week10, int iodc, int tgd, int toc16, int tow_count) {
    return LnavSubframe::make(1, tow_count)
        .set(3, 1, 10, week10)
        .set(3, 23, 2, iodc >> 8)
        .set(7, 17, 8, tgd & 0xFF)
        .set(8, 1, 8, iodc & 0xFF)
        .set(8, 9, 16, toc16);
}
inline LnavSubframe lnav_sf2(int iode, int toe16, int tow_count) {
    return LnavSubframe::make(2, tow_count)
        .set(3, 1, 8, iode)
        .set(8, 17, 8, 0xA1)  // sqrt(A) high byte: a GPS-like orbit
        .set(10, 1, 16, toe16);
}
inline LnavSubframe lnav_sf3(int iode, int tow_count) {
    return LnavSubframe::make(3, tow_count).set(10, 1, 8, iode);
}

// BeiDou D1 subframe: ten 30-bit words packed (38 bytes); words 2-10 carry
// 22 data bits then 8 parity bits.
struct BdsSubframe {
    std::array<uint8_t, 38> b{};
    BdsSubframe& at(int pos, int len, uint32_t v) {
        write_bits_u(b.data(), pos, len, v);
        return *this;
    }
    static BdsSubframe make(int frame_id, int sow) {
        BdsSubframe s;
        s.at(0, 11, 0x712).at(15, 3, frame_id).at(18, 8, sow >> 12).at(30, 12, sow & 0xFFF);
        return s;
    }
};

// Galileo I/NAV word (128 bits) of a type.
struct GalWord {
    std::array<uint8_t, 16> b{};
    GalWord& at(int pos, int len, uint32_t v) {
        write_bits_u(b.data(), pos, len, v);
        return *this;
    }
};

// The seven I/NAV words of a complete ephemeris (types 0..6) with one
// IODnav per word 1..4.
inline std::array<GalWord, 7> gal_words(int svid, int wn, int tow, int toe_min10, const int iod[4]) {
    std::array<GalWord, 7> w;
    for (int t = 0; t < 7; t++) w[t].at(0, 6, t);
    w[0].at(6, 2, 2).at(96, 12, wn).at(108, 20, tow);
    for (int t = 1; t <= 4; t++) w[t].at(6, 10, iod[t - 1]);
    w[1].at(16, 14, toe_min10).at(94, 32, 0xAB8A0000u);  // sqrt(A) about 5440.6 m^0.5
    w[4].at(16, 6, svid).at(54, 14, toe_min10);          // toc = toe
    return w;
}

// GLONASS string k (85 bits, bit 0 = the idle bit) of slot n with tk and tb.
struct GloString {
    std::array<uint8_t, 11> b{};
    GloString& at(int pos, int len, uint32_t v) {
        write_bits_u(b.data(), pos, len, v);
        return *this;
    }
};

inline std::array<GloString, 4> glo_strings(int slot, int tk_h, int tk_m, int tk_30s, int tb) {
    std::array<GloString, 4> s;
    for (int k = 0; k < 4; k++) s[k].at(1, 4, k + 1);
    s[0].at(9, 5, tk_h).at(14, 6, tk_m).at(20, 1, tk_30s);
    s[1].at(9, 7, tb);
    s[3].at(70, 5, slot);
    return s;
}

}  // namespace rcvtest
