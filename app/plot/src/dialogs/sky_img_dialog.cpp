/*
 * Moves the sky image settings between the plot window and the dialog's controls. SyncFromPlot
 * fills the controls and records what they show; ApplySkyImage writes back the check boxes, the
 * resampling choice and those numbers that differ from the record, then has the plot resample its
 * image. Most buttons and boxes lead to ApplySkyImage, and saving a tag goes through it too,
 * because the tag is written from the plot's members. GenerateMask works the other way round and
 * reads the resampled picture to fill the elevation mask table. Without a plot these steps do
 * nothing.
 */
#include "dialogs/sky_img_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QShowEvent>

#include <cmath>

#include "dialogs/dialogs_plot.h"
#include "dialogs/tag_files.h"
#include "geo/constants.h"

namespace {

// The whole trimmed text must be a finite number: " 12.5 " gives 12.5, while "12.5x", "nan" and an
// empty field give 0.
double textNumber(const QString& text) {
    bool ok = false;
    const double x = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(x) ? x : 0.0;
}

// Six significant digits, so 1234.5678 is written as "1234.57".
QString general6(double x) { return QString::number(x, 'g', 6); }

}  // namespace

SkyImgDialog::SkyImgDialog(QWidget* parent) : QDialog(parent) {
    setupUi(this);
    QLineEdit* const dest[9] = {SkyDest1, SkyDest2, SkyDest3, SkyDest4, SkyDest5, SkyDest6, SkyDest7, SkyDest8, SkyDest9};
    for (int i = 0; i < 9; i++) Dest[i] = dest[i];
    connect(BtnClose, &QPushButton::clicked, this, &SkyImgDialog::BtnCloseClick);
    connect(BtnUpdate, &QPushButton::clicked, this, &SkyImgDialog::BtnUpdateClick);
    connect(BtnSave, &QPushButton::clicked, this, &SkyImgDialog::BtnSaveClick);
    connect(SkyRes, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &SkyImgDialog::SkyResChange);
    connect(BtnLoad, &QPushButton::clicked, this, &SkyImgDialog::BtnLoadClick);
    connect(BtnGenMask, &QPushButton::clicked, this, &SkyImgDialog::BtnGenMaskClick);
    connect(SkyElMask, &QCheckBox::clicked, this, &SkyImgDialog::SkyElMaskClicked);
    connect(SkyDestCorr, &QCheckBox::clicked, this, &SkyImgDialog::SkyDestCorrClicked);
    connect(SkyFlip, &QCheckBox::clicked, this, &SkyImgDialog::SkyFlipClicked);
    connect(SkyBinarize, &QCheckBox::clicked, this, &SkyImgDialog::SkyBinarizeClicked);
}

void SkyImgDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous()) return;
    SyncFromPlot();
    UpdateEnable();
}

void SkyImgDialog::SyncFromPlot() {
    Plot* plot = PlotOf(this);
    if (!plot) return;
    // Setting SkyRes below emits currentIndexChanged. Without this flag SkyResChange would apply
    // the dialog at that moment, and the flip and binarize boxes, not filled yet, would overwrite
    // the plot's values.
    Syncing = true;
    setWindowTitle(plot->SkyImageFile);
    // The two sizes are for display; ApplySkyImage does not write them back.
    SkySize1->setValue(plot->SkySize[0]);
    SkySize2->setValue(plot->SkySize[1]);
    SkyCent1->setValue(plot->SkyCent[0]);
    SkyCent2->setValue(plot->SkyCent[1]);
    SkyScale->setValue(plot->SkyScale);
    SkyFov1->setValue(plot->SkyAtt[0]);
    SkyFov2->setValue(plot->SkyAtt[1]);
    SkyFov3->setValue(plot->SkyAtt[2]);
    // The plot's distances are used from index 1 on, so Dest[0] shows SkyDest[1]. One decimal is
    // shown: 83.27 appears as "83.3", and the record made below keeps 83.27 from being replaced by
    // it.
    for (int i = 0; i < 9; i++) Dest[i]->setText(QString::number(plot->SkyDest[i + 1], 'f', 1));
    SkyElMask->setChecked(plot->SkyElMask != 0);
    SkyDestCorr->setChecked(plot->SkyDestCorr != 0);
    SkyRes->setCurrentIndex(plot->SkyRes);
    SkyFlip->setChecked(plot->SkyFlip != 0);
    SkyBinarize->setChecked(plot->SkyBinarize != 0);
    SkyBinThres1->setValue(plot->SkyBinThres1);
    SkyBinThres2->setValue(plot->SkyBinThres2);
    Syncing = false;
    // The record has to be made after the last setValue, since it holds what the boxes display
    // after their own rounding.
    RememberShown();
}

