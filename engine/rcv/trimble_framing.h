// The packet framing that Trimble RT17/GSOF and CMR/CMR+ share: STX,
// status, type, length, data, checksum (status + type + length + data) mod
// 256, ETX. A packet whose ETX or checksum is wrong is dropped with a trace
// and its bytes after the STX are searched again for a packet start, before
// any newer byte, so that a false start swallows no good packet.
#pragma once

#include <cstdint>

namespace trimble {

constexpr uint8_t STX = 0x02;
constexpr uint8_t ETX = 0x03;
constexpr int PACKET_MAX = 261;  // 255 data bytes and 6 of framing
constexpr int QUEUE_MAX = 4 * PACKET_MAX;

struct framer_t {
    uint8_t packet[PACKET_MAX];  // the packet being received; [0..3] the hunting window
    int bytes;                   // bytes of the packet (0 while hunting)
    int length;                  // expected packet length
    uint8_t queue[QUEUE_MAX];    // bytes to search again, then newer ones
    int queue_pos, queue_end;
};

// Trace texts of a format's framing failures (printed through the engine
// trace with the elapsed-time prefix, level 2).
struct framing_texts {
    const char* no_etx;
    const char* bad_checksum;
};

// The packet types a format takes.
using accept_fn = bool (*)(uint8_t type);
// Handles the whole packet in framer.packet (framer.bytes long); its result.
using handle_fn = int (*)(void* context, const uint8_t* packet, int length);

// One byte of input: the result of the packet it completes (0 otherwise).
int input_byte(framer_t* f, uint8_t data, accept_fn accept, const framing_texts& texts, handle_fn handle,
               void* context);

}  // namespace trimble
