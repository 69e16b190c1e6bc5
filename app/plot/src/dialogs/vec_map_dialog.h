// VecMapDialog: the map layer dialog, made by the plot window for one modal
// run. One row per shapefile layer 0..11 (shown flag, name, colour); the
// selected layer moves up or down. OK hands the flags, the order and the
// twelve row colours to the plot window; Cancel hands over nothing.
#pragma once

#include <QColor>
#include <QDialog>

#include "geo/shapefile.h"
#include "ui_vec_map_dialog.h"

class QCheckBox;
class QFrame;
class QRadioButton;

class VecMapDialog : public QDialog, public Ui::VecMapDialog {
    Q_OBJECT
public:
    explicit VecMapDialog(QWidget* parent);

    static constexpr int kRows = 12;
    // Working copy of the plot window's layers; the item lists stay the
    // window's (only their heads move between layers).
    gisdata_t MapLayers{};
    QColor MapColor[kRows];  // colour of each row (rows keep their colours)

public slots:
    void BtnColor1Click();
    void BtnColor2Click();
    void BtnColor3Click();
    void BtnColor4Click();
    void BtnColor5Click();
    void BtnColor6Click();
    void BtnColor7Click();
    void BtnColor8Click();
    void BtnColor9Click();
    void BtnColor10Click();
    void BtnColor11Click();
    void BtnColor12Click();
    void BtnOkClick();
    void VisClick();
    void LayerClick();
    void BtnUpClick();
    void BtnDownClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void UpdateLayers();
    void ChooseColor(int row);
    void SetSwatch(int row);
    int SelectedRow() const;
    void SwapLayers(int a, int b);

    QCheckBox* Vis[kRows];
    QRadioButton* Layer[kRows];
    QFrame* Color[kRows];
};
