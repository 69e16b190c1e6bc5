/*
 * Copies the plot window's map image placement into boxes and writes edits back. SyncFromPlot
 * fills the boxes and RememberShown records what they show; ApplyMapArea compares against that
 * record, so only boxes changed since then reach the window, which it then redraws. Update, Center
 * and the equal-scale box go through ApplyMapArea, while saving takes its values from the window
 * and not from the boxes.
 */
#include "dialogs/map_area_dialog.h"

#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QShowEvent>

#include "dialogs/dialogs_plot.h"
#include "dialogs/tag_files.h"
#include "geo/constants.h"
#include "geo/coordinates.h"

MapAreaDialog::MapAreaDialog(QWidget* parent) : QDialog(parent) {
    setupUi(this);
    connect(BtnCenter, &QPushButton::clicked, this, &MapAreaDialog::BtnCenterClick);
    connect(BtnClose, &QPushButton::clicked, this, &MapAreaDialog::BtnCloseClick);
    connect(BtnSave, &QPushButton::clicked, this, &MapAreaDialog::BtnSaveClick);
    connect(BtnUpdate, &QPushButton::clicked, this, &MapAreaDialog::BtnUpdateClick);
    connect(ScaleEq, &QCheckBox::clicked, this, &MapAreaDialog::ScaleEqClick);
}

void MapAreaDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous()) return;
    SyncFromPlot();
    // Needed after the refill, since setChecked on ScaleEq emits no clicked signal and ScaleY
    // would keep its old state.
    UpdateEnable();
}

void MapAreaDialog::SyncFromPlot() {
    Plot* plot = PlotOf(this);
    if (!plot) return;
    setWindowTitle(plot->MapImageFile);
    MapSize1->setValue(plot->MapSize[0]);
    MapSize2->setValue(plot->MapSize[1]);
    ScaleX->setValue(plot->MapScaleX);
    ScaleY->setValue(plot->MapScaleY);
    Lat->setValue(plot->MapLat);
    Lon->setValue(plot->MapLon);
    ScaleEq->setChecked(plot->MapScaleEq != 0);
    RememberShown();
}

void MapAreaDialog::RememberShown() {
    Shown.clear();
    for (const QWidget* box : {static_cast<QWidget*>(ScaleX), static_cast<QWidget*>(ScaleY),
                               static_cast<QWidget*>(Lat), static_cast<QWidget*>(Lon)}) {
        Shown.remember(box);
    }
}

void MapAreaDialog::UpdateEnable() { ScaleY->setEnabled(!ScaleEq->isChecked()); }

void MapAreaDialog::ApplyMapArea() {
    Plot* plot = PlotOf(this);
    if (!plot) return;
    // A box may show fewer digits than the window holds; writing back an untouched one would round
    // the field.
    if (!Shown.unchanged(ScaleX)) plot->MapScaleX = ScaleX->value();
    if (!Shown.unchanged(ScaleY)) plot->MapScaleY = ScaleY->value();
    if (!Shown.unchanged(Lat)) plot->MapLat = Lat->value();
    if (!Shown.unchanged(Lon)) plot->MapLon = Lon->value();
    plot->MapScaleEq = ScaleEq->isChecked() ? 1 : 0;
    // This has to follow the comparisons: recorded earlier, every box would count as unchanged and
    // the edits would be lost.
    RememberShown();
    plot->UpdatePlot();
}

void MapAreaDialog::BtnCloseClick() { accept(); }

void MapAreaDialog::BtnUpdateClick() { ApplyMapArea(); }

void MapAreaDialog::ScaleEqClick() {
    ApplyMapArea();
    UpdateEnable();
}

void MapAreaDialog::BtnCenterClick() {
    Plot* plot = PlotOf(this);
    double rr[3], pos[3];
    if (!plot || !plot->GetCenterPos(rr)) return;
    ecef_to_geodetic(rr, pos);
    // pos holds latitude and longitude in radians, the boxes take degrees; the height in pos[2] is
    // not used.
    Lat->setValue(pos[0] * R2D);
    Lon->setValue(pos[1] * R2D);
    ApplyMapArea();
}

void MapAreaDialog::BtnSaveClick() {
    Plot* plot = PlotOf(this);
    if (!plot || plot->MapImageFile.isEmpty()) return;
    const QString path = plot->MapImageFile + QStringLiteral(".tag");
    if (!ConfirmTagOverwrite(this, path)) return;
    // QString::arg leaves the doubled percent sign as it stands, so the file begins with two of
    // them.
    QString text = QStringLiteral("%% map image tag file: ruvaruz %1 %2\n\n").arg(QLatin1String(kTagVersion), QString());
    text += QStringLiteral("scalex  = %1\n").arg(QString::number(plot->MapScaleX, 'g', 6));
    // With equal scales ScaleY is disabled and its field may hold a different value, so the X
    // scale is written for both.
    text += QStringLiteral("scaley  = %1\n").arg(QString::number(plot->MapScaleEq ? plot->MapScaleX : plot->MapScaleY, 'g', 6));
    text += QStringLiteral("scaleeq = %1\n").arg(plot->MapScaleEq);
    // Nine significant digits keep a latitude of 35.7654321 whole, while a longitude of
    // 139.7654321 becomes 139.765432.
    text += QStringLiteral("lat     = %1\n").arg(QString::number(plot->MapLat, 'g', 9));
    text += QStringLiteral("lon     = %1\n").arg(QString::number(plot->MapLon, 'g', 9));
    WriteTagFile(path, text);
}
