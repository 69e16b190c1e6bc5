// Window events: show (start-up), close, resize with its delayed full
// redraw, and paint.
#include <QCloseEvent>
#include <QResizeEvent>
#include <QShowEvent>

#include "common/trace.h"
#include "plot/plot.h"

void Plot::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!event->spontaneous()) FormShow();
}

void Plot::closeEvent(QCloseEvent* event) {
    FormClose();
    event->accept();
}

void Plot::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    FormResize();
}

void Plot::paintEvent(QPaintEvent* event) {
    QMainWindow::paintEvent(event);
    UpdateDisp();
}

void Plot::FormShow() { trace_log(3, "FormShow\n"); }

void Plot::FormClose() { trace_log(3, "FormClose\n"); }

void Plot::FormResize() {
    trace_log(3, "FormResize\n");
    if (width() == LastSize[0] && height() == LastSize[1]) return;
    UpdateSize();
    if (DataLoaded) {
        // Fast drawing while the size changes; one full redraw 400 ms after
        // the last change.
        Drag = 1;
        ResizeTimer.start();
    } else {
        Refresh();
    }
    LastSize[0] = width();
    LastSize[1] = height();
}

void Plot::ResizeTimerExpired() {
    // The full-level redraw: the fast-drawing flag is cleared before the
    // repaint is requested, so that a painter answering at once draws fully.
    Drag = 0;
    Refresh();
}
