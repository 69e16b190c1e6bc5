// NTRIP caster streams on one TCP server of 32 connections: the sources side
// (10) accepts NTRIP servers announcing a mount point with "SOURCE" and
// delivers their data to reads; the clients side (11) accepts NTRIP clients
// asking for a mount point with "GET" and sends writes to the clients of the
// current mount point. Both check the mount point against the source table
// and a password when one is set. A request is examined as its bytes arrive
// and waits for the rest while it is incomplete; a reply that refuses a
// connection goes out whole before the connection is closed.
#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <string>

#include "common/gnsstime.h"
#include "common/paths.h"
#include "common/trace.h"
#include "stream/http_parse.h"
#include "stream/stream_kinds.h"
#include "stream/stream_tcp.h"

namespace {

constexpr int NTRIPC_BUFFSIZE = 32768;   // request buffer of a connection
constexpr int NTRIPC_MAXREQ = 32767;     // request bytes examined at most
constexpr int NTRIPC_MAXHEADERS = 32;
// A request must be whole within this time from its connection, however
// its bytes trickle in: each byte restarts only the inactivity time-out.
constexpr uint32_t NTRIPC_REQUEST_DEADLINE_MS = 10000;
// Connections whose request is still arriving hold at most this many slots;
// beyond it the oldest is dropped, so the other slots stay free for clients
// and sources that send their request at once.
constexpr int NTRIPC_MAX_UNFINISHED = TCP_MAX_CLIENTS / 2;
constexpr size_t SRCTBL_STEP = 4096;
constexpr const char* CASTER_CLI_PORT = "2101";
constexpr const char* CASTER_SVR_PORT = "80";
constexpr const char* RSP_OK_ICY = "ICY 200 OK\r\n";
constexpr const char* RSP_BAD_MOUNT = "ERROR - Bad Mountpoint\r\n";
constexpr const char* RSP_BAD_PASSWORD = "ERROR - Bad Pasword\r\n";
constexpr const char* SERVER_NAME = "DARAVO";
constexpr const char* SERVER_VERSION = "1.2.7";
constexpr int ROLE_SOURCES = 0;

enum castercon_state {
    CON_PENDING = 0,   // the request is arriving
    CON_ACCEPTED = 1,  // data flows
    CON_CLOSING = 2,   // a refusing reply is going out; closed once it has
};

}  // namespace

struct castercon_t {
    int state = CON_PENDING;
    bool ntrip2 = false;           // an NTRIP 2 client: data go out in HTTP chunks
    char mntpnt[STR_FIELD_LEN] = {};
    char str[STR_FIELD_LEN] = {};  // a source's STR line
    int nb = 0;                    // request bytes received
    bool timed = false;            // `since` holds the tick the request began
    uint64_t since = 0;
    char buff[NTRIPC_BUFFSIZE] = {};
};

struct ntripcaster_t {
    int state = 0;       // the TCP server's listening state: 1 waiting, 2 with connections
    int role = 0;        // 0 sources side, 1 clients side
    char mntpnt[STR_FIELD_LEN] = {};  // mount point of the data last read, or as set
    char user[STR_FIELD_LEN] = {};
    char passwd[STR_FIELD_LEN] = {};  // empty: no authentication
    std::string srctbl;
    std::mutex srctbl_lock;           // guards srctbl
    tcpserver_t* tcp = nullptr;
    int toinact = 0;                  // time-out of a request in progress (ms), 0 or less: none
    castercon_t con[TCP_MAX_CLIENTS];
};

