/*
 * Offers path, URL and date helpers as const methods that keep no state, so they can be called in
 * any order. Path questions go to QFileInfo and QDir, some of them reading the disk and some only
 * splitting text. Dates are written in UTC with the C locale, so the result does not vary with the
 * user's time zone or language.
 */
#include "core/qml_utils.h"

#include "core/utc_date_time.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

namespace core {

QString QmlUtils::urlToPath(const QString& url) const {
    const QUrl parsed(url, QUrl::TolerantMode);
    return parsed.isLocalFile() ? QDir::toNativeSeparators(parsed.toLocalFile()) : QString();
}

// Entries that urlToPath turns into an empty string are dropped, so the result may be shorter than
// the input and its indexes need not match. One file URL and one web URL give a single path.
QStringList QmlUtils::localPaths(const QVariant& urls) const {
    QVariantList list;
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

// Cuts at the first dot, so "a.tar.gz" gives "a".
QString QmlUtils::baseName(const QString& path) const { return QFileInfo(path).baseName(); }

QString QmlUtils::parentPath(const QString& path) const { return QFileInfo(path).path(); }

// Gives the absolute folder without the last component: "/data/a.obs" gives "/data".
QString QmlUtils::absolutePath(const QString& path) const { return QFileInfo(path).absolutePath(); }

QString QmlUtils::joinPaths(const QStringList& paths) const { return paths.join(QDir::separator()); }

QDateTime QmlUtils::dateTimeFromString(const QString& dateString, const QString& format) const {
    return utcDateTimeFromString(dateString, format);
}

QString QmlUtils::toDateString(const QDateTime& dateTime, const QString& format) const {
    if (!dateTime.isValid()) return {};
    // The conversion comes before the date is taken, so the day can change: 01:30 on 2 May at
    // UTC+3 is written as 1 May.
    return QLocale::c().toString(dateTime.toUTC().date(), format);
}

QString QmlUtils::toTimeString(const QDateTime& dateTime, const QString& format) const {
    if (!dateTime.isValid()) return {};
    return QLocale::c().toString(dateTime.toUTC().time(), format);
}

}  // namespace core
