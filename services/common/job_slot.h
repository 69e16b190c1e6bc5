// The job of a job service as Abort, Shutdown and the program's stop see
// it: the latest job started (kept after it ends), whether the program is
// stopping, and the shutdown promise of the frame.
//
// Every job service (post-processing, stop-and-go, geotagging) answers
// Abort, Shutdown and the end of its program the same way:
//   - Abort before any job: ABORTED with "<Job> isn't initialized yet. Call
//     `Run()` first"; otherwise the job's abort() and OK (without waiting);
//   - Shutdown: the job is aborted, and so is every job started later (a
//     Run that comes after the Shutdown ends at its first step), then the
//     shutdown promise is fulfilled; a second Shutdown answers UNKNOWN;
//   - the program's stop (Shutdown, or the parent gone) aborts as Shutdown
//     does, through abortJobs().
//
// `Job` needs a thread-safe abort(). The job is replaced and aborted under
// the slot's lock, so an Abort never reaches a job that is being destroyed.
#pragma once

#include <grpcpp/support/status.h>
#include <spdlog/spdlog.h>

#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "services/common/service_server.h"

namespace services::common {

template <class Job>
class JobSlot {
public:
    // `jobName` names the job in the answer to an Abort before any Run
    // ("PostProcessor", "SngProcessor", "GeoTagger").
    JobSlot(std::promise<void> shutdown, std::string jobName)
        : m_shutdown(std::move(shutdown)), m_jobName(std::move(jobName)) {}
    // Aborts a job that might still run.
    ~JobSlot() { abortCurrent(); }
    JobSlot(const JobSlot&) = delete;
    JobSlot& operator=(const JobSlot&) = delete;

    // Makes `job` the slot's job; the previous one is released first (and
    // destroyed unless a caller still holds it). After a Shutdown or the
    // program's stop the new job is aborted at once.
    void replace(std::shared_ptr<Job> job) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_job.reset();
        m_job = std::move(job);
        if (m_stopping && m_job) m_job->abort();
    }

    // True once a job has been started.
    bool hasJob() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_job != nullptr;
    }

    // The answer to a call that needs a job before any Run (logged as a
    // warning).
    grpc::Status notInitialized() const {
        const std::string message = m_jobName + " isn't initialized yet. Call `Run()` first";
        spdlog::warn("{}", message);
        return grpc::Status(grpc::StatusCode::ABORTED, message);
    }

    // The body of the Abort handler.
    grpc::Status abort() {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_job) {
            lock.unlock();
            return notInitialized();
        }
        m_job->abort();
        return grpc::Status::OK;
    }

    // Aborts the job and every job started from now on (the program is
    // stopping).
    void abortJobs() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        if (m_job) m_job->abort();
    }

    // The body of the Shutdown handler: abortJobs(), then the shutdown
    // promise; a second call answers UNKNOWN "Unexpected error in RPC
    // handling" and changes nothing.
    grpc::Status shutdown() {
        abortJobs();
        const grpc::Status status = fulfilShutdown(m_shutdown);
        if (!status.ok()) spdlog::warn("{}", status.error_message());
        return status;
    }

private:
    void abortCurrent() {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_job) m_job->abort();
    }

    mutable std::mutex m_mutex;
    std::shared_ptr<Job> m_job;
    bool m_stopping = false;
    std::promise<void> m_shutdown;
    const std::string m_jobName;
};

}  // namespace services::common
