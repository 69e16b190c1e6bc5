// FileOptDialog: the path of a file stream, the file name followed by
// options after "::". Input mode: the file to replay and, with its time tag,
// the replay speed ("x2") and start offset ("+30", seconds). Output mode: the
// file to write, whether a time tag goes with it ("T") and the swap interval
// ("S=6", hours), with help on the path's keywords. A carrier of values: the
// opener sets StreamPath and OutputMode, runs the dialog modally and reads
// StreamPath back when it is accepted.
//
// Numbers are shown as read (a start offset of 1234567 s stays 1234567), and
// options the dialog does not edit ("P=4") are written back unchanged after
// its own.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include "ui_file_opt_dialog.h"

class KeyDialog;

class FileOptDialog : public QDialog, public Ui::FileOptDialog {
    Q_OBJECT
public:
    explicit FileOptDialog(QWidget* parent);

    int OutputMode = 0;  // 0 input file, otherwise output file
    QString StreamPath;
    KeyDialog* KeyDlg;   // keyword help, child

public slots:
    void BtnFilePathClick();
    void BtnOkClick();
    void ChkTimeTagClick();
    void BtnKeyClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void UpdateEnable();

    QStringList OtherOptions;  // options of the path read that the dialog does not edit
};
