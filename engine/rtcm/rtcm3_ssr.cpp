// RTCM 3 SSR orbit, clock, bias, URA and high-rate clock messages.
#include "rtcm/rtcm3_ssr.h"

#include <cstring>

#include "common/bits.h"
#include "common/satellites.h"
#include "common/trace.h"
#include "rtcm/rtcm3_obs.h"
#include "rtcm/rtcm3_station.h"
#include "rtcm/rtcm_control.h"

// Indexed by the header's 4-bit interval field, so the sixteen entries cover every value it can
// hold and no range check is needed: field 5 gives 30 seconds.
const double ssr_update_intervals[16] = {1.0,   2.0,   5.0,   10.0,  15.0,   30.0,
                                         60.0,  120.0, 240.0, 300.0, 600.0,  900.0,
                                         1800.0, 3600.0, 7200.0, 10800.0};

// Message 11 carries the GLONASS phase biases, in decoding and encoding
// alike, so that a round trip gives back what was sent.
const ssr_system_t SSR_SYSTEMS[] = {
    {SYS_GPS, 1057, 0, 6, 0, 8, 0},    {SYS_GLO, 1063, 11, 5, 0, 8, 0},
    {SYS_GAL, 1240, 12, 6, 0, 10, 0},  {SYS_QZS, 1246, 13, 4, 192, 8, 0},
    {SYS_SBS, 1252, 0, 6, 120, 9, 24}, {SYS_CMP, 1258, 14, 6, 1, 10, 24},
};

// Returns a pointer into the static table, or null for a system without a row. decode_head refuses
// such systems, which is why the message decoders can dereference the result without a test of
// their own.
const ssr_system_t* ssr_system(int sys) {
    for (const ssr_system_t& s : SSR_SYSTEMS) {
        if (s.sys == sys) return &s;
    }
    return nullptr;
}

// Turns a message number into its system row and a kind: 1 to 6 for the six consecutive numbers
// from `first`, 7 for the phase-bias message. 1060 gives GPS and 1060 - 1057 + 1 = 4. With no
// match the result is null and *kind keeps its old value.
const ssr_system_t* ssr_message_system(int number, int* kind) {
    for (const ssr_system_t& s : SSR_SYSTEMS) {
        if (number >= s.first && number <= s.first + 5) {
            *kind = number - s.first + 1;
            return &s;
        }
        // A phase_bias of 0 marks a system without such a message. Without the first test, number
        // 0 would match the GPS row.
        if (s.phase_bias && number == s.phase_bias) {
            *kind = 7;
            return &s;
        }
    }
    return nullptr;
}

