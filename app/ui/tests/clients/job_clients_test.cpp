// The stop-and-go, geotagging and conversion clients against their service
// programs on loopback: haltwise and phototack with fixtures made the way
// their own tests make them, and the test conversion service started
// through spawnery as the desktop program starts services.
#include "clients/impl/clients_factory_impl.h"
#include "clients/geotagging_client.h"
#include "clients/rinex_converter_client.h"
#include "clients/spawnery_client.h"
#include "clients/stop_and_go_client.h"
#include "desktop_test_support.h"
#include "run_tool.h"
#include "service_clients_support.h"
#include "solution_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace clients;
using namespace clients_testing;
using namespace stopngo_testing;
using desktop_testing::LogRecorder;
namespace fs = std::filesystem;

namespace {

// 2025-01-01 07:20:00-07:21:00 GPST at 1 Hz: float (height 200 + i m) for the
// first 30 s, then fix (height 100 + i m).
std::vector<FixtureEpoch> floatThenFix() {
    std::vector<FixtureEpoch> epochs;
    // The upper bound is included: 61 epochs, from 07:20:00 up to 07:21:00. Epoch 29 is the last
    // float one and epoch 30 the first fix.
    for (int i = 0; i <= 60; ++i) {
        const bool isFloat = i < 30;
        // The 100 m step between the two kinds makes an averaged height tell which epochs went
        // into it. The last epoch passes 60 as its seconds, so gpst has to accept a value past 59.
        epochs.push_back({gpst(2025, 1, 1, 7, 20, i), 48.2, 16.37, (isFloat ? 200.0 : 100.0) + i,
                          static_cast<uint8_t>(isFloat ? 2 : 1), 0.01, 0.02, 0.03});
    }
    return epochs;
}

// A photograph made from a real drone JPEG with its capture time set.
void makePhoto(const std::string& source, const std::string& path, const std::string& captureTime) {
    // exiftool edits the file in place, so it works on a copy and the shared source photograph
    // stays as it was.
    fs::copy_file(source, path);
    // A copy takes over the permissions of its source. If the data file is read-only, the copy
    // would be too, and the owner's write permission is added for the edit.
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
    int status = -1;
    // Without -overwrite_original, exiftool would leave a backup beside the photograph, an extra
    // file in the folder that the service reads.
    geotagging_testing::runTool({"/usr/bin/exiftool", "-m", "-q", "-overwrite_original",
                                 "-ExifIFD:DateTimeOriginal=" + captureTime, path},
                                &status);
    // A fatal assertion in a helper leaves the helper but not the test, so the caller has to ask
    // HasFatalFailure before it goes on.
    ASSERT_EQ(status, 0) << path;
}

// The client made from a factory answer, waiting for the answer.
template <typename Client>
std::unique_ptr<Client> clientThroughSpawnery(SpawneryClient& spawnery, ServiceId id, const std::string& log,
                                              std::unique_ptr<Client> (ClientsFactory::*create)(const QString&)) {
    QString channel;
    // Serves as the connection's context. It is declared after channel and so destroyed before it,
    // which cuts the connection before the string that the lambda writes to is gone.
    QObject receiver;
    QObject::connect(&spawnery, &SpawneryClient::finished, &receiver, [&](const QString& c, const ServiceId& answered) {
        // One factory client can serve several requests, so answers for other ids are passed over.
        if (answered == id) channel = c;
    });
    // Sent after the connection is made, so that the answer can't be missed.
    spawnery.createService({id, QString::fromStdString(log)});
    // A null pointer means no channel came within 30 s. The callers assert on it and print the
    // factory program's output.
    if (!waitFor([&] { return !channel.isEmpty(); }, 30s)) return nullptr;
    impl::ClientsFactoryImpl factory;
    return (factory.*create)(channel);
}

}  // namespace

