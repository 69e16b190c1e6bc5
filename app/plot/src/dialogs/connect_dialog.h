// ConnectDialog: the settings of the plot window's two real-time inputs. A
// carrier of values: the opener copies its stream settings in, runs the
// dialog modally and copies them back when it is accepted.
//
// The option and command buttons edit copies of the stream paths, commands
// and histories taken when the dialog is shown; OK writes them into the
// members with the rest, Cancel leaves every member as the opener set it.
#pragma once

#include <QDialog>
#include <QString>

#include "ui_connect_dialog.h"

class ConnectDialog : public QDialog, public Ui::ConnectDialog {
    Q_OBJECT
public:
    explicit ConnectDialog(QWidget* parent);

    int StreamType1 = 0, StreamType2 = 0;          // engine stream types
    int SolutionFormat1 = 0, SolutionFormat2 = 0;  // solution format list index
    int CommandEnabled1[2] = {0, 0};               // start-up, shutdown command on/off
    int CommandEnabled2[2] = {0, 0};
    QString Commands1[2];                          // start-up, shutdown command texts
    QString Commands2[2];
    QString StreamPaths1[3];                       // serial, TCP/NTRIP, file
    QString StreamPaths2[3];
    QString AddrHistory[10];
    QString MntPntHistory[10];
    int TimeFormat = 0;
    int LatLonFormat = 0;
    QString FieldSeparator;
    int TimeoutMs = 0;
    int ReconnectMs = 0;

public slots:
    void BtnOpt1Click();
    void BtnOkClick();
    void BtnCmd1Click();
    void BtnOpt2Click();
    void BtnCmd2Click();
    void SelStream1Change();
    void SolFormat1Change();
    void SolFormat2Change();
    void SelStream2Change();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void UpdateEnable();
    void EditOptions(int input, int kind);
    void EditCommands(int input);

    // What the buttons edit while the dialog is open, per input.
    QString Paths[2][3];
    QString Cmds[2][2];
    int CmdEna[2][2] = {{0, 0}, {0, 0}};
    QString Addrs[10];
    QString MntPnts[10];
};
