// RTCM 3 legacy observation messages 1001-1004 (GPS) and 1009-1012
// (GLONASS), and the epoch, lock and channel routines the MSM, ephemeris and
// SSR decoders share with them.
#include "rtcm/rtcm3_obs.h"

#include <cmath>

#include "common/bits.h"
#include "common/satellites.h"
#include "common/trace.h"
#include "geo/constants.h"
#include "geo/coordinates.h"
#include "nav/ephemeris.h"
#include "rtcm/rtcm3_station.h"
#include "rtcm/rtcm_control.h"

namespace {

// Decodes the legacy GPS and GLONASS observation messages into the control's epoch buffer, with
// time, slot and lock routines that the MSM code calls as well. A header routine checks length and
// station and resolves the time; decode_legacy_sats then reads one fixed-size block per satellite,
// rebuilds the full pseudorange from the ambiguity count and derives the phase from it. The time
// must be resolved first, because new records and the test for a new epoch use it. The last phase
// and lock indicators per satellite and slot stay in the control from message to message.
constexpr double RANGE_MS = CLIGHT * 0.001;       // one light-millisecond (m)
constexpr double GLO_AMB_UNIT = 599584.916;        // two light-milliseconds (m)
constexpr double LAMBDA_GPS_L1 = CLIGHT / 1575.42e6;
constexpr double LAMBDA_GPS_L2 = CLIGHT / 1227.60e6;
constexpr int INVALID_PHASE_DIFF = -524288;  // 20-bit 0x80000
constexpr int INVALID_CODE_DIFF = -8192;     // 14-bit 0x2000
constexpr int MAX_EPOCH_RECORDS = RTCM_MAX_OBS;

// Indexed by the 2-bit L2 code field of the block.
const char* const L2_CODES_GPS[4] = {"2X", "2P", "2D", "2W"};
const char* const L2_CODES_GLO[2] = {"2C", "2P"};

bool time_is_zero(gnsstime_t t) { return t.time == 0 && t.fraction == 0.0; }

gnsstime_t current_gps_time() { return gnsstime_utc_to_gps(gnsstime_now()); }

// Guards the per-satellite tables of the control, which are indexed by sat - 1 and slot.
bool valid_cell(int sat, int slot) {
    return sat >= 1 && sat <= MAX_SAT && slot >= 0 && slot < RTCM_NUM_SLOTS;
}

uint8_t code_of(const char* text) { return obscode_from_text(text, nullptr); }

uint8_t snr_code(double dbhz) {
    const int v = snr_from_dbhz(dbhz);
    // Without the cap the cast would wrap: 70 dB-Hz is 280 quarter units and would be stored as
    // 24.
    return static_cast<uint8_t>(v > 255 ? 255 : v);
}

// Fields of one satellite block of the legacy messages; what a message does
// not carry stays at its default.
struct legacy_block_t {
    int prn = 0;
    int code1 = 0;
    int fcn = 0;            // GLONASS channel + 7
    double pr1 = 0.0;       // modulo pseudorange (m)
    int ppr1 = INVALID_PHASE_DIFF;
    int lock1 = 0;
    int amb = 0;            // whole ambiguity units, -1 when the message has none
    int cnr1 = 0;
    int code2 = 0;
    int pr21 = INVALID_CODE_DIFF;
    int ppr2 = INVALID_PHASE_DIFF;
    int lock2 = 0;
    int cnr2 = 0;
};

struct legacy_layout_t {
    int type;
    int sys;            // SYS_GPS or SYS_GLO
    bool dual;          // carries L2
    bool has_amb_cnr;   // carries the ambiguity and the CNR fields
    // Must equal what read_block consumes: for 1002 that is 6+1+24+20+7+8+8 = 74 bits, and the L2
    // part of 1004 adds 2+14+20+7+8 = 51 to make 125.
    int block_bits;
};

const legacy_layout_t LAYOUTS[] = {
    {1002, SYS_GPS, false, true, 74},  {1003, SYS_GPS, true, false, 101},
    {1004, SYS_GPS, true, true, 125},  {1010, SYS_GLO, false, true, 79},
    {1011, SYS_GLO, true, false, 107}, {1012, SYS_GLO, true, true, 130},
};

// Checks no length; the caller makes sure that a whole block is left. The reads follow the field
// order, each moving i on.
legacy_block_t read_block(const uint8_t* b, int i, const legacy_layout_t& L) {
    legacy_block_t k;
    const bool glo = L.sys == SYS_GLO;
    k.prn = static_cast<int>(read_bits_u(b, i, 6)), i += 6;
    k.code1 = static_cast<int>(read_bits_u(b, i, 1)), i += 1;
    if (glo) k.fcn = static_cast<int>(read_bits_u(b, i, 5)), i += 5;
    const int pr_bits = glo ? 25 : 24;
    k.pr1 = read_bits_u(b, i, pr_bits) * 0.02, i += pr_bits;
    k.ppr1 = read_bits_s(b, i, 20), i += 20;
    k.lock1 = static_cast<int>(read_bits_u(b, i, 7)), i += 7;
    // Replaces the default 0, which would be a valid count, so that decode_legacy_sats knows it
    // must compute the ambiguity.
    k.amb = -1;
    if (L.has_amb_cnr) {
        const int amb_bits = glo ? 7 : 8;
        k.amb = static_cast<int>(read_bits_u(b, i, amb_bits)), i += amb_bits;
        k.cnr1 = static_cast<int>(read_bits_u(b, i, 8)), i += 8;
    }
    if (L.dual) {
        k.code2 = static_cast<int>(read_bits_u(b, i, 2)), i += 2;
        k.pr21 = read_bits_s(b, i, 14), i += 14;
        k.ppr2 = read_bits_s(b, i, 20), i += 20;
        k.lock2 = static_cast<int>(read_bits_u(b, i, 7)), i += 7;
        if (L.has_amb_cnr) k.cnr2 = static_cast<int>(read_bits_u(b, i, 8)), i += 8;
    }
    return k;
}

// Satellite loop shared by 1002-1004 and 1010-1012; i is the bit position of
// the first block.
void decode_legacy_sats(rtcmctr_t* rtcm, const legacy_layout_t& L, int nsat, int i) {
    const uint8_t* b = rtcm->buffer;
    const int64_t len = rtcm3_frame_bits(rtcm);
    const bool glo = L.sys == SYS_GLO;
    const double unit = glo ? GLO_AMB_UNIT : RANGE_MS;

    // Stops at the last whole block, so a frame shorter than its satellite count still yields the
    // satellites it holds.
    for (int j = 0; j < nsat && i + L.block_bits <= len; j++, i += L.block_bits) {
        const legacy_block_t k = read_block(b, i, L);

        int sys = L.sys, prn = k.prn;
        // In the GPS messages numbers from 40 up are SBAS: 40 becomes PRN 120.
        if (!glo && prn >= 40) sys = SYS_SBS, prn += 80;
        const int sat = sat_from_system(sys, prn);
        if (!sat) {
            if (L.type == 1002 || L.type == 1010) {
                trace_log(2, "rtcm3 %d satellite number error: prn=%d\n", L.type, prn);
            } else {
                trace_log(2, "rtcm3 %d satellite number error: sys=%d prn=%d\n", L.type, sys, prn);
            }
            continue;
        }
        // Has to come before the slot search, or a satellite of the old epoch would be found and
        // overwritten in place.
        start_epoch_if_new(rtcm);
        const int idx = obs_slot_for_sat(&rtcm->obs, rtcm->time, sat);
        if (idx < 0) continue;

        int amb = k.amb;
        if (amb < 0) {  // 1003, 1011: ambiguity from the station geometry
            amb = get_amb_modulus(rtcm, sys, sat);
            // 0 means the geometry gave no answer. The satellite's record exists by now, but this
            // message adds nothing to it.
            if (amb == 0) continue;
        }

        double lam1 = LAMBDA_GPS_L1, lam2 = LAMBDA_GPS_L2;
        const int fcn = k.fcn - 7;
        if (glo) {
            lam1 = CLIGHT / (1602.0e6 + fcn * 0.5625e6);
            lam2 = CLIGHT / (1246.0e6 + fcn * 0.4375e6);
        }
        satobs_t* o = &rtcm->obs.data[idx];
        // A remainder of 150000.00 m with 70 units of one light-millisecond gives 21135472.06 m.
        const double pr1 = k.pr1 + amb * unit;

        // L1: the pseudorange is kept even when the phase is flagged invalid.
        o->P[0] = pr1;
        if (k.ppr1 != INVALID_PHASE_DIFF) {
            // The field is phase minus pseudorange in steps of 0.5 mm, turned into cycles. It can
            // roll over between epochs, so it is aligned with the previous value before the
            // pseudorange is added back.
            const double cp1 = align_legacy_phase(rtcm, sat, 0, k.ppr1 * 0.0005 / lam1);
            o->L[0] = pr1 / lam1 + cp1;
        }
        o->lli[0] = static_cast<uint8_t>(detect_lock_loss(rtcm, sat, 0, k.lock1, 1));
        // Messages without CNR fields store 0, not a value from an earlier message.
        o->snr[0] = L.has_amb_cnr ? snr_code(k.cnr1 * 0.25) : 0;
        o->code[0] = code_of(k.code1 ? "1P" : "1C");

        if (L.dual) {
            // The L2 pseudorange comes as a difference from L1, in steps of 2 cm.
            if (k.pr21 != INVALID_CODE_DIFF) o->P[1] = pr1 + k.pr21 * 0.02;
            if (k.ppr2 != INVALID_PHASE_DIFF) {
                const double cp2 = align_legacy_phase(rtcm, sat, 1, k.ppr2 * 0.0005 / lam2);
                // The L2 phase is also relative to the L1 pseudorange, so pr1 is used here and not
                // P[1], which may be missing.
                o->L[1] = pr1 / lam2 + cp2;
            }
            o->lli[1] = static_cast<uint8_t>(detect_lock_loss(rtcm, sat, 1, k.lock2, 1));
            o->snr[1] = L.has_amb_cnr ? snr_code(k.cnr2 * 0.25) : 0;
            // The masks keep the index inside the tables; GLONASS uses just the lowest bit.
            o->code[1] = code_of(glo ? L2_CODES_GLO[k.code2 & 1] : L2_CODES_GPS[k.code2 & 3]);
        }
        // Remembers the channel in the ephemeris entry of the slot, where lookup_glo_channel finds
        // it for MSM messages without extended info.
        if (glo) set_glo_channel(&rtcm->nav, k.prn, sat, fcn);
    }
}

int decode_legacy(rtcmctr_t* rtcm, int type) {
    // The first layout is the fallback for an unlisted type; the callers below pass listed types
    // only.
    const legacy_layout_t* L = &LAYOUTS[0];
    for (const legacy_layout_t& l : LAYOUTS) {
        if (l.type == type) L = &l;
    }
    int sync = 0;
    const int nsat = L->sys == SYS_GLO ? decode_head1009(rtcm, &sync) : decode_head1001(rtcm, &sync);
    if (nsat < 0) return -1;
    // First bit after the header. The 4 bits between the satellite count and this position are not
    // read.
    decode_legacy_sats(rtcm, *L, nsat, L->sys == SYS_GLO ? 85 : 88);
    // 1002 and 1010 leave the completeness of the epoch as it was.
    if (type != 1002 && type != 1010) rtcm->obs_complete = !sync;
    // 1 means the epoch is complete, 0 that more messages of it follow.
    return sync ? 0 : 1;
}

int header_only(rtcmctr_t* rtcm, bool glo) {
    int sync = 0;
    const int nsat = glo ? decode_head1009(rtcm, &sync) : decode_head1001(rtcm, &sync);
    if (nsat < 0) return -1;
    rtcm->obs_complete = !sync;
    return sync ? 0 : 1;
}

}  // namespace

