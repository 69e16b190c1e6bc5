// TLS on the TCP client against `openssl s_server` on 127.0.0.1 with
// certificates made here; trust comes only from SSL_CERT_FILE.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "net_test_support.h"
#include "stream/stream_tcp.h"
#include "stream_test_support.h"
#include "test_data.h"
#include "trace_capture.h"

using nettest::Child;
using nettest::Peer;
using nettest::PeerConn;
using nettest::poll_for;
using nettest::poll_until;
using nettest::ScopedEnv;
using streamtest::TestClock;

namespace {

// Runs the TCP client's TLS mode against a child `openssl s_server`, plus one plain TCP peer, and
// checks both a working session and failed handshakes. The suite makes two certificates once; each
// test picks the trusted one through the environment, opens a client and then drives it by
// polling, since connect, handshake and data advance only through repeated wait or read calls. The
// trust variable has to be in place before the client connects, because the TLS context loads its
// trusted certificates when it is created.
class TlsTest : public ::testing::Test {
protected:
    // The certificates are made once and shared by the tests. A failure is only recorded in ok_
    // here, and SetUp() turns it into a fatal failure that keeps the test body from running.
    static void SetUpTestSuite() {
        dir_ = new vexal::testing::TempDir;
        // "good" names this host; "other" names another host only.
        ok_ = nettest::make_certificate(dir_->path(), "good", "IP:127.0.0.1,DNS:localhost") &&
              nettest::make_certificate(dir_->path(), "other", "DNS:other.example");
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(ok_) << "openssl must be installed (tools/install-deps.sh)"; }

    static std::string pem(const std::string& stem) { return dir_->file(stem + ".pem"); }

    // `openssl s_server` answering each line with the line reversed.
    std::unique_ptr<Child> start_server(const std::string& stem, int* port) {
        *port = nettest::free_port();
        auto server = std::make_unique<Child>(
            std::vector<std::string>{"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(*port),
                                     "-cert", pem(stem), "-key", dir_->file(stem + ".key"), "-rev"},
            dir_->file("s_server.out"));
        // s_server prints ACCEPT once it listens, so a client opened after this finds the port
        // ready. The expectation is not fatal: the child is returned either way.
        EXPECT_TRUE(server->wait_for_output("ACCEPT")) << server->output();
        return server;
    }

    // A TLS client endpoint as the NTRIP kinds use it.
    static tcpclient_t* tls_client(const std::string& address, int port) {
        char msg[STR_MSG_LEN] = "";
        tcpclient_t* client = opentcpcli((address + ":" + std::to_string(port)).c_str(), msg);
        if (client) {
            // Set before the first wait, read or write on the client, so the handshake is part of
            // its first connection.
            client->svr.tls = 1;
            client->toinact = 0;
            // The retry interval. The failure test advances its clock by 1001 to step just past
            // it.
            client->tirecon = 1000;
        }
        return client;
    }

    static vexal::testing::TempDir* dir_;
    static bool ok_;
    TestClock clock_;
};

vexal::testing::TempDir* TlsTest::dir_ = nullptr;
bool TlsTest::ok_ = false;

// One read of at most 4096 bytes. Zero and negative results both become an empty string, so
// callers can append the result in a polling loop without checking it.
std::string read_text(tcpclient_t* client, char* msg) {
    uint8_t buffer[4096];
    const int n = readtcpcli(client, buffer, sizeof(buffer), msg);
    return std::string(reinterpret_cast<char*>(buffer), n > 0 ? static_cast<size_t>(n) : 0);
}

int write_text(tcpclient_t* client, const std::string& text, char* msg) {
    return writetcpcli(client, reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()), msg);
}

