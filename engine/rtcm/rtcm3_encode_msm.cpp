// RTCM 3 MSM1-MSM7 encoding.
#include "rtcm/rtcm3_encode_msm.h"

#include <cmath>
#include <cstring>

#include "common/bits.h"
#include "common/satellites.h"
#include "common/trace.h"
#include "nav/navdata.h"
#include "rtcm/rtcm3_encode.h"
#include "rtcm/rtcm3_msm.h"
#include "rtcm/rtcm_control.h"

namespace {

constexpr double RANGE_MS = 299792.458;   // one light-millisecond (m)
constexpr double MAX_FINE_PR = 292.7;     // m
// Both fine phase-range widths (22 bits at 2^-29 ms, 24 bits at 2^-31 ms) reach 2^-8 ms, or
// 1171.06 m. The same limit decides when msm_sig_fine_values picks a new carrier offset, so
// raising it there would let unsendable phases through.
constexpr double MAX_FINE_CP = 1171.0;    // m
// Equals 2^14 steps of 0.0001 m/s. A value exactly at the limit passes the limit test but is still
// refused by the field test in put_fine.
constexpr double MAX_FINE_RATE = 1.6384;  // m/s
// The largest magnitude a 14-bit signed field holds in 1 m/s steps, with -8192 kept free as the
// invalid marker.
constexpr double MAX_ROUGH_RATE = 8191.0;
constexpr int ROUGH_RANGE_INVALID = 255;  // whole milliseconds

// Records of the epoch buffer (none without storage).
int obs_count(const rtcmctr_t* rtcm) {
    // The count is capped at the allocated size, so loops over the records stay inside the storage
    // even if n is larger.
    if (!rtcm->obs.data || rtcm->obs.n <= 0) return 0;
    return rtcm->obs.n < rtcm->obs.nmax ? rtcm->obs.n : rtcm->obs.nmax;
}

// Cell number (1-based, 0 none) of a satellite id and signal id.
int cell_of(const msmcells_t* m, int sat_id, int sig_id) {
    // Signal id 0, which msm_signal_id returns for a code it cannot map, ends here, so callers may
    // pass it on unchecked.
    if (sat_id < 1 || sat_id > MSM_ENC_MAX_SAT || sig_id < 1 || sig_id > MSM_ENC_MAX_SIG) return 0;
    const int i = m->sat_index[sat_id - 1], j = m->sig_index[sig_id - 1];
    // A zero index means the satellite or signal is not in the masks, including a signal dropped
    // to keep the grid within its limit.
    if (!i || !j) return 0;
    // The grid is stored satellite by satellite with nsig entries per row. The entry is 0 when
    // this satellite does not carry this signal although others do.
    return m->cell_index[(i - 1) * m->nsig + (j - 1)];
}

// Wavelength of a slot's signal on the satellite (0 unknown).
double slot_wavelength(const rtcmctr_t* rtcm, int sys, uint8_t code, int sat, int freq) {
    return msm_signal_wavelength(sys, code, freq, sat, &rtcm->nav);
}

// False for NaN, since NaN never equals itself.
bool whole_number(double v) { return std::floor(v) == v; }

// ----------------------------------------------------------- field writers

struct field_ctx_t {
    // Held by pointer so that the satellite and cell writers advance one shared position and share
    // one overflow flag.
    rtcm3_writer_t* w;
    char time_text[40];
};

// A signed fine field: the invalid value (the most negative one) for a
// missing value and, traced, for one beyond the limit or the field.
void put_fine(field_ctx_t& c, bool present, double x, double scale, int bits, double limit,
              const char* overflow_format) {
    // The most negative code, such as -16384 for 15 bits, is reserved as the marker, so valid
    // values run symmetrically from -16383 to 16383.
    const int64_t invalid = -(int64_t(1) << (bits - 1));
    int64_t v = invalid;
    if (present) {
        const int64_t r = rtcm3_round(x * scale);
        // Both tests are needed: the first works in metres and also rejects NaN, the second
        // catches a value that rounds onto or past the edge of the field. For example, 100 m in
        // the 15-bit pseudorange field gives 100 * 55.963, sent as 5596.
        if (std::fabs(x) <= limit && r > invalid && r < -invalid) {
            v = r;
        } else {
            trace_log(2, overflow_format, c.time_text, x);
        }
    }
    c.w->s(bits, v);
}

// Whole milliseconds and 1/1024 parts of a rough range; invalid when the
// whole part would be the invalid marker itself.
void rough_range_parts(field_ctx_t& c, const msmcells_t* m, int i, int* ms, int* frac, bool trace) {
    *ms = ROUGH_RANGE_INVALID;
    *frac = 0;
    if (!m->has_range[i]) return;
    const double r = m->rough_range[i];
    // The range is already a multiple of 1/1024 ms, so rounding recovers that integer. For
    // 22500000 m, n is 76853: the upper part gives 75 whole milliseconds and the low 10 bits give
    // 53.
    const int64_t n = rtcm3_round(r / RANGE_MS * 1024.0);
    if (r < 0.0 || (n >> 10) >= ROUGH_RANGE_INVALID) {
        if (trace) trace_log(2, "msm rough range overflow %s rrng=%.3f\n", c.time_text, r);
        return;
    }
    *ms = static_cast<int>(n >> 10);
    *frac = static_cast<int>(n & 1023);
}

// Fields go out column by column: one field for all satellites, then the next field. The order is
// whole milliseconds (MSM4-7), extended information (MSM5 and 7), the 1/1024 ms part (every kind),
// then the rough rate (MSM5 and 7).
void put_sat_fields(field_ctx_t& c, const msmcells_t* m, int kind) {
    rtcm3_writer_t& w = *c.w;
    const bool whole = kind >= 4, rates = kind == 5 || kind == 7;
    int ms, frac;
    if (whole) {
        for (int i = 0; i < m->nsat; i++) {
            rough_range_parts(c, m, i, &ms, &frac, true);
            w.u(8, static_cast<uint32_t>(ms));
        }
    }
    if (rates) {
        for (int i = 0; i < m->nsat; i++) w.u(4, static_cast<uint32_t>(m->ext_info[i]));
    }
    for (int i = 0; i < m->nsat; i++) {
        // The overflow is traced once, with the whole milliseconds (MSM1-3
        // send only this part and trace nothing).
        rough_range_parts(c, m, i, &ms, &frac, false);
        w.u(10, static_cast<uint32_t>(frac));
    }
    if (rates) {
        for (int i = 0; i < m->nsat; i++) {
            const double v = m->rough_rate[i];
            // Stays at the invalid marker when the rate exceeds the limit or is NaN. A satellite
            // without a usable Doppler has rate 0 here and passes as 0, while its cells carry the
            // invalid fine rate.
            int64_t r = -8192;
            if (std::fabs(v) <= MAX_ROUGH_RATE) {
                r = rtcm3_round(v);
            } else {
                trace_log(2, "msm rough phase-range-rate overflow %s rrate=%.4f\n", c.time_text, v);
            }
            w.s(14, r);
        }
    }
}

// Writes the per-cell columns in cell order: pseudorange, phase-range, lock time, half-cycle flag,
// CNR, rate. The early returns cut the list to what the kind carries, so the columns cannot be
// reordered without changing the message format.
void put_cell_fields(field_ctx_t& c, const msmcells_t* m, int kind) {
    rtcm3_writer_t& w = *c.w;
    const bool ext = kind >= 6, rates = kind == 5 || kind == 7;
    const bool has_pr = kind != 2, has_cp = kind >= 2;
    const int n = m->ncell;
    if (has_pr) {
        for (int j = 0; j < n; j++) {
            if (ext) {
                // The scale turns metres into units of 2^-29 ms, 32 times finer than the 2^-24 ms
                // of the standard field. The field is five bits wider, so the span in metres is
                // the same.
                put_fine(c, m->has_pr[j], m->fine_pr[j], std::ldexp(1.0, 29) / RANGE_MS, 20,
                         MAX_FINE_PR, "msm fine pseudorange ext overflow %s psrng=%.3f\n");
            } else {
                put_fine(c, m->has_pr[j], m->fine_pr[j], std::ldexp(1.0, 24) / RANGE_MS, 15,
                         MAX_FINE_PR, "msm fine pseudorange overflow %s psrng=%.3f\n");
            }
        }
    }
    // MSM1 ends after the pseudoranges; lock time and half-cycle flags accompany only phase.
    if (!has_cp) return;
    for (int j = 0; j < n; j++) {
        if (ext) {
            put_fine(c, m->has_cp[j], m->fine_cp[j], std::ldexp(1.0, 31) / RANGE_MS, 24,
                     MAX_FINE_CP, "msm fine phase-range ext overflow %s phrng=%.3f\n");
        } else {
            put_fine(c, m->has_cp[j], m->fine_cp[j], std::ldexp(1.0, 29) / RANGE_MS, 22,
                     MAX_FINE_CP, "msm fine phase-range overflow %s phrng=%.3f\n");
        }
    }
    for (int j = 0; j < n; j++) {
        if (ext) {
            w.u(10, static_cast<uint32_t>(msm_ext_lock_indicator(m->lock_time[j])));
        } else {
            w.u(4, static_cast<uint32_t>(msm_lock_indicator(m->lock_time[j])));
        }
    }
    for (int j = 0; j < n; j++) w.u(1, m->half_cycle[j] ? 1u : 0u);
    // MSM2 and MSM3 carry no CNR and no rates.
    if (kind == 2 || kind == 3) return;
    for (int j = 0; j < n; j++) {
        if (ext) {
            // Steps of 1/16 dB-Hz, so 45.25 dB-Hz is sent as 724. The clamp at 1023, just under 64
            // dB-Hz, keeps a stronger signal from wrapping to a small number.
            int64_t v = rtcm3_round(m->cnr[j] * 16.0);
            if (v < 0) v = 0;
            if (v > 1023) v = 1023;
            w.u(10, static_cast<uint32_t>(v));
        } else {
            // 63 dB-Hz is the most the field holds: stronger signals are
            // sent as 63 rather than wrapping to 0.
            int64_t v = rtcm3_round(m->cnr[j]);
            if (v < 0) v = 0;
            if (v > 63) v = 63;
            w.u(6, static_cast<uint32_t>(v));
        }
    }
    if (!rates) return;
    for (int j = 0; j < n; j++) {
        put_fine(c, m->has_rate[j], m->fine_rate[j], 1.0 / 0.0001, 15, MAX_FINE_RATE,
                 "msm fine phase-range-rate overflow %s rate=%.3f\n");
    }
}

// Common path of the seven public encoders; kind is the MSM number. The header step fills m and
// writes the masks, then the satellite and cell columns follow from the position it returns. With
// no observations of the system the masks are empty and the header is still written.
int encode_msm(rtcmctr_t* rtcm, int kind, int sys, int sync) {
    trace_log(3, "encode_msm%d: sys=%d sync=%d\n", kind, sys, sync);
    if (!msm_message_base(sys)) return 0;
    msmcells_t m;
    const int pos = msm_write_header(kind, rtcm, sys, sync, &m);
    if (!pos) return 0;
    rtcm3_writer_t w = rtcm3_writer(rtcm);
    // The header is written without the bounded writer, so the writer has to be moved past it
    // before the first field.
    w.pos = pos;
    field_ctx_t c{&w, {}};
    gnsstime_text(rtcm->time, c.time_text, 0);
    put_sat_fields(c, &m, kind);
    put_cell_fields(c, &m, kind);
    char name[16];
    std::snprintf(name, sizeof(name), "encode_msm%d", kind);
    // A payload that passed the end of the frame is refused as a whole here; until then the field
    // writers only mark the overflow.
    return rtcm3_finish(rtcm, w, name);
}

}  // namespace

