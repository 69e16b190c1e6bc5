// NTRIP caster streams: end to end with the NTRIP server and client streams
// carrying a real RTCM 3 capture, and request by request with plain sockets
// (replies, refusals, requests that arrive in pieces, time-outs), the source
// table, mount-point routing and the binding rules.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net_test_support.h"
#include "stream/stream.h"
#include "stream_test_support.h"
#include "test_data.h"
#include "trace_capture.h"

using nettest::connect_to;
using nettest::poll_for;
using nettest::poll_until;
using nettest::send_all;
using nettest::statx_field;
using streamtest::message;
using streamtest::read_once;
using streamtest::statx;
using streamtest::Stream;
using streamtest::TestClock;
using streamtest::write_text;
using testing::HasSubstr;
using testing::Not;
using vexal::testing::read_file;
using vexal::testing::TempDir;
using vexal::testing::write_file;

namespace {

const std::string TABLE =
    "STR;MNT1;Here;RTCM 3.3;1077(1),1087(1);2;GPS+GLO;NET;DEU;50.10;8.70;0;0;rcv;none;B;N;9600;\r\n"
    "STR;MNT2;There;RTCM 3.3;1005(10);2;GPS;NET;DEU;50.20;8.80;0;0;rcv;none;B;N;9600;\r\n"
    "ENDSOURCETABLE\r\n";
// Base64 of "user:pw", "user:wrong" (coreutils base64).
const std::string AUTH_OK = "Authorization: Basic dXNlcjpwdw==\r\n";
const std::string AUTH_WRONG = "Authorization: Basic dXNlcjp3cm9uZw==\r\n";
const std::string AGENT = "Source-Agent: NTRIP test\r\n";

int caster_port(bytestream_t* s) { return statx_field(statx(s), "    port  ="); }

// CRC-24Q of RTCM 3 frames (polynomial 0x1864CFB), bit by bit.
uint32_t crc24q(const uint8_t* p, size_t n) {
    uint32_t crc = 0;
    for (size_t i = 0; i < n; i++) {
        crc ^= static_cast<uint32_t>(p[i]) << 16;
        for (int b = 0; b < 8; b++) {
            crc <<= 1;
            if (crc & 0x1000000) crc ^= 0x1864CFB;
        }
    }
    return crc & 0xFFFFFF;
}

// RTCM 3 frames whose CRC checks, found by their preamble; `first` is where
// the first one starts and `end` where the last one ends.
int count_frames(const std::string& bytes, size_t* first, size_t* end) {
    const auto* d = reinterpret_cast<const uint8_t*>(bytes.data());
    int n = 0;
    *first = *end = 0;
    size_t i = 0;
    while (i + 6 <= bytes.size()) {
        if (d[i] == 0xD3) {
            const size_t len = ((d[i + 1] & 3u) << 8) | d[i + 2];
            if (i + 6 + len <= bytes.size() &&
                crc24q(d + i, 3 + len) == ((uint32_t{d[i + 3 + len]} << 16) | (d[i + 4 + len] << 8) | d[i + 5 + len])) {
                if (n++ == 0) *first = i;
                i += 6 + len;
                *end = i;
                continue;
            }
        }
        i++;
    }
    return n;
}

// Appends what waits on a plain socket to `into`; true once the peer has
// closed the connection (or reset it).
bool drain(int sock, std::string* into) {
    char buffer[65536];
    for (;;) {
        const ssize_t r = ::recv(sock, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (r > 0) {
            into->append(buffer, static_cast<size_t>(r));
            continue;
        }
        return r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
    }
}

// A caster: its sources side and its clients side, both on free loopback
// ports, with the test's source table; `relay` moves what sources send to
// the clients of their mount point.
class Caster {
public:
    explicit Caster(const std::string& clients_credentials = "user:pw@", const std::string& sources_password = "srcpw") {
        table_ = dir_.file("srctbl.txt");
        write_file(table_, TABLE);
        const std::string src_path = sources_password.empty() ? ":0" : ":" + sources_password + "@:0";
        EXPECT_TRUE(stropen(src.get(), STR_NTRIPCAS_S, STR_MODE_RW, src_path.c_str())) << message(src.get());
        EXPECT_TRUE(stropen(cli.get(), STR_NTRIPCAS_C, STR_MODE_RW, (clients_credentials + ":0").c_str()))
            << message(cli.get());
        EXPECT_TRUE(strsetsrctbl(src.get(), table_.c_str()));
        EXPECT_TRUE(strsetsrctbl(cli.get(), table_.c_str()));
        src_port = caster_port(src.get());
        cli_port = caster_port(cli.get());
    }
    // One poll of both sides; the bytes read from sources go to the clients
    // of their mount point (kept for the next poll while the clients are
    // busy).
    void relay() {
        read_once(cli.get());  // examines the clients' requests
        if (held_.empty()) {
            held_ = read_once(src.get(), 8192);
            if (held_.empty()) return;
            char mntpnt[STR_FIELD_LEN];
            strgetmntpnt(src.get(), mntpnt);
            strsetmntpnt(cli.get(), mntpnt);
        }
        if (write_text(cli.get(), held_) == static_cast<int>(held_.size())) held_.clear();
    }
    Stream src, cli;
    int src_port = 0, cli_port = 0;
    TempDir dir_;
    std::string table_;

private:
    std::string held_;
};

// A plain socket peer of the caster: sends a request (at once or in pieces)
// and collects the reply while the caster is polled.
struct Exchange {
    std::string reply;
    bool closed = false;
};

Exchange exchange(Caster& caster, int port, const std::string& request, size_t expect_bytes, int settle_ms = 100) {
    Exchange out;
    const int sock = connect_to(port);
    EXPECT_GE(sock, 0);
    send_all(sock, request);
    auto step = [&] {
        caster.relay();
        out.closed = out.closed || drain(sock, &out.reply);
        return out.closed;
    };
    poll_until([&] { return step() || (expect_bytes && out.reply.size() >= expect_bytes); }, 3000);
    if (!out.closed) poll_for([&] { step(); }, settle_ms);
    ::close(sock);
    return out;
}

TEST(CasterEndToEnd, SourceStreamReachesOnlyTheClientsOfItsMountPoint) {
    VEXAL_DATA_FILE(rtcm_path, "binary/rtcm3/gnssconv_msm7.rtcm");
    const std::string rtcm = read_file(rtcm_path);
    Caster caster;
    const std::string at_cli = "user:pw@127.0.0.1:" + std::to_string(caster.cli_port);
    Stream mnt1, mnt2, server;
    ASSERT_TRUE(stropen(mnt1.get(), STR_NTRIPCLI, STR_MODE_R, (at_cli + "/MNT1").c_str()));
    ASSERT_TRUE(stropen(mnt2.get(), STR_NTRIPCLI, STR_MODE_R, (at_cli + "/MNT2").c_str()));
    std::string got1, got2;
    ASSERT_TRUE(poll_until([&] {
        caster.relay();
        got1 += read_once(mnt1.get());
        got2 += read_once(mnt2.get());
        return strstat(mnt1.get(), nullptr) == STR_STATE_CONNECT && strstat(mnt2.get(), nullptr) == STR_STATE_CONNECT;
    })) << message(mnt1.get()) << " / " << message(mnt2.get());

    const std::string server_path =
        ":srcpw@127.0.0.1:" + std::to_string(caster.src_port) + "/MNT1:STR;MNT1;Here;RTCM 3.3";
    ASSERT_TRUE(stropen(server.get(), STR_NTRIPSVR, STR_MODE_W, server_path.c_str()));
    size_t sent = 0;
    ASSERT_TRUE(poll_until(
        [&] {
            if (sent < rtcm.size()) {
                const int n = static_cast<int>(std::min<size_t>(1000, rtcm.size() - sent));
                sent += static_cast<size_t>(write_text(server.get(), rtcm.substr(sent, static_cast<size_t>(n))));
            }
            caster.relay();
            got1 += read_once(mnt1.get());
            got2 += read_once(mnt2.get());
            return got1.size() >= rtcm.size();
        },
        10000))
        << "sent " << sent << ", received " << got1.size() << ": " << message(server.get());
    EXPECT_TRUE(got1 == rtcm) << "the client of MNT1 received other bytes than the capture";
    size_t first = 0, end = 0;
    // 182 frames from byte 479 to the end, counted by an independent script.
    EXPECT_EQ(count_frames(got1, &first, &end), 182);
    EXPECT_EQ(first, 479u);
    EXPECT_EQ(end, rtcm.size());
    poll_for([&] { got2 += read_once(mnt2.get()); caster.relay(); }, 50);
    EXPECT_EQ(got2, "") << "the client of MNT2 received data of MNT1";

    // The caster shows the accepted source, never its password.
    char mntpnt[STR_FIELD_LEN];
    EXPECT_TRUE(strgetmntpnt(caster.src.get(), mntpnt));
    EXPECT_STREQ(mntpnt, "MNT1");
    const std::string text = statx(caster.src.get());
    EXPECT_THAT(text, HasSubstr("ntripc:\n  state   = "));
    EXPECT_THAT(text, HasSubstr("  type    = 0\n  mntpnt  = MNT1\n"));
    EXPECT_THAT(text, HasSubstr("    mntpnt= MNT1\n    str   = STR;MNT1;Here;RTCM 3.3\n"));
    EXPECT_THAT(text, Not(HasSubstr("srcpw")));

    // A second source for MNT1 is refused while the first one is on.
    const Exchange busy = exchange(caster, caster.src_port, "SOURCE srcpw MNT1\r\n" + AGENT + "\r\n", 0);
    EXPECT_EQ(busy.reply, "ERROR - Bad Mountpoint\r\n");
    EXPECT_TRUE(busy.closed);
}

struct RequestCase {
    const char* what;
    bool sources;  // to the sources side, else the clients side
    std::string request;
    std::string reply;  // the whole reply, or the beginning of an HTTP or source-table head
    bool closed;
};

// An HTTP head of a reply: up to and with its empty line ("" when the head
// is not complete).
std::string head_of(const std::string& reply) {
    const size_t end = reply.find("\r\n\r\n");
    return end == std::string::npos ? "" : reply.substr(0, end + 4);
}

const std::string NTRIP2_OK = "HTTP/1.1 200 OK\r\nNtrip-Version: Ntrip/2.0\r\n";
const std::string NTRIP1_401 = "HTTP/1.0 401 Unauthorized\r\n";

TEST(CasterRequests, RepliesAndRefusals) {
    const std::string get1 = "GET /MNT1 HTTP/1.0\r\nUser-Agent: NTRIP test\r\n";
    const RequestCase cases[] = {
        {"client with credentials", false, get1 + AUTH_OK + "\r\n", "ICY 200 OK\r\n", false},
        {"NTRIP 2 client", false, "GET /MNT1 HTTP/1.1\r\nNtrip-Version: Ntrip/2.0\r\n" + AUTH_OK + "\r\n",
         NTRIP2_OK, false},
        {"other Ntrip-Version value", false, "GET /MNT1 HTTP/1.1\r\nNtrip-Version: Ntrip/2.0x\r\n" + AUTH_OK + "\r\n",
         "ICY 200 OK\r\n", false},
        {"header names in any case", false, "GET /MNT1 HTTP/1.1\r\nntrip-version: Ntrip/2.0\r\nauthorization: Basic dXNlcjpwdw==\r\n\r\n",
         NTRIP2_OK, false},
        // A mount point is matched by its whole name: a longer one is unknown.
        {"mount point with a longer name", false, "GET /MNT1x HTTP/1.0\r\n" + AUTH_OK + "\r\n",
         "SOURCETABLE 200 OK\r\n", true},
        {"mount point with a shorter name", false, "GET /MNT HTTP/1.0\r\n" + AUTH_OK + "\r\n",
         "SOURCETABLE 200 OK\r\n", true},
        {"NTRIP 2 client of a longer name", false,
         "GET /MNT2x HTTP/1.1\r\nNtrip-Version: Ntrip/2.0\r\n" + AUTH_OK + "\r\n", NTRIP2_OK, true},
        {"client without credentials", false, get1 + "\r\n", NTRIP1_401, true},
        {"client with empty credentials", false, get1 + "Authorization: Basic \r\n\r\n", NTRIP1_401, true},
        {"client with wrong credentials", false, get1 + AUTH_WRONG + "\r\n", NTRIP1_401, true},
        {"NTRIP 2 client without credentials", false, "GET /MNT1 HTTP/1.1\r\nNtrip-Version: Ntrip/2.0\r\n\r\n",
         "HTTP/1.1 401 Unauthorized\r\nNtrip-Version: Ntrip/2.0\r\n", true},
        {"client of an unknown mount point", false, "GET /MNT9 HTTP/1.0\r\n" + AUTH_OK + "\r\n",
         "SOURCETABLE 200 OK\r\n", true},
        {"client of no mount point", false, "GET / HTTP/1.0\r\n\r\n", "SOURCETABLE 200 OK\r\n", true},
        {"method other than GET", false, "POST /MNT1 HTTP/1.0\r\n" + AUTH_OK + "\r\n", "", true},
        {"target without slash", false, "GET MNT1 HTTP/1.0\r\n" + AUTH_OK + "\r\n", "", true},
        {"malformed header", false, get1 + "Bad header\r\n\r\n", "", true},
        {"source request to the clients side", false, "SOURCE srcpw MNT1\r\n" + AGENT + "\r\n", "", true},

        {"source", true, "SOURCE srcpw MNT2\r\n" + AGENT + "STR: STR;MNT2\r\n\r\n", "ICY 200 OK\r\n", false},
        {"source with a wrong password", true, "SOURCE wrong MNT2\r\n" + AGENT + "\r\n", "ERROR - Bad Pasword\r\n",
         true},
        {"source of an unknown mount point", true, "SOURCE srcpw MNT3\r\n" + AGENT + "\r\n",
         "ERROR - Bad Mountpoint\r\n", true},
        {"source without mount point", true, "SOURCE srcpw\r\n" + AGENT + "\r\n", "ERROR - Bad Mountpoint\r\n", true},
        {"source with blanks between the words", true, "SOURCE srcpw   MNT2\r\n" + AGENT + "\r\n", "ICY 200 OK\r\n",
         false},
        {"source with an empty password", true, "SOURCE  MNT2\r\n" + AGENT + "\r\n", "ERROR - Bad Pasword\r\n", true},
        {"source without agent", true, "SOURCE srcpw MNT2\r\n\r\n", "", true},
        {"client request to the sources side", true, get1 + AUTH_OK + "\r\n", "", true},
    };
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.what);
        Caster caster;
        const Exchange e = exchange(caster, c.sources ? caster.src_port : caster.cli_port, c.request, c.reply.size());
        EXPECT_EQ(e.reply.substr(0, c.reply.size()), c.reply);
        if (c.reply.rfind("SOURCETABLE", 0) != 0 && c.reply.rfind("HTTP/", 0) != 0) {
            EXPECT_EQ(e.reply, c.reply);
        }
        EXPECT_EQ(e.closed, c.closed);
        if (c.reply.rfind("HTTP/", 0) == 0) {
            // A whole head, with the fields its kind needs.
            const std::string head = head_of(e.reply);
            ASSERT_FALSE(head.empty()) << e.reply;
            if (c.reply.find(" 401 ") != std::string::npos) {
                EXPECT_THAT(head, HasSubstr("\r\nWWW-Authenticate: Basic realm=\"/MNT1\"\r\n"));
                EXPECT_THAT(head, HasSubstr("\r\nContent-Length: " + std::to_string(e.reply.size() - head.size())));
            } else if (c.closed) {
                EXPECT_THAT(head, HasSubstr("\r\nContent-Type: gnss/sourcetable\r\n"));
                EXPECT_TRUE(e.reply.substr(head.size()) == TABLE) << e.reply;
            } else {
                EXPECT_THAT(head, HasSubstr("\r\nContent-Type: gnss/data\r\n"));
                EXPECT_THAT(head, HasSubstr("\r\nTransfer-Encoding: chunked\r\n"));
                EXPECT_EQ(e.reply, head);
            }
        }
    }
}

