/*
 * Runs an update check as a chain of asynchronous steps over one downloader and one updater.
 * checkForUpdates fetches the configuration, onConfigDownloaded hands it to the updater and starts
 * the updater's own check, and a positive answer in onUpdateCheckFinished fetches the release
 * notes, whose handler emits updatesAvailable. The steps pass data on through m_config and the
 * stored file paths. When the updater finds nothing new, the chain stops without updatesAvailable.
 */
#include "updates/impl/auto_update_manager_impl.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

namespace core {

namespace {

Q_LOGGING_CATEGORY(autoUpdateLogs, "AutoUpdateManager")

// The whole file, or no value (with the warning) when it is missing or
// cannot be opened; `what` names it in the warning ("Config file").
std::optional<QByteArray> readWholeFile(const QString& path, const char* what) {
    if (!QFileInfo::exists(path)) {
        qCWarning(autoUpdateLogs).noquote() << what << path << "doesn't exist";
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(autoUpdateLogs).noquote() << "Couldn't open" << path << "for reading:" << file.errorString();
        return std::nullopt;
    }
    // An empty file gives an empty array, not nullopt, so callers can tell it from a missing one.
    return file.readAll();
}

}  // namespace

std::optional<UpdateConfig> readUpdateConfig(const QString& path) {
    const std::optional<QByteArray> content = readWholeFile(path, "Config file");
    if (!content) return std::nullopt;
    // Broken JSON needs no check of its own: it parses to a null document, whose object() is
    // empty, so the texts come out empty and isValid() refuses them.
    const UpdateConfig config = updateConfigFromJson(QJsonDocument::fromJson(*content).object());
    if (!config.isValid()) {
        qCWarning(autoUpdateLogs).noquote() << "UpdateConfig is invalid:" << toDebugString(config);
        return std::nullopt;
    }
    return config;
}

namespace impl {

AutoUpdateManagerImpl::AutoUpdateManagerImpl(std::unique_ptr<FileDownloader> downloader,
                                             std::unique_ptr<AppUpdater> updater, const QString& updateConfigUrl,
                                             QObject* parent)
    : AutoUpdateManager(parent),
      m_updateConfigUrl(updateConfigUrl.trimmed()),
      m_downloader(std::move(downloader)),
      m_updater(std::move(updater)) {
    connect(m_updater.get(), &AppUpdater::updateCheckFinished, this, &AutoUpdateManagerImpl::onUpdateCheckFinished);
    connect(m_updater.get(), &AppUpdater::failedToStartUpdate, this,
            [] { qCCritical(autoUpdateLogs) << "Failed to start the updater"; });
}

AutoUpdateManagerImpl::~AutoUpdateManagerImpl() = default;

// Set as soon as a configuration is read, before the updater has answered, so a non-empty version
// alone does not mean that an update is on offer.
QString AutoUpdateManagerImpl::newVersion() const { return m_config.version; }
QString AutoUpdateManagerImpl::releaseNotesText() const { return m_releaseNotesText; }

QString AutoUpdateManagerImpl::download(const QUrl& url, std::function<void(bool)> onFinished,
                                        const QString& errorPrefix) {
    if (m_downloader->isRunning()) {
        qCWarning(autoUpdateLogs) << "Download is already in progress";
        return {};
    }
    // The same downloader serves both downloads, so the previous handlers must go first; otherwise
    // onConfigDownloaded would run again when the release notes finish.
    m_downloader->disconnect();
    connect(m_downloader.get(), &FileDownloader::finished, this, std::move(onFinished));
    // Connected before the download starts, because FileDownloaderImpl reports a failure to start
    // through this signal from inside download().
    connect(m_downloader.get(), &FileDownloader::errorOccurred, this,
            [errorPrefix](const QString& error) { qCWarning(autoUpdateLogs).noquote() << errorPrefix << error; });
    const QString path = m_downloader->download(url, m_tempDir->path());
    if (path.isEmpty()) qCWarning(autoUpdateLogs).noquote() << "Couldn't start downloading from" << url.toString();
    return path;
}

void AutoUpdateManagerImpl::checkForUpdates() {
    if (m_updateConfigUrl.isEmpty()) {
        qCInfo(autoUpdateLogs) << "No update information address is set: updates are not checked";
        return;
    }
    if (!m_tempDir) m_tempDir = std::make_unique<QTemporaryDir>();
    if (!m_tempDir->isValid()) {
        qCWarning(autoUpdateLogs).noquote()
            << QStringLiteral("Failed to create a temporary dir: %1. Updates check is aborted!").arg(m_tempDir->errorString());
        return;
    }
    // The path must be taken from the return value, since FileDownloaderImpl passes the name from
    // the URL through uniqueFilePath. It is stored only once download() returns, so a downloader
    // must not emit finished from within that call.
    m_configPath = download(
        QUrl(m_updateConfigUrl), [this](bool success) { onConfigDownloaded(success); },
        QStringLiteral("Error occurred when downloading the config:"));
}

void AutoUpdateManagerImpl::onConfigDownloaded(bool success) {
    if (!success) {
        qCWarning(autoUpdateLogs) << "Failed to download update config";
        return;
    }
    if (const std::optional<UpdateConfig> config = readUpdateConfig(m_configPath)) {
        // The updater needs the configuration before its checkForUpdates() below.
        m_updater->setUpdateConfig(*config);
        m_config = *config;
        Q_EMIT newVersionChanged();
    } else {
        qCWarning(autoUpdateLogs).noquote() << "Failed to parse" << m_configPath;
    }
    // Tests the stored configuration, not the one just read: after an unreadable document, a valid
    // one from an earlier check is still used, while on a first check the empty m_config stops
    // here.
    if (m_config.isValid()) {
        qCInfo(autoUpdateLogs) << "Checking for updates...";
        m_updater->checkForUpdates();
    }
}

void AutoUpdateManagerImpl::onUpdateCheckFinished(bool newVersionAvailable) {
    if (!newVersionAvailable) return;
    qCInfo(autoUpdateLogs).noquote() << "New version available:" << m_config.version;
    m_releaseNotesPath = download(
        QUrl(m_config.releaseNotesUrl), [this](bool success) { onReleaseNotesDownloaded(success); },
        QStringLiteral("Error occurred when downloading the release notes:"));
}

void AutoUpdateManagerImpl::onReleaseNotesDownloaded(bool success) {
    if (!success) {
        qCWarning(autoUpdateLogs) << "Failed to download the release notes file";
        return;
    }
    if (const std::optional<QByteArray> notes = readWholeFile(m_releaseNotesPath, "Release notes file")) {
        m_releaseNotesText = QString::fromUtf8(*notes);
        Q_EMIT releaseNotesTextChanged();
    } else {
        qCWarning(autoUpdateLogs).noquote() << "Failed to parse" << m_releaseNotesPath;
    }
    // Comes after the text is stored, so a listener can already read it. Notes that arrived but
    // cannot be read still announce the release; a failed download has returned above.
    Q_EMIT updatesAvailable();
}

bool AutoUpdateManagerImpl::startUpdate() { return m_updater->startUpdate(); }

}  // namespace impl
}  // namespace core
