// FileSelDialog: the solution browser (modeless). Its current folder is kept
// in the plot window's options file.
#pragma once

#include <QDialog>
#include <QString>

class FileSelDialog : public QDialog {
    Q_OBJECT
public:
    explicit FileSelDialog(QWidget* parent);

    QString Directory;  // current folder, "/" separators
};
