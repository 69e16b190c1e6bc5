/*
 * Compares the parent item's size with the last one reported and posts the difference as a resize
 * event. Watching starts once the QML component is complete, with the size at that moment as the
 * first old size.
 */
#include "plotting/resize_event_watcher.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QResizeEvent>

#include <cmath>

namespace plotting {

namespace {

Q_LOGGING_CATEGORY(logResizeEventWatcher, "ResizeEventWatcher")

QSize rounded(const QSizeF& size) {
    return QSize(static_cast<int>(std::lround(size.width())), static_cast<int>(std::lround(size.height())));
}

}  // namespace

ResizeEventWatcher::ResizeEventWatcher(QQuickItem* parent) : QQuickItem(parent) {}

void ResizeEventWatcher::componentComplete() {
    QQuickItem::componentComplete();
    QQuickItem* watched = parentItem();
    if (watched == nullptr) {
        qCWarning(logResizeEventWatcher) << "No parent item, nothing to watch";
        return;
    }
    lastSize = watched->size();
    connect(watched, &QQuickItem::widthChanged, this, &ResizeEventWatcher::onParentSizeChanged);
    connect(watched, &QQuickItem::heightChanged, this, &ResizeEventWatcher::onParentSizeChanged);
}

void ResizeEventWatcher::onParentSizeChanged() {
    QQuickItem* watched = parentItem();
    if (watched == nullptr) return;
    const QSizeF size = watched->size();
    if (qFuzzyCompare(size.width(), lastSize.width()) && qFuzzyCompare(size.height(), lastSize.height())) return;
    // lastSize stays as it is here, so the next event posted spans the whole change since the last
    // one.
    if (!size.isValid() || !watched->isVisible()) return;
    QObject* receiver = parent();
    if (receiver != nullptr) {
        // The event loop takes ownership of the event and deletes it after delivery. Only the
        // event carries rounded sizes; lastSize keeps the fractions.
        QCoreApplication::postEvent(receiver, new QResizeEvent(rounded(size), rounded(lastSize)), Qt::NormalEventPriority);
    }
    lastSize = size;
}

}  // namespace plotting
