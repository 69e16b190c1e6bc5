// The factory launcher: the real spawnery with its command line and its end
// with the context; shell scripts standing in for the factory (lines before
// the address, an address in two writes, early ends, output after the
// address).
#include "clients/impl/clients_factory_impl.h"
#include "clients/spawnery_client.h"
#include "desktop_test_support.h"
#include "diagnostics/local_logging.h"
#include "orchestration_test_support.h"
#include "service_clients_support.h"
#include "spawnery/impl/spawnery_loader_impl.h"
#include "spawnery/spawnery_loader.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>

#include <unistd.h>

#include <filesystem>
#include <thread>

using namespace core;
using namespace orchestration_testing;
using clients_testing::settle;
using clients_testing::waitFor;
using desktop_testing::LogRecorder;
using namespace std::chrono_literals;

namespace {

// The launcher's signals in their order.
struct LoaderSignals : QObject {
    explicit LoaderSignals(SpawneryLoader* loader) {
        connect(loader, &SpawneryLoader::loaded, this, [this] { order << "loaded"; });
        connect(loader, &SpawneryLoader::failedToLoad, this, [this] { order << "failedToLoad"; });
    }
    bool waitFirst() { return waitFor([this] { return !order.isEmpty(); }, 20s); }
    QStringList order;
};

QString ourPid() { return QString::number(QCoreApplication::applicationPid()); }

}  // namespace

TEST(SpawneryLoader, StartsTheFactoryWithItsLogFileAndParentAndEndsItWithTheContext) {
    ASSERT_TRUE(LocalLogging::instance()->setUp());
    const QString launchDir = LocalLogging::instance()->logsDirPath();
    const auto clientsFactory = std::make_shared<clients::impl::ClientsFactoryImpl>();
    impl::SpawneryLoaderImpl loader(localSettings(VEXAL_SPAWNERY), clientsFactory);
    LoaderSignals signals_(&loader);
    loader.load();
    ASSERT_TRUE(signals_.waitFirst());
    settle(100ms);
    EXPECT_EQ(signals_.order, QStringList{"loaded"});

    std::unique_ptr<SpawneryContext> context = loader.takeContext();
    ASSERT_NE(context, nullptr);
    ASSERT_NE(context->client, nullptr);
    EXPECT_EQ(loader.takeContext(), nullptr);
    const qint64 pid = context->process.processId();
    EXPECT_EQ(commandLineArguments(pid),
              (QStringList{"--logfile", launchDir + "/spawnery.log", "--parent", ourPid()}));
    EXPECT_TRUE(clients_testing::logContains((launchDir + "/spawnery.log").toStdString(), "Server listening on"));

    // One service through the factory, to see it end after the factory.
    bool created = false;
    QObject receiver;
    QObject::connect(context->client.get(), &clients::SpawneryClient::finished, &receiver,
                     [&](const QString&, const clients::ServiceId&) { created = true; });
    clients::ServiceSpecification spec;
    spec.svcId = {1, clients::ServiceId::ServiceType::StopAndGo};
    spec.logFilePath = launchDir + "/haltwise.log";
    context->client->createService(spec);
    ASSERT_TRUE(waitFor([&] { return created; }, 30s));
    const std::set<int> services = clients_testing::childrenOf(static_cast<int>(pid));
    ASSERT_EQ(services.size(), 1u);

    LogRecorder logs;
    QElapsedTimer clock;
    clock.start();
    context.reset();
    // The kill and its wait of at most 1 s (half a second in all on an idle
    // machine); the bound only catches a wait without limit.
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_TRUE(processGone(pid, 0));
    EXPECT_TRUE(clients_testing::allGone(services, 2500ms));
    EXPECT_EQ(logs.texts(QtInfoMsg, "SpawneryContext"),
              QStringList{"Spawnery process has been successfully terminated"});
}

