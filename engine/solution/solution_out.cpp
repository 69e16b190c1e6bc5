// Solution text output: LLH, XYZ and ENU lines, the dispatch to NMEA and VNB,
// and the column legend of solution files.
#include "solution/solution_out.h"

#include <cmath>
#include <cstdarg>
#include <cstring>

#include "common/gnsstime.h"
#include "common/trace.h"
#include "solution/text_out.h"
#include "geo/constants.h"
#include "geo/coordinates.h"
#include "geo/geoid.h"
#include "math/matrix.h"
#include "solution/vnb.h"

namespace {

constexpr double WEEK_SECONDS = 604800.0;
// The fixed size suits the week form: a week number, one separator and the time of week. Both
// outsols and format_time_text rely on this same length.
constexpr int TIME_TEXT_LEN = 160;  // week, a separator of up to 63 characters, tow

// Indexed by time_sys, so the order must follow the TIMESYS constants. The trailing blanks keep
// the names at four characters.
const char* const TIME_SYS_NAMES[] = {"GPST", "UTC ", "JST "};
const char* const DATUM_NAMES[] = {"WGS84", "Tokyo"};
const char* const HEIGHT_NAMES[] = {"ellipsoidal", "geodetic"};

template <size_t N>
const char* table_word(const char* const (&words)[N], int index) {
    // An option value outside the table yields an empty word instead of a read past the array, so
    // the legend is still written with that name blank.
    return index >= 0 && static_cast<size_t>(index) < N ? words[index] : "";
}


// Standard deviation of a variance: 0 for a negative or not-a-number one.
double sd_of(double var) { return var >= 0.0 ? std::sqrt(var) : 0.0; }

// Largest position standard deviation of a solution.
bool above_std_limit(const solrec_t* sol, double limit) {
    // A limit of zero or below switches the filter off. Otherwise the largest of the three
    // diagonal variances decides: 0.04, 0.09 and 0.01 give 0.3 m, which passes a limit of 0.5 but
    // not one of 0.2.
    if (limit <= 0.0) return false;
    double var = sol->pos_cov[0];
    if (sol->pos_cov[1] > var) var = sol->pos_cov[1];
    if (sol->pos_cov[2] > var) var = sol->pos_cov[2];
    return (var < 0.0 ? 0.0 : std::sqrt(var)) > limit;
}

// Time column(s) of a solution line.
void format_time_text(gnsstime_t t, const solfmtopt_t* opt, const char* sep, char* text) {
    const int d = solfmt_time_decimals(opt);
    // The >= test also takes JST through UTC, so leap seconds are removed before the fixed JST
    // offset is added below. The order of the TIMESYS constants matters here.
    if (opt->time_sys >= TIMESYS_UTC) t = gnsstime_gps_to_utc(t);
    if (opt->time_sys == TIMESYS_JST) t = gnsstime_add(t, JST_OFFSET_S);
    if (opt->time_fmt) {
        gnsstime_format(t, text, d);
        return;
    }
    int week = 0;
    double tow = gnsstime_to_gpsweek(t, &week);
    // A time of week that would round up to 604800 is moved to second 0 of the next week. With d =
    // 3 the margin is 0.0005 s, so 604799.9996 in week 2200 prints as week 2201, 0.000.
    if (WEEK_SECONDS - tow < 0.5 / std::pow(10.0, d)) {
        week++;
        tow = 0.0;
    }
    TextOut out(text, TIME_TEXT_LEN);  // "%4d%s%*.*f"
    out.integer(week, 4);
    out.text(sep);
    // Six integer digits, plus the point and d decimals when there are any: width 6 for d = 0,
    // width 10 for d = 3. This keeps the columns aligned through the week.
    out.fixed(tow, d == 0 ? 6 : d + 7, d);
}

// A separator and a number as "%s%*.*f" writes them.
void put_fixed(TextOut& out, const char* sep, double v, int width, int prec) {
    out.text(sep);
    out.fixed(v, width, prec);
}

// Quality and satellite count columns ("%s%3d%s%3d").
void put_quality(TextOut& out, const char* sep, const solrec_t* sol) {
    out.text(sep);
    out.integer(sol->status, 3);
    out.text(sep);
    out.integer(sol->nsat, 3);
}

// Three standard deviations, then three signed square roots of covariances, in the order the
// caller gives. The XYZ line uses it too, so the axes depend on the caller, and that order must
// match the legend in outsolheads.
void put_enu_cov(TextOut& out, const char* sep, double sd1, double sd2, double sd3, double c1,
                 double c2, double c3) {
    for (double x : {sd1, sd2, sd3, c1, c2, c3}) put_fixed(out, sep, x, 8, 4);
}

// The first deviation is one character wider than the other five, as in vel_fmt of the legend;
// change both together.
void put_velocity(TextOut& out, const char* sep, const double* v, double sd1, double sd2,
                  double sd3, double c1, double c2, double c3) {
    for (int i = 0; i < 3; i++) put_fixed(out, sep, v[i], 10, 5);
    put_fixed(out, sep, sd1, 9, 5);
    for (double x : {sd2, sd3, c1, c2, c3}) put_fixed(out, sep, x, 8, 5);
}

// LLH line.
int outpos(char* buf, int capacity, const char* time_text, const solrec_t* sol,
           const solfmtopt_t* opt, const char* sep) {
    trace_log(3, "outpos:\n");
    TextOut out(buf, capacity);
    double pos[3], P[9], Q[9];
    ecef_to_geodetic(sol->pos_vel, pos);
    // Subtracting the geoid height turns the ellipsoidal height into height above the geoid: 50 m
    // with a geoid height of 37 m prints as 13 m.
    if (opt->height_type == HEIGHT_GEODETIC) pos[2] -= geoid_height(pos);
    sol_cov_to_matrix(sol->pos_cov, P);
    cov_ecef_to_enu(pos, P, Q);

    out.text(time_text);
    if (opt->deg_fmt) {
        double dms_lat[3], dms_lon[3];
        // The 5 passed here matches the five decimals of the seconds printed below. A latitude of
        // 35.5 degrees becomes 35, 30 and 00.00000.
        deg_to_dms(pos[0] * R2D, dms_lat, 5);
        deg_to_dms(pos[1] * R2D, dms_lon, 5);
        out.put("%s%4.0f%s%02.0f%s%08.5f", sep, dms_lat[0], sep, dms_lat[1], sep, dms_lat[2]);
        out.put("%s%4.0f%s%02.0f%s%08.5f", sep, dms_lon[0], sep, dms_lon[1], sep, dms_lon[2]);
    } else {
        put_fixed(out, sep, pos[0] * R2D, 14, 9);
        put_fixed(out, sep, pos[1] * R2D, 14, 9);
    }
    put_fixed(out, sep, pos[2], 10, 4);
    put_quality(out, sep, sol);
    // Q is ordered east, north, up, while the line puts north first. Hence Q[4] comes before Q[0],
    // and the covariances follow as north-east, east-up and up-north.
    put_enu_cov(out, sep, sd_of(Q[4]), sd_of(Q[0]), sd_of(Q[8]), signed_sqrt(Q[3]),
                signed_sqrt(Q[6]), signed_sqrt(Q[7]));
    put_fixed(out, sep, sol->age, 6, 2);
    put_fixed(out, sep, sol->ratio, 6, 1);
    if (opt->out_velocity) {
        double enu[3], ned[3];
        ecef_to_enu_vec(pos, sol->pos_vel + 3, enu);
        // East and north are swapped to match the vn, ve, vu columns. Despite the array's name,
        // the third component stays positive upwards.
        ned[0] = enu[1];
        ned[1] = enu[0];
        ned[2] = enu[2];
        // P and Q are reused for the velocity covariance, so the position deviations must already
        // have been written at this point.
        sol_cov_to_matrix(sol->vel_cov, P);
        cov_ecef_to_enu(pos, P, Q);
        put_velocity(out, sep, ned, sd_of(Q[4]), sd_of(Q[0]), sd_of(Q[8]), signed_sqrt(Q[3]),
                     signed_sqrt(Q[6]), signed_sqrt(Q[7]));
    }
    out.put("\n");
    return out.length();
}

// XYZ line.
int outecef(char* buf, int capacity, const char* time_text, const solrec_t* sol,
            const solfmtopt_t* opt, const char* sep) {
    trace_log(3, "outecef:\n");
    TextOut out(buf, capacity);
    // No rotation is needed, as the stored covariance is already in ECEF axes: xx, yy, zz, then
    // xy, yz, zx, the order of the legend columns.
    const float* c = sol->pos_cov;
    out.text(time_text);
    for (int i = 0; i < 3; i++) put_fixed(out, sep, sol->pos_vel[i], 14, 4);
    put_quality(out, sep, sol);
    put_enu_cov(out, sep, sd_of(c[0]), sd_of(c[1]), sd_of(c[2]), signed_sqrt(c[3]),
                signed_sqrt(c[4]), signed_sqrt(c[5]));
    put_fixed(out, sep, sol->age, 6, 2);
    put_fixed(out, sep, sol->ratio, 6, 1);
    if (opt->out_velocity) {
        const float* v = sol->vel_cov;
        put_velocity(out, sep, sol->pos_vel + 3, sd_of(v[0]), sd_of(v[1]), sd_of(v[2]),
                     signed_sqrt(v[3]), signed_sqrt(v[4]), signed_sqrt(v[5]));
    }
    out.put("\n");
    return out.length();
}

// ENU baseline line.
int outenu(char* buf, int capacity, const char* time_text, const solrec_t* sol,
           const double* base, const solfmtopt_t* opt, const char* sep) {
    trace_log(3, "outenu:\n");
    TextOut out(buf, capacity);
    double pos[3], dr[3], enu[3], P[9], Q[9];
    // The local axes are those at the base, not at the rover, and the covariance is rotated with
    // the same position. The base must not be null; outsols checks this before calling.
    ecef_to_geodetic(base, pos);
    for (int i = 0; i < 3; i++) dr[i] = sol->pos_vel[i] - base[i];
    ecef_to_enu_vec(pos, dr, enu);
    sol_cov_to_matrix(sol->pos_cov, P);
    cov_ecef_to_enu(pos, P, Q);
    out.text(time_text);
    for (int i = 0; i < 3; i++) put_fixed(out, sep, enu[i], 14, 4);
    put_quality(out, sep, sol);
    // East comes first here, unlike in the LLH line, so the diagonal is taken in its own order and
    // the covariances follow as east-north, north-up and up-east.
    put_enu_cov(out, sep, sd_of(Q[0]), sd_of(Q[4]), sd_of(Q[8]), signed_sqrt(Q[3]),
                signed_sqrt(Q[7]), signed_sqrt(Q[2]));
    put_fixed(out, sep, sol->age, 6, 2);
    put_fixed(out, sep, sol->ratio, 6, 1);
    char heading[32] = "";
    if (opt->out_heading) format_heading(heading, sol);
    // The separator is written even when heading output is off, so every ENU line ends with one
    // after the ratio.
    out.put("%s%s\n", sep, heading);
    return out.length();
}

}  // namespace