namespace {

// Header kinds.
constexpr int HEAD_ORBIT = 1;   // orbit and combined messages
// Selects the shortest header, with neither the reference-datum bit nor the two phase flags.
constexpr int HEAD_CLOCK = 2;   // clock, code bias, URA, high-rate clock
constexpr int HEAD_PHASE = 7;   // phase bias

// Satellite-block sizes after the satellite id (bits).
constexpr int ORBIT_BITS = 121;
// Sum of the widths read_clock takes: 22 + 21 + 27. The loops use these sizes both to test the
// room left and to step on, so a changed field width must be changed here too.
constexpr int CLOCK_BITS = 70;
constexpr int URA_BITS = 6;
constexpr int HRCLOCK_BITS = 22;
constexpr int CBIAS_HEAD_BITS = 5;
constexpr int CBIAS_BITS = 19;
// Bias count (5), yaw angle (9) and yaw rate (8).
constexpr int PBIAS_HEAD_BITS = 22;
constexpr int PBIAS_BITS = 49;

// Signal and tracking-mode tables per system.
const uint8_t MODES_GPS[] = {CODE_L1C, CODE_L1P, CODE_L1W, CODE_L1Y, CODE_L1M, CODE_L2C,
                             CODE_L2D, CODE_L2S, CODE_L2L, CODE_L2X, CODE_L2P, CODE_L2W,
                             CODE_L2Y, CODE_L2M, CODE_L5I, CODE_L5Q, CODE_L5X};
// In these tables the position is the mode number sent in the message, so entries must not be
// reordered or removed: GLONASS mode 2 is CODE_L2C.
const uint8_t MODES_GLO[] = {CODE_L1C, CODE_L1P, CODE_L2C, CODE_L2P};
const uint8_t MODES_GAL[] = {CODE_L1A, CODE_L1B, CODE_L1C, CODE_L1X, CODE_L1Z,
                             CODE_L5I, CODE_L5Q, CODE_L5X, CODE_L7I, CODE_L7Q,
                             CODE_L7X, CODE_L8L, CODE_L8Q, CODE_L8X, CODE_L6A,
                             CODE_L6B, CODE_L6C, CODE_L6X, CODE_L6Z};
const uint8_t MODES_QZS[] = {CODE_L1C, CODE_L1S, CODE_L1L, CODE_L2S, CODE_L2L,
                             CODE_L2X, CODE_L5I, CODE_L5Q, CODE_L5X, CODE_L6S,
                             CODE_L6L, CODE_L6X, CODE_L1X};
const uint8_t MODES_SBS[] = {CODE_L1C, CODE_L5I, CODE_L5Q, CODE_L5X};
const uint8_t MODES_CMP[] = {CODE_L2I, CODE_L2Q, CODE_L2X, CODE_L7I, CODE_L7Q,
                             CODE_L7X, CODE_L6I, CODE_L6Q, CODE_L6X};

// N comes from the array itself, so the bound follows the table. MODES_GLO has four entries, so
// mode 4 gives 0, which callers must treat as "no code" before they index with code - 1.
template <size_t N>
uint8_t table_code(const uint8_t (&table)[N], int mode) {
    return mode >= 0 && size_t(mode) < N ? table[mode] : 0;
}

// The number follows the 24-bit frame header; the fields decode_head reads therefore start at bit
// 24 + 12 = 36.
int message_number(const rtcmctr_t* rtcm) {
    return int(read_bits_u(rtcm->buffer, 24, 12));
}

// The sum is formed in 64 bits so that it cannot overflow an int. A block ending exactly at the
// limit still fits.
bool fits(int pos, int64_t bits, int64_t limit) {
    return int64_t(pos) + bits <= limit;
}

// Common header of the SSR messages.
int decode_head(rtcmctr_t* rtcm, int sys, int kind, int* sync, int* iod, double* udint,
                int* refd, int* dispe, int* mw, int* hsize) {
    const int type = message_number(rtcm);
    // Seconds of the day reach 86399 and need 17 bits; seconds of the week reach 604799 and need
    // 20.
    const int epoch_bits = sys == SYS_GLO ? 17 : 20;
    const int nsat_bits = sys == SYS_QZS ? 4 : 6;
    // Must equal the bits consumed below for each kind, counted from the start of the buffer. A
    // GPS orbit header needs 36 + 20 + 4 + 1 + 1 + 4 + 16 + 4 + 6 = 92, and its first satellite
    // block starts at bit 92.
    const int need = 36 + epoch_bits + 4 + 1 + (kind == HEAD_ORBIT ? 1 : 0) + 4 + 16 + 4 +
                     (kind == HEAD_PHASE ? 2 : 0) + nsat_bits;
    const int64_t limit = rtcm3_frame_bits(rtcm);
    // Both rejections come before the epoch is resolved, so a refused message does not move the
    // control's time.
    if (limit < need) {
        trace_log(2, "rtcm3 %d length error: len=%d\n", type, rtcm->frame_length);
        return -1;
    }
    if (!ssr_system(sys)) {
        trace_log(2, "rtcm3 %d unsupported system: sys=%d\n", type, sys);
        return -1;
    }
    const uint8_t* b = rtcm->buffer;
    int i = 36;
    // This sets rtcm->time, which the satellite loops later store as the epoch of each correction.
    // The header therefore has to be decoded before the blocks.
    if (sys == SYS_GLO) {
        resolve_glo_time_of_day(rtcm, double(read_bits_u(b, i, 17)));
        i += 17;
    } else {
        resolve_time_of_week(rtcm, double(read_bits_u(b, i, 20)));
        i += 20;
    }
    const int udi = int(read_bits_u(b, i, 4));
    i += 4;
    *sync = int(read_bits_u(b, i, 1));
    i += 1;
    // *refd is written for this kind only; the wrappers for the other kinds pass a local to fill
    // the parameter.
    if (kind == HEAD_ORBIT) {
        *refd = int(read_bits_u(b, i, 1));
        i += 1;
    }
    *iod = int(read_bits_u(b, i, 4));
    i += 4;
    // Provider and solution ids go only to the trace, but their 20 bits must still be stepped
    // over.
    const int provid = int(read_bits_u(b, i, 16));
    i += 16;
    const int solid = int(read_bits_u(b, i, 4));
    i += 4;
    if (kind == HEAD_PHASE) {
        *dispe = int(read_bits_u(b, i, 1));
        i += 1;
        *mw = int(read_bits_u(b, i, 1));
        i += 1;
    }
    // The count as sent, up to 15 for QZSS and 63 for the others. It is not compared with the
    // frame length here; the block loops do that satellite by satellite.
    const int nsat = int(read_bits_u(b, i, nsat_bits));
    i += nsat_bits;
    *udint = ssr_update_intervals[udi];

    char text[40];
    gnsstime_text(rtcm->time, text, 2);
    const char* name = kind == HEAD_ORBIT   ? "decode_ssr1_head"
                       : kind == HEAD_CLOCK ? "decode_ssr2_head"
                                            : "decode_ssr7_head";
    trace_log(4, "%s: time=%s sys=%d nsat=%d sync=%d iod=%d provid=%d solid=%d\n", name, text, sys,
              nsat, *sync, *iod, provid, solid);
    rtcm3_describe(rtcm, " %s nsat=%2d iod=%2d udi=%2d sync=%d", text, nsat, *iod, udi, *sync);
    *hsize = i;
    return nsat;
}

// Satellite number of a block's id; traces an invalid one.
int block_sat(int type, int sys, int prn) {
    // Zero means no such satellite. Callers index the corrections with sat - 1, so they must skip
    // the block on 0.
    const int sat = sat_from_system(sys, prn);
    if (!sat) trace_log(2, "rtcm3 %d satellite number error: prn=%d\n", type, prn);
    return sat;
}

// Orbit fields of one block (121 bits at i).
void read_orbit(const uint8_t* b, int i, double* deph, double* ddeph) {
    // The first component has a four times finer step and two more bits than the other two, so all
    // three span about 209.7 m either way: 2097151 * 1e-4 against 524287 * 4e-4. The rates follow
    // the same pattern.
    deph[0] = read_bits_s(b, i, 22) * 1e-4;
    i += 22;
    deph[1] = read_bits_s(b, i, 20) * 4e-4;
    i += 20;
    deph[2] = read_bits_s(b, i, 20) * 4e-4;
    i += 20;
    ddeph[0] = read_bits_s(b, i, 21) * 1e-6;
    i += 21;
    ddeph[1] = read_bits_s(b, i, 19) * 4e-6;
    i += 19;
    ddeph[2] = read_bits_s(b, i, 19) * 4e-6;
}

// Clock fields of one block (70 bits at i).
void read_clock(const uint8_t* b, int i, double* dclk) {
    // Polynomial coefficients in metres, m/s and m/s^2; a raw first term of -1500 gives -0.15 m.
    dclk[0] = read_bits_s(b, i, 22) * 1e-4;
    i += 22;
    dclk[1] = read_bits_s(b, i, 21) * 1e-6;
    i += 21;
    dclk[2] = read_bits_s(b, i, 27) * 2e-8;
}

// The kind indexes three parallel arrays, so one satellite's orbit, clock and bias corrections
// each keep their own epoch, interval and issue number.
void set_kind(ssrcorr_t* ssr, int kind, gnsstime_t time, double udint, int iod) {
    ssr->epoch[kind] = time;
    ssr->update_interval[kind] = udint;
    ssr->iod[kind] = iod;
}

// Orbit (with_clock false) and combined orbit-and-clock messages.
int decode_orbit_messages(rtcmctr_t* rtcm, int sys, bool with_clock) {
    int sync = 0, iod = 0, refd = 0, i = 0;
    double udint = 0.0;
    // On success rtcm->time holds the message epoch and i the bit position of the first satellite
    // block.
    const int nsat = decode_ssr1_head(rtcm, sys, &sync, &iod, &udint, &refd, &i);
    if (nsat < 0) return -1;
    const ssr_system_t& f = *ssr_system(sys);
    const int type = message_number(rtcm);
    const int64_t limit = rtcm3_frame_bits(rtcm);
    const uint8_t* b = rtcm->buffer;
    // For GPS 6 + 8 + 0 + 121 = 135 bits, or 205 with the clock fields.
    const int block =
        f.id_bits + f.iode_bits + f.crc_bits + ORBIT_BITS + (with_clock ? CLOCK_BITS : 0);

    // Ends at the announced count or at the first block that would pass the end of the frame;
    // satellites stored before that stay stored.
    for (int j = 0; j < nsat && fits(i, block, limit); j++) {
        // The offset maps the transmitted id to the system's PRN: QZSS id 1 becomes 193, SBAS id 0
        // becomes 120.
        const int prn = int(read_bits_u(b, i, f.id_bits)) + f.prn_offset;
        i += f.id_bits;
        const int iode = int(read_bits_u(b, i, f.iode_bits));
        i += f.iode_bits;
        const int iodcrc = f.crc_bits > 0 ? int(read_bits_u(b, i, f.crc_bits)) : 0;
        i += f.crc_bits;
        double deph[3], ddeph[3], dclk[3] = {0.0, 0.0, 0.0};
        read_orbit(b, i, deph, ddeph);
        i += ORBIT_BITS;
        if (with_clock) {
            read_clock(b, i, dclk);
            i += CLOCK_BITS;
        }
        // Tested only after the whole block has been consumed, so `continue` leaves i at the next
        // satellite.
        const int sat = block_sat(type, sys, prn);
        if (!sat) continue;

        ssrcorr_t* ssr = &rtcm->ssr[sat - 1];
        set_kind(ssr, SSR_ORBIT, rtcm->time, udint, iod);
        ssr->iode = iode;
        ssr->iod_crc = iodcrc;
        ssr->ref_datum = refd;
        for (int k = 0; k < 3; k++) {
            ssr->orbit[k] = deph[k];
            ssr->orbit_rate[k] = ddeph[k];
        }
        // In the combined message the clock shares the orbit's epoch, interval and issue number.
        if (with_clock) {
            set_kind(ssr, SSR_CLOCK, rtcm->time, udint, iod);
            for (int k = 0; k < 3; k++) ssr->clock[k] = dclk[k];
        }
        ssr->updated = 1;
    }
    // A set sync bit announces more messages for the same epoch, so 10 is returned only for the
    // one that closes it.
    return sync ? 0 : 10;
}

// Clock, URA and high-rate clock messages (kind SSR_CLOCK, SSR_URA or
// SSR_HRCLOCK): one fixed-size field group per satellite.
int decode_clock_messages(rtcmctr_t* rtcm, int sys, int kind) {
    int sync = 0, iod = 0, i = 0;
    double udint = 0.0;
    const int nsat = decode_ssr2_head(rtcm, sys, &sync, &iod, &udint, &i);
    if (nsat < 0) return -1;
    const ssr_system_t& f = *ssr_system(sys);
    const int type = message_number(rtcm);
    const int64_t limit = rtcm3_frame_bits(rtcm);
    const uint8_t* b = rtcm->buffer;
    const int fields = kind == SSR_CLOCK ? CLOCK_BITS : kind == SSR_URA ? URA_BITS : HRCLOCK_BITS;

    // The step over the field group sits in the loop header so that it also runs after `continue`;
    // inside the body i stays at the first field.
    for (int j = 0; j < nsat && fits(i, f.id_bits + fields, limit); j++, i += fields) {
        const int prn = int(read_bits_u(b, i, f.id_bits)) + f.prn_offset;
        i += f.id_bits;
        const int sat = block_sat(type, sys, prn);
        if (!sat) continue;
        ssrcorr_t* ssr = &rtcm->ssr[sat - 1];
        set_kind(ssr, kind, rtcm->time, udint, iod);
        if (kind == SSR_CLOCK) {
            read_clock(b, i, ssr->clock);
        } else if (kind == SSR_URA) {
            // Kept as the raw 6-bit index, 0 to 63, not converted to metres.
            ssr->ura_index = int(read_bits_u(b, i, URA_BITS));
        } else {
            // Same width and scale as the first clock term.
            ssr->hr_clock = read_bits_s(b, i, HRCLOCK_BITS) * 1e-4;
        }
        ssr->updated = 1;
    }
    return sync ? 0 : 10;
}

}  // namespace

