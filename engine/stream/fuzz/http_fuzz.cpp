// libFuzzer target of the HTTP message-head readers and the chunked decoder.
// First byte: bits 0-1 the reader (request head, response head, header
// block, chunked body), bit 2 the chunked decoder's trailer choice; second
// byte: the size of the pieces the message arrives in (1..256). The rest is
// the message. Besides memory faults, a head or body read piece by piece must
// give what the same bytes give in one piece.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "stream/http_parse.h"

namespace {

constexpr size_t MAX_HEADERS = 16;

struct Head {
    int result = 0;
    size_t num_headers = 0;
    int status = 0, minor = 0;
    std::string start;  // method and target, or reason
};

Head read_head(int kind, const char* buf, size_t len, size_t last_len) {
    Head h;
    httpheader_t headers[MAX_HEADERS];
    h.num_headers = MAX_HEADERS;
    const char *a = nullptr, *b = nullptr;
    size_t a_len = 0, b_len = 0;
    switch (kind) {
    case 0:
        h.result = http_parse_request_head(buf, len, &a, &a_len, &b, &b_len, &h.minor, headers, &h.num_headers,
                                           last_len);
        break;
    case 1:
        h.result = http_parse_response_head(buf, len, &h.minor, &h.status, &a, &a_len, headers, &h.num_headers,
                                            last_len);
        break;
    default: h.result = http_parse_header_block(buf, len, headers, &h.num_headers, last_len); break;
    }
    if (h.result > 0) {
        if (a) h.start.assign(a, a_len);
        if (b) h.start.append(" ").append(b, b_len);
        for (size_t i = 0; i < h.num_headers; i++) {
            if (headers[i].name) h.start.append(headers[i].name, headers[i].name_len);
            h.start.append(":").append(headers[i].value, headers[i].value_len);
        }
    } else {
        const int result = h.result;
        h = Head{};  // the outputs of a head not read say nothing
        h.result = result;
    }
    return h;
}

bool same(const Head& x, const Head& y) {
    return x.result == y.result && x.num_headers == y.num_headers && x.status == y.status && x.minor == y.minor &&
           x.start == y.start;
}

void check_head(int kind, const std::string& msg, size_t piece) {
    // Offered as it grows, until the reader stops asking for more.
    size_t last = 0;
    for (size_t len = std::min(piece, msg.size());; len = std::min(len + piece, msg.size())) {
        const Head grown = read_head(kind, msg.data(), len, last);
        if (grown.result != -2) {
            // A head read is the same head read in one piece; bytes refused
            // as malformed are no head in one piece either (which may still
            // ask for more before it looks at them).
            const Head whole = read_head(kind, msg.data(), len, 0);
            if (grown.result > 0 ? !same(grown, whole) : whole.result > 0) std::abort();
            return;
        }
        // Still incomplete: a head that the whole bytes hold must not be missed
        // (malformed bytes before the end may be seen only once it comes).
        if (len == msg.size()) {
            if (read_head(kind, msg.data(), len, 0).result > 0) std::abort();
            return;
        }
        last = len;
    }
}

struct Body {
    ssize_t result = -2;
    std::string data;
};

Body decode(const std::string& msg, size_t piece, bool trailer) {
    chunkdecoder_t dec{};
    dec.consume_trailer = trailer;
    Body body;
    for (size_t pos = 0; pos < msg.size() || (pos == 0 && msg.empty());) {
        const size_t n = std::min(piece, msg.size() - pos);
        std::vector<char> buf(msg.begin() + static_cast<std::ptrdiff_t>(pos),
                              msg.begin() + static_cast<std::ptrdiff_t>(pos + n));
        size_t size = buf.size();
        const ssize_t r = http_decode_chunked(&dec, buf.data(), &size);
        if (size > n) std::abort();
        body.data.append(buf.data(), size);
        pos += n;
        if (r != -2) {
            body.result = r < 0 ? r : r + static_cast<ssize_t>(msg.size() - pos);
            return body;
        }
        if (n == 0) break;
    }
    return body;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int kind = data[0] & 3;
    const bool trailer = data[0] & 4;
    const size_t piece = size_t(data[1]) + 1;
    const std::string msg(reinterpret_cast<const char*>(data + 2), size - 2);
    if (kind < 3) {
        check_head(kind, msg, piece);
        return 0;
    }
    const Body whole = decode(msg, msg.size() ? msg.size() : 1, trailer);
    const Body pieces = decode(msg, piece, trailer);
    if (whole.result != pieces.result || (whole.result >= 0 && whole.data != pieces.data)) std::abort();
    return 0;
}
