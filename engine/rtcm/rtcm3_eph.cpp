// RTCM 3 broadcast ephemeris messages: 1019 GPS, 1020 GLONASS, 1042/63
// BeiDou, 1044 QZSS, 1045 Galileo F/NAV and 1046 Galileo I/NAV.
#include "rtcm/rtcm3_eph.h"

#include <cmath>
#include <cstring>

#include "common/bits.h"
#include "common/satellites.h"
#include "common/trace.h"
#include "rinex/rinex_nav.h"  // qzss_fit_from_rinex: the engine's form of the QZSS fit flag
#include "rtcm/rtcm3_station.h"
#include "rtcm/rtcm_control.h"

namespace {

// Semicircles to radians: the value the broadcast interface documents.
constexpr double SC2RAD = 3.1415926535898;

// Exact power of two for the scale factors of the broadcast fields, so scaling adds no rounding of
// its own.
double p2(int e) { return std::ldexp(1.0, e); }

// A control whose time was never set is recognised by both parts being zero.
bool time_is_zero(gnsstime_t t) { return t.time == 0 && t.fraction == 0.0; }

// Reference for week and day resolution: the control's time, or the
// operating-system clock while that is unset.
gnsstime_t reference_time(const rtcmctr_t* rtcm) {
    // The fallback clock is only returned, not stored, so the control's time stays unset after a
    // Keplerian message.
    return time_is_zero(rtcm->time) ? gnsstime_utc_to_gps(gnsstime_now()) : rtcm->time;
}

// Full GPS week of a 10-bit week, nearest the reference (never below 1560).
int full_gps_week(int week, gnsstime_t ref) {
    int w = 0;
    gnsstime_to_gpsweek(ref, &w);
    if (w < 1560) w = 1560;
    // Adds the number of 1024-week cycles that brings the week closest to the reference. For week
    // 100 and reference week 2200, (2200 - 100 + 512) / 1024 gives 2, hence 2148. The added 512
    // turns the truncating division into rounding.
    return week + (w - week + 512) / 1024 * 1024;
}

// The reference is converted to BeiDou time before its week is counted, because the result is
// later combined with BeiDou seconds of week. A week within 511 of the reference comes back
// unchanged.
int resolve_bds_week(int week, gnsstime_t ref_gps) {
    int w = 0;
    gnsstime_to_bdsweek(gnsstime_gps_to_bds(ref_gps), &w);
    if (w < 1) w = 1;
    return week + (w - week + 512) / 1024 * 1024;
}

// Must pass before any field is read, as the reader itself has no bounds check. The limits count
// from the start of the buffer, like the read positions: the 1019 fields run from bit 36 to bit
// 512.
bool length_ok(const rtcmctr_t* rtcm, int type, int bits) {
    if (rtcm3_frame_bits(rtcm) >= bits) return true;
    trace_log(2, "rtcm3 %d length error: len=%d\n", type, rtcm->frame_length);
    return false;
}

// Plain substring search, so an option is found anywhere in the options text.
bool has_option(const rtcmctr_t* rtcm, const char* option) {
    return std::strstr(rtcm->options, option) != nullptr;
}

// Entry of a Keplerian ephemeris; null (traced) when the control has no
// ephemeris buffer for the satellite.
kepleph_t* eph_entry(rtcmctr_t* rtcm, int type, int sat) {
    // Slots are indexed by satellite number - 1, and the range test keeps both the read and the
    // later write inside the array.
    if (!rtcm->nav.eph || sat < 1 || sat > rtcm->nav.n) {
        trace_log(2, "rtcm3 %d: no ephemeris buffer for sat=%d\n", type, sat);
        return nullptr;
    }
    return &rtcm->nav.eph[sat - 1];
}

// Common last step of the Keplerian decoders. It returns 2 when the record was stored, 0 for a
// repeat that was skipped and -1 without a slot. The caller judges what counts as a repeat, since
// that differs between systems, and -EPHALL stores repeats as well.
int store_eph(rtcmctr_t* rtcm, int type, const kepleph_t& eph, bool repeat_of_stored) {
    kepleph_t* slot = eph_entry(rtcm, type, eph.sat);
    if (!slot) return -1;
    if (!has_option(rtcm, "-EPHALL") && repeat_of_stored) return 0;
    *slot = eph;
    // Set only when a record was really stored, so after a skipped repeat it still names the
    // earlier satellite.
    rtcm->last_eph_sat = eph.sat;
    return 2;
}

// Fields shared by the Keplerian messages, read by the decoders below.
struct reader_t {
    // Each read advances the position by its own length, so the order of the statements in the
    // decoders is the bit layout of the message. Moving, dropping or resizing one read shifts
    // every field after it.
    const uint8_t* b;
    int pos;
    uint32_t u(int len) {
        const uint32_t v = read_bits_u(b, pos, len);
        pos += len;
        return v;
    }
    int32_t s(int len) {
        const int32_t v = read_bits_s(b, pos, len);
        pos += len;
        return v;
    }
    // Sign-magnitude fields carry a sign bit followed by the absolute value, not two's complement;
    // GLONASS uses them.
    double sm(int len) {
        const double v = read_bits_sign_magnitude(b, pos, len);
        pos += len;
        return v;
    }
};

// Galileo 1045 / 1046: the common part up to BGD E5a/E1 (bit 510).
struct gal_fields_t {
    // Raw header values kept beside the partly filled record, for the trace and description and
    // for the week and time conversion in decode_galileo.
    int prn, week, iode, sisa;
    double toc, toes;
    kepleph_t eph;
};

gal_fields_t read_galileo(const rtcmctr_t* rtcm) {
    gal_fields_t g{};
    kepleph_t& e = g.eph;
    // Bit 36 is the first after the 24-bit frame header and the 12-bit message number.
    reader_t r{rtcm->buffer, 36};
    g.prn = static_cast<int>(r.u(6));
    g.week = static_cast<int>(r.u(12));
    g.iode = static_cast<int>(r.u(10));
    g.sisa = static_cast<int>(r.u(8));
    // Angles and their rates arrive in semicircles and are stored in radians, while the harmonic
    // terms cuc, cus, cic and cis are in radians already and take no SC2RAD.
    e.idot = r.s(14) * p2(-43) * SC2RAD;
    g.toc = r.u(14) * 60.0;
    e.af2 = r.s(6) * p2(-59);
    e.af1 = r.s(21) * p2(-46);
    e.af0 = r.s(31) * p2(-34);
    e.crs = r.s(16) * p2(-5);
    e.delta_n = r.s(16) * p2(-43) * SC2RAD;
    e.m0 = r.s(32) * p2(-31) * SC2RAD;
    e.cuc = r.s(16) * p2(-29);
    e.ecc = r.u(32) * p2(-33);
    e.cus = r.s(16) * p2(-29);
    // The message carries the square root of the semi-major axis; the record stores the axis
    // itself, squared below.
    const double sqrt_a = r.u(32) * p2(-19);
    g.toes = r.u(14) * 60.0;
    e.cic = r.s(16) * p2(-29);
    e.omega0 = r.s(32) * p2(-31) * SC2RAD;
    e.cis = r.s(16) * p2(-29);
    e.i0 = r.s(32) * p2(-31) * SC2RAD;
    e.crc = r.s(16) * p2(-5);
    e.omega = r.s(32) * p2(-31) * SC2RAD;
    e.omega_dot = r.s(24) * p2(-43) * SC2RAD;
    e.tgd[0] = r.s(10) * p2(-32);
    e.a = sqrt_a * sqrt_a;
    e.iode = g.iode;
    e.ura = g.sisa;
    e.toe_sow = g.toes;
    return g;
}

// Handles both Galileo messages: the shared fields first, then the tail, which differs from bit
// 510 on. The message is described even when an option then drops it. Results are those of
// store_eph, with -1 also for a short frame or an unknown satellite.
int decode_galileo(rtcmctr_t* rtcm, bool fnav) {
    const int type = fnav ? 1045 : 1046;
    if (!length_ok(rtcm, type, fnav ? 520 : 528)) return -1;
    gal_fields_t g = read_galileo(rtcm);
    kepleph_t& e = g.eph;
    const uint8_t* b = rtcm->buffer;
    if (fnav) {
        const int hs = static_cast<int>(read_bits_u(b, 510, 2));
        const int dvs = static_cast<int>(read_bits_u(b, 512, 1));
        // Status bits are placed as in the RINEX health word, with the E5a validity bit at 8 and
        // the E5a status from 16. A status of 1 with the validity bit set gives 24.
        e.health = hs * 16 + dvs * 8;
        e.code = 258;  // F/NAV, clock for E5a/E1
        trace_log(4, "decode_type1045: prn=%d iode=%d toe=%.0f\n", g.prn, g.iode, g.toes);
        rtcm3_describe(rtcm, " prn=%2d iode=%3d week=%d toe=%6.0f toc=%6.0f hs=%d dvs=%d", g.prn,
                       g.iode, g.week, g.toes, g.toc, hs, dvs);
    } else {
        // Only I/NAV has this second group delay, so the status fields begin 10 bits later than in
        // F/NAV.
        e.tgd[1] = read_bits_s(b, 510, 10) * p2(-32);
        const int hs_e5b = static_cast<int>(read_bits_u(b, 520, 2));
        const int dvs_e5b = static_cast<int>(read_bits_u(b, 522, 1));
        const int hs_e1 = static_cast<int>(read_bits_u(b, 523, 2));
        const int dvs_e1 = static_cast<int>(read_bits_u(b, 525, 1));
        // In the same health word E5b takes the bits from 64 up and E1 the lowest three. E5b
        // status 1, E1 status 2 and E1 validity bit 1 give 128 + 4 + 1 = 133.
        e.health = hs_e5b * 128 + dvs_e5b * 64 + hs_e1 * 2 + dvs_e1;
        e.code = 513;  // I/NAV, clock for E5b/E1
        trace_log(4, "decode_type1046: prn=%d iode=%d toe=%.0f\n", g.prn, g.iode, g.toes);
        rtcm3_describe(rtcm, " prn=%2d iode=%3d week=%d toe=%6.0f toc=%6.0f hs=%d %d dvs=%d %d",
                       g.prn, g.iode, g.week, g.toes, g.toc, hs_e5b, hs_e1, dvs_e5b, dvs_e1);
    }
    e.sat = sat_from_system(SYS_GAL, g.prn);
    if (!e.sat) {
        trace_log(2, "rtcm3 %d satellite number error: prn=%d\n", type, g.prn);
        return -1;
    }
    // Each option names the message type to keep, so -GALINAV drops F/NAV and -GALFNAV drops
    // I/NAV. Both types write to the same slot of a satellite.
    if (has_option(rtcm, fnav ? "-GALINAV" : "-GALFNAV")) return 0;
    // The 12-bit Galileo week needs no reference time, unlike the 10-bit GPS week.
    e.week = g.week + 1024;  // Galileo week 0 is GPS week 1024
    e.toe = gnsstime_from_gpsweek(e.week, g.toes);
    e.toc = gnsstime_from_gpsweek(e.week, g.toc);
    e.ttr = rtcm->time;
    // The slot is looked up here as well as in store_eph because the repeat test reads the stored
    // record and must not run on a null slot.
    const kepleph_t* stored = eph_entry(rtcm, type, e.sat);
    if (!stored) return -1;
    return store_eph(rtcm, type, e, stored->iode == e.iode);
}

}  // namespace

