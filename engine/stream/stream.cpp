// Generic stream operations: open, read, write, status, rates and error
// codes, dispatched to the kinds through one table.
#include "stream/stream.h"

#include <cstring>
#include <mutex>
#include <string>

#include "common/trace.h"
#include "solution/solrec.h"
#include "solution/solution_out.h"
#include "stream/stream_kinds.h"

namespace {

// The kinds table, indexed by kind number. Kinds whose operations are not
// built in yet keep a null `ops`: opening them gives no port.
const stream_kind_entry KINDS[STR_KIND_MAX + 1] = {
    /* 0 closed         */ {nullptr, 0, nullptr, false},
    /* 1 serial port    */ {&serial_ops, 0, "serial:", true},
    /* 2 file           */ {&file_ops, 0, "file:", false},
    /* 3 TCP server     */ {&tcpsvr_ops, 0, "tcpsvr:", false},
    /* 4 TCP client     */ {&tcpcli_ops, 0, nullptr, false},
    /* 5 none           */ {nullptr, 0, nullptr, false},
    /* 6 NTRIP server   */ {&ntrip_ops, 0, "ntrip:", false},
    /* 7 NTRIP client   */ {&ntrip_ops, 1, "ntrip:", false},
    /* 8 FTP download   */ {&download_ops, 0, nullptr, false},
    /* 9 HTTP download  */ {&download_ops, 1, nullptr, false},
    /* 10 caster sources*/ {&caster_ops, 0, "ntripc:", false},
    /* 11 caster clients*/ {&caster_ops, 1, "ntripc:", false},
    /* 12 UDP server    */ {&udpsvr_ops, 0, "udpsvr:", false},
    /* 13 UDP client    */ {&udpcli_ops, 1, "udpsvr:", false},
    /* 14 memory buffer */ {&membuf_ops, 0, "membuf:", false},
};

// strgeterrortext indexes this table directly with the code, so the order of the entries is the
// numbering. A text inserted in the middle would shift the meaning of all those after it; a new
// last code also needs the upper bound in that function raised.
const char* const ERROR_TEXTS[] = {
    "No error",                           // 0
    "Unknown error",                      // 1
    "Stream open error",                  // 2
    "Write error",                        // 3
    "Read error",                         // 4
    "Failed to create socket",            // 5
    "Failed to configure socket",         // 6
    "Failed to bind socket",              // 7
    "Failed to resolve hostname",         // 8
    "Failed to connect",                  // 9
    "Accept client error",                // 10
    "NTRIP error response",               // 11
    "NTRIP response is too large",        // 12
    "Unknown NTRIP mount point",          // 13
    "Got 'HTTP/*' response",              // 14
    "Got HTTP client error",              // 15
    "Got HTTP server error",              // 16
    "Access denied. Unauthorized error",  // 17
    "Timeout",                            // 18
};

// Entry of an open stream's kind, or null.
const stream_kind_entry* entry_of(const bytestream_t* s) { return stream_kind(s->type); }

// Opens the stream's port from its stored kind, mode and path; state 1 with
// a port, else -1. The caller holds the lock.
bool open_port(bytestream_t* s, bool quiet) {
    // Every failing branch leaves the port null together with the error state, and ready_port
    // relies on that pair when it retries: it overwrites the port pointer without closing anything
    // first.
    const stream_kind_entry* e = entry_of(s);
    if (!e || !e->ops || !e->ops->open) {
        if (!quiet) strmsg(s->msg, "stream type %d is not available", s->type);
        s->port = nullptr;
        s->state = STR_STATE_ERROR;
        return false;
    }
    // The role lets two kinds share one operations table: NTRIP server and client both use
    // ntrip_ops, with roles 0 and 1. The wait state stored here is only a starting value, since
    // stat_locked asks the port itself when its kind has a state operation.
    s->port = e->ops->open(s->path, s->mode, e->role, s->msg, quiet);
    s->state = s->port ? STR_STATE_WAIT : STR_STATE_ERROR;
    return s->port != nullptr;
}

// The kind is looked up from the stream's type, so this must run before the type is changed or
// cleared. The caller holds the lock.
void close_port(bytestream_t* s) {
    const stream_kind_entry* e = entry_of(s);
    if (e && e->ops && e->ops->close) e->ops->close(s->port);
    s->port = nullptr;
}

// Makes a stream that reopens its port usable before a read or write:
// retries a failed port, drops a port whose device has gone. False when
// there is nothing to read from or write to. The caller holds the lock.
bool ready_port(bytestream_t* s) {
    const stream_kind_entry* e = entry_of(s);
    // Of the kinds in the table only the serial port reopens, so other kinds stay failed until the
    // next stropen. A failed serial stream tries one open per read or write call, which is why the
    // retry is quiet: openserial then traces its failures at level 4 instead of 1.
    if (s->state == STR_STATE_ERROR) {
        if (!e || !e->reopens || !open_port(s, true)) return false;
    }
    if (!s->port) return false;
    // For a serial port this catches an unplugged adapter. The call that notices it closes the
    // port and moves no data; the error state it leaves makes the next read or write attempt the
    // reopening.
    if (e && e->ops && e->ops->present && !e->ops->present(s->port)) {
        trace_log_elapsed(2, "stream device has gone: type=%d\n", s->type);
        close_port(s);
        s->state = STR_STATE_ERROR;
        return false;
    }
    return true;
}

// A connected stream that moved a byte within the last 200 ms is active.
int with_activity(const bytestream_t* s, int state) {
    // A tick of 0 means that no byte has moved since the open. With a byte moved at tick 5000, the
    // stream is active up to tick 5200 and merely connected again at 5201. States other than
    // connected pass through unchanged.
    if (state == STR_STATE_CONNECT && s->activity_tick != 0 &&
        tick_elapsed(tick_ms(), s->activity_tick) <= 200) {
        return STR_STATE_ACTIVE;
    }
    return state;
}

// strstat without the lock.
int stat_locked(bytestream_t* s, char* message) {
    // The message is copied before the port is looked at, so the reason for a failed open can
    // still be read when there is no port. The caller's buffer must hold STR_MSG_LEN characters.
    if (message) strfmt(message, STR_MSG_LEN, "%s", s->msg);
    if (!s->port) return s->state;
    const stream_kind_entry* e = entry_of(s);
    return with_activity(s, e && e->ops && e->ops->state ? e->ops->state(s->port) : s->state);
}

}  // namespace

