// TextViewer: a modeless window that shows a whole text file, with a find
// field, reload and read buttons, the viewers' appearance options and a
// close button. Every viewer takes the process-wide ViewerFont,
// ViewerTextColor and ViewerBackColor when it is shown.
#pragma once

#include <QDialog>
#include <QString>

#include "ui_text_viewer.h"

class ViewerOptDialog;

class TextViewer : public QDialog, private Ui::TextViewer {
    Q_OBJECT
public:
    explicit TextViewer(QWidget* parent);

    // Expands wildcards in the path (the first name in sorted order), reads
    // the whole file (UTF-8) into the view and titles the window with the
    // name read. False, with nothing changed, when the path is empty, its
    // expansion is longer than 255 bytes or the file cannot be opened.
    bool LoadFile(const QString& path);

    QString CurrentFile;  // the file loaded last
    int ViewMode = 1;     // 0: reload and read buttons hidden; 1: every button

    using Ui::TextViewer::Text;

public slots:
    void BtnCloseClick();
    void BtnReadClick();
    void BtnOptClick();
    void BtnReloadClick();
    void BtnFindClick();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ApplyAppearance();

    ViewerOptDialog* ViewerOptDlg;
};
