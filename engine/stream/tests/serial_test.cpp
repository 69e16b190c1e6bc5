// Serial ports against pseudo-terminal pairs made by socat: our stream opens
// one end (link A), the test talks to the other end (link B) through plain
// POSIX calls.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "stream/stream.h"
#include "stream/stream_kinds.h"
#include "net_test_support.h"
#include "pty_pair.h"
#include "stream_test_support.h"
#include "test_data.h"

using streamtest::message;
using streamtest::read_once;
using streamtest::statx;
using streamtest::Stream;
using streamtest::write_text;

namespace {

using Clock = std::chrono::steady_clock;
using streamtest::exists;
using streamtest::Peer;
using streamtest::PtyPair;
using streamtest::read_peer;

// Reads from the stream until `expected` bytes arrived or 5 s passed.
std::string read_stream(bytestream_t* s, size_t expected) {
    // On a time-out the short text is returned as it is, so the caller's comparison reports the
    // failure. A part is appended whole, so the result can also be longer than `expected`.
    std::string got;
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (got.size() < expected && Clock::now() < deadline) {
        const std::string part = read_once(s);
        if (part.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        got += part;
    }
    return got;
}

// Our descriptor of the device behind a link, found through /proc.
int fd_of(const std::string& link) {
    char target[PATH_MAX];
    // The entries of /proc/self/fd name the device itself, not the link socat made, so the link is
    // resolved before anything is compared. Without a device behind it the result is -1.
    if (!::realpath(link.c_str(), target)) return -1;
    DIR* dir = ::opendir("/proc/self/fd");
    int found = -1;
    while (dirent* e = ::readdir(dir)) {
        const std::string entry = std::string("/proc/self/fd/") + e->d_name;
        char to[PATH_MAX];
        // readlink adds no terminator, so one byte of the buffer is kept free for it.
        const ssize_t n = ::readlink(entry.c_str(), to, sizeof(to) - 1);
        // "." and ".." are not links, so readlink fails on them and they drop out here.
        if (n <= 0) continue;
        to[n] = '\0';
        // When several descriptors match, the last one listed wins, so the answer is clear only
        // while one descriptor of the process has this device open. A Peer on link B does not
        // disturb it, since that is a different device.
        if (std::string(to) == target) found = std::atoi(e->d_name);
    }
    ::closedir(dir);
    return found;
}

// Test bytes from a linear congruential generator with a fixed seed: a given size yields the same
// bytes in each run, and a shorter pattern is the start of a longer one. Lost, doubled or swapped
// pieces show up as a mismatch, which a constant fill would hide.
std::string pattern(size_t size) {
    std::string data(size, '\0');
    uint32_t x = 12345;
    for (char& c : data) {
        x = x * 1103515245u + 12345u;
        // The lowest byte of such a generator repeats after at most 256 steps, so a shift by 256
        // bytes would go unseen; bits 16 to 23 have a far longer period.
        c = static_cast<char>(x >> 16);
    }
    return data;
}

// Declaration order matters here: the link paths are built from dir_, and pair_ copies the paths.
// Destruction runs the other way, so the socat child is let go before the directory that holds its
// links. The pair is not started by the fixture, which lets a test open a port before its device
// exists.
class SerialPort : public ::testing::Test {
protected:
    // The options belong to the process, not to a stream, so values set by an earlier test would
    // otherwise carry over.
    void SetUp() override { streamtest::default_settings(); }
    vexal::testing::TempDir dir_;
    const std::string a_ = dir_.file("A"), b_ = dir_.file("B");
    PtyPair pair_{a_, b_};
};

// The address a listening socket of this process on `port` is bound to.
std::string listener_address(int port) {
    for (int fd = 0; fd < 1024; fd++) {
        int listening = 0;
        socklen_t len = sizeof(listening);
        // getsockopt fails on unused numbers and on descriptors that are not sockets, so the scan
        // can simply try the numbers from 0 to 1023. A listener above that range would be reported
        // as "".
        if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) != 0 || !listening) continue;
        if (nettest::bound_port(fd) == port) return nettest::bound_address(fd);
    }
    return "";
}

