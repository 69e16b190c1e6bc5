/*
 * Runs geotagging jobs for gRPC clients. Run turns the request into a config, claims m_running
 * under m_mutex, hands the new job to m_jobs and then blocks in the job while its progress
 * callback writes to the client's stream. Abort and Shutdown arrive as calls of their own and
 * reach the job through m_jobs, without taking m_mutex. Once the job ends, finishJob detaches the
 * callback and frees the flag, and the converted result goes out as the stream's last message.
 */
#include "services/geotagging/geotagging_service.h"

#include "services/common/paths.h"
#include "services/common/result_type.h"
#include "services/common/service_server.h"
#include "services/common/utf8_text.h"

#include <spdlog/spdlog.h>

#include <cstdlib>
#include <utility>

namespace services::geotagging {

using daravowrapper::geotagging::GeoTagger;
using Error = GeoTagger::Error;

namespace {

grpc::Status errorStatus(grpc::StatusCode code, const std::string& message) {
    spdlog::error("{}", message);
    return grpc::Status(code, message);
}

// "{events},{images}": digits as far as they go after the start and after
// the first comma; no value without a comma.
std::optional<std::pair<int32_t, int32_t>> parseMismatch(const std::string& text) {
    // "120,118" gives 120 and 118; ",5" gives 0 and 5, and "12x,7" gives 12 and 7, since a number
    // ends at its first non-digit.
    const std::size_t comma = text.find(',');
    if (comma == std::string::npos) return std::nullopt;
    const auto digits = [](const std::string& s, std::size_t from) {
        int64_t value = 0;
        for (std::size_t i = from; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
            value = value * 10 + (s[i] - '0');
            // Tested after each digit, so value stays below ten times INT32_MAX plus 10 and cannot
            // overflow 64 bits; a larger count is reported as INT32_MAX.
            if (value > INT32_MAX) return INT32_MAX;
        }
        return static_cast<int32_t>(value);
    };
    return std::make_pair(digits(text, 0), digits(text, comma + 1));
}

}  // namespace

daravowrapper::geotagging::GeoTaggingConfig toGeoTaggingConfig(const vexalstudio::GeotaggingRequest& request) {
    daravowrapper::geotagging::GeoTaggingConfig config;
    config.eventsFilePath = request.events_file_path();
    config.imageDirPath = request.image_directory_path();
    config.resultsDirPath = request.results_directory_path();
    config.libmagicDatabasePath = request.libmagic_database_path();
    return config;
}

vexalstudio::GeotaggingStatus toGeotaggingStatus(const daravowrapper::Progress& progress) {
    vexalstudio::GeotaggingStatus status;
    *status.mutable_progress() = common::toProgressMessage(progress);
    return status;
}

std::optional<vexalstudio::GeotaggingStatus> toGeotaggingStatus(const GeoTagger::Result& result) {
    const int value = static_cast<int>(result.error);
    if (value < static_cast<int>(Error::Success) || value > static_cast<int>(Error::FailedToSetupLibMagic)) {
        spdlog::error("Unhandled GeoTagger::Error value: {}", daravowrapper::geotagging::errorName(result.error));
        return std::nullopt;
    }
    vexalstudio::GeotaggingStatus status;
    auto* response = status.mutable_error();
    // The message's codes run one below the library's, so both lists must keep the same order: a
    // code inserted in one alone would shift the outcomes after it.
    response->set_error_code(static_cast<vexalstudio::GeotaggingStatus::ErrorCode>(value - 1));
    if (result.error == Error::EventsImagesMismatch) {
        const auto counts = parseMismatch(result.errorMessage);
        if (!counts) {
            spdlog::error("Failed to parse EventsImagesMismatch from '{}'", result.errorMessage);
            return std::nullopt;
        }
        vexalstudio::GeotaggingStatus::EventsImagesMismatch details;
        details.set_events_count(counts->first);
        details.set_images_count(counts->second);
        // A mismatch travels as two numbers in the details and leaves the message text unset, so
        // the client need not parse it.
        response->mutable_details()->PackFrom(details);
    } else {
        // Protobuf string fields must hold valid UTF-8, which the error text may not be.
        response->set_error_message(common::validUtf8(result.errorMessage));
    }
    return status;
}

GeotaggingServiceImpl::GeotaggingServiceImpl(std::promise<void> shutdown)
    : GeotaggingServiceImpl(std::move(shutdown), common::executableRelativePath("phototack-config.json")) {}

GeotaggingServiceImpl::GeotaggingServiceImpl(std::promise<void> shutdown, const std::string& settingsFile)
    : m_jobs(std::move(shutdown), "GeoTagger"), m_settings(common::loadServiceSettings(settingsFile)) {}

GeotaggingServiceImpl::~GeotaggingServiceImpl() = default;

grpc::Status GeotaggingServiceImpl::Run(grpc::ServerContext* context, const vexalstudio::GeotaggingRequest* request,
                                        grpc::ServerWriter<vexalstudio::GeotaggingStatus>* writer) {
    spdlog::trace("Run() called");
    const auto config = toGeoTaggingConfig(*request);
    std::shared_ptr<GeoTagger> job;
    {
        // One job at a time: a second one would tag the same photographs
        // and take Abort and Shutdown away from the first.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_running)
            return errorStatus(grpc::StatusCode::FAILED_PRECONDITION,
                               "A geotagging job is already running. Wait for its result or call `Abort()`");
        spdlog::info("Geotagging request received: {}", daravowrapper::geotagging::toString(config));
        job = std::make_shared<GeoTagger>(config);
        // Set after the job is built: a constructor that throws leaves the flag clear and the next
        // Run possible.
        m_running = true;
    }
    // A Shutdown that came first ends this job before its first photograph.
    m_jobs.replace(job);
    // A client that cancels its call aborts its job.
    job->setProgressCallback([writer, context, job = job.get()](const daravowrapper::Progress& progress) {
        // The captured job pointer is raw because the job itself holds this callback: a shared
        // pointer here would keep the job alive through itself.
        if (context->IsCancelled()) {
            job->abort();
            return;
        }
        writer->Write(toGeotaggingStatus(progress));
    });
    GeoTagger::Result result;
    try {
        result = job->run();
    } catch (const std::exception& e) {
        // Needed on this path too: with the flag left set, each later Run would be refused.
        finishJob(*job);
        return errorStatus(grpc::StatusCode::INTERNAL, std::string("Geotagging failed: ") + e.what());
    }
    // Comes before the last Write, so no progress message can follow the result, and a client that
    // has just read the result can start its next job at once.
    finishJob(*job);
    spdlog::info("Geotagging finished with result: {}", daravowrapper::geotagging::toString(result));
    const auto status = toGeotaggingStatus(result);
    if (!status) return errorStatus(grpc::StatusCode::INTERNAL, "GeoTagger::Result conversion failed");
    writer->Write(*status);
    // The call succeeds even when the job did not: the job's own error is in the message just
    // written.
    return grpc::Status::OK;
}

// Called by Run on both ways out of the job. The callback goes first, while the flag still keeps
// other runs out; the job may outlive the call, as m_jobs was handed it too, and must not write to
// a stream that is gone.
void GeotaggingServiceImpl::finishJob(GeoTagger& job) {
    job.setProgressCallback({});  // it refers to the call's stream
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running = false;
}

grpc::Status GeotaggingServiceImpl::Abort(grpc::ServerContext*, const google::protobuf::Empty*,
                                          google::protobuf::Empty*) {
    spdlog::trace("Abort() called");
    return m_jobs.abort();
}

grpc::Status GeotaggingServiceImpl::Shutdown(grpc::ServerContext*, const google::protobuf::Empty*,
                                             google::protobuf::Empty*) {
    spdlog::trace("Shutdown() called");
    return m_jobs.shutdown();
}

}  // namespace services::geotagging
