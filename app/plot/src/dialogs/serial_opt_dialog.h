// SerialOptDialog: the path of a serial byte stream, "port:rate:bits:parity:
// stop:flow" as the stream module's serial opener reads it, edited as six
// choices. A carrier of values: the opener sets SerialPath (and ShowCommands),
// runs the dialog modally and reads SerialPath back when it is accepted.
//
// A path comes back from an untouched OK as it was read: a port or bit rate
// that is not in its list (an unplugged receiver, 460800 bit/s) is added and
// chosen, the parity letter is read in either case, and a "#<port>" suffix
// (the serial stream's TCP mirror) is written back after the six fields.
#pragma once

#include <QDialog>
#include <QString>

#include "ui_serial_opt_dialog.h"

class CmdOptDialog;

class SerialOptDialog : public QDialog, public Ui::SerialOptDialog {
    Q_OBJECT
public:
    explicit SerialOptDialog(QWidget* parent);

    QString SerialPath;
    int ShowCommands = 0;                  // non-zero: the Commands button is shown
    QString SerialCmds[2];                 // start-up, shutdown command texts
    int SerialCmdEnabled[2] = {0, 0};
    CmdOptDialog* CmdOptDlg;               // child, refilled before each run

public slots:
    void BtnOkClick();
    void BtnCmdClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FillPortList();

    QString MirrorSuffix;  // "#<port>" of the path read, written back by OK
};
