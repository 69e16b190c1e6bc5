/*
 * Takes the process from a bare application object to a loaded QML window in separate steps that
 * share little beyond Qt's global state and a few singletons. The identity and locales come first,
 * because later output depends on them. The log's set-up result stays in LocalLogging, so
 * startQml() can report it again once a window exists. In startQml() everything the main QML file
 * relies on is registered before the engine loads it, and a null engine is the only failure signal
 * the caller gets.
 */
#include "startup/startup.h"

#include "diagnostics/impl/logs_exporter_impl.h"
#include "diagnostics/local_logging.h"
#include "diagnostics/logs_exporter.h"
#include "diagnostics/sentry_handler.h"
#include "inputs/file_name_filter.h"
#include "qml_bridge/object_creator.h"
#include "resources/runtime_resources.h"
#include "startup/qml_registration.h"
#include "updates/update_settings.h"

#include <faultline/client.h>
#include <faultline/events.h>

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFontDatabase>
#include <QLocale>
#include <QLoggingCategory>
#include <QQmlContext>
#include <QSysInfo>

#include <clocale>

namespace core {

namespace {

Q_LOGGING_CATEGORY(startupLogs, "Startup")

constexpr const char* kRinexObservationFilters = "*.rnx *.obs *.[0-9][0-9]O";
// Two digits stand for the year in the short RINEX names, so "site0010.24N" matches here while
// "site0010.24O" matches only the observation list. "*.rnx" is in both lists because that
// extension does not tell the two kinds apart.
constexpr const char* kRinexNavigationFilters = "*.rnx *.nav *.[0-9][0-9][CGHILNQP]";

}  // namespace

void setApplicationIdentity() {
    QCoreApplication::setOrganizationName(QString::fromLatin1(kOrganizationName));
    QCoreApplication::setApplicationName(QString::fromLatin1(kApplicationName));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(kApplicationVersion));
    // This changes only default-constructed QLocale objects. QLocale::system() still describes the
    // user's settings, which is why the environment report can name the OS language.
    QLocale::setDefault(QLocale(QLocale::C, QLocale::AnyCountry));
    // On Unix the QCoreApplication constructor adopts the user's locale for the C run-time, so
    // this must run after the application object is made. Otherwise strtod() in a comma locale
    // would read "1.5" as 1.
    std::setlocale(LC_NUMERIC, "C");
}

void setUpLaunchLog() {
    LocalLogging* logging = LocalLogging::instance();
    // A failure does not stop the launch; startQml() asks for the problem again when there is a
    // window.
    if (logging->setUp())
        qInfo() << "Current session logs directory:" << logging->logsDirPath();
    else
        qWarning() << "Failed to set up local logging";
}

void logEnvironment() {
    qInfo() << "Vexal studio" << kApplicationVersion;
    qInfo() << "OS:" << QSysInfo::prettyProductName();
    qInfo() << "OS language:" << QLocale::system().nativeLanguageName();
    qInfo() << "Build CPU architecture:" << QSysInfo::buildCpuArchitecture();
    qInfo() << "Current CPU architecture:" << QSysInfo::currentCpuArchitecture();
}

void startCrashReporting(const std::string& settingsFile, const std::string& dsn) {
    sentry::Client::setup(settingsFile, dsn);
    sentry::Client::run();
    sentry::Client::addTag("studio.version", kApplicationVersion);
    // The returned handler is dropped on purpose: the call is made for the hook that comes with
    // the instance.
    SentryHandler::instance();
}

sentry::Object systemInformation() {
    const QString product = QSysInfo::prettyProductName();
    sentry::Object system;
    system.insert("Kernel type", QSysInfo::kernelType().toStdString());
    system.insert("Kernel version", QSysInfo::kernelVersion().toStdString());
    // Only the first word is kept, so "Ubuntu 22.04" gives "Ubuntu"; the version goes into its own
    // entry. split() returns at least one element even for an empty string, so first() is always
    // valid.
    system.insert("OS name", product.split(QLatin1Char(' ')).first().toStdString());
    system.insert("OS version", QSysInfo::productVersion().toStdString());
    system.insert("OS language", QLocale::system().nativeLanguageName().toStdString());
    // qVersion() is the Qt library loaded at run time, which can differ from the one compiled
    // against.
    system.insert("Qt version", std::string(qVersion()));
    system.insert("Qt build", QSysInfo::buildAbi().toStdString());
    // This value and the next differ when the program runs under emulation, for example an x86_64
    // build on an arm64 machine.
    system.insert("Build CPU architecture", QSysInfo::buildCpuArchitecture().toStdString());
    system.insert("Current CPU architecture", QSysInfo::currentCpuArchitecture().toStdString());
    return system;
}

