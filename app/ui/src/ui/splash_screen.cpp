/*
 * Builds the start-up picture, scaled in device pixels for the primary screen.
 */
#include "ui/splash_screen.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPixmap>
#include <QScreen>

#include <cmath>

namespace ui {

namespace {

Q_LOGGING_CATEGORY(splashLogs, "SplashScreen")

}  // namespace

int splashPixelWidth(int logicalWidth, qreal devicePixelRatio) {
    // A width of 1920 at ratio 1.5 gives 1920 * 1.5 / 3 = 960 device pixels, which is 640 logical
    // ones.
    return static_cast<int>(std::round(logicalWidth * devicePixelRatio / 3.0));
}

std::unique_ptr<QSplashScreen> createSplashScreen() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        qCCritical(splashLogs) << "Primary screen has not been found";
        return nullptr;
    }
    const qreal ratio = screen->devicePixelRatio();
    QPixmap picture = QPixmap(QStringLiteral(":/images/splash.png"))
                          .scaledToWidth(splashPixelWidth(screen->size().width(), ratio),
                                         Qt::SmoothTransformation);
    // Set after scaling, which counts device pixels; without it the 960-pixel picture would show
    // 960 logical pixels wide.
    picture.setDevicePixelRatio(ratio);
    return std::make_unique<QSplashScreen>(picture);
}

}  // namespace ui