// The source table reply: its head, then exactly Content-Length bytes of
// table.
void expect_source_table(const std::string& reply, const std::string& table) {
    const size_t head_end = reply.find("\r\n\r\n");
    ASSERT_NE(head_end, std::string::npos) << reply;
    const std::string head = reply.substr(0, head_end + 4);
    EXPECT_EQ(head.rfind("SOURCETABLE 200 OK\r\nServer: DARAVO 1.2.7 \r\nDate: ", 0), 0u) << head;
    EXPECT_THAT(head, HasSubstr(" UTC\r\nConnection: close\r\nContent-Type: text/plain\r\nContent-Length: " +
                                std::to_string(table.size()) + "\r\n\r\n"));
    EXPECT_TRUE(reply.substr(head.size()) == table) << "table of " << reply.size() - head.size() << " bytes";
}

TEST(CasterRequests, SourceTableGoesOutWholeBeforeTheConnectionCloses) {
    Caster caster;
    Exchange e = exchange(caster, caster.cli_port, "GET / HTTP/1.0\r\n\r\n", 0);
    EXPECT_TRUE(e.closed);
    expect_source_table(e.reply, TABLE);

    // A table far larger than the socket buffers arrives whole as well.
    std::string big;
    for (int i = 0; big.size() < 600000; i++) {
        big += "STR;BIG" + std::to_string(i) + ";Somewhere;RTCM 3.3;1077(1);2;GPS;NET;DEU;50.1;8.7;0;0;rcv;none;B;N;9600;\r\n";
    }
    big += "ENDSOURCETABLE\r\n";
    write_file(caster.dir_.file("big.txt"), big);
    ASSERT_TRUE(strsetsrctbl(caster.cli.get(), caster.dir_.file("big.txt").c_str()));
    e = exchange(caster, caster.cli_port, "GET /NONE HTTP/1.0\r\n\r\n", 0);
    EXPECT_TRUE(e.closed);
    expect_source_table(e.reply, big);
}

