// RTCM 3 dispatcher, station-id check and the station, antenna, receiver and
// text messages.
#include "rtcm/rtcm3_station.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/bits.h"
#include "common/satellites.h"
#include "common/trace.h"
#include "geo/constants.h"
#include "geo/coordinates.h"
#include "rtcm/rtcm3_crs.h"
#include "rtcm/rtcm3_eph.h"
#include "rtcm/rtcm3_msm.h"
#include "rtcm/rtcm3_obs.h"
#include "rtcm/rtcm3_ssr.h"
#include "rtcm/rtcm_control.h"

namespace {

// Takes one checked RTCM 3 frame, reads its message number, passes it to the decoder for that
// number and counts the messages that decode without error. The station decoders (1005-1008, 1033)
// keep one order: test the lengths against the frame, read the fields into locals, run the
// station-id check and only then write to the station record, so a rejected message leaves that
// record as it was. They share the control's buffer, frame_length and station_id. Field positions
// are bit offsets from the preamble, which puts the message number at bit 24 and the station id at
// bit 36.
constexpr int MAX_DESCRIPTOR = 31;  // characters kept of each station text

// Reads a text of `count` characters from bit *pos, keeping at most
// MAX_DESCRIPTOR of them; *pos moves past all `count` characters.
void read_text(const uint8_t* buff, int* pos, int count, char* dest) {
    // The limit leaves room for the terminator in the callers' 32-byte arrays. A count of 40
    // stores 31 characters and a NUL, yet *pos still moves 320 bits, so the fields after a cut
    // text are read from the right place.
    const int kept = count < MAX_DESCRIPTOR ? count : MAX_DESCRIPTOR;
    for (int i = 0; i < kept; i++) dest[i] = static_cast<char>(read_bits_u(buff, *pos + 8 * i, 8));
    dest[kept] = '\0';
    *pos += 8 * count;
}

// Messages 1005 and 1006.
int decode_station_position(rtcmctr_t* rtcm, int number) {
    const bool with_height = number == 1006;
    // The lengths include the 3 header bytes but not the CRC. The last field of 1005 ends at bit
    // 176, which is 22 bytes; the height of 1006 ends at bit 192, which is 24 bytes. A longer 1006
    // is accepted and its extra bytes are not read, while 1005 must match exactly.
    const bool length_ok = with_height ? rtcm->frame_length >= 24 : rtcm->frame_length == 22;
    if (!length_ok) {
        trace_log(2, "rtcm3 %d length error: len=%d\n", number, rtcm->frame_length);
        return RTCM_ERROR;
    }
    const uint32_t staid = read_bits_u(rtcm->buffer, 36, 12);
    const int itrf = static_cast<int>(read_bits_u(rtcm->buffer, 48, 6));
    double rr[3];
    // Coordinates are in units of 0.0001 m. The starts 58, 98 and 138 lie 40 bits apart although a
    // coordinate takes 38, so the two bits after each of the first two are skipped.
    rr[0] = read_bits_s38(rtcm->buffer, 58) * 0.0001;
    rr[1] = read_bits_s38(rtcm->buffer, 98) * 0.0001;
    rr[2] = read_bits_s38(rtcm->buffer, 138) * 0.0001;
    const double height = with_height ? read_bits_u(rtcm->buffer, 176, 16) * 0.0001 : 0.0;

    // This comes before the station-id check, so a message that is rejected below is still
    // described.
    if (rtcm->describe_messages) {
        double pos[3];
        ecef_to_geodetic(rr, pos);
        if (with_height) {
            rtcm3_describe(rtcm, " staid=%4u pos=%.8f %.8f %.3f anth=%.3f", staid, pos[0] * R2D,
                           pos[1] * R2D, pos[2], height);
        } else {
            rtcm3_describe(rtcm, " staid=%4u pos=%.8f %.8f %.3f", staid, pos[0] * R2D, pos[1] * R2D,
                           pos[2]);
        }
    }
    if (!check_station_id(rtcm, staid)) return RTCM_ERROR;

    rtcm->station.delta_kind = with_height ? 1 : 0;
    for (int i = 0; i < 3; i++) {
        rtcm->station.approx_position[i] = rr[i];
        rtcm->station.antenna_delta[i] = 0.0;
    }
    // A 1005 has no height and stores 0 here, which replaces a height left by an earlier 1006.
    rtcm->station.antenna_height = height;
    rtcm->station.itrf_year = itrf;
    return RTCM_STATION;
}

// The result is RTCM_NONE and not an error, so decode_rtcm3 still counts the message and sets
// last_msg_type.
int unsupported(int number) {
    trace_log(2, "rtcm3 %d: not supported message\n", number);
    return RTCM_NONE;
}

}  // namespace