// Keeps the sign of a covariance while giving it the unit of a standard deviation: -0.04 becomes
// -0.2, and squaring with the sign restored gives the covariance back.
double signed_sqrt(double x) { return x >= 0.0 ? std::sqrt(x) : -std::sqrt(-x); }

// Course over ground in degrees clockwise from north, from an ECEF position and velocity, or -1
// when there is none: a zero position, or a horizontal speed not above min_speed. The vertical
// speed plays no part.
double velocity_course(const double* pos, const double* vel, double min_speed) {
    if (vector_norm(pos, 3) <= 0.0) return -1.0;
    double geo[3], enu[3];
    ecef_to_geodetic(pos, geo);
    ecef_to_enu_vec(geo, vel, enu);
    const double speed = std::sqrt(enu[0] * enu[0] + enu[1] * enu[1]);
    // Written as a negated comparison so that a not-a-number speed is rejected too. With min_speed
    // 0 a standstill still gives -1.
    if (!(speed > min_speed)) return -1.0;
    // East is the first argument, so the angle runs clockwise from north. Pure east gives 90; pure
    // west gives -90, which becomes 270 below.
    double course = std::atan2(enu[0], enu[1]) * R2D;
    if (course < 0.0) course += 360.0;
    if (course < 0.0) course = 0.0;
    if (course > 360.0) course = 360.0;
    return course;
}

