#include "dialogs/key_dialog.h"

#include <QShowEvent>

KeyDialog::KeyDialog(QWidget* parent) : QDialog(parent) {
    setupUi(this);
    connect(BtnOk, &QPushButton::clicked, this, &KeyDialog::BtnOkClick);
}

void KeyDialog::BtnOkClick() { close(); }

void KeyDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous()) return;
    // Second and 3-, 6- and 12-hour keywords.
    for (QLabel* label : {Label10, Label21, Label23, Label24, Label25, Label26, Label27, Label28}) {
        label->setVisible(KeywordSet != 3);
    }
    // Station ID; base station ID; station ID in upper and lower case and
    // sequence number.
    Label29->setVisible(KeywordSet > 0);
    Label30->setVisible(KeywordSet > 0);
    Label31->setVisible(KeywordSet == 2);
    Label32->setVisible(KeywordSet == 2);
    for (QLabel* label : {Label33, Label34, Label35, Label36, Label37, Label38}) label->setVisible(KeywordSet == 3);
}
