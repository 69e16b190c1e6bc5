// Solution-status file: the lines of an epoch, the round trip through the
// solution readers, daily files by data time, and files that cannot be
// written.
#include <dirent.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/gnsstime.h"
#include "common/observations.h"
#include "common/satellites.h"
#include "geo/constants.h"
#include "nav/navdata.h"
#include "pos/rtkctrl.h"
#include "rinex/rinex.h"
#include "solution/solstat.h"
#include "solution/solution_in.h"
#include "pos_test_support.h"
#include "test_data.h"

namespace {

using vexal::testing::read_file;
using vexal::testing::TempDir;
using pos_test::Filter;

// Closes the module's status file whatever a test does.
struct StatFile {
    // `opened` keeps the result of rtkopenstat: the tests expect 1 for an accepted path and 0 for
    // a refused one. For a path with time keywords, 1 does not yet mean that a file exists.
    StatFile(const std::string& path, int level) { opened = rtkopenstat(path.c_str(), level); }
    // Closing here is why the tests put a StatFile in an inner block: the block ends before the
    // file is read, so no record is still held back by an open stream.
    ~StatFile() { rtkclosestat(); }
    int opened;
};

// Splits at newlines and drops them. The newline that ends the text adds no empty last entry, so a
// text of two terminated lines gives two entries, while an empty line in the middle is kept.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    size_t p = 0;
    while (p < text.size()) {
        size_t q = text.find('\n', p);
        if (q == std::string::npos) q = text.size();
        out.push_back(text.substr(p, q - p));
        p = q + 1;
    }
    return out;
}

