// The clients factory the desktop program uses: each operation opens a
// plain-text channel to the service program's address, waits for it and
// makes the job's client on it.
#pragma once

#include "clients/clients_factory.h"

namespace clients::impl {

// Stateless: the operations may run on any thread at the same time.
class ClientsFactoryImpl final : public ClientsFactory {
public:
    std::unique_ptr<RinexConverterClient> createRinexConverterClient(const QString& address) override;
    std::unique_ptr<SpawneryClient> createSpawneryClient(const QString& address) override;
    std::unique_ptr<PostProcessingClient> createPostProcessingClient(const QString& address) override;
    std::unique_ptr<StopAndGoClient> createStopAndGoClient(const QString& address) override;
    std::unique_ptr<GeotaggingClient> createGeotaggingClient(const QString& address) override;
};

}  // namespace clients::impl
