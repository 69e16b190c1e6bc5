// HTTP/1.x head readers and the chunked decoder (see http_parse.h). Every
// reader walks the buffer once with a cursor that never passes its end.
#include "stream/http_parse.h"

#include <cstring>

namespace {

constexpr int MALFORMED = -1;
// Both codes reach callers unchanged as the -1 and -2 promised in the header, so the values cannot
// be changed here alone.
constexpr int INCOMPLETE = -2;

// Token characters of a method or a header name: letters, digits and
// "!#$%&'*+-.^_`|~".
bool is_token(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    // The zero test is needed because strchr also matches the terminating zero of its string, so a
    // zero byte would otherwise pass as a token character.
    return c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// Characters of a target, a reason or a header value: no control character
// but the tab.
bool is_value(unsigned char c) { return c == '\t' || (c >= 0x20 && c != 0x7f); }

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A cursor over [p, end).
struct Cursor {
    const char* p;
    const char* end;
    bool at_end() const { return p == end; }
};

// A line end at the cursor (CR LF or LF) is taken: 1. Nothing there: 0. A CR
// at the very end: -2; a CR before anything but LF: -1.
int take_line_end(Cursor& c) {
    // An exhausted buffer gives -2 as well, so after a result of 0 the caller may read *c.p
    // without another check.
    if (c.at_end()) return INCOMPLETE;
    if (*c.p == '\n') {
        c.p++;
        return 1;
    }
    if (*c.p != '\r') return 0;
    if (c.p + 1 == c.end) return INCOMPLETE;
    if (c.p[1] != '\n') return MALFORMED;
    c.p += 2;
    return 1;
}

// Skips spaces; -2 when they run to the end.
int skip_spaces(Cursor& c) {
    while (!c.at_end() && *c.p == ' ') c.p++;
    // A cursor already at the end counts as incomplete even when no space was skipped; after 0
    // there is a byte to read.
    return c.at_end() ? INCOMPLETE : 0;
}

// The text up to the line end (not taken): value characters only; trailing
// blanks and tabs are cut when `trim`.
int read_line_text(Cursor& c, const char** text, size_t* length, bool trim) {
    const char* begin = c.p;
    for (;; c.p++) {
        if (c.at_end()) return INCOMPLETE;
        const unsigned char ch = static_cast<unsigned char>(*c.p);
        // Stops at a CR without looking further; the take_line_end that follows decides whether an
        // LF comes after it.
        if (ch == '\r' || ch == '\n') break;
        if (!is_value(ch)) return MALFORMED;
    }
    const char* stop = c.p;
    if (trim) {
        while (stop > begin && is_blank(stop[-1])) stop--;
    }
    *text = begin;
    *length = static_cast<size_t>(stop - begin);
    return 0;
}

// The head is complete when two line ends in a row follow; only the bytes
// near and after the previous length are scanned again. A header block
// starts at the beginning of a line, so there its first line end may already
// be the empty line.
int head_complete(const char* buf, size_t len, size_t last_len, bool block) {
    // Three bytes back is enough because the longest unfinished part of CR LF CR LF is three bytes
    // long. With a previous length of 20 the scan starts at 17, so a tail of CR LF CR is seen
    // again and the new LF completes it.
    size_t i = last_len < 3 ? 0 : last_len - 3;
    int ends = block && i == 0 ? 1 : 0;
    while (i < len) {
        if (buf[i] == '\r') {
            if (i + 1 == len) return INCOMPLETE;
            if (buf[i + 1] != '\n') return MALFORMED;
            i += 2;
            ends++;
        } else if (buf[i] == '\n') {
            i++;
            ends++;
        } else {
            i++;
            // Any other byte breaks the run, so only line ends that directly follow each other
            // count as the empty line.
            ends = 0;
        }
        // 0 only says that the end of the head is there; the caller still parses from the start of
        // the buffer.
        if (ends == 2) return 0;
    }
    return INCOMPLETE;
}

// Header lines up to the empty line that ends the head; `num_headers` holds
// the capacity on entry and the count on return.
int read_headers(Cursor& c, httpheader_t* headers, size_t* num_headers) {
    const size_t capacity = *num_headers;
    *num_headers = 0;
    for (;;) {
        const int end = take_line_end(c);
        // On the empty line the cursor is already past it, so callers get the size of the head
        // from the cursor position.
        if (end != 0) return end < 0 ? end : 0;
        // Tested after the empty line, so exactly `capacity` headers fit. One more gives -1 rather
        // than -2, because further bytes could not help.
        if (*num_headers == capacity) return MALFORMED;
        httpheader_t& h = headers[*num_headers];
        // A first line that starts with a blank takes the other branch and fails there, as a blank
        // is no token character and there is no header to continue.
        if (*num_headers > 0 && is_blank(*c.p)) {
            h.name = nullptr;
            h.name_len = 0;
        } else {
            const char* name = c.p;
            for (;; c.p++) {
                if (c.at_end()) return INCOMPLETE;
                if (*c.p == ':') break;
                // This also refuses a blank between name and colon: "Host : a" is malformed.
                if (!is_token(static_cast<unsigned char>(*c.p))) return MALFORMED;
            }
            if (c.p == name) return MALFORMED;
            h.name = name;
            h.name_len = static_cast<size_t>(c.p - name);
            c.p++;
        }
        while (!c.at_end() && is_blank(*c.p)) c.p++;
        if (c.at_end()) return INCOMPLETE;
        // The value may be empty: "A:" directly followed by the line end is stored with length 0.
        const int r = read_line_text(c, &h.value, &h.value_len, true);
        if (r != 0) return r;
        const int line = take_line_end(c);
        if (line != 1) return line == 0 ? MALFORMED : line;
        // Counted only once its line end has been taken, so after a failure the count covers
        // complete lines only, although the next entry may be partly written.
        ++*num_headers;
    }
}

// "HTTP/1." and a digit: the minor version. At least 9 bytes must remain
// (the version and one byte after it).
int read_version(Cursor& c, int* minor_version) {
    // The ninth byte lets callers look at what follows the version without an end check of their
    // own. A shorter rest gives -2 even if its bytes already differ from "HTTP/1.".
    if (c.end - c.p < 9) return INCOMPLETE;
    if (std::memcmp(c.p, "HTTP/1.", 7) != 0 || c.p[7] < '0' || c.p[7] > '9') return MALFORMED;
    *minor_version = c.p[7] - '0';
    c.p += 8;
    return 0;
}

}  // namespace

int http_parse_request_head(const char* buf, size_t len, const char** method, size_t* method_len,
                            const char** target, size_t* target_len, int* minor_version,
                            httpheader_t* headers, size_t* num_headers, size_t last_len) {
    const size_t capacity = *num_headers;
    *method = nullptr;
    *method_len = 0;
    *target = nullptr;
    *target_len = 0;
    *minor_version = -1;
    *num_headers = 0;
    if (last_len != 0) {
        // The first call skips this scan and parses at once, so a bad start is reported early.
        // Later calls parse again only when the head is complete; until then the scan itself
        // reports no fault but a CR without its LF.
        const int r = head_complete(buf, len, last_len, false);
        if (r != 0) return r;
    }
    Cursor c{buf, buf + len};
    // One empty line before the request line is tolerated.
    const int first = take_line_end(c);
    if (first < 0) return first;

    // Method and target stay in locals until the whole head is accepted, so on failure their
    // outputs remain null and 0. The minor version and the header count may already be set by
    // then.
    const char* m = c.p;
    for (;; c.p++) {
        if (c.at_end()) return INCOMPLETE;
        if (*c.p == ' ') break;
        if (!is_token(static_cast<unsigned char>(*c.p))) return MALFORMED;
    }
    const size_t m_len = static_cast<size_t>(c.p - m);
    if (skip_spaces(c) != 0) return INCOMPLETE;

    const char* t = c.p;
    for (;; c.p++) {
        if (c.at_end()) return INCOMPLETE;
        if (*c.p == ' ') break;
        if (!is_value(static_cast<unsigned char>(*c.p))) return MALFORMED;
    }
    const size_t t_len = static_cast<size_t>(c.p - t);
    if (skip_spaces(c) != 0) return INCOMPLETE;
    // A line that starts with a space yields an empty method, which is refused only here, after
    // the target has been read; until then the result is -2.
    if (m_len == 0 || t_len == 0) return MALFORMED;

    int r = read_version(c, minor_version);
    if (r != 0) return r;
    r = take_line_end(c);
    // Only a line end may follow the minor digit, so "HTTP/1.10" is malformed.
    if (r != 1) return r == 0 ? MALFORMED : r;

    *num_headers = capacity;
    r = read_headers(c, headers, num_headers);
    if (r != 0) return r;
    *method = m;
    *method_len = m_len;
    *target = t;
    *target_len = t_len;
    // For "GET / HTTP/1.1", "A: b" and the empty line, each ended by CR LF, this is 16 + 6 + 2 =
    // 24. A body would start at that offset, and an empty line skipped at the front is counted
    // too.
    return static_cast<int>(c.p - buf);
}

int http_parse_response_head(const char* buf, size_t len, int* minor_version, int* status,
                             const char** reason, size_t* reason_len, httpheader_t* headers,
                             size_t* num_headers, size_t last_len) {
    const size_t capacity = *num_headers;
    *minor_version = -1;
    *status = 0;
    *reason = nullptr;
    *reason_len = 0;
    *num_headers = 0;
    if (last_len != 0) {
        const int r = head_complete(buf, len, last_len, false);
        if (r != 0) return r;
    }
    Cursor c{buf, buf + len};
    // Unlike a request, a response may not start with an empty line.
    int r = read_version(c, minor_version);
    if (r != 0) return r;
    if (*c.p != ' ') return MALFORMED;
    if (skip_spaces(c) != 0) return INCOMPLETE;
    // Three digits and the byte after them must be present, so the loop below needs no end check.
    if (c.end - c.p < 4) return INCOMPLETE;
    int code = 0;
    for (int i = 0; i < 3; i++, c.p++) {
        if (*c.p < '0' || *c.p > '9') return MALFORMED;
        code = code * 10 + (*c.p - '0');
    }
    const char* text = nullptr;
    size_t text_len = 0;
    // The text starts right behind the third digit, so its separating space is still included;
    // trailing blanks are kept.
    r = read_line_text(c, &text, &text_len, false);
    if (r != 0) return r;
    if (text_len > 0) {
        // Refuses a longer number: "2000 OK" leaves "0 OK" here. A status directly followed by the
        // line end is accepted with an empty reason.
        if (*text != ' ') return MALFORMED;
        while (text_len > 0 && *text == ' ') {
            text++;
            text_len--;
        }
    }
    r = take_line_end(c);
    if (r != 1) return r == 0 ? MALFORMED : r;

    *num_headers = capacity;
    r = read_headers(c, headers, num_headers);
    if (r != 0) return r;
    *status = code;
    *reason = text;
    *reason_len = text_len;
    return static_cast<int>(c.p - buf);
}

int http_parse_header_block(const char* buf, size_t len, httpheader_t* headers,
                            size_t* num_headers, size_t last_len) {
    const size_t capacity = *num_headers;
    *num_headers = 0;
    if (last_len != 0) {
        const int r = head_complete(buf, len, last_len, true);
        if (r != 0) return r;
    }
    Cursor c{buf, buf + len};
    *num_headers = capacity;
    // A block that is just an empty line is complete: CR LF alone returns 2 with no headers.
    const int r = read_headers(c, headers, num_headers);
    if (r != 0) return r;
    return static_cast<int>(c.p - buf);
}

// ---- chunked transfer coding ----

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// CHUNK_SIZE has to stay 0, since a cleared decoder starts there. The type is char to match the
// `state` field.
enum chunk_state : char {
    CHUNK_SIZE = 0,
    CHUNK_EXTENSION = 1,
    CHUNK_DATA = 2,
    CHUNK_DATA_END = 3,
    TRAILER_START = 4,
    TRAILER_LINE = 5,
};

// Two hex digits per byte of size_t, 16 when it has 8 bytes. With this cap, multiplying by 16
// never pushes a digit out of the chunk size; leading zeros count as digits too.
constexpr int MAX_HEX_DIGITS = static_cast<int>(sizeof(size_t) * 2);

}  // namespace

