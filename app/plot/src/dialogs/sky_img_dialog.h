// SkyImgDialog: the sky image dialog (modeless). It edits the plot window's
// sky image members through PlotInstance.
#pragma once

#include <QDialog>

class SkyImgDialog : public QDialog {
    Q_OBJECT
public:
    explicit SkyImgDialog(QWidget* parent);
};
