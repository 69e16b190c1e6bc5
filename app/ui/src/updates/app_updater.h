// The application's own updates: the updater that asks the installer's
// maintenance tool (beside the executable) whether it offers the release of
// the update information document, and starts it.
#pragma once

#include "updates/update_config.h"

#include <QObject>

namespace core {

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

}  // namespace core
