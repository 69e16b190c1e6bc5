// NovAtel OEM4/OEM6 navigation logs: raw and decoded ephemerides of GPS,
// QZSS, GLONASS, Galileo and BeiDou, almanacs, ionosphere/UTC parameters,
// SBAS frames and the raw navigation pages that are only logged. The
// ionosphere/UTC, GLONASS and BeiDou ephemeris logs are shared with Tersus.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/bits.h"

#include "rcv/novatel_internal.h"
#include "rinex/rinex_nav.h"  // ura_to_index

namespace {

using namespace novatel;

// The Galileo almanac inclination is the one angle here that is built in degrees, so it needs this
// factor; the other angles are copied as received.
constexpr double DEG2RAD = 3.14159265358979323846 / 180.0;

// Message ids that decode_oem4_nav switches on. A new log needs an id here and a case there,
// otherwise it falls to the default and yields RAW_NONE.
constexpr int ID_IONUTC = 8;
constexpr int ID_RAWEPHEM = 41;
constexpr int ID_RAWALM = 74;
constexpr int ID_RAWWAASFRAME = 287;
constexpr int ID_GLOEPHEMERIS = 723;
constexpr int ID_RAWSBASFRAME = 973;
constexpr int ID_RAWCNAVFRAME = 1066;
constexpr int ID_GALALMANAC = 1120;
constexpr int ID_GALCLOCK = 1121;
constexpr int ID_GALEPHEMERIS = 1122;
constexpr int ID_GALIONO = 1127;
constexpr int ID_QZSSRAWEPHEM = 1330;
constexpr int ID_QZSSRAWSUBFRAME = 1331;
constexpr int ID_QZSSIONUTC = 1347;
constexpr int ID_GALFNAVRAWPAGE = 1413;
constexpr int ID_GALINAVRAWWORD = 1414;
constexpr int ID_BDSEPHEMERIS = 1696;

// The message is at least `min` bytes long (header included); otherwise the
// log's length error "<prefix> <log> length error" is traced.
bool length_ok(const rawctrl_t* raw, int min, const char* prefix, const char* log) {
    trace_log(3, "decode_%s: len=%d\n", log, raw->msg_len);
    // A message of exactly `min` bytes passes. The decoders test this before reading fixed
    // offsets, because the le_ readers get a bare pointer and cannot know where the message ends.
    if (raw->msg_len >= min) return true;
    trace_log(2, "%s %s length error: len=%d\n", prefix, log, raw->msg_len);
    return false;
}

// Common body of the GPS and QZSS logs: the caller picks the destination arrays, so one layout
// serves both systems. Offsets count from the start of the message, whose header takes the first
// 28 bytes.
int ion_utc(rawctrl_t* raw, const char* prefix, const char* log, double* ion, double* utc) {
    if (!length_ok(raw, 136, prefix, log)) return RAW_ERROR;
    const uint8_t* p = raw->msg_buf;
    for (int i = 0; i < 8; i++) ion[i] = le_r8(p + 28 + 8 * i);
    utc[0] = le_r8(p + 100);
    utc[1] = le_r8(p + 108);
    // The two integers precede the doubles in the message but follow them in the array. The week
    // has to land in utc[3], the element that raw_expand_utc_week treats as the week.
    utc[2] = le_u4(p + 96);
    utc[3] = le_u4(p + 92);
    // The leap second count is a single field shared by the systems, so whichever ionosphere/UTC
    // log came last sets it.
    raw->nav_data.leaps = le_i4(p + 124);
    return RAW_IONUTC;
}

// Subframes 1..3 at three offsets of the message as the ephemeris of a
// GPS or QZSS satellite; `iodc_too` also compares the clock's issue of data
// for the duplicate rule.
int lnav_log(rawctrl_t* raw, int sat, int prn, int at1, int at2, int at3, bool iodc_too,
             const char* subframe_error) {
    const uint8_t* p = raw->msg_buf;
    kepleph_t eph;
    // All three subframes come from one message, so a failure here means a bad message and is an
    // error. decode_ephem, which gathers subframes over several messages, treats the same failure
    // as nothing to report.
    if (!lnav_ephemeris(p + at1, p + at2, p + at3, sat, &eph)) {
        trace_log(2, "%s: prn=%d\n", subframe_error, prn);
        return RAW_ERROR;
    }
    const kepleph_t* stored = raw_stored_eph(raw, sat);
    // A slot that holds no matching issue counts as changed. GPS passes false for `iodc_too` and
    // is judged by iode alone; for QZSS a new iodc with the same iode is still stored.
    const bool unchanged = stored && stored->iode == eph.iode && (!iodc_too || stored->iodc == eph.iodc);
    return raw_store_eph(raw, eph, unchanged);
}

int decode_rawephemb(rawctrl_t* raw) {
    if (!length_ok(raw, 130, "oem4", "rawephemb")) return RAW_ERROR;
    const uint32_t prn = le_u4(raw->msg_buf + 28);
    // The bound is tested on the unsigned value, before the cast: a corrupt number such as
    // 4294967295 would otherwise turn into a negative int.
    const int sat = prn < 256 ? sat_from_system(SYS_GPS, static_cast<int>(prn)) : 0;
    if (!sat) {
        trace_log(2, "oem4 rawephemb satellite number error: prn=%u\n", prn);
        return RAW_ERROR;
    }
    trace_log(4, "decode_rawephemb: sat=%2d\n", sat);
    // Three subframes of 30 bytes lie back to back at 40, 70 and 100, so the last ends at byte
    // 130, the length demanded above.
    return lnav_log(raw, sat, static_cast<int>(prn), 40, 70, 100, false,
                    "oem4 rawephemb subframe error");
}

// Shared by both QZSS raw logs, which keep the satellite number at the same offset. Returns 0
// after tracing, and the callers turn that into RAW_ERROR.
int qzss_satellite(const rawctrl_t* raw) {
    const uint32_t prn = le_u4(raw->msg_buf + 28);
    const int sat = prn < 256 ? sat_from_system(SYS_QZS, static_cast<int>(prn)) : 0;
    if (!sat) trace_log(2, "oem4 qzssrawephemb satellite number error: prn=%u\n", prn);
    return sat;
}

int decode_qzssrawsubframeb(rawctrl_t* raw) {
    // The three subframes reach byte 130.
    if (!length_ok(raw, 130, "oem4", "qzssrawsubframeb")) return RAW_ERROR;
    const int sat = qzss_satellite(raw);
    if (!sat) return RAW_ERROR;
    return lnav_log(raw, sat, static_cast<int>(le_u4(raw->msg_buf + 28)), 40, 70, 100, true,
                    "oem4 qzssrawsubframeb subframe error");
}

// Brings one subframe per message. Each is kept in the satellite's frame buffer, and the arrival
// of subframe 3 triggers decoding, so 1 and 2 must have been stored before it.
int decode_qzssrawephemb(rawctrl_t* raw) {
    if (!length_ok(raw, 72, "oem4", "qzssrawephemb")) return RAW_ERROR;
    const int sat = qzss_satellite(raw);
    if (!sat) return RAW_ERROR;
    const uint32_t id = le_u4(raw->msg_buf + 32);
    raw_label_append(raw, " prn=%3u id=%u", le_u4(raw->msg_buf + 28), id);
    // Other subframe ids are left out before the copy, because raw_lnav_subframe computes an
    // address from the id without checking it.
    if (id < 1 || id > 3) return RAW_NONE;
    std::memcpy(raw_lnav_subframe(raw, sat, static_cast<int>(id)), raw->msg_buf + 36,
                RAW_LNAV_SUBFRAME_BYTES);
    // decode_ephem reads all three buffered subframes again and checks their ids, so a subframe 3
    // that arrives without its partners yields RAW_NONE.
    return id == 3 ? decode_ephem(raw, sat) : RAW_NONE;
}

int decode_rawalmb(rawctrl_t* raw) {
    trace_log(3, "decode_rawalmb: len=%d\n", raw->msg_len);
    // The page count ends at byte 40, so a shorter message cannot even be asked how many pages it
    // has.
    if (raw->msg_len < 40) return RAW_NONE;
    const uint32_t pages = le_u4(raw->msg_buf + 36);
    // The loop is bounded by the announced count and by the bytes present. With a length of 136,
    // 40 + 32 * 3 = 136, so three pages are read even if the count says more. The 64-bit
    // arithmetic keeps a huge count from wrapping the product.
    for (uint32_t i = 0; i < pages && 40 + 32 * (static_cast<int64_t>(i) + 1) <= raw->msg_len;
         i++) {
        // Each record is 32 bytes and the subframe starts after its first two. decodefrm writes
        // into the almanac table directly, so the log reports RAW_NONE even when almanacs were
        // updated.
        decodefrm(raw->msg_buf + 40 + 32 * i + 2, nullptr, raw->nav_data.alm, nullptr, nullptr,
                  nullptr);
    }
    return RAW_NONE;
}

int decode_rawwaasframeb(rawctrl_t* raw) {
    if (!length_ok(raw, 76, "oem4", "rawwaasframeb")) return RAW_ERROR;
    uint32_t prn = le_u4(raw->msg_buf + 32);
    // The range 183 to 191 is moved up by ten, so 183 is stored as 193. It is tested first because
    // the shift must happen before the SBAS range check could turn the number away.
    if (prn >= 183 && prn <= 191) {
        prn += 10;  // QZSS L1-SAIF numbering
    } else if (prn < MIN_PRN_SBS || prn > MAX_PRN_SBS) {
        return RAW_NONE;
    }
    int week = 0;
    const double tow = gnsstime_to_gpsweek(raw->msg_time, &week);
    raw->sbas_msg.week = week;
    // Week and seconds come from the message header time, and the fraction of a second is dropped.
    raw->sbas_msg.tow = static_cast<int>(tow);
    raw->sbas_msg.prn = static_cast<int>(prn);
    std::memcpy(raw->sbas_msg.msg, raw->msg_buf + 40, SBAS_MSG_BYTES);
    return RAW_SBAS;
}

int decode_gloephemeris(rawctrl_t* raw, dialect d) {
    if (!length_ok(raw, 172, trace_name(d), "gloephemerisb")) return RAW_ERROR;
    const uint8_t* p = raw->msg_buf;
    // The log sends GLONASS slots with 37 added, so 38 is slot 1. The frequency number below is
    // offset by 7 in the same way, so 8 means channel 1.
    const int prn = le_u2(p + 28) - 37;
    const int sat = sat_from_system(SYS_GLO, prn);
    if (!sat) {
        trace_log(2, "%s gloephemerisb prn error: prn=%d\n", trace_name(d), prn);
        return RAW_ERROR;
    }
    raw_label_append(raw, " prn=%3d", prn);
    gloeph_t g{};
    g.sat = sat;
    g.frq = le_u2(p + 30) - 7;
    const int week = le_u2(p + 34);
    // Milliseconds are rounded to the nearest whole second: 345617999 gives 345618. Truncation
    // would have put the reference time one second early.
    const double tow = std::floor(le_u4(p + 36) * 0.001 + 0.5);
    g.iode = static_cast<int>(le_u4(p + 48) & 0x7F);
    g.health = static_cast<int>(le_u4(p + 52));
    for (int i = 0; i < 3; i++) {
        g.pos[i] = le_r8(p + 56 + 8 * i);
        g.vel[i] = le_r8(p + 80 + 8 * i);
        g.acc[i] = le_r8(p + 104 + 8 * i);
    }
    g.taun = le_r8(p + 128);
    g.gamn = le_r8(p + 144);
    g.dtaun = 0.0;
    g.age = static_cast<int>(le_u4(p + 164));
    // Frame time: seconds of the (GLONASS) day less the time offset, on
    // the day of the reference time.
    double tof = static_cast<double>(le_u4(p + 152)) - static_cast<double>(le_u4(p + 40));
    tof += std::floor(tow / 86400.0) * 86400.0;
    // Choose the day that puts the frame within half a day of the reference time. With tow 173700
    // and a difference of 85982, the sum is 258782, more than 43200 above tow, so a day is taken
    // off and 172382 remains.
    if (tof < tow - 43200.0) tof += 86400.0;
    else if (tof > tow + 43200.0) tof -= 86400.0;
    g.toe = gnsstime_from_gpsweek(week, tow);
    g.tof = gnsstime_from_gpsweek(week, tof);
    const gloeph_t* stored = raw_stored_geph(raw, sat);
    // The same reference time with a different health value counts as new, so a satellite that
    // turns unhealthy within an ephemeris interval is still reported.
    const bool unchanged = stored && std::fabs(gnsstime_diff(g.toe, stored->toe)) < 1.0 &&
                           stored->health == g.health;
    return raw_store_geph(raw, g, unchanged);
}

int decode_galephemerisb(rawctrl_t* raw) {
    if (!length_ok(raw, 248, "oem4", "galephemrisb")) return RAW_ERROR;
    const uint8_t* p = raw->msg_buf;
    const uint32_t prn = le_u4(p + 28);
    const int sat = prn < 256 ? sat_from_system(SYS_GAL, static_cast<int>(prn)) : 0;
    if (!sat) {
        trace_log(2, "oemv galephemeris satellite error: prn=%u\n", prn);
        return RAW_ERROR;
    }
    const bool fnav_received = le_u4(p + 32) & 1;
    const bool inav_received = le_u4(p + 36) & 1;
    kepleph_t e{};
    e.sat = sat;
    // Packs six fields into one word: the two-bit values of bytes 40 to 42 go to bits 1-2, 4-5 and
    // 7-8, and the one-bit flags of bytes 43 to 45 to bits 0, 3 and 6. With byte 40 at 1 and byte
    // 43 at 1 the result is 3.
    e.health = ((p[40] & 3) << 1) | ((p[41] & 3) << 4) | ((p[42] & 3) << 7) | (p[43] & 1) |
               ((p[44] & 1) << 3) | ((p[45] & 1) << 6);
    e.ura = p[46];
    e.iode = e.iodc = static_cast<int>(le_u4(p + 48));
    const double toe = le_u4(p + 52);
    const double sqrt_a = le_r8(p + 56);
    e.a = sqrt_a * sqrt_a;
    e.delta_n = le_r8(p + 64);
    e.m0 = le_r8(p + 72);
    e.ecc = le_r8(p + 80);
    e.omega = le_r8(p + 88);
    e.cuc = le_r8(p + 96);
    e.cus = le_r8(p + 104);
    e.crc = le_r8(p + 112);
    e.crs = le_r8(p + 120);
    e.cic = le_r8(p + 128);
    e.cis = le_r8(p + 136);
    e.i0 = le_r8(p + 144);
    e.idot = le_r8(p + 152);
    e.omega0 = le_r8(p + 160);
    e.omega_dot = le_r8(p + 168);
    // -GALINAV wins over -GALFNAV. With neither option set, I/NAV is taken unless F/NAV alone was
    // received; both flags equal, set or clear, also selects I/NAV.
    const bool inav = raw_has_option(raw, "-GALINAV") ||
                      (!raw_has_option(raw, "-GALFNAV") &&
                       (inav_received || inav_received == fnav_received));
    const int clock = inav ? 204 : 176;  // I/NAV or F/NAV clock block
    const double toc = le_u4(p + clock);
    e.af0 = le_r8(p + clock + 4);
    e.af1 = le_r8(p + clock + 12);
    e.af2 = le_r8(p + clock + 20);
    // Records which message type the clock came from. A satellite has one slot for both types, so
    // the duplicate test below compares this code too and does not mistake one type for the other.
    e.code = inav ? 513 : 258;
    e.tgd[0] = le_r8(p + 232);
    e.tgd[1] = le_r8(p + 240);

    int week = 0;
    const double tow = gnsstime_to_gpsweek(raw->msg_time, &week);
    const double dt = gnsstime_diff(gnsstime_from_gpsweek(week, toe), raw->msg_time);
    // The log's toe has no week, so the header's week is moved until toe lies within half a week
    // of the message. At tow 100 with toe 604200 the difference is 604100, so toe belongs to the
    // previous week.
    if (dt > 302400.0) week--;
    else if (dt < -302400.0) week++;
    e.week = week;
    e.toe_sow = toe;
    e.toe = gnsstime_from_gpsweek(week, toe);
    // The clock time and the reception time are first placed in the week of toe and then moved to
    // the nearest week, as either can lie across the week boundary from toe.
    e.toc = raw_near_week(gnsstime_from_gpsweek(week, toc), e.toe);
    e.ttr = raw_near_week(gnsstime_from_gpsweek(week, tow), e.toe);
    raw_label_append(raw, " prn=%3u iod=%3d toes=%6.0f", prn, e.iode, toe);
    const kepleph_t* stored = raw_stored_eph(raw, sat);
    const bool unchanged = stored && stored->iode == e.iode && stored->code == e.code;
    return raw_store_eph(raw, e, unchanged);
}

int decode_galalmanacb(rawctrl_t* raw) {
    if (!length_ok(raw, 128, "oem4", "galephemrisb")) return RAW_ERROR;
    const uint8_t* p = raw->msg_buf;
    const uint32_t prn = le_u4(p + 28);
    const int sat = prn < 256 ? sat_from_system(SYS_GAL, static_cast<int>(prn)) : 0;
    if (!sat) {
        trace_log(2, "oemv galalmanac satellite error: prn=%u\n", prn);
        return RAW_ERROR;
    }
    almanac_t a{};
    a.sat = sat;
    // Same bit positions as in the ephemeris health, but the almanac supplies no one-bit flags, so
    // bits 0, 3 and 6 stay zero.
    a.health = ((p[40] & 3) << 1) | ((p[41] & 3) << 4) | ((p[42] & 3) << 7);
    a.week = static_cast<int>(le_u4(p + 48));
    a.toa_sow = le_u4(p + 52);
    a.toa = gnsstime_from_galweek(a.week, a.toa_sow);
    a.ecc = le_r8(p + 56);
    a.omega_dot = le_r8(p + 64);
    a.omega0 = le_r8(p + 72);
    a.omega = le_r8(p + 80);
    a.m0 = le_r8(p + 88);
    a.af0 = le_r8(p + 96);
    a.af1 = le_r8(p + 104);
    const double sqrt_a = le_r8(p + 112) + 5440.7073988590855;  // nominal root of a
    // The received value is a difference of square roots, so it has to be added to the nominal
    // root before squaring.
    a.a = sqrt_a * sqrt_a;
    // A received offset of 0.3 degrees gives 56.3 degrees, about 0.9826 rad.
    a.i0 = (le_r8(p + 120) + 56.0) * DEG2RAD;  // offset from the nominal 56 degrees
    // The almanac replaces the stored one without a duplicate test, and RAW_NONE tells the caller
    // nothing of the update.
    raw->nav_data.alm[sat - 1] = a;
    return RAW_NONE;
}

int decode_galclockb(rawctrl_t* raw) {
    if (!length_ok(raw, 92, "oem4", "galclockb")) return RAW_ERROR;
    const uint8_t* p = raw->msg_buf;
    double* utc = raw->nav_data.utc_gal;
    utc[0] = le_r8(p + 28);
    utc[1] = le_r8(p + 36);
    utc[2] = le_u4(p + 48);
    utc[3] = le_u4(p + 52);
    return RAW_IONUTC;
}

int decode_galionob(rawctrl_t* raw) {
    if (!length_ok(raw, 57, "oem4", "galionob")) return RAW_ERROR;
    for (int i = 0; i < 3; i++) raw->nav_data.ion_gal[i] = le_r8(raw->msg_buf + 28 + 8 * i);
    return RAW_IONUTC;
}

// The logs that are only traced: raw CNAV frames, Galileo F/NAV pages and
// I/NAV words.
int decode_rawcnavframeb(rawctrl_t* raw) {
    if (!length_ok(raw, 78, "oem4", "rawcnavframeb")) return RAW_ERROR;
    // The time and hex texts are built just for the trace, so the work is skipped when level 3 is
    // off. The buffer takes three characters per byte plus the terminator; the same pattern serves
    // the next two decoders.
    if (trace_enabled(3)) {
        const uint8_t* p = raw->msg_buf;
        char time[64], hex[3 * 38 + 1];
        trace_log(3, "%s PRN=%3u FRMID=%2u %s\n", gnsstime_text(raw->msg_time, time, 0),
                  le_u4(p + 32), le_u4(p + 36), raw_hex_text(p + 40, 38, hex, 38));
    }
    return RAW_NONE;
}

int decode_galfnavrawpageb(rawctrl_t* raw) {
    if (!length_ok(raw, 63, "oem4", "galfnavrawpageb")) return RAW_ERROR;
    if (trace_enabled(3)) {
        const uint8_t* p = raw->msg_buf;
        char time[64], hex[3 * 27 + 1];
        trace_log(3, "%s E%2u FNAV     (%2u) %s\n", gnsstime_text(raw->msg_time, time, 0),
                  le_u4(p + 32), read_bits_u(p + 36, 0, 6), raw_hex_text(p + 36, 27, hex, 27));
    }
    return RAW_NONE;
}

int decode_galinavrawwordb(rawctrl_t* raw) {
    if (!length_ok(raw, 56, "oem4", "galinavrawwordb")) return RAW_ERROR;
    if (trace_enabled(3)) {
        const uint8_t* p = raw->msg_buf;
        const uint8_t* word = p + 40;
        const uint32_t signal = le_u4(p + 36);
        const char* band = signal == 10433 ? "E1 " : signal == 10466 ? "E5A" : signal == 10499 ? "E5B" : "???";
        const int type = static_cast<int>(read_bits_u(word, 0, 6));
        gnsstime_t t = raw->msg_time;
        // Word type 0 carries its own week and time of week, valid when the two bits after the
        // type equal 2. In other cases the trace line shows the message time.
        if (type == 0 && read_bits_u(word, 6, 2) == 2) {
            t = gnsstime_from_galweek(static_cast<int>(read_bits_u(word, 96, 12)),
                                      read_bits_u(word, 108, 20));
        }
        char time[64], hex[3 * 16 + 1];
        trace_log(3, "%s E%2u INAV-%s (%2d) %s\n", gnsstime_text(t, time, 0), le_u4(p + 32), band,
                  type, raw_hex_text(word, 16, hex, 16));
    }
    return RAW_NONE;
}

}  // namespace

