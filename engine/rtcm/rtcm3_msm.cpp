// RTCM 3 Multiple Signal Messages (MSM1-MSM7) of GPS, GLONASS, Galileo,
// SBAS, QZSS and BeiDou.
#include "rtcm/rtcm3_msm.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/bits.h"
#include "common/satellites.h"
#include "common/timeadjust.h"
#include "common/trace.h"
#include "geo/constants.h"
#include "rtcm/rtcm3_obs.h"
#include "rtcm/rtcm3_station.h"
#include "rtcm/rtcm_control.h"

namespace {

// Turns one MSM frame in the control's buffer into observation records. decode_head_msm checks the
// frame, resolves the epoch and lists satellites, signals and cells; decode_msm_obs unpacks the
// satellite and cell fields that follow, and put_msm_obs joins them into pseudorange, phase,
// Doppler and signal strength per slot. The bit position runs on from the header through the field
// loops, so their order is the message layout and must not change. Between messages the control
// keeps the time, the lock indicators, the GLONASS channels and obs_complete, which makes the next
// stored satellite start a new epoch.
constexpr double RANGE_MS = CLIGHT * 0.001;  // one light-millisecond (m)
constexpr double MISSING = -1e16;            // initial value of per-cell arrays
// Far above MISSING and far below real fine values, which stay within some hundred metres, so no
// exact comparison of doubles is needed.
constexpr double MISSING_BELOW = -1e12;      // values below this are missing
// Counted from the start of the buffer: 24 bits of frame header, 73 of fixed fields, 64 of
// satellite mask and 32 of signal mask.
constexpr int HEADER_BITS = 193;             // up to the end of the signal mask

// Signal id (1..32) -> observation code text, per system; "" unknown.
struct signal_row_t {
    int sys;
    // Indexed by signal id minus 1: GPS id 2 is the second entry, "1C".
    const char* codes[MSM_MAX_SIG];
};

// clang-format off
const signal_row_t SIGNAL_TABLE[] = {
    {SYS_GPS, {"", "1C", "1P", "1W", "1Y", "1M", "", "2C", "2P", "2W", "2Y", "2M", "", "", "2S", "2L",
               "2X", "", "", "", "", "5I", "5Q", "5X", "", "", "", "", "", "1S", "1L", "1X"}},
    {SYS_GLO, {"", "1C", "1P", "", "", "", "", "2C", "2P", "", "3I", "3Q", "3X", "", "", "",
               "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", ""}},
    {SYS_GAL, {"", "1C", "1A", "1B", "1X", "1Z", "", "6C", "6A", "6B", "6X", "6Z", "", "7I", "7Q", "7X",
               "", "8I", "8Q", "8X", "", "5I", "5Q", "5X", "", "", "", "", "", "", "", ""}},
    {SYS_QZS, {"", "1C", "", "", "", "", "", "", "6S", "6L", "6X", "", "", "", "2S", "2L",
               "2X", "", "", "", "", "5I", "5Q", "5X", "", "", "", "", "", "1S", "1L", "1X"}},
    {SYS_SBS, {"", "1C", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
               "", "", "", "", "", "5I", "5Q", "5X", "", "", "", "", "", "", "", ""}},
    {SYS_CMP, {"", "2I", "2Q", "2X", "", "", "", "6I", "6Q", "6X", "", "", "", "7I", "7Q", "7X",
               "", "", "", "", "", "5D", "5P", "5X", "7D", "", "", "", "", "1D", "1P", "1X"}},
};
// clang-format on


// Message numbers of the MSM groups: MSMn of a system is base + n.
struct msm_group_t {
    int sys;
    int base;
};
const msm_group_t MSM_GROUPS[] = {{SYS_GPS, 1070}, {SYS_GLO, 1080}, {SYS_GAL, 1090},
                                  {SYS_SBS, 1100}, {SYS_QZS, 1110}, {SYS_CMP, 1120}};

// Row of msm_signals: GPS, GLONASS, Galileo, QZSS, SBAS, BeiDou.
int signal_list_row(int sys) {
    // The rows do not follow the order of MSM_GROUPS, where SBAS comes before QZSS, so a group
    // index cannot stand in for this switch.
    switch (sys) {
        case SYS_GPS: return 0;
        case SYS_GLO: return 1;
        case SYS_GAL: return 2;
        case SYS_QZS: return 3;
        case SYS_SBS: return 4;
        case SYS_CMP: return 5;
        default: return -1;
    }
}

int message_type(const rtcmctr_t* rtcm) { return static_cast<int>(read_bits_u(rtcm->buffer, 24, 12)); }

// Field widths and scales of MSM4-MSM7.
struct msm_layout_t {
    bool high_res;   // MSM6, MSM7
    bool has_rates;  // MSM5, MSM7 (also extended info)
};

// Reads the message field by field: one value for all satellites or cells, then the next value.
// Returns 1 when the epoch is complete, 0 when more messages of it follow and -1 on failure.
int decode_msm_obs(rtcmctr_t* rtcm, int sys, msm_layout_t L) {
    msmhdr_t h;
    int sync = 0, iod = 0, i = 0;
    const int ncell = decode_head_msm(rtcm, sys, &sync, &iod, &h, &i);
    if (ncell < 0) return -1;
    const int nsat = h.nsat;
    // Pseudorange, phase, lock, half-cycle flag and CNR: 15+22+4+1+6 = 48 bits, or 20+24+10+1+10 =
    // 65 in high resolution; the fine rate adds 15.
    const int cell_bits = (L.high_res ? 65 : 48) + (L.has_rates ? 15 : 0);
    // Whole milliseconds (8) and fraction (10) make 18 bits; extended info (4) and rough rate (14)
    // bring it to 36.
    const int sat_bits = L.has_rates ? 36 : 18;
    // One test covers all the reads below, which check nothing themselves. An MSM7 with 10
    // satellites and 20 cells needs 20*80 + 10*36 = 1960 bits after the header.
    const int64_t need = static_cast<int64_t>(i) + static_cast<int64_t>(ncell) * cell_bits +
                         static_cast<int64_t>(nsat) * sat_bits;
    if (need > rtcm3_frame_bits(rtcm)) {
        trace_log(2, "rtcm3 %d length error: nsat=%d ncell=%d len=%d\n", message_type(rtcm), nsat,
                  ncell, rtcm->frame_length);
        return -1;
    }
    const uint8_t* b = rtcm->buffer;
    double r[MSM_MAX_SAT], rr[MSM_MAX_SAT];
    int ex[MSM_MAX_SAT];
    double pr[MSM_MAX_CELL], cp[MSM_MAX_CELL], rrf[MSM_MAX_CELL], cnr[MSM_MAX_CELL];
    int lock[MSM_MAX_CELL], half[MSM_MAX_CELL];
    // A range of 0.0 means unknown, and 15 lies outside the channel values that glo_fcn_from_ext
    // accepts.
    for (int j = 0; j < MSM_MAX_SAT; j++) r[j] = 0.0, rr[j] = MISSING, ex[j] = 15;
    for (int j = 0; j < MSM_MAX_CELL; j++) {
        pr[j] = cp[j] = rrf[j] = MISSING;
        cnr[j] = 0.0, lock[j] = half[j] = 0;
    }

    for (int j = 0; j < nsat; j++, i += 8) {
        // 255 marks an invalid range; r stays 0.0 and put_msm_obs then stores neither pseudorange
        // nor phase for the satellite.
        const uint32_t ms = read_bits_u(b, i, 8);
        if (ms != 255) r[j] = ms * RANGE_MS;
    }
    if (L.has_rates) {
        for (int j = 0; j < nsat; j++, i += 4) ex[j] = static_cast<int>(read_bits_u(b, i, 4));
    }
    for (int j = 0; j < nsat; j++, i += 10) {
        // The fraction counts 1/1024 ms, so 512 adds half a millisecond, about 149896 m. It is
        // read even for an unknown range to keep the position in step.
        const uint32_t frac = read_bits_u(b, i, 10);
        if (r[j] != 0.0) r[j] += std::ldexp(static_cast<double>(frac), -10) * RANGE_MS;
    }
    if (L.has_rates) {
        for (int j = 0; j < nsat; j++, i += 14) {
            // In steps of 1 m/s; the most negative 14-bit value means no rate.
            const int32_t v = read_bits_s(b, i, 14);
            if (v != -8192) rr[j] = v * 1.0;
        }
    }
    const int pr_bits = L.high_res ? 20 : 15, cp_bits = L.high_res ? 24 : 22;
    const int pr_scale = L.high_res ? -29 : -24, cp_scale = L.high_res ? -31 : -29;
    // The invalid marks are the most negative values of the fields, -2^19 or -2^14 here and -2^23
    // or -2^21 for the phase, so they change together with the widths above.
    const int32_t pr_invalid = L.high_res ? -524288 : -16384;
    const int32_t cp_invalid = L.high_res ? -8388608 : -2097152;
    for (int j = 0; j < ncell; j++, i += pr_bits) {
        const int32_t v = read_bits_s(b, i, pr_bits);
        // One step is 2^-24 ms, about 1.8 cm, or 2^-29 ms, about 0.56 mm, in high resolution.
        if (v != pr_invalid) pr[j] = std::ldexp(static_cast<double>(v), pr_scale) * RANGE_MS;
    }
    for (int j = 0; j < ncell; j++, i += cp_bits) {
        const int32_t v = read_bits_s(b, i, cp_bits);
        if (v != cp_invalid) cp[j] = std::ldexp(static_cast<double>(v), cp_scale) * RANGE_MS;
    }
    const int lock_bits = L.high_res ? 10 : 4;
    // Kept as the raw indicator, since detect_lock_loss just compares it with the previous one and
    // needs no time in seconds.
    for (int j = 0; j < ncell; j++, i += lock_bits) lock[j] = static_cast<int>(read_bits_u(b, i, lock_bits));
    for (int j = 0; j < ncell; j++, i += 1) half[j] = static_cast<int>(read_bits_u(b, i, 1));
    for (int j = 0; j < ncell; j++) {
        if (L.high_res) {
            cnr[j] = read_bits_u(b, i, 10) * 0.0625, i += 10;
        } else {
            cnr[j] = read_bits_u(b, i, 6) * 1.0, i += 6;
        }
    }
    if (L.has_rates) {
        for (int j = 0; j < ncell; j++, i += 15) {
            const int32_t v = read_bits_s(b, i, 15);
            if (v != -16384) rrf[j] = v * 0.0001;
        }
    }
    // Null rates and extended info tell put_msm_obs to store no Doppler and to take GLONASS
    // channels from the navigation data.
    put_msm_obs(rtcm, sys, &h, r, pr, cp, L.has_rates ? rr : nullptr, L.has_rates ? rrf : nullptr,
                cnr, lock, L.has_rates ? ex : nullptr, half);
    // Must come after put_msm_obs, whose start_epoch_if_new still needs the flag left by the
    // previous message. Set earlier, the last message of an epoch would wipe the satellites stored
    // by the ones before it.
    rtcm->obs_complete = !sync;
    return sync ? 0 : 1;
}

}  // namespace

