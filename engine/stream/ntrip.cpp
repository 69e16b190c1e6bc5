// NTRIP server (6) and client (7) streams over one TCP client: the version 1
// request and reply exchange, optionally through an HTTP proxy, over plain TCP
// or TLS. Until a caster reply has been accepted, a path without credentials
// switches between TLS and plain TCP at every new connection; a path with a
// user or password keeps the first choice, so credentials never go out in
// the clear after a TLS attempt.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "common/trace.h"
#include "stream/stream_kinds.h"
#include "stream/stream_tcp.h"

namespace {

constexpr int NTRIP_BUFFSIZE = 32768;        // reply buffer
constexpr int NTRIP_MAXRSP = 32766;          // longest reply still examined
constexpr const char* NTRIP_AGENT = "DARAVO/1.2.7";
constexpr const char* NTRIP_CLI_PORT = "2101";
constexpr const char* NTRIP_SVR_PORT = "80";
constexpr const char* NTRIP_RSP_OK_CLI = "ICY 200 OK\r\n";
constexpr const char* NTRIP_RSP_OK_SVR = "OK\r\n";
constexpr const char* NTRIP_RSP_SRCTBL = "SOURCETABLE 200 OK\r\n";
constexpr const char* NTRIP_RSP_HTTP = "HTTP/";
constexpr const char* NTRIP_RSP_ERROR = "ERROR";
constexpr int ROLE_SERVER = 0;
constexpr int ROLE_CLIENT = 1;
constexpr int NTRIP_FIELDS = 6;  // user, password, address, port, mount point, string

// Splits a length-prefixed path: six fields, each "<length>:<bytes>", every
// length at most 255.
bool split_ntrip_fields(const char* path, std::string fields[NTRIP_FIELDS]) {
    const char* p = path;
    for (int i = 0; i < NTRIP_FIELDS; i++) {
        char* end = nullptr;
        if (*p < '0' || *p > '9') break;
        const long length = std::strtol(p, &end, 10);
        if (*end != ':' || length > STR_FIELD_LEN - 1 || strnlen(end + 1, static_cast<size_t>(length)) <
                                                              static_cast<size_t>(length)) {
            break;
        }
        fields[i].assign(end + 1, static_cast<size_t>(length));
        p = end + 1 + length;
        if (i == NTRIP_FIELDS - 1) return true;
    }
    return false;
}

}  // namespace

struct ntripconn_t {
    int state = 0;       // 0 no request outstanding, 1 request sent, 2 streaming
    int error = 0;       // stream_error; 0 after an accepted reply
    int role = 0;        // 0 server, 1 client
    int nb = 0;          // bytes in the reply buffer
    char url[STR_FIELD_LEN] = {};     // "http://address:port" through a proxy, else empty
    char mntpnt[STR_FIELD_LEN] = {};
    char user[STR_FIELD_LEN] = {};
    char passwd[STR_FIELD_LEN] = {};
    char str[STR_FIELD_LEN] = {};     // a server's source-table line
    uint8_t buff[NTRIP_BUFFSIZE] = {};
    tcpclient_t* tcp = nullptr;
    uint64_t tick = 0;   // tick of the last request sent
    bool requested = false;  // a request has been sent since open
    uint8_t probing = 1;     // 1 until a reply is accepted: alternate TLS and plain
    bool fixed_tls = false;  // the path carries credentials: never alternate
};

