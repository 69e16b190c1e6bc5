// Loading solutions and observations into the plot window, derived
// observation data, clearing and reloading, and the plot-render driver.
#include <gtest/gtest.h>

#include <QDir>

#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "common/satellites.h"
#include "engine_records.h"
#include "rinex/rinex_driver.h"
#include "plot_test_support.h"
#include "plot_window_support.h"

using namespace plot_test;

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The status line the window must report for an LLH solution file, worked
// out from the file's own text: times of the first and last line, count,
// baseline range from its "ref pos" header, and the shares of qualities 1,
// 2 and 5.
QString expectedStatus(const std::string& path) {
    std::ifstream in(path);
    std::string line, first, last;
    double ref[3] = {0, 0, 0};
    bool hasRef = false;
    std::map<int, int> counts;
    int n = 0;
    // The starting values lie outside the expected range, so the first position sets both bmin and
    // bmax. Distances are in metres.
    double bmin = 1e9, bmax = 0.0;
    std::vector<std::array<double, 3>> positions;
    while (std::getline(in, line)) {
        // rfind with position 0 can match at the start of the line alone, so this is a prefix
        // test. Header lines never reach the solution parser below.
        if (line.rfind("%", 0) == 0) {
            const size_t p = line.find("ref pos");
            if (p != std::string::npos) {
                // The three numbers after the colon are read as latitude, longitude and height and
                // turned into ECEF. If several header lines named a reference position, the last
                // would count.
                std::istringstream s(line.substr(line.find(':', p) + 1));
                double lat, lon, h;
                s >> lat >> lon >> h;
                ecefFromGeodetic(lat, lon, h, ref);
                hasRef = true;
            }
            continue;
        }
        std::istringstream s(line);
        std::string date, time;
        double lat, lon, h;
        int q;
        // A line that does not yield date, time, three coordinates and an integer quality is left
        // out of the count, of the first and last times and of the baseline.
        if (!(s >> date >> time >> lat >> lon >> h >> q)) continue;
        // Fractions of a second are cut off, not rounded: 19:00:00.600 becomes 19:00:00. The end
        // time later also loses its first five characters, so "2007/11/20 19:00:00" is shown as
        // "11/20 19:00:00".
        const std::string stamp = date + " " + time.substr(0, 8);
        if (first.empty()) first = stamp;
        last = stamp;
        counts[q]++;
        n++;
        std::array<double, 3> e;
        // Positions are collected first and measured after the loop, when ref has its final value.
        // In ECEF the baseline is the straight-line distance, height difference included.
        ecefFromGeodetic(lat, lon, h, e.data());
        positions.push_back(e);
    }
    for (const auto& e : positions) {
        const double b =
            std::sqrt(std::pow(e[0] - ref[0], 2) + std::pow(e[1] - ref[1], 2) + std::pow(e[2] - ref[2], 2));
        bmin = std::min(bmin, b);
        bmax = std::max(bmax, b);
    }
    // No reference position: no baseline; short ones in metres.
    QString text = QStringLiteral("[1]%1 GPST-%2 GPST : N=%3").arg(qs(first), qs(last.substr(5))).arg(n);
    // Without a header position ref is still the Earth's centre, so bmin and bmax would be
    // distances of some 6400 km. The empty branch keeps them out of the text.
    if (!hasRef) {
    } else if (bmax > bmin + 100.0) {
        // A range appears once the distances spread by more than 100 m: 1200 m to 3400 m gives "
        // B=1.2-3.4km".
        text += QStringLiteral(" B=%1-%2km").arg(bmin / 1000, 0, 'f', 1).arg(bmax / 1000, 0, 'f', 1);
    } else if (bmax < 1000.0) {
        // The largest distance decides on metres, but the smallest is printed: distances from
        // 12.34567 m to 15 m give " B=12.3457m". With 980 m and 1050 m the kilometre branch is
        // taken and prints 1.0km.
        text += QStringLiteral(" B=%1m").arg(bmin, 0, 'f', 4);
    } else {
        text += QStringLiteral(" B=%1km").arg(bmin / 1000, 0, 'f', 1);
    }
    text += " Q=";
    // Other qualities count in n without being listed, so the shares need not add up to 100. Three
    // of four lines with quality 1 give "1:3(75.0%) ", and the trailing space belongs to the
    // expected text. With no solutions the counts are 0 and the division by n is not reached.
    for (int q : {1, 2, 5}) {
        if (counts[q] > 0) text += QStringLiteral("%1:%2(%3%) ").arg(q).arg(counts[q]).arg(counts[q] * 100.0 / n, 0, 'f', 1);
    }
    return text;
}

