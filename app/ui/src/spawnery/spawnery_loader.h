// The launcher of the service factory program: starts spawnery as a child of
// the desktop program, waits for the line with its listening address,
// connects a factory client to it on a pool thread and hands the running
// process with its client over as a SpawneryContext.
#pragma once

#include "spawnery/spawnery_settings.h"

#include <QFuture>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace clients {
class ClientsFactory;
class SpawneryClient;
}  // namespace clients

namespace core {

// The running factory and its client. Destroying it asks the factory to shut
// down (through the client) and then kills the process if it still runs.
class SpawneryContext {
public:
    SpawneryContext();
    ~SpawneryContext();
    SpawneryContext(const SpawneryContext&) = delete;
    SpawneryContext& operator=(const SpawneryContext&) = delete;

    // Kills a running factory and waits up to 1000 ms for its end; true when
    // it is not running afterwards.
    bool terminateProcess();

    QProcess process;
    std::unique_ptr<clients::SpawneryClient> client;  // null until the handshake succeeded
};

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

namespace impl {

// The factory's command line from the local profile's "arg_keys".
class SpawneryArgsBuilder {
public:
    enum class Kind { LogFile = 0, Parent = 1 };

    SpawneryArgsBuilder(QString executable, QString logsDir, QVariantMap argKeys);

    // For each argument name in ascending order whose value is known: its
    // switch, then the value. Unknown names are skipped with a warning.
    QStringList build() const;
    // "<log folder>/<executable's file name>.log", or the desktop program's
    // process id; empty when it cannot be had.
    QString argumentValue(Kind kind) const;
    // "<log folder>/<executable's file name>", the log folder being logs_dir
    // beside the program or, when that is empty, the per-launch log folder;
    // empty without a folder.
    QString logFileBase() const;

private:
    QString m_executable;
    QString m_logsDir;
    QVariantMap m_argKeys;
};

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

}  // namespace impl
}  // namespace core
