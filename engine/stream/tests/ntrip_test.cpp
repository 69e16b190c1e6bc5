// NTRIP client and server streams against small casters of the test with
// canned replies: request bytes, reply rules and error codes, both path
// formats, the proxy, TLS without downgrade and traces without secrets.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "net_test_support.h"
#include "stream/stream.h"
#include "stream_test_support.h"
#include "test_data.h"
#include "trace_capture.h"

using nettest::Child;
using nettest::Peer;
using nettest::PeerConn;
using nettest::poll_for;
using nettest::poll_until;
using nettest::ScopedEnv;
using nettest::statx_field;
using streamtest::message;
using streamtest::read_once;
using streamtest::statx;
using streamtest::Stream;
using streamtest::TestClock;
using streamtest::write_text;
using testing::HasSubstr;
using testing::Not;

namespace {

const std::string AGENT = "User-Agent: NTRIP DARAVO/1.2.7\r\n";

// A caster that answers every request head with `reply` and keeps the
// connection until the stream closes it.
Peer::Handler answer(const std::string& reply) {
    return [reply](PeerConn& conn) {
        conn.read_any();
        conn.read_head(100);  // a TLS hello has no head: answer it soon
        conn.send(reply);
        conn.hold();
    };
}

std::string with_port(const std::string& pattern, int port) {
    std::string path = pattern;
    const size_t at = path.find("PORT");
    if (at != std::string::npos) path.replace(at, 4, std::to_string(port));
    return path;
}

// Reads (client) or writes nothing (server) until the stream's message is
// `want`; true when it came.
bool poll_message(bytestream_t* s, const std::string& want, std::string* data = nullptr) {
    return poll_until([&] {
        const std::string got = read_once(s);
        if (data) *data += got;
        return message(s) == want;
    });
}

// Module settings changed by a test go back to their defaults.
class NtripTest : public ::testing::Test {
protected:
    void TearDown() override {
        strsetproxy("");
        strsetntrippathfmt(0);
        strsetntriptlsport(443);
    }
    TestClock clock_;
};

TEST_F(NtripTest, ClientRequestCarriesAgentAndCredentials) {
    struct Case {
        const char* path;
        std::string request;
    } cases[] = {
        {"user:pass@127.0.0.1:PORT/MNT", "GET /MNT HTTP/1.0\r\n" + AGENT + "Authorization: Basic dXNlcjpwYXNz\r\n\r\n"},
        // An empty password still authorizes as "user:".
        {"user:@127.0.0.1:PORT/MNT", "GET /MNT HTTP/1.0\r\n" + AGENT + "Authorization: Basic dXNlcjo=\r\n\r\n"},
        {"user@127.0.0.1:PORT/MNT", "GET /MNT HTTP/1.0\r\n" + AGENT + "Authorization: Basic dXNlcjo=\r\n\r\n"},
        {"u:pa@127.0.0.1:PORT/MNT", "GET /MNT HTTP/1.0\r\n" + AGENT + "Authorization: Basic dTpwYQ==\r\n\r\n"},
        {"127.0.0.1:PORT/MNT", "GET /MNT HTTP/1.0\r\n" + AGENT + "Accept: */*\r\nConnection: close\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Peer caster(answer("ICY 200 OK\r\n"));
        Stream s;
        ASSERT_TRUE(stropen(s.get(), STR_NTRIPCLI, STR_MODE_R, with_port(c.path, caster.port()).c_str()));
        ASSERT_TRUE(poll_message(s.get(), "127.0.0.1/MNT")) << message(s.get());
        EXPECT_EQ(caster.received(0), c.request);
        EXPECT_EQ(strstat(s.get(), nullptr), STR_STATE_CONNECT);
        EXPECT_EQ(strgeterrorcode(s.get()), STR_ERR_NONE);
        const std::string text = statx(s.get());
        EXPECT_THAT(text, HasSubstr("ntrip:\n  state   = 2\n  state   = 2\n  type    = 1\n"));
        EXPECT_THAT(text, HasSubstr("  mntpnt  = MNT\n"));
        EXPECT_THAT(text, Not(HasSubstr("pass")));
    }
}

TEST_F(NtripTest, ProxyRequestNamesTheCasterUrl) {
    Peer proxy(answer("ICY 200 OK\r\n"));
    strsetproxy(("127.0.0.1:" + std::to_string(proxy.port())).c_str());
    Stream s;
    ASSERT_TRUE(stropen(s.get(), STR_NTRIPCLI, STR_MODE_R, "127.0.0.1/MNT"));
    ASSERT_TRUE(poll_message(s.get(), "127.0.0.1/MNT"));
    EXPECT_EQ(proxy.received(0), "GET http://127.0.0.1:2101/MNT HTTP/1.0\r\n" + AGENT +
                                     "Accept: */*\r\nConnection: close\r\n\r\n");
    EXPECT_THAT(statx(s.get()), HasSubstr("  url     = http://127.0.0.1:2101\n"));
}

TEST_F(NtripTest, BytesThatCameWithTheReplyAreReadInOrder) {
    Peer caster(answer("ICY 200 OK\r\n0123456789"));
    Stream s;
    ASSERT_TRUE(stropen(s.get(), STR_NTRIPCLI, STR_MODE_R, with_port("127.0.0.1:PORT/MNT", caster.port()).c_str()));
    std::string first;
    ASSERT_TRUE(poll_until([&] { return !(first = read_once(s.get(), 4)).empty(); }));
    EXPECT_EQ(first, "0123");
    EXPECT_EQ(read_once(s.get(), 4), "4567");
    std::string rest;
    poll_until([&] { return (rest += read_once(s.get(), 4)).size() >= 2; });
    EXPECT_EQ(rest, "89");
}

TEST_F(NtripTest, SourceTableIsDataWithoutMountPointAndAnErrorWithOne) {
    const std::string table =
        "SOURCETABLE 200 OK\r\nContent-Type: text/plain\r\n\r\nSTR;MNT;Here;RTCM 3.2;;2;GPS;NET;DEU;50.1;8.7;0;0;x;none;B;N;9600;\r\n"
        "ENDSOURCETABLE\r\n";
    {
        Peer caster(answer(table));
        Stream s;
        ASSERT_TRUE(stropen(s.get(), STR_NTRIPCLI, STR_MODE_R, with_port("127.0.0.1:PORT", caster.port()).c_str()));
        std::string data;
        ASSERT_TRUE(poll_message(s.get(), "source table received", &data));
        poll_until([&] { return (data += read_once(s.get())).size() >= table.size(); });
        EXPECT_EQ(data, table);
    }
    Peer caster(answer(table));
    Stream s;
    ASSERT_TRUE(stropen(s.get(), STR_NTRIPCLI, STR_MODE_R, with_port("127.0.0.1:PORT/NONE", caster.port()).c_str()));
    std::string data;
    ASSERT_TRUE(poll_message(s.get(), "no mount point", &data));
    EXPECT_EQ(data, "");
    EXPECT_EQ(strgeterrorcode(s.get()), STR_ERR_NTRIP_MOUNTPOINT);
    EXPECT_EQ(strstat(s.get(), nullptr), STR_STATE_ERROR);
}

TEST_F(NtripTest, HttpRepliesGiveTheirStatusLineAndCode) {
    struct Case {
        const char* reply;
        const char* message;
        int code;
    } cases[] = {
        {"HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic\r\n\r\n", "HTTP/1.0 401 Unauthorized",
         STR_ERR_UNAUTHORIZED},
        {"HTTP/1.1 404 Not Found\r\n\r\n", "HTTP/1.1 404 Not Found", STR_ERR_HTTP_CLIENT},
        {"HTTP/1.1 503 Service Unavailable\r\n\r\n", "HTTP/1.1 503 Service Unavailable", STR_ERR_HTTP_SERVER},
        {"HTTP/1.1 200 OK\r\n\r\n", "HTTP/1.1 200 OK", STR_ERR_HTTP_RESPONSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        Peer caster(answer(c.reply));
        Stream s;
        ASSERT_TRUE(stropen(s.get(), STR_NTRIPCLI, STR_MODE_R, with_port("user:pass@127.0.0.1:PORT/MNT", caster.port()).c_str()));
        std::string data;
        ASSERT_TRUE(poll_message(s.get(), c.message, &data)) << message(s.get());
        EXPECT_EQ(data, "");
        EXPECT_EQ(strgeterrorcode(s.get()), c.code);
        EXPECT_EQ(strstat(s.get(), nullptr), STR_STATE_ERROR);
    }
}

TEST_F(NtripTest, UnfinishedReplyTimesOutAndTheRequestIsRepeated) {
    Peer caster(answer("ICY 200"));
    Stream s;
    ASSERT_TRUE(stropen(s.get(), STR_NTRIPCLI, STR_MODE_R, with_port("127.0.0.1:PORT/MNT", caster.port()).c_str()));
    strsettimeout(s.get(), 0, 1000);
    ASSERT_TRUE(poll_until([&] {
        read_once(s.get());
        return statx_field(statx(s.get()), "  nb      =") == 7;
    }));
    EXPECT_EQ(strstat(s.get(), nullptr), STR_STATE_WAIT);  // request sent, reply pending
    clock_.advance(1000);
    read_once(s.get());
    EXPECT_EQ(strgeterrorcode(s.get()), STR_ERR_NONE);
    clock_.advance(1);
    read_once(s.get());
    EXPECT_EQ(message(s.get()), "request timeout expired");
    EXPECT_EQ(strgeterrorcode(s.get()), STR_ERR_TIMEOUT);
    EXPECT_EQ(strstat(s.get(), nullptr), STR_STATE_ERROR);
    // No reply was accepted yet, so the new attempt switches to TLS.
    clock_.advance(1001);
    ASSERT_TRUE(poll_until([&] {
        read_once(s.get());
        return caster.received(1).size() >= 2;
    }));
    EXPECT_EQ(caster.received(1).substr(0, 2), "\x16\x03");
}

TEST_F(NtripTest, OverlongReplyOverflows) {
    Peer caster(answer(std::string(40000, 'x')));
    Stream s;
    ASSERT_TRUE(stropen(s.get(), STR_NTRIPCLI, STR_MODE_R, with_port("127.0.0.1:PORT/MNT", caster.port()).c_str()));
    std::string data;
    ASSERT_TRUE(poll_message(s.get(), "response overflow", &data));
    EXPECT_EQ(data, "");
    EXPECT_EQ(strgeterrorcode(s.get()), STR_ERR_NTRIP_TOO_LARGE);
}

TEST_F(NtripTest, LengthPrefixedPathsCarryAnyCharacters) {
    ASSERT_TRUE(strsetntrippathfmt(1));
    Peer caster(answer("ICY 200 OK\r\n"));
    const std::string port = std::to_string(caster.port());
    // User and password may hold ":", "@" and "/" in this format.
    const std::string path = "6:us@e:r7:p/a:s@s9:127.0.0.1" + std::to_string(port.size()) + ":" + port + "3:MNT0:";
    Stream s;
    ASSERT_TRUE(stropen(s.get(), STR_NTRIPCLI, STR_MODE_R, path.c_str()));
    ASSERT_TRUE(poll_message(s.get(), "127.0.0.1/MNT"));
    // base64("us@e:r:p/a:s@s")
    EXPECT_EQ(caster.received(0), "GET /MNT HTTP/1.0\r\n" + AGENT + "Authorization: Basic dXNAZTpyOnAvYTpzQHM=\r\n\r\n");

    for (const std::string& bad : {"300:" + std::string(300, 'u') + "0:9:127.0.0.14:21013:MNT0:",
                                   std::string("4:user4:pass9:127.0.0.1"), std::string("4:user9:pass")}) {
        SCOPED_TRACE(bad.substr(0, 40));
        Stream failed;
        EXPECT_FALSE(stropen(failed.get(), STR_NTRIPCLI, STR_MODE_R, bad.c_str()));
        EXPECT_EQ(strgeterrorcode(failed.get()), STR_ERR_OPEN);
    }
}

TEST_F(NtripTest, ServerAnnouncesItsMountPointAndThenWrites) {
    Peer caster(answer("ICY 200 OK\r\n"));
    Stream s;
    ASSERT_TRUE(stropen(s.get(), STR_NTRIPSVR, STR_MODE_W,
                        with_port("user:pass@127.0.0.1:PORT/MNT:STR;MNT;Here", caster.port()).c_str()));
    ASSERT_TRUE(poll_until([&] { return write_text(s.get(), "frame") == 5; }));
    EXPECT_EQ(message(s.get()), "127.0.0.1/MNT");
    const std::string head = "SOURCE pass MNT\r\nSource-Agent: NTRIP DARAVO/1.2.7\r\nSTR: STR;MNT;Here\r\n\r\n";
    ASSERT_TRUE(poll_until([&] { return caster.received(0).size() >= head.size() + 5; }));
    EXPECT_EQ(caster.received(0), head + "frame");

    Peer refusing(answer("ERROR - Bad Password\r\n"));
    Stream r;
    ASSERT_TRUE(stropen(r.get(), STR_NTRIPSVR, STR_MODE_W, with_port(":wrong@127.0.0.1:PORT/MNT", refusing.port()).c_str()));
    ASSERT_TRUE(poll_until([&] {
        EXPECT_EQ(write_text(r.get(), "frame"), 0);
        return message(r.get()) == "ERROR - Bad Password";
    }));
    EXPECT_EQ(strgeterrorcode(r.get()), STR_ERR_NTRIP_RESPONSE);
    EXPECT_EQ(strstat(r.get(), nullptr), STR_STATE_ERROR);
    EXPECT_EQ(refusing.received(0).rfind("SOURCE wrong MNT\r\n", 0), 0u);
}

// A plain listener on the port where NTRIP tries TLS first.
TEST_F(NtripTest, CredentialsNeverFollowAFailedTlsAttemptInTheClear) {
    struct Case {
        const char* path;
        bool plain_second;  // the second attempt is plain TCP
    } cases[] = {
        {"user:pass@127.0.0.1:PORT/MNT", false},
        {":pass@127.0.0.1:PORT/MNT", false},
        {"127.0.0.1:PORT/MNT", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Peer plain(answer("ICY 200 OK\r\n"));
        strsetntriptlsport(plain.port());
        Stream s;
        ASSERT_TRUE(stropen(s.get(), STR_NTRIPCLI, STR_MODE_R, with_port(c.path, plain.port()).c_str()));
        strsettimeout(s.get(), 0, 1000);
        ASSERT_TRUE(poll_message(s.get(), "SSL handshake failed"));
        clock_.advance(1001);
        const std::string after = c.plain_second ? "127.0.0.1/MNT" : "SSL handshake failed";
        ASSERT_TRUE(poll_until([&] {
            read_once(s.get());
            return plain.connections() == 2 && message(s.get()) == after;
        })) << message(s.get());
        EXPECT_EQ(plain.received(0).substr(0, 2), "\x16\x03");  // a TLS handshake record
        if (c.plain_second) {
            EXPECT_EQ(plain.received(1).rfind("GET /MNT HTTP/1.0\r\n", 0), 0u);
        } else {
            EXPECT_EQ(plain.received(1).substr(0, 2), "\x16\x03");
        }
        EXPECT_THAT(plain.all_received(), Not(HasSubstr("Authorization")));
        EXPECT_THAT(plain.all_received(), Not(HasSubstr("pass")));
    }
}

TEST_F(NtripTest, ClientStreamsThroughATlsTerminator) {
    vexal::testing::TempDir dir;
    ASSERT_TRUE(nettest::make_certificate(dir.path(), "caster", "IP:127.0.0.1,DNS:localhost"))
        << "openssl must be installed (tools/install-deps.sh)";
    ScopedEnv trust("SSL_CERT_FILE", dir.file("caster.pem"));
    Peer caster(answer("ICY 200 OK\r\nover tls"));
    const int port = nettest::free_port();
    Child socat({"socat",
                 "OPENSSL-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr,fork,verify=0,cert=" +
                     dir.file("caster.pem") + ",key=" + dir.file("caster.key"),
                 "TCP:127.0.0.1:" + std::to_string(caster.port())},
                dir.file("socat.out"));
    ASSERT_TRUE(socat.started()) << "socat must be installed (tools/install-deps.sh)";
    ASSERT_TRUE(nettest::wait_listening(port));
    strsetntriptlsport(port);
    for (const char* path : {"127.0.0.1:PORT/MNT", "user:pass@127.0.0.1:PORT/MNT"}) {
        SCOPED_TRACE(path);
        const int before = caster.connections();
        Stream s;
        ASSERT_TRUE(stropen(s.get(), STR_NTRIPCLI, STR_MODE_R, with_port(path, port).c_str()));
        std::string data;
        ASSERT_TRUE(poll_message(s.get(), "127.0.0.1/MNT", &data)) << message(s.get());
        poll_until([&] { return (data += read_once(s.get())).size() >= 8; });
        EXPECT_EQ(data, "over tls");
        EXPECT_EQ(caster.received(static_cast<size_t>(before)).rfind("GET /MNT HTTP/1.0\r\n", 0), 0u);
    }
    EXPECT_THAT(caster.all_received(), HasSubstr("Authorization: Basic dXNlcjpwYXNz\r\n"));
}

TEST_F(NtripTest, TracesShowNoPasswordNorItsAuthorization) {
    TraceCapture trace(5);
    {
        Peer caster(answer("ICY 200 OK\r\ndata"));
        Stream s;
        ASSERT_TRUE(stropen(s.get(), STR_NTRIPCLI, STR_MODE_R,
                            with_port("user:s3cret@127.0.0.1:PORT/MNT", caster.port()).c_str()));
        ASSERT_TRUE(poll_message(s.get(), "127.0.0.1/MNT"));
        statx(s.get());
    }
    {
        Peer caster(answer("ICY 200 OK\r\n"));
        Stream s;
        ASSERT_TRUE(stropen(s.get(), STR_NTRIPSVR, STR_MODE_W,
                            with_port("user:s3cret@127.0.0.1:PORT/MNT:STR", caster.port()).c_str()));
        ASSERT_TRUE(poll_until([&] { return write_text(s.get(), "x") == 1; }));
    }
    {
        ASSERT_TRUE(strsetntrippathfmt(1));
        Peer caster(answer("ICY 200 OK\r\n"));
        const std::string port = std::to_string(caster.port());
        const std::string path = "4:user6:s3cret9:127.0.0.1" + std::to_string(port.size()) + ":" + port + "3:MNT0:";
        Stream s;
        ASSERT_TRUE(stropen(s.get(), STR_NTRIPCLI, STR_MODE_R, path.c_str()));
        ASSERT_TRUE(poll_message(s.get(), "127.0.0.1/MNT"));
        Stream bad;
        EXPECT_FALSE(stropen(bad.get(), STR_NTRIPCLI, STR_MODE_R, "4:user6:s3cret9:127.0.0.1"));
        strsetntrippathfmt(0);
    }
    const std::string text = trace.text();
    EXPECT_THAT(text, HasSubstr("Authorization: Basic ***"));  // the request was traced
    EXPECT_THAT(text, HasSubstr("SOURCE *** MNT"));
    EXPECT_THAT(text, HasSubstr("stropen: type=7 mode=1 path=4:user3:***9:127.0.0.1"));
    EXPECT_THAT(text, Not(HasSubstr("s3cret")));
    EXPECT_THAT(text, Not(HasSubstr("czNjcmV0")));          // base64("s3cret")
    EXPECT_THAT(text, Not(HasSubstr("dXNlcjpzM2NyZXQ")));   // base64("user:s3cret")
}

}  // namespace