TEST(CasterRequests, PathStringIsTheSourceTableAndNoPasswordMeansNoCheck) {
    Stream cli;
    ASSERT_TRUE(stropen(cli.get(), STR_NTRIPCAS_C, STR_MODE_RW, ":0/:STR;ONE;x"));
    const int port = caster_port(cli.get());
    const int sock = connect_to(port);
    send_all(sock, "GET / HTTP/1.0\r\n\r\n");
    std::string reply;
    poll_until([&] {
        read_once(cli.get());
        return drain(sock, &reply);
    });
    ::close(sock);
    expect_source_table(reply, "STR;ONE;x\r\nENDSOURCETABLE\r\n");

    // Without a password any client of a listed mount point is accepted, and
    // a source without password ("SOURCE  MNT") too.
    Stream src;
    ASSERT_TRUE(stropen(src.get(), STR_NTRIPCAS_S, STR_MODE_RW, ":0/:STR;ONE;x"));
    const int src_sock = connect_to(caster_port(src.get()));
    send_all(src_sock, "SOURCE  ONE\r\n" + AGENT + "\r\n");
    std::string accepted;
    poll_until([&] {
        read_once(src.get());
        return drain(src_sock, &accepted) || accepted.size() >= 12;
    });
    ::close(src_sock);
    EXPECT_EQ(accepted, "ICY 200 OK\r\n");

    const int sock2 = connect_to(port);
    send_all(sock2, "GET /ONE HTTP/1.0\r\n\r\n");
    std::string ok;
    poll_until([&] {
        read_once(cli.get());
        return drain(sock2, &ok) || ok.size() >= 12;
    });
    ::close(sock2);
    EXPECT_EQ(ok, "ICY 200 OK\r\n");
}

