// Echo of the processing options as "%" comment lines in solution headers.
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "common/satellites.h"
#include "common/trace.h"
#include "solution/text_out.h"
#include "solution/solution_out.h"

namespace {

constexpr double RAD_TO_DEG = 57.29577951308232;

// The raw option value is the index into these tables, so the order of the words has to follow the
// numbering of the options; a word inserted in the middle would rename every later value.
const char* const MODE_WORDS[] = {"single",       "dgps",        "kinematic",     "static",
                                  "static-start", "moving-base", "fixed",         "ppp-kinematic",
                                  "ppp-static",   "ppp-fixed"};
// Indexed by the number of frequencies minus one: nfreq 2 gives "L1+L2", while nfreq 0 gives index
// -1 and so an empty word.
const char* const FREQ_WORDS[] = {"L1",          "L1+L2",          "L1+L2+L5",
                                  "L1+L2+L5+L6", "L1+L2+L5+L6+L7", "L1+L2+L5+L6+L7+L8"};
const char* const SOLTYPE_WORDS[] = {"forward", "backward", "combined"};
const char* const IONO_WORDS[] = {"off",       "broadcast", "sbas",    "iono-free",
                                  "estimation", "ionex tec", "qzs",     "lex",
                                  "vtec_sf",   "vtec_ef",   "gtec"};
const char* const TROP_WORDS[] = {"off", "saastamoinen", "sbas", "est ztd", "est ztd+grad"};
const char* const EPH_WORDS[] = {"broadcast",         "precise",           "broadcast+sbas",
                                 "broadcast+ssr apc", "broadcast+ssr com", "qzss lex"};
const char* const AR_WORDS[] = {"off", "continuous", "instantaneous", "fix and hold"};
const char* const GLO_AR_WORDS[] = {"off", "on", "auto calib", "fix and hold", "external calib"};

// Word of a field value; empty outside the table.
template <size_t N>
const char* word(const char* const (&words)[N], int index) {
    // N comes from the table itself, so a table can grow without a change here. Index 5 in the
    // five GLO_AR_WORDS yields "", which leaves the line with its label only.
    return index >= 0 && static_cast<size_t>(index) < N ? words[index] : "";
}

struct SystemName {
    int bit;
    const char* name;
};
// Table order is the order of the names in the "navi sys" line, whatever the bit values are.
const SystemName SYSTEM_NAMES[] = {{SYS_GPS, "gps"},   {SYS_GLO, "glonass"}, {SYS_GAL, "galileo"},
                                   {SYS_QZS, "qzss"},  {SYS_CMP, "beidou"},  {SYS_IRN, "irnss"},
                                   {SYS_SBS, "sbas"}};


// Length of a fixed-size text field, which need not be terminated.
int field_len(const char* text, size_t size) {
    // The search is bounded by the field size because a completely filled field has no NUL to stop
    // at.
    const void* nul = std::memchr(text, '\0', size);
    return static_cast<int>(nul ? static_cast<const char*>(nul) - text : static_cast<ptrdiff_t>(size));
}

}  // namespace

// Builds the text line by line, with the mode deciding which lines appear, and returns its length,
// 0 for a null argument. The caller's buffer must hold SOL_OUT_BUFSIZE characters, since that size
// is assumed and not passed in.
int outprcopts(char* buf, const procopt_t* opt) {
    trace_log(3, "outprcopts:\n");
    if (!buf) return 0;
    // Done before opt is checked, so a null opt still leaves an empty string.
    buf[0] = '\0';
    if (!opt) return 0;
    TextOut out(buf, SOL_OUT_BUFSIZE);
    const char* c = "%";
    const int mode = opt->mode;

    out.put("%s pos mode  : %s\n", c, word(MODE_WORDS, mode));
    // The range tests here and below depend on the numeric order of the POSMODE constants.
    if (mode >= POSMODE_DGPS && mode <= POSMODE_FIXED) {
        out.put("%s freqs     : %s\n", c, word(FREQ_WORDS, opt->nfreq - 1));
    }
    if (mode > POSMODE_SINGLE) out.put("%s solution  : %s\n", c, word(SOLTYPE_WORDS, opt->solution_type));
    out.put("%s elev mask : %.1f deg\n", c, opt->elevation_mask * RAD_TO_DEG);
    if (mode > POSMODE_SINGLE) {
        out.put("%s dynamics  : %s\n", c, opt->dynamics ? "on" : "off");
        out.put("%s tidecorr  : %s\n", c, opt->tide_corr ? "on" : "off");
    }
    if (mode <= POSMODE_FIXED) out.put("%s ionos opt : %s\n", c, word(IONO_WORDS, opt->iono_opt));
    out.put("%s tropo opt : %s\n", c, word(TROP_WORDS, opt->trop_opt));
    out.put("%s ephemeris : %s\n", c, word(EPH_WORDS, opt->ephemeris));
    // GPS alone gets no line, so a header without "navi sys" means GPS only.
    if (opt->navsys != SYS_GPS) {
        out.put("%s navi sys  :", c);
        for (const SystemName& s : SYSTEM_NAMES) {
            if (opt->navsys & s.bit) out.put(" %s", s.name);
        }
        out.put("\n");
    }
    if (mode >= POSMODE_KINEMATIC && mode <= POSMODE_FIXED) {
        out.put("%s amb res   : %s\n", c, word(AR_WORDS, opt->ar_mode));
        if (opt->navsys & SYS_GLO) out.put("%s amb glo   : %s\n", c, word(GLO_AR_WORDS, opt->glo_ar_mode));
        if (opt->ar_thres[0] > 0.0) out.put("%s val thres : %.1f\n", c, opt->ar_thres[0]);
    }
    if (mode == POSMODE_MOVING_BASE && opt->baseline[0] > 0.0) {
        out.put("%s baseline  : %.4f %.4f m\n", c, opt->baseline[0], opt->baseline[1]);
    }
    for (int i = 0; i < 2; i++) {
        // Single mode lists no antenna, and modes above POSMODE_FIXED list only the first.
        if (mode == POSMODE_SINGLE || (i == 1 && mode > POSMODE_FIXED)) continue;
        const int len = field_len(opt->ant_type[i], sizeof opt->ant_type[i]);
        // One character more than OPT_TEXT_LEN leaves room for the terminator when the field is
        // full.
        char type[OPT_TEXT_LEN + 1];
        std::memcpy(type, opt->ant_type[i], static_cast<size_t>(len));
        type[len] = '\0';
        out.put("%s antenna%d  : %-21s (%7.4f %7.4f %7.4f)\n", c, i + 1, type, opt->ant_delta[i][0],
                opt->ant_delta[i][1], opt->ant_delta[i][2]);
    }
    return out.length();
}

// Formats into a local buffer of the size outprcopts expects, then writes exactly n bytes, without
// the terminating NUL. A null opt gives n = 0 and nothing is written.
void outprcopt(FILE* fp, const procopt_t* opt) {
    trace_log(3, "outprcopt:\n");
    char buf[SOL_OUT_BUFSIZE] = {};
    const int n = outprcopts(buf, opt);
    if (n > 0 && fp) std::fwrite(buf, static_cast<size_t>(n), 1, fp);
}
