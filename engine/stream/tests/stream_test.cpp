/*
 * Checks the behaviour that stream kinds share: how opening fails, what the mode allows, how
 * totals, rates and states are kept, and how settings, error texts and trace output come out. Many
 * tests use a memory stream, where bytes written are read back from the same stream, so no device
 * or network is involved. Rates and activity depend on time, so those tests hold a TestClock and
 * advance it by hand to hit interval limits exactly. The options set through strsetopt are shared
 * by the whole process, so a test that changes them puts the defaults back at its end.
 */
#include "stream/stream.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/trace.h"
#include "solution/solrec.h"
#include "stream/stream_kinds.h"
#include "stream_test_support.h"
#include "test_data.h"

using streamtest::message;
using streamtest::read_once;
using streamtest::Stream;
using streamtest::TestClock;
using streamtest::write_text;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

TEST(StreamKinds, KindsWithoutPortOpenClosedAndMoveNothing) {
    // None of these numbers stands for a kind with a port, and yet stropen reports success. The
    // stream then stays closed and has no error, so callers have to look at the state, not only at
    // the return value.
    for (int type : {0, 5, 15, 99, -1}) {
        SCOPED_TRACE(type);
        Stream s;
        EXPECT_TRUE(stropen(s.get(), type, STR_MODE_RW, "anything"));
        EXPECT_EQ(strstat(s.get(), nullptr), STR_STATE_CLOSED);
        uint8_t buf[16] = {1, 2, 3};
        EXPECT_EQ(strread(s.get(), buf, sizeof(buf)), 0);
        EXPECT_EQ(strwrite(s.get(), buf, sizeof(buf)), 0);
        EXPECT_EQ(strgeterrorcode(s.get()), STR_ERR_NONE);
        EXPECT_EQ(strgetfd(s.get()), -1);
    }
}

TEST(StreamKinds, FailedOpenGivesNoPort) {
    for (int type : {STR_TCPSVR, STR_NTRIPCAS_S, STR_NTRIPCAS_C}) {
        SCOPED_TRACE(type);
        Stream s;
        // The text after the colon is not a port number, so there is nothing to listen on. Unlike
        // a serial port with bad settings, these kinds make stropen itself return false.
        EXPECT_FALSE(stropen(s.get(), type, STR_MODE_RW, ":no-port"));
        EXPECT_EQ(strstat(s.get(), nullptr), STR_STATE_ERROR);
        EXPECT_EQ(strgeterrorcode(s.get()), STR_ERR_OPEN);
        EXPECT_EQ(strgeterrortext(strgeterrorcode(s.get())), std::string("Stream open error"));
        EXPECT_EQ(read_once(s.get()), "");
        EXPECT_EQ(write_text(s.get(), "x"), 0);
    }
}

TEST(StreamCore, ModeAndClosedStreamsMoveNothing) {
    Stream s;
    EXPECT_EQ(write_text(s.get(), "abc"), 0);  // never opened
    ASSERT_TRUE(stropen(s.get(), STR_MEMBUF, STR_MODE_W, "64"));
    EXPECT_EQ(write_text(s.get(), "abc"), 3);
    // Three bytes were just accepted, so the empty result comes from the mode and not from a lack
    // of data.
    EXPECT_EQ(read_once(s.get()), "");  // write-only
    strclose(s.get());
    ASSERT_TRUE(stropen(s.get(), STR_MEMBUF, STR_MODE_R, "64"));
    EXPECT_EQ(write_text(s.get(), "abc"), 0);  // read-only
}

TEST(StreamCore, CloseKeepsTotalsAndReopenResetsThem) {
    Stream s;
    ASSERT_TRUE(stropen(s.get(), STR_MEMBUF, STR_MODE_RW, "64"));
    EXPECT_EQ(write_text(s.get(), "0123456789"), 10);
    // Reading 4 of the 10 bytes makes the two totals differ, so mixed-up counters would be
    // noticed.
    EXPECT_EQ(read_once(s.get(), 4), "0123");
    strclose(s.get());
    uint32_t in = 0, out = 0;
    strsum(s.get(), &in, nullptr, &out, nullptr);
    EXPECT_EQ(in, 4u);
    EXPECT_EQ(out, 10u);
    EXPECT_EQ(strstat(s.get(), nullptr), STR_STATE_CLOSED);
    EXPECT_EQ(s->type, 0);
    EXPECT_EQ(s->path[0], '\0');

    // Totals survive the close so that they can still be reported, and start from zero only with
    // the next open.
    ASSERT_TRUE(stropen(s.get(), STR_MEMBUF, STR_MODE_RW, "64"));
    strsum(s.get(), &in, nullptr, &out, nullptr);
    EXPECT_EQ(in, 0u);
    EXPECT_EQ(out, 0u);
}

