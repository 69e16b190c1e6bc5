// RTCM 2 message decoding: header checks, Z-count time and the message
// types 1/9, 3, 14, 16, 17, 18/19 and 22.
#include "rtcm/rtcm2.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/bits.h"
#include "common/satellites.h"
#include "common/trace.h"
#include "rtcm/rtcm3_obs.h"
#include "rtcm/rtcm_control.h"

namespace {

// Turns one complete RTCM 2 frame into changes to the control record. The entry point checks the
// header, places the frame's seconds in the right hour, tracks sequence and station number, then
// picks one decoder by message type. The decoders read absolute bit positions, with data starting
// at bit 48 after the header, and take their time from the control, so that time must be set
// before they run. Observations are gathered across frames, because an epoch may be spread over
// several messages.
constexpr double SC2RAD = 3.1415926535898;  // semicircles to radians (GPS value of pi)
constexpr double P2_5 = 0.03125;
constexpr double P2_19 = 1.9073486328125e-06;
constexpr double P2_29 = 1.862645149230957e-09;
constexpr double P2_31 = 4.656612873077393e-10;
constexpr double P2_33 = 1.164153218269348e-10;
constexpr double P2_43 = 1.136868377216160e-13;
constexpr double P2_55 = 2.775557561562891e-17;

long frame_bits(const rtcmctr_t* rtcm) { return static_cast<long>(rtcm->frame_length) * 8; }

// Full GPS week of a 10-bit week: the one nearest the control's time, or
// nearest the system clock while that time is unset.
int resolve_week(const rtcmctr_t* rtcm, int week10) {
    if (rtcm->time.time == 0) return resolve_gps_week(week10);
    int ref = 0;
    gnsstime_to_gpsweek(rtcm->time, &ref);
    // Adding 512 before dividing by 1024 selects the nearest rollover. With a reference week of
    // 2300 and week10 252, 2560 / 1024 gives 2 and the result is 252 + 2048 = 2300; a reference of
    // 2047 with week10 1 gives 2049.
    return week10 + (ref - week10 + 512) / 1024 * 1024;
}

// Messages 18 and 19: one algorithm, two measurement rules.
int decode_obs(rtcmctr_t* rtcm, int type) {
    const bool phase = type == 18;
    if (frame_bits(rtcm) < 72) {
        trace_log(2, "rtcm2 %d length error: len=%d\n", type, rtcm->frame_length);
        return RTCM_ERROR;
    }
    const int freq = static_cast<int>(read_bits_u(rtcm->buffer, 48, 2));
    if (freq & 1) {
        trace_log(2, "rtcm2 %d not supported frequency: freq=%d\n", type, freq);
        return RTCM_ERROR;
    }
    // Odd codes were refused above, so freq is 0 or 2 here.
    const int slot = freq == 0 ? 0 : 1;
    // Microseconds added to the frame time; 20 bits reach 1.048575 s, more than the 0.6 s step of
    // the Z-count.
    const double tom = read_bits_u(rtcm->buffer, 52, 20) * 1e-6;

    int more = -1;  // multiple-message indicator of the last block read
    for (long i = 72; i + 48 <= frame_bits(rtcm) && rtcm->obs.n < RTCM_MAX_OBS; i += 48) {
        const int pos = static_cast<int>(i);
        // Read before the satellite is checked, so a skipped block still decides whether the epoch
        // ends.
        more = static_cast<int>(read_bits_u(rtcm->buffer, pos, 1));
        const int pcode = static_cast<int>(read_bits_u(rtcm->buffer, pos + 1, 1));
        const int glo = static_cast<int>(read_bits_u(rtcm->buffer, pos + 2, 1));
        int prn = static_cast<int>(read_bits_u(rtcm->buffer, pos + 3, 5));
        const int loss = static_cast<int>(read_bits_u(rtcm->buffer, pos + 11, 5));
        // Five bits cannot hold 32, so it is sent as 0.
        if (prn == 0) prn = 32;
        const int sat = sat_from_system(glo ? SYS_GLO : SYS_GPS, prn);
        if (!sat) {
            trace_log(2, "rtcm2 %d satellite number error: sys=%d prn=%d\n", type, glo, prn);
            continue;
        }
        gnsstime_t t = gnsstime_add(rtcm->time, tom);
        // GLONASS times are taken as UTC and must be in GPS time for the epoch comparison below.
        if (glo) t = gnsstime_utc_to_gps(t);
        // A new epoch starts when the last one was completed or the first stored record has
        // another time. Clearing the flag keeps the later blocks of this frame from emptying the
        // list again.
        if (rtcm->obs_complete ||
            (rtcm->obs.n > 0 && rtcm->obs.data &&
             std::fabs(gnsstime_diff(t, rtcm->obs.data[0].time)) > 1e-9)) {
            rtcm->obs_complete = 0;
            rtcm->obs.n = 0;
        }
        const int index = obs_slot_for_sat(&rtcm->obs, t, sat);
        if (index < 0) continue;
        satobs_t& o = rtcm->obs.data[index];
        if (phase) {
            // The sign is reversed: a raw -2560 becomes +10 cycles.
            o.L[slot] = -static_cast<double>(read_bits_s(rtcm->buffer, pos + 16, 32)) / 256.0;
            uint16_t& last = rtcm->loss_count[sat - 1][slot];
            // Any change from the stored loss counter raises the flag, so the comparison has to
            // come before the counter is replaced.
            o.lli[slot] = loss != last ? 1 : 0;
            last = static_cast<uint16_t>(loss);
        } else {
            o.P[slot] = read_bits_u(rtcm->buffer, pos + 16, 32) * 0.02;
        }
        if (slot == 0) o.code[slot] = pcode ? CODE_L1P : CODE_L1C;
        else o.code[slot] = pcode ? CODE_L2P : CODE_L2C;
    }
    // Only a last block with indicator 0 closes the epoch; if no block was read, more is still -1
    // and the epoch stays open.
    rtcm->obs_complete = more == 0 ? 1 : 0;
    return rtcm->obs_complete;
}

}  // namespace

