/*
 * Shows a text file in a window with search, reload and adjustable font and colours. LoadFile is
 * the one place that reads a file; the Read and Reload buttons go through it, and it can be called
 * before the window is shown. CurrentFile links these steps, as the name to reload and the
 * starting point of the file choice. The appearance lives in ViewerFont and the two colour
 * members, which ApplyAppearance puts on the text widget at each showing and after the options are
 * accepted.
 */
#include "dialogs/text_viewer.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QPalette>
#include <QShowEvent>

#include <cstring>

#include "common/paths.h"
#include "dialogs/fixed_font.h"
#include "dialogs/viewer_opt_dialog.h"
#include "plot/plot.h"

namespace {

// Longest file name the viewer takes (bytes of UTF-8).
constexpr int kMaxNameLength = 255;

}  // namespace

TextViewer::TextViewer(QWidget* parent) : QDialog(parent), ViewerOptDlg(new ViewerOptDialog(this)) {
    setupUi(this);
    connect(BtnClose, &QPushButton::clicked, this, &TextViewer::BtnCloseClick);
    connect(BtnFind, &QPushButton::clicked, this, &TextViewer::BtnFindClick);
    connect(BtnOpt, &QPushButton::clicked, this, &TextViewer::BtnOptClick);
    connect(BtnRead, &QPushButton::clicked, this, &TextViewer::BtnReadClick);
    connect(BtnReload, &QPushButton::clicked, this, &TextViewer::BtnReloadClick);
    // Enter in the find field finds the next occurrence (and does not press
    // the close button); leaving the field does not search.
    FindStr->installEventFilter(this);
}

bool TextViewer::LoadFile(const QString& path) {
    const QByteArray pattern = path.toUtf8();
    // The size must stay below MAX_PATH_LEN to leave room for the closing zero. This counts UTF-8
    // bytes, so "é" takes two.
    if (pattern.isEmpty() || pattern.size() >= MAX_PATH_LEN) return false;
    char name[MAX_PATH_LEN] = "";
    char* names[] = {name};
    // The path may be a pattern; one name is asked for, and a result below 1 means there is
    // nothing to open.
    if (expath(pattern.constData(), names, 1) < 1) return false;
    if (std::strlen(name) > static_cast<size_t>(kMaxNameLength)) return false;
    QFile file(QString::fromUtf8(name));
    // Up to here nothing on screen has changed, so a failed load leaves the old text, title and
    // CurrentFile together.
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QString text = QString::fromUtf8(file.readAll());
    Text->clear();
    Text->setPlainText(text);
    // The name from expath is kept, not the path passed in, so Reload starts from the file that
    // was opened.
    CurrentFile = QString::fromUtf8(name);
    setWindowTitle(CurrentFile);
    return true;
}

void TextViewer::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous()) return;
    // ViewMode is read at each showing, so it has to be set before the window opens.
    BtnReload->setVisible(ViewMode != 0);
    BtnRead->setVisible(ViewMode != 0);
    ApplyAppearance();
}

bool TextViewer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FindStr && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Key_Return is the main key and Key_Enter the one on the keypad; both are needed.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            BtnFindClick();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TextViewer::ApplyAppearance() {
    // Columns of RINEX and solution files line up only in a fixed-pitch face.
    Text->setFont(fixedPitchOr(ViewerFont));
    // Changing a copy of the widget's palette keeps its other colours, such as that of the
    // selection.
    QPalette palette = Text->palette();
    palette.setColor(QPalette::Text, ViewerTextColor);
    palette.setColor(QPalette::Base, ViewerBackColor);
    Text->setPalette(palette);
}

void TextViewer::BtnCloseClick() { accept(); }

void TextViewer::BtnReadClick() {
    const QString file = QDir::toNativeSeparators(QFileDialog::getOpenFileName(this, QString(), CurrentFile));
    // A cancelled choice gives an empty name, and the present file stays.
    if (file.isEmpty()) return;
    LoadFile(file);
}

void TextViewer::BtnOptClick() {
    ViewerOptDlg->FontOpt = ViewerFont;
    ViewerOptDlg->TextColorOpt = ViewerTextColor;
    ViewerOptDlg->BackColorOpt = ViewerBackColor;
    // This centres the options window on the viewer: a viewer at (100, 100) of 600 by 400 and an
    // options window of 200 by 100 give (300, 250).
    ViewerOptDlg->move(pos() + QPoint(width() / 2, height() / 2) -
                       QPoint(ViewerOptDlg->width() / 2, ViewerOptDlg->height() / 2));
    // The three members are set only after acceptance, so a cancelled run changes nothing here.
    if (ViewerOptDlg->exec() != QDialog::Accepted) return;
    ViewerFont = ViewerOptDlg->FontOpt;
    ViewerTextColor = ViewerOptDlg->TextColorOpt;
    ViewerBackColor = ViewerOptDlg->BackColorOpt;
    ApplyAppearance();
}

void TextViewer::BtnReloadClick() {
    if (CurrentFile.isEmpty()) return;
    LoadFile(CurrentFile);
}

// The search starts at the cursor and selects what it finds, so pressing again goes on to the next
// occurrence. It does not wrap round at the end.
void TextViewer::BtnFindClick() { Text->find(FindStr->text()); }