// Null covers closed, STR_NOOP and numbers outside the table. A non-null entry may still have null
// operations, so callers test both. The serial code also comes here to find the TCP server for its
// mirror.
const stream_kind_entry* stream_kind(int type) {
    if (type < 1 || type > STR_KIND_MAX || type == STR_NOOP) return nullptr;
    return &KINDS[type];
}

void strinitcom() { trace_log_elapsed(3, "strinitcom:\n"); }

// Takes no lock and forgets the port pointer without closing it, so it is meant for a stream that
// has no open port and is not yet shared between threads.
void strinit(bytestream_t* s) {
    trace_log_elapsed(3, "strinit:\n");
    if (!s) return;
    s->type = s->mode = s->state = 0;
    s->in_total = s->in_rate = s->out_total = s->out_rate = 0;
    s->in_tick = s->out_tick = s->activity_tick = 0;
    s->in_total_last = s->out_total_last = 0;
    s->port = nullptr;
    s->path[0] = '\0';
    s->msg[0] = '\0';
}

bool stropen(bytestream_t* s, int type, int mode, const char* path) {
    if (!s) return false;
    if (!path) path = "";
    trace_log_elapsed(3, "stropen: type=%d mode=%d path=%s\n", type, mode,
                      strpath_for_trace(type, path).c_str());
    std::lock_guard<std::mutex> lock(s->lock);
    // This has to come before the new type is stored, because close_port picks the close operation
    // by the old one.
    if (s->port) close_port(s);  // reopening an open stream: release its port first
    s->type = type;
    s->mode = mode;
    strfmt(s->path, sizeof(s->path), "%s", path);
    s->in_total = s->in_rate = s->out_total = s->out_rate = 0;
    s->in_tick = s->out_tick = tick_ms();
    s->activity_tick = 0;
    s->in_total_last = s->out_total_last = 0;
    s->msg[0] = '\0';
    s->port = nullptr;

    // A type without an entry counts as a successful open of nothing: the state is closed, and
    // strread and strwrite then return 0 at once.
    const stream_kind_entry* e = entry_of(s);
    if (!e) {
        s->state = STR_STATE_CLOSED;
        return true;
    }
    const bool opened = open_port(s, false);
    // A kind that reopens reports success even when its device could not be opened, since later
    // reads and writes retry. Callers that need to know whether the port is there must ask
    // strstat.
    return opened || e->reopens;
}