void resolve_zcount_hour(rtcmctr_t* rtcm, double zcount) {
    if (rtcm->time.time == 0) rtcm->time = gnsstime_utc_to_gps(gnsstime_now());
    int week = 0;
    const double tow = gnsstime_to_gpsweek(rtcm->time, &week);
    const double hour = std::floor(tow / 3600.0) * 3600.0;
    const double s = tow - hour;
    // Keeps the result within half an hour of the reference. At tow 7190 the hour starts at 3600
    // and s is 3590, so a Z-count of 5 becomes 3605 and gives 7205.
    if (zcount < s - 1800.0) zcount += 3600.0;
    else if (zcount > s + 1800.0) zcount -= 3600.0;
    // Near a week boundary the sum can leave the week while week itself stays unchanged: tow
    // 604795 with a Z-count of 5 gives 604805.
    rtcm->time = gnsstime_from_gpsweek(week, hour + zcount);
}

int decode_type1(rtcmctr_t* rtcm) {
    trace_log(4, "decode_type1: len=%d\n", rtcm->frame_length);
    // Corrections ignore the 24-bit word limits: five words hold three of them. Leftover bits,
    // such as the 8 after a single correction in two words, form no block.
    for (long i = 48; i + 40 <= frame_bits(rtcm); i += 40) {
        const int pos = static_cast<int>(i);
        const int fact = static_cast<int>(read_bits_u(rtcm->buffer, pos, 1));
        const int udre = static_cast<int>(read_bits_u(rtcm->buffer, pos + 1, 2));
        int prn = static_cast<int>(read_bits_u(rtcm->buffer, pos + 3, 5));
        const int prc = read_bits_s(rtcm->buffer, pos + 8, 16);
        const int rrc = read_bits_s(rtcm->buffer, pos + 24, 8);
        const int iod = static_cast<int>(read_bits_u(rtcm->buffer, pos + 32, 8));
        if (prn == 0) prn = 32;
        // The most negative value of either field is a marker, not a correction. The satellite's
        // earlier entry stays, with its old time.
        if (prc == -32768 || rrc == -128) {
            trace_log(2, "rtcm2 1 prc/rrc indicates satellite problem: prn=%d\n", prn);
            continue;
        }
        // The table is optional; without it the message is still reported as RTCM_DGPS.
        if (!rtcm->dgps) continue;
        const int sat = sat_from_system(SYS_GPS, prn);
        if (!sat) continue;
        dgpscorr_t& d = rtcm->dgps[sat - 1];
        d.time = rtcm->time;
        // The scale bit makes both units 16 times coarser: a prc of 100 is 2 m, or 32 m with the
        // bit set.
        d.prc = prc * (fact ? 0.32 : 0.02);
        d.rrc = rrc * (fact ? 0.032 : 0.002);
        d.iod = iod;
        d.udre = udre;
    }
    return RTCM_DGPS;
}

