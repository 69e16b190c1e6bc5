// The post-processing client against the real corvane on loopback: a static
// job on the UofC pillars, a missing rover, abort, deleting the client
// mid-job, a service killed mid-job, and abort with the global pool at its
// minimum while the factory client waits.
#include "clients/impl/clients_factory_impl.h"
#include "clients/post_processing_client.h"
#include "clients/spawnery_client.h"
#include "dense_observations.h"
#include "desktop_test_support.h"
#include "service_clients_support.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QThreadPool>

#include <filesystem>

using namespace clients;
using namespace clients_testing;
using desktop_testing::LogRecorder;
using Clock = std::chrono::steady_clock;
using Events = JobSignals<PostProcessingClient, PostProcessingClient::PostProcResult>;
namespace fs = std::filesystem;

namespace {

const std::string kUofc = "relative/uofc_2007-324_nw1-nw2_1Hz/";

#define UOFC_FILES                                         \
    VEXAL_DATA_FILE(roverFile, kUofc + "nw2_3240.07o");    \
    VEXAL_DATA_FILE(baseFile, kUofc + "nw1_3240.07o");     \
    VEXAL_DATA_FILE(navFile, kUofc + "nw1_3240.07n");      \
    VEXAL_DATA_FILE(antexFile, "precise/antex/igs05_1627_I05.ATX")

// Rover nw2 static against base nw1 at the N1 pillar (the data's README),
// combined filter, LLH solution, GPS, IGS05 antenna calibrations.
daravowrapper::post::PostProcessingConfig uofcConfig(const std::string& resultDir) {
    using namespace daravowrapper::post;
    PostProcessingConfig c;
    c.inputFiles = {vexal::testing::data_path(kUofc + "nw2_3240.07o"),
                    {vexal::testing::data_path(kUofc + "nw1_3240.07o")},
                    {vexal::testing::data_path(kUofc + "nw1_3240.07n")}};
    c.baseSettings.posOpt = BaseSettings::PositioningOption::LatLonHgt;
    c.baseSettings.receiverPos = {51.079428128, -114.132860964, 1116.617};
    c.baseSettings.antennaHeight = {"TRMR8_GNSS      NONE", 1.771};
    c.roverSettings.posMode = RoverSettings::PositioningMode::Static;
    c.roverSettings.antennaHeight = {"TRMR8_GNSS      NONE", 1.289};
    c.resultFileInfo.dirPath = resultDir;
    c.postProcOpts.filterType = PostProcessingOptions::FilterType::Combined;
    c.postProcOpts.elevationMask = 15.0;
    c.postProcOpts.navSystems = 1;
    c.postProcOpts.ar = {PostProcessingOptions::AmbiguityResolution::GpsAr::FixAndHold,
                         PostProcessingOptions::AmbiguityResolution::GloAr::Off,
                         PostProcessingOptions::AmbiguityResolution::BdsAr::Off};
    c.solutionOpts = {SolutionOptions::SolutionFormat::Llh, SolutionOptions::TimeFormat::Gpst,
                      SolutionOptions::LatLonFormat::Degrees, SolutionOptions::StaticModeSolution::All,
                      SolutionOptions::DebugTraceLvl::Off};
    c.additionalFiles.antexFile = vexal::testing::data_path("precise/antex/igs05_1627_I05.ATX");
    return c;
}

// The same job over the pair rewritten at 20 epochs a second into `folder`:
// 40 s on an idle machine instead of 2, so that a call made after the
// first progress always meets it running.
daravowrapper::post::PostProcessingConfig longUofcConfig(const std::string& resultDir, const std::string& folder) {
    daravowrapper::post::PostProcessingConfig c = uofcConfig(resultDir);
    const std::string rover = folder + "/nw2_20Hz.07o", base = folder + "/nw1_20Hz.07o";
    EXPECT_TRUE(vexal::testing::writeDenserObservations(c.inputFiles.roverLogFile, rover, 20));
    EXPECT_TRUE(vexal::testing::writeDenserObservations(c.inputFiles.baseLogFiles.at(0), base, 20));
    c.inputFiles.roverLogFile = rover;
    c.inputFiles.baseLogFiles = {base};
    return c;
}

// corvane started alone, and a client on it.
struct CorvaneJob {
    ServiceRun corvane{VEXAL_CORVANE};
    std::string results = corvane.dir.file("results");
    std::unique_ptr<PostProcessingClient> client;

