// Background RINEX reading: epochs, navigation files found beside the
// observations, directions against an independent broadcast-orbit program
// (testing/truth/uofc_azel.py), multipath against the test's own combination
// of the RINEX text, multi-GNSS files, oversized epochs and broken files.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <cmath>
#include <fstream>
#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "async/rinex_reader.h"
#include "common/satellites.h"
#include "derived_observations.h"
#include "geo/constants.h"
#include "nav/ephemeris.h"
#include "plot_test_support.h"
#include "rinex/rinex_driver.h"

namespace {

using async::navigationCandidates;
using async::RinexReader;
using async::RinexReadRequest;
using plot_test::kUofcDirections;
using plot_test::UofcDirection;
using plot_test::uofcTime;
using plot_test::waitFor;

// Wavelengths in metres, about 0.1903 for L1 and 0.2442 for L2; a carrier phase in cycles times
// its wavelength is a range in metres.
constexpr double kLambdaL1 = CLIGHT / 1575.42e6, kLambdaL2 = CLIGHT / 1227.60e6;

// Everything a finished read hands out.
struct ReadResult {
    // Stays Running when the read times out, so a caller that first asserts Finished stops before
    // it uses the empty arrays.
    RinexReader::Status status = RinexReader::Running;
    obsset_t obs{};
    // Zeroed at creation, so the destructor can release it even when no result was copied in. The
    // unique_ptr also makes the struct non-copyable, which keeps two results from freeing the same
    // arrays.
    std::unique_ptr<navdata_t> nav{new navdata_t()};
    stainfo_t station{};
    std::vector<double> az, el;
    std::vector<std::vector<double>> mp;
    std::vector<int> epochs;
    // Releases the arrays inside obs and nav. The navdata_t itself goes afterwards with its
    // unique_ptr, since members are destroyed after this body has run.
    ~ReadResult() {
        free_obsset(&obs);
        free_navdata(nav.get(), NAV_ALL);
    }
};

// Runs one read to its end and copies the results out before the local reader is destroyed. After
// a timeout it records a failure and returns the result still marked Running, so callers check the
// status first.
std::unique_ptr<ReadResult> readRinex(const RinexReadRequest& request, const QStringList& files) {
    auto r = std::make_unique<ReadResult>();
    RinexReader reader;
    // The spy is connected before read() is called, so the signal cannot be missed however fast
    // the worker is.
    QSignalSpy finished(&reader, &RinexReader::finished);
    EXPECT_EQ(reader.read(request, files), RinexReader::Started);
    if (!waitFor([&] { return finished.size() == 1; }, 120000)) {
        ADD_FAILURE() << "the read did not finish";
        return r;
    }
    // The status travels as the first argument of the signal and must agree with what the reader
    // itself reports afterwards.
    r->status = finished.at(0).at(0).value<RinexReader::Status>();
    EXPECT_EQ(reader.status(), r->status);
    // Observations come as a fresh copy on each call, so they are fetched once and stay valid
    // after the reader is gone; the ReadResult destructor frees them.
    r->obs = reader.observations();
    *r->nav = reader.navigation();
    r->station = reader.station();
    r->az = reader.azimuths();
    r->el = reader.elevations();
    r->mp = reader.multipath();
    r->epochs = reader.epochStartIndexes();
    return r;
}

// Builds a request for a receiver position source: 0 solves a single-point position per epoch, 1
// takes the position given here, 2 takes the one in the file header. Latitude and longitude are
// given in degrees and stored in radians. For 0 and 2 the position stays at zero.
RinexReadRequest atPosition(int source, double latDeg = 0.0, double lonDeg = 0.0, double h = 0.0) {
    RinexReadRequest q;
    q.receiverPositionSource = source;
    q.receiverPosition[0] = latDeg * D2R;
    q.receiverPosition[1] = lonDeg * D2R;
    q.receiverPosition[2] = h;
    return q;
}

std::string satId(int sat) {
    char id[16];
    sat_to_id(sat, id);
    return id;
}

// ---------------------------------------------------------------- navigation files

TEST(RinexNavigationCandidates, BesideTheObservationFile) {
    // Expected candidates in search order. A lower-case two-digit-year suffix gives each type
    // letter in lower, then upper case; an upper-case one gives upper case alone. With .OBS and
    // .obs the upper-case name likewise tries both cases, but upper case first. The daily name
    // puts brdc in place of the first four characters of the base name: abcd1230 becomes brdc1230,
    // Mixed becomes BRDCd, and the short ab becomes plain brdc. Suffixes such as .rnx and .21o.gz
    // give no candidates.
    struct Row {
        const char* file;
        std::vector<const char*> beside, daily;
    } rows[] = {
        {"/d/abcd1230.21o",
         {"/d/abcd1230.21n", "/d/abcd1230.21N", "/d/abcd1230.21g", "/d/abcd1230.21G", "/d/abcd1230.21h",
          "/d/abcd1230.21H", "/d/abcd1230.21q", "/d/abcd1230.21Q", "/d/abcd1230.21l", "/d/abcd1230.21L",
          "/d/abcd1230.21p", "/d/abcd1230.21P"},
         {"/d/brdc1230.21n", "/d/BRDC1230.21N"}},
        {"/d/ABCD1230.21O",
         {"/d/ABCD1230.21N", "/d/ABCD1230.21G", "/d/ABCD1230.21H", "/d/ABCD1230.21Q", "/d/ABCD1230.21L",
          "/d/ABCD1230.21P"},
         {"/d/BRDC1230.21N"}},
        {"/d/x/abcd1230.21d",
         {"/d/x/abcd1230.21n", "/d/x/abcd1230.21N", "/d/x/abcd1230.21g", "/d/x/abcd1230.21G",
          "/d/x/abcd1230.21h", "/d/x/abcd1230.21H", "/d/x/abcd1230.21q", "/d/x/abcd1230.21Q",
          "/d/x/abcd1230.21l", "/d/x/abcd1230.21L", "/d/x/abcd1230.21p", "/d/x/abcd1230.21P"},
         {"/d/x/brdc1230.21n", "/d/x/BRDC1230.21N"}},
        {"/d/site.OBS", {"/d/site.NAV", "/d/site.nav", "/d/site.GNAV", "/d/site.gnav", "/d/site.HNAV",
                         "/d/site.hnav", "/d/site.QNAV", "/d/site.qnav", "/d/site.LNAV", "/d/site.lnav"}, {}},
        {"/d/site.obs", {"/d/site.nav", "/d/site.gnav", "/d/site.hnav", "/d/site.qnav", "/d/site.lnav"}, {}},
        {"/d/site.rnx", {}, {}},
        {"/d/site.21o.gz", {}, {}},
        {"/d/ab.21o",
         {"/d/ab.21n", "/d/ab.21N", "/d/ab.21g", "/d/ab.21G", "/d/ab.21h", "/d/ab.21H", "/d/ab.21q",
          "/d/ab.21Q", "/d/ab.21l", "/d/ab.21L", "/d/ab.21p", "/d/ab.21P"},
         {"/d/brdc.21n", "/d/BRDC.21N"}},
        {"/D/Mixed.21O",
         {"/D/Mixed.21N", "/D/Mixed.21G", "/D/Mixed.21H", "/D/Mixed.21Q", "/D/Mixed.21L", "/D/Mixed.21P"},
         {"/D/BRDCd.21N"}},
    };
    for (const Row& r : rows) {
        const async::NavigationCandidates c = navigationCandidates(QString::fromLatin1(r.file));
        QStringList beside, daily;
        for (const char* s : r.beside) beside << QString::fromLatin1(s);
        for (const char* s : r.daily) daily << QString::fromLatin1(s);
        // QStringList comparison includes the order, so this fixes which file is tried first as
        // well as which names are tried.
        EXPECT_EQ(c.beside, beside) << r.file;
        EXPECT_EQ(c.daily, daily) << r.file;
    }
}

// The navigation file is found beside a copy of the observations whatever
// letter case its suffix has, and the day's broadcast file is the fallback.
TEST(RinexReader, FindsNavigationFilesInEitherCase) {
    VEXAL_DATA_FILE(obs, std::string(plot_test::kUofc) + "nw2_3240.07o");
    VEXAL_DATA_FILE(nav, std::string(plot_test::kUofc) + "nw2_3240.07n");
    struct Row {
        const char* obsName;
        const char* navName;  // empty: no navigation file
    } rows[] = {{"nw2_3240.07o", "nw2_3240.07n"}, {"NW2_3240.07O", "NW2_3240.07N"},
                {"nw2_3240.07o", "brdc3240.07n"}, {"nw2_3240.07o", "BRDC3240.07N"},
                {"nw2_3240.07o", ""}};
    const std::string text = ::vexal::testing::read_file(obs);
    const std::string navText = ::vexal::testing::read_file(nav);
    RinexReadRequest request;
    // A window of 30 seconds keeps the five reads short; the test needs no more than a finished
    // read and the presence of ephemerides.
    request.startTime = gnsstime_from_calendar(calendar_t{2007, 11, 20, 19, 0, 0});
    request.endTime = gnsstime_from_calendar(calendar_t{2007, 11, 20, 19, 0, 30});
    // Each row gets its own directory, because a navigation file left from an earlier row would
    // otherwise be found and hide a failed lookup.
    for (const Row& r : rows) {
        ::vexal::testing::TempDir tmp;
        ::vexal::testing::write_file(tmp.file(r.obsName), text);
        if (*r.navName) ::vexal::testing::write_file(tmp.file(r.navName), navText);
        const auto result = readRinex(request, {QString::fromStdString(tmp.file(r.obsName))});
        ASSERT_EQ(result->status, RinexReader::Finished) << r.navName;
        // The row without a navigation file must give no ephemerides, which shows that those of
        // the other rows really come from the file copied beside the observations.
        EXPECT_EQ(result->nav->n > 0, *r.navName != 0) << r.obsName << " beside " << r.navName;
    }
}

// ---------------------------------------------------------------- the UofC rover

// Epoch lines of a RINEX 2 observation file (flag 0), counted from its text.
int countEpochLines(const std::string& text) {
    // Matches a line such as " 07 11 20 19  0  0.0000000  0  8": two-digit year, space-padded date
    // and time, seconds with seven decimals, flag 0 and a three-character satellite count.
    // Observation lines lack this layout.
    static const std::regex epoch(R"(^ \d\d [ \d]\d [ \d]\d [ \d]\d [ \d]\d [ \d]\d\.\d{7}  0[ \d]{2}\d)");
    std::istringstream in(text);
    std::string line;
    bool body = false;
    int n = 0;
    while (std::getline(in, line)) {
        if (!body) {
            // The line that ends the header is itself skipped by the continue, so counting starts
            // with the line after it.
            body = line.find("END OF HEADER") != std::string::npos;
            continue;
        }
        if (std::regex_search(line, epoch)) n++;
    }
    return n;
}


// Index of a satellite's observation at a time; -1 when absent.
int findObservation(const ReadResult& r, gnsstime_t t, int sat) {
    // Times are compared within 0.01 s instead of exactly, since they come from different
    // conversions. The first match is returned.
    for (int i = 0; i < r.obs.n; i++) {
        if (r.obs.data[i].sat == sat && std::fabs(gnsstime_diff(r.obs.data[i].time, t)) < 0.01) return i;
    }
    return -1;
}

// Looks up each reference direction and compares it in degrees. az and el run parallel to
// obs.data, so the observation index serves all three. A missing observation ends this helper
// through ASSERT_GE, before -1 could be used as an index, but does not end the calling test.
void expectDirections(const ReadResult& r, double toleranceDeg) {
    for (const UofcDirection& d : kUofcDirections) {
        const int i = findObservation(r, uofcTime(d.time), sat_from_system(SYS_GPS, d.prn));
        ASSERT_GE(i, 0) << d.time << " G" << d.prn;
        EXPECT_NEAR(r.az[size_t(i)] * R2D, d.az, toleranceDeg) << d.time << " G" << d.prn;
        EXPECT_NEAR(r.el[size_t(i)] * R2D, d.el, toleranceDeg) << d.time << " G" << d.prn;
    }
}

TEST(RinexReader, UofcRoverEpochsDirectionsAndMultipath) {
    VEXAL_DATA_FILE(obs, std::string(plot_test::kUofc) + "nw2_3240.07o");
    const std::string text = ::vexal::testing::read_file(obs);
    const auto r = readRinex(atPosition(1, plot_test::kN2LatDeg, plot_test::kN2LonDeg, plot_test::kN2Height),
                             {QString::fromStdString(obs)});
    ASSERT_EQ(r->status, RinexReader::Finished);

    // One entry per epoch line, then the observation count.
    ASSERT_EQ(int(r->epochs.size()), countEpochLines(text) + 1);
    // With the total as last entry, epoch k covers the observations from epochs[k] up to but not
    // including epochs[k + 1], and the last epoch needs no special case.
    EXPECT_EQ(r->epochs.back(), r->obs.n);
    EXPECT_EQ(int(r->az.size()), r->obs.n);
    EXPECT_EQ(int(r->el.size()), r->obs.n);
    ASSERT_EQ(r->mp.size(), 6u);
    EXPECT_GT(r->nav->n, 0) << "nw2_3240.07n beside the observations";
    EXPECT_STREQ(r->station.marker_name, "nw2");

    // Receiver at N2: the independent program's directions.
    expectDirections(*r, 0.01);

    // L1 multipath of G04 (no gap, 1809 epochs): the test's own combination
    // of C1, L1 and L2 from the text, the mean of each arc removed (arcs end
    // at a loss of lock on L1 or L2 or a jump of more than 2 m).
    struct Sample {
        // The combination in metres, still with the unknown constant of the phase ambiguities,
        // which is why the mean of each arc is taken off later.
        double value;
        bool slip;
    };
    std::vector<Sample> own;
    {
        std::istringstream in(text);
        std::string line;
        // The empty body is intended: the loop leaves the stream just behind the header, so the
        // next line read is the first epoch line.
        while (std::getline(in, line) && line.find("END OF HEADER") == std::string::npos) {
        }
        while (std::getline(in, line)) {
            // Characters 29 to 31 hold the satellite count, and three-character satellite ids
            // follow from 32. This simple parser expects all ids on the epoch line itself and no
            // event records in the file.
            const int count = std::stoi(line.substr(29, 3));
            const std::string sats = line.substr(32);
            for (int k = 0; k < count; k++) {
                std::string a, b;
                // Each satellite takes two lines in this file. Both are read before the G04 test,
                // because skipping a satellite without reading them would put the stream out of
                // step.
                std::getline(in, a);
                std::getline(in, b);
                if (sats.substr(size_t(3 * k), 3) != "G04") continue;
                // Blank fields at the end of a line may be left out in RINEX. Padding to 80
                // characters, five fields of 16, keeps the fixed-column accesses below inside the
                // string.
                a.resize(80, ' ');
                // A field is 16 characters wide: 14 for the value, one for the loss-of-lock
                // indicator and one for signal strength. A blank value reads as 0.
                auto field = [&](int j) { return std::strtod(a.substr(size_t(16 * j), 14).c_str(), nullptr); };
                auto lli = [&](int j) { return a[size_t(16 * j + 14)] == ' ' ? 0 : a[size_t(16 * j + 14)] - '0'; };
                const double c1 = field(0), l1 = field(2), l2 = field(3);
                // Geometry and clocks cancel because the phase factors sum to -1, and the
                // ionosphere cancels because it delays the code and advances the phase. With the
                // phases in metres this is about C1 - 4.09 L1 + 3.09 L2. What remains is code
                // multipath, noise and a constant per arc.
                const double mp = c1 - kLambdaL1 * l1 +
                                  2 * kLambdaL1 * kLambdaL1 / (kLambdaL1 * kLambdaL1 - kLambdaL2 * kLambdaL2) *
                                      (kLambdaL1 * l1 - kLambdaL2 * l2);
                // Bit 0 of the indicator marks a loss of lock; the other bits are ignored. A 4 on
                // L1 alone is no slip, while 4 on L1 and 1 on L2 give 5, which is one.
                own.push_back({mp, ((lli(2) | lli(3)) & 1) != 0});
            }
        }
    }
    ASSERT_EQ(own.size(), 1809u);
    std::vector<double> expected(own.size());
    size_t start = 0;
    double mean = own[0].value;
    int count = 1;
    // Runs one step past the last sample so that the final arc is closed too; the size test comes
    // first and guards own[k].
    for (size_t k = 1; k <= own.size(); k++) {
        if (k < own.size() && !own[k].slip && std::fabs(own[k].value - mean) <= 2.0) {
            // The mean is updated as samples arrive, and a jump is measured against it, not
            // against the previous sample. Values 1.0, 1.4 and 1.5 give means 1.0, 1.2 and 1.3; a
            // following 3.5 lies 2.2 m away and starts a new arc.
            mean += (own[k].value - mean) / ++count;
            continue;
        }
        // The final mean of the arc is subtracted from all its samples, including those seen
        // before the mean had settled.
        for (size_t m = start; m < k; m++) expected[m] = own[m].value - mean;
        if (k == own.size()) break;
        start = k;
        mean = own[k].value;
        count = 1;
    }
    std::vector<double> got;
    const int g04 = sat_from_system(SYS_GPS, 4);
    for (int i = 0; i < r->obs.n; i++)
        if (r->obs.data[i].sat == g04) got.push_back(r->mp[0][size_t(i)]);
    // Equal lengths are needed before the comparison by index: both lists hold G04 in time order,
    // one entry per epoch.
    ASSERT_EQ(got.size(), expected.size());
    double spread = 0.0;
    for (size_t k = 0; k < got.size(); k++) {
        ASSERT_NEAR(got[k], expected[k], 0.001) << "epoch " << k;
        spread = std::max(spread, std::fabs(expected[k]));
    }
    EXPECT_GT(spread, 0.05) << "a real multipath signal, not zeros";
}

// With a single-point solution per epoch the receiver stands a few metres
// from N2 and the satellites are taken at their transmission times.
TEST(RinexReader, StationOfTheObservationFileWithItsNavigationFileListed) {
    VEXAL_DATA_FILE(obs, std::string(plot_test::kUofc) + "nw2_3240.07o");
    VEXAL_DATA_FILE(nav, std::string(plot_test::kUofc) + "nw2_3240.07n");
    // The navigation file is named in the list here instead of being found beside the
    // observations; the station must still be the one from the observation header.
    const auto r = readRinex(atPosition(0), {QString::fromStdString(obs), QString::fromStdString(nav)});
    ASSERT_EQ(r->status, RinexReader::Finished);
    // The header's MARKER NAME, REC # / TYPE / VERS and ANT # / TYPE lines.
    EXPECT_STREQ(r->station.marker_name, "nw2");
    EXPECT_STREQ(r->station.receiver_serial, "4651126518");
    EXPECT_STREQ(r->station.receiver_type, "R8 Model 2");
    EXPECT_STREQ(r->station.antenna_descriptor, "TRM_R8_GNSS");
    EXPECT_STREQ(r->station.antenna_serial, "12337659");
}

TEST(RinexReader, UofcDirectionsFromSinglePointSolutions) {
    VEXAL_DATA_FILE(obs, std::string(plot_test::kUofc) + "nw2_3240.07o");
    const auto r = readRinex(atPosition(0), {QString::fromStdString(obs)});
    ASSERT_EQ(r->status, RinexReader::Finished);
    // The limit is five times that for the fixed receiver, as the position now comes from the
    // observations themselves.
    expectDirections(*r, 0.05);
}

// Epochs, observations and satellites are shared among threads: the
// results are the same whatever their number, and an abort stops them all.
TEST(DerivedObservations, ResultsDoNotDependOnTheThreads) {
    VEXAL_DATA_FILE(obs, std::string(plot_test::kUofc) + "nw2_3240.07o");
    VEXAL_DATA_FILE(nav, std::string(plot_test::kUofc) + "nw2_3240.07n");
    obsset_t set{};
    std::unique_ptr<navdata_t> navData(new navdata_t());
    // These computations are called without RinexReader, so the test does the loading, uniqnav and
    // sortobs itself before it starts them.
    ASSERT_GT(readrnx(obs.c_str(), 1, "", &set, navData.get(), nullptr), 0);
    ASSERT_GT(readrnx(nav.c_str(), 1, "", nullptr, navData.get(), nullptr), 0);
    uniqnav(navData.get());
    ASSERT_GT(sortobs(&set), 0);
    plotting::DirectionSettings settings;
    // A borrowed pointer: navData has to stay alive and unchanged until the last computation has
    // returned.
    settings.nav = navData.get();
    std::vector<double> az1, el1, az3, el3;
    std::vector<int> ep1, ep3;
    std::vector<int> progress;
    plotting::ComputationHooks hooks;
    // The hook appends to a plain vector without a lock, so it relies on progress calls never
    // overlapping, even with three threads.
    hooks.progress = [&](int p) { progress.push_back(p); };
    // The last argument is the number of threads. The single-thread run without hooks is the
    // reference, and the vectors must then match exactly, not within a tolerance.
    ASSERT_TRUE(plotting::computeDirections(set, settings, az1, el1, ep1, {}, 1));
    ASSERT_TRUE(plotting::computeDirections(set, settings, az3, el3, ep3, hooks, 3));
    EXPECT_EQ(az1, az3);
    EXPECT_EQ(el1, el3);
    EXPECT_EQ(ep1, ep3);
    // Progress may repeat a value but not fall back, and it has to end at 100.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 100);

    std::vector<std::vector<double>> mp1, mp3;
    // Without this the 100 of the previous run would stand before the low values of the next one
    // and fail the order check.
    progress.clear();
    ASSERT_TRUE(plotting::computeMultipath(set, navData.get(), mp1, {}, 1));
    ASSERT_TRUE(plotting::computeMultipath(set, navData.get(), mp3, hooks, 3));
    EXPECT_EQ(mp1, mp3);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 100);