namespace {

void copy_field(char* out, const char* begin, size_t n) {
    if (n > STR_FIELD_LEN - 1) n = STR_FIELD_LEN - 1;
    std::memcpy(out, begin, n);
    out[n] = '\0';
}

// First occurrence of `needle` in [begin, end), or null.
const char* find_in(const char* begin, const char* end, const char* needle) {
    const size_t m = std::strlen(needle);
    if (begin >= end || static_cast<size_t>(end - begin) < m) return nullptr;
    return static_cast<const char*>(memmem(begin, static_cast<size_t>(end - begin), needle, m));
}

bool srctbl_has_mntpnt(ntripcaster_t* c, const char* mntpnt) {
    if (!mntpnt[0]) return false;
    std::lock_guard<std::mutex> lock(c->srctbl_lock);
    const std::string& t = c->srctbl;
    for (size_t line = 0; line < t.size();) {
        size_t next = t.find('\n', line);
        if (next == std::string::npos) next = t.size();
        if (t.compare(line, 4, "STR;") == 0) {
            const size_t name = line + 4;
            size_t stop = t.find_first_of(";\r\n", name);
            if (stop == std::string::npos) stop = t.size();
            // The whole name: "MNT1x" is not "MNT1".
            const size_t n = stop - name;
            if (n == std::strlen(mntpnt) && std::strncmp(mntpnt, t.c_str() + name, n) == 0) return true;
        }
        line = next + 1;
    }
    return false;
}

void reset_con(castercon_t* con) {
    con->state = CON_PENDING;
    con->ntrip2 = false;
    con->timed = false;
    con->nb = 0;
    con->buff[0] = '\0';
    con->mntpnt[0] = '\0';
    con->str[0] = '\0';
}

void discon_ntripc(ntripcaster_t* c, int i, char* msg) {
    trace_log_elapsed(3, "discon_ntripc: i=%d\n", i);
    discontcp(&c->tcp->cli[i], strmod_reconnect_interval());
    updatetcpsvr(c->tcp, msg);
    reset_con(&c->con[i]);
}

// Sends a reply that ends the connection: it is dropped once the reply has
// gone out whole (at once, or from the pending buffer on later polls).
void reply_and_close(ntripcaster_t* c, int i, const std::string& reply, char* msg) {
    tcpend_t* slot = &c->tcp->cli[i];
    if (slot->pending.capacity < reply.size()) slot->pending.capacity = reply.size();
    int err = 0;
    const int r = tcpend_send(slot, reinterpret_cast<const uint8_t*>(reply.data()),
                              static_cast<int>(reply.size()), &err);
    if (r <= 0 || slot->pending.empty()) {
        discon_ntripc(c, i, msg);
        return;
    }
    c->con[i].state = CON_CLOSING;
    c->con[i].nb = 0;
}

// Accepts a connection with its reply; false when the reply could not be sent.
bool reply_and_accept(ntripcaster_t* c, int i, const char* reply, char* msg) {
    int err = 0;
    const int n = static_cast<int>(std::strlen(reply));
    if (tcpend_send(&c->tcp->cli[i], reinterpret_cast<const uint8_t*>(reply), n, &err) != n) {
        trace_log_elapsed(2, "ntripc: reply send error i=%d err=%d\n", i, err);
        discon_ntripc(c, i, msg);
        return false;
    }
    c->con[i].state = CON_ACCEPTED;
    c->con[i].nb = 0;
    c->con[i].buff[0] = '\0';
    return true;
}

// ---- reply heads ----
// NTRIP 1 clients get the replies of that protocol ("ICY 200 OK", the
// "SOURCETABLE 200 OK" head); NTRIP 2 clients ("Ntrip-Version: Ntrip/2.0")
// get HTTP/1.1 replies with the NTRIP 2 fields, their data in chunks.

// The date of an HTTP head (RFC 7231), e.g. "Fri, 18 Dec 2026 12:00:00 GMT".
std::string http_date() {
    const time_t now = time(nullptr);
    struct tm t;
    gmtime_r(&now, &t);
    char text[64];
    std::strftime(text, sizeof(text), "%a, %d %b %Y %H:%M:%S GMT", &t);
    return text;
}

std::string ntrip2_head(const char* status, const char* content_type) {
    return std::string("HTTP/1.1 ") + status + "\r\nNtrip-Version: Ntrip/2.0\r\nServer: " + SERVER_NAME + "/" +
           SERVER_VERSION + "\r\nDate: " + http_date() + "\r\nCache-Control: no-store, no-cache, max-age=0\r\n" +
           "Pragma: no-cache\r\nConnection: close\r\nContent-Type: " + content_type + "\r\n";
}

// Accepting a client of a mount point.
std::string data_reply(bool ntrip2) {
    if (!ntrip2) return RSP_OK_ICY;
    return ntrip2_head("200 OK", "gnss/data") + "Transfer-Encoding: chunked\r\n\r\n";
}

// The source table (the caller holds the table's lock).
std::string srctbl_reply(const std::string& table, bool ntrip2) {
    if (ntrip2) {
        return ntrip2_head("200 OK", "gnss/sourcetable") + "Content-Length: " + std::to_string(table.size()) +
               "\r\n\r\n" + table;
    }
    char date[64];
    gnsstime_text(gnsstime_now(), date, 0);
    char head[512];
    std::snprintf(head, sizeof(head),
                  "SOURCETABLE 200 OK\r\nServer: %s %s %s\r\nDate: %s UTC\r\nConnection: close\r\n"
                  "Content-Type: text/plain\r\nContent-Length: %d\r\n\r\n",
                  SERVER_NAME, SERVER_VERSION, "", date, static_cast<int>(table.size()));
    return head + table;
}

// Refusing a client without valid credentials: a whole HTTP head that names
// the scheme and realm to authenticate with.
std::string unauthorized_reply(const char* mntpnt, bool ntrip2) {
    const std::string body = "401 Unauthorized\r\n";
    std::string head = ntrip2 ? ntrip2_head("401 Unauthorized", "text/plain")
                              : std::string("HTTP/1.0 401 Unauthorized\r\nServer: ") + SERVER_NAME + "/" +
                                    SERVER_VERSION + "\r\nConnection: close\r\nContent-Type: text/plain\r\n";
    head += std::string("WWW-Authenticate: Basic realm=\"/") + mntpnt + "\"\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\n\r\n";
    return head + body;
}

// One HTTP chunk of data for an NTRIP 2 client.
std::string data_chunk(const uint8_t* bytes, int n) {
    char size[16];
    std::snprintf(size, sizeof(size), "%X\r\n", static_cast<unsigned>(n));
    std::string chunk = size;
    chunk.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
    chunk += "\r\n";
    return chunk;
}

void ntripc_send_srctbl(ntripcaster_t* c, int i, bool ntrip2, char* msg) {
    std::string reply;
    {
        std::lock_guard<std::mutex> lock(c->srctbl_lock);
        reply = srctbl_reply(c->srctbl, ntrip2);
    }
    reply_and_close(c, i, reply, msg);
}

// Sources side: "SOURCE <password> <mount>", "Source-Agent:" and an optional
// "STR: " line, ended by an empty line.
void rspntripc_s(ntripcaster_t* c, int i, char* msg) {
    trace_log_elapsed(3, "rspntripc_s i=%d\n", i);
    castercon_t* con = &c->con[i];
    const char* begin = con->buff;
    const char* end = con->buff + con->nb;
    const char* source = find_in(begin, end, "SOURCE");
    const char* line_end = source ? find_in(source, end, "\r\n") : nullptr;
    const char* agent = line_end ? find_in(line_end, end, "Source-Agent:") : nullptr;
    const char* head_end = agent ? find_in(agent, end, "\r\n\r\n") : nullptr;
    if (!head_end) {
        if (!find_in(begin, end, "\r\n\r\n")) {
            if (con->nb < NTRIPC_MAXREQ) return;  // not complete yet: wait for more
            trace_log_elapsed(1, "rspntripc_s: request buffer overflow\n");
            discon_ntripc(c, i, msg);
            return;
        }
        trace_log_elapsed(2, "rsp_ntripc_s: NTRIP request error\n");
        discon_ntripc(c, i, msg);
        return;
    }
    // The two words after "SOURCE " on its line: password and mount point.
    // An empty password leaves two blanks in a row ("SOURCE  MNT").
    char passwd[STR_FIELD_LEN] = "", mntpnt[STR_FIELD_LEN] = "", str[STR_FIELD_LEN] = "";
    const char* p = source + 6;
    if (p < line_end && (*p == ' ' || *p == '\t')) p++;
    char* words[2] = {passwd, mntpnt};
    for (char* word : words) {
        const char* w = p;
        while (p < line_end && *p != ' ' && *p != '\t') p++;
        copy_field(word, w, static_cast<size_t>(p - w));
        while (p < line_end && (*p == ' ' || *p == '\t')) p++;
    }
    const char* head_stop = head_end + 2;  // the head's last line end
    if (const char* s = find_in(begin, head_stop, "STR: ")) {
        const char* e = find_in(s, head_stop, "\r\n");
        copy_field(str, s + 5, static_cast<size_t>(e - s - 5));
    }

    if (!mntpnt[0] || !srctbl_has_mntpnt(c, mntpnt)) {
        trace_log_elapsed(2, "rsp_ntripc_s: no mountpoint\n");
        reply_and_close(c, i, RSP_BAD_MOUNT, msg);
        return;
    }
    if (c->passwd[0] && std::strcmp(c->passwd, passwd) != 0) {
        trace_log_elapsed(2, "rsp_ntripc_s: bad password\n");
        reply_and_close(c, i, RSP_BAD_PASSWORD, msg);
        return;
    }
    for (int j = 0; j < TCP_MAX_CLIENTS; j++) {
        if (j != i && c->con[j].state == CON_ACCEPTED && std::strcmp(c->con[j].mntpnt, mntpnt) == 0) {
            trace_log_elapsed(2, "rsp_ntripc_s: mount point is busy %s\n", mntpnt);
            reply_and_close(c, i, RSP_BAD_MOUNT, msg);
            return;
        }
    }
    if (!reply_and_accept(c, i, RSP_OK_ICY, msg)) return;
    std::memcpy(con->mntpnt, mntpnt, sizeof(mntpnt));
    std::memcpy(con->str, str, sizeof(str));
}

bool header_is(const httpheader_t& h, const char* name) {
    return h.name && h.name_len == std::strlen(name) && strncasecmp(h.name, name, h.name_len) == 0;
}

bool ntripc_client_test_auth(ntripcaster_t* c, const std::string& credentials) {
    if (!c->passwd[0]) return true;
    if (credentials.empty()) {
        trace_log_elapsed(2, "ntripc_client_test_auth: authorization is empty\n");
        return false;
    }
    if (credentials != ntrip_base64(std::string(c->user) + ":" + c->passwd)) {
        trace_log_elapsed(2, "ntripc_client_test_auth: authorization error\n");
        return false;
    }
    return true;
}

// Clients side: an HTTP GET request for a mount point.
void rspntripc_c(ntripcaster_t* c, int i, int last_len, char* msg) {
    trace_log_elapsed(3, "rspntripc_c i=%d\n", i);
    castercon_t* con = &c->con[i];
    const char *method = nullptr, *target = nullptr;
    size_t method_len = 0, target_len = 0, nheaders = NTRIPC_MAXHEADERS;
    int minor = -1;
    httpheader_t headers[NTRIPC_MAXHEADERS];
    const int r = http_parse_request_head(con->buff, static_cast<size_t>(con->nb), &method, &method_len, &target,
                                          &target_len, &minor, headers, &nheaders,
                                          static_cast<size_t>(last_len));
    if (r == -2) {
        if (con->nb < NTRIPC_MAXREQ) return;  // not complete yet: wait for more
        trace_log_elapsed(2, "rsp_ntripc_c: request buffer overflow\n");
        discon_ntripc(c, i, msg);
        return;
    }
    if (r < 0) {
        trace_log_elapsed(2, "http_parse: failed to parse HTTP request: %d\n", r);
        discon_ntripc(c, i, msg);
        return;
    }
    if (method_len != 3 || std::memcmp(method, "GET", 3) != 0) {
        trace_log_elapsed(2, "http_parse: incorrect method: %.*s\n", static_cast<int>(method_len), method);
        discon_ntripc(c, i, msg);
        return;
    }
    const char* slash = static_cast<const char*>(std::memchr(target, '/', target_len));
    if (!slash) {
        trace_log_elapsed(2, "http_parse_mount_point: no mount point: '%.*s'\n", static_cast<int>(target_len),
                          target);
        discon_ntripc(c, i, msg);
        return;
    }
    char mntpnt[STR_FIELD_LEN];
    copy_field(mntpnt, slash + 1, static_cast<size_t>(target + target_len - slash - 1));

    std::string credentials;
    bool ntrip2 = false;
    for (size_t h = 0; h < nheaders; h++) {
        const std::string value(headers[h].value, headers[h].value_len);
        if (header_is(headers[h], "Authorization")) {
            const size_t basic = value.find("Basic ");
            credentials = basic == std::string::npos ? value : value.substr(basic + 6);
        } else if (header_is(headers[h], "Ntrip-Version")) {
            ntrip2 = value == "Ntrip/2.0";
        }
    }
    if (!mntpnt[0] || !srctbl_has_mntpnt(c, mntpnt)) {
        ntripc_send_srctbl(c, i, ntrip2, msg);
        return;
    }
    if (!ntripc_client_test_auth(c, credentials)) {
        reply_and_close(c, i, unauthorized_reply(mntpnt, ntrip2), msg);
        return;
    }
    if (!reply_and_accept(c, i, data_reply(ntrip2).c_str(), msg)) return;
    std::memcpy(con->mntpnt, mntpnt, sizeof(mntpnt));
    con->ntrip2 = ntrip2;
}

// Drops requests still unfinished at their deadline, then, while more slots
// than allowed hold unfinished requests, the oldest of them. A request's
// time starts when the caster first sees its connection.
void limit_unfinished_requests(ntripcaster_t* c, char* msg) {
    const uint64_t now = tick_ms();
    int unfinished = 0;
    for (int i = 0; i < TCP_MAX_CLIENTS; i++) {
        castercon_t* con = &c->con[i];
        if (c->tcp->cli[i].state != 2 || con->state != CON_PENDING) continue;
        if (!con->timed) {
            con->timed = true;
            con->since = now;
        }
        if (tick_elapsed(now, con->since) > NTRIPC_REQUEST_DEADLINE_MS) {
            trace_log_elapsed(2, "accept_ntripc: request not complete in time i=%d\n", i);
            discon_ntripc(c, i, msg);
            continue;
        }
        unfinished++;
    }
    for (; unfinished > NTRIPC_MAX_UNFINISHED; unfinished--) {
        int oldest = -1;
        uint32_t oldest_age = 0;
        for (int i = 0; i < TCP_MAX_CLIENTS; i++) {
            if (c->tcp->cli[i].state != 2 || c->con[i].state != CON_PENDING) continue;
            const uint32_t age = tick_elapsed(now, c->con[i].since);
            if (oldest < 0 || age > oldest_age) {
                oldest = i;
                oldest_age = age;
            }
        }
        if (oldest < 0) break;
        trace_log_elapsed(2, "accept_ntripc: too many unfinished requests, oldest dropped i=%d\n", oldest);
        discon_ntripc(c, oldest, msg);
    }
}

// Accepts connections, receives and examines requests, closes connections
// whose refusing reply has gone out and requests idle past the time-out.
void accept_ntripc(ntripcaster_t* c, char* msg) {
    trace_log_elapsed(4, "wait_ntripc\n");
    tcpserver_t* tcp = c->tcp;
    waittcpsvr(tcp, msg);
    c->state = tcp->svr.state;
    limit_unfinished_requests(c, msg);
    for (int i = 0; i < TCP_MAX_CLIENTS; i++) {
        tcpend_t* slot = &tcp->cli[i];
        castercon_t* con = &c->con[i];
        if (slot->state != 2) {
            // Dropped by the server (a failed send): the slot starts afresh.
            if (con->state != CON_PENDING || con->nb) reset_con(con);
            continue;
        }
        const bool idle = c->toinact > 0 && tick_elapsed(tick_ms(), slot->tact) > static_cast<uint32_t>(c->toinact);
        if (con->state == CON_CLOSING) {
            if (slot->pending.empty() || idle) discon_ntripc(c, i, msg);
            continue;
        }
        if (con->state != CON_PENDING) continue;
        const int last_len = con->nb;
        if (con->nb < NTRIPC_MAXREQ) {
            int err = 0;
            const int r = tcpend_recv(slot, reinterpret_cast<uint8_t*>(con->buff + con->nb),
                                      NTRIPC_MAXREQ - con->nb, &err);
            if (r < 0) {
                if (err) trace_log_elapsed(2, "accept_ntripc: recv error sock=%d err=%d\n", slot->sock, err);
                discon_ntripc(c, i, msg);
                continue;
            }
            if (r == 0) {
                if (idle) {
                    trace_log_elapsed(2, "accept_ntripc: request timeout i=%d\n", i);
                    discon_ntripc(c, i, msg);
                }
                continue;
            }
            con->nb += r;
            con->buff[con->nb] = '\0';
        }
        if (c->role == ROLE_SOURCES) {
            rspntripc_s(c, i, msg);
        } else {
            rspntripc_c(c, i, last_len, msg);
        }
    }
}

// ---- stream kind ----

void* openntripc(const char* path, int, int role, char* msg, bool) {
    trace_log_elapsed(3, "openntripc: path=%s type=%d\n",
                      strpath_for_trace(role == ROLE_SOURCES ? STR_NTRIPCAS_S : STR_NTRIPCAS_C, path).c_str(),
                      role);
    auto* c = new (std::nothrow) ntripcaster_t;
    if (!c) {
        trace_log_elapsed(2, "openntripc: src table allocation error\n");
        return nullptr;
    }
    c->role = role;
    c->srctbl.reserve(SRCTBL_STEP);

    char address[STR_FIELD_LEN] = "", port[STR_FIELD_LEN] = "", string[STR_FIELD_LEN] = "";
    if (!decode_ntrip_stream_path(path, c->user, c->passwd, address, port, nullptr, string)) {
        trace_log_elapsed(2, "openntripc: decode path error\n");
        delete c;
        return nullptr;
    }
    if (!port[0]) strfmt(port, sizeof(port), "%s", role == ROLE_SOURCES ? CASTER_SVR_PORT : CASTER_CLI_PORT);
    if (string[0]) c->srctbl = std::string(string) + "\r\nENDSOURCETABLE\r\n";

    char tcp_path[2 * STR_FIELD_LEN + 8];
    strfmt(tcp_path, sizeof(tcp_path), "%s:%s", address, port);
    c->tcp = opentcpsvr(tcp_path, msg);
    if (!c->tcp) {
        trace_log_elapsed(2, "openntripc: opentcpsvr error\n");
        delete c;
        return nullptr;
    }
    c->state = c->tcp->svr.state;
    c->toinact = strmod_inactivity_timeout();
    return c;
}

// The end of the data for NTRIP 2 clients: the last, empty chunk, sent as far
// as the connection takes it before the caster closes.
void end_ntrip2_streams(ntripcaster_t* c) {
    static const char last_chunk[] = "0\r\n\r\n";
    for (int i = 0; i < TCP_MAX_CLIENTS; i++) {
        if (c->con[i].state != CON_ACCEPTED || !c->con[i].ntrip2 || c->tcp->cli[i].state != 2) continue;
        int err = 0;
        tcpend_send(&c->tcp->cli[i], reinterpret_cast<const uint8_t*>(last_chunk), sizeof(last_chunk) - 1, &err);
    }
}

void closentripc(void* port) {
    auto* c = static_cast<ntripcaster_t*>(port);
    trace_log_elapsed(3, "closentripc: state=%d\n", c->state);
    end_ntrip2_streams(c);
    closetcpsvr(c->tcp);
    delete c;
}

int readntripc(void* port, uint8_t* buffer, int n, char* msg) {
    auto* c = static_cast<ntripcaster_t*>(port);
    trace_log_elapsed(4, "readntripc:\n");
    accept_ntripc(c, msg);
    for (int i = 0; i < TCP_MAX_CLIENTS; i++) {
        tcpend_t* slot = &c->tcp->cli[i];
        if (c->con[i].state != CON_ACCEPTED || slot->state != 2) continue;
        int err = 0;
        const int r = tcpend_recv(slot, buffer, n, &err);
        if (r > 0) {
            std::memcpy(c->mntpnt, c->con[i].mntpnt, sizeof(c->mntpnt));
            return r;
        }
        if (r < 0) {
            if (err) trace_log_elapsed(2, "readntripc: recv error i=%d sock=%d err=%d\n", i, slot->sock, err);
            discon_ntripc(c, i, msg);
        }
    }
    return 0;
}

// Receivers of a write: accepted connections of the current mount point
// (all accepted connections when it is empty).
bool is_receiver(const ntripcaster_t* c, int i) {
    return c->con[i].state == CON_ACCEPTED && c->tcp->cli[i].state == 2 &&
           (!c->mntpnt[0] || std::strcmp(c->con[i].mntpnt, c->mntpnt) == 0);
}

int writentripc(void* port, const uint8_t* bytes, int n, char* msg) {
    auto* c = static_cast<ntripcaster_t*>(port);
    trace_log_elapsed(4, "writentripc: n=%d\n", n);
    accept_ntripc(c, msg);
    // Every receiver takes the bytes whole or none does, so a caller told 0
    // may offer them again without doubling them anywhere; a receiver that
    // cannot take them while others can is dropped.
    // NTRIP 2 clients take the bytes as one HTTP chunk.
    const std::string chunk = n > 0 ? data_chunk(bytes, n) : std::string();
    auto frame_of = [&](int i, const uint8_t** p, int* size) {
        const bool chunked = c->con[i].ntrip2 && n > 0;
        *p = chunked ? reinterpret_cast<const uint8_t*>(chunk.data()) : bytes;
        *size = chunked ? static_cast<int>(chunk.size()) : n;
    };
    bool any = false;
    for (int i = 0; i < TCP_MAX_CLIENTS; i++) {
        const uint8_t* p;
        int size;
        frame_of(i, &p, &size);
        if (is_receiver(c, i) && tcpend_can_take(&c->tcp->cli[i], size)) any = true;
    }
    if (!any) return 0;
    int result = 0;
    for (int i = 0; i < TCP_MAX_CLIENTS; i++) {
        if (!is_receiver(c, i)) continue;
        tcpend_t* slot = &c->tcp->cli[i];
        const uint8_t* p;
        int size;
        frame_of(i, &p, &size);
        int err = 0;
        const int r = tcpend_can_take(slot, size) ? tcpend_send(slot, p, size, &err) : -1;
        if (r == size) {
            result = n;
            continue;
        }
        if (!err) err = ENOBUFS;
        trace_log_elapsed(2, "writentripc: send error i=%d sock=%d err=%d\n", i, slot->sock, err);
        discon_ntripc(c, i, msg);
    }
    return result;
}

int statentripc(void* port) {
    const auto* c = static_cast<ntripcaster_t*>(port);
    return c->tcp->svr.error ? -1 : c->state;
}

int xstatentripc(void* port) { return static_cast<ntripcaster_t*>(port)->state; }

void statxntripc(void* port, std::string& text) {
    const auto* c = static_cast<ntripcaster_t*>(port);
    statx_line(text, "  type    = %d", c->role);
    statx_line(text, "  mntpnt  = %s", c->mntpnt);
    statx_line(text, "  user    = %s", c->user);
    statx_line(text, "  svr:");
    tcpend_statx(text, &c->tcp->svr);
    for (int i = 0; i < TCP_MAX_CLIENTS; i++) {
        if (c->tcp->cli[i].state == 0) continue;
        statx_line(text, "  cli#%d:", i);
        tcpend_statx(text, &c->tcp->cli[i]);
        statx_line(text, "    mntpnt= %s", c->con[i].mntpnt);
        statx_line(text, "    str   = %s", c->con[i].str);
        statx_line(text, "    nb    = %d", c->con[i].nb);
    }
}

int errorntripc(void* port) { return static_cast<ntripcaster_t*>(port)->tcp->svr.error; }
int fdntripc(void* port) { return static_cast<ntripcaster_t*>(port)->tcp->svr.sock; }

bool is_caster(const bytestream_t* s) {
    return (s->type == STR_NTRIPCAS_S || s->type == STR_NTRIPCAS_C) && s->port;
}

// Reads a whole file; false when it cannot be opened or read.
bool read_whole_file(const char* path, std::string* text) {
    FILE* f = fopen_utf8(path, "rb");
    if (!f) return false;
    text->clear();
    char chunk[SRCTBL_STEP];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof(chunk), f)) > 0) text->append(chunk, got);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

}  // namespace

