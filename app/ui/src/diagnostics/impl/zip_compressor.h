// The zip archive compressor: a folder's entries keep their paths relative to
// it (linked folders are not followed), and the archive is written under a
// hidden temporary name beside it and renamed on success.
#pragma once

#include "diagnostics/archive_compressor.h"

#include <QObject>
#include <QSet>
#include <QString>

class QuaZip;

namespace core::impl {

class ZipCompressor : public ArchiveCompressor {
    Q_OBJECT
public:
    explicit ZipCompressor(QObject* parent = nullptr);

    QString compress(const QString& source, const QString& destination) override;
    QString archiveExtension() const override { return QStringLiteral("zip"); }

private:
    bool compressDir(QuaZip& zip, const QString& directory, const QString& root);
    bool compressFile(QuaZip& zip, const QString& sourcePath, const QString& entryName);
    bool isExcluded(const QString& path) const;

    qint64 m_bytesCompressed = 0;
    qint64 m_bytesTotal = 0;
    QString m_errorText;
    QSet<QString> m_excluded;  // canonical paths of the archive and its temporary file
};

}  // namespace core::impl