// Point A has epochs of both kinds in its window and point B has float epochs alone, so the filter
// must narrow A to its fix and leave B with nothing.
TEST(StopAndGoClient, FilterOf251KeepsOnlyFixEpochs) {
    ServiceRun haltwise(VEXAL_HALTWISE);
    ASSERT_FALSE(haltwise.address.isEmpty()) << haltwise.program->output();
    const std::string solution = haltwise.dir.file("rover.pos");
    ASSERT_TRUE(writeSolutionFile(solution, floatThenFix()));
    // The table's times are UTC, and GPST is 18 s ahead: 07:19:52 UTC is 07:20:10 GPST, the start
    // of A's window.
    const std::string points = haltwise.dir.file("points.csv");
    // In GPST: A 07:20:10-07:20:30 (float up to 07:20:29, fix at 07:20:30),
    // B 07:20:05-07:20:15 (float only).
    writeTable(points, {{"Name", "Antenna height", "Averaging start", "Averaging end"},
                        {"A", "0", "2025-01-01 07:19:52 UTC+00:00", "2025-01-01 07:20:12 UTC+00:00"},
                        {"B", "0", "2025-01-01 07:19:47 UTC+00:00", "2025-01-01 07:19:57 UTC+00:00"}});

    std::unique_ptr<StopAndGoClient> client = impl::ClientsFactoryImpl().createStopAndGoClient(haltwise.address);
    ASSERT_NE(client, nullptr);
    JobSignals<StopAndGoClient, StopAndGoClient::StopAndGoResult> events(client.get());
    daravowrapper::stopngo::SngConfig config;
    config.inputFiles = {points, solution};
    config.csvColumnNames = {"Averaging start", "Averaging end"};
    // A set bit excludes epochs. 251 is 255 - 4, and the clear bit lets the fix epochs through.
    config.filters.qualityFilter.bits = 251;  // every bit but fix
    client->run(config);
    ASSERT_TRUE(events.waitEnded());
    ASSERT_EQ(events.finished.size(), 1u);
    EXPECT_TRUE(events.errors.isEmpty());
    const auto& result = events.finished.front();
    EXPECT_EQ(result.type, daravowrapper::Status::Ok) << result.errorMsg;
    // The result is a new table beside the input: points.csv gives points_corrected.csv.
    EXPECT_EQ(result.value.toStdString(), haltwise.dir.file("points_corrected.csv"));
    EXPECT_GE(events.progress.size(), 2u);

    const auto table = readTable(result.value.toStdString());
    // The header and one row for each point. B keeps its row although no epoch of it is left.
    ASSERT_EQ(table.size(), 3u);
    const auto& header = table[0];
    const auto column = [&](const std::string& name) {
        // An unknown name gives header.size(), one past the last column, which is why the status
        // column is checked before it is used.
        return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
    };
    ASSERT_LT(column("Solution status"), header.size());
    EXPECT_EQ(table[1].at(column("Solution status")), "FIX");
    // Epoch 30 is the one fix in A's window, at 100 + 30 m. If the 20 float epochs at 210 to 229 m
    // were averaged in, the height would be about 215.2 m.
    EXPECT_EQ(table[1].at(column("Ellipsoidal height")), "130.000");
    EXPECT_EQ(table[2].at(column("Solution status")), "NONE");

    // Deleting the client is what ends the service: the call must show in its log, and the program
    // must then exit with 0 by itself.
    client.reset();
    EXPECT_TRUE(logContains(haltwise.log, "Shutdown() called"));
    EXPECT_EQ(haltwise.program->waitExit(10s), 0);
}

TEST(GeotaggingClient, SuccessAndCountMismatch) {
    VEXAL_DATA_FILE(photo, "drone/exiftool_GPS.jpg");
    struct Row {
        int events;
        int error;
        std::string message;
    };
    // Two photographs are made in both rows. Two events match them and give 1, the success code;
    // three events give 5 with the counts "3,2", events first.
    const Row rows[] = {{2, 1, ""}, {3, 5, "3,2"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.events);
        // Each row starts its own service, because deleting the client at the end of the row shuts
        // the program down.
        ServiceRun phototack(VEXAL_PHOTOTACK);
        ASSERT_FALSE(phototack.address.isEmpty()) << phototack.program->output();
        const std::string images = phototack.dir.file("images");
        const std::string results = phototack.dir.file("tagged");
        fs::create_directories(images);
        fs::create_directories(results);
        makePhoto(photo, images + "/a.jpg", "2024:05:01 10:00:01");
        makePhoto(photo, images + "/b.jpg", "2024:05:01 10:00:02");
        // Returns if making a photograph failed, since the job would otherwise run on bad
        // fixtures.
        if (HasFatalFailure()) return;
        std::vector<FixtureEpoch> epochs;
        // The events are in GPST, the photographs in UTC. Event k at 10:00:19 + k s GPST is
        // 10:00:01 + k s UTC, so the first two events match the two capture times.
        for (int k = 0; k < row.events; ++k)
            epochs.push_back({gpst(2024, 5, 1, 10, 0, 19.0 + k), 47.1 + 0.001 * k, 8.6, 512.0, 1, 0.01, 0.02, 0.03});
        const std::string eventsFile = phototack.dir.file("events.pos");
        ASSERT_TRUE(writeSolutionFile(eventsFile, epochs));

        std::unique_ptr<GeotaggingClient> client = impl::ClientsFactoryImpl().createGeotaggingClient(phototack.address);
        ASSERT_NE(client, nullptr);
        JobSignals<GeotaggingClient, GeotaggingClient::GeotaggingResult> events(client.get());
        client->run({eventsFile, images, results, ""});
        ASSERT_TRUE(events.waitEnded());
        ASSERT_EQ(events.finished.size(), 1u);
        EXPECT_TRUE(events.errors.isEmpty());
        EXPECT_EQ(events.finished.front().error, row.error);
        // The text is compared for the mismatch row alone; the success row leaves it unchecked.
        if (row.error == 5) {
            EXPECT_EQ(events.finished.front().errorMessage, row.message);
        }
        // Success must leave something in the results folder, while a mismatch must leave it
        // empty: nothing is tagged in part.
        EXPECT_EQ(fs::is_empty(results), row.error != 1);
        client.reset();
        EXPECT_EQ(phototack.program->waitExit(10s), 0);
    }
}

