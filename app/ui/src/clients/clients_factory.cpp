/*
 * Opens unencrypted gRPC channels and blocks a caller until one is usable; a caller makes the
 * channel first, then waits on it.
 */
#include "clients/clients_factory.h"

#include <grpcpp/create_channel.h>
#include <grpcpp/security/credentials.h>

#include <chrono>

namespace clients {

std::shared_ptr<grpc::Channel> makeInsecureChannel(const QString& address) {
    return grpc::CreateChannel(address.toStdString(), grpc::InsecureChannelCredentials());
}

bool waitForConnected(const std::shared_ptr<grpc::Channel>& channel, int limitMs) {
    // Fixed once before the loop, so that repeated state changes share one limit instead of
    // restarting it.
    const auto deadline = std::chrono::system_clock::now() + std::chrono::milliseconds(limitMs);
    grpc_connectivity_state state = channel->GetState(true);
    while (state != GRPC_CHANNEL_READY) {
        if (!channel->WaitForStateChange(state, deadline)) return false;
        state = channel->GetState(true);
    }
    return true;
}

}  // namespace clients
