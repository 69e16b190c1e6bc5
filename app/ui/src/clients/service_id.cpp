/*
 * Gives service ids a readable form for logs, taking the type names from Qt's enum meta-data, so a
 * new enumerator needs no change here.
 */
#include "clients/service_id.h"

#include <QMetaEnum>

namespace clients {

QString serviceTypeName(ServiceId::ServiceType type) {
    // valueToKey returns null for an unknown value, which fromLatin1 turns into a null string.
    return QString::fromLatin1(QMetaEnum::fromType<ServiceId::ServiceType>().valueToKey(static_cast<int>(type)));
}

QString ServiceId::toString() const {
    return QStringLiteral("[ServiceId = uniqueId:%1, type:%2]").arg(QString::number(uniqueId), serviceTypeName(type));
}

}  // namespace clients

QDebug operator<<(QDebug debug, const clients::ServiceId& id) {
    const QDebugStateSaver saver(debug);
    debug.noquote().nospace() << id.toString();
    return debug;
}