// A valid disp_vel decides alone, with no fallback if it yields no course. Otherwise the heading
// comes from the move since the previous position, provided both solutions are fixed, or both
// float with a mean current variance below 0.1 m². Returns -1 when there is no heading.
double solution_heading(const solrec_t* sol) {
    if (sol->disp_vel_valid) return velocity_course(sol->pos_vel, sol->disp_vel, 0.0);
    const bool fixed = sol->prev_status == SOLQ_FIX && sol->status == SOLQ_FIX;
    const bool good_float = sol->prev_status == SOLQ_FLOAT && sol->status == SOLQ_FLOAT &&
                            (sol->pos_cov[0] + sol->pos_cov[1] + sol->pos_cov[2]) / 3.0 < 0.1;
    // The dt test comes before the division below and also refuses a not-a-number interval.
    if (!(fixed || good_float) || !(sol->dt > 0.0)) return -1.0;
    double vel[3];
    for (int i = 0; i < 3; i++) vel[i] = (sol->pos_vel[i] - sol->prev_pos[i]) / sol->dt;
    return velocity_course(sol->pos_vel, vel, 0.0);
}

// The buffer must hold 32 bytes. A missing heading is written as two blanks, a heading of 87.5 as
// two blanks and 87.50. Returns the text length.
int format_heading(char* buf, const solrec_t* sol) {
    const double heading = solution_heading(sol);
    if (heading < 0.0) return std::snprintf(buf, 32, "  ");
    return std::snprintf(buf, 32, "  %4.2f", heading);
}

