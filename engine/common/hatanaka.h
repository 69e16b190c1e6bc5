// Compact RINEX (Hatanaka) decoding: CRINEX 1.0 (RINEX 2 observation files,
// names ending in .yyd) and CRINEX 3.0 (RINEX 3 and 4, names ending in .crx)
// back to RINEX observation text, in process.
//
// The compact form keeps the RINEX header as it is (after two CRINEX lines)
// and writes every epoch as
//   - the epoch line as a text difference against the previous epoch line
//     (' ' keeps a character, '&' makes it a space, any other character
//     replaces it); a line starting with '&' (CRINEX 1) or '>' (CRINEX 3)
//     starts again from an empty line; the satellite list follows the epoch
//     fields on the same line (column 33 for CRINEX 1, column 42 for 3);
//   - the receiver clock offset line (empty when the epoch has none), an
//     integer in units of the last decimal (1e-9 s for RINEX 2, 1e-12 s for 3);
//   - one line per satellite: its observations separated by single spaces
//     (empty when missing), each "N&v" (a new arc of difference order N
//     starting at value v) or the difference of the current order, in units
//     of 0.001; after them the LLI/SSI flags of all observations as a text
//     difference against that satellite's previous flags.
// Epochs with an event flag from 2 to 5 are followed by their special records
// in plain text and have no clock line.
#pragma once

#include <cstddef>

constexpr int HATANAKA_MSG_LEN = 256;  // size of the message buffers below

// Receives decoded RINEX text in chunks; returns 0 to stop decoding (for
// example when the disk is full).
typedef int (*hatanaka_sink_t)(const char* data, size_t size, void* user);

// 1 when the text starts with a compact RINEX header line (CRINEX 1.x or 3.x).
int hatanaka_is_compact(const char* data, size_t size);

// Gives the next bytes of compact RINEX text into buf (at most size bytes):
// their count, 0 at the end of the input, -1 when reading failed.
typedef long (*hatanaka_source_t)(char* buf, size_t size, void* user);

// Decodes a whole compact RINEX file held in memory. 1 when decoded; -1 when
// the input is malformed or truncated or the sink refused the text; the
// message (HATANAKA_MSG_LEN) then names the input line and the fault.
int hatanaka_decode(const char* data, size_t size, hatanaka_sink_t sink, void* user,
                    char* message);

// The same decoding of a text read piece by piece from `source`: memory is
// bounded by the longest line (HATANAKA_MAX_LINE; a longer one fails the
// decoding), whatever the size of the input, so that input of any size can
// be decoded as it arrives (from a file, or from a gzip stream).
constexpr size_t HATANAKA_MAX_LINE = 1 << 20;
int hatanaka_decode_stream(hatanaka_source_t source, void* source_user, hatanaka_sink_t sink,
                           void* sink_user, char* message);

// Decodes the file `infile` (read as a stream) into the new file `outfile`.
// 1 when decoded; -1 on any failure, with a level-2 trace naming the input
// file, and `outfile` removed.
int hatanaka_decode_file(const char* infile, const char* outfile);
