// QZSS LEX message logs, binary frame conversion, LEX satellite states and
// the LEX ionosphere polynomial.
#include "nav/lex.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/bits.h"
#include "common/satellites.h"
#include "common/trace.h"
#include "geo/constants.h"

namespace {

// Capacity of the first allocation; append_frame doubles it from there.
constexpr int LEX_LIST_FIRST_CAPACITY = 1024;
constexpr int LEX_LOG_LINE = 1024;  // longest log line read

// Ionosphere shell of the LEX model.
constexpr double LEX_ION_RE_KM = 6378.137;
constexpr double LEX_ION_HEIGHT_KM = 350.0;

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Looks at the last dot only and takes ".lex" or ".LEX", not mixed case.
bool is_lex_log_name(const char* path) {
    const char* dot = std::strrchr(path, '.');
    return dot && (std::strcmp(dot, ".lex") == 0 || std::strcmp(dot, ".LEX") == 0);
}

// Appends one message; false when the list cannot grow.
bool append_frame(lexframes_t* list, const lexframe_t& frame) {
    if (list->n >= list->nmax) {
        // Doubled in 64 bits, because twice a large int32 capacity would overflow. Growth past
        // INT32_MAX / 2 is handled like a failed realloc, and the list then still owns its old
        // block.
        const int64_t grown = list->nmax <= 0 ? LEX_LIST_FIRST_CAPACITY : 2 * int64_t(list->nmax);
        void* p = grown > INT32_MAX / 2 ? nullptr
                                        : std::realloc(list->data, size_t(grown) * sizeof(lexframe_t));
        if (!p) {
            trace_log(1, "lexreadmsg malloc error: nmax=%d\n", list->nmax);
            return false;
        }
        list->data = static_cast<lexframe_t*>(p);
        list->nmax = int32_t(grown);
    }
    list->data[list->n++] = frame;
    return true;
}

}  // namespace

// Leaves an empty list that append_frame can fill again, since it allocates anew when nmax is 0.
void lexframes_free(lexframes_t* list) {
    if (!list) return;
    std::free(list->data);
    list->data = nullptr;
    list->n = list->nmax = 0;
}

double lex_ura_value(int ura) {
    static const double value[] = {0.08, 0.11, 0.15, 0.21, 0.30, 0.43, 0.60, 0.85,
                                   1.20, 1.70, 2.40, 3.40, 4.85, 6.85, 9.65, 9.65};
    // Values outside the table are clamped: a negative index reads as 0, and 16 or more gives the
    // last value.
    if (ura < 0) ura = 0;
    return ura < 16 ? value[ura] : 9.65;
}

// Adds to whatever the list already holds. A prn of 0 takes the messages of all satellites. The
// result is 1 once the log was read to its end, even if no line matched.
int lexreadmsg(const char* path, int prn, lexframes_t* list) {
    trace_log(3, "readmsgs: file=%s sel=%d\n", path, prn);
    if (!path || !list || !is_lex_log_name(path)) return 0;

    FILE* fp = std::fopen(path, "r");
    if (!fp) {
        trace_log(2, "lex message log open error: %s\n", path);
        return 0;
    }
    // Two more than the longest line, for the newline and the terminating zero.
    char line[LEX_LOG_LINE + 2];
    while (std::fgets(line, sizeof(line), fp)) {
        const size_t len = std::strlen(line);
        // A full buffer without a newline means the line goes on. The end-of-file test lets a last
        // line without a newline through.
        if (len > 0 && line[len - 1] != '\n' && !std::feof(fp)) {
            // Longer than a log line: skip the rest of it.
            int c;
            // If the rest stayed in the file, the next fgets would take it for a line of its own.
            while ((c = std::fgetc(fp)) != EOF && c != '\n') {
            }
            trace_log(2, "invalid lex log: %.64s...\n", line);
            continue;
        }
        // Cleared for each line, so bytes that the text does not give are 0.
        lexframe_t frame{};
        const char* data = std::strstr(line, ": ");
        if (std::sscanf(line, "%d %d %d", &frame.prn, &frame.type, &frame.alert) < 3 || !data) {
            trace_log(2, "invalid lex log: %s\n", line);
            continue;
        }
        if (prn != 0 && frame.prn != prn) continue;

        const char* p = data + 2;
        // Two hex digits make a byte: "4F" is 4 << 4 | 15 = 79. The loop ends early at the line
        // end or at a lone last digit. p[0] is tested before p[1], so nothing behind the
        // terminator is read.
        for (int j = 0; j < LEX_MSG_BYTES; j++, p += 2) {
            if (p[0] == '\0' || p[0] == '\n' || p[0] == '\r' || p[1] == '\0' || p[1] == '\n' ||
                p[1] == '\r') {
                break;
            }
            const int hi = hex_digit(p[0]), lo = hex_digit(p[1]);
            // A pair with a character that is not hex leaves its byte 0, and the bytes after it
            // keep their places.
            if (hi >= 0 && lo >= 0) frame.msg[j] = uint8_t(hi << 4 | lo);
        }
        if (!append_frame(list, frame)) {
            // Running out of memory empties the whole list, including messages it held before the
            // call.
            lexframes_free(list);
            std::fclose(fp);
            return 0;
        }
    }
    std::fclose(fp);
    return 1;
}