// Reads the fields in message order, resolves the satellite and the week, then hands the record to
// store_eph. Nothing in the control's ephemeris changes before that last step.
int decode_type1019(rtcmctr_t* rtcm) {
    if (!length_ok(rtcm, 1019, 512)) return -1;
    kepleph_t e{};
    reader_t r{rtcm->buffer, 36};
    const int prn = static_cast<int>(r.u(6));
    const int week = static_cast<int>(r.u(10));
    e.ura = static_cast<int>(r.u(4));
    e.code = static_cast<int>(r.u(2));
    e.idot = r.s(14) * p2(-43) * SC2RAD;
    e.iode = static_cast<int>(r.u(8));
    // Clock and ephemeris times are sent in units of 16 s, so a raw value of 450 is 7200 s of the
    // week.
    const double toc = r.u(16) * 16.0;
    e.af2 = r.s(8) * p2(-55);
    e.af1 = r.s(16) * p2(-43);
    e.af0 = r.s(22) * p2(-31);
    e.iodc = static_cast<int>(r.u(10));
    e.crs = r.s(16) * p2(-5);
    e.delta_n = r.s(16) * p2(-43) * SC2RAD;
    e.m0 = r.s(32) * p2(-31) * SC2RAD;
    e.cuc = r.s(16) * p2(-29);
    e.ecc = r.u(32) * p2(-33);
    e.cus = r.s(16) * p2(-29);
    const double sqrt_a = r.u(32) * p2(-19);
    e.toe_sow = r.u(16) * 16.0;
    e.cic = r.s(16) * p2(-29);
    e.omega0 = r.s(32) * p2(-31) * SC2RAD;
    e.cis = r.s(16) * p2(-29);
    e.i0 = r.s(32) * p2(-31) * SC2RAD;
    e.crc = r.s(16) * p2(-5);
    e.omega = r.s(32) * p2(-31) * SC2RAD;
    e.omega_dot = r.s(24) * p2(-43) * SC2RAD;
    e.tgd[0] = r.s(8) * p2(-31);
    e.health = static_cast<int>(r.u(6));
    e.flag = static_cast<int>(r.u(1));
    // A clear flag stands for the 4-hour fit interval; a set flag is stored as 0.
    e.fit = r.u(1) ? 0.0 : 4.0;
    e.a = sqrt_a * sqrt_a;

    trace_log(4, "decode_type1019: prn=%d iode=%d toe=%.0f\n", prn, e.iode, e.toe_sow);
    rtcm3_describe(rtcm, " prn=%2d iode=%3d iodc=%3d week=%d toe=%6.0f toc=%6.0f svh=%02X", prn,
                   e.iode, e.iodc, week, e.toe_sow, toc, static_cast<unsigned>(e.health));
    // Numbers from 40 up denote SBAS satellites and are moved up by 80, so 40 becomes 120 and the
    // field's maximum of 63 becomes 143.
    const int sys = prn >= 40 ? SYS_SBS : SYS_GPS;
    const int id = prn >= 40 ? prn + 80 : prn;
    e.sat = sat_from_system(sys, id);
    if (!e.sat) {
        trace_log(2, "rtcm3 1019 satellite number error: prn=%d\n", id);
        return -1;
    }
    // Both times below are built from the resolved week, so it has to be fixed first.
    e.week = full_gps_week(week, reference_time(rtcm));
    e.toe = gnsstime_from_gpsweek(e.week, e.toe_sow);
    e.toc = gnsstime_from_gpsweek(e.week, toc);
    e.ttr = rtcm->time;
    const kepleph_t* stored = eph_entry(rtcm, 1019, e.sat);
    if (!stored) return -1;
    return store_eph(rtcm, 1019, e, stored->iode == e.iode);
}

