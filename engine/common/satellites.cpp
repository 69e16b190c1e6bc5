// Satellites, systems and signal codes.
#include "common/satellites.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <shared_mutex>

#include "common/trace.h"

namespace {

// Limit for sat_unusable, equal to a standard deviation of 300 m.
constexpr double MAX_EPH_VARIANCE = 300.0 * 300.0;  // m^2

// The first character of `text` is the band and the second the letter looked up in the priority
// strings. `freq` counts from 1 and selects the column of the priority table; 0 means no code.
struct obscode_info_t {
    const char* text;
    int freq;
};

// Index = code number.
constexpr obscode_info_t OBSCODES[MAX_OBSCODE + 1] = {
    {"", 0},
    {"1C", 1}, {"1P", 1}, {"1W", 1}, {"1Y", 1}, {"1M", 1}, {"1N", 1}, {"1S", 1}, {"1L", 1},
    {"1E", 1}, {"1A", 1}, {"1B", 1}, {"1X", 1}, {"1Z", 1}, {"2C", 2}, {"2D", 2}, {"2S", 2},
    {"2L", 2}, {"2X", 2}, {"2P", 2}, {"2W", 2}, {"2Y", 2}, {"2M", 2}, {"2N", 2}, {"5I", 3},
    {"5Q", 3}, {"5X", 3}, {"7I", 5}, {"7Q", 5}, {"7X", 5}, {"6A", 4}, {"6B", 4}, {"6C", 4},
    {"6X", 4}, {"6Z", 4}, {"6S", 4}, {"6L", 4}, {"8L", 6}, {"8Q", 6}, {"8X", 6}, {"2I", 2},
    {"2Q", 2}, {"6I", 4}, {"6Q", 4}, {"3I", 3}, {"3Q", 3}, {"3X", 3}, {"1I", 1}, {"1Q", 1},
    {"5A", 3}, {"5B", 3}, {"5C", 3}, {"9A", 7}, {"9B", 7}, {"9C", 7}, {"9X", 7}, {"1D", 1},
    {"5D", 3}, {"5P", 3}, {"5Z", 3}, {"6E", 4}, {"7D", 2}, {"7P", 2}, {"7Z", 2}, {"8D", 5},
    {"8P", 5}, {"4A", 1}, {"4B", 1}, {"4X", 1},
};

// Rows of the priority table, in this order, with the receiver-option key of
// each system.
constexpr int NUM_PRI_SYS = 7;
constexpr int PRI_SYSTEMS[NUM_PRI_SYS] = {SYS_GPS, SYS_GLO, SYS_GAL, SYS_QZS,
                                          SYS_SBS, SYS_CMP, SYS_IRN};
// These are sscanf formats: a literal prefix, then at most two characters, which is why the
// receiving buffer has three bytes.
constexpr const char* PRI_OPTION_KEYS[NUM_PRI_SYS] = {"-GL%2s", "-RL%2s", "-EL%2s", "-JL%2s",
                                                      "-SL%2s", "-CL%2s", "-IL%2s"};

// One string per system and frequency, best code first. The extra byte holds the terminator, and
// an empty string gives every code priority 0.
struct code_priorities_t {
    char text[NUM_PRI_SYS][NUM_CODE_FREQ][MAX_CODE_PRI_LEN + 1];
};

// Written by setcodepri, read by every priority look-up.
std::shared_mutex code_pri_lock;
// The position in a string sets the priority, 14 for the first letter and one less for each that
// follows. For GPS on the first frequency, C gets 14 and W, the fourth, gets 11.
code_priorities_t code_priorities = {{
    {"CPYWMNSL", "PYWCMNDSLX", "IQX", "", "", "", ""},   // GPS
    {"PCABX", "PCABX", "IQX", "", "", "", ""},           // GLONASS
    {"CABXZ", "", "IQX", "ABCXZ", "IQX", "IQX", ""},     // Galileo
    {"CSLXZ", "SLX", "IQXDPZ", "SLXEZ", "", "", ""},     // QZSS
    {"C", "", "IQX", "", "", "", ""},                    // SBAS
    {"IQXDPAN", "IQXDPZ", "IQXDP", "IQXA", "IQX", "DPX", ""},  // BeiDou
    {"", "", "ABCX", "", "", "", "ABCX"},                // NavIC
}};

// Needs an exact match, so a mask of several systems has no row; setcodepri tests bits instead.
int priority_row(int sys) {
    for (int i = 0; i < NUM_PRI_SYS; i++) {
        if (PRI_SYSTEMS[i] == sys) return i;
    }
    return -1;
}

}  // namespace

