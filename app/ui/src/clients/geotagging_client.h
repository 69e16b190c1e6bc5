// Client of a geotagging service program (Geotagging).
#pragma once

#include "clients/service_client.h"
#include "services/job_records/geotagging_config.h"

#include <QString>

#include <string>

namespace clients {

class GeotaggingClient : public ServiceClient {
    Q_OBJECT
public:
    // error: the service's error code plus one (1 success, 2 abort, 3 no file
    // or folder, 4 no images, 5 events/images mismatch, 6 image copy failed,
    // 7 tagging failed, 8 file-type database failed), 0 for a code the client
    // does not know. errorMessage: the service's text; for a mismatch the two
    // counts "<events>,<images>".
    struct GeotaggingResult {
        int error = 0;
        std::string errorMessage;  // UTF-8
    };

    GeotaggingClient();

    virtual void run(const daravowrapper::geotagging::GeoTaggingConfig& config) = 0;
    virtual void abort() = 0;

Q_SIGNALS:
    void progressUpdated(clients::ServiceClient::JobProgress progress);
    void finished(clients::GeotaggingClient::GeotaggingResult result);
    void errorOccurred(QString error);
};

}  // namespace clients

Q_DECLARE_METATYPE(clients::GeotaggingClient::GeotaggingResult)
