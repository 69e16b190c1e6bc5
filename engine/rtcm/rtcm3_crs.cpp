// RTCM 3 coordinate-reference-system messages 1021-1027.
#include "rtcm/rtcm3_crs.h"

#include <cstring>

#include "common/bits.h"
#include "common/trace.h"
#include "rtcm/rtcm_control.h"

namespace {

// Unpacks the coordinate reference messages 1021 to 1027 into the control's CRS record. Each
// message goes through one of two common paths that clear the record's kind, call a body decoder
// and set the kind only on success, so a nonzero kind tells which member was filled last. The body
// decoders check the frame size, then read field after field with a bit cursor that starts at 24,
// past the frame header. The cursor moves only by the widths read, so the reads must keep their
// order and widths.
constexpr int BITS_1021 = 436;  // whole frame bits of 1021 without the names
constexpr int BITS_1022 = 541;
constexpr double PROJ_ANGLE = 1.1e-8;      // degrees per unit
constexpr double PROJ_SCALE = 0.00001;     // ppm per unit
constexpr double PROJ_SCALE_BASE = 993000.0;

// Reads a field and moves the cursor past it. The width is at most 32; wider fields go through the
// long readers.
uint32_t take_u(const uint8_t* f, int* pos, int width) {
    const uint32_t v = read_bits_u(f, *pos, width);
    *pos += width;
    return v;
}

int32_t take_s(const uint8_t* f, int* pos, int width) {
    const int32_t v = read_bits_s(f, *pos, width);
    *pos += width;
    return v;
}

// Common fields at the start and end of both residual grids.
template <typename Grid>
void decode_crs_grid_head(const uint8_t* f, int* pos, Grid* g) {
    g->msg_number = static_cast<uint16_t>(take_u(f, pos, 12));
    g->system_id = static_cast<uint8_t>(take_u(f, pos, 8));
    g->horizontal_shift = static_cast<uint8_t>(take_u(f, pos, 1));
    g->vertical_shift = static_cast<uint8_t>(take_u(f, pos, 1));
}

template <typename Grid>
void decode_crs_grid_tail(const uint8_t* f, int* pos, Grid* g) {
    g->horizontal_interpolation = static_cast<uint8_t>(take_u(f, pos, 2));
    g->vertical_interpolation = static_cast<uint8_t>(take_u(f, pos, 2));
    g->horizontal_grid_quality = static_cast<uint8_t>(take_u(f, pos, 3));
    g->vertical_grid_quality = static_cast<uint8_t>(take_u(f, pos, 3));
    g->mjd = static_cast<uint16_t>(take_u(f, pos, 16));
}

// Fields every projection message starts with.
template <typename Proj>
void decode_projection_head(const uint8_t* f, int* pos, Proj* p) {
    p->msg_number = static_cast<uint16_t>(take_u(f, pos, 12));
    p->system_id = static_cast<uint8_t>(take_u(f, pos, 8));
    p->projection_type = static_cast<uint8_t>(take_u(f, pos, 6));
}

double proj_angle_s(const uint8_t* f, int* pos, int width) {
    // The fine unit makes the fields wider than 32 bits: 34 signed bits span about 94.5 degrees
    // either way, 35 bits about 189.
    return static_cast<double>(read_bits_s_long(f, pos, width)) * PROJ_ANGLE;
}

double proj_angle_u(const uint8_t* f, int* pos, int width) {
    return static_cast<double>(read_bits_u_long(f, pos, width)) * PROJ_ANGLE;
}

double proj_scale(const uint8_t* f, int* pos) {
    // The field is an offset in ppm: 700000000 gives 7000 + 993000 = 1000000 ppm, a scale of 1.
    return static_cast<double>(take_u(f, pos, 30)) * PROJ_SCALE + PROJ_SCALE_BASE;
}

double proj_metres_u(const uint8_t* f, int* pos, int width) {
    return static_cast<double>(read_bits_u_long(f, pos, width)) * 0.001;
}

double proj_metres_s(const uint8_t* f, int* pos, int width) {
    return static_cast<double>(read_bits_s_long(f, pos, width)) * 0.001;
}

// Semi-axis: an added length over a base, 0 when nothing is added.
double semi_axis(uint32_t added, double base) {
    const double v = added * 0.001;
    // A raw 8137000 over the base 6370000 gives 6378137 m. Zero stays zero instead of becoming the
    // bare base, so an axis that was not sent can be told from a real one.
    return v > 0.0 ? v + base : v;
}

long frame_bits(int frame_length) { return static_cast<long>(frame_length) * 8; }

// A control record that was zero-filled without init_rtcm has no CRS record.
bool has_record(const rtcmctr_t* rtcm, int number) {
    if (rtcm->crs) return true;
    trace_log(2, "rtcm3 %d: no crs record\n", number);
    return false;
}

// Size check, then the body decoder into the member of the CRS record and
// the kind. The member is named, not addressed, so that nothing is taken
// from a record that is not there.
template <typename Body>
int decode_sized(rtcmctr_t* rtcm, int number, long min_bits, int kind, Body crsmsg_t::*member,
                 int (*decoder)(const uint8_t*, int, Body*)) {
    if (!has_record(rtcm, number)) return RTCM_ERROR;
    Body* body = &(rtcm->crs->*member);
    // Cleared before the size check, so a refused message cannot leave the kind of an earlier one
    // standing.
    rtcm->crs->kind = 0;
    const long bits = frame_bits(rtcm->frame_length);
    if (bits < min_bits) {
        trace_log(2, "decode_type%d: payload size mismatch: %ld\n", number, bits);
        return RTCM_ERROR;
    }
    // The body decoder has the same size limit of its own; a change to one has to be made in both.
    if (!decoder(rtcm->buffer, rtcm->frame_length, body)) return RTCM_ERROR;
    rtcm->crs->kind = kind;
    return RTCM_CRS;
}

// Has no minimum size, unlike decode_sized: the length depends on the names, so the body decoder
// checks it.
int decode_transform(rtcmctr_t* rtcm, int with_origin, int kind) {
    if (!has_record(rtcm, with_origin ? 1022 : 1021)) return RTCM_ERROR;
    rtcm->crs->kind = 0;
    if (!decode_rtcm3_crs_transform(rtcm->buffer, rtcm->frame_length, &rtcm->crs->transform,
                                    with_origin)) {
        return RTCM_ERROR;
    }
    rtcm->crs->kind = kind;
    return RTCM_CRS;
}

}  // namespace

