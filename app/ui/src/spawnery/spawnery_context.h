// The running service factory program and its client, as the launcher hands
// them over.
#pragma once

#include <QProcess>

#include <memory>

namespace clients {
class SpawneryClient;
}  // namespace clients

namespace core {

// The running factory and its client. Destroying it asks the factory to shut
// down (through the client) and then kills the process if it still runs.
class SpawneryContext {
public:
    SpawneryContext();
    ~SpawneryContext();
    SpawneryContext(const SpawneryContext&) = delete;
    SpawneryContext& operator=(const SpawneryContext&) = delete;

    // Kills a running factory and waits up to 1000 ms for its end; true when
    // it is not running afterwards.
    bool terminateProcess();

    QProcess process;
    std::unique_ptr<clients::SpawneryClient> client;  // null until the handshake succeeded
};

}  // namespace core
