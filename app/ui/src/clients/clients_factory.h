// Turns the address of a running service program ("host:port") into a
// client on a ready connection.
#pragma once

#include <QString>

#include <memory>

namespace grpc {
class Channel;
}

namespace clients {

class GeotaggingClient;
class PostProcessingClient;
class RinexConverterClient;
class SpawneryClient;
class StopAndGoClient;

// How long a creation operation waits for the connection.
constexpr int kConnectionLimitMs = 5000;

// A plain-text gRPC channel to `address` ("host:port"). Never fails:
// connection problems show only while waiting.
std::shared_ptr<grpc::Channel> makeInsecureChannel(const QString& address);

// Asks the channel to connect and waits until it is READY (true) or `limitMs`
// have passed since the call (false). Blocks the calling thread.
bool waitForConnected(const std::shared_ptr<grpc::Channel>& channel, int limitMs);

// Each operation blocks its caller until the channel is ready, at most
// kConnectionLimitMs, and gives null (after the warning "Failed to establish
// connection with" and the address) when it is not. The caller owns the
// client. Always destroyed through the shared pointer that created the
// implementation (the interface has no virtual destructor).
class ClientsFactory {
public:
    virtual std::unique_ptr<RinexConverterClient> createRinexConverterClient(const QString& address) = 0;
    virtual std::unique_ptr<SpawneryClient> createSpawneryClient(const QString& address) = 0;
    virtual std::unique_ptr<PostProcessingClient> createPostProcessingClient(const QString& address) = 0;
    virtual std::unique_ptr<StopAndGoClient> createStopAndGoClient(const QString& address) = 0;
    virtual std::unique_ptr<GeotaggingClient> createGeotaggingClient(const QString& address) = 0;

protected:
    ~ClientsFactory() = default;
};

}  // namespace clients