TEST(StreamCore, InputRateOverTheRateInterval) {
    streamtest::default_settings();
    TestClock clock;
    Stream s;
    ASSERT_TRUE(stropen(s.get(), STR_MEMBUF, STR_MODE_RW, "4096"));
    const std::string data(1000, 'r');
    ASSERT_EQ(write_text(s.get(), data), 1000);
    ASSERT_EQ(read_once(s.get(), 4096).size(), 1000u);  // 1000 bytes in one call

    uint32_t rate = 0;
    clock.advance(999);
    // strsum only reports the last rate worked out; a read, even an empty one, is what brings it
    // up to date. Without this call the check would not exercise the interval.
    read_once(s.get());
    strsum(s.get(), nullptr, &rate, nullptr, nullptr);
    EXPECT_EQ(rate, 0u);  // not yet a full interval
    clock.advance(1);
    read_once(s.get());
    strsum(s.get(), nullptr, &rate, nullptr, nullptr);
    // Rates are in bits per second: 1000 bytes * 8 * 1000 / 1000 ms = 8000.
    EXPECT_EQ(rate, 8000u);  // 1000 bytes in 1000 ms

    // The byte count starts again with each finished interval, so an idle one brings the rate down
    // to 0.
    clock.advance(2000);  // nothing read in the next interval
    read_once(s.get());
    strsum(s.get(), nullptr, &rate, nullptr, nullptr);
    EXPECT_EQ(rate, 0u);
}

TEST(StreamCore, OutputRateAfterMoreThanTheRateInterval) {
    streamtest::default_settings();
    TestClock clock;
    Stream s;
    ASSERT_TRUE(stropen(s.get(), STR_MEMBUF, STR_MODE_W, "8192"));
    ASSERT_EQ(write_text(s.get(), std::string(1000, 'w')), 1000);
    uint32_t rate = 0;
    // Output differs from input at the limit: the input rate is renewed once the full interval has
    // passed, the output rate only when more than that has passed.
    clock.advance(1000);
    write_text(s.get(), "x");
    strsum(s.get(), nullptr, nullptr, nullptr, &rate);
    EXPECT_EQ(rate, 0u);  // exactly one interval: not yet
    clock.advance(1);
    write_text(s.get(), "y");
    strsum(s.get(), nullptr, nullptr, nullptr, &rate);
    // The bytes "x" and "y" count as well: 1002 * 8 * 1000 / 1001 = 8007.99, cut to 8007.
    EXPECT_EQ(rate, 8007u);  // 1002 bytes in 1001 ms, truncated
}

TEST(StreamCore, RateIntervalFollowsTheSetting) {
    // The third entry shortens the rate interval to 200 ms, so 100 bytes give 100 * 8 * 1000 / 200
    // = 4000.
    const int opt[8] = {10000, 10000, 200, 32768, 30, 0, 0, 0};
    strsetopt(opt);
    TestClock clock;
    Stream s;
    ASSERT_TRUE(stropen(s.get(), STR_MEMBUF, STR_MODE_RW, "4096"));
    write_text(s.get(), std::string(100, 'r'));
    read_once(s.get());
    clock.advance(200);
    read_once(s.get());
    uint32_t rate = 0;
    strsum(s.get(), nullptr, &rate, nullptr, nullptr);
    EXPECT_EQ(rate, 4000u);  // 100 bytes in 200 ms
    streamtest::default_settings();
}