int decode_type3(rtcmctr_t* rtcm) {
    trace_log(4, "decode_type3: len=%d\n", rtcm->frame_length);
    if (frame_bits(rtcm) < 144) {
        trace_log(2, "rtcm2 3 length error: len=%d\n", rtcm->frame_length);
        return RTCM_ERROR;
    }
    for (int k = 0; k < 3; k++) {
        rtcm->station.approx_position[k] = read_bits_s(rtcm->buffer, 48 + 32 * k, 32) * 0.01;
    }
    return RTCM_STATION;
}

int decode_type14(rtcmctr_t* rtcm) {
    trace_log(4, "decode_type14: len=%d\n", rtcm->frame_length);
    if (frame_bits(rtcm) < 72) {
        trace_log(2, "rtcm2 14 length error: len=%d\n", rtcm->frame_length);
        return RTCM_ERROR;
    }
    const int week10 = static_cast<int>(read_bits_u(rtcm->buffer, 48, 10));
    const int hour = static_cast<int>(read_bits_u(rtcm->buffer, 58, 8));
    const int leaps = static_cast<int>(read_bits_u(rtcm->buffer, 66, 6));
    const double zcount = read_bits_u(rtcm->buffer, 24, 13) * 0.6;
    // Resolved against the old time, so this has to come before the time is replaced.
    const int week = resolve_week(rtcm, week10);
    // The message's own hour of the week replaces the hour guessed from the earlier time: hour 100
    // with 12.6 s gives second 360012.6.
    rtcm->time = gnsstime_from_gpsweek(week, hour * 3600.0 + zcount);
    rtcm->nav.leaps = leaps;
    return RTCM_TIME;
}

int decode_type16(rtcmctr_t* rtcm) {
    trace_log(4, "decode_type16: len=%d\n", rtcm->frame_length);
    int n = 0;
    // At most 90 characters are kept, which leaves index 90 for the terminator; longer text is
    // cut.
    for (long i = 48; i + 8 <= frame_bits(rtcm) && n < 90; i += 8) {
        rtcm->special_text[n++] = static_cast<char>(read_bits_u(rtcm->buffer, static_cast<int>(i), 8));
    }
    rtcm->special_text[n] = '\0';
    trace_log(3, "rtcm2 16 message: %s\n", rtcm->special_text);
    return RTCM_TEXT;
}

