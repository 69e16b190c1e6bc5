// RefDialog: the reference-station dialog of the options dialog. It lists
// the stations of a station file (a plain position list or a SINEX
// solution) with their distance from OriginPos, nearest first, and hands the
// chosen station's position back in SelectedPos. The plot window's options
// file keeps StationFile and StationFormat.
#pragma once

#include <QDialog>
#include <QString>

#include "ui_ref_dialog.h"

class RefDialog : public QDialog, public Ui::RefDialog {
    Q_OBJECT
public:
    explicit RefDialog(QWidget* parent);

    QString StationFile;                // station-position file (plain list or SINEX)
    int StationFormat = 0;              // format number kept with the options (the content decides)
    double SelectedPos[3] = {0, 0, 0};  // latitude, longitude (deg), height (m) chosen last
    double OriginPos[3] = {0, 0, 0};    // latitude, longitude (deg), height (m) distances refer to
    int ColumnScale = 192;              // twice the screen's horizontal dots per inch

public slots:
    void BtnOKClick();
    void StaListDblClick(int row, int column);
    void BtnLoadClick();
    void BtnFindClick();
    void FindList();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ReadStationList();
    void ReadSinexList();
    void AddStationRow(int number, const double* pos, const QString& id, const QString& name);
    void UpdateDistances();
    void SortByDistance();
    void SelectRow(int row);
};