int msm_message_system(int number) {
    for (const msm_group_t& g : MSM_GROUPS) {
        // Base + 1 to base + 7 match: 1097 gives Galileo, while 1090 and 1098 match no group.
        if (number > g.base && number <= g.base + 7) return g.sys;
    }
    return SYS_NONE;
}

int msm_message_base(int sys) {
    for (const msm_group_t& g : MSM_GROUPS) {
        if (g.sys == sys) return g.base;
    }
    return 0;
}

const char* msm_signal_code_text(int sys, int sig) {
    // Keeps the index sig - 1 inside the row.
    if (sig < 1 || sig > MSM_MAX_SIG) return "";
    for (const signal_row_t& row : SIGNAL_TABLE) {
        if (row.sys == sys) return row.codes[sig - 1];
    }
    return "";
}

// On -1, *h, *sync and *iod may already be filled while *hsize is untouched, so callers must test
// the result before using any of them.
int decode_head_msm(rtcmctr_t* rtcm, int sys, int* sync, int* iod, msmhdr_t* h, int* hsize) {
    *h = msmhdr_t{};
    const uint8_t* b = rtcm->buffer;
    const int type = message_type(rtcm);
    const int64_t len = rtcm3_frame_bits(rtcm);
    if (len < HEADER_BITS) {
        trace_log(2, "rtcm3 %d length error: len=%d\n", type, rtcm->frame_length);
        return -1;
    }
    const uint32_t staid = read_bits_u(b, 36, 12);
    double epoch;  // seconds of the GLONASS day or of the week
    if (sys == SYS_GLO) {
        // The day of week is passed over; resolve_glo_time_of_day picks the day nearest the
        // current time instead.
        epoch = read_bits_u(b, 51, 27) * 0.001;  // after the 3-bit day of week
    } else {
        epoch = read_bits_u(b, 48, 30) * 0.001;
        // The sum may pass the end of the week: 604790 s becomes 604804 s, which
        // resolve_time_of_week takes back to 4 s if the control's time is already in the new week.
        if (sys == SYS_CMP) epoch += 14.0;  // BeiDou time to GPS time
    }
    *sync = static_cast<int>(read_bits_u(b, 78, 1));
    *iod = static_cast<int>(read_bits_u(b, 79, 3));
    h->reserved = static_cast<uint8_t>(read_bits_u(b, 82, 7));
    h->clock_steering = static_cast<uint8_t>(read_bits_u(b, 89, 2));
    h->external_clock = static_cast<uint8_t>(read_bits_u(b, 91, 2));
    h->smoothing = static_cast<uint8_t>(read_bits_u(b, 93, 1));
    h->smoothing_interval = static_cast<uint8_t>(read_bits_u(b, 94, 3));
    // Bit 97 stands for id 1, so ids come out in ascending order. The array holds 64 entries,
    // enough for a full mask.
    for (int n = 1; n <= MSM_MAX_SAT; n++) {
        if (read_bits_u(b, 96 + n, 1)) h->sat_ids[h->nsat++] = static_cast<uint8_t>(n);
    }
    for (int n = 1; n <= MSM_MAX_SIG; n++) {
        if (read_bits_u(b, 160 + n, 1)) h->sig_ids[h->nsig++] = static_cast<uint8_t>(n);
    }
    // Nothing is stored, not even the epoch, before every check has passed.
    if (!check_station_id(rtcm, staid)) return -1;
    const int64_t cells = static_cast<int64_t>(h->nsat) * h->nsig;
    // The cell arrays have 64 entries: 8 satellites with 8 signals just fit, 9 with 8 make 72 and
    // are refused.
    if (cells > MSM_MAX_CELL) {
        trace_log(2, "rtcm3 %d number of sats and sigs error: nsat=%d nsig=%d\n", type, h->nsat,
                  h->nsig);
        return -1;
    }
    // The size of the cell mask is known only now that both masks are counted, hence a second
    // length test.
    if (len < HEADER_BITS + cells) {
        trace_log(2, "rtcm3 %d length error: len=%d nsat=%d nsig=%d\n", type, rtcm->frame_length,
                  h->nsat, h->nsig);
        return -1;
    }
    if (sys == SYS_GLO) {
        resolve_glo_time_of_day(rtcm, epoch);
    } else {
        resolve_time_of_week(rtcm, epoch);
    }
    int pos = HEADER_BITS, ncell = 0;
    // Cell data later in the message exist for the set bits alone and come in this order,
    // satellite by satellite.
    for (int j = 0; j < cells; j++, pos++) {
        h->cell_mask[j] = static_cast<uint8_t>(read_bits_u(b, pos, 1));
        ncell += h->cell_mask[j];
    }
    *hsize = pos;

    char text[40];
    gnsstime_text(rtcm->time, text, 2);
    trace_log(4, "decode_head_msm: time=%s sys=%d staid=%u nsat=%d nsig=%d sync=%d iod=%d ncell=%d\n",
              text, sys, staid, h->nsat, h->nsig, *sync, *iod, ncell);
    rtcm3_describe(rtcm, " staid=%4u %s nsat=%2d nsig=%2d iod=%2d ncell=%2d sync=%d", staid, text,
                   h->nsat, h->nsig, *iod, ncell, *sync);
    return ncell;
}

