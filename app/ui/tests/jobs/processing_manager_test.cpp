// The processing manager: refusals before its factory has started, job
// numbers, service log files, answers matched by number, jobs whose service
// cannot be had, the QML side; then with the real spawnery and the test
// conversion service on loopback.
#include "desktop_test_support.h"
#include "diagnostics/local_logging.h"
#include "jobs/conversion/conversion_params.h"
#include "jobs/geotagging/geotagging_params.h"
#include "jobs/impl/processing_manager_impl.h"
#include "jobs/post_processing/post_processing_params.h"
#include "jobs/processing_manager.h"
#include "jobs/processing_manager_factory.h"
#include "jobs/processing_tracker.h"
#include "jobs/stop_and_go/stop_and_go_params.h"
#include "orchestration_test_support.h"
#include "service_clients_support.h"
#include "startup/qml_registration.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QRegularExpression>

#include <filesystem>

using namespace core;
using namespace orchestration_testing;
using clients_testing::settle;
using clients_testing::waitFor;
using desktop_testing::LogRecorder;
using Type = clients::ServiceId::ServiceType;
using State = ProcessingTracker::State;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// A manager on a stand-in launcher and a recording clients factory.
struct StandInManager {
    // With `giveClients` false the clients factory hands out no client, which leads the manager to
    // its "Failed to create an instance of ServiceClient" warning. The log folders are set up
    // before any request, because a request made without them logs a warning of its own and would
    // upset the exact comparisons of messages.
    explicit StandInManager(bool giveClients = true)
        : clientsFactory(std::make_shared<RecordingClientsFactory>(giveClients)) {
        LocalLogging::instance()->setUp();  // the services' log folders
        auto standIn = std::make_unique<StandInLoader>();
        // The manager takes over the loader, so the raw pointer has to be fetched before the move.
        // It may be used only as long as the manager keeps the loader alive.
        loader = standIn.get();
        manager = std::make_unique<impl::ProcessingManagerImpl>(std::move(standIn), clientsFactory);
    }
    // Until this is called `spawnery` is null and the manager refuses requests, so requestedIds(),
    // answer() and refuse() can be used only afterwards.
    void load() { spawnery = loader->loadNow(spawneryCalls); }

    // The ids of the requests the factory received, in order.
    std::vector<int> requestedIds() const {
        std::vector<int> ids;
        for (const auto& spec : spawnery->requests()) ids.push_back(spec.svcId.uniqueId);
        return ids;
    }

    Calls spawneryCalls = newCalls();
    // Shared with the manager, so a test can read the recorded addresses and client calls while
    // the manager is still using the factory.
    std::shared_ptr<RecordingClientsFactory> clientsFactory;
    StandInLoader* loader = nullptr;
    std::unique_ptr<impl::ProcessingManagerImpl> manager;
    SpawneryStandIn* spawnery = nullptr;
};

clients::ServiceId idOf(int number, Type type) { return clients::ServiceId{number, type}; }

// Every message of level `type`, in every category.
QStringList allTexts(const LogRecorder& logs, QtMsgType type) {
    // Unlike LogRecorder::texts() this looks at every category and puts its name in front, as in
    // "ConversionTracker: Couldn't start the conversion service". A comparison with the whole list
    // therefore also catches a message from a category the test did not expect.
    QStringList texts;
    for (const LogMessage& message : logs.messages())
        if (message.type == type) texts << message.category + ": " + message.message;
    return texts;
}

}  // namespace