// Requests arriving in pieces wait for their end (the connection is not
// dropped for an incomplete head).
TEST(CasterRequests, RequestWrittenByteByByteWithPausesIsAccepted) {
    const struct {
        bool sources;
        std::string request;
    } cases[] = {
        {false, "GET /MNT1 HTTP/1.0\r\nUser-Agent: NTRIP test\r\n" + AUTH_OK + "\r\n"},
        {true, "SOURCE srcpw MNT2\r\n" + AGENT + "\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        Caster caster;
        const int sock = connect_to(c.sources ? caster.src_port : caster.cli_port);
        std::string reply;
        auto poll_reply = [&] {
            caster.relay();
            return drain(sock, &reply);
        };
        for (size_t i = 0; i < c.request.size(); i++) {
            send_all(sock, c.request.substr(i, 1));
            bool closed = false;
            poll_for([&] { closed = closed || poll_reply(); }, 3);
            ASSERT_FALSE(closed) << "dropped after " << i + 1 << " bytes";
            ASSERT_TRUE(reply.empty() || i + 1 == c.request.size()) << "answered after " << i + 1 << " bytes";
        }
        poll_until([&] { return poll_reply() || reply.size() >= 12; });
        EXPECT_EQ(reply, "ICY 200 OK\r\n");
        ::close(sock);
    }
}

TEST(CasterRequests, IncompleteRequestIsDroppedAfterTheInactivityTimeoutOrOverflow) {
    TestClock clock;
    streamtest::default_settings();
    Caster caster;
    for (int port : {caster.cli_port, caster.src_port}) {
        SCOPED_TRACE(port);
        const int sock = connect_to(port);
        send_all(sock, port == caster.cli_port ? "GET /MNT1 HTTP/1.0\r\n" : "SOURCE srcpw MNT1\r\n");
        bool closed = false;
        std::string ignored;
        auto step = [&] {
            caster.relay();
            closed = closed || drain(sock, &ignored);
            return closed;
        };
        poll_for(step, 30);
        clock.advance(10000);
        poll_for(step, 30);
        EXPECT_FALSE(closed) << "dropped before the time-out";
        clock.advance(1);
        EXPECT_TRUE(poll_until(step, 2000)) << "kept after the time-out";
        ::close(sock);
    }
    // 32767 bytes without the end of a head.
    for (int port : {caster.cli_port, caster.src_port}) {
        SCOPED_TRACE(port);
        const int sock = connect_to(port);
        send_all(sock, port == caster.cli_port ? "GET /MNT1 HTTP/1.0\r\nX: " : "SOURCE srcpw MNT1\r\n");
        send_all(sock, std::string(32767, 'a'));
        std::string ignored;
        EXPECT_TRUE(poll_until([&] {
            caster.relay();
            return drain(sock, &ignored);
        }));
        ::close(sock);
    }
}

// A request trickling in one byte a second never hits the inactivity
// time-out, but it must be whole within 10 s of its connection.
TEST(CasterRequests, RequestTricklingInIsDroppedAtItsDeadline) {
    TestClock clock;
    streamtest::default_settings();
    Caster caster;
    for (int port : {caster.cli_port, caster.src_port}) {
        SCOPED_TRACE(port);
        const std::string request = port == caster.cli_port ? "GET /MNT1 HTTP/1.0\r\nUser-Agent: slow\r\n"
                                                            : "SOURCE srcpw MNT1\r\nSource-Agent: slow\r\n";
        const int sock = connect_to(port);
        bool closed = false;
        std::string ignored;
        auto step = [&] {
            caster.relay();
            closed = closed || drain(sock, &ignored);
            return closed;
        };
        poll_for(step, 20);
        for (int second = 1; second <= 10 && !closed; second++) {
            send_all(sock, request.substr(static_cast<size_t>(second - 1), 1));
            poll_for(step, 5);
            clock.advance(1000);
            poll_for(step, 5);
        }
        EXPECT_FALSE(closed) << "dropped before its deadline";
        clock.advance(1);
        send_all(sock, request.substr(10, 1));
        EXPECT_TRUE(poll_until(step, 2000)) << "kept past its deadline";
        ::close(sock);
    }
}

// 32 connections sending their request a byte a second (more than the slots)
// take at most half the slots: a client or source that sends its request at
// once is served within 2 s, and the clients already served keep their data.
TEST(CasterRequests, TricklingConnectionsLeaveSlotsForWholeRequests) {
    TestClock clock;
    streamtest::default_settings();
    Caster caster;
    const int served = connect_to(caster.cli_port);
    send_all(served, "GET /MNT1 HTTP/1.0\r\n" + AUTH_OK + "\r\n");
    std::string served_data;
    ASSERT_TRUE(poll_until([&] {
        caster.relay();
        drain(served, &served_data);
        return served_data.size() >= 12;
    }));
    for (int port : {caster.cli_port, caster.src_port}) {
        SCOPED_TRACE(port);
        std::vector<int> slow;
        for (int i = 0; i < 32; i++) {
            slow.push_back(connect_to(port));
            ASSERT_GE(slow.back(), 0);
            send_all(slow.back(), port == caster.cli_port ? "G" : "S");
            caster.relay();
        }
        for (int second = 0; second < 3; second++) {
            clock.advance(1000);
            for (int sock : slow) send_all(sock, "E");
            poll_for([&] { caster.relay(); }, 20);
        }
        const int fresh = connect_to(port);
        ASSERT_GE(fresh, 0);
        send_all(fresh, port == caster.cli_port ? "GET /MNT1 HTTP/1.0\r\n" + AUTH_OK + "\r\n"
                                                : "SOURCE srcpw MNT2\r\n" + AGENT + "\r\n");
        std::string reply;
        EXPECT_TRUE(poll_until(
            [&] {
                caster.relay();
                drain(fresh, &reply);
                return reply.size() >= 12;
            },
            2000));
        EXPECT_EQ(reply, "ICY 200 OK\r\n");
        if (port == caster.cli_port) {
            ASSERT_TRUE(strsetmntpnt(caster.cli.get(), "MNT1"));
            EXPECT_EQ(write_text(caster.cli.get(), "rtcm"), 4);
            EXPECT_TRUE(poll_until([&] { return drain(fresh, &reply), reply.size() >= 16; }, 2000));
            EXPECT_EQ(reply, "ICY 200 OK\r\nrtcm");
        }
        ::close(fresh);
        for (int sock : slow) ::close(sock);
    }
    EXPECT_TRUE(poll_until([&] { return drain(served, &served_data), served_data.size() >= 16; }, 2000));
    EXPECT_EQ(served_data, "ICY 200 OK\r\nrtcm");
    ::close(served);
}

// An accepted NTRIP client on a plain socket, reading what the caster sends.
struct Listener {
    int sock = -1;
    std::string data;
    void poll() { drain(sock, &data); }
};

TEST(CasterRouting, WritesGoToTheCurrentMountPointOrToAll) {
    Caster caster;
    std::vector<Listener> clients(3);
    const char* mounts[] = {"MNT1", "MNT1", "MNT2"};
    for (size_t i = 0; i < clients.size(); i++) {
        clients[i].sock = connect_to(caster.cli_port);
        send_all(clients[i].sock, std::string("GET /") + mounts[i] + " HTTP/1.0\r\n" + AUTH_OK + "\r\n");
        ASSERT_TRUE(poll_until([&] {
            caster.relay();
            clients[i].poll();
            return clients[i].data == "ICY 200 OK\r\n";
        })) << i << ": " << clients[i].data;
        clients[i].data.clear();
    }
    auto send = [&](const char* mount, const std::string& bytes) {
        ASSERT_TRUE(strsetmntpnt(caster.cli.get(), mount));
        char now[STR_FIELD_LEN];
        ASSERT_TRUE(strgetmntpnt(caster.cli.get(), now));
        EXPECT_STREQ(now, mount);
        ASSERT_TRUE(poll_until([&] { return write_text(caster.cli.get(), bytes) == static_cast<int>(bytes.size()); }));
    };
    send("MNT1", "a");
    send("MNT2", "b");
    send("", "c");
    ASSERT_TRUE(strsetmntpnt(caster.cli.get(), "MNT9"));
    EXPECT_EQ(write_text(caster.cli.get(), "d"), 0) << "no client of MNT9";
    poll_for([&] {
        for (Listener& l : clients) l.poll();
    }, 50);
    EXPECT_EQ(clients[0].data, "ac");
    EXPECT_EQ(clients[1].data, "ac");
    EXPECT_EQ(clients[2].data, "bc");
    for (Listener& l : clients) ::close(l.sock);
}

TEST(CasterRouting, MountPointCallsOnOtherKinds) {
    Stream mem;
    ASSERT_TRUE(stropen(mem.get(), STR_MEMBUF, STR_MODE_RW, "64"));
    char mntpnt[STR_FIELD_LEN] = "x";
    EXPECT_FALSE(strgetmntpnt(mem.get(), mntpnt));
    EXPECT_STREQ(mntpnt, "");
    EXPECT_FALSE(strsetmntpnt(mem.get(), "MNT1"));
    EXPECT_TRUE(strsetsrctbl(mem.get(), "/no/such/file")) << "other kinds: nothing to do";
    Caster caster;
    TraceCapture trace(2);
    EXPECT_FALSE(strsetsrctbl(caster.cli.get(), caster.dir_.file("missing.txt").c_str()));
    EXPECT_THAT(trace.text(), HasSubstr("strsetsrctbl: file open error"));
    // The old table stays.
    const Exchange e = exchange(caster, caster.cli_port, "GET / HTTP/1.0\r\n\r\n", 0);
    expect_source_table(e.reply, TABLE);
}

TEST(CasterTable, ReplacedWhileClientsAreAnswered) {
    Caster caster;
    const std::string other = "STR;OTHER;x\r\nENDSOURCETABLE\r\n";
    write_file(caster.dir_.file("other.txt"), other);
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        for (int i = 0; !stop.load(); i++) {
            strsetsrctbl(caster.cli.get(), caster.dir_.file(i % 2 ? "other.txt" : "srctbl.txt").c_str());
        }
    });
    int first = 0, second = 0;
    for (int i = 0; i < 20; i++) {
        const Exchange e = exchange(caster, caster.cli_port, "GET / HTTP/1.0\r\n\r\n", 0);
        EXPECT_TRUE(e.closed);
        const bool is_other = e.reply.find("STR;OTHER") != std::string::npos;
        expect_source_table(e.reply, is_other ? other : TABLE);
        (is_other ? second : first)++;
    }
    stop.store(true);
    swapper.join();
    EXPECT_EQ(first + second, 20);
}