// The same file with every date moved forward by one week.
std::string nextWeekCopy(const std::string& path, const vexal::testing::TempDir& dir) {
    std::string text = vexal::testing::read_file(path);
    // The search resumes at the place just replaced. This ends because the new date does not match
    // the old one, and equal lengths keep the columns of the file in place.
    for (size_t p = 0; (p = text.find("2007/11/20", p)) != std::string::npos;) text.replace(p, 10, "2007/11/27");
    const std::string out = dir.file("nextweek.pos");
    vexal::testing::write_file(out, text);
    return out;
}

// ASSERT_NE needs a function returning void and leaves this helper alone: a failed open is
// recorded as a failure while the calling test runs on.
void gzipCopy(const std::string& from, const std::string& to) {
    const std::string text = vexal::testing::read_file(from);
    gzFile gz = gzopen(to.c_str(), "wb");
    ASSERT_NE(gz, nullptr);
    gzwrite(gz, text.data(), static_cast<unsigned>(text.size()));
    // Closing writes out what zlib still buffers; before that the file on disk may be incomplete.
    gzclose(gz);
}

}  // namespace

// The test creates none of the files in the first table, so those answers rest on the names. The
// second table uses real files whose names do not tell observations from navigation data, so the
// header must be read. A missing .rnx file counts as no observation file.
TEST(PlotLoading, IsObservationFile) {
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    const struct {
        const char* name;
        bool observation;
    } names[] = {{"a.21O", true},      {"a.obs", true},   {"a.obs.gz", false}, {"a.21d.Z", true},
                 {"a.b.21o", false},   {"a.21o.gz", true}, {"a.21o.zip", true}, {"a.pos", false},
                 {"a.nav", false},     {"noext", false},  {"a.21n", false},    {"x.crx", true},
                 {"x.crx.gz", true},   {"missing.rnx", false}};
    for (const auto& c : names) EXPECT_EQ(plot->IsObservationFile(c.name), c.observation) << c.name;

    // RINEX 3/4 names by their header.
    VEXAL_DATA_FILE(rosr, "relative/tuwien_rosalia_2025-001_5s/ROSR01TUW_R_20250010015_15M_05S_AA.rnx");
    VEXAL_DATA_FILE(kms, "rinex/obs_v4/KMS300DNK_R_20221591000_01H_30S_MO.crx");
    VEXAL_DATA_FILE(amel, "rinex/nav_v3/AMEL00NLD_R_20210010000_01D_MN.rnx");
    // The compressed copies require the header to be found through gzip as well, with the same
    // answers as for the plain files.
    gzipCopy(rosr, dir.file("ROSR.rnx.gz"));
    gzipCopy(amel, dir.file("AMEL.rnx.gz"));
    const struct {
        std::string name;
        bool observation;
    } files[] = {{rosr, true},
                 {kms, true},
                 {amel, false},
                 {dir.file("ROSR.rnx.gz"), true},
                 {dir.file("AMEL.rnx.gz"), false}};
    for (const auto& c : files) EXPECT_EQ(plot->IsObservationFile(qs(c.name)), c.observation) << c.name;
}

