// Bit fields (most significant bit first), the CRCs of the binary message
// formats, and the parity of 30-bit GPS navigation words.
#pragma once

#include <cstdint>
#include <cstring>

// Bit position p addresses bit 7 - (p mod 8) of byte p / 8.
uint32_t read_bits_u(const uint8_t* buff, int pos, int len);
int32_t read_bits_s(const uint8_t* buff, int pos, int len);  // two's complement
// Sign bit (1 negative) followed by len - 1 bits of magnitude.
double read_bits_sign_magnitude(const uint8_t* buff, int pos, int len);
void write_bits_u(uint8_t* buff, int pos, int len, uint32_t value);
void write_bits_s(uint8_t* buff, int pos, int len, int32_t value);

// CRC-16 (polynomial 0x1021, initial 0, no final inversion: the XMODEM form).
uint16_t vav_crc16(const uint8_t* buff, int len);
// CRC-24Q of RTCM 3 and SBAS (polynomial 0x1864CFB, initial 0). 0 for len <= 0.
uint32_t vav_crc24q(const uint8_t* buff, int len);
// CRC-32 over the reflected polynomial 0xEDB88320 with initial value 0 and no
// final inversion, as the receiver formats that use it define it. This is not
// the zip CRC-32: "abc" gives 0xCA6598D0 here.
uint32_t vav_crc32(const uint8_t* buff, int len);

// Parity check of a GPS navigation word: bits 31..30 hold D29* and D30* of
// the previous word, bits 29..0 the word as transmitted. On success writes the
// 24 data bits (polarity corrected) as three bytes and returns 1; else 0.
int decodeword(uint32_t word, uint8_t* data);

// Equal bit for bit (-0 and +0 differ, a NaN matches only the same NaN):
// the key test of the per-thread memos, which hand back an answer only for
// exactly the inputs it was computed from.
inline bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
