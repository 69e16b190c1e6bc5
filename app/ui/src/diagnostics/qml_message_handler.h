// Critical and fatal log messages as the user sees them: known error texts
// of the services and the engine are rewritten into a popup title and text
// by a table of rules (handled()); any other such message asks for the
// internal error popup (unhandled()).
#pragma once

#include "diagnostics/message_handler.h"

#include <QObject>
#include <QString>

namespace core {

struct PopupMessage {
    QString title;
    QString text;

    // Both title and text are set.
    bool found() const { return !title.isEmpty() && !text.isEmpty(); }
};

class QmlMessageHandler : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY handled)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY handled)
public:
    // Listens to every message the process logs from now on.
    explicit QmlMessageHandler(QObject* parent = nullptr);

    QString title() const { return m_title; }
    QString text() const { return m_text; }
    // Store the value and emit handled() when it differs.
    void setTitle(const QString& title);
    void setText(const QString& text);

    // The rule of the first key (in ascending order) found in the message's
    // text; an empty message when no key occurs or the rule does not fit.
    static PopupMessage popupMessageFor(const LogMessage& message);
    // "Couldn't convert" for "ConversionTracker", else "Couldn't process".
    static QString popupTitleFor(const QString& category);
    // A job's failure text in the user's words: the popup text of its rule
    // when one fits, else the text without the names of engine functions
    // ("postpos() failed: ", "error : ").
    static QString plainText(const QString& text);

Q_SIGNALS:
    void handled();
    void unhandled();

private Q_SLOTS:
    void messageHandled(core::LogMessage message);

private:
    QString m_title;
    QString m_text;
};

}  // namespace core
