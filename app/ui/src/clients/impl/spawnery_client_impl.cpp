/*
 * Starts asynchronous CreateService calls and reports their answers through signals. createService
 * puts one heap record per request on the completion queue, and loop, running on the long-call
 * pool, takes records off and hands each to handleAnswer, which emits the result and frees the
 * record. m_mutex guards the loop flag, the shutdown flag and the count of outstanding calls, so
 * that a request either finds a live loop or starts one. shutdown closes the queue, waits for the
 * loop and drains the rest before it contacts the factory.
 */
#include "clients/impl/spawnery_client_impl.h"

#include "clients/impl/conversions.h"
#include "clients/impl/job_calls.h"
#include "clients/logging.h"

#include <google/protobuf/empty.pb.h>
#include <grpcpp/client_context.h>
#include <grpcpp/support/async_unary_call.h>

#include <QMetaObject>
#include <QtConcurrent/QtConcurrentRun>

namespace clients::impl {

// One request in flight. Its address is the queue tag, and gRPC writes into reply and status, so
// the record must stay alive and in place until the queue returns the tag.
struct SpawneryClientImpl::AsyncClientCall {
    vexalstudio::ServerAddress reply;
    grpc::ClientContext context;
    grpc::Status status;
    std::unique_ptr<grpc::ClientAsyncResponseReaderInterface<vexalstudio::ServerAddress>> responseReader;
    ServiceId svcId;
};

SpawneryClientImpl::SpawneryClientImpl(std::unique_ptr<vexalstudio::Spawnery::StubInterface> stub)
    : m_stub(std::move(stub)), m_queue(std::make_unique<grpc::CompletionQueue>()) {}

SpawneryClientImpl::~SpawneryClientImpl() {
    if (shutdownState() == ShutdownState::NotShutDown) shutdown();
    // The queue goes before the stub, and only after shutdown has stopped the loop that reads it.
    m_loops.clear();
    m_queue.reset();
    m_stub.reset();
}

void SpawneryClientImpl::createService(ServiceSpecification spec) {
    // Copied first because spec is emptied below, while the id is still needed for the record.
    const ServiceId svcId = spec.svcId;
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_queueShutDown) {
        // The queue takes no new calls once it is shut down.
        lock.unlock();
        qCWarning(spawneryClientLogs()).noquote()
            << QStringLiteral("Can't create a service %1: the client is shut down").arg(svcId.toString());
        // Queued, so the caller hears of the failure only after createService has returned, as
        // with a request that was sent.
        QMetaObject::invokeMethod(this, [this, svcId] { emit errorOccurred(svcId); }, Qt::QueuedConnection);
        return;
    }
    {
        const vexalstudio::ServiceSpecification request = toServiceSpecification(spec);
        spec = {};
        auto* call = new AsyncClientCall;
        call->svcId = svcId;
        // The deadline also bounds shutdown, which waits for the answers still due.
        call->context.set_deadline(std::chrono::system_clock::now() + kCreateServiceLimit);
        call->responseReader = m_stub->PrepareAsyncCreateService(&call->context, request, m_queue.get());
        // Counted while the lock is held: the loop may receive the answer at once, but can't
        // decrement before this request is fully set up.
        ++m_outstanding;
        call->responseReader->StartCall();
        call->responseReader->Finish(&call->reply, &call->status, call);
    }
    if (!m_loopRunning) {
        // Decided under the lock: a loop that is ending has already said so.
        m_loopRunning = true;
        QList<QFuture<void>> running;
        // Finished loops are dropped here so the list doesn't grow with every restart; one that
        // has cleared the flag but not yet returned is kept, so shutdown still waits for it.
        for (const QFuture<void>& loop : m_loops)
            if (!loop.isFinished()) running.append(loop);
        running.append(QtConcurrent::run(longCallPool(), [this] { loop(); }));
        m_loops = running;
    }
}

void SpawneryClientImpl::loop() {
    void* tag = nullptr;
    bool ok = false;
    // Next blocks while the queue is empty and returns false only when it is shut down and
    // drained.
    while (m_queue->Next(&tag, &ok)) {
        auto* call = static_cast<AsyncClientCall*>(tag);
        if (call == nullptr) {
            qCWarning(spawneryClientLogs()) << "Failed to cast the tag to AsyncClientCall*";
            break;
        }
        if (!ok) {
            qCWarning(spawneryClientLogs()) << "Queue read failed";
            delete call;
            std::lock_guard<std::mutex> lock(m_mutex);
            --m_outstanding;
            break;
        }
        // Called without the lock, since it emits signals and a directly connected receiver may
        // call createService, which takes the same mutex.
        const bool failed = handleAnswer(call);
        std::lock_guard<std::mutex> lock(m_mutex);
        --m_outstanding;
        // After a failed answer the loop ends, unless more answers are due:
        // those would otherwise wait for the next request.
        if (failed && m_outstanding == 0) {
            m_loopRunning = false;
            return;
        }
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_loopRunning = false;
}

bool SpawneryClientImpl::handleAnswer(AsyncClientCall* call) {
    const std::unique_ptr<AsyncClientCall> record(call);
    if (!record->status.ok()) {
        emit errorOccurred(record->svcId);
        qCWarning(spawneryClientLogs()).noquote()
            << QStringLiteral("An error occurred while creating a service %1: %2")
                   .arg(record->svcId.toString(), QString::fromStdString(record->status.error_message()));
        return true;
    }
    const QString channel =
        QStringLiteral("%1:%2").arg(QString::fromStdString(record->reply.host())).arg(record->reply.port());
    emit finished(channel, record->svcId);
    qCInfo(spawneryClientLogs()).noquote() << "Successfully created a service" << record->svcId.toString();
    return false;
}

bool SpawneryClientImpl::shutdown() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_queueShutDown) {
            m_queueShutDown = true;
            m_queue->Shutdown();
        }
    }
    // Waited for without the lock, which a loop needs in order to finish. The list can't change
    // meanwhile, as createService returns early once m_queueShutDown is set.
    for (QFuture<void>& loop : m_loops) loop.waitForFinished();
    // Answers no loop read (a loop ended on a queue error): free them, so
    // that the queue is empty before it goes.
    void* tag = nullptr;
    bool ok = false;
    while (m_queue->Next(&tag, &ok)) delete static_cast<AsyncClientCall*>(tag);

    const grpc::Status status = unaryCall([this](grpc::ClientContext* context) {
        google::protobuf::Empty reply;
        return m_stub->Shutdown(context, google::protobuf::Empty(), &reply);
    });
    const bool accepted = status.ok();
    if (!accepted)
        qCWarning(spawneryClientLogs()) << "Couldn't shutdown the service:" << QString::fromStdString(status.error_message());
    setShutdownState(accepted ? ShutdownState::ShutDown : ShutdownState::ShutdownFailed);
    return accepted;
}

}  // namespace clients::impl
