// The time span of the data the plot window shows, as QML reads it.
#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QObject>
#include <QString>

namespace plotting {

// The time span of the data shown; `format` is "GPST", "UTC" or empty.
struct TimeRange {
    Q_GADGET
    Q_PROPERTY(QDateTime start MEMBER start)
    Q_PROPERTY(QDateTime end MEMBER end)
    Q_PROPERTY(QString format MEMBER format)

public:
    QDateTime start;
    QDateTime end;
    QString format;
};

}  // namespace plotting

Q_DECLARE_METATYPE(plotting::TimeRange)
