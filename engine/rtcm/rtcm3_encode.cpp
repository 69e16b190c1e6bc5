// RTCM 3 encoding: frame builder, dispatcher, legacy observation, station and
// broadcast-ephemeris messages.
#include "rtcm/rtcm3_encode.h"

#include <cmath>
#include <cstring>

#include "common/bits.h"
#include "common/satellites.h"
#include "common/trace.h"
#include "rinex/rinex_nav.h"  // qzss_fit_to_rinex: the engine's one form of the QZSS fit flag
#include "rtcm/rtcm3_encode_msm.h"
#include "rtcm/rtcm3_encode_ssr.h"
#include "rtcm/rtcm3_msm.h"
#include "rtcm/rtcm3_ssr.h"
#include "rtcm/rtcm_control.h"

namespace {

constexpr double SPEED_OF_LIGHT = 299792458.0;
// One millisecond of light travel. At 0.02 m per step, a remainder below it needs at most 14989623
// steps, which fits the 24-bit GPS pseudorange field.
constexpr double RANGE_MS = 299792.458;        // GPS modulo range unit (m)
// Twice RANGE_MS, so the largest remainder is about 29979246 steps of 0.02 m. That is why GLONASS
// gets a 25-bit pseudorange field where GPS has 24.
constexpr double GLO_RANGE_UNIT = 599584.916;  // GLONASS modulo range unit (m)
constexpr double FREQ_L1 = 1.57542e9;
constexpr double FREQ_L2 = 1.2276e9;
constexpr double FREQ_GLO_L1 = 1.602e9, DFREQ_GLO_L1 = 562500.0;
constexpr double FREQ_GLO_L2 = 1.246e9, DFREQ_GLO_L2 = 437500.0;
constexpr double SEMICIRCLE = 3.1415926535898;  // pi of the broadcast interface
constexpr int MAX_TEXT = 31;                    // characters sent of a station text

// The markers are the most negative values of their fields, -2^19 and -2^13, so they must stay
// outside what a real difference can produce.
constexpr int32_t INVALID_PPR = -524288;  // 20-bit phase-range difference
constexpr int32_t INVALID_PR21 = -8192;   // 14-bit L2-L1 pseudorange difference
// 163.82 / 0.02 = 8191, the largest positive value of the signed 14-bit field. A larger difference
// would wrap in the field, or a negative one could land on INVALID_PR21.
constexpr double MAX_PR21 = 163.82;       // m

double p2(int e) { return std::ldexp(1.0, e); }

// A time of exactly zero stands for "not set". lock_time_exact depends on this to recognise a cell
// of last_lock_time that has no start yet.
bool time_is_set(gnsstime_t t) { return t.time != 0 || t.fraction != 0.0; }

// Seconds of the day of a GPS time taken as UTC + 3 h (the GLONASS day).
double glonass_time_of_day(gnsstime_t gps, int* week, double* tow) {
    const gnsstime_t moscow = gnsstime_add(gnsstime_gps_to_utc(gps), 10800.0);
    *tow = gnsstime_to_gpsweek(moscow, week);
    // The week begins at midnight, so the remainder by 86400 is the time of day: a tow of 100000 s
    // gives 13600 s, which is 03:46:40.
    return std::fmod(*tow, 86400.0);
}

// Satellite records of the epoch buffer, none when it has no storage.
int obs_count(const rtcmctr_t* rtcm) {
    // The count is clamped to the allocated size, so an n larger than nmax can't lead the loops of
    // encode_legacy past the storage.
    if (!rtcm->obs.data || rtcm->obs.n <= 0) return 0;
    return rtcm->obs.n < rtcm->obs.nmax ? rtcm->obs.n : rtcm->obs.nmax;
}

// Guards the index [sat - 1][slot] into last_lock_time: satellite numbers start at 1, slots at 0.
bool valid_cell(int sat, int slot) {
    return sat >= 1 && sat <= MAX_SAT && slot >= 0 && slot < RTCM_NUM_SLOTS;
}

// ----------------------------------------------------------- legacy obs

struct legacy_layout_t {
    int type;
    bool glo;
    bool dual;     // L2 fields
    bool amb_cnr;  // ambiguity and CNR fields
    const char* name;
};

const legacy_layout_t LEGACY[] = {
    {1001, false, false, false, "encode_type1001"}, {1002, false, false, true, "encode_type1002"},
    {1003, false, true, false, "encode_type1003"},  {1004, false, true, true, "encode_type1004"},
    {1009, true, false, false, "encode_msg1009"},   {1010, true, false, true, "encode_type1010"},
    {1011, true, true, false, "encode_type1011"},   {1012, true, true, true, "encode_type1012"},
};

// A satellite the legacy messages can carry: their 6-bit satellite id holds
// SBAS PRN 120-143 as 40-63; later SBAS PRNs have no id there.
bool legacy_satellite(bool glo, int sat) {
    // The id sent is prn - 80, so PRN 120 becomes 40 and PRN 143 becomes 63, the last value of 6
    // bits. PRN 144 would need 64 and is left out here, before it is counted.
    int prn = 0;
    const int sys = sat_to_system(sat, &prn);
    if (glo) return sys == SYS_GLO;
    return sys == SYS_GPS || (sys == SYS_SBS && prn - 80 <= 63);
}

// Builds any of the eight legacy messages from one LEGACY row. The satellites are walked twice,
// first to count them, because the header with the count precedes the blocks, then to write them.
// Returns 1 with bit_count set, or 0 with nothing to send.
int encode_legacy(rtcmctr_t* rtcm, int type, int sync) {
    const legacy_layout_t* L = nullptr;
    for (const legacy_layout_t& l : LEGACY) {
        if (l.type == type) L = &l;
    }
    // A type without a row is declined before the buffer is touched.
    if (!L) return 0;
    if (type != 1009) trace_log(3, "%s: sync=%d\n", L->name, sync);

    const int n = obs_count(rtcm);
    int nsat = 0;
    // Both passes must use the same legacy_satellite test. If they differed, the count in the
    // header would no longer match the number of blocks that follow it.
    for (int i = 0; i < n && nsat < RTCM_MAX_OBS; i++) {
        if (legacy_satellite(L->glo, rtcm->obs.data[i].sat)) nsat++;
    }
    // The header counts satellites in 5 bits: an epoch with more is refused
    // rather than sent with a count that disagrees with its blocks.
    if (nsat > RTCM3_LEGACY_MAX_SAT) {
        trace_log(2, "%s: too many satellites for one message: nsat=%d\n", L->name, nsat);
        rtcm->bit_count = 0;
        return 0;
    }
    // Filled by encode_head with the part of the epoch lost in rounding to a millisecond; the
    // field functions below need it to move the observables to the time actually sent.
    double residual = 0.0;
    rtcm3_writer_t w = rtcm3_writer(rtcm);
    // encode_head writes straight into the buffer and returns the next free bit. The writer has to
    // take over from there, or its first block would overwrite the header.
    w.pos = encode_head(type, rtcm, L->glo ? SYS_GLO : SYS_GPS, sync, nsat, &residual);

    int written = 0;
    for (int i = 0; i < n && written < nsat; i++) {
        const satobs_t* o = &rtcm->obs.data[i];
        if (!legacy_satellite(L->glo, o->sat)) continue;
        written++;
        // Computed in full for each satellite, whichever fields the layout sends; the flags of the
        // row decide below what goes into the message.
        legacy_obs_fields_t f;
        if (L->glo) {
            legacy_obs_fields_glo(rtcm, o, residual, &f);
        } else {
            legacy_obs_fields_gps(rtcm, o, residual, &f);
        }
        // The block length follows from the row: 58 bits for 1001, 74 for 1002, 101 for 1003, 125
        // for 1004, and 64, 79, 107 and 130 for 1009 to 1012. A decoder steps by these lengths, so
        // both order and widths are fixed.
        w.u(6, static_cast<uint32_t>(f.sat_id));
        w.u(1, static_cast<uint32_t>(f.code1));
        if (L->glo) w.u(5, static_cast<uint32_t>(f.fcn));
        w.u(L->glo ? 25 : 24, f.pr1);
        w.s(20, f.ppr1);
        w.u(7, static_cast<uint32_t>(f.lock1));
        if (L->amb_cnr) {
            w.u(L->glo ? 7 : 8, static_cast<uint32_t>(f.amb));
            w.u(8, static_cast<uint32_t>(f.cnr1));
        }
        if (L->dual) {
            w.u(2, static_cast<uint32_t>(f.code2));
            w.s(14, f.pr21);
            w.s(20, f.ppr2);
            w.u(7, static_cast<uint32_t>(f.lock2));
            if (L->amb_cnr) w.u(8, static_cast<uint32_t>(f.cnr2));
        }
    }
    return rtcm3_finish(rtcm, w, L->name);
}

// Shared steps of the GPS and GLONASS satellite fields.
struct legacy_signal_t {
    double unit;      // modulo range unit (m)
    double f1, f2;    // carrier frequencies (Hz), 0 unknown
    bool need_code1;  // the pseudorange needs a code on slot 0
};

// Turns one satellite's observables into field values. The fields start at their "no value"
// markers and are replaced one by one when their inputs exist, so a missing observable never
// blocks the others. It also updates the lock times held in rtcm.
void legacy_fields(rtcmctr_t* rtcm, const satobs_t* o, double residual, const legacy_signal_t& s,
                   legacy_obs_fields_t* f) {
    f->pr1 = 0;
    f->amb = 0;
    f->ppr1 = INVALID_PPR;
    f->pr21 = INVALID_PR21;
    f->ppr2 = INVALID_PPR;

    // Observables referred to the epoch sent (the rounded millisecond).
    double P1 = o->P[0], P2 = o->P[1], L1 = o->L[0], L2 = o->L[1];
    // Zero means "no observation", so it is tested before the shift; otherwise a missing value
    // would turn into a small nonzero one. The range moves by residual times the speed of light,
    // the phase by residual times the carrier frequency: 0.0004 s is 119916.98 m.
    if (P1 != 0.0) P1 -= residual * SPEED_OF_LIGHT;
    if (P2 != 0.0) P2 -= residual * SPEED_OF_LIGHT;
    if (L1 != 0.0) L1 -= residual * s.f1;
    if (L2 != 0.0) L2 -= residual * s.f2;
    // An unknown frequency gives a wavelength of 0, which both avoids the division and makes the
    // phase steps below leave INVALID_PPR in place.
    const double lam1 = s.f1 > 0.0 ? SPEED_OF_LIGHT / s.f1 : 0.0;
    const double lam2 = s.f2 > 0.0 ? SPEED_OF_LIGHT / s.f2 : 0.0;
    const bool code1 = o->code[0] != 0, code12 = o->code[0] != 0 && o->code[1] != 0;

    double pr1 = 0.0;
    if (P1 != 0.0 && (code1 || !s.need_code1)) {
        // The range is split into whole units and a remainder in 0.02 m steps. With the GPS unit,
        // 21000000 m gives amb = 70 (20985472.06 m) and a remainder of 14527.94 m, sent as 726397.
        const double amb = std::floor(P1 / s.unit);
        const int64_t p = rtcm3_round((P1 - amb * s.unit) / 0.02);
        f->amb = static_cast<int>(rtcm3_round(amb) & 0x7FFFFFFF);  // the field keeps its low bits
        f->pr1 = static_cast<uint32_t>(p);
        // The range is rebuilt from the rounded fields, as a receiver will do. Phase and
        // second-frequency differences are formed against this value, not against P1, so the 0.02
        // m rounding does not leak into them.
        pr1 = amb * s.unit + static_cast<double>(p) * 0.02;
    }
    if (L1 != 0.0 && code1 && lam1 > 0.0) {
        // Wrapping to 750 cycles at most keeps the result in 20 bits: on GPS L1, 750 cycles are
        // about 142.7 m, or about 285400 steps of 0.0005 m, against a limit of 524287.
        const double cycles = phase_code_diff_cycles(L1, pr1 / lam1);
        f->ppr1 = static_cast<int32_t>(rtcm3_round(cycles * lam1 / 0.0005));
    }
    // Needs codes on both slots and a difference the field can hold. Otherwise pr21 stays at
    // INVALID_PR21, which is also how a message tells that the second pseudorange is absent.
    if (P2 != 0.0 && code12 && std::fabs(P2 - pr1) <= MAX_PR21) {
        f->pr21 = static_cast<int32_t>(rtcm3_round((P2 - pr1) / 0.02));
    }
    if (L2 != 0.0 && code12 && lam2 > 0.0) {
        // The second phase is also taken against the first pseudorange, since pr1 is the one full
        // range that can be rebuilt from the message.
        const double cycles = phase_code_diff_cycles(L2, pr1 / lam2);
        f->ppr2 = static_cast<int32_t>(rtcm3_round(cycles * lam2 / 0.0005));
    }
    // These calls also write last_lock_time. Both slots are handled even for single-frequency
    // messages, so a slip on slot 1 restarts its clock although lock2 is not sent.
    f->lock1 = legacy_lock_indicator(lock_time_seconds(rtcm, o, 0));
    f->lock2 = legacy_lock_indicator(lock_time_seconds(rtcm, o, 1));
    f->cnr1 = o->snr[0];
    f->cnr2 = o->snr[1];
}

// ----------------------------------------------------------- station

void put_text(rtcm3_writer_t& w, const char* text) {
    // The length is bounded before the copy, so a text without a terminator in its first 31
    // characters is cut there rather than read further. An empty text sends just a zero count.
    const int n = static_cast<int>(strnlen(text, MAX_TEXT));
    w.u(8, static_cast<uint32_t>(n));
    for (int i = 0; i < n; i++) w.u(8, static_cast<uint8_t>(text[i]));
}

// Builds 1005 (152 bits, 19 bytes) and 1006, which appends a 16-bit antenna height (168 bits, 21
// bytes). The single bits between the coordinates are part of the fixed layout.
int encode_station_position(rtcmctr_t* rtcm, int type, int sync) {
    trace_log(3, "encode_type%d: sync=%d\n", type, sync);
    rtcm3_writer_t w = rtcm3_writer(rtcm);
    const double* rr = rtcm->station.approx_position;
    w.u(12, static_cast<uint32_t>(type));
    w.u(12, static_cast<uint32_t>(rtcm->station_id));
    w.u(6, 0);  // ITRF realisation year
    w.u(1, 1);  // GPS
    w.u(1, 1);  // GLONASS
    w.u(1, 0);  // Galileo
    w.u(1, 0);  // reference-station indicator
    // Coordinates to the nearest 0.1 mm, so that a decoded position is
    // sent again unchanged.
    if (w.room(38)) write_bits_38(w.buff, w.pos, static_cast<double>(rtcm3_round(rr[0] / 0.0001)));
    w.pos += 38;
    w.u(1, 1);  // single-receiver oscillator
    w.u(1, 0);  // reserved
    if (w.room(38)) write_bits_38(w.buff, w.pos, static_cast<double>(rtcm3_round(rr[1] / 0.0001)));
    w.pos += 38;
    w.u(2, 0);  // quarter-cycle indicator
    if (w.room(38)) write_bits_38(w.buff, w.pos, static_cast<double>(rtcm3_round(rr[2] / 0.0001)));
    w.pos += 38;
    if (type == 1006) {
        const double h = rtcm->station.antenna_height;
        // Checked on the rounded value, so that a height read from the field
        // (65535 x 0.0001 m is a little above 6.5535 in binary) is sent again.
        const int64_t units = rtcm3_round(h / 0.0001);
        // A negative, NaN or too large height is traced and sent as 0 while the rest of the
        // message still goes out. A height of 1.5 m becomes 15000.
        uint32_t height = 0;
        if (h >= 0.0 && units <= 65535) {
            height = static_cast<uint32_t>(units);
        } else {
            trace_log(2, "antenna height error: h=%.4f\n", h);
        }
        w.u(16, height);
    }
    return rtcm3_finish(rtcm, w, type == 1006 ? "encode_type1006" : "encode_type1005");
}

// 1007, 1008 and 1033.
int encode_descriptors(rtcmctr_t* rtcm, int type, int sync) {
    trace_log(3, "encode_type%d: sync=%d\n", type, sync);
    rtcm3_writer_t w = rtcm3_writer(rtcm);
    const stainfo_t& sta = rtcm->station;
    w.u(12, static_cast<uint32_t>(type));
    w.u(12, static_cast<uint32_t>(rtcm->station_id));
    put_text(w, sta.antenna_descriptor);
    w.u(8, static_cast<uint32_t>(sta.antenna_setup_id));
    if (type != 1007) put_text(w, sta.antenna_serial);
    if (type == 1033) {
        put_text(w, sta.receiver_type);
        put_text(w, sta.receiver_version);
        put_text(w, sta.receiver_serial);
    }
    const char* name = type == 1007   ? "encode_type1007"
                       : type == 1008 ? "encode_type1008"
                                      : "encode_type1033";
    return rtcm3_finish(rtcm, w, name);
}

// ----------------------------------------------------------- ephemerides

// The Keplerian ephemeris an ephemeris message sends: last_eph_sat must be of
// system `sys` and its stored entry must name it. Null when declined.
const kepleph_t* kepler_source(const rtcmctr_t* rtcm, int sys, int* prn) {
    // Entry sat - 1 belongs to satellite sat, so the bound on nav.n must be tested before the
    // read. The last test declines an entry that does not name this satellite, so an unfilled one
    // is not sent under its number. The pointer refers to the store in rtcm, not to a copy.
    const int sat = rtcm->last_eph_sat;
    if (sat_to_system(sat, prn) != sys) return nullptr;
    if (!rtcm->nav.eph || sat > rtcm->nav.n) return nullptr;
    const kepleph_t* e = &rtcm->nav.eph[sat - 1];
    return e->sat == sat ? e : nullptr;
}

// Scaled signed and unsigned fields.
void put_s(rtcm3_writer_t& w, int len, double value, double scale) {
    // Here scale is the size of one step in the units of value, whereas put_angle takes the
    // exponent of a power of two.
    w.s(len, rtcm3_round(value / scale));
}
void put_u(rtcm3_writer_t& w, int len, double value, double scale) {
    // The rounding goes through 64 bits because a 32-bit unsigned field can exceed a signed int: a
    // square root of the semi-major axis of 5153.6, in steps of 2^-19, is about 2.70e9, above
    // 2^31.
    w.u(len, static_cast<uint32_t>(rtcm3_round(value / scale)));
}
void put_angle(rtcm3_writer_t& w, int len, double radians, int exponent) {
    // Radians are sent in semicircles. A quarter turn is 0.5 semicircle, so with exponent -31 it
    // becomes 2^30 = 1073741824. An angle of +pi reaches 2^31, which in 32 bits reads as -pi, the
    // same direction.
    w.s(len, rtcm3_round(radians / SEMICIRCLE / p2(exponent)));
}

double gps_time_of_week(gnsstime_t t) {
    int week = 0;
    return gnsstime_to_gpsweek(t, &week);
}

// Converts to BeiDou time before taking the week, as that scale runs 14 s behind GPS time. Using
// gps_time_of_week here would shift the clock reference time sent.
double bds_time_of_week(gnsstime_t t) {
    int week = 0;
    return gnsstime_to_bdsweek(gnsstime_gps_to_bds(t), &week);
}

// Builds 1045 (F/NAV, 496 bits) and 1046 (I/NAV, 502 bits, padded by gen_rtcm3 to 504). They share
// everything up to the first group delay and differ in what follows.
int encode_galileo(rtcmctr_t* rtcm, bool fnav, int sync) {
    const int type = fnav ? 1045 : 1046;
    const char* name = fnav ? "encode_type1045" : "encode_type1046";
    trace_log(3, "%s: sync=%d\n", name, sync);
    int prn = 0;
    const kepleph_t* e = kepler_source(rtcm, SYS_GAL, &prn);
    if (!e) return 0;
    rtcm3_writer_t w = rtcm3_writer(rtcm);
    w.u(12, static_cast<uint32_t>(type));
    w.u(6, static_cast<uint32_t>(prn));
    // Galileo weeks count from GPS week 1024, so a stored 2200 is sent as 1176. The second modulo
    // keeps the result positive when the difference is negative: 1000 gives -24, then 4072.
    w.u(12, static_cast<uint32_t>(((e->week - 1024) % 4096 + 4096) % 4096));
    w.u(10, static_cast<uint32_t>(e->iode));
    w.u(8, static_cast<uint32_t>(e->ura));
    put_angle(w, 14, e->idot, -43);
    // Minutes of the week: 604800 / 60 = 10080, which fits in 14 bits. toe_sow below is scaled the
    // same way.
    put_u(w, 14, gps_time_of_week(e->toc), 60.0);
    put_s(w, 6, e->af2, p2(-59));
    put_s(w, 21, e->af1, p2(-46));
    put_s(w, 31, e->af0, p2(-34));
    put_s(w, 16, e->crs, p2(-5));
    put_angle(w, 16, e->delta_n, -43);
    put_angle(w, 32, e->m0, -31);
    put_s(w, 16, e->cuc, p2(-29));
    put_u(w, 32, e->ecc, p2(-33));
    put_s(w, 16, e->cus, p2(-29));
    put_u(w, 32, std::sqrt(e->a), p2(-19));
    put_u(w, 14, e->toe_sow, 60.0);
    put_s(w, 16, e->cic, p2(-29));
    put_angle(w, 32, e->omega0, -31);
    put_s(w, 16, e->cis, p2(-29));
    put_angle(w, 32, e->i0, -31);
    put_s(w, 16, e->crc, p2(-5));
    put_angle(w, 32, e->omega, -31);
    put_angle(w, 24, e->omega_dot, -43);
    put_s(w, 10, e->tgd[0], p2(-32));
    // One health word packs both variants: bits 3 to 5 hold the E5a flags for 1045, bits 0 to 2
    // and 6 to 8 the E1-B and E5b flags for 1046. A stored value of 16 gives E5a signal health 1
    // and data validity 0.
    const uint32_t h = static_cast<uint32_t>(e->health);
    if (fnav) {
        w.u(2, (h >> 4) & 3);  // E5a signal health
        w.u(1, (h >> 3) & 1);  // E5a data validity
        w.u(7, 0);             // reserved
    } else {
        put_s(w, 10, e->tgd[1], p2(-32));
        w.u(2, (h >> 7) & 3);  // E5b signal health
        w.u(1, (h >> 6) & 1);  // E5b data validity
        w.u(2, (h >> 1) & 3);  // E1-B signal health
        w.u(1, h & 1);         // E1-B data validity
    }
    return rtcm3_finish(rtcm, w, name);
}

// Types 63 and 1042 have the same body; just the message number and the trace name differ.
int encode_beidou(rtcmctr_t* rtcm, int type, int sync) {
    const char* name = type == 63 ? "encode_type63" : "encode_type1042";
    trace_log(3, "%s: sync=%d\n", name, sync);
    int prn = 0;
    const kepleph_t* e = kepler_source(rtcm, SYS_CMP, &prn);
    if (!e) return 0;
    rtcm3_writer_t w = rtcm3_writer(rtcm);
    w.u(12, static_cast<uint32_t>(type));
    w.u(6, static_cast<uint32_t>(prn));
    // No epoch offset is taken off here, unlike in encode_galileo: the stored week goes out modulo
    // 8192. The added 8192 keeps a negative week from giving a negative remainder.
    w.u(13, static_cast<uint32_t>((e->week % 8192 + 8192) % 8192));
    w.u(4, static_cast<uint32_t>(e->ura));
    put_angle(w, 14, e->idot, -43);
    w.u(5, static_cast<uint32_t>(e->iode));
    // Steps of 8 s: a week has 75600 of them, which needs 17 bits.
    put_u(w, 17, bds_time_of_week(e->toc), 8.0);
    put_s(w, 11, e->af2, p2(-66));
    put_s(w, 22, e->af1, p2(-50));
    put_s(w, 24, e->af0, p2(-33));
    w.u(5, static_cast<uint32_t>(e->iodc));
    put_s(w, 18, e->crs, p2(-6));
    put_angle(w, 16, e->delta_n, -43);
    put_angle(w, 32, e->m0, -31);
    put_s(w, 18, e->cuc, p2(-31));
    put_u(w, 32, e->ecc, p2(-33));
    put_s(w, 18, e->cus, p2(-31));
    put_u(w, 32, std::sqrt(e->a), p2(-19));
    put_u(w, 17, e->toe_sow, 8.0);
    put_s(w, 18, e->cic, p2(-31));
    put_angle(w, 32, e->omega0, -31);
    put_s(w, 18, e->cis, p2(-31));
    put_angle(w, 32, e->i0, -31);
    put_s(w, 18, e->crc, p2(-6));
    put_angle(w, 32, e->omega, -31);
    put_angle(w, 24, e->omega_dot, -43);
    // Both group delays are sent in steps of 0.1 ns, a decimal scale unlike the powers of two
    // around them.
    put_s(w, 10, e->tgd[0], 1e-10);
    put_s(w, 10, e->tgd[1], 1e-10);
    w.u(1, static_cast<uint32_t>(e->health));
    return rtcm3_finish(rtcm, w, name);
}

// Whole days of the four-year GLONASS interval (from 1 January of its leap
// year) to a time of the Moscow calendar, plus one.
int glonass_day_number(gnsstime_t moscow) {
    // For 1 January 2023 the interval starts on 1 January 2020; 366 + 365 + 365 = 1096 whole days
    // have passed, so the number is 1097. The largest is 1461, within the 11-bit field of message
    // 1020.
    const calendar_t c = gnsstime_to_calendar(moscow);
    const double year0 = std::floor(c.year / 4.0) * 4.0;
    const gnsstime_t start = gnsstime_from_calendar({year0, 1, 1, 0, 0, 0});
    return static_cast<int>(
        1 + (rtcm3_round(std::floor(gnsstime_diff(moscow, start) / 86400.0)) & 0x7FF));
}

}  // namespace

