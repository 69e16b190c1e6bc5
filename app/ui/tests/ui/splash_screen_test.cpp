// The splash screen: a third of the primary screen wide, in pixels.

#include "ui/splash_screen.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include <cmath>
#include <cstdlib>
#include <memory>

// Checks the splash picture's width twice: first the arithmetic alone on made-up screens, then the
// real splash screen on the primary screen. The second test reuses the function checked by the
// first to get the width it expects.
TEST(SplashScreen, PixelWidthIsAThirdOfTheScreen) {
    struct Row {
        int width;
        qreal ratio;
        int pixels;
    } rows[] = {
        {1920, 1.0, 640}, {1280, 1.5, 640}, {1366, 1.0, 455}, {1000, 1.0, 333},
        {1001, 1.0, 334}, {1, 1.5, 1} /* 0.5 rounds away from zero */, {2560, 1.25, 1067},
    };
    // The width is multiplied by the ratio, divided by three and rounded: 2560 x 1.25 = 3200, a
    // third is 1066.67, so 1067.
    for (const Row& row : rows)
        EXPECT_EQ(ui::splashPixelWidth(row.width, row.ratio), row.pixels) << row.width << " x " << row.ratio;
}

TEST(SplashScreen, ThirdOfThePrimaryScreenWide) {
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    // Qt reports the size in device-independent pixels; the ratio turns it into physical ones.
    const int screenPixels = qRound(screen->size().width() * screen->devicePixelRatio());
    if (const char* expected = std::getenv("VEXAL_TEST_SCREEN_WIDTH")) {
        ASSERT_EQ(screenPixels, std::atoi(expected)) << "the X server was started with another size";
    }

    std::unique_ptr<QSplashScreen> splash = ui::createSplashScreen();
    ASSERT_NE(splash, nullptr);
    const QPixmap picture = splash->pixmap();
    EXPECT_EQ(picture.width(), ui::splashPixelWidth(screen->size().width(), screen->devicePixelRatio()));
    // A literal width, so this check does not lean on splashPixelWidth.
    if (screenPixels == 1920) {
        EXPECT_EQ(picture.width(), 640);
    }
    // 640 wide gives 360 high; one pixel is left for rounding.
    EXPECT_NEAR(picture.height(), picture.width() * 540.0 / 960.0, 1.0);  // the picture's proportions
    EXPECT_EQ(picture.devicePixelRatio(), screen->devicePixelRatio());
    splash->show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(splash->isVisible());
    splash->hide();
}
