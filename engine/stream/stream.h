// Byte streams: one record, `bytestream_t`, moves raw bytes (receiver data,
// corrections, solution text) whatever the transport: serial port, file, TCP,
// NTRIP, UDP, download or memory buffer. Reads and writes never block; every
// kind except the serial port (writer thread) is polled from the caller's
// thread. Each operation runs under the stream's own lock, so one stream may
// be used from several threads.
#pragma once

#include <cstdint>
#include <mutex>

#include "common/gnsstime.h"

struct solrec_t;

// Kinds of stream (`bytestream_t::type`).
enum bytestream_kind {
    STR_NONE = 0,       // closed
    STR_SERIAL = 1,     // serial port
    STR_FILE = 2,       // file, optionally with time tags
    STR_TCPSVR = 3,     // TCP server
    STR_TCPCLI = 4,     // TCP client
    STR_NOOP = 5,       // none: opening it does nothing
    STR_NTRIPSVR = 6,   // NTRIP server (sends to a caster)
    STR_NTRIPCLI = 7,   // NTRIP client
    STR_FTP = 8,        // FTP download
    STR_HTTP = 9,       // HTTP download
    STR_NTRIPCAS_S = 10,// NTRIP caster, sources side
    STR_NTRIPCAS_C = 11,// NTRIP caster, clients side
    STR_UDPSVR = 12,    // UDP server (receives)
    STR_UDPCLI = 13,    // UDP client (sends)
    STR_MEMBUF = 14,    // memory buffer
};
constexpr int STR_KIND_MAX = 14;

// Mode bits.
constexpr int STR_MODE_R = 1;
constexpr int STR_MODE_W = 2;
constexpr int STR_MODE_RW = 3;

// Stream states: -1 error, 0 closed, 1 waiting, 2 connected; strstat also
// reports 3 (connected and a byte moved within the last 200 ms).
constexpr int STR_STATE_ERROR = -1;
constexpr int STR_STATE_CLOSED = 0;
constexpr int STR_STATE_WAIT = 1;
constexpr int STR_STATE_CONNECT = 2;
constexpr int STR_STATE_ACTIVE = 3;

constexpr int STR_PATH_LEN = 1024;   // path buffer; a path holds at most 1023 bytes
constexpr int STR_MSG_LEN = 1024;    // message buffer (strstat copies at most 1023 bytes)
constexpr int STR_STATX_LEN = 8192;  // text buffer of strstatx
constexpr int STR_FIELD_LEN = 256;   // one part of a socket path (at most 255 bytes)

// Error codes (strgeterrorcode) with their texts (strgeterrortext).
enum stream_error {
    STR_ERR_NONE = 0,
    STR_ERR_UNKNOWN = 1,
    STR_ERR_OPEN = 2,
    STR_ERR_WRITE = 3,
    STR_ERR_READ = 4,
    STR_ERR_SOCKET = 5,
    STR_ERR_SOCKOPT = 6,
    STR_ERR_BIND = 7,
    STR_ERR_RESOLVE = 8,
    STR_ERR_CONNECT = 9,
    STR_ERR_ACCEPT = 10,
    STR_ERR_NTRIP_RESPONSE = 11,
    STR_ERR_NTRIP_TOO_LARGE = 12,
    STR_ERR_NTRIP_MOUNTPOINT = 13,
    STR_ERR_HTTP_RESPONSE = 14,
    STR_ERR_HTTP_CLIENT = 15,
    STR_ERR_HTTP_SERVER = 16,
    STR_ERR_UNAUTHORIZED = 17,
    STR_ERR_TIMEOUT = 18,
};

// The stream record. A plain record that callers may hold by value; its lock
// lives inside it. Ticks are tick_ms() values; only differences of two ticks
// (taken modulo 2^32) mean anything.
struct bytestream_t {
    int type = 0;                // bytestream_kind; 0 when closed
    int mode = 0;                // STR_MODE_* bits
    int state = 0;               // STR_STATE_*
    uint32_t in_total = 0;       // bytes read since open
    uint32_t in_rate = 0;        // bit/s
    uint32_t out_total = 0;      // bytes written since open
    uint32_t out_rate = 0;       // bit/s
    uint64_t in_tick = 0;        // tick of the last input-rate update
    uint64_t out_tick = 0;       // tick of the last output-rate update
    uint64_t activity_tick = 0;  // tick of the last read or write that moved a byte
    uint32_t in_total_last = 0;  // input total at the last rate update
    uint32_t out_total_last = 0; // output total at the last rate update
    std::mutex lock;             // guards the port and every field during an operation
    void* port = nullptr;        // the kind's port record, owned; none when closed
    char path[STR_PATH_LEN] = {};
    char msg[STR_MSG_LEN] = {};  // last status message of the port
};

// Nothing to start on this platform; kept so callers follow one start-up.
void strinitcom();
// Clears the record: closed, no port, counters, ticks and texts zero.
void strinit(bytestream_t* stream);

