#include "services/post-processing/post_processing_service.h"

#include <spdlog/spdlog.h>

#include <utility>

#include "services/common/result_type.h"
#include "services/common/service_server.h"

namespace services::post {

namespace {

constexpr const char* kNotInitialized = "PostProcessor isn't initialized yet. Call `Run()` first";

// A failed call's status; its text is logged at warning level.
grpc::Status errorStatus(grpc::StatusCode code, const std::string& message) {
    spdlog::warn("{}", message);
    return grpc::Status(code, message);
}

}  // namespace

std::optional<vexalstudio::Status> toStatusMessage(const JobResult& result) {
    return common::toResultStatus(result);
}

PostProcessingServiceImpl::PostProcessingServiceImpl(std::promise<void> shutdown) : m_shutdown(std::move(shutdown)) {
    daravowrapper::post::installEngineLogSink();
}

PostProcessingServiceImpl::~PostProcessingServiceImpl() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_processor) m_processor->abort();
}

grpc::Status PostProcessingServiceImpl::Run(grpc::ServerContext* context,
                                            const vexalstudio::PostProcessingRequest* request,
                                            grpc::ServerWriter<vexalstudio::Status>* writer) {
    spdlog::trace("Run() called");
    daravowrapper::post::PostProcessingConfig config = toPostProcessingConfig(*request);
    try {
        spdlog::info("Post-processing request received: {}", config);
    } catch (const fmt::format_error& e) {
        // A crop time outside the calendar: the job still runs (and fails
        // where the time is used).
        spdlog::warn("Post-processing request received; its log text failed: {}", e.what());
    }

    daravowrapper::post::PostProcessor* processor = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_running) {
            return errorStatus(grpc::StatusCode::FAILED_PRECONDITION,
                               "A post-processing job is already running. Wait for its result or call `Abort()`");
        }
        // The previous job's processor goes here, which clears the engine's
        // abort flag and callbacks.
        m_processor.reset();
        m_processor = std::make_unique<daravowrapper::post::PostProcessor>(std::move(config));
        processor = m_processor.get();
        m_running = true;
    }
    // The job's messages go to the client from a writer thread, in order;
    // the engine does not wait for the transport.
    ProgressStream stream([writer](const vexalstudio::Status& message) { return writer->Write(message); });
    ProgressReports reports([&stream](const daravowrapper::Progress& progress) {
        vexalstudio::Status status;
        *status.mutable_progress() = common::toProgressMessage(progress);
        stream.push(std::move(status));
    });
    // A client that cancels its call aborts the job.
    CancelWatch watch([context] { return context->IsCancelled(); },
                      [this] {
                          std::lock_guard<std::mutex> lock(m_mutex);
                          if (m_processor) m_processor->abort();
                      });
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        processor->setMessageCallback(
            [this, &watch, &reports](const char* text) { writeProgress(watch, reports, text); });
        processor->setProgressCallback(
            [this, &watch, &reports](double fraction) { writeProgress(watch, reports, fraction); });
        // A Shutdown that came first ends this job at the engine's first message.
        if (m_shutdownRequested) processor->abort();
    }

    const JobResult result = processor->run();
    // The callbacks refer to this call's watch and reports.
    processor->setMessageCallback({});
    processor->setProgressCallback({});
    watch.stop();
    if (!watch.cancelled()) reports.finish();
    // Every progress message goes out before the result.
    stream.close();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lastResult = result;
        m_running = false;
    }
    spdlog::info("Post-processing finished: {}", result);

    const std::optional<vexalstudio::Status> status = toStatusMessage(result);
    if (!status) return errorStatus(grpc::StatusCode::INTERNAL, "Result<SolutionFiles> conversion failed");
    writer->Write(*status);
    return grpc::Status::OK;
}

void PostProcessingServiceImpl::writeProgress(const CancelWatch& watch, ProgressReports& reports,
                                              const ProgressUpdate& update) {
    // Nothing more goes to a client that has cancelled the call (the watch
    // has aborted the job).
    if (watch.cancelled()) return;
    if (const double* fraction = std::get_if<double>(&update)) {
        reports.fraction(*fraction);
    } else {
        reports.message(std::get<const char*>(update));
    }
}

grpc::Status PostProcessingServiceImpl::Abort(grpc::ServerContext*, const google::protobuf::Empty*,
                                              google::protobuf::Empty*) {
    spdlog::trace("Abort() called");
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_processor) {
        lock.unlock();
        return errorStatus(grpc::StatusCode::ABORTED, kNotInitialized);
    }
    m_processor->abort();
    return grpc::Status::OK;
}

grpc::Status PostProcessingServiceImpl::Result(grpc::ServerContext*, const google::protobuf::Empty*,
                                               vexalstudio::PostProcessingResult* response) {
    spdlog::trace("Result() called");
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_processor) {
        lock.unlock();
        return errorStatus(grpc::StatusCode::ABORTED, kNotInitialized);
    }
    if (m_running) {
        lock.unlock();
        return errorStatus(grpc::StatusCode::FAILED_PRECONDITION,
                           "Post-processing is still running, so there's no result to return yet");
    }
    if (m_lastResult.status != daravowrapper::Status::Ok) {
        lock.unlock();
        return errorStatus(grpc::StatusCode::FAILED_PRECONDITION,
                           "Post-processing wasn't successful, so there's no result to return");
    }
    response->set_solution_file(m_lastResult.value.solutionFile);
    response->set_event_timestamps_file(m_lastResult.value.eventsFile);
    return grpc::Status::OK;
}

void PostProcessingServiceImpl::abortJobs() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_shutdownRequested = true;
    if (m_processor) m_processor->abort();
}

grpc::Status PostProcessingServiceImpl::Shutdown(grpc::ServerContext*, const google::protobuf::Empty*,
                                                 google::protobuf::Empty*) {
    spdlog::trace("Shutdown() called");
    abortJobs();
    const grpc::Status status = common::fulfilShutdown(m_shutdown);
    if (!status.ok()) return errorStatus(status.error_code(), status.error_message());
    return status;
}

}  // namespace services::post
