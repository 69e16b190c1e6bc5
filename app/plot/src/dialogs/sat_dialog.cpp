/*
 * Carries 36 satellite switches between an int array and check boxes. Showing the dialog copies
 * SatSelected into the boxes and only OK copies the boxes back, so Cancel and the two check-all
 * buttons leave the array as it was.
 */
#include "dialogs/sat_dialog.h"

#include <QShowEvent>

SatDialog::SatDialog(QWidget* parent) : QDialog(parent) {
    setupUi(this);
    // The position here is the SatSelected index, so PRN05, the fifth name, belongs to index 4. A
    // list with fewer than kBoxes names would still compile and leave null pointers for showEvent
    // to call.
    QCheckBox* const boxes[kBoxes] = {
        PRN01, PRN02, PRN03, PRN04, PRN05, PRN06, PRN07, PRN08, PRN09, PRN10, PRN11, PRN12,
        PRN13, PRN14, PRN15, PRN16, PRN17, PRN18, PRN19, PRN20, PRN21, PRN22, PRN23, PRN24,
        PRN25, PRN26, PRN27, PRN28, PRN29, PRN30, PRN31, PRN32, SBAS,  GLO,   GAL,   PRN33};
    for (int i = 0; i < kBoxes; i++) {
        Boxes[i] = boxes[i];
        SatSelected[i] = 1;
    }
    connect(BtnOk, &QPushButton::clicked, this, &SatDialog::BtnOkClick);
    connect(BtnCancel, &QPushButton::clicked, this, &SatDialog::BtnCancelClick);
    connect(BtnChkAll, &QPushButton::clicked, this, &SatDialog::BtnChkAllClick);
    connect(BtnUnchkAll, &QPushButton::clicked, this, &SatDialog::BtnUnchkAllClick);
}

void SatDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, for instance after minimising; refilling
    // then would lose ticks not yet confirmed.
    if (event->spontaneous()) return;
    for (int i = 0; i < kBoxes; i++) Boxes[i]->setChecked(SatSelected[i] != 0);
}

void SatDialog::BtnOkClick() {
    for (int i = 0; i < kBoxes; i++) SatSelected[i] = Boxes[i]->isChecked() ? 1 : 0;
    accept();
}

void SatDialog::BtnCancelClick() { reject(); }

void SatDialog::BtnChkAllClick() {
    for (QCheckBox* box : Boxes) box->setChecked(true);
}

void SatDialog::BtnUnchkAllClick() {
    for (QCheckBox* box : Boxes) box->setChecked(false);
}
