// NMEA 0183 sentences of a solution: RMC and GGA for every solution, and GSA,
// GSV, GST and VTG from the filter's per-satellite states.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/gnsstime.h"
#include "common/satellites.h"
#include "common/trace.h"
#include "geo/constants.h"
#include "geo/coordinates.h"
#include "geo/geoid.h"
#include "pos/rtkctrl.h"
#include "solution/solution_out.h"
#include "solution/text_out.h"

namespace {

constexpr double KNOT = 0.514444444;     // m/s per knot
constexpr double KMH = 3.6;              // km/h per m/s
// Bounds the satellite arrays filled by select_sats, and with four satellites to a GSV sentence
// limits a talker to three of them.
constexpr int NMEA_MAX_SV = 12;          // satellites of one GSA sentence and of GSV

// Builds sentences into a bounded buffer: text is added with put(), and
// end_sentence() appends "*", the checksum of everything after the last "$",
// and CR LF.
class Sentences : public TextOut {
public:
    Sentences(char* buf, int capacity) : TextOut(buf, capacity), buf_(buf) {}

    // Remembers where the sentence starts, because several sentences can share one buffer and
    // end_sentence() must sum over the current one alone. The head has to begin with "$".
    void begin(const char* head) {
        sentence_ = length();
        put("%s", head);
    }
    void end_sentence() {
        unsigned sum = 0;
        // The sum starts one past sentence_, which skips the "$", and is taken before "*" is
        // added, so neither character enters the checksum.
        for (int i = sentence_ + 1; i < length(); i++) sum ^= static_cast<unsigned char>(buf_[i]);
        put("*%02X\r\n", sum & 0xFFu);
    }

private:
    char* buf_;
    int sentence_ = 0;
};

// UTC calendar time of a solution, rounded to hundredths of a second (the
// carry reaches the date).
calendar_t utc_calendar(gnsstime_t t) {
    // Rounding comes before the split into calendar fields, so 23:59:59.996 becomes 00:00:00.00 of
    // the next day instead of printing 60.00 seconds.
    gnsstime_t u = gnsstime_round(gnsstime_gps_to_utc(t), 2);
    u.fraction = std::round(u.fraction * 100.0) / 100.0;
    if (u.fraction >= 1.0) {  // cannot happen after the rounding above; kept for safety
        u.time += 1;
        u.fraction = 0.0;
    }
    return gnsstime_to_calendar(u);
}

void put_time(Sentences& s, const calendar_t& c) {
    // Zero padding keeps the fields at fixed width: 9 h 5 min 3.5 s gives 090503.50.
    s.put("%02.0f%02.0f%05.2f", c.hour, c.minute, c.second);
}

// Whole degrees and minutes with 7 decimals of an angle (absolute value).
// Minutes that would print as 60 go to the degrees.
void degrees_minutes(double deg, double* d, double* m) {
    double dms[3];
    // The sign is dropped here, so the caller must choose the hemisphere letter from the original
    // angle. For example, 35.5125 degrees splits into 35, 30 and 45, giving 35 degrees and 30.75
    // minutes.
    deg_to_dms(std::fabs(deg), dms, 7);
    *d = dms[0];
    *m = dms[1] + dms[2] / 60.0;
    // The margin is half of the last printed decimal: 59.99999996 minutes would print as
    // 60.0000000, so it becomes the next whole degree with zero minutes.
    if (*m >= 60.0 - 0.5e-7) {
        *d += 1.0;
        *m = 0.0;
    }
}

void put_lat_lon(Sentences& s, const double* pos) {
    double d, m;
    degrees_minutes(pos[0] * R2D, &d, &m);
    // Latitude takes two degree digits and longitude three, as NMEA requires. A longitude of -0.5
    // degrees gives 000, 30.0000000 and W; an angle of exactly zero counts as N or E.
    s.put(",%02.0f%010.7f,%s", d, m, pos[0] >= 0.0 ? "N" : "S");
    degrees_minutes(pos[1] * R2D, &d, &m);
    s.put(",%03.0f%010.7f,%s", d, m, pos[1] >= 0.0 ? "E" : "W");
}

// Mode indicator of RMC and VTG.
char mode_char(int status, bool estimated_mode) {
    if (status == SOLQ_FIX || status == SOLQ_FLOAT || status == SOLQ_DGPS) return 'D';
    // RMC passes false and so reports an estimated solution as A; VTG passes true and reports E.
    // Single and PPP solutions fall through to A in both.
    if (estimated_mode && status == SOLQ_ESTIMATED) return 'E';
    return 'A';
}

// GGA fix quality of a solution status.
int gga_quality(int status) {
    // The position in the table is the GGA quality digit, so the order must not change: a fixed
    // solution gives 4, a float one 5. The final SOLQ_NONE is not reached, since the scan stops at
    // index 0 for that status.
    static const int table[] = {SOLQ_NONE,  SOLQ_SINGLE, SOLQ_DGPS,      SOLQ_PPP,
                                SOLQ_FIX,   SOLQ_FLOAT,  SOLQ_ESTIMATED, SOLQ_NONE};
    for (int i = 0; i < 8; i++) {
        if (table[i] == status) return i;
    }
    return 0;
}

// Horizontal velocity (east, north) of a solution at its position.
void horizontal_velocity(const solrec_t* sol, const double* pos, double* enu) {
    // The velocity follows the position in pos_vel and is rotated at the geodetic position, in
    // radians. The output needs room for three values, though the callers use just east and north.
    ecef_to_enu_vec(pos, sol->pos_vel + 3, enu);
}

// Talker groups of GSA and GSV.
struct Talker {
    const char* name;   // "GP", "GL", "GA"
    int systems;        // system bits reported under it
    const char* signal; // GSV signal id
};
// The order here is the order of the sentences in the output. SBAS satellites are reported under
// GP together with GPS, and a system in no row is left out.
const Talker TALKERS[] = {
    {"GP", SYS_GPS | SYS_SBS, "1"},
    {"GL", SYS_GLO, "1"},
    {"GA", SYS_GAL, "7"},
};

// NMEA satellite id of a satellite number.
int nmea_sat_id(int sat) {
    int prn = 0;
    // SBAS and GLONASS numbers are shifted into their own NMEA ranges: SBAS 120 becomes 33 and
    // GLONASS slot 1 becomes 65. Other systems keep their PRN.
    switch (sat_to_system(sat, &prn)) {
    case SYS_SBS: return prn - 87;
    case SYS_GLO: return prn + 64;
    default: return prn;
    }
}

// Satellites of a talker group in view and used: valid state, above the
// horizon; at most 12, in satellite-number order. Returns the count.
int select_sats(const satstate_t* ssat, const Talker& talker, int* sats) {
    int n = 0;
    for (int sat = 1; sat <= MAX_SAT && n < NMEA_MAX_SV; sat++) {
        const satstate_t& st = ssat[sat - 1];
        // Writing the elevation test as a negated comparison also rejects NaN. Satellite numbers
        // start at 1, hence the index sat - 1 above.
        if (!st.sol_valid || !(st.elevation > 0.0)) continue;
        if (!(sat_to_system(sat, nullptr) & talker.systems)) continue;
        sats[n++] = sat;
    }
    return n;
}

}  // namespace

