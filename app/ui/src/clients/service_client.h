// The base of every service client, the desktop form of a job's progress and
// the text of a gRPC status.
#pragma once

#include <QDebug>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <string>

namespace grpc {
class Status;
}

namespace clients {

// A client talks to one service program over gRPC. It belongs to the thread
// that created it and emits its signals from other threads, so receivers get
// them through queued connections. Deleting a client shuts its service down
// (unless shutdown() already ran).
class ServiceClient : public QObject {
public:
    struct JobProgress {
        double value = 0.0;       // fraction done, 0 to 1, as the service sent it
        std::string message;      // UTF-8
        bool indeterminate = false;
    };

    enum class ShutdownState : int { NotShutDown = 0, ShutDown = 1, ShutdownFailed = 2 };

    ServiceClient();
    ~ServiceClient() override;

    // Ends the client's use of its service; true when the service accepted
    // the shutdown. Blocks the caller until the client's calls have ended.
    virtual bool shutdown() = 0;

    ShutdownState shutdownState() const { return m_shutdownState; }

protected:
    void setShutdownState(ShutdownState state) { m_shutdownState = state; }

private:
    ShutdownState m_shutdownState = ShutdownState::NotShutDown;
};

// "CANCELLED", or "UNAVAILABLE: <message>" when the status has a message.
QString grpcStatusToQString(const grpc::Status& status);

// Registers T under `name` with the meta-type system unless that name is
// registered already.
template <typename T>
void registerMetaTypeOnce(const char* name) {
    if (QMetaType::type(name) == QMetaType::UnknownType) qRegisterMetaType<T>(name);
}

}  // namespace clients

// "[Progress = value:0.5, message:halfway, indeterminate:0]"
QDebug operator<<(QDebug debug, const clients::ServiceClient::JobProgress& progress);

Q_DECLARE_METATYPE(clients::ServiceClient::JobProgress)
