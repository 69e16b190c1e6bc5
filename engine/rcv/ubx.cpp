// u-blox UBX decoder: framing from bytes, files and byte streams, the
// checksum and dispatch, the receiver time of the navigation solution, raw
// measurements (RXM-RAW, RXM-RAWX) and external time marks (TIM-TM2).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/timeadjust.h"
#include "rcv/ubx_internal.h"

using namespace ubx;

namespace {

// In hertz, so a time offset in seconds multiplied by it gives carrier cycles; decode_rxmraw moves
// the phase this way when it moves the epoch.
constexpr double FREQ_L1 = 1575.42e6;

// Message types (class x 256 + id).
constexpr int NAV_SOL = 0x0106;
constexpr int NAV_TIMEGPS = 0x0120;
constexpr int RXM_RAW = 0x0210;
constexpr int RXM_SFRB = 0x0211;
constexpr int RXM_SFRBX = 0x0213;
constexpr int RXM_RAWX = 0x0215;
constexpr int TRK_D5 = 0x030A;
constexpr int TRK_SFRBX = 0x030F;
constexpr int TRK_MEAS = 0x0310;
constexpr int TIM_TM2 = 0x0D03;

// Payload bytes a decoder reads before it can tell anything (messages
// shorter than this would be decoded from the previous message's bytes).
bool payload_at_least(const rawctrl_t* raw, int bytes, const char* name) {
    // msg_len counts the whole frame while the callers give payload bytes, so FRAME_EXTRA is added
    // before the two are compared.
    if (raw->msg_len >= bytes + FRAME_EXTRA) return true;
    trace_log(2, "ubx %s length error: len=%d\n", name, raw->msg_len);
    return false;
}

// Indexes msg_buf by msg_len, so the length must already be bounded. decode_message does that by
// placing both length tests ahead of this call in its || chain.
bool checksum_ok(const rawctrl_t* raw) {
    uint8_t ck[2];
    checksum(raw->msg_buf, raw->msg_len, ck);
    return ck[0] == raw->msg_buf[raw->msg_len - 2] && ck[1] == raw->msg_buf[raw->msg_len - 1];
}

// Navigation-solution time: iTOW (ms) + fTOW (ns) of the week when both
// validity bits of `flags` in `mask` are set.
int decode_solution_time(rawctrl_t* raw, const char* name, uint8_t mask) {
    // Shared by both navigation messages, which keep the time fields and the flags byte at the
    // same offsets and differ in the mask. The 12 bytes asked for end at p[11], the flags, the
    // last byte read.
    trace_log(4, "decode_%s: len=%d\n", name, raw->msg_len);
    if (!payload_at_least(raw, 12, name)) return RAW_ERROR;
    const uint8_t* p = payload(raw);
    // The nanosecond part is signed and may pull the time below the whole millisecond: 345600000
    // ms with -250 ns gives 345599.99999975 s.
    const double tow = le_u4(p) * 0.001 + le_i4(p + 4) * 1e-9;
    const int week = le_u2(p + 8);
    // Both bits must be set: with mask 0x0C, flags of 0x04 leave msg_time as it was. The stored
    // time matters later, since decode_rxmraw measures its epoch step from it.
    if ((p[11] & mask) == mask) raw->msg_time = gnsstime_from_gpsweek(week, tow);
    return RAW_NONE;
}

int decode_navsol(rawctrl_t* raw) {
    raw_label(raw, "UBX NAV-SOL   (%4d):", raw->msg_len);
    return decode_solution_time(raw, "navsol", 0x0C);  // week and time of week set
}

int decode_navtime(rawctrl_t* raw) {
    raw_label(raw, "UBX NAV-TIME  (%4d):", raw->msg_len);
    return decode_solution_time(raw, "navtime", 0x03);  // time of week and week valid
}

// Decodes one epoch of single-frequency measurements into slot 0 of the records. The result is
// RAW_OBS even when no satellite was usable, with obs_data.n then 0.
int decode_rxmraw(rawctrl_t* raw) {
    trace_log(4, "decode_rxmraw: len=%d\n", raw->msg_len);
    if (!payload_at_least(raw, 8, "rxmraw")) return RAW_ERROR;
    const uint8_t* p = payload(raw);
    const int nsat = p[6];
    raw_label(raw, "UBX RXM-RAW   (%4d): nsat=%d", raw->msg_len, nsat);
    // 24 bytes per satellite plus 16 for the fixed part and the frame: 10 satellites need 256
    // bytes. Without this test a large count in p[6] would make the loop read past the message.
    if (raw->msg_len < 24 * nsat + 16) {
        trace_log(2, "ubx rxmraw length error: len=%d nsat=%d\n", raw->msg_len, nsat);
        return RAW_ERROR;
    }
    const double tow = le_i4(p) * 0.001;
    const int week = le_u2(p + 4);
    // Returns before obs_data and msg_time are touched, so an epoch without a week leaves the
    // previous ones in place.
    if (week == 0) {
        trace_log(3, "ubx rxmraw week=0 error: len=%d nsat=%d\n", raw->msg_len, nsat);
        return RAW_NONE;
    }
    gnsstime_t t = gnsstime_from_gpsweek(week, tow);

    // "-TADJ=<period>": the epoch moved onto the period's grid.
    double toff = 0.0;
    // toff is the signed distance to the nearest multiple of the period. With a time of week of
    // 1000.003 s and a period of 1, tau is 1000.003, the nearest whole number 1000 and toff 0.003
    // s, so the epoch moves back 3 ms. A missing, zero or negative period leaves toff at 0.
    if (const char* q = std::strstr(raw->rcv_opt, "-TADJ=")) {
        double period = 0.0;
        if (std::sscanf(q, "-TADJ=%lf", &period) == 1 && period > 0.0) {
            const double tau = tow / period;
            toff = (tau - std::floor(tau + 0.5)) * period;
            t = gnsstime_add(t, -toff);
        }
    }
    // Must be taken before msg_time is replaced at the end of this function; it is the time since
    // the last stored message time and drives the lock counters below.
    const double dt = gnsstime_diff(t, raw->msg_time);
    const bool invert = raw_has_option(raw, "-INVCP");

    int n = 0;
    for (int i = 0; i < nsat && n < RAW_MAX_OBS; i++) {
        const uint8_t* q = p + 8 + 24 * i;
        const int prn = q[20];
        // Numbers from 120 up are looked up as SBAS, lower ones as GPS; a number the lookup
        // refuses is traced and skipped without using a record.
        const int sat = sat_from_system(prn < 120 ? SYS_GPS : SYS_SBS, prn);
        if (!sat) {
            trace_log(2, "ubx rxmraw sat number error: prn=%d\n", prn);
            continue;
        }
        satobs_t* obs = &raw->obs_data.data[n++];
        start_record(obs, t, sat);
        // Phase and range must follow the epoch by the same toff or they would no longer belong to
        // the time in the record. For 0.003 s that is 4726260 cycles and about 899377 m. The sign
        // change for -INVCP comes afterwards, so it turns the corrected phase.
        obs->L[0] = le_r8(q) - toff * FREQ_L1;
        obs->P[0] = le_r8(q + 8) - toff * CLIGHT;
        obs->D[0] = le_r4(q + 16);
        // Signal strength is stored in quarter units: 45 becomes 180. The clamp keeps the value
        // within the byte, so 64, which would give 256, is stored as 255 and a negative reading as
        // 0.
        const int snr = static_cast<int>(le_i1(q + 22) * 4.0 + 0.5);
        obs->snr[0] = static_cast<uint8_t>(std::clamp(snr, 0, 255));
        obs->lli[0] = q[23];
        obs->code[0] = CODE_L1C;
        if (invert) obs->L[0] = -obs->L[0];
        double& lock = raw->lock_time[sat - 1][0];
        // Lock time is built up from epoch steps here. It restarts at 0 on a slip flag, or when
        // the step is under 1 s or over 10 s, which also covers time running backwards.
        lock = (obs->lli[0] & LLI_SLIP) || dt < 1.0 || dt > 10.0 ? 0.0 : lock + dt;
        obs->phase_quality[0] = obs->range_quality[0] =
            static_cast<uint8_t>(snr_index(obs->snr[0]));
    }
    raw->obs_data.n = n;
    raw->msg_time = t;
    return RAW_OBS;
}

// RXM-RAWX signal: observation code of a signal identifier (message version
// 1 and later) or of the system alone (version 0), and its slot; -1 when
// the signal has no slot here.
//
// Signal identifiers of the u-blox F9 and X20 receivers: GPS 0 L1C/A, 3 L2
// CL, 4 L2 CM, 6 L5 I, 7 L5 Q; Galileo 0 E1 C, 1 E1 B, 3 E5a I, 4 E5a Q,
// 5 E5b I, 6 E5b Q, 8 E6 B, 9 E6 C; BeiDou 0, 1 B1I, 2, 3 B2I, 4, 10 B3I,
// 5 B1C pilot, 6 B1C data, 7 B2a pilot, 8 B2a data; QZSS 0 L1C/A, 1 L1S,
// 4 L2 CM, 5 L2 CL, 8 L5 I, 9 L5 Q; GLONASS 0 L1 OF, 2 L2 OF; NavIC 0 L5 A.
uint8_t rawx_code(int sys, int sigid, int version) {
    // Version 0 ignores sigid. The L1C fallback also applies to systems for which rawx_slot has no
    // L1C case, such as NavIC, and their measurements are then dropped.
    if (version < 1) return sys == SYS_CMP ? CODE_L2I : sys == SYS_GAL ? CODE_L1X : CODE_L1C;
    switch (sys) {
    case SYS_GPS:
        switch (sigid) {
        case 0: return CODE_L1C;
        // Both identifiers give one code and therefore one slot; if a message holds both for a
        // satellite, the later measurement replaces the earlier.
        case 3: case 4: return CODE_L2X;
        case 6: return CODE_L5I;
        case 7: return CODE_L5Q;
        default: return CODE_NONE;
        }
    case SYS_SBS: return CODE_L1C;
    case SYS_GLO: return sigid == 0 ? CODE_L1C : sigid == 2 ? CODE_L2C : CODE_NONE;
    case SYS_GAL:
        switch (sigid) {
        case 0: case 1: return CODE_L1X;
        case 3: return CODE_L5I;
        case 4: return CODE_L5Q;
        case 5: case 6: return CODE_L7X;
        case 8: return CODE_L6B;
        case 9: return CODE_L6C;
        default: return CODE_NONE;
        }
    case SYS_QZS:
        switch (sigid) {
        case 0: return CODE_L1C;
        case 1: return CODE_L1Z;
        case 4: case 5: return CODE_L2X;
        case 8: return CODE_L5I;
        case 9: return CODE_L5Q;
        default: return CODE_NONE;
        }
    case SYS_CMP:
        switch (sigid) {
        case 0: case 1: return CODE_L2I;
        case 2: case 3: return CODE_L7I;
        case 4: case 10: return CODE_L6I;
        case 5: return CODE_L1P;
        case 6: return CODE_L1D;
        case 7: return CODE_L5P;
        // rawx_slot has no case for this code, as the six BeiDou slots are taken by the other
        // signals. The decoder therefore traces it by its code and skips it.
        case 8: return CODE_L5D;
        default: return CODE_NONE;
        }
    case SYS_IRN: return sigid == 0 ? CODE_L5A : CODE_NONE;
    default: return CODE_NONE;
    }
}

// Slots 0..2 hold the signals of the engine's three frequencies of the
// system (their wavelengths); the others take slots 3..5.
int rawx_slot(int sys, uint8_t code) {
    // A code must keep one slot per system, because lock_time, lock_flag and half_cycle are kept
    // by satellite and slot between epochs. Moving a code to a slot already in use would mix the
    // slip history of two signals.
    switch (sys) {
    case SYS_GPS:
        switch (code) {
        case CODE_L1C: return 0;
        case CODE_L2X: return 1;
        case CODE_L5Q: return 2;
        case CODE_L5I: return 3;
        default: return -1;
        }
    case SYS_QZS:
        switch (code) {
        case CODE_L1C: return 0;
        case CODE_L2X: return 1;
        case CODE_L5Q: return 2;
        case CODE_L5I: return 3;
        case CODE_L1Z: return 4;
        default: return -1;
        }
    case SYS_SBS: return code == CODE_L1C ? 0 : -1;
    case SYS_GLO: return code == CODE_L1C ? 0 : code == CODE_L2C ? 1 : -1;
    case SYS_GAL:
        switch (code) {
        case CODE_L1X: return 0;
        case CODE_L7X: return 1;
        case CODE_L5Q: return 2;
        case CODE_L5I: return 3;
        case CODE_L6B: return 4;
        case CODE_L6C: return 5;
        default: return -1;
        }
    case SYS_CMP:
        // B1C and B2a share no carrier with B1I, B2I, B3I: further slots.
        switch (code) {
        case CODE_L2I: return 0;
        case CODE_L7I: return 1;
        case CODE_L6I: return 2;
        case CODE_L1P: return 3;
        case CODE_L5P: return 4;
        case CODE_L1D: return 5;
        default: return -1;
        }
    case SYS_IRN: return code == CODE_L5A ? 2 : -1;
    default: return -1;
    }
}

// Decodes one epoch of multi-signal measurements. Each measurement is mapped from system and
// signal to code and slot, its slip state is updated, and it is then merged into the record of its
// satellite.
int decode_rxmrawx(rawctrl_t* raw) {
    trace_log(4, "decode_rxmrawx: len=%d\n", raw->msg_len);
    // Covers the frame and the 16 fixed payload bytes, so the count, week and version can be read;
    // the test against nmeas further down covers the measurements.
    if (raw->msg_len < 24) {
        trace_log(2, "ubx rxmrawx length error: len=%d\n", raw->msg_len);
        return RAW_ERROR;
    }
    const uint8_t* p = payload(raw);
    const int nmeas = p[11];
    const int version = p[13];
    const int week = le_u2(p + 8);
    gnsstime_t t = gnsstime_from_gpsweek(week, le_r8(p));
    if (raw->msg_text_on) {
        // The time text is built under msg_text_on to spare the formatting otherwise. The label
        // comes before the remaining checks, so a message they turn down is still labelled.
        char text[64];
        raw_label(raw, "UBX RXM-RAWX  (%4d): time=%s nmeas=%d ver=%d", raw->msg_len,
                  gnsstime_text(t, text, 2), nmeas, version);
    }
    if (raw->msg_len < 32 * nmeas + 24) {
        trace_log(2, "ubx rxmrawx length error: len=%d nmeas=%d\n", raw->msg_len, nmeas);
        return RAW_ERROR;
    }
    if (week == 0) {
        trace_log(3, "ubx rxmrawx week=0 error: len=%d nmeas=%d\n", raw->msg_len, nmeas);
        return RAW_NONE;
    }
    // Level 0, the default, turns the test off. With -STD_SLIP=4, a cp_std of 4 or 5 keeps the
    // phase but marks a slip, while 6 drops the phase and leaves the slip pending.
    int slip_level = 0;
    if (const char* q = std::strstr(raw->rcv_opt, "-STD_SLIP=")) std::sscanf(q, "-STD_SLIP=%d", &slip_level);
    const bool tadj = raw_has_option(raw, "-TADJ=");
    // The time is snapped before the loop because start_record copies it into the records. The
    // matching shift of the measurements waits until obs_data.n is set, as it works on the whole
    // set.
    if (tadj) time_adjuster_snap_time(raw->time_adj, &t);

    int n = 0;
    for (int i = 0; i < nmeas && n < RAW_MAX_OBS; i++) {
        const uint8_t* q = p + 16 + 32 * i;
        double P = le_r8(q);
        double L = le_r8(q + 8);
        const float D = le_r4(q + 16);
        const int gnss = q[20], svid = q[21], sigid = q[22];
        const int lock_ms = le_u2(q + 24);
        const int cn0 = q[26];
        const int cp_std = q[28] & 0x0F;
        const int status = q[30];

        if (!(status & 0x01)) P = 0.0;
        // Zero stands for no phase, and the flag handling below relies on it. A phase of exactly
        // -0.5 counts as none, even when its status bit is set.
        if (!(status & 0x02) || L == -0.5 || cp_std > 5) L = 0.0;

        const int sys = system_of(gnss);
        if (!sys) {
            trace_log(2, "ubx rxmrawx: system error gnss=%d\n", gnss);
            continue;
        }
        const int sat = satellite_of(sys, svid);
        if (!sat) {
            if (!(sys == SYS_GLO && svid == 255)) {  // 255: slot not known yet
                trace_log(2, "ubx rxmrawx sat number error: sys=%2d prn=%2d\n", gnss, svid);
            }
            continue;
        }
        const uint8_t code = rawx_code(sys, sigid, version);
        const int slot = rawx_slot(sys, code);
        if (slot < 0) {
            char id[8];
            trace_log(2, "ubx rxmrawx signal not kept: sat=%s sigid=%d code=%s\n", sat_to_id(sat, id), sigid,
                      code ? obscode_to_text(code, nullptr) : "none");
            continue;
        }
        // For SBAS the status bit is not consulted: the half cycle counts as resolved once lock
        // has lasted more than 8000 ms, and 8000 itself is not enough.
        const bool half_resolved = sys == SYS_SBS ? lock_ms > 8000 : (status & 0x04) != 0;
        const uint8_t half_subtracted = (status & 0x08) ? 1 : 0;
        const double lock = lock_ms * 0.001;
        // A reference into raw, so a slip seen while the phase is unusable survives until a phase
        // can carry it. If lock falls from 12 s to 0.5 s with no phase, the flag is set; at the
        // next epoch, with 1.5 s and a valid phase, lock has grown but the record still gets
        // LLI_SLIP, and the flag is then cleared.
        uint8_t& pending = raw->lock_flag[sat - 1][slot];
        if (lock_ms == 0 || lock < raw->lock_time[sat - 1][slot] ||
            (slip_level > 0 && cp_std >= slip_level)) {
            pending |= LLI_SLIP;
        }
        raw->lock_time[sat - 1][slot] = lock;
        uint8_t lli = 0;
        if (L != 0.0) {
            // A change in the half-cycle subtraction since the last valid phase shifts the phase
            // by half a cycle, so it is reported as a slip. The state is updated with a valid
            // phase only, so a change during an outage is still noticed.
            uint8_t& half = raw->half_cycle[sat - 1][slot];
            lli = static_cast<uint8_t>((half_subtracted != half ? LLI_SLIP : 0) |
                                       (half_resolved ? 0 : LLI_HALF_CYCLE) | pending);
            half = half_subtracted;
            pending = 0;
        }

        // Signals of a satellite arrive as separate measurements. The first finds no record, so j
        // equals n and a cleared one is started; later ones find it and fill their own slots.
        int j = 0;
        while (j < n && raw->obs_data.data[j].sat != sat) j++;
        satobs_t* obs = &raw->obs_data.data[j];
        if (j == n) {
            start_record(obs, t, sat);
            n++;
        }
        obs->L[slot] = L;
        obs->P[slot] = P;
        obs->D[slot] = D;
        obs->snr[slot] = static_cast<uint8_t>(std::min(4 * cn0, 255));
        obs->lli[slot] = lli;
        obs->code[slot] = code;
        obs->phase_quality[slot] = obs->range_quality[slot] =
            static_cast<uint8_t>(snr_index(obs->snr[slot]));
    }
    raw->obs_data.n = n;
    raw->msg_time = t;
    if (tadj) time_adjuster_shift_obs(raw->time_adj, SYS_ALL, &raw->obs_data);
    return RAW_OBS;
}

// Turns a time mark message into an event on obs_data and keeps its own mark count beside the
// receiver's to detect lost marks. It returns RAW_NONE, so the event stays in obs_data and is not
// announced by the result.
int decode_timtm2(rawctrl_t* raw) {
    trace_log(4, "decode_timtm2: len=%d\n", raw->msg_len);
    raw_label(raw, "UBX TIM-TM2 (%4d)", raw->msg_len);
    if (!payload_at_least(raw, 28, "timtm2")) return RAW_ERROR;
    const uint8_t* p = payload(raw);
    const int flags = p[1];
    const int count = le_u2(p + 2);
    const uint32_t ms_rising = le_u4(p + 8), ns_rising = le_u4(p + 12);
    const uint32_t ms_falling = le_u4(p + 16), ns_falling = le_u4(p + 20);
    // Each edge has its own week number, so a pulse that spans the end of a week still gets the
    // right time for both edges.
    gnsstime_t rising = gnsstime_from_gpsweek(le_u2(p + 4), ms_rising * 0.001 + ns_rising * 1e-9);
    gnsstime_t falling = gnsstime_from_gpsweek(le_u2(p + 6), ms_falling * 0.001 + ns_falling * 1e-9);
    const int new_falling = (flags >> 2) & 1;
    const int new_rising = (flags >> 7) & 1;
    const int time_base = (flags >> 3) & 3;
    const int time_valid = (flags >> 6) & 1;

    obsset_t& set = raw->obs_data;
    // Zero means not started. Beginning one below the receiver's count lets the increment for a
    // new falling edge bring the two level.
    if (set.internal_time_mark_counter == 0) set.internal_time_mark_counter = count - 1;
    // A falling edge right after a message that had a falling edge alone is not counted again;
    // epoch_flag is cleared instead.
    if (new_falling && set.previous_edge_flags != 1) {
        if (time_base == 2) {  // UTC
            falling = gnsstime_utc_to_gps(falling);
            rising = gnsstime_utc_to_gps(rising);
        }
        set.epoch_flag = 5;
        set.data[0].event_time = falling;
        set.data[0].mark_valid = time_valid;
        set.time_mark_count++;
        set.internal_time_mark_counter++;
    } else {
        set.epoch_flag = 0;
    }
    set.receiver_time_mark_counter = count;
    set.previous_edge_flags = 2 * new_rising + new_falling;

    // Rising minus falling edge in nanoseconds: 5 ms 200 ns and 3 ms 700 ns give 1999500. The
    // casts come first because unsigned 32-bit arithmetic would wrap on a negative difference and
    // on the product.
    const int64_t width = (static_cast<int64_t>(ms_rising) - ms_falling) * 1000000 +
                          (static_cast<int64_t>(ns_rising) - ns_falling);
    if (trace_enabled(4)) {
        // Both edges are formatted into this one buffer, so they need separate trace calls.
        char text[64];
        trace_log(4, "decode_timtm2: timevalid: %d\n", time_valid);
        trace_log(4, "decode_timtm2: falling edge time: %s, flag=%d, internal counter=%d\n",
                  gnsstime_text(falling, text, 9), new_falling, set.internal_time_mark_counter);
        trace_log(4, "decode_timtm2: rising  edge time: %s, flag=%d, receiver counter=%d\n",
                  gnsstime_text(rising, text, 9), new_rising, set.receiver_time_mark_counter);
        trace_log(4, "decode_timtm2: tm pulse width=%lld\n", static_cast<long long>(width));
    }
    // With the own counter at 10, a new edge and a receiver count of 13 bring it to 11, so 2 marks
    // were missed. The counter is realigned whatever the width, but the number is stored only for
    // pulses over 1000 ns.
    if (set.internal_time_mark_counter < count) {
        const int former = set.internal_time_mark_counter;
        set.internal_time_mark_counter = count;
        if (width > 1000) set.missed_time_mark_count = count - former;
    }
    return RAW_NONE;
}

// The checked message in msg_buf: its decoder's result, or RAW_ERROR when
// the checksum fails (*rejected set: the frame's bytes are no message).
int decode_message(rawctrl_t* raw, bool* rejected) {
    // Read before the frame is checked so that the error trace can name the type; for a rejected
    // frame the value may be meaningless.
    const int type = (raw->msg_buf[2] << 8) + raw->msg_buf[3];
    trace_log(3, "decode_ubx: type=%04x len=%d\n", type, raw->msg_len);
    *rejected = raw->msg_len < FRAME_EXTRA || raw->msg_len > RAW_MSG_BYTES || !checksum_ok(raw);
    if (*rejected) {
        trace_log(2, "ubx checksum error: type=%04x len=%d\n", type, raw->msg_len);
        return RAW_ERROR;
    }
    switch (type) {
    case NAV_SOL: return decode_navsol(raw);
    case NAV_TIMEGPS: return decode_navtime(raw);
    case RXM_RAW: return decode_rxmraw(raw);
    case RXM_SFRB: return decode_rxmsfrb(raw);
    case RXM_SFRBX: return decode_rxmsfrbx(raw);
    case RXM_RAWX: return decode_rxmrawx(raw);
    case TRK_D5: return decode_trkd5(raw);
    case TRK_SFRBX: return decode_trksfrbx(raw);
    case TRK_MEAS: return decode_trkmeas(raw);
    case TIM_TM2: return decode_timtm2(raw);
    default:
        raw_label(raw, "UBX 0x%02X 0x%02X (%4d)", raw->msg_buf[2], raw->msg_buf[3], raw->msg_len);
        return RAW_NONE;
    }
}

bool is_sync(const uint8_t* window) { return window[0] == SYNC1 && window[1] == SYNC2; }

// The total length from the header; 0 (traced) when it exceeds the message
// buffer.
int total_length(const rawctrl_t* raw) {
    const int len = le_u2(raw->msg_buf + 4) + FRAME_EXTRA;
    if (len <= RAW_MSG_BYTES) return len;
    trace_log(2, "ubx length error: len=%d\n", len);
    return 0;
}

// Byte, file and stream input all pass this one table, so they share the same sync test, length
// limit and decoder.
const raw_framing FRAMING = {2, HEADER_BYTES, is_sync, total_length, decode_message};

}  // namespace

