// RefDialog: the reference-station dialog of the options dialog. It keeps
// the station-position file and its format, which the plot window's options
// file reads and writes, and hands the chosen station's position back.
#pragma once

#include <QDialog>
#include <QString>

class RefDialog : public QDialog {
    Q_OBJECT
public:
    explicit RefDialog(QWidget* parent);

    QString StationFile;              // station-position file (plain list or SINEX)
    int StationFormat = 0;            // format number kept with the options
    double SelectedPos[3] = {0, 0, 0};  // latitude, longitude (deg), height (m) chosen last
    double OriginPos[3] = {0, 0, 0};    // latitude, longitude (deg), height (m) distances refer to
};
