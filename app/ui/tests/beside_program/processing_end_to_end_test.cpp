// One post-processing job from native code as the window runs it: a manager
// from "spawnery.json" beside the program, spawnery and corvane started by
// it, the UofC static pair, and the final position against the pillars'
// published coordinates. Runs from the program's folder (bin/), where the
// build puts "spawnery.json", "services.json", the service programs and the
// runtime resources.
#include "desktop_test_support.h"
#include "diagnostics/local_logging.h"
#include "jobs/post_processing/post_processing_params.h"
#include "jobs/processing_manager.h"
#include "jobs/processing_manager_factory.h"
#include "jobs/processing_tracker.h"
#include "service_clients_support.h"
#include "services/results/solution_epochs.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>

#include <cmath>
#include <filesystem>

using namespace core;
using clients_testing::waitFor;
using desktop_testing::LogRecorder;
using State = ProcessingTracker::State;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

const std::string kUofc = "relative/uofc_2007-324_nw1-nw2_1Hz/";

// Pillar marks from the data folder's README (WGS 84, ellipsoidal heights).
constexpr double kN1[3] = {51.079428128, -114.132860964, 1116.617};
constexpr double kN2[3] = {51.079428117, -114.132818611, 1116.585};

// East, north and up of `llh` from `origin` in metres, on the WGS 84
// ellipsoid's local radii: good to well under a millimetre over metres.
std::array<double, 3> enuFrom(const double origin[3], double lat, double lon, double h) {
    constexpr double a = 6378137.0, f = 1.0 / 298.257223563, e2 = f * (2.0 - f);
    const double phi = origin[0] * M_PI / 180.0;
    const double w = std::sqrt(1.0 - e2 * std::sin(phi) * std::sin(phi));
    const double meridian = a * (1.0 - e2) / (w * w * w) + origin[2];
    const double normal = a / w + origin[2];
    return {(lon - origin[1]) * M_PI / 180.0 * normal * std::cos(phi), (lat - origin[0]) * M_PI / 180.0 * meridian,
            h - origin[2]};
}

}  // namespace

