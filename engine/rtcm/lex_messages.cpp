// QZSS LEX message decoding: time, health, ephemeris and ionosphere blocks,
// and the RTCM 3 SSR messages of type 12.
#include "rtcm/lex_messages.h"

#include <memory>
#include <new>
#include <mutex>

#include "common/bits.h"
#include "common/satellites.h"
#include "common/trace.h"
#include "rtcm/rtcm_control.h"

namespace {

constexpr int LEX_DATA_BITS = LEX_MSG_BYTES * 8;  // bits of the message field
constexpr int LEX_SSR_START = 33;                 // first embedded message of type 12
constexpr int LEX_SSR_LAST_TYPE_POS = 1683;       // no type field starts here or later
constexpr int LEX_EPH_BITS = 477;
constexpr int LEX_HEALTH_ENTRIES = 35;
constexpr double LEX_TRANSFER_AGE = 60.0;         // s between orbit and clock of one record

// Corrections collected from type-12 messages.
std::mutex lex_ssr_mutex;
ssrcorr_t lex_ssr[MAX_SAT];

bool time_is_set(gnsstime_t t) {
    return t.time != 0 || t.fraction != 0.0;
}

// Time block (49 bits at p): frame time and reference time of the ephemerides.
void decode_lextof(const uint8_t* b, int p, gnsstime_t* tof, gnsstime_t* toe) {
    const double tow = read_bits_u(b, p, 20);
    const int week = int(read_bits_u(b, p + 20, 13));
    const double teph = read_bits_u(b, p + 33, 16) * 15.0;
    *tof = gnsstime_from_gpsweek(week, tow);
    *toe = gnsstime_from_gpsweek(week, teph);
    const double dt = gnsstime_diff(*toe, *tof);
    if (dt < -302400.0) *toe = gnsstime_add(*toe, 604800.0);
    else if (dt > 302400.0) *toe = gnsstime_add(*toe, -604800.0);
    char t1[40], t2[40];
    trace_log(4, "decode_lextof: tof=%s toe=%s\n", gnsstime_text(*tof, t1, 0),
              gnsstime_text(*toe, t2, 0));
}

// Health block (35 x 5 bits at p): QZSS PRN 193..195, then GPS PRN 1..32.
void decode_lexhealth(const uint8_t* b, int p, gnsstime_t tof, navdata_t* nav) {
    for (int i = 0; i < LEX_HEALTH_ENTRIES; i++) {
        const int health = int(read_bits_u(b, p + 5 * i, 5));
        const int sat = i < 3 ? sat_from_system(SYS_QZS, 193 + i) : sat_from_system(SYS_GPS, i - 2);
        if (!sat) continue;
        nav->lexeph[sat - 1].health = uint8_t(health);
        nav->lexeph[sat - 1].tof = tof;
        trace_log(4, "decode_lexhealth: sat=%2d health=%d\n", sat, health);
    }
}

// 33-bit signed field: the upper 32 bits two's complement, doubled, plus the last bit.
double read_bits_s33(const uint8_t* b, int p) {
    return double(read_bits_s(b, p, 32)) * 2.0 + double(read_bits_u(b, p + 32, 1));
}

// Ephemeris block (477 bits at p).
void decode_lexeph(const uint8_t* b, int p, gnsstime_t toe, navdata_t* nav) {
    const int prn = int(read_bits_u(b, p, 8));
    if (prn == 255) return;  // empty block
    int sat = 0;
    if (prn >= 1 && prn <= 32) sat = sat_from_system(SYS_GPS, prn);
    else if (prn >= 193 && prn <= 195) sat = sat_from_system(SYS_QZS, prn);
    if (!sat) {
        trace_log(2, "lex ephemeris prn error prn=%d\n", prn);
        return;
    }
    lexsateph_t eph{};
    eph.sat = sat;
    eph.toe = toe;
    eph.ura = uint8_t(read_bits_u(b, p + 8, 4));
    for (int i = 0; i < 3; i++) {
        eph.pos[i] = read_bits_s33(b, p + 12 + 33 * i) * 0x1p-6;
        eph.vel[i] = read_bits_s(b, p + 111 + 28 * i, 28) * 0x1p-15;
        eph.acc[i] = read_bits_s(b, p + 195 + 24 * i, 24) * 0x1p-24;
        eph.jerk[i] = read_bits_s(b, p + 267 + 20 * i, 20) * 0x1p-32;
    }
    eph.af0 = read_bits_s(b, p + 327, 26) * 0x1p-35;
    eph.af1 = read_bits_s(b, p + 353, 20) * 0x1p-48;
    eph.tgd = read_bits_s(b, p + 373, 13) * 0x1p-35;
    for (int i = 0; i < 7; i++) eph.isc[i] = read_bits_s(b, p + 386 + 13 * i, 13) * 0x1p-35;

    // Health and frame time arrive in their own block.
    const lexsateph_t& old = nav->lexeph[sat - 1];
    eph.health = old.health;
    eph.tof = old.tof;
    nav->lexeph[sat - 1] = eph;

    trace_log(4, "decode_lexeph: sat=%2d toe=%.0f ura=%d\n", sat, double(toe.time), eph.ura);
    trace_log(4, "pos=%13.3f %13.3f %13.3f\n", eph.pos[0], eph.pos[1], eph.pos[2]);
    trace_log(4, "vel=%13.7f %13.7f %13.7f\n", eph.vel[0], eph.vel[1], eph.vel[2]);
    trace_log(4, "acc=%13.9f %13.9f %13.9f\n", eph.acc[0], eph.acc[1], eph.acc[2]);
    trace_log(4, "jer=%13.9f %13.9f %13.9f\n", eph.jerk[0], eph.jerk[1], eph.jerk[2]);
    trace_log(4, "af0=%13.3e af1=%13.3e tgd=%.3f ns\n", eph.af0, eph.af1, eph.tgd * 1e9);
    trace_log(4, "isc=%.3f %.3f %.3f %.3f %.3f %.3f %.3f ns\n", eph.isc[0] * 1e9, eph.isc[1] * 1e9,
              eph.isc[2] * 1e9, eph.isc[3] * 1e9, eph.isc[4] * 1e9, eph.isc[5] * 1e9,
              eph.isc[6] * 1e9);
}

// Ionosphere block (212 bits at p).
void decode_lexion(const uint8_t* b, int p, navdata_t* nav) {
    const uint32_t tow = read_bits_u(b, p, 20);
    if (tow == 0xFFFFF) return;  // no correction
    lexionpoly_t& ion = nav->lexion;
    ion.t0 = gnsstime_from_gpsweek(int(read_bits_u(b, p + 20, 13)), double(tow));
    ion.tspan = read_bits_u(b, p + 33, 8) * 60.0;
    ion.pos0[0] = read_bits_s(b, p + 41, 19) * 1e-5;
    ion.pos0[1] = read_bits_s(b, p + 60, 20) * 1e-5;
    ion.coef[0][0] = read_bits_s(b, p + 80, 22) * 1e-3;
    ion.coef[1][0] = read_bits_s(b, p + 102, 22) * 1e-2;
    ion.coef[2][0] = read_bits_s(b, p + 124, 22) * 1e-2;
    ion.coef[0][1] = read_bits_s(b, p + 146, 22) * 1e-2;
    ion.coef[1][1] = read_bits_s(b, p + 168, 22) * 1e-2;
    ion.coef[2][1] = read_bits_s(b, p + 190, 22) * 1e-1;
    trace_log(4, "decode_lexion: tspan=%.0f pos0=%.9f %.9f\n", ion.tspan, ion.pos0[0],
              ion.pos0[1]);
}

int decode_lexmsg_10(const lexframe_t* msg, navdata_t* nav, gnsstime_t* tof) {
    gnsstime_t toe;
    decode_lextof(msg->msg, 0, tof, &toe);
    decode_lexhealth(msg->msg, 49, *tof, nav);
    for (int i = 0, p = 224; i < 3; i++, p += LEX_EPH_BITS) decode_lexeph(msg->msg, p, toe, nav);
    return 1;
}

int decode_lexmsg_11(const lexframe_t* msg, navdata_t* nav, gnsstime_t* tof) {
    gnsstime_t toe;
    decode_lextof(msg->msg, 0, tof, &toe);
    decode_lexhealth(msg->msg, 49, *tof, nav);
    for (int i = 0, p = 224; i < 2; i++, p += LEX_EPH_BITS) decode_lexeph(msg->msg, p, toe, nav);
    decode_lexion(msg->msg, 1178, nav);
    return 1;
}

// Length layout of an embedded SSR message: satellite count field, header
// bits, bits per satellite, or for bias messages the bits of a satellite's
// block before its biases and where in the block the bias count sits.
struct SsrLayout {
    int type;
    int nsat_pos;    // offset of the satellite count from the type field
    int nsat_bits;
    int head_bits;
    int sat_bits;    // fixed bits per satellite (0 for bias messages)
    int bias_head;   // bias messages: bits before the biases
    int bias_count;  // bias messages: offset of the 5-bit bias count in the block
};

// Galileo orbit blocks carry a 10-bit IODnav: 137 and 207 bits per satellite.
const SsrLayout SSR_LAYOUTS[] = {
    {1057, 62, 6, 68, 135, 0, 0}, {1240, 62, 6, 68, 137, 0, 0},
    {1058, 61, 6, 67, 76, 0, 0},  {1241, 61, 6, 67, 76, 0, 0},
    {1059, 61, 6, 67, 0, 11, 6},  {1242, 61, 6, 67, 0, 11, 6},
    {1060, 62, 6, 68, 205, 0, 0}, {1243, 62, 6, 68, 207, 0, 0},
    {1061, 61, 6, 67, 12, 0, 0},  {1244, 61, 6, 67, 12, 0, 0},
    {1062, 61, 6, 67, 28, 0, 0},  {1245, 61, 6, 67, 28, 0, 0},
    {1063, 59, 6, 65, 134, 0, 0}, {1064, 58, 6, 64, 75, 0, 0},
    {1065, 58, 6, 64, 0, 10, 5},  {1066, 59, 6, 65, 204, 0, 0},
    {1067, 58, 6, 64, 11, 0, 0},  {1068, 58, 6, 64, 27, 0, 0},
    {1246, 62, 4, 66, 133, 0, 0}, {1247, 61, 4, 65, 74, 0, 0},
    {1248, 61, 4, 65, 0, 9, 4},   {1249, 62, 4, 66, 203, 0, 0},
    {1250, 61, 4, 65, 10, 0, 0},  {1251, 61, 4, 65, 26, 0, 0},
};

// Takes the satellites whose record the RTCM decoder updated.
void take_updates(rtcmctr_t* rtcm, navdata_t* nav) {
    for (int j = 0; j < MAX_SAT; j++) {
        ssrcorr_t& d = rtcm->ssr[j];
        if (!d.updated) continue;
        d.updated = 0;
        ssrcorr_t& m = lex_ssr[j];

        if (time_is_set(d.epoch[SSR_URA])) {
            m.epoch[SSR_URA] = d.epoch[SSR_URA];
            m.update_interval[SSR_URA] = d.update_interval[SSR_URA];
            m.iod[SSR_URA] = d.iod[SSR_URA];
            m.ura_index = d.ura_index;
        }
        if (time_is_set(d.epoch[SSR_HRCLOCK])) {
            // The high-rate clock stands for the clock correction.
            m.epoch[SSR_CLOCK] = d.epoch[SSR_HRCLOCK];
            m.update_interval[SSR_CLOCK] = d.update_interval[SSR_HRCLOCK];
            m.iod[SSR_CLOCK] = d.iod[SSR_HRCLOCK];
            m.clock[0] = d.hr_clock;
            m.clock[1] = m.clock[2] = 0.0;
            if (m.iod[SSR_ORBIT] == m.iod[SSR_CLOCK] &&
                gnsstime_diff(m.epoch[SSR_ORBIT], m.epoch[SSR_CLOCK]) < LEX_TRANSFER_AGE) {
                d = m;
                nav->ssr[j] = m;
            } else {
                // Taken: a later message of this satellite is routed by its own kind.
                d.epoch[SSR_HRCLOCK] = gnsstime_t{};
            }
        } else if (time_is_set(d.epoch[SSR_ORBIT])) {
            m.epoch[SSR_ORBIT] = d.epoch[SSR_ORBIT];
            m.update_interval[SSR_ORBIT] = d.update_interval[SSR_ORBIT];
            m.iod[SSR_ORBIT] = d.iod[SSR_ORBIT];
            for (int k = 0; k < 3; k++) {
                m.orbit[k] = d.orbit[k];
                m.orbit_rate[k] = d.orbit_rate[k];
            }
            m.iode = d.iode;
            m.ref_datum = d.ref_datum;
            if (m.iod[SSR_CLOCK] == m.iod[SSR_ORBIT] &&
                gnsstime_diff(m.epoch[SSR_CLOCK], m.epoch[SSR_ORBIT]) < LEX_TRANSFER_AGE) {
                d = m;
                nav->ssr[j] = m;
            }
        } else {
            nav->ssr[j] = d;
        }
    }
}

int decode_lexmsg_12(const lexframe_t* msg, navdata_t* nav, gnsstime_t* tof) {
    const uint8_t* b = msg->msg;
    const double tow = read_bits_u(b, 0, 20);
    const int week = int(read_bits_u(b, 20, 13));
    *tof = gnsstime_from_gpsweek(week, tow);

    // A decoding state of its own: SSR decoding needs no buffers, so a
    // zero-filled control serves.
    std::unique_ptr<rtcmctr_t> rtcm(new (std::nothrow) rtcmctr_t());
    if (!rtcm) {
        trace_log(1, "lexupdatecorr: memory allocation error\n");
        return 0;
    }
    for (int j = 0; j < MAX_SAT; j++) {
        rtcm->ssr[j] = nav->ssr[j];
        rtcm->ssr[j].updated = 0;
    }
    std::lock_guard<std::mutex> lock(lex_ssr_mutex);
    uint8_t frame[3 + LEX_MSG_BYTES + 3];
    for (int i = LEX_SSR_START;;) {
        const int len = lex_ssr_msg_length(b, i);
        if (len <= 0) break;
        frame[0] = 0xD3;
        frame[1] = uint8_t((len >> 8) & 0x03);
        frame[2] = uint8_t(len & 0xFF);
        for (int j = 0; j < len; j++) frame[3 + j] = uint8_t(read_bits_u(b, i + 8 * j, 8));
        const uint32_t crc = vav_crc24q(frame, len + 3);
        frame[len + 3] = uint8_t(crc >> 16);
        frame[len + 4] = uint8_t(crc >> 8);
        frame[len + 5] = uint8_t(crc);

        rtcm->time = *tof;
        for (int j = 0; j < len + 6; j++) {
            if (input_rtcm3(rtcm.get(), frame[j]) != -1) take_updates(rtcm.get(), nav);
        }
        i += 8 * len;
    }
    return 1;
}

}  // namespace

