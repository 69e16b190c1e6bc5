#include "clients/impl/job_client_impls.h"

#include "clients/impl/conversions.h"
#include "clients/logging.h"

#include <google/protobuf/empty.pb.h>

#include <functional>
#include <utility>

namespace clients::impl {

namespace {

using Empty = google::protobuf::Empty;
using StatusReader = grpc::ClientReaderInterface<vexalstudio::Status>;

// A job whose stream is the shared Status message: progress, then one result
// whose value the Result call fetches when the result is OK.
template <typename ResultT, typename Reply>
struct StatusJob {
    std::function<std::unique_ptr<StatusReader>(grpc::ClientContext*)> open;
    std::function<grpc::Status(grpc::ClientContext*, Reply*)> resultCall;
    std::function<void(const Reply&, ResultT&)> fillValue;
    const char* resultFailure;  // warning when the Result call fails
    std::function<void(const ServiceClient::JobProgress&)> onProgress;
    std::function<void(const ResultT&)> onFinished;
    std::function<void(const QString&)> onError;
};

template <typename ResultT, typename Reply>
StreamStep handleStatus(const StatusJob<ResultT, Reply>& job, const QLoggingCategory& category,
                        const vexalstudio::Status& message) {
    if (message.has_progress()) {
        job.onProgress(toJobProgress(message.progress()));
        return StreamStep::Continue;
    }
    if (!message.has_result()) return StreamStep::Invalid;
    const auto& outcome = message.result();
    ResultT result;
    result.type = toResultType(outcome.value(), category);
    if (outcome.value() == vexalstudio::Status::Result::OK) {
        Reply reply;
        const grpc::Status status = unaryCall([&](grpc::ClientContext* context) { return job.resultCall(context, &reply); });
        if (status.ok())
            job.fillValue(reply, result);
        else
            qCWarning(category) << job.resultFailure << QString::fromStdString(status.error_message());
    }
    result.errorMsg = outcome.error_message();
    job.onFinished(result);
    return StreamStep::Finished;
}

template <typename ResultT, typename Reply>
void queueStatusJob(JobCalls& calls, StatusJob<ResultT, Reply> job) {
    std::shared_ptr<grpc::ClientContext> context = calls.newRunContext();
    const QLoggingCategory& category = calls.category();
    calls.queueLong([&category, context, job = std::move(job)] {
        const std::unique_ptr<StatusReader> reader = job.open(context.get());
        followJobStream<vexalstudio::Status>(
            *reader, *context, category,
            [&](const vexalstudio::Status& message) { return handleStatus(job, category, message); }, job.onError);
    });
}

template <typename Stub>
std::function<grpc::Status(grpc::ClientContext*)> emptyCall(
    Stub* stub, grpc::Status (Stub::*method)(grpc::ClientContext*, const Empty&, Empty*)) {
    return [stub, method](grpc::ClientContext* context) {
        Empty reply;
        return (stub->*method)(context, Empty(), &reply);
    };
}

}  // namespace

// ---------------------------------------------------------------- post-processing

PostProcessingClientImpl::PostProcessingClientImpl(std::unique_ptr<vexalstudio::PostProcessing::StubInterface> stub)
    : m_stub(std::move(stub)), m_calls(postProcessingClientLogs()) {}

PostProcessingClientImpl::~PostProcessingClientImpl() {
    if (shutdownState() == ShutdownState::NotShutDown) shutdown();
}

bool PostProcessingClientImpl::shutdown() {
    using Stub = vexalstudio::PostProcessing::StubInterface;
    const bool ok = shutdownJob(m_calls, emptyCall<Stub>(m_stub.get(), &Stub::Shutdown));
    setShutdownState(ok ? ShutdownState::ShutDown : ShutdownState::ShutdownFailed);
    return ok;
}

void PostProcessingClientImpl::run(const daravowrapper::post::PostProcessingConfig& config) {
    auto* stub = m_stub.get();
    StatusJob<PostProcResult, vexalstudio::PostProcessingResult> job;
    job.open = [stub, request = toPostProcessingRequest(config)](grpc::ClientContext* context) {
        return stub->Run(context, request);
    };
    job.resultCall = [stub](grpc::ClientContext* context, vexalstudio::PostProcessingResult* reply) {
        return stub->Result(context, Empty(), reply);
    };
    job.fillValue = [](const vexalstudio::PostProcessingResult& reply, PostProcResult& result) {
        result.value.solutionFile = QString::fromStdString(reply.solution_file());
        result.value.eventsFile = QString::fromStdString(reply.event_timestamps_file());
    };
    job.resultFailure = "Failed to get the post-processing result:";
    job.onProgress = [this](const JobProgress& progress) { emit progressUpdated(progress); };
    job.onFinished = [this](const PostProcResult& result) { emit finished(result); };
    job.onError = [this](const QString& error) { emit errorOccurred(error); };
    queueStatusJob(m_calls, std::move(job));
}

void PostProcessingClientImpl::abort() {
    using Stub = vexalstudio::PostProcessing::StubInterface;
    queueAbort(m_calls, emptyCall<Stub>(m_stub.get(), &Stub::Abort));
}

// ---------------------------------------------------------------- stop-and-go

StopAndGoClientImpl::StopAndGoClientImpl(std::unique_ptr<vexalstudio::StopAndGo::StubInterface> stub)
    : m_stub(std::move(stub)), m_calls(stopAndGoClientLogs()) {}

StopAndGoClientImpl::~StopAndGoClientImpl() {
    if (shutdownState() == ShutdownState::NotShutDown) shutdown();
}

bool StopAndGoClientImpl::shutdown() {
    using Stub = vexalstudio::StopAndGo::StubInterface;
    const bool ok = shutdownJob(m_calls, emptyCall<Stub>(m_stub.get(), &Stub::Shutdown));
    setShutdownState(ok ? ShutdownState::ShutDown : ShutdownState::ShutdownFailed);
    return ok;
}

void StopAndGoClientImpl::run(const daravowrapper::stopngo::SngConfig& config) {
    auto* stub = m_stub.get();
    StatusJob<StopAndGoResult, vexalstudio::StopAndGoResult> job;
    job.open = [stub, request = toStopAndGoRequest(config)](grpc::ClientContext* context) {
        return stub->Run(context, request);
    };
    job.resultCall = [stub](grpc::ClientContext* context, vexalstudio::StopAndGoResult* reply) {
        return stub->Result(context, Empty(), reply);
    };
    job.fillValue = [](const vexalstudio::StopAndGoResult& reply, StopAndGoResult& result) {
        result.value = QString::fromStdString(reply.corrected_points_file());
    };
    job.resultFailure = "Failed to get the Stop & Go result:";
    job.onProgress = [this](const JobProgress& progress) { emit progressUpdated(progress); };
    job.onFinished = [this](const StopAndGoResult& result) { emit finished(result); };
    job.onError = [this](const QString& error) { emit errorOccurred(error); };
    queueStatusJob(m_calls, std::move(job));
}

void StopAndGoClientImpl::abort() {
    using Stub = vexalstudio::StopAndGo::StubInterface;
    queueAbort(m_calls, emptyCall<Stub>(m_stub.get(), &Stub::Abort));
}

// ---------------------------------------------------------------- conversion

RinexConverterClientImpl::RinexConverterClientImpl(std::unique_ptr<vexalstudio::RinexConverter::StubInterface> stub)
    : m_stub(std::move(stub)), m_calls(rinexConverterClientLogs()) {}

RinexConverterClientImpl::~RinexConverterClientImpl() {
    if (shutdownState() == ShutdownState::NotShutDown) shutdown();
}

bool RinexConverterClientImpl::shutdown() {
    using Stub = vexalstudio::RinexConverter::StubInterface;
    const bool ok = shutdownJob(m_calls, emptyCall<Stub>(m_stub.get(), &Stub::Shutdown));
    setShutdownState(ok ? ShutdownState::ShutDown : ShutdownState::ShutdownFailed);
    return ok;
}

void RinexConverterClientImpl::run(InputFile inputFile, ConversionConfig config) {
    auto* stub = m_stub.get();
    StatusJob<ConvResult, vexalstudio::ConversionResult> job;
    job.open = [stub, request = toConversionRequest(inputFile, config)](grpc::ClientContext* context) {
        return stub->Run(context, request);
    };
    // The request holds its own copies: the arguments go here.
    inputFile = {};
    config = {};
    job.resultCall = [stub](grpc::ClientContext* context, vexalstudio::ConversionResult* reply) {
        return stub->Result(context, Empty(), reply);
    };
    job.fillValue = [](const vexalstudio::ConversionResult& reply, ConvResult& result) {
        for (const std::string& file : reply.output_files()) result.value << QString::fromStdString(file);
    };
    job.resultFailure = "Failed to get the conversion result";
    job.onProgress = [this](const JobProgress& progress) { emit progressUpdated(progress); };
    job.onFinished = [this](const ConvResult& result) { emit finished(result); };
    job.onError = [this](const QString& error) { emit errorOccurred(error); };
    queueStatusJob(m_calls, std::move(job));
}

void RinexConverterClientImpl::abort() {
    using Stub = vexalstudio::RinexConverter::StubInterface;
    queueAbort(m_calls, emptyCall<Stub>(m_stub.get(), &Stub::Abort));
}

// ---------------------------------------------------------------- geotagging

GeotaggingClientImpl::GeotaggingClientImpl(std::unique_ptr<vexalstudio::Geotagging::StubInterface> stub)
    : m_stub(std::move(stub)), m_calls(geotaggingClientLogs()) {}

GeotaggingClientImpl::~GeotaggingClientImpl() {
    if (shutdownState() == ShutdownState::NotShutDown) shutdown();
}

bool GeotaggingClientImpl::shutdown() {
    using Stub = vexalstudio::Geotagging::StubInterface;
    const bool ok = shutdownJob(m_calls, emptyCall<Stub>(m_stub.get(), &Stub::Shutdown));
    setShutdownState(ok ? ShutdownState::ShutDown : ShutdownState::ShutdownFailed);
    return ok;
}

void GeotaggingClientImpl::run(const daravowrapper::geotagging::GeoTaggingConfig& config) {
    auto* stub = m_stub.get();
    std::shared_ptr<grpc::ClientContext> context = m_calls.newRunContext();
    m_calls.queueLong([this, stub, context, request = toGeotaggingRequest(config)] {
        const auto reader = stub->Run(context.get(), request);
        followJobStream<vexalstudio::GeotaggingStatus>(
            *reader, *context, geotaggingClientLogs(),
            [this](const vexalstudio::GeotaggingStatus& message) {
                if (message.has_progress()) {
                    emit progressUpdated(toJobProgress(message.progress()));
                    return StreamStep::Continue;
                }
                if (!message.has_error()) return StreamStep::Invalid;
                emit finished(toGeotaggingResult(message.error()));
                return StreamStep::Finished;
            },
            [this](const QString& error) { emit errorOccurred(error); });
    });
}

void GeotaggingClientImpl::abort() {
    using Stub = vexalstudio::Geotagging::StubInterface;
    queueAbort(m_calls, emptyCall<Stub>(m_stub.get(), &Stub::Abort));
}

}  // namespace clients::impl
