// The update check that the main window runs once per start: the update
// information document, the maintenance tool's answer and the release notes.
// QML shows the release notes in a popup and starts the update from there.
#pragma once

#include "updates/app_updater.h"
#include "updates/file_downloader.h"

#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace core {

class AutoUpdateManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString newVersion READ newVersion NOTIFY newVersionChanged)
    Q_PROPERTY(QString releaseNotesText READ releaseNotesText NOTIFY releaseNotesTextChanged)
public:
    using QObject::QObject;

    // Downloads the document, asks the maintenance tool and, when it offers
    // the release, downloads the release notes; updatesAvailable() follows.
    // Does nothing (one info line) while no document address is set.
    Q_INVOKABLE virtual void checkForUpdates() = 0;
    // Starts the maintenance tool's updater: true once it runs, false (with
    // the critical "Failed to start the updater") when it could not start.
    Q_INVOKABLE virtual bool startUpdate() = 0;
    virtual QString newVersion() const = 0;
    virtual QString releaseNotesText() const = 0;

Q_SIGNALS:
    void updatesAvailable();
    void newVersionChanged();
    void releaseNotesTextChanged();
};

class AutoUpdateManagerFactory : public QObject {
    Q_OBJECT
public:
    explicit AutoUpdateManagerFactory(QObject* parent = nullptr) : QObject(parent) {}

    // A new manager without parent (QML owns it) on the update information
    // address of the update settings.
    Q_INVOKABLE core::AutoUpdateManager* createAutoUpdateManager();
};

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
