// VNB binary solution frames.
#include "solution/vnb.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "common/gnsstime.h"
#include "common/trace.h"
#include "geo/constants.h"
#include "geo/coordinates.h"
#include "geo/geoid.h"
#include "math/matrix.h"

namespace {

// Truncation toward zero into an integer field; out-of-range values become
// the nearest value the field holds, NaN becomes 0.
template <typename T>
T to_field(double v) {
    // NaN fails both range comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(v)) return 0;
    constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
    constexpr double hi = static_cast<double>(std::numeric_limits<T>::max());
    // Converting an out-of-range double to an integer is undefined, so the limits are handled
    // before the cast. The 16 and 32-bit limits used here are exact in a double. For an unsigned
    // field, -5 becomes 0.
    if (v <= lo) return std::numeric_limits<T>::min();
    if (v >= hi) return std::numeric_limits<T>::max();
    return static_cast<T>(v);
}

void put_u8(unsigned char* p, unsigned v) { p[0] = static_cast<unsigned char>(v & 0xFFu); }

void put_u16(unsigned char* p, uint16_t v) {
    p[0] = static_cast<unsigned char>(v & 0xFFu);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void put_u32(unsigned char* p, uint32_t v) {
    // Shifting takes the low byte first on any host, so the output does not depend on the
    // machine's byte order.
    for (int i = 0; i < 4; i++) p[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFFu);
}

// The conversion to unsigned keeps the two's complement bits: -1 becomes 0xFFFF and is stored as
// FF FF.
void put_i16(unsigned char* p, double v) { put_u16(p, static_cast<uint16_t>(to_field<int16_t>(v))); }
void put_i32(unsigned char* p, double v) { put_u32(p, static_cast<uint32_t>(to_field<int32_t>(v))); }

void put_f64(unsigned char* p, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 8; i++) p[i] = static_cast<unsigned char>((bits >> (8 * i)) & 0xFFu);
}

// Fix type of the status message.
int fix_type(int status) {
    switch (status) {
    case SOLQ_FIX: return 3;
    case SOLQ_FLOAT: return 2;
    case SOLQ_SINGLE: return 1;
    // Every other status counts as no fix, and binsol_msg_status derives its validity byte from
    // this 0.
    default: return 0;
    }
}

// Limits the count to 0 .. SOL_MAX_SAT, which keeps the satellite loop inside the record's arrays
// and its output within VNB_MAX_PAYLOAD.
int sat_entries(const solrec_t* sol) {
    if (sol->sat_count < 0) return 0;
    return sol->sat_count > SOL_MAX_SAT ? SOL_MAX_SAT : sol->sat_count;
}

}  // namespace

void binsol_checksum(const unsigned char* frame, int length, unsigned char* a, unsigned char* b) {
    unsigned sa = 0, sb = 0;
    // Starts after the two sync bytes. Since sb adds up the running sa, the result depends on byte
    // order as well: bytes 1, 2, 3 give sa = 6 and sb = 10, while 3, 2, 1 give 6 and 14.
    for (int i = 2; i < length; i++) {
        sa = (sa + frame[i]) & 0xFFu;
        sb = (sb + sa) & 0xFFu;
    }
    *a = static_cast<unsigned char>(sa);
    *b = static_cast<unsigned char>(sb);
}

void binsol_write_frame(unsigned char** cursor, int id, const unsigned char* payload, int length) {
    unsigned char* p = *cursor;
    p[0] = 'V';
    p[1] = 'N';
    put_u8(p + 2, static_cast<unsigned>(id));
    put_u16(p + 3, static_cast<uint16_t>(length));
    if (length > 0) std::memcpy(p + 5, payload, static_cast<size_t>(length));
    // The checksum reads the finished frame, so header and payload must already be in place. It
    // covers length + 5 bytes and is stored right behind them. Nothing here checks the room left;
    // the caller must provide length + 7 bytes.
    binsol_checksum(p, length + 5, p + 5 + length, p + 6 + length);
    *cursor = p + length + VNB_FRAME_OVERHEAD;
}

void binsol_msg_version(unsigned char* payload, const solrec_t* sol, uint32_t itow) {
    put_u32(payload, itow);
    payload[4] = 0;
    payload[5] = 1;
    payload[6] = 0;
}