// Gives 0 for a system without a table as well as for a mode past the table's end. GPS mode 5
// gives CODE_L2C.
uint8_t ssr_bias_mode_code(int sys, int mode) {
    switch (sys) {
    case SYS_GPS: return table_code(MODES_GPS, mode);
    case SYS_GLO: return table_code(MODES_GLO, mode);
    case SYS_GAL: return table_code(MODES_GAL, mode);
    case SYS_QZS: return table_code(MODES_QZS, mode);
    case SYS_SBS: return table_code(MODES_SBS, mode);
    case SYS_CMP: return table_code(MODES_CMP, mode);
    default: return 0;
    }
}

int decode_ssr1_head(rtcmctr_t* rtcm, int sys, int* sync, int* iod, double* udint, int* refd,
                     int* hsize) {
    int dispe = 0, mw = 0;
    return decode_head(rtcm, sys, HEAD_ORBIT, sync, iod, udint, refd, &dispe, &mw, hsize);
}

int decode_ssr2_head(rtcmctr_t* rtcm, int sys, int* sync, int* iod, double* udint, int* hsize) {
    int refd = 0, dispe = 0, mw = 0;
    return decode_head(rtcm, sys, HEAD_CLOCK, sync, iod, udint, &refd, &dispe, &mw, hsize);
}

