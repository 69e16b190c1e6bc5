// SBAS messages and corrections (RTCA DO-229).
#include "nav/sbas.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/bits.h"
#include "common/paths.h"
#include "common/satellites.h"
#include "common/trace.h"
#include "geo/atmosphere.h"
#include "geo/constants.h"

namespace {

constexpr int MAX_LOG_FILES = 1024;      // files of one wildcard path
constexpr int LINE_BYTES = 256;          // log line buffer
constexpr double FAST_MAX_AGE = 30.0;    // s, fast corrections
constexpr double LONG_MAX_AGE = 1800.0;  // s, long-term corrections
constexpr double RRC_MAX_DT = 18.0;      // s, longest interval for a range-rate estimate
constexpr double IONO_RE = 6378.1363e3;  // earth radius of the ionospheric model (m)
constexpr double IONO_HEIGHT = 350e3;    // ionospheric shell height (m)
// Age ramp of the ionospheric grid variance: (0.3 mm/s)^2.
constexpr double IONO_RAMP2 = 9e-8;
constexpr double P2_11 = 4.8828125e-4;            // 2^-11
constexpr double P2_31 = 4.656612873077393e-10;   // 2^-31
constexpr double P2_39 = 1.8189894035458565e-12;  // 2^-39
constexpr double P2_40 = 9.094947017729282e-13;   // 2^-40

// The zero time stands for "not set" in this code: an unset t0 marks a correction that has not
// been received, and a zero ts or te marks an open end of the reading interval.
bool time_set(gnsstime_t t) { return t.time != 0 || t.fraction != 0.0; }

// Bit positions count from the start of the preamble, so the 6-bit message type sits at bit 8 and
// data fields start at bit 14. Fields that can be negative are read with s, counts and indicators
// with u.
uint32_t u(const sbasframe_t* m, int pos, int len) { return read_bits_u(m->msg, pos, len); }
int32_t s(const sbasframe_t* m, int pos, int len) { return read_bits_s(m->msg, pos, len); }

gnsstime_t frame_time(const sbasframe_t* m) { return gnsstime_from_gpsweek(m->week, m->tow); }

// A time of day (s) placed in the day of the message: the nearest such time.
gnsstime_t time_in_message_day(const sbasframe_t* m, double tod) {
    // The double modulo keeps the second of day in 0..86399 even for a negative tow. The two
    // checks below then bring dt into (-43200, 43200], so a time just across midnight lands in the
    // right day: with tow 86390 and tod 16, dt is -86374, becomes 26 and gives a time early on the
    // next day.
    double dt = tod - static_cast<double>(((m->tow % 86400) + 86400) % 86400);
    if (dt > 43200.0) dt -= 86400.0;
    if (dt <= -43200.0) dt += 86400.0;
    return gnsstime_add(frame_time(m), dt);
}

// ---------------------------------------------------------------- DO-229 tables

// Variance (m^2) of a stored UDRE value (indicator + 1).
double udre_variance(int udre) {
    // Fourteen entries are enough because sbsfastcorr refuses a stored value of 15 or more before
    // it asks for a variance.
    static const double var[14] = {0.0520, 0.0924, 0.1444, 0.2830, 0.4678,  0.8315,   1.2992,
                                   1.8709, 2.5465, 3.3260, 5.1968, 20.7870, 230.9661, 2078.695};
    // The stored value is one higher than the broadcast indicator, so 1 selects var[0]. Outside
    // 1..14 the result is 0.0, which is not a usable variance; callers must filter such values
    // first.
    return udre >= 1 && udre <= 14 ? var[udre - 1] : 0.0;
}

// Variance (m^2) of a stored GIVE value (indicator + 1).
double give_variance(int give) {
    static const double var[15] = {0.0084, 0.0333, 0.0749, 0.1331, 0.2079, 0.2994, 0.4075,  0.5322,
                                   0.6735, 0.8315, 1.1974, 1.8709, 3.3260, 20.787, 187.0826};
    // Stored 0 marks a point that must not be used. searchigp drops such points, so the 0.0
    // returned here does not enter an interpolation as a perfect variance.
    return give >= 1 && give <= 15 ? var[give - 1] : 0.0;
}

// Fast-correction degradation factor (m/s^2) of an indicator; unknown (0
// included) gives the largest.
double degradation_factor(int ai) {
    static const double f[16] = {0.0,     0.00005, 0.00009, 0.00012, 0.00015, 0.00020,
                                 0.00030, 0.00045, 0.00060, 0.00090, 0.00150, 0.00210,
                                 0.00270, 0.00330, 0.00460, 0.00580};
    // A slot that has had no type 7 message since it was reset holds ai = 0, so its variance grows
    // at the fastest rate until an indicator arrives.
    return ai > 0 && ai <= 15 ? f[ai] : 0.0058;
}

// Grid point of mask bit i (1..201) of an IGP band. Bands 0..8 run in
// columns of 40 degrees of longitude (5-degree columns, south to north);
// bands 9 and 10 in rows from 60 degrees towards the pole. false where the
// band has no point.
bool igp_position(int band, int bit, int* lat, int* lon) {
    // k counts down the points still to be passed: a column or row that does not contain it
    // subtracts its own point count. Band 0, bit 30 starts as k = 29, passes the 28 points of
    // longitude -180, and k = 1 in the 23-point column -175 gives latitude -50.
    int k = bit - 1;
    if (band >= 0 && band <= 8) {
        for (int col = 0; col < 8; col++) {
            const int lo = -180 + 40 * band + 5 * col;
            int lats[28], n = 0;
            // Columns at multiples of 10 degrees extend to 75 degrees north and south; the
            // 5-degree columns between them stop at 55. The columns thus hold 23, 27 or 28 points.
            const bool ten = lo % 10 == 0;
            const bool north85 = lo == -180 || lo == -90 || lo == 0 || lo == 90;
            const bool south85 = lo == -140 || lo == -50 || lo == 40 || lo == 130;
            // Latitudes must be appended from south to north, since the mask bits are numbered in
            // that order. Moving one of these steps would shift the position of the points after
            // it in the column.
            if (ten && south85) lats[n++] = -85;
            if (ten) lats[n++] = -75, lats[n++] = -65;
            for (int la = -55; la <= 55; la += 5) lats[n++] = la;
            if (ten) lats[n++] = 65, lats[n++] = 75;
            if (ten && north85) lats[n++] = 85;
            if (k < n) {
                *lat = lats[k];
                *lon = lo;
                return true;
            }
            k -= n;
        }
        // Reached by bit 201 of band 8, which has 200 points because none of its columns extends
        // to 85 degrees.
        return false;
    }
    if (band == 9 || band == 10) {
        const int sign = band == 9 ? 1 : -1;
        static const int row_lat[5] = {60, 65, 70, 75, 85};
        // The rows add up to 192 points, so bits 193 to 201 of the polar bands fall through to the
        // final false.
        static const int row_n[5] = {72, 36, 36, 36, 12};
        for (int r = 0; r < 5; r++) {
            if (k < row_n[r]) {
                *lat = sign * row_lat[r];
                // Spacing follows from the row size: 5 degrees for 72 points, 10 for 36 and 30 for
                // 12. The 85-degree row of band 10 starts at -170 instead of -180. Bit 73 of band
                // 9 is k = 0 of the second row, so latitude 65, longitude -180.
                const int step = 360 / row_n[r];
                *lon = (r == 4 && band == 10 ? -170 : -180) + step * k;
                return true;
            }
            k -= row_n[r];
        }
    }
    return false;
}

// ---------------------------------------------------------------- message list

int cmp_sbasframe(const sbasframe_t& a, const sbasframe_t& b) {
    // Week decides first, then time of week, then PRN. Frames equal in these three compare as 0
    // even if their bytes differ, so sorting by this function does not depend on the message
    // contents.
    if (a.week != b.week) return a.week < b.week ? -1 : 1;
    if (a.tow != b.tow) return a.tow < b.tow ? -1 : 1;
    if (a.prn != b.prn) return a.prn < b.prn ? -1 : 1;
    return 0;
}

// Returns -1 for a character that is not a hexadecimal digit, which lets add_frame tell a bad
// digit from a zero.
int hexval(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The comma and asterisk are included because in the comma-separated log layouts the message field
// is followed by further fields or a checksum.
bool text_end(char c) { return c == '\0' || c == '\r' || c == '\n' || c == ',' || c == '*'; }

// Start of the field after `n` more commas, or null.
const char* skip_fields(const char* p, int n) {
    // Null is passed through once a comma is missing, so callers need one test after the call.
    // With n = 0 the pointer comes back unchanged.
    for (int i = 0; i < n && p; i++) {
        p = std::strchr(p, ',');
        if (p) p++;
    }
    return p;
}

// Leaves an empty list that add_frame can grow again, because realloc on a null pointer allocates
// a new block.
void free_frames(sbasframes_t* sbs) {
    std::free(sbs->msgs);
    sbs->msgs = nullptr;
    sbs->n = sbs->nmax = 0;
}

// Appends one message; false (list freed) when the list cannot grow.
bool add_frame(sbasframes_t* sbs, int week, double tow, int prn, const char* text) {
    if (sbs->n >= sbs->nmax) {
        // Capacity goes 0, 1024, 2048 and so on. Above 2^29 the doubling is replaced by -1, since
        // the product could exceed the int range; that takes the same path as a failed allocation.
        const int nmax = sbs->nmax <= 0          ? SBAS_FRAMES_FIRST
                         : sbs->nmax > (1 << 29) ? -1
                                                 : sbs->nmax * 2;
        sbasframe_t* p = nmax < 0
                             ? nullptr
                             : static_cast<sbasframe_t*>(std::realloc(
                                   sbs->msgs, sizeof(sbasframe_t) * static_cast<size_t>(nmax)));
        // A failed realloc leaves the old block allocated. sbs->msgs still points to it here, so
        // free_frames can release it.
        if (!p) {
            trace_log(1, "readsbsmsg malloc error: nmax=%d\n", nmax);
            free_frames(sbs);
            return false;
        }
        // The pointer is stored after the null test; assigning the realloc result directly would
        // lose the old block on failure.
        sbs->msgs = p;
        sbs->nmax = nmax;
    }
    sbasframe_t* m = sbs->msgs + sbs->n++;
    m->week = week;
    m->tow = static_cast<int>(std::floor(tow + 0.5));
    m->prn = prn;
    // Clearing first means that a message text shorter than 29 bytes ends in zero bytes instead of
    // uninitialised memory.
    std::memset(m->msg, 0, sizeof(m->msg));
    const char* p = text;
    // Both characters of a pair are tested, so an odd digit at the end is ignored and p never
    // steps past the terminator. The test of p[1] is reached only when p[0] is not an end, which
    // keeps the read inside the string.
    for (int i = 0; i < SBAS_MSG_BYTES && !text_end(p[0]) && !text_end(p[1]); i++, p += 2) {
        const int hi = hexval(p[0]), lo = hexval(p[1]);
        // A pair with a bad digit leaves its byte at zero but still uses up its position, so later
        // bytes stay aligned with their message bits.
        if (hi >= 0 && lo >= 0) m->msg[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    // 29 bytes hold 232 bits, but the message has 226. Clearing the low six bits removes padding
    // or CRC bits that a log may carry there.
    m->msg[SBAS_MSG_BYTES - 1] &= 0xC0;
    return true;
}

// Reads one line into buff (at most LINE_BYTES - 1 bytes, newline kept);
// the rest of an overlong line is dropped, not read as a line of its own.
// false at the end of the file.
bool read_line(FILE* fp, char (&buff)[LINE_BYTES]) {
    int n = 0, c;
    while ((c = std::fgetc(fp)) != EOF) {
        // Bytes past the buffer are still consumed up to the newline, so the next call starts at a
        // real line start.
        if (n < LINE_BYTES - 1) buff[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    buff[n] = '\0';
    // A last line without a newline is still returned, because n is above 0 even though c is EOF.
    return n > 0 || c != EOF;
}

// Parses one log line: week, time of week, PRN and the message text.
bool parse_line(const char* buff, int* week, double* tow, int* prn, const char** text) {
    int type = 0;
    double ep[6];
    const char* p;
    // An EMS line also begins with three numbers, so the ": " separator written by sbsoutmsg is
    // what distinguishes the layouts. The outputs may already be overwritten when this test fails;
    // the later branches set them again before returning true.
    if (std::sscanf(buff, "%d %lf %d", week, tow, prn) == 3 && (p = std::strstr(buff, ": "))) {
        *text = p + 2;
        return true;
    }
    if (std::sscanf(buff, "%d %lf %lf %lf %lf %lf %lf %d", prn, ep, ep + 1, ep + 2, ep + 3, ep + 4,
                    ep + 5, &type) == 8) {
        // EMS: PRN, two-digit year, month, day, hour, minute, second, type.
        const size_t off = type >= 10 ? 25 : 24;
        // Without this length check, text could point beyond the terminator of a line cut short
        // after the type.
        if (std::strlen(buff) <= off) return false;
        // Two-digit years below 70 belong to the 2000s and the others to the 1900s: 5 becomes
        // 2005, 99 becomes 1999.
        ep[0] += ep[0] < 70.0 ? 2000.0 : 1900.0;
        const calendar_t c = {ep[0], ep[1], ep[2], ep[3], ep[4], ep[5]};
        const gnsstime_t t = gnsstime_from_calendar(c);
        if (!time_set(t)) return false;
        *tow = gnsstime_to_gpsweek(t, week);
        *text = buff + off;
        return true;
    }
    if (std::strncmp(buff, "#RAWWAASFRAMEA", 14) == 0) {
        int channel;
        // Week and time of week follow the fifth comma of the header. The message body begins
        // after the semicolon with channel and PRN, and its fourth field is the hexadecimal text.
        if (!(p = skip_fields(buff, 5)) || std::sscanf(p, "%d,%lf", week, tow) != 2) return false;
        if (!(p = std::strchr(p, ';')) || std::sscanf(p + 1, "%d,%d", &channel, prn) != 2)
            return false;
        if (!(p = skip_fields(p + 1, 3))) return false;
        *text = p;
        return true;
    }
    if (std::strncmp(buff, "$FRMA", 5) == 0) {
        if (!(p = skip_fields(buff, 1)) || std::sscanf(p, "%d,%lf,%d", week, tow, prn) != 3)
            return false;
        if (!(p = skip_fields(p, 5))) return false;
        // A week below 1024 is taken as counted within the 1024-week cycle that began at week
        // 1024, so 465 becomes 1489.
        if (*week < 1024) *week += 1024;
        *text = p;
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- message decoders

// PRN mask.
int decode_sbstype1(const sbasframe_t* msg, sbascorrset_t* sbssat) {
    trace_log(4, "decode_sbstype1:\n");
    int n = 0;
    // The slot order built here is what the other satellite messages refer to: slot n - 1 belongs
    // to the n-th set mask bit. Mask bit 1 is message bit 14, hence the offset 13 + i.
    for (int i = 1; i <= 210 && n < MAX_SAT; i++) {
        if (!u(msg, 13 + i, 1)) continue;
        int sat = 0;
        if (i <= 37)
            sat = sat_from_system(SYS_GPS, i);
        else if (i <= 61)
            sat = sat_from_system(SYS_GLO, i - 37);
        else if (i <= 119)
            sat = 0;
        else if (i <= 158)
            sat = sat_from_system(SYS_SBS, i);
        else if (i <= 182)
            sat = 0;
        else if (i <= 192)
            sat = sat_from_system(SYS_SBS, i + 10);
        else if (i <= 202)
            sat = sat_from_system(SYS_QZS, i);
        // A set bit takes a slot even when no satellite number could be found for it (sat = 0).
        // Skipping it would move the later satellites to wrong slots.
        sbassatcorr_t* c = sbssat->sat + n++;
        // A slot that changes hands loses the corrections of its old satellite.
        if (c->sat != sat) *c = sbassatcorr_t{};
        c->sat = sat;
    }
    sbssat->nsat = n;
    // Stored as the issue of the mask. Fast, degradation and long-term messages carry the same
    // number and are refused when it differs, since their slots would then refer to another mask.
    sbssat->iodp = static_cast<int>(u(msg, 224, 2));
    trace_log(5, "decode_sbstype1: nsat=%d iodp=%d\n", n, sbssat->iodp);
    return 1;
}

// Fast corrections (types 0 and 2 to 5).
int decode_sbstype2(const sbasframe_t* msg, sbascorrset_t* sbssat) {
    trace_log(4, "decode_sbstype2:\n");
    if (static_cast<int>(u(msg, 16, 2)) != sbssat->iodp) return 0;
    int type = static_cast<int>(u(msg, 8, 6));
    // Type 0 has the layout of type 2 and is handled as the first block of 13 satellites.
    if (type == 0) type = 2;
    const int iodf = static_cast<int>(u(msg, 14, 2));
    const gnsstime_t t = frame_time(msg);
    for (int i = 0; i < 13; i++) {
        // Each type covers the next 13 slots: entry i = 4 of type 3 belongs to slot 13 * 1 + 4 =
        // 17, counted from 0.
        const int j = 13 * (type - 2) + i;
        if (j >= sbssat->nsat || j >= MAX_SAT) break;
        sbasfastcorr_t* f = &sbssat->sat[j].fast;
        const double prc = s(msg, 18 + 12 * i, 12) * 0.125;
        // The rate must be formed from the previous t0 and prc, so this part has to run before the
        // fields are overwritten below.
        const double dt = time_set(f->t0) ? gnsstime_diff(t, f->t0) : 0.0;
        // A repeated or older message (dt <= 0), a gap over 18 s or a zero degradation indicator
        // resets the rate to 0. Otherwise a change from 1.0 m to 2.5 m in 6 s gives 0.25 m/s.
        if (time_set(f->t0) && dt > 0.0 && dt <= RRC_MAX_DT && f->ai) {
            f->rrc = (prc - f->prc) / dt;
            f->dt = dt;
        } else {
            f->rrc = f->dt = 0.0;
        }
        f->t0 = t;
        f->prc = prc;
        // Stored as indicator + 1, so a 0 in the state means that no indicator has been received.
        f->udre = static_cast<int16_t>(u(msg, 174 + 4 * i, 4) + 1);
        f->iodf = iodf;
    }
    return 1;
}

// Integrity information.
int decode_sbstype6(const sbasframe_t* msg, sbascorrset_t* sbssat) {
    trace_log(4, "decode_sbstype6:\n");
    int iodf[4];
    for (int i = 0; i < 4; i++) iodf[i] = static_cast<int>(u(msg, 14 + 2 * i, 2));
    for (int i = 0; i < sbssat->nsat && i < 51; i++) {
        sbasfastcorr_t* f = &sbssat->sat[i].fast;
        // One issue number covers a block of 13 slots; slot 27 is compared with iodf[2]. An
        // indicator is taken over only for the fast correction it was issued with, and t0 and prc
        // stay as they are.
        if (f->iodf != iodf[i / 13]) continue;
        f->udre = static_cast<int16_t>(u(msg, 22 + 4 * i, 4) + 1);
    }
    return 1;
}

// Fast-correction degradation factors.
int decode_sbstype7(const sbasframe_t* msg, sbascorrset_t* sbssat) {
    trace_log(4, "decode_sbstype7:\n");
    if (static_cast<int>(u(msg, 18, 2)) != sbssat->iodp) return 0;
    // The latency applies to the whole correction set and is later added to the age of a fast
    // correction in sbsfastcorr.
    sbssat->tlat = static_cast<int>(u(msg, 14, 4));
    for (int i = 0; i < sbssat->nsat && i < 51; i++) {
        sbssat->sat[i].fast.ai = static_cast<int16_t>(u(msg, 22 + 4 * i, 4));
    }
    return 1;
}

// Geostationary navigation message.
int decode_sbstype9(const sbasframe_t* msg, navdata_t* nav) {
    trace_log(4, "decode_sbstype9:\n");
    const int sat = sat_from_system(SYS_SBS, msg->prn);
    if (!sat) {
        trace_log(2, "invalid prn in sbas type 9: prn=%3d\n", msg->prn);
        return 0;
    }
    sbaseph_t seph = {};
    seph.sat = sat;
    // The message gives the reference time as a time of day in steps of 16 s, so the day must be
    // taken from the reception time.
    seph.t0 = time_in_message_day(msg, u(msg, 22, 13) * 16.0);
    seph.tof = frame_time(msg);
    seph.ura = static_cast<int>(u(msg, 35, 4));
    seph.health = seph.ura == 15 ? 1 : 0;
    seph.pos[0] = s(msg, 39, 30) * 0.08;
    seph.pos[1] = s(msg, 69, 30) * 0.08;
    seph.pos[2] = s(msg, 99, 25) * 0.4;
    seph.vel[0] = s(msg, 124, 17) * 0.000625;
    seph.vel[1] = s(msg, 141, 17) * 0.000625;
    seph.vel[2] = s(msg, 158, 18) * 0.004;
    seph.acc[0] = s(msg, 176, 10) * 0.0000125;
    seph.acc[1] = s(msg, 186, 10) * 0.0000125;
    seph.acc[2] = s(msg, 196, 10) * 0.0000625;
    seph.af0 = s(msg, 206, 12) * P2_31;
    seph.af1 = s(msg, 218, 8) * P2_40;

    // Both the latest and the previous record are indexed below, so an array with fewer than
    // SBAS_SEPH_ENTRIES entries is refused before it is touched.
    if (!nav->seph || nav->ns < SBAS_SEPH_ENTRIES) {
        trace_log(2, "decode_sbstype9: no sbas ephemeris array\n");
        return 0;
    }
    const int i = msg->prn - MIN_PRN_SBS;
    const int prev = i + (MAX_PRN_SBS - MIN_PRN_SBS + 1);
    // The satellite repeats the same ephemeris. Storing a repeat would push the older record out
    // and leave two equal ones, so it returns 0 and sbsupdatecorr reports -1.
    if (std::fabs(gnsstime_diff(nav->seph[i].t0, seph.t0)) < 0.001) return 0;
    // The order matters: the current record moves to the previous place before the new one
    // overwrites it.
    nav->seph[prev] = nav->seph[i];
    nav->seph[i] = seph;
    trace_log(5, "decode_sbstype9: prn=%d\n", msg->prn);
    return 1;
}

// IGP mask of one band.
int decode_sbstype18(const sbasframe_t* msg, sbasigpband_t* bands) {
    trace_log(4, "decode_sbstype18:\n");
    const int band = static_cast<int>(u(msg, 18, 4));
    // The 4-bit field can hold 0 to 15, but the grid has bands 0 to 10; a larger number would
    // index past the band array.
    if (band > 10) return 0;
    sbasigpband_t* b = bands + band;
    int n = 0;
    for (int i = 1; i <= SBAS_MAX_IGP; i++) {
        int lat, lon;
        // A set bit for which the band has no point takes no entry, so n counts real grid points.
        if (!u(msg, 23 + i, 1) || !igp_position(band, i, &lat, &lon)) continue;
        sbasigp_t* g = b->igp + n++;
        // A grid point that moves loses the delay of its old position.
        if (g->lat != lat || g->lon != lon) *g = sbasigp_t{};
        g->lat = static_cast<int16_t>(lat);
        g->lon = static_cast<int16_t>(lon);
    }
    b->nigp = n;
    // decode_sbstype26 compares its own issue number with this one, because its delays refer to
    // points by their index in this mask.
    b->iodi = static_cast<int>(u(msg, 22, 2));
    trace_log(5, "decode_sbstype18: band=%d nigp=%d iodi=%d\n", band, n, b->iodi);
    return 1;
}

// Long-term correction without velocity at bit q; a slot number of 0 is an
// empty entry.
void decode_longcorr0(const sbasframe_t* msg, int q, sbascorrset_t* sbssat) {
    const int slot = static_cast<int>(u(msg, q, 6));
    // Slot numbers start at 1 in the message, and the state array at 0. The upper bound is needed
    // because six bits can name slots up to 63.
    if (slot == 0 || slot > MAX_SAT) return;
    sbaslongcorr_t* lc = &sbssat->sat[slot - 1].longterm;
    lc->iode = static_cast<int>(u(msg, q + 6, 8));
    for (int k = 0; k < 3; k++) {
        lc->dpos[k] = s(msg, q + 14 + 9 * k, 9) * 0.125;
        lc->dvel[k] = 0.0;
    }
    lc->daf0 = s(msg, q + 41, 10) * P2_31;
    lc->daf1 = 0.0;
    // This form carries no reference time, so the reception time is used. With zero rates, t0 then
    // serves just for the age limit in sbslongcorr.
    lc->t0 = frame_time(msg);
    trace_log(5, "decode_longcorr0: sat=%2d\n", sbssat->sat[slot - 1].sat);
}

// Long-term correction with velocity at bit q.
void decode_longcorr1(const sbasframe_t* msg, int q, sbascorrset_t* sbssat) {
    const int slot = static_cast<int>(u(msg, q, 6));
    if (slot == 0 || slot > MAX_SAT) return;
    sbaslongcorr_t* lc = &sbssat->sat[slot - 1].longterm;
    lc->iode = static_cast<int>(u(msg, q + 6, 8));
    for (int k = 0; k < 3; k++) {
        lc->dpos[k] = s(msg, q + 14 + 11 * k, 11) * 0.125;
        // The fields are not stored in the order they are read: the three velocities start at q +
        // 58, after the 11-bit clock offset at q + 47.
        lc->dvel[k] = s(msg, q + 58 + 8 * k, 8) * P2_11;
    }
    lc->daf0 = s(msg, q + 47, 11) * P2_31;
    lc->daf1 = s(msg, q + 82, 8) * P2_39;
    lc->t0 = time_in_message_day(msg, u(msg, q + 90, 13) * 16.0);
    trace_log(5, "decode_longcorr1: sat=%2d\n", sbssat->sat[slot - 1].sat);
}

// Long-term half message at bit p: checked when `apply` is false, stored
// when true. A half whose entries are all empty (slot 0) is accepted as is.
bool decode_longcorrh(const sbasframe_t* msg, int p, sbascorrset_t* sbssat, bool apply) {
    // The first bit selects the layout: 0 for two entries of 51 bits without velocity, 1 for a
    // single entry with velocity. The issue number therefore sits at p + 103 or at p + 104.
    if (u(msg, p, 1) == 0) {
        if (u(msg, p + 1, 6) == 0 && u(msg, p + 52, 6) == 0) return true;
        if (static_cast<int>(u(msg, p + 103, 2)) != sbssat->iodp) return false;
        if (apply) {
            decode_longcorr0(msg, p + 1, sbssat);
            decode_longcorr0(msg, p + 52, sbssat);
        }
        return true;
    }
    if (u(msg, p + 1, 6) == 0) return true;
    if (static_cast<int>(u(msg, p + 104, 2)) != sbssat->iodp) return false;
    if (apply) decode_longcorr1(msg, p + 1, sbssat);
    return true;
}

// Mixed fast and long-term corrections.
int decode_sbstype24(const sbasframe_t* msg, sbascorrset_t* sbssat) {
    trace_log(4, "decode_sbstype24:\n");
    if (static_cast<int>(u(msg, 110, 2)) != sbssat->iodp) return 0;
    // A trial run comes before the fast corrections are written, so that a message refused for its
    // long-term half changes nothing.
    if (!decode_longcorrh(msg, 120, sbssat, false)) return 0;
    const int block = static_cast<int>(u(msg, 112, 2));
    const int iodf = static_cast<int>(u(msg, 114, 2));
    const gnsstime_t t = frame_time(msg);
    for (int i = 0; i < 6; i++) {
        // The message names its block of 13 slots explicitly but holds six entries, so block 2
        // fills slots 26 to 31.
        const int j = 13 * block + i;
        if (j >= sbssat->nsat || j >= MAX_SAT) break;
        sbasfastcorr_t* f = &sbssat->sat[j].fast;
        f->t0 = t;
        f->prc = s(msg, 14 + 12 * i, 12) * 0.125;
        // No rate is formed here; the next type 2 to 5 message can compute one from the t0 and prc
        // stored by this one.
        f->rrc = f->dt = 0.0;
        f->udre = static_cast<int16_t>(u(msg, 86 + 4 * i, 4) + 1);
        f->iodf = iodf;
    }
    decode_longcorrh(msg, 120, sbssat, true);
    return 1;
}

// Long-term corrections.
int decode_sbstype25(const sbasframe_t* msg, sbascorrset_t* sbssat) {
    trace_log(4, "decode_sbstype25:\n");
    // Both halves are checked before either is applied, which keeps a message with one mismatched
    // half from being stored in part.
    if (!decode_longcorrh(msg, 14, sbssat, false) || !decode_longcorrh(msg, 120, sbssat, false)) {
        return 0;
    }
    decode_longcorrh(msg, 14, sbssat, true);
    decode_longcorrh(msg, 120, sbssat, true);
    return 1;
}

// Ionospheric delays at the grid points of one band.
int decode_sbstype26(const sbasframe_t* msg, sbasigpband_t* bands) {
    trace_log(4, "decode_sbstype26:\n");
    const int band = static_cast<int>(u(msg, 14, 4));
    if (band > 10) return 0;
    sbasigpband_t* b = bands + band;
    if (static_cast<int>(u(msg, 217, 2)) != b->iodi) return 0;
    const int block = static_cast<int>(u(msg, 18, 4));
    const gnsstime_t t = frame_time(msg);
    for (int i = 0; i < 15; i++) {
        // Blocks hold 15 points in mask order: entry 3 of block 2 is point 33. Points past the end
        // of the mask are left out.
        const int j = 15 * block + i;
        if (j >= b->nigp || j >= SBAS_MAX_IGP) break;
        sbasigp_t* g = b->igp + j;
        const int delay = static_cast<int>(u(msg, 22 + 13 * i, 9));
        const int give = static_cast<int>(u(msg, 31 + 13 * i, 4)) + 1;
        g->t0 = t;
        g->delay = delay == 511 ? 0.0f : static_cast<float>(delay * 0.125);
        // Indicator 15 becomes 16 after the increment and is stored as 0, the mark for a point
        // that searchigp must skip.
        g->give = static_cast<int16_t>(give >= 16 ? 0 : give);
    }
    return 1;
}

// ---------------------------------------------------------------- corrections

int sbslongcorr(gnsstime_t time, int sat, const sbascorrset_t* sbssat, double* drs, double* ddts) {
    trace_log_time(3, time, "sbslongcorr: sat=%2d\n", sat);
    const int nsat = std::min<int>(sbssat->nsat, MAX_SAT);
    for (int i = 0; i < nsat; i++) {
        const sbassatcorr_t* c = sbssat->sat + i;
        if (c->sat != sat || !time_set(c->longterm.t0)) continue;
        // t may be negative, because the reference time of a correction with velocity can lie
        // ahead. The limit applies to the magnitude, and the rates extrapolate in both directions.
        const double t = gnsstime_diff(time, c->longterm.t0);
        if (std::fabs(t) > LONG_MAX_AGE) {
            trace_log_time(2, time, "sbas long-term correction expired: sat=%2d t=%5.0f\n", sat, t);
            return 0;
        }
        for (int k = 0; k < 3; k++) drs[k] = c->longterm.dpos[k] + c->longterm.dvel[k] * t;
        *ddts = c->longterm.daf0 + c->longterm.daf1 * t;
        trace_log(5, "sbslongcorr: sat=%2d drs=%7.2f %7.2f %7.2f ddts=%7.2f\n", sat, drs[0], drs[1],
                  drs[2], *ddts * CLIGHT);
        return 1;
    }
    // A geostationary satellite without long-term correction needs none.
    if (sat_to_system(sat, nullptr) == SYS_SBS) return 1;
    trace_log_time(2, time, "no sbas long-term correction: sat=%2d\n", sat);
    return 0;
}

int sbsfastcorr(gnsstime_t time, int sat, const sbascorrset_t* sbssat, double* prc, double* var) {
    trace_log_time(3, time, "sbsfastcorr: sat=%2d\n", sat);
    const int nsat = std::min<int>(sbssat->nsat, MAX_SAT);
    for (int i = 0; i < nsat; i++) {
        const sbassatcorr_t* c = sbssat->sat + i;
        if (c->sat != sat) continue;
        if (!time_set(c->fast.t0)) break;
        // The system latency is counted as age: with a latency of 8 s, a correction received 20 s
        // ago has t = 28 and is accepted, while one received 23 s ago has 31 and is refused.
        const double t = gnsstime_diff(time, c->fast.t0) + sbssat->tlat;
        // Stored values of 15 and 16 are indicators 14 and 15, for which udre_variance has no
        // entry. The variance below grows with the square of the age: ai = 5 and t = 10 add 0.0002
        // * 100 / 2 = 0.01 m^2.
        if (std::fabs(t) > FAST_MAX_AGE || c->fast.udre >= 15) continue;
        *prc = c->fast.prc;
        *var = udre_variance(c->fast.udre) + degradation_factor(c->fast.ai) * t * t / 2.0;
        trace_log(5, "sbsfastcorr: sat=%2d prc=%7.2f sig=%7.2f t=%5.0f\n", sat, *prc,
                  std::sqrt(*var), t);
        return 1;
    }
    trace_log_time(2, time, "no sbas fast correction: sat=%2d\n", sat);
    return 0;
}

// Grid points around the pierce point (degrees): corners 0 south-west,
// 1 north-west, 2 south-east, 3 north-east; x, y the position in the cell.
void searchigp(gnsstime_t time, const double* pos, const sbasigpband_t* bands,
               const sbasigp_t** igp, double* x, double* y) {
    const double lat = pos[0], lon = pos[1];
    trace_log_time(4, time, "searchigp: pos=%.3f %.3f\n", lat, lon);
    int latp[2], lonw[2], lone[2];  // [0] southern corners, [1] northern corners
    // Between 55 south and 55 north the cell is 5 by 5 degrees. For latitude 37.2 and longitude
    // 141.3 the corners are 35 and 40, 140 and 145, with x = 0.26 and y = 0.44.
    if (lat >= -55.0 && lat < 55.0) {
        latp[0] = 5 * static_cast<int>(std::floor(lat / 5.0));
        latp[1] = latp[0] + 5;
        lonw[0] = lonw[1] = 5 * static_cast<int>(std::floor(lon / 5.0));
        lone[0] = lone[1] = lonw[0] + 5;
        *x = (lon - lonw[0]) / 5.0;
        *y = (lat - latp[0]) / 5.0;
    } else {
        // Outside that belt the grid latitudes are 55, 65, 75 and 85, hence the shift by 5:
        // latitude 57 lies between 55 and 65, and -58 between -65 and -55.
        latp[0] = 10 * static_cast<int>(std::floor((lat - 5.0) / 10.0)) + 5;
        latp[1] = latp[0] + 10;
        lonw[0] = lonw[1] = 10 * static_cast<int>(std::floor(lon / 10.0));
        lone[0] = lone[1] = lonw[0] + 10;
        *x = (lon - lonw[0]) / 10.0;
        *y = (lat - latp[0]) / 10.0;
        // Points at 85 degrees north are 90 degrees apart, starting at -180. At latitude 80 and
        // longitude 100 the northern corners are therefore 90 and 180, while the southern ones
        // stay 100 and 110.
        const int n90 = 90 * static_cast<int>(std::floor(lon / 90.0));
        const int s90 = 90 * static_cast<int>(std::floor((lon - 50.0) / 90.0)) + 40;
        if (lat >= 75.0 && lat < 85.0) {
            lonw[1] = n90;
            lone[1] = n90 + 90;
        } else if (lat >= -85.0 && lat < -75.0) {
            lonw[0] = s90;
            lone[0] = s90 + 90;
        } else if (lat >= 85.0) {
            lonw[0] = lonw[1] = lone[0] = lone[1] = n90;
        } else if (lat < -85.0) {
            lonw[0] = lonw[1] = lone[0] = lone[1] = s90;
        }
    }
    const int clat[4] = {latp[0], latp[1], latp[0], latp[1]};
    // The eastern corner can come out as 180, which the grid stores as -180; without the wrapping
    // below, a cell next to the date line would lose its eastern points.
    int clon[4] = {lonw[0], lonw[1], lone[0], lone[1]};
    for (int& l : clon) {  // grid longitudes run -180..175
        while (l >= 180) l -= 360;
        while (l < -180) l += 360;
    }
    for (int k = 0; k < 4; k++) igp[k] = nullptr;
    int found = 0;
    for (int b = 0; b < SBAS_MAX_IGP_BAND && found < 4; b++) {
        const int n = std::min<int>(bands[b].nigp, SBAS_MAX_IGP);
        for (int j = 0; j < n && found < 4; j++) {
            const sbasigp_t* g = bands[b].igp + j;
            // A point that is in the mask but has had no delay yet, or is marked unusable, counts
            // as absent, so the caller sees a null corner.
            if (!time_set(g->t0) || g->give <= 0) continue;
            for (int k = 0; k < 4; k++) {
                // There is no break after a match because two corners can be the same grid point.
                // If two bands hold the same position, the first usable one found is kept.
                if (!igp[k] && g->lat == clat[k] && g->lon == clon[k]) {
                    igp[k] = g;
                    found++;
                }
            }
        }
    }
}

}  // namespace

// ---------------------------------------------------------------- public interface

int readmsgs(const char* file, int sel, gnsstime_t ts, gnsstime_t te, sbasframes_t* sbs) {
    trace_log(3, "readmsgs: file=%s sel=%d\n", file ? file : "", sel);
    if (!file || !sbs) return 0;
    FILE* fp = fopen_input(file);
    if (!fp) {
        trace_log(2, "sbas message file open error: %s\n", file);
        return 0;
    }
    char buff[LINE_BYTES];
    int result = 1;
    while (read_line(fp, buff)) {
        int week = 0, prn = 0;
        double tow = 0.0;
        const char* text = nullptr;
        // Headers, blank lines and other unrecognised text are skipped without ending the read.
        if (!parse_line(buff, &week, &tow, &prn, &text)) continue;
        // The range test is written in negated form so that a NaN, which sscanf can read, is
        // refused too.
        if (week < 0 || week > 99999 || !(tow >= 0.0 && tow <= 604800.0)) continue;
        if (sel != 0 && prn != sel) continue;
        const gnsstime_t t = gnsstime_from_gpsweek(week, tow);
        if (time_set(ts) && gnsstime_diff(t, ts) < 0.0) continue;
        if (time_set(te) && gnsstime_diff(t, te) > 0.0) continue;
        if (!add_frame(sbs, week, tow, prn, text)) {
            // The list has already been freed by add_frame. Leaving the loop instead of returning
            // lets the file still be closed.
            result = -1;
            break;
        }
    }
    std::fclose(fp);
    return result;
}

int sbsreadmsgt(const char* path, int sel, gnsstime_t ts, gnsstime_t te, sbasframes_t* sbs) {
    trace_log(3, "sbsreadmsgt: path=%s sel=%d\n", path ? path : "", sel);
    if (!path || !sbs) return 0;
    // One block holds the path buffers, and files[i] points to the i-th stretch of MAX_PATH_LEN
    // bytes. store must outlive the loop below, which reads the names through those pointers.
    std::vector<char> store(static_cast<size_t>(MAX_LOG_FILES) * MAX_PATH_LEN, '\0');
    std::vector<char*> files(MAX_LOG_FILES);
    for (int i = 0; i < MAX_LOG_FILES; i++) files[i] = store.data() + i * MAX_PATH_LEN;
    const int n = expath(path, files.data(), MAX_LOG_FILES);
    for (int i = 0; i < n; i++) {
        const char* ext = std::strrchr(files[i], '.');
        if (!ext || (std::strcmp(ext, ".sbs") && std::strcmp(ext, ".SBS") &&
                     std::strcmp(ext, ".ems") && std::strcmp(ext, ".EMS"))) {
            continue;
        }
        // A file that cannot be opened gives 0 and is passed over; -1 means that the list was
        // freed, including messages from earlier files, so reading stops.
        if (readmsgs(files[i], sel, ts, te, sbs) < 0) return 0;
    }
    if (sbs->n > 1) {
        // A stable sort keeps frames with equal week, time and PRN in the order they were read.
        // Duplicates are not removed.
        std::stable_sort(
            sbs->msgs, sbs->msgs + sbs->n,
            [](const sbasframe_t& a, const sbasframe_t& b) { return cmp_sbasframe(a, b) < 0; });
    }
    return sbs->n;
}

int sbsreadmsg(const char* path, int sel, sbasframes_t* sbs) {
    // Zero times leave the interval open at both ends.
    const gnsstime_t zero = {0, 0.0};
    return sbsreadmsgt(path, sel, zero, zero, sbs);
}

void sbsoutmsg(FILE* fp, const sbasframe_t* msg) {
    // The type occupies bits 8 to 13, the upper six bits of the second byte, and is written for
    // the reader of the log; parse_line does not use it.
    const int type = msg->msg[1] >> 2;
    std::fprintf(fp, "%4d %6d %3d %2d : ", msg->week, msg->tow, msg->prn, type);
    for (int i = 0; i < SBAS_MSG_BYTES; i++) std::fprintf(fp, "%02X", msg->msg[i]);
    std::fprintf(fp, "\n");
}

int sbsdecodemsg(gnsstime_t time, int prn, const uint32_t* words, sbasframe_t* msg) {
    trace_log(5, "sbsdecodemsg: prn=%d\n", prn);
    if (!time_set(time)) return 0;
    int week = 0;
    const double tow = gnsstime_to_gpsweek(time, &week);
    msg->week = week;
    // Truncates to the whole second with a tolerance of 25 ms, so a time such as 99.98 becomes 100
    // instead of 99.
    msg->tow = static_cast<int>(tow + 0.025);
    msg->prn = prn;
    for (int i = 0; i < 7; i++) {
        for (int j = 0; j < 4; j++)
            msg->msg[i * 4 + j] = static_cast<uint8_t>(words[i] >> ((3 - j) * 8));
    }
    // Shifting by 18 brings bits 25 and 24 of the word to bits 7 and 6, where the last two message
    // bits belong.
    msg->msg[28] = static_cast<uint8_t>((words[7] >> 18) & 0xC0);

    // The 226 message bits right-aligned in 29 bytes.
    uint8_t f[SBAS_MSG_BYTES];
    // The CRC routine works on whole bytes, so the 226 bits are moved right by six places. The six
    // zero bits in front do not change a CRC-24Q, whose register starts at zero.
    f[0] = msg->msg[0] >> 6;
    for (int i = 1; i < SBAS_MSG_BYTES; i++) {
        f[i] = static_cast<uint8_t>((msg->msg[i - 1] << 2) | (msg->msg[i] >> 6));
    }
    // msg has been filled in by now even when the CRC does not match, so callers must look at the
    // result before using it.
    return vav_crc24q(f, SBAS_MSG_BYTES) == (words[7] & 0xFFFFFF) ? 1 : 0;
}

int sbsupdatecorr(const sbasframe_t* msg, navdata_t* nav) {
    if (!msg || !nav) return -1;
    const int type = static_cast<int>(u(msg, 8, 6));
    trace_log(3, "sbsupdatecorr: type=%d week=%d tow=%d prn=%d\n", type, msg->week, msg->tow,
              msg->prn);
    // Week 0 marks a frame without a usable time; the decoders need one to date what they store.
    if (msg->week == 0) return -1;

    int ok;
    switch (type) {
    case 0:
    case 2:
    case 3:
    case 4:
    case 5: ok = decode_sbstype2(msg, &nav->sbssat); break;
    case 1: ok = decode_sbstype1(msg, &nav->sbssat); break;
    case 6: ok = decode_sbstype6(msg, &nav->sbssat); break;
    case 7: ok = decode_sbstype7(msg, &nav->sbssat); break;
    case 9: ok = decode_sbstype9(msg, nav); break;
    case 18: ok = decode_sbstype18(msg, nav->sbsion); break;
    case 24: ok = decode_sbstype24(msg, &nav->sbssat); break;
    case 25: ok = decode_sbstype25(msg, &nav->sbssat); break;
    case 26: ok = decode_sbstype26(msg, nav->sbsion); break;
    default: return type;
    }
    // The decoders return 0 for a refused message. Type 0 is a valid type, so a refusal has to be
    // reported as -1.
    return ok ? type : -1;
}

int sbssatcorr(gnsstime_t time, int sat, const navdata_t* nav, double* rs, double* dts,
               double* var) {
    trace_log_time(3, time, "sbssatcorr: sat=%2d\n", sat);
    if (!nav) return 0;
    // The zero start values are used as they are for a geostationary satellite without long-term
    // correction: sbslongcorr then returns 1 without writing drs or ddts.
    double drs[3] = {0.0, 0.0, 0.0}, ddts = 0.0, prc = 0.0, fvar = 0.0;
    if (!sbslongcorr(time, sat, &nav->sbssat, drs, &ddts)) return 0;
    if (!sbsfastcorr(time, sat, &nav->sbssat, &prc, &fvar)) return 0;
    // Applied after both lookups have succeeded, so a failure leaves rs and dts as the caller
    // passed them.
    for (int k = 0; k < 3; k++) rs[k] += drs[k];
    // prc is in metres and must be divided by the speed of light, while ddts is already in
    // seconds; 3 m is about 1e-8 s.
    dts[0] += prc / CLIGHT + ddts;
    *var = fvar;
    trace_log(5, "sbssatcorr: sat=%2d drs=%6.3f %6.3f %6.3f dclk=%.3f %.3f var=%.3f\n", sat, drs[0],
              drs[1], drs[2], ddts * CLIGHT, prc, fvar);
    return 1;
}

int sbsioncorr(gnsstime_t time, const navdata_t* nav, const double* pos, const double* azel,
               double* delay, double* var) {
    trace_log_time(4, time, "sbsioncorr: pos=%.3f %.3f azel=%.3f %.3f\n", pos[0] * R2D,
                   pos[1] * R2D, azel[0] * R2D, azel[1] * R2D);
    *delay = *var = 0.0;
    // Comes before the test of nav, so these cases succeed with zero delay and variance even
    // without navigation data.
    if (pos[2] < -100.0 || azel[1] <= 0.0) return 1;
    if (!nav) return 0;

    double posp[2];
    const double fs = iono_pierce_point(pos, azel, IONO_RE, IONO_HEIGHT, posp);
    double ipp[2] = {posp[0] * R2D, posp[1] * R2D};
    while (ipp[1] >= 180.0) ipp[1] -= 360.0;
    while (ipp[1] < -180.0) ipp[1] += 360.0;

    const sbasigp_t* igp[4];
    double x = 0.0, y = 0.0;
    searchigp(time, ipp, nav->sbsion, igp, &x, &y);

    double w[4] = {0.0, 0.0, 0.0, 0.0};
    const int n = (igp[0] ? 1 : 0) + (igp[1] ? 1 : 0) + (igp[2] ? 1 : 0) + (igp[3] ? 1 : 0);
    bool ok = true;
    if (n == 4) {
        // Bilinear weights: x runs from west to east, y from south to north, and the four add up
        // to 1. With x = 0.26 and y = 0.44 the south-west corner gets 0.74 * 0.56 = 0.4144.
        w[0] = (1.0 - x) * (1.0 - y);
        w[1] = (1.0 - x) * y;
        w[2] = x * (1.0 - y);
        w[3] = x * y;
    } else if (n == 3 && !igp[3]) {
        // With three corners the weights are those of a plane through them. The remaining weight
        // is 1 minus the other two and belongs to the corner opposite the missing one.
        w[1] = y;
        w[2] = x;
        w[0] = 1.0 - w[1] - w[2];
    } else if (n == 3 && !igp[1]) {
        w[0] = 1.0 - x;
        w[3] = y;
        w[2] = 1.0 - w[0] - w[3];
    } else if (n == 3 && !igp[2]) {
        w[0] = 1.0 - y;
        w[3] = x;
        w[1] = 1.0 - w[0] - w[3];
    } else if (n == 3 && !igp[0]) {
        w[1] = 1.0 - x;
        w[2] = 1.0 - y;
        w[3] = 1.0 - w[1] - w[2];
    } else {
        ok = false;
    }
    for (int k = 0; k < 4 && ok; k++) {
        // A negative weight means the pierce point lies outside the triangle of the three corners.
        // With the north-east corner missing, x = 0.7 and y = 0.6 give w[0] = -0.3, and the delay
        // would be an extrapolation.
        if (w[k] < 0.0) ok = false;
    }
    if (!ok) {
        trace_log_time(2, time, "no sbas iono correction: lat=%3.0f lon=%4.0f\n", ipp[0], ipp[1]);
        return 0;
    }
    double d = 0.0, v = 0.0;
    for (int k = 0; k < 4; k++) {
        // With three usable corners one pointer is null and must not be read; its weight is 0.
        if (!igp[k]) continue;
        const double age = gnsstime_diff(time, igp[k]->t0);
        d += w[k] * igp[k]->delay;
        // The variance grows with the square of the delay's age: after 100 s the ramp adds 9e-8 *
        // 10000 = 0.0009 m^2. The sum is still vertical; the slant factor is applied once to the
        // delay and squared to the variance.
        v += w[k] * (give_variance(igp[k]->give) + IONO_RAMP2 * age * age);
    }
    *delay = fs * d;
    *var = fs * fs * v;
    trace_log(5, "sbsioncorr: dion=%7.2f sig=%7.2f\n", *delay, std::sqrt(*var));
    return 1;
}
