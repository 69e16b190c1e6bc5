// Which services the factory can start, read from its table before any job:
// the program's own table beside the build's factory, and tables of the
// tests' own with an entry missing, a program missing or not executable, a
// table that cannot be read, and a remote factory.
#include "desktop_test_support.h"
#include "orchestration_test_support.h"
#include "service_clients_support.h"
#include "spawnery/service_table_probe.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

using core::impl::serviceUnavailableReason;
using core::impl::SpawnerySettings;
using Type = clients::ServiceId::ServiceType;
namespace fs = std::filesystem;

TEST(ServiceTableProbe, NamesWhatTheTableCannotStart) {
    vexal::testing::TempDir dir;
    // A factory whose table has the post-processing service and names a
    // Stop & Go program that is not there and a geotagging one that cannot
    // run; no conversion service.
    const std::string missing = dir.file("no-such-haltwise");
    const std::string unrunnable = dir.file("phototack-copy");
    vexal::testing::write_file(unrunnable, "not a program\n");
    ::chmod(unrunnable.c_str(), 0644);
    const std::string program = clients_testing::writeSpawneryCopy(
        dir.path(), {{"post-processing", VEXAL_CORVANE}, {"stop-and-go", missing}, {"geotagging", unrunnable}});
    const SpawnerySettings settings = orchestration_testing::localSettings(program);
    EXPECT_EQ(serviceUnavailableReason(settings, Type::Converter),
              "no conversion service is installed with Vexal Studio");
    EXPECT_EQ(serviceUnavailableReason(settings, Type::PostProcessing), "");
    EXPECT_EQ(serviceUnavailableReason(settings, Type::StopAndGo),
              QString::fromStdString("the Stop & Go service's program '" + missing + "' is not installed"));
    EXPECT_EQ(serviceUnavailableReason(settings, Type::Geotagging),
              QString::fromStdString("the geotagging service's program '" + unrunnable + "' is not installed"));

    // A table that cannot be read tells nothing (the factory says what is
    // wrong with it).
    vexal::testing::write_file(dir.file("services.json"), "{ not json");
    EXPECT_EQ(serviceUnavailableReason(settings, Type::Converter), "");
    fs::remove(dir.file("services.json"));
    EXPECT_EQ(serviceUnavailableReason(settings, Type::Converter), "");

    // Nor does a factory elsewhere.
    SpawnerySettings remote;
    remote.profile = SpawnerySettings::ConnectionProfile::Remote;
    remote.settings = SpawnerySettings::RemoteProfile{"127.0.0.1", 50051};
    EXPECT_EQ(serviceUnavailableReason(remote, Type::Converter), "");
}

// The build's own table beside its factory: the three services of the suite,
// and no conversion service (the tests bring a stand-in of their own).
TEST(ServiceTableProbe, TheBuildsTableHasNoConversionService) {
    const SpawnerySettings settings = orchestration_testing::localSettings(VEXAL_SPAWNERY);
    EXPECT_EQ(serviceUnavailableReason(settings, Type::Converter),
              "no conversion service is installed with Vexal Studio");
    for (const Type type : {Type::PostProcessing, Type::StopAndGo, Type::Geotagging})
        EXPECT_EQ(serviceUnavailableReason(settings, type), "") << static_cast<int>(type);
}