// ------------------------------------------------------------------ writer

bool rtcm3_writer_t::room(int len) {
    // The overflow flag sticks: after one refused field, later and shorter ones are refused too,
    // so no field can land behind a gap. rtcm3_finish then rejects the whole message, which lets
    // encoders write without checking each call.
    if (overflow || len < 0 || pos + len > RTCM3_PAYLOAD_END) {
        overflow = true;
        return false;
    }
    return true;
}

void rtcm3_writer_t::u(int len, uint32_t value) {
    if (room(len)) write_bits_u(buff, pos, len, value);
    // Advances also when nothing was written, so that rtcm3_finish can report the length the
    // message would have had.
    pos += len;
}

// Hands on the low 32 bits of the two's complement form, so -1 becomes 0xFFFFFFFF. Going through
// uint64_t makes the narrowing a plain modulo operation.
void rtcm3_writer_t::s(int len, int64_t value) {
    if (room(len))
        write_bits_u(buff, pos, len, static_cast<uint32_t>(static_cast<uint64_t>(value)));
    pos += len;
}

// For the GLONASS fields, which carry a sign bit and a magnitude instead of two's complement. The
// value must already be scaled to field steps; it is rounded here.
void rtcm3_writer_t::sm(int len, double value) {
    if (room(len))
        write_bits_sign_magnitude(buff, pos, len, static_cast<double>(rtcm3_round(value)));
    pos += len;
}