// Formats one solution and returns its length, 0 when it is filtered out or cannot be formatted.
// The buffer must hold SOL_OUT_BUFSIZE bytes, the capacity assumed for the text lines. The
// deviation limit applies to all formats, NMEA and VNB included.
int outsols(char* buf, const solrec_t* sol, const double* base, const solfmtopt_t* opt) {
    trace_log(3, "outsols:\n");
    if (!buf) return 0;
    buf[0] = '\0';
    if (!sol || !opt) return 0;
    if (above_std_limit(sol, opt->max_sol_std)) return 0;
    if (opt->format == SOLFORMAT_NMEA) {
        // A negative interval turns NMEA output off. This first interval governs the RMC and GGA
        // sentences together.
        if (opt->nmea_interval[0] < 0.0) return 0;
        if (!time_in_window(sol->time, gnsstime_t{}, gnsstime_t{}, opt->nmea_interval[0])) return 0;
    }
    const bool no_base = !base || vector_norm(base, 3) <= 0.0;
    // VNB is exempt from both tests: it is passed solutions of status SOLQ_NONE too, and a base
    // that may be null or zero.
    if (opt->format != SOLFORMAT_VNB) {
        if (sol->status == SOLQ_NONE) return 0;
        if (opt->format == SOLFORMAT_ENU && no_base) return 0;
    }
    const char* sep = solfmt_separator(opt);
    char time_text[TIME_TEXT_LEN];
    format_time_text(sol->time, opt, sep, time_text);

    switch (opt->format) {
    case SOLFORMAT_LLH: return outpos(buf, SOL_OUT_BUFSIZE, time_text, sol, opt, sep);
    case SOLFORMAT_XYZ: return outecef(buf, SOL_OUT_BUFSIZE, time_text, sol, opt, sep);
    case SOLFORMAT_ENU: return outenu(buf, SOL_OUT_BUFSIZE, time_text, sol, base, opt, sep);
    case SOLFORMAT_NMEA: {
        const int n = outnmea_rmc(buf, sol);
        char gga[SOL_OUT_BUFSIZE];
        const int m = outnmea_gga(gga, sol);
        // The sum must stay below the buffer size to leave room for the terminator, which the copy
        // below includes. If GGA is empty or does not fit, RMC goes out alone.
        if (m <= 0 || n + m >= SOL_OUT_BUFSIZE) return n;
        std::memcpy(buf + n, gga, static_cast<size_t>(m) + 1);
        return n + m;
    }
    case SOLFORMAT_VNB: return outvnb(reinterpret_cast<unsigned char*>(buf), sol, base);
    default: return 0;
    }
}

// Returns the formatted length even when fp is null or the write fails, so the result does not
// confirm that anything reached the file.
int outsol(FILE* fp, const solrec_t* sol, const double* base, const solfmtopt_t* opt) {
    trace_log(3, "outsol:\n");
    char buf[SOL_OUT_BUFSIZE] = {};
    const int n = outsols(buf, sol, base, opt);
    if (n > 0 && fp) std::fwrite(buf, static_cast<size_t>(n), 1, fp);
    return n;
}