// The byte totals are kept, so strsum still reports them after the close; the next stropen resets
// them. The rates drop to 0 here.
void strclose(bytestream_t* s) {
    if (!s) return;
    std::lock_guard<std::mutex> lock(s->lock);
    trace_log_elapsed(3, "strclose: type=%d mode=%d\n", s->type, s->mode);
    if (s->port) {
        close_port(s);
    } else {
        trace_log_elapsed(2, "no port to close stream: type=%d\n", s->type);
    }
    s->type = s->mode = s->state = 0;
    s->in_rate = s->out_rate = 0;
    s->path[0] = '\0';
    s->msg[0] = '\0';
    s->port = nullptr;
}

// Returns the number of bytes read; 0 stands alike for no data, a failed port, a stream not opened
// for reading and bad arguments.
int strread(bytestream_t* s, uint8_t* buffer, int n) {
    if (!s) return 0;
    trace_log_elapsed(4, "strread: n=%d\n", n);
    std::lock_guard<std::mutex> lock(s->lock);
    if (!(s->mode & STR_MODE_R) || s->state == STR_STATE_CLOSED || !buffer || n <= 0) return 0;
    if (!ready_port(s)) return 0;

    // The entry and its operations need no null test here: ready_port returned true, so a port
    // exists, and open_port creates one only through them.
    const stream_kind_entry* e = entry_of(s);
    int count = e->ops->read ? e->ops->read(s->port, buffer, n, s->msg) : 0;
    if (count < 0) count = 0;
    const uint64_t now = tick_ms();
    s->in_total += static_cast<uint32_t>(count);
    if (count > 0) s->activity_tick = now;

    const uint32_t elapsed = tick_elapsed(now, s->in_tick);
    if (elapsed >= static_cast<uint32_t>(strmod_rate_interval())) {
        // Bytes times 8 bits times 1000 ms, divided by the elapsed ms, gives bits per second: 1200
        // bytes in 1000 ms make 9600. The product is taken in 64 bits because 1,000,000 bytes
        // times 8000 already exceeds 32. Empty reads get here too, so the rate of a silent stream
        // falls to 0 while it is polled.
        s->in_rate = static_cast<uint32_t>(
            static_cast<uint64_t>(s->in_total - s->in_total_last) * 8000u / elapsed);
        s->in_tick = now;
        s->in_total_last = s->in_total;
    }
    return count;
}

// May accept fewer than n bytes, and the caller has to deal with the rest. For a serial port the
// count is what fitted into the ring, so the totals and rate measure bytes queued, not bytes
// already sent.
int strwrite(bytestream_t* s, const uint8_t* bytes, int n) {
    if (!s) return 0;
    trace_log_elapsed(4, "strwrite: n=%d\n", n);
    std::lock_guard<std::mutex> lock(s->lock);
    if (!(s->mode & STR_MODE_W) || s->state == STR_STATE_CLOSED || !bytes || n <= 0) return 0;
    if (!ready_port(s)) return 0;

    const stream_kind_entry* e = entry_of(s);
    const int count = e->ops->write ? e->ops->write(s->port, bytes, n, s->msg) : 0;
    if (count < 0) return 0;
    const uint64_t now = tick_ms();
    s->out_total += static_cast<uint32_t>(count);
    if (count > 0) s->activity_tick = now;

    const uint32_t elapsed = tick_elapsed(now, s->out_tick);
    if (elapsed > static_cast<uint32_t>(strmod_rate_interval())) {
        // Only calls that offer data to a usable port reach this point, so the last rate stands
        // while nobody writes.
        s->out_rate = static_cast<uint32_t>((s->out_total - s->out_total_last) * 8000.0 / elapsed);
        s->out_tick = now;
        s->out_total_last = s->out_total;
    }
    return count;
}

int strstat(bytestream_t* s, char* message) {
    if (!s) return 0;
    trace_log_elapsed(4, "strstat:\n");
    std::lock_guard<std::mutex> lock(s->lock);
    return stat_locked(s, message);
}

