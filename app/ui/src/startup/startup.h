// The steps of the desktop program's start-up, in the order main() runs them.
// Each is its own function so that tests can run one step alone.
#pragma once

#include <faultline/object.h>

#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QString>
#include <QThreadPool>
#include <QUrl>

#include <memory>
#include <string>

namespace core {

constexpr const char* kOrganizationName = "Vexal";
constexpr const char* kApplicationName = "Vexal Studio";
constexpr const char* kApplicationVersion = "1.8";
constexpr const char* kCrashReportSettingsFile = "sentry-settings.json";

// Organisation, application name and version; the C locale for QLocale and
// for the C run-time's numbers.
void setApplicationIdentity();

// Opens the per-launch log and names its directory in the log.
void setUpLaunchLog();

// Five lines: product and version, OS, OS language, build and current CPU
// architecture.
void logEnvironment();

// Starts the crash-report client with `settingsFile` and `dsn`, tags every
// event with "studio.version" and connects the crash-report hook.
void startCrashReporting(const std::string& settingsFile, const std::string& dsn);

// The nine system-information values of the launch event.
sentry::Object systemInformation();

// The message event "Launching application" (logger "main", level info) with
// the system information as extra data.
void sendLaunchEvent();

// Adds every "*.ttf" of each sub-folder of `root` to the font database; a
// refused file is named in a warning.
void loadFonts(const QString& root);

// The classes QML creates by name through the object creator; false at the
// first name that is taken.
bool registerCreatableObjects();

// The context properties RINEX_OBS_FILTERS and RINEX_NAV_FILTERS: the RINEX
// observation and navigation file patterns of the file dialogs.
void setRinexFilterProperties(QQmlContext* context);

// Every context property of the program's QML: the RINEX filters and
// SUPPORT_EMAIL (the support address of the internal error popup, may be
// empty).
void setContextProperties(QQmlContext* context);

// Registers the QML types, loads the fonts, checks the runtime resources,
// registers the metatypes and the object-creator names, then loads
// `mainFile`. Null when a step fails (the program then ends with 1).
std::unique_ptr<QQmlApplicationEngine> startQml(
    const QUrl& mainFile = QUrl(QStringLiteral("qrc:/qml/main.qml")));

// A pool limited to one thread is raised to two; other sizes stay.
void ensureMinimumThreadCount(QThreadPool& pool);

}  // namespace core
