// The runtime resources: the file-type and time-zone databases with the
// warning of a resource that is not ready, and the registry of this program.

#include "desktop_test_support.h"
#include "resources/lib_magic_database.h"
#include "resources/runtime_resources.h"
#include "resources/timezone_database.h"

#include <gtest/gtest.h>

using desktop_testing::LogRecorder;

TEST(RuntimeResources, DatabasesAndTheNotReadyWarning) {
    vexal::testing::TempDir dir;
    // An empty file is enough, since being ready depends on the file being there and not on what
    // it holds.
    desktop_testing::writeFile(dir.file("magic.mgc"), "");
    const QString root = QString::fromStdString(dir.path());
    {
        LogRecorder recorder;
        EXPECT_TRUE(core::LibMagicDatabase(root + "/magic.mgc").isReady());
        EXPECT_EQ(core::LibMagicDatabase(root + "/magic.mgc").path(), root + "/magic.mgc");
        // This needs the system's time-zone folder on the machine that runs the test.
        EXPECT_TRUE(core::TimezoneDatabase("/usr/share/zoneinfo").isReady());
        EXPECT_TRUE(recorder.messages().empty());
    }
    {
        // Created before the databases, because the missing resource is reported while they are
        // built.
        LogRecorder recorder;
        core::LibMagicDatabase magic(root + "/missing.mgc");
        core::TimezoneDatabase zones(root + "/tzdata");
        // The path exists but is a file. A time-zone database must be a folder, so this gives the
        // second of the two identical messages expected below.
        core::TimezoneDatabase notAFolder(root + "/magic.mgc");
        EXPECT_FALSE(magic.isReady());
        EXPECT_FALSE(zones.isReady());
        EXPECT_FALSE(notAFolder.isReady());
        EXPECT_EQ(recorder.texts(QtCriticalMsg, "LibMagicDatabase"), QStringList{"The resource doesn't exist"});
        EXPECT_EQ(recorder.texts(QtCriticalMsg, "TimezoneDatabase"),
                  (QStringList{"The resource doesn't exist", "The resource doesn't exist"}));
        EXPECT_EQ(magic.path(), QString());
        // Exactly one warning: it comes from the path() call above, and asking isReady() adds
        // none.
        EXPECT_EQ(recorder.texts(QtWarningMsg, "LibMagicDatabase"), QStringList{"The resource is not ready!"});
    }
}

TEST(RuntimeResources, RegistryOfThisProgram) {
    // Beside the test program there is no "resources" folder.
    EXPECT_FALSE(core::RuntimeResources::allReady());
    // Started after allReady(), so that whatever the resources log when first used is not counted
    // here.
    LogRecorder recorder;
    // Numbers outside the known ids, on either side, give an empty path and no message, unlike the
    // known but unready resource below.
    EXPECT_EQ(core::RuntimeResources::path(static_cast<core::RuntimeResourceId>(3)), QString());
    EXPECT_EQ(core::RuntimeResources::path(static_cast<core::RuntimeResourceId>(-1)), QString());
    EXPECT_TRUE(recorder.messages().empty());
    EXPECT_EQ(core::RuntimeResources::path(core::RuntimeResourceId::LibMagicDatabase), QString());
    EXPECT_EQ(recorder.texts(QtWarningMsg, "LibMagicDatabase"), QStringList{"The resource is not ready!"});
}