void lexoutmsg(FILE* fp, const lexframe_t* msg) {
    trace_log(4, "lexoutmsg:\n");
    // Writes the layout lexreadmsg parses: three numbers, then ": " and the bytes as hex pairs.
    std::fprintf(fp, "%3d %2d %1d : ", msg->prn, msg->type, msg->alert);
    for (int i = 0; i < LEX_MSG_BYTES; i++) std::fprintf(fp, "%02X", msg->msg[i]);
    std::fprintf(fp, "\n");
}

int lexconvbin(int type, int header, const char* infile, const char* outfile) {
    trace_log(3, "lexconvbin:type=%d infile=%s\n", type, infile);
    FILE* ifp = std::fopen(infile, "rb");
    if (!ifp) {
        trace_log(1, "lexconvbin infile open error: %s\n", infile);
        return 0;
    }
    FILE* ofp = std::fopen(outfile, "w");
    if (!ofp) {
        trace_log(1, "lexconvbin outfile open error: %s\n", outfile);
        std::fclose(ifp);
        return 0;
    }
    // Nonzero `header` means that each frame in the file has LEX_FRAME_HEADER bytes in front,
    // which are read and passed over.
    const size_t skip = header ? LEX_FRAME_HEADER : 0;
    uint8_t buff[LEX_FRAME_HEADER + LEX_FRAME_BYTES];
    int count = 0;
    // Only complete records are used; a partial one at the end of the file ends the loop.
    while (std::fread(buff, 1, skip + LEX_FRAME_BYTES, ifp) == skip + LEX_FRAME_BYTES) {
        const uint8_t* frame = buff + skip;
        const uint32_t preamble = read_bits_u(frame, 0, 32);
        if (preamble != LEX_PREAMBLE) {
            trace_log(1, "lex frame preamble error: preamb=%08X\n", preamble);
            // Skips one whole record and does not search for the preamble at other offsets, so the
            // file must stay aligned to the record size.
            continue;
        }
        lexframe_t msg{};
        msg.prn = int32_t(read_bits_u(frame, 32, 8));
        msg.type = int32_t(read_bits_u(frame, 40, 8));
        msg.alert = int32_t(read_bits_u(frame, 48, 1));
        for (int j = 0; j < LEX_MSG_BYTES; j++) {
            // The message starts at bit 49, right after the alert bit, so its bytes straddle those
            // of the frame. Byte 0 is bits 49 to 56, byte 1 bits 57 to 64.
            msg.msg[j] = uint8_t(read_bits_u(frame, 49 + 8 * j, 8));
        }
        // The lowest bit of the last byte is always written as 0, whatever the frame holds there.
        msg.msg[LEX_MSG_BYTES - 1] &= 0xFE;
        count++;
        // The carriage return keeps the progress on one terminal line. The count covers every
        // frame with a good preamble, also those that the type filter leaves out.
        std::fprintf(stderr, "frame=%5d prn=%d type=%d alert=%d\r", count, msg.prn, msg.type,
                     msg.alert);
        if (type == 0 || type == msg.type) lexoutmsg(ofp, &msg);
    }
    std::fclose(ifp);
    std::fclose(ofp);
    std::fprintf(stderr, "\n");
    return 1;
}

