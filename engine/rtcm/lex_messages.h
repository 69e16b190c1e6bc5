// Decoding of QZSS LEX messages into the navigation data: LEX ephemerides
// and health (types 10 and 11), the LEX ionosphere polynomial (type 11) and
// the RTCM 3 SSR corrections carried in type 12. Log files, frame conversion
// and the use of the decoded data are in nav/lex.h.
//
// Type-12 decoding keeps one SSR record per satellite across messages (the
// orbit, the high-rate clock taken as clock term C0, and the URA) until an
// orbit and a clock of one issue of data belong together; only then does the
// satellite's record in nav->ssr change. That collection is process-wide,
// lives for the whole run and is guarded: decodings run one at a time.
#pragma once

#include <cstdint>

#include "common/gnsstime.h"
#include "nav/lex.h"
#include "nav/navdata.h"

// Decodes one message into `nav`; the frame time of types 10, 11 and 12 goes
// to `tof` (left as it was for other types). Returns 1 for types 10, 11 and
// 12, 0 for type 20 and for unsupported types.
int lexupdatecorr(const lexframe_t* msg, navdata_t* nav, gnsstime_t* tof);

// Length in bytes of the RTCM SSR message embedded at bit `pos` of the data
// of a type-12 message; 0 where the embedded messages end (type 0, or no room
// for another type field); -1 for a type without a known length or a message
// that would run past the data (both traced).
int lex_ssr_msg_length(const uint8_t* msg, int pos);