rtcm3_writer_t rtcm3_writer(rtcmctr_t* rtcm) {
    return rtcm3_writer_t{rtcm->buffer, RTCM3_PAYLOAD_START, false};
}

// The common end of the writer-based encoders. bit_count counts from the start of the frame,
// header included, and gen_rtcm3 derives padding and length from it. On overflow it is set to 0
// and the partly written buffer is not to be sent.
int rtcm3_finish(rtcmctr_t* rtcm, const rtcm3_writer_t& w, const char* name) {
    if (w.overflow) {
        trace_log(2, "%s: message longer than a frame allows: bits=%d\n", name,
                  w.pos - RTCM3_PAYLOAD_START);
        rtcm->bit_count = 0;
        return 0;
    }
    rtcm->bit_count = w.pos;
    return 1;
}

// Rounds halves upward: 2.5 gives 3 and -2.5 gives -2. The limits lie well inside 64 bits because
// converting an out-of-range double to an integer is undefined behaviour.
int64_t rtcm3_round(double x) {
    const double r = std::floor(x + 0.5);
    // Written as a negated comparison so that NaN, for which comparisons are false, also enters
    // this branch.
    if (!(r > -4.6e18)) return r != r ? 0 : INT64_MIN / 2;  // NaN gives 0
    if (r > 4.6e18) return INT64_MAX / 2;
    return static_cast<int64_t>(r);
}