// ------------------------------------------------------------------ ids

int msm_sat_id(int sys, int sat) {
    int prn = 0;
    if (sat_to_system(sat, &prn) != sys) return 0;
    switch (sys) {
        case SYS_GPS:
        case SYS_GLO:
        case SYS_GAL:
        case SYS_CMP: return prn;
        // SBAS PRN 120 becomes id 1 and, below, QZSS PRN 193 becomes id 1. The result is not
        // range-checked here; callers reject ids outside 1 to MSM_ENC_MAX_SAT.
        case SYS_SBS: return prn - 119;
        case SYS_QZS: return prn - 192;
        default: return 0;
    }
}

int msm_signal_id(int sys, uint8_t code, int* freq) {
    if (freq) *freq = 0;
    if (sys == SYS_GPS) {
        // These GPS codes are sent under the id of the P code of their band. Two slots of one
        // satellite can therefore map to the same signal id and share a cell.
        if (code == CODE_L1Y || code == CODE_L1M || code == CODE_L1N) code = CODE_L1P;
        if (code == CODE_L2D || code == CODE_L2Y || code == CODE_L2M || code == CODE_L2N)
            code = CODE_L2P;
    }
    int f = 0;
    const char* text = obscode_to_text(code, &f);
    if (!text[0]) return 0;
    for (int id = 1; id <= MSM_ENC_MAX_SIG; id++) {
        if (std::strcmp(msm_signal_code_text(sys, id), text) != 0) continue;
        // The frequency number from the code text is renumbered for Galileo and BeiDou before it
        // goes to the caller, which passes it on for the wavelength. A change here shifts every
        // phase-range and rate of those signals.
        if (sys == SYS_GAL && f == 5) f = 2;
        if (sys == SYS_CMP) {
            if (text[0] == '2') {
                f = 1;  // B1I
            } else if (f == 5) {
                f = 2;
            } else if (f == 4) {
                f = 3;
            }
        }
        if (freq) *freq = f;
        return id;
    }
    return 0;
}

