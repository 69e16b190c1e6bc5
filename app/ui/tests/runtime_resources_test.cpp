// The runtime resources: ANTEX versions and the choice of the antenna file,
// the file-type and time-zone databases, and the registry.

#include "core/runtime_resources.h"
#include "desktop_test_support.h"

#include <gtest/gtest.h>

#include <QDir>

using desktop_testing::LogRecorder;

// Temporary folders are filled with small files, the runtime resources are built over them, and
// the readiness, path and log messages they report are checked. A version is read from a file name
// and then decides between the bundled and the downloaded file. A LogRecorder has to exist before
// the object under test, because the checks compare the full list of texts for a category. In this
// table 0 means no usable version: "igs05_1627_I05.atx" gives 0 because its digits do not stand
// directly before ".atx", while "a1234_100.atx" just has the five characters needed.
TEST(AntexFile, VersionOfAName) {
    struct Row {
        QString name;
        unsigned version;
    } rows[] = {
        {"igs20_2290.atx", 2290},
        {"abc_12.atx", 0},                // fewer than five characters before the underscore
        {"/data/abc_12.atx", 12},         // the separator counts as one of the five
        {"igs14_2100.ATX", 0},            // the suffix is case-sensitive
        {"igs14_2100", 0},
        {"igs05_1627_I05.atx", 0},
        {"igs05_1627.atx", 1627},
        {"a1234_100.atx", 100},
        {"ngs14_99999999999.atx", 0},     // beyond an unsigned number
    };
    for (const Row& row : rows) EXPECT_EQ(core::antexVersion(row.name), row.version) << row.name.toStdString();
}

// The higher version wins and a tie stays with the bundle: 2290 against 2290 is no reason to take
// the download. In the first row, 100 beats 99 although "99" sorts after "100" as text. A missing
// bundled file is logged as critical even when a download makes the resource ready.
TEST(AntexFile, ChoiceBetweenBundledAndDownloaded) {
    struct Row {
        const char* what;
        std::vector<std::string> bundled, downloaded;
        std::string chosen;  // "bundle/..." or "download/..."; empty: not ready
        std::vector<const char*> warnings;
        std::vector<const char*> criticals;
    } rows[] = {
        {"numbers compare as numbers", {"a1234_100.atx", "b1234_99.atx"}, {}, "bundle/a1234_100.atx",
         {"More than one atx file was found in bundle directory"}, {}},
        {"a newer download wins", {"igs14_2100.atx"}, {"igs20_2290.atx"}, "download/igs20_2290.atx", {}, {}},
        {"an equal version keeps the bundled file", {"igs20_2290.atx"}, {"igs20_2290.atx"},
         "bundle/igs20_2290.atx", {}, {}},
        {"an older download is ignored", {"igs20_2290.atx"}, {"igs14_2100.atx"}, "bundle/igs20_2290.atx", {}, {}},
        {"a download alone is enough", {}, {"igs20_2290.atx"}, "download/igs20_2290.atx", {},
         {"Couldn't find atx resource file in <bundle>"}},
        {"nothing at all", {}, {}, "", {}, {"Couldn't find atx resource file in <bundle>"}},
        {"other files do not count", {"igs20_2290.atx.gz", "notes.txt"}, {}, "", {},
         {"Couldn't find atx resource file in <bundle>"}},
    };
    for (const Row& row : rows) {
        vexal::testing::TempDir dir;
        const QString bundle = QString::fromStdString(dir.file("bundle"));
        const QString download = QString::fromStdString(dir.file("download"));
        // The bundle folder is made even for rows without bundled files, so these rows test an
        // empty folder and not a missing one.
        QDir().mkpath(bundle);
        for (const auto& name : row.bundled) desktop_testing::writeFile(dir.file("bundle/" + name), "x");
        for (const auto& name : row.downloaded) desktop_testing::writeFile(dir.file("download/" + name), "x");

        LogRecorder recorder;
        core::AntexFile antex(bundle, download);
        EXPECT_EQ(antex.isReady(), !row.chosen.empty()) << row.what;
        // An empty choice has no path to compare, so such a row checks only isReady() and the
        // messages.
        if (!row.chosen.empty()) {
            EXPECT_EQ(antex.path().toStdString(), dir.file(row.chosen)) << row.what;
        }
        QStringList warnings, criticals;
        for (const char* text : row.warnings) warnings << text;
        // The folder differs for each row, so the expected text gets its real path only here.
        for (const char* text : row.criticals) criticals << QString(text).replace("<bundle>", bundle);
        // Whole lists are compared, so a row without warnings also demands that none was logged.
        EXPECT_EQ(recorder.texts(QtWarningMsg, "AntexFile"), warnings) << row.what;
        EXPECT_EQ(recorder.texts(QtCriticalMsg, "AntexFile"), criticals) << row.what;
    }
    // The download folder is made when missing.
    vexal::testing::TempDir dir;
    // Neither "a" nor "a/b" exists yet, so the constructor has to make the parents as well.
    core::AntexFile antex(QString::fromStdString(dir.file("none")), QString::fromStdString(dir.file("a/b/resources")));
    EXPECT_TRUE(QFileInfo(QString::fromStdString(dir.file("a/b/resources"))).isDir());
}

