// UBX receiver tracking messages TRK-MEAS and TRK-D5: code and carrier of
// each tracking channel, time-tagged by the largest transmission time of
// the epoch rounded to 0.1 s in the week of msg_time.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "rcv/ubx_internal.h"

using namespace ubx;

namespace {

// GLONASS code biases (m) of TRK-MEAS by frequency byte 0..14 (channel -7..+7),
// chosen with "-TRKM_ADJ=2" or "-TRKM_ADJ=3".
constexpr double GLO_BIAS_2[15] = {0, 0, 0, 0, 1, 3, 2, 0, -4, -3, -9, -8, -7, -4, 0};
constexpr double GLO_BIAS_3[15] = {11, 13, 13, 14, 14, 13, 12, 10, 8, 6, 5, 5, 5, 7, 0};

// Epoch of the largest transmission time tr (s of week): aligned to 0.1 s,
// in the week of msg_time handed over towards it.
gnsstime_t epoch_time(const rawctrl_t* raw, double* tr) {
    *tr = std::floor((*tr + 0.08) / 0.1 + 0.5) * 0.1;
    int week = 0;
    const double tow = gnsstime_to_gpsweek(raw->msg_time, &week);
    if (*tr < tow - 302400.0) week++;
    else if (*tr > tow + 302400.0) week--;
    return gnsstime_from_gpsweek(week, *tr);
}

// Signal travel time (s) from the epoch's tr and a transmission time.
double travel_time(double tr, double ts) {
    double tau = tr - ts;
    if (tau < -302400.0) tau += 604800.0;
    else if (tau > 302400.0) tau -= 604800.0;
    return tau;
}

// UTC minus GPS time (s) at t: minus the leap seconds.
double utc_offset(gnsstime_t t) { return gnsstime_diff(gnsstime_gps_to_utc(t), t); }

// The record of one tracked signal (slot 0): code from the travel time,
// carrier phase negated, and the loss of lock pending in lock[1] taken.
satobs_t* tracked_record(rawctrl_t* raw, int n, gnsstime_t t, int sat, int sys, double tau,
                         double phase, double doppler, double cn0, double* lock) {
    satobs_t* obs = &raw->obs_data.data[n];
    start_record(obs, t, sat);
    obs->P[0] = tau * CLIGHT;
    obs->L[0] = -phase;
    obs->D[0] = static_cast<float>(doppler);
    obs->snr[0] = static_cast<uint8_t>(std::clamp(cn0 * 4.0, 0.0, 255.0));
    obs->code[0] = sys == SYS_CMP ? CODE_L2I : CODE_L1C;
    obs->lli[0] = lock[1] > 0.0 ? LLI_SLIP : 0;
    lock[1] = 0.0;
    return obs;
}

}  // namespace