    CorvaneJob() {
        fs::create_directory(results);
        if (!corvane.address.isEmpty()) client = impl::ClientsFactoryImpl().createPostProcessingClient(corvane.address);
    }
    // corvane logs the call and then exits by itself.
    void expectShutDownAndGone() {
        EXPECT_TRUE(logContains(corvane.log, "Shutdown() called")) << corvane.log;
        EXPECT_EQ(corvane.program->waitExit(10s), 0);
    }
};

#define START_JOB(job)                                                   \
    CorvaneJob job;                                                      \
    ASSERT_FALSE(job.corvane.address.isEmpty()) << job.corvane.program->output(); \
    ASSERT_NE(job.client, nullptr)

}  // namespace

TEST(PostProcessingClient, StaticJobFinishesOkWithItsSolutionFile) {
    UOFC_FILES;
    START_JOB(job);
    Events events(job.client.get());
    LogRecorder logs;
    job.client->run(uofcConfig(job.results));
    ASSERT_TRUE(events.waitEnded());
    settle(100ms);

    ASSERT_EQ(events.finished.size(), 1u);
    EXPECT_TRUE(events.errors.isEmpty()) << events.errors.join("\n").toStdString();
    EXPECT_EQ(events.order.last(), "finished");
    const auto& result = events.finished.front();
    EXPECT_EQ(result.type, daravowrapper::Status::Ok) << result.errorMsg;
    EXPECT_TRUE(fs::is_regular_file(result.value.solutionFile.toStdString())) << result.value.solutionFile.toStdString();
    EXPECT_EQ(fs::path(result.value.solutionFile.toStdString()).parent_path(), fs::path(job.results));
    // The rover's log holds no events: no events file is left.
    EXPECT_EQ(result.value.eventsFile, "");
    EXPECT_TRUE(fs::exists(result.value.solutionFile.toStdString()));

    // The progress as corvane sends it for the combined filter: the epoch
    // lines of each pass named ("forward 1/2: ", "backward 2/2: "), each
    // pass filling the bar from its start, never going back within it.
    ASSERT_GT(events.progress.size(), 10u);
    int pass = -1;
    double previous = 0.0;
    for (const auto& progress : events.progress) {
        EXPECT_GE(progress.value, 0.0);
        EXPECT_LE(progress.value, 1.0);
        EXPECT_FALSE(progress.indeterminate);
        const std::string& text = progress.message;
        const int named = text.rfind("forward 1/2: ", 0) == 0 ? 0 : text.rfind("backward 2/2: ", 0) == 0 ? 1 : -1;
        if (named < 0) continue;
        EXPECT_GE(named, pass) << text;
        if (named > pass) previous = 0.0;
        pass = named;
        EXPECT_GE(progress.value, previous) << text;
        previous = progress.value;
    }
    EXPECT_EQ(pass, 1) << "both passes named";
    EXPECT_TRUE(logs.texts(QtWarningMsg, "PostProcessingClient").isEmpty());

    job.client.reset();
    job.expectShutDownAndGone();
}

TEST(PostProcessingClient, MissingRoverFinishesWithTheServiceErrorAndNoResultCall) {
    UOFC_FILES;
    START_JOB(job);
    Events events(job.client.get());
    auto config = uofcConfig(job.results);
    config.inputFiles.roverLogFile = job.corvane.dir.file("no-such-rover.07o");
    job.client->run(config);
    ASSERT_TRUE(events.waitEnded());
    settle(100ms);

    ASSERT_EQ(events.finished.size(), 1u);
    EXPECT_TRUE(events.errors.isEmpty());
    const auto& result = events.finished.front();
    EXPECT_EQ(result.type, daravowrapper::Status::Error);
    EXPECT_EQ(result.errorMsg.rfind("One or more files do not exist: ", 0), 0u) << result.errorMsg;
    EXPECT_NE(result.errorMsg.find("no-such-rover.07o"), std::string::npos) << result.errorMsg;
    EXPECT_TRUE(result.value.solutionFile.isEmpty() && result.value.eventsFile.isEmpty());

    job.client.reset();
    job.expectShutDownAndGone();
    EXPECT_EQ(vexal::testing::read_file(job.corvane.log).find("Result() called"), std::string::npos);
}

TEST(PostProcessingClient, AbortMidJobFinishesWithAbort) {
    UOFC_FILES;
    START_JOB(job);
    Events events(job.client.get());
    job.client->run(longUofcConfig(job.results, job.corvane.dir.path()));
    ASSERT_TRUE(events.waitProgress());
    job.client->abort();
    ASSERT_TRUE(events.waitEnded());
    ASSERT_EQ(events.finished.size(), 1u);
    EXPECT_EQ(events.finished.front().type, daravowrapper::Status::Abort);
    EXPECT_TRUE(events.errors.isEmpty());
    EXPECT_TRUE(logContains(job.corvane.log, "Abort() called"));
}