namespace {

// Finds `needle` in the first `n` bytes; the offset or -1.
int find_text(const uint8_t* buffer, int n, const char* needle) {
    const int m = static_cast<int>(std::strlen(needle));
    for (int i = 0; i + m <= n; i++) {
        if (std::memcmp(buffer + i, needle, static_cast<size_t>(m)) == 0) return i;
    }
    return -1;
}

// A failed exchange: the reply is dropped, the error kept until a reply is
// accepted, the connection closed for a new request after the interval.
void fail_ntrip(ntripconn_t* ntrip, int error) {
    trace_log_elapsed(3, "close ntrip tcp client with error %d = %s\n", error, strgeterrortext(error));
    ntrip->nb = 0;
    ntrip->buff[0] = '\0';
    ntrip->error = error;
    ntrip->state = 0;
    discontcp(&ntrip->tcp->svr, ntrip->tcp->tirecon);
}

void accept_reply(ntripconn_t* ntrip) {
    ntrip->state = 2;
    ntrip->error = 0;
    ntrip->probing = 0;
}

// Accepts the reply when it holds `marker`: the marker and everything before
// it are dropped, the bytes after it stay as data. True when accepted.
bool accept_at(ntripconn_t* ntrip, const char* marker, char* msg) {
    const int at = find_text(ntrip->buff, ntrip->nb, marker);
    if (at < 0) return false;
    const int skip = at + static_cast<int>(std::strlen(marker));
    ntrip->nb -= skip;
    std::memmove(ntrip->buff, ntrip->buff + skip, static_cast<size_t>(ntrip->nb));
    ntrip->buff[ntrip->nb] = '\0';
    accept_reply(ntrip);
    strmsg(msg, "%s/%s", ntrip->tcp->svr.saddr, ntrip->mntpnt);
    return true;
}

// A reply that grew too long without being accepted fails.
void check_overflow(ntripconn_t* ntrip, char* msg) {
    if (ntrip->nb <= NTRIP_MAXRSP) return;
    strmsg(msg, "response overflow");
    fail_ntrip(ntrip, STR_ERR_NTRIP_TOO_LARGE);
}

// Sends the request; true when it went out whole.
bool send_request(ntripconn_t* ntrip, char* msg) {
    std::string request;
    if (ntrip->role == ROLE_CLIENT) {
        request = std::string("GET ") + ntrip->url + "/" + ntrip->mntpnt + " HTTP/1.0\r\n";
        request += std::string("User-Agent: NTRIP ") + NTRIP_AGENT + "\r\n";
        if (ntrip->user[0]) {
            request += "Authorization: Basic " + ntrip_base64(std::string(ntrip->user) + ":" + ntrip->passwd) + "\r\n";
        } else {
            request += "Accept: */*\r\nConnection: close\r\n";
        }
    } else {
        request = std::string("SOURCE ") + ntrip->passwd + " " + ntrip->mntpnt + "\r\n";
        request += std::string("Source-Agent: NTRIP ") + NTRIP_AGENT + "\r\n";
        request += std::string("STR: ") + ntrip->str + "\r\n";
    }
    request += "\r\n";
    const int n = static_cast<int>(request.size());
    const int sent = writetcpcli(ntrip->tcp, reinterpret_cast<const uint8_t*>(request.data()), n, msg);
    if (sent != n) return false;
    ntrip->state = 1;
    ntrip->tick = tick_ms();
    ntrip->requested = true;
    trace_log_elapsed(3, ntrip->role == ROLE_CLIENT ? "reqntrip_c: send request state=%d ns=%d\n"
                                                    : "reqntrip_s: send request state=%d ns=%d\n",
                      ntrip->state, n);
    if (trace_enabled(5)) {
        // The request as sent, without its secret.
        std::string shown = request;
        const size_t auth = shown.find("Authorization: Basic ");
        if (auth != std::string::npos) {
            const size_t from = auth + std::strlen("Authorization: Basic ");
            shown.replace(from, shown.find("\r\n", from) - from, "***");
        }
        if (ntrip->role == ROLE_SERVER && ntrip->passwd[0]) {
            shown.replace(std::strlen("SOURCE "), std::strlen(ntrip->passwd), "***");
        }
        trace_log_elapsed(5, "ntrip request:\n%s", shown.c_str());
    }
    return true;
}

// The status line of an HTTP reply decides its error code.
void http_reply_error(ntripconn_t* ntrip, int at, char* msg) {
    int code = 0;
    const char* text = reinterpret_cast<const char*>(ntrip->buff);
    const char* blank = std::strchr(text, ' ');
    if (blank) {
        const char* word = blank + 1;
        const size_t length = std::strcspn(word, " \r\n");
        if (length == 3) code = std::atoi(word);
    }
    trace_log_elapsed(4, "get_ntrip_http_resp_error: got '%d' HTTP response code\n", code);
    const char* line = text + at;
    const size_t length = std::strcspn(line, "\r");
    strmsg(msg, "%.*s", static_cast<int>(length), line);
    int error = STR_ERR_HTTP_RESPONSE;
    if (code == 401) {
        error = STR_ERR_UNAUTHORIZED;
    } else if (code >= 400 && code <= 499) {
        error = STR_ERR_HTTP_CLIENT;
    } else if (code >= 500 && code <= 599) {
        error = STR_ERR_HTTP_SERVER;
    }
    fail_ntrip(ntrip, error);
}

// Examines a client's reply; true when accepted.
bool rspntrip_c(ntripconn_t* ntrip, char* msg) {
    trace_log_elapsed(3, "rspntrip_c: state=%d nb=%d\n", ntrip->state, ntrip->nb);
    if (accept_at(ntrip, NTRIP_RSP_OK_CLI, msg)) return true;
    if (find_text(ntrip->buff, ntrip->nb, NTRIP_RSP_SRCTBL) >= 0) {
        if (!ntrip->mntpnt[0]) {
            accept_reply(ntrip);
            strmsg(msg, "source table received");
            return true;
        }
        strmsg(msg, "no mount point");
        ntrip->probing = 0;
        fail_ntrip(ntrip, STR_ERR_NTRIP_MOUNTPOINT);
        return false;
    }
    const int at = find_text(ntrip->buff, ntrip->nb, NTRIP_RSP_HTTP);
    if (at >= 0) {
        // Decided once the status line is complete (or long enough to cut).
        const bool line_end = std::memchr(ntrip->buff + at, '\r', static_cast<size_t>(ntrip->nb - at));
        if (!line_end) {
            if (ntrip->nb - at < 128 && ntrip->nb <= NTRIP_MAXRSP) return false;
            ntrip->buff[at + 128 < ntrip->nb ? at + 128 : ntrip->nb] = '\0';
        }
        http_reply_error(ntrip, at, msg);
        return false;
    }
    check_overflow(ntrip, msg);
    return false;
}

// Examines a server's reply; true when accepted.
bool rspntrip_s(ntripconn_t* ntrip, char* msg) {
    trace_log_elapsed(3, "rspntrip_s: state=%d nb=%d\n", ntrip->state, ntrip->nb);
    if (accept_at(ntrip, NTRIP_RSP_OK_SVR, msg)) return true;
    if (find_text(ntrip->buff, ntrip->nb, NTRIP_RSP_ERROR) >= 0) {
        const char* text = reinterpret_cast<const char*>(ntrip->buff);
        size_t length = std::strcspn(text, "\r");
        if (length > 32) length = 32;
        strmsg(msg, "%.*s", static_cast<int>(length), text);
        fail_ntrip(ntrip, STR_ERR_NTRIP_RESPONSE);
        return false;
    }
    check_overflow(ntrip, msg);
    return false;
}

// Runs the request and reply exchange as far as it goes now; 1 once streaming.
int waitntrip(ntripconn_t* ntrip, char* msg) {
    trace_log_elapsed(4, "waitntrip: state=%d nb=%d\n", ntrip->state, ntrip->nb);
    tcpclient_t* tcp = ntrip->tcp;
    if (tcp->svr.state < 2) ntrip->state = 0;

    if (ntrip->state == 0) {
        if (tcp->tirecon > 0 && ntrip->requested &&
            tick_elapsed(tick_ms(), ntrip->tick) <= static_cast<uint32_t>(tcp->tirecon)) {
            return 0;
        }
        if (ntrip->probing && !ntrip->fixed_tls && tcp->svr.state == 0) tcp->svr.tls ^= 1;
        if (!send_request(ntrip, msg)) return 0;
    }
    if (ntrip->state == 1) {
        const int room = NTRIP_BUFFSIZE - 1 - ntrip->nb;
        const int got = room > 0 ? readtcpcli(tcp, ntrip->buff + ntrip->nb, room, msg) : 0;
        if (got > 0) {
            ntrip->nb += got;
            ntrip->buff[ntrip->nb] = '\0';
            if (trace_enabled(5)) {
                trace_log_elapsed(5, "ntrip reply: %.*s\n", got,
                                  reinterpret_cast<char*>(ntrip->buff + ntrip->nb - got));
            }
            const bool accepted = ntrip->role == ROLE_CLIENT ? rspntrip_c(ntrip, msg) : rspntrip_s(ntrip, msg);
            if (accepted) return 1;
        }
        // A reply not completed within the reconnect interval.
        if (ntrip->state == 1 && tcp->svr.state == 2 && tcp->tirecon > 0 &&
            tick_elapsed(tick_ms(), ntrip->tick) > static_cast<uint32_t>(tcp->tirecon)) {
            strmsg(msg, "request timeout expired");
            fail_ntrip(ntrip, STR_ERR_TIMEOUT);
        }
    }
    return ntrip->state == 2;
}

void* openntrip(const char* path, int, int role, char* msg, bool) {
    trace_log_elapsed(3, "openntrip: path=%s type=%d\n",
                      strpath_for_trace(role == ROLE_CLIENT ? STR_NTRIPCLI : STR_NTRIPSVR, path).c_str(), role);
    auto* ntrip = new (std::nothrow) ntripconn_t;
    if (!ntrip) return nullptr;
    ntrip->role = role;

    char address[STR_FIELD_LEN] = "", port[STR_FIELD_LEN] = "";
    if (!decode_ntrip_stream_path(path, ntrip->user, ntrip->passwd, address, port, ntrip->mntpnt, ntrip->str)) {
        trace_log_elapsed(2, "openntrip: decode path error\n");
        delete ntrip;
        return nullptr;
    }
    if (!port[0]) strfmt(port, sizeof(port), "%s", role == ROLE_CLIENT ? NTRIP_CLI_PORT : NTRIP_SVR_PORT);

    char tcp_path[2 * STR_FIELD_LEN + 8];
    strfmt(tcp_path, sizeof(tcp_path), "%s:%s", address, port);
    const std::string proxy = strmod_proxy();
    if (!proxy.empty()) {
        strfmt(ntrip->url, sizeof(ntrip->url), "http://%s", tcp_path);
        strfmt(tcp_path, sizeof(tcp_path), "%s", proxy.c_str());
    }
    ntrip->tcp = opentcpcli(tcp_path, msg);
    if (!ntrip->tcp) {
        trace_log_elapsed(2, "openntrip: opentcp error\n");
        delete ntrip;
        return nullptr;
    }
    // TLS first on the TLS port. Without credentials the first request flips
    // the flag (below), so it starts inverted; with credentials it stays.
    const bool tls_first = ntrip->tcp->svr.port == strmod_ntrip_tls_port();
    ntrip->fixed_tls = ntrip->user[0] || ntrip->passwd[0];
    ntrip->tcp->svr.tls = ntrip->fixed_tls ? tls_first : !tls_first;
    return ntrip;
}

void closentrip(void* port) {
    auto* ntrip = static_cast<ntripconn_t*>(port);
    trace_log_elapsed(3, "closentrip: state=%d\n", ntrip->state);
    closetcpcli(ntrip->tcp);
    delete ntrip;
}

int readntrip(void* port, uint8_t* buffer, int n, char* msg) {
    auto* ntrip = static_cast<ntripconn_t*>(port);
    trace_log_elapsed(4, "readntrip:\n");
    if (!waitntrip(ntrip, msg)) return 0;
    if (ntrip->nb > 0) {
        // Bytes that came with the reply, in order.
        const int count = n < ntrip->nb ? n : ntrip->nb;
        std::memcpy(buffer, ntrip->buff, static_cast<size_t>(count));
        ntrip->nb -= count;
        std::memmove(ntrip->buff, ntrip->buff + count, static_cast<size_t>(ntrip->nb));
        ntrip->buff[ntrip->nb] = '\0';
        return count;
    }
    return readtcpcli(ntrip->tcp, buffer, n, msg);
}

int writentrip(void* port, const uint8_t* bytes, int n, char* msg) {
    auto* ntrip = static_cast<ntripconn_t*>(port);
    trace_log_elapsed(3, "writentrip: n=%d\n", n);
    if (!waitntrip(ntrip, msg)) return 0;
    return writetcpcli(ntrip->tcp, bytes, n, msg);
}

int statentrip(void* port) {
    const auto* ntrip = static_cast<ntripconn_t*>(port);
    if (ntrip->error || ntrip->tcp->svr.error) return -1;
    return ntrip->state ? ntrip->state : ntrip->tcp->svr.state;
}

int xstatentrip(void* port) {
    const auto* ntrip = static_cast<ntripconn_t*>(port);
    return ntrip->state ? ntrip->state : ntrip->tcp->svr.state;
}

void statxntrip(void* port, std::string& text) {
    const auto* ntrip = static_cast<ntripconn_t*>(port);
    statx_line(text, "  state   = %d", ntrip->state);
    statx_line(text, "  type    = %d", ntrip->role);
    statx_line(text, "  nb      = %d", ntrip->nb);
    statx_line(text, "  url     = %s", ntrip->url);
    statx_line(text, "  mntpnt  = %s", ntrip->mntpnt);
    statx_line(text, "  user    = %s", ntrip->user);
    statx_line(text, "  str     = %s", ntrip->str);
    statx_line(text, "  svr:");
    tcpend_statx(text, &ntrip->tcp->svr);
}

int errorntrip(void* port) {
    const auto* ntrip = static_cast<ntripconn_t*>(port);
    return ntrip->error ? ntrip->error : ntrip->tcp->svr.error;
}

int fdntrip(void* port) { return static_cast<ntripconn_t*>(port)->tcp->svr.sock; }

void timeoutntrip(void* port, int inactivity_ms, int reconnect_ms) {
    auto* ntrip = static_cast<ntripconn_t*>(port);
    ntrip->tcp->toinact = inactivity_ms;
    ntrip->tcp->tirecon = reconnect_ms;
}

}  // namespace

