// One row of the plot window's mark colours, as QML reads them.
#pragma once

#include <QColor>
#include <QMetaType>
#include <QObject>

namespace plotting {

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

}  // namespace plotting

Q_DECLARE_METATYPE(plotting::MarkColorSet)