// ------------------------------------------------------------------ time

void resolve_time_of_week(rtcmctr_t* rtcm, double tow) {
    if (time_is_zero(rtcm->time)) rtcm->time = current_gps_time();
    int week = 0;
    const double t0 = gnsstime_to_gpsweek(rtcm->time, &week);
    // Moves the time of week to within half a week of the current time. With t0 = 604790 and tow =
    // 5 the result is 604805, five seconds into the next week, while the week number itself stays.
    if (tow < t0 - 302400.0) {
        tow += 604800.0;
    } else if (tow > t0 + 302400.0) {
        tow -= 604800.0;
    }
    rtcm->time = gnsstime_from_gpsweek(week, tow);
}

void resolve_glo_time_of_day(rtcmctr_t* rtcm, double tod) {
    if (time_is_zero(rtcm->time)) rtcm->time = current_gps_time();
    // The GLONASS day runs on Moscow time, UTC + 3 h, so the day is chosen on that scale and
    // converted back at the end.
    const gnsstime_t moscow = gnsstime_add(gnsstime_gps_to_utc(rtcm->time), 10800.0);
    int week = 0;
    const double t0 = gnsstime_to_gpsweek(moscow, &week);
    const double d = std::fmod(t0, 86400.0);
    // Same idea with half a day: at second 86390 of the day, a received 5 becomes 86405, which is
    // the next day.
    if (tod < d - 43200.0) {
        tod += 86400.0;
    } else if (tod > d + 43200.0) {
        tod -= 86400.0;
    }
    // t0 - d is the start of the current Moscow day within the week.
    const gnsstime_t t = gnsstime_from_gpsweek(week, t0 - d + tod);
    rtcm->time = gnsstime_utc_to_gps(gnsstime_add(t, -10800.0));
}

