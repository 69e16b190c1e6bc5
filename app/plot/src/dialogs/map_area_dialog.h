// MapAreaDialog: the map image area dialog (modeless). It places the plot
// window's background map image: centre latitude/longitude and the scale in
// metres per pixel, applied to the window by Update, Center and X=Y, and
// saved beside the image as its tag file by Save Tag.
#pragma once

#include <QDialog>

#include "dialogs/shown_values.h"
#include "ui_map_area_dialog.h"

class MapAreaDialog : public QDialog, public Ui::MapAreaDialog {
    Q_OBJECT
public:
    explicit MapAreaDialog(QWidget* parent);

    // Refills the dialog from the plot window's map image members.
    void SyncFromPlot();

public slots:
    void BtnCloseClick();
    void BtnUpdateClick();
    void BtnSaveClick();
    void BtnCenterClick();
    void ScaleEqClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void UpdateEnable();
    // Writes the boxes into the plot window and redraws it. A box still
    // showing what SyncFromPlot put there leaves its field exactly as it is.
    void ApplyMapArea();
    // Records what the boxes show now as the window's own values.
    void RememberShown();

    ShownValues Shown;
};
