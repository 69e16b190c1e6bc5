// Satellites, systems and signal codes: satellite numbers, system bits,
// observation codes with their texts and priorities, and the per-satellite
// usability and SNR gates.
#pragma once

#include <cmath>
#include <cstdint>

#include "common/options.h"

// System bits; masks combine them.
constexpr int SYS_NONE = 0x00;
constexpr int SYS_GPS = 0x01;
constexpr int SYS_SBS = 0x02;  // SBAS
constexpr int SYS_GLO = 0x04;
constexpr int SYS_GAL = 0x08;
constexpr int SYS_QZS = 0x10;
constexpr int SYS_CMP = 0x20;  // BeiDou
constexpr int SYS_IRN = 0x40;  // NavIC
constexpr int SYS_LEO = 0x80;  // in the mask space only: no satellite numbers
constexpr int SYS_ALL = 0xFF;

// Satellite numbers 1..MAX_SAT (0 is none); per-satellite tables have
// MAX_SAT entries indexed by number - 1. Numbers follow the system order
// below, so a satellite's number depends on the ranges before it: nothing
// stores a satellite number in a file (files carry ids such as "C45").
constexpr int MIN_PRN_GPS = 1, MAX_PRN_GPS = 32;      // numbers 1..32
constexpr int MIN_PRN_GLO = 1, MAX_PRN_GLO = 27;      // numbers 33..59 (slot)
constexpr int MIN_PRN_GAL = 1, MAX_PRN_GAL = 36;      // numbers 60..95
constexpr int MIN_PRN_QZS = 193, MAX_PRN_QZS = 202;   // numbers 96..105
constexpr int MIN_PRN_CMP = 1, MAX_PRN_CMP = 63;      // numbers 106..168
constexpr int MIN_PRN_IRN = 1, MAX_PRN_IRN = 14;      // numbers 169..182
constexpr int MIN_PRN_SBS = 120, MAX_PRN_SBS = 158;   // numbers 183..221
constexpr int NUM_SAT_GPS = MAX_PRN_GPS - MIN_PRN_GPS + 1;
constexpr int NUM_SAT_GLO = MAX_PRN_GLO - MIN_PRN_GLO + 1;
constexpr int NUM_SAT_GAL = MAX_PRN_GAL - MIN_PRN_GAL + 1;
constexpr int NUM_SAT_QZS = MAX_PRN_QZS - MIN_PRN_QZS + 1;
constexpr int NUM_SAT_CMP = MAX_PRN_CMP - MIN_PRN_CMP + 1;
constexpr int NUM_SAT_IRN = MAX_PRN_IRN - MIN_PRN_IRN + 1;
constexpr int NUM_SAT_SBS = MAX_PRN_SBS - MIN_PRN_SBS + 1;
// Number just before each system's first satellite.
constexpr int SAT_BASE_GPS = 0;
constexpr int SAT_BASE_GLO = SAT_BASE_GPS + NUM_SAT_GPS;
constexpr int SAT_BASE_GAL = SAT_BASE_GLO + NUM_SAT_GLO;
constexpr int SAT_BASE_QZS = SAT_BASE_GAL + NUM_SAT_GAL;
constexpr int SAT_BASE_CMP = SAT_BASE_QZS + NUM_SAT_QZS;
constexpr int SAT_BASE_IRN = SAT_BASE_CMP + NUM_SAT_CMP;
constexpr int SAT_BASE_SBS = SAT_BASE_IRN + NUM_SAT_IRN;
constexpr int MAX_SAT = SAT_BASE_SBS + NUM_SAT_SBS;
static_assert(OPT_NUM_SATS == MAX_SAT, "option tables follow the satellite numbering");
static_assert(MAX_SAT == 221, "satellite numbering: GPS 32, GLONASS 27, Galileo 36, QZSS 10, "
                              "BeiDou 63, NavIC 14, SBAS 39");

// Observation codes: 0 none, 1..MAX_OBSCODE a signal named by band digit and
// RINEX tracking-mode letter. Each belongs to a frequency number 1..7 that
// selects the column of the priority table.
constexpr int MAX_OBSCODE = 68;
constexpr int NUM_CODE_FREQ = 7;
constexpr int MAX_CODE_PRI_LEN = 15;  // letters per priority text

