// The start-up steps: the thread-pool rule, the application's identity and
// locale, the pictures among its resources and the launch event of the crash
// reporting.

#include "crash_report_events.h"
#include "startup/startup.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QIcon>
#include <QLocale>
#include <QPixmap>
#include <QSysInfo>
#include <QThreadPool>

#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

using crash_testing::Json;

// Only a count below 2 is changed; larger ones stay as they are. Each row uses a pool of its own,
// so the global pool keeps its setting.
TEST(ThreadPool, OneThreadIsRaisedToTwo) {
    for (const auto& [before, after] : std::vector<std::pair<int, int>>{{1, 2}, {2, 2}, {8, 8}, {16, 16}}) {
        QThreadPool pool;
        pool.setMaxThreadCount(before);
        core::ensureMinimumThreadCount(pool);
        EXPECT_EQ(pool.maxThreadCount(), after) << before;
    }
}

TEST(ApplicationIdentity, CLocaleAndNames) {
    core::setApplicationIdentity();
    EXPECT_EQ(QCoreApplication::organizationName(), "Vexal");
    EXPECT_EQ(QCoreApplication::applicationName(), "Vexal Studio");
    EXPECT_EQ(QCoreApplication::applicationVersion(), "1.8");
    // The C locale writes no group separator and a point for decimals; another default locale
    // could give "1,234.5" or "1234,5".
    EXPECT_EQ(QLocale().toString(1234.5, 'f', 1), "1234.5");
    EXPECT_EQ(QLocale().toDouble("2.75"), 2.75);
    char text[32];
    // snprintf follows the C library's locale, not QLocale, so it is checked separately: a locale
    // with a decimal comma would print "0,25".
    std::snprintf(text, sizeof text, "%.2f", 0.25);
    EXPECT_STREQ(text, "0.25");
}

TEST(Resources, WindowIconAndSplashPicture) {
    const QIcon icon(":/images/vexal-studio.ico");
    ASSERT_FALSE(icon.isNull());
    const QList<QSize> sizes = icon.availableSizes();
    // One .ico file carries several sizes. Others beside these four are allowed.
    for (int side : {16, 32, 48, 256}) EXPECT_TRUE(sizes.contains(QSize(side, side))) << side;
    const QPixmap splash(":/images/splash.png");
    // A picture that fails to load has size 0 x 0, so this also proves that it was found.
    EXPECT_EQ(splash.size(), QSize(960, 540));
}

TEST(CrashReporting, LaunchEventCarriesTheSystemInformation) {
    // The event is sent inside the lambda, so that capturedOne can catch it and hand it back as
    // JSON.
    const Json event = crash_testing::capturedOne([] { core::sendLaunchEvent(); });
    EXPECT_EQ(event["logger"], "main");
    EXPECT_EQ(event["level"], "info");
    EXPECT_EQ(event["message"], Json({{"message", "Launching application"}}));
    EXPECT_EQ(event["tags"], Json({{"studio.version", "1.8"}}));

    const Json& extra = event["extra"];
    std::vector<std::string> names = crash_testing::keys(extra);
    // Compared as sets: the order of the keys doesn't matter, but a missing or an added name
    // fails.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
              (std::set<std::string>{"Kernel type", "Kernel version", "OS name", "OS version", "OS language",
                                     "Qt version", "Qt build", "Build CPU architecture",
                                     "Current CPU architecture"}));
    for (const std::string& name : names) EXPECT_TRUE(extra[name].is_string()) << name;
    EXPECT_EQ(extra["Kernel type"], "linux");
    EXPECT_EQ(extra["Qt version"], qVersion());
    // Only the first word of the product name is expected: "Debian GNU/Linux 12" gives "Debian".
    EXPECT_EQ(extra["OS name"], QSysInfo::prettyProductName().section(' ', 0, 0).toStdString());
    EXPECT_EQ(extra["Current CPU architecture"], QSysInfo::currentCpuArchitecture().toStdString());
}
