// PlotOptDialog: the plot options dialog. The plot window sets `plot` before
// each modal run; every (non-spontaneous) show loads the widgets from the
// window's option fields, and only OK writes them back; the window saves
// and applies them afterwards. A widget still showing what the show step put
// there gives its field back exactly (a list entry near the value, a rounded
// text or the shown system bits never replace it). The dialog owns the
// reference-station dialog whose file and format the options file keeps.
#pragma once

#include <QColor>
#include <QDialog>
#include <QFont>

#include "dialogs/shown_values.h"
#include "ui_plot_opt_dialog.h"

class Plot;
class RefDialog;

class PlotOptDialog : public QDialog, public Ui::PlotOptDialog {
    Q_OBJECT
public:
    explicit PlotOptDialog(QWidget* parent);
    ~PlotOptDialog() override;

    Plot* plot = nullptr;
    RefDialog* refDialog;

public slots:
    void BtnOKClick();
    void BtnColor1Click();
    void BtnColor2Click();
    void BtnColor3Click();
    void BtnColor4Click();
    void BtnRefPosClick();
    void OriginChange();
    void AutoScaleChange();
    void MColorClick();
    void BtnFontClick();
    void RcvPosChange();
    void BtnTLEFileClick();
    void BtnTLESatFileClick();
    void BtnTLEViewClick();
    void BtnTLESatViewClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void UpdateEnable();
    void UpdateFont();
    void PickChartColor(int index);
    void ChooseFile(QLineEdit* field);
    void ViewFile(const QLineEdit* field);

    QColor MColor[2][8];  // working copy of the mark colours
    QColor CColor[4];     // working copy of the chart colours
    QFont Font;           // working copy of the plot font (pixel size)
    ShownValues Shown;
};