TEST(StreamCore, ActiveWhileAByteMovedWithin200Ms) {
    TestClock clock;
    vexal::testing::TempDir dir;
    Stream s;
    ASSERT_TRUE(stropen(s.get(), STR_FILE, STR_MODE_W, dir.file("out.bin").c_str()));
    EXPECT_EQ(strstat(s.get(), nullptr), STR_STATE_CONNECT);  // nothing moved yet
    ASSERT_EQ(write_text(s.get(), "x"), 1);
    clock.advance(150);
    EXPECT_EQ(strstat(s.get(), nullptr), STR_STATE_ACTIVE);
    // The limit is inclusive: 150 + 50 = 200 ms after the write still counts as active, 250 ms
    // does not.
    clock.advance(50);
    EXPECT_EQ(strstat(s.get(), nullptr), STR_STATE_ACTIVE);  // 200 ms: still active
    clock.advance(50);
    EXPECT_EQ(strstat(s.get(), nullptr), STR_STATE_CONNECT);
    EXPECT_EQ(write_text(s.get(), ""), 0);  // moving nothing is no activity
    EXPECT_EQ(strstat(s.get(), nullptr), STR_STATE_CONNECT);
    EXPECT_EQ(strgetfd(s.get()), -1);  // files have no descriptor to hand out
}

TEST(StreamSettings, OptionsAreClampedToTheirRanges) {
    struct Case {
        int opt[8];
        int inactivity, reconnect, rate, buffer, margin;
    } cases[] = {
        {{10000, 10000, 1000, 32768, 30, 0, 0, 0}, 10000, 10000, 1000, 32768, 30},  // defaults
        {{500, 999, 99, 4095, -1, 7, 8, 9}, 1000, 1000, 100, 4096, 0},
        {{1, 1000, 100, 4096, 0, 0, 0, 0}, 1000, 1000, 100, 4096, 0},
        {{0, 2000, 250, 65536, 10, 0, 0, 0}, 0, 2000, 250, 65536, 10},  // 0: no time-out
        {{-5, -5, -5, -5, 3600, 0, 0, 0}, -5, 1000, 100, 4096, 3600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opt[0]);
        // Values below a lower limit are raised to it, such as 999 to 1000 for the reconnect
        // interval and 4095 to 4096 for the buffer. The inactivity time-out is special: 1 and 500
        // become 1000, but 0 and -5 pass unchanged.
        strsetopt(c.opt);
        EXPECT_EQ(strmod_inactivity_timeout(), c.inactivity);
        EXPECT_EQ(strmod_reconnect_interval(), c.reconnect);
        EXPECT_EQ(strmod_rate_interval(), c.rate);
        EXPECT_EQ(strmod_buffer_size(), c.buffer);
        EXPECT_EQ(strmod_swap_margin(), c.margin);
    }
    streamtest::default_settings();

    EXPECT_TRUE(strsetntrippathfmt(1));
    // A refused value must leave the setting alone, which is why 1 is still expected after the
    // attempt with 2. The resolve mode follows the same rule.
    EXPECT_FALSE(strsetntrippathfmt(2));
    EXPECT_EQ(strmod_ntrip_path_format(), 1);
    EXPECT_TRUE(strsetntrippathfmt(0));
    EXPECT_TRUE(strsetresolvemode(1));
    EXPECT_FALSE(strsetresolvemode(-1));
    EXPECT_EQ(strmod_resolve_mode(), 1);
    EXPECT_TRUE(strsetresolvemode(0));

    // Overlong text is cut, not refused: 300 characters become 255, and 2000 become 1023 for the
    // directory.
    strsetproxy(std::string(300, 'p').c_str());
    EXPECT_EQ(strmod_proxy().size(), 255u);
    strsetdir(std::string(2000, 'd').c_str());
    EXPECT_EQ(strmod_download_dir().size(), 1023u);
    strsetproxy("");
    strsetdir("");
}

TEST(StreamErrors, CodesHaveTheirTexts) {
    const char* const texts[] = {
        "No error",
        "Unknown error",
        "Stream open error",
        "Write error",
        "Read error",
        "Failed to create socket",
        "Failed to configure socket",
        "Failed to bind socket",
        "Failed to resolve hostname",
        "Failed to connect",
        "Accept client error",
        "NTRIP error response",
        "NTRIP response is too large",
        "Unknown NTRIP mount point",
        "Got 'HTTP/*' response",
        "Got HTTP client error",
        "Got HTTP server error",
        "Access denied. Unauthorized error",
        "Timeout",
    };
    // The code is the index into the table, so a new error code needs its text at the matching
    // place and a higher loop limit. Codes outside the range share the text of code 1.
    for (int code = 0; code <= 18; code++) EXPECT_STREQ(strgeterrortext(code), texts[code]) << code;
    EXPECT_STREQ(strgeterrortext(19), "Unknown error");
    EXPECT_STREQ(strgeterrortext(-1), "Unknown error");

    // Kinds without error codes of their own answer 1.
    Stream s;
    ASSERT_TRUE(stropen(s.get(), STR_MEMBUF, STR_MODE_RW, "16"));
    EXPECT_EQ(strgeterrorcode(s.get()), STR_ERR_UNKNOWN);
}

