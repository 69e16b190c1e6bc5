// Receiver raw data: the raw-data control record every receiver decoder
// shares, its initialisation and release, the entry points that route bytes
// or a file to the decoder of a receiver format, the decoders of broadcast
// navigation frames (GPS/QZSS LNAV subframes, BeiDou D1/D2, Galileo I/NAV,
// GLONASS strings), the receiver decoders (u-blox UBX, NovAtel OEM4/OEM6,
// OEM3, Tersus, BINEX, Septentrio SBF, Trimble RT17/GSOF, CMR/CMR+, SkyTraq,
// NVS BINR, Superstar II, Hemisphere Crescent, GW10, Javad GREIS) and the
// command generators of u-blox, SkyTraq and NVS receivers.
//
// Decoder results (every byte entry, file entry and message decoder):
// RAW_EOF -2 no complete message could be read now (file and stream readers),
// RAW_ERROR -1 message dropped (length, checksum, framing or contents),
// RAW_NONE 0 nothing complete or nothing the caller needs, RAW_OBS 1 an epoch
// in obs_data (time in msg_time), RAW_EPH 2 an ephemeris stored (eph_sat),
// RAW_SBAS 3 an SBAS message in sbas_msg, RAW_STATION 5 station parameters,
// RAW_IONUTC 9 ionosphere/UTC parameters and leap seconds in nav_data.
#pragma once

#include <cstdint>
#include <cstdio>

#include "common/gnsstime.h"
#include "common/observations.h"
#include "common/satellites.h"
#include "nav/lex.h"
#include "nav/navdata.h"
#include "nav/sbas.h"
#include "rinex/rinex_header.h"  // stainfo_t

namespace daravo {
class TimeAdjuster;
}
struct bytestream_t;  // stream/stream.h

constexpr int RAW_EOF = -2;
constexpr int RAW_ERROR = -1;
constexpr int RAW_NONE = 0;
constexpr int RAW_OBS = 1;
constexpr int RAW_EPH = 2;
constexpr int RAW_SBAS = 3;
constexpr int RAW_STATION = 5;
constexpr int RAW_IONUTC = 9;

// Receiver format codes (raw_format_name gives their display names).
constexpr int RAWFMT_RTCM2 = 1;     // not routed here
constexpr int RAWFMT_RTCM3 = 2;     // not routed here
constexpr int RAWFMT_OEM4 = 3;      // NovAtel OEM4/OEM6
constexpr int RAWFMT_OEM3 = 4;      // NovAtel OEM3
constexpr int RAWFMT_UBX = 5;       // u-blox
constexpr int RAWFMT_SS2 = 6;       // NovAtel Superstar II
constexpr int RAWFMT_CRES = 7;      // Hemisphere
constexpr int RAWFMT_STQ = 8;       // SkyTraq
constexpr int RAWFMT_GW10 = 9;      // Furuno GW10
constexpr int RAWFMT_JAVAD = 10;    // Javad GREIS
constexpr int RAWFMT_NVS = 11;      // NVS BINR
constexpr int RAWFMT_BINEX = 12;    // BINEX
constexpr int RAWFMT_RT17 = 13;     // Trimble RT17
constexpr int RAWFMT_SEPT = 14;     // Septentrio SBF
constexpr int RAWFMT_CMR = 15;      // CMR/CMR+
constexpr int RAWFMT_TERSUS = 16;   // Tersus
constexpr int RAWFMT_LEXR = 17;     // QZSS LEX receiver (accepts nothing)
constexpr int RAWFMT_NAMES = 22;    // entries of the name table (codes 1..22)

// Sizes of the record. Satellite-indexed tables follow the engine's satellite
// numbering (MAX_SAT), signal slots the observation record's slots.
constexpr int RAW_MAX_OBS = 64;          // observation records of one epoch
constexpr int RAW_MAX_CHANNELS = 64;     // receiver channels (GLONASS frequency table)
constexpr int RAW_FRAME_BYTES = 380;     // navigation-frame assembly bytes per satellite
constexpr int RAW_MSG_BYTES = 4096;      // largest message
constexpr int RAW_OPT_LEN = 256;         // receiver option text (255 characters)
constexpr int RAW_LABEL_LEN = 256;       // message label
constexpr int RAW_NUM_GLOEPH = NAV_GLO_SLOTS;
constexpr int RAW_NUM_SEPH = SBAS_SEPH_ENTRIES;