    int polls = 0;
    // Answers false ten times and true from the eleventh poll on, so the abort arrives after work
    // has begun. Both computations must poll at least that often for the test to hold.
    hooks.aborted = [&] { return ++polls > 10; };
    EXPECT_FALSE(plotting::computeDirections(set, settings, az3, el3, ep3, hooks, 3));
    // Starts the count again; otherwise the multipath run would be aborted at its first poll.
    polls = 0;
    EXPECT_FALSE(plotting::computeMultipath(set, navData.get(), mp3, hooks, 3));
    free_navdata(navData.get(), NAV_ALL);
    free_obsset(&set);
}

// ---------------------------------------------------------------- multi-GNSS

// Rosalia reference receiver, first quarter hour, copied under a RINEX 2 style
// name beside its mixed navigation file.
TEST(RinexReader, MultiGnssDirectionsAndGalileoPairing) {
    const std::string dir = "relative/tuwien_rosalia_2025-001_5s/";
    VEXAL_DATA_FILE(obs, dir + "ROSR01TUW_R_20250010000_15M_05S_AA.rnx");
    VEXAL_DATA_FILE(nav, dir + "rref001a00.25p");
    ::vexal::testing::TempDir tmp;
    // The name matters: a .rnx suffix yields no navigation candidates, while rosr0010.25o leads to
    // rosr0010.25p beside it.
    ASSERT_TRUE(QFile::copy(QString::fromStdString(obs), QString::fromStdString(tmp.file("rosr0010.25o"))));
    ASSERT_TRUE(QFile::copy(QString::fromStdString(nav), QString::fromStdString(tmp.file("rosr0010.25p"))));
    RinexReadRequest request = atPosition(2);  // the header position
    request.endTime = gnsstime_from_calendar(calendar_t{2025, 1, 1, 0, 5, 0});
    const auto r = readRinex(request, {QString::fromStdString(tmp.file("rosr0010.25o"))});
    ASSERT_EQ(r->status, RinexReader::Finished);
    ASSERT_GT(r->nav->n, 0);

    // Every Galileo and BeiDou satellite with a broadcast orbit has a
    // direction at every epoch.
    std::map<int, int> withEphemeris;
    for (int i = 0; i < r->nav->n; i++) withEphemeris[r->nav->eph[i].sat]++;
    std::map<int, int> directions[2];
    for (int i = 0; i < r->obs.n; i++) {
        const int sat = r->obs.data[i].sat, sys = sat_to_system(sat, nullptr);
        if ((sys != SYS_GAL && sys != SYS_CMP) || !withEphemeris.count(sat)) continue;
        // Azimuth and elevation both exactly zero stand for a satellite without a direction.
        const bool found = r->az[size_t(i)] != 0.0 || r->el[size_t(i)] != 0.0;
        EXPECT_TRUE(found) << satId(sat);
        // The entry is created even when found is false, so size() below counts the satellites
        // looked at; a missing direction is reported by the expectation above.
        directions[sys == SYS_GAL ? 0 : 1][sat] += found;
    }
    EXPECT_GE(directions[0].size(), 8u) << "Galileo satellites with directions";
    EXPECT_GE(directions[1].size(), 8u) << "BeiDou satellites with directions";

    // Within an arc the multipath changes as the raw combination does. E1
    // pairs with the third frequency (E5a, slot 2); BeiDou B1 with B2 (slot 1).
    struct Pairing {
        int system;
        // Index into L and lli of the second carrier in the combination. The frequencies beside it
        // must belong to slot 0 and to this slot.
        int partnerSlot;
        double l1, l2;  // carrier frequencies (MHz)
    } pairings[] = {{SYS_GAL, 2, 1575.42, 1176.45}, {SYS_CMP, 1, 1561.098, 1207.14}};
    for (const Pairing& p : pairings) {
        int checked = 0;
        for (int sat = 1; sat <= OBS_MAX_SAT && checked < 3; sat++) {
            if (sat_to_system(sat, nullptr) != p.system) continue;
            std::vector<int> idx;
            for (int i = 0; i < r->obs.n; i++)
                if (r->obs.data[i].sat == sat) idx.push_back(i);
            if (idx.size() < 20) continue;
            const double lambda1 = CLIGHT / (p.l1 * 1e6), lambda2 = CLIGHT / (p.l2 * 1e6);
            // The same combination as for the rover, without the arc mean. Its unknown constant
            // means that differences between epochs can be compared, but not the values.
            auto raw = [&](const satobs_t& o) {
                return o.P[0] - lambda1 * o.L[0] +
                       2 * lambda1 * lambda1 / (lambda1 * lambda1 - lambda2 * lambda2) *
                           (lambda1 * o.L[0] - lambda2 * o.L[p.partnerSlot]);
            };
            const satobs_t& first = r->obs.data[idx[0]];
            int freq = 0;
            obscode_to_text(first.code[0], &freq);
            // A satellite whose first observation lacks one of the signals is passed over and does
            // not count towards the three.
            if (first.P[0] == 0.0 || first.L[0] == 0.0 || first.L[p.partnerSlot] == 0.0) continue;
            // Consecutive observations without a loss of lock on either slot.
            for (size_t k = 1; k < idx.size(); k++) {
                const satobs_t& a = r->obs.data[idx[k - 1]];
                const satobs_t& b = r->obs.data[idx[k]];
                if ((b.lli[0] | b.lli[p.partnerSlot]) & LLI_SLIP) continue;
                // Zero means a missing phase, for which the combination would be meaningless.
                if (a.L[p.partnerSlot] == 0.0 || b.L[p.partnerSlot] == 0.0 || a.L[0] == 0.0 || b.L[0] == 0.0) continue;
                // Within an arc the same mean was taken off both values, so it cancels: raw values
                // 12.0 and 12.3 with mean 12.1 become -0.1 and 0.2, and the change is 0.3 either
                // way.
                const double change = r->mp[0][size_t(idx[k])] - r->mp[0][size_t(idx[k - 1])];
                if (std::fabs(change) > 1.0) continue;  // an arc boundary
                ASSERT_NEAR(change, raw(b) - raw(a), 1e-6) << satId(sat) << " at " << k;
            }
            checked++;
        }
        EXPECT_EQ(checked, 3) << "satellites of system " << p.system;
    }
}

