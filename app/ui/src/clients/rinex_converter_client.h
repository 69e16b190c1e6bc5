// Client of a conversion service program (RinexConverter), which turns a
// receiver log into RINEX files.
#pragma once

#include "clients/service_client.h"
#include "services/job_records/job_status.h"
#include "services/job_records/post_processing_config.h"  // AntennaParams, LogCropOptions

#include <QStringList>

#include <cstdint>
#include <string>
#include <vector>

namespace clients {

class RinexConverterClient : public ServiceClient {
    Q_OBJECT
public:
    struct InputFile {
        std::string filePath;  // UTF-8
        int format = 0;        // a ConversionRequest.InputFileConfig.FileFormat number
    };
    struct RinexOptions {
        int version = 0;     // a RinexOptions.Version number
        int navSystems = 0;  // RinexOptions.NavigationSystem bits
        daravowrapper::AntennaParams antennaParams;
        daravowrapper::LogCropOptions logCropOpts;
        std::vector<std::string> excludedSatellites;  // "R26", ...
        std::string receiverType;
        int64_t rtcmStartDate = 0;  // ns since 1970 (UTC), 0 for none
        std::string markerName;
        bool interpolateTime = false;
    };
    struct ConversionConfig {
        RinexOptions rinexOptions;
        std::string outputDirPath;
    };
    struct ConvResult {
        daravowrapper::Status type = daravowrapper::Status::Error;
        QStringList value;     // the written files, only for Ok
        std::string errorMsg;  // UTF-8
    };

    RinexConverterClient();

    virtual void run(InputFile inputFile, ConversionConfig config) = 0;
    virtual void abort() = 0;

Q_SIGNALS:
    void progressUpdated(clients::ServiceClient::JobProgress progress);
    void finished(clients::RinexConverterClient::ConvResult result);
    void errorOccurred(QString error);
};

}  // namespace clients

Q_DECLARE_METATYPE(clients::RinexConverterClient::ConvResult)