int msm_lock_indicator(double t) {
    // Written as a negated comparison so that NaN also gives 0.
    if (!(t >= 0.032)) return 0;
    for (int k = 1; k <= 14; k++) {
        // Each step doubles the time. A lock of 1 s first falls below 0.032 * 32 = 1.024 s, giving
        // 5; from 524.288 s on the result is 15.
        if (t < 0.032 * std::ldexp(1.0, k)) return k;
    }
    return 15;
}

int msm_ext_lock_indicator(double t) {
    static const int64_t B[21] = {0,         64,        256,      768,      2048,     5120,
                                  12288,     28672,     65536,    147456,   327680,   720896,
                                  1572864,   3407872,   7340032,  15728640, 33554432, 71303168,
                                  150994944, 318767104, 671088640};
    if (!(t >= 0.0)) return 0;
    // Taken before the conversion to integer milliseconds, so a huge or infinite time never
    // reaches the cast.
    if (t >= 67108.864) return 704;
    const int64_t a = static_cast<int64_t>(t * 1000.0);
    if (t < 0.064) return static_cast<int>(a);
    for (int n = 1; n <= 20; n++) {
        // Within band n the step is 2^n ms, and B[n] makes each band continue where the previous
        // one ended. For 0.1 s, a is 100 and n is 1, so the result is (100 + 64) >> 1 = 82.
        if (t < 0.064 * std::ldexp(1.0, n)) return static_cast<int>((a + B[n]) >> n);
    }
    return 704;
}

