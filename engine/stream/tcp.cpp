// TCP endpoints on non-blocking sockets: the endpoint path splitter, socket
// creation, the 32-client server, the lazy client with reconnect, inactivity
// time-out and TLS, and the TCP server (3) and TCP client (4) stream kinds.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "common/trace.h"
#include "stream/stream_kinds.h"
#include "stream/stream_tcp.h"

namespace {

// Room for a burst of connections as large as the slots behind them.
constexpr int LISTEN_BACKLOG = TCP_MAX_CLIENTS;
// Compared by waittcpsvr with the CLOCK_MONOTONIC time of monotonic_ns, so setting the wall clock
// neither delays nor hurries the next accept.
constexpr int64_t ACCEPT_INTERVAL_NS = 1000000;  // 1 ms
constexpr int TYPE_SERVER = 0;
constexpr int TYPE_CLIENT = 1;

// Copies at most 255 bytes of [begin, end) into a part buffer, when given.
void copy_part(char* out, const char* begin, const char* end) {
    // A null buffer means the caller does not want this part; opentcpsvr and opentcpcli pass null
    // for the four parts they ignore.
    if (!out) return;
    size_t n = static_cast<size_t>(end - begin);
    // One byte is kept for the terminator, so every given buffer must hold STR_FIELD_LEN bytes. A
    // longer part is cut without an error: of 300 bytes the first 255 remain.
    if (n > STR_FIELD_LEN - 1) n = STR_FIELD_LEN - 1;
    std::memcpy(out, begin, n);
    out[n] = '\0';
}

// A port text: digits only, 0 to 65535.
bool parse_port(const char* text, int* port) {
    // strtol would skip leading blanks and take a sign, so " 80", "+80" and "-1" are refused here,
    // as is an empty text. The cast keeps bytes above 127 within the range isdigit accepts.
    if (!std::isdigit(static_cast<unsigned char>(text[0]))) return false;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // Anything left after the digits fails, as in "2101x". A number too large for long comes back
    // as LONG_MAX and fails the range test, so it needs no errno check. *port is written only on
    // success.
    if (*end != '\0' || value > 65535) return false;
    *port = static_cast<int>(value);
    return true;
}

int64_t monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Takes the descriptor by reference and leaves -1, so a second call does nothing and cannot close
// a descriptor number the system has since given to someone else.
void close_socket(int& sock) {
    if (sock >= 0) ::close(sock);
    sock = -1;
}

// Socket options of every TCP socket: no send or receive time-outs, buffers of
// the buffer-size setting, no delay. False only when the time-outs cannot be
// set.
bool setsock(int sock, char* msg) {
    // A zero timeval means no time limit for these two options.
    const timeval none{0, 0};
    if (setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &none, sizeof(none)) != 0 ||
        setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &none, sizeof(none)) != 0) {
        strmsg(msg, "sockopt error: notimeo");
        trace_log_elapsed(1, "setsock: setsockopt error 1 sock=%d err=%d\n", sock, errno);
        return false;
    }
    // A failure of the buffer sizes or of the delay option is only reported: the connection still
    // works, so both steps fall through to the final true.
    const int size = strmod_buffer_size();
    if (setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size)) != 0 ||
        setsockopt(sock, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size)) != 0) {
        strmsg(msg, "sockopt error: bufsiz");
        trace_log_elapsed(1, "setsock: setsockopt error 2 sock=%d err=%d bs=%d\n", sock, errno, size);
    }
    const int on = 1;
    if (setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on)) != 0) {
        strmsg(msg, "sockopt error: nodelay");
        trace_log_elapsed(1, "setsock: setsockopt error 3 sock=%d err=%d\n", sock, errno);
    }
    return true;
}

