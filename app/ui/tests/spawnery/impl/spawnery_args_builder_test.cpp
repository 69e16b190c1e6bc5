// The factory's command line as the launcher builds it from the argument
// keys of "spawnery.json": the per-launch log file, this program's process
// id, and a warning for a key the builder does not know.
#include "desktop_test_support.h"
#include "diagnostics/local_logging.h"
#include "spawnery/impl/spawnery_args_builder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

using namespace core;
using desktop_testing::LogRecorder;

namespace {

QString ourPid() { return QString::number(QCoreApplication::applicationPid()); }

}  // namespace

TEST(SpawneryArgsBuilder, CommandLinesFromArgKeys) {
    ASSERT_TRUE(LocalLogging::instance()->setUp());
    const QString launchDir = LocalLogging::instance()->logsDirPath();
    const QString programDir = QCoreApplication::applicationDirPath();
    struct Row {
        QString executable, logsDir;
        QVariantMap argKeys;
        QStringList arguments;
        QStringList warnings;
    };
    const Row rows[] = {
        {"spawnery", "", {{"logfile", "--logfile"}, {"parent", "--parent"}},
         {"--logfile", launchDir + "/spawnery.log", "--parent", ourPid()}, {}},
        {"tools/spawnery", "logs", {{"parent", "-p"}, {"logfile", "-f"}},
         {"-f", programDir + "/logs/spawnery.log", "-p", ourPid()}, {}},
        {"spawnery", "", {{"channel", "--listen"}, {"parent", "--parent"}},
         {"--parent", ourPid()}, {"Couldn't find an argument with name \"channel\""}},
        {"spawnery", "", {}, {}, {}},
    };
    for (const Row& row : rows) {
        LogRecorder logs;
        EXPECT_EQ(impl::SpawneryArgsBuilder(row.executable, row.logsDir, row.argKeys).build(), row.arguments);
        EXPECT_EQ(logs.texts(QtWarningMsg, "SpawneryArgsBuilder"), row.warnings);
    }
}

// Before the per-launch log exists the factory gets no log-file switch and
// uses its own default log.
TEST(SpawneryArgsBuilder, NoLogFileBeforeTheLaunchLog) {
    if (!LocalLogging::instance()->logsDirPath().isEmpty()) GTEST_SKIP() << "the launch log is set up already";
    EXPECT_EQ(impl::SpawneryArgsBuilder("spawnery", "", {{"logfile", "--logfile"}, {"parent", "--parent"}}).build(),
              (QStringList{"--parent", ourPid()}));
}