int lex_ssr_msg_length(const uint8_t* msg, int pos) {
    if (pos < 0 || pos >= LEX_SSR_LAST_TYPE_POS) return 0;
    const int type = int(read_bits_u(msg, pos, 12));
    if (type == 0) return 0;
    const SsrLayout* layout = nullptr;
    for (const SsrLayout& l : SSR_LAYOUTS) {
        if (l.type == type) layout = &l;
    }
    if (!layout) {
        trace_log(2, "lex 12: unsupported type=%4d\n", type);
        return -1;
    }
    const int64_t room = int64_t(LEX_DATA_BITS) - pos;  // bits from the type field on
    int64_t bits = room + 1;                            // too long unless computed below
    if (layout->nsat_pos + layout->nsat_bits <= room) {
        const int nsat = int(read_bits_u(msg, pos + layout->nsat_pos, layout->nsat_bits));
        if (layout->sat_bits > 0) {
            bits = layout->head_bits + int64_t(nsat) * layout->sat_bits;
        } else {
            int64_t p = layout->head_bits;
            bool inside = true;
            for (int j = 0; j < nsat && inside; j++) {
                if (p + layout->bias_count + 5 > room) {
                    inside = false;
                    break;
                }
                const int nbias = int(read_bits_u(msg, int(pos + p + layout->bias_count), 5));
                p += layout->bias_head + 19 * int64_t(nbias);
            }
            if (inside) bits = p;
        }
    }
    const int64_t bytes = (bits + 7) / 8;
    if (bits > room || bytes * 8 > room) {
        trace_log(2, "lex 12: invalid ssr size: len=%4d\n", int(bytes > 9999 ? 9999 : bytes));
        return -1;
    }
    return int(bytes);
}

int lexupdatecorr(const lexframe_t* msg, navdata_t* nav, gnsstime_t* tof) {
    trace_log(3, "lexupdatecorr: type=%d\n", msg->type);
    switch (msg->type) {
    case 10: return decode_lexmsg_10(msg, nav, tof);
    case 11: return decode_lexmsg_11(msg, nav, tof);
    case 12: return decode_lexmsg_12(msg, nav, tof);
    case 20:
        trace_log(3, "lexupdatecorr: type 20 message\n");
        return 0;
    default:
        trace_log(2, "unsupported lex message: type=%2d\n", msg->type);
        return 0;
    }
}
