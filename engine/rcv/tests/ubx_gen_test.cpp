// UBX configuration command generator.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rcv/rcv.h"
#include "rcv_test_support.h"

using namespace rcvtest;

namespace {

// Turns command texts into binary frames and compares them with frames written out by hand or
// built by ubx_frame. gen is the common path: it gives gen_ubxf a buffer of the largest frame size
// and returns the bytes, or an empty vector when the returned length is not positive, which is how
// a refused command shows. The last test hands each frame to decode_ubx, so generator and decoder
// must agree on length and checksum.
std::vector<uint8_t> gen(const std::string& cmd) {
    uint8_t buff[UBX_CMD_MAX_FRAME];
    const int n = gen_ubxf(cmd.c_str(), buff);
    return std::vector<uint8_t>(buff, buff + (n > 0 ? n : 0));
}

std::vector<uint8_t> bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

}  // namespace

TEST(UbxCommands, CommandTextsBecomeConfigurationFrames) {
    // Two rows spell out every byte, so they check the checksum without relying on ubx_frame. The
    // others show how numbers are read: -1 in a two-byte field becomes 0xFFFF, 12x stops at the
    // letter and gives 12, and 4294967295 fills an unsigned four-byte field. Command names are
    // case-sensitive.
    struct Case {
        const char* cmd;
        std::vector<uint8_t> frame;  // empty: not a configuration command
    } cases[] = {
        {"CFG-RATE 200 1 1",
         {0xB5, 0x62, 0x06, 0x08, 0x06, 0x00, 0xC8, 0x00, 0x01, 0x00, 0x01, 0x00, 0xDE, 0x6A}},
        {"  CFG-RATE   200  1 1 ",
         {0xB5, 0x62, 0x06, 0x08, 0x06, 0x00, 0xC8, 0x00, 0x01, 0x00, 0x01, 0x00, 0xDE, 0x6A}},
        // Missing fields are zero; arguments beyond the layout are single bytes.
        {"CFG-RATE 200", bytes(ubx_frame(6, 8, Payload().u2(200).u2(0).u2(0).bytes))},
        {"CFG-RXM 1 0 7 7", bytes(ubx_frame(6, 0x11, Payload().u1(1).u1(0).u1(7).u1(7).bytes))},
        {"CFG-ANT -1 12x", bytes(ubx_frame(6, 0x13, Payload().u2(0xFFFF).u2(12).bytes))},
        {"CFG-MSG 2 21 0 1 0 0 0 0", bytes(ubx_frame(6, 1, Payload().u1(2).u1(21).u1(0).u1(1).zeros(4).bytes))},
        {"CFG-SBAS 1 3 3 0 4294967295",
         bytes(ubx_frame(6, 0x16, Payload().u1(1).u1(3).u1(3).u1(0).u4(0xFFFFFFFF).bytes))},
        {"CFG-TP 1000000 100000 -1 1",
         bytes(ubx_frame(6, 7, Payload().u4(1000000).u4(100000).u1(0xFF).u1(1).zeros(10).bytes))},
        {"CFG-DAT 6378137.0 298.257 0.5",
         bytes(ubx_frame(6, 6, Payload().r8(6378137.0).r8(298.257).r4(0.5f).zeros(24).bytes))},
        {"CFG-rate 200 1 1", {}},
        {"CFG-XYZ 1", {}},
        {"RATE 200", {}},
        {"", {}},
        {"   ", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cmd);
        EXPECT_EQ(gen(c.cmd), c.frame);
    }
}

TEST(UbxCommands, TextFieldsArePaddedOrCutTo32Characters) {
    const std::string forty(40, 'v');
    const auto frame = gen("CFG-USB 1 2 3 4 5 6 " + forty + " short");
    // 6 bytes of header, 12 of numeric fields, three text fields of 32 and 2 of checksum make 116.
    // The text therefore begins at offset 18.
    ASSERT_EQ(frame.size(), 6u + 12 + 96 + 2);
    const std::string text(frame.begin() + 18, frame.end() - 2);
    // The 40 characters are cut at 32, and the remaining 8 must not spill into the next field. The
    // third text is not given at all and comes out as spaces.
    EXPECT_EQ(text.substr(0, 32), std::string(32, 'v'));
    EXPECT_EQ(text.substr(32, 32), "short" + std::string(27, ' '));
    EXPECT_EQ(text.substr(64, 32), std::string(32, ' '));
}

TEST(UbxCommands, EveryMessageGivesAFrameTheDecoderAccepts) {
    const char* names[] = {"PRT",   "USB",  "MSG",  "NMEA",  "RATE",   "CFG",       "TP",
                           "NAV2",  "DAT",  "INF",  "RST",   "RXM",    "ANT",       "FXN",
                           "SBAS",  "LIC",  "TM",   "TM2",   "TMODE",  "EKF",       "GNSS",
                           "ITFM",  "LOGFILTER", "NAV5", "NAVX5", "ODO", "PM2",     "PWR",
                           "RINV",  "SMGR", "TMODE2", "TMODE3", "TPS", "TXSLOT"};
    // Guards the list itself, so a name dropped by accident is noticed.
    ASSERT_EQ(sizeof names / sizeof names[0], 34u);
    // The most arguments a command line can carry (31) on the largest layout.
    std::string many;
    for (int i = 0; i < 40; i++) many += " 7";
    for (const char* name : names) {
        // Each message is tried without arguments, where its fields take their defaults, and with
        // more arguments than any line can use.
        for (const std::string& args : {std::string(), many}) {
            SCOPED_TRACE(std::string(name) + args.substr(0, 4));
            const auto frame = gen(std::string("CFG-") + name + args);
            ASSERT_GE(frame.size(), 8u);
            ASSERT_LE(frame.size(), static_cast<size_t>(UBX_CMD_MAX_FRAME));
            EXPECT_EQ(frame[2], 0x06);
            // The length field counts the payload alone, which is the frame less 6 header and 2
            // checksum bytes.
            EXPECT_EQ(frame[4] | (frame[5] << 8), static_cast<int>(frame.size()) - 8);
            Raw raw;
            // Bypasses the byte reader by placing the frame where it would have collected it.
            // decode_ubx takes the size from msg_len, so both have to be set.
            std::memcpy(raw->msg_buf, frame.data(), frame.size());
            raw->msg_len = static_cast<int>(frame.size());
            EXPECT_EQ(decode_ubx(raw.get()), RAW_NONE);  // checksum good, nothing to decode
        }
    }
    // CFG-USB with surplus arguments fills the limit exactly, so the buffer size is neither too
    // small nor larger than needed.
    EXPECT_EQ(gen("CFG-USB" + many).size(), static_cast<size_t>(UBX_CMD_MAX_FRAME));
}