// The names are sorted because readdir promises no order and the tests compare whole lists.
// Subdirectories are listed too. A directory that cannot be opened gives an empty list, just like
// an empty one.
std::vector<std::string> files_in(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') names.emplace_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The relative-mode test starts from these options as well and overrides some of them, so a change
// here reaches it too.
procopt_t single_options() {
    procopt_t opt;
    opt.mode = POSMODE_SINGLE;
    opt.nfreq = 1;
    opt.navsys = SYS_GPS;
    opt.iono_opt = IONOOPT_BROADCAST;
    opt.trop_opt = TROPOPT_SAASTAMOINEN;
    opt.dynamics = 0;
    opt.smoothing = SMOOTHING_OFF;
    opt.snr_mask.enabled[0] = opt.snr_mask.enabled[1] = 0;
    return opt;
}

// 2021-01-01 00:00:00 GPST is GPS week 2138, 432000 s (Friday).
const gnsstime_t T_2138_432000 = gnsstime_from_calendar({2021, 1, 1, 0, 0, 0});

TEST(SolutionStatusOut, SingleModeEpochBlock) {
    TempDir dir;
    const std::string path = dir.file("a.pos.stat");
    Filter f(single_options());
    const auto nav = std::make_unique<navdata_t>();
    f->sol.time = T_2138_432000;
    f->sol.status = SOLQ_SINGLE;
    // A position on the equator at longitude 0: east is +y, north +z, up +x.
    f->sol.pos_vel[0] = 6378137.0;
    // The ECEF velocity 1, 2, 3 must come out as 2, 3, 1 in $VELACC, because the record is written
    // as east, north, up.
    f->sol.pos_vel[3] = 1.0;
    f->sol.pos_vel[4] = 2.0;
    f->sol.pos_vel[5] = 3.0;
    // Clock terms are held in seconds and written in nanoseconds: 1e-6 becomes 1000.000 and
    // -2.5e-9 becomes -2.500.
    f->sol.clock[0] = 1e-6;
    f->sol.clock[1] = -2.5e-9;
    // sat_state is indexed by satellite number minus one, so entry 4 belongs to G05.
    satstate_t& g05 = f->sat_state[4];
    g05.sol_valid = 1;
    g05.azimuth = 90.0 * D2R;
    g05.elevation = 45.0 * D2R;
    g05.code_resid[0] = -1.23456;
    g05.snr = 168;  // 42 dB-Hz
    {
        StatFile sf(path, 2);
        ASSERT_EQ(sf.opened, 1);
        outsolstat(f.rtk, nav.get());
        f->sol.status = SOLQ_NONE;  // an epoch without a solution writes nothing
        f->sol.time = gnsstime_add(T_2138_432000, 1.0);
        outsolstat(f.rtk, nav.get());
    }
    const std::vector<std::string> lines = lines_of(read_file(path));
    const std::vector<std::string> expected = {
        "$POS,2138,432000.000,5,6378137.0000,0.0000,0.0000,0.0000,0.0000,0.0000",
        "$VELACC,2138,432000.000,5,2.0000,3.0000,1.0000,0.00000,0.00000,0.00000,0.0000,0.0000,0.0000,"
        "0.00000,0.00000,0.00000",
        "$CLK,2138,432000.000,5,1,1000.000,-2.500,0.000,0.000,0.00",
        "$SAT,2138,432000.000,G05,1,90.0,45.0,-1.2346,0.0000,0,42,0,0,0,0,0,0,0.00,0.000000,0.00000,"
        "0.00000",
    };
    EXPECT_EQ(lines, expected);

    // Level 1: the epoch block only.
    const std::string path1 = dir.file("b.pos.stat");
    // The block above left the status at SOLQ_NONE, which would leave this second file empty. The
    // time is still one second later, but the checks below do not look at it.
    f->sol.status = SOLQ_SINGLE;
    {
        StatFile sf(path1, 1);
        outsolstat(f.rtk, nav.get());
    }
    const std::vector<std::string> lines1 = lines_of(read_file(path1));
    // A fatal check, because the next line indexes the third entry.
    ASSERT_EQ(lines1.size(), 3u);
    EXPECT_EQ(lines1[2].rfind("$CLK,", 0), 0u);
}

// Puts a different value at each state index of interest and leaves the rest zero, so that a
// record reading from the wrong index shows up in the text.
TEST(SolutionStatusOut, RelativeModeStatesAtTheirIndexes) {
    TempDir dir;
    const std::string path = dir.file("rel.stat");
    procopt_t opt = single_options();
    opt.mode = POSMODE_KINEMATIC;
    opt.nfreq = 2;
    opt.dynamics = 1;
    opt.iono_opt = IONOOPT_ESTIMATE;
    opt.trop_opt = TROPOPT_EST_ZTD;
    opt.glo_ar_mode = GLOARMODE_AUTO_CALIB;
    Filter f(opt);
    auto nav = std::make_unique<navdata_t>();
    const int g07 = 7;
    nav->lam[g07 - 1][1] = 0.244;
    // The core states are 9 for position, velocity and acceleration, one ionosphere state per
    // satellite, 2 zenith delays and 2 hardware biases. The indexes below are written out by hand
    // from this layout, so the test stops here if it changes.
    ASSERT_EQ(f->nx_core, 9 + RTK_MAX_SAT + 2 + 2);
    f->sol.time = T_2138_432000;
    f->sol.status = SOLQ_FLOAT;
    // Float position on the equator at longitude 0, velocity (ECEF) 0, 0, 1.
    f->x[0] = 6378137.0;
    // The z component of the velocity is north at this position, hence 0, 1, 0 in $VELACC.
    f->x[5] = 1.0;
    f->x[9 + g07 - 1] = 0.75;   // ionosphere of G07
    f->x[9 + RTK_MAX_SAT] = 2.1;        // rover zenith delay
    f->x[9 + RTK_MAX_SAT + 1] = 2.2;    // base zenith delay
    f->x[9 + RTK_MAX_SAT + 2 + 1] = -0.5;  // hardware bias of the second frequency
    // The one fixed state that is set. It must appear as 2.0500 in the last column of the first
    // $TROP record, while the other fixed columns stay zero.
    f->x_fixed[9 + RTK_MAX_SAT] = 2.05;
    const int amb = rtk_ambiguity_index(f.rtk, g07, 1);
    f->x[amb] = 12.5;
    // P is a flat nx by nx array, so this is the variance on the diagonal for the ambiguity state.
    f->P[amb + amb * f->nx] = 0.04;
    f->com_bias = 0.25;
    satstate_t& s = f->sat_state[g07 - 1];
    s.sol_valid = 1;
    s.elevation = 30.0 * D2R;
    s.valid[1] = 1;
    s.fix_state[1] = FIXSTATE_FLOAT;
    s.slip[1] = 0xC1;  // loss-of-lock history in the high bits is not written
    // The values -2, 3, 4 and 5 differ on purpose: two swapped columns would change the second
    // $SAT line.
    s.lock[1] = -2;
    s.outage_count[1] = 3;
    s.slip_count[1] = 4;
    s.reject_count[1] = 5;
    s.phase_resid[1] = 0.0123;
    // Stored in quarters of a dB-Hz: 160 is written as 40.
    s.snr_freq[1] = 160;
    s.ic_bias[1] = 0.5;
    {
        StatFile sf(path, 2);
        outsolstat(f.rtk, nav.get());
    }
    const std::vector<std::string> lines = lines_of(read_file(path));
    const std::vector<std::string> expected = {
        "$POS,2138,432000.000,2,6378137.0000,0.0000,0.0000,0.0000,0.0000,0.0000",
        "$VELACC,2138,432000.000,2,0.0000,1.0000,0.0000,0.00000,0.00000,0.00000,0.0000,0.0000,0.0000,"
        "0.00000,0.00000,0.00000",
        "$CLK,2138,432000.000,2,1,0.000,0.000,0.000,0.000,0.25",
        "$ION,2138,432000.000,2,G07,0.0,30.0,0.7500,0.0000",
        "$TROP,2138,432000.000,2,1,2.1000,2.0500",
        "$TROP,2138,432000.000,2,2,2.2000,0.0000",
        "$HWBIAS,2138,432000.000,2,1,0.0000,0.0000",
        "$HWBIAS,2138,432000.000,2,2,-0.5000,0.0000",
        "$SAT,2138,432000.000,G07,1,0.0,30.0,0.0000,0.0000,0,0,0,0,0,0,0,0,0.00,0.000000,0.00000,0.00000",
        "$SAT,2138,432000.000,G07,2,0.0,30.0,0.0000,0.0123,1,40,1,1,-2,3,4,5,12.50,0.040000,0.24400,"
        "0.50000",
    };
    EXPECT_EQ(lines, expected);
}

TEST(SolutionStatusOut, RunReadsBackWithTheSameEpochs) {
    const std::string uofc = "relative/uofc_2007-324_nw1-nw2_1Hz/";
    VEXAL_DATA_FILE(obs_path, uofc + "nw1_3240.07o");
    VEXAL_DATA_FILE(nav_path, uofc + "nw1_3240.07n");
    obsset_t obs{};
    auto nav = std::make_unique<navdata_t>();
    stainfo_t sta{};
    ASSERT_GT(readrnx(obs_path.c_str(), OBS_RCV_ROVER, "", &obs, nav.get(), &sta), 0);
    ASSERT_GT(readrnx(nav_path.c_str(), OBS_RCV_ROVER, "", &obs, nav.get(), &sta), 0);
    // The grouping loop below relies on observations of one epoch lying next to each other.
    sortobs(&obs);
    uniqnav(nav.get());

    TempDir dir;
    const std::string out = dir.file("run.pos");
    std::vector<solrec_t> sols;
    // Whole milliseconds make exact map keys and match the three decimals of the written time; raw
    // floating-point times would not compare equal after the round trip.
    std::map<int64_t, int> sats_per_epoch;  // ms of the solution time -> satellites used
    {
        StatFile sf(out + ".stat", 2);
        ASSERT_EQ(sf.opened, 1);
        Filter f(single_options());
        for (int i = 0; i < obs.n && sols.size() < 300;) {
            // Observations i to j - 1 form one epoch: their times lie within EPOCH_TOLERANCE of
            // the first one.
            int j = i + 1;
            while (j < obs.n && std::fabs(gnsstime_diff(obs.data[j].time, obs.data[i].time)) < EPOCH_TOLERANCE) j++;
            // The records are written from within rtkpos here; the test does not call outsolstat
            // itself. Epochs without a solution are left out, since they write nothing.
            if (rtkpos(f.rtk, obs.data + i, j - i, nav.get()) && f->sol.status) {
                sols.push_back(f->sol);
                int used = 0;
                // With one frequency a used satellite gives one $SAT record, so this count must
                // equal the number of records read back for the epoch.
                for (const satstate_t& s : f->sat_state) used += s.sol_valid != 0;
                const int64_t ms = std::llround((f->sol.time.time + f->sol.time.fraction) * 1000.0);
                sats_per_epoch[ms] = used;
            }
            i = j;
        }
    }
    free_obsset(&obs);
    free_navdata(nav.get(), NAV_ALL);
    ASSERT_EQ(sols.size(), 300u);

    // "$SAT" records: the solution-status reader.
    solstatlist_t list{};
    // The reader gets the path of the solution file, not of the status file, and has to find the
    // ".stat" file beside it.
    const char* names[] = {out.c_str()};
    ASSERT_EQ(readsolstat(names, 1, &list), 1);
    std::map<int64_t, int> read_back;
    for (int i = 0; i < list.n; i++) {
        const gnsstime_t t = list.data[i].time;
        read_back[std::llround((t.time + t.fraction) * 1000.0)]++;
        EXPECT_EQ(list.data[i].frq, 1);
    }
    freesolstatbuf(&list);
    // Comparing whole maps checks the set of epochs as well as the number of satellites in each.
    EXPECT_EQ(read_back, sats_per_epoch);

    // "$POS" records: the solution reader.
    solbuf_t buf{};
    const std::string stat = out + ".stat";
    const char* stat_names[] = {stat.c_str()};
    ASSERT_EQ(readsol(stat_names, 1, &buf), 1);
    ASSERT_EQ(buf.n, static_cast<int>(sols.size()));
    for (int i = 0; i < buf.n; i++) {
        // The tolerances are half a unit of the last written decimal: 0.0005 s for three decimals
        // of time, and 5e-5 m below for four decimals of position.
        EXPECT_NEAR(gnsstime_diff(buf.data[i].time, sols[i].time), 0.0, 0.0005) << i;
        EXPECT_EQ(buf.data[i].status, SOLQ_SINGLE);
        for (int k = 0; k < 3; k++) EXPECT_NEAR(buf.data[i].pos_vel[k], sols[i].pos_vel[k], 5e-5) << i;
    }
    freesolbuf(&buf);
}

TEST(SolutionStatusOut, DailyFilesFollowTheDataTime) {
    TempDir dir;
    Filter f(single_options());
    const auto nav = std::make_unique<navdata_t>();
    f->sol.status = SOLQ_SINGLE;
    f->sol.pos_vel[0] = 6378137.0;
    const gnsstime_t before = gnsstime_from_calendar({2021, 1, 1, 23, 59, 59});
    const gnsstime_t after = gnsstime_from_calendar({2021, 1, 2, 0, 0, 0});
    const gnsstime_t times[] = {before, after, gnsstime_add(before, -1.0)};  // then back, as a backward run

    {
        StatFile sf(dir.file("st_%Y%m%d.stat"), 1);
        ASSERT_EQ(sf.opened, 1);
        // The keywords need a data time, so no file may appear before the first epoch is written.
        EXPECT_TRUE(files_in(dir.path()).empty()) << "opened at the first epoch";
        for (const gnsstime_t& t : times) {
            f->sol.time = t;
            outsolstat(f.rtk, nav.get());
        }
    }
    EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"st_20210101.stat", "st_20210102.stat"}));
    // Takes "week,seconds" out of the $POS lines. The search starts at 10, just past the comma
    // after a four-digit week: in "$POS,2138,518399.000,5" it finds the comma at 20 and so cuts 15
    // characters.
    auto pos_lines = [](const std::string& path) {
        std::vector<std::string> tows;
        for (const std::string& l : lines_of(read_file(path)))
            if (l.rfind("$POS,", 0) == 0) tows.push_back(l.substr(5, l.find(',', 10) - 5));
        return tows;
    };
    // 2021-01-01 23:59:59 is week 2138, 518399 s; the next day starts week 2138, 518400 s.
    EXPECT_EQ(pos_lines(dir.file("st_20210101.stat")),
              (std::vector<std::string>{"2138,518399.000", "2138,518398.000"}));
    EXPECT_EQ(pos_lines(dir.file("st_20210102.stat")), (std::vector<std::string>{"2138,518400.000"}));

    // Without keywords the one file stays open across the day boundary.
    TempDir dir2;
    {
        StatFile sf(dir2.file("run.stat"), 1);
        for (const gnsstime_t& t : times) {
            f->sol.time = t;
            outsolstat(f.rtk, nav.get());
        }
    }
    EXPECT_EQ(files_in(dir2.path()), (std::vector<std::string>{"run.stat"}));
    EXPECT_EQ(pos_lines(dir2.file("run.stat")).size(), 3u);
}

