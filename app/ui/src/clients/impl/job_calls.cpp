/*
 * Carries the calls of a job client from queueing to their end. Run streams block threads of a
 * separate pool and can be cancelled through their published context, while Abort calls go to the
 * global pool with a deadline. Shutdown relies on both: it cancels the stream, waits for the
 * queued tasks and only then sends its own call.
 */
#include "clients/impl/job_calls.h"

#include "clients/service_client.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace clients::impl {

namespace {

// Jobs and factory loops that may block at once; threads are made as needed
// and end after the pool's idle time.
constexpr int kLongCallThreads = 256;

}  // namespace

std::unique_ptr<grpc::ClientContext> contextWithDeadline(std::chrono::seconds limit) {
    auto context = std::make_unique<grpc::ClientContext>();
    // An absolute time that starts counting here, so the context should be made right before its
    // call.
    context->set_deadline(std::chrono::system_clock::now() + limit);
    return context;
}

QThreadPool* longCallPool() {
    static QThreadPool* const pool = [] {
        auto* p = new QThreadPool;  // lives as long as the process: tasks may outlive statics
        p->setMaxThreadCount(kLongCallThreads);
        return p;
    }();
    return pool;
}

std::shared_ptr<grpc::ClientContext> JobCalls::newRunContext() {
    auto context = std::make_shared<grpc::ClientContext>();
    std::lock_guard<std::mutex> lock(m_mutex);
    // The mutex leaves no gap: either cancelAndWait finds this context published and cancels it,
    // or this line sees m_stopping. gRPC remembers a cancel made before the call starts.
    if (m_stopping) context->TryCancel();
    m_runContext = context;
    return context;
}

void JobCalls::queueLong(std::function<void()> work) {
    m_tasks.append(QtConcurrent::run(longCallPool(), std::move(work)));
}

void JobCalls::queueShort(std::function<void()> work) {
    m_tasks.append(QtConcurrent::run(QThreadPool::globalInstance(), std::move(work)));
}

void JobCalls::cancelAndWait() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        if (m_runContext) m_runContext->TryCancel();
    }
    // Waits outside the lock. Abort and Result calls under way are not cancelled and may take
    // their full 10 seconds.
    for (QFuture<void>& task : m_tasks) task.waitForFinished();
}

bool shutdownJob(JobCalls& calls, const std::function<grpc::Status(grpc::ClientContext*)>& shutdownCall) {
    calls.cancelAndWait();
    const grpc::Status status = unaryCall(shutdownCall);
    if (!status.ok()) {
        qCWarning(calls.category()) << "Couldn't shutdown the service:" << QString::fromStdString(status.error_message());
        return false;
    }
    return true;
}

void queueAbort(JobCalls& calls, std::function<grpc::Status(grpc::ClientContext*)> abortCall) {
    // Fetched here so that the task needs no access to calls.
    const QLoggingCategory& category = calls.category();
    calls.queueShort([&category, abortCall = std::move(abortCall)] {
        const grpc::Status status = unaryCall(abortCall);
        if (!status.ok()) qCWarning(category) << "Abortion failed:" << QString::fromStdString(status.error_message());
    });
}

void finishJobStream(const grpc::Status& status, bool finished, const QLoggingCategory& category,
                     const std::function<void(const QString&)>& onError) {
    if (!finished) qCWarning(category) << "Progress tracking failed";
    // CANCELLED is what cancelAndWait causes, so it is not passed on as an error.
    if (status.error_code() == grpc::StatusCode::OK || status.error_code() == grpc::StatusCode::CANCELLED) return;
    qCWarning(category).noquote() << QStringLiteral("Couldn't finish stream: %1").arg(QString::fromStdString(status.error_message()));
    onError(grpcStatusToQString(status));
}

}  // namespace clients::impl
