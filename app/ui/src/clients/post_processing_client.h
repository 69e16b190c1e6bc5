// Client of a post-processing service program (PostProcessing).
#pragma once

#include "clients/service_client.h"
#include "services/job_records/job_status.h"
#include "services/job_records/post_processing_config.h"

#include <QString>

#include <string>

namespace clients {

class PostProcessingClient : public ServiceClient {
    Q_OBJECT
public:
    struct SolutionFiles {
        QString solutionFile;
        QString eventsFile;  // empty when the job wrote no events file
    };
    struct PostProcResult {
        daravowrapper::Status type = daravowrapper::Status::Error;
        SolutionFiles value;   // filled only for Ok, from the service's Result call
        std::string errorMsg;  // the service's text, UTF-8
    };

    PostProcessingClient();

    // Starts the job and returns at once; progressUpdated, then finished or
    // errorOccurred follow from another thread.
    virtual void run(const daravowrapper::post::PostProcessingConfig& config) = 0;
    // Asks the service to stop the job (the stream then ends with Abort).
    virtual void abort() = 0;

Q_SIGNALS:
    void progressUpdated(clients::ServiceClient::JobProgress progress);
    void finished(clients::PostProcessingClient::PostProcResult result);
    void errorOccurred(QString error);
};

}  // namespace clients

Q_DECLARE_METATYPE(clients::PostProcessingClient::PostProcResult)
