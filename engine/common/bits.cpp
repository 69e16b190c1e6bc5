// Bit fields, CRCs and GPS navigation-word parity.
#include "common/bits.h"

#include <array>

#include "common/trace.h"

namespace {

// Entry i is the remainder of the single byte i, placed at the top of a 16-bit register and
// shifted out bit by bit. The 32-bit crc also holds bits moved past bit 15, which the final cast
// drops: i = 1 reaches 0x8000 after seven shifts, becomes 0x11021 in the eighth and is stored as
// 0x1021.
constexpr std::array<uint16_t, 256> make_crc16_table() {
    std::array<uint16_t, 256> table{};
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t crc = i << 8;
        for (int b = 0; b < 8; b++) crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
        table[i] = static_cast<uint16_t>(crc);
    }
    return table;
}

constexpr std::array<uint32_t, 256> make_crc24q_table() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t crc = i << 16;
        // The polynomial includes its own bit 24, which cancels the bit just shifted out: entry 1
        // ends as 0x1000000 ^ 0x1864CFB = 0x864CFB.
        for (int b = 0; b < 8; b++) crc = (crc & 0x800000) ? (crc << 1) ^ 0x1864CFB : crc << 1;
        table[i] = crc & 0xFFFFFF;
    }
    return table;
}

// Reflected CRC-32 (polynomial 0xEDB88320), one byte at a time.
constexpr std::array<uint32_t, 256> make_crc32_table() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t crc = i;
        for (int b = 0; b < 8; b++) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        table[i] = crc;
    }
    return table;
}

constexpr std::array<uint16_t, 256> CRC16_TABLE = make_crc16_table();
constexpr std::array<uint32_t, 256> CRC32_TABLE = make_crc32_table();
constexpr std::array<uint32_t, 256> CRC24Q_TABLE = make_crc24q_table();

int parity_of(uint32_t v) {
    return __builtin_parity(v);
}

}  // namespace

uint32_t read_bits_u(const uint8_t* buff, int pos, int len) {
    uint32_t value = 0;
    for (int i = pos; i < pos + len; i++) {
        value = (value << 1) | ((buff[i / 8] >> (7 - i % 8)) & 1u);
    }
    return value;
}

int32_t read_bits_s(const uint8_t* buff, int pos, int len) {
    uint32_t value = read_bits_u(buff, pos, len);
    // Extends the sign bit upwards: 1110 in 4 bits is 14, OR 0xFFFFFFF0 gives -2. A 32-bit field
    // needs no extension, and shifting by 32 would be undefined.
    if (len > 0 && len < 32 && (value & (1u << (len - 1)))) value |= ~0u << len;
    return static_cast<int32_t>(value);
}

double read_bits_sign_magnitude(const uint8_t* buff, int pos, int len) {
    const double magnitude = static_cast<double>(read_bits_u(buff, pos + 1, len - 1));
    return read_bits_u(buff, pos, 1) ? -magnitude : magnitude;
}

void write_bits_u(uint8_t* buff, int pos, int len, uint32_t value) {
    // Any other length leaves the buffer untouched.
    if (len <= 0 || len > 32) return;
    for (int i = 0; i < len; i++) {
        const int p = pos + i;
        const uint8_t bit = static_cast<uint8_t>(1u << (7 - p % 8));
        if ((value >> (len - 1 - i)) & 1u) {
            buff[p / 8] |= bit;
        } else {
            // Zero bits are written too, so a field can be overwritten in place while its
            // neighbours in the same byte stay as they were.
            buff[p / 8] &= static_cast<uint8_t>(~bit);
        }
    }
}

void write_bits_s(uint8_t* buff, int pos, int len, int32_t value) {
    uint32_t v = static_cast<uint32_t>(value);
    if (len > 0 && len < 32) {
        const uint32_t sign = 1u << (len - 1);
        // The sign bit follows the sign of the value even when the value is too large for the
        // field: 9 in 4 bits is written as 0001.
        v = value < 0 ? (v | sign) : (v & ~sign);
    }
    write_bits_u(buff, pos, len, v);
}

uint16_t vav_crc16(const uint8_t* buff, int len) {
    trace_log(4, "vav_crc16: len=%d\n", len);
    uint16_t crc = 0;
    for (int i = 0; i < len; i++) {
        crc = static_cast<uint16_t>((crc << 8) ^ CRC16_TABLE[((crc >> 8) ^ buff[i]) & 0xFF]);
    }
    return crc;
}

uint32_t vav_crc24q(const uint8_t* buff, int len) {
    trace_log(4, "vav_crc24q: len=%d\n", len);
    uint32_t crc = 0;
    for (int i = 0; i < len; i++) {
        crc = ((crc << 8) & 0xFFFFFF) ^ CRC24Q_TABLE[((crc >> 16) ^ buff[i]) & 0xFF];
    }
    return crc;
}

uint32_t vav_crc32(const uint8_t* buff, int len) {
    trace_log(4, "vav_crc32: len=%d\n", len);
    uint32_t crc = 0;
    for (int i = 0; i < len; i++) crc = (crc >> 8) ^ CRC32_TABLE[(crc ^ buff[i]) & 0xFF];
    return crc;
}

int decodeword(uint32_t word, uint8_t* data) {
    // Parity masks over D29*, D30* and data bits d1..d24 (IS-GPS-200).
    static const uint32_t masks[6] = {0x2EC7CD2, 0x1763E69, 0x2BB1F34,
                                      0x15D8F9A, 0x1AEC7CD, 0x22DEA27};
    trace_log(5, "decodeword: word=%08x\n", word);
    // The mask flips bits 29..6 and leaves the six parity bits and D29*, D30* as received.
    if (word & 0x40000000u) word ^= 0x3FFFFFC0u;  // D30* set: data bits were sent inverted
    uint32_t parity = 0;
    // After the shift D29* is bit 25, D30* bit 24 and d1..d24 are bits 23..0, as the masks expect.
    // The first mask yields the highest of the six parity bits.
    for (uint32_t mask : masks) parity = (parity << 1) | static_cast<uint32_t>(parity_of((word >> 6) & mask));
    // On a mismatch `data` is left unwritten; a null `data` asks for the check alone.
    if (parity != (word & 0x3Fu)) return 0;
    if (data) {
        data[0] = static_cast<uint8_t>(word >> 22);
        data[1] = static_cast<uint8_t>(word >> 14);
        data[2] = static_cast<uint8_t>(word >> 6);
    }
    return 1;
}