// Each request is made once without and once with parameters while the factory has not started.
// Null parameters give a warning and a missing factory a critical message; both calls return no
// tracker, and neither may log the other's message twice.
TEST(ProcessingManager, RequestsBeforeTheFactoryHasStartedAreRefused) {
    StandInManager m;
    // Constructing the manager is enough to start the loading; the test has not asked for it.
    EXPECT_EQ(m.loader->loads, 1);
    ConversionParams conversion;
    PostProcessingParams post;
    StopAndGoParams sng;
    GeotaggingParams geo;
    struct Row {
        std::function<ProcessingTracker*(bool)> request;  // with or without parameters
        QString nullText;
        QString notLoadedText;
    };
    // The lambdas hold the manager and the parameter objects by reference, so those have to be
    // declared before the table and outlive it.
    const Row rows[] = {
        {[&](bool p) { return m.manager->convertRinex(p ? &conversion : nullptr); },
         "Can't proceed to convert RINEX as ConversionParams is nullptr",
         "Spawnery is not loaded. Can't start the conversion"},
        {[&](bool p) { return m.manager->runPostProcessing(p ? &post : nullptr); },
         "Can't start post-processing: PostProcessingParams is nullptr",
         "Can't start the post-processing: Spawnery is not loaded"},
        {[&](bool p) { return m.manager->runStopAndGo(p ? &sng : nullptr); },
         "Can't start Stop & Go: StopAndGoParams is nullptr", "Can't start Stop & Go: Spawnery is not loaded"},
        {[&](bool p) { return m.manager->runGeotagging(p ? &geo : nullptr); },
         "Can't start Geotagging: GeotaggingParams is nullptr", "Can't start Geotagging: Spawnery is not loaded"},
    };
    for (const Row& row : rows) {
        // A new recorder for each row keeps the messages of the earlier operations out of the
        // exact comparisons below.
        LogRecorder logs;
        EXPECT_EQ(row.request(false), nullptr);
        EXPECT_EQ(row.request(true), nullptr);
        EXPECT_EQ(logs.texts(QtWarningMsg, "ProcessingManager"), QStringList{row.nullText});
        EXPECT_EQ(logs.texts(QtCriticalMsg, "ProcessingManager"), QStringList{row.notLoadedText});
    }

    // A failed start is only reported; requests stay refused.
    LogRecorder logs;
    Q_EMIT m.loader->failedToLoad();
    EXPECT_EQ(logs.texts(QtCriticalMsg, "ProcessingManager"), QStringList{"Spawnery has failed to load"});
    EXPECT_EQ(m.manager->runPostProcessing(&post), nullptr);

    // Refused requests were not kept: once started, nothing is sent for them.
    m.load();
    // An absence can't be waited for, so the event loop gets a short time in which a request that
    // had been kept would be sent.
    settle(50ms);
    EXPECT_TRUE(m.spawnery->requests().empty());
}

// A job's number lives as long as its tracker, which the caller owns: resetting a unique_ptr is
// what gives the number back. In each step below the new number is one above the highest that is
// live, so a gap lower down is not filled. With 2 and 3 live the next job gets 4, although 1 is
// free.
TEST(ProcessingManager, JobNumbersAreReusedOnceTheirTrackersAreGone) {
    StandInManager m;
    LogRecorder logs;
    m.load();
    EXPECT_EQ(logs.texts(QtInfoMsg, "ProcessingManager"), QStringList{"Spawnery has started"});
    PostProcessingParams post;
    std::unique_ptr<ProcessingTracker> first(m.manager->runPostProcessing(&post));
    std::unique_ptr<ProcessingTracker> second(m.manager->runPostProcessing(&post));
    std::unique_ptr<ProcessingTracker> third(m.manager->runPostProcessing(&post));
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(first->state(), State::NotStarted);
    // Without a parent the tracker belongs to the caller, so the unique_ptr here is its only owner
    // and can't delete it a second time.
    EXPECT_EQ(first->parent(), nullptr);
    EXPECT_EQ(m.requestedIds(), (std::vector<int>{1, 2, 3}));

    third.reset();  // 1 and 2 live: 3 again
    std::unique_ptr<ProcessingTracker> fourth(m.manager->runPostProcessing(&post));
    first.reset();  // 2 and 3 live: 4
    std::unique_ptr<ProcessingTracker> fifth(m.manager->runPostProcessing(&post));
    // Numbering starts at 1 again only when the last live tracker is gone, so all three have to be
    // reset before the sixth request.
    second.reset();
    fourth.reset();
    fifth.reset();  // none live: 1 again
    std::unique_ptr<ProcessingTracker> sixth(m.manager->runPostProcessing(&post));
    EXPECT_EQ(m.requestedIds(), (std::vector<int>{1, 2, 3, 3, 4, 1}));
    // Destroying a tracker whose service was never answered is an ordinary event for the manager
    // and logs no warning.
    EXPECT_TRUE(logs.texts(QtWarningMsg, "ProcessingManager").isEmpty());
}

