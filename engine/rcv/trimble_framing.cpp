// Trimble packet framing with the search of rejected packets (see
// trimble_framing.h).
#include "rcv/trimble_framing.h"

#include <cstring>

#include "common/trace.h"

namespace trimble {

namespace {

// The bytes packet[1 .. bytes) go back to the front of the queue.
void requeue(framer_t* f) {
    const int n = f->bytes - 1;
    const int waiting = f->queue_end - f->queue_pos;
    if (n <= 0) return;
    if (n + waiting > QUEUE_MAX) return;  // cannot happen: the queue only gives back what it held
    std::memmove(f->queue + n, f->queue + f->queue_pos, static_cast<size_t>(waiting));
    std::memcpy(f->queue, f->packet + 1, static_cast<size_t>(n));
    f->queue_pos = 0;
    f->queue_end = n + waiting;
}

void start_hunting(framer_t* f) {
    std::memset(f->packet, 0, 4);
    f->bytes = f->length = 0;
}

// One byte through hunting and collecting: 1 with a whole good packet.
int step(framer_t* f, uint8_t data, accept_fn accept, const framing_texts& texts) {
    uint8_t* p = f->packet;
    if (f->bytes == 0) {
        p[0] = p[1];
        p[1] = p[2];
        p[2] = p[3];
        p[3] = data;
        if (p[0] == STX && accept(p[2]) && p[3] != 0) {
            f->bytes = 4;
            f->length = p[3] + 6;
        }
        return 0;
    }
    p[f->bytes++] = data;
    if (f->bytes < f->length) return 0;
    const int len = p[3];
    unsigned sum = 0;
    for (int i = 1; i < len + 4; i++) sum += p[i];
    const char* failure = p[f->bytes - 1] != ETX ? texts.no_etx
                          : (sum & 0xFF) != p[len + 4] ? texts.bad_checksum
                                                       : nullptr;
    if (!failure) return 1;
    trace_log_elapsed(2, "%s\n", failure);
    requeue(f);
    start_hunting(f);
    return 0;
}

}  // namespace

int input_byte(framer_t* f, uint8_t data, accept_fn accept, const framing_texts& texts, handle_fn handle,
               void* context) {
    bool data_taken = false;
    for (;;) {
        uint8_t byte;
        if (f->queue_pos < f->queue_end) {
            byte = f->queue[f->queue_pos++];
            if (f->queue_pos == f->queue_end) f->queue_pos = f->queue_end = 0;
        } else if (!data_taken) {
            byte = data;
            data_taken = true;
        } else {
            return 0;
        }
        if (!step(f, byte, accept, texts)) continue;
        const int result = handle(context, f->packet, f->bytes);
        start_hunting(f);
        if (result == 0) continue;
        // A result while bytes wait: the new byte waits behind them.
        if (!data_taken) {
            if (f->queue_end < QUEUE_MAX) f->queue[f->queue_end++] = data;
        }
        return result;
    }
}

}  // namespace trimble