constexpr uint8_t CODE_NONE = 0;
constexpr uint8_t CODE_L1C = 1;
constexpr uint8_t CODE_L1P = 2;
constexpr uint8_t CODE_L1W = 3;
constexpr uint8_t CODE_L1Y = 4;
constexpr uint8_t CODE_L1M = 5;
constexpr uint8_t CODE_L1N = 6;
constexpr uint8_t CODE_L1S = 7;
constexpr uint8_t CODE_L1L = 8;
constexpr uint8_t CODE_L1E = 9;
constexpr uint8_t CODE_L1A = 10;
constexpr uint8_t CODE_L1B = 11;
constexpr uint8_t CODE_L1X = 12;
constexpr uint8_t CODE_L1Z = 13;
constexpr uint8_t CODE_L2C = 14;
constexpr uint8_t CODE_L2D = 15;
constexpr uint8_t CODE_L2S = 16;
constexpr uint8_t CODE_L2L = 17;
constexpr uint8_t CODE_L2X = 18;
constexpr uint8_t CODE_L2P = 19;
constexpr uint8_t CODE_L2W = 20;
constexpr uint8_t CODE_L2Y = 21;
constexpr uint8_t CODE_L2M = 22;
constexpr uint8_t CODE_L2N = 23;
constexpr uint8_t CODE_L5I = 24;
constexpr uint8_t CODE_L5Q = 25;
constexpr uint8_t CODE_L5X = 26;
constexpr uint8_t CODE_L7I = 27;
constexpr uint8_t CODE_L7Q = 28;
constexpr uint8_t CODE_L7X = 29;
constexpr uint8_t CODE_L6A = 30;
constexpr uint8_t CODE_L6B = 31;
constexpr uint8_t CODE_L6C = 32;
constexpr uint8_t CODE_L6X = 33;
constexpr uint8_t CODE_L6Z = 34;
constexpr uint8_t CODE_L6S = 35;
constexpr uint8_t CODE_L6L = 36;
constexpr uint8_t CODE_L8L = 37;
constexpr uint8_t CODE_L8Q = 38;
constexpr uint8_t CODE_L8X = 39;
constexpr uint8_t CODE_L2I = 40;
constexpr uint8_t CODE_L2Q = 41;
constexpr uint8_t CODE_L6I = 42;
constexpr uint8_t CODE_L6Q = 43;
constexpr uint8_t CODE_L3I = 44;
constexpr uint8_t CODE_L3Q = 45;
constexpr uint8_t CODE_L3X = 46;
constexpr uint8_t CODE_L1I = 47;
constexpr uint8_t CODE_L1Q = 48;
constexpr uint8_t CODE_L5A = 49;
constexpr uint8_t CODE_L5B = 50;
constexpr uint8_t CODE_L5C = 51;
constexpr uint8_t CODE_L9A = 52;
constexpr uint8_t CODE_L9B = 53;
constexpr uint8_t CODE_L9C = 54;
constexpr uint8_t CODE_L9X = 55;
constexpr uint8_t CODE_L1D = 56;
constexpr uint8_t CODE_L5D = 57;
constexpr uint8_t CODE_L5P = 58;
constexpr uint8_t CODE_L5Z = 59;
constexpr uint8_t CODE_L6E = 60;
constexpr uint8_t CODE_L7D = 61;
constexpr uint8_t CODE_L7P = 62;
constexpr uint8_t CODE_L7Z = 63;
constexpr uint8_t CODE_L8D = 64;
constexpr uint8_t CODE_L8P = 65;
constexpr uint8_t CODE_L4A = 66;
constexpr uint8_t CODE_L4B = 67;
constexpr uint8_t CODE_L4X = 68;