int decode_type17(rtcmctr_t* rtcm) {
    trace_log(4, "decode_type17: len=%d\n", rtcm->frame_length);
    // The header and 20 data words, 48 + 480 bits.
    if (frame_bits(rtcm) < 528) {
        trace_log(2, "rtcm2 17 length error: len=%d\n", rtcm->frame_length);
        return RTCM_ERROR;
    }
    // Entries are found by satellite number, so the table has to span MAX_SAT entries before one
    // may be written.
    if (!rtcm->nav.eph || rtcm->nav.n < MAX_SAT) {
        trace_log(2, "rtcm2 17 no ephemeris buffer\n");
        return RTCM_ERROR;
    }
    const uint8_t* b = rtcm->buffer;
    kepleph_t e{};
    e.iode = -1;
    e.iodc = -1;
    const int week10 = static_cast<int>(read_bits_u(b, 48, 10));
    // Angles and their rates arrive in semicircles and need SC2RAD after the power of two; cuc,
    // cus, cic and cis are scaled without it.
    e.idot = read_bits_s(b, 58, 14) * P2_43 * SC2RAD;
    e.iode = static_cast<int>(read_bits_u(b, 72, 8));
    const double toc = read_bits_u(b, 80, 16) * 16.0;
    e.af1 = read_bits_s(b, 96, 16) * P2_43;
    e.af2 = read_bits_s(b, 112, 8) * P2_55;
    e.crs = read_bits_s(b, 120, 16) * P2_5;
    e.delta_n = read_bits_s(b, 136, 16) * P2_43 * SC2RAD;
    e.cuc = read_bits_s(b, 152, 16) * P2_29;
    e.ecc = read_bits_u(b, 168, 32) * P2_33;
    e.cus = read_bits_s(b, 200, 16) * P2_29;
    const double sqrt_a = read_bits_u(b, 216, 32) * P2_19;
    e.toe_sow = read_bits_u(b, 248, 16) * 16.0;
    e.omega0 = read_bits_s(b, 264, 32) * P2_31 * SC2RAD;
    e.cic = read_bits_s(b, 296, 16) * P2_29;
    e.i0 = read_bits_s(b, 312, 32) * P2_31 * SC2RAD;
    e.cis = read_bits_s(b, 344, 16) * P2_29;
    e.omega = read_bits_s(b, 360, 32) * P2_31 * SC2RAD;
    e.crc = read_bits_s(b, 392, 16) * P2_5;
    e.omega_dot = read_bits_s(b, 408, 24) * P2_43 * SC2RAD;
    e.m0 = read_bits_s(b, 432, 32) * P2_31 * SC2RAD;
    e.iodc = static_cast<int>(read_bits_u(b, 464, 10));
    e.af0 = read_bits_s(b, 474, 22) * P2_31;
    int prn = static_cast<int>(read_bits_u(b, 496, 5));
    e.tgd[0] = read_bits_s(b, 504, 8) * P2_31;
    e.code = static_cast<int>(read_bits_u(b, 512, 2));
    e.ura = static_cast<int>(read_bits_u(b, 514, 4));
    e.health = static_cast<int>(read_bits_u(b, 518, 6));
    e.flag = static_cast<int>(read_bits_u(b, 524, 1));
    if (prn == 0) prn = 32;

    e.sat = sat_from_system(SYS_GPS, prn);
    e.week = resolve_week(rtcm, week10);
    e.toe = gnsstime_from_gpsweek(e.week, e.toe_sow);
    e.toc = gnsstime_from_gpsweek(e.week, toc);
    e.ttr = rtcm->time;
    e.a = sqrt_a * sqrt_a;
    rtcm->nav.eph[e.sat - 1] = e;
    rtcm->last_eph_sat = e.sat;
    return RTCM_EPH;
}

int decode_type18(rtcmctr_t* rtcm) {
    trace_log(4, "decode_type18: len=%d\n", rtcm->frame_length);
    return decode_obs(rtcm, 18);
}

int decode_type19(rtcmctr_t* rtcm) {
    trace_log(4, "decode_type19: len=%d\n", rtcm->frame_length);
    return decode_obs(rtcm, 19);
}

