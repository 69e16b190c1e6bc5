/*
 * Edits the settings of two input streams together with the time, separator and timeout settings
 * they share. Opening copies the members into the widgets and into working copies (Paths, Cmds,
 * CmdEna, Addrs, MntPnts); the sub-dialogs change only those copies, and OK writes everything
 * back. Cancelling therefore also discards changes accepted in a sub-dialog. Enabling and the
 * choice of sub-dialog go by list position, which is converted from and to the engine's stream
 * type only on opening and on OK.
 */
#include "dialogs/connect_dialog.h"

#include <QShowEvent>

#include "dialogs/cmd_opt_dialog.h"
#include "dialogs/file_opt_dialog.h"
#include "dialogs/serial_opt_dialog.h"
#include "dialogs/tcp_opt_dialog.h"

namespace {

// Engine stream type of each entry of the stream lists.
constexpr int kStreamTypes[] = {0, 1, 4, 3, 7, 2};
// Positions in the stream lists, not engine types: kNtripClient is position 4, while kStreamTypes
// gives 7 for it. The order of kStreamTypes, these constants and the list entries must agree.
constexpr int kSerial = 1, kTcpClient = 2, kTcpServer = 3, kNtripClient = 4, kFile = 5;
constexpr int kNmea = 3, kLatLonHeight = 0;

// An empty selection has index -1 and yields 0, the same type as the first entry.
int typeOfEntry(int index) { return index >= 0 && index < 6 ? kStreamTypes[index] : 0; }

}  // namespace

ConnectDialog::ConnectDialog(QWidget* parent) : QDialog(parent) {
    setupUi(this);
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(BtnOk, &QPushButton::clicked, this, &ConnectDialog::BtnOkClick);
    connect(BtnCmd1, &QPushButton::clicked, this, &ConnectDialog::BtnCmd1Click);
    connect(BtnCmd2, &QPushButton::clicked, this, &ConnectDialog::BtnCmd2Click);
    connect(BtnOpt1, &QPushButton::clicked, this, &ConnectDialog::BtnOpt1Click);
    connect(BtnOpt2, &QPushButton::clicked, this, &ConnectDialog::BtnOpt2Click);
    // currentIndexChanged is overloaded in Qt 5, so the int version is picked explicitly. The
    // signal also fires when showEvent sets an index, not just on user input.
    connect(SolFormat1, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &ConnectDialog::SolFormat1Change);
    connect(SolFormat2, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &ConnectDialog::SolFormat2Change);
    connect(SelStream1, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &ConnectDialog::SelStream1Change);
    connect(SelStream2, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &ConnectDialog::SelStream2Change);
}

void ConnectDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous()) return;
    for (int i = 0; i < 6; i++) {
        // A stream type that is not in the table leaves the list's selection as it was.
        if (kStreamTypes[i] == StreamType1) SelStream1->setCurrentIndex(i);
        if (kStreamTypes[i] == StreamType2) SelStream2->setCurrentIndex(i);
    }
    SolFormat1->setCurrentIndex(SolutionFormat1);
    SolFormat2->setCurrentIndex(SolutionFormat2);
    TimeFormS->setCurrentIndex(TimeFormat);
    DegFormS->setCurrentIndex(LatLonFormat);
    FieldSepS->setText(FieldSeparator);
    TimeOutTimeE->setText(QString::number(TimeoutMs));
    ReConnTimeE->setText(QString::number(ReconnectMs));

    for (int i = 0; i < 3; i++) {
        Paths[0][i] = StreamPaths1[i];
        Paths[1][i] = StreamPaths2[i];
    }
    for (int i = 0; i < 2; i++) {
        Cmds[0][i] = Commands1[i];
        Cmds[1][i] = Commands2[i];
        CmdEna[0][i] = CommandEnabled1[i];
        CmdEna[1][i] = CommandEnabled2[i];
    }
    for (int i = 0; i < 10; i++) {
        Addrs[i] = AddrHistory[i];
        MntPnts[i] = MntPntHistory[i];
    }
    // Setting an index that is already current emits no signal, so the enabled states are brought
    // up to date explicitly once everything is loaded.
    UpdateEnable();
}

void ConnectDialog::UpdateEnable() {
    const int stream1 = SelStream1->currentIndex(), stream2 = SelStream2->currentIndex();
    const int format1 = SolFormat1->currentIndex(), format2 = SolFormat2->currentIndex();
    // Position 0 and an empty selection (-1) both switch off the stream's options and format.
    BtnOpt1->setEnabled(stream1 > 0);
    SolFormat1->setEnabled(stream1 > 0);
    BtnOpt2->setEnabled(stream2 > 0);
    SolFormat2->setEnabled(stream2 > 0);
    BtnCmd1->setEnabled(stream1 == kSerial);
    BtnCmd2->setEnabled(stream2 == kSerial);
    // These fields serve both streams, so they are disabled only when both formats are NMEA;
    // formats 3 and 0 together keep them enabled.
    const bool notNmea = format1 != kNmea || format2 != kNmea;
    TimeFormS->setEnabled(notNmea);
    FieldSepS->setEnabled(notNmea);
    Label5->setEnabled(notNmea);
    Label7->setEnabled(notNmea);
    const bool latLon = format1 == kLatLonHeight || format2 == kLatLonHeight;
    DegFormS->setEnabled(latLon);
    Label6->setEnabled(latLon);
    auto network = [](int index) { return index == kTcpClient || index == kTcpServer || index == kNtripClient; };
    // One network stream is enough to make the shared timeouts editable.
    const bool timeouts = network(stream1) || network(stream2);
    TimeOutTimeE->setEnabled(timeouts);
    ReConnTimeE->setEnabled(timeouts);
    Label8->setEnabled(timeouts);
}