// Satellite number of a system bit and PRN; 0 when the PRN is outside the
// system's range or the bit is not a single system.
int sat_from_system(int sys, int prn);
// System bit of a satellite number and its PRN (0 and PRN 0 when invalid).
// Inline, from a table made at compile time: asked for every satellite of
// every epoch.
namespace sat_numbering {
constexpr int sat_to_system_by_range(int sat, int* prn) {
    int sys = SYS_NONE, p = 0;
    if (sat < 1) {
        // none
    } else if (sat <= SAT_BASE_GLO) {
        sys = SYS_GPS, p = sat - SAT_BASE_GPS - 1 + MIN_PRN_GPS;
    } else if (sat <= SAT_BASE_GAL) {
        sys = SYS_GLO, p = sat - SAT_BASE_GLO - 1 + MIN_PRN_GLO;
    } else if (sat <= SAT_BASE_QZS) {
        sys = SYS_GAL, p = sat - SAT_BASE_GAL - 1 + MIN_PRN_GAL;
    } else if (sat <= SAT_BASE_CMP) {
        sys = SYS_QZS, p = sat - SAT_BASE_QZS - 1 + MIN_PRN_QZS;
    } else if (sat <= SAT_BASE_IRN) {
        sys = SYS_CMP, p = sat - SAT_BASE_CMP - 1 + MIN_PRN_CMP;
    } else if (sat <= SAT_BASE_SBS) {
        sys = SYS_IRN, p = sat - SAT_BASE_IRN - 1 + MIN_PRN_IRN;
    } else if (sat <= MAX_SAT) {
        sys = SYS_SBS, p = sat - SAT_BASE_SBS - 1 + MIN_PRN_SBS;
    }
    *prn = p;
    return sys;
}

// System bit and PRN of every satellite number (index 0: none), made at
// compile time from the ranges; loops over every satellite look them up.
struct sat_table_t {
    uint8_t sys[MAX_SAT + 1];
    uint8_t prn[MAX_SAT + 1];
};

constexpr sat_table_t make_sat_table() {
    sat_table_t t{};
    for (int sat = 0; sat <= MAX_SAT; sat++) {
        int p = 0;
        t.sys[sat] = static_cast<uint8_t>(sat_to_system_by_range(sat, &p));
        t.prn[sat] = static_cast<uint8_t>(p);
    }
    return t;
}

inline constexpr sat_table_t SAT_TABLE = make_sat_table();
static_assert(SAT_TABLE.sys[MAX_SAT] == SYS_SBS && SAT_TABLE.prn[MAX_SAT] == MAX_PRN_SBS, "SBAS last");

}  // namespace sat_numbering
inline int sat_to_system(int sat, int* prn) {
    if (sat < 0 || sat > MAX_SAT) {
        if (prn) *prn = 0;
        return SYS_NONE;
    }
    if (prn) *prn = sat_numbering::SAT_TABLE.prn[sat];
    return sat_numbering::SAT_TABLE.sys[sat];
}
// System bit of a system letter (G R E J C I S); SYS_NONE for another.
int sys_from_letter(char letter);
// Satellite number of a system letter and the two-digit number of an id
// (J and S numbers count from PRN 193 and 120); 0 for none.
int sat_from_letter(char letter, int number);
// Satellite number of an id ("G05", "R12", "J01", "S20", "120"); 0 for none.
int sat_from_id(const char* id);
// Writes the id of a satellite number into id (at least 4 bytes); empty for
// an invalid number. Returns id.
char* sat_to_id(int sat, char* id);

// Two-character text of a code ("" for 0 or above MAX_OBSCODE) and its
// frequency number (0 when invalid).
const char* obscode_to_text(uint8_t code, int* freq);
// Code of a two-character text; 0 (frequency 0) when it names no code.
uint8_t obscode_from_text(const char* text, int* freq);
// Priority 0..15 of a code for a system; a receiver option such as "-GL1P"
// forces a band to one tracking mode (15) and rejects the others (0).
int obscode_priority(int sys, uint8_t code, const char* opt);
// Replaces the priority texts of every system in sys for frequency number
// freq (1..7); texts longer than MAX_CODE_PRI_LEN are cut.
void setcodepri(int sys, int freq, const char* pri);

// 1 when the satellite must not be used: no ephemeris (svh < 0), excluded by
// the options, system not selected, unhealthy, or accuracy worse than 300 m
// (var in m^2). opt may be null.
int sat_unusable(int sat, double var, int svh, const procopt_t* opt);
// 1 when snr (dB-Hz) is below the mask at elevation el (rad) for receiver rcv
// (0 rover, 1 base) and frequency slot 0..2. Inline: asked for every
// satellite and frequency of every epoch.
inline int snr_masked(int rcv, int slot, double el, double snr, const snrmask_t* mask) {
    if (!mask || rcv < 0 || rcv > 1 || !mask->enabled[rcv]) return 0;
    if (slot < 0 || slot > 2 || snr == 0.0) return 0;
    constexpr double rad_to_deg = 180.0 / 3.14159265358979323846;
    const double a = (el * rad_to_deg + 5.0) / 10.0;
    const double i = std::floor(a);
    const double* m = mask->mask[slot];
    double threshold;
    if (!(i >= 1.0)) {  // also a NaN elevation
        threshold = m[0];
    } else if (i > 8.0) {
        threshold = m[8];
    } else {
        const int k = static_cast<int>(i);
        const double f = a - i;
        threshold = (1.0 - f) * m[k - 1] + f * m[k];
    }
    return snr < threshold ? 1 : 0;
}
