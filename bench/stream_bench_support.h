// Shared by the stream benchmarks: a stream's message and the port its
// listening socket was given.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>

#include "stream/stream.h"

namespace streambench {

inline std::string message(bytestream_t* s) {
    char msg[STR_MSG_LEN];
    strstat(s, msg);
    return msg;
}

// The bound port of a listening stream (TCP server, caster), from its status
// text; -1 when it shows none.
inline int listening_port(bytestream_t* s) {
    static char text[STR_STATX_LEN];
    strstatx(s, text);
    const char* at = std::strstr(text, "port  =");
    return at ? std::atoi(at + 7) : -1;
}

}  // namespace streambench
