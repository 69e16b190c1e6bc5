/*
 * Exercises file streams through the public stream calls: a recorder writes data with an optional
 * file of time tags beside it, and a player releases the data at the recorded pace. Both sides are
 * checked separately: parse_tag decodes what a recorder wrote, while tag_file builds a player's
 * input without the recorder, so a mistake shared by the engine's reader and writer would still
 * show. Two times matter: TestClock::advance drives the millisecond tick that paces tags and
 * replay, and TestClock::set_gps sets the calendar time behind file names and swaps. Tests that
 * control time create the TestClock before opening a stream.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "stream/stream.h"
#include "stream_test_support.h"
#include "test_data.h"

using streamtest::message;
using streamtest::read_once;
using streamtest::statx;
using streamtest::Stream;
using streamtest::TestClock;
using streamtest::write_text;
using vexal::testing::read_file;
using vexal::testing::TempDir;
using vexal::testing::write_file;

namespace {

// One time tag: the bytes from `position` onward in the data file were written `tick` milliseconds
// after the recording opened. It is packed and unpacked field by field, since the struct in memory
// may hold padding that the file does not have.
struct TagRecord {
    uint32_t tick;
    uint64_t position;
};

// Emits the lowest byte first by shifting, so the result does not depend on the host's byte order:
// le(0x1234, 2) gives 34 12. Bits above `bytes` bytes are dropped, which is how a position is
// narrowed to four bytes.
std::string le(uint64_t v, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; i++) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}

// Inverse of le(), working from the highest byte down. The cast to unsigned char matters: a signed
// char of 0x80 or more would sign-extend and overwrite the higher bytes with ones. The caller must
// ensure that at + bytes lies within `s`.
uint64_t from_le(const std::string& s, size_t at, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; i--) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
    return v;
}

// A time-tag file written independently of the recorder: header text, start
// tick at byte 60, start time at 64 and 72, then records.
std::string tag_file(uint32_t start_tick, gnsstime_t start, const std::vector<TagRecord>& records,
                     int position_bytes = 8) {
    std::string out = "TIMETAG DARAVO 1.2.7";
    // The version text is 20 characters; zero padding up to byte 60 puts the start tick at its
    // fixed offset.
    out.resize(60, '\0');
    out += le(start_tick, 4);
    out += le(static_cast<uint64_t>(start.time), 8);
    uint64_t bits;
    // The fraction is stored as the raw bits of a double, so it is copied to an integer rather
    // than converted, which would round 0.25 to 0.
    std::memcpy(&bits, &start.fraction, 8);
    out += le(bits, 8);
    // The header ends at 60 + 4 + 8 + 8 = 80 bytes. A record then takes 12 bytes, or 8 when
    // position_bytes is 4, and nothing in the file says which, so the reader has to be told with
    // P=4.
    for (const TagRecord& r : records) out += le(r.tick, 4) + le(r.position, position_bytes);
    return out;
}

// The header fields and records of a tag file the recorder wrote.
struct TagContents {
    // Tick count when the recorder opened. Record ticks are relative to it, so the difference
    // between two files' start ticks is the delay between their openings.
    uint32_t start_tick = 0;
    gnsstime_t start{};
    std::vector<TagRecord> records;
};

// Fails the calling test through non-fatal checks, because GoogleTest's ASSERT macros cannot be
// used in a function that returns a value. Callers therefore still have to assert the number of
// records before indexing them.
TagContents parse_tag(const std::string& bytes) {
    TagContents t;
    // Guards the fixed-offset reads below, which do no bounds checks of their own.
    if (bytes.size() < 80) {
        ADD_FAILURE() << "short tag file";
        return t;
    }
    // The explicit length 21 takes in the zero byte after the 20 characters, so a longer version
    // text would not match.
    EXPECT_EQ(bytes.compare(0, 21, std::string("TIMETAG DARAVO 1.2.7\0", 21)), 0);
    t.start_tick = static_cast<uint32_t>(from_le(bytes, 60, 4));
    t.start.time = static_cast<int64_t>(from_le(bytes, 64, 8));
    const uint64_t bits = from_le(bytes, 72, 8);
    std::memcpy(&t.start.fraction, &bits, 8);
    EXPECT_EQ((bytes.size() - 80) % 12, 0u);
    // Expects eight-byte positions only. A partial record at the end is reported by the check
    // above and then skipped here.
    for (size_t at = 80; at + 12 <= bytes.size(); at += 12) {
        t.records.push_back({static_cast<uint32_t>(from_le(bytes, at, 4)), from_le(bytes, at + 4, 8)});
    }
    return t;
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

gnsstime_t gps(double y, double mo, double d, double h, double mi, double s) {
    return gnsstime_from_calendar(calendar_t{y, mo, d, h, mi, s});
}

// Without ::T there is no pacing: a read returns as much as fits the buffer, and the read that
// drains the file also sets the "end" message.
TEST(FileStream, PlainFileReadsAtOnceAndEnds) {
    TempDir dir;
    write_file(dir.file("data.bin"), "0123456789");
    Stream s;
    ASSERT_TRUE(stropen(s.get(), STR_FILE, STR_MODE_R, dir.file("data.bin").c_str()));
    EXPECT_EQ(strstat(s.get(), nullptr), STR_STATE_CONNECT);
    EXPECT_EQ(read_once(s.get(), 4), "0123");
    EXPECT_EQ(read_once(s.get(), 100), "456789");
    EXPECT_EQ(message(s.get()), "end");
    EXPECT_EQ(read_once(s.get()), "");
}

TEST(FileStream, RecordingReplaysAtSpeedFromTheStartOffset) {
    TestClock clock;
    const gnsstime_t start = gps(2024, 3, 10, 12, 0, 0);
    TestClock::set_gps(start);
    TempDir dir;
    const std::string path = dir.file("rec.ubx");

    // Chunks written at known ticks after the recorder opened.
    const struct {
        int64_t tick;
        std::string bytes;
    } chunks[] = {
        {5000, "A0"}, {59000, "B1b"}, {60000, "C2cc"}, {60400, "D3"}, {61000, "E4eee"}, {62500, "F5"},
    };
    std::string all;
    {
        // The inner scope closes the recorder before its data and tag files are read back.
        Stream w;
        ASSERT_TRUE(stropen(w.get(), STR_FILE, STR_MODE_W, (path + "::T").c_str()));
        int64_t now = 0;
        for (const auto& c : chunks) {
            // Ticks in the table count from the opening, so the clock moves by the difference from
            // the previous chunk.
            clock.advance(c.tick - now);
            now = c.tick;
            ASSERT_EQ(write_text(w.get(), c.bytes), static_cast<int>(c.bytes.size()));
            all += c.bytes;
        }
    }
    EXPECT_EQ(read_file(path), all);
    const TagContents tags = parse_tag(read_file(path + ".tag"));
    EXPECT_NEAR(gnsstime_diff(tags.start, start), 0.0, 0.5);
    ASSERT_EQ(tags.records.size(), 6u);
    EXPECT_EQ(tags.records[1].tick, 59000u);
    EXPECT_EQ(tags.records[1].position, 2u);  // where that write's bytes begin

    Stream r;
    ASSERT_TRUE(stropen(r.get(), STR_FILE, STR_MODE_R, (path + "::T::x2::+60").c_str()));
    // The +60 offset moves the replay time at once, before a read and without the clock advancing.
    EXPECT_NEAR(gnsstime_diff(strgetreplaytime(r.get()), start), 60.0, 0.5);
    // Replay time = 60 s + twice the elapsed time; each read gives exactly the
    // bytes recorded up to that time.
    const struct {
        // The rows sit on either side of a tag. At 499 ms the replay time is 60 + 2 × 0.499 =
        // 60.998 s: the message already rounds to 61.0, but the chunk tagged 61000 must wait until
        // 500 ms. The first row shows that the offset does not skip earlier data: everything up to
        // tick 60000 arrives in one read.
        int64_t elapsed;
        const char* bytes;
        const char* message;
    } steps[] = {
        {0, "A0B1bC2cc", "T+60.0s"}, {100, "", "T+60.2s"},    {200, "D3", "T+60.4s"},
        {499, "", "T+61.0s"},        {500, "E4eee", "T+61.0s"}, {1249, "", "T+62.5s"},
        {1250, "F5", "end"},         {5000, "", "end"},
    };
    int64_t now = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.elapsed);
        clock.advance(step.elapsed - now);
        now = step.elapsed;
        EXPECT_EQ(read_once(r.get()), step.bytes);
        EXPECT_EQ(message(r.get()), step.message);
    }
}

TEST(FileStream, FourBytePositionsWithP4) {
    TestClock clock;
    TempDir dir;
    const std::string path = dir.file("four.bin");
    write_file(path, "abcdefgh");
    // A read stops at the position of the first record still in the future. At tick 0 that is the
    // record for 1000, so bytes 0 to 2 come out; at 1000 the limit is 5, giving "de"; after the
    // last record the rest of the file follows.
    write_file(path + ".tag", tag_file(777, gps(2024, 1, 1, 0, 0, 0),
                                       {{0, 0}, {1000, 3}, {2000, 5}}, 4));
    Stream r;
    ASSERT_TRUE(stropen(r.get(), STR_FILE, STR_MODE_R, (path + "::T::P=4").c_str()));
    EXPECT_EQ(read_once(r.get()), "abc");
    clock.advance(1000);
    EXPECT_EQ(read_once(r.get()), "de");
    clock.advance(1000);
    EXPECT_EQ(read_once(r.get()), "fgh");
    EXPECT_EQ(message(r.get()), "end");
}

TEST(FileStream, SynchronisedReplayRunsOnTheLeadersClock) {
    TestClock clock;
    TempDir dir;
    const std::string a = dir.file("a.bin"), b = dir.file("b.bin");
    {
        // Recorder A opens at 0, recorder B 5 s later; writes at absolute times.
        Stream wa, wb;
        ASSERT_TRUE(stropen(wa.get(), STR_FILE, STR_MODE_W, (a + "::T").c_str()));
        clock.advance(1000);
        write_text(wa.get(), "a1");
        clock.advance(4000);
        // Opening B at 5 s gives its tag file a start tick 5000 above A's, the only link between
        // the two recordings. Its own ticks start from zero again, so "b1" is tagged 1000 and "b2"
        // 3000.
        ASSERT_TRUE(stropen(wb.get(), STR_FILE, STR_MODE_W, (b + "::T").c_str()));
        clock.advance(1000);
        write_text(wb.get(), "b1");  // absolute 6 s
        clock.advance(1000);
        write_text(wa.get(), "a2");  // absolute 7 s
        clock.advance(1000);
        write_text(wb.get(), "b2");  // absolute 8 s
    }
    Stream ra, rb;
    ASSERT_TRUE(stropen(ra.get(), STR_FILE, STR_MODE_R, (a + "::T").c_str()));
    ASSERT_TRUE(stropen(rb.get(), STR_FILE, STR_MODE_R, (b + "::T").c_str()));
    strsyncreplay(ra.get(), rb.get());
    // The offset is the leader's start tick minus the follower's: 0 - 5000 = -5000. It is added to
    // the leader's replay time to get the follower's.
    EXPECT_THAT(statx(rb.get()), ::testing::HasSubstr("  repmode = 1\n  offsete = -5000\n"));

    clock.advance(6500);  // leader at 6.5 s: the follower at 1.5 s of its own recording
    EXPECT_EQ(read_once(ra.get()), "a1");
    EXPECT_EQ(read_once(rb.get()), "b1");
    clock.advance(1000);  // 7.5 s
    // The follower is at 7.5 - 5 = 2.5 s, short of "b2" at 3 s; one second later it is at 3.5 s
    // and the chunk is due.
    EXPECT_EQ(read_once(ra.get()), "a2");
    EXPECT_EQ(read_once(rb.get()), "");
    clock.advance(1000);  // 8.5 s
    EXPECT_EQ(read_once(ra.get()), "");
    EXPECT_EQ(read_once(rb.get()), "b2");
}

TEST(FileStream, SwapsFilesAroundTheHourWithAMargin) {
    streamtest::default_settings();  // margin 30 s
    TestClock clock;
    TempDir dir;
    const std::string pattern = dir.file("rec_%h.bin");
    const std::string old_file = dir.file("rec_00.bin"), new_file = dir.file("rec_01.bin");

    TestClock::set_gps(gps(2024, 3, 10, 0, 59, 0));
    Stream w;
    ASSERT_TRUE(stropen(w.get(), STR_FILE, STR_MODE_W, (pattern + "::T::S=1").c_str()));
    const struct {
        // Counted from midnight, so 60 and 70 run on into the next hour.
        double minute, second;
        const char* bytes;
        bool to_old, to_new;
    } writes[] = {
        {59, 0, "11", true, false},    // 00:59:00
        {59, 40, "222", true, true},   // 00:59:40: opens the file named for 01:00:10
        {60, 20, "3333", true, true},  // 01:00:20: both files
        {60, 30, "44", false, true},   // 01:00:30: the old file is closed first
        {70, 0, "5", false, true},     // 01:10:00
    };
    std::string expect_old, expect_new;
    // Equals the time of the first row, so the first write happens at tick 0 of the recording.
    double last = 59 * 60;
    for (const auto& wr : writes) {
        SCOPED_TRACE(wr.bytes);
        const double at = wr.minute * 60 + wr.second;
        // The tick and the calendar time move by the same step: the first ends up in the tags, the
        // second decides which files are open.
        clock.advance(static_cast<int64_t>((at - last) * 1000));
        last = at;
        TestClock::set_gps(gnsstime_add(gps(2024, 3, 10, 0, 0, 0), at));
        ASSERT_EQ(write_text(w.get(), wr.bytes), static_cast<int>(std::strlen(wr.bytes)));
        if (wr.to_old) expect_old += wr.bytes;
        if (wr.to_new) expect_new += wr.bytes;
        // The new file must appear with the 00:59:40 write, when time plus margin first passes the
        // hour, and not before.
        EXPECT_EQ(exists(new_file), at >= 59 * 60 + 40);
    }
    strclose(w.get());
    EXPECT_EQ(read_file(old_file), expect_old);
    EXPECT_EQ(read_file(new_file), expect_new);

    // Each tag file holds its own file's ticks and positions; the new file
    // starts at the time it was opened.
    const TagContents old_tags = parse_tag(read_file(old_file + ".tag"));
    const TagContents new_tags = parse_tag(read_file(new_file + ".tag"));
    ASSERT_EQ(old_tags.records.size(), 3u);
    ASSERT_EQ(new_tags.records.size(), 4u);
    // Writes at 00:59:00, 00:59:40 and 01:00:20, counted from the old file's opening. Positions
    // add up the earlier lengths: 0, 2, 2 + 3 = 5.
    const uint32_t old_ticks[] = {0, 40000, 80000};
    const uint64_t old_positions[] = {0, 2, 5};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(old_tags.records[i].tick, old_ticks[i]) << i;
        EXPECT_EQ(old_tags.records[i].position, old_positions[i]) << i;
    }
    // The same writes counted from 00:59:40: 01:00:20 is 40 s later and 01:10:00 is 620 s later.
    // Positions restart at zero because "222" is the first data in this file.
    const uint32_t new_ticks[] = {0, 40000, 50000, 620000};
    const uint64_t new_positions[] = {0, 3, 7, 9};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(new_tags.records[i].tick, new_ticks[i]) << i;
        EXPECT_EQ(new_tags.records[i].position, new_positions[i]) << i;
    }
    EXPECT_NEAR(gnsstime_diff(new_tags.start, gps(2024, 3, 10, 0, 59, 40)), 0.0, 0.5);
    EXPECT_EQ(new_tags.start_tick - old_tags.start_tick, 40000u);
}

TEST(FileStream, PathWithoutKeywordsNeverSwaps) {
    streamtest::default_settings();
    TestClock clock;
    TempDir dir;
    TestClock::set_gps(gps(2024, 3, 10, 0, 59, 0));
    Stream w;
    // S=1 asks for swapping, but the name has no keyword to change. The later writes fall inside
    // the margin and past the hour, so a reopening that truncated the file would lose the earlier
    // letters.
    ASSERT_TRUE(stropen(w.get(), STR_FILE, STR_MODE_W, (dir.file("fixed.bin") + "::S=1").c_str()));
    write_text(w.get(), "a");
    TestClock::set_gps(gps(2024, 3, 10, 0, 59, 40));
    write_text(w.get(), "b");
    TestClock::set_gps(gps(2024, 3, 10, 1, 5, 0));
    write_text(w.get(), "c");
    strclose(w.get());
    EXPECT_EQ(read_file(dir.file("fixed.bin")), "abc");
}

TEST(FileStream, WriterWithoutTagsRemovesALeftoverTagFile) {
    TempDir dir;
    const std::string path = dir.file("out.bin");
    write_file(path + ".tag", "stale");
    Stream w;
    ASSERT_TRUE(stropen(w.get(), STR_FILE, STR_MODE_W, path.c_str()));
    // Opening alone removes it. Left in place, the stale tags would be paired with the new data by
    // a later replay with ::T.
    EXPECT_FALSE(exists(path + ".tag"));
    EXPECT_TRUE(exists(path));
}

TEST(FileStream, TruncatedTagHeaderReplaysFromTickZero) {
    TestClock clock;
    TempDir dir;
    const std::string path = dir.file("short.bin");
    write_file(path, "xyz");
    // Only 40 bytes, so the file ends before the start tick at byte 60.
    write_file(path + ".tag", std::string("TIMETAG DARAVO 1.2.7").append(20, '\0'));
    Stream r;
    ASSERT_TRUE(stropen(r.get(), STR_FILE, STR_MODE_R, (path + "::T").c_str()));
    EXPECT_THAT(statx(r.get()), ::testing::HasSubstr("  tick_f  = 0\n"));
    EXPECT_EQ(read_once(r.get()), "xyz");  // no records: the data comes at once
    EXPECT_EQ(message(r.get()), "end");
}

TEST(FileStream, OpenFailures) {
    TempDir dir;
    write_file(dir.file("data.bin"), "abc");
    // A failed open must leave the stream usable for queries: its state is error, the message
    // names the file that could not be opened, and a read returns no data. The second case has its
    // data file but no tag file, which is fatal once ::T is given.
    struct Case {
        int mode;
        std::string path;
        std::string message;
    } cases[] = {
        {STR_MODE_R, dir.file("missing.bin"), "file open error: " + dir.file("missing.bin")},
        {STR_MODE_R, dir.file("data.bin") + "::T", "tag open error: " + dir.file("data.bin.tag")},
        {STR_MODE_W, dir.file("no/such/dir/x.bin"), "file open error: " + dir.file("no/such/dir/x.bin")},
        {0, dir.file("data.bin"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Stream s;
        EXPECT_FALSE(stropen(s.get(), STR_FILE, c.mode, c.path.c_str()));
        EXPECT_EQ(strstat(s.get(), nullptr), STR_STATE_ERROR);
        EXPECT_EQ(message(s.get()), c.message);
        EXPECT_EQ(read_once(s.get()), "");
    }
}

TEST(FileStream, EmptyPathReadsNothing) {
    Stream s;
    ASSERT_TRUE(stropen(s.get(), STR_FILE, STR_MODE_R, ""));
    EXPECT_EQ(strstat(s.get(), nullptr), STR_STATE_CONNECT);
    EXPECT_EQ(read_once(s.get()), "");
}

// Here one directory level is missing and gets created; in OpenFailures three levels are missing
// and the open fails.
TEST(FileStream, WriterCreatesTheDirectoryOfItsPath) {
    TempDir dir;
    Stream w;
    ASSERT_TRUE(stropen(w.get(), STR_FILE, STR_MODE_W, dir.file("logs/out.bin").c_str()));
    EXPECT_EQ(write_text(w.get(), "data"), 4);
    strclose(w.get());
    EXPECT_EQ(read_file(dir.file("logs/out.bin")), "data");
}

TEST(FileStream, StatusTextOfAPlayer) {
    TestClock clock;
    TempDir dir;
    const std::string path = dir.file("st.bin");
    write_file(path, "abcdef");
    // The fraction 0.25 is exact in binary, so the status prints .250 without rounding trouble.
    write_file(path + ".tag", tag_file(4242, gps(2024, 3, 10, 12, 30, 15.25), {{0, 0}, {1000, 3}}));
    Stream r;
    ASSERT_TRUE(stropen(r.get(), STR_FILE, STR_MODE_R, (path + "::T::x1.5::+2").c_str()));
    // Taken without advancing the clock after the open, so it matches the tick the player reports.
    // The line tick_f comes from the tag header instead, hence 4242.
    const unsigned tick = tick_ms();
    EXPECT_EQ(statx(r.get()), "file:\n"
                              "  state   = 2\n"
                              "  path    = " + path + "\n"
                              "  openpath= " + path + "\n"
                              "  mode    = 1\n"
                              "  timetag = 1\n"
                              "  repmode = 0\n"
                              "  offsete = 0\n"
                              "  time    = 2024/03/10 12:30:15.250\n"
                              "  wtime   = 2024/03/10 12:30:15.250\n"
                              "  tick    = " + std::to_string(tick) + "\n"
                              "  tick_f  = 4242\n"
                              "  start   = 2.000\n"
                              "  speed   = 1.500\n"
                              "  swapintv= 0.000\n");
}

}  // namespace
