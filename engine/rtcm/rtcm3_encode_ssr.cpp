// RTCM 3 SSR encoding.
#include "rtcm/rtcm3_encode_ssr.h"

#include <cmath>
#include <cstdio>

#include "common/bits.h"
#include "common/satellites.h"
#include "common/trace.h"
#include "rtcm/rtcm3_encode.h"
#include "rtcm/rtcm3_ssr.h"
#include "rtcm/rtcm_control.h"

namespace {

// Message kinds (1..7, as ssr_message_system numbers them) and the
// correction kind each uses.
constexpr int KIND_ORBIT = 1, KIND_CLOCK = 2, KIND_CODE_BIAS = 3, KIND_ORBIT_CLOCK = 4,
              KIND_URA = 5, KIND_HRCLOCK = 6, KIND_PHASE_BIAS = 7;

// Selects which entry of a record's per-kind iod and update_interval arrays goes into the message
// header. The combined orbit and clock message takes the orbit entry, so its clock part is
// announced with the orbit's issue number and interval.
int correction_kind(int kind) {
    switch (kind) {
        case KIND_ORBIT:
        case KIND_ORBIT_CLOCK: return SSR_ORBIT;
        case KIND_CLOCK: return SSR_CLOCK;
        case KIND_CODE_BIAS: return SSR_CODE_BIAS;
        case KIND_URA: return SSR_URA;
        case KIND_HRCLOCK: return SSR_HRCLOCK;
        default: return SSR_PHASE_BIAS;
    }
}

// Kinds 1 to 6 are numbered consecutively from the system's first message, so kind 4 is first + 3.
// Phase bias lies outside that run and has its own entry. A result of 0 means the system has no
// such message, and callers stop on it.
int message_number(const ssr_system_t* s, int kind) {
    if (kind == KIND_PHASE_BIAS) return s->phase_bias;
    return kind >= 1 && kind <= 6 ? s->first + kind - 1 : 0;
}

// Width of the satellite-count field, which also caps a message at 15 satellites for QZSS and 63
// for the other systems.
int nsat_bits(int sys) { return sys == SYS_QZS ? 4 : 6; }

// Payload bits that encode_ssr_head writes for the same kind and system; the two must change
// together, or the frame-size check in encode_ssr counts wrongly. A GPS orbit header takes 12 + 20
// + 4 + 1 + 1 + 4 + 16 + 4 + 6 = 68 bits.
int header_bits(int kind, int sys) {
    return 12 + (sys == SYS_GLO ? 17 : 20) + 4 + 1 +
           (kind == KIND_ORBIT || kind == KIND_ORBIT_CLOCK ? 1 : 0) + 4 + 16 + 4 +
           (kind == KIND_PHASE_BIAS ? 2 : 0) + nsat_bits(sys);
}

// Bias entries of a satellite: the modes of the system's table, in mode
// order, whose bias is not zero.
int bias_modes(int sys, const ssrcorr_t* ssr, bool phase, int* modes) {
    // Stores the selected modes in the caller's array, which needs room for 32, and returns their
    // number. The scan ends at the first mode without a code. Both the size estimate and the
    // writer call this, so they agree on the entries of a satellite.
    int n = 0;
    for (int mode = 0; mode < 32; mode++) {
        const uint8_t code = ssr_bias_mode_code(sys, mode);
        if (!code) break;
        const double bias = phase ? ssr->phase_bias[code - 1] : ssr->code_bias[code - 1];
        if (bias != 0.0) modes[n++] = mode;
    }
    return n;
}

// Size of what put_block writes for one satellite, including its id. With a 6-bit id a clock block
// is 76 bits, and a code bias block with three biases is 6 + 5 + 3 * 19 = 68. A field added to
// put_block has to be counted here too.
int block_bits(int kind, const ssr_system_t* s, const ssrcorr_t* ssr) {
    int modes[32];
    // The 121 bits are the three orbit offsets (22 + 20 + 20) and their rates (21 + 19 + 19) of
    // put_orbit.
    const int orbit = s->iode_bits + s->crc_bits + 121;
    switch (kind) {
        case KIND_ORBIT: return s->id_bits + orbit;
        case KIND_CLOCK: return s->id_bits + 70;
        case KIND_CODE_BIAS: return s->id_bits + 5 + 19 * bias_modes(s->sys, ssr, false, modes);
        case KIND_ORBIT_CLOCK: return s->id_bits + orbit + 70;
        case KIND_URA: return s->id_bits + 6;
        case KIND_HRCLOCK: return s->id_bits + 22;
        default: return s->id_bits + 22 + 49 * bias_modes(s->sys, ssr, true, modes);
    }
}

// Writes a value as a signed count of units, rounded to the nearest: 1.2345 m in units of 1e-4
// becomes 12345. A 22-bit field in that unit reaches about 209.7 m either way.
void put_scaled(rtcm3_writer_t& w, int len, double value, double unit) {
    w.s(len, rtcm3_round(value / unit));
}

void put_orbit(rtcm3_writer_t& w, const ssr_system_t* s, const ssrcorr_t* ssr) {
    w.u(s->iode_bits, static_cast<uint32_t>(ssr->iode));
    // Only systems with a nonzero width have this field, and block_bits adds the same width.
    if (s->crc_bits) w.u(s->crc_bits, static_cast<uint32_t>(ssr->iod_crc));
    // The first component has a unit four times finer than the other two, for the offsets as well
    // as for the rates.
    put_scaled(w, 22, ssr->orbit[0], 1e-4);
    put_scaled(w, 20, ssr->orbit[1], 4e-4);
    put_scaled(w, 20, ssr->orbit[2], 4e-4);
    put_scaled(w, 21, ssr->orbit_rate[0], 1e-6);
    put_scaled(w, 19, ssr->orbit_rate[1], 4e-6);
    put_scaled(w, 19, ssr->orbit_rate[2], 4e-6);
}

void put_clock(rtcm3_writer_t& w, const ssrcorr_t* ssr) {
    put_scaled(w, 22, ssr->clock[0], 1e-4);
    put_scaled(w, 21, ssr->clock[1], 1e-6);
    put_scaled(w, 27, ssr->clock[2], 2e-8);
}

void put_block(rtcm3_writer_t& w, int kind, const ssr_system_t* s, int prn, const ssrcorr_t* ssr) {
    // The id on the air is the satellite's number less the system's offset, not the engine's
    // satellite number.
    w.u(s->id_bits, static_cast<uint32_t>(prn - s->prn_offset));
    int modes[32];
    switch (kind) {
        case KIND_ORBIT: put_orbit(w, s, ssr); break;
        case KIND_CLOCK: put_clock(w, ssr); break;
        case KIND_ORBIT_CLOCK:
            put_orbit(w, s, ssr);
            put_clock(w, ssr);
            break;
        case KIND_URA: w.u(6, static_cast<uint32_t>(ssr->ura_index)); break;
        case KIND_HRCLOCK: put_scaled(w, 22, ssr->hr_clock, 1e-4); break;
        case KIND_CODE_BIAS: {
            const int n = bias_modes(s->sys, ssr, false, modes);
            w.u(5, static_cast<uint32_t>(n));
            for (int k = 0; k < n; k++) {
                const uint8_t code = ssr_bias_mode_code(s->sys, modes[k]);
                w.u(5, static_cast<uint32_t>(modes[k]));
                put_scaled(w, 14, ssr->code_bias[code - 1], 0.01);
            }
            break;
        }
        default: {
            const int n = bias_modes(s->sys, ssr, true, modes);
            w.u(5, static_cast<uint32_t>(n));
            // The angle is sent in units of 180/256 degree, so 90 degrees becomes 128; the rate
            // below uses the finer unit of 180/8192.
            w.u(9, static_cast<uint32_t>(rtcm3_round(ssr->yaw_angle / 180.0 * 256.0)));
            w.s(8, rtcm3_round(ssr->yaw_rate / 180.0 * 8192.0));
            for (int k = 0; k < n; k++) {
                const uint8_t code = ssr_bias_mode_code(s->sys, modes[k]);
                w.u(5, static_cast<uint32_t>(modes[k]));
                w.u(1, 0);  // integer indicator
                w.u(2, 0);  // wide-lane integer indicator
                w.u(4, 0);  // discontinuity counter
                put_scaled(w, 20, ssr->phase_bias[code - 1], 1e-4);
                put_scaled(w, 17, ssr->phase_bias_std[code - 1], 1e-4);
            }
            break;
        }
    }
}

// Works in two passes because the satellite count precedes the blocks: the first selects and
// counts what fits, the second writes exactly those. Both apply the same system and flag test, and
// the records are not modified in between.
int encode_ssr(rtcmctr_t* rtcm, int kind, int sys, int sync) {
    trace_log(3, "encode_ssr%d: sys=%d sync=%d\n", kind, sys, sync);
    const ssr_system_t* s = ssr_system(sys);
    if (!s || !message_number(s, kind)) return 0;
    const int ck = correction_kind(kind);
    const int max_count = (1 << nsat_bits(sys)) - 1;

    // Header pass: the flagged satellites of the system that fit one frame.
    int nsat = 0, iod = 0, refd = 0, left_out = 0, last = 0;
    double udint = 0.0;
    int bits = header_bits(kind, sys);
    for (int sat = 1; sat <= MAX_SAT; sat++) {
        if (sat_to_system(sat, nullptr) != sys || !rtcm->ssr[sat - 1].updated) continue;
        const ssrcorr_t* ssr = &rtcm->ssr[sat - 1];
        const int block = block_bits(kind, s, ssr);
        // Once one satellite fails to fit, all later ones are left out too, even if a smaller
        // block would still fit. The sent satellites thus form an unbroken run that ends at
        // `last`, which is all the body pass needs to find them again.
        if (left_out || nsat >= max_count || bits + block > RTCM3_MAX_PAYLOAD_BYTES * 8) {
            left_out++;
            continue;
        }
        bits += block;
        nsat++;
        last = sat;
        // The header has room for one issue number, interval and datum, so the values of the last
        // satellite accepted stand for the whole message. Without any satellite they stay 0.
        iod = ssr->iod[ck];
        udint = ssr->update_interval[ck];
        if (kind == KIND_ORBIT || kind == KIND_ORBIT_CLOCK) refd = ssr->ref_datum;
    }
    if (left_out) {
        trace_log(2, "encode_ssr%d: sys=%d %d satellites do not fit one message, sent %d\n", kind,
                  sys, left_out, nsat);
    }
    rtcm3_writer_t w = rtcm3_writer(rtcm);
    // The header goes straight into the control's buffer, and the writer then continues at the
    // returned position. Provider and solution ids are sent as 0.
    w.pos = encode_ssr_head(kind, rtcm, sys, nsat, sync, iod, udint, refd, 0, 0);
    if (!w.pos) return 0;

    // Body pass.
    for (int sat = 1; sat <= last; sat++) {
        int prn = 0;
        if (sat_to_system(sat, &prn) != sys || !rtcm->ssr[sat - 1].updated) continue;
        put_block(w, kind, s, prn, &rtcm->ssr[sat - 1]);
    }
    char name[16];
    std::snprintf(name, sizeof(name), "encode_ssr%d", kind);
    return rtcm3_finish(rtcm, w, name);
}

}  // namespace