// Makes the endpoint's socket; a server binds it to its address (127.0.0.1
// when none was given) and listens. A failure leaves state -1, final.
bool gentcp(tcpend_t* end, int type, char* msg) {
    trace_log_elapsed(3, "gentcp: type=%d\n", type);
    end->sock = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (end->sock < 0) {
        strmsg(msg, "socket error (%d)", errno);
        trace_log_elapsed(1, "gentcp: socket error err=%d\n", errno);
        end->error = STR_ERR_SOCKET;
        end->state = -1;
        return false;
    }
    if (!setsock(end->sock, msg)) {
        close_socket(end->sock);
        end->error = STR_ERR_SOCKOPT;
        end->state = -1;
        return false;
    }
    std::memset(&end->addr, 0, sizeof(end->addr));
    end->addr.sin_family = AF_INET;
    // Only a starting value: a server overwrites it with its resolved address below, and a client
    // in resolvetcp before it connects.
    end->addr.sin_addr.s_addr = htonl(INADDR_ANY);
    end->addr.sin_port = htons(static_cast<uint16_t>(end->port));
    // Every new socket starts unresolved, so a reconnecting client looks its address up again and
    // follows a host name that has moved.
    end->resolved = 0;
    end->connecting = false;

    if (type == TYPE_SERVER) {
        if (!end->saddr[0]) strfmt(end->saddr, sizeof(end->saddr), "127.0.0.1");
        if (!resolve_ipv4(end->saddr, &end->addr.sin_addr)) {
            strmsg(msg, "address error (%s)", end->saddr);
            trace_log_elapsed(1, "gentcp: address error addr=%s\n", end->saddr);
            close_socket(end->sock);
            end->error = STR_ERR_RESOLVE;
            end->state = -1;
            return false;
        }
        const int on = 1;
        // Lets a restarted server bind its port while connections of the previous run are still in
        // TIME_WAIT. The result is not checked, because a port that cannot be had shows up in
        // bind.
        setsockopt(end->sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        if (::bind(end->sock, reinterpret_cast<sockaddr*>(&end->addr), sizeof(end->addr)) != 0 ||
            ::listen(end->sock, LISTEN_BACKLOG) != 0) {
            // errno is saved at once, since the message and trace calls that follow may change it.
            const int err = errno;
            strmsg(msg, "bind error (%d) : %d", err, end->port);
            trace_log_elapsed(1, "gentcp: bind error port=%d err=%d\n", end->port, err);
            close_socket(end->sock);
            end->error = STR_ERR_BIND;
            end->state = -1;
            return false;
        }
        // Port 0 asks the system for a free port: keep the one it gave.
        sockaddr_in bound{};
        // getsockname reads this as the room available and overwrites it with the size of the
        // address.
        socklen_t len = sizeof(bound);
        if (getsockname(end->sock, reinterpret_cast<sockaddr*>(&bound), &len) == 0) {
            end->port = ntohs(bound.sin_port);
        }
    }
    end->pending.clear();
    // Read anew for each socket, so a changed buffer-size setting applies from the next connection
    // on.
    end->pending.capacity = static_cast<size_t>(strmod_buffer_size());
    end->state = 1;
    end->tact = tick_ms();
    return true;
}

// Resolves the client's address text into its socket address. A failure
// closes the socket and waits the module's reconnect interval.
bool resolvetcp(tcpend_t* end, char* msg) {
    trace_log_elapsed(4, "resolvetcp: sock=%d, saddr='%s', resolvemode=%d\n", end->sock, end->saddr,
                      strmod_resolve_mode());
    if (!resolve_ipv4(end->saddr, &end->addr.sin_addr)) {
        strmsg(msg, "address error (%s)", end->saddr);
        trace_log_elapsed(1, "resolvetcp: gethostbyname error addr=%s\n", end->saddr);
        close_socket(end->sock);
        end->tcon = strmod_reconnect_interval();
        end->error = STR_ERR_RESOLVE;
        end->state = 0;
        end->tdis = tick_ms();
        return false;
    }
    // Spares later consock calls on this socket the lookup while the connection is still under
    // way.
    end->resolved = 1;
    return true;
}

// A reconnect is allowed: interval 0, or positive and passed since the
// disconnect; never when negative.
bool reconnect_allowed(const tcpend_t* end) {
    if (end->tcon == 0) return true;
    // The comparison is strict: with tcon 10000, an attempt is refused at 10000 ms after tdis and
    // allowed from 10001 ms. The sign is tested first because the cast would turn a negative value
    // into a huge interval.
    return end->tcon > 0 &&
           tick_elapsed(tick_ms(), end->tdis) > static_cast<uint32_t>(end->tcon);
}

// Connects without waiting: 1 once connected, 0 while not (yet). A failed
// attempt closes the socket and waits `retry_ms` before the next one.
int consock(tcpend_t* end, int retry_ms, char* msg) {
    trace_log_elapsed(4, "consock: sock=%d\n", end->sock);
    // After a disconnect the new socket already exists while the interval runs; this test is what
    // holds the connect back.
    if (!reconnect_allowed(end)) return 0;
    if (!end->resolved && !resolvetcp(end, msg)) return 0;

    int err = 0;
    if (end->connecting) {
        pollfd pfd{end->sock, POLLOUT, 0};
        // A time-out of 0 makes poll return at once, and 0 ready sockets means that the connect is
        // still under way.
        if (::poll(&pfd, 1, 0) == 0) {
            strmsg(msg, "connecting...");
            return 0;
        }
        socklen_t len = sizeof(err);
        // A socket turns writable when a connect ends either way, so SO_ERROR has to tell success
        // (0) from failure.
        if (getsockopt(end->sock, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
    } else if (::connect(end->sock, reinterpret_cast<sockaddr*>(&end->addr), sizeof(end->addr)) != 0) {
        err = errno;
        // On a non-blocking socket these mean the connect goes on in the background. An
        // interrupted connect also continues by itself, so it is awaited like the others rather
        // than started again.
        if (err == EINPROGRESS || err == EALREADY || err == EWOULDBLOCK || err == EINTR) {
            end->connecting = true;
            strmsg(msg, "connecting...");
            return 0;
        }
        // The socket was connected already, which is the result wanted.
        if (err == EISCONN) err = 0;
    }
    if (err != 0) {
        strmsg(msg, "connect error (%d)", err);
        trace_log_elapsed(2, "consock: connect error sock=%d err=%d\n", end->sock, err);
        close_socket(end->sock);
        end->connecting = false;
        end->error = STR_ERR_CONNECT;
        end->state = 0;
        // The caller's interval replaces tcon, and tdis starts it now, so reconnect_allowed
        // refuses until it has passed.
        end->tcon = retry_ms;
        end->tdis = tick_ms();
        return 0;
    }
    end->connecting = false;
    end->error = 0;
    // Starts the inactivity clock at the connection, so neither the handshake nor the idle time is
    // charged for the wait before it.
    end->tact = tick_ms();
    // With TLS the state stays 1 although 1 is returned: waittcpcli sets 2 only after the
    // handshake, so no data is exchanged before that.
    if (!end->tls) {
        end->state = 2;
        strmsg(msg, "%s", end->saddr);
    }
    return 1;
}

// Sends from `p` as much as the socket takes now: the count sent, or -1.
ssize_t raw_send(tcpend_t* end, const uint8_t* p, size_t n, int* err) {
    size_t sent = 0;
    while (sent < n) {
        // MSG_NOSIGNAL turns a write to a closed connection into the error EPIPE; without it the
        // SIGPIPE signal would end the process by default.
        const ssize_t r = ::send(end->sock, p + sent, n - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (r > 0) {
            sent += static_cast<size_t>(r);
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        // A full socket is no error: the loop stops and the count so far, possibly 0, is returned.
        // The caller decides what happens to the rest.
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        *err = r < 0 ? errno : EPIPE;
        return -1;
    }
    // Only bytes that really left count as activity, so a peer that stops reading does not keep
    // its connection alive through our attempts.
    if (sent > 0) end->tact = tick_ms();
    return static_cast<ssize_t>(sent);
}

// Takes the first free client slot for a waiting connection: true when one
// was taken (or refused by its socket options), false when nothing waits, no
// slot is free or accepting failed.
bool accsock(tcpserver_t* server, char* msg) {
    trace_log_elapsed(4, "accsock: sock=%d\n", server->svr.sock);
    int i = 0;
    while (i < TCP_MAX_CLIENTS && server->cli[i].state != 0) i++;
    // Returning before accept4 leaves the connection in the listen queue, where it can be taken
    // once a slot is free.
    if (i >= TCP_MAX_CLIENTS) return false;

    sockaddr_in peer{};
    socklen_t len = sizeof(peer);
    const int sock = ::accept4(server->svr.sock, reinterpret_cast<sockaddr*>(&peer), &len,
                               SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (sock < 0) {
        const int err = errno;
        // Nothing waiting, or a connection that failed before we took it.
        if (err == EAGAIN || err == EWOULDBLOCK || err == EINTR || err == ECONNABORTED ||
            err == EPROTO || err == ENETDOWN || err == ENOPROTOOPT || err == EHOSTDOWN ||
            err == ENONET || err == EHOSTUNREACH || err == EOPNOTSUPP || err == ENETUNREACH) {
            return false;
        }
        strmsg(msg, "accept error (%d)", err);
        trace_log_elapsed(1, "accsock: accept error sock=%d err=%d\n", server->svr.sock, err);
        // Any other error ends the listening for good: with state 0 waittcpsvr returns early from
        // now on, and updatetcpsvr keeps the error code.
        close_socket(server->svr.sock);
        server->svr.error = STR_ERR_ACCEPT;
        server->svr.state = 0;
        return false;
    }
    if (!setsock(sock, msg)) {
        ::close(sock);
        // True although no slot was filled, so the loop in waittcpsvr goes on to the next waiting
        // connection instead of stopping at this one.
        return true;
    }
    tcpend_t* slot = &server->cli[i];
    slot->sock = sock;
    slot->addr = peer;
    slot->port = ntohs(peer.sin_port);
    inet_ntop(AF_INET, &peer.sin_addr, slot->saddr, sizeof(slot->saddr));
    slot->error = 0;
    slot->tls = 0;
    // The slot may have served an earlier client, whose unsent bytes must not reach this one.
    slot->pending.clear();
    slot->pending.capacity = static_cast<size_t>(strmod_buffer_size());
    slot->state = 2;
    slot->tact = tick_ms();
    strmsg(msg, "%s", slot->saddr);
    trace_log_elapsed(3, "accsock: connected sock=%d addr=%s i=%d\n", sock, slot->saddr, i);
    return true;
}

// Drops a failed client slot of a server; it is free for a new client.
void drop_slot(tcpserver_t* server, int i, char* msg) {
    discontcp(&server->cli[i], strmod_reconnect_interval());
    // Recounts the clients, so the server falls back from state 2 to 1 when the last one has gone.
    updatetcpsvr(server, msg);
}

}  // namespace

// ---- endpoint path ----

void decodetcpepath(const char* path, char* address, char* port, char* user, char* password,
                    char* mount, char* string) {
    // All parts are emptied first, so a part missing from the path, or a null path, reads as an
    // empty text and never as leftover memory.
    for (char* out : {address, port, user, password, mount, string}) {
        if (out) out[0] = '\0';
    }
    if (!path) return;
    // Works on at most STR_PATH_LEN - 1 bytes; the rest of a longer path is ignored. All later
    // searches are bounded by end and do not rely on a terminator.
    const size_t length = strnlen(path, STR_PATH_LEN - 1);
    const char* begin = path;
    const char* end = path + length;

    // Credentials end at the last "@".
    const char* at = nullptr;
    for (const char* p = begin; p < end; p++) {
        // Taking the last one lets a password contain the sign: "u:p@ss@host:80" gives user "u",
        // password "p@ss" and address "host".
        if (*p == '@') at = p;
    }
    const char* host = at ? at + 1 : begin;

    // The mount part starts at the first "/" after the credentials.
    const char* slash = static_cast<const char*>(std::memchr(host, '/', static_cast<size_t>(end - host)));
    if (slash) {
        const char* mend = end;
        const char* colon =
            static_cast<const char*>(std::memchr(slash + 1, ':', static_cast<size_t>(end - slash - 1)));
        if (colon) {
            mend = colon;
            copy_part(string, colon + 1, end);
        }
        copy_part(mount, slash + 1, mend);
    }
    if (at) {
        const char* colon = static_cast<const char*>(std::memchr(begin, ':', static_cast<size_t>(at - begin)));
        // The first colon ends the user, so later colons belong to the password. Without a colon
        // the whole text before the "@" is the user.
        copy_part(user, begin, colon ? colon : at);
        if (colon) copy_part(password, colon + 1, at);
    }
    // The address and port end at the slash, or at the end of the path when there is no mount
    // part.
    const char* hend = slash ? slash : end;
    const char* colon = static_cast<const char*>(std::memchr(host, ':', static_cast<size_t>(hend - host)));
    copy_part(address, host, colon ? colon : hend);
    if (colon) copy_part(port, colon + 1, hend);
}

// Accepts dotted IPv4 text in every mode, and host names only in resolve mode 0. An empty address
// fails, and *out is meaningful only when true is returned.
bool resolve_ipv4(const char* address, in_addr* out) {
    if (!address || !address[0]) return false;
    if (inet_pton(AF_INET, address, out) == 1) return true;
    if (strmod_resolve_mode() != 0) return false;  // numeric addresses only
    addrinfo hints{};
    // Restricting the lookup to IPv4 is what makes the cast to sockaddr_in below valid. Of several
    // results the first is used, copied out before the list is freed.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(address, nullptr, &hints, &result) != 0 || !result) return false;
    *out = reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr;
    freeaddrinfo(result);
    return true;
}

// ---- endpoints ----

void tcp_pending::consume(size_t n) {
    head += n;
    if (head >= bytes.size()) {
        clear();
    } else if (head >= 65536 && head * 2 >= bytes.size()) {
        bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(head));
        head = 0;
    }
}

// Common way back to state 0 for the client and for server slots. Unsent bytes are dropped, since
// they belong to the old connection. The error code is left alone, so callers set it before or
// after as they need.
void discontcp(tcpend_t* end, int tcon) {
    trace_log_elapsed(3, "discontcp: sock=%d tcon=%d\n", end->sock, tcon);
    // TLS is ended before the socket under it is closed.
    tls_end(end);
    close_socket(end->sock);
    end->connecting = false;
    end->pending.clear();
    end->state = 0;
    end->tcon = tcon;
    end->tdis = tick_ms();
}

// Returns the bytes read, 0 when nothing waits, and -1 when the connection is over, with *err 0
// for an orderly close by the peer. n must be positive, because recv with no room also returns 0
// and would look like a close.
int tcpend_recv(tcpend_t* end, uint8_t* buffer, int n, int* err) {
    *err = 0;
    for (;;) {
        const ssize_t r = ::recv(end->sock, buffer, static_cast<size_t>(n), MSG_DONTWAIT);
        if (r > 0) {
            end->tact = tick_ms();
            return static_cast<int>(r);
        }
        if (r == 0) return -1;  // the peer closed the connection
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        *err = errno;
        return -1;
    }
}

// Returning 0 does not mean the buffer is empty: the socket may have taken only part of it, and
// callers that care test pending afterwards.
int tcpend_flush(tcpend_t* end, int* err) {
    *err = 0;
    if (end->pending.empty()) return 0;
    const ssize_t sent = raw_send(end, end->pending.data(), end->pending.size(), err);
    if (sent < 0) return -1;
    end->pending.consume(static_cast<size_t>(sent));
    return 0;
}

bool tcpend_can_take(const tcpend_t* end, int n) {
    // An empty buffer accepts a write of any size, because the socket itself may take most of it.
    // Otherwise the total must fit: with a capacity of 32768 and 30000 bytes kept, 2768 more are
    // accepted and 2769 are not.
    return end->pending.empty() || end->pending.size() + static_cast<size_t>(n) <= end->pending.capacity;
}

// Returns n when all bytes were sent or kept, 0 when none were taken and the caller may repeat the
// write, and -1 when the connection can no longer be used. A partial count is never returned.
int tcpend_send(tcpend_t* end, const uint8_t* bytes, int n, int* err) {
    *err = 0;
    if (n <= 0) return 0;
    // Older bytes go first; sending the new ones before them would scramble the stream.
    if (tcpend_flush(end, err) < 0) return -1;
    if (!end->pending.empty()) {
        if (!tcpend_can_take(end, n)) return 0;  // still busy with earlier bytes
        // Once joined to the buffer the new bytes count as accepted, even if the flush sends none
        // of them.
        end->pending.append(bytes, static_cast<size_t>(n));
        return tcpend_flush(end, err) < 0 ? -1 : n;
    }
    const ssize_t sent = raw_send(end, bytes, static_cast<size_t>(n), err);
    if (sent < 0) return -1;
    const size_t tail = static_cast<size_t>(n) - static_cast<size_t>(sent);
    if (tail == 0) return n;
    // With a capacity of 32768, a write of 40000 of which the socket takes 10000 keeps the other
    // 30000. If it takes only 5000, the remaining 35000 do not fit, and the write fails because
    // its start is already on the way.
    if (tail > end->pending.capacity) {
        if (sent == 0) return 0;  // nothing taken: the caller may try again
        *err = ENOBUFS;           // the peer would receive a cut write
        return -1;
    }
    end->pending.append(bytes + sent, tail);
    trace_log_elapsed(4, "tcpsend: %d of %d bytes kept pending sock=%d\n", static_cast<int>(tail), n,
                      end->sock);
    return n;
}

void tcpend_statx(std::string& text, const tcpend_t* end) {
    statx_line(text, "    state = %d", end->state);
    statx_line(text, "    saddr = %s", end->saddr);
    statx_line(text, "    port  = %d", end->port);
    statx_line(text, "    sock  = %d", end->sock);
}

// ---- server ----

tcpserver_t* opentcpsvr(const char* path, char* msg) {
    trace_log_elapsed(3, "opentcpsvr: path=%s\n", strpath_without_password(path).c_str());
    char address[STR_FIELD_LEN], port[STR_FIELD_LEN];
    decodetcpepath(path, address, port, nullptr, nullptr, nullptr, nullptr);
    int number = 0;
    if (!parse_port(port, &number)) {
        strmsg(msg, "port error: %s", port);
        trace_log_elapsed(1, "opentcpsvr: port error port=%s\n", port);
        return nullptr;
    }
    auto* server = new (std::nothrow) tcpserver_t;
    if (!server) return nullptr;
    strfmt(server->svr.saddr, sizeof(server->svr.saddr), "%s", address);
    server->svr.port = number;
    if (!gentcp(&server->svr, TYPE_SERVER, msg)) {
        // gentcp has already closed the socket on each of its failure paths, so only the memory is
        // left to release.
        delete server;
        return nullptr;
    }
    server->svr.tcon = 0;
    return server;
}

void closetcpsvr(tcpserver_t* server) {
    if (!server) return;
    trace_log_elapsed(3, "closetcpsvr:\n");
    for (tcpend_t& slot : server->cli) {
        // Free slots have had their socket closed by discontcp or never had one.
        if (slot.state != 0) close_socket(slot.sock);
    }
    close_socket(server->svr.sock);
    delete server;
}

void updatetcpsvr(tcpserver_t* server, char* msg) {
    trace_log_elapsed(4, "updatetcpsvr: state=%d\n", server->svr.state);
    // State 0 means the listening socket was lost to an accept error. Leaving here keeps that
    // error code, which the next line would otherwise clear, and keeps the state from returning to
    // 1.
    if (server->svr.state == 0) return;
    server->svr.error = 0;
    int n = 0, last = -1;
    for (int i = 0; i < TCP_MAX_CLIENTS; i++) {
        if (server->cli[i].state == 0) continue;
        n++;
        last = i;
    }
    if (n > 0) {
        server->svr.state = 2;
        if (n == 1) {
            strmsg(msg, "%s", server->cli[last].saddr);
        } else {
            strmsg(msg, "%d clients", n);
        }
    } else {
        server->svr.state = 1;
        strmsg(msg, "waiting...");
    }
}

// Runs at the start of every read and write and does all the upkeep of the server: accepting,
// sending kept bytes, and recounting. Returns 1 when at least one client is connected.
int waittcpsvr(tcpserver_t* server, char* msg) {
    trace_log_elapsed(4, "waittcpsvr: sock=%d state=%d\n", server->svr.sock, server->svr.state);
    if (server->svr.state <= 0) return 0;
    // New clients are looked for at most once a millisecond: a stream
    // written in small pieces then costs one system call per piece, not two.
    const int64_t now = monotonic_ns();
    if (now >= server->accept_due_ns) {
        server->accept_due_ns = now + ACCEPT_INTERVAL_NS;
        // Takes all waiting connections in one go, until the queue or the free slots run out.
        while (accsock(server, msg)) {
        }
    }
    for (int i = 0; i < TCP_MAX_CLIENTS; i++) {
        tcpend_t* slot = &server->cli[i];
        int err = 0;
        // Kept bytes move only when the server is polled, so a caller with nothing to write must
        // still keep reading for slow clients to receive the rest.
        if (slot->state == 2 && !slot->pending.empty() && tcpend_flush(slot, &err) < 0) {
            trace_log_elapsed(1, "writetcpsvr: send error i=%d sock=%d err=%d\n", i, slot->sock, err);
            discontcp(slot, strmod_reconnect_interval());
        }
    }
    updatetcpsvr(server, msg);
    return server->svr.state == 2;
}

int readtcpsvr(tcpserver_t* server, uint8_t* buffer, int n, char* msg) {
    trace_log_elapsed(4, "readtcpsvr: state=%d\n", server->svr.state);
    if (!waittcpsvr(server, msg)) return 0;
    for (int i = 0; i < TCP_MAX_CLIENTS; i++) {
        tcpend_t* slot = &server->cli[i];
        if (slot->state != 2) continue;
        int err = 0;
        const int r = tcpend_recv(slot, buffer, n, &err);
        // The first slot with data ends the scan, so one call returns bytes of a single client and
        // never mixes two. Data of the later slots stays in their sockets for another call.
        if (r > 0) return r;
        if (r < 0) {
            if (err) trace_log_elapsed(1, "readtcpsvr: recv error sock=%d err=%d\n", slot->sock, err);
            drop_slot(server, i, msg);
        }
    }
    return 0;
}

namespace {

// Hands a write to one client slot: n when the slot took the bytes (sent or
// kept pending), -1 when it cannot have them (`*err`). A slot whose socket
// took nothing of a write larger than its pending buffer keeps the write
// whole in the (empty) buffer: once the others have the bytes, this client
// must have them too, or its stream would have a gap.
int send_to_slot(tcpend_t* slot, const uint8_t* bytes, int n, int* err) {
    *err = 0;
    // Tested before sending, so a slot without room fails before any of these bytes reach it. The
    // flush inside tcpend_send can only make more room.
    if (!tcpend_can_take(slot, n)) {
        *err = ENOBUFS;  // its pending buffer is full
        return -1;
    }
    const int r = tcpend_send(slot, bytes, n, err);
    // Here 0 with an empty buffer means the socket took nothing and the write exceeds the
    // capacity. append is called directly, past the capacity test; later writes are then refused
    // until enough of it has gone out.
    if (r == 0 && slot->pending.empty()) {
        slot->pending.append(bytes, static_cast<size_t>(n));
        return n;
    }
    if (r < 0 && !*err) *err = ENOBUFS;
    return r == n ? n : -1;
}

}  // namespace

int writetcpsvr(tcpserver_t* server, const uint8_t* bytes, int n, char* msg) {
    trace_log_elapsed(4, "writetcpsvr: state=%d n=%d\n", server->svr.state, n);
    if (!waittcpsvr(server, msg)) return 0;
    // Every client takes the bytes whole or none does: a caller told 0 may
    // send them again without doubling them anywhere. Once one client has
    // them the write counts as done (n), whatever happens at the others.
    bool any = false;
    for (const tcpend_t& slot : server->cli) {
        // A first pass without sending decides whether the write happens at all. If no client has
        // room, 0 is returned and all of them stay connected; if one has, those without room are
        // dropped in the second pass.
        if (slot.state == 2 && tcpend_can_take(&slot, n)) any = true;
    }
    if (!any || n <= 0) return 0;
    bool taken = false;
    for (int i = 0; i < TCP_MAX_CLIENTS; i++) {
        tcpend_t* slot = &server->cli[i];
        if (slot->state != 2) continue;
        int err = 0;
        if (send_to_slot(slot, bytes, n, &err) == n) {
            taken = true;
            continue;
        }
        trace_log_elapsed(1, "writetcpsvr: send error i=%d sock=%d err=%d\n", i, slot->sock, err);
        drop_slot(server, i, msg);
    }
    // -1 means that every connected client failed and was dropped during this write.
    return taken ? n : -1;
}

// ---- client ----

tcpclient_t* opentcpcli(const char* path, char* msg) {
    trace_log_elapsed(3, "opentcpcli: path=%s\n", strpath_without_password(path).c_str());
    char address[STR_FIELD_LEN], port[STR_FIELD_LEN];
    decodetcpepath(path, address, port, nullptr, nullptr, nullptr, nullptr);
    int number = 0;
    if (!parse_port(port, &number)) {
        strmsg(msg, "port error: %s", port);
        trace_log_elapsed(2, "opentcp: port error port=%s\n", port);
        return nullptr;
    }
    auto* client = new (std::nothrow) tcpclient_t;
    if (!client) return nullptr;
    strfmt(client->svr.saddr, sizeof(client->svr.saddr), "%s", address);
    client->svr.port = number;
    client->svr.state = 0;
    // An interval of 0 lets the first connect go ahead at once; later failures put the reconnect
    // interval here.
    client->svr.tcon = 0;
    client->svr.tls = 0;
    client->toinact = strmod_inactivity_timeout();
    client->tirecon = strmod_reconnect_interval();
    return client;
}

void closetcpcli(tcpclient_t* client) {
    if (!client) return;
    trace_log_elapsed(3, "closetcpcli: sock=%d\n", client->svr.sock);
    tls_end(&client->svr);
    close_socket(client->svr.sock);
    delete client;
}

// Advances the connection as far as it can go without waiting: socket, connect, TLS handshake,
// then the idle check and the kept bytes. Returns 1 only when data can be exchanged. Reads and
// writes call it first, so repeated calls are what drives a reconnect.
int waittcpcli(tcpclient_t* client, char* msg) {
    tcpend_t* end = &client->svr;
    trace_log_elapsed(4, "waittcpcli: sock=%d state=%d\n", end->sock, end->state);
    // State -1 comes from a failed gentcp and is final, so no further socket is tried.
    if (end->state < 0) return 0;
    if (end->state == 0 && !gentcp(end, TYPE_CLIENT, msg)) return 0;
    // During a handshake the state is still 1, but tls_state is 1 as well, which keeps consock
    // from connecting the socket again.
    if (end->state == 1 && end->tls_state == 0 && !consock(end, client->tirecon, msg)) return 0;

    if (end->tls && end->tls_state != 2) {
        if (end->tls_state == 0) {
            if (!tls_begin(end)) return 0;
            strmsg(msg, "SSL handshake...");
            end->tls_state = 1;
        }
        int err = 0, ssl_err = 0;
        const int r = tls_handshake(end, &err, &ssl_err);
        if (r == 1) {
            end->tls_state = 2;
            end->state = 2;
            strmsg(msg, "%s", end->saddr);
        } else if (r == 0 && !(client->toinact > 0 &&
                               tick_elapsed(tick_ms(), end->tact) > static_cast<uint32_t>(client->toinact))) {
            return 0;
        } else {
            strmsg(msg, "SSL handshake failed");
            discontcp(end, client->tirecon);
            trace_log_elapsed(2, "tcpcli_ssl_connect: failed to connect using SSL\n");
            return 0;
        }
    }
    // tact moves with each received or sent byte, so this measures silence in both directions. A
    // limit of 10000 closes the connection at 10001 ms, and 0 or a negative value turns the check
    // off.
    if (end->state == 2 && client->toinact > 0 &&
        tick_elapsed(tick_ms(), end->tact) > static_cast<uint32_t>(client->toinact)) {
        strmsg(msg, "timeout");
        trace_log_elapsed(2, "waittcpcli: inactive timeout sock=%d\n", end->sock);
        discontcp(end, client->tirecon);
        return 0;
    }
    if (end->state != 2) return 0;
    int err = 0;
    if (!end->pending.empty() && tcpend_flush(end, &err) < 0) {
        strmsg(msg, "send error (%d)", err);
        trace_log_elapsed(2, "tcpcli_write_tcp: send error sock=%d err=%d\n", end->sock, err);
        end->error = STR_ERR_WRITE;
        discontcp(end, client->tirecon);
        return 0;
    }
    return 1;
}

int readtcpcli(tcpclient_t* client, uint8_t* buffer, int n, char* msg) {
    tcpend_t* end = &client->svr;
    trace_log_elapsed(4, "readtcpcli: sock=%d\n", end->sock);
    if (!waittcpcli(client, msg)) return 0;
    int err = 0, ssl_err = 0;
    const int r = end->tls ? tls_recv(end, buffer, n, &err, &ssl_err) : tcpend_recv(end, buffer, n, &err);
    // 0 means that nothing has arrived yet, which the caller cannot tell from a connection still
    // being made; the state tells them apart.
    if (r >= 0) return r;
    // -2 marks an error of the TLS layer, whose code is in ssl_err; for other failures err holds
    // the errno value, or 0 when the peer closed.
    if (r == -2) {
        strmsg(msg, "recv error (SSL error: %d)", ssl_err);
    } else if (err) {
        strmsg(msg, "recv error (%d)", err);
    } else {
        strmsg(msg, "disconnected");
    }
    trace_log_elapsed(2, end->tls ? "tcpcli_read_ssl: recv error sock=%d err=%d\n"
                                  : "tcpcli_read_tcp: recv error sock=%d err=%d\n",
                      end->sock, r == -2 ? ssl_err : err);
    // discontcp does not touch this code, so it stays visible until consock succeeds and clears
    // it.
    end->error = STR_ERR_READ;
    discontcp(end, client->tirecon);
    return 0;
}

int writetcpcli(tcpclient_t* client, const uint8_t* bytes, int n, char* msg) {
    tcpend_t* end = &client->svr;
    trace_log_elapsed(3, "writetcpcli: sock=%d state=%d n=%d\n", end->sock, end->state, n);
    if (!waittcpcli(client, msg)) return 0;
    int err = 0, ssl_err = 0;
    const int r = end->tls ? tls_send(end, bytes, n, &err, &ssl_err) : tcpend_send(end, bytes, n, &err);
    // 0 means that nothing was taken, either for want of a connection or because earlier bytes
    // fill the buffer, so the caller may offer the same bytes again.
    if (r >= 0) return r;
    if (r == -2) {
        strmsg(msg, "send error (SSL error: %d)", ssl_err);
    } else if (err) {
        strmsg(msg, "send error (%d)", err);
    } else {
        strmsg(msg, "disconnected");
    }
    trace_log_elapsed(2, end->tls ? "tcpcli_write_ssl: send error sock=%d err=%d\n"
                                  : "tcpcli_write_tcp: send error sock=%d err=%d\n",
                      end->sock, r == -2 ? ssl_err : err);
    end->error = STR_ERR_WRITE;
    discontcp(end, client->tirecon);
    return 0;
}

// ---- stream kinds ----

namespace {

// The adapters from here on turn the untyped port of the stream layer back into the type that the
// matching open function returned; the mode arguments have no use for TCP.
void* open_server_kind(const char* path, int, int, char* msg, bool) { return opentcpsvr(path, msg); }
void close_server_kind(void* port) { closetcpsvr(static_cast<tcpserver_t*>(port)); }
int read_server_kind(void* port, uint8_t* buffer, int n, char* msg) {
    return readtcpsvr(static_cast<tcpserver_t*>(port), buffer, n, msg);
}
int write_server_kind(void* port, const uint8_t* bytes, int n, char* msg) {
    return writetcpsvr(static_cast<tcpserver_t*>(port), bytes, n, msg);
}
int state_server_kind(void* port) {
    const tcpend_t& svr = static_cast<tcpserver_t*>(port)->svr;
    // An error code hides the real state behind -1; xstate_server_kind returns the state as it is.
    return svr.error ? -1 : svr.state;
}
int xstate_server_kind(void* port) { return static_cast<tcpserver_t*>(port)->svr.state; }
void statx_server_kind(void* port, std::string& text) {
    const tcpserver_t* server = static_cast<tcpserver_t*>(port);
    statx_line(text, "  svr:");
    tcpend_statx(text, &server->svr);
    for (int i = 0; i < TCP_MAX_CLIENTS; i++) {
        // Free slots are left out, but the others keep their slot number, so the numbers shown may
        // have gaps.
        if (server->cli[i].state == 0) continue;
        statx_line(text, "  cli#%d:", i);
        tcpend_statx(text, &server->cli[i]);
    }
}
int error_server_kind(void* port) { return static_cast<tcpserver_t*>(port)->svr.error; }
int fd_server_kind(void* port) { return static_cast<tcpserver_t*>(port)->svr.sock; }

void* open_client_kind(const char* path, int, int, char* msg, bool) { return opentcpcli(path, msg); }
void close_client_kind(void* port) { closetcpcli(static_cast<tcpclient_t*>(port)); }
int read_client_kind(void* port, uint8_t* buffer, int n, char* msg) {
    return readtcpcli(static_cast<tcpclient_t*>(port), buffer, n, msg);
}
int write_client_kind(void* port, const uint8_t* bytes, int n, char* msg) {
    return writetcpcli(static_cast<tcpclient_t*>(port), bytes, n, msg);
}
int state_client_kind(void* port) {
    const tcpend_t& end = static_cast<tcpclient_t*>(port)->svr;
    // After a lost connection this stays -1 through the waiting and connecting, until consock
    // clears the error, while xstate_client_kind already shows 0 or 1.
    return end.error ? -1 : end.state;
}
int xstate_client_kind(void* port) { return static_cast<tcpclient_t*>(port)->svr.state; }
int error_client_kind(void* port) { return static_cast<tcpclient_t*>(port)->svr.error; }
int fd_client_kind(void* port) { return static_cast<tcpclient_t*>(port)->svr.sock; }
// Takes effect at the next waittcpcli. A reconnect wait already running keeps its interval,
// because that was copied into tcon at the disconnect.
void timeout_client_kind(void* port, int inactivity_ms, int reconnect_ms) {
    auto* client = static_cast<tcpclient_t*>(port);
    client->toinact = inactivity_ms;
    client->tirecon = reconnect_ms;
}

}  // namespace

// The entries are matched by position, so their order must follow the members of stream_kind_ops.
// A null entry marks an operation this kind does not provide.
const stream_kind_ops tcpsvr_ops = {
    open_server_kind,  close_server_kind, read_server_kind, write_server_kind,
    state_server_kind, xstate_server_kind, statx_server_kind, error_server_kind,
    fd_server_kind,    nullptr,           nullptr,
};

// Unlike the server, the client provides the time-out operation but no extended status text.
const stream_kind_ops tcpcli_ops = {
    open_client_kind,  close_client_kind,  read_client_kind, write_client_kind,
    state_client_kind, xstate_client_kind, nullptr,          error_client_kind,
    fd_client_kind,    nullptr,            timeout_client_kind,
};