void SkyImgDialog::RememberShown() {
    Shown.clear();
    for (const QWidget* widget : {static_cast<QWidget*>(SkyCent1), static_cast<QWidget*>(SkyCent2),
                                  static_cast<QWidget*>(SkyScale), static_cast<QWidget*>(SkyFov1),
                                  static_cast<QWidget*>(SkyFov2), static_cast<QWidget*>(SkyFov3),
                                  static_cast<QWidget*>(SkyBinThres1), static_cast<QWidget*>(SkyBinThres2)}) {
        Shown.remember(widget);
    }
    for (const QLineEdit* edit : Dest) Shown.remember(edit);
}

void SkyImgDialog::ApplySkyImage() {
    Plot* plot = PlotOf(this);
    if (!plot) return;
    const auto take = [this](const QDoubleSpinBox* box, double& field) {
        // A box showing 2 decimals displays 0.12 for 0.1234. Left alone it keeps 0.1234 in the
        // field; writing its value back would cut it to 0.12.
        if (!Shown.unchanged(box)) field = box->value();
    };
    take(SkyCent1, plot->SkyCent[0]);
    take(SkyCent2, plot->SkyCent[1]);
    take(SkyScale, plot->SkyScale);
    take(SkyFov1, plot->SkyAtt[0]);
    take(SkyFov2, plot->SkyAtt[1]);
    take(SkyFov3, plot->SkyAtt[2]);
    for (int i = 0; i < 9; i++) {
        if (!Shown.unchanged(Dest[i])) plot->SkyDest[i + 1] = textNumber(Dest[i]->text());
    }
    plot->SkyElMask = SkyElMask->isChecked() ? 1 : 0;
    plot->SkyDestCorr = SkyDestCorr->isChecked() ? 1 : 0;
    plot->SkyRes = SkyRes->currentIndex();
    plot->SkyFlip = SkyFlip->isChecked() ? 1 : 0;
    plot->SkyBinarize = SkyBinarize->isChecked() ? 1 : 0;
    take(SkyBinThres1, plot->SkyBinThres1);
    take(SkyBinThres2, plot->SkyBinThres2);
    // What was just applied becomes the new reference. Otherwise, after changing 1.5 to 2.0 and
    // applying, typing 1.5 again would match the old record and the field would stay at 2.0.
    RememberShown();
    plot->ResampleSkyImage();
}

void SkyImgDialog::UpdateEnable() {
    // The enabled state follows the check boxes as they stand now, so this has to run after they
    // have been set or clicked.
    for (QLineEdit* edit : Dest) edit->setEnabled(SkyDestCorr->isChecked());
    SkyBinThres1->setEnabled(SkyBinarize->isChecked());
    SkyBinThres2->setEnabled(SkyBinarize->isChecked());
    BtnGenMask->setEnabled(SkyBinarize->isChecked());
}

void SkyImgDialog::SaveTag() {
    Plot* plot = PlotOf(this);
    if (!plot || plot->SkyImageFile.isEmpty()) return;
    // The text below is built from the plot's members, so pending edits must reach them first.
    // They stay applied even when the user then declines to overwrite the file.
    ApplySkyImage();
    const QString path = plot->SkyImageFile + QStringLiteral(".tag");
    if (!ConfirmTagOverwrite(this, path)) return;
    // QString::arg does not shorten "%%" as printf does, so the line begins with two percent
    // signs. The empty second argument removes the "%2" mark.
    QString text = QStringLiteral("%% sky image tag file: ruvaruz %1 %2\n\n").arg(QLatin1String(kTagVersion), QString());
    text += QStringLiteral("centx   = %1\n").arg(general6(plot->SkyCent[0]));
    text += QStringLiteral("centy   = %1\n").arg(general6(plot->SkyCent[1]));
    text += QStringLiteral("scale   = %1\n").arg(general6(plot->SkyScale));
    text += QStringLiteral("roll    = %1\n").arg(general6(plot->SkyAtt[0]));
    text += QStringLiteral("pitch   = %1\n").arg(general6(plot->SkyAtt[1]));
    text += QStringLiteral("yaw     = %1\n").arg(general6(plot->SkyAtt[2]));
    text += QStringLiteral("destcorr= %1\n").arg(plot->SkyDestCorr);
    text += QStringLiteral("resample= %1\n").arg(plot->SkyRes);
    text += QStringLiteral("flip    = %1\n").arg(plot->SkyFlip);
    QStringList dest;
    for (int i = 1; i <= 9; i++) dest << general6(plot->SkyDest[i]);
    text += QStringLiteral("dest    = %1\n").arg(dest.join(QLatin1Char(' ')));
    text += QStringLiteral("elmask  = %1\n").arg(plot->SkyElMask);
    text += QStringLiteral("binarize= %1\n").arg(plot->SkyBinarize);
    text += QStringLiteral("binthr1 = %1\n").arg(QString::number(plot->SkyBinThres1, 'f', 2));
    text += QStringLiteral("binthr2 = %1\n").arg(QString::number(plot->SkyBinThres2, 'f', 2));
    WriteTagFile(path, text);
}

