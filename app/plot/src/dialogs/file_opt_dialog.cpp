/*
 * Edits the path of a file stream as form fields. Each time the dialog is shown, StreamPath is
 * split at "::" into a file name, the options that have a control and the rest, which wait in
 * OtherOptions; OK joins the three again and is the one place here that writes StreamPath, so
 * Cancel leaves the opener's text alone. OutputMode picks the controls shown and the options
 * understood, so it and StreamPath must be set before the dialog is shown.
 */
#include "dialogs/file_opt_dialog.h"

#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QIntValidator>
#include <QShowEvent>

#include <charconv>

#include "dialogs/key_dialog.h"

namespace {

const QString kSeparator = QStringLiteral("::");

// The shortest text that reads back as the same number (30, 0.25, 1234567).
QString numberText(double value) {
    // The shortest form of a double takes at most 24 characters, so 32 suffice; to_chars writes no
    // terminating zero, hence the length taken from result.ptr.
    char text[32];
    const auto result = std::to_chars(text, text + sizeof(text), value);
    return QString::fromLatin1(text, static_cast<int>(result.ptr - text));
}

// A part read as a number; 0 when it is none.
double numberOf(const QString& text) {
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? value : 0.0;
}

// Chooses the entry of that text, added with the value as its data when the
// list has none.
void chooseOrAdd(QComboBox* box, const QString& text, double value) {
    // Entries added below stay in the list, so showing the same value again finds its entry and
    // adds no duplicate.
    int index = box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0) {
        box->addItem(text, value);
        index = box->count() - 1;
    }
    box->setCurrentIndex(index);
}

}  // namespace

FileOptDialog::FileOptDialog(QWidget* parent) : QDialog(parent) {
    setupUi(this);
    KeyDlg = new KeyDialog(this);
    auto* completer = new QCompleter(this);
    auto* files = new QFileSystemModel(completer);
    files->setRootPath(QString());
    completer->setModel(files);
    FilePath->setCompleter(completer);
    SwapIntv->setValidator(new QIntValidator(this));
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(BtnOk, &QPushButton::clicked, this, &FileOptDialog::BtnOkClick);
    connect(BtnKey, &QPushButton::clicked, this, &FileOptDialog::BtnKeyClick);
    connect(BtnFilePath, &QPushButton::clicked, this, &FileOptDialog::BtnFilePathClick);
    connect(ChkTimeTag, &QCheckBox::clicked, this, &FileOptDialog::ChkTimeTagClick);
}

void FileOptDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A spontaneous event is the window system showing the window again, as after minimizing;
    // parsing then would throw away what the user has typed.
    if (event->spontaneous()) return;
    const bool output = OutputMode != 0;
    ChkTimeTag->setText(output ? tr("TimeTag") : tr("Time"));
    Label1->setText(output ? tr("Output File Path") : tr("Input File Path"));
    for (QWidget* w : {static_cast<QWidget*>(TimeSpeed), static_cast<QWidget*>(TimeStart),
                       static_cast<QWidget*>(Label2), static_cast<QWidget*>(Label3)}) {
        w->setVisible(!output);
    }
    for (QWidget* w : {static_cast<QWidget*>(Label4), static_cast<QWidget*>(SwapIntv), static_cast<QWidget*>(Label5),
                       static_cast<QWidget*>(BtnKey)}) {
        w->setVisible(output);
    }
    ChkTimeTag->setChecked(false);

    // The first part is the file name; later parts are options, a later one
    // overriding an earlier one.
    const QStringList parts = StreamPath.split(kSeparator);
    // split returns at least one part even for an empty path, so parts[0] exists.
    FilePath->setText(parts[0]);
    OtherOptions.clear();
    double speed = 1.0, start = 0.0, interval = 0.0;
    for (int i = 1; i < parts.size(); i++) {
        const QString& part = parts[i];
        if (part == QLatin1String("T")) {
            ChkTimeTag->setChecked(true);
        } else if (!output && (part.contains(QLatin1Char('+')) || part.contains(QLatin1Char('x')))) {
            if (part.contains(QLatin1Char('+'))) start = numberOf(part);
            if (part.contains(QLatin1Char('x'))) speed = numberOf(part.mid(1));
        } else if (output && part.contains(QLatin1String("S="))) {
            interval = numberOf(part.mid(2));
        } else if (!part.isEmpty()) {
            // Options of the other mode land here too: "S=6" in input mode is kept and written
            // back, not dropped.
            OtherOptions << part;
        }
    }
    if (!output) {
        if (start < 0.0) start = 0.0;
        if (speed <= 0.0) speed = 1.0;
        chooseOrAdd(TimeSpeed, QLatin1Char('x') + numberText(speed), speed);
        TimeStart->setText(numberText(start));
    } else {
        chooseOrAdd(SwapIntv, numberText(interval), interval);
    }
    // setChecked emits no clicked signal, so the enabling has to be brought in line here.
    UpdateEnable();
}

void FileOptDialog::UpdateEnable() {
    const bool tagged = ChkTimeTag->isChecked();
    TimeSpeed->setEnabled(tagged);
    TimeStart->setEnabled(tagged);
    Label2->setEnabled(tagged);
    Label3->setEnabled(tagged);
}

void FileOptDialog::ChkTimeTagClick() { UpdateEnable(); }

void FileOptDialog::BtnKeyClick() { KeyDlg->exec(); }

void FileOptDialog::BtnFilePathClick() {
    const QString file = OutputMode != 0 ? QFileDialog::getSaveFileName(this, QString(), FilePath->text())
                                         : QFileDialog::getOpenFileName(this, QString(), FilePath->text());
    // A cancelled chooser keeps the path.
    if (!file.isEmpty()) FilePath->setText(QDir::toNativeSeparators(file));
}

void FileOptDialog::BtnOkClick() {
    QString path = FilePath->text();
    if (OutputMode == 0) {
        if (ChkTimeTag->isChecked()) {
            // With log.ubx, speed x2 and start 30 this gives log.ubx::T::x2::+30. Without the tag,
            // speed and start are not written, and the next showing falls back to x1 and 0.
            path += kSeparator + QLatin1Char('T') + kSeparator + TimeSpeed->currentText() + kSeparator +
                    QLatin1Char('+') + TimeStart->text();
        }
    } else {
        if (ChkTimeTag->isChecked()) path += kSeparator + QLatin1Char('T');
        bool number = false;
        // Only the flag matters: text that is not a number, an empty field included, writes no
        // "S=" option, and a number goes in as typed.
        SwapIntv->currentText().toDouble(&number);
        if (number) path += kSeparator + QLatin1String("S=") + SwapIntv->currentText();
    }
    for (const QString& option : OtherOptions) path += kSeparator + option;
    StreamPath = path;
    accept();
}
