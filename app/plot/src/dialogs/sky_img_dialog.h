// SkyImgDialog: the sky image dialog (modeless). It edits how the plot
// window projects its sky (fisheye) picture onto the sky plot: zenith
// position, horizon radius or per-elevation distances, camera attitude,
// flip, horizon mask, resampling and binarisation; saves and loads them as
// the picture's tag file; and derives the elevation mask from the binarised
// sky-plot image.
#pragma once

#include <QDialog>

#include "dialogs/shown_values.h"
#include "ui_sky_img_dialog.h"

class QLineEdit;

class SkyImgDialog : public QDialog, public Ui::SkyImgDialog {
    Q_OBJECT
public:
    explicit SkyImgDialog(QWidget* parent);

    // Controls from the plot window's sky image members (applies nothing).
    void SyncFromPlot();
    // Controls into the plot window, then the sky-plot image re-rendered.
    // A number box or distance still showing what SyncFromPlot put there
    // leaves its field exactly as it is.
    void ApplySkyImage();
    // Elevation mask table of the plot window from its sky-plot image.
    void GenerateMask();

public slots:
    void BtnCloseClick();
    void BtnUpdateClick();
    void BtnSaveClick();
    void SkyResChange();
    void BtnLoadClick();
    void BtnGenMaskClick();
    void SkyElMaskClicked();
    void SkyDestCorrClicked();
    void SkyFlipClicked();
    void SkyBinarizeClicked();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void UpdateEnable();
    void SaveTag();
    void LoadTag();
    void RememberShown();

    QLineEdit* Dest[9];
    bool Syncing = false;
    ShownValues Shown;
};
