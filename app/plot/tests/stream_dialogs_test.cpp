// The connection dialog of the real-time inputs and the dialogs it opens:
// serial options (with a socat pseudo-terminal pair opened by the serial
// stream), commands with their command files, TCP and NTRIP options (with a
// caster of the test on 127.0.0.1 reached by the NTRIP client stream), file
// options (a recording replayed by the file stream) and path keywords.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSerialPortInfo>

#include <functional>
#include <ostream>
#include <string>

#include "dialogs/cmd_opt_dialog.h"
#include "dialogs/connect_dialog.h"
#include "dialogs/file_opt_dialog.h"
#include "dialogs/key_dialog.h"
#include "dialogs/serial_opt_dialog.h"
#include "dialogs/tcp_opt_dialog.h"
#include "net_test_support.h"
#include "plot_test_support.h"
#include "plot_window_support.h"
#include "pty_pair.h"
#include "stream/stream.h"
#include "stream_test_support.h"

using namespace plot_test;

namespace {

// A file that cannot be opened gives a marker text instead of an empty array, so a check for empty
// contents cannot pass on a missing file.
QByteArray readBytes(const QString& file) {
    QFile in(file);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("<unreadable>");
}

// The file is flushed and closed when `out` goes out of scope, so its contents are complete once
// the helper returns. A failed assertion here returns from this helper, not from the test that
// called it.
void writeBytes(const QString& file, const QByteArray& bytes) {
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(bytes);
}

// The next modal file chooser answers `file`, or is cancelled when it is empty.
void answerChooser(const QString& file) {
    // The handler runs after this function has returned, from within the click that opens the
    // chooser, so it captures `file` by value. Callers therefore call this function before the
    // click.
    whenModal<QFileDialog>([file](QFileDialog* dialog) {
        if (file.isEmpty()) {
            dialog->reject();
        } else {
            chooseFile(dialog, file);
        }
    });
}

QString qs(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// ---- commands ----

TEST(PlotCmdOptDialog, CommandFilesReadBackAsWritten) {
    // The same file is written anew for each case, so a write that failed to truncate the longer
    // text of an earlier case would show up in the byte comparison.
    vexal::testing::TempDir dir;
    const QString file = qs(dir.file("cmds.txt"));
    // Written texts and the bytes of their file.
    struct Written {
        QString startup, shutdown;
        QByteArray bytes;
    };
    // A command file is the start-up text, a line feed, "@", a line feed and the shutdown text.
    // "A\nB" with "C" thus becomes 41 0A 42 0A 40 0A 43. The e acute is stored as the single byte
    // E9, an empty start-up text leaves the file starting with a line feed, and a final line feed
    // of the shutdown text is kept.
    const Written written[] = {
        {"A\nB", "C", QByteArray::fromHex("410A420A400A43")},
        {QString::fromUtf8("\xc3\xa9"), "", QByteArray::fromHex("E90A400A")},
        {"", "off\n", QByteArray("\n@\noff\n")},
    };
    for (const Written& w : written) {
        SCOPED_TRACE(w.startup.toStdString());
        ASSERT_TRUE(CmdOptDialog::WriteCommandFile(file, w.startup, w.shutdown));
        EXPECT_EQ(readBytes(file).toHex(), w.bytes.toHex());
        // The outputs start with texts that occur in no expected result, so an empty result shows
        // that the reader really cleared them.
        QString startup = "x", shutdown = "y";
        ASSERT_TRUE(CmdOptDialog::ReadCommandFile(file, &startup, &shutdown));
        EXPECT_EQ(startup, w.startup);
        EXPECT_EQ(shutdown, w.shutdown);
    }
    // A character outside Latin-1 is saved as "?".
    ASSERT_TRUE(CmdOptDialog::WriteCommandFile(file, QString::fromUtf8("\xe2\x82\xac" "5"), ""));
    // The three UTF-8 bytes of the euro sign become one "?", and the digit after it survives. The
    // literal above is in two pieces because "\xac5" would be taken as one hex escape.
    EXPECT_EQ(readBytes(file), QByteArray("?5\n@\n"));

    // Files from elsewhere: UTF-8 lines, Latin-1 lines, no "@", a second "@",
    // a carriage return kept before the line feed.
    struct Read {
        const char* name;
        QByteArray bytes;
        QString startup, shutdown;
    };
    // The first line that starts with "@" switches to the shutdown text, whatever follows the
    // sign, and a later one is dropped: "A\n@1\nC\n@2\nD" gives "A" and "C\nD". The line feed
    // before the separator belongs to the separator, while one at the end of the file stays in the
    // text. The first case mixes both encodings in one file, so the decoding cannot be chosen once
    // for the whole file.
    const Read read[] = {
        {"utf-8 and latin-1", QByteArray("\xc3\xa9t\xc3\xa9\n@\n\xe9t\xe9"), QString::fromUtf8("\xc3\xa9t\xc3\xa9"),
         QString::fromUtf8("\xc3\xa9t\xc3\xa9")},
        {"no at sign", QByteArray("A\nB"), "A\nB", ""},
        {"final line feed", QByteArray("A\nB\n@\nC\n"), "A\nB", "C\n"},
        {"second at sign", QByteArray("A\n@1\nC\n@2\nD"), "A", "C\nD"},
        {"carriage return", QByteArray("A\r\n@\nC"), "A\r", "C"},
        {"empty", QByteArray(), "", ""},
    };
    for (const Read& r : read) {
        SCOPED_TRACE(r.name);
        writeBytes(file, r.bytes);
        QString startup = "x", shutdown = "y";
        ASSERT_TRUE(CmdOptDialog::ReadCommandFile(file, &startup, &shutdown));
        EXPECT_EQ(startup, r.startup);
        EXPECT_EQ(shutdown, r.shutdown);
    }
    // When the file is missing the reader returns false and leaves both outputs as they were, so
    // the caller's texts survive a failed load.
    QString startup = "x", shutdown = "y";
    EXPECT_FALSE(CmdOptDialog::ReadCommandFile(qs(dir.file("missing.txt")), &startup, &shutdown));
    EXPECT_EQ(startup + shutdown, "xy");
}

// One dialog object is run twice, first cancelled and then accepted. The second run starts from
// the members the first one had to leave alone, so its final check of "C" also depends on Cancel.
TEST(PlotCmdOptDialog, LoadSaveOkAndCancel) {
    vexal::testing::TempDir dir;
    const QString saved = qs(dir.file("saved.cmd")), startupOnly = qs(dir.file("startup.cmd"));
    writeBytes(startupOnly, "X\nY");
    CmdOptDialog d(nullptr);
    // Both flags are on in a new dialog. The second run relies on this: its single click on the
    // start-up check box has to turn the flag off.
    EXPECT_TRUE(d.CommandEnabled[0] && d.CommandEnabled[1]);

    // Save, then Load of a file of start-up lines only empties the shutdown
    // box; Cancel keeps the opener's texts and flags.
    d.Commands[0] = "A\nB";
    d.Commands[1] = "C";
    d.CommandEnabled[1] = false;
    // The handler is registered before exec(), which blocks until the dialog closes. The handler
    // itself has to end with a click that closes it.
    whenModal<CmdOptDialog>([&](CmdOptDialog* c) {
        EXPECT_EQ(c->OpenCmd->toPlainText(), "A\nB");
        EXPECT_FALSE(c->ChkCloseCmd->isChecked());
        EXPECT_FALSE(c->CloseCmd->isEnabled());
        answerChooser(saved);
        c->BtnSave->click();
        answerChooser(startupOnly);
        c->BtnLoad->click();
        EXPECT_EQ(c->OpenCmd->toPlainText(), "X\nY");
        EXPECT_EQ(c->CloseCmd->toPlainText(), "");
        answerChooser(QString());  // a cancelled chooser changes nothing
        c->BtnLoad->click();
        EXPECT_EQ(c->OpenCmd->toPlainText(), "X\nY");
        c->BtnCancel->click();
    });
    ASSERT_EQ(d.exec(), QDialog::Rejected);
    // Saving writes both boxes, even the shutdown box that was disabled at the time: the "C" (43)
    // is in the file after the separator.
    EXPECT_EQ(readBytes(saved).toHex(), QByteArray::fromHex("410A420A400A43").toHex());
    EXPECT_EQ(d.Commands[0], "A\nB");
    EXPECT_EQ(d.Commands[1], "C");
    EXPECT_FALSE(d.CommandEnabled[1]);

    // OK refuses a text over 1023 UTF-8 bytes with a message and stays open;
    // 1023 bytes pass. Unchecking keeps the text and stores the off flag.
    whenModal<CmdOptDialog>([&](CmdOptDialog* c) {
        struct Refused {
            QPlainTextEdit* box;
            QString text;
        };
        // The limit counts encoded bytes, not characters. 1024 letters "a" are 1024 bytes, and 512
        // e acutes at two bytes each are 1024 as well, although their character count is far below
        // the limit.
        const Refused refused[] = {{c->OpenCmd, QString(1024, 'a')},
                                   {c->CloseCmd, QString(512, QChar(0xe9))}};  // 1024 bytes as UTF-8
        for (const Refused& r : refused) {
            // The text that was refused is taken out again after the check. Otherwise the first
            // box would still be too long when the second one is tried, and the message could not
            // be put down to the second box.
            const QString before = r.box->toPlainText();
            r.box->setPlainText(r.text);
            QString shown;
            // The message box is modal, so its answer has to be registered before the click on OK.
            // The click returns after the box has closed, which is why `shown` can be captured by
            // reference and read right afterwards.
            whenModal<QMessageBox>([&shown](QMessageBox* m) {
                shown = m->text();
                m->accept();
            });
            c->BtnOk->click();
            EXPECT_TRUE(shown.contains("1023")) << shown.toStdString();
            EXPECT_TRUE(c->isVisible());
            r.box->setPlainText(before);
        }
        // 1022 letters and one line feed make exactly 1023 bytes, the longest text that is
        // accepted. The line feed counts and has to come back unchanged.
        c->OpenCmd->setPlainText(QString(1022, 'a') + "\n");
        c->ChkOpenCmd->click();
        EXPECT_FALSE(c->OpenCmd->isEnabled());
        c->BtnOk->click();
    });
    ASSERT_EQ(d.exec(), QDialog::Accepted);
    EXPECT_EQ(d.Commands[0], QString(1022, 'a') + "\n");
    EXPECT_FALSE(d.CommandEnabled[0]);
    EXPECT_EQ(d.Commands[1], "C");
}

// ---- serial options ----

namespace {

// The indexes follow the order of the lists: bits 0 is 7 and 1 is 8, parity 0 to 2 is n, e, o,
// stop 0 is 1 and 1 is 2, flow 0 to 2 is off, rts, xon. So "7:E:2:xon" is shown as 0, 1, 1, 2.
struct SerialShown {
    QString port, rate;
    int bits, parity, stop, flow;  // list indexes
    bool commands;                 // the Commands button visible
};

// Runs the dialog on `path`, checks what it shows and accepts it untouched;
// gives back the path OK wrote.
QString serialRoundTrip(const QString& path, const SerialShown& shown) {
    SerialOptDialog d(nullptr);
    // SerialPath is both input and output: the dialog fills its controls from it and OK writes the
    // rebuilt path back into it.
    d.SerialPath = path;
    whenModal<SerialOptDialog>([&shown](SerialOptDialog* s) {
        EXPECT_EQ(s->Port->currentText(), shown.port);
        EXPECT_EQ(s->BitRate->currentText(), shown.rate);
        EXPECT_EQ(s->ByteSize->currentIndex(), shown.bits);
        EXPECT_EQ(s->Parity->currentIndex(), shown.parity);
        EXPECT_EQ(s->StopBits->currentIndex(), shown.stop);
        EXPECT_EQ(s->FlowCtr->currentIndex(), shown.flow);
        // A widget counts as visible only while its window is shown, so visibility is checked in
        // the handler and not after exec().
        EXPECT_EQ(s->BtnCmd->isVisible(), shown.commands);
        // The present ports come first, by name.
        QStringList present;
        // The port names are read from the running system, so the check fits whatever ports a
        // machine has. With none, the loop has nothing to compare.
        for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) present << info.portName();
        for (int i = 0; i < present.size(); i++) EXPECT_EQ(s->Port->itemText(i), present[i]);
        s->BtnOk->click();
    });
    EXPECT_EQ(d.exec(), QDialog::Accepted);
    return d.SerialPath;
}

}  // namespace

TEST(PlotSerialOptDialog, UntouchedOkGivesThePathBack) {
    struct Case {
        const char* path;
        SerialShown shown;
        // The path is rebuilt from the controls, so it comes back in one normal form. Parity is
        // written in lower case, "N" becoming "n", and absent fields take the first list entries:
        // "ttyVX9:921600" gains ":7:n:1:off" and the empty path becomes ":300:7:n:1:off". A
        // "#2101" at the end is carried over although none of the compared controls shows it.
        const char* written;
    };
    // ttyVX9 stands for an unplugged receiver: no system has it.
    const Case cases[] = {
        {"ttyVX9:115200:8:n:1:rts", {"ttyVX9", "115200", 1, 0, 0, 1, false}, "ttyVX9:115200:8:n:1:rts"},
        {"ttyVX9:115200:8:N:1:off", {"ttyVX9", "115200", 1, 0, 0, 0, false}, "ttyVX9:115200:8:n:1:off"},
        {"ttyVX9:9600:7:E:2:xon", {"ttyVX9", "9600", 0, 1, 1, 2, false}, "ttyVX9:9600:7:e:2:xon"},
        {"ttyVX9:460800:8:o:1:off", {"ttyVX9", "460800", 1, 2, 0, 0, false}, "ttyVX9:460800:8:o:1:off"},
        {"ttyVX9:9600:8:n:1:off#2101", {"ttyVX9", "9600", 1, 0, 0, 0, false}, "ttyVX9:9600:8:n:1:off#2101"},
        {"ttyVX9:9600:8:n:1:rts#2101", {"ttyVX9", "9600", 1, 0, 0, 1, false}, "ttyVX9:9600:8:n:1:rts#2101"},
        {"ttyVX9:921600", {"ttyVX9", "921600", 0, 0, 0, 0, true}, "ttyVX9:921600:7:n:1:off"},
        {"", {"", "300", 0, 0, 0, 0, true}, ":300:7:n:1:off"},
    };
    // With ShowCommands left at its default, the complete paths hide the Commands button, while
    // the two paths that lack the fields after the rate show it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(serialRoundTrip(c.path, c.shown), c.written);
    }
}

