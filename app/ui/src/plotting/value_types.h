// Small values that cross from the plot window into QML: solution-quality
// statistics, the time span of the data, the position under the cursor and
// the plot colours. Each is a gadget whose fields QML reads and writes by
// name, and a metatype under its full name ("plotting::TimeRange").
#pragma once

#include <QColor>
#include <QDateTime>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVariant>

namespace plotting {

// Epochs of one solution quality in the loaded solution.
struct SolutionQuality {
    Q_GADGET
    Q_PROPERTY(double percentage MEMBER percentage)
    Q_PROPERTY(int number MEMBER number)

public:
    double percentage = 0.0;  // share among all epochs, percent
    int number = 0;           // epochs of this quality
};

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

// A geographic position under the cursor; `altitude` holds a double when
// the plot window's text carries a height, else nothing.
struct Position {
    Q_GADGET
    Q_PROPERTY(double latitude MEMBER latitude)
    Q_PROPERTY(double longitude MEMBER longitude)
    Q_PROPERTY(QVariant altitude MEMBER altitude)

public:
    double latitude = 0.0;   // decimal degrees, north positive
    double longitude = 0.0;  // decimal degrees, east positive
    QVariant altitude;
};

// One row of the plot window's mark colours, in the table's order.
struct MarkColorSet {
    Q_GADGET
    Q_PROPERTY(QColor mark1 MEMBER mark1)
    Q_PROPERTY(QColor mark2 MEMBER mark2)
    Q_PROPERTY(QColor mark3 MEMBER mark3)
    Q_PROPERTY(QColor mark4 MEMBER mark4)
    Q_PROPERTY(QColor mark5 MEMBER mark5)
    Q_PROPERTY(QColor mark6 MEMBER mark6)
    Q_PROPERTY(QColor mark7 MEMBER mark7)
    Q_PROPERTY(QColor mark8 MEMBER mark8)

public:
    QColor mark1;
    QColor mark2;
    QColor mark3;
    QColor mark4;
    QColor mark5;
    QColor mark6;
    QColor mark7;
    QColor mark8;

    // Equal when every property, in declaration order, reads as an equal
    // value.
    bool operator==(const MarkColorSet& other) const;
    bool operator!=(const MarkColorSet& other) const { return !(*this == other); }
};

// The colours of the plot window as the status bar and legends need them.
struct PlotColorPalette {
    Q_GADGET
    Q_PROPERTY(QColor background MEMBER background)
    Q_PROPERTY(QColor grid MEMBER grid)
    Q_PROPERTY(QColor text MEMBER text)
    Q_PROPERTY(QColor line MEMBER line)
    Q_PROPERTY(plotting::MarkColorSet markColorSet1 MEMBER markColorSet1)
    Q_PROPERTY(plotting::MarkColorSet markColorSet2 MEMBER markColorSet2)

public:
    QColor background;
    QColor grid;
    QColor text;
    QColor line;
    MarkColorSet markColorSet1;
    MarkColorSet markColorSet2;
};

// Registers the five gadgets with the metatype system under their full
// names (idempotent).
void registerValueTypes();

}  // namespace plotting

Q_DECLARE_METATYPE(plotting::SolutionQuality)
Q_DECLARE_METATYPE(plotting::TimeRange)
Q_DECLARE_METATYPE(plotting::Position)
Q_DECLARE_METATYPE(plotting::MarkColorSet)
Q_DECLARE_METATYPE(plotting::PlotColorPalette)