uint64_t read_bits_u_long(const uint8_t* frame, int* pos, int width) {
    // The upper 32 bits are read first and the rest is appended below them: width 35 splits into
    // 32 and 3 bits. Up to width 32, rest is 0 and the second read is left out. The width may be
    // at most 64.
    const int first = width < 32 ? width : 32;
    const int rest = width - first;
    const uint64_t high = read_bits_u(frame, *pos, first);
    const uint64_t low = rest > 0 ? read_bits_u(frame, *pos + first, rest) : 0;
    *pos += width;
    return (high << rest) | low;
}

int64_t read_bits_s_long(const uint8_t* frame, int* pos, int width) {
    const int first = width < 32 ? width : 32;
    const int rest = width - first;
    // Only the upper part carries the sign; the lower bits are added as unsigned. For a 35-bit -1,
    // high is -1 and low is 7, so -1 * 8 + 7 = -1.
    const int64_t high = read_bits_s(frame, *pos, first);
    const uint64_t low = rest > 0 ? read_bits_u(frame, *pos + first, rest) : 0;
    *pos += width;
    // Multiplying keeps the sign of the upper part well defined.
    return high * (static_cast<int64_t>(1) << rest) + static_cast<int64_t>(low);
}

void read_crs_name(const uint8_t* frame, int* pos, int count, char* dest) {
    // dest needs count + 1 bytes. The name counters have 5 bits, so the names read here take at
    // most 31 characters and the terminator.
    for (int i = 0; i < count; i++) dest[i] = static_cast<char>(take_u(frame, pos, 8));
    dest[count] = '\0';
}

