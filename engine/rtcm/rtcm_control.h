// RTCM control record: the state one RTCM 2 or RTCM 3 stream shares between
// the byte-level framing, the message decoders and the RTCM 3 encoders, with
// the status codes of the input functions, and the framing itself (RTCM 2
// 30-bit words with GPS parity, RTCM 3 frames with CRC-24Q) from single bytes
// and from files.
#pragma once

#include <cstdint>
#include <cstdio>

#include "common/gnsstime.h"
#include "common/observations.h"
#include "nav/corrections.h"
#include "nav/navdata.h"
#include "rinex/rinex_header.h"  // stainfo_t

namespace daravo {
class TimeAdjuster;
}
struct crsmsg_t;  // rtcm/rtcm3_crs.h

// Status codes of the input functions and of every decoder.
constexpr int RTCM_EOF = -2;        // end of file (file variants only)
constexpr int RTCM_ERROR = -1;      // error in the decoded message
constexpr int RTCM_NONE = 0;        // no complete message, or nothing new
constexpr int RTCM_OBS = 1;         // an observation epoch is complete in obs
constexpr int RTCM_EPH = 2;         // an ephemeris was stored; last_eph_sat names it
constexpr int RTCM_STATION = 5;     // station parameters were stored in station
constexpr int RTCM_TIME = 6;        // time parameters (RTCM 2 message 14)
constexpr int RTCM_DGPS = 7;        // differential corrections (RTCM 2 messages 1, 9)
constexpr int RTCM_TEXT = 9;        // special message text (RTCM 2 message 16)
constexpr int RTCM_SSR = 10;        // SSR corrections stored (RTCM 3)
constexpr int RTCM_PHASE_BIAS = 20; // SSR phase biases stored (RTCM 3)
constexpr int RTCM_CRS = 32;        // coordinate-reference-system message in crs

constexpr int RTCM_MAX_OBS = 64;        // observation records of one epoch
constexpr int RTCM_NUM_GLOEPH = 54;     // GLONASS ephemeris entries
constexpr int RTCM_NUM_SLOTS = 6;       // signal slots per satellite
constexpr int RTCM_NUM_MSM_SYS = 6;     // GPS, GLONASS, Galileo, QZSS, SBAS, BeiDou
constexpr int RTCM_BUFFER_SIZE = 1200;  // frame buffer (largest RTCM 3 frame: 1029 bytes)
constexpr int RTCM_OPTIONS_SIZE = 256;
constexpr int RTCM_FILE_CHUNK = 4096;   // bytes fed by one call of a file variant

// One record per stream. It is large (about 0.6 MB): keep it static, on the
// heap or inside another heap record. A value-initialised record (static,
// `new rtcmctr_t()`, `rtcmctr_t{}`) is all zero and valid for SSR decoding
// without init_rtcm; init_rtcm prepares it for everything.
struct rtcmctr_t {
    int32_t station_id;            // reference station id; 0 while unknown
    int32_t station_health;        // RTCM 2 station health (3 bits)
    int32_t sequence_no;           // RTCM 2 modified sequence number 0..7
    int32_t describe_messages;     // non-zero: decoders describe each message in last_message
    gnsstime_t time;               // time of the current message or epoch (GPS time)
    obsset_t obs;                  // one epoch; RTCM_MAX_OBS records allocated, never grown
    navdata_t nav;                 // eph: MAX_SAT entries (satellite - 1); geph: RTCM_NUM_GLOEPH
    daravo::TimeAdjuster* time_adjuster;  // owned; null unless the options hold "-TADJ="
    stainfo_t station;             // reference station description
    dgpscorr_t* dgps;              // not owned: MAX_SAT records of the caller, or null
    ssrcorr_t ssr[MAX_SAT];        // SSR corrections per satellite (satellite - 1)
    crsmsg_t* crs;                 // owned: last coordinate-reference-system message
    char special_text[128];        // RTCM 2 message 16, RTCM 3 message 1029
    char last_message[256];        // description of the last decoded message
    char msm_signals[RTCM_NUM_MSM_SYS][128];  // signal list of the last MSM per system
    int32_t obs_complete;          // 1 when obs holds a complete epoch
    int32_t last_eph_sat;          // satellite of the last decoded ephemeris
    double carrier_phase[MAX_SAT][RTCM_NUM_SLOTS];      // phase continuity value
    uint16_t lock_legacy[MAX_SAT][RTCM_NUM_SLOTS];      // legacy lock-time indicators
    uint16_t lock_msm[MAX_SAT][RTCM_NUM_SLOTS];         // MSM lock-time indicators
    uint16_t loss_count[MAX_SAT][RTCM_NUM_SLOTS];       // RTCM 2 loss-of-continuity counters
    gnsstime_t last_lock_time[MAX_SAT][RTCM_NUM_SLOTS]; // lock start (encoders)
    int32_t byte_count;            // bytes of the frame in buffer; 0 while searching
    int32_t bit_count;             // RTCM 2: bits of the current word; encoders: bit position
    int32_t frame_length;          // RTCM 2: header + data words in bytes; RTCM 3: 3 + payload
    uint8_t buffer[RTCM_BUFFER_SIZE];  // the frame
    uint32_t word_buffer;          // RTCM 2 shift register: D29*, D30* and the 30-bit word
    uint32_t count_rtcm2[100];     // decoded RTCM 2 messages per type (0: other types)
    uint32_t count_rtcm3[400];     // decoded RTCM 3 messages (rtcm3_count_index)
    char options[RTCM_OPTIONS_SIZE];  // receiver option text
    int32_t last_msg_type;         // last RTCM 3 message decoded without error; -1 otherwise
};

// Prepares the record: clears the state, allocates the observation and
// ephemeris buffers and the CRS record, copies the option text (null: none)
// and creates the time adjuster for "-TADJ=". 1 on success; 0 (everything
// released) on failure. Re-initialise a record only after free_rtcm.
int init_rtcm(rtcmctr_t* rtcm, const char* options);
// Releases what init_rtcm allocated; every pointer is left null, so a
// second call, or a call after a failed init_rtcm, is harmless.
void free_rtcm(rtcmctr_t* rtcm);

// Feed one byte of a stream; the result is a status code (0 while no frame
// completed, or for a frame rejected by its parity or checksum).
int input_rtcm2(rtcmctr_t* rtcm, uint8_t data);
int input_rtcm3(rtcmctr_t* rtcm, uint8_t data);
// Feed bytes of an open file (read in binary mode) until a decoder reports
// (its status is returned), RTCM_FILE_CHUNK bytes were fed (0) or the file
// ends (RTCM_EOF).
int input_rtcm2f(rtcmctr_t* rtcm, FILE* fp);
int input_rtcm3f(rtcmctr_t* rtcm, FILE* fp);

// RTCM 2 messages cannot be generated: clears the frame state, returns 0.
int gen_rtcm2(rtcmctr_t* rtcm, int type, int sync);

// Index into count_rtcm3 of an RTCM 3 message number: number - 1000 for
// 1001..1299, 300 + number - 2000 for 2000..2099, 0 for every other number.
int rtcm3_count_index(int number);
