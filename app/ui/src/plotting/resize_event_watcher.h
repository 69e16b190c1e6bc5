// QML items get no resize events; this invisible item watches its parent
// item's size and posts a resize event to its parent object on every change,
// so that an event filter there (the plot bridge on a MouseArea) sees them.
#pragma once

#include <QQuickItem>
#include <QSizeF>

namespace plotting {

class ResizeEventWatcher : public QQuickItem {
    Q_OBJECT

public:
    explicit ResizeEventWatcher(QQuickItem* parent = nullptr);

protected:
    void componentComplete() override;

private:
    void onParentSizeChanged();

    QSizeF lastSize{-1.0, -1.0};
};

}  // namespace plotting
