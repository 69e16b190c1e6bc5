// Packing a file or a folder into one archive file, with progress. The zip
// compressor writes under a temporary name beside the archive and renames it
// on success, so a failed compression leaves no partial archive and an
// archive inside the packed folder never contains itself.
#pragma once

#include <QIODevice>
#include <QObject>
#include <QString>

namespace core {

class ArchiveCompressor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Packs `source` (a file or a folder) into `destination`, or beside the
    // source when `destination` is empty; the archive path, or empty after
    // errorOccurred. Runs on the calling thread.
    virtual QString compress(const QString& source, const QString& destination) = 0;
    // "zip" for the zip compressor.
    virtual QString archiveExtension() const = 0;

    // Copies the open devices in 16 KiB chunks, emitting
    // _fileCompressionProgress(source position) after each chunk.
    bool copyWithProgress(QIODevice& source, QIODevice& destination);
    // The path's folder + "/" + its name without the last suffix + "." + the
    // archive extension.
    QString defaultArchivePath(const QString& path) const;
    QString lastCopyError() const { return m_copyError; }

Q_SIGNALS:
    void errorOccurred(QString errorString);
    void compressionProgress(qlonglong bytesCompressed, qlonglong bytesTotal);
    void _fileCompressionProgress(qlonglong bytesCompressed);

private:
    QString m_copyError;
};

}  // namespace core
