/*
 * Builds a zip archive from a file or a folder tree. compress measures the source, creates a
 * temporary file, fills it through compressDir or compressFile, closes the zip and finally renames
 * it to the target. The helpers return false and leave the reason in m_errorText, which compress
 * turns into one errorOccurred signal. Counters, error text and the excluded paths are members
 * reset by each call, so one object can serve only one compression at a time.
 */
#include "diagnostics/impl/zip_compressor.h"

#include <quazip5/quazip.h>
#include <quazip5/quazipfile.h>
#include <quazip5/quazipnewinfo.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cstdio>

namespace core::impl {

namespace {

// The canonical form of a path that may not exist yet: its folder resolved,
// its name kept.
QString canonicalTarget(const QString& path) {
    const QFileInfo info(path);
    // canonicalFilePath gives an empty string for something that does not exist, so the folder is
    // resolved instead of the file. If the folder is absent too, its plain absolute path is used.
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return (folder.isEmpty() ? info.absolutePath() : folder) + QLatin1Char('/') + info.fileName();
}

// The sizes the file system reports for every entry below `path` that is not
// hidden, or the file's own size.
qint64 totalSize(const QFileInfo& source) {
    if (!source.isDir()) return source.size();
    qint64 total = 0;
    QDirIterator it(source.absoluteFilePath(), QDir::AllEntries | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

}  // namespace

ZipCompressor::ZipCompressor(QObject* parent) : ArchiveCompressor(parent) {
    connect(this, &ArchiveCompressor::_fileCompressionProgress, this,
            [this](qlonglong position) {
                // Adds the position in the current file to the bytes of the finished ones: with
                // 300 of 1000 bytes done and the position at 100, it reports 400 of 1000. The
                // direct connection makes this run inside the copy, on the compressing thread,
                // while m_bytesCompressed still excludes the current file.
                Q_EMIT compressionProgress(m_bytesCompressed + position, m_bytesTotal);
            },
            Qt::DirectConnection);
}

QString ZipCompressor::compress(const QString& source, const QString& destination) {
    const QFileInfo sourceInfo(source);
    if (!sourceInfo.exists()) {
        Q_EMIT errorOccurred(source + QStringLiteral(" doesn't exist"));
        return {};
    }
    m_bytesCompressed = 0;
    m_bytesTotal = totalSize(sourceInfo);
    m_errorText.clear();
    Q_EMIT compressionProgress(0, m_bytesTotal);

    const QString archivePath = destination.isEmpty() ? defaultArchivePath(source) : destination;
    const QFileInfo archiveInfo(archivePath);

    // Written under a hidden temporary name beside the archive, renamed at the end.
    QTemporaryFile partial(archiveInfo.absolutePath() + QStringLiteral("/.") +
                           archiveInfo.fileName() + QStringLiteral(".XXXXXX"));
    // Opening creates the file with a unique name. From here on, `partial` deletes it on each
    // early return.
    if (!partial.open()) {
        Q_EMIT errorOccurred(QStringLiteral("Couldn't create a zip file"));
        return {};
    }
    const QString partialPath = partial.fileName();
    // Closing keeps the file on disk, so QuaZip can open it by name.
    partial.close();
    // Must be set before packing starts. Otherwise an archive placed inside the packed folder
    // could be read as one of its own entries while it grows.
    m_excluded = {canonicalTarget(archivePath), canonicalTarget(partialPath)};

    bool compressed = false;
    bool closed = false;
    {
        // The inner scope ends the zip object before the file is renamed.
        QuaZip zip(partialPath);
        if (!zip.open(QuaZip::mdCreate)) {
            Q_EMIT errorOccurred(QStringLiteral("Couldn't create a zip file"));
            return {};  // the temporary file goes with `partial`
        }
        if (sourceInfo.isDir())
            compressed = compressDir(zip, sourceInfo.absoluteFilePath(), sourceInfo.absoluteFilePath());
        else
            compressed = compressFile(zip, source, sourceInfo.fileName());
        // Closing writes the zip's central directory, so an archive whose entries all succeeded
        // can still fail here. The error is therefore read after the close.
        zip.close();
        closed = zip.getZipError() == ZIP_OK;
        // When an entry has already failed, its more exact message is kept.
        if (compressed && !closed)
            m_errorText = QStringLiteral("Couldn't write ") + archivePath;
    }
    if (!compressed || !closed) {
        const QString reported = sourceInfo.isDir() ? sourceInfo.absolutePath() : source;
        Q_EMIT errorOccurred(QStringLiteral("Failed to compress %1: %2").arg(reported, m_errorText));
        return {};
    }
    // rename(2) replaces an existing archive in one step.
    if (std::rename(QFile::encodeName(partialPath).constData(),
                    QFile::encodeName(archivePath).constData()) != 0) {
        Q_EMIT errorOccurred(QStringLiteral("Couldn't create a zip file"));
        return {};
    }
    // Only now does the file stop being temporary; switching removal off earlier would leave the
    // partial file behind when the rename fails.
    partial.setAutoRemove(false);
    return archivePath;
}

bool ZipCompressor::isExcluded(const QString& path) const {
    // Both sides are in canonical form, so the archive is recognised even when its folder is
    // reached through a link.
    return m_excluded.contains(canonicalTarget(path));
}

// Writes the folder's own entry, then its subfolders by recursion, then its files, and stops at
// the first failure. `root` stays the same at all depths because entry names are relative to it.
bool ZipCompressor::compressDir(QuaZip& zip, const QString& directory, const QString& root) {
    const QDir dir(directory);
    // The root gets no entry of its own. With root "/logs", the folder "/logs/run1" is stored as
    // "run1/"; the closing slash marks a folder in a zip, and this entry keeps empty folders in
    // the archive.
    if (directory != root) {
        const QString entryName = QDir(root).relativeFilePath(directory) + QLatin1Char('/');
        QuaZipFile entry(&zip);
        // Method and level 0 store the entry uncompressed, as a folder has no data.
        if (!entry.open(QIODevice::WriteOnly, QuaZipNewInfo(entryName, directory), nullptr, 0, 0, 0)) {
            m_errorText = QStringLiteral("Couldn't open ") + directory + QStringLiteral(" for writing");
            return false;
        }
        entry.close();
    }
    // Linked folders are not followed: a link back up would never end.
    const QFileInfoList subdirs =
        dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Unsorted);
    for (const QFileInfo& subdir : subdirs)
        if (!compressDir(zip, subdir.absoluteFilePath(), root)) return false;
    // Without QDir::Hidden in the filter, hidden files are left out, as they are in totalSize.
    // Links to files are not filtered, so their contents are packed.
    const QFileInfoList files = dir.entryInfoList(QDir::Files, QDir::Unsorted);
    for (const QFileInfo& file : files) {
        if (isExcluded(file.absoluteFilePath())) continue;
        if (!compressFile(zip, file.absoluteFilePath(), QDir(root).relativeFilePath(file.absoluteFilePath())))
            return false;
    }
    return true;
}

// `entryName` is the name inside the archive, while `sourcePath` is read from disk and also gives
// the entry its file details.
bool ZipCompressor::compressFile(QuaZip& zip, const QString& sourcePath, const QString& entryName) {
    QFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly)) {
        m_errorText = QStringLiteral("Couldn't open ") + sourcePath + QStringLiteral(" for reading");
        return false;
    }
    QuaZipFile entry(&zip);
    if (!entry.open(QIODevice::WriteOnly, QuaZipNewInfo(entryName, sourcePath), nullptr, 0,
                    Z_DEFLATED, Z_DEFAULT_COMPRESSION)) {
        m_errorText = QStringLiteral("Couldn't open ") + sourcePath + QStringLiteral(" for writing");
        return false;
    }
    if (!copyWithProgress(source, entry)) {
        m_errorText = QStringLiteral("%1 compression error: %2").arg(sourcePath, lastCopyError());
        return false;
    }
    entry.close();
    // Closing the entry writes out the remaining compressed data, so a complete copy alone does
    // not prove that the entry is good.
    if (entry.getZipError() != ZIP_OK) {
        m_errorText = QStringLiteral("%1 compression error: zip error %2")
                          .arg(sourcePath)
                          .arg(entry.getZipError());
        return false;
    }
    // Added only after the entry is closed; adding it earlier would count this file twice in the
    // progress sent during the copy.
    m_bytesCompressed += source.size();
    return true;
}

}  // namespace core::impl
