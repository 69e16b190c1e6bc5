// Console: the monitor of one real-time input of the plot window. It shows
// the bytes received as printable text or as a hex dump, with pause,
// scroll-to-end, clear and close buttons. Lines are kept in LineBuffer: every
// entry but the last is a complete line ending with a line feed, the last is
// the line under construction; at most 2047 entries are kept.
#pragma once

#include <QDialog>
#include <QStringList>

#include "ui_console.h"

class Console : public QDialog, public Ui::Console {
    Q_OBJECT
public:
    explicit Console(QWidget* parent);

    // Appends bytes in the current view (text when BtnAsc is checked, else
    // hex); nothing happens while BtnStop (pause) is checked.
    void AppendInput(const unsigned char* data, int length);

    QStringList LineBuffer;
    // The view follows the newest bytes: set at first and by BtnDown, kept
    // while the user scrolls to the end, cleared when the user scrolls back.
    bool Follow = true;

public slots:
    void BtnCloseClick();
    void BtnClearClick();
    void BtnAscClick();
    void BtnHexClick();
    void BtnDownClick();
};
