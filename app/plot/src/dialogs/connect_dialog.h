// ConnectDialog: the settings of the plot window's two real-time inputs. A
// carrier of values: the opener copies its stream settings in, runs the
// dialog modally and copies them back when it is accepted.
#pragma once

#include <QDialog>
#include <QString>

class ConnectDialog : public QDialog {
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
};