// ------------------------------------------------------------------ steps

void msm_make_masks(const rtcmctr_t* rtcm, int sys, msmcells_t* m) {
    // Clears every field of m, so this step must run before the rough and fine steps fill theirs.
    std::memset(m, 0, sizeof(*m));
    static_assert(MSM_ENC_MAX_SIG <= 32, "signal mask bits");
    uint32_t present[MSM_ENC_MAX_SAT] = {};  // signal bits (id - 1) per satellite id - 1
    const int n = obs_count(rtcm);
    for (int r = 0; r < n; r++) {
        const satobs_t* o = &rtcm->obs.data[r];
        const int id = msm_sat_id(sys, o->sat);
        if (id < 1 || id > MSM_ENC_MAX_SAT) continue;
        for (int s = 0; s < OBS_NUM_SLOTS; s++) {
            const int sig = msm_signal_id(sys, o->code[s], nullptr);
            // Signals are merged by OR, so a satellite that appears in several records still gets
            // one row.
            if (sig) present[id - 1] |= 1u << (sig - 1);
        }
    }
    // Leave out the least carried signals while the grid exceeds 64 cells.
    uint32_t kept = 0;
    for (uint32_t bits : present) kept |= bits;
    // Each pass removes one signal and counts again, since a satellite that carried only the
    // dropped signal leaves the grid too. 20 satellites with 4 signals make 80 cells; dropping one
    // signal gives at most 60. The loop ends because kept loses a bit every time.
    for (;;) {
        int nsat = 0, nsig = 0;
        int carriers[MSM_ENC_MAX_SIG] = {};
        for (int i = 0; i < MSM_ENC_MAX_SAT; i++) {
            const uint32_t bits = present[i] & kept;
            if (bits) nsat++;
            for (int j = 0; j < MSM_ENC_MAX_SIG; j++) carriers[j] += (bits >> j) & 1u;
        }
        for (int j = 0; j < MSM_ENC_MAX_SIG; j++) nsig += (kept >> j) & 1u;
        if (nsat * nsig <= MSM_ENC_MAX_CELL) break;
        int drop = -1;
        for (int j = MSM_ENC_MAX_SIG - 1; j >= 0; j--) {
            // The scan runs downward with a strict comparison, so among equally rare signals the
            // one with the highest id is dropped.
            if (((kept >> j) & 1u) && (drop < 0 || carriers[j] < carriers[drop])) drop = j;
        }
        char text[40];
        trace_log(2, "msm cells over 64: signal id %d left out %s sys=%d nsat=%d nsig=%d\n",
                  drop + 1, gnsstime_text(rtcm->time, text, 0), sys, nsat, nsig);
        kept &= ~(1u << drop);
    }
    for (int i = 0; i < MSM_ENC_MAX_SAT; i++) {
        // Indices are 1-based in ascending id order, matching the order of the mask bits, and 0
        // means absent.
        if (present[i] & kept) m->sat_index[i] = static_cast<uint8_t>(++m->nsat);
    }
    for (int j = 0; j < MSM_ENC_MAX_SIG; j++) {
        if ((kept >> j) & 1u) m->sig_index[j] = static_cast<uint8_t>(++m->nsig);
    }
    for (int i = 0; i < MSM_ENC_MAX_SAT; i++) {
        if (!m->sat_index[i]) continue;
        for (int j = 0; j < MSM_ENC_MAX_SIG; j++) {
            if (!m->sig_index[j] || !((present[i] & kept) >> j & 1u)) continue;
            const int cell = (m->sat_index[i] - 1) * m->nsig + (m->sig_index[j] - 1);
            m->cell_index[cell] = 1;  // numbered below, in cell order
        }
    }
    for (int k = 0; k < m->nsat * m->nsig; k++) {
        // The presence flags become running numbers. Flags 1, 1, 0, 1 turn into cells 1, 2, 0, 3,
        // so later arrays hold only the cells that are sent.
        if (m->cell_index[k]) m->cell_index[k] = static_cast<uint8_t>(++m->ncell);
    }
}