// Checks the whole course of one solution load: the order of the signals, the status text against
// an independent count over the file, and the state the window is left in.
TEST(PlotLoading, SolutionFileReportsItsStatus) {
    const UofcSolution& fixture = uofcStaticSolution();
    if (fixture.solution.empty()) GTEST_SKIP() << "no UofC data";
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    SignalLog log(plot.get());
    plot->ReadSol({qs(fixture.solution)}, 0);
    // ReadSol returns before the result is in the window, so the title is still empty here. The
    // load completes while waitFor waits.
    EXPECT_EQ(plot->windowTitle(), "");
    // The status bar signal is the last of those compared below, so waiting for it means the
    // earlier ones are already in the log.
    ASSERT_TRUE(waitFor([&] { return log.count("StatusBarUpdated") > 0; }));

    const int sats = log.first("SatelliteListUpdated"), types = log.first("PlotTypeListUpdated"),
              finished = log.first("LoadingFinished"), status = log.first("StatusBarUpdated");
    // Position 0 means that nothing at all was signalled before the loading mark.
    EXPECT_EQ(log.first("LoadingStarted"), 0);
    EXPECT_LT(sats, types);
    EXPECT_LT(types, finished);
    EXPECT_LT(finished, status);
    EXPECT_EQ(log.plotTypes, QStringList({"Gnd Trk", "Position", "Velocity", "Accel", "NSat", "Residuals"}));
    EXPECT_EQ(log.status, expectedStatus(fixture.solution));
    EXPECT_TRUE(plot->BtnSol1->isChecked());
    // Each name in the title is followed by a space, also when there is one file.
    EXPECT_EQ(plot->windowTitle(), qs(fixture.solution) + " ");
    EXPECT_TRUE(plot->DataLoaded);
    EXPECT_TRUE(plot->Panel1->isEnabled());
    EXPECT_GT(log.satellites.size(), 2);
    EXPECT_EQ(log.satellites.first(), "ALL");
    // The solutions are of 2007/11/20, a Tuesday in the GPS week that began on Sunday 2007/11/18,
    // which is week 1454.
    EXPECT_EQ(plot->Week, 1454);
}

// Loads the same solutions twice, the second time dated a week later and into layer 1. The time
// axis and the origin of the first layer must stay, or its drawn data would shift.
TEST(PlotLoading, SecondLayerKeepsWeekAndOrigin) {
    const UofcSolution& fixture = uofcStaticSolution();
    if (fixture.solution.empty()) GTEST_SKIP() << "no UofC data";
    vexal::testing::TempDir dir;
    const std::string later = nextWeekCopy(fixture.solution, dir);

    auto plot = makePlot(dir);
    plot->ReadSol({qs(fixture.solution)}, 0);
    ASSERT_TRUE(waitIdle(*plot));
    const int week = plot->Week;
    const double origin[3] = {plot->OPos[0], plot->OPos[1], plot->OPos[2]};
    plot->Origin = 6;  // would follow the current layer's file
    plot->ReadSol({qs(later)}, 1);
    ASSERT_TRUE(waitIdle(*plot));
    // The copy differs in its dates alone, so both layers must hold the same number of solutions.
    EXPECT_EQ(plot->SolData[1].n, plot->SolData[0].n);
    EXPECT_EQ(plot->Week, week);
    // Exact equality is right here: the origin must be left alone, not worked out again to a
    // nearby value.
    for (int i = 0; i < 3; i++) EXPECT_EQ(plot->OPos[i], origin[i]);
    EXPECT_TRUE(plot->BtnSol1->isChecked());
    EXPECT_TRUE(plot->BtnSol2->isChecked());

    // Into an empty window the second layer sets the week.
    auto empty = makePlot(dir);
    empty->ReadSol({qs(later)}, 1);
    ASSERT_TRUE(waitIdle(*empty));
    // 2007/11/27 falls in the week after the fixture's, so an empty window takes week 1455 from
    // the second layer.
    EXPECT_EQ(empty->Week, week + 1);
}

