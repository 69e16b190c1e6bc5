// NovAtel OEM4/OEM6 binary logs: the framing (shared with Tersus), the
// tracking-status word, signal slots and the observation set of range logs
// (shared with OEM3 and Tersus), the range logs in full and compressed form,
// and the dispatch of the OEM4 logs. The navigation logs live in
// oem4_nav.cpp.
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "common/bits.h"
#include "rcv/novatel_internal.h"

namespace {

using namespace novatel;

// The body length occupies bytes 8 and 9, so ten bytes are enough for message_length.
constexpr int LENGTH_BYTES = 10;  // sync, header bytes up to the body length
constexpr double ROLL_CYCLES = 8388608.0;  // 2^23: the compressed phase count rolls over here
constexpr double LOCK_TIME_MAX = 65535.968;  // compressed lock time saturated

// Message ids of the range logs (the others: oem4_nav.cpp).
constexpr int ID_RANGE = 43;
constexpr int ID_RANGECMP = 140;

// Signal code and frequency index of a system's signal type; false when the
// type is not one the receiver reports.
bool signal_code(int sys, int sigtype, dialect d, uint8_t* code, int* freq) {
    struct row {
        int sigtype;
        uint8_t code;
        int freq;
    };
    static const row gps[] = {{0, CODE_L1C, 0}, {5, CODE_L1P, 0}, {9, CODE_L2W, 1},
                              {14, CODE_L5Q, 2}, {17, CODE_L2X, 1}};
    static const row glo[] = {{0, CODE_L1C, 0}, {1, CODE_L2C, 1}, {5, CODE_L2P, 1}};
    static const row sbs[] = {{0, CODE_L1C, 0}, {6, CODE_L5I, 2}};
    static const row gal[] = {{1, CODE_L1B, 0}, {2, CODE_L1C, 0}, {12, CODE_L5Q, 2},
                              {17, CODE_L7Q, 1}, {20, CODE_L8Q, 5}};
    // The B3I row has to stay last: OEM4 leaves it out by scanning 4 of the 5 rows. The counts in
    // the switch must follow any change to these tables.
    static const row bds[] = {{0, CODE_L2I, 0}, {4, CODE_L2I, 0}, {1, CODE_L7I, 1},
                              {5, CODE_L7I, 1}, {21, CODE_L6I, 2}};
    const row* rows = nullptr;
    int n = 0;
    switch (sys) {
    case SYS_GPS:
    case SYS_QZS: rows = gps, n = 5; break;
    case SYS_GLO: rows = glo, n = 3; break;
    case SYS_SBS: rows = sbs, n = 2; break;
    case SYS_GAL: rows = gal, n = 5; break;
    case SYS_CMP: rows = bds, n = d == dialect::tersus ? 5 : 4; break;  // B3I: Tersus only
    default: return false;
    }
    for (int i = 0; i < n; i++) {
        if (rows[i].sigtype != sigtype) continue;
        *code = rows[i].code;
        *freq = rows[i].freq;
        // Tersus reports the GPS/QZSS L2 signal of type 9 as L2 D.
        if (d == dialect::tersus && rows[i].code == CODE_L2W) *code = CODE_L2D;
        return true;
    }
    return false;
}

// Signal slot of a code by the receiver options; -1 when the signal is left out.
int signal_slot(const rawctrl_t* raw, int sys, uint8_t code, int freq) {
    // By default GPS puts L1 C/A in slot 0, L2W (L2D on Tersus) in 1, L5Q in 2, L1P in 3 and L2X
    // in 4, so signals sharing a frequency do not overwrite each other. With -GL1P, L1P takes slot
    // 0 and L1 C/A is left out; -GL2X does the same in slot 1 for L2X.
    if (sys == SYS_GPS) {
        if (raw_has_option(raw, "-GL1P")) {
            if (freq == 0) return code == CODE_L1P ? 0 : -1;
        } else if (code == CODE_L1P) {
            return 3;
        }
        if (raw_has_option(raw, "-GL2X")) {
            if (freq == 1) return code == CODE_L2X ? 1 : -1;
        } else if (code == CODE_L2X) {
            return 4;
        }
    } else if (sys == SYS_GLO) {
        if (raw_has_option(raw, "-RL2C")) {
            if (freq == 1) return code == CODE_L2C ? 1 : -1;
        } else if (code == CODE_L2C) {
            return 3;
        }
    } else if (sys == SYS_GAL) {
        if (raw_has_option(raw, "-EL1B")) {
            if (freq == 0) return code == CODE_L1B ? 0 : -1;
        } else {
            if (code == CODE_L1B) return 3;
            if (code == CODE_L8Q) return 5;
        }
    }
    return freq < 3 ? freq : -1;
}

// Loss-of-lock bookkeeping of a signal slot: LLI_SLIP when the time since the
// slot's last measurement is at least the growth of its lock time + 0.05 s.
// The slot then remembers this measurement.
uint8_t lock_slip(rawctrl_t* raw, int sat, int slot, double lock, bool half_cycle, bool check) {
    gnsstime_t& last = raw->sig_time[sat - 1][slot];
    double& last_lock = raw->lock_time[sat - 1][slot];
    uint8_t lli = 0;
    // With records 1 s apart, a lock time going from 20 to 21 s gives 1 >= 1.05, no slip; a
    // restart at 0.3 s gives 1 >= -19.65, a slip. With check false the slot's memory is still
    // updated, so the next comparison has its base.
    if (check && !raw_time_unset(last) &&
        gnsstime_diff(raw->msg_time, last) >= lock - last_lock + 0.05) {
        lli = LLI_SLIP;
    }
    last = raw->msg_time;
    last_lock = lock;
    raw->half_cycle[sat - 1][slot] = half_cycle ? 1 : 0;
    return lli;
}

// Writes one measurement into its satellite's record; false when the set is full.
bool put_measurement(rawctrl_t* raw, int sat, const signal_t& sig, double P, double L, double D,
                     double cn0, uint8_t lli) {
    const int i = obs_index(raw, sat);
    if (i < 0) return false;
    satobs_t& o = raw->obs_data.data[i];
    // Without phase lock, phase and Doppler are stored as 0; without code lock, the pseudorange
    // is. SNR and code are written either way, so such a slot does not look empty.
    o.L[sig.slot] = sig.phase_lock ? L : 0.0;
    o.P[sig.slot] = sig.code_lock ? P : 0.0;
    o.D[sig.slot] = sig.phase_lock ? static_cast<float>(D) : 0.0f;
    o.snr[sig.slot] = snr_of(cn0);
    o.lli[sig.slot] = static_cast<uint8_t>(lli | (sig.parity_known ? 0 : LLI_HALF_CYCLE) |
                                           (sig.half_cycle_added ? 0x40 : 0));
    o.code[sig.slot] = sig.code;
    return true;
}

// Satellite number of a range record's PRN: GLONASS slots are PRN - 37,
// Tersus numbers BeiDou PRN + 160.
int range_satellite(int sys, int prn, dialect d) {
    // GLONASS PRN 38 becomes slot 1 and Tersus BeiDou 161 becomes 1.
    if (sys == SYS_GLO) prn -= 37;
    if (sys == SYS_CMP && d == dialect::tersus) prn -= 160;
    return sat_from_system(sys, prn);
}

// Length of a range log: the header, the count and n records of `size`
// bytes, counted without overflow.
bool range_length_ok(const rawctrl_t* raw, int64_t n, int size) {
    // Extra bytes after the last record are tolerated, unlike the exact match in the OEM3
    // decoders.
    return static_cast<int64_t>(raw->msg_len) >= 32 + static_cast<int64_t>(size) * n;
}

bool is_sync(const uint8_t* w) { return w[0] == SYNC1 && w[1] == SYNC2 && w[2] == SYNC3_OEM4; }

// The message length (header and body) from the header; 0 (traced, frame
// rejected) when the body would not fit.
template <dialect D>
int message_length(const rawctrl_t* raw) {
    // The dialect is a template argument because the framing holds a plain function pointer, which
    // cannot carry it. The largest body makes 28 + 4064 + 4 = 4096 bytes with the CRC.
    const int body = le_u2(raw->msg_buf + 8);
    if (body > OEM4_MAX_BODY) {
        trace_log(2, "%s length error: len=%d\n", trace_name(D), body + OEM4_HEADER);
        return 0;
    }
    return body + OEM4_HEADER;
}

}  // namespace