TEST(RuntimeResources, DatabasesAndTheNotReadyWarning) {
    vexal::testing::TempDir dir;
    // An empty file is enough: readiness depends on the file being there, not on its content.
    desktop_testing::writeFile(dir.file("magic.mgc"), "");
    const QString root = QString::fromStdString(dir.path());
    {
        LogRecorder recorder;
        EXPECT_TRUE(core::LibMagicDatabase(root + "/magic.mgc").isReady());
        EXPECT_EQ(core::LibMagicDatabase(root + "/magic.mgc").path(), root + "/magic.mgc");
        // This needs the time-zone folder of the system the test runs on.
        EXPECT_TRUE(core::TimezoneDatabase("/usr/share/zoneinfo").isReady());
        EXPECT_TRUE(recorder.messages().empty());
    }
    {
        LogRecorder recorder;
        core::LibMagicDatabase magic(root + "/missing.mgc");
        core::TimezoneDatabase zones(root + "/tzdata");
        // A plain file where a folder is expected is reported with the same text as a missing one,
        // hence the two equal entries below.
        core::TimezoneDatabase notAFolder(root + "/magic.mgc");
        EXPECT_FALSE(magic.isReady());
        EXPECT_FALSE(zones.isReady());
        EXPECT_FALSE(notAFolder.isReady());
        EXPECT_EQ(recorder.texts(QtCriticalMsg, "LibMagicDatabase"), QStringList{"The resource doesn't exist"});
        EXPECT_EQ(recorder.texts(QtCriticalMsg, "TimezoneDatabase"),
                  (QStringList{"The resource doesn't exist", "The resource doesn't exist"}));
        // This call logs the warning checked next, so it has to come first.
        EXPECT_EQ(magic.path(), QString());
        EXPECT_EQ(recorder.texts(QtWarningMsg, "LibMagicDatabase"), QStringList{"The resource is not ready!"});
    }
}

TEST(RuntimeResources, RegistryOfThisProgram) {
    // Beside the test program there is no "resources" folder.
    EXPECT_FALSE(core::RuntimeResources::allReady());
    LogRecorder recorder;
    // Ids outside the registry give an empty path without a message, unlike a known resource that
    // is not ready, which warns. The check for an empty recorder therefore stands before the known
    // id is asked for.
    EXPECT_EQ(core::RuntimeResources::path(static_cast<core::RuntimeResourceId>(3)), QString());
    EXPECT_EQ(core::RuntimeResources::path(static_cast<core::RuntimeResourceId>(-1)), QString());
    EXPECT_TRUE(recorder.messages().empty());
    EXPECT_EQ(core::RuntimeResources::path(core::RuntimeResourceId::LibMagicDatabase), QString());
    EXPECT_EQ(recorder.texts(QtWarningMsg, "LibMagicDatabase"), QStringList{"The resource is not ready!"});
}