TEST(PlotLoading, TitlesAndEmptyLists) {
    const UofcSolution& fixture = uofcStaticSolution();
    if (fixture.solution.empty()) GTEST_SKIP() << "no UofC data";
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    plot->setWindowTitle("before");
    SignalLog log(plot.get());
    // Empty lists must return without a loading mark. The log is checked after all three calls, so
    // a signal from one of them would show.
    plot->ReadSol({}, 0);
    plot->ReadObsRnx({});
    plot->ReadNav({});
    EXPECT_EQ(plot->windowTitle(), "before");
    EXPECT_TRUE(log.names.isEmpty());

    const QString f = qs(fixture.solution);
    plot->ReadSol({f, f}, 0);
    ASSERT_TRUE(waitIdle(*plot));
    plot->ReadSol({f}, 1);
    ASSERT_TRUE(waitIdle(*plot));
    // A layer read from several files shows its first name followed by "... ", a layer with one
    // file shows the name and a space; layer 0 comes first.
    EXPECT_EQ(plot->windowTitle(), f + "... " + f + " ");
    // Both layers read again at once (as a reload does): the names once each.
    plot->Reload();
    ASSERT_TRUE(waitIdle(*plot));
    EXPECT_EQ(plot->windowTitle(), f + "... " + f + " ");

    // A layer that does not exist ends the load and changes nothing.
    log.clear();
    // Layers are numbered 0 and 1. The end of the load is checked without waiting, so it must be
    // signalled before ReadSol returns; otherwise the window could stay marked as loading.
    plot->ReadSol({f}, 2);
    EXPECT_EQ(log.count("LoadingFinished"), 1);
    EXPECT_TRUE(plot->Panel1->isEnabled());
}

// Clear has two forms: disconnected, it empties the data and restores defaults and title;
// connected, it sets up cyclic buffers for incoming solutions and leaves the title alone.
TEST(PlotLoading, ClearResetsTheWindow) {
    const UofcSolution& fixture = uofcStaticSolution();
    if (fixture.solution.empty()) GTEST_SKIP() << "no UofC data";
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    plot->ReadSol({qs(fixture.solution)}, 0);
    ASSERT_TRUE(waitIdle(*plot));
    // Both fields get values other than their defaults, otherwise the checks for 0 after Clear
    // would prove nothing.
    plot->TimeEna[0] = 1;
    plot->PlotType = 7;
    plot->Clear();
    EXPECT_EQ(plot->SolData[0].n, 0);
    EXPECT_TRUE(plot->SolFiles[0].isEmpty());
    EXPECT_EQ(plot->Week, 0);
    EXPECT_EQ(plot->TimeEna[0], 0);
    EXPECT_EQ(plot->PlotType, 0);
    EXPECT_EQ(gnsstime_to_calendar(plot->TimeStart).year, 2010);
    EXPECT_EQ(plot->windowTitle(), "DAVOROZ-UV ver.1.2.7 ");

    // While connected the buffers stay cyclic and the title stays.
    plot->setWindowTitle("live");
    plot->ConnectState = 1;
    // The buffer gets one place more than RtBuffSize: 99 gives nmax 100, checked below.
    plot->RtBuffSize = 99;
    plot->Clear();
    EXPECT_EQ(plot->SolData[0].cyclic, 1);
    EXPECT_EQ(plot->SolData[1].nmax, 100);
    EXPECT_EQ(plot->windowTitle(), "live");
    // The state was set by hand without opening a stream, so it is put back before the window is
    // destroyed.
    plot->ConnectState = 0;
}

// A read that yields nothing ends its loading mark with the reason in the
// status bar, not with the last progress text; the layer keeps what it had.
TEST(PlotLoading, ReadsThatGiveNothingSaySo) {
    vexal::testing::TempDir dir;
    const std::string empty = dir.file("empty.pos"), folder = dir.file("folder.pos"), text = dir.file("text.21o");
    vexal::testing::write_file(empty, "");
    vexal::testing::write_file(text, "not a RINEX file\n");
    // A directory with a solution file's name exists but holds no solutions. It therefore gets the
    // "no solutions" text and not "no such file".
    QDir().mkpath(qs(folder));
    const std::string missing = dir.file("missing.pos");
    const struct {
        std::string file;
        bool observations;
        QString message;
    } cases[] = {
        {empty, false, "no solutions in " + qs(empty)},
        {folder, false, "no solutions in " + qs(folder)},
        {missing, false, "no such file: " + qs(missing)},
        {text, true, "no observations in " + qs(text)},
        {missing, true, "no such file: " + qs(missing)},
    };
    // One window serves all cases, so a failed read must also leave it ready for the next one.
    auto plot = makePlot(dir);
    SignalLog log(plot.get());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // With the log emptied, the count of 1 awaited below belongs to this case, and a message
        // left by the case before cannot pass for this one.
        log.clear();
        log.status.clear();
        if (c.observations) {
            plot->ReadObsRnx({qs(c.file)});
        } else {
            plot->ReadSol({qs(c.file)}, 0);
        }
        ASSERT_TRUE(waitFor([&] { return log.count("LoadingFinished") == 1; }));
        EXPECT_TRUE(plot->Panel1->isEnabled());
        EXPECT_EQ(plot->Message1->text(), c.message);
        EXPECT_EQ(log.status, c.message);
        EXPECT_EQ(plot->SolData[0].n, 0);
        EXPECT_EQ(plot->Obs.n, 0);
    }
}

