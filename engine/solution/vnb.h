// VNB binary solution frames: per solution seven framed messages (version,
// position, status, DOPs, velocity, satellites, VAV).
//
// Frame: "VN", message id (1 byte), payload length L (2 bytes), payload, and
// an 8-bit Fletcher checksum A, B over id, length and payload. Multi-byte
// fields are little-endian; a frame is L + 7 bytes long. Real values are
// truncated toward zero when stored as integers; values beyond a field's
// range are stored as the nearest value the field can hold (0 for NaN).
#pragma once

#include <cstdint>

#include "solution/solrec.h"

// Message ids.
enum vnbmsg_e : uint8_t {
    VNB_MSG_VERSION = 1,
    VNB_MSG_POSITION = 2,
    VNB_MSG_STATUS = 3,
    VNB_MSG_DOP = 4,
    VNB_MSG_VELOCITY = 5,
    VNB_MSG_SATELLITES = 6,
    VNB_MSG_VAV = 7,
};

// Payload lengths (the satellites message: 5 + 20 per satellite).
constexpr int VNB_LEN_VERSION = 7;
constexpr int VNB_LEN_POSITION = 44;
constexpr int VNB_LEN_STATUS = 9;
constexpr int VNB_LEN_DOP = 12;
constexpr int VNB_LEN_VELOCITY = 28;
constexpr int VNB_LEN_SAT_HEAD = 5;
constexpr int VNB_LEN_SAT_ENTRY = 20;
constexpr int VNB_LEN_VAV = 23;
constexpr int VNB_FRAME_OVERHEAD = 7;  // sync, id, length, checksum
// Largest payload (satellites message with every entry of the record).
constexpr int VNB_MAX_PAYLOAD = VNB_LEN_SAT_HEAD + VNB_LEN_SAT_ENTRY * SOL_MAX_SAT;

// Appends the seven frames of one solution to buf and returns the number of
// bytes written; a 0 byte follows them (not counted). buf must hold
// 177 + 20 * sat_count + 1 bytes. `base` is the base position (ECEF m) for
// the baseline of the VAV message; null or the origin gives a zero baseline.
int outvnb(unsigned char* buf, const solrec_t* sol, const double* base);

// Appends one frame at *cursor and advances it by length + 7.
void binsol_write_frame(unsigned char** cursor, int id, const unsigned char* payload, int length);

// Fletcher checksum of a frame of `length` bytes (payload length + 5):
// bytes 2 .. length - 1.
void binsol_checksum(const unsigned char* frame, int length, unsigned char* a, unsigned char* b);

// Payload builders; each writes its message's payload.
void binsol_msg_version(unsigned char* payload, const solrec_t* sol, uint32_t itow);
void binsol_msg_position(unsigned char* payload, const solrec_t* sol, uint32_t itow);
void binsol_msg_status(unsigned char* payload, const solrec_t* sol, uint32_t itow, int week);
void binsol_msg_dop(unsigned char* payload, const solrec_t* sol, uint32_t itow);
void binsol_msg_velocity(unsigned char* payload, const solrec_t* sol, uint32_t itow);
// Returns the payload length.
int binsol_msg_satellites(unsigned char* payload, const solrec_t* sol, uint32_t itow);
void binsol_msg_vav(unsigned char* payload, const solrec_t* sol, const double* base);