int decode_type22(rtcmctr_t* rtcm) {
    trace_log(4, "decode_type22: len=%d\n", rtcm->frame_length);
    if (frame_bits(rtcm) < 72) {
        trace_log(2, "rtcm2 22 length error: len=%d\n", rtcm->frame_length);
        return RTCM_ERROR;
    }
    double delta[3];
    for (int k = 0; k < 3; k++) delta[k] = read_bits_s(rtcm->buffer, 48 + 8 * k, 8) / 25600.0;
    double height = 0.0;
    // The height is optional: it counts only when the frame reaches bit 96 and bit 77 is 0.
    // Otherwise 0 replaces the stored height.
    if (frame_bits(rtcm) >= 96 && !read_bits_u(rtcm->buffer, 77, 1)) {
        height = read_bits_u(rtcm->buffer, 78, 18) / 25600.0;
    }
    rtcm->station.delta_kind = 1;
    for (int k = 0; k < 3; k++) rtcm->station.antenna_delta[k] = delta[k];
    rtcm->station.antenna_height = height;
    return RTCM_STATION;
}

int decode_rtcm2(rtcmctr_t* rtcm) {
    const int type = static_cast<int>(read_bits_u(rtcm->buffer, 8, 6));
    trace_log(3, "decode_rtcm2: type=%2d len=%3d\n", type, rtcm->frame_length);

    const double zcount = read_bits_u(rtcm->buffer, 24, 13) * 0.6;
    // 13 bits reach 4914.6 s, beyond the hour. Refusing here comes before any change to time,
    // sequence or station number.
    if (zcount >= 3600.0) {
        trace_log(2, "rtcm2 modified z-count error: zcnt=%.1f\n", zcount);
        return RTCM_ERROR;
    }
    // Has to precede the dispatch, because corrections, ephemerides and observations take their
    // time from the control.
    resolve_zcount_hour(rtcm, zcount);

    const int staid = static_cast<int>(read_bits_u(rtcm->buffer, 14, 10));
    const int seqno = static_cast<int>(read_bits_u(rtcm->buffer, 37, 3));
    const int health = static_cast<int>(read_bits_u(rtcm->buffer, 45, 3));
    // A gap is only traced, and the new number becomes the base for the next frame; after 7 comes
    // 0.
    if (seqno != (rtcm->sequence_no + 1) % 8) {
        trace_log(2, "rtcm2 message outage: seqno=%d->%d\n", rtcm->sequence_no, seqno);
    }
    rtcm->sequence_no = seqno;
    rtcm->station_health = health;

    if (rtcm->describe_messages) {
        std::snprintf(rtcm->last_message, sizeof(rtcm->last_message),
                      "RTCM %2d (%4d) zcnt=%7.1f staid=%3d seqno=%d", type, rtcm->frame_length,
                      zcount, staid, seqno);
    }

    // These types set the station number before the check below, so they pass it even when the
    // station changes. A stored 0 means no station is known and lets every frame through.
    if (type == 3 || type == 22 || type == 23 || type == 24) {
        if (rtcm->station_id != 0 && rtcm->station_id != staid) {
            trace_log(2, "rtcm2 station id changed: %d->%d\n", rtcm->station_id, staid);
        }
        rtcm->station_id = staid;
    }
    if (rtcm->station_id != 0 && rtcm->station_id != staid) {
        trace_log(2, "rtcm2 station id invalid: %d %d\n", staid, rtcm->station_id);
        return RTCM_ERROR;
    }

    int status = RTCM_NONE;
    switch (type) {
        case 1:
        case 9: status = decode_type1(rtcm); break;
        case 3: status = decode_type3(rtcm); break;
        case 14: status = decode_type14(rtcm); break;
        case 16: status = decode_type16(rtcm); break;
        case 17: status = decode_type17(rtcm); break;
        case 18: status = decode_type18(rtcm); break;
        case 19: status = decode_type19(rtcm); break;
        case 22: status = decode_type22(rtcm); break;
        default: status = RTCM_NONE; break;  // 23, 24, 31, 32, 34, 36, 37, 59 and others
    }
    // A negative status is not counted. The type has 6 bits, so only type 0 lands in slot 0.
    if (status >= 0) rtcm->count_rtcm2[type >= 1 && type <= 99 ? type : 0]++;
    return status;
}
