// The system clipboard's text for QML.
#pragma once

#include <QObject>
#include <QString>

class QClipboard;

namespace ui {

class Clipboard : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
public:
    explicit Clipboard(QObject* parent = nullptr);

    // The clipboard's plain text, read afresh; empty without an application.
    QString text() const;
    void setText(const QString& text);

Q_SIGNALS:
    void textChanged();

private:
    QClipboard* m_clipboard = nullptr;
};

}  // namespace ui
