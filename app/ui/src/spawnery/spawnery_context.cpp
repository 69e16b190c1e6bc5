#include "spawnery/spawnery_context.h"

#include "clients/spawnery_client.h"

#include <QDebug>
#include <QLoggingCategory>

namespace core {

namespace {

Q_LOGGING_CATEGORY(contextLogs, "SpawneryContext")

constexpr int kKillWaitMs = 1000;

}  // namespace

SpawneryContext::SpawneryContext() = default;

SpawneryContext::~SpawneryContext() {
    // Nobody observes the end of the process: the kill below delivers the
    // process's last signals at once, and an observer (a launcher that still
    // holds this context) may be half destroyed.
    QObject::disconnect(&process, nullptr, nullptr, nullptr);
    // Destroying the client sends the factory its Shutdown call.
    client.reset();
    if (terminateProcess()) qCInfo(contextLogs) << "Spawnery process has been successfully terminated";
}

bool SpawneryContext::terminateProcess() {
    if (process.state() == QProcess::NotRunning) return true;
    process.kill();
    if (process.waitForFinished(kKillWaitMs) || process.state() == QProcess::NotRunning) return true;
    qCCritical(contextLogs) << "Could not forcefully kill the Spawnery process";
    return false;
}

}  // namespace core