// Each service logs into "<launch log folder>/<type>/<type>_<hh-mm-ss>.log",
// a file the manager has claimed, so services started in one second do not
// share a log.
TEST(ProcessingManager, EveryServiceGetsALogFileOfItsOwn) {
    // The expected paths are built from the launch folder, so there is no point in going on when
    // it could not be made.
    ASSERT_TRUE(LocalLogging::instance()->setUp());
    const QString launchDir = LocalLogging::instance()->logsDirPath();
    StandInManager m;
    m.load();
    ConversionParams conversion;
    PostProcessingParams post;
    StopAndGoParams sng;
    GeotaggingParams geo;
    std::vector<std::unique_ptr<ProcessingTracker>> trackers;
    trackers.emplace_back(m.manager->convertRinex(&conversion));
    trackers.emplace_back(m.manager->runPostProcessing(&post));
    trackers.emplace_back(m.manager->runStopAndGo(&sng));
    trackers.emplace_back(m.manager->runGeotagging(&geo));
    // Three post-processing requests in quick succession will usually fall into the same second.
    // Their names then differ only in the " (n)" part that the pattern below allows before the
    // extension.
    trackers.emplace_back(m.manager->runPostProcessing(&post));
    trackers.emplace_back(m.manager->runPostProcessing(&post));
    const auto requests = m.spawnery->requests();
    ASSERT_EQ(requests.size(), 6u);
    // In the order of the requests above, since the two lists are compared index by index.
    const char* folders[] = {"converter", "postprocessing", "stopandgo", "geotagging", "postprocessing",
                             "postprocessing"};
    QSet<QString> paths;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const QString path = requests[i].logFilePath;
        // %1 is the launch folder, escaped so that its dots and other special characters match
        // literally, and %2 the type, used for both folder and file name.
        // "postprocessing/postprocessing_10-22-33.log" and "postprocessing/postprocessing_10-22-33
        // (2).log" below the launch folder both match.
        const QRegularExpression form(QStringLiteral("^%1/%2/%2_[0-2][0-9]-[0-5][0-9]-[0-5][0-9]( \\([0-9]+\\))?\\.log$")
                                          .arg(QRegularExpression::escape(launchDir), folders[i]));
        EXPECT_TRUE(form.match(path).hasMatch()) << path.toStdString();
        // No service runs here, so a file that exists and is empty was created by the manager
        // itself before the request went out. That is how a name is claimed.
        EXPECT_TRUE(QFileInfo(path).isFile()) << path.toStdString();
        EXPECT_EQ(QFileInfo(path).size(), 0);
        paths.insert(path);
    }
    // A set drops duplicates, so a size of 6 means that no two services share a path.
    EXPECT_EQ(paths.size(), 6);
}

// Without a per-launch log folder the job still runs; the factory gets no
// log path and uses its own default.
TEST(ProcessingManager, NoLogFolderSendsAnEmptyLogPath) {
    // StandInManager can't be used here, because its constructor sets up the very log folder that
    // this test needs to be absent.
    auto standIn = std::make_unique<StandInLoader>();
    StandInLoader* loader = standIn.get();
    impl::ProcessingManagerImpl manager(std::move(standIn), std::make_shared<RecordingClientsFactory>());
    // LocalLogging is one instance for the process, so a test that ran earlier in the same process
    // may have set the folder up. The case can't be produced then, and the test is skipped rather
    // than failed.
    if (!LocalLogging::instance()->logsDirPath().isEmpty()) GTEST_SKIP() << "the launch log is set up already";
    SpawneryStandIn* spawnery = loader->loadNow(newCalls());
    LogRecorder logs;
    StopAndGoParams params;
    std::unique_ptr<ProcessingTracker> tracker(manager.runStopAndGo(&params));
    ASSERT_NE(tracker, nullptr);
    ASSERT_EQ(spawnery->requests().size(), 1u);
    EXPECT_EQ(spawnery->requests().front().logFilePath, QString());
    // The missing folder costs one warning, which names the type of the service, and not the job.
    EXPECT_EQ(logs.texts(QtWarningMsg, "ProcessingManager"),
              QStringList{"Failed to get a logs directory for \"StopAndGo\""});
}

