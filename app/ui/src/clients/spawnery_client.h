// Client of the service factory program spawnery (Spawnery): asks for a new
// service program per job and reports where it listens.
#pragma once

#include "clients/service_client.h"
#include "clients/service_id.h"

#include <QString>

namespace clients {

class SpawneryClient : public ServiceClient {
    Q_OBJECT
public:
    SpawneryClient();

    // Sends the request and returns at once; the answer comes as finished or
    // errorOccurred with the same svcId. Several requests may be outstanding.
    virtual void createService(ServiceSpecification spec) = 0;

Q_SIGNALS:
    // The service svcId listens at channel ("host:port").
    void finished(QString channel, clients::ServiceId svcId);
    void errorOccurred(clients::ServiceId svcId);
};

}  // namespace clients
