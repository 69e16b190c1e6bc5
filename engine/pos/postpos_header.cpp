// Header of solution and events files: outhead creates the file (and its
// directory) anew and writes, as the solution options ask, the program,
// the input files, the span of the segment's rover observations, the
// options, the reference position (relative modes but moving base, and
// fixed mode), and the column legend; NMEA and status formats get no header.
#include <cstdio>
#include <cstring>

#include "common/paths.h"
#include "common/trace.h"
#include "geo/constants.h"
#include "geo/coordinates.h"
#include "pos/hooks.h"
#include "pos/postpos_internal.h"
#include "solution/solution_out.h"

namespace {

constexpr const char* COMMENT = "%";
constexpr const char* ENGINE_VERSION = "1.2.7";

// Any value other than UTC and JST is labelled GPST, matching to_output_time, which leaves such
// times unchanged.
const char* time_system_name(int sys) {
    switch (sys) {
        case TIMESYS_UTC: return "UTC";
        case TIMESYS_JST: return "JST";
        default: return "GPST";
    }
}

// GPS time in the output time system.
gnsstime_t to_output_time(gnsstime_t t, int sys) {
    // JST takes both steps: first the leap seconds off to reach UTC, then the fixed offset. The
    // order matters because the offset is counted from UTC.
    if (sys == TIMESYS_UTC || sys == TIMESYS_JST) t = gnsstime_gps_to_utc(t);
    if (sys == TIMESYS_JST) t = gnsstime_add(t, JST_OFFSET_S);
    return t;
}

// The calendar text is in the output time system, but week and seconds are taken from the
// unconverted t and stay GPS time. With UTC output the two therefore differ by the leap seconds.
void write_obs_time(FILE* fp, const char* label, gnsstime_t t, int sys) {
    char text[64];
    gnsstime_format(to_output_time(t, sys), text, 1);
    int week = 0;
    const double tow = gnsstime_to_gpsweek(t, &week);
    std::fprintf(fp, "%s %s : %s %s (week%04d %8.1fs)\n", COMMENT, label, text,
                 time_system_name(sys), week, tow);
}

}  // namespace

// Writes the position without a line end, which the caller adds. A format other than the three
// handled here writes nothing.
void outrpos(FILE* fp, const double* r, const solfmtopt_t* opt) {
    trace_log(3, "outrpos :\n");
    const char* sep = solfmt_separator(opt);
    // East/north/up output shares the geodetic form, since the reference position is itself the
    // origin of those coordinates.
    if (opt->format == SOLFORMAT_LLH || opt->format == SOLFORMAT_ENU) {
        double pos[3];
        ecef_to_geodetic(r, pos);
        // Degrees, minutes and seconds are split with five decimals of a second, the same number
        // as printed: 35.5 degrees comes out as 35 30 00.00000.
        if (opt->deg_fmt) {
            double dms1[3], dms2[3];
            deg_to_dms(pos[0] * R2D, dms1, 5);
            deg_to_dms(pos[1] * R2D, dms2, 5);
            std::fprintf(fp, "%3.0f%s%02.0f%s%08.5f%s%4.0f%s%02.0f%s%08.5f%s%10.4f", dms1[0], sep,
                         dms1[1], sep, dms1[2], sep, dms2[0], sep, dms2[1], sep, dms2[2], sep,
                         pos[2]);
        } else {
            std::fprintf(fp, "%13.9f%s%14.9f%s%10.4f", pos[0] * R2D, sep, pos[1] * R2D, sep,
                         pos[2]);
        }
    } else if (opt->format == SOLFORMAT_XYZ) {
        std::fprintf(fp, "%14.4f%s%14.4f%s%14.4f", r[0], sep, r[1], sep, r[2]);
    }
}

void outheader(FILE* fp, const char* const* infile, int n, const procopt_t* popt,
               const solfmtopt_t* sopt) {
    trace_log(3, "outheader: n=%d\n", n);
    // A "%" line would not belong to either of these formats, so even the column legend is left
    // out.
    if (sopt->format == SOLFORMAT_NMEA || sopt->format == SOLFORMAT_STATUS) return;

    if (sopt->out_header) {
        if (sopt->program[0]) {
            std::fprintf(fp, "%s program   : %s\n", COMMENT, sopt->program);
        } else {
            std::fprintf(fp, "%s program   : DARAVO ver.%s\n", COMMENT, ENGINE_VERSION);
        }
        for (int i = 0; i < n; i++) std::fprintf(fp, "%s inp file  : %s\n", COMMENT, infile[i]);

        const obsset_t* obs = &ppstate.obs;
        int first = -1, last = -1;
        // The observations are sorted by time, so the first and last rover records bound the span;
        // base records before or after them do not widen it.
        for (int i = 0; i < obs->n; i++) {
            if (obs->data[i].rcv != OBS_RCV_ROVER) continue;
            if (first < 0) first = i;
            last = i;
        }
        if (first < 0) {
            std::fprintf(fp, "\n%s no rover obs data\n", COMMENT);
            return;
        }
        write_obs_time(fp, "obs start", obs->data[first].time, sopt->time_sys);
        write_obs_time(fp, "obs end  ", obs->data[last].time, sopt->time_sys);
    }
    if (sopt->out_options) outprcopt(fp, popt);
    // The range test leans on the order of the mode constants: single and PPP modes fall outside
    // it, and moving base is taken out because its base has no fixed position.
    if (popt->mode >= POSMODE_DGPS && popt->mode <= POSMODE_FIXED &&
        popt->mode != POSMODE_MOVING_BASE) {
        std::fprintf(fp, "%s ref pos   :", COMMENT);
        outrpos(fp, popt->base_pos, sopt);
        std::fprintf(fp, "\n");
    }
    if (sopt->out_header || sopt->out_options) std::fprintf(fp, "%s\n", COMMENT);
    outsolhead(fp, sopt);
}

// Opening with "w" empties an existing file, so this has to run before solutions are appended
// through openfile. The file is closed again here and is not handed to the caller.
int outhead(const char* outfile, const char* const* infile, int n, const procopt_t* popt,
            const solfmtopt_t* sopt) {
    trace_log(3, "outhead: outfile=%s n=%d\n", outfile, n);
    FILE* fp = stdout;
    if (outfile && *outfile) {
        // The directory must exist before fopen can create a file in it.
        createdir(outfile);
        fp = fopen_utf8(outfile, "w");
        if (!fp) {
            reportmessage("error : open output file %s", outfile);
            return -1;
        }
    }
    outheader(fp, infile, n, popt, sopt);
    if (fp != stdout) {
        // Buffered text may reach the disk only at the close, so a full disk can first show here;
        // the header then counts as not written.
        if (std::fclose(fp) != 0) {
            reportmessage("error : open output file %s", outfile);
            return -1;
        }
    } else {
        // Standard output stays open for the solutions, so it is flushed instead of closed.
        std::fflush(fp);
    }
    return 0;
}
