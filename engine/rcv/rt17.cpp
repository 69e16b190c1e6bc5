// Trimble RT17 packets: raw GPS observations and the week from RAWDATA
// records, GPS ephemerides and ionosphere/UTC parameters from RETSVDATA
// packets, the week, station position and receiver serial number from GSOF
// records of GENOUT packets. Multi-page messages are assembled in the
// decoder's private state.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "nav/dump.h"
#include "rcv/raw_support.h"
#include "rcv/trimble_framing.h"

namespace {

constexpr uint8_t GENOUT = 0x40;
constexpr uint8_t RETSVDATA = 0x55;
constexpr uint8_t RAWDATA = 0x57;
// Room for all pages of one message, each kept with its header and trailer; take_page drops a
// message that would outgrow it.
constexpr int MESSAGE_BYTES = 8192;
// Turns semicircles into radians. The ephemeris decoder applies it to the angles, their rates and
// the cuc, cus, cic and cis corrections, but not to crs and crc, which are lengths.
constexpr double SC2RAD = 3.1415926535898;

// Week flags.
constexpr int WEEK_FROM_OPTION = 1;
// An ephemeris supplied the week. Setting this bit clears WEEK_ASSUMED, so an older ephemeris can
// no longer pull the week back.
constexpr int WEEK_FROM_EPHEMERIS = 2;
// The week is a guess from message time or the system clock. The next ephemeris replaces it, even
// with a lower number.
constexpr int WEEK_ASSUMED = 4;
// Records that the receiver options were searched for -WEEK=, so resolve_week does it once per
// decoder state.
constexpr int OPTIONS_SCANNED = 8;

}  // namespace

// The decoder's private state, created zeroed for format 13.
struct rt17state_t {
    // Packets are stored whole, header and trailer included, because join_records finds each one
    // through its length byte. Decoding overwrites the buffer in place.
    uint8_t message[MESSAGE_BYTES];  // the packets of one multi-page message
    trimble::framer_t frame;         // the packet being received
    // Kept up to date only when the week came from the -WEEK= option, where a falling time of week
    // is the sole sign of a rollover.
    double last_tow;                 // time of week of the previous observation record
    int week_flags;
    // Bytes used in message. Zero also means that no message is in progress, and then page and
    // reply carry no meaning.
    int message_bytes;
    int message_length;              // sum of the packet lengths in the message
    // Number of the last page stored while more are expected; the next page must be exactly one
    // higher.
    int page;
    // Reply number shared by the pages of one message. A page with a different number ends the
    // assembly.
    int reply;
    int week;                        // current GPS week (0 unknown)
};

