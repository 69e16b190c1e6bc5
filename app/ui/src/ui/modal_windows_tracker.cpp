#include "ui/modal_windows_tracker.h"

namespace ui {

ModalWindowsTracker* ModalWindowsTracker::instance() {
    static ModalWindowsTracker* const tracker = new ModalWindowsTracker;
    return tracker;
}

QQuickItem* ModalWindowsTracker::topWindow() const {
    return m_windows.isEmpty() ? nullptr : m_windows.last();
}

void ModalWindowsTracker::push(QQuickItem* window) {
    m_windows.push_back(window);
    // A window destroyed while still on the stack (a window closed without
    // popping, an engine torn down) leaves it, so the top is never a
    // destroyed item.
    if (window)
        connect(window, &QObject::destroyed, this, [this, window] {
            const bool wasTop = topWindow() == window;
            if (m_windows.removeAll(window) > 0 && wasTop) Q_EMIT topWindowChanged();
        });
    Q_EMIT topWindowChanged();
}

void ModalWindowsTracker::pop() {
    if (m_windows.isEmpty()) return;
    m_windows.pop_back();
    Q_EMIT topWindowChanged();
}

}  // namespace ui