void msm_sat_rough_values(const rtcmctr_t* rtcm, int sys, msmcells_t* m) {
    // Kept apart from the value because a rate that rounds to 0 is valid and must not be replaced
    // by a later slot.
    bool has_rate[MSM_ENC_MAX_SAT] = {};
    for (int i = 0; i < MSM_ENC_MAX_SAT; i++) {
        m->rough_range[i] = m->rough_rate[i] = 0.0;
        m->has_range[i] = false;
        m->ext_info[i] = 0;
    }
    const int n = obs_count(rtcm);
    for (int r = 0; r < n; r++) {
        const satobs_t* o = &rtcm->obs.data[r];
        const int id = msm_sat_id(sys, o->sat);
        if (id < 1 || id > MSM_ENC_MAX_SAT || !m->sat_index[id - 1]) continue;
        const int i = m->sat_index[id - 1] - 1;
        if (sys == SYS_GLO) {
            const int c = glo_fcn_code(rtcm, o->sat);
            // GLONASS sends its frequency-channel code as extended information; 15 stands for an
            // unknown channel.
            m->ext_info[i] = c >= 0 && c < 15 ? c : 15;
        }
        for (int s = 0; s < OBS_NUM_SLOTS; s++) {
            int freq = 0;
            const int sig = msm_signal_id(sys, o->code[s], &freq);
            // Signals left out of the masks do not supply the reference values either.
            if (!cell_of(m, id, sig)) continue;
            const double lambda = slot_wavelength(rtcm, sys, o->code[s], o->sat, freq);
            if (!m->has_range[i] && o->P[s] != 0.0) {
                // The first slot with a pseudorange sets the reference. It is rounded to the
                // 1/1024 ms grid here, so the fine values are differences from exactly the number
                // that is transmitted.
                m->rough_range[i] = static_cast<double>(rtcm3_round(o->P[s] / RANGE_MS * 1024.0)) *
                                    RANGE_MS / 1024.0;
                m->has_range[i] = true;
            }
            if (!has_rate[i] && o->D[s] != 0.0f && lambda > 0.0) {
                // A positive Doppler means a shrinking range, hence the minus sign. Rounding to
                // whole m/s leaves at most 0.5 m/s for the fine rate of this slot.
                m->rough_rate[i] = static_cast<double>(rtcm3_round(-o->D[s] * lambda));
                has_rate[i] = true;
            }
        }
    }
}