// The two jobs are answered in the reverse order of their requests. A manager that handed services
// out by arrival would give the stop-and-go service to the post-processing job.
TEST(ProcessingManager, AnswersAreMatchedToTheirJobsByNumber) {
    StandInManager m;
    m.load();
    PostProcessingParams post;
    post.setRoverLogFile("/d/rover.obs");
    StopAndGoParams sng;
    sng.setSolutionFile("/d/rover.pos");
    std::unique_ptr<ProcessingTracker> first(m.manager->runPostProcessing(&post));
    std::unique_ptr<ProcessingTracker> second(m.manager->runStopAndGo(&sng));
    ASSERT_TRUE(first && second);

    m.spawnery->answer("localhost:5002", idOf(2, Type::StopAndGo));
    // The state is polled while events are processed, as the tracker need not be Running at the
    // moment answer() returns.
    ASSERT_TRUE(waitFor([&] { return second->state() == State::Running; }, 5s));
    // The answer for number 2 must leave job 1 waiting.
    EXPECT_EQ(first->state(), State::NotStarted);
    m.spawnery->answer("localhost:5001", idOf(1, Type::PostProcessing));
    ASSERT_TRUE(waitFor([&] { return first->state() == State::Running; }, 5s));
    // The word before the address tells which kind of client was made, so the type in the answer
    // is checked along with the number.
    EXPECT_EQ(m.clientsFactory->addresses(),
              (QStringList{"stop-and-go localhost:5002", "post-processing localhost:5001"}));
    // Each client was run with the file of its own job: the solution file for stop-and-go, the
    // rover log for post-processing.
    EXPECT_EQ(*m.clientsFactory->clientCalls, (QStringList{"run /d/rover.pos", "run /d/rover.obs"}));
}