// ---------------------------------------------------------------- oversized epochs

// Two files of 40 satellites each at the same epoch make one epoch of 80
// observations. Broadcast orbits (the mixed navigation file beside them)
// cover about half of them, two-line elements named after each satellite
// the rest: every observation gets a direction, and nothing is written
// outside the arrays (checked under ASan, also with single-point positions).
TEST(RinexReader, EpochsOfMoreThanSixtyFourObservations) {
    const std::string dir = "relative/tuwien_rosalia_2025-001_5s/";
    VEXAL_DATA_FILE(navPath, dir + "rref001a00.25p");
    VEXAL_DATA_FILE(tlePath, "tle/gps-ops_2014-10-29.txt");
    std::unique_ptr<navdata_t> nav(new navdata_t());
    ASSERT_GT(readrnx(navPath.c_str(), 1, "", nullptr, nav.get(), nullptr), 0);
    uniqnav(nav.get());
    const gnsstime_t t = gnsstime_from_calendar(calendar_t{2025, 1, 1, 0, 10, 0});
    std::vector<int> sats;
    int broadcast = 0;
    for (int sat = 1; sat <= OBS_MAX_SAT; sat++) {
        double rs[6], dts[2], var;
        int svh;
        const int sys = sat_to_system(sat, nullptr);
        if (sys != SYS_GPS && sys != SYS_GAL && sys != SYS_CMP) continue;
        const bool orbit = satpos(t, t, sat, EPHOPT_BROADCAST, nav.get(), rs, dts, &var, &svh) != 0;
        // Satellites with a broadcast orbit are taken whenever they come up, those without one
        // only while fewer than 48 of them are in the list. The subtraction cannot wrap, as
        // broadcast never exceeds the size of the list.
        if (orbit || sats.size() - broadcast < 80 - 32) {
            sats.push_back(sat);
            broadcast += orbit;
        }
    }
    // Needed for the selection alone; the reader loads its own navigation data from the copy made
    // further down.
    free_navdata(nav.get(), NAV_ALL);
    sats.resize(std::min<size_t>(sats.size(), 80));
    ASSERT_EQ(sats.size(), 80u);
    ASSERT_GE(broadcast, 30);

    // One element set copied under every satellite's id (sorted by name).
    RinexReadRequest request = atPosition(1, 48.0, 16.0, 300.0);
    tleset_t loaded{};
    ASSERT_EQ(tle_load_file(tlePath.c_str(), &loaded), 1);
    std::vector<std::string> ids;
    for (const int sat : sats) ids.push_back(satId(sat));
    std::sort(ids.begin(), ids.end());
    request.tleData.data = static_cast<tlerec_t*>(std::calloc(ids.size(), sizeof(tlerec_t)));
    request.tleData.n = request.tleData.nmax = int(ids.size());
    for (size_t k = 0; k < ids.size(); k++) {
        // All records share one orbit and differ in name. That is enough here, because the test
        // asks for a direction that is present, not for a correct one.
        request.tleData.data[k] = loaded.data[0];
        std::snprintf(request.tleData.data[k].name, sizeof request.tleData.data[k].name, "%s", ids[k].c_str());
    }
    std::free(loaded.data);

    ::vexal::testing::TempDir tmp;
    QStringList files;
    for (int part = 0; part < 2; part++) {
        std::ostringstream f;
        // Pads the content to 60 characters, since RINEX header labels start in column 61.
        auto label = [&](const std::string& content, const char* name) {
            std::string l = content;
            l.resize(60, ' ');
            f << l << name << "\n";
        };
        label("     3.04           OBSERVATION DATA    M", "RINEX VERSION / TYPE");
        label("SYNT", "MARKER NAME");
        label("  4127831.9488  1207193.3655  4695247.2003", "APPROX POSITION XYZ");
        label("G    2 C1C L1C", "SYS / # / OBS TYPES");
        label("E    2 C1C L1C", "SYS / # / OBS TYPES");
        label("C    2 C2I L2I", "SYS / # / OBS TYPES");
        label("", "END OF HEADER");
        f << "> 2025 01 01 00 10  0.0000000  0 40\n";
        for (int k = 0; k < 40; k++) {
            char line[80];
            // Part 0 takes satellites 0 to 39 of the list and part 1 takes 40 to 79, so no
            // satellite appears twice in the merged epoch. The two blanks after each value are the
            // empty loss-of-lock and signal strength columns.
            std::snprintf(line, sizeof line, "%s%14.3f  %14.3f  \n", satId(sats[size_t(40 * part + k)]).c_str(),
                          2.2e7 + 1000.0 * k, 1.15e8 + 10.0 * k);
            f << line;
        }
        const std::string name = tmp.file("synt" + std::to_string(part) + ".25o");
        ::vexal::testing::write_file(name, f.str());
        files << QString::fromStdString(name);
    }
    // The mixed navigation file beside the first part.
    ASSERT_TRUE(QFile::copy(QString::fromStdString(navPath), QString::fromStdString(tmp.file("synt0.25p"))));

    for (const int source : {1, 0}) {
        request.receiverPositionSource = source;
        const auto r = readRinex(request, files);
        ASSERT_EQ(r->status, RinexReader::Finished) << "source " << source;
        ASSERT_EQ(r->obs.n, 80);
        // One start index and the total: the two files were merged into a single epoch.
        EXPECT_EQ(r->epochs, (std::vector<int>{0, 80}));
        ASSERT_EQ(r->az.size(), 80u);
        ASSERT_EQ(r->el.size(), 80u);
        for (int i = 0; i < 80; i++) {
            EXPECT_TRUE(r->az[size_t(i)] != 0.0 || r->el[size_t(i)] != 0.0)
                << satId(r->obs.data[i].sat) << " source " << source;
        }
    }
}