// Needs the masks and rough values to be complete. It also changes the control: carrier offsets
// and lock starts are updated per satellite and slot, so encoding an epoch affects the messages
// after it.
void msm_sig_fine_values(rtcmctr_t* rtcm, int sys, msmcells_t* m) {
    for (int j = 0; j < MSM_ENC_MAX_CELL; j++) {
        m->fine_pr[j] = m->fine_cp[j] = m->fine_rate[j] = m->lock_time[j] = m->cnr[j] = 0.0;
        m->half_cycle[j] = 0;
        m->has_pr[j] = m->has_cp[j] = m->has_rate[j] = false;
    }
    const int n = obs_count(rtcm);
    for (int r = 0; r < n; r++) {
        const satobs_t* o = &rtcm->obs.data[r];
        const int id = msm_sat_id(sys, o->sat);
        if (id < 1 || id > MSM_ENC_MAX_SAT || !m->sat_index[id - 1]) continue;
        const int i = m->sat_index[id - 1] - 1;
        for (int s = 0; s < OBS_NUM_SLOTS; s++) {
            int freq = 0;
            const int sig = msm_signal_id(sys, o->code[s], &freq);
            const int cell = cell_of(m, id, sig);
            if (!cell) continue;
            const int c = cell - 1;
            const double lambda = slot_wavelength(rtcm, sys, o->code[s], o->sat, freq);
            const double R = m->rough_range[i], V = m->rough_rate[i];
            const bool pr_ok = o->P[s] != 0.0;
            const bool cp_ok = o->L[s] != 0.0 && lambda > 0.0;
            const bool rate_ok = o->D[s] != 0.0f && lambda > 0.0;
            const double pr = pr_ok ? o->P[s] - R : 0.0;
            double cp = cp_ok ? o->L[s] * lambda - R : 0.0;
            const double rate = rate_ok ? -o->D[s] * lambda - V : 0.0;

            // Carrier-phase offset of the slot, in whole cycles. It moves only
            // when the phase-range no longer fits the fine field, so a phase
            // that fits is sent as it is (a loss of lock restarts the lock
            // time alone).
            int slip = o->lli[s] & LLI_SLIP;
            // The offset persists between epochs. Keeping it constant makes the transmitted phase
            // continuous; while it is not a whole number, no offset is applied or chosen.
            double& stored = rtcm->carrier_phase[o->sat - 1][s];
            if (cp_ok && whole_number(stored)) {
                if (std::fabs(cp - stored * lambda) > MAX_FINE_CP) {
                    // A difference of 5000 m on GPS L1 (wavelength about 0.1903 m) stores 26275
                    // cycles and leaves about 0.03 m to send. Whole cycles keep the fractional
                    // phase intact.
                    stored = static_cast<double>(rtcm3_round(cp / lambda));
                    // The new offset makes the sent phase jump, so the lock time has to restart to
                    // tell the receiver that the ambiguity changed.
                    slip = 1;
                }
                cp -= stored * lambda;
            }
            // Must come after the offset check, which may have raised slip.
            const double lock = lock_time_exact(rtcm, o, s, slip);

            // Only usable values are stored, so when two slots share a cell the later one replaces
            // just the values it has. Lock time, half-cycle flag and CNR are taken from the later
            // slot in any case.
            if (pr_ok) m->fine_pr[c] = pr, m->has_pr[c] = true;
            if (cp_ok) m->fine_cp[c] = cp, m->has_cp[c] = true;
            if (rate_ok) m->fine_rate[c] = rate, m->has_rate[c] = true;
            m->lock_time[c] = lock;
            m->half_cycle[c] = (o->lli[s] & LLI_HALF_CYCLE) ? 1 : 0;
            m->cnr[c] = o->snr[s] * 0.25;
        }
    }
}

