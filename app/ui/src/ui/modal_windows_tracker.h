// Which modal window is on top: the main window and every modal popup push
// their content item while shown, so drop areas of covered windows can stay
// inactive.
#pragma once

#include <QObject>
#include <QQuickItem>
#include <QVector>

namespace ui {

class ModalWindowsTracker : public QObject {
    Q_OBJECT
    Q_PROPERTY(QQuickItem* topWindow READ topWindow NOTIFY topWindowChanged)
public:
    static ModalWindowsTracker* instance();

    // The item pushed last and not popped, or null.
    QQuickItem* topWindow() const;

    // A pushed item that is destroyed leaves the stack by itself.
    Q_INVOKABLE void push(QQuickItem* window);
    // Ignored on an empty stack.
    Q_INVOKABLE void pop();

Q_SIGNALS:
    void topWindowChanged();

private:
    ModalWindowsTracker() = default;

    QVector<QQuickItem*> m_windows;  // not owned
};

}  // namespace ui
