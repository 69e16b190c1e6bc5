// Makes the update check for QML: a manager on the real downloader and
// maintenance tool, asking the update information address of the update
// settings.
#pragma once

#include "updates/auto_update_manager.h"

#include <QObject>

namespace core {

class AutoUpdateManagerFactory : public QObject {
    Q_OBJECT
public:
    explicit AutoUpdateManagerFactory(QObject* parent = nullptr) : QObject(parent) {}

    // A new manager without parent (QML owns it) on the update information
    // address of the update settings.
    Q_INVOKABLE core::AutoUpdateManager* createAutoUpdateManager();
};

}  // namespace core