// ------------------------------------------------------------------ shared

void start_epoch_if_new(rtcmctr_t* rtcm) {
    obsset_t* obs = &rtcm->obs;
    // The buffer is emptied when the last message closed its epoch or when the time has moved,
    // which covers a lost closing message. The first record stands for the whole buffer.
    if (rtcm->obs_complete ||
        (obs->n > 0 && obs->data &&
         std::fabs(gnsstime_diff(obs->data[0].time, rtcm->time)) > 1e-9)) {
        obs->n = 0;
        rtcm->obs_complete = 0;
    }
}

int obs_slot_for_sat(obsset_t* obs, gnsstime_t time, int sat) {
    if (!obs || !obs->data) return -1;
    for (int i = 0; i < obs->n; i++) {
        // A satellite already in the epoch keeps its record, so several messages can fill
        // different slots of it.
        if (obs->data[i].sat == sat) return i;
    }
    if (obs->n >= MAX_EPOCH_RECORDS || obs->n >= obs->nmax || obs->n < 0) return -1;
    satobs_t* o = &obs->data[obs->n];
    o->time = time;
    o->sat = static_cast<uint8_t>(sat);
    // Records are reused after the count goes back to 0, so old values must be cleared or they
    // would pass for new ones.
    for (int s = 0; s < OBS_NUM_SLOTS; s++) {
        o->P[s] = o->L[s] = 0.0;
        o->D[s] = 0.0f;
        o->code[s] = o->lli[s] = o->snr[s] = 0;
    }
    return obs->n++;
}

