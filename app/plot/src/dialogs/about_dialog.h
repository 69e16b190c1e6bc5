// AboutDialog: the plot window's about box: an icon, the program name, the
// engine's version line and a rights notice.
#pragma once

#include <QDialog>
#include <QString>

#include "ui_about_dialog.h"

class AboutDialog : public QDialog, private Ui::AboutDlg {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent);

    QString AboutText;   // program name shown
    int IconIndex = 0;   // icon 1..6 (resources "vav1.bmp" to "vav6.bmp"); others change nothing

protected:
    void showEvent(QShowEvent* event) override;
};