// Layout of one satellite's frame_buf.
constexpr int RAW_LNAV_SUBFRAME_BYTES = 30;  // GPS/QZSS subframe k at (k - 1) * 30
constexpr int RAW_BDS_SUBFRAME_BYTES = 38;   // BeiDou subframe/page k at (k - 1) * 38
constexpr int RAW_GAL_WORD_BYTES = 16;       // Galileo word type t at t * 16
constexpr int RAW_GAL_MASK_BYTE = 112;       // bitmask of the word types received
constexpr int RAW_GLO_STRING_BYTES = 10;     // GLONASS string k at (k - 1) * 10
constexpr int RAW_GLO_FRAME_ID_BYTE = 150;   // bytes 150, 151: frame identifier kept

// Raw-data control record of every receiver decoder. Large (about 0.6 MB):
// keep it static, on the heap or inside another heap record.
struct rawctrl_t {
    gnsstime_t msg_time;                          // time of the current message or epoch
    gnsstime_t sig_time[MAX_SAT][OBS_NUM_SLOTS];  // last observation time per satellite and slot
    obsset_t obs_data;                            // epoch being built or published (RAW_MAX_OBS)
    obsset_t obs_pending;                         // second epoch buffer (RAW_MAX_OBS)
    navdata_t nav_data;      // eph and alm by satellite - 1, geph by GLONASS slot - 1, seph
    stainfo_t station;       // station and antenna description
    int32_t eph_sat;         // satellite of the ephemeris the last message stored (0: none)
    sbasframe_t sbas_msg;    // last SBAS message
    char msg_type[RAW_LABEL_LEN];                 // label of the last message (msg_text_on)
    uint8_t frame_buf[MAX_SAT][RAW_FRAME_BYTES];  // navigation-frame assembly per satellite
    lexframe_t lex_msg;      // last QZSS LEX message (no decoder fills it)
    double lock_time[MAX_SAT][OBS_NUM_SLOTS];     // lock time / loss-of-lock memory
    double phase_prev[MAX_SAT];                   // previous carrier-phase count
    double phase_offset[MAX_SAT];                 // carrier-phase offset
    double phase_count;                           // carrier-phase counter
    double ca_range[MAX_SAT];                     // L1 C/A pseudorange
    double ca_doppler[MAX_SAT];                   // L1 C/A Doppler
    uint8_t half_cycle[MAX_SAT][OBS_NUM_SLOTS];   // last half-cycle-subtracted flag
    uint8_t lock_flag[MAX_SAT][OBS_NUM_SLOTS];    // loss of lock pending for the next valid phase
    int8_t freq_num[RAW_MAX_CHANNELS];            // GLONASS frequency number per channel
    int32_t msg_bytes;       // bytes collected in msg_buf; 0 while hunting for sync
    int32_t msg_len;         // total length of the current message
    int32_t data_issue;      // issue of data of the current epoch message
    int32_t day_ms;          // time of day (ms); -1 unknown
    int32_t time_base;       // receiver time tags: 0 GPS, 1 UTC(USNO), 2 GLONASS, 3 UTC(SU)
    int32_t flags;           // general-purpose decoder flag
    int32_t msg_text_on;     // non-zero: decoders write msg_type
    uint8_t msg_buf[RAW_MSG_BYTES];  // message being assembled
    char rcv_opt[RAW_OPT_LEN];       // receiver option text
    int32_t format;          // receiver format code
    void* rcv_state;         // format-dependent state, owned (formats 13, 14 and 15)
    daravo::TimeAdjuster* time_adj;  // owned; null without "-TADJ="
    // After a frame failed its checksum or length check, its bytes after the
    // sync (msg_buf[rescan_pos..rescan_end)) are searched again for a sync
    // before any new byte, so that a corrupted length swallows no good frame.
    int32_t rescan_pos;
    int32_t rescan_end;
};