TEST(PlotSerialOptDialog, ReturnedPathOpensThePseudoTerminal) {
    vexal::testing::TempDir dir;
    const std::string a = dir.file("ptyA"), b = dir.file("ptyB");
    // The pair links two names: the serial stream opens the first and the test's peer the second,
    // so bytes written to one end can be read at the other.
    streamtest::PtyPair pair(a, b);
    pair.start();
    // A fatal assertion inside start() leaves that function alone, not this test. Without this
    // check the test would go on with a pair that never came up.
    if (HasFatalFailure()) return;
    // The port is a full path with slashes, unlike the bare names in the other cases, and has to
    // be shown and written back whole.
    const QString path = serialRoundTrip(qs(a + ":115200:8:N:1:off"), {qs(a), "115200", 1, 0, 0, 0, false});
    EXPECT_EQ(path, qs(a + ":115200:8:n:1:off"));

    streamtest::Peer peer(b);
    streamtest::Stream s;
    ASSERT_TRUE(stropen(s.get(), STR_SERIAL, STR_MODE_RW, path.toUtf8().constData()));
    // The text is nine characters followed by carriage return and line feed, hence 11 bytes both
    // written and read.
    EXPECT_EQ(streamtest::write_text(s.get(), "$PVX,1*00\r\n"), 11);
    EXPECT_EQ(streamtest::read_peer(peer, 11), "$PVX,1*00\r\n");
    strclose(s.get());
    pair.stop();
}

