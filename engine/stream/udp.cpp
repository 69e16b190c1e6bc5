// UDP server (12, receives datagrams) and UDP client (13, sends them) streams.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/trace.h"
#include "stream/stream_kinds.h"
#include "stream/stream_tcp.h"

// Implements the two UDP stream kinds on one endpoint type. A path goes through open_udp(), which
// checks the port, to genudp(), which makes the non-blocking socket, resolves the address and, for
// a server, binds it. The endpoint then travels as an opaque pointer through the operation tables
// at the end, until closeudp() closes the socket and frees it. A server only reads and a client
// only writes; neither call waits. The client's socket is not connected, so each send names the
// stored address.
struct udpend_t {
    int state = 0;    // 2 while open
    int role = 0;     // 0 server, 1 client
    // The port from the path; for a server it is replaced by the one the system reports after the
    // bind, which differs when 0 was asked for.
    int port = 0;
    char saddr[STR_FIELD_LEN] = {};
    // The address a server binds to, or the destination of each datagram a client sends.
    sockaddr_in addr{};
    int sock = -1;
};

namespace {

constexpr int ROLE_SERVER = 0;
constexpr int ROLE_CLIENT = 1;

// Makes the datagram socket: a client resolves its peer (broadcast for
// "255.255.255.255"), a server binds its address (127.0.0.1 when none was
// given). None on failure.
udpend_t* genudp(int role, int port, const char* address, char* msg) {
    trace_log_elapsed(3, "genudp: type=%d\n", role);
    auto* end = new (std::nothrow) udpend_t;
    // Out of memory is the one failure here that leaves msg untouched.
    if (!end) return nullptr;
    end->state = 2;
    end->role = role;
    end->port = port;
    strfmt(end->saddr, sizeof(end->saddr), "%s", role == ROLE_SERVER && !address[0] ? "127.0.0.1" : address);
    end->sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (end->sock < 0) {
        strmsg(msg, "socket error (%d)", errno);
        trace_log_elapsed(1, "genudp: socket error err=%d\n", errno);
        delete end;
        return nullptr;
    }
    const int size = strmod_buffer_size();
    // A refused buffer size is reported but does not stop the open: the socket goes on with the
    // sizes the system gave it.
    if (setsockopt(end->sock, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size)) != 0 ||
        setsockopt(end->sock, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size)) != 0) {
        strmsg(msg, "sockopt error: bufsiz");
        trace_log_elapsed(2, "genudp: setsockopt error sock=%d err=%d bs=%d\n", end->sock, errno, size);
    }
    end->addr.sin_family = AF_INET;
    end->addr.sin_port = htons(static_cast<uint16_t>(port));
    // Shared exit for failures after the socket exists. It frees the endpoint, so messages that
    // use its fields have to be written before the call.
    auto fail = [&]() -> udpend_t* {
        ::close(end->sock);
        delete end;
        return nullptr;
    };
    if (role == ROLE_CLIENT && std::strcmp(end->saddr, "255.255.255.255") == 0) {
        const int on = 1;
        // Without this option the system refuses sends to the broadcast address. A failure leaves
        // a message but the stream still opens.
        if (setsockopt(end->sock, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) != 0) {
            strmsg(msg, "sockopt error: broadcast");
            trace_log_elapsed(2, "genudp: setsockopt error sock=%d err=%d\n", end->sock, errno);
        }
    }
    if (!resolve_ipv4(end->saddr, &end->addr.sin_addr)) {
        strmsg(msg, "address error (%s)", end->saddr);
        trace_log_elapsed(2, "genudp: gethostbyname error addr=%s\n", end->saddr);
        return fail();
    }
    if (role == ROLE_SERVER) {
        const int on = 1;
        // Has to come before bind(), where the option takes effect.
        setsockopt(end->sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        if (::bind(end->sock, reinterpret_cast<sockaddr*>(&end->addr), sizeof(end->addr)) != 0) {
            strmsg(msg, "bind error (%d): %d", errno, port);
            trace_log_elapsed(2, "genudp: bind error port=%d err=%d\n", port, errno);
            return fail();
        }
        // Port 0 asks the system for a free port: keep the one it gave.
        sockaddr_in bound{};
        socklen_t len = sizeof(bound);
        if (getsockname(end->sock, reinterpret_cast<sockaddr*>(&bound), &len) == 0) {
            end->port = ntohs(bound.sin_port);
        }
    }
    return end;
}