// A job whose service cannot be had ends Failed with one critical message,
// so its panel returns to its set-up; a job that has ended keeps its end and
// its late service is shut down.
TEST(ProcessingManager, JobsWhoseServiceCannotBeHadEnd) {
    // `act` is what happens after the request. `criticals` covers every category,
    // `managerWarnings` only that of the manager, and `clientCalls` what was done to a client, if
    // one was made at all.
    struct Row {
        const char* name;
        bool giveClients;
        std::function<void(StandInManager&, ProcessingTracker*)> act;
        State state;
        QStringList criticals;
        QStringList managerWarnings;
        QStringList clientCalls;
    };
    // The prefix is the category that allTexts() adds; the message comes from the tracker, not
    // from the manager.
    const QString failed = "ConversionTracker: Couldn't start the conversion service";
    const Row rows[] = {
        {"FactoryError", true, [](StandInManager& m, ProcessingTracker*) { m.spawnery->refuse(idOf(1, Type::Converter)); },
         State::Failed, {failed}, {"Failed to create a service [ServiceId = uniqueId:1, type:Converter]"}, {}},
        {"EmptyChannel", true, [](StandInManager& m, ProcessingTracker*) { m.spawnery->answer("", idOf(1, Type::Converter)); },
         State::Failed, {failed}, {"Channel is empty"}, {}},
        {"NoClient", false,
         [](StandInManager& m, ProcessingTracker*) { m.spawnery->answer("localhost:1", idOf(1, Type::Converter)); },
         State::Failed, {failed}, {"Failed to create an instance of ServiceClient"}, {}},
        {"AbortedBeforeTheService", true,
         [](StandInManager& m, ProcessingTracker* tracker) {
             // The tracker has ended before its service arrives, so it does not take the client.
             // The client was already made by then and is dropped, which the recorder shows as
             // "deleted" with no "run" before it.
             tracker->abort();
             m.spawnery->answer("localhost:1", idOf(1, Type::Converter));
         },
         State::Aborted, {}, {"Failed to move the client to a tracker"}, {"deleted"}},
        {"AbortedThenTheFactoryFails", true,
         [](StandInManager& m, ProcessingTracker* tracker) {
             // The later refusal still gives the manager's warning, but it must not turn Aborted
             // into Failed or add a critical message.
             tracker->abort();
             m.spawnery->refuse(idOf(1, Type::Converter));
         },
         State::Aborted, {}, {"Failed to create a service [ServiceId = uniqueId:1, type:Converter]"}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new manager for each row makes its only request number 1, the number that the answers
        // in the table carry.
        StandInManager m(row.giveClients);
        m.load();
        ConversionParams params;
        std::unique_ptr<ProcessingTracker> tracker(m.manager->convertRinex(&params));
        ASSERT_NE(tracker, nullptr);
        // Recording starts after the request, so the lists hold only what `act` leads to.
        LogRecorder logs;
        row.act(m, tracker.get());
        // A fixed time rather than a wait for the state: the two aborted rows have reached their
        // state already, and a surplus message or client call needs time to show up.
        settle(100ms);
        EXPECT_EQ(tracker->state(), row.state);
        EXPECT_EQ(allTexts(logs, QtCriticalMsg), row.criticals);
        EXPECT_EQ(logs.texts(QtWarningMsg, "ProcessingManager"), row.managerWarnings);
        EXPECT_EQ(*m.clientsFactory->clientCalls, row.clientCalls);
    }
}

// The request is under way when its tracker is destroyed, so the answer carries a number that no
// job has any more. A client is still made for it and then dropped, so that the service does not
// stay behind without an owner. Only the manager warns; as no job is left to fail, there is no
// critical message.
TEST(ProcessingManager, ALateServiceOfAGoneTrackerIsShutDown) {
    StandInManager m;
    m.load();
    GeotaggingParams params;
    std::unique_ptr<ProcessingTracker> tracker(m.manager->runGeotagging(&params));
    tracker.reset();
    LogRecorder logs;
    m.spawnery->answer("localhost:7", idOf(1, Type::Geotagging));
    settle(100ms);
    EXPECT_EQ(logs.texts(QtWarningMsg, "ProcessingManager"), QStringList{"There's no tracker in the map with such id"});
    EXPECT_EQ(*m.clientsFactory->clientCalls, QStringList{"deleted"});
    EXPECT_TRUE(allTexts(logs, QtCriticalMsg).isEmpty());
}

// What the panels do from QML: hand a parameter object declared in QML to
// the manager, bind to the tracker, abort it.
TEST(ProcessingManager, ServesQml) {
    // The types have to be registered before the component is compiled, or its `import Core 1.0`
    // can't be resolved.
    registerQmlTypes();
    registerMetaTypes();
    StandInManager m;
    m.load();
    QQmlEngine engine;
    // The bindings call the manager while the component is being created, so the property has to
    // be set before create(). The engine does not own a context property's object; the manager
    // stays with `m`.
    engine.rootContext()->setContextProperty("manager", m.manager.get());
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick 2.15
        import Core 1.0 as Core
        QtObject {
            property Core.PostProcessingParams params: Core.PostProcessingParams { roverLogFile: "/d/qml.obs" }
            property Core.ProcessingTracker tracker: manager.runPostProcessing(params)
            property bool notStarted: tracker !== null && tracker.state === Core.ProcessingTracker.NotStarted
            property bool aborted: tracker !== null && tracker.state === Core.ProcessingTracker.Aborted
            property var refused: manager.runStopAndGo(params)
            function abortJob() { tracker.abort() }
        })",
                      QUrl());
    // Recording starts before create(), because the bindings, and with them the refused request,
    // run inside it.
    LogRecorder logs;
    std::unique_ptr<QObject> root(component.create());
    ASSERT_NE(root, nullptr) << component.errorString().toStdString();
    EXPECT_TRUE(root->property("notStarted").toBool());
    // Only the post-processing request reached the factory. The refused one sent nothing.
    EXPECT_EQ(m.requestedIds(), std::vector<int>{1});
    // Another class than the operation's: no tracker.
    EXPECT_TRUE(root->property("refused").isNull() || root->property("refused").value<QObject*>() == nullptr);
    // An object of another class arrives as a null pointer of the expected class, so the message
    // is the one for missing parameters.
    EXPECT_EQ(logs.texts(QtWarningMsg, "ProcessingManager"),
              QStringList{"Can't start Stop & Go: StopAndGoParams is nullptr"});
    // Caller and object share a thread, so the call has finished when invokeMethod() returns. The
    // `aborted` binding must have followed the tracker's change of state by then, without an event
    // loop in between.
    QMetaObject::invokeMethod(root.get(), "abortJob");
    EXPECT_TRUE(root->property("aborted").toBool());
}

