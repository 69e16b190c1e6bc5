/*
 * Builds paths from the program's folder, finds free file names and copies between devices. The
 * path functions all rest on applicationDirPath() and pass its empty answer on, since joining it
 * would give a path at the root such as "/resources". Failures are reported as an empty string or
 * false, which callers have to check.
 */
#include "resources/file_utils.h"

#include "services/common/output_files.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLoggingCategory>

#include <exception>

namespace core::FileUtils {

namespace {

Q_LOGGING_CATEGORY(fileUtilsLogs, "FileUtils")

constexpr qint64 kChunkSize = 16384;

}  // namespace

QString applicationDirPath() {
    if (!QCoreApplication::instance()) {
        qCWarning(fileUtilsLogs) << "Unable to get executable path: create an instance of "
                                    "QCoreApplication first";
        return {};
    }
    return QCoreApplication::applicationDirPath();
}

QString resourcesDirPath() {
    const QString dir = applicationDirPath();
    return dir.isEmpty() ? QString() : dir + QStringLiteral("/resources");
}

QString applicationFilePath(const QString& relativePath) {
    const QString dir = applicationDirPath();
    return dir.isEmpty() ? QString() : dir + QLatin1Char('/') + relativePath;
}

QString resourceFilePath(const QString& name) {
    const QString dir = resourcesDirPath();
    return dir.isEmpty() ? QString() : dir + QLatin1Char('/') + name;
}

QString uniqueFilePath(const QString& path) {
    // Running out of names and a failed file system query both end at the empty return below, so a
    // std::exception does not reach the caller.
    try {
        if (const auto unique = daravowrapper::makeUniquePath(path.toStdString()))
            return QString::fromStdString(*unique);
        qCWarning(fileUtilsLogs) << "Duplicates overflow for the file:" << path;
    } catch (const std::exception& e) {
        // A status query that failed other than with "not found".
        qCWarning(fileUtilsLogs) << "Couldn't find a free name for the file:" << path << e.what();
    }
    return {};
}

// A 40000-byte file that fills each read is copied as 16384, 16384 and 7232 bytes, with both
// callbacks asked three times. An empty source succeeds without asking either.
bool copyDevice(QIODevice& source, QIODevice& destination, QString& errorText,
                const std::function<bool()>& shouldContinue,
                const std::function<bool()>& afterChunk) {
    if (source.atEnd()) return true;
    char buffer[kChunkSize];
    for (;;) {
        if (!shouldContinue()) return false;
        // A read of 0 bytes is no error: nothing is written, and the loop goes on until the source
        // is at its end or a callback stops it.
        const qint64 read = source.read(buffer, kChunkSize);
        if (read < 0) {
            errorText = source.errorString();
            return false;
        }
        // A short write would lose bytes silently: it fails like a failed one.
        if (read > 0 && destination.write(buffer, read) != read) {
            errorText = destination.errorString();
            return false;
        }
        // Asked before the end test, so a false after the last chunk still makes the copy fail.
        if (!afterChunk()) return false;
        if (source.atEnd()) return true;
    }
}

}  // namespace core::FileUtils
