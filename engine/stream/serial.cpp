// Serial ports on termios: raw reads that return at once, writes through a
// ring buffer drained by a writer thread in 128-byte pieces every 10 ms, a
// presence test of the device before each read and write, and an optional
// TCP server mirroring the received bytes ("#port").
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/trace.h"
#include "stream/stream_kinds.h"

namespace {

constexpr int WRITER_PIECE = 128;     // bytes per device write
constexpr int WRITER_CYCLE_MS = 10;   // writer thread cycle
constexpr size_t PORT_NAME_LEN = 128; // a port name holds at most 127 characters

struct bitrate_entry {
    int rate;
    speed_t speed;
};
const bitrate_entry BITRATES[] = {
    {300, B300},       {600, B600},       {1200, B1200},     {2400, B2400},   {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600}, {115200, B115200},
    {230400, B230400}, {460800, B460800}, {921600, B921600},
};

}  // namespace

struct serialport_t {
    int dev = -1;                  // device descriptor
    std::atomic<int> error{0};     // 0 none, 1 a device write failed, 3 the ring overflowed
    std::atomic<int> run{0};       // 1 running, 0 stop requested
    int wp = 0;                    // ring write index
    int rp = 0;                    // ring read index
    int buffsize = 0;              // ring size (bytes)
    std::thread writer;
    std::mutex lock;               // guards wp, rp and the ring
    std::vector<uint8_t> buff;     // the ring
    void* mirror = nullptr;        // TCP server mirroring received bytes, owned
    std::string device;            // device path as opened
    dev_t rdev = 0;                // device number as opened
};

namespace {

// Line settings of a serial path: "name[:rate[:data[:parity[:stop[:flow]]]]][#port]".
struct serial_settings {
    char name[PORT_NAME_LEN] = {};
    int rate = 9600;
    int data = 8;
    char parity = 'N';
    int stop = 1;
    char flow[64] = {};
    int mirror_port = 0;
};

// The port name ends at the first ":" or "#"; the fields after ":" are read
// in order until one is missing or malformed; "#n" asks for a mirror.
serial_settings parse_serial_path(const char* path) {
    serial_settings s;
    const size_t name_len = std::strcspn(path, ":#");
    strfmt(s.name, sizeof(s.name), "%.*s", static_cast<int>(name_len), path);
    if (path[name_len] == ':') {
        const std::string fields(path + name_len + 1, std::strcspn(path + name_len + 1, "#"));
        std::sscanf(fields.c_str(), "%d:%d:%c:%d:%63s", &s.rate, &s.data, &s.parity, &s.stop,
                    s.flow);
    }
    if (const char* hash = std::strchr(path, '#')) std::sscanf(hash + 1, "%d", &s.mirror_port);
    s.parity = static_cast<char>(std::toupper(static_cast<unsigned char>(s.parity)));
    return s;
}

// Builds the termios line settings; false when a field has no equivalent.
bool build_line(termios& tio, const serial_settings& s, speed_t speed) {
    tcflag_t size;
    switch (s.data) {
    case 5: size = CS5; break;
    case 6: size = CS6; break;
    case 7: size = CS7; break;
    case 8: size = CS8; break;
    default: return false;
    }
    if (s.parity != 'N' && s.parity != 'E' && s.parity != 'O') return false;
    if (s.stop != 1 && s.stop != 2) return false;
    cfmakeraw(&tio);
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    tio.c_cflag |= size | CLOCAL | CREAD;
    if (s.parity != 'N') tio.c_cflag |= PARENB;
    if (s.parity == 'O') tio.c_cflag |= PARODD;
    if (s.stop == 2) tio.c_cflag |= CSTOPB;
    if (std::strcmp(s.flow, "rts") == 0) tio.c_cflag |= CRTSCTS;
    tio.c_cc[VMIN] = 0;  // a read returns at once with what is there
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    return true;
}

const bitrate_entry* find_bitrate(int rate) {
    for (const bitrate_entry& b : BITRATES) {
        if (b.rate == rate) return &b;
    }
    return nullptr;
}

// Copies up to `n` unread ring bytes from the read index, without taking them.
int ring_peek(serialport_t* p, uint8_t* out, int n) {
    std::lock_guard<std::mutex> lock(p->lock);
    int count = 0;
    for (int i = p->rp; i != p->wp && count < n; i = (i + 1) % p->buffsize) out[count++] = p->buff[i];
    return count;
}

void ring_take(serialport_t* p, int n) {
    std::lock_guard<std::mutex> lock(p->lock);
    p->rp = (p->rp + n) % p->buffsize;
}

// The writer thread: drains the ring to the device in 128-byte pieces on a
// 10 ms cycle. A piece the device does not take now (its queue is full) stays
// in the ring for the next cycle.
void serial_writer(serialport_t* p) {
    for (;;) {
        // Read before draining: bytes written just before the close (a stop
        // command) are in the ring by then and go out with this last round.
        const bool last = p->run.load() == 0;
        const uint32_t start = tick_ms();
        uint8_t piece[WRITER_PIECE];
        int n;
        while ((n = ring_peek(p, piece, WRITER_PIECE)) > 0) {
            const ssize_t written = ::write(p->dev, piece, static_cast<size_t>(n));
            if (written < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) break;
                p->error.store(1);
                ring_take(p, n);  // the device refused these bytes: they are lost
                continue;
            }
            ring_take(p, static_cast<int>(written));
            if (written < n) break;
        }
        if (last) return;
        uint32_t used = tick_ms() - start;
        if (used > WRITER_CYCLE_MS) used = WRITER_CYCLE_MS;
        sleep_ms(WRITER_CYCLE_MS - static_cast<int>(used));
    }
}

