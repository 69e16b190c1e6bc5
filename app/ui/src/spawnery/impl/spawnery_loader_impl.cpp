#include "spawnery/impl/spawnery_loader_impl.h"

#include "clients/clients_factory.h"
#include "clients/spawnery_client.h"
#include "resources/file_utils.h"
#include "spawnery/impl/spawnery_args_builder.h"

#include <QDebug>
#include <QFutureWatcher>
#include <QLoggingCategory>
#include <QMetaEnum>
#include <QRegularExpression>
#include <QThread>
#include <QtConcurrent>

namespace core::impl {

namespace {

Q_LOGGING_CATEGORY(loaderLogs, "SpawneryLoader")

constexpr int kStartLimitMs = 10000;
// A started factory that has not announced its address by then is given up.
constexpr int kAddressLimitMs = 30000;
// Lines the factory writes before its address that reach the log; the rest
// are only counted. A longer line is cut, and output that grows this long
// without a line end is dropped as one line.
constexpr int kLoggedLinesBeforeAddress = 20;
constexpr int kLoggedLineLength = 300;
constexpr qint64 kLongestLine = 64 * 1024;

using ClientWatcher = QFutureWatcher<clients::SpawneryClient*>;

// One line of the factory's output as text, without its line end.
QString outputLine(const QByteArray& bytes) {
    QString line = QString::fromLocal8Bit(bytes);
    while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r'))) line.chop(1);
    return line;
}

// Reads and forgets whatever the process wrote, so that its pipes never fill
// and nothing collects in the desktop program.
void drainOutput(QProcess* process) {
    const auto drainOut = [process] { process->readAllStandardOutput(); };
    const auto drainErr = [process] { process->readAllStandardError(); };
    QObject::connect(process, &QProcess::readyReadStandardOutput, process, drainOut);
    QObject::connect(process, &QProcess::readyReadStandardError, process, drainErr);
    drainOut();
    drainErr();
}

}  // namespace

SpawneryLoaderImpl::SpawneryLoaderImpl(SpawnerySettings settings,
                                       std::shared_ptr<clients::ClientsFactory> clientsFactory)
    : m_clientsFactory(std::move(clientsFactory)), m_context(std::make_unique<SpawneryContext>()) {
    if (const auto* local = std::get_if<SpawnerySettings::LocalProfile>(&settings.settings);
        local && settings.profile == SpawnerySettings::ConnectionProfile::Local) {
        m_executable = local->executable;
        m_logsDir = local->logs_dir;
        m_argKeys = local->arg_keys;
    } else {
        qCWarning(loaderLogs) << "These SpawnerySettings doesn't suite" << settings.profile << "profile";
    }
}

SpawneryLoaderImpl::~SpawneryLoaderImpl() {
    // A client still being connected is waited for (at most the connection
    // limit) and closed here, before the factory process goes.
    if (m_clientPending) {
        m_pendingClient.waitForFinished();
        delete m_pendingClient.result();
    }
}

void SpawneryLoaderImpl::load() {
    if (!m_context) return;
    QProcess* process = &m_context->process;
    process->setProgram(FileUtils::applicationFilePath(m_executable));
    process->setArguments(SpawneryArgsBuilder(m_executable, m_logsDir, m_argKeys).build());
    m_startTimer.setSingleShot(true);

    connect(process, &QProcess::readyReadStandardOutput, this, [this, process] { onStandardOutput(process); });
    // The factory's error output is its own (its log file holds what matters):
    // read and dropped so that the pipe never fills, never logged here.
    connect(process, &QProcess::readyReadStandardError, process, [process] { process->readAllStandardError(); });
    connect(process, &QProcess::errorOccurred, this,
            [this, process](QProcess::ProcessError error) { onProcessError(process, error); });
    connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            &SpawneryLoaderImpl::onProcessFinished);
    connect(&m_startTimer, &QTimer::timeout, this, &SpawneryLoaderImpl::onStartTimeout);
    connect(process, &QProcess::errorOccurred, &m_startTimer, &QTimer::stop);
    connect(process, &QProcess::started, &m_startTimer, &QTimer::stop);
    watchForAddress(process);

    m_startTimer.start(kStartLimitMs);
    process->start(QIODevice::ReadOnly);
}

void SpawneryLoaderImpl::setAddressLimit(int ms) { m_addressLimitMs = ms; }

void SpawneryLoaderImpl::watchForAddress(QProcess* process) {
    m_addressLimitMs = m_addressLimitMs > 0 ? m_addressLimitMs : kAddressLimitMs;
    m_addressTimer.setSingleShot(true);
    connect(process, &QProcess::started, this, [this] { m_addressTimer.start(m_addressLimitMs); });
    connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), &m_addressTimer, &QTimer::stop);
    connect(&m_addressTimer, &QTimer::timeout, this, [this, process] { onAddressTimeout(process); });
}

void SpawneryLoaderImpl::onAddressTimeout(QProcess* process) {
    if (m_announced) return;
    // Nothing from this factory is used any more: it is stopped, and its end
    // is no second failure.
    QObject::disconnect(process, nullptr, this, nullptr);
    QObject::disconnect(process, nullptr, &m_startTimer, nullptr);
    m_startTimer.stop();
    reportUnloggedLines();
    qCCritical(loaderLogs).noquote() << QStringLiteral(
        "Spawnery process has not announced its address within %1 s of its start: it is stopped")
                                            .arg(m_addressLimitMs / 1000.0);
    if (m_context) m_context->terminateProcess();
    m_endReported = true;
    Q_EMIT failedToLoad();
}