// The header call has already moved the control's time; stored observations stay as they are until
// a later message stores a satellite.
int decode_msm_head_only(rtcmctr_t* rtcm, int sys) {
    msmhdr_t h;
    int sync = 0, iod = 0, hsize = 0;
    if (decode_head_msm(rtcm, sys, &sync, &iod, &h, &hsize) < 0) return -1;
    rtcm->obs_complete = !sync;
    return sync ? 0 : 1;
}

// The pair is {high_res, has_rates}, which fixes the widths and fields that decode_msm_obs reads.
int decode_msm4_obs(rtcmctr_t* rtcm, int sys) { return decode_msm_obs(rtcm, sys, {false, false}); }
int decode_msm5_obs(rtcmctr_t* rtcm, int sys) { return decode_msm_obs(rtcm, sys, {false, true}); }
int decode_msm6_obs(rtcmctr_t* rtcm, int sys) { return decode_msm_obs(rtcm, sys, {true, false}); }
int decode_msm7_obs(rtcmctr_t* rtcm, int sys) { return decode_msm_obs(rtcm, sys, {true, true}); }

// Works in two passes: each signal first gets a code, frequency index and slot, then the
// satellites and signals are walked through the cell mask. The per-cell arrays hold the set cells
// without gaps, so a running count finds their entries.
void put_msm_obs(rtcmctr_t* rtcm, int sys, const msmhdr_t* h, const double* r, const double* pr,
                 const double* cp, const double* rr, const double* rrf, const double* cnr,
                 const int* lock, const int* ex, const int* half) {
    const int type = message_type(rtcm);
    // The counts bound loops over fixed local arrays, so they are clamped for callers that fill
    // the header themselves.
    const int nsig = h->nsig > MSM_MAX_SIG ? MSM_MAX_SIG : h->nsig;
    const int nsat = h->nsat > MSM_MAX_SAT ? MSM_MAX_SAT : h->nsat;
    uint8_t code[MSM_MAX_SIG] = {};
    int freq[MSM_MAX_SIG] = {}, slot[MSM_MAX_SIG] = {};

    // Signals: codes, frequency indexes and the signal list of the system.
    char list[128] = "";
    size_t used = 0;
    for (int j = 0; j < nsig; j++) {
        const char* text = msm_signal_code_text(sys, h->sig_ids[j]);
        code[j] = obscode_from_text(text, &freq[j]);
        // Indexes 1 to 3 compete for the three main slots. BeiDou is renumbered so that B1I, B2
        // and B3 take slots 0, 1 and 2; "7I" for instance goes from 5 to 2, slot 1.
        if (sys == SYS_CMP) {
            if (msm_beidou_other_carrier(sys, code[j])) {
                freq[j] = 0;  // B1C, B2a: further slots, wavelength by the code
            } else if (text[0] == '2') {
                freq[j] = 1;  // B1I
            } else if (freq[j] == 5) {
                freq[j] = 2;  // B2I / B2b
            } else if (freq[j] == 4) {
                freq[j] = 3;  // B3
            }
        } else if (sys == SYS_GAL && freq[j] == 5) {
            // Lets this signal compete for the second main slot rather than fall to the further
            // slots, as other indexes above 3 do.
            freq[j] = 2;  // E5b
        }
        const char* sep = j < nsig - 1 ? "," : "";
        int n;
        if (*text) {
            n = snprintf(list + used, sizeof(list) - used, "L%s%s", text, sep);
        } else {
            n = snprintf(list + used, sizeof(list) - used, "(%d)%s", h->sig_ids[j], sep);
            trace_log(2, "rtcm3 %d: unknown signal id=%2d\n", type, h->sig_ids[j]);
        }
        if (n > 0) used += static_cast<size_t>(n);
        // snprintf returns the length it wanted, not what fitted. The clamp leaves a remaining
        // size of at least 1, so later calls cannot write past the end.
        if (used >= sizeof(list)) used = sizeof(list) - 1;
    }
    const int row = signal_list_row(sys);
    if (row >= 0) {
        // Copies the whole 128-byte array whatever the text length, so a row of msm_signals must
        // be at least that long.
        std::memcpy(rtcm->msm_signals[row], list, sizeof(list));
        rtcm->msm_signals[row][sizeof(rtcm->msm_signals[row]) - 1] = '\0';
    }
    trace_log(3, "rtcm3 %d: signals=%s\n", type, list);

    // Slots are chosen per message, not per satellite: a satellite that lacks the preferred signal
    // leaves that main slot empty, and its other signal still goes to a further slot.
    assign_msm_signal_slots(sys, code, freq, nsig, rtcm->options, slot);

    const bool tadj = has_tadj_option(rtcm->options);
    // Must precede start_epoch_if_new and obs_slot_for_sat, which compare and copy this time.
    if (tadj) time_adjuster_snap_time(rtcm->time_adjuster, &rtcm->time);

    int cell = 0;
    for (int i = 0; i < nsat; i++) {
        int prn = h->sat_ids[i];
        if (sys == SYS_QZS) {
            // QZSS id 1 becomes PRN 193; below, SBAS id 1 becomes PRN 120.
            prn += 192;
        } else if (sys == SYS_SBS) {
            prn += 119;
        }
        const int sat = sat_from_system(sys, prn);
        int index = -1;
        int k = -8;  // GLONASS channel; -8 unknown
        if (!sat) {
            trace_log(2, "rtcm3 %d satellite error: prn=%d\n", type, prn);
        } else {
            // Called here rather than at the top so that a message without a known satellite does
            // not empty the buffer. From the second satellite on it finds the flag cleared and the
            // time unchanged.
            start_epoch_if_new(rtcm);
            index = obs_slot_for_sat(&rtcm->obs, rtcm->time, sat);
            if (sys == SYS_GLO) {
                if (glo_fcn_from_ext(ex, i, &k)) {
                    if (prn >= 1 && prn <= static_cast<int>(sizeof(rtcm->nav.glo_fcn)) &&
                        rtcm->nav.glo_fcn[prn - 1] == 0) {
                        // The table holds channel + 8, so that 0 can mean unknown: -7 to 6 become
                        // 1 to 14. A value already there is kept.
                        rtcm->nav.glo_fcn[prn - 1] = static_cast<int8_t>(k + 8);
                    }
                    set_glo_channel(&rtcm->nav, prn, sat, k);
                } else if (!lookup_glo_channel(&rtcm->nav, sat, prn, &k)) {
                    k = -8;
                }
            }
        }
        for (int j = 0; j < nsig; j++) {
            if (!h->cell_mask[i * nsig + j]) continue;
            // Counted before any skip. A cell of an unknown satellite or a signal without a slot
            // still uses up its entry, and later cells would otherwise read their neighbour's
            // data.
            const int c = cell++;
            if (c >= MSM_MAX_CELL || !sat || index < 0 || slot[j] < 0) continue;
            const int s = slot[j];
            satobs_t* o = &rtcm->obs.data[index];

            double lambda = msm_signal_wavelength(sys, code[j], freq[j], sat, &rtcm->nav);
            double f = 0.0;
            // A channel known from this message or the tables overrides the wavelength found
            // through the satellite number.
            if (sys == SYS_GLO && glo_signal_freq(code[j], k, &f)) lambda = CLIGHT / f;

            if (r[i] != 0.0) {
                if (pr[c] > MISSING_BELOW) o->P[s] = r[i] + pr[c];
                // Phase in cycles: 22000000 m on GPS L1 (0.1903 m) is about 115.6 million.
                if (cp[c] > MISSING_BELOW && lambda > 0.0) o->L[s] = (r[i] + cp[c]) / lambda;
            }
            if (rr && rrf && rr[i] > MISSING_BELOW && rrf[c] > MISSING_BELOW && lambda > 0.0) {
                // A growing range gives a negative Doppler: 500 m/s on GPS L1 is about -2628 Hz.
                o->D[s] = static_cast<float>(-(rr[i] + rrf[c]) / lambda);
            }
            // A half-cycle ambiguity is flagged as a possible slip as well.
            uint8_t lli = static_cast<uint8_t>(detect_lock_loss(rtcm, sat, s, lock[c], 0));
            if (half[c]) lli |= LLI_SLIP | LLI_HALF_CYCLE;
            o->lli[s] = lli;
            // Stored in quarter dB-Hz: 45 becomes 180, and values from 63.75 up are held at 255.
            const double snr = cnr[c] * 4.0;
            o->snr[s] = static_cast<uint8_t>(snr >= 255.0 ? 255.0 : (snr > 0.0 ? snr : 0.0));
            o->code[s] = code[j];
        }
    }
    if (tadj) time_adjuster_shift_obs(rtcm->time_adjuster, sys, &rtcm->obs);
}

