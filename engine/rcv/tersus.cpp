// Tersus binary logs: the OEM4 binary framing with range logs, GPS, GLONASS
// and BeiDou ephemerides and GPS ionosphere/UTC parameters. Everything but
// the GPS ephemeris log is the OEM4 decoding with the Tersus differences
// (novatel_internal.h); answers in other message formats are decoded too.
#include <cmath>

#include "rcv/novatel_internal.h"
#include "rinex/rinex_nav.h"  // ura_to_index

namespace {

using namespace novatel;

constexpr int ID_GPSEPHEMB = 7;
constexpr int ID_IONUTCB = 8;
constexpr int ID_RANGEB = 43;
constexpr int ID_RANGECMPB = 140;
constexpr int ID_GLOEPHEMERISB = 723;
constexpr int ID_BD2EPHEMB = 1047;
constexpr int ID_BDSEPHEMERISB = 1696;

// The toe, toc and transmission fields are bare times of week, so they are held back until the
// week is settled at the end. decode_tersus has to set msg_time first, as toe is placed against
// it.
int decode_gpsephemb(rawctrl_t* raw) {
    trace_log(3, "decode_gpsephemb: len=%d\n", raw->msg_len);
    // The last field read is the eight-byte one at offset 244, which ends at 252; longer logs are
    // accepted.
    if (raw->msg_len < 252) {
        trace_log(2, "tersus gpsephemb length error: len=%d\n", raw->msg_len);
        return RAW_ERROR;
    }
    const uint8_t* p = raw->msg_buf;
    const int prn = le_u2(p + 28);
    const int sat = sat_from_system(SYS_GPS, prn);
    if (!sat) {
        trace_log(2, "tersus gpsephemb prn error: prn=%d\n", prn);
        return RAW_ERROR;
    }
    const uint32_t iode1 = le_u4(p + 44), iode2 = le_u4(p + 48);
    // The two IODE copies must agree, or orbit terms from different issues could be mixed.
    if (iode1 != iode2) {
        trace_log(2, "tersus gpsephemb iode error: iode=%u %u\n", iode1, iode2);
        return RAW_ERROR;
    }
    raw_label_append(raw, " prn=%3d", prn);
    kepleph_t e{};
    e.sat = sat;
    const double tow = le_r8(p + 32);
    e.health = static_cast<int>(le_u4(p + 40));
    e.iode = static_cast<int>(iode1);
    const double toe = le_r8(p + 60);
    e.a = le_r8(p + 68);
    e.delta_n = le_r8(p + 76);
    e.m0 = le_r8(p + 84);
    e.ecc = le_r8(p + 92);
    e.omega = le_r8(p + 100);
    e.cuc = le_r8(p + 108);
    e.cus = le_r8(p + 116);
    e.crc = le_r8(p + 124);
    e.crs = le_r8(p + 132);
    e.cic = le_r8(p + 140);
    e.cis = le_r8(p + 148);
    e.i0 = le_r8(p + 156);
    e.idot = le_r8(p + 164);
    e.omega0 = le_r8(p + 172);
    e.omega_dot = le_r8(p + 180);
    e.iodc = static_cast<int>(le_u4(p + 188));
    const double toc = le_r8(p + 192);
    e.tgd[0] = le_r8(p + 200);
    e.af0 = le_r8(p + 208);
    e.af1 = le_r8(p + 216);
    e.af2 = le_r8(p + 224);
    e.ura = ura_to_index(le_r8(p + 244));

    // The week of toe: the week field as a 10-bit week near the clock, then
    // the one that puts toe within half a week of the message time.
    int week = resolve_gps_week(static_cast<int>(le_u4(p + 52) % 1024));
    // Example: msg_time is 604790 s into week 2149 and toe is 0 with the same week field. dt is
    // -604790, so the week becomes 2150 and toe lies 10 s ahead.
    const double dt = gnsstime_diff(gnsstime_from_gpsweek(week, toe), raw->msg_time);
    if (dt > 302400.0) week--;
    else if (dt < -302400.0) week++;
    e.week = week;
    e.toe_sow = toe;
    e.toe = gnsstime_from_gpsweek(week, toe);
    e.toc = gnsstime_from_gpsweek(week, toc);
    // tow is first put in the week of toe, which is one too late when the data was sent before the
    // rollover and toe lies after it; raw_near_week is given toe to settle that.
    e.ttr = raw_near_week(gnsstime_from_gpsweek(week, tow), e.toe);
    const kepleph_t* stored = raw_stored_eph(raw, sat);
    // All three must match: an IODE can come round again, and a new toe or IODC alone also counts
    // as a change. The null check comes first because toe is read through the pointer.
    const bool unchanged = stored && gnsstime_diff(stored->toe, e.toe) == 0.0 &&
                           stored->iode == e.iode && stored->iodc == e.iodc;
    return raw_store_eph(raw, e, unchanged);
}

int decode_tersus(rawctrl_t* raw, bool* rejected) {
    const uint8_t* p = raw->msg_buf;
    const int type = le_u2(p + 4);
    trace_log(3, "decode_tersus: type=%3d len=%d\n", type, raw->msg_len);
    if (!crc_ok(raw)) {
        trace_log(2, "tersus crc error: type=%3d len=%d\n", type, raw->msg_len);
        *rejected = true;
        return RAW_ERROR;
    }
    const int week = le_u2(p + 14);
    // Leaves before msg_time is touched, so the earlier clock stands. rejected is not set here:
    // the CRC matched and only the content is refused.
    if (week == 0) {
        trace_log(3, "tersus week error: type=%3d len=%d\n", type, raw->msg_len);
        return RAW_ERROR;
    }
    // The week is cut to ten bits before it is resolved, so 2149 goes in as 101. This has to
    // precede the dispatch, since decode_gpsephemb measures toe against the message time.
    raw->msg_time = gnsstime_from_gpsweek(resolve_gps_week(week % 1024), le_u4(p + 16) * 0.001);
    if (raw->msg_text_on) {
        char text[64];
        // The two bits from byte 6 only go into the label; no message is turned away for them.
        raw_label(raw, "TERSUS%4d (%4d): msg=%d %s", type, raw->msg_len, (p[6] >> 4) & 3,
                  gnsstime_text(raw->msg_time, text, 2));
    }
    switch (type) {
    case ID_GPSEPHEMB: return decode_gpsephemb(raw);
    case ID_IONUTCB: return decode_ionutcb(raw, dialect::tersus);
    case ID_RANGEB: return decode_rangeb(raw, dialect::tersus);
    case ID_RANGECMPB: return decode_rangecmpb(raw, dialect::tersus);
    case ID_GLOEPHEMERISB: return decode_gloephemerisb(raw, dialect::tersus);
    case ID_BD2EPHEMB:
        trace_log(3, "tersus bd2ephemb not supported\n");
        return RAW_NONE;
    case ID_BDSEPHEMERISB: return decode_bdsephemerisb(raw, dialect::tersus);
    default: return RAW_NONE;
    }
}

// Byte-wise and file input share this description, so they differ only in where the bytes come
// from.
const raw_framing FRAMING = oem4_framing(dialect::tersus, decode_tersus);

}  // namespace

int input_tersus(rawctrl_t* raw, uint8_t data) {
    if (trace_enabled(5)) trace_log(5, "input_tersus: data=%02x\n", data);
    return raw_frame_byte(raw, data, FRAMING);
}

int input_tersusf(rawctrl_t* raw, FILE* fp) {
    trace_log(4, "input_tersusf:\n");
    raw_source src{raw, fp, nullptr};
    return raw_read_frame(raw, src, FRAMING);
}
