// Makes the processing manager for the QML window, on the service factory
// that "spawnery.json" beside the program describes.
#pragma once

#include "jobs/processing_manager.h"

#include <QObject>

namespace core {

// Creatable from QML; builds managers from "spawnery.json" beside the program.
class ProcessingManagerFactory : public QObject {
    Q_OBJECT
public:
    explicit ProcessingManagerFactory(QObject* parent = nullptr);

    // A new manager (owned by the caller), which starts its service factory
    // at once; null, with a critical message, when "spawnery.json" cannot be
    // read.
    Q_INVOKABLE core::ProcessingManager* makeProcessingManager();
};

}  // namespace core
