/*
 * Packs the logs into one archive without blocking the caller. exportToFile works out the folder
 * and hands the compression to a pool thread, and m_watcher brings the archive path back to the
 * exporter's thread. An empty path means failure, which the compressor has already announced
 * through errorOccurred, so a started export ends in either finished or errorOccurred.
 */
#include "diagnostics/impl/logs_exporter_impl.h"

#include "diagnostics/impl/zip_compressor.h"
#include "diagnostics/local_logging.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QtConcurrent>

namespace core::impl {

namespace {

Q_LOGGING_CATEGORY(logsExporterLogs, "LogsExporter")

}  // namespace

LogsExporterImpl::LogsExporterImpl() : LogsExporterImpl(std::make_unique<ZipCompressor>()) {}

LogsExporterImpl::LogsExporterImpl(std::unique_ptr<ArchiveCompressor> compressor)
    : m_compressor(std::move(compressor)) {
    // Emitted on the pool thread that runs the compression.
    connect(m_compressor.get(), &ArchiveCompressor::errorOccurred, this,
            [this](const QString& text) {
                qCWarning(logsExporterLogs) << "Logs export failed:" << text;
                // Runs on the pool thread when the compressor fails, so a slot connected directly
                // to this signal runs there too.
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

// The running task holds a plain pointer to the compressor, so the members must outlive it.
LogsExporterImpl::~LogsExporterImpl() { m_watcher.waitForFinished(); }

QString LogsExporterImpl::exportFileName() {
    return LogsExporter::exportFileName() + QLatin1Char('.') + m_compressor->archiveExtension();
}

void LogsExporterImpl::exportToFile(const QString& dstFile) {
    QString logsBase;
    const QString launchDir = LocalLogging::instance()->logsDirPath();
    if (!launchDir.isEmpty()) {
        // The parent of the current log folder is packed: for "/logs/run1" that is "/logs",
        // including the folders beside "run1".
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
    // The task captures this pointer and copies of both paths, and does not touch the exporter
    // itself.
    ArchiveCompressor* compressor = m_compressor.get();
    m_watcher.setFuture(
        QtConcurrent::run([compressor, logsBase, dstFile] { return compressor->compress(logsBase, dstFile); }));
}

}  // namespace core::impl
