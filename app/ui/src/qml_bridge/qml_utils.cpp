/*
 * Offers QML stateless helpers for paths, URLs, dates and message texts, mostly thin calls to
 * QFileInfo, QDir and QLocale. Dates are written in UTC with the C locale, and an invalid one
 * gives an empty string. resultFolderProblem() does more than look: it briefly creates a file, and
 * its empty result means that no obstacle was found.
 */
#include "qml_bridge/qml_utils.h"

#include "diagnostics/qml_message_handler.h"
#include "qml_bridge/utc_date_time.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace core {

QString QmlUtils::urlToPath(const QString& url) const {
    const QUrl parsed(url, QUrl::TolerantMode);
    // Only a URL with the file scheme counts as local, so a bare "/tmp/a.txt" gives an empty
    // string just as a web address does.
    return parsed.isLocalFile() ? QDir::toNativeSeparators(parsed.toLocalFile()) : QString();
}

QStringList QmlUtils::localPaths(const QVariant& urls) const {
    QVariantList list;
    // A typed URL list is unpacked by hand; other values go through toList(), where a single bare
    // URL becomes an empty list and so no paths.
    if (urls.userType() == qMetaTypeId<QList<QUrl>>()) {
        for (const QUrl& url : urls.value<QList<QUrl>>()) list.append(url);
    } else {
        list = urls.toList();
    }
    QStringList paths;
    for (const QVariant& url : list) {
        const QString path = urlToPath(url.toString());
        if (!path.isEmpty()) paths << path;
    }
    return paths;
}

QUrl QmlUtils::pathToUrl(const QString& path) const { return QUrl::fromLocalFile(path); }

bool QmlUtils::pathExists(const QString& path) const { return QFileInfo::exists(path); }

bool QmlUtils::fileExists(const QString& filePath) const { return isFile(filePath); }

bool QmlUtils::isDir(const QString& path) const { return QFileInfo(path).isDir(); }

bool QmlUtils::isFile(const QString& path) const { return QFileInfo(path).isFile(); }

QString QmlUtils::fileName(const QString& path) const { return QFileInfo(path).fileName(); }

QString QmlUtils::dirName(const QString& path) const { return QDir(path).dirName(); }

QString QmlUtils::baseName(const QString& path) const { return QFileInfo(path).baseName(); }

QString QmlUtils::parentPath(const QString& path) const { return QFileInfo(path).path(); }

QString QmlUtils::absolutePath(const QString& path) const { return QFileInfo(path).absolutePath(); }

QString QmlUtils::joinPaths(const QStringList& paths) const { return paths.join(QDir::separator()); }

QDateTime QmlUtils::dateTimeFromString(const QString& dateString, const QString& format) const {
    return utcDateTimeFromString(dateString, format);
}

QString QmlUtils::toDateString(const QDateTime& dateTime, const QString& format) const {
    if (!dateTime.isValid()) return {};
    // Converting before taking the date can change the day: 01:30 on 17 May at UTC+3 is written as
    // 16 May.
    return QLocale::c().toString(dateTime.toUTC().date(), format);
}

QString QmlUtils::toTimeString(const QDateTime& dateTime, const QString& format) const {
    if (!dateTime.isValid()) return {};
    return QLocale::c().toString(dateTime.toUTC().time(), format);
}

QString QmlUtils::resultFolderProblem(const QString& path) const {
    if (path.isEmpty()) return {};
    const auto problem = [&path](const QString& reason) {
        return QStringLiteral("Results folder '%1' can't be written: %2").arg(path, reason);
    };
    // The path is made absolute and ".." is resolved first, so that each step of the climb drops
    // one real component: with only /data present, "/data/x/../new/run" becomes "/data/new/run"
    // and the climb ends at /data.
    QFileInfo folder(QDir::cleanPath(QDir(path).absolutePath()));
    // A missing folder is created by the job: its nearest existing
    // ancestor must take it.
    while (!folder.exists() && !folder.isSymLink() && !folder.isRoot()) folder.setFile(folder.absolutePath());
    // Reached with a plain file in the middle of the path, or with a dangling link, which does not
    // exist as a target but still occupies the name and therefore stops the climb.
    if (!folder.isDir()) return problem(QStringLiteral("'%1' is not a folder").arg(folder.absoluteFilePath()));
    const QByteArray native = QFile::encodeName(folder.absoluteFilePath());
    // Adding an entry to a folder takes search permission as well as write permission.
    if (::access(native.constData(), W_OK | X_OK) != 0)
        return problem(QString::fromLocal8Bit(std::strerror(errno)).toLower());
    // Permissions are not the whole story (read-only mounts, ACLs, quotas
    // for a new file): a probe file tells.
    QTemporaryFile probe(folder.absoluteFilePath() + QStringLiteral("/.vexal-write-probe-XXXXXX"));
    // Opening creates the file under a unique name; the destructor removes it on return.
    if (!probe.open()) return problem(probe.errorString().toLower());
    return {};
}

QString QmlUtils::failureInWords(const QString& text) const {
    // Only the first line is reworded; the rest, from its newline on, is appended unchanged.
    const int end = text.indexOf(QLatin1Char('\n'));
    if (end < 0) return QmlMessageHandler::plainText(text);
    return QmlMessageHandler::plainText(text.left(end)) + text.mid(end);
}

}  // namespace core