udpend_t* open_udp(const char* path, int role, char* msg) {
    trace_log_elapsed(3, role == ROLE_SERVER ? "openudpsvr: path=%s\n" : "openudpcli: path=%s\n",
                      strpath_without_password(path).c_str());
    char address[STR_FIELD_LEN], port[STR_FIELD_LEN];
    // Only address and port matter for UDP; the null arguments are the path parts not asked for.
    decodetcpepath(path, address, port, nullptr, nullptr, nullptr, nullptr);
    char* end = nullptr;
    const long number = std::strtol(port, &end, 10);
    // The first character must be a digit, which rejects an empty port as well as the signs and
    // leading blanks strtol() would accept. The end check rejects trailing text such as "90x", and
    // the limit lets the number fit the 16-bit port: 65535 passes, 65536 does not.
    if (!std::isdigit(static_cast<unsigned char>(port[0])) || *end != '\0' || number > 65535) {
        strmsg(msg, "port error: %s", port);
        trace_log_elapsed(2, role == ROLE_SERVER ? "openudpsvr: port error port=%s\n"
                                                 : "openudpcli: port error port=%s\n",
                          port);
        return nullptr;
    }
    return genudp(role, static_cast<int>(number), address, msg);
}

// Mode and the other unnamed arguments are ignored: the direction follows from the kind. The
// caller owns the returned endpoint and gives it back through closeudp().
void* openudpsvr(const char* path, int, int, char* msg, bool) { return open_udp(path, ROLE_SERVER, msg); }
void* openudpcli(const char* path, int, int, char* msg, bool) { return open_udp(path, ROLE_CLIENT, msg); }

void closeudp(void* port) {
    auto* end = static_cast<udpend_t*>(port);
    trace_log_elapsed(3, end->role == ROLE_SERVER ? "closeudpsvr: sock=%d\n" : "closeudpcli: sock=%d\n",
                      end->sock);
    ::close(end->sock);
    delete end;
}

// One datagram, when one is there (the sender is not kept).
int readudpsvr(void* port, uint8_t* buffer, int n, char*) {
    auto* end = static_cast<udpend_t*>(port);
    trace_log_elapsed(4, "readudpsvr: sock=%d\n", end->sock);
    // A datagram longer than n is cut to n bytes and its rest is lost, since the system drops what
    // one receive does not take. No datagram, an empty one and an error all give 0.
    const ssize_t r = ::recv(end->sock, buffer, static_cast<size_t>(n), MSG_DONTWAIT);
    return r > 0 ? static_cast<int>(r) : 0;
}

int writeudpcli(void* port, const uint8_t* bytes, int n, char*) {
    auto* end = static_cast<udpend_t*>(port);
    trace_log_elapsed(4, "writeudpcli: sock=%d n=%d\n", end->sock, n);
    // The bytes go out as one datagram, so the result is the full n or -1, with no partial sends
    // to resume. A full send buffer also gives -1, as the call does not wait.
    const ssize_t r = ::sendto(end->sock, bytes, static_cast<size_t>(n), MSG_NOSIGNAL | MSG_DONTWAIT,
                               reinterpret_cast<const sockaddr*>(&end->addr), sizeof(end->addr));
    if (r < 0) {
        trace_log_elapsed(2, "writeudpcli: send error sock=%d err=%d\n", end->sock, errno);
        return -1;
    }
    return static_cast<int>(r);
}

// Stays 2 for as long as the endpoint exists; no function here changes it after the open.
int stateudp(void* port) { return static_cast<udpend_t*>(port)->state; }

void statxudp(void* port, std::string& text) {
    const auto* end = static_cast<udpend_t*>(port);
    statx_line(text, "  type    = %d", end->role);
    statx_line(text, "  sock    = %d", end->sock);
    // A server's text has no address line, only its port, which is how a caller learns the number
    // chosen for port 0.
    if (end->role == ROLE_CLIENT) statx_line(text, "  addr    = %s", end->saddr);
    statx_line(text, "  port    = %d", end->port);
}

}  // namespace

// Entries are matched by position, so they must keep the field order of stream_kind_ops. The null
// in the fourth place is the write operation a server lacks.
const stream_kind_ops udpsvr_ops = {
    openudpsvr, closeudp, readudpsvr, nullptr, stateudp, nullptr,
    statxudp,   nullptr,  nullptr,    nullptr, nullptr,
};

// The same layout with the third place, read, left null and the fourth filled.
const stream_kind_ops udpcli_ops = {
    openudpcli, closeudp, nullptr, writeudpcli, stateudp, nullptr,
    statxudp,   nullptr,  nullptr, nullptr,     nullptr,
};
