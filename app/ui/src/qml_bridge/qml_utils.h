// Path, URL and date-time conversions for QML, which lacks them.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>

namespace core {

class QmlUtils : public QObject {
    Q_OBJECT
public:
    explicit QmlUtils(QObject* parent = nullptr) : QObject(parent) {}

    // The local-file path of `url` (read tolerantly); empty for other URLs.
    Q_INVOKABLE QString urlToPath(const QString& url) const;
    // The local-file paths of dropped or chosen URLs, in order; URLs of
    // other kinds are left out. Takes a list of URLs or texts, and the URL
    // list of a drop event as QML hands it over (a QList<QUrl>).
    Q_INVOKABLE QStringList localPaths(const QVariant& urls) const;
    Q_INVOKABLE QUrl pathToUrl(const QString& path) const;
    // A file or a directory exists at `path`.
    Q_INVOKABLE bool pathExists(const QString& path) const;
    // A regular file exists at `filePath` (false for a directory).
    Q_INVOKABLE bool fileExists(const QString& filePath) const;
    Q_INVOKABLE bool isDir(const QString& path) const;
    Q_INVOKABLE bool isFile(const QString& path) const;
    // The last component, suffixes included.
    Q_INVOKABLE QString fileName(const QString& path) const;
    // The last component of a directory path, a trailing separator ignored.
    Q_INVOKABLE QString dirName(const QString& path) const;
    // The file name up to its first dot.
    Q_INVOKABLE QString baseName(const QString& path) const;
    // The directory part as written ("." for a bare file name).
    Q_INVOKABLE QString parentPath(const QString& path) const;
    // The absolute path of the directory that holds `path`.
    Q_INVOKABLE QString absolutePath(const QString& path) const;
    Q_INVOKABLE QString joinPaths(const QStringList& paths) const;
    // `dateString` read with `format` as a UTC time; invalid when it does
    // not match.
    Q_INVOKABLE QDateTime dateTimeFromString(const QString& dateString, const QString& format) const;
    // The UTC date, or time, of `dateTime` in `format`; empty when invalid.
    Q_INVOKABLE QString toDateString(const QDateTime& dateTime, const QString& format) const;
    Q_INVOKABLE QString toTimeString(const QDateTime& dateTime, const QString& format) const;
    // Why results cannot be written into the folder `path` (which may not
    // exist yet: then into the nearest folder above it that exists), as
    // "Results folder '<path>' can't be written: <reason>"; empty when they
    // can, or when `path` is empty.
    Q_INVOKABLE QString resultFolderProblem(const QString& path) const;
    // A job's failure text as the window shows it: its first line in the
    // user's words (QmlMessageHandler::plainText), the lines after it (one
    // per photo skipped, say) as the service wrote them.
    Q_INVOKABLE QString failureInWords(const QString& text) const;
};

}  // namespace core