// Gives each system its own run of satellite numbers, starting one above its base. Returns 0 for
// an unknown system or a number out of range. Cases that test only the upper limit rely on the
// check for prn <= 0.
int sat_from_system(int sys, int prn) {
    if (prn <= 0) return 0;
    switch (sys) {
        case SYS_GPS:
            return prn <= MAX_PRN_GPS ? SAT_BASE_GPS + prn - MIN_PRN_GPS + 1 : 0;
        case SYS_SBS:
            return prn >= MIN_PRN_SBS && prn <= MAX_PRN_SBS ? SAT_BASE_SBS + prn - MIN_PRN_SBS + 1 : 0;
        case SYS_GLO:
            return prn <= MAX_PRN_GLO ? SAT_BASE_GLO + prn - MIN_PRN_GLO + 1 : 0;
        case SYS_GAL:
            return prn <= MAX_PRN_GAL ? SAT_BASE_GAL + prn - MIN_PRN_GAL + 1 : 0;
        case SYS_QZS:
            return prn >= MIN_PRN_QZS && prn <= MAX_PRN_QZS ? SAT_BASE_QZS + prn - MIN_PRN_QZS + 1 : 0;
        case SYS_CMP:
            return prn <= MAX_PRN_CMP ? SAT_BASE_CMP + prn - MIN_PRN_CMP + 1 : 0;
        case SYS_IRN:
            return prn <= MAX_PRN_IRN ? SAT_BASE_IRN + prn - MIN_PRN_IRN + 1 : 0;
        default:
            return 0;
    }
}


// Accepts a bare number, taken as a GPS, SBAS or QZSS PRN by its range, or a letter and a number.
// The bare form is tried first; "G05" fails it because it does not start with a digit.
int sat_from_id(const char* id) {
    if (!id) return 0;
    int prn;
    if (std::sscanf(id, "%d", &prn) == 1) {
        if (prn >= MIN_PRN_GPS && prn <= MAX_PRN_GPS) return sat_from_system(SYS_GPS, prn);
        if (prn >= MIN_PRN_SBS && prn <= MAX_PRN_SBS) return sat_from_system(SYS_SBS, prn);
        if (prn >= MIN_PRN_QZS && prn <= MAX_PRN_QZS) return sat_from_system(SYS_QZS, prn);
        return 0;
    }
    char letter;
    if (std::sscanf(id, "%c%d", &letter, &prn) < 2) return 0;
    return sat_from_letter(letter, prn);
}

int sys_from_letter(char letter) {
    switch (letter) {
        case 'G': return SYS_GPS;
        case 'R': return SYS_GLO;
        case 'E': return SYS_GAL;
        case 'J': return SYS_QZS;
        case 'C': return SYS_CMP;
        case 'I': return SYS_IRN;
        case 'S': return SYS_SBS;
        default: return SYS_NONE;
    }
}

int sat_from_letter(char letter, int number) {
    const int sys = sys_from_letter(letter);
    // QZSS and SBAS identifiers carry shortened numbers: J01 is PRN 193 and S20 is PRN 120. The
    // sign is tested before the offset is added, which would otherwise hide a zero or negative
    // number.
    if (sys == SYS_QZS) return number > 0 ? sat_from_system(SYS_QZS, number + 192) : 0;
    if (sys == SYS_SBS) return number > 0 ? sat_from_system(SYS_SBS, number + 100) : 0;
    return sys == SYS_NONE ? 0 : sat_from_system(sys, number);
}

// Writes three characters and a terminator, so `id` needs four bytes; an unknown satellite gives
// an empty string. SBAS is written as its plain PRN, so 120 gives "120", which sat_from_id reads
// back as a bare number.
char* sat_to_id(int sat, char* id) {
    if (!id) return id;
    int prn;
    char letter = '\0';
    switch (sat_to_system(sat, &prn)) {
        case SYS_GPS: letter = 'G'; break;
        case SYS_GLO: letter = 'R'; break;
        case SYS_GAL: letter = 'E'; break;
        case SYS_QZS: letter = 'J', prn -= 192; break;
        case SYS_CMP: letter = 'C'; break;
        case SYS_IRN: letter = 'I'; break;
        case SYS_SBS: letter = static_cast<char>('0' + prn / 100), prn %= 100; break;  // "%03d"
        default: id[0] = '\0'; return id;
    }
    // Every valid satellite leaves a number 0..99 here.
    id[0] = letter;
    id[1] = static_cast<char>('0' + prn / 10);
    id[2] = static_cast<char>('0' + prn % 10);
    id[3] = '\0';
    return id;
}