void write_bits_38(uint8_t* buff, int pos, double value) {
    if (!(std::fabs(value) < 1e15)) value = 0.0;  // not a coordinate in 0.1 mm (NaN too)
    // Splits the number as 64 * hi + lo, and floor keeps lo in 0 to 63 for negative values too.
    // For -1, hi is -1 and lo is 63, so 38 one-bits are written, which is -1 in two's complement.
    // Truncation instead of floor would break this.
    const double upper = std::floor(value / 64.0);
    const int64_t hi = rtcm3_round(upper);  // a whole number already
    const int64_t lo = static_cast<int64_t>(value - 64.0 * upper);
    write_bits_u(buff, pos, 32, static_cast<uint32_t>(static_cast<uint64_t>(hi)));
    write_bits_u(buff, pos + 32, 6, static_cast<uint32_t>(lo) & 0x3Fu);
}

void write_bits_sign_magnitude(uint8_t* buff, int pos, int width, double value) {
    const double m = std::fabs(value);
    // The bound is just below 2^64, past which the conversion would be undefined; larger values
    // and NaN become all ones. A fraction is dropped here, so callers round first, as sm does.
    const uint64_t magnitude = m < 1.8e19 ? static_cast<uint64_t>(m) : ~0ull;
    // With width 5, -5 is written as 1 0101. Zero gets sign bit 0, even for a negative zero, as
    // the test is value < 0.
    write_bits_u(buff, pos, 1, value < 0.0 ? 1u : 0u);
    write_bits_u(buff, pos + 1, width - 1, static_cast<uint32_t>(magnitude));
}