TEST(SpawneryLoader, ScriptsAsTheFactory) {
    struct Row {
        const char* name;
        std::string script;
        bool giveClient;
        QStringList signalsExpected;
        QStringList addresses;
        QString loaderLine;  // a line expected among the launcher's messages
    };
    const Row rows[] = {
        {"WarningLineBeforeTheAddress",
         "echo '[warning] services.json: no converter entry'\n"
         "echo '[10:00:00.000] [spawnery] [I] Server listening on localhost:43210...'\nexec sleep 30\n",
         true, {"loaded"}, {"spawnery localhost:43210"},
         "Spawnery output before its address: [warning] services.json: no converter entry"},
        {"ErrorLinesBeforeTheAddress",
         "echo 'Faultline: DNS is not valid!' >&2\necho 'Faultline: Not started' >&2\nsleep 0.3\n"
         "echo 'Server listening on localhost:43216...'\nexec sleep 30\n",
         true, {"loaded"}, {"spawnery localhost:43216"}, ""},
        {"AddressSplitAcrossTwoWrites",
         "printf 'Server listening on local'\nsleep 0.5\nprintf 'host:43211...\\n'\nexec sleep 30\n", true,
         {"loaded"}, {"spawnery localhost:43211"}, ""},
        {"Ipv4Address", "echo 'Server listening on 127.0.0.1:43212...'\nexec sleep 30\n", true, {"loaded"},
         {"spawnery localhost:43212"}, ""},
        {"NoClientForTheAddress", "echo 'Server listening on localhost:43213...'\nexec sleep 30\n", false,
         {"failedToLoad"}, {"spawnery localhost:43213"}, "Couldn't get SpawneryClient"},
        {"EndsBeforeTheAddress", "echo 'Failed to load services settings'\nexit 1\n", true, {"failedToLoad"}, {},
         "Spawnery process ended before announcing its address, exit code 1"},
        {"CrashesBeforeTheAddress", "kill -SEGV $$\n", true, {"failedToLoad"}, {},
         "Spawnery process crashed before announcing its address"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        vexal::testing::TempDir dir;
        const std::string script = dir.file("factory.sh");
        writeScript(script, row.script);
        const auto clientsFactory = std::make_shared<RecordingClientsFactory>(row.giveClient);
        LogRecorder logs;
        impl::SpawneryLoaderImpl loader(localSettings(script), clientsFactory);
        LoaderSignals signals_(&loader);
        loader.load();
        ASSERT_TRUE(signals_.waitFirst());
        settle(700ms);  // no second signal follows
        EXPECT_EQ(signals_.order, row.signalsExpected);
        EXPECT_EQ(clientsFactory->addresses(), row.addresses);
        const QStringList lines = logs.texts(QtInfoMsg, "SpawneryLoader") + logs.texts(QtWarningMsg, "SpawneryLoader");
        if (!row.loaderLine.isEmpty())
            EXPECT_TRUE(lines.contains(row.loaderLine)) << lines.join("\n").toStdString();
        // One message is one line of the launch log; the factory's error
        // output is never among them.
        for (const QString& line : lines) {
            EXPECT_FALSE(line.contains('\n')) << line.toStdString();
            EXPECT_FALSE(line.contains("Faultline")) << line.toStdString();
        }
        EXPECT_TRUE(logs.texts(QtCriticalMsg, "SpawneryLoader").isEmpty());
    }
}

TEST(SpawneryLoader, AMissingProgramFailsOnce) {
    LogRecorder logs;
    const auto clientsFactory = std::make_shared<RecordingClientsFactory>();
    vexal::testing::TempDir dir;
    impl::SpawneryLoaderImpl loader(localSettings(dir.file("no-such-spawnery")), clientsFactory);
    LoaderSignals signals_(&loader);
    loader.load();
    ASSERT_TRUE(signals_.waitFirst());
    settle(500ms);
    EXPECT_EQ(signals_.order, QStringList{"failedToLoad"});
    const QStringList warnings = logs.texts(QtWarningMsg, "SpawneryLoader");
    ASSERT_EQ(warnings.size(), 1) << warnings.join("\n").toStdString();
    EXPECT_TRUE(warnings[0].startsWith("Process error occurred: QProcess::FailedToStart \"FailedToStart ("))
        << warnings[0].toStdString();
    EXPECT_TRUE(clientsFactory->addresses().isEmpty());
}

// Only the local profile is served: a remote one leaves the program empty,
// which is the program's own folder and cannot start.
TEST(SpawneryLoader, TheRemoteProfileIsNotServed) {
    impl::SpawnerySettings settings;
    settings.profile = impl::SpawnerySettings::ConnectionProfile::Remote;
    settings.settings = impl::SpawnerySettings::RemoteProfile{"localhost", 50051};
    LogRecorder logs;
    impl::SpawneryLoaderImpl loader(settings, std::make_shared<RecordingClientsFactory>());
    const QStringList warnings = logs.texts(QtWarningMsg, "SpawneryLoader");
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].startsWith("These SpawnerySettings doesn't suite")) << warnings[0].toStdString();
    EXPECT_TRUE(warnings[0].endsWith("Remote profile")) << warnings[0].toStdString();
    LoaderSignals signals_(&loader);
    loader.load();
    ASSERT_TRUE(signals_.waitFirst());
    settle(300ms);
    EXPECT_EQ(signals_.order, QStringList{"failedToLoad"});
}

