// Pointer, wheel, keyboard and dropped files. Until they are built the
// handlers only trace.
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include "common/trace.h"
#include "plot/plot.h"

void Plot::mousePressEvent(QMouseEvent* event) {
    trace_log(3, "DispMouseDown: X=%d Y=%d\n", event->x(), event->y());
}

void Plot::mouseReleaseEvent(QMouseEvent* event) {
    trace_log(3, "DispMouseUp: X=%d Y=%d\n", event->x(), event->y());
}

void Plot::mouseMoveEvent(QMouseEvent* event) {
    trace_log(4, "DispMouseMove: X=%d Y=%d\n", event->x(), event->y());
}

void Plot::wheelEvent(QWheelEvent* event) {
    trace_log(4, "MouseWheel: WheelDelta=%d\n", event->angleDelta().y());
}

void Plot::keyPressEvent(QKeyEvent* event) {
    (void)event;
    trace_log(3, "FormKeyDown:\n");
}

void Plot::leaveEvent(QEvent* event) {
    (void)event;
    trace_log(3, "DispMouseLeave\n");
}

void Plot::dragEnterEvent(QDragEnterEvent* event) { (void)event; }

void Plot::dropEvent(QDropEvent* event) {
    (void)event;
    trace_log(3, "DropFiles\n");
}
