// PlotOptDialog: the plot options dialog. The plot window sets `plot` before
// each modal run; the dialog edits the window's display options, masks,
// colours, font, origin and receiver position, and owns the reference-station
// dialog whose file and format the options file keeps.
#pragma once

#include <QDialog>

class Plot;
class RefDialog;

class PlotOptDialog : public QDialog {
    Q_OBJECT
public:
    explicit PlotOptDialog(QWidget* parent);

    Plot* plot = nullptr;
    RefDialog* refDialog;
};