// Opens the mirror server of a serial port through the TCP server kind, when
// that kind is built in.
void* open_mirror(int port) {
    const stream_kind_entry* tcp = stream_kind(STR_TCPSVR);
    if (!tcp || !tcp->ops || !tcp->ops->open) {
        trace_log_elapsed(2, "openserial: no tcp server for mirror port %d\n", port);
        return nullptr;
    }
    char path[32];
    strfmt(path, sizeof(path), ":%d", port);
    char mirror_msg[STR_MSG_LEN] = "";
    void* server = tcp->ops->open(path, STR_MODE_RW, 0, mirror_msg, false);
    if (!server) trace_log_elapsed(2, "openserial: mirror error: %s\n", mirror_msg);
    return server;
}

void close_mirror(void* server) {
    const stream_kind_entry* tcp = stream_kind(STR_TCPSVR);
    if (server && tcp && tcp->ops && tcp->ops->close) tcp->ops->close(server);
}

void* openserial(const char* path, int mode, int, char* msg, bool quiet) {
    trace_log_elapsed(3, "openserial: path=%s mode=%d\n", path, mode);
    const int fail_level = quiet ? 4 : 1;
    const serial_settings s = parse_serial_path(path);

    const bitrate_entry* rate = find_bitrate(s.rate);
    if (!rate) {
        strmsg(msg, "bitrate error (%d)", s.rate);
        trace_log_elapsed(fail_level, "openserial: %s path=%s\n", msg, path);
        return nullptr;
    }

    const std::string device =
        std::strchr(s.name, '/') ? std::string(s.name) : std::string("/dev/") + s.name;
    int flags = O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    if ((mode & STR_MODE_R) && (mode & STR_MODE_W)) {
        flags |= O_RDWR;
    } else if (mode & STR_MODE_W) {
        flags |= O_WRONLY;
    } else {
        flags |= O_RDONLY;
    }
    const int dev = ::open(device.c_str(), flags);
    if (dev < 0) {
        strmsg(msg, "%s open error (%d)", s.name, errno);
        trace_log_elapsed(fail_level, "openserial: %s path=%s\n", msg, path);
        return nullptr;
    }
    auto fail = [&](const char* what, int err) -> void* {
        strmsg(msg, "%s %s (%d)", s.name, what, err);
        trace_log_elapsed(fail_level, "openserial: %s path=%s\n", msg, path);
        ::close(dev);
        return nullptr;
    };
    ::ioctl(dev, TIOCEXCL);  // not shared with other programs

    termios tio{};
    if (tcgetattr(dev, &tio) != 0) return fail("getconfig error", errno);
    if (!build_line(tio, s, rate->speed)) return fail("buiddcb error", EINVAL);
    if (tcsetattr(dev, TCSANOW, &tio) != 0) return fail("setconfig error", errno);
    tcflush(dev, TCIOFLUSH);

    struct stat st {};
    if (fstat(dev, &st) != 0) return fail("getconfig error", errno);

    serialport_t* p = new (std::nothrow) serialport_t;
    if (!p) {
        ::close(dev);
        return nullptr;
    }
    p->dev = dev;
    p->device = device;
    p->rdev = st.st_rdev;
    p->buffsize = strmod_buffer_size();
    try {
        p->buff.assign(static_cast<size_t>(p->buffsize), 0);
    } catch (const std::bad_alloc&) {
        ::close(dev);
        delete p;
        return nullptr;
    }
    p->run.store(1);
    try {
        p->writer = std::thread(serial_writer, p);
    } catch (const std::system_error& e) {
        delete p;
        return fail("serial thread error", e.code().value());
    }

    strmsg(msg, "%s", s.name);
    if (s.mirror_port > 0) p->mirror = open_mirror(s.mirror_port);
    trace_log_elapsed(3, "openserial: dev=%d\n", dev);
    return p;
}