TEST(CasterOpen, BindsLoopbackUnlessAnAddressIsGivenAndKeepsDefaultPorts) {
    struct Case {
        int type;
        const char* path;
        const char* address;
    } cases[] = {
        {STR_NTRIPCAS_C, ":0", "127.0.0.1"},
        {STR_NTRIPCAS_C, "user:pw@:0/mnt", "127.0.0.1"},
        {STR_NTRIPCAS_S, "0.0.0.0:0", "0.0.0.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Stream s;
        ASSERT_TRUE(stropen(s.get(), c.type, STR_MODE_RW, c.path));
        EXPECT_THAT(statx(s.get()), HasSubstr(std::string("  svr:\n    state = 1\n    saddr = ") + c.address + "\n"));
        EXPECT_EQ(strstat(s.get(), nullptr), STR_STATE_WAIT);
    }
    // Empty ports: 2101 for clients, 80 for sources (where the port is taken
    // or not ours to bind, the failure names it).
    const struct {
        int type;
        int port;
    } defaults[] = {{STR_NTRIPCAS_C, 2101}, {STR_NTRIPCAS_S, 80}};
    for (const auto& d : defaults) {
        Stream s;
        if (stropen(s.get(), d.type, STR_MODE_RW, "")) {
            EXPECT_EQ(caster_port(s.get()), d.port);
        } else {
            EXPECT_THAT(message(s.get()), HasSubstr(": " + std::to_string(d.port)));
        }
    }
    // A port that is no number, and a length-prefixed path that is malformed.
    Stream bad;
    EXPECT_FALSE(stropen(bad.get(), STR_NTRIPCAS_C, STR_MODE_RW, ":port"));
    EXPECT_EQ(strstat(bad.get(), nullptr), STR_STATE_ERROR);
    EXPECT_EQ(strgeterrorcode(bad.get()), STR_ERR_OPEN);
    ASSERT_TRUE(strsetntrippathfmt(1));
    EXPECT_FALSE(stropen(bad.get(), STR_NTRIPCAS_C, STR_MODE_RW, "4:user"));
    // The length-prefixed format: user, password, address, port, mount, table.
    {
        TraceCapture trace(3);
        Stream s;
        ASSERT_TRUE(stropen(s.get(), STR_NTRIPCAS_C, STR_MODE_RW, "4:user4:p:w@9:127.0.0.11:00:5:STR;A"));
        EXPECT_THAT(statx(s.get()), HasSubstr("  user    = user\n"));
        const int port = caster_port(s.get());
        strsetntrippathfmt(0);
        EXPECT_THAT(trace.text(), Not(HasSubstr("p:w@")));
        const int sock = connect_to(port);
        send_all(sock, "GET /A HTTP/1.0\r\nAuthorization: Basic " + std::string("dXNlcjpwOndA") + "\r\n\r\n");
        std::string reply;
        poll_until([&] {
            read_once(s.get());
            return drain(sock, &reply) || reply.size() >= 12;
        });
        ::close(sock);
        EXPECT_EQ(reply, "ICY 200 OK\r\n");
    }
    strsetntrippathfmt(0);
}

}  // namespace