TEST(PlotSerialOptDialog, CommandsChangeOnlyWhenAccepted) {
    SerialOptDialog d(nullptr);
    d.SerialPath = "ttyVX9:9600:8:n:1:off";
    d.ShowCommands = 1;
    d.SerialCmds[0] = "start";
    d.SerialCmdEnabled[0] = 1;
    // The cancelled round comes first. It must leave "start" and the off flag behind, because the
    // accepted round checks for them again before it edits; in the opposite order the second round
    // would find "changed".
    for (bool accept : {false, true}) {
        SCOPED_TRACE(accept);
        whenModal<SerialOptDialog>([accept](SerialOptDialog* s) {
            EXPECT_TRUE(s->BtnCmd->isVisible());
            whenModal<CmdOptDialog>([accept](CmdOptDialog* c) {
                EXPECT_EQ(c->OpenCmd->toPlainText(), "start");
                EXPECT_TRUE(c->ChkOpenCmd->isChecked());
                EXPECT_FALSE(c->ChkCloseCmd->isChecked());
                c->OpenCmd->setPlainText("changed");
                c->ChkCloseCmd->click();
                (accept ? c->BtnOk : c->BtnCancel)->click();
            });
            s->BtnCmd->click();
            // The serial dialog is cancelled in both rounds. The commands are therefore taken over
            // by OK in the command dialog alone, while the path stays as it was.
            s->BtnCancel->click();
        });
        d.exec();
        EXPECT_EQ(d.SerialCmds[0], accept ? "changed" : "start");
        EXPECT_EQ(d.SerialCmdEnabled[1], accept ? 1 : 0);
        EXPECT_EQ(d.SerialPath, "ttyVX9:9600:8:n:1:off");
    }
}

// ---- connection dialog ----