double align_legacy_phase(rtcmctr_t* rtcm, int sat, int slot, double cycles) {
    if (!valid_cell(sat, slot)) return cycles;
    double& last = rtcm->carrier_phase[sat - 1][slot];
    // 0.0 means no earlier phase, and the value passes unchanged. Otherwise a jump of more than
    // 750 cycles is undone by 1500: after 700, a received -760 becomes 740.
    if (last != 0.0) {
        if (cycles < last - 750.0) {
            cycles += 1500.0;
        } else if (cycles > last + 750.0) {
            cycles -= 1500.0;
        }
    }
    // The aligned value is kept, not the received one, so the next call compares on the same
    // scale.
    last = cycles;
    return cycles;
}

int detect_lock_loss(rtcmctr_t* rtcm, int sat, int slot, int lock, int legacy) {
    if (!valid_cell(sat, slot)) return 0;
    // Legacy and MSM indicators have separate histories, so a value of one kind is never compared
    // with the other.
    uint16_t& last = legacy ? rtcm->lock_legacy[sat - 1][slot] : rtcm->lock_msm[sat - 1][slot];
    // A falling indicator means lock was lost: 20 then 5 gives 1, 5 then 5 gives 0. Two zeros in a
    // row also count as a loss, as no continuous lock is shown.
    const int loss = (lock < last || (lock == 0 && last == 0)) ? 1 : 0;
    last = static_cast<uint16_t>(lock);
    return loss;
}

