// The factory's gRPC service: CreateService starts a fresh service program
// of the requested type and answers with the address it listens on;
// Shutdown ends the factory, which then stops every child it started.
#pragma once

#include "services/spawnery/service_process.h"
#include "services/spawnery/service_table.h"

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "spawnery_api.grpc.pb.h"

namespace services {

// Path of "services.json" beside the factory program.
const std::string& servicesTablePath();

class SpawneryImpl final : public vexalstudio::Spawnery::Service {
public:
    // Loads the service table from servicesTablePath().
    explicit SpawneryImpl(std::promise<void> shutdown);
    // Loads the service table from `tablePath`.
    SpawneryImpl(std::promise<void> shutdown, const std::string& tablePath);
    // Stops every child, in the order they were started, one after another.
    ~SpawneryImpl() override;

    grpc::Status CreateService(grpc::ServerContext* context, const vexalstudio::ServiceSpecification* request,
                               vexalstudio::ServerAddress* response) override;
    grpc::Status Shutdown(grpc::ServerContext* context, const google::protobuf::Empty* request,
                          google::protobuf::Empty* response) override;

    // Number of children that answered with their address.
    std::size_t childCount() const;

private:
    std::promise<void> m_shutdown;
    spawnery::ServiceTable m_table;  // written by the constructor only
    std::unique_ptr<std::vector<std::unique_ptr<spawnery::ServiceProcess>>> m_children;
};

}  // namespace services
