// The colours of the plot window that the status bar and the legends of the
// QML side need.
#pragma once

#include "plotting/mark_color_set.h"

#include <QColor>
#include <QMetaType>
#include <QObject>

namespace plotting {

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

}  // namespace plotting

Q_DECLARE_METATYPE(plotting::PlotColorPalette)
