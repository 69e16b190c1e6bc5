// Vexal Studio: the desktop program. Start-up runs on the main thread in one
// fixed order: identity and locale, the per-launch log, the environment log,
// the splash screen, crash reporting, then the QML start-up, the thread pool
// and the event loop.
#include "startup/startup.h"
#include "ui/splash_screen.h"

#include <QApplication>
#include <QIcon>
#include <QThreadPool>

#ifndef VEXAL_CRASH_REPORT_DSN
#define VEXAL_CRASH_REPORT_DSN ""
#endif

int main(int argc, char** argv) {
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication app(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/vexal-studio.ico")));

    core::setApplicationIdentity();
    core::setUpLaunchLog();
    core::logEnvironment();

    std::unique_ptr<QSplashScreen> splash = ui::createSplashScreen();
    if (splash) splash->show();
    QCoreApplication::processEvents();

    core::startCrashReporting(core::kCrashReportSettingsFile, VEXAL_CRASH_REPORT_DSN);
    core::sendLaunchEvent();

    // Declared after the splash screen so that it is destroyed first.
    std::unique_ptr<QQmlApplicationEngine> engine = core::startQml();
    if (!engine) return 1;

    core::ensureMinimumThreadCount(*QThreadPool::globalInstance());
    if (splash) splash->hide();
    return QApplication::exec();
}
