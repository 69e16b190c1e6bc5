// Stream control record: buffers, epoch-by-epoch and record-by-record
// reading, the time adjuster on the stream, and output name templates.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "common/gnsstime.h"
#include "common/satellites.h"
#include "nav/tests/nav_fixture.h"
#include "rinex/rinex.h"
#include "test_data.h"

namespace {

using vexal::testing::TempDir;

// A stream record released whatever the test does.
struct Stream {
    // The parentheses value-initialise the record, since the destructor hands it to free_rnxctr
    // even when open() stopped before init_rnxctr.
    std::unique_ptr<rnxctr_t> rnx{new rnxctr_t()};
    FILE* fp = nullptr;
    // The body runs before the members are destroyed, so free_rnxctr still gets a live record; the
    // unique_ptr then deletes the record itself.
    ~Stream() {
        free_rnxctr(rnx.get());
        if (fp) std::fclose(fp);
    }
    bool open(const std::string& path, const char* opt = "") {
        fp = std::fopen(path.c_str(), "r");
        // The order matters: the && chain initialises the record before open_rnxctr uses it, and
        // stops at the first failure. The file stays in fp even when its header is refused, so the
        // destructor closes it.
        return fp && init_rnxctr(rnx.get(), opt) == 1 && open_rnxctr(rnx.get(), fp) == 1;
    }
    rnxctr_t* operator->() { return rnx.get(); }
};

TEST(RinexStream, InitPreparesPerSatelliteBuffers) {
    std::unique_ptr<rnxctr_t> rnx(new rnxctr_t());
    ASSERT_EQ(init_rnxctr(rnx.get(), nullptr), 1);
    EXPECT_EQ(rnx->nav.n, MAX_SAT);
    EXPECT_EQ(rnx->nav.ng, 27);
    EXPECT_EQ(rnx->nav.ns, NUM_SAT_SBS);  // SBAS PRN 120-158
    EXPECT_EQ(rnx->obs.n, 0);
    EXPECT_EQ(rnx->time_adjuster, nullptr);
    for (int i = 0; i < MAX_SAT; i++) {
        // Zero is a legal broadcast issue number, so a slot without an ephemeris has to be told by
        // -1.
        ASSERT_EQ(rnx->nav.eph[i].iode, -1);
        ASSERT_EQ(rnx->nav.eph[i].iodc, -1);
    }
    for (int i = 0; i < 27; i++) ASSERT_EQ(rnx->nav.geph[i].iode, -1);
    free_rnxctr(rnx.get());
    free_rnxctr(rnx.get());  // a freed record may be freed again
    EXPECT_EQ(rnx->obs.data, nullptr);
    EXPECT_EQ(rnx->nav.n, 0);

    // The option text is kept to 255 characters.
    const std::string longopt = "-TADJ=1:linear " + std::string(400, 'x');
    // The text is 15 + 400 = 415 characters long. The adjuster option stands at its front, so it
    // survives the cut to 255 and the adjuster is still created. The call also shows that a freed
    // record can be initialised again.
    ASSERT_EQ(init_rnxctr(rnx.get(), longopt.c_str()), 1);
    EXPECT_EQ(std::strlen(rnx->options), 255u);
    EXPECT_NE(rnx->time_adjuster, nullptr);
    free_rnxctr(rnx.get());
    EXPECT_EQ(rnx->time_adjuster, nullptr);
}

TEST(RinexStream, ObservationEpochsOneByOne) {
    VEXAL_DATA_FILE(path, "rinex/obs_v2/delf0010.21o");
    Stream s;
    ASSERT_TRUE(s.open(path));
    EXPECT_EQ(s->file_type, 'O');
    EXPECT_STREQ(s->station.marker_name, "DELFT-16");
    // 105 epoch lines (grep -c '^ 21  1  1'); the first lists 20 satellites.
    int epochs = 0, stat;
    // Status 1 is an observation epoch and -2 the end of the file; the assertion in the loop stops
    // the test at any other status.
    while ((stat = input_rnxctr(s.rnx.get(), s.fp)) != -2) {
        ASSERT_EQ(stat, 1);
        if (epochs++ == 0) {
            EXPECT_EQ(s->obs.n, 20);
            EXPECT_EQ(gnsstime_diff(s->time, calendar(2021, 1, 1, 0, 0, 0)), 0.0);
        }
        ASSERT_EQ(gnsstime_diff(s->time, s->obs.data[0].time), 0.0);
    }
    EXPECT_EQ(epochs, 105);
    // The epochs are 30 s apart, so 105 of them span 104 * 30 = 3120 s, or 52 minutes. The end of
    // the file clears the observations but leaves the stream time at the last epoch.
    EXPECT_EQ(gnsstime_diff(s->time, calendar(2021, 1, 1, 0, 52, 0)), 0.0);
    EXPECT_EQ(s->obs.n, 0);
    // Reading on after the end gives the end status again.
    EXPECT_EQ(input_rnxctr(s.rnx.get(), s.fp), -2);
}

// Header and first epochs of a real file, the second epoch moved by 2 ms
// and preceded by an external event epoch.
std::string event_fixture(const std::string& path) {
    const std::string text = vexal::testing::read_file(path);
    // The epoch searches start behind the header, so header text cannot match. Each pattern begins
    // with a newline and the + 1 steps over it, so the offsets point at line starts. The source
    // file must hold both epochs looked for.
    const size_t body = text.find('\n', text.find("END OF HEADER")) + 1;
    const size_t second = text.find("\n 21  1  1  0  0 30.0000000", body) + 1;
    const size_t third = text.find("\n 21  1  1  0  1  0.0000000", second) + 1;
    std::string epoch2 = text.substr(second, third - second);
    // The seconds field takes columns 16 to 25 of the epoch line, counted from 0. The new text has
    // the same ten characters, so the columns after it do not shift.
    epoch2.replace(16, 10, "30.0020000");
    // The inserted line has event flag 5 and a record count of 0, so no satellite lines follow it.
    // The text ends with the second epoch, which is why a fourth read in the test meets the end of
    // the file.
    return text.substr(0, second) + " 21  1  1  0  0 29.5000000  5  0\n" + epoch2;
}

TEST(RinexStream, EventEpochAndTimeAdjuster) {
    VEXAL_DATA_FILE(path, "rinex/obs_v2/delf0010.21o");
    TempDir dir;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is opened for reading.
    std::ofstream(dir.file("event.21o")) << event_fixture(path);

    Stream plain;
    ASSERT_TRUE(plain.open(dir.file("event.21o")));
    EXPECT_EQ(input_rnxctr(plain.rnx.get(), plain.fp), 1);
    EXPECT_EQ(input_rnxctr(plain.rnx.get(), plain.fp), 0);  // the event epoch
    // The event time is found in the first observation record. 29.5 s is exact in binary, so
    // equality holds here, while 30.002 s is not and needs the tolerance used below.
    EXPECT_EQ(gnsstime_diff(plain->obs.data[0].event_time, calendar(2021, 1, 1, 0, 0, 29.5)), 0.0);
    EXPECT_EQ(input_rnxctr(plain.rnx.get(), plain.fp), 1);
    EXPECT_NEAR(gnsstime_diff(plain->time, calendar(2021, 1, 1, 0, 0, 30)), 0.002, 1e-9);
    EXPECT_EQ(input_rnxctr(plain.rnx.get(), plain.fp), -2);

    // With a 1 s grid the epoch 2 ms off the second is taken at the second.
    Stream snapped;
    ASSERT_TRUE(snapped.open(dir.file("event.21o"), "-TADJ=1:linear"));
    ASSERT_NE(snapped->time_adjuster, nullptr);
    EXPECT_EQ(input_rnxctr(snapped.rnx.get(), snapped.fp), 1);
    EXPECT_EQ(input_rnxctr(snapped.rnx.get(), snapped.fp), 0);
    EXPECT_EQ(input_rnxctr(snapped.rnx.get(), snapped.fp), 1);
    // Without the adjuster this difference was 0.002 s. Both the stream time and the time in the
    // records have to move to the grid.
    EXPECT_EQ(gnsstime_diff(snapped->time, calendar(2021, 1, 1, 0, 0, 30)), 0.0);
    EXPECT_EQ(gnsstime_diff(snapped->obs.data[0].time, calendar(2021, 1, 1, 0, 0, 30)), 0.0);
}

TEST(RinexStream, MixedNavigationRecordsFillTheirSlots) {
    // 43 records: G 6, S 6, R 7, E 6, C 6, J 6, I 6 (record first lines).
    VEXAL_DATA_FILE(path, "rinex/nav_v3/gnsslibpy_BRDM00DLR_S_20230730000_01D_MN.rnx");
    Stream s;
    ASSERT_TRUE(s.open(path));
    EXPECT_EQ(s->file_type, 'N');
    int records = 0, stat, kinds[3] = {};
    while ((stat = input_rnxctr(s.rnx.get(), s.fp)) != -2) {
        ASSERT_EQ(stat, 2);
        records++;
        // Status 2 says only that an ephemeris was read; last_eph_sat tells which satellite's slot
        // to look in.
        const int sat = s->last_eph_sat;
        int prn;
        switch (sat_to_system(sat, &prn)) {
            case SYS_GLO:
                kinds[1]++;
                ASSERT_EQ(s->nav.geph[prn - 1].sat, sat);
                // The stream time follows the transmission time of the message, not the reference
                // time of the ephemeris; the other two cases check the same.
                ASSERT_EQ(gnsstime_diff(s->time, s->nav.geph[prn - 1].tof), 0.0);
                break;
            case SYS_SBS:
                kinds[2]++;
                // SBAS slots count from PRN 120, so PRN 123 is in slot 3.
                ASSERT_EQ(s->nav.seph[prn - 120].sat, sat);
                ASSERT_EQ(gnsstime_diff(s->time, s->nav.seph[prn - 120].tof), 0.0);
                break;
            default:
                kinds[0]++;
                // This array is indexed by the engine's satellite number, not by PRN, because
                // several systems share it.
                ASSERT_EQ(s->nav.eph[sat - 1].sat, sat);
                ASSERT_EQ(gnsstime_diff(s->time, s->nav.eph[sat - 1].ttr), 0.0);
                break;
        }
    }
    EXPECT_EQ(records, 43);
    EXPECT_EQ(kinds[0], 30);
    EXPECT_EQ(kinds[1], 7);
    EXPECT_EQ(kinds[2], 6);
    EXPECT_EQ(s->nav.n, MAX_SAT);  // the arrays stay per satellite
}

TEST(RinexStream, OutputNameTemplates) {
    struct {
        double version;
        int sys;
        const char* obs;
        const char* nav;
    } rows[] = {
        {3.04, SYS_GPS, "%r00000_U_%Y%n%h%M_00U_00U_GO.rnx", "%r00000_U_%Y%n%h%M_00U_GN.rnx"},
        {3.04, SYS_GPS | SYS_GLO, "%r00000_U_%Y%n%h%M_00U_00U_MO.rnx", "%r00000_U_%Y%n%h%M_00U_MN.rnx"},
        {3.02, SYS_IRN, "%r00000_U_%Y%n%h%M_00U_00U_MO.rnx", "%r00000_U_%Y%n%h%M_00U_MN.rnx"},
        {3.03, SYS_IRN, "%r00000_U_%Y%n%h%M_00U_00U_IO.rnx", "%r00000_U_%Y%n%h%M_00U_IN.rnx"},
        {3.02, SYS_CMP, "%r00000_U_%Y%n%h%M_00U_00U_CO.rnx", "%r00000_U_%Y%n%h%M_00U_CN.rnx"},
        {2.11, SYS_GPS | SYS_GLO, "%r%n0.%yO", "%r%n0.%yN"},
        {3.01, SYS_GPS | SYS_GLO, "%r%n0.%yO", "%r%n0.%yP"},
        {3.01, SYS_GPS, "%r%n0.%yO", "%r%n0.%yN"},
    };
    for (const auto& r : rows) {
        char names[RNX_OUT_NAMES][MAX_PATH_LEN];
        set_rnx_out_names(r.version, r.sys, names);
        EXPECT_STREQ(names[RNX_OUT_OBS], r.obs) << r.version << " " << r.sys;
        EXPECT_STREQ(names[RNX_OUT_NAV], r.nav) << r.version << " " << r.sys;
    }
    char names[RNX_OUT_NAMES][MAX_PATH_LEN];
    set_rnx_out_names(3.04, SYS_GPS, names);
    // The navigation names of single systems keep their own letter whatever systems are asked for:
    // GPS alone still yields RN and IN here.
    EXPECT_STREQ(names[RNX_OUT_GNAV], "%r00000_U_%Y%n%h%M_00U_RN.rnx");
    EXPECT_STREQ(names[RNX_OUT_INAV], "%r00000_U_%Y%n%h%M_00U_IN.rnx");
    EXPECT_STREQ(names[RNX_OUT_BASE], "%r00000_U_%Y%n%h%M_00U");
    set_rnx_out_names(2.11, SYS_GPS, names);
    // The entries follow the order of the output indexes. The loop below runs to RNX_OUT_NAMES, so
    // a new output kind needs its template added here too.
    const char* v2[] = {"%r%n0.%yO", "%r%n0.%yN", "%r%n0.%yG", "%r%n0.%yH", "%r%n0.%yQ",
                        "%r%n0.%yL", "%r%n0.%yC", "%r%n0.%yI", "%r%n0_%y"};
    for (int i = 0; i < RNX_OUT_NAMES; i++) EXPECT_STREQ(names[i], v2[i]);
}

TEST(RinexStreamMalformed, UnreadableHeadersAreRefused) {
    struct {
        const char* file;
    } rows[] = {{"rinex/nav_v4/orekit_Example_GPS_Rinex400.n"},  // version 4 navigation
                {"precise/clk/missing_block_end_of_header.clk"},
                {"rinex/obs_v2/orekit_short-first-line.06o"}};
    for (const auto& r : rows) {
        VEXAL_DATA_FILE(path, r.file);
        // A new stream for each row lets the destructor release whatever a refused open left
        // behind.
        Stream s;
        EXPECT_FALSE(s.open(path)) << r.file;
    }
    // A header without a body: the stream ends at once.
    VEXAL_DATA_FILE(blank, "rinex/obs_v2/georinex_blank.10o");
    Stream b;
    ASSERT_TRUE(b.open(blank));
    EXPECT_EQ(input_rnxctr(b.rnx.get(), b.fp), -2);
    // A clock file opens, delivers nothing and comes to its end.
    VEXAL_DATA_FILE(clk, "precise/clk/grg21553.clk");
    Stream s;
    ASSERT_TRUE(s.open(clk));
    // The limit on calls keeps a reader that never reaches the end from hanging the test; stat
    // would then still be 0 and fail the check for -2.
    int calls = 0, stat;
    while ((stat = input_rnxctr(s.rnx.get(), s.fp)) == 0 && calls < 100000) calls++;
    EXPECT_EQ(stat, -2);
    // At least one call must return 0 before the end, which tells the clock file from the blank
    // one above, where the first call already gives -2.
    EXPECT_GT(calls, 0);
}

}  // namespace