TEST(PlotLoading, ProgressReports) {
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    QList<int> progress;
    QObject::connect(plot.get(), &Plot::PlotLoadingProgress, [&progress](int p) { progress << p; });
    // The readers' signals are emitted by hand, so no file is read. The checks follow without an
    // event loop, so the window must handle them before emit returns.
    emit plot->RinexReader.progressChanged(40);
    EXPECT_EQ(progress, QList<int>{40});
    EXPECT_EQ(plot->Message1->text(), "Reading rinex files.. 40%");
    emit plot->SolReaderQueue.progressChanged(55);
    EXPECT_EQ(progress, QList<int>({40, 55}));
    EXPECT_EQ(plot->Message1->text(), "Reading solution files.. 55%");
}

TEST(PlotLoading, NavigationFilesRecomputeAndSurviveReload) {
    VEXAL_DATA_FILE(obs, std::string(kUofc) + "nw2_3240.07o");
    VEXAL_DATA_FILE(nav, std::string(kUofc) + "nw2_3240.07n");
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    plot->ReadObsRnx({qs(obs)});
    ASSERT_TRUE(waitIdle(*plot));
    ASSERT_GT(plot->Obs.n, 0);
    EXPECT_EQ(plot->ObsFiles, QStringList{qs(obs)});
    EXPECT_TRUE(plot->NavFiles.isEmpty());
    // Copies are taken because ReadNav and Reload work on the same members; a reference would
    // compare the new values with themselves.
    const std::vector<double> az = plot->Az, el = plot->El;
    const std::vector<std::vector<double>> mp = plot->Mp;
    const std::vector<int> epochs = plot->IndexObs;
    int nonZero = 0;
    // The comparison adds 1 or 0. More than half of the elevations must be set although NavFiles
    // is empty, which shows that the observation read already found ephemerides.
    for (double e : el) nonZero += e != 0.0;
    EXPECT_GT(nonZero, plot->Obs.n / 2);

    // The window's own recomputation gives the reader's values.
    SignalLog log(plot.get());
    plot->ReadNav({qs(nav)});
    EXPECT_EQ(plot->NavFiles, QStringList{qs(nav)});
    // The vectors are compared bit for bit, so both ways of computing directions and multipath
    // must do the same arithmetic in the same order.
    EXPECT_EQ(plot->Az, az);
    EXPECT_EQ(plot->El, el);
    EXPECT_EQ(plot->Mp, mp);
    EXPECT_EQ(plot->IndexObs, epochs);
    EXPECT_EQ(log.count("LoadingFinished"), log.count("LoadingStarted"));

    // Reload reads the observations, then the user's navigation files again.
    plot->Reload();
    ASSERT_TRUE(waitIdle(*plot));
    EXPECT_EQ(plot->NavFiles, QStringList{qs(nav)});
    EXPECT_GT(plot->Nav.n, 0);
    EXPECT_EQ(plot->Az, az);
    EXPECT_EQ(plot->Mp, mp);
}

// The second read starts before the first has ended. Whichever finishes last, the window must show
// the files of the later call and nothing mixed from both.
TEST(PlotLoading, NewestObservationReadWins) {
    VEXAL_DATA_FILE(obs1, std::string(kUofc) + "nw1_3240.07o");
    VEXAL_DATA_FILE(obs2, std::string(kUofc) + "nw2_3240.07o");
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    plot->ReadObsRnx({qs(obs1)});
    plot->ReadObsRnx({qs(obs2)});
    ASSERT_TRUE(waitIdle(*plot));
    EXPECT_EQ(plot->ObsFiles, QStringList{qs(obs2)});
    // The expected count and marker name come from reading the second file directly, outside the
    // window. The test owns this set and frees it at the end.
    obsset_t alone{};
    stainfo_t sta{};
    ASSERT_GT(readrnxt(obs2.c_str(), 1, gnsstime_t{0, 0}, gnsstime_t{0, 0}, 0.0, "", &alone, nullptr, &sta), 0);
    sortobs(&alone);
    EXPECT_EQ(plot->Obs.n, alone.n);
    EXPECT_STREQ(plot->Sta.marker_name, sta.marker_name);
    free_obsset(&alone);
}

