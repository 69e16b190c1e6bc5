// Picks a time (hh:mm:ss) and a date (one of five written forms) out of free
// text, such as a pasted clipboard, and writes them in the panel's formats.
#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

namespace core {

class DateFormatter : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString timeFormat READ timeFormat WRITE setTimeFormat NOTIFY timeFormatChanged)
    Q_PROPERTY(QString dateFormat READ dateFormat WRITE setDateFormat NOTIFY dateFormatChanged)
public:
    explicit DateFormatter(QObject* parent = nullptr) : QObject(parent) {}

    QString timeFormat() const { return m_timeFormat; }
    // Stores the format and notifies, also when it is unchanged.
    void setTimeFormat(const QString& format);
    QString dateFormat() const { return m_dateFormat; }
    void setDateFormat(const QString& format);

    // {"date": ..., "time": ...}: the first time and the first date found in
    // `text` in the two formats; an empty string for what is not found or
    // does not parse.
    Q_INVOKABLE QVariantMap format(const QString& text) const;

Q_SIGNALS:
    void timeFormatChanged();
    void dateFormatChanged();

private:
    QString m_timeFormat;
    QString m_dateFormat;
};

}  // namespace core
