// The updater on the installer's maintenance tool: its path comes from the
// update information document relative to the program's folder, the check
// runs the tool in the background and reads its answer.
#pragma once

#include "updates/app_updater.h"

#include <QFutureWatcher>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace core::impl {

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

}  // namespace core::impl