// What the factory writes after its address is read and dropped, so that
// nothing collects in the desktop program.
TEST(SpawneryLoader, OutputAfterTheAddressIsDrained) {
    vexal::testing::TempDir dir;
    const std::string script = dir.file("factory.sh");
    const std::string done = dir.file("done");
    writeScript(script, "echo 'Server listening on localhost:43214...'\n"
                        "head -c 3000000 /dev/zero\nhead -c 3000000 /dev/zero >&2\n"
                        "touch '" + done + "'\nexec sleep 30\n");
    impl::SpawneryLoaderImpl loader(localSettings(script), std::make_shared<RecordingClientsFactory>());
    LoaderSignals signals_(&loader);
    loader.load();
    ASSERT_TRUE(signals_.waitFirst());
    EXPECT_EQ(signals_.order, QStringList{"loaded"});
    std::unique_ptr<SpawneryContext> context = loader.takeContext();
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(done); }, 20s));
    settle(300ms);
    EXPECT_EQ(context->process.bytesAvailable(), 0);
    context->process.setReadChannel(QProcess::StandardError);
    EXPECT_EQ(context->process.bytesAvailable(), 0);
    EXPECT_EQ(signals_.order, QStringList{"loaded"});
}

// A launcher destroyed before it has seen the factory's address line (the
// window closed at once): the factory is killed and its last output goes
// unobserved, no client is made for it.
TEST(SpawneryLoader, DestroyedBeforeTheAddressIsRead) {
    vexal::testing::TempDir dir;
    const std::string script = dir.file("factory.sh");
    writeScript(script, "echo 'Server listening on localhost:43215...'\nexec sleep 30\n");
    const auto clientsFactory = std::make_shared<RecordingClientsFactory>();
    {
        impl::SpawneryLoaderImpl loader(localSettings(script), clientsFactory);
        LoaderSignals signals_(&loader);
        loader.load();
        // The line is written while no event is handled.
        std::this_thread::sleep_for(500ms);
        EXPECT_TRUE(signals_.order.isEmpty());
    }
    settle(300ms);
    EXPECT_TRUE(clientsFactory->addresses().isEmpty()) << clientsFactory->addresses().join(", ").toStdString();
}

// A factory that writes lines without end before its address fills no log:
// the first 20 lines are logged and the others counted.
TEST(SpawneryLoader, LinesBeforeTheAddressAreLoggedUpToALimitAndCounted) {
    vexal::testing::TempDir dir;
    const std::string script = dir.file("factory.sh");
    writeScript(script, "yes 'noise before the address' | head -n 100000\n"
                        "head -c 100000 /dev/zero | tr '\\0' x\necho\n"
                        "echo 'Server listening on localhost:43217...'\nexec sleep 30\n");
    LogRecorder logs;
    impl::SpawneryLoaderImpl loader(localSettings(script), std::make_shared<RecordingClientsFactory>());
    LoaderSignals signals_(&loader);
    loader.load();
    ASSERT_TRUE(signals_.waitFirst());
    EXPECT_EQ(signals_.order, QStringList{"loaded"});
    const QStringList lines = logs.texts(QtInfoMsg, "SpawneryLoader");
    EXPECT_EQ(lines.filter("Spawnery output before its address: noise before the address").size(), 20);
    const QStringList counted = lines.filter("lines before its address,");
    ASSERT_EQ(counted.size(), 1) << lines.join("\n").toStdString();
    EXPECT_TRUE(QRegularExpression("^Spawnery wrote 10000[12] lines before its address, 999(81|82) of them not logged$")
                    .match(counted[0])
                    .hasMatch())
        << counted[0].toStdString();
    EXPECT_LE(lines.size(), 23);
}

// A factory that starts and never announces its address is given up after
// the limit: stopped, one failure, with the reason in the log.
TEST(SpawneryLoader, AFactoryThatNeverAnnouncesItsAddressIsStopped) {
    vexal::testing::TempDir dir;
    const std::string script = dir.file("factory.sh");
    writeScript(script, "echo 'starting'\nexec sleep 30\n");
    LogRecorder logs;
    const auto clientsFactory = std::make_shared<RecordingClientsFactory>();
    impl::SpawneryLoaderImpl loader(localSettings(script), clientsFactory);
    loader.setAddressLimit(1500);
    LoaderSignals signals_(&loader);
    QElapsedTimer clock;
    clock.start();
    loader.load();
    ASSERT_TRUE(signals_.waitFirst());
    EXPECT_GE(clock.elapsed(), 1400);
    settle(700ms);  // no second signal follows
    EXPECT_EQ(signals_.order, QStringList{"failedToLoad"});
    EXPECT_EQ(logs.texts(QtCriticalMsg, "SpawneryLoader"),
              QStringList{"Spawnery process has not announced its address within 1.5 s of its start: it is stopped"});
    std::unique_ptr<SpawneryContext> context = loader.takeContext();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->process.state(), QProcess::NotRunning);
    EXPECT_TRUE(clientsFactory->addresses().isEmpty());
}