TEST(PostProcessingClient, DeletingTheClientMidJobShutsTheServiceDownWithoutSignals) {
    UOFC_FILES;
    START_JOB(job);
    Events events(job.client.get());
    LogRecorder logs;
    job.client->run(longUofcConfig(job.results, job.corvane.dir.path()));
    ASSERT_TRUE(events.waitProgress());
    job.client.reset();
    settle(300ms);
    EXPECT_TRUE(events.finished.empty());
    EXPECT_TRUE(events.errors.isEmpty());
    EXPECT_EQ(logs.texts(QtWarningMsg, "PostProcessingClient"), QStringList{"Progress tracking failed"});
    job.expectShutDownAndGone();
}

TEST(PostProcessingClient, DeletingTheClientRightAfterRunEndsTheCallAtOnce) {
    UOFC_FILES;
    START_JOB(job);
    Events events(job.client.get());
    // The Run call may not even be open yet: shutdown still ends it instead
    // of waiting for the whole job (40 s; the deletion takes well under a
    // second on an idle machine).
    const auto config = longUofcConfig(job.results, job.corvane.dir.path());
    const auto start = Clock::now();
    job.client->run(config);
    job.client.reset();
    EXPECT_LT(Clock::now() - start, 10s);
    settle(300ms);
    EXPECT_TRUE(events.finished.empty());
    EXPECT_TRUE(events.errors.isEmpty());
    job.expectShutDownAndGone();
}

TEST(PostProcessingClient, KilledServiceGivesUnavailable) {
    UOFC_FILES;
    START_JOB(job);
    Events events(job.client.get());
    LogRecorder logs;
    job.client->run(uofcConfig(job.results));
    ASSERT_TRUE(events.waitProgress());
    ::kill(job.corvane.program->pid(), SIGKILL);
    ASSERT_TRUE(events.waitEnded(20s));
    EXPECT_TRUE(events.finished.empty());
    ASSERT_EQ(events.errors.size(), 1);
    EXPECT_TRUE(events.errors.front().startsWith("UNAVAILABLE")) << events.errors.front().toStdString();
    const QStringList warnings = logs.texts(QtWarningMsg, "PostProcessingClient");
    ASSERT_EQ(warnings.size(), 2) << warnings.join("\n").toStdString();
    EXPECT_EQ(warnings[0], "Progress tracking failed");
    EXPECT_TRUE(warnings[1].startsWith("Couldn't finish stream: ")) << warnings[1].toStdString();
    // The service is gone: the client's shutdown fails at once.
    const auto start = Clock::now();
    EXPECT_FALSE(job.client->shutdown());
    EXPECT_LT(Clock::now() - start, 5s);
}

TEST(PostProcessingClient, AbortReachesTheServiceWhileThePoolIsAtItsMinimum) {
    UOFC_FILES;
    QThreadPool::globalInstance()->setMaxThreadCount(2);
    SpawneryRun spawnery(ServiceTable{{"post-processing", VEXAL_CORVANE}});
    ASSERT_FALSE(spawnery.address.isEmpty()) << spawnery.program->output();
    impl::ClientsFactoryImpl factory;
    std::unique_ptr<SpawneryClient> spawneryClient = factory.createSpawneryClient(spawnery.address);
    ASSERT_NE(spawneryClient, nullptr);
    QString channel;
    QObject receiver;
    QObject::connect(spawneryClient.get(), &SpawneryClient::finished, &receiver,
                     [&](const QString& c, const ServiceId&) { channel = c; });
    const std::string serviceLog = spawnery.dir.file("postprocessing.log");
    spawneryClient->createService({{1, ServiceId::ServiceType::PostProcessing}, QString::fromStdString(serviceLog)});
    ASSERT_TRUE(waitFor([&] { return !channel.isEmpty(); }, 30s)) << spawnery.program->output();

    // The factory loop now waits for more answers; the job takes its stream.
    std::unique_ptr<PostProcessingClient> client = factory.createPostProcessingClient(channel);
    ASSERT_NE(client, nullptr);
    Events events(client.get());
    fs::create_directory(spawnery.dir.file("results"));
    // Over the long job the abort must reach the service while the job runs
    // (it ends with Abort, not Ok), whatever the machine's load.
    client->run(longUofcConfig(spawnery.dir.file("results"), spawnery.dir.path()));
    ASSERT_TRUE(events.waitProgress());
    client->abort();
    EXPECT_TRUE(logContains(serviceLog, "Abort() called", 30s));
    ASSERT_TRUE(events.waitEnded());
    ASSERT_EQ(events.finished.size(), 1u);
    EXPECT_EQ(events.finished.front().type, daravowrapper::Status::Abort);
}