int decode_ssr7_head(rtcmctr_t* rtcm, int sys, int* sync, int* iod, double* udint, int* dispe,
                     int* mw, int* hsize) {
    int refd = 0;
    return decode_head(rtcm, sys, HEAD_PHASE, sync, iod, udint, &refd, dispe, mw, hsize);
}

int decode_ssr_orbit(rtcmctr_t* rtcm, int sys) {
    return decode_orbit_messages(rtcm, sys, false);
}

int decode_ssr_orbclk(rtcmctr_t* rtcm, int sys) {
    return decode_orbit_messages(rtcm, sys, true);
}

// The kind passed here and in the next two decoders picks both the field size and the slot that
// set_kind fills.
int decode_ssr_clock(rtcmctr_t* rtcm, int sys) {
    return decode_clock_messages(rtcm, sys, SSR_CLOCK);
}

int decode_ssr_ura(rtcmctr_t* rtcm, int sys) {
    return decode_clock_messages(rtcm, sys, SSR_URA);
}

int decode_ssr_hrclock(rtcmctr_t* rtcm, int sys) {
    return decode_clock_messages(rtcm, sys, SSR_HRCLOCK);
}

int decode_ssr_codebias(rtcmctr_t* rtcm, int sys) {
    int sync = 0, iod = 0, i = 0;
    double udint = 0.0;
    const int nsat = decode_ssr2_head(rtcm, sys, &sync, &iod, &udint, &i);
    if (nsat < 0) return -1;
    const ssr_system_t& f = *ssr_system(sys);
    const int type = message_number(rtcm);
    const int64_t limit = rtcm3_frame_bits(rtcm);
    const uint8_t* b = rtcm->buffer;

    // Blocks vary in length, so only the id and bias count are tested here; each bias is tested in
    // the inner loop. A GPS block with three biases takes 11 + 3 * 19 = 68 bits.
    for (int j = 0; j < nsat && fits(i, f.id_bits + CBIAS_HEAD_BITS, limit); j++) {
        const int prn = int(read_bits_u(b, i, f.id_bits)) + f.prn_offset;
        i += f.id_bits;
        const int nbias = int(read_bits_u(b, i, CBIAS_HEAD_BITS));
        i += CBIAS_HEAD_BITS;
        // Starts at zero for each satellite and later replaces the whole stored array, so a signal
        // missing from this message does not keep an older bias.
        float cbias[MAX_OBSCODE] = {};
        for (int k = 0; k < nbias && fits(i, CBIAS_BITS, limit); k++) {
            const int mode = int(read_bits_u(b, i, 5));
            // Sent in centimetres as a signed 14-bit value: raw -250 gives -2.5 m.
            const double bias = read_bits_s(b, i + 5, 14) * 0.01;
            // Advanced before the mode is checked, so an unsupported mode skips just its own bias.
            i += CBIAS_BITS;
            const uint8_t code = ssr_bias_mode_code(sys, mode);
            if (!code) {
                trace_log(2, "rtcm3 %d not supported mode: mode=%d\n", type, mode);
                continue;
            }
            // Codes count from 1, slots from 0. If a mode is repeated, the last value wins.
            cbias[code - 1] = float(bias);
        }
        const int sat = block_sat(type, sys, prn);
        if (!sat) continue;
        ssrcorr_t* ssr = &rtcm->ssr[sat - 1];
        set_kind(ssr, SSR_CODE_BIAS, rtcm->time, udint, iod);
        // The size is that of the local array, so code_bias must keep the same element type and
        // length.
        std::memcpy(ssr->code_bias, cbias, sizeof(cbias));
        ssr->updated = 1;
    }
    return sync ? 0 : 10;
}

