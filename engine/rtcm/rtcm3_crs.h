// RTCM 3 coordinate-reference-system messages 1021-1027: the record that
// keeps the last one (scaled to physical units) and its decoders. The
// transformation itself is not computed here.
#pragma once

#include <cstdint>

struct rtcmctr_t;

// Helmert / abridged Molodenski (1021) and Molodenski-Badekas (1022)
// transformation parameters.
struct crs_transform_t {
    uint16_t msg_number;        // 12 bits
    char source_name[32];       // 5-bit counter and that many characters
    char target_name[32];
    uint8_t system_id;          // system identification number (8)
    uint16_t utilized_msgs;     // utilized transformation message indicator (10 flag bits)
    uint8_t plate_number;       // 5
    uint8_t computation;        // computation indicator (4)
    uint8_t height_indicator;   // 2
    int32_t lat_valid_origin;   // origin of the area of validity (arc-seconds)
    int32_t lon_valid_origin;
    int16_t lat_valid_extent;   // north-south extension (arc-seconds, at most 32766)
    int16_t lon_valid_extent;   // east-west extension (arc-seconds, at most 32766)
    double dx, dy, dz;          // translations (m)
    double r1, r2, r3;          // rotations (arc-seconds)
    double ds;                  // scale correction (ppm)
    double xp, yp, zp;          // rotation origin (m); 0 for 1021
    double a_source, b_source;  // source ellipsoid semi-axes (m)
    double a_target, b_target;  // target ellipsoid semi-axes (m)
    uint8_t horizontal_quality; // 3
    uint8_t vertical_quality;   // 3
};

// Residual grid on the ellipsoid (1023).
struct crs_grid_ellips_t {
    uint16_t msg_number;
    uint8_t system_id;
    uint8_t horizontal_shift;           // 1 bit
    uint8_t vertical_shift;             // 1 bit
    uint8_t horizontal_interpolation;   // 2
    uint8_t vertical_interpolation;     // 2
    uint8_t horizontal_grid_quality;    // 3
    uint8_t vertical_grid_quality;      // 3
    uint16_t mjd;                       // modified Julian day
    double lat_origin, lon_origin;      // grid origin (arc-seconds)
    double lat_extent, lon_extent;      // grid extension (arc-seconds)
    double mean_dlat, mean_dlon;        // mean offsets (arc-seconds)
    double mean_dh;                     // mean height offset (m)
    double residuals[16][3];            // latitude, longitude (arc-seconds), height (m)
};

// Residual grid in the plane (1024).
struct crs_grid_plane_t {
    uint16_t msg_number;
    uint8_t system_id;
    uint8_t horizontal_shift;
    uint8_t vertical_shift;
    uint8_t horizontal_interpolation;
    uint8_t vertical_interpolation;
    uint8_t horizontal_grid_quality;
    uint8_t vertical_grid_quality;
    uint16_t mjd;
    int32_t north_origin;               // m
    int32_t east_origin;                // m
    int32_t north_extent;               // m (up to 40950: beyond a 16-bit integer)
    int32_t east_extent;                // m
    double mean_dn, mean_de, mean_dh;   // m
    double residuals[16][3];            // north, east, height (m)
};

// Projection parameters: the fields every projection message starts with
// are repeated in each body.
struct crs_projection_t {               // 1025, general projection
    uint16_t msg_number;
    uint8_t system_id;
    uint8_t projection_type;            // 6
    double lat_origin, lon_origin;      // natural origin (degrees)
    double false_easting, false_northing;  // m
    double scale;                       // scale factor at the natural origin (ppm)
};

struct crs_projection_lcc2sp_t {        // 1026, Lambert conic conformal, two parallels
    uint16_t msg_number;
    uint8_t system_id;
    uint8_t projection_type;
    double lat_origin, lon_origin;      // false origin (degrees)
    double false_easting, false_northing;  // easting, northing at the false origin (m)
    double lat_parallel1, lat_parallel2;   // standard parallels (degrees)
};

struct crs_projection_om_t {            // 1027, oblique Mercator
    uint16_t msg_number;
    uint8_t system_id;
    uint8_t projection_type;
    double lat_origin, lon_origin;      // projection centre (degrees)
    double false_easting, false_northing;  // easting, northing at the centre (m)
    uint8_t rectified;                  // rectification flag
    double azimuth;                     // azimuth of the initial line (degrees)
    double skew_angle;                  // angle from rectified to skew grid (degrees)
    double scale;                       // scale factor on the initial line (ppm)
};

// The last CRS message; kind 0 none (or the last message failed), 1..7 for
// messages 1021..1027.
struct crsmsg_t {
    int32_t kind;
    union {
        crs_transform_t transform;      // kind 1, 2
        crs_grid_ellips_t grid_ellips;  // kind 3
        crs_grid_plane_t grid_plane;    // kind 4
        crs_projection_t projection;    // kind 5
        crs_projection_lcc2sp_t lcc2sp; // kind 6
        crs_projection_om_t om;         // kind 7
    };
};

// Decoders: 32 (RTCM_CRS) with crs filled, or -1 for a short frame (kind 0).
int decode_msg1021(rtcmctr_t* rtcm);
int decode_msg1022(rtcmctr_t* rtcm);
int decode_type1023(rtcmctr_t* rtcm);
int decode_type1024(rtcmctr_t* rtcm);
int decode_type1025(rtcmctr_t* rtcm);
int decode_type1026(rtcmctr_t* rtcm);
int decode_type1027(rtcmctr_t* rtcm);

// Body decoders over a frame of `frame_length` bytes (preamble included).
// 1 on success, 0 when the frame is too short for the message.
int decode_rtcm3_crs_transform(const uint8_t* frame, int frame_length, crs_transform_t* body,
                               int with_rotation_origin);
int decode_crs_residuals_ellips(const uint8_t* frame, int frame_length, crs_grid_ellips_t* body);
int decode_crs_residuals_plane(const uint8_t* frame, int frame_length, crs_grid_plane_t* body);
int decode_crs_projection(const uint8_t* frame, int frame_length, crs_projection_t* body);
int decode_crs_projection_lcc2sp(const uint8_t* frame, int frame_length,
                                 crs_projection_lcc2sp_t* body);
int decode_crs_projection_om(const uint8_t* frame, int frame_length, crs_projection_om_t* body);

// Fields up to 64 bits wide: the first min(width, 32) bits (two's complement
// for the signed reader), then the rest unsigned; *pos advances by width.
uint64_t read_bits_u_long(const uint8_t* frame, int* pos, int width);
int64_t read_bits_s_long(const uint8_t* frame, int* pos, int width);
// `count` 8-bit characters into dest (count + 1 bytes), zero-terminated.
void read_crs_name(const uint8_t* frame, int* pos, int count, char* dest);