TEST(PlotConnectDialog, ListsAndEnabledControls) {
    struct Case {
        const char* name;
        int type1, type2, format1, format2;
        const char* timeout;
        // List positions are not stream type numbers: type 2 is entry 5, type 4 is entry 2 and
        // type 7 is entry 4. Type 6 has no entry, so it is shown as entry 0 and written back as
        // type 0.
        int shown1, shown2;             // list entries shown
        QStringList enabled, disabled;  // controls
        int written1, written2, timeoutMs;
    };
    const Case cases[] = {
        {"NTRIP server is no entry", 6, 0, 0, 0, "0", 0, 0, {"DegFormS"}, {"BtnOpt1", "SolFormat1"}, 0, 0, 0},
        {"both NMEA", 1, 2, 3, 3, "0", 1, 5, {"BtnOpt1", "BtnOpt2"},
         {"TimeFormS", "FieldSepS", "DegFormS", "Label5", "Label6", "Label7"}, 1, 2, 0},
        {"serial and none", 1, 0, 1, 1, "0", 1, 0, {"BtnOpt1", "BtnCmd1", "SolFormat1", "TimeFormS"},
         {"BtnOpt2", "BtnCmd2", "SolFormat2", "TimeOutTimeE", "ReConnTimeE", "Label8", "DegFormS"}, 1, 0, 0},
        {"TCP client alone", 0, 4, 0, 0, "abc", 0, 2, {"BtnOpt2", "TimeOutTimeE", "ReConnTimeE", "Label8"},
         {"BtnCmd2", "BtnOpt1", "BtnCmd1"}, 0, 4, 0},
        {"TCP server and NTRIP", 3, 7, 0, 0, "5000", 3, 4, {"TimeOutTimeE", "BtnOpt1", "BtnOpt2"},
         {"BtnCmd1", "BtnCmd2"}, 3, 7, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectDialog d(nullptr);
        d.StreamType1 = c.type1;
        d.StreamType2 = c.type2;
        d.SolutionFormat1 = c.format1;
        d.SolutionFormat2 = c.format2;
        d.TimeFormat = 2;
        d.LatLonFormat = 1;
        d.FieldSeparator = ",";
        // This start value is neither 0 nor 5000, so the timeout found after OK must come from the
        // text typed below.
        d.TimeoutMs = 1;
        d.ReconnectMs = 20000;
        whenModal<ConnectDialog>([&c](ConnectDialog* s) {
            EXPECT_EQ(s->SelStream1->currentIndex(), c.shown1);
            EXPECT_EQ(s->SelStream2->currentIndex(), c.shown2);
            EXPECT_EQ(s->TimeFormS->currentText(), "hh:mm:ss UTC");
            EXPECT_EQ(s->ReConnTimeE->text(), "20000");
            // The strings are object names. findChild gives a null pointer for a name that no
            // control has, so a renamed control has to be renamed in the cases too.
            for (const QString& name : c.enabled) EXPECT_TRUE(s->findChild<QWidget*>(name)->isEnabled()) << name.toStdString();
            for (const QString& name : c.disabled) EXPECT_FALSE(s->findChild<QWidget*>(name)->isEnabled()) << name.toStdString();
            // setText works on a disabled box as well. In the "serial and none" case the box is
            // disabled, yet OK still reads the "0" from it and replaces the 1 set above.
            s->TimeOutTimeE->setText(c.timeout);
            s->BtnOk->click();
        });
        ASSERT_EQ(d.exec(), QDialog::Accepted);
        EXPECT_EQ(d.StreamType1, c.written1);
        EXPECT_EQ(d.StreamType2, c.written2);
        EXPECT_EQ(d.SolutionFormat1, c.format1);
        // The formats pass through unchanged even where their controls are disabled: with NMEA on
        // both inputs the time format box cannot be used, and 2 still comes back.
        EXPECT_EQ(d.TimeFormat, 2);
        EXPECT_EQ(d.LatLonFormat, 1);
        EXPECT_EQ(d.FieldSeparator, ",");
        // A text that is no number counts as 0, as with "abc".
        EXPECT_EQ(d.TimeoutMs, c.timeoutMs);
        EXPECT_EQ(d.ReconnectMs, 20000);
    }
}

namespace {

// The plot window's real-time input settings, to compare before and after.
QStringList inputSettings(const Plot& p) {
    // The settings are flattened into one list of 43 strings: nine for each input, twenty history
    // entries and five common values. One comparison then covers them all. A setting that is not
    // listed here is not covered by the Cancel check.
    QStringList out;
    for (int i = 0; i < 2; i++) {
        out << QString::number(p.RtStream[i]) << QString::number(p.RtFormat[i]);
        for (int j = 0; j < 3; j++) out << p.StrPaths[i][j];
        for (int j = 0; j < 2; j++) out << p.StrCmds[i][j] << QString::number(p.StrCmdEna[i][j]);
    }
    for (int i = 0; i < 10; i++) out << p.StrHistory[i] << p.StrMntpHist[i];
    out << QString::number(p.RtTimeForm) << QString::number(p.RtDegForm) << p.RtFieldSep
        << QString::number(p.RtTimeOutTime) << QString::number(p.RtReConnTime);
    return out;
}

}  // namespace

TEST(PlotConnectDialog, OptionAndCommandButtonsApplyOnlyOnOk) {
    vexal::testing::TempDir dir;
    auto plot = makePlot(dir);
    plot->RtStream[0] = 1;
    plot->RtStream[1] = 4;
    // The second index of StrPaths selects the kind of path: 0 holds the serial path here, and 1
    // the TCP path that is checked further down.
    plot->StrPaths[0][0] = "ttyVX9:9600:8:n:1:off";
    plot->StrCmds[0][0] = "start";
    plot->StrCmdEna[0][0] = 1;
    plot->StrHistory[0] = "127.0.0.1";
    plot->RtTimeOutTime = 0;
    plot->RtReConnTime = 10000;
    const QStringList before = inputSettings(*plot);

    // Edits through both buttons of input 1.
    auto edit = [](ConnectDialog* c) {
        whenModal<SerialOptDialog>([](SerialOptDialog* s) {
            EXPECT_EQ(s->Port->currentText(), "ttyVX9");
            // Opened from the connection dialog, which has command buttons of its own, the serial
            // dialog shows none.
            EXPECT_FALSE(s->BtnCmd->isVisible());
            s->BitRate->setCurrentText("115200");
            s->BtnOk->click();
        });
        c->BtnOpt1->click();
        whenModal<CmdOptDialog>([](CmdOptDialog* m) {
            EXPECT_EQ(m->OpenCmd->toPlainText(), "start");
            m->CloseCmd->setPlainText("stop");
            // The click toggles the box, so it turns the shutdown command on only if the flag was
            // still off when the dialog opened.
            m->ChkCloseCmd->click();
            m->BtnOk->click();
        });
        c->BtnCmd1->click();
        whenModal<TcpOptDialog>([](TcpOptDialog* t) {
            t->Addr->setEditText("10.0.0.2");
            t->Port->setText("9000");
            t->BtnOk->click();
        });
        c->BtnOpt2->click();
    };
    // All three inner dialogs are accepted with OK and only the outer one is cancelled. Their
    // results must therefore be held back in the connection dialog until its own OK.
    whenModal<ConnectDialog>([&](ConnectDialog* c) {
        edit(c);
        c->BtnCancel->click();
    });
    plot->MenuPortClick();
    EXPECT_EQ(inputSettings(*plot), before);
    // The dialog object belongs to the window and outlives the call. Its own members are checked
    // as well, so that edits thrown away by Cancel do not linger there.
    ConnectDialog* d = plot->ConnectDlg;
    EXPECT_EQ(d->StreamPaths1[0], "ttyVX9:9600:8:n:1:off");
    EXPECT_EQ(d->Commands1[1], "");
    EXPECT_EQ(d->AddrHistory[0], "127.0.0.1");
    EXPECT_EQ(d->StreamPaths2[1], "");

    // The same edits are made again. They expect the port, the "start" text and the off flag as
    // they were at first, so this run also depends on the cancelled one having left no trace.
    whenModal<ConnectDialog>([&](ConnectDialog* c) {
        edit(c);
        c->BtnOk->click();
    });
    plot->MenuPortClick();
    EXPECT_EQ(plot->StrPaths[0][0], "ttyVX9:115200:8:n:1:off");
    EXPECT_EQ(plot->StrCmds[0][0], "start");
    EXPECT_EQ(plot->StrCmds[0][1], "stop");
    EXPECT_EQ(plot->StrCmdEna[0][1], 1);
    EXPECT_EQ(plot->RtStream[1], 4);
    // A TCP path is written in full, with its empty fields: nothing around the ":" for user and
    // password before "@", and nothing around the ":" for mount point and string after "/".
    EXPECT_EQ(plot->StrPaths[1][1], ":@10.0.0.2:9000/:");
    EXPECT_EQ(plot->StrHistory[0], "10.0.0.2");
    EXPECT_EQ(plot->StrHistory[1], "127.0.0.1");
}

// ---- TCP and NTRIP options ----

namespace {

// Paths are compared by their parts because one address can be spelt with or without its empty
// fields, and the text would differ although the meaning does not.
struct PathParts {
    std::string address, port, user, password, mount, string;
    bool operator==(const PathParts& o) const {
        return address == o.address && port == o.port && user == o.user && password == o.password &&
               mount == o.mount && string == o.string;
    }
};

// GoogleTest finds this function by argument lookup, so it has to stay in the namespace of
// PathParts. Without it a failed comparison would print the raw bytes of the object.
void PrintTo(const PathParts& p, std::ostream* os) {
    *os << "{" << p.address << "|" << p.port << "|" << p.user << "|" << p.password << "|" << p.mount << "|"
        << p.string << "}";
}

// The parts the stream module takes from a path.
PathParts partsOf(const QString& path) {
    // The buffers are filled in the order address, port, user, password, mount point, string. The
    // return statement relies on PathParts declaring its members in that same order.
    char f[6][STR_FIELD_LEN];
    decodetcpepath(path.toUtf8().constData(), f[0], f[1], f[2], f[3], f[4], f[5]);
    return {f[0], f[1], f[2], f[3], f[4], f[5]};
}

// Runs a TCP options dialog in `mode` on `path`, lets `act` look and change,
// and gives back the dialog (accepted or not).
void runTcp(TcpOptDialog& d, int mode, const QString& path, std::function<void(TcpOptDialog*)> act) {
    // Mode and path have to be set before exec(), as the dialog reads them when it opens. `act`
    // must end with a click that closes the dialog, or exec() does not return. The caller keeps
    // the dialog and reads path, histories and result from it.
    d.TcpMode = mode;
    d.TcpPath = path;
    whenModal<TcpOptDialog>(act);
    d.exec();
}

}  // namespace

TEST(PlotTcpOptDialog, ModesEnableTheirFields) {
    struct Case {
        int mode;
        const char* title;
        const char* addressLabel;
        QStringList enabled, disabled;
        bool browser;
    };
    // Port is left out because it can be edited in all four modes; it has a check of its own
    // below.
    const QStringList all = {"Addr", "MntPnt", "User", "Passwd", "Str"};
    const Case cases[] = {
        {0, "TCP Server Options ", "TCP Server Address", {}, all, false},
        {1, "TCP Client Options", "TCP Server Address", {"Addr"}, {"MntPnt", "User", "Passwd", "Str"}, false},
        {2, "NTRIP Server Options", "NTRIP Caster Host", {"Addr", "MntPnt", "Passwd", "Str"}, {"User"}, true},
        {3, "NTRIP Client Options", "NTRIP Caster Host", {"Addr", "MntPnt", "User", "Passwd"}, {"Str"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        TcpOptDialog d(nullptr);
        runTcp(d, c.mode, "", [&c](TcpOptDialog* t) {
            EXPECT_EQ(t->windowTitle(), c.title);
            EXPECT_EQ(t->LabelAddr->text(), c.addressLabel);
            for (const QString& name : c.enabled) {
                EXPECT_TRUE(t->findChild<QWidget*>(name)->isEnabled()) << name.toStdString();
                // The label of a field is found by putting "Label" before the field's object name,
                // so both names have to change together.
                EXPECT_TRUE(t->findChild<QWidget*>("Label" + name)->isEnabled()) << name.toStdString();
            }
            for (const QString& name : c.disabled) {
                EXPECT_FALSE(t->findChild<QWidget*>(name)->isEnabled()) << name.toStdString();
                EXPECT_FALSE(t->findChild<QWidget*>("Label" + name)->isEnabled()) << name.toStdString();
            }
            EXPECT_TRUE(t->Port->isEnabled());
            EXPECT_EQ(t->BtnNtrip->isVisible(), c.browser);
            EXPECT_EQ(t->Passwd->echoMode(), QLineEdit::Password);
            t->BtnCancel->click();
        });
    }
}

TEST(PlotTcpOptDialog, UntouchedOkKeepsThePartsOfThePath) {
    struct Case {
        int mode;
        const char* path;
        PathParts shown;      // as the boxes show them
        const char* written;  // exactly, when not null
        PathParts kept;
    };
    const Case cases[] = {
        {3, "u:p/a@ss#1@127.0.0.1:2101/m:", {"127.0.0.1", "2101", "u", "p/a@ss#1", "m", ""},
         "u:p/a@ss#1@127.0.0.1:2101/m:", {"127.0.0.1", "2101", "u", "p/a@ss#1", "m", ""}},
        {2, "u:%3F?x@caster.example:443/MNT:STR;MNT", {"caster.example", "443", "u", "%3F?x", "MNT", "STR;MNT"},
         "u:%3F?x@caster.example:443/MNT:STR;MNT", {"caster.example", "443", "u", "%3F?x", "MNT", "STR;MNT"}},
        {1, "127.0.0.1:2101", {"127.0.0.1", "2101", "", "", "", ""}, nullptr, {"127.0.0.1", "2101", "", "", "", ""}},
        {1, ":2101", {"", "2101", "", "", "", ""}, nullptr, {"", "2101", "", "", "", ""}},
        {3, "", {"", "", "", "", "", ""}, nullptr, {"", "", "", "", "", ""}},
        // A TCP server binds the address of its path: none is written.
        {0, "u:p@10.1.2.3:2101/m:", {"10.1.2.3", "2101", "u", "p", "m", ""}, "u:p@:2101/m:",
         {"", "2101", "u", "p", "m", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        TcpOptDialog d(nullptr);
        // The histories hold other values than the paths, so a box that showed its first list
        // entry instead of the path's part would be noticed.
        d.AddrHistory[0] = "192.168.0.1";
        d.MntPntHistory[0] = "OTHER";
        runTcp(d, c.mode, c.path, [&c](TcpOptDialog* t) {
            const PathParts shown = {t->Addr->currentText().toStdString(), t->Port->text().toStdString(),
                                     t->User->text().toStdString(),        t->Passwd->text().toStdString(),
                                     t->MntPnt->currentText().toStdString(), t->Str->text().toStdString()};
            EXPECT_EQ(shown, c.shown);
            // The histories stay in the lists.
            EXPECT_EQ(t->Addr->itemText(0), "192.168.0.1");
            EXPECT_EQ(t->MntPnt->itemText(0), "OTHER");
            t->BtnOk->click();
        });
        // Where no text is given, the spelling of the result is left open and the parts alone have
        // to match.
        if (c.written) {
            EXPECT_EQ(d.TcpPath, c.written);
        }
        EXPECT_EQ(partsOf(d.TcpPath), c.kept) << d.TcpPath.toStdString();
    }
}

TEST(PlotTcpOptDialog, ReturnedPathReachesTheCasterWithItsCredentials) {
    // The caster reads the whole request head before it answers, so the test can look at what the
    // client sent.
    nettest::Peer caster([](nettest::PeerConn& conn) {
        conn.read_head();
        conn.send("ICY 200 OK\r\n");
        conn.hold();
    });
    // The path is put together at run time because the port is the one the caster reports.
    const QString path = QString("u:p/a@ss#1@127.0.0.1:%1/m:").arg(caster.port());
    TcpOptDialog d(nullptr);
    runTcp(d, 3, path, [](TcpOptDialog* t) { t->BtnOk->click(); });
    // The rest of the test shows something about the dialog only if the stream opens exactly the
    // path that OK wrote.
    ASSERT_EQ(d.TcpPath, path);

    streamtest::Stream s;
    ASSERT_TRUE(stropen(s.get(), STR_NTRIPCLI, STR_MODE_R, d.TcpPath.toUtf8().constData()));
    // Reading moves the client's connection on, so the stream is read in the polling condition
    // until the caster has received the blank line that ends the request head.
    ASSERT_TRUE(nettest::poll_until([&] {
        streamtest::read_once(s.get());
        return caster.received(0).find("\r\n\r\n") != std::string::npos;
    }));
    const std::string request = caster.received(0);
    // Searching backwards from position 0 can match at the start alone, so a result of 0 means the
    // request begins with this line.
    EXPECT_EQ(request.rfind("GET /m HTTP/1.0\r\n", 0), 0u) << request;
    // Basic authentication carries the Base64 form of user, colon and password. The expected value
    // is made from the plain text, so an escaped or cut password would not match.
    const std::string credentials = QByteArray("u:p/a@ss#1").toBase64().toStdString();
    EXPECT_NE(request.find("Authorization: Basic " + credentials + "\r\n"), std::string::npos) << request;
    strclose(s.get());
}

TEST(PlotTcpOptDialog, AcceptedAddressesMoveToTheFrontOfTenPlaces) {
    struct Case {
        const char* name;
        QString typed;
        QStringList before, after;  // ten entries each
    };
    const QStringList ten = {"a0", "a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8", "a9"};
    // A known address is moved, not doubled: "a2" leaves the third place and the entries before it
    // shift down by one. A new address pushes out the last entry, "a9". The empty text follows the
    // same rule: the first empty place is moved to the front and the list keeps its ten places.
    const Case cases[] = {
        {"third entry", "a2", ten, {"a2", "a0", "a1", "a3", "a4", "a5", "a6", "a7", "a8", "a9"}},
        {"new address", "b", ten, {"b", "a0", "a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8"}},
        {"empty text", "", {"a0", "a1", "", "", "", "", "", "", "", ""}, {"", "a0", "a1", "", "", "", "", "", "", ""}},
        {"empty history", "h", {"", "", "", "", "", "", "", "", "", ""}, {"h", "", "", "", "", "", "", "", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TcpOptDialog d(nullptr);
        for (int i = 0; i < 10; i++) d.AddrHistory[i] = c.before[i];
        runTcp(d, 3, "", [&c](TcpOptDialog* t) {
            t->Addr->setEditText(c.typed);
            t->BtnOk->click();
        });
        QStringList after;
        for (const QString& entry : d.AddrHistory) after << entry;
        EXPECT_EQ(after, c.after);
        // The mount point box was left empty, so its history starts with an empty entry still.
        EXPECT_EQ(d.MntPntHistory[0], "");
    }
    // Cancel keeps path and histories.
    TcpOptDialog d(nullptr);
    d.AddrHistory[0] = "a0";
    // Address and port are both edited before Cancel, so a change that reached the members early
    // would show in the path or in the history.
    runTcp(d, 3, "h:1/m:", [](TcpOptDialog* t) {
        t->Addr->setEditText("b");
        t->Port->setText("2");
        t->BtnCancel->click();
    });
    EXPECT_EQ(d.TcpPath, "h:1/m:");
    EXPECT_EQ(d.AddrHistory[0], "a0");
    EXPECT_EQ(d.AddrHistory[1], "");
}

TEST(PlotTcpOptDialog, NtripButtonStartsTheBrowserFromThePath) {
    vexal::testing::TempDir dir;
    // A script in `bin` takes the browser's name and writes its arguments to `record`. The
    // directory `empty` later serves as a search path that lacks the program.
    const std::string bin = dir.file("bin"), empty = dir.file("empty"), record = dir.file("args.txt");
    QDir().mkpath(qs(bin));
    QDir().mkpath(qs(empty));
    const QString browser = qs(bin) + "/" + TcpOptDialog::kSourceTableBrowser;
    {
        QFile script(browser);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The script writes the number of its arguments and then one argument per line. It writes
        // to a ".part" file and renames that at the end, so once the record exists it is complete.
        // The wait below tests for existence alone and depends on this.
        script.write(("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + record + ".part'\nmv '" + record + ".part' '" +
                      record + "'\n")
                         .c_str());
        script.close();
        // The script needs the execute permission to be started through the search path.
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QByteArray oldPath = qgetenv("PATH");
    struct Case {
        QString address, port, recorded;
    };
    const Case cases[] = {
        {"127.0.0.1", "2101", "1\n127.0.0.1:2101\n"},
        {"a b;touch x $(id)", "1", "1\na b;touch x $(id):1\n"},  // one argument, no shell
    };
    // The old search path stays behind the new directory because the script itself still has to
    // find mv.
    qputenv("PATH", QByteArray(bin.c_str()) + ":" + oldPath);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        // The record of the previous case has to go first, or the wait would end at once on the
        // old file.
        QFile::remove(qs(record));
        TcpOptDialog d(nullptr);
        runTcp(d, 3, "", [&c](TcpOptDialog* t) {
            t->Addr->setEditText(c.address);
            t->Port->setText(c.port);
            t->BtnNtrip->click();
            t->BtnCancel->click();
        });
        // The browser runs as a separate process and may still be at work after the dialog has
        // closed, so the test waits for its record.
        ASSERT_TRUE(waitFor([&] { return QFile::exists(qs(record)); }));
        EXPECT_EQ(QString::fromUtf8(readBytes(qs(record))), c.recorded);
    }
    EXPECT_FALSE(QFile::exists(qs(bin) + "/x"));
    // Without the program on the search path nothing happens.
    qputenv("PATH", QByteArray(empty.c_str()));
    QFile::remove(qs(record));
    TcpOptDialog d(nullptr);
    runTcp(d, 3, "127.0.0.1:2101/m:", [](TcpOptDialog* t) {
        t->BtnNtrip->click();
        // The dialog is still open and is itself the active modal window, so no message box has
        // come up over it.
        EXPECT_TRUE(t->isVisible());
        EXPECT_EQ(QApplication::activeModalWidget(), t);
        t->BtnOk->click();
    });
    // The environment belongs to the whole test process, so the old search path is put back before
    // the remaining checks.
    qputenv("PATH", oldPath);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_FALSE(QFile::exists(qs(record)));
}

TEST(PlotConnectDialog, HistoriesAreSharedByBothInputs) {
    ConnectDialog d(nullptr);
    // Type 7 opens the TCP dialog in mode 3 and type 4 opens it in mode 1. Both kinds keep their
    // path in slot 1 of their input.
    d.StreamType1 = 7;
    d.StreamType2 = 4;
    d.StreamPaths1[1] = "127.0.0.1:2101/m:";
    d.StreamPaths2[1] = "10.0.0.1:9000";
    d.AddrHistory[0] = "old";
    whenModal<ConnectDialog>([](ConnectDialog* c) {
        whenModal<TcpOptDialog>([](TcpOptDialog* t) {
            EXPECT_EQ(t->TcpMode, 3);
            EXPECT_EQ(t->Addr->currentText(), "127.0.0.1");
            t->BtnOk->click();
        });
        c->BtnOpt1->click();
        whenModal<TcpOptDialog>([](TcpOptDialog* t) {
            EXPECT_EQ(t->TcpMode, 1);
            EXPECT_EQ(t->windowTitle(), "TCP Client Options");
            EXPECT_EQ(t->Addr->currentText(), "10.0.0.1");
            QStringList entries;
            for (int i = 0; i < t->Addr->count(); i++) entries << t->Addr->itemText(i);
            EXPECT_EQ(entries, QStringList({"127.0.0.1", "old"}));
            EXPECT_EQ(t->MntPnt->itemText(0), "m");
            t->BtnCancel->click();
        });
        c->BtnOpt2->click();
        c->BtnOk->click();
    });
    ASSERT_EQ(d.exec(), QDialog::Accepted);
    // The path of input 1 went through OK and comes back in its full spelling, with the empty user
    // and password. The dialog of input 2 was cancelled, so its short spelling stays.
    EXPECT_EQ(d.StreamPaths1[1], ":@127.0.0.1:2101/m:");
    EXPECT_EQ(d.StreamPaths2[1], "10.0.0.1:9000");
    EXPECT_EQ(d.AddrHistory[0], "127.0.0.1");
    EXPECT_EQ(d.AddrHistory[1], "old");
    EXPECT_EQ(d.MntPntHistory[0], "m");
}

// ---- file options and path keywords ----

TEST(PlotFileOptDialog, InputPathsComeBackAsRead) {
    struct Case {
        const char* path;
        bool tagged;
        const char* speed;
        const char* start;
        const char* file;
        const char* written;
    };
    // Options follow the file name after "::", so "x5" or "x+name.log" in first place is a name. A
    // speed that is not above zero falls back to x1 and a negative start to 0: "::T::x0::+-5"
    // becomes "::T::x1::+0". With the time tag, speed and start are both written even if the path
    // lacked one. A field without a control here, such as "P=4", is carried through.
    const Case cases[] = {
        {"rover.log::T::x2::+30", true, "x2", "30", "rover.log", "rover.log::T::x2::+30"},
        {"rover.log", false, "x1", "0", "rover.log", "rover.log"},
        {"rover.log::T::x3", true, "x3", "0", "rover.log", "rover.log::T::x3::+0"},
        {"rover.log::T::x0::+-5", true, "x1", "0", "rover.log", "rover.log::T::x1::+0"},
        {"rover.log::T::x-2::+1234567", true, "x1", "1234567", "rover.log", "rover.log::T::x1::+1234567"},
        {"rover.log::T::x0.5::+2.5::P=4", true, "x0.5", "2.5", "rover.log", "rover.log::T::x0.5::+2.5::P=4"},
        {"x+name.log", false, "x1", "0", "x+name.log", "x+name.log"},
        {"x5", false, "x1", "0", "x5", "x5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        FileOptDialog d(nullptr);
        d.StreamPath = c.path;
        // The entries are counted before the dialog is shown, because filling the controls from
        // the path can add one.
        const int entries = d.TimeSpeed->count();
        whenModal<FileOptDialog>([&](FileOptDialog* f) {
            EXPECT_EQ(f->ChkTimeTag->isChecked(), c.tagged);
            EXPECT_EQ(f->TimeSpeed->currentText(), c.speed);
            EXPECT_EQ(f->TimeStart->text(), c.start);
            EXPECT_EQ(f->FilePath->text(), c.file);
            // Speed and start can be edited only while the time tag is checked.
            EXPECT_EQ(f->TimeSpeed->isEnabled(), c.tagged);
            EXPECT_EQ(f->TimeStart->isEnabled(), c.tagged);
            EXPECT_EQ(f->ChkTimeTag->text(), "Time");
            EXPECT_EQ(f->Label1->text(), "Input File Path");
            EXPECT_TRUE(f->TimeSpeed->isVisible());
            EXPECT_FALSE(f->SwapIntv->isVisible());
            EXPECT_FALSE(f->BtnKey->isVisible());
            f->BtnOk->click();
        });
        ASSERT_EQ(d.exec(), QDialog::Accepted);
        EXPECT_EQ(d.StreamPath, c.written);
        // A speed that is no entry is added and chosen (x3 as the last entry).
        if (QString(c.speed) == "x3") {
            EXPECT_EQ(d.TimeSpeed->count(), entries + 1);
            EXPECT_EQ(d.TimeSpeed->currentIndex(), entries);
        }
    }
}

TEST(PlotFileOptDialog, OutputPathsTimeTagAndChooser) {
    struct Case {
        const char* path;
        std::function<void(FileOptDialog*)> edit;
        // A null text marks the case whose result depends on the temporary directory; its expected
        // path is put together in the final check.
        const char* written;
    };
    vexal::testing::TempDir dir;
    const QString chosen = qs(dir.file("chosen.log"));
    // A path without "S=" shows the interval 0 and comes back with "::S=0", whereas choosing list
    // entry 0 writes no such field: "base.log::T::S=6" becomes "base.log::T". Unchecking the time
    // tag removes "::T" and leaves the fields after it in place.
    const Case cases[] = {
        {"base.log::T::S=6", [](FileOptDialog* f) {
             EXPECT_TRUE(f->ChkTimeTag->isChecked());
             EXPECT_EQ(f->SwapIntv->currentText(), "6");
         }, "base.log::T::S=6"},
        {"base.log", [](FileOptDialog* f) { EXPECT_EQ(f->SwapIntv->currentText(), "0"); }, "base.log::S=0"},
        {"base.log::T::S=6", [](FileOptDialog* f) { f->SwapIntv->setCurrentIndex(0); }, "base.log::T"},
        {"base.log::T::S=0.25::P=4", [](FileOptDialog* f) { f->ChkTimeTag->click(); }, "base.log::S=0.25::P=4"},
        // A cancelled chooser keeps the path; a chosen file replaces it.
        {"base.log", [](FileOptDialog* f) {
             answerChooser(QString());
             f->BtnFilePath->click();
             EXPECT_EQ(f->FilePath->text(), "base.log");
         }, "base.log::S=0"},
        {"base.log::S=1", [chosen](FileOptDialog* f) {
             answerChooser(chosen);
             f->BtnFilePath->click();
         }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        FileOptDialog d(nullptr);
        // The mode has to be set before exec(), as it decides which controls are shown and how the
        // path is read and written.
        d.OutputMode = 1;
        d.StreamPath = c.path;
        whenModal<FileOptDialog>([&c](FileOptDialog* f) {
            EXPECT_EQ(f->ChkTimeTag->text(), "TimeTag");
            EXPECT_EQ(f->Label1->text(), "Output File Path");
            EXPECT_FALSE(f->TimeSpeed->isVisible());
            EXPECT_TRUE(f->SwapIntv->isVisible());
            EXPECT_TRUE(f->BtnKey->isVisible());
            c.edit(f);
            f->BtnOk->click();
        });
        ASSERT_EQ(d.exec(), QDialog::Accepted);
        EXPECT_EQ(d.StreamPath, c.written ? QString(c.written) : chosen + "::S=1");
    }
}

TEST(PlotFileOptDialog, ReturnedPathReplaysARecording) {
    vexal::testing::TempDir dir;
    // The recording does not exist yet when the dialog accepts its path; it is written further
    // down.
    const std::string file = dir.file("rec.ubx");
    FileOptDialog d(nullptr);
    d.StreamPath = qs(file + "::T::x2::+0");
    whenModal<FileOptDialog>([](FileOptDialog* f) { f->BtnOk->click(); });
    ASSERT_EQ(d.exec(), QDialog::Accepted);
    ASSERT_EQ(d.StreamPath, qs(file + "::T::x2::+0"));

    // Writer and reader share this clock, so the pauses in the recording and in the replay are set
    // by the test and no real time has to pass.
    streamtest::TestClock clock;
    {
        streamtest::Stream w;
        // The "::T" makes the writer record the time of each write, from which the replay takes
        // the spacing.
        ASSERT_TRUE(stropen(w.get(), STR_FILE, STR_MODE_W, (file + "::T").c_str()));
        streamtest::write_text(w.get(), "A0");
        clock.advance(2000);
        streamtest::write_text(w.get(), "B1");
    }
    streamtest::Stream r;
    ASSERT_TRUE(stropen(r.get(), STR_FILE, STR_MODE_R, d.StreamPath.toUtf8().constData()));
    // With a start offset of 0 the first write is due at once.
    EXPECT_EQ(streamtest::read_once(r.get()), "A0");
    clock.advance(999);  // twice the speed: the second write falls due after 1 s
    EXPECT_EQ(streamtest::read_once(r.get()), "");
    clock.advance(1);
    EXPECT_EQ(streamtest::read_once(r.get()), "B1");
}

TEST(PlotKeyDialog, DateAndTimeKeywordsOnly) {
    FileOptDialog d(nullptr);
    // The key button is shown in output mode, so the keyword dialog is reached from there.
    d.OutputMode = 1;
    whenModal<FileOptDialog>([](FileOptDialog* f) {
        whenModal<KeyDialog>([](KeyDialog* k) {
            EXPECT_EQ(k->KeywordSet, 0);
            EXPECT_EQ(k->windowTitle(), "Keyword Replacement in File Path");
            auto* grid = k->gridLayout;
            // Rows 7 to 9 show nothing but the OK button.
            for (int row = 7; row <= 9; row++) {
                for (int column = 0; column < 4; column++) {
                    QLayoutItem* item = grid->itemAtPosition(row, column);
                    // A cell may be empty or hold a spacer, which has no widget, and both are
                    // passed over.
                    if (!item || !item->widget()) continue;
                    EXPECT_EQ(item->widget()->isVisible(), item->widget() == k->BtnOk)
                        << item->widget()->objectName().toStdString();
                }
            }
            // The cast is unchecked, so the cell in row 2 must hold a label; moving the rows of
            // the grid means changing these positions.
            EXPECT_EQ(static_cast<QLabel*>(grid->itemAtPosition(2, 2)->widget())->text(), "%S");
            EXPECT_EQ(static_cast<QLabel*>(grid->itemAtPosition(2, 3)->widget())->text(), ": Second (00:59)");
            EXPECT_TRUE(k->Label10->isVisible());
            EXPECT_TRUE(k->Label21->isVisible());
            EXPECT_TRUE(k->Label28->isVisible());
            k->BtnOk->click();
        });
        f->BtnKey->click();
        // The keyword dialog is modal, so it has been closed by the time the click returns.
        EXPECT_FALSE(f->KeyDlg->isVisible());
        f->BtnCancel->click();
    });
    EXPECT_EQ(d.exec(), QDialog::Rejected);
}

TEST(PlotConnectDialog, FileOptionsOfAnInput) {
    ConnectDialog d(nullptr);
    d.StreamType2 = 2;
    // A file input keeps its path in slot 2, apart from the serial and TCP paths.
    d.StreamPaths2[2] = "rover.log::T::x2::+30";
    whenModal<ConnectDialog>([](ConnectDialog* c) {
        EXPECT_FALSE(c->BtnCmd2->isEnabled());
        whenModal<FileOptDialog>([](FileOptDialog* f) {
            // The connection dialog serves inputs, so it must open the file options in input mode,
            // where speed and start apply.
            EXPECT_EQ(f->OutputMode, 0);
            EXPECT_EQ(f->TimeStart->text(), "30");
            f->TimeStart->setText("60");
            f->BtnOk->click();
        });
        c->BtnOpt2->click();
        c->BtnOk->click();
    });
    ASSERT_EQ(d.exec(), QDialog::Accepted);
    EXPECT_EQ(d.StreamType2, 2);
    // The start time alone was edited; file, time tag and speed have to pass through both dialogs
    // unchanged.
    EXPECT_EQ(d.StreamPaths2[2], "rover.log::T::x2::+60");
}