namespace novatel {

const char* trace_name(dialect d) { return d == dialect::tersus ? "tersus" : "oem4"; }

// Takes the system from bits 16 to 18 and the signal type from bits 21 to 25, then runs
// signal_code and signal_slot. A signal the options leave out gives false without a trace. On
// false, sig may be partly filled, so the range decoders skip the record.
bool decode_track_status(const rawctrl_t* raw, uint32_t status, dialect d, signal_t* sig) {
    static const int systems[] = {SYS_GPS, SYS_GLO, SYS_SBS, SYS_GAL, SYS_CMP, SYS_QZS};
    const int sys_field = static_cast<int>((status >> 16) & 7);
    const int sigtype = static_cast<int>((status >> 21) & 0x1F);
    if (sys_field > 5) {
        trace_log(2, "%s unknown system: sys=%d\n", trace_name(d), sys_field);
        return false;
    }
    sig->sys = systems[sys_field];
    if (!signal_code(sig->sys, sigtype, d, &sig->code, &sig->freq)) {
        trace_log(2, "%s signal type error: sys=%d sigtype=%d\n", trace_name(d), sys_field, sigtype);
        return false;
    }
    sig->slot = signal_slot(raw, sig->sys, sig->code, sig->freq);
    sig->phase_lock = (status >> 10) & 1;
    sig->parity_known = (status >> 11) & 1;
    sig->code_lock = (status >> 12) & 1;
    sig->half_cycle_added = (status >> 28) & 1;
    return sig->slot >= 0;
}

// raw->msg_time must already be the new epoch's time. The first record can stand for the set
// because obs_index gives the records it appends that same time; differences up to 1 ns count as
// the same epoch.
void start_epoch(rawctrl_t* raw) {
    obsset_t& set = raw->obs_data;
    if (set.n > 0 && std::fabs(gnsstime_diff(set.data[0].time, raw->msg_time)) > 1e-9) set.n = 0;
}

int obs_index(rawctrl_t* raw, int sat) {
    start_epoch(raw);
    obsset_t& set = raw->obs_data;
    if (set.n >= RAW_MAX_OBS) return -1;
    for (int i = 0; i < set.n; i++) {
        if (set.data[i].sat == sat) return i;
    }
    // start_epoch resets just the count, so this element may still hold a satellite of an earlier
    // epoch and has to be cleared before use.
    satobs_t& o = set.data[set.n];
    o = satobs_t{};
    o.time = raw->msg_time;
    o.sat = static_cast<uint8_t>(sat);
    return set.n++;
}

uint8_t snr_of(double cn0) {
    // The negated test also sends NaN to 0. A value of 45.2 gives 181; from 63.625 up, 255 is
    // stored, since 64 x 4 = 256 would wrap.
    if (!(cn0 >= 0.0 && cn0 < 255.0)) return 0;
    const double v = cn0 * 4.0 + 0.5;
    return static_cast<uint8_t>(v >= 255.0 ? 255 : static_cast<int>(v));
}

// Returns 0 for an index outside the table, which decode_rangecmpb answers with a zero phase
// instead of dividing by it.
double wavelength(const rawctrl_t* raw, int sat, int sys, int freq) {
    const double lam = sat_wavelength(sat, freq, &raw->nav_data);
    if (lam > 0.0) return lam;
    if (sys == SYS_GLO) return CLIGHT / (freq == 0 ? 1602.0e6 : 1246.0e6);
    static const double mhz[] = {1575.42, 1227.60, 1176.45, 1278.75, 1207.14, 1191.795, 2492.028};
    return freq >= 0 && freq < 7 ? CLIGHT / (mhz[freq] * 1e6) : 0.0;
}

double unroll_phase(double pseudorange, double lam, double count) {
    // lam must not be 0. The sum is close to a whole number of rolls when pseudorange and count
    // agree, so rounding finds that number: 13.98 gives 14, and the ties 2.5 and -2.5 give 3 and
    // -3.
    const double r = (pseudorange / lam + count) / ROLL_CYCLES;
    const double rolls = r > 0.0 ? std::floor(r + 0.5) : std::ceil(r - 0.5);
    return ROLL_CYCLES * rolls - count;
}

// The CRC lies just behind msg_len, in the OEM4_CRC_BYTES that the framing collects but does not
// count in the length.
bool crc_ok(const rawctrl_t* raw) {
    return vav_crc32(raw->msg_buf, raw->msg_len) == le_u4(raw->msg_buf + raw->msg_len);
}

raw_framing oem4_framing(dialect d, decode_fn decode) {
    return {3,
            LENGTH_BYTES,
            is_sync,
            d == dialect::tersus ? message_length<dialect::tersus> : message_length<dialect::oem4>,
            decode,
            OEM4_CRC_BYTES,
            RAW_MSG_BYTES + 1};
}

// Relies on msg_time, set beforehand from the message header. A record that cannot be used is
// skipped and the others are still stored. On a message too short to hold the count, n stays 0 and
// byte 28 is not read.
int decode_rangeb(rawctrl_t* raw, dialect d) {
    const char* name = trace_name(d);
    trace_log(3, "decode_rangeb: len=%d\n", raw->msg_len);
    const uint8_t* p = raw->msg_buf;
    const int64_t n = raw->msg_len >= 32 ? le_u4(p + 28) : 0;
    if (raw->msg_len < 32 || !range_length_ok(raw, n, 44)) {
        trace_log(2, "%s rangeb length error: len=%d nobs=%lld\n", name, raw->msg_len,
                  static_cast<long long>(n));
        return RAW_ERROR;
    }
    raw_label_append(raw, " nobs=%2d", static_cast<int>(n));
    start_epoch(raw);
    for (int64_t i = 0; i < n; i++) {
        const uint8_t* q = p + 32 + 44 * i;
        signal_t sig;
        if (!decode_track_status(raw, le_u4(q + 40), d, &sig)) continue;
        const int prn = le_u2(q);
        const int sat = range_satellite(sig.sys, prn, d);
        if (!sat) {
            trace_log(3, "%s rangeb satellite number error: sys=%d,prn=%d\n", name, sig.sys, prn);
            continue;
        }
        // Dropped before lock_slip, so the slot's lock memory stays at the last measurement that
        // was accepted.
        if (sig.sys == SYS_GLO && !sig.parity_known) continue;
        if (sig.sys == SYS_GLO) {
            // The slot's channel while no ephemeris of this satellite is stored.
            int slot = 0;
            sat_to_system(sat, &slot);
            // The record holds the channel plus 7: a field of 8 means channel 1, and 3 means -4.
            gloeph_t& geph = raw->nav_data.geph[slot - 1];
            if (geph.sat != sat) geph.frq = static_cast<int>(le_u2(q + 2)) - 7;
        }
        const uint8_t lli = lock_slip(raw, sat, sig.slot, le_r4(q + 36), sig.half_cycle_added, true);
        put_measurement(raw, sat, sig, le_r8(q + 4), -le_r8(q + 16), le_r4(q + 28), le_r4(q + 32),
                        lli);
    }
    return RAW_OBS;
}

int decode_rangecmpb(rawctrl_t* raw, dialect d) {
    const char* name = trace_name(d);
    trace_log(3, "decode_rangecmpb: len=%d\n", raw->msg_len);
    const uint8_t* p = raw->msg_buf;
    const int64_t n = raw->msg_len >= 32 ? le_u4(p + 28) : 0;
    if (raw->msg_len < 32 || !range_length_ok(raw, n, 24)) {
        trace_log(2, "%s rangecmpb length error: len=%d nobs=%lld\n", name, raw->msg_len,
                  static_cast<long long>(n));
        return RAW_ERROR;
    }
    raw_label_append(raw, " nobs=%2d", static_cast<int>(n));
    // Done before the loop so that a log without a usable record does not report the older epoch
    // again.
    start_epoch(raw);
    for (int64_t i = 0; i < n; i++) {
        const uint8_t* q = p + 32 + 24 * i;
        signal_t sig;
        if (!decode_track_status(raw, le_u4(q), d, &sig)) continue;
        const int prn = q[17];
        const int sat = range_satellite(sig.sys, prn, d);
        if (!sat) {
            trace_log(3, "%s rangecmpb satellite number error: sys=%d,prn=%d\n", name, sig.sys,
                      prn);
            continue;
        }
        if (sig.sys == SYS_GLO && !sig.parity_known) continue;
        // The Doppler is the low 28 bits. Shifting up by 4 brings its sign to bit 31 and the
        // signed shift back extends it: 0x0FFFFFFF becomes -1, or -1/256.
        const int32_t doppler_bits = static_cast<int32_t>(le_u4(q + 4) << 4) >> 4;
        const double D = doppler_bits / 256.0;
        // A 36-bit value in 1/128 m. The read at byte 7 discards the low nibble, which belongs to
        // the Doppler, and q[11] adds the top 8 bits in steps of 2^28 / 128 = 2097152 m; q[11] =
        // 10 contributes 20971520 m.
        const double P = (le_u4(q + 7) >> 4) / 128.0 + q[11] * 2097152.0;
        const double count = le_i4(q + 12) / 256.0;
        // From byte 18 come 21 bits of lock time in 1/32 s and then 5 bits of C/N0. Those start at
        // bit 5 of byte 20, since 16 + 5 = 21, and span 20 to 51 dB-Hz.
        const double lock = (le_u4(q + 18) & 0x1FFFFF) / 32.0;
        const double cn0 = ((le_u2(q + 20) >> 5) & 0x1F) + 20.0;
        const double lam = wavelength(raw, sat, sig.sys, sig.freq);
        const double L = lam > 0.0 ? unroll_phase(P, lam, count) : 0.0;
        // A saturated field reads 2097151 / 32 = 65535.96875 and stops growing. Between records 1
        // s apart the test would then see 1 >= 0.05 and flag a slip at each of them, so it is
        // switched off.
        const uint8_t lli =
            lock_slip(raw, sat, sig.slot, lock, sig.half_cycle_added, lock < LOCK_TIME_MAX);
        put_measurement(raw, sat, sig, P, L, D, cn0, lli);
    }
    return RAW_OBS;
}

}  // namespace novatel