// Carries the same orbit terms as 1019 but in another order, with the week, accuracy and health
// near the end, so the two read sequences cannot be shared.
int decode_type1044(rtcmctr_t* rtcm) {
    if (!length_ok(rtcm, 1044, 509)) return -1;
    kepleph_t e{};
    reader_t r{rtcm->buffer, 36};
    // The 4-bit id counts from 192, so id 1 is satellite 193.
    const int prn = static_cast<int>(r.u(4)) + 192;
    const double toc = r.u(16) * 16.0;
    e.af2 = r.s(8) * p2(-55);
    e.af1 = r.s(16) * p2(-43);
    e.af0 = r.s(22) * p2(-31);
    e.iode = static_cast<int>(r.u(8));
    e.crs = r.s(16) * p2(-5);
    e.delta_n = r.s(16) * p2(-43) * SC2RAD;
    e.m0 = r.s(32) * p2(-31) * SC2RAD;
    e.cuc = r.s(16) * p2(-29);
    e.ecc = r.u(32) * p2(-33);
    e.cus = r.s(16) * p2(-29);
    const double sqrt_a = r.u(32) * p2(-19);
    e.toe_sow = r.u(16) * 16.0;
    e.cic = r.s(16) * p2(-29);
    e.omega0 = r.s(32) * p2(-31) * SC2RAD;
    e.cis = r.s(16) * p2(-29);
    e.i0 = r.s(32) * p2(-31) * SC2RAD;
    e.crc = r.s(16) * p2(-5);
    e.omega = r.s(32) * p2(-31) * SC2RAD;
    e.omega_dot = r.s(24) * p2(-43) * SC2RAD;
    e.idot = r.s(14) * p2(-43) * SC2RAD;
    e.code = static_cast<int>(r.u(2));
    const int week = static_cast<int>(r.u(10));
    e.ura = static_cast<int>(r.u(4));
    e.health = static_cast<int>(r.u(6));
    e.tgd[0] = r.s(8) * p2(-31);
    e.iodc = static_cast<int>(r.u(10));
    // The record keeps the QZSS fit-interval flag in the engine's one form.
    e.fit = qzss_fit_from_rinex(r.u(1));
    e.a = sqrt_a * sqrt_a;

    trace_log(4, "decode_type1044: prn=%d iode=%d toe=%.0f\n", prn, e.iode, e.toe_sow);
    rtcm3_describe(rtcm, " prn=%3d iode=%3d iodc=%3d week=%d toe=%6.0f toc=%6.0f svh=%02X", prn,
                   e.iode, e.iodc, week, e.toe_sow, toc, static_cast<unsigned>(e.health));
    e.sat = sat_from_system(SYS_QZS, prn);
    if (!e.sat) {
        trace_log(2, "rtcm3 1044 satellite number error: prn=%d\n", prn);
        return -1;
    }
    e.week = full_gps_week(week, reference_time(rtcm));
    e.toe = gnsstime_from_gpsweek(e.week, e.toe_sow);
    e.toc = gnsstime_from_gpsweek(e.week, toc);
    e.ttr = rtcm->time;
    const kepleph_t* stored = eph_entry(rtcm, 1044, e.sat);
    if (!stored) return -1;
    // A change of the clock issue alone is enough to store the record again, unlike in 1019 where
    // only iode is compared.
    return store_eph(rtcm, 1044, e, stored->iode == e.iode && stored->iodc == e.iodc);
}

