// Identity of a requested service program and the request sent to the
// service factory.
#pragma once

#include <QDebug>
#include <QHashFunctions>
#include <QMetaType>
#include <QObject>
#include <QString>

namespace clients {

// One job's service: the job's number and the kind of service. Equality,
// order and hash look at the number alone.
struct ServiceId {
    Q_GADGET
public:
    enum class ServiceType : int { Converter = 0, PostProcessing = 1, StopAndGo = 2, Geotagging = 3 };
    Q_ENUM(ServiceType)

    int uniqueId = -1;
    ServiceType type = ServiceType::Converter;

    // "[ServiceId = uniqueId:3, type:PostProcessing]"; an unknown type has an
    // empty name.
    QString toString() const;
};

// The key name of a type ("Converter", ...), empty for a value without one.
QString serviceTypeName(ServiceId::ServiceType type);

inline bool operator==(const ServiceId& a, const ServiceId& b) { return a.uniqueId == b.uniqueId; }
inline bool operator!=(const ServiceId& a, const ServiceId& b) { return a.uniqueId != b.uniqueId; }
inline bool operator<(const ServiceId& a, const ServiceId& b) { return a.uniqueId < b.uniqueId; }
inline uint qHash(const ServiceId& id, uint seed = 0) { return ::qHash(id.uniqueId, seed); }

// What the service factory is asked for: a service of svcId's type that
// writes its log to logFilePath.
struct ServiceSpecification {
    Q_GADGET
public:
    ServiceId svcId;
    QString logFilePath;
};

}  // namespace clients

QDebug operator<<(QDebug debug, const clients::ServiceId& id);

Q_DECLARE_METATYPE(clients::ServiceId)
Q_DECLARE_METATYPE(clients::ServiceSpecification)