void binsol_msg_position(unsigned char* payload, const solrec_t* sol, uint32_t itow) {
    double pos[3];
    ecef_to_geodetic(sol->pos_vel, pos);
    const double geoid = geoid_height(pos);
    double var[3] = {0.0, 0.0, 0.0};
    // For these two statuses the variances stay 0, so both accuracy fields are written as 0.
    if (sol->status != SOLQ_NONE && sol->status != SOLQ_ESTIMATED) {
        // The test is "greater than 0" so that NaN as well as negative variances become 0 and
        // never reach the square root.
        for (int i = 0; i < 3; i++) var[i] = sol->pos_cov[i] > 0.0f ? sol->pos_cov[i] : 0.0;
    }
    const double hsum = var[0] + var[1];
    put_u32(payload, itow);
    // ecef_to_geodetic gives latitude, longitude in radians and height; the message wants
    // longitude first, in degrees.
    put_f64(payload + 4, pos[1] * R2D);
    put_f64(payload + 12, pos[0] * R2D);
    put_f64(payload + 20, pos[2]);
    put_f64(payload + 28, pos[2] - geoid);
    put_i32(payload + 36, (hsum > 0.0 ? std::sqrt(hsum) : 0.0) * 1000.0);
    put_i32(payload + 40, std::sqrt(var[2]) * 1000.0);
}

void binsol_msg_status(unsigned char* payload, const solrec_t* sol, uint32_t itow, int week) {
    const int fix = fix_type(sol->status);
    put_u32(payload, itow);
    // A week outside 0 .. 65535 is clamped instead of wrapping: 70000 is stored as 65535.
    put_u16(payload + 4, to_field<uint16_t>(week));
    put_u8(payload + 6, static_cast<unsigned>(fix));
    put_u8(payload + 7, fix != 0 ? 1u : 0u);
    put_u8(payload + 8, static_cast<unsigned>(sol->sat_count));
}

void binsol_msg_dop(unsigned char* payload, const solrec_t* sol, uint32_t itow) {
    put_u32(payload, itow);
    // Hundredths in a signed 16-bit field top out at 327.67, so a DOP of 400 is stored as 32767.
    put_i16(payload + 4, sol->dop[0] * 100.0);   // GDOP
    put_i16(payload + 6, sol->dop[1] * 100.0);   // PDOP
    put_i16(payload + 8, sol->dop[3] * 100.0);   // VDOP
    put_i16(payload + 10, sol->dop[2] * 100.0);  // HDOP
}

void binsol_msg_velocity(unsigned char* payload, const solrec_t* sol, uint32_t itow) {
    double pos[3], enu[3];
    ecef_to_geodetic(sol->pos_vel, pos);
    // The position is needed only to orient the local axes; the velocity itself is in elements 3
    // to 5 of pos_vel.
    ecef_to_enu_vec(pos, sol->pos_vel + 3, enu);
    const double speed = std::sqrt(enu[0] * enu[0] + enu[1] * enu[1]);
    // With east as the first argument the angle runs clockwise from north, from -180 to 180
    // degrees. In units of 1e-5 degrees the extreme is 18000000, well inside int32. No horizontal
    // motion gives 0.
    const double heading = std::atan2(enu[0], enu[1]) * R2D * 100000.0;
    put_u32(payload, itow);
    put_i32(payload + 4, enu[1] * 100.0);
    put_i32(payload + 8, enu[0] * 100.0);
    put_i32(payload + 12, -enu[2] * 100.0);
    put_i32(payload + 16, speed * 100.0);
    put_i32(payload + 20, heading);
    put_u32(payload + 24, 0);
}

