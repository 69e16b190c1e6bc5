// ViewerOptDialog: text colour, background colour and font of the text
// viewers. The opening viewer fills the three members, runs the dialog
// modally and takes them back when it is accepted.
#pragma once

#include <QColor>
#include <QDialog>
#include <QFont>

#include "ui_viewer_opt_dialog.h"

class ViewerOptDialog : public QDialog, public Ui::ViewerOptDialog {
    Q_OBJECT
public:
    explicit ViewerOptDialog(QWidget* parent);

    QColor TextColorOpt;
    QColor BackColorOpt;
    QFont FontOpt;

public slots:
    void BtnColor1Click();
    void BtnColor2Click();
    void BtnFontClick();
    void BtnOkClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    static QString RgbText(const QColor& color);
    void ShowFont();
    // A modal colour chooser (no parent) on `color`; accepted, it replaces
    // the colour and the swatch shows it.
    void PickColor(QColor& color, QLabel* swatch);
};