void ConnectDialog::SelStream1Change() { UpdateEnable(); }

void ConnectDialog::SelStream2Change() { UpdateEnable(); }

void ConnectDialog::SolFormat1Change() { UpdateEnable(); }

void ConnectDialog::SolFormat2Change() { UpdateEnable(); }

void ConnectDialog::BtnOpt1Click() { EditOptions(0, SelStream1->currentIndex()); }

void ConnectDialog::BtnOpt2Click() { EditOptions(1, SelStream2->currentIndex()); }

void ConnectDialog::BtnCmd1Click() { EditCommands(0); }

void ConnectDialog::BtnCmd2Click() { EditCommands(1); }

// Each input keeps three paths side by side: 0 for serial, 1 for the network kinds and 2 for a
// file. Switching the stream type back and forth thus loses none of them, though the network kinds
// share one. Position 0 matches no branch and opens nothing.
void ConnectDialog::EditOptions(int input, int kind) {
    QString* paths = Paths[input];
    if (kind == kSerial) {
        SerialOptDialog dialog(this);
        dialog.SerialPath = paths[0];
        dialog.ShowCommands = 0;
        if (dialog.exec() == QDialog::Accepted) paths[0] = dialog.SerialPath;
    } else if (kind == kTcpClient || kind == kTcpServer || kind == kNtripClient) {
        TcpOptDialog dialog(this);
        dialog.TcpPath = paths[1];
        // TcpMode has a numbering of its own: the client's position 2 becomes 1, the server's 3
        // becomes 0 and the NTRIP client's 4 becomes 3.
        dialog.TcpMode = kind == kTcpClient ? 1 : kind == kTcpServer ? 0 : 3;
        for (int i = 0; i < 10; i++) {
            dialog.AddrHistory[i] = Addrs[i];
            dialog.MntPntHistory[i] = MntPnts[i];
        }
        // Leaving here keeps the address and mount point histories unchanged as well as the path.
        if (dialog.exec() != QDialog::Accepted) return;
        paths[1] = dialog.TcpPath;
        // The histories are not kept per input, so entries made for one stream are offered for the
        // other too.
        for (int i = 0; i < 10; i++) {
            Addrs[i] = dialog.AddrHistory[i];
            MntPnts[i] = dialog.MntPntHistory[i];
        }
    } else if (kind == kFile) {
        FileOptDialog dialog(this);
        dialog.StreamPath = paths[2];
        dialog.OutputMode = 0;
        if (dialog.exec() == QDialog::Accepted) paths[2] = dialog.StreamPath;
    }
}

void ConnectDialog::EditCommands(int input) {
    CmdOptDialog dialog(this);
    for (int i = 0; i < 2; i++) {
        dialog.Commands[i] = Cmds[input][i];
        // The working flags are integers; any non-zero value counts as enabled and is written back
        // as 1 after acceptance.
        dialog.CommandEnabled[i] = CmdEna[input][i] != 0;
    }
    if (dialog.exec() != QDialog::Accepted) return;
    for (int i = 0; i < 2; i++) {
        Cmds[input][i] = dialog.Commands[i];
        CmdEna[input][i] = dialog.CommandEnabled[i] ? 1 : 0;
    }
}

void ConnectDialog::BtnOkClick() {
    StreamType1 = typeOfEntry(SelStream1->currentIndex());
    StreamType2 = typeOfEntry(SelStream2->currentIndex());
    SolutionFormat1 = SolFormat1->currentIndex();
    SolutionFormat2 = SolFormat2->currentIndex();
    TimeFormat = TimeFormS->currentIndex();
    LatLonFormat = DegFormS->currentIndex();
    FieldSeparator = FieldSepS->text();
    // toInt gives 0 for text that is not entirely a number, so an empty field or "10s" stores 0.
    TimeoutMs = TimeOutTimeE->text().toInt();
    ReconnectMs = ReConnTimeE->text().toInt();
    // All three paths go back, including those of stream types not currently selected, so they are
    // there when the dialog is next opened with these values.
    for (int i = 0; i < 3; i++) {
        StreamPaths1[i] = Paths[0][i];
        StreamPaths2[i] = Paths[1][i];
    }
    for (int i = 0; i < 2; i++) {
        Commands1[i] = Cmds[0][i];
        Commands2[i] = Cmds[1][i];
        CommandEnabled1[i] = CmdEna[0][i];
        CommandEnabled2[i] = CmdEna[1][i];
    }
    for (int i = 0; i < 10; i++) {
        AddrHistory[i] = Addrs[i];
        MntPntHistory[i] = MntPnts[i];
    }
    accept();
}
