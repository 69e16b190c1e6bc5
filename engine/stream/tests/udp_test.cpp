// UDP server and client streams on loopback.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "net_test_support.h"
#include "stream/stream.h"
#include "stream_test_support.h"

using nettest::poll_until;
using nettest::statx_field;
using streamtest::message;
using streamtest::read_once;
using streamtest::statx;
using streamtest::Stream;
using streamtest::write_text;

namespace {

// Opens UDP streams through the generic stream calls and checks delivery, socket options, bind
// addresses and error messages. The tests get the socket number and the port from the stream's
// statx text, then ask the system about that socket directly. This helper takes the number from
// the "sock" line.
int udp_socket(bytestream_t* s) { return statx_field(statx(s), "  sock    ="); }

TEST(Udp, DatagramsOfAClientReachAServer) {
    Stream server, client;
    ASSERT_TRUE(stropen(server.get(), STR_UDPSVR, STR_MODE_R, ":0"));
    // Port 0 lets the system choose, so the client's path can be built only after the server is
    // open and its real port has been read back.
    const int port = statx_field(statx(server.get()), "  port    =");
    ASSERT_GT(port, 0);
    const std::string path = "127.0.0.1:" + std::to_string(port);
    ASSERT_TRUE(stropen(client.get(), STR_UDPCLI, STR_MODE_W, path.c_str()));
    EXPECT_EQ(strstat(client.get(), nullptr), STR_STATE_CONNECT);
    EXPECT_EQ(statx(client.get()), "udpsvr:\n  state   = 2\n  type    = 1\n  sock    = " +
                                       std::to_string(udp_socket(client.get())) +
                                       "\n  addr    = 127.0.0.1\n  port    = " + std::to_string(port) + "\n");

    EXPECT_EQ(write_text(client.get(), "first"), 5);
    EXPECT_EQ(write_text(client.get(), "second"), 6);
    std::string got;
    // The "|" after each datagram makes its boundary visible: 5 + 1 + 6 + 1 gives the 13
    // characters waited for. Two datagrams joined in one read would show as "firstsecond|".
    ASSERT_TRUE(poll_until([&] {
        const std::string d = read_once(server.get());
        if (!d.empty()) got += d + "|";
        return got.size() >= 13;
    }));
    EXPECT_EQ(got, "first|second|");  // one datagram per read
    EXPECT_EQ(read_once(client.get()), "");  // a client reads nothing
    EXPECT_EQ(write_text(server.get(), "x"), 0);  // a server writes nothing
}

TEST(Udp, BroadcastIsSwitchedOnOnlyForTheBroadcastAddress) {
    for (const char* address : {"255.255.255.255", "127.0.0.1"}) {
        SCOPED_TRACE(address);
        Stream client;
        ASSERT_TRUE(stropen(client.get(), STR_UDPCLI, STR_MODE_W, (std::string(address) + ":9").c_str()));
        int on = -1;
        socklen_t len = sizeof(on);
        ASSERT_EQ(getsockopt(udp_socket(client.get()), SOL_SOCKET, SO_BROADCAST, &on, &len), 0);
        // Compared with zero because the system may report an enabled option as some other nonzero
        // value.
        EXPECT_EQ(on != 0, std::string(address) == "255.255.255.255");
    }
}

TEST(Udp, ServerBindsLoopbackUnlessAnAddressIsGivenAndOpenFailuresSayWhy) {
    for (const auto& c : {std::pair<const char*, const char*>{":0", "127.0.0.1"}, {"0.0.0.0:0", "0.0.0.0"}}) {
        SCOPED_TRACE(c.first);
        Stream server;
        ASSERT_TRUE(stropen(server.get(), STR_UDPSVR, STR_MODE_R, c.first));
        EXPECT_EQ(nettest::bound_address(udp_socket(server.get())), c.second);
    }
    // In this mode the name "localhost" is refused, which the last case relies on. The mode is set
    // outside any stream, so it is put back to 0 at the end for the tests that follow.
    strsetresolvemode(1);
    struct Case {
        int type;
        const char* path;
        const char* message;
    } cases[] = {
        {STR_UDPSVR, ":x", "port error: x"},
        {STR_UDPCLI, "127.0.0.1", "port error: "},
        {STR_UDPCLI, "localhost:9", "address error (localhost)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Stream s;
        EXPECT_FALSE(stropen(s.get(), c.type, STR_MODE_RW, c.path));
        EXPECT_EQ(message(s.get()), c.message);
    }
    strsetresolvemode(0);
}

}  // namespace