// ---- peers nobody here wrote: curl and gpsd as NTRIP 2 clients ----

namespace {

// A client program run in the background while the test polls the caster.
class Peer {
public:
    explicit Peer(const std::string& command) : thread_([this, command] {
        status_ = std::system(command.c_str());
        done_ = true;
    }) {}
    ~Peer() {
        if (thread_.joinable()) thread_.join();
    }
    bool done() const { return done_; }
    int status() {
        if (thread_.joinable()) thread_.join();
        return status_;
    }

private:
    std::atomic<bool> done_{false};
    int status_ = -1;
    std::thread thread_;
};

bool have_program(const char* name) {
    return std::system((std::string("command -v ") + name + " > /dev/null 2>&1").c_str()) == 0;
}

}  // namespace

// curl (Debian's) speaks NTRIP 2 to the caster without --http0.9: it reads
// the source table, gets a 401 it can answer (the realm and scheme it needs,
// then the credentials), and reads a mount point's RTCM 3 data out of the
// chunks byte for byte until the caster closes.
TEST(CasterNtrip2, CurlReadsTheTableAndTheData) {
    if (!have_program("curl")) GTEST_SKIP() << "curl not installed";
    VEXAL_DATA_FILE(rtcm_path, "binary/rtcm3/gnssconv_msm7.rtcm");
    const std::string rtcm = read_file(rtcm_path);
    auto caster = std::make_unique<Caster>();
    TempDir dir;
    const std::string url = "http://127.0.0.1:" + std::to_string(caster->cli_port);
    auto curl = [&](const std::string& args, const std::string& name) {
        return "curl -sS --max-time 30 -H 'Ntrip-Version: Ntrip/2.0' " + args + " -o '" + dir.file(name) +
               "' -w '%{http_code} %{content_type}' > '" + dir.file(name + ".meta") + "' 2> '" +
               dir.file(name + ".err") + "'";
    };
    auto run = [&](const std::string& command) {
        Peer peer(command);
        poll_until([&] {
            read_once(caster->cli.get());
            return peer.done();
        }, 30000);
        return peer.status();
    };

    EXPECT_EQ(run(curl(url + "/", "table")), 0) << read_file(dir.file("table.err"));
    EXPECT_EQ(read_file(dir.file("table.meta")), "200 gnss/sourcetable");
    EXPECT_TRUE(read_file(dir.file("table")) == TABLE);

    EXPECT_EQ(run(curl(url + "/MNT1", "refused")), 0) << read_file(dir.file("refused.err"));
    EXPECT_EQ(read_file(dir.file("refused.meta")), "401 text/plain");

    // --anyauth: curl sends credentials only as the 401's WWW-Authenticate
    // asks for them.
    Peer data(curl("--anyauth -u user:pw " + url + "/MNT1", "data"));
    strsetmntpnt(caster->cli.get(), "MNT1");
    size_t sent = 0;
    ASSERT_TRUE(poll_until([&] {
        read_once(caster->cli.get());
        if (sent < rtcm.size()) {
            const size_t n = std::min<size_t>(1000, rtcm.size() - sent);
            const int r = write_text(caster->cli.get(), rtcm.substr(sent, n));
            if (r > 0) sent += static_cast<size_t>(r);
        }
        return sent == rtcm.size() || data.done();
    }, 20000)) << "sent " << sent;
    poll_for([&] { read_once(caster->cli.get()); }, 200);
    caster.reset();  // the caster ends the stream with the last chunk
    EXPECT_EQ(data.status(), 0) << read_file(dir.file("data.err"));
    EXPECT_EQ(read_file(dir.file("data.meta")), "200 gnss/data");
    const std::string got = read_file(dir.file("data"));
    EXPECT_TRUE(got == rtcm) << "curl received " << got.size() << " of " << rtcm.size() << " bytes";
    size_t first = 0, end = 0;
    EXPECT_EQ(count_frames(got, &first, &end), 182);
}

