#include <gtest/gtest.h>

#include <string>

#include "stream/stream.h"
#include "stream_test_support.h"

using streamtest::message;
using streamtest::read_once;
using streamtest::statx;
using streamtest::Stream;
using streamtest::write_text;

namespace {

TEST(MemoryBuffer, SizeComesFromThePath) {
    struct Case {
        const char* path;
        const char* message;
    } cases[] = {
        {"100", "membuf sizebuf=100"},
        {"", "membuf sizebuf=4096"},
        {"big", "membuf sizebuf=4096"},
        {"0", "membuf sizebuf=4096"},
        {"-8", "membuf sizebuf=4096"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Stream s;
        ASSERT_TRUE(stropen(s.get(), STR_MEMBUF, STR_MODE_RW, c.path));
        EXPECT_EQ(strstat(s.get(), nullptr), STR_STATE_WAIT);
        EXPECT_EQ(message(s.get()), c.message);
    }
}

TEST(MemoryBuffer, BytesComeOutInOrderAcrossTheWrap) {
    Stream s;
    ASSERT_TRUE(stropen(s.get(), STR_MEMBUF, STR_MODE_RW, "10"));
    std::string sent, received;
    for (int round = 0; round < 7; round++) {
        const std::string chunk = std::string(1, static_cast<char>('a' + round)) + "1234";
        ASSERT_EQ(write_text(s.get(), chunk), 5);
        sent += chunk;
        received += read_once(s.get(), 3);
        received += read_once(s.get(), 100);
    }
    EXPECT_EQ(received, sent);
    EXPECT_EQ(strstat(s.get(), nullptr), STR_STATE_WAIT);
}

TEST(MemoryBuffer, OverflowRefusesTheByteThatWouldFillIt) {
    Stream s;
    ASSERT_TRUE(stropen(s.get(), STR_MEMBUF, STR_MODE_RW, "8"));
    ASSERT_EQ(write_text(s.get(), "ab"), 2);
    ASSERT_EQ(read_once(s.get(), 1), "a");
    // 7 bytes fit (size - 1): "b" and six more.
    EXPECT_EQ(write_text(s.get(), "cdefghijk"), 6);
    EXPECT_EQ(strstat(s.get(), nullptr), STR_STATE_ERROR);
    EXPECT_EQ(message(s.get()), "mem-buffer overflow");
    uint32_t out = 0;
    strsum(s.get(), nullptr, nullptr, &out, nullptr);
    EXPECT_EQ(out, 8u);  // what was stored, not what was offered
    // Every unread byte is still there, and the buffer keeps working.
    EXPECT_EQ(read_once(s.get()), "bcdefgh");
    EXPECT_EQ(write_text(s.get(), "xyz"), 3);
    EXPECT_EQ(read_once(s.get()), "xyz");
}

TEST(MemoryBuffer, StatusText) {
    Stream s;
    ASSERT_TRUE(stropen(s.get(), STR_MEMBUF, STR_MODE_RW, "16"));
    write_text(s.get(), "hello");
    read_once(s.get(), 2);
    EXPECT_EQ(statx(s.get()),
              "membuf:\n"
              "  state   = 1\n"
              "  buffsize= 16\n"
              "  wp      = 5\n"
              "  rp      = 2\n");
    strclose(s.get());
    EXPECT_EQ(statx(s.get()), "");
}

}  // namespace