// ---------------------------------------------------------------- failures

// Malformed files never crash the reader: a file without a readable epoch
// ends with NoData, one with readable epochs gives them with their directions.
TEST(RinexReader, MalformedFiles) {
    struct Row {
        const char* file;
        RinexReader::Status status;
    } rows[] = {
        {"canvod_header_only.25o", RinexReader::NoData},
        {"canvod_truncated_mid_epoch.25o", RinexReader::NoData},  // its only epoch is cut off
        {"canvod_missing_end_of_header.25o", RinexReader::NoData},
        {"canvod_zero_satellites.25o", RinexReader::Finished},  // the epochs after the empty one
        {"canvod_blank_observations.25o", RinexReader::Finished},
        {"canvod_satellite_count_mismatch.25o", RinexReader::Finished},
        {"canvod_wrong_version_v4.25o", RinexReader::Finished},
        {"canvod_crlf_line_endings.25o", RinexReader::Finished},
        {"canvod_duplicate_epochs.25o", RinexReader::Finished},
        {"canvod_event_epoch.25o", RinexReader::Finished},
        {"canvod_invalid_epoch_flag.25o", RinexReader::Finished},
        {"canvod_leap_second.25o", RinexReader::Finished},
        {"canvod_reversed_epochs.25o", RinexReader::Finished},
    };
    for (const Row& row : rows) {
        VEXAL_DATA_FILE(path, std::string("rinex/obs_v3_malformed/") + row.file);
        const auto r = readRinex(atPosition(2), {QString::fromStdString(path)});
        EXPECT_EQ(r->status, row.status) << row.file;
        // Without data there are no epochs, and back() on the empty vector below would be
        // undefined.
        if (r->status != RinexReader::Finished) continue;
        EXPECT_GT(r->obs.n, 0) << row.file;
        EXPECT_EQ(int(r->az.size()), r->obs.n) << row.file;
        EXPECT_EQ(r->epochs.back(), r->obs.n) << row.file;
        for (int i = 1; i < r->obs.n; i++) {
            // Equal times are allowed, as the satellites of one epoch share theirs. The file with
            // reversed epochs passes only if the reader sorts.
            ASSERT_LE(gnsstime_diff(r->obs.data[i - 1].time, r->obs.data[i].time), 0.0) << row.file << " sorted";
        }
    }
}

