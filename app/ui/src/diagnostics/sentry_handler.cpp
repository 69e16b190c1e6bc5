/*
 * Turns critical and fatal log messages into exception events. The first instance() call builds
 * the one handler, whose constructor subscribes to MessageHandler; messages logged before that
 * reach no event here. Each later message is filtered by type, masked and captured.
 */
#include "diagnostics/sentry_handler.h"

#include <faultline/events.h>

namespace core {

namespace {

// The login name, read once per process: $USER, else $USERNAME.
const QString& loginName() {
    static const QString login = [] {
        QString name = qEnvironmentVariable("USER");
        if (name.isEmpty()) name = qEnvironmentVariable("USERNAME");
        return name;
    }();
    return login;
}

}  // namespace

SentryHandler* SentryHandler::instance() {
    static SentryHandler* const handler = new SentryHandler;
    return handler;
}

SentryHandler::SentryHandler() {
    connect(MessageHandler::instance(), &MessageHandler::messageHandled, this,
            &SentryHandler::messageHandled);
}

void SentryHandler::messageHandled(core::LogMessage message) {
    sentry::Level level;
    switch (message.type) {
    case QtCriticalMsg: level = sentry::Level::Error; break;
    case QtFatalMsg: level = sentry::Level::Fatal; break;
    // Leaving here before the event exists means debug, info and warning messages send nothing.
    default: return;
    }
    sentry::events::Exception event;
    event.m_logger = message.category.toStdString();
    event.m_level = level;
    event.m_value = maskUserName(message.message, loginName()).toStdString();
    event.capture();
}

QString maskUserName(const QString& text, const QString& login) {
    if (login.isEmpty()) return text;
    QString masked = text;
    return masked.replace(login, QString(login.size(), QLatin1Char('*')), Qt::CaseSensitive);
}

}  // namespace core
