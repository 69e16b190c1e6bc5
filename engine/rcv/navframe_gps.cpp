// GPS and QZSS LNAV subframes: ephemeris (subframes 1-3), almanac pages,
// health and configuration pages, ionosphere and UTC parameters (subframes 4
// and 5). The subframe is the ten 24-bit data words packed most significant
// bit first (240 bits), fields at their broadcast positions.
#include <cmath>

#include "common/bits.h"
#include "common/trace.h"
#include "rcv/navframe_support.h"
#include "rcv/rcv.h"

namespace {

using navframe::p2;
using navframe::SC2RAD;

// Decodes one GPS or QZSS subframe per call; decodefrm reads the subframe id and passes the buffer
// to the matching decoder, which returns that id, or 0 on failure. An ephemeris grows in the
// caller's record over three calls: subframe 3 checks itself against the issue numbers left by
// subframes 1 and 2 and settles the week from their times, so it must come last. Almanac pages
// likewise depend on a week stored earlier by a reference page.
constexpr int GPS_ALMANAC_SATS = 32;  // GPS almanac pages name PRN 1..32
constexpr int QZS_ALMANAC_SATS = 5;   // QZSS almanac pages name PRN 193..197

uint32_t U(const uint8_t* b, int pos, int len) { return read_bits_u(b, pos, len); }
int32_t S(const uint8_t* b, int pos, int len) { return read_bits_s(b, pos, len); }

void trace_frame(const char* name, const uint8_t* buff) {
    trace_log(5, "%s: buff=", name);
    // 30 bytes are the whole 240-bit subframe.
    trace_hex(5, buff, 30);
}

// Stores the clock, health and provisional times. decode_subfrm3 reads ttr and toc back and may
// move toc and the week once toe is known.
int decode_subfrm1(const uint8_t* buff, kepleph_t* eph) {
    trace_log(4, "decode_subfrm1:\n");
    trace_frame("decode_subfrm1", buff);
    const double tow = U(buff, 24, 17) * 6.0;
    const int week = static_cast<int>(U(buff, 48, 10));
    eph->code = static_cast<int>(U(buff, 58, 2));
    eph->ura = static_cast<int>(U(buff, 60, 4));
    eph->health = static_cast<int>(U(buff, 64, 6));
    const int iodc_high = static_cast<int>(U(buff, 70, 2));
    eph->flag = static_cast<int>(U(buff, 72, 1));
    const int tgd = S(buff, 160, 8);
    const int iodc_low = static_cast<int>(U(buff, 168, 8));
    const double toc = U(buff, 176, 16) * 16.0;
    eph->af2 = S(buff, 192, 8) * p2(-55);
    eph->af1 = S(buff, 200, 16) * p2(-43);
    eph->af0 = S(buff, 216, 22) * p2(-31);

    eph->tgd[0] = tgd == -128 ? 0.0 : tgd * p2(-31);  // -128: no group delay
    // The 10-bit issue number comes in two pieces: high 1 and low 44 give 256 + 44 = 300. Subframe
    // 3 is later compared with the low 8 bits only, here 44.
    eph->iodc = (iodc_high << 8) + iodc_low;
    // The broadcast week has 10 bits and repeats every 1024 weeks, so it is expanded before a time
    // is built from it.
    eph->week = resolve_gps_week(week);
    eph->ttr = gnsstime_from_gpsweek(eph->week, tow);
    eph->toc = gnsstime_from_gpsweek(eph->week, toc);
    return 1;
}

// Stores part of the orbit, and toe only as seconds of week: the week it belongs to depends on ttr
// from subframe 1. The iode kept here is what decode_subfrm3 checks against.
int decode_subfrm2(const uint8_t* buff, kepleph_t* eph) {
    trace_log(4, "decode_subfrm2:\n");
    trace_frame("decode_subfrm2", buff);
    eph->iode = static_cast<int>(U(buff, 48, 8));
    eph->crs = S(buff, 56, 16) * p2(-5);
    eph->delta_n = S(buff, 72, 16) * p2(-43) * SC2RAD;
    eph->m0 = S(buff, 88, 32) * p2(-31) * SC2RAD;
    eph->cuc = S(buff, 120, 16) * p2(-29);
    eph->ecc = U(buff, 136, 32) * p2(-33);
    eph->cus = S(buff, 168, 16) * p2(-29);
    const double sqrt_a = U(buff, 184, 32) * p2(-19);
    eph->toe_sow = U(buff, 216, 16) * 16.0;
    // A clear bit means 4 hours; the 0.0 stored for a set bit marks the flag and is not an
    // interval length.
    eph->fit = U(buff, 232, 1) ? 0.0 : 4.0;
    eph->a = sqrt_a * sqrt_a;
    return 2;
}

// Completes the ephemeris and needs iode, iodc, ttr, toc and toe_sow already in eph. On an issue
// mismatch it returns 0 before writing a field.
int decode_subfrm3(const uint8_t* buff, kepleph_t* eph) {
    trace_log(4, "decode_subfrm3:\n");
    trace_frame("decode_subfrm3", buff);
    const int iode = static_cast<int>(U(buff, 216, 8));
    // All three subframes must belong to one data set. With iodc 300 the low byte is 44, so
    // subframes 2 and 3 must both carry iode 44; otherwise a change of data between subframes
    // would give an orbit mixed from two sets.
    if (iode != eph->iode || iode != (eph->iodc & 0xFF)) {
        trace_log(3, "decode_subfrm3: iode mismatch: iode=%d %d iodc=%d\n", iode, eph->iode,
                  eph->iodc);
        return 0;
    }
    eph->cic = S(buff, 48, 16) * p2(-29);
    eph->omega0 = S(buff, 64, 32) * p2(-31) * SC2RAD;
    eph->cis = S(buff, 96, 16) * p2(-29);
    eph->i0 = S(buff, 112, 32) * p2(-31) * SC2RAD;
    eph->crc = S(buff, 144, 16) * p2(-5);
    eph->omega = S(buff, 160, 32) * p2(-31) * SC2RAD;
    eph->omega_dot = S(buff, 192, 24) * p2(-43) * SC2RAD;
    eph->idot = S(buff, 224, 14) * p2(-43) * SC2RAD;

    // Week handover between the transmission time and toe.
    int week = 0;
    double tow = gnsstime_to_gpsweek(eph->ttr, &week);
    const double toc = gnsstime_to_gpsweek(eph->toc, nullptr);
    // With tow 604782 and toe_sow 0 the week goes up by one and tow becomes -18. Shifting tow the
    // opposite way keeps ttr at the same instant when it is rebuilt from the new week.
    if (eph->toe_sow < tow - 302400.0) {
        week++;
        tow -= 604800.0;
    } else if (eph->toe_sow > tow + 302400.0) {
        week--;
        tow += 604800.0;
    }
    eph->toe = gnsstime_from_gpsweek(week, eph->toe_sow);
    eph->toc = gnsstime_from_gpsweek(week, toc);
    eph->ttr = gnsstime_from_gpsweek(week, tow);
    eph->week = week;
    return 3;
}

// One almanac page of satellite sat (written only once its week is known
// from a page 25).
void decode_almanac(const uint8_t* buff, int sat, almanac_t* alm) {
    trace_log(4, "decode_almanac: sat=%2d\n", sat);
    // Entries are indexed by sat - 1, so satellite 0 must be stopped here. Week 0 marks an entry
    // that decode_alm_reference has not filled yet.
    if (!alm || sat <= 0 || sat > MAX_SAT || alm[sat - 1].week == 0) return;
    almanac_t* a = &alm[sat - 1];
    a->sat = sat;
    a->ecc = U(buff, 56, 16) * p2(-21);
    const double toa = U(buff, 72, 8) * 4096.0;
    // Inclination is sent as an offset from 0.3 semicircles, so a raw 0 means 54 degrees.
    a->i0 = (0.3 + S(buff, 80, 16) * p2(-19)) * SC2RAD;
    a->omega_dot = S(buff, 96, 16) * p2(-38) * SC2RAD;
    a->health = static_cast<int>(U(buff, 112, 8));
    const double sqrt_a = U(buff, 120, 24) * p2(-11);
    a->a = sqrt_a * sqrt_a;
    a->omega0 = S(buff, 144, 24) * p2(-23) * SC2RAD;
    a->omega = S(buff, 168, 24) * p2(-23) * SC2RAD;
    a->m0 = S(buff, 192, 24) * p2(-23) * SC2RAD;
    // af0: 8 high bits (signed) at 216, 3 low bits at 235.
    a->af0 = (S(buff, 216, 8) * 8 + static_cast<int>(U(buff, 235, 3))) * p2(-20);
    // These 11 bits fill positions 224 to 234, between the two parts of af0.
    a->af1 = S(buff, 224, 11) * p2(-38);
    a->toa_sow = toa;

    // a->toa still holds the earlier reference time here. If that was 602112 s and this page gives
    // 0 in the same week, the difference is -602112 s and the week goes up by one.
    const double tt = gnsstime_diff(gnsstime_from_gpsweek(a->week, toa), a->toa);
    if (tt > 302400.0) a->week--;
    else if (tt < -302400.0) a->week++;
    a->toa = gnsstime_from_gpsweek(a->week, toa);
}

// Almanac reference of a page 25 (GPS) or 51 (QZSS): toa and the 8-bit week
// expanded to the full week nearest the current one, given to `count`
// almanacs from PRN first_prn; their 6-bit health from bit 72 for
// `health_count` of them.
void decode_alm_reference(const uint8_t* buff, int sys, int first_prn, int count,
                          int health_count, almanac_t* alm) {
    if (!alm) return;
    const double toa = U(buff, 56, 8) * 4096.0;
    // With the clock in week 2200 the page carries 2200 mod 256 = 152, and the helper adds 2048
    // back.
    const int week = navframe::nearest_gps_week_mod(static_cast<int>(U(buff, 64, 8)), 256);
    for (int i = 0; i < count; i++) {
        const int sat = sat_from_system(sys, first_prn + i);
        if (!sat) continue;
        almanac_t* a = &alm[sat - 1];
        // The GPS call passes 24 here, so PRN 25 to 32 keep their health until the SV id 63 page
        // of subframe 4 sets it.
        if (i < health_count) a->health = static_cast<int>(U(buff, 72 + 6 * i, 6));
        // A non-zero week is what lets decode_almanac store later pages of this satellite.
        a->week = week;
        a->toa_sow = toa;
        a->toa = gnsstime_from_gpsweek(week, toa);
    }
}

// Page 18 (SV id 56): ionosphere, UTC parameters and leap seconds.
void decode_ion_utc(const uint8_t* buff, double* ion, double* utc, int* leaps) {
    if (ion) {
        ion[0] = S(buff, 56, 8) * p2(-30);
        ion[1] = S(buff, 64, 8) * p2(-27);
        ion[2] = S(buff, 72, 8) * p2(-24);
        ion[3] = S(buff, 80, 8) * p2(-24);
        ion[4] = S(buff, 88, 8) * p2(11);
        ion[5] = S(buff, 96, 8) * p2(14);
        ion[6] = S(buff, 104, 8) * p2(16);
        ion[7] = S(buff, 112, 8) * p2(16);
    }
    if (utc) {
        // The rate term is broadcast ahead of the constant term, hence index 1 before index 0.
        utc[1] = S(buff, 120, 24) * p2(-50);
        utc[0] = S(buff, 144, 32) * p2(-30);
        utc[2] = U(buff, 176, 8) * p2(12);
        utc[3] = U(buff, 184, 8);
    }
    if (leaps) *leaps = S(buff, 192, 8);
}

// Pages of subframes 4 and 5 that carry QZSS data (data id 3).
void decode_qzss_page(const uint8_t* buff, int svid, almanac_t* alm, double* ion, double* utc) {
    if (svid >= 1 && svid <= QZS_ALMANAC_SATS) {
        // SV id 1 stands for the first QZSS PRN, 193, and id 5 for 197.
        decode_almanac(buff, sat_from_system(SYS_QZS, MIN_PRN_QZS - 1 + svid), alm);
    } else if (svid == 51) {
        decode_alm_reference(buff, SYS_QZS, MIN_PRN_QZS, QZS_ALMANAC_SATS, QZS_ALMANAC_SATS, alm);
    } else if (svid == 56) {
        // The null pointer keeps QZSS pages from changing the leap second count; only the GPS page
        // in subframe 4 writes it.
        decode_ion_utc(buff, ion, utc, nullptr);
    }
}

// Returns 4 even for a page it does not use or whose output pointer is null, so the result names
// the subframe and does not promise that something was stored.
int decode_subfrm4(const uint8_t* buff, almanac_t* alm, double* ion, double* utc, int* leaps) {
    const int dataid = static_cast<int>(U(buff, 48, 2));
    const int svid = static_cast<int>(U(buff, 50, 6));
    trace_log(4, "decode_subfrm4: dataid=%d\n", dataid);
    trace_frame("decode_subfrm4", buff);
    if (dataid == 1) {
        if (svid >= 25 && svid <= GPS_ALMANAC_SATS) {
            decode_almanac(buff, sat_from_system(SYS_GPS, svid), alm);
        } else if (svid == 63 && alm) {
            // Configuration codes of PRN 1..32, health of PRN 25..32.
            for (int prn = 1; prn <= GPS_ALMANAC_SATS; prn++) {
                const int sat = sat_from_system(SYS_GPS, prn);
                if (!sat) continue;
                alm[sat - 1].config = static_cast<int>(U(buff, 56 + 4 * (prn - 1), 4));
                // The 4-bit codes end at bit 183 and the 6-bit health values start at 186, which
                // puts PRN 26 at 192.
                if (prn >= 25) alm[sat - 1].health = static_cast<int>(U(buff, 186 + 6 * (prn - 25), 6));
            }
        } else if (svid == 56) {
            decode_ion_utc(buff, ion, utc, leaps);
        }
    } else if (dataid == 3) {
        decode_qzss_page(buff, svid, alm, ion, utc);
    }
    return 4;
}

// Carries the GPS almanac of PRN 1 to 24 and the reference page, SV id 51. Until that page has
// been seen, almanac pages in either subframe are dropped for satellites whose week is still 0.
int decode_subfrm5(const uint8_t* buff, almanac_t* alm, double* ion, double* utc) {
    const int dataid = static_cast<int>(U(buff, 48, 2));
    const int svid = static_cast<int>(U(buff, 50, 6));
    trace_log(4, "decode_subfrm5: dataid=%d\n", dataid);
    trace_frame("decode_subfrm5", buff);
    if (dataid == 1) {
        if (svid >= 1 && svid <= 24) {
            decode_almanac(buff, sat_from_system(SYS_GPS, svid), alm);
        } else if (svid == 51) {
            decode_alm_reference(buff, SYS_GPS, 1, GPS_ALMANAC_SATS, 24, alm);
        }
    } else if (dataid == 3) {
        decode_qzss_page(buff, svid, alm, ion, utc);
    }
    return 5;
}

}  // namespace

// Returns 0 for an id outside 1 to 5, for subframes 1 to 3 when eph is null, and for a failed
// issue check in subframe 3. The other output pointers may be null; their data is then skipped.
int decodefrm(const uint8_t* buff, kepleph_t* eph, almanac_t* alm, double* ion, double* utc,
              int* leaps) {
    const int id = static_cast<int>(U(buff, 43, 3));
    trace_log(3, "decodefrm: id=%d\n", id);
    switch (id) {
    case 1: return eph ? decode_subfrm1(buff, eph) : 0;
    case 2: return eph ? decode_subfrm2(buff, eph) : 0;
    case 3: return eph ? decode_subfrm3(buff, eph) : 0;
    case 4: return decode_subfrm4(buff, alm, ion, utc, leaps);
    case 5: return decode_subfrm5(buff, alm, ion, utc);
    default: return 0;
    }
}
