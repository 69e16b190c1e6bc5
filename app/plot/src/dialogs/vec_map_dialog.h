// VecMapDialog: the map layer dialog, made by the plot window for one modal
// run. It edits the plot window's shapefile layers through PlotInstance.
#pragma once

#include <QDialog>

class VecMapDialog : public QDialog {
    Q_OBJECT
public:
    explicit VecMapDialog(QWidget* parent);
};