namespace {

// The format test guards the cast: rcv_state is taken as an rt17state_t only for this format.
// Other formats get null, which input_rt17pkt turns into RAW_NONE.
rt17state_t* state_of(rawctrl_t* raw) {
    return raw->format == RAWFMT_RT17 ? static_cast<rt17state_t*>(raw->rcv_state) : nullptr;
}

// Zeroing message_bytes is what ends the message. The page number can stay, since take_page
// compares it only while bytes are held.
void clear_message(rt17state_t* st) {
    st->message_bytes = st->message_length = 0;
    st->reply = 0;
}

// ---- GPS week ----

int resolve_week(rawctrl_t* raw, rt17state_t* st, double tow) {
    if (st->week_flags & WEEK_FROM_OPTION) {
        // With a user-set week, going from 604799 s to 1 s raises the week by one. Both times must
        // be nonzero, so a call without a time cannot look like a rollover.
        if (tow != 0.0 && st->last_tow != 0.0 && tow < st->last_tow) {
            trace_log_elapsed(2, "RT17: GPS WEEK rolled over from %d to %d.\n", st->week, st->week + 1);
            st->week++;
        }
        if (tow != 0.0) st->last_tow = tow;
        return st->week;
    }
    // The option is read on the first call, not at start-up. A valid value replaces any week
    // learned from earlier packets and starts the rollover check from this tow. An invalid one is
    // logged, and the week is then found as if no option were given.
    if (!(st->week_flags & OPTIONS_SCANNED)) {
        st->week_flags |= OPTIONS_SCANNED;
        if (const char* q = std::strstr(raw->rcv_opt, "-WEEK=")) {
            int week = 0;
            if (std::sscanf(q + 6, "%d", &week) == 1 && week > 0) {
                st->week = week;
                st->week_flags |= WEEK_FROM_OPTION;
                st->last_tow = tow;
                trace_log_elapsed(2, "RT17: Initial GPS WEEK explicitly set to %d by user.\n", week);
            } else {
                trace_log_elapsed(0, "RT17: Invalid -WEEK=n receiver option value.\n");
            }
        }
    }
    if (st->week || (st->week_flags & (WEEK_FROM_OPTION | WEEK_FROM_EPHEMERIS))) return st->week;
    // Last resort: take the week from the message time, or from the system clock if no message
    // time is set. The time is then rebuilt from that week and the record's own tow, so that
    // msg_time follows the receiver within the week.
    if (raw_time_unset(raw->msg_time)) raw->msg_time = raw_clock_gps();
    int week = 0;
    gnsstime_to_gpsweek(raw->msg_time, &week);
    if (tow != 0.0) raw->msg_time = gnsstime_from_gpsweek(week, tow);
    st->week = week;
    st->week_flags |= WEEK_ASSUMED;
    trace_log_elapsed(2, "RT17: Initial GPS WEEK number unknown; WEEK number %d assumed for now.\n", week);
    return week;
}

// The week and time of week given by a record (enhanced position, GSOF time).
void set_week(rawctrl_t* raw, rt17state_t* st, int week, double tow) {
    // A week from the option is not overridden by records, yet msg_time below still uses the
    // record's own week and time.
    if (!(st->week_flags & WEEK_FROM_OPTION)) {
        if (st->week == 0) {
            trace_log_elapsed(2, "RT17: GPS WEEK initially set to %d.\n", week);
        } else if (week == st->week + 1) {
            trace_log_elapsed(2, "RT17: GPS WEEK rolled over from %d to %d.\n", st->week, week);
        } else if (week != st->week) {
            trace_log_elapsed(2, "RT17: GPS WEEK changed from %d to %d.\n", st->week, week);
        }
        st->week = week;
    }
    // Zero stands for a missing week or time here, in which case the previous message time stays.
    if (week != 0 && tow != 0.0) raw->msg_time = gnsstime_from_gpsweek(week, tow);
}

// ---- RETSVDATA ----

// Curve-fit interval (hours) of an issue of data of the clock when the
// fit-interval flag is set (the table of the GPS interface document, IS-GPS-200).
double fit_interval(int iodc) {
    if (iodc >= 240 && iodc <= 247) return 8.0;
    if ((iodc >= 248 && iodc <= 255) || iodc == 496) return 14.0;
    if ((iodc >= 497 && iodc <= 503) || (iodc >= 1021 && iodc <= 1023)) return 26.0;
    if (iodc >= 504 && iodc <= 510) return 50.0;
    if (iodc == 511 || (iodc >= 752 && iodc <= 756)) return 74.0;
    if (iodc == 757) return 98.0;
    return 6.0;
}

// Decodes straight from the frame buffer, since this packet is not paged. The length check comes
// first because the fields are read at fixed offsets, up to the flag word that ends at byte 179.
int decode_gps_ephemeris(rawctrl_t* raw, rt17state_t* st) {
    const uint8_t* p = st->frame.packet;
    if (st->frame.length < 182) {
        trace_log_elapsed(2, "RT17: RETSVDATA packet length %d < 182 bytes. GPS ephemeris packet discarded.\n",
                          st->frame.length);
        return RAW_ERROR;
    }
    const int prn = p[5];
    const int sat = sat_from_system(SYS_GPS, prn);
    if (!sat) {
        trace_log_elapsed(2, "RT17: GPS ephemeris satellite number error, PRN=%d.\n", prn);
        return RAW_ERROR;
    }
    kepleph_t e{};
    e.sat = sat;
    e.week = be_u2(p + 6);
    e.iodc = be_u2(p + 8);
    e.iode = p[11];
    const double tow = be_i4(p + 12);
    const double toc = be_i4(p + 16);
    e.toe_sow = be_u4(p + 20);
    e.tgd[0] = be_r8(p + 24);
    e.af2 = be_r8(p + 32);
    e.af1 = be_r8(p + 40);
    e.af0 = be_r8(p + 48);
    e.crs = be_r8(p + 56);
    e.delta_n = be_r8(p + 64) * SC2RAD;
    e.m0 = be_r8(p + 72) * SC2RAD;
    e.cuc = be_r8(p + 80) * SC2RAD;
    e.ecc = be_r8(p + 88);
    e.cus = be_r8(p + 96) * SC2RAD;
    // The packet carries the square root of the semi-major axis, while the ephemeris stores the
    // axis itself.
    const double sqrt_a = be_r8(p + 104);
    e.a = sqrt_a * sqrt_a;
    e.cic = be_r8(p + 112) * SC2RAD;
    e.omega0 = be_r8(p + 120) * SC2RAD;
    e.cis = be_r8(p + 128) * SC2RAD;
    e.i0 = be_r8(p + 136) * SC2RAD;
    e.crc = be_r8(p + 144);
    e.omega = be_r8(p + 152) * SC2RAD;
    e.omega_dot = be_r8(p + 160) * SC2RAD;
    e.idot = be_r8(p + 168) * SC2RAD;
    // One word packs several fields. For example, 0x1402 gives code 1 (bits 1-2), health 0 (bits
    // 4-9), the fit-interval flag set (bit 10) and ura 2 (bits 11-14).
    const uint32_t flags = be_u4(p + 176);
    e.flag = flags & 1;
    e.code = (flags >> 1) & 3;
    e.health = (flags >> 4) & 0x3F;  // bit 10 is the fit-interval flag
    e.ura = (flags >> 11) & 0xF;
    e.fit = (flags >> 10) & 1 ? fit_interval(e.iodc) : 4.0;
    e.toe = gnsstime_from_gpsweek(e.week, e.toe_sow);
    e.toc = gnsstime_from_gpsweek(e.week, toc);
    e.ttr = gnsstime_from_gpsweek(e.week, tow);
    trace_log_elapsed(3, "RT17: DecodeGPSEphemeris(); SAT=%d, IODC=%d, IODE=%d, WEEK=%d.\n", sat, e.iodc,
                      e.iode, e.week);

    if (st->week && st->week != e.week) {
        trace_log_elapsed(2, "RT17: Currently set or assumed GPS week does not match received ephemeris week.\n");
        trace_log_elapsed(2, "RT17: Set or assumed GPS week: %d  Received ephemeris week: %d\n", st->week,
                          e.week);
    }
    // With an option week a mismatch is only logged. Otherwise the ephemeris week is taken if none
    // is known, if the current one is assumed, or if it is higher. An assumed 2300 becomes 2290 on
    // an ephemeris of week 2290, but once 2300 came from an ephemeris, 2290 leaves it alone and
    // 2301 moves it on.
    if (!(st->week_flags & WEEK_FROM_OPTION)) {
        if (!st->week) {
            trace_log_elapsed(2, "RT17: Initial GPS WEEK number unknown; WEEK number %d assumed for now.\n",
                              e.week);
            st->week = e.week;
            st->week_flags = (st->week_flags | WEEK_FROM_EPHEMERIS) & ~WEEK_ASSUMED;
        } else if ((st->week_flags & WEEK_ASSUMED) || st->week < e.week) {
            trace_log_elapsed(2, "RT17: Changing assumed week number from %d to %d.\n", st->week, e.week);
            st->week = e.week;
            st->week_flags = (st->week_flags | WEEK_FROM_EPHEMERIS) & ~WEEK_ASSUMED;
        }
    }
    // The stored ephemeris is looked up before the new one is handed over, so the comparison is
    // with the previous set. With nothing stored, the last argument is false.
    const kepleph_t* stored = raw_stored_eph(raw, sat);
    return raw_store_eph(raw, e, stored && stored->iode == e.iode);
}

int decode_ion_utc(rawctrl_t* raw, rt17state_t* st) {
    const uint8_t* p = st->frame.packet;
    if (st->frame.length < 129) {
        trace_log_elapsed(2, "RT17: RETSVDATA packet length %d < 129 bytes. GPS ION / UTC data packet discarded.\n",
                          st->frame.length);
        return RAW_ERROR;
    }
    // This packet gives no time of week to resolve_week; passing 0 keeps it from being taken for a
    // week rollover.
    const int week = resolve_week(raw, st, 0.0);
    for (int i = 0; i < 8; i++) raw->nav_data.ion_gps[i] = be_r8(p + 6 + 8 * i);
    double* utc = raw->nav_data.utc_gps;
    utc[0] = be_r8(p + 70);
    utc[1] = be_r8(p + 78);
    utc[2] = be_r8(p + 86);
    utc[3] = week;
    const double leaps = be_r8(p + 94);
    // The range test keeps the conversion to int defined. A NaN fails both comparisons and, like a
    // huge value, yields 0.
    raw->nav_data.leaps = leaps > -1000.0 && leaps < 1000.0 ? static_cast<int>(leaps) : 0;
    return RAW_IONUTC;
}

const char* retsv_name(int subtype) {
    switch (subtype) {
    case 0: return "SV Flags";
    case 1: return "GPS Ephemeris";
    case 2: return "GPS Almanac";
    case 3: return "ION / UTC Data";
    case 4: return "Disable Satellite, depreciated";
    case 5: return "Enable Satellite, depreciated";
    case 7: return "Extended GPS Almanac";
    case 8: return "GLONASS Almanac";
    case 9: return "GLONASS Ephemeris";
    case 11: return "Galileo Ephemeris";
    case 12: return "Galileo Almanac";
    case 14: return "QZSS Ephemeris";
    case 16: return "QZSS Almanac";
    case 20: return "SV Flags";
    case 21: return "BeiDou Ephemeris";
    case 22: return "BeiDou Almanac";
    default: return "Unknown";
    }
}

// Single-packet path: the packet is decoded at once from the frame, so a RAWDATA or GENOUT message
// still waiting for pages is left untouched.
int decode_retsvdata(rawctrl_t* raw, rt17state_t* st) {
    const int subtype = st->frame.packet[4];
    trace_log_elapsed(3, "RT17: Trimble packet type=0x55 (RETSVDATA), Subtype=%d (%s), Length=%d.\n", subtype,
                      retsv_name(subtype), st->frame.length);
    switch (subtype) {
    case 1: return decode_gps_ephemeris(raw, st);
    case 3: return decode_ion_utc(raw, st);
    case 9: trace_log_elapsed(3, "DecodeGLONASSEphemeris(); not yet implemented.\n"); return RAW_NONE;
    case 11: trace_log_elapsed(3, "DecodeGalileoEphemeris(); not yet implemented.\n"); return RAW_NONE;
    case 14: trace_log_elapsed(3, "DecodeQZSSEphemeris(); not yet implemented.\n"); return RAW_NONE;
    case 21: trace_log_elapsed(3, "DecodeBeidouEphemeris(); not yet implemented.\n"); return RAW_NONE;
    default: trace_log_elapsed(3, "RT17: Packet not processed.\n"); return RAW_NONE;
    }
}

// ---- RAWDATA ----

const char* record_name(int type) {
    switch (type) {
    case 0: return "Real-time GPS Survey Data, type 17";
    case 1: return "Position Record, type 11";
    case 2: return "Event Mark";
    case 6: return "Real-time GNSS Survey Data, type 27";
    case 7: return "Enhanced Position Record, type 29";
    default: return "Unknown";
    }
}

// SNR (0.25 dB-Hz) of an expanded record's C/N0 in dB-Hz.
uint8_t expanded_snr(double dbhz) {
    const double v = dbhz * 4.0;
    // Written as a negated test so that NaN gives 0 along with negative values. The upper limit
    // keeps the cast within a byte: 45.3 dB-Hz gives 181, and 63.75 or more gives 255.
    return !(v >= 0.0) ? 0 : v >= 255.0 ? 255 : static_cast<uint8_t>(v);
}

// Observations of a type-0 record (`rec`, n bytes) with the record
// interpretation flags `interp`.
int decode_observations(rawctrl_t* raw, rt17state_t* st, const uint8_t* rec, int n, int interp) {
    if (n < 17) {
        trace_log_elapsed(2, "RT17: Observation record length %d < 17 bytes. Record discarded.\n", n);
        return RAW_ERROR;
    }
    // The record gives milliseconds of the week. The satellite count is at byte 16 and the entries
    // start at byte 17.
    const double tow = be_r8(rec) * 0.001;
    const int week = resolve_week(raw, st, tow);
    const gnsstime_t t = gnsstime_from_gpsweek(week, tow);
    const int count = rec[16];
    const bool concise = interp & 1;
    const bool tail = interp & 2;
    const int header = concise ? 6 : 8;
    // Block sizes of the concise and the expanded form. A concise entry with L1, L2 and tail takes
    // 6 + 21 + 13 + 3 = 43 bytes, the expanded one 8 + 40 + 24 + 12 = 84.
    const int l1_bytes = concise ? 21 : 40, l2_bytes = concise ? 13 : 24, tail_bytes = concise ? 3 : 12;
    obsset_t& pending = raw->obs_pending;
    int nobs = 0;
    int pos = 17;
    for (int i = 0; i < count && i < RAW_MAX_OBS; i++) {
        // Checked in two steps: the header must fit before its flags can be read, and only those
        // flags tell the size of the whole entry.
        if (pos + header > n) {
            trace_log_elapsed(2, "RT17: Observation entry %d beyond the record of %d bytes. Record discarded.\n",
                              i + 1, n);
            return RAW_ERROR;
        }
        const uint8_t* entry = rec + pos;
        const int prn = entry[0], f1 = entry[1], f2 = entry[2];
        const bool has_l1 = f1 & 0x40, has_l2 = f1 & 0x01;
        const int size = header + (has_l1 ? l1_bytes : 0) + (has_l2 ? l2_bytes : 0) + (tail ? tail_bytes : 0);
        if (pos + size > n) {
            trace_log_elapsed(2, "RT17: Observation entry %d beyond the record of %d bytes. Record discarded.\n",
                              i + 1, n);
            return RAW_ERROR;
        }
        // Advancing here, before the entry is decoded, lets the skip of an unknown satellite below
        // continue at the next entry.
        pos += size;
        if (!concise && !(entry[3] & 1)) return RAW_NONE;  // no usable data in the expanded record
        satobs_t o{};
        o.time = t;
        double P1 = 0.0, dP2 = 0.0;
        const uint8_t* q = entry + header;
        if (has_l1) {
            if (concise) {
                o.snr[0] = q[0];
                P1 = be_r8(q + 1);
                // The phase is stored with its sign reversed, and only if its flag bit is set;
                // otherwise L stays 0. L2 follows the same rule with its own bit.
                if (f1 & 0x10) o.L[0] = -be_r8(q + 9);
                o.D[0] = be_r4(q + 17);
            } else {
                o.snr[0] = expanded_snr(be_r8(q));
                P1 = be_r8(q + 8);
                if (f1 & 0x10) o.L[0] = -be_r8(q + 16);
                o.D[0] = raw_to_float(be_r8(q + 24));
            }
            q += l1_bytes;
        }
        if (has_l2) {
            if (concise) {
                o.snr[1] = q[0];
                // One flag covers both the L2 phase and the L2 pseudorange, which is sent as a
                // difference from L1.
                if (f1 & 0x20) {
                    o.L[1] = -be_r8(q + 1);
                    dP2 = be_r4(q + 9);
                }
            } else {
                o.snr[1] = expanded_snr(be_r8(q));
                if (f1 & 0x20) {
                    o.L[1] = -be_r8(q + 8);
                    dP2 = be_r8(q + 16);
                }
            }
            q += l2_bytes;
        }
        if (tail && !concise) o.D[1] = raw_to_float(be_r8(q + 4));
        o.P[0] = P1;
        // An L1 range of 22000000.0 m with a difference of 3.5 m gives 22000003.5 m on L2. A
        // difference of exactly 0 is taken as no L2 range.
        o.P[1] = dP2 != 0.0 ? dP2 + P1 : 0.0;
        o.code[0] = P1 == 0.0 ? CODE_NONE : (f2 & 1) ? CODE_L1P : CODE_L1C;
        // The order of the tests matters: when f2 has both bit 4 and bit 2 set, the result is L2W.
        // Without a range the code is CODE_NONE, whatever the flags say.
        o.code[1] = o.P[1] == 0.0 ? CODE_NONE : (f2 & 4) ? CODE_L2W : (f2 & 2) ? CODE_L2P : CODE_L2C;
        o.lli[0] = (f1 & 0x02) ? LLI_SLIP : 0;
        o.lli[1] = static_cast<uint8_t>(((f1 & 0x04) ? LLI_SLIP : 0) | ((f2 & 4) && o.P[1] != 0.0 ? 4 : 0));
        const int sat = sat_from_system(SYS_GPS, prn);
        // An unknown PRN costs only this satellite, unlike a truncated entry, which discards the
        // record.
        if (!sat) {
            trace_log_elapsed(2, "RT17: Satellite number error, PRN=%d.\n", prn);
            continue;
        }
        o.sat = static_cast<uint8_t>(sat);
        pending.data[nobs++] = o;
    }
    // The count is stored even when it is 0, so a record without a usable satellite empties the
    // previous epoch and returns RAW_NONE.
    for (int i = 0; i < nobs; i++) raw->obs_data.data[i] = pending.data[i];
    raw->obs_data.n = nobs;
    raw->msg_time = t;
    if (nobs > 0 && trace_enabled(2)) {
        trace_log_elapsed(2, "RT17: Observations output:\n");
        trace_obsdata(2, raw->obs_data.data, nobs);
    }
    return nobs > 0 ? RAW_OBS : RAW_NONE;
}

// Takes only the week and time from the record, through set_week, so there is never a result to
// report. Both the joined length and the block's own length byte must cover the 7 bytes read.
int decode_enhanced_position(rawctrl_t* raw, rt17state_t* st, const uint8_t* rec, int n) {
    const int block = n > 0 ? rec[0] : 0;
    if (n < 7 || block < 7) {
        trace_log_elapsed(2, "RT17: Enhanced Position record block #1 length %d < 7 bytes. Record discarded.\n",
                          n < 7 ? n : block);
        return RAW_NONE;
    }
    set_week(raw, st, be_i2(rec + 1), be_i4(rec + 3) * 0.001);
    return RAW_NONE;
}

// The record bytes of every packet of the message, joined in place at the
// start of the message buffer: their count.
int join_records(rt17state_t* st, int skip, bool check_interp) {
    uint8_t* m = st->message;
    // Must be read before the loop, as the first move overwrites the start of the buffer.
    const int interp = m[7];
    int out = 0;
    for (int pos = 0; pos + 4 <= st->message_bytes;) {
        const int len = m[pos + 3];
        if (check_interp && m[pos + 7] != interp) {
            trace_log_elapsed(2, "RT17: Inconsistent Record Interpretation Flags within a single RAWDATA message.\n");
        }
        const int from = pos + 4 + skip, count = len - skip;
        if (count > 0) {
            // Source and destination can overlap, which memcpy does not allow.
            std::memmove(m + out, m + from, static_cast<size_t>(count));
            out += count;
        }
        pos += len + 6;
    }
    return out;
}

int decode_rawdata(rawctrl_t* raw, rt17state_t* st) {
    // Record type and flags are saved before join_records, which overwrites the headers they sit
    // in. The first packet's flags then apply to the whole message.
    const int type = st->message[4];
    const int interp = st->message[7];
    trace_log_elapsed(3, "RT17: Trimble packet type=0x57 (RAWDATA), Recordtype=%d (%s), Length=%d.\n", type,
                      record_name(type), st->message_length);
    const int n = join_records(st, 4, true);
    switch (type) {
    case 0: return decode_observations(raw, st, st->message, n, interp);
    case 7: return decode_enhanced_position(raw, st, st->message, n);
    default: trace_log_elapsed(3, "RT17: Packet not processed.\n"); return RAW_NONE;
    }
}

// ---- GENOUT (GSOF) ----

const char* gsof_name(int type) {
    switch (type) {
    case 1: return "Position Time";
    case 2: return "Latitude Longitude Height";
    case 3: return "ECEF Position";
    case 4: return "Local Datum LLH Position";
    case 5: return "Local Zone ENU Position";
    case 6: return "ECEF Delta";
    case 7: return "Tangent Plane Delta";
    case 8: return "Velocity Data";
    case 9: return "DOP Information";
    case 10: return "Clock Information";
    case 11: return "Position VCV Information";
    case 12: return "Position Sigma Information";
    case 13: return "SV Brief Information";
    case 14: return "SV Detailed Information";
    case 15: return "Receiver Serial Number";
    case 16: return "Current Time UTC";
    case 26: return "Position Time UTC";
    case 27: return "Attitude Information";
    case 33: return "All SV Brief Information";
    case 34: return "All SV Detailed Information";
    case 35: return "Received Base Information";
    case 37: return "Battery and Memory Information";
    case 40: return "L-Band Status Information";
    case 41: return "Base Position and Quality Indicator";
    default: return "Unknown";
    }
}

int decode_genout(rawctrl_t* raw, rt17state_t* st) {
    // Joining first lets a GSOF record run across a page boundary. The 3 bytes skipped are the
    // reply number, page and last page.
    const int n = join_records(st, 3, false);
    const uint8_t* g = st->message;
    int result = RAW_NONE;
    for (int pos = 0; pos + 2 <= n;) {
        const int type = g[pos], len = g[pos + 1];
        // Records decoded before this point keep their effect, including a station result.
        if (pos + 2 + len > n) break;  // a remainder shorter than its record
        const uint8_t* r = g + pos;    // offsets from the type byte
        // Moves on before the switch, so a record that is too short or not handled is stepped over
        // by its stated length.
        pos += 2 + len;
        trace_log_elapsed(3, "RT17: Trimble packet type=0x40 (GENOUT), GSOF record type=%d (%s), Length=%d.\n",
                          type, gsof_name(type), len);
        switch (type) {
        case 1:
        case 26:
        case 41:
            if (len < 6) {
                trace_log_elapsed(2, "RT17: GSOF %s message record length %d < 6 bytes. Record discarded.\n",
                                  type == 1 ? "Position Time" : type == 26 ? "Position Time UTC"
                                                                          : "Base Position and Quality Indicator",
                                  len);
                break;
            }
            // Bytes 2-5 hold milliseconds of the week and bytes 6-7 the week, which is why 6 data
            // bytes are enough.
            set_week(raw, st, be_i2(r + 6), be_i4(r + 2) * 0.001);
            break;
        case 16:
            if (len < 9) {
                trace_log_elapsed(2, "RT17: GSOF Current Time message record length %d < 9 bytes. Record discarded.\n",
                                  len);
                break;
            }
            // The time is used only if bit 0 of the flag byte is set. That byte is the ninth data
            // byte, hence the length check above.
            if (r[10] & 1) set_week(raw, st, be_i2(r + 6), be_i4(r + 2) * 0.001);
            break;
        case 15:
            if (len < 15) {
                trace_log_elapsed(2, "RT17: GSOF Receiver Serial Number record length %d < 15 bytes. Record discarded.\n",
                                  len);
                break;
            }
            std::snprintf(raw->station.receiver_serial, sizeof raw->station.receiver_serial, "%u", be_u4(r + 2));
            break;
        case 3:
            if (len < 24) {
                trace_log_elapsed(2, "RT17: GSOF ECEF Position record length %d < 24 bytes. Record discarded.\n",
                                  len);
                break;
            }
            for (int i = 0; i < 3; i++) {
                // The position replaces the approximate one and the antenna offsets are zeroed, so
                // no earlier offset stays attached to it. The result stays RAW_STATION even if
                // other records follow.
                raw->station.approx_position[i] = be_r8(r + 2 + 8 * i);
                raw->station.antenna_delta[i] = 0.0;
            }
            raw->station.antenna_height = 0.0;
            raw->station.delta_kind = 0;
            result = RAW_STATION;
            break;
        default: trace_log_elapsed(3, "RT17: GSOF message not processed.\n"); break;
        }
    }
    return result;
}

// ---- packets ----

// A complete RAWDATA or GENOUT packet joins its message; the message is
// decoded after its last page.
int take_page(rawctrl_t* raw, rt17state_t* st, bool rawdata) {
    const uint8_t* p = st->frame.packet;
    const char* kind = rawdata ? "RAWDATA" : "GENOUT";
    // RAWDATA packs both numbers into one byte and counts from 1, so 0x13 is page 1 of 3. GENOUT
    // uses two bytes and counts from 0, so its last page is one less than the number of pages.
    const int page = rawdata ? p[5] >> 4 : p[5];
    const int last = rawdata ? p[5] & 0x0F : p[6];
    const int reply = rawdata ? p[6] : p[4];
    const int first_page = rawdata ? 1 : 0;
    // With page 1 held, page 3 drops both. A new page 1 drops only the held one and starts a
    // message, as does a first page with another reply number.
    if (st->message_bytes != 0 && (reply != st->reply || page != st->page + 1)) {
        trace_log_elapsed(2, "RT17: %s packet sequence number mismatch or page out of order. %u %s packets discarded.\n",
                          kind, static_cast<unsigned>(page), kind);
        clear_message(st);
        // A first page begins the next message rather than going with the
        // unfinished one.
        if (page != first_page) return RAW_NONE;
    }
    if (st->message_bytes == 0) {
        if (page != first_page) {
            trace_log_elapsed(rawdata ? 2 : 3, "RT17: First %s packet is not page #%d. Packet discarded.\n", kind,
                              first_page);
            return RAW_NONE;
        }
        st->reply = reply;
    }
    // Tested before copying. The whole message is dropped, since later pages could not be joined
    // to it without this one.
    if (st->message_bytes + st->frame.bytes > MESSAGE_BYTES) {
        trace_log_elapsed(2, "RT17: Buffer would overflow. %u %s packets discarded.\n", static_cast<unsigned>(page),
                          kind);
        clear_message(st);
        return RAW_NONE;
    }
    std::memcpy(st->message + st->message_bytes, p, static_cast<size_t>(st->frame.bytes));
    st->message_bytes += st->frame.bytes;
    st->message_length += st->frame.length;
    if (page != last) {
        st->page = page;
        return RAW_NONE;
    }
    const int result = rawdata ? decode_rawdata(raw, st) : decode_genout(raw, st);
    // Needed whatever the decoder returned: the buffer no longer holds whole packets after the
    // in-place join, and the next first page must find it empty.
    clear_message(st);
    return result;
}

// Lists the same types as the switch in handle_packet; a new packet type has to be added in both
// places.
bool rt17_type(uint8_t type) { return type == GENOUT || type == RETSVDATA || type == RAWDATA; }

const trimble::framing_texts RT17_TEXTS = {
    "RT17: Prospective packet did not end with an ETX character. Some data lost.",
    "RT17: Packet checksum failure. Packet discarded."};

// A whole packet that passed its framing checks.
int handle_packet(void* context, const uint8_t* p, int length) {
    auto* raw = static_cast<rawctrl_t*>(context);
    rt17state_t* st = state_of(raw);
    const int type = p[2];
    raw_label(raw, "RT17 0x%02X (%4d)", type, length);
    switch (type) {
    case RETSVDATA: return decode_retsvdata(raw, st);
    case RAWDATA: return take_page(raw, st, true);
    case GENOUT: return take_page(raw, st, false);
    default:
        trace_log_elapsed(2, "RT17: Packet is not GENOUT, RAWDATA or RETSVDATA. Packet discarded.\n");
        return RAW_NONE;
    }
}

}  // namespace

