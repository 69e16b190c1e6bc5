// The Geotagging gRPC service of phototack: one geotagging job per Run call,
// one job at a time, whose outcome (success included) is the stream's last
// message; Abort, Shutdown and a cancelled call through the job's abort flag.
#pragma once

#include "services/common/job_slot.h"
#include "services/geotagging/geo_tagger.h"
#include "services/stopngo/service_settings.h"
#include "geotagging.grpc.pb.h"

#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace services::geotagging {

daravowrapper::geotagging::GeoTaggingConfig toGeoTaggingConfig(const vexalstudio::GeotaggingRequest& request);
vexalstudio::GeotaggingStatus toGeotaggingStatus(const daravowrapper::Progress& progress);
// No value (and an error log) for UnknownError, a value outside the table or
// a mismatch text that does not parse.
std::optional<vexalstudio::GeotaggingStatus> toGeotaggingStatus(const daravowrapper::geotagging::GeoTagger::Result& result);

class GeotaggingServiceImpl final : public vexalstudio::Geotagging::Service {
public:
    explicit GeotaggingServiceImpl(std::promise<void> shutdown);
    GeotaggingServiceImpl(std::promise<void> shutdown, const std::string& settingsFile);
    ~GeotaggingServiceImpl() override;

    grpc::Status Run(grpc::ServerContext* context, const vexalstudio::GeotaggingRequest* request,
                     grpc::ServerWriter<vexalstudio::GeotaggingStatus>* writer) override;
    grpc::Status Abort(grpc::ServerContext* context, const google::protobuf::Empty* request,
                       google::protobuf::Empty* response) override;
    grpc::Status Shutdown(grpc::ServerContext* context, const google::protobuf::Empty* request,
                          google::protobuf::Empty* response) override;

    // Aborts the running job and any started later (the program is
    // stopping).
    void abortJobs() { m_jobs.abortJobs(); }

private:
    void finishJob(daravowrapper::geotagging::GeoTagger& job);

    // The latest job, for Abort, Shutdown and the program's stop.
    common::JobSlot<daravowrapper::geotagging::GeoTagger> m_jobs;
    // Guards the running flag: a Run is at work, another one is refused.
    std::mutex m_mutex;
    bool m_running = false;
    std::optional<common::ServiceSettings> m_settings;
};

}  // namespace services::geotagging