void SkyImgDialog::LoadTag() {
    Plot* plot = PlotOf(this);
    if (!plot) return;
    const QString file = QFileDialog::getOpenFileName(this, tr("Open Tag"), QString(), tr("Tag File (*.tag);;All (*.*)"));
    if (!file.isEmpty()) plot->ReadSkyTag(QDir::toNativeSeparators(file));
    // This runs after a cancelled file choice as well, and then puts the plot's values back over
    // edits not yet applied.
    SyncFromPlot();
    plot->ResampleSkyImage();
}

void SkyImgDialog::GenerateMask() {
    Plot* plot = PlotOf(this);
    if (!plot) return;
    const QImage& image = plot->SkyImageR;
    const int w = image.width(), h = image.height();
    if (w <= 0 || h <= 0) return;
    // The table gets 361 entries, one per degree; 0 and 360 are the same direction.
    for (int az = 0; az <= 360; az++) {
        const double a = az * D2R;
        int n = 0;
        double start = 0.0;
        for (double e = 90.0; e >= 0.0; e -= 0.1) {
            // The radius grows linearly from the zenith at the centre to SkyScaleR at the horizon.
            // In a 400 by 400 image with SkyScaleR 180, azimuth 90 and elevation 45 give r = 90
            // and the pixel (290, 200). Azimuth 0 runs towards larger y, which is down the image.
            const double r = (1.0 - e / 90.0) * plot->SkyScaleR;
            const int x = static_cast<int>(std::floor(w / 2.0 + r * std::sin(a) + 0.5));
            const int y = static_cast<int>(std::floor(h / 2.0 + r * std::cos(a) + 0.5));
            // Samples outside the image are passed over without ending a run of dark ones.
            if (x < 0 || x >= w || y < 0 || y >= h) continue;
            const QRgb c = image.pixel(x, y);
            // One channel at 255 is enough to count as bright and to start the search again, so
            // the five dark samples must follow each other.
            if (qRed(c) == 255 || qGreen(c) == 255 || qBlue(c) == 255) {
                n = 0;
                continue;
            }
            // The scan comes down from the zenith and keeps the top of the run: dark from 30.0 on,
            // it sets start to 30.0 and stops at 29.6, the fifth sample.
            if (++n == 1) start = e;
            if (n == 5) break;
        }
        // The table is in radians, so 30 degrees is stored as about 0.5236. A run that begins at
        // the zenith sample leaves start at exactly 90.0 and is stored as 0, as is a direction
        // without dark samples.
        plot->ElMaskData[az] = start == 90.0 ? 0.0 : start * D2R;
    }
    plot->ResampleSkyImage();
}

void SkyImgDialog::BtnCloseClick() { accept(); }
void SkyImgDialog::BtnUpdateClick() { ApplySkyImage(); }
void SkyImgDialog::BtnSaveClick() { SaveTag(); }

void SkyImgDialog::SkyResChange() {
    // The combo box signal also fires when code sets the index. The check boxes are connected to
    // clicked, which setChecked does not emit, so their slots need no such test.
    if (!Syncing) ApplySkyImage();
}

void SkyImgDialog::BtnLoadClick() { LoadTag(); }
void SkyImgDialog::BtnGenMaskClick() { GenerateMask(); }
void SkyImgDialog::SkyElMaskClicked() { ApplySkyImage(); }

void SkyImgDialog::SkyDestCorrClicked() {
    ApplySkyImage();
    UpdateEnable();
}

void SkyImgDialog::SkyFlipClicked() { ApplySkyImage(); }

void SkyImgDialog::SkyBinarizeClicked() {
    ApplySkyImage();
    UpdateEnable();
}