// Display name of a receiver format code ("u-blox" for 5); "" outside 1..22.
const char* raw_format_name(int format);

// Prepares the record for a format: 1 when ready; 0 when an allocation, the
// format's own initialiser or the time adjuster failed (the record is then
// released already). Initialise again only after free_raw. opt may be null.
int init_raw(rawctrl_t* raw, int format, const char* opt);
// Releases what init_raw allocated; the record may be initialised again.
void free_raw(rawctrl_t* raw);

// One byte of the format's data (0 for formats without a decoder here).
int input_raw(rawctrl_t* raw, int format, uint8_t data);
// At most one message of the format read from an open file (binary mode);
// RAW_EOF for formats without a decoder here.
int input_rawf(rawctrl_t* raw, int format, FILE* fp);

// GPS/QZSS LNAV subframe (30 bytes: ten 24-bit words, most significant bit
// first): the subframe id 1..5 on success, 0 otherwise. Subframes 1, 2 and 3
// go into the same ephemeris in that order; 4 and 5 write the outputs given
// (almanacs of MAX_SAT records by satellite - 1, 8 ionosphere and 4 UTC
// parameters, leap seconds). Weeks resolve against the engine clock.
int decodefrm(const uint8_t* buff, kepleph_t* eph, almanac_t* alm, double* ion, double* utc,
              int* leaps);
// BeiDou D1 subframes 1..5 (5 x 38 bytes): 1 with a complete ephemeris, else 0.
int decode_bds_d1(const uint8_t* buff, kepleph_t* eph);
// BeiDou D2 pages 1..10 of subframe 1 (10 x 38 bytes): 1 or 0.
int decode_bds_d2(const uint8_t* buff, kepleph_t* eph);
// Galileo I/NAV word types 0..6 (7 x 16 bytes): 1 or 0.
int decode_gal_inav(const uint8_t* buff, kepleph_t* eph);
// GLONASS strings 1..4 (4 x 10 bytes) into geph, whose tof the caller sets to
// the receiver's current time (GPS): 1 or 0. The frequency number stays 0.
int decode_glostr(const uint8_t* buff, gloeph_t* geph);
// Hamming check of one GLONASS string (11 bytes: its 85 bits, most
// significant first): 1 when it passes.
int check_glostr(const uint8_t* buff);

// u-blox UBX (format 5): one byte; one message from a file; one message from
// a byte stream; and the check and dispatch of the message in msg_buf.
int input_ubx(rawctrl_t* raw, uint8_t data);
int input_ubxf(rawctrl_t* raw, FILE* fp);
int input_ubx_stream(rawctrl_t* raw, bytestream_t* stream);
int decode_ubx(rawctrl_t* raw);

// NovAtel OEM4/OEM6 (format 3), NovAtel OEM3 (format 4) and Tersus (format
// 16) binary logs: one byte; one message from a file.
int input_oem4(rawctrl_t* raw, uint8_t data);
int input_oem4f(rawctrl_t* raw, FILE* fp);
int input_oem3(rawctrl_t* raw, uint8_t data);
int input_oem3f(rawctrl_t* raw, FILE* fp);
int input_tersus(rawctrl_t* raw, uint8_t data);
int input_tersusf(rawctrl_t* raw, FILE* fp);

// BINEX (format 12): one byte; one record from a file; the check and
// dispatch of the record in msg_buf (msg_len bytes before its checksum).
int input_bnx(rawctrl_t* raw, uint8_t data);
int input_bnxf(rawctrl_t* raw, FILE* fp);
int decode_bnx(rawctrl_t* raw);

// Trimble RT17/GSOF (format 13): one byte; bytes of a file until a result
// (0 after 4096 bytes without one). init_rt17pkt and free_rt17pkt create
// and release the decoder's state in rcv_state (init_raw and free_raw call
// them for format 13).
int input_rt17pkt(rawctrl_t* raw, uint8_t data);
int input_rt17pktf(rawctrl_t* raw, FILE* fp);
int init_rt17pkt(rawctrl_t* raw);
void free_rt17pkt(rawctrl_t* raw);

