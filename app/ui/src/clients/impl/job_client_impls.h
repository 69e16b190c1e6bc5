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

#include <memory>

#include "converter.grpc.pb.h"
#include "geotagging.grpc.pb.h"
#include "post_processing.grpc.pb.h"
#include "stop_and_go.grpc.pb.h"

namespace clients::impl {

class PostProcessingClientImpl final : public PostProcessingClient {
public:
    explicit PostProcessingClientImpl(std::unique_ptr<vexalstudio::PostProcessing::StubInterface> stub);
    ~PostProcessingClientImpl() override;

    bool shutdown() override;
    void run(const daravowrapper::post::PostProcessingConfig& config) override;
    void abort() override;

private:
    std::unique_ptr<vexalstudio::PostProcessing::StubInterface> m_stub;
    JobCalls m_calls;
};

class StopAndGoClientImpl final : public StopAndGoClient {
public:
    explicit StopAndGoClientImpl(std::unique_ptr<vexalstudio::StopAndGo::StubInterface> stub);
    ~StopAndGoClientImpl() override;

    bool shutdown() override;
    void run(const daravowrapper::stopngo::SngConfig& config) override;
    void abort() override;

private:
    std::unique_ptr<vexalstudio::StopAndGo::StubInterface> m_stub;
    JobCalls m_calls;
};

class GeotaggingClientImpl final : public GeotaggingClient {
public:
    explicit GeotaggingClientImpl(std::unique_ptr<vexalstudio::Geotagging::StubInterface> stub);
    ~GeotaggingClientImpl() override;

    bool shutdown() override;
    void run(const daravowrapper::geotagging::GeoTaggingConfig& config) override;
    void abort() override;

private:
    std::unique_ptr<vexalstudio::Geotagging::StubInterface> m_stub;
    JobCalls m_calls;
};

class RinexConverterClientImpl final : public RinexConverterClient {
public:
    explicit RinexConverterClientImpl(std::unique_ptr<vexalstudio::RinexConverter::StubInterface> stub);
    ~RinexConverterClientImpl() override;

    bool shutdown() override;
    void run(InputFile inputFile, ConversionConfig config) override;
    void abort() override;

private:
    std::unique_ptr<vexalstudio::RinexConverter::StubInterface> m_stub;
    JobCalls m_calls;
};

}  // namespace clients::impl
