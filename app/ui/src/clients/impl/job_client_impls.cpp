/*
 * Implements the clients of four job services, each run being one server stream read on a
 * long-call thread. Three of them describe their job in a StatusJob, which statusJob prepares, run
 * completes and queueStatusJob hands to the pool; there handleStatus turns messages into signals
 * and fetches the value with a separate Result call. Geotagging has its own stream message, whose
 * final form already holds the outcome, so it follows the stream directly. Signals are emitted
 * from the pool thread, not from the thread that called run.
 */
#include "clients/impl/job_client_impls.h"

#include "clients/impl/conversions.h"
#include "clients/logging.h"

#include <functional>
#include <utility>

namespace clients::impl {

namespace {

using Empty = google::protobuf::Empty;
using StatusReader = grpc::ClientReaderInterface<vexalstudio::Status>;

// A job whose stream is the shared Status message: progress, then one result
// whose value the Result call fetches when the result is OK.
template <typename Client, typename ResultT, typename Reply>
struct StatusJob {
    // Called on the pool thread, not when the job is described, so opening the stream does not
    // block the caller of run.
    std::function<std::unique_ptr<StatusReader>(grpc::ClientContext*)> open;
    std::function<grpc::Status(grpc::ClientContext*, Reply*)> resultCall;
    std::function<void(const Reply&, ResultT&)> fillValue;
    const char* resultFailure;  // warning when the Result call fails
    Client* client;             // emits the signals
};

template <typename Client, typename ResultT, typename Reply>
StreamStep handleStatus(const StatusJob<Client, ResultT, Reply>& job, const QLoggingCategory& category,
                        const vexalstudio::Status& message) {
    if (message.has_progress()) {
        emit job.client->progressUpdated(toJobProgress(message.progress()));
        return StreamStep::Continue;
    }
    if (!message.has_result()) return StreamStep::Invalid;
    const auto& outcome = message.result();
    ResultT result;
    // An unknown number becomes Error here and also fails the OK test below, so no Result call is
    // made for it.
    result.type = toResultType(outcome.value(), category);
    if (outcome.value() == vexalstudio::Status::Result::OK) {
        Reply reply;
        // Result gets a context of its own, limited to 10 seconds: a ClientContext serves one
        // call, and the Run context still belongs to the open stream. The call comes before
        // finished is emitted because the value travels in that signal.
        const grpc::Status status = unaryCall([&](grpc::ClientContext* context) { return job.resultCall(context, &reply); });
        if (status.ok())
            job.fillValue(reply, result);
        else
            qCWarning(category) << job.resultFailure << QString::fromStdString(status.error_message());
    }
    result.errorMsg = outcome.error_message();
    emit job.client->finished(result);
    return StreamStep::Finished;
}

template <typename Client, typename ResultT, typename Reply>
void queueStatusJob(JobCalls& calls, StatusJob<Client, ResultT, Reply> job) {
    std::shared_ptr<grpc::ClientContext> context = calls.newRunContext();
    const QLoggingCategory& category = calls.category();
    // The task owns a share of the context, so a later run that replaces the published one cannot
    // free it under an open stream. The job, with its request, is moved in because this function
    // does not wait for the task.
    calls.queueLong([&category, context, job = std::move(job)] {
        const std::unique_ptr<StatusReader> reader = job.open(context.get());
        // The callbacks can capture by reference, since followJobStream calls them only while it
        // runs and the job lives in the task.
        followJobStream<vexalstudio::Status>(
            *reader, *context, category,
            [&](const vexalstudio::Status& message) { return handleStatus(job, category, message); },
            [&](const QString& error) { emit job.client->errorOccurred(error); });
    });
}

// The Run and Result calls of a stub whose Run takes `Request`.
template <typename Client, typename ResultT, typename Reply, typename Stub, typename Request>
StatusJob<Client, ResultT, Reply> statusJob(Client* client, Stub* stub, Request request) {
    // fillValue and resultFailure stay unset here; each run must set them before queueStatusJob,
    // because handleStatus uses them without a check.
    StatusJob<Client, ResultT, Reply> job;
    // The closure owns the request but only points to the stub, which the client keeps. The client
    // must therefore wait for its tasks before the stub goes.
    job.open = [stub, request = std::move(request)](grpc::ClientContext* context) { return stub->Run(context, request); };
    job.resultCall = [stub](grpc::ClientContext* context, Reply* reply) { return stub->Result(context, Empty(), reply); };
    job.client = client;
    return job;
}

}  // namespace

PostProcessingClientImpl::PostProcessingClientImpl(std::unique_ptr<vexalstudio::PostProcessing::StubInterface> stub)
    : JobClient(std::move(stub), postProcessingClientLogs()) {}

void PostProcessingClientImpl::run(const daravowrapper::post::PostProcessingConfig& config) {
    auto job = statusJob<PostProcessingClient, PostProcResult, vexalstudio::PostProcessingResult>(
        this, m_stub.get(), toPostProcessingRequest(config));
    // A path the service left out arrives as an empty string.
    job.fillValue = [](const vexalstudio::PostProcessingResult& reply, PostProcResult& result) {
        result.value.solutionFile = QString::fromStdString(reply.solution_file());
        result.value.eventsFile = QString::fromStdString(reply.event_timestamps_file());
    };
    job.resultFailure = "Failed to get the post-processing result:";
    queueStatusJob(m_calls, std::move(job));
}

StopAndGoClientImpl::StopAndGoClientImpl(std::unique_ptr<vexalstudio::StopAndGo::StubInterface> stub)
    : JobClient(std::move(stub), stopAndGoClientLogs()) {}

void StopAndGoClientImpl::run(const daravowrapper::stopngo::SngConfig& config) {
    auto job = statusJob<StopAndGoClient, StopAndGoResult, vexalstudio::StopAndGoResult>(this, m_stub.get(),
                                                                                         toStopAndGoRequest(config));
    job.fillValue = [](const vexalstudio::StopAndGoResult& reply, StopAndGoResult& result) {
        result.value = QString::fromStdString(reply.corrected_points_file());
    };
    job.resultFailure = "Failed to get the Stop & Go result:";
    queueStatusJob(m_calls, std::move(job));
}

RinexConverterClientImpl::RinexConverterClientImpl(std::unique_ptr<vexalstudio::RinexConverter::StubInterface> stub)
    : JobClient(std::move(stub), rinexConverterClientLogs()) {}

void RinexConverterClientImpl::run(InputFile inputFile, ConversionConfig config) {
    auto job = statusJob<RinexConverterClient, ConvResult, vexalstudio::ConversionResult>(
        this, m_stub.get(), toConversionRequest(inputFile, config));
    // The request holds its own copies: the arguments go here.
    inputFile = {};
    config = {};
    job.fillValue = [](const vexalstudio::ConversionResult& reply, ConvResult& result) {
        for (const std::string& file : reply.output_files()) result.value << QString::fromStdString(file);
    };
    job.resultFailure = "Failed to get the conversion result";
    queueStatusJob(m_calls, std::move(job));
}

GeotaggingClientImpl::GeotaggingClientImpl(std::unique_ptr<vexalstudio::Geotagging::StubInterface> stub)
    : JobClient(std::move(stub), geotaggingClientLogs()) {}

void GeotaggingClientImpl::run(const daravowrapper::geotagging::GeoTaggingConfig& config) {
    std::shared_ptr<grpc::ClientContext> context = m_calls.newRunContext();
    // The task may outlive this class's part of the object (the base's
    // destructor waits for it): it uses the interface only.
    GeotaggingClient* client = this;
    // The request is converted now, on the caller's thread, so config may change or go as soon as
    // run returns.
    m_calls.queueLong([client, stub = m_stub.get(), context, request = toGeotaggingRequest(config)] {
        const auto reader = stub->Run(context.get(), request);
        followJobStream<vexalstudio::GeotaggingStatus>(
            *reader, *context, geotaggingClientLogs(),
            [client](const vexalstudio::GeotaggingStatus& message) {
                if (message.has_progress()) {
                    emit client->progressUpdated(toJobProgress(message.progress()));
                    return StreamStep::Continue;
                }
                // The error part ends successful jobs too: SUCCESS arrives in it and becomes error
                // 1. A message with neither part is therefore invalid.
                if (!message.has_error()) return StreamStep::Invalid;
                emit client->finished(toGeotaggingResult(message.error()));
                return StreamStep::Finished;
            },
            [client](const QString& error) { emit client->errorOccurred(error); });
    });
}

}  // namespace clients::impl
