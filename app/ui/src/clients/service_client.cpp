/*
 * Holds the common start of all clients, which registers the progress type, and the text forms of
 * a gRPC status and of a progress record for logs and error signals.
 */
#include "clients/service_client.h"

#include <grpcpp/support/status.h>

namespace clients {

ServiceClient::ServiceClient() : QObject(nullptr) {
    registerMetaTypeOnce<JobProgress>("clients::ServiceClient::JobProgress");
}

ServiceClient::~ServiceClient() = default;

QString grpcStatusToQString(const grpc::Status& status) {
    // Indexed by the numeric status code, so the order must stay that of gRPC's codes, from 0 (OK)
    // to 16 (UNAUTHENTICATED).
    static const char* const kNames[] = {
        "OK",        "CANCELLED",         "UNKNOWN",        "INVALID_ARGUMENT",   "DEADLINE_EXCEEDED", "NOT_FOUND",
        "ALREADY_EXISTS", "PERMISSION_DENIED", "RESOURCE_EXHAUSTED", "FAILED_PRECONDITION", "ABORTED",
        "OUT_OF_RANGE", "UNIMPLEMENTED",   "INTERNAL",       "UNAVAILABLE",        "DATA_LOSS",         "UNAUTHENTICATED",
    };
    const int code = static_cast<int>(status.error_code());
    QString name;
    // gRPC's enum has this one negative value, which can't index the table. Any other code outside
    // it leaves the name empty.
    if (code == -1)
        name = QStringLiteral("DO_NOT_USE");
    else if (code >= 0 && code < static_cast<int>(std::size(kNames)))
        name = QString::fromLatin1(kNames[code]);
    const std::string& message = status.error_message();
    if (message.empty()) return name;
    // Both arguments are replaced in one pass, so a "%1" inside the message stays as it is.
    return QStringLiteral("%1: %2").arg(name, QString::fromStdString(message));
}

}  // namespace clients

QDebug operator<<(QDebug debug, const clients::ServiceClient::JobProgress& progress) {
    // Restores the caller's quoting and spacing settings on return.
    const QDebugStateSaver saver(debug);
    debug.noquote().nospace() << QStringLiteral("[Progress = value:%1, message:%2, indeterminate:%3]")
                                     .arg(QString::number(progress.value, 'g', 6),
                                          QString::fromStdString(progress.message),
                                          QString::number(progress.indeterminate ? 1 : 0));
    return debug;
}