void sendLaunchEvent() {
    sentry::events::Message launch("main", sentry::Level::Info, "Launching application");
    launch.extra = sentry::Object(systemInformation());
    launch.capture();
}

void loadFonts(const QString& root) {
    // Exactly one folder level is searched: "root/Family/a.ttf" is loaded, while "root/a.ttf" and
    // anything deeper are passed over. A missing root gives an empty list and no warning.
    const QFileInfoList families =
        QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& family : families) {
        const QFileInfoList files = QDir(family.absoluteFilePath())
                                        .entryInfoList({QStringLiteral("*.ttf")}, QDir::Files, QDir::Unsorted);
        for (const QFileInfo& file : files)
            if (QFontDatabase::addApplicationFont(file.absoluteFilePath()) < 0)
                qWarning() << "Couldn't load a font from" << file.absoluteFilePath();
    }
}

bool registerCreatableObjects() {
    ObjectCreator* creator = ObjectCreator::instance();
    // In this order; the first refusal ends the list.
    return creator->registerType<impl::LogsExporterImpl>(QStringLiteral("LogsExporter")) &&
           creator->registerType<FileNameFilter>(QStringLiteral("FileNameFilter"));
}

void setRinexFilterProperties(QQmlContext* context) {
    context->setContextProperty(QStringLiteral("RINEX_OBS_FILTERS"), QString::fromLatin1(kRinexObservationFilters));
    context->setContextProperty(QStringLiteral("RINEX_NAV_FILTERS"), QString::fromLatin1(kRinexNavigationFilters));
}

void setContextProperties(QQmlContext* context) {
    setRinexFilterProperties(context);
    // The address is read once, here; QML keeps this value even if the setting changes later.
    context->setContextProperty(QStringLiteral("SUPPORT_EMAIL"), UpdateSettings::supportEmail());
}

std::unique_ptr<QQmlApplicationEngine> startQml(const QUrl& mainFile) {
    // Types must be known before load(), which resolves the imports of the main file.
    registerQmlTypes();
    loadFonts(QStringLiteral(":/fonts"));
    // Start-up blocks the event loop, so pending events such as repaints are handled between the
    // long steps.
    QCoreApplication::processEvents();
    if (!RuntimeResources::allReady()) {
        qCritical() << "Failed to setup core resources!";
        return nullptr;
    }
    registerMetaTypes();
    if (!registerCreatableObjects()) return nullptr;
    QCoreApplication::processEvents();

    auto engine = std::make_unique<QQmlApplicationEngine>();
    // Set before load(), because bindings that run while the file loads would otherwise find these
    // names undefined.
    setContextProperties(engine->rootContext());
    engine->addImportPath(QStringLiteral("qrc:/"));
    engine->load(mainFile);
    // load() returns nothing, so an empty root list is the sign of failure. This holds for local
    // and qrc files, which load synchronously; a network address would still be loading here.
    if (engine->rootObjects().isEmpty()) return nullptr;
    // The window is there to say so: a launch without its log file cannot
    // give a technical report.
    const QString logProblem = LocalLogging::instance()->setupProblem();
    if (!logProblem.isEmpty()) qCCritical(startupLogs).noquote() << logProblem;
    return engine;
}

void ensureMinimumThreadCount(QThreadPool& pool) {
    // The default limit is the number of cores, so a single-core machine would get one worker, and
    // one long task would hold up all others in the pool. 1 becomes 2, while 4 stays 4.
    if (pool.maxThreadCount() == 1) pool.setMaxThreadCount(2);
}

}  // namespace core
