// Export of every launch's logs into one archive (the technical report).
// QML obtains exporters from the object creator under "LogsExporter".
#pragma once

#include "diagnostics/archive_compressor.h"

#include <QFutureWatcher>
#include <QObject>
#include <QString>

#include <memory>

namespace core {

class LogsExporter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Starts packing the logs folder into `dstFile` (beside the logs folder
    // when empty); finished(path) or errorOccurred() follows.
    Q_INVOKABLE virtual void exportToFile(const QString& dstFile) = 0;
    // "<program>_<user id>_<os>-<version>_<dd.MM.yyyy_hh-mm-ss>", the name
    // suggested for the archive.
    Q_INVOKABLE virtual QString exportFileName();

Q_SIGNALS:
    void finished(QString zipPath);
    void errorOccurred();
};

namespace impl {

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

}  // namespace impl
}  // namespace core
