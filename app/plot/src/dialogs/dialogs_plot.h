// The plot window a dialog of the window acts on: its parent when that is a
// plot window, else the process's current one (PlotInstance).
#pragma once

#include <QWidget>

#include "plot/plot.h"

inline Plot* PlotOf(const QWidget* dialog) {
    if (auto* plot = qobject_cast<Plot*>(dialog->parentWidget())) return plot;
    return PlotInstance;
}
