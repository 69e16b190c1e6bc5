// The update check on a file downloader and an application updater: the
// update information document is downloaded into a temporary folder and
// read, the updater asks the maintenance tool, and the release notes of an
// offered release are downloaded and read.
#pragma once

#include "updates/app_updater.h"
#include "updates/auto_update_manager.h"
#include "updates/file_downloader.h"
#include "updates/update_config.h"

#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace core {

// The document at `path`: no value (with a warning) when it is missing,
// unreadable or not a valid update configuration. Content that is not a JSON
// object reads as an empty one.
std::optional<UpdateConfig> readUpdateConfig(const QString& path);

namespace impl {

class AutoUpdateManagerImpl : public AutoUpdateManager {
    Q_OBJECT
public:
    AutoUpdateManagerImpl(std::unique_ptr<FileDownloader> downloader, std::unique_ptr<AppUpdater> updater,
                          const QString& updateConfigUrl, QObject* parent = nullptr);
    ~AutoUpdateManagerImpl() override;

    void checkForUpdates() override;
    bool startUpdate() override;
    QString newVersion() const override;
    QString releaseNotesText() const override;

private:
    // Downloads `url` into the temporary folder with only these connections
    // on the downloader; the file's path, empty when nothing was started.
    QString download(const QUrl& url, std::function<void(bool)> onFinished, const QString& errorPrefix);
    void onConfigDownloaded(bool success);
    void onUpdateCheckFinished(bool newVersionAvailable);
    void onReleaseNotesDownloaded(bool success);

    QString m_updateConfigUrl;
    QString m_configPath;
    UpdateConfig m_config;
    std::unique_ptr<FileDownloader> m_downloader;
    std::unique_ptr<AppUpdater> m_updater;
    // Made by the first check with an address, so a program that checks
    // nothing leaves no folder behind.
    std::unique_ptr<QTemporaryDir> m_tempDir;
    QString m_releaseNotesPath;
    QString m_releaseNotesText;
};

}  // namespace impl
}  // namespace core