int decode_rtcm3_crs_transform(const uint8_t* frame, int frame_length, crs_transform_t* body,
                               int with_rotation_origin) {
    trace_log(3, "decode_rtcm3_crs_transform:\n");
    const long base = with_rotation_origin ? BITS_1022 : BITS_1021;
    const long bits = frame_bits(frame_length);
    // This check makes sure that both name counters lie in the frame; the second one, with the
    // lengths known, covers the rest. Only then is body written, so a refused frame leaves it as
    // it was.
    if (bits < base) {
        trace_log(2, "decode_rtcm3_crs_transform: buffer size is less than payload without names\n");
        return 0;
    }
    int pos = 24;
    const uint16_t number = static_cast<uint16_t>(take_u(frame, &pos, 12));
    const int n = static_cast<int>(read_bits_u(frame, pos, 5));
    // The target counter follows the source name; both counters lie within
    // the minimum size whatever the name lengths, once the source name fits.
    const int m = static_cast<int>(read_bits_u(frame, pos + 5 + 8 * n, 5));
    // Each character adds 8 bits: names of 5 and 3 characters need 436 + 64 = 500 bits, so at
    // least 63 bytes.
    if (bits < base + 8L * (n + m)) {
        trace_log(2, "decode_rtcm3_crs_transform: buffer size is less than payload\n");
        return 0;
    }
    body->msg_number = number;
    // The counters were read ahead without moving the cursor, so each is stepped over just before
    // its name.
    pos += 5;
    read_crs_name(frame, &pos, n, body->source_name);
    pos += 5;
    read_crs_name(frame, &pos, m, body->target_name);
    body->system_id = static_cast<uint8_t>(take_u(frame, &pos, 8));
    body->utilized_msgs = static_cast<uint16_t>(take_u(frame, &pos, 10));
    body->plate_number = static_cast<uint8_t>(take_u(frame, &pos, 5));
    body->computation = static_cast<uint8_t>(take_u(frame, &pos, 4));
    body->height_indicator = static_cast<uint8_t>(take_u(frame, &pos, 2));
    body->lat_valid_origin = take_s(frame, &pos, 19) * 2;
    body->lon_valid_origin = take_s(frame, &pos, 20) * 2;
    // The extents are sent in steps of 2 and still fit int16_t, since 14 bits doubled give at most
    // 32766.
    body->lat_valid_extent = static_cast<int16_t>(take_u(frame, &pos, 14) * 2);
    body->lon_valid_extent = static_cast<int16_t>(take_u(frame, &pos, 14) * 2);
    body->dx = take_s(frame, &pos, 23) * 0.001;
    body->dy = take_s(frame, &pos, 23) * 0.001;
    body->dz = take_s(frame, &pos, 23) * 0.001;
    body->r1 = take_s(frame, &pos, 32) * 0.00002;
    body->r2 = take_s(frame, &pos, 32) * 0.00002;
    body->r3 = take_s(frame, &pos, 32) * 0.00002;
    body->ds = take_s(frame, &pos, 25) * 0.00001;
    if (with_rotation_origin) {
        body->xp = static_cast<double>(read_bits_s_long(frame, &pos, 35)) * 0.001;
        body->yp = static_cast<double>(read_bits_s_long(frame, &pos, 35)) * 0.001;
        body->zp = static_cast<double>(read_bits_s_long(frame, &pos, 35)) * 0.001;
    } else {
        // Messages 1021 and 1022 fill the same member, so the zeros keep values of an earlier 1022
        // out of a 1021.
        body->xp = body->yp = body->zp = 0.0;
    }
    body->a_source = semi_axis(take_u(frame, &pos, 24), 6370000.0);
    body->b_source = semi_axis(take_u(frame, &pos, 25), 6350000.0);
    body->a_target = semi_axis(take_u(frame, &pos, 24), 6370000.0);
    body->b_target = semi_axis(take_u(frame, &pos, 25), 6350000.0);
    body->horizontal_quality = static_cast<uint8_t>(take_u(frame, &pos, 3));
    body->vertical_quality = static_cast<uint8_t>(take_u(frame, &pos, 3));
    return 1;
}

int decode_crs_residuals_ellips(const uint8_t* frame, int frame_length, crs_grid_ellips_t* g) {
    trace_log(3, "decode_crs_residuals_ellips:\n");
    // 24 header bits, 22 + 98 bits before the grid, 16 points of 27 bits and 26 bits at the end
    // make 602. The limit therefore holds only for a residual array of 16 points.
    if (frame_bits(frame_length) < 602) return 0;
    int pos = 24;
    decode_crs_grid_head(frame, &pos, g);
    g->lat_origin = take_s(frame, &pos, 21) * 0.5;
    g->lon_origin = take_s(frame, &pos, 22) * 0.5;
    g->lat_extent = take_u(frame, &pos, 12) * 0.5;
    g->lon_extent = take_u(frame, &pos, 12) * 0.5;
    g->mean_dlat = take_s(frame, &pos, 8) * 0.001;
    g->mean_dlon = take_s(frame, &pos, 8) * 0.001;
    g->mean_dh = take_s(frame, &pos, 15) * 0.01;
    for (auto& r : g->residuals) {
        r[0] = take_s(frame, &pos, 9) * 0.00003;
        r[1] = take_s(frame, &pos, 9) * 0.00003;
        r[2] = take_s(frame, &pos, 9) * 0.001;
    }
    decode_crs_grid_tail(frame, &pos, g);
    return 1;
}

int decode_crs_residuals_plane(const uint8_t* frame, int frame_length, crs_grid_plane_t* g) {
    trace_log(3, "decode_crs_residuals_plane:\n");
    // The same sum as for the other grid, with 110 bits in place of 98, gives 614.
    if (frame_bits(frame_length) < 614) return 0;
    int pos = 24;
    decode_crs_grid_head(frame, &pos, g);
    g->north_origin = take_s(frame, &pos, 25) * 10;
    // 26 bits times 10 give at most 671088630, which fits the signed 32-bit member.
    g->east_origin = static_cast<int32_t>(take_u(frame, &pos, 26) * 10);
    g->north_extent = static_cast<int32_t>(take_u(frame, &pos, 12) * 10);
    g->east_extent = static_cast<int32_t>(take_u(frame, &pos, 12) * 10);
    g->mean_dn = take_s(frame, &pos, 10) * 0.01;
    g->mean_de = take_s(frame, &pos, 10) * 0.01;
    g->mean_dh = take_s(frame, &pos, 15) * 0.01;
    for (auto& r : g->residuals) {
        r[0] = take_s(frame, &pos, 9) * 0.001;
        r[1] = take_s(frame, &pos, 9) * 0.001;
        r[2] = take_s(frame, &pos, 9) * 0.001;
    }
    decode_crs_grid_tail(frame, &pos, g);
    return 1;
}

