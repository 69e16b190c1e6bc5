// A UBX frame built from its class, id and payload, with the checksum written
// here from the protocol's definition (tests and the fuzz target).
#pragma once

#include <cstdint>
#include <string>

namespace rcvtest {

// Sync, class, id, little-endian length, payload, and the 8-bit Fletcher
// checksum over class..payload.
inline std::string ubx_frame(int cls, int id, const std::string& payload) {
    std::string f = {'\xB5', '\x62', static_cast<char>(cls), static_cast<char>(id),
                     static_cast<char>(payload.size() & 0xFF),
                     static_cast<char>((payload.size() >> 8) & 0xFF)};
    f += payload;
    uint8_t a = 0, b = 0;
    for (size_t i = 2; i < f.size(); i++) {
        a = static_cast<uint8_t>(a + static_cast<uint8_t>(f[i]));
        b = static_cast<uint8_t>(b + a);
    }
    f += static_cast<char>(a);
    f += static_cast<char>(b);
    return f;
}

}  // namespace rcvtest
