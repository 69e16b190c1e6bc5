/*
 * Asks an external maintenance tool whether a release is on offer and can launch that tool's
 * updater. setUpdateConfig() has to come first, since it stores the tool path and version the
 * other calls use; without a path a check fails and a start is refused. The check runs on a pool
 * thread, and the future watcher brings its result back to the object's own thread, where it turns
 * into one signal.
 */
#include "updates/impl/app_updater_impl.h"

#include "resources/file_utils.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>
#include <QXmlStreamReader>
#include <QtConcurrent>

namespace core::impl {

namespace {

Q_LOGGING_CATEGORY(appUpdaterLogs, "AppUpdaterWindows")

constexpr int kCheckTimeoutMs = 30000;

}  // namespace


AppUpdaterImpl::AppUpdaterImpl(QObject* parent) : AppUpdaterImpl(FileUtils::applicationDirPath(), parent) {}

AppUpdaterImpl::AppUpdaterImpl(const QString& applicationDir, QObject* parent)
    : AppUpdater(parent), m_applicationDir(applicationDir), d(std::make_unique<Private>()) {
    connect(&d->watcher, &QFutureWatcher<std::optional<bool>>::finished, this, [this] {
        const std::optional<bool> result = d->watcher.result();
        // No value means the tool gave no usable answer; a value of false is a successful check
        // that found nothing.
        if (result) {
            qCInfo(appUpdaterLogs) << "Updates check finished.";
            Q_EMIT updateCheckFinished(*result);
        } else {
            qCWarning(appUpdaterLogs) << "Update check failed.";
            Q_EMIT updateCheckFailed();
        }
    });
}

// The watcher's destructor does not wait for the worker, so the check may still be running;
// disconnecting keeps its result from reaching a half-destroyed object.
AppUpdaterImpl::~AppUpdaterImpl() { d->watcher.disconnect(this); }

QString AppUpdaterImpl::maintenanceToolPath(const QString& applicationDir, const QString& relativePath) {
    if (applicationDir.isEmpty() || relativePath.isEmpty()) return {};
    // Either separator counts: the document may be written for Windows.
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    // Outside Windows, QDir does not see "C:\tool.exe" as absolute, so a colon in second place is
    // tested by hand.
    const bool drive = relativePath.size() > 1 && relativePath.at(1) == QLatin1Char(':');
    if (QDir::isAbsolutePath(relativePath) || relativePath.startsWith(QLatin1Char('/')) ||
        relativePath.startsWith(QLatin1Char('\\')) || drive)
        return {};
    // Whole components are compared: "..\tool" is refused, while "a..b/tool" is accepted.
    if (relativePath.split(separators).contains(QStringLiteral(".."))) return {};
    return applicationDir + QLatin1Char('/') + relativePath;
}

void AppUpdaterImpl::setUpdateConfig(const UpdateConfig& config) {
    const QString tool = config.platformSpecific.value(QLatin1String("maintenance_tool")).toString();
    d->toolPath = maintenanceToolPath(m_applicationDir, tool);
    // A document that names no tool is not warned about; in both cases the path from an earlier
    // configuration is replaced by an empty one.
    if (!tool.isEmpty() && d->toolPath.isEmpty())
        qCWarning(appUpdaterLogs).noquote()
            << "The maintenance tool must lie inside the application directory, refused:" << tool;
    d->mappedVersion = config.mappedVersion;
    qCInfo(appUpdaterLogs).noquote() << "Maintenance Tool path:" << d->toolPath;
}

std::optional<bool> AppUpdaterImpl::runUpdateCheck(const QString& toolPath, const QString& mappedVersion,
                                                   const QString& appName) {
    // Runs on a worker thread, so it uses only its arguments and a process object local to that
    // thread.
    QProcess process;
    if (!toolPath.isEmpty()) process.start(toolPath, {QStringLiteral("check-updates")}, QIODevice::ReadWrite);
    // waitForFinished() also returns false when the tool could not be started, so this branch
    // covers more than a timeout. Only a process that is still alive needs killing.
    if (toolPath.isEmpty() || !process.waitForFinished(kCheckTimeoutMs)) {
        qCWarning(appUpdaterLogs) << "Error checking for updates: process timeout";
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(1000);
        }
        return std::nullopt;
    }
    // UnknownError is what QProcess reports when no error has occurred, so any other value is a
    // failure.
    if (process.error() != QProcess::UnknownError) {
        qCWarning(appUpdaterLogs).noquote() << "Error checking for updates:" << process.errorString();
        return std::nullopt;
    }

    const QString output = QString::fromUtf8(process.readAllStandardOutput());
    // The tool may print other text around the XML, so only the first complete fragment is parsed,
    // across line breaks and in any letter case.
    static const QRegularExpression fragment(
        QStringLiteral("<updates>.+?</updates>"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = fragment.match(output);
    QXmlStreamReader xml(match.captured(0));
    // Without a fragment the loop is skipped and the answer is false. Name and version must match
    // exactly on the same element: an offer of "1.8.0" does not satisfy "1.8".
    while (match.hasMatch() && !xml.atEnd() && !xml.hasError()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != QLatin1String("update")) continue;
        const QXmlStreamAttributes attributes = xml.attributes();
        if (attributes.value(QLatin1String("name")) == appName &&
            attributes.value(QLatin1String("version")) == mappedVersion)
            return true;
    }
    qCInfo(appUpdaterLogs) << "No updates available!";
    return false;
}

// The application name set at start-up must equal the update's name in the tool's answer. Calling
// this again during a check makes the watcher follow the new one, and the earlier result is not
// reported.
void AppUpdaterImpl::checkForUpdates() {
    // The check works on copies: it may outlive this object.
    d->watcher.setFuture(QtConcurrent::run(&AppUpdaterImpl::runUpdateCheck, d->toolPath, d->mappedVersion,
                                           QCoreApplication::applicationName()));
}

bool AppUpdaterImpl::startUpdate() {
    qCInfo(appUpdaterLogs) << "Starting the updater...";
    // A detached process outlives this program, and true means only that it started, not that an
    // update succeeded.
    if (d->toolPath.isEmpty() || !QProcess::startDetached(d->toolPath, {QStringLiteral("--start-updater")})) {
        qCWarning(appUpdaterLogs).noquote() << "Failed to start detached updater with" << d->toolPath;
        Q_EMIT failedToStartUpdate();
        return false;
    }
    return true;
}

}  // namespace core::impl
