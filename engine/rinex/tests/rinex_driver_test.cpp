// File driver: compressed and wildcard paths, standard input, the station
// record per file, and the header probes.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "common/gnsstime.h"
#include "common/observations.h"
#include "common/satellites.h"
#include "nav/navdata.h"
#include "nav/tests/nav_fixture.h"
#include "rinex/rinex.h"
#include "rinex/tests/tmpdir_scope.h"
#include "test_data.h"
#include "trace_capture.h"

namespace {

using vexal::testing::TempDir;

struct ObsSet {
    obsset_t set{};
    ~ObsSet() { free_obsset(&set); }
};

using rinex_testing::entries_in;
using rinex_testing::TmpdirScope;

void gzip_copy(const std::string& from, const std::string& to) {
    const std::string text = vexal::testing::read_file(from);
    gzFile gz = gzopen(to.c_str(), "wb");
    ASSERT_NE(gz, nullptr);
    ASSERT_EQ(gzwrite(gz, text.data(), static_cast<unsigned>(text.size())),
              static_cast<int>(text.size()));
    gzclose(gz);
}

TEST(RinexDriver, HatanakaFileReadsThroughATemporaryCopyThatIsRemoved) {
    VEXAL_DATA_FILE(crx, "rinex/obs_v4/KMS300DNK_R_20221591000_01H_30S_MO.crx");
    TempDir tmp;
    TmpdirScope scope(tmp.path());
    ObsSet obs;
    stainfo_t sta;
    ASSERT_EQ(readrnx(crx.c_str(), 1, "", &obs.set, nullptr, &sta), 1);
    EXPECT_EQ(entries_in(tmp.path()), 0) << "decompressed copy left behind";

    // The file is an excerpt of an hour's file (header: first 10:00:00, last
    // 10:59:30): its body holds 19 epochs, 10:00:00 to 10:09:00, counted by
    // applying the compact epoch-line differences in a few lines of python.
    EXPECT_STREQ(sta.marker_name, "KMS3");
    const int epochs = sortobs(&obs.set);
    EXPECT_EQ(epochs, 19);
    EXPECT_EQ(gnsstime_diff(obs.set.first_time, calendar(2022, 6, 8, 10, 0, 0)), 0.0);
    EXPECT_EQ(gnsstime_diff(obs.set.data[0].time, calendar(2022, 6, 8, 10, 0, 0)), 0.0);
    EXPECT_EQ(gnsstime_diff(obs.set.data[obs.set.n - 1].time, calendar(2022, 6, 8, 10, 9, 0)), 0.0);
    for (int i = 1; i < obs.set.n; i++) {
        const double dt = gnsstime_diff(obs.set.data[i].time, obs.set.data[i - 1].time);
        ASSERT_TRUE(dt == 0.0 || dt == 30.0) << i;
    }
    // The first epoch line lists 49 satellites, C38, C41, C45, C60, S44 and
    // S48 among them.
    int first = 0;
    while (first < obs.set.n && obs.set.data[first].time.time == obs.set.data[0].time.time) first++;
    EXPECT_EQ(first, 49);
}

TEST(RinexDriver, WildcardOfCompressedFilesReadsEachInNameOrder) {
    const char* sources[] = {"rinex/obs_v2/georinex_demo.10o", "rinex/obs_v2/orekit_jnu10110.17o",
                             "rinex/obs_v2/gnsstk_mixed211.05o"};
    TempDir data, tmp;
    ObsSet plain;
    for (int i = 0; i < 3; i++) {
        VEXAL_DATA_FILE(src, sources[i]);
        const std::string name = "f" + std::to_string(i) + ".obs";
        std::ofstream(data.file(name)) << vexal::testing::read_file(src);
        gzip_copy(src, data.file(name + ".gz"));
    }
    ASSERT_EQ(readrnx(data.file("f?.obs").c_str(), 2, "", &plain.set, nullptr, nullptr), 1);
    ASSERT_GT(plain.set.n, 0);

    TmpdirScope scope(tmp.path());
    ObsSet packed;
    ASSERT_EQ(readrnx(data.file("f*.obs.gz").c_str(), 2, "", &packed.set, nullptr, nullptr), 1);
    EXPECT_EQ(entries_in(tmp.path()), 0);
    ASSERT_EQ(packed.set.n, plain.set.n);
    for (int i = 0; i < plain.set.n; i++) {
        ASSERT_EQ(std::memcmp(&packed.set.data[i], &plain.set.data[i], sizeof(satobs_t)), 0) << i;
        ASSERT_EQ(packed.set.data[i].rcv, 2);
    }
}

TEST(RinexDriver, StationRecordDescribesTheLastFileRead) {
    // No MARKER NAME: the first four characters of the file name stand in.
    VEXAL_DATA_FILE(delf, "rinex/obs_v2/delf0010.21o");
    std::string text = vexal::testing::read_file(delf);
    const size_t marker = text.find("DELFT-16");
    ASSERT_NE(marker, std::string::npos);
    text.erase(marker, text.find('\n', marker) + 1 - marker);
    TempDir dir;
    std::ofstream(dir.file("zzyx0010.21o")) << text;
    ObsSet obs;
    stainfo_t sta;
    ASSERT_EQ(readrnx(dir.file("zzyx*.21o").c_str(), 1, "", &obs.set, nullptr, &sta), 1);
    EXPECT_STREQ(sta.marker_name, "zzyx");
    EXPECT_STREQ(sta.receiver_type, "TPS ODYSSEY_E");

    // A navigation file adds ephemerides, leaves the observations as they
    // are and clears the station record.
    VEXAL_DATA_FILE(nav_file, "relative/uofc_2007-324_nw1-nw2_1Hz/nw2_3240.07n");
    const int n = obs.set.n;
    NavSet nav;
    ASSERT_EQ(readrnx(nav_file.c_str(), 1, "", &obs.set, nav.get(), &sta), 1);
    EXPECT_EQ(obs.set.n, n);
    EXPECT_GT(nav->n, 0);
    EXPECT_STREQ(sta.marker_name, "");
    EXPECT_STREQ(sta.receiver_type, "");
}

TEST(RinexDriver, SpanOfSeveralFilesRunsFromTheFirstToTheLast) {
    // Four 15-min files; epoch lines (grep '^>') run from 00:00:00 of the
    // first to 00:59:55 of the last, 180 in each file.
    VEXAL_DATA_FILE(first, "relative/tuwien_rosalia_2025-001_5s/ROSA01TUW_R_20250010000_15M_05S_AA.rnx");
    const std::string pattern = first.substr(0, first.find("0000_15M")) + "*_15M_05S_AA.rnx";
    ObsSet obs;
    ASSERT_EQ(readrnx(pattern.c_str(), 1, "", &obs.set, nullptr, nullptr), 1);
    EXPECT_EQ(gnsstime_diff(obs.set.first_time, calendar(2025, 1, 1, 0, 0, 0)), 0.0);
    EXPECT_EQ(gnsstime_diff(obs.set.last_time, calendar(2025, 1, 1, 0, 59, 55)), 0.0);
    EXPECT_EQ(sortobs(&obs.set), 720);
}

TEST(RinexDriver, StandardInputIsReceiverOne) {
    VEXAL_DATA_FILE(path, "rinex/obs_v2/georinex_demo.10o");
    ObsSet from_file;
    ASSERT_EQ(readrnx(path.c_str(), 1, "", &from_file.set, nullptr, nullptr), 1);
    ASSERT_NE(std::freopen(path.c_str(), "r", stdin), nullptr);
    ObsSet obs;
    EXPECT_EQ(readrnx("", 2, "", &obs.set, nullptr, nullptr), 1);
    std::freopen("/dev/null", "r", stdin);
    ASSERT_EQ(obs.set.n, from_file.set.n);
    for (int i = 0; i < obs.set.n; i++) ASSERT_EQ(obs.set.data[i].rcv, 1);
}

TEST(RinexDriver, TimeWindowKeepsOnlyEpochsInside) {
    VEXAL_DATA_FILE(path, "rinex/obs_v2/delf0010.21o");
    ObsSet obs;
    // 30 s epochs 00:00:00..00:52:00 (105 epoch lines): the window
    // 00:10..00:40 every 60 s holds 31 of them.
    ASSERT_EQ(readrnxt(path.c_str(), 1, calendar(2021, 1, 1, 0, 10, 0),
                       calendar(2021, 1, 1, 0, 40, 0), 60.0, "", &obs.set, nullptr, nullptr),
              1);
    EXPECT_EQ(sortobs(&obs.set), 31);
    EXPECT_EQ(gnsstime_diff(obs.set.data[0].time, calendar(2021, 1, 1, 0, 10, 0)), 0.0);
    EXPECT_EQ(gnsstime_diff(obs.set.data[obs.set.n - 1].time, calendar(2021, 1, 1, 0, 40, 0)), 0.0);
}

TEST(RinexDriver, HeaderProbeFillsTheStreamRecord) {
    VEXAL_DATA_FILE(path, "relative/uofc_2007-324_nw1-nw2_1Hz/nw2_3240.07o");
    std::unique_ptr<rnxctr_t> rnx(new rnxctr_t());
    ASSERT_EQ(init_rnxctr(rnx.get(), ""), 1);  // a record initialised before is accepted
    ASSERT_EQ(readrnxheader(path.c_str(), rnx.get()), 1);
    EXPECT_EQ(rnx->file_type, 'O');
    EXPECT_DOUBLE_EQ(rnx->version, 2.11);
    EXPECT_STREQ(rnx->station.marker_name, "nw2");
    EXPECT_STREQ(rnx->station.receiver_type, "R8 Model 2");
    EXPECT_STREQ(rnx->station.antenna_descriptor, "TRM_R8_GNSS");
    EXPECT_DOUBLE_EQ(rnx->station.antenna_delta[2], 1.289);
    EXPECT_DOUBLE_EQ(rnx->station.approx_position[0], -1641898.5883);
    EXPECT_DOUBLE_EQ(rnx->station.approx_position[1], -3664873.9158);
    EXPECT_DOUBLE_EQ(rnx->station.approx_position[2], 4939970.8360);
    EXPECT_EQ(gnsstime_diff(rnx->obs.first_time, calendar(2007, 11, 20, 18, 49, 2)), 0.0);
    EXPECT_EQ(gnsstime_diff(rnx->obs.last_time, calendar(2007, 11, 20, 19, 19, 10)), 0.0);
    free_rnxctr(rnx.get());

    // A compressed base file is probed as it would be read.
    VEXAL_DATA_FILE(crx, "rinex/obs_v4/KMS300DNK_R_20221591000_01H_30S_MO.crx");
    TempDir tmp;
    {
        TmpdirScope scope(tmp.path());
        ASSERT_EQ(readrnxheader(crx.c_str(), rnx.get()), 1);
    }
    EXPECT_EQ(entries_in(tmp.path()), 0);
    EXPECT_DOUBLE_EQ(rnx->version, 4.00);
    EXPECT_STREQ(rnx->station.marker_name, "KMS3");
    EXPECT_STREQ(rnx->station.receiver_type, "SEPT POLARX5");
    EXPECT_DOUBLE_EQ(rnx->station.approx_position[2], 5246037.9660);
    EXPECT_EQ(gnsstime_diff(rnx->obs.last_time, calendar(2022, 6, 8, 10, 59, 30)), 0.0);
    free_rnxctr(rnx.get());

    VEXAL_DATA_FILE(clk, "precise/clk/grg21553.clk");
    ASSERT_EQ(readrnxheader(clk.c_str(), rnx.get()), 1);
    EXPECT_EQ(rnx->file_type, 'C');
    free_rnxctr(rnx.get());
}

TEST(RinexDriver, VersionAndGlonassChannelProbes) {
    struct {
        const char* file;
        double version;
    } rows[] = {{"rinex/nav_v3/AMEL00NLD_R_20210010000_01D_MN.rnx", 3.04},
                {"rinex/obs_v2/delf0010.21o", 2.11},
                {"rinex/nav_v4/orekit_Example_GPS_Rinex400.n", 4.00},
                {"precise/clk/grg21553.clk", 3.00}};
    for (const auto& r : rows) {
        VEXAL_DATA_FILE(path, r.file);
        double v = -1;
        EXPECT_TRUE(read_rnx_ver_from_header(path.c_str(), &v)) << r.file;
        EXPECT_DOUBLE_EQ(v, r.version) << r.file;
    }

    // AMEL: R07 channel 5, R19 channel 3 (the records' frequency field).
    VEXAL_DATA_FILE(amel, "rinex/nav_v3/AMEL00NLD_R_20210010000_01D_MN.rnx");
    int8_t fcn[27];
    std::memset(fcn, 99, sizeof fcn);
    EXPECT_TRUE(read_fcn_from_nav_file(amel.c_str(), fcn));
    for (int i = 0; i < 27; i++) {
        const int expected = i == 6 ? 13 : i == 18 ? 11 : 99;
        EXPECT_EQ(fcn[i], expected) << "slot " << i + 1;
    }
    // Version 2 GLONASS file: channel -7 gives 1, channel 6 gives 14 where present.
    VEXAL_DATA_FILE(g2, "rinex/nav_v2/georinex_p1462100.18g");
    std::memset(fcn, 0, sizeof fcn);
    EXPECT_TRUE(read_fcn_from_nav_file(g2.c_str(), fcn));
    NavSet nav;
    ASSERT_EQ(readrnx(g2.c_str(), 1, "", nullptr, nav.get(), nullptr), 1);
    for (int i = 0; i < nav->ng; i++) {
        int prn;
        sat_to_system(nav->geph[i].sat, &prn);
        EXPECT_EQ(fcn[prn - 1], nav->geph[i].frq + 8);
        EXPECT_GE(fcn[prn - 1], 1);
        EXPECT_LE(fcn[prn - 1], 21);
    }
}

TEST(RinexDriverMalformed, ProbesAndReadsFailCleanly) {
    std::unique_ptr<rnxctr_t> rnx(new rnxctr_t());
    EXPECT_EQ(readrnxheader("/nonexistent/file.21o", rnx.get()), 0);
    VEXAL_DATA_FILE(noend, "precise/clk/missing_block_end_of_header.clk");
    EXPECT_EQ(readrnxheader(noend.c_str(), rnx.get()), 0);
    EXPECT_EQ(rnx->obs.data, nullptr);
    EXPECT_EQ(rnx->nav.eph, nullptr);
    double v = 1;
    EXPECT_FALSE(read_rnx_ver_from_header(noend.c_str(), &v));
    EXPECT_EQ(v, 0.0);

    int8_t fcn[27] = {};
    EXPECT_FALSE(read_fcn_from_nav_file("", fcn));
    EXPECT_FALSE(read_fcn_from_nav_file(nullptr, fcn));
    VEXAL_DATA_FILE(v4, "rinex/nav_v4/orekit_Example_Glonass_Rinex400.n");
    EXPECT_FALSE(read_fcn_from_nav_file(v4.c_str(), fcn));
    // A GPS file of version 2 has no GLONASS records to read its lines as.
    VEXAL_DATA_FILE(gps2, "rinex/nav_v2/gnsslibpy_zim21380.20n");
    EXPECT_FALSE(read_fcn_from_nav_file(gps2.c_str(), fcn));
    for (int8_t f : fcn) EXPECT_EQ(f, 0);

    ObsSet obs;
    NavSet nav;
    EXPECT_EQ(readrnx("/nonexistent/*.21o", 1, "", &obs.set, nav.get(), nullptr), 0);
    TempDir dir;
    std::ofstream(dir.file("bad.gz")) << "not gzip at all";
    EXPECT_EQ(readrnx(dir.file("bad.gz").c_str(), 1, "", &obs.set, nav.get(), nullptr), 0);
    EXPECT_EQ(obs.set.n, 0);
}

// A small compressed file that unpacks into megabytes of line ends (a gzip
// bomb) is refused by its head, before anything is written: as rover, as
// navigation file and by the header probe. Its corrupt end is never reached,
// and nothing is left in the temporary folder. A compressed file with a
// RINEX header reads as before.
TEST(RinexDriverMalformed, CompressedFileWithoutAHeaderIsRefusedByItsHead) {
    TempDir dir, tmp;
    const std::string bomb = dir.file("rover.21o.gz");
    {
        gzFile gz = gzopen(bomb.c_str(), "wb1");
        ASSERT_NE(gz, nullptr);
        const std::string ends(1 << 20, '\n');
        for (int i = 0; i < 64; i++) ASSERT_EQ(gzwrite(gz, ends.data(), static_cast<unsigned>(ends.size())), int(ends.size()));
        gzclose(gz);
        std::string bytes = vexal::testing::read_file(bomb);
        bytes.resize(bytes.size() - 8);  // no gzip trailer: a reader that reads it all fails otherwise
        vexal::testing::write_file(bomb, bytes);
    }
    TraceCapture trace;  // its file outside the temporary folder watched
    TmpdirScope scope(tmp.path());
    ObsSet obs;
    NavSet nav;
    stainfo_t sta;
    EXPECT_EQ(readrnxt(bomb.c_str(), 1, {}, {}, 0.0, "", &obs.set, nav.get(), &sta), 0);
    std::unique_ptr<rnxctr_t> rnx(new rnxctr_t());
    EXPECT_EQ(readrnxheader(bomb.c_str(), rnx.get()), 0);
    const std::string text = trace.text();
    // The read refuses the copy by its head (the uncompression's trace and
    // the note for the job); the probe unpacks only the head, in memory,
    // and finds no header there.
    EXPECT_EQ(trace.count("no RINEX header in the first 4 MiB of the uncompressed text"), 2) << text;
    EXPECT_EQ(text.find("truncated"), std::string::npos) << text;
    EXPECT_EQ(entries_in(tmp.path()), 0);

    VEXAL_DATA_FILE(rinex, "rinex/obs_v2/delf0010.21o");
    gzip_copy(rinex, dir.file("delf0010.21o.gz"));
    EXPECT_EQ(readrnxt(dir.file("delf0010.21o.gz").c_str(), 1, {}, {}, 0.0, "", &obs.set, nav.get(), &sta), 1);
    EXPECT_GT(obs.set.n, 1000);
    EXPECT_EQ(entries_in(tmp.path()), 0);
}

// The private folder that a process killed while it unpacked left behind is
// removed at the start of the next process's first read; the folder of a
// live process stays.
TEST(RinexDriver, FirstReadOfAProcessSweepsFoldersOfGoneProcesses) {
    VEXAL_DATA_FILE(rinex, "rinex/obs_v2/delf0010.21o");
    TempDir tmp;
    TmpdirScope scope(tmp.path());
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    int status;
    ::waitpid(gone, &status, 0);
    const std::string left = tmp.file("vav_uncompress." + std::to_string(gone) + "-1.aB3dE6");
    const std::string live = tmp.file("vav_uncompress." + std::to_string(::getpid()) + "-" +
                                      [] {
                                          const std::string stat = vexal::testing::read_file("/proc/self/stat");
                                          std::string rest = stat.substr(stat.rfind(')') + 2);
                                          for (int field = 3; field < 22; field++) rest = rest.substr(rest.find(' ') + 1);
                                          return rest.substr(0, rest.find(' '));
                                      }() + ".fG7hI9");
    for (const std::string& d : {left, live}) {
        ASSERT_EQ(::mkdir(d.c_str(), 0700), 0);
        vexal::testing::write_file(d + "/part.21o", "part of a copy\n");
    }
    const pid_t job = ::fork();
    if (job == 0) {
        ObsSet obs;
        ::_exit(readrnx(rinex.c_str(), 1, "", &obs.set, nullptr, nullptr) == 1 ? 0 : 1);
    }
    ASSERT_EQ(::waitpid(job, &status, 0), job);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(::access(left.c_str(), F_OK), 0) << "the gone process's folder is left";
    EXPECT_EQ(::access(live.c_str(), F_OK), 0) << "the folder of a live process was removed";
}

}  // namespace
