// The start-up steps: the thread-pool rule, the application's identity and
// locale, and the pictures among its resources.

#include "startup/startup.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QIcon>
#include <QLocale>
#include <QPixmap>
#include <QThreadPool>

#include <cstdio>
#include <utility>
#include <vector>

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
    EXPECT_EQ(QLocale().toString(1234.5, 'f', 1), "1234.5");
    EXPECT_EQ(QLocale().toDouble("2.75"), 2.75);
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", 0.25);
    EXPECT_STREQ(text, "0.25");
}

TEST(Resources, WindowIconAndSplashPicture) {
    const QIcon icon(":/images/vexal-studio.ico");
    ASSERT_FALSE(icon.isNull());
    const QList<QSize> sizes = icon.availableSizes();
    for (int side : {16, 32, 48, 256}) EXPECT_TRUE(sizes.contains(QSize(side, side))) << side;
    const QPixmap splash(":/images/splash.png");
    EXPECT_EQ(splash.size(), QSize(960, 540));
}
