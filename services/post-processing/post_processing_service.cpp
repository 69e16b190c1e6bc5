#include "services/post-processing/post_processing_service.h"

#include <spdlog/spdlog.h>

#include <utility>

#include "services/common/result_type.h"
#include "services/common/service_server.h"
#include "services/common/utf8_text.h"

namespace services::post {

namespace {

// A failed call's status; its text is logged at warning level.
grpc::Status errorStatus(grpc::StatusCode code, const std::string& message) {
    spdlog::warn("{}", message);
    return grpc::Status(code, message);
}

}  // namespace

std::optional<vexalstudio::Status> toStatusMessage(const JobResult& result) {
    return common::toResultStatus(result);
}

PostProcessingServiceImpl::PostProcessingServiceImpl(std::promise<void> shutdown)
    : m_jobs(std::move(shutdown), "PostProcessor") {
    daravowrapper::post::installEngineLogSink();
}

PostProcessingServiceImpl::~PostProcessingServiceImpl() = default;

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

    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_running) {
            return errorStatus(grpc::StatusCode::FAILED_PRECONDITION,
                               "A post-processing job is already running. Wait for its result or call `Abort()`");
        }
        m_running = true;
    }
    // The previous job's processor goes here, which clears the engine's
    // abort flag and callbacks; a Shutdown that came first ends this job at
    // the engine's first message.
    const auto processor = std::make_shared<daravowrapper::post::PostProcessor>(std::move(config));
    m_jobs.replace(processor);
    // The job's messages go to the client from a writer thread, in order,
    // each round in one send; the engine does not wait for the transport.
    // The call's first write carries its initial metadata and goes out
    // unbuffered: a buffered one would only complete with a later write,
    // which this same thread would have to make.
    bool firstWrite = true;
    ProgressStream stream([writer, firstWrite](const vexalstudio::Status& message, bool more) mutable {
        grpc::WriteOptions options;
        if (more && !firstWrite) options.set_buffer_hint();
        firstWrite = false;
        return writer->Write(message, options);
    });
    ProgressReports reports([&stream](const daravowrapper::Progress& progress, ProgressStream::Kind kind) {
        vexalstudio::Status status;
        *status.mutable_progress() = common::toProgressMessage(progress);
        stream.push(std::move(status), kind);
    });
    // A client that cancels its call aborts the job.
    CancelWatch watch([context] { return context->IsCancelled(); }, [processor] { processor->abort(); });
    PassProgress passes(processor->config().postProcOpts.filterType);
    processor->setMessageCallback(
        [this, &watch, &passes, &reports](const char* text) { writeProgress(watch, passes, reports, text); });
    processor->setProgressCallback(
        [this, &watch, &passes, &reports](double fraction) { writeProgress(watch, passes, reports, fraction); });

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
    // The result goes out with the call's end, in one send.
    writer->WriteLast(*status, grpc::WriteOptions());
    return grpc::Status::OK;
}

void PostProcessingServiceImpl::writeProgress(const CancelWatch& watch, PassProgress& passes,
                                              ProgressReports& reports, const ProgressUpdate& update) {
    // Nothing more goes to a client that has cancelled the call (the watch
    // has aborted the job).
    if (watch.cancelled()) return;
    if (const double* fraction = std::get_if<double>(&update)) {
        reports.fraction(passes.fraction(*fraction));
    } else {
        // Epoch lines are progress (a later epoch may take an earlier one's
        // place); every other line goes out.
        const char* text = std::get<const char*>(update);
        const std::string shown = passes.line(text);
        if (PassProgress::isEpochLine(text)) {
            reports.epoch(shown.c_str());
        } else {
            reports.message(shown.c_str());
        }
    }
}

grpc::Status PostProcessingServiceImpl::Abort(grpc::ServerContext*, const google::protobuf::Empty*,
                                              google::protobuf::Empty*) {
    spdlog::trace("Abort() called");
    return m_jobs.abort();
}

grpc::Status PostProcessingServiceImpl::Result(grpc::ServerContext*, const google::protobuf::Empty*,
                                               vexalstudio::PostProcessingResult* response) {
    spdlog::trace("Result() called");
    if (!m_jobs.hasJob()) return m_jobs.notInitialized();
    std::unique_lock<std::mutex> lock(m_mutex);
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
    response->set_solution_file(common::validUtf8(m_lastResult.value.solutionFile));
    response->set_event_timestamps_file(common::validUtf8(m_lastResult.value.eventsFile));
    return grpc::Status::OK;
}

grpc::Status PostProcessingServiceImpl::Shutdown(grpc::ServerContext*, const google::protobuf::Empty*,
                                                 google::protobuf::Empty*) {
    spdlog::trace("Shutdown() called");
    return m_jobs.shutdown();
}

}  // namespace services::post