// ------------------------------------------------------------------ framing

int gen_rtcm3(rtcmctr_t* rtcm, int type, int sync) {
    // Builds a complete frame in rtcm->buffer: header, payload, zero padding, CRC. Returns 1 with
    // byte_count set to the bytes to send, or 0 with byte_count left at zero.
    trace_log(4, "gen_rtcm3: type=%d sync=%d\n", type, sync);
    rtcm->byte_count = 0;
    rtcm->bit_count = 0;
    rtcm->frame_length = 0;
    // A payload is written over a cleared buffer, so padding and unwritten
    // fields are zero.
    std::memset(rtcm->buffer, 0, sizeof(rtcm->buffer));
    write_bits_u(rtcm->buffer, 0, 8, 0xD3u);
    write_bits_u(rtcm->buffer, 8, 6, 0u);
    // The length field holds 0 for now, since the payload size is known only after encoding; it is
    // filled in below.
    write_bits_u(rtcm->buffer, 14, 10, 0u);

    if (!encode_rtcm3(rtcm, type, sync)) {
        rtcm->bit_count = 0;
        return 0;
    }
    // Rounds up to whole bytes. Message 1046 ends at bit 24 + 502 = 526, which is padded to 528:
    // frame_length is 66, the payload 63 bytes, and byte_count 69 with the CRC.
    const int padded = (rtcm->bit_count + 7) / 8 * 8;
    for (int i = rtcm->bit_count; i < padded; i++) write_bits_u(rtcm->buffer, i, 1, 0u);
    rtcm->frame_length = padded / 8;
    if (rtcm->frame_length >= 3 + RTCM3_MAX_PAYLOAD_BYTES + 1) {
        trace_log(2, "generate rtcm 3 message length error len=%d\n", rtcm->frame_length - 3);
        rtcm->bit_count = 0;
        rtcm->frame_length = 0;
        return 0;
    }
    // The length must be in place before the CRC is computed, because the CRC covers the header as
    // well. frame_length excludes the three CRC bytes, while byte_count includes them.
    write_bits_u(rtcm->buffer, 14, 10, static_cast<uint32_t>(rtcm->frame_length - 3));
    const uint32_t crc = vav_crc24q(rtcm->buffer, rtcm->frame_length);
    write_bits_u(rtcm->buffer, padded, 24, crc);
    rtcm->byte_count = rtcm->frame_length + 3;
    return 1;
}

// ------------------------------------------------------------------ dispatch