// The buffer must hold SOL_OUT_BUFSIZE bytes, the capacity handed to Sentences. Without a solution
// a sentence with empty fields is still written, with its checksum, and the length is returned.
int outnmea_rmc(char* buf, const solrec_t* sol) {
    trace_log(3, "outnmea_rmc:\n");
    Sentences s(buf, SOL_OUT_BUFSIZE);
    if (sol->status == SOLQ_NONE) {
        s.begin("$GNRMC,,,,,,,,,,,,");
        s.end_sentence();
        return s.length();
    }
    const calendar_t c = utc_calendar(sol->time);
    double pos[3], enu[3];
    ecef_to_geodetic(sol->pos_vel, pos);
    horizontal_velocity(sol, pos, enu);
    const double speed = std::sqrt(enu[0] * enu[0] + enu[1] * enu[1]);
    const double course =
        velocity_course(sol->pos_vel, sol->pos_vel + 3, sol->status == SOLQ_FIX ? 0.3 : 0.5);
    char course_text[32] = "";
    if (course >= 0.0) std::snprintf(course_text, sizeof course_text, "%4.2f", course);
    const char mode[2] = {mode_char(sol->status, false), '\0'};

    s.begin("$GNRMC,");
    put_time(s, c);
    s.put(",A");
    put_lat_lon(s, pos);
    // The date is day, month and two-digit year, so 2024 prints as 24. The empty fields after it
    // are the magnetic variation and its direction.
    s.put(",%4.2f,%s,%02.0f%02.0f%02d,,,%s", speed / KNOT, course_text, c.day, c.month,
          static_cast<int>(c.year) % 100, mode);
    s.end_sentence();
    return s.length();
}

