// TCP server and client streams on loopback: the path splitter, client slots,
// bind addresses, reconnects, the inactivity time-out and large transfers
// against a slow reader.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "net_test_support.h"
#include "stream/stream.h"
#include "stream_test_support.h"

using nettest::connect_to;
using nettest::Listener;
using nettest::poll_for;
using nettest::poll_until;
using nettest::recv_some;
using nettest::send_all;
using nettest::statx_field;
using streamtest::message;
using streamtest::read_once;
using streamtest::statx;
using streamtest::Stream;
using streamtest::TestClock;
using streamtest::write_text;
using testing::HasSubstr;

namespace {

// The fields stand in the order of the output arguments of decodetcpepath, which lets split() fill
// them by position.
struct Parts {
    std::string address, port, user, password, mount, string;
};

Parts split(const std::string& path) {
    char a[STR_FIELD_LEN], p[STR_FIELD_LEN], u[STR_FIELD_LEN], w[STR_FIELD_LEN], m[STR_FIELD_LEN],
        s[STR_FIELD_LEN];
    decodetcpepath(path.c_str(), a, p, u, w, m, s);
    return {a, p, u, w, m, s};
}

// The listening socket and port of a TCP server stream (from its status text).
int listening_socket(bytestream_t* s) { return statx_field(statx(s), "sock  ="); }
// The tests open servers on port 0, where the system picks a free port, so the real number has to
// be read back from the status text.
int listening_port(bytestream_t* s) { return statx_field(statx(s), "port  ="); }

TEST(TcpPath, SplitsEveryPart) {
    // Parts missing from a path must come back as empty strings, not as leftovers: the buffers in
    // split() are not initialised. In "host:1/M:a:b" only the first ":" after the mount point
    // separates, so the string part is "a:b".
    struct Case {
        const char* path;
        Parts parts;
    } cases[] = {
        {"user:pass@caster.example:2101/MNT:STR;x", {"caster.example", "2101", "user", "pass", "MNT", "STR;x"}},
        {":2101", {"", "2101", "", "", "", ""}},
        {"0.0.0.0:2101", {"0.0.0.0", "2101", "", "", "", ""}},
        {"host", {"host", "", "", "", "", ""}},
        {"host/MNT", {"host", "", "", "", "MNT", ""}},
        {"user@host:1", {"host", "1", "user", "", "", ""}},
        {"user:@host:1", {"host", "1", "user", "", "", ""}},
        // The credentials end at the last "@"; the password keeps ":" and "@".
        {"u:p@s:s@host:1/M", {"host", "1", "u", "p@s:s", "M", ""}},
        // A "/" inside the credentials does not start the mount point.
        {"u:pa/ss@host:1/M", {"host", "1", "u", "pa/ss", "M", ""}},
        {"host:1/M:a:b", {"host", "1", "", "", "M", "a:b"}},
        {"", {"", "", "", "", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Parts got = split(c.path);
        EXPECT_EQ(got.address, c.parts.address);
        EXPECT_EQ(got.port, c.parts.port);
        EXPECT_EQ(got.user, c.parts.user);
        EXPECT_EQ(got.password, c.parts.password);
        EXPECT_EQ(got.mount, c.parts.mount);
        EXPECT_EQ(got.string, c.parts.string);
    }
    // Parts longer than 255 bytes are cut; null outputs are skipped.
    const Parts got = split(std::string(300, 'a') + ":1/" + std::string(300, 'm'));
    // 300 characters go in and 255 come out, which leaves room for the terminating zero. The cut
    // address must not disturb the parts after it.
    EXPECT_EQ(got.address, std::string(255, 'a'));
    EXPECT_EQ(got.mount, std::string(255, 'm'));
    char port[STR_FIELD_LEN];
    decodetcpepath("h:7", nullptr, port, nullptr, nullptr, nullptr, nullptr);
    EXPECT_STREQ(port, "7");
}

TEST(TcpServer, CountsClientsWritesToAllAndReadsFromAny) {
    Stream server;
    ASSERT_TRUE(stropen(server.get(), STR_TCPSVR, STR_MODE_RW, ":0"));
    const int port = listening_port(server.get());
    ASSERT_GT(port, 0);
    EXPECT_EQ(message(server.get()), "");
    // The write also polls the server: the message is empty before it and "waiting..." after it.
    EXPECT_EQ(write_text(server.get(), "nobody"), 0);  // no clients: nothing moves
    EXPECT_EQ(message(server.get()), "waiting...");
    EXPECT_EQ(strstat(server.get(), nullptr), STR_STATE_WAIT);

    const int a = connect_to(port), b = connect_to(port);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    // The system completes both connections on its own, but the server takes them in only when it
    // is polled. Each read_once is such a poll, and without it the count would never change.
    ASSERT_TRUE(poll_until([&] {
        read_once(server.get());
        return message(server.get()) == "2 clients";
    }));
    EXPECT_EQ(strstat(server.get(), nullptr), STR_STATE_CONNECT);
    // The result is the length of the text, 6, and not 12 for the two clients together.
    EXPECT_EQ(write_text(server.get(), "to all"), 6);
    EXPECT_EQ(recv_some(a, 6), "to all");
    EXPECT_EQ(recv_some(b, 6), "to all");
    send_all(b, "from b");
    std::string got;
    // TCP may deliver the text in several parts, so the reads are joined until 6 bytes are there.
    ASSERT_TRUE(poll_until([&] { return (got += read_once(server.get())).size() >= 6; }));
    EXPECT_EQ(got, "from b");
    const std::string text = statx(server.get());
    EXPECT_THAT(text, HasSubstr("tcpsvr:\n  state   = 3\n  svr:\n    state = 2\n"));
    EXPECT_THAT(text, HasSubstr("  cli#0:\n    state = 2\n    saddr = 127.0.0.1\n"));
    EXPECT_THAT(text, HasSubstr("  cli#1:\n"));

    ::close(a);
    // The server notices a closed client only while it is polled, as with new ones.
    ASSERT_TRUE(poll_until([&] {
        read_once(server.get());
        return message(server.get()) == "127.0.0.1";  // one client left: its address
    }));
    ::close(b);
    ASSERT_TRUE(poll_until([&] {
        read_once(server.get());
        return message(server.get()) == "waiting...";
    }));
    EXPECT_EQ(strstat(server.get(), nullptr), STR_STATE_WAIT);
    // Clients that leave are normal for a server: it goes back to waiting and keeps no error code.
    EXPECT_EQ(strgeterrorcode(server.get()), STR_ERR_NONE);
    EXPECT_EQ(write_text(server.get(), "gone"), 0);
}

TEST(TcpServer, ThirtyThirdClientWaitsForAFreeSlot) {
    Stream server;
    ASSERT_TRUE(stropen(server.get(), STR_TCPSVR, STR_MODE_RW, ":0"));
    const int port = listening_port(server.get());
    std::vector<int> clients;
    for (int i = 1; i <= 32; i++) {
        // One at a time: the listen queue holds only a few.
        clients.push_back(connect_to(port));
        // With a single client the message is its address, so the "N clients" form starts at 2.
        const std::string count = i == 1 ? "127.0.0.1" : std::to_string(i) + " clients";
        ASSERT_TRUE(poll_until([&] {
            read_once(server.get());
            return message(server.get()) == count;
        })) << count;
    }
    // The connection succeeds although all 32 slots are taken, because the system accepts it into
    // the listen queue. A valid socket here does not mean that the server knows the client.
    const int last = connect_to(port);  // completes in the listen queue
    ASSERT_GE(last, 0);
    poll_for([&] { read_once(server.get()); }, 50);
    EXPECT_EQ(message(server.get()), "32 clients");
    // The write succeeds for the 32 served clients, while the queued one must not receive it.
    EXPECT_EQ(write_text(server.get(), "first"), 5);
    EXPECT_EQ(recv_some(last, 5, 100), "");  // not served yet

    ::close(clients[3]);
    // The clients connected one at a time, so clients[3] holds slot 3. Closing it frees that slot,
    // and a later poll gives it to the waiting connection, which brings the count back to 32.
    ASSERT_TRUE(poll_until([&] {
        read_once(server.get());
        return statx(server.get()).find("  cli#3:\n    state = 2") != std::string::npos;
    }));
    EXPECT_EQ(message(server.get()), "32 clients");
    EXPECT_EQ(write_text(server.get(), "second"), 6);
    // The late client gets "second" and not "first": what was written before it had a slot is not
    // sent to it afterwards.
    EXPECT_EQ(recv_some(last, 6), "second");
    ::close(last);
    for (size_t i = 0; i < clients.size(); i++) {
        // clients[3] is closed already. Closing the number again could hit an unrelated descriptor
        // that has taken it over since.
        if (i != 3) ::close(clients[i]);
    }
}

// Bytes waiting on a plain socket, appended to `into`.
void drain_socket(int sock, std::string* into) {
    char buffer[65536];
    for (;;) {
        // The call returns at once when nothing is waiting. An end of stream (0) and an empty
        // socket (-1) both end the loop, so callers cannot tell them apart.
        const ssize_t r = ::recv(sock, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (r <= 0) return;
        into->append(buffer, static_cast<size_t>(r));
    }
}

// Records "<number>\n" padded to 400 bytes: the count of those received, or
// -1 once one is missing, doubled or out of order.
constexpr size_t kRecordSize = 400;
// The number must match the position: the record at byte 800 has to start with 2, since 800 / 400
// = 2. A size that is no multiple of 400 means a cut record and gives -1, while empty input gives
// 0.
int records_in_order(const std::string& bytes) {
    if (bytes.size() % kRecordSize != 0) return -1;
    for (size_t i = 0; i < bytes.size(); i += kRecordSize) {
        if (std::atoi(bytes.c_str() + i) != static_cast<int>(i / kRecordSize)) return -1;
    }
    return static_cast<int>(bytes.size() / kRecordSize);
}

// A client that stops reading (the last slot) while two keep up: every
// record offered again after a refusal reaches the others exactly once, and
// the slow client gets a gap-free beginning of the stream.
TEST(TcpServer, RecordsOfferedAgainAfterARefusalAreNeverDoubled) {
    // Puts back the module settings, which are shared by all streams, so that values set by
    // another test cannot change when a write is refused.
    streamtest::default_settings();
    Stream server;
    ASSERT_TRUE(stropen(server.get(), STR_TCPSVR, STR_MODE_RW, ":0"));
    const int port = listening_port(server.get());
    std::vector<int> clients;
    // Waiting for each client before the next one connects fixes the slot order, so clients[2] is
    // sure to have the last slot. A refusal because of it could then come after the other two were
    // already served, which is the case where doubles would arise.
    for (int i = 1; i <= 3; i++) {
        clients.push_back(connect_to(port));
        const std::string count = i == 1 ? "127.0.0.1" : std::to_string(i) + " clients";
        ASSERT_TRUE(poll_until([&] {
            read_once(server.get());
            return message(server.get()) == count;
        })) << count;
    }
    // A small receive buffer makes the third client fall behind early. The records add up to 20000
    // * 400 = 8,000,000 bytes, far more than it can hold.
    const int small = 4096;
    ::setsockopt(clients[2], SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
    std::string got[3];
    constexpr int kRecords = 20000;
    for (int n = 0; n < kRecords; n++) {
        std::string record = std::to_string(n) + "\n";
        record.resize(kRecordSize, ' ');
        // Each round first empties the two fast clients, so that they do not cause refusals
        // themselves, and then offers the same record again until the full 400 bytes are taken. A
        // record that is never taken ends the test here.
        ASSERT_TRUE(poll_until([&] {
            drain_socket(clients[0], &got[0]);
            drain_socket(clients[1], &got[1]);
            return write_text(server.get(), record) == static_cast<int>(kRecordSize);
        })) << "record " << n << " never taken";
    }
    // A record that was taken may still be partly kept by the server. The polls let it send the
    // rest while the two fast clients go on reading.
    ASSERT_TRUE(poll_until([&] {
        read_once(server.get());
        drain_socket(clients[0], &got[0]);
        drain_socket(clients[1], &got[1]);
        return got[0].size() >= kRecords * kRecordSize && got[1].size() >= kRecords * kRecordSize;
    }));
    // The slow client is read here for the first time. The server is no longer polled, so only
    // bytes that it has already handed to the system can arrive, and they must end on a record
    // boundary.
    poll_for([&] {
        drain_socket(clients[0], &got[0]);
        drain_socket(clients[1], &got[1]);
        drain_socket(clients[2], &got[2]);
    }, 50);
    EXPECT_EQ(records_in_order(got[0]), kRecords);
    EXPECT_EQ(records_in_order(got[1]), kRecords);
    // A count of 0 or more means that no record is missing, doubled or cut. Reaching all 20000
    // would mean that the client never fell behind and the test had shown nothing about refusals.
    const int slow = records_in_order(got[2]);
    EXPECT_GE(slow, 0) << "the slow client's records have a gap or a double";
    EXPECT_LT(slow, kRecords) << "the last client was never slow";
    for (int sock : clients) ::close(sock);
}

TEST(TcpServer, BindsLoopbackUnlessAnAddressIsGiven) {
    // An empty address means loopback, so a server is open to other machines only when the path
    // says so, as with 0.0.0.0.
    struct Case {
        const char* path;
        const char* bound;
    } cases[] = {
        {":0", "127.0.0.1"},
        {"127.0.0.1:0", "127.0.0.1"},
        {"localhost:0", "127.0.0.1"},
        {"0.0.0.0:0", "0.0.0.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Stream s;
        ASSERT_TRUE(stropen(s.get(), STR_TCPSVR, STR_MODE_RW, c.path));
        // Asks the socket itself for its address instead of relying on the path or the status
        // text.
        EXPECT_EQ(nettest::bound_address(listening_socket(s.get())), c.bound);
    }
}

TEST(TcpServer, OpenFailuresSayWhy) {
    Stream first;
    // This server has to stay open through the whole loop, as it occupies the port of the "taken"
    // case. Error 98 is "address already in use" on Linux.
    ASSERT_TRUE(stropen(first.get(), STR_TCPSVR, STR_MODE_RW, ":0"));
    const std::string taken = ":" + std::to_string(listening_port(first.get()));
    // The mode belongs to the module and not to a stream. It must be set back to 0 after the loop,
    // or "localhost" would stop resolving in later tests.
    strsetresolvemode(1);
    struct Case {
        std::string path;
        std::string message;
    } cases[] = {
        {":abc", "port error: abc"},
        {":99999", "port error: 99999"},
        {taken, "bind error (98) : " + taken.substr(1)},
        {"localhost:0", "address error (localhost)"},  // resolution mode 1: numeric only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Stream s;
        EXPECT_FALSE(stropen(s.get(), STR_TCPSVR, STR_MODE_RW, c.path.c_str()));
        // A failed open still leaves its reason, state and error code in the record, so they can
        // be read without an open stream.
        EXPECT_EQ(message(s.get()), c.message);
        EXPECT_EQ(strstat(s.get(), nullptr), STR_STATE_ERROR);
        EXPECT_EQ(strgeterrorcode(s.get()), STR_ERR_OPEN);
    }
    strsetresolvemode(0);
}

// A TCP client stream against a listener of the test, with a held clock.
class TcpClientTest : public ::testing::Test {
protected:
    // The listener exists before SetUp runs, so its port is known. The open succeeds before any
    // connection is made, as connecting happens in the later polls. The two times are the
    // inactivity time-out and the reconnect interval, in milliseconds.
    void SetUp() override {
        path_ = "127.0.0.1:" + std::to_string(listener_.port());
        ASSERT_TRUE(stropen(client_.get(), STR_TCPCLI, STR_MODE_RW, path_.c_str()));
        strsettimeout(client_.get(), 0, 1000);
    }
    // Polls the client until the listener has a connection; the peer socket.
    int connect_peer() {
        // The peer is accepted once and then kept while the client catches up. The result of
        // poll_until is not checked here, so callers must test for -1. A valid socket alone does
        // not prove that the client reported the connection.
        int peer = -1;
        poll_until([&] {
            read_once(client_.get());
            if (peer < 0) peer = listener_.accept();
            return peer >= 0 && message(client_.get()) == "127.0.0.1";
        });
        return peer;
    }
    // Members are destroyed in reverse order, so the client closes before the listener, and the
    // clock is released last. The tick is also held before the client is opened, which keeps real
    // time out of its intervals.
    TestClock clock_;
    Listener listener_;
    Stream client_;
    std::string path_;
};

TEST_F(TcpClientTest, ReconnectsAfterThePeerClosesOnceTheIntervalPassed) {
    const int peer = connect_peer();
    ASSERT_GE(peer, 0);
    EXPECT_EQ(strstat(client_.get(), nullptr), STR_STATE_CONNECT);
    EXPECT_EQ(write_text(client_.get(), "up"), 2);
    EXPECT_EQ(recv_some(peer, 2), "up");
    EXPECT_GE(strgetfd(client_.get()), 0);  // active: a byte moved just now

    // Ends the accepted connection but leaves the listener usable: connect_peer() accepts from it
    // again further down.
    listener_.close_all();
    ASSERT_TRUE(poll_until([&] {
        read_once(client_.get());
        return message(client_.get()) == "disconnected";
    }));
    EXPECT_EQ(strgeterrorcode(client_.get()), STR_ERR_READ);
    EXPECT_EQ(strstat(client_.get(), nullptr), STR_STATE_ERROR);
    EXPECT_EQ(strgetfd(client_.get()), -1);
    // The tick is held, so these 50 ms of real time do not count towards the interval, however
    // slow the machine is.
    poll_for([&] { read_once(client_.get()); }, 50);
    EXPECT_LT(listener_.accept(), 0) << "reconnected before the interval";

    // One millisecond more than the interval of 1000 set in SetUp.
    clock_.advance(1001);
    const int again = connect_peer();
    ASSERT_GE(again, 0);
    EXPECT_EQ(message(client_.get()), "127.0.0.1");
    EXPECT_EQ(strgeterrorcode(client_.get()), STR_ERR_NONE);
    send_all(again, "back");
    std::string got;
    ASSERT_TRUE(poll_until([&] { return (got += read_once(client_.get())) == "back"; }));
}

TEST_F(TcpClientTest, DropsAConnectionSilentLongerThanTheInactivityTimeout) {
    // The time counts from the last byte received. At the second check 1800 ms have passed since
    // connecting but only 900 since "alive", so the connection stays. Another 101 make 1001, which
    // is over the limit of 1000.
    strsettimeout(client_.get(), 1000, 1000);
    const int peer = connect_peer();
    ASSERT_GE(peer, 0);
    clock_.advance(900);
    send_all(peer, "alive");
    ASSERT_TRUE(poll_until([&] { return read_once(client_.get()) == "alive"; }));
    clock_.advance(900);  // 900 ms after the last byte: still connected
    read_once(client_.get());
    EXPECT_EQ(message(client_.get()), "127.0.0.1");
    clock_.advance(101);
    read_once(client_.get());
    EXPECT_EQ(message(client_.get()), "timeout");
    EXPECT_EQ(recv_some(peer, 1, 1000), "");  // the connection is closed
}

TEST_F(TcpClientTest, RefusedConnectionWaitsTheIntervalBeforeTheNextAttempt) {
    Stream refused;
    // Nothing listens on this port yet, so the attempt fails with error 111, "connection refused"
    // on Linux. The server opened below takes the same port.
    const int port = nettest::free_port();
    const std::string path = "127.0.0.1:" + std::to_string(port);
    ASSERT_TRUE(stropen(refused.get(), STR_TCPCLI, STR_MODE_RW, path.c_str()));
    strsettimeout(refused.get(), 0, 1000);
    // The open itself does not report the refusal. It appears in a later poll, once the system has
    // answered.
    ASSERT_TRUE(poll_until([&] {
        read_once(refused.get());
        return message(refused.get()) == "connect error (111)";
    }));
    EXPECT_EQ(strgeterrorcode(refused.get()), STR_ERR_CONNECT);

    // The listener appears, but the next attempt waits for the interval.
    Stream server;
    ASSERT_TRUE(stropen(server.get(), STR_TCPSVR, STR_MODE_RW, (":" + std::to_string(port)).c_str()));
    poll_for([&] { read_once(refused.get()); }, 50);
    EXPECT_EQ(message(refused.get()), "connect error (111)");
    clock_.advance(1001);
    // The server is not polled here: its listen queue is enough for the client to count as
    // connected.
    ASSERT_TRUE(poll_until([&] {
        read_once(refused.get());
        return message(refused.get()) == "127.0.0.1";
    }));
}

TEST_F(TcpClientTest, NamesResolveByModeAndFailuresWaitTheModuleInterval) {
    strsetresolvemode(1);  // numeric addresses only
    Stream named;
    const std::string path = "localhost:" + std::to_string(listener_.port());
    // The open succeeds although the name cannot be resolved in this mode, because resolving is
    // left to the first poll.
    ASSERT_TRUE(stropen(named.get(), STR_TCPCLI, STR_MODE_RW, path.c_str()));
    read_once(named.get());
    EXPECT_EQ(message(named.get()), "address error (localhost)");
    EXPECT_EQ(strgeterrorcode(named.get()), STR_ERR_RESOLVE);
    EXPECT_EQ(strstat(named.get(), nullptr), STR_STATE_ERROR);
    strsetresolvemode(0);
    // Going back to mode 0 does not bring an early retry. The failed attempt keeps its message
    // until the interval is over.
    poll_for([&] { read_once(named.get()); }, 20);
    EXPECT_EQ(message(named.get()), "address error (localhost)");  // waits 10 s
    // No strsettimeout call was made for this stream, so the wait is the module's 10000 ms and not
    // the 1000 of the fixture's client.
    clock_.advance(10001);
    ASSERT_TRUE(poll_until([&] {
        read_once(named.get());
        // The message shows the name from the path and not the address it resolved to.
        return message(named.get()) == "localhost";
    }));
    EXPECT_GE(listener_.accept(), 0);
    // A bad port is found by the open itself, which returns false at once, unlike the name failure
    // above that needed a poll.
    EXPECT_FALSE(stropen(named.get(), STR_TCPCLI, STR_MODE_RW, "localhost:x"));
    EXPECT_EQ(message(named.get()), "port error: x");
}

// Sends 16 MiB from one stream to the other in writes of a given size while
// the other side reads only 3 KiB per poll; every write the sender's pending
// buffer cannot take yet is offered again, and once all is taken the sender
// is polled so it can send what it still keeps.
struct Transfer {
    std::string received;
    int refused = 0;  // writes that were not taken (the reader was behind)
};

// One thread drives both ends in turn: each round offers one write and reads at most 3072 bytes.
// With pieces of 4096 bytes the reader falls up to 1024 bytes further behind per round, so the
// system's buffers fill and writes start to be refused.
Transfer transfer(bytestream_t* from, bytestream_t* to, int piece) {
    const size_t total = 16u << 20;
    std::vector<uint8_t> data(total);
    uint32_t x = 12345;
    // A fixed start value gives the same bytes in every run. Their irregular pattern makes lost,
    // doubled or swapped parts show up in the final comparison, which constant data would hide.
    for (uint8_t& b : data) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
    Transfer t;
    t.received.reserve(total);
    size_t sent = 0;
    // Lost bytes would keep the loop from ever reaching the total. The limit uses real time, so
    // the test then fails instead of hanging.
    const auto deadline = nettest::Clock::now() + std::chrono::seconds(60);
    while (t.received.size() < total && nettest::Clock::now() < deadline) {
        if (sent == total) {
            EXPECT_EQ(read_once(from), "");  // a poll of the sender sends what it still keeps
        } else {
            const int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(piece), total - sent));
            // A write is taken whole or not at all. After a 0 the position stays where it is, so
            // the next round offers the same bytes again.
            const int w = strwrite(from, data.data() + sent, n);
            if (w == n) {
                sent += static_cast<size_t>(n);
            } else {
                EXPECT_EQ(w, 0) << "a write was cut";
                t.refused++;
            }
        }
        t.received += read_once(to, 3072);
    }
    EXPECT_EQ(sent, total);
    EXPECT_EQ(t.received.size(), total);
    // Comparing inside EXPECT_TRUE keeps a failure from printing two strings of 16 MiB.
    EXPECT_TRUE(t.received == std::string(data.begin(), data.end())) << "bytes differ";
    return t;
}

TEST(TcpTransfer, SixteenMegabytesEachWayAgainstASlowReaderArriveWhole) {
    for (int piece : {4096, 32768}) {
        SCOPED_TRACE(piece);
        Stream server, client;
        ASSERT_TRUE(stropen(server.get(), STR_TCPSVR, STR_MODE_RW, ":0"));
        const std::string path = "127.0.0.1:" + std::to_string(listening_port(server.get()));
        ASSERT_TRUE(stropen(client.get(), STR_TCPCLI, STR_MODE_RW, path.c_str()));
        // Both ends need polls to get connected: the client to finish its attempt and the server
        // to accept it.
        ASSERT_TRUE(poll_until([&] {
            read_once(client.get());
            read_once(server.get());
            return message(server.get()) == "127.0.0.1" && message(client.get()) == "127.0.0.1";
        }));
        // Both directions use the same connection one after the other. Each transfer compares from
        // its first byte, so anything left over from an earlier one would show as a difference.
        const Transfer down = transfer(server.get(), client.get(), piece);
        const Transfer up = transfer(client.get(), server.get(), piece);
        // A write is refused only while earlier bytes wait in the pending
        // buffer, which holds only the tails of partial sends.
        EXPECT_GT(down.refused, 0) << "the reader never fell behind";
        EXPECT_GT(up.refused, 0) << "the reader never fell behind";
        // The unchanged messages show that neither end dropped the connection or reconnected to a
        // different state while writes were being refused.
        EXPECT_EQ(message(server.get()), "127.0.0.1");
        EXPECT_EQ(message(client.get()), "127.0.0.1");
        EXPECT_EQ(strgeterrorcode(client.get()), STR_ERR_NONE);
    }
}

}  // namespace
