/*
 * Answers the calls of the StopAndGo service. Run turns its request into a job configuration, puts
 * a new processor into m_jobs, runs it on the calling thread and streams the progress and then the
 * outcome to the client. The outcome is stored under m_mutex before the last message is written,
 * so a client that has read the stream to its end finds it through Result, unless another Run has
 * replaced it meanwhile. Abort and Shutdown reach the processor through m_jobs. A job that fails
 * is still an OK call; gRPC error codes are kept for calls that could not be answered.
 */
#include "services/stopngo/stop_and_go_service.h"

#include "services/common/paths.h"
#include "services/common/result_type.h"
#include "services/common/service_server.h"
#include "services/common/utf8_text.h"

#include <spdlog/spdlog.h>

#include <utility>

namespace services::stopngo {

namespace {

constexpr const char* kSettingsFile = "haltwise-config.json";

}  // namespace

std::optional<daravowrapper::stopngo::SngConfig> toSngConfig(const vexalstudio::StopAndGoRequest& request) {
    if (!request.has_input_files() || !request.has_csv_columns()) return std::nullopt;
    daravowrapper::stopngo::SngConfig config;
    config.inputFiles.collectedPointsFile = request.input_files().collected_points_file();
    config.inputFiles.solutionFile = request.input_files().solution_file();
    config.csvColumnNames.collectionStart = request.csv_columns().collection_start();
    config.csvColumnNames.collectionEnd = request.csv_columns().collection_end();
    // The conversion to uint32_t wraps a negative value, so -1 gives 0xFF after the mask; 0x105
    // gives 0x05.
    config.filters.qualityFilter.bits =
        request.has_filters() ? static_cast<uint8_t>(static_cast<uint32_t>(request.filters().quality_filter()) & 0xFFu)
                              : 0;
    return config;
}

std::optional<vexalstudio::Status> toStatus(const JobResult& result) { return common::toResultStatus(result); }

vexalstudio::Status toStatus(const daravowrapper::Progress& progress) {
    vexalstudio::Status status;
    *status.mutable_progress() = common::toProgressMessage(progress);
    return status;
}

grpc::Status errorStatus(grpc::StatusCode code, const std::string& message) {
    spdlog::warn("{}", message);
    return grpc::Status(code, message);
}

StopAndGoServiceImpl::StopAndGoServiceImpl(std::promise<void> shutdown)
    : StopAndGoServiceImpl(std::move(shutdown), common::executableRelativePath(kSettingsFile)) {}

StopAndGoServiceImpl::StopAndGoServiceImpl(std::promise<void> shutdown, const std::string& settingsFile)
    : m_jobs(std::move(shutdown), "SngProcessor"), m_settings(common::loadServiceSettings(settingsFile)) {}

StopAndGoServiceImpl::~StopAndGoServiceImpl() = default;

grpc::Status StopAndGoServiceImpl::Run(grpc::ServerContext*, const vexalstudio::StopAndGoRequest* request,
                                       grpc::ServerWriter<vexalstudio::Status>* writer) {
    spdlog::trace("Run() called");
    const std::optional<daravowrapper::stopngo::SngConfig> config = toSngConfig(*request);
    if (!config) return errorStatus(grpc::StatusCode::INVALID_ARGUMENT, "SngConfig conversion failed: some fields are missing");
    spdlog::info("Stop & Go request received: {}", *config);

    auto processor = std::make_shared<daravowrapper::stopngo::SngProcessor>(*config);
    // The write's outcome does not matter: a client that went away does not
    // stop the job, only Abort, Shutdown or the service's end do.
    processor->setProgressCallback(
        [writer](const daravowrapper::Progress& progress) { writer->Write(toStatus(progress)); });
    // A processor still running for an earlier call lives on until that
    // call is done.
    m_jobs.replace(processor);

    // Written after the processor is in m_jobs, so a client that has read this message can already
    // reach the job with Abort. The progress callback writes from run() on this same thread, so
    // the writer is not used by two threads at once.
    daravowrapper::Progress started;
    started.indeterminate = true;
    writer->Write(toStatus(started));

    const JobResult result = processor->run();
    {
        // Held for the copy alone: the final write in finishRun may wait for a slow client and
        // must not keep Result waiting with it.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lastResult = result;
    }
    spdlog::info("Stop & Go finished: {}", result);
    return finishRun(result, [writer](const vexalstudio::Status& status) { return writer->Write(status); });
}

grpc::Status StopAndGoServiceImpl::finishRun(const JobResult& result,
                                             const std::function<bool(const vexalstudio::Status&)>& write) {
    const std::optional<vexalstudio::Status> status = toStatus(result);
    if (!status) return errorStatus(grpc::StatusCode::INTERNAL, "Result<CorrectedPointsFile> conversion failed");
    write(*status);
    return grpc::Status::OK;
}

grpc::Status StopAndGoServiceImpl::Abort(grpc::ServerContext*, const google::protobuf::Empty*,
                                         google::protobuf::Empty*) {
    spdlog::trace("Abort() called");
    return m_jobs.abort();
}

grpc::Status StopAndGoServiceImpl::Result(grpc::ServerContext*, const google::protobuf::Empty*,
                                          vexalstudio::StopAndGoResult* response) {
    spdlog::trace("Result() called");
    // Needed before the status check, because m_lastResult starts out as Ok with an empty path and
    // would pass as a success before the first Run.
    if (!m_jobs.hasJob()) return m_jobs.notInitialized();
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_lastResult.status != daravowrapper::Status::Ok) {
        // The message does not depend on the stored result, so the lock is not held while
        // errorStatus logs.
        lock.unlock();
        return errorStatus(grpc::StatusCode::FAILED_PRECONDITION,
                           "Stop & Go wasn't successful, so there's no result to return");
    }
    // A Linux path may hold bytes that are not UTF-8, which a protobuf string must not.
    response->set_corrected_points_file(common::validUtf8(m_lastResult.value));
    return grpc::Status::OK;
}

grpc::Status StopAndGoServiceImpl::Shutdown(grpc::ServerContext*, const google::protobuf::Empty*,
                                            google::protobuf::Empty*) {
    spdlog::trace("Shutdown() called");
    return m_jobs.shutdown();
}

}  // namespace services::stopngo