// The first pass finds the best code for each index 1 to 3, the second hands out slots. With
// priorities 5 and 9 on index 1, the second signal takes slot 0 and the first moves to the first
// further slot.
void assign_msm_signal_slots(int sys, const uint8_t* code, const int* freq, int n,
                             const char* opt, int* slot) {
    if (n > MSM_MAX_SIG) n = MSM_MAX_SIG;
    int best_pri[3] = {0, 0, 0};
    int best_sig[3] = {-1, -1, -1};
    bool extra[MSM_MAX_SIG] = {};
    for (int j = 0; j < n; j++) {
        if (code[j] == 0) continue;
        if (freq[j] >= 1 && freq[j] <= 3) {
            const int f = freq[j] - 1;
            const int p = obscode_priority(sys, code[j], opt ? opt : "");
            // A tie keeps the earlier signal, and priority 0 never wins a main slot.
            if (p > best_pri[f]) {
                if (best_sig[f] >= 0) extra[best_sig[f]] = true;
                best_pri[f] = p;
                best_sig[f] = j;
            } else {
                extra[j] = true;
            }
        } else {
            extra[j] = true;
        }
    }
    int next_extra = OBS_NUM_FREQ;
    for (int j = 0; j < n; j++) {
        if (!extra[j]) {
            slot[j] = freq[j] >= 1 && freq[j] <= 3 ? freq[j] - 1 : -1;
        } else if (next_extra < OBS_NUM_SLOTS) {
            slot[j] = next_extra++;
        } else {
            // put_msm_obs drops the cells of a signal with slot -1.
            slot[j] = -1;
            trace_log(2, "rtcm msm: no space in obs data sys=%d code=%d\n", sys, code[j]);
        }
    }
}