void closeserial(void* port) {
    auto* p = static_cast<serialport_t*>(port);
    if (!p) return;
    trace_log_elapsed(3, "closeserial: dev=%d\n", p->dev);
    p->run.store(0);
    if (p->writer.joinable()) p->writer.join();
    ::close(p->dev);
    close_mirror(p->mirror);
    delete p;
}

int readserial(void* port, uint8_t* buffer, int n, char*) {
    auto* p = static_cast<serialport_t*>(port);
    const ssize_t count = ::read(p->dev, buffer, static_cast<size_t>(n));
    trace_log_elapsed(4, "readserial: dev=%d n=%d\n", p->dev, static_cast<int>(count));
    if (count <= 0) return 0;
    if (p->mirror) {
        const stream_kind_entry* tcp = stream_kind(STR_TCPSVR);
        char mirror_msg[STR_MSG_LEN] = "";
        if (tcp && tcp->ops && tcp->ops->write) {
            tcp->ops->write(p->mirror, buffer, static_cast<int>(count), mirror_msg);
        }
    }
    return static_cast<int>(count);
}

int writeserial(void* port, const uint8_t* bytes, int n, char*) {
    auto* p = static_cast<serialport_t*>(port);
    trace_log_elapsed(3, "writeserial: dev=%d n=%d\n", p->dev, n);
    int taken;
    {
        std::lock_guard<std::mutex> lock(p->lock);
        const int room = (p->rp - p->wp - 1 + p->buffsize) % p->buffsize;
        taken = n < room ? n : room;
        const int first = taken < p->buffsize - p->wp ? taken : p->buffsize - p->wp;
        std::memcpy(&p->buff[static_cast<size_t>(p->wp)], bytes, static_cast<size_t>(first));
        std::memcpy(&p->buff[0], bytes + first, static_cast<size_t>(taken - first));
        p->wp = (p->wp + taken) % p->buffsize;
    }
    if (taken < n) {
        trace_log_elapsed(2, "serial buffer overflow: size=%d\n", p->buffsize);
        p->error.store(STR_ERR_WRITE);
    }
    return taken;
}

int stateserial(void* port) {
    return static_cast<serialport_t*>(port)->error.load() != 0 ? STR_STATE_ERROR
                                                                : STR_STATE_CONNECT;
}

void statxserial(void* port, std::string& text) {
    auto* p = static_cast<serialport_t*>(port);
    int wp, rp;
    {
        std::lock_guard<std::mutex> lock(p->lock);
        wp = p->wp;
        rp = p->rp;
    }
    statx_line(text, "  dev     = %d", p->dev);
    statx_line(text, "  error   = %d", p->error.load());
    statx_line(text, "  buffsize= %d", p->buffsize);
    statx_line(text, "  wp      = %d", wp);
    statx_line(text, "  rp      = %d", rp);
}

int errorserial(void* port) { return static_cast<serialport_t*>(port)->error.load(); }

int fdserial(void* port) { return static_cast<serialport_t*>(port)->dev; }

// The device is present while its path still names the device we opened and
// the line has not hung up (a USB adapter unplugged, a pseudo-terminal's
// other end closed).
bool presentserial(void* port) {
    auto* p = static_cast<serialport_t*>(port);
    struct stat st {};
    if (::stat(p->device.c_str(), &st) != 0 || !S_ISCHR(st.st_mode) || st.st_rdev != p->rdev) {
        return false;
    }
    pollfd pfd{p->dev, 0, 0};
    if (::poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL))) return false;
    return true;
}

}  // namespace

bool serial_path_termios(const char* path, termios* tio) {
    if (!path || !tio) return false;
    const serial_settings s = parse_serial_path(path);
    const bitrate_entry* rate = find_bitrate(s.rate);
    return rate && build_line(*tio, s, rate->speed);
}

const stream_kind_ops serial_ops = {
    openserial,  closeserial, readserial, writeserial,   stateserial, nullptr,
    statxserial, errorserial, fdserial,   presentserial, nullptr,
};

void strpurgeserial(bytestream_t* s) {
    if (!s) return;
    std::lock_guard<std::mutex> lock(s->lock);
    if (s->type != STR_SERIAL || !s->port) return;
    tcflush(static_cast<serialport_t*>(s->port)->dev, TCIOFLUSH);
}