const char* obscode_to_text(uint8_t code, int* freq) {
    // Replaced before the look-up so that the index stays within the table.
    if (code > MAX_OBSCODE) code = CODE_NONE;
    if (freq) *freq = OBSCODES[code].freq;
    return OBSCODES[code].text;
}

uint8_t obscode_from_text(const char* text, int* freq) {
    if (text) {
        // Starts at 1 to skip the empty entry, so an empty text falls through to CODE_NONE.
        for (int i = 1; i <= MAX_OBSCODE; i++) {
            if (std::strcmp(OBSCODES[i].text, text) == 0) {
                if (freq) *freq = OBSCODES[i].freq;
                return static_cast<uint8_t>(i);
            }
        }
    }
    if (freq) *freq = 0;
    return CODE_NONE;
}

// Returns 15 for a code chosen by option, 14 downwards by place in the table, and 0 for a code not
// to be used.
int obscode_priority(int sys, uint8_t code, const char* opt) {
    const int row = priority_row(sys);
    if (row < 0) return 0;
    int freq;
    const char* text = obscode_to_text(code, &freq);

    // A receiver option naming this system and band decides alone.
    if (opt && text[0]) {
        // Tries every '-' in the option text as the start of a key. With "-GL1W", GPS code 1W gets
        // 15 and other codes of band 1 get 0, while band 2 still goes to the table. The first
        // option for the band wins.
        for (const char* p = std::strchr(opt, '-'); p; p = std::strchr(p + 1, '-')) {
            char sel[3] = "";
            if (std::sscanf(p, PRI_OPTION_KEYS[row], sel) < 1 || sel[0] != text[0]) continue;
            return sel[1] == text[1] ? 15 : 0;
        }
    }
    // Also turns away the empty code, whose text has no second character to look up below.
    if (freq < 1 || freq > NUM_CODE_FREQ) return 0;
    // Shared, so look-ups run side by side; held until return because `pri` points into the table.
    std::shared_lock<std::shared_mutex> lock(code_pri_lock);
    const char* pri = code_priorities.text[row][freq - 1];
    const char* hit = std::strchr(pri, text[1]);
    return hit ? 14 - static_cast<int>(hit - pri) : 0;
}

// `sys` may combine several systems, and each one named gets the same string. Later calls of
// obscode_priority use it at once.
void setcodepri(int sys, int freq, const char* pri) {
    trace_log(3, "setcodepri:sys=%d freq=%d pri=%s\n", sys, freq, pri ? pri : "");
    if (freq < 1 || freq > NUM_CODE_FREQ || !pri) return;
    std::unique_lock<std::shared_mutex> lock(code_pri_lock);
    for (int i = 0; i < NUM_PRI_SYS; i++) {
        if (!(sys & PRI_SYSTEMS[i])) continue;
        char* cell = code_priorities.text[i][freq - 1];
        // Longer strings are cut; strncpy adds no terminator then, so the next line sets it.
        std::strncpy(cell, pri, MAX_CODE_PRI_LEN);
        cell[MAX_CODE_PRI_LEN] = '\0';
    }
}

// The order of the tests sets their precedence: a satellite forced in passes despite its system,
// health or variance, but not without an ephemeris. A null `opt` leaves only the ephemeris, range,
// health and variance tests.
int sat_unusable(int sat, double var, int svh, const procopt_t* opt) {
    if (svh < 0) return 1;  // no ephemeris
    // Must precede the exclude_sats look-ups, which use sat - 1 as index.
    if (sat < 1 || sat > MAX_SAT) return 1;
    const int sys = sat_to_system(sat, nullptr);
    if (opt) {
        if (opt->exclude_sats[sat - 1] == 1) return 1;
        if (opt->exclude_sats[sat - 1] == 2) return 0;  // forced in
        if (!(sys & opt->navsys)) return 1;
    }
    // A QZSS health value of 1 becomes 0 and passes, while 3 becomes 2 and is still rejected.
    if (sys == SYS_QZS) svh &= ~1;  // QZSS: bit 0 does not mark the signal unusable
    if (svh) {
        trace_log(3, "unhealthy satellite: sat=%3d svh=%02X\n", sat, svh);
        return 1;
    }
    if (var > MAX_EPH_VARIANCE) {
        trace_log(3, "invalid ura satellite: sat=%3d ura=%.2f\n", sat, std::sqrt(var));
        return 1;
    }
    return 0;
}

