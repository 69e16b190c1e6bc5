/*
 * Takes a serial path apart into six controls when the dialog is shown and puts it together again
 * on OK. The part from "#" on has no control and waits in MirrorSuffix between the two steps. The
 * list positions of the controls are the shared code: showEvent turns path words into indexes and
 * BtnOkClick turns the indexes back into words, so both must agree with the order of the entries.
 */
#include "dialogs/serial_opt_dialog.h"

#include <QSerialPortInfo>
#include <QShowEvent>

#include "dialogs/cmd_opt_dialog.h"

namespace {

// Chooses the entry whose text is `text`; a text that is not in the list is
// added first, so that OK gives it back.
void chooseOrAdd(QComboBox* box, const QString& text) {
    // Case counts in the match, so "COM3" does not find an entry "com3" and is added beside it.
    int index = box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0) {
        box->addItem(text);
        index = box->count() - 1;
    }
    box->setCurrentIndex(index);
}

}  // namespace

SerialOptDialog::SerialOptDialog(QWidget* parent) : QDialog(parent) {
    setupUi(this);
    CmdOptDlg = new CmdOptDialog(this);
    connect(BtnCmd, &QPushButton::clicked, this, &SerialOptDialog::BtnCmdClick);
    connect(BtnOk, &QPushButton::clicked, this, &SerialOptDialog::BtnOkClick);
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void SerialOptDialog::FillPortList() {
    // This also drops a port that chooseOrAdd put in at an earlier showing; rates added to BitRate
    // stay in its list.
    Port->clear();
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) Port->addItem(info.portName());
}

void SerialOptDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous()) return;
    FillPortList();

    // The mirror suffix starts at the first "#", wherever it stands.
    QString path = SerialPath;
    const int hash = path.indexOf(QLatin1Char('#'));
    MirrorSuffix = hash >= 0 ? path.mid(hash) : QString();
    if (hash >= 0) path.truncate(hash);

    // Empty parts are kept and even an empty path gives one field, so fields[0] exists in every
    // case. "ttyS0:115200:8:n:1:off" gives six fields; a control whose field is missing keeps its
    // earlier choice.
    const QStringList fields = path.split(QLatin1Char(':'));
    if (fields[0].isEmpty()) {
        Port->setCurrentIndex(-1);
    } else {
        chooseOrAdd(Port, fields[0]);
    }
    if (fields.size() > 1) {
        if (fields[1].isEmpty()) {
            BitRate->setCurrentIndex(-1);
        } else {
            chooseOrAdd(BitRate, fields[1]);
        }
    }
    if (fields.size() > 2) ByteSize->setCurrentIndex(fields[2] == QLatin1String("7") ? 0 : 1);
    if (fields.size() > 3) {
        const QString parity = fields[3].toLower();
        // A letter other than n or e selects index 2, which OK writes as "o".
        Parity->setCurrentIndex(parity == QLatin1String("n") ? 0 : parity == QLatin1String("e") ? 1 : 2);
    }
    if (fields.size() > 4) StopBits->setCurrentIndex(fields[4] == QLatin1String("1") ? 0 : 1);
    if (fields.size() > 5) {
        const QString& flow = fields[5];
        FlowCtr->setCurrentIndex(flow == QLatin1String("off") ? 0 : flow == QLatin1String("rts") ? 1 : 2);
    }
    if (fields.size() >= 6) BtnCmd->setVisible(ShowCommands != 0);
}

void SerialOptDialog::BtnOkClick() {
    static const char* const parity[] = {"n", "e", "o"};
    static const char* const flow[] = {"off", "rts", "xon"};
    // Without a selection currentIndex() is -1; qBound turns that into 0, so the tables are not
    // read out of range and "n" or "off" is written.
    const QStringList fields = {Port->currentText(),
                                BitRate->currentText(),
                                QString::number(ByteSize->currentIndex() == 0 ? 7 : 8),
                                QLatin1String(parity[qBound(0, Parity->currentIndex(), 2)]),
                                QString::number(StopBits->currentIndex() == 0 ? 1 : 2),
                                QLatin1String(flow[qBound(0, FlowCtr->currentIndex(), 2)])};
    // With "ttyS0:115200:8:n:1:off#5000" as input, the six fields are joined again and "#5000" is
    // appended.
    SerialPath = fields.join(QLatin1Char(':')) + MirrorSuffix;
    accept();
}

void SerialOptDialog::BtnCmdClick() {
    for (int i = 0; i < 2; i++) {
        // Handing over both commands before each run replaces what the child dialog still holds
        // from an earlier, cancelled one.
        CmdOptDlg->Commands[i] = SerialCmds[i];
        CmdOptDlg->CommandEnabled[i] = SerialCmdEnabled[i] != 0;
    }
    if (CmdOptDlg->exec() != QDialog::Accepted) return;
    for (int i = 0; i < 2; i++) {
        SerialCmds[i] = CmdOptDlg->Commands[i];
        SerialCmdEnabled[i] = CmdOptDlg->CommandEnabled[i] ? 1 : 0;
    }
}
