// CmdOptDialog: the start-up and shutdown command texts of a real-time
// input, each with its on/off box, loaded from and saved to command files.
// A carrier of values: the opener sets Commands and CommandEnabled, runs the
// dialog modally and reads them back when it is accepted.
//
// Command file: the start-up lines, a line "@", the shutdown lines. It is
// written in Latin-1 (characters outside it become "?") and read line by line
// as UTF-8, a line that is not valid UTF-8 as Latin-1, so a file written here
// reads back as written.
#pragma once

#include <QDialog>
#include <QString>

#include "ui_cmd_opt_dialog.h"

class CmdOptDialog : public QDialog, public Ui::CmdOptDialog {
    Q_OBJECT
public:
    explicit CmdOptDialog(QWidget* parent);

    // The plot window sends at most this many UTF-8 bytes of each text; OK
    // refuses a longer one rather than have it cut mid-command.
    static constexpr int kMaxCommandBytes = 1023;

    QString Commands[2];                   // start-up, shutdown; lines joined by line feeds
    bool CommandEnabled[2] = {true, true};

    // Reads a command file into the two texts; false (texts unchanged) when
    // it cannot be opened.
    static bool ReadCommandFile(const QString& file, QString* startup, QString* shutdown);
    // Writes a command file; false when it cannot be opened for writing.
    static bool WriteCommandFile(const QString& file, const QString& startup, const QString& shutdown);

public slots:
    void BtnOkClick();
    void ChkCloseCmdClick();
    void ChkOpenCmdClick();
    void BtnLoadClick();
    void BtnSaveClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void UpdateEnable();
};
