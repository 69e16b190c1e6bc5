/*
 * Holds what archive compressors share: a device copy that reports progress by signal, and the
 * default archive path.
 */
#include "diagnostics/archive_compressor.h"

#include "resources/file_utils.h"

#include <QFileInfo>

namespace core {

bool ArchiveCompressor::copyWithProgress(QIODevice& source, QIODevice& destination) {
    m_copyError.clear();
    return FileUtils::copyDevice(
        source, destination, m_copyError, [] { return true; },
        [&] {
            Q_EMIT _fileCompressionProgress(source.pos());
            return true;
        });
}

// Only the last suffix is replaced: with "zip", "/data/run.tar.gz" becomes "/data/run.tar.zip".
QString ArchiveCompressor::defaultArchivePath(const QString& path) const {
    const QFileInfo info(path);
    return info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QLatin1Char('.') +
           archiveExtension();
}

}  // namespace core