namespace {

int dispatch(rtcmctr_t* rtcm, int type, int sync) {
    // The number ranges are asked first for MSM, then for SSR; what neither claims goes to the
    // table of single types. A type unknown to all three gives 0.
    const int msm_sys = msm_message_system(type);
    if (msm_sys != SYS_NONE) {
        // The last digit of an MSM number is its variant, for every constellation: 1074 gives 4.
        // The constellation is passed on as msm_sys.
        switch (type % 10) {
            case 1: return encode_msm1(rtcm, msm_sys, sync);
            case 2: return encode_msm2(rtcm, msm_sys, sync);
            case 3: return encode_msm3(rtcm, msm_sys, sync);
            case 4: return encode_msm4(rtcm, msm_sys, sync);
            case 5: return encode_msm5(rtcm, msm_sys, sync);
            case 6: return encode_msm6(rtcm, msm_sys, sync);
            default: return encode_msm7(rtcm, msm_sys, sync);
        }
    }
    int ssr_kind = 0;
    if (const ssr_system_t* s = ssr_message_system(type, &ssr_kind)) {
        switch (ssr_kind) {
            case 1: return encode_ssr1(rtcm, s->sys, sync);
            case 2: return encode_ssr2(rtcm, s->sys, sync);
            case 3: return encode_ssr3(rtcm, s->sys, sync);
            case 4: return encode_ssr4(rtcm, s->sys, sync);
            case 5: return encode_ssr5(rtcm, s->sys, sync);
            case 6: return encode_ssr6(rtcm, s->sys, sync);
            default: return encode_ssr7(rtcm, s->sys, sync);  // phase biases
        }
    }
    switch (type) {
        case 1001: return encode_type1001(rtcm, sync);
        case 1002: return encode_type1002(rtcm, sync);
        case 1003: return encode_type1003(rtcm, sync);
        case 1004: return encode_type1004(rtcm, sync);
        case 1005: return encode_type1005(rtcm, sync);
        case 1006: return encode_type1006(rtcm, sync);
        case 1007: return encode_type1007(rtcm, sync);
        case 1008: return encode_type1008(rtcm, sync);
        case 1009: return encode_msg1009(rtcm, sync);
        case 1010: return encode_type1010(rtcm, sync);
        case 1011: return encode_type1011(rtcm, sync);
        case 1012: return encode_type1012(rtcm, sync);
        case 1019: return encode_type1019(rtcm, sync);
        case 1020: return encode_type1020(rtcm, sync);
        case 1033: return encode_type1033(rtcm, sync);
        case 1042: return encode_type1042(rtcm, sync);
        case 63: return encode_type63(rtcm, sync);
        case 1044: return encode_type1044(rtcm, sync);
        case 1045: return encode_type1045(rtcm, sync);
        case 1046: return encode_type1046(rtcm, sync);
        default: return 0;
    }
}

}  // namespace

// Writes the payload alone. The cleared buffer, header and CRC come from gen_rtcm3, so a direct
// caller has to provide them. Messages are counted by type when their encoder succeeds, and the
// result is reduced to 0 or 1.
int encode_rtcm3(rtcmctr_t* rtcm, int type, int sync) {
    trace_log(3, "encode_rtcm3: type=%d sync=%d\n", type, sync);
    const int result = dispatch(rtcm, type, sync);
    if (result > 0) rtcm->count_rtcm3[rtcm3_count_index(type)]++;
    return result > 0 ? 1 : 0;
}

// ------------------------------------------------------------------ legacy

int encode_head(int type, rtcmctr_t* rtcm, int sys, int sync, int nsat, double* residual) {
    trace_log(4, "encode_head: type=%d sync=%d sys=%d nsat=%d\n", type, sync, sys, nsat);
    uint8_t* b = rtcm->buffer;
    int i = RTCM3_PAYLOAD_START;
    write_bits_u(b, i, 12, static_cast<uint32_t>(type)), i += 12;
    write_bits_u(b, i, 12, static_cast<uint32_t>(rtcm->station_id)), i += 12;
    double ms;
    int epoch_bits;
    if (sys == SYS_GLO) {
        int week = 0;
        double tow = 0.0;
        ms = glonass_time_of_day(rtcm->time, &week, &tow) / 0.001;
        epoch_bits = 27;
    } else {
        ms = gps_time_of_week(rtcm->time) / 0.001;
        epoch_bits = 30;
    }
    // The epoch goes out in whole milliseconds. If the time is 0.4 ms past one, the residual is
    // 0.0004 s, positive when the true time is later than the one sent; legacy_fields subtracts
    // its effect.
    const int64_t e = rtcm3_round(ms);
    *residual = (ms - static_cast<double>(e)) * 0.001;
    write_bits_u(b, i, epoch_bits, static_cast<uint32_t>(e)), i += epoch_bits;
    write_bits_u(b, i, 1, sync ? 1u : 0u), i += 1;
    write_bits_u(b, i, 5, static_cast<uint32_t>(nsat)), i += 5;
    write_bits_u(b, i, 1, 0u), i += 1;  // divergence-free smoothing
    write_bits_u(b, i, 3, 0u), i += 3;  // smoothing interval
    return i;
}

// Gives the frequency channel plus 7, so channel -7 is 0 and channel 1 is 8. Returns -1 when the
// satellite is not GLONASS or the ephemeris store has no matching entry; callers must test for it
// before computing frequencies.
int glo_fcn_code(const rtcmctr_t* rtcm, int sat) {
    int slot = 0;
    if (sat_to_system(sat, &slot) != SYS_GLO) return -1;
    const navdata_t& nav = rtcm->nav;
    if (!nav.geph || slot < 1 || slot > nav.ng || nav.geph[slot - 1].sat != sat) return -1;
    return nav.geph[slot - 1].frq + 7;
}

double phase_code_diff_cycles(double phase, double range) {
    // Removes whole multiples of 1500 cycles, leaving -750 up to but not including 750. A
    // difference of 1600 gives 100, -800 gives 700, and exactly 750 gives -750.
    const double d = phase - range;
    return d - 1500.0 * std::floor((d + 750.0) / 1500.0);
}

double lock_time_exact(rtcmctr_t* rtcm, const satobs_t* obs, int slot, int slip) {
    if (!valid_cell(obs->sat, slot)) return 0.0;
    // A reference into the table, so the assignment below stores the new start. The first sight of
    // a signal and a slip both restart the clock and return 0; an invalid satellite or slot
    // returns 0 without touching the table.
    gnsstime_t& start = rtcm->last_lock_time[obs->sat - 1][slot];
    if (!time_is_set(start) || slip) start = obs->time;
    return gnsstime_diff(obs->time, start);
}

int lock_time_seconds(rtcmctr_t* rtcm, const satobs_t* obs, int slot) {
    // Protects the read of obs->lli, whose size is a different constant from the one valid_cell
    // checks for the lock table.
    if (slot < 0 || slot >= OBS_NUM_SLOTS) return 0;
    const double t = lock_time_exact(rtcm, obs, slot, obs->lli[slot] & LLI_SLIP);
    // Truncates to whole seconds, 59.9 giving 59, and caps large values so that the conversion to
    // int stays in range.
    return t < 1e9 ? static_cast<int>(t) : 1000000000;
}

// Packs the lock time into 7 bits with steps that grow from 1 s to 32 s. The pieces join without
// gaps: 71 s gives 47, 72 s gives 48; 100 s gives 55 and 936 s gives 126. Longer times give 127.
int legacy_lock_indicator(int t) {
    if (t < 0) return 0;
    if (t < 24) return t;
    if (t < 72) return (t + 24) / 2;
    if (t < 168) return (t + 120) / 4;
    if (t < 360) return (t + 408) / 8;
    if (t < 744) return (t + 1176) / 16;
    if (t <= 936) return (t + 3096) / 32;
    return 127;
}

