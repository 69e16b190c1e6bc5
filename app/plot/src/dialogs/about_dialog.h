// AboutDialog: the plot window's about box.
#pragma once

#include <QDialog>
#include <QString>

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent);

    QString AboutText;   // program name shown
    int IconIndex = 0;   // icon 1..6
};
