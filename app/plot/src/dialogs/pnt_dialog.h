// PntDialog: the waypoint dialog (modeless). It edits the plot window's
// waypoints through PlotInstance.
#pragma once

#include <QDialog>

class PntDialog : public QDialog {
    Q_OBJECT
public:
    explicit PntDialog(QWidget* parent);

    // Refills the table from the plot window's waypoints.
    void ShowWaypoints();
};
