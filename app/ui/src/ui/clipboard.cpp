/*
 * Gives QML the clipboard's plain text through a pointer fetched once at construction. Without a
 * QGuiApplication the pointer stays null, reads return an empty string and writes do nothing.
 */
#include "ui/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLoggingCategory>

namespace ui {

namespace {

Q_LOGGING_CATEGORY(clipboardLogs, "Clipboard")

}  // namespace

Clipboard::Clipboard(QObject* parent) : QObject(parent) {
    // The cast also gives null when no application object exists at all.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        m_clipboard = QGuiApplication::clipboard();
    else
        qCCritical(clipboardLogs) << "Can't instantiate a Clipboard instance without QGuiApplication";
}

QString Clipboard::text() const {
    return m_clipboard ? m_clipboard->text(QClipboard::Clipboard) : QString();
}

void Clipboard::setText(const QString& text) {
    if (m_clipboard) m_clipboard->setText(text, QClipboard::Clipboard);
}

}  // namespace ui