void legacy_obs_fields_gps(rtcmctr_t* rtcm, const satobs_t* o, double residual,
                           legacy_obs_fields_t* f) {
    *f = legacy_obs_fields_t{};
    int prn = 0;
    const int sys = sat_to_system(o->sat, &prn);
    // SBAS PRNs are shifted into 40 to 63, matching legacy_satellite, which has already filtered
    // out those that do not fit.
    f->sat_id = sys == SYS_SBS ? prn - 80 : prn;
    // For GPS a first pseudorange without a code on slot 0 is not sent, as need_code1 is true; the
    // GLONASS caller passes false.
    legacy_fields(rtcm, o, residual, {RANGE_MS, FREQ_L1, FREQ_L2, true}, f);
    const char* c1 = obscode_to_text(o->code[0], nullptr);
    const char* c2 = obscode_to_text(o->code[1], nullptr);
    f->code1 = (!std::strcmp(c1, "1P") || !std::strcmp(c1, "1W") || !std::strcmp(c1, "1Y") ||
                !std::strcmp(c1, "1N"))
                   ? 1
                   : 0;
    // L2 code types: 2D is 2, 2P and 2Y are 1, 2W and 2N are 3, the rest 0. A missing code also
    // ends as 0, but then pr21 and ppr2 hold their invalid markers.
    if (!std::strcmp(c2, "2D")) {
        f->code2 = 2;
    } else if (!std::strcmp(c2, "2P") || !std::strcmp(c2, "2Y")) {
        f->code2 = 1;
    } else if (!std::strcmp(c2, "2W") || !std::strcmp(c2, "2N")) {
        f->code2 = 3;
    } else {
        f->code2 = 0;
    }
}

void legacy_obs_fields_glo(rtcmctr_t* rtcm, const satobs_t* o, double residual,
                           legacy_obs_fields_t* f) {
    *f = legacy_obs_fields_t{};
    int prn = 0;
    sat_to_system(o->sat, &prn);
    f->sat_id = prn;
    const int c = glo_fcn_code(rtcm, o->sat);
    // Frequencies start at 0, meaning unknown. If no channel is found they stay so, and
    // legacy_fields leaves both phases invalid while the pseudorange is still sent.
    legacy_signal_t s{GLO_RANGE_UNIT, 0.0, 0.0, false};
    if (c >= 0) {
        // Undoes the offset of glo_fcn_code: code 8 is channel 1, which puts L1 at 1602.5625 MHz
        // and L2 at 1246.4375 MHz.
        const int k = c - 7;
        s.f1 = FREQ_GLO_L1 + k * DFREQ_GLO_L1;
        s.f2 = FREQ_GLO_L2 + k * DFREQ_GLO_L2;
    }
    f->fcn = c >= 0 ? c : 0;
    legacy_fields(rtcm, o, residual, s, f);
    f->code1 = o->code[0] == CODE_L1P ? 1 : 0;
    f->code2 = o->code[1] == CODE_L2P ? 1 : 0;
}

int encode_type1001(rtcmctr_t* rtcm, int sync) { return encode_legacy(rtcm, 1001, sync); }
int encode_type1002(rtcmctr_t* rtcm, int sync) { return encode_legacy(rtcm, 1002, sync); }
int encode_type1003(rtcmctr_t* rtcm, int sync) { return encode_legacy(rtcm, 1003, sync); }
int encode_type1004(rtcmctr_t* rtcm, int sync) { return encode_legacy(rtcm, 1004, sync); }
int encode_msg1009(rtcmctr_t* rtcm, int sync) { return encode_legacy(rtcm, 1009, sync); }
int encode_type1010(rtcmctr_t* rtcm, int sync) { return encode_legacy(rtcm, 1010, sync); }
int encode_type1011(rtcmctr_t* rtcm, int sync) { return encode_legacy(rtcm, 1011, sync); }
int encode_type1012(rtcmctr_t* rtcm, int sync) { return encode_legacy(rtcm, 1012, sync); }

// ------------------------------------------------------------------ station

int encode_type1005(rtcmctr_t* rtcm, int sync) { return encode_station_position(rtcm, 1005, sync); }
int encode_type1006(rtcmctr_t* rtcm, int sync) { return encode_station_position(rtcm, 1006, sync); }
int encode_type1007(rtcmctr_t* rtcm, int sync) { return encode_descriptors(rtcm, 1007, sync); }
int encode_type1008(rtcmctr_t* rtcm, int sync) { return encode_descriptors(rtcm, 1008, sync); }
int encode_type1033(rtcmctr_t* rtcm, int sync) { return encode_descriptors(rtcm, 1033, sync); }

// ------------------------------------------------------------------ ephemerides

int encode_type1019(rtcmctr_t* rtcm, int sync) {
    trace_log(3, "encode_type1019: sync=%d\n", sync);
    int prn = 0;
    const kepleph_t* e = kepler_source(rtcm, SYS_GPS, &prn);
    if (!e) return 0;
    rtcm3_writer_t w = rtcm3_writer(rtcm);
    w.u(12, 1019);
    w.u(6, static_cast<uint32_t>(prn));
    w.u(10, static_cast<uint32_t>((e->week % 1024 + 1024) % 1024));
    w.u(4, static_cast<uint32_t>(e->ura));
    w.u(2, static_cast<uint32_t>(e->code));
    put_angle(w, 14, e->idot, -43);
    w.u(8, static_cast<uint32_t>(e->iode));
    // Steps of 16 s: a week has 37800 of them, within 16 bits. toe_sow uses the same step.
    put_u(w, 16, gps_time_of_week(e->toc), 16.0);
    put_s(w, 8, e->af2, p2(-55));
    put_s(w, 16, e->af1, p2(-43));
    put_s(w, 22, e->af0, p2(-31));
    w.u(10, static_cast<uint32_t>(e->iodc));
    put_s(w, 16, e->crs, p2(-5));
    put_angle(w, 16, e->delta_n, -43);
    put_angle(w, 32, e->m0, -31);
    put_s(w, 16, e->cuc, p2(-29));
    put_u(w, 32, e->ecc, p2(-33));
    put_s(w, 16, e->cus, p2(-29));
    put_u(w, 32, std::sqrt(e->a), p2(-19));
    put_u(w, 16, e->toe_sow, 16.0);
    put_s(w, 16, e->cic, p2(-29));
    put_angle(w, 32, e->omega0, -31);
    put_s(w, 16, e->cis, p2(-29));
    put_angle(w, 32, e->i0, -31);
    put_s(w, 16, e->crc, p2(-5));
    put_angle(w, 32, e->omega, -31);
    put_angle(w, 24, e->omega_dot, -43);
    put_s(w, 8, e->tgd[0], p2(-31));
    w.u(6, static_cast<uint32_t>(e->health));
    w.u(1, static_cast<uint32_t>(e->flag));
    // The bit is the inverse of the record: a positive fit is sent as 0, zero or less as 1.
    // Message 1044 does it differently.
    w.u(1, e->fit > 0.0 ? 0u : 1u);
    return rtcm3_finish(rtcm, w, "encode_type1019");
}

