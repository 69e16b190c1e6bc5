// The four job clients. Each drives one job in one service program: run()
// sends the request on a server-streaming Run call read by a task of its own,
// abort() sends Abort from the global pool, shutdown() cancels the Run call,
// waits for the client's tasks and sends Shutdown.
#pragma once

#include "clients/geotagging_client.h"
#include "clients/impl/job_calls.h"
#include "clients/post_processing_client.h"
#include "clients/rinex_converter_client.h"
#include "clients/stop_and_go_client.h"

#include <google/protobuf/empty.pb.h>

#include <memory>

#include "converter.grpc.pb.h"
#include "geotagging.grpc.pb.h"
#include "post_processing.grpc.pb.h"
#include "stop_and_go.grpc.pb.h"

namespace clients::impl {

// What the job clients have alike: the stub, the calls, abort and shutdown
// (made once: a destructor that finds it not yet done runs it).
template <typename Interface, typename Stub>
class JobClient : public Interface {
public:
    JobClient(std::unique_ptr<Stub> stub, const QLoggingCategory& category)
        : m_stub(std::move(stub)), m_calls(category) {}
    ~JobClient() override {
        if (this->shutdownState() == ServiceClient::ShutdownState::NotShutDown)
            shutdown();
        else
            m_calls.cancelAndWait();  // tasks queued after the shutdown use the stub too
    }

    bool shutdown() override {
        const bool ok = shutdownJob(m_calls, [this](grpc::ClientContext* context) {
            google::protobuf::Empty reply;
            return m_stub->Shutdown(context, google::protobuf::Empty(), &reply);
        });
        this->setShutdownState(ok ? ServiceClient::ShutdownState::ShutDown
                                  : ServiceClient::ShutdownState::ShutdownFailed);
        return ok;
    }

    void abort() override {
        queueAbort(m_calls, [stub = m_stub.get()](grpc::ClientContext* context) {
            google::protobuf::Empty reply;
            return stub->Abort(context, google::protobuf::Empty(), &reply);
        });
    }

protected:
    std::unique_ptr<Stub> m_stub;
    JobCalls m_calls;
};

class PostProcessingClientImpl final
    : public JobClient<PostProcessingClient, vexalstudio::PostProcessing::StubInterface> {
public:
    explicit PostProcessingClientImpl(std::unique_ptr<vexalstudio::PostProcessing::StubInterface> stub);
    void run(const daravowrapper::post::PostProcessingConfig& config) override;
};

class StopAndGoClientImpl final : public JobClient<StopAndGoClient, vexalstudio::StopAndGo::StubInterface> {
public:
    explicit StopAndGoClientImpl(std::unique_ptr<vexalstudio::StopAndGo::StubInterface> stub);
    void run(const daravowrapper::stopngo::SngConfig& config) override;
};

class GeotaggingClientImpl final : public JobClient<GeotaggingClient, vexalstudio::Geotagging::StubInterface> {
public:
    explicit GeotaggingClientImpl(std::unique_ptr<vexalstudio::Geotagging::StubInterface> stub);
    void run(const daravowrapper::geotagging::GeoTaggingConfig& config) override;
};

class RinexConverterClientImpl final
    : public JobClient<RinexConverterClient, vexalstudio::RinexConverter::StubInterface> {
public:
    explicit RinexConverterClientImpl(std::unique_ptr<vexalstudio::RinexConverter::StubInterface> stub);
    void run(InputFile inputFile, ConversionConfig config) override;
};

}  // namespace clients::impl
