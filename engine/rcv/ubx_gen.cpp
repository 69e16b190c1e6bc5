// UBX configuration command generator: "CFG-<name> <arguments>" into a
// configuration frame (class 0x06) with the message's payload layout.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rcv/ubx_internal.h"

namespace {

// Turns a text command into a binary frame. The word after "CFG-" picks a table entry, whose
// layout gives the width and encoding of the payload fields, and the remaining words fill those
// fields by position. The length and checksum go in last because they depend on the finished
// payload. No state is kept between calls, and a result of 0 means no frame was made.
enum field_type : uint8_t { FU1 = 1, FU2, FU4, FI1, FI2, FI4, FR4, FR8, FS32 };

constexpr int MAX_LAYOUT = 32;

struct cfg_message {
    const char* name;
    uint8_t id;
    // Field types start at 1, so the entries an initializer leaves out are 0 and end the list.
    field_type layout[MAX_LAYOUT];  // ends at the first 0
};

const cfg_message CFG_MESSAGES[] = {
    {"PRT", 0x00, {FU1, FU1, FU2, FU4, FU4, FU2, FU2, FU2, FU2}},
    {"USB", 0x1B, {FU2, FU2, FU2, FU2, FU2, FU2, FS32, FS32, FS32}},
    {"MSG", 0x01, {FU1, FU1, FU1, FU1, FU1, FU1, FU1, FU1}},
    {"NMEA", 0x17, {FU1, FU1, FU1, FU1}},
    {"RATE", 0x08, {FU2, FU2, FU2}},
    {"CFG", 0x09, {FU4, FU4, FU4, FU1}},
    {"TP", 0x07, {FU4, FU4, FI1, FU1, FU2, FI2, FI2, FI4}},
    {"NAV2", 0x1A, {FU1, FU1, FU2, FU1, FU1, FU1, FU1, FI4, FU1, FU1, FU1, FU1,
                    FU1, FU1, FU2, FU2, FU2, FU2, FU2, FU1, FU1, FU2, FU4, FU4}},
    {"DAT", 0x06, {FR8, FR8, FR4, FR4, FR4, FR4, FR4, FR4, FR4}},
    {"INF", 0x02, {FU1, FU1, FU1, FU1, FU1, FU1, FU1, FU1, FU1, FU1}},
    {"RST", 0x04, {FU2, FU1, FU1}},
    {"RXM", 0x11, {FU1, FU1}},
    {"ANT", 0x13, {FU2, FU2}},
    {"FXN", 0x0E, {FU4, FU4, FU4, FU4, FU4, FU4, FU4, FU4}},
    {"SBAS", 0x16, {FU1, FU1, FU1, FU1, FU4}},
    {"LIC", 0x80, {FU2, FU2, FU2, FU2, FU2, FU2}},
    {"TM", 0x10, {FU4, FU4, FU4}},
    {"TM2", 0x19, {FU1, FU1, FU2, FU4, FU4}},
    {"TMODE", 0x1D, {FU4, FI4, FI4, FI4, FU4, FU4, FU4}},
    {"EKF", 0x12, {FU1, FU1, FU1, FU1, FU4, FU2, FU2, FU1, FU1, FU2}},
    {"GNSS", 0x3E, {FU1, FU1, FU1, FU1, FU1, FU1, FU1, FU1, FU4}},
    {"ITFM", 0x39, {FU4, FU4}},
    {"LOGFILTER", 0x47, {FU1, FU1, FU2, FU2, FU2, FU4}},
    {"NAV5", 0x24, {FU2, FU1, FU1, FI4, FU4, FI1, FU1, FU2, FU2, FU2, FU2, FU1,
                    FU1, FU1, FU1, FU1, FU1, FU2, FU1, FU1, FU1, FU1, FU1, FU1}},
    {"NAVX5", 0x23, {FU2, FU2, FU4, FU1, FU1, FU1, FU1, FU1, FU1, FU1, FU1, FU1,
                     FU1, FU2, FU1, FU1, FU1, FU1, FU1, FU1, FU1, FU1, FU1, FU1, FU2}},
    {"ODO", 0x1E, {FU1, FU1, FU1, FU1, FU1, FU1, FU1, FU1, FU1}},
    {"PM2", 0x3B, {FU1, FU1, FU1, FU1, FU4, FU4, FU4, FU4, FU2, FU2}},
    {"PWR", 0x57, {FU1, FU1, FU1, FU1, FU4}},
    {"RINV", 0x34, {FU1, FU1}},
    {"SMGR", 0x62, {FU1, FU1, FU2, FU2, FU1, FU1, FU2, FU2, FU2, FU2, FU4}},
    {"TMODE2", 0x36, {FU1, FU1, FU2, FI4, FI4, FI4, FU4, FU4, FU4}},
    {"TMODE3", 0x71, {FU1, FU1, FU2, FI4, FI4, FI4, FU4, FU4, FU4}},
    {"TPS", 0x31, {FU1, FU1, FU1, FU1, FI2, FI2, FU4, FU4, FU4, FU4, FI4, FU4}},
    {"TXSLOT", 0x53, {FU1, FU1, FU1, FU1, FU4, FU4, FU4, FU4, FU4}},
};

int field_size(field_type type) {
    switch (type) {
    case FU1:
    case FI1: return 1;
    case FU2:
    case FI2: return 2;
    case FU4:
    case FI4:
    case FR4: return 4;
    case FR8: return 8;
    case FS32: return 32;
    }
    return 0;
}

// Shifting makes the byte order independent of the host: 9600 (0x2580) in 4 bytes becomes 80 25 00
// 00.
void put_le(uint8_t* q, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; i++) q[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Writes one field from its argument text (null: the field's empty value).
void put_field(uint8_t* q, field_type type, const char* arg) {
    if (type == FS32) {
        char text[33];
        // Pads with spaces on the right and cuts at 32 characters; the 33rd byte holds the
        // terminator, which is not sent.
        std::snprintf(text, sizeof text, "%-32.32s", arg ? arg : "");
        std::memcpy(q, text, 32);
        return;
    }
    if (type == FR4 || type == FR8) {
        const double v = arg ? std::atof(arg) : 0.0;
        if (type == FR8) {
            uint64_t bits;
            std::memcpy(&bits, &v, 8);
            put_le(q, bits, 8);
        } else {
            // Narrowed to float before its bits are taken, since half of a double's bits would not
            // be a valid float.
            const float f = static_cast<float>(v);
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            put_le(q, bits, 4);
        }
        return;
    }
    // Integers as atoi reads them (base 10), kept to the field's width.
    const long long v = arg ? std::strtoll(arg, nullptr, 10) : 0;
    // Signed and unsigned fields share this path because only the low bytes are kept: -1 in two
    // bytes is FF FF, and 300 in one byte becomes 44.
    put_le(q, static_cast<uint64_t>(v), field_size(type));
}

}  // namespace

int gen_ubxf(const char* msg, uint8_t* buff) {
    trace_log(4, "gen_ubxf: msg=%s\n", msg);
    const raw_cmd_words args(msg);
    const int narg = args.count();
    if (narg < 1 || std::strncmp(args[0], "CFG-", 4) != 0) return 0;
    const cfg_message* cfg = nullptr;
    for (const cfg_message& c : CFG_MESSAGES) {
        // The whole name must match, so "TM2" does not select "TM".
        if (std::strcmp(args[0] + 4, c.name) == 0) cfg = &c;
    }
    if (!cfg) return 0;

    buff[0] = 0xB5;
    buff[1] = 0x62;
    buff[2] = 0x06;
    buff[3] = cfg->id;
    int n = 6;
    // Runs until both layout and arguments are used up: missing arguments give empty fields,
    // surplus ones become single bytes. The bound is tested before the layout is read.
    for (int j = 1; (j <= MAX_LAYOUT && cfg->layout[j - 1]) || j < narg; j++) {
        const field_type type = j <= MAX_LAYOUT && cfg->layout[j - 1] ? cfg->layout[j - 1] : FU1;
        const int size = field_size(type);
        // The 2 reserves room for the checksum. On this return the buffer already holds a partial
        // frame.
        if (n + size + 2 > UBX_CMD_MAX_FRAME) {  // the frame must fit the caller's buffer
            trace_log(2, "gen_ubxf: frame too long: msg=%s\n", msg);
            return 0;
        }
        put_field(buff + n, type, j < narg ? args[j] : nullptr);
        n += size;
    }
    const int total = n + 2;
    // Payload length only: "CFG-RATE 200 1" fills three 2-byte fields, the last with 0, so total
    // is 14 and the length 6.
    put_le(buff + 4, static_cast<uint64_t>(total - 8), 2);
    // Must follow the length, which the checksum covers.
    ubx::checksum(buff, total, buff + total - 2);
    trace_log(5, "gen_ubx: buff=\n");
    trace_hex(5, buff, total);
    return total;
}