// BeiDou fields differ from 1019 in width and scale: times are in units of 8 s, and the harmonic
// terms have 18 bits. The scale factors therefore cannot be copied between the two.
int decode_type1042(rtcmctr_t* rtcm) {
    if (!length_ok(rtcm, 1042, 535)) return -1;
    kepleph_t e{};
    reader_t r{rtcm->buffer, 36};
    const int prn = static_cast<int>(r.u(6));
    const int week = static_cast<int>(r.u(13));
    e.ura = static_cast<int>(r.u(4));
    e.idot = r.s(14) * p2(-43) * SC2RAD;
    e.iode = static_cast<int>(r.u(5));
    const double toc = r.u(17) * 8.0;
    e.af2 = r.s(11) * p2(-66);
    e.af1 = r.s(22) * p2(-50);
    e.af0 = r.s(24) * p2(-33);
    e.iodc = static_cast<int>(r.u(5));
    e.crs = r.s(18) * p2(-6);
    e.delta_n = r.s(16) * p2(-43) * SC2RAD;
    e.m0 = r.s(32) * p2(-31) * SC2RAD;
    e.cuc = r.s(18) * p2(-31);
    e.ecc = r.u(32) * p2(-33);
    e.cus = r.s(18) * p2(-31);
    const double sqrt_a = r.u(32) * p2(-19);
    e.toe_sow = r.u(17) * 8.0;
    e.cic = r.s(18) * p2(-31);
    e.omega0 = r.s(32) * p2(-31) * SC2RAD;
    e.cis = r.s(18) * p2(-31);
    e.i0 = r.s(32) * p2(-31) * SC2RAD;
    e.crc = r.s(18) * p2(-6);
    e.omega = r.s(32) * p2(-31) * SC2RAD;
    e.omega_dot = r.s(24) * p2(-43) * SC2RAD;
    // Group delays come in units of 0.1 ns, a decimal scale and not a power of two.
    e.tgd[0] = r.s(10) * 1e-10;
    e.tgd[1] = r.s(10) * 1e-10;
    e.health = static_cast<int>(r.u(1));
    e.a = sqrt_a * sqrt_a;

    trace_log(4, "decode_type1042: prn=%d iode=%d toe=%.0f\n", prn, e.iode, e.toe_sow);
    rtcm3_describe(rtcm, " prn=%2d iode=%3d iodc=%3d week=%d toe=%6.0f toc=%6.0f svh=%02X", prn,
                   e.iode, e.iodc, week, e.toe_sow, toc, static_cast<unsigned>(e.health));
    e.sat = sat_from_system(SYS_CMP, prn);
    if (!e.sat) {
        trace_log(2, "rtcm3 1042 satellite number error: prn=%d\n", prn);
        return -1;
    }
    e.week = resolve_bds_week(week, reference_time(rtcm));
    // The week and toe_sow stay in BeiDou time, while toe and toc are converted to GPS time like
    // those of the other records.
    e.toe = gnsstime_bds_to_gps(gnsstime_from_bdsweek(e.week, e.toe_sow));
    e.toc = gnsstime_bds_to_gps(gnsstime_from_bdsweek(e.week, toc));
    e.ttr = rtcm->time;
    const kepleph_t* stored = eph_entry(rtcm, 1042, e.sat);
    if (!stored) return -1;
    // Both issue numbers have only 5 bits and soon recur, so the reference time must match as well
    // before a message counts as a repeat.
    const bool repeat = gnsstime_diff(stored->toe, e.toe) == 0.0 && stored->iode == e.iode &&
                        stored->iodc == e.iodc;
    return store_eph(rtcm, 1042, e, repeat);
}