int init_rt17pkt(rawctrl_t* raw) {
    // Other formats need no state from here, so this counts as success; 0 is returned only when
    // memory runs out.
    if (raw->format != RAWFMT_RT17) return 1;
    // The zero fill is the valid starting state: week unknown, no flags set and no message in
    // progress.
    auto* st = static_cast<rt17state_t*>(std::calloc(1, sizeof(rt17state_t)));
    if (!st) {
        trace_log_elapsed(0, "RT17: unable to allocate RT17 dependent private data structure.\n");
        return 0;
    }
    // The control structure owns the state until free_rt17pkt. The format must stay the same in
    // between, as both access and release depend on it.
    raw->rcv_state = st;
    return 1;
}

void free_rt17pkt(rawctrl_t* raw) {
    if (raw->format != RAWFMT_RT17 || !raw->rcv_state) return;
    std::memset(raw->rcv_state, 0, sizeof(rt17state_t));
    std::free(raw->rcv_state);
    // Makes a second call harmless and lets input_rt17pkt see that there is no state.
    raw->rcv_state = nullptr;
}

int input_rt17pkt(rawctrl_t* raw, uint8_t data) {
    rt17state_t* st = state_of(raw);
    if (!st) return RAW_NONE;
    return trimble::input_byte(&st->frame, data, rt17_type, RT17_TEXTS, handle_packet, raw);
}

// Feeds bytes until one completes a message with a nonzero result; the next call goes on from the
// following byte. RAW_NONE means that RAW_MSG_BYTES bytes passed without a result, not that the
// file has ended.
int input_rt17pktf(rawctrl_t* raw, FILE* fp) {
    for (int i = 0; i < RAW_MSG_BYTES; i++) {
        const int c = std::fgetc(fp);
        if (c == EOF) {
            // Clearing the end-of-file mark lets a later call read on if the file has grown. A
            // partly received packet stays in the state meanwhile.
            std::clearerr(fp);
            return RAW_EOF;
        }
        const int result = input_rt17pkt(raw, static_cast<uint8_t>(c));
        if (result) return result;
    }
    return RAW_NONE;
}
