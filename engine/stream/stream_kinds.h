// Inside the stream module: the operations each kind provides to the
// generic stream operations, the module settings as the kinds read them, and
// small helpers the kinds share. Not for callers of the streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "stream/stream.h"

// One kind's operations. `msg` is the stream's message buffer (STR_MSG_LEN).
// A null operation means: open gives no port; read and write move nothing;
// state is the stream's own; error codes are not implemented; no descriptor;
// no status lines; the device is always present; timeouts are ignored.
struct stream_kind_ops {
    // `role` is the entry's role number (server 0 / client 1, FTP 0 / HTTP 1,
    // sources 0 / clients 1); `quiet` is set when a serial stream retries its
    // missing device, which then fails without level-1 trace lines.
    void* (*open)(const char* path, int mode, int role, char* msg, bool quiet);
    void (*close)(void* port);
    int (*read)(void* port, uint8_t* buffer, int n, char* msg);
    int (*write)(void* port, const uint8_t* bytes, int n, char* msg);  // < 0: failed
    int (*state)(void* port);      // the kind's state for strstat
    int (*xstate)(void* port);     // state for strstatx (null: as state)
    void (*statx)(void* port, std::string& text);  // status lines after the state line
    int (*errorcode)(void* port);
    int (*fd)(void* port);
    bool (*present)(void* port);   // false: the device has gone
    void (*settimeout)(void* port, int inactivity_ms, int reconnect_ms);
};

// One row of the kinds table.
struct stream_kind_entry {
    const stream_kind_ops* ops;  // null while the kind is not built in
    int role;                    // passed to open
    const char* statx_name;      // first line of strstatx; null: no text
    bool reopens;                // a failed port is reopened by read and write
};

// The kinds table row of a kind number, or null for 0, 5 and numbers above 14.
const stream_kind_entry* stream_kind(int type);

// Kinds built in this module.
extern const stream_kind_ops serial_ops;
extern const stream_kind_ops file_ops;
extern const stream_kind_ops membuf_ops;
extern const stream_kind_ops tcpsvr_ops;
extern const stream_kind_ops tcpcli_ops;
extern const stream_kind_ops ntrip_ops;
extern const stream_kind_ops udpsvr_ops;
extern const stream_kind_ops udpcli_ops;
extern const stream_kind_ops caster_ops;
extern const stream_kind_ops download_ops;

// Download streams: the next download time (GPS time) after a success
// (`stat` 0) or a failure (1), from the timing option {path time offset,
// interval, phase, retry interval} (s): the next multiple of the interval
// (3600 when not positive; after a failure the retry interval when positive)
// plus the phase, counted in the current GPS week.
gnsstime_t nextdltime(const int* topts, int stat);
// Download records not yet released (open streams and records that a closed
// stream left to their running download thread).
int download_records_alive();

// The line settings a serial path asks for ("name:rate:data:parity:stop:flow")
// as raw termios settings; false when the path names an unknown bit rate or a
// setting the line cannot take.
struct termios;
bool serial_path_termios(const char* path, termios* tio);

// Module settings (strsetopt and friends), read where they are used.
int strmod_inactivity_timeout();
int strmod_reconnect_interval();
int strmod_rate_interval();
int strmod_buffer_size();
int strmod_swap_margin();
std::string strmod_download_dir();
std::string strmod_proxy();
int strmod_ntrip_path_format();
int strmod_resolve_mode();
int strmod_ntrip_tls_port();   // caster port on which NTRIP tries TLS first
// Shared replay position of synchronised file players (ms).
uint32_t strmod_replay_position();
void strmod_set_replay_position(uint32_t ms);

// Elapsed milliseconds from tick `then` to tick `now`, modulo 2^32.
inline uint32_t tick_elapsed(uint64_t now, uint64_t then) {
    return static_cast<uint32_t>(now) - static_cast<uint32_t>(then);
}

// printf into a fixed buffer of `size` bytes, always terminated.
void strfmt(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Sets the stream message (STR_MSG_LEN).
void strmsg(char* msg, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Appends one formatted line to a status text.
void statx_line(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The parts of an NTRIP or caster path by the module's NTRIP path format:
// the endpoint path (format 0) or six length-prefixed fields "<length>:<bytes>"
// (format 1). Each output holds STR_FIELD_LEN bytes and may be null. False
// (traced) when a format 1 path cannot be split.
bool decode_ntrip_stream_path(const char* path, char* user, char* passwd, char* address, char* port,
                              char* mntpnt, char* str);
// Base64 (RFC 4648, with padding) of a text, as HTTP Basic authorization
// carries "user:password".
std::string ntrip_base64(const std::string& text);

// A stream path as it may be traced or shown: the password of a
// "user:password@..." part replaced by "***". Only socket-like paths carry
// credentials, but any path is safe to pass.
std::string strpath_without_password(const char* path);
// The path of a stream of kind `type` as it may be traced: NTRIP and caster paths in the
// length-prefixed format have their password field replaced by "***" (the
// whole path when it cannot be split); socket paths as above; other kinds'
// paths unchanged.
std::string strpath_for_trace(int type, const char* path);