int outnmea_gga(char* buf, const solrec_t* sol) {
    trace_log(3, "outnmea_gga:\n");
    Sentences s(buf, SOL_OUT_BUFSIZE);
    if (sol->status == SOLQ_NONE) {
        s.begin("$GNGGA,,,,,,,,,,,,,,");
        s.end_sentence();
        return s.length();
    }
    const calendar_t c = utc_calendar(sol->time);
    double pos[3];
    ecef_to_geodetic(sol->pos_vel, pos);
    const double geoid = geoid_height(pos);

    s.begin("$GNGGA,");
    put_time(s, c);
    put_lat_lon(s, pos);
    // GGA wants height above the geoid, so the geoid height is taken off the ellipsoidal one:
    // 100.0 m with a geoid height of 36.7 m prints as 63.300 and 36.700. The trailing comma leaves
    // the station id empty.
    s.put(",%d,%02d,%.1f,%.3f,M,%.3f,M,%.1f,", gga_quality(sol->status), sol->nsat, sol->dop[2],
          pos[2] - geoid, geoid, sol->age);
    s.end_sentence();
    return s.length();
}

int outnmea_gsa(char* buf, const solrec_t* sol, const satstate_t* ssat) {
    trace_log(3, "outnmea_gsa:\n");
    Sentences s(buf, SOL_OUT_BUFSIZE);
    // Missing satellite states are treated like a missing solution.
    if (sol->status == SOLQ_NONE || !ssat) {
        s.begin("$GPGSA,A,1,,,,,,,,,,,,,,,");
        s.end_sentence();
        return s.length();
    }
    for (const Talker& talker : TALKERS) {
        int sats[NMEA_MAX_SV];
        const int n = select_sats(ssat, talker, sats);
        // A talker without satellites gets no sentence, so a valid solution can still yield no GSA
        // text at all.
        if (n <= 0) continue;
        double azel[2 * NMEA_MAX_SV], dop[4];
        for (int i = 0; i < n; i++) {
            azel[2 * i] = ssat[sats[i] - 1].azimuth;
            azel[2 * i + 1] = ssat[sats[i] - 1].elevation;
        }
        // The DOPs come from this talker's selected satellites alone, so they can differ from the
        // solution's own DOP printed in GGA.
        compute_dops(n, azel, 0.0, dop);
        s.begin("$");
        s.put("%sGSA,A,%d", talker.name, 3);
        // GSA has a fixed number of satellite fields, so unused ones are padded with empty fields
        // to keep the DOPs in their place.
        for (int i = 0; i < NMEA_MAX_SV; i++) {
            if (i < n) {
                s.put(",%02d", nmea_sat_id(sats[i]));
            } else {
                s.put(",");
            }
        }
        s.put(",%3.1f,%3.1f,%3.1f", dop[1], dop[2], dop[3]);
        s.end_sentence();
    }
    return s.length();
}