// Carries the same orbit and clock scales as 1019 but in another order, with idot, week and
// accuracy after the orbit. Its 485 bits are padded to 488 by gen_rtcm3.
int encode_type1044(rtcmctr_t* rtcm, int sync) {
    trace_log(3, "encode_type1044: sync=%d\n", sync);
    int prn = 0;
    const kepleph_t* e = kepler_source(rtcm, SYS_QZS, &prn);
    if (!e) return 0;
    rtcm3_writer_t w = rtcm3_writer(rtcm);
    w.u(12, 1044);
    // QZSS PRNs begin at 193, sent as 1, which lets the number fit in 4 bits.
    w.u(4, static_cast<uint32_t>(prn - 192));
    put_u(w, 16, gps_time_of_week(e->toc), 16.0);
    put_s(w, 8, e->af2, p2(-55));
    put_s(w, 16, e->af1, p2(-43));
    put_s(w, 22, e->af0, p2(-31));
    w.u(8, static_cast<uint32_t>(e->iode));
    put_s(w, 16, e->crs, p2(-5));
    put_angle(w, 16, e->delta_n, -43);
    put_angle(w, 32, e->m0, -31);
    put_s(w, 16, e->cuc, p2(-29));
    put_u(w, 32, e->ecc, p2(-33));
    put_s(w, 16, e->cus, p2(-29));
    put_u(w, 32, std::sqrt(e->a), p2(-19));
    put_u(w, 16, e->toe_sow, 16.0);
    put_s(w, 16, e->cic, p2(-29));
    put_angle(w, 32, e->omega0, -31);
    put_s(w, 16, e->cis, p2(-29));
    put_angle(w, 32, e->i0, -31);
    put_s(w, 16, e->crc, p2(-5));
    put_angle(w, 32, e->omega, -31);
    put_angle(w, 24, e->omega_dot, -43);
    put_angle(w, 14, e->idot, -43);
    w.u(2, static_cast<uint32_t>(e->code));
    w.u(10, static_cast<uint32_t>((e->week % 1024 + 1024) % 1024));
    w.u(4, static_cast<uint32_t>(e->ura));
    w.u(6, static_cast<uint32_t>(e->health));
    put_s(w, 8, e->tgd[0], p2(-31));
    w.u(10, static_cast<uint32_t>(e->iodc));
    // The record keeps the fit-interval flag in the engine's one QZSS form.
    w.u(1, qzss_fit_to_rinex(e->fit) != 0.0 ? 1u : 0u);
    return rtcm3_finish(rtcm, w, "encode_type1044");
}

int encode_type1042(rtcmctr_t* rtcm, int sync) { return encode_beidou(rtcm, 1042, sync); }
int encode_type63(rtcmctr_t* rtcm, int sync) { return encode_beidou(rtcm, 63, sync); }
int encode_type1045(rtcmctr_t* rtcm, int sync) { return encode_galileo(rtcm, true, sync); }
int encode_type1046(rtcmctr_t* rtcm, int sync) { return encode_galileo(rtcm, false, sync); }

// Sends the GLONASS ephemeris of last_eph_sat as a fixed 360 bits. As in kepler_source, the slot
// is checked against the store and the entry must name the satellite before anything is written.
int encode_type1020(rtcmctr_t* rtcm, int sync) {
    trace_log(3, "encode_type1020: sync=%d\n", sync);
    const int sat = rtcm->last_eph_sat;
    int slot = 0;
    if (sat_to_system(sat, &slot) != SYS_GLO) return 0;
    if (!rtcm->nav.geph || slot < 1 || slot > rtcm->nav.ng) return 0;
    const gloeph_t* g = &rtcm->nav.geph[slot - 1];
    if (g->sat != sat) return 0;

    int week = 0;
    double tow = 0.0;
    const double tk = glonass_time_of_day(g->tof, &week, &tow);
    const double tb = glonass_time_of_day(g->toe, &week, &tow);
    // Frame time to the nearest 30 s, carried into minutes and hours (a
    // rounded-up half minute never wraps the 1-bit field to zero).
    const int64_t tk30 = rtcm3_round(tk / 30.0);
    // tk30 counts half minutes of the day. A frame time of 3629 s rounds to 121: hour 1, minute 0,
    // half-minute bit 1, which is 01:00:30.
    const int tk_h = static_cast<int>(tk30 / 120), tk_m = static_cast<int>(tk30 % 120 / 2);
    const int tk_s = static_cast<int>(tk30 % 2);
    const gnsstime_t moscow_tof = gnsstime_add(gnsstime_gps_to_utc(g->tof), 10800.0);

    rtcm3_writer_t w = rtcm3_writer(rtcm);
    w.u(12, 1020);
    w.u(6, static_cast<uint32_t>(slot));
    w.u(5, static_cast<uint32_t>(g->frq + 7));
    w.u(4, 0);  // almanac health, its availability, P1
    w.u(5, static_cast<uint32_t>(tk_h));
    w.u(6, static_cast<uint32_t>(tk_m));
    w.u(1, static_cast<uint32_t>(tk_s));
    w.u(1, static_cast<uint32_t>(g->health));
    w.u(1, 0);  // P2
    // The ephemeris time is sent as a count of 15-minute intervals of the Moscow day: 12:45 is
    // 45900 s, or 51.
    w.u(7, static_cast<uint32_t>(rtcm3_round(tb / 900.0)));
    for (int k = 0; k < 3; k++) {
        // Stored metres are sent in kilometres, and the axes follow one another with velocity,
        // position and acceleration for each. A coordinate of 10000 km becomes 20480000 steps,
        // within the 26 magnitude bits.
        w.sm(24, g->vel[k] / 1000.0 / p2(-20));
        w.sm(27, g->pos[k] / 1000.0 / p2(-11));
        w.sm(5, g->acc[k] / 1000.0 / p2(-30));
    }
    w.u(1, 0);  // P3
    w.sm(11, g->gamn / p2(-40));
    w.u(3, 0);  // P, ln
    w.sm(22, g->taun / p2(-30));
    w.sm(5, g->dtaun / p2(-30));
    w.u(5, static_cast<uint32_t>(g->age));
    w.u(1, 0);  // P4
    w.u(4, 0);  // FT
    // Uses the Moscow time of the frame, the same shift as tk above, so day number and time of day
    // change over together at Moscow midnight.
    w.u(11, static_cast<uint32_t>(glonass_day_number(moscow_tof)));
    w.u(2, 0);   // M
    // This bit is 0, yet the fields after it are still written as zeros, because the message has a
    // fixed length.
    w.u(1, 0);   // additional data
    w.u(11, 0);  // NA
    w.u(32, 0);  // tau-c
    w.u(5, 0);   // N4
    w.u(22, 0);  // tau-GPS
    w.u(1, 0);   // ln
    w.u(7, 0);   // reserved
    return rtcm3_finish(rtcm, w, "encode_type1020");
}