int decode_crs_projection(const uint8_t* frame, int frame_length, crs_projection_t* p) {
    trace_log(3, "decode_crs_projection:\n");
    // 24 header bits and 26 common bits, then 34 + 35 + 30 + 36 + 35.
    if (frame_bits(frame_length) < 220) return 0;
    int pos = 24;
    decode_projection_head(frame, &pos, p);
    p->lat_origin = proj_angle_s(frame, &pos, 34);
    p->lon_origin = proj_angle_s(frame, &pos, 35);
    p->scale = proj_scale(frame, &pos);
    // The easting is unsigned and the northing signed, both in millimetres. A signed read would
    // turn eastings from 2^35 mm, about 34360 km, negative.
    p->false_easting = proj_metres_u(frame, &pos, 36);
    p->false_northing = proj_metres_s(frame, &pos, 35);
    return 1;
}

int decode_crs_projection_lcc2sp(const uint8_t* frame, int frame_length,
                                 crs_projection_lcc2sp_t* p) {
    trace_log(3, "decode_crs_projection_lcc2sp:\n");
    if (frame_bits(frame_length) < 258) return 0;
    int pos = 24;
    decode_projection_head(frame, &pos, p);
    p->lat_origin = proj_angle_s(frame, &pos, 34);
    p->lon_origin = proj_angle_s(frame, &pos, 35);
    // This layout has no scale; the two parallels stand in its place before the easting.
    p->lat_parallel1 = proj_angle_s(frame, &pos, 34);
    p->lat_parallel2 = proj_angle_s(frame, &pos, 34);
    p->false_easting = proj_metres_u(frame, &pos, 36);
    p->false_northing = proj_metres_s(frame, &pos, 35);
    return 1;
}

int decode_crs_projection_om(const uint8_t* frame, int frame_length, crs_projection_om_t* p) {
    trace_log(3, "decode_crs_projection_om:\n");
    if (frame_bits(frame_length) < 282) return 0;
    int pos = 24;
    decode_projection_head(frame, &pos, p);
    // This single bit comes before the origin; leaving it out would shift each later field by one
    // bit.
    p->rectified = static_cast<uint8_t>(take_u(frame, &pos, 1));
    p->lat_origin = proj_angle_s(frame, &pos, 34);
    p->lon_origin = proj_angle_s(frame, &pos, 35);
    // Unsigned, unlike the other angles: 35 bits reach about 378 degrees, enough for a full
    // circle. The signed 26-bit skew angle covers only about 0.37 degrees either way.
    p->azimuth = proj_angle_u(frame, &pos, 35);
    p->skew_angle = proj_angle_s(frame, &pos, 26);
    p->scale = proj_scale(frame, &pos);
    p->false_easting = proj_metres_u(frame, &pos, 36);
    p->false_northing = proj_metres_s(frame, &pos, 35);
    return 1;
}

// The last argument is the kind; messages 1021 to 1027 map to 1 to 7 in order.
int decode_msg1021(rtcmctr_t* rtcm) { return decode_transform(rtcm, 0, 1); }
int decode_msg1022(rtcmctr_t* rtcm) { return decode_transform(rtcm, 1, 2); }

int decode_type1023(rtcmctr_t* rtcm) {
    // Size, kind, member and decoder have to match. The template makes the compiler refuse a
    // member and a decoder of different types, but a wrong size or kind would go unnoticed.
    return decode_sized(rtcm, 1023, 602, 3, &crsmsg_t::grid_ellips, decode_crs_residuals_ellips);
}
int decode_type1024(rtcmctr_t* rtcm) {
    return decode_sized(rtcm, 1024, 614, 4, &crsmsg_t::grid_plane, decode_crs_residuals_plane);
}
int decode_type1025(rtcmctr_t* rtcm) {
    return decode_sized(rtcm, 1025, 220, 5, &crsmsg_t::projection, decode_crs_projection);
}
int decode_type1026(rtcmctr_t* rtcm) {
    return decode_sized(rtcm, 1026, 258, 6, &crsmsg_t::lcc2sp, decode_crs_projection_lcc2sp);
}
int decode_type1027(rtcmctr_t* rtcm) {
    return decode_sized(rtcm, 1027, 282, 7, &crsmsg_t::om, decode_crs_projection_om);
}
