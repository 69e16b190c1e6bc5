// The PostProcessing gRPC service of corvane: Run turns a request into a
// job, runs it on the calling server thread and streams the engine's
// messages and progress back, ending with the job's result; Result answers
// the paths of the last successful job; Abort and Shutdown reach the engine
// through its abort flag.
//
// One job runs at a time: a Run while another runs is refused, and Result
// answers only once a job has ended Ok.
#pragma once

#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "post_processing.grpc.pb.h"
#include "services/common/job_slot.h"
#include "services/common/progress.h"
#include "services/post-processing/pass_progress.h"
#include "services/post-processing/post_processor.h"
#include "services/post-processing/progress_stream.h"

namespace services::post {

using daravowrapper::post::JobResult;

// The job's outcome as the stream's last message; no value for a status
// other than Ok, Error and Abort.
std::optional<vexalstudio::Status> toStatusMessage(const JobResult& result);

// A progress report of the engine: the processed fraction or a text line.
using ProgressUpdate = std::variant<double, const char*>;

class PostProcessingServiceImpl final : public vexalstudio::PostProcessing::Service {
public:
    explicit PostProcessingServiceImpl(std::promise<void> shutdown);
    // Aborts a job that might still run.
    ~PostProcessingServiceImpl() override;

    grpc::Status Run(grpc::ServerContext* context, const vexalstudio::PostProcessingRequest* request,
                     grpc::ServerWriter<vexalstudio::Status>* writer) override;
    grpc::Status Abort(grpc::ServerContext* context, const google::protobuf::Empty* request,
                       google::protobuf::Empty* response) override;
    grpc::Status Result(grpc::ServerContext* context, const google::protobuf::Empty* request,
                        vexalstudio::PostProcessingResult* response) override;
    grpc::Status Shutdown(grpc::ServerContext* context, const google::protobuf::Empty* request,
                          google::protobuf::Empty* response) override;

    // Aborts the running job and any started later (the program is
    // stopping).
    void abortJobs() { m_jobs.abortJobs(); }

    // Hands an engine report to the call's progress messages, with the pass
    // it belongs to; nothing once the client has cancelled the call. Runs on
    // the Run thread (the engine calls it through its hooks).
    void writeProgress(const CancelWatch& watch, PassProgress& passes, ProgressReports& reports,
                       const ProgressUpdate& update);

private:
    // The latest job, for Abort, Shutdown and the program's stop.
    common::JobSlot<daravowrapper::post::PostProcessor> m_jobs;
    // Guards the last result and the running flag: Result comes on another
    // thread while Run works.
    std::mutex m_mutex;
    JobResult m_lastResult{daravowrapper::Status::Ok, {}, {}};
    bool m_running = false;
};

}  // namespace services::post
