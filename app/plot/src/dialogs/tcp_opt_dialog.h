// TcpOptDialog: the path of a TCP or NTRIP byte stream,
// "user:password@address:port/mountpoint:string", in one of four modes (TCP
// server, TCP client, NTRIP server, NTRIP client) that enable the fields the
// mode uses, with ten-entry histories of addresses and mount points. A
// carrier of values: the opener sets TcpPath, TcpMode and both histories,
// runs the dialog modally and reads them back when it is accepted.
//
// The path is split by the stream module's own splitter, so the dialog shows
// what the stream will use: an untouched OK gives the same parts back
// (passwords holding "/", "#", "?", "%" or "@" included). A TCP server binds
// the address of its path, so in server mode no address is written.
#pragma once

#include <QDialog>
#include <QString>

#include "ui_tcp_opt_dialog.h"

class QComboBox;

class TcpOptDialog : public QDialog, public Ui::TcpOptDialog {
    Q_OBJECT
public:
    explicit TcpOptDialog(QWidget* parent);

    // The NTRIP source-table browser, a program outside the system looked up
    // on the search path; the Ntrip button starts it when it is there.
    static constexpr const char* kSourceTableBrowser = "srctblbrows";

    QString TcpPath;
    int TcpMode = 0;  // 0 TCP server, 1 TCP client, 2 NTRIP server, 3 NTRIP client
    QString AddrHistory[10];
    QString MntPntHistory[10];

public slots:
    void BtnOkClick();
    void BtnNtripClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void PushHistory(QComboBox* box, QString* history);
    void StartSourceTableBrowser(const QString& program, const QString& argument);
};
