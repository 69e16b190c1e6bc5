// TextViewer: a modeless window that shows a whole text file. Every viewer
// takes the process-wide ViewerFont, ViewerTextColor and ViewerBackColor
// when it is shown.
#pragma once

#include <QDialog>
#include <QString>

class QPlainTextEdit;

class TextViewer : public QDialog {
    Q_OBJECT
public:
    explicit TextViewer(QWidget* parent);

    // Expands wildcards in the path (first match), reads the whole file
    // (UTF-8) into the view and titles the window with the name read. False,
    // with nothing changed, when no file matches or it cannot be opened.
    bool LoadFile(const QString& path);

    QString CurrentFile;  // the file loaded last
    int ViewMode = 1;     // 0 read-only (reload and read hidden), 1 normal

    QPlainTextEdit* Text;

protected:
    void showEvent(QShowEvent* event) override;
};