// A state machine kept in `d`, so input may be cut at any byte. `src` runs over the input while
// `dst`, never ahead of it, marks the end of the data moved forward. Take "5", "hello" and "0",
// each ended by CR LF, then a final CR LF: 15 bytes. Without `consume_trailer` it stops at `src`
// 13 and returns 2, with `*bufsz` 5 and the last CR LF moved to offset 5. With it, that CR LF is
// consumed as well and the result is 0.
ssize_t http_decode_chunked(chunkdecoder_t* d, char* buf, size_t* bufsz) {
    const size_t n = *bufsz;
    size_t src = 0;  // next byte to examine
    size_t dst = 0;  // end of the decoded bytes
    ssize_t result = INCOMPLETE;
    bool done = false;

    while (!done) {
        switch (d->state) {
        case CHUNK_SIZE:
            for (;; src++) {
                if (src == n) {
                    done = true;
                    break;
                }
                const int v = hex_value(buf[src]);
                if (v < 0) {
                    if (d->hex_count == 0) {
                        result = MALFORMED;
                        done = true;
                    } else {
                        // `src` stays on the byte that ended the digits, so the extension state
                        // sees it, which matters when it is already the LF. The digit count is
                        // cleared for the next chunk.
                        d->hex_count = 0;
                        d->state = CHUNK_EXTENSION;
                    }
                    break;
                }
                if (d->hex_count == MAX_HEX_DIGITS) {
                    result = MALFORMED;
                    done = true;
                    break;
                }
                // For "1a" this gives 1, then 1 * 16 + 10 = 26. The sum starts from 0 because the
                // previous chunk's data counted it down to zero.
                d->bytes_left_in_chunk = d->bytes_left_in_chunk * 16 + static_cast<size_t>(v);
                d->hex_count++;
            }
            break;
        case CHUNK_EXTENSION:
            while (src < n && buf[src] != '\n') src++;
            if (src == n) {
                done = true;
                break;
            }
            src++;
            // A size of 0 marks the last chunk. Without `consume_trailer` the body ends here, and
            // trailer lines and the final empty line are left to the caller.
            if (d->bytes_left_in_chunk > 0) {
                d->state = CHUNK_DATA;
            } else if (d->consume_trailer) {
                d->state = TRAILER_START;
            } else {
                result = static_cast<ssize_t>(n - src);
                done = true;
            }
            break;
        case CHUNK_DATA: {
            const size_t avail = n - src;
            const size_t take = avail < d->bytes_left_in_chunk ? avail : d->bytes_left_in_chunk;
            // Source and target may overlap, hence memmove; nothing is moved while no framing
            // bytes have been skipped yet.
            if (take > 0 && dst != src) std::memmove(buf + dst, buf + src, take);
            src += take;
            dst += take;
            d->bytes_left_in_chunk -= take;
            // The input ran out inside the chunk; the rest is taken by the next call.
            if (d->bytes_left_in_chunk > 0) {
                done = true;
                break;
            }
            d->state = CHUNK_DATA_END;
            break;
        }
        case CHUNK_DATA_END:
            while (src < n && buf[src] == '\r') src++;
            if (src == n) {
                done = true;
                break;
            }
            if (buf[src] != '\n') {
                result = MALFORMED;
                done = true;
                break;
            }
            src++;
            d->state = CHUNK_SIZE;
            break;
        case TRAILER_START:
            while (src < n && buf[src] == '\r') src++;
            if (src == n) {
                done = true;
                break;
            }
            // The byte is taken either way: an LF here is the empty line that ends the body,
            // anything else is the first byte of a trailer line, which is skipped without being
            // checked.
            if (buf[src++] == '\n') {
                result = static_cast<ssize_t>(n - src);
                done = true;
                break;
            }
            d->state = TRAILER_LINE;
            break;
        case TRAILER_LINE:
            while (src < n && buf[src] != '\n') src++;
            if (src == n) {
                done = true;
                break;
            }
            src++;
            d->state = TRAILER_START;
            break;
        default:
            result = MALFORMED;
            done = true;
            break;
        }
    }
    // Closes the gap left by the removed framing, so the unexamined bytes stand right behind the
    // data; this happens for malformed input too.
    if (dst != src && src < n) std::memmove(buf + dst, buf + src, n - src);
    *bufsz = dst;
    return result;
}

// Between calls, true means the chunk still lacks at least one byte, because the call that takes
// its last byte also leaves this state.
bool http_chunked_in_data(const chunkdecoder_t* decoder) { return decoder->state == CHUNK_DATA; }