// CMR/CMR+ (format 15): one byte; bytes of a file until a result (0 after
// 4096 bytes without one). init_cmr and free_cmrpkt create and release the
// decoder's state (init_raw and free_raw call them for format 15).
// update_cmrrover gives the decoder the rover observations from which it
// rebuilds full base pseudoranges and times, and the navigation data of the
// caller's processing context (GLONASS wavelengths; null: none, and then no
// rebuilding); it keeps the latest observation of each satellite not of
// the base (receiver 2) among the first 64. Result 0.
int input_cmrpkt(rawctrl_t* raw, uint8_t data);
int input_cmrpktf(rawctrl_t* raw, FILE* fp);
int init_cmr(rawctrl_t* raw);
void free_cmrpkt(rawctrl_t* raw);
int update_cmrrover(rawctrl_t* raw, const navdata_t* context, const obsset_t* obs);

// Septentrio SBF (format 14): one byte; one block from a file. init_sbf and
// free_sbf create and release the decoder's lock-time table in rcv_state
// (init_raw and free_raw call them for format 14).
int input_sbf(rawctrl_t* raw, uint8_t data);
int input_sbff(rawctrl_t* raw, FILE* fp);
int init_sbf(rawctrl_t* raw);
void free_sbf(rawctrl_t* raw);

// SkyTraq binary (format 8): one byte; one message from a file.
int input_stq(rawctrl_t* raw, uint8_t data);
int input_stqf(rawctrl_t* raw, FILE* fp);
// NVS BINR (format 11).
int input_nvs(rawctrl_t* raw, uint8_t data);
int input_nvsf(rawctrl_t* raw, FILE* fp);
// NovAtel Superstar II (format 6).
int input_ss2(rawctrl_t* raw, uint8_t data);
int input_ss2f(rawctrl_t* raw, FILE* fp);
// Hemisphere Crescent "$BIN" (format 7).
int input_cres(rawctrl_t* raw, uint8_t data);
int input_cresf(rawctrl_t* raw, FILE* fp);
// Furuno GW10 (format 9).
int input_gw10(rawctrl_t* raw, uint8_t data);
int input_gw10f(rawctrl_t* raw, FILE* fp);
// Javad GREIS (format 10). An epoch is published when the next receiver
// time arrives (or the epoch end with "-NOET"); the file entry publishes the
// last one at the end of the file.
int input_javad(rawctrl_t* raw, uint8_t data);
int input_javadf(rawctrl_t* raw, FILE* fp);
// The state of format 10 at the start of a stream (init_raw calls it): 1.
int init_javad(rawctrl_t* raw);

// QZSS LEX receiver (format 17): accepts everything, yields nothing.
int input_lexr(rawctrl_t* raw, uint8_t data);
int input_lexrf(rawctrl_t* raw, FILE* fp);

// UBX configuration frame of a command text ("CFG-RATE 200 1 1") into buff
// (at least UBX_CMD_MAX_FRAME bytes): the frame length, or 0 when the text
// is no known configuration command.
constexpr int UBX_CMD_MAX_FRAME = 138;
int gen_ubxf(const char* msg, uint8_t* buff);
// SkyTraq command frame of a command text ("CFG-RATE 10Hz", "GET-GLOEPH 3",
// "RESTART", ...) into buff (at least STQ_CMD_MAX_FRAME bytes): the frame
// length, or 0 for an unknown command.
constexpr int STQ_CMD_MAX_FRAME = 22;
int gen_stq(const char* msg, uint8_t* buff);
// NVS BINR command frame of a command text ("CFG-PVTRATE 5", "CFG-BINR 1f a",
// ...) into buff (at least NVS_CMD_MAX_FRAME bytes), data bytes 0x10 sent
// twice: the frame length, or 0 for an unknown command.
constexpr int NVS_CMD_MAX_FRAME = 65;
int gen_nvs(const char* msg, uint8_t* buff);