int decode_type1045(rtcmctr_t* rtcm) { return decode_galileo(rtcm, true); }
int decode_type1046(rtcmctr_t* rtcm) { return decode_galileo(rtcm, false); }

// GLONASS sends position, velocity and acceleration instead of Keplerian elements, so this decoder
// fills its own record type and array and does not go through store_eph. The return values have
// the same meaning.
int decode_type1020(rtcmctr_t* rtcm) {
    if (!length_ok(rtcm, 1020, 384)) return -1;
    gloeph_t g{};
    reader_t r{rtcm->buffer, 36};
    const int prn = static_cast<int>(r.u(6));
    const int fcn = static_cast<int>(r.u(5));
    // Skipped fields still have to move the position, or all later reads would be misaligned.
    r.pos += 4;  // almanac health, health availability, P1
    // Declarators in one statement are initialised from left to right, so hours, minutes and the
    // half-minute bit are read in message order.
    const double tk_h = r.u(5), tk_m = r.u(6), tk_s = r.u(1) * 30.0;
    const int bn = static_cast<int>(r.u(1));
    r.pos += 1;  // P2
    const int tb = static_cast<int>(r.u(7));
    for (int k = 0; k < 3; k++) {
        // Each axis sends velocity, position and acceleration in turn. The values are in
        // kilometres, and the factor 1e3 brings them to metres.
        g.vel[k] = r.sm(24) * p2(-20) * 1e3;
        g.pos[k] = r.sm(27) * p2(-11) * 1e3;
        g.acc[k] = r.sm(5) * p2(-30) * 1e3;
    }
    r.pos += 1;  // P3
    g.gamn = r.sm(11) * p2(-40);
    r.pos += 3;  // P, ln
    g.taun = r.sm(22) * p2(-30);

    trace_log(4, "decode_type1020: prn=%d tk=%02.0f:%02.0f:%02.0f\n", prn, tk_h, tk_m, tk_s);
    rtcm3_describe(rtcm, " prn=%2d tk=%02.0f:%02.0f:%02.0f frq=%2d bn=%d tb=%d", prn, tk_h, tk_m,
                   tk_s, fcn - 7, bn, tb);
    g.sat = sat_from_system(SYS_GLO, prn);
    if (!g.sat) {
        trace_log(2, "rtcm3 1020 satellite number error: prn=%d\n", prn);
        return -1;
    }
    // GLONASS slots are indexed by the number within the system, not by the engine's satellite
    // number, so the limit is ng.
    if (!rtcm->nav.geph || prn > rtcm->nav.ng) {
        trace_log(2, "rtcm3 1020: no ephemeris buffer for prn=%d\n", prn);
        return -1;
    }
    // The frequency channel is sent with an offset of 7: a raw 0 is channel -7 and 13 is channel
    // 6.
    g.frq = fcn - 7;
    g.health = bn;
    // The message has no issue number of its own, so the index of the 15-minute interval serves as
    // one.
    g.iode = tb & 0x7F;

    // Frame and reference times are times of the Moscow day: resolve them to
    // the UTC day nearest the control's time.
    if (time_is_zero(rtcm->time)) rtcm->time = gnsstime_utc_to_gps(gnsstime_now());
    int week = 0;
    const double t = gnsstime_to_gpsweek(gnsstime_gps_to_utc(rtcm->time), &week);
    // Second of the UTC day; t - d is therefore the midnight that starts it, from which the times
    // below are counted.
    const double d = std::fmod(t, 86400.0);
    auto nearest = [&](double s) {
        // Moves a second of day by one day when it lies more than 12 hours from the current one.
        // At d = 80000, a frame time of 01:00 Moscow gives 3600 - 10800 = -7200, which becomes
        // 79200, or 22:00 UTC of the same day.
        if (s < d - 43200.0) {
            s += 86400.0;
        } else if (s > d + 43200.0) {
            s -= 86400.0;
        }
        return gnsstime_utc_to_gps(gnsstime_from_gpsweek(week, t - d + s));
    };
    g.tof = nearest(tk_h * 3600.0 + tk_m * 60.0 + tk_s - 10800.0);
    // tb counts 15-minute intervals of the Moscow day: 95 is 85500 s, less three hours 74700 s
    // UTC.
    g.toe = nearest(tb * 900.0 - 10800.0);

    gloeph_t* stored = &rtcm->nav.geph[prn - 1];
    // Reference times less than a second apart count as equal. Health is compared too, so a
    // satellite that changes its status within the same interval is stored again.
    if (!has_option(rtcm, "-EPHALL") && std::fabs(gnsstime_diff(g.toe, stored->toe)) < 1.0 &&
        g.health == stored->health) {
        return 0;
    }
    *stored = g;
    rtcm->last_eph_sat = g.sat;
    return 2;
}
