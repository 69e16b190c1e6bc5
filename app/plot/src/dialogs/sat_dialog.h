// SatDialog: selects satellites with 36 check boxes (PRN 1 to 32 one by one;
// SBAS, GLONASS, Galileo and PRN 33 and above as groups). The opener sets
// SatSelected, runs the dialog modally and reads it back when accepted.
#pragma once

#include <QDialog>

#include "ui_sat_dialog.h"

class QCheckBox;

class SatDialog : public QDialog, public Ui::SatDialog {
    Q_OBJECT
public:
    explicit SatDialog(QWidget* parent);

    static constexpr int kBoxes = 36;
    // 1 selected, 0 not: PRN 1..32 at 0..31, then SBAS, GLO, GAL, PRN33-.
    int SatSelected[kBoxes];

public slots:
    void BtnOkClick();
    void BtnCancelClick();
    void BtnChkAllClick();
    void BtnUnchkAllClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCheckBox* Boxes[kBoxes];
};
