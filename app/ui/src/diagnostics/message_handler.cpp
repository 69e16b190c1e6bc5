/*
 * Receives every Qt log message, turns it into a LogMessage with the time of arrival and emits it
 * from the single MessageHandler, whose constructor installs the hook.
 */
#include "diagnostics/message_handler.h"

namespace core {

namespace {

void handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    LogMessage message;
    message.time = QTime::currentTime();
    message.type = type;
    // The context may carry no category, and a null pointer must not be used as text.
    message.category = QString::fromUtf8(context.category ? context.category : "default");
    message.message = text;
    // Emitted in the logging thread, so directly connected receivers finish before the logging
    // call returns.
    Q_EMIT MessageHandler::instance()->messageHandled(message);
}

}  // namespace

QString messageTypeName(int type) {
    switch (type) {
    case QtWarningMsg: return QStringLiteral("warn");
    case QtCriticalMsg: return QStringLiteral("critical");
    case QtFatalMsg: return QStringLiteral("fatal");
    case QtInfoMsg: return QStringLiteral("info");
    default: return QStringLiteral("debug");
    }
}

MessageHandler* MessageHandler::instance() {
    // Never deleted: messages may arrive from any thread until the very end.
    static MessageHandler* const handler = new MessageHandler;
    return handler;
}

MessageHandler::MessageHandler() {
    // Queued connections look the type up by its written name, hence both spellings.
    qRegisterMetaType<LogMessage>("core::LogMessage");
    qRegisterMetaType<LogMessage>("LogMessage");
    qInstallMessageHandler(handleMessage);
}

}  // namespace core