namespace ubx {

int decode_trkmeas(rawctrl_t* raw) {
    trace_log(4, "decode_trkmeas: len=%d\n", raw->msg_len);
    raw_label(raw, "UBX TRK-MEAS  (%4d):", raw->msg_len);
    if (raw_time_unset(raw)) return RAW_NONE;
    int adjust = 0;
    if (const char* q = std::strstr(raw->rcv_opt, "-TRKM_ADJ=")) {
        std::sscanf(q, "-TRKM_ADJ=%d", &adjust);
    }
    const uint8_t* p = payload(raw);
    const int nch = p[2];
    if (raw->msg_len < 56 * nch + 112) {
        trace_log(2, "decode_trkmeas: length error len=%d nch=%2d\n", raw->msg_len, nch);
        return RAW_ERROR;
    }
    auto block = [p](int i) { return p + 104 + 56 * i; };

    // Time tag from the GPS channels of quality 4 and up.
    double tr = 0.0;
    bool any = false;
    for (int i = 0; i < nch; i++) {
        const uint8_t* q = block(i);
        if (q[1] < 4 || system_of(q[4]) != SYS_GPS) continue;
        const double ts = le_i8(q + 24) * P2_32 / 1000.0;
        if (!any || ts > tr) tr = ts;
        any = true;
    }
    if (!any) return RAW_NONE;
    const gnsstime_t t = epoch_time(raw, &tr);
    const double utc_gps = utc_offset(t);

    int n = 0;
    for (int i = 0; i < nch; i++) {
        const uint8_t* q = block(i);
        const int quality = q[1];
        if (quality < 4 || quality > 7) continue;
        const int sys = system_of(q[4]);
        if (!sys) {
            trace_log(2, "ubx trkmeas: system error\n");
            continue;
        }
        const int sat = satellite_of(sys, q[5]);
        if (!sat) {
            trace_log(2, "ubx trkmeas sat number error: sys=%2d prn=%2d\n", q[4], q[5]);
            continue;
        }
        double ts = le_i8(q + 24) * P2_32 / 1000.0;
        if (sys == SYS_CMP) ts += 14.0;                        // BeiDou time
        else if (sys == SYS_GLO) ts -= 10800.0 + utc_gps;      // GLONASS time
        const double tau = travel_time(tr, ts);
        const int flags = q[8];
        const int lock_count = q[17];
        const double phase = le_i8(q + 32) * P2_32 + ((flags & 0x40) ? 0.5 : 0.0);
        const double doppler = le_i4(q + 40) * P2_10 * 10.0;
        const double cn0 = le_u2(q + 20) / 256.0;

        double* lock = raw->lock_time[sat - 1];  // [0] last lock count, [1] loss pending
        if (lock_count == 0 || lock_count < lock[0]) lock[1] = 1.0;
        lock[0] = lock_count;
        if (!(flags & 0x20) || n >= RAW_MAX_OBS) continue;  // no phase lock

        satobs_t* obs = tracked_record(raw, n++, t, sat, sys, tau, phase, doppler, cn0, lock);
        const bool half_open = sys == SYS_SBS ? lock_count < 143 : !(flags & 0x80);
        if (half_open) obs->lli[0] |= LLI_HALF_CYCLE;
        const int frq = q[7];
        if (sys == SYS_GLO && frq <= 14 && (adjust == 2 || adjust == 3)) {
            obs->P[0] += adjust == 2 ? GLO_BIAS_2[frq] : GLO_BIAS_3[frq];
        }
    }
    if (n == 0) return RAW_NONE;
    raw->msg_time = t;
    raw->obs_data.n = n;
    return RAW_OBS;
}

int decode_trkd5(rawctrl_t* raw) {
    trace_log(4, "decode_trkd5: len=%d\n", raw->msg_len);
    raw_label(raw, "UBX TRK-D5    (%4d):", raw->msg_len);
    if (raw_time_unset(raw)) return RAW_NONE;
    const double utc_gps = utc_offset(raw->msg_time);
    const int type = raw->msg_buf[HEADER_BYTES];
    const int first = HEADER_BYTES + (type == 3 || type == 6 ? 80 : 72);
    const int size = type == 6 ? 64 : 56;
    // Whole channel blocks before the checksum only.
    const int end = raw->msg_len - 2;
    auto transmission = [&](const uint8_t* q, int sys) {
        double ts = le_i8(q) * P2_32 / 1000.0;
        if (sys == SYS_GLO) ts -= 10800.0 + utc_gps;
        return ts;
    };

    double tr = 0.0;
    bool any = false;
    for (int j = first; j + size <= end; j += size) {
        const uint8_t* q = raw->msg_buf + j;
        if (q[41] <= 3) continue;
        const int sys = type == 6 ? system_of(q[56]) : SYS_GPS;
        const double ts = transmission(q, sys);
        if (!any || ts > tr) tr = ts;
        any = true;
    }
    if (!any) return RAW_NONE;
    const gnsstime_t t = epoch_time(raw, &tr);
    if (trace_enabled(4)) {
        char text[64];
        trace_log(4, "time=%s\n", gnsstime_text(t, text, 3));
    }

    int n = 0;
    for (int j = first; j + size <= end; j += size) {
        const uint8_t* q = raw->msg_buf + j;
        const int quality = q[41];
        if (!(quality & 0x04)) continue;
        int sys, prn;
        if (type == 6) {
            sys = system_of(q[56]);
            if (!sys) {
                trace_log(2, "ubx trkd5: system error\n");
                continue;
            }
            prn = q[57];
        } else {
            prn = q[34];
            sys = prn < 120 ? SYS_GPS : SYS_SBS;
        }
        const int sat = satellite_of(sys, prn);
        if (!sat) {
            trace_log(2, "ubx trkd5 sat number error: sys=%2d prn=%2d\n", sys, prn);
            continue;
        }
        const double tau = travel_time(tr, transmission(q, sys));
        const int flags = q[54];
        const double phase =
            (quality & 7) > 5 ? le_i8(q + 8) * P2_32 + ((flags & 0x01) ? 0.5 : 0.0) : 0.0;
        const double doppler = le_i4(q + 16) * P2_10 / 4.0;
        const double cn0 = le_u2(q + 32) / 256.0;
        double* lock = raw->lock_time[sat - 1];
        if (cn0 <= 10.0) lock[1] = 1.0;
        if (!(flags & 0x08) || n >= RAW_MAX_OBS) continue;

        tracked_record(raw, n++, t, sat, sys, tau, phase, doppler, cn0, lock);
    }
    if (n == 0) return RAW_NONE;
    raw->msg_time = t;
    raw->obs_data.n = n;
    return RAW_OBS;
}

}  // namespace ubx