// The sign comes from the upper 32 bits alone; the lower six add 0 to 63. With all 38 bits set the
// upper part is -1 and the lower part 63, giving -1 * 64 + 63 = -1. A double holds every 38-bit
// integer exactly, so nothing is rounded here.
double read_bits_s38(const uint8_t* buff, int pos) {
    return static_cast<double>(read_bits_s(buff, pos, 32)) * 64.0 +
           static_cast<double>(read_bits_u(buff, pos + 32, 6));
}

// The length is clamped before it is multiplied: -5 gives 0 bits and 5000 gives 9600. The three
// CRC bytes are not part of the count.
int64_t rtcm3_frame_bits(const rtcmctr_t* rtcm) {
    int64_t len = rtcm->frame_length;
    if (len < 0) len = 0;
    if (len > RTCM_BUFFER_SIZE) len = RTCM_BUFFER_SIZE;
    return len * 8;
}

void rtcm3_describe(rtcmctr_t* rtcm, const char* format, ...) {
    if (!rtcm->describe_messages) return;
    // The search is bounded by the array. If it holds no terminator, used equals its size and the
    // next test returns before anything is written.
    const size_t used = strnlen(rtcm->last_message, sizeof(rtcm->last_message));
    if (used + 1 >= sizeof(rtcm->last_message)) return;
    va_list args;
    va_start(args, format);
    // Text that does not fit is cut, and the terminator still falls inside last_message.
    std::vsnprintf(rtcm->last_message + used, sizeof(rtcm->last_message) - used, format, args);
    va_end(args);
}

// Applies two filters in turn. An id given with "-STA=" rejects other stations without touching
// station_id. After that the first id seen is adopted, and later messages must carry the same one
// until obs_complete is set, when a different id may take over.
int check_station_id(rtcmctr_t* rtcm, uint32_t station_id) {
    const char* p = std::strstr(rtcm->options, "-STA=");
    int wanted = 0;
    // The + 5 steps over the characters of "-STA=". If no number follows them, sscanf fails and
    // the option filters nothing.
    if (p && std::sscanf(p + 5, "%d", &wanted) == 1 &&
        static_cast<long>(station_id) != static_cast<long>(wanted)) {
        return 0;
    }
    if (rtcm->station_id == 0 || rtcm->obs_complete) {
        rtcm->station_id = static_cast<int32_t>(station_id);
        return 1;
    }
    if (static_cast<int32_t>(station_id) != rtcm->station_id) {
        trace_log(2, "rtcm3 %d staid invalid id=%u %d\n",
                  static_cast<int>(read_bits_u(rtcm->buffer, 24, 12)), station_id,
                  rtcm->station_id);
        // Forgetting the id rejects this message but lets the next one choose again, so a stream
        // that changes station recovers after one loss. With 2001 known, a first message from 2002
        // is rejected and a second one from 2002 is accepted.
        rtcm->station_id = 0;
        return 0;
    }
    return 1;
}

int decode_msg1005(rtcmctr_t* rtcm) { return decode_station_position(rtcm, 1005); }
int decode_msg1006(rtcmctr_t* rtcm) { return decode_station_position(rtcm, 1006); }