int binsol_msg_satellites(unsigned char* payload, const solrec_t* sol, uint32_t itow) {
    // The same limited count sets the count byte, the loop and the returned length, so the three
    // always agree.
    const int n = sat_entries(sol);
    put_u32(payload, itow);
    put_u8(payload + 4, static_cast<unsigned>(n));
    for (int k = 0; k < n; k++) {
        // Entries are packed without gaps: entry 2 starts at 5 + 20 * 2 = 45.
        unsigned char* e = payload + VNB_LEN_SAT_HEAD + VNB_LEN_SAT_ENTRY * k;
        put_u8(e, static_cast<unsigned>(sol->sat_number[k]));
        put_u8(e + 1, static_cast<unsigned>(sol->sat_system[k]));
        put_i32(e + 2, sol->sat_phase[k]);
        put_i32(e + 6, sol->sat_range[k]);
        put_i32(e + 10, static_cast<double>(sol->sat_doppler[k]) * 1000.0);
        put_u16(e + 14, to_field<uint16_t>(sol->sat_snr[k]));
        put_i16(e + 16, sol->sat_azimuth[k] * 10.0);
        put_i16(e + 18, sol->sat_elevation[k] * 10.0);
    }
    return VNB_LEN_SAT_HEAD + VNB_LEN_SAT_ENTRY * n;
}

void binsol_msg_vav(unsigned char* payload, const solrec_t* sol, const double* base) {
    double enu[3] = {0.0, 0.0, 0.0};
    if (sol->type == SOLCOORD_ENU_BASELINE) {
        for (int i = 0; i < 3; i++) enu[i] = sol->pos_vel[i];
    } else if (base && vector_norm(base, 3) > 0.0) {
        double pos[3], dr[3];
        // The east, north and up axes are those at the base, not at the solution's own position.
        ecef_to_geodetic(base, pos);
        for (int i = 0; i < 3; i++) dr[i] = sol->pos_vel[i] - base[i];
        ecef_to_enu_vec(pos, dr, enu);
    }
    int base_week = 0;
    // The age is taken off before splitting into week and seconds, so the week can step back: 0.5
    // s into week 2108 with an age of 1.5 s gives week 2107, second 604799.
    const double base_tow =
        gnsstime_to_gpsweek(gnsstime_add(sol->time, -static_cast<double>(sol->age)), &base_week);

    put_u8(payload, sol->nsat);
    put_i16(payload + 1, static_cast<float>(sol->age) * 100.0f);
    put_i32(payload + 3, enu[1] * 1000.0);
    put_i32(payload + 7, enu[0] * 1000.0);
    put_i32(payload + 11, -enu[2] * 1000.0);
    put_i16(payload + 15, static_cast<float>(sol->ratio) * 10.0f);
    put_u16(payload + 17, to_field<uint16_t>(base_week));
    put_i32(payload + 19, base_tow);
}

int outvnb(unsigned char* buf, const solrec_t* sol, const double* base) {
    trace_log(3, "outvnb:\n");
    if (!buf || !sol) return 0;
    int week = 0;
    const double tow = gnsstime_to_gpsweek(sol->time, &week);
    // Computed once so that the six messages carrying it share one stamp. A full week is 604800000
    // ms, which fits in 32 bits.
    const uint32_t itow = to_field<uint32_t>(tow * 1000.0);

    // One buffer sized for the largest message serves all seven. Each builder fills its whole
    // payload length, so nothing from the previous message leaks into the next frame.
    unsigned char payload[VNB_MAX_PAYLOAD];
    unsigned char* p = buf;
    binsol_msg_version(payload, sol, itow);
    binsol_write_frame(&p, VNB_MSG_VERSION, payload, VNB_LEN_VERSION);
    binsol_msg_position(payload, sol, itow);
    binsol_write_frame(&p, VNB_MSG_POSITION, payload, VNB_LEN_POSITION);
    binsol_msg_status(payload, sol, itow, week);
    binsol_write_frame(&p, VNB_MSG_STATUS, payload, VNB_LEN_STATUS);
    binsol_msg_dop(payload, sol, itow);
    binsol_write_frame(&p, VNB_MSG_DOP, payload, VNB_LEN_DOP);
    binsol_msg_velocity(payload, sol, itow);
    binsol_write_frame(&p, VNB_MSG_VELOCITY, payload, VNB_LEN_VELOCITY);
    // This payload's length varies, so the builder must run first to supply the length for the
    // frame.
    const int sat_len = binsol_msg_satellites(payload, sol, itow);
    binsol_write_frame(&p, VNB_MSG_SATELLITES, payload, sat_len);
    binsol_msg_vav(payload, sol, base);
    binsol_write_frame(&p, VNB_MSG_VAV, payload, VNB_LEN_VAV);
    *p = 0;
    return static_cast<int>(p - buf);
}
