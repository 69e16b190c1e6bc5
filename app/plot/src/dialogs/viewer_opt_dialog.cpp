/*
 * Lets the user change a text colour, a background colour and a font held in public members. The
 * caller sets them before the dialog is shown, as showEvent draws the samples from them. The
 * choosers write accepted values straight into the members, so the dialog's result code alone
 * tells the caller whether to take them back.
 */
#include "dialogs/viewer_opt_dialog.h"

#include <QColorDialog>
#include <QFontDialog>
#include <QShowEvent>

#include "plot/plot.h"

ViewerOptDialog::ViewerOptDialog(QWidget* parent) : QDialog(parent) {
    setupUi(this);
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(BtnOk, &QPushButton::clicked, this, &ViewerOptDialog::BtnOkClick);
    connect(BtnFont, &QPushButton::clicked, this, &ViewerOptDialog::BtnFontClick);
    connect(BtnColor1, &QPushButton::clicked, this, &ViewerOptDialog::BtnColor1Click);
    connect(BtnColor2, &QPushButton::clicked, this, &ViewerOptDialog::BtnColor2Click);
}

QString ViewerOptDialog::RgbText(const QColor& color) { return ColorToCss(color); }

void ViewerOptDialog::ShowFont() {
    FontLabel->setFont(FontOpt);
    FontLabel->setText(FontOpt.family() + QString::number(FontOpt.pointSize()) + QStringLiteral("pt"));
}

void ViewerOptDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only a show requested by the program redraws the samples, not a restore by the window
    // system.
    if (event->spontaneous()) return;
    ShowFont();
    lbColor1->setStyleSheet(QStringLiteral("background-color: %1").arg(RgbText(TextColorOpt)));
    lbColor2->setStyleSheet(QStringLiteral("background-color: %1").arg(RgbText(BackColorOpt)));
}

// The colour is taken by reference, so an accepted choice changes the caller's member at once,
// before OK is pressed.
void ViewerOptDialog::PickColor(QColor& color, QLabel* swatch) {
    QColorDialog dialog;
    dialog.setCurrentColor(color);
    if (dialog.exec() != QDialog::Accepted) return;
    color = dialog.selectedColor();
    swatch->setStyleSheet(QStringLiteral("background-color: %1").arg(RgbText(color)));
}

void ViewerOptDialog::BtnColor1Click() { PickColor(TextColorOpt, lbColor1); }

void ViewerOptDialog::BtnColor2Click() { PickColor(BackColorOpt, lbColor2); }

void ViewerOptDialog::BtnFontClick() {
    QFontDialog dialog;
    dialog.setCurrentFont(FontOpt);
    if (dialog.exec() != QDialog::Accepted) return;
    FontOpt = dialog.selectedFont();
    ShowFont();
}

// Has nothing to store: the members already hold the choices.
void ViewerOptDialog::BtnOkClick() { accept(); }
