// The logs export on an archive compressor (zip unless given another): the
// logs folder is packed on a pool thread, and the result comes back on the
// exporter's thread.
#pragma once

#include "diagnostics/archive_compressor.h"
#include "diagnostics/logs_exporter.h"

#include <QFutureWatcher>
#include <QObject>
#include <QString>

#include <memory>

namespace core::impl {

class LogsExporterImpl : public LogsExporter {
    Q_OBJECT
public:
    Q_INVOKABLE LogsExporterImpl();
    explicit LogsExporterImpl(std::unique_ptr<ArchiveCompressor> compressor);
    // Waits for a running export, which uses the compressor.
    ~LogsExporterImpl() override;

    void exportToFile(const QString& dstFile) override;
    // The base name with the compressor's extension.
    QString exportFileName() override;

private:
    std::unique_ptr<ArchiveCompressor> m_compressor;
    QFutureWatcher<QString> m_watcher;
};

}  // namespace core::impl
