/*
 * Checks the translation between satellite numbers, ids, systems and PRNs, the observation code
 * texts and priorities, and the gates that reject a satellite or a weak signal. Tests with many
 * inputs walk a local table and name the failing row, so a new rule can be covered by a new row.
 * The code-priority table is shared by the whole process: Priorities expects its built-in rows,
 * while SetCodePriorityReplacesSelectedRows rewrites two of them and must put them back, or the
 * outcome would depend on test order.
 */
#include "common/satellites.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

namespace {

// Elevations are listed in degrees in the mask cases, but snr_masked takes radians.
constexpr double DEG = 3.14159265358979323846 / 180.0;

// Ids follow RINEX 3: "Snn" is SBAS PRN 100 + nn, "Jnn" QZSS PRN 192 + nn.
TEST(Satellites, IdsToNumbers) {
    // Satellite numbers run on from system to system: GPS 1-32, GLONASS 33-59, Galileo 60-95, QZSS
    // 96-105, BeiDou 106-168, IRNSS 169-182, SBAS 183-221. C38 is therefore 105 + 38 = 143. A bare
    // number is read as a PRN and not as a satellite number: 158 gives 183 + 38 = 221, while 33
    // gives 0 although satellite 33 exists.
    struct Case {
        const char* id;
        int sat;
    } cases[] = {
        {"G01", 1},   {"G32", 32},  {"G33", 0},   {"R05", 37},  {"R27", 59},  {"R28", 0},
        {"E01", 60},  {"E36", 95},  {"J01", 96},  {"J02", 97},  {"J10", 105}, {"J11", 0},
        {"C01", 106}, {"C37", 142}, {"C38", 143}, {"C45", 150}, {"C63", 168}, {"C64", 0},
        {"I01", 169}, {"I07", 175}, {"I11", 179}, {"I14", 182}, {"I15", 0},   {"S20", 183},
        {"S42", 205}, {"S43", 206}, {"S48", 211}, {"S58", 221}, {"S59", 0},   {"S19", 0},
        {"120", 183}, {"148", 211}, {"158", 221}, {"159", 0},   {"193", 96},  {"202", 105},
        {"5", 5},     {"33", 0},    {"0", 0},     {"L05", 0},   {"G00", 0},   {"G-1", 0},
        {"", 0},      {"G", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(sat_from_id(c.id), c.sat) << c.id;
}

TEST(Satellites, NumbersToIdsAndSystems) {
    struct Case {
        int sat;
        const char* id;
        int sys, prn;
    } cases[] = {
        {1, "G01", SYS_GPS, 1},    {32, "G32", SYS_GPS, 32},   {33, "R01", SYS_GLO, 1},
        {59, "R27", SYS_GLO, 27},  {60, "E01", SYS_GAL, 1},    {95, "E36", SYS_GAL, 36},
        {96, "J01", SYS_QZS, 193}, {105, "J10", SYS_QZS, 202}, {106, "C01", SYS_CMP, 1},
        {142, "C37", SYS_CMP, 37}, {150, "C45", SYS_CMP, 45},  {168, "C63", SYS_CMP, 63},
        {169, "I01", SYS_IRN, 1},  {179, "I11", SYS_IRN, 11},  {182, "I14", SYS_IRN, 14},
        {183, "120", SYS_SBS, 120}, {211, "148", SYS_SBS, 148}, {221, "158", SYS_SBS, 158},
        {0, "", SYS_NONE, 0},      {222, "", SYS_NONE, 0},     {-1, "", SYS_NONE, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sat);
        // Filled beforehand so that an invalid number passes only if the returned text is really
        // empty.
        char id[4] = "xxx";
        EXPECT_STREQ(sat_to_id(c.sat, id), c.id);
        // A value that is no PRN: for an invalid satellite the function has to store 0, not leave
        // the output alone.
        int prn = -99;
        EXPECT_EQ(sat_to_system(c.sat, &prn), c.sys);
        EXPECT_EQ(prn, c.prn);
    }
    // The reverse lookup needs exactly one known system and a PRN within its range; a combined
    // mask such as GPS with GLONASS gives 0 even though PRN 1 exists in both.
    EXPECT_EQ(sat_from_system(SYS_LEO, 1), 0);
    EXPECT_EQ(sat_from_system(SYS_GPS | SYS_GLO, 1), 0);
    EXPECT_EQ(sat_from_system(SYS_GPS, 0), 0);
    EXPECT_EQ(sat_from_system(SYS_SBS, 119), 0);
    EXPECT_EQ(sat_from_system(SYS_SBS, 159), 0);
    EXPECT_EQ(sat_from_system(SYS_CMP, 64), 0);
    EXPECT_EQ(sat_from_system(SYS_IRN, 15), 0);
}

TEST(Satellites, EveryNumberRoundTripsThroughIdAndSystem) {
    // Collects the ids so that the final size check shows that no two satellites share one.
    std::set<std::string> ids;
    for (int sat = 1; sat <= MAX_SAT; sat++) {
        char id[4];
        sat_to_id(sat, id);
        ids.insert(id);
        EXPECT_EQ(sat_from_id(id), sat) << id;
        int prn;
        const int sys = sat_to_system(sat, &prn);
        EXPECT_EQ(sat_from_system(sys, prn), sat);
    }
    EXPECT_EQ(ids.size(), static_cast<size_t>(MAX_SAT));
}

TEST(ObsCodes, TextsAndFrequencies) {
    // Every code has a distinct two-character text that maps back to it.
    std::set<std::string> texts;
    for (int code = 1; code <= MAX_OBSCODE; code++) {
        int freq = 0;
        const std::string text = obscode_to_text(static_cast<uint8_t>(code), &freq);
        // An assertion, because the checks that follow make no sense for a code without a text.
        ASSERT_EQ(text.size(), 2u) << code;
        EXPECT_GE(freq, 1);
        EXPECT_LE(freq, NUM_CODE_FREQ);
        texts.insert(text);
        int back_freq = 0;
        EXPECT_EQ(obscode_from_text(text.c_str(), &back_freq), code);
        EXPECT_EQ(back_freq, freq);
    }
    EXPECT_EQ(texts.size(), static_cast<size_t>(MAX_OBSCODE));

    // The first character is the RINEX band, which is not the frequency index: band 5 is index 3
    // and band 7 is index 5, yet 7D has index 2. The text must match exactly in case and length,
    // otherwise both the code and the frequency are 0.
    struct Case {
        const char* text;
        uint8_t code;
        int freq;
    } cases[] = {
        {"1C", CODE_L1C, 1}, {"2W", CODE_L2W, 2}, {"5Q", CODE_L5Q, 3}, {"7Q", CODE_L7Q, 5},
        {"6C", CODE_L6C, 4}, {"8X", CODE_L8X, 6}, {"9A", CODE_L9A, 7}, {"2I", 40, 2},
        {"7D", 61, 2},       {"8D", 64, 5},       {"4X", 68, 1},       {"1", 0, 0},
        {"", 0, 0},          {"1c", 0, 0},        {"1CX", 0, 0},       {"XX", 0, 0},
    };
    for (const auto& c : cases) {
        int freq = -1;
        EXPECT_EQ(obscode_from_text(c.text, &freq), c.code) << c.text;
        EXPECT_EQ(freq, c.freq) << c.text;
    }
    // Code 68 is the last one with a text, so 0 and 69 probe both sides of the range. The
    // frequency starts at -1 to show that it is overwritten with 0.
    int freq = -1;
    EXPECT_STREQ(obscode_to_text(0, &freq), "");
    EXPECT_EQ(freq, 0);
    EXPECT_STREQ(obscode_to_text(69, &freq), "");
    EXPECT_EQ(freq, 0);
}

// Without an option a code scores 14 minus its place in the row for its system and frequency: in
// "CPYWMNSL", C is 14, P is 13 and L, at place 7, is 7. An option for the same system and band
// overrides the row, giving 15 to the code it names and 0 to the others.
TEST(ObsCodes, Priorities) {
    struct Case {
        int sys;
        const char* code;
        const char* opt;
        int pri;
    } cases[] = {
        {SYS_GPS, "1C", nullptr, 14},
        {SYS_GPS, "1L", nullptr, 7},
        {SYS_GPS, "1P", nullptr, 13},
        {SYS_GPS, "1X", nullptr, 0},          // not in the GPS band-1 list
        {SYS_GPS, "1C", "-GL1P -GL1C", 0},    // first matching option decides
        {SYS_GPS, "1P", "-GL1P -GL1C", 15},
        {SYS_GPS, "1C", "-GL2X", 14},         // another band is not affected
        {SYS_GPS, "2X", "-GL2X", 15},
        {SYS_GPS, "2W", "-GL2X", 0},
        {SYS_GPS, "1C", "-RL1P", 14},         // another system's option
        {SYS_GLO, "1P", "-RL1P", 15},
        {SYS_CMP, "2I", nullptr, 14},         // BeiDou frequency-2 row
        {SYS_CMP, "7I", nullptr, 14},         // BeiDou frequency 5: "IQX"
        {SYS_GAL, "1X", nullptr, 11},         // "CABXZ"
        {SYS_GAL, "7Q", "-EL7Q", 15},
        {SYS_QZS, "1L", "-JL1L", 15},
        {SYS_SBS, "1C", nullptr, 14},
        {SYS_IRN, "9A", nullptr, 14},
        {SYS_IRN, "1C", nullptr, 0},
        {SYS_LEO, "1C", nullptr, 0},          // not one of the seven systems
        {SYS_GPS | SYS_GLO, "1C", nullptr, 0},
    };
    for (const auto& c : cases) {
        const uint8_t code = obscode_from_text(c.code, nullptr);
        EXPECT_EQ(obscode_priority(c.sys, code, c.opt), c.pri)
            << c.sys << " " << c.code << " " << (c.opt ? c.opt : "(none)");
    }
    // Code 0 and a number beyond the codes score 0, even when an option for the system is present.
    EXPECT_EQ(obscode_priority(SYS_GPS, 0, "-GL1C"), 0);
    EXPECT_EQ(obscode_priority(SYS_GPS, 200, nullptr), 0);
}

TEST(ObsCodes, SetCodePriorityReplacesSelectedRows) {
    // One call can replace the same frequency's row for several systems. The new row also drops
    // letters: P was second for GPS and now scores 0.
    setcodepri(SYS_GPS | SYS_GAL, 1, "LC");
    EXPECT_EQ(obscode_priority(SYS_GPS, CODE_L1L, nullptr), 14);
    EXPECT_EQ(obscode_priority(SYS_GPS, CODE_L1C, nullptr), 13);
    EXPECT_EQ(obscode_priority(SYS_GPS, CODE_L1P, nullptr), 0);
    EXPECT_EQ(obscode_priority(SYS_GAL, CODE_L1C, nullptr), 13);
    EXPECT_EQ(obscode_priority(SYS_GLO, CODE_L1C, nullptr), 13);  // GLONASS row untouched

    setcodepri(SYS_GPS, 8, "X");  // no such frequency: nothing changes
    setcodepri(SYS_GPS, 0, "X");
    EXPECT_EQ(obscode_priority(SYS_GPS, CODE_L1L, nullptr), 14);

    // With 15 letters kept, N at place 13 still scores 14 - 13 = 1. The 15th letter would score 0,
    // the same as a letter that is not in the row.
    setcodepri(SYS_GPS, 1, "ABCDEFGHIJKLMNOPQRS");  // cut to 15 letters
    EXPECT_EQ(obscode_priority(SYS_GPS, CODE_L1A, nullptr), 14);
    EXPECT_EQ(obscode_priority(SYS_GPS, CODE_L1N, nullptr), 1);   // 14th letter
    EXPECT_EQ(obscode_priority(SYS_GPS, CODE_L1L, nullptr), 3);   // 12th letter
    EXPECT_EQ(obscode_priority(SYS_GPS, CODE_L1P, nullptr), 0);   // 16th letter is cut

    // Only frequency 1 of GPS and Galileo was changed, so these two calls restore everything. The
    // expectations above do not stop the test when they fail, so this point is still reached.
    setcodepri(SYS_GPS, 1, "CPYWMNSL");  // the built-in rows again
    setcodepri(SYS_GAL, 1, "CABXZ");
    EXPECT_EQ(obscode_priority(SYS_GPS, CODE_L1L, nullptr), 7);
}

TEST(SatelliteGates, Unusable) {
    const int gps = 5, glo = sat_from_id("R01"), qzs = sat_from_id("J01");
    procopt_t no_glo;
    no_glo.navsys = SYS_GPS | SYS_QZS;
    procopt_t excluded;
    // exclude_sats is indexed by satellite number minus one; 1 excludes the satellite and 2 forces
    // it in.
    excluded.exclude_sats[gps - 1] = 1;
    procopt_t forced = no_glo;
    forced.exclude_sats[glo - 1] = 2;

    // The variance limit is 300 squared = 90000, itself still accepted. Forcing a satellite in
    // overrides the system mask, the variance and the health bits, but not health -1, which means
    // there is no ephemeris. For QZSS, health 1 has only the ignored bit 0 set, while 3 leaves bit
    // 1 and is rejected.
    struct Case {
        const char* what;
        int sat;
        double var;
        int svh;
        const procopt_t* opt;
        int unusable;
    } cases[] = {
        {"healthy", gps, 1.0, 0, nullptr, 0},
        {"no ephemeris", gps, 1.0, -1, nullptr, 1},
        {"unhealthy GPS", gps, 1.0, 1, nullptr, 1},
        {"QZSS ignores bit 0", qzs, 1.0, 1, nullptr, 0},
        {"QZSS other bits", qzs, 1.0, 3, nullptr, 1},
        {"300 m accuracy", gps, 90000.0, 0, nullptr, 0},
        {"worse than 300 m", gps, 90000.01, 0, nullptr, 1},
        {"system not selected", glo, 1.0, 0, &no_glo, 1},
        {"system selected", gps, 1.0, 0, &no_glo, 0},
        {"excluded", gps, 1.0, 0, &excluded, 1},
        {"forced in outside the mask", glo, 1e9, 7, &forced, 0},
        {"forced in but no ephemeris", glo, 1.0, -1, &forced, 1},
        {"no satellite number", 0, 1.0, 0, &no_glo, 1},
        {"number too large", MAX_SAT + 1, 1.0, 0, &no_glo, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(sat_unusable(c.sat, c.var, c.svh, c.opt), c.unusable) << c.what;
}

TEST(SatelliteGates, SnrMask) {
    snrmask_t m;
    EXPECT_EQ(m.enabled[0], 1);
    EXPECT_EQ(m.mask[2][8], 35.0);  // default thresholds
    // The slot is added so that each row differs and reading the wrong one changes the result.
    for (int slot = 0; slot < 3; slot++) {
        for (int k = 0; k < 9; k++) m.mask[slot][k] = 20.0 + 2.0 * k + slot;  // 20, 22, ..., 36
    }
    // The nine thresholds belong to 5, 15, ..., 85 degrees, with linear interpolation between
    // them. At 20 degrees slot 0 lies halfway between 22 and 24, so 22.9 is masked and 23.0, equal
    // to the threshold, is not. Receivers 0 and 1 have a mask; number 2 has none.
    struct Case {
        int rcv, slot;
        double el_deg, snr;
        int masked;
    } cases[] = {
        {0, 0, 0.0, 19.9, 1},  {0, 0, 0.0, 20.0, 0},   // below 5 degrees: mask[0]
        {0, 0, 90.0, 35.9, 1}, {0, 0, 90.0, 36.0, 0},  // above 85 degrees: mask[8]
        {0, 0, 20.0, 22.9, 1}, {0, 0, 20.0, 23.0, 0},  // between 15 and 25: mean 23
        {0, 0, 5.0, 19.9, 1},  {0, 0, 85.0, 35.9, 1},
        {0, 0, 10.0, 20.9, 1}, {0, 0, 10.0, 21.0, 0},  // 5..15 interpolated: 21
        {0, 2, 20.0, 24.9, 1}, {0, 2, 20.0, 25.0, 0},  // slot 2 row
        {0, 0, 45.0, 0.0, 0},                          // no SNR is never masked
        {0, 3, 45.0, 1.0, 0},                          // no such slot
        {1, 0, 45.0, 1.0, 1},  {2, 0, 45.0, 1.0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(snr_masked(c.rcv, c.slot, c.el_deg * DEG, c.snr, &m), c.masked)
            << "rcv " << c.rcv << " slot " << c.slot << " el " << c.el_deg << " snr " << c.snr;
    }
    // The switch is per receiver: turning off 1 leaves 0 masking.
    m.enabled[1] = 0;
    EXPECT_EQ(snr_masked(1, 0, 45.0 * DEG, 1.0, &m), 0);
    EXPECT_EQ(snr_masked(0, 0, 45.0 * DEG, 1.0, &m), 1);
    EXPECT_EQ(snr_masked(0, 0, std::nan(""), 19.0, &m), 1);  // undefined elevation: lowest bin
}

}  // namespace
