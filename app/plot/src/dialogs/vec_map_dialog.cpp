/*
 * Edits a working copy of the plot window's map layers and row colours. showEvent fills the copy
 * and the row widgets from the plot window, the click handlers change the copy alone, and
 * BtnOkClick writes it back, so rejecting the dialog needs no undo. The selected row is held
 * nowhere but in the radio buttons: SelectedRow reads it from them, and SwapLayers moves the check
 * mark along with the layer.
 */
#include "dialogs/vec_map_dialog.h"

#include <QColorDialog>
#include <QShowEvent>

#include <cstring>
#include <utility>

#include "dialogs/dialogs_plot.h"

// Gathers the form's separately named widgets into arrays, so that the other methods can reach a
// row by its index. Entry i of each table must belong to the same row, or a click would edit
// another layer than the one it is shown beside.
VecMapDialog::VecMapDialog(QWidget* parent) : QDialog(parent) {
    setupUi(this);
    QCheckBox* const vis[kRows] = {Vis1, Vis2, Vis3, Vis4, Vis5, Vis6, Vis7, Vis8, Vis9, Vis10, Vis11, Vis12};
    QRadioButton* const layer[kRows] = {Layer1, Layer2, Layer3, Layer4,  Layer5,  Layer6,
                                        Layer7, Layer8, Layer9, Layer10, Layer11, Layer12};
    QFrame* const color[kRows] = {Color1, Color2, Color3, Color4, Color5, Color6,
                                  Color7, Color8, Color9, Color10, Color11, Color12};
    QPushButton* const buttons[kRows] = {BtnColor1, BtnColor2, BtnColor3, BtnColor4,  BtnColor5,  BtnColor6,
                                         BtnColor7, BtnColor8, BtnColor9, BtnColor10, BtnColor11, BtnColor12};
    void (VecMapDialog::*const handlers[kRows])() = {
        &VecMapDialog::BtnColor1Click, &VecMapDialog::BtnColor2Click,  &VecMapDialog::BtnColor3Click,
        &VecMapDialog::BtnColor4Click, &VecMapDialog::BtnColor5Click,  &VecMapDialog::BtnColor6Click,
        &VecMapDialog::BtnColor7Click, &VecMapDialog::BtnColor8Click,  &VecMapDialog::BtnColor9Click,
        &VecMapDialog::BtnColor10Click, &VecMapDialog::BtnColor11Click, &VecMapDialog::BtnColor12Click};
    for (int i = 0; i < kRows; i++) {
        Vis[i] = vis[i];
        Layer[i] = layer[i];
        Color[i] = color[i];
        connect(buttons[i], &QPushButton::clicked, this, handlers[i]);
        // clicked comes from the user and not from setChecked, so refreshing the boxes in
        // UpdateLayers does not run VisClick.
        connect(Vis[i], &QCheckBox::clicked, this, &VecMapDialog::VisClick);
        connect(Layer[i], &QRadioButton::clicked, this, &VecMapDialog::LayerClick);
    }
    connect(BtnOk, &QPushButton::clicked, this, &VecMapDialog::BtnOkClick);
    connect(BtnUp, &QPushButton::clicked, this, &VecMapDialog::BtnUpClick);
    connect(BtnDown, &QPushButton::clicked, this, &VecMapDialog::BtnDownClick);
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void VecMapDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, such as a restore after minimising; loading
    // again then would throw away the edits made so far.
    if (event->spontaneous()) return;
    Plot* plot = PlotOf(this);
    if (!plot) return;
    MapLayers = plot->Gis;
    for (int i = 0; i < kRows; i++) {
        Layer[i]->setChecked(false);
        MapColor[i] = plot->MapColor[i];
        SetSwatch(i);
    }
    UpdateLayers();
}

void VecMapDialog::SetSwatch(int row) {
    Color[row]->setStyleSheet(QStringLiteral("QFrame {background-color: %1;}").arg(ColorToCss(MapColor[row])));
}