TEST_F(SerialPort, MirrorsReceivedBytesToTcpClientsOnLoopback) {
    pair_.start();
    const int port = nettest::free_port();
    Stream s;
    // The number after "#" is the TCP port for the mirror, so the path reads as device, bit rate,
    // then port.
    ASSERT_TRUE(stropen(s.get(), STR_SERIAL, STR_MODE_RW, (a_ + ":115200#" + std::to_string(port)).c_str()));
    EXPECT_EQ(listener_address(port), "127.0.0.1");
    const int client = nettest::connect_to(port);
    ASSERT_GE(client, 0);
    Peer peer(b_);
    peer.write_all("$GPGGA,mirrored\r\n");
    // The sentence is 15 characters plus CR and LF, 17 in total. The stream's own reader must get
    // it complete even though a TCP client receives a copy.
    EXPECT_EQ(read_stream(s.get(), 17), "$GPGGA,mirrored\r\n");
    EXPECT_EQ(nettest::recv_some(client, 17), "$GPGGA,mirrored\r\n");
    ::close(client);
}

TEST_F(SerialPort, CarriesAMebibyteBothWaysIntactAndInOrder) {
    pair_.start();
    Stream s;
    ASSERT_TRUE(stropen(s.get(), STR_SERIAL, STR_MODE_RW, (a_ + ":115200:8:N:1").c_str()));
    EXPECT_EQ(strstat(s.get(), nullptr), STR_STATE_CONNECT);
    EXPECT_EQ(message(s.get()), a_);
    Peer peer(b_);

    // Out: pieces that fit the ring, each offered once the previous one has
    // reached the peer.
    const std::string out = pattern(1 << 20);
    std::string received;
    size_t sent = 0;
    auto deadline = Clock::now() + std::chrono::seconds(30);
    while (received.size() < out.size() && Clock::now() < deadline) {
        // Only one piece is under way at a time: 1 MiB goes out as 64 pieces of 16384 bytes, each
        // well within the default ring of 32768. That is why strwrite can be required to take a
        // whole piece. If a byte is lost, the two counts never meet again and the loop ends at its
        // deadline, where the size check fails.
        if (sent == received.size()) {
            const int n = static_cast<int>(std::min<size_t>(16384, out.size() - sent));
            ASSERT_EQ(strwrite(s.get(), reinterpret_cast<const uint8_t*>(out.data() + sent), n), n);
            sent += static_cast<size_t>(n);
        }
        const std::string part = peer.read_some();
        if (part.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        received += part;
    }
    ASSERT_EQ(received.size(), out.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print a mebibyte of binary data.
    EXPECT_TRUE(received == out) << "bytes differ or arrived out of order";
    EXPECT_EQ(strgeterrorcode(s.get()), STR_ERR_NONE);

    // In: the peer writes what the line takes while the stream reads.
    const std::string in = pattern(300000).substr(1000);
    // The input is 300000 - 1000 = 299000 bytes and starts 1000 bytes into the sequence, at
    // another point than the output did.
    std::string got;
    size_t written = 0;
    deadline = Clock::now() + std::chrono::seconds(30);
    while (got.size() < in.size() && Clock::now() < deadline) {
        // Writing and reading must alternate in this single thread: the line holds only a few KiB,
        // so writing everything first would stall. A full line gives 0 here, and the read below
        // makes room again.
        written += peer.write_some(in.data() + written, in.size() - written);
        const std::string part = read_once(s.get());
        if (part.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        got += part;
    }
    ASSERT_EQ(got.size(), in.size());
    EXPECT_TRUE(got == in) << "bytes differ or arrived out of order";
    // The totals must match both transfers exactly, 299000 bytes in and 1048576 out; the two rates
    // are not asked for.
    uint32_t in_total = 0, out_total = 0;
    strsum(s.get(), &in_total, nullptr, &out_total, nullptr);
    EXPECT_EQ(in_total, in.size());
    EXPECT_EQ(out_total, out.size());
}

// Fields left out fall back to 9600 bit/s, 8 data bits, no parity, one stop bit and no handshake,
// as the bare "ttyS0" row shows. No pseudo-terminal is needed, since only the path text is
// examined.
TEST(SerialLine, PathFieldsBecomeTermiosSettings) {
    struct Case {
        const char* path;
        bool ok;
        speed_t speed;
        tcflag_t size;
        bool parity, odd, two_stop, rtscts;
    } cases[] = {
        {"ttyS0", true, B9600, CS8, false, false, false, false},
        {"ttyS0:921600:8:E:1:rts", true, B921600, CS8, true, false, false, true},
        {"ttyS0:460800:7:o:2", true, B460800, CS7, true, true, true, false},
        {"ttyS0:300:5:N:1", true, B300, CS5, false, false, false, false},
        {"ttyS0:4800:6:N:1:xon", true, B4800, CS6, false, false, false, false},  // only "rts" handshakes
        {"ttyS0:19200:x:E", true, B19200, CS8, false, false, false, false},     // reading stops at "x"
        {"ttyUSB0:57600#2101", true, B57600, CS8, false, false, false, false},
        {"ttyUSB0#2101", true, B9600, CS8, false, false, false, false},
        {"/dev/ttyACM0:230400:8:E", true, B230400, CS8, true, false, false, false},
        {"ttyS0:1234", false, 0, 0, false, false, false, false},
        {"ttyS0:9600:9", false, 0, 0, false, false, false, false},
        {"ttyS0:9600:8:M", false, 0, 0, false, false, false, false},
        {"ttyS0:9600:8:N:3", false, 0, 0, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        termios tio{};
        ASSERT_EQ(serial_path_termios(c.path, &tio), c.ok);
        // For a refused path the remaining columns are mere fillers, and the termios content is
        // not looked at.
        if (!c.ok) continue;
        EXPECT_EQ(cfgetospeed(&tio), c.speed);
        EXPECT_EQ(cfgetispeed(&tio), c.speed);
        EXPECT_EQ(tio.c_cflag & CSIZE, c.size);
        // Even parity is PARENB alone, odd parity is PARENB with PARODD. So "8:E" sets one flag
        // and "7:o" both, which also shows that the letter may be lower case.
        EXPECT_EQ((tio.c_cflag & PARENB) != 0, c.parity);
        EXPECT_EQ((tio.c_cflag & PARODD) != 0, c.odd);
        EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.two_stop);
        EXPECT_EQ((tio.c_cflag & CRTSCTS) != 0, c.rtscts);
        // CLOCAL ignores the modem control lines and CREAD enables the receiver; comparing with
        // the full mask demands both bits.
        EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
        EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);  // raw bytes
        EXPECT_EQ(tio.c_iflag & (IXON | ICRNL), 0u);
        EXPECT_EQ(tio.c_cc[VMIN], 0);  // a read returns at once
        EXPECT_EQ(tio.c_cc[VTIME], 0);
    }
}

// A pseudo-terminal keeps the speed, stop bits and handshake it is given
// (not the parity or character size), which shows that the device got them.
TEST_F(SerialPort, OpenConfiguresTheDevice) {
    pair_.start();
    struct Case {
        std::string fields;
        speed_t speed;
        bool two_stop, rtscts;
    } cases[] = {
        {"", B9600, false, false},
        {":921600:8:E:1:rts", B921600, false, true},
        {":460800:7:o:2", B460800, true, false},
        {"#2101", B9600, false, false},  // the name ends at "#"
        {":57600#2101", B57600, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        Stream s;
        ASSERT_TRUE(stropen(s.get(), STR_SERIAL, STR_MODE_RW, (a_ + c.fields).c_str()));
        ASSERT_EQ(strstat(s.get(), nullptr), STR_STATE_CONNECT) << message(s.get());
        EXPECT_EQ(message(s.get()), a_);
        // The descriptor is looked up from outside because the stream does not hand it out before
        // bytes have moved. Settings can then be read back from the device itself.
        const int fd = fd_of(a_);
        ASSERT_GE(fd, 0);
        termios tio{};
        ASSERT_EQ(tcgetattr(fd, &tio), 0);
        EXPECT_EQ(cfgetospeed(&tio), c.speed);
        EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.two_stop);
        EXPECT_EQ((tio.c_cflag & CRTSCTS) != 0, c.rtscts);
        EXPECT_EQ(tio.c_cc[VMIN], 0);
        // The descriptor is handed out while the stream is active.
        EXPECT_EQ(strgetfd(s.get()), -1);
        // One byte moved makes the stream active, and strgetfd must then give the number found
        // through /proc.
        ASSERT_EQ(write_text(s.get(), "x"), 1);
        EXPECT_EQ(strgetfd(s.get()), fd);
    }
}

TEST_F(SerialPort, BadLineSettingsLeaveTheStreamFailed) {
    pair_.start();
    struct Case {
        std::string fields;
        std::string message;
    } cases[] = {
        {":1234", "bitrate error (1234)"},
        {":110", "bitrate error (110)"},
        {":9600:9", a_ + " buiddcb error (22)"},
        {":9600:8:X", a_ + " buiddcb error (22)"},
        {":9600:8:N:3", a_ + " buiddcb error (22)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        Stream s;
        // The open call itself succeeds: a serial stream gets its port even when the device cannot
        // be used, and the failure is seen in the state, message and error code.
        EXPECT_TRUE(stropen(s.get(), STR_SERIAL, STR_MODE_RW, (a_ + c.fields).c_str()));
        EXPECT_EQ(strstat(s.get(), nullptr), STR_STATE_ERROR);
        // A refused bit rate is reported without the device path, while a refused data size,
        // parity or stop bit count names it and gives 22, which is EINVAL. Note that 110 is
        // refused although termios defines B110.
        EXPECT_EQ(message(s.get()), c.message);
        EXPECT_EQ(strgeterrorcode(s.get()), STR_ERR_OPEN);
        EXPECT_EQ(write_text(s.get(), "x"), 0);
    }
    // A regular file can be opened, so the failure comes only when its terminal settings are asked
    // for.
    Stream plain_file;
    const std::string path = dir_.file("not-a-tty");
    vexal::testing::write_file(path, "x");
    EXPECT_TRUE(stropen(plain_file.get(), STR_SERIAL, STR_MODE_RW, path.c_str()));
    EXPECT_EQ(message(plain_file.get()), path + " getconfig error (25)");  // ENOTTY
}

TEST_F(SerialPort, FollowsTheDeviceAsItComesAndGoes) {
    Stream s;
    ASSERT_TRUE(stropen(s.get(), STR_SERIAL, STR_MODE_RW, a_.c_str()));  // no device yet
    EXPECT_EQ(strstat(s.get(), nullptr), STR_STATE_ERROR);
    EXPECT_EQ(read_once(s.get()), "");
    EXPECT_EQ(write_text(s.get(), "lost"), 0);

    pair_.start();
    {
        // The next read finds the device; opening it purges what came before.
        EXPECT_EQ(read_once(s.get()), "");
        EXPECT_EQ(strstat(s.get(), nullptr), STR_STATE_CONNECT);
        // The peer must write after the read above, not before it, or its bytes would fall to the
        // purge.
        Peer peer(b_);
        peer.write_all("hello");
        EXPECT_EQ(read_stream(s.get(), 5), "hello");  // the same stream, no new open
        EXPECT_EQ(strstat(s.get(), nullptr), STR_STATE_ACTIVE);
        ASSERT_EQ(write_text(s.get(), "world"), 5);
        EXPECT_EQ(read_peer(peer, 5), "world");
    }

    pair_.stop();
    // The first read after the loss is what turns the state to error; the second one shows that
    // reading without a device stays harmless and empty.
    EXPECT_EQ(read_once(s.get()), "");
    EXPECT_EQ(strstat(s.get(), nullptr), STR_STATE_ERROR);
    EXPECT_EQ(read_once(s.get()), "");

    pair_.start();
    EXPECT_EQ(read_once(s.get()), "");
    // The earlier bytes may still count as recent activity on the real clock, so a state above
    // CONNECT is accepted too.
    EXPECT_GE(strstat(s.get(), nullptr), STR_STATE_CONNECT);
    Peer peer(b_);
    peer.write_all("again");
    EXPECT_EQ(read_stream(s.get(), 5), "again");
    EXPECT_EQ(strstat(s.get(), nullptr), STR_STATE_ACTIVE);
}

TEST_F(SerialPort, OverflowingTheRingTakesWhatFits) {
    pair_.start();
    Stream s;
    ASSERT_TRUE(stropen(s.get(), STR_SERIAL, STR_MODE_RW, a_.c_str()));
    const std::string big(40000, 'o');
    // Of the 40000 bytes offered, 7233 are dropped. One slot of the ring stays unused because
    // equal read and write positions mean empty, as in a freshly opened port.
    EXPECT_EQ(write_text(s.get(), big), 32767);  // ring size - 1
    EXPECT_EQ(strstat(s.get(), nullptr), STR_STATE_ERROR);
    EXPECT_EQ(strgeterrorcode(s.get()), STR_ERR_WRITE);
    EXPECT_STREQ(strgeterrortext(strgeterrorcode(s.get())), "Write error");
}

TEST_F(SerialPort, RingSizeFollowsTheBufferSetting) {
    pair_.start();
    // The fourth entry is the buffer size, set before the port is opened.
    const int opt[8] = {10000, 10000, 1000, 5000, 30, 0, 0, 0};
    strsetopt(opt);
    Stream s;
    ASSERT_TRUE(stropen(s.get(), STR_SERIAL, STR_MODE_RW, a_.c_str()));
    const int fd = fd_of(a_);
    EXPECT_EQ(statx(s.get()), "serial:\n"
                              "  state   = 2\n"
                              "  dev     = " + std::to_string(fd) + "\n"
                              "  error   = 0\n"
                              "  buffsize= 5000\n"
                              "  wp      = 0\n"
                              "  rp      = 0\n");
    // The same rule as for the default ring: 5000 slots take 4999 of 6000 bytes.
    EXPECT_EQ(write_text(s.get(), std::string(6000, 'r')), 4999);
    streamtest::default_settings();
}

TEST_F(SerialPort, PurgeDiscardsPendingInput) {
    pair_.start();
    Stream s;
    ASSERT_TRUE(stropen(s.get(), STR_SERIAL, STR_MODE_RW, a_.c_str()));
    Peer peer(b_);
    peer.write_all(std::string(100, 'p'));
    const int fd = fd_of(a_);
    int pending = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    // The bytes pass through socat, so they reach link A some time after the peer wrote them.
    // Purging before all 100 have arrived would let the rest come in later and make the final read
    // non-empty.
    while (pending < 100 && Clock::now() < deadline) {
        ::ioctl(fd, FIONREAD, &pending);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(pending, 100);
    strpurgeserial(s.get());
    EXPECT_EQ(read_once(s.get()), "");
}

TEST_F(SerialPort, ClosingWithBytesPendingEndsTheWriterCleanly) {
    pair_.start();
    Stream s;
    for (int i = 0; i < 20; i++) {
        ASSERT_TRUE(stropen(s.get(), STR_SERIAL, STR_MODE_RW, a_.c_str()));
        // The 20000 bytes fit the ring, so the call takes them at once, and nobody reads link B to
        // drain the line. strclose must therefore end the writer with data left over, and the next
        // round must be able to reopen the same stream. The letters run from 'a' to 't'.
        write_text(s.get(), std::string(20000, static_cast<char>('a' + i)));
        strclose(s.get());
        EXPECT_EQ(strstat(s.get(), nullptr), STR_STATE_CLOSED);
    }
}

}  // namespace
