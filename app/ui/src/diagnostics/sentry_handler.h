// Crash-report hook: every critical or fatal log message of the program
// becomes an exception event, with the login name masked.
#pragma once

#include "diagnostics/message_handler.h"

#include <QObject>
#include <QString>

namespace core {

class SentryHandler : public QObject {
    Q_OBJECT
public:
    // The hook, created on the first call and kept until the process ends.
    static SentryHandler* instance();

private Q_SLOTS:
    void messageHandled(core::LogMessage message);

private:
    SentryHandler();
};

// Every occurrence of `login` in `text` (case-sensitive) replaced by as many
// "*" as it has characters; an empty login leaves the text unchanged.
QString maskUserName(const QString& text, const QString& login);

}  // namespace core
