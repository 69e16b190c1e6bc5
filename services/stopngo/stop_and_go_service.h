// The StopAndGo gRPC service of haltwise: one averaging job per Run call,
// Abort and Shutdown through the job's abort flag, Result with the path of
// the last corrected table.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "services/common/job_slot.h"
#include "services/results/result.h"
#include "services/stopngo/service_settings.h"
#include "services/stopngo/sng_processor.h"
#include "stop_and_go.grpc.pb.h"

namespace services::stopngo {

using daravowrapper::stopngo::CorrectedPointsFile;
using JobResult = daravowrapper::Result<CorrectedPointsFile>;

// The request as a job configuration; no value unless both `input_files`
// and `csv_columns` are present. Without `filters` nothing is excluded; the
// filter keeps the low 8 bits of the request's value.
std::optional<daravowrapper::stopngo::SngConfig> toSngConfig(const vexalstudio::StopAndGoRequest& request);

// The job's outcome as the stream's last message; no value for a status
// other than Ok, Error and Abort.
std::optional<vexalstudio::Status> toStatus(const JobResult& result);
vexalstudio::Status toStatus(const daravowrapper::Progress& progress);

// A failed call's status; its text is logged at warning level.
grpc::Status errorStatus(grpc::StatusCode code, const std::string& message);

class StopAndGoServiceImpl final : public vexalstudio::StopAndGo::Service {
public:
    // Loads "haltwise-config.json" beside the executable.
    explicit StopAndGoServiceImpl(std::promise<void> shutdown);
    StopAndGoServiceImpl(std::promise<void> shutdown, const std::string& settingsFile);
    ~StopAndGoServiceImpl() override;

    grpc::Status Run(grpc::ServerContext* context, const vexalstudio::StopAndGoRequest* request,
                     grpc::ServerWriter<vexalstudio::Status>* writer) override;
    grpc::Status Abort(grpc::ServerContext* context, const google::protobuf::Empty* request,
                       google::protobuf::Empty* response) override;
    grpc::Status Result(grpc::ServerContext* context, const google::protobuf::Empty* request,
                        vexalstudio::StopAndGoResult* response) override;
    grpc::Status Shutdown(grpc::ServerContext* context, const google::protobuf::Empty* request,
                          google::protobuf::Empty* response) override;

    // The end of a Run call once the job has its result: writes the final
    // status through `write` and answers OK, or answers INTERNAL when the
    // result does not convert (nothing is written then).
    static grpc::Status finishRun(const JobResult& result,
                                  const std::function<bool(const vexalstudio::Status&)>& write);

    const std::optional<common::ServiceSettings>& settings() const { return m_settings; }

    // Aborts the running job and any started later (the program is
    // stopping).
    void abortJobs() { m_jobs.abortJobs(); }

private:
    // The latest job, for Abort, Shutdown and the program's stop.
    common::JobSlot<daravowrapper::stopngo::SngProcessor> m_jobs;
    // Guards the last result: Result may come while a Run replaces it.
    std::mutex m_mutex;
    JobResult m_lastResult{daravowrapper::Status::Ok, {}, {}};
    std::optional<common::ServiceSettings> m_settings;
};

}  // namespace services::stopngo