int encode_ssr_head(int kind, rtcmctr_t* rtcm, int sys, int nsat, int sync, int iod, double udint,
                    int refd, int provid, int solid) {
    const ssr_system_t* s = ssr_system(sys);
    const int type = s ? message_number(s, kind) : 0;
    if (!type) return 0;
    trace_log(4, "encode_ssr_head: type=%d sys=%d nsat=%d sync=%d iod=%d udint=%.0f\n", kind, sys,
              nsat, sync, iod, udint);
    uint8_t* b = rtcm->buffer;
    int i = RTCM3_PAYLOAD_START;
    write_bits_u(b, i, 12, static_cast<uint32_t>(type)), i += 12;
    int week = 0;
    if (sys == SYS_GLO) {
        // GLONASS epochs are seconds of the Moscow day, three hours ahead of UTC, in 17 bits. The
        // other systems send seconds of the GPS week in 20 bits.
        const gnsstime_t moscow = gnsstime_add(gnsstime_gps_to_utc(rtcm->time), 10800.0);
        const double tod = std::fmod(gnsstime_to_gpsweek(moscow, &week), 86400.0);
        write_bits_u(b, i, 17, static_cast<uint32_t>(rtcm3_round(tod))), i += 17;
    } else {
        const double tow = gnsstime_to_gpsweek(rtcm->time, &week);
        write_bits_u(b, i, 20, static_cast<uint32_t>(rtcm3_round(tow))), i += 20;
    }
    // Picks the first table interval that is not shorter than the requested one, which relies on
    // the table ascending. A request longer than every entry keeps index 15.
    int udi = 15;
    for (int k = 0; k < 16; k++) {
        if (ssr_update_intervals[k] >= udint) {
            udi = k;
            break;
        }
    }
    write_bits_u(b, i, 4, static_cast<uint32_t>(udi)), i += 4;
    write_bits_u(b, i, 1, sync ? 1u : 0u), i += 1;
    if (kind == KIND_ORBIT || kind == KIND_ORBIT_CLOCK) {
        write_bits_u(b, i, 1, static_cast<uint32_t>(refd)), i += 1;
    }
    write_bits_u(b, i, 4, static_cast<uint32_t>(iod)), i += 4;
    write_bits_u(b, i, 16, static_cast<uint32_t>(provid)), i += 16;
    write_bits_u(b, i, 4, static_cast<uint32_t>(solid)), i += 4;
    if (kind == KIND_PHASE_BIAS) {
        write_bits_u(b, i, 1, 0u), i += 1;  // dispersive bias consistency
        write_bits_u(b, i, 1, 0u), i += 1;  // Melbourne-Wuebbena consistency
    }
    const int nb = nsat_bits(sys);
    write_bits_u(b, i, nb, static_cast<uint32_t>(nsat)), i += nb;
    return i;
}

// The entry points from here on differ only in the kind they pass to encode_ssr.
int encode_ssr1(rtcmctr_t* rtcm, int sys, int sync) {
    return encode_ssr(rtcm, KIND_ORBIT, sys, sync);
}
int encode_ssr2(rtcmctr_t* rtcm, int sys, int sync) {
    return encode_ssr(rtcm, KIND_CLOCK, sys, sync);
}
int encode_ssr3(rtcmctr_t* rtcm, int sys, int sync) {
    return encode_ssr(rtcm, KIND_CODE_BIAS, sys, sync);
}
int encode_ssr4(rtcmctr_t* rtcm, int sys, int sync) {
    return encode_ssr(rtcm, KIND_ORBIT_CLOCK, sys, sync);
}
int encode_ssr5(rtcmctr_t* rtcm, int sys, int sync) {
    return encode_ssr(rtcm, KIND_URA, sys, sync);
}
int encode_ssr6(rtcmctr_t* rtcm, int sys, int sync) {
    return encode_ssr(rtcm, KIND_HRCLOCK, sys, sync);
}
int encode_ssr7(rtcmctr_t* rtcm, int sys, int sync) {
    return encode_ssr(rtcm, KIND_PHASE_BIAS, sys, sync);
}