TEST(StreamTrace, PasswordsNeverReachTheTrace) {
    struct Case {
        const char* path;
        const char* shown;
    } cases[] = {
        {"user:s3cret@caster.example:2101/MNT", "user:***@caster.example:2101/MNT"},
        {"user:s3c:ret@host@caster:2101/MNT:str", "user:***@caster:2101/MNT:str"},
        {"user@caster:2101/MNT", "user@caster:2101/MNT"},
        {"caster:2101/MNT", "caster:2101/MNT"},
        {":2101", ":2101"},
    };
    // The password runs from the first colon to the last "@" ahead of the host, so "s3c:ret@host"
    // is hidden as a whole. The colons before the port and after the mount point stay untouched,
    // and a user without a password is shown as is.
    for (const Case& c : cases) EXPECT_EQ(strpath_without_password(c.path), c.shown) << c.path;

    vexal::testing::TempDir dir;
    const std::string trace = dir.file("stream.trace");
    trace_open_file(trace.c_str());
    trace_set_level(5);
    {
        Stream s;
        // The result is ignored, since only the message and the trace text matter here, not
        // whether a caster answers.
        stropen(s.get(), STR_NTRIPCLI, STR_MODE_R, cases[0].path);
        EXPECT_THAT(message(s.get()), Not(HasSubstr("s3cret")));
    }
    // The stream's scope ends before the trace is closed, so lines written while it is destroyed
    // are searched too.
    trace_close_file();
    trace_set_level(0);
    const std::string text = vexal::testing::read_file(trace);
    // Finding the masked path proves that the open was traced at all; otherwise the next check
    // would pass on an empty file.
    EXPECT_THAT(text, HasSubstr("stropen: type=7 mode=1 path=user:***@caster.example:2101/MNT"));
    EXPECT_THAT(text, Not(HasSubstr("s3cret")));
}

TEST(StreamNmea, SendsOneGgaSentence) {
    Stream s;
    ASSERT_TRUE(stropen(s.get(), STR_MEMBUF, STR_MODE_RW, "4096"));
    solrec_t sol{};
    sol.time = gnsstime_from_gpsweek(2300, 345600.0);
    sol.pos_vel[0] = 4027894.0;  // ECEF of a point at about 50.8 N, 4.4 E
    sol.pos_vel[1] = 307045.6;
    sol.pos_vel[2] = 4919474.9;
    sol.status = 5;
    sol.nsat = 9;
    strsendnmea(s.get(), &sol);
    const std::string text = read_once(s.get());
    // Guards the substr below, which would throw if its start lay past the end of the text.
    ASSERT_GT(text.size(), 20u);
    EXPECT_EQ(text.rfind("$GNGGA,", 0), 0u) << text;
    ASSERT_EQ(text.substr(text.size() - 2), "\r\n");
    // The checksum: XOR of the characters between "$" and "*".
    const size_t star = text.find('*');
    ASSERT_NE(star, std::string::npos);
    unsigned sum = 0;
    // Starts at 1 to leave out the "$" and stops before the "*". The sum is compared as two
    // upper-case digits with a leading zero, so 10 would read "0A".
    for (size_t i = 1; i < star; i++) sum ^= static_cast<unsigned char>(text[i]);
    char expected[3];
    std::snprintf(expected, sizeof(expected), "%02X", sum);
    EXPECT_EQ(text.substr(star + 1, 2), expected);
    // Positive Z puts the point in the northern hemisphere, and positive Y in the eastern one.
    EXPECT_THAT(text, HasSubstr(",N,"));
    EXPECT_THAT(text, HasSubstr(",E,"));
}

}  // namespace
