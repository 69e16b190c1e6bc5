// The application's own updates: the update information document that the
// maker's update server publishes, and the updater that asks the installer's
// maintenance tool (beside the executable) whether it offers that release
// and starts it.
#pragma once

#include <QFutureWatcher>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace core {

// What the update information document ("update-config.json") says.
struct UpdateConfig {
    QString version;          // "version": the display version
    QString mappedVersion;    // "mapped_semantic_version": as the maintenance tool lists it
    QString releaseNotesUrl;  // "release_notes_url"
    QJsonObject platformSpecific;  // "platform"/<this platform>: "maintenance_tool"

    // The three texts are set and the release notes URL is a valid URL.
    bool isValid() const;
};

// "[UpdateConfig = version:..., mappedVersion:..., releaseNotesUrl:...,
// platformSpecific:{...}]"
QString toDebugString(const UpdateConfig& config);

// The key of the running platform's section under "platform": "linux", or
// "windows" on Windows.
QString updatePlatformKey();

// The document read from a JSON object (missing keys read as empty).
UpdateConfig updateConfigFromJson(const QJsonObject& document);

class AppUpdater : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void setUpdateConfig(const UpdateConfig& config) = 0;
    // Asks the maintenance tool in the background; updateCheckFinished() or
    // updateCheckFailed() follows.
    virtual void checkForUpdates() = 0;
    // Starts the maintenance tool's updater; true once it runs. False (with
    // failedToStartUpdate()) when it could not be started.
    virtual bool startUpdate() = 0;

Q_SIGNALS:
    void updateCheckFinished(bool newVersionAvailable);
    void updateCheckFailed();
    void failedToStartUpdate();
};

namespace impl {

class AppUpdaterImpl : public AppUpdater {
    Q_OBJECT
public:
    // The maintenance tool's path is taken relative to the program's folder.
    explicit AppUpdaterImpl(QObject* parent = nullptr);
    // ... or relative to `applicationDir`.
    explicit AppUpdaterImpl(const QString& applicationDir, QObject* parent = nullptr);
    // A running check goes on with its own copies and reports to nobody.
    ~AppUpdaterImpl() override;

    void setUpdateConfig(const UpdateConfig& config) override;
    void checkForUpdates() override;
    bool startUpdate() override;

    // `applicationDir`/`relativePath` when the path is relative and stays in
    // that folder (no root, drive or ".." component); empty otherwise.
    static QString maintenanceToolPath(const QString& applicationDir, const QString& relativePath);
    // Runs `toolPath` with "check-updates" (at most 30 s) and reads the
    // "<updates>" fragment of its output: true when it offers `appName` at
    // `mappedVersion`, false when not, no value when the tool failed.
    static std::optional<bool> runUpdateCheck(const QString& toolPath, const QString& mappedVersion,
                                              const QString& appName);

private:
    struct Private {
        QString toolPath;
        QString mappedVersion;
        QFutureWatcher<std::optional<bool>> watcher;
    };

    QString m_applicationDir;
    std::unique_ptr<Private> d;
};

}  // namespace impl
}  // namespace core