// A failed navigation read must not replace the list of files in use. The name set by hand stands
// for an earlier choice and need not exist.
TEST(PlotLoading, NavigationWithoutEphemerides) {
    VEXAL_DATA_FILE(obs, std::string(kUofc) + "nw2_3240.07o");
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    plot->NavFiles = QStringList{"kept.nav"};
    plot->ReadNav({qs(obs)});  // an observation file holds no ephemeris
    EXPECT_EQ(plot->Message1->text(), "no nav message: " + qs(obs) + "...");
    EXPECT_EQ(plot->NavFiles, QStringList{"kept.nav"});
    EXPECT_EQ(plot->Nav.n, 0);
    EXPECT_TRUE(plot->Panel1->isEnabled());
}

TEST(PlotDerived, EpochsDirectionsAndMultipath) {
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    SignalLog log(plot.get());
    plot->UpdateObs(0);
    EXPECT_TRUE(plot->IndexObs.empty());
    EXPECT_TRUE(log.names.isEmpty());  // no loading mark

    // Records 0.020 s apart share an epoch, 0.030 s apart do not.
    const gnsstime_t t = gpst(2007, 11, 20, 19, 0, 0);
    const double offsets[] = {0.0, 0.02, 1.0, 1.03, 2.0};
    // The buffer passes to the plot and is not freed here. calloc leaves the fields not set below
    // at zero, among them the second frequency.
    plot->Obs.data = static_cast<satobs_t*>(calloc(5, sizeof(satobs_t)));
    plot->Obs.n = plot->Obs.nmax = 5;
    for (int i = 0; i < 5; i++) {
        satobs_t& o = plot->Obs.data[i];
        o.time = gnsstime_add(t, offsets[i]);
        o.sat = static_cast<uint8_t>(sat_from_id("G05") + i);
        o.rcv = 1;
        o.code[0] = obscode_from_text("1C", nullptr);
        o.P[0] = 2.2e7;
        o.L[0] = 1.1e8;
    }
    plot->UpdateObs(1);
    // The entries are the first record of each epoch, closed by the record count. Records 0 and 1
    // share an epoch, so the starts are 0, 2, 3 and 4, and 5 ends the last one.
    EXPECT_EQ(plot->IndexObs, std::vector<int>({0, 2, 3, 4, 5}));
    EXPECT_EQ(plot->Az.size(), 5u);
    // Signals on one frequency only: no multipath.
    plot->UpdateMp();
    ASSERT_EQ(plot->Mp.size(), 6u);
    for (const auto& slot : plot->Mp) {
        ASSERT_EQ(slot.size(), 5u);
        for (double m : slot) EXPECT_EQ(m, 0.0);
    }
}

