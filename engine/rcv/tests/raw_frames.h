// Frames of the receiver formats built from their bodies, with checksums and
// framing written here from each protocol's definition (tests and the fuzz
// target).
#pragma once

#include <cstdint>
#include <string>

namespace rcvtest {

// SkyTraq: A0 A1, payload length (big-endian), payload (id first), XOR of
// the payload, CR LF.
inline std::string stq_frame(const std::string& payload) {
    std::string f = {'\xA0', '\xA1', static_cast<char>(payload.size() >> 8),
                     static_cast<char>(payload.size() & 0xFF)};
    uint8_t cs = 0;
    for (char c : payload) cs ^= static_cast<uint8_t>(c);
    return f + payload + static_cast<char>(cs) + "\r\n";
}

// NVS BINR: DLE, id, payload with every 0x10 sent twice, DLE ETX.
inline std::string nvs_frame(int id, const std::string& payload, bool double_dle = true) {
    std::string f = {'\x10', static_cast<char>(id)};
    for (char c : payload) {
        f += c;
        if (c == '\x10' && double_dle) f += c;
    }
    return f + "\x10\x03";
}

// Superstar II: SOH, id, its complement, data length, data, 16-bit sum of
// everything before it (low byte first).
inline std::string ss2_frame(int id, const std::string& data) {
    std::string f = {'\x01', static_cast<char>(id), static_cast<char>(id ^ 0xFF),
                     static_cast<char>(data.size())};
    f += data;
    unsigned sum = 0;
    for (char c : f) sum += static_cast<uint8_t>(c);
    f += static_cast<char>(sum & 0xFF);
    f += static_cast<char>((sum >> 8) & 0xFF);
    return f;
}

// Crescent: "$BIN", block id and data length (little-endian), data, 16-bit
// sum of the data (low byte first), CR LF.
inline std::string cres_frame(int block, const std::string& data) {
    std::string f = "$BIN";
    f += static_cast<char>(block & 0xFF);
    f += static_cast<char>(block >> 8);
    f += static_cast<char>(data.size() & 0xFF);
    f += static_cast<char>(data.size() >> 8);
    f += data;
    unsigned sum = 0;
    for (char c : data) sum += static_cast<uint8_t>(c);
    f += static_cast<char>(sum & 0xFF);
    f += static_cast<char>((sum >> 8) & 0xFF);
    return f + "\r\n";
}

// GW10: 0x8B, type, body, 8-bit sum of type and body. The body must make
// up the type's fixed length.
inline std::string gw10_frame(int type, const std::string& body) {
    std::string f = {'\x8B', static_cast<char>(type)};
    f += body;
    uint8_t sum = 0;
    for (size_t i = 1; i < f.size(); i++) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(f[i]));
    return f + static_cast<char>(sum);
}

// GREIS: two id characters, the body length in three upper-case hex digits,
// the body and its checksum (8-bit rotate-left-by-2 and XOR over every byte
// before it, rotated once more).
inline std::string greis_message(const std::string& id, const std::string& body) {
    static const char HEX[] = "0123456789ABCDEF";
    const size_t len = body.size() + 1;
    std::string m = id;
    m += HEX[(len >> 8) & 0xF];
    m += HEX[(len >> 4) & 0xF];
    m += HEX[len & 0xF];
    m += body;
    uint8_t c = 0;
    for (char b : m) c = static_cast<uint8_t>(((c << 2) | (c >> 6)) ^ static_cast<uint8_t>(b));
    c = static_cast<uint8_t>((c << 2) | (c >> 6));
    return m + static_cast<char>(c);
}

}  // namespace rcvtest