const stream_kind_ops ntrip_ops = {
    openntrip,  closentrip, readntrip, writentrip, statentrip,   xstatentrip,
    statxntrip, errorntrip, fdntrip,   nullptr,    timeoutntrip,
};

bool decode_ntrip_stream_path(const char* path, char* user, char* passwd, char* address, char* port,
                              char* mntpnt, char* str) {
    if (strmod_ntrip_path_format() != 1) {
        decodetcpepath(path, address, port, user, passwd, mntpnt, str);
        return true;
    }
    std::string fields[NTRIP_FIELDS];
    if (!split_ntrip_fields(path, fields)) {
        trace_log_elapsed(2, "decodentrippath: failed to decode path\n");
        return false;
    }
    char* outs[NTRIP_FIELDS] = {user, passwd, address, port, mntpnt, str};
    for (int i = 0; i < NTRIP_FIELDS; i++) {
        if (outs[i]) strfmt(outs[i], STR_FIELD_LEN, "%s", fields[i].c_str());
    }
    return true;
}

static const char BASE64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string ntrip_base64(const std::string& text) {
    std::string out;
    const auto* b = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n; i += 3) {
        const unsigned v = (b[i] << 16) | (i + 1 < n ? b[i + 1] << 8 : 0) | (i + 2 < n ? b[i + 2] : 0);
        out += BASE64[(v >> 18) & 63];
        out += BASE64[(v >> 12) & 63];
        out += i + 1 < n ? BASE64[(v >> 6) & 63] : '=';
        out += i + 2 < n ? BASE64[v & 63] : '=';
    }
    return out;
}

std::string strpath_for_trace(int type, const char* path) {
    if (!path) return std::string();
    if (type == STR_SERIAL || type == STR_FILE || type == STR_MEMBUF) return path;
    const bool ntrip_kind = type == STR_NTRIPSVR || type == STR_NTRIPCLI || type == STR_NTRIPCAS_S ||
                            type == STR_NTRIPCAS_C;
    if (ntrip_kind && strmod_ntrip_path_format() == 1) {
        std::string fields[NTRIP_FIELDS];
        if (!split_ntrip_fields(path, fields)) return "***";
        if (!fields[1].empty()) fields[1] = "***";
        std::string shown;
        for (const std::string& field : fields) shown += std::to_string(field.size()) + ":" + field;
        return shown;
    }
    return strpath_without_password(path);
}
