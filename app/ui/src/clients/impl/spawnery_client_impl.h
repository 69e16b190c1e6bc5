// The client of the service factory. Every createService starts one
// asynchronous CreateService call on the client's completion queue; a loop
// on the long-call pool reads the answers and reports each as finished or
// errorOccurred, in the order they arrive.
#pragma once

#include "clients/spawnery_client.h"

#include <grpcpp/completion_queue.h>

#include <QFuture>
#include <QList>

#include <memory>
#include <mutex>

#include "spawnery_api.grpc.pb.h"

namespace clients::impl {

class SpawneryClientImpl final : public SpawneryClient {
public:
    explicit SpawneryClientImpl(std::unique_ptr<vexalstudio::Spawnery::StubInterface> stub);
    ~SpawneryClientImpl() override;

    void createService(ServiceSpecification spec) override;
    // Stops the loop (answers still on their way are read first, at most the
    // CreateService time limit), frees what the queue holds, then asks the
    // factory to shut down.
    bool shutdown() override;

private:
    struct AsyncClientCall;

    void loop();
    // Reports one answer and frees its record; true when it was a failure.
    bool handleAnswer(AsyncClientCall* call);

    std::unique_ptr<vexalstudio::Spawnery::StubInterface> m_stub;
    std::unique_ptr<grpc::CompletionQueue> m_queue;

    std::mutex m_mutex;           // guards the fields below
    bool m_loopRunning = false;   // a loop reads the queue or is about to
    bool m_queueShutDown = false;
    int m_outstanding = 0;        // calls started whose answer was not handled yet
    QList<QFuture<void>> m_loops; // the loop tasks (one runs at a time)
};

}  // namespace clients::impl
