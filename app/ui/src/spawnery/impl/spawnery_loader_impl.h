// The launcher of the service factory program on the local profile: starts
// spawnery as a child of the desktop program, waits for the line with its
// listening address, connects a factory client to it on a pool thread and
// hands the running process with its client over as a SpawneryContext.
#pragma once

#include "spawnery/spawnery_loader.h"
#include "spawnery/spawnery_settings.h"

#include <QFuture>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace clients {
class ClientsFactory;
class SpawneryClient;
}  // namespace clients

namespace core::impl {

// Serves the local profile only.
class SpawneryLoaderImpl : public SpawneryLoader {
public:
    SpawneryLoaderImpl(SpawnerySettings settings, std::shared_ptr<clients::ClientsFactory> clientsFactory);
    ~SpawneryLoaderImpl() override;

    void load() override;
    std::unique_ptr<SpawneryContext> takeContext() override;

    // The port of the first "<host>:<port>" in `line` whose host is
    // "localhost" or an IPv4 address; nothing when the line has none.
    static std::optional<int> readPort(const QString& line);

    // The time a started factory has to announce its address (30 s unless
    // set before load()); then it is stopped and failedToLoad() comes.
    void setAddressLimit(int ms);

private:
    void onStandardOutput(QProcess* process);
    void onProcessError(QProcess* process, QProcess::ProcessError error);
    void onProcessFinished(int exitCode, QProcess::ExitStatus status);
    void onStartTimeout();
    void onAddressAnnounced(QProcess* process, int port);
    void onClientCreated();
    // failedToLoad() for the end of the process, once.
    void reportProcessEnd();
    // The address time limit from the process's start.
    void watchForAddress(QProcess* process);
    void onAddressTimeout(QProcess* process);
    // The first lines before the address are logged, the others counted.
    void logLineBeforeAddress(const QString& line);
    void reportUnloggedLines();

    std::shared_ptr<clients::ClientsFactory> m_clientsFactory;
    std::unique_ptr<SpawneryContext> m_context;
    QString m_executable;
    QString m_logsDir;
    QVariantMap m_argKeys;
    QTimer m_startTimer;
    QTimer m_addressTimer;
    int m_addressLimitMs = 0;
    int m_linesBeforeAddress = 0;

    bool m_announced = false;
    bool m_endReported = false;
    // The client being created on the pool; owned by this loader until taken.
    QFuture<clients::SpawneryClient*> m_pendingClient;
    bool m_clientPending = false;
};

}  // namespace core::impl
