// What the job clients share: the task list, the published context of the
// current Run call, the calls' time limits, the pool for calls that block for
// a whole job, and the reading of a job's status stream.
#pragma once

#include <grpcpp/client_context.h>
#include <grpcpp/support/status.h>
#include <grpcpp/support/sync_stream.h>

#include <QFuture>
#include <QList>
#include <QLoggingCategory>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

class QThreadPool;

namespace clients::impl {

// Time limit of the unary calls Abort, Result and Shutdown of every service.
constexpr std::chrono::seconds kUnaryCallLimit{10};
// Time limit of the factory's CreateService: longer than the factory's own
// wait for a new service program to announce itself.
constexpr std::chrono::seconds kCreateServiceLimit{30};

// A fresh context whose call ends after `limit`.
std::unique_ptr<grpc::ClientContext> contextWithDeadline(std::chrono::seconds limit);

// The pool of the calls that block for a whole job (a job's stream, the
// factory client's completion-queue loop). They never take threads of the
// global pool, which stays free for aborts and file checks.
QThreadPool* longCallPool();

// The task list and the current Run call of one job client. Used from the
// client's own thread, except the context, which the run task reads too.
class JobCalls {
public:
    explicit JobCalls(const QLoggingCategory& category) : m_category(category) {}

    // The context of a new Run call, published before its task is queued so
    // that shutdown() can always end the call; the previous one is dropped.
    // A call started after shutdown() began is cancelled at once.
    std::shared_ptr<grpc::ClientContext> newRunContext();

    // Queues a task that blocks for a whole job on the long-call pool, or a
    // short one (an Abort call) on the global pool.
    void queueLong(std::function<void()> work);
    void queueShort(std::function<void()> work);

    // Cancels the current Run call, then waits for every queued task in the
    // order they were queued.
    void cancelAndWait();

    const QLoggingCategory& category() const { return m_category; }

private:
    const QLoggingCategory& m_category;
    std::mutex m_mutex;
    std::shared_ptr<grpc::ClientContext> m_runContext;
    bool m_stopping = false;
    QList<QFuture<void>> m_tasks;
};

// Makes a unary call with a fresh context of kUnaryCallLimit.
template <typename Call>
grpc::Status unaryCall(Call&& call) {
    const std::unique_ptr<grpc::ClientContext> context = contextWithDeadline(kUnaryCallLimit);
    return call(context.get());
}

// Shutdown of a job client: ends its calls, then sends Shutdown; true when
// the service accepted it ("Couldn't shutdown the service:" otherwise).
bool shutdownJob(JobCalls& calls, const std::function<grpc::Status(grpc::ClientContext*)>& shutdownCall);

// Queues the Abort call ("Abortion failed:" when it fails).
void queueAbort(JobCalls& calls, std::function<grpc::Status(grpc::ClientContext*)> abortCall);

// What one message of a job stream did.
enum class StreamStep { Continue, Finished, Invalid };

// Reads a job's status stream until a message finishes it, then finishes the
// call: "Progress tracking failed" when no message finished it, "Status has
// neither Progress nor Result" (and the call cancelled) for an invalid one;
// a final status other than OK and CANCELLED logs "Couldn't finish stream:"
// and goes to onError as its text.
template <typename Message>
void followJobStream(grpc::ClientReaderInterface<Message>& reader, grpc::ClientContext& context,
                     const QLoggingCategory& category, const std::function<StreamStep(const Message&)>& onMessage,
                     const std::function<void(const QString&)>& onError);

// The common part of followJobStream, after the reading.
void finishJobStream(const grpc::Status& status, bool finished, const QLoggingCategory& category,
                     const std::function<void(const QString&)>& onError);

template <typename Message>
void followJobStream(grpc::ClientReaderInterface<Message>& reader, grpc::ClientContext& context,
                     const QLoggingCategory& category, const std::function<StreamStep(const Message&)>& onMessage,
                     const std::function<void(const QString&)>& onError) {
    bool finished = false;
    Message message;
    while (!finished && reader.Read(&message)) {
        const StreamStep step = onMessage(message);
        if (step == StreamStep::Finished) {
            finished = true;
        } else if (step == StreamStep::Invalid) {
            qCWarning(category) << "Status has neither Progress nor Result";
            context.TryCancel();
            break;
        }
    }
    finishJobStream(reader.Finish(), finished, category, onError);
}

}  // namespace clients::impl
