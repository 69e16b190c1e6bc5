// Command scripts through a memory stream and a serial port: what the peer
// receives for each kind of line, the pauses (through the sleep hook) and
// the bit-rate change of a serial port.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pty_pair.h"
#include "stream/stream.h"
#include "stream_test_support.h"
#include "test_data.h"
#include "trace_capture.h"

using streamtest::read_once;
using streamtest::Stream;

namespace {

// The sleep hook is a plain function without a context argument, so the recorded pauses live in
// this shared vector. Only one PauseLog can therefore be in use at a time.
std::vector<int> pauses;
void record_pause(int ms) { pauses.push_back(ms); }

// Records the pauses of the scripts run while it lives.
class PauseLog {
public:
    // Clearing before the hook goes in drops the pauses of earlier tests, so each log starts
    // empty.
    PauseLog() {
        pauses.clear();
        strsendcmd_sleep_hook(record_pause);
    }
    ~PauseLog() { strsendcmd_sleep_hook(nullptr); }
    const std::vector<int>& get() const { return pauses; }
};

// Builds the string byte by byte, so zero bytes and values above 0x7F come through. A plain C
// literal would end at the first zero.
std::string bytes(std::initializer_list<int> list) {
    std::string out;
    for (int b : list) out += static_cast<char>(b);
    return out;
}

// What a script sends, read back from a memory stream.
std::string sent(const std::string& script) {
    // One read_once call returns at most 65536 bytes, so a script that sends more would come back
    // cut.
    Stream s;
    EXPECT_TRUE(stropen(s.get(), STR_MEMBUF, STR_MODE_RW, "65536"));
    strsendcmd(s.get(), script.c_str());
    return read_once(s.get());
}

}  // namespace

TEST(StrSendCmd, EachKindOfLineSendsItsBytes) {
    const PauseLog log;
    // In the UBX case 200 becomes C8 00, low byte first, and DE 6A is the checksum over the bytes
    // after B5 62. In the STQ case 58 is 5B xor 03. Among the hex words "zz" is skipped and "ff1"
    // keeps its low byte F1. In the last case a lone carriage return ends the HEX line, and "A"
    // gets no line end of its own.
    struct Case {
        const char* name;
        std::string script;
        std::string expected;
    } cases[] = {
        {"plain line", "$PSTMRESET", "$PSTMRESET\r\n"},
        {"comment and empty lines", "# comment\n\n\r\n#!HEX 01", ""},
        {"hex", "!HEX B5 62 06", bytes({0xB5, 0x62, 0x06})},
        {"hex words that are no numbers", "!HEX 1 zz 0x2 ff1", bytes({0x01, 0x02, 0xF1})},
        {"ubx", "!UBX CFG-RATE 200 1 1",
         bytes({0xB5, 0x62, 0x06, 0x08, 0x06, 0x00, 0xC8, 0x00, 0x01, 0x00, 0x01, 0x00, 0xDE, 0x6A})},
        {"unknown ubx", "!UBX CFG-NOTHING 1", ""},
        {"stq", "!STQ GET-GLOEPH 3", bytes({0xA0, 0xA1, 0x00, 0x02, 0x5B, 0x03, 0x58, 0x0D, 0x0A})},
        {"nvs", "!NVS CFG-BINR 10", bytes({0x10, 0x10, 0x10, 0x10, 0x03})},
        {"lexr and other keywords", "!LEXR 1 2\n!FOO bar", ""},
        {"lines in order", "a\r\n!HEX 41\rb\n", "a\r\nAb\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sent(c.script), c.expected);
    }
    EXPECT_TRUE(log.get().empty());
}

TEST(StrSendCmd, PausesAreCappedAndDefaulted) {
    const PauseLog log;
    // 5000 is cut to 3000, a missing number becomes 100 and 250 stays as it is. The WAIT lines
    // themselves put nothing on the stream.
    EXPECT_EQ(sent("!WAIT 5000\n!WAIT\n!WAIT 250\nx"), "x\r\n");
    EXPECT_EQ(log.get(), (std::vector<int>{3000, 100, 250}));
}

TEST(StrSendCmd, OverlongLineIsNotSentAndTheNextLineIs) {
    const PauseLog log;
    TraceCapture trace(2);
    // 1023 characters without the line end is the longest line that is sent. One more and the
    // whole line is dropped, not shortened.
    const std::string longest(1023, 'a');
    EXPECT_EQ(sent(longest + "\n" + std::string(1024, 'b') + "\nnext"), longest + "\r\nnext\r\n");
    EXPECT_EQ(trace.count("strsendcmd: line too long, not sent: len=1024"), 1);
}

TEST(StrSendCmd, BitRateLineReopensASerialPortAtTheNewRate) {
    const PauseLog log;
    streamtest::default_settings();
    vexal::testing::TempDir dir;
    const std::string a = dir.file("A"), b = dir.file("B");
    streamtest::PtyPair pair(a, b);
    pair.start();
    // The new rate replaces the old one and the other port options stay. Without a number the rate
    // is 9600, and a path without options gets just the rate.
    struct Case {
        std::string path, script, reopened;
    } cases[] = {
        {a + ":115200:8:N:1", "!BRATE", a + ":9600:8:N:1"},
        {a, "!BRATE 38400", a + ":38400"},
        {a + ":4800", "!BRATE 19200", a + ":19200"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        streamtest::Peer peer(b);
        Stream s;
        ASSERT_TRUE(stropen(s.get(), STR_SERIAL, STR_MODE_RW, c.path.c_str()));
        // "after" is sent once the port has been reopened, so its arrival at the peer shows that
        // the new port works.
        strsendcmd(s.get(), (c.script + "\nafter").c_str());
        EXPECT_EQ(std::string(s->path), c.reopened);
        EXPECT_EQ(s->type, STR_SERIAL);
        EXPECT_EQ(s->mode, STR_MODE_RW);
        EXPECT_GE(strstat(s.get(), nullptr), STR_STATE_CONNECT);  // 3 once "after" went out
        EXPECT_EQ(streamtest::read_peer(peer, 7), "after\r\n");
    }
    EXPECT_EQ(log.get(), (std::vector<int>{500, 500, 500}));

    // Other kinds are not reopened; the pause still follows.
    Stream m;
    ASSERT_TRUE(stropen(m.get(), STR_MEMBUF, STR_MODE_RW, "4096"));
    strsendcmd(m.get(), "!BRATE 115200");
    EXPECT_EQ(std::string(m->path), "4096");
    // Three pauses from the serial cases plus the one of the memory stream.
    EXPECT_EQ(log.get().size(), 4u);
}
