// MapAreaDialog: the map image area dialog (modeless). It edits the plot
// window's map image members through PlotInstance.
#pragma once

#include <QDialog>

class MapAreaDialog : public QDialog {
    Q_OBJECT
public:
    explicit MapAreaDialog(QWidget* parent);

    // Refills the dialog from the plot window's map image members.
    void SyncFromPlot();
};