int msm_write_header(int kind, rtcmctr_t* rtcm, int sys, int sync, msmcells_t* m) {
    const int base = msm_message_base(sys);
    if (!base) return 0;
    // The order is fixed: the masks give the row and cell numbers, the rough values need the rows,
    // and the fine values need both.
    msm_make_masks(rtcm, sys, m);
    msm_sat_rough_values(rtcm, sys, m);
    msm_sig_fine_values(rtcm, sys, m);

    uint32_t epoch;
    int week = 0;
    if (sys == SYS_GLO) {
        // GLONASS epochs use Moscow time, UTC plus three hours, as day of week (0 is Sunday) and
        // time of day.
        const gnsstime_t moscow = gnsstime_add(gnsstime_gps_to_utc(rtcm->time), 10800.0);
        const double t = gnsstime_to_gpsweek(moscow, &week);
        const double dow = std::floor(t / 86400.0);
        const int64_t ms = rtcm3_round((t - dow * 86400.0) * 1000.0);
        // The day takes the top 3 of the 30 bits and the milliseconds the lower 27. Wednesday
        // 00:00 UTC is 03:00 in Moscow, so day 3 and 10800000 ms.
        epoch = (static_cast<uint32_t>(dow) << 27) | (static_cast<uint32_t>(ms) & 0x7FFFFFFu);
    } else if (sys == SYS_CMP) {
        const double t = gnsstime_to_bdsweek(gnsstime_gps_to_bds(rtcm->time), &week);
        // BeiDou counts its week in its own time scale, so the epoch is converted before taking
        // the milliseconds. A full week is 604800000 ms, which fits in 30 bits.
        epoch = static_cast<uint32_t>(rtcm3_round(t * 1000.0));
    } else {
        const double t = gnsstime_to_gpsweek(rtcm->time, &week);
        epoch = static_cast<uint32_t>(rtcm3_round(t * 1000.0));
    }

    uint8_t* b = rtcm->buffer;
    int i = RTCM3_PAYLOAD_START;
    write_bits_u(b, i, 12, static_cast<uint32_t>(base + kind)), i += 12;
    write_bits_u(b, i, 12, static_cast<uint32_t>(rtcm->station_id)), i += 12;
    write_bits_u(b, i, 30, epoch), i += 30;
    write_bits_u(b, i, 1, sync ? 1u : 0u), i += 1;
    write_bits_u(b, i, 3, static_cast<uint32_t>(rtcm->sequence_no)), i += 3;
    write_bits_u(b, i, 7, 0u), i += 7;  // reserved
    write_bits_u(b, i, 2, 0u), i += 2;  // clock steering
    write_bits_u(b, i, 2, 0u), i += 2;  // external clock
    write_bits_u(b, i, 1, 0u), i += 1;  // divergence-free smoothing
    write_bits_u(b, i, 3, 0u), i += 3;  // smoothing interval
    for (int id = 0; id < MSM_ENC_MAX_SAT; id++)
        write_bits_u(b, i++, 1, m->sat_index[id] ? 1u : 0u);
    for (int id = 0; id < MSM_ENC_MAX_SIG; id++)
        write_bits_u(b, i++, 1, m->sig_index[id] ? 1u : 0u);
    // The cell mask has no fixed length: it holds nsat * nsig bits, and a reader sizes it from the
    // two masks before it. The returned position is where the satellite fields start.
    for (int k = 0; k < m->nsat * m->nsig; k++) write_bits_u(b, i++, 1, m->cell_index[k] ? 1u : 0u);
    return i;
}

int encode_msm1(rtcmctr_t* rtcm, int sys, int sync) { return encode_msm(rtcm, 1, sys, sync); }
int encode_msm2(rtcmctr_t* rtcm, int sys, int sync) { return encode_msm(rtcm, 2, sys, sync); }
int encode_msm3(rtcmctr_t* rtcm, int sys, int sync) { return encode_msm(rtcm, 3, sys, sync); }
int encode_msm4(rtcmctr_t* rtcm, int sys, int sync) { return encode_msm(rtcm, 4, sys, sync); }
int encode_msm5(rtcmctr_t* rtcm, int sys, int sync) { return encode_msm(rtcm, 5, sys, sync); }
int encode_msm6(rtcmctr_t* rtcm, int sys, int sync) { return encode_msm(rtcm, 6, sys, sync); }
int encode_msm7(rtcmctr_t* rtcm, int sys, int sync) { return encode_msm(rtcm, 7, sys, sync); }
