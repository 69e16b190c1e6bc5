/*
 * Edits two command texts and their on/off boxes, and moves the texts to and from command files.
 * Values go from the members into the widgets when the dialog opens and come back only through the
 * OK handler, so cancelling leaves the members as the opener set them. Loading and saving work on
 * the widgets alone: a loaded file reaches the members only with OK.
 */
#include "dialogs/cmd_opt_dialog.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QShowEvent>

namespace {

// One line of a command file: UTF-8 when it is valid UTF-8, else Latin-1.
QString decodeLine(const QByteArray& line) {
    // Invalid bytes decode to replacement characters, which do not encode back to the same bytes.
    // A lone E9 comes back as EF BF BD, so the line is taken as Latin-1.
    const QString text = QString::fromUtf8(line);
    return text.toUtf8() == line ? text : QString::fromLatin1(line);
}

}  // namespace

CmdOptDialog::CmdOptDialog(QWidget* parent) : QDialog(parent) {
    setupUi(this);
    connect(BtnOk, &QPushButton::clicked, this, &CmdOptDialog::BtnOkClick);
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(BtnLoad, &QPushButton::clicked, this, &CmdOptDialog::BtnLoadClick);
    connect(BtnSave, &QPushButton::clicked, this, &CmdOptDialog::BtnSaveClick);
    connect(ChkCloseCmd, &QCheckBox::clicked, this, &CmdOptDialog::ChkCloseCmdClick);
    connect(ChkOpenCmd, &QCheckBox::clicked, this, &CmdOptDialog::ChkOpenCmdClick);
}

void CmdOptDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Refilling on a window-system event would overwrite edits in progress.
    if (event->spontaneous()) return;
    OpenCmd->setPlainText(Commands[0]);
    CloseCmd->setPlainText(Commands[1]);
    ChkOpenCmd->setChecked(CommandEnabled[0]);
    ChkCloseCmd->setChecked(CommandEnabled[1]);
    // setChecked does not emit clicked, so the text boxes have to be matched to the check boxes
    // here.
    UpdateEnable();
}

void CmdOptDialog::UpdateEnable() {
    OpenCmd->setEnabled(ChkOpenCmd->isChecked());
    CloseCmd->setEnabled(ChkCloseCmd->isChecked());
}

void CmdOptDialog::ChkCloseCmdClick() { UpdateEnable(); }

void CmdOptDialog::ChkOpenCmdClick() { UpdateEnable(); }

void CmdOptDialog::BtnOkClick() {
    const QString texts[2] = {OpenCmd->toPlainText(), CloseCmd->toPlainText()};
    const QString names[2] = {tr("start-up"), tr("shutdown")};
    for (int i = 0; i < 2; i++) {
        // The limit applies to bytes, not characters: 600 letters "é" make 1200 bytes and are
        // refused. Both texts are checked before either is stored, so a refusal changes no member.
        const int bytes = texts[i].toUtf8().size();
        if (bytes > kMaxCommandBytes) {
            QMessageBox::warning(this, windowTitle(),
                                 tr("The %1 commands hold %2 bytes (UTF-8); at most %3 bytes are sent to the "
                                    "receiver. Shorten them.")
                                     .arg(names[i])
                                     .arg(bytes)
                                     .arg(kMaxCommandBytes));
            return;
        }
    }
    Commands[0] = texts[0];
    Commands[1] = texts[1];
    CommandEnabled[0] = ChkOpenCmd->isChecked();
    CommandEnabled[1] = ChkCloseCmd->isChecked();
    accept();
}

bool CmdOptDialog::ReadCommandFile(const QString& file, QString* startup, QString* shutdown) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) return false;
    // Lines end at line feeds; what follows the last one (nothing when the
    // file ends with one) is a line too, so a text's final line feed survives.
    QStringList lines[2];
    int box = 0;
    for (const QByteArray& line : in.readAll().split('\n')) {
        // Any line that begins with "@" switches to the shutdown text and is dropped, whatever
        // follows the sign.
        if (line.startsWith('@')) {
            box = 1;
            continue;
        }
        lines[box] << decodeLine(line);
    }
    *startup = lines[0].join(QLatin1Char('\n'));
    *shutdown = lines[1].join(QLatin1Char('\n'));
    return true;
}

bool CmdOptDialog::WriteCommandFile(const QString& file, const QString& startup, const QString& shutdown) {
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    // The line feed before "@" belongs to the separator. A start-up text "a" plus line feed is
    // written with an empty line before "@", and reading restores that final line feed.
    const QByteArray bytes = startup.toLatin1() + QByteArray("\n@\n") + shutdown.toLatin1();
    return out.write(bytes) == bytes.size();
}

void CmdOptDialog::BtnLoadClick() {
    const QString file = QDir::toNativeSeparators(QFileDialog::getOpenFileName(this));
    QString startup, shutdown;
    if (file.isEmpty() || !ReadCommandFile(file, &startup, &shutdown)) return;
    OpenCmd->setPlainText(startup);
    CloseCmd->setPlainText(shutdown);
}

void CmdOptDialog::BtnSaveClick() {
    const QString file = QDir::toNativeSeparators(QFileDialog::getSaveFileName(this));
    if (file.isEmpty()) return;
    WriteCommandFile(file, OpenCmd->toPlainText(), CloseCmd->toPlainText());
}
