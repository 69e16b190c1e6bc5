// Inside the stream module: TCP endpoints, the 32-client TCP server and the
// lazy TCP client (with TLS) that the socket kinds are built on. The NTRIP
// kinds drive a `tcpclient_t`, the serial port's mirror and the NTRIP caster a
// `tcpserver_t`. Every call polls with a zero wait and returns at once; the
// caller holds the stream's lock. `msg` is the stream's message buffer
// (STR_MSG_LEN) and may be null where no message is wanted.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "stream/stream.h"

struct ssl_st;
struct ssl_ctx_st;

constexpr int TCP_MAX_CLIENTS = 32;  // client slots of a TCP server

// Bytes accepted for a peer but not yet taken by its socket, sent before
// anything newer. Holds at most `capacity` bytes (the buffer-size setting).
struct tcp_pending {
    std::vector<uint8_t> bytes;
    size_t head = 0;      // first unsent byte
    size_t capacity = 0;

    size_t size() const { return bytes.size() - head; }
    bool empty() const { return head == bytes.size(); }
    const uint8_t* data() const { return bytes.data() + head; }
    void append(const uint8_t* p, size_t n) { bytes.insert(bytes.end(), p, p + n); }
    void consume(size_t n);
    void clear() {
        bytes.clear();
        head = 0;
    }
};

// One TCP endpoint: a listening socket, a server's client slot or a client
// connection.
struct tcpend_t {
    int state = 0;               // -1 error (final), 0 closed, 1 waiting, 2 connected
    int error = 0;               // stream_error
    char saddr[STR_FIELD_LEN] = {};  // client: address from the path; slot: peer's dotted
                                     // address; listening: the bound address
    int port = 0;                // client: peer's port; listening: the bound port
    sockaddr_in addr{};          // resolved socket address
    int sock = -1;
    int tcon = 0;                // reconnect interval (ms): < 0 never, 0 at once
    uint64_t tact = 0;           // tick of the last connect, accept, read or write
    uint64_t tdis = 0;           // tick of the last disconnect
    int resolved = 0;            // `addr` holds the resolved `saddr`
    uint8_t tls = 0;             // speak TLS on this connection
    int tls_state = 0;           // 0 no TLS object, 1 handshake under way, 2 established
    ssl_ctx_st* tls_ctx = nullptr;
    ssl_st* tls_conn = nullptr;
    bool connecting = false;     // a non-blocking connect is under way
    tcp_pending pending;         // bytes waiting for the socket (ciphertext under TLS)
};

struct tcpserver_t {
    tcpend_t svr;                       // the listening endpoint
    tcpend_t cli[TCP_MAX_CLIENTS];      // client slots, state 0 when free
    int64_t accept_due_ns = 0;          // monotonic time of the next look for new clients
};

struct tcpclient_t {
    tcpend_t svr;        // the connection
    int toinact = 0;     // inactivity time-out (ms), 0 or less: none
    int tirecon = 0;     // reconnect interval after a disconnect (ms)
};

// Closes the endpoint's connection (TLS objects included): state 0, the
// reconnect interval `tcon`, disconnect tick now. Keeps the error code.
void discontcp(tcpend_t* end, int tcon);

// Zero-wait receive on a plain connection: bytes read (> 0), 0 when nothing
// is there, -1 when the connection failed or the peer closed it (`*err` the
// socket error, 0 for a closed peer).
int tcpend_recv(tcpend_t* end, uint8_t* buffer, int n, int* err);
// Zero-wait send on a plain connection, keeping what the socket does not take
// now in the pending buffer (sent first by later sends and flushes): n when
// all bytes were sent or kept, 0 when the pending buffer still holds earlier
// bytes and has no room for these (nothing taken; try again later), -1 when
// the send failed or the unsent tail is larger than the whole pending buffer
// (`*err` the socket error, ENOBUFS for the latter).
int tcpend_send(tcpend_t* end, const uint8_t* bytes, int n, int* err);
// Sends what the pending buffer holds as far as the socket takes it: 0, or -1
// when the send failed (`*err`).
int tcpend_flush(tcpend_t* end, int* err);
// True when a send of n bytes would be taken now (see tcpend_send).
bool tcpend_can_take(const tcpend_t* end, int n);

// The endpoint block of a status text (four lines).
void tcpend_statx(std::string& text, const tcpend_t* end);

// TCP server on "[address]:port": listens on the address (127.0.0.1 when it
// is empty). None when the port is not a number or the socket cannot be made.
tcpserver_t* opentcpsvr(const char* path, char* msg);
void closetcpsvr(tcpserver_t* server);
// Accepts waiting clients into free slots, sends pending bytes, updates the
// state; 1 when at least one client is connected.
int waittcpsvr(tcpserver_t* server, char* msg);
// Listening state and message from the slots in use.
void updatetcpsvr(tcpserver_t* server, char* msg);
// The data of the first client slot that has some (slot order), else 0.
int readtcpsvr(tcpserver_t* server, uint8_t* buffer, int n, char* msg);
// Sends the bytes to every connected client: n once at least one client has
// taken them, 0 without clients or while every client is still busy with
// earlier bytes (nobody has them: sending them again doubles nothing),
// negative when every send failed. A client that cannot take them while
// others can is dropped, so one stalled client holds back nobody.
int writetcpsvr(tcpserver_t* server, const uint8_t* bytes, int n, char* msg);

// TCP client on "address:port": no socket until the first wait.
tcpclient_t* opentcpcli(const char* path, char* msg);
void closetcpcli(tcpclient_t* client);
// Connects (and completes the TLS handshake) as far as possible without
// waiting; drops a connection idle longer than the inactivity time-out;
// 1 when connected.
int waittcpcli(tcpclient_t* client, char* msg);
int readtcpcli(tcpclient_t* client, uint8_t* buffer, int n, char* msg);
// Bytes taken (see tcpend_send), 0 while not connected or busy.
int writetcpcli(tcpclient_t* client, const uint8_t* bytes, int n, char* msg);

// Resolves `address` into an IPv4 address: any host name in resolution mode
// 0, dotted numeric addresses only in mode 1. False when it does not resolve.
bool resolve_ipv4(const char* address, in_addr* out);

// TLS on a client endpoint. The TLS connection object reads and writes
// through memory buffers; the endpoint's own socket and pending buffer carry
// its bytes, so TLS and plain connections share the same zero-wait sends.
// Results: -1 a socket failure or a closed peer (`*err` the socket error, 0
// for a closed peer), -2 a TLS failure (`*ssl_err`).
// Makes the context (the platform's trusted certificates, the address text
// checked as the server's DNS name or IP address, SNI for names) and the
// connection object; false (traced) when that fails.
bool tls_begin(tcpend_t* end);
// One step of the handshake: 1 established, 0 still under way.
int tls_handshake(tcpend_t* end, int* err, int* ssl_err);
// Zero-wait TLS read: bytes (> 0) or 0 when nothing is there.
int tls_recv(tcpend_t* end, uint8_t* buffer, int n, int* err, int* ssl_err);
// TLS write with the same rules as tcpend_send: n, 0 busy.
int tls_send(tcpend_t* end, const uint8_t* bytes, int n, int* err, int* ssl_err);
// Releases the TLS objects after a best-effort close notification.
void tls_end(tcpend_t* end);
