/*
 * Moves the plot options between the plot window's fields and the widgets of a modal dialog.
 * Showing the dialog copies the fields into the widgets, takes working copies of colours and font,
 * and finally records what the widgets display. While the dialog is open, the button handlers
 * change just the widgets and those working copies, so cancelling leaves the plot as it was. OK
 * compares widgets with the recorded state and writes back those that differ, while colours and
 * font are written back regardless. The caller has to set `plot` before showing, because both
 * loading and storing do nothing without it.
 */
#include "dialogs/plot_opt_dialog.h"

#include <QColorDialog>
#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontDialog>
#include <QShowEvent>
#include <QToolButton>

#include <cmath>
#include <limits>

#include "dialogs/ref_dialog.h"
#include "dialogs/text_viewer.h"
#include "plot/plot.h"

namespace {

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;
// The index in this table is the row of the MarkSize box, so the box's entries must stay in this
// order.
const int kMarkSizes[8] = {1, 2, 3, 4, 5, 10, 15, 20};

// Satellite-system boxes and their bits, in the order of the bits.
struct SystemBox {
    // A pointer to member, so the table can be a constant that exists before any dialog does; it
    // is resolved with `this->*` when loading and storing.
    QCheckBox* Ui::PlotOptDialog::*box;
    int bit;
};
const SystemBox kSystems[] = {
    {&Ui::PlotOptDialog::NavSys1, 1},  {&Ui::PlotOptDialog::NavSys5, 2},  {&Ui::PlotOptDialog::NavSys2, 4},
    {&Ui::PlotOptDialog::NavSys3, 8},  {&Ui::PlotOptDialog::NavSys4, 16}, {&Ui::PlotOptDialog::NavSys6, 32},
    {&Ui::PlotOptDialog::NavSys7, 64}};

QString g6(double value) { return QString::number(value, 'g', 6); }

// Selects the entry showing exactly `text`; none leaves the entry as it is.
void selectText(QComboBox* box, const QString& text) {
    // findText gives -1 when nothing matches. The box then shows an entry unrelated to the field,
    // which does no harm as long as the user leaves it alone, because OK skips unchanged boxes.
    const int index = box->findText(text);
    if (index >= 0) box->setCurrentIndex(index);
}

// A plain decimal integer, else 0.
int parseInt(const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? value : 0;
}

// A number in the C locale, else 0.
double parseDouble(const QString& text) { return text.toDouble(); }

// A number truncated toward zero (within the range of int), else 0.
int parseTruncated(const QString& text) {
    // The range checks come before the cast because converting a double outside int's range is
    // undefined. "12.9" gives 12, "1e12" gives 2147483647, and text that is no number, or an
    // infinity, gives 0.
    const double value = std::trunc(parseDouble(text));
    if (!std::isfinite(value)) return 0;
    if (value >= std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (value <= std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

}  // namespace

// setupUi has to run first, since it creates the widgets used below. The reference dialog is a
// child of this one and is destroyed with it.
PlotOptDialog::PlotOptDialog(QWidget* parent) : QDialog(parent), refDialog(nullptr) {
    setupUi(this);
    refDialog = new RefDialog(this);

    // One completer serves both path fields. Its parent is the dialog, so neither field owns it,
    // and the file system model goes with the completer.
    auto* completer = new QCompleter(this);
    auto* model = new QFileSystemModel(completer);
    model->setRootPath(QString());
    completer->setModel(model);
    TLEFile->setCompleter(completer);
    TLESatFile->setCompleter(completer);

    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(BtnColor1, &QPushButton::clicked, this, &PlotOptDialog::BtnColor1Click);
    connect(BtnColor2, &QPushButton::clicked, this, &PlotOptDialog::BtnColor2Click);
    connect(BtnColor3, &QPushButton::clicked, this, &PlotOptDialog::BtnColor3Click);
    connect(BtnColor4, &QPushButton::clicked, this, &PlotOptDialog::BtnColor4Click);
    connect(BtnFont, &QPushButton::clicked, this, &PlotOptDialog::BtnFontClick);
    connect(BtnOK, &QPushButton::clicked, this, &PlotOptDialog::BtnOKClick);
    connect(BtnRefPos, &QPushButton::clicked, this, &PlotOptDialog::BtnRefPosClick);
    connect(BtnTLEFile, &QPushButton::clicked, this, &PlotOptDialog::BtnTLEFileClick);
    connect(BtnTLESatFile, &QPushButton::clicked, this, &PlotOptDialog::BtnTLESatFileClick);
    connect(BtnTLESatView, &QPushButton::clicked, this, &PlotOptDialog::BtnTLESatViewClick);
    connect(BtnTLEView, &QPushButton::clicked, this, &PlotOptDialog::BtnTLEViewClick);
    connect(Origin, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &PlotOptDialog::OriginChange);
    connect(AutoScale, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &PlotOptDialog::AutoScaleChange);
    connect(RcvPos, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &PlotOptDialog::RcvPosChange);
    // The twelve mark buttons share one slot, which works out from sender() which of them was
    // clicked.
    for (QToolButton* button : {MColor1, MColor2, MColor3, MColor4, MColor5, MColor6, MColor7, MColor8, MColor9,
                                MColor10, MColor11, MColor12}) {
        connect(button, &QToolButton::clicked, this, &PlotOptDialog::MColorClick);
    }
}

PlotOptDialog::~PlotOptDialog() = default;

void PlotOptDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. Reloading then would throw away the user's edits.
    if (event->spontaneous() || !plot) return;

    // The two arrays are parallel: entry i of one belongs to entry i of the other. A new option
    // needs an entry at the same place in both, a higher loop bound, and its own line in
    // BtnOKClick.
    QComboBox* const indexBoxes[] = {TimeLabel, LatLonFmt, AutoScale, ShowStats, ShowArrow, ShowSlip, ShowHalfC,
                                     ShowErr,   ShowEph,   ShowLabel, ShowGLabel, ShowScale, ShowCompass, PlotStyle};
    const int indexes[] = {plot->TimeLabel, plot->LatLonFmt, plot->AutoScale,  plot->ShowStats, plot->ShowArrow,
                           plot->ShowSlip,  plot->ShowHalfC, plot->ShowErr,    plot->ShowEph,   plot->ShowLabel,
                           plot->ShowGLabel, plot->ShowScale, plot->ShowCompass, plot->PlotStyle};
    for (int i = 0; i < 14; i++) indexBoxes[i]->setCurrentIndex(indexes[i]);
    for (int i = 0; i < 8; i++) {
        // A size of 10 selects row 5. A size outside the table, such as 7, matches no row and
        // leaves the selection alone, and OK then keeps that size unless the user picks another.
        if (kMarkSizes[i] == plot->MarkSize) MarkSize->setCurrentIndex(i);
    }

    QToolButton* const markButtons[12] = {MColor1, MColor2, MColor3, MColor4,  MColor5,  MColor6,
                                          MColor7, MColor8, MColor9, MColor10, MColor11, MColor12};
    // The plot holds the two colour sets in one flat array, eight entries per set, of which
    // entries 1 to 6 have buttons. For set 1 and i = 3 the colour comes from plot entry 11 and
    // goes to markButtons[8], which is MColor9. Entries 0 and 7 are copied too, so that OK writes
    // them back unchanged.
    for (int set = 0; set < 2; set++) {
        for (int i = 0; i < 8; i++) MColor[set][i] = plot->MColor[set * 8 + i];
        for (int i = 1; i <= 6; i++) {
            markButtons[set * 6 + i - 1]->setStyleSheet(
                QStringLiteral("background-color: %1;").arg(ColorToCss(MColor[set][i])));
        }
    }
    QLabel* const swatches[4] = {Color1, Color2, Color3, Color4};
    for (int i = 0; i < 4; i++) {
        CColor[i] = plot->CColor[i];
        swatches[i]->setStyleSheet(QStringLiteral("QLabel {background-color: %1;}").arg(ColorToCss(CColor[i])));
    }
    Font = plot->Font;
    UpdateFont();

    // The number is formatted to six significant digits and must equal the list entry's text: 15.0
    // becomes "15", which would not find an entry written "15.0".
    selectText(ElMask, g6(plot->ElMask));
    selectText(MaxDop, g6(plot->MaxDop));
    selectText(MaxMP, g6(plot->MaxMP));
    selectText(YRange, g6(plot->YRange));
    Origin->setCurrentIndex(plot->Origin);
    RcvPos->setCurrentIndex(plot->RcvPos);
    // The plot keeps latitude and longitude in radians and the fields show degrees. Nine decimals
    // of a degree are about 0.1 mm on the ground, but still a rounding, which is why OK converts
    // back just the fields that were edited.
    RefPos1->setText(QString::number(plot->OOPos[0] * kRadToDeg, 'f', 9));
    RefPos2->setText(QString::number(plot->OOPos[1] * kRadToDeg, 'f', 9));
    RefPos3->setText(QString::number(plot->OOPos[2], 'f', 4));
    for (const SystemBox& system : kSystems) (this->*system.box)->setChecked((plot->NavSys & system.bit) != 0);
    selectText(AnimCycle, QString::number(plot->AnimCycle));
    RefCycle->setText(QString::number(plot->RefCycle));
    HideLowSat->setCurrentIndex(plot->HideLowSat);
    ElMaskP->setCurrentIndex(plot->ElMaskP);
    ExSats->setText(plot->ExSats);
    BuffSize->setText(QString::number(plot->RtBuffSize));
    QcCmd->setText(plot->QcCmd);
    RnxOpts->setText(plot->RnxOpts);
    TLEFile->setText(plot->TleFile);
    TLESatFile->setText(plot->TleSatFile);

    // The snapshot must follow the last widget assignment above. A widget set after it would look
    // edited, and OK would write its rounded or substituted value over the field.
    Shown.clear();
    for (const QWidget* widget : Panel2->findChildren<QWidget*>()) Shown.remember(widget);
    // The change signals fire only when an index really changes, so the enabled states are also
    // set here for a show that alters neither Origin nor RcvPos.
    UpdateEnable();
}

// Writes the edited values into the plot and closes the dialog. Without a plot it returns early
// and the dialog stays open.
void PlotOptDialog::BtnOKClick() {
    if (!plot) return;
    // These three helpers store a widget's value only if it differs from the snapshot taken in
    // showEvent, so an untouched widget cannot replace the exact field with its displayed form.
    auto index = [this](const QComboBox* box, int& field) {
        if (!Shown.unchanged(box)) field = box->currentIndex();
    };
    auto number = [this](const QComboBox* box, double& field) {
        if (!Shown.unchanged(box)) field = parseDouble(box->currentText());
    };
    auto text = [this](const QLineEdit* edit, QString& field) {
        if (!Shown.unchanged(edit)) field = edit->text();
    };

    index(TimeLabel, plot->TimeLabel);
    index(LatLonFmt, plot->LatLonFmt);
    index(AutoScale, plot->AutoScale);
    index(ShowStats, plot->ShowStats);
    index(ShowArrow, plot->ShowArrow);
    index(ShowSlip, plot->ShowSlip);
    index(ShowHalfC, plot->ShowHalfC);
    index(ShowErr, plot->ShowErr);
    index(ShowEph, plot->ShowEph);
    index(ShowLabel, plot->ShowLabel);
    index(ShowGLabel, plot->ShowGLabel);
    index(ShowScale, plot->ShowScale);
    index(ShowCompass, plot->ShowCompass);
    index(PlotStyle, plot->PlotStyle);
    // An empty selection has index -1, which must not reach the table.
    if (!Shown.unchanged(MarkSize) && MarkSize->currentIndex() >= 0) {
        plot->MarkSize = kMarkSizes[MarkSize->currentIndex()];
    }
    // Colours and font need no comparison: the working copies hold either the exact values loaded
    // at show time or the user's choice.
    for (int set = 0; set < 2; set++) {
        for (int i = 0; i < 8; i++) plot->MColor[set * 8 + i] = MColor[set][i];
    }
    for (int i = 0; i < 4; i++) plot->CColor[i] = CColor[i];
    plot->Font = Font;
    number(ElMask, plot->ElMask);
    number(MaxDop, plot->MaxDop);
    number(MaxMP, plot->MaxMP);
    number(YRange, plot->YRange);
    index(Origin, plot->Origin);
    index(RcvPos, plot->RcvPos);
    if (!Shown.unchanged(RefPos1)) plot->OOPos[0] = parseDouble(RefPos1->text()) * kDegToRad;
    if (!Shown.unchanged(RefPos2)) plot->OOPos[1] = parseDouble(RefPos2->text()) * kDegToRad;
    if (!Shown.unchanged(RefPos3)) plot->OOPos[2] = parseDouble(RefPos3->text());
    bool systemsChanged = false;
    int navsys = 0;
    // The mask is rebuilt from all boxes, so the loop must run to its end, but it replaces the
    // field only if some box was changed. Boxes with bits 1 and 4 checked give 5. Until a box
    // changes, bits of NavSys that have no box are kept.
    for (const SystemBox& system : kSystems) {
        const QCheckBox* box = this->*system.box;
        systemsChanged = systemsChanged || !Shown.unchanged(box);
        if (box->isChecked()) navsys |= system.bit;
    }
    if (systemsChanged) plot->NavSys = navsys;
    // The text must be a whole number here: "2.5" or an empty text stores 0. BuffSize below is
    // parsed more loosely and would truncate "2.5" to 2.
    if (!Shown.unchanged(AnimCycle)) plot->AnimCycle = parseInt(AnimCycle->currentText());
    if (!Shown.unchanged(RefCycle)) plot->RefCycle = parseInt(RefCycle->text());
    index(HideLowSat, plot->HideLowSat);
    index(ElMaskP, plot->ElMaskP);
    if (!Shown.unchanged(BuffSize)) plot->RtBuffSize = parseTruncated(BuffSize->text());
    text(ExSats, plot->ExSats);
    text(QcCmd, plot->QcCmd);
    text(RnxOpts, plot->RnxOpts);
    text(TLEFile, plot->TleFile);
    text(TLESatFile, plot->TleSatFile);
    // Accepting ends the modal run, so it comes after the last field has been written.
    accept();
}

// Changes the swatch and the working copy for an index from 0 to 3; the plot gets the colour on
// OK. An invalid colour means that the chooser was cancelled.
void PlotOptDialog::PickChartColor(int index) {
    const QColor color = QColorDialog::getColor(CColor[index], this);
    if (!color.isValid()) return;
    QLabel* const swatches[4] = {Color1, Color2, Color3, Color4};
    swatches[index]->setStyleSheet(QStringLiteral("QLabel {background-color: %1;}").arg(ColorToCss(color)));
    CColor[index] = color;
}

void PlotOptDialog::BtnColor1Click() { PickChartColor(0); }

void PlotOptDialog::BtnColor2Click() { PickChartColor(1); }

void PlotOptDialog::BtnColor3Click() { PickChartColor(2); }

void PlotOptDialog::BtnColor4Click() { PickChartColor(3); }

void PlotOptDialog::MColorClick() {
    // sender() is null when the slot is called directly instead of through a signal, and the
    // handler then does nothing.
    auto* button = qobject_cast<QToolButton*>(sender());
    if (!button) return;
    QToolButton* const markButtons[12] = {MColor1, MColor2, MColor3, MColor4,  MColor5,  MColor6,
                                          MColor7, MColor8, MColor9, MColor10, MColor11, MColor12};
    // The button's position gives both the set and the entry, reversing the layout used in
    // showEvent. MColor9 has k = 8, so set 8 / 6 = 1 and entry 8 % 6 + 1 = 3. An unknown button
    // yields 12 and is ignored.
    const int k = static_cast<int>(std::find(markButtons, markButtons + 12, button) - markButtons);
    if (k >= 12) return;
    // A reference, so the assignment at the end updates the working copy itself.
    QColor& working = MColor[k / 6][k % 6 + 1];
    const QColor color = QColorDialog::getColor(working, this);
    if (!color.isValid()) return;
    button->setStyleSheet(QStringLiteral("background-color: %1").arg(ColorToCss(color)));
    working = color;
}

void PlotOptDialog::BtnFontClick() {
    bool ok = false;
    QFont font = QFontDialog::getFont(&ok, Font, this);
    if (!ok) return;
    // The plot keeps its font by pixel size (what the options file holds).
    if (font.pixelSize() <= 0) {
        // A point is 1/72 inch, so 9 pt at 96 dots per inch becomes 12 pixels. The lower bound of
        // 1 is there because Qt accepts only pixel sizes above zero.
        const int pixels = static_cast<int>(std::lround(font.pointSizeF() * logicalDpiY() / 72.0));
        font.setPixelSize(std::max(1, pixels));
    }
    Font = font;
    UpdateFont();
}

void PlotOptDialog::UpdateFont() {
    FontLabel->setFont(Font);
    // Qt reports a point size of -1 for a font whose size was set in pixels, so such fonts take
    // the second branch and are labelled in px.
    if (Font.pointSize() > 0) {
        FontLabel->setText(QStringLiteral("%1 %2 pt").arg(Font.family()).arg(Font.pointSize()));
    } else {
        FontLabel->setText(QStringLiteral("%1 %2 px").arg(Font.family()).arg(Font.pixelSize()));
    }
}

void PlotOptDialog::BtnRefPosClick() {
    // The origin must be set before exec(), because the reference dialog computes its distances
    // while it is being shown. Both sides use degrees and metres, so the texts need no conversion.
    // The unsaved field contents are used, not the plot's position.
    refDialog->OriginPos[0] = parseDouble(RefPos1->text());
    refDialog->OriginPos[1] = parseDouble(RefPos2->text());
    refDialog->OriginPos[2] = parseDouble(RefPos3->text());
    // Centres the reference dialog over this one.
    refDialog->move(x() + width() / 2 - refDialog->width() / 2, y() + height() / 2 - refDialog->height() / 2);
    if (refDialog->exec() != QDialog::Accepted) return;
    // The formats match those in showEvent. The new texts count as edits if they differ from the
    // snapshot, and reach the plot through OK.
    RefPos1->setText(QString::number(refDialog->SelectedPos[0], 'f', 9));
    RefPos2->setText(QString::number(refDialog->SelectedPos[1], 'f', 9));
    RefPos3->setText(QString::number(refDialog->SelectedPos[2], 'f', 4));
}

void PlotOptDialog::ChooseFile(QLineEdit* field) {
    const QString file = QFileDialog::getOpenFileName(this, tr("Open"), QString(),
                                                      tr("Text Files (*.txt);;Position Files (*.pos *.snx);;All (*.*)"));
    // A cancelled chooser keeps the field.
    if (file.isEmpty()) return;
    field->setText(QDir::toNativeSeparators(file));
}

void PlotOptDialog::BtnTLEFileClick() { ChooseFile(TLEFile); }

void PlotOptDialog::BtnTLESatFileClick() { ChooseFile(TLESatFile); }

// Opens the file currently named in the field, even if it has not been saved with OK. Each call
// creates a new viewer as a child of the dialog, which destroys it at the latest with itself;
// show() does not block, so the options stay usable.
void PlotOptDialog::ViewFile(const QLineEdit* field) {
    if (field->text().isEmpty()) return;
    auto* viewer = new TextViewer(this);
    viewer->setWindowTitle(field->text());
    viewer->show();
    viewer->LoadFile(field->text());
}

void PlotOptDialog::BtnTLEViewClick() { ViewFile(TLEFile); }

void PlotOptDialog::BtnTLESatViewClick() { ViewFile(TLESatFile); }

// The coordinate fields can be edited for Origin entry 5 or RcvPos entry 1. Origin entry 6 enables
// just the label and the station button. The numbers are rows of the combo boxes, so reordering
// their entries in the form changes what is enabled.
void PlotOptDialog::UpdateEnable() {
    const bool latLonHgt = Origin->currentIndex() == 5 || RcvPos->currentIndex() == 1;
    RefPos1->setEnabled(latLonHgt);
    RefPos2->setEnabled(latLonHgt);
    RefPos3->setEnabled(latLonHgt);
    const bool station = latLonHgt || Origin->currentIndex() == 6;
    LabelRefPos->setEnabled(station);
    BtnRefPos->setEnabled(station);
}

void PlotOptDialog::OriginChange() { UpdateEnable(); }

void PlotOptDialog::AutoScaleChange() { UpdateEnable(); }

void PlotOptDialog::RcvPosChange() { UpdateEnable(); }
