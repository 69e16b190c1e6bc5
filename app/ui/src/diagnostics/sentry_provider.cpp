/*
 * Sends message events at five levels. Each public method fixes the level and passes its arguments
 * to sendMessage(), which builds the event, copies the tags it can convert and captures it. No
 * state is kept between calls, so they need no set order.
 */
#include "diagnostics/sentry_provider.h"

#include <faultline/events.h>

#include <QDebug>
#include <QLoggingCategory>

namespace core {

namespace {

Q_LOGGING_CATEGORY(sentryProviderLogs, "SentryProvider")

void sendMessage(sentry::Level level, const QString& logger, const QString& message,
                 const QVariantMap& tags) {
    sentry::events::Message event(logger.toStdString(), level, message.toStdString());
    // QVariantMap iterates in ascending key order.
    for (auto it = tags.cbegin(); it != tags.cend(); ++it) {
        const QVariant& value = it.value();
        // Tried first, so whatever QVariant can turn into a string is sent as text: the number 5
        // arrives as "5".
        if (value.canConvert<QString>()) {
            event.tags.insert(it.key().toStdString(), value.toString().toStdString());
        } else if (value.canConvert<bool>()) {
            event.tags.insert(it.key().toStdString(), value.toBool());
        } else {
            // A value such as a nested map fits neither branch; only this tag is dropped, and the
            // event still goes out with the rest. Being a warning, this log line is below the
            // types SentryHandler turns into events.
            qCWarning(sentryProviderLogs)
                << "Couldn't convert value to any of the supported types:" << value;
        }
    }
    event.capture();
}

}  // namespace

SentryProvider::SentryProvider(QObject* parent) : QObject(parent) {}

void SentryProvider::debug(const QString& logger, const QString& message, const QVariantMap& tags) {
    sendMessage(sentry::Level::Debug, logger, message, tags);
}
// The {} selects the three-argument overload with an empty map, so the tag loop in sendMessage()
// does not run.
void SentryProvider::debug(const QString& logger, const QString& message) { debug(logger, message, {}); }
void SentryProvider::info(const QString& logger, const QString& message, const QVariantMap& tags) {
    sendMessage(sentry::Level::Info, logger, message, tags);
}
void SentryProvider::info(const QString& logger, const QString& message) { info(logger, message, {}); }
void SentryProvider::warning(const QString& logger, const QString& message, const QVariantMap& tags) {
    sendMessage(sentry::Level::Warning, logger, message, tags);
}
void SentryProvider::warning(const QString& logger, const QString& message) {
    warning(logger, message, {});
}
void SentryProvider::error(const QString& logger, const QString& message, const QVariantMap& tags) {
    sendMessage(sentry::Level::Error, logger, message, tags);
}
void SentryProvider::error(const QString& logger, const QString& message) { error(logger, message, {}); }
void SentryProvider::fatal(const QString& logger, const QString& message, const QVariantMap& tags) {
    sendMessage(sentry::Level::Fatal, logger, message, tags);
}
void SentryProvider::fatal(const QString& logger, const QString& message) { fatal(logger, message, {}); }

}  // namespace core