TEST(RinexConverterClient, ListsTheWrittenFilesInOrderAndReportsAMissingInput) {
    // The table tells the factory program which executable to start for the name "converter".
    SpawneryRun spawnery(ServiceTable{{"converter", VEXAL_TEST_CONVERTER}});
    ASSERT_FALSE(spawnery.address.isEmpty()) << spawnery.program->output();
    std::unique_ptr<SpawneryClient> factoryClient = impl::ClientsFactoryImpl().createSpawneryClient(spawnery.address);
    ASSERT_NE(factoryClient, nullptr);
    const std::string input = spawnery.dir.file("rover.ubx");
    vexal::testing::write_file(input, std::string("\xb5\x62\x02\x15 raw log", 12));
    const std::string output = spawnery.dir.file("rinex_rover");
    fs::create_directory(output);

    struct Row {
        std::string input;
        daravowrapper::Status type;
        QStringList files;
        std::string message;
    };
    const Row rows[] = {
        {input, daravowrapper::Status::Ok,
         QStringList{QString::fromStdString(output + "/rover.obs"), QString::fromStdString(output + "/rover.nav")}, ""},
        {spawnery.dir.file("none.ubx"), daravowrapper::Status::Error, {},
         "Input file doesn't exist: '" + spawnery.dir.file("none.ubx") + "'"},
    };
    // Raised for each row, because clientThroughSpawnery recognizes its answer by the id.
    int id = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.input);
        auto client = clientThroughSpawnery(*factoryClient, {++id, ServiceId::ServiceType::Converter},
                                            spawnery.dir.file("converter_" + std::to_string(id) + ".log"),
                                            &ClientsFactory::createRinexConverterClient);
        ASSERT_NE(client, nullptr) << spawnery.program->output();
        JobSignals<RinexConverterClient, RinexConverterClient::ConvResult> events(client.get());
        RinexConverterClient::ConversionConfig config;
        config.outputDirPath = output;
        client->run({row.input, 5}, config);
        ASSERT_TRUE(events.waitEnded());
        ASSERT_EQ(events.finished.size(), 1u);
        EXPECT_TRUE(events.errors.isEmpty());
        EXPECT_EQ(events.finished.front().type, row.type);
        // List equality checks the order as well: the .obs file comes before the .nav file. The
        // failed row must give an empty list.
        EXPECT_EQ(events.finished.front().value, row.files);
        EXPECT_EQ(events.finished.front().errorMsg, row.message);
        // The test converter copies its input into each file it writes, so equal bytes prove that
        // the listed files exist and come from this input. With no files listed, the loop does
        // nothing.
        for (const QString& file : row.files)
            EXPECT_EQ(vexal::testing::read_file(file.toStdString()), vexal::testing::read_file(input));
    }
}

// The job itself succeeds and the later call for its file list fails. The client must still report
// the end of the job, so that a caller isn't left waiting.
TEST(RinexConverterClient, AFailingResultCallStillFinishesOkWithoutFiles) {
    // The variable is set for the factory program and has to reach the converter that it starts.
    SpawneryRun spawnery(ServiceTable{{"converter", VEXAL_TEST_CONVERTER}}, {"VEXAL_TEST_CONVERTER_RESULT=fail"});
    ASSERT_FALSE(spawnery.address.isEmpty()) << spawnery.program->output();
    std::unique_ptr<SpawneryClient> factoryClient = impl::ClientsFactoryImpl().createSpawneryClient(spawnery.address);
    ASSERT_NE(factoryClient, nullptr);
    const std::string input = spawnery.dir.file("base.rtcm3");
    vexal::testing::write_file(input, "\xd3\x00\x13");
    auto client = clientThroughSpawnery(*factoryClient, {1, ServiceId::ServiceType::Converter},
                                        spawnery.dir.file("converter.log"), &ClientsFactory::createRinexConverterClient);
    ASSERT_NE(client, nullptr) << spawnery.program->output();
    JobSignals<RinexConverterClient, RinexConverterClient::ConvResult> events(client.get());
    // Recording starts before the run, so the warning from the failed call is caught.
    LogRecorder logs;
    RinexConverterClient::ConversionConfig config;
    config.outputDirPath = spawnery.dir.path();
    client->run({input, 2}, config);
    ASSERT_TRUE(events.waitEnded());
    ASSERT_EQ(events.finished.size(), 1u);
    EXPECT_EQ(events.finished.front().type, daravowrapper::Status::Ok);
    EXPECT_TRUE(events.finished.front().value.isEmpty());
    // With type Ok and an empty list, this warning is where the reason given by the service shows
    // up.
    EXPECT_EQ(logs.texts(QtWarningMsg, "RinexConverterClient"),
              QStringList{"Failed to get the conversion result \"Result withheld for the test\""});
}