const stream_kind_ops caster_ops = {
    openntripc,  closentripc, readntripc, writentripc, statentripc,  xstatentripc,
    statxntripc, errorntripc, fdntripc,   nullptr,     nullptr,
};

bool strsetsrctbl(bytestream_t* s, const char* file) {
    if (!s) return false;
    trace_log_elapsed(3, "strsetsrctbl: file=%s\n", file ? file : "");
    {
        std::lock_guard<std::mutex> lock(s->lock);
        if (s->type != STR_NTRIPCAS_S && s->type != STR_NTRIPCAS_C) return true;
        if (!s->port) return false;
    }
    // The file is read without the stream's lock: reads and writes go on.
    std::string table;
    if (!file || !read_whole_file(file, &table)) {
        trace_log_elapsed(2, "strsetsrctbl: file open error %s\n", file ? file : "");
        return false;
    }
    std::lock_guard<std::mutex> lock(s->lock);
    if (!is_caster(s)) return false;  // closed meanwhile
    auto* c = static_cast<ntripcaster_t*>(s->port);
    const size_t n = table.size();
    {
        std::lock_guard<std::mutex> table_lock(c->srctbl_lock);
        c->srctbl.swap(table);
    }
    trace_log_elapsed(3, "strsetsrctbl: n=%d\n", static_cast<int>(n));
    return true;
}

bool strgetmntpnt(bytestream_t* s, char* mntpnt) {
    if (!s || !mntpnt) return false;
    std::lock_guard<std::mutex> lock(s->lock);
    mntpnt[0] = '\0';
    if (!is_caster(s)) return false;
    strfmt(mntpnt, STR_FIELD_LEN, "%s", static_cast<ntripcaster_t*>(s->port)->mntpnt);
    return true;
}

bool strsetmntpnt(bytestream_t* s, const char* mntpnt) {
    if (!s) return false;
    std::lock_guard<std::mutex> lock(s->lock);
    if (!is_caster(s)) return false;
    strfmt(static_cast<ntripcaster_t*>(s->port)->mntpnt, STR_FIELD_LEN, "%s", mntpnt ? mntpnt : "");
    return true;
}