// Builds a name table for the orbit sets, then predicts visibility over normal, zero, unstepped
// and reversed time spans.
TEST(PlotDerived, PredictedVisibilityEpochs) {
    VEXAL_DATA_FILE(tle, "tle/gps-ops_2014-10-29.txt");
    vexal::testing::TempDir dir;
    // Names of the sets as the engine's ids ("G%02d"), written by the test.
    tleset_t probe{};
    ASSERT_GT(tle_load_file(tle.c_str(), &probe), 0);
    releaseTleSet(probe);
    std::string names;
    const std::string text = vexal::testing::read_file(tle);
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // Element lines are skipped, and so are titles without a PRN. The line after a match is
        // then taken as the set's first element line.
        const size_t p = line.find("(PRN ");
        if (p == std::string::npos || line.rfind("1 ", 0) == 0) continue;
        const int prn = std::stoi(line.substr(p + 5, 2));
        std::string satno;
        std::getline(lines, satno);
        char id[8];
        std::snprintf(id, sizeof id, "G%02d", prn);
        // Characters 3 to 7 of the first element line are the catalogue number, which ties the id
        // to its orbit set.
        names += id + std::string(" ") + satno.substr(2, 5) + "\n";
    }
    vexal::testing::write_file(dir.file("names.txt"), names);

    auto plot = makePlot(dir);
    ASSERT_GT(tle_load_file(tle.c_str(), &plot->TleData), 0);
    ASSERT_GT(tle_load_names(dir.file("names.txt").c_str(), &plot->TleData), 0);
    plot->OOPos[0] = 51.08 * M_PI / 180.0;
    plot->OOPos[1] = -114.13 * M_PI / 180.0;
    plot->OOPos[2] = 1100.0;
    const gnsstime_t start = gpst(2014, 10, 29, 12, 0, 0);
    plot->RcvPos = 1;
    const struct {
        double span, interval;
        int epochs;
    } cases[] = {{3600.0, 30.0, 121}, {0.0, 30.0, 1}};
    int visibleAtStart = 0;
    // The order of the cases matters: the last has a single epoch, so Obs.n is then the number of
    // satellites visible at the start, used further down. Both ends of a span count: 3600 s / 30 s
    // + 1 = 121 epochs.
    for (const auto& c : cases) {
        plot->TimeStart = start;
        plot->TimeEnd = gnsstime_add(start, c.span);
        plot->TimeInt = c.interval;
        plot->GenVisData();
        EXPECT_EQ(plot->SimObs, 1);
        EXPECT_EQ(static_cast<int>(plot->IndexObs.size()) - 1, c.epochs) << c.span << " " << c.interval;
        EXPECT_EQ(plot->windowTitle(), "Satellite Visibility (Predicted)");
        EXPECT_EQ(plot->PlotType, 6);
        for (int i = 0; i < plot->Obs.n; i++) ASSERT_GT(plot->El[i], 0.0);
        visibleAtStart = plot->Obs.n;
    }
    EXPECT_GE(visibleAtStart, 4);
    // A zero interval steps 16384 times through the start time.
    plot->TimeEnd = gnsstime_add(start, 3600.0);
    plot->TimeInt = 0.0;
    plot->GenVisData();
    // Each of the 16384 steps repeats the start time, so the records are that many times the
    // satellites seen there.
    EXPECT_EQ(plot->Obs.n, 16384 * visibleAtStart);
    // Start after the end: nothing visible.
    plot->TimeEnd = gnsstime_add(start, -30.0);
    plot->GenVisData();
    EXPECT_EQ(plot->Obs.n, 0);
    EXPECT_EQ(plot->Message1->text(), "no satellite visibility");
}

// Runs the separate program and holds its output against the same expected status text as the
// window test, then checks the image size and the refusal of a bad argument.
TEST(PlotRender, DriverPrintsTheStatusLine) {
    const UofcSolution& fixture = uofcStaticSolution();
    if (fixture.solution.empty()) GTEST_SKIP() << "no UofC data";
    vexal::testing::TempDir dir;
    QProcess render;
    render.setWorkingDirectory(qs(dir.path()));
    const QString image = qs(dir.file("track.png"));
    render.start(QStringLiteral(PLOT_RENDER_PROGRAM),
                 {"--type", "0", "--size", "320x240", "--out", image, qs(fixture.solution)});
    ASSERT_TRUE(render.waitForFinished(60000));
    EXPECT_EQ(render.exitCode(), 0) << render.readAllStandardError().toStdString();
    const QStringList lines = QString::fromUtf8(render.readAllStandardOutput()).split('\n');
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[0], "status: " + expectedStatus(fixture.solution));
    EXPECT_EQ(lines[1], "types: Gnd Trk|Position|Velocity|Accel|NSat|Residuals");
    const QImage out(image);
    EXPECT_EQ(out.size(), QSize(320, 240));

    QProcess bad;
    // A size without the "x" and a height is a usage error and must end with exit code 2.
    bad.start(QStringLiteral(PLOT_RENDER_PROGRAM), {"--size", "12", qs(fixture.solution)});
    ASSERT_TRUE(bad.waitForFinished(60000));
    EXPECT_EQ(bad.exitCode(), 2);
}