// gpsd (Debian's; version 3.22 is an NTRIP 1 client) takes the caster as
// its NTRIP source: it reads the source table, asks for the mount point and
// decodes every RTCM 3 frame of the capture (182, by an independent count)
// from the data it gets.
TEST(CasterNtrip1, GpsdDecodesEveryFrameOfTheMountPoint) {
    if (!have_program("gpsd")) GTEST_SKIP() << "gpsd not installed";
    VEXAL_DATA_FILE(rtcm_path, "binary/rtcm3/gnssconv_msm7.rtcm");
    const std::string rtcm = read_file(rtcm_path);
    Caster caster;
    TempDir dir;
    const std::string pidfile = dir.file("gpsd.pid");
    const std::string log = dir.file("gpsd.log");
    const std::string source = "ntrip://user:pw@127.0.0.1:" + std::to_string(caster.cli_port) + "/MNT1";
    // -n: reads its source without waiting for a client; -D 6: logs every
    // packet it decodes. Ended by its process id (or the time-out).
    Peer gpsd("timeout 40 gpsd -N -n -D 6 -G -S " + std::to_string(nettest::free_port()) + " -F '" +
              dir.file("gpsd.sock") + "' -P '" + pidfile + "' '" + source + "' > '" + log + "' 2>&1");
    strsetmntpnt(caster.cli.get(), "MNT1");
    size_t sent = 0;
    auto decoded = [&] {
        const std::string text = read_file(log);
        int n = 0;
        for (size_t at = text.find("packet type 18 from"); at != std::string::npos; at = text.find("packet type 18 from", at + 1)) n++;
        return n;
    };
    // The capture goes out once, then again while gpsd is still starting up
    // (it may take its first connection for the source table alone).
    size_t rounds = 0;
    poll_until([&] {
        read_once(caster.cli.get());
        if (sent == rtcm.size()) {
            if (decoded() >= 181 || gpsd.done()) return true;
            sent = 0;
            rounds++;
        }
        const size_t n = std::min<size_t>(500, rtcm.size() - sent);
        const int r = write_text(caster.cli.get(), rtcm.substr(sent, n));
        if (r > 0) sent += static_cast<size_t>(r);
        return false;
    }, 30000);
    poll_for([&] { read_once(caster.cli.get()); }, 300);  // any later packet is logged too
    const int frames = decoded();
    if (!gpsd.done()) std::system(("kill $(cat '" + pidfile + "') 2>/dev/null").c_str());
    gpsd.status();
    const std::string text = read_file(log);
    EXPECT_THAT(text, HasSubstr("next Ntrip source table line")) << text.substr(0, 2000);
    // Every frame, the first one possibly taken while gpsd identifies its
    // source rather than logged as a packet.
    EXPECT_GE(frames, 181) << text.substr(0, 4000);
    if (rounds == 0) EXPECT_LE(frames, 182);
    EXPECT_THAT(text, HasSubstr("identified as type RTCM104V3"));
}
