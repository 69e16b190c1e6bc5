// The process-wide log message handler: every message of the desktop program,
// from native code or from QML, becomes one LogMessage broadcast by
// MessageHandler::messageHandled. Subscribers write it, report it or show it.
#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
#include <QTime>

namespace core {

struct LogMessage {
    QTime time;
    QtMsgType type = QtDebugMsg;
    QString category;
    QString message;
};

// "debug", "warn", "critical", "fatal", "info"; any other value gives "debug".
QString messageTypeName(int type);

class MessageHandler : public QObject {
    Q_OBJECT
public:
    // The handler, created (and installed as Qt's message handler) on the
    // first call; it stays installed until the process ends.
    static MessageHandler* instance();

Q_SIGNALS:
    void messageHandled(core::LogMessage message);

private:
    MessageHandler();
};

}  // namespace core

Q_DECLARE_METATYPE(core::LogMessage)
