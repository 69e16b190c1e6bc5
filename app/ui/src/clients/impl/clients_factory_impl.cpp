/*
 * Makes each kind of service client the same way: the five operations only pick the interface, the
 * implementation and the protocol service, and one template does the rest. No state is kept
 * between calls, so each client gets a channel object of its own.
 */
#include "clients/impl/clients_factory_impl.h"

#include "clients/impl/job_client_impls.h"
#include "clients/impl/spawnery_client_impl.h"
#include "clients/logging.h"

#include <grpcpp/channel.h>

namespace clients {

namespace {

// A client of Service at `address` once the channel is ready, else null.
template <typename Client, typename Impl, typename Service>
std::unique_ptr<Client> createClient(const QString& address) {
    std::shared_ptr<grpc::Channel> channel = makeInsecureChannel(address);
    // Creating a channel does not connect it, so an unreachable address shows up only here, after
    // up to 5000 ms of blocking.
    if (!waitForConnected(channel, kConnectionLimitMs)) {
        qCWarning(clientsFactoryLogs()) << "Failed to establish connection with" << address;
        return nullptr;
    }
    // The stub shares ownership of the channel, which therefore lives on after this local pointer
    // goes.
    return std::make_unique<Impl>(Service::NewStub(channel));
}

}  // namespace

namespace impl {

std::unique_ptr<RinexConverterClient> ClientsFactoryImpl::createRinexConverterClient(const QString& address) {
    return createClient<RinexConverterClient, RinexConverterClientImpl, vexalstudio::RinexConverter>(address);
}

std::unique_ptr<SpawneryClient> ClientsFactoryImpl::createSpawneryClient(const QString& address) {
    return createClient<SpawneryClient, SpawneryClientImpl, vexalstudio::Spawnery>(address);
}

std::unique_ptr<PostProcessingClient> ClientsFactoryImpl::createPostProcessingClient(const QString& address) {
    return createClient<PostProcessingClient, PostProcessingClientImpl, vexalstudio::PostProcessing>(address);
}

std::unique_ptr<StopAndGoClient> ClientsFactoryImpl::createStopAndGoClient(const QString& address) {
    return createClient<StopAndGoClient, StopAndGoClientImpl, vexalstudio::StopAndGo>(address);
}

std::unique_ptr<GeotaggingClient> ClientsFactoryImpl::createGeotaggingClient(const QString& address) {
    return createClient<GeotaggingClient, GeotaggingClientImpl, vexalstudio::Geotagging>(address);
}

}  // namespace impl
}  // namespace clients
