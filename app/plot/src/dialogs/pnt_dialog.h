// PntDialog: the waypoint dialog (modeless). A table of latitude, longitude
// and name that mirrors the plot window's waypoints; every change of the
// table is written through to the window at once.
#pragma once

#include <QDialog>

#include "ui_pnt_dialog.h"

class Plot;
class QTableWidgetItem;

class PntDialog : public QDialog, public Ui::PntDialog {
    Q_OBJECT
public:
    explicit PntDialog(QWidget* parent);

    // Refills the table from the plot window's waypoints (writes nothing back).
    void ShowWaypoints();

public slots:
    void BtnDelClick();
    void BtnAddClick();
    void BtnUpdateClick();
    void PntListSetEditText();
    void PntListClick();
    void PntListDblClick(QTableWidgetItem* item);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Writes the named rows through to the plot window as its waypoints.
    void ApplyWaypoints();
    // Waypoint index of a table row: the count of written rows above it, -1
    // for a row that is not written (a missing cell or an empty name).
    int WaypointOfRow(int row) const;
    bool RowIsWaypoint(int row) const;
    // Puts one row's texts and height into the table (the row must exist).
    void SetRow(int row, const QString& lat, const QString& lon, const QString& name, double height);

    bool Suppress = false;
};