int outsolheads(char* buf, const solfmtopt_t* opt) {
    trace_log(3, "outsolheads:\n");
    if (!buf) return 0;
    buf[0] = '\0';
    if (!opt) return 0;
    const int format = opt->format;
    // Formats without a legend, NMEA among them, give an empty text and 0, so outsolhead writes
    // nothing for them.
    if (format != SOLFORMAT_LLH && format != SOLFORMAT_XYZ && format != SOLFORMAT_ENU &&
        format != SOLFORMAT_VNB) {
        return 0;
    }
    TextOut out(buf, SOL_OUT_BUFSIZE);
    const char* sep = solfmt_separator(opt);
    const int d = solfmt_time_decimals(opt);

    if (opt->out_header) {
        out.put("%% (");
        if (format == SOLFORMAT_XYZ) {
            out.put("x/y/z-ecef=WGS84");
        } else if (format == SOLFORMAT_ENU) {
            out.put("e/n/u-baseline=WGS84");
        } else {
            out.put("lat/lon/height=%s/%s", table_word(DATUM_NAMES, opt->datum),
                    table_word(HEIGHT_NAMES, opt->height_type));
        }
        out.put(",Q=1:fix,2:float,3:sbas,4:dgps,5:single,6:ppp,ns=# of satellites)\n");
    }
    // The legend line is written whether or not out_header is set. For week time with d = 3 and a
    // one-character separator, three leading characters plus 12 equal the 4 + 1 + 10 of a solution
    // line.
    out.put("%s  %-*s%s", "%", (opt->time_fmt ? 17 : 9) + d, table_word(TIME_SYS_NAMES, opt->time_sys),
            sep);

    // Shared by XYZ and ENU. The widths repeat those of put_fixed and put_quality in the line
    // writers, so a changed column must be changed in both places.
    const char* xyz_fmt = "%14s%s%14s%s%14s%s%3s%s%3s%s%8s%s%8s%s%8s%s%8s%s%8s%s%8s%s%6s%s%6s";
    const char* vel_fmt = "%s%10s%s%10s%s%10s%s%9s%s%8s%s%8s%s%8s%s%8s%s%8s";
    if (format == SOLFORMAT_LLH) {
        const bool dms = opt->deg_fmt != 0;
        // An angle in degrees, minutes and seconds takes 4 + 2 + 8 characters and two separators,
        // 16 with one-character separators, against 14 for decimal degrees.
        out.put(dms ? "%16s%s%16s%s%10s%s%3s%s%3s%s%8s%s%8s%s%8s%s%8s%s%8s%s%8s%s%6s%s%6s"
                    : "%14s%s%14s%s%10s%s%3s%s%3s%s%8s%s%8s%s%8s%s%8s%s%8s%s%8s%s%6s%s%6s",
                dms ? "latitude(d'\")" : "latitude(deg)", sep,
                dms ? "longitude(d'\")" : "longitude(deg)", sep, "height(m)", sep, "Q", sep, "ns",
                sep, "sdn(m)", sep, "sde(m)", sep, "sdu(m)", sep, "sdne(m)", sep, "sdeu(m)", sep,
                "sdun(m)", sep, "age(s)", sep, "ratio");
        if (opt->out_velocity) {
            out.put(vel_fmt, sep, "vn(m/s)", sep, "ve(m/s)", sep, "vu(m/s)", sep, "sdvn", sep,
                    "sdve", sep, "sdvu", sep, "sdvne", sep, "sdveu", sep, "sdvun");
        }
    } else if (format == SOLFORMAT_XYZ) {
        out.put(xyz_fmt, "x-ecef(m)", sep, "y-ecef(m)", sep, "z-ecef(m)", sep, "Q", sep, "ns", sep,
                "sdx(m)", sep, "sdy(m)", sep, "sdz(m)", sep, "sdxy(m)", sep, "sdyz(m)", sep,
                "sdzx(m)", sep, "age(s)", sep, "ratio");
        if (opt->out_velocity) {
            out.put(vel_fmt, sep, "vx(m/s)", sep, "vy(m/s)", sep, "vz(m/s)", sep, "sdvx", sep,
                    "sdvy", sep, "sdvz", sep, "sdvxy", sep, "sdvyz", sep, "sdvzx");
        }
    } else if (format == SOLFORMAT_ENU) {
        out.put(xyz_fmt, "e-baseline(m)", sep, "n-baseline(m)", sep, "u-baseline(m)", sep, "Q",
                sep, "ns", sep, "sde(m)", sep, "sdn(m)", sep, "sdu(m)", sep, "sden(m)", sep,
                "sdnu(m)", sep, "sdue(m)", sep, "age(s)", sep, "ratio");
    } else {
        out.put("VNB protocol\n");
    }
    out.put("\n");
    return out.length();
}

int outsolhead(FILE* fp, const solfmtopt_t* opt) {
    trace_log(3, "outsolhead:\n");
    char buf[SOL_OUT_BUFSIZE] = {};
    const int n = outsolheads(buf, opt);
    if (n > 0 && fp) std::fwrite(buf, static_cast<size_t>(n), 1, fp);
    return n;
}
