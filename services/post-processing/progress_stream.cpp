#include "services/post-processing/progress_stream.h"

#include <utility>

namespace services::post {

ProgressStream::ProgressStream(WriteFn write, std::size_t capacity, std::chrono::milliseconds gather)
    : m_write(std::move(write)),
      m_capacity(capacity > 0 ? capacity : 1),
      m_batch((m_capacity + 1) / 2),
      m_gather(gather) {
    m_queue.reserve(m_capacity);
    m_thread = std::thread([this] { run(); });
}

ProgressStream::~ProgressStream() { close(); }

void ProgressStream::push(vexalstudio::Status message) {
    bool wake = false;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_room.wait(lock, [this] { return m_queue.size() < m_capacity || m_closing; });
        if (m_closing) return;
        m_queue.push_back(std::move(message));
        wake = m_writerIdle || (m_gathering && m_queue.size() >= m_batch);
        m_writerIdle = false;
        if (wake) m_gathering = false;
    }
    if (wake) m_ready.notify_one();
}

void ProgressStream::close() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closing = true;
    }
    m_ready.notify_one();
    m_room.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

std::size_t ProgressStream::written() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_written;
}

bool ProgressStream::failed() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_failed;
}

void ProgressStream::run() {
    std::vector<vexalstudio::Status> batch;
    batch.reserve(m_capacity);
    bool ok = true;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_queue.empty() && !m_closing) {
                m_writerIdle = true;
                m_ready.wait(lock, [this] { return !m_queue.empty() || m_closing; });
                m_writerIdle = false;
            }
            // Gather what the engine reports over a short while: one wake-up
            // of this thread for many messages.
            if (m_queue.size() < m_batch && !m_closing && m_gather.count() > 0) {
                m_gathering = true;
                m_ready.wait_for(lock, m_gather, [this] { return m_queue.size() >= m_batch || m_closing; });
                m_gathering = false;
            }
            if (m_queue.empty()) return;  // closing, everything written
            batch.swap(m_queue);
        }
        m_room.notify_all();
        std::size_t sent = 0;
        for (const vexalstudio::Status& message : batch) {
            // A failed write (the client has gone) ends the writing; the
            // engine learns of the cancelled call at its next report.
            if (ok) ok = m_write(message);
            if (ok) sent++;
        }
        batch.clear();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_written += sent;
        m_failed = !ok;
    }
}

}  // namespace services::post