int decode_msg1007(rtcmctr_t* rtcm) {
    const int n = static_cast<int>(read_bits_u(rtcm->buffer, 48, 8));
    // The 64 bits are the fixed part: 56 up to the end of the counter and 8 for the setup id. A
    // descriptor of 20 characters needs 224 bits, or 28 bytes. A frame that ends before the
    // counter fails here too, because even n = 0 needs 64 bits.
    if (static_cast<long>(n) * 8 + 64 > rtcm3_frame_bits(rtcm)) {
        trace_log(2, "rtcm3 1007 length error: len=%d\n", rtcm->frame_length);
        return RTCM_ERROR;
    }
    const uint32_t staid = read_bits_u(rtcm->buffer, 36, 12);
    char descriptor[MAX_DESCRIPTOR + 1];
    int pos = 56;
    read_text(rtcm->buffer, &pos, n, descriptor);
    const int setup = static_cast<int>(read_bits_u(rtcm->buffer, pos, 8));
    rtcm3_describe(rtcm, " staid=%4u", staid);
    if (!check_station_id(rtcm, staid)) return RTCM_ERROR;
    std::memcpy(rtcm->station.antenna_descriptor, descriptor, sizeof(descriptor));
    rtcm->station.antenna_setup_id = setup;
    // This message carries no serial number, so one stored by an earlier 1008 or 1033 is cleared
    // and not left beside the new descriptor.
    rtcm->station.antenna_serial[0] = '\0';
    return RTCM_STATION;
}

int decode_msg1008(rtcmctr_t* rtcm) {
    const int n = static_cast<int>(read_bits_u(rtcm->buffer, 48, 8));
    // The serial counter lies beyond the descriptor: check that it is in
    // the frame before reading it.
    if (static_cast<long>(n) * 8 + 72 > rtcm3_frame_bits(rtcm)) {
        trace_log(2, "rtcm3 1008 length error: len=%d\n", rtcm->frame_length);
        return RTCM_ERROR;
    }
    // The descriptor and the setup id come before this counter, so its place depends on n: for n =
    // 20 it starts at bit 224.
    const int m = static_cast<int>(read_bits_u(rtcm->buffer, 64 + 8 * n, 8));
    // The second test covers both texts. With n = 20 and m = 5 the message needs 25 * 8 + 72 = 272
    // bits, or 34 bytes.
    if (static_cast<long>(n + m) * 8 + 72 > rtcm3_frame_bits(rtcm)) {
        trace_log(2, "rtcm3 1008 length error: len=%d\n", rtcm->frame_length);
        return RTCM_ERROR;
    }
    const uint32_t staid = read_bits_u(rtcm->buffer, 36, 12);
    char descriptor[MAX_DESCRIPTOR + 1], serial[MAX_DESCRIPTOR + 1];
    int pos = 56;
    read_text(rtcm->buffer, &pos, n, descriptor);
    const int setup = static_cast<int>(read_bits_u(rtcm->buffer, pos, 8));
    pos += 16;  // setup id and serial counter
    read_text(rtcm->buffer, &pos, m, serial);
    rtcm3_describe(rtcm, " staid=%4u", staid);
    if (!check_station_id(rtcm, staid)) return RTCM_ERROR;
    std::memcpy(rtcm->station.antenna_descriptor, descriptor, sizeof(descriptor));
    rtcm->station.antenna_setup_id = setup;
    std::memcpy(rtcm->station.antenna_serial, serial, sizeof(serial));
    return RTCM_STATION;
}