// The test program's folder has no "spawnery.json".
TEST(ProcessingManagerFactory, NoSettingsFileGivesNoManager) {
    const QString path = QCoreApplication::applicationDirPath() + "/spawnery.json";
    // This is a precondition rather than a check of the factory: with a settings file there the
    // test would say nothing.
    ASSERT_FALSE(QFileInfo::exists(path));
    LogRecorder logs;
    ProcessingManagerFactory factory;
    EXPECT_EQ(factory.makeProcessingManager(), nullptr);
    EXPECT_EQ(logs.texts(QtCriticalMsg, "ProcessingManagerFactory"),
              QStringList{QStringLiteral("Failed to parse %1: it does not exist. Further work is impossible, aborting")
                              .arg(path)});
}

// ---------------------------------------------------------------------------
// The real spawnery (a copy with its own "services.json") and the test
// conversion service.

namespace {

// Works with real processes. The constructor writes a copy of spawnery with the given service
// table into a temporary folder and has a manager made from settings for that copy. The tests
// create their LogRecorder first, since the start is reported while or after the manager is made.
struct RealManager {
    explicit RealManager(const clients_testing::ServiceTable& table) {
        // The services log every call; they inherit this through spawnery.
        qputenv("SPDLOG_LEVEL", "trace");
        LocalLogging::instance()->setUp();
        launchDir = LocalLogging::instance()->logsDirPath();
        // The setting of SPDLOG_LEVEL above has to come before this line, because a child process
        // gets the environment as it is when it starts.
        manager = impl::makeProcessingManager(localSettings(clients_testing::writeSpawneryCopy(dir.path(), table)));
        vexal::testing::write_file(dir.file("base.ubx"), "not really a receiver log\n");
    }
    // Waits for "Spawnery has started" (or its failure).
    bool started(const LogRecorder& logs) {
        // Any information message of the manager ends the wait. A failure to load is logged as
        // critical, so it does not match and shows up as false once the 20 s are over.
        return waitFor([&] { return !logs.texts(QtInfoMsg, "ProcessingManager").isEmpty(); }, 20s);
    }
    // All conversions read the same "base.ubx", so their results have the same names and are kept
    // apart by the output folder alone: "first/base.obs" and "second/base.obs".
    std::unique_ptr<ConversionParams> conversion(const std::string& outputFolder) {
        fs::create_directories(dir.file(outputFolder));
        auto params = std::make_unique<ConversionParams>();
        params->setInputFilePath(QString::fromStdString(dir.file("base.ubx")));
        params->setOutputDirPath(QString::fromStdString(dir.file(outputFolder)));
        return params;
    }
    QStringList converterLogs() const {
        // The pattern also takes names with a " (n)" part, which two services started in the same
        // second would get.
        return QDir(launchDir + "/converter").entryList({"converter_*.log"}, QDir::Files, QDir::Name);
    }

    // Declared before the manager and so destroyed after it: the folder holds the spawnery copy
    // and the jobs' files, which have to outlast the manager.
    vexal::testing::TempDir dir;
    QString launchDir;
    std::unique_ptr<ProcessingManager> manager;
};

const clients_testing::ServiceTable kConverterTable{{"converter", VEXAL_TEST_CONVERTER}};

}  // namespace