void SpawneryLoaderImpl::logLineBeforeAddress(const QString& line) {
    if (m_linesBeforeAddress++ >= kLoggedLinesBeforeAddress) return;
    QString shown = line.left(kLoggedLineLength);
    if (shown.size() < line.size()) shown += QStringLiteral("... (%1 characters)").arg(line.size());
    qCInfo(loaderLogs).noquote() << "Spawnery output before its address:" << shown;
    if (m_linesBeforeAddress == kLoggedLinesBeforeAddress)
        qCInfo(loaderLogs).noquote() << "Further output of Spawnery before its address is counted, not logged";
}

void SpawneryLoaderImpl::reportUnloggedLines() {
    if (m_linesBeforeAddress <= kLoggedLinesBeforeAddress) return;
    qCInfo(loaderLogs).noquote() << QStringLiteral("Spawnery wrote %1 lines before its address, %2 of them not logged")
                                        .arg(m_linesBeforeAddress)
                                        .arg(m_linesBeforeAddress - kLoggedLinesBeforeAddress);
    m_linesBeforeAddress = kLoggedLinesBeforeAddress;  // reported once
}

std::unique_ptr<SpawneryContext> SpawneryLoaderImpl::takeContext() { return std::move(m_context); }

std::optional<int> SpawneryLoaderImpl::readPort(const QString& line) {
    static const QRegularExpression pattern(
        QStringLiteral("(localhost|%1):(%2)")
            .arg(QStringLiteral("([0-9]{1,3}\\.){3}[0-9]{1,3}"), QStringLiteral("[0-9][0-9]{0,4}")));
    const QRegularExpressionMatch match = pattern.match(line);
    if (!match.hasMatch()) return std::nullopt;
    bool ok = false;
    const int port = match.captured(3).toInt(&ok);
    return ok ? port : 0;
}

void SpawneryLoaderImpl::onStandardOutput(QProcess* process) {
    // Whole lines only: a line that has not ended yet waits for its end,
    // unless it grows past any address line.
    while (!m_announced) {
        if (!process->canReadLine()) {
            if (process->bytesAvailable() < kLongestLine) return;
            process->read(process->bytesAvailable());
            logLineBeforeAddress(QStringLiteral("(%1 bytes without a line end, dropped)").arg(kLongestLine));
            continue;
        }
        const QString line = outputLine(process->readLine());
        if (const std::optional<int> port = readPort(line)) {
            reportUnloggedLines();
            onAddressAnnounced(process, *port);
            return;
        }
        logLineBeforeAddress(line);
    }
}

void SpawneryLoaderImpl::onAddressAnnounced(QProcess* process, int port) {
    m_announced = true;
    m_addressTimer.stop();
    // From now on this launcher observes no output, error or end of the
    // process; its output keeps being read and dropped.
    QObject::disconnect(process, nullptr, this, nullptr);
    QObject::disconnect(process, nullptr, &m_startTimer, nullptr);
    m_startTimer.stop();
    drainOutput(process);

    const QString address = QStringLiteral("%1:%2").arg(QStringLiteral("localhost")).arg(port);
    auto* watcher = new ClientWatcher(this);
    connect(watcher, &ClientWatcher::finished, this, &SpawneryLoaderImpl::onClientCreated);
    const std::shared_ptr<clients::ClientsFactory> factory = m_clientsFactory;
    QThread* home = thread();
    m_pendingClient = QtConcurrent::run([factory, address, home]() -> clients::SpawneryClient* {
        std::unique_ptr<clients::SpawneryClient> client = factory->createSpawneryClient(address);
        // The client lives with the launcher's receivers, not on a pool thread.
        if (client) client->moveToThread(home);
        return client.release();
    });
    m_clientPending = true;
    watcher->setFuture(m_pendingClient);
}

void SpawneryLoaderImpl::onClientCreated() {
    auto* watcher = dynamic_cast<ClientWatcher*>(sender());
    if (!watcher) {
        qCCritical(loaderLogs) << "Failed to convert sender to FactoryClientWatcher";
        return;
    }
    watcher->deleteLater();
    std::unique_ptr<clients::SpawneryClient> client(watcher->result());
    m_clientPending = false;
    if (!client) {
        qCWarning(loaderLogs) << "Couldn't get SpawneryClient";
        Q_EMIT failedToLoad();
        return;
    }
    if (!m_context) {
        qCWarning(loaderLogs) << "The context was taken before its SpawneryClient was ready";
        Q_EMIT failedToLoad();
        return;
    }
    m_context->client = std::move(client);
    Q_EMIT loaded();
}

void SpawneryLoaderImpl::onProcessError(QProcess* process, QProcess::ProcessError error) {
    qCWarning(loaderLogs) << "Process error occurred:" << error
                          << QStringLiteral("%1 (%2)")
                                 .arg(QString::fromLatin1(QMetaEnum::fromType<QProcess::ProcessError>().valueToKey(error)),
                                      process->errorString());
    // A program that cannot start and one that crashed both end here; a crash
    // is also reported as the end of the process, which is one failure.
    if (error == QProcess::FailedToStart || error == QProcess::Crashed)
        reportProcessEnd();
    else
        Q_EMIT failedToLoad();
}

void SpawneryLoaderImpl::onProcessFinished(int exitCode, QProcess::ExitStatus status) {
    reportUnloggedLines();
    if (status == QProcess::CrashExit)
        qCWarning(loaderLogs) << "Spawnery process crashed before announcing its address";
    else
        qCWarning(loaderLogs) << "Spawnery process ended before announcing its address, exit code" << exitCode;
    reportProcessEnd();
}

void SpawneryLoaderImpl::onStartTimeout() {
    Q_EMIT failedToLoad();
    qCCritical(loaderLogs) << "Spawnery process has failed to start: timeout";
}

void SpawneryLoaderImpl::reportProcessEnd() {
    if (m_endReported) return;
    m_endReported = true;
    Q_EMIT failedToLoad();
}

}  // namespace core::impl
