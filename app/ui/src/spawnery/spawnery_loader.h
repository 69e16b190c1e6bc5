// The launcher of the service factory program: starts spawnery as a child of
// the desktop program, waits for the line with its listening address,
// connects a factory client to it on a pool thread and hands the running
// process with its client over as a SpawneryContext.
#pragma once

#include "spawnery/spawnery_context.h"

#include <QObject>

#include <memory>

namespace core {

class SpawneryLoader : public QObject {
    Q_OBJECT
public:
    // Starts the factory; the outcome comes as loaded() or failedToLoad().
    virtual void load() = 0;
    // The context once, null afterwards.
    virtual std::unique_ptr<SpawneryContext> takeContext() = 0;

Q_SIGNALS:
    // The context holds a connected factory client.
    void loaded();
    // The factory did not start, ended before announcing its address, or no
    // client could be connected to it.
    void failedToLoad();
};

}  // namespace core