int lexsatpos(gnsstime_t time, int sat, const navdata_t* nav, double* rs, double* dts,
              double* var) {
    trace_log_time(3, time, "lexsatpos: sat=%2d\n", sat);
    if (sat <= 0 || sat > MAX_SAT || !nav) return 0;
    const lexsateph_t& eph = nav->lexeph[sat - 1];
    // The slot must name the satellite itself, and an all-zero toe counts as no ephemeris.
    if (eph.sat != sat || (eph.toe.time == 0 && eph.toe.fraction == 0.0)) {
        char text[40];
        trace_log(2, "no lex ephemeris: time=%s sat=%2d\n", gnsstime_text(time, text, 0), sat);
        return 0;
    }
    const double t = gnsstime_diff(time, eph.toe);
    // The limit holds on both sides of toe, as the polynomial below may run backwards too.
    if (std::fabs(t) > LEX_EPH_MAX_AGE) {
        char text[40];
        trace_log(2, "lex ephemeris age error: time=%s sat=%2d t=%.3f\n",
                  gnsstime_text(time, text, 0), sat, t);
        return 0;
    }
    for (int i = 0; i < 3; i++) {
        // Position from a third-order series in t, with its derivative as the velocity. For vel =
        // 2, acc = 0.1 and no jerk, t = 10 moves the satellite by 20 + 5 = 25 and gives velocity
        // 3.
        rs[i] = eph.pos[i] + eph.vel[i] * t + eph.acc[i] * t * t / 2.0 +
                eph.jerk[i] * t * t * t / 6.0;
        rs[i + 3] = eph.vel[i] + eph.acc[i] * t + eph.jerk[i] * t * t / 2.0;
    }
    const double rv = rs[0] * rs[3] + rs[1] * rs[4] + rs[2] * rs[5];
    // The last term is the relativistic clock correction -2 r·v / c^2. It needs the position and
    // velocity at `time`, so the loop above has to come first.
    dts[0] = eph.af0 + eph.af1 * t - 2.0 * rv / (CLIGHT * CLIGHT);
    dts[1] = eph.af1;
    *var = lex_ura_value(eph.ura);
    trace_log(4, "lexsatpos: sat=%2d rs=%13.3f %13.3f %13.3f dts=%12.3f var=%6.3f\n", sat, rs[0],
              rs[1], rs[2], dts[0] * 1e9, *var);
    return 1;
}

int lexioncorr(gnsstime_t time, const navdata_t* nav, const double* pos, const double* azel,
               double* delay, double* var) {
    trace_log_time(4, time, "lexioncorr: pos=%.3f %.3f azel=%.3f %.3f\n", pos[0] * R2D,
                   pos[1] * R2D, azel[0] * R2D, azel[1] * R2D);
    *delay = *var = 0.0;
    // Too low a receiver or a satellite not above the horizon is a valid result with zero delay,
    // not a failure.
    if (pos[2] < -100.0 || azel[1] <= 0.0) return 1;

    const lexionpoly_t& ion = nav->lexion;
    const double tt = gnsstime_diff(time, ion.t0);
    if (std::fabs(tt) > ion.tspan) {
        trace_log(2, "lex iono age error: tt=%.0f tspan=%.0f\n", tt, ion.tspan);
        return 0;
    }
    // Pierce point of the line of sight on the ionosphere shell.
    const double rp = LEX_ION_RE_KM / (LEX_ION_RE_KM + LEX_ION_HEIGHT_KM) * std::cos(azel[1]);
    // The angle at the earth's centre between receiver and pierce point. With the satellite
    // overhead it is 0, and the pierce point lies at the receiver's own latitude and longitude.
    const double ap = PI / 2.0 - azel[1] - std::asin(rp);
    const double sinap = std::sin(ap), cosap = std::cos(ap);
    const double latp = std::asin(std::sin(pos[0]) * cosap +
                                  std::cos(pos[0]) * sinap * std::cos(azel[0]));
    const double lonp =
        pos[1] + std::atan(std::sin(azel[0]) * sinap /
                           (cosap * std::cos(pos[0]) - sinap * std::cos(azel[0]) * std::sin(pos[0])));
    trace_log(5, "lexioncorr: pppos=%.3f %.3f\n", latp * R2D, lonp * R2D);

    // One over the cosine of the zenith angle at the shell: 1 overhead, about 1.75 at 30 degrees
    // elevation, where rp is 0.821.
    const double F = 1.0 / std::sqrt(1.0 - rp * rp);
    const double dlat = latp - ion.pos0[0], dlon = lonp - ion.pos0[1];
    double sum = 0.0;
    // Second order in latitude, first in longitude, with offsets in radians from the reference
    // point. At that point itself only coef[0][0] is left, as pow(0, 0) is 1.
    for (int n = 0; n < 3; n++) {
        for (int m = 0; m < 2; m++) {
            sum += ion.coef[n][m] * std::pow(dlat, n) * std::pow(dlon, m);
        }
    }
    *delay = F * sum;
    trace_log(4, "lexioncorr: delay=%.3f\n", *delay);
    return 1;
}