int decode_msg1033(rtcmctr_t* rtcm) {
    // Each counter is checked to lie in the frame before it is read.
    const int64_t bits = rtcm3_frame_bits(rtcm);
    // These are the positions of the five counters if all texts were empty. The first step is 16
    // bits because the setup id also lies between the first two counters; the later steps are 8.
    const int offsets[5] = {48, 64, 72, 80, 88};
    int counts[5] = {};
    long sum = 0;
    for (int k = 0; k < 5; k++) {
        // Each character of the texts read so far moves the next counter by 8 bits. After texts of
        // 10 and 4 characters the third counter is at 72 + 8 * 14 = 184.
        const long at = offsets[k] + 8 * sum;
        if (at + 8 > bits) {
            trace_log(2, "rtcm3 1033 length error: len=%d\n", rtcm->frame_length);
            return RTCM_ERROR;
        }
        counts[k] = static_cast<int>(read_bits_u(rtcm->buffer, static_cast<int>(at), 8));
        sum += counts[k];
    }
    // The loop proves that the counters are in the frame, but not the last text. This test adds
    // it: 96 is where the last counter ends when the texts are empty.
    if (sum * 8 + 96 > bits) {
        trace_log(2, "rtcm3 1033 length error: len=%d\n", rtcm->frame_length);
        return RTCM_ERROR;
    }
    const uint32_t staid = read_bits_u(rtcm->buffer, 36, 12);
    char descriptor[MAX_DESCRIPTOR + 1], ant_serial[MAX_DESCRIPTOR + 1];
    char rec_type[MAX_DESCRIPTOR + 1], rec_version[MAX_DESCRIPTOR + 1];
    char rec_serial[MAX_DESCRIPTOR + 1];
    int pos = 56;
    read_text(rtcm->buffer, &pos, counts[0], descriptor);
    const int setup = static_cast<int>(read_bits_u(rtcm->buffer, pos, 8));
    // Skips the setup id just read and the serial counter. The later steps of 8 skip one counter
    // each, since their values are already in counts.
    pos += 16;
    read_text(rtcm->buffer, &pos, counts[1], ant_serial);
    pos += 8;
    read_text(rtcm->buffer, &pos, counts[2], rec_type);
    pos += 8;
    read_text(rtcm->buffer, &pos, counts[3], rec_version);
    pos += 8;
    read_text(rtcm->buffer, &pos, counts[4], rec_serial);

    rtcm3_describe(rtcm, " staid=%4u", staid);
    if (!check_station_id(rtcm, staid)) return RTCM_ERROR;
    stainfo_t& sta = rtcm->station;
    std::memcpy(sta.antenna_descriptor, descriptor, sizeof(descriptor));
    sta.antenna_setup_id = setup;
    std::memcpy(sta.antenna_serial, ant_serial, sizeof(ant_serial));
    std::memcpy(sta.receiver_type, rec_type, sizeof(rec_type));
    std::memcpy(sta.receiver_version, rec_version, sizeof(rec_version));
    std::memcpy(sta.receiver_serial, rec_serial, sizeof(rec_serial));
    trace_log(3, "rtcm3 1033: ant=%s:%s rec=%s:%s:%s\n", sta.antenna_descriptor,
              sta.antenna_serial, sta.receiver_type, sta.receiver_version, sta.receiver_serial);
    return RTCM_STATION;
}

int decode_msg1029(rtcmctr_t* rtcm) {
    if (rtcm->frame_length < 12) {
        trace_log(2, "rtcm3 1029 length error: len=%d\n", rtcm->frame_length);
        return RTCM_ERROR;
    }
    // The id is used only in the description: the text is stored whichever station sent it, and
    // station_id stays as it is.
    const uint32_t staid = read_bits_u(rtcm->buffer, 36, 12);
    // The length test and the copy treat this as a number of bytes, so a character encoded in
    // several bytes takes up several units.
    const int units = static_cast<int>(read_bits_u(rtcm->buffer, 88, 8));
    if (static_cast<long>(units) * 8 + 96 > rtcm3_frame_bits(rtcm)) {
        trace_log(2, "rtcm3 1029 length error: len=%d nchar=%d\n", rtcm->frame_length, units);
        return RTCM_ERROR;
    }
    // Longer text is cut at 126 bytes, which keeps the terminator inside the 128 bytes of
    // special_text.
    const int kept = units < 126 ? units : 126;
    for (int i = 0; i < kept; i++) {
        // The text starts at bit 96, a byte boundary, so whole bytes can be copied without the bit
        // reader.
        rtcm->special_text[i] = static_cast<char>(rtcm->buffer[12 + i]);
    }
    rtcm->special_text[kept] = '\0';
    rtcm3_describe(rtcm, " staid=%4u text=%s", staid, rtcm->special_text);
    // The status does not announce the text. A caller can tell by last_msg_type being 1029, before
    // it feeds the next byte.
    return RTCM_NONE;
}