int snr_from_dbhz(double dbhz) {
    // The negated comparison also turns NaN into 0.
    if (!(dbhz > 0.0) || dbhz >= 255.5) return 0;
    return static_cast<int>(dbhz * 4.0 + 0.5);
}

void set_glo_channel(navdata_t* nav, int slot, int sat, int k) {
    if (!nav || !nav->geph || slot < 1 || slot > nav->ng) return;
    // Touches the satellite number and channel alone; other fields of the ephemeris entry stay as
    // they are.
    nav->geph[slot - 1].sat = sat;
    nav->geph[slot - 1].frq = k;
}

// Counts the whole ambiguity units in the distance from the station to the satellite. 0 is the
// failure result, so callers must not use it as a count.
int get_amb_modulus(rtcmctr_t* rtcm, int sys, int sat) {
    const double* rr = rtcm->station.approx_position;
    if (rr[0] * rr[0] + rr[1] * rr[1] + rr[2] * rr[2] <= 0.0) {
        trace_log(2, "get_amb_modulus: base position is (0, 0, 0)\n");
        return 0;
    }
    double nominal, unit;
    if (sys == SYS_GPS) {
        nominal = 2.02e7, unit = RANGE_MS;
    } else if (sys == SYS_GLO) {
        nominal = 1.913e7, unit = GLO_AMB_UNIT;
    } else {
        trace_log(2, "get_amb_modulus: unsupported sys=%d\n", sys);
        return 0;
    }
    // Steps back by a typical travel time, 20200 km or about 67 ms for GPS, to place the satellite
    // near its time of transmission.
    gnsstime_t t = gnsstime_add(rtcm->time, -nominal / CLIGHT);
    double clock = 0.0;
    if (!ephclk(t, t, sat, &rtcm->nav, &clock)) {
        char text[40];
        trace_log(4, "no broadcast clock %s sys=%d sat=%d\n", gnsstime_text(t, text, 3), sys, sat);
        // A missing clock is tolerated and counted as zero; a missing position below is not.
        clock = 0.0;
    }
    t = gnsstime_add(t, -clock);

    double rs[6] = {}, dts[2] = {}, var = 0.0;
    // Starts at -1, so a health that satpos does not set is refused by the test below.
    int svh = -1;
    if (!satpos(t, t, sat, EPHOPT_BROADCAST, &rtcm->nav, rs, dts, &var, &svh)) {
        trace_log(2, "get_amb_modulus: failed to get sat pos, sys = %d, sat = %d\n", sys, sat);
        return 0;
    }
    if (svh == -1) {
        trace_log(2, "get_amb_modulus: sat health is -1\n");
        return 0;
    }
    double e[3];
    const double range = geo_range(rs, rr, e);
    if (range < 0.0) {
        trace_log(2, "get_amb_modulus: failed to calculate distance\n");
        return 0;
    }
    trace_log(4, "get_amb_modulus: sys = %d, sat = %d, ambiguity modulus = %f\n", sys, sat,
              range / unit);
    // Cut to whole units: 21135472 m over 299792.458 m is 70.5 and gives 70.
    return static_cast<int>(range / unit);
}

