#include "diagnostics/logs_exporter.h"

#include "diagnostics/local_logging.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSysInfo>
#include <QtConcurrent>

namespace core {

namespace {

Q_LOGGING_CATEGORY(logsExporterLogs, "LogsExporter")

// The user id goes into every name of this process unchanged.
const QString& userIdText() {
    static const QString id = studioUserId().toString(QUuid::Id128);
    return id;
}

}  // namespace

QString LogsExporter::exportFileName() {
    QString program = QFileInfo(QCoreApplication::applicationFilePath()).baseName().toLower();
    program.replace(QLatin1Char(' '), QLatin1Char('_'));
    const QString system = QStringLiteral("%1-%2").arg(QSysInfo::productType(), QSysInfo::productVersion());
    const QString date = QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy_hh-mm-ss"));
    return QStringList{program, userIdText(), system, date}.join(QLatin1Char('_'));
}

namespace impl {

LogsExporterImpl::LogsExporterImpl() : LogsExporterImpl(std::make_unique<ZipCompressor>()) {}

LogsExporterImpl::LogsExporterImpl(std::unique_ptr<ArchiveCompressor> compressor)
    : m_compressor(std::move(compressor)) {
    // Emitted on the pool thread that runs the compression.
    connect(m_compressor.get(), &ArchiveCompressor::errorOccurred, this,
            [this](const QString& text) {
                qCWarning(logsExporterLogs) << "Logs export failed:" << text;
                Q_EMIT errorOccurred();
            },
            Qt::DirectConnection);
    connect(&m_watcher, &QFutureWatcher<QString>::finished, this, [this] {
        const QString path = m_watcher.result();
        if (path.isEmpty()) return;  // the failure was reported already
        qCInfo(logsExporterLogs) << "Logs are exported to" << path;
        Q_EMIT finished(path);
    });
}

LogsExporterImpl::~LogsExporterImpl() { m_watcher.waitForFinished(); }

QString LogsExporterImpl::exportFileName() {
    return LogsExporter::exportFileName() + QLatin1Char('.') + m_compressor->archiveExtension();
}

void LogsExporterImpl::exportToFile(const QString& dstFile) {
    QString logsBase;
    const QString launchDir = LocalLogging::instance()->logsDirPath();
    if (!launchDir.isEmpty()) {
        QDir dir(launchDir);
        if (dir.cdUp()) logsBase = dir.absolutePath();
    }
    if (logsBase.isEmpty()) {
        qCCritical(logsExporterLogs) << "Failed to export logs: logs base director path is empty";
        Q_EMIT errorOccurred();
        return;
    }
    if (m_watcher.isRunning()) {
        // One export at a time: the compressor keeps the running one's counters.
        qCWarning(logsExporterLogs) << "A logs export is already running";
        return;
    }
    ArchiveCompressor* compressor = m_compressor.get();
    m_watcher.setFuture(
        QtConcurrent::run([compressor, logsBase, dstFile] { return compressor->compress(logsBase, dstFile); }));
}

}  // namespace impl
}  // namespace core
