// HTTP/1.x message heads read in place: a request head, a response head or
// a bare block of header lines, returned as pieces (pointer and length) of
// the caller's buffer, without copying or allocating. A growing buffer may be
// offered again and again: -2 asks for more bytes. The decoder of the chunked
// transfer coding works in place as well and resumes where it stopped.
#pragma once

#include <sys/types.h>

#include <cstddef>

// One header line: name and value point into the caller's buffer. A
// continuation line (starting with a blank or a tab, after the first header)
// has no name (null, length 0). The value has no leading or trailing blanks
// or tabs.
struct httpheader_t {
    const char* name;
    size_t name_len;
    const char* value;
    size_t value_len;
};

// Results of the head readers: > 0 the byte count of the head, its empty
// line included; -1 malformed; -2 not complete yet.
//
// `last_len` is the buffer's length at the previous call for the same
// message (0 the first time): a buffer that has not yet reached the empty
// line ending the head is then told apart by a scan of the new bytes only.
// `num_headers` holds the capacity of `headers` on entry and the count found
// on return.

int http_parse_request_head(const char* buf, size_t len, const char** method, size_t* method_len,
                            const char** target, size_t* target_len, int* minor_version,
                            httpheader_t* headers, size_t* num_headers, size_t last_len);

int http_parse_response_head(const char* buf, size_t len, int* minor_version, int* status,
                             const char** reason, size_t* reason_len, httpheader_t* headers,
                             size_t* num_headers, size_t last_len);

int http_parse_header_block(const char* buf, size_t len, httpheader_t* headers,
                            size_t* num_headers, size_t last_len);

// State of a chunked body being decoded. Cleared by the caller (all zero)
// before the first call; `consume_trailer` is the caller's choice.
struct chunkdecoder_t {
    size_t bytes_left_in_chunk;  // bytes of the current chunk still to come
    char consume_trailer;        // read the trailer lines up to the final empty line
    char hex_count;              // digits of the chunk size read so far
    char state;                  // 0 size, 1 extension, 2 data, 3 line end after the
                                 // data, 4 start of a trailer line, 5 in a trailer line
};

// Decodes the `*bufsz` bytes of `buf` in place: the data bytes move to the
// front of the buffer and `*bufsz` becomes their count; the bytes not yet
// examined follow them. Returns -2 when the body goes on (offer the next
// bytes in a new call), -1 when it is malformed, or (0 or more) the count of
// bytes after the end of the body, which stand right behind the data.
ssize_t http_decode_chunked(chunkdecoder_t* decoder, char* buf, size_t* bufsz);

// True while the decoder is inside the data of a chunk.
bool http_chunked_in_data(const chunkdecoder_t* decoder);