int outnmea_gsv(char* buf, const solrec_t* sol, const satstate_t* ssat) {
    trace_log(3, "outnmea_gsv:\n");
    Sentences s(buf, SOL_OUT_BUFSIZE);
    if (sol->status == SOLQ_NONE || !ssat) {
        s.begin("$GPGSV,1,1,0,,,,,,,,,,,,,,,,");
        s.end_sentence();
        return s.length();
    }
    for (const Talker& talker : TALKERS) {
        int sats[NMEA_MAX_SV];
        const int n = select_sats(ssat, talker, sats);
        // Rounds up to whole sentences of four: 5 satellites need 2, 12 need 3, and 0 gives none,
        // which skips the loop below.
        const int nmsg = (n + 3) / 4;
        for (int i = 0, k = 0; i < nmsg; i++) {
            s.begin("$");
            s.put("%sGSV,%d,%d,%02d", talker.name, nmsg, i + 1, n);
            // The index k runs on across the sentences while j restarts. With 5 satellites the
            // second sentence holds the fifth one and three empty groups.
            for (int j = 0; j < 4; j++, k++) {
                if (k < n) {
                    const satstate_t& st = ssat[sats[k] - 1];
                    double az = st.azimuth * R2D;
                    if (az < 0.0) az += 360.0;
                    // The stored signal strength is in quarter steps, so a value of 180 prints as
                    // 45.
                    s.put(",%02d,%02.0f,%03.0f,%02.0f", nmea_sat_id(sats[k]), st.elevation * R2D, az,
                          st.snr * 0.25);
                } else {
                    s.put(",,,,");
                }
            }
            s.put(",%s", talker.signal);
            s.end_sentence();
        }
    }
    return s.length();
}

int outnmea_gst(char* buf, const solrec_t* sol, const satstate_t* ssat) {
    Sentences s(buf, SOL_OUT_BUFSIZE);
    if (sol->status == SOLQ_NONE || !ssat) {
        s.begin("$GNGST,,,,,,,,,");
        s.end_sentence();
        return s.length();
    }
    double sum = 0.0;
    int count = 0;
    for (int i = 0; i < MAX_SAT; i++) {
        for (int f = 0; f < RTK_NUM_FREQ; f++) {
            // A single solution is judged by the satellite-wide flag, which admits all its
            // frequencies; other solutions are judged frequency by frequency.
            const bool counts =
                sol->status == SOLQ_SINGLE ? ssat[i].sol_valid != 0 : ssat[i].valid[f] != 0;
            if (!counts) continue;
            sum += ssat[i].code_resid[f] * ssat[i].code_resid[f];
            count++;
        }
    }
    // Without residuals the RMS is given as 0, which avoids a division by zero. Residuals of 3 and
    // 4 give the root of 12.5, about 3.536.
    const double rms = count > 0 ? std::sqrt(sum / count) : 0.0;

    double P[9], Q[9];
    sol_cov_to_matrix(sol->pos_cov, P);
    // An ECEF covariance must be rotated into local axes before its diagonal means east, north and
    // up. For other coordinate types it is used as it stands.
    if (sol->type == SOLCOORD_ECEF) {
        double pos[3];
        ecef_to_geodetic(sol->pos_vel, pos);
        cov_ecef_to_enu(pos, P, Q);
    } else {
        std::memcpy(Q, P, sizeof Q);
    }
    // A zero, negative or NaN variance prints as 0 rather than putting NaN into the sentence.
    const auto sd = [](double v) { return v > 0.0 ? std::sqrt(v) : 0.0; };
    const calendar_t c = utc_calendar(sol->time);
    s.begin("$GNGST,");
    put_time(s, c);
    // GST lists latitude, longitude and height deviations, so north (Q[4]) comes before east
    // (Q[0]). The three empty fields belong to the error ellipse.
    s.put(",%5.3f,,,,%5.3f,%5.3f,%5.3f", rms, sd(Q[4]), sd(Q[0]), sd(Q[8]));
    s.end_sentence();
    return s.length();
}