namespace ubx {

// The numbering has a gap: 4 has no case and gives SYS_NONE, like any unknown identifier.
int system_of(int gnss_id) {
    switch (gnss_id) {
    case 0: return SYS_GPS;
    case 1: return SYS_SBS;
    case 2: return SYS_GAL;
    case 3: return SYS_CMP;
    case 5: return SYS_QZS;
    case 6: return SYS_GLO;
    case 7: return SYS_IRN;
    default: return SYS_NONE;
    }
}

// QZSS satellites are numbered from 1 in the message but looked up from 193, hence the offset of
// 192.
int satellite_of(int sys, int sv_id) {
    return sat_from_system(sys, sys == SYS_QZS ? sv_id + 192 : sv_id);
}

// Two running 8-bit sums, the second adding up the first, so the order of bytes matters too. The
// two sync bytes and the two checksum bytes are left out. For the bytes 01 06 00 00 the first sum
// ends at 7 and the second at 1 + 7 + 7 + 7 = 22.
void checksum(const uint8_t* frame, int len, uint8_t* ck) {
    uint8_t a = 0, b = 0;
    for (int i = 2; i < len - 2; i++) {
        a = static_cast<uint8_t>(a + frame[i]);
        b = static_cast<uint8_t>(b + a);
    }
    ck[0] = a;
    ck[1] = b;
}

// Takes the stored quarter units: 180 gives 7. Any positive value gives at least 1, so 0 is kept
// for no signal, and 240 or more gives 9.
int snr_index(int snr) { return snr <= 0 ? 0 : std::clamp(snr / 24, 1, 9); }

// Entries of obs_data are reused from epoch to epoch, so the slots are cleared or signals of an
// earlier satellite would remain. The event time and mark validity that decode_timtm2 writes to
// entry 0 are not touched.
void start_record(satobs_t* obs, gnsstime_t t, int sat) {
    obs->time = t;
    obs->sat = static_cast<uint8_t>(sat);
    obs->rcv = 0;
    for (int k = 0; k < OBS_NUM_SLOTS; k++) clear_slot(obs, k);
}

void clear_slot(satobs_t* obs, int k) {
    obs->L[k] = obs->P[k] = 0.0;
    obs->D[k] = 0.0f;
    obs->snr[k] = obs->lli[k] = obs->code[k] = 0;
    obs->phase_quality[k] = obs->range_quality[k] = 0;
}

}  // namespace ubx

// For a complete frame already in msg_buf with msg_len set. A rejected frame shows as RAW_ERROR
// alone, since the separate flag is dropped here.
int decode_ubx(rawctrl_t* raw) {
    bool rejected = false;
    return decode_message(raw, &rejected);
}

int input_ubx(rawctrl_t* raw, uint8_t data) {
    // The level is tested first because this runs for every input byte.
    if (trace_enabled(5)) trace_log(5, "input_ubx: data=%02x\n", data);
    return raw_frame_byte(raw, data, FRAMING);
}

int input_ubxf(rawctrl_t* raw, FILE* fp) {
    trace_log(4, "input_ubxf:\n");
    raw_source src{raw, fp, nullptr};
    return raw_read_frame(raw, src, FRAMING);
}

int input_ubx_stream(rawctrl_t* raw, bytestream_t* stream) {
    trace_log(4, "input_ubx_stream:\n");
    raw_source src{raw, nullptr, stream};
    return raw_read_frame(raw, src, FRAMING);
}
