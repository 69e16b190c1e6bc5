// Message events from QML: a logger name, a text and optional tags, at one
// of five levels.
#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

namespace core {

// Stateless: each call builds and captures its own event, so one object can serve any number of
// loggers.
class SentryProvider : public QObject {
    Q_OBJECT
public:
    explicit SentryProvider(QObject* parent = nullptr);

    // Tag values are sent as text where they convert to it; a value of an unsupported type is left
    // out with a logged warning, without holding back the event.
    Q_INVOKABLE void debug(const QString& logger, const QString& message, const QVariantMap& tags);
    Q_INVOKABLE void debug(const QString& logger, const QString& message);
    Q_INVOKABLE void info(const QString& logger, const QString& message, const QVariantMap& tags);
    Q_INVOKABLE void info(const QString& logger, const QString& message);
    Q_INVOKABLE void warning(const QString& logger, const QString& message, const QVariantMap& tags);
    Q_INVOKABLE void warning(const QString& logger, const QString& message);
    Q_INVOKABLE void error(const QString& logger, const QString& message, const QVariantMap& tags);
    Q_INVOKABLE void error(const QString& logger, const QString& message);
    // Fatal is only the event's level: unlike qFatal(), this method does not itself abort the
    // process.
    Q_INVOKABLE void fatal(const QString& logger, const QString& message, const QVariantMap& tags);
    Q_INVOKABLE void fatal(const QString& logger, const QString& message);
};

}  // namespace core