// ------------------------------------------------------------------ headers

int decode_head1001(rtcmctr_t* rtcm, int* sync) {
    const uint8_t* b = rtcm->buffer;
    const int type = static_cast<int>(read_bits_u(b, 24, 12));
    // 88 includes the 4 unread bits after the satellite count, so the first block starts inside
    // the frame or right at its end.
    if (rtcm3_frame_bits(rtcm) < 88) {
        trace_log(2, "rtcm3 %d length error: len=%d\n", type, rtcm->frame_length);
        return -1;
    }
    const uint32_t staid = read_bits_u(b, 36, 12);
    const double tow = read_bits_u(b, 48, 30) * 0.001;
    *sync = static_cast<int>(read_bits_u(b, 78, 1));
    const int nsat = static_cast<int>(read_bits_u(b, 79, 5));
    // Refused before the time is resolved, so a frame from another station cannot move the
    // control's clock.
    if (!check_station_id(rtcm, staid)) return -1;
    resolve_time_of_week(rtcm, tow);

    char text[40];
    gnsstime_text(rtcm->time, text, 2);
    trace_log(4, "decode_head1001: time=%s nsat=%d sync=%d\n", text, nsat, *sync);
    rtcm3_describe(rtcm, " staid=%4u %s nsat=%2d sync=%d", staid, text, nsat, *sync);
    return nsat;
}

int decode_head1009(rtcmctr_t* rtcm, int* sync) {
    const uint8_t* b = rtcm->buffer;
    const int type = static_cast<int>(read_bits_u(b, 24, 12));
    if (rtcm3_frame_bits(rtcm) < 85) {
        trace_log(2, "rtcm3 %d length error: len=%d\n", type, rtcm->frame_length);
        return -1;
    }
    const uint32_t staid = read_bits_u(b, 36, 12);
    // Milliseconds of the GLONASS day in 27 bits, with no day of week before them as in the MSM
    // header.
    const double tod = read_bits_u(b, 48, 27) * 0.001;
    *sync = static_cast<int>(read_bits_u(b, 75, 1));
    const int nsat = static_cast<int>(read_bits_u(b, 76, 5));
    if (!check_station_id(rtcm, staid)) return -1;
    resolve_glo_time_of_day(rtcm, tod);

    char text[40];
    gnsstime_text(rtcm->time, text, 2);
    trace_log(4, "decode_head1009: time=%s nsat=%d sync=%d\n", text, nsat, *sync);
    rtcm3_describe(rtcm, " staid=%4u %s nsat=%2d sync=%d", staid, text, nsat, *sync);
    return nsat;
}

// ------------------------------------------------------------------ messages

int decode_msg1001(rtcmctr_t* rtcm) { return header_only(rtcm, false); }
int decode_msg1002(rtcmctr_t* rtcm) { return decode_legacy(rtcm, 1002); }
int decode_msg1003(rtcmctr_t* rtcm) { return decode_legacy(rtcm, 1003); }
int decode_msg1004(rtcmctr_t* rtcm) { return decode_legacy(rtcm, 1004); }
int decode_msg1009(rtcmctr_t* rtcm) { return header_only(rtcm, true); }
int decode_msg1010(rtcmctr_t* rtcm) { return decode_legacy(rtcm, 1010); }
int decode_msg1011(rtcmctr_t* rtcm) { return decode_legacy(rtcm, 1011); }
int decode_msg1012(rtcmctr_t* rtcm) { return decode_legacy(rtcm, 1012); }