// Both requests are made before either job has ended, so two services have to be launched and told
// apart by number. The separate output folders show that neither tracker was given the other's
// service or result.
TEST(ProcessingManager, TwoConversionsInARowEachGetTheirServiceAndLog) {
    LogRecorder logs;
    RealManager m(kConverterTable);
    ASSERT_TRUE(m.started(logs)) << allTexts(logs, QtWarningMsg).join("\n").toStdString();
    const auto firstParams = m.conversion("first");
    const auto secondParams = m.conversion("second");
    std::unique_ptr<ProcessingTracker> first(m.manager->convertRinex(firstParams.get()));
    std::unique_ptr<ProcessingTracker> second(m.manager->convertRinex(secondParams.get()));
    ASSERT_TRUE(first && second);
    // Waiting for any end rather than for Finished lets a failed job stop the wait at once, and
    // the checks below then print its message.
    ASSERT_TRUE(waitFor([&] { return first->hasEnded() && second->hasEnded(); }, 60s));
    EXPECT_EQ(first->state(), State::Finished) << first->message().toStdString();
    EXPECT_EQ(second->state(), State::Finished) << second->message().toStdString();
    EXPECT_EQ(first->result().toStringList(),
              (QStringList{QString::fromStdString(m.dir.file("first/base.obs")),
                           QString::fromStdString(m.dir.file("first/base.nav"))}));
    EXPECT_EQ(second->result().toStringList(),
              (QStringList{QString::fromStdString(m.dir.file("second/base.obs")),
                           QString::fromStdString(m.dir.file("second/base.nav"))}));
    // Two services, two logs, each written by its own service.
    const QStringList names = m.converterLogs();
    // This counts all converter logs in the launch folder, so a log shared by both services would
    // give 1 and a file claimed for nothing would give 3.
    ASSERT_EQ(names.size(), 2) << names.join(", ").toStdString();
    for (const QString& name : names)
        EXPECT_TRUE(clients_testing::logContains((m.launchDir + "/converter/" + name).toStdString(), "Run() called"))
            << name.toStdString();
    EXPECT_TRUE(allTexts(logs, QtCriticalMsg).isEmpty()) << allTexts(logs, QtCriticalMsg).join("\n").toStdString();
}

// The table offers only stop-and-go, so the running factory can't supply a converter. The job has
// to end as in the FactoryError row above, this time with the refusal coming from a real spawnery.
TEST(ProcessingManager, AFactoryWithoutTheServiceFailsTheJob) {
    LogRecorder logs;
    RealManager m(clients_testing::ServiceTable{{"stop-and-go", VEXAL_HALTWISE}});
    ASSERT_TRUE(m.started(logs));
    const auto params = m.conversion("out");
    std::unique_ptr<ProcessingTracker> tracker(m.manager->convertRinex(params.get()));
    ASSERT_NE(tracker, nullptr);
    ASSERT_TRUE(waitFor([&] { return tracker->hasEnded(); }, 15s));
    // The tracker has ended already; the extra time is for a second critical message, which the
    // exact list below would reveal.
    settle(200ms);
    EXPECT_EQ(tracker->state(), State::Failed);
    EXPECT_EQ(allTexts(logs, QtCriticalMsg),
              QStringList{"ConversionTracker: Couldn't start the conversion service"});
}

// The request has gone out by the time of the abort, so the service is launched all the same. When
// its client arrives the tracker refuses it, and the service has to receive Shutdown() without
// ever having been asked to run.
TEST(ProcessingManager, AbortBeforeTheServiceShutsTheLateServiceDown) {
    LogRecorder logs;
    RealManager m(kConverterTable);
    ASSERT_TRUE(m.started(logs));
    const auto params = m.conversion("out");
    std::unique_ptr<ProcessingTracker> tracker(m.manager->convertRinex(params.get()));
    ASSERT_NE(tracker, nullptr);
    tracker->abort();
    EXPECT_EQ(tracker->state(), State::Aborted);
    // The warning is the sign that the late service has arrived and been turned away; the checks
    // of its log would be too early before it.
    ASSERT_TRUE(waitFor([&] { return !logs.texts(QtWarningMsg, "ProcessingManager").isEmpty(); }, 30s));
    EXPECT_EQ(logs.texts(QtWarningMsg, "ProcessingManager"), QStringList{"Failed to move the client to a tracker"});
    const QStringList names = m.converterLogs();
    ASSERT_EQ(names.size(), 1);
    const std::string log = (m.launchDir + "/converter/" + names.front()).toStdString();
    EXPECT_TRUE(clients_testing::logContains(log, "Shutdown() called")) << log;
    // No further waiting is needed: Shutdown() has been seen in the log, and a call to Run() would
    // have come before it.
    EXPECT_FALSE(clients_testing::logContains(log, "Run() called", 0ms));
    EXPECT_EQ(tracker->state(), State::Aborted);
    // m.conversion() created the folder, and an aborted job must leave nothing in it.
    EXPECT_TRUE(fs::is_empty(m.dir.file("out")));
    EXPECT_TRUE(allTexts(logs, QtCriticalMsg).isEmpty());
}