// Accepted without a trace line, unlike the unsupported messages below.
int ignore_msg1013(rtcmctr_t*) { return RTCM_NONE; }
int unsupported_msg1030(rtcmctr_t*) { return unsupported(1030); }
int unsupported_msg1031(rtcmctr_t*) { return unsupported(1031); }
int unsupported_msg1032(rtcmctr_t*) { return unsupported(1032); }
int unsupported_msg1034(rtcmctr_t*) { return unsupported(1034); }
int unsupported_msg1035(rtcmctr_t*) { return unsupported(1035); }
int unsupported_msg1037(rtcmctr_t*) { return unsupported(1037); }
int unsupported_msg1038(rtcmctr_t*) { return unsupported(1038); }
int unsupported_msg1039(rtcmctr_t*) { return unsupported(1039); }
int unsupported_msg1230(rtcmctr_t*) { return unsupported(1230); }

namespace {

// MSM kind n = 1..7 of a system.
int decode_msm(rtcmctr_t* rtcm, int sys, int n) {
    // Kinds 1 to 3 go to a decoder for the header alone; kinds 4 to 7 each have their own
    // observation decoder.
    switch (n) {
        case 1:
        case 2:
        case 3: return decode_msm_head_only(rtcm, sys);
        case 4: return decode_msm4_obs(rtcm, sys);
        case 5: return decode_msm5_obs(rtcm, sys);
        case 6: return decode_msm6_obs(rtcm, sys);
        case 7: return decode_msm7_obs(rtcm, sys);
        default: return RTCM_NONE;
    }
}

// SSR message kinds as ssr_message_system numbers them.
int decode_ssr(rtcmctr_t* rtcm, int sys, int kind) {
    // The lookup gives kinds 1 to 7, so the default branch stands for kind 7.
    switch (kind) {
        case 1: return decode_ssr_orbit(rtcm, sys);
        case 2: return decode_ssr_clock(rtcm, sys);
        case 3: return decode_ssr_codebias(rtcm, sys);
        case 4: return decode_ssr_orbclk(rtcm, sys);
        case 5: return decode_ssr_ura(rtcm, sys);
        case 6: return decode_ssr_hrclock(rtcm, sys);
        default: return decode_ssr_phasebias(rtcm, sys);
    }
}

// Sets the control's time from the system clock: GPS time, whole seconds.
void set_time_from_clock(rtcmctr_t* rtcm) {
    int week = 0;
    // Splitting the time into week and time of week lets floor drop the fraction of a second
    // before the two are joined again.
    const double tow = gnsstime_to_gpsweek(gnsstime_utc_to_gps(gnsstime_now()), &week);
    rtcm->time = gnsstime_from_gpsweek(week, std::floor(tow));
}

// The MSM and SSR lookups come first and give the system and kind of a number, so the switch lists
// only single messages. For example, 1057 yields GPS and kind 1 and ends in decode_ssr_orbit.
int dispatch(rtcmctr_t* rtcm, int number) {
    const int msm_sys = msm_message_system(number);
    if (msm_sys != SYS_NONE) return decode_msm(rtcm, msm_sys, number - msm_message_base(msm_sys));
    int ssr_kind = 0;
    if (const ssr_system_t* s = ssr_message_system(number, &ssr_kind)) {
        return decode_ssr(rtcm, s->sys, ssr_kind);
    }

    switch (number) {
        case 1001: return decode_msg1001(rtcm);
        case 1002: return decode_msg1002(rtcm);
        case 1003: return decode_msg1003(rtcm);
        case 1004: return decode_msg1004(rtcm);
        case 1005: return decode_msg1005(rtcm);
        case 1006: return decode_msg1006(rtcm);
        case 1007: return decode_msg1007(rtcm);
        case 1008: return decode_msg1008(rtcm);
        case 1009: return decode_msg1009(rtcm);
        case 1010: return decode_msg1010(rtcm);
        case 1011: return decode_msg1011(rtcm);
        case 1012: return decode_msg1012(rtcm);
        case 1013: return ignore_msg1013(rtcm);
        case 1019: return decode_type1019(rtcm);
        case 1020: return decode_type1020(rtcm);
        case 1021: return decode_msg1021(rtcm);
        case 1022: return decode_msg1022(rtcm);
        case 1023: return decode_type1023(rtcm);
        case 1024: return decode_type1024(rtcm);
        case 1025: return decode_type1025(rtcm);
        case 1026: return decode_type1026(rtcm);
        case 1027: return decode_type1027(rtcm);
        case 1029: return decode_msg1029(rtcm);
        case 1030: return unsupported_msg1030(rtcm);
        case 1031: return unsupported_msg1031(rtcm);
        case 1032: return unsupported_msg1032(rtcm);
        case 1033: return decode_msg1033(rtcm);
        case 1034: return unsupported_msg1034(rtcm);
        case 1035: return unsupported_msg1035(rtcm);
        case 1037: return unsupported_msg1037(rtcm);
        case 1038: return unsupported_msg1038(rtcm);
        case 1039: return unsupported_msg1039(rtcm);
        case 1042: return decode_type1042(rtcm);
        // Number 63 shares the decoder of 1042 but is counted under index 0, because it lies
        // outside the ranges of rtcm3_count_index.
        case 63: return decode_type1042(rtcm);
        case 1044: return decode_type1044(rtcm);
        case 1045: return decode_type1045(rtcm);
        case 1046: return decode_type1046(rtcm);
        case 1230: return unsupported_msg1230(rtcm);
        default: return RTCM_NONE;
    }
}

}  // namespace