TEST(SolutionStatusOut, UnwritableOrDisabledFileWritesNothing) {
    TempDir dir;
    Filter f(single_options());
    const auto nav = std::make_unique<navdata_t>();
    f->sol.status = SOLQ_SINGLE;
    f->sol.time = T_2138_432000;
    f->sol.pos_vel[0] = 6378137.0;

    EXPECT_EQ(rtkopenstat(dir.file("level0.stat").c_str(), 0), 0);
    outsolstat(f.rtk, nav.get());
    // Without keywords the file is opened at once, so a missing directory is reported here and not
    // at the first epoch. After each refusal outsolstat must do nothing.
    EXPECT_EQ(rtkopenstat(dir.file("missing/x.stat").c_str(), 2), 0);
    outsolstat(f.rtk, nav.get());
    EXPECT_EQ(rtkopenstat(nullptr, 2), 0);
    const std::string too_long = dir.file(std::string(1100, 'a') + "%Y.stat");
    EXPECT_EQ(rtkopenstat(too_long.c_str(), 2), 0);
    outsolstat(f.rtk, nav.get());
    // Closing with nothing open, and closing twice, must both be harmless.
    rtkclosestat();
    rtkclosestat();
    EXPECT_TRUE(files_in(dir.path()).empty());

    // A keyword path whose directory is missing fails at the first epoch.
    {
        StatFile sf(dir.file("missing/%Y.stat"), 2);
        EXPECT_EQ(sf.opened, 1);
        outsolstat(f.rtk, nav.get());
        // The second call checks that an epoch after a failed opening is harmless too.
        outsolstat(f.rtk, nav.get());
    }
    // Also shows that the missing directory was not created, since files_in would list it.
    EXPECT_TRUE(files_in(dir.path()).empty());
}

}  // namespace
