/*
 * Splits a stream path into text fields when shown and joins them again on OK. The mode picks a
 * row of kModes, which sets titles and enabled fields but does not empty the disabled ones, so
 * their parts of the path are written back too, except the address in server mode. The two history
 * arrays belong to the caller's values: showEvent only reads them, and OK puts the current address
 * and mount point in front.
 */
#include "dialogs/tcp_opt_dialog.h"

#include <QIntValidator>
#include <QProcess>
#include <QShowEvent>
#include <QStandardPaths>

#include "stream/stream.h"

namespace {

// What each mode enables, and its texts.
struct ModeLook {
    const char* title;
    const char* addressLabel;
    bool address, mountPoint, user, password, string, browser;
};
// The row number is the TcpMode value and the flags follow the order of the struct. Row 2, the
// NTRIP server, thus has a password and a string but no user.
const ModeLook kModes[4] = {
    {"TCP Server Options ", "TCP Server Address", false, false, false, false, false, false},
    {"TCP Client Options", "TCP Server Address", true, false, false, false, false, false},
    {"NTRIP Server Options", "NTRIP Caster Host", true, true, false, true, true, true},
    {"NTRIP Client Options", "NTRIP Caster Host", true, true, true, true, false, true},
};

void fillFromHistory(QComboBox* box, const QString* history) {
    box->clear();
    for (int i = 0; i < 10; i++) {
        // Empty slots are left out, so a row in the list need not have the same number as its
        // history slot.
        if (!history[i].isEmpty()) box->addItem(history[i]);
    }
}

}  // namespace

TcpOptDialog::TcpOptDialog(QWidget* parent) : QDialog(parent) {
    setupUi(this);
    connect(BtnOk, &QPushButton::clicked, this, &TcpOptDialog::BtnOkClick);
    connect(BtnNtrip, &QPushButton::clicked, this, &TcpOptDialog::BtnNtripClick);
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    Port->setValidator(new QIntValidator(this));
}

void TcpOptDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous()) return;
    char address[STR_FIELD_LEN], port[STR_FIELD_LEN], user[STR_FIELD_LEN], password[STR_FIELD_LEN],
        mount[STR_FIELD_LEN], string[STR_FIELD_LEN];
    decodetcpepath(TcpPath.toUtf8().constData(), address, port, user, password, mount, string);
    Str->setText(QString::fromUtf8(string));
    Port->setText(QString::fromUtf8(port));
    User->setText(QString::fromUtf8(user));
    Passwd->setText(QString::fromUtf8(password));

    // A mode outside the table is brought to its nearest row, so 7 looks like mode 3.
    const ModeLook& look = kModes[qBound(0, TcpMode, 3)];
    setWindowTitle(tr(look.title));
    LabelAddr->setText(tr(look.addressLabel));
    Addr->setEnabled(look.address);
    LabelAddr->setEnabled(look.address);
    MntPnt->setEnabled(look.mountPoint);
    LabelMntPnt->setEnabled(look.mountPoint);
    User->setEnabled(look.user);
    LabelUser->setEnabled(look.user);
    Passwd->setEnabled(look.password);
    LabelPasswd->setEnabled(look.password);
    Str->setEnabled(look.string);
    LabelStr->setEnabled(look.string);
    Port->setEnabled(true);
    LabelPort->setEnabled(true);

    // The histories fill the lists; the boxes show the path's own parts.
    fillFromHistory(Addr, AddrHistory);
    fillFromHistory(MntPnt, MntPntHistory);
    // This must follow the filling: clear() empties the edit text, and the first item added to an
    // empty box becomes the current one.
    Addr->setEditText(QString::fromUtf8(address));
    MntPnt->setEditText(QString::fromUtf8(mount));
    BtnNtrip->setVisible(look.browser);
}

void TcpOptDialog::BtnOkClick() {
    const QString address = TcpMode == 0 ? QString() : Addr->currentText();
    // The separators are written even around empty parts. A client with only host and port gives
    // ":@host:2101/:", and in server mode the same fields give ":@:2101/:".
    TcpPath = User->text() + QLatin1Char(':') + Passwd->text() + QLatin1Char('@') + address + QLatin1Char(':') +
              Port->text() + QLatin1Char('/') + MntPnt->currentText() + QLatin1Char(':') + Str->text();
    // The path has to be built before this, since PushHistory refills the boxes it was read from.
    PushHistory(Addr, AddrHistory);
    PushHistory(MntPnt, MntPntHistory);
    accept();
}

void TcpOptDialog::BtnNtripClick() {
    StartSourceTableBrowser(QLatin1String(kSourceTableBrowser), Addr->currentText() + QLatin1Char(':') + Port->text());
}

void TcpOptDialog::PushHistory(QComboBox* box, QString* history) {
    // The text is copied first because the refill at the end clears the box.
    const QString text = box->currentText();
    for (int i = 0; i < 10; i++) {
        if (history[i] != text) continue;
        // An entry equal to the new text is taken out by moving the later ones up, so it is not
        // listed twice: A, B, C with C chosen becomes A, B and then C, A, B.
        for (int j = i; j < 9; j++) history[j] = history[j + 1];
        history[9].clear();
    }
    // Going from the end down keeps each entry until it has been copied; with ten different
    // entries the oldest drops out.
    for (int i = 9; i > 0; i--) history[i] = history[i - 1];
    history[0] = text;
    fillFromHistory(box, history);
}

void TcpOptDialog::StartSourceTableBrowser(const QString& program, const QString& argument) {
    // Looked up on the search path only (never in the working folder) and
    // started from an argument vector, without a shell; a missing program is
    // no error.
    const QString executable = QStandardPaths::findExecutable(program);
    if (executable.isEmpty()) return;
    // Host and port travel as a single argument, and the program keeps running when the dialog
    // closes.
    QProcess::startDetached(executable, QStringList{argument});
}