bool msm_beidou_other_carrier(int sys, uint8_t code) {
    if (sys != SYS_CMP) return false;
    const char* text = obscode_to_text(code, nullptr);
    // The first character is the band digit; B1I has "2" in SIGNAL_TABLE, so "1" can only be B1C
    // here.
    return text[0] == '1' || text[0] == '5';
}

double msm_signal_wavelength(int sys, uint8_t code, int freq, int sat, const navdata_t* nav) {
    if (msm_beidou_other_carrier(sys, code)) {
        return CLIGHT / (obscode_to_text(code, nullptr)[0] == '1' ? 1575.42e6 : 1176.45e6);
    }
    // With 0.0 the caller stores the pseudorange but no phase or Doppler.
    return freq >= 1 ? sat_wavelength(sat, freq - 1, nav) : 0.0;
}

bool glo_signal_freq(uint8_t code, int k, double* freq) {
    // Applies to the bands without channel spacing too. On L1, channel -4 gives 1602 - 4*0.5625 =
    // 1599.75 MHz.
    if (k < -7 || k > 6) return false;
    const char* text = obscode_to_text(code, nullptr);
    switch (text[0]) {
        case '1': *freq = 1602.0e6 + k * 562.5e3; return true;
        case '2': *freq = 1246.0e6 + k * 437.5e3; return true;
        case '3': *freq = 1202.025e6; return true;
        case '4': *freq = 1600.995e6; return true;
        case '6': *freq = 1248.06e6; return true;
        default: return false;
    }
}

bool glo_fcn_from_ext(const int* ex, int i, int* k) {
    // The field is channel + 7, so 9 means channel 2; 14 and 15 carry no channel.
    if (!ex || i < 0 || i >= MSM_MAX_SAT || ex[i] < 0 || ex[i] > 13) return false;
    *k = ex[i] - 7;
    return true;
}

bool lookup_glo_channel(const navdata_t* nav, int sat, int slot, int* k) {
    if (!nav) return false;
    // The satellite is compared because the entry at this slot may not belong to it.
    if (nav->geph && slot >= 1 && slot <= nav->ng && nav->geph[slot - 1].sat == sat) {
        *k = nav->geph[slot - 1].frq;
        return true;
    }
    // 0 means unknown here; 11 gives channel 3. When nothing is found *k is left alone, and
    // put_msm_obs resets it to -8.
    if (slot >= 1 && slot <= static_cast<int>(sizeof(nav->glo_fcn)) && nav->glo_fcn[slot - 1] > 0) {
        *k = nav->glo_fcn[slot - 1] - 8;
        return true;
    }
    return false;
}
