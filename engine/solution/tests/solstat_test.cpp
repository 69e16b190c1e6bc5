// Solution-status files: "$SAT" records, file names, windows, sorting, and
// malformed records.
#include "solution/solstat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/trace.h"
#include "test_data.h"

namespace {

using vexal::testing::TempDir;

constexpr double PI_ = 3.14159265358979323846;
// Counted from 1970 with no leap seconds taken off: 315964800 (1980-01-06) + 2303 * 604800 +
// 475200 = 1709294400.
constexpr int64_t T_2303_475200 = 1709294400;  // GPS week 2303, 475200 s: 2024-03-01 12:00 GPST

// A "$SAT" line as the positioning writes it.
std::string sat_line(double tow, const char* id, int frq, double snr, int rejc = 0) {
    char buf[256];
    // The fixed values are the ones SatRecordFields expects back: azimuth 123.4 and elevation 45.6
    // in degrees, the two residuals, valid flag 1, fix state 2, slip flags 3, lock 250, outages 4
    // and slips 5. Changing one here means changing that test too.
    std::snprintf(buf, sizeof buf, SOLSTAT_SAT_FORMAT, 2303, tow, id, frq, 123.4, 45.6, -0.4321,
                  0.0123, 1, snr, 2, 3, 250, 4, 5, rejc, 0.12, 0.000123, 0.5, 0.25);
    return buf;
}

// Releases the records on scope exit, so a failing ASSERT that returns early still frees them. The
// list starts zeroed because some tests destroy it without adding a record.
struct List {
    solstatlist_t l{};
    ~List() { freesolstatbuf(&l); }
};

// Zero times and a zero interval select every record; the 12-record read below relies on these
// defaults.
int read_list(const std::vector<std::string>& names, List& list, gnsstime_t ts = {0, 0},
              gnsstime_t te = {0, 0}, double tint = 0) {
    // The pointers borrow the strings' storage, so names must stay unchanged until the read
    // returns.
    std::vector<const char*> p;
    for (const auto& n : names) p.push_back(n.c_str());
    return readsolstatt(p.data(), static_cast<int>(p.size()), ts, te, tint, &list.l);
}

TEST(SolutionStatus, SatRecordFields) {
    char line[256];
    std::strcpy(line, sat_line(475200.0, "G05", 2, 42).c_str());
    solstatrec_t r;
    ASSERT_EQ(decode_solstat(line, &r), 1);
    EXPECT_EQ(r.time.time, T_2303_475200);
    EXPECT_EQ(r.sat, 5);
    EXPECT_EQ(r.frq, 2);
    // The record stores radians: 123.4 degrees becomes about 2.1537.
    EXPECT_FLOAT_EQ(r.az, static_cast<float>(123.4 * PI_ / 180));
    EXPECT_FLOAT_EQ(r.el, static_cast<float>(45.6 * PI_ / 180));
    EXPECT_FLOAT_EQ(r.resp, -0.4321f);
    EXPECT_FLOAT_EQ(r.resc, 0.0123f);
    // Packed as 2 + 24 + 32 = 58: the slip flags start at bit 3 and the valid flag is bit 5.
    EXPECT_EQ(r.flag, 2 + 3 * 8 + 1 * 32);  // fix state, slip flags, valid flag
    EXPECT_EQ(r.snr, 168);                  // 42 dB-Hz in 0.25 dB-Hz
    EXPECT_EQ(r.lock, 250);
    EXPECT_EQ(r.outc, 4);
    EXPECT_EQ(r.slipc, 5);
    EXPECT_EQ(r.rejc, 0);

    // Fifteen values (no reject count) are enough; satellites of other systems.
    struct Case {
        const char* line;
        int sat;
    };
    // Satellite numbers run on from system to system, so the first addend is the count numbered
    // before that system: R24 is 32 + 24 = 56 and E11 is 59 + 11 = 70.
    const Case cases[] = {
        {"$SAT,2303,475200.000,R24,1,10.0,20.0,0.1,0.2,1,40,1,0,7,0,0", 32 + 24},
        {"$SAT,2303,475200.000,E11,1,10.0,20.0,0.1,0.2,1,40,1,0,7,0,0,9", 59 + 11},
        {"$SAT,2303,475200.000,C30,1,10.0,20.0,0.1,0.2,1,40,1,0,-3,0,0,9", 105 + 30},
    };
    for (const Case& c : cases) {
        std::strcpy(line, c.line);
        ASSERT_EQ(decode_solstat(line, &r), 1) << c.line;
        EXPECT_EQ(r.sat, c.sat) << c.line;
    }
    // r still holds the last case, C30, so these two checks depend on the order of the table: -3 +
    // 65536 = 65533, and 9 is the sixteenth value.
    EXPECT_EQ(r.lock, 65533);  // a negative lock count as the 16-bit field holds it
    EXPECT_EQ(r.rejc, 9);
}

TEST(SolutionStatus, FileNamesWindowAndOrder) {
    TempDir dir;
    // run.pos -> run.pos.stat; run2.stat as it is; run3.STAT -> run3.STAT.stat.
    std::string text = "$POS,2303,475200.000,1,1.0,2.0,3.0,0,0,0\n";
    // Written latest first, so the ascending order checked below can only come from sorting. The
    // leading $POS line must add no record.
    for (int i = 9; i >= 0; i--) text += sat_line(475200.0 + i, "G01", 1, 40);
    ::vexal::testing::write_file(dir.file("run.pos.stat"), text);
    ::vexal::testing::write_file(dir.file("run2.stat"), sat_line(475300.0, "G02", 1, 40));
    ::vexal::testing::write_file(dir.file("run3.STAT.stat"), sat_line(475400.0, "G03", 1, 40));
    ::vexal::testing::write_file(dir.file("run3.STAT"), sat_line(475500.0, "G04", 1, 40));

    List all;
    // A missing file among readable ones does not fail the call. The G04 record in run3.STAT is a
    // decoy: reading that file instead of run3.STAT.stat would put satellite 4 last.
    ASSERT_EQ(read_list({dir.file("run.pos"), dir.file("run2.stat"), dir.file("run3.STAT"),
                         dir.file("missing.pos")},
                        all),
              1);
    ASSERT_EQ(all.l.n, 12);
    // Spare capacity is trimmed once reading is done, so nmax equals n.
    EXPECT_EQ(all.l.nmax, 12);
    for (int i = 1; i < all.l.n; i++)
        EXPECT_LE(all.l.data[i - 1].time.time, all.l.data[i].time.time);
    EXPECT_EQ(all.l.data[0].time.time, T_2303_475200);
    EXPECT_EQ(all.l.data[10].sat, 2);
    EXPECT_EQ(all.l.data[11].sat, 3);

    List win;
    const gnsstime_t ts = {T_2303_475200 + 1, 0}, te = {T_2303_475200 + 8, 0};
    // The window leaves 475201 to 475208, and the interval keeps times of week divisible by 3.
    // Counting from the window start would instead give 475201, 475204 and 475207.
    ASSERT_EQ(read_list({dir.file("run.pos")}, win, ts, te, 3.0), 1);
    ASSERT_EQ(win.l.n, 2);  // 475203, 475206
    EXPECT_EQ(win.l.data[0].time.time, T_2303_475200 + 3);
    EXPECT_EQ(win.l.data[1].time.time, T_2303_475200 + 6);

    List none;
    EXPECT_EQ(read_list({dir.file("missing")}, none), 0);
    EXPECT_EQ(none.l.n, 0);
}

TEST(SolutionStatus, GrowsPastTheFirstCapacity) {
    List list;
    solstatrec_t r{};
    // One record more than the first allocation forces exactly one growth.
    const int n = SOLSTAT_FIRST_CAPACITY + 1;
    for (int i = 0; i < n; i++) {
        // Times run from n down to 1, so sorting has to reverse the whole list.
        r.time.time = n - i;
        r.sat = static_cast<uint8_t>(1 + i % 32);
        addsolstat(&list.l, &r);
    }
    EXPECT_EQ(list.l.nmax, 2 * SOLSTAT_FIRST_CAPACITY);
    ASSERT_EQ(sort_solstat(&list.l), 1);
    // Sorting also shrinks the doubled capacity to the record count.
    EXPECT_EQ(list.l.nmax, n);
    EXPECT_EQ(list.l.data[0].time.time, 1);
    EXPECT_EQ(list.l.data[n - 1].time.time, n);
    List empty;
    EXPECT_EQ(sort_solstat(&empty.l), 0);
}

class SolutionStatusMalformed : public ::testing::Test {
protected:
    void SetUp() override {
        trace_path_ = dir_.file("stat.trace");
        trace_open_file(trace_path_.c_str());
        // Trace level and file are shared by the whole process, so TearDown resets both to keep
        // later tests unaffected.
        trace_set_level(2);
    }
    void TearDown() override {
        trace_set_level(0);
        trace_close_file();
    }
    // Closes the file first so that buffered messages reach it. Later messages are not captured,
    // so call this after the last read whose trace matters.
    std::string trace_text() {
        trace_close_file();
        return vexal::testing::read_file(trace_path_);
    }
    TempDir dir_;
    std::string trace_path_;
};

TEST_F(SolutionStatusMalformed, BadRecordsAreSkippedWithATrace) {
    const std::string good = sat_line(475200.0, "G01", 1, 40);
    const std::vector<std::string> bad = {
        // A NUL byte ends the line's text; the good line after it is still read.
        std::string("$SAT,2303,475200.000,G01,1,10.0") + '\0' + ",20.0,0.1,0.2,1,40,1,0,7,0,0\n",
        "$SAT,2303,475200.000,X99,1,10.0,20.0,0.1,0.2,1,40,1,0,7,0,0,0\n",  // no such satellite
        "$SAT,2303,475200.000,G01,1,10.0,20.0,0.1,0.2,1,40,1,0,7,0\n",      // 14 values
        "$SAT,2303,475200.000,G01,1,10.0,nan-ish,0.1,0.2,1,40,1,0,7,0,0\n",
        "$SAT,2303,475200.000,G01,1,10.0,20.0,0.1,0.2,1,40,1,0,99999999999999,0,0\n",  // beyond int
        "$SAT,2303,-5.000,G01,1,10.0,20.0,0.1,0.2,1,40,1,0,7,0,0\n",  // negative tow
        "$SAT,2303,475200.000," + std::string(300, 'G') + ",1,10.0,20.0,0.1,0.2,1,40,1,0,7,0,0\n",
        "$SAT\n",
        "$SAT," + std::string(20000, '1') + "\n",  // longer than a line
    };
    std::string text;
    // A good line follows each bad one, so a bad record that swallowed its successor would lower
    // the count.
    for (const auto& b : bad) text += b + good;
    // Lines that are not $SAT records must be passed over silently; a message for one would upset
    // the format count below.
    text += "$POS,2303,475200.000,1,1.0,2.0,3.0,0,0,0\nrandom text\n\n";
    // The explicit length keeps the leading NUL bytes, which would otherwise end the string at
    // once.
    text += std::string("\0\0\xff\xfe", 4) + "\n";
    ::vexal::testing::write_file(dir_.file("bad.stat"), text);
    List list;
    ASSERT_EQ(read_list({dir_.file("bad.stat")}, list), 1);
    EXPECT_EQ(list.l.n, static_cast<int>(bad.size()));
    for (int i = 0; i < list.l.n; i++) EXPECT_EQ(list.l.data[i].sat, 1);
    const std::string t = trace_text();
    EXPECT_NE(t.find("invalid satellite in solution status: X99\n"), std::string::npos) << t;
    size_t formats = 0;
    for (size_t p = 0; (p = t.find("invalid format of solution status", p)) != std::string::npos;
         ++p)
        formats++;
    // Nine bad lines give eight format messages, since X99 has its own message. The 20000-digit
    // line must therefore be reported once, not once per buffer filled.
    EXPECT_EQ(formats, bad.size() - 1);

    List empty;
    ::vexal::testing::write_file(dir_.file("empty.stat"), "");
    // A file that opens but holds no record returns 0, just as a missing one does.
    EXPECT_EQ(read_list({dir_.file("empty.stat")}, empty), 0);
}

}  // namespace