// ---- OEM4/OEM6 logs ----

namespace {

// The CRC is checked before any decoded state changes. A week of 0 refuses the message without
// setting *rejected, as the frame itself passed its CRC. msg_time is set before the format test,
// so an answer in another format still moves it, and the label is written before the range
// decoders append their count to it.
int decode_oem4(rawctrl_t* raw, bool* rejected) {
    const uint8_t* p = raw->msg_buf;
    const int type = le_u2(p + 4);
    trace_log(3, "decode_oem4: type=%3d len=%d\n", type, raw->msg_len);
    if (!crc_ok(raw)) {
        trace_log(2, "oem4 crc error: type=%3d len=%d\n", type, raw->msg_len);
        *rejected = true;
        return RAW_ERROR;
    }
    const int format = (p[6] >> 4) & 3;
    const int week = le_u2(p + 14);
    if (week == 0) {
        trace_log(3, "oem4 week error: type=%3d len=%d\n", type, raw->msg_len);
        return RAW_ERROR;
    }
    raw->msg_time = gnsstime_from_gpsweek(resolve_gps_week(week), le_u4(p + 16) * 0.001);
    if (raw->msg_text_on) {
        char text[64];
        raw_label(raw, "OEM4 %4d (%4d): msg=%d %s", type, raw->msg_len, format,
                  gnsstime_text(raw->msg_time, text, 2));
    }
    if (format != 0) return RAW_NONE;  // an answer in another format
    switch (type) {
    case ID_RANGE: return decode_rangeb(raw, dialect::oem4);
    case ID_RANGECMP: return decode_rangecmpb(raw, dialect::oem4);
    default: return decode_oem4_nav(raw, type);
    }
}

const raw_framing FRAMING = oem4_framing(dialect::oem4, decode_oem4);

}  // namespace

int input_oem4(rawctrl_t* raw, uint8_t data) {
    if (trace_enabled(5)) trace_log(5, "input_oem4: data=%02x\n", data);
    return raw_frame_byte(raw, data, FRAMING);
}

int input_oem4f(rawctrl_t* raw, FILE* fp) {
    trace_log(4, "input_oem4f:\n");
    raw_source src{raw, fp, nullptr};
    return raw_read_frame(raw, src, FRAMING);
}
