/*
 * Finds a start date for an RTCM log by trying sources in turn until one gives a valid date. Other
 * paths are ignored before anything is stored or signalled.
 */
#include "jobs/conversion/rtcm_date_detector.h"

#include "qml_bridge/utc_date_time.h"

#include <QDebug>
#include <QFileInfo>
#include <QLoggingCategory>

namespace core {

namespace {

Q_LOGGING_CATEGORY(rtcmDateDetectorLogs, "RtcmDateDetector")

bool isRtcmPath(const QString& path) {
    return path.endsWith(QStringLiteral(".RTCM2"), Qt::CaseInsensitive) ||
           path.endsWith(QStringLiteral(".RTCM3"), Qt::CaseInsensitive);
}

// The date of a "yyyyMMddHHmm" piece after the last "_" of the base name.
QDate dateFromName(const QFileInfo& file) {
    // "rover_202403051230.RTCM3" gives "202403051230", hence 5 March 2024. Without any "_" the
    // whole base name is tried.
    const QString stamp = file.baseName().split(QLatin1Char('_')).constLast();
    return utcDateTimeFromString(stamp, QStringLiteral("yyyyMMddHHmm")).date();
}

}  // namespace

void RtcmDateDetector::setFilePath(const QString& filePath) {
    if (filePath == m_filePath || !isRtcmPath(filePath)) return;
    m_filePath = filePath;
    Q_EMIT filePathChanged();

    const QFileInfo file(filePath);
    QDate date = dateFromName(file);
    // The creation time is invalid where the file system records none, which leads on to the
    // modification time.
    if (!date.isValid()) date = file.birthTime().date();
    if (!date.isValid()) date = file.lastModified().date();
    if (!date.isValid()) {
        qCWarning(rtcmDateDetectorLogs) << "Couldn't detect any start date in" << filePath;
        return;
    }
    m_startDate = date;
    Q_EMIT startDateDetected();
}

}  // namespace core