int decode_ssr_phasebias(rtcmctr_t* rtcm, int sys) {
    int sync = 0, iod = 0, dispe = 0, mw = 0, i = 0;
    double udint = 0.0;
    const int nsat = decode_ssr7_head(rtcm, sys, &sync, &iod, &udint, &dispe, &mw, &i);
    if (nsat < 0) return -1;
    const ssr_system_t& f = *ssr_system(sys);
    const int type = message_number(rtcm);
    const int64_t limit = rtcm3_frame_bits(rtcm);
    const uint8_t* b = rtcm->buffer;

    // As with code biases, only the fixed part (28 bits for GPS) is tested before the count is
    // known.
    for (int j = 0; j < nsat && fits(i, f.id_bits + PBIAS_HEAD_BITS, limit); j++) {
        const int prn = int(read_bits_u(b, i, f.id_bits)) + f.prn_offset;
        i += f.id_bits;
        const int nbias = int(read_bits_u(b, i, 5));
        i += 5;
        // Unsigned, in steps of 1/256 semicircle, converted to degrees: raw 128 gives 90.
        const double yaw_angle = read_bits_u(b, i, 9) / 256.0 * 180.0;
        i += 9;
        // Signed, in steps of 1/8192 semicircle per second: raw 64 gives 1.40625 degrees per
        // second.
        const double yaw_rate = read_bits_s(b, i, 8) / 8192.0 * 180.0;
        i += 8;
        double pbias[MAX_OBSCODE] = {};
        float stdpb[MAX_OBSCODE] = {};
        for (int k = 0; k < nbias && fits(i, PBIAS_BITS, limit); k++) {
            const int mode = int(read_bits_u(b, i, 5));
            // integer indicator (1), wide-lane integer indicator (2) and
            // discontinuity counter (4) are not kept
            const double bias = read_bits_s(b, i + 12, 20) * 1e-4;
            // The bias starts 5 + 1 + 2 + 4 = 12 bits into the group and the deviation 20 bits
            // later, at 32; its 17 bits complete the 49 of PBIAS_BITS.
            const double std_dev = read_bits_u(b, i + 32, 17) * 1e-4;
            i += PBIAS_BITS;
            const uint8_t code = ssr_bias_mode_code(sys, mode);
            if (!code) {
                trace_log(2, "rtcm3 %d not supported mode: mode=%d\n", type, mode);
                continue;
            }
            pbias[code - 1] = bias;
            stdpb[code - 1] = float(std_dev);
        }
        const int sat = block_sat(type, sys, prn);
        if (!sat) continue;
        ssrcorr_t* ssr = &rtcm->ssr[sat - 1];
        set_kind(ssr, SSR_PHASE_BIAS, rtcm->time, udint, iod);
        ssr->yaw_angle = yaw_angle;
        ssr->yaw_rate = yaw_rate;
        // Both arrays are replaced whole, so signals not sent in this message end up with zero
        // bias and zero deviation.
        std::memcpy(ssr->phase_bias, pbias, sizeof(pbias));
        std::memcpy(ssr->phase_bias_std, stdpb, sizeof(stdpb));
    }
    return 20;
}