TEST(RinexReader, AccessorsAreEmptyUnlessFinished) {
    VEXAL_DATA_FILE(obs, std::string(plot_test::kUofc) + "nw2_3240.07o");
    {
        RinexReader reader;
        EXPECT_EQ(reader.status(), RinexReader::NoData) << "never read";
        QSignalSpy finished(&reader, &RinexReader::finished);
        // A file that does not exist still counts as started; the failure arrives later through
        // the signal and the status.
        EXPECT_EQ(reader.read(atPosition(0), {QStringLiteral("/nonexistent.21o")}), RinexReader::Started);
        ASSERT_TRUE(waitFor([&] { return finished.size() == 1; }));
        EXPECT_EQ(reader.status(), RinexReader::NoData);
        const obsset_t o = reader.observations();
        EXPECT_EQ(o.n, 0);
        EXPECT_TRUE(reader.azimuths().empty());
        EXPECT_TRUE(reader.multipath().empty());
        EXPECT_TRUE(reader.epochStartIndexes().empty());

        EXPECT_EQ(reader.read(atPosition(0), {QString::fromStdString(obs)}), RinexReader::Started);
        // A second request during a read is turned down, not queued, so it adds no finished signal
        // of its own.
        EXPECT_EQ(reader.read(atPosition(0), {QString::fromStdString(obs)}), RinexReader::Running);
        EXPECT_EQ(reader.observations().n, 0) << "nothing while running";
        // Two signals in total: one from the failed read above and one from this read.
        ASSERT_TRUE(waitFor([&] { return finished.size() == 2; }));
        obsset_t a = reader.observations(), b = reader.observations();
        EXPECT_GT(a.n, 10000);
        EXPECT_EQ(a.n, b.n);
        EXPECT_NE(a.data, b.data) << "full copies on every call";
        free_obsset(&a);
        free_obsset(&b);
    }
    // Destroyed while it reads: it returns once the worker has stopped and
    // announces nothing.
    int announced = 0;
    {
        RinexReader reader;
        QObject::connect(&reader, &RinexReader::finished, [&] { announced++; });
        reader.read(atPosition(0), {QString::fromStdString(obs)});
    }
    // Delivers events still waiting in the queue, so that a late announcement would be counted
    // before the check.
    QCoreApplication::processEvents();
    EXPECT_EQ(announced, 0);
}

}  // namespace
