// The start date of an RTCM log, which its conversion needs because RTCM data
// carry no full date: from a "_yyyyMMddHHmm" ending of the file's base name,
// else from the file's creation time, else from its last modification.
#pragma once

#include <QDate>
#include <QObject>
#include <QString>

namespace core {

class RtcmDateDetector : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString filePath READ filePath WRITE setFilePath NOTIFY filePathChanged)
    Q_PROPERTY(QDate startDate READ startDate NOTIFY startDateDetected)
public:
    explicit RtcmDateDetector(QObject* parent = nullptr) : QObject(parent) {}

    QString filePath() const { return m_filePath; }
    // Takes only a new path ending in ".RTCM2" or ".RTCM3" (any case) and
    // detects its start date; a path without any date keeps the previous
    // start date (with a warning).
    void setFilePath(const QString& filePath);
    QDate startDate() const { return m_startDate; }

Q_SIGNALS:
    void filePathChanged();
    void startDateDetected();

private:
    QString m_filePath;
    QDate m_startDate;
};

}  // namespace core