int decode_rtcm3(rtcmctr_t* rtcm) {
    // A frame too short to hold a message number (casters send empty frames
    // to keep a connection alive) carries nothing; its number is not read
    // from bytes outside the frame.
    if (rtcm->frame_length < 5 || rtcm->frame_length + 3 > RTCM_BUFFER_SIZE) {
        trace_log(4, "rtcm3 frame without message: len=%d\n", rtcm->frame_length);
        return RTCM_NONE;
    }
    const int number = static_cast<int>(read_bits_u(rtcm->buffer, 24, 12));
    trace_log(3, "decode_rtcm3: len=%3d type=%d\n", rtcm->frame_length, number);

    if (rtcm->describe_messages) {
        // This replaces the previous description, and the decoders append to it through
        // rtcm3_describe, so it has to run before dispatch.
        std::snprintf(rtcm->last_message, sizeof(rtcm->last_message), "RTCM %4d (%4d):", number,
                      rtcm->frame_length);
    }
    // Must come before dispatch, because the decoders resolve their times of week or day near this
    // time.
    if (std::strstr(rtcm->options, "-RT_INP")) set_time_from_clock(rtcm);

    const int result = dispatch(rtcm, number);
    // RTCM_NONE passes too, so ignored, unsupported and unknown messages are counted. After an
    // error last_msg_type keeps the -1 that input_rtcm3 gave it.
    if (result >= 0) {
        rtcm->last_msg_type = number;
        rtcm->count_rtcm3[rtcm3_count_index(number)]++;
    }
    return result;
}