TEST_F(TlsTest, TrustedServerCarriesDataBothWays) {
    ScopedEnv trust("SSL_CERT_FILE", pem("good"));
    int port = 0;
    auto server = start_server("good", &port);
    // The two spellings take different branches in tls_begin(): the first is checked as an IP
    // address, the second as a DNS name that is also sent as SNI. The "good" certificate lists
    // both, so one server serves both rounds.
    for (const char* address : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(address);
        tcpclient_t* client = tls_client(address, port);
        ASSERT_NE(client, nullptr);
        char msg[STR_MSG_LEN] = "";
        ASSERT_TRUE(poll_until([&] { return waittcpcli(client, msg) == 1; })) << msg;
        EXPECT_STREQ(msg, address);
        EXPECT_EQ(client->svr.tls_state, 2);

        const std::string lines = "first line\nsecond\n" + std::string(3000, 'x') + "y\n";
        ASSERT_EQ(write_text(client, lines, msg), static_cast<int>(lines.size()));
        std::string got;
        const std::string want = "enil tsrif\ndnoces\ny" + std::string(3000, 'x') + "\n";
        // The reply may come in pieces, so reads are joined until 3020 bytes are there (11 + 7 +
        // 3002). The poll result is ignored because the comparison below shows what did arrive.
        poll_until([&] { return (got += read_text(client, msg)).size() >= want.size(); });
        EXPECT_EQ(got, want);
        EXPECT_EQ(client->svr.error, 0);
        closetcpcli(client);
    }
}

TEST_F(TlsTest, FailedHandshakeDeliversNothingAndRetriesAfterTheInterval) {
    int port = 0;
    std::unique_ptr<Child> server;
    std::unique_ptr<Peer> plain;
    struct Case {
        const char* name;
        const char* server_cert;  // null: a plain TCP server
        const char* trusted;
        const char* reason;  // as the trace gives it
    } cases[] = {
        {"untrusted certificate", "good", "other", "verify=self-signed certificate"},
        {"certificate for another name", "other", "other", "verify=IP address mismatch"},
        {"plain server", nullptr, "good", "wrong version number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv trust("SSL_CERT_FILE", pem(c.trusted));
        if (c.server_cert) {
            server = start_server(c.server_cert, &port);
        } else {
            // Speaks first, in the clear: none of it may reach the reader.
            plain = std::make_unique<Peer>([](PeerConn& conn) {
                conn.send("ICY 200 OK\r\nplain data\r\n");
                conn.hold();
            });
            port = plain->port();
        }
        // Level 2 is needed because trace_tls_error() writes nothing below it. Capture starts
        // before the client exists, so both attempts are recorded.
        TraceCapture trace(2);
        tcpclient_t* client = tls_client("127.0.0.1", port);
        ASSERT_NE(client, nullptr);
        char msg[STR_MSG_LEN] = "";
        std::string delivered;
        ASSERT_TRUE(poll_until([&] {
            delivered += read_text(client, msg);
            return std::string(msg) == "SSL handshake failed";
        })) << msg;
        EXPECT_EQ(client->svr.state, 0);
        EXPECT_EQ(write_text(client, "secret request", msg), 0);
        poll_for([&] { delivered += read_text(client, msg); }, 50);
        EXPECT_STREQ(msg, "SSL handshake failed");  // no attempt before the interval
        clock_.advance(1001);
        // The message may still be the one from the first attempt, so the state must be 0 too, and
        // the count of trace lines below confirms that a second attempt was made.
        ASSERT_TRUE(poll_until([&] {
            delivered += read_text(client, msg);
            return std::string(msg) == "SSL handshake failed" && client->svr.state == 0;
        })) << msg;
        EXPECT_EQ(delivered, "");
        closetcpcli(client);
        const std::string text = trace.text();
        size_t failures = 0;
        // Stepping one character past each hit keeps the search from finding the same one again.
        for (size_t at = 0; (at = text.find("failed to connect using SSL", at)) != std::string::npos; at++) {
            failures++;
        }
        EXPECT_EQ(failures, 2u) << text;
        EXPECT_THAT(text, testing::HasSubstr(c.reason));
        if (plain) {
            EXPECT_EQ(plain->connections(), 2);
        }
        // Both live outside the loop, so they are cleared here: a leftover `plain` would make the
        // connection count run for a later case.
        server.reset();
        plain.reset();
    }
}

}  // namespace