// Opens a kind with a mode and a path. False when the kind's port did not
// open (state -1, the reason in the message); true for kinds without a port
// (0, 5, above 14; state 0) and always for a serial port, which retries its
// device on every read and write while it is missing.
bool stropen(bytestream_t* stream, int type, int mode, const char* path);
// Closes the port; keeps the byte totals.
void strclose(bytestream_t* stream);

// Bytes read (0 when nothing is there, the mode lacks read, the stream is
// closed or failed) and bytes accepted for writing (0 likewise).
int strread(bytestream_t* stream, uint8_t* buffer, int n);
int strwrite(bytestream_t* stream, const uint8_t* bytes, int n);

// State of the stream; copies the message (STR_MSG_LEN) when `message` is given.
int strstat(bytestream_t* stream, char* message);
// State as strstat, and a status text, one "\n"-ended line per item, into
// `text` (STR_STATX_LEN).
int strstatx(bytestream_t* stream, char* text);
// Input total and rate, output total and rate; any pointer may be null.
void strsum(bytestream_t* stream, uint32_t* in_total, uint32_t* in_rate, uint32_t* out_total,
            uint32_t* out_rate);

// Inactivity time-out and reconnect interval (ms) of an open TCP client or of
// the TCP client under an NTRIP stream; other kinds ignore it.
void strsettimeout(bytestream_t* stream, int inactivity_ms, int reconnect_ms);

// Module settings, process-wide, read by streams where they use them:
// opt[0] inactivity time-out (ms; 1..999 become 1000, 0 or less: none),
// opt[1] reconnect interval (ms, at least 1000), opt[2] rate interval (ms, at
// least 100), opt[3] buffer size (bytes, at least 4096), opt[4] file-swap
// margin (s, at least 0); opt[5..7] unused. `opt` holds eight values.
void strsetopt(const int* opt);
void strsetdir(const char* dir);       // download directory, up to 1023 bytes
void strsetproxy(const char* address); // proxy host:port, up to 255 bytes
bool strsetntrippathfmt(int format);   // 0 or 1
bool strsetresolvemode(int mode);      // 0 resolve host names, 1 numeric addresses only
// The caster port on which NTRIP streams try TLS first (443 by default);
// other ports try plain TCP first.
void strsetntriptlsport(int port);

// Splits a socket stream path "[user[:password]@]address[:port][/mount[:string]]"
// (up to 1023 bytes) into its parts; each output buffer holds STR_FIELD_LEN
// bytes and may be null. The credentials end at the last "@"; the mount part
// starts at the first "/" after it. Absent parts come back empty; longer
// parts are cut to 255 bytes.
void decodetcpepath(const char* path, char* address, char* port, char* user, char* password,
                    char* mount, char* string);

int strgeterrorcode(bytestream_t* stream);
const char* strgeterrortext(int code);

// Operating-system descriptor of an active (state 3) serial, TCP, NTRIP or
// caster stream, else -1.
int strgetfd(bytestream_t* stream);
// Discards the pending input and output of a serial stream's device.
void strpurgeserial(bytestream_t* stream);
// Writes one NMEA GGA sentence of the solution.
void strsendnmea(bytestream_t* stream, const solrec_t* sol);

// NTRIP caster streams (kinds 10 and 11). strsetsrctbl replaces the source
// table by the whole content of a file: true for streams of other kinds
// (nothing done), false for a caster without a port or a file that cannot be
// read. strgetmntpnt copies the current mount point (the one of the data last
// read, or as set) into `mntpnt` (STR_FIELD_LEN bytes); strsetmntpnt sets it,
// so that writes go to that mount point's clients only (an empty one: to all
// accepted clients). Both are false for other kinds.
bool strsetsrctbl(bytestream_t* stream, const char* file);
bool strgetmntpnt(bytestream_t* stream, char* mntpnt);
bool strsetmntpnt(bytestream_t* stream, const char* mntpnt);

// Runs a command script on the calling thread, line by line (lines end at
// CR or LF; a line over 1023 characters is not sent): "#..." and empty lines
// nothing; "!WAIT [ms]" a pause (100 ms without a number, at most 3000);
// "!BRATE [rate]" a serial stream reopened at that bit rate (9600 without a
// number), then 500 ms; "!UBX ...", "!STQ ...", "!NVS ..." the frame of the
// u-blox, SkyTraq or NVS command generator; "!HEX b1 b2 ..." those bytes;
// other "!" lines nothing; any other line is written followed by CR LF.
void strsendcmd(bytestream_t* stream, const char* cmd);
// Test hook, in the manner of tick_ms_shift: the pauses of strsendcmd go to
// `sleep` (milliseconds) instead of sleeping; null restores sleeping.
void strsendcmd_sleep_hook(void (*sleep)(int ms));

// File streams: the replay start (start time plus start offset, GPS time) of
// a file stream opened for reading, else the current GPS time.
gnsstime_t strgetreplaytime(bytestream_t* stream);
// Makes the second tagged file stream replay on the first one's clock.
void strsyncreplay(bytestream_t* leader, bytestream_t* follower);