int outnmea_vtg(char* buf, const solrec_t* sol) {
    trace_log(3, "outnmea_vtg:\n");
    Sentences s(buf, SOL_OUT_BUFSIZE);
    if (sol->status == SOLQ_NONE) {
        s.begin("$GNVTG,,,,,,,");
        s.end_sentence();
        return s.length();
    }
    double pos[3], enu[3];
    ecef_to_geodetic(sol->pos_vel, pos);
    horizontal_velocity(sol, pos, enu);
    const double speed = std::sqrt(enu[0] * enu[0] + enu[1] * enu[1]);
    char course_text[32] = "";
    // Below 0.5 m/s the direction is unreliable and the course stays empty. East comes first in
    // atan2 so that the angle runs clockwise from north: motion due west gives -90, which becomes
    // 270.
    if (speed >= 0.5) {
        double course = std::atan2(enu[0], enu[1]) * R2D;
        if (course < 0.0) course += 360.0;
        std::snprintf(course_text, sizeof course_text, "%4.2f", course);
    }
    s.begin("$GNVTG,");
    s.put("%s,T,,M,%4.2f,N,%4.2f,K,%c", course_text, speed / KNOT, speed * KMH,
          mode_char(sol->status, true));
    s.end_sentence();
    return s.length();
}

int outsolexs(char* buf, const solrec_t* sol, const satstate_t* ssat, const solfmtopt_t* opt) {
    trace_log(3, "outsolexs:\n");
    if (!buf) return 0;
    // Ending the buffer first means that every early return below leaves an empty string.
    buf[0] = '\0';
    if (!sol || !opt) return 0;
    // The largest of the three position variances decides. With a limit of 0.5, variances of 0.04,
    // 0.09 and 0.36 give 0.6 and suppress the output; a limit of zero or less turns the test off.
    if (opt->max_sol_std > 0.0) {
        double var = sol->pos_cov[0];
        if (sol->pos_cov[1] > var) var = sol->pos_cov[1];
        if (sol->pos_cov[2] > var) var = sol->pos_cov[2];
        if ((var < 0.0 ? 0.0 : std::sqrt(var)) > opt->max_sol_std) return 0;
    }
    if (opt->format != SOLFORMAT_NMEA) return 0;
    // A negative interval switches these sentences off.
    if (opt->nmea_interval[1] < 0.0) return 0;
    if (!time_in_window(sol->time, gnsstime_t{}, gnsstime_t{}, opt->nmea_interval[1])) return 0;

    // Each group is formatted on its own and kept only when it fits whole.
    char group[SOL_OUT_BUFSIZE];
    int n = 0;
    for (int k = 0; k < 4; k++) {
        int m = 0;
        switch (k) {
        case 0: m = outnmea_gsa(group, sol, ssat); break;
        case 1: m = outnmea_gsv(group, sol, ssat); break;
        case 2: m = outnmea_gst(group, sol, ssat); break;
        default: m = outnmea_vtg(group, sol); break;
        }
        // The comparison keeps one byte for the terminator. A group that does not fit is skipped,
        // but a shorter one after it can still be added.
        if (m <= 0 || n + m >= SOL_OUT_BUFSIZE) continue;
        // The terminator is copied along and overwritten by the next group, so the buffer is a
        // proper string after each step.
        std::memcpy(buf + n, group, static_cast<size_t>(m) + 1);
        n += m;
    }
    return n;
}

int outsolex(FILE* fp, const solrec_t* sol, const satstate_t* ssat, const solfmtopt_t* opt) {
    trace_log(3, "outsolex:\n");
    char buf[SOL_OUT_BUFSIZE] = {};
    const int n = outsolexs(buf, sol, ssat, opt);
    // Without a file the formatted length is returned; otherwise the result is the number of bytes
    // written, which is smaller than n when the write falls short.
    if (n <= 0 || !fp) return n;
    return static_cast<int>(std::fwrite(buf, 1, static_cast<size_t>(n), fp));
}