TEST(ProcessingEndToEnd, StaticJobFromTheManagerToItsSolution) {
    VEXAL_DATA_FILE(rover, kUofc + "nw2_3240.07o");
    VEXAL_DATA_FILE(base, kUofc + "nw1_3240.07o");
    VEXAL_DATA_FILE(nav, kUofc + "nw1_3240.07n");
    ASSERT_TRUE(LocalLogging::instance()->setUp());
    const QString launchDir = LocalLogging::instance()->logsDirPath();
    vexal::testing::TempDir dir;
    for (const std::string& file : {rover, base, nav}) fs::copy_file(file, dir.file(fs::path(file).filename()));
    fs::create_directory(dir.file("results"));

    LogRecorder logs;
    ProcessingManagerFactory factory;
    std::unique_ptr<ProcessingManager> manager(factory.makeProcessingManager());
    ASSERT_NE(manager, nullptr);
    ASSERT_TRUE(waitFor([&] { return !logs.texts(QtInfoMsg, "ProcessingManager").isEmpty(); }, 20s));
    ASSERT_EQ(logs.texts(QtInfoMsg, "ProcessingManager"), QStringList{"Spawnery has started"});

    PostProcessingParams params;
    params.setRoverLogFile(QString::fromStdString(dir.file("nw2_3240.07o")));
    params.setBaseLogFiles({QString::fromStdString(dir.file("nw1_3240.07o"))});
    params.setNavFiles({QString::fromStdString(dir.file("nw1_3240.07n"))});
    params.setBasePosOpt(PostProcessingParams::PositioningOption::LatLonHgt);
    params.setBaseRcvPos(ReceiverPosition(kN1[0], kN1[1], kN1[2]));
    // The antennas and heights of the RINEX headers.
    params.setBaseAntParams(AntennaParams("TRMR8_GNSS      NONE", 1.771));
    params.setRoverAntParams(AntennaParams("TRMR8_GNSS      NONE", 1.289));
    params.setRoverPosMode(PostProcessingParams::PositioningMode::Static);
    params.setFilterType(PostProcessingParams::FilterType::Combined);
    params.setSolutionFmt(PostProcessingParams::SolutionFormat::Llh);
    params.setSnrMask(SnrMask(0, 0));
    params.setOutputDirPath(QString::fromStdString(dir.file("results")));

    std::unique_ptr<ProcessingTracker> tracker(manager->runPostProcessing(&params));
    ASSERT_NE(tracker, nullptr);
    QStringList states{QVariant::fromValue(tracker->state()).toString()};
    QStringList messages;
    QObject::connect(tracker.get(), &ProcessingTracker::stateChanged, tracker.get(),
                     [&] { states << QVariant::fromValue(tracker->state()).toString(); });
    QObject::connect(tracker.get(), &ProcessingTracker::messageChanged, tracker.get(),
                     [&] { messages << tracker->message(); });

    // corvane, the factory's one child once the job runs.
    const std::set<int> spawnery = clients_testing::childrenOf(static_cast<int>(QCoreApplication::applicationPid()));
    ASSERT_EQ(spawnery.size(), 1u);
    ASSERT_TRUE(waitFor([&] { return tracker->state() != State::NotStarted; }, 30s));
    const std::set<int> corvane = clients_testing::childrenOf(*spawnery.begin());
    EXPECT_EQ(corvane.size(), 1u);

    ASSERT_TRUE(waitFor([&] { return tracker->hasEnded(); }, 300s));
    EXPECT_EQ(states, (QStringList{"NotStarted", "Running", "Finished"})) << tracker->message().toStdString();
    // The short form of the epoch lines, with the pass of the combined run.
    const QRegularExpression shortForm(QStringLiteral(
        "^(forward 1/2|backward 2/2): (FIX|FLOAT|SINGLE|UNKNOWN) at [0-2][0-9]:[0-5][0-9]:[0-5][0-9]$"));
    EXPECT_FALSE(messages.filter(shortForm).isEmpty()) << messages.mid(0, 5).join("\n").toStdString();

    // The solution file alone: the rover's log holds no events, so corvane
    // leaves no events file.
    const QStringList result = tracker->result().toStringList();
    ASSERT_EQ(result.size(), 1);
    EXPECT_EQ(fs::path(result[0].toStdString()).parent_path(), fs::path(dir.file("results")));
    EXPECT_FALSE(fs::exists(dir.file("results") + "/" + fs::path(result[0].toStdString()).stem().string() +
                            "_events.pos"));

    const std::vector<daravowrapper::SolutionEpoch> epochs = daravowrapper::readSolutionEpochs(result[0].toStdString());
    ASSERT_GT(epochs.size(), 1000u);
    const daravowrapper::SolutionEpoch& last = epochs.back();
    EXPECT_EQ(last.quality, daravowrapper::QUALITY_FIX);
    // The README's coordinates hold to their own 2 cm; an independent
    // double-difference solution of these files puts N2 at +2.9729 E,
    // +0.0112 N, -0.0302 U from N1 (testing/truth/uofc_baseline.py, 2 mm).
    // The header heights (1.771 m base, 1.289 m rover) lift the rover mark by
    // 0.482 m.
    const auto fromN2 = enuFrom(kN2, last.latitude, last.longitude, last.height);
    EXPECT_LT(std::hypot(fromN2[0], fromN2[1]), 0.02) << fromN2[0] << " " << fromN2[1];
    EXPECT_NEAR(fromN2[2] - (1.771 - 1.289), 0.0, 0.03);
    const auto fromN1 = enuFrom(kN1, last.latitude, last.longitude, last.height);
    EXPECT_NEAR(fromN1[0], 2.9729, 0.005);
    EXPECT_NEAR(fromN1[1], 0.0112, 0.005);
    EXPECT_NEAR(fromN1[2], -0.0302 + (1.771 - 1.289), 0.03);

    // corvane logged into the launch's post-processing folder and is gone.
    const QStringList serviceLogs =
        QDir(launchDir + "/postprocessing").entryList({"postprocessing_*.log"}, QDir::Files);
    ASSERT_EQ(serviceLogs.size(), 1);
    EXPECT_TRUE(QRegularExpression("^postprocessing_[0-2][0-9]-[0-5][0-9]-[0-5][0-9]\\.log$")
                    .match(serviceLogs.front())
                    .hasMatch());
    EXPECT_TRUE(clients_testing::logContains((launchDir + "/postprocessing/" + serviceLogs.front()).toStdString(),
                                             "Server listening on"));
    tracker.reset();
    EXPECT_TRUE(clients_testing::allGone(corvane, 5s));
    EXPECT_TRUE(logs.texts(QtCriticalMsg, "PostProcessingTracker").isEmpty());
}