namespace novatel {

int decode_ionutcb(rawctrl_t* raw, dialect d) {
    return ion_utc(raw, trace_name(d), "ionutcb", raw->nav_data.ion_gps, raw->nav_data.utc_gps);
}

int decode_gloephemerisb(rawctrl_t* raw, dialect d) { return decode_gloephemeris(raw, d); }

int decode_bdsephemerisb(rawctrl_t* raw, dialect d) {
    if (!length_ok(raw, 224, trace_name(d), "bdsephemrisb")) return RAW_ERROR;
    const uint8_t* p = raw->msg_buf;
    // Tersus numbers BeiDou satellites from 161, so 161 becomes 1. The signed 64-bit type lets a
    // smaller number, such as 100, go to -60 and be refused by the range test instead of wrapping.
    const int64_t number = static_cast<int64_t>(le_u4(p + 28)) - (d == dialect::tersus ? 160 : 0);
    const int sat = number > 0 && number < 256 ? sat_from_system(SYS_CMP, static_cast<int>(number)) : 0;
    if (!sat) {
        trace_log(2, "%s bdsephemeris satellite error: prn=%lld\n",
                  d == dialect::tersus ? "tersus" : "oemv", static_cast<long long>(number));
        return RAW_ERROR;
    }
    kepleph_t e{};
    e.sat = sat;
    e.week = static_cast<int>(le_u4(p + 32));
    // The accuracy arrives as a value and is kept as an index, unlike the Galileo log, whose byte
    // is stored unchanged.
    e.ura = ura_to_index(le_r8(p + 36));
    e.health = static_cast<int>(le_u4(p + 44) & 1);
    e.tgd[0] = le_r8(p + 48);
    e.tgd[1] = le_r8(p + 56);
    e.iodc = static_cast<int>(le_u4(p + 64));
    const double toc = le_u4(p + 68);
    e.af0 = le_r8(p + 72);
    e.af1 = le_r8(p + 80);
    e.af2 = le_r8(p + 88);
    e.iode = static_cast<int>(le_u4(p + 96));
    const double toe = le_u4(p + 100);
    const double sqrt_a = le_r8(p + 104);
    e.a = sqrt_a * sqrt_a;
    e.ecc = le_r8(p + 112);
    e.omega = le_r8(p + 120);
    e.delta_n = le_r8(p + 128);
    e.m0 = le_r8(p + 136);
    e.omega0 = le_r8(p + 144);
    e.omega_dot = le_r8(p + 152);
    e.i0 = le_r8(p + 160);
    e.idot = le_r8(p + 168);
    e.cuc = le_r8(p + 176);
    e.cus = le_r8(p + 184);
    e.crc = le_r8(p + 192);
    e.crs = le_r8(p + 200);
    e.cic = le_r8(p + 208);
    e.cis = le_r8(p + 216);
    e.toe_sow = toe;
    // Week and seconds are in BeiDou time, so toe and toc are converted to GPS time. toe_sow stays
    // in BeiDou seconds and must not be compared with the converted toe.
    e.toe = gnsstime_bds_to_gps(gnsstime_from_bdsweek(e.week, toe));
    e.toc = gnsstime_bds_to_gps(gnsstime_from_bdsweek(e.week, toc));
    e.ttr = raw->msg_time;
    raw_label_append(raw, " prn=%3lld iod=%3d toes=%6.0f", static_cast<long long>(number), e.iode,
                     toe);
    const kepleph_t* stored = raw_stored_eph(raw, sat);
    // The reference time is compared besides the issue numbers, so a later set that reuses the
    // same numbers is still stored. The OEM4 dialect also demands an equal clock time; Tersus does
    // not.
    const bool unchanged = stored && gnsstime_diff(stored->toe, e.toe) == 0.0 &&
                           stored->iode == e.iode && stored->iodc == e.iodc &&
                           (d == dialect::tersus || gnsstime_diff(stored->toc, e.toc) == 0.0);
    return raw_store_eph(raw, e, unchanged);
}

// Entry point for the OEM4 navigation logs. The result code of the chosen decoder is passed on as
// it is; an id not listed gives RAW_NONE, not an error.
int decode_oem4_nav(rawctrl_t* raw, int type) {
    switch (type) {
    case ID_IONUTC: return decode_ionutcb(raw, dialect::oem4);
    case ID_RAWEPHEM: return decode_rawephemb(raw);
    case ID_RAWALM: return decode_rawalmb(raw);
    // Both SBAS frame logs are read with the same layout.
    case ID_RAWWAASFRAME:
    case ID_RAWSBASFRAME: return decode_rawwaasframeb(raw);
    case ID_GLOEPHEMERIS: return decode_gloephemerisb(raw, dialect::oem4);
    case ID_RAWCNAVFRAME: return decode_rawcnavframeb(raw);
    case ID_GALALMANAC: return decode_galalmanacb(raw);
    case ID_GALCLOCK: return decode_galclockb(raw);
    case ID_GALEPHEMERIS: return decode_galephemerisb(raw);
    case ID_GALIONO: return decode_galionob(raw);
    case ID_QZSSRAWEPHEM: return decode_qzssrawephemb(raw);
    case ID_QZSSRAWSUBFRAME: return decode_qzssrawsubframeb(raw);
    case ID_QZSSIONUTC:
        return ion_utc(raw, "oem4", "qzssionutcb", raw->nav_data.ion_qzs, raw->nav_data.utc_qzs);
    case ID_GALFNAVRAWPAGE: return decode_galfnavrawpageb(raw);
    case ID_GALINAVRAWWORD: return decode_galinavrawwordb(raw);
    case ID_BDSEPHEMERIS: return decode_bdsephemerisb(raw, dialect::oem4);
    default: return RAW_NONE;
    }
}

}  // namespace novatel
