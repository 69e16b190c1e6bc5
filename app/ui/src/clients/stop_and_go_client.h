// Client of a stop-and-go service program (StopAndGo).
#pragma once

#include "clients/service_client.h"
#include "services/job_records/job_status.h"
#include "services/job_records/stop_and_go_config.h"

#include <QString>

#include <string>

namespace clients {

class StopAndGoClient : public ServiceClient {
    Q_OBJECT
public:
    struct StopAndGoResult {
        daravowrapper::Status type = daravowrapper::Status::Error;
        QString value;         // the corrected points file, only for Ok
        std::string errorMsg;  // UTF-8
    };

    StopAndGoClient();

    virtual void run(const daravowrapper::stopngo::SngConfig& config) = 0;
    virtual void abort() = 0;

Q_SIGNALS:
    void progressUpdated(clients::ServiceClient::JobProgress progress);
    void finished(clients::StopAndGoClient::StopAndGoResult result);
    void errorOccurred(QString error);
};

}  // namespace clients

Q_DECLARE_METATYPE(clients::StopAndGoClient::StopAndGoResult)