int strstatx(bytestream_t* s, char* text) {
    if (!s) return 0;
    trace_log_elapsed(4, "strstatx:\n");
    std::lock_guard<std::mutex> lock(s->lock);
    if (text) text[0] = '\0';
    if (!s->port) return s->state;
    const stream_kind_entry* e = entry_of(s);
    // The lock is already held and is not recursive, so this uses stat_locked; calling strstat
    // here would deadlock.
    const int state = e->ops && e->ops->xstate ? with_activity(s, e->ops->xstate(s->port))
                                               : stat_locked(s, nullptr);
    // Kinds without a status name, such as the TCP client, return the state and leave the text
    // empty.
    if (!text || !e->statx_name) return state;
    std::string out;
    statx_line(out, "%s", e->statx_name);
    statx_line(out, "  state   = %d", state);
    if (state != 0 && e->ops && e->ops->statx) e->ops->statx(s->port, out);
    strfmt(text, STR_STATX_LEN, "%s", out.c_str());
    return state;
}

// All four values are read under one lock and so belong together. Null outputs are skipped.
void strsum(bytestream_t* s, uint32_t* in_total, uint32_t* in_rate, uint32_t* out_total,
            uint32_t* out_rate) {
    if (!s) return;
    std::lock_guard<std::mutex> lock(s->lock);
    if (in_total) *in_total = s->in_total;
    if (in_rate) *in_rate = s->in_rate;
    if (out_total) *out_total = s->out_total;
    if (out_rate) *out_rate = s->out_rate;
}

void strsettimeout(bytestream_t* s, int inactivity_ms, int reconnect_ms) {
    if (!s) return;
    std::lock_guard<std::mutex> lock(s->lock);
    const stream_kind_entry* e = entry_of(s);
    // The timeouts go to the open port only and are not stored in the stream, so they must be set
    // again after each stropen.
    if (s->port && e && e->ops && e->ops->settimeout) {
        e->ops->settimeout(s->port, inactivity_ms, reconnect_ms);
    }
}

int strgeterrorcode(bytestream_t* s) {
    if (!s) return STR_ERR_NONE;
    std::lock_guard<std::mutex> lock(s->lock);
    trace_log_elapsed(4, "strgeterrorcode: stream type=%d\n", s->type);
    int code;
    const stream_kind_entry* e = entry_of(s);
    if (!s->port) {
        // With no port there is nobody to ask, so the stream's own state decides between an open
        // error and none. With a port the kind answers; a serial port gives 3, the write error
        // text, once its ring has overflowed.
        code = s->state == STR_STATE_ERROR ? STR_ERR_OPEN : STR_ERR_NONE;
    } else if (e && e->ops && e->ops->errorcode) {
        code = e->ops->errorcode(s->port);
    } else {
        trace_log_elapsed(2, "strgeterrorcode: error codes aren't implemented for stream type=%d\n",
                          s->type);
        code = STR_ERR_UNKNOWN;
    }
    trace_log_elapsed(4, "strgeterrorcode: error code=%d\n", code);
    return code;
}

const char* strgeterrortext(int code) {
    if (code < 0 || code > STR_ERR_TIMEOUT || code == STR_ERR_UNKNOWN) return "Unknown error";
    return ERROR_TEXTS[code];
}

int strgetfd(bytestream_t* s) {
    if (!s) return -1;
    std::lock_guard<std::mutex> lock(s->lock);
    if (stat_locked(s, nullptr) < STR_STATE_ACTIVE) return -1;
    const stream_kind_entry* e = entry_of(s);
    return e && e->ops && e->ops->fd ? e->ops->fd(s->port) : -1;
}

void strsendnmea(bytestream_t* s, const solrec_t* sol) {
    if (!s || !sol) return;
    trace_log_elapsed(3, "strsendnmea: rr=%.3f %.3f %.3f\n", sol->pos_vel[0], sol->pos_vel[1],
                      sol->pos_vel[2]);
    char buffer[SOL_OUT_BUFSIZE];
    const int n = outnmea_gga(buffer, sol);
    // The lock is not taken in this function because strwrite takes it itself. Nothing is sent
    // when no sentence was produced, and a short write is not retried.
    if (n > 0) strwrite(s, reinterpret_cast<const uint8_t*>(buffer), n);
}