void VecMapDialog::UpdateLayers() {
    for (int i = 0; i < kRows; i++) {
        // The length is bounded because a name may fill its whole array and leave no room for a
        // terminating zero.
        Layer[i]->setText(QString::fromUtf8(MapLayers.name[i], static_cast<int>(strnlen(MapLayers.name[i], GIS_LAYER_NAME))));
        Vis[i]->setChecked(MapLayers.flag[i] != 0);
    }
}

// The chooser starts on the row's present colour; unless it is accepted, both the colour and the
// swatch stay as they were.
void VecMapDialog::ChooseColor(int row) {
    QColorDialog dialog(MapColor[row], this);
    if (dialog.exec() != QDialog::Accepted) return;
    MapColor[row] = dialog.selectedColor();
    SetSwatch(row);
}

// The slots count rows from one and ChooseColor from zero, so the twelfth slot passes 11.
void VecMapDialog::BtnColor1Click() { ChooseColor(0); }
void VecMapDialog::BtnColor2Click() { ChooseColor(1); }
void VecMapDialog::BtnColor3Click() { ChooseColor(2); }
void VecMapDialog::BtnColor4Click() { ChooseColor(3); }
void VecMapDialog::BtnColor5Click() { ChooseColor(4); }
void VecMapDialog::BtnColor6Click() { ChooseColor(5); }
void VecMapDialog::BtnColor7Click() { ChooseColor(6); }
void VecMapDialog::BtnColor8Click() { ChooseColor(7); }
void VecMapDialog::BtnColor9Click() { ChooseColor(8); }
void VecMapDialog::BtnColor10Click() { ChooseColor(9); }
void VecMapDialog::BtnColor11Click() { ChooseColor(10); }
void VecMapDialog::BtnColor12Click() { ChooseColor(11); }

void VecMapDialog::BtnOkClick() {
    Plot* plot = PlotOf(this);
    if (plot) {
        for (int i = 0; i < kRows; i++) plot->MapColor[i] = MapColor[i];
        plot->Gis = MapLayers;
    }
    accept();
}

void VecMapDialog::VisClick() {
    for (int i = 0; i < kRows; i++) {
        // sender() is the box that was clicked, so one slot serves every row and at most one flag
        // changes.
        if (sender() == Vis[i]) MapLayers.flag[i] = Vis[i]->isChecked() ? 1 : 0;
    }
}

void VecMapDialog::LayerClick() {
    // Checks the clicked button and clears the rest; clicking the selected row again leaves it
    // selected.
    for (int i = 0; i < kRows; i++) Layer[i]->setChecked(sender() == Layer[i]);
}

int VecMapDialog::SelectedRow() const {
    for (int i = 0; i < kRows; i++) {
        if (Layer[i]->isChecked()) return i;
    }
    return -1;
}

// Exchanges name, flag and data of two layers but not MapColor: a layer moved from row 3 to row 2
// is drawn in the colour of row 2.
void VecMapDialog::SwapLayers(int a, int b) {
    char name[GIS_LAYER_NAME];
    std::memcpy(name, MapLayers.name[a], GIS_LAYER_NAME);
    std::memcpy(MapLayers.name[a], MapLayers.name[b], GIS_LAYER_NAME);
    std::memcpy(MapLayers.name[b], name, GIS_LAYER_NAME);
    std::swap(MapLayers.flag[a], MapLayers.flag[b]);
    std::swap(MapLayers.data[a], MapLayers.data[b]);
    Layer[b]->setChecked(true);
    Layer[a]->setChecked(false);
    UpdateLayers();
}

void VecMapDialog::BtnUpClick() {
    const int a = SelectedRow();
    // Covers both the top row (0) and no selection (-1).
    if (a <= 0) return;
    SwapLayers(a, a - 1);
}

void VecMapDialog::BtnDownClick() {
    const int a = SelectedRow();
    // Of the twelve rows, 0 to 10 can move down; row 11 has nothing below it.
    if (a < 0 || a >= kRows - 1) return;
    SwapLayers(a, a + 1);
}
